// Threads, mutexes and clocks of the server.
#include "server/core/lvsystem.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace srvtest;
using Clock = std::chrono::steady_clock;

namespace {

// The mutex is created on the first call and then shared by the tests that ask for it, so a test
// has to leave it unlocked. The result of SYS_createMutex is not looked at here: a failure shows
// as a null handle, which the first test asserts against.
SysMutexHandle testMutex() {
    static SysMutexHandle m = [] {
        SysMutexHandle h = nullptr;
        SYS_createMutex(&h);
        return h;
    }();
    return m;
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Holds the mutex on another thread for holdMs, then releases it.
class Holder {
  public:
    // The constructor returns once the other thread has the lock, because it yields until locked_
    // is set. A test can therefore rely on the mutex being taken as soon as its Holder exists.
    Holder(SysMutexHandle m, int holdMs) : thread_([this, m, holdMs] {
        SYS_lockMutex(m, SYS_WAIT_FOREVER);
        locked_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        SYS_unlockMutex(m);
    }) {
        while (!locked_) std::this_thread::yield();
    }
    // Joining waits out the rest of holdMs, so the mutex is free again when the scope ends.
    ~Holder() { thread_.join(); }

  private:
    // Must stay declared before thread_: members are initialised in declaration order, and the
    // thread writes this flag as soon as it runs.
    std::atomic<bool> locked_{false};
    std::thread thread_;
};

// Counts over the whole process and is not reset, so a test compares it with the value it read
// beforehand.
std::atomic<int> g_ran{0};

void *countAndLeave(void *) {
    ++g_ran;
    return nullptr;
}

// pause() is a cancellation point, which lets a cancel request end this otherwise endless loop.
void *blockInPause(void *) {
    for (;;) pause();
    return nullptr;
}

} // namespace

TEST(Mutex, ForeverWaitsForTheRelease) {
    SysMutexHandle m = testMutex();
    ASSERT_NE(m, nullptr);
    auto start = Clock::now();
    {
        // The clock was read before the thread took the lock, so the full 200 ms lie inside the
        // measured time. The bound of 150 leaves slack.
        Holder h(m, 200);
        EXPECT_EQ(SYS_lockMutex(m, SYS_WAIT_FOREVER), SYS_LOCK_OK);
        EXPECT_GE(msSince(start), 150);
        EXPECT_EQ(SYS_unlockMutex(m), SYS_LOCK_OK);
    }
    // The time-out -1 as callers write it.
    EXPECT_EQ(SYS_lockMutex(m, static_cast<uint32_t>(-1)), SYS_LOCK_OK);
    EXPECT_EQ(SYS_unlockMutex(m), SYS_LOCK_OK);
}

TEST(Mutex, TimeOutsCountWholeSeconds) {
    SysMutexHandle m = testMutex();
    // 2500 ms outlasts both attempts below, so neither can succeed because the mutex was released.
    Holder h(m, 2500);
    auto start = Clock::now();
    // 999 ms holds no whole second, so the call gives up at once. With 1000 ms it waits about one
    // second.
    EXPECT_EQ(SYS_lockMutex(m, 999), SYS_LOCK_TIMEOUT);
    EXPECT_LT(msSince(start), 50);

    start = Clock::now();
    EXPECT_EQ(SYS_lockMutex(m, 1000), SYS_LOCK_TIMEOUT);
    double waited = msSince(start);
    EXPECT_GE(waited, 900);
    EXPECT_LE(waited, 1500);
}

TEST(Mutex, AFreeMutexIsTakenAtOnceWhateverTheTimeOut) {
    SysMutexHandle m = testMutex();
    EXPECT_EQ(SYS_lockMutex(m, 0), SYS_LOCK_OK);
    EXPECT_EQ(SYS_unlockMutex(m), SYS_LOCK_OK);
    EXPECT_EQ(SYS_lockMutex(m, 500), SYS_LOCK_OK);
    EXPECT_EQ(SYS_unlockMutex(m), SYS_LOCK_OK);
}

TEST(Mutex, NullAndForeignHandlesAreRefused) {
    EXPECT_EQ(SYS_lockMutex(nullptr, SYS_WAIT_FOREVER), SYS_LOCK_INVALID);
    EXPECT_EQ(SYS_unlockMutex(nullptr), SYS_LOCK_INVALID);
    // Zeroed memory of the test's own stands in for a foreign handle. Lock and unlock refuse it
    // with different codes, INVALID and ERROR.
    int notAMutex[16] = {};
    auto foreign = reinterpret_cast<SysMutexHandle>(notAMutex);
    EXPECT_EQ(SYS_lockMutex(foreign, 0), SYS_LOCK_INVALID);
    EXPECT_EQ(SYS_unlockMutex(foreign), SYS_LOCK_ERROR);
}

TEST(Thread, HandleIsSetBeforeTheEntryRunsAndClearedWhenItLeaves) {
    SysThreadVar handle{0};
    int before = g_ran;
    ASSERT_EQ(SYS_createThread(countAndLeave, nullptr, 0, &handle), 1);
    // The leaving thread still writes to this local handle, so the wait also keeps the variable
    // alive until it has been cleared.
    EXPECT_TRUE(waitUntil([&] { return g_ran == before + 1 && handle.load() == 0; }, 2000));
    // A stack size below 16 KiB is ignored, a larger one used.
    ASSERT_EQ(SYS_createThread(countAndLeave, nullptr, 100, nullptr), 1);
    ASSERT_EQ(SYS_createThread(countAndLeave, nullptr, 256 * 1024, nullptr), 1);
    EXPECT_TRUE(waitUntil([&] { return g_ran == before + 3; }, 2000));
}

TEST(Thread, TerminateCancelsABlockedThreadAndItsHandleClears) {
    SysThreadVar handle{0};
    ASSERT_EQ(SYS_createThread(blockInPause, nullptr, 0, &handle), 1);
    ASSERT_NE(handle.load(), 0u);
    EXPECT_EQ(SYS_terminateThread(&handle), 0);
    EXPECT_TRUE(waitUntil([&] { return handle.load() == 0; }, 2000));
    // Nothing left to cancel.
    EXPECT_EQ(SYS_terminateThread(&handle), 1);
    EXPECT_EQ(SYS_terminateThread(nullptr), 1);
}

namespace {
std::atomic<uint32_t> g_fakeTick{0};
uint32_t fakeTick() { return g_fakeTick; }
} // namespace

TEST(Clock, TickCountFollowsTheMonotonicClockOrAnInjectedOne) {
    uint64_t m = SYS_getMonotonicMillis();
    uint32_t a = SYS_GetTickCount();
    // Unsigned subtraction stays right across a wrap of the 32-bit count: a = 2 and low bits
    // 0xFFFFFFFE give 4.
    EXPECT_LE(static_cast<uint32_t>(a - static_cast<uint32_t>(m)), 5u); // low bits of one clock
    SYS_Sleep(30);
    uint32_t b = SYS_GetTickCount();
    EXPECT_GE(static_cast<uint32_t>(b - a), 25u);
    EXPECT_LT(static_cast<uint32_t>(b - a), 1000u);

    g_fakeTick = 0xFFFFFF00u;
    SYS_setTickSource(fakeTick);
    EXPECT_EQ(SYS_GetTickCount(), 0xFFFFFF00u);
    // Null brings back the real clock, so the next reading is close to b again and later callers
    // do not see the fake value.
    SYS_setTickSource(nullptr);
    EXPECT_LE(static_cast<uint32_t>(SYS_GetTickCount() - b), 1000u);

    int64_t wall = SYS_getTimeMillis();
    // One second of difference is allowed because a second may turn over between the two readings.
    EXPECT_LE(std::llabs(wall / 1000 - static_cast<int64_t>(time(nullptr))), 1);
    EXPECT_LE(std::llabs(static_cast<long long>(SYS_getTime() - time(nullptr))), 1);
}

TEST(Clock, DateAndTimeText) {
    char text[32];
    int n = getSystemDateAndTimeAsString(text, sizeof text);
    ASSERT_EQ(n, 19);
    // dd.mm.yyyy hh:mm:ss
    EXPECT_EQ(text[2], '.');
    EXPECT_EQ(text[5], '.');
    EXPECT_EQ(text[10], ' ');
    EXPECT_EQ(text[13], ':');
    EXPECT_EQ(text[16], ':');
    char small[8];
    // Eight bytes hold seven characters and the terminator. The result is the length stored, not
    // the 19 of the full text.
    EXPECT_EQ(getSystemDateAndTimeAsString(small, sizeof small), 7);
    EXPECT_EQ(std::strlen(small), 7u);
}
