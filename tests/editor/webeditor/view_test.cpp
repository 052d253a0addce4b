// The view emitter: views of pages of test rectangles (their text, XML and
// script checked by xmllint and node, the script run against a mock of the
// browser-side library), delta views and scripts, names, HTML5 start pages
// and the project export.
#include "editor/webeditor/html5_view.h"

#include "editor/base/main.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/viewmanager.h"
#include "html5_test_util.h"
#include "view_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using lvltest::fakeFile;
using lvltest::fakeHasFile;
using lvltest::fakeSetFile;
namespace fs = std::filesystem;

namespace {

// Fixture that runs a page through the real writer and reader, has it emitted, and reads the
// result back from the RAM disk. The emitter takes its input from globals (VMEmit, the modify
// list, the object table), so SetUp clears the first two and load() fills the third.
class ViewEmitter : public ptest::PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        h5test::bindInjectingRamDisk();
        viewtest::registerTestPainter();
        // A constant stamp, so that text carrying it does not change from one build of the tests
        // to the next.
        SVGE_setBuildStamp("Jan  1 2026", "00:00:00");
        std::memset(&VMEmit, 0, sizeof VMEmit);
        // The modify list is global too: entries left by an earlier test would turn up in the
        // delta files.
        VM_deleteObjToModifyList();
        // Exporting a start page writes its "Period" into this global, so the value found here is
        // put back in TearDown.
        periodWas_ = VM_RefreshPeriod.load();
    }
    void TearDown() override {
        VM_RefreshPeriod = periodWas_;
        PainterTest::TearDown();
    }
    // Writes the rectangles as a page and loads it alone; the count check catches a rectangle lost
    // on the way through the file. The assertions end this helper, not the calling test, which
    // goes on after a failure.
    void load(const std::vector<viewtest::Rect> &rects, const char *name = "p.vad") {
        viewtest::writeRectPage(name, rects);
        srvtest::CaptureFd capture(1);
        // The captured output is read only when the assertion fails, because the streamed message
        // is not evaluated otherwise.
        ASSERT_EQ(VM_loadVadFile(name, 1, 0), 0) << capture.finish();
        ASSERT_EQ(OB_HowManyObjects(), static_cast<int>(rects.size()));
    }
    // Hands the name over through VMEmit.viewName, emits, and returns the text of the file. The
    // checks are EXPECT because an ASSERT cannot stand in a function that returns a value.
    static std::string emitView(const char *name) {
        safe_strncpy(VMEmit.viewName, name, sizeof VMEmit.viewName);
        EXPECT_EQ(SE_VM_emit(), 1);
        std::string file = name;
        // The output name replaces the last extension: "ed/v1.vad" becomes "ed/v1_vad.svg". A name
        // without a dot stays whole, since substr(0, npos) takes everything.
        file = file.substr(0, file.rfind('.')) + "_vad.svg";
        EXPECT_TRUE(fakeHasFile(file)) << file;
        return fakeFile(file);
    }
    static std::string id(int index) {
        char buffer[H5_ID_SIZE];
        SVGE_generatePainterObjectIdStr(index, buffer);
        return buffer;
    }
    uint32_t periodWas_ = 1000;
};

// The text after the SVG header's defs.
std::string bodyOf(const std::string &svg) {
    // The mark is eight characters long with its newline, hence the 8 below. Without a header the
    // result is empty, so a check for expected text then fails instead of reading the wrong part.
    const size_t at = svg.find("</defs>\n");
    return at == std::string::npos ? "" : svg.substr(at + 8);
}

// True when the parts occur one after the other without overlapping; other text may lie between
// them. Each search begins behind the previous match: in "abab" the parts "ab" and "b" match at 0
// and 3, not at 0 and 1.
bool inOrder(const std::string &text, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const std::string &p : parts) {
        at = text.find(p, at);
        if (at == std::string::npos) return false;
        at += p.size();
    }
    return true;
}

// A stand-in of the browser-side library: it records what the view asks.
const char *const kMock = R"JS(
var calls = [];
var answers = {};
function show(a) {
    if (typeof a === 'function') return 'fn:' + a.name;
    if (a === window) return 'window';
    if (a === document) return 'document';
    if (a !== null && typeof a === 'object' && a.elementId !== undefined) return 'el:' + a.elementId;
    if (Array.isArray(a)) return 'array:' + a.join('|');
    return a === null ? 'null' : a;
}
var window = {location: {hash: '#inst7'}};
var document = {getElementById: function (id) { return {elementId: id}; }};
var parent = {_TXIntern: {
    VIEW_GAIN_FOCUS: 11, VIEW_LOST_FOCUS: 12, DRAW_OBJECT: 13,
    registerSVG: function () { calls.push('registerSVG ' + Array.prototype.map.call(arguments, show).join(' ')); },
    destorySVG: function (s) { calls.push('destroy ' + s); },
    onSvgWindowError: function () { calls.push('onSvgWindowError'); },
    mP: function (o) { return {notify: function (m, info) { calls.push('n' + o.oId + ':' + m);
                                                            return answers[o.oId] || 0; }}; }
}};
)JS";

} // namespace

// With no painters loaded, what remains is the fixed frame of a view: the background, the script
// with its empty PObjArr, and the closing tags.
TEST_F(ViewEmitter, AnEmptyPageGivesHeaderBackgroundAndTheViewFrameOnly) {
    load({});
    const std::string svg = emitView("ed/v1.vad");
    EXPECT_STREQ(VMEmit.viewNameArg, "ed/v1.vad") << "the emitter keeps the name it was given";
    EXPECT_STREQ(VMEmit.viewName, "ed/v1");
    EXPECT_NE(svg.find("<svg version=\"1.1\" baseProfile=\"full\" id=\"ed/v1\" \n"), std::string::npos) << svg;
    const std::string body = bodyOf(svg);
    const std::string start = "<rect x=\"0\" y=\"0\" width=\"800\" height=\"480\" rx=\"0\" ry=\"0\" fill=\"";
    // The background has to come first in the body: SVG paints in document order, so a later place
    // would cover the painters.
    ASSERT_EQ(body.compare(0, start.size(), start), 0) << body;
    EXPECT_TRUE(inOrder(body, {"/>\n<script type=\"text/ecmascript\"><![CDATA[\n\n"
                               "var g_ViewInstanceStr = \"\";\n"
                               "var HMI = parent._TXIntern;\n"
                               "var DestroyedFlag = false;\n"
                               "var PObjArr  = new Array();\n"
                               "var g_ModalPainter  = null;\n",
                               "null, 'ed/v1',800,480);\n};\n", "function SVG_broadcastEvent(scEvt) {"}))
        << body;
    const std::string end = "}]]>\n</script>\n</svg>\n";
    // Guards the substr below: with a shorter body the unsigned difference would wrap and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(body.size(), end.size());
    EXPECT_EQ(body.substr(body.size() - end.size()), end);
    EXPECT_EQ(body.find("<g id="), std::string::npos);
    EXPECT_EQ(body.find("PObjArr.push"), std::string::npos);
    EXPECT_TRUE(h5test::xmlAccepts(svg));
    EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(svg)));
}

// The name list reaches the script as an argument of the registration: null when it is empty,
// otherwise an array of quoted strings. An apostrophe has to be escaped, or it would end its
// string and break the script.
TEST_F(ViewEmitter, ThePpoNamesOfTheView) {
    struct Row {
        std::vector<const char *> ppos;
        std::string names;
    } rows[] = {{{}, "null"}, {{"A", "B"}, "new Array('A','B')"}, {{"O'Brien"}, "new Array('O\\'Brien')"}};
    for (const Row &row : rows) {
        // The list outlives a row, so without this the third row would also carry A and B.
        PPO_destroyList();
        load({{1, 1, 5, 5}});
        for (const char *name : row.ppos) ASSERT_EQ(PPO_addToList(name, nullptr), 1) << name;
        const std::string svg = emitView("v.vad");
        EXPECT_NE(svg.find("SVG_getPObjArr, " + row.names + ", 'v',800,480);\n"), std::string::npos) << svg;
        EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(svg)));
    }
}

// Runs the generated script in node against kMock and compares the recorded calls, which fixes the
// dispatch order and not just the text of the script.
TEST_F(ViewEmitter, TheViewScriptRegistersAndDispatchesInTheBrowsersOrder) {
    load({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}});
    // The apostrophe in the name also shows that the id passed to getElementById arrives unescaped
    // as O'Brien.
    const std::string svg = emitView("O'Brien.vad");
    EXPECT_TRUE(h5test::xmlAccepts(svg));
    EXPECT_TRUE(inOrder(bodyOf(svg), {"<g id=\"" + id(0), "<g id=\"" + id(1), "<g id=\"" + id(2), "<script"}));
    // The mock has to come first: the view's script reads parent._TXIntern and calls HMI.mP while
    // it is being evaluated. Node fires no window events, so the handlers are called by hand.
    const std::string script = std::string(kMock) + h5test::scriptOf(svg) + R"JS(
window.onload();
answers = {0: 1, 1: 1, 2: 0};
calls.push('ret ' + SVG_Notify(7, null));
g_ModalPainter = {notify: function (m) { calls.push('modal:' + m); return 5; }};
calls.push('ret ' + SVG_Notify(8, null));
g_ModalPainter = {notify: function (m) { calls.push('modal:' + m); return 0; }};
answers = {};
calls.push('ret ' + SVG_Notify(9, null));
g_ModalPainter = null;
SVG_doRepaint();
SVG_doGain();
calls.push('arr ' + (SVG_getPObjArr() === PObjArr) + ' ' + PObjArr.length);
window.onunload();
window.onbeforeunload();
console.log(calls.join('\n'));
)JS";
    std::string out;
    ASSERT_EQ(h5test::runJs(script, &out), 0) << out;
    // Message 7 asks object 2 (answer 0), then object 1 (answer 1), and never reaches object 0.
    // The leading # of the location hash is gone from the instance name. Both unload handlers run,
    // yet there is one destroy line: the second must do nothing.
    const std::string expected =
        "registerSVG inst7 window document el:O'Brien fn:SVG_Notify fn:SVG_doRepaint fn:SVG_doGain fn:SVG_doLost "
        "fn:SVG_getPObjArr null O'Brien 800 480\n"
        // Backwards to the first 1.
        "n2:7\nn1:7\nret 1\n"
        // A modal painter's answer other than 0 ends the walk.
        "modal:8\nret 5\n"
        "modal:9\nn2:9\nn1:9\nn0:9\nret 0\n"
        // Events reach every painter from the first.
        "n0:13\nn1:13\nn2:13\nn0:11\nn1:11\nn2:11\n"
        "arr true 3\n"
        "destroy inst7\n";
    EXPECT_EQ(out, expected);
}

// The names hold text that means something where a view name is written: the end of a CDATA
// section, an attribute quote, markup characters and a backslash that would begin a script escape.
// The plain path is the ordinary case.
TEST_F(ViewEmitter, ViewNamesStayTextWhereverTheyStand) {
    load({{10, 10, 20, 10}});
    for (const char *name : {"x]]>y.vad", "q\"uote.vad", "a<b>&c.vad", "dir/sub/v.vad", "back\\slash.vad"}) {
        SCOPED_TRACE(name);
        const std::string svg = emitView(name);
        EXPECT_TRUE(h5test::xmlAccepts(svg));
        EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(svg)));
        std::string bare = name;
        bare = bare.substr(0, bare.rfind('.'));
        // Loading the script records nothing in the mock, so calls[0] is the registration made by
        // onload.
        const std::string script = std::string(kMock) + h5test::scriptOf(svg) + "window.onload();\nconsole.log(calls[0]);\n";
        std::string out;
        ASSERT_EQ(h5test::runJs(script, &out), 0) << out;
        // The name is compared as the browser would see it, after XML and script unescaping. The
        // space behind it makes a name that was cut short or lengthened fail.
        EXPECT_NE(out.find("el:" + bare + " "), std::string::npos) << out;
        EXPECT_NE(out.find(" " + bare + " 800 480\n"), std::string::npos) << out;
    }
}

// Index 2 is listed before index 0 so that list order and index order differ; object 1 is not
// listed and has to stay out of both files.
TEST_F(ViewEmitter, DeltaFilesCarryTheListedObjectsInListOrder) {
    load({{10, 10, 20, 10}, {40, 10, 20, 10}, {70, 10, 20, 10}});
    VM_addObjToModifyList(2);
    VM_addObjToModifyList(0);
    safe_strncpy(VMEmit.viewName, "ed/delta", sizeof VMEmit.viewName);
    ASSERT_EQ(SE_VM_emitDeltaSVG(), 1);
    const std::string svg = fakeFile("ed/delta_vad.svg");
    EXPECT_TRUE(h5test::xmlAccepts(svg));
    const std::string body = bodyOf(svg);
    EXPECT_TRUE(inOrder(body, {"<rect x=\"0\" y=\"0\" width=\"800\" height=\"480\"", "<g id=\"" + id(2),
                               "<g id=\"" + id(0), "</svg>\n"}))
        << body;
    // The closing quote is part of the search, so that a longer id beginning with the same text
    // would not match.
    EXPECT_EQ(body.find("<g id=\"" + id(1) + "\""), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);

    // Both delta emitters build their file name from viewName. Left as it was, the script would go
    // to "ed/delta_vad.svg", over the view just checked.
    safe_strncpy(VMEmit.viewName, "ed/deltajs", sizeof VMEmit.viewName);
    ASSERT_EQ(SE_VM_emitDeltaJS(), 1);
    const std::string js = fakeFile("ed/deltajs_vad.svg");
    // Compared as a whole: the delta script is exactly what the painters write for message 402,
    // with no header or wrapper around it.
    EXPECT_EQ(js, "function f2() {}\nPObjArr.push(HMI.mP({oId: 2}));\n"
                  "function f0() {}\nPObjArr.push(HMI.mP({oId: 0}));\n");
    EXPECT_TRUE(h5test::jsAccepts(js));
}

TEST_F(ViewEmitter, AViewThatCannotBeOpenedLeavesNoFile) {
    load({{10, 10, 20, 10}});
    // The next open answers -1. The emitter has to report 0 and leave nothing under the view's
    // name.
    h5test::injected().opens = {-1};
    safe_strncpy(VMEmit.viewName, "v.vad", sizeof VMEmit.viewName);
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(SE_VM_emit(), 0);
    capture.finish();
    EXPECT_FALSE(fakeHasFile("v_vad.svg"));
    // A write that fails midway leaves no half view either.
    h5test::injected().shortWrite = 10;
    EXPECT_EQ(SE_VM_emit(), 0);
    EXPECT_FALSE(fakeHasFile("v_vad.svg"));
}

// The cut is made at the last dot of the last path part, so "a.b.vad" gives "a.b" while the dot in
// "dir.x/page" is left alone. An output name is refused when a path part is empty or begins with a
// dot, when it is absolute, or when it holds a space, quote, backslash or bracket.
TEST(ViewNames, ExtensionsAndOutputNames) {
    struct Cut {
        const char *name;
        const char *cut;
    } cuts[] = {{"a.vad", "a"}, {"a.b.vad", "a.b"}, {"dir.x/page", "dir.x/page"}, {".vad", ""},
                {"noext", "noext"}, {"d/e.f/g.svg", "d/e.f/g"}};
    for (const Cut &c : cuts) {
        // The cut is made in place, so it needs a writable copy of the literal.
        char buffer[64];
        safe_strncpy(buffer, c.name, sizeof buffer);
        removeFileExtension(buffer);
        EXPECT_STREQ(buffer, c.cut) << c.name;
    }
    struct Name {
        const char *name;
        int safe;
    } names[] = {{"start.html", 1}, {"sub/page-1_a.htm", 1}, {"../x", 0},  {"a/../x", 0},   {"/abs", 0},
                 {".hidden", 0},    {"a\\b", 0},             {"a//b", 0},  {"a/", 0},       {"q'uote", 0},
                 {"x]]>", 0},       {"", 0},                 {"a b", 0},   {"a/.b", 0}};
    for (const Name &n : names) EXPECT_EQ(SE_VM_isSafeOutputName(n.name, 260), n.safe) << n.name;
    // 260 characters do not fit a size of 260, because the terminating zero needs a byte as well.
    EXPECT_EQ(SE_VM_isSafeOutputName(std::string(260, 'a').c_str(), 260), 0);
}

// --- HTML5 pages -----------------------------------------------------------------------------------

namespace {

// An applet page whose values test the conversion: a project name with markup characters, an
// upper-case extension, a display time that is no number, and a decimal symbol that is itself the
// quote of a script string.
const char *const kAppletPage =
    "<html><head><title>Start</title></head><body>\n"
    "<applet code=\"TXApplet.class\" name=\"TXApplet\" width=\"640\" height=\"480\">\n"
    "<param name=\"ProjectName\" value=\"Demo & <Co>\">\n"
    "<param name=\"MainVADName\" value=\"main.VAD\">\n"
    "<param name=\"MessageBox\" value=\"MsgBox.vad\">\n"
    "<param name=\"Period\" value=\"250\">\n"
    "<param name=\"debug\" value=\"On\">\n"
    "<param name=\"WARNDISPLAYTIME_UNTILCLEARMSGBOX\" value=\"x\">\n"
    "<param name=\"HALVEKHTMLTAGSFILEName\" value=\"lang.csv\">\n"
    "<param name=\"DEC_SYMB\" value=\"'\">\n"
    "<param name=\"ZoomMode\" value=\"Auto\">\n"
    "</applet>\n"
    "</body></html>\n";

// Fixture for the start pages. Their source is read from the RAM disk, but the result goes to
// export_path, a real folder on the host, so these tests look in a temporary directory and not in
// fakeFile.
class Html5Page : public ViewEmitter {
  protected:
    void SetUp() override {
        ViewEmitter::SetUp();
        safe_strncpy(Pevrix.export_path, out_.path().c_str(), sizeof Pevrix.export_path);
        Pevrix.TargetTypeNr = 7;
    }
    // A missing file gives "(none)", so a test can compare against that text and a failed search
    // prints something readable.
    std::string written(const std::string &name) const {
        const std::string path = out_.file(name);
        return fs::exists(path) ? srvtest::readFile(path) : "(none)";
    }
    srvtest::TempDir out_;
};

// Reads an expected result from the host's fixture folder, whose path is set when the tests are
// built.
std::string fixture(const char *name) {
    return srvtest::readFile(std::string(VARN_WEBEDITOR_FIXTURES) + "/" + name);
}

} // namespace

// The source name "start" has no extension, so the page is written as "start.html". The conversion
// also has side effects that later code reads: the refresh period and the applet size are taken
// over from the page.
TEST_F(Html5Page, AnAppletPageByteForByte) {
    fakeSetFile("start", kAppletPage);
    Pevrix.codesysMode = 1;
    ASSERT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "start"), 0);
    const std::string page = written("start.html");
    EXPECT_EQ(page, fixture("applet_page.html"));
    EXPECT_EQ(VM_RefreshPeriod.load(), 250u);
    EXPECT_EQ(applet_width, 640);
    EXPECT_EQ(applet_height, 480);
    EXPECT_EQ(Pevrix.codesysMode, 1) << "the page's own scan leaves the runtime's mode";
    // The result 0 means that no such parameter is known: the tags found while converting must not
    // join those of the running project.
    char value[256];
    EXPECT_EQ(HT_readHtmlParameter("ProjectName", value), 0) << "nor does it add tags";
    // A name that already ends in ".htm" keeps it; the archive target
    // prefixes every script.
    fakeSetFile("s2.htm", kAppletPage);
    // Target type 110 is the one that puts "archivereader?" before the script sources; the type 7
    // from SetUp does not.
    Pevrix.TargetTypeNr = 110;
    ASSERT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "s2.htm"), 0);
    const std::string archived = written("s2.htm");
    EXPECT_EQ(srvtest::countOf(archived, "src=\"archivereader?"), 4u);
    EXPECT_NE(archived.find("TargetTypeNr: 110,"), std::string::npos);
    EXPECT_FALSE(fs::exists(out_.file("s2.htm.html")));
}

// A usable period lies from 1 to 59999. Zero, a negative number, 60000 and text all become 1000,
// while a page without the parameter leaves the current period alone.
TEST_F(Html5Page, PeriodsTheLoopCannotRunCountAsNoNumber) {
    struct Row {
        const char *param; // null: no "Period" parameter
        uint32_t period;
    } rows[] = {{"0", 1000}, {"-5", 1000}, {"60000", 1000}, {"abc", 1000}, {"59999", 59999}, {"1", 1}, {nullptr, 4321}};
    for (const Row &row : rows) {
        // Set again for each row and different from 1000, so that the default being written can be
        // told from the old value being kept.
        VM_RefreshPeriod = 4321;
        std::string page = "<applet width=\"1\" height=\"2\">\n";
        if (row.param != nullptr) page += std::string("<param name=\"Period\" value=\"") + row.param + "\">\n";
        fakeSetFile("p.html", page + "</applet>\n");
        ASSERT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "p.html"), 0);
        EXPECT_EQ(VM_RefreshPeriod.load(), row.period) << (row.param != nullptr ? row.param : "none");
        // The page has to carry the period the runtime uses: for "60000" both say 1000.
        EXPECT_NE(written("p.html").find("Period: " + std::to_string(row.period) + ",\r\n"), std::string::npos);
    }
}

// The start page repeats its source inside a script comment, so a comment end or a script end tag
// in the source would close the copy early and turn the rest into live page text.
TEST_F(Html5Page, ThePageCopyCannotEndItsCommentOrScript) {
    const std::string evil = "<applet width=\"2\" height=\"2\">\n"
                             "<param name=\"ProjectName\" value=\"a</title><script>x\">\n"
                             "<param name=\"MainVADName\" value=\"m\\\");alert(1);//\">\n"
                             "<param name=\"PM_AM\" value=\"" + std::string(300, 'p') + "\">\n"
                             "</applet>\n/* c */ </script><script>alert(2)</script>\n";
    fakeSetFile("e.html", evil);
    ASSERT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "e.html"), 0);
    const std::string page = written("e.html");
    const size_t copy = page.find("/*\r\n\r\n");
    ASSERT_NE(copy, std::string::npos) << page;
    const std::string tail = page.substr(copy + 6);
    // The first comment end in the tail has to be the one that closes the copy at the start of a
    // line; the 1 skips the newline. If neither were found, npos and npos + 1, which is 0, would
    // differ and the check would still fail.
    EXPECT_EQ(tail.find("*/"), tail.find("\n*/\r\n") + 1) << "the copy's own comment end is broken";
    EXPECT_EQ(srvtest::countOf(page, "</script>"), 5u) << "four scripts and the start script close";
    EXPECT_NE(page.find("<title>a&lt;/title&gt;&lt;script&gt;x</title>"), std::string::npos);
    EXPECT_NE(page.find("PM_AM: '" + std::string(255, 'p') + "'\r\n"), std::string::npos) << "cut at 255";
    // The start script as the browser would run it: the page's values stay
    // strings.
    const size_t start = page.find("$(document).ready");
    // If the start was not found, this search begins at npos and fails too, so the one assertion
    // covers both positions.
    const size_t end = page.find(" \r\n \r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(h5test::jsAccepts(page.substr(start, end - start)));
}

// Two odd pages that must still convert come first, then the failures: a name that climbs, a page
// that is not there, an empty name, a folder that does not exist and a name beginning with a dot.
TEST_F(Html5Page, FailuresLeaveNoFile) {
    fakeSetFile("ok.html", kAppletPage);
    fakeSetFile("empty.html", "");
    // The page begins with a UTF-8 byte order mark and has no closing applet tag. The two bytes of
    // the project name have to reach the title unchanged.
    fakeSetFile("bom.html", "\xEF\xBB\xBF<applet width=\"5\" height=\"6\"><param name=\"ProjectName\" value=\"\xC3\xA9\">");
    EXPECT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "empty.html"), 0) << "an empty page is a page";
    EXPECT_NE(written("empty.html").find("Width: 0,"), std::string::npos);
    EXPECT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "bom.html"), 0);
    EXPECT_NE(written("bom.html").find("<title>\xC3\xA9</title>"), std::string::npos) << written("bom.html");
    struct Row {
        const char *folder;
        const char *page;
        const char *file;
    } rows[] = {{Pevrix.export_path, "../x", "../x.html"},   {Pevrix.export_path, "missing.html", "missing.html"},
                {Pevrix.export_path, "", ".html"},           {"/nonexistent/folder", "ok.html", "ok.html"},
                {Pevrix.export_path, ".ok.html", ".ok.html"}};
    for (const Row &row : rows) {
        srvtest::CaptureFd capture(1);
        EXPECT_EQ(SE_VM_emitCreateHTML5(row.folder, row.page), -1) << row.page;
        capture.finish();
        EXPECT_FALSE(fs::exists(out_.file(row.file))) << row.page;
    }
    EXPECT_FALSE(fs::exists(out_.path() + "/../x.html"));
    // A failed export must not leave a partly written file under a temporary name either.
    for (const auto &entry : fs::directory_iterator(out_.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// The export folder a new panel has not made yet is made by the first
// export; a folder given otherwise must be there.
TEST_F(Html5Page, TheExportFolderIsMadeWhenMissing) {
    fakeSetFile("ok.html", kAppletPage);
    // Two levels are missing, so making just the last folder would not be enough.
    const std::string folder = out_.file("new/export/");
    safe_strncpy(Pevrix.export_path, folder.c_str(), sizeof Pevrix.export_path);
    ASSERT_EQ(SE_VM_emitCreateHTML5(Pevrix.export_path, "ok.html"), 0);
    EXPECT_NE(srvtest::readFile(folder + "ok.html").find("Travenix.Init({"), std::string::npos);
    srvtest::CaptureFd capture(1);
    // This folder is not Pevrix.export_path, so it is not made and the export fails.
    EXPECT_EQ(SE_VM_emitCreateHTML5(out_.file("other/").c_str(), "ok.html"), -1);
    capture.finish();
    EXPECT_FALSE(fs::exists(out_.file("other")));
}

// The start page is the list of what to export. Parameters named VAD and a digit name views,
// InitCoVADName names container pages, and the html_ comments name further start pages. A view
// that is missing or a name that climbs is passed over, and the export still returns 0.
TEST_F(Html5Page, TheProjectExport) {
    // This also writes "p.vad", so the missing "p_vad.svg" below is due to the parameter name VADx
    // and not to a missing page.
    load({{10, 10, 20, 10}, {40, 10, 20, 10}});
    viewtest::writeRectPage("v1.vad", {{1, 1, 5, 5}});
    viewtest::writeRectPage("v2.vad", {{2, 2, 5, 5}, {3, 3, 5, 5}});
    viewtest::writeRectPage("Init.itq", {{7, 7, 5, 5}, {8, 8, 5, 5}});
    viewtest::writeRectPage("plain", {{9, 9, 5, 5}});
    fakeSetFile("proj.html", "<applet width=\"10\" height=\"20\">\n"
                             "<param name=\"VAD12Name\" value=\"v1.vad\">\n"
                             "<param name=\"VAD3x\" value=\"v2.vad\">\n"
                             "<param name=\"VADx\" value=\"p.vad\">\n"
                             "<param name=\"VAD4\" value=\"gone.vad\">\n"
                             "<param name=\"InitCoVADName\" value=\"Init.itq\">\n"
                             "<param name=\"InitCoVADName\" value=\"plain\">\n"
                             "<param name=\"InitCoVADName\" value=\"../up.itq\">\n"
                             "<param name=\"ProjectName\" value=\"proj\">\n"
                             "</applet>\n<!-- html_a = other.html --> <!-- html_b = proj.html -->\n"
                             "<!-- html_c = ../../etc/x -->\n");
    fakeSetFile("other.html", "<applet width=\"1\" height=\"1\"></applet>");
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(SE_VM_emitByHtmlViewList("proj.html"), 0);
    capture.finish();
    EXPECT_TRUE(fakeHasFile("v1_vad.svg"));
    EXPECT_TRUE(fakeHasFile("v2_vad.svg"));
    EXPECT_FALSE(fakeHasFile("p_vad.svg")) << "VADx names no view";
    EXPECT_FALSE(fakeHasFile("gone_vad.svg"));
    // Each entry is a rectangle's index and its x. The first is written without a comma and clears
    // VMEmit.firstEntry, so the second gets one.
    EXPECT_EQ(fakeFile("Init_itq.js"), "var co_itq = {\n'c0': 7\n,'c1': 8\n};\n");
    EXPECT_TRUE(h5test::jsAccepts(fakeFile("Init_itq.js")));
    EXPECT_TRUE(fakeHasFile("plain.js"));
    EXPECT_FALSE(fakeHasFile("../up_itq.js"));
    EXPECT_FALSE(fakeHasFile("up_itq.js"));
    EXPECT_NE(written("proj.html"), "(none)");
    EXPECT_NE(written("other.html"), "(none)");
    // The page of v1 was loaded before this one: had its object stayed in the table, the count
    // would be 3.
    EXPECT_EQ(srvtest::countOf(fakeFile("v2_vad.svg"), "<g id="), 2u);

    EXPECT_EQ(SE_VM_emitByHtmlViewList("nosuch.html"), -5003);
    // A page that opens for the first pass only.
    h5test::injected().failName = "proj.html";
    h5test::injected().failOpen = 2;
    EXPECT_EQ(SE_VM_emitByHtmlViewList("proj.html"), -5003);
    // No page name means nothing to export, which counts as success and not as a page that cannot
    // be opened.
    EXPECT_EQ(SE_VM_emitByHtmlViewList(nullptr), 0);
}
