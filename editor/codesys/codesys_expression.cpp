/*
 * Compiles postfix expression lists into VAD actions and writes the event painter that computes an
 * element's expressions at run time. CDS_emitAllExpressions counts the actions, begins the painter
 * with that number, writes them and ends it, so the count and the writing must change together.
 * Lists of more than one entry are compiled by CODESYSTEQWRITER_emitExpression into a result
 * container named after the element, cell or painter number. Intermediate values go through the
 * shared $BS24_tmp containers, which later expressions overwrite, so nothing may rely on them once
 * an expression is finished.
 */
#include "editor/codesys/codesys_expression.h"

#include "common/stringcmp.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/runtime/codesysteqwriter.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOperator = 102;
constexpr uint32_t kContainer = 103;
constexpr int kStepTrigger = 3; // the dummy write's: never run by the event path

// A stack entry with a text of its own, so that temporaries made during the reduction can stand
// beside entries copied from the list.
struct Entry {
    uint32_t type;
    std::string text;
};

// Types 104 to 106 are entries with a NOT folded into them: the steps below invert their truth
// instead of writing a separate NOT.
bool negated(const Entry &e) { return e.type >= 104 && e.type <= 106; }

// The operand only borrows the entry's text, so the entry must live until the write call has
// returned.
VadOperand operandOf(const Entry &e) {
    return VadOperand{e.text.c_str(), CDS_translateExpressionEntryType(static_cast<int>(e.type))};
}
VadSource sourceOf(const Entry &e) {
    return VadSource{e.text.c_str(), CDS_translateExpressionEntryType(static_cast<int>(e.type))};
}

const VadOperand kZero{"0", VT_STRING};
const VadOperand kOne{"1", VT_STRING};
const VadSource kZeroSource{"0", VT_STRING};
const VadSource kOneSource{"1", VT_STRING};

// These operators accept more than two operands and are worked off in pairs, each result becoming
// the left operand of the next pair.
bool folding(int code) { return code == 51 || code == 54 || code == 55 || (code >= 59 && code <= 64); }

// Needs the operator's whole word, since the caller cuts it at the bracket only afterwards. A
// folding operator with a count below two is treated as having two, so it has at least one step.
int operandCount(int code, const char *word) {
    const int n = CDS_getNumberOfOperands(word);
    if (folding(code)) return n > 1 ? n : 2;
    switch (code) {
    case 0: return 0;
    case 52:
    case 53: return 1;
    case 56:
    case 57: return 3;
    case 58: return n;
    default: return 2;
    }
}

// Each of the three branches writes exactly two actions, whatever the negations are. The first
// branch needs only one, and the dummy write makes up the second. Keep this when changing a
// branch, because the painter is begun with a count made beforehand.
void writeLogicStep(int code, VadDest d, const Entry &a, const Entry &b, int trigger) {
    static const char *const kWords[] = {"AND", "OR", "XOR"};
    const bool na = negated(a), nb = negated(b);
    if (code <= 61 && !na && !nb) {
        writeOperationToDest(kWords[code - 59], d, operandOf(a), operandOf(b), trigger);
        writeSourceToDest(VadDest{"$BS5_dummy", VT_CO}, kZeroSource, kStepTrigger);
    } else if (code <= 61 && na != nb) {
        // Exactly one operand is negated here, so a single scratch container is enough: it
        // receives the inverted value and then takes that operand's place.
        const VadDest tmp{"$BS5_expr_tmp", VT_CO};
        const VadOperand inverted{"$BS5_expr_tmp", VT_CO};
        writeOperationToDest("!", tmp, operandOf(na ? a : b), VadOperand{nullptr, 0}, trigger);
        writeOperationToDest(kWords[code - 59], d, na ? inverted : operandOf(a), nb ? inverted : operandOf(b), trigger);
    } else {
        // Both negated, or a word the interpreter only knows bit by bit:
        // the truth of the logic condition over both operands.
        writeSourceToDest(d, kZeroSource, trigger);
        writeSourceToDestOnConditionWithNegate(code, d, kOneSource, operandOf(a), operandOf(b), na ? 1 : 0, nb ? 1 : 0,
                                               trigger);
    }
}

// One step of an operator into d: A and B, the operator's operands in list
// order (all of them for SEL, LIMIT and MUX).
void writeStep(int code, const char *word, VadDest d, const std::vector<Entry> &ops, const Entry &a, const Entry &b,
               int trigger) {
    // The cases write different numbers of actions: one for 51 and 52, two for 53 to 56, for the
    // logic codes and for the default, three for 57, and one for each choice of 58. Code 0 writes
    // none.
    switch (code) {
    case 51:
        writeOperationToDest(word, d, operandOf(a), operandOf(b), trigger);
        break;
    case 52:
        writeOperationToDest(word, d, operandOf(a), VadOperand{"", VT_STRING}, trigger);
        break;
    case 53: {
        // NOT of a NOT-folded entry is the entry's own truth.
        const bool inv = negated(a);
        // Both writes compare the operand with zero, under two different conditions. A negated
        // entry merely swaps the two results, which cancels the double negation.
        writeSourceToDestOnConditionDirect(1, d, inv ? kZeroSource : kOneSource, operandOf(a), kZero, trigger);
        writeSourceToDestOnConditionDirect(3, d, inv ? kOneSource : kZeroSource, operandOf(a), kZero, trigger);
        break;
    }
    case 54:
    case 55:
        // The two writes compare the same pair of operands, one delivering a and the other b. The
        // two codes differ only in the conditions used.
        writeSourceToDestOnConditionDirect(code == 54 ? 4 : 6, d, sourceOf(a), operandOf(a), operandOf(b), trigger);
        writeSourceToDestOnConditionDirect(code == 54 ? 7 : 5, d, sourceOf(b), operandOf(a), operandOf(b), trigger);
        break;
    case 56:
        // ops[0] selects and is compared with 1 both times: one condition delivers ops[1], the
        // other ops[2].
        writeSourceToDestOnConditionDirect(3, d, sourceOf(ops[1]), operandOf(ops[0]), kOne, trigger);
        writeSourceToDestOnConditionDirect(1, d, sourceOf(ops[2]), operandOf(ops[0]), kOne, trigger);
        break;
    case 57:
        // The value itself goes in first and is then replaced by ops[0] or ops[2] if the
        // comparison with that bound asks for it. The unconditional write has to stay in front, or
        // it would undo the limiting.
        writeSourceToDest(d, sourceOf(ops[1]), trigger);
        writeSourceToDestOnConditionDirect(6, d, sourceOf(ops[0]), operandOf(ops[1]), operandOf(ops[0]), trigger);
        writeSourceToDestOnConditionDirect(4, d, sourceOf(ops[2]), operandOf(ops[1]), operandOf(ops[2]), trigger);
        break;
    case 58:
        for (size_t j = 1; j < ops.size(); ++j) {
            char k[16];
            // The selector counts from 0 but the choices start at ops[1], so ops[1] is compared
            // with "0" and ops[2] with "1". A selector that matches no choice leaves the
            // destination as it was.
            std::snprintf(k, sizeof k, "%d", static_cast<int>(j - 1));
            writeSourceToDestOnConditionDirect(1, d, sourceOf(ops[j]), operandOf(ops[0]), VadOperand{k, VT_STRING},
                                               trigger);
        }
        break;
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
        writeLogicStep(code, d, a, b, trigger);
        break;
    case 0:
        break;
    default:
        // Comparisons pass their own code on as the condition. The zero goes in first, so the
        // destination holds 0 unless the condition writes 1 over it.
        writeSourceToDest(d, kZeroSource, trigger);
        writeSourceToDestOnConditionDirect(code, d, kOneSource, operandOf(a), operandOf(b), trigger);
        break;
    }
}

// Numbers restart at 0 for each expression, and the font and alignment actions below use
// $BS24_tmp0 and $BS24_tmp1 as well.
std::string temporary(int n) { return "$BS24_tmp" + std::to_string(n); }

} // namespace

// With two-operand operators, the list a, b, AND, c, OR runs like this: a and b are pushed, AND
// takes both and writes $BS24_tmp0, which is pushed, c is pushed, and OR, being last, writes
// straight into the result. Only an operator writes actions, so a list holding a single operand
// writes nothing; callers use such an entry directly.
void CODESYSTEQWRITER_emitExpression(const HC_ClientList *list, const char *resultName, int resultType, int trigger,
                                     int) {
    if (list == nullptr) return;
    // The list is reduced on a stack of its own: an operator takes the
    // entries before it and leaves one container entry in their place.
    std::vector<Entry> stack;
    stack.reserve(list->count);
    const Entry empty{100, ""};
    int tmp = 0;
    for (const HC_Cell *cell = list->head; cell != nullptr; cell = cell->next) {
        const auto *e = static_cast<const CdsExpressionEntry *>(cell->data);
        if (e == nullptr) continue;
        if (e->type != kOperator) {
            stack.push_back(Entry{e->type, e->text != nullptr ? e->text : ""});
            continue;
        }
        std::string word = e->text != nullptr ? e->text : "";
        // Code and operand count are taken from the full word; the bracketed part is cut
        // afterwards so that the action gets the bare operator.
        const int code = CDS_getConditionType(word.c_str());
        const size_t m = static_cast<size_t>(operandCount(code, word.c_str()));
        const size_t paren = word.find('(');
        if (paren != std::string::npos) word.resize(paren);
        // A position before the list's start is the empty constant.
        const size_t taken = m < stack.size() ? m : stack.size();
        // Missing operands are filled in at the front: an operator wanting three with one entry on
        // the stack gets two empty constants and then that entry.
        std::vector<Entry> ops(m - taken, empty);
        ops.insert(ops.end(), std::make_move_iterator(stack.end() - static_cast<std::ptrdiff_t>(taken)),
                   std::make_move_iterator(stack.end()));
        stack.resize(stack.size() - taken);
        // A folding operator over four operands takes three steps; the others finish in one.
        const int steps = folding(code) ? static_cast<int>(m) - 1 : 1;
        const bool last = cell->next == nullptr;
        std::string destination;
        Entry previous = empty;
        for (int s = 0; s < steps; ++s) {
            // Only the last step of the last operator writes the caller's result; the steps before
            // it go into temporaries.
            const bool final = last && s == steps - 1;
            destination = final ? std::string(resultName != nullptr ? resultName : "") : temporary(tmp++);
            const VadDest d{destination.c_str(), final ? resultType : VT_CO};
            // For operands x, y, z step 0 combines x with y, and step 1 combines the result of
            // step 0 with z.
            const Entry &a = s == 0 ? (ops.empty() ? empty : ops[0]) : previous;
            const size_t bi = static_cast<size_t>(s) + 1;
            const Entry &b = bi < ops.size() ? ops[bi] : empty;
            writeStep(code, word.c_str(), d, ops, a, b, trigger);
            // Replaced only after the step is written, because a may refer to previous.
            previous = Entry{kContainer, destination};
        }
        if (last) return;
        stack.push_back(Entry{kContainer, destination});
    }
}

// --- The element's expression event painter ----------------------------------------------

namespace {

bool present(const HC_ClientList &list) { return list.head != nullptr; }
// Only a list of several entries needs computing into a container. A single entry is already an
// operand and is used as it stands.
bool many(const HC_ClientList &list) { return list.count > 1 && list.head != nullptr; }
bool single(const HC_ClientList &list) { return list.count == 1 && list.head != nullptr; }
int actionsOf(const HC_ClientList &list) { return CDS_numberOfActionsForExpression(&list); }

// Reads the global element type instead of the record, so the answer fits a record only while that
// text names the same element.
bool rotatesAsPolygon() {
    return p_elementType != nullptr && (stringicmp(p_elementType, "polygon") || stringicmp(p_elementType, "piechart"));
}
bool hasText(const CdsSuperPainter *e) { return e->text[0] != '\0' || present(e->textDisplay); }
bool anyFont(const CdsSuperPainter *e) {
    return present(e->fontNameList) || present(e->fontFlagsList) || present(e->fontHeightList);
}

// The computed lists in the order they are written, with their containers.
struct Computed {
    const HC_ClientList *list;
    std::string container;
};

// Both the counting and the writing take their lists from here, which keeps them in step. There
// are two stages because the rotation is written between them. Lists without at least two entries
// are left out.
std::vector<Computed> computedLists(const CdsSuperPainter *e, int stage) {
    const int e1 = e->elementNo, e2 = e->elementNo2;
    std::vector<Computed> out;
    auto add = [&](const HC_ClientList &list, const std::string &name, bool when = true) {
        if (when && many(list)) out.push_back(Computed{&list, name});
    };
    if (stage == 0) {
        add(e->inputDisabled, CDS_containerName("$BS12_disableRes.%i", e2));
        // A hidden table cell has its container numbered by the cell, any other element by
        // elementNo2.
        add(e->invisible, e->cellHide != 0 ? CDS_containerName("$BS12_hideCellRes.%i", e->cellNumber)
                                           : CDS_containerName("$BS12_hideRes.%i", e2));
        add(e->fillFlags, CDS_containerName("$BS12_interiorFillFlagRes.%i", e2));
        add(e->frameFlags, CDS_containerName("$BS12_outlineFillFlagRes.%i", e2));
    } else {
        add(e->scale, CDS_containerName("$BS12_scaleRes.%i", e1));
        add(e->toggleColour, CDS_containerName("$BS12_toggleColorRes.%i", e2), e->cellLineMode == 0);
        add(e->xPos, CDS_containerName("$BS12_xOffRes.%i", e1));
        add(e->yPos, CDS_containerName("$BS12_yOffRes.%i", e1));
        add(e->left, CDS_containerName("$BS12_leftRes.%i", e1));
        add(e->right, CDS_containerName("$BS12_rightRes.%i", e1));
        add(e->top, CDS_containerName("$BS12_topRes.%i", e1), e->cellLineMode == 0);
        add(e->bottom, CDS_containerName("$BS12_bottomRes.%i", e1), e->cellLineMode == 0);
        add(e->fillColour, CDS_containerName("$BS12_intColRes.%i", e2));
        add(e->lineWidthList, CDS_containerName("$BS12_outlineWidthRes.%i", e2));
    }
    return out;
}

void emitList(const HC_ClientList &list, const std::string &container, int keep) {
    CODESYSTEQWRITER_emitExpression(&list, container.c_str(), VT_CO, 2, keep);
}

// Frame colour (or frame alarm colour) and, for buttons, its copy into the
// fill list: a button fills with its frame colour.
void emitFrameColour(CdsSuperPainter *e, HC_ClientList *frameList, HC_ClientList *fillList, const char *format,
                     int keep) {
    // An empty list does nothing. A single entry is handed to a button's fill list directly, while
    // a longer list is computed first and the fill list gets the name of the container.
    if (!present(*frameList)) return;
    const std::string container = CDS_containerName(format, e->elementNo2);
    if (!many(*frameList)) {
        if (e->painterType == 3) *fillList = *frameList;
        return;
    }
    emitList(*frameList, container, keep);
    if (e->painterType == 3) CDS_addExpressionEntry(fillList, container.c_str(), 103);
}

// The list must not be empty: its head is read without a test.
std::string entryText(const HC_ClientList &list) {
    const auto *entry = static_cast<const CdsExpressionEntry *>(list.head->data);
    return entry != nullptr && entry->text != nullptr ? entry->text : "";
}
int entryType(const HC_ClientList &list) {
    const auto *entry = static_cast<const CdsExpressionEntry *>(list.head->data);
    return entry != nullptr ? CDS_translateExpressionEntryType(static_cast<int>(entry->type)) : VT_STRING;
}

} // namespace

// Must follow CDS_emitAllExpressions branch by branch, with the same conditions. The fixed numbers
// are the actions of one block: 13 for the font string, 18 for the alignment (six rows of three)
// and 6 for each group with dynamic geometry.
int CDS_numberOfActionsForElement(const CdsSuperPainter *e) {
    if (e == nullptr) return 0;
    int n = 0;
    for (int stage : {0, 1})
        for (const Computed &c : computedLists(e, stage)) n += actionsOf(*c.list);
    for (const HC_ClientList *list :
         {&e->frameColour, &e->fillAlarmColour, &e->frameAlarmColour, &e->textColour})
        if (many(*list)) n += actionsOf(*list);
    if (many(e->angle) && rotatesAsPolygon()) n += actionsOf(e->angle);
    if (single(e->angle) && (!rotatesAsPolygon() || hasText(e))) n += 10;
    if (anyFont(e)) n += 13;
    if (single(e->textFlags)) n += 18;
    for (const CdsGroup *g = e->cdsGroup; g != nullptr; g = g->parent)
        if (CDS_groupHasDynamicGeometry(g) != 0) n += 6;
    return n;
}

// Besides writing actions this changes the record: button fill lists may grow, dynamicFont is set
// and textAlignment may become 128. The count is therefore taken before any of it.
void CDS_emitAllExpressions(CdsSuperPainter *e, int keep) {
    if (e == nullptr) return;
    // Without actions no painter is begun, but the fill lists of buttons
    // still take their frame colours.
    const int count = CDS_numberOfActionsForElement(e);
    if (count > 0) CODESYSTEQWRITER_emitBeginEventPainter(count, e->x, e->y);
    for (const Computed &c : computedLists(e, 0)) emitList(*c.list, c.container, keep);
    if (present(e->angle)) {
        // Worked out on copies, so the record keeps its box in group coordinates. One call with
        // the innermost group is enough, since CDSGROUP_finishGroupList has already folded the
        // parents into each group.
        int16_t x = e->x, y = e->y, w = e->width, h = e->height, cx = e->centreX, cy = e->centreY;
        if (e->cdsGroup != nullptr) {
            CDSGROUP_setPos(&x, &y, e->cdsGroup);
            CDSGROUP_setPos(&cx, &cy, e->cdsGroup);
            if (w > 1) CDSGROUP_setWidth(&w, e->cdsGroup);
            if (h > 1) CDSGROUP_setHeight(&h, e->cdsGroup);
        }
        // The distance from the middle of the box to the rotation centre: with x 100, width 40 and
        // centre 150 it is 150 - 100 - 20 = 30.
        const int dx = cx - x - w / 2, dy = cy - y - h / 2;
        const std::string rx = CDS_containerName("$BS12_rotResX.%i", e->elementNo), ry = CDS_containerName("$BS12_rotResY.%i", e->elementNo);
        if (single(e->angle) && (!rotatesAsPolygon() || hasText(e))) {
            char angle[100];
            int type = VT_STRING;
            CDS_operandOf(&e->angle, "", angle, &type);
            CODESYSTEQWRITER_emitTranslationalRotationExpression(angle, type, dx, dy, rx.c_str(), ry.c_str());
        } else if (many(e->angle) && rotatesAsPolygon()) {
            emitList(e->angle, CDS_containerName("$BS12_rotRes.%i", e->elementNo), keep);
        }
    }
    for (const Computed &c : computedLists(e, 1)) emitList(*c.list, c.container, keep);
    // Comes after the second stage on purpose: a button's fill list may gain an entry here, and if
    // it were looked at later it could pass for an expression that was never counted.
    emitFrameColour(e, &e->frameColour, &e->fillColour, "$BS12_outColRes.%i", keep);
    // Has to stay in front of the next call, which may append to this list for a button.
    if (many(e->fillAlarmColour)) emitList(e->fillAlarmColour, CDS_containerName("$BS12_intAlmColRes.%i", e->elementNo2), keep);
    emitFrameColour(e, &e->frameAlarmColour, &e->fillAlarmColour, "$BS12_outAlmColRes.%i", keep);
    if (many(e->textColour)) emitList(e->textColour, CDS_containerName("$BS12_fontColRes.%i", e->elementNo2), keep);
    // Each enclosing group with dynamic geometry gets its own four containers. The position is
    // (element - group) * scale + group offset: an element at 120 in a group at 100, with a
    // run-time scale of 2 and an offset of 5, gives 20 * 2 + 5 = 45.
    for (const CdsGroup *g = e->cdsGroup; g != nullptr; g = g->parent) {
        if (CDS_groupHasDynamicGeometry(g) == 0) continue;
        char name[4][64];
        const char *const formats[] = {"$BS12_g_WOffset.%i.%i", "$BS12_g_XOffset.%i.%i", "$BS12_g_HOffset.%i.%i",
                                       "$BS12_g_YOffset.%i.%i"};
        for (int k = 0; k < 4; ++k) std::snprintf(name[k], sizeof name[k], formats[k], e->elementNo, g->groupNumber);
        const std::string xs = CDS_containerName("$BS12_g_XScale.%i", g->groupNumber);
        const std::string ys = CDS_containerName("$BS12_g_YScale.%i", g->groupNumber);
        const std::string w = std::to_string(e->width), h = std::to_string(e->height);
        const std::string dx = std::to_string(e->x - g->x), dy = std::to_string(e->y - g->y);
        const std::string gx = CDS_containerName("$BS12_g_XOffset.%i", g->groupNumber);
        const std::string gy = CDS_containerName("$BS12_g_YOffset.%i", g->groupNumber);
        writeOperationToDest("*", VadDest{name[0], VT_CO}, VadOperand{w.c_str(), VT_STRING},
                             VadOperand{xs.c_str(), VT_CO}, 2);
        writeOperationToDest("*", VadDest{name[1], VT_CO}, VadOperand{dx.c_str(), VT_STRING},
                             VadOperand{xs.c_str(), VT_CO}, 2);
        writeOperationToDest("+", VadDest{name[1], VT_CO}, VadOperand{name[1], VT_CO}, VadOperand{gx.c_str(), VT_CO},
                             2);
        writeOperationToDest("*", VadDest{name[2], VT_CO}, VadOperand{h.c_str(), VT_STRING},
                             VadOperand{ys.c_str(), VT_CO}, 2);
        writeOperationToDest("*", VadDest{name[3], VT_CO}, VadOperand{dy.c_str(), VT_STRING},
                             VadOperand{ys.c_str(), VT_CO}, 2);
        writeOperationToDest("+", VadDest{name[3], VT_CO}, VadOperand{name[3], VT_CO}, VadOperand{gy.c_str(), VT_CO},
                             2);
    }
    if (anyFont(e)) {
        const std::string flags = std::to_string(e->fontFlags), height = std::to_string(e->fontSize);
        // Each of the three parts is judged by itself: one with exactly one entry comes from that
        // entry, otherwise the record's static value is used.
        const bool n1 = single(e->fontNameList), f1 = single(e->fontFlagsList), h1 = single(e->fontHeightList);
        const std::string name = n1 ? entryText(e->fontNameList) : std::string(e->fontName);
        const std::string f = f1 ? entryText(e->fontFlagsList) : flags;
        const std::string hh = h1 ? entryText(e->fontHeightList) : height;
        const std::string result = CDS_containerName("$BS64_fontRes.%i", e->painterNo);
        CODESYSTEQWRITER_emitFontString(result.c_str(), name.c_str(), n1 ? entryType(e->fontNameList) : VT_STRING,
                                        f.c_str(), f1 ? entryType(e->fontFlagsList) : VT_STRING, hh.c_str(),
                                        h1 ? entryType(e->fontHeightList) : VT_STRING, e->fontName, e->cdsGroup);
        e->dynamicFont = 1;
    }
    if (single(e->textFlags)) {
        CODESYSTEQWRITER_emitTextAlignment(e->painterNo, entryText(e->textFlags).c_str());
        e->textAlignment = 128;
    }
    if (count > 0) CODESYSTEQWRITER_emitEndEventPainter();
}

void CDS_emitAllExpressionsIfNeccessary(int keep) { CDS_emitAllExpressions(SuperPainter, keep); }

// Builds the text piece by piece in the result container, with style and height prepared in the
// two temporaries before they are appended. The number of actions does not depend on the
// arguments, as the callers' count expects.
void CODESYSTEQWRITER_emitFontString(const char *result, const char *name, int nameType, const char *flags,
                                     int flagsType, const char *height, int heightType, const char *staticName,
                                     const CdsGroup *group) {
    const VadDest r{result, VT_CO};
    const VadOperand n{name, nameType}, f{flags, flagsType};
    const VadDest t0{"$BS24_tmp0", VT_CO}, t1{"$BS24_tmp1", VT_CO};
    const VadOperand o1{"$BS24_tmp1", VT_CO};
    const VadSource comma{",", VT_STRING};
    writeSourceToDest(r, VadSource{name, nameType}, 2);
    writeSourceToDestOnConditionDirect(1, r, VadSource{staticName, VT_STRING}, n, VadOperand{"", VT_STRING}, 2);
    appendSourceToDest(r, comma, 2);
    writeSourceToDest(t0, VadSource{flags, flagsType}, 2);
    // These tests read the original flags, not the temporary. Flags 2 become 1 here, and if the
    // next line tested the temporary it would turn that 1 back into 2.
    writeSourceToDestOnConditionDirect(1, t0, kOneSource, f, VadOperand{"2", VT_STRING}, 2);
    writeSourceToDestOnConditionDirect(1, t0, VadSource{"2", VT_STRING}, f, kOne, 2);
    writeSourceToDestOnConditionDirect(4, t0, kZeroSource, f, VadOperand{"3", VT_STRING}, 2);
    appendSourceToDest(r, VadSource{"$BS24_tmp0", VT_CO}, 2);
    appendSourceToDest(r, comma, 2);
    writeSourceToDest(t1, VadSource{height, heightType}, 2);
    writeOperationToDestOnCondition("*", t1, o1, VadOperand{"-1", VT_STRING}, 6, o1, kZero);
    char scale[32] = "1.0";
    // Group scales are in thousandths, so 1500 gives the factor 1.5.
    if (group != nullptr) std::snprintf(scale, sizeof scale, "%lG", group->scaleY / 1000.0);
    writeOperationToDest("*", t1, o1, VadOperand{scale, VT_STRING}, 2);
    appendSourceToDest(r, VadSource{"$BS24_tmp1", VT_CO}, 2);
}

void CODESYSTEQWRITER_emitTextAlignment(int painterNo, const char *variable) {
    static const struct {
        const char *format;
        int mask;
        const char *value;
    } kRows[] = {{"$BS12_txtAlHor.%d", 1, "0"},  {"$BS12_txtAlHor.%d", 2, "2"},  {"$BS12_txtAlHor.%d", 4, "1"},
                 {"$BS12_txtAlVer.%d", 8, "0"},  {"$BS12_txtAlVer.%d", 16, "2"}, {"$BS12_txtAlVer.%d", 32, "1"}};
    const VadDest t0{"$BS24_tmp0", VT_CO};
    const VadOperand o0{"$BS24_tmp0", VT_CO};
    // Each row masks one bit of the variable and writes its value if the bit is set. For 18, that
    // is 2 + 16, the second and fifth rows write "2" into the horizontal and the vertical
    // container. If several bits of one direction are set the last row wins; if none is set the
    // container keeps its old value.
    for (const auto &row : kRows) {
        const std::string container = CDS_containerName(row.format, painterNo);
        const std::string mask = std::to_string(row.mask);
        writeSourceToDest(t0, kZeroSource, 2);
        writeOperationToDest("AND", t0, VadOperand{variable, VT_PPO}, VadOperand{mask.c_str(), VT_STRING}, 2);
        writeSourceToDestOnConditionDirect(4, VadDest{container.c_str(), VT_CO}, VadSource{row.value, VT_STRING}, o0,
                                           kZero, 2);
    }
}
