#include "editor/base/os_mutex_linux.h"

#include "editor/base/logger.h"

#include <chrono>
#include <cstdio>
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

int os_mut_init(pthread_mutex_t *mutex) {
    if (mutex == nullptr) return 0;
    if (pthread_mutex_init(mutex, nullptr) != 0) {
        err_append(0, "Critical Error: Failed to create OS mutex!\n", nullptr);
        return -1;
    }
    return 0;
}

int os_mut_wait(pthread_mutex_t *mutex, int) {
    if (mutex == nullptr) return -1;
    const int err = pthread_mutex_lock(mutex);
    if (err == 0) return 0;
    if (g_verbose.load() != 0) std::printf("os_mut_wait() failed: %d, err: %d\n", -1, err);
    return -1;
}

int os_mut_release(pthread_mutex_t *mutex) {
    if (mutex == nullptr) return -1;
    if (pthread_mutex_unlock(mutex) == 0) return 0;
    if (g_verbose.load() != 0) std::printf("os_mut_release() failed: %d\n", -1);
    return -1;
}
