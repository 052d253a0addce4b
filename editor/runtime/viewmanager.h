// The view manager: the runtime's state, its start and its refresh loop.
#pragma once

#include <atomic>
#include <cstdint>

// The refresh loop runs while VM_running is 1; the view is shown while
// VM_Enabled is 1. Both start at 1 and are polled by the loop's thread.
extern std::atomic<uint8_t> VM_running;
extern std::atomic<uint8_t> VM_Enabled;
void VM_enabled(int on);
int VM_isEnabled(void);
// Ends the refresh loop.
void VM_exit(void);
// The open dialog page's name; empty when none is open.
const char *VM_getDialogBoxName(void);
// The second number of warn_btn, copied at every clear-all.
extern int32_t g_warn_btn_param;

// The runtime's start: initialises the view manager, requests the page when
// a url is given and runs the refresh loop on the calling thread; returns 0
// when the loop ends.
int startLumivex(const char *url);

// The folder of the current page below the HMI folder ("" or ending in
// '/'); relative names of the page are opened below it.
const char *VM_GetDocumentBase(void);
// Asks the next refresh cycle to draw the whole view again.
void scheduleFullRedraw(void);

// --- Requests the refresh loop takes in its next cycle --------------------------------
void VM_requestPicture(const char *name);
void VM_requestLoadHtmlFile(const char *url);
// The full address of name below base into buffer; its length, 0 when it
// does not fit.
int VM_composeURL(char *buffer, int size, const char *base, const char *name);
void VM_setKeyPadView(const char *name);
void VM_closeKeyPadView(void);
int VM_isDialogBoxOpened(void);
void VM_closeMBox(void);
void VM_closeMsgBoxView(void);
void VM_scheduleReloadCurrentVAD(int full);
void scheduleNewRefresh(void);
void scheduleRedraw(int kind);

// --- Page requests and the start page's view state ---------------------------------------
// The URL or page name of the request (after a load, the loaded page).
extern char req_page[1024];
// The pending request kind (1 start page, 2 jump, 3 reload, 7 full reload)
// and its trigger, which holds the refresh back while set.
extern uint32_t req_new_page;
extern uint32_t req_new_page_trigger;
extern uint8_t VM_LoadingVad;
// An error screen is shown: nothing draws over it.
extern uint8_t fileNotFound;
extern uint8_t fullRedraw;
// Set when the runtime stopped after a start page failed.
extern uint8_t VM_failed;
// The open dialog page's name ("dummy.vad" under an error screen).
extern char VM_DialogBox[260];
extern uint32_t VM_RefreshPeriod;
// Clears the view and all project state.
void VM_ClearAll(void);
// force non-zero stops the runtime (VM_failed).
void VM_Abort(int force);
// Jumps to req_page (kinds 2, 3, 4, 7).
void loadPicture(int kind);
// 1 for an "http://", "https://" or "vnc://" URL (any case).
int VM_isRemoteURL(const char *url);

// --- Page loading (stand-ins until the view manager is built) ------------------------------
// Loads one VAD page into the object table: 0, 404 when it does not open,
// -1 when the reader failed.
int VM_loadVadFile(const char *name, int clear, int lostFocusFirst);
// The name of the page being loaded.
const char *VM_getLoadingFileName(void);
// The dialog requested and not yet opened: 101 the error message box, 102
// the keypad view, 104 a message box at a position; 0 when none.
extern uint8_t vm_openDialogBoxRequired;
// The object count before the open dialog's objects.
extern int16_t DLG_nObjects;
// The position given to the message box at a position.
struct VmPoint {
    int16_t x;
    int16_t y;
};
VmPoint VM_getMBoxPosition(void);
// Requests a message-box page at a position (request 104); 0 for a null or
// empty name.
int VM_openMBox(const char *name, int x, int y, int modal);
// 1 when the project's TCR records are loaded.
uint8_t VM_hasTCR(void);
// The web editor's groups: the counter advances at each start; -1 while no
// group is active.
void VM_registerGroupStart(void);
void VM_registerGroupEnd(void);
int32_t VM_getGroupIndex(void);
