/*
 * Turns loaded views and their start page into HTML5 output: an SVG file per view with its script
 * inside, delta files for changed objects, and HTML pages that load the views. A project export
 * starts at SE_VM_emitByHtmlViewList, which scans the page for view parameters, loads and emits
 * the named views, and then writes the HTML pages. The objects draw themselves: this code opens a
 * file, sends them numbered messages, and closes the file again. Names travel in the shared VMEmit
 * and output in the generator's one open file, so views are emitted strictly one after another.
 * Pages are built in memory first and reach their name through a temporary file.
 */
#include "editor/webeditor/html5_view.h"

#include "common/htmlcach.h"
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/ibutton.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_vm.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kValueSize = 256;
constexpr int kNameSize = 128;
constexpr int kPathSize = 1024;
// Answered by the export when the start page does not open or its own HTML5 page cannot be
// written.
constexpr int kNoPage = -5003;

bool tracing() { return Pevrix.debug_level >= 2; }

// Cuts the source to size - 1 bytes and ends it with a null; a null source gives an empty text.
// memmove lets source and destination overlap.
void copyBounded(char *destination, const char *source, size_t size) {
    if (size == 0) return;
    size_t n = source != nullptr ? std::strlen(source) : 0;
    if (n >= size) n = size - 1;
    if (n > 0) std::memmove(destination, source, n);
    destination[n] = '\0';
}

// Sends in index order, so the objects' output lands in the file in that order. The index is
// narrowed to 16 bits for OB_SendMessage.
void sendToAll(uint32_t message) {
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) OB_SendMessage(static_cast<int16_t>(i), message, 0, 0);
}

// Like sendToAll, but for the objects in the view manager's modify list; the list holds object
// numbers, so the loop index is not the object's own.
void sendToModified(uint32_t message) {
    const int n = VM_objToModifyKowMany();
    for (int i = 0; i < n; ++i)
        OB_SendMessage(static_cast<int16_t>(VM_getObjToModifyNr(i)), message, 0, 0);
}

// Script text to where script goes now: the view's script section, or the
// separate script file while one is open.
void say(const char *text) { JSCRIPT_fprintf(nullptr, "%s", text); }

// The handle is 0 after a clear and -1 after a failed open, so both count as no file.
// SE_VM_EmitViewBegin returns nothing, and its callers learn of a failed open through this test.
bool validHandle() { return SVGE_getFHanRAMDisk() >= 1; }

void reportNoHandle() { err_append(0, "ERROR in SE_VM_emit SVGE_getFHan null for : [%s]\n", VMEmit.viewName); }

// The view's names and page size, the painter ids cleared.
void prepareView(int *width, int *height) {
    // The order matters: viewNameArg must take the name while it still has its extension, because
    // the next step cuts it from viewName. Callers set viewName anew for each view, since a second
    // pass over "a.b.vad" would shorten "a.b" to "a".
    SVGE_initGSVGPainter();
    *width = 0;
    *height = 0;
    G_GetSize(width, height);
    copyBounded(VMEmit.viewNameArg, VMEmit.viewName, sizeof VMEmit.viewNameArg);
    removeFileExtension(VMEmit.viewName);
}

// The part of text before the first ".vad" (any case).
std::string beforeVad(const char *text) {
    // "Main.VAD" gives "Main", and "a.vad,b.vad" gives "a"; a text without ".vad" comes back
    // whole.
    const char *at = stristr(text, ".vad");
    return at != nullptr ? std::string(text, static_cast<size_t>(at - text)) : std::string(text);
}

// A whole decimal number (blanks around it allowed) into *out.
bool wholeNumber(const char *text, long *out) {
    // strtol skips blanks in front, the loop below skips those behind. " 12 " gives 12; "12px", an
    // empty text and null are refused, and *out is then left untouched.
    if (text == nullptr) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number fail.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    *out = value;
    return true;
}

} // namespace

// --- Names ---------------------------------------------------------------------------------

void removeFileExtension(char *name) {
    if (name == nullptr) return;
    // Looks for the dot in the last path segment alone: "a.b/view.vad" becomes "a.b/view", while
    // "a.b/view" stays as it is.
    char *segment = std::strrchr(name, '/');
    segment = segment != nullptr ? segment + 1 : name;
    char *dot = std::strrchr(segment, '.');
    if (dot != nullptr) *dot = '\0';
}

// Answers 1 for a relative name of letters, digits, "_", "-", "." and "/" that fits size bytes
// with its terminator. "sub/page.html" passes; "/page", "a//b", "a/" and "../page" do not.
int SE_VM_isSafeOutputName(const char *name, size_t size) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) >= size) return 0;
    bool segmentStart = true;
    for (const char *p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/') {
            // A slash at the start of a segment means a leading slash or an empty segment; a slash
            // before the terminator means a trailing one.
            if (segmentStart || p[1] == '\0') return 0;
            segmentStart = true;
            continue;
        }
        // Refusing a dot at the start of a segment rules out "." and ".." as folder steps. Dots
        // further on are allowed, so "a..b" passes.
        if (segmentStart && c == '.') return 0;
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return 0;
        segmentStart = false;
    }
    return 1;
}

// --- Views ---------------------------------------------------------------------------------

void SE_VM_EmitViewBegin(void) {
    // Opens the view's SVG file and paints the background as its first element. SVG draws in
    // document order, so this rectangle must come before the objects' elements or it would cover
    // them.
    int width;
    int height;
    prepareView(&width, &height);
    if (SVGE_openNewSVGFile(VMEmit.viewName, width, height) < 0) {
        err_append(0, "SE_VM_EmitViewBegin Error: SVGE_openNewSVGFile failed \n", nullptr);
        return;
    }
    const Color background = G_GetBackGroundColor();
    SVGE_emitSVGRectStart(0, 0, width, height, 0, 0);
    // The colour holds red in its lowest byte, then green, then blue: 0x00FF8000 gives red 0,
    // green 128, blue 255.
    SVGE_emitAttr_fill(static_cast<int>(background & 0xFF), static_cast<int>((background >> 8) & 0xFF),
                       static_cast<int>((background >> 16) & 0xFF));
    // SVGE_emitSVGRectStart leaves the tag open so that attributes can follow; this ends it as an
    // empty element.
    SVGE_writeStr("/>\n");
}

// Writes the script each view carries: its registration with the parent page's HMI object and the
// functions the parent calls back. It must run while a script section or script file takes the
// output. Without a name nothing is written and the answer is 0.
int JSCRIPT_emitViewLogicPartHeader(const char *viewName) {
    if (viewName == nullptr || viewName[0] == '\0') return 0;
    // The name is placed inside single-quoted JavaScript strings twice below, so it is escaped
    // once here for both.
    const std::string name = JSCRIPT_escape(viewName);
    int width = 0;
    int height = 0;
    G_GetSize(&width, &height);
    say("\n"
                     "var g_ViewInstanceStr = \"\";\n"
                     "var HMI = parent._TXIntern;\n"
                     "var DestroyedFlag = false;\n"
                     "var PObjArr  = new Array();\n"
                     "var g_ModalPainter  = null;\n");
    // Browsers may fire both events when a page goes away. The handlers share DestroyedFlag, so
    // the view is taken off the parent's list by whichever runs first, and once.
    for (const char *handler : {"window.onbeforeunload", "window.onunload"}) {
        say(handler);
        say(" = function () {\n"
                         "    if (DestroyedFlag == false) {\n"
                         "        HMI.destorySVG(g_ViewInstanceStr);\n"
                         "        DestroyedFlag = true;\n"
                         "    }\n"
                         "};\n");
    }
    say("    window.onerror = HMI.onSvgWindowError;\n\n");
    // The instance name is the part of the frame's address after "#", so one SVG file can serve
    // several instances. It is read in onload, before the view registers under it.
    say("window.onload = function () {\n"
                     "    g_ViewInstanceStr = window.location.hash.substring(1);\n"
                     "    HMI.registerSVG(g_ViewInstanceStr, window, document, document.getElementById('");
    say(name.c_str());
    say("'), SVG_Notify, SVG_doRepaint, SVG_doGain, SVG_doLost, SVG_getPObjArr, ");
    const HC_ClientList *list = PPO_getPPOList();
    if (list == nullptr || list->count == 0) {
        say("null");
    } else {
        say("new Array(");
        int k = 0;
        for (const HC_Cell *cell = list->head; cell != nullptr; cell = cell->next, ++k) {
            if (k > 0) say(",");
            const auto *entry = static_cast<const PpoEntry *>(cell->data);
            if (entry == nullptr || entry->name == nullptr) continue;
            say("'");
            say(JSCRIPT_escape(entry->name).c_str());
            say("'");
        }
        say(")");
    }
    JSCRIPT_fprintf(nullptr, ", '%s',%i,%i);\n};\n", name.c_str(), width, height);
    // The modal painter is asked first, and a non-zero answer from it ends the call. The others
    // are asked from the last to the first, so those drawn on top come first, until one answers 1.
    // Holes in PObjArr are skipped. SVG_broadcastEvent instead goes upward through the array and
    // ignores the answers.
    say("function SVG_Notify(message, mouseEventInfo) {\n"
                     "    var ret = 0;\n"
                     "    if (g_ModalPainter != null && g_ModalPainter.notify != null) {\n"
                     "        ret = g_ModalPainter.notify(message, mouseEventInfo);\n"
                     "        if (ret !== 0) return ret;\n"
                     "    }\n"
                     "    for (var i = PObjArr.length - 1; i >= 0; i--) {\n"
                     "        var p = PObjArr[i];\n"
                     "        if (p !== undefined && p.notify !== undefined) {\n"
                     "            ret = p.notify(message, mouseEventInfo);\n"
                     "            if (ret == 1) break;\n"
                     "        }\n"
                     "    }\n"
                     "    return ret;\n"
                     "}\n"
                     "function SVG_doGain() {\n"
                     "    SVG_broadcastEvent(HMI.VIEW_GAIN_FOCUS);\n"
                     "}\n"
                     "function SVG_doLost() {\n"
                     "    SVG_broadcastEvent(HMI.VIEW_LOST_FOCUS);\n"
                     "}\n"
                     "function SVG_doRepaint() {\n"
                     "    SVG_broadcastEvent(HMI.DRAW_OBJECT);\n"
                     "}\n"
                     "function SVG_getPObjArr() {\n"
                     "    return PObjArr;\n"
                     "}\n"
                     "function SVG_broadcastEvent(scEvt) {\n"
                     "    for (var i = 0; i < PObjArr.length; i++) {\n"
                     "        var p = PObjArr[i];\n"
                     "        if (p !== undefined && p.notify !== undefined) p.notify(scEvt, null);\n"
                     "    }\n"
                     "}");
    return 1;
}

// Emits the loaded view whole, from the name in VMEmit.viewName. Answers 1 when the file was
// finished whole, else 0.
int SE_VM_emit(void) {
    if (tracing()) log_append(0, "SE_VM_emit for : [%s]\n", VMEmit.viewName);
    SE_VM_EmitViewBegin();
    if (!validHandle()) {
        reportNoHandle();
        // The file is finished even after a failed open, so that the generator's state is closed
        // before the next view uses it.
        if (SVGE_finishSVG() == 0) err_append(0, "SE_VM_EmitViewEnd error: failed to SVGE_finishSVG()\n", nullptr);
        return 0;
    }
    // Message 401 goes out while the file still takes SVG elements, 402 while the script section
    // is open. The section's header comes between them, then the view's own script, which declares
    // the PObjArr that later script relies on.
    sendToAll(401);
    SVGE_emitSVGEcmaHeader();
    JSCRIPT_emitViewLogicPartHeader(VMEmit.viewName);
    sendToAll(402);
    SVGE_emitSVGEcmaFooter();
    if (SVGE_finishSVG() == 0) {
        err_append(0, "SE_VM_EmitViewEnd error: failed to SVGE_finishSVG()\n", nullptr);
        return 0;
    }
    return 1;
}

// Writes a view's SVG file with the background and the modified objects' elements, without a
// script section; the script half comes from SE_VM_emitDeltaJS. After a failed open nothing is
// sent, and the answer is what SVGE_finishSVG makes of it.
int SE_VM_emitDeltaSVG(void) {
    if (tracing()) log_append(0, "SE_VM_emitDelta for : [%s]\n", VMEmit.viewName);
    SE_VM_EmitViewBegin();
    if (validHandle())
        sendToModified(401);
    else
        reportNoHandle();
    if (SVGE_finishSVG() == 0) {
        err_append(0, "SE_VM_EmitViewEnd error: failed to SVGE_finishSVG()\n", nullptr);
        return 0;
    }
    return 1;
}

// The script half of a delta: message 402 reaches the modified objects while a separate script
// file is open, so their script goes there and not into an SVG section. No background and no view
// header are written.
int SE_VM_emitDeltaJS(void) {
    if (tracing()) log_append(0, "SE_VM_emitDelta for : [%s]\n", VMEmit.viewName);
    int width;
    int height;
    prepareView(&width, &height);
    if (SVGE_openNewScriptFile(VMEmit.viewName, width, height) < 0)
        err_append(0, "SE_VM_EmitViewBegin Error: SVGE_openNewSVGFile failed \n", nullptr);
    if (validHandle())
        sendToModified(402);
    else
        reportNoHandle();
    if (SVGE_finishScript() == 0) {
        err_append(0, "SE_VM_EmitScriptEnd error: failed to SVGE_finishScript()\n", nullptr);
        return 0;
    }
    return 1;
}

// --- HTML5 pages -------------------------------------------------------------------------------

namespace {

// What the start page says, gathered by scanParameters and turned into page text by pageText. The
// values set here stand when the page does not give the parameter.
struct Html5Params {
    std::string messageBox;
    std::string messageBoxShort;
    int debugLevel = 0;
    long warnDisplayTime = 0;
    std::string languageCsv, staticCsv, mainView, projectName, ppoInit, cgiFail, decSymb, pmAm, cgiRelative;
    std::string viewExtension = "svgz";
    std::string zoomMode = "No Auto Zoom";
    int appletWidth = 0;
    int appletHeight = 0;
};

// "800" gives 800. A percentage such as "100%", a negative number, one past INT_MAX or plain text
// gives 0.
int appletNumber(const char *text) {
    if (str_endsWith(text, "%") != nullptr) return 0;
    long value = 0;
    if (!wholeNumber(text, &value) || value < 0 || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

// Stores one page parameter. Names are compared with their case, unknown ones are ignored, and a
// repeated one overwrites the earlier value. Period goes straight into the global
// VM_RefreshPeriod, so a page without it leaves the value that was there.
void takeParameter(Html5Params &p, const char *name, const char *value) {
    struct Text {
        const char *name;
        std::string Html5Params::*field;
    };
    // Plain text parameters need no code of their own: each row pairs the page's name with the
    // field that takes the value unchanged.
    static const Text kTexts[] = {{"HALVEKHTMLTAGSFILEName", &Html5Params::languageCsv},
                                  {"StaticHTMLTagsFileName", &Html5Params::staticCsv},
                                  {"ProjectName", &Html5Params::projectName},
                                  {"InitPPOASCIIName", &Html5Params::ppoInit},
                                  {"CGIFAILNBR_UNTILWARN", &Html5Params::cgiFail},
                                  {"DEC_SYMB", &Html5Params::decSymb},
                                  {"PM_AM", &Html5Params::pmAm},
                                  {"CGI_RELATIVTOROOT", &Html5Params::cgiRelative},
                                  {"SVGViewExtension", &Html5Params::viewExtension},
                                  {"ZoomMode", &Html5Params::zoomMode}};
    for (const Text &t : kTexts) {
        if (std::strcmp(name, t.name) != 0) continue;
        p.*t.field = value;
        return;
    }
    long number = 0;
    if (std::strcmp(name, "MessageBox") == 0) {
        p.messageBox = value;
        p.messageBoxShort = beforeVad(value);
    } else if (std::strcmp(name, "MainVADName") == 0) {
        p.mainView = beforeVad(value);
    } else if (std::strcmp(name, "Period") == 0) {
        // A period the refresh loop cannot run with counts as no number.
        VM_RefreshPeriod = wholeNumber(value, &number) && number >= 1 && number <= 59999
                               ? static_cast<uint32_t>(number)
                               : 1000u;
    } else if (std::strcmp(name, "debug") == 0) {
        p.debugLevel = stringicmp(value, "on") != 0 ? 2 : 0;
    } else if (std::strcmp(name, "WARNDISPLAYTIME_UNTILCLEARMSGBOX") == 0) {
        // The value is held to the range of int, though the field is a long; anything else becomes
        // 0.
        p.warnDisplayTime = wholeNumber(value, &number) && number >= INT_MIN && number <= INT_MAX ? number : 0;
    }
}

// The page's applet size and parameters, read by a scan of our own: the
// start-page scan would reset the runtime's mode and grow its tag table.
bool scanParameters(const char *page, Html5Params &p) {
    int handle = Korvid_fileOpen(page, "r");
    if (handle < 0) return false;
    char name[kNameSize];
    char value[kValueSize];
    // Without an applet tag both sizes keep their 0.
    if (HT_moveToToken(handle, "<applet") != 0) {
        HT_moveToToken(handle, "width=");
        HT_readNextIdentifier(handle, value, sizeof value);
        p.appletWidth = appletNumber(value);
        HT_moveToToken(handle, "height=");
        HT_readNextIdentifier(handle, value, sizeof value);
        p.appletHeight = appletNumber(value);
    }
    Korvid_fileClose(handle);
    // The search for the applet tag has moved through the file, to its end if there is none.
    // Opening it again lets the parameters be read from the top, wherever they stand.
    handle = Korvid_fileOpen(page, "r");
    if (handle < 0) return false;
    while (HT_moveToToken(handle, "<param name=") != 0) {
        // Emptied on each round so that a read that yields nothing cannot repeat the parameter
        // before it.
        name[0] = '\0';
        value[0] = '\0';
        HT_readNextIdentifier(handle, name, sizeof name);
        // No further "value=" in the file means no later parameter can be complete either, so the
        // scan ends.
        if (HT_moveToToken(handle, "value=") == 0) break;
        HT_readNextIdentifier(handle, value, sizeof value);
        takeParameter(p, name, value);
    }
    Korvid_fileClose(handle);
    return true;
}

// Appends the code point as one to four UTF-8 bytes: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC.
// c must not be negative; readPageText stops at the first negative value.
void appendUtf8(std::string &out, int c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The whole page text; -1 when it does not open or yields more than its
// size, 0 when read.
int readPageText(const char *page, std::string &text) {
    const int handle = Korvid_fileOpen(page, "r");
    if (handle < 0) {
        err_append(0, "SE_VM_emitCreateHTML5 error in Korvid_fileOpen for [%s] !", page);
        return -1;
    }
    const int size = Korvid_fileSize(handle);
    // With an encoding reported, each value read is taken as a code point and written as UTF-8;
    // otherwise it is a byte and is copied unchanged.
    const bool decoded = Korvid_fileEncoding(handle) != 0;
    int result = 0;
    int count = 0;
    for (int c = Korvid_fileGetc(handle); c >= 0; c = Korvid_fileGetc(handle)) {
        // Characters past the reported size are dropped and turn the result into -1, but reading
        // goes on to the end, so the file is closed in one place.
        if (count++ >= size) {
            err_append(0, "SE_VM_emitCreateHTML5 error in korvidFileSize for [%s] !", page);
            result = -1;
            continue;
        }
        if (decoded)
            appendUtf8(text, c);
        else
            text += static_cast<char>(c);
    }
    Korvid_fileClose(handle);
    return result;
}

// The page text as it may stand inside a script comment.
std::string commentSafe(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        out += c;
        if (c == '*' && next == '/') out += ' ';
        if (c == '<' && next == '/') out += '\\';
    }
    return out;
}

// For element text such as the title. Quotes stay as they are, so attribute values go through
// SVGE_xmlEscape instead.
std::string htmlEscape(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string js(const std::string &text) { return JSCRIPT_escape(text.c_str()); }

// Builds the page in memory, its lines ended by CR LF. copy is the start page's text, kept in a
// comment at the end of the script; null leaves the comment out.
std::string pageText(const Html5Params &p, const std::string *copy) {
    std::string out;
    auto line = [&out](const std::string &text) { out += text + "\r\n"; };
    line("<!DOCTYPE html>");
    line("<html>");
    out += "<!-- HTML FILE GENERATED FROM lvlibImportNConvert version ";
    out += SVGE_VERSION;
    line("-->");
    line("<head>");
    line("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"/>");
    line("<title>" + htmlEscape(p.projectName) + "</title>");
    line("<style type=\"text/css\">");
    const std::string in(16, ' ');
    line("");
    line(".TXViews {");
    for (const char *d : {"-webkit-tap-highlight-color: rgba(0,0,0,0);", "-moz-user-select: none;",
                          "-khtml-user-select: none;", "-webkit-user-select: none;", "-ms-user-select: none;",
                          "user-select: none;", "z-index: 0;", "position: relative;", "margin: 0;", "padding: 0;",
                          "border: 0;"})
        line(in + d);
    line("}");
    line("body {");
    line(in + "padding: 0;");
    line(in + "margin: 0;");
    line("}");
    line("#TX_MsgBox {");
    for (const char *d : {"z-index: -1;", "position: relative;", "margin: 0;", "padding: 0;", "border: 0;"})
        line(in + d);
    line("}");
    line("iframe {");
    for (const char *d : {"margin: 0;", "padding: 0;", "border: 0;"}) line(in + d);
    line("}");
    line("");
    line("</style>");
    line("</head>");
    line("<body>");
    line("<div class=\"TXViews\" id=\"TX_MsgBox\"></div>");
    line("<div class=\"TXViews\" id=\"TX_View_001\"></div>");
    // On target type 110 the scripts are asked for by query, so "jquery.js" becomes
    // "archivereader?jquery.js".
    const char *prefix = Pevrix.TargetTypeNr == 110 ? "archivereader?" : "";
    // emitContainerInit names its file after the init page: "Plant.itq" gives "Plant_itq.js". The
    // page finds it when the project is named "Plant" too.
    const std::string itq = p.projectName + "_itq.js";
    for (const std::string &source : {std::string("jquery.js"), std::string("hmi_worker.js"), itq,
                                      std::string("hmi_min.js")})
        line("<script type=\"text/javascript\" src=\"" + std::string(prefix) + SVGE_xmlEscape(source.c_str()) +
             "\"></script>");
    line("<script type=\"text/javascript\">");
    line("");
    line("");
    const std::string i16(16, ' ');
    const std::string i20(20, ' ');
    const std::string i24(24, ' ');
    line(i16 + "$(document).ready(function () {");
    line(i20 + "Travenix.Init({");
    // The second column is finished JavaScript: numbers, booleans and the variable name stand
    // bare, texts bring their own quotes and pass through js(). co_itq must stay the name that
    // emitContainerInit declares.
    const std::string fields[][2] = {
        {"Width", std::to_string(p.appletWidth)},
        {"Height", std::to_string(p.appletHeight)},
        {"Period", std::to_string(VM_RefreshPeriod.load())},
        {"Repaint", "0"},
        {"DebugLevel", std::to_string(p.debugLevel)},
        {"ContainerInitVar", "co_itq"},
        {"SVGViewExtension", "\"" + js(p.viewExtension) + "\""},
        {"ZoomMode", "\"" + js(p.zoomMode) + "\""},
        {"languageCSV", "\"" + js(p.languageCsv) + "\""},
        {"staticCSV", "\"" + js(p.staticCsv) + "\""},
        {"LocalPPORefresh", "false"},
        {"PPOInitFile", "\"" + js(p.ppoInit) + "\""},
        {"TargetTypeNr", std::to_string(Pevrix.TargetTypeNr)},
        {"MsgBox", "'" + js(p.messageBoxShort) + "'"},
        {"FullRedraw", "true"},
        {"cgiFail", "'" + js(p.cgiFail) + "'"},
        {"WARNDISPLAYTIME_UNTILCLEARMSGBOX", "'" + std::to_string(p.warnDisplayTime) + "'"},
        {"DEC_SYMB", "'" + js(p.decSymb) + "'"},
        {"CGI_RELATIVTOROOT", "\"" + js(p.cgiRelative) + "\""},
        {"PM_AM", "'" + js(p.pmAm) + "'"},
    };
    const size_t count = sizeof fields / sizeof fields[0];
    // The comma is left out after the last field.
    for (size_t i = 0; i < count; ++i) line(i24 + fields[i][0] + ": " + fields[i][1] + (i + 1 < count ? "," : ""));
    line(i20 + "});");
    line(i20 + "Travenix.LoadView(\"#TX_MsgBox\", \"" + js(p.messageBoxShort) + "\");");
    line(i20 + "Travenix.LockInstance(\"#TX_MsgBox\");");
    line(i20 + "Travenix.LoadView(\"#TX_View_001\", \"" + js(p.mainView) + "\");");
    line(i16 + "});");
    line(" ");
    line(" ");
    if (copy != nullptr)
        out += "\r\n\r\n/* - DO NOT REMOVE THIS COMMENT - */\r\n\r\n/*\r\n\r\n" + commentSafe(*copy) + "\n*/\r\n\r\n";
    line("</script>");
    line("</body>");
    line("</html>");
    return out;
}

// The output path: folder and page joined, ".html" added unless the name
// ends in ".html" or ".htm". Empty when it does not fit.
std::string outputPath(const char *folder, const char *page) {
    char path[kPathSize];
    if (Korvid_makePathSimple(path, sizeof path, folder != nullptr ? folder : "", page, "") != 1) return "";
    std::string out = path;
    if (str_endsWithIgnoreCase(path, ".html") == 0 && str_endsWithIgnoreCase(path, ".htm") == 0) {
        // 5 is the length of ".html", and >= keeps a byte for the terminator: 254 characters grow
        // to 259 and fit in 260, 255 do not.
        if (out.size() + 5 >= H5_PATH_SIZE) {
            err_append_int(0, "g_HTML5File.path exeeds maximum filename length [%i] !\n", H5_PATH_SIZE);
            return "";
        }
        out += ".html";
    }
    return out;
}

// Writes the page whole through a temporary file in its folder.
bool writeWhole(const std::string &path, const std::string &text, bool makeFolder) {
    // Absolute paths go through the LV_ calls, relative ones through the APP_ calls. The open, the
    // give-up and the commit must stay in the same family.
    const bool absolute = !path.empty() && path[0] == '/';
    // The export folder of a new panel is made first; other folders are
    // the caller's to give.
    const size_t slash = path.rfind('/');
    // slash > 0 leaves out a file directly under the root, which has no folder to make.
    if (makeFolder && slash != std::string::npos && slash > 0) {
        char folder[H5_PATH_SIZE];
        const std::string part = path.substr(0, slash);
        if (absolute)
            DS_makeFolders(part.c_str());
        else if (APP_composePath(folder, part.c_str()) == 1)
            DS_makeFolders(folder);
    }
    FILE *file = absolute ? LV_openReplacementPath(path.c_str()) : APP_openReplacement(path.c_str());
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (!written) {
        // After a short write the file at the final name stays as it was. The absolute branch has
        // a call for giving up; the relative one closes the file and removes the ".tmp" file
        // itself.
        if (absolute) {
            LV_abandonReplacementPath(file, path.c_str());
        } else {
            // Committing a short file would replace a good page with half a one.
            std::fclose(file);
            char full[H5_PATH_SIZE];
            if (APP_composePath(full, (path + ".tmp").c_str()) == 1) std::remove(full);
        }
        return false;
    }
    // The new page takes its final name here; any answer but 1 counts as a failure.
    return (absolute ? LV_commitReplacementPath(file, path.c_str()) : APP_commitReplacement(file, path.c_str())) == 1;
}

} // namespace

// Makes the HTML5 page for one start page: reads its parameters and text, then writes the result
// into folder under the page's name. Answers 0, or -1 when the name is refused or when reading or
// writing fails.
int SE_VM_emitCreateHTML5(const char *folder, const char *page) {
    if (page == nullptr || page[0] == '\0') return -1;
    if (SE_VM_isSafeOutputName(page, H5_PATH_SIZE) == 0) {
        err_append(0, "SE_VM_emitCreateHTML5 refused the page name [%s]\n", page);
        return -1;
    }
    Html5Params params;
    params.appletWidth = 0;
    params.appletHeight = 0;
    // The answer is not needed: a page that does not open is caught by readPageText below, before
    // anything is written.
    scanParameters(page, params);
    applet_width = params.appletWidth;
    applet_height = params.appletHeight;
    std::string copy;
    // The source is fully in memory and closed before the output is opened.
    const int read = readPageText(page, copy);
    if (read < 0) return -1;

    // Serves the messages below; the file itself is named by page.
    const std::string projectPage = params.projectName + ".html";
    const std::string path = outputPath(folder, page);
    const std::string text = pageText(params, &copy);
    // The folder is created when it is the project's export path; a missing folder of another kind
    // makes the write fail.
    const bool exported = folder != nullptr && folder[0] != '\0' && std::strcmp(folder, Pevrix.export_path) == 0;
    if (path.empty() || !writeWhole(path, text, exported)) {
        if (folder != nullptr && folder[0] != '\0') err_append(0, "SE_VM_emitCreateHTML5 failed: '%s'\n", folder);
        err_append(0, "SE_VM_emitCreateHTML5 failed: '%s'\n", projectPage.c_str());
        return -1;
    }
    if (tracing()) {
        log_append(0, "SE_VM_emitCreateHTML5: '%s'\n", page);
        log_append(0, "SE_VM_emitCreateHTML5: path[%s]\n", folder != nullptr ? folder : "");
        log_append(0, "SE_VM_emitCreateHTML5: '%s'\n", projectPage.c_str());
        log_append_int(0, "applet_width  = %i\n", applet_width);
        log_append_int(0, "applet_height  = %i\n", applet_height);
    }
    return 0;
}

// --- Project export ----------------------------------------------------------------------------

namespace {

// The value after the next "value=" into value; false when there is none.
bool readValue(int handle, char *value) {
    // value must hold kValueSize bytes. An empty value in the page counts as none.
    value[0] = '\0';
    if (HT_moveToToken(handle, "value=\"") == 0) return false;
    HT_readNextIdentifier(handle, value, kValueSize);
    return value[0] != '\0';
}

void emitView(const char *value, const std::string &messageBox) {
    // Clears what the view before left in VMEmit, firstEntry included, before the new name goes
    // in.
    std::memset(&VMEmit, 0, sizeof VMEmit);
    copyBounded(VMEmit.viewName, value, sizeof VMEmit.viewName);
    log_append(0, "\nSE_VM_emitByHtmlViewList for : [%s]\n", value);
    if (VM_loadVadFile(value, 1, 0) != 0) {
        err_append(0, "\nERROR in SE_VM_emitByHtmlViewList VM_loadVadFile failed for : [%s]\n", value);
        return;
    }
    PA_LoadLayerVadIfAny();
    // The warning button belongs to the message box view alone. It is loaded before SE_VM_emit, so
    // that it is among the objects that get the messages. The names are compared without case.
    if (!messageBox.empty() && stringicmp(value, messageBox.c_str()) == 0) IB_loadWarningButton();
    SE_VM_emit();
}

// Writes the container's initial values as a script file that declares co_itq, the object the HTML
// page hands to Travenix.Init.
void emitContainerInit(const char *value) {
    // The script name is up to three characters longer than value, for ".js": at most 255
    // characters grow to 258 and still fit a path of 260 with the terminator.
    if (SE_VM_isSafeOutputName(value, H5_PATH_SIZE - 4) == 0) {
        err_append(0, "SE_VM_emitByHtmlViewList refused the init page name [%s]\n", value);
        return;
    }
    copyBounded(VMEmit.viewName, value, sizeof VMEmit.viewName);
    // The flag has to surround this one load; left on, it would also apply to the views loaded
    // afterwards.
    CO_setITQloading(1);
    VM_loadVadFile(value, 1, 0);
    CO_setITQloading(0);
    std::string script = value;
    const char *itq = stristr(value, ".itq");
    // Both texts have four characters, and what follows ".itq" is kept: "Plant.itq" becomes
    // "Plant_itq", then "Plant_itq.js".
    if (itq != nullptr) script.replace(static_cast<size_t>(itq - value), 4, "_itq");
    script += ".js";
    VMEmit.firstEntry = 1;
    // 0 means the file is open. From here to JSCRIPT_finishJS say() writes into it, so what the
    // objects answer to message 403 lands between the braces.
    if (JSCRIPT_openNewJSFile(script.c_str()) == 0) {
        say("var co_itq = {\n");
        sendToAll(403);
        say("};\n");
    }
    JSCRIPT_finishJS();
}

} // namespace

// Exports the project of a start page in two passes: first the views and the container's init
// page, then the HTML5 pages, the start page's own last. A view or further page that fails is
// logged and passed over; the answer depends on the start page itself. A null page gives 0.
int SE_VM_emitByHtmlViewList(const char *page) {
    if (page == nullptr) return 0;
    log_append(0, "\nEmit HTML5 code\nfrom: %s\n", page);
    log_append(0, "to: %s\n", Pevrix.export_path);
    if (VM_isRemoteURL(page) != 0) {
        // The page's own HTML5 page is named by its file part.
        const char *file = VM_parseURL(page);
        if (file != nullptr) page = file;
    } else if (std::strchr(page, '/') != nullptr || std::strchr(page, '\\') != nullptr) {
        page = VM_parseLocalPath(page);
    }
    char name[kValueSize];
    copyBounded(name, page, sizeof name);

    char messageBox[kValueSize] = "";
    // Read before the first pass, because emitView needs the name to tell which view gets the
    // warning button.
    if (HT_readHtmlParameter("MessageBox", messageBox) == 0) messageBox[0] = '\0';
    copyBounded(VadMsgBoxFileName, messageBox, sizeof VadMsgBoxFileName);

    int handle = Korvid_fileOpen(name, "r");
    if (handle < 0) return kNoPage;
    char parameter[kNameSize];
    char value[kValueSize];
    while (HT_moveToToken(handle, "<param name=\"") != 0) {
        parameter[0] = '\0';
        HT_readNextIdentifier(handle, parameter, sizeof parameter);
        // A digit must follow "VAD": "VAD1" names a view, "VADName" does not.
        if (std::strncmp(parameter, "VAD", 3) == 0 && std::isdigit(static_cast<unsigned char>(parameter[3]))) {
            if (readValue(handle, value)) emitView(value, messageBox);
        } else if (std::strcmp(parameter, "InitCoVADName") == 0) {
            if (readValue(handle, value)) emitContainerInit(value);
        }
    }
    Korvid_fileClose(handle);

    // The first pass ran to the end of the file, so the second starts on a fresh handle.
    handle = Korvid_fileOpen(name, "r");
    if (handle < 0) return kNoPage;
    // Further pages are named in HTML comments that start with "html_", each after its "=". A
    // marker with no "=" behind it ends the pass.
    while (HT_moveToToken(handle, "<!-- html_") != 0) {
        if (HT_moveToToken(handle, "=") == 0) break;
        value[0] = '\0';
        HT_readNextIdentifier(handle, value, sizeof value);
        // The start page may list itself; it is skipped here because the last step writes it and
        // takes its result.
        if (value[0] != '\0' && std::strcmp(value, name) != 0) SE_VM_emitCreateHTML5(Pevrix.export_path, value);
    }
    Korvid_fileClose(handle);
    return SE_VM_emitCreateHTML5(Pevrix.export_path, name) < 0 ? kNoPage : 0;
}
