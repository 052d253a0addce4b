#include "editor/base/os_mutex_linux.h"

#include <chrono>
#include <mutex>
#include <system_error>

namespace {
std::recursive_timed_mutex g_libLock;
} // namespace

int os_lib_lock(void) {
    try {
        g_libLock.lock();
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

int os_lib_lockFor(int ms) {
    try {
        return g_libLock.try_lock_for(std::chrono::milliseconds(ms > 0 ? ms : 0)) ? 1 : 0;
    } catch (const std::system_error &) {
        return 0;
    }
}

void os_lib_unlock(void) { g_libLock.unlock(); }
