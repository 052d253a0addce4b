/*
 * Turns one scroll bar description into a sequence of painters, drawn from a single element record
 * whose frame, colours and decorators change between emissions. The tag callbacks fill
 * currentScrollbar while an element is read, and its closing tag hands it to CDS_emitScrollbar;
 * the table code calls that function directly with a bar of its own. The painters and the event
 * painter meet in containers named after the element number, so the order of emissions and the
 * moment the number advances matter. Constant bounds settle direction and step while writing; with
 * a variable bound the event painter works them out at run time.
 */
#include "editor/codesys/codesys_scrollbar.h"

#include "common/htmlcach.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesysconv.h"
#include "editor/runtime/codesysteqwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

CdsScrollbar *currentScrollbar;

namespace {

constexpr int kEqual = 1;
constexpr int kNotEqual = 3;
constexpr int kGreater = 4;
constexpr int kLess = 6;
constexpr int kLessOrEqual = 7;
// As a condition header this joins the conditions after it with AND; 0 goes before a single
// condition and 4 where none follow.
constexpr int kLogicAnd = 1;

constexpr Color rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

bool begins(const char *text, const char *word) {
    return text != nullptr && std::strncmp(text, word, std::strlen(word)) == 0;
}


void copyName(char *target, const char *text) {
    std::strncpy(target, text, 95);
    target[95] = '\0';
    CDS_toLower(target);
    CDS_removeLeadingPoint(target);
}

// A bound that is no number reads as 0; one beyond 32 bits stops at the end.
int32_t boundOf(const char *text) {
    errno = 0;
    char *end = nullptr;
    // strtoll already stops at the ends of 64 bits, so the clamp gets a usable number even for
    // very long input; 5000000000 becomes 2147483647.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// One variable bound makes the whole bar variable: the order of the two bounds is then unknown
// while writing, even if the other is a constant.
bool variableBounds(const CdsScrollbar *s) { return s->upperVariable[0] != '\0' || s->lowerVariable[0] != '\0'; }

// A bound as an operand of conditions and parameters: its variable with the
// tap's type, else its constant.
struct Bound {
    // Owns its text, so a pointer taken from it holds only while the Bound lives; callers keep it
    // in a local until the write call is done.
    std::string text;
    int type;
};
Bound bound(const CdsScrollbar *s, bool upper) {
    const char *variable = upper ? s->upperVariable : s->lowerVariable;
    if (variable[0] != '\0') return Bound{variable, s->tapInfoType};
    return Bound{std::to_string(upper ? s->upper : s->lower), VT_STRING};
}

struct Increment {
    CdsScrollbar *bar;
    std::string text;
    int direction; // 1 towards the upper bound
};

// Writes the step with one condition that stops it at the bound it heads for. With constants the
// comparison follows their order: lower 100 and upper 0 with direction 1 let the step run while
// the tap is greater than 0. With variables the order is unknown here, so the step runs as long as
// the tap differs from the bound.
void decoratorIncrement(CdsSuperPainter *, void *argument) {
    const auto *a = static_cast<const Increment *>(argument);
    const CdsScrollbar *s = a->bar;
    const bool variable = variableBounds(s);
    writeActionHeader(14, VadDest{s->tapVariable, s->tapInfoType},
                      VadSource{a->text.c_str(), variable ? VT_CO : VT_STRING}, 1);
    writeMultibyte(0);
    writeConditionHeader(0);
    const Bound b = bound(s, a->direction == 1);
    int comparison = kNotEqual;
    if (!variable) {
        const bool rising = s->lower < s->upper;
        if (a->direction == 0) comparison = rising ? kGreater : kLess;
        else comparison = rising ? kLess : kGreater;
    }
    writeCondition(comparison, s->tapInfoType, s->tapVariable, b.type, b.text.c_str());
}

// Writes two actions, so its decorator is registered with a count of 2. The second names the
// scroll range container by scrollbarNo; decoratorSlider builds the same name, so that number must
// not change between the second track area and the knob.
void decoratorIncrement2(CdsSuperPainter *e, void *argument) {
    decoratorIncrement(e, argument);
    const CdsScrollbar *s = static_cast<const Increment *>(argument)->bar;
    const std::string range = CDS_containerName("$BS12_scrollrange.%d", myCodesys != nullptr ? myCodesys->scrollbarNo : 0);
    writeActionHeader(s->horizontal != 0 ? 34 : 35, VadDest{range.c_str(), VT_CO}, VadSource{"", VT_STRING}, 4);
    writeMultibyte(0);
    writeConditionHeader(4);
}

void decoratorSlider(CdsSuperPainter *, void *argument) {
    const auto *s = static_cast<const CdsScrollbar *>(argument);
    writeActionHeader(38, VadDest{s->tapVariable, s->tapInfoType}, VadSource{"", VT_STRING}, 0);
    const std::string range = CDS_containerName("$BS12_scrollrange.%d", myCodesys != nullptr ? myCodesys->scrollbarNo : 0);
    const bool horizontal = s->horizontal != 0;
    // The bound at the left or top end comes first: the lower one for a horizontal bar, the upper
    // one for a vertical bar. The array below points into both texts, so these locals must outlive
    // the list call.
    const Bound first = bound(s, !horizontal), second = bound(s, horizontal);
    const int types[] = {first.type, second.type, VT_STRING, VT_STRING, VT_CO};
    const char *const texts[] = {first.text.c_str(), second.text.c_str(), horizontal ? "1" : "0", "0", range.c_str()};
    writeActionList(5, types, texts);
    writeConditionHeader(4);
}

// The record serves one painter after another, so a decorator left set would be attached to the
// next one too. The increment arguments are locals of CDS_emitScrollbar and must not stay
// registered once it returns.
void noDecorators(CdsSuperPainter *e) {
    e->actionDecorator = CdsDecorator{0, nullptr, nullptr};
    e->repaintDecorator = CdsDecorator{0, nullptr, nullptr};
}

// Hands the entries over instead of copying them, so two lists never share them. The target has to
// be reset beforehand, because whatever it held is overwritten.
void moveList(HC_ClientList *to, HC_ClientList *from) {
    *to = *from;
    *from = HC_ClientList{};
}

// The knob's offset from the start of its track: (tap - lower) / range of
// the free length, counted from the far end for a vertical bar.
void knobExpression(HC_ClientList *list, const CdsScrollbar *s, long long freeLength) {
    // The entries are in postfix order: tap, lower, minus, range, divide, free length, multiply. A
    // vertical bar puts a 1 in front and subtracts the quotient from it. With bounds 0 and 100,
    // tap 25 and free length 200 the knob sits at 50 when horizontal and at (1 - 0.25) * 200 = 150
    // when vertical. Bound variables are entered with the tap's type.
    const bool vertical = s->horizontal == 0;
    const uint32_t tapType = s->tapInfoType == 1 ? 101 : 103;
    auto boundEntry = [&](bool upper) {
        const char *variable = upper ? s->upperVariable : s->lowerVariable;
        if (variable[0] != '\0') CDS_addExpressionEntry(list, variable, tapType);
        else CDS_addExpressionEntry(list, std::to_string(upper ? s->upper : s->lower).c_str(), 100);
    };
    if (vertical) CDS_addExpressionEntry(list, "1", 100);
    CDS_addExpressionEntry(list, s->tapVariable, tapType);
    boundEntry(false);
    CDS_addExpressionEntry(list, "-", 102);
    if (!variableBounds(s)) {
        // Computed in 64 bits because the distance between two 32-bit bounds can exceed 32 bits.
        // It is negative for falling bounds, and so is tap minus lower, so the quotient still runs
        // from 0 to 1.
        const long long range = static_cast<long long>(s->upper) - s->lower;
        // Equal bounds would divide every draw by zero.
        CDS_addExpressionEntry(list, std::to_string(range == 0 ? 1 : range).c_str(), 100);
    } else {
        boundEntry(true);
        boundEntry(false);
        CDS_addExpressionEntry(list, "-", 102);
    }
    CDS_addExpressionEntry(list, "/", 102);
    if (vertical) CDS_addExpressionEntry(list, "-", 102);
    CDS_addExpressionEntry(list, std::to_string(freeLength).c_str(), 100);
    CDS_addExpressionEntry(list, "*", 102);
}

void writeClamp(const CdsScrollbar *s, int comparison, const Bound &value, const Bound &against) {
    writeSourceToDestOnConditionDirect(comparison, VadDest{s->tapVariable, s->tapInfoType},
                                       VadSource{value.text.c_str(), value.type},
                                       VadOperand{s->tapVariable, s->tapInfoType},
                                       VadOperand{against.text.c_str(), against.type}, 2);
}

// WRITE value to the tap when the tap compares so to the bound and the
// reversal flag is (or is not) "1".
void writeReversibleClamp(const CdsScrollbar *s, int comparison, const Bound &b, bool reversed) {
    writeActionHeader(2, VadDest{s->tapVariable, s->tapInfoType}, VadSource{b.text.c_str(), b.type}, 2);
    writeMultibyte(0);
    // Both conditions must hold, so of the four clamps written by writeEventPainter two apply for
    // a given flag. With lower 100 and upper 0 the flag is "1": a tap above 100 becomes 100 and
    // one below 0 becomes 0.
    writeConditionHeader(kLogicAnd);
    writeCondition(comparison, s->tapInfoType, s->tapVariable, b.type, b.text.c_str());
    writeCondition(reversed ? kEqual : kNotEqual, VT_CO, "$BS2_sbar_reversed", VT_STRING, "1");
}

// Two writes with opposite conditions on the flag, so one of them takes effect and the container
// ends up with plain or reversed.
void writeOnReversed(const std::string &container, const char *plain, const char *reversed) {
    writeSourceToDestOnConditionDirect(kNotEqual, VadDest{container.c_str(), VT_CO}, VadSource{plain, VT_STRING},
                                       VadOperand{"$BS2_sbar_reversed", VT_CO}, VadOperand{"1", VT_STRING}, 2);
    writeSourceToDestOnConditionDirect(kEqual, VadDest{container.c_str(), VT_CO}, VadSource{reversed, VT_STRING},
                                       VadOperand{"$BS2_sbar_reversed", VT_CO}, VadOperand{"1", VT_STRING}, 2);
}

void writeEventPainter(const CdsScrollbar *s, const HC_ClientList *knob, int en) {
    const bool vertical = s->horizontal == 0;
    const bool variable = variableBounds(s);
    const Bound lower = bound(s, false), upper = bound(s, true);
    // The count must match the writes below. Constant bounds need 2 clamps and 3 offset writes,
    // which makes 5. Variable bounds need 2 flag writes, 4 clamps, 3 offsets, 1 difference, 2
    // track steps and 4 button steps, which makes 16. The expression's own actions come on top.
    CODESYSTEQWRITER_emitBeginEventPainter(CDS_numberOfActionsForExpression(knob) + (variable ? 16 : 5), s->x, s->y);
    if (!variable) {
        if (s->lower < s->upper) {
            writeClamp(s, kGreater, upper, upper);
            writeClamp(s, kLess, lower, lower);
        } else {
            writeClamp(s, kLess, upper, upper);
            writeClamp(s, kGreater, lower, lower);
        }
    } else {
        // The flag comes first because the clamps and button steps below read it. Equal bounds
        // count as not reversed.
        writeSourceToDestOnConditionDirect(kGreater, VadDest{"$BS2_sbar_reversed", VT_CO}, VadSource{"1", VT_STRING},
                                           VadOperand{lower.text.c_str(), lower.type},
                                           VadOperand{upper.text.c_str(), upper.type}, 2);
        writeSourceToDestOnConditionDirect(kLessOrEqual, VadDest{"$BS2_sbar_reversed", VT_CO},
                                           VadSource{"0", VT_STRING}, VadOperand{lower.text.c_str(), lower.type},
                                           VadOperand{upper.text.c_str(), upper.type}, 2);
        writeReversibleClamp(s, kLess, lower, false);
        writeReversibleClamp(s, kGreater, lower, true);
        writeReversibleClamp(s, kGreater, upper, false);
        writeReversibleClamp(s, kLess, upper, true);
    }
    const std::string result = CDS_containerName(vertical ? "$BS12_yOffRes.%d" : "$BS12_xOffRes.%d", en);
    // Evaluated after the clamps, so the offset is computed from a tap that is already back inside
    // its bounds.
    CODESYSTEQWRITER_emitExpression(knob, result.c_str(), VT_CO, 2, 0);
    const std::string grow = CDS_containerName(vertical ? "$BS12_HOffset.%d" : "$BS12_WOffset.%d", en);
    const std::string move = CDS_containerName(vertical ? "$BS12_YOffset.%d" : "$BS12_XOffset.%d", en + 1);
    const std::string shrink = CDS_containerName(vertical ? "$BS12_HOffset.%d" : "$BS12_WOffset.%d", en + 1);
    // A result of 50 is stored as 50 in the growth of element en, 50 in the move of element en + 1
    // and -50 in its growth: the first track area gains what the second one loses.
    writeSourceToDest(VadDest{grow.c_str(), VT_CO}, VadSource{result.c_str(), VT_CO}, 2);
    writeSourceToDest(VadDest{move.c_str(), VT_CO}, VadSource{result.c_str(), VT_CO}, 2);
    writeOperationToDest("*", VadDest{shrink.c_str(), VT_CO}, VadOperand{result.c_str(), VT_CO},
                         VadOperand{"-1", VT_STRING}, 2);
    if (variable) {
        const Bound &from = vertical ? lower : upper;
        const Bound &to = vertical ? upper : lower;
        // The difference is taken towards the bound at the top or left end, so its sign is right
        // for either order of the bounds. A vertical bar from 0 to 100 gives steps of 20 and -20,
        // a horizontal one -20 and 20. The minus name uses en + 1 because the second track area is
        // emitted under that number.
        writeOperationToDest("-", VadDest{"$BS24_tmp0", VT_CO}, VadOperand{to.text.c_str(), to.type},
                             VadOperand{from.text.c_str(), from.type}, 2);
        const std::string plus = CDS_containerName("$BS12_scrbarFastIncrPlus.%d", en);
        const std::string minus = CDS_containerName("$BS12_scrbarFastIncrMinus.%d", en + 1);
        writeOperationToDest("/", VadDest{plus.c_str(), VT_CO}, VadOperand{"$BS24_tmp0", VT_CO},
                             VadOperand{"5", VT_STRING}, 2);
        writeOperationToDest("/", VadDest{minus.c_str(), VT_CO}, VadOperand{"$BS24_tmp0", VT_CO},
                             VadOperand{"-5", VT_STRING}, 2);
        writeOnReversed(CDS_containerName("$BS12_scrbarIncrPlus.%d", en), vertical ? "1" : "-1", vertical ? "-1" : "1");
        writeOnReversed(CDS_containerName("$BS12_scrbarIncrMinus.%d", en), vertical ? "-1" : "1", vertical ? "1" : "-1");
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}

void emitArrow(CdsSuperPainter *e, const int (&points)[6]) {
    CDS_resetPointsList(&e->points);
    for (int k = 0; k < 6; k += 2) CDS_addPointToList(&e->points, points[k], points[k + 1]);
    CODESYSTEQWRITER_emitPolygonPainter(e);
    CDS_resetPointsList(&e->points);
}

} // namespace

void CDS_nextScrollbarElement(CdsSuperPainter *e) {
    if (e == nullptr || myCodesys == nullptr) return;
    e->elementNo = static_cast<int16_t>(++myCodesys->elementNo);
}

void CDS_emitScrollbar(CdsSuperPainter *e, CdsScrollbar *s, const CdsGroup *group) {
    if (e == nullptr || s == nullptr) return;
    if (myCodesys != nullptr) ++myCodesys->scrollbarNo;
    CDS_emitAllExpressionsIfNeccessary(0);
    if (group != nullptr) {
        CDSGROUP_setPos(&e->x, &e->y, group);
        CDSGROUP_setWidth(&e->width, group);
        CDSGROUP_setHeight(&e->height, group);
    }
    s->x = e->x;
    s->y = e->y;
    s->w = e->width;
    s->h = e->height;
    const long long x = s->x, y = s->y, w = s->w, h = s->h;
    const bool vertical = s->horizontal == 0;
    const bool variable = variableBounds(s);
    const bool rising = s->lower < s->upper;
    const long long t = vertical ? w : h, L = vertical ? h : w;

    noDecorators(e);
    e->filled = 1;
    e->fillColor = rgb(230, 230, 230);
    CODESYSTEQWRITER_emitRectanglePainter(e);
    CDS_setFrame(e, x, y, w, h);
    e->fillColor = rgb(212, 208, 200);

    long long b = 0, k = 0;
    // A long bar gets square buttons, a short one buttons of a quarter of its length. Thickness 20
    // and length 200 give b = 20 and k = 13, raised to 20, which leaves the knob 200 - 40 - 20 =
    // 140 to travel. Length 20 gives b = 5 and k = 20, cut to the 10 between the buttons.
    if (4 * t < L) {
        b = t;
        k = 2 * t / 3;
    } else {
        b = L / 4;
        k = L / 6;
    }
    // At least 20, but never longer than the track it runs in.
    k = std::min(std::max<long long>(k, 20), std::max<long long>(1, L - 2 * b));

    // The buttons, the event painter and the first track area use this number. The second track
    // area and the knob use the next one, which writeEventPainter already writes as en + 1.
    const int en = e->elementNo;
    const std::string plusName = CDS_containerName("$BS12_scrbarIncrPlus.%d", en);
    const std::string minusName = CDS_containerName("$BS12_scrbarIncrMinus.%d", en);
    // The first button lies at the top or left. Rising bounds give it 1 on a vertical bar, towards
    // upper, and -1 on a horizontal one, towards lower; falling bounds swap the signs.
    const std::string step = (rising == vertical) ? "1" : "-1";
    const std::string back = (rising == vertical) ? "-1" : "1";
    Increment first{s, variable ? plusName : step, vertical ? 1 : 0};
    Increment second{s, variable ? minusName : back, vertical ? 0 : 1};
    e->buttonFrame = 1;
    noDecorators(e);
    e->actionDecorator = CdsDecorator{1, decoratorIncrement, &first};
    if (vertical) CDS_setFrame(e, x, y, w, b);
    else CDS_setFrame(e, x, y, b, h);
    CODESYSTEQWRITER_emitButtonPainter(e);
    noDecorators(e);
    e->actionDecorator = CdsDecorator{1, decoratorIncrement, &second};
    if (vertical) CDS_setFrame(e, x, y + h - b, w, b);
    else CDS_setFrame(e, x + w - b, y, b, h);
    CODESYSTEQWRITER_emitButtonPainter(e);
    noDecorators(e);

    HC_ClientList *offsetList = vertical ? &e->yPos : &e->xPos;
    HC_ClientList *sizeList = vertical ? &e->bottom : &e->right;
    CDS_resetExpression(offsetList);
    // The knob expression is built as an offset because the event painter needs it first;
    // afterwards the same entries move to the size list for the two track areas.
    knobExpression(offsetList, s, L - 2 * b - k);
    writeEventPainter(s, offsetList, en);

    const long long fast = (static_cast<long long>(s->upper) - s->lower) / 5;
    Increment track1{s, "", vertical ? 1 : 0}, track2{s, "", vertical ? 0 : 1};
    CDS_resetExpression(sizeList);
    moveList(sizeList, offsetList);
    e->filled = 0;
    e->border = 0;
    e->buttonFrame = 0;
    track1.text = variable ? CDS_containerName("$BS12_scrbarFastIncrPlus.%d", en)
                           : std::to_string(vertical ? fast : -fast);
    e->actionDecorator = CdsDecorator{1, decoratorIncrement, &track1};
    // The area starts one unit long right behind the first button; the offset written by the event
    // painter supplies the rest of its length.
    if (vertical) CDS_setFrame(e, x, y + b, w, 1);
    else CDS_setFrame(e, x + b, y, 1, h);
    CODESYSTEQWRITER_emitRectanglePainter(e);
    noDecorators(e);

    CDS_nextScrollbarElement(e);
    track2.text = variable ? CDS_containerName("$BS12_scrbarFastIncrMinus.%d", e->elementNo)
                           : std::to_string(vertical ? -fast : fast);
    e->actionDecorator = CdsDecorator{2, decoratorIncrement2, &track2};
    // Sized for a knob at the start of its track: it begins behind the knob and is the free length
    // plus one long.
    if (vertical) CDS_setFrame(e, x, y + b + k, w, h + 1 - k - 2 * b);
    else CDS_setFrame(e, x + b + k, y, w + 1 - k - 2 * b, h);
    CODESYSTEQWRITER_emitRectanglePainter(e);
    noDecorators(e);
    // Emptied so that the knob, which follows, has no size expression and keeps its length k.
    CDS_resetExpression(sizeList);

    e->filled = 1;
    e->border = 1;
    e->buttonFrame = 1;
    e->actionDecorator = CdsDecorator{1, decoratorSlider, s};
    if (vertical) CDS_setFrame(e, x, y + b, w, k);
    else CDS_setFrame(e, x + b, y, k, h);
    CODESYSTEQWRITER_emitButtonPainter(e);
    noDecorators(e);

    e->buttonFrame = 0;
    e->border = 0;
    e->filled = 1;
    e->fillColor = rgb(0, 0, 0);
    e->passive = 1;
    if (vertical) {
        CDS_setFrame(e, x, y, w, b);
        // The corners lie on quarters of the button. For a button of 20 by 20 the tip is at (10,
        // 5) and the base runs from (5, 15) to (15, 15), so the arrow points away from the track.
        emitArrow(e, {static_cast<int>(x + w / 2), static_cast<int>(y + b / 4), static_cast<int>(x + w / 4),
                      static_cast<int>(y + 3 * b / 4), static_cast<int>(x + 3 * w / 4), static_cast<int>(y + 3 * b / 4)});
        const long long b2 = e->height, y2 = y + h - b;
        CDS_setFrame(e, x, y2, w, b2);
        emitArrow(e, {static_cast<int>(x + w / 2), static_cast<int>(y2 + 3 * b2 / 4), static_cast<int>(x + w / 4),
                      static_cast<int>(y2 + b2 / 4), static_cast<int>(x + 3 * w / 4), static_cast<int>(y2 + b2 / 4)});
    } else {
        CDS_setFrame(e, x, y, b, h);
        emitArrow(e, {static_cast<int>(x + b / 4), static_cast<int>(y + h / 2), static_cast<int>(x + 3 * b / 4),
                      static_cast<int>(y + h / 4), static_cast<int>(x + 3 * b / 4), static_cast<int>(y + 3 * h / 4)});
        const long long b2 = e->width, x2 = x + w - b;
        CDS_setFrame(e, x2, y, b2, h);
        emitArrow(e, {static_cast<int>(x2 + 3 * b2 / 4), static_cast<int>(y + h / 2), static_cast<int>(x2 + b2 / 4),
                      static_cast<int>(y + h / 4), static_cast<int>(x2 + b2 / 4), static_cast<int>(y + 3 * h / 4)});
    }
}

// --- The scrollbar element's callbacks ------------------------------------------------------------

int CODESYSCONV_openTagScrollbar(UxmlContext *, const char *tag) {
    if (!begins(tag, "element")) return 1;
    currentScrollbar = static_cast<CdsScrollbar *>(MU_alloc3(sizeof(CdsScrollbar)));
    if (currentScrollbar != nullptr) std::memset(currentScrollbar, 0, sizeof(CdsScrollbar));
    return 0;
}

int CODESYSCONV_setTagContentScrollbar(UxmlContext *, const char *content) {
    CdsScrollbar *s = currentScrollbar;
    if (s == nullptr || content == nullptr) return 1;
    const char *tag = CDS_getTagName(0);
    const char *outer = CDS_getTagName(2);
    if (tag == nullptr || outer == nullptr) return 1;
    const bool variable = begins(tag, "var");
    if (begins(outer, "expr-tap-var")) {
        if (!variable && !begins(tag, "placeholder")) return 1;
        copyName(s->tapVariable, content);
        // A bar read from tags is driven by a PLC variable. The type also covers variable bounds,
        // since bound() gives them the tap's type.
        s->tapInfoType = 1;
        return 0;
    }
    const bool lower = begins(outer, "expr-lower-bound"), upper = begins(outer, "expr-upper-bound");
    if (!lower && !upper) return 1;
    // A constant and a variable are stored side by side; if a bound has both, the variable wins in
    // bound().
    if (begins(tag, "const")) {
        (lower ? s->lower : s->upper) = boundOf(content);
        return 0;
    }
    if (!variable) return 1;
    copyName(lower ? s->lowerVariable : s->upperVariable, content);
    return 0;
}

int CODESYSCONV_closeTagScrollbar(UxmlContext *, const char *tag) {
    if (!begins(tag, "element")) return 1;
    CdsSuperPainter *e = SuperPainter;
    if (currentScrollbar != nullptr && e != nullptr) {
        // The direction comes from the frame alone, and a square counts as horizontal. It is
        // decided before the group scales the frame.
        currentScrollbar->horizontal = e->height <= e->width ? 1 : 0;
        CDS_emitScrollbar(e, currentScrollbar, e->cdsGroup);
    }
    currentScrollbar = nullptr;
    return 2;
}
