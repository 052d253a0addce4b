// The refresh loop on a thread of its own beside the request thread, on the
// real clock: the lock is free in every wait, writes wait for a painter's
// handler, values stay answered while pages, dialogs and clears go on, and
// the entry points start and stop the loop once.
#include "vm_fixture.h"

#include "common/lvwebeditor_api.h"
#include "editor/runtime/readwrite.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

using namespace vmtest;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The real clock, with a sleep that counts sleeps made holding the lock.
void checkedSleep(uint32_t ms) {
    if (os_lib_holdCount() != 0) ++sleepsHoldingLock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class LoopThread : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        const SYS_TimeSeam seam = {nullptr, nullptr, checkedSleep, nullptr, nullptr};
        SYS_setTimeSeam(&seam);
    }
    void TearDown() override {
        stop();
        VM_running = 1;
        ViewTest::TearDown();
    }
    void start() {
        loop_ = std::thread([] { VM_refresh(); });
    }
    void stop() {
        if (!loop_.joinable()) return;
        VM_exit();
        loop_.join();
    }
    std::thread loop_;
};

TEST_F(LoopThread, TheLockIsFreeInTheWait) {
    HT_writeContainer("LV_PollTimeSubstitute", "59999");
    LVL_write("WREL.v", "42", 1);
    start();
    srvtest::CaptureFd out(1);
    const auto begin = Clock::now();
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        char value[256] = "";
        if (LVL_read("WREL.v", value, sizeof value, 1) == 2 && std::string(value) == "42") ++answered;
    }
    const double seconds = secondsSince(begin);
    const std::string printed = out.finish();
    EXPECT_EQ(answered, 1000);
    EXPECT_LT(seconds, 5.0 * srvtest::timeScale());
    EXPECT_EQ(printed.find("library busy"), std::string::npos) << printed;
    const auto stopping = Clock::now();
    stop();
    EXPECT_LT(secondsSince(stopping), 1.0 * srvtest::timeScale()) << "the wait ends within a slice";
}

TEST_F(LoopThread, AWriteWaitsForAPaintersHandler) {
    lvltest::fakeSetFile("page.vad", pageOf(1));
    std::atomic<bool> inHandler{false};
    std::atomic<bool> handled{false};
    onMessage() = [&](int, uint32_t message) {
        if (message != OBM_PAGE_SHOWN) return;
        inHandler = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        handled = true;
    };
    VM_requestPicture("page.vad");
    start();
    const auto begin = Clock::now();
    while (!inHandler && secondsSince(begin) < 5.0 * srvtest::timeScale())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inHandler.load());
    LVL_write("WREL.during", "1", 1);
    EXPECT_TRUE(handled.load()) << "the write came back only after the handler";
    stop();
    onMessage() = nullptr;
}

// Values answered, pages and dialogs changed and the view cleared and loaded
// under the lock, all at once with a period of 1 ms. Every count sampled
// without a dialog is one page's.
TEST_F(LoopThread, ValuesStayAnsweredWhilePagesChange) {
    lvltest::fakeSetFile("a.vad", pageOf(3));
    lvltest::fakeSetFile("b.vad", pageOf(5));
    lvltest::fakeSetFile("d.vad", pageOf(2));
    HT_writeContainer("LV_PollTimeSubstitute", "1");
    start();
    std::atomic<bool> valuesDone{false};
    std::atomic<int> wrong{0};
    std::thread values([&] {
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "WREL.s" + std::to_string(i);
            const std::string value = "v" + std::to_string(i * 7);
            char back[256] = "";
            LVL_write(name.c_str(), value.c_str(), 1);
            LVL_read(name.c_str(), back, sizeof back, 1);
            if (value != back) ++wrong;
        }
        valuesDone = true;
    });
    std::set<int> counts;
    int round = 0;
    auto sample = [&] {
        if (VM_isDialogBoxOpened() == 0 && vm_openDialogBoxRequired.load() == 0) counts.insert(OB_HowManyObjects());
    };
    while (!valuesDone || round < 200) {
        ASSERT_EQ(os_lib_lock(), 1);
        switch (round++ % 4) {
        case 0: VM_requestPicture(round % 8 == 1 ? "a.vad" : "b.vad"); break;
        case 1: VM_setKeyPadView("d.vad"); break;
        case 2: VM_closeKeyPadView(); break;
        default:
            VM_ClearView();
            VM_loadVadFile(round % 8 == 4 ? "a.vad" : "b.vad", 1, 0);
            sample();
            break;
        }
        os_lib_unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(os_lib_lock(), 1);
        sample();
        os_lib_unlock();
    }
    values.join();
    stop();
    EXPECT_EQ(wrong.load(), 0);
    for (int n : counts) EXPECT_TRUE(n == 0 || n == 3 || n == 5) << n << " objects";
    EXPECT_TRUE(counts.count(3) == 1 || counts.count(5) == 1);
}

// --- The entry points (once per process: in children) ------------------------------------------

// The library as the server leaves it before LVL_start, without LVL_init
// (whose first result an earlier test of this process may hold).
void bindLibrary(int debugLevel) {
    std::memset(&Pevrix, 0, sizeof Pevrix);
    Pevrix.debug_level = debugLevel;
    lvltest::fakeRamDiskReset();
    const webEditorDllInitInfo info = lvltest::fakeRecord(8081);
    ASSERT_EQ(LVL_InitWebEditorCallBack(&info), 1);
    SYS_setTimeSeam(nullptr);
    VM_running = 1;
}

// Waits until the loop's start has prepared the runtime.
void awaitStart() {
    const auto begin = Clock::now();
    for (;;) {
        os_lib_lock();
        const int32_t state = Pevrix.vmRunState;
        os_lib_unlock();
        if (state != 0 || secondsSince(begin) > 5.0 * srvtest::timeScale()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(LoopEntryPoints, StopEndsTheStartAndTwoStartsRunOneLoop) {
    srvtest::runTestInChild([] {
        bindLibrary(2);
        g_verbose = 1;
        srvtest::CaptureFd out(1);
        std::atomic<int> returned{0};
        std::thread first([&] {
            LVL_start();
            ++returned;
        });
        awaitStart();
        std::thread second([&] {
            LVL_start();
            ++returned;
        });
        second.join();
        EXPECT_EQ(returned.load(), 1) << "the second start came back at once";
        const auto stopping = Clock::now();
        LVL_stop();
        first.join();
        EXPECT_LT(secondsSince(stopping), 1.0 * srvtest::timeScale());
        const std::string printed = out.finish();
        EXPECT_EQ(srvtest::countOf(printed, "VM_init()\n"), 1u) << printed.substr(0, 300);
        EXPECT_EQ(srvtest::countOf(printed, "Clear All...\n"), 1u) << "at the end";
    });
}

TEST(LoopEntryPoints, ADisabledViewStopsTheCycles) {
    srvtest::runTestInChild([] {
        bindLibrary(0);
        std::thread loop([] { LVL_start(); });
        awaitStart();
        auto counter = [] {
            char value[256] = "";
            os_lib_lock();
            HT_readContainer("AUTOINCRCO", value);
            os_lib_unlock();
            return std::stoi(value);
        };
        auto backlight = [] {
            char value[256] = "";
            os_lib_lock();
            HT_readContainer("LV_Backlight", value);
            os_lib_unlock();
            return std::string(value);
        };
        os_lib_lock();
        HT_writeContainer("LV_PollTimeSubstitute", "20");
        os_lib_unlock();
        // Events, each waited for with the stretched deadline: the loop's
        // own speed is not what this asserts.
        EXPECT_TRUE(srvtest::waitUntil([&] { return counter() > 2; }, 3000)) << "cycles";
        VM_enabled(0);
        EXPECT_TRUE(srvtest::waitUntil([&] { return backlight() == "0"; }, 3000));
        // A cycle under way when the view was disabled may still end.
        std::this_thread::sleep_for(std::chrono::milliseconds(srvtest::scaledMs(100)));
        const int stopped = counter();
        std::this_thread::sleep_for(std::chrono::milliseconds(srvtest::scaledMs(300)));
        EXPECT_EQ(counter(), stopped) << "no cycle while disabled";
        VM_enabled(1);
        EXPECT_TRUE(srvtest::waitUntil([&] { return counter() > stopped + 2; }, 3000)) << "cycles again";
        EXPECT_TRUE(srvtest::waitUntil([&] { return backlight() == "1"; }, 3000));
        LVL_stop();
        loop.join();
    });
}

} // namespace
