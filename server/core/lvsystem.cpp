/*
 * Wraps POSIX threads, mutexes and clocks for the rest of the server. Threads run detached, and a
 * shared handle variable holds a thread's id from its creation until it leaves, which is how
 * SYS_terminateThread finds it. Mutexes come from a fixed pool whose slots are not given back, so
 * a handle stays valid once created. Both tick counts can be switched to a replacement source,
 * while the other time functions keep reading the system clocks.
 */
#include "server/core/lvsystem.h"

#include "server/core/logger.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <pthread.h>

struct SysMutexSlot {
    pthread_mutex_t mutex;
};

namespace {

SysMutexSlot g_mHandleList[SYS_MAX_NUMBER_MUTEX];
// Creations take g_poolLock; the count only grows and is published after
// its slot's mutex is initialised, so a lock or unlock checks a handle
// without taking the pool's lock.
std::atomic<int> g_numberOfMutex{0};
std::mutex g_poolLock;

// Taken by a thread on its way out and by SYS_terminateThread around the
// cancel, so a thread whose handle is still set cannot vanish under the
// cancel request.
std::mutex g_exitGate;

std::atomic<SysTickSource> g_tickSource{nullptr};

// Allocated by SYS_createThread and deleted by the new thread. `handle` may be null; otherwise the
// variable must outlive the thread, which clears it on the way out.
struct ThreadStart {
    SysThreadEntry entry;
    void *argument;
    SysThreadVar *handle;
};

// Clears the handle when the thread leaves, by return or by cancellation
// (destructors run while a cancelled thread unwinds).
class ExitGuard {
  public:
    explicit ExitGuard(SysThreadVar *handle) : handle_(handle) {}
    ExitGuard(const ExitGuard &) = delete;
    ExitGuard &operator=(const ExitGuard &) = delete;
    ~ExitGuard() {
        std::lock_guard<std::mutex> gate(g_exitGate);
        if (handle_ != nullptr) {
            SysThreadHandle self = pthread_self();
            // Clears the variable only while it still holds this thread's id, so the id of a
            // successor stored there meanwhile is kept.
            handle_->compare_exchange_strong(self, 0);
        }
    }

  private:
    SysThreadVar *handle_;
};

void *threadTrampoline(void *p) {
    // Copied and freed before the entry runs, so a later cancellation cannot leak it.
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    if (start.handle != nullptr) {
        // The creator publishes the handle right after pthread_create; wait
        // for it so the entry never clears a handle that is set afterwards.
        const SysThreadHandle self = pthread_self();
        for (SysThreadHandle seen = start.handle->load(); seen != self; seen = start.handle->load())
            start.handle->wait(seen);
    }
    ExitGuard guard(start.handle);
    return start.entry(start.argument);
}

bool validHandle(SysMutexHandle handle) {
    if (handle < &g_mHandleList[0] || handle >= &g_mHandleList[SYS_MAX_NUMBER_MUTEX]) return false;
    // The acquire pairs with the release in SYS_createMutex, so a slot counted here is seen
    // initialised. With 3 mutexes created, index 2 passes and index 3 does not.
    return handle - &g_mHandleList[0] < g_numberOfMutex.load(std::memory_order_acquire);
}

// Folds the pthread error codes into the SYS_LOCK_ values; SYS_LOCK_ABANDONED covers several
// owner-related errors.
int lockResult(int rc) {
    switch (rc) {
    case 0: return SYS_LOCK_OK;
    case EINVAL: return SYS_LOCK_INVALID;
    case EPERM:
    case EDEADLK:
    case EOWNERDEAD:
    case ENOTRECOVERABLE: return SYS_LOCK_ABANDONED;
    case ETIMEDOUT: return SYS_LOCK_TIMEOUT;
    default: return SYS_LOCK_ERROR;
    }
}

uint64_t clockMillis(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    // Fractions of a millisecond are cut off: 12 s and 345678901 ns give 12345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

} // namespace

// Returns 1 when the thread was started and 0 when not.
int SYS_createThread(SysThreadEntry entry, void *argument, size_t stackSize, SysThreadVar *handle) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads; detached, they release their resources by themselves.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A smaller request is ignored and the default stack size stays.
    if (stackSize >= 16384) pthread_attr_setstacksize(&attr, stackSize);
    auto *start = new ThreadStart{entry, argument, handle};
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, threadTrampoline, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // The thread never ran, so `start` still belongs to this function; after a success it must
        // not be touched here.
        delete start;
        std::printf("SYS_createThread error code: %i\n", rc);
        if (handle != nullptr) handle->store(0);
        return 0;
    }
    if (handle != nullptr) {
        handle->store(tid);
        // Wakes the new thread, which waits in threadTrampoline until it sees its own id.
        handle->notify_all();
    }
    return 1;
}

// Returns 0 when the cancel request was accepted and 1 otherwise, the opposite sense of
// SYS_createThread. The thread may still be running on return; its handle becomes 0 once it has
// unwound.
int SYS_terminateThread(SysThreadVar *handle) {
    if (handle == nullptr) return 1;
    // ExitGuard needs this gate before a thread can leave, so an id read as non-zero stays valid
    // through the cancel.
    std::lock_guard<std::mutex> gate(g_exitGate);
    SysThreadHandle h = handle->load();
    if (h == 0) return 1;
    return pthread_cancel(static_cast<pthread_t>(h)) == 0 ? 0 : 1;
}

int SYS_createMutex(SysMutexHandle *handle) {
    if (handle == nullptr) return 0;
    SysMutexHandle slot = nullptr;
    bool refused = false;
    {
        std::lock_guard<std::mutex> l(g_poolLock);
        const int count = g_numberOfMutex.load(std::memory_order_relaxed);
        if (count < SYS_MAX_NUMBER_MUTEX) {
            SysMutexSlot *candidate = &g_mHandleList[count];
            if (pthread_mutex_init(&candidate->mutex, nullptr) == 0) {
                // Stored only after a successful init, so a failed one leaves the slot free for
                // the next attempt.
                g_numberOfMutex.store(count + 1, std::memory_order_release);
                slot = candidate;
            } else {
                refused = true;
            }
        }
    }
    if (slot != nullptr) {
        *handle = slot;
        return 1;
    }
    if (refused) {
        // Logged after g_poolLock is released. In this case *handle keeps its former value,
        // whereas a full pool sets it to null.
        log_append(0, " Error during SYS_createMutex Failed to create mutex ! \n", nullptr);
        return 0;
    }
    *handle = nullptr;
    log_append(0, " Error during SYS_createMutex MAX_NUMBER_MUTEX reached ! \n", nullptr);
    return 0;
}

int SYS_lockMutex(SysMutexHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr || !validHandle(handle)) return SYS_LOCK_INVALID;
    if (timeoutMs == SYS_WAIT_FOREVER) return lockResult(pthread_mutex_lock(&handle->mutex));
    struct timespec deadline;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer (GCC 12) does not intercept pthread_mutex_clocklock:
    // it would miss every lock taken so and report the unlocks and the data
    // behind them as faults. Its build waits on the wall clock instead.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
    return lockResult(pthread_mutex_timedlock(&handle->mutex, &deadline));
#else
    // pthread expects an absolute deadline, so the time-out is added to the present time: 1000 ms
    // sets it one second ahead. On the monotonic clock a change of the system time does not alter
    // the wait.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
    return lockResult(pthread_mutex_clocklock(&handle->mutex, CLOCK_MONOTONIC, &deadline));
#endif
}

// The calling thread must own the lock; a default pthread mutex does not promise to detect a
// foreign unlock.
int SYS_unlockMutex(SysMutexHandle handle) {
    if (handle == nullptr) return SYS_LOCK_INVALID;
    if (!validHandle(handle)) return SYS_LOCK_ERROR;
    return pthread_mutex_unlock(&handle->mutex) == 0 ? SYS_LOCK_OK : SYS_LOCK_ERROR;
}

void SYS_Sleep(uint32_t ms) {
    struct timespec left;
    left.tv_sec = static_cast<time_t>(ms / 1000u);
    // The remainder keeps tv_nsec below one second, as nanosleep demands: 1500 ms become 1 s and
    // 500000000 ns.
    left.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    // A signal can end the sleep early; nanosleep then leaves the remaining time in `left`, and
    // the loop sleeps on for that.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t SYS_GetTickCount(void) {
    SysTickSource source = g_tickSource.load();
    if (source != nullptr) return source();
    // Cut to 32 bits, the count wraps after about 49.7 days, so intervals must be taken as
    // unsigned differences.
    return static_cast<uint32_t>(clockMillis(CLOCK_MONOTONIC));
}

uint32_t SYS_GetCoarseTickCount(void) {
    SysTickSource source = g_tickSource.load();
    if (source != nullptr) return source();
    // The coarse clock is cheaper to read but advances in larger steps.
    return static_cast<uint32_t>(clockMillis(CLOCK_MONOTONIC_COARSE));
}

uint64_t SYS_getMonotonicMillis(void) { return clockMillis(CLOCK_MONOTONIC); }

// Follows the system time and can jump when that is set; use SYS_getMonotonicMillis for intervals.
int64_t SYS_getTimeMillis(void) { return static_cast<int64_t>(clockMillis(CLOCK_REALTIME)); }

time_t SYS_getTime(void) { return time(nullptr); }

void SYS_localtime(struct tm *tm) {
    if (tm == nullptr) return;
    time_t now = time(nullptr);
    if (localtime_r(&now, tm) == nullptr) {
        *tm = {};
        // A failed conversion leaves zeros, which getSystemDateAndTimeAsString prints as
        // "00.01.1900 00:00:00".
        tm->tm_isdst = -1;
    }
}

int getSystemDateAndTimeAsString(char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    struct tm t;
    SYS_localtime(&t);
    int n = std::snprintf(buffer, size, "%2.2d.%2.2d.%d %2.2d:%2.2d:%2.2d", t.tm_mday, t.tm_mon + 1,
                          t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the full length even when it cuts, so the stored length is given instead: a
    // buffer of 10 yields 9.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

// Null restores the system clocks for both tick counts.
void SYS_setTickSource(SysTickSource source) { g_tickSource.store(source); }
