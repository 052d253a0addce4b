#include "editor/base/os_mutex_linux.h"

#include <chrono>
#include <mutex>
#include <system_error>

namespace {
std::recursive_timed_mutex g_libLock;
thread_local int g_holds;
} // namespace

int os_lib_lock(void) {
    try {
        g_libLock.lock();
        ++g_holds;
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

int os_lib_lockFor(int ms) {
    try {
        if (!g_libLock.try_lock_for(std::chrono::milliseconds(ms > 0 ? ms : 0))) return 0;
        ++g_holds;
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

void os_lib_unlock(void) {
    --g_holds;
    g_libLock.unlock();
}

int os_lib_holds(void) { return g_holds; }
