// The editor data server: its start (the boot of the editor back end, then
// init_ppo.ini), the cache behind the editor tables, and the variable list
// of "Varlist.csv". The data server starts once per process, so the cases
// that start it run in children of their own.
#include "common/lvwebeditor_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/call_record.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_vm.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::readFile;
using srvtest::runTestInChild;
using srvtest::writeFile;
namespace fs = std::filesystem;

namespace {

void prepare(int debugLevel = 0) {
    // The settings are zeroed first, since the lines after this fill in only the debug level and
    // the paths. The function has to run inside an InFolder, because inst and work are made
    // relative to the current folder, and before DS_Initialize(), which boots from these paths.
    std::memset(&Pevrix, 0, sizeof Pevrix);
    Pevrix.debug_level = debugLevel;
    std::strcpy(Pevrix.webeditor_installrelpath, "inst");
    std::strcpy(Pevrix.webeditor_workingrelpath, "work");
    std::strcpy(Pevrix.webeditor_installrelwebpath, "txdefault/webeditor");
    std::strcpy(Pevrix.webeditor_workingrelwebpath, "txdefault/webeditor/working");
    fs::create_directories("inst");
    fs::create_directories("work");
    lvltest::fakeRamDiskReset();
    webEditorDllInitInfo record = lvltest::fakeRecord(8081);
    LVL_InitWebEditorCallBack(&record);
    MU_init();
    MU_init2();
    MU_init3();
    MU_init4();
    HT_resetContainers();
    SI_clearCalls();
    MessageBoxCO[0] = '\0';
}

// What DS_Initialize printed (traces at g_verbose 1).
std::string startPrinting() {
    // The traces are switched on for the start alone, so that later calls in the same test print
    // nothing extra.
    g_verbose = 1;
    CaptureFd out(1);
    DS_Initialize();
    g_verbose = 0;
    return out.finish();
}

std::string readValue(const char *name) {
    // Holds 255 characters and the closing NUL, which is why the 300 x of WREL.big read back as
    // 255. DS_readVal() also answers 1 for a name it does not know and gives 0 as the value, so a
    // missing entry shows as the text 0.
    char value[256];
    EXPECT_EQ(DS_readVal(name, value), 1) << name;
    return value;
}

// A project archive: a big-endian count, then name, NUL, big-endian size
// and bytes for each file.
std::string archiveOf(const std::vector<std::pair<std::string, std::string>> &files) {
    // Takes the value apart from the highest byte down; the cast to char keeps the low 8 bits of
    // each shift. A count of 2 becomes the bytes 0, 0, 0, 2.
    const auto u32 = [](size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string out = u32(files.size());
    for (const auto &[name, content] : files) out += name + std::string(1, '\0') + u32(content.size()) + content;
    return out;
}

// The RAM-disk files opened for writing, in order.
std::vector<std::string> writtenFiles() {
    // The RAM disk's log has one line for each call, with the file name between the word open and
    // the mode. In "open a.vad wb = 1" the mode is found at position 10, and the 10 - 5 = 5
    // characters from position 5 are a.vad. Files opened for reading match neither mode and are
    // left out.
    std::vector<std::string> names;
    for (const std::string &call : lvltest::fakeCalls()) {
        if (call.rfind("open ", 0) != 0) continue;
        size_t mode = call.find(" w = ");
        if (mode == std::string::npos) mode = call.find(" wb = ");
        if (mode != std::string::npos) names.push_back(call.substr(5, mode - 5));
    }
    return names;
}

// Counts openings and not files, so a result of 1 also says that the file was not written a second
// time.
size_t countWrites(const std::string &name) {
    size_t n = 0;
    for (const std::string &written : writtenFiles()) n += written == name ? 1 : 0;
    return n;
}

} // namespace

TEST(LvlDataServer, InitialValuesFromTheFile) {
    runTestInChild([] {
        InFolder folder;
        prepare(2);
        const std::string longLine = std::string(2950, 'n') + "=v";
        writeFile("init_ppo.ini", "\n\xEF\xBB\xBFWREL.a=1\n#WREL.c=2\nWREL.eq=b=c\n WREL.sp = v \nnoequals\n"
                                  "WREL.a=second\n" + longLine + "\nWREL.after=3\nWREL.big=" + std::string(300, 'x') +
                                  "\nWREL.PassWord1=secret\n\n");
        const std::string printed = startPrinting();
        EXPECT_NE(printed.find("Initialize PPO from file init_ppo.ini\n"), std::string::npos) << printed;
        // The seven are WREL.a, WREL.eq, WREL.sp, the second WREL.a, WREL.after, WREL.big and
        // WREL.PassWord1. A repeated name gets a cell of its own although reads stop at the first.
        // The line starting with #, the one without an equals sign and the one of 2952 characters
        // add nothing.
        EXPECT_NE(printed.find("Number of PPOs: 7\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("Add PPO \"WREL.PassWord1\" = \"****\"\n"), std::string::npos);
        EXPECT_EQ(printed.find("secret"), std::string::npos);
        EXPECT_EQ(readValue("WREL.a"), "1") << "the first cell of a name answers";
        EXPECT_EQ(readValue("wrel.A"), "1") << "in any case";
        // The line is skipped as a comment, so neither spelling of its name exists and both read
        // as the default 0.
        EXPECT_EQ(readValue("WREL.c"), "0");
        EXPECT_EQ(readValue("#WREL.c"), "0");
        EXPECT_EQ(readValue("WREL.eq"), "b=c");
        EXPECT_EQ(readValue(" WREL.sp "), " v ");
        EXPECT_EQ(readValue("WREL.after"), "3") << "a line cut at the buffer is skipped whole";
        EXPECT_EQ(readValue("WREL.big"), std::string(255, 'x'));
        EXPECT_EQ(DS_writeVal("WREL.a", "w"), 1);
        EXPECT_EQ(readValue("WREL.a"), "w") << "writes reach the first cell";
        // The tables drop only an exact prefix; the cache keeps both names.
        EXPECT_EQ(DS_writeVal("q", "bare"), 1);
        EXPECT_EQ(DS_writeVal("WREL.q", "prefixed"), 1);
        EXPECT_EQ(readValue("q"), "bare");
        EXPECT_EQ(readValue("WREL.q"), "prefixed");
        EXPECT_EQ(readValue("WREL.verbose"), "0") << "an editor variable";

        // The result buffers are used in turn.
        char *first = DS_readValPtr("WREL.a");
        char *second = DS_readValPtr("WREL.eq");
        EXPECT_NE(first, second);
        EXPECT_EQ(DS_readValPtr("WREL.after"), first);
        EXPECT_STREQ(first, "3");
        EXPECT_STREQ(second, "b=c");

        // A second start boots nothing again; a reset empties the cache.
        EXPECT_EQ(isModifiedCounter, 1) << "the boot rebuilt the surface once";
        DS_Initialize();
        EXPECT_EQ(isModifiedCounter, 1);
        EXPECT_EQ(readValue("WREL.after"), "3");
        // Both checks are needed: the text 0 could also be a stored value, and only the null
        // pointer from the cache tells that the entry is gone.
        DS_Reset();
        EXPECT_EQ(readValue("WREL.after"), "0");
        EXPECT_EQ(DS_PPO_CACHE_getValuePtr("WREL.after"), nullptr);
    });
}

TEST(LvlDataServer, Utf16FilesAreRefusedWhole) {
    // These are the little-endian and the big-endian UTF-16 byte order marks, here after an empty
    // first line. The file gives no values, yet the start itself completes and marks the data
    // server as initialized.
    for (const char *mark : {"\xFF\xFE", "\xFE\xFF"}) {
        runTestInChild([mark] {
            InFolder folder;
            prepare();
            writeFile("init_ppo.ini", "\n" + std::string(mark) + "W\0R\0=\0001\0\nWREL.a=1\n");
            const std::string printed = startPrinting();
            EXPECT_NE(printed.find("UTF16 encoding not supported!\n init_ppo.ini"), std::string::npos) << printed;
            EXPECT_NE(printed.find("Number of PPOs: 0\n"), std::string::npos);
            EXPECT_EQ(readValue("WREL.a"), "0");
            EXPECT_EQ(IS_DS_Initialized.load(), 1);
        });
    }
}

TEST(LvlDataServer, BootWithoutAProjectList) {
    runTestInChild([] {
        InFolder folder;
        prepare(1);
        PROPERTYPANE_WIDTH = 200;
        // Set to 0 beforehand, so that the 1 checked below must come from the boot.
        suppressRegularRedraw = 0;
        const std::string printed = startPrinting();
        EXPECT_NE(printed.find("loadWebEditorPrjList failed to open file for [work/webeditorprjlist.xml] \n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(numberOfProjects, 0);
        EXPECT_EQ(currentPrjIndex, -1);
        EXPECT_EQ(currentWebEditorPrjCfg.currentViewIndex, -1);
        EXPECT_EQ(currentWebEditorPrjCfg.prjw, 824);
        EXPECT_EQ(currentWebEditorPrjCfg.period, 300);
        EXPECT_EQ(currentWebEditorPrjCfg.scada.logger_period_10ms, 50);
        for (const char *view : {"Languages", "Projects", "StartPage1", "Wizard1", "pingpong"})
            EXPECT_EQ(countWrites(std::string("txdefault/webeditor/") + view + "_vad.svg"), 1u) << view;
        EXPECT_EQ(suppressRegularRedraw, 1u);
        EXPECT_EQ(countWrites("txdefault/webeditor/loadCatalogP.vad"), 1u) << "the gallery of the KVANT mode";
        EXPECT_EQ(countWrites("txdefault/webeditor/delta_vad.svg"), 1u);
        EXPECT_EQ(isModifiedCounter, 1);
        EXPECT_STREQ(webeditorGenerateHtmlFileName, "entry.html");
    });
}

TEST(LvlDataServer, BootOpensTheFirstProject) {
    runTestInChild([] {
        InFolder folder;
        prepare(2);
        // Of the two listed projects the boot opens the first. Its files exist only inside
        // demo.txp, so finding view1.vad and the configuration in work afterwards shows that the
        // archive was unpacked. The page's byte FF checks that binary content passes unchanged.
        writeFile("work/webeditorprjlist.xml",
                  "<?xml version=\"1.0\"?>\n<WEBEDITOR_PRJLISTCFG><webeditorprjs><version>1</version><prjlist>"
                  "<prj><name>demo</name><descriptor></descriptor></prj>"
                  "<prj><name>p2</name><descriptor>second</descriptor></prj></prjlist></webeditorprjs>"
                  "</WEBEDITOR_PRJLISTCFG>\n");
        // Gives prjw but no period. The boot sets the defaults before it reads the file, so prjw
        // becomes 640 and period stays at 300.
        const std::string cfg = "<WEBEDITOR_PRJCFG><webeditorprj><version>1</version><username>u</username>"
                                "<prjw>640</prjw><fileslist><file><name>view1.vad</name></file>"
                                "<file><name>view2.vad</name></file></fileslist></webeditorprj></WEBEDITOR_PRJCFG>\n";
        writeFile("work/demo.txp", archiveOf({{"view1.vad", "i#\xFF"}, {"demo_webprjcfg.xml", cfg}}));
        // Each script exists in both folders with different text, which shows the direction of the
        // copy: the installed one replaces the one in the working folder.
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"}) {
            writeFile(std::string("inst/") + script, std::string("new ") + script);
            writeFile(std::string("work/") + script, "old");
        }
        writeFile("inst/InteriorProject.tcr", "T");
        // The project's translations: read at the boot as opening the
        // project reads them, or the next save writes the defaults over them.
        writeFile("work/lang2.csv", "\xEF\xBB\xBFLANG_SYMB;DE\r\n");
        // Distinct tags before the boot, which it empties.
        nrOfPPOTags = 3;
        nrOfGraphicFiles = 2;
        std::strcpy(lang[0][1], "OLD");
        nrOfHTMLTags = 2;

        const std::string printed = startPrinting();
        EXPECT_NE(printed.find("After loadWebEditorPrjList found [2] projects \n"), std::string::npos) << printed;
        ASSERT_EQ(numberOfProjects, 2);
        EXPECT_EQ(currentPrjIndex, 0);
        EXPECT_EQ(readFile("work/view1.vad"), "i#\xFF");
        EXPECT_EQ(readFile("work/demo_webprjcfg.xml"), cfg);
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"})
            EXPECT_EQ(readFile(std::string("work/") + script), std::string("new ") + script);
        EXPECT_EQ(readFile("work/demo.tcr"), "T");
        EXPECT_EQ(currentWebEditorPrjCfg.version, 1);
        EXPECT_STREQ(currentWebEditorPrjCfg.username, "u");
        EXPECT_EQ(currentWebEditorPrjCfg.prjw, 640);
        EXPECT_EQ(currentWebEditorPrjCfg.period, 300) << "reset before the file was read";
        ASSERT_EQ(currentWebEditorPrjCfg.nrOfFiles, 2);
        EXPECT_STREQ(currentWebEditorPrjCfg.files[1], "view2.vad");

        // The static pages, each between the editor's background and
        // foreground, and their views.
        std::vector<std::string> loads;
        // Rebuilds the order in which pages were read from the RAM disk's log. Only openings for
        // reading below the editor's web path count, with the path and the extension cut off, so a
        // project view appears as working/view1. A page opened several times in a row is entered
        // once; the same page after another one is entered again.
        for (const std::string &call : lvltest::fakeCalls()) {
            const std::string open = "open txdefault/webeditor/";
            if (call.rfind(open, 0) != 0 || call.find(".vad r") == std::string::npos) continue;
            const std::string name = call.substr(open.size(), call.find(".vad") - open.size());
            if (loads.empty() || loads.back() != name) loads.push_back(name);
        }
        const std::vector<std::string> expected = {
            "backgroundSP", "Languages",  "foregroundSP", "backgroundSP", "Projects",    "foregroundSP",
            "backgroundSP", "StartPage1", "foregroundSP", "backgroundSP", "Wizard1",     "foregroundSP",
            "backgroundSP", "pingpong",   "foregroundSP",
            // The project's views searched for tags, the page shown parked
            // around them.
            "working/view1", "working/view2", "temp",
            // The gallery (no catalogs listed), then the surface: the
            // deselection page, the page, the overlay, gallery and
            // foreground, and the page alone again.
            "BackgroundP",  "deselbgnd",  "Editor1",      "main",         "loadCatalogP", "ForegroundP", "temp"};
        EXPECT_EQ(loads, expected);
        std::vector<std::string> generated;
        for (const std::string &name : writtenFiles())
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "_vad.svg") == 0) generated.push_back(name);
        // The static views, then the surface view of the gallery and the
        // delta files of the first rebuild.
        EXPECT_EQ(generated, (std::vector<std::string>{"txdefault/webeditor/Languages_vad.svg",
                                                       "txdefault/webeditor/Projects_vad.svg",
                                                       "txdefault/webeditor/StartPage1_vad.svg",
                                                       "txdefault/webeditor/Wizard1_vad.svg",
                                                       "txdefault/webeditor/pingpong_vad.svg",
                                                       "txdefault/webeditor/loadCatalogP_vad.svg",
                                                       "txdefault/webeditor/delta_vad.svg",
                                                       "txdefault/webeditor/deltajs_vad.svg"}));
        const std::vector<std::string> written = writtenFiles();
        // Gives the position of the first write of a file, or the size of the list if there was
        // none. A file missing on the left of EXPECT_LT therefore fails the check.
        const auto at = [&](const std::string &what) {
            for (size_t i = 0; i < written.size(); ++i)
                if (written[i] == what) return i;
            return written.size();
        };
        EXPECT_LT(at("txdefault/webeditor/pingpong_vad.svg"), at("txdefault/webeditor/loadCatalogP.vad"));
        // Searches from the end, because temp.vad is written more than once and its last write is
        // the one that matters: it has to lie between the gallery page and the view generated from
        // it. The test i-- > 0 stops the unsigned index before it can wrap below zero.
        const auto last = [&](const std::string &what) {
            for (size_t i = written.size(); i-- > 0;)
                if (written[i] == what) return i;
            return written.size();
        };
        EXPECT_LT(at("txdefault/webeditor/loadCatalogP.vad"), last("txdefault/webeditor/temp.vad"));
        EXPECT_LT(last("txdefault/webeditor/temp.vad"), at("txdefault/webeditor/loadCatalogP_vad.svg"));
        EXPECT_EQ(isModifiedCounter, 1);
        EXPECT_EQ(suppressRegularRedraw, 1u);
        EXPECT_EQ(domDeltaMode, 0);
        EXPECT_STREQ(webeditorGenerateHtmlFileName, "entry.html");

        // The tag lists as a project starts them, with the text its
        // language file gives (a language without a file keeps the default).
        EXPECT_EQ(nrOfHTMLTags, 1);
        EXPECT_STREQ(lang[0][0], "LANG_SYMB");
        for (int language = 1; language <= 4; ++language)
            EXPECT_STREQ(lang[language][0], language == 2 ? "DE" : "EN") << language;
        EXPECT_STREQ(lang[0][1], "");
        EXPECT_EQ(nrOfPPOTags, 0);
        EXPECT_EQ(nrOfCOTags, 0);
        EXPECT_EQ(nrOfGraphicFiles, 0);
    });
}

// --- The variable list --------------------------------------------------------------------------
namespace {

class LvlVarList : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both lists start with an entry that no file contains, so a test can tell a list that was
        // read anew from one left alone.
        std::memset(&Pevrix, 0, sizeof Pevrix);
        clearWebEditorPrjCfg();
        vAllVarList = {"stale"};
        vVarListFilter = {"stale"};
    }
    void TearDown() override {
        MessageBoxCO[0] = '\0';
        clearMessageNr();
    }
    InFolder folder_;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(LvlVarList, NamesSortedByByteAndFiltered) {
    // A name is the text before the first semicolon. The line with # and the one without a
    // semicolon are dropped, while the line ;empty gives an empty name that sorts first. Sorting
    // goes by byte value, so capitals come before small letters: MOTORX before Motor1, because O
    // is less than o, and Pump before motorSpeed.
    writeFile("Varlist.csv", "\xEF\xBB\xBFpump;INT\n#Hidden;INT\nmotorSpeed;REAL\nnosemicolon\nMotor1;BOOL;x\n"
                             "Pump;INT\n;empty\nMOTORX;DINT\r\n");
    EXPECT_EQ(readVarList(nullptr), 0);
    EXPECT_EQ(vAllVarList, (Names{"", "MOTORX", "Motor1", "Pump", "motorSpeed", "pump"}));
    EXPECT_STREQ(currentWebEditorPrjCfg.varFilter, "");
    EXPECT_EQ(vVarListFilter, Names{"stale"}) << "only the chosen list";

    // The filter matches anywhere in the name and ignores case: motor finds three names, and TOR1
    // finds only Motor1. The text is also kept in the project configuration, cut to 255
    // characters.
    EXPECT_EQ(readVarList("motor"), 0);
    EXPECT_EQ(vVarListFilter, (Names{"MOTORX", "Motor1", "motorSpeed"}));
    EXPECT_STREQ(currentWebEditorPrjCfg.varFilter, "motor");
    EXPECT_EQ(readVarList("TOR1"), 0);
    EXPECT_EQ(vVarListFilter, (Names{"Motor1"}));

    const std::string longFilter(300, 'f');
    readVarList(longFilter.c_str());
    EXPECT_EQ(std::string(currentWebEditorPrjCfg.varFilter), longFilter.substr(0, 255));

    // UTF-16 refused whole, whatever follows; a missing file empties.
    writeFile("Varlist.csv", "\n\xFF\xFEx;\nabc;INT\n");
    CaptureFd out(1);
    readVarList(nullptr);
    EXPECT_NE(out.finish().find("Parse Varlist from file Varlist.csv ERROR UTF16 encoding not supported!\n "),
              std::string::npos);
    EXPECT_TRUE(vAllVarList.empty());
    fs::remove("Varlist.csv");
    readVarList("m");
    EXPECT_TRUE(vVarListFilter.empty());
}

TEST_F(LvlVarList, SortAnswersWhetherItExchanged) {
    // The result tells whether two entries changed places, so a sorted list, a single name, an
    // empty list and equal names answer 0. The row with a two-byte UTF-8 letter checks that bytes
    // compare as unsigned: B is 0x42, a 0x61, b 0x62 and the letter starts with 0xC3, so it comes
    // last; signed bytes would put it first.
    struct Row {
        Names in;
        int descending;
        Names out;
        int exchanged;
    } rows[] = {
        {{"a", "b", "c"}, 0, {"a", "b", "c"}, 0},
        {{"c", "b", "a"}, 0, {"a", "b", "c"}, 1},
        {{"a", "b", "c"}, 1, {"c", "b", "a"}, 1},
        {{"c", "b", "a"}, 1, {"c", "b", "a"}, 0},
        {{"b", "B", "\xC3\xA4", "a"}, 0, {"B", "a", "b", "\xC3\xA4"}, 1},
        {{"only"}, 0, {"only"}, 0},
        {{}, 1, {}, 0},
        {{"x", "x", "x"}, 0, {"x", "x", "x"}, 0},
        {{"b", "a", "b", "a"}, 1, {"b", "b", "a", "a"}, 1},
    };
    for (Row &row : rows) {
        Names list = row.in;
        EXPECT_EQ(DS_sortVarList(&list, row.descending), row.exchanged) << row.in.size();
        EXPECT_EQ(list, row.out);
    }
    EXPECT_EQ(DS_sortVarList(nullptr, 0), 0);
}

// Binary and overlong lines in both list files: nothing beyond the limits,
// the lines after them still read.
TEST(LvlDataServer, BinaryAndOverlongLines) {
    runTestInChild([] {
        InFolder folder;
        prepare();
        std::string binary;
        // 131 is odd, so 256 steps in a row give each byte value once, and 4096 steps give each
        // one 16 times. The block therefore also contains line ends, equals signs, semicolons and
        // NULs, and falls into several lines when read.
        for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) % 256);
        // Two lines are 100 KB long in different places. In the first the name itself is too long.
        // In the second the name WREL.last comes first and the value is too long, so the entry
        // exists and reads back as 255 z. WREL.end shows that reading found the next line again.
        writeFile("init_ppo.ini", "WREL.first=1\n" + binary + "\n" + std::string(100 * 1024, 'k') + "=v\nWREL.last=" +
                                      std::string(100 * 1024, 'z') + "\nWREL.end=2\n");
        DS_Initialize();
        EXPECT_EQ(readValue("WREL.first"), "1");
        EXPECT_EQ(readValue("WREL.last"), std::string(255, 'z'));
        EXPECT_EQ(readValue("WREL.end"), "2");

        writeFile("Varlist.csv", "A;x\n" + binary + "\n" + std::string(100 * 1024, 'v') + ";x\nB;x\n");
        readVarList(nullptr);
        // The size has to be checked with ASSERT, because front() on an empty list is undefined.
        // How many names the binary block yields is left open; the test fixes only that none
        // exceeds 255 characters and that A and B, on either side of the block, are both found.
        ASSERT_GE(vAllVarList.size(), 2u);
        for (const std::string &name : vAllVarList) EXPECT_LT(name.size(), 256u);
        EXPECT_EQ(vAllVarList.front(), "A");
        EXPECT_NE(std::find(vAllVarList.begin(), vAllVarList.end(), "B"), vAllVarList.end());
    });
}
