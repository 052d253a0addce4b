// The editor's side of the painters: saving a painter into a page being
// written (message 236), publishing its instance variables to the editor
// (message 242) and the HTML5 view emitters (messages 401 to 403).
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"

struct MPainter;

// Writes the painter's record into the page of the handle; 0.
int MP_saveMPainter(intptr_t handle, VadObject *object);
void MP_publishInstanceVariables(int16_t index, VadObject *object, MPainter *painter);

void SE_IB_emitButtonShape(VadObject *object);
void SE_IB_emitButtonLogic(VadObject *object);
void SE_BG_emitBargraphShape(VadObject *object);
void SE_BG_emitBargraphLogic(VadObject *object);
void SE_EV_emitEventPShape(VadObject *object);
void SE_EV_emitEventPLogic(VadObject *object);
void SE_EV_emitEventP_ITQ_Logic(VadObject *object);
void SE_DDL_emitDropDownShape(VadObject *object);
void SE_DDL_emitDropDownLogic(VadObject *object);
void SE_FV_emitFileViewerShape(VadObject *object);
void SE_FV_emitFileViewerLogic(VadObject *object);

// --- The editor surface ----------------------------------------------------------------------
// Kind of the next rebuild: 0 full, 1 properties changed, 2 or 3 objects
// added, removed or reordered.
extern int32_t domDeltaMode;
// Generates the HTML5 view of the loaded objects under the name (when not
// null).
void VM_generateHTML5(const char *name);
// Builds the gallery of catalogs at the first loading.
void initCatalogsInMainViewByFirstLoading(void);
// Rebuilds the editor surface (mode 2 whole, 0 and 1 its page part).
void invalidateView(int mode);
// The name of catalog index into out (256 bytes); empty for an index not
// listed.
void VM_catalogListEntriesGetName(int index, char *out);
