// The widget painters in generated views: pages from the VAD writer (with a
// font), loaded by the real reader, emitted on messages 401 and 402 into a
// view in the in-memory RAM disk; groups and scripts byte for byte where it
// matters, and whole views through xmllint and node.
#include "editor/webeditor/html5_widgets.h"

#include "editor/graphics/painter_test_util.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/runtime/rrplist.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "html5_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ptest::Act;
using ptest::Painter;
using ptest::Rep;

namespace {

// These numbers come back in the generated script as source types, so an expected `type = 5` or
// `(6, 5, "row", ...)` stems from kCo and a `type = 3` from kStr. Changing one here means changing
// the literal numbers in the expected texts as well.
constexpr int kCo = 5, kStr = 3;

// Shared ground for the widget tests: `view` turns a list of painters into one complete SVG text,
// `groups` cuts the markup out of it, and `inOrder` and `has` search the pieces. Since `view`
// checks the result with the XML and script parsers itself, a test that calls it gets both syntax
// checks without asking for them.
class WidgetView : public ptest::PainterTest {
  protected:
    // The base fixture has to run first, as the values set here go on top of its state. The pop-up
    // pointer and the two nesting counters are globals that outlive a test, so they are put back
    // to zero; otherwise a generator run that stopped inside a condition could change the braces
    // of the next one.
    void SetUp() override {
        PainterTest::SetUp();
        pageFontSize = 12;
        g_POP_UP_ACTIONPtr = nullptr;
        ifOpened = g_nestedLogic = 0;
    }
    // The view of a page of these painters: every group, then every script.
    std::string view(const std::vector<Painter> &painters) {
        std::string out;
        // A test may call `view` several times. Clearing the old page first makes the object
        // numbers start at 0 again, which is why expectations after a second or third call still
        // speak of `tx_obj_0`.
        VM_ClearView();
        EXPECT_EQ(loadPage(painters, &out), 0) << out;
        EXPECT_EQ(OB_HowManyObjects(), static_cast<int>(painters.size()));
        // The page font size set in SetUp should have given each object a font. Checking it here
        // separates a loading problem from a problem in the emitted text.
        for (int i = 0; i < OB_HowManyObjects(); ++i) EXPECT_NE(OB_Get_Pointer(static_cast<int16_t>(i))->font, nullptr);
        // The answer on a failed open contains neither of the markers `groups` looks for, so the
        // caller's comparisons fail instead of matching by accident. A fatal assertion is not
        // possible in this function because it returns a value.
        if (SVGE_openNewSVGFile("w", 800, 480) != 0) return "(no view)";
        // Message 401 goes to the whole page before the script header is written, and 402 only
        // after it. Mixing both in one loop would put markup inside the script section, or script
        // text between the groups.
        for (int i = 0; i < OB_HowManyObjects(); ++i) OB_SendMessage(static_cast<int16_t>(i), 401, 0, 0);
        SVGE_emitSVGEcmaHeader();
        for (int i = 0; i < OB_HowManyObjects(); ++i) OB_SendMessage(static_cast<int16_t>(i), 402, 0, 0);
        SVGE_emitSVGEcmaFooter();
        EXPECT_EQ(SVGE_finishSVG(), 1);
        // The view is opened as "w", and the writer appends the suffix, so the finished text is
        // found under `w_vad.svg`. It may be read only after the finish, which writes out what is
        // still buffered.
        const std::string svg = lvltest::fakeFile("w_vad.svg");
        EXPECT_TRUE(h5test::xmlAccepts(svg));
        EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(svg)));
        return svg;
    }
    // The groups alone: the view between its header and the script.
    static std::string groups(const std::string &svg) {
        // The slice runs from the first painter group up to the script tag. The test for `end <
        // start` matters because both are unsigned: without it the subtraction would wrap and the
        // slice would run on to the end of the file. An empty answer means a marker was absent.
        const size_t start = svg.find("<g id=\"tx_obj_");
        const size_t end = svg.find("<script type=\"text/ecmascript\">");
        if (start == std::string::npos || end == std::string::npos || end < start) return "";
        return svg.substr(start, end - start);
    }
    // The position of each text in the script, which must hold them in this
    // order.
    static ::testing::AssertionResult inOrder(const std::string &text, const std::vector<std::string> &parts) {
        // The search resumes behind the previous match, so a text listed twice must occur twice,
        // and parts may not overlap. Anything may stand between two parts; where two lines must be
        // adjacent they have to be given as one part.
        size_t at = 0;
        for (const std::string &p : parts) {
            const size_t found = text.find(p, at);
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "missing or out of order: [" << p << "]\n" << text;
            at = found + p.size();
        }
        return ::testing::AssertionSuccess();
    }
    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    static Painter painter(int type, std::vector<Act> actions = {}, std::vector<Rep> repaints = {}) {
        Painter p{type, {}, std::move(actions), std::move(repaints)};
        // The fixed box is the origin of the `x="5" y="6" width="200" height="100"` in the
        // expected markup. It differs in all four numbers, so swapped coordinates would show.
        p.box = ptest::Box{5, 6, 200, 100};
        return p;
    }
};

// --- Button ---------------------------------------------------------------------------------------

TEST_F(WidgetView, ButtonGroups) {
    // Even without repaints a button gets its frame with an inner and an outer group, followed by
    // the outline group. The outline is indented but stands beside the frame, not in it: the
    // frame's `</g>` comes before it.
    EXPECT_EQ(groups(view({painter(3)})), "<g id=\"tx_obj_0\" class=\"tx_pty_3 korvidButton\">\n"
                                          "<g id=\"tx_obj_0_frm\">\n"
                                          "\t<g id=\"tx_obj_0_frm_inner\">\n"
                                          "\t</g>\n"
                                          "\t<g id=\"tx_obj_0_frm_outer\">\n"
                                          "\t</g>\n"
                                          "</g>\n"
                                          "\t<g id=\"tx_obj_0_oln\">\n"
                                          "\t</g>\n"
                                          "</g>\n");

    // Paint, edit and two blend sources take the box; a hide repaint hides
    // the group from the start.
    const std::string svg = view({painter(3, {},
                                          {Rep{79, kCo, "b0"}, Rep{1, kCo, "p"}, Rep{2, kCo, "off"},
                                           Rep{5, kCo, "e"}, Rep{79, kStr, "b1.png"}})});
    // The text starts right behind the id and ends with the line feed, so id plus box pins a
    // complete element line. The same box is used for the paint, edit and blend elements, which
    // shows that they take over the painter's geometry.
    const std::string box = "x=\"5\" y=\"6\" width=\"200\" height=\"100\" preserveAspectRatio=\"none\"></svg>\n";
    // The markup order is fixed and does not follow the repaint list: the list begins with a blend
    // source, yet paint comes first, then edit, then the blends. Blend elements are numbered among
    // themselves, so the fifth repaint becomes `bsrc_1`, not `bsrc_4`.
    EXPECT_TRUE(inOrder(groups(svg), {"<g id=\"tx_obj_0\" class=\"tx_pty_3 korvidButton\" visibility=\"hidden\">\n",
                                      "<g id=\"tx_obj_0_frm\">", "<svg id=\"tx_obj_0_rpn_psrc\" " + box,
                                      "<svg id=\"tx_obj_0_rpn_esrc\" " + box,
                                      "<svg id=\"tx_obj_0_rpn_bsrc_0\" " + box,
                                      "<svg id=\"tx_obj_0_rpn_bsrc_1\" " + box, "\t<g id=\"tx_obj_0_oln\">"}));
    // The script numbers the blend sources the same way as the markup. Each object is pushed onto
    // `bsrcA` after its fields are set, and the array is handed over once at the end, so the first
    // entry is 'b0' and the second is the one with type 3.
    EXPECT_TRUE(inOrder(h5test::scriptOf(svg),
                        {"    var bsrcA = [];\n", "    var bsrc0 = new HMI.InfoType();\n", "    bsrc0.name = 'b0';\n",
                         "    bsrcA.push(bsrc0);\n", "    var bsrc1 = new HMI.InfoType();\n", "    bsrc1.type = 3;\n",
                         "    bsrcA.push(bsrc1);\n", "    this.setBlendSources(bsrcA);\n"}));
}

TEST_F(WidgetView, ButtonSourcesOfItsOwn) {
    // Declared after the common declarations, assigned in list order, and
    // applied before the common applications, each in its fixed place.
    const std::string script = h5test::scriptOf(view({painter(
        3, {},
        {Rep{42, kCo, "font"}, Rep{70, kCo, "x", {1, "pressed", "1"}}, Rep{78, kCo, "dis"}, Rep{77, kStr, "on.png"},
         Rep{2, kCo, "hide"}})}));
    // The list shows which order rules where. Assignments follow the repaint list: font, pressed
    // flag, 'dis', 'on.png', visibility. The setters do not: the pressed source is applied before
    // the disabled one although it was assigned later. The condition on repaint 70 turns into a
    // block of its own around `shPress = true;`.
    EXPECT_TRUE(inOrder(script, {"\nfunction tx_obj_0_Draw()\n{\n",
                                 "    var visibleFlag = true;\n",
                                 "    var rsrc = new HMI.InfoType();\n",
                                 "    var dsrc = new HMI.InfoType();\n",
                                 "    var shPress = false;\n",
                                 "    var useFont = new HMI.InfoType();\n",
                                 "    useFont.type = 5;\n    useFont.name = 'font';\n",
                                 "    {\nshPress = true;\n    }\n",
                                 "    dsrc.type = 5;\n    dsrc.name = 'dis';\n",
                                 "    rsrc.type = 3;\n    rsrc.name = 'on.png';\n",
                                 "    visibleFlag = false;\n",
                                 "    this.setPressedSource(rsrc);\n",
                                 "    this.setDisabledSource(dsrc);\n",
                                 "this.setPressedFlag(shPress);\n",
                                 "this.setUseFont(useFont);\n",
                                 "    this.setVisibility(visibleFlag);\n",
                                 "\n}\n",
                                 "oId: 0, ptId: 3,\n"}));
}

TEST_F(WidgetView, ButtonDragInfos) {
    const VadDest pos{"pos", kCo};
    // The action's own source stays empty in these cases. What the tests look at comes from the
    // destination and the parameter list, so the helper varies only the parameters.
    const auto drag = [&](std::vector<VadSource> params) { return Act{0, 38, pos, VadSource{"", kStr}, params}; };
    // The parameters are read by position: minimum value, maximum value, option flag, minimum
    // pixel, maximum pixel. The last one is given as kCo so that `typePxMax = 5` can be told from
    // the four other types, which are 3.
    const std::vector<VadSource> five = {{"0", kStr}, {"100", kStr}, {"1", kStr}, {"0", kStr}, {"200", kCo}};
    std::vector<VadSource> six = five;
    // The sixth parameter has no member of its own. Its presence alone decides whether a
    // horizontal drag writes members, as the second case below shows.
    six.push_back(VadSource{"9", kStr});
    const std::string members = "tx_obj_0_DragXInfo.destType = 5;tx_obj_0_DragXInfo.destName = 'pos';"
                                "tx_obj_0_DragXInfo.nameValueMin = '0';tx_obj_0_DragXInfo.nameValueMax = '100';"
                                "tx_obj_0_DragXInfo.nameOptionFlag = '1';tx_obj_0_DragXInfo.namePxMin = '0';"
                                "tx_obj_0_DragXInfo.namePxMax = '200';tx_obj_0_DragXInfo.typeValueMin = 3;"
                                "tx_obj_0_DragXInfo.typeValueMax = 3;tx_obj_0_DragXInfo.typeOptionFlag = 3;"
                                "tx_obj_0_DragXInfo.typePxMin = 3;tx_obj_0_DragXInfo.typePxMax = 5;";
    const std::string declaration = "var \ntx_obj_0_DragXInfo = new HMI.DragInfoType();\n";

    // Five parameters: the declaration and one line of members, no line
    // end; the knob moves through the offset.
    std::string script = h5test::scriptOf(view({painter(3, {drag(five)})}));
    // Joining declaration, members and the next function into one search text proves that they are
    // adjacent. This is how the test sees that nothing, not even an additional line feed, follows
    // the members.
    EXPECT_TRUE(has(script, declaration + members + "\nfunction tx_obj_0_isDisabled()")) << script;
    EXPECT_TRUE(inOrder(script, {"    var offsetStruct = {xOff: 0, yOff: 0, wOff: 0, hOff: 0};\n",
                                 "    this.setOffset(offsetStruct);\n", "dragX: tx_obj_0_DragXInfo,\n"}));
    EXPECT_FALSE(has(script, "dragY:"));

    // Six: the declaration alone, the instance still names it.
    script = h5test::scriptOf(view({painter(3, {drag(six)})}));
    // Here the next function follows the declaration directly, so the info object keeps the
    // defaults of its constructor. The instance line must still find a declared variable, which is
    // why the declaration may not be dropped together with the members.
    EXPECT_TRUE(has(script, declaration + "\nfunction tx_obj_0_isDisabled()")) << script;
    EXPECT_FALSE(has(script, ".destType"));
    EXPECT_TRUE(has(script, "dragX: tx_obj_0_DragXInfo,\n"));

    // A vertical drag (option flag even) takes five or more; its texts are
    // escaped, the pixel minimum as well.
    std::vector<VadSource> vertical = six;
    // Changing the third parameter from "1" to "2" is enough to switch the axis. The fourth then
    // carries a quote, a double quote and a closing tag, so the next checks cover the escaping of
    // a pixel minimum too.
    vertical[2] = VadSource{"2", kStr};
    vertical[3] = VadSource{"a'b\"c</x>", kStr};
    script = h5test::scriptOf(view({painter(3, {drag(vertical)})}));
    EXPECT_TRUE(has(script, "var \ntx_obj_0_DragYInfo = new HMI.DragInfoType();\ntx_obj_0_DragYInfo.destType = 5;"))
        << script;
    // The single quote would end the script literal and `</` could end the script element for an
    // HTML parser, hence `\'` and `\x3c`. The closing `>` stays as it is, because it does not
    // follow `]]`.
    EXPECT_TRUE(has(script, "tx_obj_0_DragYInfo.namePxMin = 'a\\'b\\\"c\\x3c/x>';")) << script;
    EXPECT_TRUE(has(script, "dragY: tx_obj_0_DragYInfo,\n"));
    EXPECT_FALSE(has(script, "DragXInfo"));
}

TEST_F(WidgetView, DragInfosOfEveryLength) {
    // The option flag (third parameter) odd makes a drag horizontal; without
    // it the drag is vertical. Members: horizontal with exactly five
    // parameters, vertical with five or more.
    for (int count = 0; count <= 10; ++count) {
        SCOPED_TRACE(count);
        std::vector<VadSource> params;
        // Only position 2 holds the option flag. With fewer than three parameters there is no flag
        // to read, so counts 0 to 2 give a vertical drag and counts from 3 on a horizontal one.
        for (int i = 0; i < count; ++i) params.push_back(VadSource{i == 2 ? "1" : "7", kStr});
        const bool horizontal = count >= 3;
        const std::string script = h5test::scriptOf(
            view({painter(3, {Act{0, 38, VadDest{"pos", kCo}, VadSource{"", kStr}, params}})}));
        const std::string info = horizontal ? "tx_obj_0_DragXInfo" : "tx_obj_0_DragYInfo";
        EXPECT_TRUE(has(script, "var \n" + info + " = new HMI.DragInfoType();\n")) << script;
        // Over these counts the members appear at exactly five. Counts 0 to 2 are vertical but too
        // short, 3 and 4 are horizontal and too short, and 6 to 10 are horizontal and too long.
        // The longer vertical case is covered in the test above.
        EXPECT_EQ(has(script, info + ".destType = 5;"), horizontal ? count == 5 : count >= 5);
        EXPECT_TRUE(has(script, std::string(horizontal ? "dragX: " : "dragY: ") + info + ",\n"));
    }
}

TEST_F(WidgetView, AFontSourceTakesTheFontForm) {
    std::string out;
    ASSERT_EQ(loadPage({painter(3, {}, {Rep{42, kCo, "f"}})}, &out), 0) << out;
    // A repaint whose source is a font (the page's own font here).
    VadObject *button = OB_Get_Pointer(0);
    ASSERT_NE(button->font, nullptr);
    // The page is loaded with an ordinary font repaint first and its source is then changed in
    // memory, so the reader is not involved in the font form. Index 0 is valid because the page
    // was given exactly one repaint. The font pointer is borrowed from the object itself.
    RrpRepaint &repaint = VM_inlinePart(button)->repaints[0];
    repaint.source.type = VI_TYPE_FONT;
    repaint.source.value.font = button->font;
    ASSERT_EQ(SVGE_openNewSVGFile("f", 100, 100), 0);
    SVGE_emitSVGEcmaHeader();
    // The logic emitter is called directly instead of through message 402. The script header and
    // footer must therefore be written by hand, or the script could not be cut out of the file
    // below.
    SE_IB_emitButtonLogic(button);
    SVGE_emitSVGEcmaFooter();
    ASSERT_EQ(SVGE_finishSVG(), 1);
    const std::string script = h5test::scriptOf(lvltest::fakeFile("f_vad.svg"));
    // The name, style and size are taken from the font object rather than written out, so the test
    // does not depend on the font the page happens to get. Type 12 marks the font form; the
    // reference form seen in the other tests has a `name` and type 5.
    EXPECT_TRUE(inOrder(script, {"    var useFont = new HMI.InfoType();\n",
                                 "    useFont.fN = '" + std::string(button->font->name) + "';\n    useFont.type = 12;\n"
                                 "    useFont.fSt = " + std::to_string(button->font->style) + ";\n    useFont.fSz = " +
                                     std::to_string(button->font->size) + ";\n",
                                 "this.setUseFont(useFont);\n"}));
    EXPECT_TRUE(h5test::jsAccepts(script));
}

// --- Bar graph ---------------------------------------------------------------------------------------

TEST_F(WidgetView, BargraphGroupAndScript) {
    // A bar graph has no frame, outline or source elements in its markup: the group is empty and
    // the drawing is left to the script. The later check with seven repaints expects the same
    // empty group, with only the visibility added.
    EXPECT_EQ(groups(view({painter(4)})), "<g id=\"tx_obj_0\" class=\"tx_pty_4 korvidBargraph\">\n</g>\n");
    const std::string svg = view({painter(
        4, {}, {Rep{26, kCo, "s"}, Rep{31, kCo, "i"}, Rep{13, kCo, "lo"}, Rep{34, kCo, "a0"}, Rep{58, kStr, "#ff0000"},
                Rep{33, kCo, "g"}, Rep{2, kCo, "h"}})});
    EXPECT_EQ(groups(svg), "<g id=\"tx_obj_0\" class=\"tx_pty_4 korvidBargraph\" visibility=\"hidden\">\n</g>\n");
    const std::string script = h5test::scriptOf(svg);
    // Declarations and setters keep their own fixed orders, while assignments follow the list, so
    // `minV` is assigned before `minA` although it is declared after it. The two bare names test
    // just the position of those assignments. The gauge flag has no assignment of its own and is
    // set directly among the setters.
    EXPECT_TRUE(inOrder(script, {"    var useBarColor = null;\n", "    var minA = 0;\n", "    var minV = 0;\n",
                                 "    var invertGrw = false;\n", "    var showYScale = false;\n",
                                 "    showYScale = true;\n", "    invertGrw = true;\n", "minV",
                                 "minA", "    useBarColor = '#ff0000';\n",
                                 "    this.setVisibility(visibleFlag);\n", "    this.isGauge = true;\n",
                                 "    this.setUseBarColor(useBarColor);\n", "    this.setStartAngle(minA);\n",
                                 "    this.changeMin(minV);\n", "    this.setInvertGrowing(invertGrw);\n",
                                 "    this.setShowScale(showYScale);\n", "\n}\n", "oId: 0, ptId: 4,\n"}));
    // No action functions, whatever the actions.
    EXPECT_FALSE(has(script, "_MouseDown"));
    // The gauge line must depend on repaint 33. The same painter with just a lower limit is a
    // plain bar graph, so the line has to be absent rather than written as false.
    EXPECT_FALSE(has(h5test::scriptOf(view({painter(4, {}, {Rep{13, kCo, "lo"}})})), "isGauge"));
}

// --- Drop-down list --------------------------------------------------------------------------------

TEST_F(WidgetView, DropDownListActions) {
    std::string svg = view({painter(15, {}, {Rep{1, kCo, "p"}})});
    EXPECT_TRUE(inOrder(groups(svg), {"<g id=\"tx_obj_0\" class=\"tx_pty_15 korvidDropDown\">\n",
                                      "<g id=\"tx_obj_0_frm\">", "<svg id=\"tx_obj_0_rpn_psrc\""}));
    std::string script = h5test::scriptOf(svg);
    EXPECT_TRUE(has(script, "\nfunction tx_obj_0_Draw()"));
    // With no action in the list, a drop-down list writes neither its action functions nor the
    // instance entries that would name them. An entry without its function would make the script
    // fail when the instance is built.
    for (const char *absent : {"cbAGain", "initDDL", "_MouseDown", "_onGain"}) EXPECT_FALSE(has(script, absent)) << absent;

    const VadDest sel{"sel", kCo};
    // The first number of an action chooses the function: 0 lands in MouseDown, 1 in MouseUp.
    // Action 8 carries list entries, one of them empty and one with characters to escape, and the
    // third action has a condition as well.
    svg = view({painter(15, {Act{0, 8, sel, VadSource{"", kStr}, {{"red", kStr}, {"", kStr}, {"blue", kStr}}},
                             Act{0, 6, VadDest{"idx", kCo}, VadSource{"row", kCo}},
                             Act{1, 8, sel, VadSource{"", kStr}, {{"a\"b\\", kStr}}, {1, "on", "1"}}})});
    script = h5test::scriptOf(svg);
    // Entries appear in two forms. The action call joins them, so "red", "" and "blue" become
    // `"redblue"`, while initDDL adds them one by one and keeps the empty one as its own entry.
    // These literals stand in double quotes, so `a"b\` becomes `a\"b\\`. The onGain function is
    // written even though it is empty.
    EXPECT_TRUE(inOrder(script, {"\nfunction tx_obj_0_MouseDown()\n{\n    var atmp1, atmp2;\n",
                                 "this.execDDLAct(8, 3, \"redblue\", 5, \"sel\");\n",
                                 "this.execDDLAct(6, 5, \"row\", 5, \"idx\");\n", "\n}\n",
                                 "\nfunction tx_obj_0_MouseUp()\n{\n    var atmp1, atmp2;\n",
                                 "this.execDDLAct(8, 3, \"a\\\"b\\\\\", 5, \"sel\");\n", "    }\n\n}\n",
                                 "\nfunction tx_obj_0_onGain()\n{\n    var atmp1, atmp2;\n\n}\n",
                                 "\nfunction tx_obj_0_initDDL()\n{\n", "this.addDDLInfo(3, \"red\");\n",
                                 "this.addDDLInfo(3, \"\");\n", "this.addDDLInfo(3, \"blue\");\n",
                                 "this.addDDLInfo(3, \"a\\\"b\\\\\");\n    }\n\n}\n", "cbAGain: tx_obj_0_onGain,\n",
                                 "initDDL: tx_obj_0_initDDL,\n", "oId: 0, ptId: 15,\n"}));
}

// --- File viewer -------------------------------------------------------------------------------------

TEST_F(WidgetView, FileViewerRepaintsAndActions) {
    const std::string svg =
        view({painter(9,
                      {Act{0, 6, VadDest{"d", kCo}, VadSource{"s", kCo}}, Act{3, 7, VadDest{"d", kCo}, VadSource{"t", kStr}},
                       Act{3, 2, VadDest{"ignored", kCo}, VadSource{"x", kCo}}, Act{0, 3, VadDest{"", kStr}, VadSource{"", kStr}},
                       Act{1, 10, VadDest{"e", kCo}, VadSource{"u", kCo}}},
                      {Rep{50, kCo, "a"}, Rep{11, kCo, "c"}, Rep{10, kCo, "r"}, Rep{48, kCo, "m"}, Rep{29, kCo, "t"},
                       Rep{12, kCo, "v"}})});
    // A file viewer has the frame but no outline group. None of its repaints adds a source element
    // either: all six only change flags in the draw function.
    EXPECT_EQ(groups(svg), "<g id=\"tx_obj_0\" class=\"tx_pty_9 korvidFileViewer\">\n<g id=\"tx_obj_0_frm\">\n"
                           "\t<g id=\"tx_obj_0_frm_inner\">\n\t</g>\n\t<g id=\"tx_obj_0_frm_outer\">\n\t</g>\n</g>\n"
                           "</g>\n");
    const std::string script = h5test::scriptOf(svg);
    // The repaints are listed in exactly the reverse order of the declarations. That way the test
    // can tell assignments that follow the list from assignments in a fixed order; the setters
    // then return to the order of the declarations.
    EXPECT_TRUE(inOrder(script, {"    var useVScrollerM = false;\n", "    var useVScrollerT = false;\n",
                                 "    var isMultiSelect = false;\n", "    var useGridRow = false;\n",
                                 "    var useGridCol = false;\n", "    var adjust = false;\n", "    adjust = true;\n",
                                 "    useGridCol = true;\n", "    useGridRow = true;\n", "    isMultiSelect = true;\n",
                                 "    useVScrollerT = true;\n", "    useVScrollerM = true;\n",
                                 "    this.showVScrollerM(useVScrollerM);\n", "    this.showVScrollerT(useVScrollerT);\n",
                                 "    this.setSelectMode(isMultiSelect);\n", "    this.setGridRow(useGridRow);\n",
                                 "    this.setGridCol(useGridCol);\n", "    this.setAutoAdjust(adjust);\n"}));
    // The trigger-3 write is no list action; the pop-up waits for the
    // release and makes every release valid.
    EXPECT_TRUE(inOrder(script, {"\nfunction tx_obj_0_MouseDown()\n{\n    var atmp1, atmp2;\n"
                                 "this.execFVAct(6, 5, \"s\", 5, \"d\");\n"
                                 "this.execFVAct(7, 3, \"t\", 5, \"d\");\n\n}\n",
                                 "\nfunction tx_obj_0_MouseUp()\n{\n    var atmp1, atmp2;\n"
                                 "this.execFVAct(10, 5, \"u\", 5, \"e\");\n    this.activateEditMode(true);\n\n}\n",
                                 "\nfunction tx_obj_0_validUpAct()\n{\nreturn true;\n\n}\n",
                                 "cbADown: tx_obj_0_MouseDown,\ncbAUp: tx_obj_0_MouseUp,\n", "oId: 0, ptId: 9,\n"}));
    EXPECT_FALSE(has(script, "ignored"));
    EXPECT_FALSE(has(script, "onGain"));
    // The pop-up action is remembered in a global between the two mouse functions, as it is found
    // on the press and written on the release. It must be cleared afterwards, or the next painter
    // would get the pop-up of this one.
    EXPECT_EQ(g_POP_UP_ACTIONPtr, nullptr);
}

// --- Graphic plot ---------------------------------------------------------------------------------------

TEST_F(WidgetView, GraphicPlotsAndTrends) {
    // All trend rows are compared with this one text, whatever number their source names, so the 0
    // in these ids does not come from the text behind the dot. The last `</g>` closes the
    // painter's own group, whose opening tag is put in front in the loop below.
    const std::string trendGroups = "<g id=\"tx_obj_trend_control_0_group\">\n<g id=\"tx_obj_0_frm\">\n"
                                    "\t<g id=\"tx_obj_0_frm_inner\">\n\t</g>\n\t<g id=\"tx_obj_0_frm_outer\">\n\t</g>\n"
                                    "</g>\n"
                                    "<svg id=\"trend_0_control_svg\" class=\"trend\" x=\"5\" y=\"6\" width=\"200\" "
                                    "height=\"100\" viewBox=\"0 0 200 100\">\n</svg>\n"
                                    "<svg id=\"trend_0_curves_svg\" class=\"trend\" x=\"5\" y=\"6\" width=\"200\" "
                                    "height=\"100\" viewBox=\"0 0 200 100\" preserveAspectRatio=\"none\">\n"
                                    "<g id=\"trend_0_curves_group\"></g>\n</svg>\n</g>\n</g>\n";
    // One row stands for one page with a single plot. The type both picks the expected class name
    // and is expected as `ptId` in the script, where a trend reports 100, 101 or 102 in place of
    // 10.
    struct Row {
        const char *name;
        std::vector<Rep> repaints;
        int type; // 10: plain
        std::string draw; // the trend's draw body
    };
    // The text behind the dot is passed on as written: "0x1F" stays "0x1F" and "010ab" keeps its
    // tail. The prefix decides the kind and the number is looked at separately, so ".x" still
    // makes a trend, only with an empty draw body, and the editor index can replace the number but
    // cannot make a trend alone.
    const std::vector<Row> rows = {
        {"no repaint", {}, 10, ""},
        {"trend", {Rep{5, kCo, "@MACROActiveTrends.3"}}, 100, "this.OnRedraw('3');"},
        {"offline trend", {Rep{5, kCo, "@MACROOFTActiveTrends.7"}}, 101, "this.OnRedraw('7');"},
        {"hexadecimal", {Rep{5, kCo, "@MACROOFSTActiveTrends.0x1F"}}, 102, "this.OnRedraw('0x1F');"},
        {"octal and trailing text", {Rep{5, kCo, "@MACROActiveTrends.010ab"}}, 100, "this.OnRedraw('010ab');"},
        {"no number", {Rep{5, kCo, "@MACROActiveTrends.x"}}, 100, ""},
        {"editor index alone", {Rep{5, kCo, "ROFST_Edit_INDCO.5"}}, 10, ""},
        {"a string names no trend", {Rep{5, kStr, "@MACROActiveTrends.3"}}, 10, ""},
        {"prefixes compare with case", {Rep{5, kCo, "@macroActiveTrends.3"}}, 10, ""},
        {"the last trend decides",
         {Rep{5, kCo, "@MACROOFSTActiveTrends.1"}, Rep{1, kCo, "p"}, Rep{5, kCo, "@MACROActiveTrends.2"}}, 100,
         "this.OnRedraw('2');"},
        {"the editor index gives the number",
         {Rep{5, kCo, "@MACROOFTActiveTrends.1"}, Rep{5, kCo, "ROFST_Edit_INDCO.9"}}, 101, "this.OnRedraw('9');"},
        {"a quote in the number", {Rep{5, kCo, "@MACROActiveTrends.4'"}}, 100, "this.OnRedraw('4\\'');"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has the same single action, so the loop can also check that MouseDown is
        // written for plain plots and for trends alike.
        const std::string svg = view({painter(10, {Act{0, 2, VadDest{"d", kCo}, VadSource{"s", kCo}}}, row.repaints)});
        const std::string script = h5test::scriptOf(svg);
        if (row.type == 10) {
            EXPECT_EQ(groups(svg), "<g id=\"tx_obj_0\" class=\"tx_pty_10 korvidGraph\">\n</g>\n");
        } else {
            EXPECT_EQ(groups(svg), "<g id=\"tx_obj_0\" class=\"tx_pty_" + std::to_string(row.type) +
                                       " korvidTrend\">\n" + trendGroups);
            EXPECT_TRUE(has(script, "\nfunction tx_obj_0_Draw()\n{\n" + row.draw + "\n}\n")) << script;
        }
        EXPECT_TRUE(has(script, "\nfunction tx_obj_0_MouseDown()\n")) << script;
        EXPECT_TRUE(has(script, "oId: 0, ptId: " + std::to_string(row.type) + ",\n")) << script;
    }
}

// --- Every kind in one view ---------------------------------------------------------------------------

TEST_F(WidgetView, HostileTextsKeepTheViewValid) {
    // Quotes, backslashes, a line feed, a script end, a CDATA end and a line
    // separator, and a name of 255 such characters.
    const std::string hard = "q'\"\\\n</script>]]>\xE2\x80\xA8\x01";
    // Only whole copies are added. One copy is 21 bytes long, so twelve fit and the text ends at
    // 252 bytes. The three-byte line separator is therefore never cut in half, which would test
    // broken UTF-8 instead of escaping.
    std::string longest;
    while (longest.size() + hard.size() <= 255) longest += hard;
    const char *h = hard.c_str(), *l = longest.c_str();
    const std::vector<VadSource> params = {{h, kStr}, {l, kCo}, {h, kStr}, {h, kStr}, {l, kStr}};
    // The list mixes triggers, conditions and kinds, and each painter gets all of it, including
    // actions that belong to another widget. The second drag has "2" as its flag and six
    // parameters, so it takes the vertical path and writes its members with the difficult texts.
    const std::vector<Act> actions = {
        Act{0, 38, VadDest{h, kCo}, VadSource{h, kStr}, params},
        Act{0, 38, VadDest{l, kCo}, VadSource{h, kStr}, {{h, kStr}, {h, kStr}, {"2", kStr}, {h, kStr}, {l, kStr}, {h, kStr}}},
        Act{0, 8, VadDest{h, kCo}, VadSource{h, kStr}, params, {1, "c", "1"}},
        Act{3, 6, VadDest{l, kCo}, VadSource{h, kCo}},
        Act{1, 7, VadDest{h, kCo}, VadSource{l, kStr}},
        Act{1, 3, VadDest{h, kCo}, VadSource{h, kStr}, {}, {1, h, "1"}},
        Act{4, 2, VadDest{h, kCo}, VadSource{l, kCo}},
        Act{0, 19, VadDest{h, kCo}, VadSource{h, kCo}, {{h, kStr}, {l, kStr}}},
    };
    // Repaint 5 occurs twice. The later one names a trend, and since the last one decides, the
    // plot on this page is a trend; this is why `korvidTrend` and not `korvidGraph` is expected
    // below.
    std::vector<Rep> repaints = {Rep{79, kCo, h},  Rep{77, kStr, l}, Rep{42, kCo, h}, Rep{58, kStr, h},
                                 Rep{1, kCo, l},   Rep{5, kCo, h},   Rep{2, kCo, h, {1, h, "1"}},
                                 Rep{13, kCo, l},  Rep{5, kCo, "@MACROActiveTrends.1</script>]]>'"}};
    std::vector<Painter> page;
    for (int type : {3, 4, 15, 9, 10, 3, 15}) page.push_back(painter(type, actions, repaints));
    // Painter 5 is the second button. It already has one blend source from the shared list, number
    // 0, so the 64 added here receive the numbers 1 to 64, and the check for `bsrc_64` proves that
    // the last of them was written.
    for (int i = 0; i < 64; ++i) page[5].repaints.push_back(Rep{79, kStr, i % 2 == 0 ? h : l});
    srvtest::CaptureFd quiet(1); // the list kinds on other painters are reported as unknown
    // The main check of this test is inside `view`: both parsers must accept the result. The lines
    // after it only make sure that the widgets are really there, as an empty page would be
    // accepted too.
    const std::string svg = view(page);
    quiet.finish();
    for (const char *className : {"korvidButton", "korvidBargraph", "korvidDropDown", "korvidFileViewer", "korvidTrend"})
        EXPECT_TRUE(has(groups(svg), className)) << className;
    EXPECT_TRUE(has(svg, "<svg id=\"tx_obj_5_rpn_bsrc_64\""));
    EXPECT_EQ(g_POP_UP_ACTIONPtr, nullptr);
}

TEST_F(WidgetView, NullObjectsWriteNothing) {
    // A file is open on purpose. Without one, a stray write would be refused by the writer and the
    // test could not see it; with one, it would raise the count of buffered bytes.
    ASSERT_EQ(SVGE_openNewSVGFile("n", 10, 10), 0);
    const std::string before = std::to_string(bufferOutCnt);
    // The ten emitters have the same signature, which is what lets a braced list hold them. A
    // shape and a logic function of each of the five widgets is called, and the count is compared
    // once after the loop.
    for (auto emit : {SE_IB_emitButtonShape, SE_IB_emitButtonLogic, SE_BG_emitBargraphShape, SE_BG_emitBargraphLogic,
                      SE_DDL_emitDropDownShape, SE_DDL_emitDropDownLogic, SE_FV_emitFileViewerShape,
                      SE_FV_emitFileViewerLogic, SE_GP_emitGraphicPShape, SE_GP_emitGraphicPLogic})
        emit(nullptr);
    EXPECT_EQ(std::to_string(bufferOutCnt), before);
    EXPECT_EQ(SVGE_finishSVG(), 1);
}

} // namespace
