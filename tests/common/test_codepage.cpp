// Code pages and UTF-8, in both builds of the shared library.
#include "common/codepage.h"
#include "common/services.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The code page is process-wide state. Running CP_init before each test brings back the default
// map, so no test depends on what an earlier one left behind.
class CodePage : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        CP_init();
    }
};

// Bytes are separated by one space, with none in front of the first; the four-byte buffer holds
// just the space, two digits and the NUL. Without the unsigned cast a signed char such as 0xE4
// would be widened to FFFFFFE4.
std::string hexOf(const char *s, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<unsigned char>(s[i]));
        out += b;
    }
    return out;
}
// This form stops at the first zero byte. Buffers that may lack a terminator, or whose bytes after
// it matter, need the form with a length.
std::string hexOf(const char *s) { return hexOf(s, std::strlen(s)); }

// This is a plain TEST because the fixture would already call CP_init.
TEST(CodePageState, ConversionsArePlainCopiesUntilInit) {
    // A fresh process: nothing else has initialised the code page yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the binary anew for the child, which gives it an untouched code
    // page. The checks are gathered in one flag and returned as the exit code, since a failed
    // expectation inside the child would not reach the parent. Before CP_init, CP_ansiToUtf8
    // copies 0x80 as it is, while CP_utf8ToAnsi answers 0 and leaves the buffer alone.
    EXPECT_EXIT(
        {
            char out[16] = "keep";
            bool ok = CP_isEnabled() == 0 && CP_getUnicodeAt(0x80) == 0x80 &&
                      CP_ansiToUtf8(out, "\x80" "a", sizeof out) == 2 &&
                      std::strcmp(out, "\x80" "a") == 0 &&
                      CP_utf8ToAnsi(out, "\xE2\x82\xAC", sizeof out) == 0 &&
                      std::strcmp(out, "\x80" "a") == 0;
            CP_init();
            ok = ok && CP_isEnabled() == 1 && CP_getUnicodeAt(0x80) == 0x20AC;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CodePage, DefaultMapIsWindows1252) {
    EXPECT_EQ(CP_getUnicodeAt(0x80), 0x20AC);
    // Windows-1252 leaves 0x81 undefined; the map then gives the byte's own value.
    EXPECT_EQ(CP_getUnicodeAt(0x81), 0x81);
    EXPECT_EQ(CP_getUnicodeAt(0x9F), 0x0178);
    EXPECT_EQ(CP_getUnicodeAt(0xE4), 0xE4);
    // Where char is signed this argument is -28, and it must find the same entry as 0xE4.
    EXPECT_EQ(CP_getUnicodeAt(static_cast<char>(0xE4)), 0xE4); // a signed char
    EXPECT_EQ(CP_getUnicodeAt(0x41), 0x41);
    EXPECT_EQ(CP_getAnsiChar(0x20AC), 0x80);
    // Zero means that no byte stands for the code point, so the answer for code point 0 itself
    // looks the same.
    EXPECT_EQ(CP_getAnsiChar(0x0100), 0);
    EXPECT_EQ(CP_getAnsiChar(0x0178), 0x9F);
    EXPECT_EQ(CP_getAnsiChar(0), 0);
    CP_setDefaults();
    EXPECT_EQ(CP_isEnabled(), 1);
}

TEST_F(CodePage, AnsiToUtf8) {
    char out[16];
    EXPECT_EQ(CP_ansiToUtf8(out, "\x80", sizeof out), 3);
    EXPECT_EQ(hexOf(out), "E2 82 AC");
    EXPECT_EQ(CP_ansiToUtf8(out, "a\xE4", sizeof out), 3);
    EXPECT_EQ(hexOf(out), "61 C3 A4");

    // Stops once size - 3 bytes are written, so the widest character fits.
    EXPECT_EQ(CP_ansiToUtf8(out, "\x80\x80\x80", 7), 6);
    EXPECT_EQ(hexOf(out), "E2 82 AC E2 82 AC");
    // The limit is 5 - 3 = 2 even for one-byte characters, so ASCII text is cut earlier than the
    // buffer alone would demand.
    EXPECT_EQ(CP_ansiToUtf8(out, "abcdef", 5), 2);
    EXPECT_STREQ(out, "ab");

    // Below 4 bytes only the terminator is written, and nothing for 0.
    char two[2] = {'x', 'x'};
    EXPECT_EQ(CP_ansiToUtf8(two, "\x80", 2), 0);
    EXPECT_EQ(two[0], '\0');
    EXPECT_EQ(two[1], 'x');
    char none[1] = {'x'};
    EXPECT_EQ(CP_ansiToUtf8(none, "abc", 0), 0);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(CodePage, IconvWithCallerMap) {
    // The map covers bytes 0x80 to 0xFF, indexed by byte minus 0x80. An entry left at zero counts
    // as unmapped and becomes a question mark, as 0xC0 shows.
    int map[128] = {};
    map[0xA4 - 0x80] = 0x20AC;
    map[0xB0 - 0x80] = 0x41;    // below 0x80: one byte
    map[0xB1 - 0x80] = 0x1F600; // beyond the encoders
    map[0xB2 - 0x80] = -5;
    const char *src = "a\xA4\xB0\xB1\xB2\xC0";
    // A null destination measures the text and ignores the size: 1 for a, 3 for the euro sign, 1
    // for A and 3 question marks make 8. With a real buffer, size 0 answers 0 instead.
    EXPECT_EQ(CP_iconv_to_utf8(nullptr, src, 0, map), 8);
    char out[16];
    EXPECT_EQ(CP_iconv_to_utf8(out, src, sizeof out, map), 8);
    EXPECT_EQ(hexOf(out), "61 E2 82 AC 41 3F 3F 3F");

    // Without a map the byte is its own code point (ISO 8859-1).
    EXPECT_EQ(CP_iconv_to_utf8(nullptr, "\xE9\x80", 0, nullptr), 4);
    EXPECT_EQ(CP_iconv_to_utf8(out, "\xE9\x80", sizeof out, nullptr), 4);
    EXPECT_EQ(hexOf(out), "C3 A9 C2 80");

    // A full buffer is not terminated: the caller ends the text at the count.
    char exact[4];
    std::memset(exact, 'x', sizeof exact);
    EXPECT_EQ(CP_iconv_to_utf8(exact, "abcdef", 4, nullptr), 4);
    EXPECT_EQ(std::string(exact, 4), "abcd");
    // A character that does not fit ends the conversion.
    std::memset(exact, 'x', sizeof exact);
    // After "ab" the euro sign would need bytes 2 to 4 of a four-byte buffer. The text is ended at
    // index 2 and the last byte keeps its 'x'.
    EXPECT_EQ(CP_iconv_to_utf8(exact, "ab\xA4", 4, map), 2);
    EXPECT_EQ(std::string(exact, 4), std::string("ab\0x", 4));
    // One byte plus two fill the size of 3 exactly, so there is no terminator and the bytes are
    // read back by count.
    EXPECT_EQ(CP_iconv_to_utf8(exact, "a\xE9", 3, nullptr), 3);
    EXPECT_EQ(hexOf(exact, 3), "61 C3 A9");

    char empty[2] = {'x', 'x'};
    EXPECT_EQ(CP_iconv_to_utf8(empty, "", 2, map), 0);
    EXPECT_EQ(empty[0], '\0');
    empty[0] = 'x';
    EXPECT_EQ(CP_iconv_to_utf8(empty, "abc", 0, map), 0);
    EXPECT_EQ(empty[0], 'x');
}

TEST_F(CodePage, WriteAndInsertOneCodePoint) {
    char out[4];
    struct Row {
        int u;
        const char *hex;
    };
    // Up to three bytes are written, then a NUL, so four bytes are always enough. Zero, negative
    // values, the surrogate 0xD800 and values above 0xFFFF become a question mark.
    const Row rows[] = {{0x41, "41"},       {0xE9, "C3 A9"},   {0x20AC, "E2 82 AC"},
                        {0xFFFF, "EF BF BF"}, {0x10000, "3F"}, {0, "3F"},
                        {0xD800, "3F"},     {-1, "3F"}};
    for (const Row &r : rows) {
        int n = utf8_writeUnicodeToUtf8(out, r.u);
        EXPECT_EQ(hexOf(out), r.hex) << r.u;
        EXPECT_EQ(n, static_cast<int>(std::strlen(out))) << r.u;
    }
    char text[8] = "ab";
    // The text and its terminator move up by three bytes, using 6 of the 8. The function is given
    // no size, so the caller must have the room.
    EXPECT_EQ(utf8_insertUnicodeToUtf8(text, 0x20AC), 3);
    EXPECT_EQ(hexOf(text), "E2 82 AC 61 62");
}

TEST_F(CodePage, DecodeOneCharacter) {
    struct Row {
        const char *s;
        int cp, count;
    };
    // A result of -1 marks a bad or cut sequence, and the count then says how many bytes to step
    // over. In the last row 0xC3 gives 3 << 6 and 0x41 gives its low six bits, 1, which makes
    // 0xC1.
    const Row rows[] = {
        {"", 0, 0},
        {"A", 0x41, 1},
        {"\xC3\xA4", 0xE4, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\x80", -1, 1},
        {"\xC3", -1, 1},           // cut by the end: never read past it
        {"\xE2\x82", -1, 2},
        {"\xF8\x80\x80\x80\x80", -1, 4},
        {"\xFF", -1, 1},
        {"\xC3\x41", 0xC1, 2},     // the following byte is not tested
    };
    for (const Row &r : rows) {
        // Starting at 10 shows that the function adds to the caller's count and does not overwrite
        // it, so one counter can run through a whole text.
        int count = 10;
        EXPECT_EQ(getUnicodeFromUTF8(r.s, &count), r.cp) << hexOf(r.s);
        EXPECT_EQ(count, 10 + r.count) << hexOf(r.s);
    }
    EXPECT_EQ(getUnicodeFromUTF8("\xC3\xA4", nullptr), 0xE4);
}

TEST_F(CodePage, Utf8ToAnsiAndIso) {
    char out[16];
    EXPECT_EQ(CP_utf8ToAnsi(out, "\xE2\x82\xAC", sizeof out), 1);
    EXPECT_EQ(hexOf(out), "80");
    EXPECT_EQ(CP_utf8ToAnsi(out, "\xE4\xB8\xAD", sizeof out), 1); // U+4E2D
    EXPECT_STREQ(out, "?");
    EXPECT_EQ(CP_utf8ToAnsi(out, "a\x80" "b", sizeof out), 3);
    EXPECT_STREQ(out, "a?b");
    // C0 80 would decode to zero and end the text early; it becomes one question mark and the y
    // still follows.
    EXPECT_EQ(CP_utf8ToAnsi(out, "x\xC0\x80y", sizeof out), 3); // no NUL from decoding
    EXPECT_STREQ(out, "x?y");
    EXPECT_EQ(CP_utf8ToAnsi(out, "abcdef", 4), 3);
    EXPECT_STREQ(out, "abc");
    out[0] = 'x';
    EXPECT_EQ(CP_utf8ToAnsi(out, "abc", 1), 0);
    EXPECT_EQ(out[0], '\0');

    // In place: the output never outgrows the input.
    char inPlace[] = "\xC3\xA4\xE2\x82\xAC!\xC3";
    // Every character takes at least one input byte and yields one output byte, so writing never
    // overtakes reading: seven bytes shrink to four, the cut 0xC3 at the end giving a question
    // mark.
    EXPECT_EQ(CP_utf8ToAnsi(inPlace, inPlace, sizeof inPlace), 4);
    EXPECT_EQ(hexOf(inPlace), "E4 80 21 3F");

    // The euro sign has byte 0x80 in the ANSI map but no place in ISO 8859-1, so the same input
    // gives a different answer here.
    EXPECT_EQ(CP_utf8ToIso(out, "\xE2\x82\xAC", sizeof out), 1);
    EXPECT_STREQ(out, "?");
    EXPECT_EQ(CP_utf8ToIso(out, "\xC3\xA9", sizeof out), 1);
    EXPECT_EQ(hexOf(out), "E9");
}

TEST_F(CodePage, CharacterHelpers) {
    const char *text = "a\xC3\xA4\xE2\x82\xAC" "b"; // a, ä, €, b: 7 bytes
#ifdef VARN_SERVER_BUILD
    // In the server build these helpers work on bytes: the text counts 7, and a cut at 2 leaves
    // the first half of the ä behind.
    EXPECT_EQ(utf8_getNrOfChar(text), 7);
    EXPECT_EQ(utf8_getCharAt(text, 1), 0xC3);
    EXPECT_EQ(utf8_getCharAt(text, 6), 'b');
    EXPECT_EQ(utf8_getCharAt(text, 7), 0);
    EXPECT_EQ(utf8_getCharAt(text, -1), 0);
    char cut[] = "a\xC3\xA4\xE2\x82\xAC" "b";
    utf8_cutStringAt(cut, 2);
    EXPECT_EQ(hexOf(cut), "61 C3");
    utf8_cutStringAt(cut, 9); // beyond the text: unchanged
    EXPECT_EQ(hexOf(cut), "61 C3");
#else
    EXPECT_EQ(utf8_getNrOfChar(text), 4);
    // Counting ends at the first invalid byte, so the c and d after it are not counted.
    EXPECT_EQ(utf8_getNrOfChar("ab\x80" "cd"), 2);
    EXPECT_EQ(utf8_getCharAt(text, 1), 0xE4);
    EXPECT_EQ(utf8_getCharAt(text, 2), 0x20AC);
    EXPECT_EQ(utf8_getCharAt(text, 3), 'b');
    EXPECT_EQ(utf8_getCharAt(text, 4), 0); // the text ends first
    EXPECT_EQ(utf8_getCharAt(text, 7), 0);
    EXPECT_EQ(utf8_getCharAt(text, -1), 0);
    // The walk to index 2 meets the invalid byte at index 1 and answers -1, unlike the 0 given
    // when the text simply ends.
    EXPECT_EQ(utf8_getCharAt("a\x80" "bcd", 2), -1);
    char cut[] = "a\xC3\xA4\xE2\x82\xAC" "b";
    utf8_cutStringAt(cut, 3);
    EXPECT_EQ(hexOf(cut), "61 C3 A4 E2 82 AC");
    utf8_cutStringAt(cut, 0);
    EXPECT_STREQ(cut, "");
    char invalid[] = "\x80\x80x";
    // For cutting, an invalid byte counts as one character, whereas utf8_getNrOfChar stops at it.
    utf8_cutStringAt(invalid, 2);
    EXPECT_EQ(hexOf(invalid), "80 80");
#endif
}

#ifdef VARN_SERVER_BUILD
TEST_F(CodePage, StrictUtf8Test) {
    struct Row {
        const char *s;
        int result, len;
    };
    // The result is 1 only for a well-formed sequence of two to four bytes. ASCII answers 0 as
    // well, so 0 alone does not mean bad input. Each 0 here comes with length 1, which lets a
    // caller go on by one byte. The rows sit on both sides of the limits: ED 9F BF is the last
    // code point before the surrogates and ED A0 80 the first of them; F4 8F BF BF is U+10FFFF and
    // F4 90 80 80 lies just beyond.
    const Row rows[] = {
        {"\xE8\x80\x80", 1, 3},     {"\xF0\xA0\x80\x80", 1, 4}, {"\xF4\x8F\xBF\xBF", 1, 4},
        {"\xC2\x80", 1, 2},         {"\xDF\xBF", 1, 2},         {"\xE0\xA0\x80", 1, 3},
        {"\xED\x9F\xBF", 1, 3},     {"\xEE\x80\x80", 1, 3},     {"\xF1\x80\x80\x80", 1, 4},
        {"A", 0, 1},                {"\xC0\x80", 0, 1},         {"\xC1\xBF", 0, 1},
        {"\xE0\x80\x80", 0, 1},     {"\xED\xA0\x80", 0, 1},     {"\xF4\x90\x80\x80", 0, 1},
        {"\xF0\x8F\xBF\xBF", 0, 1}, {"\xF5\x80\x80\x80", 0, 1}, {"\x80", 0, 1},
        {"\xF8\x80\x80\x80", 0, 1}, {"\t", 0, 1},               {"\x7F", 0, 1},
        {"\xE2\x82", 0, 1},         {"\xC3\x41", 0, 1},         {"\xF0\x9F\x98", 0, 1},
    };
    for (const Row &r : rows) {
        int len = 99;
        EXPECT_EQ(IsCharAtIndex_UTF8Encoded(r.s, 0, &len), r.result) << hexOf(r.s);
        EXPECT_EQ(len, r.len) << hexOf(r.s);
    }
    int len = 99;
    // At the terminator the length becomes 0, so a loop adding it would stand still; for a null
    // text the length is not written at all.
    EXPECT_EQ(IsCharAtIndex_UTF8Encoded("ab", 2, &len), 0);
    EXPECT_EQ(len, 0);
    len = 99;
    EXPECT_EQ(IsCharAtIndex_UTF8Encoded(nullptr, 0, &len), 0);
    EXPECT_EQ(len, 99);
    EXPECT_EQ(IsCharAtIndex_UTF8Encoded("a\xC3\xA4", 1, &len), 1);
    EXPECT_EQ(len, 2);

    // One well-formed multibyte sequence anywhere is enough; the lone ANSI byte in the next call
    // does not count.
    EXPECT_EQ(IsAtLeasetChar_UTF8Encoded("abc\xC3\xA4"), 1);
    EXPECT_EQ(IsAtLeasetChar_UTF8Encoded("abc\xE4"), 0);
    EXPECT_EQ(IsAtLeasetChar_UTF8Encoded(""), 0);
    EXPECT_EQ(IsAtLeasetChar_UTF8Encoded(nullptr), 0);
}

TEST_F(CodePage, StrictUtf8TestReportsRejections) {
    int len = 0;
    fake::setDebugLevel(0);
    // At debug level 0 the rejection is silent.
    IsCharAtIndex_UTF8Encoded("\xC0\x80", 0, &len);
    EXPECT_TRUE(fake::entries().empty());

    fake::setDebugLevel(1);
    IsCharAtIndex_UTF8Encoded("\xC0\x80", 0, &len);
    // The message is compared letter by letter, spelling included, and must arrive as a trace and
    // not as an error.
    EXPECT_EQ(fake::traceText(), "IsCharAtIndex_UTF8Encoded() utf8 char coded on 2 bytes but not "
                                 "right shema found for byte 2 for [ \xC0\x80 ]\n");
    EXPECT_EQ(fake::errorText(), "");

    struct Row {
        const char *s;
        const char *message;
    };
    // The byte number tells which step of the check gave up: the overlong E0 80 80 is reported at
    // byte 3 and the too large F4 90 80 80 at byte 4, although their second bytes put them out of
    // range.
    const Row rows[] = {
        {"\xE2\x82", "coded on 3 bytes but not enougth bytes"},
        {"\xE2\x41\x41", "coded on 3 bytes but not right shema found for byte 2"},
        {"\xE0\x80\x80", "coded on 3 bytes but not right shema found for byte 3"},
        {"\xF0\x9F\x98", "coded on 4 bytes but not enougth bytes"},
        {"\xF0\x41\x80\x80", "coded on 4 bytes but not right shema found for byte 2"},
        {"\xF0\x9F\x41\x80", "coded on 4 bytes but not right shema found for byte 3"},
        {"\xF4\x90\x80\x80", "coded on 4 bytes but not right shema found for byte 4"},
        {"\x80", "coded on 4 bytes but not right shema found for byte 1"},
    };
    for (const Row &r : rows) {
        // Each row needs an empty log, or a message from the row before could satisfy the search.
        fake::reset();
        fake::setDebugLevel(1);
        IsCharAtIndex_UTF8Encoded(r.s, 0, &len);
        EXPECT_NE(fake::traceText().find(r.message), std::string::npos) << hexOf(r.s);
        EXPECT_NE(fake::traceText().find(std::string("[ ") + r.s + " ]"), std::string::npos);
    }

    // A two-byte lead without its second byte is an error at any level.
    for (int level : {0, 1}) {
        fake::reset();
        fake::setDebugLevel(level);
        EXPECT_EQ(IsCharAtIndex_UTF8Encoded("ab\xC3", 2, &len), 0);
        // The message quotes the text from its start, not from the tested index 2.
        EXPECT_EQ(fake::errorText(), "ERROR in IsCharAtIndex_UTF8Encoded() utf8 char should be "
                                     "coded on 2 bytes but not enougth bytes for [ ab\xC3 ]\n");
        // Exactly one entry at either level shows that level 1 adds no trace beside the error.
        ASSERT_EQ(fake::entries().size(), 1u);
        EXPECT_EQ(fake::entries()[0].code, 0);
    }
}

TEST_F(CodePage, MixedTextToUtf8) {
    char out[300];
    // E4 followed by C3 is no valid sequence, so it is converted as an ANSI byte; C3 A4 is already
    // UTF-8 and is copied. That makes 1 + 2 + 2 bytes.
    EXPECT_EQ(CP_mixToUtf8(out, "a\xE4\xC3\xA4", sizeof out), 5);
    EXPECT_EQ(hexOf(out), "61 C3 A4 C3 A4");

    // The second euro sign does not fit with the NUL.
    char four[4];
    EXPECT_EQ(CP_mixToUtf8(four, "\x80\x80", 4), 3);
    EXPECT_EQ(hexOf(four, 4), "E2 82 AC 00");

    // Ill-formed sequences are taken as ANSI bytes.
    EXPECT_EQ(CP_mixToUtf8(out, "\xED\xA0\x80", sizeof out), 7);
    EXPECT_EQ(hexOf(out), "C3 AD C2 A0 E2 82 AC");
    // A well-formed sequence is copied whole or not at all.
    EXPECT_EQ(CP_mixToUtf8(out, "ab\xF0\x9F\x98\x80", 6), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(CP_mixToUtf8(out, "ab\xF0\x9F\x98\x80", 7), 6);
    // Plain ASCII runs are cut where the buffer ends, around other bytes too.
    EXPECT_EQ(CP_mixToUtf8(four, "abcdef", 4), 3);
    EXPECT_STREQ(four, "abc");
    EXPECT_EQ(CP_mixToUtf8(out, "ab\tc\xE4" "d\x7F", sizeof out), 8);
    EXPECT_EQ(hexOf(out), "61 62 09 63 C3 A4 64 7F");
    // The ANSI byte grows to two, so "ab" and ä use four bytes, the NUL takes the fifth and "cd"
    // is dropped.
    EXPECT_EQ(CP_mixToUtf8(out, "ab\xE4" "cd", 5), 4);
    EXPECT_EQ(hexOf(out), "61 62 C3 A4");

    EXPECT_EQ(CP_mixToUtf8(nullptr, "a", 4), 0);
    EXPECT_EQ(CP_mixToUtf8(out, nullptr, 4), 0);
    out[0] = 'x';
    EXPECT_EQ(CP_mixToUtf8(out, "a", 0), 0);
    EXPECT_EQ(out[0], 'x');
}
#else
class CodePageFile : public CodePage {
protected:
    void SetUp() override {
        // The base set-up comes first, so each file is loaded over a fresh default map.
        CodePage::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "varn_cp_XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable string, and the path may be
        // taken from it only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw if the folder cannot be removed.
        std::filesystem::remove_all(dir_, ec);
        // A loaded map outlives the test, so the defaults are put back for tests that follow.
        CP_init();
    }
    std::string write(const char *name, const std::string &content) {
        std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the content is on file
        // before the path is returned. Binary mode keeps line endings as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(CodePageFile, LoadsAMappingFileOverTheDefaults) {
    std::string path = write("cp.txt", "#    Name: test table\n"
                                       "# 0x80\t0x0041\n"
                                       "0xA4\t0x20AC\t# EURO SIGN\r\n"
                                       "0x81\t\t#UNDEFINED\n"
                                       "0x41\t0x0042\n"
                                       "0xE4\t0x110000\n"
                                       "0xFF;0x0041\n"
                                       "0xB0\t0x2022");
    fake::setDebugLevel(1);
    // Of these lines only 0xA4 and 0xB0 change the map; the rest are comments, have no value, lie
    // below 0x80, exceed 16 bits or use a semicolon.
    EXPECT_EQ(CP_loadSrvCodePageFile(path.c_str()), 0);
    EXPECT_EQ(CP_isEnabled(), 1);
    EXPECT_EQ(CP_getUnicodeAt(0xA4), 0x20AC);
    // Both 0x80 and 0xA4 now mean the euro sign. The reverse search starts at the low end, so 0x80
    // wins.
    EXPECT_EQ(CP_getAnsiChar(0x20AC), 0x80); // the first byte upward
    EXPECT_EQ(CP_getUnicodeAt(0x80), 0x20AC); // commented out: default kept
    EXPECT_EQ(CP_getUnicodeAt(0x81), 0x81);
    EXPECT_EQ(CP_getUnicodeAt(0x41), 0x41);
    EXPECT_EQ(CP_getUnicodeAt(0xE4), 0xE4);   // beyond 16 bits: ignored
    EXPECT_EQ(CP_getUnicodeAt(0xFF), 0xFF);   // not the file's separator
    EXPECT_EQ(CP_getUnicodeAt(0xB0), 0x2022); // last line without line feed
    EXPECT_EQ(fake::traceText(), "Open Codepage File: " + path + "\n");
    char out[8];
    EXPECT_EQ(CP_ansiToUtf8(out, "\xA4", sizeof out), 3);
    EXPECT_EQ(hexOf(out), "E2 82 AC");

    // Loading again starts from the defaults; the open line is for level 1.
    std::string other = write("cp2.txt", "0x80,0x0178\n");
    fake::reset();
    fake::setDebugLevel(2);
    EXPECT_EQ(CP_loadSrvCodePageFile(other.c_str()), 0);
    EXPECT_EQ(CP_getUnicodeAt(0x80), 0x0178);
    // The mapping from the first file is gone: maps are replaced, not merged.
    EXPECT_EQ(CP_getUnicodeAt(0xA4), 0xA4);
    EXPECT_EQ(fake::traceText(), "");
}

TEST_F(CodePageFile, MissingFileKeepsTheDefaults) {
    std::string path = (dir_ / "missing.txt").string();
    EXPECT_EQ(CP_loadSrvCodePageFile(path.c_str()), -1);
    EXPECT_EQ(fake::traceText(), "Codepage file not found!\n " + path + "\n");
    // A failed load answers -1 but leaves a working code page, so a caller may carry on with the
    // defaults.
    EXPECT_EQ(CP_isEnabled(), 1);
    EXPECT_EQ(CP_getUnicodeAt(0x80), 0x20AC);
}
#endif

// The conversion that the XML scanner reaches through the CODESYS import's
// service (the fake forwards to the code page as the import does).
TEST_F(CodePage, MultibyteServiceOfTheImport) {
    int map[128] = {};
    map[0xA4 - 0x80] = 0x20AC;
    char out[8] = "keep";
    // The euro sign needs three bytes and the size is 2. The old text stays whole, whereas
    // CP_iconv_to_utf8 ends the text at the point where it stops.
    EXPECT_EQ(CDS_multibyteToUtf8(out, "\xA4", 2, map), 0);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(CDS_multibyteToUtf8(out, nullptr, 8, map), 0);
    // 0xA5 has no entry in this map and becomes a question mark: 1 + 3 + 1 bytes.
    EXPECT_EQ(CDS_multibyteToUtf8(out, "a\xA4\xA5", 8, map), 5);
    EXPECT_EQ(hexOf(out), "61 E2 82 AC 3F");
}

} // namespace
