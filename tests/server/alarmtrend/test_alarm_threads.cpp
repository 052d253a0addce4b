// The two alarm threads in one process: the logger evaluates, the manager
// writes, and the stop lets the manager write what waits before both end.
// Each case runs in a child of its own (the stop flag stays set).
#include "server/alarmtrend/alarm_test_util.h"

#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace alrtest;

namespace {

// One configured row, number 7, with 80.5 as its limit. The cases set 70 and 81, one on each side
// of it, to move the alarm from quiet to raised.
const char kCsv[] = "ALRCFG\n2\nTestList\n20;10;100;1;\n1\n7;1;80.5;75;obrix:OTF.T1;rest\n";
// End of an event line that has no group and no text: eleven fields of -1, then the empty text
// field. It is 36 characters long with its line break, which the size check on the event file
// counts on.
const char kGoOnTail[] = ";-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n";

void startThreads() {
    SYS_createThread(AlrLogFilesMgrThreadFunction, nullptr, 0, &Handle_Of_AlrLogFilesMgrThread);
    SYS_createThread(AlrLoggerThreadFunction, nullptr, 0, &Handle_Of_AlrLoggerThread);
}

// Polls until both handles read 0. A handle that was never set reads 0 too, so this proves an end
// only after both threads have been seen at work.
bool threadsEnded(int timeoutMs) {
    return srvtest::waitUntil(
        [] { return Handle_Of_AlrLogFilesMgrThread.load() == 0 && Handle_Of_AlrLoggerThread.load() == 0; },
        timeoutMs);
}

TEST(AlarmThreads, StopWritesWhatIsBuffered) {
    // A gtest check that fails in the child would not reach the parent, so the child adds up bits
    // and returns them as its exit code. Six bits give at most 63, which fits the eight bits of an
    // exit status.
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            reset();
            ALR_setClock(nullptr);
            Handle_Of_AlrLogFilesMgrThread.store(0);
            PPOCOMDRIVERSLISTMGER_running.store(1);
            writeConfig("AlrCfg.csv", kCsv);
            // The quiet value has to be there before the threads start, so that the later 81 is
            // the one change that makes an event.
            setValue("obrix:OTF.T1", "70");
            startThreads();
            int failures = 0;
            if (!srvtest::waitUntil([] { return service()->historyLoaded == 1; }, 3000)) failures |= 1;
            setValue("obrix:OTF.T1", "81");
            if (!srvtest::waitUntil([] { return bufferedBytes() > 0; }, 3000)) failures |= 2;
            // Write mode 0: one line waits in the buffer.
            SYS_Sleep(400);
            // The line has been in the buffer for 400 ms and the file must still be missing;
            // otherwise the later check could not tell that the stop caused the write.
            if (srvtest::fileExists(eventFile(0))) failures |= 4;
            const uint64_t start = SYS_getMonotonicMillis();
            DWS_scheduleStop();
            if (!threadsEnded(2000)) failures |= 8;
            // Both threads may end within 2000 ms and still be too slow: this bit reports an end
            // that took longer than the scaled 1000 ms.
            if (SYS_getMonotonicMillis() - start > static_cast<uint64_t>(srvtest::scaledMs(1000))) failures |= 16;
            const std::string file = srvtest::fileExists(eventFile(0)) ? readEventFile(0) : "";
            // 19 bytes stand before the first event. The event takes 53: 4 for "7;1;", 13 for the
            // time in milliseconds and 36 for the tail. Any second event would change the size.
            if (file.size() != 19 + 53 || file.compare(19, 4, "7;1;") != 0 ||
                file.compare(file.size() - std::string(kGoOnTail).size(), std::string::npos, kGoOnTail) != 0)
                failures |= 32;
            return failures;
        },
        10000);
    // The exit code means something only if the child ended by itself, so this is asserted first.
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits (1 replay, 2 go-on, 4 early write, 8 end, 16 slow, 32 file)";
}

TEST(AlarmThreads, LoggerWaitsForItsManagersAndEndsOnStop) {
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            reset();
            ALR_setClock(nullptr);
            Handle_Of_AlrLogFilesMgrThread.store(0);
            // Cleared so that the 1 awaited further down shows that the logger got past its wait
            // for the file manager.
            ALRLOGGER_running.store(0);
            PPOCOMDRIVERSLISTMGER_running.store(0);
            writeConfig("AlrCfg.csv", kCsv);
            int failures = 0;
            SYS_createThread(AlrLoggerThreadFunction, nullptr, 0, &Handle_Of_AlrLoggerThread);
            SYS_Sleep(100);
            if (ALRLOGGER_running.load() != 0) failures |= 1; // no manager yet
            SYS_createThread(AlrLogFilesMgrThreadFunction, nullptr, 0, &Handle_Of_AlrLogFilesMgrThread);
            if (!srvtest::waitUntil([] { return ALRLOGGER_running.load() == 1; }, 2000)) failures |= 2;
            SYS_Sleep(100);
            if (service()->reinitPending != 1) failures |= 4; // no driver-list manager yet
            PPOCOMDRIVERSLISTMGER_running.store(1);
            if (!srvtest::waitUntil([] { return service()->historyLoaded == 1; }, 2000)) failures |= 8;
            if (service()->loggerPeriodMs != 100) failures |= 16;
            DWS_scheduleStop();
            if (!threadsEnded(2000)) failures |= 32;
            return failures;
        },
        10000);
    ASSERT_TRUE(status.exited);
    // Bits: 1 logger ran without the file manager, 2 it never ran, 4 configuration taken without
    // the driver-list manager, 8 history not loaded, 16 wrong period, 32 threads did not end.
    EXPECT_EQ(status.code, 0) << "failure bits";
}

TEST(AddEvent, AddsDefinitionLogsAndApplies) {
    reset();
    PPOCOMDRIVERSLISTMGER_running.store(1);
    AlrGroupFields g = ALR_noGroups();
    g.group = 3;
    EXPECT_EQ(ALR_addEvent(ALR_EVT_GOON, 42, &g, "outside"), 1);
    // The same state again returns 0 and leaves no trace, which is why one history entry and one
    // buffered line are expected below.
    EXPECT_EQ(ALR_addEvent(ALR_EVT_GOON, 42, &g, "outside"), 0); // repeats the state
    ASSERT_NE(definition(42), nullptr);
    EXPECT_EQ(definition(42)->compareType, 0);
    EXPECT_EQ(definition(42)->group, 3);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_STREQ(history()[0].alarmText, "outside");
    EXPECT_EQ(takeBuffered(), "42;1;1700000000000;3;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;outside;\n");
    // Going off would be a real change of state for 42, so the 0 here comes from the cleared
    // logger flag. Both flags are process-wide and are set back for the tests that follow.
    ALRLOGGER_running.store(0);
    EXPECT_EQ(ALR_addEvent(ALR_EVT_GOOFF, 42, &g, ""), 0);
    ALRLOGGER_running.store(1);
    PPOCOMDRIVERSLISTMGER_running.store(0);
}

} // namespace
