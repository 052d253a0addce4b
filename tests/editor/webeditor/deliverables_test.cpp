// What a build writes besides the pages: the PPO list, the driver
// configuration, the applet page with its HTML5 conversion, the folder the
// HTML5 page goes below, and the SVG view of the current view. Files go
// through the in-memory RAM disk and a working folder of the test's own.
#include "editor/webeditor/webeditor_deliverables.h"

#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/call_record.h"
#include "editor/editor_test_util.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using lvltest::fakeFile;
using lvltest::fakeHasFile;
using srvtest::CaptureFd;
using srvtest::readFile;
namespace fs = std::filesystem;

namespace {

// The folder on disk where a build leaves its copies, relative to the test's own folder. Its tail
// is the web folder below, so what remains in front of it, "HMI", is found as the web root.
constexpr char kWorking[] = "HMI/web/working";
// The same folder as the RAM disk names it: a page is looked up there as "web/working/entry.html"
// and on disk as "HMI/web/working/entry.html". Tests that want no HTML5 conversion replace this
// path in Pevrix.
constexpr char kWeb[] = "web/working";

// Fixture for code that works on global state. Each test starts with empty folders, an empty RAM
// disk, no project and no tags, and afterwards puts back the globals that SetUp does not touch.
class Deliverables : public ::testing::Test {
  protected:
    // The paths are set and the folders made first, then the callback record is registered, and
    // last the project list, configuration and tag lists are emptied, so nothing of an earlier
    // test reaches the next build.
    void SetUp() override {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        std::strcpy(Pevrix.webeditor_installrelpath, "inst");
        std::strcpy(Pevrix.webeditor_workingrelpath, kWorking);
        std::strcpy(Pevrix.webeditor_workingrelwebpath, kWeb);
        std::strcpy(Pevrix.webeditor_installrelwebpath, "pages");
        fs::create_directories("inst");
        fs::create_directories(kWorking);
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        LVL_InitWebEditorCallBack(&record);
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        // -1 stands for no open project. A test that needs one calls openProject, which moves the
        // index to the entry it added.
        currentPrjIndex = -1;
        clearWebEditorPrjCfg();
        DS_resetTagLists();
        std::strcpy(webeditorGenerateHtmlFileName, "entry.html");
        SI_clearCalls();
    }
    // SetUp does not set these globals, so a changed value would leak into the next test. The
    // driver prefix matters most here: the PPO list test sets it to "DRV1:".
    void TearDown() override {
        isModifiedCounter = 0;
        domDeltaMode = 0;
        std::strcpy(tcrDriverPrefix, "PLC0:");
        DS_resetTagLists();
    }
    // New projects go to the end of the list, so the last index is the one just added, and it is
    // made current before the views follow. The views keep their order: the first one becomes
    // VAD0NAME and MainVADName in the applet page.
    static void openProject(const char *name, std::vector<const char *> views) {
        addPrjToWebEditorPrjList(name, "");
        currentPrjIndex = numberOfProjects - 1;
        for (const char *view : views) addFileToWebEditorPrjFilesList(view);
    }
    static std::string working(const std::string &name) { return readFile(std::string(kWorking) + "/" + name); }
    static bool called(const std::string &call) {
        const auto calls = SI_calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Built before SetUp and destroyed after TearDown, so the relative paths used in a test stay
    // within its folder for the whole run.
    lvltest::InFolder folder_;
};

// The fixed lines in front of the tag count. The "N =" line is left out because it changes with
// the tags, and each expectation adds its own.
const char kTcrHead[] = "#!-- PPO FILE GENERATED FROM Ostrel  Travenix Web-KVANT\n"
                        "#!-- Travenix PPO CSV File version 5 since Jan 2016 utf8 support in editor and server and "
                        "clients\n"
                        "#!-- Start PPO INIT File\n"
                        "#!-- VERSION = 5\n"
                        "#!-- TYPE = 1\n"
                        "#!-- TS = 0\n";

// The tag count has to match the rows that follow it, not the length of ppoList. Of five tags,
// "a;b" and "c\nd" are dropped, since a semicolon would split a field and a line feed a row, so N
// is 3.
TEST_F(Deliverables, ThePpoListCountsTheLinesItWrites) {
    openProject("demo", {"view1.vad"});
    nrOfPPOTags = 0;
    for (const char *name : {"Temp", "WREL.isModifiedCounter", "a;b", "c\nd", "X:y"})
        std::strcpy(ppoList[nrOfPPOTags++].name, name);
    // The prefix goes in front of a plain name and also of one that has a colon already: "X:y"
    // becomes "DRV1:X:y". The name beginning with "WREL." is written unchanged.
    std::strcpy(tcrDriverPrefix, "DRV1:");
    generateTCR();
    const std::string expected = std::string(kTcrHead) +
                                 "#!-- N = 3\n"
                                 "Temp;DRV1:Temp; ; ; ; ; ; ; ; ; ;\n"
                                 "WREL.isModifiedCounter;WREL.isModifiedCounter; ; ; ; ; ; ; ; ; ;\n"
                                 "X:y;DRV1:X:y; ; ; ; ; ; ; ; ; ;\n";
    EXPECT_EQ(fakeFile("web/working/demo.tcr"), expected);
    EXPECT_EQ(working("demo.tcr"), expected);

    // An empty list still gives a complete file, the head and a count of 0, and replaces the
    // longer one written before.
    nrOfPPOTags = 0;
    generateTCR();
    EXPECT_EQ(working("demo.tcr"), std::string(kTcrHead) + "#!-- N = 0\n");

    // A RAM disk that cannot take the list leaves the working copy alone.
    lvltest::fakeSetCapacity(40);
    CaptureFd out(1);
    generateTCR();
    out.finish();
    EXPECT_EQ(working("demo.tcr"), std::string(kTcrHead) + "#!-- N = 0\n");
    // The first run had put the list on the RAM disk, so after the failed write not even an older
    // or partial copy remains there.
    EXPECT_FALSE(fakeHasFile("web/working/demo.tcr"));
}

// Each row fills the configuration and compares the whole file. After two fixed lines and the 10
// ms period come the number of drivers written and one line per driver: name, type, version,
// parameter count, parameters. So "drv1;3;1;2;a;b;" is type 3, version 1, with two parameters.
TEST_F(Deliverables, TheDriverConfigurationListsEveryDriverItCanWrite) {
    openProject("p2", {"view1.vad"});
    struct Driver {
        const char *name;
        int type;
        std::vector<const char *> params;
    };
    // A semicolon in a name or parameter cannot be represented, so the whole driver is left out,
    // reported and not counted. Line breaks are only replaced, one space for each character:
    // "d\r\n1" turns into "d  1" with two spaces.
    struct Row {
        std::vector<Driver> drivers;
        std::string expected;
        std::string message;
    } rows[] = {
        {{}, "VARNDRIVERSCFG\n1\n50\n0\n", ""},
        {{{"drv1", 3, {"a", "b"}}, {"drv2", 2, {"x"}}}, "VARNDRIVERSCFG\n1\n50\n2\ndrv1;3;1;2;a;b;\ndrv2;2;1;1;x;\n", ""},
        {{{"drv1", 3, {"a;b"}}, {"drv2", 2, {}}},
         "VARNDRIVERSCFG\n1\n50\n1\ndrv2;2;1;0;\n",
         "generateScadaCfgFile driver left out [drv1]\n"},
        {{{"d;x", 3, {}}}, "VARNDRIVERSCFG\n1\n50\n0\n", "generateScadaCfgFile driver left out [d;x]\n"},
        {{{"d\r\n1", 4, {"p\nq", "r\rs"}}}, "VARNDRIVERSCFG\n1\n50\n1\nd  1;4;1;2;p q;r s;\n", ""},
    };
    for (const Row &row : rows) {
        WebEditorScadaCfg &scada = currentWebEditorPrjCfg.scada;
        std::strcpy(scada.fileName, "VarnCfg.csv");
        scada.logger_period_10ms = 50;
        scada.nrOfDrivers = static_cast<int32_t>(row.drivers.size());
        for (size_t d = 0; d < row.drivers.size(); ++d) {
            WebEditorDriverCfg &driver = scada.drivers[d];
            // The rows share the same driver slots, so each is zeroed before it is filled, or
            // parameters of the row before would remain.
            std::memset(&driver, 0, sizeof driver);
            std::strcpy(driver.name, row.drivers[d].name);
            driver.type = row.drivers[d].type;
            driver.version = 1;
            driver.nrOfParams = static_cast<int32_t>(row.drivers[d].params.size());
            for (size_t p = 0; p < row.drivers[d].params.size(); ++p)
                std::strcpy(driver.params[p], row.drivers[d].params[p]);
        }
        CaptureFd out(1);
        EXPECT_EQ(generateScadaCfgFile(), 0);
        const std::string printed = out.finish();
        EXPECT_EQ(working("VarnCfg.csv"), row.expected) << row.expected;
        // Only rows that lose a driver name a message. For the others the output is not looked at.
        if (!row.message.empty()) {
            EXPECT_NE(printed.find(row.message), std::string::npos) << printed;
        }
        // The content must end up under its final name, with no temporary file left beside it.
        EXPECT_FALSE(fs::exists(std::string(kWorking) + "/VarnCfg.csv.tmp"));
    }

    // A project without server configuration takes the old file away.
    currentWebEditorPrjCfg.scada.fileName[0] = '\0';
    // The configured name is empty by now, yet the file left by the last row has to disappear.
    EXPECT_EQ(generateScadaCfgFile(), 0);
    EXPECT_FALSE(fs::exists(std::string(kWorking) + "/VarnCfg.csv"));
    EXPECT_EQ(generateScadaCfgFile(), 0) << "nothing to remove";
}

// The applet page as written, without its dated first line.
std::string appletBody(const std::string &page) {
    // The generation date follows this text and changes with each run, so only the fixed part is
    // compared and the rest of the line is cut off. On a page without a line break, npos + 1 wraps
    // to 0 and the page comes back whole.
    const std::string first = "<!-- HTML FILE GENERATED FROM GENERATED from TravenixDORer_OvuDerari on ";
    EXPECT_EQ(page.substr(0, first.size()), first);
    return page.substr(page.find('\n') + 1);
}

// The value goes in as given, so a caller expecting special characters has to pass them already
// escaped.
std::string param(const std::string &name, const std::string &value) {
    return "<PARAM NAME=\"" + name + "\"   VALUE=\"" + value + "\">\n";
}

// Compares the complete applet page, so the order of the parameters and each space count as much
// as the values.
TEST_F(Deliverables, TheAppletPageOfOneView) {
    // A working web folder that is no tail of the working folder: no HTML5
    // page, so the applet page stays as written.
    std::strcpy(Pevrix.webeditor_workingrelwebpath, "elsewhere");
    openProject("demo", {"view1.vad"});
    WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    // The three colour parts become two hex digits each: 0, 128 and 255 give "#0080ff".
    cfg.bgRed = 0;
    cfg.bgGreen = 128;
    cfg.bgBlue = 255;
    cfg.prjw = 824;
    cfg.prjh = 580;
    cfg.period = 300;
    std::strcpy(graphicFileList[0], "logo.png");
    nrOfGraphicFiles = 1;
    CaptureFd out(1);
    generateHTML();
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("generateHTML ERROR web root not found [HMI/web/working]\n"), std::string::npos) << printed;

    std::string expected =
        "<HTML>\n<HEAD>\n\t<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;CHARSET=iso-8859-1\">\n"
        "\t<META NAME=\"GENERATOR\" CONTENT=\"Ostrel Travenix TM\">\n"
        "\t<TITLE>demo</TITLE>\n"
        "</HEAD>\n<BODY bgcolor=\"#0080ff\">\n<p>\n"
        "<APPLET ARCHIVE=\"Halvek6_30_04.jar\" CODE=\"Halvek6_30_04.class\" ALIGN=\"BOTTOM\" WIDTH=\"824\" "
        "HEIGHT=\"580\">\n";
    // A vector rather than a map, because the page lists the parameters in exactly this order.
    // LastFileIndex is the index of the last view, thus 0 for one view.
    const std::vector<std::pair<std::string, std::string>> params = {
        {"java_arguments", "-Xms256m -Xmx512m"},
        {"AppletName", "demo"},
        {"ProjectName", "demo"},
        {"Period", "300"},
        {"FirstFileIndex", "0"},
        {"LastFileIndex", "0"},
        {"Main", "0"},
        {"OrderPerView", "on"},
        {"debug", "off"},
        {"KorvidHTMLVersion", "17"},
        {"MainVADName", "view1.vad"},
        {"InitCoVADName", "demo.itq"},
        {"InitPPOASCIIName", "demo.tcr"},
        {"HALVEKHTMLTAGSFILEName", "lang1.csv"},
        {"StaticHTMLTagsFileName", ""},
        {"MessageBox", "MsgBox.vad"},
        {"SOAPIF", "off"},
        {"encodeSpecialChar", "on"},
        {"RUNTIMEACTIONMODE", "CONSUMED ACTION"},
        {"BrowsingMode", "DEFAULT"},
        {"MirrorPPOName", "mirror"},
        {"LoadingMode", "Standard Load"},
        {"LANG_SYMB", "EN"},
        {"DEC_SYMB", "."},
        {"PM_AM", "0"},
        {"CGIFAILNBR_UNTILWARN", "1"},
        {"WARNDISPLAYTIME_UNTILCLEARMSGBOX", "0"},
        {"TEQDISPLAYFACTOR", "1.0"},
        {"HALVEK_FONT_FACTOR", "1.0"},
        {"GENERATE_TIMESTAMP", "0"},
        {"Day_NightColorMapFileName", ""},
        {"InitPhaseMessagesLevel", "1"},
        {"initPhaseMessagesLevelImageDisplayName", ""},
        {"ImagesPreloadList", ""},
        {"EncodingPPO", ""},
        {"CGI_RELATIVTOROOT", ""},
        {"SVGViewExtension", "svg"},
        {"ZoomMode", "No Auto Zoom"},
    };
    for (const auto &[name, value] : params) expected += param(name, value);
    expected += "<!-- START VAD FILES LIST -->\n" + param("VAD0NAME", "view1.vad") +
                "<!-- END VAD FILES LIST -->\n"
                "<!-- START HTML FILES LIST -->\n"
                "<!-- HTML_0 = \"entry.html\" -->\n"
                "<!-- END HTML FILES LIST -->\n"
                "<!-- START LANGUAGE FILES LIST -->\n"
                "<!-- LANG_1 =\"lang1.csv\">\n<!-- LANG_2 =\"lang2.csv\">\n"
                "<!-- LANG_3 =\"lang3.csv\">\n<!-- LANG_4 =\"lang4.csv\">\n"
                "<!-- END LANGUAGE FILES LIST -->\n"
                "<!-- START OTHER RESOURCE FILES LIST -->\n"
                "<!-- PRJ_0 =\"logo.png\">\n"
                "<!-- END OTHER RESOURCE FILES LIST -->\n"
                "</APPLET>\n</p>\n</BODY>\n</HTML>\n";
    EXPECT_EQ(appletBody(fakeFile("elsewhere/entry.html")), expected);
    // Both copies come from one run, so they can be compared with the dated line included.
    EXPECT_EQ(working("entry.html"), fakeFile("elsewhere/entry.html"));
}

// Colour parts outside 0 to 255 are pulled to the nearest limit: 300, -5 and 16 give "#ff0010".
// Without views LastFileIndex stays 0 instead of -1, and "view1.vad" stands in as the main view.
TEST_F(Deliverables, AppletPageTextsAreEscapedAndColoursClamped) {
    std::strcpy(Pevrix.webeditor_workingrelwebpath, "elsewhere");
    struct Row {
        std::vector<const char *> views;
        int red, green, blue;
        std::vector<std::string> lines;
    } rows[] = {
        {{}, 0, 0, 0, {param("LastFileIndex", "0"), param("MainVADName", "view1.vad"), "<BODY bgcolor=\"#000000\">"}},
        {{"a.vad", "b.vad", "c.vad"},
         300,
         -5,
         16,
         {param("LastFileIndex", "2"), param("MainVADName", "a.vad"), param("VAD0NAME", "a.vad"),
          param("VAD2NAME", "c.vad"), "<BODY bgcolor=\"#ff0010\">"}},
    };
    for (const Row &row : rows) {
        // Emptying the list puts each row's project at index 0, where its name is overwritten
        // below.
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        clearWebEditorPrjCfg();
        openProject("x", row.views);
        // A name that came in another way than the commands' checks.
        std::strcpy(webEditorPrjList[0].name, "a<b&'\"");
        currentWebEditorPrjCfg.bgRed = row.red;
        currentWebEditorPrjCfg.bgGreen = row.green;
        currentWebEditorPrjCfg.bgBlue = row.blue;
        std::strcpy(graphicFileList[0], "i<1>.png");
        nrOfGraphicFiles = 1;
        CaptureFd out(1);
        generateHTML();
        out.finish();
        const std::string page = fakeFile("elsewhere/entry.html");
        for (const std::string &line : row.lines) EXPECT_NE(page.find(line), std::string::npos) << line << page;
        EXPECT_NE(page.find("<TITLE>a&lt;b&amp;&apos;&quot;</TITLE>"), std::string::npos) << page;
        EXPECT_NE(page.find(param("InitCoVADName", "a&lt;b&amp;&apos;&quot;.itq")), std::string::npos);
        EXPECT_NE(page.find("<!-- PRJ_0 =\"i&lt;1&gt;.png\">"), std::string::npos);
        // The raw name may appear nowhere in the page, not only in the places checked above.
        EXPECT_EQ(page.find("a<b"), std::string::npos);
        // The second view is listed for the row with three views and must be absent from the row
        // with none.
        EXPECT_EQ(page.find(param("VAD1NAME", "b.vad")) != std::string::npos, row.views.size() == 3);
    }
}

// The web folder from SetUp is a tail of the working folder, so the web root is found and the
// conversion runs. Both copies must then hold the HTML5 page.
TEST_F(Deliverables, TheHtml5PageReplacesTheAppletPage) {
    openProject("demo", {"view1.vad"});
    CaptureFd out(1);
    generateHTML();
    const std::string printed = out.finish();
    const std::string page = fakeFile("web/working/entry.html");
    // rfind from position 0 can match only at the very start, so this asks whether the page begins
    // with the doctype line.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\r\n", 0), 0u) << printed << page.substr(0, 200);
    EXPECT_EQ(working("entry.html"), page);
    EXPECT_EQ(printed.find("generateHTML ERROR"), std::string::npos) << printed;

    // Without an open project nothing is written.
    lvltest::fakeRamDiskReset();
    // The RAM disk was emptied just before, so a page found afterwards could only come from this
    // call.
    currentPrjIndex = -1;
    generateHTML();
    EXPECT_FALSE(fakeHasFile("web/working/entry.html"));
}

// The root is the working path without the web folder and the slash before it: "a/b/HMI/w" without
// "w" leaves "a/b/HMI". It is refused when the web path is empty, is no tail, does not start at a
// folder boundary as in "HMIweb/working", or leaves nothing in front.
TEST_F(Deliverables, TheWebRootIsWhatPrecedesTheWorkingWebFolder) {
    struct Row {
        const char *working;
        const char *web;
        const char *root; // null: refused
    } rows[] = {
        {"HMI/txdefault/webeditor/working", "txdefault/webeditor/working", "HMI"},
        {"a/b/HMI/w", "w", "a/b/HMI"},
        {"x/y", "z", nullptr},
        {"txdefault/webeditor/working", "txdefault/webeditor/working", nullptr},
        {"HMIweb/working", "web/working", nullptr},
        {"/w", "w", nullptr},
        {"HMI/w", "", nullptr},
    };
    for (const Row &row : rows) {
        // Filled beforehand to show that a refusal empties the buffer instead of leaving the old
        // text in it.
        char root[260] = "junk";
        EXPECT_EQ(DS_webRootOf(row.working, row.web, root, sizeof root), row.root != nullptr) << row.working;
        EXPECT_STREQ(root, row.root != nullptr ? row.root : "") << row.working;
    }
    // "HMI" takes four bytes with its terminator. A root that does not fit is refused, not
    // shortened.
    char small[3];
    EXPECT_FALSE(DS_webRootOf("HMI/w", "w", small, sizeof small)) << "\"HMI\" and its end do not fit 3 bytes";
    EXPECT_STREQ(small, "");
}

// Whatever follows the last dot is replaced by "_vad.svg", so earlier dots stay and "a." is
// accepted with nothing after its dot. A name without a dot gives no SVG name and an empty buffer.
TEST_F(Deliverables, SvgNamesCutAtTheLastDot) {
    struct Row {
        const char *view;
        const char *svg; // null: none
    } rows[] = {{"view1.vad", "view1_vad.svg"},
                {"main.page.vad", "main.page_vad.svg"},
                {"a.", "a_vad.svg"},
                {"noext", nullptr},
                {"", nullptr}};
    for (const Row &row : rows) {
        char svg[260] = "junk";
        EXPECT_EQ(DS_svgNameOf(row.view, svg, sizeof svg), row.svg != nullptr) << row.view;
        EXPECT_STREQ(svg, row.svg != nullptr ? row.svg : "");
    }
}

// One build of the current view writes its SVG to the RAM disk and the working folder, together
// with the project files and the HTML page. The two views differ in whether an SVG name can be
// made from theirs.
TEST_F(Deliverables, BuildingTheCurrentViewCopiesItsSvgView) {
    openProject("demo", {"main.page.vad", "noext"});
    currentWebEditorPrjCfg.currentViewIndex = 0;
    CaptureFd out(1);
    buildCurrentView(1);
    std::string printed = out.finish();
    ASSERT_TRUE(fakeHasFile("main.page_vad.svg")) << printed;
    // The id in the SVG is the view name without its extension, and the inner dot is kept.
    EXPECT_NE(fakeFile("main.page_vad.svg").find("id=\"main.page\""), std::string::npos);
    EXPECT_EQ(working("main.page_vad.svg"), fakeFile("main.page_vad.svg"));
    EXPECT_TRUE(fs::exists(std::string(kWorking) + "/demo_webprjcfg.xml"));
    EXPECT_TRUE(fs::exists(std::string(kWorking) + "/demo.txp"));
    EXPECT_TRUE(fakeHasFile("web/working/entry.html"));

    SI_clearCalls();
    // The second view, "noext", has no dot to cut at, so the build reports it and leaves no SVG in
    // either place.
    currentWebEditorPrjCfg.currentViewIndex = 1;
    CaptureFd again(1);
    buildCurrentView(1);
    printed = again.finish();
    EXPECT_NE(printed.find("buildCurrentView() failed, due to invalid file name [noext]\n"), std::string::npos)
        << printed;
    EXPECT_FALSE(fakeHasFile("noext_vad.svg"));
    EXPECT_FALSE(fs::exists(std::string(kWorking) + "/noext_vad.svg"));

    // No view current: nothing is built.
    lvltest::fakeRamDiskReset();
    // With two views the valid indexes are 0 and 1, so 2 is just past the end. The build must then
    // stop before it makes a single recorded call.
    currentWebEditorPrjCfg.currentViewIndex = 2;
    buildCurrentView(1);
    EXPECT_TRUE(lvltest::fakeCalls().empty());
}

} // namespace
