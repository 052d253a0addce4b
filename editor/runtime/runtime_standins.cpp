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
#include "editor/runtime/ppolist.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <cstring>

// --- Value sources: PPOs through the value API, files through the file API -----
int RW_readSource(char *buffer, const char *text, int type) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (text == nullptr) return 0;
    if (type == 1) return Korvid_readVal(text, buffer, 256);
    if (type == 4) return RW_loadFileIntoBuffer(buffer, 256, text);
    return 0;
}

int RW_writeSource(const char *value, const char *text, int type) {
    if (value == nullptr || text == nullptr) return 0;
    if (type == 1) return Korvid_writeVal(text, value, 256);
    if (type != 4) return 0;
    const int handle = Korvid_fileOpen(text, "w");
    if (handle < 1) return 0;
    for (const char *c = value; *c != '\0'; ++c) Korvid_filePutc(static_cast<unsigned char>(*c), handle);
    Korvid_fileClose(handle);
    return 1;
}

int RW_loadFileIntoBuffer(char *buffer, int size, const char *fileName) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    const int handle = Korvid_fileOpen(fileName, "rt");
    if (handle < 1) {
        log_fileNotFound(fileName != nullptr ? fileName : "");
        return 0;
    }
    int stored = 0;
    for (int c; size - stored >= 2 && (c = Korvid_fileGetc(handle)) >= 0;) {
        char bytes[4];
        const int n = str_encodeUtf8(bytes, static_cast<unsigned long>(c));
        if (n == 0) continue;
        if (n + 1 > size - stored) break; // the character and the terminator
        std::memcpy(buffer + stored, bytes, static_cast<size_t>(n));
        stored += n;
    }
    buffer[stored] = '\0';
    Korvid_fileClose(handle);
    return stored;
}

// --- PPO list and TCR records: no list, no records ----------------------------------
const char *PPO_resolve(const char *name) { return name; }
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
void PPO_setReady(int) {}
void PPO_ReadFileUpdate(void) {}
int PPO_writeToPLC(const char *, const char *) { return 0; }
int PPO_updateFromPLC(void) { return 0; }
int TCR_readFormatedPPOValue(const char *, char *) { return 1; }
int TCR_writeFormatedPPOValue(const char *, char *) { return 1; }

// --- Message box and focus ------------------------------------------------------------
char MessageBoxCO[MESSAGE_BOX_SIZE];

// A few named cells until the container table exists.
namespace {
struct Cell {
    char name[64];
    char value[256];
};
Cell g_cells[32];
} // namespace

int HT_writeContainer(const char *name, const char *value) {
    if (name == nullptr || value == nullptr || std::strlen(name) >= sizeof g_cells[0].name) return 0;
    for (Cell &cell : g_cells) {
        if (cell.name[0] == '\0' || std::strcmp(cell.name, name) == 0) {
            safe_strncpy(cell.name, name, sizeof cell.name);
            safe_strncpy(cell.value, value, sizeof cell.value);
            return 1;
        }
    }
    return 0;
}

const char *CO_readValPtr(const char *name) {
    if (name == nullptr) return nullptr;
    for (Cell &cell : g_cells)
        if (cell.name[0] != '\0' && std::strcmp(cell.name, name) == 0) return cell.value;
    return nullptr;
}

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
const char *VM_GetDocumentBase(void) { return ""; }
void scheduleFullRedraw(void) {}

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
