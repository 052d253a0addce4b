// Fake logger: records each line as the deliverable would format it.
#include "common/services.h"
#include "support/fake_reset.h"
#include "support/fake_services.h"

#include <cstdio>
#include <mutex>

namespace {
// Turns each trace or error call into one entry of a mutex-guarded list, which tests read back as
// copies or as joined text. Formatting happens before the lock is taken, so the lock covers only
// the append. Entries pile up until a reset clears them along with the flush count.
std::mutex g_lock;
std::vector<fake::LogEntry> g_entries;
int g_flushes;

std::string fill(const char *format, const char *argument) {
    if (format == nullptr) return std::string();
    // Without an argument the format is kept verbatim, so a "%%" in it stays doubled.
    if (argument == nullptr) return format;
    int n = std::snprintf(nullptr, 0, format, argument);
    if (n < 0) return format;
    // The first call only measures. The extra byte takes the terminator, which the resize drops
    // again: "x=%s" with "ab" measures 4, formats into 5 and keeps 4.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, argument);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string fillInt(const char *format, int value) {
    if (format == nullptr) return std::string();
    int n = std::snprintf(nullptr, 0, format, value);
    if (n < 0) return format;
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), format, value);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string prefix(int code) {
    // These two codes leave the line bare; code 5 gives "Error 5: ".
    if (code == 0 || code == -99990) return std::string();
    return "Error " + std::to_string(code) + ": ";
}

void record(fake::LogEntry e) {
    std::lock_guard<std::mutex> l(g_lock);
    g_entries.push_back(std::move(e));
}
} // namespace

void log_append(int stampFlag, const char *format, const char *argument) {
    record({false, 0, stampFlag, fill(format, argument)});
}

void log_append_int(int stampFlag, const char *format, int value) {
    record({false, 0, stampFlag, fillInt(format, value)});
}

void err_append(int code, const char *format, const char *argument) {
    record({true, code, 1, prefix(code) + fill(format, argument)});
}

void err_append_int(int code, const char *format, int value) {
    record({true, code, 1, prefix(code) + fillInt(format, value)});
}

int log_flushFile(void) {
    std::lock_guard<std::mutex> l(g_lock);
    ++g_flushes;
    return 1;
}

namespace fake {
static void resetLogger() {
    std::lock_guard<std::mutex> l(g_lock);
    g_entries.clear();
    g_flushes = 0;
}

std::vector<LogEntry> entries() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_entries;
}

std::string errorText() {
    std::string s;
    // Iterates over a copy, and entries() takes the lock itself; holding the non-recursive mutex
    // here would deadlock.
    for (const auto &e : entries())
        if (e.error) s += e.text;
    return s;
}

std::string traceText() {
    std::string s;
    for (const auto &e : entries())
        if (!e.error) s += e.text;
    return s;
}

int flushCount() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_flushes;
}
namespace {
const bool registered = onReset(resetLogger);
}
} // namespace fake
