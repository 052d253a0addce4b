/*
 * Writes the view of the shape painters in two separate halves: an SVG group that places the
 * painter, and script that repaints it and runs its actions. The script half goes through
 * emitDrawFunction, which turns the repaint list into declarations, conditional assignments and
 * applications, while DrawHooks lets a painter add its own lines at fixed points. The order
 * matters because SE_RPN_checkForRepaints fills the shared g_RpnLogic flags by which the later
 * steps select their output. Text fields also carry an edit action from one emitted function to
 * another through the global g_POP_UP_ACTIONPtr.
 */
#include "editor/webeditor/html5_shapes.h"

#include "editor/base/logger.h"
#include "editor/graphics/font.h"
#include "editor/graphics/line.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/polygon.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_logic.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_vm.h"

#include <functional>

namespace {

constexpr int kTypeRectangle = 1, kTypeLine = 2, kTypeTextField = 5, kTypeEvent = 6, kTypeOval = 7;
constexpr uint16_t kKindInnerFill = 89, kKindLineEnd = 47, kKindFont = 42;
// An index into g_RpnLogic, not a repaint kind; it is valid only after SE_RPN_checkForRepaints has
// run for the painter in question.
constexpr int kFlagEditSource = 19;
constexpr int kTriggerMouseDown = 0, kTriggerMouseUp = 1, kTriggerShown = 2, kTriggerCyclic = 4, kTriggerLost = 5;

// The cast is unchecked, so the caller must know that the object is an MP_ShapeObject. The painter
// is a pointer here and may be null.
MPainter *shapePart(VadObject *object) { return reinterpret_cast<MP_ShapeObject *>(object)->painter; }
MPainter *inlinePart(VadObject *object) { return VM_inlinePart(object); }

// Looks at the kind alone and ignores the repaint's condition: a variable must be declared even if
// its assignment runs only now and then.
bool hasKind(const MPainter *p, uint16_t kind) {
    if (p == nullptr || p->repaints == nullptr) return false;
    for (int i = 0; i < p->nRepaints; ++i)
        if (p->repaints[i].kind == kind) return true;
    return false;
}

// Null for a value that is not text; the assignment emitter then has the type alone to go by.
const char *nameOf(const VadInfo &info) { return VI_isText(info) ? info.value.text : nullptr; }

// The text passes as an argument rather than as the format, so a percent sign in script stays as
// it is.
void write(const char *text) { JSCRIPT_fprintf(nullptr, "%s", text); }

// What a painter adds to the common draw function: declarations after the
// common ones, its own assignment of a repaint (true when it wrote one in
// place of the common one), and its applications before and after the
// common ones.
struct DrawHooks {
    std::function<void()> declare;
    // Returning true suppresses the common assignment of that repaint, even if the hook wrote
    // nothing for it.
    std::function<bool(const RrpRepaint &)> assign;
    std::function<void()> apply;
    std::function<void()> applyAfter;
};

// Each hook may be empty and is tested before its call. A painter without repaints still gets a
// complete draw function, since the count is then 0.
void emitDrawFunction(const VadObject *object, const MPainter *p, const DrawHooks &hooks) {
    JSCIPT_emitDrawFuncBegin(object->index);
    const RrpRepaint *repaints = p != nullptr ? p->repaints : nullptr;
    const int count = repaints != nullptr ? p->nRepaints : 0;
    // Resets the global flags to this painter's repaints. It has to come before the defaults and
    // the applications, which would otherwise follow the flags of the painter emitted before.
    SE_RPN_checkForRepaints(repaints, count);
    SE_RPN_setDefaults(object);
    if (hooks.declare) hooks.declare();
    for (int i = 0; i < count; ++i) {
        const RrpRepaint &r = repaints[i];
        // A condition that holds always opens no block; the result is kept so that a block end is
        // written only where a header was.
        const int header = SE_COND_emitLogicCondition(&r.condition);
        if (!hooks.assign || !hooks.assign(r)) SE_CR_emitCommonRepaintLogic(i, &r);
        if (header != 0) SE_COND_emit_endBlock(&r.condition);
    }
    // Applications stand outside the if-blocks, so they run on each draw with either the declared
    // default or the last assignment whose condition held.
    if (hooks.apply) hooks.apply();
    SE_RPN_setAttr();
    if (hooks.applyAfter) hooks.applyAfter();
    JSCIPT_emitFuncEnd();
}

// The draw function, the action functions and the instance of a shape.
void emitShapeLogic(VadObject *object, MPainter *p, int painterType, const DrawHooks &hooks,
                    const VadObject *pointsObject = nullptr) {
    emitDrawFunction(object, p, hooks);
    SE_IB_emitButtonActionFunctions(object, p);
    JSCRIPT_emit_PainterInstance(object, p, painterType, 0, 0, pointsObject);
}

// A group of the painter type and class holding the 3D-frame group.
void emitFramedGroup(const VadObject *object, const MPainter *p, int painterType, const char *className,
                     const std::function<void()> &after = {}) {
    // The group starts hidden if some repaint can hide the painter, leaving it to the script to
    // show it.
    SVGE_emitPainterStartTagExt(object->index, painterType, SE_CR_checkIfAnyHideCond(p), className);
    SVGE_emitMultiSVGElementRepaintStartTag_3DFrame(object->index);
    SVGE_emitMultiSVGElementRepaintEndTag();
    // Runs after the frame group is closed but inside the painter's group, so what it adds is
    // drawn above the frame, as SVG paints in document order.
    if (after) after();
    SVGE_emitPainterEndTag();
}

// Any shape value other than polyline counts as a polygon.
int polygonType(const PolygonObject *g) { return g->shape == PG_SHAPE_POLYLINE ? PG_SHAPE_POLYLINE : PG_SHAPE_POLYGON; }

// The line end of either shape kind is a value of pLEnd, never a common
// assignment.
bool lineEndAssignment(const RrpRepaint &r) {
    if (r.kind != kKindLineEnd) return false;
    JSCRIPT_emitAttrAssignSource(JSA_PAINTLINEEND, r.source.type, nameOf(r.source), 0);
    return true;
}

// Actions of the trigger inside their if-headers; the text field's edit
// actions (kinds 3 and 4) write nothing and become the pending pop-up.
void emitTextFieldActions(const MPainter *p, int trigger) {
    // Reads p->actions without a null test; the caller first makes sure that the painter has
    // actions.
    for (int i = 0; i < p->nActions; ++i) {
        const RmaAction &a = p->actions[i];
        // Compares the trigger before writing the header, so actions of other triggers leave no
        // empty block behind.
        if (a.trigger != trigger) continue;
        const int header = SE_COND_emitLogicCondition(&a.condition);
        if (a.kind == 3 || a.kind == 4)
            g_POP_UP_ACTIONPtr = const_cast<RmaAction *>(&a);
        else
            SE_AC_emitAction(&a);
        // An edit action still gets its header and end, which leaves an empty if-block; its own
        // condition is written again where the pending action is used.
        if (header != 0) SE_COND_emit_endBlock(&a.condition);
    }
}

} // namespace

// --- Rectangle ------------------------------------------------------------------------------

void SE_RC_emitRectangleShape(VadObject *object) {
    if (object == nullptr) return;
    SVGE_emitPainterStartTagExt(object->index, kTypeRectangle, SE_CR_checkIfAnyHideCond(shapePart(object)),
                                "korvidRectangle");
    SVGE_emitPainterEndTag();
}

void SE_RC_emitRectangleLogic(VadObject *object) {
    if (object == nullptr) return;
    MPainter *p = shapePart(object);
    // Declaration and application depend on the same test, so the script never applies a variable
    // it did not declare.
    const bool innerFill = hasKind(p, kKindInnerFill);
    DrawHooks hooks;
    if (innerFill) {
        // Starting from false gives setInnerFill a value even on a draw where no assignment ran.
        hooks.declare = [] { write("    var innerF = false;\n"); };
        hooks.apply = [] { write("    this.setInnerFill(innerF);\n"); };
    }
    emitShapeLogic(object, p, kTypeRectangle, hooks);
}

// --- Line -------------------------------------------------------------------------------------

void SE_LN_emitLine(int x1, int y1, int x2, int y2, Color colour, int style, int width) {
    SVGE_emitSVGLineStart(x1, y1, x2, y2);
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    SVGE_emitAttr_stroke(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                         static_cast<int>((colour >> 16) & 0xFFu));
    // A solid line of width 0 or 1 relies on SVG's default stroke width of 1.
    if (style == 0 && width < 2) {
        SVGE_emitSVGLineEnd();
        return;
    }
    // The pattern grows with the width: at width 3, style 2 writes "3 3" and style 1 writes "18
    // 3".
    if (style == 2)
        SVGE_emitAttr_dashArray(width, width);
    else if (style == 1)
        SVGE_emitAttr_dashArray(6 * width, width);
    SVGE_emitAttr_strokeWidth(width);
    SVGE_emitSVGLineEnd();
}

void SE_LN_emitLineShape(VadObject *object) {
    if (object == nullptr) return;
    auto *line = reinterpret_cast<LinePainter *>(object);
    // The line holds its painter by value, so the address taken here is not null, unlike the
    // pointer of the other shapes.
    SVGE_emitPainterStartTagExt(object->index, kTypeLine, SE_CR_checkIfAnyHideCond(&line->painter), "korvidLine");
    SE_LN_emitLine(line->startX, line->startY, line->endX, line->endY, object->lineColor, object->lineStyle,
                   object->lineWidth);
    SVGE_emitPainterEndTag();
}

void SE_LN_emitLineLogic(VadObject *object) {
    if (object == nullptr) return;
    emitShapeLogic(object, inlinePart(object), kTypeLine, DrawHooks{});
}

// --- Oval ---------------------------------------------------------------------------------------

void SE_OV_emitOvalShape(VadObject *object) {
    if (object == nullptr) return;
    emitFramedGroup(object, shapePart(object), kTypeOval, "korvidOval");
}

void SE_OV_emitOvalLogic(VadObject *object) {
    if (object == nullptr) return;
    emitShapeLogic(object, shapePart(object), kTypeOval, DrawHooks{});
}

// --- Polygon and polyline ------------------------------------------------------------------------

void SE_PG_emitPolygonShape(VadObject *object) {
    if (object == nullptr) return;
    const auto *g = reinterpret_cast<const PolygonObject *>(object);
    emitFramedGroup(object, g->painter, polygonType(g), "korvidPolygon");
}

void SE_PG_emitPolygonLogic(VadObject *object) {
    if (object == nullptr) return;
    const auto *g = reinterpret_cast<const PolygonObject *>(object);
    const int type = polygonType(g);
    DrawHooks hooks;
    // Set even without a line-end repaint, in which case it answers false each time and the common
    // assignments stand.
    hooks.assign = lineEndAssignment;
    // A polygon's line-end value needs its variable too, or the browser
    // stops the draw function; only a polyline applies it.
    if (hasKind(g->painter, kKindLineEnd)) {
        hooks.declare = [] { write("    var pLEnd = new HMI.InfoType();\n"); };
        // Applied after the common attributes, whereas a rectangle's inner fill comes before them.
        if (type == PG_SHAPE_POLYLINE) hooks.applyAfter = [] { JSCRIPT_emitAttrApplication(JSA_PAINTLINEEND); };
    }
    // The object is passed a second time as the holder of the points, which the instance of a
    // polygon or polyline needs.
    emitShapeLogic(object, g->painter, type, hooks, object);
}

// --- Text field ---------------------------------------------------------------------------------

void SE_TF_emitTextFieldShape(VadObject *object) {
    if (object == nullptr) return;
    const MPainter *p = &reinterpret_cast<TextFieldObject *>(object)->painter;
    // The group is emitted apart from the draw function, so the flags have to be computed here as
    // well.
    SE_RPN_checkForRepaints(p->repaints, p->repaints != nullptr ? p->nRepaints : 0);
    // Copied at once, because g_RpnLogic is shared and any later check overwrites it.
    const bool editSource = g_RpnLogic[kFlagEditSource] != 0;
    emitFramedGroup(object, p, kTypeTextField, "korvidTextField", [&] {
        if (editSource) SVG_emitEditSourceElement(object->index, object->x, object->y, object->width, object->height);
    });
}

void SE_TF_emitTextFieldLogic(VadObject *object) {
    if (object == nullptr) return;
    MPainter *p = &reinterpret_cast<TextFieldObject *>(object)->painter;
    DrawHooks hooks;
    // Without a font repaint neither the variable nor its application is written.
    if (hasKind(p, kKindFont)) {
        hooks.declare = [] { write("    var useFont = new HMI.InfoType();\n"); };
        hooks.assign = [](const RrpRepaint &r) {
            if (r.kind != kKindFont) return false;
            if (r.source.type == VT_FONT) {
                const FontEntry *font = r.source.value.font;
                // A null font entry writes no assignment but still counts as handled, so useFont
                // keeps its fresh InfoType.
                if (font != nullptr)
                    JSCRIPT_emitFontAssignment(font->name != nullptr ? font->name : "", r.source.type, font->style,
                                               font->size);
            } else {
                JSCRIPT_emitAttrAssignSource(JSA_USEFONT, r.source.type, nameOf(r.source), 0);
            }
            return true;
        };
        hooks.apply = [] { JSCRIPT_emitAttrApplication(JSA_USEFONT); };
    }
    // Does not use emitShapeLogic, since the mouse functions need the edit action handled in a way
    // of their own.
    emitDrawFunction(object, p, hooks);
    if (SE_AC_checkIfAnyActionExceptDisabled(p) != 0) {
        // Cleared before both passes. Either trigger may set it, and if several edit actions exist
        // the last one met wins, with mouse-up actions coming after mouse-down ones.
        g_POP_UP_ACTIONPtr = nullptr;
        JSCIPT_emitExecuteActionFuncBegin(object->index, "MouseDown");
        emitTextFieldActions(p, kTriggerMouseDown);
        JSCIPT_emitFuncEnd();
        JSCIPT_emitExecuteActionFuncBegin(object->index, "MouseUp");
        emitTextFieldActions(p, kTriggerMouseUp);
        // Edit mode opens at the end of MouseUp even when the action belongs to mouse down, so its
        // condition is evaluated at release, not at press.
        if (const RmaAction *popUp = g_POP_UP_ACTIONPtr; popUp != nullptr) {
            const int header = SE_COND_emitLogicCondition(&popUp->condition);
            write("    this.activateEditMode(false);\n");
            if (header != 0) SE_COND_emit_endBlock(&popUp->condition);
        }
        JSCIPT_emitFuncEnd();
    }
    JSCRIPT_emit_PainterInstance(object, p, kTypeTextField, 0, 0, nullptr);
    // The pointer leads into this painter's action array and must not survive into the next
    // painter. It is still set during the instance call above.
    g_POP_UP_ACTIONPtr = nullptr;
}

// --- Event painter -------------------------------------------------------------------------------

void SE_EV_emitEventPShape(VadObject *object) {
    if (object == nullptr) return;
    // Hidden whatever the repaints say: the group is empty and has nothing to show.
    SVGE_emitPainterStartTagExt(object->index, 1, 1, nullptr);
    SVGE_emitPainterEndTag();
}

void SE_EV_emitEventPLogic(VadObject *object) {
    if (object == nullptr) return;
    MPainter *p = inlinePart(object);
    if (SE_AC_checkIfAnyActionExceptDisabled(p) != 0) {
        struct Function {
            int trigger;
            const char *suffix;
        };
        static constexpr Function kFunctions[] = {
            {kTriggerCyclic, "onGain"}, {kTriggerShown, "onRepaint"}, {kTriggerLost, "onLost"}};
        for (const Function &f : kFunctions) {
            // A function is written only for a trigger that has actions of its own.
            if (SE_AC_checkIfAnyActionExceptDisabledByEvent(f.trigger, p) == 0) continue;
            JSCIPT_emitExecuteActionFuncBegin(object->index, f.suffix);
            // Declared once at the top, as the scripts of several actions in this function may
            // share the two variables.
            write("    var atmp1, atmp2;\n");
            SE_IB_emitButtonActions(p, f.trigger);
            JSCIPT_emitFuncEnd();
        }
    }
    JSCRIPT_emit_PainterInstance(object, p, kTypeEvent, 0, 0, nullptr);
}

// Writes 'destination':'source' pairs for the cyclic write actions. An action with an unsuitable
// operand is logged and skipped, and the loop goes on with the next one.
void SE_EV_emitEventP_ITQ_Logic(VadObject *object) {
    if (object == nullptr) return;
    const MPainter *p = inlinePart(object);
    if (p->actions == nullptr) return;
    for (int i = 0; i < p->nActions; ++i) {
        const RmaAction &a = p->actions[i];
        if (a.trigger != kTriggerCyclic || a.kind != RM_KIND_WRITE) continue;
        if (a.source.type != VT_STRING) {
            err_append(0, "SE_EV_emitEventP_ITQ_Action: only T_STRING as source allowed!\n", nullptr);
            continue;
        }
        if (a.destination.type != VT_CO) {
            err_append(0, "SE_EV_emitEventP_ITQ_Action: only T_CONTAINER as destination allowed\n", nullptr);
            continue;
        }
        // One literal per entry: no line end may fall inside it.
        if (VMEmit.firstEntry == 0) write(",\n");
        write("'");
        JSCRIPT_writeEncodedVarToFile(nameOf(a.destination) != nullptr ? nameOf(a.destination) : "");
        write("':'");
        JSCRIPT_writeEncodedVarToFile(nameOf(a.source) != nullptr ? nameOf(a.source) : "");
        write("'");
        // Cleared only after a whole entry, so a skipped action causes no stray comma. The flag
        // outlives the call, which lets the entries of several painters form one list.
        VMEmit.firstEntry = 0;
    }
}
