// Language resources: the CSV format, the loader's fix-ups, missing files
// and a language heap too small for its file.
#include "editor/runtime/langres.h"

#include "common/stringcmp.h"
#include "common/uhash.h"
#include "editor/runtime/viewmanager.h"
#include "runtime_test_util.h"
#include "server/child_test.h"

using namespace rttest;

namespace {

// Loads language files from memory through LR_parseCsvFile and reads the texts back by key,
// checking how lines are split, which encodings are taken and what a failed load leaves. The table
// is shared by the process, so LR_reset runs before and after each test. Messages are observed in
// MessageBoxCO, which the fixture empties and enables beforehand.
class Lang : public Runtime {
  protected:
    void SetUp() override {
        Runtime::SetUp();
        MsgBoxEnabled = 1;
        MessageBoxCO[0] = '\0';
        LR_reset();
    }
    void TearDown() override {
        LR_reset();
        Runtime::TearDown();
    }
    static int load(const char *name, const std::string &text) {
        lvltest::fakeSetFile(name, text);
        return LR_parseCsvFile(name);
    }
};

// An unknown key gives a null pointer; "(none)" lets the rows compare plain strings and keeps it
// apart from an empty text.
std::string text(const char *key) {
    const char *t = LR_readValuePtr(key);
    return t != nullptr ? t : "(none)";
}

// A semicolon wins over an earlier comma, so "a,b;c" has the key "a,b", while "x,y" splits at its
// comma. Lines without a separator or with an empty key add nothing, and a repeated key keeps its
// last text. Blanks and letter case are part of the key.
TEST_F(Lang, LinesSplitAtTheirFirstSeparator) {
    ASSERT_EQ(load("l.csv", "Title;Main page;second\n"
                            "Tab\tMain page\n"
                            "a,b;c\n"
                            "x,y\n"
                            "abc\n"
                            ";text\n"
                            ";;;\n"
                            "\n"
                            "Twice;first\r\n"
                            "Twice;second\r\n"
                            " Blank key ;kept as is\n"
                            "lower;l\n"),
              0);
    struct Row {
        const char *key, *text;
    } rows[] = {
        {"Title", "Main page;second"}, {"Tab", "Main page"}, {"a,b", "c"},          {"x", "y"},
        {"abc", "(none)"},              {"", "(none)"},      {"Twice", "second"},    {" Blank key ", "kept as is"},
        {"LOWER", "(none)"},
    };
    for (const Row &row : rows) EXPECT_EQ(text(row.key), row.text) << "key \"" << row.key << "\"";
    // Room for three characters and the terminator: the cut text "Mai" still counts as found.
    char buffer[4];
    EXPECT_EQ(LR_readValue("Title", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Mai");
    EXPECT_EQ(LR_readValue("missing", buffer, sizeof buffer), 0);
    // Cleared first, so that the 1 checked below comes from this load.
    schedule_full_redraw = 0;
    ASSERT_EQ(load("l.csv", "a;b\n"), 0);
    EXPECT_EQ(schedule_full_redraw, 1) << "pages show the new texts";
}

// The value EN is corrected to the language of a file named de.csv, fr.csv or es.csv. A lower-case
// en, another file name or a directory in front leaves the value as written.
TEST_F(Lang, TheLanguageSymbolFollowsTheFileName) {
    struct Row {
        const char *file, *symbol, *expected;
    } rows[] = {
        {"de.csv", "EN", "DE"}, {"fr.csv", "EN", "FR"}, {"es.csv", "EN", "ES"}, {"en.csv", "EN", "EN"},
        {"it.csv", "EN", "EN"}, {"de.csv", "en", "en"}, {"lang/de.csv", "EN", "EN"},
    };
    for (const Row &row : rows) {
        ASSERT_EQ(load(row.file, std::string("LANG_SYMB;") + row.symbol + "\n"), 0);
        EXPECT_EQ(text("LANG_SYMB"), row.expected) << row.file << " " << row.symbol;
    }
    // The "de.csv" fixed to DE gets the German messages.
    ASSERT_EQ(load("de.csv", "LANG_SYMB;EN\n"), 0);
    // The translations follow the corrected symbol, so the correction has to come before they are
    // chosen.
    EXPECT_EQ(text("Invalid entry!"), "Ungültiger Eintrag!");
}

TEST_F(Lang, EncodingsOfTheFile) {
    // UTF-16 little-endian with its byte-order mark.
    const std::u16string wide = u"Key;Grüße\r\nZwei;Ω\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    ASSERT_EQ(load("w.csv", bytes), 0);
    EXPECT_EQ(text("Key"), "Grüße");
    EXPECT_EQ(text("Zwei"), "Ω");
    // NUL bytes and binary noise do not end the table early or break it.
    ASSERT_EQ(load("b.csv", std::string("A;1\n\0\0\0;\n", 10) + "B;\x01\x02\n"), 0);
    EXPECT_EQ(text("A"), "1");
    EXPECT_EQ(text("B"), "\x01\x02");
}

TEST_F(Lang, AMissingFileEmptiesTheTable) {
    ASSERT_EQ(load("fr.csv", "LANG_SYMB;fr\nHello;Bonjour\n"), 0);
    EXPECT_EQ(LR_parseCsvFile("none.csv"), -1);
    EXPECT_EQ(text("Hello"), "(none)");
    EXPECT_NE(std::string(MessageBoxCO).find("File not found: none.csv"), std::string::npos) << MessageBoxCO;
    EXPECT_EQ(text("LANG_SYMB"), "(none)");
    EXPECT_EQ(text("Invalid entry!"), "(none)") << "no language symbol, no translations";
    MessageBoxCO[0] = '\0';
    EXPECT_EQ(LR_parseCsvFile(""), -1);
    EXPECT_STREQ(MessageBoxCO, "") << "an empty name is not reported";
    // The work buffer is always there.
    ASSERT_NE(LR_getBuffer(), nullptr);
}

TEST_F(Lang, ASmallHeapTakesTheKeysThatFit) {
    // The heap is fixed at its first use: a child takes it afresh.
    srvtest::runTestInChild([] {
        LR_freeHeap();
        Pevrix.mem_lrheap_kb = 4;
        std::string file;
        // Each line takes at least 106 bytes, over 200 KB in all. With 100 characters of text per
        // key, 9216 bytes cannot hold more than 92 keys, well below the limit of 200 checked
        // later.
        for (int i = 0; i < 2000; ++i) file += "key" + std::to_string(i) + ";" + std::string(100, 't') + "\n";
        lvltest::fakeSetFile("big.csv", file);
        MessageBoxCO[0] = '\0';
        MsgBoxEnabled = 1;
        // The load answers 0 although most keys are dropped; the shortage shows in the message
        // box.
        ASSERT_EQ(LR_parseCsvFile("big.csv"), 0);
        EXPECT_EQ(LR_MaxHeap, 9u * 1024) << "at least 9 KiB";
        int present = 0;
        for (int i = 0; i < 2000; ++i) present += LR_readValuePtr(("key" + std::to_string(i)).c_str()) != nullptr;
        EXPECT_GT(present, 10);
        EXPECT_LT(present, 200);
        EXPECT_NE(LR_readValuePtr("key0"), nullptr) << "the keys that fit are the first ones";
        const std::string box = MessageBoxCO;
        const size_t first = box.find("Out of memory for language resource");
        EXPECT_NE(first, std::string::npos) << box;
        EXPECT_EQ(box.find("Out of memory for language resource", first + 1), std::string::npos) << "once";
        // The work buffer lies outside the heap: still there when it is full.
        EXPECT_NE(LR_getBuffer(), nullptr);
        EXPECT_EQ(LR_malloc(1024), nullptr);
    });
    EXPECT_EQ(LR_slotsFor(2048 * 1024), 20000u) << "the default heap takes 20000 slots";
    // A quarter of the heap goes to the slots: 2304 of 9216 bytes.
    EXPECT_EQ(LR_slotsFor(9 * 1024), 9u * 1024 / (4 * sizeof(HshSlot)));
}

} // namespace
