// Stand-ins for the runtime's modules that are not built yet. Each lives
// here until its module is written; the module's header declares it.
#include "common/services.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/lvsystem.h"
#include "editor/runtime/container.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/viewmanager.h"

// --- Value sources: no source answers -----------------------------------------------
int RW_readSource(char *buffer, const char *, int) {
    if (buffer != nullptr) buffer[0] = '\0';
    return 0;
}

int RW_writeSource(const char *, const char *, int) { return 0; }

// --- Message box and focus ------------------------------------------------------------
char MessageBoxCO[MESSAGE_BOX_SIZE];

int HT_writeContainer(const char *, const char *) { return 1; }

// No page is loaded only to be converted yet.
int CO_checkIfITQ(void) { return 0; }

void MH_lostFocus_fromMouseEvent(void) {}

int OB_setFirstObjectInFocus(int) { return 0; }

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

// The start clears the heaps as the view manager's first start does, then
// idles without the library lock until the loop is told to end.
int startLumivex(const char *) {
    if (os_lib_lock()) {
        MU_init();
        MU_init2();
        MU_init3();
        MU_init4();
        os_lib_unlock();
    }
    while (VM_running.load() != 0) SYS_Sleep(20);
    return 0;
}
