// The operations of OP actions, date texts and line removal: results as the
// device's 32-bit numbers give them, in the C locale.
#include "editor/runtime/reader_test_util.h"

#include "editor/runtime/actions.h"

#include <clocale>

namespace {

// Shared by the operator, date and line tests. The operator tests reach AC_operate through op,
// while the others call their functions directly.
class ActionOps : public vadtest::ReaderTest {
  protected:
    void SetUp() override {
        vadtest::ReaderTest::SetUp();
        MU_init();
    }
    std::string op(const char *name, const char *a, const char *b = nullptr, const char *c = nullptr,
                   const char *destination = nullptr) {
        char out[AC_RESULT_SIZE];
        // The buffer starts without a terminator, so an operation that wrote nothing would not
        // pass for one that gave the empty text.
        std::memset(out, 'x', sizeof out);
        AC_operate(name, a, b, c, destination, out);
        return out;
    }
};

// The signs + - * / calculate in floating point, so 1 / 4 gives 0.25, while ADD, SUB, MULT and DIV
// use signed 32-bit numbers that wrap: 2147483647 + 1 gives -2147483648 and 65536 * 65536 gives 0.
// DIV cuts towards zero, so -7 / 2 is -3. ADD reads "010" as decimal 10, but AND reads it as octal
// 8.
TEST_F(ActionOps, Table) {
    // ADD reads 255 sevens as 2147483647, the largest number it holds; twice that is 4294967294,
    // which wraps to -2.
    const std::string a255(255, '7');
    // The logic operators print unsigned results, so NOT 0 is 4294967295, while LSL prints signed
    // ones. LSL uses the low eight bits of its count: 257 shifts by 1 and gives 2, but 32 shifts
    // everything out and gives 0. ASR by 40 leaves just the sign, -1 for -8 and 0 for 8.
    struct Row {
        // The destination is its present value, which the bit operators combine with a: BSET of
        // 0x10 on 1 gives 17, and BCLR of 1 on 7 gives 6. The text operators count UTF-8
        // characters, not bytes, so the six bytes of the STRLEN row are 3. For GETINDEXOF, c is
        // the index to search from: from 3, the "c" in "abcabc" is found at 5.
        const char *op, *a, *b, *c, *destination;
        // Empty when the operation cannot be done: a missing operand, a division by 0, an unknown
        // or wrongly cased operator, an odd number of hex digits. Overflow and domain errors do
        // give a text, as INF, -INF or NAN. An operand "nan" counts as 0 for + but is refused by
        // SIN.
        std::string result;
    } rows[] = {
        {"+", "1.5", "1", nullptr, nullptr, "2.5"},
        {"+", "1", nullptr, nullptr, nullptr, ""},
        {"+x", "2", "3", nullptr, nullptr, "5"},
        {"-", "1", "3", nullptr, nullptr, "-2"},
        {"*", "1e200", "1e200", nullptr, nullptr, "INF"},
        {"*", "-1e200", "1e200", nullptr, nullptr, "-INF"},
        {"/", "1", "4", nullptr, nullptr, "0.25"},
        {"/", "1", "0", nullptr, nullptr, ""},
        {"%", "7", "3", nullptr, nullptr, "1"},
        {"%", "7", "-1", nullptr, nullptr, "0"},
        {"%", "-2147483648", "-1", nullptr, nullptr, "0"},
        {"%", "7", "0", nullptr, nullptr, ""},
        {"ADD", "2147483647", "1", nullptr, nullptr, "-2147483648"},
        {"ADD", "010", "1", nullptr, nullptr, "11"},
        {"ADD", "99999999999", "0", nullptr, nullptr, "2147483647"},
        {"ADD", "1", nullptr, nullptr, nullptr, ""},
        {"SUB", "-2147483648", "1", nullptr, nullptr, "2147483647"},
        {"MULT", "65536", "65536", nullptr, nullptr, "0"},
        {"DIV", "7", "-1", nullptr, nullptr, "-7"},
        {"DIV", "-2147483648", "-1", nullptr, nullptr, "-2147483648"},
        {"DIV", "-7", "2", nullptr, nullptr, "-3"},
        {"DIV", "7", "0", nullptr, nullptr, ""},
        {"AND", "-1", "0x0F", nullptr, nullptr, "15"},
        {"AND", "010", "0xFF", nullptr, nullptr, "8"},
        {"OR", "1", "2", nullptr, nullptr, "3"},
        {"XOR", "3", "1", nullptr, nullptr, "2"},
        {"NAND", "0", "0", nullptr, nullptr, "4294967295"},
        {"NOR", "0xFFFFFFFE", "0", nullptr, nullptr, "1"},
        {"XNOR", "5", "5", nullptr, nullptr, "4294967295"},
        {"AND", "99999999999", "-1", nullptr, nullptr, "4294967295"},
        {"NOT", "0", nullptr, nullptr, nullptr, "4294967295"},
        {"NOT", "-1", nullptr, nullptr, nullptr, "0"},
        {"!", "-1", nullptr, nullptr, nullptr, "0"},
        {"!", "0", nullptr, nullptr, nullptr, "1"},
        {"!", "abc", nullptr, nullptr, nullptr, "1"},
        {"LSL", "1", "31", nullptr, nullptr, "-2147483648"},
        {"LSL", "1", "32", nullptr, nullptr, "0"},
        {"LSL", "1", "257", nullptr, nullptr, "2"},
        {"LSR", "0x80000000", "31", nullptr, nullptr, "1"},
        {"ASR", "-8", "1", nullptr, nullptr, "-4"},
        {"ASR", "-8", "40", nullptr, nullptr, "-1"},
        {"ASR", "8", "40", nullptr, nullptr, "0"},
        {"BSET", "0x10", nullptr, nullptr, "1", "17"},
        {"BSET", "3", nullptr, nullptr, nullptr, "3"},
        {"BCLR", "1", nullptr, nullptr, "7", "6"},
        {"STRLEN", "a\xc3\xa4\xe2\x82\xac", nullptr, nullptr, nullptr, "3"},
        {"GETCHAR2STR", "a\xc3\xa4", "1", nullptr, nullptr, "\xc3\xa4"},
        {"GETCHAR2STR", "x\xf0\x9f\x98\x80", "1", nullptr, nullptr, "\xf0\x9f\x98\x80"},
        {"GETCHAR2STR", "ab", nullptr, nullptr, nullptr, "a"},
        {"GETCHAR2STR", "ab", "5", nullptr, nullptr, ""},
        {"GETCHAR2INT", "x\xf0\x9f\x98\x80", "1", nullptr, nullptr, "128512"},
        {"GETINDEXOF", "abcabc", "c", "3", nullptr, "5"},
        {"GETINDEXOF", "abcabc", "c", nullptr, nullptr, "2"},
        {"GETINDEXOF", "abcabc", "c", "-1", nullptr, "-1"},
        {"GETINDEXOF", "abcabc", "c", "6", nullptr, "-1"},
        {"GETINDEXOF", "abcabc", "d", nullptr, nullptr, "-1"},
        {"GETINDEXOF", "abcabc", nullptr, nullptr, nullptr, ""},
        {"POW", "2", "10", nullptr, nullptr, "1024"},
        {"POW", "x", "10", nullptr, nullptr, ""},
        {"SQRT", "-1", nullptr, nullptr, nullptr, "NAN"},
        {"SQRT", "16", nullptr, nullptr, nullptr, "4"},
        {"LOG", "0", nullptr, nullptr, nullptr, "-INF"},
        {"COS", "0", nullptr, nullptr, nullptr, "1"},
        {"SIN", "nan", nullptr, nullptr, nullptr, ""},
        {"SIN", "1e400", nullptr, nullptr, nullptr, ""},
        {"SIN", "", nullptr, nullptr, nullptr, ""},
        {"sin", "0", nullptr, nullptr, nullptr, ""},
        {"+", "nan", "1", nullptr, nullptr, "1"},
        {"+", "0x", "1", nullptr, nullptr, "1"},
        {"ADD", "0x", "1", nullptr, nullptr, "1"},
        {"AND", "0x", "1", nullptr, nullptr, "0"},
        {"BASE64ENC", "ab", nullptr, nullptr, nullptr, "YWI="},
        {"BASE64ENC", "", nullptr, nullptr, nullptr, ""},
        {"BASE64HENC", "0aff", nullptr, nullptr, nullptr, "Cv8="},
        {"BASE64HENC", "0af", nullptr, nullptr, nullptr, ""},
        {"BASE64HENC", "", nullptr, nullptr, nullptr, ""},
        {"BASE64DEC", "YWI=", nullptr, nullptr, nullptr, ""},
        {"SHA256", "abc", nullptr, nullptr, nullptr,
         "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"CONVERT_UTS2TXT", "1706783400", "4", nullptr, nullptr, "01.02.2024 10:30"},
        {"CONVERT_UTS2TXT", "1706783400", nullptr, nullptr, nullptr, ""},
        {"CONVERT_TXT2UTS", "5", "5", "01.01.1970 00:00:01", nullptr, "1"},
        {"UNKNOWN", "1", "2", nullptr, nullptr, ""},
        {"", "1", "2", nullptr, nullptr, ""},
        {"ADD", a255.c_str(), a255.c_str(), nullptr, nullptr, "-2"},
        {"STRLEN", a255.c_str(), nullptr, nullptr, nullptr, "255"},
    };
    // A null b is printed as "-", because streaming a null char pointer is undefined.
    for (const Row &row : rows)
        EXPECT_EQ(op(row.op, row.a, row.b, row.c, row.destination), row.result)
            << row.op << " " << row.a << " " << (row.b != nullptr ? row.b : "-");
    // A missing operand or operator gives the empty text.
    EXPECT_EQ(op(nullptr, "1", "2"), "");
    // Both calls stay outside the table, whose failure message streams op and a and so needs them
    // non-null.
    EXPECT_EQ(op("ADD", nullptr, "2"), "");
}

// 200 bytes encode to 67 groups of four, 268 characters. The result keeps 255 and the terminator,
// so the cut falls inside a group.
TEST_F(ActionOps, Base64IsCutToTheBuffer) {
    const std::string a(200, 'a');
    const std::string r = op("BASE64ENC", a.c_str());
    EXPECT_EQ(r.size(), 255u);
    EXPECT_EQ(r.substr(0, 8), "YWFhYWFh");
}

// "zz" has an even length, so it is the digits that fail. The heap must return to its size after
// the refusal as well as after a good conversion, or each such action on a page would use up
// memory.
TEST_F(ActionOps, InvalidHexLeavesTheHeap) {
    const uint32_t before = MU_getMyHeapSize();
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(op("BASE64HENC", "zz"), "");
    EXPECT_NE(capture.finish().find("OP(BASE64HENC): Invalid input !"), std::string::npos);
    EXPECT_EQ(MU_getMyHeapSize(), before);
    // The bytes 00 FF 10 fill one group of four characters, so there is no padding.
    EXPECT_EQ(op("BASE64HENC", "00ff10"), "AP8Q");
    EXPECT_EQ(MU_getMyHeapSize(), before);
}

TEST_F(ActionOps, NumbersIgnoreTheProcessLocale) {
    // With a decimal comma, a locale-bound reader would stop at the point in "1.5" and a
    // locale-bound printer would write "2,5".
    const char *german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (german == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::string sum = op("+", "1.5", "1");
    const std::string root = op("SQRT", "2.25");
    // Put back before the checks, so that a failing one cannot leave the German locale to later
    // tests.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(sum, "2.5");
    EXPECT_EQ(root, "1.5");
}

TEST_F(ActionOps, DivisionMessagesAreLimited) {
    // The counters run for the library's life: the count is taken in a
    // fresh run of this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Eleven divisions must print ten lines, the last one being silent. The child counts them in
    // its captured output and reports on stderr, which is the stream the death test matches. The
    // globals it sets end with the child.
    EXPECT_EXIT(
        {
            g_verbose = 1;
            Pevrix.debug_level = 2;
            std::string out;
            {
                srvtest::CaptureFd capture(1);
                for (int i = 0; i < 11; ++i) op("/", "5", "0");
                out = capture.finish();
            }
            size_t lines = 0;
            const std::string line = "OP: division by 0, with argument \"0\"\n";
            for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++lines;
            std::fprintf(stderr, "lines %zu\n", lines);
            std::_Exit(lines == 10 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "lines 10");
}

TEST_F(ActionOps, DateTexts) {
    // The position is the layout number: 0 to 2 have a two-digit year, 3 to 5 a four-digit one, 6
    // and 7 the time alone.
    const char *layouts[] = {"01.02.24",         "01.02.24 10:30",         "01.02.24 10:30:00", "01.02.2024",
                             "01.02.2024 10:30", "01.02.2024 10:30:00", "10:30",              "10:30:00"};
    for (int layout = 0; layout < 8; ++layout) {
        char text[32];
        convertUTS2TXT(1706783400, text, layout);
        EXPECT_STREQ(text, layouts[layout]) << layout;
        int error = 0;
        // The default time is the same moment, so it supplies what the layout leaves out: the time
        // of day for "01.02.24", the date for "10:30".
        EXPECT_EQ(convertTXT2UTS(text, layout, 1706783400, &error), 1706783400) << layout;
        EXPECT_EQ(error, 0) << layout;
    }
    char text[32];
    // A layout beyond the table writes like layout 7, whereas reading refuses one, as layout 8 in
    // DatesRead shows.
    convertUTS2TXT(1706783400, text, 12);
    EXPECT_STREQ(text, "10:30:00");
}

TEST_F(ActionOps, DatesRead) {
    const int32_t feb1 = 1706783400; // 01.02.2024 10:30:00 UTC
    struct Row {
        // "31.12.99" is refused rather than read as 1999. A year before 1970 counts as 1970, so
        // 02.01.1960 gives 86400, one day. Month 0 is accepted like January.
        const char *text;
        int layout;
        // Supplies the parts the text lacks and is the result when reading fails. "12:00" on 1
        // February 10:30 gives 90 minutes more, + 5400; "01.02.24" with a default 20 days earlier
        // takes its 10:30 from there.
        int32_t defaultTime;
        int32_t result;
        // Zero does not prove that the text was used: one second past 2147483647 gives the default
        // 7 without an error, while the next day gives the default with one.
        int error;
    } rows[] = {
        {"01.01.1970 00:00:01", 5, feb1, 1, 0},
        {"01.02.24", 0, feb1 - 86400 * 20, feb1, 0},
        {"31.12.99", 0, feb1, feb1, 1},
        {"19.01.2038 03:14:07", 5, 7, 2147483647, 0},
        {"19.01.2038 03:14:08", 5, 7, 7, 0},
        {"20.01.2038 00:00:00", 5, 7, 7, 1},
        {"01.01.2039", 3, 7, 7, 1},
        {"01.13.2024", 3, 7, 7, 1},
        {"01.01.2024", 8, 7, 7, 1},
        {"01.00.1970", 3, 0, 0, 0},
        {"02.01.1960", 3, 0, 86400, 0},
        {"29.02.2024 12:00", 4, 0, 1709208000, 0},
        {"12:00", 6, feb1, feb1 + 5400, 0},
        {"12:00", 7, feb1, feb1, 1},
        {"", 5, 9, 9, 1},
        {"x", 0, 9, 9, 1},
        {"1.1", 3, 9, 9, 1},
    };
    for (const Row &row : rows) {
        int error = 0;
        EXPECT_EQ(convertTXT2UTS(row.text, row.layout, row.defaultTime, &error), row.result) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
    }
    int error = 0;
    srvtest::CaptureFd capture(1);
    // Repeats two refused rows to see that each message names the value at fault.
    convertTXT2UTS("01.13.2024", 3, 7, &error);
    convertTXT2UTS("01.01.2024", 8, 7, &error);
    const std::string out = capture.finish();
    EXPECT_NE(out.find("convertTXT2UTS invalid month ('13')!"), std::string::npos);
    EXPECT_NE(out.find("convertTXT2UTS invalid format (formatIdx: '8')!"), std::string::npos);
}

// Lines starting with "#sp;" are not counted, so index 1 in the first row is "b", and the "#sp;y"
// line behind it goes too. The bytes C2 A2 also separate lines and come back as newlines, but the
// A2 inside the letter D0 A2 must not split it. Removing the last line keeps the newline before
// it, and an index past the end changes nothing.
TEST_F(ActionOps, RemoveLine) {
    struct Row {
        std::string text;
        int index;
        std::string result;
    } rows[] = {
        {"#sp;x\na\nb\n#sp;y\nc", 1, "#sp;x\na\nc"},
        {"#sp;x\xc2\xa2" "a\xc2\xa2" "b\xc2\xa2#sp;y\xc2\xa2" "c", 1, "#sp;x\na\nc"},
        {"a\nb\nc", 0, "b\nc"},
        {"a\nb\nc", 2, "a\nb\n"},
        {"a\nb", 5, "a\nb"},
        {"\xd0\xa2\n\xd0\xa2x", 0, "\xd0\xa2x"},
        {"\xd0\xa2", 3, "\xd0\xa2"},
        {"", 0, ""},
    };
    for (const Row &row : rows) {
        // The text is edited in place, so it needs a writable copy.
        char text[64];
        std::strcpy(text, row.text.c_str());
        FV_removeItemAt(text, row.index);
        EXPECT_EQ(std::string(text), row.result) << lvltest::hexOf(row.text);
    }
}

} // namespace
