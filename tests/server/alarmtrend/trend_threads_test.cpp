// The two trend threads in one process on the real clock: the stop writes
// what waits in RAM, reinitTrending waits for the writer (and never for
// long), and a kill in the middle of writes leaves every file whole. Each
// case runs in a child of its own (the stop flag stays set).
#include "server/alarmtrend/trend_test_util.h"

#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace trdtest;

namespace {

const char kCsv[] = "TRDCFG\n2\nT\n50;1;1;\n1\n7;0;0;0.5;1;obrix:OTF.TT\n";

void startThreads() {
    TRDLOGFILESMGR_running.store(0);
    TRDLOGGER_running.store(0);
    SYS_createThread(TrdLogFilesMgrThreadFunction, nullptr, 0, &Handle_Of_TrdLogFilesMgrThread);
    SYS_createThread(TrdLoggerThreadFunction, nullptr, 0, &Handle_Of_TrdLoggerThread);
}

bool threadsEnded(int timeoutMs) {
    return srvtest::waitUntil(
        [] { return Handle_Of_TrdLogFilesMgrThread.load() == 0 && Handle_Of_TrdLoggerThread.load() == 0; },
        timeoutMs);
}

int lockedRamCount(int32_t nr = 7) {
    TrendingService *s = getNLockMyTrendingPtr();
    int n = -1;
    if (s != nullptr) {
        TrendItem *t = TR_findTrend(s, nr);
        if (t != nullptr) n = t->mytrendTempBufferPtr->head.nbrOfPoints;
        unLockMyTrendingPtr();
    }
    return n;
}

int filePoints() {
    const std::string bytes = readBytes(trendFile(7, 0));
    return bytes.size() >= 64 ? headerOf(bytes).count : 0;
}

// File 0 of a trend as the writer leaves a first batch of at least
// `minPoints` points of 12.5 taken every `stepMs`: failure bits 1 (layout),
// 2 (values) and 4 (times).
int checkFirstFile(int32_t nr, int minPoints, int stepMs) {
    const std::string bytes = readBytes(trendFile(static_cast<uint32_t>(nr), 0));
    const FileHeader h = headerOf(bytes);
    if (bytes.size() < 64 || u32At(bytes, 0) != 4 || h.count < minPoints ||
        bytes.size() != 64 + 12 * static_cast<size_t>(h.count) || h.endOffset != bytes.size() || h.state != 0)
        return 1;
    int failures = 0;
    for (int k = 0; k < h.count; ++k) {
        const FilePoint p = pointAt(bytes, 64 + 12 * static_cast<size_t>(k));
        if (p.value != 12.5f) failures |= 2;
        if (k == 0) continue;
        const FilePoint q = pointAt(bytes, 52 + 12 * static_cast<size_t>(k));
        const int64_t gap = (int64_t{p.s} * 1000 + p.ms) - (int64_t{q.s} * 1000 + q.ms);
        // Cycles start a period apart, but a cycle that waited for the trend
        // lock samples late, so on a loaded machine the next point can follow
        // sooner; two points of one cycle would be a fault.
        if (gap < stepMs / 5 || gap > srvtest::scaledMs(stepMs * 3)) failures |= 4;
    }
    return failures;
}

// Stops both threads: 0, or `bit` when they do not end in time.
int stopThreads(int bit) {
    DWS_scheduleStop();
    return threadsEnded(2000) ? 0 : bit;
}

// A fresh service on the real clock with the configuration and a value.
void prepare(const char *csv) {
    reset();
    ALR_setClock(nullptr);
    setValue("obrix:OTF.TT", "12.5");
    if (csv[0] != '\0') writeConfig("TrdCfg.csv", csv);
}

} // namespace

TEST(TrendThreads, StopWritesTheRamPointsBeforeTheThreadsEnd) {
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            prepare(kCsv);
            startThreads();
            int failures = 0;
            if (!srvtest::waitUntil([] { return lockedRamCount() >= 3; }, 5000)) failures |= 1;
            if (srvtest::fileExists(trendFile(7, 0))) failures |= 2; // below a batch: only in RAM
            const uint64_t start = SYS_getMonotonicMillis();
            failures |= stopThreads(4);
            if (SYS_getMonotonicMillis() - start > static_cast<uint64_t>(srvtest::scaledMs(1500))) failures |= 8;
            if (filePoints() < 3 || lockedRamCount() != 0) failures |= 16;
            failures |= checkFirstFile(7, 3, 500) << 5;
            return failures;
        },
        20000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits (1 sampling, 2 early write, 4 end, 8 slow, 16 file, 32.. its points)";
}

// The start/stop value going to 0 has the writer write the RAM points at
// once: a file of 64 + 12 n bytes, points about a second apart.
TEST(TrendThreads, StopValueZeroWritesTheRamPointsWithinASecond) {
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            prepare("");
            writeConfig("trdCfg2.xml",
                        "<root><trd><evtlogfiles_size_kb>100</evtlogfiles_size_kb><trd_start_stop><trigger_ppo_name>"
                        "obrix:OTF.RUN</trigger_ppo_name></trd_start_stop><trds_list><trend><no>3</no><nbr_logfiles>2"
                        "</nbr_logfiles><trigger_type>0</trigger_type><trigger_value>1</trigger_value><ppo_name>"
                        "obrix:OTF.TT</ppo_name></trend></trds_list></trd></root>");
            setValue("obrix:OTF.RUN", "1");
            startThreads();
            int failures = 0;
            if (!srvtest::waitUntil([] { return lockedRamCount(3) >= 4; }, 8000)) failures |= 1;
            setValue("obrix:OTF.RUN", "0");
            if (!srvtest::waitUntil([] { return readBytes(trendFile(3, 0)).size() >= 64 + 4 * 12; }, 1000))
                failures |= 2;
            failures |= checkFirstFile(3, 4, 1000) << 2;
            if (lockedRamCount(3) != 0) failures |= 32;
            return failures | stopThreads(64);
        },
        20000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits (1 sampling, 2 not written, 4 file, 8 values, 16 times, 32 RAM, 64 end)";
}

TEST(TrendThreads, ReinitTrendingReturnsOnceTheRamPointsAreWritten) {
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            prepare(kCsv);
            startThreads();
            int failures = 0;
            if (!srvtest::waitUntil([] { return lockedRamCount() >= 2; }, 5000)) failures |= 1;
            char answer[64] = "";
            const uint64_t start = SYS_getMonotonicMillis();
            reinitTrending(answer, sizeof answer);
            if (SYS_getMonotonicMillis() - start > static_cast<uint64_t>(srvtest::scaledMs(1000))) failures |= 2;
            if (std::string(answer) != "Done") failures |= 4;
            if (filePoints() < 2) failures |= 8;
            // The logger reads the configuration again and samples on.
            if (!srvtest::waitUntil([] { return lockedRamCount() >= 1; }, 5000)) failures |= 16;
            return failures | stopThreads(32);
        },
        20000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits (1 sampling, 2 slow, 4 answer, 8 file, 16 sampling again, 32 end)";
}

TEST(TrendThreads, ReinitTrendingDoesNotHangOnAFailingConfiguration) {
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            prepare("TRDCFG\n2\nT\n50;1;1;\nX\n");
            startThreads();
            int failures = 0;
            SYS_Sleep(300);
            char answer[64] = "";
            const uint64_t start = SYS_getMonotonicMillis();
            reinitTrending(answer, sizeof answer);
            if (SYS_getMonotonicMillis() - start > static_cast<uint64_t>(srvtest::scaledMs(1000))) failures |= 1;
            if (std::string(answer) != "Done") failures |= 2;
            return failures | stopThreads(4);
        },
        20000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits (1 slow, 2 answer, 4 end)";
}

TEST(TrendThreads, WriterWithoutServiceEndsAtOnce) {
    srvtest::ExitStatus status = srvtest::runForked(
        [] {
            world();
            m_TrendingPtr = nullptr;
            SYS_createThread(TrdLogFilesMgrThreadFunction, nullptr, 0, &Handle_Of_TrdLogFilesMgrThread);
            return srvtest::waitUntil([] { return Handle_Of_TrdLogFilesMgrThread.load() == 0; }, 2000) ? 0 : 1;
        },
        10000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
}

// A writer killed at any moment leaves the file whole: the old one or the
// new one, never a mix.
TEST(TrendThreads, KillDuringWritesLeavesWholeFiles) {
    reset();
    writeConfig("TrdCfg.csv", "TRDCFG\n2\nK\n50;2;1;\n1\n7;0;0;1;1;obrix:OTF.TT\n");
    for (int round = 0; round < 8; ++round) {
        const int killAfterMs = srvtest::scaledMs(150 + 37 * round);
        srvtest::ExitStatus status = srvtest::runForked(
            [] {
                if (loadConfiguration() != 0) return 1;
                for (uint64_t k = 0;; k += 76) {
                    fillRam(7, 76, (kStartWallMs / 1000 + k) * 1000, 1000, static_cast<float>(k));
                    writerPass();
                }
            },
            killAfterMs);
        ASSERT_FALSE(status.finished) << "the child ends only by the kill";
        const std::string bytes = readBytes(trendFile(7, 0));
        if (bytes.empty()) continue; // killed before its first write
        ASSERT_GE(bytes.size(), 64u);
        const FileHeader h = headerOf(bytes);
        EXPECT_EQ(u32At(bytes, 0), 4u);
        EXPECT_EQ((h.endOffset - 64) % 12, 0u);
        if (h.state == 0) {
            EXPECT_EQ(bytes.size(), h.endOffset);
            EXPECT_EQ(static_cast<uint32_t>(h.count), (h.endOffset - 64) / 12);
        } else {
            EXPECT_EQ(bytes.size(), 64u + 165 * 12);
            EXPECT_EQ(h.count, 165);
        }
        // Every point is one of the child's: value k at second kStart + k.
        for (size_t off = 64; off + 12 <= bytes.size(); off += 12) {
            const FilePoint p = pointAt(bytes, off);
            EXPECT_EQ(static_cast<uint64_t>(p.value), p.s - kStartWallMs / 1000) << round << " " << off;
        }
        // The service loads it and writes on behind it.
        ASSERT_EQ(loadConfiguration(), 0);
        EXPECT_EQ(trend(7)->myTrendLogFilesHeadersListPtr[0].endOffset, h.endOffset);
    }
}
