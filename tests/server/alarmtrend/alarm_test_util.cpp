/*
 * Runs the real alarm service inside one test process, on a clock and folders that the tests
 * control. The first call that needs world() builds the environment, and it then serves the whole
 * process; reset() brings values, settings, clock and service back to a known start before a test.
 * The remaining helpers feed in values, files or events and read back the results. Those that
 * touch the service or the event-log manager take its lock, and they release it only when the
 * getter returned a non-null pointer.
 */
#include "server/alarmtrend/alarm_test_util.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv.h"
#include "server/server_test_util.h"

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace alrtest {

namespace {

// Both clocks read this one counter, so test time stands still until sleepFor, setWallMs or reset
// changes it.
std::atomic<uint64_t> g_wallMs{1700000000000ULL};

int64_t wall() { return static_cast<int64_t>(g_wallMs.load()); }
uint64_t mono() { return g_wallMs.load(); }
void sleepFor(uint32_t ms) { g_wallMs += ms; }
// UTC, and a local time one hour ahead of it.
int utc(int64_t seconds, struct tm *out) {
    const time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, out) != nullptr ? 1 : 0;
}
// Shifts by a fixed 3600 s whatever the machine's time zone: second 1700000000 is 22:13:20 in UTC
// and 23:13:20 here.
int local(int64_t seconds, struct tm *out) { return utc(seconds + 3600, out); }
// The order matters: local and utc have the same signature, so swapping them would still compile.
const AlrClock kClock = {wall, mono, sleepFor, local, utc};

World *makeWorld() {
    // Static because World keeps paths into this folder and the process works in it; a plain local
    // would be destroyed on return.
    static srvtest::TempDir dir;
    auto *w = new World;
    w->root = dir.path();
    w->app = w->root + "/app";
    w->hmi = w->root + "/hmi";
    fs::create_directories(w->app);
    fs::create_directories(w->hmi + "/KorvidAlrTrd/Config");
    w->logs = w->hmi + "/KorvidAlrTrd/AlrEventLogs";
    w->config = w->hmi + "/KorvidAlrTrd/Config";
    DWS_createMutexes();
    srvtest::setUpLogger(w->app, 1);
    HMI_SetDir((w->hmi + "/").c_str());
    // The runtime writes its variable list into the working directory.
    if (chdir(w->root.c_str()) != 0) std::abort();
    std::string vars;
    for (const char *alarm : {"ALM1", "ALM3", "ALM8"})
        vars += std::string(alarm) + ".state;INT;0\n" + alarm + ".btoacknowledge;INT;0\n";
    vars += longStem() + ".btoacknowledge;INT;0\n";
    srvtest::writeFile(w->root + "/plc.csv", vars);
    // Must come before DS_Initialize, so that the variable list is written and named in the
    // environment when the data server starts.
    setenv("RTSS_SIM_VARS", (w->root + "/plc.csv").c_str(), 1);
    DS_Initialize();
    TM_initAlarming("", 0, "obrix:OTF.WriteDisk");
    return w;
}

// Empties the folder but keeps it. With the error code, a folder that doesn't exist gives an empty
// loop instead of an exception.
void removeFilesIn(const std::string &folder) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

} // namespace

const World &world() {
    static World *w = makeWorld();
    return *w;
}

void reset(const Options &setup) {
    const World &w = world();
    if (!setup.keepFiles) {
        removeFilesIn(w.logs);
        removeFilesIn(w.config);
    }
    clearLog();
    for (const char *alarm : {"ALM1", "ALM3", "ALM8"}) {
        setValue(std::string(alarm) + ".state", "0");
        setValue(std::string(alarm) + ".btoacknowledge", "0");
    }
    setValue(longStem() + ".btoacknowledge", "0");
    g_wallMs = 1700000000000ULL;
    // Clock and settings are in place before AL_init, so the service starts up with them.
    ALR_setClock(&kClock);
    app.alarm_history_size = setup.historySize;
    app.alarm_copy_enable = setup.copyEnable;
    app.alarm_event_write_mode = 0;
    // Only marks the manager as present; no thread is started here.
    Handle_Of_AlrLogFilesMgrThread.store(1);
    ALRLOGGER_running.store(1);
    m_driversNeedsAlrReinit.store(0);
    resetItemIdCnt();
    AL_init();
}

// 240 characters plus the 15 of ".btoacknowledge" make 255, which with the terminating zero fills
// a 256-byte buffer exactly.
std::string longStem() { return std::string(240, 'A'); }

void setValue(const std::string &name, const std::string &value) {
    char buffer[256];
    // Passes a writable copy; values longer than 255 characters are cut.
    std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
    DS_writeVal(name.c_str(), buffer);
}

std::string readValue(const std::string &name) {
    char buffer[256] = "";
    DS_readVal(name.c_str(), buffer);
    return buffer;
}

void setWallMs(uint64_t ms) { g_wallMs = ms; }

AlarmingService *service() {
    AlarmingService *s = getNLockMyAlarmingPtr();
    if (s != nullptr) unLockMyAlarmingPtr();
    return s;
}

std::vector<HistoryAlarmItem> history() {
    std::vector<HistoryAlarmItem> items;
    AlarmingService *s = getNLockMyAlarmingPtr();
    if (s == nullptr) return items;
    for (int i = 0; i < s->historyLevel; ++i) {
        HistoryAlarmItem item;
        // Elements that can't be fetched are skipped, so the result may be shorter than
        // historyLevel.
        if (getHistoryRingBufferElement(s, i, &item) == 0) items.push_back(item);
    }
    unLockMyAlarmingPtr();
    return items;
}

const AlarmTypeDef *definition(int alrType) {
    AlarmingService *s = service();
    for (int i = 0; s != nullptr && i < s->nbrOfAlrTypes; ++i)
        if (s->alrTypes[i].alrType == alrType) return &s->alrTypes[i];
    return nullptr;
}

std::string eventFile(int index) { return world().logs + "/AlrEvtLog_" + std::to_string(index) + ".txt"; }

std::string readEventFile(int index) { return srvtest::readFile(eventFile(index)); }

void writeEventFile(int index, const std::string &content) { srvtest::writeFile(eventFile(index), content); }

void writeConfig(const std::string &name, const std::string &content) {
    srvtest::writeFile(world().config + "/" + name, content);
}

std::string logText() {
    // Flushed first so that lines still buffered are in the file when it is read.
    log_flushFile();
    return srvtest::readFile(world().app + "/" + app.log_file);
}

void clearLog() {
    log_closeFile();
    log_clearFile();
}

size_t count(const std::string &haystack, const std::string &needle) { return srvtest::countOf(haystack, needle); }

int applyEvent(int32_t value, int code, uint64_t timeMs, const AlrGroupFields &groups, const char *text) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    if (s == nullptr) return -9999;
    alarmEventLogger(s, value, code, timeMs, &groups, text);
    // All three steps run under one lock; the result is that of updateHistory alone, or -9999
    // without a service.
    int r = updateHistory(s, value, code, timeMs, &groups, text);
    updateDefOverview(s, value, code, timeMs, &groups, text);
    unLockMyAlarmingPtr();
    return r;
}

uint32_t bufferedBytes() {
    AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (m == nullptr) return 0;
    uint32_t n = m->m_AlarmingTempRAMBufPtr != nullptr ? m->m_AlarmingTempRAMBufPtr->count : 0;
    unLockMyAlarmingEventLogFilesMgrPtr();
    return n;
}

std::string takeBuffered() {
    AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
    if (m == nullptr || m->m_AlarmingTempRAMBufPtr == nullptr) {
        if (m != nullptr) unLockMyAlarmingEventLogFilesMgrPtr();
        return std::string();
    }
    // Copies by length, so the bytes need no terminating zero; setting count to 0 afterwards is
    // what empties the buffer.
    std::string text(m->m_AlarmingTempRAMBufPtr->bytes, m->m_AlarmingTempRAMBufPtr->count);
    m->m_AlarmingTempRAMBufPtr->count = 0;
    unLockMyAlarmingEventLogFilesMgrPtr();
    return text;
}

std::vector<int> takeBufferedCodes() {
    std::vector<int> codes;
    for (const std::string &line : srvtest::lines(takeBuffered())) {
        size_t a = line.find(';');
        // Reads the number after the first semicolon, so "x;12;y" gives 12; lines without a
        // semicolon are skipped.
        if (a != std::string::npos) codes.push_back(std::atoi(line.c_str() + a + 1));
    }
    return codes;
}

int evaluate() {
    AlarmingService *s = getNLockMyAlarmingPtr();
    if (s == nullptr) return -9999;
    int r = alrListCheckPPOsNUpdateAlrList(s);
    unLockMyAlarmingPtr();
    return r;
}

int loadConfiguration() {
    AlarmingService *s = getNLockMyAlarmingPtr();
    if (s == nullptr) return -9999;
    // Runs under the same lock as the load, so no other lock holder sees the service between the
    // two.
    initMyAlarmingPtr(0, s);
    int r = AlrInitFromCfgFile(s);
    unLockMyAlarmingPtr();
    return r;
}

} // namespace alrtest
