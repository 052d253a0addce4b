/*
 * Generates the arithmetic that moves, sizes, scales and rotates CoDeSys groups and elements,
 * along with the text tables of enumerations. Nothing is calculated here: each step is written as
 * an operation on named containers, for evaluation later. An emitter announces its number of
 * actions, writes exactly the operations its present expression lists call for, then closes the
 * painter. The emitters share five scratch containers, so the order of steps decides which
 * intermediate values are still readable.
 */
#include "editor/codesys/codesys_transform.h"

#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/runtime/codesysteqwriter.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Room for 99 characters and the terminator. The log message in CDS_operandOf spells this limit
// out as text, so change both together.
constexpr int kOperandSize = 100;

std::string number(int value) { return std::to_string(value); }

// An operand that holds its own text.
struct Operand {
    char text[kOperandSize];
    int type;
    // Built from this object's own buffer, so keep the Operand alive until the operation using it
    // has been written.
    VadOperand op() const { return VadOperand{text, type}; }
    VadSource source() const { return VadSource{text, type}; }
};

// The fallback is taken as a container name, never as a constant; use operandOrZero where an
// absent list should count as 0.
Operand operandOf(const HC_ClientList *list, const std::string &fallback) {
    Operand o;
    CDS_operandOf(list, fallback.c_str(), o.text, &o.type);
    return o;
}
// A list that is not present gives the constant "0".
Operand operandOrZero(const HC_ClientList *list, const std::string &fallback) {
    if (list == nullptr || list->head == nullptr) return Operand{"0", VT_STRING};
    return operandOf(list, fallback);
}

// Like coOp and constant, this passes on the string's own buffer. Use the result within the same
// full expression when the name is a temporary.
VadDest co(const std::string &name) { return VadDest{name.c_str(), VT_CO}; }
VadOperand coOp(const std::string &name) { return VadOperand{name.c_str(), VT_CO}; }
VadOperand constant(const std::string &text) { return VadOperand{text.c_str(), VT_STRING}; }

// Scratch containers shared by all the emitters here. A value lasts only until the next operation
// that writes the same index.
const char *const kTmp[] = {"$BS24_tmp0", "$BS24_tmp1", "$BS24_tmp2", "$BS24_tmp3", "$BS24_tmp4"};
VadDest tmpDest(int n) { return VadDest{kTmp[n], VT_CO}; }
VadOperand tmp(int n) { return VadOperand{kTmp[n], VT_CO}; }

void op(const char *word, VadDest d, VadOperand a, VadOperand b) { writeOperationToDest(word, d, a, b, 2); }
// d := d word b.
void opSelf(const char *word, const std::string &d, VadOperand b) { op(word, co(d), coOp(d), b); }

bool present(const HC_ClientList &list) { return list.head != nullptr; }

} // namespace

// Position and rotation lists do not count as dynamic geometry here; only the four edges and the
// scale do.
int CDS_groupHasDynamicGeometry(const CdsGroup *g) {
    if (g == nullptr) return 0;
    for (int i : {CDS_G_LEFT, CDS_G_RIGHT, CDS_G_TOP, CDS_G_BOTTOM, CDS_G_SCALE})
        if (present(g->expressions[i])) return 1;
    return 0;
}

int CDS_elementHasDynamicGeometry(const CdsSuperPainter *e) {
    if (e == nullptr) return 0;
    return present(e->left) || present(e->right) || present(e->top) || present(e->bottom) || present(e->scale) ? 1 : 0;
}

// Only a list with exactly one entry is used directly, with its type translated. An empty list, or
// one with several entries, yields the fallback container instead. The text buffer must hold
// kOperandSize bytes.
void CDS_operandOf(const HC_ClientList *list, const char *fallback, char *text, int *type) {
    if (list != nullptr && list->count == 1 && list->head != nullptr && list->head->data != nullptr) {
        const auto *entry = static_cast<const CdsExpressionEntry *>(list->head->data);
        const char *value = entry->text != nullptr ? entry->text : "";
        const size_t n = std::strlen(value);
        // An overlong text is logged but still copied within the limit, so the caller gets an
        // operand either way.
        if (n >= static_cast<size_t>(kOperandSize)) {
            log_append_int(0, "CoDeSysV2 parser failed, due to argument is too long: %d, (Max: 100-1)\n",
                           n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n));
            log_append(0, " for '%s'\n", value);
        }
        safe_strncpy(text, value, kOperandSize);
        *type = CDS_translateExpressionEntryType(static_cast<int>(entry->type));
        return;
    }
    safe_strncpy(text, fallback != nullptr ? fallback : "", kOperandSize);
    *type = VT_CO;
}

// Writes the shift that turns a rotation about the origin into one about (dx, dy): X = (1 - cos) *
// dx + sin * dy and Y = (1 - cos) * dy - sin * dx. For 90 degrees, dx 10 and dy 0 this gives about
// 10 and -10. It opens no event painter itself and writes ten operations, which the surrounding
// painter has to account for.
void CODESYSTEQWRITER_emitTranslationalRotationExpression(const char *angle, int angleType, int dx, int dy,
                                                          const char *resultX, const char *resultY) {
    const std::string x = number(dx), y = number(dy);
    // Degrees to radians, as pi / 180 is about 0.017453.
    op("*", tmpDest(0), VadOperand{angle, angleType}, constant("0.017453"));
    op("SIN", tmpDest(1), tmp(0), VadOperand{nullptr, 0});
    op("COS", tmpDest(3), tmp(0), VadOperand{nullptr, 0});
    op("-", tmpDest(2), constant("1"), tmp(3));
    // The cosine in scratch 3 is no longer needed once 1 - cos is in scratch 2, so its slot is
    // reused. Scratch 1 and 2 must survive until the Y result is written.
    op("*", tmpDest(3), tmp(2), constant(x));
    op("*", tmpDest(4), tmp(1), constant(y));
    op("+", VadDest{resultX, VT_CO}, tmp(3), tmp(4));
    op("*", tmpDest(3), tmp(2), constant(y));
    op("*", tmpDest(4), tmp(1), constant(x));
    op("-", VadDest{resultY, VT_CO}, tmp(3), tmp(4));
}

void CODESYSTEQWRITER_emitEventPaintersForGroupTransformation(const CdsGroup *g) {
    if (g == nullptr) return;
    const int n = g->groupNumber;
    const bool scaled = present(g->expressions[CDS_G_SCALE]);
    char sx[32] = "1.0", sy[32] = "1.0";
    // A nested group starts from its parent's scale; a top-level group keeps 1.0.
    if (g->parent != nullptr) {
        CDSGROUP_getScaleX(sx, g->parent);
        CDSGROUP_getScaleY(sy, g->parent);
    }
    const std::string xScale = CDS_containerName("$BS12_g_XScale.%i", n), yScale = CDS_containerName("$BS12_g_YScale.%i", n);
    const std::string xOffset = CDS_containerName("$BS12_g_XOffset.%i", n), yOffset = CDS_containerName("$BS12_g_YOffset.%i", n);
    // Four operations per axis make 8, and the scale block adds 8 more. Adding or removing an
    // operation below means changing these counts.
    CODESYSTEQWRITER_emitBeginEventPainter(scaled ? 16 : 8, g->x, g->y);
    // A zero-sized group scales as one of size 1 instead of dividing by 0.
    const std::string width = number(g->width > 1 ? g->width : 1), height = number(g->height > 1 ? g->height : 1);
    const Operand r = operandOf(&g->expressions[CDS_G_RIGHT], CDS_containerName("$BS12_g_rightRes.%i", n));
    const Operand l = operandOf(&g->expressions[CDS_G_LEFT], CDS_containerName("$BS12_g_leftRes.%i", n));
    // With right 300, left 100 and width 200 the quotient is 1, which the parent's scale then
    // multiplies.
    op("-", tmpDest(0), r.op(), l.op());
    op("/", tmpDest(1), tmp(0), constant(width));
    op("*", co(xScale), tmp(1), constant(sx));
    op("*", co(xOffset), l.op(), constant(sx));
    const Operand b = operandOf(&g->expressions[CDS_G_BOTTOM], CDS_containerName("$BS12_g_bottomRes.%i", n));
    const Operand t = operandOf(&g->expressions[CDS_G_TOP], CDS_containerName("$BS12_g_topRes.%i", n));
    op("-", tmpDest(0), b.op(), t.op());
    op("/", tmpDest(1), tmp(0), constant(height));
    op("*", co(yScale), tmp(1), constant(sy));
    op("*", co(yOffset), t.op(), constant(sy));
    if (scaled) {
        const Operand z = operandOf(&g->expressions[CDS_G_SCALE], CDS_containerName("$BS12_g_scaleRes.%i", n));
        // The scale is in thousandths: 1500 becomes 1.5, and the 0.5 above unity is added to both
        // axis scales. With centreX 0 and width 200 the X offset changes by 0.5 * -100 = -50,
        // which keeps the centre in place.
        op("/", tmpDest(0), z.op(), constant("1000"));
        op("-", tmpDest(1), tmp(0), constant("1"));
        opSelf("+", xScale, tmp(1));
        opSelf("+", yScale, tmp(1));
        op("*", tmpDest(2), tmp(1), constant(number(-(g->centreX + g->width / 2))));
        opSelf("+", xOffset, tmp(2));
        op("*", tmpDest(2), tmp(1), constant(number(-(g->centreY + g->height / 2))));
        opSelf("+", yOffset, tmp(2));
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}

// Must mirror the conditions and operation counts of the offset emitter below. An element in a
// group with scale and angle lists, but no position lists, gives 4 + 4 + 10 + 6 = 24.
int CDS_numberOfActionsForOffsetTransformation(const CdsSuperPainter *e) {
    if (e == nullptr) return 0;
    int n = 4;
    if (e->cdsGroup != nullptr) n += 4;
    if (present(e->scale)) n += 10;
    if (present(e->angle)) n += 6;
    if (present(e->xPos)) n += 2;
    if (present(e->yPos)) n += 2;
    return n;
}

void CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(const CdsSuperPainter *e) {
    if (e == nullptr) return;
    const int en = e->elementNo;
    const std::string wOffset = CDS_containerName("$BS12_WOffset.%i", en), xOffset = CDS_containerName("$BS12_XOffset.%i", en);
    const std::string hOffset = CDS_containerName("$BS12_HOffset.%i", en), yOffset = CDS_containerName("$BS12_YOffset.%i", en);
    CODESYSTEQWRITER_emitBeginEventPainter(CDS_numberOfActionsForOffsetTransformation(e), e->x, e->y);
    // An edge without an expression contributes 0, so right 30 with no left list gives a width
    // offset of 30 and an X offset of 0.
    const Operand r = operandOrZero(&e->right, CDS_containerName("$BS12_rightRes.%i", en));
    const Operand l = operandOrZero(&e->left, CDS_containerName("$BS12_leftRes.%i", en));
    const Operand b = operandOrZero(&e->bottom, CDS_containerName("$BS12_bottomRes.%i", en));
    const Operand t = operandOrZero(&e->top, CDS_containerName("$BS12_topRes.%i", en));
    op("-", co(wOffset), r.op(), l.op());
    writeSourceToDest(co(xOffset), l.source(), 2);
    op("-", co(hOffset), b.op(), t.op());
    writeSourceToDest(co(yOffset), t.source(), 2);
    char sx[32] = "1.0", sy[32] = "1.0";
    // The group's scale is applied before the element's own scale, so the amounts added in the
    // next block are not multiplied by it.
    if (e->cdsGroup != nullptr) {
        CDSGROUP_getScaleX(sx, e->cdsGroup);
        CDSGROUP_getScaleY(sy, e->cdsGroup);
        opSelf("*", wOffset, constant(sx));
        opSelf("*", xOffset, constant(sx));
        opSelf("*", hOffset, constant(sy));
        opSelf("*", yOffset, constant(sy));
    }
    const bool scaled = present(e->scale);
    if (scaled) {
        const Operand z = operandOf(&e->scale, CDS_containerName("$BS12_scaleRes.%i", en));
        // A scale of 1500 on a width of 100 adds 0.5 * 100 = 50 to the width offset and, with
        // centreX 0, -25 to the X offset, so the element grows evenly on both sides. Scratch 0
        // keeps the factor 1.5 for the rotation step and must not be overwritten before it.
        op("/", tmpDest(0), z.op(), constant("1000"));
        op("-", tmpDest(1), tmp(0), constant("1"));
        op("*", tmpDest(2), tmp(1), constant(number(e->width)));
        opSelf("+", wOffset, tmp(2));
        op("*", tmpDest(2), tmp(1), constant(number(e->height)));
        opSelf("+", hOffset, tmp(2));
        op("*", tmpDest(2), tmp(1), constant(number(-(e->centreX + e->width / 2))));
        opSelf("+", xOffset, tmp(2));
        op("*", tmpDest(2), tmp(1), constant(number(-(e->centreY + e->height / 2))));
        opSelf("+", yOffset, tmp(2));
    }
    if (present(e->angle)) {
        // The scale factor of the step above; without a scale list, 1.
        const VadOperand factor = scaled ? tmp(0) : VadOperand{"1", VT_STRING};
        // The bounds are inclusive and use integer division: a width of 101 accepts centreX from
        // -50 to 50.
        const bool insideX = e->centreX >= -(e->width / 2) && e->centreX <= e->width / 2;
        const bool insideY = e->centreY >= -(e->height / 2) && e->centreY <= e->height / 2;
        const std::string cx = number(e->centreX), cy = number(e->centreY);
        op(insideX ? "/" : "*", tmpDest(2), coOp(wOffset), constant("2"));
        // The centre's shift is the scaled centre plus a share of the size offset. For a centre
        // inside the element, centreX 10, factor 1.5 and width offset 20 give 15 + 10 = 25.
        op("*", tmpDest(1), factor, constant(cx));
        op("+", co(CDS_containerName("$BS12_CXOffset.%i", en)), tmp(1), tmp(2));
        op(insideY ? "/" : "*", tmpDest(1), coOp(hOffset), constant("2"));
        op("*", tmpDest(2), factor, constant(cy));
        op("+", co(CDS_containerName("$BS12_CYOffset.%i", en)), tmp(1), tmp(2));
    }
    // Position results take the group's scale only for a grouped element whose noCorrection is 0.
    const bool corrected = e->cdsGroup != nullptr && e->noCorrection == 0;
    struct Axis {
        const HC_ClientList *list;
        const char *result;
        const char *scale;
    } axes[] = {{&e->xPos, "$BS12_xOffRes.%i", corrected ? sx : "1.0"},
                {&e->yPos, "$BS12_yOffRes.%i", corrected ? sy : "1.0"}};
    for (const Axis &axis : axes) {
        if (!present(*axis.list)) continue;
        const std::string result = CDS_containerName(axis.result, en);
        // Without a single direct entry, the value is read from the same container that receives
        // the scaled result, so this step must run just once per evaluation.
        const Operand value = operandOf(axis.list, result);
        // Overwrites scratch 0, which is why the positions come after the rotation step that still
        // reads the scale factor.
        op("*", tmpDest(0), constant(axis.scale), value.op());
        writeSourceToDest(co(result), VadSource{kTmp[0], VT_CO}, 2);
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}

void CODESYSTEQWRITER_emitEventPaintersForEnums(const CdsEnum *enumeration) {
    if (enumeration == nullptr || enumeration->name == nullptr) return;
    // One action for the copy of the enumeration's value, plus one for each entry.
    CODESYSTEQWRITER_emitBeginEventPainter(static_cast<int>(enumeration->entries.count) + 1, 0, 0);
    writeSourceToDest(VadDest{enumeration->name, VT_CO}, VadSource{enumeration->name, VT_PPO}, 2);
    for (const HC_Cell *cell = enumeration->entries.head; cell != nullptr; cell = cell->next) {
        const auto *entry = static_cast<const CdsEnumEntry *>(cell->data);
        if (entry == nullptr) continue;
        char name[320];
        // Each text gets a container keyed by its value, such as $BS64_enum_Color[3] for value 3
        // of Color. Cutting the name at 249 characters leaves room for the prefix, the brackets
        // and any int value, so the closing bracket is never lost.
        std::snprintf(name, sizeof name, "$BS64_enum_%.249s[%d]", enumeration->name, static_cast<int>(entry->value));
        CODESYSTEQWRITER_emitInitContainer(name, entry->text);
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}
