// The project, view, wiring and build commands: what each checks, what it
// changes and which files it leaves, on pages written by the VAD writer and
// read by the real reader, with a working folder of the test's own.
#include "editor/webeditor/webeditor_buildcmds.h"
#include "editor/webeditor/webeditor_prjcmds.h"

#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_task.h"
#include "editor/call_record.h"
#include "editor/editor_test_util.h"
#include "editor/loopback_peer.h"
#include "editor/graphics/painter_test_util.h"
#include "editor/runtime/viewmanager.h"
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

constexpr char kWorking[] = "HMI/web/working";

// Tests drive the editor through cmd() and then look at three places: the global project and view
// state, the working folder on disk and the fake RAM disk. The state is global to the process, so
// SetUp() has to clear what an earlier test left. folder_ exists from before SetUp() until after
// TearDown(), which the relative paths need.
class Commands : public ptest::PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        paths();
        // The list is zeroed as well as its count, because the naming commands write into entries
        // past the count. An index of -1 means that no project is open, and demo() relies on entry
        // 0 being free.
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        currentPrjIndex = -1;
        clearWebEditorPrjCfg();
        DS_resetTagLists();
        std::strcpy(webeditorGenerateHtmlFileName, "entry.html");
        VM_clearSelection();
        PRG_EditorInProgrammingMode = 0;
    }
    void TearDown() override {
        // Later tests of this process expect the counters of a library
        // that has not rebuilt yet.
        isModifiedCounter = 0;
        domDeltaMode = 0;
        PRG_EditorInProgrammingMode = 1;
        VM_clearSelection();
        PainterTest::TearDown();
    }
    static void paths() {
        std::strcpy(Pevrix.webeditor_installrelpath, "inst");
        std::strcpy(Pevrix.webeditor_workingrelpath, kWorking);
        std::strcpy(Pevrix.webeditor_workingrelwebpath, "web/working");
        std::strcpy(Pevrix.webeditor_installrelwebpath, "pages");
        fs::create_directories("inst");
        fs::create_directories(kWorking);
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js", "MsgBox.vad"})
            srvtest::writeFile(std::string("inst/") + script, std::string("// ") + script);
    }
    // Runs a command as the browser writes it; what was printed.
    static std::string cmd(const char *name, const std::string &value) {
        // Both dispatchers are called each time: the first gets the name with its WREL. prefix,
        // the second the bare name, as in WREL.Save and Save. The sum is 1 only if exactly one of
        // them knew the name; 0 would mean an unknown command and 2 one handled twice. The capture
        // spans both calls, so the result is this command's output alone.
        CaptureFd out(1);
        const std::string full = std::string("WREL.") + name;
        const int known = DS_projectViewCommand(full.c_str(), value.c_str()) + DS_buildCommand(name, value.c_str());
        EXPECT_EQ(known, 1) << name;
        return out.finish();
    }
    // A project "demo" made and opened through the commands.
    static void demo() {
        // The order matters: the name goes into entry 0, the count of 1 takes that entry into the
        // list, and then the project can be opened by name. On failure ASSERT_EQ ends demo()
        // alone, so the calling test would still run on.
        cmd("projectName[0", "demo");
        cmd("numberOfProjects", "1");
        cmd("openProject", "demo");
        ASSERT_EQ(currentPrjIndex, 0);
    }
    static std::string working(const std::string &name) { return readFile(std::string(kWorking) + "/" + name); }
    static bool inWorking(const std::string &name) { return fs::exists(std::string(kWorking) + "/" + name); }
    // Copies only the slots below nrOfFiles. A name stored in the next slot but not counted yet
    // stays out of the result, which is how the tests tell naming a view from adding it.
    static std::vector<std::string> views() {
        std::vector<std::string> out;
        for (int i = 0; i < currentWebEditorPrjCfg.nrOfFiles; ++i) out.emplace_back(currentWebEditorPrjCfg.files[i]);
        return out;
    }
    static bool called(const std::string &call) {
        const auto calls = SI_calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // A page of buttons at the boxes, also stored in the RAM disk as name.
    void pageOf(const std::vector<ptest::Box> &boxes, const std::string &name) {
        // Loading leaves the page in the view, so after several calls the last page is the one the
        // editor shows; RuntimeUpload::SetUp() depends on that order. The bytes stored under name
        // are those of t.vad, the file loadPage() leaves in the RAM disk.
        std::vector<ptest::Painter> painters;
        for (const ptest::Box &box : boxes) painters.push_back(ptest::Painter{3, box});
        VM_ClearView();
        ASSERT_EQ(loadPage(painters), 0);
        lvltest::fakeSetFile(name, fakeFile("t.vad"));
    }
    lvltest::InFolder folder_;
};

// Adding a project takes two commands: projectName[n writes entry n, and numberOfProjects takes
// that entry in by raising the count by one. Spelling and length are checked at the first step and
// duplicates at the second, so a duplicate can sit in the next entry without being listed.
TEST_F(Commands, ProjectsAreNamedThenTakenIntoTheList) {
    cmd("projectName[0", "demo");
    EXPECT_EQ(numberOfProjects, 0) << "naming does not count";
    cmd("numberOfProjects", "1");
    EXPECT_EQ(numberOfProjects, 1);
    EXPECT_NE(working("webeditorprjlist.xml").find("\t\t\t<name>demo</name>"), std::string::npos);

    cmd("projectName[1", "demo");
    const std::string twice = cmd("numberOfProjects", "2");
    EXPECT_EQ(numberOfProjects, 1) << "a name already listed";
    EXPECT_NE(twice.find("numberOfProjects: a project is named [demo] already"), std::string::npos) << twice;
    cmd("projectName[1", "project2");
    cmd("numberOfProjects", "3");
    EXPECT_EQ(numberOfProjects, 1) << "only one more at a time";

    // Names that would become other files, or do not fit, are refused whole.
    const std::string refused[] = {"../x", "a b", std::string(40, 'a'), "a/b", "a\\b", ".x", "a\x01", "", ".."};
    // Each refused name is aimed at entry 1, which must still read project2 afterwards. Forty
    // characters are one too many, as the 39 accepted after the loop show.
    for (const std::string &name : refused) {
        const std::string printed = cmd("projectName[1", name);
        EXPECT_STREQ(webEditorPrjList[1].name, "project2") << name;
        EXPECT_NE(printed.find("projectName refused name ["), std::string::npos) << name;
    }
    cmd("projectName[1", std::string(39, 'a'));
    EXPECT_EQ(std::string(webEditorPrjList[1].name), std::string(39, 'a'));
    cmd("projectName[5", "far");
    EXPECT_STREQ(webEditorPrjList[5].name, "") << "past the next free entry";

    // A nameless entry is never taken.
    std::memset(&webEditorPrjList[1], 0, sizeof webEditorPrjList[1]);
    cmd("numberOfProjects", "2");
    EXPECT_EQ(numberOfProjects, 1);
}

// Deletion closes the gap in the list, so the index of the open project has to move with its
// entry. With a, b and c listed and c open at 2, deleting entry 0 leaves b and c, and
// currentPrjIndex must become 1 to go on naming c.
TEST_F(Commands, DeletingAProjectKeepsTheOpenOneOpen) {
    for (const char *name : {"a", "b", "c"}) {
        cmd(("projectName[" + std::to_string(numberOfProjects)).c_str(), name);
        cmd("numberOfProjects", std::to_string(numberOfProjects + 1));
    }
    cmd("openProject", "c");
    ASSERT_EQ(currentPrjIndex, 2);
    EXPECT_EQ(views(), std::vector<std::string>{"view1.vad"});
    cmd("deleteCurrentProject", "0");
    EXPECT_EQ(numberOfProjects, 2);
    EXPECT_EQ(currentPrjIndex, 1);
    EXPECT_STREQ(webEditorPrjList[currentPrjIndex].name, "c");
    cmd("deleteCurrentProject", "5");
    EXPECT_EQ(numberOfProjects, 2);
    cmd("deleteCurrentProject", "1");
    EXPECT_EQ(currentPrjIndex, -1);
    EXPECT_EQ(nrOfHTMLTags, 0);
    EXPECT_EQ(currentWebEditorPrjCfg.nrOfFiles, 0);
}

// A project opened for the first time gets its files here: scripts copied from the installation
// folder, one view, and language files with the single row LANG_SYMB. That row is why nrOfHTMLTags
// is 1; lang[0] holds the symbol and lang[1] to lang[4] its texts.
TEST_F(Commands, OpeningAProjectGivesItsWorkingFiles) {
    demo();
    EXPECT_EQ(views(), std::vector<std::string>{"view1.vad"});
    for (const char *name : {"MsgBox.vad", "hmi_min.js", "jquery.js", "hmi_worker.js"})
        EXPECT_TRUE(inWorking(name)) << name;
    EXPECT_STREQ(lang[0][0], "LANG_SYMB");
    EXPECT_STREQ(lang[4][0], "EN");
    EXPECT_EQ(nrOfHTMLTags, 1);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(working("lang" + std::to_string(n) + ".csv"), "\xEF\xBB\xBFLANG_SYMB;EN\r\n") << n;

    cmd("openProject", "nosuch");
    EXPECT_EQ(currentPrjIndex, -1);
    EXPECT_TRUE(inWorking("demo.txp")) << "the project left was archived";
}

TEST_F(Commands, ViewsAreNamedThenCounted) {
    demo();
    cmd("currentProjectViewName[1", "page2");
    EXPECT_EQ(views(), std::vector<std::string>{"view1.vad"});
    cmd("currentProjectNumberOfViews", "2");
    EXPECT_EQ(views(), (std::vector<std::string>{"view1.vad", "page2.vad"}));
    EXPECT_NE(working("demo_webprjcfg.xml").find("page2.vad"), std::string::npos);

    // The limit is 39 characters with the extension counted. 35 letters plus .vad make 39 and are
    // stored, whether the extension was given or added; 36 letters plus .vad make 40 and are
    // refused. Only .vad counts as an extension, so index.html becomes index.html.vad.
    struct Row {
        std::string value;
        std::string stored; // empty: slot 2 unchanged
    } rows[] = {
        {std::string(36, 'a'), ""},
        {std::string(35, 'b'), std::string(35, 'b') + ".vad"},
        {std::string(35, 'c') + ".vad", std::string(35, 'c') + ".vad"},
        {std::string(36, 'd') + ".vad", ""},
        {"index.html", "index.html.vad"},
        {"../up", ""},
        {"x.vad", "x.vad"},
    };
    for (const Row &row : rows) {
        // Slot 2 gets a known name before each row, so a refusal shows as old.vad left in place
        // and not as the result of the row before.
        std::strcpy(currentWebEditorPrjCfg.files[2], "old.vad");
        cmd("currentProjectViewName[2", row.value);
        EXPECT_STREQ(currentWebEditorPrjCfg.files[2], row.stored.empty() ? "old.vad" : row.stored.c_str())
            << row.value;
    }
    cmd("currentProjectViewName[2", "page2");
    cmd("currentProjectNumberOfViews", "3");
    EXPECT_EQ(views().size(), 2u) << "a name the project has";
    cmd("currentProjectNumberOfViews", "2");
    EXPECT_EQ(views().size(), 2u);
    std::memset(currentWebEditorPrjCfg.files[2], 0, sizeof currentWebEditorPrjCfg.files[2]);
    cmd("currentProjectNumberOfViews", "3");
    EXPECT_EQ(views().size(), 2u) << "a nameless slot";
}

// Opening a view replaces what the editor shows even when no page is found: the old objects go,
// the view index becomes -1 and the rebuild counter rises by one. With the index at -1 a following
// Save has no view to write.
TEST_F(Commands, OpeningAViewRebuildsEvenWhenItIsMissing) {
    demo();
    cmd("currentProjectViewName[1", "page2");
    cmd("currentProjectNumberOfViews", "2");
    pageOf({ptest::Box{10, 10, 40, 20}}, "web/working/page2.vad");
    const int32_t counter = isModifiedCounter;
    cmd("Open", "nosuch.vad");
    EXPECT_EQ(isModifiedCounter, counter + 1);
    EXPECT_EQ(currentWebEditorPrjCfg.currentViewIndex, -1);
    EXPECT_EQ(OB_HowManyObjects(), 0);
    // Once the RAM disk is empty, a nosuch.vad found there could only come from Save. The reset
    // also removes page2.vad, which is why that page is stored again below.
    lvltest::fakeRamDiskReset();
    cmd("Save", "0");
    EXPECT_FALSE(fakeHasFile("nosuch.vad"));
    EXPECT_FALSE(inWorking("nosuch.vad"));

    pageOf({ptest::Box{10, 10, 40, 20}}, "web/working/page2.vad");
    domDeltaMode = 0;
    cmd("Open", "page2.vad");
    EXPECT_EQ(currentWebEditorPrjCfg.currentViewIndex, 1);
    EXPECT_EQ(domDeltaMode, 3);
    EXPECT_EQ(OB_HowManyObjects(), 1);
    EXPECT_EQ(DS_obj, -1);
}

// Open reads the page from web/working in the RAM disk. Save writes it there under its bare name,
// puts the same bytes into the working folder and packs the project into demo.txp. The archive has
// to come after the working copy is known to be good, or a failed save would spoil both.
TEST_F(Commands, SavingCopiesThePageAndArchivesTheProject) {
    demo();
    cmd("currentProjectViewName[1", "page2");
    cmd("currentProjectNumberOfViews", "2");
    pageOf({ptest::Box{10, 10, 40, 20}, ptest::Box{60, 10, 40, 20}}, "web/working/page2.vad");
    cmd("Open", "page2.vad");
    cmd("Save", "0");
    ASSERT_TRUE(fakeHasFile("page2.vad"));
    EXPECT_EQ(working("page2.vad"), fakeFile("page2.vad"));
    ASSERT_TRUE(inWorking("demo.txp"));
    EXPECT_NE(working("demo.txp").find("page2.vad"), std::string::npos);

    cmd("copyToHMIRoot", "");
    EXPECT_EQ(readFile("HMI/page2.vad"), working("page2.vad"));

    // A RAM disk that cannot take the page: the working copy and the
    // archive stay as they were.
    const std::string page = working("page2.vad");
    const std::string archive = working("demo.txp");
    lvltest::fakeSetCapacity(20);
    const std::string printed = cmd("Save", "0");
    EXPECT_EQ(working("page2.vad"), page);
    EXPECT_EQ(working("demo.txp"), archive);
    EXPECT_NE(printed.find("Save failed, working files kept for [page2.vad]"), std::string::npos) << printed;
}

// With view1, b and c in the list and c open at index 2, deleting entry 0 moves c to index 1, and
// the current index has to follow it. Deleting the current view sets the index to -1; fileName,
// which renames the current view, then changes nothing until another view is opened.
TEST_F(Commands, DeletingAViewKeepsTheCurrentOne) {
    demo();
    for (const char *name : {"b", "c"}) {
        cmd(("currentProjectViewName[" + std::to_string(views().size())).c_str(), name);
        cmd("currentProjectNumberOfViews", std::to_string(views().size() + 1));
    }
    // This test neither saves nor builds, so the files of a view are put in place by hand: the
    // page and its generated svg in the working folder, and the page in the RAM disk. Deleting the
    // view has to remove these three.
    srvtest::writeFile(std::string(kWorking) + "/view1.vad", "page");
    srvtest::writeFile(std::string(kWorking) + "/view1_vad.svg", "svg");
    lvltest::fakeSetFile("view1.vad", "page");
    cmd("Open", "c.vad");
    cmd("deleteCurrentProjectView", "0");
    EXPECT_EQ(views(), (std::vector<std::string>{"b.vad", "c.vad"}));
    EXPECT_EQ(currentWebEditorPrjCfg.currentViewIndex, 1) << "still c.vad";
    EXPECT_FALSE(inWorking("view1.vad"));
    EXPECT_FALSE(inWorking("view1_vad.svg"));
    EXPECT_FALSE(fakeHasFile("view1.vad"));
    cmd("deleteCurrentProjectView", "7");
    EXPECT_EQ(views().size(), 2u);
    cmd("deleteCurrentProjectView", "1");
    EXPECT_EQ(views(), std::vector<std::string>{"b.vad"});
    EXPECT_EQ(currentWebEditorPrjCfg.currentViewIndex, -1) << "the view shown is gone";
    cmd("fileName", "renamed");
    EXPECT_EQ(views(), std::vector<std::string>{"b.vad"}) << "no view current";
    cmd("Open", "b.vad");
    cmd("fileName", "renamed");
    EXPECT_EQ(views(), std::vector<std::string>{"renamed.vad"});
    cmd("ProjectName", "a/b");
    EXPECT_STREQ(webEditorPrjList[0].name, "demo");
}

// Function blocks: permanent id at 255, output at 64, inputs at 131 and
// 132; wire parts carry the wire's ids at 128 to 130.
ptest::Act indexedWrite(const char *destination, int destinationType, int destinationIndex, const char *source,
                        int sourceType, int sourceIndex) {
    // One action fills two slots, one from each side: destination * at 64 with source 1 at 255
    // puts * into slot 64 and the id 1 into slot 255. slotOf() reads the same indexes back. A
    // source index of -1 names no slot, for an odd number of values.
    return ptest::Act{1, 2, VadDest{destination, destinationType, destinationIndex},
                      VadSource{source, sourceType, sourceIndex}};
}

// Adds what a wire needs: the pages its parts are made from, and a source and a target block.
// blocks() goes back to two unwired blocks, drop() performs the drag through the commands, and
// slotOf() reads what the wire left in an object.
class Wires : public Commands {
  protected:
    void SetUp() override {
        Commands::SetUp();
        // The parts go into pages/, the installation's web path set by paths(). Each holds start
        // values in slots 128 to 130, which are replaced by the wire's own ids when the part is
        // placed.
        for (const char *part : {"lineMarkerDlg.vad", "lineHorizontal.vad", "lineVertical.vad", "lineMarker.vad"}) {
            std::vector<ptest::Painter> painters = {ptest::Painter{
                1, ptest::Box{0, 0, 10, 10},
                {indexedWrite("-1", VT_STRING, 128, "0", VT_STRING, 129),
                 indexedWrite("-1", VT_STRING, 130, "x", VT_STRING, -1)}}};
            pageOf({}, "unused.vad");
            ASSERT_EQ(CODESYSTEQWRITER_openVad((std::string("pages/") + part).c_str()), 1);
            VadHeader header;
            CODESYSTEQWRITER_clearVadHeader(&header);
            CODESYSTEQWRITER_emitVadHeader(&header);
            for (const ptest::Painter &p : painters) ptest::writePainter(p);
            ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        }
        setGrid = 0;
        PRG_EditorInProgrammingMode = 1;
    }
    // Blocks with the ids 1 and 2 at (30, 34) and (195, 83), 80 x 40; the
    // first selected.
    void blocks() {
        // The tag lists are reset together with the view, so nothing of an earlier wire carries
        // over and each drop can expect the same results. The third number of a box picks the
        // block's id text. Selecting the first block makes it the source of the next wire.
        std::vector<ptest::Painter> painters;
        const int boxes[2][3] = {{30, 34, 1}, {195, 83, 2}};
        for (const auto &b : boxes) {
            static const char *const kIds[] = {"0", "1", "2"};
            painters.push_back(ptest::Painter{1,
                                              ptest::Box{b[0], b[1], 80, 40},
                                              {indexedWrite("*", VT_PPO, 64, kIds[b[2]], VT_STRING, 255),
                                               indexedWrite("*", VT_PPO, 131, "*", VT_PPO, 132)}});
        }
        VM_ClearView();
        DS_resetTagLists();
        ASSERT_EQ(loadPage(painters), 0);
        VM_clearConfigDlgInfo();
        ASSERT_EQ(VM_selectObjectForEditor(0), 1);
    }
    // Reading a slot selects the object, so a check of the selection has to come before the first
    // call. The dialog data is cleared beforehand; otherwise a slot this object lacks could still
    // show the value of the object read before it.
    static std::string slotOf(int object, int slot) {
        VM_clearConfigDlgInfo();
        EXPECT_EQ(VM_selectObjectForEditor(object), 1);
        const VadInfo &info = DS_configDlgInfo[slot];
        return info.type != 0 && info.value.text != nullptr ? info.value.text : "(none)";
    }
    // makeConnection 1 starts the drag, the two coordinates are only stored, and makeConnection 0
    // ends the drag and places the wire from the object selected.
    static void drop(int x, int y) {
        cmd("makeConnection", "1");
        cmd("connection_x", std::to_string(x));
        cmd("connection_y", std::to_string(y));
        cmd("makeConnection", "0");
    }
};

TEST_F(Wires, AWireDropsOntoTheInputUnderThePoint) {
    // The drop point is 80 right of and 20 below the point given.
    struct Row {
        int x, y;
        int slot; // 0: no wire
    } rows[] = {
        {130, 70, 131}, {130, 82, 131}, {130, 83, 132}, {115, 70, 0},
        {116, 70, 131}, {130, 63, 0},   {130, 102, 132}, {130, 103, 0},
    };
    // The target block spans x 195 to 275 and y 83 to 123; a drop on its left, top or bottom edge
    // misses. The point 115,70 drops at 195,90, on the left edge, while 116 gives 196 and hits.
    // The height of 40 is split between the inputs: y 82 drops at 102 and takes 131, y 83 drops at
    // 103, the middle, and takes 132. The y values 63 and 103 drop on the top and bottom edges.
    for (const Row &row : rows) {
        blocks();
        const int32_t counter = isModifiedCounter;
        cmd("makeConnection", "1");
        cmd("connection_x", std::to_string(row.x));
        cmd("connection_y", std::to_string(row.y));
        EXPECT_EQ(OB_HowManyObjects(), 2) << "a drag start only stores";
        domDeltaMode = 0;
        cmd("makeConnection", "0");
        const std::string at = std::to_string(row.x) + "," + std::to_string(row.y);
        EXPECT_EQ(DS_obj, 0) << at << ": the source stays selected";
        if (row.slot == 0) {
            EXPECT_EQ(OB_HowManyObjects(), 2) << at;
            EXPECT_EQ(isModifiedCounter, counter) << at;
            EXPECT_EQ(slotOf(1, 131), "*") << at;
            continue;
        }
        ASSERT_EQ(OB_HowManyObjects(), 7) << at << ": the blocks and five wire parts";
        EXPECT_EQ(slotOf(1, row.slot), "I2") << at;
        EXPECT_EQ(slotOf(1, row.slot == 131 ? 132 : 131), "*") << at;
        EXPECT_EQ(slotOf(0, 64), "I2") << at;
        // The parts come after the blocks, as objects 2 to 6. Each records the whole connection:
        // the source block's id 1 at 128, the number of the input slot at 129 and the target
        // block's id 2 at 130.
        for (int part = 2; part < 7; ++part) {
            EXPECT_EQ(slotOf(part, 128), "1") << at << " part " << part;
            EXPECT_EQ(slotOf(part, 129), std::to_string(row.slot)) << at << " part " << part;
            EXPECT_EQ(slotOf(part, 130), "2") << at << " part " << part;
        }
        EXPECT_EQ(isModifiedCounter, counter + 1) << at;
        EXPECT_EQ(domDeltaMode, 3) << at;
    }

    // An input already wired takes no second wire; nothing selected wires
    // nothing.
    blocks();
    drop(130, 70);
    ASSERT_EQ(OB_HowManyObjects(), 7);
    // The first block is selected explicitly, so that the second drop is refused for the wired
    // input and not for want of a source.
    ASSERT_EQ(VM_selectObjectForEditor(0), 1);
    drop(130, 70);
    EXPECT_EQ(OB_HowManyObjects(), 7);
    blocks();
    VM_clearSelection();
    drop(130, 70);
    EXPECT_EQ(OB_HowManyObjects(), 2);
}

// A view with an invalid name is reported and skipped, while the rest of the build goes on down to
// the project files. The page shown has three objects and view1.vad one, so the count at the end
// tells that the shown page was put back.
TEST_F(Commands, BuildingAllViewsKeepsThePageShown) {
    demo();
    cmd("currentProjectViewName[1", "b.vad");
    cmd("currentProjectNumberOfViews", "2");
    // Written straight into the slot, because currentProjectViewName would add .vad and so make
    // the name valid.
    std::strcpy(currentWebEditorPrjCfg.files[1], "noext");
    pageOf({ptest::Box{10, 10, 20, 20}}, "web/working/view1.vad");
    pageOf({ptest::Box{1, 1, 5, 5}, ptest::Box{8, 1, 5, 5}, ptest::Box{16, 1, 5, 5}}, "shown.vad");
    ASSERT_EQ(VM_selectObjectForEditor(2), 1);
    SI_clearCalls();
    const std::string printed = cmd("buildAll", "1");
    EXPECT_NE(printed.find("buildAll() failed, due to invalid file name [noext]\n"), std::string::npos) << printed;
    ASSERT_TRUE(fakeHasFile("view1_vad.svg"));
    EXPECT_NE(fakeFile("view1_vad.svg").find("HMI.registerSVG("), std::string::npos);
    EXPECT_EQ(working("view1_vad.svg"), fakeFile("view1_vad.svg"));
    EXPECT_FALSE(fakeHasFile("noext_vad.svg"));
    EXPECT_FALSE(inWorking("noext_vad.svg"));
    for (const char *name : {"demo.tcr", "entry.html", "demo.txp", "demo_webprjcfg.xml"})
        EXPECT_TRUE(inWorking(name)) << name;
    EXPECT_EQ(OB_HowManyObjects(), 3) << "the page the editor showed";
    EXPECT_EQ(DS_obj, -1);
    EXPECT_EQ(DS_pObj, nullptr);
}

} // namespace

namespace {

// The runtime page goes to a scripted peer on 127.0.0.1.
class RuntimeUpload : public Commands {
  protected:
    // The pages differ in size so that a count tells what went into the runtime page: the frame
    // has 1 object, view1.vad 2, msgBOX.vad 1 and the page shown 4. Frame and view1.vad together
    // give 3. The page shown must be loaded last to be the one in the view. msgBOX.vad is spelled
    // unlike MsgBox.vad to check that the message box is left out in any case.
    void SetUp() override {
        Commands::SetUp();
        lvltest::httpClientReset();
        paths();
        demo();
        cmd("currentProjectViewName[1", "msgBOX.vad");
        cmd("currentProjectNumberOfViews", "2");
        pageOf({ptest::Box{10, 10, 20, 20}}, "pages/runtime.vad");
        pageOf({ptest::Box{30, 10, 20, 20}, ptest::Box{60, 10, 20, 20}}, "web/working/view1.vad");
        pageOf({ptest::Box{90, 10, 20, 20}}, "web/working/msgBOX.vad");
        pageOf({ptest::Box{1, 1, 5, 5}, ptest::Box{8, 1, 5, 5}, ptest::Box{16, 1, 5, 5}, ptest::Box{24, 1, 5, 5}},
               "shown.vad");
    }
    void TearDown() override {
        SRVR_closeRelay();
        for (int i = 1; i <= 3; ++i) SRVR_CloseSocket(i);
        Commands::TearDown();
    }
    void url(const std::string &text) {
        std::snprintf(currentWebEditorPrjCfg.lvlib_rt_url, sizeof currentWebEditorPrjCfg.lvlib_rt_url, "%s",
                      text.c_str());
    }
    // The page as the runtime gets it: its objects once loaded.
    static int objectsOf(const std::string &bytes) {
        // Loads the bytes over the page in the view, so a test has to check the page shown before
        // it calls this.
        lvltest::fakeSetFile("check.vad", bytes);
        VM_ClearView();
        EXPECT_EQ(VM_loadVadFile("check.vad", 1, 0), 0);
        return OB_HowManyObjects();
    }
    lvltest::LoopbackPeer peer_;
};

// The build makes three requests in a fixed order: it posts the page, reads the runtime's counter
// and writes the counter back one higher. The answers are queued in that order, and the 7 in the
// second makes 8 the value expected in the third. The path in the address plays no part; the page
// goes to /lvlibRT.vad.
TEST_F(RuntimeUpload, ThePageIsPostedAndTheRemoteCounterRaised) {
    url("http://" + peer_.host() + "/ignored/path");
    peer_.answer(lvltest::httpAnswer(200, "Connection: keep-alive\r\n", "stored"));
    peer_.answer(lvltest::httpAnswer(200, "Connection: keep-alive\r\n", "7"));
    peer_.answer(lvltest::httpAnswer(200, "Connection: keep-alive\r\n", "OK"));
    const std::string printed = cmd("buildRT", "");
    ASSERT_TRUE(peer_.waitForRequests(3)) << printed;
    const auto requests = peer_.requests();
    const std::string page = working("lvlibRT.vad");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page, fakeFile("web/working/lvlibRT.vad"));
    EXPECT_EQ(requests[0].rfind("POST /lvlibRT.vad HTTP/1.1\r\n", 0), 0u) << requests[0];
    const std::string tail = "Content-Type: unknown/unknown\r\nContent-Length: " + std::to_string(page.size()) +
                             "\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n\r\n" + page;
    ASSERT_GE(requests[0].size(), tail.size());
    EXPECT_EQ(requests[0].substr(requests[0].size() - tail.size()), tail);
    EXPECT_NE(requests[1].find("readVal"), std::string::npos) << requests[1];
    EXPECT_NE(requests[1].find("isModifiedCounter"), std::string::npos);
    EXPECT_EQ(requests[1].find("WREL."), std::string::npos);
    EXPECT_NE(requests[2].find("writeVal"), std::string::npos) << requests[2];
    EXPECT_NE(requests[2].find("isModifiedCounter"), std::string::npos);
    EXPECT_NE(requests[2].find("8"), std::string::npos);

    EXPECT_EQ(OB_HowManyObjects(), 4) << "the page the editor showed is back";
    EXPECT_EQ(objectsOf(page), 3) << "the frame and view1.vad; the message box in any case left out";
    EXPECT_TRUE(inWorking("demo.txp"));
}

// Without its frame page the runtime page starts from a cleared view: the
// page the editor showed does not slip into it.
TEST_F(RuntimeUpload, WithoutItsFramePageTheRuntimePageHoldsTheViewsAlone) {
    url("http://" + peer_.host() + "/");
    for (const char *body : {"stored", "7", "OK"}) peer_.answer(lvltest::httpAnswer(200, "", body));
    RA_fileDelete("pages/runtime.vad");
    ASSERT_FALSE(lvltest::fakeHasFile("pages/runtime.vad"));
    // The page shown is still loaded; if the build did not clear the view, its four objects would
    // be counted with the two of view1.vad below.
    ASSERT_EQ(OB_HowManyObjects(), 4);
    const std::string printed = cmd("buildRT", "");
    ASSERT_TRUE(peer_.waitForRequests(3)) << printed;
    EXPECT_NE(printed.find("pages/runtime.vad"), std::string::npos) << "reported missing: " << printed;
    EXPECT_EQ(objectsOf(working("lvlibRT.vad")), 2) << "view1.vad alone";
}

TEST_F(RuntimeUpload, ARefusedUploadStillRaisesTheCounter) {
    url("http://" + peer_.host() + "/");
    peer_.answer(lvltest::httpAnswer(404, "", "no"));
    peer_.answer(lvltest::httpAnswer(200, "", "7"));
    peer_.answer(lvltest::httpAnswer(200, "", "OK"));
    const std::string printed = cmd("buildRT", "");
    ASSERT_TRUE(peer_.waitForRequests(3)) << printed;
    EXPECT_NE(printed.find("404"), std::string::npos) << printed;
    EXPECT_NE(printed.find("buildRT Failed to upload file:"), std::string::npos) << printed;
    const std::string write = peer_.requests()[2];
    EXPECT_NE(write.find("writeVal"), std::string::npos) << write;
    EXPECT_NE(write.find("8"), std::string::npos) << write;
}

TEST_F(RuntimeUpload, ACounterThatCannotBeReadIsRaisedFromTheLocalOne) {
    url("http://" + peer_.host() + "/");
    peer_.answer(lvltest::httpAnswer(200, "", "stored"));
    peer_.answer(lvltest::httpAnswer(500, "", "no"));
    peer_.answer(lvltest::httpAnswer(200, "", "OK"));
    // With the remote counter unreadable, the build falls back on the local one, so 41 goes out as
    // 42.
    isModifiedCounter = 41;
    cmd("buildRT", "");
    ASSERT_TRUE(peer_.waitForRequests(3));
    const std::string write = peer_.requests()[2];
    EXPECT_NE(write.find("isModifiedCounter+42"), std::string::npos) << write;
}

TEST_F(RuntimeUpload, UrlsOtherThanPlainHttpToAnotherServerAreRefused) {
    // Each address has to stop the build before a page is made or the view is touched. The long
    // one has 7 + 293 = 300 characters. The ports 0 and 65536 lie just outside the valid range.
    // Port 8081 on this machine is the editor's own server, recognised by number and as localhost.
    struct Row {
        std::string url;
        std::string message;
    } rows[] = {
        {"", "Error: lvlibRT URL not defined!"},
        {"ftp://x/", "buildRT runtime URL refused [ftp://x/]"},
        {"https://x/", "buildRT runtime URL refused [https://x/]"},
        {"http://", "buildRT runtime URL refused [http://]"},
        {"http:///x", "buildRT runtime URL refused [http:///x]"},
        {"http://" + std::string(293, 'a'), "buildRT runtime URL refused [http://aaa"},
        {"http://a b/", "buildRT runtime URL refused"},
        {"http://h:0/", "buildRT runtime URL refused"},
        {"http://h:65536/", "buildRT runtime URL refused"},
        {"http://h:/", "buildRT runtime URL refused"},
        {"http://127.0.0.1:8081/", "127.0.0.1:8081 is this server"},
        {"HTTP://localhost:8081", "localhost:8081 is this server"},
    };
    for (const Row &row : rows) {
        url(row.url);
        const std::string printed = cmd("buildRT", "");
        EXPECT_NE(printed.find(row.message), std::string::npos) << row.url << "\n" << printed;
        EXPECT_FALSE(fakeHasFile("web/working/lvlibRT.vad")) << row.url;
        EXPECT_FALSE(inWorking("lvlibRT.vad")) << row.url;
        EXPECT_EQ(OB_HowManyObjects(), 4) << row.url;
    }
    EXPECT_EQ(peer_.connections(), 0);
}

TEST_F(RuntimeUpload, RuntimeHostsOfUrls) {
    struct Row {
        const char *url;
        const char *host; // null: refused
    } rows[] = {{"http://10.0.0.2:8080/a/b", "10.0.0.2:8080"},
                {"Http://panel-1", "panel-1"},
                {"http://panel.local:80", "panel.local:80"},
                {"http://x:123456/", nullptr},
                {"http://:80/", nullptr},
                {"http://a_b/", nullptr},
                {"http://a@b/", nullptr},
                {"vnc://x/", nullptr},
                {nullptr, nullptr}};
    for (const Row &row : rows) {
        char host[128] = "junk";
        EXPECT_EQ(DS_runtimeHostOf(row.url, host, sizeof host), row.host != nullptr) << (row.url ? row.url : "null");
        EXPECT_STREQ(host, row.host != nullptr ? row.host : "");
    }
}

TEST_F(RuntimeUpload, ASilentPeerHoldsTheRequestThreadBriefly) {
    url("http://" + peer_.host() + "/");
    // The peer holds back for 3500 ms while the thread may spend 2000. The limit of 3000 lies
    // between the two, so a build that waits the peer out fails the test. The page is in the
    // working folder all the same, because it is written before the upload.
    peer_.answer(lvltest::LoopbackPeer::Answer{{{"", 3500}}, lvltest::LoopbackPeer::End::Keep});
    const auto start = std::chrono::steady_clock::now();
    {
        // As the server's request thread calls the library.
        SYS_DeadlineScope scope(2000);
        cmd("buildRT", "");
    }
    EXPECT_LT(lvltest::msSince(start), 3000.0);
    EXPECT_TRUE(inWorking("lvlibRT.vad"));
}

} // namespace

namespace {

TEST_F(RuntimeUpload, PeersThatMisbehaveDuringTheUploadAreReported) {
    // The last row sends 10 << 20, that is 10485760, bytes of a header line that has no end, so
    // the head is never complete. The build has to count this as a failed upload and stay within
    // the deadline.
    struct Row {
        const char *what;
        lvltest::LoopbackPeer::Answer answer;
    } rows[] = {
        {"closes without answer", {{}, lvltest::LoopbackPeer::End::Close}},
        {"resets", {{}, lvltest::LoopbackPeer::End::Reset}},
        {"a 10 MB head", {{{"HTTP/1.1 200 OK\r\nX-Fill: " + std::string(10 << 20, 'f'), 0}},
                          lvltest::LoopbackPeer::End::Close}},
    };
    for (const Row &row : rows) {
        lvltest::LoopbackPeer peer;
        url("http://" + peer.host() + "/");
        peer.answer(row.answer);
        peer.answer(lvltest::httpAnswer(200, "", "7"));
        peer.answer(lvltest::httpAnswer(200, "", "OK"));
        const auto start = std::chrono::steady_clock::now();
        std::string printed;
        {
            SYS_DeadlineScope scope(2000);
            printed = cmd("buildRT", "");
        }
        EXPECT_LT(lvltest::msSince(start), 3000.0) << row.what;
        EXPECT_NE(printed.find("buildRT Failed to upload file:"), std::string::npos) << row.what << printed;
        EXPECT_TRUE(inWorking("lvlibRT.vad")) << row.what;
        SRVR_closeRelay();
        for (int i = 1; i <= 3; ++i) SRVR_CloseSocket(i);
    }
}

} // namespace
