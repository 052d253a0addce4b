/*
 * Writes the JavaScript that goes with generated HTML5 visualisation objects: literals, per-object
 * functions, and the statements that declare, fill and apply attributes. Output follows one
 * switch, the handle in g_JSFile: while a separate script file is open the text goes there,
 * otherwise into the current SVG output. Attributes are driven by the kFamilies table; a caller
 * emits a declaration, then assignments, then the application, inside one generated function,
 * because the variables are local to it and the application calls methods on this. Names and texts
 * that end up in quotes pass through JSCRIPT_escape.
 */
#include "editor/webeditor/html5_js.h"

#include "common/services.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/webeditor/html5_svg.h"

#include <cstdarg>
#include <cstring>

namespace {

// A handle above 0 means open; a zeroed g_JSFile therefore means that script text goes to the SVG
// output.
bool separateFile() { return g_JSFile.fileHan > 0; }

// Script bytes to where script text goes now.
void putBytes(const char *bytes, size_t length) {
    // The file is written byte by byte, with the cast keeping bytes from 0x80 up positive. Unlike
    // JSCRIPT_emitCodeSnippet, this path adds no line end, so a statement may be put together from
    // several calls.
    if (separateFile()) {
        for (size_t i = 0; i < length; ++i) jsRA_filePutc(static_cast<unsigned char>(bytes[i]), g_JSFile.fileHan);
    } else {
        SVGE_putBytes(bytes, length);
    }
}

void putString(const std::string &text) { putBytes(text.data(), text.size()); }

// Formats into the shared buffer stream first and allocates a larger string only when the text
// does not fit. Each call overwrites stream, so no argument may point into it.
std::string formatted(const char *format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken before it.
    va_copy(copy, args);
    const int n = std::vsnprintf(stream, sizeof stream, format, args);
    std::string out;
    // vsnprintf answers the length without the terminator, so a result equal to the buffer size is
    // already cut by one character. The string gets n + 1 bytes for the second pass and is then
    // shortened to n to drop the terminator. A negative result, a format error, leaves the string
    // empty.
    if (n >= static_cast<int>(sizeof stream)) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        out.assign(stream, static_cast<size_t>(n));
    }
    va_end(copy);
    return out;
}

// The format attribute needs a separate declaration before the definition; with it the compiler
// checks literal formats against their arguments.
void put(const char *format, ...) __attribute__((format(printf, 1, 2)));
void put(const char *format, ...) {
    va_list args;
    va_start(args, format);
    putString(formatted(format, args));
    va_end(args);
}

std::string objectId(int index) {
    char id[H5_ID_SIZE];
    SVGE_generatePainterObjectIdStr(index, id);
    return id;
}

// A generated name is one piece: split, a separate file would get a line
// end inside it.
void emitName(int index, const char *suffix) { JSCRIPT_emitCodeSnippet((objectId(index) + suffix).c_str()); }

// Opens a function without parameters that JSCIPT_emitFuncEnd closes. In a separate file every
// snippet ends its line, so the keyword, the name and the brackets stand on lines of their own,
// which JavaScript accepts; in the SVG output they share one line.
void emitFuncBegin(int index, const char *suffix) {
    JSCRIPT_emitCodeSnippet("\nfunction ");
    emitName(index, suffix);
    JSCRIPT_emitCodeSnippet_ln("()");
    JSCRIPT_emitCodeSnippet_ln("{");
}

// Lowest byte first, top byte ignored: 0x00332211 gives "17, 34, 51".
std::string colorText(Color c) {
    char text[40];
    std::snprintf(text, sizeof text, "%u, %u, %u", c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu);
    return text;
}

// What each family writes.
enum class Kind { Flag, Info, Color, Int, Read, Blend, DeclOnly, Offset, Angle };
// Names the argument of JSCRIPT_emitAttrDeclaration that completes a colour declaration; with None
// the declaration text is already a whole statement.
enum class ColorDefault { None, Fill, Line };
// One row of the table. The name in var must match the one inside the declaration and application
// texts, since source assignments are built from var alone. Blend, font, offset and angle
// assignments spell their variable names out in their own functions, so renaming one of those
// means changing both places.
struct Family {
    Kind kind;
    const char *var;
    const char *declaration; // Color families with a default: the text before the colour
    // Must be set for both kinds: a Flag text is written as it is, an Int text is used as a printf
    // format and must hold exactly one %i.
    const char *assignment;  // Flag and Int families
    // Null when there is nothing to apply, as for rpnVisFlag; JSCRIPT_emitAttrApplication then
    // writes nothing.
    const char *application;
    ColorDefault colorDefault;
};

// Indexed directly by JsAttr, so the rows must stand in the order of the enumerators. Too many
// rows do not compile, but a missing or swapped one does and shifts attributes onto the wrong
// setter. Flags start false and are assigned true, except visibleFlag, which starts true and whose
// assignment hides the object.
constexpr Family kFamilies[JSA_COUNT] = {
    {Kind::Flag, "u3d", "    var u3d = false;", "    u3d = true;", "    this.setU3d(u3d);", ColorDefault::None},
    {Kind::Flag, "innerF", "    var innerF = false;", "    innerF = true;", "    this.setInnerFill(innerF);",
     ColorDefault::None},
    {Kind::Flag, "useGridCol", "    var useGridCol = false;", "    useGridCol = true;",
     "    this.setGridCol(useGridCol);", ColorDefault::None},
    {Kind::Flag, "useGridRow", "    var useGridRow = false;", "    useGridRow = true;",
     "    this.setGridRow(useGridRow);", ColorDefault::None},
    {Kind::Info, "pLEnd", "    var pLEnd = new HMI.InfoType();", nullptr, "    this.setEnd(pLEnd);", ColorDefault::None},
    {Kind::Flag, "useVScrollerM", "    var useVScrollerM = false;", "    useVScrollerM = true;",
     "    this.showVScrollerM(useVScrollerM);", ColorDefault::None},
    {Kind::Flag, "useVScrollerT", "    var useVScrollerT = false;", "    useVScrollerT = true;",
     "    this.showVScrollerT(useVScrollerT);", ColorDefault::None},
    {Kind::Flag, "isMultiSelect", "    var isMultiSelect = false;", "    isMultiSelect = true;",
     "    this.setSelectMode(isMultiSelect);", ColorDefault::None},
    {Kind::Flag, "mLine", "    var mLine = false;", "    mLine = true;", "    this.setMultiline(mLine);",
     ColorDefault::None},
    {Kind::Flag, "adjust", "    var adjust = false;", "    adjust = true;", "    this.setAutoAdjust(adjust);",
     ColorDefault::None},
    {Kind::Info, "esrc", "    var esrc = new HMI.InfoType();", nullptr, "    this.setEditSource(esrc);",
     ColorDefault::None},
    {Kind::Info, "psrc", "    var psrc = new HMI.InfoType();", nullptr, "    this.setPaintSource(psrc);",
     ColorDefault::None},
    {Kind::Info, "useFormat", "    var useFormat = new HMI.InfoType();", nullptr, "    this.setFormat(useFormat);",
     ColorDefault::None},
    {Kind::Info, "reloadFilePeriode", "    var reloadFilePeriode = new HMI.InfoType();", nullptr,
     "    this.setReloadFilePeriode(reloadFilePeriode);", ColorDefault::None},
    {Kind::Info, "useTcrUnit", "    var useTcrUnit = new HMI.InfoType();", nullptr,
     "    this.setTcrUnitSource(useTcrUnit);", ColorDefault::None},
    {Kind::Info, "useTcrFormat", "    var useTcrFormat = new HMI.InfoType();", nullptr,
     "    this.setTcrFormatSource(useTcrFormat);", ColorDefault::None},
    {Kind::Info, "useTcrMinValue", "    var useTcrMinValue = new HMI.InfoType();", nullptr,
     "    this.setTcrMinValueSource(useTcrMinValue);", ColorDefault::None},
    {Kind::Info, "useTcrMaxValue", "    var useTcrMaxValue = new HMI.InfoType();", nullptr,
     "    this.setTcrMaxValueSource(useTcrMaxValue);", ColorDefault::None},
    {Kind::Info, "useTcrGain", "    var useTcrGain = new HMI.InfoType();", nullptr,
     "    this.setTcrGainSource(useTcrGain);", ColorDefault::None},
    {Kind::Info, "useTcrOffset", "    var useTcrOffset = new HMI.InfoType();", nullptr,
     "    this.setTcrOffsetSource(useTcrOffset);", ColorDefault::None},
    {Kind::Info, "useCellTxtOnXLines", "    var useCellTxtOnXLines = new HMI.InfoType();", nullptr,
     "    this.setDrawCellTxtOnXLinesSource(useCellTxtOnXLines);", ColorDefault::None},
    {Kind::Info, "rsrc", "    var rsrc = new HMI.InfoType();", nullptr, "    this.setPressedSource(rsrc);",
     ColorDefault::None},
    {Kind::Info, "dsrc", "    var dsrc = new HMI.InfoType();", nullptr, "    this.setDisabledSource(dsrc);",
     ColorDefault::None},
    {Kind::Blend, "bsrcA", "    var bsrcA = [];", nullptr, "    this.setBlendSources(bsrcA);", ColorDefault::None},
    {Kind::Color, "interiorColor", "    var interiorColor = ", nullptr, "    this.setInteriorColor(interiorColor);",
     ColorDefault::Fill},
    {Kind::Color, "outlineColor", "    var outlineColor = ", nullptr, "    this.setOutlineColor(outlineColor);",
     ColorDefault::Line},
    {Kind::Color, "textColor", "    var textColor = null;", nullptr, "    this.setTextColor(textColor);",
     ColorDefault::None},
    {Kind::Color, "useBarColor", "    var useBarColor = null;", nullptr, "    this.setUseBarColor(useBarColor);",
     ColorDefault::None},
    {Kind::Flag, "hasI", "    var hasI = false;", "    hasI = true;", "    this.setHasInterior(hasI);",
     ColorDefault::None},
    {Kind::Flag, "hasO", "    var hasO = false;", "    hasO = true;", "    this.setHasOutline(hasO);",
     ColorDefault::None},
    {Kind::Int, "vpos", "    var vpos = 0;", "    vpos = %i;", "    this.setTextVPos(vpos);", ColorDefault::None},
    {Kind::Int, "hpos", "    var hpos = 0;", "    hpos = %i;", "    this.setTextHPos(hpos);", ColorDefault::None},
    {Kind::Read, "minA", "    var minA = 0;", nullptr, "    this.setStartAngle(minA);", ColorDefault::None},
    {Kind::Read, "maxA", "    var maxA = 0;", nullptr, "    this.setStopAngle(maxA);", ColorDefault::None},
    {Kind::Read, "minV", "    var minV = 0;", nullptr, "    this.changeMin(minV);", ColorDefault::None},
    {Kind::Read, "maxV", "    var maxV = 0;", nullptr, "    this.changeMax(maxV);", ColorDefault::None},
    {Kind::Flag, "invertGrw", "    var invertGrw = false;", "    invertGrw = true;",
     "    this.setInvertGrowing(invertGrw);", ColorDefault::None},
    {Kind::Flag, "invertScalePos", "    var invertScalePos = false;", "    invertScalePos = true;",
     "    this.setInvertScalePos(invertScalePos);", ColorDefault::None},
    {Kind::Flag, "paintHorizont", "    var paintHorizont = false;", "    paintHorizont = true;",
     "    this.setPaintHorizontal(paintHorizont);", ColorDefault::None},
    {Kind::Flag, "showYScale", "    var showYScale = false;", "    showYScale = true;",
     "    this.setShowScale(showYScale);", ColorDefault::None},
    {Kind::Read, "space", "    var space = 0;", nullptr, "    this.setSpacement(space);", ColorDefault::None},
    {Kind::Read, "scaletxt", "    var scaletxt = 0;", nullptr, "    this.setScaleText(scaletxt);",
     ColorDefault::None},
    {Kind::Flag, "shPress", "    var shPress = false;", "shPress = true;", "this.setPressedFlag(shPress);",
     ColorDefault::None},
    {Kind::Info, "useFont", "    var useFont = new HMI.InfoType();", nullptr, "this.setUseFont(useFont);",
     ColorDefault::None},
    {Kind::Flag, "visibleFlag", "    var visibleFlag = true;", "    visibleFlag = false;",
     "    this.setVisibility(visibleFlag);", ColorDefault::None},
    {Kind::DeclOnly, "rpnVisFlag", "    var rpnVisFlag = false;", nullptr, nullptr, ColorDefault::None},
    {Kind::Offset, "offsetStruct", "    var offsetStruct = {xOff: 0, yOff: 0, wOff: 0, hOff: 0};", nullptr,
     "    this.setOffset(offsetStruct);", ColorDefault::None},
    {Kind::Angle, "angleStruct", "    var angleStruct = {angle: 0, cxOff: 0, cyOff: 0, cxAbs: '', cyAbs: ''};",
     nullptr, "    this.setRotate(angleStruct);", ColorDefault::None},
};

// Range check for the table; a null answer makes the attribute functions write nothing.
const Family *familyOf(JsAttr attr) { return attr >= 0 && attr < JSA_COUNT ? &kFamilies[attr] : nullptr; }

// Fills a variable that an earlier declaration must have made an HMI.InfoType. The quotes are
// written here and only the name between them is escaped.
void infoTypeValue(const char *var, int type, const char *name) {
    put("    %s.type = %i;\n", var, type);
    put("    %s.name = '", var);
    JSCRIPT_writeEncodedVarToFile(name);
    put("';\n");
}

} // namespace

// --- Output ---------------------------------------------------------------------------------------

int JSCRIPT_getFHanRAMDisk(void) { return separateFile() ? g_JSFile.fileHan : SVGE_getFHanRAMDisk(); }

// The FILE argument is ignored; the target is the same as for all other script text.
void JS_FPUTC(int character, FILE *) {
    const char c = static_cast<char>(character);
    putBytes(&c, 1);
}

// Answers the length of the formatted text in bytes, whether or not the target took it; the FILE
// argument is ignored. A null format writes nothing and answers 0.
int JSCRIPT_fprintf(FILE *, const char *format, ...) {
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    putString(text);
    return static_cast<int>(text.size());
}

// The two targets differ: a separate file gets a line end after the snippet, the SVG output does
// not. A token or a string literal must therefore never be split over two calls.
void JSCRIPT_emitCodeSnippet(const char *text) {
    if (text == nullptr) return;
    if (separateFile())
        JSRCIPT_writeln(text);
    else
        SVGE_writeStr(text);
}

void JSCRIPT_emitCodeSnippet_ln(const char *text) {
    if (text == nullptr) return;
    if (separateFile())
        JSRCIPT_writeln(text);
    else
        SVGE_writeln(text);
}

// Writes only to the separate file and never falls back to the SVG output: without an open file it
// reports an error and answers 0.
int JSCRIPT_writeStr(const char *text) {
    if (text == nullptr) return 0;
    if (g_JSFile.fileHan < 1) {
        err_append(0, "JSCRIPT_writeStr error: file not open for [%s]\n!", text);
        return 0;
    }
    jsRA_filePutString(text, g_JSFile.fileHan);
    // A lost block was reported once when it was lost.
    return jsRA_isWriting();
}

// Relies on JSCRIPT_writeStr answering exactly 1 for success; after a failed text the line end is
// not attempted.
int JSRCIPT_writeln(const char *text) {
    if (JSCRIPT_writeStr(text) != 1) return 0;
    return JSCRIPT_writeStr("\n");
}

FILE *JSCRIPT_getfHan(void) { return g_JSFile.fp != nullptr ? g_JSFile.fp : SVGE_getFHan(); }

// --- Separate script file -------------------------------------------------------------------------

int JSCRIPT_openNewJSFile(const char *name) {
    // Forgets the former state without closing it, so an open file must go through
    // JSCRIPT_finishJS first or its handle is lost. It also means that after any failure below,
    // script text goes to the SVG output.
    std::memset(&g_JSFile, 0, sizeof g_JSFile);
    if (name == nullptr || name[0] == '\0') return -1;
    // The longest accepted name is H5_PATH_SIZE - 1 characters, which leaves room for the
    // terminator copied with it.
    if (std::strlen(name) >= H5_PATH_SIZE) {
        err_append(0, "Error SVG Emit: JSCRIPT_openNewJSFile() failed (maximum fileName length exceeded )!\n",
                   nullptr);
        return -1;
    }
    std::memcpy(g_JSFile.viewName, name, std::strlen(name) + 1);
    if (JSCRIPT_fileOpenRamdisk(name) < 1) {
        // No handle is open at this point, so this only clears the view name and path stored for
        // the failed file.
        JSCRIPT_finishJS();
        err_append(0, "Error JS Emit: JSCRIPT_openNewJSFile() failed for [%s]!\n", name);
        return -1;
    }
    return 0;
}

// Stores the path and switches script output over to the new file once the handle is above 0. The
// caller must treat any answer below 1 as failure. A name longer than the path field is cut to
// fit.
int JSCRIPT_fileOpenRamdisk(const char *name) {
    if (name == nullptr || name[0] == '\0') return -1;
    const size_t n = std::min(std::strlen(name), sizeof g_JSFile.path - 1);
    std::memcpy(g_JSFile.path, name, n);
    g_JSFile.path[n] = '\0';
    g_JSFile.fileHan = jsRA_fileOpen(g_JSFile.path);
    return g_JSFile.fileHan;
}

// Closes the separate file and sends later script text back to the SVG output. The state is
// cleared even when closing fails, so a second call finds nothing open and answers 1; 0 is
// answered only for a failed close.
int JSCRIPT_finishJS(void) {
    int result = 1;
    if (g_JSFile.fileHan > 0 && jsRA_fileClose(g_JSFile.fileHan) != 0) result = 0;
    std::memset(&g_JSFile, 0, sizeof g_JSFile);
    return result;
}

void JSCRIPT_emitJSHeader(void) {}
void JSCRIPT_emitJSFooter(void) {}

// --- Literals ---------------------------------------------------------------------------------------

std::string JSCRIPT_escape(const char *text) {
    // Builds the inside of a quoted JavaScript literal, without the quotes; null gives an empty
    // string. Both quote characters are escaped, so the result fits either kind of literal.
    std::string out;
    if (text == nullptr) return out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const unsigned char c = *p;
        char hex[8];
        switch (c) {
        case '\'': out += "\\'"; ++p; continue;
        case '"': out += "\\\""; ++p; continue;
        case '\\': out += "\\\\"; ++p; continue;
        // Writes two backslashes and a t, so the string in the running script holds a backslash
        // followed by t, not a tab character. Line feeds are treated the same way.
        case '\t': out += "\\\\t"; ++p; continue;
        case '\n': out += "\\\\n"; ++p; continue;
        case '\r': ++p; continue;
        // Keeps sequences such as </script> or <!-- from appearing inside a script embedded in a
        // page; JavaScript reads \x3c back as the same character.
        case '<': out += "\\x3c"; ++p; continue;
        // Only a > that would complete ]]> is escaped, because that sequence ends a CDATA section:
        // "a]]>b" becomes "a]]\x3eb", while "a>b" stays as it is.
        case '>':
            // Judged on what is written: a left-out CR may stand between.
            out += out.size() >= 2 && out.compare(out.size() - 2, 2, "]]") == 0 ? "\\x3e" : ">";
            ++p;
            continue;
        default: break;
        }
        // Control characters not handled above become \x escapes, for example byte 0x01 becomes
        // \x01. The escape takes four characters and a terminator, which fits hex.
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            ++p;
            continue;
        }
        const int n = SVGE_utf8Length(p);
        // A length of 0 marks a byte that starts no usable UTF-8 sequence. It is escaped alone and
        // the walk goes on with the next byte, so one bad byte costs no following text; \xe4, for
        // example, is read by JavaScript as U+00E4.
        if (n == 0) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            ++p;
            continue;
        }
        // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, which older JavaScript engines take as line
        // ends that break a string literal.
        if (n == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
            out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        } else {
            out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
        }
        p += n;
    }
    return out;
}

// Goes out by single characters instead of as a snippet, because a snippet would put a line end
// inside the literal in a separate file. Null writes nothing, so the caller's quotes then enclose
// an empty string.
void JSCRIPT_writeEncodedVarToFile(const char *text) {
    if (text == nullptr) return;
    const std::string escaped = JSCRIPT_escape(text);
    for (char c : escaped) JS_FPUTC(static_cast<unsigned char>(c), nullptr);
}

// --- Function names and frames --------------------------------------------------------------------

void JSCIPT_emitDrawFuncName(int index) { emitName(index, "_Draw"); }
// The name functions and the FuncBegin functions below use the same suffixes, so a reference
// matches its definition; a suffix has to be changed in both.
void JSCIPT_emitOnRepaintFuncName(int index) { emitName(index, "_onRepaint"); }
void JSCIPT_emitOnGainFuncName(int index) { emitName(index, "_onGain"); }
void JSCIPT_emitOnLostFuncName(int index) { emitName(index, "_onLost"); }
void JSCIPT_emitOnMouseDownFuncName(int index) { emitName(index, "_MouseDown"); }
void JSCIPT_emitOnMouseUpFuncName(int index) { emitName(index, "_MouseUp"); }
void JSCIPT_emitOnMouseDragXInfoName(int index) { emitName(index, "_DragXInfo"); }
void JSCIPT_emitOnMouseDragYInfoName(int index) { emitName(index, "_DragYInfo"); }
void JSCIPT_emit_checkIfDisabledFuncName(int index) { emitName(index, "_isDisabled"); }
void JSCIPT_emit_checkIfMouseDownActionFuncName(int index) { emitName(index, "_validDownAct"); }
void JSCIPT_emit_checkIfMouseUpActionFuncName(int index) { emitName(index, "_validUpAct"); }
void JSCIPT_emitNotifyFuncName(int index) { emitName(index, "_Notify"); }
// The name becomes part of a JavaScript identifier and is not escaped, so it may hold only
// identifier characters. Null turns into "_null" here and in JSCIPT_emitExecuteActionFuncBegin,
// which keeps the two in step.
void JSCIPT_emitExecuteFuncName(int index, const char *name) {
    emitName(index, (std::string("_") + (name != nullptr ? name : "null")).c_str());
}

void JSCIPT_emitDrawFuncBegin(int index) { emitFuncBegin(index, "_Draw"); }
void JSCIPT_emitOnRepaintFuncBegin(int index) { emitFuncBegin(index, "_onRepaint"); }
void JSCIPT_emitOnGainFuncBegin(int index) { emitFuncBegin(index, "_onGain"); }
void JSCIPT_emitOnLostFuncBegin(int index) { emitFuncBegin(index, "_onLost"); }
void JSCIPT_emitExecuteActionFuncBegin(int index, const char *name) {
    emitFuncBegin(index, (std::string("_") + (name != nullptr ? name : "null")).c_str());
}
void JSCIPT_emit_checkIfDisabledFuncFuncBegin(int index) { emitFuncBegin(index, "_isDisabled"); }
void JSCIPT_emit_checkIfMouseDownActionFuncBegin(int index) { emitFuncBegin(index, "_validDownAct"); }
void JSCIPT_emit_checkIfMouseUpActionFuncBegin(int index) { emitFuncBegin(index, "_validUpAct"); }
void JSCIPT_emitFuncEnd(void) { put("\n}\n"); }

// --- Value sources -----------------------------------------------------------------------------------

void JSCRIPT_emit_Source(const char *name, int type) {
    if (name == nullptr) return;
    put("HMI.RW_readSource(%i, '", type);
    JSCRIPT_writeEncodedVarToFile(name);
    put("')");
}

// Writes one statement that reads a source at run time into target. The = follows target directly,
// so a target ending in + turns into an addition: "offsetStruct.xOff+" gives offsetStruct.xOff+=
// and the call. The answer is 1 even when a VT_FILE type or a null pointer made it write nothing.
int JSCRIPT_emit_ReadSource_Advanced(int type, const char *name, const char *target, int integer, int declare) {
    if (type == VT_FILE || name == nullptr || target == nullptr) return 1;
    put("    %s %s= %s(%i, '", declare != 0 ? "var" : "", target,
        integer != 0 ? "HMI.RW_readSource_parseInt" : "HMI.RW_readSource", type);
    JSCRIPT_writeEncodedVarToFile(name);
    put("');\n");
    return 1;
}

// --- Attribute families ---------------------------------------------------------------------------------

void JSCRIPT_emitAttrDeclaration(JsAttr attr, Color fillColor, Color lineColor) {
    const Family *f = familyOf(attr);
    if (f == nullptr) return;
    // Two colour families start from the object's own colours: with a fill colour of 0x00332211,
    // interiorColor is declared as '17, 34, 51'. The other colours start as null through the plain
    // path below.
    if (f->kind == Kind::Color && f->colorDefault != ColorDefault::None) {
        const Color c = f->colorDefault == ColorDefault::Fill ? fillColor : lineColor;
        put("%s'%s';\n", f->declaration, colorText(c).c_str());
        return;
    }
    put("%s\n", f->declaration);
}

// Serves Flag families only; other kinds are ignored, as their assignments need a value or a
// source.
void JSCRIPT_emitAttrAssignment(JsAttr attr) {
    const Family *f = familyOf(attr);
    if (f == nullptr || f->kind != Kind::Flag) return;
    put("%s\n", f->assignment);
}

// Info families store type and name for the script to use later, while Read families emit a read
// that runs with the generated function. Kinds with assignment functions of their own, such as
// Flag, Int, Blend, Offset and Angle, fall to the default and write nothing.
void JSCRIPT_emitAttrAssignSource(JsAttr attr, int type, const char *name, Color color) {
    const Family *f = familyOf(attr);
    if (f == nullptr) return;
    switch (f->kind) {
    case Kind::Info:
        if (name != nullptr) infoTypeValue(f->var, type, name);
        return;
    case Kind::Color:
        // A colour comes in three forms: a constant from the color argument, a literal text taken
        // from name, or, for other types, a value read when the script runs. Only the first form
        // works without a name.
        if (type == VT_COLOR) {
            put("    %s = '%s';\n", f->var, colorText(color).c_str());
        } else if (type == VT_STRING) {
            if (name == nullptr) return;
            put("    %s = '", f->var);
            JSCRIPT_writeEncodedVarToFile(name);
            put("';\n");
        } else {
            JSCRIPT_emit_ReadSource_Advanced(type, name, f->var, 0, 0);
        }
        return;
    case Kind::Read: JSCRIPT_emit_ReadSource_Advanced(type, name, f->var, 0, 0); return;
    default: return;
    }
}

void JSCRIPT_emitAttrAssignInt(JsAttr attr, int value) {
    const Family *f = familyOf(attr);
    if (f == nullptr || f->kind != Kind::Int) return;
    // The table text is the format here: for vpos and value 2 it gives "    vpos = 2;". The line
    // end is written separately because the table texts hold none.
    put(f->assignment, value);
    put("\n");
}

void JSCRIPT_emitAttrApplication(JsAttr attr) {
    const Family *f = familyOf(attr);
    if (f == nullptr || f->application == nullptr) return;
    put("%s\n", f->application);
}

// The running number makes each variable name unique within the function and is also stored as
// index, so the caller must count up for every source. The bsrcA array has to be declared before
// the first push. A null name still adds an entry, with an empty name.
void JSCRIPT_emitBlendSource(int running, int type, const char *name) {
    put("    var bsrc%i = new HMI.InfoType();\n", running);
    put("    bsrc%i.index = %i;\n", running, running);
    put("    bsrc%i.type = %i;\n", running, type);
    put("    bsrc%i.name = '", running);
    JSCRIPT_writeEncodedVarToFile(name);
    put("';\n");
    put("    bsrcA.push(bsrc%i);\n", running);
}

// Fills the fields of useFont, which must have been declared before through its attribute family;
// the font name is escaped, the numbers are written as given.
void JSCRIPT_emitFontAssignment(const char *fontName, int type, int style, int size) {
    put("    useFont.fN = '");
    JSCRIPT_writeEncodedVarToFile(fontName);
    put("';\n");
    put("    useFont.type = %i;\n", type);
    put("    useFont.fSt = %i;\n", style);
    put("    useFont.fSz = %i;\n", size);
}

void JSCRIPT_emitOffsetAssignment(int field, int type, const char *name) {
    // The trailing + makes each assignment a +=, so several sources for one field add up on the 0
    // from the declaration. Values are read through the parseInt variant, because adding a string
    // would join texts instead of summing.
    static const char *const kTargets[] = {"offsetStruct.xOff+", "offsetStruct.yOff+", "offsetStruct.wOff+",
                                           "offsetStruct.hOff+"};
    if (field < 0 || field > 3) return;
    JSCRIPT_emit_ReadSource_Advanced(type, name, kTargets[field], 1, 0);
}

void JSCRIPT_emitAngleAssignment(int field, int type, const char *name) {
    // The angle and the absolute centre are overwritten, so the last source wins, while the two
    // centre offsets add up. cxAbs and cyAbs are declared as empty strings, which keeps a centre
    // that was never assigned distinct from one at 0.
    static const char *const kTargets[] = {"angleStruct.angle", "angleStruct.cxAbs", "angleStruct.cyAbs",
                                           "angleStruct.cxOff+", "angleStruct.cyOff+"};
    if (field < 0 || field > 4) return;
    JSCRIPT_emit_ReadSource_Advanced(type, name, kTargets[field], 1, 0);
}
