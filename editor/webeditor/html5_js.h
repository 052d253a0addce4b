// The generator's script writer: where script text goes (the SVG file's
// script section, or a separate script file while one is open), how values
// become script string literals, the generated function names and frames,
// value-source reads, and the attribute families of a draw function
// (declaration with its default, one assignment per repaint, application).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "editor/runtime/paintif.h"

// --- Output ---------------------------------------------------------------------------------
int JSCRIPT_getFHanRAMDisk(void);
void JS_FPUTC(int character, FILE *ignored);
int JSCRIPT_fprintf(FILE *ignored, const char *format, ...) __attribute__((format(printf, 2, 3)));
void JSCRIPT_emitCodeSnippet(const char *text);
void JSCRIPT_emitCodeSnippet_ln(const char *text);
int JSCRIPT_writeStr(const char *text);
int JSRCIPT_writeln(const char *text);
FILE *JSCRIPT_getfHan(void);

// --- Separate script file -----------------------------------------------------------------------
int JSCRIPT_openNewJSFile(const char *name);
int JSCRIPT_fileOpenRamdisk(const char *name);
// 1 when no file was open or it was written whole; 0 when it lost bytes
// (it is then deleted).
int JSCRIPT_finishJS(void);
void JSCRIPT_emitJSHeader(void);
void JSCRIPT_emitJSFooter(void);

// --- Literals -----------------------------------------------------------------------------------
// The value as the inside of a '...' literal: apostrophe, double quote and
// backslash escaped, TAB and LF as a backslash pair the browser's library
// reads ("\\t", "\\n"), CR left out, other control characters and bytes
// that are no UTF-8 as \xHH, '<' as \x3c, '>' after "]]" as \x3e, U+2028
// and U+2029 as \u2028 and \u2029.
std::string JSCRIPT_escape(const char *text);
// The escaped value through JS_FPUTC, without a line end.
void JSCRIPT_writeEncodedVarToFile(const char *text);

// --- Function names and frames ------------------------------------------------------------------
void JSCIPT_emitDrawFuncName(int index);
void JSCIPT_emitOnRepaintFuncName(int index);
void JSCIPT_emitOnGainFuncName(int index);
void JSCIPT_emitOnLostFuncName(int index);
void JSCIPT_emitOnMouseDownFuncName(int index);
void JSCIPT_emitOnMouseUpFuncName(int index);
void JSCIPT_emitOnMouseDragXInfoName(int index);
void JSCIPT_emitOnMouseDragYInfoName(int index);
void JSCIPT_emit_checkIfDisabledFuncName(int index);
void JSCIPT_emit_checkIfMouseDownActionFuncName(int index);
void JSCIPT_emit_checkIfMouseUpActionFuncName(int index);
void JSCIPT_emitNotifyFuncName(int index);
void JSCIPT_emitExecuteFuncName(int index, const char *name);

void JSCIPT_emitDrawFuncBegin(int index);
void JSCIPT_emitOnRepaintFuncBegin(int index);
void JSCIPT_emitOnGainFuncBegin(int index);
void JSCIPT_emitOnLostFuncBegin(int index);
void JSCIPT_emitExecuteActionFuncBegin(int index, const char *name);
void JSCIPT_emit_checkIfDisabledFuncFuncBegin(int index);
void JSCIPT_emit_checkIfMouseDownActionFuncBegin(int index);
void JSCIPT_emit_checkIfMouseUpActionFuncBegin(int index);
void JSCIPT_emitFuncEnd(void);

// --- Value sources --------------------------------------------------------------------------------
void JSCRIPT_emit_Source(const char *name, int type);
int JSCRIPT_emit_ReadSource_Advanced(int type, const char *name, const char *target, int integer, int declare);

// --- Attribute families -----------------------------------------------------------------------------
enum JsAttr : int {
    JSA_USE_3D_FRAME,
    JSA_INNER_FILL_RECT,
    JSA_GRID_COL,
    JSA_GRID_ROW,
    JSA_PAINTLINEEND,
    JSA_SHOWVERTICALSCROLLER,
    JSA_SHOWVERTICALTOUCHSCROLLER,
    JSA_ISMULTISELECT,
    JSA_ISMULTILINE,
    JSA_ISAUTOADJUST,
    JSA_EDIT_SOURCE,
    JSA_PAINT_SOURCE,
    JSA_USE_FORMAT,
    JSA_RELOADFILEPERIODE,
    JSA_USE_TCR_UNIT,
    JSA_USE_TCR_FORMAT,
    JSA_USE_TCR_MINVALUE,
    JSA_USE_TCR_MAXVALUE,
    JSA_USE_TCR_GAIN,
    JSA_USE_TCR_OFFSET,
    JSA_DRAW_CELL_TXT_ON_XLINES,
    JSA_PAINTSOURCE_ONPRESSED,
    JSA_PAINTSOURCE_ONDISABLED,
    JSA_BLEND_SOURCE,
    JSA_USEINTERIORCOLOR,
    JSA_USEOUTLINECOLOR,
    JSA_USETEXTCOLOR,
    JSA_USEBARCOLOR,
    JSA_HASINTERIOR,
    JSA_HASOUTLINE,
    JSA_TEXT_V_POS,
    JSA_TEXT_H_POS,
    JSA_USEYMINANGLE,
    JSA_USEYMAXANGLE,
    JSA_USEYMINVALUE,
    JSA_USEYMAXVALUE,
    JSA_INVERTGROWDIRECTION,
    JSA_INVERTSCALEPOSITION,
    JSA_PAINTHORIZONTAL,
    JSA_SHOWYSCALE,
    JSA_USEYSCALESPACEMENT,
    JSA_PAINTSCALETEXT,
    JSA_SHOW_PRESSED_STATE,
    JSA_USEFONT,
    JSA_HIDE,
    JSA_RpnVisible,
    JSA_RpnOffset,
    JSA_RpnAngle,
    JSA_COUNT
};

// The declaration with its default (colour families take the object's
// fill or line colour).
void JSCRIPT_emitAttrDeclaration(JsAttr attr, Color fillColor, Color lineColor);
// The family's fixed assignment (flag families).
void JSCRIPT_emitAttrAssignment(JsAttr attr);
// An assignment from a value source: InfoType families write the type and
// name, colour families the colour or string (escaped) or a source read,
// read families a source read into their variable. Nothing for a file
// source, a null name or a family without such an assignment.
void JSCRIPT_emitAttrAssignSource(JsAttr attr, int type, const char *name, Color color);
// TEXT_V_POS and TEXT_H_POS.
void JSCRIPT_emitAttrAssignInt(JsAttr attr, int value);
void JSCRIPT_emitAttrApplication(JsAttr attr);
// One blend source entry of bsrcA.
void JSCRIPT_emitBlendSource(int running, int type, const char *name);
// The font form of USEFONT.
void JSCRIPT_emitFontAssignment(const char *fontName, int type, int style, int size);
// field 0..3: offsetStruct.xOff, .yOff, .wOff, .hOff (added).
void JSCRIPT_emitOffsetAssignment(int field, int type, const char *name);
// field 0 angle, 1 cxAbs, 2 cyAbs (read), 3 cxOff, 4 cyOff (added).
void JSCRIPT_emitAngleAssignment(int field, int type, const char *name);
