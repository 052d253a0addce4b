// Conditions: the comparison and logic tables, operands looked up in place
// or read by copy, the records as pages hold them, and nesting limits.
#include "editor/runtime/condition.h"

#include "editor/call_record.h"
#include "editor/runtime/body_test_util.h"
#include "editor/runtime/ppolist.h"
#include "server/child_test.h"

#include <string>
#include <vector>

using namespace bodytest;

namespace {

// Type codes that say where the text of a comparison operand comes from: the text itself, or the
// value of the PPO, file or container it names. They are a separate numbering from the operand
// kinds of a logic condition, where 3 is a kind that fails and has nothing to do with kString.
constexpr int kPpo = 1, kString = 3, kFile = 4, kCo = 5;

// For the tests that look values up or load records from bytes. The ConditionTable tests pass
// finished texts and records instead, so they do without the fixture.
class Conditions : public BodyTest {
  protected:
};

struct StrRow {
    int op;
    const char *a;
    const char *b;
    int expected;
};

// The operators do not read numbers alike. Operator 1 finds "1.0" and "1" equal but "0x10" and
// "16" different, while operator 4 finds "0x10" greater than "15". Text without a number counts as
// 0 for operator 4, hence "abc" > "-1". Operators 8 and 9 test common bits: 0x0F & 3 is 3, so 8
// holds, and 4 & 3 is 0, so 9 holds. Operators 13 and 14 look at the first text only, accept a
// leading blank or sign in 13, and refuse trailing characters. Unknown operators such as 17 give
// 0.
TEST(ConditionTable, ComparisonOperators) {
    const StrRow rows[] = {
        {0, "a", "b", 1},           {2, "a", "b", 1},
        {1, "1.0", "1", 1},         {1, "abc", "ABC", 0},         {1, "abc", "abc", 1},
        {1, "0x10", "16", 0},       {1, " 2", "2.0", 1},          {1, "1e999", "1e999", 1},
        {3, "1.0", "1", 0},         {3, "abc", "ABC", 1},
        {4, "abc", "-1", 1},        {4, "2", "10", 0},            {4, "1e999", "5", 0},
        {4, "nan", "-1", 1},        {4, "-", "-1", 1},            {4, "0x10", "15", 1},
        {5, "3", "3", 1},           {5, "2", "3", 0},
        {6, "2", "10", 1},          {6, "10", "2", 0},
        {7, "3", "3.0", 1},         {7, "4", "3", 0},
        {8, "0x0F", "3", 1},        {8, "4", "3", 0},             {8, "-1", "0x80000000", 1},
        {8, "99999999999", "0xFFFFFFFF", 1}, {8, "010", "8", 1},
        {9, "4", "3", 1},           {9, "5", "4", 0},
        {10, "5", "4", 1},          {10, "8", "7", 0},
        {11, "abc", "ABC", 1},      {11, "abc", "abd", 0},
        {12, "abc", "ABC", 0},      {12, "abc", "abd", 1},
        {13, "12", "", 1},          {13, "12a", "", 0},           {13, " -7", "", 1},
        {13, "99999999999", "", 1}, {13, "12 ", "", 0},           {13, "-", "", 0},
        {13, "", "", 0},            {13, "1.5", "", 0},
        {14, "1.5", "", 1},         {14, "1.5x", "", 0},          {14, "nan", "", 0},
        {14, "1e999", "", 0},       {14, "0x", "", 0},            {14, "-", "", 0},
        {15, "abc", "", 1},         {15, "0", "0x0", 1},          {15, "1", "0", 0},
        {16, "0", "0", 0},          {16, "0", "0x1", 1},          {16, "abc", "", 0},
        {17, "a", "a", 0},          {255, "a", "a", 0},
    };
    for (const StrRow &r : rows)
        EXPECT_EQ(CO_evaluate_str(r.op, r.a, r.b), r.expected) << r.op << " \"" << r.a << "\" \"" << r.b << "\"";
    // A null text compares equal to an empty one.
    EXPECT_EQ(CO_evaluate_str(1, nullptr, ""), 1);
}

// The prefix picks the base, so "010" is octal 8. Too large a value is held at 0xFFFFFFFF instead
// of wrapping, but a minus sign negates modulo 2^32: "-4294967295" becomes 1. Reading stops at the
// first character that does not fit, which leaves 7 for " 7z" and 0 for "0x".
TEST(ConditionTable, NumbersWithAutomaticBase) {
    const std::pair<const char *, uint32_t> rows[] = {
        {"010", 8},           {"0x10", 16},        {"16", 16},  {"-1", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu},
        {"-4294967295", 1},   {"abc", 0},          {"0x", 0},   {"", 0},             {" 7z", 7},
    };
    for (const auto &[text, value] : rows) EXPECT_EQ(getNumber(text), value) << text;
    EXPECT_EQ(getNumber(nullptr), 0u);
}

// Operands that hold (kind 0, or a nested always-true condition) and that
// fail (kind 3, or a comparison that is false).
struct Operand {
    uint32_t kind;
    void *pointer;
};

// Runs each operator over the four truth pairs, twice. The second run swaps which operand is a
// plain kind and which one points to a record, so both positions are tried with both forms.
TEST(ConditionTable, LogicOperators) {
    CoLogicCondition always{CO_LOGIC_ALWAYS, 0, nullptr, 0, nullptr};
    char a[] = "a", b[] = "b";
    // The record lists both types before both texts, whereas CO_evaluateCondition takes each type
    // next to its text.
    CoCondition differ{1, kString, kString, a, b, -1, -1};
    const Operand trues[] = {{CO_OPERAND_NONE, nullptr}, {CO_OPERAND_LOGIC, &always}};
    const Operand falses[] = {{3, nullptr}, {CO_OPERAND_COMPARISON, &differ}};
    // Results for (x, y) = TT, TF, FT, FF.
    const char *table[] = {"1100", "1000", "1110", "0011", "1111", "0110", "0001", "0111", "1001", "0000"};
    // Operator 9 is one past the last known operator and must fail for every pair.
    for (uint32_t op = 0; op < 10; ++op)
        for (int realisation = 0; realisation < 2; ++realisation)
            for (int pair = 0; pair < 4; ++pair) {
                // Pairs 0 and 1 make x true, and even pairs make y true. Pair 2 is therefore false
                // and true, the third digit of the table string.
                const Operand x = pair < 2 ? trues[realisation] : falses[realisation];
                const Operand y = pair % 2 == 0 ? trues[1 - realisation] : falses[1 - realisation];
                const CoLogicCondition c{op, x.kind, x.pointer, y.kind, y.pointer};
                EXPECT_EQ(CO_evaluateLogicCondition(&c), table[op][pair] - '0')
                    << "operator " << op << " pair " << pair << " realisation " << realisation;
            }
    // A zeroed record and no record hold; a comparison or logic operand
    // without its record fails.
    const CoLogicCondition zero{};
    EXPECT_EQ(CO_evaluateLogicCondition(&zero), 1);
    EXPECT_EQ(CO_evaluateLogicCondition(nullptr), 1);
    const CoLogicCondition dangling{0, CO_OPERAND_COMPARISON, nullptr, 0, nullptr};
    EXPECT_EQ(CO_evaluateLogicCondition(&dangling), 0);
}

// Reading an operand can open a file, so a needless read would be visible outside the evaluation.
// Operators 0, 3 and 4 do not depend on the second operand and must leave it alone.
TEST_F(Conditions, SecondOperandIsReadOnlyWhenItCounts) {
    lvltest::fakeSetFile("probe.txt", "1");
    char probe[] = "probe.txt", one[] = "1";
    CoCondition reads{1, kFile, kString, probe, one, -1, -1};
    for (uint32_t op = 0; op <= 8; ++op) {
        // The call log has to start empty for each operator, otherwise the file opened for
        // operator 1 would still be found when operator 3 is checked. The reset also takes the
        // file away, so it is set again.
        lvltest::fakeRamDiskReset();
        lvltest::fakeSetFile("probe.txt", "1");
        // The first operand holds, which already settles operator 2 (or). The file is still
        // expected to be opened, so there is no short cut based on the first result.
        const CoLogicCondition c{op, CO_OPERAND_NONE, nullptr, CO_OPERAND_COMPARISON, &reads};
        CO_evaluateLogicCondition(&c);
        bool opened = false;
        for (const auto &call : lvltest::fakeCalls()) opened = opened || call.find("probe.txt") != std::string::npos;
        EXPECT_EQ(opened, op != 0 && op != 3 && op != 4) << "operator " << op;
    }
}

TEST_F(Conditions, OperandsInPlaceAndByCopy) {
    // A PPO without value while the list is not ready reads "0".
    Korvid_writeVal("plc:empty", "", 256);
    char ppo[] = "plc:empty", zero[] = "0", empty[] = "";
    ASSERT_EQ(PPO_addToList("plc:other", nullptr), 1);
    PPO_setReady(0);
    ASSERT_EQ(PPO_isReady(), 0);
    EXPECT_EQ(CO_evaluateCondition(1, kPpo, ppo, kString, zero), 1);
    // The same operands swapped, as the "0" must stand in on either side.
    EXPECT_EQ(CO_evaluateCondition(1, kString, zero, kPpo, ppo), 1);
    PPO_setReady(1);
    EXPECT_EQ(CO_evaluateCondition(1, kPpo, ppo, kString, zero), 0);
    EXPECT_EQ(CO_evaluateCondition(1, kPpo, ppo, kString, empty), 1);

    // A FILE operand has no value in place: both are read by copy.
    lvltest::fakeSetFile("n.txt", "42");
    char file[] = "n.txt", answer[] = "42";
    EXPECT_EQ(CO_evaluateCondition(1, kFile, file, kString, answer), 1);
    EXPECT_EQ(CO_evaluateCondition(3, kString, answer, kFile, file), 0);

    // Two computed system containers share one buffer: the first is kept.
    srvtest::runTestInChild([] {
        MU_init2();
        HT_resetContainers();
        HT_writeContainer("AUTOINCRCO", "5");
        HT_writeContainer("LV_InactivityCounter", "3");
        char counter[] = "AUTOINCRCO", inactivity[] = "LV_InactivityCounter";
        // 5 > 3 holds only if the first value survives the second lookup. With both operands left
        // pointing at the shared buffer, the test would compare 3 with 3 and give 0.
        EXPECT_EQ(CO_evaluateCondition(4, kCo, counter, kCo, inactivity), 1);
        EXPECT_EQ(CO_evaluateCondition(6, kCo, counter, kCo, inactivity), 0);
    });
}

// The flag word in front of a condition decides how it is read: 0 means none, 1 a bare comparison,
// and 2, 3 and 7 a logic condition. All of them end up as a CoLogicCondition, so evaluation needs
// only one entry point.
TEST_F(Conditions, FlagWordSelectsTheCondition) {
    const int v = 105;
    const std::string src = source(v, kString, "s");
    const std::string falseComparison = comparison(v, 1, kString, "a", kString, "b");
    const std::string logicTrue = logic(4, {});
    const std::string a0 = action(v, 0, 1, 3, src, src);
    const std::string a1 = action(v, 1, 1, 3, src, src, {}, falseComparison);
    const std::string a3 = action(v, 3, 1, 3, src, src, {}, logicTrue);
    // A logic flag word below 3 reads two expressions even for operator 4.
    const std::string a2 = action(v, 2, 1, 3, src, src, {}, logic(4, {expression(3), expression(0)}, 2));
    const std::string r0 = repaint(v, 0, 1, src);
    const std::string r1 = repaint(v, 1, 1, src, falseComparison);
    const std::string r7 = repaint(v, 7, 1, src, logic(0, {expression(1, falseComparison)}));
    std::string out;
    // The action with flag 3 comes before the one with flag 2, so actions[2] is a3 and actions[3]
    // is a2.
    ASSERT_EQ(load(page(v, {body(v, 8, {a0, a1, a3, a2}, {r0, r1, r7})}), &out), 0) << out;
    const MPainter &p = bodyAt(0)->painter;
    const CoLogicCondition *c[] = {&p.actions[0].condition, &p.actions[1].condition, &p.actions[2].condition,
                                   &p.actions[3].condition, &p.repaints[0].condition, &p.repaints[1].condition,
                                   &p.repaints[2].condition};
    // actions[3] holds although its first operand is of the failing kind 3, because operator 4
    // ignores its operands.
    const int holds[] = {1, 0, 1, 1, 1, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(CO_evaluateLogicCondition(c[i]), holds[i]) << i;
    // The comparison is wrapped as operand 1 of operator 0.
    EXPECT_EQ(p.actions[1].condition.op, 0u);
    EXPECT_EQ(p.actions[1].condition.kind1, CO_OPERAND_COMPARISON);
    EXPECT_EQ(p.actions[1].condition.kind2, CO_OPERAND_NONE);
    // Kind 3 shows that the expressions were read and stored even though operator 4 has no use for
    // them. Skipping them would leave the reader in the wrong place for what follows.
    EXPECT_EQ(p.actions[3].condition.kind1, 3u);
    EXPECT_EQ(p.actions[3].condition.kind2, CO_OPERAND_NONE);
    const auto *comparisonRecord = static_cast<const CoCondition *>(p.actions[1].condition.operand1);
    EXPECT_STREQ(comparisonRecord->text1, "a");
    EXPECT_STREQ(comparisonRecord->text2, "b");
}

// A logic condition nested depth levels deep (the innermost always true).
std::string nested(int depth) {
    std::string level = Bytes().mb(3).mb(0).mb(0).mb(2);
    std::string bytes;
    bytes.reserve(level.size() * static_cast<size_t>(depth));
    for (int i = 1; i < depth; ++i) bytes += level;
    return bytes + Bytes().mb(3).mb(4).str();
}

TEST_F(Conditions, NestingIsBounded) {
    struct Row {
        int depth;
        int loads;
    };
    // 32 levels are the deepest that load and 33 the first refused. The depth of 100000 must fail
    // in the same way, which calls for stopping at the limit and not after following the whole
    // chain.
    for (const Row r : {Row{1, 1}, Row{32, 1}, Row{33, 0}, Row{100000, 0}}) {
        SCOPED_TRACE(r.depth);
        // Cleared for every depth, so that the -1 checked below can only come from this load.
        Pevrix.vad_errno = 0;
        const int handle = open(nested(r.depth) + "\x7F");
        CoLogicCondition c{};
        ASSERT_EQ(loadLogicCondition(handle, &c), r.loads);
        if (r.loads != 0) {
            EXPECT_EQ(CO_evaluateLogicCondition(&c), 1);
            EXPECT_EQ(Korvid_fileGetc(handle), 0x7F) << "the record is consumed exactly";
        } else {
            EXPECT_EQ(Pevrix.vad_errno, -1);
        }
        Korvid_fileClose(handle);
        MU_init();
    }
    // In a page, the painter and the page fail.
    const std::string src = source(105, kString, "s");
    std::string out;
    // One condition that is too deep fails the whole page, and no objects may be left behind.
    EXPECT_EQ(load(page(105, {body(105, 8, {action(105, 3, 1, 3, src, src, {}, nested(33))})}), &out), -1);
    EXPECT_EQ(OB_HowManyObjects(), 0);
}

// Of the 300 characters 256 are kept, but the other 44 must still be consumed, or the next read
// would return an 'x' instead of the 0x7F marker. Both sides are cut alike, so operator 11 still
// finds them equal.
TEST_F(Conditions, LongOperandsAreCut) {
    const std::string longText(300, 'x');
    const int handle = open(comparison(105, 11, kString, longText, kString, longText) + "\x7F");
    CoCondition c{};
    ASSERT_EQ(loadCondition(handle, &c), 1);
    EXPECT_EQ(std::string(c.text1), longText.substr(0, 256));
    EXPECT_EQ(Korvid_fileGetc(handle), 0x7F);
    EXPECT_EQ(CO_evaluateCondition(c.op, c.type1, c.text1, c.type2, c.text2), 1);
    Korvid_fileClose(handle);
}

// A comparison built in code gets the same form as one loaded from a page: operand 1 of operator
// 0, with no second operand. A null target or an exhausted memory pool gives 0.
TEST_F(Conditions, BuiltConditions) {
    CoLogicCondition c{};
    ASSERT_EQ(CO_createLogicCondition(&c, 11, kString, "abc", kString, "ABC"), 1);
    EXPECT_EQ(c.op, 0u);
    EXPECT_EQ(c.kind2, CO_OPERAND_NONE);
    EXPECT_EQ(CO_evaluateLogicCondition(&c), 1);
    ASSERT_EQ(CO_createLogicCondition(&c, 1, kString, "abc", kString, "ABC"), 1);
    EXPECT_EQ(CO_evaluateLogicCondition(&c), 0);
    EXPECT_EQ(CO_createLogicCondition(nullptr, 1, kString, "a", kString, "a"), 0);
    // Uses up the pool, taking blocks of each size until none is left and then halving the size,
    // so that the small gaps are filled too and even a short text finds no room.
    for (size_t block = 65536; block >= 4; block /= 2)
        while (MU_alloc(block) != nullptr) {
        }
    // Keeps whatever the failing call prints on standard output out of the test's own output.
    srvtest::CaptureFd out(1);
    EXPECT_EQ(CO_createLogicCondition(&c, 1, kString, "a", kString, "a"), 0);
    out.finish();
    // Sets the pool up again, as the blocks taken above are never freed one by one.
    MU_init();
}

} // namespace
