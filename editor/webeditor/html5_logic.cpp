/*
 * Turns an object's repaint and action records into the JavaScript of its draw, check and event
 * functions, ending with the statement that registers the object. SE_RPN_checkForRepaints
 * condenses the repaint list into the bytes of g_RpnLogic, and SE_RPN_setDefaults and
 * SE_RPN_setAttr read them to choose which attributes to declare and apply, so it must run before
 * both for the same object. Assignments and actions may be wrapped in an if-block:
 * SE_COND_emitLogicCondition opens it and SE_COND_emit_endBlock must close it before the next
 * condition starts, because ifOpened and g_nestedLogic are shared between them.
 * JSCRIPT_emit_PainterInstance writes the three check functions first and then the object literal
 * that refers to them.
 */
#include "editor/webeditor/html5_logic.h"

#include "common/services.h"
#include "editor/graphics/font.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/polygon.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"
#include "editor/runtime/teqif.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"

#include <cstring>
#include <string>

namespace {

// Flag bytes of g_RpnLogic.
enum : int {
    F_INTERIOR_COLOUR = 0,
    F_HAS_INTERIOR = 1,
    F_OUTLINE_COLOUR = 2,
    F_HAS_OUTLINE = 3,
    F_TEXT_COLOUR = 4,
    F_BAR_COLOUR = 5,
    F_HIDE = 6,
    F_OFFSET = 7,
    F_ROTATION_FIRST = 8, // 8..12: angle, centre offsets, absolute centre
    F_ROTATION_LAST = 12,
    F_SCALE = 18,
    F_EDIT_SOURCE = 19,
    F_PAINT_SOURCE = 20,
    // No repaint kind maps to this byte; SE_RPN_checkForRepaints sets it when a repaint carries a
    // real condition.
    F_REPAINT_VISIBLE = 23,
    F_MIN_ANGLE = 24,
    F_MAX_ANGLE = 25,
    F_TEXT_V1 = 36,
    F_TEXT_H1 = 37,
    F_TEXT_H2 = 38,
    F_TEXT_V2 = 39,
    F_3D_FRAME = 40,
    // The counter takes four whole bytes, so a new flag must not be given a value from 44 to 47.
    F_BLEND_COUNT = 44, // 44..47: a 32-bit counter
    F_RELOAD = 49,
    F_FORMAT = 50,
    F_TCR_FORMAT = 51,
    F_TCR_UNIT = 52,
    F_TCR_GAIN = 53,
    F_TCR_OFFSET = 54,
    F_TCR_MIN = 55,
    F_TCR_MAX = 56,
    F_CELL_TEXT = 57,
    F_INNER_FILL = 58,
    F_MULTI_LINE = 34,
};

// Repaint kind to flag byte (a kind may set a second one).
struct FlagRow {
    uint16_t kind;
    // Index into g_RpnLogic of the byte to set.
    int8_t flag;
    // A further byte to set, or -1 for none.
    int8_t second;
};
// Several kinds may share one byte: 52 to 55 all set byte 7, so one offset variable serves the
// four of them. Kind 34 sets byte 18 and also byte 24, kind 35 byte 18 and byte 25. A kind without
// a row here sets no flag of its own.
constexpr FlagRow kFlagRows[] = {
    {39, 0, -1},  {41, 1, -1},  {38, 2, -1},  {40, 3, -1},  {62, 4, -1},  {58, 5, -1},  {2, 6, -1},   {51, 6, -1},
    {52, 7, -1},  {53, 7, -1},  {54, 7, -1},  {55, 7, -1},  {56, 8, -1},  {63, 9, -1},  {64, 10, -1}, {65, 11, -1},
    {66, 12, -1}, {12, 13, -1}, {29, 14, -1}, {48, 15, -1}, {10, 16, -1}, {11, 17, -1}, {33, 18, -1}, {34, 18, 24},
    {35, 18, 25}, {5, 19, -1},  {1, 20, -1},  {77, 21, -1}, {78, 22, -1}, {13, 26, -1}, {14, 27, -1}, {31, 28, -1},
    {73, 29, -1}, {22, 30, -1}, {26, 31, -1}, {24, 32, -1}, {74, 33, -1}, {76, 34, -1}, {50, 35, -1}, {6, 36, -1},
    {7, 37, -1},  {8, 38, -1},  {30, 39, -1}, {44, 40, -1}, {28, 49, -1}, {67, 50, -1}, {80, 51, -1}, {83, 52, -1},
    {94, 53, -1}, {95, 54, -1}, {81, 55, -1}, {82, 56, -1}, {57, 57, -1}, {89, 58, -1}, {47, 59, -1}, {70, 60, -1},
    {42, 61, -1},
};
// Counted rather than flagged, which is why it has no row in kFlagRows.
constexpr uint16_t kBlendKind = 79;

// Meaningful only after SE_RPN_checkForRepaints has run for the current object; before that the
// byte still describes the previous one.
bool flag(int byte) { return g_RpnLogic[byte] != 0; }
// Both ends are included, so 8 and 12 test five bytes.
bool anyOf(int first, int last) {
    for (int i = first; i <= last; ++i)
        if (flag(i)) return true;
    return false;
}

// Whether the flags select a family's declaration and application.
bool selected(JsAttr attr) {
    // SE_RPN_setDefaults and SE_RPN_setAttr both ask here, which keeps a variable's declaration
    // and its application in step.
    switch (attr) {
    case JSA_USEINTERIORCOLOR: return flag(F_INTERIOR_COLOUR);
    case JSA_HASINTERIOR: return flag(F_HAS_INTERIOR);
    case JSA_USETEXTCOLOR: return flag(F_TEXT_COLOUR);
    // Any of the two bytes of each direction (the four tested as one word).
    case JSA_TEXT_V_POS: return flag(F_TEXT_V1) || flag(F_TEXT_V2);
    case JSA_TEXT_H_POS: return flag(F_TEXT_H1) || flag(F_TEXT_H2);
    case JSA_USEOUTLINECOLOR: return flag(F_OUTLINE_COLOUR);
    case JSA_HASOUTLINE: return flag(F_HAS_OUTLINE);
    case JSA_EDIT_SOURCE: return flag(F_EDIT_SOURCE);
    case JSA_PAINT_SOURCE: return flag(F_PAINT_SOURCE);
    // Asks for the whole 32-bit count. Testing the first byte like a flag would fail on a
    // little-endian machine for 256 entries, where that byte is 0.
    case JSA_BLEND_SOURCE: return SE_RPN_blendCount() > 0;
    case JSA_HIDE: return flag(F_HIDE);
    case JSA_RpnVisible: return flag(F_REPAINT_VISIBLE);
    case JSA_RpnOffset: return flag(F_OFFSET);
    // One variable holds the angle and the centre values, so a single rotation repaint of the five
    // is enough to need it.
    case JSA_RpnAngle: return anyOf(F_ROTATION_FIRST, F_ROTATION_LAST);
    case JSA_RELOADFILEPERIODE: return flag(F_RELOAD);
    case JSA_USE_FORMAT: return flag(F_FORMAT);
    case JSA_USE_TCR_UNIT: return flag(F_TCR_UNIT);
    case JSA_USE_TCR_FORMAT: return flag(F_TCR_FORMAT);
    case JSA_USE_TCR_GAIN: return flag(F_TCR_GAIN);
    case JSA_USE_TCR_OFFSET: return flag(F_TCR_OFFSET);
    case JSA_USE_TCR_MINVALUE: return flag(F_TCR_MIN);
    case JSA_USE_TCR_MAXVALUE: return flag(F_TCR_MAX);
    case JSA_ISMULTILINE: return flag(F_MULTI_LINE);
    case JSA_INNER_FILL_RECT: return flag(F_INNER_FILL);
    case JSA_USE_3D_FRAME: return flag(F_3D_FRAME);
    case JSA_DRAW_CELL_TXT_ON_XLINES: return flag(F_CELL_TEXT);
    // A family without a case is neither declared nor applied, even when it is added to the two
    // tables below.
    default: return false;
    }
}

// The order here is the order of the declarations in the script. A new family needs an entry here,
// one in kApplications and a case in selected().
constexpr JsAttr kDeclarations[] = {
    JSA_USEINTERIORCOLOR, JSA_HASINTERIOR,      JSA_USETEXTCOLOR,      JSA_TEXT_V_POS,     JSA_TEXT_H_POS,
    JSA_USEOUTLINECOLOR,  JSA_HASOUTLINE,       JSA_EDIT_SOURCE,       JSA_PAINT_SOURCE,   JSA_BLEND_SOURCE,
    JSA_HIDE,             JSA_RpnVisible,       JSA_RpnOffset,         JSA_RpnAngle,       JSA_RELOADFILEPERIODE,
    JSA_USE_FORMAT,       JSA_USE_TCR_UNIT,     JSA_USE_TCR_FORMAT,    JSA_USE_TCR_GAIN,   JSA_USE_TCR_OFFSET,
    JSA_USE_TCR_MINVALUE, JSA_USE_TCR_MAXVALUE, JSA_ISMULTILINE,       JSA_INNER_FILL_RECT, JSA_USE_3D_FRAME,
    JSA_DRAW_CELL_TXT_ON_XLINES,
};
// The repaint-visibility variable is declared and never applied.
constexpr JsAttr kApplications[] = {
    JSA_USEINTERIORCOLOR, JSA_HASINTERIOR,      JSA_USETEXTCOLOR,     JSA_TEXT_V_POS,      JSA_TEXT_H_POS,
    JSA_USEOUTLINECOLOR,  JSA_HASOUTLINE,       JSA_EDIT_SOURCE,      JSA_PAINT_SOURCE,    JSA_BLEND_SOURCE,
    JSA_HIDE,             JSA_RpnOffset,        JSA_RpnAngle,         JSA_USE_FORMAT,      JSA_RELOADFILEPERIODE,
    JSA_USE_TCR_UNIT,     JSA_USE_TCR_FORMAT,   JSA_USE_TCR_GAIN,     JSA_USE_TCR_OFFSET,  JSA_USE_TCR_MINVALUE,
    JSA_USE_TCR_MAXVALUE, JSA_ISMULTILINE,      JSA_USE_3D_FRAME,     JSA_INNER_FILL_RECT, JSA_DRAW_CELL_TXT_ON_XLINES,
};

// The common assignment of each repaint kind that has one.
enum class How { Flag, Source, V1, H1, Offset, Angle };
// Ties a repaint kind to the writer that produces its assignment; how decides which writer is
// called and what arg means to it.
struct CommonAssignment {
    uint16_t kind;
    How how;
    // A JsAttr for Flag and Source, the position value 1 or 2 for V1 and H1, the field number of
    // the offset or angle writer for Offset and Angle.
    int arg; // the family, the position or the field
};
// Kinds must stay unique, since the search stops at the first match. The angle fields do not
// follow the order of the kinds: 63 and 64 are the added centre offsets (fields 3 and 4), while 65
// and 66 are the absolute centre (fields 1 and 2).
constexpr CommonAssignment kCommonAssignments[] = {
    {2, How::Flag, JSA_HIDE},
    {51, How::Flag, JSA_HIDE},
    {6, How::V1, 1},
    {30, How::V1, 2},
    {7, How::H1, 1},
    {8, How::H1, 2},
    {41, How::Flag, JSA_HASINTERIOR},
    {40, How::Flag, JSA_HASOUTLINE},
    {38, How::Source, JSA_USEOUTLINECOLOR},
    {62, How::Source, JSA_USETEXTCOLOR},
    {39, How::Source, JSA_USEINTERIORCOLOR},
    {5, How::Source, JSA_EDIT_SOURCE},
    {1, How::Source, JSA_PAINT_SOURCE},
    {52, How::Offset, 0},
    {53, How::Offset, 1},
    {54, How::Offset, 2},
    {55, How::Offset, 3},
    {56, How::Angle, 0},
    {63, How::Angle, 3},
    {64, How::Angle, 4},
    {65, How::Angle, 1},
    {66, How::Angle, 2},
    {10, How::Flag, JSA_GRID_ROW},
    {11, How::Flag, JSA_GRID_COL},
    {89, How::Flag, JSA_INNER_FILL_RECT},
    {76, How::Flag, JSA_ISMULTILINE},
    {44, How::Flag, JSA_USE_3D_FRAME},
    {67, How::Source, JSA_USE_FORMAT},
    {28, How::Source, JSA_RELOADFILEPERIODE},
    {80, How::Source, JSA_USE_TCR_FORMAT},
    {83, How::Source, JSA_USE_TCR_UNIT},
    {94, How::Source, JSA_USE_TCR_GAIN},
    {95, How::Source, JSA_USE_TCR_OFFSET},
    {81, How::Source, JSA_USE_TCR_MINVALUE},
    {82, How::Source, JSA_USE_TCR_MAXVALUE},
    {57, How::Source, JSA_DRAW_CELL_TXT_ON_XLINES},
};

// The name of an info holding a text; null for colours and fonts.
const char *nameOf(const VadInfo &info) { return VI_isText(info) ? info.value.text : nullptr; }

// The text goes in as an argument and not as the format, so a percent sign in a script or a name
// is written as it stands.
void write(const char *text) { JSCRIPT_fprintf(nullptr, "%s", text); }
// Writes the escaped inside of a literal; the surrounding quotes have to come from the caller's
// own text.
void literal(const char *text) { JSCRIPT_writeEncodedVarToFile(text); }

// Kinds the action checks and walks pass over.
bool disabledKind(uint16_t kind) { return kind == 15 || kind == 20 || kind == 36 || kind == 47 || kind == 48; }
// The two kinds that feed the disabled check. Both are also in disabledKind, so they do not count
// as actions elsewhere.
bool disableAction(uint16_t kind) { return kind == 15 || kind == 20; }

// --- Conditions ---------------------------------------------------------------------------

bool holdsAlways(const CoLogicCondition *c) {
    // Callers treat this as "write no if-header", so a missing condition leaves the statement
    // unconditional.
    if (c == nullptr || c->op == CO_LOGIC_ALWAYS) return true;
    // A record loaded without condition: operator 0 and no operand.
    return c->op == 0 && (c->kind1 == CO_OPERAND_NONE || c->operand1 == nullptr);
}

// These operators put a "!" before the first operand. For 6 and 7 the joiner carries a second one,
// so 6 gives !a && !b, while 3 has no joiner and gives just !a.
bool negated(uint32_t op) { return op == 3 || op == 6 || op == 7; }

// Null means that the second operand is not written at all, as for operator 3.
const char *joinerOf(uint32_t op) {
    switch (op) {
    case 1: return " && ";
    case 2: return " || ";
    case 5: return " != ";
    case 6: return " && !";
    case 7: return " || !";
    case 8: return " == ";
    default: return nullptr;
    }
}

// The depth is raised around the operand so that a nested condition written by
// SE_COND_emitExpression can tell it is inside another one and leaves the header open. It must be
// lowered again by the same amount.
void emitOperand(uint32_t kind, const void *operand) {
    ++g_nestedLogic;
    SE_COND_emitExpression(kind, operand);
    --g_nestedLogic;
}

// The header's text of a condition that does not hold always.
void emitLogic(const CoLogicCondition *c) {
    // Only the outermost call finds ifOpened at 0; it resets the depth and writes the "if(". A
    // nested call finds it at 1 and adds just its own negation. The value stays 1 until
    // SE_COND_emit_endBlock, so a second condition started before that would come out without its
    // "if(".
    if (ifOpened == 0) {
        g_nestedLogic = 0;
        write(negated(c->op) ? "    if( !" : "    if(");
    } else if (negated(c->op)) {
        write(" !");
    }
    ifOpened = 1;
    emitOperand(c->kind1, c->operand1);
    if (const char *joiner = joinerOf(c->op); joiner != nullptr) {
        write(joiner);
        emitOperand(c->kind2, c->operand2);
    }
    // The depth is back at 0 only in the outermost call, which closes the header and opens the
    // block. For operator 1 with a nested operator 3 on A as first operand and B as second, the
    // text is "if(( !A) && B)" and then the brace.
    if (g_nestedLogic == 0) write(")\n    {\n");
}

// A comparison operand: a source read, or an empty text for none.
void emitComparisonOperand(const char *text, int type) {
    // An empty string takes the place of a missing operand so that HMI.CMP still gets its full
    // number of arguments.
    if (text == nullptr)
        write("''");
    else
        JSCRIPT_emit_Source(text, type);
}

// --- Actions ------------------------------------------------------------------------------

// A parameter's type and text ('' for none).
int paramType(const RmaAction &a, int i) { return a.params != nullptr && i < a.paramCount ? a.params[i].type : 0; }
// Null both for an index past the list and for a parameter that holds no text.
const char *paramText(const RmaAction &a, int i) {
    return a.params != nullptr && i < a.paramCount ? nameOf(a.params[i]) : nullptr;
}

// The format must take exactly one integer and end with the opening quote of the name. The closing
// quote is left to the next text written, which is why so many of those begin with one.
void emitTypeAndName(const char *format, int type, const char *name) {
    JSCRIPT_fprintf(nullptr, format, type);
    literal(name);
}

// Switches the source between two values and writes the result back to that same source.
void emitToggle(const RmaAction &a) {
    SE_AC_emitAction_ReadSource(&a, "atmp1");
    // With two parameters the values are theirs. For 'on' and 'off' a current 'on' becomes 'off',
    // and whatever else is read becomes 'on', so an unexpected value falls back to the first one.
    if (a.paramCount == 2 && a.params != nullptr) {
        const std::string indent(54, ' ');
        // Escaped here because the lines are put together as plain text and then go through
        // write(), which escapes nothing.
        const std::string first = JSCRIPT_escape(paramText(a, 0)), second = JSCRIPT_escape(paramText(a, 1));
        const std::string lines = "\n" + indent + "if(atmp1 == '" + first + "')\n" + indent + "atmp1 = '" + second +
                                  "';\n" + indent + "else\n" + indent + "atmp1 = '" + first + "';\n";
        write(lines.c_str());
    } else {
        // Without a pair of values the toggle runs between '1' and '0'; a reading other than '1'
        // becomes '1'.
        write("    atmp1 = (atmp1 == '1') ? '0':'1';\n");
    }
    // The last argument picks the action's source, not its destination, as the place to write.
    SE_AC_emitAction_WriteSource(&a, "atmp1", 1);
}

// The call has ten arguments in every case: source, destination and three operands, a type and a
// name for each. With one parameter the two missing operands are filled with -1 and null. A count
// outside 1 to 3 writes nothing.
void emitOperation(const RmaAction &a) {
    if (a.paramCount < 1 || a.paramCount > 3 || a.params == nullptr) return;
    emitTypeAndName("HMI.ACT_executeOperation( %i,  '", a.source.type, nameOf(a.source));
    emitTypeAndName("',  %i,  '", a.destination.type, nameOf(a.destination));
    for (int i = 0; i < a.paramCount; ++i) emitTypeAndName("',   %i,  '", paramType(a, i), paramText(a, i));
    switch (a.paramCount) {
    case 1: write("',  -1, null, -1,  null);\n"); break;
    case 2: write("',  -1,  null);\n"); break;
    default: write("');\n"); break;
    }
}

// Action kinds that write nothing.
bool silentKind(uint16_t kind) {
    // Lets SE_AC_emitAction tell a known kind that needs no script from an unknown one, which it
    // logs.
    switch (kind) {
    case 5: case 11: case 15: case 20: case 22: case 23: case 24: case 25: case 36: case 37: case 42: case 43:
    case 47: case 48: return true;
    default: return false;
    }
}

// An action walk of a check function: if-header, the answer, block end;
// false once an action without condition ended the body.
bool emitCheck(const RmaAction &a, const char *answer) {
    // A header of 0 means the answer was written bare. Being a return statement, it ends the
    // generated function there, so the caller has to stop adding text to the body.
    const int header = SE_COND_emitLogicCondition(&a.condition);
    write(answer);
    if (header == 0) return false;
    SE_COND_emit_endBlock(&a.condition);
    return true;
}

// Builds a body that answers true when a matching action's condition holds, and false otherwise.
// Two conditional actions give two if-blocks followed by "return false;".
void emitCheckBody(const MPainter *mp, int trigger, bool leaveOutKind3, const char *indent) {
    const std::string answer = std::string(indent) + "return true;\n";
    if (mp != nullptr && mp->actions != nullptr) {
        for (int i = 0; i < mp->nActions; ++i) {
            const RmaAction &a = mp->actions[i];
            if (a.trigger != trigger || disabledKind(a.kind) || (leaveOutKind3 && a.kind == 3)) continue;
            // After an unconditional "return true;" the closing "return false;" could not be
            // reached, so it is left out.
            if (!emitCheck(a, answer.c_str())) return;
        }
    }
    write((std::string(indent) + "return false;\n").c_str());
}

// Writes one property whose value is a bare function name. The comma at the end relies on a
// further property following; in JSCRIPT_emit_PainterInstance oId always does.
void emitCallback(const char *field, void (*name)(int), int index) {
    write(field);
    name(index);
    write(",\n");
}

} // namespace

// --- Repaint flags ---------------------------------------------------------------------------------

void SE_RPN_checkForRepaints(const RrpRepaint *repaints, int count) {
    // Cleared before the null test, so an object without repaints does not inherit the flags of
    // the one before it.
    std::memset(g_RpnLogic, 0, sizeof g_RpnLogic);
    if (repaints == nullptr) return;
    uint32_t blends = 0;
    for (int i = 0; i < count; ++i) {
        const RrpRepaint &r = repaints[i];
        for (const FlagRow &row : kFlagRows) {
            if (row.kind != r.kind) continue;
            g_RpnLogic[row.flag] = 1;
            if (row.second >= 0) g_RpnLogic[row.second] = 1;
        }
        // The count stops at its maximum instead of wrapping to 0, which would read as no blend
        // source.
        if (r.kind == kBlendKind && blends < UINT32_MAX) ++blends;
        // Looks at the condition alone, so a conditional repaint of a kind without a row in
        // kFlagRows sets this byte as well.
        if (SE_COND_checkIfCondition(&r.condition) != 0) g_RpnLogic[F_REPAINT_VISIBLE] = 1;
    }
    // Copied bytewise because the counter lives inside an array of single bytes; SE_RPN_blendCount
    // reads it back the same way.
    std::memcpy(&g_RpnLogic[F_BLEND_COUNT], &blends, sizeof blends);
}

uint32_t SE_RPN_blendCount(void) {
    uint32_t blends = 0;
    std::memcpy(&blends, &g_RpnLogic[F_BLEND_COUNT], sizeof blends);
    return blends;
}

// Writes the variables with their defaults, so an attribute whose repaint condition does not hold
// still has a value when it is applied. Returns 0 only for a null object.
int SE_RPN_setDefaults(const VadObject *object) {
    if (object == nullptr) return 0;
    for (JsAttr attr : kDeclarations)
        if (selected(attr)) JSCRIPT_emitAttrDeclaration(attr, object->fillColor, object->lineColor);
    return 1;
}

// Needs the same flags as SE_RPN_setDefaults had; a flag set in between would apply a variable
// that was not declared there.
void SE_RPN_setAttr(void) {
    for (JsAttr attr : kApplications)
        if (selected(attr)) JSCRIPT_emitAttrApplication(attr);
}

// Writes the bare assignment. The repaint's condition is not handled here, and a kind outside
// kCommonAssignments writes nothing.
void SE_CR_emitCommonRepaintLogic(int, const RrpRepaint *repaint) {
    if (repaint == nullptr) return;
    const VadInfo &s = repaint->source;
    const char *name = nameOf(s);
    // For a source of another type the colour is just 0; the writer is given the type too and so
    // can tell the cases apart.
    const Color colour = s.type == VI_TYPE_COLOR ? s.value.color : 0;
    for (const CommonAssignment &row : kCommonAssignments) {
        if (row.kind != repaint->kind) continue;
        switch (row.how) {
        case How::Flag: JSCRIPT_emitAttrAssignment(static_cast<JsAttr>(row.arg)); break;
        case How::Source: JSCRIPT_emitAttrAssignSource(static_cast<JsAttr>(row.arg), s.type, name, colour); break;
        case How::V1: JSCRIPT_emitAttrAssignInt(JSA_TEXT_V_POS, row.arg); break;
        case How::H1: JSCRIPT_emitAttrAssignInt(JSA_TEXT_H_POS, row.arg); break;
        case How::Offset: JSCRIPT_emitOffsetAssignment(row.arg, s.type, name); break;
        case How::Angle: JSCRIPT_emitAngleAssignment(row.arg, s.type, name); break;
        }
        return;
    }
}

// Looks for the two kinds that set the hide flag. Their conditions are not examined, so an
// unconditional one counts too.
int SE_CR_checkIfAnyHideCond(const MPainter *mpainter) {
    if (mpainter == nullptr || mpainter->repaints == nullptr) return 0;
    for (int i = 0; i < mpainter->nRepaints; ++i)
        if (mpainter->repaints[i].kind == 2 || mpainter->repaints[i].kind == 51) return 1;
    return 0;
}

// --- Conditions --------------------------------------------------------------------------------------

int SE_COND_checkIfCondition(const CoLogicCondition *condition) { return holdsAlways(condition) ? 0 : 1; }

// Returns 1 when a header and an opening brace were written. The caller must then write the
// guarded text and call SE_COND_emit_endBlock with the same condition.
int SE_COND_emitLogicCondition(const CoLogicCondition *condition) {
    if (holdsAlways(condition)) return 0;
    emitLogic(condition);
    return 1;
}

// Writes one operand of a condition. An operand that is missing or of an unknown kind becomes
// true, which keeps the surrounding expression valid script.
void SE_COND_emitExpression(uint32_t kind, const void *operand) {
    if (operand == nullptr || kind == CO_OPERAND_NONE) {
        write("true");
        return;
    }
    if (kind == CO_OPERAND_COMPARISON) {
        const auto *c = static_cast<const CoCondition *>(operand);
        // For these two operators the answer is fixed, so neither text is read in the browser.
        if (c->op == 0 || c->op == 2) {
            write("(true)");
            return;
        }
        JSCRIPT_fprintf(nullptr, "(HMI.CMP(%i,", c->op);
        emitComparisonOperand(c->text1, c->type1);
        write(",");
        emitComparisonOperand(c->text2, c->type2);
        write("))");
        return;
    }
    if (kind == CO_OPERAND_LOGIC) {
        const auto *nested = static_cast<const CoLogicCondition *>(operand);
        // The parentheses keep the nested condition together. JavaScript binds && tighter than ||,
        // so without them a && (b || c) would be read as (a && b) || c.
        write("(");
        // Beyond the nesting the reader accepts, as for one that holds
        // always: true.
        if (holdsAlways(nested) || g_nestedLogic > CO_MAX_NESTING)
            write("true");
        else
            emitLogic(nested);
        write(")");
        return;
    }
    write("true");
}

// Makes the same test as SE_COND_emitLogicCondition, so a brace is closed only where one was
// opened.
int SE_COND_emit_endBlock(const CoLogicCondition *condition) {
    if (holdsAlways(condition)) return 0;
    write("    }\n");
    // Lets the next condition start with a fresh "if(".
    ifOpened = 0;
    return 1;
}

// --- Actions -------------------------------------------------------------------------------------------

void SE_AC_emitAction_ReadSource(const RmaAction *action, const char *target) {
    if (action == nullptr) return;
    // The last argument is 0, so no declaration is asked for and the target has to exist already;
    // SE_IB_emitButtonActionFunctions declares atmp1 for this.
    JSCRIPT_emit_ReadSource_Advanced(action->source.type, nameOf(action->source), target, 0, 0);
}

// The value is a script expression such as atmp1 or this.xOrg and is written without quotes. A
// nonzero source argument writes to the action's source, 0 to its destination.
int SE_AC_emitAction_WriteSource(const RmaAction *action, const char *value, int source) {
    if (action == nullptr || value == nullptr) return 0;
    const VadInfo &place = source != 0 ? action->source : action->destination;
    // This type takes a form of its own: the value stands where the name otherwise does, and the
    // last argument is an empty string.
    if (place.type == VT_TEQINDEX) {
        write("    HMI.RW_writeSource(HMI.INFO_T_TEQINDEX, ");
        literal(value);
        write(", '');\n");
        return 1;
    }
    const char *name = nameOf(place);
    // A place without a text name writes nothing but still returns 1; 0 is kept for null
    // arguments.
    if (name == nullptr) return 1;
    emitTypeAndName("    HMI.RW_writeSource(%i, '", place.type, name);
    write("', ");
    literal(value);
    write(");\n");
    return 1;
}

int SE_AC_emit_actionConsumedFlag(void) { return 1; }

// Writes the script of one action without its condition, which the caller has to put around it.
// Kinds that go through atmp1 need that variable declared in the enclosing function.
int SE_AC_emitAction(const RmaAction *action) {
    if (action == nullptr) return 1;
    const RmaAction &a = *action;
    const uint16_t kind = a.kind;
    // A view cannot read a file: the value written would be undefined.
    if ((kind == RM_KIND_WRITE || kind == 19) && a.source.type == VT_FILE) {
        err_append_int(0, "SE_AC_emitAction: FILE source not readable in a view, kind %i left out\n", kind);
        return 1;
    }
    switch (kind) {
    case RM_KIND_WRITE:
        SE_AC_emitAction_ReadSource(&a, "atmp1");
        SE_AC_emitAction_WriteSource(&a, "atmp1", 0);
        break;
    case 14: case 17: case 18:
        // The kind itself is the first argument, so the browser's library decides what these three
        // do.
        JSCRIPT_fprintf(nullptr, "HMI.ACT_executeAction(%i, ", kind);
        emitTypeAndName("%i, '", a.source.type, nameOf(a.source));
        emitTypeAndName("', %i, '", a.destination.type, nameOf(a.destination));
        write("');\n");
        break;
    // Reads the destination, applies + to it and the source, and writes the result back to the
    // destination. In JavaScript the + adds numbers but joins strings, so the outcome depends on
    // what the reads return.
    case 16:
        emitTypeAndName("HMI.RW_writeSource(%i, '", a.destination.type, nameOf(a.destination));
        emitTypeAndName("', HMI.RW_readSource(%i, '", a.destination.type, nameOf(a.destination));
        write("') + ");
        emitTypeAndName("HMI.RW_readSource(%i, '", a.source.type, nameOf(a.source));
        write("'));\n");
        break;
    case 19: emitToggle(a); break;
    case 21: emitOperation(a); break;
    // Kinds 32 to 35 store a property of the running object in the destination; the action's
    // source plays no part.
    case 32: SE_AC_emitAction_WriteSource(&a, "this.xOrg", 0); break;
    case 33: SE_AC_emitAction_WriteSource(&a, "this.yOrg", 0); break;
    case 34: SE_AC_emitAction_WriteSource(&a, "this.wOrg", 0); break;
    case 35: SE_AC_emitAction_WriteSource(&a, "this.hOrg", 0); break;
    case 38: write("HMI.startDrag(this);\n\n"); break;
    case 39:
        // A literal text becomes part of the generated function itself and is not escaped, since
        // it is code and not the inside of a string.
        if (a.source.type == VT_STRING) {
            // The page's own script, as written there.
            if (a.source.value.text != nullptr) write(a.source.value.text);
            write("\n");
        } else {
            // Another source type is read when the action runs, and the text found then is
            // evaluated.
            SE_AC_emitAction_ReadSource(&a, "atmp1");
            write("eval(atmp1)\n");
        }
        break;
    case 40:
        JSCRIPT_fprintf(nullptr, "HMI.ACT_executeAction(%i, ", kind);
        emitTypeAndName("%i, '", a.source.type, nameOf(a.source));
        write("', null, null);\n");
        break;
    case RM_KIND_MSGBOX_BACK: write("HMI.ACT_executeAction(202, null, null, null, null);\n\n"); break;
    case 45: write("HMI.noop();\n\n"); break;
    default:
        // An unknown kind is logged and passed over, and the generation goes on with the next
        // action.
        if (!silentKind(kind)) err_append_int(0, "SE_AC_emitActions: Unknown action type: %i!\n", kind);
        break;
    }
    return 1;
}

// Decides whether the object gets event functions and event callbacks at all.
int SE_AC_checkIfAnyActionExceptDisabled(const MPainter *mpainter) {
    if (mpainter == nullptr || mpainter->actions == nullptr) return 0;
    for (int i = 0; i < mpainter->nActions; ++i)
        if (!disabledKind(mpainter->actions[i].kind)) return 1;
    return 0;
}

int SE_AC_checkIfAnyActionExceptDisabledByEvent(int trigger, const MPainter *mpainter) {
    if (mpainter == nullptr || mpainter->actions == nullptr) return 0;
    // While a pop-up action is set, trigger 1 counts as used even if no action in the list has it.
    // The test comes after the null checks, so an object without an action list still answers 0.
    if (trigger == 1 && g_POP_UP_ACTIONPtr != nullptr) return 1;
    for (int i = 0; i < mpainter->nActions; ++i) {
        const RmaAction &a = mpainter->actions[i];
        if (a.trigger == trigger && !disabledKind(a.kind)) return 1;
    }
    return 0;
}

// The generated function answers true as soon as the condition of one disabling action holds.
// Triggers are not looked at, as being disabled does not depend on an event.
void SE_AC_emitPainterInstanceDisabledFunc(int index, const MPainter *mpainter) {
    JSCIPT_emit_checkIfDisabledFuncFuncBegin(index);
    // Turns false once an unconditional disabling action has ended the body; then neither further
    // checks nor the closing "return false;" are written.
    bool open = true;
    if (mpainter != nullptr && mpainter->actions != nullptr)
        for (int i = 0; open && i < mpainter->nActions; ++i)
            if (disableAction(mpainter->actions[i].kind)) open = emitCheck(mpainter->actions[i], "    return true;\n");
    if (open) write("    return false;\n");
    JSCIPT_emitFuncEnd();
}

void SE_AC_emitPainterInstanceDownFunc(int index, const MPainter *mpainter, int painterType) {
    JSCIPT_emit_checkIfMouseDownActionFuncBegin(index);
    // This painter type answers true whatever its actions are. For the others an action of kind 3
    // alone does not count as a mouse-down action.
    if (painterType == 9)
        write("return true;\n");
    else
        emitCheckBody(mpainter, 0, true, "");
    JSCIPT_emitFuncEnd();
}

void SE_AC_emitPainterInstanceUpFunc(int index, const MPainter *mpainter, int) {
    JSCIPT_emit_checkIfMouseUpActionFuncBegin(index);
    // Follows the rule for trigger 1 in SE_AC_checkIfAnyActionExceptDisabledByEvent: a pending
    // pop-up action makes the answer true without looking at the list.
    if (g_POP_UP_ACTIONPtr != nullptr)
        write("return true;\n");
    else
        emitCheckBody(mpainter, 1, false, "");
    JSCIPT_emitFuncEnd();
}

void SE_IB_emitButtonAction(const RmaAction *action) { SE_AC_emitAction(action); }

// Writes the actions of one trigger in list order, each in its own if-block when it has a
// condition. One action does not stop the next, so several may run for the same event.
void SE_IB_emitButtonActions(const MPainter *mpainter, int trigger) {
    if (mpainter == nullptr || mpainter->actions == nullptr) return;
    for (int i = 0; i < mpainter->nActions; ++i) {
        const RmaAction &a = mpainter->actions[i];
        if (a.trigger != trigger) continue;
        const int header = SE_COND_emitLogicCondition(&a.condition);
        SE_IB_emitButtonAction(&a);
        SE_AC_emit_actionConsumedFlag();
        // Closed before the next action starts, as ifOpened would otherwise make the next header a
        // continuation of this one.
        if (header != 0) SE_COND_emit_endBlock(&a.condition);
    }
}

// Writes one function for each event in use, and nothing for an object whose actions are all of
// the kinds that disabledKind passes over.
void SE_IB_emitButtonActionFunctions(const VadObject *object, const MPainter *mpainter) {
    if (object == nullptr || SE_AC_checkIfAnyActionExceptDisabled(mpainter) == 0) return;
    struct Function {
        int trigger;
        const char *suffix;
        bool returns;
    };
    // The trigger numbers have to match those that JSCRIPT_emit_PainterInstance tests for its
    // callbacks. The functions marked true end with "return 0;".
    static constexpr Function kFunctions[] = {
        {4, "onGain", true}, {2, "onRepaint", false}, {0, "MouseDown", false}, {1, "MouseUp", false}, {5, "onLost", true},
    };
    for (const Function &f : kFunctions) {
        // With a pop-up action set, the MouseUp function is written even if the list has no action
        // for it; its body then holds just the variable line.
        if (SE_AC_checkIfAnyActionExceptDisabledByEvent(f.trigger, mpainter) == 0) continue;
        JSCIPT_emitExecuteActionFuncBegin(object->index, f.suffix);
        write("    var atmp1, atmp2;\n");
        SE_IB_emitButtonActions(mpainter, f.trigger);
        if (f.returns) write("    return 0;\n");
        JSCIPT_emitFuncEnd();
    }
}

// --- Painter instance --------------------------------------------------------------------------------

int JSCRIPT_emit_PainterInstance(const VadObject *object, const MPainter *mpainter, int painterType, int dragX,
                                 int dragY, const VadObject *pointsObject) {
    if (object == nullptr || mpainter == nullptr) return 0;
    const int index = object->index;
    // The three functions have to be complete before the push statement below begins, since their
    // text would otherwise land inside its object literal.
    SE_AC_emitPainterInstanceDisabledFunc(index, mpainter);
    SE_AC_emitPainterInstanceDownFunc(index, mpainter, painterType);
    SE_AC_emitPainterInstanceUpFunc(index, mpainter, painterType);
    write("PObjArr.push(HMI.mP({");
    emitCallback("cbDis: ", JSCIPT_emit_checkIfDisabledFuncName, index);
    emitCallback("cbHasDown: ", JSCIPT_emit_checkIfMouseDownActionFuncName, index);
    emitCallback("cbHasUp: ", JSCIPT_emit_checkIfMouseUpActionFuncName, index);
    // Type 6 gets no draw callback; the other types do.
    if (painterType != 6) emitCallback("cbD: ", JSCIPT_emitDrawFuncName, index);
    if (dragX != 0) emitCallback("dragX: ", JSCIPT_emitOnMouseDragXInfoName, index);
    if (dragY != 0) emitCallback("dragY: ", JSCIPT_emitOnMouseDragYInfoName, index);
    if (SE_AC_checkIfAnyActionExceptDisabled(mpainter) != 0) {
        const auto has = [&](int trigger) { return SE_AC_checkIfAnyActionExceptDisabledByEvent(trigger, mpainter) != 0; };
        // Type 9 gets the mouse-down callback for trigger 3 as well as for trigger 0.
        if (has(0) || (painterType == 9 && has(3))) emitCallback("cbADown: ", JSCIPT_emitOnMouseDownFuncName, index);
        if (has(1)) emitCallback("cbAUp: ", JSCIPT_emitOnMouseUpFuncName, index);
        // Type 15 gets this callback even without an action for trigger 4, but like initDDL below
        // only if the object has some action that counts.
        if (has(4) || painterType == 15) emitCallback("cbAGain: ", JSCIPT_emitOnGainFuncName, index);
        if (has(2)) emitCallback("cbADraw: ", JSCIPT_emitOnRepaintFuncName, index);
        if (has(5)) emitCallback("cbALost: ", JSCIPT_emitOnLostFuncName, index);
        if (painterType == 15) {
            write("initDDL: ");
            JSCIPT_emitExecuteFuncName(index, "initDDL");
            write(",\n");
        }
    }
    JSCRIPT_fprintf(nullptr, "oId: %i, ptId: %i,\n", index, painterType);
    JSCRIPT_fprintf(nullptr, "x: %i, y: %i, w: %i, h: %i,\n", object->x, object->y, object->width, object->height);
    // An object without a font of its own shows the default font.
    const FontEntry *font = object->font;
    // A font entry without a name takes the default name but keeps its own size and style.
    const char *fontName = font != nullptr && font->name != nullptr ? font->name : "Arial";
    const int fontSize = font != nullptr ? font->size : 12, fontStyle = font != nullptr ? font->style : 0;
    const Color fill = object->fillColor, line = object->lineColor;
    // A colour holds red in its lowest byte, then green, then blue: 0xFF8000 is written as '0,
    // 128, 255'. The border flag is moved down one bit before it is written.
    JSCRIPT_fprintf(nullptr, "iC: '%u, %u, %u',\nhI: %i, oC: '%u, %u, %u', hO: %i,oW: %i,oS: %i,fN: '", fill & 0xFFu,
                    (fill >> 8) & 0xFFu, (fill >> 16) & 0xFFu, object->flags & OB_FLAG_FILLED, line & 0xFFu,
                    (line >> 8) & 0xFFu, (line >> 16) & 0xFFu, (object->flags & OB_FLAG_BORDER) >> 1,
                    object->lineWidth, object->lineStyle);
    literal(fontName);
    // No comma after document, as it may be the last property; the point lists below bring their
    // own leading comma.
    JSCRIPT_fprintf(nullptr, "', fSz: %i, fSt: %i,\nsDc:  document", fontSize, fontStyle);
    if ((painterType == PG_SHAPE_POLYGON || painterType == PG_SHAPE_POLYLINE) && pointsObject != nullptr) {
        // The cast relies on the caller passing a real PolygonObject together with one of the two
        // polygon types.
        const auto *g = reinterpret_cast<const PolygonObject *>(pointsObject);
        // With one of the arrays missing the count becomes 0, so the loop below does not read
        // through a null pointer.
        const int count = g->xs != nullptr && g->ys != nullptr ? g->count : 0;
        JSCRIPT_fprintf(nullptr, ", arrLen: %i", count);
        for (const int16_t *axis : {g->xs, g->ys}) {
            write(axis == g->xs ? ", arrX: [" : ", arrY: [");
            // The first value goes without a comma, so 5, 7 and 9 come out as 5,7,9.
            for (int i = 0; i < count; ++i) JSCRIPT_fprintf(nullptr, i == 0 ? "%i" : ",%i", axis[i]);
            write("]");
        }
    }
    // Closes the object literal, HMI.mP and the push opened above.
    write("}));\n");
    return 1;
}
