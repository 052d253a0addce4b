// Page actions run by the interpreter over the real containers and value
// sources: what each kind writes and where, what it counts, what it asks of
// its neighbours, and what its trace never shows.
#include "editor/runtime/actions.h"

#include "editor/base/korvidlink.h"
#include "editor/loopback_peer.h"
#include "server/server_test_util.h"

#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "records_util.h"
#include "editor/runtime/perco.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "recording_objects.h"
#include "runtime_test_util.h"
#include "vm_test_util.h"

#include <utility>

using rttest::called;
using rttest::readCo;

namespace {

// An action in short form: a type number and a text each for destination, source and parameters.
// The parameters come last with a default, so a row without them can simply stop after the source.
struct Spec {
    int kind;
    int destinationType;
    const char *destination;
    int sourceType;
    const char *source;
    std::vector<std::pair<int, const char *>> params = {};
};

using rectest::info;

RmaAction make(const Spec &spec) {
    RmaAction action;
    // Zeroing leaves params null for an action without parameters, and every field not set below
    // at 0.
    std::memset(&action, 0, sizeof action);
    action.trigger = 1;
    action.kind = static_cast<uint16_t>(spec.kind);
    action.destination = info(spec.destinationType, spec.destination);
    action.source = info(spec.sourceType, spec.source);
    action.paramCount = static_cast<uint16_t>(spec.params.size());
    if (!spec.params.empty()) {
        action.params = static_cast<VadInfo *>(MU_allocRecord(sizeof(VadInfo) * spec.params.size()));
        for (size_t i = 0; i < spec.params.size(); ++i)
            action.params[i] = info(spec.params[i].first, spec.params[i].second);
    }
    // The action runs unconditionally unless a test replaces the condition, as Disabled does.
    action.condition.op = CO_LOGIC_ALWAYS;
    return action;
}

// Runs actions for one object and one painter over the runtime's real containers. The globals that
// actions change outlive a test, so TearDown resets those that would reach the next one.
class Actions : public rttest::Runtime {
  protected:
    void SetUp() override {
        rttest::Runtime::SetUp();
        MU_init();
        std::memset(&object_, 0, sizeof object_);
        object_.x = 11;
        object_.y = 22;
        std::memset(&painter_, 0, sizeof painter_);
        // The four measures differ, so a kind that wrote the wrong one would show: kinds 32 to 35
        // must give 11, 22, 33 and 44.
        painter_.x = 11;
        painter_.y = 22;
        painter_.width = 33;
        painter_.height = 44;
    }
    void TearDown() override {
        g_verbose = 0;
        G_resetSlideMode();
        rttest::Runtime::TearDown();
    }
    // Runs the action as a painter's; what it added to the count.
    int run(const Spec &spec) {
        RmaAction action = make(spec);
        int count = 0;
        // The count is both returned and stored through the pointer, and the two must agree.
        EXPECT_EQ(AC_executeActionBtnP(&object_, &painter_, &action, &count), count);
        // The flag must be clear again once the action is over, or later writes would still pass
        // for a painter's.
        EXPECT_EQ(Pevrix.painterActionFlag, 0);
        return count;
    }
    VadObject object_;
    MPainter painter_;
};

// Type numbers for destinations and sources. The trailing underscore keeps FILE_ apart from the C
// library's FILE.
constexpr int PPO = 1, TEQ = 6, STR = 3, FILE_ = 4, CO = 5, PWCO = 10, CGI = 14;

// Each row fills its containers, runs one action and checks the count and what the containers hold
// afterwards. Rows that must change nothing start from a known old value, so an unwanted write
// shows.
TEST_F(Actions, Kinds) {
    // Lives for the whole test, so that the last check can tell whether an action slept.
    lvltest::FakeClock clock;
    struct Row {
        const char *name;
        std::vector<std::pair<const char *, const char *>> before;
        // The number in front is the kind. Kind 19 toggles its source, not its destination:
        // without parameters "0" becomes "1" and "5" becomes "0"; with "on" and "off", "on"
        // becomes "off" and anything else, even "On", becomes "on".
        Spec spec;
        // Counting does not mean that something was written: a write whose source is missing and a
        // refused append count 1, while the position and size kinds count 0 although they write.
        int counted;
        // Kind 14 adds in floating point, so 2147483647 + 1 becomes 2.14748E+09 instead of
        // wrapping as ADD does, and an unreadable old value counts as 0. The "$BS8_q" container
        // takes seven characters: "abcdef" plus "g" fits, plus "gh" is refused whole rather than
        // cut. For kind 21, an unknown operator empties the destination but a missing operand
        // leaves it: BSET of 6 on 1 gives 7.
        std::vector<std::pair<const char *, const char *>> after;
        std::vector<std::string> calls = {};
        // A plain function pointer is enough, since the lambda captures nothing and reads globals.
        bool (*effect)() = nullptr; // what the row did to the view manager or the records
    } rows[] = {
        {"write", {{"d", "old"}}, {2, CO, "d", STR, "v"}, 1, {{"d", "v"}}},
        {"write without source value", {{"d", "old"}}, {2, CO, "d", CO, "missing"}, 1, {{"d", "old"}}},
        {"write without source", {{"d", "old"}}, {2, CO, "d", 0, "v"}, 1, {{"d", "old"}}},
        {"write without destination", {{"d", "old"}}, {2, 0, "d", STR, "v"}, 1, {{"d", "old"}}},
        {"write a container onto itself", {{"d", "same"}}, {2, CO, "d", CO, "d"}, 1, {{"d", "same"}}},
        {"x", {{"d", ""}}, {32, CO, "d", 0, ""}, 0, {{"d", "11"}}},
        {"y", {{"d", ""}}, {33, CO, "d", 0, ""}, 0, {{"d", "22"}}},
        {"w", {{"d", ""}}, {34, CO, "d", 0, ""}, 0, {{"d", "33"}}},
        {"h", {{"d", ""}}, {35, CO, "d", 0, ""}, 0, {{"d", "44"}}},
        {"h without destination", {{"d", ""}}, {35, 0, "d", 0, ""}, 0, {{"d", ""}}},
        {"unknown 1", {}, {1, CO, "d", STR, "v"}, 0, {}},
        {"unknown 50", {}, {50, CO, "d", STR, "v"}, 0, {}},
        {"nothing, counted", {}, {27, CO, "d", STR, "v"}, 1, {}},
        {"nothing, counted 41", {}, {41, CO, "d", STR, "v"}, 1, {}},
        {"nothing", {{"d", "old"}}, {45, CO, "d", STR, "v"}, 0, {{"d", "old"}}},
        {"toggle 0", {{"t", "0"}, {"d", "old"}}, {19, CO, "d", CO, "t"}, 1, {{"t", "1"}, {"d", "old"}}},
        {"toggle 5", {{"t", "5"}}, {19, CO, "d", CO, "t"}, 1, {{"t", "0"}}},
        {"toggle on", {{"t", "on"}}, {19, CO, "d", CO, "t", {{STR, "on"}, {STR, "off"}}}, 1, {{"t", "off"}}},
        {"toggle other", {{"t", "On"}}, {19, CO, "d", CO, "t", {{STR, "on"}, {STR, "off"}}}, 1, {{"t", "on"}}},
        {"increment", {{"d", "2"}}, {14, CO, "d", STR, "3"}, 1, {{"d", "5"}}},
        {"increment by a half", {{"d", "2"}}, {14, CO, "d", STR, "0.5"}, 1, {{"d", "2.5"}}},
        {"increment past 32 bits", {{"d", "2147483647"}}, {14, CO, "d", STR, "1"}, 1, {{"d", "2.14748E+09"}}},
        {"increment unreadable", {{"d", "x"}}, {14, CO, "d", STR, "-4"}, 1, {{"d", "-4"}}},
        {"increment without value", {{"d", "2"}}, {14, CO, "d", CO, "missing"}, 1, {{"d", "2"}}},
        {"append refused", {{"$BS8_q", "abcdef"}}, {16, CO, "$BS8_q", STR, "gh"}, 1, {{"$BS8_q", "abcdef"}}},
        {"append taken", {{"$BS8_q", "abcdef"}}, {16, CO, "$BS8_q", STR, "g"}, 1, {{"$BS8_q", "abcdefg"}}},
        {"append to a constant", {}, {16, STR, "c", STR, "g"}, 1, {}},
        {"append persistent", {{"LV_PERCO_x", "a"}}, {16, CO, "LV_PERCO_x", STR, "b"}, 1, {{"LV_PERCO_x", "ab"}}, {},
         [] { return g_PCO_modified == 1; }},
        {"remove", {{"d", "a-b-c"}}, {17, CO, "d", STR, "-"}, 1, {{"d", "abc"}}},
        {"remove nothing", {{"d", "a-b"}}, {17, CO, "d", STR, ""}, 1, {{"d", "a-b"}}},
        {"remove line", {{"d", "a\nb\nc"}}, {18, CO, "d", STR, "1"}, 1, {{"d", "a\nc"}}},
        {"remove line, no number", {{"d", "a\nb"}}, {18, CO, "d", STR, "x"}, 1, {{"d", "a\nb"}}},
        {"op", {{"r", ""}}, {21, CO, "r", STR, "ADD", {{STR, "2"}, {STR, "3"}}}, 1, {{"r", "5"}}},
        {"op from containers", {{"r", ""}, {"a", "0x10"}, {"b", "1"}}, {21, CO, "r", STR, "OR", {{CO, "a"}, {CO, "b"}}},
         1, {{"r", "17"}}},
        {"op bit set", {{"r", "1"}}, {21, CO, "r", STR, "BSET", {{STR, "6"}}}, 1, {{"r", "7"}}},
        {"op without operand", {{"r", "old"}}, {21, CO, "r", STR, "ADD"}, 1, {{"r", "old"}}},
        {"op without operand value", {{"r", "old"}}, {21, CO, "r", STR, "NOT", {{CO, "missing"}}}, 1, {{"r", "old"}}},
        {"op unknown", {{"r", "old"}}, {21, CO, "r", STR, "sin", {{STR, "0"}}}, 1, {{"r", ""}}},
        // The mask selects what the container takes (bit 0 the format word).
        {"inherit format hex", {{"f1", "2468"}}, {37, CO, "f1", PPO, "s", {{STR, "0x1F"}}}, 1, {{"f1", "2468.00"}}},
        {"inherit format decimal", {{"f2", "2468"}}, {37, CO, "f2", PPO, "s", {{STR, "12"}}}, 1, {{"f2", "2468"}}},
        {"inherit format", {{"f3", "2468"}}, {37, CO, "f3", PPO, "s"}, 1, {{"f3", "2468.00"}}},
        {"file", {{"d", "old"}}, {2, CO, "d", FILE_, "f.txt"}, 1, {{"d", "filetext"}}},
        // Destinations that take no value: counted, nothing changes.
        {"write to a colour", {{"d", "old"}}, {2, 11, "d", STR, "v"}, 1, {{"d", "old"}}},
        {"increment a font", {{"d", "2"}}, {14, 12, "d", STR, "1"}, 1, {{"d", "2"}}},
        {"op to type 13", {{"d", "old"}}, {21, 13, "d", STR, "ADD", {{STR, "1"}, {STR, "2"}}}, 1, {{"d", "old"}}},
        {"append to a literal", {{"d", "old"}}, {16, 15, "d", STR, "x"}, 1, {{"d", "old"}}},
        {"remove from a colour", {{"d", "a"}}, {17, 11, "d", STR, "a"}, 1, {{"d", "a"}}},
    };
    // The PPO "s" has a dec.2 record; persistent containers mark changes
    // while the view runs.
    HT_isInitialized = 1;
    // With this record "2468" reads as "2468.00" once the format is inherited. The mask 0x1F has
    // bit 0 set and takes it, 12 is binary 1100 and does not, and a missing mask takes it too.
    // Each of the three rows has a container of its own, so a format taken by one cannot help the
    // next.
    lvltest::fakeSetFile("s.tcr", "s;s;0;9999;dec.2\n");
    ASSERT_EQ(TCR_parseTcrFile("s.tcr"), 0);
    Pevrix.vmRunState = 2;
    for (const Row &row : rows) {
        // Calls, requests, dialog name and the modified mark start afresh for each row, so an
        // effect seen afterwards is that row's own.
        SI_clearCalls();
        vmtest::resetRequests();
        VM_setDialogBoxName("MsgBox.vad");
        g_PCO_modified = 0;
        lvltest::fakeSetFile("f.txt", "filetext");
        for (const auto &[name, value] : row.before) HT_writeContainer(name, value);
        EXPECT_EQ(run(row.spec), row.counted) << row.name;
        for (const auto &[name, value] : row.after) EXPECT_EQ(readCo(name), value) << row.name << " " << name;
        for (const std::string &call : row.calls) EXPECT_TRUE(called(call)) << row.name << ": " << call;
        if (row.effect != nullptr) {
            EXPECT_TRUE(row.effect()) << row.name;
        }
    }
    // A beep rings the console bell, uncounted.
    {
        srvtest::CaptureFd bell(1);
        EXPECT_EQ(run({11, 0, "", 0, ""}), 0);
        // The comparison is exact, so the action may print nothing besides the bell.
        EXPECT_EQ(bell.finish(), "\a");
    }
    // A page write with a transition and the message box's close reach the
    // view manager.
    vmtest::resetRequests();
    // The parameter "L" also sets the slide mode, which is checked at the end of the test.
    EXPECT_EQ(run({2, TEQ, "", STR, "p2.vad", {{STR, "L"}}}), 1);
    EXPECT_EQ(req_new_page.load(), 2u);
    EXPECT_STREQ(req_page, "p2.vad");
    vmtest::resetRequests();
    VM_setDialogBoxName("MsgBox.vad");
    EXPECT_EQ(run({44, TEQ, "", CO, "@LAST_PAGE"}), 1);
    EXPECT_STREQ(VM_getDialogBoxName(), "");
    vmtest::resetRequests();
    // The run state, the records and the initialised mark are globals that would change how later
    // tests read and write.
    Pevrix.vmRunState = 0;
    g_PCO_modified = 0;
    TCR_reset();
    HT_isInitialized = 0;
    // Still the mode from the page write with "L" above; resetting the requests does not clear it.
    EXPECT_EQ(g_slideMode, 3);
    EXPECT_TRUE(lvltest::FakeClock::sleeps().empty());
}

// Selecting and pressing by position act at the acting object's corner
// (11, 22) on the object of the page found there.
TEST_F(Actions, SelectAndPressAtTheActingObject) {
    recobj::reset();
    g_backlight = 1;
    // This rectangle contains the point (11, 22) and the next one does not. Both are selectable,
    // so the position alone decides.
    const int16_t under = recobj::add(0, 0, 40, 40);
    const int16_t elsewhere = recobj::add(50, 50, 10, 10);
    recobj::answer(under, OBM_SELECTABLE, 1);
    recobj::answer(elsewhere, OBM_SELECTABLE, 1);
    EXPECT_EQ(run({42, CO, "@FOCUS", STR, ""}), 1);
    EXPECT_EQ(OB_getActualFocus(), under);

    // Drops the focus that the selection left, so the press has to find its object by position.
    OB_setActualFocus(-1);
    // Answering 0 takes the press. The other object has no such answer and declines.
    recobj::answer(under, OBM_PRESS, 0);
    EXPECT_EQ(run({43, CO, "@POINTS_OBJECT", STR, ""}), 1);
    EXPECT_TRUE(recobj::received(under, OBM_PRESS));
    EXPECT_TRUE(recobj::received(under, OBM_RELEASE));
    EXPECT_EQ(recobj::pointers()[under].x, 11);
    EXPECT_EQ(recobj::pointers()[under].y, 22);
    EXPECT_TRUE(recobj::received(elsewhere, OBM_PRESS)) << "asked first, from the top; it declined";
    EXPECT_FALSE(recobj::received(elsewhere, OBM_RELEASE)) << "the release goes to the holder only";
    // Press and release both belong to the one action, so the pointer must not stay pressed after
    // it.
    EXPECT_EQ(MH_isMousePressed(), 0);
    recobj::reset();
}

TEST_F(Actions, SlideModes) {
    // An unknown letter and an empty parameter give mode 0, no transition.
    const std::pair<const char *, int> rows[] = {{"L", 3}, {"S:R", 5}, {"Up", 1}, {"X", 0}, {"", 0}};
    for (const auto &[parameter, mode] : rows) {
        // Cleared for each row, so that a 0 is this row's result and the mode of the row before
        // cannot pass for it.
        G_resetSlideMode();
        run({2, TEQ, "", STR, "p.vad", {{STR, parameter}}});
        EXPECT_EQ(g_slideMode, mode) << parameter;
    }
    // Only a page write takes a transition.
    G_resetSlideMode();
    // The same "L" that gave mode 3 above, now on a container write.
    run({2, CO, "d", STR, "v", {{STR, "L"}}});
    EXPECT_EQ(g_slideMode, 0);
}

// The clock records the waits instead of waiting. 60000 is cut to 2000 ms, and "0" still asks for
// a wait of 0. A negative, empty or unreadable text asks for none, but the action counts all the
// same.
TEST_F(Actions, Sleeps) {
    lvltest::FakeClock clock;
    const std::pair<const char *, std::vector<uint32_t>> rows[] = {
        {"60000", {2000}}, {"150", {150}}, {"0", {0}}, {"-5", {}}, {"", {}}, {"x", {}}};
    // The recorded waits pile up over the rows, so each row compares just those added since the
    // last.
    size_t seen = 0;
    for (const auto &[value, sleeps] : rows) {
        EXPECT_EQ(run({40, CO, "d", STR, value}), 1) << value;
        const std::vector<uint32_t> all = lvltest::FakeClock::sleeps();
        EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(seen), all.end()), sleeps) << value;
        seen = all.size();
    }
}

// The panel has no file chooser, so the user chooses no file: with or
// without a remote file server the action counts and nothing reaches the
// server, not even a file the action's text happens to name.
TEST_F(Actions, UploadChoosesNoFileAndSendsNothing) {
    lvltest::LoopbackPeer peer;
    // An answer is ready and the file below exists with content, so if nothing is sent it is not
    // for want of either.
    peer.answer(lvltest::httpAnswer(200, "", "taken"));
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    srvtest::TempDir dir;
    const std::string local = dir.file("x.txt");
    srvtest::writeFile(local, "secret");
    for (const int remoteFiles : {0, 1}) {
        useRemoteFileServer = remoteFiles;
        EXPECT_EQ(run({5, 0, "", STR, local.c_str()}), 1) << remoteFiles;
    }
    useRemoteFileServer = 0;
    // Counting connections also catches one that was opened without sending a request.
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(Actions, EventActionsAndTheResultBuffer) {
    // Kind 45 does nothing and is not counted, so the count of 5 must come back unchanged instead
    // of starting again from 0.
    RmaAction action = make({45, CO, "d", STR, "v"});
    std::strcpy(g_stream, "junk");
    int count = 5;
    EXPECT_EQ(AC_executeActionEventP(&object_, &painter_, &action, &count), 5);
    // The result buffer is emptied even by an action that writes nothing, so no old text can be
    // taken for its result.
    EXPECT_STREQ(g_stream, "");
    // Without an action and without a counter the result is 0.
    EXPECT_EQ(AC_executeActionBtnP(&object_, &painter_, nullptr, nullptr), 0);

    // An event painter's write that its record refuses is only logged; a
    // button's is shown.
    HT_isInitialized = 1;
    // The record allows 0 to 100, so the 150 written below is refused.
    lvltest::fakeSetFile("p.tcr", "P;pw;0;100;int\n");
    ASSERT_EQ(TCR_parseTcrFile("p.tcr"), 0);
    MsgBoxEnabled = 1;
    MessageBoxCO[0] = '\0';
    RmaAction refused = make({2, PPO, "pw", STR, "150"});
    AC_executeActionEventP(&object_, &painter_, &refused, &count);
    EXPECT_STREQ(MessageBoxCO, "");
    EXPECT_EQ(tcr_invalidEntryEnabled, 1u) << "messages are back after the event's action";
    // The same action and value as before, so the difference comes from the entry point alone.
    AC_executeActionBtnP(&object_, &painter_, &refused, &count);
    EXPECT_STREQ(MessageBoxCO, "Value is out of range!\n 150\n (0 .. 100)\n");
    TCR_reset();
    HT_isInitialized = 0;
}

TEST_F(Actions, OnlyPainterActionsRefreshAfterContainerWrites) {
    // Switches on the refresh after container writes. The requests are cleared afterwards, so that
    // one raised by this write is not counted.
    HT_writeContainer("LV_UpdateAfterCoWrite", "1");
    vmtest::resetRequests();
    RmaAction action = make({2, CO, "d", STR, "v"});
    int count = 0;
    vmtest::resetRequests();
    AC_executeActionEventP(&object_, &painter_, &action, &count);
    EXPECT_EQ(req_new_refresh.load(), 0);
    AC_executeActionBtnP(&object_, &painter_, &action, &count);
    EXPECT_EQ(req_new_refresh.load(), 1);
    vmtest::resetRequests();
    // Both entry points count the write, whether or not it asks for a refresh.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Pevrix.painterActionFlag, 0);
    // Switched off again, so that container writes in later tests ask for no refresh.
    HT_writeContainer("LV_UpdateAfterCoWrite", "0");
}

// The second action, of kind 15, is the one that disables, so a list length of 1 must not see it.
// It works only while its condition holds: with "c" at "0" the comparison with "1" fails and the
// result is 0. Kind 20 disables in the same way once "c" is "1", and a null list disables nothing
// whatever its length.
TEST_F(Actions, Disabled) {
    RmaAction list[2] = {make({2, CO, "d", STR, "v"}), make({15, CO, "d", STR, "v"})};
    EXPECT_EQ(AC_isDisabled(nullptr, list, 1), 0);
    EXPECT_EQ(AC_isDisabled(nullptr, list, 2), 1);
    HT_writeContainer("c", "0");
    CO_createLogicCondition(&list[1].condition, 1, CO, "c", STR, "1");
    EXPECT_EQ(AC_isDisabled(nullptr, list, 2), 0);
    list[1].kind = 20;
    HT_writeContainer("c", "1");
    EXPECT_EQ(AC_isDisabled(nullptr, list, 2), 1);
    EXPECT_EQ(AC_isDisabled(nullptr, nullptr, 2), 0);
}

TEST_F(Actions, TracesHideSecrets) {
    // Both settings switch the trace on. Without it the searches for secrets would find nothing
    // and prove nothing.
    Pevrix.debug_level = 2;
    g_verbose = 1;
    std::string out;
    {
        // The capture ends with this block, so the failure texts of the checks below reach the
        // real output.
        srvtest::CaptureFd capture(1);
        // The secret goes into a password container, then from there into a plain one, and then to
        // a CGI address with a secret after its "?". A password on either side must mask the
        // value.
        run({2, PWCO, "pc", STR, "s3cr3t"});
        run({2, CO, "d", PWCO, "pc"});
        run({2, CGI, "login.cgi?pwd=hidden", STR, "s3cr3t"});
        run({14, CO, "d", STR, "3"});
        RmaAction event = make({2, CO, "e", STR, "v"});
        int count = 0;
        AC_executeActionEventP(&object_, &painter_, &event, &count);
        out = capture.finish();
    }
    // TearDown clears g_verbose but not this level.
    Pevrix.debug_level = 0;
    EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
    // The text of the source is masked as well as the value, since for a constant both are the
    // secret.
    EXPECT_NE(out.find("ACTION: WRITE: from STRING(\"****\") to PASSWORDCONTAINER(\"pc\")  value: ****\n"),
              std::string::npos)
        << out;
    // The address stays readable up to the "?", and what follows it is masked.
    EXPECT_NE(out.find("to CGI(\"login.cgi?****\")  value: ****\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ACTION: INCREMENT: from STRING(\"3\") to CO(\"d\") "), std::string::npos) << out;
    // Without a password involved the value is shown, and "(EventP)" marks an action run for an
    // event painter.
    EXPECT_NE(out.find("ACTION: WRITE: (EventP) from STRING(\"v\") to CO(\"e\")  value: v\n"), std::string::npos) << out;
}

} // namespace
