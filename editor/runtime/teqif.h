// The VAD page reader: the primitive readers of the page format (integers,
// pairs, strings, fonts, value-source records), the display stretch factors
// that scale every coordinate read, and vadFileReader, which reads one page
// into the object table. Pages are read byte by byte through
// Korvid_fileGetc; every multi-byte quantity is big-endian. The reader's
// state is global and taken under the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/font.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"

// A value source of actions, repaints and conditions. value is the text (a
// heap-1 buffer of 257 bytes or more), the Color for type 11, the FontEntry
// for type 12.
struct VadInfo {
    uint8_t flags;
    uint8_t type;
    int16_t index; // -1 when none
    union {
        char *text;
        Color color;
        FontEntry *font;
    } value;
};

inline constexpr int VI_TYPE_COLOR = 11;
inline constexpr int VI_TYPE_FONT = 12;
// 1 when the info's value is a text pointer (not a Color or FontEntry).
inline bool VI_isText(const VadInfo &info) { return info.type != VI_TYPE_COLOR && info.type != VI_TYPE_FONT; }

// --- Reader state -------------------------------------------------------------------
// The version of the page being read (103 before any page).
extern int32_t EditorVersion;
extern uint8_t PLCId;
// 0 the main page, 1 a background layer, 2 the foreground layer, 255 a
// dialog, keypad or message-box page.
extern uint8_t loadingLayerVad;
extern float vadDisplayFactorX;
extern float vadDisplayFactorY;
extern int16_t dlg_x;
extern int16_t dlg_y;
extern int16_t dlg_width;
extern int16_t dlg_height;
extern int16_t keypad_width;
extern int16_t keypad_height;
// Counts every read that met the end of the data; a loader compares it
// before and after a record to see that the record was cut.
extern uint32_t vadEndOfData;

// --- Page -----------------------------------------------------------------------------
// Reads one page from the open handle into the object table; 0, or -1 after
// reporting.
int vadFileReader(int handle);

// --- Primitive readers ----------------------------------------------------------------
int32_t readMultibyteInt(int handle);
// One byte, or -1 at the end of the data.
int VAD_getByte(int handle);
// The size of a value text buffer of the source type: 257 bytes, twice that
// for PPO names while TCR records are loaded (their formatted name replaces
// them in place).
int VAD_valueTextSize(int type);
// x then y, scaled; the bytes consumed (3..6), 0 at the end of the data (the
// pair untouched).
int readPair(int handle, int16_t *x, int16_t *y);
int32_t ReadJavaInt(int handle);
// A UTF string into a new heap-1 buffer (257 bytes at least, 256 stored,
// the rest consumed); the length read. *pointer is null when heap 1 is full.
int ReadUTF_Alloc(int handle, char **pointer, int type);
// Strings into a buffer of size bytes: size - 1 stored, the whole string
// consumed, always terminated; the length read.
int readUTFString(int handle, char *buffer, int size);
int readString(int handle, char *buffer, int size);
void dumpUTF(int handle);
void dumpString(int handle);
void readFloat(int handle);
// 0 when the block was skipped, -1 when it is damaged.
int skipExtraParameters(int handle);
// form 11 the old font record, 32 the new one; null when none results.
FontEntry *loadFont(int handle, int form);
void dumpFont(int handle);
// 1, or 0 on failure.
int loadInfoFromFile(int handle, VadInfo *info);
// One UTF-8 character (the bytes read added to *counter); -1 for a
// continuation or five-byte lead byte, or the end of the data.
int readUTF8(int handle, int *counter);

// --- Stretch factors ------------------------------------------------------------------
// axis 0 both, 1 horizontal, 2 vertical; a negative, zero or non-finite
// factor is ignored.
void VAD_setFactor(int axis, float factor);
float VAD_getFactor(int axis);
int VAD_isStretchFactor(int axis);
// mode 1 horizontal, 2 vertical, 3 the smaller, 4 the larger factor; the
// product truncated toward zero and held within the value's type.
void VAD_adjustDim(int16_t *value, int mode);
void VAD_adjustIntDim(int32_t *value, int mode);

// --- Values for painters --------------------------------------------------------------
// "name,style,size" (at most 45 characters, style 0..3, size above 0); null
// on any failure.
FontEntry *getFontFromString(const char *text);
FontEntry *getFontInfo(const VadInfo *info);
Color getColorInfo(const VadInfo *info);
// The fields "%lf" converted from the source's value; 0 without value.
int getFloatInfo(const VadInfo *info, double *value);
