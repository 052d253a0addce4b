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
