/*
 * Writes the browser form of five painters of a page (button, bar graph with gauge, drop-down
 * list, file viewer and graphic plot), with one function for the SVG shape and one for the script
 * logic of each. Both take the painter part held in the page object and write nothing when there
 * is none. The logic side mostly runs through emitDrawFunction, which a painter adapts with
 * callbacks and with a table tying repaint kinds to attribute families; action functions and the
 * instance call follow. g_RpnLogic is shared state filled by the repaint check, so that check must
 * run for the same painter before its flags are read. The file viewer also shares
 * g_POP_UP_ACTIONPtr between writing its actions and its release function.
 */
#include "editor/webeditor/html5_widgets.h"

#include "editor/graphics/font.h"
#include "editor/graphics/ibutton.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_logic.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_vm.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

namespace {

// Painter types of the groups and instances.
constexpr int kButton = 3, kBargraph = 4, kFileViewer = 9, kGraphic = 10, kDropDown = 15;
// Flag bytes of g_RpnLogic: the offset family, the paint and the edit
// source.
constexpr int kOffsetFlag = 7, kPaintSourceFlag = 20, kEditSourceFlag = 19;
// Repaint and action kinds the widgets treat themselves.
constexpr uint16_t kEditSource = 5, kBlend = 79, kPressedSource = 77, kDisabledSource = 78,
                   kPressedState = 70, kFont = 42;
// These are compared with the kind of an action, those above with the kind of a repaint. The two
// numberings overlap: 10 is a list write as an action, but a grid row as a file viewer repaint.
constexpr uint16_t kListWrite = 6, kListWrite2 = 7, kListWrite3 = 10, kListItems = 8, kPopUp = 3, kPopUp2 = 4;

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void write(const char *text) { JSCRIPT_fprintf(nullptr, "%s", text); }
// For text from page data that lands between quotes in the script; the caller writes the quotes
// itself.
void literal(const char *text) { JSCRIPT_writeEncodedVarToFile(text); }

// The painter part every widget holds in place after its header.
const MPainter *partOf(const VadObject *object) {
    // The cast is there because VM_inlinePart takes a mutable pointer. A null object gives null,
    // on which the emitters below return before writing anything.
    return object != nullptr ? VM_inlinePart(const_cast<VadObject *>(object)) : nullptr;
}

// Gives null for an info that holds no text, and callers hand that null on unchanged to literal
// and the emitters.
const char *nameOf(const VadInfo &info) { return VI_isText(info) ? info.value.text : nullptr; }

// Tells that a repaint of the kind exists, whatever its condition says. Declarations and
// applications are therefore written even when the condition turns out false in the browser.
bool hasRepaint(const MPainter *mp, uint16_t kind) {
    if (mp == nullptr || mp->repaints == nullptr) return false;
    for (int i = 0; i < mp->nRepaints; ++i)
        if (mp->repaints[i].kind == kind) return true;
    return false;
}

bool flagSet(int byte) { return g_RpnLogic[byte] != 0; }

// A repaint written by the painter itself; false leaves it to the common
// assignment.
using OwnAssignment = std::function<bool(const RrpRepaint &)>;

// The draw function: the flags, the common and the painter's own
// declarations, each repaint under its condition, then the painter's
// applications (which hold the common ones where the painter places them).
void emitDrawFunction(const VadObject *object, const MPainter *mp, const std::function<void()> &extraFlags,
                      const std::function<void()> &declare, const OwnAssignment &assign,
                      const std::function<void()> &apply) {
    JSCIPT_emitDrawFuncBegin(object->index);
    SE_RPN_checkForRepaints(mp->repaints, mp->nRepaints);
    // Extra flags come after the check, so that it cannot overwrite them, and before the first
    // declarations are written.
    if (extraFlags) extraFlags();
    SE_RPN_setDefaults(object);
    if (declare) declare();
    for (int i = 0; mp->repaints != nullptr && i < mp->nRepaints; ++i) {
        const RrpRepaint &r = mp->repaints[i];
        // A nonzero result means that an if-header was written and needs its block end. With 0 the
        // assignment stands unconditioned, and an end would leave the braces unbalanced.
        const int header = SE_COND_emitLogicCondition(&r.condition);
        // The painter's callback goes first and returns true once it has dealt with the repaint.
        // Without a callback, or on false, the common assignment is written under the same
        // condition.
        if (!assign || !assign(r)) SE_CR_emitCommonRepaintLogic(i, &r);
        if (header != 0) SE_COND_emit_endBlock(&r.condition);
    }
    // The callback replaces SE_RPN_setAttr instead of adding to it, so a painter that passes one
    // has to call SE_RPN_setAttr itself at the place it wants.
    if (apply)
        apply();
    else
        SE_RPN_setAttr();
    JSCIPT_emitFuncEnd();
}

// A family per repaint kind, in the order a painter declares and applies
// them.
struct KindFamily {
    uint16_t kind;
    JsAttr attr;
};

// Writes one declaration per family however many repaints share its kind: two font repaints (kind
// 42) still give one. It runs before the repaint loop, so the declarations stand outside the
// condition blocks.
void declareFamilies(const MPainter *mp, const KindFamily *families, size_t count, const VadObject *object) {
    for (size_t i = 0; i < count; ++i)
        if (hasRepaint(mp, families[i].kind))
            JSCRIPT_emitAttrDeclaration(families[i].attr, object->fillColor, object->lineColor);
}

// Uses the same presence test as declareFamilies, so what is applied here was declared before.
// Pass both the same table.
void applyFamilies(const MPainter *mp, const KindFamily *families, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (hasRepaint(mp, families[i].kind)) JSCRIPT_emitAttrApplication(families[i].attr);
}

// Null means that the kind has no family in this table, which callers use to fall back to the
// common assignment. The result points into the static table.
const KindFamily *familyOf(uint16_t kind, const KindFamily *families, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (families[i].kind == kind) return &families[i];
    return nullptr;
}

// The group of a painter: hidden when a repaint can hide it.
void emitGroupStart(const VadObject *object, const MPainter *mp, int type, const char *className) {
    // Leaves the group open; the caller must close it with SVGE_emitPainterEndTag.
    SVGE_emitPainterStartTagExt(object->index, type, SE_CR_checkIfAnyHideCond(mp), className);
}

void emit3DFrame(int index) {
    SVGE_emitMultiSVGElementRepaintStartTag_3DFrame(index);
    SVGE_emitMultiSVGElementRepaintEndTag();
}

// The paint-source and edit-source elements the flags of the last check
// call for.
void emitSourceElements(const VadObject *o) {
    // Reads g_RpnLogic as it stands, so SE_RPN_checkForRepaints must have run for this painter
    // first; otherwise the flags of an earlier one would decide.
    if (flagSet(kPaintSourceFlag)) SVG_emitPaintSourceElement(o->index, o->x, o->y, o->width, o->height);
    if (flagSet(kEditSourceFlag)) SVG_emitEditSourceElement(o->index, o->x, o->y, o->width, o->height);
}

// Functions of the list painters (drop-down list, file viewer), each
// action in its if-header and block end.
using ActionWriter = void (*)(const RmaAction *action);

// Trigger 0 passes with any kind, trigger 3 with the three list writes alone. So kind 7 on trigger
// 3 goes into the MouseDown function, while kind 8 on trigger 3 does not.
bool listDownAction(const RmaAction &a) {
    return a.trigger == 0 || (a.trigger == 3 && (a.kind == kListWrite || a.kind == kListWrite2 || a.kind == kListWrite3));
}

void emitListActions(const MPainter *mp, const std::function<bool(const RmaAction &)> &chosen, ActionWriter writer) {
    for (int i = 0; mp->actions != nullptr && i < mp->nActions; ++i) {
        const RmaAction &a = mp->actions[i];
        if (!chosen(a)) continue;
        const int header = SE_COND_emitLogicCondition(&a.condition);
        writer(&a);
        // The flag is written inside the condition block, so it takes effect when the action's
        // condition holds. It is written even if the writer put out nothing, as with a file viewer
        // pop-up.
        SE_AC_emit_actionConsumedFlag();
        if (header != 0) SE_COND_emit_endBlock(&a.condition);
    }
}

void emitListFunction(const VadObject *object, const char *suffix, bool varLine, const std::function<void()> &body) {
    JSCIPT_emitExecuteActionFuncBegin(object->index, suffix);
    if (varLine) write("    var atmp1, atmp2;\n");
    body();
    JSCIPT_emitFuncEnd();
}

bool hasAction(const MPainter *mp, int trigger) { return SE_AC_checkIfAnyActionExceptDisabledByEvent(trigger, mp) != 0; }

// "this.<call>(kind, source type, "source", destination type, "destination");"
void emitListCall(const char *call, const RmaAction &a, int type, const std::function<void()> &value) {
    JSCRIPT_fprintf(nullptr, "this.%s(%i, %i, \"", call, a.kind, type);
    // The value is a callback because it writes straight into the string opened above; it must put
    // out the text alone, without quotes.
    value();
    JSCRIPT_fprintf(nullptr, "\", %i, \"", a.destination.type);
    literal(nameOf(a.destination));
    write("\");\n");
}

// The same three kinds that listDownAction accepts for trigger 3, so a change to one needs the
// other looked at too.
bool listWrite(uint16_t kind) { return kind == kListWrite || kind == kListWrite2 || kind == kListWrite3; }

void SE_DDL_emitDropDownAction(const RmaAction *action) {
    const RmaAction &a = *action;
    if (listWrite(a.kind)) {
        emitListCall("execDDLAct", a, a.source.type, [&] { literal(nameOf(a.source)); });
    } else if (a.kind == kListItems) {
        // The items go as one text, one after the other.
        if (a.paramCount > 0 && a.params != nullptr)
            emitListCall("execDDLAct", a, a.params[0].type, [&] {
                // The call carries the type of the first parameter for the whole text, and no
                // separator is added between the items.
                for (int i = 0; i < a.paramCount; ++i) literal(nameOf(a.params[i]));
            });
    } else {
        SE_AC_emitAction(action);
    }
}

// A pop-up action writes no code here. It is remembered in g_POP_UP_ACTIONPtr, where a later one
// replaces an earlier one, and SF_FV_emitTextField_POP_UP_ACTION turns it into script.
void SE_FV_emitFileViewerAction(const RmaAction *action) {
    const RmaAction &a = *action;
    if (listWrite(a.kind))
        emitListCall("execFVAct", a, a.source.type, [&] { literal(nameOf(a.source)); });
    else if (a.kind == kPopUp || a.kind == kPopUp2)
        g_POP_UP_ACTIONPtr = const_cast<RmaAction *>(action);
    else
        SE_AC_emitAction(action);
}

// --- Button -----------------------------------------------------------------------------------

constexpr KindFamily kButtonFamilies[] = {
    {kPressedSource, JSA_PAINTSOURCE_ONPRESSED},
    {kDisabledSource, JSA_PAINTSOURCE_ONDISABLED},
    {kPressedState, JSA_SHOW_PRESSED_STATE},
    {kFont, JSA_USEFONT},
};

// The drag info of one drag action: its declaration and, with all of its
// parameters, the members in one line without line end.
void emitDragInfo(int index, const RmaAction *drag, bool horizontal) {
    const auto name = [&] {
        if (horizontal)
            JSCIPT_emitOnMouseDragXInfoName(index);
        else
            JSCIPT_emitOnMouseDragYInfoName(index);
    };
    // The line break after "var" is harmless, as a JavaScript declaration may go on in the next
    // line.
    write("var \n");
    name();
    write(" = new HMI.DragInfoType();\n");
    // The horizontal drag needs exactly five parameters, the vertical one at least five. With six,
    // the horizontal info is declared without members, while the vertical one takes the first
    // five.
    const bool complete = horizontal ? drag->paramCount == 5 : drag->paramCount >= 5;
    if (!complete || drag->params == nullptr) return;
    // Both tables follow the order of the parameters: params[0] fills nameValueMin and
    // typeValueMin, params[3] fills namePxMin and typePxMin. Reordering one of them alone would
    // pair a name with the wrong type.
    static const char *const kNames[] = {"nameValueMin", "nameValueMax", "nameOptionFlag", "namePxMin", "namePxMax"};
    static const char *const kTypes[] = {"typeValueMin", "typeValueMax", "typeOptionFlag", "typePxMin", "typePxMax"};
    name();
    JSCRIPT_fprintf(nullptr, ".destType = %i;", drag->destination.type);
    name();
    write(".destName = '");
    literal(nameOf(drag->destination));
    write("';");
    for (int i = 0; i < 5; ++i) {
        name();
        JSCRIPT_fprintf(nullptr, ".%s = '", kNames[i]);
        literal(nameOf(drag->params[i]));
        write("';");
    }
    for (int i = 0; i < 5; ++i) {
        name();
        JSCRIPT_fprintf(nullptr, ".%s = %i;", kTypes[i], drag->params[i].type);
    }
}

// --- Bar graph ----------------------------------------------------------------------------------

constexpr KindFamily kBargraphFamilies[] = {
    {58, JSA_USEBARCOLOR},     {34, JSA_USEYMINANGLE},         {35, JSA_USEYMAXANGLE},
    {13, JSA_USEYMINVALUE},    {14, JSA_USEYMAXVALUE},         {31, JSA_INVERTGROWDIRECTION},
    {73, JSA_INVERTSCALEPOSITION}, {22, JSA_PAINTHORIZONTAL},  {26, JSA_SHOWYSCALE},
    {24, JSA_USEYSCALESPACEMENT},  {74, JSA_PAINTSCALETEXT},
};
// Kinds whose assignment is the family's fixed one; the others read their
// source.
bool fixedAssignment(uint16_t kind) { return kind == 31 || kind == 73 || kind == 22 || kind == 26; }

// --- File viewer ----------------------------------------------------------------------------------

constexpr KindFamily kFileViewerFamilies[] = {
    {12, JSA_SHOWVERTICALSCROLLER}, {29, JSA_SHOWVERTICALTOUCHSCROLLER}, {48, JSA_ISMULTISELECT},
    {10, JSA_GRID_ROW},             {11, JSA_GRID_COL},                  {50, JSA_ISAUTOADJUST},
};

// --- Graphic plot -----------------------------------------------------------------------------------

struct TrendPrefix {
    const char *prefix;
    int kind; // 0: counts for the redraw number only
};
// Each prefix ends with its '.', and none is the beginning of another, so the order of the table
// does not affect the match.
constexpr TrendPrefix kTrendPrefixes[] = {
    {"@MACROActiveTrends.", 100},
    {"@MACROOFTActiveTrends.", 101},
    {"@MACROOFSTActiveTrends.", 102},
    {"ROFST_Edit_INDCO.", 0},
};

// The trend prefix a repaint names (kind 5 from a container), or null.
const TrendPrefix *trendPrefixOf(const RrpRepaint &r) {
    if (r.kind != kEditSource || r.source.type != VT_CO || r.source.value.text == nullptr) return nullptr;
    for (const TrendPrefix &p : kTrendPrefixes)
        if (std::strncmp(r.source.value.text, p.prefix, std::strlen(p.prefix)) == 0) return &p;
    return nullptr;
}

// The trend type of the last repaint naming a trend; 0 for a plain plot.
int trendKind(const MPainter *mp) {
    // A prefix of kind 0 does not reset the result: repaints naming "@MACROOFTActiveTrends.1" and
    // then "ROFST_Edit_INDCO.2" give 101. The shape and the logic both call this, so they agree on
    // the painter type.
    int kind = 0;
    for (int i = 0; mp->repaints != nullptr && i < mp->nRepaints; ++i) {
        const TrendPrefix *p = trendPrefixOf(mp->repaints[i]);
        if (p != nullptr && p->kind != 0) kind = p->kind;
    }
    return kind;
}

// The redraw number: the text after the last '.' of the last repaint of
// the wider set, when it starts with an integer; empty when none.
std::string redrawNumber(const MPainter *mp) {
    const char *name = nullptr;
    // Kind 0 prefixes count here, unlike in trendKind, so the name may come from a different
    // repaint than the trend type.
    for (int i = 0; mp->repaints != nullptr && i < mp->nRepaints; ++i)
        if (trendPrefixOf(mp->repaints[i]) != nullptr) name = mp->repaints[i].source.value.text;
    if (name == nullptr) return "";
    const char *dot = std::strrchr(name, '.');
    const char *text = dot != nullptr ? dot + 1 : name;
    char *end = nullptr;
    (void)std::strtoll(text, &end, 0);
    // Checks just that a number starts the text and returns the text whole:
    // "@MACROActiveTrends.12" gives "12", and an ending of "12ab" gives "12ab". Base 0 also admits
    // hexadecimal and octal forms. A name that stops at the '.' gives an empty string.
    return end != nullptr && end != text ? std::string(text) : std::string();
}

} // namespace

// --- Button -----------------------------------------------------------------------------------

void SE_IB_emitButtonShape(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    emitGroupStart(object, mp, kButton, "korvidButton");
    // Fills the flags that emitSourceElements reads two calls later.
    SE_RPN_checkForRepaints(mp->repaints, mp->nRepaints);
    emit3DFrame(object->index);
    emitSourceElements(object);
    // Blend elements are numbered by their order among the blend repaints, not by repaint index:
    // kinds 5, 79, 42, 79 give blends 0 and 1. SE_IB_emitButtonLogic counts the same way, which
    // ties each script source to its element.
    int blend = 0;
    for (int i = 0; mp->repaints != nullptr && i < mp->nRepaints; ++i)
        if (mp->repaints[i].kind == kBlend)
            SVG_emitBlendSourceElement(blend++, object->index, object->x, object->y, object->width, object->height);
    SVGE_emitButtonOutlineFramwork(object->index);
    SVGE_emitPainterEndTag();
}

void SE_IB_emitButtonLogic(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    const RmaAction *dragH = nullptr, *dragV = nullptr;
    // Either pointer may stay null. They decide on the offset flag, the drag infos and the two
    // drag arguments of the instance call.
    IB_getDragActions(object, &dragH, &dragV);
    int blend = 0;
    constexpr size_t n = std::size(kButtonFamilies);
    emitDrawFunction(
        object, mp,
        [&] {
            // A draggable button moves through the offset as an offset
            // repaint would move it.
            if (dragH != nullptr || dragV != nullptr) g_RpnLogic[kOffsetFlag] = 1;
        },
        [&] { declareFamilies(mp, kButtonFamilies, n, object); },
        [&](const RrpRepaint &r) {
            switch (r.kind) {
            case kBlend: JSCRIPT_emitBlendSource(blend++, r.source.type, nameOf(r.source)); return true;
            case kPressedSource:
            case kDisabledSource:
                // The lookup cannot fail, as both kinds are in kButtonFamilies; removing one from
                // the table would make this a null access.
                JSCRIPT_emitAttrAssignSource(familyOf(r.kind, kButtonFamilies, n)->attr, r.source.type,
                                             nameOf(r.source), 0);
                return true;
            case kPressedState: JSCRIPT_emitAttrAssignment(JSA_SHOW_PRESSED_STATE); return true;
            case kFont:
                // A fixed font is written with its name, style and size, other sources by type and
                // name. A fixed font without an entry writes nothing, yet still counts as handled,
                // so the common assignment is not used either.
                if (r.source.type == VT_FONT) {
                    const FontEntry *f = r.source.value.font;
                    if (f != nullptr) JSCRIPT_emitFontAssignment(f->name, r.source.type, f->style, f->size);
                } else {
                    JSCRIPT_emitAttrAssignSource(JSA_USEFONT, r.source.type, nameOf(r.source), 0);
                }
                return true;
            default: return false;
            }
        },
        [&] {
            // The button applies its own families before the common attributes; the bar graph and
            // the file viewer do it the other way round.
            applyFamilies(mp, kButtonFamilies, n);
            SE_RPN_setAttr();
        });
    SE_IB_emitButtonActionFunctions(object, mp);
    if (dragH != nullptr) emitDragInfo(object->index, dragH, true);
    if (dragV != nullptr) emitDragInfo(object->index, dragV, false);
    JSCRIPT_emit_PainterInstance(object, mp, kButton, dragH != nullptr, dragV != nullptr, nullptr);
}

// --- Bar graph and circular gauge ---------------------------------------------------------------------

void SE_BG_emitBargraphShape(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    emitGroupStart(object, mp, kBargraph, "korvidBargraph");
    // The group is closed at once, with no frame or source elements inside, unlike the button's.
    SVGE_emitPainterEndTag();
}

void SE_BG_emitBargraphLogic(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    constexpr size_t n = std::size(kBargraphFamilies);
    emitDrawFunction(
        object, mp, nullptr, [&] { declareFamilies(mp, kBargraphFamilies, n, object); },
        [&](const RrpRepaint &r) {
            const KindFamily *f = familyOf(r.kind, kBargraphFamilies, n);
            if (f == nullptr) return false;
            // Fixed kinds ignore the repaint's source. The others pass its type, its name if it is
            // text, and its color value.
            if (fixedAssignment(r.kind))
                JSCRIPT_emitAttrAssignment(f->attr);
            else
                JSCRIPT_emitAttrAssignSource(f->attr, r.source.type, nameOf(r.source), r.source.value.color);
            return true;
        },
        [&] {
            SE_RPN_setAttr();
            // Any one of these kinds makes the bar graph a gauge. The line stands outside the
            // repaints' conditions, so it applies even when none of them holds. Kind 33 has no
            // family in the table and takes the common assignment.
            if (hasRepaint(mp, 33) || hasRepaint(mp, 34) || hasRepaint(mp, 35)) write("    this.isGauge = true;\n");
            applyFamilies(mp, kBargraphFamilies, n);
        });
    JSCRIPT_emit_PainterInstance(object, mp, kBargraph, 0, 0, nullptr);
}

// --- Drop-down list -------------------------------------------------------------------------------------

void SE_DDL_emitDropDownShape(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    emitGroupStart(object, mp, kDropDown, "korvidDropDown");
    SE_RPN_checkForRepaints(mp->repaints, mp->nRepaints);
    emit3DFrame(object->index);
    emitSourceElements(object);
    SVGE_emitPainterEndTag();
}

void SE_DDL_emitDropDownLogic(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    // Without callbacks every repaint gets the common assignment, and SE_RPN_setAttr closes the
    // function.
    emitDrawFunction(object, mp, nullptr, nullptr, nullptr, nullptr);
    // With no enabled action none of the four functions is written, and the instance call follows
    // directly.
    if (SE_AC_checkIfAnyActionExceptDisabled(mp) != 0) {
        if (hasAction(mp, 0) || hasAction(mp, 3))
            emitListFunction(object, "MouseDown", true,
                             [&] { emitListActions(mp, listDownAction, SE_DDL_emitDropDownAction); });
        if (hasAction(mp, 1))
            emitListFunction(object, "MouseUp", true, [&] {
                emitListActions(mp, [](const RmaAction &a) { return a.trigger == 1; }, SE_DDL_emitDropDownAction);
            });
        // This function and initDDL are written without a test for matching actions, so their
        // bodies may be empty.
        emitListFunction(object, "onGain", true, [&] {
            emitListActions(mp, [](const RmaAction &a) { return a.trigger == 4; }, SE_DDL_emitDropDownAction);
        });
        emitListFunction(object, "initDDL", false, [&] {
            // Chosen by kind alone, whatever the trigger. A list-items action on trigger 0 is thus
            // written twice: here as one addDDLInfo call per item, and in MouseDown as a single
            // execDDLAct call.
            emitListActions(
                mp, [](const RmaAction &a) { return a.kind == kListItems; },
                [](const RmaAction *a) {
                    for (int i = 0; a->params != nullptr && i < a->paramCount; ++i) {
                        JSCRIPT_fprintf(nullptr, "this.addDDLInfo(%i, \"", a->params[i].type);
                        literal(nameOf(a->params[i]));
                        write("\");\n");
                    }
                });
        });
    }
    JSCRIPT_emit_PainterInstance(object, mp, kDropDown, 0, 0, nullptr);
}

// --- File viewer -------------------------------------------------------------------------------------------

void SF_FV_emitTextField_POP_UP_ACTION(void) {
    const RmaAction *popUp = g_POP_UP_ACTIONPtr;
    if (popUp == nullptr) return;
    // The condition is written again because the block it had in the action loop has already been
    // closed.
    const int header = SE_COND_emitLogicCondition(&popUp->condition);
    write("    this.activateEditMode(true);\n");
    if (header != 0) SE_COND_emit_endBlock(&popUp->condition);
}

void SE_FV_emitFileViewerShape(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    emitGroupStart(object, mp, kFileViewer, "korvidFileViewer");
    emit3DFrame(object->index);
    SVGE_emitPainterEndTag();
}

void SE_FV_emitFileViewerLogic(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    // Clears what an earlier painter may have left, which would otherwise give this viewer an edit
    // mode it did not ask for.
    g_POP_UP_ACTIONPtr = nullptr;
    constexpr size_t n = std::size(kFileViewerFamilies);
    emitDrawFunction(
        object, mp, nullptr, [&] { declareFamilies(mp, kFileViewerFamilies, n, object); },
        [&](const RrpRepaint &r) {
            // Grid rows and columns take the common assignment.
            if (r.kind == 10 || r.kind == 11) return false;
            // Kinds 10 and 11 are turned away above, but they stay in the table because their
            // families still need declaring and applying.
            const KindFamily *f = familyOf(r.kind, kFileViewerFamilies, n);
            if (f == nullptr) return false;
            JSCRIPT_emitAttrAssignment(f->attr);
            return true;
        },
        [&] {
            SE_RPN_setAttr();
            applyFamilies(mp, kFileViewerFamilies, n);
        });
    if (SE_AC_checkIfAnyActionExceptDisabled(mp) != 0) {
        // MouseDown has to be written before MouseUp, since a pop-up action met here is turned
        // into script at the end of MouseUp.
        if (hasAction(mp, 0) || hasAction(mp, 3))
            emitListFunction(object, "MouseDown", true,
                             [&] { emitListActions(mp, listDownAction, SE_FV_emitFileViewerAction); });
        // A pop-up action met so far asks for the release function.
        if (hasAction(mp, 1))
            emitListFunction(object, "MouseUp", true, [&] {
                emitListActions(mp, [](const RmaAction &a) { return a.trigger == 1; }, SE_FV_emitFileViewerAction);
                // Must follow the action loop, which may itself store the pop-up action. It writes
                // nothing when none was met.
                SF_FV_emitTextField_POP_UP_ACTION();
            });
        if (hasAction(mp, 4))
            emitListFunction(object, "onGain", true, [&] {
                emitListActions(mp, [](const RmaAction &a) { return a.trigger == 4; }, SE_FV_emitFileViewerAction);
            });
    }
    JSCRIPT_emit_PainterInstance(object, mp, kFileViewer, 0, 0, nullptr);
    // Drops the pointer into this painter's actions so that it does not outlast the call.
    g_POP_UP_ACTIONPtr = nullptr;
}

// --- Graphic plot -------------------------------------------------------------------------------------------

void SE_GP_emitGraphicPShape(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    const int trend = trendKind(mp);
    if (trend == 0) {
        emitGroupStart(object, mp, kGraphic, "korvidGraph");
        SVGE_emitPainterEndTag();
        return;
    }
    const int i = object->index, x = object->x, y = object->y, w = object->width, h = object->height;
    // The trend type, such as 101, stands in for kGraphic as painter type; the logic passes the
    // same number to the instance call.
    emitGroupStart(object, mp, trend, "korvidTrend");
    SVGE_fprintf(nullptr, "<g id=\"tx_obj_trend_control_%i_group\">\n", i);
    emit3DFrame(i);
    // The viewBox starts at 0 and has the object's size, so content uses coordinates local to the
    // plot. An object at 10, 20 of size 300 by 100 gets viewBox "0 0 300 100".
    SVGE_fprintf(nullptr,
                 "<svg id=\"trend_%i_control_svg\" class=\"trend\" x=\"%i\" y=\"%i\" width=\"%i\" height=\"%i\" "
                 "viewBox=\"0 0 %i %i\">\n",
                 i, x, y, w, h, w, h);
    SVGE_writeStr("</svg>\n");
    // Comes after the control SVG and so is painted over it. With preserveAspectRatio "none" the
    // curves may stretch differently in width and height if the viewBox no longer matches the
    // size.
    SVGE_fprintf(nullptr,
                 "<svg id=\"trend_%i_curves_svg\" class=\"trend\" x=\"%i\" y=\"%i\" width=\"%i\" height=\"%i\" "
                 "viewBox=\"0 0 %i %i\" preserveAspectRatio=\"none\">\n",
                 i, x, y, w, h, w, h);
    SVGE_fprintf(nullptr, "<g id=\"trend_%i_curves_group\"></g>\n", i);
    SVGE_writeStr("</svg>\n");
    SVGE_writeStr("</g>\n");
    SVGE_emitPainterEndTag();
}

void SE_GP_emitGraphicPLogic(VadObject *object) {
    const MPainter *mp = partOf(object);
    if (mp == nullptr) return;
    const int trend = trendKind(mp);
    if (trend == 0) {
        emitDrawFunction(object, mp, nullptr, nullptr, nullptr, nullptr);
    } else {
        // A trend does not use emitDrawFunction: its repaints yield no assignments, just the
        // OnRedraw call. Without a redraw number the function is still written, with an empty
        // body.
        JSCIPT_emitDrawFuncBegin(object->index);
        const std::string redraw = redrawNumber(mp);
        if (!redraw.empty()) {
            write("this.OnRedraw('");
            literal(redraw.c_str());
            write("');");
        }
        JSCIPT_emitFuncEnd();
    }
    SE_IB_emitButtonActionFunctions(object, mp);
    JSCRIPT_emit_PainterInstance(object, mp, trend != 0 ? trend : kGraphic, 0, 0, nullptr);
}
