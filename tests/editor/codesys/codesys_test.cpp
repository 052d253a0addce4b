// The CODESYS import in-process: code pages and helpers, the model's small
// algorithms, the pre-parse of groups and tables, the page conversion over
// the in-memory RAM disk, the project files and the export folder's files.
#include "editor/codesys/codesys.h"

#include "editor/base/miniunz.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesyscsvwriter.h"
#include "editor/codesys/codesysiniwriter.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/runtime_test_util.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/base/ramdisk.h"
#include "editor/zip_maker.h"
#include "editor/loopback_peer.h"
#include "editor/base/korvidlink.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/viewmanager.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using lvltest::fakeFile;
using lvltest::fakeHasFile;
using lvltest::fakeSetFile;

// Heap 3 takes its block once per process: this test runs first, in a child
// of its own, before any other test took the block.
TEST(CdsHeap, AFullHeapFailsThePageWithOutOfMemory) {
    // The child keeps the tiny heap away from the other tests: a block taken in this process would
    // stay 8 KB for all of them.
    srvtest::runTestInChild([] {
        rttest::resetRuntime();
        // The size has to be set before MU_init3(), which takes the block.
        Pevrix.mem_heap3_kb = 8;
        MU_init3();
        // If the block was taken earlier, its size is not the 8192 bytes asked for. The page might
        // then fit and the test would show nothing, so it is skipped.
        if (MU_getHeapSize(3) != 8 * 1024) GTEST_SKIP() << "heap 3 was taken before this test";
        Pevrix.codesysMode = 2;
        ASSERT_NE(CDS_initCodesysStruct(), nullptr);
        lvltest::fakeSetFile("main.xml", "<visualisation></visualisation>\n");
        char name[32] = "main";
        // Out of memory answers -2, which sets it apart from the 404 of a page that cannot be had.
        // The failed page must also leave no half-written .vad behind, since that would be reused
        // as a converted page.
        EXPECT_EQ(CDS_onLoadingVad(name), -2);
        EXPECT_FALSE(lvltest::fakeHasFile("main.vad"));
        EXPECT_EQ(p_CurrentContent, nullptr) << "no pointer survives the conversion";
    });
}

// Sets up a fresh converter for each test and gives the helpers that convert a page, look at its
// groups and switch on the export. The pages live in the RAM disk, which the fake file functions
// fill and read.
class Cds : public rttest::Runtime {
  protected:
    // The order matters: CDS_clearAll() sets myCodesys to null, so the structure has to be created
    // after it, and heap and variable tables have to be there before.
    void SetUp() override {
        Runtime::SetUp();
        MU_init3();
        TCR_reset();
        Pevrix.codesysMode = 2;
        // As the scan of a CODESYS start page leaves it.
        Pevrix.vad_cache = 1;
        CDS_clearAll();
        ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    }
    // Clears the converter before the base class takes the runtime down, and switches the export
    // off so that a later test does not write into a folder of this one.
    void TearDown() override {
        CDS_clearAll();
        Pevrix.codesysMode = 0;
        Pevrix.export_en = 0;
        Runtime::TearDown();
    }
    // The path has to end in a slash, as file names are put straight behind it. The folder has to
    // outlive the conversions, so the tests create it before they call this.
    void exportTo(const srvtest::TempDir &dir) {
        std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/", dir.path().c_str());
        Pevrix.export_en = 1;
    }
    // Converts a page; the answer and what was printed on the error channel.
    int convert(const char *page, std::string *errors = nullptr) {
        // The conversion writes the name of the converted page back into its argument ("Main"
        // becomes "main.vad"), so it gets a buffer of its own. 300 bytes hold the longest name
        // used here, 245 characters, without cutting it before the converter sees it.
        char name[300];
        std::snprintf(name, sizeof name, "%s", page);
        // The error channel prints to standard output, which is why the messages are caught there.
        testing::internal::CaptureStdout();
        const int answer = CDS_onLoadingVad(name);
        const std::string out = testing::internal::GetCapturedStdout();
        if (errors != nullptr) *errors = out;
        converted_ = name;
        return answer;
    }
    // Walks the cells directly instead of calling CDSGROUP_getNextGroup(), which would move the
    // cursor and log at the end of the list. The pointers lead into GroupList; nothing is copied.
    std::vector<CdsGroup *> groups() {
        std::vector<CdsGroup *> all;
        CDSGROUP_rewind();
        for (HC_Cell *cell = GroupList.head; cell != nullptr; cell = cell->next)
            all.push_back(static_cast<CdsGroup *>(cell->data));
        return all;
    }
    // The page name as the last convert() left it, so the .vad name after a success.
    std::string converted_;
};

// The record of a symbol: an add answers the existing one (export off).
TcrRecord *recordOf(const char *symbol) {
    // With the export on, adding a variable could write a line to webvisu.tcr and disturb what a
    // test counts there. The switch is put back to its former value, not simply set to 1.
    const int32_t exportSwitch = Pevrix.export_en;
    Pevrix.export_en = 0;
    TcrRecord *record = TCR_addHashContentForCodesys(symbol, "", "", -1);
    Pevrix.export_en = exportSwitch;
    return record;
}

// The smallest file that yields a language; the test needs just one to see it forgotten.
const char kLanguagesForClear[] = "<dynamic-text><text prefix=\"a\" id=\"1\"><en>x</en></text></dynamic-text>";

// The body goes in as it is, without escaping, so tests can hand over stray tags and raw bytes.
std::string page(const std::string &body) { return "<?xml version=\"1.0\"?>\n<visualisation>\n" + body + "</visualisation>\n"; }

// The extra tags come before the children, so a frame flag is known by the time the group's
// content is read.
std::string group(const std::string &rect, const std::string &inner, const std::string &extra = "") {
    return "<element type=\"group\"><rect>" + rect + "</rect>" + extra + inner + "</element>\n";
}

// An element with nothing but a rectangle: enough to give a group its extent.
std::string rectElement(const std::string &rect) {
    return "<element type=\"simple\"><rect>" + rect + "</rect></element>\n";
}

// --- Code pages and helpers ------------------------------------------------------------

TEST_F(Cds, CodePagesByCharsetName) {
    // Charset names are matched without regard to case. A map exists for the single-byte pages;
    // UTF-8 and the multi-byte pages have a number but no map, and an unknown name gives number 0
    // and no map.
    struct Case {
        const char *name;
        uint32_t id;
        bool mapped;
    } cases[] = {
        {"UTF-8", 65001, false}, {"utf-8", 65001, false},   {"Windows-1251", 1251, true}, {"iso-8859-5", 28595, true},
        {"cp874", 874, true},    {"shift_jis", 932, false}, {"iso-2022-jp", 50220, false}, {"klingon", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SBCS_lookupCodePage(c.name, nullptr), c.id);
        EXPECT_EQ(SBCS_getCpMap(c.id) != nullptr, c.mapped);
    }
    // The known name comes first, so that the unknown one after it shows which of the two values
    // changes: the number goes to 0 while the name stays.
    CDS_checkCodePage("windows-1252");
    CDS_checkCodePage("klingon");
    EXPECT_EQ(CDS_getCodePage(), 0u) << "an unknown charset gives code page 0";
    EXPECT_STREQ(CDS_getCharsetName(), "windows-1252") << "and keeps the charset name";
    EXPECT_EQ(CDS_getCurrentCpMap(), nullptr);
    const int *map1252 = SBCS_getCpMap(1252);
    // The map covers the upper half of the code page, so its index is the byte minus 0x80: entry 0
    // is byte 0x80, the euro sign in 1252, and byte 0xC0 is entry 0x40.
    EXPECT_EQ(map1252[0x00], 0x20AC);
    EXPECT_EQ(map1252[0x01], '?') << "an undefined byte";
    EXPECT_EQ(SBCS_getCpMap(1251)[0xC0 - 0x80], 0x0410);
    char out[16] = "x";
    // The euro sign takes three bytes in UTF-8 and needs room for the terminator as well. A buffer
    // of 2 gets nothing and the answer 0, not a part of the character.
    EXPECT_EQ(CDS_multibyteToUtf8(out, "\x80", 2, map1252), 0);
    EXPECT_EQ(CDS_multibyteToUtf8(out, "\x80", 16, map1252), 3);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    CDS_clearAll();
    EXPECT_EQ(CDS_getCodePage(), 1252u) << "clear-all brings 1252 back";
}

TEST_F(Cds, AttributesTruthAndTagRing) {
    char out[8];
    // Attributes are counted from 1, so 0 finds nothing, just as a number past the last one. The
    // size includes the terminator: 8 leaves 7 characters, "abcdefg". A value without its closing
    // quote counts as empty.
    struct Case {
        int n;
        const char *tag;
        int size;
        const char *want;
    } cases[] = {
        {2, "element type=\"group\" x=\"x\"", 8, "x"}, {1, "element type=\"group\"", 8, "group"},
        {3, "element type=\"group\" x=\"x\"", 8, ""},  {1, "a=\"abcdefghij\"", 8, "abcdefg"},
        {0, "a=\"b\"", 8, ""},                          {1, "a=\"b\"", 1, ""},
        {1, "a=\"unclosed", 8, ""},                     {1, "a=\"\"", 8, ""},
    };
    for (const Case &c : cases) {
        // The buffer is filled beforehand, so an expected empty result shows that the function
        // wrote it and did not just leave the buffer alone.
        std::strcpy(out, "junk");
        CDS_getAttribute(c.n, c.tag, out, c.size);
        EXPECT_STREQ(out, c.want) << c.tag << " n=" << c.n;
    }
    // The first four characters decide, without regard to case; text behind them does no harm, a
    // blank before them does.
    for (const char *yes : {"true", "TRUE", "True and more"}) EXPECT_EQ(CDS_isTrue(yes), 1) << yes;
    for (const char *no : {"", "tru", "false", " true"}) EXPECT_EQ(CDS_isTrue(no), 0) << no;

    ASSERT_EQ(CDS_initTagName(), 0);
    EXPECT_STREQ(CDS_getTagName(0), "") << "the ring starts at its last slot, empty";
    // The ring has four slots and 0 is the latest tag. The fifth tag overwrites the first, so
    // after "a" to "e" the oldest one left is "b", at 3.
    for (const char *tag : {"a", "b", "c", "d", "e"}) CDS_addTagName(tag);
    EXPECT_STREQ(CDS_getTagName(0), "e");
    EXPECT_STREQ(CDS_getTagName(3), "b");
    EXPECT_STREQ(CDS_getTagName(9), "b") << "n clamps to 3";
    EXPECT_STREQ(CDS_getTagName(-1), "e") << "n clamps to 0";
    CDS_clearTagName();
}

TEST_F(Cds, TcrTextsByType) {
    // For strings the upper limit is the size minus one: 99 gives 98, and 0 gives -1. For the
    // integer types the limits follow from the type, and an unknown type leaves the fields blank.
    struct Case {
        int type;
        int size;
        const char *text;
        const char *format;
    } cases[] = {
        {0, 1, "0;1;int; ", "int"},        {6, 4, " ; ;float; ", "float"},
        {8, 0, "0;-1;String; ", "string"}, {8, 99, "0;98;String; ", "string"},
        {4, 4, "-2147483648;2147483647;long; ", "long"}, {14, 1, "-128;127;int; ", "int"},
        {99, 1, " ; ; ; ", ""},
    };
    char buffer[64];
    for (const Case &c : cases) {
        CDS_TCRStringByType(buffer, c.type, c.size);
        EXPECT_STREQ(buffer, c.text) << c.type;
        CDS_TCRFormatByType(buffer, c.type);
        EXPECT_STREQ(buffer, c.format) << c.type;
    }
    // The third number is the size and the fourth the type: 81 and 8 make a string with the upper
    // limit 80. With "1,2" both count as 0, which gives the same text as type 0 above.
    CDS_VariableFormat(buffer, "0,0,81,8");
    EXPECT_STREQ(buffer, "0;80;String; ");
    CDS_VariableFormat(buffer, "1,2");
    EXPECT_STREQ(buffer, "0;1;int; ") << "missing numbers count 0";
}

// --- Model -------------------------------------------------------------------------------

TEST_F(Cds, OperatorsAndTheirActionCounts) {
    // The longer operator has to win over its own beginning: "<=" is 7, not the 6 of "<", and
    // "&gt;=" is 5, not the 4 of "&gt;". Words match by their beginning and without regard to
    // case, so "ORx" and "MUX(3)" are known too. An unknown word gives 0.
    struct Op {
        const char *word;
        int code;
    } ops[] = {{"<=", 7}, {"<", 6}, {"&gt;", 4}, {"&gt;=", 5}, {"<>", 3}, {"=", 1}, {"NOR", 64}, {"NOT", 53},
               {"ORx", 60}, {"xor", 61}, {"EXPT", 0}, {"MUX(3)", 58}, {"+", 51}, {"ATAN", 52}, {"LIMIT", 57}};
    for (const Op &o : ops) EXPECT_EQ(CDS_getConditionType(o.word), o.code) << o.word;
    // A narrower question than the type above: NOT and the comparison have a condition type, yet
    // are no condition operators here.
    EXPECT_EQ(isConditionOperator("NOT"), 0);
    EXPECT_EQ(isConditionOperator("&gt;"), 0);
    EXPECT_EQ(isConditionOperator("nand"), 1);

    // The number in brackets is the operand count, 2 without one. Zero and negative counts fall
    // back to 2 and large ones are clamped to 64, so a page cannot ask for 100000 operands.
    struct Count {
        const char *word;
        int n;
    } counts[] = {{"MUX(4)", 4}, {"AND", 2}, {"AND(0)", 2}, {"MUX(100000)", 64}, {"(5)", 2}, {"AND(-3)", 2}};
    for (const Count &c : counts) EXPECT_EQ(CDS_getNumberOfOperands(c.word), c.n) << c.word;

    // The entries stand in postfix order, the operands before their operator; 102 marks the
    // operator. A logic operator costs one action more than its operands (AND of 3: 4), while a
    // sum costs one less (+ of 3: 2). NOT takes 2, whatever number stands in its brackets.
    struct Expression {
        std::vector<std::pair<const char *, uint32_t>> entries;
        int actions;
    } expressions[] = {
        {{}, 0},
        {{{"a", 101}, {"b", 101}, {"AND(3)", 102}}, 4},
        {{{"a", 101}, {"b", 101}, {"c", 101}, {"+(3)", 102}}, 2},
        {{{"a", 101}, {"b", 101}, {"+", 102}}, 1},
        {{{"a", 105}, {"NOT", 102}}, 2},
        {{{"a", 101}, {"NOT(7)", 102}}, 2},
        {{{"a", 101}, {"b", 101}, {"LIMIT", 102}}, 3},
        {{{"a", 101}, {"b", 101}, {"MOD", 102}}, 1},
        {{{"a", 101}, {"b", 101}, {"=", 102}}, 2},
    };
    for (const Expression &e : expressions) {
        // A list of its own for each case, as the count covers all entries in it.
        HC_ClientList list{};
        for (const auto &[text, type] : e.entries) ASSERT_EQ(addExpressionEntry(&list, text, type), 0);
        EXPECT_EQ(CDS_numberOfActionsForExpression(&list), e.actions) << list.count << " entries";
    }
    HC_ClientList mod{};
    addExpressionEntry(&mod, "mod", 102);
    // The word is replaced when the entry is added, so the list holds the operator sign already.
    EXPECT_STREQ(static_cast<CdsExpressionEntry *>(mod.head->data)->text, "%");
}

TEST_F(Cds, BezierSampling) {
    // A curve takes the start point and three more, and each curve is sampled into 11 points. 4
    // points give 11, 7 give two curves and 22, and 8 leave one point over, which is kept: 23.
    // With 3 points there is no whole curve and they stay as they are.
    for (const auto &[points, want] : std::vector<std::pair<int, int>>{{7, 22}, {8, 23}, {3, 3}, {4, 11}}) {
        HC_ClientList list{};
        for (int i = 0; i < points; ++i) CDS_addPointToList(&list, i * 100, i * 10);
        EXPECT_EQ(CDS_transformPolygonlistToBezierlist(&list, 100), want) << points << " points";
        EXPECT_EQ(static_cast<int>(list.count), want);
        const auto *last = static_cast<CdsPoint *>(list.tail->data);
        // The last input point is (points - 1) x 100 in x. Losing it would leave the drawn line
        // short of its end.
        EXPECT_EQ(last->x, (points - 1) * 100) << "the end point is kept";
    }
}

TEST_F(Cds, UnmaskingAndImageNames) {
    struct Case {
        // Flag 8 chooses the mask character: the section sign (bytes C2 A7) when set, otherwise
        // the pipe. One masked character between two masks loses them, a doubled mask gives one
        // mask character, and a pair around an ordinary letter stays. The lone \xC2 at the end is
        // half a section sign and must not lead to a read past the text.
        bool sectionMask;
        const char *in;
        const char *out;
    } cases[] = {
        {false, "a| |b", "a b"},         {false, "a||b", "a|b"},           {false, "a|<|b|>|", "a<b>"},
        {false, "a|x|b", "a|x|b"},       {false, "|", "|"},                {true, "a\xC2\xA7 \xC2\xA7" "b", "a b"},
        {true, "a\xC2\xA7\xC2\xA7" "b", "a\xC2\xA7" "b"}, {true, "a| |b", "a| |b"}, {true, "\xC2", "\xC2"},
    };
    for (const Case &c : cases) {
        if (c.sectionMask) CDS_setFlag(8);
        else CDS_clearFlag(8);
        char text[64];
        // The text is changed in place, so it is copied into an array first; it can only get
        // shorter.
        std::strcpy(text, c.in);
        removePipes(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    // The pointer is moved behind the last backslash and the text is cut after a known picture
    // extension, in either case. The buffer itself is changed, hence an array and not a literal.
    char path[] = "C:\\pictures\\lamp.BMP and more";
    char *p = path;
    v_takeoutPath(&p);
    EXPECT_STREQ(p, "lamp.BMP");
    char plain[] = "no picture.txt";
    p = plain;
    v_takeoutPath(&p);
    EXPECT_STREQ(p, "no picture.txt");
    char bare[] = "x.jp";
    p = bare;
    v_takeoutPath(&p);
    EXPECT_STREQ(p, "x.jp") << "an extension cut short at the end";
}

TEST_F(Cds, PlaceholdersByDepth) {
    // Starts from an empty list, so that just the two placeholders below can match.
    gPlaceholderList = HC_ClientList{};
    ASSERT_EQ(CDS_addPlaceholder("lamp", "PLC_PRG.lamp1", 1), 0);
    ASSERT_EQ(CDS_addPlaceholder("dir", "a.", -1), 0);
    // A placeholder counts only at the depth it was added with: $Lamp$ is filled in at 1 but not
    // at 2. Names match without regard to case and one left over comes out in lower case. &amp; is
    // decoded, a '$' without its partner stays, and pipes inside the name are unmasked.
    struct Case {
        const char *in;
        int depth;
        const char *out;
    } cases[] = {
        {"$Lamp$.on", 1, "PLC_PRG.lamp1.on"}, {"$Lamp$.on", 2, "$lamp$.on"},      {"$DIR$.x", -1, "a.x"},
        {"x &amp; $lamp$", 1, "x & PLC_PRG.lamp1"}, {"tail $open", 1, "tail $open"}, {"$La| |mp$", 1, "$la mp$"},
    };
    for (const Case &c : cases) {
        char text[CDS_NAME_SIZE];
        std::snprintf(text, sizeof text, "%s", c.in);
        v_fillInPlaceholderContent(text, c.depth);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    char longText[CDS_NAME_SIZE];
    std::memset(longText, 'a', sizeof longText - 1);
    // The text fills the buffer to its last byte and has a closed name between the '$' at 10 and
    // 20. No placeholder has depth 7, so the length must stay as it is.
    longText[sizeof longText - 1] = '\0';
    longText[10] = '$';
    longText[20] = '$';
    v_fillInPlaceholderContent(longText, 7);
    EXPECT_EQ(std::strlen(longText), static_cast<size_t>(CDS_NAME_SIZE - 1)) << "cut, never past the buffer";
}

TEST_F(Cds, Enumerations) {
    CDS_initEnumList();
    // The first four numbers describe the variable and the entries follow as "value: text". The
    // answer is the offset where the entries begin, 7 for "0,0,2,1", so that the caller can cut
    // them off; 0 means there is no enumeration. A value that is no number counts as 0, a leading
    // quote is dropped, and an entry without a colon ends the reading.
    struct Case {
        const char *description;
        int cut;
        std::vector<std::pair<int, std::string>> entries;
    } cases[] = {
        {"0,0,2,1", 0, {}},
        {"1,2", 0, {}},
        {"a,b,c,d,", 0, {}},
        {"0,0,2,1,0: off,1: on", 7, {{0, "off"}, {1, "on"}}},
        {"0,0,2,1,x: bad,2:'two", 7, {{0, "bad"}, {2, "two"}}},
        {"0,0,2,1,3 no colon,4: four", 7, {}},
        {"0,0,2,1,5:", 7, {{5, ""}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new name for each case, so that CDS_findEnum() cannot answer with the enumeration of
        // an earlier one.
        const std::string name = "v" + std::to_string(n++);
        EXPECT_EQ(CDS_addEnum(name.c_str(), c.description), c.cut) << c.description;
        const CdsEnum *e = CDS_findEnum(name.c_str());
        if (c.cut == 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->entries.count, c.entries.size()) << c.description;
        int i = 0;
        for (HC_Cell *cell = e->entries.head; cell != nullptr; cell = cell->next, ++i) {
            const auto *entry = static_cast<CdsEnumEntry *>(cell->data);
            EXPECT_EQ(entry->value, c.entries[i].first);
            EXPECT_EQ(entry->text, c.entries[i].second);
        }
    }
}

// --- Pre-parse ---------------------------------------------------------------------------

TEST_F(Cds, GroupScalesFromTheirContent) {
    // Scales are in thousandths of frame size to content size: 200 / 400 gives 500 across and 100
    // / 100 gives 1000 down. An isotropic frame uses the smaller one for both, and a static one
    // keeps 1000.
    fakeSetFile("main.xml",
                page(group("0,0,200,100", rectElement("0,0,400,100")) +                                  // anisotropic
                     group("0,0,200,100", rectElement("0,0,400,100"), "<iso-frame>true</iso-frame>") + // isotropic
                     group("0,0,200,100", rectElement("0,0,400,100"),
                           "<iso-frame>true</iso-frame><original-frame>TRUE</original-frame>") + // static
                     group("99,99,299,199", group("39,39,139,89", rectElement("0,0,100,50")) + rectElement("0,0,400,200")) +
                     group("0,0,100,100", "") + rectElement("0,0,10,10") + // a childless group, then a sibling
                     group("0,0,100,100", rectElement("0,0,0,0"))));       // empty content keeps 1000
    ASSERT_EQ(convert("Main"), 0);
    EXPECT_EQ(converted_, "main.vad");
    const auto all = groups();
    ASSERT_EQ(all.size(), 7u);
    // Positions are one higher than in the file, so 0 becomes 1. The inner group is scaled by its
    // parent: (39 + 1) x 500 / 1000 + 100 = 120, and its 100 x 50 becomes 50 x 25. Its own scale
    // of 500 then comes from its content of 100 x 50.
    struct Want {
        int sx, sy, x, y, w, h;
        int parent;
    } want[] = {
        {500, 1000, 1, 1, 200, 100, -1}, {500, 500, 1, 1, 200, 100, -1},  {1000, 1000, 1, 1, 200, 100, -1},
        {500, 500, 100, 100, 200, 100, -1}, {500, 500, 120, 120, 50, 25, 3}, {1000, 1000, 1, 1, 100, 100, -1},
        {1000, 1000, 1, 1, 100, 100, -1},
    };
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i]->groupNumber, i);
        EXPECT_EQ(all[i]->scaleX, want[i].sx);
        EXPECT_EQ(all[i]->scaleY, want[i].sy);
        EXPECT_EQ(all[i]->x, want[i].x);
        EXPECT_EQ(all[i]->y, want[i].y);
        EXPECT_EQ(all[i]->width, want[i].w);
        EXPECT_EQ(all[i]->height, want[i].h);
        EXPECT_EQ(all[i]->parent, want[i].parent < 0 ? nullptr : all[static_cast<size_t>(want[i].parent)]);
    }
    EXPECT_EQ(all[5]->extentX, 0) << "the sibling after a childless group is no content of it";

    // The page pass walks the same list, and past its end gets null once logged.
    CDSGROUP_rewind();
    // The page pass has no other link between an element and its group than this order, so the
    // list must come back in just the order of the pre-parse.
    for (CdsGroup *g : all) EXPECT_EQ(CDSGROUP_getNextGroup(), g);
    testing::internal::CaptureStdout();
    // Starting again at the first group would scale the rest of the page by wrong groups; null
    // tells the caller there is none. Two calls past the end write the message once.
    EXPECT_EQ(CDSGROUP_getNextGroup(), nullptr);
    EXPECT_EQ(CDSGROUP_getNextGroup(), nullptr) << "no wrap";
    EXPECT_EQ(srvtest::countOf(testing::internal::GetCapturedStdout(), "CoDeSys: group list mismatch"), 1u);

    int16_t x = 40, y = 41, w = 3, h = 3;
    // The first group has scales 500 and 1000 and lies at 1,1: x is 40 x 0.5 + 1 = 21 and y is 41
    // + 1 = 42.
    CDSGROUP_setPos(&x, &y, all[0]);
    EXPECT_EQ(x, 21);
    EXPECT_EQ(y, 42);
    CDSGROUP_setWidth(&w, all[0]);
    CDSGROUP_setHeight(&h, all[0]);
    // 3 x 0.5 = 1.5 becomes 2; the height has scale 1000 and stays 3.
    EXPECT_EQ(w, 2) << "widths round up";
    EXPECT_EQ(h, 3);
    char scale[16];
    CdsGroup g1250{};
    g1250.scaleX = 1250;
    CDSGROUP_getScaleX(scale, &g1250);
    EXPECT_STREQ(scale, "1.2500");
}

TEST_F(Cds, ExtremeGroupsStayBounded) {
    // 10000 groups inside each other, to show that the depth of a page does not end the converter.
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<element type=\"group\"><rect>0,0,1,1</rect>";
    deep += rectElement("0,0,30000,30000");
    for (int i = 0; i < 10000; ++i) deep += "</element>";
    fakeSetFile("deep.xml", page(deep + group("0,0,30000,30000", rectElement("0,0,1,1"))));
    std::string errors;
    ASSERT_EQ(convert("deep", &errors), 0);
    const auto all = groups();
    ASSERT_FALSE(all.empty());
    const CdsGroup *last = all.back();
    // The last group is 30000 wide with content of width 1, which would be 30000000 thousandths
    // and is held at 65535.
    EXPECT_EQ(last->scaleX, 65535) << "a scale above 65.535 is clamped";
    EXPECT_LE(srvtest::countOf(errors, "clamped"), 1u) << "logged once";
    for (const CdsGroup *g : all) {
        // The other end of the range: content of 30000 in a frame of 1 would give 1000 / 30000, so
        // 0 in whole numbers, and the element would shrink to nothing. The scale stays at least 1.
        EXPECT_GE(g->scaleX, 1);
        EXPECT_GE(g->scaleY, 1);
    }
}

TEST_F(Cds, TablesAndVariables) {
    fakeSetFile(
        "tables.xml",
        page(group("0,0,200,100", "<element type=\"array-table\"><rect>0,0,400,50</rect><column-list>"
                                  "<column><column-size>50</column-size></column><column><column-size>60</column-size>"
                                  "</column><column><column-size>70</column-size></column></column-list>"
                                  "<element type=\"simple\"><rect>0,0,9999,9999</rect></element></element>\n") +
             "<element type=\"alarm-table\"><column-list><alarm-column><column-size>5</column-size></alarm-column>"
             "</column-list></element>\n"
             "<element type=\"simple\"><variable name=\".PLC_PRG.Mode\">0,0,2,1,0: off,1: on</variable>"
             "<complexvariable name=\"PLC_PRG.Rec\">12,8,3</complexvariable></element>\n"));
    ASSERT_EQ(convert("tables"), 0);
    const auto all = groups();
    ASSERT_EQ(all.size(), 1u);
    // 200 / 400 = 500 from the table's own rectangle. Had the 9999 wide template inside the table
    // counted, the scale would be about 20.
    EXPECT_EQ(all[0]->scaleX, 500) << "the template's rectangle is no content of the group";
    ASSERT_EQ(gTableInfoList.count, 2u);
    // The array table took the first table info and scaled its column
    // sizes by its group; the cursor starts again from the first.
    pActualTableInfo = nullptr;
    nextTableInfo();
    ASSERT_NE(pActualTableInfo, nullptr);
    EXPECT_EQ(pActualTableInfo->columns, 3u);
    std::vector<int> sizes;
    for (nextTableColumnInfo(); pCurrentColumnInfo != nullptr; nextTableColumnInfo()) sizes.push_back(pCurrentColumnInfo->size);
    // Column sizes are stored already scaled by the group's 500: 50, 60 and 70 become 25, 30 and
    // 35.
    EXPECT_EQ(sizes, (std::vector<int>{25, 30, 35}));
    nextTableInfo();
    EXPECT_EQ(pActualTableInfo->id, 1u);
    testing::internal::CaptureStdout();
    // There are two tables, so the third step is an error and is logged; a page pass that gets
    // here is out of step with the pre-parse.
    nextTableInfo();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CoDeSys: Critical Error in TableInfo"), std::string::npos);

    TcrRecord *mode = recordOf("plc_prg.mode");
    ASSERT_NE(mode, nullptr);
    // The entries behind the four numbers live in the enumeration instead; the record keeps the
    // bare description, from which size 2 and type 1 give the limits.
    EXPECT_STREQ(TCR_getFormatedName(mode), "0,0,2,1") << "the enumeration is cut off";
    EXPECT_STREQ(TCR_getParam(mode), "-32768;32767;int; ");
    const CdsEnum *e = CDS_findEnum("plc_prg.mode");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->entries.count, 2u);
    TcrRecord *rec = recordOf("plc_prg.rec");
    ASSERT_NE(rec, nullptr);
    // A complex variable is marked by the prefix "complex,". Its limits are those of a string of
    // the first number, 12, hence 0 to 11.
    EXPECT_STREQ(TCR_getFormatedName(rec), "complex,12,8,3");
    EXPECT_STREQ(TCR_getParam(rec), "0;11;String; ");
}

TEST_F(Cds, ReferencesAndTheirCycles) {
    const std::string ref = "<element type=\"reference\"><rect>0,0,100,100</rect><name>%s</name></element>\n";
    // Builds a reference element; the names used here are far below the 200 bytes of the buffer.
    auto reference = [&](const char *name) {
        char text[200];
        std::snprintf(text, sizeof text, ref.c_str(), name);
        return std::string(text);
    };
    fakeSetFile("outer.xml", page(reference("Inner") + rectElement("0,0,5,5")));
    fakeSetFile("inner.xml", page(group("0,0,10,10", rectElement("0,0,20,20")) + rectElement("0,0,200,50")));
    fakeSetFile("self.xml", page(reference("self")));
    fakeSetFile("a.xml", page(reference("b")));
    fakeSetFile("b.xml", page(reference("a")));
    fakeSetFile("bad.xml", page(reference("../etc/passwd") + reference("x\\y") + reference("")));
    fakeSetFile("named.xml", page("<element type=\"simple\"><name>a/b</name></element>\n"));
    ASSERT_EQ(convert("outer"), 0);
    auto all = groups();
    // One group stands for the reference and one comes from the referenced page. "Inner" finds
    // inner.xml, since names are lower-cased.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->parent, all[0]) << "the referenced page's groups belong to the reference";
    // The reference is 100 x 100 and the referenced content 200 x 50: 500 across and 2000 down.
    // The 5 x 5 rectangle behind the reference does not count.
    EXPECT_EQ(all[0]->scaleX, 500);
    EXPECT_EQ(all[0]->scaleY, 2000) << "ended at its own element end after its file was read";
    EXPECT_TRUE(fakeHasFile("inner.xml")) << "referenced files stay in the RAM disk";

    // Both passes read references, and each refuses them.
    struct Case {
        const char *page;
        size_t refusals;
    } cases[] = {{"self", 2}, {"a", 2}, {"bad", 4}, {"named", 0}};
    for (const Case &c : cases) {
        std::string errors;
        // A refused reference does not fail the page: the rest is converted and the answer is 0.
        EXPECT_EQ(convert(c.page, &errors), 0) << c.page;
        EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: reference refused:"), c.refusals) << c.page << errors;
    }
}

TEST_F(Cds, NestingAndFanOutAreBounded) {
    // A chain p0 -> p1 -> ... -> p11: the ninth level is refused.
    for (int i = 0; i < 12; ++i) {
        char name[16], next[16];
        std::snprintf(name, sizeof name, "p%d.xml", i);
        std::snprintf(next, sizeof next, "p%d", i + 1);
        // Each page refers to the next one. There are more pages than levels allowed, so the chain
        // ends by the limit and not for want of a file.
        fakeSetFile(name, page("<element type=\"reference\"><rect>0,0,9,9</rect><name>" + std::string(next) +
                               "</name></element>\n"));
    }
    std::string errors;
    ASSERT_EQ(convert("p0", &errors), 0);
    // Once by the pre-parse, once by the page pass.
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: reference refused: p8.xml"), 2u) << errors;
    // One page referencing another 300 times: the 257th reference is refused.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "<element type=\"reference\"><rect>0,0,9,9</rect><name>leaf</name></element>\n";
    fakeSetFile("fan.xml", page(many));
    fakeSetFile("leaf.xml", page(rectElement("0,0,1,1")));
    ASSERT_EQ(convert("fan", &errors), 0);
    // 256 references are read, the other 300 - 256 = 44 are refused, and both passes say so: 88.
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: reference refused: leaf.xml"), 88u);
}

// --- Page conversion -------------------------------------------------------------------------

TEST_F(Cds, PagesConvertOnceAndAreReused) {
    fakeSetFile("main.xml", page(rectElement("0,0,10,10")));
    ASSERT_EQ(convert("Main"), 0);
    EXPECT_EQ(converted_, "main.vad");
    EXPECT_TRUE(fakeHasFile("main.vad"));
    EXPECT_FALSE(fakeHasFile("main.xml")) << "the XML goes once converted";
    const std::string vad = fakeFile("main.vad");
    EXPECT_FALSE(vad.empty());
    // The name with its .vad extension is taken as well. The XML is gone by now, so an answer of 0
    // can only come from the converted page.
    ASSERT_EQ(convert("main.vad"), 0) << "reused without its XML";
    // Jump parameters fill in placeholders of the page, so a page converted without them must not
    // be reused. Here that needs the XML, which is no longer there, and the answer is 404.
    HT_writeContainer("$BS512_viewjumpparams", "a=1");
    std::string errors;
    EXPECT_EQ(convert("main", &errors), 404) << "jump parameters convert anew";
    EXPECT_NE(errors.find("File not found"), std::string::npos);
}

TEST_F(Cds, FailuresAnswer404OrOutOfMemory) {
    // A name is refused before any file is looked for when it holds a path separator, a control
    // character, a '?' or a percent sequence such as %2e or %5c, so an encoded path does not get
    // through either. An ordinary name without a file gets the "File not found" lines instead.
    struct Case {
        const char *page;
        int answer;
        const char *line;
    } cases[] = {
        {"missing", 404, "Error while parsing CoDeSys file.\n  - File not found: missing.xml\n"},
        {"../up", 404, "CoDeSys: page name refused: ../up"},
        {"a/b", 404, "CoDeSys: page name refused: a/b"},
        {"", 404, "CoDeSys: page name refused"},
        {"tab\there", 404, "CoDeSys: page name refused"},
        {"%2e%2e%2fup", 404, "CoDeSys: page name refused: %2e%2e%2fup"},
        {"a%5cb", 404, "CoDeSys: page name refused: a%5cb"},
        {"a?b", 404, "CoDeSys: page name refused: a?b"},
    };
    for (const Case &c : cases) {
        std::string errors;
        EXPECT_EQ(convert(c.page, &errors), c.answer) << c.page;
        EXPECT_NE(errors.find(c.line), std::string::npos) << c.page << ": " << errors;
    }
    // The helper passes on all 245 characters. Cutting the name could make it match another page,
    // so the converter refuses it.
    std::string longName(245, 'x');
    EXPECT_EQ(convert(longName.c_str()), 404) << "a name that does not fit is refused, not cut";

    // Flag 1 stands for compressed pages: the page is looked for in an archive, and the message
    // differs.
    CDS_setFlag(1);
    std::string errors;
    EXPECT_EQ(convert("zipped", &errors), 404);
    EXPECT_NE(errors.find("Error while parsing CoDeSys file.\n  - Compressed file not found: zipped.xml\n"),
              std::string::npos)
        << errors;
}

TEST_F(Cds, ZippedPagesTakeOnlyTheirEntry) {
    CDS_setFlag(1);
    // The archive's name is the page name in lower case with '+' for the blank and "_xml.zip"
    // behind it. The entry inside is matched without regard to case.
    fakeSetFile("main+page_xml.zip", lvltest::makeZip({{"Main Page.xml", page(rectElement("0,0,5,5")), true},
                                                       {"index.html", "<html>peer's</html>", true}}));
    std::string errors;
    ASSERT_EQ(convert("Main Page", &errors), 0) << errors;
    EXPECT_TRUE(fakeHasFile("main page.vad"));
    // An archive must not be able to place other files in the RAM disk, where they would be found
    // like files of the project.
    EXPECT_FALSE(fakeHasFile("index.html")) << "other entries stay out";
    EXPECT_FALSE(fakeHasFile("main+page_xml.zip")) << "the archive goes";
    EXPECT_EQ(srvtest::countOf(errors, "skipped"), 0u) << "skipping is a trace, not an error";

    // The entry's name ends in "other.xml", so a comparison of the ends alone would take it for
    // the page.
    fakeSetFile("other_xml.zip", lvltest::makeZip({{"notother.xml", page(""), false}}));
    EXPECT_EQ(convert("other"), 404) << "an archive without the entry";
    std::vector<lvltest::ZipEntry> many;
    // The wanted entry comes after 10000 others. All are stepped over, and none is unpacked on the
    // way.
    for (int i = 0; i < 10000; ++i) many.push_back({"e" + std::to_string(i) + ".xml", "x", false});
    many.push_back({"many.xml", page(rectElement("0,0,1,1")), false});
    fakeSetFile("many_xml.zip", lvltest::makeZip(many));
    EXPECT_EQ(convert("many"), 0);
    EXPECT_FALSE(fakeHasFile("e9999.xml"));
    // Starts like an archive but has no valid contents. It must be deleted all the same, or it
    // would be found again at the next attempt.
    fakeSetFile("junk_xml.zip", "PK\x03\x04 not a zip");
    EXPECT_EQ(convert("junk"), 404);
    EXPECT_FALSE(fakeHasFile("junk_xml.zip"));
}

TEST_F(Cds, ForcedPagesAreConvertedAtProjectLoad) {
    MU_init();
    for (const char *name : {"a.xml", "b.xml", "c.xml", "d.xml"}) fakeSetFile(name, page(rectElement("0,0,1,1")));
    const std::string tooLong(32, 'd');
    fakeSetFile(tooLong + ".xml", page(""));
    // The list holds blanks around names, empty items, a refused path, a name that is too long,
    // and c with a trailing comma. Each usable name has to be converted and each unusable one
    // reported once.
    HT_addParameter("FORCEDLOAD", (" a , b,, ,../x," + tooLong + ",c,").c_str());
    testing::internal::CaptureStdout();
    CDS_onLoadingHtml();
    const std::string errors = testing::internal::GetCapturedStdout();
    for (const char *name : {"a.vad", "b.vad", "c.vad"}) EXPECT_TRUE(fakeHasFile(name)) << name;
    // d.xml exists as well but is not on the list, so a page is not converted just because its
    // file is there.
    EXPECT_FALSE(fakeHasFile("d.vad"));
    EXPECT_FALSE(fakeHasFile(tooLong + ".vad")) << "a name of 32 characters is refused, not cut";
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: page name refused: ../x"), 1u) << errors;
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: page name refused: " + tooLong), 1u) << errors;
    EXPECT_EQ(srvtest::countOf(errors, "File not found"), 0u) << "empty items are skipped: " << errors;
    // Splitting the list must work on a copy; separators overwritten in the stored parameter would
    // leave just its first item for the next reader.
    EXPECT_EQ(std::string(HT_readValPtr("FORCEDLOAD")), " a , b,, ,../x," + tooLong + ",c,") << "the list is left as it was";
    VM_ClearView();
}

TEST_F(Cds, ClearAllForgetsTheProjectInEveryMode) {
    fakeSetFile("lang.xml", kLanguagesForClear);
    CDS_checkCodePage("utf-8");
    ASSERT_EQ(CODESYSCSV_addLanguageFile("lang.xml", 100), 1);
    // The mode is switched off first: clearing must not depend on it, or the project would stay in
    // memory after a change to an ordinary one.
    Pevrix.codesysMode = 0;
    CDS_clearAll();
    EXPECT_EQ(myCodesys, nullptr);
    EXPECT_EQ(CDS_getCodePage(), 1252u);
    // The name goes back to null, while the code page gets a default, 1252.
    EXPECT_EQ(CDS_getCharsetName(), nullptr);
    EXPECT_EQ(CODESYSCSV_getNrOfLanguages(), 0);
}

TEST_F(Cds, Utf8PagesKeepTheirText) {
    CDS_checkCodePage("UTF-8");
    // The literal is split before the "e" because a hexadecimal escape takes in all hexadecimal
    // digits that follow: \x9Fe would be a single escape.
    fakeSetFile("utf.xml", page("<element type=\"simple\"><variable name=\"Gr\xC3\xBC\xC3\x9F" "e\">0,0,2,1</variable>"
                                "<variable name=\"Bad\xFC\">0,0,2,1</variable></element>\n"));
    ASSERT_EQ(convert("utf"), 0);
    EXPECT_NE(recordOf("gr\xC3\xBC\xC3\x9F" "e"), nullptr) << "valid UTF-8 is copied unchanged";
    // The single byte FC is no valid UTF-8 and is read in the code page as a u with two dots,
    // which is C3 BC in UTF-8.
    EXPECT_NE(recordOf("bad\xC3\xBC"), nullptr) << "a byte that is no UTF-8 is converted";
    char out[16];
    // Without a running pass there is no check for valid UTF-8, so C3 and BC are converted one by
    // one into two bytes each, 4 in all.
    EXPECT_EQ(CDS_multibyteToUtf8(out, "\xC3\xBC", 16, nullptr), 4) << "outside a pass every text is converted";
}

TEST_F(Cds, BadXmlStaysWithinItsBuffers) {
    std::string big(30000, 'x');
    std::string nul = page("<element type=\"group\"><rect>0,0,10,10</rect>") ;
    // The length is given explicitly, because a string made from the literal alone would end at
    // the zero byte inside it.
    nul += std::string("<name>a\0b</name>", 17);
    // The page texts reach formatted output, so percent signs in them must stay plain text. The
    // case percent.xml tries the same in a name.
    nul += "<element type=\"simple\"><rect>0,0,%s,%s</rect></element></element>";
    struct Case {
        const char *name;
        std::string xml;
    } cases[] = {
        {"nul.xml", nul},
        {"big.xml", page("<element type=\"group\"><rect>" + big + "</rect><name>" + big + "</name></element>")},
        {"unclosed.xml", "<visualisation><element type=\"group\"><rect>0,0,5,5</rect><element type=\"group\""},
        {"percent.xml", page("<element type=\"reference\"><rect>0,0,1,1</rect><name>%s%n%d</name></element>")},
        {"descr.xml", page("<element type=\"simple\"><variable name=\"v1\">1,2</variable><variable name=\"v2\">a,b,c,d,"
                           "</variable><complexvariable name=\"v3\"></complexvariable></element>")},
        {"empty.xml", ""},
    };
    for (const Case &c : cases) {
        fakeSetFile(c.name, c.xml);
        std::string page(c.name);
        // Cuts off ".xml" to get the page name; the local string hides the function page() in this
        // loop.
        page.resize(page.size() - 4);
        std::string errors;
        // Bad content is no failure: even an empty file answers 0 and leaves a converted page.
        EXPECT_EQ(convert(page.c_str(), &errors), 0) << c.name;
        EXPECT_TRUE(fakeHasFile(page + ".vad")) << c.name;
    }
}

// The PLC's web server on 127.0.0.1, one peer a case: what is fetched and
// what its failures make of a page.
TEST_F(Cds, PagesComeFromThePlcAndItsFailuresAnswer404) {
    const std::string zip = lvltest::makeZip({{"zipped.xml", page(rectElement("0,0,1,1")), true}});
    // For the converter a 404, a 500 and a connection closed without an answer are the same: the
    // page is not there. The path shows what is asked for, the lower-case page name with .xml or,
    // for compressed pages, _xml.zip.
    struct Case {
        const char *page;
        bool compressed;
        std::vector<std::string> answers; // "" closes the connection
        int answer;
        const char *error; // "" for none
        const char *path;  // the first request's
    } cases[] = {
        {"Main", false, {lvltest::httpAnswer(200, "", page(group("0,0,100,100", rectElement("0,0,200,200"))))}, 0, "",
         "/main.xml"},
        {"gone", false, {lvltest::httpAnswer(404, "", "no")}, 404, "  - File not found: gone.xml\n", "/gone.xml"},
        {"broken", false, {lvltest::httpAnswer(500, "", "")}, 404, "  - File not found: broken.xml\n", "/broken.xml"},
        {"closed", false, {""}, 404, "  - File not found: closed.xml\n", "/closed.xml"},
        {"zipped", true, {lvltest::httpAnswer(200, "", zip)}, 0, "", "/zipped_xml.zip"},
        {"nozip", true, {lvltest::httpAnswer(404, "", "")}, 404, "  - Compressed file not found: nozip.xml\n",
         "/nozip_xml.zip"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // Each case has a peer of its own, so a connection kept from the case before must not be
        // used again.
        lvltest::httpClientReset();
        lvltest::LoopbackPeer peer;
        // An empty answer makes the peer close the connection without a byte; the others are sent
        // as they stand, in this order.
        for (const std::string &a : c.answers)
            if (a.empty()) peer.answer("", lvltest::LoopbackPeer::End::Close);
            else peer.answer(a);
        ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
        // Lets a file that is not in the RAM disk be fetched from the remote host set just above.
        useRemoteFileServer = 1;
        VM_SetDocumentBase("");
        if (c.compressed) CDS_setFlag(1);
        else CDS_clearFlag(1);
        std::string errors;
        EXPECT_EQ(convert(c.page, &errors), c.answer) << errors;
        if (c.error[0] != '\0') {
            EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        }
        // After a success the name is that of the converted page, which must exist; after a
        // failure nothing may be stored under the name.
        EXPECT_EQ(fakeHasFile(converted_), c.answer == 0);
        if (c.answer == 0) {
            const size_t before = peer.requests().size();
            EXPECT_EQ(convert(c.page), 0) << "reused";
            // The count of requests shows that the second conversion took the stored page. An
            // answer of 0 alone would not tell it from a second fetch.
            EXPECT_EQ(peer.requests().size(), before) << "without a fetch";
        }
        // Switched back before the checks, so that neither the next case nor the next test asks a
        // peer that is gone.
        useRemoteFileServer = 0;
        SetRemoteHost("");
        const auto requests = peer.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].rfind(std::string("GET ") + c.path + " HTTP/1.", 0), 0u) << requests[0];
    }
}

// --- Project files -----------------------------------------------------------------------------

const char kVisuIni[] = "<?xml version=\"1.0\"?>\n<visu-ini-file>\n"
                        "<compression>false</compression><use-time-formats>TRUE</use-time-formats>"
                        "<download-id>%s</download-id>\n"
                        "<variablelist>\n<variable name=\".PLC_PRG.Speed\">0,0,2,3</variable>\n"
                        "<variable name=\"CurrentVisu\">0,0,41,8</variable>\n"
                        "<variable name=\"PLC_PRG.Temp\">0,0,4,6</variable>\n</variablelist>\n"
                        "<receiptlist>\n<variable name=\"PLC_PRG.Lost\" x=\"lost\">0,0,2,3</variable>\n"
                        "<name>Recipe1</name>\n<variable name=\"PLC_PRG.Speed\" x=\"speed expr\">0,0,2,3</variable>\n"
                        "<variable name=\"PLC_PRG.Temp\" x=\"temp expr\">0,0,4,6</variable>\n</receiptlist>\n"
                        "</visu-ini-file>\n";

std::string visuIni(const char *id) {
    // The 32 bytes on top leave room for the id, of which the longest used here has 12 digits.
    char text[sizeof kVisuIni + 32];
    std::snprintf(text, sizeof text, kVisuIni, id);
    return text;
}

TEST_F(Cds, VisuIniFillsTheProject) {
    CDS_setFlag(2);
    fakeSetFile("visu_ini.xml", visuIni("17"));
    CDS_onLoadingHtml();
    EXPECT_FALSE(fakeHasFile("visu_ini.xml"));
    // The flag is answered as its bit, so 16 and not 1. It follows use-time-formats, written
    // "TRUE" in capitals, while compression is false and leaves flag 1 cleared.
    EXPECT_EQ(CDS_isFlagEnabled(16), 16u);
    EXPECT_EQ(CDS_isFlagEnabled(1), 0u);
    // CurrentVisu is kept apart: its description goes into the global setting as text.
    EXPECT_STREQ(Pevrix.currentVisuPPO, "0,0,41,8");
    TcrRecord *speed = recordOf("plc_prg.speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_STREQ(TCR_getParam(speed), "0;65535;int; ");
    ASSERT_EQ(V_size(&myCodesys->receipts), 1);
    auto *receipt = static_cast<CdsReceipt *>(V_elementAt(&myCodesys->receipts, 0));
    EXPECT_STREQ(receipt->name, "Recipe1");
    // The receipt list names PLC_PRG.Lost before the receipt has a name, so two of the three
    // variables are left.
    ASSERT_EQ(V_size(&receipt->entries), 2) << "an item before the receipt's name belongs to none";
    auto *entry = static_cast<CdsReceiptEntry *>(V_elementAt(&receipt->entries, 1));
    // The value of an entry is the x attribute; the record is the very one in the variable table,
    // not a copy.
    EXPECT_STREQ(entry->value, "temp expr");
    EXPECT_EQ(entry->record, recordOf("plc_prg.temp"));

    std::string errors;
    // The first load deleted the file, so the second finds none and says so.
    testing::internal::CaptureStdout();
    CDS_onLoadingHtml();
    errors = testing::internal::GetCapturedStdout();
    EXPECT_NE(errors.find("Error while parsing visu_ini.xml."), std::string::npos);
}

TEST_F(Cds, DownloadIdDecidesAReload) {
    // A change is reported once. The first id is no change, nor is the same id again; another id
    // is, and so is a file that has gone, but not one that is still gone. After that the next id
    // counts as a first one again: 999999999999 answers 0.
    struct Step {
        const char *file; // null: no file
        int answer;
    } steps[] = {{"5", 0}, {"5", 0}, {"6", 1}, {nullptr, 1}, {nullptr, 0}, {"999999999999", 0}, {"999999999999", 0}, {"7", 1}, {"999999999999", 1}};
    for (const Step &s : steps) {
        if (s.file != nullptr) fakeSetFile("visu_ini.xml", visuIni(s.file));
        else RA_fileDelete("visu_ini.xml");
        EXPECT_EQ(CDS_wasProjectUpdated(), s.answer) << (s.file != nullptr ? s.file : "(none)");
    }
    // 999999999999 does not fit into 32 bits and is held at 2147483647. Had it wrapped round, it
    // could by chance equal another id.
    EXPECT_EQ(myCodesys->downloadId, 0x7FFFFFFF) << "a 12-digit id saturates";
}

TEST_F(Cds, HooksOfTheClientAndTheViewManager) {
    myCodesys->clientId = 42;
    char value[256] = "77";
    CDS_updateGlobalPPO("currentclientid", value);
    EXPECT_STREQ(value, "77") << "without the write-access lock";
    // Flag 32 is the write-access lock. Only with it is the value from the PLC replaced by the
    // client's own id; the name matches without regard to case.
    CDS_setFlag(32);
    CDS_updateGlobalPPO("CurrentClientId", value);
    EXPECT_STREQ(value, "42") << "the state's own id, not the PLC's";

    CDS_setFlag(4 | 2);
    std::snprintf(Pevrix.currentVisuPPO, sizeof Pevrix.currentVisuPPO, "%s", "PLC_VISU.currentvisu");
    HT_writeContainer("$BS12_HideChangeLangDlg", "1");
    myCodesys->languages = HC_ClientList{};
    // The list gets copies of its own, not the literals.
    for (const char *l : {"english.csv", "deutsch.csv"}) CDS_listAdd2(&myCodesys->languages, CDS_copy2(l));
    char language[256] = "Deutsch";
    CDS_updateGlobalPPO("currentlanguage", language);
    // "Deutsch" matches deutsch.csv without regard to case or extension, and the index counts from
    // 0.
    EXPECT_EQ(std::string(CO_readValPtr("$BS12_tmpLanguageIndex")), "1");
    EXPECT_STREQ(language, "Deutsch") << "only the client id is overwritten";
    PPO_ClearAll();
    // A layer is loaded on top of the page, so its end must not add the global variables; the end
    // of the page itself adds both.
    loadingLayerVad = 1;
    CDS_onEndParsingVad();
    EXPECT_EQ(PPO_getNrOfEntries(), 0) << "not after a layer page";
    loadingLayerVad = 0;
    CDS_onEndParsingVad();
    EXPECT_NE(PPO_lookup("PLC_VISU.currentvisu"), nullptr);
    EXPECT_NE(PPO_lookup("currentlanguage"), nullptr);
    PPO_ClearAll();
}

// --- Languages ---------------------------------------------------------------------------------

const char kLanguages[] = "<?xml version=\"1.0\"?>\n<dynamic-text>\n<header><default-language>English</default-language>"
                          "</header>\n<text-list>\n"
                          "<text prefix=\"vis\" id=\"12\"><english>line one\r\nline two</english>"
                          "<Deutsch>Zeile</Deutsch><de-CH>Zeile CH</de-CH></text>\n"
                          "<text prefix='alarm' id='3'><english>Hot</english><Deutsch>Heiss</Deutsch><de-CH>Heiss</de-CH>"
                          "<espanol>Caliente</espanol></text>\n"
                          "</text-list>\n</dynamic-text>\n";

TEST_F(Cds, LanguageFilesBecomeCsvFiles) {
    fakeSetFile("lang.xml", kLanguages);
    // The file is named by a full path in mixed case, of which the lower-case file name is what
    // counts. The second name points out of the folder and must add no language.
    fakeSetFile("main.xml", page("<element type=\"simple\"><dynamic-text-file>C:\\proj\\Lang.XML</dynamic-text-file>"
                                 "<dynamic-text-file>../x.xml</dynamic-text-file></element>\n"));
    // The stored choice of an earlier session; it must be found again among the languages that are
    // read from the file.
    HT_writeContainer("LV_PERCO_19", "deutsch.csv");
    ASSERT_EQ(convert("main"), 0);
    // English, Deutsch and de-CH come from the first text; espanol is added by the second,
    // although the first has no text for it.
    EXPECT_EQ(CODESYSCSV_getNrOfLanguages(), 4);
    EXPECT_STREQ(CODESYSCSV_getLanguageName(0), "english.csv");
    EXPECT_STREQ(CODESYSCSV_getLanguageName(3), "espanol.csv") << "a later text adds languages";
    // The number is found with an exact comparison, the check for a language name ignores case.
    EXPECT_EQ(CODESYSCSV_getLanguageNumber("deutsch.csv"), 1);
    EXPECT_EQ(CODESYSCSV_getLanguageNumber("Deutsch.csv"), -1) << "case-sensitive";
    EXPECT_EQ(CODESYSCSV_isLanguageName("DEUTSCH.CSV"), 1);
    EXPECT_STREQ(CODESYSCSV_getDefaultLanguageName(), "english.csv");
    EXPECT_FALSE(fakeHasFile("lang.xml"));
    // Each text gives two lines, one under its prefix and id and one under the prefix alone. A
    // line break inside a text becomes the two characters \n, as the file has one entry a line.
    EXPECT_EQ(fakeFile("english.csv"),
              "\xEF\xBB\xBFVIS.12;line one\\nline two\nVIS;line one\\nline two\nALARM.3;Hot\nALARM;Hot\n");
    EXPECT_EQ(fakeFile("deutsch.csv"), "\xEF\xBB\xBFLANG_SYMB;DE\nAcknowledge;Auswahl best\xC3\xA4tigen\n"
                                       "Acknowledge All;Alle best\xC3\xA4tigen\nHistory;Geschichte\nStop;Stopp\n"
                                       "VIS.12;Zeile\nVIS;Zeile\nALARM.3;Heiss\nALARM;Heiss\n");
    EXPECT_EQ(fakeFile("de-ch.csv"), "\xEF\xBB\xBFVIS.12;Zeile CH\nVIS;Zeile CH\nALARM.3;Heiss\nALARM;Heiss\n")
        << "only de itself is German";
    // The first 16 bytes: 3 for the byte order mark and 13 for the line.
    EXPECT_EQ(fakeFile("espanol.csv").substr(0, 16), "\xEF\xBB\xBFLANG_SYMB;ES\n");
    EXPECT_EQ(std::string(CO_readValPtr("$BS12_tmpLanguageIndex")), "1") << "the stored choice is applied";

    fakeSetFile("main.xml", page(""));
    // A choice made by the user after the start. The next page must not put the stored one back in
    // its place.
    HT_writeContainer("$BS12_tmpLanguageIndex", "9");
    ASSERT_EQ(convert("main"), 0);
    EXPECT_EQ(std::string(CO_readValPtr("$BS12_tmpLanguageIndex")), "9") << "applied once per project";
}

TEST_F(Cds, WithoutAStoredChoiceTheDefaultLanguageIsShown) {
    fakeSetFile("lang.xml", kLanguages);
    fakeSetFile("main.xml", page("<element type=\"simple\"><dynamic-text-file>lang.xml</dynamic-text-file></element>\n"));
    // A stored language the project does not have must not be applied; the default of the file,
    // English, has index 0.
    HT_writeContainer("LV_PERCO_19", "klingon.csv");
    ASSERT_EQ(convert("main"), 0);
    EXPECT_EQ(std::string(CO_readValPtr("$BS12_tmpLanguageIndex")), "0");
}

// --- Export folder -----------------------------------------------------------------------------

const char kAlmIni[] = "<?xml version=\"1.0\"?>\n<alarm-ini>\n"
                       "<alarm><alarm-message>Too hot\r\nnow</alarm-message>"
                       "<alarm-state-var><var>.PLC_PRG.Hot</var></alarm-state-var></alarm>\n"
                       "<alarm><alarm-message>Too cold</alarm-message>"
                       "<alarm-state-var><var>PLC_PRG.Cold</var></alarm-state-var></alarm>\n"
                       "<alarm><alarm-state-var><var>bad;name</var></alarm-state-var></alarm>\n"
                       "</alarm-ini>\n";

TEST_F(Cds, ExportFilesForTheServer) {
    srvtest::TempDir dir;
    exportTo(dir);
    fakeSetFile("visu_ini.xml", visuIni("1"));
    fakeSetFile("alm_ini.xml", kAlmIni);
    CDS_onLoadingHtml();
    // The number of alarms, 2, stands before their lines, which are numbered from 1. The third
    // alarm is left out because the ';' in its variable would split the line into wrong fields.
    // The leading dot is dropped but, unlike in the variable table, the case is kept.
    EXPECT_EQ(srvtest::readFile(dir.file("AlrCfg.csv")),
              "ALRCFG\n5\nALRLIST_CDS\n20;50;100;1;\n0;1;1;19200;8;0;1;0;\nAlarmText.csv\n2\n"
              "1;3;0;0;PLC_PRG.Hot\n2;3;0;0;PLC_PRG.Cold\n");
    // Carriage return and line feed become a blank each, so the text stays on one line, with two
    // blanks in it.
    EXPECT_EQ(srvtest::readFile(dir.file("AlrTxt.csv")), "ALRLIST_CDS_1;Too hot  now\nALRLIST_CDS_2;Too cold\n");
    EXPECT_TRUE(fakeHasFile("alm_ini.xml")) << "alm_ini.xml stays";
    const std::string tcr = srvtest::readFile(dir.file("webvisu.tcr"));
    EXPECT_TRUE(srvtest::inOrder(tcr, {"#!-- PPO FILE GENERATED FROM CoDeSys Lumivex\n", "plc_prg.speed;plc_prg.speed;0;65535;int; ; ; ; ; ; ;\n",
                                       "PLC_PRG.Hot;PLC_PRG.Hot; ; ; ; ; ; ; ; ; ;\n"}))
        << tcr;
    EXPECT_EQ(srvtest::countOf(tcr, "bad"), 0u);
    // The project file names this variable both in the variable list and in the receipt.
    EXPECT_EQ(srvtest::countOf(tcr, "\nplc_prg.speed;"), 1u) << "a variable registered again writes no line";

    fakeSetFile("main.xml", page(rectElement("0,0,1,1")));
    fakeSetFile("sub_xml.zip", "x");
    ASSERT_EQ(convert("main"), 0);
    // The list of views has the XML names, so main_xml.zip is the page main.xml, which is listed
    // already, and sub_xml.zip becomes sub.xml. A picture is no view. Converting main again
    // through jump parameters below must not add a second line either.
    CDS_EXPORT_addXMLNameToScadaXmlFile("main_xml.zip");
    CDS_EXPORT_addXMLNameToScadaXmlFile("sub_xml.zip");
    CDS_EXPORT_addXMLNameToScadaXmlFile("picture.png");
    fakeSetFile("main.xml", page(""));
    HT_writeContainer("$BS512_viewjumpparams", "x=1");
    ASSERT_EQ(convert("main"), 0);
    const std::string views = srvtest::readFile(dir.file("CDSviews.cxvl"));
    // Compared from the start of the list on, as the head before it contains the address the pages
    // came from.
    EXPECT_EQ(views.substr(views.find("#!-- Start")),
              "#!-- Start XML View List\nvisu_ini.xml\nalm_ini.xml\nmain.xml\nsub.xml\n");
    EXPECT_EQ(views.rfind("#!-- Codesys XML View List for Travenix SCADA\n#!-- FormatVersion=1\n#!-- XMLViewOrigin='http://", 0), 0u);
    EXPECT_TRUE(srvtest::fileExists(dir.file("main.vad")));

    // The empty name is passed over and takes no number, so T2 gets 2. The file is written by the
    // flush.
    for (const char *v : {"PLC_PRG.T1", "", "PLC_PRG.T2"}) CDS_EXPORT_appendToTRDCfg(v);
    CDS_EXPORT_flushTrendConfig();
    EXPECT_EQ(srvtest::readFile(dir.file("TrdCfg.csv")), "TRDCFG\n5\nTRDLIST_CDS\n50;100;1;\n2\n1;0;0;1.0;10;PLC_PRG.T1\n"
                                                         "2;0;0;1.0;10;PLC_PRG.T2\n");

    // A second project load restarts every file.
    CDS_clearAll();
    MU_init2();
    TCR_reset();
    ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    fakeSetFile("visu_ini.xml", visuIni("1"));
    fakeSetFile("alm_ini.xml", "<?xml version=\"1.0\"?>\n<alarm-ini><alarm><alarm-state-var><var>X.Y</var>"
                               "</alarm-state-var></alarm></alarm-ini>\n");
    CDS_onLoadingHtml();
    const std::string alarms = srvtest::readFile(dir.file("AlrCfg.csv"));
    // "AlarmText.csv" and its line break are 14 characters, so the rest starts with the number of
    // alarms. It is 1 again and numbering restarts.
    EXPECT_EQ(alarms.substr(alarms.find("AlarmText.csv\n") + 14), "1\n1;3;0;0;X.Y\n");
    EXPECT_EQ(srvtest::countOf(srvtest::readFile(dir.file("CDSviews.cxvl")), "main.xml"), 0u);
    EXPECT_EQ(srvtest::countOf(srvtest::readFile(dir.file("webvisu.tcr")), "PLC_PRG.Hot"), 0u);
    // The trend list has restarted as well: Z gets number 1 and the two earlier variables are
    // gone.
    CDS_EXPORT_appendToTRDCfg("Z");
    CDS_EXPORT_flushTrendConfig();
    EXPECT_EQ(srvtest::readFile(dir.file("TrdCfg.csv")), "TRDCFG\n5\nTRDLIST_CDS\n50;100;1;\n1\n1;0;0;1.0;10;Z\n");
}

// The alarm texts join every language file, where the language reader
// reads them back: a ';' inside a text stays part of it.
TEST_F(Cds, AlarmTextsReadBackWholeFromTheLanguageFiles) {
    srvtest::TempDir dir;
    exportTo(dir);
    fakeSetFile("visu_ini.xml", visuIni("1"));
    fakeSetFile("alm_ini.xml", "<?xml version=\"1.0\"?>\n<alarm-ini>\n"
                               "<alarm><alarm-message>Hot; very hot</alarm-message>"
                               "<alarm-state-var><var>PLC_PRG.Hot</var></alarm-state-var></alarm>\n"
                               "<alarm><alarm-message>Left out</alarm-message>"
                               "<alarm-state-var><var>bad;name</var></alarm-state-var></alarm>\n"
                               "<alarm><alarm-state-var><var>PLC_PRG.Cold</var></alarm-state-var>"
                               "<alarm-message>Cold, after its variable</alarm-message></alarm>\n"
                               "</alarm-ini>\n");
    // The alarms have to be read before the language file, since their texts are added while the
    // language files are written.
    CDS_onLoadingHtml();
    fakeSetFile("lang.xml", kLanguages);
    fakeSetFile("main.xml", page("<element type=\"simple\"><dynamic-text-file>lang.xml</dynamic-text-file></element>\n"));
    ASSERT_EQ(convert("main"), 0);
    ASSERT_EQ(LR_parseCsvFile("english.csv"), 0);
    // The name ends at the first ';', and all that follows is the text.
    EXPECT_STREQ(LR_readValuePtr("ALRLIST_CDS_1"), "Hot; very hot");
    // The alarm left out takes no number, so the third in the file is 2. Its message comes after
    // its variable, so an alarm must be written at its end and not as soon as the variable is
    // known.
    EXPECT_STREQ(LR_readValuePtr("ALRLIST_CDS_2"), "Cold, after its variable");
    EXPECT_EQ(LR_readValuePtr("ALRLIST_CDS_3"), nullptr) << "the alarm left out has no text";
}

// The files the server's own tests load come from the library byte for byte.
TEST_F(Cds, TheServerConfigurationFilesMatchTheCommittedOnes) {
    srvtest::TempDir dir;
    exportTo(dir);
    fakeSetFile("alm_ini.xml", "<?xml version=\"1.0\"?>\n<alarm-ini>\n"
                               "<alarm><alarm-state-var><var>.PLC_PRG.Alm1</var></alarm-state-var></alarm>\n"
                               "<alarm><alarm-state-var><var>PLC_PRG.Alm2</var></alarm-state-var></alarm>\n"
                               "<alarm><alarm-state-var><var>PLC_PRG.Alm3</var></alarm-state-var></alarm>\n"
                               "</alarm-ini>\n");
    CDS_onLoadingHtml();
    for (const char *v : {"PLC_PRG.T1", "PLC_PRG.T2"}) CDS_EXPORT_appendToTRDCfg(v);
    CDS_EXPORT_flushTrendConfig();
    // A variable added after the file was written once: the list grows and the second flush has to
    // bring the file up to date.
    CDS_EXPORT_appendToTRDCfg("PLC_PRG.T3");
    CDS_EXPORT_flushTrendConfig();
    // The macro is a path ending in a slash. Whole files are compared, so a changed blank or line
    // end counts as a difference.
    for (const char *name : {"AlrCfg.csv", "TrdCfg.csv"})
        EXPECT_EQ(srvtest::readFile(dir.file(name)), srvtest::readFile(std::string(VARN_CDS_FIXTURES) + name)) << name;
}

TEST_F(Cds, AnUnwritableExportFolderLeavesNothing) {
    srvtest::TempDir dir;
    // A file where the folder should be: nothing can be created below it.
    const std::string locked = dir.file("locked");
    // An ordinary file in place of the folder makes each creation fail for every user; withdrawn
    // permissions would not stop an administrator.
    srvtest::writeFile(locked, "");
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/", locked.c_str());
    Pevrix.export_en = 1;
    fakeSetFile("visu_ini.xml", visuIni("1"));
    fakeSetFile("alm_ini.xml", kAlmIni);
    testing::internal::CaptureStdout();
    CDS_onLoadingHtml();
    const std::string errors = testing::internal::GetCapturedStdout();
    // Several entries would go into each file, but the failure is reported once for each file and
    // load, not for each entry.
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: AlrCfg.csv not written\n"), 1u) << errors;
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: webvisu.tcr not written\n"), 1u) << "one line per file and load: " << errors;
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: CDSviews.cxvl not written\n"), 1u);
    EXPECT_FALSE(srvtest::fileExists(locked + "/AlrCfg.csv.tmp"));
    EXPECT_FALSE(srvtest::fileExists(locked + "/AlrCfg.csv"));
    // The started mark must not be set by a failed attempt, or a later entry would be added to a
    // file that has no head.
    EXPECT_EQ(myCodesys->tcrListStarted, 0) << "a later entry starts the file anew";
    EXPECT_EQ(srvtest::readFile(locked), "");
}

} // namespace
