// The action interpreter: runs one action of a painter's list: copies,
// arithmetic, bit and text operations, dates, Base64 and SHA-256 on value
// texts, appends and removals, toggles, page transitions, selections,
// sleeps and beeps. Numbers are read and printed as in the C locale with
// the device's 32-bit int and long. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"
#include "editor/runtime/rmalist.h"

struct MPainter;

// --- Running actions -----------------------------------------------------------------
// Runs the action for the painter (with the painter-action flag set) and
// adds to the count when it counts as done; the new count.
int AC_executeActionBtnP(VadObject *object, MPainter *painter, RmaAction *action, int *count);
// The same for the event painter, without the TCR validity check.
int AC_executeActionEventP(VadObject *object, MPainter *painter, RmaAction *action, int *count);
// 1 when the object is given and not enabled, or some action of kind 15 or
// 20 in the list holds; else 0.
int AC_isDisabled(const VadObject *object, const RmaAction *actions, int count);

// The shared scratch texts, halves of one 512-byte area: one value at a
// time, nothing survives from one user to the next.
extern char g_streamArea[512];
extern char *const g_stream;
extern char *const g_source;

// --- Operations --------------------------------------------------------------------
// The result text size of every operation.
inline constexpr int AC_RESULT_SIZE = 256;
// The operation (an OP action) of the operator name on the operand values
// a, b and c (null: not given); destinationValue is the destination's value
// in place (BSET, BCLR). The result (empty for an unknown operator, a
// missing operand or a failure) into out, AC_RESULT_SIZE bytes.
void AC_operate(const char *op, const char *a, const char *b, const char *c, const char *destinationValue,
                char *out);

// --- Dates (UTC) -------------------------------------------------------------------
// The Unix time in layout 0..7: 0 "dd.mm.yy", 1 with "hh:mm", 2 with
// ":ss", 3..5 the same with the full year, 6 "hh:mm", 7 and above
// "hh:mm:ss". The buffer holds 32 bytes.
void convertUTS2TXT(int32_t time, char *buffer, int layout);
// The text read in such a layout, the fields it lacks taken from the
// default time; the default time and *error set for a text that lacks
// fields, a layout above 7, a month above 12 or a date past 19 January
// 2038.
int32_t convertTXT2UTS(const char *text, int layout, int32_t defaultTime, int *error);

// --- Text lines ----------------------------------------------------------------------
// Removes line index of the text in place (with its line break): lines are
// separated by LF (the two bytes C2 A2 count as one LF and are turned into
// it); "#sp;" lines are not numbered, the first stays and later ones go.
void FV_removeItemAt(char *text, int index);
