// The common painter part: the actions, repaints and function keys of a
// painter object with the box it was loaded with, read from a page's
// painter body or built without a page, and the operations every painter
// kind shares on it: running its actions for a trigger, telling whether it
// takes the pointer, finding a static text among its repaints and a
// rotation centre. Callers hold the library lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/runtime/object.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"

struct MPainter {
    uint16_t nActions;
    uint16_t nRepaints;
    uint16_t nFKeys;
    uint16_t condWord;   // repaint conditions of the last draw; 0 after loading
    RmaAction *actions;
    RrpRepaint *repaints;
    char **fkeys;        // action names, one per function key
    int16_t x;           // the box as loaded (or as last saved by message 234)
    int16_t y;
    int16_t width;
    int16_t height;
};

// Actions that pointer presses ran since the message handler last cleared
// it.
extern int32_t nMouseDownActions;
// 1 when a press hit an object whose only applicable action is the
// no-operation action; the message handler clears it.
extern int32_t g_isNOP;

// Reads a painter body into the painter part and sets the object's painter
// flags: 0; -1 on a read error or a failed record; -2 when heap 1 cannot
// hold a list. vad_errno takes the same value on failure; the caller
// deletes the object.
int MP_loadMPainter(int handle, VadObject *object, MPainter *painter);
// A loader's common part for an object just allocated at index: the page
// defaults copied in, the painter body read and the loaded box saved. 0,
// with the object dropped again, when the body does not read.
int MP_loadObjectBody(int handle, VadDefaults *defaults, VadObject *object, MPainter *painter, int16_t index);
// The saved box takes the object's current one.
void MP_saveGeometry(const VadObject *object, MPainter *painter);
// 1 when the painter's first function-key name is the key name (a text
// pointer in lparam), else 0.
int32_t MP_firstKeyIs(const MPainter *painter, intptr_t lparam);
// The list painters take UP (211), DOWN (210), ENTER (209) and ESC (255)
// while they navigate, and give them back to the defaults after.
void MP_takeNavigationKeys(int16_t index);
void MP_giveBackNavigationKeys(void);
// Builds the lists without a page: one action (trigger 1, always true) in
// an array of actionCount (low byte) records and one repaint in an array of
// repaintCount; no function key, signature 0. A count of 0 builds no list.
// 1, or 0 when an allocation or a record fails.
int MP_createMPainter(MPainter *painter, int actionCount, int actionKind, int destinationType,
                      const char *destinationText, int sourceType, const char *sourceText, int repaintCount,
                      int repaintKind, int repaintType, const char *repaintText);
// The object's box becomes the painter's loaded box (after loading, and for
// message 234).
void MP_saveGeometry(const VadObject *object, MPainter *painter);
// Removes a half-loaded painter object and gives its heap back.
void MP_dropObject(int16_t index);
// The common start of a painter loader: a record of size bytes (the object
// header, then the painter part at painterOffset) entered in the table, the
// header copied from defaults and the painter part read; its geometry saved
// and notify installed. Null (nothing left behind) on failure; *index gets
// the record's index.
VadObject *MP_loadPainterObject(int handle, VadDefaults *defaults, uint32_t size, size_t painterOffset,
                                ObjectNotify notify, int16_t *index);
// The text cache of a loaded painter object (MP_GetPointerToString), with
// flags bit 3 set when the shown text is static and cleared otherwise. Null
// when heap 1 is full: the caller drops the object.
inline constexpr uint8_t MP_FLAG_STATIC_TEXT = 0x08;
char *MP_loadTextCache(VadObject *object, const MPainter &painter);
// Runs the actions of the trigger; the number run.
int MP_executeAction(VadObject *object, MPainter *painter, int trigger);
// How one action walk differs by caller: its name in the jump-limit line,
// the runner of an action, and whether pointer rules apply (drags
// register, kind 46 never runs, each run is announced).
struct MP_WalkRules {
    const char *walker;
    int (*run)(VadObject *object, MPainter *painter, RmaAction *action, int *count);
    bool pointer;
};
// The walk over the actions of the trigger, following jumps (bounded);
// the caller has checked the list and its disable actions. The number run.
int MP_walkActions(VadObject *object, MPainter *painter, int trigger, const MP_WalkRules &rules);
// 1 when the object reacts to the pointer. queryFlag 0 with out given:
// a holding no-operation action also counts (and sets *out and g_isNOP).
int MP_isSelectableObject(const MPainter *painter, int queryFlag, int *out);
// 1 when the text the painter shows (repaints 1 and 5) is static; that
// text copied into destination (256 bytes).
int MP_IsStaticRepaintSource(MPainter painter, char *destination);
// A heap-1 text: the static text (its length plus one) or a zeroed 256-byte
// buffer; *isStatic as MP_IsStaticRepaintSource answers. Null when heap 1
// is full.
char *MP_GetPointerToString(MPainter painter, int *isStatic);
// The rotation centre: the loaded box's centre, replaced or moved by the
// repaints at the four indexes (-1: none); dx, dy are the painter's current
// offsets.
void MP_getCenter(int *cx, int *cy, const MPainter *painter, int absX, int absY, int offX, int offY, int dx, int dy);

// Jumps of one action walk: counted per walk, refused past the limit with
// one error line. Shared by every walk that follows jumps.
inline constexpr int MP_MAX_JUMPS = 1000;
struct MP_JumpCount {
    int jumps;
};
// 1 when one more jump may be taken (and counts it); 0 past the limit,
// after the error line.
int MP_countJump(MP_JumpCount *count, const char *walker);
// A goto (kind 26) whose condition holds and whose source reads as an
// index: 1 with *next set (a negative index restarts at 0); -1 when the
// walk ends (an index past the list of count actions, or the jump limit);
// 0 when the walk moves on.
int MP_takeJump(const RmaAction *action, int count, MP_JumpCount *jumps, const char *walker, int *next);

// The condition word of a draw: a repaint's bit is set when it holds and is
// among the first 16, and the word shifts left after each of the first
// shifts repaints (the count differs by painter kind).
uint16_t MP_markCondition(uint16_t word, int index, bool holds);
uint16_t MP_shiftCondition(uint16_t word, int index, int shifts);
// One repaint of a draw's walk through both steps above; true when it is a
// holding hide repaint (hide), which ends the draw with the word kept as the
// painter's.
bool MP_stepCondition(MPainter *painter, uint16_t *word, int index, bool holds, bool hide, int shifts);

// --- Shape painters: loading, the repaint pass and the shared messages ----------------

// The record of the kinds that point to their painter part from the word
// after the header (null: no painter part, no actions, no repaints).
struct MP_ShapeObject {
    VadObject object;
    MPainter *painter;
};

// A loader's start for a kind of size bytes (the object header first):
// the page defaults copied in, the painter part read when withBody is set
// (held inline at partOffset, or pointed to by an MP_ShapeObject when
// partOffset is 0: a part that heap 1 cannot hold leaves none), the loaded
// box saved and notify installed. Null, with the object dropped, when the
// body does not read.
VadObject *MP_loadShape(int handle, VadDefaults *defaults, uint32_t size, size_t partOffset, bool withBody,
                        ObjectNotify notify, int16_t *index);

// What a shape is drawn with after its repaint pass.
struct MP_Look {
    Color fill;
    Color line;
    bool filled;
    bool border;
    int lineWidth;     // below 1: no outline (unless the CODESYS mode lifts it)
    int lineStyle;
    int lineEnd;       // arrow flags of lines
    bool innerFill;    // the fill is inset by the line width
    bool hidden;       // a hiding repaint holds: nothing is drawn
    bool draw;         // the conditions changed or an offset moved the box
    int histogram[4];  // indexes of the holding repaints of kinds 85..88, -1 none
};

// Repaint kinds only some painters know (rounded corners, rotation, ...):
// called for each holding repaint the pass does not treat.
typedef void (*MP_RepaintHook)(void *context, const RrpRepaint &repaint, int index);

// The repaint pass of the shape painters: the object takes its loaded box
// back, then the repaints in order set the look, move the box (kinds
// 52..55; drawing is forced when offsetsForce) and the histogram repaints
// move y and height. The signature of the conditions is kept in the
// painter; a change asks for drawing. Without painter part the object's
// own attributes apply.
void MP_repaintPass(VadObject *object, MPainter *painter, MP_Look *look, bool offsetsForce, MP_RepaintHook hook,
                    void *context);

// A negative width or height turned around: the box keeps its place, held
// within 16 bits.
void MP_turnBox(VadObject *object);

// Hit tests of a kind beyond its box: 1 when the point hits.
typedef int (*MP_HitTest)(const VadObject *object, const int16_t *point);

// The messages every painter kind answers alike (press, release, cyclic
// event, selectability, resize, cache lists, save, publish; the default
// handler for the rest). A kind's notify treats its own messages first and
// hands the others here. hit may be null (the box alone).
int32_t MP_notify(int16_t index, VadObject *object, MPainter *painter, uint32_t message, intptr_t wparam,
                  intptr_t lparam, MP_HitTest hit);
