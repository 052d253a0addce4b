// The common painter part: bodies of every page version read through the
// page reader by the "BodyP" painter, the builders, the action walk (each
// action appends its number to a container, so the order the interpreter
// ran them in shows), selectability, static texts and rotation centres.
#include "editor/runtime/ppolist.h"
#include "editor/graphics/mpainter.h"

#include "editor/call_record.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/container.h"
#include "editor/runtime/viewmanager.h"
#include "editor/runtime/body_test_util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace bodytest;

namespace {

constexpr int kAppend = 16;
constexpr char kTrail[] = "$BS8000_trail";
constexpr int kPpo = 1, kString = 3, kFile = 4, kCo = 5, kTeqIndex = 6, kColor = 11, kFont = 12;

class PainterPart : public BodyTest {
  protected:
    void SetUp() override {
        BodyTest::SetUp();
        g_isNOP = 0;
        nMouseDownActions = 0;
    }
    BodyObject *first() { return bodyAt(0); }
    // Actions in heap 1 built as the builders build them, then changed:
    // action i appends "i;" to the trail (an action the interpreter runs
    // and counts).
    RmaAction *actions(int n) {
        MU_init2();
        HT_resetContainers();
        auto *list = static_cast<RmaAction *>(MU_allocRecord(sizeof(RmaAction) * static_cast<size_t>(n)));
        for (int i = 0; i < n; ++i)
            RM_createActions(&list[i], kAppend, kCo, kTrail, kString, (std::to_string(i) + ";").c_str());
        return list;
    }
    // The actions the interpreter ran since the last call, in order.
    static std::vector<std::string> interpreted() {
        std::vector<std::string> out;
        const char *trail = CO_readValPtr(kTrail);
        for (const char *p = trail != nullptr ? trail : ""; *p != '\0';) {
            const char *end = std::strchr(p, ';');
            if (end == nullptr) break;
            out.emplace_back(p, end);
            p = end + 1;
        }
        HT_writeContainer(kTrail, "");
        return out;
    }
};

constexpr uint32_t kNever = 9; // a logic operator that never holds

// --- Bodies -------------------------------------------------------------------------------

struct Layout {
    int version;
    int flags;
};

TEST_F(PainterPart, BodiesOfEveryLayoutLoad) {
    const std::string extras = Bytes().mb(1).mb(5).mb(2).byte('a').byte('b');
    for (const Layout l : {Layout{105, 8}, Layout{105, 0x48}, Layout{104, 4}, Layout{103, 4}, Layout{100, 2},
                           Layout{99, 4}}) {
        SCOPED_TRACE(std::to_string(l.version) + " flags " + std::to_string(l.flags));
        vadtest::resetReaderState();
        const int v = l.version;
        const std::string b =
            body(v, l.flags, {action(v, 0, 1, 3, source(v, kPpo, "dest"), source(v, kString, "src"))},
                 {repaint(v, 0, 1, source(v, kString, "text"))}, {fkey("F1"), fkey("F2")}, extras);
        std::string out;
        ASSERT_EQ(load(page(v, {b}), &out), 0) << out;
        ASSERT_EQ(OB_HowManyObjects(), 1);
        const BodyObject *o = first();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->header.painterFlags, l.flags & 0x3F);
        const MPainter &p = o->painter;
        ASSERT_EQ(p.nActions, 1);
        ASSERT_EQ(p.nRepaints, 1);
        ASSERT_EQ(p.nFKeys, 2);
        EXPECT_EQ(p.condWord, 0);
        EXPECT_EQ(p.actions[0].trigger, 1);
        EXPECT_EQ(p.actions[0].kind, 3);
        EXPECT_EQ(p.actions[0].destination.type, kPpo);
        EXPECT_STREQ(p.actions[0].destination.value.text, "dest");
        EXPECT_STREQ(p.actions[0].source.value.text, "src");
        EXPECT_EQ(p.actions[0].destination.index, -1);
        EXPECT_EQ(p.actions[0].paramCount, 0);
        EXPECT_EQ(p.actions[0].params, nullptr);
        // No condition: a zeroed record, which holds.
        EXPECT_EQ(CO_evaluateLogicCondition(&p.actions[0].condition), 1);
        EXPECT_EQ(p.repaints[0].kind, 1);
        EXPECT_STREQ(p.repaints[0].source.value.text, "text");
        EXPECT_EQ(p.repaints[0].source.index, v == 99 ? -2 : -1);
        EXPECT_STREQ(p.fkeys[0], "F1");
        EXPECT_STREQ(p.fkeys[1], "F2");
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.height, 40);
        OB_DeleteAllObjects();
    }
}

TEST_F(PainterPart, InfoIndexesColoursAndFonts) {
    for (const int v : {105, 104}) {
        SCOPED_TRACE(v);
        vadtest::resetReaderState();
        const std::string cond = comparison(v, 1, kColor, "", kFont, "");
        const std::string a = action(v, 1, 0, 3, info(v, kColor, ""), info(v, kFont, ""),
                                     {info(v, kString, "p", 300), info(v, kPpo, "q", 2)}, cond);
        std::string out;
        ASSERT_EQ(load(page(v, {body(v, 8, {a})}), &out), 0) << out;
        ASSERT_EQ(OB_HowManyObjects(), 1);
        const RmaAction &r = first()->painter.actions[0];
        EXPECT_EQ(r.destination.value.color, 0x030201u);
        ASSERT_NE(r.source.value.font, nullptr);
        EXPECT_EQ(r.source.value.font->size, 12);
        ASSERT_EQ(r.paramCount, 2);
        // Version 104 reads its four-byte indexes and drops them.
        EXPECT_EQ(r.params[0].index, v == 105 ? 300 : -1);
        EXPECT_EQ(r.params[1].index, v == 105 ? 2 : -1);
        EXPECT_STREQ(r.params[1].value.text, "q");
        ASSERT_EQ(r.condition.kind1, CO_OPERAND_COMPARISON);
        const auto *c = static_cast<const CoCondition *>(r.condition.operand1);
        EXPECT_EQ(c->type1, kColor);
        EXPECT_EQ(c->type2, kFont);
        EXPECT_EQ(c->text1, nullptr);
        EXPECT_EQ(c->text2, nullptr);
        OB_DeleteAllObjects();
    }
}

TEST_F(PainterPart, CyclicTriggerMarksTheObject) {
    const std::string a1 = action(105, 0, 1, 3, source(105, kString, "d"), source(105, kString, "s"));
    const std::string a4 = action(105, 0, 4, 3, source(105, kString, "d"), source(105, kString, "s"));
    ASSERT_EQ(load(page(105, {body(105, 8, {a1}), body(105, 8, {a1, a4})})), 0);
    ASSERT_EQ(OB_HowManyObjects(), 2);
    EXPECT_EQ(bodyAt(0)->header.flags & OB_FLAG_CYCLIC, 0);
    EXPECT_EQ(bodyAt(1)->header.flags & OB_FLAG_CYCLIC, OB_FLAG_CYCLIC);
}

// A body with something of every record, for cutting.
std::string richBody(int v) {
    const std::string logicCond = logic(1, {expression(1, comparison(v, 1, kString, "1", kString, "1")),
                                            expression(2, logic(4, {}))});
    return body(v, 4,
                {action(v, 3, 0, 3, source(v, kPpo, "d"), source(v, kString, "s"), {info(v, kString, "p", 1)},
                        logicCond),
                 action(v, 1, 1, 2, source(v, kString, "d"), source(v, kColor, ""), {},
                        comparison(v, 8, kString, "3", kFont, ""))},
                {repaint(v, 1, 52, source(v, kString, "5"), comparison(v, 1, kString, "a", kString, "a"))},
                {fkey("F1")});
}

TEST_F(PainterPart, BodyCutAnywhereFailsAndDropsTheObject) {
    // Version 104 pages end at the end of the data: only the body can fail.
    const std::string full = richBody(104);
    ASSERT_EQ(load(page(104, {full})), 0);
    ASSERT_EQ(OB_HowManyObjects(), 1);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        vadtest::resetReaderState();
        EXPECT_EQ(load(page(104, {full.substr(0, cut)})), -1);
        EXPECT_EQ(Pevrix.vad_errno, -1);
        EXPECT_EQ(OB_HowManyObjects(), 0);
    }
    // Version 105 bodies read alone.
    const std::string body105 = richBody(105);
    for (size_t cut = 0; cut <= body105.size(); ++cut) {
        SCOPED_TRACE(cut);
        vadtest::resetReaderState();
        Pevrix.vad_errno = 0;
        const int handle = open(body105.substr(0, cut));
        VadObject object{};
        MPainter p{};
        EXPECT_EQ(MP_loadMPainter(handle, &object, &p), cut == body105.size() ? 0 : -1);
        EXPECT_EQ(Pevrix.vad_errno, cut == body105.size() ? 0 : -1);
        Korvid_fileClose(handle);
    }
}

TEST_F(PainterPart, FullHeapReportsTheListAndAnswersMinusTwo) {
    const std::string a = action(105, 0, 1, 3, source(105, kString, "d"), source(105, kString, "s"));
    const int handle = open(body(105, 8, {a, a, a}));
    VadObject object{};
    MPainter p{};
    for (size_t block = 65536; block >= 4; block /= 2)
        while (MU_alloc(block) != nullptr) {
        }
    srvtest::CaptureFd out(1);
    EXPECT_EQ(MP_loadMPainter(handle, &object, &p), -2);
    EXPECT_EQ(out.finish(), "MP_loadMPainter(), out of memory in heap1!\n Nr of actions: 3\n");
    EXPECT_EQ(Pevrix.vad_errno, -2);
    Korvid_fileClose(handle);
    MU_init();
}

TEST_F(PainterPart, HugeCountsFailWithoutCrash) {
    // 0x0FFFFFFF counts as 0xFFFF records: either the heap refuses them or
    // the data ends long before.
    const std::string b = Bytes().mb(8).mb(0).mb(0x0FFFFFFF);
    const int handle = open(b);
    VadObject object{};
    MPainter p{};
    srvtest::CaptureFd out(1);
    EXPECT_LT(MP_loadMPainter(handle, &object, &p), 0);
    out.finish();
    Korvid_fileClose(handle);
}

// --- Builders ---------------------------------------------------------------------------------

TEST_F(PainterPart, CreateBuildsOneActionAndOneRepaint) {
    MPainter p{};
    p.condWord = 7;
    ASSERT_EQ(MP_createMPainter(&p, 1, 2, 1, "WREL.a", 3, "x", 1, 5, 3, "t"), 1);
    EXPECT_EQ(p.nActions, 1);
    EXPECT_EQ(p.nRepaints, 1);
    EXPECT_EQ(p.nFKeys, 0);
    EXPECT_EQ(p.condWord, 0);
    EXPECT_EQ(p.actions[0].trigger, 1);
    EXPECT_EQ(p.actions[0].kind, 2);
    EXPECT_STREQ(p.actions[0].destination.value.text, "WREL.a");
    EXPECT_STREQ(p.actions[0].source.value.text, "x");
    EXPECT_EQ(p.actions[0].condition.op, CO_LOGIC_ALWAYS);
    EXPECT_EQ(p.repaints[0].kind, 5);
    EXPECT_STREQ(p.repaints[0].source.value.text, "t");
    EXPECT_EQ(p.repaints[0].condition.op, CO_LOGIC_ALWAYS);
    // The destination PPO is only converted to its formatted name, not
    // ordered.
    EXPECT_EQ(PPO_lookup("WREL.a"), nullptr);

    // Counts are bytes; 0 builds no list; slot 0 alone is filled.
    MPainter q{};
    ASSERT_EQ(MP_createMPainter(&q, 0x103, 2, 3, "d", 3, "s", 0, 5, 3, "t"), 1);
    EXPECT_EQ(q.nActions, 3);
    EXPECT_EQ(q.nRepaints, 0);
    EXPECT_EQ(q.repaints, nullptr);
    EXPECT_EQ(q.actions[1].kind, 0);

    for (size_t block = 65536; block >= 4; block /= 2)
        while (MU_alloc(block) != nullptr) {
        }
    srvtest::CaptureFd out(1);
    MPainter r{};
    EXPECT_EQ(MP_createMPainter(&r, 1, 2, 1, "WREL.a", 3, "x", 1, 5, 3, "t"), 0);
    out.finish();
    MU_init();
}

// --- The action walk --------------------------------------------------------------------------

TEST_F(PainterPart, WalkRunsTheTriggersActionsAndPassesOverOthers) {
    MPainter p{};
    p.nActions = 9;
    p.actions = actions(9);
    const int kinds[9] = {kAppend, 15, 20, 36, 47, 48, 46, kAppend, kAppend};
    for (int i = 0; i < 9; ++i) p.actions[i].kind = static_cast<uint16_t>(kinds[i]);
    // 15 and 20 never hold here, or the list would be disabled.
    p.actions[1].condition.op = kNever;
    p.actions[2].condition.op = kNever;
    p.actions[7].trigger = 0;      // another trigger
    p.actions[8].condition.op = kNever;
    VadObject object{};
    object.index = 7;
    // The interpreter would report kinds 15, 20 and 46 as unknown.
    g_verbose = 1;
    srvtest::CaptureFd out(1);
    EXPECT_EQ(MP_executeAction(&object, &p, 1), 1);
    EXPECT_EQ(interpreted(), std::vector<std::string>{"0"});
    SI_clearCalls();
    EXPECT_EQ(MP_executeAction(&object, &p, 0), 1);
    EXPECT_EQ(interpreted(), std::vector<std::string>{"7"});
    // A holding disable action stops everything.
    p.actions[1].condition.op = CO_LOGIC_ALWAYS;
    SI_clearCalls();
    EXPECT_EQ(MP_executeAction(&object, &p, 1), 0);
    EXPECT_TRUE(interpreted().empty());
    EXPECT_EQ(MP_executeAction(&object, nullptr, 1), 0);
    g_verbose = 0;
    EXPECT_EQ(out.finish().find("Unknown action type"), std::string::npos);
}

TEST_F(PainterPart, JumpsRestartEndAndAreBounded) {
    struct Row {
        const char *target;
        int expected;
        std::vector<std::string> ran;
    };
    // Five actions: 0 runs, 1 jumps once (a second pass over 1 finds its
    // source changed to "x": no number, go on), 2..4 run.
    const Row rows[] = {
        {"7", 1, {"0"}},
        {"4", 2, {"0", "4"}},
        {"x", 4, {"0", "2", "3", "4"}},
    };
    VadObject object{};
    object.index = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.target);
        SI_clearCalls();
        MPainter p{};
        p.nActions = 5;
        p.actions = actions(5);
        p.actions[1].kind = 26;
        p.actions[1].source.value.text = const_cast<char *>(row.target);
        EXPECT_EQ(MP_executeAction(&object, &p, 1), row.expected);
        EXPECT_EQ(interpreted(), row.ran);
    }
    // A jump loop between two jumps stops at 1,000 jumps with one line.
    MPainter loop{};
    loop.nActions = 2;
    loop.actions = actions(2);
    char zero[] = "1", one[] = "0";
    loop.actions[0].kind = 26;
    loop.actions[0].source.value.text = zero;
    loop.actions[1].kind = 26;
    loop.actions[1].source.value.text = one;
    srvtest::CaptureFd out(1);
    EXPECT_EQ(MP_executeAction(&object, &loop, 1), 0);
    EXPECT_EQ(out.finish(), "MP_executeAction(): more than 1000 jumps, walk ended\n");
}

TEST_F(PainterPart, NegativeJumpRestartsTheWalk) {
    // 0: runs; 1: jumps to "-3" while the container reads so; 2 is never
    // reached the first time. The restart runs 0 again, and the second
    // jump finds the limit of the count: the walk loops 1,000 times.
    MPainter p{};
    p.nActions = 3;
    p.actions = actions(3);
    p.actions[1].kind = 26;
    char minus[] = "-3";
    p.actions[1].source.value.text = minus;
    VadObject object{};
    object.index = 2;
    srvtest::CaptureFd out(1);
    EXPECT_EQ(MP_executeAction(&object, &p, 1), 1001);
    EXPECT_EQ(out.finish(), "MP_executeAction(): more than 1000 jumps, walk ended\n");
    const auto ran = interpreted();
    EXPECT_EQ(ran.size(), 1001u);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "2"), 0);
}

TEST_F(PainterPart, DragRegistersOnlyForPresses) {
    MPainter p{};
    p.nActions = 1;
    p.actions = actions(1);
    RmaAction &drag = p.actions[0];
    drag.kind = 38;
    drag.trigger = 0;
    VadInfo params[3] = {};
    char a[] = "a", three[] = "3", word[] = "x";
    params[0] = {0, kString, -1, {a}};
    params[1] = {0, kString, -1, {a}};
    params[2] = {0, kString, -1, {three}};
    drag.params = params;
    drag.paramCount = 3;
    VadObject object{};
    object.index = 4;
    struct Row {
        int paramCount;
        char *third;
        bool free;     // no other object is being dragged
        int trigger;
        int expected;
        int mode;      // 1 horizontal, 0 vertical, -1 not registered
    };
    const Row rows[] = {
        {3, three, true, 0, 1, 1},   // odd: horizontal
        {3, word, true, 0, 1, 0},    // no number: 0
        {2, three, true, 0, 1, 0},   // no third parameter
        {3, three, false, 0, 0, -1}, // refused: not counted
        {3, three, true, 1, 0, -1},  // a release never drags
    };
    for (const Row &row : rows) {
        VM_unregDragObjId();
        if (!row.free) {
            ASSERT_EQ(VM_regDragObjId(9, nullptr, 0), 1);
        }
        drag.paramCount = static_cast<uint16_t>(row.paramCount);
        drag.trigger = static_cast<uint16_t>(row.trigger);
        params[2].value.text = row.third;
        EXPECT_EQ(MP_executeAction(&object, &p, row.trigger), row.expected);
        const bool registered = VM_getDragObjId() == 4;
        EXPECT_EQ(registered, row.mode >= 0);
        if (row.mode >= 0) {
            EXPECT_EQ(g_DragParam.hAction != nullptr, row.mode == 1);
            EXPECT_EQ(g_DragParam.vAction != nullptr, row.mode == 0);
        }
    }
    VM_unregDragObjId();
}

// --- Selectability ------------------------------------------------------------------------

TEST_F(PainterPart, SelectabilityAndTheNoOperationAction) {
    MPainter p{};
    p.nActions = 1;
    p.actions = actions(1);
    RmaAction &a = p.actions[0];
    struct Row {
        int trigger;
        int kind;
        uint32_t op;
        int query;
        bool withOut;
        int expected;
        int out;
        int nop;
    };
    const Row rows[] = {
        {0, 45, CO_LOGIC_ALWAYS, 0, true, 1, 1, 1},  // only a no-operation press
        {0, 45, CO_LOGIC_ALWAYS, 1, true, 0, 0, 0},  // asked with the query flag
        {1, 45, CO_LOGIC_ALWAYS, 0, false, 0, 0, 0}, // no out flag
        {0, 45, kNever, 0, true, 0, 0, 0},
        {1, 3, CO_LOGIC_ALWAYS, 1, true, 1, 0, 0},
        {1, 3, kNever, 1, true, 0, 0, 0},
        {0, 0, CO_LOGIC_ALWAYS, 1, true, 0, 0, 0},
        {0, 36, CO_LOGIC_ALWAYS, 1, true, 0, 0, 0},
        {3, 6, CO_LOGIC_ALWAYS, 1, true, 1, 0, 0},
        {3, 7, CO_LOGIC_ALWAYS, 1, true, 1, 0, 0},
        {3, 10, CO_LOGIC_ALWAYS, 1, true, 1, 0, 0},
        {3, 3, CO_LOGIC_ALWAYS, 1, true, 0, 0, 0},
        {2, 3, CO_LOGIC_ALWAYS, 1, true, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.trigger) + "/" + std::to_string(row.kind) + " query " +
                     std::to_string(row.query));
        a.trigger = static_cast<uint16_t>(row.trigger);
        a.kind = static_cast<uint16_t>(row.kind);
        a.condition.op = row.op;
        g_isNOP = 0;
        int out = 5;
        EXPECT_EQ(MP_isSelectableObject(&p, row.query, row.withOut ? &out : nullptr), row.expected);
        if (row.withOut) {
            EXPECT_EQ(out, row.out);
        }
        EXPECT_EQ(g_isNOP, row.nop);
    }
    // A no-operation action before a real one: the real one answers, the
    // out flag cleared.
    MPainter two{};
    two.nActions = 2;
    two.actions = actions(2);
    two.actions[0].trigger = 0;
    two.actions[0].kind = 45;
    int out = 0;
    EXPECT_EQ(MP_isSelectableObject(&two, 0, &out), 1);
    EXPECT_EQ(out, 0);
    // Disabled, none, or no painter part.
    two.actions[0].kind = 20;
    EXPECT_EQ(MP_isSelectableObject(&two, 1, &out), 0);
    MPainter none{};
    EXPECT_EQ(MP_isSelectableObject(&none, 1, &out), 0);
    EXPECT_EQ(MP_isSelectableObject(nullptr, 1, &out), 0);
}

// --- Static texts --------------------------------------------------------------------------

TEST_F(PainterPart, StaticTextOfThePaintSource) {
    MPainter p{};
    ASSERT_EQ(MP_createMPainter(&p, 0, 0, 0, nullptr, 0, nullptr, 1, 1, kString, "abcd"), 1);
    std::strcpy(g_stream, "left over");
    int isStatic = -1;
    const uint32_t before = MU_getMyHeapSize();
    char *text = MP_GetPointerToString(p, &isStatic);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(isStatic, 1);
    EXPECT_STREQ(text, "abcd");
    // A copy of its own length: five bytes, rounded to the heap's words.
    EXPECT_EQ(MU_getMyHeapSize() - before, 2u); // words
    EXPECT_EQ(g_stream[0], '\0');

    // A FILE source gives its name unread.
    ASSERT_EQ(RR_createRepaints(p.repaints, 1, kFile, "image.png"), 1);
    text = MP_GetPointerToString(p, &isStatic);
    EXPECT_EQ(isStatic, 1);
    EXPECT_STREQ(text, "image.png");

    // A PPO source is not static: a zeroed 256-byte buffer.
    ASSERT_EQ(RR_createRepaints(p.repaints, 5, kPpo, "plc:a"), 1);
    const uint32_t mark = MU_getMyHeapSize();
    text = MP_GetPointerToString(p, &isStatic);
    EXPECT_EQ(isStatic, 0);
    EXPECT_EQ(MU_getMyHeapSize() - mark, 64u);
    EXPECT_TRUE(std::all_of(text, text + 256, [](char c) { return c == 0; }));
    EXPECT_EQ(g_stream[0], '\0');

    // A condition other than the always-true one, or no kind 1 or 5.
    char buffer[256];
    ASSERT_EQ(RR_createRepaints(p.repaints, 1, kString, "x"), 1);
    p.repaints[0].condition.op = 0;
    EXPECT_EQ(MP_IsStaticRepaintSource(p, buffer), 0);
    p.repaints[0].kind = 41;
    EXPECT_EQ(MP_IsStaticRepaintSource(p, buffer), 1);
}

// --- Rotation centre ------------------------------------------------------------------------

TEST_F(PainterPart, CentreOfTheBoxMovedByRepaints) {
    MPainter p{};
    ASSERT_EQ(MP_createMPainter(&p, 0, 0, 0, nullptr, 0, nullptr, 3, 65, kString, "100"), 1);
    ASSERT_EQ(RR_addRepaintAt(p.repaints, 1, 63, kString, "7"), 1);
    ASSERT_EQ(RR_addRepaintAt(p.repaints, 2, 64, kString, "none"), 1);
    p.x = 10;
    p.y = 20;
    p.width = 30;
    p.height = 40;
    int cx = 0, cy = 0;
    MP_getCenter(&cx, &cy, &p, -1, -1, -1, -1, 0, 0);
    EXPECT_EQ(cx, 25);
    EXPECT_EQ(cy, 40);
    MP_getCenter(&cx, &cy, &p, 0, -1, -1, -1, 5, 0);
    EXPECT_EQ(cx, 95);
    // Offsets add; a text without a number changes nothing; an index past
    // the list is ignored.
    MP_getCenter(&cx, &cy, &p, -1, -1, 1, 2, 0, 0);
    EXPECT_EQ(cx, 32);
    EXPECT_EQ(cy, 40);
    MP_getCenter(&cx, &cy, &p, 9, 9, 9, 9, 0, 0);
    EXPECT_EQ(cx, 25);
    VAD_setFactor(1, 2.0f);
    MP_getCenter(&cx, &cy, &p, 0, -1, -1, -1, 5, 0);
    EXPECT_EQ(cx, 195);
    VAD_setFactor(0, 1.0f);
}

} // namespace
