// The page pass of the CODESYS import: the callbacks that walk one page's
// XML, fill the element record tag by tag (element types, static
// properties, expressions, input actions, execute commands, text formats)
// and write each finished element as VAD painters, with groups, referenced
// visualisations and master layers, and the built-in dialogs at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/htmlcach.h"

struct UxmlContext;
struct CdsSuperPainter;
struct CdsGroup;

// State of the page pass the emitters and the special elements share.
extern int32_t gParsingGroupProperties; // the contents describe the group just opened
extern int32_t gSubVisuType;            // 0 none, 1 reference, 2 master layer at depth 1, 3 deeper
extern int32_t gExprOpened;             // 0 none, 1 an expression list, 2 an input action
extern HC_ClientList *listActualExpr;   // the list an open expression fills
extern uint8_t gTextDisplayExpresionType; // 0 variable, 1 constant, 2 computed
extern uint8_t gHasDialog;              // 1 user level, 2 password, 4 language, 8 alarm, 16 open, 32 save
extern uint8_t gTapFalse;

// The callbacks of parse mode 0 (the answers are the scanner's; 0).
int CODESYSCONV_openTag(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContent(UxmlContext *context, const char *content);
int CODESYSCONV_closeTag(UxmlContext *context, const char *tag);
// Ends groups left open, writes the requested dialogs and closes the page.
void CODESYSCONV_end(void);

// An element's frame, rotation centre, line width, size and font height
// in its group's coordinates; nothing outside a group.
void CDS_mapElementToGroup(CdsSuperPainter *element, const CdsGroup *group);
// Last adjustments of the element record before an emitter writes it.
void CDS_preparePainterForEmit(void);
// Maps a decoded format text onto the element record's text infos.
void CODESYSCONV_handleTextFormatInTagContent(const char *text);
// The text of a table header cell.
void CODESYSCONV_handleTableHeaderText(const char *text, int column);
// Registers "currentuserlevel" for access levels when the project has no
// record of it, so conditions compare with a PLC value.
void CDS_registerCurrentUserLevel(void);

// --- Special elements and dialogs ------------------------------------------------------------
int CODESYSCONV_openTagTrend(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentTrend(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagTrend(UxmlContext *context, const char *tag);
int CODESYSCONV_openTagAlarm(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentAlarm(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagAlarm(UxmlContext *context, const char *tag);
int CODESYSCONV_openTagScrollbar(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentScrollbar(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagScrollbar(UxmlContext *context, const char *tag);
int CODESYSCONV_openTagTable(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentTable(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagTable(UxmlContext *context, const char *tag);
void CODESYSTEQWRITER_emitChangeUserLevelDialog(void);
void CODESYSTEQWRITER_emitChangePasswordDialog(void);
void CODESYSTEQWRITER_emitChangeLanguageDialog(void);
void CODESYSTEQWRITER_emitAlarmDialog(void);
void CODESYSTEQWRITER_emitOpenFileDialog(void);
void CODESYSTEQWRITER_emitSaveFileDialog(void);
void CDS_addToTCR(char *text, int marker);
