// The translation of repaints, conditions and actions into script: byte
// for byte, and every piece accepted by node inside a function.
#include "editor/webeditor/html5_logic.h"

#include "editor/base/main.h"
#include "editor/graphics/font.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/polygon.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"
#include "html5_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using lvltest::fakeFile;

namespace {

// Records built by hand, kept alive for the test.
struct Records {
    // The containers are deques because the records hand out raw pointers into them: adding at the
    // end of a deque leaves earlier elements where they are, whereas a growing vector would move
    // them and leave text1, params and the condition operands pointing at freed memory.
    std::deque<std::string> texts;
    std::deque<CoCondition> comparisons;
    std::deque<CoLogicCondition> logics;
    std::deque<std::vector<VadInfo>> params;

    // Stores a copy and returns its writable buffer, since the records take a plain char pointer.
    // The pointer stays good as long as this Records object lives and the string isn't changed.
    char *text(const std::string &t) { return texts.emplace_back(t).data(); }
    VadInfo info(int type, const std::string &t) {
        VadInfo i{};
        i.type = static_cast<uint8_t>(type);
        i.index = -1;
        i.value.text = text(t);
        return i;
    }
    // The left operand is a VT_PPO name and the right one a VT_STRING constant, which the script
    // shows as source types 1 and 3. So cmp(1, "a", "1") becomes the text in kA.
    const CoCondition *cmp(int op, const std::string &a, const std::string &b) {
        CoCondition c{};
        c.op = static_cast<uint16_t>(op);
        c.type1 = VT_PPO;
        c.type2 = VT_STRING;
        c.text1 = text(a);
        c.text2 = text(b);
        return &comparisons.emplace_back(c);
    }
    // k1 and k2 tell what the untyped operand pointers refer to: 1 for a comparison from cmp, 2
    // for another logic record, 0 for no operand. The kind has to match the pointer, as nothing
    // else records its type.
    const CoLogicCondition *logic(uint32_t op, uint32_t k1, const void *o1, uint32_t k2 = 0, const void *o2 = nullptr) {
        return &logics.emplace_back(CoLogicCondition{op, k1, const_cast<void *>(o1), k2, const_cast<void *>(o2)});
    }
    // The default is an unconditional action. A given condition is copied into the action, but its
    // operand pointers still lead to the records held here.
    RmaAction action(int trigger, int kind, VadInfo dest, VadInfo src, std::vector<VadInfo> ps = {},
                     const CoLogicCondition *when = nullptr) {
        RmaAction a{};
        a.trigger = static_cast<uint16_t>(trigger);
        a.kind = static_cast<uint16_t>(kind);
        a.destination = dest;
        a.source = src;
        // The count is read before ps is moved from; after the move on the next line its size
        // could no longer be relied on.
        a.paramCount = static_cast<uint16_t>(ps.size());
        a.params = params.emplace_back(std::move(ps)).data();
        a.condition = when != nullptr ? *when : CoLogicCondition{CO_LOGIC_ALWAYS, 0, nullptr, 0, nullptr};
        return a;
    }
};

// The script text of cmp(1, "a", "1"), and below it that of cmp(4, "b", "2"). Both carry their own
// outer parentheses, so expected headers can join them with operators directly.
constexpr const char *kA = "(HMI.CMP(1,HMI.RW_readSource(1, 'a'),HMI.RW_readSource(3, '1')))";
constexpr const char *kB = "(HMI.CMP(4,HMI.RW_readSource(1, 'b'),HMI.RW_readSource(3, '2')))";

class Html5Logic : public ::testing::Test {
  protected:
    // The emitters keep their state in globals, so each test starts from zeroed files and views,
    // no open if-blocks and no pending pop-up action. Otherwise the exact text comparisons could
    // depend on which test ran before.
    void SetUp() override {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        h5test::bindInjectingRamDisk();
        std::memset(&g_SVGView, 0, sizeof g_SVGView);
        std::memset(&g_JSFile, 0, sizeof g_JSFile);
        ifOpened = g_nestedLogic = 0;
        g_POP_UP_ACTIONPtr = nullptr;
    }
    void TearDown() override {
        // One test points this global at an action on its own stack. That action is gone once the
        // test body returns, so the pointer is dropped before another test can use it.
        g_POP_UP_ACTIONPtr = nullptr;
        std::memset(&g_JSFile, 0, sizeof g_JSFile);
        webEditorDllInitInfo none;
        std::memset(&none, 0, sizeof none);
        LVL_InitWebEditorCallBack(&none);
    }
    // What the body writes into a separate script file; its messages in
    // *out when given.
    static std::string jsFile(const std::function<void()> &body, std::string *out = nullptr) {
        // Opening reports success with 0, but JSCRIPT_finishJS with 1. The checks are EXPECT
        // because the ASSERT macros can't be used in a function that returns a value. The same
        // name serves for every call, so callers rely on opening to start the file afresh.
        EXPECT_EQ(JSCRIPT_openNewJSFile("j.js"), 0);
        // Standard output is captured just around the body, so messages from opening or finishing
        // the file don't get into *out.
        srvtest::CaptureFd capture(1);
        body();
        const std::string messages = capture.finish();
        if (out != nullptr) *out = messages;
        EXPECT_EQ(JSCRIPT_finishJS(), 1);
        return fakeFile("j.js");
    }
    // Fragments may hold statements that are legal only inside a function, such as return, and
    // they assign to atmp1. The wrapper supplies both the function and the variables. It is
    // declared but never called, so HMI needn't exist; an unbalanced brace would still be
    // rejected.
    static ::testing::AssertionResult inFunction(const std::string &text) {
        return h5test::jsAccepts("function f()\n{\n    var atmp1, atmp2;\n" + text + "}\n");
    }
    // Googletest builds a new fixture for each test, so the records start empty and outlive the
    // test body and TearDown.
    Records r;
};

// Runs the three condition functions on the same record and requires them to agree: the check, the
// header and the block end must all say either that there is a condition or that there is none.
TEST_F(Html5Logic, ConditionsBecomeIfHeaders) {
    const CoCondition *a = r.cmp(1, "a", "1");
    const CoCondition *b = r.cmp(4, "b", "2");
    const auto two = [&](uint32_t op) { return r.logic(op, 1, a, 1, b); };
    const std::string A = kA, B = kB;
    struct Case {
        const char *name;
        const CoLogicCondition *condition;
        std::string header; // empty: none, and no block end
    };
    // NOR and NAND come out by De Morgan's rule, as !A && !B and !A || !B. A comparison that holds
    // always gives "(true)", a missing operand a bare "true". Nested logic gets parentheses: in
    // "nested twice", NAND(a, b) is the left side of an AND with b, and that whole AND is the left
    // side of a NOR with a. Operator 4 drops the condition even with an operand present, and
    // operator 0 does so when its operand is missing.
    const std::vector<Case> cases = {
        {"first operand only", r.logic(0, 1, a), "    if(" + A},
        {"AND", two(1), "    if(" + A + " && " + B},
        {"OR", two(2), "    if(" + A + " || " + B},
        {"NOT", r.logic(3, 1, a), "    if( !" + A},
        {"XOR", two(5), "    if(" + A + " != " + B},
        {"NOR", two(6), "    if( !" + A + " && !" + B},
        {"NAND", two(7), "    if( !" + A + " || !" + B},
        {"XNOR", two(8), "    if(" + A + " == " + B},
        {"always", r.logic(4, 1, a), ""},
        {"loaded without condition", r.logic(0, 0, nullptr), ""},
        {"none", nullptr, ""},
        {"comparisons 0 and 2 hold always", r.logic(1, 1, r.cmp(0, "a", "1"), 1, r.cmp(2, "b", "2")),
         "    if((true) && (true)"},
        {"empty operands of AND", r.logic(1, 0, nullptr, 0, nullptr), "    if(true && true"},
        {"an empty operand of NOT", r.logic(3, 0, nullptr), "    if( !true"},
        {"a nested always-condition", r.logic(1, 2, r.logic(4, 0, nullptr), 1, a), "    if((true) && " + A},
        {"a nested NOT", r.logic(2, 2, r.logic(3, 1, a), 1, b), "    if(( !" + A + ") || " + B},
        {"nested twice", r.logic(6, 2, r.logic(1, 2, r.logic(7, 1, a, 1, b), 1, b), 1, a),
         "    if( !(( !" + A + " || !" + B + ") && " + B + ") && !" + A},
        {"operand texts are escaped", r.logic(0, 1, r.cmp(1, "it's\\", "</script>")),
         "    if((HMI.CMP(1,HMI.RW_readSource(1, 'it\\'s\\\\'),HMI.RW_readSource(3, '\\x3c/script>')))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value neither function is expected to return, so a body that didn't run
        // can't pass for a result of 0 or 1.
        int header = -1, end = -1;
        const std::string text = jsFile([&] {
            header = SE_COND_emitLogicCondition(c.condition);
            // A statement between header and block end shows where the braces fall. Without a
            // condition it must stand alone, with no stray brace around it.
            JSCRIPT_fprintf(nullptr, "    x = 1;\n");
            end = SE_COND_emit_endBlock(c.condition);
        });
        const bool real = !c.header.empty();
        EXPECT_EQ(SE_COND_checkIfCondition(c.condition), real ? 1 : 0);
        EXPECT_EQ(header, real ? 1 : 0);
        EXPECT_EQ(end, real ? 1 : 0);
        EXPECT_EQ(text, real ? c.header + ")\n    {\n    x = 1;\n    }\n" : "    x = 1;\n");
        // Each opened block must have been closed again, otherwise the count would carry over into
        // the next case.
        EXPECT_EQ(ifOpened, 0);
        EXPECT_TRUE(inFunction(text));
    }
}

// Checks one action at a time, with its exact script and its messages. An action that can't be
// expressed must leave no partial script behind.
TEST_F(Html5Logic, ActionsBecomeScript) {
    const VadInfo ppo = r.info(VT_PPO, "Speed"), co = r.info(VT_CO, "c"), file = r.info(VT_FILE, "f.txt");
    const VadInfo page = r.info(VT_TEQINDEX, "3"), str = r.info(VT_STRING, "it's");
    // The spacing is part of the expected bytes: five blanks before atmp1 and none before the
    // equals sign.
    const std::string readC = "     atmp1= HMI.RW_readSource(5, 'c');\n";
    const std::string blanks(54, ' ');
    struct Case {
        const char *name;
        RmaAction action;
        std::string script;
        std::string message;
    };
    // The generic call takes the kind, then source type and name, then destination type and name.
    // A toggle differs: it writes back to its source, here (5, 'c'), not to Speed. With parameters
    // "0" and "5", a value of 0 becomes 5, and anything else, say 7, becomes 0; with one parameter
    // it switches between 1 and 0 and ignores the parameter. An operation takes one to three
    // parameters, pads the absent ones with -1 and null, and writes nothing for none or four.
    const std::vector<Case> cases = {
        {"write", r.action(0, 2, ppo, co), readC + "    HMI.RW_writeSource(1, 'Speed', atmp1);\n", ""},
        {"a name of hard characters", r.action(0, 2, r.info(VT_PPO, "q'\\<]]>\xE2\x80\xA8\x01" + std::string(300, 'x')), co),
         readC + "    HMI.RW_writeSource(1, 'q\\'\\\\\\x3c]]\\x3e\\u2028\\x01" + std::string(300, 'x') + "', atmp1);\n", ""},
        {"write to a page index", r.action(0, 2, page, co), readC + "    HMI.RW_writeSource(HMI.INFO_T_TEQINDEX, atmp1, '');\n",
         ""},
        {"write from a file", r.action(0, 2, ppo, file), "",
         "SE_AC_emitAction: FILE source not readable in a view, kind 2 left out"},
        {"toggle from a file", r.action(0, 19, ppo, file, {str, str}), "",
         "SE_AC_emitAction: FILE source not readable in a view, kind 19 left out"},
        {"increment", r.action(0, 14, ppo, co), "HMI.ACT_executeAction(14, 5, 'c', 1, 'Speed');\n", ""},
        {"remove line", r.action(0, 18, ppo, str), "HMI.ACT_executeAction(18, 3, 'it\\'s', 1, 'Speed');\n", ""},
        {"append", r.action(0, 16, ppo, co),
         "HMI.RW_writeSource(1, 'Speed', HMI.RW_readSource(1, 'Speed') + HMI.RW_readSource(5, 'c'));\n", ""},
        {"toggle between two values", r.action(0, 19, ppo, co, {r.info(VT_STRING, "0"), r.info(VT_STRING, "5")}),
         readC + "\n" + blanks + "if(atmp1 == '0')\n" + blanks + "atmp1 = '5';\n" + blanks + "else\n" + blanks +
             "atmp1 = '0';\n    HMI.RW_writeSource(5, 'c', atmp1);\n",
         ""},
        {"toggle values are escaped", r.action(0, 19, ppo, co, {str, r.info(VT_STRING, "b\\")}),
         readC + "\n" + blanks + "if(atmp1 == 'it\\'s')\n" + blanks + "atmp1 = 'b\\\\';\n" + blanks + "else\n" +
             blanks + "atmp1 = 'it\\'s';\n    HMI.RW_writeSource(5, 'c', atmp1);\n",
         ""},
        {"toggle of one parameter", r.action(0, 19, ppo, co, {str}),
         readC + "    atmp1 = (atmp1 == '1') ? '0':'1';\n    HMI.RW_writeSource(5, 'c', atmp1);\n", ""},
        {"operation of one parameter", r.action(0, 21, ppo, co, {str}),
         "HMI.ACT_executeOperation( 5,  'c',  1,  'Speed',   3,  'it\\'s',  -1, null, -1,  null);\n", ""},
        {"operation of two", r.action(0, 21, ppo, co, {str, co}),
         "HMI.ACT_executeOperation( 5,  'c',  1,  'Speed',   3,  'it\\'s',   5,  'c',  -1,  null);\n", ""},
        {"operation of three", r.action(0, 21, ppo, co, {str, co, ppo}),
         "HMI.ACT_executeOperation( 5,  'c',  1,  'Speed',   3,  'it\\'s',   5,  'c',   1,  'Speed');\n", ""},
        {"operation of four", r.action(0, 21, ppo, co, {str, co, ppo, ppo}), "", ""},
        {"operation of none", r.action(0, 21, ppo, co), "", ""},
        {"origin x", r.action(0, 32, ppo, co), "    HMI.RW_writeSource(1, 'Speed', this.xOrg);\n", ""},
        {"height", r.action(0, 35, ppo, co), "    HMI.RW_writeSource(1, 'Speed', this.hOrg);\n", ""},
        {"drag", r.action(0, 38, ppo, co), "HMI.startDrag(this);\n\n", ""},
        {"script text", r.action(0, 39, ppo, r.info(VT_STRING, "var q = 'a]]>b';")), "var q = 'a]]>b';\n", ""},
        {"script from a container", r.action(0, 39, ppo, co), readC + "eval(atmp1)\n", ""},
        {"sleep", r.action(0, 40, ppo, co), "HMI.ACT_executeAction(40, 5, 'c', null, null);\n", ""},
        {"message box back", r.action(0, 44, ppo, co), "HMI.ACT_executeAction(202, null, null, null, null);\n\n", ""},
        {"no operation", r.action(0, 45, ppo, co), "HMI.noop();\n\n", ""},
        {"inherit format", r.action(0, 37, ppo, co), "", ""},
        {"unknown", r.action(0, 99, ppo, co), "", "SE_AC_emitActions: Unknown action type: 99!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string messages;
        // The result is 1 even for actions that are left out or unknown, so it can't be used to
        // tell whether script was written.
        const std::string text = jsFile([&] { EXPECT_EQ(SE_AC_emitAction(&c.action), 1); }, &messages);
        EXPECT_EQ(text, c.script);
        // A case without a message demands complete silence, while a case with one only looks for
        // it within the output.
        if (c.message.empty())
            EXPECT_EQ(messages, "");
        else
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        EXPECT_TRUE(inFunction(text));
    }
}

// Script text of kind 39 is written without escaping, so it can contain "]]>", which ends a CDATA
// section and isn't allowed in plain XML text either. The view must stay well-formed and still
// give back the original statement once its script is joined.
TEST_F(Html5Logic, ARawScriptStaysOneTextInTheView) {
    const RmaAction script = r.action(0, 39, r.info(VT_PPO, "p"), r.info(VT_STRING, "var s = 'a]]>b';"));
    // These are assertions, not expectations, because the emitters below need an open view and the
    // checks after them need a finished one.
    ASSERT_EQ(SVGE_openNewSVGFile("v", 100, 100), 0);
    SVGE_emitSVGEcmaHeader();
    JSCIPT_emitExecuteActionFuncBegin(1, "MouseDown");
    SE_AC_emitAction(&script);
    JSCIPT_emitFuncEnd();
    SVGE_emitSVGEcmaFooter();
    ASSERT_EQ(SVGE_finishSVG(), 1);
    const std::string svg = fakeFile("v_vad.svg");
    EXPECT_TRUE(h5test::xmlAccepts(svg));
    // The search is made in the joined script, not in the raw SVG, since the statement needn't
    // appear there in one piece.
    const std::string joined = h5test::scriptOf(svg);
    EXPECT_NE(joined.find("var s = 'a]]>b';"), std::string::npos) << joined;
    EXPECT_TRUE(h5test::jsAccepts(joined));
}

// Follows the repaint flags through their three stages: SE_RPN_checkForRepaints collects them,
// SE_RPN_setDefaults declares a variable for each family found, and SE_RPN_setAttr applies those
// variables to the object. The check has to come first, as the other two are given no repaints
// themselves.
TEST_F(Html5Logic, RepaintFlagsSelectDeclarationsAndApplications) {
    const auto repaint = [&](int kind, VadInfo source, const CoLogicCondition *when = nullptr) {
        RrpRepaint rp{};
        rp.kind = static_cast<uint16_t>(kind);
        rp.source = source;
        rp.condition = when != nullptr ? *when : CoLogicCondition{CO_LOGIC_ALWAYS, 0, nullptr, 0, nullptr};
        return rp;
    };
    const VadInfo co = r.info(VT_CO, "c");
    VadObject object{};
    // Colours are read from the lowest byte upwards: 0x000000FF gives '255, 0, 0' and 0x00030201
    // gives '1, 2, 3'.
    object.fillColor = 0x000000FF;
    object.lineColor = 0x00030201;
    struct Case {
        const char *name;
        std::vector<RrpRepaint> repaints;
        std::string declarations, applications;
    };
    const CoLogicCondition *held = r.logic(0, 1, r.cmp(1, "a", "1"));
    // The order of the output is fixed by the emitters, not by the repaints: 52, 2, 39, 38 still
    // start with the colours and end with the offset. Declarations and applications each have
    // their own order, as the format and inner fill cases show. A condition doesn't suppress the
    // declaration, because the default must exist when the condition fails. Two repaints of kind
    // 79 share one array.
    const std::vector<Case> cases = {
        {"only a centre offset", {repaint(63, co)},
         "    var angleStruct = {angle: 0, cxOff: 0, cyOff: 0, cxAbs: '', cyAbs: ''};\n",
         "    this.setRotate(angleStruct);\n"},
        {"in their orders", {repaint(52, co), repaint(2, co, held), repaint(39, co), repaint(38, co)},
         "    var interiorColor = '255, 0, 0';\n    var outlineColor = '1, 2, 3';\n    var visibleFlag = true;\n"
         "    var rpnVisFlag = false;\n    var offsetStruct = {xOff: 0, yOff: 0, wOff: 0, hOff: 0};\n",
         "    this.setInteriorColor(interiorColor);\n    this.setOutlineColor(outlineColor);\n"
         "    this.setVisibility(visibleFlag);\n    this.setOffset(offsetStruct);\n"},
        {"text positions by either byte", {repaint(30, co), repaint(7, co)}, "    var vpos = 0;\n    var hpos = 0;\n",
         "    this.setTextVPos(vpos);\n    this.setTextHPos(hpos);\n"},
        {"format before reload in the applications", {repaint(28, co), repaint(67, co)},
         "    var reloadFilePeriode = new HMI.InfoType();\n    var useFormat = new HMI.InfoType();\n",
         "    this.setFormat(useFormat);\n    this.setReloadFilePeriode(reloadFilePeriode);\n"},
        {"blend sources counted", {repaint(79, co), repaint(79, co)}, "    var bsrcA = [];\n",
         "    this.setBlendSources(bsrcA);\n"},
        {"inner fill and 3D frame swap", {repaint(89, co), repaint(44, co)},
         "    var innerF = false;\n    var u3d = false;\n", "    this.setU3d(u3d);\n    this.setInnerFill(innerF);\n"},
        {"kinds without a family", {repaint(12, co), repaint(47, co)}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each call must replace the flags of the one before, or families from earlier cases would
        // turn up in the exact texts below.
        SE_RPN_checkForRepaints(c.repaints.data(), static_cast<int>(c.repaints.size()));
        EXPECT_EQ(jsFile([&] { EXPECT_EQ(SE_RPN_setDefaults(&object), 1); }), c.declarations);
        EXPECT_EQ(jsFile([] { SE_RPN_setAttr(); }), c.applications);
    }
    // The last case had no repaint of kind 79, so the two counted earlier must be gone.
    EXPECT_EQ(SE_RPN_blendCount(), 0u);
    const RrpRepaint blends[3] = {repaint(79, co), repaint(79, co), repaint(79, co)};
    SE_RPN_checkForRepaints(blends, 3);
    EXPECT_EQ(SE_RPN_blendCount(), 3u);
    EXPECT_EQ(SE_RPN_setDefaults(nullptr), 0);

    // A whole draw function of the common assignments, in the pattern
    // of the painter emitters.
    std::vector<RrpRepaint> all;
    // Every kind divisible by 3 gets a condition, which mixes guarded and unguarded assignments in
    // one function. Kind 39 takes a string so that a constant colour is covered next to those read
    // from a container.
    for (int kind : {2, 6, 30, 7, 8, 41, 40, 38, 62, 39, 5, 1, 52, 53, 54, 55, 56, 63, 64, 65, 66, 10, 11, 89, 76, 44,
                     67, 28, 80, 83, 94, 95, 81, 82, 57, 79, 12})
        all.push_back(repaint(kind, kind == 39 ? r.info(VT_STRING, "1, 2, 3") : co, kind % 3 == 0 ? held : nullptr));
    // A second repaint of kind 38 carries its colour as a number instead of a name. 0x00010203
    // comes out as outlineColor '3, 2, 1', while the string of kind 39 yields interiorColor '1, 2,
    // 3'.
    RrpRepaint colour = repaint(38, VadInfo{});
    colour.source.type = VI_TYPE_COLOR;
    colour.source.value.color = 0x00010203;
    all.push_back(colour);
    // The order matters: defaults are declared before any assignment, each assignment sits in its
    // own condition block, and the values are applied last, so that a later repaint of the same
    // family can override an earlier one.
    const std::string draw = jsFile([&] {
        JSCIPT_emitDrawFuncBegin(4);
        SE_RPN_checkForRepaints(all.data(), static_cast<int>(all.size()));
        SE_RPN_setDefaults(&object);
        for (const RrpRepaint &rp : all) {
            const int header = SE_COND_emitLogicCondition(&rp.condition);
            SE_CR_emitCommonRepaintLogic(4, &rp);
            // The block is closed only if a header was written; an unconditional repaint has no
            // brace to close.
            if (header != 0) SE_COND_emit_endBlock(&rp.condition);
        }
        SE_RPN_setAttr();
        JSCIPT_emitFuncEnd();
    });
    EXPECT_TRUE(h5test::jsAccepts(draw));
    for (const char *part : {"    visibleFlag = false;\n", "    vpos = 2;\n", "    hpos = 1;\n", "    hasI = true;\n",
                             "    interiorColor = '1, 2, 3';\n", "    outlineColor = '3, 2, 1';\n",
                             "     offsetStruct.hOff+= HMI.RW_readSource_parseInt(5, 'c');\n", "    useGridRow = true;\n",
                             "    useTcrMaxValue.name = 'c';\n", "    this.setRotate(angleStruct);\n"})
        EXPECT_NE(draw.find(part), std::string::npos) << part;
}

TEST_F(Html5Logic, CheckFunctionsAndThePainterInstance) {
    const VadInfo ppo = r.info(VT_PPO, "p"), co = r.info(VT_CO, "c");
    const CoLogicCondition *held = r.logic(0, 1, r.cmp(1, "a", "1"));
    // The negation of a comparison that holds always, thus a condition that is never met.
    const CoLogicCondition *never = r.logic(3, 1, r.cmp(0, "a", "1"));
    // Both trigger 0 actions carry the same condition, yet the down check tests it just once. The
    // kind 15 action feeds the isDisabled function, and the triggers 0, 1 and 4 lead to the
    // cbADown, cbAUp and cbAGain entries.
    std::vector<RmaAction> actions = {r.action(0, 3, ppo, co, {}, held), r.action(0, 2, ppo, co, {}, held),
                                      r.action(1, 3, ppo, co, {}, held), r.action(1, 15, ppo, co, {}, held),
                                      r.action(4, 45, ppo, co)};
    std::vector<RrpRepaint> repaints(1);
    repaints[0].kind = 51;
    repaints[0].condition = *never;
    // The painter holds bare pointers into the two vectors, so they mustn't grow while it is in
    // use.
    MPainter painter{};
    painter.nActions = static_cast<uint16_t>(actions.size());
    painter.actions = actions.data();
    painter.nRepaints = 1;
    painter.repaints = repaints.data();
    // The presence of such a repaint is enough: the result is 1 although its condition can't hold.
    EXPECT_EQ(SE_CR_checkIfAnyHideCond(&painter), 1);

    // The corners span x 10 to 50 and y 10 to 40, which matches the object's origin of (10, 10),
    // width of 40 and height of 30 set below.
    int16_t xs[3] = {10, 50, 30}, ys[3] = {40, 40, 10};
    PolygonObject polygon{};
    polygon.object.index = 7;
    polygon.object.x = 10;
    polygon.object.y = 10;
    polygon.object.width = 40;
    polygon.object.height = 30;
    polygon.object.fillColor = 0x000000FF;
    polygon.object.flags = OB_FLAG_FILLED;
    polygon.object.lineWidth = 2;
    polygon.count = 3;
    polygon.xs = xs;
    polygon.ys = ys;
    const std::string A = std::string("    if(") + kA + ")\n    {\n";
    // Passing the embedded object as the last argument adds the polygon's points, arrLen, arrX and
    // arrY. The 8 returns as ptId.
    const std::string text = jsFile(
        [&] { EXPECT_EQ(JSCRIPT_emit_PainterInstance(&polygon.object, &painter, 8, 0, 1, &polygon.object), 1); });
    // The line breaks around the function names are part of the format; script allows them between
    // function, name and parentheses. With no font set, the entry falls back to Arial, size 12,
    // style 0.
    const std::string expected =
        "\nfunction \ntx_obj_7_isDisabled\n()\n{\n" + A + "    return true;\n    }\n    return false;\n\n}\n"
        "\nfunction \ntx_obj_7_validDownAct\n()\n{\n" + A + "return true;\n    }\nreturn false;\n\n}\n"
        "\nfunction \ntx_obj_7_validUpAct\n()\n{\n" + A + "return true;\n    }\nreturn false;\n\n}\n"
        "PObjArr.push(HMI.mP({cbDis: tx_obj_7_isDisabled\n,\ncbHasDown: tx_obj_7_validDownAct\n,\n"
        "cbHasUp: tx_obj_7_validUpAct\n,\ncbD: tx_obj_7_Draw\n,\ndragY: tx_obj_7_DragYInfo\n,\n"
        "cbADown: tx_obj_7_MouseDown\n,\ncbAUp: tx_obj_7_MouseUp\n,\ncbAGain: tx_obj_7_onGain\n,\n"
        "oId: 7, ptId: 8,\nx: 10, y: 10, w: 40, h: 30,\n"
        "iC: '255, 0, 0',\nhI: 1, oC: '0, 0, 0', hO: 0,oW: 2,oS: 0,fN: 'Arial', fSz: 12, fSt: 0,\n"
        "sDc:  document, arrLen: 3, arrX: [10,50,30], arrY: [40,40,10]}));\n";
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(h5test::jsAccepts(text));

    // The font of the object, escaped; a file viewer's down check; a
    // pending pop-up action; only a disable action without condition.
    FontEntry font{r.text("O'Sans"), 3, 20, nullptr};
    // The initialiser gives style 3 before size 20, whereas the script writes the size first. The
    // quote in the name must be escaped, or it would end the string in fN.
    polygon.object.font = &font;
    std::vector<RmaAction> disabling = {r.action(1, 15, ppo, co), r.action(1, 20, ppo, co, {}, held)};
    painter.nActions = 2;
    painter.actions = disabling.data();
    RmaAction popUp = r.action(1, 2, ppo, co);
    g_POP_UP_ACTIONPtr = &popUp;
    // With null as the last argument the entry ends after sDc and has no point arrays. The two
    // actions of kinds 15 and 20 add no cbA entries.
    const std::string viewer = jsFile([&] { JSCRIPT_emit_PainterInstance(&polygon.object, &painter, 9, 0, 0, nullptr); });
    EXPECT_NE(viewer.find("tx_obj_7_isDisabled\n()\n{\n    return true;\n\n}\n"), std::string::npos) << viewer;
    EXPECT_NE(viewer.find("tx_obj_7_validDownAct\n()\n{\nreturn true;\n\n}\n"), std::string::npos) << viewer;
    EXPECT_NE(viewer.find("tx_obj_7_validUpAct\n()\n{\nreturn true;\n\n}\n"), std::string::npos) << viewer;
    EXPECT_NE(viewer.find("fN: 'O\\'Sans', fSz: 20, fSt: 3,\nsDc:  document}));\n"), std::string::npos) << viewer;
    EXPECT_EQ(viewer.find("cbA"), std::string::npos) << viewer;
    EXPECT_TRUE(h5test::jsAccepts(viewer));
    // Without a painter the result is 0 and the script file stays empty.
    EXPECT_EQ(jsFile([&] { EXPECT_EQ(JSCRIPT_emit_PainterInstance(&polygon.object, nullptr, 8, 0, 0, nullptr), 0); }),
              "");
}

TEST_F(Html5Logic, ActionFunctionsByTrigger) {
    const VadInfo ppo = r.info(VT_PPO, "p"), co = r.info(VT_CO, "c");
    const CoLogicCondition *held = r.logic(0, 1, r.cmp(1, "a", "1"));
    // The two trigger 0 actions are separated by one of trigger 5, to show that a function gathers
    // its actions from the whole list and keeps their order: noop first, then the write. The kind
    // 15 action at trigger 2 gets no function.
    std::vector<RmaAction> actions = {r.action(0, 45, ppo, co), r.action(5, 2, ppo, co, {}, held),
                                      r.action(0, 2, ppo, co), r.action(2, 15, ppo, co)};
    MPainter painter{};
    painter.nActions = static_cast<uint16_t>(actions.size());
    painter.actions = actions.data();
    VadObject object{};
    object.index = 2;
    const std::string text = jsFile([&] { SE_IB_emitButtonActionFunctions(&object, &painter); });
    const std::string write = "     atmp1= HMI.RW_readSource(5, 'c');\n    HMI.RW_writeSource(1, 'p', atmp1);\n";
    // The onLost function ends with "return 0;", which MouseDown lacks. Its condition encloses
    // only the write, so the return is reached either way.
    EXPECT_EQ(text, "\nfunction \ntx_obj_2_MouseDown\n()\n{\n    var atmp1, atmp2;\nHMI.noop();\n\n" + write + "\n}\n" +
                        "\nfunction \ntx_obj_2_onLost\n()\n{\n    var atmp1, atmp2;\n    if(" + kA + ")\n    {\n" +
                        write + "    }\n    return 0;\n\n}\n");
    EXPECT_TRUE(h5test::jsAccepts(text));
    // Only disable actions: no functions.
    painter.nActions = 1;
    // Points at the last element of the same vector, so that with a count of 1 the painter sees
    // only the kind 15 action.
    painter.actions = &actions[3];
    EXPECT_EQ(jsFile([&] { SE_IB_emitButtonActionFunctions(&object, &painter); }), "");
}

} // namespace
