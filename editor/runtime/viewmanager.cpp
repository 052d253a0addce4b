/*
 * Runs the view. startLumivex prepares the runtime and then repeats VM_refreshCycle, which handles
 * input, loads requested pages and dialogs, refreshes values and redraws until a stop flag is set.
 * Other code mostly does not load or draw itself: it leaves a name in req_page or g_dialogBox and
 * raises a request flag that the loop picks up. A dialog is loaded on top of the page's objects
 * and heap; the DLG_ marks remember where the page ended, so closing it cuts everything back.
 * Shared state is handled under the library lock, which is given up while sleeping.
 */
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/runtime/startpage.h"

#include "common/codepage.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lin_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_task.h"
#include "editor/codesys/codesys.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/ibutton.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/perco.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// --- State ------------------------------------------------------------------------------------
std::atomic<uint8_t> VM_running{1};
std::atomic<uint8_t> VM_Enabled{1};
std::atomic<uint8_t> VM_failed{0};
std::atomic<uint8_t> VM_Reboot{0};
std::atomic<uint32_t> VM_RefreshPeriod{1000};

// The kind of the pending request: 1 loads the project address in req_page, 2 jumps to a page, 3
// reloads the page and 7 reloads it in full. 0 means none. The trigger holds the same kind, but
// only until VM_loadNewPage looks at the request; cycleWork skips the value refresh while it is
// set.
std::atomic<uint32_t> req_new_page{0};
std::atomic<uint32_t> req_new_page_trigger{0};
char req_page[VM_REQ_PAGE_SIZE];
uint8_t VM_reloadingProject;

// 1 and 2 ask the loop for a full redraw, 3 for a partial one, 0 for none.
std::atomic<uint8_t> req_new_redraw{0};
int16_t req_new_redraw_from_objId = -1;
uint8_t fullRedraw = 1;
// Catches a full redraw asked for while one is being drawn. VM_redraw clears it before drawing and
// copies it into fullRedraw afterwards, so the next pass is full again.
uint8_t schedule_full_redraw;
std::atomic<uint8_t> req_new_refresh{0};
uint8_t VM_firstRedraw;
// VM_redraw draws nothing while this is nonzero, and VM_init sets it to 1.
uint32_t suppressRegularRedraw;
uint8_t fileNotFound;
uint8_t VM_LoadingVad;
uint8_t VM_hasViewChanged;
uint8_t VM_gainFocusFlag;
uint8_t VM_keypadDisabled;

VmDragParam g_DragParam;
// The kind of dialog to open: 101 the message box, 102 a keypad, 104 a box from VM_openMBox.
// vm_dialogBoxOpened takes the same kind at the time of the request, so page loads wait even
// before the dialog is loaded.
std::atomic<uint8_t> vm_openDialogBoxRequired{0};
std::atomic<uint32_t> vm_dialogBoxOpened{0};
uint8_t vm_modalDialogBox;
char VadKeyPadFileName[11] = "keypad.vad";
// The marks taken before a dialog loads: object count, PPO entries and heap 1 position of the page
// below it. The modal state and the foreground count are those of the page, put back when the
// dialog goes.
int16_t DLG_nObjects;
uint32_t DLG_nPPOs;
uint32_t DLG_dwHeap;
uint32_t DLG_isModal;
int16_t DLG_nFrgndElements;
// Tells the next VM_ClearView to leave heap 1 alone. It works once, as that call resets it.
uint8_t keepMemHeap;
int32_t g_warn_btn_param;

char HtmlFileName[260];
char VM_RemoteServer[260];
uint8_t isRemoteServer;
char ProjectName[260];
char OrderFileName[260];

namespace {

constexpr int kSliceMs = 20;
constexpr int kNameLimit = 300; // names the RAM disk cannot hold (from 300 characters on)

char g_dialogBox[VM_DIALOG_NAME_SIZE];
char g_loadingFileName[VM_DIALOG_NAME_SIZE];
char g_documentBase[VM_REQ_PAGE_SIZE];
VmPoint g_mboxPosition;
uint32_t g_errFlag;
// The dialog is open over the page (not only requested): the saved marks
// belong to it. A close without it cuts nothing.
bool g_dialogOpen;
// Why the pending page request waits: 1 an open dialog, 2 a pressed pointer.
// While the reason lasts the request does not cut the loop's sleep.
std::atomic<uint8_t> g_requestDeferred{0};
// Held by the thread that draws. t_inRedraw beside it lets that same thread recognise a nested
// call, which would otherwise wait for its own token.
std::atomic<uint8_t> g_redrawToken{0};
thread_local bool t_inRedraw = false;
int64_t g_lastPollSubstitute;
uint32_t g_lastUpdateCheck;
int g_waitCursor;

int16_t g_DragObjId = -1;

bool traced(uint32_t flag) { return (debug_flags & flag) != 0; }

void setRunState(int32_t state) { Pevrix.vmRunState = state; }

// Copies with a bound; the destination is always terminated.
void copyText(char *destination, size_t size, const char *source) {
    if (size == 0) return;
    safe_strncpy(destination, source != nullptr ? source : "", static_cast<int>(size));
}

// Sleeps ms with every hold of the library lock released, so that the web
// server's requests are served meanwhile.
void sleepUnlocked(uint32_t ms) {
    // Other threads may take the lock during the sleep, so a caller must read shared state again
    // after this returns.
    const int holds = os_lib_releaseAll();
    SYS_Sleep(ms);
    os_lib_reacquire(holds);
}

// Heap 1 went (whole or in part): nothing of the raster core may keep
// pointing into it.
void onHeap1Released() { G_resetOffscreenDrawing(); }

// The registration goes with its object, without a drag end.
void dropDragFrom(int16_t first) {
    if (g_DragObjId >= 0 && g_DragObjId >= first) {
        g_DragObjId = -1;
        std::memset(&g_DragParam, 0, sizeof g_DragParam);
    }
}

void cutBackToDialogMarks() {
    // Objects from DLG_nObjects on belong to the dialog, so a drag, modal or focus index in that
    // range has to go before the count is cut. With 40 page objects, a drag on object 47 is
    // dropped while a focus on object 12 stays. The marks must still be valid here; callers zero
    // them afterwards.
    dropDragFrom(DLG_nObjects);
    if (OB_getActualModal() >= DLG_nObjects) OB_resetModal();
    if (OB_getActualFocus() >= DLG_nObjects) OB_setActualFocus(-1);
    OB_setHowManyObjects(DLG_nObjects);
    PPO_restoreNrOfEntries(DLG_nPPOs);
    MU_setHeapPosition(DLG_dwHeap);
    onHeap1Released();
}

void zeroDialogMarks() {
    DLG_nObjects = 0;
    DLG_nPPOs = 0;
    DLG_dwHeap = 0;
    DLG_isModal = 0;
    DLG_nFrgndElements = 0;
}

// A view cleared under an open dialog: the dialog's marks would point below
// whatever is loaded next, so the dialog is forgotten with the view.
void dropDialogState() {
    // The saved page values are put back before zeroDialogMarks wipes them. Clearing keepMemHeap
    // lets the VM_ClearView that called this release heap 1 as well.
    OB_setModalForegroundVad(DLG_isModal);
    frgndElements = DLG_nFrgndElements;
    zeroDialogMarks();
    g_dialogOpen = false;
    keepMemHeap = 0;
    vm_dialogBoxOpened = 0;
    g_dialogBox[0] = '\0';
}

bool isKeypadName(const char *name) {
    // stringicmp returns nonzero when the names are equal, the opposite of strcmp. The same holds
    // for its other uses here.
    return stringicmp(name, "keypad.vad") != 0 || stringicmp(name, "alphapad.vad") != 0;
}

// Closes the dialog as a page request does.
void closeDialogForRequest(const char *name) {
    if (VM_isDialogBoxOpened() == 0) return;
    if (isKeypadName(name))
        VM_closeKeyPadView();
    else
        VM_closeMsgBoxView();
}

// The name without an ending ".vad" and in upper case, written to the PLC's
// page variable.
void tellPlcPage(char *name) {
    // Changes the caller's buffer: "main.vad" becomes "MAIN". VM_requestPicture passes req_page
    // itself, and loadPicture puts the ending back before it opens the file.
    char *ending = str_endsWithIgnoreCase(name, ".vad");
    if (ending != nullptr) *ending = '\0';
    for (char *p = name; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    RW_writeSource(name, Pevrix.currentVisuPPO, 1);
}

bool pageRequestReady() {
    if (req_new_page.load() == 0) return false;
    // A deferred request counts as ready again once the dialog is gone. After a pressed pointer it
    // stays not ready until VM_loadNewPage, called in each normal cycle, finds the pointer
    // released.
    const uint8_t deferred = g_requestDeferred.load();
    if (deferred == 2) return false;
    if (deferred == 1 && vm_dialogBoxOpened.load() != 0) return false;
    return true;
}

bool anyRequestPending() {
    return VM_running.load() == 0 || VM_failed.load() != 0 || VM_Reboot.load() != 0 || pageRequestReady() ||
           req_new_refresh.load() != 0 || req_new_redraw.load() != 0 || vm_openDialogBoxRequired.load() != 0;
}

// A decimal number of the device's 32 bits: beyond them it saturates; no
// number reads as 0.
int64_t readPollNumber(const char *text) {
    errno = 0;
    char *end = nullptr;
    // Parsing in 64 bits leaves room to see the overflow: "5000000000" gives 2147483647 instead of
    // a wrapped number. Text behind the digits is ignored.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return value;
}

} // namespace

// --- Run flags ------------------------------------------------------------------------------------

void VM_enabled(int on) { VM_Enabled = on != 0 ? 1 : 0; }
int VM_isEnabled(void) { return VM_Enabled.load(); }
namespace {
// Stops counted since the process began: a stop that comes while the start
// prepares must not be undone by the start's own setting of VM_running.
std::atomic<uint32_t> g_exitCount{0};
} // namespace

void VM_exit(void) {
    // Counted before the flag is cleared, so that startLumivex can notice a stop even if VM_init
    // sets VM_running back to 1 afterwards.
    ++g_exitCount;
    VM_running = 0;
}

void VM_Abort(int force) {
    // Without force the view fails only when a configuration page is set and no address prompt is
    // wanted.
    if (force != 0 || (Pevrix.config_page[0] != '\0' && Pevrix.prompt_url == 0)) VM_failed = 1;
}

void VM_reboot(void) {
    VM_Reboot = 1;
    if (Pevrix.progArgFlag == 0) std::printf("--- VM REBOOT --\n");
}

// --- Lifecycle ----------------------------------------------------------------------------------

int VM_init(void) {
    if (Pevrix.debug_level > 1) std::printf("VM_init()\n");
    VM_running = 1;
    VM_failed = 0;
    VM_Reboot = 0;
    zeroDialogMarks();
    g_dialogOpen = false;
    // Once the runtime is up, a further call only resets the flags and marks above; the heaps and
    // their contents stay. A failed start leaves the state at 0, so the next call tries the whole
    // setup again.
    if (Pevrix.vmRunState != 0) return 1;
    MU_init();
    // A converted project's state lies in heap 2: it goes with it, else a
    // later page would read its flags from whatever heap 2 holds next.
    CDS_clearAll();
    MU_init2();
    MU_init3();
    MU_init4();
    for (int heap = 1; heap <= 4; ++heap) {
        if (MU_getHeapSize(heap) == 0) {
            err_append_int(0, "VM_init(): heap %d cannot be made\n", heap);
            return 0;
        }
    }
    FO_init();
    suppressRegularRedraw = 1;
    DS_Initialize();
    Korvid_init();
    setRunState(1);
    return 1;
}

void VM_ClearView(void) {
    IMG_onClearView();
    if (Pevrix.debug_level > 1) log_append(0, "Clear View...\n", nullptr);
    // The dialog is forgotten before its objects are deleted, since its marks describe the object
    // list and heap that go away here. The drag registration is dropped without a message for the
    // same reason.
    if (g_dialogOpen) dropDialogState();
    dropDragFrom(0);
    OB_DeleteAllObjects();
    VM_dropSelectionPointers();
    // While a dialog is being loaded heap 1 still holds the page below, so nothing in it may be
    // released.
    if (keepMemHeap == 0) {
        Korvid_clearView();
        MU_freeAll();
        onHeap1Released();
    }
    keepMemHeap = 0;
    PA_clearView();
    MH_clearKeyEvents();
    OB_setActualFocus(-1);
}

void VM_ClearAll(void) {
    SRVR_destroy();
    PCO_entry();
    if (Pevrix.debug_level > 1) log_append(0, "Clear All...\n", nullptr);
    // Closes the dialog in the regular way while its objects still exist, so that their lost-focus
    // actions run. VM_ClearView then finds no open dialog.
    if (g_dialogOpen) VM_closeDialogView();
    VM_ClearView();
    G_setClippingRegionsListPointer(nullptr);
    IMG_clearCachedBltImages();
    Korvid_clearAll();
    CDS_clearAll();
    MU_freeAll2();
    MU_freeAll3();
    MU_freeAll4();
    setRunState(1);
    Pevrix.dateTimeFormat = 0;
    Pevrix.ppoCgiErrorCount = 0;
    // The PPO list's failure limit follows the settings from here on.
    g_read_err_max = static_cast<uint32_t>(Pevrix.readErrorMax);
    Pevrix.codesysMode = 0;
    g_warn_btn_param = Pevrix.warn_btn.number;
    g_tmz_en = Pevrix.tmz_en;
    // VAD_setFactor ignores a scale factor of 0, so the old factors remain for the moment. Since
    // scaleFactorInForce is then 0 too, the page-size element of the next main page sets them to
    // 1.
    Pevrix.scaleFactorInForce = Pevrix.scale_factor;
    VAD_setFactor(0, Pevrix.scale_factor);
    LR_reset();
    DS_Reset();
    HT_resetParameters();
    HT_resetContainers();
    CP_init();
    TCR_reset();
    setRunState(2);
}

// --- Page loading ---------------------------------------------------------------------------------

const char *VM_getLoadingFileName(void) { return g_loadingFileName; }

namespace {

// The page load; a missing page clears the view too when clearMissing.
int loadVad(const char *name, int clear, int lostFocusFirst, bool clearMissing) {
    VM_registerGroupEnd();
    // The name may lie in what the clearing releases.
    char page[VM_REQ_PAGE_SIZE];
    copyText(page, sizeof page, name);
    if (Pevrix.debug_level == 1 && !traced(0x400)) log_append(0, "Open Vad File: %s\n", page);
    // A null, empty or overlong name is treated like a missing file, so it takes the same path and
    // gives the same 404.
    bool missing = name == nullptr || page[0] == '\0' || strnlen(name, kNameLimit) >= kNameLimit;
    if (!missing && Pevrix.codesysMode == 2 && loadingLayerVad != 255 && CDS_onLoadingVad(page) != 0) missing = true;
    // The file is opened before anything is cleared. That is what allows a jump to a missing page
    // to leave the shown page untouched.
    const int handle = missing ? -1 : Korvid_fileOpen(page, "rb");
    if (handle >= 1 || (clear != 0 && clearMissing)) {
        // Runs while the old objects still exist; after VM_ClearView there would be nothing left
        // to send the event to.
        if (lostFocusFirst != 0) OB_doLostFocusEventAction();
        if (clear != 0) VM_ClearView();
    }
    if (handle < 1) {
        if (RA_isOutOfMemory() == 0) err_fileNotFound(page);
        return 404;
    }
    copyText(g_loadingFileName, sizeof g_loadingFileName, page);
    const int answer = RA_isOutOfMemory() != 0 ? -2 : vadFileReader(handle);
    if (answer == 0) {
        Korvid_fileClose(handle);
        if (Pevrix.codesysMode == 2) CDS_onEndParsingVad();
        VM_hasViewChanged = 1;
        OB_checkObjectsSize();
        CO_onViewJump();
        return 0;
    }
    Korvid_fileCloseForceDelete(handle);
    // A page that fails while being read has already left objects behind, so the view is cleared
    // whatever the clear argument says. The result is -1 from the reader or -2 when memory had run
    // out before reading.
    VM_ClearView();
    err_append(0, " \"%s\"\n", page);
    return answer;
}

} // namespace

// A load asked to clear clears also when the page is missing: the pages
// loaded over it next must not land on the painters of the one before.
int VM_loadVadFile(const char *name, int clear, int lostFocusFirst) {
    return loadVad(name, clear, lostFocusFirst, true);
}

namespace {

int setPictureName(int kind) {
    VM_LoadingVad = 1;
    // A jump to a missing page leaves the page shown as it is.
    int answer = loadVad(req_page, 1, kind != 3 ? 1 : 0, false);
    if (answer == 0) {
        VM_firstRedraw = 1;
        copyText(OrderFileName, sizeof OrderFileName, req_page);
        const size_t length = std::strlen(OrderFileName);
        // Cuts the last four characters, the ".vad" that loadPicture made sure of: "plant3.vad"
        // becomes "plant3".
        OrderFileName[length >= 4 ? length - 4 : 0] = '\0';
        for (char *p = OrderFileName; *p != '\0'; ++p)
            if (*p == '+') *p = '_';
        PA_LoadLayerVadIfAny();
        // Zero means the names differ, so this branch is the one for ordinary pages. Only the
        // message-box page itself goes to the other branch and has its name kept as the dialog
        // name.
        if (stringicmp(req_page, VadMsgBoxFileName) == 0) {
            const float fx = VAD_getFactor(1);
            const float fy = VAD_getFactor(2);
            // The warning button is loaded at its natural size when the page is shrunk on either
            // axis. With factors 0.5 and 1.2 both go to 1.0 for the load and are then put back one
            // by one.
            const bool unstretch = fx < 1.0f || fy < 1.0f;
            if (unstretch) VAD_setFactor(0, 1.0f);
            IB_loadWarningButton();
            if (unstretch) {
                VAD_setFactor(1, fx);
                VAD_setFactor(2, fy);
            }
        } else {
            VM_setDialogBoxName(req_page);
        }
        if (kind != 3) VM_gainFocusFlag = 1;
        scheduleFullRedraw();
        // Only a real jump moves the history: a reload would otherwise make the last page equal to
        // the current one.
        if (g_dialogBox[0] == '\0' && kind == 2) {
            HT_copyContainer("@LAST_PAGE", "@CURRENT_PAGE");
            HT_writeContainer("@CURRENT_PAGE", req_page);
            LV_onViewChanged(req_page);
        }
    } else if (RA_isOutOfMemory() == 0) {
        char current[256];
        HT_readContainer("@CURRENT_PAGE", current);
        // After a failure req_page names the shown page again. loadPicture relies on this when it
        // calls a second time, and the PLC variable is put back so that followPlcPage does not ask
        // for the bad page again.
        copyText(req_page, sizeof req_page, current);
        if (Pevrix.currentVisuPPO[0] != '\0') tellPlcPage(current);
    } else {
        // Running out of memory is not reported as a failure here, because VM_loadNewPage raises
        // the same request again.
        answer = 0;
    }
    VM_LoadingVad = 0;
    return answer;
}

} // namespace

int loadPicture(int kind) {
    fileNotFound = 0;
    if (req_page[0] == '\0') return 0;
    int number = 0;
    std::string name;
    // A number is turned into a page of the project: with the project name "plant", "3" gives
    // "plant3.vad" and "-1" gives "plant.vad". Without a project name the number is used as it
    // stands.
    if (str_parseInt(req_page, &number) != 0) {
        if (ProjectName[0] != '\0') {
            VM_LoadingVad = 1;
            name = number == -1 ? std::string(ProjectName) + ".vad"
                                : std::string(ProjectName) + std::to_string(number) + ".vad";
        } else {
            name = req_page;
        }
    } else {
        name = req_page;
        if (str_endsWithIgnoreCase(req_page, ".vad") == nullptr) name += ".vad";
    }
    if (name.size() >= sizeof req_page) {
        // A name this long is no page: refused whole.
        err_fileNotFound(req_page);
        VM_LoadingVad = 0;
        return 404;
    }
    copyText(req_page, sizeof req_page, name.c_str());
    int answer = setPictureName(kind);
    if (answer == 0) {
        // State 4 says that a page is loaded but not drawn; the first VM_redraw that draws turns
        // it into 5.
        setRunState(4);
    } else if (MU_getMyHeapSize() == 0) {
        // An empty heap 1 means that the old page was cleared before the new one failed. req_page
        // holds the old name by now, so this second call brings the former page back.
        answer = setPictureName(kind);
        if (MU_getMyHeapSize() == 0)
            log_append(0, "Critical error: empty heap1, unable to reload the previous VAD file!\n", nullptr);
    }
    return answer;
}

// --- Requests ---------------------------------------------------------------------------------------

void VM_scheduleReloadCurrentVAD(int full) {
    char current[256];
    HT_readContainer("@CURRENT_PAGE", current);
    copyText(req_page, sizeof req_page, current);
    const uint32_t kind = full != 0 ? 7 : 3;
    // The trigger is set before the request, here and in the other functions that ask for a page.
    // In the opposite order a loop that took the request between the two stores would be left with
    // a trigger and no request, and cycleWork would skip its value refresh.
    req_new_page_trigger = kind;
    req_new_page = kind;
    scheduleFullRedraw();
}

void VM_requestPicture(const char *name) {
    if (name == nullptr) return;
    while (*name != '\0' && std::isspace(static_cast<unsigned char>(*name))) ++name;
    if (*name == '\0') return;
    const bool reload = std::strcmp(name, "@RELOAD") == 0;
    if (reload || std::strcmp(name, "@FULLRELOAD") == 0) {
        closeDialogForRequest(name);
        setRunState(3);
        VM_scheduleReloadCurrentVAD(reload ? 0 : 1);
        return;
    }
    // The same page asked for again while it still waits changes nothing, and in particular closes
    // no dialog.
    if (req_new_page.load() != 0 && std::strcmp(name, req_page) == 0) return;
    char copy[VM_REQ_PAGE_SIZE];
    // The copy is made before the dialog closes, because closing cuts heap 1 back and the name may
    // lie in the part released.
    copyText(copy, sizeof copy, name);
    closeDialogForRequest(copy);
    // The message box and the keypads are opened over the current page as dialogs; they never
    // replace it.
    if (stringicmp(copy, VadMsgBoxFileName) != 0) {
        VM_setMsgBoxView();
        return;
    }
    if (isKeypadName(copy)) {
        VM_setKeyPadView(copy);
        return;
    }
    setRunState(3);
    copyText(req_page, sizeof req_page, copy);
    if (Pevrix.currentVisuPPO[0] != '\0') tellPlcPage(req_page);
    req_new_page_trigger = 2;
    req_new_page = 2;
}

void VM_requestLoadHtmlFile(const char *url) {
    if (url == nullptr || url[0] == '\0' || std::strcmp(url, "http://") == 0) return;
    char shown[VM_REQ_PAGE_SIZE];
    VM_maskUrl(url, shown, sizeof shown);
    log_append(1, "----\nStart: %s\n", shown);
    if (VM_isDialogBoxOpened() != 0) VM_closeMsgBoxView();
    std::string composed;
    if (VM_isRemoteURL(url) == 0) {
        if (url[0] == '\\' || url[0] == '/' || VM_RemoteServer[0] == '\0') {
            composed = url;
        } else {
            composed = Pevrix.httpsEnabled != 0 ? "https://" : "http://";
            composed += VM_RemoteServer;
            composed += '/';
            composed += g_documentBase;
            if (g_documentBase[0] != '\0' && composed.back() != '/') composed += '/';
            composed += url;
        }
    } else {
        composed = url;
    }
    if (composed.size() >= sizeof req_page) {
        // A cut address would name another page.
        err_append(1, "Invalid URL:\n %s\n", url);
        return;
    }
    for (char &c : composed)
        if (c == '\\') c = '/';
    copyText(req_page, sizeof req_page, composed.c_str());
    VM_maskUrl(req_page, shown, sizeof shown);
    if (VM_isRemoteURL(url) == 0)
        log_append(0, "%s\n", shown);
    else
        check_for_tesk_login(req_page);
    if (LV_checkNewURL(req_page) != 0) {
        req_new_page_trigger = 1;
        req_new_page = 1;
    }
    log_flushFile();
}

void VM_setScaleFactor(float factor) {
    // Coordinates are scaled while a page is read, so objects already loaded keep the old size.
    // The full reload makes the new factor visible.
    VAD_setFactor(0, factor);
    VM_scheduleReloadCurrentVAD(1);
}

void VM_confirmNewURL(const char *url) {
    // Takes the address as given, without completing it or asking LV_checkNewURL. A null address
    // leaves req_page empty.
    std::printf("VM_confirmNewURL: %s\n", url != nullptr ? url : "");
    copyText(req_page, sizeof req_page, url);
    req_new_page_trigger = 1;
    req_new_page = 1;
}

// --- Dialogs --------------------------------------------------------------------------------------

int VM_setMsgBoxView(void) {
    // Returns 0 without touching any dialog state when message boxes are off or no page for them
    // is set. Otherwise this only files the request; the loop opens the dialog in
    // takeErrorAndDialog.
    if (isMsgBoxEnable() == 0 || VadMsgBoxFileName[0] == '\0') return 0;
    VM_setDialogBoxName(VadMsgBoxFileName);
    vm_modalDialogBox = 1;
    vm_openDialogBoxRequired = 101;
    vm_dialogBoxOpened = 101;
    return 1;
}

int VM_openMBox(const char *name, int x, int y, int modal) {
    if (name == nullptr || name[0] == '\0') return 0;
    g_mboxPosition = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    VM_setDialogBoxName(name);
    vm_modalDialogBox = static_cast<uint8_t>(modal);
    vm_openDialogBoxRequired = 104;
    vm_dialogBoxOpened = 104;
    return 1;
}

VmPoint VM_getMBoxPosition(void) { return g_mboxPosition; }

void VM_setKeyPadView(const char *name) {
    if (traced(8)) log_append(0, "VM_setKeyPadView(%s)\n", name != nullptr ? name : "");
    // Without a name the default keypad page is used.
    VM_setDialogBoxName(name != nullptr && name[0] != '\0' ? name : VadKeyPadFileName);
    vm_modalDialogBox = 1;
    vm_openDialogBoxRequired = 102;
    vm_dialogBoxOpened = 102;
}

int VM_openDialogView(void) {
    // Both factors are saved because the load may change them, and they are put back after success
    // and failure alike. The page below was read with them and later loads depend on them.
    const float fx = VAD_getFactor(1);
    const float fy = VAD_getFactor(2);
    const uint8_t kind = vm_openDialogBoxRequired.load();
    VM_firstRedraw = 1;
    VM_LoadingVad = 1;
    req_new_refresh = 0;
    req_new_redraw = 0;
    // Tells the page reader that a dialog is being read: size and background then go to the dialog
    // instead of the main view. It must return to 0 after the load.
    loadingLayerVad = 255;
    if (traced(8)) log_append(0, "\nVM_openDialogView(%s)\n", g_dialogBox);
    if (g_dialogOpen) {
        if (traced(8)) log_append_int(0, "DLG_nObjects: %d -> VM_closeDialogView()\n", DLG_nObjects);
        // The close forgets the name; the new dialog keeps it.
        char name[VM_DIALOG_NAME_SIZE];
        copyText(name, sizeof name, g_dialogBox);
        VM_closeDialogView();
        copyText(g_dialogBox, sizeof g_dialogBox, name);
        vm_dialogBoxOpened = kind;
    }
    // The marks are taken after an earlier dialog has been closed, so they describe the bare page
    // and not a dialog on top of it.
    DLG_dwHeap = MU_getMyHeapSize();
    DLG_nObjects = OB_HowManyObjects();
    DLG_nPPOs = static_cast<uint32_t>(PPO_getNrOfEntries());
    keepMemHeap = 1;
    // A page may be shrunk to fit the display, but a dialog is shown at least at natural size,
    // unless a scale factor is in force. Factors above 1 stay.
    if (Pevrix.scaleFactorInForce <= 0.0f) {
        if (fx < 1.0f) VAD_setFactor(1, 1.0f);
        if (fy < 1.0f) VAD_setFactor(2, 1.0f);
    }
    char name[VM_DIALOG_NAME_SIZE];
    copyText(name, sizeof name, g_dialogBox);
    // Loaded without clearing, so the new objects are added behind those of the page.
    const int answer = VM_loadVadFile(name, 0, 0);
    loadingLayerVad = 0;
    VAD_setFactor(1, fx);
    VAD_setFactor(2, fy);
    if (answer != 0) {
        if (traced(8)) log_append(0, "VM_loadVadFile(%s) Failed!\n", name);
        cutBackToDialogMarks();
        zeroDialogMarks();
        keepMemHeap = 0;
        // Raises the error flag so that the message box reports the failure. When the message box
        // itself failed, the flag would only ask for it again in each cycle, so the pending
        // message is cleared instead.
        if (kind != 101)
            VM_setMsgBoxErrorFlag(1);
        else
            clearMessageNr();
        vm_openDialogBoxRequired = 0;
        vm_dialogBoxOpened = 0;
        g_dialogBox[0] = '\0';
        VM_LoadingVad = 0;
        return 0;
    }
    // Covers a request made by setting vm_openDialogBoxRequired alone; without a kind here the
    // open dialog would not hold back page loads.
    if (vm_dialogBoxOpened.load() == 0) vm_dialogBoxOpened = 102;
    DLG_isModal = OB_isModalForegroundVad();
    DLG_nFrgndElements = frgndElements;
    // The foreground elements are now the dialog's own objects: with 40 objects before the load
    // and 55 after it, 15.
    frgndElements = static_cast<int16_t>(OB_HowManyObjects() - DLG_nObjects);
    if (traced(8)) {
        log_append_int(0, "DLG_isModal:        %d\n", static_cast<int>(DLG_isModal));
        log_append_int(0, "DLG_nFrgndElements: %d\n", DLG_nFrgndElements);
        log_append_int(0, "frgndElements     : %d\n...\n", frgndElements);
    }
    g_dialogOpen = true;
    OB_setModalForegroundVad(1);
    OB_doGainFocusEventActionFromPosition(DLG_nObjects);
    VM_LoadingVad = 0;
    vm_openDialogBoxRequired = 0;
    scheduleFullRedraw();
    return 1;
}

void VM_closeDialogView(void) {
    if (traced(8)) log_append_int(0, "VM_closeDialogView()\nDLG_nObjects: %d\n", DLG_nObjects);
    if (!g_dialogOpen) return;
    if (DLG_nObjects > 0) {
        if (traced(8)) log_append_int(0, " -> OB_doLostFocusEventActionFromPosition(%d)\n", DLG_nObjects);
        // Must run before the cut below, while the dialog's objects still exist to receive the
        // event.
        OB_doLostFocusEventActionFromPosition(DLG_nObjects);
    }
    frgndElements = DLG_nFrgndElements;
    if (traced(8)) {
        log_append_int(0, "Set DLG_isModal:        %d\n", static_cast<int>(DLG_isModal));
        log_append_int(0, "Set DLG_nFrgndElements: %d\n", DLG_nFrgndElements);
        log_append_int(0, "Set frgndElements     : %d\n...\n", frgndElements);
    }
    // The saved page values are used here and the marks in the next call, so zeroDialogMarks has
    // to come after both.
    OB_setModalForegroundVad(DLG_isModal);
    cutBackToDialogMarks();
    zeroDialogMarks();
    g_dialogOpen = false;
    OB_setFirstObjectInFocus(1);
    scheduleFullRedraw();
    keepMemHeap = 0;
    vm_dialogBoxOpened = 0;
}

namespace {
void closeAndForgetName() {
    VM_closeDialogView();
    // An action run by the close may have asked for another dialog. Its name is already in
    // g_dialogBox and has to survive until VM_openDialogView reads it.
    if (vm_openDialogBoxRequired.load() == 0) g_dialogBox[0] = '\0';
}
} // namespace

void VM_closeKeyPadView(void) {
    if (traced(8)) log_append(0, "VM_closeKeyPadView(), %s\n", g_dialogBox);
    if (CO_lookup("_KEYPAD_TEXT") != nullptr) HT_writeContainer("_KEYPAD_TEXT", "");
    closeAndForgetName();
    // The focus goes back to the edit field last, when the keypad's objects are gone and the page
    // is on top again.
    CO_setFocusOnEditFieldAfterKeypadClosed();
}

void VM_closeMBox(void) { closeAndForgetName(); }
void VM_closeMsgBoxView(void) { closeAndForgetName(); }
void VM_closeFileDlg(void) { closeAndForgetName(); }

// Returns the kind of dialog, not just 1, and is nonzero from the request on. g_dialogOpen becomes
// true only when the dialog has loaded.
int VM_isDialogBoxOpened(void) { return static_cast<int>(vm_dialogBoxOpened.load()); }
const char *VM_getDialogBoxName(void) { return g_dialogBox; }
void VM_setDialogBoxName(const char *name) { copyText(g_dialogBox, sizeof g_dialogBox, name); }

// A modal dialog stops the value refresh of the cycle. A dialog that is only requested does not.
int VMDLG_disableRefresh(void) { return g_dialogOpen && vm_modalDialogBox != 0 ? 1 : 0; }

int VMDLG_disableRepaint(void) {
    return g_dialogOpen && fullRedraw == 0 && req_new_redraw_from_objId > OB_GetFirstObject() ? 1 : 0;
}

int VM_getMsgBoxErrorFlag(void) { return static_cast<int>(g_errFlag); }
void VM_setMsgBoxErrorFlag(int value) { g_errFlag = static_cast<uint32_t>(value); }

// --- Redraw ---------------------------------------------------------------------------------------

void scheduleRedraw(int kind) { req_new_redraw = static_cast<uint8_t>(kind); }

void scheduleRedrawFrom(int index) {
    // The index is stored before the flag is raised, so a loop that sees the flag also finds the
    // index.
    req_new_redraw_from_objId = static_cast<int16_t>(index);
    req_new_redraw = 1;
}

void scheduleNewRefresh(void) { req_new_refresh = 1; }

void scheduleFullRedraw(void) {
    // Does not raise req_new_redraw: the refresh flag wakes the loop, and the full mode waits in
    // fullRedraw for the next VM_redraw.
    req_new_refresh = 1;
    fullRedraw = 1;
    schedule_full_redraw = 1;
}

namespace {
// The loop's own timings, for the diagnostics box: the time between the
// starts of the last two cycles, and the last redraw and value refresh.
std::atomic<uint32_t> g_measuredPeriodMs{0};
std::atomic<uint32_t> g_drawTimeMs{0};
std::atomic<uint32_t> g_varTimeMs{0};
uint32_t g_lastCycleStart;
bool g_cycleStarted;
} // namespace

void VM_getTimings(uint32_t *measuredPeriodMs, uint32_t *drawTimeMs, uint32_t *varTimeMs) {
    if (measuredPeriodMs != nullptr) *measuredPeriodMs = g_measuredPeriodMs.load();
    if (drawTimeMs != nullptr) *drawTimeMs = g_drawTimeMs.load();
    if (varTimeMs != nullptr) *varTimeMs = g_varTimeMs.load();
}

void VM_redraw(void) {
    if (traced(0x800)) return;
    if (Pevrix.debug_level > 1) std::printf("VM_redraw()\n");
    // A draw message that asks for a redraw would wait for itself.
    if (t_inRedraw) return;
    uint8_t idle = 0;
    // Another thread is drawing. The wait gives up the library lock in slices of 20 ms, since the
    // drawing thread may need it to finish.
    while (!g_redrawToken.compare_exchange_strong(idle, 1)) {
        idle = 0;
        sleepUnlocked(kSliceMs);
    }
    t_inRedraw = true;
    // Cleared before drawing, so a request raised while objects draw is kept for another pass.
    req_new_redraw = 0;
    if (suppressRegularRedraw == 0 && VM_LoadingVad == 0) {
        const uint32_t drawStart = SYS_GetTickCount();
        G_DrawViewBegin();
        if (fileNotFound == 0) {
            schedule_full_redraw = 0;
            const int16_t n = OB_HowManyObjects();
            // With a dialog open and a partial redraw that starts above the first object, the
            // objects below that first one are left alone.
            const int16_t first = VMDLG_disableRepaint() != 0 ? OB_GetFirstObject() : 0;
            if (traced(4)) {
                log_append_int(0, "VM_redraw(%d), first: ", n);
                log_append_int(0, "%d\n", first);
                log_append_int(0, " fullRedraw: %d\n", fullRedraw);
            }
            const uint32_t message = fullRedraw != 0 ? OBM_DRAW : OBM_REDRAW;
            const int16_t modal = OB_getActualModal();
            const bool list = fullRedraw != 0 && Pevrix.debug_level > 1;
            if (fullRedraw != 0) G_ClearScreen();
            if (list) std::printf("Objects: %d\n", n);
            for (int16_t i = first; i < n; ++i) {
                // The modal object is skipped here and drawn after the loop, so it ends up on top
                // of the others.
                if (i == modal) continue;
                if (list) std::printf("%d,", i);
                OB_SendMessage(i, message, 0, 0);
            }
            if (list) std::printf("\n");
            if (traced(4)) log_append_int(0, " last: %d\n", n);
            if (modal >= 0 && modal < n) {
                if (traced(4)) log_append_int(0, " ActualModal: %d\n", modal);
                OB_SendMessage(modal, message, 0, 0);
            }
            fullRedraw = schedule_full_redraw != 0 ? 1 : 0;
            schedule_full_redraw = 0;
        }
        G_DrawViewEnd();
        g_drawTimeMs = SYS_GetTickCount() - drawStart;
        if (Pevrix.vmRunState == 4) setRunState(5);
    }
    VM_firstRedraw = 0;
    // t_inRedraw is cleared before the token is released; the thread that holds the token is the
    // only one with it set.
    t_inRedraw = false;
    g_redrawToken = 0;
    req_new_redraw_from_objId = -1;
    Pevrix.dragRedrawFlag = 0;
}

void VM_redraw_from_mouse_event(void) {
    // A mouse event gives up instead of waiting: if a redraw is running, this one is simply not
    // done.
    if (t_inRedraw || g_redrawToken.load() != 0) return;
    VM_redraw();
}

void VM_clearScreen(uint32_t colour) {
    G_DrawViewBegin();
    G_SetBackGroundColor(colour);
    G_ClearScreen();
    G_DrawViewEnd();
}

int VM_isFirstRepaint(void) { return VM_firstRedraw; }

// --- Timing ---------------------------------------------------------------------------------------

int VM_Sleep(int ms) {
    // Returns 1 at once, without sleeping, when something waits to be handled. 0 means that the
    // time was slept.
    if (anyRequestPending()) return 1;
    const uint32_t step = ms > 0 ? static_cast<uint32_t>(ms) : 0;
    if (VM_Enabled.load() != 0) {
        sleepUnlocked(step);
        return 0;
    }
    // The view is disabled: backlight off, screen cleared, then sleep until it is enabled or the
    // runtime stops. The lock is taken only around the two short steps and not during the wait, so
    // another thread can enable the view.
    if (os_lib_lock()) {
        HT_writeContainer("LV_Backlight", "0");
        VM_clearScreen(0);
        os_lib_unlock();
    }
    while (VM_Enabled.load() == 0 && VM_running.load() != 0) sleepUnlocked(step > 0 ? step : kSliceMs);
    if (os_lib_lock()) {
        HT_writeContainer("LV_Backlight", "1");
        os_lib_unlock();
    }
    return 0;
}

int VM_getRefreshPeriod(void) {
    const char *text = CO_readValPtr("LV_PollTimeSubstitute");
    const int period = static_cast<int>(VM_RefreshPeriod.load());
    if (text == nullptr) return period;
    const int64_t value = readPollNumber(text);
    if (value != g_lastPollSubstitute) {
        g_lastPollSubstitute = value;
        scheduleNewRefresh();
    }
    // The substitute is used only from 1 to 59999 ms. "500" gives 500, while "0", "60000" or plain
    // text fall back to VM_RefreshPeriod. A changed number also asks for a refresh, even when it
    // is out of range.
    return value >= 1 && value <= 59999 ? static_cast<int>(value) : period;
}

int VM_optimizeRedraw(void) {
    if (Pevrix.codesysMode == 2) return 0;
    // When this returns 1, cycleWork refreshes values before it handles input and page requests.
    return GetRemoteStatus() != 0 && Pevrix.optimize_first_redraw != 0 ? 1 : 0;
}

void SYS_SetWaitCursor(int on) { g_waitCursor = on; }

// --- URLs -----------------------------------------------------------------------------------------

int VM_isRemoteURL(const char *url) {
    return prefixicmp("http://", url) != 0 || prefixicmp("https://", url) != 0 || prefixicmp("vnc://", url) != 0 ? 1
                                                                                                               : 0;
}

int URL_encodeToDest(char *buffer, const char *text) {
    static const char kHex[] = "0123456789abcdef";
    // Works in two passes: a null buffer only measures, and the result leaves out the terminator.
    // A blank becomes "+", so a real plus is escaped as "%2b" to stay distinct. "a b&c" gives
    // "a+b%26c" and 7. Slashes and colons pass unchanged.
    int length = 0;
    if (text != nullptr) {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
            const unsigned char c = *p;
            const bool escaped = c < 32 || c >= 127 || std::strchr("%\"#&'+=?\\;<>`{|}", c) != nullptr;
            if (escaped) {
                if (buffer != nullptr) {
                    buffer[length] = '%';
                    buffer[length + 1] = kHex[c >> 4];
                    buffer[length + 2] = kHex[c & 0x0F];
                }
                length += 3;
            } else {
                if (buffer != nullptr) buffer[length] = c == ' ' ? '+' : static_cast<char>(c);
                ++length;
            }
        }
    }
    if (buffer != nullptr) buffer[length] = '\0';
    return length;
}

namespace {
// The scheme and host of the remote server, or empty when no remote address
// is composed.
std::string remotePrefix() {
    if (GetRemoteStatus() == 0 || VM_RemoteServer[0] == '\0') return std::string();
    return std::string(Pevrix.httpsEnabled != 0 ? "https://" : "http://") + VM_RemoteServer + "/";
}

int deliver(char *buffer, int size, const std::string &text) {
    // A null buffer asks for the length only. A text that does not fit gives an empty buffer and
    // 0, never a cut address; 10 characters need a size of at least 11.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    const int length = static_cast<int>(text.size());
    if (buffer == nullptr) return length;
    if (length >= size) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return length;
}
} // namespace

int VM_composeURL(char *buffer, int size, const char *base, const char *name) {
    // A null base falls back to the document base. Only the file part is encoded, and only when a
    // server address is put in front; a local path stays plain.
    const char *folder = base != nullptr ? base : g_documentBase;
    const char *file = name != nullptr ? name : "";
    const std::string prefix = remotePrefix();
    if (prefix.empty()) return deliver(buffer, size, std::string(folder) + file);
    std::string encoded(static_cast<size_t>(URL_encodeToDest(nullptr, file)), '\0');
    // The string was made exactly as long as measured. The terminator lands on its own closing
    // null, which may be overwritten with a null.
    URL_encodeToDest(encoded.data(), file);
    return deliver(buffer, size, prefix + folder + encoded);
}

int VM_composeURLForCGI(char *buffer, int size, const char *base, const char *cgi) {
    const std::string prefix = remotePrefix();
    // A CGI call needs a server, so without one there is no address: the buffer is emptied and the
    // result is 0.
    if (prefix.empty()) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }
    std::string text = cgi != nullptr ? cgi : "";
    for (char &c : text)
        if (c == ' ') c = '+';
    return deliver(buffer, size, prefix + (base != nullptr ? base : "") + text);
}

// --- Hooks and queries ----------------------------------------------------------------------------

int LV_checkNewURL(const char *) { return 1; }
void LV_onViewChanged(const char *) {}

// The view counts as ready only after the gain-focus actions of the new page have run, since
// cycleWork clears the flag then.
int VM_viewReady(void) { return PPO_isReady() == 1 && VM_gainFocusFlag == 0 ? 1 : 0; }

int VM_isRefreshRequired(void) {
    // Unlike anyRequestPending this counts a page request that is being held back by a dialog or a
    // pressed pointer.
    return VM_running.load() == 0 || req_new_page.load() != 0 || req_new_refresh.load() != 0 ||
                   req_new_redraw.load() != 0 || vm_openDialogBoxRequired.load() != 0
               ? 1
               : 0;
}

// --- Start-page state -----------------------------------------------------------------------------

const char *VM_GetHtmlFileName(void) { return HtmlFileName; }
const char *VM_GetDocumentBase(void) { return g_documentBase; }

void VM_SetDocumentBase(const char *text) {
    g_documentBase[0] = '\0';
    if (text != nullptr) copyText(g_documentBase, sizeof g_documentBase, text);
}

const char *VM_getVadFileName(void) { return OrderFileName; }

// --- The dragged object ---------------------------------------------------------------------------

int VM_regDragObjId(int16_t index, RmaAction *action, int mode) {
    // Only one object can be dragged at a time, and a second one gets 0. The same object may
    // register twice, once for each direction, and keeps the action it set first for the other.
    if (g_DragObjId >= 0 && g_DragObjId != index) return 0;
    g_DragObjId = index;
    g_DragParam.dx = 0;
    g_DragParam.dy = 0;
    if (mode != 0)
        g_DragParam.hAction = action;
    else
        g_DragParam.vAction = action;
    OB_SendMessage(g_DragObjId, 231, 0, reinterpret_cast<intptr_t>(&g_DragParam));
    return 1;
}

int VM_getDragObjId(void) { return g_DragObjId; }

void VM_updateDragDistance(const int16_t *position, int dx, int dy) {
    if (g_DragObjId < 0) return;
    // Without a position the last one stays; only the distance changes.
    if (position != nullptr) {
        g_DragParam.x = position[0];
        g_DragParam.y = position[1];
    }
    g_DragParam.dx = static_cast<int16_t>(dx);
    g_DragParam.dy = static_cast<int16_t>(dy);
}

int VM_sendDragEvent(void) {
    if (g_DragObjId < 0) return 0;
    return OB_SendMessage(g_DragObjId, 230, 0, reinterpret_cast<intptr_t>(&g_DragParam));
}

void VM_unregDragObjId(void) {
    // The object gets message 232 while the parameters are still filled in; they are wiped only
    // afterwards.
    if (g_DragObjId >= 0) OB_SendMessage(g_DragObjId, 232, 0, reinterpret_cast<intptr_t>(&g_DragParam));
    std::memset(&g_DragParam, 0, sizeof g_DragParam);
    g_DragObjId = -1;
}

// --- Start and refresh loop -----------------------------------------------------------------------

int VM_loadNewPage(void) {
    // Cleared even if the load is put off, so that values keep being refreshed while the request
    // waits.
    req_new_page_trigger = 0;
    if (MH_isMousePressed() != 0) {
        g_requestDeferred = 2;
        return 0;
    }
    if (VM_isDialogBoxOpened() != 0) {
        g_requestDeferred = 1;
        return 0;
    }
    g_requestDeferred = 0;
    VM_reloadingProject = 0;
    keepMemHeap = 0;
    g_dialogBox[0] = '\0';
    // Takes the request and clears it in one step, before the load. A request that comes in while
    // the page loads is kept for the next cycle.
    const uint32_t kind = req_new_page.exchange(0);
    if (kind == 1) {
        char url[VM_REQ_PAGE_SIZE];
        copyText(url, sizeof url, req_page);
        if (Pevrix.vad_cache == 2)
            VM_cacheProject(url, nullptr, 4);
        else
            loadHtmlFile(url);
    } else if (kind == 2 || kind == 3 || kind == 4 || kind == 7) {
        loadPicture(static_cast<int>(kind));
    }
    // The same request is raised again, and cycleWork calls RA_clearIfOutOfMemory at the start of
    // the next cycle before it is tried once more.
    if (RA_isOutOfMemory() != 0 && kind != 0) {
        req_new_page_trigger = kind;
        req_new_page = kind;
    }
    return 1;
}

namespace {

void checkProjectUpdate() {
    if (isRemoteServer == 0 || Pevrix.check_for_update == 0) return;
    const uint32_t now = getRunningTimeSec();
    if (now - g_lastUpdateCheck < Pevrix.check_for_update) return;
    g_lastUpdateCheck = now;
    // Works in two steps. One check only notes that the project changed, and the next one, at
    // least a further period later, asks for the reload. With a period of 60 seconds a change seen
    // at 60 is loaded at about 120.
    if (VM_reloadingProject != 0) {
        char url[256];
        HT_readContainer("@CURRENT_URL", url);
        VM_requestLoadHtmlFile(url);
    } else if (Pevrix.codesysMode == 2) {
        VM_reloadingProject = static_cast<uint8_t>(CDS_wasProjectUpdated());
    } else {
        // Stamps compare by their low 32 bits, as the device reads them.
        const uint32_t server = HT_getHtmlTimestamp(HtmlFileName);
        char text[256];
        const uint32_t loaded = HT_readParamName("GENERATE_TIMESTAMP", text) != 0
                                    ? static_cast<uint32_t>(std::strtoull(text, nullptr, 16))
                                    : 0;
        // A stamp of 0 means that it is not known, and then no change is assumed.
        if (server != 0 && loaded != 0 && server != loaded) VM_reloadingProject = 1;
    }
}

void followPlcPage() {
    if (req_new_page.load() != 0 || Pevrix.currentVisuPPO[0] == '\0' || VM_isDialogBoxOpened() != 0) return;
    char value[260];
    value[0] = '\0';
    RW_readSource(value, Pevrix.currentVisuPPO, 1);
    // Leaves at most 255 characters, so the ending and the terminator still fit: 255 + 4 + 1 =
    // 260.
    value[255] = '\0';
    // Values that name no page, such as the text of a variable that cannot be read, must not start
    // a jump.
    if (value[0] == '\0' || value[0] == ' ' || value[0] == '?' || std::strcmp(value, "Not available") == 0) return;
    if (str_endsWithIgnoreCase(value, ".vad") == nullptr && safe_strncat(value, ".vad", sizeof value) == nullptr)
        return;
    const char *current = CO_readValPtr("@CURRENT_PAGE");
    // Equal names return here. Without this the page shown would be requested again in every
    // cycle.
    if (current == nullptr || current[0] == '\0' || stringicmp(current, value) != 0) return;
    for (char *p = value; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    copyText(req_page, sizeof req_page, value);
    req_new_page_trigger = 2;
    req_new_page = 2;
}

void takeErrorAndDialog() {
    // During a drag the error stays pending, as the dialog would get in its way. Otherwise
    // VM_setMsgBoxView files the request and the box can open right below, in the same cycle.
    if (g_DragObjId < 0 && g_errFlag != 0) {
        g_errFlag = 0;
        VM_setMsgBoxView();
    }
    if (vm_openDialogBoxRequired.load() != 0) VM_openDialogView();
}

bool loopEnds() { return VM_running.load() == 0 || VM_failed.load() != 0 || VM_Reboot.load() != 0; }

int periodUnderLock() {
    // The period may come from a container value, so it is read under the lock; if the lock fails,
    // the fixed period serves.
    if (!os_lib_lock()) return static_cast<int>(VM_RefreshPeriod.load());
    const int period = VM_getRefreshPeriod();
    os_lib_unlock();
    return period;
}

// The cycle's work, steps before the wait; false when the loop ends.
bool cycleWork() {
    if (VM_failed.load() != 0) return false;
    RA_clearIfOutOfMemory();
    checkProjectUpdate();
    followPlcPage();
    const bool optimize = VM_optimizeRedraw() != 0;
    // The normal order is input, dialogs, page load and then the refresh, so a new page gets its
    // first values in the same cycle.
    if (!optimize) {
        MH_entry();
        takeErrorAndDialog();
        if (req_new_page.load() != 0) VM_loadNewPage();
    }
    // Values of a page about to be replaced are not worth reading, and a modal dialog holds the
    // refresh back. The refresh request below is cleared in either case.
    if (req_new_page_trigger.load() == 0 && VMDLG_disableRefresh() == 0) {
        const uint32_t refreshStart = SYS_GetTickCount();
        Korvid_refresh(VM_hasViewChanged);
        g_varTimeMs = SYS_GetTickCount() - refreshStart;
        VM_hasViewChanged = 0;
        SYS_SetWaitCursor(0);
        if (Pevrix.vmRunState != 100 && PPO_isReady() != 0) setRunState(100);
    }
    req_new_refresh = 0;
    // The gain-focus actions wait until the page's values have arrived, which may take several
    // cycles.
    if (VM_gainFocusFlag != 0 && PPO_isReady() == 1) {
        OB_setFirstObjectInFocus(1);
        OB_doGainFocusEventAction();
        VM_gainFocusFlag = 0;
        VM_keypadDisabled = 0;
    }
    if (optimize) {
        if (VM_gainFocusFlag == 0) MH_entry();
        takeErrorAndDialog();
        // Here the refresh is already over, so a page just loaded asks for another one to get its
        // values.
        if (req_new_page.load() != 0 && VM_loadNewPage() == 1) scheduleNewRefresh();
    }
    // Input is held back until the gain-focus actions have run.
    if (VM_gainFocusFlag == 0) MH_entry();
    PCO_entry();
    Net_entry();
    log_entry();
    return true;
}

} // namespace

int VM_refreshCycle(void) {
    if (loopEnds()) return 0;
    const uint32_t t0 = SYS_GetTickCount();
    if (g_cycleStarted) g_measuredPeriodMs = t0 - g_lastCycleStart;
    g_lastCycleStart = t0;
    g_cycleStarted = true;
    // Without the lock no work is done; the short sleep keeps the loop from spinning.
    if (!os_lib_lock()) {
        err_append(0, "VM_refresh(): the library lock failed\n", nullptr);
        SYS_Sleep(kSliceMs);
        return loopEnds() ? 0 : 1;
    }
    const bool goOn = cycleWork();
    os_lib_unlock();
    if (!goOn) return 0;
    uint32_t period = static_cast<uint32_t>(periodUnderLock());
    // Waits out the rest of the period in slices of 20 ms, about 50 of them for a period of 1000
    // ms. Input is handled before each slice, so it does not have to wait for the next cycle. The
    // lock is free between the steps.
    do {
        if (os_lib_lock()) {
            MH_entry();
            os_lib_unlock();
        }
        if (VM_Sleep(kSliceMs) == 1) {
            const uint8_t redraw = req_new_redraw.load();
            // VM_Sleep reported a request. Anything but a redraw belongs to cycleWork, so the wait
            // ends early; a redraw is done on the spot and the wait goes on.
            if (redraw == 0 || VM_running.load() == 0) break;
            if (os_lib_lock()) {
                if (redraw == 1 || redraw == 2)
                    fullRedraw = 1;
                else if (redraw == 3)
                    fullRedraw = 0;
                req_new_redraw = 0;
                VM_redraw();
                os_lib_unlock();
            }
        }
        if (VM_running.load() == 0) break;
        // Read again after each slice, so a shorter period takes effect during the wait. The
        // unsigned difference in the loop condition stays right when the tick counter wraps.
        period = static_cast<uint32_t>(periodUnderLock());
    } while (SYS_GetTickCount() - t0 < period);
    if (os_lib_lock()) {
        CO_counterRefresh();
        os_lib_unlock();
    }
    return loopEnds() ? 0 : 1;
}

void VM_refresh(void) {
    while (VM_refreshCycle() != 0) {
    }
}

int startLumivex(const char *url) {
    // Taken before VM_init, which sets VM_running to 1 and would hide a stop made in the meantime;
    // comparing the counts afterwards reveals it.
    const uint32_t exits = g_exitCount.load();
    // A stop during the boot delay ends the runtime before it starts.
    if (VM_running.load() == 0 || !os_lib_lock()) return 0;
    const int ready = VM_init();
    if (g_exitCount.load() != exits) VM_running = 0;
    if (ready != 0 && url != nullptr) VM_requestLoadHtmlFile(url);
    os_lib_unlock();
    if (ready == 0) return 0;
    VM_enabled(1);
    // A stop made while the runtime came up wins: it counts its exit before
    // it disables the view, so either this sees the count or its disabling
    // comes after the enabling above.
    if (g_exitCount.load() != exits) VM_enabled(0);
    // Runs without the lock, because each cycle takes and releases it itself. It comes back only
    // when a stop, failure or reboot flag is set, and then the view is cleared.
    VM_refresh();
    if (os_lib_lock()) {
        VM_ClearAll();
        os_lib_unlock();
    }
    return 0;
}
