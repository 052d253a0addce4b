// Fakes of the BASIC interpreter's services.
#include "support/fake_basic.h"

#include "support/fake_reset.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <sys/types.h>

namespace fake {
namespace {

// The one handle that outputOpen() gives for a real open; outputWrite() and outputFinish() refuse
// other values.
constexpr int kOutputHandle = 40;

// Guards the mutable state below. folded() reads g_folders without locking, so its caller must
// hold the lock.
std::recursive_mutex g_lock;
std::map<std::string, std::string> g_values;
std::vector<std::pair<std::string, std::string>> g_writes;
std::map<std::string, std::string> g_files;
std::set<std::string> g_folders;
std::vector<std::string> g_opened;
std::vector<unsigned long> g_sleeps;
std::function<void(unsigned long)> g_onSleep;
// Checks left before a stop is reported; negative means no stop.
int g_stopAfter = -1;
std::deque<int> g_openResults;
bool g_outputOpen = false;
bool g_outputExists = false;
std::string g_output;
std::vector<BasicAnswer> g_answers;

using Lock = std::lock_guard<std::recursive_mutex>;

void notFound(const char *name, char *value) { std::snprintf(value, BI_VALUE_SIZE, "[%s] not found!", name); }

// The buffer is cleared first so that no old bytes remain behind the text. An unknown name returns
// 0 with the message in the buffer, and longer values are cut to BI_VALUE_SIZE - 1 characters.
int readVal(const char *name, char *value) {
    Lock l(g_lock);
    std::memset(value, 0, BI_VALUE_SIZE);
    auto it = g_values.find(name);
    if (it == g_values.end()) {
        notFound(name, value);
        return 0;
    }
    std::snprintf(value, BI_VALUE_SIZE, "%s", it->second.c_str());
    return 1;
}

// The buffer is both input and output, so its text is copied before it is overwritten. Refused
// writes are recorded too. Only names starting with "obrix:OTF." are stored, whereas
// basicSetValue() takes any name.
int writeVal(const char *name, char *value) {
    Lock l(g_lock);
    const std::string text(value, strnlen(value, BI_VALUE_SIZE));
    g_writes.emplace_back(name, text);
    // After a successful write the buffer holds only 'X' with no terminator, so a caller can't go
    // on using it as its value. A refused write replaces this with the message.
    std::memset(value, 'X', BI_VALUE_SIZE);
    if (std::strncmp(name, "obrix:OTF.", 10) != 0) {
        notFound(name, value);
        return 0;
    }
    g_values[name] = text;
    return 1;
}

bool endsWithNoCase(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The folded name below the folder, or "" when it is refused.
std::string folded(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/') return "";
    std::vector<std::string> parts;
    std::string part;
    // No loop condition: the terminator must still end the last part before the break.
    // "a/./b//../c.txt" skips "." and the empty part, drops "b" at ".." and gives "a/c.txt".
    for (const char *p = name;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (part == "..") {
                // Climbing above the root is refused: "../x" gives "", while "a/../x" gives "x".
                if (parts.empty()) return "";
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
            if (*p == '\0') break;
        } else {
            part += *p;
        }
    }
    std::string path;
    for (const std::string &s : parts) path += (path.empty() ? "" : "/") + s;
    // Compared after folding, so "d/../HTTP_AUTH.INI" is refused as well. It is a suffix match,
    // which also refuses "my_http_auth.ini".
    for (const char *secret : {"http_auth.ini", "VarnSecrets.ini", "TXFS_PPO_List.txt"})
        if (endsWithNoCase(path, secret)) return "";
    if (g_folders.count(path) != 0) return "";
    return path;
}

// Keeps the file's name rather than a pointer to its content, so each access looks the content up
// again. The position serves reads only; writes append.
struct Cookie {
    std::string name;
    size_t position;
};

ssize_t cookieRead(void *c, char *buffer, size_t size) {
    Lock l(g_lock);
    Cookie *cookie = static_cast<Cookie *>(c);
    const std::string &content = g_files[cookie->name];
    // Returning 0 signals end of file to stdio.
    if (cookie->position >= content.size()) return 0;
    const size_t n = std::min(size, content.size() - cookie->position);
    std::memcpy(buffer, content.data() + cookie->position, n);
    cookie->position += n;
    return static_cast<ssize_t>(n);
}

// Called when stdio flushes, so written text may not show in basicFile() before fflush or fclose.
ssize_t cookieWrite(void *c, const char *buffer, size_t size) {
    Lock l(g_lock);
    g_files[static_cast<Cookie *>(c)->name].append(buffer, size);
    return static_cast<ssize_t>(size);
}

int cookieClose(void *c) {
    delete static_cast<Cookie *>(c);
    return 0;
}

// The name is recorded before any test, so refused names appear in basicOpenedNames() too, a null
// one as "". Only the first letter of the mode counts: "r+" opens for reading alone.
FILE *hmiOpen(const char *name, const char *mode) {
    Lock l(g_lock);
    g_opened.emplace_back(name != nullptr ? name : "");
    const std::string path = folded(name);
    if (path.empty() || mode == nullptr) return nullptr;
    cookie_io_functions_t io{};
    switch (mode[0]) {
    case 'r':
        if (g_files.count(path) == 0) return nullptr;
        io.read = cookieRead;
        break;
    case 'w': g_files[path].clear(); [[fallthrough]];
    case 'a':
        // The lookup itself creates an empty entry, so the file exists even if nothing is written.
        g_files[path];
        io.write = cookieWrite;
        break;
    default: return nullptr;
    }
    io.close = cookieClose;
    Cookie *cookie = new Cookie{path, 0};
    FILE *f = fopencookie(cookie, mode[0] == 'r' ? "r" : "w", io);
    // Once the stream is open, fclose frees the cookie through cookieClose(). After a failed open
    // that never happens, so it is freed here.
    if (f == nullptr) delete cookie;
    return f;
}

// Returns without waiting. The hook is copied under the lock but called outside it, so other
// threads can use the fake while the hook runs.
void sleepMs(unsigned long ms) {
    std::function<void(unsigned long)> hook;
    {
        Lock l(g_lock);
        g_sleeps.push_back(ms);
        hook = g_onSleep;
    }
    if (hook) hook(ms);
}

// After basicStopAfter(2) the answers are 0, 0, 1 and then 1 for good, since the count stays at 0.
int stopScheduled() {
    Lock l(g_lock);
    if (g_stopAfter < 0) return 0;
    if (g_stopAfter == 0) return 1;
    --g_stopAfter;
    return 0;
}

int outputOpen() {
    Lock l(g_lock);
    // A prepared result is returned as it is and opens nothing: even a prepared 40 leaves later
    // writes failing with -1 if no output was open.
    if (!g_openResults.empty()) {
        const int r = g_openResults.front();
        g_openResults.pop_front();
        return r;
    }
    if (g_outputOpen) return -2;
    g_outputOpen = g_outputExists = true;
    g_output.clear();
    return kOutputHandle;
}

int outputWrite(int handle, const char *text) {
    Lock l(g_lock);
    if (handle != kOutputHandle || !g_outputOpen) return -1;
    g_output += text;
    return static_cast<int>(std::strlen(text));
}

void outputFinish(int handle, HttpRequestCtx *request) {
    Lock l(g_lock);
    if (handle != kOutputHandle || !g_outputOpen) return;
    g_outputOpen = false;
    // Must come before the clear below. Without a request the collected text is dropped and no
    // answer is recorded.
    if (request != nullptr) g_answers.push_back(BasicAnswer{request, true, g_output});
    g_outputExists = false;
    g_output.clear();
}

void sendText(HttpRequestCtx *request, const char *text) {
    Lock l(g_lock);
    g_answers.push_back(BasicAnswer{request, false, text});
}

// Filled by position, so the order must follow the members of BI_Services.
const BI_Services kServices = {readVal,    writeVal,    hmiOpen,      sleepMs, stopScheduled,
                               outputOpen, outputWrite, outputFinish, sendText};

// Only its address is used, as a recognisable request; code must not read through the cast
// pointer.
char g_request;

// Its initialisation registers basicReset() with the shared reset; the value itself isn't read.
const bool registered = onReset(basicReset);

} // namespace

const BI_Services *basicServices() { return &kServices; }

HttpRequestCtx *basicRequest() { return reinterpret_cast<HttpRequestCtx *>(&g_request); }

// Streams should be closed before a reset: one still open keeps its name, and a later flush would
// create that file again.
void basicReset() {
    Lock l(g_lock);
    g_values.clear();
    g_writes.clear();
    g_files.clear();
    g_folders.clear();
    g_opened.clear();
    g_sleeps.clear();
    g_onSleep = nullptr;
    g_stopAfter = -1;
    g_openResults.clear();
    g_outputOpen = g_outputExists = false;
    g_output.clear();
    g_answers.clear();
}

void basicSetValue(const std::string &name, const std::string &value) {
    Lock l(g_lock);
    g_values[name] = value;
}

// An unknown name and an empty value both give "".
std::string basicValue(const std::string &name) {
    Lock l(g_lock);
    auto it = g_values.find(name);
    return it != g_values.end() ? it->second : "";
}

std::vector<std::pair<std::string, std::string>> basicWrites() {
    Lock l(g_lock);
    return g_writes;
}

// The name must be in folded form: hmiOpen() looks up "a.txt" when asked for "./a.txt", so content
// stored under "./a.txt" would not be found.
void basicSetFile(const std::string &name, const std::string &content) {
    Lock l(g_lock);
    g_files[name] = content;
}

void basicAddFolder(const std::string &name) {
    Lock l(g_lock);
    g_folders.insert(name);
}

bool basicHasFile(const std::string &name) {
    Lock l(g_lock);
    return g_files.count(name) != 0;
}

std::string basicFile(const std::string &name) {
    Lock l(g_lock);
    auto it = g_files.find(name);
    return it != g_files.end() ? it->second : "";
}

std::vector<std::string> basicOpenedNames() {
    Lock l(g_lock);
    return g_opened;
}

std::vector<unsigned long> basicSleeps() {
    Lock l(g_lock);
    return g_sleeps;
}

void basicOnSleep(std::function<void(unsigned long)> hook) {
    Lock l(g_lock);
    g_onSleep = std::move(hook);
}

void basicStopAfter(int checks) {
    Lock l(g_lock);
    g_stopAfter = checks;
}

// Replaces results still waiting; once these are used up, outputOpen() opens normally again.
void basicOutputOpenResults(std::vector<int> results) {
    Lock l(g_lock);
    g_openResults.assign(results.begin(), results.end());
}

std::vector<BasicAnswer> basicAnswers() {
    Lock l(g_lock);
    return g_answers;
}

bool basicOutputExists() {
    Lock l(g_lock);
    return g_outputExists;
}

} // namespace fake
