/*
 * Writes one element record as a painter: a header with type and frame, a body of action and
 * repaint records, and for polygons and lines a list of points. The image emitter writes a short
 * fixed body; the other emitters build theirs inside writer captures, so the record counts are
 * known before the header goes out and an oversized painter can be dropped whole. Conditions and
 * values come either straight from a single list entry or from a container whose name carries an
 * element, cell, painter or group number. Each captured body is built twice, first on a copy for
 * counting and then on the record itself, which that second pass may change.
 */
#include "editor/codesys/codesys_painter.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/runtime/codesysteqwriter.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kTraceFlag = 0x20000;
// The logic word opens a condition part and fixes how many comparisons follow here: 0 is followed
// by one, kLogicAnd by two and kLogicAlways by none.
constexpr int kLogicAnd = 1;
constexpr int kLogicAlways = 4;
constexpr int kEqual = 1;
constexpr int kNotEqual = 3;

// The values up to 15 that the emitters set equal the type number they pass to the painter header.
// 81 and 82 are variants used only for choosing repaints: they go out as type 1 and type 7, like
// the plain rectangle and oval.
enum : int {
    T_RECTANGLE = 1,
    T_LINE = 2,
    T_BUTTON = 3,
    T_TEXTFIELD = 5,
    T_OVAL = 7,
    T_POLYGON = 8,
    T_FILEVIEWER = 9,
    T_GRAPHIC = 10,
    T_POLYLINE = 13,
    T_DROPDOWN = 15,
    T_ROUNDRECT = 81,
    T_PIE = 82,
};

bool present(const HC_ClientList &list) { return list.head != nullptr; }
// True only for exactly one entry, the case in which a value can be written directly instead of
// through a container. An empty list is not single, so callers that must tell the two apart also
// test present().
bool single(const HC_ClientList &list) { return list.count == 1 && list.head != nullptr; }

const CdsExpressionEntry *entryAt(const HC_ClientList &list, int n) {
    return static_cast<const CdsExpressionEntry *>(HC_ClientEntries_GetData(&list, n));
}

// The lowest byte of the colour is printed first: 0x123456 becomes "#563412". The masks keep each
// part to two digits, so the text always fits the buffer.
std::string colourText(Color c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    return text;
}

// Closes a record that applies unconditionally. Each action or repaint header must be followed by
// a condition part, so a record without a real condition still needs this one.
void none() { writeConditionHeader(kLogicAlways); }
void empty(int kind) {
    writeActionHeaderNoInfos(kind, kind == 45 ? 0 : 3);
    none();
}
// Writes action 15 and lets the callback supply its condition part. The argument is used only
// during the call, so callers may pass the address of a local.
void disable(void (*condition)(const void *), const void *argument) {
    writeActionHeaderNoInfos(15, 3);
    condition(argument);
}
void repaint(int kind, int type, const char *text) {
    writeRepaintHeader(kind, type, text);
    none();
}
void repaintEmpty(int kind) { repaint(kind, VT_STRING, ""); }

// Bundles the expression list with the container of its result, because the condition callback of
// disable() takes a single untyped pointer.
struct FlagForm {
    const HC_ClientList *list;
    std::string container;
};
void flagForm(const void *argument) {
    const auto *f = static_cast<const FlagForm *>(argument);
    writeConditionFromExpression(f->list, f->container.c_str(), 0);
}
// The argument is the level as text, one of kLevels, because the comparison with currentuserlevel
// is made against a string.
void userLevel(const void *argument) {
    writeConditionHeader(0);
    writeCondition(kEqual, VT_STRING, static_cast<const char *>(argument), VT_PPO, "currentuserlevel");
}

// The value of a list by the single-entry rule.
void repaintByList(int kind, const HC_ClientList &list, const std::string &container) {
    // One entry is written with its own text and translated type. Anything else, an empty list
    // included, refers to the container, so callers check first that the list has entries.
    if (single(list)) {
        const CdsExpressionEntry *e = entryAt(list, 0);
        repaint(kind, CDS_translateExpressionEntryType(static_cast<int>(e->type)), e->text);
    } else {
        repaint(kind, VT_CO, container.c_str());
    }
}
// The value stays empty and the condition alone carries the information: the repaint applies
// depending on the flag expression.
void repaintOnFlag(int kind, const HC_ClientList &list, const std::string &container) {
    writeRepaintHeader(kind, VT_STRING, "");
    writeConditionFromExpression(&list, container.c_str(), 0);
}

const char *const kLevels[] = {"0", "1", "2", "3", "4", "5", "6", "7"};

// Looks at the element's group and all groups around it. If one of them carries the actions on its
// frame, the element writes none of its own input actions.
bool actingGroup(const CdsSuperPainter *e) {
    for (const CdsGroup *g = e->cdsGroup; g != nullptr; g = g->parent)
        if (g->frameCarriesActions != 0) return true;
    return false;
}

// Returns the first match in list order, or null. To look for one kind only, pass it twice.
const CdsAction *firstAction(const CdsSuperPainter *e, uint32_t kind1, uint32_t kind2) {
    for (const HC_Cell *c = e->actions.head; c != nullptr; c = c->next) {
        const auto *a = static_cast<const CdsAction *>(c->data);
        if (a != nullptr && (a->kind == kind1 || a->kind == kind2)) return a;
    }
    return nullptr;
}

VadDest destOf(const CdsAction *a) { return VadDest{a->destination, static_cast<int>(a->destinationType)}; }

// Writes one entry of the action list. A kind without a case writes nothing, and as the caller
// measures the records written, such an action does not count as input either.
void writeOwnAction(const CdsAction *a) {
    const int trigger = static_cast<int>(a->trigger);
    switch (a->kind) {
    case 1:
        writeSourceToDest(destOf(a), VadSource{a->source, static_cast<int>(a->sourceType)}, trigger);
        break;
    case 2:
        writeActionHeader(19, VadDest{"", VT_STRING}, VadSource{a->destination, static_cast<int>(a->destinationType)},
                          trigger);
        // The 0 stands where action 8 of the dropdown has its one-entry list.
        writeMultibyte(0);
        none();
        break;
    case 3:
    // A tap writes one value at trigger 0 and the opposite one at trigger 1: kind 3 writes "1"
    // then "0", kind 4 writes "0" then "1". For the two PPO destination types an action 40 goes
    // between both writes. hideCondition() relies on the value of the second write as the resting
    // state.
    case 4: {
        const bool plain = a->kind == 3;
        writeSourceToDest(destOf(a), VadSource{plain ? "1" : "0", VT_STRING}, 0);
        if (a->destinationType == VT_PPO || a->destinationType == VT_PASSWORDPPO) {
            writeActionHeader(40, VadDest{"", VT_STRING}, VadSource{"200", VT_STRING}, 0);
            writeMultibyte(0);
            none();
        }
        writeSourceToDest(destOf(a), VadSource{plain ? "0" : "1", VT_STRING}, 1);
        break;
    }
    // Assigns an expression at trigger 1. A single entry needs one record, either a plain copy or,
    // for the types 104 to 106, a negation; a longer list is handed to the writer as a whole
    // expression.
    case 6:
        if (single(a->rvalue)) {
            const CdsExpressionEntry *e = entryAt(a->rvalue, 0);
            const int type = CDS_translateExpressionEntryType(static_cast<int>(e->type));
            if (e->type >= 104 && e->type <= 106)
                // b := NOT a: the inverse of the plain entry.
                writeOperationToDest("!", destOf(a), VadOperand{e->text, type}, VadOperand{nullptr, 0}, 1);
            else
                writeSourceToDest(destOf(a), VadSource{e->text, type}, 1);
        } else {
            CODESYSTEQWRITER_emitExpression(&a->rvalue, a->destination, static_cast<int>(a->destinationType), 1, 0);
        }
        break;
    case 7:
        writeActionHeader(40, VadDest{"", VT_STRING}, VadSource{a->destination, static_cast<int>(a->destinationType)},
                          1);
        writeMultibyte(0);
        none();
        break;
    default:
        break;
    }
}

// The container that holds the result of the hide expression. Actions and repaints must both get
// the name from here, so that input and visibility follow the same flag; cells use their cell
// number instead of the element number.
std::string hideContainer(const CdsSuperPainter *e) {
    return e->cellHide != 0 ? CDS_containerName("$BS12_hideCellRes.%i", e->cellNumber)
                            : CDS_containerName("$BS12_hideRes.%i", e->elementNo2);
}

// Actions written by the own actions, the list and viewer actions and the
// keypad action, measured on the capture.
int writeInputActions(CdsSuperPainter *e, bool acting) {
    // This capture runs inside the one opened by buildBody(). It exists to learn how many records
    // the own actions really produce, since one list entry may give several or none; the records
    // are then put back into the outer capture.
    VadCapture probe;
    CODESYSTEQWRITER_beginCapture();
    if (!acting) {
        for (const HC_Cell *c = e->actions.head; c != nullptr; c = c->next)
            if (c->data != nullptr) writeOwnAction(static_cast<const CdsAction *>(c->data));
        // The dropdown takes its entries from the file through action 8 and then names the
        // container in its text field through action 6.
        if (e->painterType == T_DROPDOWN) {
            const int types[] = {VT_STRING};
            const char *const texts[] = {e->fileName};
            writeActionHeader(8, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}, 0);
            writeActionList(1, types, texts);
            none();
            writeActionHeader(6, VadDest{e->text, VT_CO}, VadSource{"", VT_STRING}, 0);
            writeMultibyte(0);
            none();
        }
        if ((e->painterType == T_DROPDOWN || e->painterType == T_FILEVIEWER) && e->format[0] != '\0') {
            writeActionHeader(7, VadDest{e->format, VT_CO}, VadSource{"", VT_STRING}, 0);
            writeMultibyte(0);
            none();
        }
    }
    CODESYSTEQWRITER_endCapture(&probe);
    const bool one = e->actions.count == 1;
    CODESYSTEQWRITER_putCaptured(&probe);
    int written = probe.actions;
    // With exactly one own action the record 36 comes after it; for any other number
    // writeActions() has already put it first. Either way the list holds it once. It is left out
    // of the returned count because it is no input.
    if (one) empty(36);
    // These records are written after the probe has ended, so they are counted by hand. A text
    // field with input, a keypad title and no own actions returns 0 + 1 + 1 = 2.
    if (!acting && e->painterType == T_TEXTFIELD && e->textKind != 0 && e->textInput != 0) {
        writeActionHeaderNoInfos(3, 0);
        none();
        ++written;
        if (e->keypadTitle[0] != '\0') {
            writeSourceToDest(VadDest{"_KEYPAD_TEXT", VT_CO}, VadSource{e->keypadTitle, VT_STRING}, 0);
            ++written;
        }
    }
    return written;
}

// Supplies the condition under which a hidden element stops taking input. Without a tap action it
// is just the hide expression.
void hideCondition(const CdsSuperPainter *e) {
    const CdsAction *tap = firstAction(e, 3, 4);
    if (tap == nullptr) {
        writeConditionFromExpression(&e->invisible, hideContainer(e).c_str(), 0);
        return;
    }
    // With a tap action the element must be hidden and the tapped variable at rest, "0" for kind 3
    // and "1" for kind 4. Without the second comparison an element that hides during the tap would
    // be disabled before the trigger 1 write, and the variable would keep its pressed value.
    writeConditionHeader(kLogicAnd);
    if (single(e->invisible)) {
        const CdsExpressionEntry *x = entryAt(e->invisible, 0);
        // The types 104 to 106 are the negated forms, so the element counts as hidden when the
        // variable is "0".
        const bool inverted = x->type >= 104 && x->type <= 106;
        writeCondition(kEqual, VT_STRING, inverted ? "0" : "1", CDS_translateExpressionEntryType(static_cast<int>(x->type)),
                       x->text);
    } else {
        writeCondition(kNotEqual, VT_CO, hideContainer(e).c_str(), VT_STRING, "0");
    }
    writeCondition(kEqual, static_cast<int>(tap->destinationType), tap->destination, VT_STRING,
                   tap->kind == 3 ? "0" : "1");
}

// Each level owns two bits, level 0 the lowest pair. The low bit of a pair disables input, and
// accessRepaints() hides the element only when both bits are set. With bits 0x0D the pairs are 01
// for level 0 and 11 for level 1: both levels lose input, but only level 1 also loses sight of the
// element.
void accessActions(uint32_t bits) {
    for (int i = 0; i < 8; ++i)
        if ((bits >> (2 * i) & 1u) != 0) disable(userLevel, kLevels[i]);
}
void accessRepaints(uint32_t bits) {
    for (int i = 0; i < 8; ++i)
        if ((bits >> (2 * i) & 3u) == 3u) {
            writeRepaintHeader(2, VT_STRING, "");
            userLevel(kLevels[i]);
        }
}

// Writes the action part in a fixed order: input, own disabling conditions, those of the groups
// from the inside out, access levels, decorator. The decorator is called only if asked for, while
// its announced count always enters the input total.
void writeActions(CdsSuperPainter *e, bool decorators) {
    const bool acting = actingGroup(e);
    if (e->actions.count != 1) empty(36);
    const int input = writeInputActions(e, acting) + (e->actionDecorator.count > 0 ? e->actionDecorator.count : 0);
    // Marks an element that has no input at all, unless it is passive or a group acts for it.
    if (input == 0 && e->passive == 0 && !acting) empty(45);
    if (present(e->inputDisabled)) {
        const FlagForm f{&e->inputDisabled, CDS_containerName("$BS12_disableRes.%i", e->elementNo2)};
        disable(flagForm, &f);
    }
    // A passive element without input has nothing to disable, so its hide flag shows up only among
    // the repaints.
    if (present(e->invisible) && (input > 0 || e->passive == 0)) {
        writeActionHeaderNoInfos(15, 3);
        hideCondition(e);
    }
    // Every enclosing group adds its own flags and access bits, so an element is disabled as soon
    // as one group on the path is.
    for (const CdsGroup *g = e->cdsGroup; g != nullptr; g = g->parent) {
        if (present(g->expressions[CDS_G_DISABLED])) {
            const FlagForm f{&g->expressions[CDS_G_DISABLED], CDS_containerName("$BS12_g_disableRes.%d", g->groupNumber)};
            disable(flagForm, &f);
        }
        if (present(g->expressions[CDS_G_INVISIBLE])) {
            const FlagForm f{&g->expressions[CDS_G_INVISIBLE], CDS_containerName("$BS12_g_hideRes.%d", g->groupNumber)};
            disable(flagForm, &f);
        }
        accessActions(g->accessBits);
    }
    accessActions(e->accessBits);
    if (decorators && e->actionDecorator.count > 0 && e->actionDecorator.callback != nullptr)
        e->actionDecorator.callback(e, e->actionDecorator.argument);
}

// Writes the main text, as kind 1 on buttons and kind 5 elsewhere. For text kind 33 it rewrites
// e->text for good, which is one reason why the counting pass works on a copy and why a record's
// body should be built only once.
void writeTextRepaints(CdsSuperPainter *e) {
    if (e->textKind == 0) return;
    const int kind = e->painterType == T_BUTTON ? 1 : 5;
    const bool hidden = e->textInput == 2;
    char variable[256] = "";
    uint8_t textKind = e->textKind;
    // The name is kept for the second repaint below, while the text becomes a container name
    // indexed by another container: "state" turns into "$BS64_enum_state[@CO_state@]".
    if (textKind == 33) {
        safe_strncpy(variable, e->text, static_cast<int>(sizeof variable));
        char toggled[sizeof e->text];
        std::snprintf(toggled, sizeof toggled, "$BS64_enum_%s[@CO_%s@]", variable, variable);
        safe_strncpy(e->text, toggled, static_cast<int>(sizeof e->text));
    }
    switch (textKind) {
    case 1: repaint(kind, hidden ? VT_PASSWORDPPO : VT_PPO, e->text); break;
    case 2: repaint(kind, e->textInput != 0 ? VT_PPO : VT_HTMLTAG, e->text); break;
    case 3: repaint(kind, VT_STRING, e->text); break;
    case 4: repaint(kind, VT_FILE, e->fileName); break;
    case 5:
    case 33:
        // An empty text means that the text is the result of an expression, found under the
        // element number. Kind 33 has just filled the text and so takes the other branch unless
        // its buffer is empty.
        if (e->text[0] == '\0')
            repaint(kind, VT_CO, CDS_containerName("$BS64_textDispRes.%i", e->elementNo2).c_str());
        else
            repaint(kind, hidden ? VT_PASSWORDCONTAINER : VT_CO, e->text);
        break;
    default: repaint(kind, VT_STRING, ""); break;
    }
    // A second repaint of the same kind shows the plain variable instead of the enumeration text
    // while the painter's toggle container holds "1".
    if (textKind == 33) {
        writeRepaintHeader(kind, VT_PPO, variable);
        writeConditionHeader(0);
        writeCondition(kEqual, VT_CO, CDS_containerName("$BS12_toggleSrc.%d", e->painterNo).c_str(), VT_STRING, "1");
    }
}

void writeAlignment(const CdsSuperPainter *e) {
    // 128 means that the alignment is chosen at run time. It sets none of the four low bits, so
    // each possible direction is written with a condition on the horizontal or vertical container;
    // a container value other than 1 or 2 selects none.
    if (e->textAlignment == 128) {
        const std::string hor = CDS_containerName("$BS12_txtAlHor.%d", e->painterNo);
        const std::string ver = CDS_containerName("$BS12_txtAlVer.%d", e->painterNo);
        const struct {
            int kind;
            const std::string *container;
            const char *value;
        } rows[] = {{7, &hor, "1"}, {8, &hor, "2"}, {6, &ver, "1"}, {30, &ver, "2"}};
        for (const auto &row : rows) {
            writeRepaintHeader(row.kind, VT_STRING, "");
            writeConditionHeader(0);
            writeCondition(kEqual, VT_CO, row.container->c_str(), VT_STRING, row.value);
        }
        return;
    }
    // Bits 0 to 3 map to the kinds 6, 7, 8 and 30. An alignment of 5 has bits 0 and 2 set and
    // writes 6 and 8.
    const int kinds[] = {6, 7, 8, 30};
    for (int bit = 0; bit < 4; ++bit)
        if ((e->textAlignment >> bit & 1) != 0) repaintEmpty(kinds[bit]);
}

void writeTcr(CdsSuperPainter *e) {
    const bool lists = present(e->inputMin) || present(e->inputMax) || present(e->gain) || present(e->offset);
    if (e->tcrFormat[0] == '\0' && !lists) return;
    // Without a format of its own the element gets the one that belongs to its type. Both the type
    // and the format are stored in the record, so a later call finds them ready.
    if (e->tcrFormat[0] == '\0') {
        // -1 means that the type is not known yet. It is the fourth number of the text, of which
        // the low byte counts: "4,12,2,261" gives 261 & 0xFF = 5. The skipped numbers do not add
        // to the sscanf result, so success is 1; a text of another form gives type 0.
        if (e->typeId == -1) {
            int type = 0;
            if (std::sscanf(e->text, "%*d,%*d,%*d,%d", &type) != 1) type = 0;
            e->typeId = type & 0xFF;
        }
        char name[64] = "";
        CDS_TCRFormatByType(name, e->typeId);
        safe_strncpy(e->tcrFormat, name, static_cast<int>(sizeof e->tcrFormat));
    }
    repaint(80, VT_STRING, e->tcrFormat);
    const struct {
        const HC_ClientList *list;
        int kind;
    } rows[] = {{&e->inputMin, 81}, {&e->inputMax, 82}, {&e->gain, 94}, {&e->offset, 95}};
    for (const auto &row : rows) {
        if (!present(*row.list)) continue;
        // A longer list writes its kind with an empty value here, not with a container as
        // repaintByList() does.
        if (single(*row.list)) {
            const CdsExpressionEntry *x = entryAt(*row.list, 0);
            repaint(row.kind, CDS_translateExpressionEntryType(static_cast<int>(x->type)), x->text);
        } else {
            repaintEmpty(row.kind);
        }
    }
}

// Writes only the condition part, so a repaint header must come directly before it.
void toggleColourCondition(const CdsSuperPainter *e) {
    if (e->cellLineMode == 0) {
        writeConditionFromExpression(&e->toggleColour, CDS_containerName("$BS12_toggleColorRes.%i", e->elementNo2).c_str(), 0);
    } else if (e->toggleColour.count == 3) {
        const CdsExpressionEntry *a = entryAt(e->toggleColour, 0), *b = entryAt(e->toggleColour, 1),
                                 *o = entryAt(e->toggleColour, 2);
        writeConditionHeader(0);
        writeCondition(CDS_getConditionType(o->text), VT_PPO, a->text, VT_STRING, b->text);
    } else {
        none();
    }
}

void writeAlarmRepaints(const CdsSuperPainter *e) {
    if (!present(e->toggleColour)) return;
    const bool polyline = e->painterType == T_POLYLINE;
    const std::string toggle = CDS_containerName("$BS12_toggleColorRes.%i", e->elementNo2);
    // Takes the colour from the fixed field if the list is empty, from its single entry, or from
    // the container. All three forms end with the same toggle condition, which separates them from
    // the normal colours of kinds 38 and 39.
    auto colour = [&](int kind, const HC_ClientList &list, const char *format, Color fixed) {
        if (!present(list)) {
            writeRepaintHeader(kind, VT_COLOR, colourText(fixed).c_str());
        } else if (single(list)) {
            const CdsExpressionEntry *x = entryAt(list, 0);
            writeRepaintHeader(kind, CDS_translateExpressionEntryType(static_cast<int>(x->type)), x->text);
        } else {
            writeRepaintHeader(kind, VT_CO, CDS_containerName(format, e->elementNo2).c_str());
        }
        toggleColourCondition(e);
    };
    colour(38, e->frameAlarmColour, "$BS12_outAlmColRes.%i", e->frameAlarmColor);
    if (!polyline) colour(39, e->fillAlarmColour, "$BS12_intAlmColRes.%i", e->fillAlarmColor);
    // Lines and elements that show a picture need the alarm colours only, not the repaints 41 and
    // 40 that follow.
    if (e->textKind == 4 || e->painterType == T_LINE) return;
    if (!polyline || e->filled != 0) repaintOnFlag(41, e->toggleColour, toggle);
    if (e->border == 0) repaintOnFlag(40, e->toggleColour, toggle);
}

void writeGroupRepaints(const CdsSuperPainter *e) {
    for (const CdsGroup *g = e->cdsGroup; g != nullptr; g = g->parent) {
        const int n = g->groupNumber;
        if (present(g->expressions[CDS_G_INVISIBLE]))
            repaintOnFlag(2, g->expressions[CDS_G_INVISIBLE], CDS_containerName("$BS12_g_hideRes.%d", n));
        if (present(g->expressions[CDS_G_XPOS])) repaint(52, VT_CO, CDS_containerName("$BS12_g_xOffRes.%i", n).c_str());
        if (present(g->expressions[CDS_G_YPOS])) repaint(53, VT_CO, CDS_containerName("$BS12_g_yOffRes.%i", n).c_str());
        // These offsets depend on the element as well as the group, so the names carry both
        // numbers: element 7 in group 3 uses "$BS12_g_XOffset.7.3". The kinds 52 to 55 are x, y,
        // width and height in that order, which the loop depends on.
        if (CDS_groupHasDynamicGeometry(g) != 0) {
            const char *const formats[] = {"$BS12_g_XOffset.%i.%i", "$BS12_g_YOffset.%i.%i", "$BS12_g_WOffset.%i.%i",
                                           "$BS12_g_HOffset.%i.%i"};
            for (int k = 0; k < 4; ++k) repaint(52 + k, VT_CO, CDS_containerName(formats[k], e->elementNo, n).c_str());
        }
        if (present(g->expressions[CDS_G_ANGLE])) {
            repaint(52, VT_CO, CDS_containerName("$BS12_g_rotResX.%i", n).c_str());
            repaint(53, VT_CO, CDS_containerName("$BS12_g_rotResY.%i", n).c_str());
        }
        accessRepaints(g->accessBits);
    }
}

void writeRotation(const CdsSuperPainter *e) {
    if (!present(e->angle)) return;
    const int en = e->elementNo;
    // Other shapes are not turned themselves; the rotation only moves them, through the x and y
    // offsets.
    if (e->painterType != T_POLYGON && e->painterType != T_POLYLINE && e->painterType != T_PIE) {
        repaint(52, VT_CO, CDS_containerName("$BS12_rotResX.%i", en).c_str());
        repaint(53, VT_CO, CDS_containerName("$BS12_rotResY.%i", en).c_str());
        return;
    }
    repaintByList(56, e->angle, CDS_containerName("$BS12_rotRes.%i", en));
    repaintEmpty(31);
    // The centre of rotation must move along with a frame that changes at run time, so it then
    // comes from containers. Otherwise the fixed centre of the record is enough.
    const bool dynamic = CDS_elementHasDynamicGeometry(e) != 0;
    if (dynamic) {
        repaint(63, VT_CO, CDS_containerName("$BS12_CXOffset.%i", en).c_str());
        repaint(64, VT_CO, CDS_containerName("$BS12_CYOffset.%i", en).c_str());
    } else {
        repaint(63, VT_STRING, std::to_string(e->centreX).c_str());
        repaint(64, VT_STRING, std::to_string(e->centreY).c_str());
    }
}

void writeCellLine(const CdsSuperPainter *e) {
    if (e->cellLineMode == 0) return;
    // A missing entry or a null text reads as an empty string, which atof() below turns into 0.
    auto text = [](const HC_ClientList &list, int n) -> const char * {
        const CdsExpressionEntry *x = entryAt(list, n);
        return x != nullptr && x->text != nullptr ? x->text : "";
    };
    repaint(85, VT_PPO, text(e->top, 1));
    repaint(87, VT_STRING, text(e->top, 3));
    double value = std::atof(text(e->top, 5));
    // The group's scale is in thousandths: an entry of "20" at scaleY 1500 gives 20 * 1.5 = 30,
    // written as "30". Only the innermost group is used.
    if (e->cdsGroup != nullptr) value *= e->cdsGroup->scaleY / 1000.0;
    char scaled[64];
    std::snprintf(scaled, sizeof scaled, "%lG", value);
    repaint(88, VT_STRING, scaled);
    if (e->cellLineMode == 2) repaint(86, VT_PPO, text(e->bottom, 1));
}

// Writes the repaint part. Text comes first, because the text step may replace e->text, which the
// second text then uses.
void writeRepaints(CdsSuperPainter *e, bool decorators) {
    const int type = e->painterType;
    const int e2 = e->elementNo2, en = e->elementNo;
    writeTextRepaints(e);
    if (e->secondTextKind != 0) {
        switch (e->secondTextKind) {
        case 1:
        case 2:
        case 3:
        case 5: repaint(79, e->secondTextKind, e->text); break;
        case 4: repaint(79, VT_FILE, e->fileName); break;
        default: repaintEmpty(79); break;
        }
    }
    if ((e->textKind == 4 || e->secondTextKind == 4) && e->frameMode == 1)
        repaint(9, VT_STRING, e->isotropic != 0 ? "1" : "");
    const bool textual = type == T_BUTTON || type == T_TEXTFIELD || type == T_DROPDOWN;
    if (textual && e->textKind != 0 && !(e->textKind == 4 && e->secondTextKind == 4)) {
        if (type != T_DROPDOWN) repaintEmpty(76);
        if (present(e->textColour))
            repaintByList(62, e->textColour, CDS_containerName("$BS12_fontColRes.%i", e2));
        else if (e->fontColourFlag != 0)
            repaint(62, VT_COLOR, colourText(e->fontColor).c_str());
        writeAlignment(e);
    }
    if (textual && e->filled != 0 && e->buttonFrame != 0) repaintEmpty(44);
    repaintEmpty(75);
    if (type == T_ROUNDRECT) repaintEmpty(45);
    // Once either angle is a single entry both kinds are written, the other one empty if need be.
    // If neither is, no angle is written. The empty container name is never used, because each
    // call is guarded by single().
    if (type == T_PIE) {
        if (single(e->startAngle)) {
            repaintByList(34, e->startAngle, "");
            if (single(e->endAngle))
                repaintByList(35, e->endAngle, "");
            else
                repaintEmpty(35);
        } else if (single(e->endAngle)) {
            repaintEmpty(34);
            repaintByList(35, e->endAngle, "");
        }
        if (e->frameMode != 1) repaint(47, VT_STRING, "4");
    }
    if (present(e->fillFlags) && type != T_POLYLINE) {
        writeRepaintHeader(41, VT_STRING, "");
        writeConditionFromExpression(&e->fillFlags, CDS_containerName("$BS12_interiorFillFlagRes.%i", e2).c_str(), 1);
    }
    writeTcr(e);
    if (e->keypadKind != 0)
        repaint(72, VT_STRING, e->keypadKind == 1 ? "keypad.vad" : e->keypadKind == 2 ? "alphapad.vad" : "");
    // Binds the look of a button to the variable it toggles: repaint 70 applies while that
    // variable is "1". Only the first toggle action counts, and buttons with a bitmap are left
    // out.
    if (type == T_BUTTON && e->bitmap == 0) {
        const CdsAction *toggle = firstAction(e, 2, 2);
        if (toggle != nullptr) {
            writeRepaintHeader(70, VT_STRING, "");
            writeConditionHeader(0);
            writeCondition(kEqual, static_cast<int>(toggle->destinationType), toggle->destination, VT_STRING, "1");
        }
    }
    // A single constant frame style cannot change at run time, so it gets no repaint; variables
    // and longer expressions do.
    const CdsExpressionEntry *style = present(e->frameFlags) ? entryAt(e->frameFlags, 0) : nullptr;
    if (style != nullptr && !(single(e->frameFlags) && style->type == 100))
        repaintByList(92, e->frameFlags, CDS_containerName("$BS12_outlineFillFlagRes.%i", e2));
    if (present(e->fillColour)) repaintByList(39, e->fillColour, CDS_containerName("$BS12_intColRes.%i", e2));
    if (present(e->frameColour)) repaintByList(38, e->frameColour, CDS_containerName("$BS12_outColRes.%i", e2));
    if (present(e->lineWidthList)) repaintByList(84, e->lineWidthList, CDS_containerName("$BS12_outlineWidthRes.%i", e2));
    writeAlarmRepaints(e);
    if (present(e->xPos)) repaint(52, VT_CO, CDS_containerName("$BS12_xOffRes.%i", en).c_str());
    // Cell lines are left out, since their geometry goes out through writeCellLine().
    if (e->cellLineMode == 0 && CDS_elementHasDynamicGeometry(e) != 0) {
        const char *const formats[] = {"$BS12_XOffset.%i", "$BS12_YOffset.%i", "$BS12_WOffset.%i", "$BS12_HOffset.%i"};
        for (int k = 0; k < 4; ++k) repaint(52 + k, VT_CO, CDS_containerName(formats[k], en).c_str());
    }
    if (present(e->yPos)) repaint(53, VT_CO, CDS_containerName("$BS12_yOffRes.%i", en).c_str());
    if (present(e->widthOffset)) repaintByList(54, e->widthOffset, CDS_containerName("$BS12_wOffRes.%i", en));
    if (present(e->heightOffset)) repaintByList(55, e->heightOffset, CDS_containerName("$BS12_hOffRes.%i", en));
    // A dropdown is excluded because it uses the format field as a container name, in action 7.
    if (e->textKind != 0 && e->format[0] != '\0' && type != T_DROPDOWN) repaint(67, e->formatType, e->format);
    if (e->dynamicFont != 0) repaint(42, VT_CO, CDS_containerName("$BS64_fontRes.%i", e->painterNo).c_str());
    if (present(e->invisible)) repaintOnFlag(2, e->invisible, hideContainer(e));
    writeGroupRepaints(e);
    writeRotation(e);
    if (e->transparent != 0) repaint(68, VT_COLOR, colourText(e->transparencyColor).c_str());
    accessRepaints(e->accessBits);
    if (type == T_FILEVIEWER) {
        repaintEmpty(12);
        if (e->format[0] == '\0') repaintEmpty(50);
    }
    writeCellLine(e);
    if (decorators && e->repaintDecorator.count > 0 && e->repaintDecorator.callback != nullptr)
        e->repaintDecorator.callback(e, e->repaintDecorator.argument);
}

struct Body {
    VadCapture actions;
    VadCapture repaints;
};

// Fills both captures one after the other. The two parts must stay separate, because each is
// preceded by its count in the output.
void buildBody(CdsSuperPainter *e, bool decorators, Body *body) {
    CODESYSTEQWRITER_beginCapture();
    writeActions(e, decorators);
    CODESYSTEQWRITER_endCapture(&body->actions);
    CODESYSTEQWRITER_beginCapture();
    writeRepaints(e, decorators);
    CODESYSTEQWRITER_endCapture(&body->repaints);
}

// The counts the rules give: the body built aside from a copy of the record,
// with each decorator counted as it says.
Body countedBody(const CdsSuperPainter *e) {
    // The copy takes the changes that building makes to the text, type and format fields, so e
    // stays as it was. It is a shallow copy: the lists are shared and must only be read. Being
    // static, it allows one count at a time.
    static CdsSuperPainter copy;
    std::memcpy(&copy, e, sizeof copy);
    Body body;
    buildBody(&copy, false, &body);
    // The decorators are not called in this pass, so the number each one announces is added
    // instead. A callback that writes a different number shows up as a difference in builtBody().
    body.actions.actions += copy.actionDecorator.count > 0 ? copy.actionDecorator.count : 0;
    body.repaints.repaints += copy.repaintDecorator.count > 0 ? copy.repaintDecorator.count : 0;
    return body;
}

bool fits(int count, const char *name) {
    if (count <= VAD_MAX_RECORDS) return true;
    err_append(0, "CoDeSys: %s dropped: more than 65535 records\n", name);
    return false;
}

// The order is fixed: each count directly before its records, with the counts taken from the
// captures themselves so that they agree with what follows.
void writeBody(const Body &body) {
    writeMultibyte(8);
    writeMultibyte(0);
    writeMultibyte(body.actions.actions);
    CODESYSTEQWRITER_putCaptured(&body.actions);
    writeMultibyte(body.repaints.repaints);
    CODESYSTEQWRITER_putCaptured(&body.repaints);
    writeMultibyte(0);
}

// Builds the body and compares its counts with the rules' counts.
bool builtBody(CdsSuperPainter *e, const char *name, Body *body) {
    // Counting has to come first, while e is still unchanged. A difference is only logged, since
    // writeBody() uses the real counts; only a part with too many records makes the result false.
    const Body counted = countedBody(e);
    buildBody(e, true, body);
    if (counted.actions.actions != body->actions.actions || counted.repaints.repaints != body->repaints.repaints)
        err_append(0, "CoDeSys: count differs in %s\n", name);
    return fits(body->actions.actions, name) && fits(body->repaints.repaints, name);
}

void trace(const CdsSuperPainter *e, const char *word) {
    if ((debug_flags & kTraceFlag) == 0) return;
    char line[96];
    // The doubled percent sign leaves a "%s" in the line, which the next call fills with the
    // element's text.
    std::snprintf(line, sizeof line, "  CODESYSTEQWRITER: emit %s, source: %%s\n", word);
    log_append(0, line, e->text);
    log_append_int(0, "                    x: %d", e->x);
    log_append_int(0, "    y: %d", e->y);
    log_append_int(0, "    w: %d", e->width);
    log_append_int(0, "    h: %d\n", e->height);
    log_append_int(0, "                    actions: %d\n", static_cast<int>(e->actions.count));
}

// Steps 2 to 4 of every emitter: fitting, trace, changed defaults.
bool begin(CdsSuperPainter *e, const char *word) {
    // e->group points into the record itself, so a plain copy of the record would still refer to
    // the frame of the original. It is set again on every call and stays null for an element
    // without a group.
    e->group = nullptr;
    if (e->cdsGroup != nullptr) {
        e->groupFrame = CdsGroupFrame{e->cdsGroup->x, e->cdsGroup->y, e->cdsGroup->width, e->cdsGroup->height,
                                      e->cdsGroup->clipFrame};
        e->group = &e->groupFrame;
    }
    // A result of 0 drops the painter. At this point nothing has been written, so the output is
    // unaffected.
    if (e->noCorrection == 0 && CorrectSizeAndPosition(e) == 0) return false;
    trace(e, word);
    return true;
}

void emitShape(CdsSuperPainter *e, int vadType, int plcId, const char *word) {
    if (!begin(e, word)) return;
    Body body;
    // The body is complete and within the limit before the first write. Writing the settings or
    // header earlier would leave half a painter behind when the limit is exceeded.
    if (!builtBody(e, word, &body)) return;
    e->hasFont = e->textKind != 0 ? 1 : 0;
    writeChangedGlobalSettings(e);
    writePainterHeader(vadType, plcId, e->x, e->y, e->width, e->height);
    writeBody(body);
}

void emitWithPoints(CdsSuperPainter *e, int vadType, int plcId, const char *word) {
    // A flat point list still gets a frame of at least one unit in each direction. This has to
    // happen before begin() fits the frame.
    if (e->width == 0) e->width = 1;
    if (e->height == 0) e->height = 1;
    if (!begin(e, word)) return;
    Body body;
    if (!builtBody(e, word, &body)) return;
    if (!fits(static_cast<int>(e->points.count), word)) return;
    e->hasFont = e->textKind != 0 ? 1 : 0;
    writeChangedGlobalSettings(e);
    writePainterHeader(vadType, plcId, e->x, e->y, e->width, e->height);
    writeBody(body);
    writeMultibyte(static_cast<int32_t>(e->points.count));
    for (const HC_Cell *c = e->points.head; c != nullptr; c = c->next) {
        const auto *p = static_cast<const CdsPoint *>(c->data);
        if (p != nullptr) writePair(p->x, p->y);
    }
}

} // namespace

// Writes the body alone, without fitting the frame or writing settings and header. Returns 1 if it
// was written, 0 for null or too many records.
int writeMPainter(CdsSuperPainter *e) {
    if (e == nullptr) return 0;
    Body body;
    if (!builtBody(e, "painter", &body)) return 0;
    writeBody(body);
    return 1;
}

// Builds the whole body aside just to count it, so calling it leaves e unchanged; null gives 0.
int CDS_numberOfPainterActions(const CdsSuperPainter *e) { return e != nullptr ? countedBody(e).actions.actions : 0; }
int CDS_numberOfPainterRepaints(const CdsSuperPainter *e) {
    return e != nullptr ? countedBody(e).repaints.repaints : 0;
}

void CODESYSTEQWRITER_emitRectanglePainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    // A round rectangle keeps its type, because writeRepaints() adds kind 45 for it; the header is
    // the same for both.
    if (e->painterType != T_ROUNDRECT) e->painterType = T_RECTANGLE;
    emitShape(e, 1, 20, "rectangle");
}

void CODESYSTEQWRITER_emitButtonPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_BUTTON;
    emitShape(e, 3, 22, "button");
}

void CODESYSTEQWRITER_emitTextfieldPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_TEXTFIELD;
    // Text fields with input and those that only display differ in the second number of the
    // header.
    emitShape(e, 5, e->textInput != 0 ? 24 : 26, "textfield");
}

void CODESYSTEQWRITER_emitOvalPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    // A pie keeps its type so that its angles and rotation are written; otherwise it goes out as
    // an oval.
    if (e->painterType != T_PIE) e->painterType = T_OVAL;
    emitShape(e, 7, 29, "oval");
}

void CODESYSTEQWRITER_emitFileViewerPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_FILEVIEWER;
    emitShape(e, 9, 28, "fileviewer");
}

void CODESYSTEQWRITER_emitIGraphicPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_GRAPHIC;
    emitShape(e, 10, 31, "iGraphic");
}

void CODESYSTEQWRITER_emitDropdownPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_DROPDOWN;
    emitShape(e, 15, 36, "dropdown");
}

void CODESYSTEQWRITER_emitPolygonPainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_POLYGON;
    emitWithPoints(e, 8, 30, "polygon");
}

void CODESYSTEQWRITER_emitPolylinePainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_POLYLINE;
    // An open line has no interior, and the cleared flag also suppresses the alarm repaint 41.
    e->filled = 0;
    emitWithPoints(e, 13, 34, "polyline");
}

// A line goes out as a polyline of two points. Negative sizes give its direction, so they are kept
// in w and h while the record gets a normal frame: x 100 with width -30 becomes x 70 with width
// 30.
void CODESYSTEQWRITER_emitLinePainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_POLYLINE;
    e->filled = 0;
    // The frame as given, in 32 bits: the ends are its corners.
    const int x = e->x, y = e->y, w = e->width, h = e->height;
    const int nx = w < 0 ? x + w : x, ny = h < 0 ? y + h : y;
    e->x = static_cast<int16_t>(nx);
    e->y = static_cast<int16_t>(ny);
    // -32768 has no positive 16-bit counterpart.
    e->width = static_cast<int16_t>(w < 0 ? (w < -32767 ? 32767 : -w) : w);
    e->height = static_cast<int16_t>(h < 0 ? (h < -32767 ? 32767 : -h) : h);
    if (!begin(e, "polyline")) return;
    Body body;
    if (!builtBody(e, "polyline", &body)) return;
    e->hasFont = e->textKind != 0 ? 1 : 0;
    writeChangedGlobalSettings(e);
    writePainterHeader(13, 34, e->x, e->y, e->width, e->height);
    writeBody(body);
    // Taken from the record again because begin() may have changed the frame. The original signs
    // then pick the diagonal.
    const int left = e->x, top = e->y, right = e->x + e->width, bottom = e->y + e->height;
    writeMultibyte(2);
    // All four cases follow one rule: first the point (x + w, y), then (x, y + h), in the frame as
    // given. For x 100, y 50, w -30, h 20 and an uncorrected frame, that is (70, 50) and (100,
    // 70), the left top and right bottom corners.
    if (w >= 0 && h >= 0) {
        writePair(right, top);
        writePair(left, bottom);
    } else if (w >= 0) {
        writePair(right, bottom);
        writePair(left, top);
    } else if (h >= 0) {
        writePair(left, top);
        writePair(right, bottom);
    } else {
        writePair(left, bottom);
        writePair(right, top);
    }
}

// Writes a button that only shows a file. Its body has no actions, and the lists, flags and groups
// of the record add no repaints.
void CODESYSTEQWRITER_emitImagePainter(CdsSuperPainter *e) {
    if (e == nullptr) return;
    e->painterType = T_BUTTON;
    if (!begin(e, "image")) return;
    e->hasFont = e->textKind != 0 ? 1 : 0;
    writeChangedGlobalSettings(e);
    writePainterHeader(3, 25, e->x, e->y, e->width, e->height);
    writeMultibyte(8);
    writeMultibyte(0);
    writeMultibyte(0);
    // The count is written by hand and must match the repaints below: the file, plus kind 9 when
    // frameMode is 1.
    writeMultibyte(e->frameMode == 1 ? 2 : 1);
    repaint(1, VT_FILE, e->fileName);
    if (e->frameMode == 1) repaintEmpty(9);
    writeMultibyte(0);
}
