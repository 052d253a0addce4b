// Stand-ins for the runtime's modules that are not built yet. Each lives
// here until its module is written; the module's header declares it.
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/lvsystem.h"
#include "editor/runtime/container.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/perco.h"
#include "editor/base/standin_record.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <cstring>
#include <strings.h>
#include <cstdio>
#include <string>

// --- PPO list and TCR records: no list, no records ----------------------------------
// Without TCR records a name resolves to its references' values.
const char *PPO_resolve(const char *name) { return resolveInfoName(name); }
int PPO_getValue(const char *, char *buffer) {
    if (buffer != nullptr) buffer[0] = '\0';
    return 0;
}
const char *PPO_getValuePtr(const char *) { return nullptr; }
PPO_OrderStandIn g_ppoOrderStandIn;
int PPO_OrderValuesUpdate(int force, int) {
    ++g_ppoOrderStandIn.calls;
    g_ppoOrderStandIn.lastForce = force;
    return g_ppoOrderStandIn.result;
}
void PPO_setReady(int ready) { SI_record("PPO_setReady " + std::to_string(ready)); }
uint32_t g_read_err_max = 3;
uint32_t PPO_getNrOfEntries(void) { return static_cast<uint32_t>(SI_answer("PPO_getNrOfEntries", 0)); }
void PPO_restoreNrOfEntries(uint32_t n) { SI_record("PPO_restoreNrOfEntries " + std::to_string(n)); }
void PPO_ReadFileUpdate(void) {}
int PPO_writeToPLC(const char *, const char *) { return 0; }
int PPO_updateFromPLC(void) { return 0; }
int TCR_readFormatedPPOValue(const char *, char *) { return 1; }
int TCR_writeFormatedPPOValue(const char *, char *) { return 1; }

// --- Message handler -----------------------------------------------------------------
void MH_lostFocus_fromMouseEvent(void) {}

// --- Language heap: not taken yet -----------------------------------------------------
uint32_t LR_TopHeap;
uint32_t LR_MaxHeap;

char *LR_getBuffer(void) {
    static char buffer[LR_BUFFER_SIZE];
    return buffer;
}

// --- View manager -------------------------------------------------------------------------
std::atomic<uint8_t> VM_running{1};
std::atomic<uint8_t> VM_Enabled{1};
int32_t g_warn_btn_param;

void VM_enabled(int on) { VM_Enabled = on != 0 ? 1 : 0; }
int VM_isEnabled(void) { return VM_Enabled.load(); }
void VM_exit(void) { VM_running = 0; }
const char *VM_getDialogBoxName(void) { return ""; }
void scheduleFullRedraw(void) { SI_record("scheduleFullRedraw"); }

// The start clears the heaps as the view manager's first start does, then
// idles without the library lock until the loop is told to end.
int startLumivex(const char *) {
    if (os_lib_lock()) {
        MU_init();
        MU_init2();
        MU_init3();
        MU_init4();
        DS_Initialize();
        os_lib_unlock();
    }
    while (VM_running.load() != 0) SYS_Sleep(20);
    return 0;
}

// --- Recorded requests of the view manager ---------------------------------------------
namespace {
std::string text(const char *s) { return s != nullptr ? s : "(null)"; }
} // namespace

char req_page[1024];
uint32_t req_new_page;
uint32_t req_new_page_trigger;
uint8_t VM_LoadingVad;
uint8_t fileNotFound;
uint8_t fullRedraw = 1;
uint8_t VM_failed;
char VM_DialogBox[260];
uint32_t VM_RefreshPeriod = 1000;

// Clearing all forgets the project's tags; the view itself is not kept here.
void VM_ClearAll(void) {
    SI_record("VM_ClearAll");
    HT_resetParameters();
}
void VM_Abort(int force) {
    SI_record("VM_Abort " + std::to_string(force));
    if (force != 0) VM_failed = 1;
}
void loadPicture(int kind) { SI_record("loadPicture " + std::to_string(kind) + " " + text(req_page)); }
int VM_isRemoteURL(const char *url) {
    return url != nullptr && (prefixicmp("http://", url) != 0 || prefixicmp("https://", url) != 0 ||
                              prefixicmp("vnc://", url) != 0)
               ? 1
               : 0;
}

void VM_requestPicture(const char *name) { SI_record("VM_requestPicture " + text(name)); }
void VM_requestLoadHtmlFile(const char *url) { SI_record("VM_requestLoadHtmlFile " + text(url)); }
int VM_composeURL(char *buffer, int size, const char *base, const char *name) {
    SI_record("VM_composeURL " + text(base) + " " + text(name));
    if (buffer == nullptr || size < 1) return 0;
    const int n = std::snprintf(buffer, static_cast<size_t>(size), "http://remote/%s%s", base != nullptr ? base : "",
                                name != nullptr ? name : "");
    if (n < 0 || n >= size) {
        buffer[0] = '\0';
        return 0;
    }
    return n;
}
void VM_setKeyPadView(const char *name) { SI_record("VM_setKeyPadView " + text(name)); }
void VM_closeKeyPadView(void) { SI_record("VM_closeKeyPadView"); }
int VM_isDialogBoxOpened(void) { return SI_answer("VM_isDialogBoxOpened", 0); }
void VM_closeMBox(void) { SI_record("VM_closeMBox"); }
void VM_closeMsgBoxView(void) { SI_record("VM_closeMsgBoxView"); }
void VM_scheduleReloadCurrentVAD(int full) { SI_record("VM_scheduleReloadCurrentVAD " + std::to_string(full)); }
void scheduleNewRefresh(void) { SI_record("scheduleNewRefresh"); }
void scheduleRedraw(int kind) { SI_record("scheduleRedraw " + std::to_string(kind)); }

// --- Message handler and key queue ----------------------------------------------------------
int MH_selectObject(int index, int force) {
    SI_record("MH_selectObject " + std::to_string(index) + " " + std::to_string(force));
    return 0;
}
int selectObject(int index) {
    SI_record("selectObject " + std::to_string(index));
    return 0;
}
void MH_onSavedEditField(void) { SI_record("MH_onSavedEditField"); }
int SetKeyEvent(int source, const char *name) {
    SI_record("SetKeyEvent " + std::to_string(source) + " " + text(name));
    return 0;
}
int SetPressedKey(int source, int code) {
    SI_record("SetPressedKey " + std::to_string(source) + " " + std::to_string(code));
    return 0;
}

// --- Persistent containers, TCR formats, languages, HTML tags --------------------------------
void PCO_setModified(void) { SI_record("PCO_setModified"); }
void PCO_loadPersistentCO(void) { SI_record("PCO_loadPersistentCO"); }
// Without TCR records a format changes nothing.
int TCR_formatString(const char *, char *) { return 1; }
// No language texts are loaded.
int LR_readValue(const char *, char *, int) { return 0; }
const char *LR_readValuePtr(const char *) { return nullptr; }
int TCR_parseTcrFile(const char *fileName) {
    SI_record("TCR_parseTcrFile " + text(fileName));
    return SI_answer("TCR_parseTcrFile", 0);
}
int LR_parseCsvFile(const char *fileName) {
    SI_record("LR_parseCsvFile " + text(fileName));
    return 0;
}

// --- Page loading: the page read whole, no clearing, no layers ----------------------------
uint8_t vm_openDialogBoxRequired;
int16_t DLG_nObjects;

namespace {
char g_loadingFileName[260];
VmPoint g_mboxPosition;
int32_t g_groupCounter;
bool g_groupActive;
} // namespace

int VM_loadVadFile(const char *name, int, int) {
    safe_strncpy(g_loadingFileName, name != nullptr ? name : "", sizeof g_loadingFileName);
    // Pages are bytes: no text decoding.
    const int handle = Korvid_fileOpen(g_loadingFileName, "rb");
    if (handle < 1) return 404;
    const int answer = vadFileReader(handle);
    Korvid_fileClose(handle);
    return answer;
}

const char *VM_getLoadingFileName(void) { return g_loadingFileName; }

int VM_openMBox(const char *name, int x, int y, int) {
    if (name == nullptr || name[0] == '\0') return 0;
    g_mboxPosition = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    vm_openDialogBoxRequired = 104;
    return 1;
}

VmPoint VM_getMBoxPosition(void) { return g_mboxPosition; }

void VM_registerGroupStart(void) {
    ++g_groupCounter;
    g_groupActive = true;
}

void VM_registerGroupEnd(void) { g_groupActive = false; }

int32_t VM_getGroupIndex(void) { return g_groupActive ? g_groupCounter : -1; }
