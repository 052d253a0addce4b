/*
 * Backs the editor library's file callbacks with two in-memory maps, and its time functions with a
 * clock that tests move by hand. fakeRecord() hands out the callbacks; they turn a handle into an
 * OpenFile slot, work on the bytes stored under the slot's name and log the call with its result.
 * The maps, slot tables, log and capacity are shared by the whole process under g_lock, so a test
 * has to reset them before it relies on their contents. httpClientReset() does that, then
 * registers a record with the library and puts the client's settings and sockets in a known state.
 */
#include "editor/editor_test_util.h"

#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/urlreq.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace lvltest {

namespace {

// Slot i of g_open is handle 32 + i, so the handles run from 32 to 63.
constexpr int kFirstHandle = 32;
constexpr int kHandles = 32;

struct OpenFile {
    std::string name;
    char mode = 0; // 0 free, 'r', 'w'
    // Moved by reads alone; writes append to the end of the bytes.
    size_t position = 0;
    bool hmi = false; // a file of the HMI folder (handles 1..31)
};

// g_openHmi has one slot more than this, so that a handle is its own index; slot 0 stays unused.
constexpr int kHmiHandles = 31;

std::recursive_mutex g_lock;
std::map<std::string, std::string> g_files; // by lower-case name
OpenFile g_open[kHandles];
std::map<std::string, std::string> g_hmiFiles; // by lower-case name
OpenFile g_openHmi[kHmiHandles + 1];
std::vector<std::string> g_calls;
size_t g_capacity = static_cast<size_t>(-1);

// HMI files are left out, so they take nothing from the capacity. The caller holds g_lock.
size_t usedBytes(void) {
    size_t used = 0;
    for (const auto &f : g_files) used += f.second.size();
    return used;
}

// Bytes the disk still takes.
size_t room(void) {
    // The capacity may be set below what is already stored: with 12 bytes held and a limit of 10
    // the unsigned difference would wrap to a huge number, so the answer is 0.
    const size_t used = usedBytes();
    return used < g_capacity ? g_capacity - used : 0;
}

using Hold = std::lock_guard<std::recursive_mutex>;

// Names differing in case alone reach the same file. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
std::string key(const char *name) {
    std::string k(name);
    for (char &c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

void note(const std::string &call) { g_calls.push_back(call); }

// Null for a number outside both ranges and for a slot that is not open, which lets the callbacks
// treat a bad handle and a closed one alike.
OpenFile *slot(int handle) {
    OpenFile *f = nullptr;
    if (handle >= 1 && handle <= kHmiHandles)
        f = &g_openHmi[handle];
    else if (handle >= kFirstHandle && handle < kFirstHandle + kHandles)
        f = &g_open[handle - kFirstHandle];
    return f != nullptr && f->mode != 0 ? f : nullptr;
}

// The reference points into the map, so callers change the stored bytes through it while they hold
// g_lock. An absent name would be created empty by the lookup.
std::string &content(const OpenFile *f) { return f->hmi ? g_hmiFiles[f->name] : g_files[f->name]; }

// A read open of a name the RAM disk does not hold, from the HMI folder.
int openHmi(const std::string &k) {
    for (int i = 1; i <= kHmiHandles; ++i) {
        if (g_openHmi[i].mode != 0) continue;
        g_openHmi[i] = {k, 'r', 0, true};
        return i;
    }
    return -1;
}

// With anyMode false just writers count, otherwise readers do too. HMI handles are not looked at.
bool inUse(const std::string &k, bool anyMode) {
    for (const OpenFile &f : g_open)
        if (f.mode != 0 && f.name == k && (anyMode || f.mode == 'w')) return true;
    return false;
}

// Answers a handle, -1 for a missing file, bad arguments or no free slot, and -2 for a file in
// use. A name in both maps is read from the RAM disk.
int open(const char *name, const char *mode) {
    Hold h(g_lock);
    int result = -1;
    if (name != nullptr && name[0] != '\0' && mode != nullptr) {
        const std::string k = key(name);
        const char m = mode[0];
        if (m == 'r' && g_files.count(k) == 0 && g_hmiFiles.count(k) != 0) {
            result = openHmi(k);
        } else if ((m == 'r' && g_files.count(k) != 0) || m == 'w' || m == 'a') {
            // Readers may share a file, but a writer needs it alone: opening "r" twice works,
            // while "w" during a read gives -2.
            if (inUse(k, m != 'r')) {
                result = -2;
            } else {
                for (int i = 0; i < kHandles; ++i) {
                    if (g_open[i].mode != 0) continue;
                    // Emptying waits until a slot is found, so a refused open leaves the bytes
                    // intact. Mode 'a' skips it and keeps the old bytes; the lookup below creates
                    // the file when it is new.
                    if (m == 'w') g_files[k].clear();
                    g_files[k];
                    g_open[i] = {k, m == 'r' ? 'r' : 'w', 0};
                    result = kFirstHandle + i;
                    break;
                }
            }
        }
    }
    note(std::string("open ") + (name != nullptr ? name : "(null)") + " " + (mode != nullptr ? mode : "(null)") +
         " = " + std::to_string(result));
    return result;
}

int getc(int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    int result = -1;
    // Through unsigned char a stored 0xFF byte comes back as 255 and cannot be mistaken for the -1
    // at the end.
    if (f != nullptr && f->mode == 'r' && f->position < content(f).size())
        result = static_cast<unsigned char>(content(f)[f->position++]);
    note("getc " + std::to_string(handle) + " = " + std::to_string(result));
    return result;
}

int putc(int character, int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    int result = -1;
    if (f != nullptr && f->mode == 'w') {
        content(f) += static_cast<char>(character);
        result = character & 0xFF;
    }
    note("putc " + std::to_string(handle) + " = " + std::to_string(result));
    return result;
}

int close(int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    // Mode 0 frees the slot, so closing the same handle again answers -1 unless it was reused.
    if (f != nullptr) f->mode = 0;
    note("close " + std::to_string(handle));
    return f != nullptr ? 0 : -1;
}

int size(int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    const int result = f != nullptr ? static_cast<int>(content(f).size()) : 0;
    note("size " + std::to_string(handle) + " = " + std::to_string(result));
    return result;
}

int write(const void *buffer, int, int count, int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    int result = 0;
    if (f != nullptr && f->mode == 'w' && buffer != nullptr && count > 0) {
        // With a capacity of 300 and 256 bytes held, a write of 100 takes 44 and reports 44.
        const size_t taken = std::min(static_cast<size_t>(count), room());
        content(f).append(static_cast<const char *>(buffer), taken);
        result = static_cast<int>(taken);
    }
    note("write " + std::to_string(count) + " = " + std::to_string(result));
    return result;
}

int putString(const char *text, int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    int result = 0;
    if (f != nullptr && f->mode == 'w' && text != nullptr) {
        content(f) += text;
        result = static_cast<int>(std::strlen(text));
    }
    note("putstring " + std::to_string(handle) + " = " + std::to_string(result));
    return result;
}

int read(void *buffer, int, int count, int handle) {
    Hold h(g_lock);
    OpenFile *f = slot(handle);
    int result = 0;
    if (f != nullptr && f->mode == 'r' && buffer != nullptr && count > 0) {
        const std::string &bytes = content(f);
        const size_t n = std::min(static_cast<size_t>(count), bytes.size() - f->position);
        std::memcpy(buffer, bytes.data() + f->position, n);
        f->position += n;
        result = static_cast<int>(n);
    }
    note("read " + std::to_string(count) + " = " + std::to_string(result));
    return result;
}

int remove(const char *name) {
    Hold h(g_lock);
    int result = 0;
    if (name != nullptr && name[0] != '\0') {
        const std::string k = key(name);
        // Absence is tested before use: -1 for no such file, -2 while a handle has it open. An
        // empty or null name answers 0.
        result = g_files.count(k) == 0 ? -1 : inUse(k, true) ? -2 : 0;
        if (result == 0) g_files.erase(k);
    }
    note(std::string("delete ") + (name != nullptr ? name : "(null)") + " = " + std::to_string(result));
    return result;
}

// --- The clock ---------------------------------------------------------------------------

std::atomic<time_t> g_wall{0};
std::atomic<uint64_t> g_monotonic{0};
std::mutex g_sleepLock;
std::vector<uint32_t> g_sleeps;

// Follows the monotonic count in whole seconds: 1500 ms after the start it is one second later.
time_t wallTime(void) { return g_wall.load() + static_cast<time_t>(g_monotonic.load() / 1000); }
uint64_t monotonicMs(void) { return g_monotonic.load(); }
// Returns at once; the length is logged and added to the clock, so waiting loops finish without
// real delay.
void sleepMs(uint32_t ms) {
    {
        std::lock_guard<std::mutex> hold(g_sleepLock);
        g_sleeps.push_back(ms);
    }
    g_monotonic += ms;
}

} // namespace

webEditorDllInitInfo fakeRecord(int port) {
    webEditorDllInitInfo info;
    // Callbacks not assigned below stay null.
    std::memset(&info, 0, sizeof info);
    info.infoVersion = 1;
    info.scadaSrvrPortNbr = port;
    info.LVL_SCADASRVR_RA_fileOpen = open;
    info.LVL_SCADASRVR_RA_fileGetc = getc;
    info.LVL_SCADASRVR_RA_filePutc = putc;
    info.LVL_SCADASRVR_RA_fileClose = close;
    info.LVL_SCADASRVR_RA_fileSize = size;
    info.LVL_SCADASRVR_RA_filePutString = putString;
    info.LVL_SCADASRVR_RA_fileRead = read;
    info.LVL_SCADASRVR_RA_fileWrite = write;
    info.LVL_SCADASRVR_RA_fileDelete = remove;
    return info;
}

// Slots are cleared along with the maps, since content() on a slot left open would put an empty
// file back.
void fakeRamDiskReset() {
    Hold h(g_lock);
    g_files.clear();
    for (OpenFile &f : g_open) f = OpenFile{};
    for (OpenFile &f : g_openHmi) f = OpenFile{};
    g_hmiFiles.clear();
    g_calls.clear();
    g_capacity = static_cast<size_t>(-1);
}

void fakeSetHmiFile(const std::string &name, const std::string &content) {
    Hold h(g_lock);
    g_hmiFiles[key(name.c_str())] = content;
}

void fakeSetCapacity(size_t bytes) {
    Hold h(g_lock);
    g_capacity = bytes;
}

std::vector<std::string> fakeCalls() {
    Hold h(g_lock);
    return g_calls;
}

// Bypasses the capacity, the in-use check and the call log.
void fakeSetFile(const std::string &name, const std::string &content) {
    Hold h(g_lock);
    g_files[key(name.c_str())] = content;
}

size_t fakeFileCount() {
    Hold h(g_lock);
    return g_files.size();
}

size_t fakeBytes() {
    Hold h(g_lock);
    return usedBytes();
}

bool fakeHasFile(const std::string &name) {
    Hold h(g_lock);
    return g_files.count(key(name.c_str())) != 0;
}

// A missing file and an empty one both give ""; fakeHasFile() tells them apart.
std::string fakeFile(const std::string &name) {
    Hold h(g_lock);
    auto it = g_files.find(key(name.c_str()));
    return it != g_files.end() ? it->second : "";
}

// The values are set before the seam is installed, so the library never reads an earlier test's
// time through it. They are globals, so two clocks alive together would share one time.
FakeClock::FakeClock(time_t wall) {
    g_wall = wall;
    g_monotonic = 0;
    {
        std::lock_guard<std::mutex> hold(g_sleepLock);
        g_sleeps.clear();
    }
    const SYS_TimeSeam seam = {wallTime, monotonicMs, sleepMs, nullptr, nullptr};
    SYS_setTimeSeam(&seam);
}

FakeClock::~FakeClock() { SYS_setTimeSeam(nullptr); }

void FakeClock::advanceMs(uint64_t ms) { g_monotonic += ms; }

std::vector<uint32_t> FakeClock::sleeps() {
    std::lock_guard<std::mutex> hold(g_sleepLock);
    return g_sleeps;
}

InFolder::InFolder() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
    old_ = cwd;
    if (chdir(dir_.path().c_str()) != 0) std::abort();
}

// dir_ is destroyed after this body, so the process has already left the folder by then.
InFolder::~InFolder() {
    if (chdir(old_.c_str()) != 0) std::abort();
}

} // namespace lvltest

namespace lvltest {

// Sorts its own copy. An even count gives the upper middle value: 1, 2, 3, 4 yields 3.
double medianOf(std::vector<double> times) {
    if (times.empty()) return 0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void httpClientReset() {
    // Has to precede the assignments below, which it would otherwise wipe.
    std::memset(&Pevrix, 0, sizeof Pevrix);
    Pevrix.keep_alive = 1;
    Pevrix.http_version = 1;
    Pevrix.srv_utf8_en = 1;
    fakeRamDiskReset();
    webEditorDllInitInfo record = fakeRecord(8081);
    LVL_InitWebEditorCallBack(&record);
    KL_closeKeepAliveSocket(0);
    SRVR_closeRelay();
    for (int i = 1; i <= 3; ++i) SRVR_CloseSocket(i);
    for (int h : {4096, 4097}) BISL_close(h);
    LV_clearCookies();
    SRVR_Initialize();
    srv_contimeo_ms = 2000;
    srv_rcvtimeo_ms = 3000;
    srv_sndtimeo_ms = 2000;
    useRemoteFileServer = 0;
    useRemoteDataServer = 0;
    debug_flags = 0;
    g_forceReloadFile = 0;
}

} // namespace lvltest
