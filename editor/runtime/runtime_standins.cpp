// Stand-ins for the runtime's modules that are not built yet. Each lives
// here until its module is written; the module's header declares it.
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/lvsystem.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"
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
#include <vector>

namespace {
std::string text(const char *s) { return s != nullptr ? s : "(null)"; }
} // namespace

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
// The list holds names only: what the view manager counts, cuts and asks
// for readiness.
namespace {
std::vector<std::string> g_ppoNames;
int g_ppoReady;
} // namespace
void PPO_setReady(int ready) { g_ppoReady = ready; }
int PPO_isReady(void) { return g_ppoNames.empty() ? 1 : g_ppoReady; }
int PPO_getNrOfEntries(void) { return static_cast<int>(g_ppoNames.size()); }
void PPO_restoreNrOfEntries(int n) {
    if (n >= 0 && static_cast<size_t>(n) < g_ppoNames.size()) g_ppoNames.resize(static_cast<size_t>(n));
}
int PPO_addToList(const char *name, const void *) {
    if (name == nullptr || name[0] == '\0') return 0;
    for (const std::string &known : g_ppoNames)
        if (known == name) return 0;
    g_ppoNames.emplace_back(name);
    return 1;
}
int PPO_destroyList(void) {
    g_ppoReady = 0;
    g_ppoNames.clear();
    return 1;
}
void PPO_ClearAll(void) {}
uint32_t g_read_err_max = 3;
void PPO_ReadFileUpdate(void) {}
int PPO_writeToPLC(const char *, const char *) { return 0; }
int PPO_updateFromPLC(void) { return 0; }
int TCR_readFormatedPPOValue(const char *, char *) { return 1; }
// No entry holds a value of its own, no record a unit, no format changes a
// display text.
PpoEntry *PPO_lookup(const char *) { return nullptr; }
int TCR_formatStringForTextDisplay(const char *, char *) { return 1; }
const char *TCR_getUnitFromInfo(const VadInfo *) { return nullptr; }
int TCR_writeFormatedPPOValue(const char *, char *) { return 1; }

// --- Message handler -----------------------------------------------------------------
void MH_lostFocus_fromMouseEvent(void) {}
void MH_entry(void) {}
// The pointer is held while a test's answer "MH_isMousePressed" is non-zero.
int MH_isMousePressed(void) { return SI_answer("MH_isMousePressed", 0); }
void MH_clearKeyEvents(void) {}
// A key is down while a test's answer "MH_isKeyDown" is non-zero.
int MH_isKeyDown(void) { return SI_answer("MH_isKeyDown", 0); }
int MH_setCallBackOnMessage(const char *key, int16_t index, uint32_t message) {
    SI_record("MH_setCallBackOnMessage " + text(key) + " " + std::to_string(index) + " " + std::to_string(message));
    return 1;
}
int MH_resetCallBackMessage(const char *key, uint32_t message) {
    SI_record("MH_resetCallBackMessage " + text(key) + " " + std::to_string(message));
    return 1;
}

// --- Language heap: not taken yet -----------------------------------------------------
uint32_t LR_TopHeap;
uint32_t LR_MaxHeap;

char *LR_getBuffer(void) {
    static char buffer[LR_BUFFER_SIZE];
    return buffer;
}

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
void MH_selectObjectWithCoord(int x, int y) {
    SI_record("MH_selectObjectWithCoord " + std::to_string(x) + " " + std::to_string(y));
}
void MH_pointObjectWithCoord(int x, int y) {
    SI_record("MH_pointObjectWithCoord " + std::to_string(x) + " " + std::to_string(y));
}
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
void PCO_entry(void) {}
void TCR_reset(void) {}
void LR_reset(void) {}
// Without TCR records a format changes nothing.
int TCR_formatString(const char *, char *) { return 1; }
// A symbol has a record when a test answers "TCR <symbol>" with 1.
TcrRecord *TCR_getTcrPointerWithSymbol(const char *symbol) {
    static char record;
    if (symbol == nullptr) return nullptr;
    return SI_answer(("TCR " + std::string(symbol)).c_str(), 0) != 0 ? reinterpret_cast<TcrRecord *>(&record) : nullptr;
}
void TCR_inheritFormatFromSrc2Dest(const char *source, int sourceType, const char *destination, int destinationType,
                                   unsigned mask) {
    SI_record("TCR_inheritFormatFromSrc2Dest " + text(source) + " " + std::to_string(sourceType) + " " +
              text(destination) + " " + std::to_string(destinationType) + " " + std::to_string(mask));
}
void TCR_setInvalidEntryEnabled(int on) { SI_record("TCR_setInvalidEntryEnabled " + std::to_string(on)); }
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


namespace {
int32_t g_groupCounter;
bool g_groupActive;
} // namespace


void VM_registerGroupStart(void) {
    ++g_groupCounter;
    g_groupActive = true;
}

void VM_registerGroupEnd(void) { g_groupActive = false; }

int32_t VM_getGroupIndex(void) { return g_groupActive ? g_groupCounter : -1; }


