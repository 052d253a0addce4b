// The event painter read from pages made with the VAD writer: which
// messages run which triggers, the kinds it passes over, gotos and their
// bound, and the wait for the first PPO update.
#include "editor/webeditor/webeditor_vm.h"
#include "editor/graphics/eventp.h"

#include "editor/webeditor/html5_js.h"
#include "painter_test_util.h"

#include <algorithm>

using namespace ptest;

namespace {

// Each test builds a small page whose actions write to containers, loads it with loadPage, sends
// messages to its objects and reads the containers back with co. What is left in them shows which
// actions ran and in what order. The helpers below make one action each, and event wraps a list of
// them in a painter of type 6. Containers keep their values over a page load, so start values are
// set before loading.
constexpr int kWrite = 2, kIncrement = 14, kAppend = 16, kGoto = 26;
constexpr int kLess = 6;

// An action that appends the text to the container "trail".
Act mark(int trigger, const char *text) {
    return {trigger, kAppend, VadDest{"trail", VT_CO}, VadSource{text, VT_STRING}};
}
// The default trigger lets OBM_PAGE_SHOWN run the write; any other makes an action that this
// message must pass over.
Act write(const char *container, const char *value, int trigger = EV_TRIGGER_CYCLIC) {
    return {trigger, kWrite, VadDest{container, VT_CO}, VadSource{value, VT_STRING}};
}
// The target is an offset from the jump's own place, held as text: "0" is the jump itself, "-1"
// the action before it. An empty Cond leaves the jump unconditional.
Act jump(const char *target, Cond when = {}) {
    return {EV_TRIGGER_CYCLIC, kGoto, VadDest{"", VT_STRING}, VadSource{target, VT_STRING}, {}, when};
}

Painter event(std::vector<Act> actions) { return Painter{6, Box{0, 0, 30, 30}, std::move(actions)}; }

class EventPainter : public PainterTest {};

TEST_F(EventPainter, MessagesRunTheirTrigger) {
    ASSERT_EQ(loadPage({event({mark(2, "page;"), mark(4, "cyclic;"), mark(5, "left;"), mark(0, "press;"),
                               mark(1, "release;")})}),
              0);
    ASSERT_EQ(OB_HowManyObjects(), 1);
    struct Row {
        uint32_t message;
        const char *trail;
    };
    // The page also has press (0) and release (1) actions, so the empty trails of 216, 217 and 209
    // show that these messages run no trigger, not that there was nothing to run.
    for (const Row row : {Row{219, "cyclic;"}, Row{220, "left;"}, Row{200, "page;"}, Row{218, "page;"},
                          Row{238, "page;"}, Row{216, ""}, Row{217, ""}, Row{209, ""}}) {
        SCOPED_TRACE(row.message);
        // The actions append, so text left from the row before would spoil the comparison.
        HT_writeContainer("trail", "");
        const int16_t point[2] = {5, 5};
        OB_SendMessage(0, row.message, 0, reinterpret_cast<intptr_t>(point));
        EXPECT_EQ(co("trail"), row.trail);
    }
    // Cyclic events run whatever the object's flags say.
    OB_Get_Pointer(0)->flags = 0;
    HT_writeContainer("trail", "");
    OB_SendMessage(0, OBM_PAGE_SHOWN, 0, 0);
    EXPECT_EQ(co("trail"), "cyclic;");
    EXPECT_EQ(OB_SendMessage(0, OBM_CLASS_CODE, 0, 0), 107);
    SI_clearCalls();
    // 242 makes the painter the editor's selection; 236 with a handle that
    // is no page being written writes nothing.
    VM_clearSelection();
    EXPECT_EQ(OB_SendMessage(0, 236, 7, 0), 0);
    EXPECT_EQ(OB_SendMessage(0, 242, 0, 0), 0);
    EXPECT_EQ(DS_obj, 0);
    EXPECT_EQ(DS_pObj, OB_Get_Pointer(0));
    EXPECT_NE(DS_pMPObj, nullptr);
    // 402 writes the painter's script: its instance of type 6.
    ASSERT_EQ(JSCRIPT_openNewJSFile("ev.js"), 0);
    // The script goes into the file opened just before, and finishJS has to come before its text
    // is looked at.
    EXPECT_EQ(OB_SendMessage(0, 402, 0, 0), 0);
    EXPECT_EQ(JSCRIPT_finishJS(), 1);
    EXPECT_NE(lvltest::fakeFile("ev.js").find("oId: 0, ptId: 6,\n"), std::string::npos) << lvltest::fakeFile("ev.js");
    VM_clearSelection();
}

TEST_F(EventPainter, Walks) {
    struct Row {
        const char *name;
        std::vector<Act> actions;
        std::vector<std::pair<const char *, const char *>> before;
        std::vector<std::pair<const char *, const char *>> after;
        // Number of bound messages expected on standard output; rows that leave it out expect
        // none.
        int errorLines = 0;
    };
    // With cnt at 0 the increment gives 1, 1 < 2 jumps back, the increment gives 2, 2 < 2 fails
    // and the walk goes on to done.
    const Cond cntBelow2{kLess, "cnt", "2"};
    // 65535 would turn into -1, a backward jump, if it were cut to 16 signed bits; it has to end
    // the walk just as 5 does.
    const std::vector<Row> rows = {
        {"a jump past the list ends the walk", {jump("5"), write("x", "1")}, {{"x", "0"}}, {{"x", "0"}}},
        {"a jump far past the list", {jump("65535"), write("x", "1")}, {{"x", "0"}}, {{"x", "0"}}},
        {"a backward jump repeats while its condition holds",
         {{4, kIncrement, VadDest{"cnt", VT_CO}, VadSource{"1", VT_STRING}}, jump("-1", cntBelow2),
          write("done", "1")},
         {{"cnt", "0"}, {"done", "0"}},
         {{"cnt", "2"}, {"done", "1"}}},
        {"a jump without a number moves on", {jump("abc"), write("x", "1")}, {{"x", "0"}}, {{"x", "1"}}},
        {"a jump whose condition fails moves on",
         {jump("5", Cond{1, "never", "1"}), write("x", "1")},
         {{"x", "0"}},
         {{"x", "1"}}},
        {"a jump to itself ends at the bound", {jump("0")}, {}, {}, 1},
        {"a jump back forever ends at the bound", {write("x", "1"), jump("-1")}, {{"x", "0"}}, {{"x", "1"}}, 1},
        {"a holding disable action stops everything",
         {{4, 15, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}}, write("x", "1")},
         {{"x", "0"}},
         {{"x", "0"}}},
        {"disable actions that do not hold are passed over",
         {{4, 15, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}, {}, Cond{1, "never", "1"}},
          {4, 20, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}, {}, Cond{1, "never", "1"}}, write("x", "1")},
         {{"x", "0"}},
         {{"x", "1"}}},
        {"actions of other triggers are passed over", {write("x", "1", 2), write("y", "1")},
         {{"x", "0"}, {"y", "0"}}, {{"x", "0"}, {"y", "1"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vadtest::resetReaderState();
        for (const auto &[name, value] : row.before) HT_writeContainer(name, value);
        ASSERT_EQ(loadPage({event(row.actions)}), 0);
        // The capture covers the one send and ends before the checks, since GoogleTest prints its
        // failures to standard output too.
        srvtest::CaptureFd capture(1);
        OB_SendMessage(0, OBM_PAGE_SHOWN, 0, 0);
        const std::string out = capture.finish();
        for (const auto &[name, value] : row.after) EXPECT_EQ(co(name), value) << name;
        size_t lines = 0;
        // Stepping on by one from each hit finds the next. A count of 1 means that a bounded walk
        // reports once, not for each jump.
        for (size_t at = out.find("more than 1000 jumps"); at != std::string::npos;
             at = out.find("more than 1000 jumps", at + 1))
            ++lines;
        EXPECT_EQ(lines, static_cast<size_t>(row.errorLines)) << out;
    }
}

TEST_F(EventPainter, NothingRunsBeforeTheFirstPpoUpdate) {
    // The PPO a button shows makes the list wait for its first update, for
    // the events of every painter kind.
    Painter button{3, Box{}, {mark(4, "button;")}, {Rep{1, VT_PPO, "p1"}}};
    ASSERT_EQ(loadPage({event({mark(4, "event;")}), button}), 0);
    ASSERT_EQ(PPO_isReady(), 0);
    for (int16_t i : {0, 1}) OB_SendMessage(i, OBM_PAGE_SHOWN, 0, 0);
    EXPECT_EQ(co("trail"), "(none)");
    PPO_setReady(1);
    for (int16_t i : {0, 1}) OB_SendMessage(i, OBM_PAGE_SHOWN, 0, 0);
    // Each word stands once: the events sent before the update were dropped, not kept for later.
    EXPECT_EQ(co("trail"), "event;button;");
}

} // namespace
