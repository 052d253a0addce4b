// The event log files: the RAM buffer, the manager's cycle with its write
// rules and ring, headers, clearing, the replay at start with the
// conversion of older formats, and the waits of both threads.
#include "server/alarmtrend/alarm_test_util.h"

#include "server/core/dwebserv.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace alrtest;

namespace fs = std::filesystem;

namespace {

// A 53-byte event line of alarm 7 at the fixed time.
const char kLine53[] = "7;1;1700000000000;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n";

// The two arguments set the number of files in the ring and the size limit of one file in
// kilobytes. Tests that leave this out work with no maximum size, and then the manager writes
// nothing.
void registerRing(int files, int sizeKb) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(registerAlarmList(s, "L", 500, files, sizeKb, 1), 0);
    unLockMyAlarmingPtr();
}

// Stops at the first refused line and returns its code, so 0 means that all n lines went into the
// buffer. The alarm, the time and the empty text are fixed, which keeps a line at 53 bytes for any
// one-digit code.
int logLines(int n, int code = 1) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    int r = 0;
    const AlrGroupFields none = ALR_noGroups();
    for (int i = 0; i < n && r == 0; ++i) r = alarmEventLogger(s, 7, code, 1700000000000ULL, &none, "");
    unLockMyAlarmingPtr();
    return r;
}

int currentIndex() {
    AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
    int i = m->currentIndex;
    unLockMyAlarmingEventLogFilesMgrPtr();
    return i;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Accepts just "3;11;", thirteen digits and a line feed: 5 + 13 + 1 = 19 bytes. The search from
// offset 5 has to stop exactly at 18, so a shorter number or a stray character inside it fails.
bool isHeader19(const std::string &file) {
    return file.size() >= 19 && file.compare(0, 5, "3;11;") == 0 && file[18] == '\n' &&
           file.find_first_not_of("0123456789", 5) == 18;
}

class Manager : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
};

// The value -1 is printed as an unsigned 32-bit number, hence 4294967295. Every CR and LF in the
// text becomes one blank, so "\r\n" gives two blanks and an event never spreads over two lines of
// the file.
TEST_F(Manager, EventLineFormat) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    AlrGroupFields g{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(alarmEventLogger(s, -1, ALR_EVT_DEL_ALL, 1700000000123ULL, &g, "Tank\r\nhigh\n"), 0);
    unLockMyAlarmingPtr();
    EXPECT_EQ(takeBuffered(), "4294967295;7;1700000000123;1;2;3;4;5;6;7;8;9;10;11;Tank  high ;\n");
    // The sizes in the other tests are multiples of 53, so this check fails first if the constant
    // is ever edited.
    ASSERT_EQ(std::string(kLine53).size(), 53u);
}

// 17 lines are 901 bytes and stay in the buffer; the 18th makes 954, which passes 949, and the
// next cycle writes them all.
TEST_F(Manager, WriteModeZeroWaitsForMoreThan949Bytes) {
    registerRing(20, 100);
    EXPECT_EQ(logLines(17), 0);
    ALR_logFilesMgrCycle(0);
    EXPECT_FALSE(srvtest::fileExists(eventFile(0)));
    EXPECT_EQ(bufferedBytes(), 17u * 53);
    EXPECT_EQ(logLines(1), 0);
    // The clock moves on after the lines were logged. The header must show this later time, which
    // proves that it holds the moment of writing and not the time of an event.
    setWallMs(1700000009999ULL);
    ALR_logFilesMgrCycle(0);
    EXPECT_EQ(bufferedBytes(), 0u);
    EXPECT_EQ(readEventFile(0), "3;11;1700000009999\n" + repeat(kLine53, 18));
}

// Both ways round the size threshold are tried with one line of 53 bytes, far below 949. The
// request works once, because the cycle resets it; the argument 1 marks the final cycle, which
// needs no request.
TEST_F(Manager, FlushRequestAndFinalCycleWriteAtOnce) {
    registerRing(20, 100);
    logLines(1);
    AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
    m->flushRequest = 1;
    unLockMyAlarmingEventLogFilesMgrPtr();
    ALR_logFilesMgrCycle(0);
    EXPECT_EQ(readEventFile(0).size(), 19u + 53);
    m = getNLockMyAlarmingEventLogFilesMgrPtr();
    EXPECT_EQ(m->flushRequest, 0);
    unLockMyAlarmingEventLogFilesMgrPtr();
    logLines(1);
    // With the request used up, the second line has to wait, so the file stays at 72 bytes until
    // the final cycle brings it to 125.
    ALR_logFilesMgrCycle(0);
    EXPECT_EQ(readEventFile(0).size(), 19u + 53);
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(readEventFile(0).size(), 19u + 2 * 53);
}

TEST_F(Manager, WriteDiskPpoFirstReadOnlyPrimes) {
    registerRing(20, 100);
    setValue("obrix:OTF.WriteDisk", "5");
    logLines(1);
    // The first cycle only remembers the 5 it reads. Without this priming, every start would count
    // as a change and force a write.
    ALR_logFilesMgrCycle(0);
    EXPECT_FALSE(srvtest::fileExists(eventFile(0)));
    ALR_logFilesMgrCycle(0);
    EXPECT_FALSE(srvtest::fileExists(eventFile(0)));
    setValue("obrix:OTF.WriteDisk", "6");
    ALR_logFilesMgrCycle(0);
    EXPECT_EQ(readEventFile(0).size(), 19u + 53);
    // A text that is no number changes nothing; back to 5 is a change.
    logLines(1);
    setValue("obrix:OTF.WriteDisk", "not a number");
    ALR_logFilesMgrCycle(0);
    EXPECT_EQ(readEventFile(0).size(), 19u + 53);
    // The unreadable text left 6 as the remembered value, so 5 differs from it and the waiting
    // line is written.
    setValue("obrix:OTF.WriteDisk", "5");
    ALR_logFilesMgrCycle(0);
    EXPECT_EQ(readEventFile(0).size(), 19u + 2 * 53);
    // The cycle above has already taken in the 5, so asking again reports no change.
    EXPECT_EQ(checkIfSpecialWriteToDiskPPOChanged(), 0);
}

// 22 lines take 1166 bytes and fit, while one more would need 1219. The refused line is dropped
// whole: the level stays the same and the line appears in the error message instead.
TEST_F(Manager, FullBufferRefusesThe23rdLine) {
    registerRing(20, 100);
    EXPECT_EQ(logLines(22), 0);
    EXPECT_EQ(bufferedBytes(), 22u * 53);
    clearLog();
    EXPECT_EQ(logLines(1), -1330);
    EXPECT_EQ(bufferedBytes(), 22u * 53);
    EXPECT_NE(logText().find(std::string("AL-Error: alarmEventLogger can't log event in RAM buffer Full[ ") + kLine53 +
                             " ]\n"),
              std::string::npos);
}

// 19 lines are 1007 bytes, above the write threshold, and the cycle is even the final one. Still
// nothing reaches the disk, since no list has given a maximum size, and the events remain in the
// buffer.
TEST_F(Manager, NoMaximumSizeWritesNothing) {
    EXPECT_EQ(logLines(19), 0);
    ALR_logFilesMgrCycle(1);
    EXPECT_FALSE(srvtest::fileExists(eventFile(0)));
    EXPECT_EQ(bufferedBytes(), 19u * 53);
}

// A handle of 0 stands for a manager that does not run. Nobody would empty the buffer then, so the
// logger refuses the line before storing it.
TEST_F(Manager, WithoutManagerThreadNothingIsBuffered) {
    Handle_Of_AlrLogFilesMgrThread.store(0);
    EXPECT_EQ(logLines(1), -1314);
    EXPECT_EQ(bufferedBytes(), 0u);
    EXPECT_NE(logText().find("AL-Error: Handle_Of_AlrLogFilesMgrThread NULL in alarmEventLogger\n"),
              std::string::npos);
}

// A batch of 18 lines with its header takes 954 + 19 = 973 bytes and fits into 1024. A second
// batch in the same file would make 1927, so each batch moves on to the next file and the fourth
// returns to file 0.
TEST_F(Manager, RingOfThreeFilesOfOneKilobyte) {
    registerRing(3, 1);
    std::vector<int> order;
    for (int batch = 0; batch < 4; ++batch) {
        // The last batch uses code 0 in place of 1, so its lines can be told from those of the
        // first batch in the same file.
        logLines(18, batch == 3 ? 0 : 1);
        ALR_logFilesMgrCycle(0);
        order.push_back(currentIndex());
        for (int i = 0; i < 3; ++i) {
            if (srvtest::fileExists(eventFile(i))) {
                EXPECT_LE(readEventFile(i).size(), 1024u) << i;
            }
        }
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
    std::string file0 = readEventFile(0);
    EXPECT_TRUE(isHeader19(file0));
    // File 0 holds the fourth batch alone: coming round the ring replaces the old content and does
    // not append to it.
    EXPECT_EQ(file0.substr(19), repeat("7;0;1700000000000;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n", 18));
}

// The fixed length lets a later write put a new time into the header while the lines behind it
// keep their place. 5000 therefore becomes 0000000005000, thirteen digits like a present-day time.
TEST_F(Manager, HeaderKeepsNineteenBytes) {
    registerRing(20, 100);
    // A clock at 1970: the time is zero-padded.
    setWallMs(5000);
    logLines(1);
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(readEventFile(0), std::string("3;11;0000000005000\n") + kLine53);
    setWallMs(1700000000001ULL);
    logLines(1);
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(readEventFile(0), std::string("3;11;1700000000001\n") + kLine53 + kLine53);
}

// The old header has 10 bytes, so a header of 19 written over it would run into the first event.
// The file has to be built anew, with its old line kept ahead of the new one.
TEST_F(Manager, HeaderOfAnotherLengthRewritesTheFile) {
    registerRing(20, 100);
    writeEventFile(0, std::string("3;11;5000\n") + kLine53);
    logLines(1);
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(readEventFile(0), std::string("3;11;1700000000000\n") + kLine53 + kLine53);
    // A file without header keeps its lines behind the new header.
    writeEventFile(0, kLine53);
    logLines(1);
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(readEventFile(0), std::string("3;11;1700000000000\n") + kLine53 + kLine53);
    // The rewrite must not leave its temporary file behind.
    EXPECT_FALSE(srvtest::fileExists(eventFile(0) + ".tmp"));
}

// A directory with the name of the event file makes writing fail. The two events must survive both
// failed cycles, and the message may appear once, not once per cycle.
TEST_F(Manager, FolderInTheFilesPlaceKeepsEventsBuffered) {
    registerRing(20, 100);
    fs::create_directory(eventFile(0));
    logLines(2);
    clearLog();
    ALR_logFilesMgrCycle(1);
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(bufferedBytes(), 2u * 53);
    EXPECT_EQ(count(logText(), "can't be written so the events stay buffered"), 1u) << logText();
    fs::remove(eventFile(0));
    // As soon as the path is free, the next cycle writes both events, so a failure has no lasting
    // effect.
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(bufferedBytes(), 0u);
    EXPECT_EQ(readEventFile(0).size(), 19u + 2 * 53);
}

TEST_F(Manager, NewestHeaderMakesTheCurrentFile) {
    struct Row {
        std::vector<std::pair<int, std::string>> files;
        int current;
    };
    // In row two the missing file 2 ends the search, so the later time in file 3 is not seen. In
    // row three the format 1 header counts seconds: 3 becomes 3000 ms and beats 2000, while
    // garbage and an empty file do not win. Equal times keep the lower index, and no files at all
    // give 0.
    const Row rows[] = {
        {{{0, "3;11;100\n"}, {1, "3;11;400\n"}, {2, "3;11;300\n"}, {3, "3;11;200\n"}}, 1},
        {{{0, "3;11;100\n"}, {1, "3;11;400\n"}, {3, "3;11;900\n"}}, 1},
        {{{0, "3;11;2000\n"}, {1, "1;11;3\n"}, {2, "garbage\n"}, {3, ""}}, 1},
        {{{0, "3;11;700\n"}, {1, "3;11;700\n"}}, 0},
        {{}, 0},
    };
    for (const Row &r : rows) {
        reset();
        for (const auto &f : r.files) writeEventFile(f.first, f.second);
        AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
        EXPECT_EQ(initMyAlarmingEventLogFilesMgrPtr(0, m), 1);
        EXPECT_EQ(m->currentIndex, r.current);
        unLockMyAlarmingEventLogFilesMgrPtr();
    }
}

// Clearing concerns the files alone. The go-on still waiting in the buffer and the item in the
// history stay, and the status counter rises by one so that the change can be noticed.
TEST_F(Manager, ClearingEmptiesFilesKeepsBufferAndHistory) {
    registerRing(3, 100);
    for (int i = 0; i < 3; ++i) writeEventFile(i, std::string("3;11;1700000000000\n") + kLine53);
    AlarmingService *s = getNLockMyAlarmingPtr();
    addTypeToDefOverview(s, 7, 1, "x", nullptr, "", 1, 0);
    unLockMyAlarmingPtr();
    applyEvent(7, ALR_EVT_GOON, 100);
    // Both values are taken after the go-on, because that event changes them itself.
    const uint32_t counter = service()->alarmingStatusInt;
    const uint32_t buffered = bufferedBytes();
    CGIAlrTrdQuery q{};
    q.reqKind = 0;
    char answer[500] = "";
    clearEventLogFiles(&q, answer, sizeof answer);
    EXPECT_STREQ(answer, "Done");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readEventFile(i), "") << i;
    EXPECT_EQ(currentIndex(), 0);
    EXPECT_EQ(bufferedBytes(), buffered);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(service()->alarmingStatusInt, counter + 1);
    // Another request kind is answered with "0" in place of "Done". Without the manager thread the
    // error code comes back as text.
    q.reqKind = 3;
    clearEventLogFiles(&q, answer, sizeof answer);
    EXPECT_STREQ(answer, "0");
    Handle_Of_AlrLogFilesMgrThread.store(0);
    clearEventLogFiles(&q, answer, sizeof answer);
    EXPECT_STREQ(answer, "-1314");
}

// --- Replay -----------------------------------------------------------------

void defineTank(int compareType = 1) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    // The limits are 80 and 75. The tests use 90, which lies above both, and 70, which lies below
    // both, so the result does not depend on the gap between them.
    addTypeToDefOverview(s, 7, compareType, "obrix:OTF.T1", nullptr, "", 80, 75);
    unLockMyAlarmingPtr();
}

int replay() {
    AlarmingService *s = getNLockMyAlarmingPtr();
    int r = updateAlarmModuleWithEventslogFiles(s);
    unLockMyAlarmingPtr();
    return r;
}

// Builds a complete format 3 line of fifteen fields: value, code, time, eleven group fields and
// the text. group4 is the fifth of the group fields; the others are -1.
std::string event(int value, int code, uint64_t t, const std::string &text = "", int group4 = -1) {
    return std::to_string(value) + ";" + std::to_string(code) + ";" + std::to_string(t) + ";-1;-1;-1;-1;" +
           std::to_string(group4) + ";-1;-1;-1;-1;-1;-1;" + text + ";\n";
}

class Replay : public ::testing::Test {
  protected:
    // The reset has to come first, since it drops the registered ring and the definitions.
    void SetUp() override {
        reset();
        registerRing(20, 100);
        defineTank();
    }
};

TEST_F(Replay, RebuildsHistoryAndOverview) {
    writeEventFile(0, "3;11;1700000000500\n" + event(7, 1, 1700000000000ULL, "Tank high"));
    EXPECT_EQ(replay(), 0);
    EXPECT_EQ(service()->historyLoaded, 1);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_STREQ(history()[0].alarmText, "Tank high");
    EXPECT_EQ(definition(7)->lastEventCode, 1);
    EXPECT_STREQ(definition(7)->alarmText, "Tank high");
    // Still above the threshold: nothing new; below: a go-off with the text.
    AlarmingService *s = getNLockMyAlarmingPtr();
    s->reinitPending = 0;
    unLockMyAlarmingPtr();
    // 90 is above the limit, but the replayed line already left the alarm in the go-on state, so
    // no second go-on may be logged.
    setValue("obrix:OTF.T1", "90");
    evaluate();
    EXPECT_EQ(takeBuffered(), "");
    // A new clock time separates the go-off from the replayed go-on. Its text can only come from
    // the file, as the definition was made with an empty one.
    setWallMs(1700000005000ULL);
    setValue("obrix:OTF.T1", "70");
    evaluate();
    EXPECT_EQ(takeBuffered(), "7;0;1700000005000;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;Tank high;\n");
}

// The go-on at 200 and the go-off at 400 repeat the state reached at 100 and 300, so one item from
// 100 to 300 remains. Alarm 9 has no definition and adds nothing.
TEST_F(Replay, RepeatedStatesAreSkipped) {
    writeEventFile(0, "3;11;1700000000500\n" + event(7, 1, 100) + event(7, 1, 200) + event(7, 0, 300) +
                          event(7, 0, 400) + event(9, 1, 500));
    EXPECT_EQ(replay(), 0);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].goOnTimeMs, 100u);
    EXPECT_EQ(history()[0].goOffTimeMs, 300u);
}

TEST_F(Replay, AcknowledgesByAllAndGroupComeBackItemAcknowledgesDoNot) {
    AlrGroupFields g = ALR_noGroups();
    // Only the definition of alarm 8 has group2 4. Its go-on line carries -1, and the history item
    // takes the fields of the line, so the acknowledge of group2 4 finds no item.
    g.group2 = 4;
    AlarmingService *s = getNLockMyAlarmingPtr();
    addTypeToDefOverview(s, 8, 1, "x", &g, "", 1, 0);
    unLockMyAlarmingPtr();
    writeEventFile(0, "3;11;1700000000500\n" + event(7, 1, 100) + event(8, 1, 110) + event(1, 2, 120) +
                          "4;13;130;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n");
    EXPECT_EQ(replay(), 0);
    std::vector<HistoryAlarmItem> h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].ackFlag, 0); // the code-2 line is not replayed
    EXPECT_EQ(h[1].ackFlag, 0); // group2 of the go-on event was -1
    // Acknowledge all again, with alarm 8 a CODESYS alarm: its item waits
    // for the PLC, and the replay writes nothing to the PLC.
    reset();
    registerRing(20, 100);
    defineTank();
    s = getNLockMyAlarmingPtr();
    addTypeToDefOverview(s, 8, ALR_CMP_CODESYS, "ALM8.state", nullptr, "", 0, 0);
    unLockMyAlarmingPtr();
    // Code 4 acknowledges all. The item of alarm 7 gets its flag at once, while that of alarm 8
    // stays open, and its acknowledge variable must still read 0 after the replay.
    writeEventFile(0, "3;11;1700000000500\n" + event(7, 1, 100) + event(8, 1, 110) + event(0, 4, 120));
    EXPECT_EQ(replay(), 0);
    h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].ackFlag, 1);
    EXPECT_EQ(h[1].ackFlag, 0);
    EXPECT_EQ(definition(7)->ackFlag, 1);
    EXPECT_EQ(readValue("ALM8.btoacknowledge"), "0");
}

TEST_F(Replay, CorruptedFileStopsTheReplay) {
    struct Row {
        const char *what;
        std::string file0;
    };
    // Three leading fields and eleven group fields, but no text field: one separator short of a
    // valid line.
    const std::string fourteen = "7;1;100;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;\n";
    const Row rows[] = {
        {"fourteen fields", "3;11;1700000000500\n" + fourteen},
        {"short line", "3;11;1700000000500\n7;1\n"},
        {"empty line", "3;11;1700000000500\n\n"},
        {"format above 3", "4;11;1700000000500\n" + event(7, 1, 100)},
        {"header of two fields", "3;11\n" + event(7, 1, 100)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        registerRing(20, 100);
        defineTank();
        AlrGroupFields g = ALR_noGroups();
        AlarmingService *s = getNLockMyAlarmingPtr();
        addTypeToDefOverview(s, 8, 1, "x", &g, "", 1, 0);
        unLockMyAlarmingPtr();
        // File 1 is current; 2 and up, then 0, then 1 are visited.
        writeEventFile(0, r.file0);
        // The time 900 is later than the 500 of file 0, so this file is current and comes last.
        // Alarm 8 occurs nowhere else, which makes its state the proof of whether the replay went
        // on.
        writeEventFile(1, "3;11;1700000000900\n" + event(8, 1, 300));
        AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
        // The current file is chosen from the headers on disk, so this has to run after both files
        // are written.
        initMyAlarmingEventLogFilesMgrPtr(0, m);
        EXPECT_EQ(m->currentIndex, 1);
        unLockMyAlarmingEventLogFilesMgrPtr();
        EXPECT_EQ(replay(), -1332);
        EXPECT_EQ(definition(8)->lastEventCode, -1); // file 1 was not replayed
        // The history counts as loaded even after a corrupted file, unlike the refusal without a
        // manager thread, which leaves the flag at 0.
        EXPECT_EQ(service()->historyLoaded, 1);
        EXPECT_NE(logText().find("alarming updateAlarmModuleWithEventslogFiles corrupted file so stops parsing for "
                                 "alarmeventlogfileindex : 0.\n"),
                  std::string::npos);
        // The files themselves stay as they were.
        EXPECT_EQ(readEventFile(0), r.file0);
    }
}

TEST_F(Replay, HarmlessOddFiles) {
    writeEventFile(0, "");                                              // passed over
    writeEventFile(1, "7;1;100;-1\n");                                  // no header: passed over
    writeEventFile(2, "3;11;1700000000600\n7;1;100;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;Tank high ;"); // no final LF
    EXPECT_EQ(replay(), 0);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_STREQ(history()[0].alarmText, "Tank high ");
    EXPECT_NE(logText().find("error log file version < 3 after convertions"), std::string::npos);
}

// One event goes the whole way: buffer, file, restart and replay. The line feed is already a blank
// in the file, so the restored text ends with that blank and not with the original line break.
TEST_F(Replay, TextWithLineBreakIsLoggedWithBlankAndReadBack) {
    applyEvent(7, ALR_EVT_GOON, 1700000000000ULL, ALR_noGroups(), "Tank high\n");
    ALR_logFilesMgrCycle(1);
    EXPECT_EQ(readEventFile(0).substr(19), "7;1;1700000000000;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;Tank high ;\n");
    Options restart;
    // Without this option the reset would remove the file that the replay is to read.
    restart.keepFiles = true;
    reset(restart);
    registerRing(20, 100);
    defineTank();
    EXPECT_EQ(replay(), 0);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_STREQ(history()[0].alarmText, "Tank high ");
}

// Format 1 has times in seconds, so 1700000005 becomes 1700000005000. Format 2 already has
// milliseconds and four group fields. Group fields that the old line lacks become 0, not -1.
TEST_F(Replay, FormatOneAndTwoAreConverted) {
    writeEventFile(0, "1;11;1700000000\n7;1;1700000000\n7;0;1700000005\n");
    writeEventFile(1, "2;11;1700000010000\n7;1;1700000010000;1;2;3;4\n7;0;1700000011000\n7;0;1700000012000;5;6;7;8\n");
    EXPECT_EQ(replay(), 0);
    std::string f0 = readEventFile(0);
    EXPECT_TRUE(isHeader19(f0)) << f0;
    EXPECT_EQ(f0.substr(19), "7;1;1700000000000;0;0;0;0;0;0;0;0;0;0;0;;\n7;0;1700000005000;0;0;0;0;0;0;0;0;0;0;0;;\n");
    std::string f1 = readEventFile(1);
    EXPECT_TRUE(isHeader19(f1)) << f1;
    // The format 2 line at 1700000011000 has no group fields and is left out, so the go-off of the
    // second item comes from the line at 1700000012000.
    EXPECT_EQ(f1.substr(19), "7;1;1700000010000;1;2;3;4;0;0;0;0;0;0;0;;\n7;0;1700000012000;5;6;7;8;0;0;0;0;0;0;0;;\n");
    std::vector<HistoryAlarmItem> h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].goOffTimeMs, 1700000005000ULL);
    EXPECT_EQ(h[1].prio, 4);
    EXPECT_EQ(h[1].goOffTimeMs, 1700000012000ULL);
    EXPECT_FALSE(srvtest::fileExists(eventFile(0) + ".tmp"));
}

// A converted line takes 42 bytes. Behind a 19-byte header at most 23 fit into 1024 bytes (985 in
// all), so the 30 lines need a second file, which becomes the current one.
TEST_F(Replay, ConvertedLinesBeyondTheLimitMoveToTheNextFiles) {
    reset();
    registerRing(3, 1);
    defineTank();
    std::string old = "1;11;1700000000\n";
    for (int i = 0; i < 30; ++i) old += "7;" + std::to_string(i % 2 == 0 ? 1 : 0) + ";" + std::to_string(1700000000 + i) + "\n";
    writeEventFile(0, old);
    EXPECT_EQ(replay(), 0);
    size_t lines = 0;
    for (int i = 0; i < 3; ++i) {
        std::string f = srvtest::fileExists(eventFile(i)) ? readEventFile(i) : "";
        EXPECT_LE(f.size(), 1024u) << i;
        // The header is not an event, so one line per file is taken off the sum.
        if (!f.empty()) lines += srvtest::lines(f).size() - 1;
    }
    EXPECT_EQ(lines, 30u);
    EXPECT_EQ(currentIndex(), 1);
    // The 30 lines alternate between go-on and go-off, which makes 15 pairs and one item for each.
    EXPECT_EQ(history().size(), 15u);
}

// With a size of -1 there is no room to convert into. The old file must stay byte for byte, and
// the alarm is defined so that a missing definition cannot explain the empty history.
TEST_F(Replay, ConversionWithoutSizeIsPassedOver) {
    reset(); // no ring registered: size -1
    defineTank();
    writeEventFile(0, "1;11;1700000000\n7;1;1700000000\n");
    EXPECT_EQ(replay(), 0);
    EXPECT_EQ(readEventFile(0), "1;11;1700000000\n7;1;1700000000\n");
    EXPECT_EQ(history().size(), 0u);
}

TEST_F(Replay, RefusedWithoutManagerThread) {
    Handle_Of_AlrLogFilesMgrThread.store(0);
    EXPECT_EQ(replay(), -1314);
    EXPECT_EQ(service()->historyLoaded, 0);
    // The handle is still 0 here, yet the code is that of the null service, so the pointer is
    // checked before the thread.
    EXPECT_EQ(updateAlarmModuleWithEventslogFiles(nullptr), -1319);
}

// --- Waits -------------------------------------------------------------------

// The whole length of a logger wait when every sleep lasts exactly as asked.
uint32_t loggerWait(int32_t period, uint64_t now, uint64_t last) {
    // The length is worked out once, and the steps then measure the elapsed time against it. The
    // guard below ends the loop if a faulty step never reports done.
    const uint32_t w = ALR_loggerWaitLength(period, now, last);
    uint64_t elapsed = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        AlrWaitStep step = ALR_loggerWaitStep(w, elapsed, 0);
        elapsed += step.sleepMs;
        if (step.done) break;
    }
    return static_cast<uint32_t>(elapsed);
}

// Time already gone since the last run is taken off: 800 with 300 gone leaves 500. A rest of 5, an
// overdue run and a negative period all give the minimum of 10.
TEST(Waits, LoggerPeriods) {
    EXPECT_EQ(loggerWait(5000, 1000, 1000), 4066u);
    EXPECT_EQ(loggerWait(0, 1000, 1000), 10u);
    EXPECT_EQ(loggerWait(800, 1000, 1000), 800u);
    EXPECT_EQ(loggerWait(800, 1300, 1000), 500u);
    EXPECT_EQ(loggerWait(800, 1795, 1000), 10u);
    EXPECT_EQ(loggerWait(800, 5000, 1000), 10u);
    EXPECT_EQ(loggerWait(-5, 1000, 1000), 10u);
    EXPECT_EQ(ALR_loggerWaitStep(2147483647, 0, 0).sleepMs, 300u);
    // A reason ends a long wait at the next slice, with 10 ms more.
    EXPECT_EQ(ALR_loggerWaitStep(5000, 312, 1).sleepMs, 10u);
    EXPECT_EQ(ALR_loggerWaitStep(5000, 312, 1).done, 1);
    EXPECT_EQ(ALR_loggerWaitStep(5000, 0, 0).sleepMs, 312u);
}

// The sleep is 300 ms less the time since the last run, so 100 gone leaves 200. It never falls
// below 20, even when 10 or nothing remains, and a clock that went back gives the full 300.
TEST(Waits, ManagerSleeps) {
    EXPECT_EQ(ALR_managerSleepMs(1000, 1000), 300u);
    EXPECT_EQ(ALR_managerSleepMs(900, 1000), 300u);
    EXPECT_EQ(ALR_managerSleepMs(1100, 1000), 200u);
    EXPECT_EQ(ALR_managerSleepMs(1290, 1000), 20u);
    EXPECT_EQ(ALR_managerSleepMs(1299, 1000), 20u);
    EXPECT_EQ(ALR_managerSleepMs(1300, 1000), 20u);
    EXPECT_EQ(ALR_managerSleepMs(9000, 1000), 20u);
}

TEST(Clock, DatesGoThroughTheReplaceableClock) {
    reset();
    struct tm t {};
    ASSERT_EQ(ALR_utcTime(1700000000, &t), 1); // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(t.tm_year, 123);
    EXPECT_EQ(t.tm_hour, 22);
    ASSERT_EQ(ALR_localTime(1700000000, &t), 1);
    // The test clock's local time is one hour ahead of UTC, so a mix-up of the two functions shows
    // whatever the zone of the machine.
    EXPECT_EQ(t.tm_hour, 23);
    ALR_setClock(nullptr);
    ASSERT_EQ(ALR_utcTime(0, &t), 1);
    EXPECT_EQ(t.tm_year, 70);
    EXPECT_EQ(t.tm_hour, 0);
    EXPECT_EQ(ALR_utcTime(0, nullptr), 0);
    // The null clock above put the default one in place; this brings back the test clock for the
    // tests that follow.
    reset();
}

} // namespace
