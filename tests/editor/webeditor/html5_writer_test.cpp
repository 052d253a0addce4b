// The generator's lowest layer: the buffered RAM-disk writer with its
// failures, the SVG file's names, header and element writers, the script
// writer's routing, literals, names and attribute families, checked byte for
// byte and by xmllint and node.
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"

#include "editor/base/lvsystem.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/base/main.h"
#include "html5_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using lvltest::fakeCalls;
using lvltest::fakeFile;
using lvltest::fakeHasFile;

namespace {

// Reduces the log of the fake RAM disk to its write calls, in call order. Opens and closes are
// dropped so that a test can compare block sizes without fixing the calls around them.
std::vector<std::string> writesOf(const std::vector<std::string> &calls) {
    std::vector<std::string> out;
    for (const std::string &c : calls)
        if (c.rfind("write ", 0) == 0) out.push_back(c);
    return out;
}

// Counts occurrences, overlapping ones too, since the search moves on by one character after a
// match. The tests use it where a message must appear an exact number of times and a plain search
// would miss a repetition.
size_t countOf(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gives each test a fresh fake RAM disk whose opens, writes and closes can be made to fail through
// `h5test::injected()`. The two static helpers run a body against an open file and return the
// text: `scriptFile` for the view, `jsFile` for a separate script file.
class Html5Writer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The writer keeps its state in globals, so handles and paths of an earlier test would
        // still be there. This matters most for `g_JSFile`: while it looks open, script text goes
        // there and not into the view.
        std::memset(&Pevrix, 0, sizeof Pevrix);
        h5test::bindInjectingRamDisk();
        std::memset(&g_SVGView, 0, sizeof g_SVGView);
        std::memset(&g_JSFile, 0, sizeof g_JSFile);
        // A fixed build stamp makes the version line in the header the same on each build, so that
        // it can be compared as a whole.
        SVGE_setBuildStamp("Apr 26 2017", "18:38:38");
    }
    void TearDown() override {
        SVGE_setBuildStamp(nullptr, nullptr);
        std::memset(&g_JSFile, 0, sizeof g_JSFile);
        webEditorDllInitInfo none;
        std::memset(&none, 0, sizeof none);
        // The callbacks are replaced by zeros after each test, so nothing stays bound to the fake
        // disk. The separate script file is cleared as well, in case a test ended while it was
        // open.
        LVL_InitWebEditorCallBack(&none);
    }
    // A script-only file "s_vad.svg" holding what the body writes.
    static std::string scriptFile(const std::function<void()> &body) {
        // The script-only open writes no header, so the file holds exactly what the body wrote and
        // can be compared from its first byte. Calling this twice uses the same file name; tests
        // that do so bind a new disk in between.
        EXPECT_EQ(SVGE_openNewScriptFile("s", 0, 0), 0);
        body();
        EXPECT_EQ(SVGE_finishScript(), 1);
        return fakeFile("s_vad.svg");
    }
    // A separate script file "j.js" holding what the body writes.
    static std::string jsFile(const std::function<void()> &body) {
        // While this file is open the script writer prefers it to the view. The finish is checked
        // because it writes the buffered rest, without which the text read here would be
        // incomplete.
        EXPECT_EQ(JSCRIPT_openNewJSFile("j.js"), 0);
        body();
        EXPECT_EQ(JSCRIPT_finishJS(), 1);
        return fakeFile("j.js");
    }
};

// --- File names and the open ---------------------------------------------------------------------

TEST_F(Html5Writer, ViewNamesBecomeFileNamesOrAreRefused) {
    // The suffix `_vad.svg` has 8 characters. A name of 251 gives a file name of 259 and is
    // accepted, while 252 gives 260 and is refused. The third length, 260, is too long even before
    // the suffix and stops at an earlier check with its own message.
    const std::string long251(251, 'a'), long252(252, 'b'), long260(260, 'c');
    struct Row {
        std::string name;
        int answer;
        std::string file;    // the file made, empty when none
        std::string message; // the error line
    };
    // A name that already ends in the suffix is kept as it is, whatever its case, so `x_VAD.SVG`
    // does not get a second one. The refused names differ in their message, which shows the check
    // each of them met.
    const std::vector<Row> rows = {
        {"main", 0, "main_vad.svg", ""},
        {"x_VAD.SVG", 0, "x_VAD.SVG", ""},
        {long251, 0, long251 + "_vad.svg", ""},
        {"", -1, "", "Error SVGE_openNewSVGFile() failed invalid view name)!\n"},
        {long260, -1, "", "Error SVGE_openNewSVGFile() failed (maximum viewName length exceeded)!\n"},
        {long252, -1, "", "Error SVG Emit: SVGE_fileOpen() failed!\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.substr(0, 20));
        // A new disk for each row sets the count of opens back to zero. The check that a refused
        // name reaches no open depends on that, since the accepted rows before it have opened
        // files.
        h5test::bindInjectingRamDisk();
        srvtest::CaptureFd capture(1);
        const int answer = SVGE_openNewSVGFile(row.name.c_str(), 10, 10);
        if (answer == 0) {
            EXPECT_EQ(SVGE_finishSVG(), 1);
        }
        const std::string out = capture.finish();
        EXPECT_EQ(answer, row.answer);
        if (row.file.empty()) {
            // The name must be judged before the disk is touched. The message is searched for
            // rather than compared in full, so the row does not fix what else may be printed with
            // it.
            EXPECT_EQ(h5test::injected().opensSeen, 0) << "a refused name reaches no open";
            EXPECT_NE(out.find(row.message), std::string::npos) << out;
        } else {
            EXPECT_TRUE(fakeHasFile(row.file));
            EXPECT_EQ(std::string(g_SVGView.path), row.file);
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(Html5Writer, TextReachesTheRamDiskInBlocksOf16KiB) {
    // The sizes lie around the buffer limit. 16384 fills one block and must not cause an empty
    // second write, 16385 leaves a single byte for the finish, and 40000 is split into 16384,
    // 16384 and 7232.
    for (size_t size : {size_t{16384}, size_t{16385}, size_t{40000}}) {
        h5test::bindInjectingRamDisk();
        const std::string text(size, 'x');
        const std::string file = scriptFile([&] { SVGE_writeStr(text.c_str()); });
        EXPECT_EQ(file, text);
        std::vector<std::string> want;
        // Builds the expected log by taking full blocks until a shorter rest is left. The
        // subtraction uses the same minimum as the block size, so the unsigned `left` reaches zero
        // exactly and cannot wrap.
        for (size_t left = size; left > 0; left -= std::min<size_t>(left, 16384)) {
            const std::string n = std::to_string(std::min<size_t>(left, 16384));
            want.push_back("write " + n + " = " + n);
        }
        EXPECT_EQ(writesOf(fakeCalls()), want) << size;
    }
}

TEST_F(Html5Writer, AFailedOpenIsReportedByEveryWriteAndTheFinish) {
    h5test::injected().opens = {-1};
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(SVGE_openNewSVGFile("v", 10, 10), -1);
    // The view keeps -1 as its handle after a failed open. The next two calls depend on that: they
    // recognise it, answer 0 and do not reach the disk.
    EXPECT_EQ(g_SVGView.fileHan, -1);
    EXPECT_EQ(SVGE_writeStr("x"), 0);
    EXPECT_EQ(SVGE_finishSVG(), 0);
    const std::string out = capture.finish();
    // The open failure is printed twice, once by the open and once by the finish, while the write
    // in between has a message of its own. A caller that looks at the finish alone therefore still
    // learns about the failed open.
    EXPECT_EQ(countOf(out, "Error SVG Emit: SVGE_fileOpen() failed!\n"), 2u) << out;
    EXPECT_EQ(countOf(out, "SVGE_writeStr error: g_SVGView.fileHan is NULL \n "), 1u) << out;
    EXPECT_FALSE(fakeHasFile("v_vad.svg"));
}

TEST_F(Html5Writer, ABusyFileIsTriedAgainFor200ms) {
    {
        // Under the fake clock the waiting is recorded and measured without really taking that
        // time. The clock lives in this block only, so the second case starts with a new one.
        lvltest::FakeClock clock;
        // The open answers -2, busy, twice and then succeeds. That makes three opens with two
        // pauses between them: no pause follows the successful attempt.
        h5test::injected().opens = {-2, -2};
        EXPECT_EQ(SVGE_openNewScriptFile("b", 0, 0), 0);
        EXPECT_GE(g_SVGView.fileHan, 32);
        EXPECT_EQ(SVGE_finishScript(), 1);
        EXPECT_EQ(h5test::injected().opensSeen, 3);
        EXPECT_EQ(lvltest::FakeClock::sleeps().size(), 2u);
    }
    {
        lvltest::FakeClock clock;
        const uint64_t start = SYS_getMonotonicMs();
        h5test::injected().busyForever = true;
        // The disk is not bound again for this case, so the counter still holds the opens of the
        // first one and has to be reset by hand.
        h5test::injected().opensSeen = 0;
        srvtest::CaptureFd capture(1);
        EXPECT_EQ(SVGE_openNewScriptFile("b", 0, 0), -1);
        capture.finish();
        const uint64_t waited = SYS_getMonotonicMs() - start;
        // The limit is checked as a range, because the time is looked at between pauses and the
        // last pause may run a little past 200 ms. The lower bound catches giving up too early,
        // the upper one waiting too long.
        EXPECT_GE(waited, 200u);
        EXPECT_LT(waited, 250u);
        EXPECT_GT(h5test::injected().opensSeen, 2);
    }
}

TEST_F(Html5Writer, AFileThatLostBytesIsDeletedAndTheFinishFails) {
    struct Row {
        const char *what;
        int shortWrite;
        bool failClose;
        size_t size;
    };
    // The size decides when the error strikes. Twice 20000 bytes exceed the buffer, so a block
    // already fails during the writes. Twice 500 bytes stay in the buffer, so the first write to
    // the disk happens at the finish. A short write of -1 means that none is injected.
    for (const Row &row : {Row{"short block", 100, false, 20000}, Row{"short close write", 10, false, 500},
                           Row{"failed close", -1, true, 500}}) {
        SCOPED_TRACE(row.what);
        h5test::bindInjectingRamDisk();
        ASSERT_EQ(SVGE_openNewSVGFile("v", 10, 10), 0);
        // The failures are switched on after the open, so that the file exists and the loss
        // happens to a view that began normally.
        h5test::injected().shortWrite = row.shortWrite;
        h5test::injected().failClose = row.failClose;
        const std::string text(row.size, 'y');
        srvtest::CaptureFd capture(1);
        SVGE_writeStr(text.c_str());
        // The second write matters in the first row, where the file has already lost bytes. It
        // must not print anything itself; the loss is reported once for the whole file.
        SVGE_writeStr(text.c_str());
        EXPECT_EQ(SVGE_finishSVG(), 0);
        const std::string out = capture.finish();
        EXPECT_FALSE(fakeHasFile("v_vad.svg"));
        // Two spellings are counted: the report begins with "Error", while the per-write message
        // contains "error" in lower case. One of the first and none of the second means the loss
        // was reported once and the later calls stayed quiet.
        EXPECT_EQ(countOf(out, "Error SVG Emit:"), 1u) << out;
        EXPECT_EQ(countOf(out, "error"), 0u) << out;
    }
}

// --- The SVG file ---------------------------------------------------------------------------------

TEST_F(Html5Writer, HeaderLinesAndAWellFormedView) {
    // The "Converted" line is local time, so the zone has to be fixed together with the clock.
    // `tzset` makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    lvltest::FakeClock clock(1741064767); // 2025-03-04 05:06:07 UTC
    ASSERT_EQ(SVGE_openNewSVGFile("main", 800, 480), 0);
    SVGE_emitSVGRectStart(0, 0, 800, 480, 0, 0);
    SVGE_emitAttr_fill(255, 255, 255);
    SVGE_emitSVGRectEnd();
    ASSERT_EQ(SVGE_finishSVG(), 1);
    const std::string svg = fakeFile("main_vad.svg");
    std::vector<std::string> lines;
    // Splits at line feeds. When the last piece has none, `end - at` becomes a very large number,
    // which `substr` limits to the rest of the text, and the loop then ends by setting `at` to the
    // size.
    for (size_t at = 0; at < svg.size();) {
        const size_t end = svg.find('\n', at);
        lines.push_back(svg.substr(at, end - at));
        at = end == std::string::npos ? svg.size() : end + 1;
    }
    // This has to stop the test on failure, because the lines below index the vector directly.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
    EXPECT_EQ(lines[1], "<!-- SVG Emitter Version: 1.6.30.147.3 (Build: Apr 26 2017, 18:38:38) -->");
    // The day of the month is padded with a blank to two places, so there are two blanks before
    // the 4. A format with a leading zero would fail here.
    EXPECT_EQ(lines[2], "<!-- Converted: Tue Mar  4 05:06:07 2025 -->");
    // The id is the view name without the file suffix. The blank at the end of the line belongs to
    // the output and keeps the attributes apart.
    EXPECT_EQ(lines[3], "<svg version=\"1.1\" baseProfile=\"full\" id=\"main\" ");
    EXPECT_EQ(lines[4], "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
    EXPECT_EQ(lines[5], "viewBox=\"0 0 800 480\"> ");
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"800\" height=\"480\" rx=\"0\" ry=\"0\" "
                       "fill=\"rgb(255, 255, 255)\" />\n</svg>\n"),
              std::string::npos);
    EXPECT_TRUE(h5test::xmlAccepts(svg));

    // Names and classes with markup characters stay attribute text.
    ASSERT_EQ(SVGE_openNewSVGFile("a&b'c", 10, 10), 0);
    // The class text and the rendering value hold characters that would end the attribute or open
    // a tag. The checks below expect entities in their place, while the file name keeps the view
    // name unchanged.
    SVGE_emitPainterStartTagExt(1, 3, 0, "k<\"x\">");
    SVGE_emitAttr_shapeRendering("a\"b");
    SVGE_emitPainterEndTag();
    ASSERT_EQ(SVGE_finishSVG(), 1);
    const std::string named = fakeFile("a&b'c_vad.svg");
    EXPECT_NE(named.find("id=\"a&amp;b&apos;c\""), std::string::npos);
    EXPECT_NE(named.find("<g id=\"tx_obj_1\" class=\"tx_pty_3 k&lt;&quot;x&quot;&gt;\">\n"), std::string::npos);
    EXPECT_TRUE(h5test::xmlAccepts(named));
}

TEST_F(Html5Writer, ElementWriters) {
    struct Row {
        std::function<int()> call;
        int answer;
        const char *text;
    };
    // The start writers leave the tag open, so attributes can follow and a separate call closes
    // it. Negative widths and heights are written as 0, since SVG does not allow them, but a
    // negative line coordinate stays. CRISPEDGES answers 1 and writes nothing. The blend element
    // takes its own number first and the object number second.
    const std::vector<Row> rows = {
        {[] { return SVGE_emitSVGRectStart(1, 2, 3, 4, 5, 6); }, 1,
         "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" rx=\"5\" ry=\"6\" "},
        {[] { return SVGE_emitSVGRectStart(1, 2, -3, -4, 0, 0); }, 1,
         "<rect x=\"1\" y=\"2\" width=\"0\" height=\"0\" rx=\"0\" ry=\"0\" "},
        {[] { return SVGE_emitSVGLineStart(-1, 2, 3, 4); }, 1, "<line x1=\"-1\" y1=\"2\" x2=\"3\" y2=\"4\" "},
        {[] { return SVGE_closeElmnt(); }, 1, "/>\n"},
        {[] { return SVGE_emitSVGRectEnd(); }, 0, "/>\n"},
        {[] { return SVGE_emitSVGLineEnd(); }, 0, "/>\n"},
        {[] { return SVGE_emitAttr_fill(1, 2, 3); }, 1, "fill=\"rgb(1, 2, 3)\" "},
        {[] { return SVGE_emitAttr_stroke(4, 5, 6); }, 1, "stroke=\"rgb(4, 5, 6)\" "},
        {[] { return SVGE_emitAttr_strokeWidth(2); }, 1, "stroke-width=\"2\" "},
        {[] { return SVGE_emitAttr_dashArray(6, 3); }, 1, "stroke-dasharray=\"6 3\" "},
        {[] { return SVGE_emitAttr_shapeRendering("CRISPEDGES"); }, 1, ""},
        {[] { return SVGE_emitAttr_shapeRendering("auto"); }, 1, "shape-rendering=\"auto\" "},
        {[] { return SVGE_emitPainterStartTagExt(7, 3, 0, "btn"); }, 1, "<g id=\"tx_obj_7\" class=\"tx_pty_3 btn\">\n"},
        {[] { return SVGE_emitPainterStartTagExt(7, 3, 1, nullptr); }, 1,
         "<g id=\"tx_obj_7\" class=\"tx_pty_3\" visibility=\"hidden\">\n"},
        {[] { return SVGE_emitPainterStartTag(8, 4, 0); }, 1, "<g id=\"tx_obj_8\" class=\"tx_pty_4\">\n"},
        {[] { return SVGE_emitPainterEndTag(); }, 0, "</g>\n"},
        {[] { return SVGE_emitMultiSVGElementRepaintStartTag_3DFrame(2); }, 1,
         "<g id=\"tx_obj_2_frm\">\n\t<g id=\"tx_obj_2_frm_inner\">\n\t</g>\n\t<g id=\"tx_obj_2_frm_outer\">\n\t</g>\n"},
        {[] { return SVGE_emitMultiSVGElementRepaintEndTag(); }, 0, "</g>\n"},
        {[] { return SVGE_emitButtonOutlineFramwork(5); }, 1, "\t<g id=\"tx_obj_5_oln\">\n\t</g>\n"},
        {[] { return SVG_emitPaintSourceElement(5, 1, 2, 3, 4); }, 1,
         "<svg id=\"tx_obj_5_rpn_psrc\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" preserveAspectRatio=\"none\"></svg>\n"},
        {[] { return SVG_emitEditSourceElement(5, 1, 2, 3, 4); }, 1,
         "<svg id=\"tx_obj_5_rpn_esrc\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" preserveAspectRatio=\"none\"></svg>\n"},
        {[] { return SVG_emitBlendSourceElement(9, 5, 1, 2, 3, 4); }, 1,
         "<svg id=\"tx_obj_5_rpn_bsrc_9\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" "
         "preserveAspectRatio=\"none\"></svg>\n"},
        {[] { return SVGE_emitSVGEcmaHeader(); }, 1, "<script type=\"text/ecmascript\"><![CDATA[\n"},
        {[] { return SVGE_emitSVGEcmaFooter(); }, 1, "]]>\n</script>\n"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        h5test::bindInjectingRamDisk();
        // No row expects -5, so a body that did not run could not pass for one that answered 0.
        // The end writers do answer 0 although they write their text, which is why answer and text
        // are compared separately.
        int answer = -5;
        const std::string text = scriptFile([&] { answer = rows[i].call(); });
        EXPECT_EQ(text, rows[i].text) << "row " << i;
        EXPECT_EQ(answer, rows[i].answer) << "row " << i;
    }
}

TEST_F(Html5Writer, ElementIds) {
    char buffer[H5_ID_SIZE];
    // A negative object number gives 0 and an empty string, so the buffer is left readable even on
    // refusal. The variant that returns a pointer answers null in the same case.
    EXPECT_EQ(SVG_generatePainterRepaintIdStr(-1, 2, buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(SVGE_generatePainterObjectPtr(-1), nullptr);
    EXPECT_STREQ(SVGE_generatePainterObjectPtr(12), "tx_obj_12");
    EXPECT_STREQ(SVGE_generatePainterPtyIdPtr(15), "tx_pty_15");
    EXPECT_STREQ(SVG_generatePainterRepaintIdPtr(12, 3), "tx_obj_12_rpn_3");
    EXPECT_STREQ(SVG_generatePainter3DFrameRepaintIdPtr(12), "tx_obj_12_frm");
    // The object id is still intact after three other ids were made, so each kind has storage of
    // its own. A second call of the same kind overwrites the earlier text, so a returned pointer
    // should be used before the next painter is started.
    EXPECT_STREQ(g_SVGPainter.objectId, "tx_obj_12");
    // The painter's group end clears them for the next painter.
    h5test::bindInjectingRamDisk();
    scriptFile([] { SVGE_emitPainterEndTag(); });
    EXPECT_STREQ(g_SVGPainter.objectId, "");
    EXPECT_STREQ(g_SVGPainter.frameId, "");
}

// The name of 3000 characters is longer than the formatting buffer, and it must be neither cut nor
// dropped. Both formatters write here into the same view, since no separate script file is open,
// so their order is checked too.
TEST_F(Html5Writer, PiecesLongerThanTheStreamAreWrittenWhole) {
    const std::string name(3000, 'n');
    const std::string text = scriptFile([&] {
        SVGE_fprintf(nullptr, "<%s>", name.c_str());
        JSCRIPT_fprintf(nullptr, "[%s]", name.c_str());
    });
    EXPECT_EQ(text, "<" + name + ">[" + name + "]");
}

// --- Script literals ---------------------------------------------------------------------------------

TEST_F(Html5Writer, LiteralsAreEscapedForTheirPlace) {
    struct Row {
        std::string in;
        std::string out;
    };
    // Carriage returns are dropped, and a line feed or tab becomes two backslashes and a letter,
    // so the script string holds a backslash and an n, not a real line break. The `]]\r>` row
    // shows that the section end is recognised after the return has gone. Well-formed UTF-8 passes
    // through except for the two line separators, while bytes that form no valid character are
    // written one by one as `\x` codes.
    const std::vector<Row> rows = {
        {"O'Brien", "O\\'Brien"},
        {"a\\b", "a\\\\b"},
        {"a\r\nb", "a\\\\nb"},
        {"a\tb", "a\\\\tb"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"</script>", "\\x3c/script>"},
        {"a]]>b", "a]]\\x3eb"},
        {"]]\r>", "]]\\x3e"},
        {"a]>b>", "a]>b>"},
        {"x\xE2\x80\xA8y\xE2\x80\xA9", "x\\u2028y\\u2029"},
        {"\xff\xc3(\xed\xa0\x80", "\\xff\\xc3(\\xed\\xa0\\x80"},
        {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
        {"1, 2, 3'", "1, 2, 3\\'"},
    };
    // Each expected literal is put in single quotes in its own statement and the whole is parsed
    // once at the end. This checks the expectations themselves: a wrong one could match the
    // function and still be no valid script.
    std::string script;
    for (const Row &row : rows) {
        EXPECT_EQ(JSCRIPT_escape(row.in.c_str()), row.out) << row.in;
        script += "var s = '" + row.out + "';\n";
    }
    EXPECT_EQ(JSCRIPT_escape(nullptr), "");
    EXPECT_TRUE(h5test::jsAccepts(script));
    // The same through the writer: no line end after a literal.
    EXPECT_EQ(jsFile([] { JSCRIPT_writeEncodedVarToFile("O'B\n"); }), "O\\'B\\\\n");
}

TEST_F(Html5Writer, ScriptGoesToTheSeparateFileWhileItIsOpen) {
    ASSERT_EQ(JSCRIPT_openNewJSFile("c_itq.js"), 0);
    EXPECT_GE(JSCRIPT_getFHanRAMDisk(), 32);
    JSCRIPT_emitCodeSnippet("{");
    JSCRIPT_emitCodeSnippet_ln("}");
    EXPECT_EQ(JSCRIPT_finishJS(), 1);
    // In a separate file the plain snippet gets a line end as well, so both calls give a line. In
    // the view the same two calls give `{}` on one line, because there only the `_ln` form adds
    // one.
    EXPECT_EQ(fakeFile("c_itq.js"), "{\n}\n");
    EXPECT_EQ(g_JSFile.fileHan, 0);
    // Afterwards script goes into the view again.
    ASSERT_EQ(SVGE_openNewScriptFile("s", 0, 0), 0);
    // With the separate file closed, the script writer answers the handle of the view. The switch
    // depends on `g_JSFile.fileHan` being 0 again, which is why the finish has to reset it.
    EXPECT_EQ(JSCRIPT_getFHanRAMDisk(), g_SVGView.fileHan);
    JSCRIPT_emitCodeSnippet("{");
    JSCRIPT_emitCodeSnippet_ln("}");
    EXPECT_EQ(SVGE_finishScript(), 1);
    EXPECT_EQ(fakeFile("s_vad.svg"), "{}\n");
    // A failed open leaves no separate file.
    h5test::injected().opens = {-1};
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(JSCRIPT_openNewJSFile("d.js"), -1);
    EXPECT_NE(capture.finish().find("Error JS Emit: JSCRIPT_openNewJSFile() failed for [d.js]!\n"), std::string::npos);
    // Unlike the view, which keeps -1 after a failed open, the separate file goes back to 0.
    // Script written after that is routed to the view instead of to a handle that does not exist.
    EXPECT_EQ(g_JSFile.fileHan, 0);
}

TEST_F(Html5Writer, SnippetsAndNamesInBothTargets) {
    // One body is written into both targets so that their differences come from the routing alone.
    // The call with type 4 leaves no trace in the expected text: the line for `b` is directly
    // followed by the offset line.
    const auto body = [] {
        JSCIPT_emitDrawFuncBegin(3);
        JSCRIPT_emitCodeSnippet("    var a = ");
        JSCRIPT_emit_Source("it's", 1);
        JSCRIPT_emitCodeSnippet_ln(";");
        JSCRIPT_emit_ReadSource_Advanced(5, "co", "b", 0, 1);
        JSCRIPT_emit_ReadSource_Advanced(4, "file.txt", "c", 0, 1);
        JSCRIPT_emitOffsetAssignment(0, 1, "Speed");
        JSCIPT_emitFuncEnd();
        JSCIPT_emitExecuteActionFuncBegin(3, "act");
        JSCIPT_emitFuncEnd();
    };
    const std::string inSvg = scriptFile(body);
    EXPECT_EQ(inSvg, "\nfunction tx_obj_3_Draw()\n{\n    var a = HMI.RW_readSource(1, 'it\\'s');\n"
                     "    var b= HMI.RW_readSource(5, 'co');\n"
                     "     offsetStruct.xOff+= HMI.RW_readSource_parseInt(1, 'Speed');\n\n}\n"
                     "\nfunction tx_obj_3_act()\n{\n\n}\n");
    // The function name is a piece of its own, so in the separate file it is followed by a line
    // end and the parentheses start the next line. Script allows a break there, and both forms are
    // parsed below.
    const std::string separate = jsFile(body);
    EXPECT_NE(separate.find("tx_obj_3_Draw\n()\n{\n"), std::string::npos) << separate;
    EXPECT_TRUE(h5test::jsAccepts("var offsetStruct = {xOff: 0};\n" + inSvg));
    EXPECT_TRUE(h5test::jsAccepts("var offsetStruct = {xOff: 0};\n" + separate));

    struct Name {
        void (*emit)(int);
        const char *suffix;
    };
    // The suffixes are part of the contract between the functions and the instance entries that
    // refer to them, such as `cbADown: tx_obj_0_MouseDown`. Renaming one in a single place would
    // leave an entry pointing at nothing.
    const std::vector<Name> names = {{JSCIPT_emitDrawFuncName, "_Draw"},
                                     {JSCIPT_emitOnRepaintFuncName, "_onRepaint"},
                                     {JSCIPT_emitOnGainFuncName, "_onGain"},
                                     {JSCIPT_emitOnLostFuncName, "_onLost"},
                                     {JSCIPT_emitOnMouseDownFuncName, "_MouseDown"},
                                     {JSCIPT_emitOnMouseUpFuncName, "_MouseUp"},
                                     {JSCIPT_emitOnMouseDragXInfoName, "_DragXInfo"},
                                     {JSCIPT_emitOnMouseDragYInfoName, "_DragYInfo"},
                                     {JSCIPT_emit_checkIfDisabledFuncName, "_isDisabled"},
                                     {JSCIPT_emit_checkIfMouseDownActionFuncName, "_validDownAct"},
                                     {JSCIPT_emit_checkIfMouseUpActionFuncName, "_validUpAct"},
                                     {JSCIPT_emitNotifyFuncName, "_Notify"}};
    for (const Name &n : names) {
        h5test::bindInjectingRamDisk();
        EXPECT_EQ(scriptFile([&] { n.emit(41); }), std::string("tx_obj_41") + n.suffix);
    }
    h5test::bindInjectingRamDisk();
    // A null action name is written as the word "null", so the result is still a usable
    // identifier.
    EXPECT_EQ(scriptFile([] { JSCIPT_emitExecuteFuncName(2, nullptr); }), "tx_obj_2_null");

    srvtest::CaptureFd capture(1);
    // Neither the view nor a separate file is open at this point. The write answers 0 and the
    // message quotes the lost text, which helps to find the caller.
    EXPECT_EQ(JSCRIPT_writeStr("x"), 0);
    EXPECT_NE(capture.finish().find("JSCRIPT_writeStr error: file not open for [x]\n!"), std::string::npos);
}

TEST_F(Html5Writer, CdataEndsAreSplitInTheViewOnly) {
    ASSERT_EQ(SVGE_openNewSVGFile("v", 10, 10), 0);
    SVGE_emitSVGEcmaHeader();
    // The section end is spread over two calls, `]]` and then `>b`. The writer has to remember the
    // brackets from one call to the next, as looking at each piece alone would miss it. The third
    // snippet has one bracket more than needed.
    JSCRIPT_emitCodeSnippet("a]]");
    JSCRIPT_emitCodeSnippet(">b");
    JSCRIPT_emitCodeSnippet("]]]>");
    SVGE_emitSVGEcmaFooter();
    ASSERT_EQ(SVGE_finishSVG(), 1);
    const std::string svg = fakeFile("v_vad.svg");
    EXPECT_TRUE(h5test::xmlAccepts(svg));
    // The script read back from the view is the original text, so the splitting is undone when the
    // section is put together again. The line feed at the start belongs to the header.
    EXPECT_EQ(h5test::scriptOf(svg), "\na]]>b]]]>");
    // Outside the section and in a separate file nothing is split.
    EXPECT_EQ(jsFile([] {
                  JSCRIPT_emitCodeSnippet("a]]");
                  JSCRIPT_emitCodeSnippet(">b");
              }),
              "a]]\n>b\n");
}

// --- Attribute families -----------------------------------------------------------------------------

// A draw function declaring every family, optionally assigning each once,
// and applying all, run against a mock painter and HMI library: the
// setters' arguments in order.
std::string runFamilies(bool assign, std::string *source) {
    h5test::bindInjectingRamDisk();
    EXPECT_EQ(JSCRIPT_openNewJSFile("f.js"), 0);
    JSCIPT_emitDrawFuncBegin(3);
    // Colours hold red in the lowest byte: 0x00112233 gives 0x33, 0x22, 0x11 and thus the text
    // '51, 34, 17'. The two values differ in each part, so exchanged fill and line colours would
    // be noticed.
    const Color fill = 0x00112233, line = 0x00445566;
    // Declaring, assigning and applying are three separate passes over the families. The variables
    // must exist before the first assignment, and each setter should see the final value.
    for (int a = 0; a < JSA_COUNT; ++a) JSCRIPT_emitAttrDeclaration(static_cast<JsAttr>(a), fill, line);
    if (assign) {
        for (int a = 0; a < JSA_COUNT; ++a) {
            const auto attr = static_cast<JsAttr>(a);
            switch (attr) {
            // The colour families show the kinds of source side by side: a colour value is turned
            // into text (0x00336699 becomes '153, 102, 51'), a string is taken as it stands and
            // escaped, and a reference becomes a read call.
            case JSA_USEINTERIORCOLOR: JSCRIPT_emitAttrAssignSource(attr, VT_COLOR, nullptr, 0x00336699); break;
            case JSA_USEOUTLINECOLOR: JSCRIPT_emitAttrAssignSource(attr, VT_STRING, "1, 2, 3'", 0); break;
            case JSA_USETEXTCOLOR: JSCRIPT_emitAttrAssignSource(attr, VT_CO, "c", 0); break;
            case JSA_USEBARCOLOR: JSCRIPT_emitAttrAssignSource(attr, VT_COLOR, nullptr, 0x000000FF); break;
            case JSA_TEXT_V_POS: JSCRIPT_emitAttrAssignInt(attr, 3); break;
            case JSA_TEXT_H_POS: JSCRIPT_emitAttrAssignInt(attr, 4); break;
            case JSA_BLEND_SOURCE:
                JSCRIPT_emitBlendSource(0, VT_PPO, "b0");
                JSCRIPT_emitBlendSource(1, VT_CO, "b'1");
                break;
            case JSA_USEFONT: JSCRIPT_emitFontAssignment("Arial", VT_FONT, 1, 12); break;
            case JSA_RpnOffset:
                // The first argument picks the member: 0 is `xOff` and 3 is `hOff`. The two
                // between are left out so that the result also shows untouched members staying at
                // 0. The angle below works alike, with 0, 1 and 3 for `angle`, `cxOff` and
                // `cxAbs`.
                JSCRIPT_emitOffsetAssignment(0, VT_PPO, "Speed");
                JSCRIPT_emitOffsetAssignment(3, VT_PPO, "H");
                break;
            case JSA_RpnAngle:
                JSCRIPT_emitAngleAssignment(0, VT_PPO, "A");
                JSCRIPT_emitAngleAssignment(1, VT_PPO, "X");
                JSCRIPT_emitAngleAssignment(3, VT_PPO, "O");
                break;
            default:
                // Both assignment forms are called for the remaining families without asking which
                // one fits. The expected values show that a flag ends up as true, or false for the
                // visibility, and that a source family ends up holding the name "P'1".
                JSCRIPT_emitAttrAssignment(attr);
                JSCRIPT_emitAttrAssignSource(attr, VT_PPO, "P'1", 0);
                break;
            }
        }
    }
    for (int a = 0; a < JSA_COUNT; ++a) JSCRIPT_emitAttrApplication(static_cast<JsAttr>(a));
    JSCIPT_emitFuncEnd();
    EXPECT_EQ(JSCRIPT_finishJS(), 1);
    *source = fakeFile("f.js");
    const std::string harness =
        "var HMI = { InfoType: function () { this.type = 0; this.name = ''; },\n"
        "  RW_readSource: function (t, n) { return 'R' + t + ':' + n; },\n"
        "  RW_readSource_parseInt: function (t, n) { return 7; } };\n" +
        *source +
        "var out = [];\n"
        "var self = new Proxy({}, { get: function (o, k) { return function (v) {\n"
        "  out.push(k + '=' + JSON.stringify(v)); }; } });\n"
        "tx_obj_3_Draw.call(self);\n"
        "console.log(out.join('\\n'));\n";
    std::string output;
    EXPECT_EQ(h5test::runJs(harness, &output), 0) << output;
    return output;
}

TEST_F(Html5Writer, AttributeFamiliesRunInTheBrowsersLanguage) {
    // These are the two states of a source object: filled by an assignment, or as the constructor
    // left it. The quote in the name has been escaped in the script and must come out of the run
    // as a plain quote again.
    const std::string info = "{\"type\":1,\"name\":\"P'1\"}", none = "{\"type\":0,\"name\":\"\"}";
    struct Row {
        const char *setter;
        std::string assigned;
        std::string declared;
    };
    // The order of the rows is the order in which the setters run, so a new family needs its row
    // at its own place. In the objects, `type` and `name` come first because the constructor
    // creates them; that is why `index` is last here although the script sets it first.
    const std::vector<Row> rows = {
        {"setU3d", "true", "false"},
        {"setInnerFill", "true", "false"},
        {"setGridCol", "true", "false"},
        {"setGridRow", "true", "false"},
        {"setEnd", info, none},
        {"showVScrollerM", "true", "false"},
        {"showVScrollerT", "true", "false"},
        {"setSelectMode", "true", "false"},
        {"setMultiline", "true", "false"},
        {"setAutoAdjust", "true", "false"},
        {"setEditSource", info, none},
        {"setPaintSource", info, none},
        {"setFormat", info, none},
        {"setReloadFilePeriode", info, none},
        {"setTcrUnitSource", info, none},
        {"setTcrFormatSource", info, none},
        {"setTcrMinValueSource", info, none},
        {"setTcrMaxValueSource", info, none},
        {"setTcrGainSource", info, none},
        {"setTcrOffsetSource", info, none},
        {"setDrawCellTxtOnXLinesSource", info, none},
        {"setPressedSource", info, none},
        {"setDisabledSource", info, none},
        {"setBlendSources",
         "[{\"type\":1,\"name\":\"b0\",\"index\":0},{\"type\":5,\"name\":\"b'1\",\"index\":1}]", "[]"},
        {"setInteriorColor", "\"153, 102, 51\"", "\"51, 34, 17\""},
        {"setOutlineColor", "\"1, 2, 3'\"", "\"102, 85, 68\""},
        {"setTextColor", "\"R5:c\"", "null"},
        {"setUseBarColor", "\"255, 0, 0\"", "null"},
        {"setHasInterior", "true", "false"},
        {"setHasOutline", "true", "false"},
        {"setTextVPos", "3", "0"},
        {"setTextHPos", "4", "0"},
        {"setStartAngle", "\"R1:P'1\"", "0"},
        {"setStopAngle", "\"R1:P'1\"", "0"},
        {"changeMin", "\"R1:P'1\"", "0"},
        {"changeMax", "\"R1:P'1\"", "0"},
        {"setInvertGrowing", "true", "false"},
        {"setInvertScalePos", "true", "false"},
        {"setPaintHorizontal", "true", "false"},
        {"setShowScale", "true", "false"},
        {"setSpacement", "\"R1:P'1\"", "0"},
        {"setScaleText", "\"R1:P'1\"", "0"},
        {"setPressedFlag", "true", "false"},
        {"setUseFont", "{\"type\":12,\"name\":\"\",\"fN\":\"Arial\",\"fSt\":1,\"fSz\":12}", none},
        {"setVisibility", "false", "true"},
        {"setOffset", "{\"xOff\":7,\"yOff\":0,\"wOff\":0,\"hOff\":7}", "{\"xOff\":0,\"yOff\":0,\"wOff\":0,\"hOff\":0}"},
        {"setRotate", "{\"angle\":7,\"cxOff\":7,\"cyOff\":0,\"cxAbs\":7,\"cyAbs\":\"\"}",
         "{\"angle\":0,\"cxOff\":0,\"cyOff\":0,\"cxAbs\":\"\",\"cyAbs\":\"\"}"},
    };
    // The second round leaves the assignments out and so tests the defaults: flags false except
    // for the visibility, colours for text and bar null, empty source objects, and zero for
    // positions and limits. An attribute that was never assigned still reaches its setter.
    for (bool assign : {true, false}) {
        SCOPED_TRACE(assign ? "assigned" : "declared only");
        std::string source;
        const std::string output = runFamilies(assign, &source);
        std::string want;
        for (const Row &row : rows) want += std::string(row.setter) + "=" + (assign ? row.assigned : row.declared) + "\n";
        EXPECT_EQ(output, want) << source;
    }
    // Pinned texts.
    std::string source;
    runFamilies(true, &source);
    // The run above proves what the script does but not how it is spelled. These texts fix the
    // spelling, including the blank that is absent before the equals sign in `textColor=` and the
    // lines without indentation.
    for (const char *line : {"    var interiorColor = '51, 34, 17';\n", "    interiorColor = '153, 102, 51';\n",
                             "    outlineColor = '1, 2, 3\\'';\n", "    textColor= HMI.RW_readSource(5, 'c');\n",
                             "    var bsrc1 = new HMI.InfoType();\n    bsrc1.index = 1;\n    bsrc1.type = 5;\n"
                             "    bsrc1.name = 'b\\'1';\n    bsrcA.push(bsrc1);\n",
                             "    useFont.fN = 'Arial';\n    useFont.type = 12;\n    useFont.fSt = 1;\n"
                             "    useFont.fSz = 12;\n",
                             "shPress = true;\n", "this.setPressedFlag(shPress);\n",
                             "    var rpnVisFlag = false;\n"})
        EXPECT_NE(source.find(line), std::string::npos) << line;
}

} // namespace
