// The view manager: the one view the runtime shows (the loaded page, the
// dialog over it, the requests the refresh loop takes), its start, its
// refresh loop and the object being dragged.
//
// Threads: the refresh loop runs on the editor thread; requests also come
// from the web-server thread through LVL_read/LVL_write. Both hold the
// library lock for their work; the loop releases it around every sleep.
// Flags that the loop's sleep polls without the lock are atomics.
#pragma once

#include <atomic>
#include <cstdint>

// --- Run flags ---------------------------------------------------------------------------
// The refresh loop runs while VM_running is 1; the view is shown while
// VM_Enabled is 1. VM_failed: a start page failed (the loop ends);
// VM_Reboot: a reboot was asked for (the loop ends).
extern std::atomic<uint8_t> VM_running;
extern std::atomic<uint8_t> VM_Enabled;
extern std::atomic<uint8_t> VM_failed;
extern std::atomic<uint8_t> VM_Reboot;
// The refresh period in ms (1000 until a start page sets it).
extern std::atomic<uint32_t> VM_RefreshPeriod;
void VM_enabled(int on);
int VM_isEnabled(void);
// Ends the refresh loop.
void VM_exit(void);
// force non-zero: the runtime stops for good; 0: only when a configuration
// page is set and prompt_url is 0.
void VM_Abort(int force);
// Ends the refresh loop as a reboot request.
void VM_reboot(void);

// --- Page requests -----------------------------------------------------------------------
// The pending request: 1 start page, 2 page jump, 3 reload, 4 load without
// history, 7 full reload; 0 none. The trigger is set with it and cleared
// when the loop takes it.
extern std::atomic<uint32_t> req_new_page;
extern std::atomic<uint32_t> req_new_page_trigger;
inline constexpr int VM_REQ_PAGE_SIZE = 1024;
// The URL or page of the request; after a page load, the loaded page.
extern char req_page[VM_REQ_PAGE_SIZE];
extern uint8_t VM_reloadingProject;

// --- Redraw and refresh requests ---------------------------------------------------------
// 0 none, 1 or 2 a full redraw, 3 a partial one.
extern std::atomic<uint8_t> req_new_redraw;
extern int16_t req_new_redraw_from_objId;
extern uint8_t fullRedraw;
extern uint8_t schedule_full_redraw;
extern std::atomic<uint8_t> req_new_refresh;
extern uint8_t VM_firstRedraw;
// While set, redraws send no draw message (set at the first start).
extern uint32_t suppressRegularRedraw;
extern uint8_t fileNotFound;
extern uint8_t VM_LoadingVad;
extern uint8_t VM_hasViewChanged;
extern uint8_t VM_gainFocusFlag;
extern uint8_t VM_keypadDisabled;

// --- Dialog state --------------------------------------------------------------------------
// The dialog requested and not yet opened (101 the error message box, 102
// the keypad view, 104 a message box at a position; 0 none), and the kind of
// the requested or open dialog.
extern std::atomic<uint8_t> vm_openDialogBoxRequired;
extern std::atomic<uint32_t> vm_dialogBoxOpened;
extern uint8_t vm_modalDialogBox;
inline constexpr int VM_DIALOG_NAME_SIZE = 260;
extern char VadKeyPadFileName[11];
// Saved when a dialog opens: the object count, the PPO list's count and
// heap 1's fill before it, whether the page was modal and its foreground
// object count.
extern int16_t DLG_nObjects;
extern uint32_t DLG_nPPOs;
extern uint32_t DLG_dwHeap;
extern uint32_t DLG_isModal;
extern int16_t DLG_nFrgndElements;
// Set while a dialog is open: clearing the view keeps heap 1 and the PPO
// list.
extern uint8_t keepMemHeap;
struct VmPoint {
    int16_t x;
    int16_t y;
};

// The second number of warn_btn, copied at every clear-all.
extern int32_t g_warn_btn_param;

// --- Lifecycle ---------------------------------------------------------------------------
// The start of the view manager: heaps, fonts, the editor data server and the
// value API on the first start of the process; 0 when a heap cannot be made.
int VM_init(void);
void VM_ClearView(void);
void VM_ClearAll(void);

// --- Page loading --------------------------------------------------------------------------
// Loads one VAD page into the object table: 0, 404 when it does not open,
// -2 when the RAM disk is out of memory, the reader's answer when damaged.
int VM_loadVadFile(const char *name, int clear, int lostFocusFirst);
// The name of the page being loaded.
const char *VM_getLoadingFileName(void);
// A page jump to req_page for the kinds 2, 3, 4 and 7.
int loadPicture(int kind);

// --- Requests the refresh loop takes in its next cycle --------------------------------------
void VM_requestPicture(const char *name);
void VM_requestLoadHtmlFile(const char *url);
void VM_scheduleReloadCurrentVAD(int full);
void VM_setScaleFactor(float factor);
void VM_confirmNewURL(const char *url);

// --- Dialogs -------------------------------------------------------------------------------
int VM_setMsgBoxView(void);
// Requests a message-box page at a position (request 104); 0 for a null or
// empty name.
int VM_openMBox(const char *name, int x, int y, int modal);
VmPoint VM_getMBoxPosition(void);
void VM_setKeyPadView(const char *name);
int VM_openDialogView(void);
void VM_closeDialogView(void);
void VM_closeKeyPadView(void);
void VM_closeMBox(void);
void VM_closeMsgBoxView(void);
void VM_closeFileDlg(void);
int VM_isDialogBoxOpened(void);
// The dialog page's name; empty when none is open.
const char *VM_getDialogBoxName(void);
void VM_setDialogBoxName(const char *name);
int VMDLG_disableRefresh(void);
int VMDLG_disableRepaint(void);
int VM_getMsgBoxErrorFlag(void);
void VM_setMsgBoxErrorFlag(int value);

// --- Redraw --------------------------------------------------------------------------------
void scheduleRedraw(int kind);
void scheduleRedrawFrom(int index);
void scheduleNewRefresh(void);
// Asks the next refresh cycle to draw the whole view again.
void scheduleFullRedraw(void);
void VM_redraw(void);
void VM_redraw_from_mouse_event(void);
void VM_clearScreen(uint32_t colour);
int VM_isFirstRepaint(void);

// --- Timing --------------------------------------------------------------------------------
// 1 at once while a request is pending or the loop is to end; else sleeps
// ms (without the library lock) and answers 0. While the view is disabled
// it waits, backlight off, until it is enabled or the loop ends.
int VM_Sleep(int ms);
int VM_getRefreshPeriod(void);
// The time between the starts of the last two refresh cycles, and the last
// redraw's and value refresh's durations, in ms (0 before the first).
void VM_getTimings(uint32_t *measuredPeriodMs, uint32_t *drawTimeMs, uint32_t *varTimeMs);
int VM_optimizeRedraw(void);
void SYS_SetWaitCursor(int on);

// --- URLs ----------------------------------------------------------------------------------
int VM_isRemoteURL(const char *url);
// The full address of name below base (null: the document base) into
// buffer; its length, 0 when it does not fit below size (null buffer: the
// length alone).
int VM_composeURL(char *buffer, int size, const char *base, const char *name);
int URL_encodeToDest(char *buffer, const char *text);
int VM_composeURLForCGI(char *buffer, int size, const char *base, const char *cgi);

// --- Hooks and queries ---------------------------------------------------------------------
int LV_checkNewURL(const char *url);
void LV_onViewChanged(const char *page);
int VM_viewReady(void);
int VM_isRefreshRequired(void);

// --- Start and refresh loop ----------------------------------------------------------------
// The runtime's start: initialises the view manager, requests the page when
// a url is given and runs the refresh loop on the calling thread; clears all
// and returns 0 when the loop ends.
int startLumivex(const char *url);
void VM_refresh(void);
// One cycle of the refresh loop, its wait included; 0 when the loop is to
// end. The caller holds no library lock.
int VM_refreshCycle(void);
// Takes the pending page request: 1 when taken, 0 when it must wait.
int VM_loadNewPage(void);

// --- The dragged object --------------------------------------------------------------------
struct RmaAction;
// The record the dragged object gets with its drag messages (231 start, 230
// move, 232 end); it lives while its object is registered.
struct VmDragParam {
    int16_t x;
    int16_t y;
    const RmaAction *hAction; // the horizontal drag action
    const RmaAction *vAction; // the vertical drag action
    int16_t dx;
    int16_t dy;
};
extern VmDragParam g_DragParam;
// Registers the object as the one being dragged with the action (mode
// non-zero: horizontal) and sends it the drag start; 1, or 0 when another
// object is registered.
int VM_regDragObjId(int16_t index, RmaAction *action, int mode);
int VM_getDragObjId(void);
void VM_updateDragDistance(const int16_t *position, int dx, int dy);
int VM_sendDragEvent(void);
void VM_unregDragObjId(void);

// --- Start-page state (the start-page loader fills it) --------------------------------------
extern char HtmlFileName[260];
extern char VM_RemoteServer[260];
extern uint8_t isRemoteServer;
extern char ProjectName[260];
extern char OrderFileName[260];
const char *VM_GetHtmlFileName(void);
// The folder of the start page ("" or ending in '/'); relative names of the
// page are opened below it.
const char *VM_GetDocumentBase(void);
void VM_SetDocumentBase(const char *text);
const char *VM_getVadFileName(void);
// 1 when the project's TCR records are loaded.
uint8_t VM_hasTCR(void);
// Loads a start HTML page: 1 on success, 0 on any failure (reported).
int loadHtmlFile(const char *url);
// Loads every page of the project once (the project cache); the result of
// loadHtmlFile.
int VM_cacheProject(const char *page, const char *singlePage, int mode);


