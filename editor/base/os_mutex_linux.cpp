#include "editor/base/os_mutex_linux.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// A recursive lock with a bounded wait, built from a plain mutex and a
// condition: every wait and hand-over goes through calls that thread
// checkers see (a timed lock of the C library is not always among them).
struct LibLock {
    std::mutex guard;
    std::condition_variable freed;
    std::thread::id owner;
    int depth = 0;
};
LibLock g_libLock;
thread_local int t_holds = 0;

bool freeForMe(const LibLock &lock, std::thread::id me) { return lock.depth == 0 || lock.owner == me; }

void take(LibLock &lock, std::thread::id me) {
    lock.owner = me;
    ++lock.depth;
    ++t_holds;
}

} // namespace

int os_lib_lock(void) {
    try {
        const std::thread::id me = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(g_libLock.guard);
        g_libLock.freed.wait(hold, [&] { return freeForMe(g_libLock, me); });
        take(g_libLock, me);
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

int os_lib_lockFor(int ms) {
    try {
        const std::thread::id me = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(g_libLock.guard);
        if (!g_libLock.freed.wait_for(hold, std::chrono::milliseconds(ms > 0 ? ms : 0),
                                      [&] { return freeForMe(g_libLock, me); }))
            return 0;
        take(g_libLock, me);
        return 1;
    } catch (const std::system_error &) {
        return 0;
    }
}

void os_lib_unlock(void) {
    if (t_holds <= 0) return;
    --t_holds;
    std::lock_guard<std::mutex> hold(g_libLock.guard);
    if (--g_libLock.depth == 0) {
        g_libLock.owner = std::thread::id();
        g_libLock.freed.notify_all();
    }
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
