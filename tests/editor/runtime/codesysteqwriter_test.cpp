// The VAD writer: its byte forms read back by the reader, the page header,
// groups, records and conditions, the converter's shorthands and element
// fitting, the editor's selection buttons, CODESYS names, and pages that
// cannot be written whole.
#include "editor/runtime/htmlif.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/reader_test_util.h"

#include "editor/call_record.h"
#include "editor/codesys/codesys_utils.h"
#include "editor/runtime/codesysteqwriter.h"
#include "records_util.h"
#include "editor/graphics/mpainter.h"

#include <functional>
#include <initializer_list>
#include <vector>
#include "editor/codesys/codesys_model.h"

namespace {

// Hexadecimal digits of a spaced listing ("07 04 02") as hexOf gives them.
std::string H(const std::string &spaced) {
    std::string out;
    // Expected bytes can be written spaced and in capitals, while the comparison runs on plain
    // lower-case digits.
    for (char c : spaced)
        if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
// A UTF string's form: the length and the bytes.
std::string U(const std::string &text) {
    std::string s;
    // The length goes high byte first: "Temp1" becomes 00 05 54 65 6D 70 31.
    s += static_cast<char>(text.size() >> 8);
    s += static_cast<char>(text.size() & 0xFF);
    return lvltest::hexOf(s + text);
}

class VadWriter : public vadtest::ReaderTest {
  protected:
    void TearDown() override {
        // An assertion that fails halfway leaves its page open, and the writer refuses a second
        // one, so the next test could not start. With no page open the call just returns 0.
        CODESYSTEQWRITER_closeVad();
        Pevrix.codesysMode = 0;
        SI_clearAnswers();
        cds_currentTableRow = cds_currentTableNr = 0;
        vadtest::ReaderTest::TearDown();
    }
    // What the body writes into a page, without the end element.
    std::string bytes(const std::function<void()> &body) {
        // Checks with EXPECT throughout, since the ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(CODESYSTEQWRITER_openVad("w.vad"), 1);
        body();
        EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        std::string page = lvltest::fakeFile("w.vad");
        EXPECT_GE(page.size(), 2u);
        // 23 FF is the end element that closing adds. It is checked here once and cut off, so the
        // expected forms in the tests list just what the body wrote.
        EXPECT_EQ(page.substr(page.size() - 2), std::string("\x23\xFF"));
        return lvltest::hexOf(page.substr(0, page.size() - 2));
    }
    // The writer's header of an 800 x 480 page, set without writing.
    void pageOf(int width, int height) {
        // With no page open the header is merely remembered, which is enough for the code that
        // measures against the page size. Called inside an open page it is written as well, as
        // SavedPageLoads does.
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = static_cast<int16_t>(width);
        header.height = static_cast<int16_t>(height);
        CODESYSTEQWRITER_emitVadHeader(&header);
    }
};

// The leading bits give the length: 0xxxxxxx for 7 bits, 10 for 14, 110 for 21, 1110 for 28, and
// F0 before four full bytes. The rows sit on both sides of each step: 16383 still fits BF FF,
// while 16384 (0x4000) needs C0 40 00. FF stands for -1.
TEST_F(VadWriter, MultibyteFormsReadBack) {
    struct Row {
        int32_t value;
        const char *form;
    } rows[] = {
        {0, "00"},
        {127, "7F"},
        {128, "80 80"},
        {16383, "BF FF"},
        {16384, "C0 40 00"},
        {0x1FFFFF, "DF FF FF"},
        {0x200000, "E0 20 00 00"},
        {0x0FFFFFFF, "EF FF FF FF"},
        {0x10000000, "F0 10 00 00 00"},
        {0x7FFFFFFF, "F0 7F FF FF FF"},
        {-1, "FF"},
    };
    for (const Row &row : rows) {
        const std::string form = bytes([&] { writeMultibyte(row.value); });
        EXPECT_EQ(form, H(row.form)) << row.value;
        const int h = open(lvltest::fakeFile("w.vad"));
        // Since -1 is a legal value, the result alone does not prove a good read; the error number
        // has to be clear before it and stay clear.
        Pevrix.vad_errno = 0;
        EXPECT_EQ(readMultibyteInt(h), row.value);
        EXPECT_EQ(Pevrix.vad_errno, 0);
        Korvid_fileClose(h);
    }
}

// Two coordinates up to 2047 share three bytes with 11 bits each: 10 * 2048 + 20 is 0x5014, hence
// 00 50 14. If either is larger, four bytes with leading bits 01 hold 15 bits each, so 40000 is
// held at 32767. Negative values take a longer form.
TEST_F(VadWriter, PairFormsReadBack) {
    struct Row {
        int x, y;
        const char *form;
        int16_t readX, readY;
    } rows[] = {
        {10, 20, "00 50 14", 10, 20},
        {3000, 5, "45 DC 00 05", 3000, 5},
        {-1, 5, "80 08 05 80 00", -1, 5},
        {40000, 0, "7F FF 80 00", 32767, 0},
        {2047, 2047, "3F FF FF", 2047, 2047},
        {5, 2048, "40 02 88 00", 5, 2048},
        {-3000, -40000, "", -3000, -32767},
        {0, 0, "00 00 00", 0, 0},
    };
    for (const Row &row : rows) {
        const std::string form = bytes([&] { writePair(row.x, row.y); });
        if (row.form[0] != '\0') {
            EXPECT_EQ(form, H(row.form)) << row.x << "," << row.y;
        }
        const int h = open(lvltest::fakeFile("w.vad"));
        // Starting values that no row expects, so a coordinate the reader left alone would show.
        int16_t x = 99, y = 99;
        // The form has two hexadecimal digits for each byte, and the reader must have used all of
        // them.
        EXPECT_EQ(readPair(h, &x, &y) * 2, static_cast<int>(form.size())) << row.x << "," << row.y;
        EXPECT_EQ(x, row.readX);
        EXPECT_EQ(y, row.readY);
        Korvid_fileClose(h);
    }
}

TEST_F(VadWriter, HeaderAndGroups) {
    const std::string header = bytes([] {
        VadHeader h;
        CODESYSTEQWRITER_clearVadHeader(&h);
        h.width = 1024;
        h.height = 768;
        std::memset(h.background, 0xFF, 3);
        std::memset(h.line, 0xFF, 3);
        std::strcpy(h.fontName, "Arial");
        h.fontSize = 12;
        h.border = 1;
        h.filled = 1;
        h.lineWidth = 1;
        CODESYSTEQWRITER_emitVadHeader(&h);
    });
    // The page size is the pair after 69 10: 1024 * 2048 + 768 is 0x200300, hence 20 03 00. The
    // font follows as size 0C and the counted name.
    EXPECT_EQ(header, H("69 10 20 03 00 20 10 0C 00 05 41 72 69 61 6C 16 FF FF FF 05 02 06 00 00 00 03 FF FF FF "
                        "1E 00 1F 01"));
    // The size can still be asked for after the page has been closed.
    int16_t dim[2] = {0, 0};
    CODESYSTEQWRITER_getVadDim(dim);
    EXPECT_EQ(dim[0], 1024);
    EXPECT_EQ(dim[1], 768);

    const std::string groups = bytes([] {
        CODESYSTEQWRITER_emitBeginVadGroup();
        CODESYSTEQWRITER_emitBeginVadGroup();
        CODESYSTEQWRITER_emitEndVadGroup();
        CODESYSTEQWRITER_emitEndVadGroup();
        CODESYSTEQWRITER_emitEndVadGroup();
    });
    // Two begins and three ends give one group: the inner pair only moves the depth, and the
    // surplus end neither writes nor takes the depth below 0. The begin element is 14 followed by
    // 20 zero bytes.
    EXPECT_EQ(groups, "14" + std::string(40, '0') + "15");
    EXPECT_EQ(vadGroupDepth, 0);

    // The settings' page size is the cleared header's.
    Pevrix.set_width = 640;
    Pevrix.set_height = 0;
    VadHeader cleared;
    // Filled with a pattern first, so a field that clearing missed would keep 0x55 bytes and not
    // pass as zero.
    std::memset(&cleared, 0x55, sizeof cleared);
    CODESYSTEQWRITER_clearVadHeader(&cleared);
    EXPECT_EQ(cleared.width, 640);
    EXPECT_EQ(cleared.height, 0);
    EXPECT_EQ(cleared.fontName[0], '\0');
    Pevrix.set_width = 0;
}

// The bytes run in calling order: 07, trigger 4, kind 2, destination, source, 00 for no
// parameters, then 03 01 for AND with its two comparisons. An index adds 0x80 to the type and
// follows the text: "x" with index 2 becomes 05 85 00 01 78 02, while index -1 leaves nothing.
TEST_F(VadWriter, ActionUnderConditionTree) {
    const std::string action = bytes([] {
        writeActionHeader(2, VadDest{"y", VT_CO}, VadSource{"Temp1", VT_PPO}, 4);
        writeActionList(0, nullptr, nullptr);
        writeConditionHeader(1);
        writeCondition(4, VT_PPO, "Temp1", VT_STRING, "5");
        writeConditionWithIndexes(1, VT_CO, "x", VT_STRING, "a", 2, -1);
    });
    EXPECT_EQ(action, H("07 04 02 05 05 00 01 79 05 01 00 05 54 65 6D 70 31 00 03 01 02 01 03 04 05 01 00 05 54 65 "
                        "6D 70 31 05 03 00 01 35 02 01 03 01 05 85 00 01 78 02 05 03 00 01 61"));
}

TEST_F(VadWriter, ConditionTwo) {
    // 59..64 combine two tests against "0" under AND, OR, XOR, XNOR, NAND, NOR.
    const int logic[] = {1, 2, 5, 8, 7, 6};
    for (int op = 59; op <= 64; ++op) {
        // An operand that is not negated is tested as different from "0" (operator 3), a negated
        // one as equal to "0" (operator 1). Here the first has 3 and the second 1 under each of
        // the six operators.
        const std::string c = bytes([&] { writeCondition2(op, "a", VT_PPO, "b", VT_PPO, 0, 1); });
        EXPECT_EQ(c, H("03") + lvltest::hexOf(std::string(1, static_cast<char>(logic[op - 59]))) + H("02 01 03 03 05 01") +
                         U("a") + H("05 03") + U("0") + H("02 01 03 01 05 01") + U("b") + H("05 03") + U("0"))
            << op;
    }
    EXPECT_EQ(bytes([] { writeCondition2(61, "a", VT_PPO, "b", VT_PPO, 1, 0); }),
              H("03 05 02 01 03 01 05 01 00 01 61 05 03 00 01 30 02 01 03 03 05 01 00 01 62 05 03 00 01 30"));
    // Another operator: one comparison of the two operands; STRING truth
    // words become digits, other types keep them.
    EXPECT_EQ(bytes([] { writeCondition2(3, "x", VT_CO, "TRUE", VT_STRING, 1, 1); }),
              H("03 00 02 01 03 03 05 05") + U("x") + H("05 03") + U("1"));
    // The word's case does not matter, but its type does: "False" as a string becomes "0", while
    // "true" as a variable name is left alone.
    EXPECT_EQ(bytes([] { writeCondition2(1, "False", VT_STRING, "true", VT_PPO, 0, 0); }),
              H("03 00 02 01 03 01 05 03") + U("0") + H("05 01") + U("true"));
}

// An expression list over the entries, built from cells of its own.
struct TestList {
    std::vector<std::string> texts;
    std::vector<CdsExpressionEntry> entries;
    std::vector<HC_Cell> cells;
    HC_ClientList list{};
    // The list is made of pointers into the three vectors, so none of them may grow once its
    // elements are pointed to, and a copy of a TestList would still point into the original.
    TestList(std::initializer_list<std::pair<uint32_t, const char *>> items) {
        // Reserved up front: a reallocation would move short strings together with their
        // characters and leave the entries' text pointers dangling.
        texts.reserve(items.size());
        for (const auto &item : items) texts.emplace_back(item.second);
        size_t i = 0;
        for (const auto &item : items) entries.push_back(CdsExpressionEntry{item.first, texts[i++].data()});
        // Sized in one step after the entries are complete, so both the entry and the next-cell
        // pointers stay valid.
        cells.resize(entries.size());
        for (size_t k = 0; k < cells.size(); ++k)
            cells[k] = HC_Cell{&entries[k], k + 1 < cells.size() ? &cells[k + 1] : nullptr};
        list = HC_ClientList{static_cast<uint32_t>(cells.size()), cells.empty() ? nullptr : &cells[0],
                             cells.empty() ? nullptr : &cells.back()};
    }
};

// A single entry is compared with "1", or with "0" when it is negated; entry type 105 brings a
// negation of its own, so asking for another gives "1" again. An expression of several entries is
// not written itself: the condition tests the container that holds its result, and without a
// container it becomes always.
TEST_F(VadWriter, ConditionFromExpression) {
    const TestList plain{{101, "v"}}, negated{{105, "v"}}, co{{103, "c"}}, two{{101, "a"}, {101, "b"}};
    struct Row {
        const TestList *expression;
        const char *container;
        int negate;
        std::string form;
    } rows[] = {
        {&plain, nullptr, 0, H("03 00 02 01 03 01 05 03") + U("1") + H("05 01") + U("v")},
        {&plain, "k", 1, H("03 00 02 01 03 01 05 03") + U("0") + H("05 01") + U("v")},
        {&negated, nullptr, 0, H("03 00 02 01 03 01 05 03") + U("0") + H("05 01") + U("v")},
        {&negated, nullptr, 1, H("03 00 02 01 03 01 05 03") + U("1") + H("05 01") + U("v")},
        {&co, nullptr, 0, H("03 00 02 01 03 01 05 03") + U("1") + H("05 05") + U("c")},
        {&two, nullptr, 0, H("03 04")},
        {&two, "", 1, H("03 04")},
        {&two, "k", 0, H("03 00 02 01 03 03 05 05") + U("k") + H("05 03") + U("0")},
        {&two, "k", 1, H("03 00 02 01 03 03 05 05") + U("k") + H("05 03") + U("1")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(bytes([&] { writeConditionFromExpression(&row.expression->list, row.container, row.negate); }),
                  row.form)
            << row.expression->list.count << " " << (row.container != nullptr ? row.container : "-") << " "
            << row.negate;
}

TEST_F(VadWriter, Shorthands) {
    const std::string always = H("03 04");
    // Each row gets a page of its own, so a form is exactly what one shorthand writes. The third
    // byte is the action kind: 02 writes, 10 appends, 0E increments and 15 calculates.
    struct Row {
        const char *name;
        std::function<void()> write;
        std::string form;
    } rows[] = {
        {"write", [] { writeSourceToDest(VadDest{"d", VT_CO}, VadSource{"s", VT_PPO}, 1); },
         H("07 01 02 05 05") + U("d") + H("05 01") + U("s") + H("00") + always},
        {"append", [] { appendSourceToDest(VadDest{"d", VT_CO}, VadSource{"s", VT_STRING}, 0); },
         H("07 00 10 05 05") + U("d") + H("05 03") + U("s") + H("00") + always},
        {"increment", [] { incrementDestWithSource(VadDest{"d", VT_PPO}, VadSource{"1", VT_STRING}, 4); },
         H("07 04 0E 05 01") + U("d") + H("05 03") + U("1") + H("00") + always},
        {"increment under", [] {
             // No trigger is passed here, and the form shows the default, 2, in its second byte.
             incrementDestWithSourceOnConditionDirect(6, VadDest{"d", VT_PPO}, VadSource{"1", VT_STRING},
                                                      VadOperand{"d", VT_PPO}, VadOperand{"9", VT_STRING});
         },
         H("07 02 0E 05 01") + U("d") + H("05 03") + U("1") + H("00 03 00 02 01 03 06 05 01") + U("d") + H("05 03") +
             U("9")},
        {"write under negates", [] {
             // The last three arguments are the trigger and the two negations. Both operands of
             // the AND are therefore tested as equal to "0".
             writeSourceToDestOnConditionWithNegate(59, VadDest{"d", VT_CO}, VadSource{"s", VT_STRING},
                                                    VadOperand{"a", VT_PPO}, VadOperand{"b", VT_PPO}, 1, 1, 1);
         },
         H("07 01 02 05 05") + U("d") + H("05 03") + U("s") + H("00 03 01 02 01 03 01 05 01") + U("a") + H("05 03") +
             U("0") + H("02 01 03 01 05 01") + U("b") + H("05 03") + U("0")},
        {"op one operand", [] {
             // An operand without text is dropped and the list count becomes 1, instead of an
             // empty second parameter being written.
             writeOperationToDest("NOT", VadDest{"d", VT_CO}, VadOperand{"x", VT_PPO}, VadOperand{nullptr, 0}, 2);
         },
         H("07 02 15 05 05") + U("d") + H("05 03") + U("NOT") + H("01 05 01") + U("x") + always},
        {"op under", [] {
             // The operand of the condition passes through the same word replacement as in
             // ConditionTwo, so "true" is written as "1".
             writeOperationToDestOnCondition("ADD", VadDest{"d", VT_CO}, VadOperand{"x", VT_PPO},
                                             VadOperand{"2", VT_STRING}, 1, VadOperand{"e", VT_CO},
                                             VadOperand{"true", VT_STRING});
         },
         H("07 02 15 05 05") + U("d") + H("05 03") + U("ADD") + H("02 05 01") + U("x") + H("05 03") + U("2") +
             H("03 00 02 01 03 01 05 05") + U("e") + H("05 03") + U("1")},
        {"init container", [] { CODESYSTEQWRITER_emitInitContainer("c", "v"); },
         H("07 04 02 05 05") + U("c") + H("05 03") + U("v") + H("00") + always},
        {"no infos", [] { writeActionHeaderNoInfos(44, 1); },
         H("07 01 2C 05 03 00 00 05 03 00 00 00")},
        {"indexes", [] { writeActionHeader(2, VadDest{"d", VT_CO, 3}, VadSource{"s", VT_PPO, 0}, 1); },
         H("07 01 02 05 85") + U("d") + H("03 05 81") + U("s") + H("00")},
        {"repaint", [] { writeRepaintHeader(5, VT_CO, "v", 7); }, H("0B 05 05 85") + U("v") + H("07")},
        {"layer", [] { CODESYSTEQWRITER_emitVadLayer("bg.vad", 1); }, H("1B 01") + U("bg.vad")},
    };
    // The "indexes" row shows that index 0 is a real index: its type becomes 81 and the 00 is
    // written. Just a negative index is left out.
    for (const Row &row : rows) EXPECT_EQ(bytes(row.write), row.form) << row.name;
}

TEST_F(VadWriter, ElementFitting) {
    pageOf(800, 480);
    // The last member decides whether the group cuts its elements: the same box at x 150 is
    // dropped in the first group and kept whole in the second.
    const CdsGroupFrame clip{0, 0, 100, 100, 1}, loose{0, 0, 100, 100, 0};
    // A kept element is cut at the page's or group's edge: x 700 with width 200 keeps 100 of the
    // page's 800. One that starts exactly on the edge is kept with size 0, one wholly outside is
    // dropped. A size of 0 is raised to 1 for type 1, while type 13 may stay at 0.
    struct Row {
        int type;
        int x, y, w, h;
        const CdsGroupFrame *group;
        int kept;
        int width, height;
    } rows[] = {
        {1, 900, 10, 50, 50, nullptr, 0, 0, 0},
        {1, 10, 490, 50, 50, nullptr, 0, 0, 0},
        {1, -60, 10, 50, 50, nullptr, 0, 0, 0},
        {1, 10, 10, 0, 0, nullptr, 1, 1, 1},
        {13, 10, 10, 0, -3, nullptr, 1, 0, 0},
        {1, 700, 400, 200, 200, nullptr, 1, 100, 80},
        {1, 150, 10, 20, 20, &clip, 0, 0, 0},
        {1, 50, 10, 80, 200, &clip, 1, 50, 90},
        {1, 150, 10, 20, 20, &loose, 1, 20, 20},
        {1, 800, 480, 5, 5, nullptr, 1, 0, 0},
    };
    for (const Row &row : rows) {
        CdsElement e;
        std::memset(&e, 0, sizeof e);
        e.painterType = row.type;
        e.x = static_cast<int16_t>(row.x);
        e.y = static_cast<int16_t>(row.y);
        e.width = static_cast<int16_t>(row.w);
        e.height = static_cast<int16_t>(row.h);
        e.group = row.group;
        EXPECT_EQ(CorrectSizeAndPosition(&e), row.kept) << row.x << "," << row.y;
        // The size of a dropped element has no meaning to the caller, so it is not compared.
        if (row.kept == 0) continue;
        EXPECT_EQ(e.width, row.width) << row.x << "," << row.y;
        EXPECT_EQ(e.height, row.height) << row.x << "," << row.y;
    }
}

TEST_F(VadWriter, ChangedSettingsOnly) {
    pageOf(800, 480);
    // The writer compares with the header kept in memory, not with the page, so the state carries
    // over between the pages opened by this test.
    CdsElement e;
    std::memset(&e, 0, sizeof e);
    e.filled = 2; // counts as not filled
    e.lineWidth = 0;
    // Nothing differs from the cleared header.
    EXPECT_EQ(bytes([&] { writeChangedGlobalSettings(&e); }), "");
    e.hasFont = 1;
    std::strcpy(e.fontName, "Tahoma");
    e.fontSize = 10;
    e.fontFlags = 1;
    e.filled = 1;
    e.fillColor = 0x0000FF; // red
    e.lineWidth = 2;
    // Just the differing settings are written: the font with size 0A, the fill and the line width
    // 2. The colour value has red in its low byte but goes out red first, as FF 00 00.
    EXPECT_EQ(bytes([&] { writeChangedGlobalSettings(&e); }),
              H("20 11 0A") + U("Tahoma") + H("05 06 FF 00 00 1F 02"));
    // The first call stored what it wrote in vadHeader, so the same element no longer differs.
    // Without that, unchanged settings would be repeated for each element.
    EXPECT_EQ(bytes([&] { writeChangedGlobalSettings(&e); }), "");
    EXPECT_STREQ(vadHeader.fontName, "Tahoma");
    EXPECT_EQ(vadHeader.lineWidth, 2);
}

TEST_F(VadWriter, EventPainterPlacement) {
    pageOf(800, 480);
    // The head is written at the end, with the count of the actions built.
    const std::string marker = H("07 00 2D 05 03 00 00 05 03 00 00 00 03 04");
    // A position at which the box of 30 does not fit becomes 0 and is not moved to the nearest
    // place that fits: 470 + 29 is 499, beyond the last row, so y is written as 0. The size that
    // follows is 30 * 2048 + 30, or 00 F0 1E.
    EXPECT_EQ(bytes([] {
                  CODESYSTEQWRITER_emitBeginEventPainter(2, -5, 470);
                  for (int i = 0; i < 2; ++i) {
                      writeActionHeaderNoInfos(45, 0);
                      writeConditionHeader(4);
                  }
                  CODESYSTEQWRITER_emitEndEventPainter();
              }),
              H("17 05 00 00 00 00 F0 1E 06 1B 08 00 02") + marker + marker + H("00 00"));
    // 770 + 29 stays below 800, 450 + 29 below 480.
    EXPECT_EQ(bytes([] {
                  // Here the position is kept: 770 * 2048 + 450 is 0x1811C2. With no action
                  // between begin and end, the count is written as 0.
                  CODESYSTEQWRITER_emitBeginEventPainter(0, 770, 450);
                  CODESYSTEQWRITER_emitEndEventPainter();
              }),
              H("17 05 18 11 C2 00 F0 1E 06 1B 08 00 00 00 00"));
}

TEST_F(VadWriter, SelectionButtons) {
    VadObject object;
    std::memset(&object, 0, sizeof object);
    object.x = 10;
    object.y = 20;
    object.width = 30;
    object.height = 40;
    object.plcId = 22;
    object.flags = OB_FLAG_FILLED | OB_FLAG_BORDER | 0x40;
    object.lineWidth = 1;
    const std::string attributes = H("04 01 06 00 00 00 03 00 00 00 1E 00 1F 01");
    // The button's number becomes text: 7 is written as the string "7", the byte 37, into
    // WREL.selectObj.
    EXPECT_EQ(bytes([&] { CODESYSTEQWRITER_writeTransparentButton(&object, 7); }),
              attributes + H("17 05 00 50 14 00 F0 28 03 16 08 00 01 07 00 02 05 01 00 0E") +
                  lvltest::hexOf("WREL.selectObj") + H("05 03 00 01 37 00 03 04 00 00"));
    // Writing the button clears the fill and border bits in the caller's own object and leaves the
    // other bits alone. A caller that still needs them must keep a copy.
    EXPECT_EQ(object.flags, 0x40);
    // Starts from the flags the first call has cleared and still gives the same attributes. The
    // box comes out 30 by 30 although the object is 40 high.
    EXPECT_EQ(bytes([&] { CODESYSTEQWRITER_writeSettingsButton(&object, 12); }),
              attributes + H("17 05 00 50 14 00 F0 1E 03 16 08 00 01 07 00 02 05 01") + U("openConfigDlg") + H("05 03") +
                  U("12") + H("00 03 04 01 0B 01 05 04 00 0C") + lvltest::hexOf("settings.png") + H("03 04 00"));
}

TEST_F(VadWriter, CodesysNames) {
    Pevrix.codesysMode = 2;
    // The converter has added these symbols' records.
    HT_isInitialized = 1;
    // The names below are looked up in the symbol table, so it must hold these two records and
    // nothing from earlier tests.
    TCR_reset();
    ASSERT_NE(TCR_addHashContentForCodesys("plc_prg.temp", "plc_prg.temp", "", 0), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("currentusername", "currentusername", "", 0), nullptr);
    // A variable name loses its leading point and its spaces, becomes lower case and is looked up:
    // found, it stays a variable; unknown, it is written as a string. "currentusername" becomes a
    // container even though it has a record. Names with embedded @...@ parts are not looked up,
    // and container names pass unchanged. Strings have their HTML entities decoded.
    struct Row {
        int type;
        const char *text;
        int writtenType;
        const char *written;
    } rows[] = {
        {VT_PPO, ".PLC_PRG. Temp", VT_PPO, "plc_prg.temp"},
        {VT_PPO, "Unknown", VT_STRING, "unknown"},
        {VT_PPO, "CurrentUserName", VT_CO, "currentusername"},
        {VT_PPO, "$ROWCONST$", VT_HTMLTAG, "0+@COFF_$BS12_tblRowInd.0@"},
        {VT_PPO, "V@CO_x@", VT_PPO, "V@CO_x@"},
        {VT_PPO, "  ", VT_STRING, ""},
        {VT_PPO, "$A_$rowconst$@PPO_q@", VT_PPO, "$a_0+@COFF_$BS12_tblRowInd.0@@ppo_q@"},
        {VT_STRING, "a&amp;b", VT_STRING, "a&b"},
        {VT_CO, "Mixed Case", VT_CO, "Mixed Case"},
    };
    for (const Row &row : rows) {
        const std::string expected = H("07 00 02 05") + lvltest::hexOf(std::string(1, static_cast<char>(row.writtenType))) +
                                     U(row.written) + H("05 05") + U("s") + H("00 03 04");
        EXPECT_EQ(bytes([&] { writeSourceToDest(VadDest{row.text, row.type}, VadSource{"s", VT_CO}, 0); }), expected)
            << row.text;
    }
    // A name the caller holds in the shared buffer itself.
    std::strcpy(LR_getBuffer(), ".A. B");
    ASSERT_NE(TCR_addHashContentForCodesys("a.b", "a.b", "", 0), nullptr);
    // Normalising a name must not overwrite the buffer before the name has been read from it.
    EXPECT_EQ(bytes([] { writeSourceToDest(VadDest{LR_getBuffer(), VT_PPO}, VadSource{"s", VT_CO}, 0); }),
              H("07 00 02 05 01") + U("a.b") + H("05 05") + U("s") + H("00 03 04"));
    // Outside CODESYS mode names are written as they are.
    Pevrix.codesysMode = 0;
    EXPECT_EQ(bytes([] { writeSourceToDest(VadDest{".A b", VT_PPO}, VadSource{"x&amp;", VT_STRING}, 0); }),
              H("07 00 02 05 01") + U(".A b") + H("05 03") + U("x&amp;") + H("00 03 04"));
    // This fixture's own TearDown resets the mode but not the symbol table or its flag, so the
    // test has to put them back itself.
    TCR_reset();
    HT_isInitialized = 0;
}

TEST_F(VadWriter, RowConstantHelpers) {
    cds_currentTableRow = 3;
    cds_currentTableNr = 12;
    char text[256] = "$RowConst$.x";
    CDS_replaceRowConst(text, sizeof text);
    EXPECT_STREQ(text, "3+@COFF_$BS12_tblRowInd.12@.x");
    // The marker's 10 characters and 245 more fill the 255 the buffer can hold. Replaced, the name
    // would need 272, so the length has to stay at 255.
    std::string longRest = "$rowconst$" + std::string(245, 'r');
    std::strcpy(text, longRest.c_str());
    CDS_replaceRowConst(text, sizeof text);
    EXPECT_EQ(std::strlen(text), 255u);
    char other[] = "x$rowconst$";
    CDS_replaceRowConst(other, sizeof other);
    EXPECT_STREQ(other, "x$rowconst$");
    // The room the caller hands on bounds the result; a name that does not
    // fit stays whole with its marker (a cut name is another variable).
    struct Room {
        // The replaced name has 29 characters and needs 30 with its end, so room 30 is the
        // smallest that changes it and 29 leaves it alone.
        size_t room;
        const char *want;
    } rooms[] = {{5, "$rowconst$.x"}, {30, "3+@COFF_$BS12_tblRowInd.12@.x"}, {29, "$rowconst$.x"},
                 {60, "3+@COFF_$BS12_tblRowInd.12@.x"}};
    for (const Room &r : rooms) {
        // The filler makes any write outside the allowed room visible.
        std::vector<char> room(80, '#');
        std::memcpy(room.data(), "$rowconst$.x", 13);
        CDS_replaceRowConst(room.data(), r.room);
        EXPECT_STREQ(room.data(), r.want) << r.room;
        // The name itself already takes 13 bytes with its end, even where the stated room is 5, so
        // the untouched part begins at the larger of the two.
        for (size_t k = std::max<size_t>(r.room, 13); k < room.size(); ++k) ASSERT_EQ(room[k], '#') << r.room;
    }
    char dotted[] = "..a";
    CDS_removeLeadingPoint(dotted);
    // One point is removed, not all of them.
    EXPECT_STREQ(dotted, ".a");
    // Pairs of entry types share one result: 100 and 104 give 3, 101 and 105 give 1, 103 and 106
    // give 5. The negated form is thus lost here and has to be read from the entry type. A code
    // without a translation comes out as its low byte: 0x10C gives 12.
    const int types[][2] = {{100, 3}, {104, 3}, {101, 1}, {105, 1}, {103, 5}, {106, 5}, {107, 2}, {102, 102}, {0x10C, 12}};
    for (const auto &t : types) EXPECT_EQ(CDS_translateExpressionEntryType(t[0]), t[1]) << t[0];
}

// --- Round trip through the painter body reader ---------------------------------------

char *text(const char *t, int type = VT_STRING) { return CO_allocSourceText(t, type); }

using rectest::info;

// An index of -1 means none. A missing text stays null, which colour and font operands use because
// they carry no text.
CoCondition *comparison(int op, int type1, const char *t1, int type2, const char *t2, int index1 = -1,
                        int index2 = -1) {
    CoCondition *c = static_cast<CoCondition *>(MU_allocRecord(sizeof(CoCondition)));
    c->op = static_cast<uint16_t>(op);
    c->type1 = static_cast<uint8_t>(type1);
    c->type2 = static_cast<uint8_t>(type2);
    c->text1 = t1 != nullptr ? text(t1, type1) : nullptr;
    c->text2 = t2 != nullptr ? text(t2, type2) : nullptr;
    c->index1 = static_cast<int16_t>(index1);
    c->index2 = static_cast<int16_t>(index2);
    return c;
}

CoLogicCondition logic(uint32_t op, uint32_t kind1 = 0, void *o1 = nullptr, uint32_t kind2 = 0, void *o2 = nullptr) {
    return CoLogicCondition{op, kind1, o1, kind2, o2};
}

// An outer condition points to its inner ones, so these need a record that outlives the expression
// that built them.
CoLogicCondition *nested(CoLogicCondition c) {
    CoLogicCondition *p = static_cast<CoLogicCondition *>(MU_allocRecord(sizeof(CoLogicCondition)));
    *p = c;
    return p;
}

// Prints values instead of addresses, because a loaded painter has its own copies of the texts. A
// null text prints like an empty one, so the comparison does not tell these two apart.
std::string describe(const VadInfo &i) {
    std::string s = std::to_string(i.type) + "[" + std::to_string(i.index) + "]";
    if (i.type == VT_COLOR) return s + std::to_string(i.value.color);
    if (i.type == VT_FONT)
        return s + (i.value.font != nullptr ? std::string(i.value.font->name) + "," + std::to_string(i.value.font->style) +
                                                  "," + std::to_string(i.value.font->size)
                                            : "-");
    return s + "\"" + (i.value.text != nullptr ? i.value.text : "") + "\"";
}

// Declared ahead because conditions and operands describe each other in turn, down to any depth.
std::string describe(const CoLogicCondition *c);
std::string describeOperand(uint32_t kind, const void *operand) {
    if (kind == CO_OPERAND_COMPARISON) {
        const CoCondition *c = static_cast<const CoCondition *>(operand);
        auto t = [](const char *p) { return std::string(p != nullptr ? p : ""); };
        return "(" + std::to_string(c->op) + " " + std::to_string(c->type1) + ":" + t(c->text1) + "[" +
               std::to_string(c->index1) + "] " + std::to_string(c->type2) + ":" + t(c->text2) + "[" +
               std::to_string(c->index2) + "])";
    }
    if (kind == CO_OPERAND_LOGIC) return describe(static_cast<const CoLogicCondition *>(operand));
    return "-";
}
std::string describe(const CoLogicCondition *c) {
    if (c->op == CO_LOGIC_ALWAYS) return "{always}";
    std::string s = "{" + std::to_string(c->op) + " " + describeOperand(c->kind1, c->operand1);
    // A single comparison (0) and NOT (3) use one operand, so whatever stands in the second is
    // left out of the comparison.
    if (c->op != 0 && c->op != 3) s += " " + describeOperand(c->kind2, c->operand2);
    return s + "}";
}

// Everything the page keeps of a painter's lists, as text.
std::string describe(const MPainter &p) {
    std::string s;
    for (int i = 0; i < p.nActions; ++i) {
        const RmaAction &a = p.actions[i];
        s += "A " + std::to_string(a.trigger) + " " + std::to_string(a.kind) + " " + describe(a.destination) + " " +
             describe(a.source) + " [";
        for (int k = 0; k < a.paramCount; ++k) s += describe(a.params[k]) + " ";
        s += "] " + describe(&a.condition) + "\n";
    }
    for (int i = 0; i < p.nRepaints; ++i)
        s += "R " + std::to_string(p.repaints[i].kind) + " " + describe(p.repaints[i].source) + " " +
             describe(&p.repaints[i].condition) + "\n";
    return s;
}

TEST_F(VadWriter, BodiesReadBackEqual) {
    // The test needs a real entry of the font table, because the page carries a font by its name,
    // style and size and the reader has to find it again from these.
    FontEntry *font = FO_findCorrespondingFont("Arial", 1, 12);
    ASSERT_NE(font, nullptr);
    struct Row {
        const char *name;
        std::function<void(MPainter &)> build;
    } rows[] = {
        {"empty", [](MPainter &) {}},
        {"three parameters and indexes",
         [](MPainter &p) {
             p.nActions = 2;
             // Fields not set below, such as the second action's parameter count, rely on the
             // allocator handing out zeroed records.
             p.actions = static_cast<RmaAction *>(MU_allocRecord(2 * sizeof(RmaAction)));
             RmaAction &a = p.actions[0];
             a.trigger = 1;
             a.kind = 21;
             a.destination = info(VT_CO, "d", 3);
             a.source = info(VT_STRING, "ADD", -2); // read from 65534
             a.paramCount = 3;
             a.params = static_cast<VadInfo *>(MU_allocRecord(3 * sizeof(VadInfo)));
             a.params[0] = info(VT_PPO, "Temp1");
             a.params[1] = info(VT_STRING, "5", 0);
             // An index above 127 takes two bytes in the page, so this row also covers the longer
             // number form.
             a.params[2] = info(VT_HTMLTAG, "x#CO_c#", 300);
             a.condition = logic(CO_LOGIC_ALWAYS);
             RmaAction &b = p.actions[1];
             b.trigger = 4;
             b.kind = 2;
             b.destination = info(VT_CO, "y");
             b.source = info(VT_PPO, "Temp1");
             // Indexes are kept in 16 signed bits: 40000 - 65536 is -25536, and the same number
             // has to come back after the page has carried it as 40000.
             b.condition =
                 logic(0, CO_OPERAND_COMPARISON, comparison(4, VT_PPO, "Temp1", VT_STRING, "5", -25536)); // 40000
         }},
        {"NOT, AND, OR and XOR three deep",
         [](MPainter &p) {
             p.nActions = 1;
             p.actions = static_cast<RmaAction *>(MU_allocRecord(sizeof(RmaAction)));
             RmaAction &a = p.actions[0];
             a.kind = 17;
             a.destination = info(VT_CO, "d");
             a.source = info(VT_CO, "s");
             CoLogicCondition *x = nested(logic(5, CO_OPERAND_COMPARISON, comparison(1, VT_CO, "x", VT_STRING, "a", 2),
                                                CO_OPERAND_COMPARISON, comparison(11, VT_PPO, "p", VT_STRING, "B", -1, 7)));
             // An operator for two operands with the second one missing: the gap itself has to
             // survive the round trip. The last condition of this row has its gap in the first
             // place.
             CoLogicCondition *o = nested(logic(2, CO_OPERAND_LOGIC, x, CO_OPERAND_NONE));
             CoLogicCondition *n = nested(logic(3, CO_OPERAND_COMPARISON, comparison(13, VT_CO, "n", VT_UNDEFINED, "")));
             a.condition = logic(1, CO_OPERAND_LOGIC, o, CO_OPERAND_LOGIC, n);
             p.nRepaints = 1;
             p.repaints = static_cast<RrpRepaint *>(MU_allocRecord(sizeof(RrpRepaint)));
             p.repaints[0].kind = 5;
             p.repaints[0].source = info(VT_CO, "shown");
             p.repaints[0].condition = logic(8, CO_OPERAND_NONE, nullptr, CO_OPERAND_COMPARISON,
                                             comparison(16, VT_CO, "u", VT_CO, "v"));
         }},
        {"COLOR and FONT sources and operands",
         [font](MPainter &p) {
             p.nRepaints = 3;
             p.repaints = static_cast<RrpRepaint *>(MU_allocRecord(3 * sizeof(RrpRepaint)));
             p.repaints[0].kind = 10;
             p.repaints[0].source.type = VT_COLOR;
             p.repaints[0].source.index = -1;
             p.repaints[0].source.value.color = 0x123456;
             // Colour and font operands without a value: the two types have to come back even
             // though there is no text to carry.
             p.repaints[0].condition = logic(0, CO_OPERAND_COMPARISON, comparison(1, VT_COLOR, nullptr, VT_FONT, nullptr));
             p.repaints[1].kind = 11;
             p.repaints[1].source.type = VT_FONT;
             p.repaints[1].source.index = 4;
             p.repaints[1].source.value.font = font;
             p.repaints[1].condition = logic(CO_LOGIC_ALWAYS);
             p.repaints[2].kind = 2;
             p.repaints[2].source = info(VT_FILE, "a.png");
             p.repaints[2].condition = logic(6, CO_OPERAND_COMPARISON, comparison(6, VT_PPO, "t", VT_STRING, "1"),
                                             CO_OPERAND_COMPARISON, comparison(7, VT_PPO, "t", VT_STRING, "9"));
         }},
    };
    for (const Row &row : rows) {
        MPainter original;
        std::memset(&original, 0, sizeof original);
        row.build(original);
        // The painter is written, loaded and described, and then the loaded one is written again.
        // The description shows which field differs, while the second set of bytes also catches
        // what describe leaves out.
        const std::string first = bytes([&] {
            CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), nullptr, &original);
        });
        const int h = open(lvltest::fakeFile("w.vad"));
        VadObject object;
        std::memset(&object, 0, sizeof object);
        object.index = -1;
        MPainter loaded;
        std::memset(&loaded, 0, sizeof loaded);
        Pevrix.vad_errno = 0;
        // A failed load ends the test here, since the rest would compare a half-filled painter.
        ASSERT_EQ(MP_loadMPainter(h, &object, &loaded), 0) << row.name;
        EXPECT_EQ(Pevrix.vad_errno, 0) << row.name;
        // The body's flag word stands where the painter flags were.
        EXPECT_EQ(object.painterFlags, 8) << row.name;
        EXPECT_EQ(loaded.nFKeys, 0) << row.name;
        // The end element follows the body.
        EXPECT_EQ(Korvid_fileGetc(h), 35) << row.name;
        Korvid_fileClose(h);
        EXPECT_EQ(describe(loaded), describe(original)) << row.name;
        const std::string second = bytes([&] {
            CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), nullptr, &loaded);
        });
        EXPECT_EQ(second, first) << row.name;
    }
}

// A painter of no data of its own: the header's box and the body.
struct BodyPainter {
    VadObject object;
    MPainter painter;
};
void bodyLoader(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    BodyPainter *p = reinterpret_cast<BodyPainter *>(OB_LoadObj(sizeof(BodyPainter), &index));
    if (p == nullptr) return;
    // Colours, line width and flags do not belong to the painter element; they come from the
    // settings read before it and reach the object through this copy.
    copyProperies(&p->object, defaults);
    p->object.notify = OB_SquareNotify;
    MP_loadMPainter(handle, &p->object, &p->painter);
}

TEST_F(VadWriter, SavedPageLoads) {
    // A whole page: header, attributes, a painter with a body, a group and
    // a layer, read by the page reader.
    ASSERT_EQ(CODESYSTEQWRITER_openVad("p.vad"), 1);
    // The page is open, so this call also writes the header.
    pageOf(640, 480);
    CODESYSTEQWRITER_emitVadLayer("bg.vad", 1);
    CODESYSTEQWRITER_emitBeginVadGroup();
    VadObject object;
    std::memset(&object, 0, sizeof object);
    object.x = 5;
    object.y = 6;
    object.width = 70;
    object.height = 80;
    object.plcId = 9;
    object.fillColor = 0x00FF00;
    object.lineWidth = 3;
    object.flags = OB_FLAG_FILLED;
    // Goes before the painter header, as the reader applies settings to the painters that come
    // after them.
    CODESYSTEQWRITER_writeGlobalSettings(&object);
    writePainterHeader(16, object.plcId, object.x, object.y, object.width, object.height);
    MPainter body;
    std::memset(&body, 0, sizeof body);
    body.nActions = 1;
    RmaAction action;
    std::memset(&action, 0, sizeof action);
    action.kind = 2;
    action.destination = info(VT_CO, "c");
    action.source = info(VT_STRING, "v");
    action.condition = logic(CO_LOGIC_ALWAYS);
    // The action lives on the stack, which is enough because the body is written before the
    // function goes on; the description at the end still uses it.
    body.actions = &action;
    CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), &object, &body);
    CODESYSTEQWRITER_emitEndVadGroup();
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    // The page names its painter by number, and the reader finds the loader through the class name
    // at that place of the list, so 16 here must match the number written above.
    PA_registerPainterLoader(PainterList[16], bodyLoader);
    std::string out;
    EXPECT_EQ(load(lvltest::fakeFile("p.vad"), &out), 0) << out;
    EXPECT_EQ(Pevrix.vad_errno, 0);
    ASSERT_EQ(OB_HowManyObjects(), 1);
    const VadObject *loaded = OB_Get_Pointer(0);
    EXPECT_EQ(loaded->x, 5);
    EXPECT_EQ(loaded->height, 80);
    EXPECT_EQ(loaded->plcId, 9);
    EXPECT_EQ(loaded->fillColor, 0x00FF00u);
    EXPECT_EQ(loaded->lineWidth, 3);
    EXPECT_EQ(loaded->flags & 3, OB_FLAG_FILLED);
    // The group was opened before the painter, so the painter must belong to one.
    EXPECT_GE(loaded->groupIndex, 1);
    EXPECT_STREQ(BackgroundVadName, "bg.vad");
    const MPainter &read = reinterpret_cast<const BodyPainter *>(loaded)->painter;
    EXPECT_EQ(describe(read), describe(body));
}

// What cannot be written whole leaves no file.
int g_shortBy;
int (*g_realWrite)(const void *, int, int, int);
// The callback record takes a plain function pointer, so the real function and the shortage are
// kept in globals. With a shortage of 0 the call passes through unchanged.
int shortWrite(const void *buffer, int size, int count, int handle) {
    return g_realWrite(buffer, size, count > g_shortBy ? count - g_shortBy : count, handle);
}

TEST_F(VadWriter, PagesThatFail) {
    // A refused value, an overlong text.
    for (const std::function<void()> &body : std::vector<std::function<void()>>{
             [] { writeMultibyte(-2); }, [] { writeUTF(std::string(65536, 'x').c_str()); }}) {
        // The pair is written without trouble first: one refused value later spoils the whole
        // page, and closing removes it instead of leaving its beginning. -2 has no byte form,
        // unlike -1, and 65536 does not fit a two-byte length.
        ASSERT_EQ(CODESYSTEQWRITER_openVad("f.vad"), 1);
        writePair(1, 1);
        srvtest::CaptureFd capture(1);
        body();
        EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 0);
        EXPECT_NE(capture.finish().find("CODESYSTEQWRITER"), std::string::npos);
        EXPECT_FALSE(lvltest::fakeHasFile("f.vad"));
    }
    // A 65,535-byte text is the longest.
    ASSERT_EQ(CODESYSTEQWRITER_openVad("f.vad"), 1);
    writeUTF(std::string(65535, 'x').c_str());
    EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    // 65535 characters, two bytes of length and the two of the end element.
    EXPECT_EQ(lvltest::fakeFile("f.vad").size(), 65539u);

    // One page at a time; a handle not the page's; no page open.
    ASSERT_EQ(CODESYSTEQWRITER_openVad("f.vad"), 1);
    // The refusal must not touch the disk either, so there is no second file.
    EXPECT_EQ(CODESYSTEQWRITER_openVad("g.vad"), 0);
    EXPECT_FALSE(lvltest::fakeHasFile("g.vad"));
    const int16_t points[] = {1, 2};
    // A handle that is not the page's spoils the page that is open: the close after it returns 0
    // and leaves no file.
    CODESYSTEQWRITER_savePolygonPainter(CODESYSTEQWRITER_getCurrentFileHandle() + 1, 1, points);
    EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 0);
    EXPECT_FALSE(lvltest::fakeHasFile("f.vad"));
    EXPECT_EQ(CODESYSTEQWRITER_getCurrentFileHandle(), -1);
    EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 0);
    writePair(1, 1); // goes nowhere
    EXPECT_EQ(CODESYSTEQWRITER_openVad(""), 0);

    // A RAM disk that takes fewer bytes than the page has.
    webEditorDllInitInfo record = lvltest::fakeRecord();
    // Kept before the replacement, because shortWrite still has to reach the real function.
    g_realWrite = record.LVL_SCADASRVR_RA_fileWrite;
    g_shortBy = 1;
    record.LVL_SCADASRVR_RA_fileWrite = shortWrite;
    LVL_InitWebEditorCallBack(&record);
    ASSERT_EQ(CODESYSTEQWRITER_openVad("f.vad"), 1);
    writePair(1, 1);
    EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 0);
    EXPECT_FALSE(lvltest::fakeHasFile("f.vad"));

    // A whole page is one open, one write and one close.
    g_shortBy = 0;
    // Also empties the list of calls, so that the three checked below come from this page alone.
    lvltest::fakeRamDiskReset();
    ASSERT_EQ(CODESYSTEQWRITER_openVad("f.vad"), 1);
    pageOf(100, 100);
    EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    const std::vector<std::string> calls = lvltest::fakeCalls();
    // The writer collects a page in memory and hands it over at closing. A write for each element
    // would show up here as more calls.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("open f.vad wb", 0), 0u);
    EXPECT_EQ(calls[1].rfind("write ", 0), 0u);
    EXPECT_EQ(calls[2].rfind("close ", 0), 0u);
}

} // namespace
