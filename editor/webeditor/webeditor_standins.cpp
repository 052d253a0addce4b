// Stand-ins for the editor modules that are not built yet. Each lives here
// until its module is written; the module's header declares it.
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/ramdisk.h"
#include "editor/base/standin_record.h"
#include "editor/webeditor/webeditor_dataserv.h"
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
void SE_DDL_emitDropDownShape(VadObject *object) { SI_record("SE_DDL_emitDropDownShape " + indexOf(object)); }
void SE_DDL_emitDropDownLogic(VadObject *object) { SI_record("SE_DDL_emitDropDownLogic " + indexOf(object)); }
void SE_FV_emitFileViewerShape(VadObject *object) { SI_record("SE_FV_emitFileViewerShape " + indexOf(object)); }
void SE_FV_emitFileViewerLogic(VadObject *object) { SI_record("SE_FV_emitFileViewerLogic " + indexOf(object)); }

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
    const struct {
        const char *name;
        const int32_t *value;
    } kCounters[] = {{"isModifiedCounter", &isModifiedCounter},
                     {"forceFullReloadCounter", &forceFullReloadCounter},
                     {"domDeltaMode", &domDeltaMode},
                     {"initWebHMIEditor", &initWebHMIEditorFlag}};
    for (const auto &counter : kCounters) {
        if (std::strcmp(bareName(name), counter.name) != 0) continue;
        std::snprintf(buffer, 256, "%d", static_cast<int>(*counter.value));
        return 1;
    }
    if (std::strcmp(bareName(name), "loadCatalog") == 0) {
        safe_strncpy(buffer, loadCatalog, 256);
        return 1;
    }
    return 0;
}

int DS_writeValWebPLC(const char *name, const char *value) {
    if (name == nullptr || value == nullptr) return 0;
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
