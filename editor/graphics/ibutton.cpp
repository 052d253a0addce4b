/*
 * Runs the push buttons and static texts of a page, from loading or building them to drawing,
 * pressing and dragging. IB_drawObj folds the repaints whose conditions hold into a Look, then
 * paints only if the condition word, the box or the text differs from the last draw. iButtNotify
 * routes messages: press and release set the pressed flag and run the painter's actions, while
 * drag messages turn pixel offsets into values that later draws turn back into offsets. Texts are
 * built in the shared g_stream, so each one must be used before the next is read. A drag must
 * begin with message 231, which fills the shared drag state that message 230 relies on.
 */
#include "editor/graphics/ibutton.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/html5_widgets.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The object has to stay the first member: buttonOf casts a VadObject pointer straight to an
// IButton, and the object table hands out the same address.
struct IButton {
    VadObject object;
    MPainter painter;
    char *textCache;       // 256 bytes, or the constant text (flag kConstText)
    int16_t pressedSource; // the pressed-source repaint of the last draw, -1 none
    int16_t dragX;
    int16_t dragY;
    RmaAction *dragH;
    RmaAction *dragV;
    int32_t settle; // draws that still keep the drag offsets after a drag
};

constexpr uint8_t kFilled = 0x01;
constexpr uint8_t kFrame = 0x02;
constexpr uint8_t kConstText = 0x08;
constexpr uint8_t kPressed = 0x10;
constexpr uint8_t k3D = 0x20;
constexpr uint8_t kCyclic = 0x40;

constexpr int kTextSize = 256;
constexpr int32_t kClassCode = 102;
constexpr uint16_t kKindDrag = 38;
constexpr int kShiftedRepaints = 13;
// Blend repaints beyond the fourth that hold are ignored in a draw.
constexpr int kMaxBlends = 4;
constexpr int kSettleDraws = 4;
constexpr uint32_t kTraceButtons = 4;
constexpr Color kFocusFill = 0x00FF00;
constexpr int kTypePpo = 1, kTypeHtmlTag = 2, kTypeString = 3, kTypeFile = 4, kTypeCo = 5, kTypeTeqIndex = 6,
              kTypePasswordPpo = 9, kTypePasswordCo = 10;
constexpr int kCompareEqual = 1, kCompareGreater = 4;
constexpr int kPlcIdButton = 22;

// Repaint kinds the button reads.
enum : uint16_t {
    R_PAINT_SOURCE = 1,
    R_HIDE = 2,
    R_TEXT_V1 = 6,
    R_TEXT_H1 = 7,
    R_TEXT_H2 = 8,
    R_SCALE_MODE = 9,
    R_TEXT_V2 = 30,
    R_NEGATE_ANGLE = 31,
    R_LINE_COLOUR = 38,
    R_FILL_COLOUR = 39,
    R_OUTLINE = 40,
    R_INTERIOR = 41,
    R_FONT = 42,
    R_3D = 44,
    R_HIDE2 = 51,
    // Kinds 52 to 55 are tested as one range in IB_drawObj, so their numbers must stay together;
    // the upper two also switch the image scaling.
    R_OFFSET_X = 52,
    R_OFFSET_HEIGHT = 55,
    R_ANGLE = 56,
    R_TEXT_COLOUR = 62,
    R_CENTRE_DX = 63,
    R_CENTRE_DY = 64,
    R_CENTRE_X = 65,
    R_CENTRE_Y = 66,
    R_FORMAT = 67,
    R_TRANSPARENT = 68,
    R_SHOW_PRESSED = 70,
    R_MULTILINE = 76,
    R_ON_PRESSED = 77,
    R_ON_DISABLED = 78,
    R_BLEND = 79,
    R_TCR_FORMAT = 80,
    R_TCR_UNIT = 83,
    R_LINE_WIDTH = 84,
    R_INNER_FILL = 89,
    R_LINE_STYLE = 92,
    R_GAIN = 94,
    R_OFFSET = 95,
};

// The drag state shared by the one button being dragged.
uint32_t dragActionValid;
// Horizontal and vertical offset when the drag began. Each move adds its distance to these and not
// to the current offset.
int16_t dragOffsetAtBegin[2];

IButton *buttonOf(VadObject *object) { return reinterpret_cast<IButton *>(object); }
IButton *buttonAt(int16_t index) { return buttonOf(OB_Get_Pointer(index)); }

// The test is written as a negation because a comparison with NaN is false. In range the cast cuts
// toward zero: 12.9 gives 12 and -12.9 gives -12.
int16_t clamp16(double v) {
    if (!(v > -32768.0)) return -32768; // NaN too
    if (v > 32767.0) return 32767;
    return static_cast<int16_t>(v);
}
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// The info's current value as text (256 bytes); false when it has none.
bool currentText(const VadInfo &info, char *out) {
    out[0] = '\0';
    if (!VI_isText(info) || info.value.text == nullptr) return false;
    // A file source stands for itself: its text is the file name and is not looked up. The other
    // types are read through RW_readSource, and the answer is true even if the text read is empty,
    // which is why dragComplete tests the first character as well.
    if (info.type == kTypeFile) {
        safe_strncpy(out, info.value.text, kTextSize);
        return true;
    }
    RW_readSource(out, info.value.text, info.type);
    return true;
}

// Null stands for a missing action, array or parameter, and numberOf and offsetOf accept it, so
// rangeOf can chain its reads without checks of its own.
const VadInfo *paramOf(const RmaAction *action, int i) {
    if (action == nullptr || action->params == nullptr || action->paramCount <= i) return nullptr;
    return &action->params[i];
}

// A parameter (or the destination) as a finite number.
bool numberOf(const VadInfo *info, double *value) { return info != nullptr && getFloatInfo(info, value) != 0; }

// Offsets are held to 16 bits, so a difference such as pe - ps is at most 65535 and fits an
// int32_t, and the later casts back to int16_t lose nothing.
bool offsetOf(const VadInfo *info, int32_t *value) {
    double v;
    if (!numberOf(info, &v)) return false;
    *value = clamp16(v);
    return true;
}

// The drag range of an action: values Vs..Ve against offsets Ps..Pe.
struct DragRange {
    double vs, ve;
    int32_t ps, pe;
};

// Parameters 0 and 1 are the values, 3 and 4 the offsets that belong to them; parameter 2 is left
// out because it holds the flags read by dragFlags. On false some fields may be unset.
bool rangeOf(const RmaAction *action, DragRange *r) {
    return numberOf(paramOf(action, 0), &r->vs) && numberOf(paramOf(action, 1), &r->ve) &&
           offsetOf(paramOf(action, 3), &r->ps) && offsetOf(paramOf(action, 4), &r->pe);
}

// Parameter 2 as an integer ("%d"); 0 when it does not read.
int32_t dragFlags(const RmaAction *action) {
    // Bit 1 makes the drag horizontal, bit 2 makes IB_dragWritePPOFromDrag write a rounded whole
    // number. A missing or unreadable parameter therefore means a vertical drag with an unrounded
    // value.
    const VadInfo *info = paramOf(action, 2);
    char text[kTextSize];
    int32_t value = 0;
    if (info == nullptr || !currentText(*info, text) || CO_readInt(text, &value) == 0) return 0;
    return value;
}

// The five parameters all carry a non-empty value.
bool dragComplete(const RmaAction *action) {
    if (action == nullptr || action->params == nullptr || action->paramCount <= 4) return false;
    char text[kTextSize];
    for (int i = 0; i < 5; ++i)
        if (!currentText(action->params[i], text) || text[0] == '\0') return false;
    return true;
}

bool isPpo(int type) { return type == kTypePpo || type == kTypePasswordPpo; }

void saveGeometry(IButton *b) { MP_saveGeometry(&b->object, &b->painter); }

// Drag actions of the list: horizontal when parameter 2 is odd; their PPO
// destinations are polled.
void findDragActions(IButton *b) {
    // Both pointers point into painter.actions and are valid only while that array stays in place.
    // With several drag actions in one direction the last one wins.
    b->dragH = b->dragV = nullptr;
    for (int i = 0; i < b->painter.nActions && b->painter.actions != nullptr; ++i) {
        RmaAction *action = &b->painter.actions[i];
        if (action->kind != kKindDrag) continue;
        if ((dragFlags(action) & 1) != 0)
            b->dragH = action;
        else
            b->dragV = action;
        if (isPpo(action->destination.type) && action->destination.value.text != nullptr)
            Korvid_orderPPO(action->destination.value.text);
    }
}

void dropObject(int16_t index) { MP_dropObject(index); }

// --- Drawing ----------------------------------------------------------------------------

// What the repaints decide for one draw.
struct Look {
    bool filled, frame, threeD, innerFill, showPressed, negateAngle, hasAngle;
    int lineWidth, lineStyle, alignment, scaleMode;
    Color line, fill, text;
    bool hasTextColour;
    FontEntry *font;
    double angle;
    // Indexes into the painter's repaints, -1 while no repaint of the kind holds.
    int paintSource, pressedSource, disabledSource;
    int blends[kMaxBlends];
    int blendCount;
    int centre[4]; // repaint indexes of kinds 65, 66, 63, 64
    // Null means not set. When set, these point into the buffers below in the same Look, so a
    // copied Look would still refer to the original's texts.
    const char *format, *tcrFormat, *unit, *gain, *offset;
    char formatText[kTextSize], tcrFormatText[kTextSize], unitText[kTextSize], gainText[kTextSize],
        offsetText[kTextSize];
};

// Answers the buffer even when the source has no value; the text is then empty, which IB_readText
// treats like a missing format, unit, gain or offset.
const char *textOf(const RrpRepaint &r, char *buffer) {
    currentText(r.source, buffer);
    return buffer;
}

// The image of a FILE source in the box.
void drawImage(IButton *b, const Look &look, const char *text, int x, int y, int w, int h) {
    const char *name = resolveInfoName(text);
    if (name == nullptr) return;
    // A different name means that resolving replaced something in the text. The image is left out
    // if the result still holds "[]", or if the text refers to a PPO while PPO_isReady answers 0.
    if (std::strcmp(name, text) != 0) {
        if (std::strstr(name, "[]") != nullptr) return;
        if (PPO_isReady() == 0 && (std::strstr(text, "@PPO") != nullptr || std::strstr(text, "#PPO") != nullptr))
            return;
    }
    int inset = 0;
    // In this mode the image keeps clear of the border: by 3 pixels on a filled 3D button, so 100
    // by 40 becomes 94 by 34, otherwise by the width of the frame.
    if (Pevrix.codesysMode == 2) {
        if (look.threeD && look.filled) {
            inset = 3;
            w -= 6, h -= 6;
        } else if (look.frame) {
            inset = look.lineWidth;
            w -= 2 * look.lineWidth, h -= 2 * look.lineWidth;
        }
    }
    const float fx = VAD_getFactor(1), fy = VAD_getFactor(2);
    const bool stretched = fx != 1.0f || fy != 1.0f;
    uint8_t flag = 0;
    // Mode 1 fits the image into the box with its proportions kept, and mode 0 does so only on a
    // stretched page. Mode 2 fills the whole box.
    if (look.scaleMode == 1 || (look.scaleMode == 0 && stretched)) {
        // The size record is zeroed: without a known size nothing fits.
        int iw = 0, ih = 0;
        if (G_GetImageDim(name, &iw, &ih) != 0) {
            // The scaled sizes truncated as integers would be, kept as doubles.
            const double iwS = std::trunc(static_cast<double>(iw) * fx);
            const double ihS = std::trunc(static_cast<double>(ih) * fy);
            if (iwS != 0 && ihS != 0 && std::isfinite(iwS) && std::isfinite(ihS)) {
                const double rx = w / iwS, ry = h / ihS;
                // The smaller ratio limits the size. An image of 50 by 50 in a box of 200 by 100
                // gives rx 4 and ry 2, so h stays 100 and w becomes 50 * 2 = 100.
                if (std::fabs(rx) < std::fabs(ry))
                    h = static_cast<int>(std::clamp(rx * ihS, -2147483648.0, 2147483647.0));
                else
                    w = static_cast<int>(std::clamp(iwS * ry, -2147483648.0, 2147483647.0));
            }
        }
        flag = 1;
    } else if (look.scaleMode == 2) {
        flag = 1;
    }
    const int X = x + inset, Y = y + inset;
    if (!look.hasAngle) {
        G_DrawImage(name, X, Y, w, h, flag);
        return;
    }
    int cx = 0, cy = 0;
    // dx and dy tell how far offsets and dragging have moved the box from the painter's saved
    // position; they are added to the centre before the image is turned.
    const int dx = x - b->painter.x, dy = y - b->painter.y;
    MP_getCenter(&cx, &cy, &b->painter, look.centre[0], look.centre[1], look.centre[2], look.centre[3], dx, dy);
    G_DrawImageWithRotation(name, X, Y, w, h, flag, cx + dx, cy + dy, look.negateAngle ? -look.angle : look.angle);
}

void drawSource(IButton *b, const Look &look, int type, const char *text, bool pressedOrFresh, bool fullDraw,
                int x, int y, int w, int h, Color textColour) {
    if (text == nullptr) return;
    if (type == kTypeFile) {
        drawImage(b, look, text, x, y, w, h);
        return;
    }
    if (text[0] == '\0') return;
    G_SetFont(look.font);
    // A 3D button keeps its text inside the border and moves it one pixel right and down while
    // pressed. With line width 1, a box of 80 by 20 leaves 76 by 16 for the text, starting 2
    // pixels in, or 3 while pressed. An unfilled button has no fill to wipe the old text, so it
    // moves only on a full draw or when it has a pressed source.
    const int i = look.threeD ? look.lineWidth + 1 : 0;
    const bool pressed = (b->object.flags & kPressed) != 0;
    const int p = pressed && (look.filled || fullDraw || pressedOrFresh) ? 1 : 0;
    G_DrawText(text, x + i + p, y + i + p, w - 2 * i, h - 2 * i, look.alignment, textColour);
}

void drawFocus(const IButton *b, Color line) {
    // The focus mark lies 3 pixels inside the box and is left out during a full redraw.
    if (b->object.focus != 0 && Pevrix.show_selection != 0 && Pevrix.full_redraw == 0)
        G_DrawRect2(b->object.x + 3, b->object.y + 3, b->object.width - 6, b->object.height - 6, line, 2, 1);
}

} // namespace

// --- Loading and making -------------------------------------------------------------------

void IB_loadIButton(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    // The loader is told the record size and where the painter sits in it, because the painter is
    // embedded in the button.
    auto *b = reinterpret_cast<IButton *>(
        MP_loadPainterObject(handle, defaults, sizeof(IButton), offsetof(IButton, painter), iButtNotify, &index));
    if (b == nullptr) return;
    b->textCache = MP_loadTextCache(&b->object, b->painter);
    // A button without a text cache is not kept. The drag actions are looked up last, since they
    // point into the painter's loaded action list.
    if (b->textCache == nullptr) {
        MP_dropObject(index);
        return;
    }
    b->pressedSource = -1;
    b->dragX = b->dragY = 0;
    b->settle = 0;
    findDragActions(b);
}

// Builds a button in code and answers null if memory or the painter fails, with the object dropped
// again. An actionCount other than 1 gives no action. repaintCount sets the number of repaint
// slots, of which this call fills the first; callers add the others with RR_addRepaintAt.
VadObject *IB_createIButton(int x, int y, int width, int height, int frame, int actionCount, int actionKind,
                            int destinationType, const char *destinationText, int sourceType,
                            const char *sourceText, int repaintCount, int repaintKind, int repaintType,
                            const char *repaintText) {
    int16_t index = -1;
    auto *b = reinterpret_cast<IButton *>(OB_LoadObj(sizeof(IButton), &index));
    if (b == nullptr) return nullptr;
    b->textCache = static_cast<char *>(MU_alloc(kTextSize));
    if (b->textCache == nullptr) {
        dropObject(index);
        return nullptr;
    }
    std::memset(b->textCache, 0, kTextSize);
    // The cast selects the integer overload, as a plain int would fit both clamp16 functions
    // equally well and not compile. A coordinate of 40000 is held at 32767.
    b->object.x = clamp16(static_cast<int64_t>(x));
    b->object.y = clamp16(static_cast<int64_t>(y));
    b->object.width = clamp16(static_cast<int64_t>(width));
    b->object.height = clamp16(static_cast<int64_t>(height));
    b->object.plcId = kPlcIdButton;
    b->object.groupIndex = -1;
    b->object.flags = frame != 0 ? kFrame : 0;
    b->object.notify = iButtNotify;
    if (MP_createMPainter(&b->painter, actionCount == 1 ? 1 : 0, actionKind, destinationType, destinationText,
                          sourceType, sourceText, repaintCount, repaintKind, repaintType, repaintText) == 0) {
        dropObject(index);
        return nullptr;
    }
    saveGeometry(b);
    b->pressedSource = -1;
    b->dragX = b->dragY = 0;
    b->dragH = b->dragV = nullptr;
    b->settle = 0;
    return &b->object;
}

namespace {

// Stretch, dialog or layer origin, and the saved geometry of a button made
// without a page.
void placeMade(IButton *b) {
    if (VAD_getFactor(1) != 1.0f) {
        VAD_adjustDim(&b->object.x, 1);
        VAD_adjustDim(&b->object.width, 1);
    }
    if (VAD_getFactor(2) != 1.0f) {
        VAD_adjustDim(&b->object.y, 2);
        VAD_adjustDim(&b->object.height, 2);
    }
    // The origin is added after the stretching so that it is not scaled itself. The geometry is
    // saved last because each draw starts again from the painter's copy.
    OB_setOffsets(&b->object.x, &b->object.y);
    saveGeometry(b);
}

constexpr char kMsgBoxCounter[] = "MSGBOX_NR";

} // namespace

void IB_loadWarningButton(void) {
    const ExtObjectParams &w = Pevrix.warn_btn;
    if (w.enabled == 0 || MU_getMyHeapSize() == 0) return;
    // Makes room at the top of the object table before the button is created.
    if (OB_HowManyObjects() > 9999) OB_Delete_Object(9999);
    VadObject *object =
        IB_createIButton(w.left, w.top, w.width, w.height, 1, 1, RM_KIND_WRITE, kTypeTeqIndex, "", kTypeString,
                         "MsgBox.vad", 5, R_PAINT_SOURCE, kTypeHtmlTag, w.text);
    if (object == nullptr) return;
    IButton *b = buttonOf(object);
    MPainter &p = b->painter;
    // The action runs, and the tag shows, while messages wait.
    if (CO_createLogicCondition(&p.actions[0].condition, kCompareGreater, kTypeCo, kMsgBoxCounter, kTypeString,
                                "0") == 0)
        return;
    p.repaints[0].condition = p.actions[0].condition;
    // While the counter is 0 the hide repaint holds and IB_drawObj leaves without painting. It is
    // the exact opposite of the "greater than 0" condition, for a counter that does not go below
    // 0.
    if (RR_addRepaintAt(p.repaints, 1, R_HIDE, kTypeString, "1") == 0 ||
        CO_createLogicCondition(&p.repaints[1].condition, kCompareEqual, kTypeCo, kMsgBoxCounter, kTypeString,
                                "0") == 0 ||
        RR_addRepaintAt(p.repaints, 2, R_TEXT_V1, kTypeString, "1") == 0 ||
        RR_addRepaintAt(p.repaints, 3, R_TEXT_H1, kTypeString, "1") == 0 ||
        RR_addRepaintAt(p.repaints, 4, R_3D, kTypeString, "1") == 0)
        return;
    object->flags = kFilled | kFrame;
    object->lineStyle = 0;
    object->lineWidth = 1;
    // With a value below 8 the 3D look goes away when a 3D repaint does not hold, and the 3D
    // border is drawn only together with a frame.
    object->painterFlags = 5;
    object->fillColor = w.color1;
    object->lineColor = w.color2;
    object->font = FO_findCorrespondingFont("Arial", 0, 12);
    ++frgndElements;
    placeMade(b);
}

VadObject *loadStaticText(const int16_t *box, const char *text, Color colour, int centred) {
    if (box == nullptr) return nullptr;
    VadObject *object = IB_createIButton(box[0], box[1], box[2], box[3], 0, 0, 0, 0, nullptr, 0, nullptr,
                                         centred != 0 ? 3 : 1, R_PAINT_SOURCE, kTypeString, text);
    if (object == nullptr) return nullptr;
    IButton *b = buttonOf(object);
    if (centred != 0) {
        // These repaints set the alignment bits 4 and 1, which make 5, the value newer pages do
        // not start with. Slots 1 and 2 exist because a centred text asked for three repaints
        // above.
        RR_addRepaintAt(b->painter.repaints, 1, R_TEXT_V1, kTypeString, "1");
        RR_addRepaintAt(b->painter.repaints, 2, R_TEXT_H1, kTypeString, "1");
    }
    object->flags = 0;
    object->lineStyle = 0;
    object->fillColor = 0xFFFFFF;
    object->lineWidth = 1;
    object->lineColor = colour;
    object->font = FO_findCorrespondingFont("Arial", 0, 12);
    placeMade(b);
    return object;
}

// --- Texts ------------------------------------------------------------------------------

void IB_readText(VadObject *object, int repaintIndex, const char *format, const char *tcrFormat, const char *unit,
                 const char *gain, const char *offset) {
    // The text is built in g_stream in a fixed order: read, TCR format, password mask, gain and
    // offset, display format, unit. The result lasts until the next call, and an invalid repaint
    // index leaves it empty.
    g_stream[0] = '\0';
    IButton *b = buttonOf(object);
    if (b == nullptr || repaintIndex < 0 || repaintIndex >= b->painter.nRepaints || b->painter.repaints == nullptr)
        return;
    const VadInfo &source = b->painter.repaints[repaintIndex].source;
    if (VI_isText(source) && source.value.text != nullptr) RW_readSource(g_stream, source.value.text, source.type);
    g_stream[kTextSize - 1] = '\0';
    if (tcrFormat != nullptr && tcrFormat[0] != '\0') {
        TCR_formatString(tcrFormat, g_stream);
        TCR_formatStringForTextDisplay(tcrFormat, g_stream);
    }
    // The mask replaces the value after the TCR formatting, so gain, format and unit work on the
    // asterisks and not on the password.
    if (source.type == kTypePasswordPpo || source.type == kTypePasswordCo) std::strcpy(g_stream, "****");
    const bool hasGain = gain != nullptr && gain[0] != '\0';
    const bool hasOffset = offset != nullptr && offset[0] != '\0';
    if (hasGain || hasOffset) {
        // A missing or unreadable gain stays 1 and an offset 0, so one can be given without the
        // other.
        double g = 1.0, o = 0.0;
        VadInfo text{};
        text.type = kTypeString;
        double v;
        // Wrapping the text in a string info lets getFloatInfo read it like any other source; the
        // text is borrowed and not freed here.
        text.value.text = const_cast<char *>(gain);
        if (hasGain && getFloatInfo(&text, &v) != 0) g = v;
        text.value.text = const_cast<char *>(offset);
        if (hasOffset && getFloatInfo(&text, &v) != 0) o = v;
        TF_applyGainOffset(g_stream, g, o);
    }
    if (format != nullptr && format[0] != '\0') TF_format(g_stream, kTextSize, format, g_stream);
    // A unit from a repaint takes precedence over the one that belongs to the source.
    const char *u = unit != nullptr && unit[0] != '\0' ? unit : TCR_getUnitFromInfo(&source);
    if (u != nullptr && u[0] != '\0') TF_appendUnit(g_stream, u);
}

void IB_drawPressed(int handle, const VadObject *object, int inset) {
    if (object == nullptr) return;
    // The sums run in 64 bits, so a large inset cannot overflow before G_wrap32. A box at 10,10 of
    // 80 by 20 with inset 2 gives 12,12 and 76 by 16.
    const int64_t x = object->x, y = object->y, w = object->width, h = object->height;
    G_DrawXORRect(handle, G_wrap32(x + inset), G_wrap32(y + inset), G_wrap32(w - 2 * int64_t{inset}),
                  G_wrap32(h - 2 * int64_t{inset}));
}

// --- Drawing ----------------------------------------------------------------------------

void IB_drawObj(VadObject *object, int fullDraw) {
    IButton *b = buttonOf(object);
    if (b == nullptr) return;
    MPainter &p = b->painter;
    // Each draw starts from the saved geometry. The object's own box still holds the offsets of
    // the last draw, and adding to it would make the button wander.
    int16_t box[4] = {p.x, p.y, p.width, p.height};
    object->x = p.x;
    object->y = p.y;
    object->width = p.width;
    object->height = p.height;
    g_stream[0] = '\0';

    Look look;
    look.filled = (object->flags & kFilled) != 0;
    look.frame = (object->flags & kFrame) != 0;
    look.lineWidth = object->lineWidth;
    look.lineStyle = object->lineStyle;
    look.line = object->lineColor;
    look.fill = object->fillColor;
    look.font = object->font;
    // Pages up to version 99 start with the 3D look and alignment 5; later ones must ask for both
    // through repaints.
    look.threeD = EditorVersion <= 99;
    look.alignment = EditorVersion <= 99 ? 5 : 0;
    look.innerFill = look.showPressed = look.negateAngle = look.hasAngle = look.hasTextColour = false;
    look.scaleMode = 0;
    look.text = 0;
    look.angle = 0;
    look.paintSource = look.pressedSource = look.disabledSource = -1;
    look.blendCount = 0;
    std::fill(std::begin(look.centre), std::end(look.centre), -1);
    look.format = look.tcrFormat = look.unit = look.gain = look.offset = nullptr;
    bool changed = fullDraw != 0;

    uint16_t word = 0;
    // The repaints run in list order, so where two set the same property the later one that holds
    // wins. Conditions are collected in word, which is compared with the last draw further down.
    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        const bool holds = CO_evaluateLogicCondition(&r.condition) != 0;
        // A hidden button ends its draw here, before anything is painted.
        if (MP_stepCondition(&p, &word, i, holds, r.kind == R_HIDE || r.kind == R_HIDE2, kShiftedRepaints)) {
            if ((debug_flags & kTraceButtons) != 0) log_append_int(0, " %d:\tBTN: is hidden.\n", object->index);
            return;
        }
        // For these three kinds a condition that fails switches the property off, even if the page
        // had set it. Other kinds simply leave the value alone.
        if (!holds) {
            if (r.kind == R_OUTLINE) look.frame = false;
            if (r.kind == R_INTERIOR) look.filled = false;
            if (r.kind == R_3D && object->painterFlags < 8) look.threeD = false;
            continue;
        }
        switch (r.kind) {
        case R_PAINT_SOURCE: look.paintSource = i; break;
        case R_TEXT_V1: look.alignment |= 4; break;
        case R_TEXT_H1: look.alignment |= 1; break;
        case R_TEXT_H2: look.alignment |= 2; break;
        case R_TEXT_V2: look.alignment |= 8; break;
        case R_MULTILINE: look.alignment |= 0x20; break;
        case R_SCALE_MODE: {
            char text[kTextSize];
            int32_t mode = 0;
            // An empty value means fill the box and an unreadable one means mode 0. Only the low
            // byte counts, so 257 acts as 1.
            if (!currentText(r.source, text) || text[0] == '\0')
                look.scaleMode = 2;
            else
                look.scaleMode = CO_readInt(text, &mode) != 0 ? (mode & 0xFF) : 0;
            break;
        }
        case R_NEGATE_ANGLE: look.negateAngle = true; break;
        case R_LINE_COLOUR: look.line = getColorInfo(&r.source); break;
        case R_FILL_COLOUR: look.fill = getColorInfo(&r.source); break;
        case R_OUTLINE: look.frame = true; break;
        case R_INTERIOR: look.filled = true; break;
        case R_FONT:
            if (FontEntry *font = getFontInfo(&r.source); font != nullptr) look.font = font;
            break;
        case R_3D: look.threeD = true; break;
        case R_ANGLE: look.hasAngle = getFloatInfo(&r.source, &look.angle) != 0; break;
        case R_TEXT_COLOUR:
            look.text = getColorInfo(&r.source);
            look.hasTextColour = true;
            break;
        case R_CENTRE_X: look.centre[0] = i; break;
        case R_CENTRE_Y: look.centre[1] = i; break;
        case R_CENTRE_DX: look.centre[2] = i; break;
        case R_CENTRE_DY: look.centre[3] = i; break;
        case R_FORMAT: look.format = textOf(r, look.formatText); break;
        // This setting belongs to the drawing layer and not to the button, so both the skipped and
        // the finished draw set it to -1 again at their end.
        case R_TRANSPARENT: setActualTransparentColor(getColorInfo(&r.source)); break;
        case R_SHOW_PRESSED: look.showPressed = true; break;
        case R_ON_PRESSED: look.pressedSource = i; break;
        case R_ON_DISABLED: look.disabledSource = i; break;
        case R_BLEND:
            if (look.blendCount < kMaxBlends) look.blends[look.blendCount++] = i;
            break;
        case R_TCR_FORMAT: look.tcrFormat = textOf(r, look.tcrFormatText); break;
        case R_TCR_UNIT: look.unit = textOf(r, look.unitText); break;
        case R_LINE_WIDTH:
            look.lineWidth = RW_getIntValue(&r.source);
            if (look.lineWidth < 1 && Pevrix.codesysMode != 0) look.lineWidth = 1;
            break;
        case R_INNER_FILL: look.innerFill = true; break;
        case R_LINE_STYLE: look.lineStyle = RW_getIntValue(&r.source); break;
        case R_GAIN: look.gain = textOf(r, look.gainText); break;
        case R_OFFSET: look.offset = textOf(r, look.offsetText); break;
        default:
            // An offset that changes the box forces a repaint even if text and conditions are the
            // same. Kinds 54 and 55 also make an image fit the new box unless mode 2 already fills
            // it.
            if (r.kind >= R_OFFSET_X && r.kind <= R_OFFSET_HEIGHT && RR_addOffset(&r, box) != 0) {
                changed = true;
                if (r.kind >= R_OFFSET_HEIGHT - 1 && look.scaleMode != 2) look.scaleMode = 1;
            }
            break;
        }
    }
    // Line widths of pages are bytes; a source may say anything.
    look.lineWidth = std::clamp(look.lineWidth, -255, 255);

    int64_t x = box[0], y = box[1], w = box[2], h = box[3];
    if (b->dragH != nullptr || b->dragV != nullptr) {
        // During a drag the offsets come from the pointer, not from the value. After the end,
        // settle keeps them for four more draws, so a value that has not caught up yet does not
        // pull the button back; the fifth draw reads the value again.
        if (VM_getDragObjId() != object->index && b->settle == 0) {
            if (b->dragH != nullptr) b->dragX = IB_dragGetOffsetFromPPO(b->dragH, b->dragX);
            if (b->dragV != nullptr) b->dragY = IB_dragGetOffsetFromPPO(b->dragV, b->dragY);
        } else if (b->settle > 0) {
            --b->settle;
        }
        x += b->dragX;
        y += b->dragY;
    }
    const Color textColour = look.hasTextColour ? look.text : look.line;
    if (look.threeD)
        object->flags |= k3D;
    else
        object->flags &= static_cast<uint8_t>(~k3D);

    // A negative size is turned into a box on the other side: x 100 with w -30 becomes x 70 with w
    // 30.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    object->x = clamp16(x);
    object->y = clamp16(y);
    object->width = clamp16(w);
    object->height = clamp16(h);
    if (w == 0 || h == 0) return;
    if (OB_IsDrawable(object->index) == 0) {
        OB_NotDrawable(object->index);
        return;
    }
    // Painting uses the clamped box that was stored, so the picture and the mouse tests agree.
    x = object->x, y = object->y, w = object->width, h = object->height;

    const bool pressed = (object->flags & kPressed) != 0;
    const bool selection = Pevrix.full_redraw == 0 && Pevrix.show_selection != 0;
    // The two top bits of the word carry pressed and focus, so a change of either repaints the
    // button just as a changed condition does.
    word = pressed ? static_cast<uint16_t>(word | 0x8000) : static_cast<uint16_t>(word & 0x7FFF);
    if (selection && object->focus != 0) word |= 0x4000;
    if (word != p.condWord) changed = true;
    p.condWord = word;

    b->pressedSource = static_cast<int16_t>(look.pressedSource);
    int shown = look.paintSource;
    bool fresh = false;
    // A disabled source overrides a pressed one, which overrides the normal source.
    if (look.pressedSource >= 0 && pressed) shown = look.pressedSource, fresh = true;
    if (look.disabledSource >= 0 && AC_isDisabled(object, p.actions, p.nActions) != 0)
        shown = look.disabledSource, fresh = true;

    const char *text = nullptr;
    int shownType = 0;
    if (shown >= 0) {
        const VadInfo &source = p.repaints[shown].source;
        shownType = source.type;
        if (source.type == kTypeFile) {
            text = source.value.text != nullptr ? source.value.text : "";
        } else {
            IB_readText(object, shown, look.format, look.tcrFormat, look.unit, look.gain, look.offset);
            text = g_stream;
        }
        if ((debug_flags & kTraceButtons) != 0) {
            log_append_int(0, " %d:\tBTN:", object->index);
            log_append(0, " \"%s\"\n", text);
        }
    }
    const char *cache = b->textCache != nullptr ? b->textCache : "";
    // Nothing visible has changed, so the painting is skipped and just the focus mark is drawn.
    // For a file source the compared text is the file name; a changed picture under the same name
    // does not repaint.
    if (!changed && std::strncmp(text != nullptr ? text : "", cache, kTextSize) == 0) {
        setActualTransparentColor(static_cast<Color>(-1));
        drawFocus(b, look.line);
        return;
    }

    if (look.filled) {
        // The fill leaves out the border where a solid frame will cover it, or where a repaint
        // asks for it. With line width 2, a box of 80 by 20 is filled over 76 by 16.
        const int64_t inset = look.innerFill || (look.frame && look.lineStyle == 0) ? look.lineWidth : 0;
        const Color colour = selection && object->focus != 0 ? kFocusFill : look.fill;
        G_FillRect(G_wrap32(x + inset), G_wrap32(y + inset), G_wrap32(w - 2 * inset), G_wrap32(h - 2 * inset),
                   colour);
    }
    // With kConstText the cache is the page's constant text and must not be overwritten.
    if (text != nullptr && (object->flags & kConstText) == 0 && b->textCache != nullptr) {
        safe_strncpy(b->textCache, text, kTextSize);
        cache = b->textCache;
    }
    // An ordinary button has just copied this text into the cache, so the choice matters where the
    // cache was not written, as with a constant text: pressed or disabled sources and "%t" formats
    // then draw the new text.
    const bool freshDrawn = fresh || (look.format != nullptr && std::strstr(look.format, "%t") != nullptr);
    const int X = static_cast<int>(x), Y = static_cast<int>(y), W = static_cast<int>(w), H = static_cast<int>(h);
    if (text != nullptr)
        drawSource(b, look, shownType, freshDrawn ? text : cache, look.pressedSource >= 0, fullDraw != 0, X, Y, W, H,
                   textColour);
    // The blends must follow the main text: IB_readText overwrites g_stream, to which the main
    // text may still point.
    for (int k = 0; k < look.blendCount; ++k) {
        const VadInfo &source = p.repaints[look.blends[k]].source;
        const char *blend = source.value.text;
        if (source.type != kTypeFile) {
            IB_readText(object, look.blends[k], look.format, look.tcrFormat, look.unit, look.gain, look.offset);
            blend = g_stream;
        } else if (blend == nullptr) {
            continue;
        }
        drawSource(b, look, source.type, blend, look.pressedSource >= 0, fullDraw != 0, X, Y, W, H, textColour);
    }

    if (look.frame && look.lineWidth > 0) G_DrawRect2(X, Y, W, H, look.line, look.lineStyle, look.lineWidth);
    if (look.threeD && (look.frame || object->painterFlags >= 8)) {
        // The 3D border overlaps the innermost pixel of the frame: line width 3 gives j 2, line
        // width 1 gives j 0.
        const int64_t j = look.lineWidth < 1 ? look.lineWidth : look.lineWidth - 1;
        DM_DrawButton(0, G_wrap32(x + j), G_wrap32(y + j), G_wrap32(w - 2 * j), G_wrap32(h - 2 * j), 0, look.line);
    }
    // The inverted pressed mark is used when no pressed source exists to show the state instead.
    if (look.pressedSource < 0 && look.lineWidth > 0 && (look.showPressed || pressed))
        IB_drawPressed(0, object, look.lineWidth);
    setActualTransparentColor(static_cast<Color>(-1));
    drawFocus(b, look.line);
}

// --- Dragging ---------------------------------------------------------------------------

int16_t IB_dragGetOffsetFromPPO(const RmaAction *action, int16_t current) {
    // The reverse of IB_dragWritePPOFromDrag. Values outside the range go to the nearer end, and
    // vs may be greater than ve. With values 0..100 and offsets 0..200, the value 25 gives 0 + 200
    // * 25 / 100 = 50. Whatever cannot be read leaves the current offset.
    if (action == nullptr) return current;
    double v;
    DragRange r;
    if (!numberOf(&action->destination, &v) || !rangeOf(action, &r) || r.ve == r.vs) return current;
    if (r.vs < r.ve) {
        if (v <= r.vs) return static_cast<int16_t>(r.ps);
        if (v >= r.ve) return static_cast<int16_t>(r.pe);
    } else {
        if (v <= r.ve) return static_cast<int16_t>(r.pe);
        if (v >= r.vs) return static_cast<int16_t>(r.ps);
    }
    // Equal offsets would divide by zero in the next check.
    if (r.pe == r.ps) return static_cast<int16_t>(r.ps);
    const double span = static_cast<double>(r.pe - r.ps);
    // If the current offset already yields this value it is kept, because the way back cuts
    // fractions off and could shift the button by a pixel.
    if ((r.ve - r.vs) * (current - r.ps) / span + r.vs == v) return current;
    const double offset = r.ps + span * (v - r.vs) / (r.ve - r.vs);
    // A range wider than a double holds has no place for the value.
    return std::isfinite(offset) ? clamp16(std::trunc(offset)) : current;
}

int IB_dragWritePPOFromDrag(const RmaAction *action, int16_t *offset) {
    if (action == nullptr || offset == nullptr) return 0;
    DragRange r;
    // Both spans are divisors, here or in IB_dragGetOffsetFromPPO, so an empty one writes nothing.
    if (!rangeOf(action, &r) || r.pe == r.ps || r.ve == r.vs) return 0;
    *offset = static_cast<int16_t>(std::clamp<int32_t>(*offset, std::min(r.ps, r.pe), std::max(r.ps, r.pe)));
    // The offset was first held within the range, in the caller's variable too, so the button
    // stops at the end of its track. With offsets 0..200 and values 0..100, an offset of 260
    // becomes 200 and writes 100.
    const double value = r.vs + (r.ve - r.vs) * (*offset - r.ps) / static_cast<double>(r.pe - r.ps);
    if (!std::isfinite(value)) return 0; // a range spanning more than a double holds
    char text[kTextSize];
    if ((dragFlags(action) & 2) != 0) {
        // Halves round upward: 2.5 gives 3 and -2.5 gives -2. The clamp comes before the cast,
        // which is undefined for values outside int.
        const double rounded = std::clamp(std::floor(value + 0.5), -2147483648.0, 2147483647.0);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(rounded));
    } else {
        CO_formatG(text, sizeof text, value);
    }
    const VadInfo &d = action->destination;
    if (!VI_isText(d) || d.value.text == nullptr) return 0;
    RW_writeSource(text, d.value.text, d.type);
    // The list entry gets the new text at once, so a draw that reads it there does not see the old
    // value and move the button back.
    if (isPpo(d.type))
        if (PpoEntry *entry = PPO_lookup(d.value.text); entry != nullptr && entry->value != nullptr)
            safe_strncpy(entry->value, text, kTextSize);
    scheduleRedraw(2);
    Pevrix.dragRedrawFlag = 1;
    return 1;
}

// --- Messages ---------------------------------------------------------------------------

int IB_Enter(int16_t index) {
    IButton *b = buttonAt(index);
    if (b == nullptr) return 0;
    // Enter acts as a press and a release in one: triggers 0 and 1 run in that order, and the
    // answer is that of the second. The pressed flag stays untouched.
    MP_executeAction(&b->object, &b->painter, 0);
    return MP_executeAction(&b->object, &b->painter, 1);
}

namespace {

bool dragHit(IButton *b, const int16_t *point) {
    if (OB_checkMouseDnCoordinates(&b->object, point) == 0) return false;
    // One drag action whose condition holds is enough, in either direction.
    const bool holds = (b->dragH != nullptr && CO_evaluateLogicCondition(&b->dragH->condition) != 0) ||
                       (b->dragV != nullptr && CO_evaluateLogicCondition(&b->dragV->condition) != 0);
    return holds && MP_isSelectableObject(&b->painter, 0, nullptr) != 0;
}

int32_t press(IButton *b, int16_t index, intptr_t wparam, const int16_t *point) {
    if (OB_checkMouseDnCoordinates(&b->object, point) == 0) return -1;
    int nop = 0;
    if (MP_isSelectableObject(&b->painter, 0, &nop) == 0) return -1;
    // With nop set the button takes the press but neither looks pressed nor runs an action.
    if (nop != 0) return index;
    // The flag goes first so that the draw shows the pressed state before the actions run. A
    // nonzero wparam leaves out the draw.
    b->object.flags |= kPressed;
    if (wparam == 0) IB_drawObj(&b->object, 0);
    nMouseDownActions += MP_executeAction(&b->object, &b->painter, 0);
    SendEvent(7);
    return index;
}

int32_t release(IButton *b, int16_t index, const int16_t *point) {
    const bool dragged = VM_getDragObjId() == index;
    // Releasing outside the box cancels the click: the flag is cleared and no action runs. A
    // dragged button is exempt, since the pointer may have left its box.
    if (!dragged && OB_checkMouseUpCoordinates(&b->object, point) == 0) {
        b->object.flags &= static_cast<uint8_t>(~kPressed);
        if (b->pressedSource >= 0) scheduleRedrawFrom(index);
        return -1;
    }
    const int ran = MP_executeAction(&b->object, &b->painter, 1);
    SendEvent(8);
    b->object.flags &= static_cast<uint8_t>(~kPressed);
    // A button with a pressed source still shows it, so a redraw is needed to bring the normal
    // source back.
    if (b->pressedSource >= 0) scheduleRedrawFrom(index);
    return ran > 0 ? index : -1;
}

int32_t dragBegin(IButton *b) {
    dragActionValid = 0;
    // Bit 1 stands for horizontal and bit 2 for vertical. Completeness is tested once here, and
    // dragMove relies on the bits for the whole drag.
    if (b->dragH != nullptr && dragComplete(b->dragH)) dragActionValid |= 1;
    if (b->dragV != nullptr && dragComplete(b->dragV)) dragActionValid |= 2;
    dragOffsetAtBegin[0] = b->dragX;
    dragOffsetAtBegin[1] = b->dragY;
    return static_cast<int32_t>(dragActionValid);
}

int32_t dragMove(IButton *b, const VmDragParam *param) {
    if (param == nullptr) return 0;
    int32_t answer = 0;
    if (b->dragH != nullptr && (dragActionValid & 1) != 0 && param->dx != 0 && param->hAction != nullptr) {
        // The distance counts from the start of the drag: beginning at 10, moves of 5 and then 8
        // give 15 and then 18, not 23. The write may then pull the offset back into its range.
        b->dragX = clamp16(int64_t{dragOffsetAtBegin[0]} + param->dx);
        answer = IB_dragWritePPOFromDrag(param->hAction, &b->dragX);
    }
    if (b->dragV != nullptr && (dragActionValid & 2) != 0 && param->dy != 0 && param->vAction != nullptr) {
        b->dragY = clamp16(int64_t{dragOffsetAtBegin[1]} + param->dy);
        answer = IB_dragWritePPOFromDrag(param->vAction, &b->dragY);
    }
    // If both directions moved, the answer is that of the vertical write.
    return answer;
}

} // namespace

void IB_getDragActions(const VadObject *object, const RmaAction **horizontal, const RmaAction **vertical) {
    // The notify function identifies the class; for any other object the cast would read foreign
    // memory, so both results become null.
    const IButton *b = object != nullptr && object->notify == iButtNotify ? reinterpret_cast<const IButton *>(object)
                                                                           : nullptr;
    if (horizontal != nullptr) *horizontal = b != nullptr ? b->dragH : nullptr;
    if (vertical != nullptr) *vertical = b != nullptr ? b->dragV : nullptr;
}

int32_t iButtNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    IButton *b = buttonAt(index);
    if (b == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    VadObject *object = &b->object;
    MPainter *painter = &b->painter;
    // lparam is a point for press, release and message 233 only. Other messages pass a key text or
    // a drag record in it, so the pointer must not be read before the message is known.
    const auto *point = reinterpret_cast<const int16_t *>(lparam);
    switch (message) {
    // A full draw counts as changed and repaints, while OBM_REDRAW below paints only what differs
    // from the last draw.
    case OBM_DRAW: IB_drawObj(object, 1); return index;
    case OBM_GAIN_FOCUS: object->focus = 1; return index;
    case OBM_TAB_RANK: return MP_isSelectableObject(painter, 0, nullptr) != 0 ? index : -1;
    case OBM_ENTER: IB_Enter(index); return index;
    case OBM_PRESS: return press(b, index, wparam, point);
    case OBM_RELEASE: return release(b, index, point);
    case OBM_REDRAW: IB_drawObj(object, 0); return index;
    case OBM_PAGE_SHOWN:
        if ((object->flags & kCyclic) != 0) eventExecuteActionFor(object, painter, EV_TRIGGER_CYCLIC);
        return index;
    case OBM_SELECTABLE: return MP_isSelectableObject(painter, 1, nullptr);
    case OBM_TAKES_KEY: {
        const char *key = reinterpret_cast<const char *>(lparam);
        // Just the first function key of the list is compared.
        return painter->nFKeys > 0 && painter->fkeys != nullptr && painter->fkeys[0] != nullptr && key != nullptr &&
                       std::strcmp(painter->fkeys[0], key) == 0
                   ? 1
                   : 0;
    }
    case OBM_CLASS_CODE: return kClassCode;
    case 230: return dragMove(b, reinterpret_cast<const VmDragParam *>(lparam));
    case 231: return dragBegin(b);
    // The drag has ended; the offsets are now held for the next draws, as IB_drawObj counts down.
    case 232: b->settle = kSettleDraws; return 1;
    case 233: return point != nullptr && dragHit(b, point) ? 1 : 0;
    // Without this the next draw would put the old box back from the painter's copy.
    case OBM_RESIZED: saveGeometry(b); return index;
    case 235: return VM_updateCacheLists(painter, 1, 1);
    case 236: MP_saveMPainter(wparam, object); return 0;
    case 238: eventExecuteActionFor(object, painter, EV_TRIGGER_PAGE); return index;
    case 242: MP_publishInstanceVariables(index, object, painter); return 0;
    case 401: SE_IB_emitButtonShape(object); return index;
    case 402: SE_IB_emitButtonLogic(object); return index;
    case 404: return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
