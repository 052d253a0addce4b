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
// A call without an object is recorded with -1 instead of reading through the null pointer.
std::string indexOf(const VadObject *object) { return std::to_string(object != nullptr ? object->index : -1); }
} // namespace

// --- HTML5 emitters: recorded ------------------------------------------------------------
void SE_IB_emitButtonShape(VadObject *object) { SI_record("SE_IB_emitButtonShape " + indexOf(object)); }
// A record is the function's name, a blank and the index: an object with index 7 gives
// "SE_IB_emitButtonLogic 7". The name is typed out in each function, so it must be changed
// together with the function's own.
void SE_IB_emitButtonLogic(VadObject *object) { SI_record("SE_IB_emitButtonLogic " + indexOf(object)); }
void SE_BG_emitBargraphShape(VadObject *object) { SI_record("SE_BG_emitBargraphShape " + indexOf(object)); }
void SE_BG_emitBargraphLogic(VadObject *object) { SI_record("SE_BG_emitBargraphLogic " + indexOf(object)); }
void SE_EV_emitEventPShape(VadObject *object) { SI_record("SE_EV_emitEventPShape " + indexOf(object)); }
void SE_EV_emitEventPLogic(VadObject *object) { SI_record("SE_EV_emitEventPLogic " + indexOf(object)); }
// Recorded under its own name, so a call of this form can be told from one of
// SE_EV_emitEventPLogic for the same object.
void SE_EV_emitEventP_ITQ_Logic(VadObject *object) { SI_record("SE_EV_emitEventP_ITQ_Logic " + indexOf(object)); }
void SE_DDL_emitDropDownShape(VadObject *object) { SI_record("SE_DDL_emitDropDownShape " + indexOf(object)); }
void SE_DDL_emitDropDownLogic(VadObject *object) { SI_record("SE_DDL_emitDropDownLogic " + indexOf(object)); }
void SE_FV_emitFileViewerShape(VadObject *object) { SI_record("SE_FV_emitFileViewerShape " + indexOf(object)); }
void SE_FV_emitFileViewerLogic(VadObject *object) { SI_record("SE_FV_emitFileViewerLogic " + indexOf(object)); }
// These functions have external linkage, so adding the real module means removing its functions
// here; two definitions of the same function break the build.
void SE_RC_emitRectangleShape(VadObject *object) { SI_record("SE_RC_emitRectangleShape " + indexOf(object)); }
void SE_RC_emitRectangleLogic(VadObject *object) { SI_record("SE_RC_emitRectangleLogic " + indexOf(object)); }
void SE_LN_emitLineShape(VadObject *object) { SI_record("SE_LN_emitLineShape " + indexOf(object)); }
void SE_LN_emitLineLogic(VadObject *object) { SI_record("SE_LN_emitLineLogic " + indexOf(object)); }
void SE_OV_emitOvalShape(VadObject *object) { SI_record("SE_OV_emitOvalShape " + indexOf(object)); }
void SE_OV_emitOvalLogic(VadObject *object) { SI_record("SE_OV_emitOvalLogic " + indexOf(object)); }
void SE_PG_emitPolygonShape(VadObject *object) { SI_record("SE_PG_emitPolygonShape " + indexOf(object)); }
// Like the others, it leaves the object unchanged and writes no page text itself, so its record is
// what shows that the call took place.
void SE_PG_emitPolygonLogic(VadObject *object) { SI_record("SE_PG_emitPolygonLogic " + indexOf(object)); }

