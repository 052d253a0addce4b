// The evaluation of one logger cycle: the rules of every compare type, the
// CODESYS state table, values that do not convert and names that fail.
#include "server/alarmtrend/alarm_test_util.h"
#include "server/core/VarnWebServ.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace alrtest;

namespace {

const char kName[] = "obrix:OTF.R1";

// Registers one alarm with type number 5 and opens both gates the evaluation checks: no load
// pending and the history loaded. Without these two flags a cycle would return 0 without reading a
// value. A failed ASSERT_NE leaves this helper, not the calling test.
void defineOne(int compareType, float on, float off, const char *ppo = kName) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    ASSERT_NE(s, nullptr);
    addTypeToDefOverview(s, 5, compareType, ppo, nullptr, "", on, off);
    s->reinitPending = 0;
    s->historyLoaded = 1;
    unLockMyAlarmingPtr();
}

// Evaluates once per value; the event codes of each cycle.
std::vector<std::vector<int>> run(const std::vector<std::string> &values) {
    // Buffered codes are drained after each cycle, so an entry holds what its own value caused.
    // The alarm's state carries over between values, which is how the hold ranges get tested. The
    // alarm must be defined on kName, the name written here.
    std::vector<std::vector<int>> out;
    for (const std::string &v : values) {
        setValue(kName, v);
        evaluate();
        out.push_back(takeBufferedCodes());
    }
    return out;
}

using Cycles = std::vector<std::vector<int>>;

struct RuleRow {
    const char *what;
    int compareType;
    float on, off;
    std::vector<std::string> values;
    Cycles events;
};

TEST(Rules, OneCyclePerValue) {
    // Types 1 and 2 keep their state between the two limits: with 80/75, 81 goes on, 78 and 76
    // hold, 74 goes off. Type 2 already goes off at exactly 25. With mask 5, type 8 needs both
    // bits (6 & 5 = 4 goes off), type 9 needs neither (2 & 5 = 0 goes on) and type 10 is content
    // with one (4 goes on). The last row shows that 80.1 equals the limit as a float and does not
    // exceed it.
    const RuleRow rows[] = {
        {"type 1 80/75", 1, 80, 75, {"70", "81", "78", "76", "74"}, {{}, {1}, {}, {}, {0}}},
        {"type 1 held", 1, 80, 75, {"81", "81", "81"}, {{1}, {}, {}}},
        {"type 2 20/25", 2, 20, 25, {"30", "19", "22", "25"}, {{}, {1}, {}, {0}}},
        {"type 4 equals 3", 4, 3, 0, {"2", "3", "3.0", "4"}, {{}, {1}, {}, {0}}},
        {"type 5 differs from 3", 5, 3, 0, {"3", "4", "3"}, {{}, {1}, {0}}},
        {"type 8 mask 5", 8, 5, 0, {"7", "6", "13"}, {{1}, {0}, {1}}},
        {"type 9 mask 5", 9, 5, 0, {"2", "4", "10"}, {{1}, {0}, {1}}},
        {"type 10 mask 5", 10, 5, 0, {"2", "4", "0"}, {{}, {1}, {0}}},
        {"single precision", 1, 80.1f, 75, {"80.1", "80.10001"}, {{}, {1}}},
    };
    for (const RuleRow &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh start per row leaves the alarm off, so a first value of 81 counts as a change.
        reset();
        defineOne(r.compareType, r.on, r.off);
        EXPECT_EQ(run(r.values), r.events);
    }
}

TEST(Rules, GoOnWritesItsEventEverywhere) {
    reset();
    defineOne(1, 80, 75);
    setWallMs(1700000001234ULL);
    setValue(kName, "81");
    EXPECT_EQ(evaluate(), 0);
    // Type number, event code and time in milliseconds, then eleven fields of -1. The time is the
    // fixed clock value, which the history item must carry too.
    EXPECT_EQ(takeBuffered(), "5;1;1700000001234;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].goOnTimeMs, 1700000001234ULL);
    EXPECT_EQ(definition(5)->lastEventCode, 1);
    EXPECT_EQ(definition(5)->goOnCount, 1);
}

TEST(Rules, UnknownTypesAndInvalidMasks) {
    struct Row {
        int compareType;
        float mask;
        const char *value;
    };
    // A negative, NaN or too large operand of a mask type ends in the same error line as an
    // unknown type. -0.5 is refused although it would truncate to 0. "abc" with type 11 shows that
    // a failed conversion does not skip the type check.
    const Row rows[] = {
        {8, 5, "-1"}, {8, 5, "nan"}, {9, 5, "1e40"}, {10, 5, "-0.5"}, {8, -5, "7"},
        {0, 0, "12"}, {11, 0, "12"}, {11, 0, "abc"}, {6, 0, "1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.compareType) + " " + r.value);
        reset();
        defineOne(r.compareType, r.mask, 0);
        setValue(kName, r.value);
        // Two cycles give two error lines: the message is repeated per cycle, not reported once.
        evaluate();
        evaluate();
        const std::string line = "AL-Error: alrListCheckPPOsNUpdateAlrList Error unknown AlrLoggerType [" +
                                 std::to_string(r.compareType) + "]\n";
        EXPECT_EQ(count(logText(), line), 2u) << logText();
        EXPECT_TRUE(takeBufferedCodes().empty());
    }
}

TEST(Rules, ValuesThatDoNotConvert) {
    reset();
    defineOne(1, 80, 75);
    struct Row {
        const char *value;
        // The expected return value of the cycle. The empty value counts like a failed name, while
        // "abc" leaves a log line and a sum of 0.
        int sum;
        bool line;
    };
    const Row rows[] = {
        {"abc", 0, true}, {"", -1317, false}, {"VARN_InitValue", 0, false}, {"nan", 0, false}, {"1e40", 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.value);
        // The alarm lives on through all rows; clearing the log ties the count to the current
        // value.
        clearLog();
        setValue(kName, r.value);
        EXPECT_EQ(evaluate(), r.sum);
        const std::string line = std::string("AlrTrd_checkIfPPOValueValid (") + kName + " , " + r.value +
                                 ") failed to convert to float \n";
        EXPECT_EQ(count(logText(), line), r.line ? 1u : 0u) << logText();
    }
    // "1e40" is above the threshold: one go-on; "nan" compares with nothing.
    EXPECT_EQ(definition(5)->lastEventCode, 1);
}

TEST(Rules, InitValueIsReportedAboveLevelTwo) {
    reset();
    defineOne(1, 80, 75);
    setValue(kName, "VARN_InitValue");
    // Raised for this one cycle; at the level the other tests run with, the same value leaves no
    // line.
    VARN_setDebugLevel(3);
    evaluate();
    VARN_setDebugLevel(1);
    EXPECT_EQ(count(logText(), "failed to convert to float"), 1u);
}

TEST(Rules, NamesThatFailAdd1317) {
    reset();
    // The pointer stays held through the whole test and the check is called directly, so the flags
    // can be changed between calls.
    AlarmingService *s = getNLockMyAlarmingPtr();
    addTypeToDefOverview(s, 1, 1, "obrix:FTP.Missing", nullptr, "", 1, 0);
    addTypeToDefOverview(s, 2, 1, "", nullptr, "", 1, 0);
    s->reinitPending = 0;
    s->historyLoaded = 1;
    // The sum would be -2634, yet -1000 comes back, so the number of failed names cannot be
    // derived from the result.
    EXPECT_EQ(alrListCheckPPOsNUpdateAlrList(s), -1000); // 2 x -1317
    // Nothing is evaluated until the history is loaded and while a load is due.
    s->historyLoaded = 0;
    // The same two names just gave -1000; 0 therefore means they were not read.
    EXPECT_EQ(alrListCheckPPOsNUpdateAlrList(s), 0);
    s->historyLoaded = 1;
    s->reinitPending = 1;
    EXPECT_EQ(alrListCheckPPOsNUpdateAlrList(s), 0);
    unLockMyAlarmingPtr();
}

struct CodesysRow {
    int from, to;
    std::vector<int> events;
};

TEST(Rules, CodesysStates) {
    // A jump over a state delivers the events of the skipped steps: 0 to 2 gives go-on and
    // acknowledge (1, 8), and 2 to 4 gives off, on, off, as a new alarm must have come between.
    // Unknown states such as 3, 7 and -1 give no event on entering or leaving.
    const CodesysRow rows[] = {
        {0, 1, {1}},    {0, 2, {1, 8}},    {0, 4, {1, 0}},    {1, 0, {0, 8}},    {1, 2, {8}},       {1, 4, {0}},
        {2, 0, {0}},    {2, 1, {0, 1}},    {2, 4, {0, 1, 0}}, {4, 0, {8}},       {4, 1, {8, 1}},    {4, 2, {8, 1, 8}},
        {0, 0, {}},     {2, 2, {}},        {0, 3, {}},        {3, 1, {}},        {0, 7, {}},        {7, 1, {}},
        {1, -1, {}},
    };
    for (const CodesysRow &r : rows) {
        SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
        reset();
        defineOne(ALR_CMP_CODESYS, 0, 0, kName);
        // Setting the old state directly tests one transition without the path to it. It must
        // follow defineOne, which creates the entry.
        service()->alrTypes[0].codesysState = r.from;
        setValue(kName, std::to_string(r.to));
        evaluate();
        EXPECT_EQ(takeBufferedCodes(), r.events);
        // Unknown states are stored as well, which is why 3 to 1 yields nothing.
        EXPECT_EQ(service()->alrTypes[0].codesysState, r.to);
        if (!r.events.empty()) {
            EXPECT_EQ(service()->alrTypes[0].lastEventCode, r.events.back());
        }
    }
}

TEST(Rules, CodesysInvalidStatesKeepTheOldOne) {
    reset();
    defineOne(ALR_CMP_CODESYS, 0, 0, kName);
    // None of these fits a 32-bit integer, so the stored state stays 0, unlike 3 or -1, which
    // replace it.
    for (const char *v : {"nan", "1e40", "-3e9"}) {
        setValue(kName, v);
        evaluate();
        EXPECT_TRUE(takeBufferedCodes().empty());
        EXPECT_EQ(service()->alrTypes[0].codesysState, 0);
    }
    // The fraction is cut off, not rounded: 1.9 becomes state 1 and goes on.
    setValue(kName, "1.9");
    evaluate();
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{1}));
    EXPECT_EQ(service()->alrTypes[0].codesysState, 1);
}

TEST(Rules, CodesysAcknowledgeGoesToThePlc) {
    reset();
    defineOne(ALR_CMP_CODESYS, 0, 0, "ALM1.state");
    setValue("ALM1.state", "1");
    evaluate();
    ASSERT_EQ(history().size(), 1u);
    // Drops the go-on so that the next take shows the acknowledgement alone.
    takeBuffered();
    const uint32_t id = history()[0].itemId;
    // This event addresses a history item by its id, whereas ALR_EVT_ACK_TYPE takes the type
    // number. It records code 2 and writes 1 to the PLC variable, but the item stays unmarked
    // until the PLC answers.
    EXPECT_EQ(catchAlarmEvent(static_cast<int32_t>(id), ALR_EVT_ACK_ITEM), 0);
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{2}));
    EXPECT_EQ(history()[0].ackFlag, 0);
    EXPECT_EQ(readValue("ALM1.btoacknowledge"), "1");
    // The PLC acknowledges: state 2 marks the item.
    setValue("ALM1.state", "2");
    evaluate();
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{8}));
    EXPECT_EQ(history()[0].ackFlag, 1);
}

TEST(Rules, CodesysAcknowledgeNameLimits) {
    // The longest stem that fits: 240 + ".btoacknowledge" = 255 characters.
    struct Row {
        std::string ppo;
        bool written;
        size_t lines;
    };
    // The part from the dot on is replaced by the acknowledge name. Without a dot nothing is
    // written or logged; one character more makes 256, which is refused with one log line.
    const Row rows[] = {
        {"NoDot", false, 0},
        {longStem() + ".state", true, 0},
        {longStem() + "A.state", false, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ppo);
        reset();
        defineOne(ALR_CMP_CODESYS, 0, 0, r.ppo.c_str());
        catchAlarmEvent(5, ALR_EVT_ACK_TYPE);
        // The same variable is read for all rows, so "0" also proves that the refused name was not
        // cut down to the one that fits.
        EXPECT_EQ(readValue(longStem() + ".btoacknowledge"), r.written ? "1" : "0");
        EXPECT_EQ(count(logText(), "CODESYS alarm acknowledge variable name too long"), r.lines);
    }
}

TEST(Rules, CodesysStateOutlivesAReinitialisation) {
    reset();
    writeConfig("AlrCfg.csv", "ALRCFG\n2\nL\n20;10;100;1;\n1\n5;3;0;0;ALM1.state\n");
    setValue("ALM1.state", "1");
    ALR_loggerCycle();
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{1}));
    // The PLC still reports state 1 after the list was read again.
    m_driversNeedsAlrReinit.store(1);
    ALR_loggerCycle();
    EXPECT_EQ(m_driversNeedsAlrReinit.load(), 0);
    // Had the state fallen back to 0, the PLC's unchanged 1 would look like a new alarm and add a
    // second go-on.
    EXPECT_EQ(service()->alrTypes[0].codesysState, 1);
    EXPECT_TRUE(takeBufferedCodes().empty());
    // Off and acknowledge (0, 8) are the events of 1 to 0, so the kept state is really used for
    // the comparison.
    setValue("ALM1.state", "0");
    ALR_loggerCycle();
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{0, 8}));
}

} // namespace
