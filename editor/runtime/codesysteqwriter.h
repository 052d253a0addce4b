// The VAD writer: pages of version 105 for the editor's page save and the
// CODESYS converter. A page is built in memory and reaches the RAM disk in
// one write when it is closed, so a page is either there whole or not at
// all. One page is written at a time; the state is global and taken under
// the library lock.
#pragma once

#include <cstdint>
#include <vector>

#include "common/htmlcach.h"

#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"

struct VadInfo;
struct MPainter;

// Value-source types as pages number them.
enum : int {
    VT_UNDEFINED = 0,
    VT_PPO = 1,
    VT_HTMLTAG = 2,
    VT_STRING = 3,
    VT_FILE = 4,
    VT_CO = 5,
    VT_TEQINDEX = 6,
    VT_URL = 7,
    VT_SYMBOL = 8,
    VT_PASSWORDPPO = 9,
    VT_PASSWORDCONTAINER = 10,
    VT_COLOR = 11,
    VT_FONT = 12,
    VT_CGI = 14,
};

// The defaults a page starts with, and those last written.
struct VadHeader {
    int16_t width;
    int16_t height;
    uint8_t background[3]; // red, green, blue
    uint8_t fill[3];
    uint8_t line[3];
    char fontName[32];
    int16_t fontFlags; // style bits: 1 bold, 2 italic, 4 underline, 8 strike-through
    int16_t fontSize;
    uint8_t border;
    uint8_t filled;
    uint8_t lineWidth;
    uint8_t lineStyle;
};

// What an action writes to and where its value comes from. Two types, so a
// call with the two swapped does not compile. index -1: none (another
// negative index is one read from its unsigned 16-bit form).
struct VadDest {
    const char *text;
    int type;
    int index = -1;
};
struct VadSource {
    const char *text;
    int type;
    int index = -1;
};
// An operand of a comparison or an operation (a null text: none).
struct VadOperand {
    const char *text;
    int type;
    int index = -1;
};

// A group of the converter's page, for fitting its elements.
struct CdsGroupFrame {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    uint8_t clip; // 1: elements are cut to the frame
};

// One element the converter emits: its painter type, box, group and
// attributes.
struct CdsElement {
    int32_t painterType; // PainterList number; 13 lines
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    const CdsGroupFrame *group; // null outside a group
    uint8_t filled;             // 1 filled; 0 and 2 not
    uint8_t border;
    Color fillColor;
    Color lineColor;
    uint8_t lineStyle;
    uint8_t lineWidth;
    uint8_t hasFont;
    char fontName[32];
    int16_t fontFlags;
    int16_t fontSize;
};


// --- State -------------------------------------------------------------------------
// The page file being written; -1 when none is open.
extern int32_t fp_vad;
extern VadHeader vadHeader;
extern int32_t vadGroupDepth;

// --- Forms -------------------------------------------------------------------------
// -1 as FF, 0..0x0FFFFFFF in one to four bytes, up to 0x7FFFFFFF as F0 and
// four big-endian bytes; another negative value is refused (reported; the
// page fails).
void writeMultibyte(int32_t value);
// Each value held within -32767..32767; three, four or five bytes.
void writePair(int x, int y);
// A 16-bit length and the bytes (a null text as length 0); a text of more
// than 65,535 bytes fails the page.
void writeUTF(const char *text);
void writeByte(int value);
void writeColor(Color color);

// --- File and header -----------------------------------------------------------------
// Creates the page file ("wb"); 1, or 0 when it does not open or a page is
// already open.
int CODESYSTEQWRITER_openVad(const char *name);
// Writes the end element and the whole page in one write; 1 when the RAM
// disk took it all; else (also after a refused value or an overlong text)
// the file is deleted and the answer is 0. 0 without an open page.
int CODESYSTEQWRITER_closeVad(void);
void CODESYSTEQWRITER_clearVadHeader(VadHeader *record);
void CODESYSTEQWRITER_emitVadHeader(const VadHeader *record);
// The page width then height.
void CODESYSTEQWRITER_getVadDim(int16_t *pair);
int CODESYSTEQWRITER_getCurrentFileHandle(void);
// Only the attributes that differ from the header, recorded there.
void writeChangedGlobalSettings(const CdsElement *element);
// Every default attribute of the object.
void CODESYSTEQWRITER_writeGlobalSettings(const VadObject *object);

// --- Layers and groups ------------------------------------------------------------------
// kind 1 background, 0 foreground.
void CODESYSTEQWRITER_emitVadLayer(const char *name, int kind);
// Groups are flattened: only the outermost begin and end are written.
void CODESYSTEQWRITER_emitBeginVadGroup(void);
void CODESYSTEQWRITER_emitEndVadGroup(void);

// --- Painters -------------------------------------------------------------------------------
void writePainterHeader(int type, int plcId, int x, int y, int width, int height);
// 0 when the element is to be dropped; else 1, its box fitted to its
// clipping group and the page.
int CorrectSizeAndPosition(CdsElement *element);
// The point count and the points; a handle other than the page's is refused.
void CODESYSTEQWRITER_savePolygonPainter(int handle, int count, const int16_t *points);

// --- Records ------------------------------------------------------------------------------
// The body of a loaded painter: its actions, repaints and conditions in full.
void CODESYSTEQWRITER_saveMPainter(int handle, const VadObject *object, const MPainter *mpainter);
// One value source in full (COLOR and FONT with their values).
void writeInfo(const VadInfo *info);
// Action head: flag word 7, trigger, kind, destination and source (with
// their indexes unless -1). The caller writes the parameters and the
// condition.
void writeActionHeader(int kind, VadDest destination, VadSource source, int trigger);
// An action with two empty STRING infos and no parameters.
void writeActionHeaderNoInfos(int kind, int trigger);
// The parameter count, then one info per entry.
void writeActionList(int count, const int *types, const char *const *texts);
void writeRepaintHeader(int kind, int type, const char *text, int index = -1);
// Flag word 3 and the logic operator (4 is complete without expressions).
void writeConditionHeader(int logicOperator);
// One comparison expression.
void writeCondition(int comparison, int type1, const char *text1, int type2, const char *text2);
void writeConditionWithIndexes(int comparison, int type1, const char *text1, int type2, const char *text2,
                               int index1, int index2);
// A complete logic condition (operators 59 to 64 combine two tests against
// "0"); STRING "true"/"false" in any case are written "1"/"0".
void writeCondition2(int comparison, const char *text1, int type1, const char *text2, int type2, int negate1,
                     int negate2);
// From a CODESYS expression list (CdsExpressionEntry cells): one entry is
// compared with "1" ("0" when negated or NOT-folded); more entries test the
// container against "0" ("1" negated); no container: always.
void writeConditionFromExpression(const HC_ClientList *expression, const char *containerName, int negate);

// --- Capture ----------------------------------------------------------------------------------
// Records written between begin and end go to a buffer of their own, with
// the action and repaint heads counted, so a body's counts are written from
// what was actually built. Captures nest; the bytes are written into the
// page (or the enclosing capture, which then counts them too) with
// CODESYSTEQWRITER_putCaptured.
struct VadCapture {
    std::vector<unsigned char> bytes;
    int32_t actions;
    int32_t repaints;
};
void CODESYSTEQWRITER_beginCapture(void);
void CODESYSTEQWRITER_endCapture(VadCapture *capture);
void CODESYSTEQWRITER_putCaptured(const VadCapture *capture);
// The most actions, repaints or points a body may hold (the reader's
// 16-bit counts).
constexpr int32_t VAD_MAX_RECORDS = 65535;

// --- Action shorthands of the converter ---------------------------------------------------
void writeSourceToDest(VadDest destination, VadSource source, int trigger);
void writeSourceToDestOnConditionDirect(int comparison, VadDest destination, VadSource source, VadOperand c1,
                                        VadOperand c2, int trigger);
void writeSourceToDestOnConditionWithNegate(int comparison, VadDest destination, VadSource source, VadOperand c1,
                                            VadOperand c2, int negate1, int negate2, int trigger);
void appendSourceToDest(VadDest destination, VadSource source, int trigger);
void incrementDestWithSource(VadDest destination, VadSource source, int trigger);
void incrementDestWithSourceOnConditionDirect(int comparison, VadDest destination, VadSource source, VadOperand c1,
                                              VadOperand c2);
// OP with the STRING operator name; operand 2 only when its text is given.
void writeOperationToDest(const char *operatorName, VadDest destination, VadOperand operand1, VadOperand operand2,
                          int trigger);
void writeOperationToDestOnCondition(const char *operatorName, VadDest destination, VadOperand operand1,
                                     VadOperand operand2, int comparison, VadOperand c1, VadOperand c2);

// An invisible 30 x 30 event painter of the actions written until its end;
// actionCount is the number the caller expects (a difference is logged, the
// actions written are counted). An event painter of more than 65,535
// actions is dropped with an error line.
void CODESYSTEQWRITER_emitBeginEventPainter(int actionCount, int x, int y);
void CODESYSTEQWRITER_emitEndEventPainter(void);
// A cyclic WRITE of the STRING value to the container.
void CODESYSTEQWRITER_emitInitContainer(const char *name, const char *value);

// --- Selection buttons of the editor ---------------------------------------------------------
// Clears the object's fill and border flags and writes a button over it
// that writes its index to "WREL.selectObj".
void CODESYSTEQWRITER_writeTransparentButton(VadObject *object, int index);
// A 30 x 30 button at the object's position writing the index to
// "openConfigDlg", showing "settings.png".
void CODESYSTEQWRITER_writeSettingsButton(VadObject *object, int index);

// PPO names are written without a prefix: both leave the name as it is.
void CODESYSTEQWRITER_putPrefixToPPOName(char *name, int size);
void CODESYSTEQWRITER_removePrefixFromPPOName(char *name);
