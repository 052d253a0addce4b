// The benchmarks' entry points, linked with the editor library's objects
// into a module of their own (never into lvwebeditor.so): they reach the
// file API, the zip reader and the page reader, which the library does not
// export, under the library lock as every entry point runs.
#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "common/stringcmp.h"
#include "editor/base/srvr_task.h"
#include "editor/call_record.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/viewmanager.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Every character of the file opened "rt" through Korvid_fileGetc; the
// count, -1 when it does not open.
extern "C" LVL_EXPORT int LVL_benchGetcFile(const char *name) {
    if (!os_lib_lock()) return -1;
    int count = -1;
    const int handle = Korvid_fileOpen(name, "rt");
    if (handle > 0) {
        count = 0;
        while (Korvid_fileGetc(handle) >= 0) ++count;
        Korvid_fileClose(handle);
    }
    os_lib_unlock();
    return count;
}

// Every line of the file opened "rt" through Korvid_fileReadln with lines
// of size bytes; the bytes stored, -1 when it does not open.
extern "C" LVL_EXPORT int LVL_benchReadlnFile(const char *name, int size) {
    if (size < 1 || !os_lib_lock()) return -1;
    int stored = -1;
    const int handle = Korvid_fileOpen(name, "rt");
    if (handle > 0) {
        std::vector<char> line(static_cast<size_t>(size));
        stored = 0;
        for (int end = 0; end == 0;) stored += Korvid_fileReadln(line.data(), size, handle, &end);
        Korvid_fileClose(handle);
    }
    os_lib_unlock();
    return stored;
}

// The page benchmark's entries: the page cleared (objects and heap 1), and
// one page read from the RAM disk at debug_level 1 with "TestP" painters,
// answering the objects made, -1 when the page did not load.
extern "C" LVL_EXPORT int LVL_benchClearPage(void) {
    if (!os_lib_lock()) return -1;
    static bool registered = false;
    if (!registered) PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
    registered = true;
    Pevrix.debug_level = 1;
    OB_DeleteAllObjects();
    MU_init();
    os_lib_unlock();
    return 0;
}

extern "C" LVL_EXPORT int LVL_benchLoadVad(const char *name) {
    if (!os_lib_lock()) return -1;
    const int objects = VM_loadVadFile(name, 0, 0) == 0 ? OB_HowManyObjects() : -1;
    os_lib_unlock();
    return objects;
}

// The zip of the RAM disk unpacked into RAM-disk files; the entries handled.
extern "C" LVL_EXPORT int LVL_benchDecompress(const char *name) {
    if (!os_lib_lock()) return -1;
    const int entries = Decompress(name, nullptr, 0, 0, 0);
    os_lib_unlock();
    return entries;
}

// One start page loaded as the refresh loop loads it, from a fresh project
// heap; loadHtmlFile's answer. The stand-ins' record is emptied, so runs do
// not pile it up.
extern "C" LVL_EXPORT int LVL_benchStartPage(const char *url) {
    if (!os_lib_lock()) return -1;
    MU_init2();
    HT_resetParameters();
    HT_resetContainers();
    const int answer = loadHtmlFile(url);
    SI_clearCalls();
    os_lib_unlock();
    return answer;
}

// A tag's value after a start page (256 bytes); 1 when there is one.
extern "C" LVL_EXPORT int LVL_benchReadTag(const char *name, char *buffer) {
    if (!os_lib_lock()) return 0;
    const char *value = HT_readValPtrOrNull(name);
    safe_strncpy(buffer, value != nullptr ? value : "", 256);
    os_lib_unlock();
    return value != nullptr ? 1 : 0;
}

// The project cache of the start page with the "TestP" painter registered;
// VM_cacheProject's answer.
extern "C" LVL_EXPORT int LVL_benchCacheProject(const char *url) {
    if (!os_lib_lock()) return -1;
    static bool registered = false;
    if (!registered) PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
    registered = true;
    MU_init2();
    HT_resetParameters();
    HT_resetContainers();
    const int answer = VM_cacheProject(url, nullptr, 1);
    SI_clearCalls();
    os_lib_unlock();
    return answer;
}

// A fetch from a server into the RAM disk, ignoring the cache; its code.
extern "C" LVL_EXPORT int LVL_benchFetch(const char *host, const char *path) {
    if (!os_lib_lock()) return -1;
    const int code = KorvidLinkGetFile_Impl(host, nullptr, path, nullptr, 1);
    os_lib_unlock();
    return code;
}

// The PPO benchmark's entries: a TCR file read from the RAM disk into fresh
// indexes (0, or -1 when it could not be read), and a list of the first n
// symbols' records filled once by the recording readers with the value v;
// then one batch update, answering its result.
extern "C" LVL_EXPORT int LVL_benchParseTcr(const char *name) {
    if (!os_lib_lock()) return -1;
    HT_isInitialized = 1;
    MU_init2();
    const int answer = TCR_parseTcrFile(name);
    const int found = TCR_getTcrPointerWithSymbol("sym19999") != nullptr ? answer : -1;
    os_lib_unlock();
    return found;
}

// A peer on 127.0.0.1 that plays the remote server of the batch update:
// it keeps each ordered part's names and answers that part's ReadFile with
// one "name=value" line per name, as a server of this system's kind does.
namespace {
class OrderingPeer {
  public:
    explicit OrderingPeer(std::string value) : value_(std::move(value)) {
        peer_.respond([this](const std::string &request) { return answer(request); });
    }
    std::string host() const { return peer_.host(); }

  private:
    lvltest::LoopbackPeer::Answer answer(const std::string &request) {
        const std::string line = request.substr(0, request.find(" HTTP/"));
        const std::string order = "GET /cgi-bin/OrderValues.exe?", read = "GET /cgi-bin/ReadFile.exe?";
        std::string body;
        std::lock_guard<std::mutex> hold(lock_);
        if (line.rfind(order, 0) == 0) {
            // "<file>_k+dummy+<period>+name+name..."
            std::vector<std::string> fields;
            for (size_t at = order.size(); at <= line.size();) {
                const size_t plus = std::min(line.find('+', at), line.size());
                fields.push_back(line.substr(at, plus - at));
                at = plus + 1;
            }
            if (fields.size() >= 3) parts_[fields[0]].assign(fields.begin() + 3, fields.end());
            body = "Done.\n";
        } else if (line.rfind(read, 0) == 0) {
            for (const std::string &name : parts_[line.substr(read.size())]) body += name + "=" + value_ + "\n";
        }
        return {{{lvltest::httpAnswer(200, "Connection: keep-alive\r\n", body), 0}}, lvltest::LoopbackPeer::End::Keep};
    }
    lvltest::LoopbackPeer peer_;
    std::string value_;
    std::mutex lock_;
    std::map<std::string, std::vector<std::string>> parts_;
};
std::unique_ptr<OrderingPeer> g_orderingPeer;
} // namespace

extern "C" LVL_EXPORT int LVL_benchFillPpoList(int n, int value) {
    if (!os_lib_lock()) return -1;
    MU_init();
    PPO_destroyList();
    PPO_ClearAll();
    encodingPPO = 1;
    remoteServiceId = 1;
    int added = 0;
    char symbol[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(symbol, sizeof symbol, "sym%d", i);
        TcrRecord *record = TCR_getTcrPointerWithSymbol(symbol);
        if (record != nullptr) added += PPO_addToList(TCR_getFormatedName(record), record);
    }
    SRVR_closeRelay();
    g_orderingPeer = std::make_unique<OrderingPeer>(std::to_string(value));
    if (SetRemoteHost(g_orderingPeer->host().c_str()) == 0) added = -1;
    os_lib_unlock();
    return added;
}

extern "C" LVL_EXPORT int LVL_benchPpoUpdate(char *firstValue) {
    if (!os_lib_lock()) return -1;
    const int answer = PPO_OrderValuesUpdate(0, 500);
    const char *value = PPO_getValuePtr("DRV:item0");
    safe_strncpy(firstValue, value != nullptr ? value : "", 256);
    os_lib_unlock();
    return answer;
}
