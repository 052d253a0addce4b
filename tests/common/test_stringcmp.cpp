// String helpers, in both builds of the shared library (rows that differ
// test VARN_SERVER_BUILD).
#include "common/stringcmp.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the string helpers over tables of inputs and expected results, and over small buffers where
// the exact bytes matter. SetUp clears the fake services, because some helpers write to the log
// and the tests then count or compare its entries. Failed calls are checked twice, for the result
// and for what became of the destination, since some helpers leave it alone, some cut the text and
// some clear it. Parts that exist in one build only, or behave differently there, are selected by
// VARN_SERVER_BUILD.
class StringHelpers : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

// A heap buffer of exactly n bytes, so that AddressSanitizer sees a write
// one byte past it.
std::unique_ptr<char[]> exactBuffer(size_t n, const char *text = "") {
    // n must be at least 1, because n - 1 would wrap for 0. At most n - 1 characters are copied
    // over zeroed memory, so the last byte remains the terminator even when the text is too long.
    auto b = std::make_unique<char[]>(n);
    std::memset(b.get(), 0, n);
    std::strncpy(b.get(), text, n - 1);
    return b;
}

std::string bytesOf(const char *s) { return std::string(s); }

TEST_F(StringHelpers, EqualityAndPrefixes) {
    struct Row {
        const char *what;
        int got, want;
    };
    // The calls run while the table is being built and only their results are kept, so the label
    // has to say which call failed. Null differs even from an empty text. A negative length
    // compares the whole strings: "abc" and "abd" differ at -1 but match at 2. Length 0 matches
    // any two texts here, yet still gives 0 for null.
    const Row rows[] = {
        {"stringcmp('', '')", stringcmp("", ""), 1},
        {"stringcmp(null, '')", stringcmp(nullptr, ""), 0},
        {"stringcmp('a', null)", stringcmp("a", nullptr), 0},
        {"stringcmp('ab', 'abc')", stringcmp("ab", "abc"), 0},
        {"stringicmp('ÄbC', 'Äbc')", stringicmp("\xC3\x84" "bC", "\xC3\x84" "bc"), 1},
        {"stringicmp('\\xC4', '\\xE4') folds ASCII only", stringicmp("\xC4", "\xE4"), 0},
        {"stringncmp('abc', 'abd', 2)", stringncmp("abc", "abd", 2), 1},
        {"stringncmp('ab', 'ab', 5)", stringncmp("ab", "ab", 5), 1},
        {"stringncmp('ab', 'abc', 5)", stringncmp("ab", "abc", 5), 0},
        {"stringncmp(null, 'x', 0)", stringncmp(nullptr, "x", 0), 0},
        {"stringncmp('a', 'b', 0)", stringncmp("a", "b", 0), 1},
        {"stringncmp('abc', 'abd', -1)", stringncmp("abc", "abd", -1), 0},
        {"stringncmp('abc', 'abc', -1)", stringncmp("abc", "abc", -1), 1},
        {"stringnicmp('ABc', 'abD', 2)", stringnicmp("ABc", "abD", 2), 1},
        {"stringnicmp('ABc', 'abD', 3)", stringnicmp("ABc", "abD", 3), 0},
        {"prefixcmp('', 'x')", prefixcmp("", "x"), 1},
        {"prefixcmp('abc', 'ab')", prefixcmp("abc", "ab"), 0},
        {"prefixcmp('ab', 'abc')", prefixcmp("ab", "abc"), 1},
        {"prefixcmp('a', null)", prefixcmp("a", nullptr), 0},
        {"prefixicmp('Dec.', 'dec.3')", prefixicmp("Dec.", "dec.3"), 1},
        {"prefixicmp('Dec.', 'dex.3')", prefixicmp("Dec.", "dex.3"), 0},
        {"str_cmp_char('a', 'A')", str_cmp_char('a', 'A'), 0},
        {"str_icmp_char('a', 'A')", str_icmp_char('a', 'A'), 1},
        {"str_icmp_char('[', '{')", str_icmp_char('[', '{'), 0},
        {"str_isOnlyDigit('')", str_isOnlyDigit(""), 1},
        {"str_isOnlyDigit('0129')", str_isOnlyDigit("0129"), 1},
        {"str_isOnlyDigit('12a')", str_isOnlyDigit("12a"), 0},
        {"str_isOnlyDigit('-1')", str_isOnlyDigit("-1"), 0},
    };
    for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(StringHelpers, Ordering) {
    struct Row {
        const char *what;
        int got, want;
    };
    // Null sorts before a text and is not less than another null. Bytes compare as unsigned: 0xE4
    // is 228 and comes after 'z', which is 122; as a signed char it would be negative and come
    // first. A text that is a prefix of the other is the lesser one.
    const Row rows[] = {
        {"isLesser('a', null)", str_isLesser("a", nullptr), 0},
        {"isLesser(null, 'a')", str_isLesser(nullptr, "a"), 1},
        {"isLesser(null, null)", str_isLesser(nullptr, nullptr), 0},
        {"isLesser('ab', 'abc')", str_isLesser("ab", "abc"), 1},
        {"isLesser('abc', 'abc')", str_isLesser("abc", "abc"), 0},
        {"isLesser('z', '\\xE4') bytes unsigned", str_isLesser("z", "\xE4"), 1},
        {"isGreater('\\xE4', 'z')", str_isGreater("\xE4", "z"), 1},
        {"isGreater(null, 'a')", str_isGreater(nullptr, "a"), 0},
        {"isGreater('a', null)", str_isGreater("a", nullptr), 1},
        {"isGreater('abc', 'abc')", str_isGreater("abc", "abc"), 0},
        {"isLesser_IgnoreCase('abc', 'abd')", str_isLesser_IgnoreCase("abc", "abd"), 1},
        {"isLesser_IgnoreCase('a', 'B')", str_isLesser_IgnoreCase("a", "B"), 0},
        {"isLesser_IgnoreCase('ab', 'abc')", str_isLesser_IgnoreCase("ab", "abc"), 1},
        {"isLesser_IgnoreCase('ABC', 'abc')", str_isLesser_IgnoreCase("ABC", "abc"), 0},
        {"isLesser_IgnoreCase(null, 'a')", str_isLesser_IgnoreCase(nullptr, "a"), 1},
        {"isLesser_IgnoreCase('a', null)", str_isLesser_IgnoreCase("a", nullptr), 0},
    };
    for (const Row &r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(StringHelpers, Searches) {
    const char *name = "x.vad";
    // A hit is a pointer into the searched text, so ".vad" in "x.vad" is found at name + 1. An
    // empty suffix counts as not found, even for an empty text.
    EXPECT_EQ(str_endsWith(name, ".vad"), name + 1);
    EXPECT_EQ(str_endsWith("", ""), nullptr);
    EXPECT_EQ(str_endsWith("a", ""), nullptr);
    EXPECT_EQ(str_endsWith("ad", ".vad"), nullptr);
    EXPECT_EQ(str_endsWith(name, ".VAD"), nullptr);
    EXPECT_EQ(str_endsWithIgnoreCase(name, ".VAD"), name + 1);

    const char *header = "Content-Length: 5";
    EXPECT_EQ(stristr(header, "content-length"), header);
    // The match is returned at its place in the header: "Length" begins after the eight characters
    // of "Content-".
    EXPECT_EQ(stristr(header, "LENGTH"), header + 8);
    EXPECT_EQ(stristr("abc", ""), nullptr);
    EXPECT_EQ(stristr("abc", "abcd"), nullptr);

    // The result is the index just behind the token: two characters before it and five in it give
    // 7. A token cut off by the end of the text gives -1.
    EXPECT_EQ(moveToToken("ab<tag>", "<tag>"), 7);
    EXPECT_EQ(moveToToken("<tag", "<tag>"), -1);
    EXPECT_EQ(moveToToken("abc", ""), -1);
    // After a mismatch the scan goes on with the next character: the
    // mismatching one is not tried as the token's first character.
    EXPECT_EQ(moveToToken("aaab", "aab"), -1);
    // The 'x' fails against the token's first character, so the scan reaches "aab" with nothing
    // matched yet and ends at index 4.
    EXPECT_EQ(moveToToken("xaab", "aab"), 4);
}

TEST_F(StringHelpers, InPlaceEdits) {
    // The helpers write into their argument, so the tests use arrays; string literals may not be
    // modified.
    char t1[] = "  a b \t";
    str_trim(t1);
    EXPECT_STREQ(t1, "a b");
    char t2[] = " \t\n";
    str_trim(t2);
    EXPECT_STREQ(t2, "");

    char t3[] = "  a b \t";
    // Only the end is cut in place; the leading blanks stay in the buffer and are skipped by the
    // returned pointer. A caller who owns the memory must keep the original pointer for freeing
    // it. str_trim above moves the text to the front instead.
    char *first = str_trimLeadingTrailingSpaces(t3);
    EXPECT_EQ(first, t3 + 2);
    EXPECT_STREQ(t3, "  a b");
    char t4[] = "  ";
    EXPECT_EQ(str_trimLeadingTrailingSpaces(t4), t4);
    EXPECT_STREQ(t4, "");

    // A tab ahead of the first space stays, as in "a\tbcd", and a text without a space is
    // unchanged. Behind a space, the tab, carriage return and line feed go too, which leaves
    // "xyz".
    char b1[] = "a\tb c d";
    str_removeBlank(b1);
    EXPECT_STREQ(b1, "a\tbcd");
    char b2[] = "a\tb\tc";
    str_removeBlank(b2);
    EXPECT_STREQ(b2, "a\tb\tc");
    char b3[] = "x y\tz\r\n";
    str_removeBlank(b3);
    EXPECT_STREQ(b3, "xyz");

    char c1[] = "a.b.c";
    // The result is the number of characters replaced.
    EXPECT_EQ(replaceChar(c1, '.', '/'), 2);
    EXPECT_STREQ(c1, "a/b/c");
    char c2[] = "";
    EXPECT_EQ(replaceChar(c2, 'a', 'b'), 0);

    // Replacing by NUL does not end the scan.
    char s1[] = "a;b,c;d";
    EXPECT_EQ(replaceCharInSubstring(s1, ";,", '\0'), 3);
    // A string comparison would stop at the first NUL written, so all eight bytes are compared:
    // seven characters and the terminator.
    EXPECT_EQ(std::memcmp(s1, "a\0b\0c\0d", 8), 0);
    char s2[] = "abc";
    EXPECT_EQ(replaceCharInSubstring(s2, "", 'x'), 0);
    EXPECT_STREQ(s2, "abc");

    // Only ASCII letters change case. The byte 0xC4 passes through both directions untouched,
    // which keeps the bytes of UTF-8 sequences intact.
    char u[] = "MixED 1\xC4";
    str_tolower(u);
    EXPECT_STREQ(u, "mixed 1\xC4");
    str_toupper(u);
    EXPECT_STREQ(u, "MIXED 1\xC4");

    // Five bytes are just enough: '>' plus "abc" plus the terminator. Where the call returns a
    // value, it is 3, the length before the insertion.
    auto ins = exactBuffer(5, "abc");
#ifdef VARN_SERVER_BUILD
    util_insertChar('>', ins.get());
#else
    EXPECT_EQ(util_insertChar('>', ins.get()), 3);
#endif
    EXPECT_STREQ(ins.get(), ">abc");

    // The euro sign takes three bytes in UTF-8, so with "ab" and the terminator six of the seven
    // bytes are used.
    auto utf = exactBuffer(7, "ab");
    util_insertUtfChar("\xE2\x82\xAC", utf.get());
    EXPECT_STREQ(utf.get(), "\xE2\x82\xAC" "ab");
}

#ifndef VARN_SERVER_BUILD
TEST_F(StringHelpers, ReplaceSubstringGrowsOnlyWithinSize) {
    // Replacing "e" by "EE" makes ten characters, which need eleven bytes with the terminator.
    // Size 10 is therefore refused with the text untouched, and size 11 just fits.
    auto t10 = exactBuffer(10, "abcdefghi"); // 9 characters
    EXPECT_EQ(replaceSubstring(t10.get(), "e", "EE", 10), 0);
    EXPECT_STREQ(t10.get(), "abcdefghi");

    auto t11 = exactBuffer(11, "abcdefghi");
    EXPECT_EQ(replaceSubstring(t11.get(), "e", "EE", 11), 1);
    EXPECT_STREQ(t11.get(), "abcdEEfghi");

    char shrink[] = "one two three";
    // The size limits growth only: a shorter replacement goes through even with size 1.
    EXPECT_EQ(replaceSubstring(shrink, "two", "2", 1), 1);
    EXPECT_STREQ(shrink, "one 2 three");
    EXPECT_EQ(replaceSubstring(shrink, "four", "4", 100), 0);
    EXPECT_EQ(replaceSubstring(shrink, "", "4", 100), 0);
    EXPECT_STREQ(shrink, "one 2 three");

    // Only the first occurrence; the grown text overlaps its old place.
    auto grow = exactBuffer(16, "aXbXc");
    EXPECT_EQ(replaceSubstring(grow.get(), "X", "1234", 16), 1);
    EXPECT_STREQ(grow.get(), "a1234bXc");
}

TEST_F(StringHelpers, RenameFileExt) {
    char a[] = "page.vad";
    // The new extension may come with or without its dot, and the result is the pointer passed in.
    EXPECT_EQ(renameFileExt(a, "bmp"), a);
    EXPECT_STREQ(a, "page.bmp");
    char b[] = "page.vad";
    renameFileExt(b, ".bmp");
    EXPECT_STREQ(b, "page.bmp");
    // The two-letter extension is not replaced, so the name comes back unchanged.
    char c[] = "a.vd";
    renameFileExt(c, "bmp");
    EXPECT_STREQ(c, "a.vd");
    // The name never grows past its buffer.
    char d[] = "page.vad";
    // The array holds eight characters and the terminator, so "html" loses its last letter.
    renameFileExt(d, "html");
    EXPECT_STREQ(d, "page.htm");
}
#endif

TEST_F(StringHelpers, SafeCopies) {
    auto dst = exactBuffer(4);
    // The size counts the terminator: 4 keeps "abc". Size 0 or less writes nothing at all, while
    // size 1 writes just the terminator and so empties the text.
    EXPECT_EQ(safe_strncpy(dst.get(), "abcdef", 4), dst.get());
    EXPECT_STREQ(dst.get(), "abc");
    EXPECT_EQ(safe_strncpy(dst.get(), "xy", 4), dst.get());
    EXPECT_STREQ(dst.get(), "xy");
    EXPECT_EQ(safe_strncpy(dst.get(), "zz", 0), dst.get());
    EXPECT_STREQ(dst.get(), "xy");
    EXPECT_EQ(safe_strncpy(dst.get(), "zz", -3), dst.get());
    EXPECT_STREQ(dst.get(), "xy");
    EXPECT_EQ(safe_strncpy(dst.get(), "zz", 1), dst.get());
    EXPECT_STREQ(dst.get(), "");

    char unchanged[4] = "abc";
#ifdef VARN_SERVER_BUILD
    // For a null source this build returns the destination and logs nothing; the other build logs
    // an error and returns null. Neither touches the destination.
    EXPECT_EQ(safe_strncpy(nullptr, "x", 4), nullptr);
    EXPECT_EQ(safe_strncpy(unchanged, nullptr, 4), unchanged);
    EXPECT_TRUE(fake::entries().empty());
#else
    EXPECT_EQ(safe_strncpy(nullptr, "x", 4), nullptr);
    ASSERT_EQ(fake::entries().size(), 1u);
    EXPECT_TRUE(fake::entries()[0].error);
    EXPECT_EQ(fake::entries()[0].code, 0);
    EXPECT_EQ(fake::errorText(), "Error: safe_strncpy dst pointer is NULL\n");
    // Clearing the log keeps the first message out of the text compared for the second call.
    fake::reset();
    EXPECT_EQ(safe_strncpy(unchanged, nullptr, 4), nullptr);
    EXPECT_EQ(fake::errorText(), "Error: safe_strncpy src pointer is NULL\n");
#endif
    EXPECT_STREQ(unchanged, "abc");
}

TEST_F(StringHelpers, SafeConcatenation) {
    auto six = exactBuffer(6, "abc");
    // Null reports that the text was cut, but the part that fits is still appended: five
    // characters and the terminator fill the six bytes.
    EXPECT_EQ(safe_strncat(six.get(), "def", 6), nullptr);
    EXPECT_STREQ(six.get(), "abcde");

    auto seven = exactBuffer(7, "abc");
    EXPECT_EQ(safe_strncat(seven.get(), "def", 7), seven.get());
    EXPECT_STREQ(seven.get(), "abcdef");

    auto full = exactBuffer(4, "abc");
    EXPECT_EQ(safe_strncat(full.get(), "d", 4), nullptr);
    EXPECT_STREQ(full.get(), "abc");
    // Appending nothing to a full buffer succeeds, because no character is lost.
    EXPECT_EQ(safe_strncat(full.get(), "", 4), full.get());
    EXPECT_EQ(safe_strncat(full.get(), "d", 0), nullptr);
    EXPECT_STREQ(full.get(), "abc");

    // A destination without its terminator inside the buffer is left alone.
    char raw[3] = {'a', 'b', 'c'};
    EXPECT_EQ(safe_strncat(raw, "d", 3), nullptr);
    // The array has no terminator, so it must be compared as bytes and not as a string.
    EXPECT_EQ(std::memcmp(raw, "abc", 3), 0);
#ifdef VARN_SERVER_BUILD
    EXPECT_EQ(safe_strncat(nullptr, "d", 4), nullptr);
    EXPECT_EQ(safe_strncat(full.get(), nullptr, 4), nullptr);
#endif
}

TEST_F(StringHelpers, ParseInt) {
    struct Row {
        const char *text;
        int result, value;
    };
    // The whole text has to be a number: blanks on either side, a lone sign or trailing letters
    // are refused. Both ends of the int range are accepted and the next value beyond each is not.
    // The smallest value is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const Row rows[] = {
        {"-12", 1, -12},         {"+7", 1, 7},
        {"0", 1, 0},             {"2147483647", 1, 2147483647},
        {"-2147483648", 1, -2147483647 - 1},
        {"12a", 0, 99},          {"+", 0, 99},
        {"", 0, 99},             {" 1", 0, 99},
        {"1 ", 0, 99},           {"2147483648", 0, 99},
        {"-2147483649", 0, 99},  {"99999999999", 0, 99},
        {"99999999999999999999999", 0, 99},
    };
    for (const Row &r : rows) {
        // Set anew for each row; 99 after a failed call proves that the output was not written.
        int out = 99;
        EXPECT_EQ(str_parseInt(r.text, &out), r.result) << r.text;
        EXPECT_EQ(out, r.value) << r.text;
    }
}

TEST_F(StringHelpers, ParseDouble) {
#ifdef VARN_SERVER_BUILD
    // The builds differ for one input: a leading blank is an error in the server build and is
    // skipped in the other.
    const int leadingBlank = 22;
#else
    const int leadingBlank = 0;
#endif
    // result is also the expected errno: 0 for success, 22 for a text that is no plain decimal
    // number, 34 below for one out of range. Hexadecimal, "inf" and "nan", which strtod would
    // read, are refused here.
    struct Row {
        const char *text;
        int result;
        double value;
    };
    const Row rows[] = {
        {" 1.5", leadingBlank, leadingBlank == 0 ? 1.5 : 0.0},
        {"-.5", 0, -0.5},
        {"1e3", 0, 1000.0},
        {"5.", 0, 5.0},
        {".", 0, 0.0},
        {"+2.5E-1", 0, 0.25},
        {"1.5 ", 22, 0.0},
        {"1e", 22, 0.0},
        {"e5", 22, 0.0},
        {"0x10", 22, 0.0},
        {"inf", 22, 0.0},
        {"nan", 22, 0.0},
        {"", 22, 0.0},
        {" ", 22, 0.0},
        {"1,5", 22, 0.0},
    };
    for (const Row &r : rows) {
        // Unlike str_parseInt, a failed call writes 0.0, which the start value 42.0 makes visible.
        double out = 42.0;
        // C library calls do not set errno back to 0 on success, so an earlier row's 22 could
        // otherwise be mistaken for this row's.
        errno = 0;
        EXPECT_EQ(str_parseDouble(&out, r.text), r.result) << r.text;
        EXPECT_EQ(errno, r.result) << r.text;
        EXPECT_DOUBLE_EQ(out, r.value) << r.text;
    }
    double out = 0.0;
    // Overflow still delivers a value, an infinity with the sign of the text. Underflow reports
    // the same code.
    EXPECT_EQ(str_parseDouble(&out, "1e999"), 34);
    EXPECT_EQ(errno, 34);
    EXPECT_TRUE(std::isinf(out) && out > 0);
    EXPECT_EQ(str_parseDouble(&out, "-1e999"), 34);
    EXPECT_TRUE(std::isinf(out) && out < 0);
    EXPECT_EQ(str_parseDouble(&out, "1e-400"), 34); // underflow
    out = 1.0;
    EXPECT_EQ(str_parseDouble(&out, nullptr), 22);
    EXPECT_EQ(out, 0.0);
}

TEST_F(StringHelpers, Hexadecimal) {
    unsigned char bytes[8] = {};
    // Two digits make one byte and the result is the number of bytes. An odd number of digits
    // gives -1.
    EXPECT_EQ(str_ascii2byte(bytes, "0aFF"), 2);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(str_ascii2byte(bytes, "0aF"), -1);
    EXPECT_EQ(str_ascii2byte(bytes, "zz"), -1);
    EXPECT_EQ(str_ascii2byte(bytes, ""), 0);
    EXPECT_EQ(str_ascii2byte(bytes, " A"), 1); // a blank may lead the pair
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(str_ascii2byte(bytes, "A "), 1); // the second character ends it
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(str_ascii2byte(bytes, "10g1"), -1);
    EXPECT_EQ(bytes[0], 0x10); // bytes already written stay
    // With a null destination the text is only checked: 0 for valid digits, -1 for others.
    EXPECT_EQ(str_ascii2byte(nullptr, "0aFF"), 0);
    EXPECT_EQ(str_ascii2byte(nullptr, "0aGF"), -1);
    EXPECT_EQ(str_ascii2byte(bytes, "FG"), 1); // as "%x" reads "FG": 0x0F
    EXPECT_EQ(bytes[0], 0x0F);

    const unsigned char in[] = {0x00, 0x7F, 0xA5, 0xFF};
    char hex[9];
    // The filler shows that the function writes the terminator itself. Four bytes need eight
    // digits plus that one, which is the whole array.
    std::memset(hex, 'x', sizeof hex);
    str_byte2ascii(hex, in, 4);
    EXPECT_STREQ(hex, "007FA5FF");
}

TEST_F(StringHelpers, PrintBufferLogsGroupsOfEightBytes) {
    const unsigned char in[10] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xAB, 0xCD};
    str_printBuffer(in, 10);
    EXPECT_EQ(fake::traceText(), "0001020304050607 ABCD \n");
    // Ten bytes show as a group of eight, a group of two and the line end, in three log entries
    // with one flush.
    EXPECT_EQ(fake::entries().size(), 3u);
    EXPECT_EQ(fake::flushCount(), 1);

    fake::reset();
    str_printBuffer(in, 0);
    EXPECT_EQ(fake::traceText(), "\n");
}

TEST_F(StringHelpers, DecodeHtmlEntities) {
    struct Row {
        const char *in;
        const char *out;
    };
    // Whatever is not a complete, known entity stays as written, and names are case-sensitive.
    // 1114111 is 0x10FFFF, the last Unicode code point, so the next number is refused, as are the
    // surrogates from D800 to DFFF. Zero is refused too; its NUL would end the text early.
    // Decoding makes one pass: "&amp;lt;" becomes "&lt;" and not "<".
    const Row rows[] = {
        {"a&lt;b&#x41;&#65;&copy;&bogus;&", "a<bAA\xC2\xA9&bogus;&"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#1114112;", "&#1114112;"},
        {"&#0;", "&#0;"},
        {"&#x0;", "&#x0;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#xD800;", "&#xD800;"},
        {"&#xdfff;", "&#xdfff;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#65 ;", "&#65 ;"},
        {"&lang;&rang;", "\xE3\x80\x88\xE3\x80\x89"},
        {"it&apos;s", "it's"},
        {"&AElig;&aelig;", "\xC3\x86\xC3\xA6"},
        {"&amp;lt;", "&lt;"},
        {"&LT;", "&LT;"},
        {"&euro;&nbsp;&yuml;&hearts;", "\xE2\x82\xAC\xC2\xA0\xC3\xBF\xE2\x99\xA5"},
        {"&#X20AC;", "\xE2\x82\xAC"},
        {"&lt", "&lt"},
        {"&& &;", "&& &;"},
        {"", ""},
    };
    for (const Row &r : rows) {
        // Decoding works in place, so each row gets a writable copy with its terminator and no
        // spare room.
        std::vector<char> buf(r.in, r.in + std::strlen(r.in) + 1);
        int n = decode_html_entities_utf8(buf.data());
        EXPECT_EQ(bytesOf(buf.data()), r.out) << r.in;
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data()))) << r.in;
    }
}

#ifndef VARN_SERVER_BUILD
// The decimal text of a number one further from zero than the given one
// ("-128" gives "-129"): a value just outside a type's range.
std::string oneBeyond(std::string digits) {
    // Works on digits because the result fits no long. Trailing nines become zeros from the right,
    // then the digit before them goes up by one. If none is left, a 1 is put in front, behind any
    // sign: "999" turns into "000" and then "1000".
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0 || digits[i - 1] == '-') digits.insert(i, "1");
    else ++digits[i - 1];
    return digits;
}

TEST_F(StringHelpers, ScanPrint) {
    // %l conversions take the whole range of the platform's long: 32 bits
    // on the ARM device, 64 here.
    const std::string longMin = std::to_string(LONG_MIN);
    const std::string ulongMax = std::to_string(ULONG_MAX);
    struct Row {
        const char *fmt, *value, *out, *scan;
    };
    // The value text is read with the returned scan format and then printed with fmt. "%X" with
    // "255" is read by "%d" and printed as "FF". "%c" takes a code point and prints it as UTF-8,
    // so 8364 gives three bytes. Width, precision and surrounding text are missing from the scan
    // format.
    const Row rows[] = {
        {"%.2f V", "3.14159", "3.14 V", "%f"},
        {"%X", "255", "FF", "%d"},
        {"%c", "65", "A", "%d"},
        {"%c", "8364", "\xE2\x82\xAC", "%d"},
        {"<%c>%%", "228", "<\xC3\xA4>%", "%d"},
        {"%5d|", "42", "   42|", "%d"},
        {"%i", "0x1A", "26", "%i"},
        {"%o", "8", "10", "%d"},
        {"%u", "-1", "4294967295", "%d"},
        {"%s!", "text", "text!", "%s"},
        {"%hd", "-5", "-5", "%hd"},
        {"%hx", "255", "ff", "%hd"},
        {"%hu", "65535", "65535", "%hu"},
        {"%ld", longMin.c_str(), longMin.c_str(), "%ld"},
        {"%lX", "255", "FF", "%ld"},
        {"%lu", ulongMax.c_str(), ulongMax.c_str(), "%lu"},
        {"%.3lf", "2.5", "2.500", "%lf"},
        {"%g%%", "0.5", "0.5%", "%f"},
        {"%d", " 12abc", "12", "%d"},
    };
    for (const Row &r : rows) {
        char out[256];
        // The filler exposes a missing terminator. Size 0 does not keep the text from being
        // written.
        std::memset(out, 'x', sizeof out);
        const char *scan = str_scan_print(out, 0, r.fmt, r.value);
        ASSERT_NE(scan, nullptr) << r.fmt << " / " << r.value;
        EXPECT_STREQ(scan, r.scan) << r.fmt;
        EXPECT_EQ(bytesOf(out), r.out) << r.fmt << " / " << r.value;
    }

    char out[256];
    EXPECT_STREQ(str_scan_print(out, 256, "%.2f V", "3.14159"), "%f");
    EXPECT_STREQ(out, "3.14 V");

    // A format without a conversion also returns null, but its text is written, with "%%" reduced
    // to "%". Null alone therefore does not tell a caller that the output is unchanged.
    EXPECT_EQ(str_scan_print(out, 0, "no conversion %%", "1"), nullptr);
    EXPECT_STREQ(out, "no conversion %");
    EXPECT_EQ(str_scan_print(out, 0, "50%", "1"), nullptr);
    EXPECT_STREQ(out, "50%");
    EXPECT_EQ(str_scan_print(out, 0, "%.1 V", "1"), nullptr); // no conversion letter
    EXPECT_STREQ(out, "%.1 V");

    EXPECT_EQ(oneBeyond("-128"), "-129");
    EXPECT_EQ(oneBeyond("999"), "1000");
    // Both ends of the long range are tried one step outside; a wrapped value would be printed as
    // a plausible wrong number.
    for (const std::string &outside : {oneBeyond(longMin), oneBeyond(std::to_string(LONG_MAX))})
        EXPECT_EQ(str_scan_print(out, 0, "%ld", outside.c_str()), nullptr) << outside;
    EXPECT_EQ(str_scan_print(out, 0, "%lu", oneBeyond(ulongMax).c_str()), nullptr);
}

TEST_F(StringHelpers, ScanPrintIsBoundedAndRefusesUnsafeFormats) {
    auto small = exactBuffer(16);
    // The width of 300 puts the digit far to the right, so the fifteen characters that fit are
    // blanks.
    EXPECT_STREQ(str_scan_print(small.get(), 16, "%300d", "1"), "%d");
    EXPECT_EQ(std::strlen(small.get()), 15u);
    EXPECT_EQ(std::string(small.get()), std::string(15, ' '));

    auto c = exactBuffer(3);
    EXPECT_NE(str_scan_print(c.get(), 3, "[%c]", "8364"), nullptr);
    EXPECT_EQ(std::strlen(c.get()), 2u);

    // Refused are a second conversion, since only one value is passed, "*", which would take a
    // further argument, and "%n", which would write to memory. Values that cannot be read or do
    // not fit the type are refused as well: 70000 exceeds a 16-bit short.
    const char *refused[][2] = {
        {"%d %s", "1"}, {"%*d", "1"},  {"%n", "1"},    {"%p", "1"},   {"%d", "abc"},
        {"%lld", "1"},  {"%Lf", "1"},  {"%C", "65"},   {"%hs", "x"},  {"%lc", "65"},
        {"%d%", "1"},   {"%.*f", "1"}, {"%.1 deg", "1"}, {"%hd", "70000"},
        {"%d", "99999999999"},         {"%99999d", "1"},
        {"%s", nullptr},
    };
    for (const auto &r : refused) {
        // A fresh buffer for each row shows that a refusal leaves the output as it was.
        char keep[8] = "keep";
        EXPECT_EQ(str_scan_print(keep, 8, r[0], r[1]), nullptr) << r[0];
        EXPECT_STREQ(keep, "keep") << r[0];
    }
    char keep[8] = "keep";
    EXPECT_EQ(str_scan_print(keep, 8, nullptr, "1"), nullptr);
    EXPECT_STREQ(keep, "keep");

    // The value may be the output buffer itself.
    char self[32] = "abc";
    EXPECT_STREQ(str_scan_print(self, 32, "<%s>", self), "%s");
    EXPECT_STREQ(self, "<abc>");
}
#endif

} // namespace
