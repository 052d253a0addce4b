// The views of the shape painters read from writer pages: their SVG groups,
// scripts and container-init entries byte for byte where it matters, and
// every view accepted by xmllint and its script by node.
#include "editor/webeditor/html5_shapes.h"

#include "editor/base/main.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/object.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/html5_view.h"
#include "html5_test_util.h"
#include "../graphics/painter_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ptest;

namespace {

// Loads pages of made-up shape painters and compares the SVG groups, scripts and container-init
// entries generated from them with expected text. Small builders describe a painter's box, points,
// actions and repaints. The fixture writes them as a page, runs the emitter over global state and
// reads the result back from the in-memory RAM disk. That state has to be reset before each load,
// and each load before the emit, because one test may build several pages. Object numbers in names
// such as tx_obj_0 follow the painter's place in the list.
constexpr Color kRed = 0x000000FF, kBlack = 0;
constexpr int kRectangle = 1, kLine = 2, kTextField = 5, kEvent = 6, kOval = 7, kPolygon = 8, kPolyline = 13;

// Both filled and frame are set, so fill and line colour both reach the output. The colour's low
// byte is red: 0x000000FF comes out as '255, 0, 0'.
Box box(int x, int y, int w, int h, int style = 0, int width = 1) {
    Box b;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    b.filled = true;
    b.frame = true;
    b.lineStyle = style;
    b.lineWidth = width;
    b.fill = kRed;
    b.line = kBlack;
    return b;
}

// The extra data of a line is one coordinate pair, here the box's own top left corner. The lambda
// captures plain copies because it runs only when the page is written, after this function has
// returned.
Painter line(Box b) {
    const int sx = b.x, sy = b.y;
    return Painter{kLine, b, {}, {}, {}, [sx, sy] { writePair(sx, sy); }};
}

// The count goes out before the pairs, and the number of pairs has to match it. Coordinates wrap
// to stay within 0..699 and 0..399, so a count of 3 gives (0,0), (1,7), (2,14), and a large count
// still fits a 700 by 400 box.
Painter points(int type, Box b, int count, std::vector<Rep> repaints = {}) {
    Painter p{type, b, {}, std::move(repaints)};
    p.after = [count] {
        writeMultibyte(count);
        for (int i = 0; i < count; ++i) writePair(i % 700, (i * 7) % 400);
    };
    return p;
}

// Builds an action of kind 2, which writes a string constant to the destination. The trigger
// decides which event's function receives it; the destination is a VT_CO unless a test asks for
// another type.
Act write(int trigger, const char *destination, const char *value, int destinationType = VT_CO) {
    return Act{trigger, 2, VadDest{destination, destinationType}, VadSource{value, VT_STRING}};
}

// The search resumes one character after each hit, so overlapping occurrences count too.
size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ShapeEmitters : public PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        // The emitters keep their progress in globals, so whatever an earlier test left there
        // would leak into the text compared here.
        std::memset(&g_SVGView, 0, sizeof g_SVGView);
        std::memset(&g_JSFile, 0, sizeof g_JSFile);
        g_POP_UP_ACTIONPtr = nullptr;
        ifOpened = g_nestedLogic = 0;
        pageFontSize = 12; // the pages' default font: Arial 12
    }
    void TearDown() override {
        std::memset(&g_JSFile, 0, sizeof g_JSFile);
        PainterTest::TearDown();
    }
    // The view the view emitter makes of the page: the painters' groups,
    // then their scripts in the view's script section; checked by xmllint
    // and node.
    std::string view(const std::vector<Painter> &painters) {
        // Starts the object list afresh, which lets a test call this repeatedly and find its first
        // painter as tx_obj_0 each time.
        vadtest::resetReaderState();
        EXPECT_EQ(loadPage(painters), 0);
        std::memset(&VMEmit, 0, sizeof VMEmit);
        // The view name becomes the output's file name: "v" gives the v_vad.svg read back below.
        safe_strncpy(VMEmit.viewName, "v", sizeof VMEmit.viewName);
        EXPECT_EQ(SE_VM_emit(), 1);
        const std::string svg = lvltest::fakeFile("v_vad.svg");
        EXPECT_TRUE(h5test::xmlAccepts(svg));
        EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(svg)));
        return svg;
    }
    // The container-init entries of the page's objects; the reports in
    // *out.
    std::string entries(const std::vector<Painter> &painters, std::string *out) {
        vadtest::resetReaderState();
        EXPECT_EQ(loadPage(painters), 0);
        // Success values differ between these calls: opening answers 0, while finishing the file
        // and emitting a view answer 1.
        EXPECT_EQ(JSCRIPT_openNewJSFile("v_itq.js"), 0);
        // Set again for every list, since entries are joined by ",\n" and the first must not have
        // a separator in front of it.
        VMEmit.firstEntry = 1;
        // Reports go to standard output, so descriptor 1 is captured while the messages are sent.
        srvtest::CaptureFd capture(1);
        // Objects are asked in page order, which fixes the order of the entries in the file.
        for (int i = 0; i < OB_HowManyObjects(); ++i) OB_SendMessage(static_cast<int16_t>(i), 403, 0, 0);
        *out = capture.finish();
        EXPECT_EQ(JSCRIPT_finishJS(), 1);
        const std::string text = lvltest::fakeFile("v_itq.js");
        // The entries are only the inside of an object literal, so they are wrapped in one before
        // node can parse them. This checks syntax and runs nothing.
        EXPECT_TRUE(h5test::jsAccepts("var init = {" + text + "};\n"));
        return text;
    }
};

TEST_F(ShapeEmitters, Rectangle) {
    const std::string svg = view({Painter{kRectangle, box(10, 20, 30, 40)}});
    // The group itself stays empty; the rectangle's geometry and colours travel in the script's
    // instance data instead.
    EXPECT_NE(svg.find("<g id=\"tx_obj_0\" class=\"tx_pty_1 korvidRectangle\">\n</g>\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("oId: 0, ptId: 1,\nx: 10, y: 20, w: 30, h: 40,\niC: '255, 0, 0',\nhI: 1, oC: '0, 0, 0', "
                       "hO: 1,oW: 1,oS: 0,fN: 'Arial', fSz: 12, fSt: 0,\nsDc:  document}));"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("cbD: tx_obj_0_Draw,\n"), std::string::npos);
    // Without an inner fill repaint the flag must not appear at all.
    EXPECT_EQ(svg.find("innerF"), std::string::npos);
    // A hide repaint hides the group, whatever its condition; an inner fill
    // declares its flag twice and applies it twice.
    const std::string hidden =
        view({Painter{kRectangle, box(10, 20, 30, 40), {}, {Rep{51, VT_STRING, "1", Cond{1, "never", "x"}},
                                                            Rep{89, VT_STRING, "1"}}}});
    EXPECT_NE(hidden.find("<g id=\"tx_obj_0\" class=\"tx_pty_1 korvidRectangle\" visibility=\"hidden\">\n</g>\n"),
              std::string::npos)
        << hidden;
    EXPECT_EQ(count(hidden, "    var innerF = false;\n"), 2u);
    EXPECT_EQ(count(hidden, "    this.setInnerFill(innerF);\n"), 2u);
}

TEST_F(ShapeEmitters, Lines) {
    struct Row {
        int style, width;
        const char *ending;
    };
    // Covers when stroke-width is written: style 0 leaves it out at width 1 but has it at width 2,
    // while style 8 has it even at width 1. Styles 1 and 2 add a dash pattern, "18 3" and "3 3" at
    // width 3.
    const std::vector<Row> rows = {
        {0, 1, "stroke=\"rgb(0, 0, 0)\" />\n"},
        {0, 2, "stroke=\"rgb(0, 0, 0)\" stroke-width=\"2\" />\n"},
        {1, 3, "stroke=\"rgb(0, 0, 0)\" stroke-dasharray=\"18 3\" stroke-width=\"3\" />\n"},
        {2, 3, "stroke=\"rgb(0, 0, 0)\" stroke-dasharray=\"3 3\" stroke-width=\"3\" />\n"},
        {8, 1, "stroke=\"rgb(0, 0, 0)\" stroke-width=\"1\" />\n"},
    };
    for (const Row &row : rows) {
        // Packs both values into one number for the failure message: style 1 with width 3 shows as
        // 13.
        SCOPED_TRACE(row.style * 10 + row.width);
        const std::string svg = view({line(box(10, 20, 30, 40, row.style, row.width))});
        const size_t group = svg.find("<g id=\"tx_obj_0\" class=\"tx_pty_2 korvidLine\">\n<line x1=\"");
        ASSERT_NE(group, std::string::npos) << svg;
        const size_t end = svg.find("</g>\n", group);
        const std::string element = svg.substr(group, end - group);
        // Checks that the element ends with the expected text. If the text is absent, rfind gives
        // npos and the unsigned difference wraps to size + 1, which cannot equal the shorter
        // ending's length.
        EXPECT_EQ(element.size() - element.rfind(row.ending), std::string(row.ending).size()) << element;
        EXPECT_NE(svg.find("ptId: 2,"), std::string::npos);
    }
}

TEST_F(ShapeEmitters, OvalsPolygonsAndPolylines) {
    const Rep lineEnd{47, VT_CO, "end", Cond{1, "sel", "1"}};
    const std::string svg = view({Painter{kOval, box(0, 0, 20, 10)}, points(kPolygon, box(0, 0, 50, 50), 3, {lineEnd}),
                                  points(kPolyline, box(0, 0, 50, 50), 3, {lineEnd})});
    for (int i = 0; i < 3; ++i) {
        const std::string id = "tx_obj_" + std::to_string(i) + "_frm";
        EXPECT_NE(svg.find("<g id=\"" + id + "\">\n\t<g id=\"" + id + "_inner\">\n\t</g>\n\t<g id=\"" + id +
                           "_outer\">\n\t</g>\n</g>\n"),
                  std::string::npos)
            << id;
    }
    EXPECT_NE(svg.find("class=\"tx_pty_7 korvidOval\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"tx_pty_8 korvidPolygon\""), std::string::npos);
    // The polyline shares the polygon's class name; only the type number 13 tells them apart.
    EXPECT_NE(svg.find("class=\"tx_pty_13 korvidPolygon\""), std::string::npos);
    const std::string script = h5test::scriptOf(svg);
    // Both shapes declare and assign the line end under its condition; only
    // the polyline applies it.
    EXPECT_EQ(count(script, "    var pLEnd = new HMI.InfoType();\n"), 2u) << script;
    EXPECT_EQ(count(script, "    this.setEnd(pLEnd);\n"), 1u);
    EXPECT_EQ(count(script, "pLEnd.name = 'end';"), 2u) << script;
    const size_t polyline = script.find("function tx_obj_2_Draw");
    ASSERT_NE(polyline, std::string::npos);
    // Searching from the polyline's own function skips the polygon's identical lines. The order
    // matters: condition, then assignment, then the call that applies the value.
    EXPECT_LT(script.find("    if(", polyline), script.find("pLEnd.name", polyline));
    EXPECT_LT(script.find("pLEnd.name", polyline), script.find("    this.setEnd(pLEnd);", polyline));
    EXPECT_NE(script.find("ptId: 13,"), std::string::npos);
    // The three points of the builder, split into one array of x and one of y values.
    EXPECT_NE(script.find(", arrLen: 3, arrX: [0,1,2], arrY: [0,7,14]}));"), std::string::npos) << script;
    // Node runs the polygon's draw function: the line end's variable exists.
    const size_t begin = script.find("\nfunction tx_obj_1_Draw");
    const size_t end = script.find("\n}\n", begin);
    std::string out;
    // The stubs answer true so that the conditional assignment runs; an undeclared variable would
    // throw and make node exit with a nonzero code. The object passed as this has only
    // setVisibility, so a setEnd call from the polygon would fail as well.
    EXPECT_EQ(h5test::runJs("var HMI = {InfoType: function() {}, RW_readSource: function() { return '1'; },"
                            " CMP: function() { return true; }};\n" +
                                script.substr(begin, end + 3 - begin) +
                                "tx_obj_1_Draw.call({setVisibility: function() {}});\n",
                            &out),
              0)
        << out;
}

TEST_F(ShapeEmitters, ManyPoints) {
    // 65535 is the largest unsigned 16-bit number. The last point, i = 65534, wraps to (434, 338),
    // and the whole view still has to pass xmllint and node.
    const std::string svg = view({points(kPolygon, box(0, 0, 700, 400), 65535)});
    EXPECT_NE(svg.find(", arrLen: 65535, arrX: [0,1,2,"), std::string::npos);
}

TEST_F(ShapeEmitters, TextField) {
    const Act editOnPress{0, 3, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}};
    // The first field has an edit action and no repaint, the second a repaint and no action, so
    // each serves as the counter-example for the other's output.
    const std::string svg = view({Painter{kTextField, box(5, 6, 70, 20), {editOnPress}},
                                  Painter{kTextField, box(5, 30, 70, 20), {}, {Rep{5, VT_CO, "v"}}}});
    EXPECT_NE(svg.find("<g id=\"tx_obj_0\" class=\"tx_pty_5 korvidTextField\">\n<g id=\"tx_obj_0_frm\">"),
              std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("tx_obj_0_rpn_esrc"), std::string::npos);
    EXPECT_NE(svg.find("<svg id=\"tx_obj_1_rpn_esrc\" x=\"5\" y=\"30\" width=\"70\" height=\"20\""), std::string::npos);
    const std::string script = h5test::scriptOf(svg);
    EXPECT_NE(script.find("function tx_obj_0_MouseDown()\n{\n\n}\n"), std::string::npos) << script;
    // The action's code lands in the release function, and the press function above stays empty.
    EXPECT_NE(script.find("function tx_obj_0_MouseUp()\n{\n    this.activateEditMode(false);\n\n}\n"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("function tx_obj_0_validUpAct()\n{\nreturn true;\n\n}\n"), std::string::npos) << script;
    EXPECT_NE(script.find("cbAUp: tx_obj_0_MouseUp,\n"), std::string::npos);
    EXPECT_NE(script.find("oId: 0, ptId: 5,"), std::string::npos);
    // Temporaries are declared for value writes, as the event painter's test shows; an edit action
    // needs none.
    EXPECT_EQ(script.find("var atmp1"), std::string::npos) << "no var line";
    EXPECT_EQ(g_POP_UP_ACTIONPtr, nullptr) << "cleared after the instance";
    EXPECT_NE(script.find("function tx_obj_1_validUpAct()\n{\nreturn false;\n"), std::string::npos) << script;
    // A font repaint: its variable, its value and its application.
    const std::string font = view({Painter{kTextField, box(5, 6, 70, 20), {}, {Rep{42, VT_CO, "f"}}}});
    const std::string fontScript = h5test::scriptOf(font);
    EXPECT_NE(fontScript.find("    var useFont = new HMI.InfoType();\n"), std::string::npos) << fontScript;
    EXPECT_NE(fontScript.find("useFont.name = 'f';"), std::string::npos) << fontScript;
    EXPECT_NE(fontScript.find("this.setUseFont(useFont);\n"), std::string::npos);
}

TEST_F(ShapeEmitters, EventPainter) {
    const std::string svg = view({Painter{kEvent, box(0, 0, 10, 10), {write(4, "A", "1")}}});
    // The hidden group carries class number 1, whereas the script's ptId below keeps the painter's
    // real type, 6.
    EXPECT_NE(svg.find("<g id=\"tx_obj_0\" class=\"tx_pty_1\" visibility=\"hidden\">\n</g>\n"), std::string::npos)
        << svg;
    const std::string script = h5test::scriptOf(svg);
    EXPECT_NE(script.find("function tx_obj_0_onGain()\n{\n    var atmp1, atmp2;\n"), std::string::npos) << script;
    EXPECT_NE(script.find("oId: 0, ptId: 6,"), std::string::npos);
    // An event painter draws nothing, so neither a draw callback nor a repaint function may be
    // emitted.
    EXPECT_EQ(script.find("cbD:"), std::string::npos);
    EXPECT_EQ(script.find("_onRepaint"), std::string::npos);
}

TEST_F(ShapeEmitters, ContainerInitEntries) {
    std::string out;
    const std::string text =
        entries({Painter{kEvent, box(0, 0, 1, 1), {write(4, "A", "1"), write(4, "P", "9", VT_PPO)}},
                 Painter{kRectangle, box(0, 0, 1, 1)},
                 Painter{kEvent, box(0, 0, 1, 1), {write(0, "X", "0"), write(4, "B", "2")}}},
                &out);
    // Only trigger 4 writes to a container yield entries: P has another destination type and is
    // reported, X has trigger 0, and the rectangle has no actions.
    EXPECT_EQ(text, "'A':'1',\n'B':'2'");
    EXPECT_EQ(count(out, "SE_EV_emitEventP_ITQ_Action: only T_CONTAINER as destination allowed"), 1u) << out;
    // Quotes, line ends and "]]>" stay inside their literals.
    const std::string odd = entries({Painter{kEvent, box(0, 0, 1, 1), {write(4, "it's \"q\"", "]]>\n'x'\\")}}}, &out);
    // With a single entry there is no separator, so a raw line end could only come from the value
    // itself.
    EXPECT_EQ(odd.find('\n'), std::string::npos) << odd;
    const std::string svg =
        view({Painter{kEvent, box(0, 0, 1, 1), {write(4, "a']]>\"b", "]]></script>")}},
              Painter{kRectangle, box(0, 0, 1, 1), {write(1, "c]]>", "d'\"")}}});
    // Each CDATA section has exactly one terminator. A "]]>" copied unescaped from a name or value
    // would make the closing count exceed the opening one and end the script early.
    EXPECT_EQ(count(svg, "]]>"), count(svg, "<![CDATA[")) << svg;
}

} // namespace
