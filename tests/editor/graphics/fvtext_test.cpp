// The table text of viewers and lists: the decoding reader over RAM-disk
// files, line reading, the layout parse of texts and files, and the lookup
// of rows and cells with their limits.
#include "editor/graphics/fvtext.h"

#include "editor/base/ramdisk.h"
#include "editor/runtime/reader_test_util.h"

#include <string>
#include <vector>

namespace {

// Runs the table-text functions over RAM-disk files and strings in memory. A text is first parsed
// into an FvLayout, which holds the row count and column starts, and that layout is then passed
// with the same text to the item lookups. Files go through a decoding character reader that works
// per open handle, while strings are decoded as a whole. The two ways differ in their escapes and
// length limits, so several tests put the same content through both.
class FvText : public vadtest::ReaderTest {
  protected:
    // Every character FV_fileGetChar gives for the file, up to its end.
    static std::vector<int> decode(const std::string &bytes) {
        lvltest::fakeSetFile("d.txt", bytes);
        const int handle = FV_openFile("d.txt");
        std::vector<int> out;
        if (handle <= 0) return out;
        // The cap of 100 ends the loop even if the reader does not report an end.
        for (int c; (c = FV_fileGetChar(handle)) != -1 && out.size() < 100;) out.push_back(c);
        // Reads once more after the end, so the -1 closing each expected list also shows that the
        // end is reported again.
        out.push_back(FV_fileGetChar(handle));
        FV_closeFile(handle);
        return out;
    }
    static FvLayout layoutOf(const char *text) {
        FvLayout layout{};
        FV_parseString(&layout, text, false);
        return layout;
    }
    static std::vector<int> starts(const FvLayout &layout) {
        return std::vector<int>(layout.columnStarts, layout.columnStarts + layout.columnCount);
    }
};

TEST_F(FvText, FileCharactersAreDecoded) {
    struct Row {
        std::string bytes;
        std::vector<int> chars; // ending with the -1 of the end
    };
    // To judge a backslash or a 0xC2 the reader needs the next byte. In the first row q forms no
    // escape, so the backslash comes out alone and q follows as the next character. A doubled
    // backslash stays two characters here.
    const Row rows[] = {
        {"a\\qb", {'a', '\\', 'q', 'b', -1}},
        {"\\\\", {'\\', '\\', -1}},
        {"\\n\\r\\t", {'\n', '\r', '\t', -1}},
        {std::string("x\\0y"), {'x', 0, 'y', -1}},
        {"\xC2\xA2\xC2\xA7", {'\n', '\t', -1}},
        {"\xC2" "A", {0xC2, 'A', -1}},
        {std::string("\xC2\0", 2), {0xC2, 0, -1}},
        {"z\\", {'z', '\\', -1}},
        {"\xC2", {0xC2, -1}},
        {"", {-1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(lvltest::hexOf(row.bytes));
        EXPECT_EQ(decode(row.bytes), row.chars);
    }
}

TEST_F(FvText, ReadingsOfTwoFilesKeepTheirOwnPushBack) {
    lvltest::fakeSetFile("one.txt", "\\x1");
    lvltest::fakeSetFile("two.txt", "\\y2");
    const int one = FV_openFile("one.txt");
    const int two = FV_openFile("two.txt");
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    std::string seen;
    // Alternating reads make both handles hold a looked-ahead character at the same time. With one
    // shared slot, x and y would get mixed up.
    for (int i = 0; i < 3; ++i) {
        seen += static_cast<char>(FV_fileGetChar(one));
        seen += static_cast<char>(FV_fileGetChar(two));
    }
    EXPECT_EQ(seen, "\\\\xy12");
    EXPECT_EQ(FV_fileGetChar(one), -1);
    FV_closeFile(one);
    FV_closeFile(two);
    // A reading stopped early leaves nothing for the next file opened under
    // the same handle.
    lvltest::fakeSetFile("three.txt", "k");
    const int again = FV_openFile("one.txt");
    // Returning the backslash required a look at x, so x is still pending when the file is closed.
    EXPECT_EQ(FV_fileGetChar(again), '\\');
    FV_closeFile(again);
    const int three = FV_openFile("three.txt");
    EXPECT_EQ(FV_fileGetChar(three), 'k');
    FV_closeFile(three);
}

TEST_F(FvText, TextEscapesDifferFromFileEscapes) {
    struct Row {
        std::string in, out;
    };
    // Unlike in files, a doubled backslash becomes one and \0 stays as written. In the last row
    // the backslash that results does not start a new escape with the n after it.
    for (const Row &row : {Row{"a\\\\b", "a\\b"}, Row{"a\\nb\\tc\\rd", "a\nb\tc\rd"}, Row{"\\0", "\\0"},
                           Row{"\xC2\xA2\xC2\xA7", "\n\t"}, Row{"\xC2" "A\\q", "\xC2" "A\\q"}, Row{"end\\", "end\\"},
                           Row{"\\\\n", "\\n"}}) {
        std::string text = row.in;
        FV_parseStringForSpecialChar(text.data());
        // Decoding happens in place and can shorten the text while the std::string keeps its old
        // size, so the comparison goes through c_str() and stops at the new terminator.
        EXPECT_EQ(std::string(text.c_str()), row.out) << row.in;
    }
}

TEST_F(FvText, ReadlnStopsAtLineEndsAndSizes) {
    lvltest::fakeSetFile("l.txt", "abc\r\n" + std::string(300, 'x') + "\nlast");
    const int handle = FV_openFile("l.txt");
    ASSERT_GT(handle, 0);
    char buffer[300];
    int end = 0;
    // The carriage return before the newline is dropped as well, leaving three characters.
    EXPECT_EQ(FV_readln(buffer, sizeof buffer, handle, &end, RA_fileGetc), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(end, 0);
    // Cut at the size; the rest of the line is skipped, not the next line.
    EXPECT_EQ(FV_readln(buffer, 10, handle, &end, RA_fileGetc), 9);
    EXPECT_EQ(std::string(buffer), std::string(9, 'x'));
    buffer[0] = 'q';
    // Size 1 has room for the terminator alone. The line "last" is still consumed, which is why
    // the end flag is now set.
    EXPECT_EQ(FV_readln(buffer, 1, handle, &end, RA_fileGetc), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(end, 1);
    FV_closeFile(handle);
    buffer[0] = 'q';
    // With size 0 not even a terminator may be written, so the marker q has to survive.
    EXPECT_EQ(FV_readln(buffer, 0, handle, &end, RA_fileGetc), 0);
    EXPECT_EQ(buffer[0], 'q');
}

TEST_F(FvText, LayoutOfTexts) {
    struct Row {
        const char *text;
        int rows;
        std::vector<int> starts;
    };
    // Without an #sp line the starts are multiples of 100 divided by the column count in whole
    // numbers: 50 for two columns, 33 and 66 for three. An #sp list accepts semicolons and commas,
    // allows values above 100 and stops at a word such as abc. Lines starting with #! or #sp add
    // no row, but an empty line does. A second #sp without a number leaves one column that keeps
    // its earlier start, 30.
    const Row rows[] = {
        {"a\\tb\\nc\\td", 2, {0, 50}},
        {"#sp;0;50;abc\nx", 1, {0, 50}},
        {"#sp;101;0;60\n#sfc;255,0,0\tred\tz", 1, {101, 0, 60}},
        {"#sp;0,20;70\n", 0, {0, 20, 70}},
        {"#sp;10;-1;50\na\tb\tc", 1, {10, -1, -1}},
        {"#! note\na\tb\tc\n\n", 2, {0, 33, 66}},
        {"", 0, {0}},
        {"#sp;abc", 0, {0}},
        {"#sp;30;60\n#sp;x", 0, {30}},
        {"a\r\nb\r\n", 2, {0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const FvLayout layout = layoutOf(row.text);
        EXPECT_EQ(layout.rowCount, row.rows);
        EXPECT_EQ(starts(layout), row.starts);
    }
}

TEST_F(FvText, LayoutLimits) {
    std::string line = "#sp;";
    for (int i = 0; i < 41; ++i) line += std::to_string(i) + ";";
    FvLayout layout{};
    // The list holds 0 to 40, which is 41 values for 40 places. The result is -1, yet the first 40
    // values are kept.
    EXPECT_EQ(FV_parseElement(&layout, line.c_str()), -1);
    EXPECT_EQ(layout.columnCount, 40);
    EXPECT_EQ(layout.columnStarts[39], 39);
    EXPECT_EQ(FV_parseElement(&layout, "#! x"), 1);
    EXPECT_EQ(FV_parseElement(&layout, "#sp;5"), 1);
    EXPECT_EQ(FV_parseElement(&layout, "#sb"), 0);
    // A row of 100 fields keeps 40 columns; a text changed in length keeps
    // the source as given.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "f\\t";
    const std::string source = wide;
    layout = layoutOf(wide.c_str());
    EXPECT_EQ(layout.columnCount, 40);
    // The step is 100 / 40 = 2 in whole numbers, so the last column starts at 39 * 2 = 78.
    EXPECT_EQ(layout.columnStarts[39], 78);
    EXPECT_EQ(wide, source);
    // A change of the row count marks the synchronised index.
    layout.lastSyncIndex = 5;
    // The same text gives one row again, so the index 5 stays. The next text has two rows and
    // triggers the reset.
    FV_parseString(&layout, wide.c_str(), false);
    EXPECT_EQ(layout.lastSyncIndex, 5);
    FV_parseString(&layout, "a\nb", false);
    EXPECT_EQ(layout.lastSyncIndex, FV_SYNC_RESET);
}

TEST_F(FvText, RawTextsAreNotDecoded) {
    FvLayout layout{};
    FV_parseString(&layout, "a\\tb\\nc", true);
    EXPECT_EQ(layout.rowCount, 1);
    EXPECT_EQ(layout.columnCount, 1);
    char out[256];
    // The lookup gets the same raw flag as the parse, so both see one undivided cell.
    FV_getItemAtText(&layout, "a\\tb\\nc", true, out, 0, 0);
    EXPECT_STREQ(out, "a\\tb\\nc");
}

TEST_F(FvText, FilesParseDecoded) {
    // Mixes real tabs and newlines with escaped ones. Both kinds separate, giving the rows A B, D
    // E and F.
    lvltest::fakeSetFile("t.txt", "A\tB\n#! c\nD\\tE\\nF");
    FvLayout layout{};
    ASSERT_EQ(FV_parseFile(&layout, "t.txt"), 1);
    EXPECT_EQ(layout.rowCount, 3);
    EXPECT_EQ(starts(layout), (std::vector<int>{0, 50}));
    // A failed parse does not keep the previous layout: it leaves one column whose start is -1.
    EXPECT_EQ(FV_parseFile(&layout, "none.txt"), 0);
    EXPECT_EQ(layout.columnCount, 1);
    EXPECT_EQ(layout.columnStarts[0], -1);
    // A line of 10,000 bytes counts its fields over the whole line.
    lvltest::fakeSetFile("long.txt", std::string(10000, 'x') + "\ty\t#sp;0\n");
    ASSERT_EQ(FV_parseFile(&layout, "long.txt"), 1);
    EXPECT_EQ(layout.rowCount, 1);
    EXPECT_EQ(layout.columnCount, 3);
}

TEST_F(FvText, ItemsOfFilesAndTexts) {
    const char *text = "A\tB\n#! c\nD\tE\r\n#sp;0;50\nF";
    lvltest::fakeSetFile("t.txt", text);
    FvLayout layout{};
    ASSERT_EQ(FV_parseFile(&layout, "t.txt"), 1);
    struct Row {
        int row, column;
        const char *item;
    };
    // Row numbers skip the #! and #sp lines, so D E is row 1 and F is row 2. Column -1 asks for
    // the whole row, with its tab but without the carriage return.
    for (const Row &row : {Row{1, 0, "D"}, Row{1, 1, "E"}, Row{1, -1, "D\tE"}, Row{0, 1, "B"}, Row{2, 0, "F"},
                           Row{2, 1, ""}, Row{3, 0, ""}, Row{-1, 0, ""}, Row{0, 2, ""}}) {
        SCOPED_TRACE(std::to_string(row.row) + "," + std::to_string(row.column));
        // Filled beforehand to show that a lookup outside the table empties the buffer instead of
        // leaving it alone.
        char out[256] = "junk";
        FV_getItemAtFile(&layout, "t.txt", out, row.row, row.column);
        EXPECT_STREQ(out, row.item);
        char fromText[256] = "junk";
        FV_getItemAtText(&layout, text, false, fromText, row.row, row.column);
        EXPECT_STREQ(fromText, row.item);
    }
    char out[256] = "junk";
    FV_getItemAtFile(&layout, "gone.txt", out, 0, 0);
    EXPECT_STREQ(out, "");
}

TEST_F(FvText, ItemsAreCutAtTheirLimits) {
    const std::string longRow = std::string(300, 'a') + "\tb";
    lvltest::fakeSetFile("c.txt", longRow);
    FvLayout layout{};
    ASSERT_EQ(FV_parseFile(&layout, "c.txt"), 1);
    char out[256];
    FV_getItemAtFile(&layout, "c.txt", out, 0, 0);
    // The file lookup stops at 254 bytes and the text lookup at 255, although both write to a
    // buffer of 256.
    EXPECT_EQ(std::string(out), std::string(254, 'a'));
    FV_getItemAtText(&layout, longRow.c_str(), false, out, 0, 0);
    EXPECT_EQ(std::string(out), std::string(255, 'a'));
    FV_getItemAtText(&layout, longRow.c_str(), false, out, 0, 1);
    EXPECT_STREQ(out, "b");
    // A cut never splits a character: 253 bytes and a two-byte one.
    const std::string utf8 = std::string(253, 'a') + "\xC3\xA9" + "zz";
    FV_parseString(&layout, utf8.c_str(), false);
    FV_getItemAtText(&layout, utf8.c_str(), false, out, 0, 0);
    // 253 + 2 = 255 bytes just fit the text limit. The file limit of 254 would split the two-byte
    // character, so it is dropped whole there.
    EXPECT_EQ(std::string(out), utf8.substr(0, 255));
    lvltest::fakeSetFile("u.txt", utf8);
    FV_getItemAtFile(&layout, "u.txt", out, 0, 0);
    EXPECT_EQ(std::string(out), std::string(253, 'a'));
}

TEST_F(FvText, NextWordBreaks) {
    struct Row {
        const char *text;
        const char *first; // the text up to the break
        char separator;    // 0: no break
    };
    // A space is itself the break, whereas after -, / or + the break comes one character later. In
    // "ab-cd" the c is overwritten by the terminator and handed back as separator. A sign at the
    // very end gives no break.
    for (const Row &row : {Row{"ab cd", "ab", ' '}, Row{"ab-cd", "ab-", 'c'}, Row{"a/b", "a/", 'b'},
                           Row{"a+b", "a+", 'b'}, Row{"abc-", "abc-", 0}, Row{"abc", "abc", 0}, Row{"", "", 0}}) {
        SCOPED_TRACE(row.text);
        std::string text = row.text;
        char separator = 0;
        const char *at = FV_getNextWord(text.data(), &separator);
        EXPECT_EQ(separator, row.separator);
        EXPECT_EQ(at == nullptr, row.separator == 0);
        EXPECT_STREQ(text.c_str(), row.first);
        if (at != nullptr) {
            // The returned pointer is the place of the new terminator, 2 for "ab cd" and 3 for
            // "ab-cd".
            EXPECT_EQ(at - text.c_str(), static_cast<long>(std::strlen(row.first)));
        }
    }
}

} // namespace
