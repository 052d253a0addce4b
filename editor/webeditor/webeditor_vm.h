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
void SE_RC_emitRectangleShape(VadObject *object);
void SE_RC_emitRectangleLogic(VadObject *object);
void SE_LN_emitLineShape(VadObject *object);
void SE_LN_emitLineLogic(VadObject *object);
