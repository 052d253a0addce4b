/*
 * Writes traces and errors to a log file that is opened at the first trace, and offers errors to
 * the HMI's message box as well. A trace is formatted first and then written under g_lock by
 * traceLocked, which opens the file on demand and ends it at its size limit; functions named
 * ...Locked expect the caller to hold that lock. An error is composed into a fixed buffer, logged
 * and printed, and g_lock is released before the message box asks for the library lock. Two
 * helpers for measuring and reading open streams stand apart from this.
 */
#include "editor/base/logger.h"

#include "editor/base/lin_api.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/viewmanager.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> g_verbose{0};
int32_t g_skipErrMsg;
unsigned char MsgBoxEnabled = 1;
int32_t nMsgPending;
uint32_t MsgBoxCounter;

namespace {

constexpr long long kMaxLogBytes = 1048576;
constexpr int kPathSize = 260;
constexpr int kErrorSize = 800;
// Text may fill 796 characters of the message box; "..." and the terminating zero then bring it to
// 800 bytes.
constexpr int kBoxRoom = 796;

// Everything below is guarded by g_lock.
std::timed_mutex g_lock;
// Null while no log file is open. Both closing functions set it back to null, because the other
// functions test it to learn whether there is a file.
FILE *g_file;
char g_folder[kPathSize];
// Counts the traces written during the run, not the line feeds in them, and is not reset when the
// file is closed.
uint32_t g_lines;
char err_stream[kErrorSize];
// The peaks the memory statistics logged last.
uint32_t g_loggedPeaks[6];

// Declared apart from its body because GCC takes the attribute in this place on a declaration
// only; with it, the compiler checks direct calls against their format.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the writing pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // One byte more for the zero that vsnprintf appends; the second resize drops it again.
        // "Error 7" measures 7, is written into 8 bytes and ends as 7 characters.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return text;
}

// The formats come from the library's code, never from data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string withText(const char *format, const char *argument) {
    // Without an argument the text is taken literally and a '%' in it stays as it is. log_entry
    // and log_printHeapSizes rely on this when they pass finished text in place of a format.
    if (argument == nullptr) return format;
    return formatted(format, argument);
}
std::string withInt(const char *format, int value) { return formatted(format, value); }
#pragma GCC diagnostic pop

bool fileLoggingOn(void) {
    return init_ub.load() != 0 && Pevrix.debug_level != 0 && Pevrix.log_file[0] != '\0';
}

void writeStampLocked(void) {
    char date[SYS_TIME_TEXT_SIZE];
    getSystemDateAndTimeAsString(date);
    std::fprintf(g_file, "[%s]\n ", date);
}

// Writes to g_file directly instead of through traceLocked, since openLocked calls it in the
// middle of a trace.
void writeHeaderLocked(void) {
    if (g_file == nullptr || Pevrix.debug_level == 0) return;
    const char *osName = getOSName();
    const char *osVersion = getOSVersion();
    writeStampLocked();
    std::fprintf(g_file, "\nStart %s (Linux)...\n\n", LV_APP_NAME);
    std::fprintf(g_file, "Version        %s\n", LV_APP_VERSION);
    std::fprintf(g_file, "OS Name        %s\n", osName != nullptr ? osName : "");
    std::fprintf(g_file, "OS Version     %s\n", osVersion != nullptr ? osVersion : "");
    std::fprintf(g_file, "Screen         %d x", g_screenWidth);
    std::fprintf(g_file, " %d,", g_screenHeight);
    std::fprintf(g_file, " %d bpp\n", g_bitsPerPixel);
    std::fprintf(g_file, "Config File V. %s\n", LV_CONFIG_VERSION);
}

void closeLocked(void) {
    if (g_file == nullptr) return;
    // The order matters: fflush hands the buffered text to the kernel, fsync brings it to the
    // disk, and fclose makes the descriptor that fsync needs invalid.
    std::fflush(g_file);
    fsync(fileno(g_file));
    std::fclose(g_file);
    g_file = nullptr;
}

bool openLocked(void) {
    if (g_file != nullptr) return true;
    if (!fileLoggingOn()) return false;
    // Append mode keeps the log of earlier runs and the byte-order mark that log_clearFile may
    // have put at the start.
    g_file = LOG_FOPEN(Pevrix.log_file, "a");
    if (g_file == nullptr) return false;
    writeHeaderLocked();
    return true;
}

long long sizeLocked(void) {
    // fstat sees only what has left the stream's buffer, so the buffer is flushed first. If fstat
    // fails, the size counts as 0 and logging goes on.
    std::fflush(g_file);
    struct stat st;
    return fstat(fileno(g_file), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// One line into the file, opened on demand; the size is checked at every
// 30th line, and past 1 MiB the closing line ends logging for the run.
void traceLocked(int stamp, const std::string &text) {
    // The settings are tested again here, under the lock, because another thread may have ended
    // logging since worthFormatting looked.
    if (text.empty() || !fileLoggingOn() || !openLocked()) return;
    if (stamp != 0) writeStampLocked();
    std::fwrite(text.data(), 1, text.size(), g_file);
    if (Pevrix.debug_level > 1) std::fflush(g_file);
    // The check runs at traces 30, 60, 90 and so on, so the file can grow past the limit by the
    // traces written in between. A file already too large from an earlier run is also noticed only
    // at the next check.
    if (++g_lines % 30 == 0 && sizeLocked() > kMaxLogBytes) {
        writeStampLocked();
        std::fprintf(g_file, "MAX FILE SIZE REACHED FOR debug_level (%d)!\nSTOP LOGGER!\n<EOF>", Pevrix.debug_level);
        closeLocked();
        // With the level at 0, fileLoggingOn answers false, so no later trace opens the file
        // again.
        Pevrix.debug_level = 0;
    }
}

void trace(int stamp, const std::string &text) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    traceLocked(stamp, text);
}

// Spares the formatting when neither standard output nor the file would take the text. A null or
// empty format counts as nothing to log.
bool worthFormatting(const char *format) {
    return format != nullptr && format[0] != '\0' && (g_verbose.load() != 0 || fileLoggingOn());
}

void appendToMessageBox(const char *text) {
    if (!os_lib_lock()) return;
    // While errors are suppressed they are neither shown nor counted; the log file and standard
    // output have them already.
    if (g_skipErrMsg <= 0 && MsgBoxEnabled != 0) {
        const size_t used = strnlen(MessageBoxCO, MESSAGE_BOX_SIZE - 1);
        if (used < static_cast<size_t>(kBoxRoom)) {
            // With 790 characters used, room is 6: a text of 10 gives its first 6, "..." fills 796
            // to 798 and the zero goes to 799. The box then holds 799 characters, which is over
            // kBoxRoom, so later errors are neither appended nor counted.
            const size_t room = kBoxRoom - used;
            const size_t length = std::strlen(text);
            const size_t n = std::min(length, room);
            std::memcpy(MessageBoxCO + used, text, n);
            size_t end = used + n;
            if (length >= room) {
                std::memcpy(MessageBoxCO + end, "...", 3);
                end += 3;
            }
            MessageBoxCO[end] = '\0';
            ++nMsgPending;
            // Set to 0 before getNumberOfMessagePending is asked, because a counter above
            // g_warn_btn_param would make it answer 0. The focus moves only when the count is
            // exactly 1, that is for the first pending error.
            MsgBoxCounter = 0;
            if (Pevrix.show_selection != 0 && getNumberOfMessagePending() == 1) {
                MH_lostFocus_fromMouseEvent();
                OB_setFirstObjectInFocus(0);
            }
        }
    }
    os_lib_unlock();
}

// The error text: logged with a time stamp and flushed, printed as text
// (never as a format), then offered to the message box.
void reportError(const char *text, bool boxed) {
    {
        // The inner block releases g_lock before the message box is reached, so the logger's lock
        // is not held while the library lock is waited for.
        std::lock_guard<std::timed_mutex> hold(g_lock);
        std::snprintf(err_stream, sizeof err_stream, "%s", text);
        traceLocked(1, text);
        if (g_file != nullptr) std::fflush(g_file);
    }
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (boxed) appendToMessageBox(text);
}

// Answers the length of the prefix, which is where the message itself starts: code 12 gives "Error
// 12: " and 10. Codes 0 and -99990 leave text untouched and answer 0.
size_t prefixOf(int code, char *text) {
    if (code == 0 || code == -99990) return 0;
    return static_cast<size_t>(std::snprintf(text, kErrorSize, "Error %d: ", code));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void composeError(char *text, int code, const char *format, const char *argument) {
    text[0] = '\0';
    const size_t prefix = prefixOf(code, text);
    if (format != nullptr) {
        const size_t formatLength = std::strlen(format);
        // The sum is an upper bound of the composed length. With a prefix of 10, a format of 30
        // and an argument of 770 it reaches 810, so the format is copied alone, its "%s" still in
        // it; a null argument takes the same way.
        if (argument != nullptr && formatLength + std::strlen(argument) + prefix < kErrorSize)
            std::snprintf(text + prefix, kErrorSize - prefix, format, argument);
        else if (formatLength + prefix < kErrorSize)
            std::memcpy(text + prefix, format, formatLength + 1);
    }
    // Reached only when there is no prefix either; with a code, the text stays at its "Error n: "
    // part.
    if (text[0] == '\0') std::snprintf(text, kErrorSize, "General error or message too long!");
}

void composeErrorInt(char *text, int code, const char *format, int value) {
    text[0] = '\0';
    const size_t prefix = prefixOf(code, text);
    // The 16 spare characters cover the number, as an int takes at most 11 in decimal with its
    // sign.
    if (format != nullptr && prefix + 16 + std::strlen(format) < kErrorSize)
        std::snprintf(text + prefix, kErrorSize - prefix, format, value);
    if (text[0] == '\0') std::snprintf(text, kErrorSize, "General error or message too long!");
}
#pragma GCC diagnostic pop

double kib(uint32_t bytes) { return static_cast<double>(bytes) / 1024.0; }
// A size of 0 in the settings stands for the default, so the statistics show the fallback instead
// of 0.
unsigned long orDefault(uint32_t kb, unsigned long fallback) { return kb != 0 ? kb : fallback; }

} // namespace

// --- Traces -----------------------------------------------------------------------------

void log_append(int stampFlag, const char *format, const char *argument) {
    if (!worthFormatting(format)) return;
    const std::string text = withText(format, argument);
    trace(stampFlag, text);
    // A literal text goes through puts, which adds a line feed of its own; a formatted one is
    // printed exactly as composed.
    if (g_verbose.load() != 0) {
        if (argument == nullptr)
            std::puts(format);
        else
            std::fputs(text.c_str(), stdout);
    }
}

void log_append_int(int stampFlag, const char *format, int value) {
    if (!worthFormatting(format)) return;
    const std::string text = withInt(format, value);
    trace(stampFlag, text);
    if (g_verbose.load() != 0) std::fputs(text.c_str(), stdout);
}

int log_flushFile(void) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    return g_file != nullptr ? std::fflush(g_file) : 0;
}

int log_closeFile(void) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    if (g_file == nullptr) return 0;
    std::fflush(g_file);
    fsync(fileno(g_file));
    const int result = std::fclose(g_file);
    g_file = nullptr;
    return result;
}

void log_onClosing(void) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    // Without this test traceLocked would open a file just to say goodbye. closeLocked copes with
    // a null g_file, which it meets when the last trace reached the size limit.
    if (g_file == nullptr) return;
    traceLocked(1, "Bye.\n");
    closeLocked();
}

void log_clearFile(void) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    // Does not ask for debug_level, so the file can be reset while logging is switched off.
    if (g_file != nullptr || init_ub.load() == 0 || Pevrix.log_file[0] == '\0') return;
    FILE *f = LOG_FOPEN(Pevrix.log_file, "w");
    if (f == nullptr) return;
    static const unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    std::fwrite(kBom, 1, sizeof kBom, f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
}

void log_writeHeader(void) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    writeHeaderLocked();
}

void LOG_SetFileDir(const char *folder, int length) {
    std::lock_guard<std::timed_mutex> hold(g_lock);
    g_folder[0] = '\0';
    if (folder == nullptr || length < 1) return;
    // At most 258 characters, so that the added '/' and the terminating zero still fit into 260
    // bytes. "/var/log" with length 8 becomes "/var/log/". A file that is already open stays where
    // it is.
    size_t n = std::min({static_cast<size_t>(length), strnlen(folder, kPathSize), static_cast<size_t>(258)});
    std::memcpy(g_folder, folder, n);
    if (n > 0 && g_folder[n - 1] != '/') g_folder[n++] = '/';
    g_folder[n] = '\0';
}

// Takes no lock itself: openLocked and log_clearFile call it while they hold g_lock, which is not
// recursive.
FILE *LOG_FOPEN(const char *name, const char *mode) {
    if (name == nullptr || name[0] == '\0' || mode == nullptr) return nullptr;
    char path[kPathSize];
    const int n = std::snprintf(path, sizeof path, "%s%s", g_folder, name);
    // A result of 260 or more means the path was cut; it is refused, since the shortened name
    // would be another file.
    if (n < 0 || n >= kPathSize) return nullptr;
    if (g_verbose.load() != 0) std::printf("F: %s, %s\n", path, mode);
    return std::fopen(path, mode);
}

void log_fileNotFound(const char *name) {
    log_append(1, "File not found: \"%s\"\n", name != nullptr ? name : "");
    log_flushFile();
}

void log_entry(void) {
    if (Pevrix.debug_level < 2 && (debug_flags & 0x40) == 0) return;
    // The peaks are read before g_lock is taken, and log_append is called after it is released
    // because it takes the same lock.
    const uint32_t peaks[6] = {MU_getTopHeap(1), MU_getTopHeap(2), MU_getTopHeap(3),
                               MU_getTopHeap(4), LR_TopHeap,       RA_TopSize};
    {
        std::lock_guard<std::timed_mutex> hold(g_lock);
        // Comparing and storing happen under one hold of the lock, so two threads do not both log
        // the same peaks. The stored values start at 0, so peaks that are all 0 log nothing.
        if (std::equal(peaks, peaks + 6, g_loggedPeaks)) return;
        std::copy(peaks, peaks + 6, g_loggedPeaks);
    }
    std::string text = "\nMax memory used for:\n";
    text += formatted(" RAM-Disk: %.3lf KB \t/ %lu KB\n", kib(peaks[5]), orDefault(Pevrix.mem_ramdisk_kb, 4096));
    text += formatted(" Heap1   : %.3lf KB \t/ %lu KB\n Heap2   : %.3lf KB \t/ %lu KB\n"
                      " Heap3   : %.3lf KB \t/ %lu KB\n Heap4   : %.3lf KB \t/ %lu KB\n"
                      " LRHeap  : %.3lf KB \t/ %lu KB\n\n",
                      kib(peaks[0]), orDefault(Pevrix.mem_heap1_kb, 4096), kib(peaks[1]),
                      orDefault(Pevrix.mem_heap2_kb, 4096), kib(peaks[2]), orDefault(Pevrix.mem_heap3_kb, 4096),
                      kib(peaks[3]), orDefault(Pevrix.mem_heap4_kb, 4096), kib(peaks[4]),
                      orDefault(Pevrix.mem_lrheap_kb, 2048));
    log_append(0, text.c_str(), nullptr);
}

void log_printHeapSizes(void) {
    if (Pevrix.debug_level <= 0) return;
    static const char kSizes[] = " RAM-Disk: %lu KB\n Heap1   : %lu KB\n Heap2   : %lu KB\n Heap3   : %lu KB\n"
                                 " Heap4   : %lu KB\n LRHeap  : %lu KB\n\n";
    std::string text = "Default Heap Sizes:\n" + formatted(kSizes, 4096ul, 4096ul, 4096ul, 4096ul, 4096ul, 2048ul);
    text += "Current Heap Sizes:\n" +
            formatted(kSizes, orDefault(Pevrix.mem_ramdisk_kb, 4096), orDefault(Pevrix.mem_heap1_kb, 4096),
                      orDefault(Pevrix.mem_heap2_kb, 4096), orDefault(Pevrix.mem_heap3_kb, 4096),
                      orDefault(Pevrix.mem_heap4_kb, 4096), orDefault(Pevrix.mem_lrheap_kb, 2048));
    log_append(0, text.c_str(), nullptr);
}

namespace {
// The bounded wait polls: a timed lock of the C library is not among the
// calls that thread checkers follow, and a stop waits here only rarely.
bool lockWithin(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The lock is tried before the clock is read, so a waitMs of 0 still gets one attempt. On true
    // the caller owns g_lock and must unlock it.
    while (!g_lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

int log_appendAndFlushWithin(const char *text, int waitMs) {
    if (text == nullptr) return 0;
    if (!lockWithin(waitMs)) return 0;
    traceLocked(0, text);
    // Read while the lock is still held, as another thread could close the file right after the
    // unlock.
    const bool written = g_file != nullptr;
    if (written) std::fflush(g_file);
    g_lock.unlock();
    if (g_verbose.load() != 0) std::puts(text);
    return written ? 1 : 0;
}

// --- Errors ---------------------------------------------------------------------------

void err_append(int code, const char *format, const char *argument) {
    char text[kErrorSize];
    composeError(text, code, format, argument);
    reportError(text, true);
}

void err_append_int(int code, const char *format, int value) {
    char text[kErrorSize];
    composeErrorInt(text, code, format, value);
    reportError(text, true);
}

void err_appendUnboxed(int code, const char *format, const char *text) {
    char composed[kErrorSize];
    composeError(composed, code, format, text);
    reportError(composed, false);
}

void err_fileNotFound(const char *name) { err_append(0, "File not found: %s\n", name); }

// Calls nest: after two calls with a non-zero flag, two with 0 are needed before errors reach the
// box again.
void err_skipMessages(int flag) {
    if (!os_lib_lock()) return;
    if (flag != 0)
        ++g_skipErrMsg;
    else if (g_skipErrMsg > 0)
        --g_skipErrMsg;
    os_lib_unlock();
}

void enableMsgBox(int flag) { MsgBoxEnabled = flag != 0 ? 1 : 0; }
int isMsgBoxEnable(void) { return MsgBoxEnabled; }

int getNumberOfMessagePending(void) {
    if (Pevrix.warn_btn.enabled == 0 || MsgBoxEnabled == 0) return 0;
    // With g_warn_btn_param at 10 the errors still count at 10 seconds and no longer at 11; a
    // value of 0 or less sets no time limit.
    if (g_warn_btn_param > 0 && static_cast<uint32_t>(g_warn_btn_param) < MsgBoxCounter) return 0;
    const char *dialog = VM_getDialogBoxName();
    if (dialog != nullptr && dialog[0] != '\0') return 0;
    return nMsgPending;
}

void clearMessageNr(void) {
    nMsgPending = 0;
    HT_writeContainer("LV_ERRORTYPE", "0");
}

// --- Small file helpers ---------------------------------------------------------------

long LV_getFileSize(FILE *file) {
    if (file == nullptr) return 0;
    // The position is saved first because measuring moves the stream to its end. The stream must
    // be seekable.
    const long position = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    return size;
}

// An empty line and the end of the file both answer 0, so callers tell them apart by *eof. It is
// only ever set to 1 here, so the caller must clear it beforehand.
int freadln(char *buffer, int size, FILE *file, uint32_t *eof) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    if (file == nullptr) {
        if (eof != nullptr) *eof = 1;
        return 0;
    }
    int n = 0;
    int c = 0;
    bool ended = false; // by a line feed or the end of the file
    // One byte is kept for the terminating zero: with size 5 the line "abcdefg" gives "abcd", and
    // the rest is read away below.
    while (n < size - 1) {
        c = std::fgetc(file);
        if (c == EOF || c == '\n') {
            ended = true;
            break;
        }
        buffer[n++] = static_cast<char>(c);
    }
    // Also runs when the line filled the buffer exactly, to consume the line feed that would
    // otherwise show up as an empty line in the next call.
    if (!ended) {
        do {
            c = std::fgetc(file);
        } while (c != EOF && c != '\n');
    }
    if (c == EOF && eof != nullptr) *eof = 1;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = '\0';
    return n;
}
