/*
 * Writes trace and error lines to one shared log file, with copies on the console when that is
 * switched on. Ordinary lines pass through traceLine, which takes the logger lock, opens the file
 * on demand and counts its bytes; error lines are flushed as well. Helpers ending in "Locked"
 * expect the caller to hold that lock. It is not recursive, so code inside a hold must not call
 * the append functions. Once the file is full the debug level drops to 0 and tracing stops.
 */
#include "server/core/logger.h"

#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/fileutils.h"
#include "server/core/strutils.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

SysMutexHandle hSCADA_LOGGERMutex;

namespace {

// Tested only at every 30th line that reaches the file, so the file can grow past this size by the
// lines in between.
constexpr uint64_t kMaxLogBytes = 1048576;
constexpr int kAliveIds = 20;
constexpr uint32_t kAliveIntervalMs = 60000;
constexpr char kFullText[] = "MAXIMUM FILE SIZE REACHED FOR debug_level 1!\nSTOP LOGGER!\n<EOF>";

// Guarded by the logger lock. The size is counted here rather than measured
// on the file, so the check never touches a file another thread may close.
FILE *g_logfp;
uint64_t g_logBytes;
unsigned g_cnt;

// Guards the three alive fields below. It is released before the line is written, so it is never
// held together with the logger lock.
std::mutex g_aliveLock;
// False until the first call, which then starts a round whatever the tick count is.
bool g_aliveArmed;
uint32_t m_lastThreadsAliveTickMS;
bool m_nextToLogThreadsList[kAliveIds];

// Formats in two passes: the first only measures, the second writes into a string of that size. If
// measuring fails, the raw format is returned.
std::string vformat(const char *format, va_list args) {
    va_list copy;
    // One pass uses up a va_list, so the measuring pass gets a copy and args stays valid for the
    // second.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return std::string(format);
    // The extra byte takes the NUL that vsnprintf writes, and the resize drops it again: "abc"
    // measures 3, is written into 4 and returned as 3.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string formatText(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = vformat(fmt, args);
    va_end(args);
    return text;
}

void unlockLogger(void) { SYS_unlockMutex(hSCADA_LOGGERMutex); }

// Leaves g_logfp null when no log file is configured or it cannot be opened, so callers must test
// it afterwards.
void openLocked(void) {
    if (g_logfp != nullptr || app.log_file[0] == '\0') return;
    char path[260];
    EW_appFilePath(path, sizeof path, app.log_file);
    g_logfp = std::fopen(path, "a");
    // A log_file below a folder of its own: the folder is made once missing.
    if (g_logfp == nullptr && errno == ENOENT && Korvid_createMissingDirectories(path) != 0)
        g_logfp = std::fopen(path, "a");
    if (g_logfp == nullptr) return;
    // Counting starts from what the file already holds, so lines of earlier runs use up part of
    // the limit.
    std::fseek(g_logfp, 0, SEEK_END);
    long size = std::ftell(g_logfp);
    g_logBytes = size > 0 ? static_cast<uint64_t>(size) : 0;
}

// The null pointer is what lets openLocked open the file again; g_logBytes keeps its old value
// until then.
void closeLocked(void) {
    if (g_logfp == nullptr) return;
    std::fflush(g_logfp);
    std::fclose(g_logfp);
    g_logfp = nullptr;
}

// One line under the lock: into the file (opened on demand, with the stamp
// when asked) and its copy on standard output. True when it went into the
// file.
bool writeLocked(int stampFlag, const char *text, size_t len) {
    bool inFile = false;
    if (app.log_file[0] != '\0') {
        openLocked();
        if (g_logfp != nullptr && len > 0) {
            if (stampFlag != 0) {
                char date[32];
                getSystemDateAndTimeAsString(date, sizeof date);
                // fprintf reports failure as a negative number, which would wrap the unsigned
                // count, so only a positive result is added.
                int n = std::fprintf(g_logfp, "[%s] ", date);
                if (n > 0) g_logBytes += static_cast<uint64_t>(n);
            }
            g_logBytes += std::fwrite(text, 1, len, g_logfp);
            // At level 1 lines may wait in the stdio buffer until a flush or close; higher levels
            // pay for a flush per line.
            if (VARN_getDebugLevel() > 1) std::fflush(g_logfp);
            inFile = true;
        }
    }
    // Does not depend on the file: the console copy appears even when the file could not be
    // opened.
    if (VARN_getConsoleOutput() != 0 && len > 0) std::fwrite(text, 1, len, stdout);
    return inFile;
}

// The file is full: the closing line and the close in one hold, so no other
// line can slip in behind the closing line.
void closeFullLocked(void) {
    // The "- 1" keeps the NUL of the array out of the file. traceLine cannot be used here, since
    // it would ask for the lock already held.
    if (VARN_getDebugLevel() != 0) writeLocked(1, kFullText, sizeof kFullText - 1);
    closeLocked();
    // Without this the next trace line would reopen the full file through openLocked.
    VARN_setDebugLevel(0);
}

void traceLine(int stampFlag, const char *text) {
    if (VARN_getDebugLevel() == 0) return;
    // Without the lock the line is dropped rather than written unguarded, and there is nothing to
    // unlock.
    if (!SYNC_LOGGER_CRITICAL_ENTER()) return;
    // The level is read again under the lock: a line that waited while the
    // file was closed as full must not reopen it.
    if (VARN_getDebugLevel() != 0 && writeLocked(stampFlag, text, std::strlen(text))) {
        // g_cnt starts at 0, so the size is tested after the 30th, 60th, 90th line and so on.
        if (g_cnt++ % 30 == 29 && g_logBytes > kMaxLogBytes) closeFullLocked();
    }
    unlockLogger();
}

// traceLine and log_flushFile each take and release the lock, so it must not be held here. With
// tracing and console output both on, the text shows on standard output through writeLocked and
// again on standard error.
void errorLine(const char *text) {
    if (VARN_getDebugLevel() != 0) {
        traceLine(1, text);
        log_flushFile();
    }
    if (VARN_getConsoleOutput() != 0) std::fputs(text, stderr);
}

// Only the text is lowered, so `word` must be given in lower case.
bool equalsNoCase(const std::string &s, size_t at, const char *word) {
    for (size_t i = 0; word[i] != '\0'; ++i) {
        if (at + i >= s.size()) return false;
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

size_t findNoCase(const std::string &s, const char *word, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (equalsNoCase(s, i, word)) return i;
    return std::string::npos;
}

bool endsTarget(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsLine(char c) { return c == '\r' || c == '\n'; }

// Masks a copy in three passes: queries, body, credentials. Each search resumes behind the part
// just handled, so it moves forward even though replacing changes the length of the string.
std::string maskSecrets(const char *text) {
    std::string s(text);
    bool cgiRequest = false;
    // The query of every "cgi-bin/" target.
    for (size_t at = findNoCase(s, "cgi-bin/", 0); at != std::string::npos;
         at = findNoCase(s, "cgi-bin/", at)) {
        cgiRequest = true;
        size_t end = at;
        while (end < s.size() && !endsTarget(s[end])) ++end;
        size_t query = s.find('?', at);
        // The '?' must lie inside this target with something behind it. In "GET /cgi-bin/x?a=1
        // HTTP/1.1" it is at 14 and the target ends at 18, so three characters from 15 on are
        // replaced and `end` becomes 19, the blank.
        if (query != std::string::npos && query + 1 < end) {
            s.replace(query + 1, end - query - 1, "****");
            end = query + 5;
        }
        at = end;
    }
    // The body behind the header of a "cgi-bin/" request holds form values.
    if (cgiRequest) {
        // The first empty line ends the header, written with CR LF or, failing that, with LF
        // alone.
        size_t head = s.find("\r\n\r\n");
        size_t skip = 4;
        if (head == std::string::npos) {
            head = s.find("\n\n");
            skip = 2;
        }
        if (head != std::string::npos && head + skip < s.size()) s.replace(head + skip, std::string::npos, "****");
    }
    // The credential of an Authorization header; its scheme stays.
    for (size_t at = findNoCase(s, "authorization:", 0); at != std::string::npos;
         at = findNoCase(s, "authorization:", at)) {
        size_t p = at + std::strlen("authorization:");
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
        size_t lineEnd = p;
        while (lineEnd < s.size() && !endsLine(s[lineEnd])) ++lineEnd;
        // Steps over the scheme and the blanks behind it: "Basic abc" becomes "Basic ****", while
        // a lone "abc" is masked whole.
        size_t credential = p;
        while (credential < lineEnd && s[credential] != ' ' && s[credential] != '\t') ++credential;
        while (credential < lineEnd && (s[credential] == ' ' || s[credential] == '\t')) ++credential;
        if (credential >= lineEnd) credential = p; // a bare credential without scheme
        if (credential < lineEnd) {
            s.replace(credential, lineEnd - credential, "****");
            lineEnd = credential + 4;
        }
        at = lineEnd;
    }
    return s;
}

} // namespace

// --- Services of common/services.h ------------------------------------------

int LV_getDebugLevel(void) { return VARN_getDebugLevel(); }

// Without an argument the text is logged as it stands, so a '%' in it is not interpreted; with
// one, the format may consume only that single string.
void log_append(int stampFlag, const char *format, const char *argument) {
    if (VARN_getDebugLevel() == 0) return;
    if (format == nullptr) format = "";
    if (argument == nullptr)
        traceLine(stampFlag, format);
    else
        traceLine(stampFlag, formatText(format, argument).c_str());
}

namespace {

// err_append's text: "Error %d: " with a non-zero code, then the format
// filled with the argument when it fits, else the format alone.
std::string errorText(int code, const char *format, const char *argument) {
    char text[2048] = {};
    size_t n = 0;
    // Code 5 gives "Error 5: ", so n is 9 and the message starts there.
    if (code != 0) n = static_cast<size_t>(std::snprintf(text, sizeof text, "Error %d: ", code));
    if (format != nullptr) {
        size_t formatLen = std::strlen(format);
        // The strict comparison leaves room for the NUL.
        if (argument != nullptr && n + formatLen + std::strlen(argument) < sizeof text)
            std::snprintf(text + n, sizeof text - n, format, argument);
        else if (n + formatLen < sizeof text)
            std::memcpy(text + n, format, formatLen + 1);
    }
    // Reached with code 0 and a message that is null, empty or too long; with another code the
    // prefix alone remains.
    if (text[0] == '\0') std::snprintf(text, sizeof text, "General error or message too long!");
    return text;
}

} // namespace

void err_append(int code, const char *format, const char *argument) {
    errorLine(errorText(code, format, argument).c_str());
}

void err_appendFailure(int code, const char *format, const char *argument) {
    const std::string text = errorText(code, format, argument);
    // traceLine would drop the text at level 0, so the rest of this function writes it in a lock
    // hold of its own.
    if (VARN_getDebugLevel() != 0) {
        errorLine(text.c_str());
        return;
    }
    if (SYNC_LOGGER_CRITICAL_ENTER()) {
        if (app.log_file[0] != '\0') {
            openLocked();
            // A file closed as full is measured anew by openLocked, is found above the limit and
            // gets no further line.
            if (g_logfp != nullptr && g_logBytes <= kMaxLogBytes) {
                writeLocked(1, text.c_str(), text.size());
                // writeLocked flushes only above level 1, so at level 0 it has to be done here.
                std::fflush(g_logfp);
            }
        }
        unlockLogger();
    }
    if (VARN_getConsoleOutput() != 0) std::fputs(text.c_str(), stderr);
}

void err_append_int(int code, const char *format, int value) {
    char text[800] = {};
    size_t n = 0;
    if (code != 0) n = static_cast<size_t>(std::snprintf(text, sizeof text, "Error %d: ", code));
    // The 16 bytes are room for the number; the longest 32-bit value, -2147483648, needs 11.
    if (format != nullptr && n + 16 + std::strlen(format) < sizeof text)
        std::snprintf(text + n, sizeof text - n, format, value);
    if (text[0] == '\0') std::snprintf(text, sizeof text, "General error or message too long!");
    errorLine(text);
}

int log_flushFile(void) {
    if (!SYNC_LOGGER_CRITICAL_ENTER()) return 0;
    int open = g_logfp != nullptr ? 1 : 0;
    if (open) std::fflush(g_logfp);
    unlockLogger();
    return open;
}

// --- The rest of the logger ------------------------------------------------------

void log_append_int(int stampFlag, const char *format, int value) {
    if (VARN_getDebugLevel() == 0 || format == nullptr) return;
    traceLine(stampFlag, formatText(format, value).c_str());
}

void log_append_ulong(int stampFlag, const char *format, unsigned long value) {
    if (VARN_getDebugLevel() == 0 || format == nullptr) return;
    traceLine(stampFlag, formatText(format, value).c_str());
}

// Works in rounds: once 60 s have passed since the last round began, all flags are raised, and
// each id spends its own on its first call. Ids outside the table write nothing.
void log_threadAlive_int(int stampFlag, const char *format, int id) {
    bool write = false;
    {
        std::lock_guard<std::mutex> l(g_aliveLock);
        uint32_t now = SYS_GetTickCount();
        // The unsigned difference survives the wrap of the tick count: from 4294967290 to 59994 it
        // is 60000, and a new round starts.
        if (!g_aliveArmed || static_cast<uint32_t>(now - m_lastThreadsAliveTickMS) >= kAliveIntervalMs) {
            for (bool &flag : m_nextToLogThreadsList) flag = true;
            m_lastThreadsAliveTickMS = now;
            g_aliveArmed = true;
        }
        if (id >= 0 && id < kAliveIds && m_nextToLogThreadsList[id]) {
            // Spent before log_append_int looks at the debug level, so at level 0 the id's turn
            // passes without a line.
            m_nextToLogThreadsList[id] = false;
            write = true;
        }
    }
    if (write) log_append_int(stampFlag, format, id);
}

void log_closeFile(void) {
    if (!SYNC_LOGGER_CRITICAL_ENTER()) return;
    closeLocked();
    unlockLogger();
}

void log_onClosing(void) {
    if (!SYNC_LOGGER_CRITICAL_ENTER()) return;
    if (g_logfp != nullptr) {
        // Written directly because the lock is already held.
        if (VARN_getDebugLevel() != 0) writeLocked(1, "Bye.\n", 5);
        closeLocked();
    }
    unlockLogger();
}

void log_clearFile(void) {
    if (!SYNC_LOGGER_CRITICAL_ENTER()) return;
    if (g_logfp == nullptr && app.log_file[0] != '\0') {
        char path[260];
        EW_appFilePath(path, sizeof path, app.log_file);
        // Mode "w" empties the file, or creates it when missing; openLocked measures the size
        // again at the next opening.
        FILE *f = std::fopen(path, "w");
        if (f != nullptr) std::fclose(f);
    }
    unlockLogger();
}

int log_copyFileToHMIDir(void) {
    if (app.log_file[0] == '\0') return 0;
    if (!SYNC_LOGGER_CRITICAL_ENTER()) return 0;
    int copied = 0;
    bool cut = false;
    if (g_logfp != nullptr) {
        // Closing writes out the buffered lines, so the copy holds them too. The lock stays held
        // until the file is open again, which keeps other writers out meanwhile.
        closeLocked();
        char source[261];
        char target[261];
        if (Korvid_makePathSimple(source, sizeof source, AppPath, app.log_file, "") &&
            Korvid_makePathSimple(target, sizeof target, HmiPath, app.log_file, ""))
            copied = Korvid_copyFile(source, target);
        else
            cut = true;
        openLocked();
    }
    unlockLogger();
    // Reported only after the unlock, because err_append takes the logger lock itself.
    if (cut) err_append(0, "log_copyFileToHMIDir: path too long for [%s]\n", app.log_file);
    return copied;
}

int SYNC_LOGGER_CRITICAL_ENTER(void) {
    if (hSCADA_LOGGERMutex == nullptr) return 0;
    int result = SYS_lockMutex(hSCADA_LOGGERMutex, 1000);
    if (result == SYS_LOCK_OK) return 1;
    // Goes to the console directly, since the log cannot be written without the lock.
    if (VARN_getConsoleOutput() != 0) {
        if (result == SYS_LOCK_ABANDONED)
            std::printf("SYNC_LOGGER_CRITICAL_ENTER Mutex object was not released by owner thread until "
                        "terminate so returns NULL\n");
        else if (result == SYS_LOCK_TIMEOUT)
            std::printf("SYNC_LOGGER_CRITICAL_ENTER Mutex object Timed-out so returns NULL\n");
        else
            std::printf("SYNC_LOGGER_CRITICAL_ENTER Mutex object wait unkonwn error\n");
    }
    return 0;
}

size_t LOG_maskSecrets(const char *text, char *out, size_t outSize) {
    std::string masked = maskSecrets(text != nullptr ? text : "");
    // snprintf cuts the text to fit; a returned length of outSize or more tells the caller so.
    if (out != nullptr && outSize > 0) std::snprintf(out, outSize, "%s", masked.c_str());
    return masked.size();
}

void log_appendMasked(int stampFlag, const char *format, const char *text) {
    // log_append tests this as well; testing first spares the masking work.
    if (VARN_getDebugLevel() == 0) return;
    log_append(stampFlag, format, maskSecrets(text != nullptr ? text : "").c_str());
}
