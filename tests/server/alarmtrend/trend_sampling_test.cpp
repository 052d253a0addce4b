// Sampling: triggers of one trend, the four logger modes, start/stop and
// stop delay, the RAM buffer's refusals, values that are no numbers, a
// wall clock that jumps, and the logger's waits.
#include "server/alarmtrend/trend_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trdtest;

namespace {

// TrdCfg.csv: period 500 ms, one trend 7 on obrix:OTF.W.
std::string csv(int triggerType, const std::string &triggerValue, int bufferType = 0) {
    // The tests use trigger type 0 for periodic points, with the trigger value in seconds, and
    // type 1 for points on a change of at least the trigger value.
    return "TRDCFG\n2\nS\n50;1;1;\n1\n7;" + std::to_string(bufferType) + ";" + std::to_string(triggerType) + ";" +
           triggerValue + ";2;obrix:OTF.W\n";
}

// trdCfg2.xml with list settings and trends 1..n on obrix:OTF.V<nr>.
std::string xml(const std::string &listSettings, int trends, const std::string &startStop = "") {
    // `startStop` is a complete element beside the list settings, so an empty text leaves the
    // start/stop block out altogether.
    std::string s = "<root><trd>" + listSettings + startStop + "<trds_list>";
    for (int nr = 1; nr <= trends; ++nr)
        s += "<trend><no>" + std::to_string(nr) + "</no><nbr_logfiles>2</nbr_logfiles><trigger_value>1"
             "</trigger_value><ppo_name>obrix:OTF.V" + std::to_string(nr) + "</ppo_name></trend>";
    return s + "</trds_list></trd></root>";
}

// Runs logger cycles for `ms` of the fake clock, waiting after each as the
// thread does (nothing interrupts the waits here).
void runLogger(uint64_t ms) {
    // The end is taken from the monotonic clock, so a test may move the wall clock without
    // changing how long the logger runs.
    const uint64_t end = monoMs() + ms;
    uint64_t cycleStart = monoMs();
    while (monoMs() < end) {
        const TrdCycleWait w = TR_loggerCycle();
        // The wait is computed by the same function that is tested at the end of this file, from
        // the time at which this cycle began. No real time passes.
        advanceMs(TR_loggerWaitLength(w, monoMs(), cycleStart));
        cycleStart = monoMs();
    }
}

std::vector<uint64_t> ramTimes(int32_t nr) {
    std::vector<uint64_t> times;
    const TrendItem *t = trend(nr);
    // An unknown trend gives an empty list, not a crash, so the caller's size check reports it.
    // The seconds are widened to 64 bits before the multiplication, as milliseconds since 1970 do
    // not fit 32.
    for (int i = 0; t != nullptr && i < t->mytrendTempBufferPtr->head.nbrOfPoints; ++i)
        times.push_back(uint64_t{t->mytrendTempBufferPtr->points[i].timeS} * 1000 + t->mytrendTempBufferPtr->points[i].timeMs);
    return times;
}

std::vector<float> ramValues(int32_t nr) {
    std::vector<float> values;
    const TrendItem *t = trend(nr);
    for (int i = 0; t != nullptr && i < t->mytrendTempBufferPtr->head.nbrOfPoints; ++i)
        values.push_back(t->mytrendTempBufferPtr->points[i].value);
    return values;
}

std::vector<uint64_t> gaps(const std::vector<uint64_t> &times) {
    std::vector<uint64_t> g;
    // n times give n - 1 gaps. The subtraction is unsigned, so a step back in time would show as a
    // huge gap and fail the checks.
    for (size_t i = 1; i < times.size(); ++i) g.push_back(times[i] - times[i - 1]);
    return g;
}

class TrendSampling : public ::testing::Test {
  protected:
    // The values are kept outside the configuration, so what an earlier test set is replaced by an
    // empty text, which reads as no number.
    void SetUp() override {
        reset();
        for (const char *name : {"obrix:OTF.W", "obrix:OTF.V1", "obrix:OTF.V2", "obrix:OTF.V3", "obrix:OTF.RUN",
                                 "obrix:OTF.TRIG"})
            setValue(name, "");
    }
    void config(const std::string &name, const std::string &content) {
        writeConfig(name, content);
        TR_loggerCycle(); // reads it; the tests count from here
        ASSERT_EQ(service()->trdReinitPending, 0);
        // Whatever that cycle sampled is forgotten.
        for (int nr = 1; nr <= 9; ++nr) {
            TrendItem *t = trend(nr);
            if (t == nullptr) continue;
            // Emptying the buffer alone would not do. With the last time and value kept, the first
            // periodic point would come late and the first on-change value would be compared with
            // one the test never set.
            t->mytrendTempBufferPtr->head.nbrOfPoints = 0;
            t->trdLastTimestampMs = 0;
            t->trdLastValue = 0;
        }
        // The passes over the whole list have their own times; cleared, the first one is due at
        // once.
        service()->trdLastGlobalLogMs = 0;
        service()->trdLastGlobalLogMonoMs = 0;
        service()->trdLastGlobalPassMonoMs = 0;
    }
};

} // namespace

TEST_F(TrendSampling, PeriodicTriggerTakesAPointAfterNinetyPercentOfThePeriod) {
    setValue("obrix:OTF.W", "3.5");
    config("TrdCfg.csv", csv(0, "10"));
    runLogger(60000);
    const std::vector<uint64_t> g = gaps(ramTimes(7));
    ASSERT_GE(g.size(), 5u);
    // 90% of 10 s is 9 s. The logger looks every 500 ms, so a point may come up to one cycle
    // later, at 9.5 s.
    for (uint64_t gap : g) {
        EXPECT_GE(gap, 9000u);
        EXPECT_LE(gap, 9500u);
    }
    EXPECT_EQ(ramValues(7)[0], 3.5f);
}

TEST_F(TrendSampling, PeriodBelowOneSecondTakesAPointInEveryCycle) {
    setValue("obrix:OTF.W", "1");
    config("TrdCfg.csv", csv(0, "0.5"));
    runLogger(5000);
    // A cycle takes 500 ms, so 5000 ms give ten points, none skipped because the period is as
    // short as the cycle itself.
    EXPECT_EQ(ramTimes(7).size(), 10u);
    for (uint64_t gap : gaps(ramTimes(7))) EXPECT_EQ(gap, 500u);
}

TEST_F(TrendSampling, OnChangeTriggerLogsChangesOfAtLeastTheTriggerValue) {
    config("TrdCfg.csv", csv(1, "2"));
    for (const char *v : {"20.0", "21.0", "22.5", "22.5", "20.5"}) {
        setValue("obrix:OTF.W", v);
        runLogger(500);
    }
    // Each value is compared with the last one logged, not the last one read. 21.0 is only 1 away
    // from 20.0, 22.5 is 2.5 away from 20.0 and is taken, and 20.5 differs by exactly 2, which is
    // enough.
    EXPECT_EQ(ramValues(7), (std::vector<float>{20.0f, 22.5f, 20.5f}));
}

TEST_F(TrendSampling, SameMillisecondTwiceIsRefusedWithItsLine) {
    config("TrdCfg.csv", csv(1, "1"));
    setValue("obrix:OTF.W", "1");
    // The pass is called directly because `runLogger` would move the clock. The change from 1 to 5
    // is large enough for a point, so only the equal time can refuse it.
    trdListCheckPPOsNUpdateTrdList(service(), 0);
    setValue("obrix:OTF.W", "5");
    trdListCheckPPOsNUpdateTrdList(service(), 0); // the clock did not move
    EXPECT_EQ(ramValues(7), std::vector<float>{1.0f});
    EXPECT_NE(logText().find("TR-Error: logTrendNrVal NO doLog since yet logged a value for that trend[obrix:OTF.W] "
                             "timestamp[1700000000]s-[0]ms \n"),
              std::string::npos)
        << logText();
}

TEST_F(TrendSampling, FullRamBufferRefusesPoints) {
    for (int bufferType : {0, 1}) {
        reset();
        config("TrdCfg.csv", csv(0, "1", bufferType));
        // 85 points are the capacity of the RAM buffer; no writer pass runs here to empty it.
        fillRam(7, 85, kStartWallMs);
        EXPECT_EQ(ramCount(7), 85);
        // A full buffer is an error for the ring, while a fill-once trend refuses the point with
        // 0. In both cases the count stays at 85.
        EXPECT_EQ(logTrendNrVal(trend(7), 1800000000, 5, 2.5f), bufferType == 0 ? -1219 : 0);
        EXPECT_EQ(ramCount(7), 85);
    }
    reset();
    config("TrdCfg.csv", csv(0, "1", 0));
    fillRam(7, 85, kStartWallMs);
    logTrendNrVal(trend(7), 1800000000, 5, 2.5f);
    EXPECT_NE(logText().find("trendLogger can't log trend point in  RAM buffer Full TrendNr:7 "
                             "Value:[2.500000;1800000000 - 5]\n"),
              std::string::npos);
    EXPECT_EQ(logTrendNrVal(nullptr, 1, 1, 1.0f), -1218);
}

TEST_F(TrendSampling, ModeOnePassesOnTheRisingEdgeOfTheTrigger) {
    struct Row {
        std::vector<const char *> trigger;
        size_t passes;
    };
    // In the first row the trigger rises at the second and fifth value, and the repeated 1 is no
    // new edge. In the second row 2 is no trigger, and going from 2 to 1 is no rising edge either.
    // The third row counts because the trigger value starts at 0.
    const Row rows[] = {{{"0", "1", "1", "0", "1"}, 2}, {{"0", "2", "1"}, 0}, {{"1"}, 1}};
    for (const Row &row : rows) {
        reset();
        setValue("obrix:OTF.V1", "4");
        // Left empty until the configuration is read, so the cycle inside `config` cannot see a
        // trigger and use up the edge.
        setValue("obrix:OTF.TRIG", "");
        config("trdCfg2.xml", xml("<logger_mode>1</logger_mode><logger_trigger_ppo_name>obrix:OTF.TRIG"
                                  "</logger_trigger_ppo_name>",
                                  1));
        for (const char *v : row.trigger) {
            setValue("obrix:OTF.TRIG", v);
            runLogger(500);
        }
        EXPECT_EQ(ramTimes(1).size(), row.passes) << row.trigger.size();
    }
}

TEST_F(TrendSampling, ModeTwoPassesOncePerPeriod) {
    setValue("obrix:OTF.V1", "1");
    setValue("obrix:OTF.V2", "2");
    config("trdCfg2.xml", xml("<logger_mode>2</logger_mode><logger_period_ms>5000</logger_period_ms>", 2));
    runLogger(30000);
    const std::vector<uint64_t> times = ramTimes(1);
    ASSERT_GE(times.size(), 5u);
    for (uint64_t gap : gaps(times)) EXPECT_EQ(gap, 5000u);
    // One pass gives the same time to every point it takes, so the two trends can be compared line
    // by line.
    EXPECT_EQ(ramTimes(2), times);
}

TEST_F(TrendSampling, ModeTwoWithUnreadableValuesDoesNotSpin) {
    config("trdCfg2.xml", xml("<logger_mode>2</logger_mode><logger_period_ms>5000</logger_period_ms>", 1));
    // Set only now, so that the cycle inside `config` does not count the failing read.
    setValue("obrix:OTF.V1", "abc");
    int cycles = 0;
    const uint64_t end = monoMs() + 30000;
    uint64_t cycleStart = monoMs();
    while (monoMs() < end) {
        const TrdCycleWait w = TR_loggerCycle();
        advanceMs(TR_loggerWaitLength(w, monoMs(), cycleStart));
        cycleStart = monoMs();
        ++cycles;
    }
    // 30 s hold six periods of 5 s, with a little to spare. If a pass without a point did not
    // count as done, it would be due again at once and the count would be far higher.
    EXPECT_LE(cycles, 8);
    EXPECT_TRUE(ramTimes(1).empty());
}

TEST_F(TrendSampling, ModeThreePassesAtMultiplesOfThePeriodInUtc) {
    setWallMs(1700006430250ULL); // 00:00:30.250 UTC of 15 Nov 2023
    setValue("obrix:OTF.V1", "1");
    config("trdCfg2.xml", xml("<logger_mode>3</logger_mode><logger_period_ms>60000</logger_period_ms>", 1));
    runLogger(200000);
    const std::vector<uint64_t> times = ramTimes(1);
    // The run lasts 200 s from 30.25 s past the minute, so it crosses the minute marks at 60, 120
    // and 180 s and ends before the one at 240.
    ASSERT_EQ(times.size(), 3u);
    for (uint64_t t : times) EXPECT_EQ(t / 1000 % 60, 0u) << t;
    for (uint64_t gap : gaps(times)) EXPECT_EQ(gap, 60000u);
}

TEST_F(TrendSampling, ModeThreeBelowOneSecondPassesInEveryCycle) {
    setValue("obrix:OTF.V1", "1");
    config("trdCfg2.xml", xml("<logger_mode>3</logger_mode><logger_period_ms>500</logger_period_ms>", 1));
    runLogger(5000);
    // Multiples of half a second cannot be told apart in whole seconds; here the mode passes once
    // per 500 ms cycle, ten times in 5 s.
    EXPECT_EQ(ramTimes(1).size(), 10u);
}

TEST_F(TrendSampling, OtherModesAndTriggerTypesSampleNothing) {
    setValue("obrix:OTF.V1", "1");
    config("trdCfg2.xml", xml("<logger_mode>4</logger_mode>", 1));
    runLogger(5000);
    EXPECT_TRUE(ramTimes(1).empty());
    reset();
    setValue("obrix:OTF.W", "1");
    // The same holds for a single trend: only trigger types 0 and 1 take points, and any other is
    // accepted at loading but stays silent.
    config("TrdCfg.csv", csv(2, "1"));
    runLogger(5000);
    EXPECT_TRUE(ramTimes(7).empty());
}

TEST_F(TrendSampling, StartStopValueTurnsLoggingOffAndOn) {
    setValue("obrix:OTF.V1", "1");
    setValue("obrix:OTF.RUN", "1");
    config("trdCfg2.xml", xml("", 1, "<trd_start_stop><trigger_ppo_name>obrix:OTF.RUN</trigger_ppo_name></trd_start_stop>"));
    runLogger(2000);
    const size_t on = ramTimes(1).size();
    EXPECT_GE(on, 2u);
    setValue("obrix:OTF.RUN", "0");
    // One cycle is enough to see the 0, switch logging off and raise the flush request.
    runLogger(500);
    EXPECT_EQ(service()->trdLoggingOn, 0);
    EXPECT_EQ(service()->trdFlushAllRequest, 1) << "turning off asks for every RAM buffer to be written";
    // No writer runs in this test, so the request is taken back by hand. It may come only from the
    // change to off, not from every cycle spent off.
    service()->trdFlushAllRequest = 0;
    runLogger(3000);
    EXPECT_EQ(ramTimes(1).size(), on);
    EXPECT_EQ(service()->trdFlushAllRequest, 0) << "asked once";
    // Values that are no start and no stop change nothing.
    for (const char *v : {"2", "nan", "1e40", "", "abc", "-1"}) {
        setValue("obrix:OTF.RUN", v);
        runLogger(500);
        EXPECT_EQ(service()->trdLoggingOn, 0) << v;
    }
    // The fraction is cut off, so 1.7 counts as 1 and starts logging, while 2 and -1 above did
    // nothing.
    setValue("obrix:OTF.RUN", "1.7");
    runLogger(2000);
    EXPECT_EQ(service()->trdLoggingOn, 1);
    EXPECT_GT(ramTimes(1).size(), on);
    // The same unreadable values are tried while logging is on: a failed read must neither start
    // nor stop it.
    for (const char *v : {"nan", "1e40", "", "abc"}) {
        setValue("obrix:OTF.RUN", v);
        runLogger(500);
        EXPECT_EQ(service()->trdLoggingOn, 1) << v;
    }
}

TEST_F(TrendSampling, StopDelayEndsLoggingAfterItsSeconds) {
    setValue("obrix:OTF.V1", "1");
    config("trdCfg2.xml", xml("", 1, "<trd_start_stop><stop_delay_s>10</stop_delay_s></trd_start_stop>"));
    runLogger(20000);
    EXPECT_EQ(service()->trdLoggingOn, 0);
    EXPECT_EQ(service()->trdFlushAllRequest, 1);
    const std::vector<uint64_t> times = ramTimes(1);
    // The delay runs from the start of logging: the last point lies within the 10 s and less than
    // a second or so before their end, although the logger went on for 20 s.
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.back() - kStartWallMs, 10000u);
    EXPECT_GE(times.back() - kStartWallMs, 9000u);
}

TEST_F(TrendSampling, ValuesThatAreNoNumbersGiveNoPoint) {
    // Mode 1 without a trigger keeps the logger itself from sampling, so the direct calls below
    // are the only passes.
    config("trdCfg2.xml", xml("<logger_mode>1</logger_mode><logger_trigger_ppo_name>obrix:OTF.TRIG"
                              "</logger_trigger_ppo_name>",
                              1));
    // 1e40 and -1e39 are valid decimal texts but exceed the range of a float, so they are refused
    // like "nan" and "inf".
    for (const char *v : {"nan", "1e40", "", "abc", "inf", "-1e39"}) {
        setValue("obrix:OTF.V1", v);
        // The driver hook's 1 and the failed read, limited to -1000.
        EXPECT_EQ(trdListCheckPPOsNUpdateTrdList(service(), 1), -1000) << v;
        // Moves the clock so that a point could not be refused merely for having the same time as
        // the one before.
        advanceMs(10);
    }
    EXPECT_TRUE(ramTimes(1).empty());
    // A trigger of no number changes nothing: still 0, so 1 is an edge.
    setValue("obrix:OTF.V1", "2");
    for (const char *v : {"nan", "1e40", "", "abc"}) {
        setValue("obrix:OTF.TRIG", v);
        runLogger(500);
        EXPECT_EQ(service()->trdLastTriggerValue, 0) << v;
    }
    EXPECT_TRUE(ramTimes(1).empty());
    setValue("obrix:OTF.TRIG", "1");
    runLogger(500);
    EXPECT_EQ(ramValues(1), std::vector<float>{2.0f});
    // An unreadable value of an on-change trend: -1209, no point.
    reset();
    config("TrdCfg.csv", csv(1, "1"));
    setValue("obrix:OTF.W", "abc");
    EXPECT_EQ(trdListCheckPPOsNUpdateTrdList(service(), 0), -1000);
    EXPECT_TRUE(ramTimes(7).empty());
}

TEST_F(TrendSampling, PassResultSumsPointsAndFailuresDownToMinusOneThousand) {
    std::string rows;
    for (int nr = 1; nr <= 3; ++nr)
        rows += std::to_string(nr) + ";0;0;1;1;obrix:OTF.V" + std::to_string(nr) + "\n";
    // Three trends in one list, so that a failing one has neighbours on both sides.
    config("TrdCfg.csv", "TRDCFG\n2\nS\n50;1;1;\n3\n" + rows);
    setValue("obrix:OTF.V1", "1");
    setValue("obrix:OTF.V2", "2");
    setValue("obrix:OTF.V3", "3");
    // The driver hook counts 1 once the driver lists were set up.
    EXPECT_EQ(trdListCheckPPOsNUpdateTrdList(service(), 1), 1 + 3);
    // A later time rules out the same-millisecond refusal, so the unreadable text is the only
    // cause of a failure.
    advanceMs(1000);
    setValue("obrix:OTF.V2", "x");
    // One failure outweighs the hook's 1 and the two points taken: the sum falls below -1000 and
    // is limited there. The result therefore does not tell how many points were logged.
    EXPECT_EQ(trdListCheckPPOsNUpdateTrdList(service(), 1), -1000);
    EXPECT_EQ(ramValues(1), (std::vector<float>{1.0f, 1.0f}));
    // The failing trend keeps its earlier point only, and trend 3 behind it is still read, since a
    // failure does not end the pass.
    EXPECT_EQ(ramValues(2), std::vector<float>{2.0f});
    EXPECT_NE(logText().find("TR-Error: AlrTrd_ReadPPOVal error in trdListCheckPPOsNUpdateTrdList for PPO[obrix:OTF.V2] "
                             "val = [x] needsGlobaltrdLog = [1] \n"),
              std::string::npos);
    EXPECT_EQ(trdListCheckPPOsNUpdateTrdList(nullptr, 1), -1208);
}

TEST_F(TrendSampling, WallClockGoingBackAnHourDoesNotStopPeriodicPoints) {
    setValue("obrix:OTF.W", "1");
    config("TrdCfg.csv", csv(0, "1"));
    runLogger(5000);
    const size_t before = ramTimes(7).size();
    // After the jump the last point lies an hour in the future. A check that waited for the wall
    // clock to pass it would leave the trend silent for that hour.
    setWallMs(wallMs() - 3600000);
    runLogger(5000);
    EXPECT_GE(ramTimes(7).size(), before + 4);
}

TEST(TrendLoggerWait, WaitLengthAfterACycle) {
    struct Row {
        uint32_t w;
        int fromStart;
        uint64_t now, start;
        uint32_t expected;
    };
    // A wait counted from the cycle's start is shortened by the time already used, 500 - 120 =
    // 380, and never falls below 10. A start later than `now` gives the full wait. With
    // `fromStart` 0 the elapsed time does not matter.
    const Row rows[] = {
        {500, 1, 1000, 1000, 500}, {500, 1, 1120, 1000, 380}, {500, 1, 1600, 1000, 10}, {500, 1, 900, 1000, 500},
        {500, 0, 1120, 1000, 500}, {5, 0, 1000, 1000, 10},    {0, 1, 1000, 1000, 10},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TR_loggerWaitLength(TrdCycleWait{r.w, r.fromStart}, r.now, r.start), r.expected)
            << r.w << " " << r.fromStart << " " << r.now;
}

TEST(TrendLoggerWait, LongWaitsAreSlicedAndEndEarlyOnAReason) {
    struct Row {
        uint32_t w;
        uint64_t elapsed;
        int reason;
        TrdWaitStep expected;
    };
    // Up to 1000 ms is slept in one go, even with a reason to end early. Longer waits go in slices
    // of about 300 ms until 1000 or less remain: 5000 - 3900 = 1100 is sliced again, 5000 - 4100 =
    // 900 is the last sleep. A reason cuts a long wait to 10, and an elapsed time beyond the wait
    // gives 0.
    const Row rows[] = {
        {800, 0, 1, {800, 1}},     {1000, 0, 0, {1000, 1}},  {5000, 0, 0, {312, 0}}, {5000, 3900, 0, {312, 0}},
        {5000, 4100, 0, {900, 1}}, {5000, 6000, 0, {0, 1}}, {5000, 100, 1, {10, 1}}, {1200, 0, 0, {300, 0}},
    };
    for (const Row &r : rows) {
        const TrdWaitStep s = TR_loggerWaitStep(r.w, r.elapsed, r.reason);
        EXPECT_EQ(s.sleepMs, r.expected.sleepMs) << r.w << " " << r.elapsed;
        EXPECT_EQ(s.done, r.expected.done) << r.w << " " << r.elapsed;
    }
}
