// The text-field painter: shows a source's value formatted (gain and
// offset, TCR format, printf or time format, unit, password stars) inside
// its fill, frame and edit frame, highlights the focused field, opens the
// keypad on a press and release or Enter and writes the keypad's result
// back (limits, gain and offset removed). Also the value helpers that
// other painters and the container layer use. Callers hold the library
// lock: the keypad state is process-wide, one edit at a time.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

struct VadDefaults;

// The text-field record: the header, the painter part inline, then the
// editing state.
struct TextFieldObject {
    VadObject object;
    MPainter painter;
    int16_t caret;     // byte position of the in-place caret; -1 idle
    int16_t length;    // text length kept by in-place editing
    uint8_t replace;   // the next typed character replaces the text
    uint8_t modified;  // edited and not yet written
    uint8_t pressed;   // a press began inside the field
    uint8_t editBox;   // edited as an edit box: no keypad, selectable
    char *text;        // the last shown text (or the static text)
    uint16_t textSize; // bytes the text buffer holds
};

inline constexpr uint8_t TF_FLAG_STATIC = 0x08;
inline constexpr uint8_t TF_FLAG_EDIT_FRAME = 0x20;

// --- Keypad state (one edit at a time; the last field that opened it owns it) ---
extern char keyPadTcrFormat[32];
extern char keyPadTcrMinValue[32];
extern char keyPadTcrMaxValue[32];
extern double keyPadTcrGain;
extern double keyPadTcrOffset;
extern int32_t useKeypadTcrGainOffset;
// The key name queued when the edit is confirmed (empty: none).
extern char enterHitMsg[256];
// The field edited as an edit box, -1 when none.
extern int16_t editbox_id;

// Forgets the format, limits, gain and offset the last field gave the
// keypad: an editor that opens the keypad for a text of its own calls it.
void TF_clearKeypadConversion(void);

// The loader of "TextFieldP".
void TF_loadTextField(int handle, VadDefaults *defaults);
// A field made at run time on a source; hidden fields show nothing,
// alphanumeric ones open the text keypad. Null when the table or heap 1
// refuses it.
VadObject *TF_createEditBox(int x, int y, int width, int height, int sourceType, const char *sourceText, int hidden,
                            int alphanumeric);
void TF_drawObj(VadObject *object, int force);
int32_t TF_notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
// Opens the keypad for the first holding edit action of the trigger; 1
// when such an action applied.
int TF_executeAction(VadObject *object, int trigger);
// One key edited in place; the object index, or -1 without focus.
int TF_addKeyToValueString(VadObject *object, int code);

// Formats the value text into destination (size bytes) through a page or
// TCR format: "%tu" (UTC) and "%t" (local time) print seconds as a time
// after the text before them; every other format goes through the checked
// formatter, so no page text reaches printf. 1 when formatted.
int TF_format(char *destination, int size, const char *format, const char *value);
// A text (256 bytes) that reads as a finite number becomes offset + gain x
// number ("%G"); any other text stays.
void TF_applyGainOffset(char *text, double gain, double offset);
// The inverse, (number - offset) / gain; nothing for a gain of 0.
void TF_removeGainOffset(char *text, double gain, double offset);

// Appends " unit" to the text (256 bytes) within 255 bytes, never ending
// inside a UTF-8 character.
void TF_appendUnit(char *text, const char *unit);

// The keypad's result to the keypad's destination.
void TF_SetValueFromKeyPad(const char *text);
// Converts the text (256 bytes, rewritten) back with the keypad's format,
// limits, gain and offset and writes it; nothing when refused.
void TF_setValue(char *text, const char *destination, int type);
// "LV_EditObjId" := the index.
void TF_setEditObjId(int index);
// Sends (queues as a key event) or drops the pending enter message.
void TF_SendMessageOnEnterHit(void);
void TF_ResetMessageOnEnterHit(void);
// Removes the first UTF-8 character of the text; its byte length (0 for an
// empty text).
int utf8_removeFirstCharFromUtf8String(char *text);
