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

// --- Message handler -----------------------------------------------------------------
void MH_lostFocus_fromMouseEvent(void) {}
void MH_entry(void) {}
// The pointer is held while a test's answer "MH_isMousePressed" is non-zero.
int MH_isMousePressed(void) { return SI_answer("MH_isMousePressed", 0); }
void MH_clearKeyEvents(void) {}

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


