// Stand-ins for the editor modules that are not built yet. Each lives here
// until its module is written; the module's header declares it.
#include "editor/base/logger.h"
#include "editor/base/ramdisk.h"
#include "editor/base/standin_record.h"
#include "editor/webeditor/webeditor_buildcmds.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_prjcmds.h"
#include "editor/webeditor/webeditor_vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string indexOf(const VadObject *object) { return std::to_string(object != nullptr ? object->index : -1); }
} // namespace

// --- HTML5 emitters: recorded ------------------------------------------------------------
void SE_IB_emitButtonShape(VadObject *object) { SI_record("SE_IB_emitButtonShape " + indexOf(object)); }
void SE_IB_emitButtonLogic(VadObject *object) { SI_record("SE_IB_emitButtonLogic " + indexOf(object)); }
void SE_BG_emitBargraphShape(VadObject *object) { SI_record("SE_BG_emitBargraphShape " + indexOf(object)); }
void SE_BG_emitBargraphLogic(VadObject *object) { SI_record("SE_BG_emitBargraphLogic " + indexOf(object)); }
void SE_EV_emitEventPShape(VadObject *object) { SI_record("SE_EV_emitEventPShape " + indexOf(object)); }
void SE_EV_emitEventPLogic(VadObject *object) { SI_record("SE_EV_emitEventPLogic " + indexOf(object)); }
void SE_EV_emitEventP_ITQ_Logic(VadObject *object) { SI_record("SE_EV_emitEventP_ITQ_Logic " + indexOf(object)); }
void SE_DDL_emitDropDownShape(VadObject *object) { SI_record("SE_DDL_emitDropDownShape " + indexOf(object)); }
void SE_DDL_emitDropDownLogic(VadObject *object) { SI_record("SE_DDL_emitDropDownLogic " + indexOf(object)); }
void SE_FV_emitFileViewerShape(VadObject *object) { SI_record("SE_FV_emitFileViewerShape " + indexOf(object)); }
void SE_FV_emitFileViewerLogic(VadObject *object) { SI_record("SE_FV_emitFileViewerLogic " + indexOf(object)); }
void SE_RC_emitRectangleShape(VadObject *object) { SI_record("SE_RC_emitRectangleShape " + indexOf(object)); }
void SE_RC_emitRectangleLogic(VadObject *object) { SI_record("SE_RC_emitRectangleLogic " + indexOf(object)); }
void SE_LN_emitLineShape(VadObject *object) { SI_record("SE_LN_emitLineShape " + indexOf(object)); }
void SE_LN_emitLineLogic(VadObject *object) { SI_record("SE_LN_emitLineLogic " + indexOf(object)); }
void SE_OV_emitOvalShape(VadObject *object) { SI_record("SE_OV_emitOvalShape " + indexOf(object)); }
void SE_OV_emitOvalLogic(VadObject *object) { SI_record("SE_OV_emitOvalLogic " + indexOf(object)); }
void SE_PG_emitPolygonShape(VadObject *object) { SI_record("SE_PG_emitPolygonShape " + indexOf(object)); }
void SE_PG_emitPolygonLogic(VadObject *object) { SI_record("SE_PG_emitPolygonLogic " + indexOf(object)); }

// --- The editor surface: recorded --------------------------------------------------------
int32_t domDeltaMode;
void VM_generateHTML5(const char *name) { SI_record(std::string("VM_generateHTML5 ") + (name != nullptr ? name : "")); }
void initCatalogsInMainViewByFirstLoading(void) { SI_record("initCatalogsInMainViewByFirstLoading"); }
void initWebHMIEditor(void) { SI_record("initWebHMIEditor"); }
void initWebKVANTEditor(void) { SI_record("initWebKVANTEditor"); }
int32_t isModifiedCounter;
void invalidateView(int mode) {
    SI_record("invalidateView " + std::to_string(mode));
    ++isModifiedCounter;
}
void VM_catalogListEntriesGetName(int index, char *out) {
    SI_record("VM_catalogListEntriesGetName " + std::to_string(index));
    if (out != nullptr) out[0] = '\0';
}

// --- Tag lists and KVANT wiring: recorded ------------------------------------------------
int32_t inputID;
int32_t outputID;
void VM_findAllRefs(void) { SI_record("VM_findAllRefs"); }
int DS_findHTMLTagsProjectWide(void) {
    SI_record("DS_findHTMLTagsProjectWide");
    return 0;
}
void DS_saveHTMLTags(void) { SI_record("DS_saveHTMLTags"); }
int connectObjects(int source, int destination, int inputSlot) {
    SI_record("connectObjects " + std::to_string(source) + " " + std::to_string(destination) + " " +
              std::to_string(inputSlot));
    return SI_answer("connectObjects", 0);
}
int emitConnection(int x1, int y1, int x2, int y2) {
    SI_record("emitConnection " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
              std::to_string(y2));
    return 0;
}
void PRG_findLastPermanentObjId(void) { SI_record("PRG_findLastPermanentObjId"); }

// --- Editor variables and commands: only the two the library itself uses -----------------
namespace {
// The name without an exact "WREL." in front.
const char *bareName(const char *name) { return std::strncmp(name, "WREL.", 5) == 0 ? name + 5 : name; }
} // namespace

int DS_readValWebPLC(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (name == nullptr) return 0;
    if (std::strcmp(bareName(name), "verbose") == 0) {
        std::snprintf(buffer, 256, "%d", g_verbose.load());
        return 1;
    }
    if (std::strcmp(bareName(name), "playVar") == 0) {
        std::snprintf(buffer, 256, "%d", static_cast<int>(playVar));
        return 1;
    }
    return 0;
}

int DS_writeValWebPLC(const char *name, const char *value) {
    if (name == nullptr || value == nullptr) return 0;
    if (DS_projectViewCommand(name, value) != 0 || DS_buildCommand(name, value) != 0) return 1;
    if (std::strcmp(bareName(name), "verbose") == 0) {
        g_verbose = std::atoi(value);
        return 1;
    }
    if (std::strcmp(bareName(name), "playVar") == 0) {
        playVar = std::atoi(value);
        return 1;
    }
    return 0;
}
