// Time, sleeping and random numbers of the library. Every clock read, sleep
// and random number goes through one seam, so tests can run delays at once
// and stamp fixed dates; the library never seeds or draws from the C
// library's generator, which belongs to the process that loaded it.
#pragma once

#include <cstdint>
#include <ctime>

#include "common/services.h"

// The seam. A null member keeps the system's own for that member.
struct SYS_TimeSeam {
    time_t (*wallTime)(void);      // seconds since 1970
    uint64_t (*monotonicMs)(void); // milliseconds since an arbitrary start
    void (*sleepMs)(uint32_t ms);
    uint32_t (*random)(void);      // 0 .. 0x7FFFFFFF
    void (*seedRandom)(uint32_t seed);
};
// Installs a seam (copied); null restores the system's clocks and the
// library's own generator.
void SYS_setTimeSeam(const SYS_TimeSeam *seam);

// Milliseconds of the monotonic clock; SYS_GetTickCount is its low 32 bits
// (it wraps: compare by unsigned difference).
uint64_t SYS_getMonotonicMs(void);
uint32_t SYS_GetTickCount(void);
void SYS_Sleep(uint32_t ms);
// Sounds the console bell.
void SYS_Beep(void);
// The library's generator: seeded at start, 0 .. 0x7FFFFFFF.
void SYS_seedRandom(uint32_t seed);
uint32_t SYS_random(void);

// The local time of now in one shared record (callers hold the library
// lock and copy what they keep).
struct tm *SYS_getLocalTime(void);
// Local time of now: year minus 2000, month 1..12, day, hours, minutes,
// seconds.
void getSystemDateAndTime(int *year, int *month, int *day, int *hour, int *minute, int *second);
// Texts of now into buffers of at least SYS_TIME_TEXT_SIZE bytes:
// "hh:mm:ss", "dd.mm.yy" and "dd.mm.yy hh:mm:ss" (the year minus 2000).
inline constexpr int SYS_TIME_TEXT_SIZE = 80; // room for any int fields
void getSystemTimeAsString(char *text);
void getSystemDateAsString(char *text);
void getSystemDateAndTimeAsString(char *text);
// Fills a broken-down time (year - 1900, month - 1) and answers its local
// seconds since 1970.
time_t fix_time(struct tm *record, int year, int month, int day, int hour, int minute, int second);
// Two-digit years (plus 2000); the first date by reference, the second by
// value; 1 when the first date, at midnight, is earlier (later) than the
// second.
int isLesserYYMMDD(const int *year, const int *month, const int *day, int year2, int month2, int day2);
int isGreaterYYMMDD(const int *year, const int *month, const int *day, int year2, int month2, int day2);

// --- Processes ------------------------------------------------------------------------
// Every command the runtime would start (LV_StartProcess, URL writes to
// outside schemes) goes to one runner. The library's own runner starts
// nothing: it refuses with "Process start refused: \"...\"" naming the
// command up to its first blank and answers -1.
typedef int (*SYS_ProcessRunner)(const char *command);
// Installs a runner; null restores the refusing one.
void SYS_setProcessRunner(SYS_ProcessRunner runner);
int SYS_runProcess(const char *command);
// Hands the command to the runner.
int SYS_StartProcess(const char *command);

// --- Window hooks -----------------------------------------------------------------------
// Told after a painter ran an action; the library has no window to tell.
void notifyAction(void);
