// The stop road and the service threads, each case in a forked child: the
// stop flag, once set, is never cleared.
#include "server/alarmtrend/alarmingMgr.h"
#include "server/alarmtrend/trendingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/server_test_util.h"
#include "platform/rtss_ipc/rt_ipc_ns_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace srvtest;

namespace {

// The volatile belongs to the pointer, not to the int it points to, so each use loads the pointer
// from memory and the null value can't be folded in.
int *volatile g_nowhere = nullptr;

// A write through a null pointer the compiler cannot see; no sanitizer
// check stands in front of the fault.
__attribute__((noinline, no_sanitize("address", "undefined"))) void writeThroughNull() { *g_nowhere = 1; }

// dup2 swaps the file in behind descriptor 2, so text written through stderr and text written
// straight to the descriptor both land in it. Descriptor 2 stays open when fd is closed. O_TRUNC
// starts the file empty.
void redirectStderr(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    close(fd);
}

// Set when stubbornWorker's stack is unwound. Each forked child has its own copy of this flag, so
// it is false at the start of a case.
std::atomic<bool> g_unwound{false};

// Its destructor is the proof that a thread's stack was unwound rather than just abandoned.
// Copying is deleted, so one mark gives one destructor call and the flag can't be set early by a
// temporary.
struct UnwindMark {
    UnwindMark() = default;
    UnwindMark(const UnwindMark &) = delete;
    UnwindMark &operator=(const UnwindMark &) = delete;
    ~UnwindMark() { g_unwound = true; }
};

// Looks at the stop flag about every 5 ms and zeroes its handle as its last act. It clears
// Handle_Of_AlrLoggerThread by name, so it has to be started with that handle, as both callers do.
void *cooperativeWorker(void *) {
    while (!DWS_checkIfStopIsScheduled()) SYS_Sleep(5);
    Handle_Of_AlrLoggerThread.store(0);
    return nullptr;
}

// Ignores the stop flag. pause() is a POSIX cancellation point, so a cancel request takes effect
// there and unwinds the stack. It does not clear its handle, which leaves that to the code that
// cancels it.
void *stubbornWorker(void *) {
    UnwindMark mark;
    for (;;) pause();
    return nullptr;
}

// In a child: the data server initialised with the log and "Varlist.csv" in
// dir, so its PLC runtime connection is open.
bool initialiseDataServer(const TempDir &dir) {
    if (chdir(dir.path().c_str()) != 0) return false;
    setUpLogger(dir.path());
    HMI_SetDir(dir.path().c_str()); // what the stop writes stays in dir
    DWS_createMutexes();
    DS_Initialize();
    // Both conditions matter to the callers: the later checks watch the client count fall from 1
    // to 0 or stay at 1, and would say nothing if no connection had been open to begin with.
    return DS_isInitialized() == 1 && rt_ipc_ns_test_client_count() == 1;
}

// A child with the stop road installed, its log and error stream in dir:
// runs `fault` on a thread of its own, then `main`, then waits for the end.
ExitStatus runWithStopRoad(const TempDir &dir, void (*fault)(), void (*main)()) {
    // The order is needed: log and error stream are redirected before the handlers go in, and the
    // handlers go in before the fault thread starts, so even a fault at the thread's first
    // instruction is caught and its message reaches the file.
    return runForked(
        [&] {
            setUpLogger(dir.path());
            HMI_SetDir(dir.path().c_str()); // what the stop writes stays in dir
            redirectStderr(dir.file("stderr.txt"));
            VARN_installSignalHandlers();
            // Detached because destroying a joinable std::thread calls std::terminate, which would
            // end the child in a way no case is about.
            std::thread(fault).detach();
            main();
            for (;;) pause();
            return 0;
        },
        5000);
}

// The folders of dir, and one stored variable in the PPO cache that the
// stop road must write to the stored file.
void prepareStoredVariable(const std::string &dir) {
    // The two folder settings take different forms: the application path ends in a slash, the HMI
    // folder does not.
    EW_setAppPath((dir + "/").c_str());
    HMI_SetDir(dir.c_str());
    std::filesystem::create_directories(dir + "/KorvidAlrTrd/Config");
    app.varnFileStoredPPO_enable = 1;
    DS_PPO_CACHE_init();
    DS_PPO_CACHE_writeVal("obrix:TXFS.StopMark", "1");
}

std::string storedFile(const std::string &dir) { return dir + "/KorvidAlrTrd/Config/TXFS_PPO_List.txt"; }

} // namespace

// The fault thread waits for the stop flag, which the SIGTERM from the main thread leads to, so
// signal 15 comes before signal 11. The second signal then has to kill the process itself: the
// status shows a signal, not an exit, and no "VARN: exit(" line is written.
TEST(StopRoad, SegfaultWhileStoppingTakesTheDefaultAction) {
    TempDir dir;
    ExitStatus status = runWithStopRoad(
        dir,
        [] {
            while (!DWS_checkIfStopIsScheduled()) SYS_Sleep(1);
            writeThroughNull();
        },
        [] { kill(getpid(), SIGTERM); });
    ASSERT_TRUE(status.finished);
    EXPECT_FALSE(status.exited) << "exit status " << status.code;
    EXPECT_EQ(status.signal, SIGSEGV);
    std::string err = readFile(dir.file("stderr.txt"));
    EXPECT_TRUE(inOrder(err, {"\nVARN: signal 15 caught\n", "\nVARN: signal 11 caught\n"})) << err;
    EXPECT_EQ(err.find("VARN: exit("), std::string::npos) << err;
}

// Here the fault is the first signal, so the process still closes down in order and then exits
// with the signal number as its code, 11 for SIGSEGV. Compare the case above, where the same fault
// arrives during a stop.
TEST(StopRoad, FirstSegfaultRunsTheStopRoadAndEndsWithItsNumber) {
    TempDir dir;
    ExitStatus status = runWithStopRoad(dir, writeThroughNull, [] {});
    ASSERT_TRUE(status.finished);
    ASSERT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, SIGSEGV);
    EXPECT_LT(status.seconds, 3.0);
    std::string err = readFile(dir.file("stderr.txt"));
    EXPECT_TRUE(inOrder(err, {"\nVARN: signal 11 caught\n", "VARN: exit(11)\n"})) << err;
    EXPECT_TRUE(inOrder(readFile(dir.file("VarnWebServ_log.txt")), {"VARN: closing...\n", "Bye.\n"}));
}

// Runs one worker that obeys the flag and one that doesn't, then checks how long the stop took and
// in what order things went. Each finding has its own bit in the exit code, so one run can report
// several; 1 + 8 = 9 means wrong time and missing PPOs.
TEST(StopRoad, StuckWorkerIsCancelledAfterTwoSecondsThenTheDataServerGoes) {
    TempDir dir;
    ExitStatus status = runForked(
        [&] {
            int failures = 0;
            if (!initialiseDataServer(dir)) return 128;
            prepareStoredVariable(dir.path());
            SYS_createThread(cooperativeWorker, nullptr, 0, &Handle_Of_AlrLoggerThread);
            SYS_createThread(stubbornWorker, nullptr, 0, &Handle_Of_TrdLoggerThread);
            if (Handle_Of_AlrLoggerThread == 0 || Handle_Of_TrdLoggerThread == 0) return 100;
            // The moment the PLC runtime connection closes.
            std::atomic<uint64_t> closedAt{0};
            // Polls from a thread of its own because stopEWebserver blocks the main one. If the
            // connection stayed open, the join below would not return.
            std::thread watch([&] {
                while (rt_ipc_ns_test_client_count() != 0) SYS_Sleep(1);
                closedAt = SYS_getMonotonicMillis();
            });
            // stopEWebserver does nothing while this flag is 0, as
            // StopBeforeTheWebServerRanDoesNothing shows.
            g_Is_eWebserver_Running = 1;
            DWS_scheduleStop();
            const uint64_t start = SYS_getMonotonicMillis();
            stopEWebserver();
            const uint64_t took = SYS_getMonotonicMillis() - start;
            watch.join();
            // Two seconds of waiting, with 100 ms of slack below and a second above: 2010 ms
            // passes, 1500 ms sets bit 1.
            if (took < 1900 || took > 3000) failures |= 1;
            // Cancelling only requests the end of the thread, so the unwinding may finish after
            // stopEWebserver has returned; hence the wait.
            if (!waitUntil([] { return g_unwound.load(); }, 1000)) failures |= 2;
            // The data server must outlast the wait for the workers, which may still be using it.
            // With start at 5000, a connection closed at 6500 is before 6900 and sets bit 4.
            if (closedAt.load() < start + 1900 || DS_isInitialized() != 0) failures |= 4;
            if (readFile(storedFile(dir.path())).find("\nobrix:TXFS.StopMark=1\n") == std::string::npos)
                failures |= 8;
            if (!waitUntil([] { return Handle_Of_TrdLoggerThread.load() == 0; }, 1000)) failures |= 16;
            if (g_Is_eWebserver_Running != 0) failures |= 32;
            // Once only.
            stopEWebserver();
            // A leftover file would hide a second write, so it is removed before the next call: if
            // it comes back, the stop ran again.
            if (fileExists(storedFile(dir.path()))) {
                std::filesystem::remove(storedFile(dir.path()));
                stopEWebserver();
                if (fileExists(storedFile(dir.path()))) failures |= 64;
            }
            log_closeFile();
            // stopEWebserver has been called up to three times by now, yet the log may hold this
            // line once.
            if (countOf(readFile(dir.file("VarnWebServ_log.txt")), "RTS_unInit()\n") != 1) failures |= 64;
            return failures;
        },
        8000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits (1 time, 2 not cancelled, 4 DS_UnInit, 8 PPOs, 16 handle, "
                                 "32 running flag, 64 twice, 128 no data server)";
}

// The worker sees the flag within about 5 ms, so the stop has to end well inside 500 ms. A fixed
// two-second wait would fail here.
TEST(StopRoad, CooperativeWorkersEndWithoutWaitingLong) {
    TempDir dir;
    ExitStatus status = runForked(
        [&] {
            HMI_SetDir(dir.path().c_str()); // what the stop writes stays in dir
            SYS_createThread(cooperativeWorker, nullptr, 0, &Handle_Of_AlrLoggerThread);
            g_Is_eWebserver_Running = 1;
            DWS_scheduleStop();
            const uint64_t start = SYS_getMonotonicMillis();
            stopEWebserver();
            const uint64_t took = SYS_getMonotonicMillis() - start;
            return took <= 500 ? 0 : 1;
        },
        5000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
}

// The exit code adds three findings of 0 or 1 each: file written, data server gone, connection
// count changed. Zero means that nothing was touched.
TEST(StopRoad, StopBeforeTheWebServerRanDoesNothing) {
    TempDir dir;
    ExitStatus status = runForked(
        [&] {
            if (!initialiseDataServer(dir)) return 100;
            prepareStoredVariable(dir.path());
            g_Is_eWebserver_Running = 0;
            stopEWebserver();
            // Nothing is written, and the data server keeps its PLC runtime
            // connection.
            return (fileExists(storedFile(dir.path())) ? 1 : 0) + (DS_isInitialized() != 1) +
                   static_cast<int>(rt_ipc_ns_test_client_count() != 1);
        },
        5000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
}

TEST(Workers, StartedOnceInTheirOrderAndEndAfterTheStopFlag) {
    TempDir dir;
    ExitStatus status = runForked(
        [&] {
            setUpLogger(dir.path());
            HMI_SetDir(dir.path().c_str()); // what the stop writes stays in dir
            // The alarm and trend services exist before their workers start, as at a real start.
            DWS_createMutexes();
            AL_init();
            TR_init();
            VARN_init();
            VARN_initDriverList();
            checkNUpdateVarnAlrTrdThreads();
            // The handles are copied before the second call, so a thread started twice would show
            // as a changed handle.
            SysThreadHandle first = Handle_Of_PPOListMgrThread;
            SysThreadHandle firstDriverManager = Handle_Of_PPOComDriversListMgrThread;
            SysThreadHandle alarmFiles = Handle_Of_AlrLogFilesMgrThread;
            SysThreadHandle trendFiles = Handle_Of_TrdLogFilesMgrThread;
            checkNUpdateVarnAlrTrdThreads();
            int failures = 0;
            if (first == 0 || Handle_Of_PPOListMgrThread != first) failures |= 1;
            if (firstDriverManager == 0 || Handle_Of_PPOComDriversListMgrThread != firstDriverManager) failures |= 1;
            if (alarmFiles == 0 || Handle_Of_AlrLogFilesMgrThread != alarmFiles || Handle_Of_AlrLoggerThread == 0)
                failures |= 64;
            if (trendFiles == 0 || Handle_Of_TrdLogFilesMgrThread != trendFiles || Handle_Of_TrdLoggerThread == 0)
                failures |= 128;
            if (Handle_Of_BasicIntSchedulerThread == 0) failures |= 2;
            if (Handle_Of_BasicIntPeriodicThread != 0) failures |= 4;
            if (VARN_checkIfPPOManagerStarted() != 1) failures |= 8;
            // The flag goes first, so that the workers can leave their loops while
            // DWS_terminateRunningThreads deals with them. The handles are read right after it
            // without a wait, so they must be zero by the time it returns.
            DWS_scheduleStop();
            DWS_terminateRunningThreads();
            SysThreadVar *all[] = {&Handle_Of_AlrLogFilesMgrThread, &Handle_Of_TrdLogFilesMgrThread,
                                   &Handle_Of_AlrLoggerThread,      &Handle_Of_TrdLoggerThread,
                                   &Handle_Of_PPOComDriversListMgrThread, &Handle_Of_PPOListMgrThread,
                                   &Handle_Of_BasicIntSchedulerThread};
            for (SysThreadVar *h : all)
                if (h->load() != 0) failures |= 16;
            // Nothing starts once a stop is scheduled.
            checkNUpdateVarnAlrTrdThreads();
            if (Handle_Of_PPOListMgrThread != 0) failures |= 32;
            log_closeFile();
            return failures;
        },
        5000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits";
    EXPECT_TRUE(inOrder(readFile(dir.file("VarnWebServ_log.txt")),
                        {"start AlrLogFilesMgrThread: ", "start TrdLogFilesMgrThread: ", "start AlrLoggerThread: ",
                         "start TrdLoggerThread: ", "start PPOComDriversListMgrThread: ", "start PPOListMgrThread: ",
                         "start BasicIntSchedulerThread: "}));
    // Seven "start " lines for seven threads: neither the second call nor the one after the stop
    // added any.
    EXPECT_EQ(countOf(readFile(dir.file("VarnWebServ_log.txt")), "start "), 7u);
}

// The three switches hold back the alarm, trend and Basic threads, five handles in all, while both
// PPO managers start regardless.
TEST(Workers, DisabledServicesStartNoThreads) {
    TempDir dir;
    ExitStatus status = runForked(
        [&] {
            setUpLogger(dir.path());
            HMI_SetDir(dir.path().c_str()); // what the stop writes stays in dir
            app.alarm_logger_enable = 0;
            app.trend_logger_enable = 0;
            app.basic_enable = 0;
            VARN_init();
            VARN_initDriverList();
            checkNUpdateVarnAlrTrdThreads();
            int failures = 0;
            if (Handle_Of_AlrLoggerThread != 0 || Handle_Of_TrdLoggerThread != 0 ||
                Handle_Of_AlrLogFilesMgrThread != 0 || Handle_Of_TrdLogFilesMgrThread != 0 ||
                Handle_Of_BasicIntSchedulerThread != 0)
                failures |= 1;
            if (Handle_Of_PPOComDriversListMgrThread == 0 || Handle_Of_PPOListMgrThread == 0) failures |= 2;
            return failures;
        },
        5000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits";
}
