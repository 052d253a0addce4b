#include "editor/base/lvlib_Linux.h"

#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLibVersion = 109;
constexpr int kDefaultPort = 80;
constexpr int kNameLimit = 300; // RAM-disk names hold at most 299 characters
constexpr int kBusyWaitMs = 2000;
// Every wait of a request the server's request thread makes through us.
constexpr uint32_t kRequestDeadlineMs = 2000;
constexpr int kStopFlushWaitMs = 1000;

// The copy of the server's record, and the pointer the forwarders go
// through; written under the library lock while binding.
webEditorDllInitInfo g_TLVLibWebEditorSOInitInfo;
webEditorDllInitInfo *g_PLVLibWebEditorSOInitInfo = &g_TLVLibWebEditorSOInitInfo;

std::atomic<int> isInited{0};
std::atomic<int> isStarted{0};
std::atomic<int> isNewURL{0};
// The first LVL_init's result (-1: none yet) and the first LVL_start.
std::atomic<int> g_initResult{-1};
std::atomic<bool> g_startTaken{false};

bool traced(void) { return Pevrix.debug_level > 1; }

void reportMissing(const char *forwarder, const char *what) {
    char text[160];
    std::snprintf(text, sizeof text, "%s() ERROR %s is NULL \n", forwarder, what);
    err_append(0, text, nullptr);
}

// The record's function, or null after the error line.
template <class Fn> Fn functionFor(const char *forwarder, Fn webEditorDllInitInfo::*field, const char *fieldName) {
    const webEditorDllInitInfo *record = g_PLVLibWebEditorSOInitInfo;
    if (record == nullptr) {
        reportMissing(forwarder, "g_PLVLibWebEditorSOInitInfo");
        return nullptr;
    }
    Fn fn = record->*field;
    if (fn == nullptr) reportMissing(forwarder, fieldName);
    return fn;
}

bool nameTooLong(const char *name) { return name != nullptr && strnlen(name, kNameLimit) >= kNameLimit; }

// Whether a value of the source type can be answered now: the PPO sources
// reach the editor's data server, which answers only once the start has
// initialised it. Anything answered before would be lost to that
// initialisation. Called under the library lock, which the start holds
// while it initialises.
bool valuesReady(int sourceType) {
    const bool ppo = sourceType == 1 || sourceType == 9;
    return !ppo || IS_DS_Initialized.load() != 0;
}

void traceHandle(const char *format, int handle) {
    if (traced()) log_append_int(0, format, handle);
}

} // namespace

// --- Entry points ---------------------------------------------------------------------

extern "C" {

LVL_EXPORT int LVL_init(int) {
    if (!os_lib_lock()) return 0;
    int result = g_initResult.load();
    if (result < 0) {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        result = init_Pevrix();
        if (result == 1) {
            log_append(0, "LVL_init()\n", nullptr);
            isInited = 1;
        } else {
            log_append(1, "init_Pevrix() failed!\n", nullptr);
            log_closeFile();
        }
        g_initResult = result;
    }
    os_lib_unlock();
    return result;
}

LVL_EXPORT int LVL_getLibVersion(void) { return kLibVersion; }

LVL_EXPORT void LVL_start(void) {
    char page[sizeof Pevrix.start_page];
    if (os_lib_lock()) {
        safe_strncpy(page, Pevrix.start_page, sizeof page);
        os_lib_unlock();
    } else {
        page[0] = '\0';
    }
    log_append(0, "LVL_start() with %s\n", page);
    // Only the first call runs the client; the flag is taken before it
    // starts, so a call made while it runs returns at once. That call comes
    // back when a stop ended the loop, and leaves the view as the stop left
    // it; later calls enable it again.
    if (!g_startTaken.exchange(true)) {
        start_Pevrix(nullptr);
        isStarted = 1;
        isNewURL = 0;
        return;
    }
    if (isStarted.load() != 0 && isNewURL.load() != 0) reloadStartPage();
    isNewURL = 0;
    VM_enabled(1);
}

LVL_EXPORT void LVL_stop(void) {
    // The exit is counted before the view is disabled: a start still coming
    // up then never enables the view after this stop (see startLumivex).
    VM_exit();
    VM_enabled(0);
    log_appendAndFlushWithin("LVL_stop()\n", kStopFlushWaitMs);
}

LVL_EXPORT int LVL_isInitialized(void) { return isInited.load(); }

LVL_EXPORT int LVL_read(const char *name, char *value, int size, int sourceType) {
    if (value == nullptr || size < 1) return 0;
    value[0] = '\0';
    if (name == nullptr) return 0;
    if (!os_lib_lockFor(kBusyWaitMs)) {
        err_appendUnboxed(0, "LVL_read() ERROR library busy [%s]\n", name);
        return LVL_BUSY;
    }
    if (!valuesReady(sourceType)) {
        os_lib_unlock();
        return LVL_NOT_READY;
    }
    // The server's request thread waits on this call: every wait of the
    // library under it ends within the deadline.
    SYS_DeadlineScope deadline(kRequestDeadlineMs);
    char buffer[260];
    buffer[0] = '\0';
    RW_readSource(buffer, name, sourceType);
    buffer[sizeof buffer - 1] = '\0';
    safe_strncpy(value, buffer, size);
    os_lib_unlock();
    return static_cast<int>(std::strlen(value));
}

LVL_EXPORT int LVL_write(const char *name, const char *value, int sourceType) {
    if (name == nullptr || value == nullptr) return LVL_REFUSED;
    if (!os_lib_lockFor(kBusyWaitMs)) {
        err_appendUnboxed(0, "LVL_write() ERROR library busy [%s]\n", name);
        return LVL_BUSY;
    }
    int result = LVL_NOT_READY;
    if (valuesReady(sourceType)) {
        SYS_DeadlineScope deadline(kRequestDeadlineMs);
        result = RW_writeSource(value, name, sourceType) != 0 ? LVL_TAKEN : LVL_REFUSED;
    }
    os_lib_unlock();
    return result;
}

LVL_EXPORT int LVL_InitWebEditorCallBack(const webEditorDllInitInfo *info) {
    if (!os_lib_lock()) return 0;
    std::memset(&g_TLVLibWebEditorSOInitInfo, 0, sizeof g_TLVLibWebEditorSOInitInfo);
    const bool logged = Pevrix.debug_level > 0;
    if (logged) log_append(0, "LVL_InitWebEditorCallBack() ...\n", nullptr);
    int result = 0;
    if (info != nullptr) {
        // The whole record as this build declares it (its size differs
        // between the device and this machine).
        std::memcpy(&g_TLVLibWebEditorSOInitInfo, info, sizeof g_TLVLibWebEditorSOInitInfo);
        if (logged) {
            log_append_int(0, "LVL_InitWebEditorCallBack() webEditorDllInitInfo infoVersion [%i] \n",
                           g_TLVLibWebEditorSOInitInfo.infoVersion);
            log_append_int(0, "LVL_InitWebEditorCallBack() webEditorDllInitInfo scadaSrvrPortNbr[%i]\n",
                           g_TLVLibWebEditorSOInitInfo.scadaSrvrPortNbr);
        }
        result = 1;
    }
    os_lib_unlock();
    return result;
}

LVL_EXPORT void LVL_setURL(const char *url) {
    if (url == nullptr) {
        log_append(0, "LVL_setURL(null)\n", nullptr);
        return;
    }
    if (!os_lib_lock()) return;
    isNewURL = 1;
    safe_strncpy(Pevrix.start_page, url, sizeof Pevrix.start_page);
    os_lib_unlock();
    log_append(0, "LVL_setURL(%s)\n", url);
}

LVL_EXPORT void LVL_setKorvidType(int) {}

LVL_EXPORT void LVL_setStartProcessDir(const char *folder) {
    if (!os_lib_lock()) return;
    if (folder == nullptr)
        Pevrix.startProcessDir[0] = '\0';
    else
        safe_strncpy(Pevrix.startProcessDir, folder, sizeof Pevrix.startProcessDir);
    os_lib_unlock();
}

LVL_EXPORT int WebEditorScadaSrvPortNbr(void) {
    if (isInited.load() == 0) {
        err_append(0, "WebEditorScadaSrvPortNbr() ERROR LVLib is not Inited\n", nullptr);
        return kDefaultPort;
    }
    int port = 0;
    if (os_lib_lock()) {
        if (g_PLVLibWebEditorSOInitInfo != nullptr) port = g_PLVLibWebEditorSOInitInfo->scadaSrvrPortNbr;
        os_lib_unlock();
    }
    return port < 1 ? kDefaultPort : port;
}

} // extern "C"

int WebEditorScadaSrvPort(void) {
    const int port = g_PLVLibWebEditorSOInitInfo != nullptr ? g_PLVLibWebEditorSOInitInfo->scadaSrvrPortNbr : 0;
    return port < 1 ? kDefaultPort : port;
}

// --- Forwarders -------------------------------------------------------------------------

int WebEditorScadaSrv_RA_FileOpen(const char *name, const char *mode) {
    if (traced()) log_append(0, "WebEditorScadaSrv_RA_FileOpen() [%s]\n", name);
    if (nameTooLong(name)) {
        err_append(0, "WebEditorScadaSrv_RA_FileOpen() ERROR name too long \n", nullptr);
        return -1;
    }
    auto open = functionFor("WebEditorScadaSrv_RA_FileOpen", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileOpen,
                            "LVL_SCADASRVR_RA_fileOpen");
    if (open == nullptr) return -1;
    const int result = open(name, mode);
    if (result < 0) {
        err_append(0, "WebEditorScadaSrv_RA_FileOpen() failed for [%s] \n", name);
        err_append_int(0, "WebEditorScadaSrv_RA_FileOpen() failed returned [%i] \n", result);
    }
    traceHandle("WebEditorScadaSrv_RA_FileOpen() return [%i]\n", result);
    return result;
}

int WebEditorScadaSrv_RA_fileGetc(int handle) {
    traceHandle("WebEditorScadaSrv_RA_fileGetc() [%i]\n", handle);
    auto getc = functionFor("WebEditorScadaSrv_RA_fileGetc", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileGetc,
                            "LVL_SCADASRVR_RA_fileGetc");
    if (getc == nullptr) return -1;
    const int result = getc(handle);
    // A byte is file content; only the end or a failure is traced.
    if (result < 0) traceHandle("WebEditorScadaSrv_RA_fileGetc() return [%i]\n", result);
    return result;
}

int WebEditorScadaSrv_RA_filePutc(int character, int handle) {
    traceHandle("WebEditorScadaSrv_RA_filePutc() [%i]\n", handle);
    auto putc = functionFor("WebEditorScadaSrv_RA_filePutc", &webEditorDllInitInfo::LVL_SCADASRVR_RA_filePutc,
                            "LVL_SCADASRVR_RA_filePutc");
    return putc != nullptr ? putc(character, handle) : -1;
}

int WebEditorScadaSrv_RA_fileClose(int handle) {
    traceHandle("WebEditorScadaSrv_RA_fileClose() [%i]\n", handle);
    auto close = functionFor("WebEditorScadaSrv_RA_fileClose", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileClose,
                             "LVL_SCADASRVR_RA_fileClose");
    return close != nullptr ? close(handle) : 0;
}

int WebEditorScadaSrv_RA_fileSize(int handle) {
    traceHandle("WebEditorScadaSrv_RA_fileSize() [%i]\n", handle);
    auto size = functionFor("WebEditorScadaSrv_RA_fileSize", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileSize,
                            "LVL_SCADASRVR_RA_fileSize");
    if (size == nullptr) return 0;
    const int result = size(handle);
    traceHandle("WebEditorScadaSrv_RA_fileSize() return [%i]\n", result);
    return result;
}

int WebEditorScadaSrv_RA_filePutString(const char *text, int handle) {
    traceHandle("WebEditorScadaSrv_RA_filePutString() [%i]\n", handle);
    auto putString =
        functionFor("WebEditorScadaSrv_RA_filePutString", &webEditorDllInitInfo::LVL_SCADASRVR_RA_filePutString,
                    "LVL_SCADASRVR_RA_filePutString");
    return putString != nullptr ? putString(text, handle) : -1;
}

int WebEditorScadaSrv_RA_fileRead(void *buffer, int size, int count, int handle) {
    traceHandle("WebEditorScadaSrv_RA_fileRead() [%i]\n", handle);
    auto read = functionFor("WebEditorScadaSrv_RA_fileRead", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileRead,
                            "LVL_SCADASRVR_RA_fileRead");
    if (read == nullptr) return 0;
    const int result = read(buffer, size, count, handle);
    traceHandle("WebEditorScadaSrv_RA_fileRead() read [%i]\n", result);
    return result;
}

int WebEditorScadaSrv_RA_fileWrite(const void *buffer, int size, int count, int handle) {
    traceHandle("WebEditorScadaSrv_RA_fileWrite() [%i]\n", handle);
    auto write = functionFor("WebEditorScadaSrv_RA_fileWrite", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileWrite,
                             "LVL_SCADASRVR_RA_fileWrite");
    return write != nullptr ? write(buffer, size, count, handle) : -1;
}

int WebEditorScadaSrv_RA_fileDelete(const char *name) {
    if (traced()) log_append(0, "WebEditorScadaSrv_RA_fileDelete() [%s]\n", name);
    if (nameTooLong(name)) {
        err_append(0, "WebEditorScadaSrv_RA_fileDelete() ERROR name too long \n", nullptr);
        return -1;
    }
    auto remove = functionFor("WebEditorScadaSrv_RA_fileDelete", &webEditorDllInitInfo::LVL_SCADASRVR_RA_fileDelete,
                              "LVL_SCADASRVR_RA_fileDelete");
    return remove != nullptr ? remove(name) : -1;
}
