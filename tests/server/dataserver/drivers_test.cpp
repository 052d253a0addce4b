// Driver list and driver-list manager: "VarnCfg.csv", the driver lines, and
// the manager thread over the real data server, PPO list and scheduled
// writes. The lists, the mutex pool and the stop flag live for the whole
// process, so every case runs in a forked child whose failures report there
// and reach the parent through its exit status.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/dataserv_ppocache.h"
#include "server/dataserver/httpcgi_driver.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/child_test.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

using Names = std::vector<std::string>;

// setUpServer passes the temporary folder itself to HMI_SetDir, so the configuration folder sits
// directly below it, with no "HMI" level in between.
std::string configDir(const TempDir &dir) { return dir.path() + "/KorvidAlrTrd/Config"; }
std::string cfgPath(const TempDir &dir) { return configDir(dir) + "/VarnCfg.csv"; }

// In a child: the log, the mutexes, the HMI folder with its configuration
// folder (and "VarnCfg.csv" when cfg is given), the data server, the PPO
// lists and an unloaded driver list. Only the two managers start.
void setUpServer(const TempDir &dir, const char *cfg, int debugLevel = 1) {
    // The order matters: the lists and counters work under mutexes of the pool
    // (CountersWithAndWithoutTheirLock shows a counter answering 0 without it), and the folder
    // must exist before the file is written into it.
    setUpLogger(dir.path(), debugLevel);
    DWS_createMutexes();
    HMI_SetDir(dir.path().c_str());
    std::filesystem::create_directories(configDir(dir));
    if (cfg != nullptr) writeFile(cfgPath(dir), cfg);
    app.alarm_logger_enable = 0;
    app.trend_logger_enable = 0;
    app.basic_enable = 0;
    DS_Initialize();
    VARN_init();
    // This leaves the list marked as needing initialisation and reads no file yet. The file is
    // parsed when a case calls varnComDriversListInitFromCfgFile or when startManagers lets the
    // manager thread do it, so a test driver has to be installed between setUpServer and that
    // step.
    VARN_initDriverList();
}

// Starts both managers through the server's starter, the listener marked as
// listening when `listening`.
void startManagers(bool listening = true) {
    // The manager thread reads this while it runs: at 0 it counts its cycles but leaves drivers
    // and waiting writes alone, as DriversWaitForTheListener shows.
    SRV_Initialized = listening ? 1 : 0;
    checkNUpdateVarnAlrTrdThreads();
    // Cases look at the driver list and at the recorded parse and initialise calls right after
    // this wait, so they depend on the running flag going up only when the list is loaded. A
    // failed ASSERT here leaves this helper only; the calling case goes on.
    ASSERT_TRUE(waitUntil([] { return PPOCOMDRIVERSLISTMGER_running.load() == 1 && PPOLISTMGER_running.load() == 1; },
                          2000));
}

// Schedules the stop and expects both managers to end within 2 s.
void stopManagers() {
    // Nothing in these cases takes the stop flag back, so this belongs at the end of a case: a
    // later dsRead gets result 0 and an empty text (see LongCycleStillStopsWithinTwoSeconds).
    DWS_scheduleStop();
    const uint64_t start = SYS_getMonotonicMillis();
    // Each handle becomes 0 when its thread has ended, so after this wait the call records and the
    // log can be read without a manager still adding to them.
    EXPECT_TRUE(waitUntil(
        [] { return Handle_Of_PPOComDriversListMgrThread.load() == 0 && Handle_Of_PPOListMgrThread.load() == 0; },
        2000));
    EXPECT_LT(SYS_getMonotonicMillis() - start, static_cast<uint64_t>(scaledMs(2000)));
    EXPECT_EQ(PPOCOMDRIVERSLISTMGER_running.load(), 0);
}

// The buffer is filled with 'X' so that a call that writes nothing shows up as 256 X's and not as
// an empty text by chance; strnlen keeps the copy inside the buffer in that case. The first read
// of a driver PPO also enters it into the PPO list with "VARN_InitValue", and from then on the
// driver's updates reach it.
std::string dsRead(const std::string &name, int expectedResult = 1) {
    char value[256];
    std::memset(value, 'X', sizeof value);
    EXPECT_EQ(DS_readVal(name.c_str(), value), expectedResult) << name;
    return std::string(value, strnlen(value, sizeof value));
}

// Result 1 says that the data server accepted the write, not that a driver took it: "nodrv:x"
// answers 1 as well and is dropped later by the manager. The text goes through a local buffer
// because DS_writeVal gets a writable one, and snprintf cuts it to 255 characters.
int dsWrite(const std::string &name, const std::string &value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
    return DS_writeVal(name.c_str(), buffer);
}

// Each poll goes through dsRead and its check for result 1, so one failed read fails the case even
// if a later read gives the wanted value.
bool readsSoon(const std::string &name, const std::string &value, int timeoutMs) {
    return waitUntil([&] { return dsRead(name) == value; }, timeoutMs);
}

// The list comes back with its lock held, so the size is taken before the unlock, and the unlock
// has to happen or the manager and the writers would wait for the lock. Without a list there is no
// lock to give back.
int waitingWrites() {
    UVector *list = getNLockMyPPOToWriteListPtr();
    const int size = V_size(list);
    if (list != nullptr) unLockMyPPOToWriteListPtr();
    return size;
}

// Waits until the manager completed `cycles` more cycles.
bool cyclesPass(int cycles, int timeoutMs = 3000) {
    // Two cycles are the least that prove something about an earlier write: the first count may
    // end a cycle that had already passed its writes when the wait began, while the second belongs
    // to a cycle that started afterwards. Only the difference is compared, since the counter never
    // restarts within a case.
    const int from = DM_getCycleCounter();
    return waitUntil([&] { return DM_getCycleCounter() - from >= cycles; }, timeoutMs);
}

// There is no range check, so callers first assert m_NbrOfVarnComDrivers and keep the index below
// it.
const PPOComDriver &driverAt(int index) { return m_PPOComDriversListPtr->m_varnPPOComDriversArrayPtr[index]; }

// The log is closed first so that buffered lines are in the file. The logger goes on writing to
// the same file afterwards, so a second call returns the old lines too and counts add up over a
// case.
std::string logOf(const TempDir &dir) {
    log_closeFile();
    return readFile(dir.file("VarnWebServ_log.txt"));
}

// --- A test driver in the HTTP-CGI driver's row, recording its calls ------------

CallLog g_calls;
// The manager thread writes these while the case reads or sets them, hence the atomics. Each
// manager case has its own child process, so they start there from the values given here.
std::atomic<int> g_polls{0};
std::atomic<int> g_writeSleepMs{0};

void record(const std::string &call) { g_calls.record(call); }
Names calls() { return g_calls.all(); }
size_t countCalls(const std::string &call) { return g_calls.count(call); }

// The suffix puts the state-update flag into the recorded text: a case that counts "enable t2 in
// update" checks both that the hook ran and that the flag was up meanwhile. A call outside an
// update would be recorded as "enable t2" and not be counted.
void onEnable(PPOComDriver *driver) {
    record(std::string("enable ") + driver->m_InstanceName + (DM_isSCADAStateUpdate() == 1 ? " in update" : ""));
}
void onDisable(PPOComDriver *driver) {
    record(std::string("disable ") + driver->m_InstanceName + (DM_isSCADAStateUpdate() == 1 ? " in update" : ""));
}

// Stands in for the HTTP-CGI parser. A text that starts with "fail" is refused before anything is
// set, so the driver keeps null properties and null hooks. Otherwise the 16 bytes serve only as a
// non-null sign of success; no code of the test driver reads them.
int testParse(PPOComDriver *driver, const char *text) {
    record(std::string("parse ") + driver->m_InstanceName + " [" + text + "]");
    if (std::strncmp(text, "fail", 4) == 0) return 0;
    driver->m_DriverPropertiesPtr = SCADA_Alloc(16);
    driver->m_enableReadWriteFunc = onEnable;
    driver->m_disableReadWriteFunc = onDisable;
    return 1;
}

// The suffix " flagged" proves that the initialising flag is up while the driver is initialised;
// the cases expect it to be down again afterwards.
void testInitialise(PPOComDriver *driver) {
    record(std::string("initialise ") + driver->m_InstanceName + (DM_isIntialisingNow() == 1 ? " flagged" : ""));
}

// When set, the poll of driver "t1" holds its cycle until the stop flag is
// set, so that the stop comes in the middle of a cycle.
std::atomic<bool> g_holdT1UntilStop{false};
// Raised before the wait begins, so a case that sees 1 knows that t1 is inside its poll and that
// the cycle cannot go on until the stop.
std::atomic<int> g_heldPolls{0};

// Counts the call, notes it if the stop flag was already set on entry, may hold the cycle, and
// then gives the driver's PPOs the value "polled". A poll that began before the stop and was held
// through it is not noted as "after stop", because the flag is checked on entry only.
int testPoll(PPOComDriver *driver) {
    g_polls.fetch_add(1);
    if (DWS_checkIfStopIsScheduled() != 0) record(std::string("poll ") + driver->m_InstanceName + " after stop");
    // The stop flag is part of the condition so that a poll entered after the stop is not held or
    // counted as held.
    if (g_holdT1UntilStop.load() && std::strcmp(driver->m_InstanceName, "t1") == 0 &&
        DWS_checkIfStopIsScheduled() == 0) {
        g_heldPolls.fetch_add(1);
        // The hold comes before the PPO list is locked, so reads by the case are not blocked
        // meanwhile. The 3 s limit lets the thread go on if the stop never comes.
        waitUntil([] { return DWS_checkIfStopIsScheduled() != 0; }, 3000);
    }
    // The driver's poll takes the list lock itself, for the update only. On null there is nothing
    // to unlock, and the poll answers 0.
    UVector *list = getNLockMyPPOListMgerPtr();
    if (list == nullptr) return 0;
    updateVarnPPOsWithValueForDriverPtr_PPOList("polled", driver, list);
    unLockMyPPOListMgerPtr();
    return 1;
}

// The call is recorded before the sleep, so a case can see that a write has begun and act while
// the simulated slow exchange is still going on.
int testWrite(PPOComDriver *driver, VarnPPO *entry) {
    record(std::string("write ") + driver->m_InstanceName + " " + entry->m_FullName + "=" + entry->m_Value);
    if (g_writeSleepMs.load() > 0) SYS_Sleep(static_cast<uint32_t>(g_writeSleepMs.load()));
    return 1;
}

// The entries are positional: parse, initialise, poll, write. kNoWriter further down leaves the
// last three null.
const PPOComDriverTypeOps kTestDriver = {testParse, testInitialise, testPoll, testWrite};

} // namespace

// --- "VarnCfg.csv" -------------------------------------------------------------------------

TEST(DriverCfgFile, HeaderCountAndCycleTable) {
    struct Row {
        const char *what;
        const char *file; // null: no file
        int result;
        int cycleMs;
        std::vector<std::pair<std::string, int>> drivers; // name and type of each record
    };
    // A string of its own because the row keeps only its c_str() pointer, so it has to outlive the
    // table. The number is too large for an int and is held at INT32_MAX instead of wrapping.
    const std::string longCycle = "VARNDRIVERSCFG\n1\n99999999999\n0\n";
    // The third line of the file counts in units of 10 ms: 50 gives 500 ms, 20 gives 200 and 6000
    // gives 60000. A refused file leaves no drivers and 500 ms. The count decides how many records
    // there are, not the lines found: count 3 with one line gives "d1" and two blank records, and
    // count 0 ignores the line that follows. An empty line uses up a record, so "d2" stays at
    // index 1.
    const Row rows[] = {
        {"the editor's file", "VARNDRIVERSCFG\n1\n50\n2\nd3;3;0;0;\nd4;4;0;0;\n", 1, 500, {{"d3", 3}, {"d4", 4}}},
        {"CR LF lines", "VARNDRIVERSCFG\r\n1\r\n50\r\n1\r\nd3;3;0;0;\r\n", 1, 500, {{"d3", 3}}},
        {"no line feed at the end", "VARNDRIVERSCFG\n1\n20\n1\nd1;1;0;0;", 1, 200, {{"d1", 1}}},
        {"wrong first line", "VARNDRIVERSCFG2\n1\n50\n1\nd3;3;0;0;\n", 0, 500, {}},
        {"first line in lower case", "varndriverscfg\n1\n50\n1\nd3;3;0;0;\n", 0, 500, {}},
        {"version 2", "VARNDRIVERSCFG\n2\n50\n1\nd3;3;0;0;\n", 0, 500, {}},
        {"no file", nullptr, 0, 500, {}},
        {"empty file", "", 0, 500, {}},
        {"no count line", "VARNDRIVERSCFG\n1\n50\n", 0, 500, {}},
        {"count not a number", "VARNDRIVERSCFG\n1\n50\nmany\nd3;3;0;0;\n", 0, 500, {}},
        {"cycle 100", "VARNDRIVERSCFG\n1\n100\n0\n", 1, 1000, {}},
        {"cycle 0", "VARNDRIVERSCFG\n1\n0\n0\n", 1, 0, {}},
        {"cycle 6000", "VARNDRIVERSCFG\n1\n6000\n0\n", 1, 60000, {}},
        {"cycle beyond int", longCycle.c_str(), 1, INT32_MAX, {}},
        {"count -1", "VARNDRIVERSCFG\n1\n50\n-1\nd3;3;0;0;\n", 0, 500, {}},
        {"count 1000000", "VARNDRIVERSCFG\n1\n50\n1000000\nd3;3;0;0;\n", 0, 500, {}},
        {"count 101", "VARNDRIVERSCFG\n1\n50\n101\nd3;3;0;0;\n", 0, 500, {}},
        {"count 3, one line", "VARNDRIVERSCFG\n1\n50\n3\nd1;1;0;0;\n", 1, 500, {{"d1", 1}, {"", 0}, {"", 0}}},
        {"an empty line", "VARNDRIVERSCFG\n1\n50\n2\n\nd2;1;0;0;\n", 1, 500, {{"", 0}, {"d2", 1}}},
        {"count 0 with lines", "VARNDRIVERSCFG\n1\n50\n0\nd2;1;0;0;\n", 1, 500, {}},
    };
    TempDir dir;
    // The rows share one child, one list and one log, so a row can be spoilt by what the row
    // before it left behind; the loop therefore starts each by removing the file and setting the
    // list up again.
    runTestInChild([&] {
        setUpServer(dir, nullptr);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.what);
            // Without this the "no file" row would read the file of the row before it. Removing a
            // file that is not there is no error, which matters for the first row.
            std::filesystem::remove(cfgPath(dir));
            if (row.file != nullptr) writeFile(cfgPath(dir), row.file);
            VARN_initDriverList();
            ASSERT_EQ(m_PPOComDriversListPtr, &o_PPOComDriversList);
            EXPECT_EQ(o_PPOComDriversList.m_NeedsInitialisation, 1);
            EXPECT_EQ(varnComDriversListInitFromCfgFile(m_PPOComDriversListPtr), row.result);
            // The flag goes down for a refused file as well, so a bad file is not left waiting to
            // be parsed again.
            EXPECT_EQ(o_PPOComDriversList.m_NeedsInitialisation, 0);
            EXPECT_EQ(o_PPOComDriversList.m_CycleTimeMs, row.cycleMs);
            // An ASSERT and not an EXPECT, because the loop below indexes the array up to the
            // expected size.
            ASSERT_EQ(o_PPOComDriversList.m_NbrOfVarnComDrivers, static_cast<int>(row.drivers.size()));
            for (size_t i = 0; i < row.drivers.size(); ++i) {
                EXPECT_EQ(driverAt(static_cast<int>(i)).m_InstanceName, row.drivers[i].first) << i;
                EXPECT_EQ(driverAt(static_cast<int>(i)).m_DriverType, row.drivers[i].second) << i;
            }
        }
        const std::string log = logOf(dir);
        // The log holds the lines of the whole table, so this number counts over all rows, and a
        // new row with a refused count can change it.
        EXPECT_EQ(countOf(log, "varnComDriversListInitFromCfgFile number of drivers "), 3u) << log;
        EXPECT_TRUE(inOrder(log, {"varnComDriversListInitFromCfgFile after parse file "
                                  "varnPPOComDriversListPtrToInit->m_NbrOfVarnComDrivers = 2\n",
                                  "driver[0]: d3 - 3\n", "driver[1]: d4 - 4\n"}))
            << log;
    });
}

TEST(DriverCfgFile, BadLinesAreKeptAndLogged) {
    const std::string longName(70, 'n');
    // "d7;1;" has 5 characters, and 5 + 2042 = 2047, which together with the closing NUL just
    // fills a 2048-byte line buffer.
    const std::string fullLine = "d7;1;" + std::string(2042, 'x');   // 2047 characters, no ";;"
    // Widening would add a blank between each neighbouring pair, 1999 in all. 2000 + 1999 = 3999
    // characters do not fit into 2048 bytes, so the line stays as it is and is reported.
    const std::string semicolons(2000, ';');
    // 9 + 3000 = 3009 characters do not fit into the line buffer, but the fields needed are at the
    // front and survive the cut. The rest must not be taken for a further line, or the records
    // behind it would move; "d5" found at index 6 shows that it is not.
    const std::string tooLong = "d8;1;0;0;" + std::string(3000, 'y'); // cut to the buffer
    std::string file = "VARNDRIVERSCFG\n1\n50\n8\n";
    // The length is given because the text holds raw bytes: b, 0x01, 0xff, ";1;", 0x80, ";", 0x7f,
    // ";" and the line feed make 11.
    file += std::string("b\x01\xff;1;\x80;\x7f;\n", 11);
    file += semicolons + "\n";
    file += fullLine + "\n";
    file += longName + ";1;0;0;\n";
    file += tooLong + "\n";
    // Without the length the string would end at the NUL byte and lose its line feed, joining this
    // line with the next. The 11 bytes are z, NUL, z, ";3;0;0;" and the line feed.
    file += std::string("z\0z;3;0;0;\n", 11);
    file += "d5;1;;;\n";
    file += "dx;abc;\n";
    TempDir dir;
    runTestInChild([&] {
        // Null is passed because setUpServer takes the file as a C string, which would end at the
        // NUL byte. The whole std::string is written right after it, and VARN_initDriverList then
        // marks the list as not loaded again.
        setUpServer(dir, nullptr, 3);
        writeFile(cfgPath(dir), file); // with its NUL byte
        VARN_initDriverList();
        // Bad lines do not make the file fail. Each keeps its record, so the index of a driver
        // stays equal to the position of its line in the file.
        EXPECT_EQ(varnComDriversListInitFromCfgFile(m_PPOComDriversListPtr), 1);
        ASSERT_EQ(o_PPOComDriversList.m_NbrOfVarnComDrivers, 8);
        EXPECT_EQ(std::string(driverAt(0).m_InstanceName), "b\x01\xff");
        EXPECT_EQ(driverAt(0).m_DriverType, 1);
        EXPECT_EQ(std::string(driverAt(1).m_InstanceName), "");
        EXPECT_EQ(std::string(driverAt(2).m_InstanceName), "d7");
        EXPECT_EQ(std::string(driverAt(3).m_InstanceName), "") << "a name of more than 63 characters";
        EXPECT_EQ(driverAt(3).m_DriverType, 1);
        EXPECT_EQ(std::string(driverAt(4).m_InstanceName), "d8");
        EXPECT_EQ(driverAt(4).m_DriverType, 1);
        EXPECT_EQ(std::string(driverAt(5).m_InstanceName), "") << "a NUL byte ends the line's text";
        EXPECT_EQ(std::string(driverAt(6).m_InstanceName), "d5");
        EXPECT_EQ(driverAt(6).m_DriverType, 1);
        EXPECT_EQ(std::string(driverAt(7).m_InstanceName), "dx");
        EXPECT_EQ(driverAt(7).m_DriverType, 0);
        const std::string log = logOf(dir);
        // Only the line of semicolons has empty fields that cannot be widened. The 2047-character
        // line is just as full, but has no two semicolons in a row and so is not reported.
        EXPECT_EQ(countOf(log, "initPPOComDriverFromListIWithCfgStr driver's cfg string not ok since a cfg parameter "
                               "string is empty for [;;;;"),
                  1u);
        EXPECT_NE(log.find("initPPOComDriverFromListIWithCfgStr driver's cfg string line after replaces empty cfg "
                           "params [d5;1; ; ;]\n"),
                  std::string::npos);
        EXPECT_NE(log.find("ERROR in initPPOComDriverFromListIWithCfgStr for driver cfg str [ dx;abc; ]\n"),
                  std::string::npos);
        // The three are the line of semicolons, the line cut at its NUL byte and "dx;abc;": each
        // ends with type 0, which no driver has. The line with the overlong name is no error,
        // since its type 1 is still read.
        EXPECT_EQ(countOf(log, "ERROR in initPPOComDriverFromListIWithCfgStr for driver cfg str [ "), 3u) << log;
        EXPECT_EQ(countOf(log, "initPPOComDriverFromListIWithCfgStr entry...\n"), 8u);
        EXPECT_EQ(countOf(log, "initPPOComDriverFromListIWithCfgStr exit.\n"), 8u);
        EXPECT_TRUE(inOrder(log, {"varnComDriversListInitFromCfgFile entry...\n",
                                  "m_NbrOfVarnComDrivers = 8\n", "varnComDriversListInitFromCfgFile exit...\n"}));
    });
}

TEST(DriverCfgFile, WideningOnlyWhileTheLineFits) {
    struct Row {
        std::string line;
        size_t size;
        int result;
        std::string after;
    };
    const std::string fits = std::string(2044, 'a') + ";;";      // 2046 characters: one blank fits
    const std::string full = std::string(2045, 'a') + ";;";      // 2047 characters: no room
    // The result is the number of blanks put in, or -1 when the widened line and its NUL do not
    // fit; then the line is left wholly unchanged, not partly widened. ";;;;" has three
    // neighbouring pairs and so gives 3. "a;;" becomes "a; ;", 4 characters and a NUL, so a buffer
    // of 5 takes it and one of 4 does not.
    const Row rows[] = {
        {"d5;1;;;", 2048, 2, "d5;1; ; ;"},
        {";;;;", 2048, 3, "; ; ; ;"},
        {"a;b;c;", 2048, 0, "a;b;c;"},
        {"", 2048, 0, ""},
        {fits, 2048, 1, std::string(2044, 'a') + "; ;"},
        {full, 2048, -1, full},
        {std::string(2000, ';'), 2048, -1, std::string(2000, ';')},
        {"a;;", 4, -1, "a;;"},
        {"a;;", 5, 1, "a; ;"},
    };
    for (const Row &row : rows) {
        // Eight '#' bytes behind the size given to the function act as a guard, so a write past
        // the end lands in memory the case owns and can check. The copy below includes the NUL, so
        // a row's line may have at most size - 1 characters.
        std::vector<char> buffer(row.size + 8, '#');
        std::memcpy(buffer.data(), row.line.c_str(), row.line.size() + 1);
        EXPECT_EQ(DM_widenEmptyCfgFields(buffer.data(), row.size), row.result) << row.line.substr(0, 20);
        EXPECT_EQ(std::string(buffer.data()), row.after);
        EXPECT_EQ(std::string(buffer.data() + row.size, 8), std::string(8, '#')) << "nothing behind the buffer";
    }
}

// --- One driver line ---------------------------------------------------------------------------

TEST(DriverLine, ParserTable) {
    struct Row {
        std::string line;
        int result;
        std::string name;
        int type, a, b;
        bool properties;
    };
    const std::string name63(63, 'm');
    // Both fields end in 5 behind leading zeros, so a cut shows in the number: 499 characters are
    // read whole and give 5, while the field of 500 gives 0.
    const std::string field499 = std::string(498, '0') + "5";
    const std::string field500 = std::string(499, '0') + "5";
    // Result 0 needs a type with properties, here 1 or 2. Types 3 and 4 have their fields stored,
    // but answer -1 and get no properties. Numbers follow their prefix, so 0x10 gives 16 and 010
    // gives 8, and a number too large is held at INT_MAX. A field counts only when a semicolon
    // closes it: "dq;1" therefore has type 0. A name may have 63 characters; one of 64 is stored
    // as empty while the rest of the line is still used.
    const Row rows[] = {
        {"d1;1;5;0;", 0, "d1", 1, 5, 0, true},
        {"d0;0;", -1, "d0", 0, 0, 0, false},
        {"dn;-3;", -1, "dn", -3, 0, 0, false},
        {"x;abc;", -1, "x", 0, 0, 0, false},
        {"", -1, "", 0, 0, 0, false},
        {"nosemicolon", -1, "", 0, 0, 0, false},
        {std::string(64, 'L') + ";1;0;0;", 0, "", 1, 0, 0, true},
        {name63 + ";1;0;0;", 0, name63, 1, 0, 0, true},
        {"d5;1; ; ;", 0, "d5", 1, 0, 0, true},
        {"d9;3;7;8;", -1, "d9", 3, 7, 8, false},
        {"d4;4;1;2;", -1, "d4", 4, 1, 2, false},
        {"dh;1;0x10;010;", 0, "dh", 1, 16, 8, true},
        {"dt;1;3", 0, "dt", 1, 0, 0, true}, // an open field is not read
        {"dq;1", -1, "dq", 0, 0, 0, false},
        {"d6;1;" + field499 + ";0;", 0, "d6", 1, 5, 0, true},
        {"d6;1;" + field500 + ";0;", 0, "d6", 1, 0, 0, true},
        {"d2;2;0;1;host;80;", 0, "d2", 2, 0, 1, true}, // the HTTP-CGI driver's own parser
        {";1;0;0;", 0, "", 1, 0, 0, true},
        {"d7;9999999999;", -1, "d7", INT_MAX, 0, 0, false},
    };
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, nullptr);
        // A private list of two records. The rows go into record 1 rather than 0, so the index
        // passed in has to be respected.
        PPOComDriversList list{500, 2, 0, static_cast<PPOComDriver *>(SCADA_Alloc(2 * sizeof(PPOComDriver)))};
        std::memset(static_cast<void *>(list.m_varnPPOComDriversArrayPtr), 0, 2 * sizeof(PPOComDriver));
        // The record is not cleared between rows, so the expected zeros also prove that each parse
        // resets it. After "d1;1;5;0;" has left 5 and a properties block, "d0;0;" must show 0 and
        // no properties.
        for (const Row &row : rows) {
            SCOPED_TRACE(row.line.substr(0, 40));
            EXPECT_EQ(initPPOComDriverFromListIWithCfgStr(&list, 1, row.line.c_str()), row.result);
            const PPOComDriver &d = list.m_varnPPOComDriversArrayPtr[1];
            EXPECT_EQ(std::string(d.m_InstanceName), row.name);
            EXPECT_EQ(d.m_DriverType, row.type);
            EXPECT_EQ(d.m_CfgA, row.a);
            EXPECT_EQ(d.m_CfgB, row.b);
            EXPECT_EQ(d.m_DriverPropertiesPtr != nullptr, row.properties);
            // The switch variable is set to "1" for each line with a name, refused lines such as
            // "d9;3;7;8;" included. A driver of type 3 is therefore active for the manager
            // although its parse answers -1.
            if (!row.name.empty()) {
                EXPECT_EQ(dsRead(row.name + ":DRIV_INST_VAR.ReadWriteActive"), "1");
                EXPECT_EQ(d.m_ReadWriteActive, 1);
            }
        }
        // Index 2 is one past the end of this two-record list. This and the negative index and the
        // null arguments are refused with -1 before a record is touched.
        EXPECT_EQ(initPPOComDriverFromListIWithCfgStr(&list, 2, "d1;1;0;0;"), -1);
        EXPECT_EQ(initPPOComDriverFromListIWithCfgStr(&list, -1, "d1;1;0;0;"), -1);
        EXPECT_EQ(initPPOComDriverFromListIWithCfgStr(nullptr, 0, "d1;1;0;0;"), -1);
        EXPECT_EQ(initPPOComDriverFromListIWithCfgStr(&list, 0, nullptr), -1);
        // A driver switched off keeps its state over a parse: the variable is
        // set again, and so is the flag.
        EXPECT_EQ(dsWrite("d1:DRIV_INST_VAR.ReadWriteActive", "0"), 1);
        EXPECT_EQ(initPPOComDriverFromListIWithCfgStr(&list, 0, "d1;1;5;0;"), 0);
        // The parse overwrites the "0" a client had written, so loading a line always leaves its
        // driver switched on.
        EXPECT_EQ(dsRead("d1:DRIV_INST_VAR.ReadWriteActive"), "1");
    });
}

TEST(DriverLine, TheHttpCgiRowParsesTheTextFromTheFourthField) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n50\n3\nt2;2;0;3;peer;;UTF-8;\nt3;2;0;fail;\nt4;3;0;0;\n");
        // This has to come before the file is loaded, because the load already calls the parser of
        // the installed table.
        DM_setHttpCgiDriverOps(&kTestDriver);
        EXPECT_EQ(varnComDriversListInitFromCfgFile(m_PPOComDriversListPtr), 1);
        // The driver gets the text behind the third semicolon, after widening:
        // "t2;2;0;3;peer;;UTF-8;" arrives as "3;peer; ;UTF-8;". The line of type 3 does not reach
        // this parser at all.
        EXPECT_EQ(calls(), (Names{"parse t2 [3;peer; ;UTF-8;]", "parse t3 [fail;]"}));
        EXPECT_NE(driverAt(0).m_DriverPropertiesPtr, nullptr);
        EXPECT_EQ(driverAt(0).m_enableReadWriteFunc, onEnable);
        EXPECT_EQ(driverAt(1).m_DriverPropertiesPtr, nullptr);
        EXPECT_EQ(driverAt(1).m_enableReadWriteFunc, nullptr);
        EXPECT_EQ(DM_initialiseDrivers(m_PPOComDriversListPtr->m_varnPPOComDriversArrayPtr, 3), 1);
        EXPECT_EQ(DM_isIntialisingNow(), 0);
        // A failed parse does not keep a driver from being initialised: t3 has neither properties
        // nor hooks here, so an initialise function must cope with that.
        EXPECT_EQ(calls().back(), "initialise t3 flagged");
        EXPECT_EQ(countCalls("initialise t2 flagged"), 1u);
        EXPECT_EQ(DM_initialiseDrivers(nullptr, 3), 0);
        EXPECT_EQ(DM_initialiseDrivers(m_PPOComDriversListPtr->m_varnPPOComDriversArrayPtr, 0), 0);
        const std::string log = logOf(dir);
        EXPECT_EQ(countOf(log, "Error: httpCGIDriverParseDriverProperties failed\n"), 1u) << log;
        EXPECT_NE(log.find("ERROR in initPPOComDriverFromListIWithCfgStr for driver cfg str [ t3;2;0;fail; ]\n"),
                  std::string::npos);

        // Only the type-2 writer writes.
        VarnPPO entry{};
        std::strcpy(entry.m_FullName, "t2:x");
        std::strcpy(entry.m_Value, "1");
        PPOComDriver *array = m_PPOComDriversListPtr->m_varnPPOComDriversArrayPtr;
        EXPECT_EQ(writeVarnPPOValueForPPOComDriverPtr(&array[0], &entry), 1);
        // Type 3 has no writer and answers 0, yet the manager still counts the writes it hands to
        // such a driver (see RunsTheDriversOverTheDataServer): the write counter counts writes
        // taken, not writes that succeeded.
        EXPECT_EQ(writeVarnPPOValueForPPOComDriverPtr(&array[2], &entry), 0);
        EXPECT_EQ(writeVarnPPOValueForPPOComDriverPtr(&array[0], nullptr), 0);
        // A row without a writer writes nothing.
        static const PPOComDriverTypeOps kNoWriter = {testParse, nullptr, nullptr, nullptr};
        // The table is static because only its address is kept, as the comparison with
        // &HTTPCGI_driverOps below shows; it must outlive this call.
        DM_setHttpCgiDriverOps(&kNoWriter);
        EXPECT_EQ(writeVarnPPOValueForPPOComDriverPtr(&array[0], &entry), 0);
        EXPECT_EQ(countCalls("write t2 t2:x=1"), 1u);
        // Null puts the real HTTP-CGI driver's table back in place.
        DM_setHttpCgiDriverOps(nullptr);
        EXPECT_EQ(DM_getHttpCgiDriverOps(), &HTTPCGI_driverOps);
    });
}

// --- The manager ---------------------------------------------------------------------------

TEST(DriverManager, RunsTheDriversOverTheDataServer) {
    TempDir dir;
    runTestInChild([&] {
        // d2's peer is a port where nothing listens.
        setUpServer(dir, "VARNDRIVERSCFG\n1\n50\n3\nd3;3;0;0;\nd4;4;0;0;\nd2;2;0;1;127.0.0.1;1;\n");
        startManagers();
        EXPECT_EQ(m_PPOComDriversListPtr->m_NbrOfVarnComDrivers, 3);
        // These first reads create the PPOs. Without them the drivers would have nothing to
        // update, and the waits below could not succeed.
        EXPECT_EQ(dsRead("d3:x"), "VARN_InitValue");
        EXPECT_EQ(dsRead("d4:y"), "VARN_InitValue");
        EXPECT_EQ(dsRead("d2:z"), "VARN_InitValue");
        // Value 50 in the file is a cycle of 500 ms, so 1500 ms leaves room for three cycles.
        EXPECT_TRUE(readsSoon("d3:x", "VARN_UnknownDriver", 1500));
        EXPECT_TRUE(readsSoon("d2:z", "VARN_HTTPCGIUpdateError", 1000)) << "the HTTP-CGI driver polls";
        EXPECT_EQ(dsRead("d3:DRIV_INST_VAR.State"), "OK");
        EXPECT_EQ(dsRead("d4:DRIV_INST_VAR.State"), "OK");

        // About two cycles a second.
        const int before = std::stoi(dsRead("obrix:CycleCounter"));
        SYS_Sleep(2000);
        const int after = std::stoi(dsRead("obrix:CycleCounter"));
        // 2000 ms at 500 ms a cycle makes 4. One more or less is allowed, since the pause can
        // begin and end anywhere within a cycle.
        EXPECT_GE(after - before, 3);
        EXPECT_LE(after - before, 5);
        EXPECT_EQ(dsRead("d4:y"), "VARN_InitValue") << "type 4 is skipped";

        // Writes of driver PPOs reach their driver; a write no driver takes
        // is dropped.
        const int written = DM_getWriteCounter();
        EXPECT_EQ(std::stoi(dsRead("obrix:WriteCounter")), written);
        EXPECT_EQ(dsWrite("d3:x", "5"), 1);
        EXPECT_EQ(dsWrite("d4:y", "5"), 1);
        EXPECT_EQ(dsWrite("nodrv:x", "5"), 1);
        // d3 and d4 make 2, although type 4 is never polled: its writes are taken all the same.
        // "nodrv:x" adds nothing, and the empty list shows that it was thrown away and does not
        // wait for a driver.
        EXPECT_TRUE(waitUntil([&] { return DM_getWriteCounter() == written + 2 && waitingWrites() == 0; }, 1500));
        EXPECT_TRUE(cyclesPass(2));
        EXPECT_EQ(std::stoi(dsRead("obrix:WriteCounter")), written + 2);

        // Switched off, a driver's PPOs read "Varn_Offline" and its writes
        // are dropped; switched on it runs again.
        EXPECT_EQ(dsWrite("d3:DRIV_INST_VAR.ReadWriteActive", "0"), 1);
        EXPECT_TRUE(readsSoon("d3:x", "Varn_Offline", 1000));
        // A name first read while its driver is off still starts with the initial value and turns
        // to "Varn_Offline" with a following cycle.
        EXPECT_EQ(dsRead("d3:other"), "VARN_InitValue");
        EXPECT_TRUE(readsSoon("d3:other", "Varn_Offline", 1000));
        EXPECT_EQ(dsWrite("d3:x", "6"), 1);
        EXPECT_TRUE(cyclesPass(2));
        // The write "6" is dropped, not kept for later. After the driver is switched on, the
        // counter reaches only written + 3, which is the write "7" alone.
        EXPECT_EQ(waitingWrites(), 0);
        EXPECT_EQ(DM_getWriteCounter(), written + 2);
        EXPECT_EQ(dsRead("d2:z"), "VARN_HTTPCGIUpdateError") << "the others run on";
        EXPECT_EQ(dsWrite("d3:DRIV_INST_VAR.ReadWriteActive", "1"), 1);
        EXPECT_TRUE(readsSoon("d3:x", "VARN_UnknownDriver", 1000));
        EXPECT_EQ(dsWrite("d3:x", "7"), 1);
        EXPECT_TRUE(waitUntil([&] { return DM_getWriteCounter() == written + 3; }, 1500));

        // A client cannot write a driver's state.
        EXPECT_EQ(dsWrite("d3:DRIV_INST_VAR.State", "BAD"), 1);
        EXPECT_EQ(dsRead("d3:DRIV_INST_VAR.State"), "OK");
        stopManagers();
    });
}

TEST(DriverManager, SecondStarterCallStartsNoSecondManager) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n10\n1\nd3;3;0;0;\n");
        startManagers();
        const SysThreadHandle first = Handle_Of_PPOComDriversListMgrThread.load();
        checkNUpdateVarnAlrTrdThreads();
        EXPECT_EQ(Handle_Of_PPOComDriversListMgrThread.load(), first);
        // At 100 ms a cycle this gives a second manager, had one been started, the time to leave
        // its lines in the log before they are counted.
        EXPECT_TRUE(cyclesPass(3));
        stopManagers();
        const std::string log = logOf(dir);
        EXPECT_EQ(countOf(log, "start PPOComDriversListMgrThread: "), 1u);
        EXPECT_EQ(countOf(log, "varnComDriversListInitFromCfgFile after parse file"), 1u) << "loaded once";
    });
}

TEST(DriverManager, DriversWaitForTheListener) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n10\n1\nd3;3;0;0;\n");
        // The managers run while the listener counts as not open yet. Drivers are then loaded but
        // not run.
        startManagers(false);
        EXPECT_EQ(dsRead("d3:x"), "VARN_InitValue");
        EXPECT_EQ(dsWrite("d3:x", "1"), 1);
        EXPECT_TRUE(cyclesPass(4)) << "cycles are counted all the same";
        EXPECT_EQ(dsRead("d3:x"), "VARN_InitValue");
        // Until the listener is open a write stays in the list, unlike a write to a driver that is
        // switched off, which is dropped. It is delivered once SRV_Initialized is set.
        EXPECT_EQ(waitingWrites(), 1);
        SRV_Initialized = 1;
        EXPECT_TRUE(readsSoon("d3:x", "VARN_UnknownDriver", 1000));
        EXPECT_TRUE(waitUntil([] { return waitingWrites() == 0 && DM_getWriteCounter() == 1; }, 1000));
        stopManagers();
    });
}

TEST(DriverManager, WithoutDriversThousandWritesLeaveTheList) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, nullptr);
        startManagers();
        EXPECT_EQ(m_PPOComDriversListPtr->m_NbrOfVarnComDrivers, 0);
        EXPECT_EQ(m_PPOComDriversListPtr->m_CycleTimeMs, 500);
        // Each name is different because a second write to a waiting name only replaces its value;
        // with one name the list would never hold more than one entry.
        for (int i = 0; i < 1000; ++i) EXPECT_EQ(dsWrite("nodrv:x" + std::to_string(i), std::to_string(i)), 1);
        EXPECT_TRUE(cyclesPass(2));
        EXPECT_EQ(waitingWrites(), 0);
        EXPECT_EQ(DM_getWriteCounter(), 0);
        stopManagers();
    });
}

TEST(DriverManager, LongCycleStillStopsWithinTwoSeconds) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n6000\n1\nd3;3;0;0;\n");
        startManagers();
        EXPECT_EQ(m_PPOComDriversListPtr->m_CycleTimeMs, 60000);
        EXPECT_TRUE(readsSoon("d3:x", "VARN_InitValue", 100));
        SYS_Sleep(200); // inside the long sleep
        // The pause is 60 s and the stop must be done in 2 s, so this passes only if the manager
        // looks at the stop flag during its sleep.
        stopManagers();
        EXPECT_EQ(dsRead("d3:x", 0), "") << "the PPO list answers no more";
    });
}

TEST(DriverManager, ZeroCycleSleepsFiftyMilliseconds) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n0\n1\nd3;3;0;0;\n");
        startManagers();
        const int before = DM_getCycleCounter();
        SYS_Sleep(1000);
        const int cycles = DM_getCycleCounter() - before;
        // Slower code under emulation makes each cycle longer than its sleep.
        EXPECT_GE(cycles, timeScale() > 1 ? 6 : 12);
        EXPECT_LE(cycles, 21);
        stopManagers();
    });
}

TEST(DriverManager, TestDriverHooksPollsAndOrderedWrites) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n10\n2\nt2;2;0;1;peer;\nd3;3;0;0;\n");
        DM_setHttpCgiDriverOps(&kTestDriver);
        startManagers();
        // "10" in the file is 100 ms. d3 does not appear because the test driver takes the place
        // of type 2 only.
        EXPECT_EQ(calls(), (Names{"parse t2 [1;peer;]", "initialise t2 flagged"}));
        EXPECT_EQ(dsRead("t2:a"), "VARN_InitValue");
        EXPECT_TRUE(readsSoon("t2:a", "polled", 1000));

        // Writes are handed out in their order, and a writer of the data
        // server never waits for a driver's exchange.
        g_writeSleepMs = 300;
        EXPECT_EQ(dsWrite("t2:a", "1"), 1);
        ASSERT_TRUE(waitUntil([] { return countCalls("write t2 t2:a=1") == 1; }, 1000));
        const uint64_t start = SYS_getMonotonicMillis();
        EXPECT_EQ(dsWrite("t2:b", "2"), 1);
        EXPECT_EQ(dsWrite("t2:c", "3"), 1);
        EXPECT_EQ(dsWrite("t2:b", "4"), 1) << "a second write of a waiting name replaces its value";
        EXPECT_EQ(dsWrite("d3:q", "5"), 1);
        EXPECT_EQ(dsWrite("t2:d", "6"), 1);
        // Five writes in less than 100 ms, while one exchange takes 300: this fails if the lock of
        // the write list is held during a driver's write.
        EXPECT_LT(SYS_getMonotonicMillis() - start, static_cast<uint64_t>(scaledMs(100)));
        EXPECT_TRUE(waitUntil([] { return countCalls("write t2 t2:d=6") == 1; }, 3000));
        g_writeSleepMs = 0;
        Names writes;
        for (const std::string &c : calls())
            if (c.rfind("write ", 0) == 0) writes.push_back(c);
        // "t2:b" keeps its first place in the order but carries its second value 4, so it comes
        // before "t2:c". d3's write is missing because type 3 does not go through the test writer.
        EXPECT_EQ(writes, (Names{"write t2 t2:a=1", "write t2 t2:b=4", "write t2 t2:c=3", "write t2 t2:d=6"}));
        // a, b, c and d of t2 and q of d3 make 5. The replaced value of "t2:b" was never handed
        // out and is not counted.
        EXPECT_TRUE(waitUntil([] { return DM_getWriteCounter() == 5; }, 1000)) << "d3's write counts too";

        // Switched off: the disable hook once, no polls, no writes.
        EXPECT_EQ(dsWrite("t2:DRIV_INST_VAR.ReadWriteActive", "0"), 1);
        EXPECT_TRUE(waitUntil([] { return countCalls("disable t2 in update") == 1; }, 1000));
        EXPECT_TRUE(readsSoon("t2:a", "Varn_Offline", 1000));
        // Read only after "Varn_Offline" has shown up, so that no poll from before the switch can
        // still raise the number.
        const int polls = g_polls.load();
        EXPECT_EQ(dsWrite("t2:a", "9"), 1);
        EXPECT_TRUE(cyclesPass(3));
        EXPECT_EQ(g_polls.load(), polls);
        EXPECT_EQ(countCalls("write t2 t2:a=9"), 0u);
        EXPECT_EQ(countCalls("disable t2 in update"), 1u);
        EXPECT_EQ(countCalls("enable t2 in update"), 0u);

        // Switched on: the enable hook once, and it polls again.
        EXPECT_EQ(dsWrite("t2:DRIV_INST_VAR.ReadWriteActive", "1"), 1);
        EXPECT_TRUE(waitUntil([] { return countCalls("enable t2 in update") == 1; }, 1000));
        EXPECT_TRUE(readsSoon("t2:a", "polled", 1000));
        EXPECT_TRUE(cyclesPass(3));
        EXPECT_EQ(countCalls("enable t2 in update"), 1u);

        // Any number but 1 switches it off, and 1 on again, each with its hook.
        EXPECT_EQ(dsWrite("t2:DRIV_INST_VAR.ReadWriteActive", "2"), 1);
        EXPECT_TRUE(waitUntil([] { return countCalls("disable t2 in update") == 2; }, 1000));
        EXPECT_TRUE(readsSoon("t2:a", "Varn_Offline", 1000));
        EXPECT_EQ(dsWrite("t2:DRIV_INST_VAR.ReadWriteActive", "1"), 1);
        EXPECT_TRUE(waitUntil([] { return countCalls("enable t2 in update") == 2; }, 1000));
        // A value that is no number changes nothing.
        EXPECT_EQ(dsWrite("t2:DRIV_INST_VAR.ReadWriteActive", "on"), 1);
        EXPECT_TRUE(cyclesPass(3));
        EXPECT_EQ(countCalls("disable t2 in update"), 2u);
        EXPECT_TRUE(readsSoon("t2:a", "polled", 1000));

        // The last pass after the stop flag switches the running driver off once.
        stopManagers();
        // Two of the three came from writing "0" and "2"; the third belongs to the stop. The
        // enable hook stays at 2, since the stop never switches a driver on again.
        EXPECT_EQ(countCalls("disable t2 in update"), 3u);
        EXPECT_EQ(calls().back().rfind("disable t2", 0), 0u) << calls().back();
        EXPECT_EQ(countCalls("enable t2 in update"), 2u);
    });
}

TEST(DriverManager, StopInTheMiddleOfACycleSwitchesEachDriverOffOnce) {
    TempDir dir;
    runTestInChild([&] {
        // Both drivers use the test table, and t1 comes first in the list, so when t1 is held t2
        // is still to come in the same cycle.
        setUpServer(dir, "VARNDRIVERSCFG\n1\n10\n2\nt1;2;0;1;peer;\nt2;2;0;1;peer;\n");
        DM_setHttpCgiDriverOps(&kTestDriver);
        startManagers();
        EXPECT_EQ(dsRead("t2:a"), "VARN_InitValue");
        EXPECT_TRUE(readsSoon("t2:a", "polled", 1000));
        // Set only after t2 has shown "polled", so that the drivers are known to run before a
        // cycle is held.
        g_holdT1UntilStop = true;
        ASSERT_TRUE(waitUntil([] { return g_heldPolls.load() == 1; }, 1000));
        // t1 is inside its poll: the rest of this cycle runs after the stop
        // flag, then the last pass.
        stopManagers();
        // Two passes follow the stop flag, the rest of the held cycle and the last pass, and both
        // could switch a driver off. The count of 1 shows that the second one leaves an already
        // switched-off driver alone.
        EXPECT_EQ(countCalls("disable t1 in update"), 1u);
        EXPECT_EQ(countCalls("disable t2 in update"), 1u);
        EXPECT_EQ(countCalls("enable t1 in update") + countCalls("enable t2 in update"), 0u);
        // Once switched off for the stop, a driver polls no more.
        const Names all = calls();
        for (const char *name : {"t1", "t2"}) {
            bool off = false;
            for (const std::string &c : all) {
                if (c == std::string("disable ") + name + " in update") off = true;
                if (off) {
                    // A poll after the stop flag is allowed as long as the driver has not been
                    // switched off yet; only one recorded behind its own disable fails.
                    EXPECT_NE(c, std::string("poll ") + name + " after stop");
                }
            }
        }
    });
}

TEST(DriverManager, NoLastPassWhenTheServerNeverListened) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, "VARNDRIVERSCFG\n1\n10\n1\nt2;2;0;1;peer;\n");
        DM_setHttpCgiDriverOps(&kTestDriver);
        startManagers(false);
        EXPECT_TRUE(cyclesPass(3));
        stopManagers();
        EXPECT_EQ(g_polls.load(), 0);
        // Loading and initialising do not wait for the listener. Since the drivers never ran, the
        // stop calls no disable hook either.
        EXPECT_EQ(calls(), (Names{"parse t2 [1;peer;]", "initialise t2 flagged"}));
    });
}

TEST(DriverManager, WithoutTheListThreadEndsAtOnce) {
    TempDir dir;
    runTestInChild([&] {
        setUpLogger(dir.path());
        DWS_createMutexes();
        VARN_init();
        // The driver list is deliberately not set up here. The thread function has to notice the
        // null pointer, log it and end by itself without raising its running flag.
        m_PPOComDriversListPtr = nullptr;
        SYS_createThread(PPOComDriversListMgerThreadFunction, nullptr, 0, &Handle_Of_PPOComDriversListMgrThread);
        EXPECT_TRUE(waitUntil([] { return Handle_Of_PPOComDriversListMgrThread.load() == 0; }, 1000));
        EXPECT_EQ(PPOCOMDRIVERSLISTMGER_running.load(), 0);
        EXPECT_NE(logOf(dir).find("Critical Error: m_PPOComDriversListPtr is null "
                                  "PPOComDriversListMgerThreadFunction()!!!\n"),
                  std::string::npos);
    });
}

TEST(DriverManager, CountersWithAndWithoutTheirLock) {
    TempDir dir;
    runTestInChild([&] {
        setUpLogger(dir.path());
        // No mutexes yet: every counter answers 0 and says why.
        EXPECT_EQ(DM_getCycleCounter(), 0);
        EXPECT_EQ(DM_getWriteCounter(), 0);
        EXPECT_EQ(DM_incrementCycleCounter(2), 0);
        EXPECT_EQ(DM_incrementWriteCounter(2), 0);
        const std::string log = logOf(dir);
        for (const char *line : {"DM_getCycleCounter critical failed so returns 0 \n",
                                 "DM_getWriteCounter critical failed so returns 0 \n",
                                 "DM_incrementCycleCounter critical failed so returns 0 \n",
                                 "DM_incrementWriteCounter critical failed so returns 0 \n"})
            EXPECT_EQ(countOf(log, line), 1u) << line;
        DWS_createMutexes();
        EXPECT_EQ(DM_incrementCycleCounter(2), 2);
        EXPECT_EQ(DM_incrementCycleCounter(3), 5);
        EXPECT_EQ(DM_getCycleCounter(), 5);
        EXPECT_EQ(DM_incrementWriteCounter(INT_MAX), INT_MAX);
        // INT_MAX + 1 gives INT_MIN, so readers should compare differences of the counters rather
        // than rely on their sign.
        EXPECT_EQ(DM_incrementWriteCounter(1), INT_MIN) << "wraps";
        EXPECT_EQ(DM_isSCADAStateUpdate(), 0);
        EXPECT_EQ(DM_isIntialisingNow(), 0);
        // The driver's own lock.
        PPOComDriver driver{};
        // A zeroed driver has no mutex yet, so the lock answers 0. The caller may then not use the
        // driver and has nothing to unlock.
        EXPECT_EQ(getNLockMyPPOComDriverPtr(&driver), 0);
        EXPECT_EQ(getNLockMyPPOComDriverPtr(nullptr), 0);
        ASSERT_EQ(SYS_createMutex(&driver.m_DriverMutex), 1);
        EXPECT_EQ(getNLockMyPPOComDriverPtr(&driver), 1);
        unLockMyPPOComDriverPtr(&driver);
        EXPECT_EQ(getNLockMyPPOComDriverPtr(&driver), 1);
        unLockMyPPOComDriverPtr(&driver);
    });
}

TEST(DriverManager, PPOListUpdateTouchesActivePPOsOfTheDriverOnly) {
    TempDir dir;
    runTestInChild([&] {
        setUpLogger(dir.path());
        DWS_createMutexes();
        VARN_init();
        UVector list;
        V_init(&list);
        std::vector<VarnPPO> ppos(5);
        // The match is on the instance name up to the first colon: "d:a" and "d:b" belong to "d",
        // while "dd:a", the bare "d" and "x:d:a" do not. "d:b" is set inactive below, which leaves
        // "d:a" as the only one to change.
        const char *names[] = {"d:a", "d:b", "dd:a", "d", "x:d:a"};
        for (size_t i = 0; i < ppos.size(); ++i) {
            std::snprintf(ppos[i].m_FullName, sizeof ppos[i].m_FullName, "%s", names[i]);
            std::strcpy(ppos[i].m_Value, "old");
            // The list holds pointers into the vector, which must not grow while they are in use.
            V_addElement(&list, &ppos[i]);
        }
        ppos[1].m_Inactive = 1;
        PPOComDriver driver{};
        std::strcpy(driver.m_InstanceName, "d");
        const std::string longText(300, 'v');
        updateVarnPPOsWithValueForDriverPtr_PPOList(longText.c_str(), &driver, &list);
        // 300 characters are cut to 255 so that the closing NUL still fits.
        EXPECT_EQ(std::string(ppos[0].m_Value), std::string(255, 'v'));
        for (size_t i = 1; i < ppos.size(); ++i) EXPECT_EQ(std::string(ppos[i].m_Value), "old") << names[i];
        PPOComDriver unnamed{};
        updateVarnPPOsWithValueForDriverPtr_PPOList("new", &unnamed, &list);
        updateVarnPPOsWithValueForDriverPtr_PPOList(nullptr, &driver, &list);
        updateVarnPPOsWithValueForDriverPtr_PPOList("new", nullptr, &list);
        updateVarnPPOsWithValueForDriverPtr_PPOList("new", &driver, nullptr);
        EXPECT_EQ(std::string(ppos[0].m_Value), std::string(255, 'v'));
        EXPECT_EQ(updateVarnPPOsWithValueForDriverPtr(), 0);
        // The elements belong to the vector, so the list is emptied without freeing them.
        V_removeAllElements(&list, nullptr);
    });
}

// --- Stubs and files of the configuration folder ---------------------------------------------

TEST(DriverList, AlarmAndTrendListsAreStubs) {
    // These calls need no lists, mutexes or log, so the case runs without a child. They give fixed
    // answers even for null arguments.
    EXPECT_EQ(varnComDriversList_InitDriversAlrList(nullptr), 1);
    EXPECT_EQ(varnComDriversList_DriversAlrListCheckPPOsNUpdateAlrList(), 1);
    EXPECT_EQ(varnComDriversList_DriversAlrListAckAlarm("d:list", nullptr), 0);
    EXPECT_EQ(varnComDriversList_DriversAlrListDelAlarm("d:list", nullptr), 0);
    EXPECT_EQ(varnComDriversList_InitDriversTrdList(nullptr), 1);
    EXPECT_EQ(varnComDriversList_DriversTrdListCheckPPOsNUpdateTrdList(), 1);
}

TEST(DriverList, ParseURLTable) {
    struct Row {
        const char *url;
        int result;
        const char *host, *dir, *rest;
    };
    // The folder ends at the last slash before the '?', so the slash in "?a/b" stays in the rest.
    // In these rows a last part with a dot is a file, and one without counts as a folder and gets
    // a closing slash. ".." removes the folder before it, the fragment is dropped, and a port
    // stays with the host. Another scheme, or none, answers 0 with the whole text in the rest.
    const Row rows[] = {
        {"http://host/a/b/c.html?x=1#frag", 1, "host", "/a/b/", "c.html?x=1"},
        {"HTTP://Host:8080/dir", 1, "Host:8080", "/dir/", ""},
        {"http://h/a/../b/f.txt", 1, "h", "/b/", "f.txt"},
        {"http://h", 1, "h", "/", ""},
        {"http://h/", 1, "h", "/", ""},
        {"http://h/cgi-bin/x.exe?a/b", 1, "h", "/cgi-bin/", "x.exe?a/b"},
        {"http://h/dir?q=1", 1, "h", "/dir/", "?q=1"},
        {"ftp://x/y", 0, "", "", "ftp://x/y"},
        {"x.html", 0, "", "", "x.html"},
    };
    for (const Row &row : rows) {
        char host[40], dir[64], rest[64];
        EXPECT_EQ(parseURL(row.url, host, sizeof host, dir, sizeof dir, rest, sizeof rest), row.result) << row.url;
        EXPECT_STREQ(host, row.host) << row.url;
        EXPECT_STREQ(dir, row.dir) << row.url;
        EXPECT_STREQ(rest, row.rest) << row.url;
    }
    char host[5], dir[4], rest[4];
    // Each part is cut to its own buffer, leaving room for the NUL: 4 characters of the host, 3 of
    // the folder and 3 of the rest. Cutting one part does not move the start of the next, and the
    // result is still 1.
    EXPECT_EQ(parseURL("http://longhost/abcdef/ghi.htm", host, sizeof host, dir, sizeof dir, rest, sizeof rest), 1);
    EXPECT_STREQ(host, "long");
    EXPECT_STREQ(dir, "/ab");
    EXPECT_STREQ(rest, "ghi");
    EXPECT_EQ(parseURL(nullptr, host, sizeof host, dir, sizeof dir, rest, sizeof rest), 0);
    // The buffer held "ghi" from the call before, so this shows that the outputs are cleared on a
    // null URL too.
    EXPECT_STREQ(rest, "");
}

TEST(DriverList, DynamicPPOFile) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, nullptr);
        const std::string path = configDir(dir) + "/DynamicPPOList.tcr";
        app.dynamicPPOFile_enable = 0;
        // The answer is 0 whether or not a line was written, so only the file itself tells the two
        // apart.
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile("drv", "x"), 0);
        EXPECT_FALSE(fileExists(path));
        app.dynamicPPOFile_enable = 1;
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile("drv", "x"), 0);
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile("drv", "drv:y"), 0);
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile("drv", "a\r\nb"), 0);
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile("drv", ""), 0);
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile(nullptr, "z"), 0);
        EXPECT_EQ(VARN_addPPOToDriversDynamicPPOFile("drv", "drv:"), 0);
        const Names all = lines(readFile(path));
        // Six header lines and four entries. Six calls were made with the file enabled, but the
        // empty name and the null driver add nothing; the header is written once and later calls
        // append.
        ASSERT_EQ(all.size(), 10u) << readFile(path);
        EXPECT_EQ(all[0].rfind("#!-- PPO FILE GENERATED FROM SCADA Web Server on ", 0), 0u);
        EXPECT_EQ(all[0].size(), std::string("#!-- PPO FILE GENERATED FROM SCADA Web Server on ").size() + 19);
        EXPECT_EQ(Names(all.begin() + 1, all.begin() + 4),
                  (Names{"#!-- Start PPO INIT File", "#!-- VERSION = 4", "#!-- TYPE = 1"}));
        EXPECT_EQ(all[4].rfind("#!-- TS = ", 0), 0u);
        EXPECT_EQ(all[5], "");
        EXPECT_EQ(all[6], "drv:x;drv:x; ; ; ; ; ; ; ; ; ;");
        // A name that already begins with the driver's prefix does not get it a second time.
        EXPECT_EQ(all[7], "drv:y;drv:y; ; ; ; ; ; ; ; ; ;");
        // The carriage return and the line feed each become a blank, so a name cannot break its
        // entry into two lines.
        EXPECT_EQ(all[8], "drv:a  b;drv:a  b; ; ; ; ; ; ; ; ; ;");
        EXPECT_EQ(all[9], "drv:;drv:; ; ; ; ; ; ; ; ; ;");
        EXPECT_EQ(VARN_deleteDriversDynamicPPOFile(), 0);
        EXPECT_FALSE(fileExists(path));
    });
}

TEST(DriverList, HMIPPOListCheckReportsLongFields) {
    TempDir dir;
    runTestInChild([&] {
        setUpServer(dir, nullptr);
        const std::string longName(257, 's');
        // The fields are name, address, minimum, maximum and format. The names lie on both sides
        // of the 256 limit, and the last line has a minimum of 16 characters behind two blanks,
        // against a maximum and a format of 17.
        const std::string text = "#!-- header;\n\nno separator\n"
                                 "drv:ok;addr;0;100;%d;\n"
                                 "drv:" + longName + ";a;;;;\n"
                                 "drv:" + std::string(256, 'n') + ";a;;;;\n"
                                 "other:" + longName + ";a;;;;\n"
                                 "drv:m;a;  " + std::string(16, '1') + ";" + std::string(17, '2') + ";" +
                                 std::string(17, 'f') + ";\n";
        writeFile(configDir(dir) + "/list.tcr", text);
        EXPECT_EQ(VARN_parseHMIPPOListFile("drv", "list.tcr", 1), 1);
        std::string log = logOf(dir);
        EXPECT_EQ(countOf(log, "PPO Symbole name too long so tuncated for [ drv:s"), 1u) << log;
        // With filter 1 only the lines of "drv" are checked, and the name is measured without
        // "drv:". 257 is too long and 256 just fits, which leaves one report.
        EXPECT_EQ(countOf(log, "PPO Symbole name too long"), 1u) << "filter 1: the instance is not counted";
        EXPECT_EQ(countOf(log, "PPO MinStr too long"), 0u) << "leading blanks are not counted";
        EXPECT_EQ(countOf(log, "PPO MaxStr too long so tuncated for [ drv:m;"), 1u);
        EXPECT_EQ(countOf(log, "PPO FormatStr too long so tuncated for [ drv:m;"), 1u);
        EXPECT_EQ(VARN_parseHMIPPOListFile("drv", "list.tcr", 0), 1);
        log = logOf(dir);
        // The log still holds the one report of the first pass. With filter 0 the three long names
        // count with their instance, "drv:" + 257 = 261, "drv:" + 256 = 260 and "other:" + 257 =
        // 263, so 1 + 3 = 4.
        EXPECT_EQ(countOf(log, "PPO Symbole name too long"), 4u) << "filter 0: every line, the instance counted";
        EXPECT_EQ(VARN_parseHMIPPOListFile("drv", "missing.tcr", 0), 0);
        EXPECT_EQ(VARN_parseHMIPPOListFile("drv", "../../secret", 0), 0);
        EXPECT_EQ(VARN_parseHMIPPOListFile(nullptr, "list.tcr", 0), 0);
        log = logOf(dir);
        // All three calls answer 0, but only two of them log a failed open; the null driver name
        // is refused without one.
        EXPECT_EQ(countOf(log, "ERROR in VARN_parseHMIPPOListFile open file failed scada hmi's ppo list file [ "), 2u);
    });
}
