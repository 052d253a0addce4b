// The converter's emitters in-process, over the in-memory RAM disk: the
// expression emitter (as a table of decoded actions, by its count, and by
// running what it wrote through the action interpreter), the element's
// expression event painter, the transformation painters, the page begin
// and the painter emitters, with pages decoded one line per record and
// read back by the real reader.
#include "common/stringcmp.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/runtime_test_util.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "server/server_test_util.h"
#include "cds_emitters.h"
#include "vad_disasm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Items = std::vector<std::pair<uint32_t, std::string>>;

// Entry types, the first half of an Items pair. In the decoded lines a V operand prints with the
// prefix 1:, a C operand with 3: and a CO operand with 5:, so {V, "x"}, {C, "5"} reads back as 1:x
// and 3:5. The N forms are the negated ones: {NV, "a"} used as a truth value becomes the test (1
// 1:a 3:0), a equal to 0. OP entries hold the operator word, with an optional operand count as in
// "AND(3)".
constexpr uint32_t C = 100, V = 101, OP = 102, CO = 103, NC = 104, NV = 105, NCO = 106;

// Fixture that drives the emitters without any XML. A test fills record_ or builds a list, lets an
// emitter write inside page(), lines(), records() or actionsWritten(), and then checks the bytes,
// the decoded text or the bare number of actions. run() goes one step further: it loads such a
// page with the real reader and lets the interpreter execute it, after which co() reads the
// results.
class CdsEmit : public rttest::Runtime {
  protected:
    // The globals the emitters read are set here by hand because no conversion driver runs: the
    // mode, the CODESYS structure, the element type pointer and the symbol flag. The base class
    // comes first, and the structure is checked with ASSERT because the emitters work with it from
    // then on.
    void SetUp() override {
        Runtime::SetUp();
        MU_init3();
        MU_freeAll3();
        TCR_reset();
        Pevrix.codesysMode = 2;
        CDS_clearAll();
        ASSERT_NE(CDS_initCodesysStruct(), nullptr);
        PA_registerPainterLoaders();
        PPO_destroyList();
        HT_isInitialized = 1; // TCR symbols are looked up
        p_elementType = elementType_;
        elementType_[0] = '\0';
        std::memset(&record_, 0, sizeof record_);
        CDS_resetSuperPainter(&record_, 1);
    }
    // Undoes SetUp in roughly the reverse order. The writer is closed first in case a test ended
    // early with a page still open, and p_elementType is cleared because it points into this
    // fixture object, which is about to be destroyed.
    void TearDown() override {
        CODESYSTEQWRITER_closeVad();
        OB_DeleteAllObjects();
        p_elementType = nullptr;
        HT_isInitialized = 0;
        CDS_clearAll();
        Pevrix.codesysMode = 0;
        Runtime::TearDown();
    }
    // Builds a postfix list in the order given. A failing entry is reported with EXPECT, as ASSERT
    // cannot be used in a function that returns a value. The list is returned as a small struct
    // whose head points at the cells, so assigning it to a record field or a group slot shares
    // those cells instead of duplicating them.
    static HC_ClientList list(const Items &items) {
        HC_ClientList l{};
        for (const auto &[type, text] : items) EXPECT_EQ(addExpressionEntry(&l, text.c_str(), type), 0);
        return l;
    }
    // Registers PLC variables so the writer keeps them as PPOs.
    static void variables(std::initializer_list<const char *> names) {
        // ASSERT leaves this helper only, not the calling test, so a test goes on after a failed
        // registration and then fails at its expected lines too.
        for (const char *name : names) ASSERT_NE(TCR_addHashContentForCodesys(name, name, "0;1;int; ", -1), nullptr);
    }
    // The page the body writes behind an 800 x 480 header of line width 1.
    std::string page(const std::function<void()> &body) {
        // The header has to be written before the body, since the decoder and the reader expect
        // the painters behind it. The result is a string of its own, so a later page written under
        // the same file name does not change bytes a test has already taken.
        EXPECT_EQ(CODESYSTEQWRITER_openVad("e.vad"), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 800;
        header.height = 480;
        header.lineWidth = 1;
        safe_strncpy(header.fontName, "Arial", sizeof header.fontName);
        header.fontSize = 12;
        CODESYSTEQWRITER_emitVadHeader(&header);
        const size_t before = 0;
        (void)before;
        body();
        EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        return lvltest::fakeFile("e.vad");
    }
    // Decodes the whole page, header included in the parse but the painters' records in the
    // result. The decoder is copied out after page() has run, because what it gathers on the way,
    // such as the points of a line or polygon, exists only from then on.
    Lines lines(const std::function<void()> &body, cdstest::Disassembler *out = nullptr) {
        cdstest::Disassembler d(page(body));
        Lines l = d.page();
        if (out != nullptr) *out = d;
        return l;
    }
    // Only the records a body writes, decoded.
    static Lines records(const std::function<void()> &body) { return cdstest::capturedRecords(body); }
    // Counts through the capture instead of decoding, so that the random tests can compare
    // thousands of lists without writing a page for each. The number is valid once endCapture has
    // filled the VadCapture.
    static int actionsWritten(const std::function<void()> &body) {
        CODESYSTEQWRITER_beginCapture();
        body();
        VadCapture capture;
        CODESYSTEQWRITER_endCapture(&capture);
        return capture.actions;
    }
    // Loads the page and runs its event painters' page-shown actions.
    void run(const std::string &bytes) {
        // Executes a page in a fresh interpreter state. The page goes to the RAM disk, the inputs
        // are saved, heap and tables are reset, the inputs are put back, and then the page is
        // loaded and messaged. Results of an earlier run are therefore gone, and a container the
        // page does not write reads as "(none)" afterwards.
        lvltest::fakeSetFile("run.vad", bytes);
        // Containers of earlier runs stay in heap 2: start it afresh, keeping
        // the inputs.
        std::vector<std::pair<std::string, std::string>> kept;
        // The values are copied into strings before MU_init2, because the pointers CO_readValPtr
        // hands out belong to the containers that the next lines discard.
        for (const char *name : inputs_) kept.emplace_back(name, co(name));
        MU_init2();
        HT_resetContainers();
        TCR_reset();
        // Restoring comes after all three resets, otherwise they would wipe the inputs again. An
        // input that did not exist is skipped, so it stays absent instead of turning into a
        // container holding the text "(none)".
        for (const auto &[name, value] : kept)
            if (value != "(none)") HT_writeContainer(name.c_str(), value.c_str());
        OB_DeleteAllObjects();
        srvtest::CaptureFd capture(1);
        // ASSERT keeps the messages below from being sent when the page did not load, since the
        // objects they go to are the ones this call creates.
        ASSERT_EQ(VM_loadVadFile("run.vad", 1, 0), 0);
        const int16_t point[2] = {1, 1};
        // Objects are addressed by index and the message goes to all of them, so the event
        // painters run in the order in which the page holds them. A page whose second painter uses
        // a result of the first depends on that. The actions written with trigger 2 are the ones
        // expected to run here.
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i)
            OB_SendMessage(i, 200, 0, reinterpret_cast<intptr_t>(point));
        capture.finish();
    }
    // Maps a missing container to "(none)", which keeps it apart from one that exists and is
    // empty. The alignment test relies on the first case and the page begin test on the second.
    static std::string co(const char *name) {
        const char *value = CO_readValPtr(name);
        return value != nullptr ? value : "(none)";
    }
    // The containers that survive run(). A test that feeds the interpreter through another name
    // has to add it here, or its value is lost in the reset before the page is executed. Result
    // containers stay off the list on purpose of the check: they must come from the page itself.
    std::vector<const char *> inputs_ = {"$BS2_a", "$BS2_b", "$BS12_a", "$BS12_b", "$BS12_c", "$BS12_k",
                                         "$BS12_g", "$BS12_align"};
    // The element type name the emitters see through p_elementType. It is empty unless a test
    // writes one, as the angle test does with "polygon".
    char elementType_[20] = {};
    CdsSuperPainter record_;
};

// --- Expression emitter -------------------------------------------------------------------------------

const std::string kNone = "-";

// Table of postfix lists and the exact actions they become. A decoded action reads as kind,
// trigger, destination, source, parameters and condition. Take x 5 >: the first action writes 0 to
// R without a condition, the second writes 1 under (4 1:x 3:5), x greater than 5. Without the
// first write, R would keep an old 1 once x falls to 5 or less.
TEST_F(CdsEmit, ExpressionsAsActions) {
    variables({"x", "a", "b", "c", "k", "mn", "in", "mx"});
    struct Row {
        const char *name;
        Items items;
        // In a condition the leading number is the comparison: 1 equal, 3 not equal, 4 greater, 6
        // less. L1 joins two comparisons with AND, L2 with OR and L6 with NOR. So LIMIT copies the
        // input, overwrites it with the minimum if (6 1:in 1:mn) holds and with the maximum if (4
        // 1:in 1:mx) holds.
        Lines want;
    };
    // A postfix operator takes the operands nearest before it. In a b c + * the sum b + c lands in
    // $BS24_tmp0 and the product then reads a and that temporary; in a b + c * the temporary comes
    // first. The last operator writes straight to R. A list of one variable yields no action,
    // because its user can refer to the variable directly.
    const std::vector<Row> rows = {
        {"comparison into a result container",
         {{V, "x"}, {C, "5"}, {OP, ">"}},
         {"A k2 t2 5:R 3:0 -", "A k2 t2 5:R 3:1 (4 1:x 3:5)"}},
        {"a, b, +, c, *", {{V, "a"}, {V, "b"}, {OP, "+"}, {V, "c"}, {OP, "*"}},
         {"A k21 t2 5:$BS24_tmp0 3:+ P1:a P1:b -", "A k21 t2 5:R 3:* P5:$BS24_tmp0 P1:c -"}},
        {"a, b, c, +, *", {{V, "a"}, {V, "b"}, {V, "c"}, {OP, "+"}, {OP, "*"}},
         {"A k21 t2 5:$BS24_tmp0 3:+ P1:b P1:c -", "A k21 t2 5:R 3:* P1:a P5:$BS24_tmp0 -"}},
        {"AND(3) folds with the dummy write",
         {{V, "a"}, {V, "b"}, {V, "c"}, {OP, "AND(3)"}},
         {"A k21 t2 5:$BS24_tmp0 3:AND P1:a P1:b -", "A k2 t3 5:$BS5_dummy 3:0 -",
          "A k21 t2 5:R 3:AND P5:$BS24_tmp0 P1:c -", "A k2 t3 5:$BS5_dummy 3:0 -"}},
        {"two negated operands of OR", {{NV, "a"}, {NV, "b"}, {OP, "OR"}},
         {"A k2 t2 5:R 3:0 -", "A k2 t2 5:R 3:1 L2(1 1:a 3:0)(1 1:b 3:0)"}},
        {"one negated operand of XOR", {{NV, "a"}, {V, "b"}, {OP, "XOR"}},
         {"A k21 t2 5:$BS5_expr_tmp 3:! P1:a -", "A k21 t2 5:R 3:XOR P5:$BS5_expr_tmp P1:b -"}},
        {"NOR writes the truth of its condition", {{V, "a"}, {NV, "b"}, {OP, "NOR"}},
         {"A k2 t2 5:R 3:0 -", "A k2 t2 5:R 3:1 L6(3 1:a 3:0)(1 1:b 3:0)"}},
        {"MUX(4)", {{V, "k"}, {V, "x"}, {V, "a"}, {V, "b"}, {OP, "MUX(4)"}},
         {"A k2 t2 5:R 1:x (1 1:k 3:0)", "A k2 t2 5:R 1:a (1 1:k 3:1)", "A k2 t2 5:R 1:b (1 1:k 3:2)"}},
        {"LIMIT", {{V, "mn"}, {V, "in"}, {V, "mx"}, {OP, "LIMIT"}},
         {"A k2 t2 5:R 1:in -", "A k2 t2 5:R 1:mn (6 1:in 1:mn)", "A k2 t2 5:R 1:mx (4 1:in 1:mx)"}},
        {"SEL", {{V, "k"}, {V, "a"}, {V, "b"}, {OP, "SEL"}},
         {"A k2 t2 5:R 1:a (3 1:k 3:1)", "A k2 t2 5:R 1:b (1 1:k 3:1)"}},
        {"NOT of a NOT-folded entry is the entry's truth", {{NV, "a"}, {OP, "NOT"}},
         {"A k2 t2 5:R 3:0 (1 1:a 3:0)", "A k2 t2 5:R 3:1 (3 1:a 3:0)"}},
        {"one variable and no operator", {{V, "x"}}, {}},
        {"an unknown word uses up a temporary",
         {{V, "a"}, {OP, "EXPT"}, {V, "b"}, {OP, "+"}},
         {"A k21 t2 5:R 3:+ P5:$BS24_tmp0 P1:b -"}},
        // Operands missing before the list's start are the empty constant;
        // those that exist keep their places.
        {"SEL with one operand", {{V, "k"}, {OP, "SEL"}},
         {"A k2 t2 5:R 3: (3 3: 3:1)", "A k2 t2 5:R 1:k (1 3: 3:1)"}},
        {"LIMIT with two operands", {{V, "in"}, {V, "mx"}, {OP, "LIMIT"}},
         {"A k2 t2 5:R 1:in -", "A k2 t2 5:R 3: (6 1:in 3:)", "A k2 t2 5:R 1:mx (4 1:in 1:mx)"}},
        {"MUX(5) with three operands", {{V, "k"}, {V, "a"}, {V, "b"}, {OP, "MUX(5)"}},
         {"A k2 t2 5:R 3: (1 3: 3:0)", "A k2 t2 5:R 1:k (1 3: 3:1)", "A k2 t2 5:R 1:a (1 3: 3:2)",
          "A k2 t2 5:R 1:b (1 3: 3:3)"}},
        {"+ with one operand", {{V, "a"}, {OP, "+"}}, {"A k21 t2 5:R 3:+ P3: P1:a -"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const HC_ClientList l = list(row.items);
        EXPECT_EQ(records([&] { CODESYSTEQWRITER_emitExpression(&l, "R", VT_CO, 2, 0); }), row.want);
        // Callers announce the number of actions in the event painter's header before they emit,
        // so the counting function has to agree with the emitter for each shape in the table,
        // including the empty result and the lists with missing operands.
        EXPECT_EQ(CDS_numberOfActionsForExpression(&l), static_cast<int>(row.want.size()));
    }
}

// The last argument of emitExpression is 1 here, which asks for the list to be kept. Emitting it
// twice must give the same lines, which also shows that the numbering of temporaries starts again
// at $BS24_tmp0 for each call. With VT_PPO as the target type the last action writes to 1:out, the
// variable, where the table above has the container 5:R.
TEST_F(CdsEmit, KeptListsEmitTheSameTwiceAndAssignsGoToTheVariable) {
    variables({"a", "b", "c", "out"});
    const HC_ClientList l = list({{V, "a"}, {V, "b"}, {OP, "+"}, {V, "c"}, {OP, "*"}});
    const Lines once = records([&] { CODESYSTEQWRITER_emitExpression(&l, "out", VT_PPO, 1, 1); });
    EXPECT_EQ(records([&] { CODESYSTEQWRITER_emitExpression(&l, "out", VT_PPO, 1, 1); }), once);
    EXPECT_EQ(once, (Lines{"A k21 t1 5:$BS24_tmp0 3:+ P1:a P1:b -", "A k21 t1 1:out 3:* P5:$BS24_tmp0 P1:c -"}));
    EXPECT_EQ(l.count, 5u);
}

// Random postfix lists: the count the emitter's callers announce is the
// number of actions it writes, whatever the list holds.
TEST_F(CdsEmit, CountEqualsActionsWrittenForRandomLists) {
    variables({"v0", "v1", "v2"});
    // A fixed seed makes the sequence the same in each run and on each platform, so the round
    // number in a failure message is enough to reproduce the list.
    std::mt19937 random(56);
    const char *const words[] = {"=", "<>", ">=", "<=", "<", ">", "&gt;", "AND", "OR", "XOR", "XNOR", "NAND",
                                 "NOR", "NOT", "MAX", "MIN", "SEL", "LIMIT", "MUX", "+", "-", "*", "/", "%",
                                 "SIN", "ATAN", "EXPT", "FOO", "MOD"};
    for (int round = 0; round < 3000; ++round) {
        // The old lists are given up before the round builds its own, which bounds the memory over
        // 3000 rounds without touching a list still in use.
        if (round % 200 == 0) MU_freeAll3();
        Items items;
        // Lists have 0 to 11 entries, and about four in ten are operators. Nothing makes them well
        // formed: operators may stand first, lack operands or leave several values over, and words
        // unknown to the emitter are mixed in.
        const int n = static_cast<int>(random() % 12);
        for (int i = 0; i < n; ++i) {
            const uint32_t pick = random() % 10;
            if (pick < 4) {
                std::string word = words[random() % (sizeof words / sizeof *words)];
                // A third of the operators get a count from 0 to 6, so "MUX(0)" and "SIN(4)" occur
                // as well as the usual forms.
                if (random() % 3 == 0) word += "(" + std::to_string(random() % 7) + ")";
                items.push_back({OP, word});
            } else {
                const uint32_t types[] = {C, V, CO, NC, NV, NCO};
                items.push_back({types[random() % 6], "v" + std::to_string(random() % 3)});
            }
        }
        const HC_ClientList l = list(items);
        // Both values of the keep argument run on the same list, and the count is taken after the
        // emission, so this also requires the list to be countable once it has been emitted.
        for (int keep : {0, 1}) {
            const int written = actionsWritten([&] { CODESYSTEQWRITER_emitExpression(&l, "R", VT_CO, 2, keep); });
            ASSERT_EQ(written, CDS_numberOfActionsForExpression(&l)) << "round " << round << " keep " << keep;
        }
    }
}

// What the interpreter computes from the emitted actions.
class CdsOracle : public CdsEmit {
  protected:
    // Turns a list into an event painter that stores into $BS12_R, runs it and returns the
    // container's text. The list needs an operator: one that emits no action leaves $BS12_R
    // unwritten and the result is "(none)". Inputs have to be containers named in inputs_, as
    // run() drops the others.
    std::string evaluate(const Items &items, const std::vector<std::pair<const char *, const char *>> &inputs) {
        const HC_ClientList l = list(items);
        const std::string bytes = page([&] {
            // The action count goes into the painter's header before the actions themselves, hence
            // the counting call ahead of the emitter. Trigger 2 in the next line is the one run()
            // sets off.
            CODESYSTEQWRITER_emitBeginEventPainter(CDS_numberOfActionsForExpression(&l), 0, 0);
            CODESYSTEQWRITER_emitExpression(&l, "$BS12_R", VT_CO, 2, 0);
            CODESYSTEQWRITER_emitEndEventPainter();
        });
        // Done after the page is written and before the inputs are stored, so an input left over
        // from the previous evaluation cannot reach this one.
        HT_resetContainers();
        for (const auto &[name, value] : inputs) HT_writeContainer(name, value);
        run(bytes);
        return co("$BS12_R");
    }
};

// Compares the interpreter's result with the same logic in C++ for 6 words, 4 ways of negating and
// 4 input pairs. Each of these 96 cases is run as a plain list, with a trailing NOT and with a
// third operand, because the emitter has a different form for each: conditions, an inverted truth,
// and a fold through a temporary.
TEST_F(CdsOracle, BooleanListsOverEveryLogicWord) {
    struct Word {
        const char *name;
        bool (*f)(bool, bool);
    } words[] = {{"AND", [](bool a, bool b) { return a && b; }},   {"OR", [](bool a, bool b) { return a || b; }},
                 {"XOR", [](bool a, bool b) { return a != b; }},   {"XNOR", [](bool a, bool b) { return a == b; }},
                 {"NAND", [](bool a, bool b) { return !(a && b); }}, {"NOR", [](bool a, bool b) { return !(a || b); }}};
    for (const Word &w : words)
        for (int negation = 0; negation < 4; ++negation)
            for (int inputs = 0; inputs < 4; ++inputs) {
                // Bit 0 of negation belongs to a and bit 1 to b, and the input bits are split the
                // same way. For AND with negation 2 and inputs 1, a is 1 and b is 0, the list
                // tests a AND NOT b, and the expected value is true.
                const bool na = (negation & 1) != 0, nb = (negation & 2) != 0;
                const bool a = (inputs & 1) != 0, b = (inputs & 2) != 0;
                const bool value = w.f(na ? !a : a, nb ? !b : b);
                const std::vector<std::pair<const char *, const char *>> in = {{"$BS2_a", a ? "1" : "0"},
                                                                               {"$BS2_b", b ? "1" : "0"}};
                SCOPED_TRACE(std::string(w.name) + " negation " + std::to_string(negation) + " inputs " +
                             std::to_string(inputs));
                const Items plain = {{na ? NCO : CO, "$BS2_a"}, {nb ? NCO : CO, "$BS2_b"}, {OP, w.name}};
                // Results are compared as truth values through atoi, not as text, because the
                // interpreter may store any non-zero number for true.
                EXPECT_EQ(std::atoi(evaluate(plain, in).c_str()) != 0, value);
                Items inverted = plain;
                inverted.push_back({OP, "NOT"});
                EXPECT_EQ(std::atoi(evaluate(inverted, in).c_str()) != 0, !value);
                // Three operands fold through a temporary.
                Items three = {{na ? NCO : CO, "$BS2_a"}, {nb ? NCO : CO, "$BS2_b"}, {CO, "$BS2_b"},
                               {OP, std::string(w.name) + "(3)"}};
                // The third operand is b without negation, and the fold is pairwise from the left.
                // This matters for the negated words: with a and b both 1, NAND gives 0 for the
                // first pair and NAND(0, 1) is then 1, while a NAND over all three at once would
                // be 0.
                EXPECT_EQ(std::atoi(evaluate(three, in).c_str()) != 0, w.f(value, b));
            }
}

// Arithmetic, selection and comparison on a = 7, b = 3, c = -4, k = 2 and g = 1. For example a b c
// +(3) folds to 7 + 3 - 4 = 6, and a b c + * gives 7 * (3 - 4) = -7. The inputs are chosen so that
// swapped operands or a wrong evaluation order give a different number.
TEST_F(CdsOracle, IntegerListsOverArithmeticSelectionAndComparisons) {
    const std::vector<std::pair<const char *, const char *>> in = {
        {"$BS12_a", "7"}, {"$BS12_b", "3"}, {"$BS12_c", "-4"}, {"$BS12_k", "2"}, {"$BS12_g", "1"}};
    const auto a = std::pair{CO, std::string("$BS12_a")}, b = std::pair{CO, std::string("$BS12_b")},
               c = std::pair{CO, std::string("$BS12_c")}, k = std::pair{CO, std::string("$BS12_k")},
               g = std::pair{CO, std::string("$BS12_g")};
    struct Row {
        Items items;
        // Selection rules behind the values: SEL picks its second input only for a selector equal
        // to 1, so k = 2 still gives a = 7. MUX counts from 0, so k = 2 picks c = -4 out of a, b,
        // c, g. LIMIT takes minimum, input, maximum: b c a raises -4 to 3, c a b cuts 7 down to 3,
        // and c b a leaves 3 alone.
        double value;
    } rows[] = {
        {{a, b, {OP, "+"}}, 10},
        {{a, b, c, {OP, "+(3)"}}, 6},
        {{a, b, {OP, "-"}}, 4},
        {{a, b, {OP, "*"}, c, {OP, "+"}}, 17},
        {{a, b, c, {OP, "+"}, {OP, "*"}}, -7},
        {{a, b, {OP, "%"}}, 1},
        {{a, b, {OP, "MOD"}}, 1},
        {{a, b, c, {OP, "MAX(3)"}}, 7},
        {{a, b, c, {OP, "MIN(3)"}}, -4},
        {{g, a, b, {OP, "SEL"}}, 3},
        {{k, a, b, {OP, "SEL"}}, 7},
        {{b, c, a, {OP, "LIMIT"}}, 3},
        {{c, a, b, {OP, "LIMIT"}}, 3},
        {{c, b, a, {OP, "LIMIT"}}, 3},
        {{k, a, b, c, g, {OP, "MUX(5)"}}, -4},
        {{a, b, {OP, ">"}}, 1},
        {{a, b, {OP, "<="}}, 0},
        {{a, b, {OP, "<>"}}, 1},
        {{a, b, {OP, "+"}, {C, "10"}, {OP, "="}}, 1},
    };
    for (const Row &row : rows) {
        std::string text;
        for (const auto &item : row.items) text += item.second + " ";
        SCOPED_TRACE(text);
        // Containers hold text, so the result is converted and compared as a number; this accepts
        // "10" as well as "10.000000".
        EXPECT_NEAR(std::atof(evaluate(row.items, in).c_str()), row.value, 1e-6);
    }
}

// --- Transformations ---------------------------------------------------------------------------------

TEST_F(CdsOracle, RotationGivesTheDisplacementOfThePoint) {
    // The rotation must yield how far the point (dx, dy) moves, not where it ends up. At 90
    // degrees with dx = 10 and dy = 0 the formulas below give 10 and -10, at 180 degrees with (10,
    // 5) they give 20 and 10, and at 0 degrees both are 0.
    struct Row {
        double angle;
        int dx, dy;
    } rows[] = {{90, 10, 0}, {180, 10, 5}, {45, -3, 7}, {0, 4, 4}, {-30, 12, -9}};
    for (const Row &row : rows) {
        const std::string angle = std::to_string(row.angle);
        run(page([&] {
            // A rotation takes ten actions, whatever the angle, and the header has to say so in
            // advance. The same ten turn up in the count of an element with an angle list.
            CODESYSTEQWRITER_emitBeginEventPainter(10, 0, 0);
            CODESYSTEQWRITER_emitTranslationalRotationExpression(angle.c_str(), VT_STRING, row.dx, row.dy,
                                                                  "$BS12_rx", "$BS12_ry");
            CODESYSTEQWRITER_emitEndEventPainter();
        }));
        // A rounded degree-to-radian factor. At 180 degrees it is off by about 0.00005 radian,
        // which for points this close to the origin stays well below the tolerance of 0.01.
        const double r = row.angle * 0.017453;
        EXPECT_NEAR(std::atof(co("$BS12_rx").c_str()), (1 - std::cos(r)) * row.dx + std::sin(r) * row.dy, 0.01)
            << row.angle;
        EXPECT_NEAR(std::atof(co("$BS12_ry").c_str()), (1 - std::cos(r)) * row.dy - std::sin(r) * row.dx, 0.01)
            << row.angle;
    }
}

// The offset painter writes how much an element's position and size change, into containers whose
// names end in the element number. Scale lists count in thousandths: 500 halves the 100 x 40
// element, so width and height change by -50 and -20, while x and y move by 25 and 10, half of
// that, which keeps the middle of the element in place.
TEST_F(CdsOracle, OffsetsOfAnElementWithAndWithoutAScaleList) {
    record_.elementNo = 4;
    record_.x = 10;
    record_.y = 10;
    record_.width = 100;
    record_.height = 40;
    record_.centreX = 0;
    record_.centreY = 0;
    record_.scale = list({{C, "500"}});
    run(page([&] { CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(&record_); }));
    EXPECT_NEAR(std::atof(co("$BS12_WOffset.4").c_str()), -50, 1e-6);
    EXPECT_NEAR(std::atof(co("$BS12_HOffset.4").c_str()), -20, 1e-6);
    EXPECT_NEAR(std::atof(co("$BS12_XOffset.4").c_str()), 25, 1e-6);
    EXPECT_NEAR(std::atof(co("$BS12_YOffset.4").c_str()), 10, 1e-6);

    // A left list of one variable, no group: four actions.
    variables({"v"});
    // A second record, so that the scale list in record_ plays no part. Cleared and reset in the
    // same order as in SetUp.
    CdsSuperPainter left;
    std::memset(&left, 0, sizeof left);
    CDS_resetSuperPainter(&left, 1);
    left.elementNo = 5;
    left.left = list({{V, "v"}});
    // Moving the left edge by v shifts x by v and takes v off the width, hence 0 - v for WOffset
    // and v for XOffset. The vertical pair is written as well, with 0, so that the repaint rules
    // that refer to all four containers find a value. The painter itself sits at 0,0 because the
    // reset record has no group and this event painter takes no place from it.
    EXPECT_EQ(records([&] { CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(&left); }),
              (Lines{"P 6 27 0,0 30x30", "A k21 t2 5:$BS12_WOffset.5 3:- P3:0 P1:v -",
                     "A k2 t2 5:$BS12_XOffset.5 1:v -", "A k21 t2 5:$BS12_HOffset.5 3:- P3:0 P3:0 -",
                     "A k2 t2 5:$BS12_YOffset.5 3:0 -"}));

    // An angle without a scale list: the centre offsets take the factor 1.
    CdsSuperPainter turned;
    std::memset(&turned, 0, sizeof turned);
    CDS_resetSuperPainter(&turned, 1);
    turned.elementNo = 6;
    turned.width = 40;
    turned.height = 20;
    turned.centreX = 5;
    turned.centreY = 30;
    turned.right = list({{C, "40"}});
    turned.angle = list({{V, "v"}});
    // The count for a turned element without scaling. It has to be right before the emitter is
    // called, since the event painter's header carries it.
    EXPECT_EQ(CDS_numberOfActionsForOffsetTransformation(&turned), 10);
    run(page([&] { CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(&turned); }));
    // The centre moves with half of the width change: 5 + 40 / 2 = 25, where 40 is the WOffset
    // that the right edge brings in.
    EXPECT_NEAR(std::atof(co("$BS12_CXOffset.6").c_str()), 5 + 40 / 2.0, 1e-6);
    EXPECT_NEAR(std::atof(co("$BS12_CYOffset.6").c_str()), 0 * 2 + 30, 1e-6);
    // With a scale list the centre moves by the scale factor.
    turned.scale = list({{C, "2000"}});
    // Adding the scale list doubles the actions, as the factor now has to be computed and applied
    // to the offsets and to the centre.
    EXPECT_EQ(CDS_numberOfActionsForOffsetTransformation(&turned), 20);
    run(page([&] { CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(&turned); }));
    // WOffset 40 + (2 - 1) * 40 = 80, HOffset 0 + 20 = 20.
    EXPECT_NEAR(std::atof(co("$BS12_CXOffset.6").c_str()), 2 * 5 + 80 / 2.0, 1e-6);
    EXPECT_NEAR(std::atof(co("$BS12_CYOffset.6").c_str()), 20 * 2 + 2 * 30, 1e-6);
}

// Group edges are positions, not differences. Right 200 and left 100 make a new width of 100, and
// over the original 50 that is an X scale of 2, with the left edge 100 as the X offset.
TEST_F(CdsOracle, GroupScaleAndAZeroSizedGroup) {
    CdsGroup g{};
    g.groupNumber = 3;
    g.width = 50;
    g.height = 0;
    g.expressions[CDS_G_RIGHT] = list({{C, "200"}});
    g.expressions[CDS_G_LEFT] = list({{C, "100"}});
    g.expressions[CDS_G_BOTTOM] = list({{C, "30"}});
    g.expressions[CDS_G_TOP] = list({{C, "10"}});
    std::string out;
    {
        srvtest::CaptureFd capture(1);
        run(page([&] { CODESYSTEQWRITER_emitEventPaintersForGroupTransformation(&g); }));
        out = capture.finish();
    }
    EXPECT_NEAR(std::atof(co("$BS12_g_XScale.3").c_str()), 2, 1e-6);
    EXPECT_NEAR(std::atof(co("$BS12_g_XOffset.3").c_str()), 100, 1e-6);
    // The group has height 0, which cannot serve as a divisor. The expected 20 is the new height
    // 30 - 10 divided by 1, so a zero extent counts as 1.
    EXPECT_NEAR(std::atof(co("$BS12_g_YScale.3").c_str()), 20, 1e-6);
    EXPECT_EQ(out.find("division by 0"), std::string::npos) << out;
}

// CDS_operandOf resolves a list to one operand: a list with a single entry gives that entry and
// its type, a longer one gives the fallback container in which its computed result is stored. It
// receives no buffer size, so the caller has to pass 100 characters.
TEST_F(CdsEmit, LongOperandsAreCutAndLogged) {
    const std::string name(120, 'n');
    const HC_ClientList l = list({{CO, name}});
    char text[100];
    int type = 0;
    std::string out;
    {
        g_verbose = 1; // log lines reach the console
        srvtest::CaptureFd capture(1);
        CDS_operandOf(&l, "$BS12_fallback", text, &type);
        out = capture.finish();
        g_verbose = 0;
    }
    // 99 characters and the terminating zero fill the buffer. The type is still that of the entry,
    // so a cut name goes on being treated as a container.
    EXPECT_EQ(std::string(text), name.substr(0, 99));
    EXPECT_EQ(type, VT_CO);
    EXPECT_NE(out.find("CoDeSysV2 parser failed, due to argument is too long: 120, (Max: 100-1)"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" for '" + name + "'"), std::string::npos) << out;
    // More entries: the fallback container.
    const HC_ClientList two = list({{C, "1"}, {C, "2"}});
    // Two entries cannot be expressed as one operand, so the name of the fallback is returned and
    // neither entry is looked at.
    CDS_operandOf(&two, "$BS12_fallback", text, &type);
    EXPECT_STREQ(text, "$BS12_fallback");
}

// The painter for an enumeration copies the variable into a container of the same name and stores
// each label under its value, without the blank after the colon. A text can then refer to
// $BS64_enum_colour[@CO_colour@], where the container supplies the index. The labels have trigger
// 4 and the copy trigger 2.
TEST_F(CdsEmit, EnumerationPainter) {
    variables({"colour"});
    ASSERT_GT(CDS_addEnum("colour", "0,0,2,3,0: red,1: green"), 0);
    const CdsEnum *e = CDS_findEnum("colour");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(records([&] { CODESYSTEQWRITER_emitEventPaintersForEnums(e); }),
              (Lines{"P 6 27 0,0 30x30", "A k2 t2 5:colour 1:colour -", "A k2 t4 5:$BS64_enum_colour[0] 3:red -",
                     "A k2 t4 5:$BS64_enum_colour[1] 3:green -"}));
}

// --- The element's expression event painter ------------------------------------------------------------

TEST_F(CdsOracle, FontsAndAlignmentFromVariables) {
    // The font string is name, style and size. Bits 0 and 1 of the flags change places, so 1
    // becomes 2, 2 becomes 1 and 3 stays 3, while 4 has neither bit and gives 0. A negative height
    // loses its sign, and a group scale of 500 then halves 16 to 8.
    struct Row {
        const char *flags;
        const char *height;
        int groupScale; // 0: no group
        const char *font;
    } rows[] = {{"1", "12", 0, "Arial,2,12"},  {"2", "12", 0, "Arial,1,12"},  {"3", "-16", 0, "Arial,3,16"},
                {"4", "10", 0, "Arial,0,10"},  {"0", "-16", 500, "Arial,0,8"}};
    for (const Row &row : rows) {
        CdsGroup g{};
        // A scale of 0 in the table stands for no group; the group is filled all the same but a
        // null pointer is passed below.
        g.scaleX = g.scaleY = static_cast<uint16_t>(row.groupScale);
        run(page([&] {
            CODESYSTEQWRITER_emitBeginEventPainter(13, 0, 0);
            CODESYSTEQWRITER_emitFontString("$BS64_f", "", VT_STRING, row.flags, VT_STRING, row.height, VT_STRING,
                                            "Arial", row.groupScale != 0 ? &g : nullptr);
            CODESYSTEQWRITER_emitEndEventPainter();
        }));
        std::string font = co("$BS64_f");
        // Name and style are compared as text up to and including the last comma; the size after
        // it is compared as a number, so its spelling does not matter.
        EXPECT_EQ(font.substr(0, font.rfind(',') + 1), std::string(row.font).substr(0, std::string(row.font).rfind(',') + 1));
        EXPECT_NEAR(std::atof(font.substr(font.rfind(',') + 1).c_str()),
                    std::atof(std::string(row.font).substr(std::string(row.font).rfind(',') + 1).c_str()), 1e-6)
            << font;
    }
    // Alignment bits: the later mask of a group wins. The variable is a PLC
    // variable; the page is written outside CODESYS mode and its PPO info
    // turned into a container's so the interpreter reads a value of ours.
    struct Align {
        // Bits 1, 2 and 4 set the horizontal container to 0, 2 and 1; bits 8, 16 and 32 do the
        // same for the vertical one. 18 is 16 + 2 and gives 2 and 2, 36 is 32 + 4 and gives 1 and
        // 1. With 6 both 2 and 4 are set and the later write, 1, stays; no vertical bit is set, so
        // that container is not written at all.
        const char *bits;
        const char *hor, *ver;
    } aligns[] = {{"18", "2", "2"}, {"36", "1", "1"}, {"6", "1", "(none)"}, {"9", "0", "0"}};
    Pevrix.codesysMode = 0;
    std::string bytes = page([&] {
        // Alignment from a variable takes 18 actions, and the header announces them here as
        // CDS_numberOfActionsForElement does in the test further down.
        CODESYSTEQWRITER_emitBeginEventPainter(18, 0, 0);
        CODESYSTEQWRITER_emitTextAlignment(7, "$BS12_align");
        CODESYSTEQWRITER_emitEndEventPainter();
    });
    Pevrix.codesysMode = 2;
    // The explicit length of 4 is needed because the prefix contains a zero byte, at which a plain
    // string constructor would stop. The last prefix byte, 0x0B, is 11, the length of the name
    // that follows.
    const std::string ppo = std::string("\x05\x01\x00\x0B", 4) + "$BS12_align";
    std::string container = ppo;
    // The byte changes from 1 to 5, the same numbers that the decoded lines show before a PLC
    // variable and a container. The length of the text is unchanged, so the rest of the page keeps
    // its position.
    container[1] = 5;
    size_t replaced = 0;
    for (size_t at = bytes.find(ppo); at != std::string::npos; at = bytes.find(ppo, at + 1), ++replaced)
        bytes.replace(at, ppo.size(), container);
    // One reference for each of the six alignment masks. A different number means that the search
    // pattern no longer matches what the writer produces, and the values checked below would then
    // say nothing.
    EXPECT_EQ(replaced, 6u);
    for (const Align &a : aligns) {
        SCOPED_TRACE(a.bits);
        HT_resetContainers();
        HT_writeContainer("$BS12_align", a.bits);
        run(bytes);
        EXPECT_EQ(co("$BS12_txtAlHor.7"), a.hor);
        EXPECT_EQ(co("$BS12_txtAlVer.7"), a.ver);
    }
}

TEST_F(CdsEmit, ElementExpressionPainter) {
    variables({"v", "w", "c"});
    // Nothing to compute: no painter.
    record_.fillColour = list({{V, "c"}});
    // Both lists have a single entry, which the painter emitters can refer to directly, so neither
    // needs a computed container and the whole event painter is left out, not written with a count
    // of 0.
    record_.invisible = list({{V, "v"}});
    EXPECT_EQ(CDS_numberOfActionsForElement(&record_), 0);
    EXPECT_EQ(records([&] { CDS_emitAllExpressions(&record_, 0); }), Lines{});

    // A three-entry fill colour goes into its container numbered by elementNo2.
    CDS_resetSuperPainter(&record_, 1);
    record_.elementNo2 = 9;
    record_.x = 40;
    record_.y = 50;
    record_.fillColour = list({{V, "c"}, {C, "255"}, {OP, "*"}});
    // Three entries make one action, c * 255, stored in $BS12_intColRes.9. The painter stands at
    // the element's own position, 40,50.
    EXPECT_EQ(CDS_numberOfActionsForElement(&record_), 1);
    EXPECT_EQ(records([&] { CDS_emitAllExpressions(&record_, 0); }),
              (Lines{"P 6 27 40,50 30x30", "A k21 t2 5:$BS12_intColRes.9 3:* P1:c P3:255 -"}));

    // An angle of one variable: ten actions on a rectangle, none on a
    // polygon without text.
    CDS_resetSuperPainter(&record_, 1);
    record_.angle = list({{V, "w"}});
    // The angle costs the ten actions of the rotation although the list has just one entry,
    // because the displacement has to be computed in any case. The type name decides: a polygon is
    // turned by its own repaint rule and needs none of them.
    EXPECT_EQ(CDS_numberOfActionsForElement(&record_), 10);
    safe_strncpy(elementType_, "polygon", sizeof elementType_);
    EXPECT_EQ(CDS_numberOfActionsForElement(&record_), 0);
    elementType_[0] = '\0';

    // A font list and a text-flags variable: 13 + 18 actions, the dynamic
    // font and the alignment from variables are marked; a group with a
    // dynamic left edge adds its six offset actions.
    CDS_resetSuperPainter(&record_, 1);
    record_.painterNo = 5;
    record_.fontHeightList = list({{V, "v"}});
    record_.textFlags = list({{V, "w"}});
    CdsGroup g{};
    g.groupNumber = 4;
    // A single dynamic edge is enough to make the group's geometry dynamic, and the element inside
    // then needs its own offsets relative to that group.
    g.expressions[CDS_G_LEFT] = list({{V, "v"}});
    record_.cdsGroup = &g;
    EXPECT_EQ(CDS_numberOfActionsForElement(&record_), 13 + 18 + 6);
    const Lines written = records([&] { CDS_emitAllExpressions(&record_, 0); });
    // One line for the painter and 37 for its actions. The group offsets come first at 1 to 6, so
    // the font string starts at index 7.
    EXPECT_EQ(written.size(), 1u + 37u);
    EXPECT_EQ(written[1], "A k21 t2 5:$BS12_g_WOffset.0.4 3:* P3:0 P5:$BS12_g_XScale.4 -");
    // The -1 is the x of a freshly reset record, multiplied by the group's X scale; the width in
    // the line before is 0 for the same reason. The names end in element number 0 and group number
    // 4.
    EXPECT_EQ(written[2], "A k21 t2 5:$BS12_g_XOffset.0.4 3:* P3:-1 P5:$BS12_g_XScale.4 -");
    EXPECT_EQ(written[7], "A k2 t2 5:$BS64_fontRes.5 3:Arial -");
    // Emitting changes the record: these two marks tell the painter emitter that follows to take
    // font and alignment from containers. CDS_emitAllExpressions therefore has to run before the
    // element's painter is emitted.
    EXPECT_EQ(record_.dynamicFont, 1);
    EXPECT_EQ(record_.textAlignment, 128);

    // A button whose frame colour is one variable fills with it.
    CDS_resetSuperPainter(&record_, 1);
    record_.painterType = 3;
    record_.frameColour = list({{V, "c"}});
    CDS_emitAllExpressions(&record_, 0);
    // The heads are equal, so fill and frame share one list. The result is computed once and both
    // colours can refer to it.
    EXPECT_EQ(record_.fillColour.head, record_.frameColour.head);
}

// Random records: every emitter's page decodes with counts equal to records
// and the expression painter's count equal to its actions.
TEST_F(CdsEmit, RandomRecordsDecodeWithTheirCounts) {
    variables({"v0", "v1", "currentuserlevel"});
    std::mt19937 random(5600);
    // Lists of 0 to 4 entries, a third of them operators, without regard to whether the operands
    // suffice. An empty list has a null head and looks like a property that was not given.
    auto randomList = [&]() {
        Items items;
        const int n = static_cast<int>(random() % 5);
        const char *const ops[] = {"+", "AND", "NOT", "MUX(3)", ">", "LIMIT"};
        for (int i = 0; i < n; ++i)
            items.push_back(random() % 3 == 0 ? std::pair{OP, std::string(ops[random() % 6])}
                                              : std::pair{random() % 2 == 0 ? V : NV, "v" + std::to_string(random() % 2)});
        return list(items);
    };
    for (int round = 0; round < 400; ++round) {
        // Runs at the start of a round, before any list, action or point of that round is made, so
        // nothing in use is released; the reset right after it drops the record's old pointers.
        if (round % 50 == 0) MU_freeAll3();
        CdsSuperPainter &e = record_;
        CDS_resetSuperPainter(&e, 1);
        e.x = static_cast<int16_t>(random() % 700);
        e.y = static_cast<int16_t>(random() % 400);
        // Sizes run from -20 to 179, so negative and zero extents are covered as well.
        e.width = static_cast<int16_t>(static_cast<int>(random() % 200) - 20);
        e.height = static_cast<int16_t>(static_cast<int>(random() % 200) - 20);
        e.centreX = static_cast<int16_t>(random() % 50);
        HC_ClientList *lists[] = {&e.frameFlags, &e.fillFlags, &e.frameColour, &e.fillColour, &e.toggleColour,
                                  &e.textColour, &e.xPos, &e.left, &e.scale, &e.angle, &e.inputDisabled,
                                  &e.invisible, &e.fontHeightList, &e.textFlags, &e.gain};
        for (HC_ClientList *l : lists)
            if (random() % 3 == 0) *l = randomList();
        e.textKind = static_cast<uint8_t>(random() % 6);
        safe_strncpy(e.text, random() % 2 ? "v0" : "", sizeof e.text);
        e.textInput = static_cast<uint8_t>(random() % 3);
        // Two bits for each user level from 0 to 7, so 16 random bits give each level its own
        // access right.
        e.accessBits = random() & 0xFFFF;
        e.passive = static_cast<uint8_t>(random() % 2);
        e.textAlignment = static_cast<uint8_t>(random() % 2 ? 128 : random() % 16);
        const int actions = static_cast<int>(random() % 4);
        for (int i = 0; i < actions; ++i) {
            // All seven action kinds, on a PLC variable (1) or a container (5). Kind 6 is the
            // assignment and takes its value from a list, which is attached to the action just
            // appended at the tail.
            const int k = static_cast<int>(random() % 7) + 1;
            CDS_addActionToList(&e.actions, static_cast<uint32_t>(k), random() % 2 ? 1 : 5, "v1", 3, "1", 1);
            if (k == 6) {
                auto *a = static_cast<CdsAction *>(e.actions.tail->data);
                a->rvalue = randomList();
            }
        }
        // The bound is drawn again before each pass, which gives anything from 0 to 4 points and
        // favours the short lists.
        for (int i = 0; i < static_cast<int>(random() % 5); ++i)
            CDS_addPointToList(&e.points, static_cast<int>(random() % 100), static_cast<int>(random() % 100));
        // A chain of up to two groups with their own lists.
        CdsGroup groups[2] = {};
        const int depth = static_cast<int>(random() % 3);
        for (int i = 0; i < depth; ++i) {
            CdsGroup &g = groups[i];
            g.groupNumber = static_cast<uint16_t>(i + 1);
            g.width = 800;
            g.height = 480;
            g.scaleX = g.scaleY = static_cast<uint16_t>(500 + random() % 1000);
            g.frameCarriesActions = static_cast<uint8_t>(random() % 4 == 0);
            g.accessBits = random() & 0xFFFF;
            // groups[0] is the outermost group and each later one lies inside its predecessor. The
            // element is attached to the last one in use, so walking the parent pointers visits
            // the innermost group first.
            g.parent = i > 0 ? &groups[i - 1] : nullptr;
            for (HC_ClientList &l : g.expressions)
                if (random() % 4 == 0) l = randomList();
        }
        e.cdsGroup = depth > 0 ? &groups[depth - 1] : nullptr;
        // Counts that differ from what was built are logged: none may be.
        cdstest::Disassembler d("");
        Lines l;
        std::string out;
        {
            srvtest::CaptureFd capture(1);
            l = lines(
                [&] {
                    // The order follows the flow of values at run time: the groups' scales are
                    // computed first, the element's expressions and offsets read them, and the
                    // painter comes last, because it refers to the containers and relies on the
                    // marks that CDS_emitAllExpressions leaves in the record.
                    for (const CdsGroup *g = e.cdsGroup; g != nullptr; g = g->parent)
                        if (CDS_groupHasDynamicGeometry(g) != 0) CODESYSTEQWRITER_emitEventPaintersForGroupTransformation(g);
                    CDS_emitAllExpressions(&e, 0);
                    if (CDS_elementHasDynamicGeometry(&e) != 0 || e.xPos.head != nullptr)
                        CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(&e);
                    // Any emitter may meet any record, so kinds and properties that do not belong
                    // together are combined too.
                    cdstest::kEmitters[random() % cdstest::kEmitterCount](&e);
                },
                &d);
            out = capture.finish();
        }
        // The writer logs "count differs" if a painter announced other numbers of actions or rules
        // than it wrote. That would shift all that follows in the page, so one such line ends the
        // test, with the round number as the key to repeating it.
        ASSERT_EQ(out.find("count differs"), std::string::npos) << round << out;
        for (const std::string &line : l) ASSERT_EQ(line.rfind("ERROR", 0), std::string::npos) << round << " " << line;
    }
}

// --- Painter emitters -----------------------------------------------------------------------------------

TEST_F(CdsEmit, RectangleBytesBehindAHeader) {
    // Pins the exact bytes of a plain rectangle. The other tests go through the decoder, which
    // would not notice a change made to writer and decoder alike.
    record_.x = 10;
    record_.y = 20;
    record_.width = 30;
    record_.height = 40;
    const std::string bytes = page([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); });
    // 240 needs the cast because it does not fit a signed char, and a braced initializer rejects
    // such a narrowing.
    const std::string body = {23, 5, 0, 80, 20, 0, (char)240, 40, 1, 20, 8, 0, 2, 7, 3, 36, 5, 3, 0, 0, 5, 3, 0, 0, 0,
                              3, 4, 7, 0, 45, 5, 3, 0, 0, 5, 3, 0, 0, 0, 3, 4, 1, 11, 75, 5, 3, 0, 0, 3, 4, 0};
    ASSERT_GE(bytes.size(), body.size() + 2);
    // The painter is located from the end: the page closes with two bytes of its own, and the body
    // lies directly before them. Counting this way keeps the test independent of the header's
    // length. Hex text makes a mismatch readable.
    EXPECT_EQ(lvltest::hexOf(bytes.substr(bytes.size() - 2 - body.size(), body.size())), lvltest::hexOf(body));
    // The passive form: marker 36 alone.
    record_.passive = 1;
    // A passive element keeps the first action but loses the k45 one, which stands for an element
    // that takes input and has no action of its own.
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); }),
              (Lines{"P 1 20 10,20 30x40", "A k36 t3 3: 3: -", "R k75 3: -"}));
}

// One row for each rule of the painter emitters. fill sets the properties on a freshly reset
// record, emit writes it, and want lists the painter, its actions in order and then its repaint
// rules.
TEST_F(CdsEmit, PainterBodies) {
    variables({"v", "speed", "currentuserlevel", "hv", "w", "a1", "a2"});
    struct Row {
        const char *name;
        // Filling is a function and not a ready record because the lists and actions have to be
        // allocated after the MU_freeAll3 at the start of the row's pass; lists built along with
        // the table would be released before use.
        std::function<void(CdsSuperPainter &)> fill;
        std::function<void(CdsSuperPainter *)> emit;
        Lines want;
    };
    // The lines that recur in the table. m36 and r75 are part of each painter here, while m45
    // shows up in the rows whose element is not passive and has no action of its own.
    const std::string m36 = "A k36 t3 3: 3: -", m45 = "A k45 t0 3: 3: -", r75 = "R k75 3: -";
    const std::vector<Row> rows = {
        {"one write action comes before marker 36",
         [&](CdsSuperPainter &e) { CDS_addActionToList(&e.actions, 1, 1, "v", 3, "5", 1); },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", "A k2 t1 1:v 3:5 -", m36, r75}},
        {"two write actions follow marker 36",
         [&](CdsSuperPainter &e) {
             // The number of writes decides their place: a single one stands before marker 36, as
             // in the row above, while two or more follow it in the order they were added.
             CDS_addActionToList(&e.actions, 1, 1, "v", 3, "5", 1);
             CDS_addActionToList(&e.actions, 1, 1, "v", 3, "6", 1);
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, "A k2 t1 1:v 3:5 -", "A k2 t1 1:v 3:6 -", r75}},
        {"a tap on a variable", [&](CdsSuperPainter &e) { CDS_addActionToList(&e.actions, 3, 1, "v", 0, nullptr, 1); },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", "A k2 t0 1:v 3:1 -", "A k40 t0 3: 3:200 -", "A k2 t1 1:v 3:0 -", m36, r75}},
        {"a tap on a container",
         [&](CdsSuperPainter &e) { CDS_addActionToList(&e.actions, 3, 5, "$BS2_t", 0, nullptr, 1); },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", "A k2 t0 5:$BS2_t 3:1 -", "A k2 t1 5:$BS2_t 3:0 -", m36, r75}},
        {"an assign of a NOT-folded entry",
         [&](CdsSuperPainter &e) {
             CDS_addActionToList(&e.actions, 6, 1, "hv", 0, nullptr, 1);
             // The value list is set on the action afterwards, as CDS_addActionToList has no
             // parameter for it. The negated entry cannot be copied as it is, so the assignment
             // becomes a ! operation on v.
             static_cast<CdsAction *>(e.actions.head->data)->rvalue = list({{NV, "v"}});
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", "A k21 t1 1:hv 3:! P1:v -", m36, r75}},
        {"access levels: level 1 read only, level 2 none",
         [&](CdsSuperPainter &e) { e.accessBits = 1u << 2 | 3u << 4; }, CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, m45, "A k15 t3 3: 3: (1 3:1 1:currentuserlevel)",
          "A k15 t3 3: 3: (1 3:2 1:currentuserlevel)", r75, "R k2 3: (1 3:2 1:currentuserlevel)"}},
        {"a button with a text, a toggle, a font colour and centred text",
         [&](CdsSuperPainter &e) {
             e.textKind = 3;
             safe_strncpy(e.text, "Go", sizeof e.text);
             CDS_addActionToList(&e.actions, 2, 1, "v", 0, nullptr, 1);
             e.fontColourFlag = 1;
             // Colours are stored with red in the lowest byte and written as #RRGGBB, so 0x0000FF
             // comes out as #FF0000. A value with equal outer bytes would hide a swap.
             e.fontColor = 0x0000FF;
             // The toggle above gives the button both an action and a look: k19 flips v, and the
             // rule k70 applies while v equals 1.
             e.textAlignment = 3;
         },
         CODESYSTEQWRITER_emitButtonPainter,
         {"P 3 22 10,20 30x40", "A k19 t1 3: 1:v -", m36, "R k1 3:Go -", "R k76 3: -", "R k62 11:#FF0000 -",
          "R k6 3: -", "R k7 3: -", r75, "R k70 3: (1 1:v 3:1)"}},
        {"a text field with input is PLC-ID 24 and opens the keypad",
         [&](CdsSuperPainter &e) {
             e.textKind = 1;
             // textInput turns the field from PLC-ID 26 into 24 and adds the keypad action. The
             // title travels through the container _KEYPAD_TEXT, which is written by the action
             // right after it.
             e.textInput = 1;
             safe_strncpy(e.text, "v", sizeof e.text);
             safe_strncpy(e.keypadTitle, "Speed", sizeof e.keypadTitle);
         },
         CODESYSTEQWRITER_emitTextfieldPainter,
         {"P 5 24 10,20 30x40", m36, "A k3 t0 3: 3: -", "A k2 t0 5:_KEYPAD_TEXT 3:Speed -", "R k5 1:v -",
          "R k76 3: -", r75}},
        {"an enumeration toggle", [&](CdsSuperPainter &e) {
             // Kind 33 writes two text rules. The first shows the label picked by the current
             // value, the second shows the plain value and applies while $BS12_toggleSrc.4 equals
             // 1, where 4 is the painter number. Being later, the second one overrides the first.
             e.textKind = 33;
             safe_strncpy(e.text, "speed", sizeof e.text);
             e.painterNo = 4;
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, m45, "R k5 5:$BS64_enum_speed[@CO_speed@] -",
          "R k5 1:speed (1 5:$BS12_toggleSrc.4 3:1)", r75}},
        {"the frame colour list copied to a button's fill",
         [&](CdsSuperPainter &e) {
             e.painterType = 3;
             e.elementNo2 = 2;
             e.frameColour = list({{V, "v"}, {C, "2"}, {OP, "*"}});
         },
         [](CdsSuperPainter *e) {
             // The expressions have to go first: they compute $BS12_outColRes.2 and hand the frame
             // list to the button's fill. The painter then finds a list for both colours and
             // refers to the same container twice.
             CDS_emitAllExpressions(e, 0);
             CODESYSTEQWRITER_emitButtonPainter(e);
         },
         {"P 6 27 10,20 30x30", "A k21 t2 5:$BS12_outColRes.2 3:* P1:v P3:2 -", "P 3 22 10,20 30x40", m36, m45,
          r75, "R k39 5:$BS12_outColRes.2 -", "R k38 5:$BS12_outColRes.2 -"}},
        {"a hide list with a tap: both comparisons",
         [&](CdsSuperPainter &e) {
             e.elementNo2 = 3;
             e.invisible = list({{V, "hv"}});
             // Action kind 4 is the tap turned round: 0 with trigger 0, then 1 with trigger 1. The
             // disabling action needs both comparisons, hv equal to 1 and the container back at 1,
             // so the element stays operable while the tap is under way and its second write is
             // not lost. Hiding depends on hv alone.
             CDS_addActionToList(&e.actions, 4, 5, "$BS2_t", 0, nullptr, 1);
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", "A k2 t0 5:$BS2_t 3:0 -", "A k2 t1 5:$BS2_t 3:1 -", m36,
          "A k15 t3 3: 3: L1(1 3:1 1:hv)(1 5:$BS2_t 3:1)", r75, "R k2 3: (1 3:1 1:hv)"}},
        // The repaint rules of the other kinds and properties.
        {"a pie chart with both angles and no arc",
         [&](CdsSuperPainter &e) {
             // A pie takes its angles through k34 and k35, from a variable or as a constant.
             // frameMode is 0 here, which adds k47; the arc in the next row sets it to 1 and does
             // without. There the missing start angle is still written, as an empty constant, next
             // to the end angle.
             e.painterType = 82;
             e.startAngle = list({{V, "a1"}});
             e.endAngle = list({{C, "90"}});
         },
         CODESYSTEQWRITER_emitOvalPainter,
         {"P 7 29 10,20 30x40", m36, m45, r75, "R k34 1:a1 -", "R k35 3:90 -", "R k47 3:4 -"}},
        {"a pie arc with only an end angle",
         [&](CdsSuperPainter &e) {
             e.painterType = 82;
             e.frameMode = 1;
             e.endAngle = list({{V, "a2"}});
         },
         CODESYSTEQWRITER_emitOvalPainter, {"P 7 29 10,20 30x40", m36, m45, r75, "R k34 3: -", "R k35 1:a2 -"}},
        {"a round rectangle", [&](CdsSuperPainter &e) { e.painterType = 81; }, CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, m45, r75, "R k45 3: -"}},
        {"TCR format from the type id, limits and gain",
         [&](CdsSuperPainter &e) {
             e.textKind = 1;
             safe_strncpy(e.text, "v", sizeof e.text);
             // Without an explicit format the type id supplies one, here "float". Limits with one
             // entry are written directly; the maximum has three entries, and the rule for it
             // holds an empty constant.
             e.typeId = 6;
             e.inputMin = list({{C, "0"}});
             e.inputMax = list({{V, "v"}, {C, "2"}, {OP, "*"}});
             e.offset = list({{C, "5"}});
             e.keypadKind = 2;
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, "A k45 t0 3: 3: -", "R k5 1:v -", r75, "R k80 3:float -", "R k81 3:0 -",
          "R k82 3: -", "R k95 3:5 -", "R k72 3:alphapad.vad -"}},
        {"a file viewer with a format and a drop-down list",
         [&](CdsSuperPainter &e) {
             safe_strncpy(e.format, "fmt", sizeof e.format);
             safe_strncpy(e.fileName, "list.txt", sizeof e.fileName);
             // The drop-down takes three names: the file it lists, the container that receives the
             // selection, and the format, which is addressed as a container too.
             safe_strncpy(e.text, "$BS2_sel", sizeof e.text);
         },
         CODESYSTEQWRITER_emitDropdownPainter,
         {"P 15 36 10,20 30x40", m36, "A k8 t0 3: 3: P3:list.txt -", "A k6 t0 5:$BS2_sel 3: -",
          "A k7 t0 5:fmt 3: -", r75}},
        {"a file viewer without a format", [&](CdsSuperPainter &) {}, CODESYSTEQWRITER_emitFileViewerPainter,
         {"P 9 28 10,20 30x40", m36, "A k45 t0 3: 3: -", r75, "R k12 3: -", "R k50 3: -"}},
        {"lists by the single-entry rule and by their containers",
         [&](CdsSuperPainter &e) {
             // The two numbers differ on purpose of telling them apart: the position offsets use
             // elementNo and end in .3, fill flags and colours use elementNo2 and end in .4.
             e.elementNo = 3;
             e.elementNo2 = 4;
             e.frameFlags = list({{V, "v"}});
             e.fillFlags = list({{V, "v"}, {V, "w"}, {OP, "AND"}});
             e.fillColour = list({{V, "v"}});
             e.frameColour = list({{V, "v"}, {C, "1"}, {OP, "+"}});
             e.lineWidthList = list({{C, "3"}});
             // Positions refer to their containers even with one entry, whereas the width offset
             // with one entry refers to v itself. The single-entry rule therefore does not hold
             // for all properties.
             e.xPos = list({{V, "v"}});
             e.yPos = list({{V, "w"}});
             e.widthOffset = list({{V, "v"}});
             e.passive = 1;
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, r75, "R k41 3: (3 5:$BS12_interiorFillFlagRes.4 3:1)", "R k92 1:v -",
          "R k39 1:v -", "R k38 5:$BS12_outColRes.4 -", "R k84 3:3 -", "R k52 5:$BS12_xOffRes.3 -",
          "R k53 5:$BS12_yOffRes.3 -", "R k54 1:v -"}},
        {"an alarm toggle with static alarm colours",
         [&](CdsSuperPainter &e) {
             e.elementNo2 = 6;
             // One condition, v equal to 1, guards four rules: the two alarm colours and the flags
             // that make frame and fill visible. Without the last two an element drawn without
             // fill would show no alarm.
             e.toggleColour = list({{V, "v"}});
             e.frameAlarmColor = 0x0000FF;
             e.fillAlarmColor = 0x00FF00;
             e.passive = 1;
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, r75, "R k38 11:#FF0000 (1 3:1 1:v)", "R k39 11:#00FF00 (1 3:1 1:v)",
          "R k41 3: (1 3:1 1:v)", "R k40 3: (1 3:1 1:v)"}},
        {"dynamic geometry, a rotated polygon and its centre offsets",
         [&](CdsSuperPainter &e) {
             e.elementNo = 2;
             // A dynamic edge brings in all four offset containers. The angle of a polygon is
             // passed on as it is in k56, together with the centre offsets, as its points are
             // turned when it is drawn.
             e.left = list({{V, "v"}});
             e.angle = list({{V, "w"}});
             e.passive = 1;
         },
         CODESYSTEQWRITER_emitPolygonPainter,
         {"P 8 30 10,20 30x40", m36, r75, "R k52 5:$BS12_XOffset.2 -", "R k53 5:$BS12_YOffset.2 -",
          "R k54 5:$BS12_WOffset.2 -", "R k55 5:$BS12_HOffset.2 -", "R k56 1:w -", "R k31 3: -",
          "R k63 5:$BS12_CXOffset.2 -", "R k64 5:$BS12_CYOffset.2 -"}},
        {"a rotated rectangle moves its point",
         [&](CdsSuperPainter &e) {
             e.elementNo = 2;
             // A rectangle is not turned itself: the angle just shifts its position, through the
             // two results of the rotation that the expression painter computes.
             e.angle = list({{V, "w"}});
             e.passive = 1;
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, r75, "R k52 5:$BS12_rotResX.2 -", "R k53 5:$BS12_rotResY.2 -"}},
        {"format, dynamic font, hide of a passive painter without input (no disable action), transparency",
         [&](CdsSuperPainter &e) {
             e.painterNo = 8;
             e.elementNo2 = 9;
             e.textKind = 3;
             safe_strncpy(e.text, "t", sizeof e.text);
             safe_strncpy(e.format, "%d", sizeof e.format);
             e.dynamicFont = 1;
             // A negated single entry hides the element while v equals 0. As the element is
             // passive there is no input to block, so the k15 action that accompanies hiding
             // elsewhere is missing.
             e.invisible = list({{NV, "v"}});
             e.transparent = 1;
             e.transparencyColor = 0x010203;
             e.passive = 1;
         },
         CODESYSTEQWRITER_emitRectanglePainter,
         {"P 1 20 10,20 30x40", m36, "R k5 3:t -", r75, "R k67 3:%d -",
          "R k42 5:$BS64_fontRes.8 -", "R k2 3: (1 3:0 1:v)", "R k68 11:#030201 -"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Lists of the previous row are released and the record is reset before fill runs, so a
        // row depends on its own settings alone and rows can be added or moved freely.
        MU_freeAll3();
        CDS_resetSuperPainter(&record_, 1);
        record_.x = 10;
        record_.y = 20;
        record_.width = 30;
        record_.height = 40;
        row.fill(record_);
        std::string out;
        Lines got;
        {
            srvtest::CaptureFd capture(1);
            got = lines([&] { row.emit(&record_); });
            out = capture.finish();
        }
        EXPECT_EQ(got, row.want);
        // The decoded lines can match while the announced counts do not, so the writer's log is
        // checked as well.
        EXPECT_EQ(out.find("count differs"), std::string::npos) << out;
    }
}

// An element inherits the rules of all groups around it, the innermost first: the inner group's
// disable, hide and geometry rules stand before the outer group's position and access rules. The
// element is passive, yet the k15 actions of its groups are written.
TEST_F(CdsEmit, GroupRulesInnermostFirst) {
    variables({"gh", "gd", "currentuserlevel"});
    CdsGroup outer{}, inner{};
    outer.groupNumber = 1;
    outer.width = inner.width = 800;
    outer.height = inner.height = 480;
    outer.accessBits = 3u << 6; // level 3 without access
    // One entry, but a position, so the rule refers to the container $BS12_g_xOffRes.1 of group 1.
    outer.expressions[CDS_G_XPOS] = list({{V, "gh"}});
    inner.groupNumber = 2;
    inner.parent = &outer;
    inner.expressions[CDS_G_DISABLED] = list({{V, "gd"}});
    // Three entries are tested through $BS12_g_hideRes.2 with "not equal to 0", while the single
    // entry of the disable list is compared directly with 1.
    inner.expressions[CDS_G_INVISIBLE] = list({{V, "gh"}, {V, "gd"}, {OP, "OR"}});
    inner.expressions[CDS_G_SCALE] = list({{C, "500"}});
    inner.expressions[CDS_G_ANGLE] = list({{V, "gd"}});
    record_.cdsGroup = &inner;
    // Offsets of an element inside a group carry both numbers, so 7.2 is element 7 in group 2. The
    // rotation results belong to the group alone and end in .2.
    record_.elementNo = 7;
    record_.x = 10;
    record_.y = 20;
    record_.width = 30;
    record_.height = 40;
    record_.passive = 1;
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); }),
              (Lines{"P 1 20 10,20 30x40", "A k36 t3 3: 3: -", "A k15 t3 3: 3: (1 3:1 1:gd)",
                     "A k15 t3 3: 3: (3 5:$BS12_g_hideRes.2 3:0)", "A k15 t3 3: 3: (1 3:3 1:currentuserlevel)",
                     "R k75 3: -", "R k2 3: (3 5:$BS12_g_hideRes.2 3:0)", "R k52 5:$BS12_g_XOffset.7.2 -",
                     "R k53 5:$BS12_g_YOffset.7.2 -", "R k54 5:$BS12_g_WOffset.7.2 -",
                     "R k55 5:$BS12_g_HOffset.7.2 -", "R k52 5:$BS12_g_rotResX.2 -", "R k53 5:$BS12_g_rotResY.2 -",
                     "R k52 5:$BS12_g_xOffRes.1 -", "R k2 3: (1 3:3 1:currentuserlevel)"}));
}

// A line runs from (x + w, y) to (x, y + h). Its frame is normalised separately: for 10,20 with
// size 5,-8 the frame becomes 10,12 with size 5x8, while the points stay (15,20) and (10,12) and
// so keep the direction of the line.
TEST_F(CdsEmit, LineCornersAndPointTails) {
    struct Row {
        int x, y, w, h;
        const char *head;
        std::vector<std::pair<int, int>> points;
    } rows[] = {
        {10, 20, 5, 8, "P 13 34 10,20 5x8", {{15, 20}, {10, 28}}},
        {10, 20, 5, -8, "P 13 34 10,12 5x8", {{15, 20}, {10, 12}}},
        {10, 20, -5, 8, "P 13 34 5,20 5x8", {{5, 20}, {10, 28}}},
        {10, 20, -5, -8, "P 13 34 5,12 5x8", {{5, 20}, {10, 12}}},
    };
    for (const Row &row : rows) {
        CDS_resetSuperPainter(&record_, 1);
        record_.x = static_cast<int16_t>(row.x);
        record_.y = static_cast<int16_t>(row.y);
        record_.width = static_cast<int16_t>(row.w);
        record_.height = static_cast<int16_t>(row.h);
        cdstest::Disassembler d("");
        const Lines l = lines([&] { CODESYSTEQWRITER_emitLinePainter(&record_); }, &d);
        // Guards the access to l[0], which would be undefined if the painter had been dropped.
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0], row.head);
        EXPECT_EQ(d.points, row.points) << row.w << "," << row.h;
    }
    // A polygon of width 0 gets width 1; a polyline's tail counts its points,
    // not the count the element claimed.
    CDS_resetSuperPainter(&record_, 1);
    record_.x = 10;
    record_.y = 10;
    record_.height = 30;
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitPolygonPainter(&record_); })[0], "P 8 30 10,10 1x30");
    CDS_resetSuperPainter(&record_, 1);
    record_.x = 10;
    record_.y = 10;
    record_.width = 0;
    record_.height = 30;
    // Three points against a claimed count of 7. The tail has to be written from the list, as a
    // reader that trusted 7 would take the bytes behind the points for points.
    for (int i = 0; i < 3; ++i) CDS_addPointToList(&record_.points, 10 + i, 20 + i);
    record_.pointCount = 7;
    cdstest::Disassembler d("");
    const Lines l = lines([&] { CODESYSTEQWRITER_emitPolylinePainter(&record_); }, &d);
    EXPECT_EQ(l[0], "P 13 34 10,10 1x30");
    // A text field without input is PLC-ID 26.
    CDS_resetSuperPainter(&record_, 1);
    record_.x = record_.y = 10;
    record_.width = record_.height = 20;
    record_.textKind = 3;
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitTextfieldPainter(&record_); })[0], "P 5 26 10,10 20x20");
    // d still holds the polyline decoded above, because the text field was read by another
    // decoder; resetting the record in between does not matter either.
    EXPECT_EQ(d.points, (std::vector<std::pair<int, int>>{{10, 20}, {11, 21}, {12, 22}}));
}

// With frameCarriesActions set, the group's frame acts in place of its members: the two writes to
// v given to the element do not appear in its painter. The group's hide and disable rules still
// apply to it.
TEST_F(CdsEmit, ElementInAnActingGroupAndDecorators) {
    variables({"v", "currentuserlevel"});
    CdsGroup g{};
    g.groupNumber = 2;
    g.width = 800;
    g.height = 480;
    g.frameCarriesActions = 1;
    g.scaleX = g.scaleY = 1000;
    g.expressions[CDS_G_INVISIBLE] = list({{V, "v"}});
    record_.cdsGroup = &g;
    record_.x = 10;
    record_.y = 20;
    record_.width = 30;
    record_.height = 40;
    CDS_addActionToList(&record_.actions, 1, 1, "v", 3, "5", 1);
    CDS_addActionToList(&record_.actions, 1, 1, "v", 3, "6", 1);
    // A decorator adds records at the end of a painter's actions or rules. It consists of the
    // number of records, the function that writes them and an argument for it. The number goes
    // into the painter's counts before the function is called, so both have to agree.
    record_.actionDecorator = CdsDecorator{2, [](CdsSuperPainter *, void *) {
                                               writeSourceToDest(VadDest{"$BS2_d", VT_CO}, VadSource{"1", VT_STRING}, 1);
                                               writeSourceToDest(VadDest{"$BS2_d", VT_CO}, VadSource{"2", VT_STRING}, 1);
                                           },
                                           nullptr};
    record_.repaintDecorator = CdsDecorator{1, [](CdsSuperPainter *, void *) {
                                                writeRepaintHeader(1, VT_STRING, "x");
                                                // A rule consists of its header and a condition; 4
                                                // stands for no condition and prints as "-". Leaving
                                                // it out would make the reader take the next record
                                                // for the condition.
                                                writeConditionHeader(4);
                                            },
                                            nullptr};
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); }),
              (Lines{"P 1 20 10,20 30x40", "A k36 t3 3: 3: -", "A k15 t3 3: 3: (1 3:1 1:v)",
                     "A k2 t1 5:$BS2_d 3:1 -", "A k2 t1 5:$BS2_d 3:2 -", "R k75 3: -",
                     "R k2 3: (1 3:1 1:v)", "R k1 3:x -"}));
    // A decorator that writes other than its count is logged and the page
    // still reads.
    record_.actionDecorator.count = 5;
    // The decorator still writes two actions while it claims five. The mismatch has to be logged
    // with the painter's name, and the page has to remain decodable.
    std::string out;
    Lines got;
    {
        srvtest::CaptureFd capture(1);
        got = lines([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); });
        out = capture.finish();
    }
    EXPECT_NE(out.find("CoDeSys: count differs in rectangle"), std::string::npos) << out;
    for (const std::string &line : got) EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;
}

// In the cell line lists three places matter here: entry 1 is the reference, entry 3 goes to k87
// and entry 5 to k88. The other entries hold their own index, so a wrong place would show up as an
// unexpected number.
TEST_F(CdsEmit, CellLineModeInsideAScaledGroup) {
    variables({"top", "bottom"});
    CdsGroup g{};
    g.width = 800;
    g.height = 480;
    g.scaleX = g.scaleY = 500;
    record_.cdsGroup = &g;
    record_.x = 10;
    record_.y = 20;
    record_.width = 30;
    record_.height = 40;
    record_.passive = 1;
    record_.cellLineMode = 2;
    Items cell;
    for (int i = 0; i < 14; ++i) cell.push_back({C, std::to_string(i)});
    cell[1] = {V, "top"};
    cell[3] = {C, "v3"};
    // The group scale of 500 thousandths turns 120 into 60 in the first check; without a group it
    // stays 120 in the second.
    cell[5] = {C, "120"};
    record_.top = list(cell);
    cell[1] = {V, "bottom"};
    // The bottom list differs from the top one in its reference. Mode 2 adds that as k86, after
    // the values shared by both.
    record_.bottom = list(cell);
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); }),
              (Lines{"P 1 20 10,20 30x40", "A k36 t3 3: 3: -", "R k75 3: -", "R k85 1:top -", "R k87 3:v3 -",
                     "R k88 3:60 -", "R k86 1:bottom -"}));
    // Outside a group the value is unscaled; mode 1 has no bottom reference.
    record_.cdsGroup = nullptr;
    record_.cellLineMode = 1;
    EXPECT_EQ(lines([&] { CODESYSTEQWRITER_emitRectanglePainter(&record_); }),
              (Lines{"P 1 20 10,20 30x40", "A k36 t3 3: 3: -", "R k75 3: -", "R k85 1:top -", "R k87 3:v3 -",
                     "R k88 3:120 -"}));
}

// A page of every kind whose loader exists is read by the real reader.
TEST_F(CdsEmit, EmittedPagesLoad) {
    variables({"v"});
    void (*const emitters[])(CdsSuperPainter *) = {CODESYSTEQWRITER_emitRectanglePainter,
                                                     CODESYSTEQWRITER_emitButtonPainter,
                                                     CODESYSTEQWRITER_emitImagePainter,
                                                     CODESYSTEQWRITER_emitDropdownPainter,
                                                     CODESYSTEQWRITER_emitFileViewerPainter};
    // Each emitter is preceded by the expression painter, and the three-entry fill colour makes
    // sure that one is really written. Five kinds with two painters each give the ten objects
    // expected at the end.
    const std::string bytes = page([&] {
        for (auto emit : emitters) {
            CDS_resetSuperPainter(&record_, 1);
            record_.x = 10;
            record_.y = 20;
            record_.width = 100;
            record_.height = 40;
            record_.textKind = 3;
            safe_strncpy(record_.text, "t", sizeof record_.text);
            record_.fillColour = list({{V, "v"}, {C, "1"}, {OP, "+"}});
            CDS_emitAllExpressions(&record_, 0);
            emit(&record_);
        }
    });
    lvltest::fakeSetFile("load.vad", bytes);
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(VM_loadVadFile("load.vad", 1, 0), 0);
    const std::string out = capture.finish();
    // The return value alone is not enough, as the reader also reports through vad_errno; the
    // captured output is printed if it does.
    EXPECT_EQ(Pevrix.vad_errno, 0) << out;
    EXPECT_EQ(OB_HowManyObjects(), 10);
}

TEST_F(CdsEmit, BadInputStaysBounded) {
    variables({"v"});
    auto clean = [](const Lines &l) {
        for (const std::string &line : l)
            if (line.rfind("ERROR", 0) == 0) return false;
        return true;
    };
    // Texts of 2,047 characters, as a text and as an enumeration toggle.
    const std::string longText(2047, 'x');
    // 2,047 characters and the terminating zero fill the text field of the record to its last
    // byte. Kind 33 writes two text rules where kind 3 writes one, hence seven lines against six.
    for (uint8_t kind : {3, 33}) {
        CDS_resetSuperPainter(&record_, 1);
        record_.x = record_.y = 10;
        record_.width = record_.height = 20;
        record_.textKind = kind;
        safe_strncpy(record_.text, longText.c_str(), sizeof record_.text);
        EXPECT_EQ(std::strlen(record_.text), 2047u);
        const Lines l = lines([&] { CODESYSTEQWRITER_emitTextfieldPainter(&record_); });
        EXPECT_TRUE(clean(l));
        EXPECT_EQ(l.size(), kind == 33 ? 7u : 6u) << int(kind);
    }
    // Sizes of -32768.
    for (auto emit : {CODESYSTEQWRITER_emitLinePainter, CODESYSTEQWRITER_emitRectanglePainter,
                      CODESYSTEQWRITER_emitPolygonPainter}) {
        CDS_resetSuperPainter(&record_, 1);
        record_.x = 100;
        record_.y = 100;
        // -32768 is the one 16-bit value without a positive counterpart, so turning a negative
        // size round has to be done in a wider type.
        record_.width = -32768;
        record_.height = -32768;
        EXPECT_TRUE(clean(lines([&] { emit(&record_); })));
    }
    // 100,000 points: the painter is dropped with one error line.
    CDS_resetSuperPainter(&record_, 1);
    record_.x = record_.y = 10;
    record_.width = record_.height = 20;
    // The coordinates wrap at 500 and 300 and stay within the page, so it is the number of points
    // that makes the painter too large.
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(CDS_addPointToList(&record_.points, i % 500, i % 300), 0);
    std::string out;
    Lines l;
    {
        srvtest::CaptureFd capture(1);
        l = lines([&] { CODESYSTEQWRITER_emitPolylinePainter(&record_); });
        out = capture.finish();
    }
    // The painter is gone as a whole: no header without its points remains in the page, which
    // would leave the reader out of step.
    EXPECT_EQ(l, Lines{});
    EXPECT_NE(out.find("polyline dropped"), std::string::npos) << out;
    // Releases the 100,000 points. record_ still refers to them and is reset before it is used
    // again.
    MU_freeAll3();
    // An event painter of more than 65,535 actions is dropped too.
    {
        srvtest::CaptureFd capture(1);
        l = lines([&] {
            CODESYSTEQWRITER_emitBeginEventPainter(70000, 0, 0);
            // All 70,000 actions are really written, so the announced count is correct and the
            // size alone is the reason for dropping the painter. Its records have to be discarded
            // with it.
            for (int i = 0; i < 70000; ++i) writeSourceToDest(VadDest{"$BS2_x", VT_CO}, VadSource{"1", VT_STRING}, 2);
            CODESYSTEQWRITER_emitEndEventPainter();
        });
        out = capture.finish();
    }
    EXPECT_EQ(l, Lines{});
    EXPECT_NE(out.find("event painter of 70000 actions dropped"), std::string::npos) << out;
    // A list of 10,000 entries and an operator claiming 99,999 operands.
    Items items = {{CO, "$BS2_x"}};
    // 4,999 passes add an operand and an operator each; with the first operand and the final
    // operator that makes 10,000 entries.
    for (int i = 1; i < 5000; ++i) {
        items.push_back({CO, "$BS2_x"});
        items.push_back({OP, i % 2 ? "+" : "AND"});
    }
    items.push_back({OP, "AND(99999)"});
    const HC_ClientList big = list(items);
    // The count in an operator word is limited to CDS_MAX_OPERANDS, so a word from the page cannot
    // make the emitter loop or allocate without bound.
    EXPECT_EQ(CDS_getNumberOfOperands("AND(99999)"), CDS_MAX_OPERANDS);
    // Counting and emitting have to treat the limit in the same way, or the header of the event
    // painter would announce a wrong number.
    EXPECT_EQ(actionsWritten([&] { CODESYSTEQWRITER_emitExpression(&big, "R", VT_CO, 2, 0); }),
              CDS_numberOfActionsForExpression(&big));
    CDS_resetSuperPainter(&record_, 1);
    record_.fillColour = big;
    {
        srvtest::CaptureFd capture(1);
        EXPECT_TRUE(clean(lines([&] { CDS_emitAllExpressions(&record_, 0); })));
        out = capture.finish();
    }
    EXPECT_EQ(out.find("count differs"), std::string::npos);
}

// --- Page begin ----------------------------------------------------------------------------------------

TEST_F(CdsEmit, PageBeginTakesTheJumpParameters) {
    // The jump parameters are name and value pairs in brackets, joined by := or <=. Blanks around
    // both are dropped. The opening bracket is required, the closing one is not. A pair without a
    // name or a value is skipped and the next one is still read: "(A:=, B:=2)" yields B alone.
    struct Row {
        const char *jump;
        std::vector<std::pair<std::string, std::string>> placeholders;
    } rows[] = {
        {"(A:=1, B:= 2 )", {{"A", "1"}, {"B", "2"}}},
        {"(A:=, B:=2)", {{"B", "2"}}},
        {"(A:=1", {{"A", "1"}}},
        {"(:=2)", {}},
        {"(A<", {}},
        {"(A", {}},
        {"A:=1", {}},
        {"( x <= 7 ,y:=z)", {{"x", "7"}, {"y", "z"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.jump);
        MU_freeAll3();
        // The parameters reach the page begin through this container, so it has to be written
        // before CODESYSCONV_begin is called.
        HT_writeContainer("$BS512_viewjumpparams", row.jump);
        ASSERT_EQ(CODESYSCONV_begin("p.vad"), 1);
        std::vector<std::pair<std::string, std::string>> got;
        for (const HC_Cell *c = gPlaceholderList.head; c != nullptr; c = c->next) {
            const auto *p = static_cast<const CdsPlaceholder *>(c->data);
            // -1 marks these placeholders as belonging to the page as a whole and not to a nesting
            // depth inside it.
            EXPECT_EQ(p->depth, -1);
            got.emplace_back(p->name, p->value);
        }
        EXPECT_EQ(got, row.placeholders);
        // The page begin consumes the parameters. If the text stayed, the next page would start
        // with the placeholders of this jump.
        EXPECT_EQ(co("$BS512_viewjumpparams"), "");
        // CODESYSCONV_begin leaves the page open for the elements; it has to be closed before the
        // next row begins another one.
        CODESYSTEQWRITER_closeVad();
    }
}

// Covers the two forms of the reset: 1 starts from the defaults, 0 prepares the next element and
// keeps what it inherits. The page begin supplies the record behind SuperPainter and the first
// defaults.
TEST_F(CdsEmit, ResetFreshAndInherited) {
    MU_freeAll3();
    ASSERT_EQ(CODESYSCONV_begin("p.vad"), 1);
    CODESYSTEQWRITER_closeVad();
    CdsSuperPainter &e = *SuperPainter;
    EXPECT_EQ(e.fontSize, 12);
    EXPECT_EQ(e.lineWidth, 1);
    EXPECT_EQ(e.x, -1);
    EXPECT_EQ(e.typeId, -1);
    EXPECT_EQ(e.formatType, VT_STRING);
    // Remembered because the reset takes the next number from the shared counter, and the painter
    // number makes the names of per-painter containers distinct.
    const uint16_t painterNo = myCodesys->painterNo;
    CdsGroup g{};
    e.cdsGroup = &g;
    e.groupDepth = 2;
    e.lineWidth = 3;
    e.fillColor = 0x112233;
    e.lineColor = 0x445566;
    e.fontColor = 0x778899;
    e.fontFlags = 5;
    e.fontSize = 20;
    e.textAlignment = 3;
    e.cellNumber = 7;
    safe_strncpy(e.fontName, "Courier", sizeof e.fontName);
    safe_strncpy(e.text, "old", sizeof e.text);
    e.fillColour = list({{V, "v"}});
    // Kept are the group and its depth, line width, fill and line colour, font flags and size,
    // alignment and cell number. Font colour, font name, text and the lists start afresh, so an
    // expression of one element cannot act on the next.
    CDS_initSuperPainter(0);
    EXPECT_EQ(myCodesys->painterNo, painterNo + 1);
    EXPECT_EQ(e.painterNo, painterNo + 1);
    EXPECT_EQ(e.cdsGroup, &g);
    EXPECT_EQ(e.groupDepth, 2);
    EXPECT_EQ(e.lineWidth, 3);
    EXPECT_EQ(e.fillColor, 0x112233u);
    EXPECT_EQ(e.lineColor, 0x445566u);
    EXPECT_EQ(e.fontColor, 0u);
    EXPECT_EQ(e.fontFlags, 5);
    EXPECT_EQ(e.fontSize, 20);
    EXPECT_EQ(e.textAlignment, 3);
    EXPECT_EQ(e.cellNumber, 7);
    EXPECT_STREQ(e.fontName, "Arial");
    EXPECT_STREQ(e.text, "");
    EXPECT_EQ(e.fillColour.head, nullptr);
    // Now the inherited values go as well. This also removes the pointer to g, a local variable,
    // from the shared record before the test returns.
    CDS_initSuperPainter(1);
    EXPECT_EQ(e.cdsGroup, nullptr);
    EXPECT_EQ(e.groupDepth, 0);
    EXPECT_EQ(e.fontSize, 12);
    EXPECT_EQ(e.fillColor, 0u);
}

} // namespace
