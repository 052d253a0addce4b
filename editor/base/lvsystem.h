// Time, sleeping and random numbers of the library. Every clock read, sleep
// and random number goes through one seam, so tests can run delays at once
// and stamp fixed dates; the library never seeds or draws from the C
// library's generator, which belongs to the process that loaded it.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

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
// Sleeps ms milliseconds, no longer than the calling thread's deadline.
void SYS_Sleep(uint32_t ms);
// A deadline of the calling thread (0: none): every wait of the library on
// that thread (sleeps, socket waits) ends by it. Answers the one before.
uint64_t SYS_setDeadline(uint64_t monotonicMs);
// ms, or what is left until the thread's deadline when that is less.
uint32_t SYS_waitBudget(uint32_t ms);
// Sets a deadline ms from now for a scope, unless an earlier one holds.
class SYS_DeadlineScope {
  public:
    explicit SYS_DeadlineScope(uint32_t ms);
    ~SYS_DeadlineScope();
    SYS_DeadlineScope(const SYS_DeadlineScope &) = delete;
    SYS_DeadlineScope &operator=(const SYS_DeadlineScope &) = delete;

  private:
    uint64_t previous_;
};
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
// A page's command: "killme" ends the refresh loop, "rebootme" hands
// "reboot" to the runner, "capture <name>" writes the page's picture,
// "capture" alone and an empty text do nothing, anything else goes to the
// runner.
int SYS_StartProcess(const char *command);

// --- Window hooks -----------------------------------------------------------------------
// Told after a painter ran an action; the library has no window to tell.
void notifyAction(void);

// Writes the visible part of the page (the smaller of page and screen) as a
// 32-bit BMP file temp_dir + name; the name must be a plain file name (no
// '/', '\' or ".."). Opened without following a link, mode 0600. 0 when
// written; -1 (nothing written) without a frame buffer or for a bad name.
int SYS_CaptureScreen(const char *name);
// The bell character on standard output.
void SYS_Beep(void);

// Shows a message (the format with its first "%s" filled with text, when
// both fit in the 800-character box) in "MBox.vad", centred on the visible
// part of the page, modal with flag 0x80. With a type (flags & 0x0f) above
// 1 the message is reported as an error instead.
int SYS_MessageBox(int flags, const char *format, const char *text);

// --- Threads and touch input -------------------------------------------------------------
// Starts a detached thread; 1, or 0 after printing the error.
int SYS_createThread(void *(*routine)(void *), void *argument, pthread_t *id);
// The touch input: answers event bits (1 down, 2 up, 4 move) and the point
// in screen coordinates. The library reads no device; the embedding (or a
// test) supplies the source, null none.
typedef int (*TS_InputSource)(int *x, int *y);
void TS_setInputSource(TS_InputSource source);
// The source's event with its point turned for view_orientation and moved
// by the view's scroll offset; 0 without a source.
int TS_GetMouseEvent(int *x, int *y);
// Until stopTouchThread: a down queues a press, an up marks activity and
// queues a release, a move marks activity and drags; then 10 ms sleep.
void TS_Thread(void);
// Starts TS_Thread once; 1 when started, 0 when one runs or it failed.
int TS_StartThread(void);
extern std::atomic<uint8_t> stopTouchThread;
extern std::atomic<uint8_t> touchThreadRunning;

// Button and text-field events (7 pressed, 8 released) have no listener
// here: 0.
int SendEvent(int code);
