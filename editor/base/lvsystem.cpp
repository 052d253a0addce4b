#include "editor/base/lvsystem.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

time_t systemWallTime(void) { return std::time(nullptr); }

uint64_t systemMonotonicMs(void) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void systemSleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A linear congruential generator of our own (the constants of the C
// standard's example), stepped atomically since both of the server's
// threads may draw.
std::atomic<uint32_t> g_randomState{1};

uint32_t libraryRandom(void) {
    uint32_t state = g_randomState.load();
    uint32_t next;
    do {
        next = state * 1103515245u + 12345u;
    } while (!g_randomState.compare_exchange_weak(state, next));
    return (next >> 1) & 0x7FFFFFFFu;
}

void librarySeed(uint32_t seed) { g_randomState = seed; }

std::atomic<time_t (*)(void)> g_wallTime{systemWallTime};
std::atomic<uint64_t (*)(void)> g_monotonicMs{systemMonotonicMs};
std::atomic<void (*)(uint32_t)> g_sleepMs{systemSleepMs};
std::atomic<uint32_t (*)(void)> g_random{libraryRandom};
std::atomic<void (*)(uint32_t)> g_seedRandom{librarySeed};

struct tm localNow(void) {
    const time_t now = SYS_getTime();
    struct tm record = {};
    localtime_r(&now, &record);
    return record;
}

time_t midnight(int year, int month, int day) {
    struct tm record = {};
    return fix_time(&record, year + 2000, month, day, 0, 0, 0);
}

} // namespace

void SYS_setTimeSeam(const SYS_TimeSeam *seam) {
    g_wallTime = seam != nullptr && seam->wallTime != nullptr ? seam->wallTime : systemWallTime;
    g_monotonicMs = seam != nullptr && seam->monotonicMs != nullptr ? seam->monotonicMs : systemMonotonicMs;
    g_sleepMs = seam != nullptr && seam->sleepMs != nullptr ? seam->sleepMs : systemSleepMs;
    g_random = seam != nullptr && seam->random != nullptr ? seam->random : libraryRandom;
    g_seedRandom = seam != nullptr && seam->seedRandom != nullptr ? seam->seedRandom : librarySeed;
}

time_t SYS_getTime(void) { return g_wallTime.load()(); }
uint64_t SYS_getMonotonicMs(void) { return g_monotonicMs.load()(); }
uint32_t SYS_GetTickCount(void) { return static_cast<uint32_t>(SYS_getMonotonicMs()); }
void SYS_Sleep(uint32_t ms) { g_sleepMs.load()(ms); }
void SYS_seedRandom(uint32_t seed) { g_seedRandom.load()(seed); }
uint32_t SYS_random(void) { return g_random.load()(); }

struct tm *SYS_getLocalTime(void) {
    static struct tm shared;
    shared = localNow();
    return &shared;
}

void getSystemDateAndTime(int *year, int *month, int *day, int *hour, int *minute, int *second) {
    const struct tm now = localNow();
    if (year != nullptr) *year = now.tm_year + 1900 - 2000;
    if (month != nullptr) *month = now.tm_mon + 1;
    if (day != nullptr) *day = now.tm_mday;
    if (hour != nullptr) *hour = now.tm_hour;
    if (minute != nullptr) *minute = now.tm_min;
    if (second != nullptr) *second = now.tm_sec;
}

void getSystemTimeAsString(char *text) {
    if (text == nullptr) return;
    const struct tm now = localNow();
    std::snprintf(text, SYS_TIME_TEXT_SIZE, "%2.2d:%2.2d:%2.2d", now.tm_hour, now.tm_min, now.tm_sec);
}

void getSystemDateAsString(char *text) {
    if (text == nullptr) return;
    const struct tm now = localNow();
    std::snprintf(text, SYS_TIME_TEXT_SIZE, "%2.2d.%2.2d.%d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900 - 2000);
}

void getSystemDateAndTimeAsString(char *text) {
    if (text == nullptr) return;
    const struct tm now = localNow();
    std::snprintf(text, SYS_TIME_TEXT_SIZE, "%2.2d.%2.2d.%d %2.2d:%2.2d:%2.2d", now.tm_mday, now.tm_mon + 1,
                  now.tm_year + 1900 - 2000, now.tm_hour, now.tm_min, now.tm_sec);
}

time_t fix_time(struct tm *record, int year, int month, int day, int hour, int minute, int second) {
    if (record == nullptr) return 0;
    *record = {};
    record->tm_year = year - 1900;
    record->tm_mon = month - 1;
    record->tm_mday = day;
    record->tm_hour = hour;
    record->tm_min = minute;
    record->tm_sec = second;
    record->tm_isdst = -1;
    return mktime(record);
}

int isLesserYYMMDD(const int *year, const int *month, const int *day, int year2, int month2, int day2) {
    if (year == nullptr || month == nullptr || day == nullptr) return 0;
    return midnight(*year, *month, *day) < midnight(year2, month2, day2) ? 1 : 0;
}

int isGreaterYYMMDD(const int *year, const int *month, const int *day, int year2, int month2, int day2) {
    if (year == nullptr || month == nullptr || day == nullptr) return 0;
    return midnight(*year, *month, *day) > midnight(year2, month2, day2) ? 1 : 0;
}

// --- Processes ------------------------------------------------------------------------------
namespace {

// The library starts no process: a page or a request would otherwise choose
// what runs on the panel.
int refuseProcess(const char *command) {
    char program[65];
    size_t n = 0;
    const char *c = command != nullptr ? command : "";
    while (c[n] != '\0' && c[n] != ' ' && n < sizeof program - 1) ++n;
    std::memcpy(program, c, n);
    program[n] = '\0';
    err_append(0, "Process start refused: \"%s\"\n", program);
    return -1;
}

SYS_ProcessRunner g_processRunner = refuseProcess;

} // namespace

void SYS_setProcessRunner(SYS_ProcessRunner runner) { g_processRunner = runner != nullptr ? runner : refuseProcess; }

int SYS_runProcess(const char *command) { return g_processRunner(command != nullptr ? command : ""); }

void notifyAction(void) {}
int SendEvent(int) { return 0; }
