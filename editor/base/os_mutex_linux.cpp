#include "editor/base/os_mutex_linux.h"

#include <chrono>
#include <mutex>
#include <system_error>

namespace {
std::recursive_timed_mutex g_libLock;
thread_local int t_holds = 0;
} // namespace

int os_lib_lock(void) {
    try {
        g_libLock.lock();
        ++t_holds;
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

int os_lib_lockFor(int ms) {
    try {
        if (!g_libLock.try_lock_for(std::chrono::milliseconds(ms > 0 ? ms : 0))) return 0;
        ++t_holds;
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

void os_lib_unlock(void) {
    if (t_holds <= 0) return;
    --t_holds;
    g_libLock.unlock();
}

int os_lib_releaseAll(void) {
    const int holds = t_holds;
    for (int i = 0; i < holds; ++i) os_lib_unlock();
    return holds;
}

void os_lib_reacquire(int holds) {
    for (int i = 0; i < holds; ++i) os_lib_lock();
}

int os_lib_holdCount(void) { return t_holds; }
