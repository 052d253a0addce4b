/*
 * Runs the real trend service inside the test process, on a temporary folder tree and a clock that
 * moves only when told to. The first call of world() builds the folders and starts the services
 * once; reset() then brings files, log, clock, flags and service back to a known start and is also
 * what installs the fake clock. Tests feed values, configuration or RAM points in, run single
 * steps of the service, and read the results back as bytes, log text or answers. Trend files are
 * encoded and decoded here independently of the service, so both sides can be compared.
 */
#include "server/alarmtrend/trend_test_util.h"

#include "server/alarmtrend/alarmingMgr.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/server_test_util.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace trdtest {

namespace {

// Atomic, so service code on another thread can read the time while a test moves it.
std::atomic<uint64_t> g_wallMs{kStartWallMs};
std::atomic<uint64_t> g_monoMs{kStartMonoMs};

int64_t wall() { return static_cast<int64_t>(g_wallMs.load()); }
uint64_t mono() { return g_monoMs.load(); }
// Returns at once: the wait exists only as a step of both clocks, so code that sleeps until a
// deadline gets there without real delay.
void sleepFor(uint32_t ms) { advanceMs(ms); }
// The trend service dates its archives by the system's own conversions.
int localTime(int64_t seconds, struct tm *out) {
    const time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, out) != nullptr ? 1 : 0;
}
int utcTime(int64_t seconds, struct tm *out) {
    const time_t t = static_cast<time_t>(seconds);
    return gmtime_r(&t, out) != nullptr ? 1 : 0;
}
const AlrClock kClock = {wall, mono, sleepFor, localTime, utcTime};

World *makeWorld() {
    // Static, so the folder outlives this function and stays until the process ends; the World
    // built on it is never freed.
    static srvtest::TempDir dir;
    auto *w = new World;
    w->root = dir.path();
    w->app = w->root + "/app";
    w->hmi = w->root + "/hmi";
    w->config = w->hmi + "/KorvidAlrTrd/Config";
    w->logs = w->hmi + "/KorvidAlrTrd/TrdLogs";
    w->archive = w->hmi + "/KorvidAlrTrd/Archiv";
    fs::create_directories(w->app);
    fs::create_directories(w->config);
    DWS_createMutexes();
    srvtest::setUpLogger(w->app, 1);
    HMI_SetDir((w->hmi + "/").c_str());
    // Relative file names resolve in the temporary root from here on. Without that the tests would
    // work in a foreign folder, hence the abort.
    if (chdir(w->root.c_str()) != 0) std::abort();
    DS_Initialize();
    TM_initTrending("");
    TR_init();
    return w;
}

// A folder that does not exist yet yields an empty iteration through the error code, and an
// existing one is emptied but kept.
void removeFilesIn(const std::string &folder) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);
}

// Writes the low byte first and grows the string with zeros when needed: 4 at offset 0 becomes the
// bytes 04 00 00 00.
void putU32(std::string *s, size_t offset, uint32_t v) {
    if (s->size() < offset + 4) s->resize(offset + 4, '\0');
    for (int i = 0; i < 4; ++i) (*s)[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

const World &world() {
    static World *w = makeWorld();
    return *w;
}

void reset() {
    const World &w = world();
    removeFilesIn(w.logs);
    removeFilesIn(w.archive);
    removeFilesIn(w.config);
    clearLog();
    g_wallMs = kStartWallMs;
    g_monoMs = kStartMonoMs;
    ALR_setClock(&kClock);
    app.trend_array_size = 250;
    // The flags claim running threads although none is started here; a test that starts real ones
    // sets its flags to 0 first.
    TRDLOGFILESMGR_running.store(1);
    TRDLOGGER_running.store(1);
    PPOCOMDRIVERSLISTMGER_running.store(1);
    TrendingService *s = getNLockMyTrendingPtr();
    // A null result means there is no service and nothing to unlock.
    if (s != nullptr) {
        initMyTrendingPtr(0, s);
        unLockMyTrendingPtr();
    }
}

uint64_t wallMs() { return g_wallMs.load(); }
uint64_t monoMs() { return g_monoMs.load(); }
void advanceMs(uint64_t ms) {
    g_wallMs += ms;
    g_monoMs += ms;
}
// Moves the wall clock alone, so a test can make it jump, even backwards, while monotonic time
// stays steady.
void setWallMs(uint64_t ms) { g_wallMs = ms; }

void setValue(const std::string &name, const std::string &value) {
    // The value goes through a local buffer and is cut after 255 characters.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", value.c_str());
    DS_writeVal(name.c_str(), buffer);
}

void writeConfig(const std::string &name, const std::string &content) {
    srvtest::writeFile(world().config + "/" + name, content);
}

std::string trendFile(uint32_t trendNr, uint32_t index) {
    return world().logs + "/TrdLogTR" + std::to_string(trendNr) + "_" + std::to_string(index) + ".trd";
}

std::string readBytes(const std::string &path) { return srvtest::readFile(path); }
void writeBytes(const std::string &path, const std::string &bytes) { srvtest::writeFile(path, bytes); }

// Header fields are written as given and not derived from the points, so a test can also build a
// file whose count or end offset disagrees with its content.
std::string encodeTrendFile(uint32_t version, const FileHeader &h, const std::vector<FilePoint> &points) {
    std::string s(64, '\0');
    putU32(&s, 0, version);
    putU32(&s, 4, h.firstS);
    putU32(&s, 8, h.firstMs);
    putU32(&s, 12, h.lastS);
    putU32(&s, 16, h.lastMs);
    putU32(&s, 20, static_cast<uint32_t>(h.count));
    putU32(&s, 24, h.endOffset);
    s[28] = static_cast<char>(h.state);
    for (size_t i = 0; i < points.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &points[i].value, 4);
        // Point i starts at 64 + 12 * i: point 1 has its seconds at 76, milliseconds at 80 and
        // float bits at 84.
        putU32(&s, 64 + 12 * i, points[i].s);
        putU32(&s, 68 + 12 * i, points[i].ms);
        putU32(&s, 72 + 12 * i, bits);
    }
    return s;
}

// Three points give an end offset of 100; with none the times stay 0 and the end offset is 64.
std::string fillingFile(const std::vector<FilePoint> &points) {
    FileHeader h;
    if (!points.empty()) {
        h.firstS = points.front().s;
        h.firstMs = points.front().ms;
        h.lastS = points.back().s;
        h.lastMs = points.back().ms;
    }
    h.count = static_cast<int32_t>(points.size());
    h.endOffset = static_cast<uint32_t>(64 + 12 * points.size());
    return encodeTrendFile(4, h, points);
}

uint32_t u32At(const std::string &bytes, size_t offset) {
    // Too few bytes give a conspicuous number instead of a read past the end. As a header count it
    // turns negative, so pointsOf() then returns nothing.
    if (bytes.size() < offset + 4) return 0xDEADBEEF;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

float f32At(const std::string &bytes, size_t offset) {
    uint32_t bits = u32At(bytes, offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

FileHeader headerOf(const std::string &bytes) {
    FileHeader h;
    h.firstS = u32At(bytes, 4);
    h.firstMs = u32At(bytes, 8);
    h.lastS = u32At(bytes, 12);
    h.lastMs = u32At(bytes, 16);
    h.count = static_cast<int32_t>(u32At(bytes, 20));
    h.endOffset = u32At(bytes, 24);
    h.state = bytes.size() > 28 ? static_cast<uint8_t>(bytes[28]) : 0xFF;
    return h;
}

FilePoint pointAt(const std::string &bytes, size_t offset) {
    return FilePoint{u32At(bytes, offset), u32At(bytes, offset + 4), f32At(bytes, offset + 8)};
}

std::vector<FilePoint> pointsOf(const std::string &bytes, int count) {
    std::vector<FilePoint> v;
    // Stops at the count or at the last whole point, whichever comes first: 87 bytes with a count
    // of 3 yield one point, as the second would need 88.
    for (int k = 0; k < count && 64 + 12 * static_cast<size_t>(k + 1) <= bytes.size(); ++k)
        v.push_back(pointAt(bytes, 64 + 12 * static_cast<size_t>(k)));
    return v;
}

std::string gapOutside(const std::vector<FilePoint> &points, int64_t minMs, int64_t maxMs) {
    for (size_t k = 1; k < points.size(); ++k) {
        const FilePoint &p = points[k], &q = points[k - 1];
        // Computed in 64 bits, because seconds times 1000 exceed 32. From 10 s 900 ms to 11 s 100
        // ms is 200 ms; a clock set back gives a negative gap.
        const int64_t gap = (int64_t{p.s} * 1000 + p.ms) - (int64_t{q.s} * 1000 + q.ms);
        if (gap < minMs || gap > maxMs) return std::to_string(k) + ": " + std::to_string(gap) + " ms";
    }
    return "";
}

std::string periodBroken(const std::vector<FilePoint> &points, int64_t periodMs, int64_t maxMs) {
    const std::string gap = gapOutside(points, periodMs / 2, maxMs);
    // Fewer than two points have no distance, and the division below would be by zero.
    if (!gap.empty() || points.size() < 2) return gap;
    const FilePoint &first = points.front(), &last = points.back();
    const int64_t span = (int64_t{last.s} * 1000 + last.ms) - (int64_t{first.s} * 1000 + first.ms);
    const int64_t mean = span / static_cast<int64_t>(points.size() - 1);
    // Stamps at 0, 1400, 2000 and 3000 ms pass for a period of 1000, as the late second point
    // leaves the mean at 1000. Four points within 2600 ms fail with "mean 866 ms".
    return mean < periodMs - 100 ? "mean " + std::to_string(mean) + " ms" : "";
}

TrendingService *service() { return m_TrendingPtr; }

TrendItem *trend(int32_t nr) { return TR_findTrend(m_TrendingPtr, nr); }

int loadConfiguration() {
    TrendingService *s = getNLockMyTrendingPtr();
    if (s == nullptr) return -99999;
    initMyTrendingPtr(0, s);
    int r = TrdInitFromCfgFile(s);
    // A failed load leaves the pending mark as the reset set it. The headers of existing trend
    // files are still read below if that has not happened yet.
    if (r >= 0) s->trdReinitPending = 0;
    if (s->trdLoadedFromLogFiles == 0) updateTrendModuleWithlogFiles(s);
    unLockMyTrendingPtr();
    return r;
}

// Point i gets the value plus i, so a stored point can be matched to its time. An unknown trend
// adds nothing, and no lock is taken here.
void fillRam(int32_t nr, int n, uint64_t fromMs, uint64_t stepMs, float value) {
    TrendItem *t = trend(nr);
    for (int i = 0; i < n && t != nullptr; ++i) {
        const uint64_t at = fromMs + static_cast<uint64_t>(i) * stepMs;
        logTrendNrVal(t, static_cast<uint32_t>(at / 1000), static_cast<uint32_t>(at % 1000), value + static_cast<float>(i));
    }
}

// -1 stands for a missing trend or buffer, which keeps it apart from an empty buffer's 0.
int ramCount(int32_t nr) {
    TrendItem *t = trend(nr);
    return t != nullptr && t->mytrendTempBufferPtr != nullptr ? t->mytrendTempBufferPtr->head.nbrOfPoints : -1;
}

void writerPass(int final) { TR_writerCycle(final); }

std::string logText() {
    // Lines still buffered would otherwise be missing from the text read back.
    log_flushFile();
    return srvtest::readFile(world().app + "/" + app.log_file);
}

void clearLog() {
    log_closeFile();
    log_clearFile();
}

size_t count(const std::string &haystack, const std::string &needle) { return srvtest::countOf(haystack, needle); }

TrendQuery query(int kind) {
    TrendQuery q;
    std::memset(&q, 0, sizeof q);
    q.reqKind = kind;
    return q;
}

namespace {

std::string takeAnswerFile() {
    int h = RA_fileOpenExt(TRD_ANSWER_FILE, "r", 1);
    std::string text;
    if (h < 0) return "<no answer file>";
    char buffer[4096];
    int n;
    while ((n = RA_fileRead(buffer, 1, sizeof buffer, h)) > 0) text.append(buffer, static_cast<size_t>(n));
    RA_fileClose(h);
    // Deleted after reading, so a later request that writes no file cannot return this answer
    // again.
    RA_fileDelete(TRD_ANSWER_FILE);
    return text;
}

} // namespace

std::string listAnswer(const TrendQuery &q) {
    generateConfigTrendListStrInRamDisk(&q);
    return takeAnswerFile();
}

std::string stateAnswer(const TrendQuery &q) {
    char answer[500];
    generateConfigNStaTrendStr(&q, answer, sizeof answer);
    return answer;
}

std::string pointsAnswer(const TrendQuery &q) {
    generateLoadTrendInRamDisk(&q);
    return takeAnswerFile();
}

} // namespace trdtest
