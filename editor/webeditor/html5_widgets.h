// What the widget painters put into a generated view: the button, the bar
// graph (also the circular gauge), the drop-down list, the file viewer and
// the graphic plot, which becomes a trend control when a repaint names a
// trend. The Shape emitters write the SVG group (message 401), the Logic
// emitters the script (message 402); each writes nothing for a null object.
#pragma once

#include "editor/runtime/object.h"

struct RmaAction;

void SE_IB_emitButtonShape(VadObject *object);
void SE_IB_emitButtonLogic(VadObject *object);
void SE_BG_emitBargraphShape(VadObject *object);
void SE_BG_emitBargraphLogic(VadObject *object);
void SE_DDL_emitDropDownShape(VadObject *object);
void SE_DDL_emitDropDownLogic(VadObject *object);
void SE_FV_emitFileViewerShape(VadObject *object);
void SE_FV_emitFileViewerLogic(VadObject *object);
void SE_GP_emitGraphicPShape(VadObject *object);
void SE_GP_emitGraphicPLogic(VadObject *object);

// The pending pop-up action (text field or file viewer) in its if-header
// and block end, switching the painter into edit mode; nothing while none
// is pending.
void SF_FV_emitTextField_POP_UP_ACTION(void);

