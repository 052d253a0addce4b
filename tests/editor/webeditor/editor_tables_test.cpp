// The editor's variable and command tables on pages the real reader loads:
// settings, language cells and files, the variable list, page edits and
// KVANT blocks and wires. Catalog pages and wire templates are small pages
// of our own, written with the VAD writer into the editor page folder.
#include "editor/webeditor/webeditor_dataserv.h"

#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/graphics/line.h"
#include "editor/graphics/polygon.h"
#include "editor/webeditor/edit_fixtures.h"
#include "editor/webeditor/kvant_wire.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using lvltest::InFolder;
using ptest::Act;
using ptest::Box;
using ptest::Painter;
using srvtest::CaptureFd;
using srvtest::readFile;
using srvtest::writeFile;
namespace fs = std::filesystem;

namespace {

using edpages::block;
using edpages::indexed;
using edpages::wirePart;

// Sends commands and reads variables by name, as a web client would, and compares the answers with
// the library's globals and the files it writes. A typical test writes a small page, adds it with
// addPainter, selects an object, changes it through "obj." or "configDlgIndex" and reads the value
// back. PageEditing and Kvant build on this fixture with pages of their own. The library keeps its
// state in globals, so SetUp has to reset them before a test, and many steps depend on which
// object is selected at that moment.
class EditorTables : public ptest::PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        // The folders are relative to the test's own working folder. Language files are written to
        // "work", graphic files are copied there from "inst", and pages are looked up under the
        // web paths.
        std::strcpy(Pevrix.webeditor_installrelpath, "inst");
        std::strcpy(Pevrix.webeditor_workingrelpath, "work");
        std::strcpy(Pevrix.webeditor_installrelwebpath, "txdefault/webeditor");
        std::strcpy(Pevrix.webeditor_workingrelwebpath, "txdefault/webeditor/working");
        fs::create_directories("inst");
        fs::create_directories("work");
        VM_clearSelection();
        VM_clearConfigDlgInfo();
        DS_resetTagLists();
        numberOfProjects = 0;
        currentPrjIndex = -1;
        clearWebEditorPrjCfg();
        vAllVarList.clear();
        vVarListFilter.clear();
        // With a grid of 10 written positions are rounded. Tests that need exact pixels set it to
        // 0 themselves.
        setGrid = 10;
        dragActive = 0;
        openConfigDlg = -1;
        std::strcpy(selectDragMode, "0");
        PRG_EditorInProgrammingMode = 1;
        editorAddUsableScreenHeightToGallery = 0;
        // Block ids count on from this value, so the first block of a test gets id 0.
        lastPermanentObjId = -1;
        std::strcpy(webeditorGenerateHtmlFileName, "entry.html");
        // The screen size is a global that other tests read too, so it is kept here and put back
        // in TearDown.
        savedWidth_ = g_screenWidth;
        savedHeight_ = g_screenHeight;
        g_screenWidth = 800;
        g_screenHeight = 480;
    }
    void TearDown() override {
        g_screenWidth = savedWidth_;
        g_screenHeight = savedHeight_;
        VM_clearSelection();
        VM_clearConfigDlgInfo();
        PainterTest::TearDown();
    }

    static std::string rd(const std::string &name) {
        // The text is set beforehand so that a variable which answers 1 without writing a value
        // shows up as "untouched" in the comparison.
        char value[256] = "untouched";
        EXPECT_EQ(DS_readValWebPLC(name.c_str(), value), 1) << name;
        return value;
    }
    // Runs the command, which answers as expected (1 taken, -1 refused);
    // what the library printed.
    static std::string wr(const std::string &name, const std::string &value, int expected = 1) {
        CaptureFd out(1);
        // A name that is not in the table answers 0, so the default of 1 also proves that the
        // command exists.
        EXPECT_EQ(DS_writeValWebPLC(name.c_str(), value.c_str()), expected) << name;
        return out.finish();
    }
    static void fixture(const std::string &name, const std::vector<Painter> &painters) {
        // A failed ASSERT leaves only this helper. The test goes on and then fails where it uses
        // the page.
        ASSERT_TRUE(edpages::writePage(name, painters)) << name;
    }
    static void wireTemplates() {
        // Only the pages whose names begin with "line" are written. They are the parts a wire is
        // put together from.
        for (const auto &[name, painters] : edpages::allPages())
            if (name.rfind("line", 0) == 0) fixture(name, painters);
    }
    static int objects() { return OB_HowManyObjects(); }
    static VadObject *obj(int i) { return OB_Get_Pointer(static_cast<int16_t>(i)); }
    // Selects the object afresh and reads the slot straight from the dialog table. The earlier
    // selection is lost, so a test has to send selectObj again before its next dialog write. A
    // slot of type 0 or without a text gives "(none)".
    static std::string slotOf(int object, int slot) {
        VM_clearConfigDlgInfo();
        EXPECT_EQ(VM_selectObjectForEditor(object), 1);
        const VadInfo &info = DS_configDlgInfo[slot];
        return info.type != 0 && info.value.text != nullptr ? info.value.text : "(none)";
    }

    InFolder folder_;
    int32_t savedWidth_ = 0, savedHeight_ = 0;
};

// --- Rows ----------------------------------------------------------------------------------

TEST_F(EditorTables, EveryNameReachesItsRowWithAndWithoutThePrefix) {
    EXPECT_EQ(DS_editorVariableCount(), 61);
    EXPECT_EQ(DS_editorCommandCount(), 64);
    const char *const variables[] = {
        "selectMode", "verbose", "simuRelURL", "webeditorGenerateHtmlFileName", "currentProjectIndex",
        "currentProjectViewName[0]", "currentViewName", "currentProjectNumberOfViews", "selectObjectsWithDlgOnly",
        "projectName[0]", "numberOfProjects", "setGrid", "makeConnection", "connection_x", "connection_y",
        "configDlgIndex[0]", "configDlgIndexType[0]", "configDlgName", "openConfigDlg", "numberOfObjects",
        "addPainter", "isModifiedCounter", "forceFullReloadCounter", "domDeltaMode", "selectObj", "groupID",
        "settingsButtonActive", "selectDragMode", "inhibitDragMode", "SCREEN_WIDTH", "SCREEN_HEIGHT",
        "USABLE_SCREEN_HEIGHT", "PROPERTYPANE_WIDTH", "initWebHMIEditor", "fileName", "loadCatalog", "obj.groupID",
        "lang1[1]", "displaySize", "wizardStyle", "navigationStyle", "multiLang", "newViewName", "scadaDrvType",
        "myVar[0]", "maxVar", "setFilter", "updateVarList", "ProjectName", "Password", "LVLibRTURL", "User",
        "thisServersIPAddress", "newProjectName", "currentProjectName", "PRG_EditorInProgrammingMode",
        "tcrDriverPrefix", "editorAddUsableScreenHeightToGallery", "bgColor.red", "bgColor.green", "bgColor.blue"};
    // Ties the list above to the count the table reports: a new variable fails the count check
    // until it is named here as well.
    EXPECT_EQ(std::size(variables), 61u);
    for (const char *name : variables) EXPECT_EQ(rd(std::string("WREL.") + name), rd(name)) << name;
    char value[256];
    // The answer 0 means that the name was not found, since "wrel." stays part of the name that is
    // looked up.
    EXPECT_EQ(DS_readValWebPLC("wrel.setGrid", value), 0) << "only the exact prefix is dropped";
    EXPECT_EQ(DS_readValWebPLC("WREL.noSuchName", value), 0);
    EXPECT_EQ(DS_writeValWebPLC("wrel.setGrid", "5"), 0);
    EXPECT_EQ(setGrid, 10);
    EXPECT_EQ(DS_writeValWebPLC("WREL.setgrid", "5"), 0) << "names keep their case";
}

TEST_F(EditorTables, IndexesAndCellsOutOfRange) {
    // Slot 5 holds "hello" and slot 8 holds "s8"; the rows below tell from the answer which slot
    // an index reached.
    fixture("rect.vad", {Painter{1, Box{10, 20, 30, 40}, {indexed("hello", VT_STRING, 5, "s8", VT_STRING, 8)}}});
    ASSERT_EQ(VM_loadVadFile("txdefault/webeditor/rect.vad", 1, 0), 0);
    wr("selectObj", "0");
    // Indexes are read as C numbers: "0x5" is 5 and "010" is octal, thus 8. Slot 320 is past the
    // end, which its empty type shows, while slot 6 is in range but unused and has the type
    // T_UNDEFINED. The corners come from the box 10,20 30x40: dr.y is 20 + 40 = 60 and ur.x is 10
    // + 30 = 40.
    struct Row {
        const char *name;
        const char *answer;
    } rows[] = {
        {"configDlgIndex[5]", "hello"},     {"configDlgIndex[0x5]", "hello"}, {"configDlgIndex[010]", "s8"},
        {"configDlgIndex[320]", "-"},       {"configDlgIndex[-1]", "-"},      {"configDlgIndex[99999999999]", "-"},
        {"configDlgIndex[-0]", "-"},        {"configDlgIndex[0x]", "-"},      {"configDlgIndex[x]", "-"},
        {"configDlgIndexType[5]", "T_STRING"}, {"configDlgIndexType[320]", ""}, {"configDlgIndexType[0x6]", "T_UNDEFINED"},
        {"lang0[0]", ""},                   {"lang5[1]", ""},                 {"lang4[1]", "EN"},
        {"lang0[1]", "LANG_SYMB"},          {"lang1[x", ""},                  {"lang1[201]", ""},
        {"obj.rect.dr.y", "60"},            {"obj.rect.ur.x", "40"},          {"obj.rect.ul.y", ""},
        {"obj.rect.w", "30"},               {"obj.iColor.q", "-"},            {"obj.other", ""},
        {"groupID", "-1"},                  {"currentProjectViewName[0]", ""}, {"projectName[64]", ""},
    };
    for (const Row &row : rows) EXPECT_EQ(rd(row.name), row.answer) << row.name;
    wr("selectObj", "-1");
    EXPECT_EQ(rd("obj.rect.x"), "0");
    EXPECT_EQ(rd("obj.iColor.r"), "-");
    // With nothing selected the answer is "-". A selected object outside a group answers "-1", as
    // in the rows above.
    EXPECT_EQ(rd("groupID"), "-");
    EXPECT_EQ(rd("connection_x"), "0");
}

TEST_F(EditorTables, FreeNamesAreProposedAndStored) {
    // The mode chooses the stem of the proposed name: "kvant" in programming mode, "view"
    // otherwise.
    EXPECT_EQ(rd("newViewName"), "kvant1.vad");
    wr("PRG_EditorInProgrammingMode", "0");
    EXPECT_EQ(rd("newViewName"), "view1.vad");
    addFileToWebEditorPrjFilesList("a.vad");
    addFileToWebEditorPrjFilesList("view3.vad");
    // Two views are listed, so counting starts at 3. "view3.vad" is taken, which leaves 4. The
    // project name below goes the same way: one project is listed, "project2" is taken, and 3 is
    // free.
    EXPECT_EQ(rd("newViewName"), "view4.vad") << "a view already named like candidate 3";
    EXPECT_STREQ(newViewName, "view4.vad");
    addPrjToWebEditorPrjList("project2", "");
    EXPECT_EQ(rd("newProjectName"), "project3");
    EXPECT_STREQ(newProjectName, "project3");
}

// --- Settings --------------------------------------------------------------------------------

TEST_F(EditorTables, SettingsTakeNumbersAsFarAsTheyGoAndCutTexts) {
    const std::string size40(40, 'd');
    // The rows run in order and some build on the one before: the name of blanks keeps "two", and
    // the ftp address keeps "host:8080". Numbers stop at the first character that does not fit
    // ("25abc" gives 25) and are held at the largest 32-bit value. The driver prefix of 20 letters
    // is cut to 15.
    struct Row {
        const char *command;
        const char *value;
        const char *read;
        const char *answer;
    } rows[] = {
        {"setGrid", "  25abc", "setGrid", "25"},
        {"setGrid", "abc", "setGrid", "0"},
        {"setGrid", "-7", "setGrid", "-7"},
        {"setGrid", "99999999999", "setGrid", "2147483647"},
        {"tcrDriverPrefix", "ABCDEFGHIJKLMNOPQRST", "tcrDriverPrefix", "ABCDEFGHIJKLMNO"},
        {"displaySize", size40.c_str(), "displaySize", nullptr},
        {"loadCatalog", "cat1", "loadCatalog", "cat1"},
        {"bgColor.green", "300", "bgColor.green", "300"},
        {"webeditorGenerateHtmlFileName", "two words", "webeditorGenerateHtmlFileName", "two"},
        {"webeditorGenerateHtmlFileName", "   ", "webeditorGenerateHtmlFileName", "two"},
        {"myIP", "HTTP://host:8080/x", "thisServersIPAddress", "host:8080"},
        {"myIP", "ftp://o/", "thisServersIPAddress", "host:8080"},
        {"User", "op", "User", "op"},
    };
    for (const Row &row : rows) {
        wr(row.command, row.value);
        // The display size is cut to 31 characters. Its expected text is built at run time, so it
        // is compared after the loop.
        if (row.answer != nullptr) {
            EXPECT_EQ(rd(row.read), row.answer) << row.command << " " << row.value;
        }
    }
    EXPECT_EQ(rd("displaySize"), std::string(31, 'd'));
    // The page folder "txdefault/webeditor/" is taken off the working folder, which leaves
    // "working/" before the file name.
    EXPECT_EQ(rd("simuRelURL"), "working/two");
    // A working folder that only holds the page folder's name elsewhere.
    std::strcpy(Pevrix.webeditor_workingrelwebpath, "txdefault/webeditorX/w");
    EXPECT_EQ(rd("simuRelURL"), "txdefault/webeditorX/w/two");
    std::strcpy(Pevrix.webeditor_workingrelwebpath, "txdefault/webeditor");
    EXPECT_EQ(rd("simuRelURL"), "txdefault/webeditor/two") << "no reading past the folder's end";
}

TEST_F(EditorTables, NamesThatBecomeFileNamesAreCheckedNeverCut) {
    // Each row must be refused as a whole. The row with 40 letters is one longer than the 39 that
    // a layer name is shown to accept below. The addPainter row comes to 256 characters once
    // ".vad" is appended.
    struct Row {
        const char *command;
        std::string value;
    } rows[] = {
        {"webeditorGenerateHtmlFileName", "..%2Fx.html"},
        {"webeditorGenerateHtmlFileName", "../x.html"},
        {"webeditorGenerateHtmlFileName", std::string(40, 'a')},
        {"genForegroundName", ".hidden"},
        {"genBackgroundName", "a\x01" "b"},
        {"addPainter", "../secret"},
        {"addPainter", std::string(252, 'p')},
    };
    strcpy(genForegroundName, "fg.vad");
    strcpy(genBackgroundName, "bg.vad");
    for (const Row &row : rows) {
        const int before = isModifiedCounter;
        const std::string printed = wr(row.command, row.value, -1);
        const std::string shown = row.value.substr(0, 64);
        EXPECT_NE(printed.find(std::string(row.command) + ": invalid name ["), std::string::npos) << printed;
        // A refused name must not count as a change of the page, or the clients would rebuild for
        // nothing.
        EXPECT_EQ(isModifiedCounter, before) << row.command;
        EXPECT_EQ(printed.find('\x01'), std::string::npos) << "control characters are shown as '?'";
    }
    // The values from before the loop are still there, so a refusal neither empties nor shortens
    // what was stored.
    EXPECT_STREQ(webeditorGenerateHtmlFileName, "entry.html");
    EXPECT_STREQ(genForegroundName, "fg.vad");
    EXPECT_STREQ(genBackgroundName, "bg.vad");
    EXPECT_STREQ(addPainter, "");
    wr("genForegroundName", std::string(39, 'f'));
    EXPECT_EQ(std::string(genForegroundName), std::string(39, 'f'));
    wr("genBackgroundName", "");
    EXPECT_STREQ(genBackgroundName, "") << "an empty name clears the layer";
}

TEST_F(EditorTables, ThePasswordIsNeverServed) {
    EXPECT_EQ(rd("Password"), "");
    wr("Password", "Zq9x");
    EXPECT_EQ(rd("Password"), "****");
    EXPECT_STREQ(currentWebEditorPrjCfg.userpwd, "Zq9x");
    // A client that shows the mask sends it back when its form is saved. Taken literally, it would
    // replace the real password by four asterisks.
    wr("Password", "****");
    EXPECT_STREQ(currentWebEditorPrjCfg.userpwd, "Zq9x") << "the mask written back keeps the password";
    wr("Password", "");
    EXPECT_EQ(rd("Password"), "");
}

// --- Languages -------------------------------------------------------------------------------

TEST_F(EditorTables, LanguageCellsAndFiles) {
    // The digit after "lang" is the column and the index is the tag, counted from 1: lang2[1 is
    // lang[2][0] in memory. Tag 1 is LANG_SYMB, the name of the language itself. Column 0 holds
    // the keys.
    wr("lang2[1", "DE");
    wr("lang1[1", "a\rb\nc");
    // Index 0 and column 5 do not exist. The command still answers 1, but nothing may be stored.
    wr("lang1[0", "never");
    wr("lang5[1", "never");
    wr("lang0[2", std::string(200, 'k'));
    EXPECT_EQ(rd("lang2[1"), "DE");
    EXPECT_EQ(rd("lang1[1"), "a b c") << "one cell stays one line";
    EXPECT_EQ(rd("lang0[2"), std::string(127, 'k'));
    // Only LANG_SYMB counts as a tag so far, so "greeting" becomes tag 2 and replaces the long
    // text just written into that cell. Column 1 starts with the tag itself as its text, the other
    // languages start empty.
    DS_addHTMLTag("greeting");
    wr("saveHTMLTags", "");
    // A language file starts with a byte order mark, separates key and text by a semicolon and
    // ends its lines with CR LF.
    EXPECT_EQ(readFile("work/lang2.csv"), "\xEF\xBB\xBF" "LANG_SYMB;DE\r\ngreeting;\r\n");
    EXPECT_EQ(readFile("work/lang1.csv"), "\xEF\xBB\xBF" "LANG_SYMB;a b c\r\ngreeting;greeting\r\n");
    EXPECT_EQ(readFile("work/lang4.csv"), "\xEF\xBB\xBF" "LANG_SYMB;EN\r\ngreeting;\r\n");
    EXPECT_FALSE(fs::exists("work/lang1.csv.tmp"));

    // The files' texts come back over the memory's.
    wr("lang2[1", "FR");
    wr("lang1[2", "changed");
    // Each line tries one case: a second byte order mark before a key, a key of 200 characters
    // that overflows the line buffer, a key no page uses, and a line without a semicolon. Only the
    // long one is reported, and once.
    writeFile("work/lang3.csv", "\xEF\xBB\xBF" "LANG_SYMB;IT\r\n\xEF\xBB\xBFgreeting;Ciao\r\n" + std::string(200, 'z') +
                                    ";long key\r\nunknown;x\r\nno semicolon");
    CaptureFd out(1);
    EXPECT_EQ(DS_writeValWebPLC("findHTMLTags", ""), 1);
    const std::string printed = out.finish();
    EXPECT_EQ(srvtest::countOf(printed, "readLine ERROR since one buffer size reached \n"), 1u) << printed;
    // The file still says DE from the save above, so the FR written later in memory has to give
    // way.
    EXPECT_EQ(rd("lang2[1"), "DE");
    EXPECT_EQ(rd("lang1[2"), "greeting");
    EXPECT_EQ(rd("lang3[1"), "IT");
    EXPECT_EQ(rd("lang3[2"), "Ciao");
    EXPECT_EQ(nrOfHTMLTags, 2) << "file keys add no tags";
}

// A language file that cannot be replaced fails the command where the
// person sees it; the other languages are written all the same.
TEST_F(EditorTables, ALanguageFileNotWrittenIsAFailedSave) {
    // Reads the status text from the variable cache, the place where the person at the editor sees
    // how a command ended.
    const auto status = [] {
        char text[260] = "";
        DS_PPO_CACHE_readVal("WREL.commandStatus", text);
        return std::string(text);
    };
    wr("lang2[1", "DE");
    fs::create_directories("work/lang3.csv"); // a folder where the file goes
    const std::string printed = wr("saveHTMLTags", "", -1);
    EXPECT_NE(printed.find("DS_saveHTMLTags ERROR can't write ["), std::string::npos) << printed;
    EXPECT_EQ(status().rfind("saveHTMLTags failed: DS_saveHTMLTags ERROR can't write [", 0), 0u) << status();
    // Language 2 comes before the one that fails and language 4 after it, so the loop over the
    // languages goes on past the error.
    EXPECT_EQ(readFile("work/lang2.csv"), "\xEF\xBB\xBF" "LANG_SYMB;DE\r\n");
    EXPECT_EQ(readFile("work/lang4.csv"), "\xEF\xBB\xBF" "LANG_SYMB;EN\r\n");
    EXPECT_TRUE(fs::is_directory("work/lang3.csv"));

    fs::remove("work/lang3.csv");
    wr("saveHTMLTags", "");
    EXPECT_EQ(status(), "saveHTMLTags done");
    EXPECT_EQ(readFile("work/lang3.csv"), "\xEF\xBB\xBF" "LANG_SYMB;EN\r\n");
    wr("findHTMLTags", "");
    EXPECT_EQ(status(), "findHTMLTags done");
    EXPECT_EQ(rd("lang2[1"), "DE");
}

TEST_F(EditorTables, TagListsRefuseNamesThatWouldSplitTheirLines) {
    // The semicolon and the line ends separate fields and lines in the files these lists are
    // written to, so a name that holds one would be read back as two. Graphic files may not leave
    // the folder, and the two configuration files are refused by name.
    struct Row {
        void (*add)(const char *);
        const char *name;
        const char *error; // null: taken
    } rows[] = {
        {DS_addPPOTag, "ok", nullptr},
        {DS_addPPOTag, "a;b", "DS_addPPOTag Error invalid name [a;b]\n"},
        {DS_addPPOTag, "a\nb", "DS_addPPOTag Error invalid name [a\nb]\n"},
        {DS_addHTMLTag, "t\r", "DS_addHTMLTag ERROR invalid name [t\r]\n"},
        {DS_addCOTag, "c;", "DS_addCOTag Error invalid name [c;]\n"},
        {DS_addGraphicFile, "../x.png", "DS_addGraphicFile Error invalid file [../x.png]\n"},
        {DS_addGraphicFile, "/etc/passwd", "DS_addGraphicFile Error invalid file [/etc/passwd]\n"},
        {DS_addGraphicFile, "http_auth.ini", "DS_addGraphicFile Error invalid file [http_auth.ini]\n"},
        {DS_addGraphicFile, "p_webprjcfg.xml", "DS_addGraphicFile Error invalid file [p_webprjcfg.xml]\n"},
    };
    for (const Row &row : rows) {
        CaptureFd out(1);
        row.add(row.name);
        const std::string printed = out.finish();
        if (row.error != nullptr) {
            EXPECT_NE(printed.find(row.error), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, "");
        }
    }
    // 127 characters is the longest name taken. One more is refused and not cut, because a cut
    // name would be the same as the one already listed.
    const std::string longest(127, 'p'), over(128, 'p');
    DS_addPPOTag(longest.c_str());
    {
        CaptureFd out(1);
        DS_addPPOTag(over.c_str());
        EXPECT_NE(out.finish().find("DS_addPPOTag Error invalid name"), std::string::npos);
    }
    // "ok" and the name of 127 characters. The refused ones left no entry.
    EXPECT_EQ(nrOfPPOTags, 2);
    EXPECT_EQ(doesPPOTagExist(longest.c_str()), 1);
    EXPECT_EQ(doesPPOTagExist(over.substr(0, 127).c_str()), 1);
    EXPECT_EQ(nrOfGraphicFiles, 0);
    writeFile("inst/on.png", "1");
    // The bar separates several files in one name. The second call brings "on.png" again, which is
    // not listed twice, so three remain. Only "on.png" exists in "inst", yet the other two are
    // listed as well.
    DS_addGraphicFile("on.png|off.png");
    DS_addGraphicFile("on.png|more.png");
    EXPECT_EQ(nrOfGraphicFiles, 3);
    EXPECT_STREQ(graphicFileList[2], "more.png");
    EXPECT_EQ(readFile("work/on.png"), "1");
}

TEST_F(EditorTables, FullListsReportOnceAndKeepTheirContents) {
    // The list already holds LANG_SYMB, so 199 new names fill it to 200.
    for (int i = 1; i < WEBEDITOR_MAX_HTML_TAGS; ++i) DS_addHTMLTag(("t" + std::to_string(i)).c_str());
    // A name already in the list is found before the limit matters, so a full list takes it
    // without an error.
    DS_addHTMLTag("t1");
    EXPECT_EQ(nrOfHTMLTags, 200);
    CaptureFd out(1);
    DS_addHTMLTag("t200");
    EXPECT_EQ(srvtest::countOf(out.finish(), "DS_addHTMLTag ERROR can't add HTMLTAG since max TAG reached for [t200] \n"),
              1u);
    EXPECT_EQ(nrOfHTMLTags, 200);
}

// --- The variable list -----------------------------------------------------------------------

TEST_F(EditorTables, TheFilterTakesPrefixesWithCaseAndTheListSubstringsInAnyCase) {
    // The line that starts with "#" and the one without a semicolon are left out, which makes four
    // names. The list is sorted by byte value, so capitals come before small letters.
    writeFile("Varlist.csv", "Pump; ;\nmotorSpeed; ;\n#Hidden;\nMotor1; ;\nxMOTOR;\nnoSemicolon\n");
    wr("readVarList", "0");
    EXPECT_EQ(rd("maxVar"), "4");
    const char *const all[] = {"Motor1", "Pump", "motorSpeed", "xMOTOR"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rd("myVar[" + std::to_string(i)), all[i]);
    EXPECT_EQ(rd("myVar[4"), "");
    EXPECT_EQ(rd("myVar[-1"), "");
    // The filter compares the beginning with its case: "motorSpeed" and "xMOTOR" both drop out.
    wr("setFilter", "Motor");
    EXPECT_EQ(rd("maxVar"), "1");
    EXPECT_EQ(rd("myVar[0"), "Motor1");
    EXPECT_EQ(rd("setFilter"), "Motor");
    EXPECT_EQ(rd("updateVarList"), "1");
    // Here the text may stand anywhere and in any case, so "Motor1", "motorSpeed" and "xMOTOR"
    // match and only "Pump" is left out.
    wr("readVarList", "motor");
    EXPECT_EQ(rd("maxVar"), "3");
    wr("setFilter", "");
    EXPECT_EQ(rd("maxVar"), "4");
}

// --- Page editing ------------------------------------------------------------------------------

class PageEditing : public EditorTables {
  protected:
    void SetUp() override {
        // The base goes first, because it sets the folder that the fixtures are written to. The
        // view is cleared last, so that each test starts on an empty page.
        EditorTables::SetUp();
        fixture("rect.vad", {edpages::rectangle()});
        fixture("empty.vad", {});
        VM_ClearView();
    }
};

TEST_F(PageEditing, AddSelectMoveResizeRecolour) {
    const int counter = isModifiedCounter;
    wr("addPainter", "rect");
    EXPECT_EQ(rd("numberOfObjects"), "1");
    EXPECT_EQ(rd("selectObj"), "0");
    EXPECT_EQ(rd("addPainter"), "rect.vad");
    EXPECT_EQ(rd("obj.rect.dr.y"), "60");
    EXPECT_EQ(rd("obj.rect.ul.y"), "");
    EXPECT_EQ(isModifiedCounter, counter + 1);
    EXPECT_EQ(domDeltaMode, 3);

    // The rows build on each other. With a grid of 10, x 16 rounds to 20, while 15, exactly half
    // way, goes down to 10. Sizes are not rounded and are kept in 16 bits: 70000 - 65536 = 4464. A
    // corner moves the box and keeps its size: dr.x 100 less the width 8 gives 92, and dl.y 100
    // less 4464 gives -4364. Colours keep their low byte: 300 becomes 44.
    struct Row {
        const char *name;
        const char *value;
        const char *read;
        const char *answer;
    } rows[] = {
        {"obj.rect.x", "16", "obj.rect.x", "20"},       {"obj.rect.x", "15", "obj.rect.x", "10"},
        {"obj.rect.x", "-3", "obj.rect.x", "0"},        {"obj.rect.w", "0x20", "obj.rect.w", "32"},
        {"obj.rect.w", "010", "obj.rect.w", "8"},       {"obj.rect.w", "zz", "obj.rect.w", "8"},
        {"obj.rect.h", "70000", "obj.rect.h", "4464"},  {"obj.rect.dr.x", "100", "obj.rect.x", "92"},
        {"obj.rect.dl.y", "100", "obj.rect.y", "-4364"}, {"obj.iColor.g", "300", "obj.iColor.g", "44"},
        {"obj.oColor.b", "0x1ff", "obj.oColor.b", "255"},
    };
    for (const Row &row : rows) {
        const int before = isModifiedCounter;
        wr(row.name, row.value);
        EXPECT_EQ(rd(row.read), row.answer) << row.name << " " << row.value;
        EXPECT_EQ(isModifiedCounter, before + 1) << "every obj. write rebuilds: " << row.name;
    }
    // The variables and the runtime's object are two views of the same painter, so both are
    // checked after the edits.
    EXPECT_EQ(obj(0)->x, 92) << "the object follows its painter part";
    EXPECT_EQ(obj(0)->width, 8);
    // Green is in bits 8 to 15 of the colour, and the top byte has to stay 0.
    EXPECT_EQ((obj(0)->fillColor >> 8) & 0xFF, 44u);
    EXPECT_EQ(obj(0)->fillColor >> 24, 0u);
}

TEST_F(PageEditing, DialogValuesReachTheObjectAndTheSelectionSurvives) {
    wr("addPainter", "rect");
    const int counter = isModifiedCounter;
    wr("configDlgIndex[5", "bye");
    EXPECT_EQ(rd("configDlgIndex[5"), "bye");
    EXPECT_EQ(rd("configDlgIndexType[5"), "T_STRING");
    EXPECT_EQ(isModifiedCounter, counter + 1);
    wr("obj.rect.w", "50");
    EXPECT_EQ(rd("obj.rect.w"), "50");
    EXPECT_EQ(obj(0)->width, 50);
    // Both writes are answered with 1 but change nothing: slot 7 has no type on this page and 400
    // is out of range. The two counted changes are the text of slot 5 and the width.
    wr("configDlgIndex[7", "nothing there");
    wr("configDlgIndex[400", "nothing there");
    EXPECT_EQ(isModifiedCounter, counter + 2) << "slots of type 0 take no write";
    // A dialog value keeps 255 characters.
    wr("configDlgIndex[5", std::string(300, 'v'));
    EXPECT_EQ(rd("configDlgIndex[5"), std::string(255, 'v'));
}

TEST_F(PageEditing, ColourAndDialogEditsReachTheDelta) {
    // Surface index = page index + the two objects of the deselection page.
    for (const auto &[name, painters] : edpages::allPages())
        if (name == "deselbgnd.vad") fixture(name, painters);
    // Each row edits one of three equal rectangles and must mark that one alone. Page object 1 is
    // surface object 1 + 2 = 3.
    struct Row {
        const char *command;
        const char *value;
        int object;
        std::vector<int32_t> list;
    } rows[] = {
        {"obj.iColor.r", "7", 1, {3}},
        {"obj.oColor.b", "7", 2, {4}},
        {"configDlgIndex[5", "v", 0, {2}},
        {"configDlgIndex[5", "w", 1, {3}},
    };
    for (const Row &row : rows) {
        VM_ClearView();
        VM_clearSelection();
        for (int i = 0; i < 3; ++i) wr("addPainter", "rect");
        wr("selectObj", std::to_string(row.object));
        wr(row.command, row.value);
        std::vector<int32_t> list;
        for (int i = 0; i < VM_objToModifyKowMany(); ++i) list.push_back(VM_getObjToModifyNr(i));
        EXPECT_EQ(list, row.list) << row.command << " on " << row.object;
    }
}

// A page of a single rectangle and a group of two.
void groupPage() {
    // Written with the page writer directly, because the painters must stand between the begin and
    // end marks of a group. The order is open, header, painters, close. Failed asserts leave only
    // this function, not the test that calls it.
    ASSERT_EQ(CODESYSTEQWRITER_openVad("txdefault/webeditor/grp.vad"), 1);
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    CODESYSTEQWRITER_emitVadHeader(&header);
    ptest::writePainter(edpages::rectangle());
    CODESYSTEQWRITER_emitBeginVadGroup();
    ptest::writePainter(Painter{1, Box{100, 100, 20, 20}, {indexed("m1", VT_STRING, 5, "x", VT_STRING, -1)}});
    ptest::writePainter(Painter{1, Box{140, 100, 20, 20}, {indexed("m2", VT_STRING, 5, "x", VT_STRING, -1)}});
    CODESYSTEQWRITER_emitEndVadGroup();
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
}

TEST_F(PageEditing, GroupMembersMoveTogetherAndGoTogether) {
    for (const auto &[name, painters] : edpages::allPages())
        if (name == "deselbgnd.vad") fixture(name, painters);
    groupPage();
    wr("addPainter", "grp");
    ASSERT_EQ(objects(), 3);
    ASSERT_GT(obj(1)->groupIndex, 0);
    // Object 0 is the single rectangle. Objects 1 and 2 are the group, at x 100 and x 140.
    wr("selectObj", "1");
    wr("obj.rect.h", "77");
    EXPECT_EQ(rd("obj.rect.h"), "20") << "a group member keeps its height";
    wr("obj.rect.w", "30");
    EXPECT_EQ(rd("obj.rect.w"), "30") << "its width changes";
    wr("obj.rect.x", "120");
    // The selected member went from 100 to 120, so the other goes the same 20 from 140 to 160. The
    // single rectangle stays at 10.
    EXPECT_EQ(obj(2)->x, 160) << "the other member moves along";
    EXPECT_EQ(obj(0)->x, 10);
    wr("obj.iColor.r", "9");
    std::vector<int32_t> list;
    for (int i = 0; i < VM_objToModifyKowMany(); ++i) list.push_back(VM_getObjToModifyNr(i));
    EXPECT_EQ(list, (std::vector<int32_t>{3, 4})) << "a grouped object brings its members";
    wr("configDlgIndex[5", "both");
    // A dialog value written to one member reaches the same slot of the other. Reading it here
    // moves the selection, so member 2 is selected by command before the delete.
    EXPECT_EQ(slotOf(2, 5), "both");
    EXPECT_EQ(slotOf(0, 5), "hello");
    wr("selectObj", "2");
    wr("deletePainter", "");
    EXPECT_EQ(objects(), 1) << "deleting a member removes its group";
    wr("selectObj", "0");
    EXPECT_EQ(rd("obj.rect.x"), "10");
}

TEST_F(PageEditing, TheNamesOfThePageReachTheTagLists) {
    // One painter that names something in each place a name can stand: the target and the source
    // of an action, and its replacements. The order of the lists below comes from this page.
    fixture("refs.vad",
            {Painter{1, Box{0, 0, 10, 10},
                     {Act{1, 2, VadDest{"dstTag", VT_HTMLTAG}, VadSource{"srcPpo", VT_PPO}},
                      Act{1, 2, VadDest{"dstCo", VT_CO}, VadSource{"srcTag", VT_HTMLTAG}}},
                     {ptest::Rep{1, VT_FILE, "on.png|off.png"}, ptest::Rep{1, VT_CO, "repCo"},
                      ptest::Rep{1, VT_PPO, "repPpo"}, ptest::Rep{1, VT_HTMLTAG, "repTag"}}}});
    wr("addPainter", "rect");
    wr("addPainter", "refs");
    wr("selectObj", "0");
    VM_findAllRefs();
    EXPECT_EQ(rd("selectObj"), "0") << "the selection is kept";
    std::vector<std::string> tags, ppos, cos, files;
    for (int i = 0; i < nrOfHTMLTags; ++i) tags.push_back(lang[0][i]);
    for (int i = 0; i < nrOfPPOTags; ++i) ppos.push_back(ppoList[i].name);
    for (int i = 0; i < nrOfCOTags; ++i) cos.push_back(coList[i].name);
    for (int i = 0; i < nrOfGraphicFiles; ++i) files.push_back(graphicFileList[i]);
    // The replacements of a painter are collected before its actions, so "repTag" stands before
    // "dstTag" and "srcTag". The first entry is there from the reset.
    EXPECT_EQ(tags, (std::vector<std::string>{"LANG_SYMB", "repTag", "dstTag", "srcTag"}));
    EXPECT_EQ(ppos, (std::vector<std::string>{"repPpo", "srcPpo"}));
    EXPECT_EQ(cos, (std::vector<std::string>{"repCo", "dstCo"}));
    EXPECT_EQ(files, (std::vector<std::string>{"on.png", "off.png"}));
    EXPECT_STREQ(coList[0].value, "0");
}

TEST_F(PageEditing, TheProjectsViewsAreSearchedAndTheLoadedPageComesBack) {
    // Each view holds one tag of its own and is added to the project's file list, which is where
    // the search learns of it.
    for (const char *view : {"v1", "v2"}) {
        const std::string tag = std::string("tag_") + view;
        ASSERT_EQ(CODESYSTEQWRITER_openVad((std::string("txdefault/webeditor/working/") + view + ".vad").c_str()), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        CODESYSTEQWRITER_emitVadHeader(&header);
        ptest::writePainter(Painter{1, Box{0, 0, 10, 10}, {}, {ptest::Rep{1, VT_HTMLTAG, tag.c_str()}}});
        ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        addFileToWebEditorPrjFilesList((std::string(view) + ".vad").c_str());
    }
    wr("addPainter", "rect");
    wr("addPainter", "rect");
    wr("obj.rect.x", "200");
    wr("selectObj", "1");
    // A file without a byte order mark is read as well. It knows only the second tag, so the first
    // keeps its own name as its text.
    writeFile("work/lang1.csv", "tag_v2;Hallo\r\n");
    wr("findHTMLTags", "");
    EXPECT_EQ(nrOfHTMLTags, 3);
    EXPECT_EQ(rd("lang0[2"), "tag_v1");
    EXPECT_EQ(rd("lang0[3"), "tag_v2");
    EXPECT_EQ(rd("lang1[3"), "Hallo");
    // The search loads one view after the other in place of the edited page, whose changes were
    // never saved by a command. Page, selection and the new x must come back.
    EXPECT_EQ(rd("numberOfObjects"), "2") << "the edited page is loaded again";
    EXPECT_EQ(rd("selectObj"), "1");
    EXPECT_EQ(rd("obj.rect.x"), "200");
    wr("saveHTMLTags", "");
    wr("lang1[3", "changed");
    wr("findHTMLTags", "");
    EXPECT_EQ(rd("lang1[3"), "Hallo") << "a file written and read again gives the same texts";
    EXPECT_EQ(readFile("work/lang1.csv"), "\xEF\xBB\xBF" "LANG_SYMB;EN\r\ntag_v1;tag_v1\r\ntag_v2;Hallo\r\n");
}

TEST_F(PageEditing, ReorderAndDelete) {
    wr("addPainter", "rect");
    wr("addPainter", "rect");
    EXPECT_EQ(rd("selectObj"), "1");
    wr("obj.rect.x", "100");
    // The painter is moved to the front of the drawing order, so it changes its index. The
    // selection is dropped instead of pointing to another object.
    wr("bringToBackground", "");
    EXPECT_EQ(rd("selectObj"), "-1");
    EXPECT_EQ(rd("numberOfObjects"), "2");
    wr("selectObj", "0");
    EXPECT_EQ(rd("obj.rect.x"), "100") << "the object moved to the back comes first";
    const int counter = isModifiedCounter;
    wr("deletePainter", "");
    EXPECT_EQ(rd("numberOfObjects"), "1");
    EXPECT_EQ(rd("selectObj"), "-1");
    EXPECT_EQ(isModifiedCounter, counter + 1);
    wr("selectObj", "0");
    EXPECT_EQ(rd("obj.rect.x"), "10");
    wr("selectObj", "5000");
    EXPECT_EQ(rd("selectObj"), "-1") << "an index no painter takes clears the selection";
    wr("deletePainter", "");
    EXPECT_EQ(rd("numberOfObjects"), "1");
    EXPECT_EQ(isModifiedCounter, counter + 1) << "nothing selected: nothing deleted, no rebuild";
    wr("openConfigDlg", "0");
    EXPECT_EQ(rd("openConfigDlg"), "0");
    // An index without an object closes the dialog and clears the selection too.
    wr("openConfigDlg", "77");
    EXPECT_EQ(rd("openConfigDlg"), "-1");
    EXPECT_EQ(rd("selectObj"), "-1");
}

TEST_F(PageEditing, AddingAPageWithoutObjectsSelectsNothingNew) {
    wr("addPainter", "rect");
    // The selection is cleared first, so that an added page which selects something would be
    // noticed.
    wr("selectObj", "-1");
    wr("addPainter", "empty");
    EXPECT_EQ(rd("numberOfObjects"), "1");
    EXPECT_EQ(rd("selectObj"), "-1");
    // A page that does not exist is still answered with 1, but adds and changes nothing.
    wr("addPainter", "missing");
    EXPECT_EQ(rd("numberOfObjects"), "1");
}

TEST_F(PageEditing, CornerDragsResizeOnceAndSnapTheSize) {
    struct Row {
        // The box starts at 10,20 with 30x40. For "dr" the move of 20,20 is added to the size,
        // giving 50x60. For "ur" x 26 widens by 16 to 46, and y 10 raises the top by 10 and the
        // height to 50. With the grid, 46 rounds to 50, while 45 and 44 give 40. A size below 1
        // puts the whole box back.
        int grid;
        const char *mode;
        int x, y;                  // written during the drag
        int ex, ey, ew, eh;        // the box at the drop
    } rows[] = {
        {0, "dr", 30, 40, 10, 20, 50, 60},
        {0, "ul", 20, 30, 20, 30, 20, 30},
        {0, "ur", 26, 10, 10, 10, 46, 50},
        {10, "ur", 26, 10, 10, 10, 50, 50},
        {10, "ur", 25, 10, 10, 10, 40, 50},
        {10, "ur", 24, 10, 10, 10, 40, 50},
        {0, "ul", 60, 30, 10, 20, 30, 40},  // the width would be below 1: taken back
        {10, "ul", 36, 20, 10, 20, 30, 40}, // a width of 4 rounds to 0: taken back
        {0, "move", 50, 60, 50, 60, 30, 40},
    };
    for (const Row &row : rows) {
        VM_ClearView();
        VM_clearSelection();
        // The page is added without a grid, so the start box is the same for each row. The row's
        // grid applies only to the drag.
        setGrid = 0;
        wr("addPainter", "rect");
        setGrid = row.grid;
        const int counter = isModifiedCounter;
        wr("selectDragMode", row.mode);
        // The same position is sent three times, as a pointer at rest would do. The change of size
        // must be counted from the start of the drag and not added up.
        for (int i = 0; i < 3; ++i) {
            wr("obj.rect.x", std::to_string(row.x));
            wr("obj.rect.y", std::to_string(row.y));
        }
        EXPECT_EQ(isModifiedCounter, counter) << "no rebuild during a drag";
        wr("selectDragMode", "0");
        EXPECT_EQ(isModifiedCounter, counter + 1);
        const std::string what = std::string(row.mode) + " grid " + std::to_string(row.grid);
        EXPECT_EQ(rd("obj.rect.x"), std::to_string(row.ex)) << what;
        EXPECT_EQ(rd("obj.rect.y"), std::to_string(row.ey)) << what;
        EXPECT_EQ(rd("obj.rect.w"), std::to_string(row.ew)) << what;
        EXPECT_EQ(rd("obj.rect.h"), std::to_string(row.eh)) << what;
        EXPECT_EQ(obj(0)->width, row.ew);
        EXPECT_EQ(rd("selectDragMode"), "0");
        EXPECT_EQ(dragActive, 0);
    }
}

TEST_F(PageEditing, APolygonsPointsGoWithItsBoxThroughDragsAndRebuilds) {
    // A triangle in the box 10,20 40x30.
    Painter triangle{8, ptest::Box{10, 20, 40, 30}};
    // The data of a polygon follows the box: the number of points, then each point as a pair.
    triangle.after = [] {
        writeMultibyte(3);
        writePair(10, 50);
        writePair(50, 50);
        writePair(30, 20);
    };
    fixture("tri.vad", {triangle});
    // The move shifts each point by 50 and 60. For "dr" the points are scaled from the upper left
    // corner: 10 + (50 - 10) * 2 = 90 across, and 20 + (50 - 20) * 2 = 80 down.
    struct Row {
        const char *mode;
        int x, y;                          // written during the drag
        std::vector<int> xs, ys;           // the points at the drop
    } rows[] = {
        {"move", 60, 80, {60, 100, 80}, {110, 110, 80}},
        {"dr", 50, 50, {10, 90, 50}, {80, 80, 20}}, // 40 wider, 30 higher: twice the size
        {"ul", 60, 30, {10, 50, 30}, {50, 50, 20}}, // the width would be below 1: taken back
    };
    for (const Row &row : rows) {
        VM_ClearView();
        VM_clearSelection();
        setGrid = 0;
        wr("addPainter", "tri");
        wr("selectDragMode", row.mode);
        wr("obj.rect.x", std::to_string(row.x));
        wr("obj.rect.y", std::to_string(row.y));
        wr("selectDragMode", "0");
        // The surface was rebuilt from the saved page: the points are the
        // page's now.
        const auto *g = reinterpret_cast<const PolygonObject *>(obj(0));
        // Shows that the object really is a polygon before the fields behind the cast are used,
        // and stops the test if it is not.
        ASSERT_EQ(g->object.notify, polygoneNotify) << row.mode;
        ASSERT_EQ(g->count, 3);
        EXPECT_EQ(std::vector<int>(g->xs, g->xs + 3), row.xs) << row.mode;
        EXPECT_EQ(std::vector<int>(g->ys, g->ys + 3), row.ys) << row.mode;
    }
    // Another kind keeps its box only; a line's ends are its box's corners.
    wr("addPainter", "rect");
    // The call answers false for a rectangle, which has no points to scale.
    EXPECT_FALSE(PG_followBox(obj(1), 0, 0, 10, 10));
    Painter line{2, ptest::Box{10, 20, 40, 30}};
    line.after = [] { writePair(10, 50); }; // from the lower left corner
    fixture("line.vad", {line});
    VM_ClearView();
    wr("addPainter", "line");
    wr("selectDragMode", "dr");
    wr("obj.rect.x", "50");
    wr("obj.rect.y", "50");
    wr("selectDragMode", "0");
    const auto *l = reinterpret_cast<const LinePainter *>(obj(0));
    // (A diagonal line's end loses its last pixel toward the start.)
    EXPECT_EQ(std::vector<int>({l->startX, l->startY, l->endX, l->endY}), std::vector<int>({10, 80, 89, 21}));
}

// --- KVANT -------------------------------------------------------------------------------------

class Kvant : public EditorTables {
  protected:
    void SetUp() override {
        EditorTables::SetUp();
        // The wire parts have to be in the page folder before a test draws its first wire, since
        // emitConnection loads them from there.
        wireTemplates();
        fixture("blk.vad", {block(0, 0)});
        VM_ClearView();
        setGrid = 0;
    }
    // Adds a block at (x, y); its object index.
    int addBlock(int x, int y) {
        wr("addPainter", "blk");
        // The new block is the selected one, so the two moves below apply to it, and its index is
        // kept for the caller.
        const int i = DS_obj;
        wr("obj.rect.x", std::to_string(x));
        wr("obj.rect.y", std::to_string(y));
        return i;
    }
    // Draws a wire from the output of a to the given input slot of b. It answers 1 when the wire
    // was made and 0 when it was refused.
    static int wire(int a, int b, int slot) { return kvanttest::wire(a, b, slot); }
};

TEST_F(Kvant, FreshNamesCountAboveTheLargestINumber) {
    char name[32];
    PRG_freshVariableName(name);
    // With no such name in the list, the first one given is I2.
    EXPECT_STREQ(name, "I2");
    // Only an "I" followed by digits alone counts. "IN", "J99" and "I-5" are passed over, so 10 is
    // the largest number and 11 comes next.
    for (const char *tag : {"I3", "I10", "IN", "J99", "I-5"}) DS_addPPOTag(tag);
    PRG_freshVariableName(name);
    EXPECT_STREQ(name, "I11");
    DS_addPPOTag("I2147483647");
    PRG_freshVariableName(name);
    EXPECT_STREQ(name, "I2147483648") << "no overflow past the largest number";
}

TEST_F(Kvant, BlocksGetIdsOneApartAndFreshVariables) {
    const int a = addBlock(0, 0);
    const int b = addBlock(200, 0);
    // Slot 255 holds the block's permanent id, slot 256 its own variable, and slot 64 its output,
    // which reads "*" until a wire leaves it.
    EXPECT_EQ(slotOf(a, 255), "0");
    EXPECT_EQ(slotOf(b, 255), "1");
    EXPECT_EQ(slotOf(a, 256), "I2");
    EXPECT_EQ(slotOf(b, 256), "I3");
    EXPECT_EQ(slotOf(a, 64), "*");
    EXPECT_EQ(doesPPOTagExist("I3"), 1);
    // Finds the last id again from the blocks on the page.
    PRG_findLastPermanentObjId();
    EXPECT_EQ(lastPermanentObjId, 1);
    // The id stays with the block while object indexes shift, so the two are translated into each
    // other. An id that no block has gives -1.
    EXPECT_EQ(PRG_getObjIdFromPermanentObjId(1), b);
    EXPECT_EQ(PRG_findCurrentObjIdToPermanentObjId(0), a);
    EXPECT_EQ(PRG_getObjIdFromPermanentObjId(7), -1);
}

TEST_F(Kvant, FurtherVariablesCountOnFromTheTags) {
    Painter three = block(0, 0);
    // Two more slots with "*" ask for a variable each, besides slot 256.
    three.actions.push_back(indexed("*", VT_PPO, 257, "*", VT_PPO, 258));
    fixture("blk.vad", {three});
    for (const char *tag : {"I2", "I7", "I5"}) DS_addPPOTag(tag);
    const int a = addBlock(0, 0);
    // The largest number among the tags is 7, whatever their order, so the three slots get 8, 9
    // and 10. Each new name is listed as well, which makes six tags.
    EXPECT_EQ(slotOf(a, 256), "I8");
    EXPECT_EQ(slotOf(a, 257), "I9");
    EXPECT_EQ(slotOf(a, 258), "I10");
    EXPECT_EQ(nrOfPPOTags, 6);
}

TEST_F(Kvant, AWireIsFivePartsOfOneNewGroup) {
    const int before = objects();
    const int32_t group = uniqueGroupID;
    ASSERT_EQ(emitConnection(100, 50, 200, 90), 1);
    ASSERT_EQ(objects(), before + 5);
    struct Box4 {
        int x, y, w, h;
    } expected[] = {{140, 60, 20, 20}, {100, 50, 53, 5}, {150, 50, 5, 40}, {150, 90, 50, 5}, {140, 60, 20, 20}};
    for (int k = 0; k < 5; ++k) {
        const VadObject *o = obj(before + k);
        EXPECT_EQ(o->x, expected[k].x) << k;
        EXPECT_EQ(o->y, expected[k].y) << k;
        EXPECT_EQ(o->width, expected[k].w) << k;
        EXPECT_EQ(o->height, expected[k].h) << k;
        EXPECT_EQ(o->groupIndex, group + 1);
    }
    EXPECT_EQ(uniqueGroupID, group + 1);
}

TEST_F(Kvant, AMissingTemplateMarksWhatWasAdded) {
    // Takes away the templates that SetUp wrote. Only two are put back, so the wire breaks off at
    // its third part.
    lvltest::fakeRamDiskReset();
    fixture("lineMarkerDlg.vad", {wirePart(20, 20)});
    fixture("lineHorizontal.vad", {wirePart(10, 5)});
    CaptureFd out(1);
    EXPECT_EQ(emitConnection(0, 0, 100, 0), 0);
    EXPECT_NE(out.finish().find("emitConnection template not loaded [lineVertical.vad]\n"), std::string::npos);
    ASSERT_EQ(objects(), 2);
    // The marker and the first line were added before the missing part was noticed. Both get the
    // delete mark, so that no piece of a wire counts as one.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(obj(i)->deleteMark, 1);
}

TEST_F(Kvant, WiresCarryNamesAndFollowDeletion) {
    const int a = addBlock(0, 0);
    const int b = addBlock(200, 0);
    const int c = addBlock(400, 100);
    EXPECT_EQ(wire(b, a, 131), 0) << "a wire runs from left to right";
    ASSERT_EQ(wire(a, b, 131), 1);
    // After a wire from a to b these hold 0 and 1, the permanent ids of a and b.
    EXPECT_EQ(inputID, 0);
    EXPECT_EQ(outputID, 1);
    const std::string name = slotOf(a, 64);
    EXPECT_EQ(name.substr(0, 1), "I");
    EXPECT_EQ(slotOf(b, 131), name);
    EXPECT_EQ(wire(a, b, 131), 0) << "a connected input takes no second wire";
    ASSERT_EQ(wire(a, c, 132), 1);
    EXPECT_EQ(slotOf(c, 132), name) << "an output already named gives its name";
    // Three blocks and two wires of five parts each.
    EXPECT_EQ(objects(), 13);

    // Re-deriving from the wires keeps what they say.
    PRG_updateAndVerifyAllConnections();
    EXPECT_EQ(slotOf(b, 131), name);
    EXPECT_EQ(slotOf(b, 132), "*");

    // Deleting the source removes its wires; the inputs it fed read "*".
    wr("selectObj", std::to_string(a));
    wr("deletePainter", "");
    // Block a and the ten parts of its two wires are gone. The indexes move up, so b is now object
    // 0 and c is object 1.
    EXPECT_EQ(objects(), 2);
    EXPECT_EQ(slotOf(0, 131), "*");
    EXPECT_EQ(slotOf(1, 132), "*");
}

TEST_F(Kvant, AWireFromABlockThatIsGoneFeedsNothing) {
    const int a = addBlock(0, 0);
    const int b = addBlock(200, 0);
    ASSERT_EQ(wire(a, b, 131), 1);
    // The source block leaves the page behind the editor's back.
    VM_clearConfigDlgInfo();
    ASSERT_EQ(VM_selectObjectForEditor(a), 1);
    // Gives the block another id, so the id which the wire has for its source belongs to no block
    // any more. The next pass then finds no output to take a name from.
    VM_setAllIndexedVarsToThis(255, "99");
    PRG_updateAndVerifyAllConnections();
    EXPECT_EQ(slotOf(b, 131), "*");
}

TEST_F(Kvant, DraggingABlockRedrawsItsWiresOnly) {
    const int a = addBlock(0, 0);
    const int b = addBlock(200, 0);
    const int c = addBlock(200, 100);
    const int d = addBlock(0, 200);
    const int e = addBlock(400, 200);
    ASSERT_EQ(wire(d, a, 131), 1);
    ASSERT_EQ(wire(a, b, 131), 1);
    ASSERT_EQ(wire(a, c, 131), 1);
    ASSERT_EQ(wire(d, e, 132), 1);
    // Objects 0 to 4 are the blocks, then come the wires in the order they were made, five parts
    // each: d to a from 5, a to b from 10, a to c from 15, and d to e from 20 to 24.
    ASSERT_EQ(objects(), 25);
    // The boxes of every part; the wire d -> e is the last group.
    const auto boxes = [&](int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i)
            out.push_back(std::to_string(obj(i)->x) + "," + std::to_string(obj(i)->y) + " " +
                          std::to_string(obj(i)->width) + "x" + std::to_string(obj(i)->height));
        return out;
    };
    const std::vector<std::string> untouched = boxes(20, 25);
    wr("selectObj", std::to_string(a));
    wr("selectDragMode", "move");
    // The positions alternate, so each write is a real move, and the last one (i = 1999) leaves x
    // at 30. A wire redrawn at each step would show in the object count.
    for (int i = 0; i < 2000; ++i) wr("obj.rect.x", std::to_string(i % 2 == 0 ? 20 : 30));
    const int counter = isModifiedCounter;
    wr("obj.rect.y", "40");
    wr("dragActive", "0");
    EXPECT_EQ(isModifiedCounter, counter + 1) << "one rebuild for the whole drag";
    EXPECT_EQ(objects(), 25) << "three wires replaced, none doubled";
    EXPECT_EQ(rd("selectObj"), std::to_string(a)) << "the block stays selected";
    EXPECT_EQ(rd("obj.rect.x"), "30");
    // The redrawn wires may stand in another order than before, so the boxes are searched in the
    // whole range of wire parts and not at fixed indexes.
    const std::vector<std::string> after = boxes(5, 25);
    for (const std::string &box : untouched)
        EXPECT_NE(std::find(after.begin(), after.end(), box), after.end()) << "the wire d -> e stays: " << box;
    // The wire from d's output (70, 216) into a's input (35, 47) ends in a
    // horizontal part at (87, 47); the wires out of a start at its output
    // (100, 56).
    EXPECT_NE(std::find(after.begin(), after.end(), "87,47 17x5"), after.end())
        << ::testing::PrintToString(after);
    // The block at (30, 40) has its output at (100, 56), and two wires leave it, one to b and one
    // to c.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string &b) { return b.rfind("100,56 ", 0) == 0; }),
              2)
        << ::testing::PrintToString(after);
    // The index of b is looked up by its id, because the redraw may have shifted the objects.
    EXPECT_EQ(slotOf(PRG_getObjIdFromPermanentObjId(1), 131), slotOf(a, 64));
}

TEST_F(Kvant, ADialogValueFromSlot64OnReverifiesTheInputs) {
    const int a = addBlock(0, 0);
    const int b = addBlock(200, 0);
    ASSERT_EQ(wire(a, b, 131), 1);
    const std::string name = slotOf(b, 131);
    wr("selectObj", std::to_string(b));
    // The command takes the text, but a write to slot 64 or above also works the inputs out again
    // from the wires, and this replaces it.
    wr("configDlgIndex[131", "typed");
    EXPECT_EQ(slotOf(b, 131), name) << "the wire's name comes back";
    wr("selectObj", std::to_string(b));
    wr("configDlgIndex[132", "typed");
    EXPECT_EQ(slotOf(b, 132), "*") << "an input without wire reads *";
}

TEST_F(Kvant, OnlySlotsFrom64OnReverify) {
    Painter withLow = block(0, 0);
    // Slot 63 is the last one below the range that carries connections.
    withLow.actions.push_back(indexed("low", VT_STRING, 63, "x", VT_STRING, -1));
    fixture("blk.vad", {withLow});
    const int a = addBlock(0, 0);
    const int b = addBlock(200, 0);
    ASSERT_EQ(wire(a, b, 131), 1);
    const std::string name = slotOf(b, 131);
    // Writes past the command table, so nothing is checked yet. It reaches b because slotOf has
    // just selected it. The stale text serves as a probe: it stays until a check runs.
    VM_setAllIndexedVarsToThis(131, "stale");
    wr("selectObj", std::to_string(b));
    wr("configDlgIndex[63", "x");
    EXPECT_EQ(rd("configDlgIndex[63"), "x");
    EXPECT_EQ(slotOf(b, 131), "stale") << "slot 63 carries no connection";
    wr("selectObj", std::to_string(b));
    // Any write from slot 64 on starts the check for the whole page, so the wire's name returns to
    // slot 131 although another slot was written.
    wr("configDlgIndex[64", "I99");
    EXPECT_EQ(slotOf(b, 131), name);
}

TEST_F(Kvant, ReDerivingAPageOf100BlocksAnd150Wires) {
    std::vector<int> blocks;
    // Ten columns of ten blocks: block 37 stands at x 300, y 420.
    for (int i = 0; i < 100; ++i) blocks.push_back(addBlock(100 * (i / 10), 60 * (i % 10)));
    int wires = 0;
    for (int i = 0; i + 10 < 100 && wires < 150; ++i) {
        wires += wire(blocks[i], blocks[i + 10], 131);
        // Each block feeds its right neighbour at slot 131 and the one below that at slot 132. The
        // last block of a column has no such second target, since i + 11 would be the top of the
        // column after next. A column therefore gives 19 wires, seven give 133, and the eighth
        // adds the remaining 17.
        if (wires < 150 && i + 11 < 100 && (i % 10) != 9) wires += wire(blocks[i], blocks[i + 11], 132);
    }
    ASSERT_EQ(wires, 150);
    wr("selectObj", std::to_string(blocks[50]));
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    auto start = std::chrono::steady_clock::now();
    wr("configDlgIndex[131", "x");
    // The time is printed and not compared, so a slow machine does not fail the test.
    const long long command = since(start);
    start = std::chrono::steady_clock::now();
    PRG_updateAndVerifyAllConnections();
    std::printf("configDlgIndex[131 on 100 blocks and 150 wires: %lld ms, of which re-deriving the inputs %lld ms\n",
                command, since(start));
    // Block 50 is fed by block 40 at this slot, so the typed text must have given way to the
    // wire's name.
    EXPECT_NE(slotOf(blocks[50], 131), "x");
}

} // namespace
