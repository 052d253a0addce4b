// Action and repaint lists: the load-time rewrite, the registration of
// value sources with the PPO list, the builders and the repaint queries.
#include "editor/runtime/rmalist.h"
#include "editor/runtime/rrplist.h"

#include "common/stringcmp.h"
#include "editor/codesys/codesys.h"
#include "editor/base/korvidlink.h"
#include "editor/call_record.h"
#include "editor/runtime/body_test_util.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/runtime/startpage.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace bodytest;

namespace {

// Loads small pages built as text and looks at what becomes of their actions, repaints and
// conditions: the kinds and texts kept in the painter and the names added to the PPO list. The
// usual path is loadAction(), which writes, loads and hands back one action, followed by
// registered(), which gives the listed names. Reader state, loaded objects and codesysMode are
// shared by the process, so the rounds reset the state before loading and delete the objects
// afterwards. The repaint queries at the end run on arrays filled by the tests and need no page.
constexpr int kPpo = 1, kHtmlTag = 2, kString = 3, kFile = 4, kCo = 5, kTeqIndex = 6, kPasswordPpo = 9;

class Lists : public BodyTest {
  protected:
    // The names the PPO list holds, in the order they were added.
    static std::vector<std::string> registered() {
        std::vector<std::string> out;
        for (const HC_Cell *cell = PPO_getPPOList()->head; cell != nullptr; cell = cell->next)
            out.emplace_back(static_cast<const PpoEntry *>(cell->data)->name);
        return out;
    }
    // One TCR record whose formatted name, 300 characters, is longer than
    // its symbol "p" and than a plain value text.
    static inline const std::string kFormatted = "p" + std::string(299, '~');
    // Leaves the record, the TCR switch and HT_isInitialized set. A test that uses it ends with
    // forgetRecords(), or a later page naming the PPO "p" would get the long name too.
    static bool recordLongName() {
        HT_isInitialized = 1;
        VM_setHasTCR(1);
        TCR_reset();
        return TCR_addHashContentForCodesys("p", kFormatted.c_str(), " ; ;int;", 0) != nullptr;
    }
    static void forgetRecords() {
        TCR_reset();
        VM_setHasTCR(0);
        HT_isInitialized = 0;
    }
    // One painter of one action, read from a page of that name.
    const RmaAction *loadAction(int kind, int destinationType, const std::string &destination, int sourceType,
                                const std::string &src, const char *pageName = "t.vad",
                                const std::vector<std::string> &params = {}) {
        // The page version that loadAction() writes; tests of version 99 build their pages
        // themselves, as its layout differs.
        const int v = 105;
        const std::string a =
            action(v, 0, 1, kind, source(v, destinationType, destination), source(v, sourceType, src), params);
        std::string out;
        if (load(page(v, {body(v, 8, {a})}), &out, pageName) != 0 || OB_HowManyObjects() != 1) {
            ADD_FAILURE() << out;
            // The failure is already recorded here; null lets the caller stop before it reads the
            // action.
            return nullptr;
        }
        // Points into the loaded object, so it must not be used after OB_DeleteAllObjects.
        return &bodyAt(0)->painter.actions[0];
    }
};

// A write of kind 2 to the container @FOCUS becomes 42 and one to @POINTS_OBJECT 43. Reading the
// container @LAST_PAGE into a kTeqIndex destination becomes 44, but just on the message box page,
// whose file name matches in either letter case. With one part changed, such as kind 3, a string
// source or the lower-case @focus, the kind stays as it was.
TEST_F(Lists, WritesToSpecialContainersAreRewritten) {
    struct Row {
        int kind;
        int destinationType;
        const char *destination;
        int sourceType;
        const char *source;
        const char *page;
        int expected;
    };
    const Row rows[] = {
        {2, kCo, "@FOCUS", kString, "x", "t.vad", 42},
        {2, kCo, "@POINTS_OBJECT", kString, "x", "t.vad", 43},
        {2, kCo, "@FOCUS", kString, "x", "MsgBox.vad", 42},
        {2, kTeqIndex, "", kCo, "@LAST_PAGE", "msgbox.VAD", 44},
        {2, kTeqIndex, "", kCo, "@LAST_PAGE", "t.vad", 2},
        {2, kTeqIndex, "", kString, "@LAST_PAGE", "MsgBox.vad", 2},
        {2, kString, "", kCo, "@LAST_PAGE", "MsgBox.vad", 2},
        {3, kCo, "@FOCUS", kString, "x", "t.vad", 3},
        {2, kPpo, "@FOCUS", kString, "x", "t.vad", 2},
        {2, kCo, "@focus", kString, "x", "t.vad", 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.destination) + " " + r.source + " on " + r.page);
        vadtest::resetReaderState();
        const RmaAction *a = loadAction(r.kind, r.destinationType, r.destination, r.sourceType, r.source, r.page);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, r.expected);
        OB_DeleteAllObjects();
    }
}

// The source comes first, then the destination, then the parameters. Kinds 14, 16, 17 and 18
// register the destination as well, kinds 2 and 15 do not. A password destination is registered by
// kind 14 when codesysMode is 2 and left out when it is 0, and a string destination names no PPO.
TEST_F(Lists, SourcesAreRegisteredWithTheirOrderFlags) {
    // convertOnly is the opposite of the order flag.
    struct Row {
        int kind;
        int codesysMode;
        int destinationType;
        std::vector<std::string> expected;
    };
    // The parameter is a PPO in each row, so "par" closes each expected list whatever happens to
    // the destination.
    const std::string param = info(105, kPpo, "par");
    const Row rows[] = {
        {2, 0, kPpo, {"src", "par"}},
        {14, 0, kPpo, {"src", "dst", "par"}},
        {16, 0, kPpo, {"src", "dst", "par"}},
        {17, 0, kPpo, {"src", "dst", "par"}},
        {18, 0, kPpo, {"src", "dst", "par"}},
        {15, 0, kPpo, {"src", "par"}},
        {14, 0, kPasswordPpo, {"src", "par"}},
        {14, 2, kPasswordPpo, {"src", "dst", "par"}},
        {2, 2, kPasswordPpo, {"src", "par"}},
        {14, 0, kString, {"src", "par"}},
    };
    // A converted project that an earlier test left loaded would order its
    // language variable with every source of mode 2.
    CDS_clearAll();
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " type " + std::to_string(r.destinationType) + " mode " +
                     std::to_string(r.codesysMode));
        // The names of the row before have to be gone, since registered() gives the whole list.
        vadtest::resetReaderState();
        SI_clearCalls();
        Pevrix.codesysMode = r.codesysMode;
        ASSERT_NE(loadAction(r.kind, r.destinationType, "dst", kPpo, "src", "t.vad", {param}), nullptr);
        EXPECT_EQ(registered(), r.expected);
        OB_DeleteAllObjects();
    }
    // Mode 2 from a row would otherwise carry over to the repaint below and to later tests.
    Pevrix.codesysMode = 0;
    // A repaint source is ordered.
    vadtest::resetReaderState();
    SI_clearCalls();
    ASSERT_EQ(load(page(105, {body(105, 8, {}, {repaint(105, 0, 1, source(105, kPpo, "rep"))})})), 0);
    EXPECT_EQ(registered(), std::vector<std::string>{"rep"});
}

// Tag and file texts can hold PPO references: "x@PPO_a@y#PPO_b" names a and b, the second ended by
// the end of the text instead of a closing mark. The same characters in a string or a container
// name are not searched.
TEST_F(Lists, TagTextsOrderThePposTheyName) {
    struct Row {
        int kind;
        int destinationType;
        int sourceType;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        // The source is ordered; a destination written only is not.
        {2, kString, kHtmlTag, {"a", "b"}},
        {2, kString, kFile, {"a", "b"}},
        {2, kHtmlTag, kString, {}},
        {14, kFile, kString, {"a", "b"}},
        {2, kString, kCo, {}},
    };
    for (const Row &r : rows) {
        vadtest::resetReaderState();
        SI_clearCalls();
        ASSERT_NE(loadAction(r.kind, r.destinationType, "x@PPO_a@y#PPO_b", r.sourceType, "x@PPO_a@y#PPO_b"), nullptr);
        // The order of names within one text is not part of this check, so they are sorted before
        // the comparison.
        auto calls = registered();
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, r.expected);
        OB_DeleteAllObjects();
    }
    SI_clearCalls();
    // A name past 255 characters is cut.
    const std::string longName(300, 'n');
    // The reference has no closing mark, so its name runs to the end of the text, 300 characters.
    char text[400];
    safe_strncpy(text, ("@PPO_" + longName).c_str(), sizeof text);
    checkInfo(1, kHtmlTag, text);
    EXPECT_EQ(registered(), std::vector<std::string>{longName.substr(0, 255)});
}

TEST_F(Lists, FormattedNamesFitInPlace) {
    // With TCR records loaded, a PPO name becomes a formatted name of 300
    // characters, written over the text where it is held.
    const std::string formatted = kFormatted;
    ASSERT_TRUE(recordLongName());
    const RmaAction *a = loadAction(2, kPpo, "p", kString, "src", "t.vad", {info(105, kPasswordPpo, "p")});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->destination.value.text), formatted);
    EXPECT_EQ(std::string(a->params[0].value.text), formatted);
    // The long name takes 300 characters where the page held one. Had it run past its room, it
    // could have overwritten the neighbouring source text, so that text is checked too.
    EXPECT_STREQ(a->source.value.text, "src");

    // Version 99 pages name the type after the text.
    vadtest::resetReaderState();
    const std::string old = action(99, 0, 1, 2, source(99, kPpo, "p"), source(99, kString, "src"));
    std::string out;
    ASSERT_EQ(load(page(99, {body(99, 4, {old})}), &out), 0) << out;
    EXPECT_EQ(std::string(bodyAt(0)->painter.actions[0].destination.value.text), formatted);
    EXPECT_STREQ(bodyAt(0)->painter.actions[0].source.value.text, "src");

    // And in built texts.
    RmaAction built{};
    ASSERT_EQ(RM_createActions(&built, 2, kPpo, "p", kString, "s"), 1);
    RrpRepaint repaints[1] = {};
    ASSERT_EQ(RR_createRepaints(repaints, 1, kPpo, "p"), 1);
    // Allocated right after the built texts, so that a long name running past its own room could
    // show in the first byte.
    char *after = static_cast<char *>(MU_alloc(4));
    EXPECT_EQ(std::string(built.destination.value.text), formatted);
    EXPECT_STREQ(built.source.value.text, "s");
    EXPECT_EQ(std::string(repaints[0].source.value.text), formatted);
    EXPECT_EQ(after[0], '\0');
    forgetRecords();
}

// A condition reads its operands: the PPOs they name are ordered as an
// action's source is, whether the condition guards an action or a repaint
// and however deep it is nested.
TEST_F(Lists, ConditionOperandsAreOrderedLikeSources) {
    auto cmp = [](int version, int type1, const std::string &a, int type2, const std::string &b) {
        return comparison(version, 1, type1, a, type2, b);
    };
    struct Row {
        const char *what;
        int version;
        bool repaint;
        // Goes with the form of the condition: 1 with a single comparison, 3 with a group built by
        // logic().
        int flags;
        std::string condition;
        int codesysMode;
        std::vector<std::string> expected;
    };
    // In the AND row the PPO "a" stands in both comparisons and is expected once, so a name
    // already listed is not added again. A password operand follows codesysMode as a password
    // destination does: it is registered in mode 2 and left out in mode 0.
    const Row rows[] = {
        {"first operand", 105, false, 1, cmp(105, kPpo, "c", kString, "1"), 0, {"c"}},
        {"second operand", 105, false, 1, cmp(105, kString, "1", kPpo, "c"), 0, {"c"}},
        {"both of an AND", 105, false, 3,
         logic(1, {expression(1, cmp(105, kPpo, "a", kString, "1")), expression(1, cmp(105, kPpo, "b", kPpo, "a"))}), 0,
         {"a", "b"}},
        {"nested", 105, false, 3,
         logic(2, {expression(2, logic(0, {expression(1, cmp(105, kPpo, "n", kString, "0"))})),
                   expression(1, cmp(105, kCo, "co", kString, "1"))}),
         0, {"n"}},
        {"repaint", 105, true, 1, cmp(105, kPpo, "rp", kString, "1"), 0, {"rp"}},
        {"tag text", 105, false, 1, cmp(105, kHtmlTag, "x@PPO_h@", kString, "1"), 0, {"h"}},
        {"container and constant", 105, false, 1, cmp(105, kCo, "co", kString, "s"), 0, {}},
        {"password, editor page", 105, false, 1, cmp(105, kPasswordPpo, "pw", kString, "1"), 0, {}},
        {"password, converted page", 105, false, 1, cmp(105, kPasswordPpo, "pw", kString, "1"), 2, {"pw"}},
        {"version 99", 99, false, 1, cmp(99, kPpo, "old", kString, "1"), 0, {"old"}},
    };
    CDS_clearAll();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        vadtest::resetReaderState();
        SI_clearCalls();
        Pevrix.codesysMode = r.codesysMode;
        const int v = r.version;
        std::string b;
        // The guarded repaint or action holds nothing but strings, so a registered name can only
        // have come from the condition.
        if (r.repaint)
            b = body(v, v == 99 ? 4 : 8, {}, {repaint(v, r.flags, 1, source(v, kString, "s"), r.condition)});
        else
            b = body(v, v == 99 ? 4 : 8,
                     {action(v, r.flags, 1, 2, source(v, kString, "d"), source(v, kString, "s"), {}, r.condition)});
        std::string out;
        ASSERT_EQ(load(page(v, {b}), &out), 0) << out;
        ASSERT_EQ(OB_HowManyObjects(), 1) << out;
        EXPECT_EQ(registered(), r.expected);
        OB_DeleteAllObjects();
    }
    Pevrix.codesysMode = 0;
}

// With TCR records the operand takes the PPO's formatted name in place, and
// a page reading its values from a remote server finds the value the PPO
// list holds under that name.
TEST_F(Lists, ConditionOperandsReadTheOrderedPpo) {
    const std::string formatted = kFormatted;
    ASSERT_TRUE(recordLongName());
    for (int v : {105, 99}) {
        SCOPED_TRACE(v);
        vadtest::resetReaderState();
        SI_clearCalls();
        // Emptied for each version, so that the one name expected below comes from this load and
        // not from the round before.
        PPO_destroyList();
        const std::string condition = comparison(v, 1, kPpo, "p", kString, "5");
        const std::string a = action(v, 1, 1, 2, source(v, kCo, "d"), source(v, kString, "s"), {}, condition);
        std::string out;
        ASSERT_EQ(load(page(v, {body(v, v == 99 ? 4 : 8, {a})}), &out), 0) << out;
        ASSERT_EQ(OB_HowManyObjects(), 1) << out;
        const RmaAction &loaded = bodyAt(0)->painter.actions[0];
        // A lone comparison is held as the first operand of the logic condition. Its kind is
        // checked before the cast, because operand1 carries no type of its own.
        ASSERT_EQ(loaded.condition.kind1, static_cast<uint32_t>(CO_OPERAND_COMPARISON));
        const auto *c = static_cast<const CoCondition *>(loaded.condition.operand1);
        EXPECT_EQ(std::string(c->text1), formatted);
        EXPECT_STREQ(c->text2, "5");
        EXPECT_EQ(registered(), std::vector<std::string>{formatted});

        // Evaluation now takes the value from the PPO list. Had the operand kept the short name
        // "p", the entry listed under the long name would not be found and "Undefined PPO" would
        // be reported.
        useRemoteDataServer = 1;
        PpoEntry *entry = PPO_lookup(formatted.c_str());
        ASSERT_NE(entry, nullptr);
        // The condition compares with "5", so it holds for the first value and not for the second.
        // Both are needed to show that the entry's current value is read.
        for (const char *value : {"5", "4"}) {
            PPO_updateValue(entry, value);
            srvtest::CaptureFd capture(1);
            EXPECT_EQ(CO_evaluateLogicCondition(&loaded.condition), value[0] == '5' ? 1 : 0) << value;
            const std::string reported = capture.finish();
            EXPECT_EQ(reported.find("Undefined PPO"), std::string::npos) << reported;
        }
        // Switched off again before the next version is loaded.
        useRemoteDataServer = 0;
        OB_DeleteAllObjects();
    }
    PPO_destroyList();
    forgetRecords();
}

TEST_F(Lists, BuiltActionsAndRepaints) {
    RmaAction a{};
    // Puts in a condition that does not hold, to show that the builder sets its own: afterwards
    // the condition evaluates to 1.
    a.condition.op = 9;
    ASSERT_EQ(RM_createActions(&a, 7, kString, nullptr, kCo, "c"), 1);
    EXPECT_EQ(a.trigger, 1);
    EXPECT_EQ(a.kind, 7);
    // A null text stays null and is not turned into an empty string.
    EXPECT_EQ(a.destination.value.text, nullptr);
    EXPECT_STREQ(a.source.value.text, "c");
    // Built actions get index 0, whereas the repaint added below gets -1.
    EXPECT_EQ(a.destination.index, 0);
    EXPECT_EQ(a.source.index, 0);
    EXPECT_EQ(CO_evaluateLogicCondition(&a.condition), 1);
    // The rewrite applies to built actions too.
    ASSERT_EQ(RM_createActions(&a, 2, kCo, "@FOCUS", kString, "x"), 1);
    EXPECT_EQ(a.kind, 42);

    RrpRepaint r[3] = {};
    char kept[] = "kept";
    r[0].source.value.text = kept;
    // A position below 0 is taken as 0, and a null text leaves the text already there. Kind, index
    // and condition are set all the same.
    ASSERT_EQ(RR_addRepaintAt(r, -5, 41, kString, nullptr), 1);
    EXPECT_EQ(r[0].kind, 41);
    EXPECT_EQ(r[0].source.index, -1);
    EXPECT_STREQ(r[0].source.value.text, "kept");
    EXPECT_EQ(r[0].condition.op, CO_LOGIC_ALWAYS);
    ASSERT_EQ(RR_addRepaintAt(r, 2, 52, kString, "9"), 1);
    EXPECT_STREQ(r[2].source.value.text, "9");

    // Uses up the heap in pieces from 64 KiB down to 4 bytes, so that not even a one-letter text
    // can be stored and both builders have to answer 0.
    for (size_t block = 65536; block >= 4; block /= 2)
        while (MU_alloc(block) != nullptr) {
        }
    srvtest::CaptureFd out(1);
    EXPECT_EQ(RM_createActions(&a, 7, kString, "d", kString, "s"), 0);
    EXPECT_EQ(RR_createRepaints(r, 1, kString, "t"), 0);
    out.finish();
    // Sets the full heap up anew for the tests that follow. The texts built above lie in the old
    // heap, so a and r must not be read after this.
    MU_init();
}

// --- Repaint queries -----------------------------------------------------------------------

RrpRepaint repaintOf(int kind, const char *text, bool holds = true) {
    RrpRepaint r{};
    r.kind = static_cast<uint16_t>(kind);
    r.source.type = kString;
    r.source.index = -1;
    // The text is not copied, so it has to outlive the repaint; the rows pass literals, which do.
    // The cast is there for the type of the field, which is not const.
    r.source.value.text = const_cast<char *>(text);
    // Operation 9 serves here as a condition that does not hold, so the rows expect such a repaint
    // to be ignored.
    r.condition.op = holds ? CO_LOGIC_ALWAYS : 9;
    return r;
}

// A holding repaint of kind 2 or 51 hides the object and makes the visible answer 0, even when a
// kind 5 follows. Kind 41 alone shows nothing. Kind 1 gives 1, and 2 when another repaint holds
// after it: 1 then 41 gives 2, while a 41 before it, or one whose condition fails, leaves 1.
TEST(RepaintQueries, Visibility) {
    struct Row {
        std::vector<RrpRepaint> list;
        uint8_t flags;
        int hidden;
        int visible;
    };
    const Row rows[] = {
        {{}, OB_FLAG_FILLED, 0, 0},
        {{repaintOf(41, "")}, OB_FLAG_FILLED, 0, 0},
        {{repaintOf(1, "")}, 0, 0, 1},
        {{repaintOf(5, "")}, OB_FLAG_FILLED, 0, 2},
        {{repaintOf(1, "", false)}, OB_FLAG_FILLED, 0, 0},
        {{repaintOf(1, ""), repaintOf(41, "")}, 0, 0, 2},
        {{repaintOf(1, ""), repaintOf(41, "", false)}, OB_FLAG_FILLED, 0, 1},
        {{repaintOf(41, ""), repaintOf(1, ""), repaintOf(41, "", false)}, 0, 0, 1},
        {{repaintOf(1, ""), repaintOf(2, "")}, OB_FLAG_FILLED, 1, 0},
        {{repaintOf(51, ""), repaintOf(5, "")}, 0, 1, 0},
        {{repaintOf(2, "", false), repaintOf(1, "")}, 0, 0, 1},
    };
    int i = 0;
    for (const Row &r : rows) {
        VadObject object{};
        object.flags = r.flags;
        const int n = static_cast<int>(r.list.size());
        EXPECT_EQ(RR_isHidden(r.list.data(), n), r.hidden) << i;
        EXPECT_EQ(RR_IsVisible(&object, r.list.data(), n), r.visible) << i;
        ++i;
    }
}

// Kinds 52 to 55 each change one value of the rectangle, in the order of rect, and the answer is
// its one-based place. The number is multiplied by the factor: "10" at 2.0 turns 100 into 120, and
// "5x" is read as 5, so 5 * 1.5 = 7.5 turns 400 into 407, the fraction being cut.
TEST(RepaintQueries, Offsets) {
    struct Row {
        int kind;
        const char *text;
        float factor;
        int answer;
        int16_t rect[4];
    };
    const Row rows[] = {
        {52, "10", 2.0f, 1, {120, 200, 300, 400}},
        {53, "-10", 2.0f, 2, {100, 180, 300, 400}},
        {54, " 7", 1.0f, 3, {100, 200, 307, 400}},
        {55, "5x", 1.5f, 4, {100, 200, 300, 407}},
        {52, "32700", 1.0f, 1, {32767, 200, 300, 400}},
        {53, "-99999999999", 1.0f, 2, {100, -32768, 300, 400}},
        {52, "abc", 1.0f, 0, {100, 200, 300, 400}},
        {52, "", 1.0f, 0, {100, 200, 300, 400}},
        {41, "10", 1.0f, 0, {100, 200, 300, 400}},
    };
    // Results stay within int16: 100 + 32700 would be 32800 and is held at 32767, and the large
    // negative number ends at -32768. A text without a number, or a kind outside the four, answers
    // 0 and leaves the rectangle as it was.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + r.text);
        VAD_setFactor(0, r.factor);
        const RrpRepaint repaint = repaintOf(r.kind, r.text);
        int16_t rect[4] = {100, 200, 300, 400};
        EXPECT_EQ(RR_addOffset(&repaint, rect), r.answer);
        EXPECT_EQ(std::vector<int16_t>(rect, rect + 4), std::vector<int16_t>(r.rect, r.rect + 4));
    }
    // The factor is shared with the tests that follow, so it goes back to 1.
    VAD_setFactor(0, 1.0f);
    // A source without a value in place changes nothing.
    RrpRepaint file = repaintOf(52, "n.txt");
    file.source.type = kFile;
    int16_t rect[4] = {1, 2, 3, 4};
    EXPECT_EQ(RR_addOffset(&file, rect), 0);
    EXPECT_EQ(rect[0], 1);
}

TEST(RepaintQueries, HistogramAsThePaintersCallIt) {
    // Painters pass the repaints of kinds 85 (top reference), 86 (bottom
    // reference, optional), 87 (value) and 88 (scale) in that order.
    struct Row {
        const char *top;
        const char *bottom;
        bool withBottom;
        const char *value;
        const char *scale;
        float factor;
        int16_t y;
        int16_t height;
    };
    const Row rows[] = {
        {"100", "0", true, "40", "2", 1.0f, 80, 250},    // d = (40-100)*2, e = (40-0)*2
        {"100", "0", false, "40", "2", 1.0f, 80, 170},
        {"100", "0", true, "40", "2", 0.5f, 140, 150},   // both scaled by the vertical factor
        {"10", "", true, "12.9", "1", 1.0f, 202, 60},    // a base without number counts as 0
        {"1e999", "0", true, "5", "1", 1.0f, 205, 50},   // infinity counts as 0
        {"0", "0", false, "1e300", "1e300", 1.0f, 32767, -32768}, // held within int16
        {"0", "0", true, "1e300", "1e300", 1.0f, 32767, 32767},
        {"-1e308", "0", false, "1e308", "0", 1.0f, 200, 50},       // infinity times 0
    };
    // The vertical position becomes 200 + d and the height 50 - d, with e added when there is a
    // bottom reference. In the first row d is -120 and e is 80, so y is 80 and the height 50 + 120
    // + 80 = 250. Without the bottom reference the height is 170. In the last row infinity times 0
    // is no number and counts as 0, so nothing moves.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.top) + " " + r.value);
        VAD_setFactor(2, r.factor);
        // Holds all four repaints even when the row has no bottom reference; the call then passes
        // -1 for its place and the entry goes unused.
        const RrpRepaint list[4] = {repaintOf(85, r.top), repaintOf(86, r.bottom), repaintOf(87, r.value),
                                    repaintOf(88, r.scale)};
        int16_t rect[4] = {10, 200, 30, 50};
        // The numbers are places in the list: top 0, bottom 1 or -1 for none, value 2 and scale 3.
        EXPECT_EQ(RR_addHistogramOffset(list, 0, r.withBottom ? 1 : -1, 2, 3, rect), 1);
        EXPECT_EQ(rect[1], r.y);
        EXPECT_EQ(rect[3], r.height);
        EXPECT_EQ(rect[0], 10);
    }
    VAD_setFactor(0, 1.0f);
}

} // namespace
