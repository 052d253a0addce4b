/*
 * Stands between the library and the operating system for time, waiting, random numbers, process
 * start, screen capture, message boxes and touch polling. Clock, sleep and random calls go through
 * replaceable function pointers that begin at the built-in versions. A deadline kept per thread
 * shortens the sleeps made under it. Commands are first matched against a few built-in words, and
 * the rest go to a runner that refuses until another is set. The touch thread polls an input
 * source, turns each point into page coordinates and posts messages until its stop flag is set.
 */
#include "editor/base/lvsystem.h"

#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/queue.h"
#include "editor/runtime/viewmanager.h"
#include "editor/base/logger.h"
#include "editor/base/os_mutex_linux.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

time_t systemWallTime(void) { return std::time(nullptr); }

// The steady clock does not jump when the wall clock is set, so deadlines built on it hold. Its
// starting point is arbitrary: only differences between two readings mean something.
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

// A failed exchange reloads state, so next is worked out again and two threads never take the same
// step. The lowest bit is dropped from the answer but kept in the state: from state 1 the next
// state is 1103527590 and the answer 551763795.
uint32_t libraryRandom(void) {
    uint32_t state = g_randomState.load();
    uint32_t next;
    do {
        next = state * 1103515245u + 12345u;
    } while (!g_randomState.compare_exchange_weak(state, next));
    return (next >> 1) & 0x7FFFFFFFu;
}

void librarySeed(uint32_t seed) { g_randomState = seed; }

// These five pointers are never null, because SYS_setTimeSeam puts the built-in function in place
// of a missing one. The callers below therefore call through them without a check.
std::atomic<time_t (*)(void)> g_wallTime{systemWallTime};
std::atomic<uint64_t (*)(void)> g_monotonicMs{systemMonotonicMs};
std::atomic<void (*)(uint32_t)> g_sleepMs{systemSleepMs};
std::atomic<uint32_t (*)(void)> g_random{libraryRandom};
std::atomic<void (*)(uint32_t)> g_seedRandom{librarySeed};

// localtime_r fills the caller's own record, so threads asking at once do not share a buffer.
struct tm localNow(void) {
    const time_t now = SYS_getTime();
    struct tm record = {};
    localtime_r(&now, &record);
    return record;
}

// Years count from 2000. Days past the end of a month roll over in mktime: 24, 2, 30 becomes 1
// March 2024.
time_t midnight(int year, int month, int day) {
    struct tm record = {};
    return fix_time(&record, year + 2000, month, day, 0, 0, 0);
}

} // namespace

// Each call sets all five functions. A null seam, or a null field in one, brings back the built-in
// function and does not keep the one set before.
void SYS_setTimeSeam(const SYS_TimeSeam *seam) {
    g_wallTime = seam != nullptr && seam->wallTime != nullptr ? seam->wallTime : systemWallTime;
    g_monotonicMs = seam != nullptr && seam->monotonicMs != nullptr ? seam->monotonicMs : systemMonotonicMs;
    g_sleepMs = seam != nullptr && seam->sleepMs != nullptr ? seam->sleepMs : systemSleepMs;
    g_random = seam != nullptr && seam->random != nullptr ? seam->random : libraryRandom;
    g_seedRandom = seam != nullptr && seam->seedRandom != nullptr ? seam->seedRandom : librarySeed;
}

time_t SYS_getTime(void) { return g_wallTime.load()(); }
uint64_t SYS_getMonotonicMs(void) { return g_monotonicMs.load()(); }
// The count wraps to 0 after about 49.7 days. Unsigned subtraction still gives the right distance
// across the wrap: 5 - 4294967290 is 11.
uint32_t SYS_GetTickCount(void) { return static_cast<uint32_t>(SYS_getMonotonicMs()); }
namespace {
// 0 means no deadline, which is how every thread starts; a deadline set on one thread does not
// touch the others.
thread_local uint64_t t_deadline;
} // namespace

// Answers the deadline it replaces, so that the caller can put it back; 0 removes the limit.
uint64_t SYS_setDeadline(uint64_t monotonicMs) {
    const uint64_t previous = t_deadline;
    t_deadline = monotonicMs;
    return previous;
}

// With a deadline at 5000 and the clock at 4700, a wait of 1000 is cut to 300 and one of 200
// stays. From 5000 on the answer is 0.
uint32_t SYS_waitBudget(uint32_t ms) {
    if (t_deadline == 0) return ms;
    const uint64_t now = SYS_getMonotonicMs();
    if (now >= t_deadline) return 0;
    return t_deadline - now < ms ? static_cast<uint32_t>(t_deadline - now) : ms;
}

// A nested scope can only shorten the limit: inside one ending at 5000, a scope of 2000 ms opened
// at 4000 would end at 6000 and so leaves 5000 in force.
SYS_DeadlineScope::SYS_DeadlineScope(uint32_t ms) : previous_(t_deadline) {
    const uint64_t wanted = SYS_getMonotonicMs() + ms;
    if (t_deadline == 0 || wanted < t_deadline) t_deadline = wanted;
}

// Scopes must end in reverse order on the thread that opened them, as local variables do;
// otherwise an outdated deadline would be restored.
SYS_DeadlineScope::~SYS_DeadlineScope() { t_deadline = previous_; }

// Once the deadline has passed, a wait above 0 returns at once. A loop that sleeps between tries
// needs its own end condition, or it spins.
void SYS_Sleep(uint32_t ms) {
    // A sleep of 0 still yields; one cut to nothing by the deadline does not.
    const uint32_t budget = SYS_waitBudget(ms);
    if (budget > 0 || ms == 0) g_sleepMs.load()(budget);
}
void SYS_seedRandom(uint32_t seed) { g_seedRandom.load()(seed); }
uint32_t SYS_random(void) { return g_random.load()(); }

// The record is shared by all callers and overwritten by the next call; copy what must last.
struct tm *SYS_getLocalTime(void) {
    static struct tm shared;
    shared = localNow();
    return &shared;
}

// All fields come from one reading of the clock, and null pointers are skipped. The year counts
// from 2000, so 2024 gives 24.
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

// The year is not padded: 5 March 2007 gives "05.03.7". The buffer must hold SYS_TIME_TEXT_SIZE
// bytes.
void getSystemDateAsString(char *text) {
    if (text == nullptr) return;
    const struct tm now = localNow();
    std::snprintf(text, SYS_TIME_TEXT_SIZE, "%2.2d.%2.2d.%d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900 - 2000);
}

// Date and time come from a single reading, so a midnight between two calls cannot pair the old
// date with the new time.
void getSystemDateAndTimeAsString(char *text) {
    if (text == nullptr) return;
    const struct tm now = localNow();
    std::snprintf(text, SYS_TIME_TEXT_SIZE, "%2.2d.%2.2d.%d %2.2d:%2.2d:%2.2d", now.tm_mday, now.tm_mon + 1,
                  now.tm_year + 1900 - 2000, now.tm_hour, now.tm_min, now.tm_sec);
}

// Takes the full year and months from 1. mktime also normalises the caller's record, so its fields
// may differ from the arguments afterwards.
time_t fix_time(struct tm *record, int year, int month, int day, int hour, int minute, int second) {
    if (record == nullptr) return 0;
    *record = {};
    record->tm_year = year - 1900;
    record->tm_mon = month - 1;
    record->tm_mday = day;
    record->tm_hour = hour;
    record->tm_min = minute;
    record->tm_sec = second;
    // -1 lets mktime find out whether daylight saving time applies on that date.
    record->tm_isdst = -1;
    return mktime(record);
}

// Whole days are compared through their midnights. Equal days give 0, and so does a null pointer,
// here and in isGreaterYYMMDD, so a 0 alone does not tell the order.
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
    // Only the first word, at most 64 characters, reaches the log: "reboot -f now" is reported as
    // "reboot", without its arguments.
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

// Null brings the refusal back, so the runner can always be called.
void SYS_setProcessRunner(SYS_ProcessRunner runner) { g_processRunner = runner != nullptr ? runner : refuseProcess; }

int SYS_runProcess(const char *command) { return g_processRunner(command != nullptr ? command : ""); }

void notifyAction(void) {}

// --- Start of processes and captures --------------------------------------------------------

namespace {

// Writes the low byte first whatever the byte order of the machine, as the bitmap header requires:
// 0x1234 is stored as 34 12.
void putLe16(unsigned char *at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void putLe32(unsigned char *at, uint32_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, value >> 16);
}

// write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
// repeated. A result of 0 counts as failure, which keeps the loop from running forever.
bool writeAll(int fd, const unsigned char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// A name that stays a file of the folder: no separator, no "..".
bool isPlainName(const char *name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

} // namespace

int SYS_CaptureScreen(const char *name) {
    if (name == nullptr || name[0] == '\0') return -1;
    if (!isPlainName(name)) {
        err_append(0, "Capture refused: \"%s\"\n", name);
        return -1;
    }
    const Color *frame = G_getFrameBufferPtr();
    // The picture covers only what page and screen have in common, so no pixel outside the frame
    // buffer is read.
    const int width = vadWidth < g_screenWidth ? vadWidth : g_screenWidth;
    const int height = vadHeight < g_screenHeight ? vadHeight : g_screenHeight;
    if (frame == nullptr || width < 1 || height < 1) return -1;
    char path[260];
    const size_t folder = std::strlen(Pevrix.temp_dir);
    const size_t length = std::strlen(name);
    // Room for the terminator is included: 259 characters fit, 260 do not. The folder and name are
    // joined without a separator, so temp_dir has to bring its own '/'.
    if (folder + length >= sizeof path) return -1;
    std::memcpy(path, Pevrix.temp_dir, folder);
    std::memcpy(path + folder, name, length + 1);
    // temp_dir is a shared folder: a link planted under the name is not
    // followed, and nobody else reads the picture.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err_append(errno, "Capture failed: %s\n", path);
        return -1;
    }
    // Four bytes per pixel make each row a multiple of four, so the bitmap format needs no
    // padding.
    const uint32_t rowBytes = static_cast<uint32_t>(width) * 4;
    const uint32_t image = rowBytes * static_cast<uint32_t>(height);
    // A 14-byte file header and a 40-byte information header, 54 bytes in all; fields not set
    // below stay 0, which includes "no compression". For 800 x 480 the image takes 1536000 bytes
    // and the file 1536054.
    unsigned char header[54] = {'B', 'M'};
    putLe32(header + 2, image + 54);
    putLe32(header + 10, 54);
    putLe32(header + 14, 40);
    putLe32(header + 18, static_cast<uint32_t>(width));
    putLe32(header + 22, static_cast<uint32_t>(height));
    putLe16(header + 26, 1);
    putLe16(header + 28, 32);
    putLe32(header + 34, image);
    // Pixels per metre, about 72 per inch.
    putLe32(header + 38, 2835);
    putLe32(header + 42, 2835);
    bool ok = writeAll(fd, header, sizeof header);
    std::vector<unsigned char> row(rowBytes);
    for (int r = 0; ok && r < height; ++r) {
        // A positive height in the header means the bottom row comes first. Rows lie g_screenWidth
        // pixels apart in the frame buffer even when the picture is narrower.
        const Color *line = frame + static_cast<size_t>(height - 1 - r) * static_cast<size_t>(g_screenWidth);
        for (int x = 0; x < width; ++x) {
            // The file wants blue, green, red: 0x00102030 is written as 10 20 30 00.
            const uint32_t c = static_cast<uint32_t>(line[x]); // 0x00BBGGRR
            row[static_cast<size_t>(x) * 4 + 0] = static_cast<unsigned char>(c >> 16);
            row[static_cast<size_t>(x) * 4 + 1] = static_cast<unsigned char>(c >> 8);
            row[static_cast<size_t>(x) * 4 + 2] = static_cast<unsigned char>(c);
            row[static_cast<size_t>(x) * 4 + 3] = 0;
        }
        ok = writeAll(fd, row.data(), row.size());
    }
    // fsync stands first so that it runs even after a failed write; either failure makes the
    // result -1.
    ok = fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) err_append(0, "Capture failed: %s\n", path);
    return ok ? 0 : -1;
}

// The built-in words are matched before the runner is asked, so "killme" and captures work while
// the runner refuses everything. Null and empty commands do nothing and give 0.
int SYS_StartProcess(const char *command) {
    if (command == nullptr) return 0;
    std::printf("SYS_StartProcess: %s\n", command);
    if (std::strcmp(command, "killme") == 0) {
        VM_exit();
        return 0;
    }
    if (std::strcmp(command, "rebootme") == 0) {
        // Closing comes before the reboot is requested, because the process may not outlive that
        // request.
        onClosingApp();
        return SYS_runProcess("reboot");
    }
    if (std::strncmp(command, "capture", 7) == 0) {
        // One separator after "capture" is skipped: "capture a.bmp" saves "a.bmp". Without a name
        // nothing is captured and the answer is 0.
        if (std::strlen(command) > 8) return SYS_CaptureScreen(command + 8);
        return 0;
    }
    if (command[0] == '\0') return 0;
    return SYS_runProcess(command);
}

void SYS_Beep(void) {
    std::putchar(7);
    // No newline follows the bell, so a buffered stdout would hold it back without the flush.
    std::fflush(stdout);
}

int SendEvent(int) { return 0; }

// --- Message box ------------------------------------------------------------------------

namespace {

// The format with its first "%s" replaced by text ("%%" gives '%'); other
// conversions are kept as they stand, so a format can never read arguments
// that were not given.
void composeMessage(char *out, size_t size, const char *format, const char *text) {
    // "Value %s of %d" with text "7" gives "Value 7 of %d"; a second "%s" also stays as it is.
    // Longer results are cut, with the last byte kept for the terminator, so size must be at least
    // 1.
    size_t n = 0;
    bool used = false;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    for (const char *f = format; *f != '\0'; ++f) {
        if (f[0] == '%' && f[1] == '%') {
            put('%');
            ++f;
        } else if (f[0] == '%' && f[1] == 's' && !used) {
            for (const char *t = text != nullptr ? text : ""; *t != '\0'; ++t) put(*t);
            used = true;
            ++f;
        } else {
            put(*f);
        }
    }
    out[n] = '\0';
}

} // namespace

int SYS_MessageBox(int flags, const char *format, const char *text) {
    if (format == nullptr) format = "";
    char message[MESSAGE_BOX_SIZE];
    // Message and text that would not fit together show the format alone.
    if (text != nullptr && std::strlen(format) + std::strlen(text) < sizeof message)
        composeMessage(message, sizeof message, format, text);
    else
        composeMessage(message, sizeof message, format, nullptr);
    // A value above 1 in the low four bits sends the message to the error log and sets the view's
    // error flag; no box is opened and the answer is 0.
    if ((flags & 0x0f) > 1) {
        err_append(0, "%s", message);
        VM_setMsgBoxErrorFlag(1);
        return 0;
    }
    safe_strncpy(LV_MBox_message, message, sizeof LV_MBox_message);
    LV_MBox_visible = 1;
    int width = 0, height = 0;
    G_GetMinSize(&width, &height);
    // Centres a box of 320 x 100: a minimum size of 800 x 480 gives x 240 and y 190. Where it does
    // not fit, it starts at 1 and 0.
    int x = width > 320 ? (width - 320) / 2 : 1;
    int y = height > 100 ? (height - 100) / 2 : 0;
    // A page larger than the screen is scrolled: the box stays on the part in view.
    if (scroller_point.x != 0 && vadWidth > g_screenWidth) x += scroller_point.x;
    if (scroller_point.y != 0 && vadHeight > g_screenHeight) y += scroller_point.y;
    return VM_openMBox("MBox.vad", x, y, (flags & 0x80) != 0 ? 1 : 0);
}

// --- Threads and the touch input ---------------------------------------------------------

int SYS_createThread(void *(*routine)(void *), void *argument, pthread_t *id) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, routine, argument);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::printf("SYS_createThread error code: %i\n", error);
        return 0;
    }
    if (id != nullptr) *id = thread;
    return 1;
}

// Setting stopTouchThread only asks for the end. The thread clears touchThreadRunning as its last
// step, so that flag tells when it has finished polling.
std::atomic<uint8_t> stopTouchThread{0};
std::atomic<uint8_t> touchThreadRunning{0};

namespace {

std::atomic<TS_InputSource> g_touchSource{nullptr};

void *touchThreadRoutine(void *) {
    TS_Thread();
    return nullptr;
}

// Marks activity (wakes the backlight) from the touch thread.
void touchActivity(void) {
    // Without the lock the refresh is skipped, but TS_Thread still posts its message. The lock is
    // released before that posting.
    if (os_lib_lock() == 0) return;
    ACTV_refresh();
    os_lib_unlock();
}

} // namespace

void TS_setInputSource(TS_InputSource source) { g_touchSource.store(source); }

// The point is turned from panel to view orientation first and the scroll offset added after,
// since scrolling is counted in page coordinates. Without a source the bits are 0, and only the
// scroll offset is left in x and y.
int TS_GetMouseEvent(int *x, int *y) {
    const TS_InputSource source = g_touchSource.load();
    int px = 0, py = 0;
    const int bits = source != nullptr ? source(&px, &py) : 0;
    int ox = px, oy = py;
    switch (Pevrix.view_orientation) {
    case 1: ox = g_screenWidth - py; oy = px; break;
    case 2: ox = g_screenWidth - px; oy = g_screenHeight - py; break;
    case 3: ox = py; oy = g_screenHeight - px; break;
    default: break;
    }
    if (x != nullptr) *x = ox + scroller_point.x;
    if (y != nullptr) *y = oy + scroller_point.y;
    return bits;
}

// Bit 1 is a press, 2 a release and 4 a move. They are tested separately, so one poll can post
// several, in that order. A stop is noticed at the start of the next round.
void TS_Thread(void) {
    while (stopTouchThread.load() == 0) {
        int x = 0, y = 0;
        const int bits = TS_GetMouseEvent(&x, &y);
        if ((bits & 1) != 0) MQ_SendMessage(-1, OBM_PRESS, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
        if ((bits & 2) != 0) {
            touchActivity();
            MQ_SendMessage(-1, OBM_RELEASE, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
        }
        if ((bits & 4) != 0) {
            touchActivity();
            MQ_touchMove(x, y);
        }
        SYS_Sleep(10);
    }
    touchThreadRunning.store(0);
}

// 0 means that no new thread was started, either because one is running or because creation
// failed.
int TS_StartThread(void) {
    // A second thread would read the same device.
    if (touchThreadRunning.load() != 0) return 0;
    stopTouchThread.store(0);
    // Set before the thread exists: if it were set afterwards, a thread that ended at once would
    // have cleared it already, and the flag would stay at 1 and block later starts.
    touchThreadRunning.store(1);
    if (SYS_createThread(touchThreadRoutine, nullptr, nullptr) == 0) {
        touchThreadRunning.store(0);
        return 0;
    }
    return 1;
}
