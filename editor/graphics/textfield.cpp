/*
 * Draws text fields, opens the keypad for a field's value and edits a field's text in place.
 * TF_notify receives the messages: draws go to TF_drawObj, a press and release to the field's
 * actions and TF_executeAction, characters to TF_addKeyToValueString. A caret of 0 or more marks a
 * field being edited, which is drawn from its own buffer; with a negative caret the text is read
 * from the field's source repaint. The keypad globals are shared by the fields: TF_executeAction
 * fills them for one field, and TF_setValue uses them to check an entry and undo its display
 * scaling before the write.
 */
#include "editor/graphics/textfield.h"

#include "common/codepage.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "common/udatime.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/container.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Conversion for the next TF_setValue, stored by TF_executeAction. An empty format skips the limit
// check. The two limits are kept in displayed units, with gain and offset already applied.
char keyPadTcrFormat[32];
char keyPadTcrMinValue[32];
char keyPadTcrMaxValue[32];
double keyPadTcrGain = 1.0;
double keyPadTcrOffset = 0.0;
// Nonzero while an entry must have keyPadTcrGain and keyPadTcrOffset taken out before it is
// written.
int32_t useKeypadTcrGainOffset;
// The part after "ENTER=" of a function key entry. It is emptied once sent, so a second Enter
// sends nothing until a keypad action stores it again.
char enterHitMsg[256];
int16_t editbox_id = -1;

namespace {

// Size of the text buffers with the terminator, so a text has at most 255 bytes. TF_drawObj uses
// g_stream as two such buffers, one after the other.
constexpr int kTextSize = 256;
constexpr int32_t kClassCode = 101;
constexpr int kShiftedRepaints = 14;
constexpr uint32_t kTraceFields = 4;
constexpr Color kFocusFill = 0x00FF00;
constexpr int kTypeString = 3, kTypePpo = 1, kTypePasswordPpo = 9, kTypePasswordCo = 10;
constexpr int kPlcIdDeclaresOnly = '.';
constexpr int kPlcIdEditBox = 24;

// Kinds of repaint records read here. The draw and the keypad each walk the list on their own and
// keep the last holding record of a kind such as R_SOURCE or R_FORMAT, so the order in the list
// matters.
enum : uint16_t {
    R_HIDE = 2,
    R_SOURCE = 5,
    R_TEXT_V1 = 6,
    R_TEXT_H1 = 7,
    R_TEXT_H2 = 8,
    R_TEXT_V2 = 30,
    R_LINE_COLOUR = 38,
    R_FILL_COLOUR = 39,
    R_OUTLINE = 40,
    R_INTERIOR = 41,
    R_FONT = 42,
    R_EDIT_FRAME = 43,
    R_EDIT_FRAME2 = 44,
    R_HIDE2 = 51,
    R_OFFSET_X = 52,
    R_OFFSET_HEIGHT = 55,
    R_TEXT_COLOUR = 62,
    R_FORMAT = 67,
    R_KEYPAD_PAGE = 72,
    R_MULTILINE = 76,
    R_TCR_FORMAT = 80,
    R_MIN = 81,
    R_MAX = 82,
    R_UNIT = 83,
    R_LINE_WIDTH = 84,
    R_INNER_FILL = 89,
    R_LINE_STYLE = 92,
    R_GAIN = 94,
    R_OFFSET = 95,
};

// The cast relies on the VadObject being the first member of TextFieldObject. A null object stays
// null, which callers test for.
TextFieldObject *fieldOf(VadObject *object) { return reinterpret_cast<TextFieldObject *>(object); }

// Texts of these two types are masked on screen, kept out of the write trace and not handed to the
// keypad as a start value.
bool isPassword(int type) { return type == kTypePasswordPpo || type == kTypePasswordCo; }

// "%tu" (UTC) or "%t" (local time): the text before it, then the value's
// seconds through the strftime format after it.
int formatTime(char *destination, int size, const char *format, const char *marker, const char *value, int utc) {
    // The value may be the destination itself.
    char seconds[kTextSize];
    // Copied before anything is written, since writing the prefix would otherwise overwrite the
    // seconds.
    safe_strncpy(seconds, value != nullptr ? value : "", sizeof seconds);
    const size_t before = static_cast<size_t>(marker - format);
    // Leaves one byte for the terminator. With the format "at %tu%H:%M" and size 256, 3 bytes are
    // copied, 253 remain, and the time format starts 3 bytes after the marker, at "%H:%M".
    const size_t copied = before < static_cast<size_t>(size) - 1 ? before : static_cast<size_t>(size) - 1;
    std::memmove(destination, format, copied);
    destination[copied] = '\0';
    const int room = size - static_cast<int>(copied);
    // A room of 1 holds just the terminator already written, so the time is left out.
    if (room > 1)
        str_scan_printTime(destination + copied, marker + (utc != 0 ? 3 : 2), seconds, room, utc);
    return 1;
}

// "%lf" reading in the C locale: blanks, a sign, then a finite number.
bool readNumber(const char *text, double *out) {
    if (text == nullptr) return false;
    // std::from_chars skips no blanks and accepts no plus sign, so both are consumed here first.
    const char *s = text;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    double number = 0;
    // Parsing stops at the first character that is not part of the number, so "12 kW" reads as 12.
    const auto [end, error] = std::from_chars(s, s + std::strlen(s), number, std::chars_format::general);
    // On failure *out is untouched. Callers rely on this: they preset a gain of 1 and an offset of
    // 0 and ignore the result.
    if (error != std::errc() || end == s || !std::isfinite(number)) return false;
    *out = negative ? -number : number;
    return true;
}

void printNumber(char *text, double value) {
    // %G keeps six significant digits: 1234567 becomes 1.23457E+06 and 7.50 becomes 7.5. A value
    // that is not finite leaves the old text. The buffer must have kTextSize bytes.
    if (std::isfinite(value)) std::snprintf(text, kTextSize, "%G", value);
}

// The current text of a repaint's source (256 bytes); empty for colours
// and fonts.
void currentText(const RrpRepaint &r, char *out) {
    out[0] = '\0';
    if (!VI_isText(r.source) || r.source.value.text == nullptr) return;
    RW_readSource(out, r.source.value.text, r.source.type);
    out[kTextSize - 1] = '\0';
}

// Back to the start of the UTF-8 character that ends before pos: 1 byte
// after ASCII, 2 near the start or after a lead byte two back, else to the
// nearest lead byte. Never below 0.
int stepBack(const char *text, int pos) {
    if (pos <= 0) return 0;
    const auto at = [&](int i) { return static_cast<unsigned char>(text[i]); };
    if (at(pos - 1) < 0x80) return pos - 1;
    if (pos < 3 || at(pos - 2) >= 0xC0) return std::max(0, pos - 2);
    // For the bytes 61 E2 82 AC and pos 4, the walk goes from 3 over the continuation bytes to the
    // lead byte E2 and returns 1, so the three-byte character is stepped over whole.
    int p = pos - 1;
    while (p > 0 && at(p) < 0xC0) --p;
    return p;
}

// The byte length of the character that starts at the lead byte, cut at
// the text's end.
int leadLength(const char *text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    int n = 1;
    if (lead >= 0xF0)
        n = 4;
    else if (lead >= 0xE0)
        n = 3;
    else if (lead >= 0xC0)
        n = 2;
    // Counts the bytes really there, so a truncated character cannot carry a caller past the
    // terminator: E2 82 00 announces 3 bytes but gives 2. An empty text gives 0.
    int k = 0;
    while (k < n && text[k] != '\0') ++k;
    return k;
}

// What a display draw reads from its repaints.
struct Look {
    bool filled, border, innerFill, editFrame, hasTextColour;
    // textFlags collects the bits 1, 2, 4, 8 and 32 of the holding text repaints and is passed to
    // G_DrawText.
    int lineWidth, lineStyle, textFlags;
    Color fill, line, text;
    FontEntry *font;
    int source;      // index of the shown source's repaint, -1 none
    // An empty string means that the step is not asked for.
    char format[kTextSize], tcrFormat[kTextSize], unit[kTextSize], gain[kTextSize], offset[kTextSize];
};

// The shown text of the source into out (256 bytes): masked for
// passwords, scaled and TCR-formatted when asked, with the unit the TCR
// record gives when none was set.
void readShown(const RrpRepaint &r, Look &look, char *out) {
    out[0] = '\0';
    const VadInfo &source = r.source;
    // This type is answered without reading the source, so the mask is four stars whatever the
    // length of the value.
    if (source.type == kTypePasswordPpo) {
        std::strcpy(out, "****");
        return;
    }
    if (!VI_isText(source) || source.value.text == nullptr) return;
    if (source.type == kTypePasswordCo) {
        RW_readSource(out, source.value.text, source.type);
        out[kTextSize - 1] = '\0';
        // One star replaces each byte, so the mask has the length of the text in bytes.
        for (char *c = out; *c != '\0'; ++c) *c = '*';
        return;
    }
    // The text is copied rather than used through the pointer, because the conversions below
    // rewrite it in place.
    if (const char *in = RW_getSourcePtr(source.value.text, source.type); in != nullptr)
        safe_strncpy(out, in, kTextSize);
    else
        RW_readSource(out, source.value.text, source.type);
    out[kTextSize - 1] = '\0';
    // Scaling needs the plain number, so it runs before the TCR format reshapes the text. With
    // source text 10, gain 2 and offset 5 the format receives 25.
    if (look.gain[0] != '\0' || look.offset[0] != '\0' || look.tcrFormat[0] != '\0') {
        double gain = 1.0, offset = 0.0;
        if (look.gain[0] != '\0') readNumber(look.gain, &gain);
        if (look.offset[0] != '\0') readNumber(look.offset, &offset);
        // Also runs when just a TCR format is set, then with gain 1 and offset 0, so a numeric
        // text is still reprinted by printNumber: "007.50" reaches the format as "7.5".
        TF_applyGainOffset(out, gain, offset);
        if (look.tcrFormat[0] != '\0') {
            TCR_formatString(look.tcrFormat, out);
            TCR_formatStringForTextDisplay(look.tcrFormat, out);
        }
    }
    // A unit set by a holding repaint takes precedence over the one of the TCR record.
    if (look.unit[0] == '\0')
        if (const char *unit = TCR_getUnitFromInfo(&source); unit != nullptr) safe_strncpy(look.unit, unit, kTextSize);
}

// Paints the field while it is edited. It shows the edit buffer and does not read the source, so a
// changing source value cannot overwrite what is being typed.
void drawEditing(TextFieldObject *f) {
    VadObject *o = &f->object;
    // Overwrites the remembered condition word, so that the next normal draw finds a different one
    // and paints over the editor even if the text is unchanged.
    f->painter.condWord = 0xFFFF;
    const int x = o->x, y = o->y, w = o->width, h = o->height;
    G_SetFont(o->font);
    G_FillRect(x + 2, y + 2, w - 4, h - 4, o->fillColor);
    G_DrawRect(x, y, w, h, o->lineColor);
    char shown[kTextSize] = "";
    if (f->text != nullptr) safe_strncpy(shown, f->text, std::min<int>(f->textSize, kTextSize));
    if (isPassword(keyPadDestinationType))
        for (char *c = shown; *c != '\0'; ++c) *c = '*';
    // Without replace mode a caret bar one pixel wide is drawn after the text that precedes it. In
    // replace mode there is no bar: the text appears in the fill colour on a block of the line
    // colour, as the next typed character will replace it whole.
    if (f->replace == 0) {
        G_DrawText(shown, x + 2, y + 2, w - 4, h - 4, 4, o->lineColor);
        char before[kTextSize];
        // The caret is a byte index and shown may be cut shorter than the buffer, so it is clamped
        // before it is used as a copy length.
        const int caret = std::clamp<int>(f->caret, 0, static_cast<int>(std::strlen(shown)));
        std::memcpy(before, shown, static_cast<size_t>(caret));
        before[caret] = '\0';
        G_FillRect(x + 2 + G_GetStringWidth(before, w - 6), y + 2, 1, h - 4, o->lineColor);
    } else {
        const int width = G_GetStringWidth(shown, w - 6);
        G_FillRect(x + 2, y + 2, width + 1, h - 4, o->lineColor);
        G_DrawText(shown, x + 2, y + 2, w - 4, h - 4, 4, o->fillColor);
    }
}

// Gates the signs of focus in TF_drawObj: the focus fill, the inner rectangle and the top bit of
// the condition word.
bool keyNavigation() { return Pevrix.full_redraw == 0 && Pevrix.show_selection != 0; }

// Leaves edit mode without writing anything. It clears modified, so a caller that wants to keep
// the edit must run writeEdited first; OBM_ESCAPE calls it alone and thereby discards the edit.
void endEditing(TextFieldObject *f) {
    if (editbox_id == f->object.index) {
        f->editBox = 0;
        editbox_id = -1;
    }
    TF_setEditObjId(-1);
    f->caret = -1;
    f->editBox = f->replace = f->modified = 0;
    // The buffer may still show the edit, so a redraw is asked for to bring back the source's
    // value.
    scheduleFullRedraw();
}

// The field's own edited source: its last holding kind-5 repaint.
const VadInfo *editedSource(const TextFieldObject *f) {
    const VadInfo *found = nullptr;
    for (int i = 0; i < f->painter.nRepaints && f->painter.repaints != nullptr; ++i) {
        const RrpRepaint &r = f->painter.repaints[i];
        // No break here: a later holding record wins, the same choice as in TF_drawObj, so an edit
        // is written to the source that the field displays.
        if (r.kind == R_SOURCE && CO_evaluateLogicCondition(&r.condition) != 0) found = &r.source;
    }
    return found;
}

// An edited text goes to the field's own source, never to a destination
// another field's keypad left behind.
void writeEdited(TextFieldObject *f) {
    if (f->modified == 0) return;
    // Cleared before the write, so a following message such as a lost focus does not write the
    // same edit twice. It is also cleared when there is no usable source, and the edit is then
    // dropped.
    f->modified = 0;
    const VadInfo *source = editedSource(f);
    if (f->text != nullptr && source != nullptr && VI_isText(*source) && source->value.text != nullptr) {
        char text[kTextSize];
        // TF_setValue converts its text in place, so it gets a copy and the edit buffer keeps what
        // was typed.
        safe_strncpy(text, f->text, std::min<int>(f->textSize, kTextSize));
        TF_setValue(text, source->value.text, source->type);
    }
    scheduleFullRedraw();
}

// Press and release, as a key on an idle field runs them.
void pressAndRelease(TextFieldObject *f) {
    // Trigger 0 stands for the press and 1 for the release; both are run so that an action bound
    // to either one is found.
    TF_executeAction(&f->object, 0);
    MP_executeAction(&f->object, &f->painter, 0);
    TF_executeAction(&f->object, 1);
    MP_executeAction(&f->object, &f->painter, 1);
}

// The in-place editing of one key on a text of at most 255 bytes.
void editText(TextFieldObject *f, int code) {
    // Code 5 toggles a leading minus, 8 deletes before the caret, 127 deletes at the caret, and
    // other codes are inserted as characters. The buffer must have kTextSize bytes, which
    // TF_addKeyToValueString checks before calling.
    char *t = f->text;
    // Forces a terminator within the buffer, so the moves below can rely on len being at most 255.
    int len = static_cast<int>(strnlen(t, kTextSize - 1));
    t[len] = '\0';
    int caret = std::clamp<int>(f->caret, 0, len);
    if (code == 5) {
        if (t[0] == '-') {
            // Moving len bytes takes the terminator along. "-12" with the caret at 3 becomes "12"
            // with the caret at 2, so the caret stays at the same character.
            std::memmove(t, t + 1, static_cast<size_t>(len));
            caret = std::max(0, caret - 1);
        } else if (t[0] >= '0' && t[0] <= '9' && len < kTextSize - 1) {
            // A minus is added just in front of a digit and if a byte is free, so an empty text or
            // one starting with a letter stays as it is. The extra byte moved is the terminator.
            std::memmove(t + 1, t, static_cast<size_t>(len) + 1);
            t[0] = '-';
            ++caret;
        }
    } else if (code == 8) {
        if (caret > 0) {
            // Removes a whole UTF-8 character, not a byte; cutting within one would leave an
            // invalid text.
            const int from = stepBack(t, caret);
            std::memmove(t + from, t + caret, static_cast<size_t>(len - caret) + 1);
            caret = from;
        }
    } else if (code == 127) {
        if (caret < len) utf8_removeFirstCharFromUtf8String(t + caret);
    } else {
        // In replace mode the first typed character drops the old text. The sign and the two
        // delete codes do not come through here and work on the existing text.
        if (f->replace != 0) {
            t[0] = '\0';
            len = caret = 0;
        }
        char bytes[4];
        const int n = utf8_writeUnicodeToUtf8(bytes, code);
        // A character that does not fit is dropped whole instead of being cut: with 254 bytes in
        // the buffer, a two-byte one would need 256 and is ignored.
        if (n > 0 && len + n <= kTextSize - 1) {
            std::memmove(t + caret + n, t + caret, static_cast<size_t>(len - caret) + 1);
            std::memcpy(t + caret, bytes, static_cast<size_t>(n));
            caret += n;
        }
    }
    // Recounted from the text, since the branches above do not keep len up to date.
    len = static_cast<int>(std::strlen(t));
    f->length = static_cast<int16_t>(len);
    f->caret = static_cast<int16_t>(std::clamp(caret, 0, len));
}

void traceWrite(const char *text, const char *destination, int type) {
    std::string line = "TF Write: \"";
    // The text of a password type is replaced in the log; its destination and type are still
    // logged.
    line += isPassword(type) ? "****" : text;
    line += "\" to: ";
    const char *typeName = getRMAText(type);
    line += typeName != nullptr ? typeName : "";
    line += "(\"";
    line += destination != nullptr ? destination : "";
    line += "\") \n";
    log_append(0, "%s", line.c_str());
}

bool startsWithString(const char *text) { return text != nullptr && prefixicmp("string", text) != 0; }

void setTextFrom(char *out, size_t size, const char *text) { safe_strncpy(out, text != nullptr ? text : "", size); }

} // namespace

// --- Values ---------------------------------------------------------------------------------

int TF_format(char *destination, int size, const char *format, const char *value) {
    if (destination == nullptr || format == nullptr || size < 1) return 0;
    // "%tu" is searched first because "%t" would match it as well and treat the value as local
    // time.
    if (const char *marker = std::strstr(format, "%tu"); marker != nullptr)
        return formatTime(destination, size, format, marker, value, 1);
    if (const char *marker = std::strstr(format, "%t"); marker != nullptr)
        return formatTime(destination, size, format, marker, value, 0);
    // The checked formatter copies the value first, so the destination may
    // be the value's own buffer.
    return str_scan_print(destination, size, format, value) != nullptr ? 1 : 0;
}

// Turns a source value into the displayed one, offset + gain * value: 20 with gain 0.1 and offset
// 5 becomes 7. A text that is not a number stays as it is. The buffer must have kTextSize bytes.
void TF_applyGainOffset(char *text, double gain, double offset) {
    double number;
    if (text == nullptr || !readNumber(text, &number)) return;
    printNumber(text, offset + gain * number);
}

// The inverse of TF_applyGainOffset, used before a write: 7 with gain 0.1 and offset 5 goes back
// to 20. A gain of 0 cannot be undone, so the text is then left alone.
void TF_removeGainOffset(char *text, double gain, double offset) {
    double number;
    if (text == nullptr || gain == 0 || !readNumber(text, &number)) return;
    printNumber(text, (number - offset) / gain);
}

// Adds a blank and the unit in place; text must be a buffer of kTextSize bytes. An empty unit
// would still add the blank, so TF_drawObj tests for it before calling.
void TF_appendUnit(char *text, const char *unit) {
    if (text == nullptr || unit == nullptr) return;
    // Large enough for both parts at their longest: 255 + 1 + 255 bytes.
    char joined[2 * kTextSize + 2];
    const size_t length = strnlen(text, kTextSize - 1);
    std::memcpy(joined, text, length);
    joined[length] = ' ';
    const size_t unitLength = strnlen(unit, kTextSize - 1);
    std::memcpy(joined + length + 1, unit, unitLength);
    size_t end = length + 1 + unitLength;
    if (end > kTextSize - 1) {
        // joined[end] is the first byte cut off. If it is a continuation byte, its character began
        // earlier, so the cut moves back to the lead byte: a two-byte character at 254 and 255 is
        // dropped whole and the text ends at 254.
        end = kTextSize - 1;
        while (end > 0 && (static_cast<unsigned char>(joined[end]) & 0xC0) == 0x80) --end;
    }
    std::memcpy(text, joined, end);
    text[end] = '\0';
}

// Publishes the index of the field that the keypad serves; endEditing passes -1 for none.
void TF_setEditObjId(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    HT_writeContainer("LV_EditObjId", text);
}

// The text is converted in place, so callers pass a buffer they can spare. The order matters: the
// check compares the entry as displayed, with limits in the same units, and the gain is undone
// after it. With limits 0 and 100, gain 2 and offset 10, the stored limits are 10 and 210; an
// entry of 60 passes and is written as 25.
void TF_setValue(char *text, const char *destination, int type) {
    if (text == nullptr || destination == nullptr) return;
    if (Pevrix.debug_level > 1) traceWrite(text, destination, type);
    // A result of 0 from the check ends the call before anything is written.
    if (keyPadTcrFormat[0] != '\0' &&
        TCR_getUnFormatedValueAndCheckMinMax(text, keyPadTcrFormat, keyPadTcrMinValue, keyPadTcrMaxValue, 1) == 0)
        return;
    if (useKeypadTcrGainOffset != 0) TF_removeGainOffset(text, keyPadTcrGain, keyPadTcrOffset);
    RW_writeSource(text, destination, type);
}

// Resets the conversion so that a following TF_setValue writes its text as given. The keypad's
// destination name and type are not touched.
void TF_clearKeypadConversion(void) {
    keyPadTcrFormat[0] = keyPadTcrMinValue[0] = keyPadTcrMaxValue[0] = '\0';
    keyPadTcrGain = 1.0;
    keyPadTcrOffset = 0.0;
    useKeypadTcrGainOffset = 0;
}

// Works on a copy because TF_setValue rewrites its argument. A null text is passed on as an empty
// one. The destination is the one stored by the last TF_executeAction that reached it.
void TF_SetValueFromKeyPad(const char *text) {
    char value[kTextSize];
    safe_strncpy(value, text != nullptr ? text : "", sizeof value);
    TF_setValue(value, keyPadDestinationName, keyPadDestinationType);
}

void TF_SendMessageOnEnterHit(void) {
    if (enterHitMsg[0] == '\0') return;
    SetKeyEvent(3, enterHitMsg);
    enterHitMsg[0] = '\0';
}

void TF_ResetMessageOnEnterHit(void) { enterHitMsg[0] = '\0'; }

int utf8_removeFirstCharFromUtf8String(char *text) {
    if (text == nullptr || text[0] == '\0') return 0;
    const int n = leadLength(text);
    // The extra byte moves the terminator too.
    std::memmove(text, text + n, std::strlen(text + n) + 1);
    return n;
}

// --- Loading ----------------------------------------------------------------------------------

void TF_loadTextField(int handle, VadDefaults *defaults) {
    // Reset before the body is loaded, so the test below is not misled by the count of an earlier
    // field.
    TF_addPpoCnt = 0;
    int16_t index = -1;
    auto *f = reinterpret_cast<TextFieldObject *>(OB_LoadObj(sizeof(TextFieldObject), &index));
    if (f == nullptr || MP_loadObjectBody(handle, defaults, &f->object, &f->painter, index) == 0) return;
    // Such a field only declares its PPOs to the list.
    if (defaults != nullptr && defaults->plcId == kPlcIdDeclaresOnly && TF_addPpoCnt == 0 && PA_isFgnd == 0) {
        MP_dropObject(index);
        return;
    }
    f->object.notify = TF_notify;
    f->replace = f->modified = f->pressed = f->editBox = 0;
    // Minus 1 means that the field is not being edited; 0 would already be a caret position.
    f->caret = -1;
    f->length = 0;
    f->text = MP_loadTextCache(&f->object, f->painter);
    if (f->text == nullptr) {
        MP_dropObject(index);
        return;
    }
    // A static field's buffer just fits its own text, while others get the full size that editing
    // needs. TF_addKeyToValueString and the comparison in TF_drawObj depend on this size being
    // right.
    f->textSize = (f->object.flags & TF_FLAG_STATIC) != 0 ? static_cast<uint16_t>(std::strlen(f->text) + 1)
                                                          : static_cast<uint16_t>(kTextSize);
    editbox_id = -1;
}

VadObject *TF_createEditBox(int x, int y, int width, int height, int sourceType, const char *sourceText, int hidden,
                            int alphanumeric) {
    // Builds a field from arguments instead of a page record. A failure after the object is made
    // and its index tested drops the half-built object and returns null, so the caller gets a
    // complete field or none.
    int16_t index = -1;
    auto *f = reinterpret_cast<TextFieldObject *>(OB_LoadObj(sizeof(TextFieldObject), &index));
    if (f == nullptr) return nullptr;
    if (index >= OB_MAX_OBJECTS) return nullptr;
    f->text = static_cast<char *>(MU_alloc(kTextSize));
    // Must match the slots filled below: the source in slot 0, then the optional hide and keypad
    // page records. With both options there are 3, in slots 0 to 2.
    const int repaints = 1 + (hidden != 0 ? 1 : 0) + (alphanumeric != 0 ? 1 : 0);
    if (f->text == nullptr ||
        MP_createMPainter(&f->painter, 1, 3, kTypeString, "", kTypeString, "", repaints, R_SOURCE, sourceType,
                          sourceText != nullptr ? sourceText : "") == 0) {
        MP_dropObject(index);
        return nullptr;
    }
    int slot = 1;
    // The slot advances just when the hide record is added, so the keypad page record follows
    // without a gap.
    if ((hidden != 0 && RR_addRepaintAt(f->painter.repaints, slot++, R_HIDE, kTypeString, "1") == 0) ||
        (alphanumeric != 0 &&
         RR_addRepaintAt(f->painter.repaints, slot, R_KEYPAD_PAGE, kTypeString, "alphapad.vad") == 0)) {
        MP_dropObject(index);
        return nullptr;
    }
    std::memset(f->text, 0, kTextSize);
    f->textSize = kTextSize;
    VadObject *o = &f->object;
    o->plcId = kPlcIdEditBox;
    // The static flag has to be off, since the buffer has the full size and the field would
    // otherwise refuse editing.
    o->flags &= static_cast<uint8_t>(~(OB_FLAG_BORDER | TF_FLAG_STATIC));
    // Clamped before narrowing, so that 40000 becomes 32767 and does not wrap to a negative
    // position.
    o->x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
    o->y = static_cast<int16_t>(std::clamp(y, -32768, 32767));
    o->width = static_cast<int16_t>(std::clamp(width, -32768, 32767));
    o->height = static_cast<int16_t>(std::clamp(height, -32768, 32767));
    if (VAD_isStretchFactor(1) != 0) {
        VAD_adjustDim(&o->x, 1);
        VAD_adjustDim(&o->width, 1);
    }
    if (VAD_isStretchFactor(2) != 0) {
        VAD_adjustDim(&o->y, 2);
        VAD_adjustDim(&o->height, 2);
    }
    o->notify = TF_notify;
    // Saved after the stretching, because TF_drawObj starts from the painter's geometry and writes
    // it back to the object on each normal draw.
    MP_saveGeometry(o, &f->painter);
    f->caret = -1;
    f->length = 0;
    f->replace = f->modified = f->pressed = f->editBox = 0;
    return o;
}

// --- Drawing ----------------------------------------------------------------------------------

void TF_drawObj(VadObject *object, int force) {
    TextFieldObject *f = fieldOf(object);
    if (f == nullptr) return;
    // A field being edited skips the whole evaluation below, including its hide conditions.
    if (f->caret >= 0) {
        drawEditing(f);
        return;
    }
    MPainter &p = f->painter;
    // Starts from the painter's geometry, not from the object's last box; otherwise the offsets
    // below would add up from draw to draw.
    int16_t box[4] = {p.x, p.y, p.width, p.height};
    g_stream[0] = '\0';
    Look look;
    look.filled = (object->flags & OB_FLAG_FILLED) != 0;
    look.border = (object->flags & OB_FLAG_BORDER) != 0;
    look.innerFill = look.editFrame = look.hasTextColour = false;
    look.lineWidth = object->lineWidth;
    look.lineStyle = object->lineStyle;
    look.textFlags = 0;
    look.fill = object->fillColor;
    look.line = object->lineColor;
    look.text = 0;
    look.font = object->font;
    look.source = -1;
    look.format[0] = look.tcrFormat[0] = look.unit[0] = look.gain[0] = look.offset[0] = '\0';
    // Set when something other than the text calls for painting: force, an offset, or a different
    // condition word.
    bool changed = force != 0;

    uint16_t word = 0;
    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        const bool holds = CO_evaluateLogicCondition(&r.condition) != 0;
        // Called for each repaint reached, holding or not, because the word built here is compared
        // with the last one to notice changed conditions. A holding hide record ends the draw
        // before anything is painted.
        if (MP_stepCondition(&p, &word, i, holds, r.kind == R_HIDE || r.kind == R_HIDE2, kShiftedRepaints)) {
            if ((debug_flags & kTraceFields) != 0) log_append_int(0, " %d:\tTF : is hidden.\n", object->index);
            return;
        }
        if (!holds) {
            // A condition that fails can also take away the frame that an earlier R_EDIT_FRAME
            // set, so the order of the two records counts.
            if (r.kind == R_EDIT_FRAME2 && object->painterFlags < 8) look.editFrame = false;
            continue;
        }
        switch (r.kind) {
        case R_SOURCE: look.source = i; break;
        case R_TEXT_V1: look.textFlags |= 4; break;
        case R_TEXT_H1: look.textFlags |= 1; break;
        case R_TEXT_H2: look.textFlags |= 2; break;
        case R_TEXT_V2: look.textFlags |= 8; break;
        case R_MULTILINE: look.textFlags |= 32; break;
        case R_LINE_COLOUR: look.line = getColorInfo(&r.source); break;
        case R_FILL_COLOUR: look.fill = getColorInfo(&r.source); break;
        case R_OUTLINE: look.border = true; break;
        case R_INTERIOR: look.filled = true; break;
        case R_FONT:
            // When no font is found, the object's own font or that of an earlier record stays.
            if (FontEntry *font = getFontInfo(&r.source); font != nullptr) look.font = font;
            break;
        case R_EDIT_FRAME:
            if (object->painterFlags < 8) look.editFrame = true;
            break;
        case R_EDIT_FRAME2: look.editFrame = true; break;
        case R_TEXT_COLOUR:
            look.text = getColorInfo(&r.source);
            look.hasTextColour = true;
            break;
        case R_FORMAT: currentText(r, look.format); break;
        case R_TCR_FORMAT: currentText(r, look.tcrFormat); break;
        case R_UNIT: currentText(r, look.unit); break;
        case R_GAIN: currentText(r, look.gain); break;
        case R_OFFSET: currentText(r, look.offset); break;
        case R_LINE_WIDTH: look.lineWidth = RW_getIntValue(&r.source); break;
        case R_INNER_FILL: look.innerFill = true; break;
        case R_LINE_STYLE: look.lineStyle = RW_getIntValue(&r.source); break;
        default:
            // The four offset kinds, 52 to 55, adjust the box instead of the look.
            if (r.kind >= R_OFFSET_X && r.kind <= R_OFFSET_HEIGHT && RR_addOffset(&r, box) != 0) changed = true;
            break;
        }
    }
    // Line widths of pages are bytes; a source may say anything.
    look.lineWidth = std::clamp(look.lineWidth, -255, 255);
    // Without a text colour record the text takes the line colour, including one set by a repaint.
    const Color textColour = look.hasTextColour ? look.text : look.line;
    // Focus goes into the top bit of the word, so gaining or losing it repaints the field even
    // when text and conditions are the same.
    if (keyNavigation())
        word = object->focus != 0 ? static_cast<uint16_t>(word | 0x8000) : static_cast<uint16_t>(word & 0x7FFF);
    if (word != p.condWord) changed = true;
    p.condWord = word;

    // The shown text in the work buffer (the first half of g_stream).
    char *text = g_stream;
    // Read after the loop, since the gain, format and unit records may stand behind the source in
    // the list.
    if (look.source >= 0) readShown(p.repaints[look.source], look, text);
    if (look.editFrame)
        object->flags |= TF_FLAG_EDIT_FRAME;
    else
        object->flags &= static_cast<uint8_t>(~TF_FLAG_EDIT_FRAME);

    object->x = box[0];
    object->y = box[1];
    object->width = box[2];
    object->height = box[3];
    // An empty box ends the draw, but the new word and geometry are already stored.
    if (object->width == 0 || object->height == 0) return;
    MP_turnBox(object);
    const bool isStatic = (object->flags & TF_FLAG_STATIC) != 0;
    // A static buffer is shorter than the text may be: compare within it.
    const size_t remembered = f->text != nullptr ? (isStatic ? f->textSize : kTextSize) : 0;
    // The terminator takes part in the comparison: a static "abcd" has size 5, so "abcde" differs
    // at the fifth byte. When nothing changed, just the focus rectangle is drawn again.
    if (!changed && f->text != nullptr && std::strncmp(text, f->text, remembered) == 0) {
        if (object->focus != 0 && keyNavigation())
            G_DrawRect2(object->x + 4, object->y + 4, object->width - 8, object->height - 8, look.line, 2, 1);
        return;
    }
    if (Pevrix.debug_level > 1) std::printf(" %d:\tTF : \"%s\"\n", object->index, text);
    // Remembers the text before format and unit are applied, since the next draw compares it at
    // the same stage. A static buffer is too small for arbitrary text and keeps its own.
    if (!isStatic && f->text != nullptr) safe_strncpy(f->text, text, kTextSize);

    const char *shown = text;
    if (look.format[0] != '\0') {
        // The second half of g_stream, so text in the first half stays intact. TF_format accepts
        // the same buffer as value and destination.
        char *formatted = g_stream + kTextSize;
        safe_strncpy(formatted, text, kTextSize);
        TF_format(formatted, kTextSize, look.format, formatted);
        shown = formatted;
    }
    if ((debug_flags & kTraceFields) != 0) {
        log_append_int(0, " %d:\tTF :", object->index);
        log_append(0, " \"%s\"\n", shown);
    }
    // The unit is joined last, so that the format sees the bare value.
    char withUnit[kTextSize];
    if (look.unit[0] != '\0') {
        safe_strncpy(withUnit, shown, sizeof withUnit);
        TF_appendUnit(withUnit, look.unit);
        shown = withUnit;
    }

    // In this version a border is drawn as an edit field's frame instead.
    if (EditorVersion == 99 && look.border) {
        look.border = false;
        look.editFrame = true;
    }
    // The fill's inset follows the border flag whatever the line width.
    const bool borderFlag = look.border;
    if (look.lineWidth < 1) look.border = false;
    // The sums are made in 64 bits and brought back by G_wrap32, so a large line width or box
    // cannot overflow a signed int on the way.
    const int64_t x = object->x, y = object->y, w = object->width, h = object->height;
    const int64_t lw = look.lineWidth;
    if (look.filled) {
        // The fill starts inside a border of style 0, so a line width of 3 gives x + 3 and a width
        // of w - 6. With another style it reaches the outer edge unless an inner fill is asked
        // for.
        int64_t i = look.innerFill ? lw : (borderFlag && look.lineStyle == 0 ? lw : 0);
        // Keeps the fill at least 2 pixels inside the edit frame when the inset is 0 or the line
        // is thinner than 2.
        if (!look.innerFill && look.editFrame && object->painterFlags < 8 && (i == 0 || lw < 2)) i = 2;
        const Color colour = object->focus != 0 && keyNavigation() ? kFocusFill : look.fill;
        G_FillRect(G_wrap32(x + i), G_wrap32(y + i), G_wrap32(w - 2 * i), G_wrap32(h - 2 * i), colour);
    }
    if (look.editFrame) {
        // From painterFlags 8 on, the line width shifts the frame: 3 moves it in by 2, while a
        // negative width such as -2 moves it out, to x - 2 with a width of w + 4.
        const int64_t e = object->painterFlags < 8 ? 0 : (lw > 0 ? lw - 1 : lw);
        DM_DrawEditField("", G_wrap32(x + e), G_wrap32(y + e), G_wrap32(w - 2 * e), G_wrap32(h - 2 * e), look.line);
    }
    if (look.border) G_DrawRect2(G_wrap32(x), G_wrap32(y), G_wrap32(w), G_wrap32(h), look.line, look.lineStyle,
                                 static_cast<int>(lw));
    G_SetFont(look.font);
    if (look.source >= 0) {
        if (look.editFrame) {
            // One pixel more than the line on each side, and one more at left and right: with a
            // line width of 1 and a box 100 wide, the text starts at x + 3 and has 94 pixels.
            const int64_t b = lw + 1;
            G_DrawText(shown, G_wrap32(x + b + 1), G_wrap32(y + b), G_wrap32(w - 2 * b - 2), G_wrap32(h - 2 * b),
                       look.textFlags, textColour);
        } else if (Pevrix.codesysMode == 2) {
            // In this mode the text box is reduced just by a border that is drawn, with no extra
            // pixel at the sides.
            const int64_t b = look.border ? lw : 0;
            G_DrawText(shown, G_wrap32(x + b), G_wrap32(y + b), G_wrap32(w - 2 * b), G_wrap32(h - 2 * b),
                       look.textFlags, textColour);
        } else {
            // Here the line width counts even if no border is drawn, so text does not shift when a
            // border condition changes.
            const int64_t b = lw;
            G_DrawText(shown, G_wrap32(x + b + 1), G_wrap32(y + b), G_wrap32(w - 2 * b - 2), G_wrap32(h - 2 * b),
                       look.textFlags, textColour);
        }
    }
    // Drawn last, so that fill and text do not cover it.
    if (object->focus != 0 && keyNavigation())
        G_DrawRect2(G_wrap32(x + 4), G_wrap32(y + 4), G_wrap32(w - 8), G_wrap32(h - 8), look.line, 2, 1);
}

// --- Keypad -----------------------------------------------------------------------------------

int TF_executeAction(VadObject *object, int trigger) {
    // Opens the keypad for the first holding action of kind 3 or 4 with this trigger. The result 1
    // tells that such an action was found, even when the field has no source and no keypad is
    // opened.
    TextFieldObject *f = fieldOf(object);
    if (f == nullptr) return 0;
    MPainter &p = f->painter;
    // A field in edit box mode takes its keys itself, so no keypad is opened over it.
    if (p.nActions == 0 || p.actions == nullptr || f->editBox != 0 || VM_keypadDisabled != 0 ||
        AC_isDisabled(object, p.actions, p.nActions) != 0)
        return 0;
    const RmaAction *action = nullptr;
    for (int i = 0; i < p.nActions && action == nullptr; ++i) {
        const RmaAction &a = p.actions[i];
        if (a.trigger == trigger && (a.kind == 3 || a.kind == 4) && CO_evaluateLogicCondition(&a.condition) != 0)
            action = &a;
    }
    if (action == nullptr) return 0;
    if (p.nRepaints == 0 || p.repaints == nullptr) return 1;
    // Pointers into the repaint list; the last holding record of each kind is used.
    const RrpRepaint *source = nullptr, *format = nullptr, *minimum = nullptr, *maximum = nullptr, *gain = nullptr,
                     *offset = nullptr, *page = nullptr;
    for (int i = 0; i < p.nRepaints; ++i) {
        const RrpRepaint &r = p.repaints[i];
        if (CO_evaluateLogicCondition(&r.condition) == 0) continue;
        switch (r.kind) {
        case R_SOURCE: source = &r; break;
        case R_TCR_FORMAT: format = &r; break;
        case R_MIN: minimum = &r; break;
        case R_MAX: maximum = &r; break;
        case R_GAIN: gain = &r; break;
        case R_OFFSET: offset = &r; break;
        case R_KEYPAD_PAGE: page = &r; break;
        default: break;
        }
    }
    if (source == nullptr) return 1;
    const char *name = VI_isText(source->source) && source->source.value.text != nullptr ? source->source.value.text
                                                                                         : "";
    const int type = source->source.type;
    char text[kTextSize];

    // Reset first, so the scaling of the field served before cannot leak into this one.
    useKeypadTcrGainOffset = 0;
    keyPadTcrGain = 1.0;
    keyPadTcrOffset = 0.0;
    if (gain != nullptr || offset != nullptr) {
        // This read just tests whether the source has a value; without one no scaling is switched
        // on. The buffer is then reused for the gain and offset texts.
        RW_readSource(text, name, type);
        if (text[0] != '\0') {
            if (gain != nullptr) {
                currentText(*gain, text);
                readNumber(text, &keyPadTcrGain);
            }
            if (offset != nullptr) {
                currentText(*offset, text);
                readNumber(text, &keyPadTcrOffset);
            }
            useKeypadTcrGainOffset = 1;
        }
    }
    char pageName[kTextSize] = "";
    if (page != nullptr) currentText(*page, pageName);

    object->focus = 1;
    // Remembered for TF_SetValueFromKeyPad, which learns the destination from nowhere else.
    safe_strncpy(keyPadDestinationName, name, sizeof keyPadDestinationName);
    keyPadDestinationType = type;
    // Stores a record's text in one of the 32-byte globals, or an empty one if there is no record.
    // Limits are scaled to displayed units because TF_setValue checks an entry before it removes
    // the gain; the format is not a number and is passed unscaled.
    const auto limit = [&](const RrpRepaint *r, char *out, bool scaled) {
        text[0] = '\0';
        if (r != nullptr) currentText(*r, text);
        if (scaled && useKeypadTcrGainOffset != 0 && text[0] != '\0')
            TF_applyGainOffset(text, keyPadTcrGain, keyPadTcrOffset);
        safe_strncpy(out, text, 32);
    };
    limit(format, keyPadTcrFormat, false);
    limit(minimum, keyPadTcrMinValue, true);
    limit(maximum, keyPadTcrMaxValue, true);
    TF_setEditObjId(object->index);
    for (int i = 0; i < p.nFKeys && p.fkeys != nullptr; ++i)
        if (p.fkeys[i] != nullptr && std::strncmp(p.fkeys[i], "ENTER=", 6) == 0)
            safe_strncpy(enterHitMsg, p.fkeys[i] + 6, sizeof enterHitMsg);

    // Filled in layers: cleared first, then the values of the TCR record, then the field's own
    // records, which override them.
    for (const char *c : {"_KEYPAD_MIN", "_KEYPAD_MAX", "_KEYPAD_FORMAT"}) HT_writeContainer(c, "");
    if (type == kTypePpo || type == kTypePasswordPpo) {
        if (const TcrRecord *tcr = TCR_getTcrPointerExt(name); tcr != nullptr) {
            if (const char *v = TCR_getMin(tcr); v != nullptr) HT_writeContainer("_KEYPAD_MIN", v);
            if (const char *v = TCR_getMax(tcr); v != nullptr) HT_writeContainer("_KEYPAD_MAX", v);
            if (const char *v = TCR_getFormat(tcr); v != nullptr) HT_writeContainer("_KEYPAD_FORMAT", v);
        }
    }
    if (keyPadTcrFormat[0] != '\0') HT_writeContainer("_KEYPAD_FORMAT", keyPadTcrFormat);
    if (keyPadTcrMinValue[0] != '\0') HT_writeContainer("_KEYPAD_MIN", keyPadTcrMinValue);
    if (keyPadTcrMaxValue[0] != '\0') HT_writeContainer("_KEYPAD_MAX", keyPadTcrMaxValue);
    char keypadFormat[kTextSize] = "";
    // Read back to learn which format came out on top, the record's or the field's own.
    HT_readContainer("_KEYPAD_FORMAT", keypadFormat);
    keypadFormat[kTextSize - 1] = '\0';
    // Limits have no meaning for a string format in this mode, so they are emptied again.
    if (Pevrix.codesysMode == 2 && startsWithString(keypadFormat)) {
        HT_writeContainer("_KEYPAD_MIN", "");
        HT_writeContainer("_KEYPAD_MAX", "");
    }
    char index[16];
    std::snprintf(index, sizeof index, "%d", object->index);
    HT_writeContainer("_KEYPAD_TF_FOCUS", index);

    // A password stays empty here, so its value is not shown in the keypad.
    text[0] = '\0';
    if (!isPassword(type)) {
        RW_readSource(text, name, type);
        text[kTextSize - 1] = '\0';
        // The same order as in readShown, so the keypad starts with the value as the field
        // displays it, without the unit.
        if (useKeypadTcrGainOffset != 0) TF_applyGainOffset(text, keyPadTcrGain, keyPadTcrOffset);
        if (keyPadTcrFormat[0] != '\0') {
            TCR_formatString(keyPadTcrFormat, text);
            TCR_formatStringForTextDisplay(keyPadTcrFormat, text);
        }
    }
    HT_writeContainer("_KEYPADORG", text);
    HT_writeContainer("_KEYPAD", text);
    g_keypadSelectAll = 1;
    HT_writeContainer("_KEYPOS", "0");
    // The field's own page comes first, then the alphanumeric pad for a string format, then the
    // page named in _KEYPADNAME.
    if (pageName[0] == '\0') {
        if (startsWithString(keypadFormat))
            setTextFrom(pageName, sizeof pageName, "alphapad.vad");
        else
            HT_readContainer("_KEYPADNAME", pageName);
        pageName[kTextSize - 1] = '\0';
    }
    // Written last, when the other keypad containers already describe this field.
    HT_writeContainer("_KEYPAD_OPEN", pageName);
    return 1;
}

// --- In-place editing ---------------------------------------------------------------------------

int TF_addKeyToValueString(VadObject *object, int code) {
    TextFieldObject *f = fieldOf(object);
    // Returns -1 when the field has no focus and its index otherwise, also when the key changed
    // nothing.
    if (f == nullptr || object->focus == 0) return -1;
    if (MH_isKeyDown() == 0) return object->index;
    // A key on a field that is not being edited acts like a press and release, and the key itself
    // is not inserted.
    if (f->caret < 0) {
        pressAndRelease(f);
        return object->index;
    }
    // A static field's buffer holds only its own text: it is never edited.
    if ((object->flags & TF_FLAG_STATIC) != 0 || f->text == nullptr || f->textSize < kTextSize) return object->index;
    editText(f, code);
    // Any edit ends replace mode, so the characters that follow are added to the text.
    f->replace = 0;
    f->modified = 1;
    scheduleRedraw(1);
    return object->index;
}

// --- Messages ----------------------------------------------------------------------------------

int32_t TF_notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *object = OB_Get_Pointer(index);
    TextFieldObject *f = fieldOf(object);
    if (f == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    MPainter *painter = &f->painter;
    // Meaningful just for press and release; other messages use lparam as a number pointer or a
    // key name.
    const auto *point = reinterpret_cast<const int16_t *>(lparam);
    switch (message) {
    case OBM_DRAW: TF_drawObj(object, 1); return index;
    case OBM_REDRAW: TF_drawObj(object, 0); return index;
    case OBM_LOST_FOCUS:
    case OBM_PAGE_LEFT:
        // The write must come first, since endEditing clears the modified flag that writeEdited
        // tests.
        writeEdited(f);
        endEditing(f);
        object->focus = 0;
        return index;
    case OBM_GAIN_FOCUS: object->focus = 1; return index;
    case OBM_TAB_RANK:
        if ((object->flags & TF_FLAG_STATIC) != 0) return -1;
        return MP_isSelectableObject(painter, 0, nullptr) != 0 ? index : -1;
    case OBM_ENTER:
        if (MH_isKeyDown() == 0) return index;
        // Outside edit box mode Enter works like a press. In that mode it writes a modified text,
        // sends the stored message and leaves editing; an unmodified text is neither written nor
        // reported.
        if (f->editBox == 0) {
            f->replace = 0;
            pressAndRelease(f);
        } else {
            if (f->modified != 0) {
                writeEdited(f);
                TF_SendMessageOnEnterHit();
                MH_onSavedEditField();
            }
            f->caret = -1;
            f->editBox = 0;
            // Tells the sender through lparam that Enter ended an edit.
            if (lparam != 0) *reinterpret_cast<int32_t *>(lparam) = 1;
        }
        return index;
    case 210:
        if (MH_isKeyDown() != 0 && object->focus != 0 && f->caret >= 0 && f->text != nullptr) {
            const int len = static_cast<int>(strnlen(f->text, f->textSize));
            if (f->caret < len) {
                // Moves by a whole character, so the caret does not land inside a UTF-8 sequence.
                // Moving it also ends replace mode, which keeps the text for the next character.
                f->caret = static_cast<int16_t>(std::min(len, f->caret + leadLength(f->text + f->caret)));
                scheduleRedraw(1);
            }
            f->replace = 0;
        }
        return index;
    case 211:
        if (MH_isKeyDown() != 0 && object->focus != 0 && f->text != nullptr) {
            if (f->caret > 0) {
                const int len = static_cast<int>(strnlen(f->text, f->textSize));
                // Bounded by the length first, in case the text is shorter than the caret
                // position.
                f->caret = static_cast<int16_t>(stepBack(f->text, std::min<int>(f->caret, len)));
                scheduleRedraw(1);
            }
            f->replace = 0;
        }
        return index;
    case 214:
        writeEdited(f);
        // Writes on any key code, but the Enter message goes out just for 13, the carriage return.
        // Unlike a lost focus, this leaves the caret where it is.
        if (lparam != 0 && *reinterpret_cast<const int32_t *>(lparam) == 13) {
            TF_SendMessageOnEnterHit();
            MH_onSavedEditField();
        }
        return index;
    case OBM_CHAR: return TF_addKeyToValueString(object, static_cast<int>(wparam));
    case OBM_PRESS: {
        // Cleared before the tests, so a press that misses the field cannot leave the mark of an
        // earlier one.
        f->pressed = 0;
        int nop = 0;
        if (point == nullptr || OB_checkMouseDnCoordinates(object, point) == 0 ||
            MP_isSelectableObject(painter, 0, &nop) == 0)
            return -1;
        f->pressed = 1;
        nMouseDownActions += MP_executeAction(object, painter, 0);
        return index;
    }
    case OBM_RELEASE: {
        if (point == nullptr || OB_checkMouseUpCoordinates(object, point) == 0) return -1;
        int32_t answer = -1;
        if (f->pressed != 0) {
            // The press itself opens no keypad: its action waits for the release and needs a press
            // that began on this field. The release trigger below does not ask for that.
            TF_executeAction(object, 0);
            answer = index;
        }
        if (TF_executeAction(object, 1) != 0) answer = index;
        MP_executeAction(object, painter, 1);
        f->pressed = 0;
        return answer;
    }
    case OBM_PAGE_SHOWN:
        if ((object->flags & 0x40) != 0) eventExecuteActionFor(object, painter, 4);
        return index;
    case OBM_SELECTABLE: return f->editBox != 0 ? 1 : MP_isSelectableObject(painter, 1, nullptr);
    case OBM_TAKES_KEY: {
        const char *name = reinterpret_cast<const char *>(lparam);
        if (name != nullptr && object->focus != 0 && MH_isKeyDown() != 0) {
            if (std::strcmp(name, "+/-") == 0) {
                TF_addKeyToValueString(object, 5);
            } else if (std::strcmp(name, "BACKSPACE") == 0) {
                TF_addKeyToValueString(object, 8);
            } else if (std::strcmp(name, "DELETE") == 0 || std::strcmp(name, "DEL") == 0) {
                TF_addKeyToValueString(object, 127);
            } else if (std::strcmp(name, "HOME") == 0) {
                // Just a positive caret is moved; -1 must stay, or the key would put an idle field
                // into edit mode.
                if (f->caret > 0) f->caret = 0;
                scheduleRedraw(1);
            } else if (std::strcmp(name, "END") == 0) {
                if (f->caret >= 0 && f->text != nullptr && f->text[0] != '\0') {
                    f->caret = f->length = static_cast<int16_t>(strnlen(f->text, f->textSize));
                }
                scheduleRedraw(1);
            }
        }
        // The answer depends on the field's own keys, not on whether the key edited the text
        // above.
        return MP_firstKeyIs(painter, lparam);
    }
    case OBM_CLASS_CODE: return kClassCode;
    case OBM_RESIZED: MP_saveGeometry(object, painter); return index;
    case 235: return VM_updateCacheLists(painter, 1, 0);
    case 236: MP_saveMPainter(wparam, object); return 0;
    case 242: MP_publishInstanceVariables(index, object, painter); return 0;
    case OBM_ESCAPE: endEditing(f); return index;
    case 401: SE_TF_emitTextFieldShape(object); return index;
    case 402: SE_TF_emitTextFieldLogic(object); return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
