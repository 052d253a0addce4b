// The project records and the working files: adding projects and pages,
// a new project's configuration, loading and saving it, and the copies
// between the install folder, the working folder, the HMI folder and the
// RAM disk, with names that would leave their folders.
#include "common/lvwebeditor_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::readFile;
using srvtest::writeFile;
namespace fs = std::filesystem;

namespace {

// The tests run on real folders named inst, work and HMI below the current one, and on a fake RAM
// disk behind the callback record. Project list, configuration and settings are globals, so SetUp
// has to rebuild all of them for each test.
class LvlProjects : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        std::strcpy(Pevrix.webeditor_installrelpath, "inst");
        std::strcpy(Pevrix.webeditor_workingrelpath, "work");
        fs::create_directories("inst");
        fs::create_directories("work");
        fs::create_directories("HMI");
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        currentPrjIndex = -1;
        // The width must be set before the record is cleared, because the default project width is
        // derived from it: 1024 less 174 gives 850.
        PROPERTYPANE_WIDTH = 174;
        clearWebEditorPrjCfg();
        lvltest::fakeRamDiskReset();
        webEditorDllInitInfo record = lvltest::fakeRecord();
        LVL_InitWebEditorCallBack(&record);
    }
    void TearDown() override {
        g_verbose = 0;
        PROPERTYPANE_WIDTH = 174;
        MessageBoxCO[0] = '\0';
        clearMessageNr();
    }
    // The newest entry becomes the open project. This holds only for a name that is accepted and
    // new; a refused one leaves the count as it was, and the entry that was last before is opened
    // instead.
    void openProject(const char *name) {
        addPrjToWebEditorPrjList(name, "");
        currentPrjIndex = numberOfProjects - 1;
    }
    InFolder folder_;
    lvltest::FakeClock clock_{1741334950};
};

} // namespace

TEST_F(LvlProjects, ProjectAndPageListsRefuseDuplicatesFullListsAndUnsafeNames) {
    EXPECT_EQ(addPrjToWebEditorPrjList("demo", "first"), 1);
    EXPECT_EQ(addPrjToWebEditorPrjList("Demo", nullptr), 2) << "names compare with case";
    // A duplicate returns the unchanged count and keeps the first descriptor. A caller that wants
    // to know whether a project was added has to compare the count before and after.
    EXPECT_EQ(addPrjToWebEditorPrjList("demo", "again"), 2);
    EXPECT_STREQ(webEditorPrjList[0].descriptor, "first");
    EXPECT_EQ(addPrjToWebEditorPrjList(nullptr, "x"), 2);
    EXPECT_EQ(addPrjToWebEditorPrjList("", "x"), 2);
    // Two entries exist already, so p2 to p63 add 62 more and fill the list to its 64 places.
    for (int i = 2; i < 64; ++i) addPrjToWebEditorPrjList(("p" + std::to_string(i)).c_str(), "");
    EXPECT_EQ(numberOfProjects, 64);
    Pevrix.debug_level = 2;
    g_verbose = 1;
    CaptureFd out(1);
    EXPECT_EQ(addPrjToWebEditorPrjList("p64", ""), 64);
    // The list is full and the name is a duplicate, so both reasons apply. The message checked
    // below is the one about the duplicate.
    EXPECT_EQ(addPrjToWebEditorPrjList("demo", ""), 64);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("addPrjToWebEditorPrjList not made since Max Nbr of Prj yet reached for [p64]\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("addPrjToWebEditorPrjList not made since prjName yet in list for [demo]\n"),
              std::string::npos);
    g_verbose = 0;

    // Names that become file names.
    struct Row {
        std::string name;
        bool taken;
    } rows[] = {{"a-b_c.1", true},         {std::string(39, 'x'), true}, {std::string(40, 'x'), false},
                {std::string(45, 'x'), false}, {"../p", false},        {".p", false},
                {"a b", false},            {"a/b", false},               {"a\\b", false},
                {"\xC3\x84", false},        {"a;b", false}};
    // Page names and project names obey the same rule, so each row goes through both lists. Both
    // are emptied first, which makes the returned count 1 for a name that is taken and 0 for a
    // refused one.
    for (const Row &row : rows) {
        clearWebEditorPrjCfg();
        CaptureFd err(1);
        EXPECT_EQ(addFileToWebEditorPrjFilesList(row.name.c_str()), row.taken ? 1 : 0) << row.name;
        const std::string line = err.finish();
        // Comparing two truth values checks both directions: a refused name must print its line
        // and an accepted one must not. The line appears although g_verbose is off by now.
        EXPECT_EQ(line.find("addFileToWebEditorPrjFilesList refused name [" + row.name + "]\n") != std::string::npos,
                  !row.taken)
            << row.name << line;
        std::memset(webEditorPrjList, 0, sizeof webEditorPrjList);
        numberOfProjects = 0;
        EXPECT_EQ(addPrjToWebEditorPrjList(row.name.c_str(), nullptr), row.taken ? 1 : 0) << row.name;
    }
    clearWebEditorPrjCfg();
    for (int i = 0; i < 70; ++i) addFileToWebEditorPrjFilesList(("v" + std::to_string(i) + ".vad").c_str());
    EXPECT_EQ(currentWebEditorPrjCfg.nrOfFiles, 64);
    EXPECT_EQ(addFileToWebEditorPrjFilesList("v0.vad"), 64);
}

TEST_F(LvlProjects, AClearedConfigurationIsANewProjects) {
    // The pattern makes fields visible that the clearing forgets, which a record already full of
    // zeros would hide.
    std::memset(&currentWebEditorPrjCfg, 0x5A, sizeof currentWebEditorPrjCfg);
    PROPERTYPANE_WIDTH = 200;
    EXPECT_EQ(clearWebEditorPrjCfg(), 0);
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    EXPECT_EQ(cfg.currentViewIndex, -1);
    EXPECT_EQ(cfg.bgRed, 255);
    EXPECT_EQ(cfg.bgGreen, 255);
    EXPECT_EQ(cfg.bgBlue, 255);
    // With the pane at 200 the width is 1024 less 200, so 824. The 850 seen elsewhere belongs to a
    // pane of 174.
    EXPECT_EQ(cfg.prjw, 824);
    EXPECT_EQ(cfg.prjh, 580);
    EXPECT_EQ(cfg.period, 300);
    EXPECT_EQ(cfg.scada.version, 1);
    EXPECT_EQ(cfg.scada.logger_period_10ms, 50);
    EXPECT_EQ(cfg.version, 0);
    EXPECT_EQ(cfg.nrOfFiles, 0);
    EXPECT_EQ(cfg.scada.nrOfDrivers, 0);
    EXPECT_STREQ(cfg.userpwd, "");
    EXPECT_STREQ(cfg.varFilter, "");
    EXPECT_STREQ(cfg.scada.fileName, "");
}

TEST_F(LvlProjects, ANewProjectStartsFromTheTemplatesAndSavesItsConfiguration) {
    writeFile("inst/MsgBox.vad", "new box");
    writeFile("inst/InteriorProject.tcr", "T");
    writeFile("inst/InteriorProject.itq", "I");
    writeFile("inst/InteriorProject_itq.js", "J");
    writeFile("work/MsgBox.vad", "old box");
    EXPECT_EQ(loadProjectCfg(), 0) << "no project open";
    openProject("P");
    // A result of 1 stands for a new project, one without a configuration file in the working
    // folder. It gets a single page name and its own copies of the templates, where
    // InteriorProject is replaced by the project name.
    EXPECT_EQ(loadProjectCfg(), 1);
    ASSERT_EQ(currentWebEditorPrjCfg.nrOfFiles, 1);
    EXPECT_STREQ(currentWebEditorPrjCfg.files[0], "view1.vad");
    EXPECT_FALSE(fs::exists("work/view1.vad")) << "no page is made";
    EXPECT_EQ(readFile("work/MsgBox.vad"), "new box") << "overwritten";
    EXPECT_EQ(readFile("work/P.tcr"), "T");
    EXPECT_EQ(readFile("work/P.itq"), "I");
    EXPECT_EQ(readFile("work/P_itq.js"), "J");

    std::strcpy(currentWebEditorPrjCfg.username, "op");
    std::strcpy(currentWebEditorPrjCfg.userpwd, "\tpw");
    currentWebEditorPrjCfg.version = 1;
    // The leading tab in the password and the changed version make the saved record differ from a
    // fresh one, so the comparison after loading cannot pass on defaults alone.
    saveProjectCfgs();
    ASSERT_TRUE(fs::exists("work/P_webprjcfg.xml"));
    const WebEditorPrjCfg saved = currentWebEditorPrjCfg;
    writeFile("work/P.tcr", "edited");
    clearWebEditorPrjCfg();
    // Here 0 means that the existing configuration was read. The call without an open project
    // gives 0 too, so only 1 has a single meaning.
    EXPECT_EQ(loadProjectCfg(), 0);
    EXPECT_EQ(std::memcmp(&saved, &currentWebEditorPrjCfg, sizeof saved), 0);
    EXPECT_EQ(readFile("work/P.tcr"), "edited") << "an existing list is kept";

    saveWebEditorPrjList();
    EXPECT_NE(readFile("work/webeditorprjlist.xml").find("<name>P</name>"), std::string::npos);

    // A writer that cannot write says so and keeps the old file.
    fs::create_directories("work/P_webprjcfg.xml.tmp");
    Pevrix.debug_level = 1;
    g_verbose = 1;
    CaptureFd out(1);
    saveProjectCfgs();
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("saveProjectCfgs failed to open file for [work/P_webprjcfg.xml] \n"), std::string::npos)
        << printed;
    EXPECT_EQ(readFile("work/P_webprjcfg.xml").find("<username>op</username>") != std::string::npos, true);
}

TEST_F(LvlProjects, CopiesBetweenTheFolders) {
    Pevrix.debug_level = 2;
    g_verbose = 1;
    writeFile("inst/a.js", "install");
    writeFile("work/a.js", "working");
    {
        CaptureFd out(1);
        // The last argument chooses between keeping an existing target, with 0, and overwriting
        // it, with 1. Keeping the file is no error and gives 0 as well.
        EXPECT_EQ(webeditor_CopyInstallToWorkingFile("a.js", "a.js", 0), 0);
        const std::string printed = out.finish();
        EXPECT_NE(printed.find("webeditor_CopyInstallToWorkingFile file yet in working dir [a.js] so no copy made \n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(readFile("work/a.js"), "working");
    }
    webeditor_CopyInstallToWorkingFile("a.js", "a.js", 1);
    EXPECT_EQ(readFile("work/a.js"), "install");
    {
        CaptureFd out(1);
        webeditor_CopyInstallToWorkingFile("missing.js", "m.js", 1);
        webeditor_CopyWorkingFileToHMIRootFile("missing.js", "m.js", 1);
        const std::string printed = out.finish();
        EXPECT_NE(printed.find("webeditor_CopyInstallToWorkingFile ERROR file not found in install dir [missing.js] \n"),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("webeditor_CopyWorkingFileToHMIRootFile ERROR file not found in working dir [missing.js] \n"),
                  std::string::npos);
    }
    webeditor_CopyWorkingFileToHMIRootFile("a.js", "pub.js", 0);
    EXPECT_EQ(readFile("HMI/pub.js"), "install");

    // Names that would leave their folders change nothing.
    writeFile("x", "outside");
    // Seen from the working folder, ../x is the file written just above. The list also has an
    // absolute path, a backslash and a path that climbs out only after entering a subfolder, so a
    // check of the first characters alone would not do.
    for (const char *bad : {"../x", "/etc/x", "a\\b", "sub/../../x"}) {
        CaptureFd out(1);
        webeditor_CopyInstallToWorkingFile("a.js", bad, 1);
        webeditor_CopyInstallToWorkingFile(bad, "b.js", 1);
        webeditor_CopyWorkingFileToHMIRootFile("a.js", bad, 1);
        copyFileToWebEditorWorkingFileHD("r.txt", bad);
        deleteWorkingFile(bad);
        EXPECT_EQ(workingFileExists(bad), 0);
        const std::string printed = out.finish();
        // Six calls get the bad name, as source, as target or as the only argument, and each must
        // report it once. The text starts behind the function name so that one pattern fits all of
        // them.
        EXPECT_EQ(countOf(printed, std::string(" ERROR invalid file name [") + bad + "] \n"), 6u) << bad << printed;
        EXPECT_EQ(readFile("x"), "outside");
        EXPECT_FALSE(fs::exists("work/b.js"));
    }

    // The RAM disk into the working folder: whole copies only.
    g_verbose = 0;
    lvltest::fakeSetFile("r.txt", std::string(1000, 'r'));
    copyFileToWebEditorWorkingFileHD("r.txt", "r.txt");
    EXPECT_EQ(readFile("work/r.txt"), std::string(1000, 'r'));
    {
        CaptureFd out(1);
        // The source does not exist on the RAM disk. The target keeps its 1000 bytes from the copy
        // before, and no temporary file may be left over.
        copyFileToWebEditorWorkingFileHD("gone.txt", "r.txt");
        EXPECT_EQ(countOf(out.finish(), "copyFileToWebEditorWorkingFileHD ERROR"), 1u);
        EXPECT_EQ(readFile("work/r.txt"), std::string(1000, 'r')) << "the old working file stays";
        EXPECT_FALSE(fs::exists("work/r.txt.tmp"));
    }

    // The install folder into the RAM disk; one the RAM disk cannot hold
    // whole is deleted there.
    writeFile("inst/big.js", std::string(3000, 'b'));
    copyWebEditorInstallFileToRamdisk("big.js", "txdefault/big.js");
    EXPECT_EQ(lvltest::fakeFile("txdefault/big.js"), std::string(3000, 'b'));
    lvltest::fakeRamDiskReset();
    // The file has 3000 bytes and the RAM disk now takes 1000. A part of a script would be worse
    // than none, so the target must be gone afterwards.
    lvltest::fakeSetCapacity(1000);
    copyWebEditorInstallFileToRamdisk("big.js", "txdefault/big.js");
    EXPECT_FALSE(lvltest::fakeHasFile("txdefault/big.js"));

    // Existence and deletion.
    fs::create_directories("work/folder");
    // A folder of that name does not count as a working file, and a null name gives 0 instead of
    // being used.
    EXPECT_EQ(workingFileExists("folder"), 0);
    EXPECT_EQ(workingFileExists(nullptr), 0);
    EXPECT_EQ(workingFileExists("a.js"), 1);
    lvltest::fakeRamDiskReset();
    lvltest::fakeSetFile("a.js", "ram");
    // One call removes the file in the working folder and the one of the same name on the RAM
    // disk.
    deleteWorkingFile("a.js");
    EXPECT_EQ(workingFileExists("a.js"), 0);
    EXPECT_FALSE(lvltest::fakeHasFile("a.js"));

    // A working folder so long that a join would be cut.
    std::strcpy(Pevrix.webeditor_workingrelpath, std::string(250, 'w').c_str());
    EXPECT_EQ(workingFileExists("abcdefghij.js"), 0);
}

// The archive holds the project's configuration file and the graphic
// files of the tag list; without an open project nothing is written.
TEST_F(LvlProjects, TheArchiveTakesTheGraphicFiles) {
    archivePrj();
    // The open index is still -1 here, so the call has to return before it creates an archive
    // file.
    EXPECT_TRUE(fs::is_empty("work"));
    openProject("P");
    writeFile("work/P_webprjcfg.xml", "cfg");
    writeFile("work/logo.png", "PNG");
    std::strcpy(graphicFileList[0], "logo.png");
    nrOfGraphicFiles = 1;
    CaptureFd quiet(1);
    archivePrj();
    quiet.finish();
    const std::string archive = readFile("work/P.txp");
    // An entry is the file name, four zero bytes, a byte with the value 3 and the three bytes of
    // content: 8 + 4 + 1 + 3 = 16. The length must be given, since the literal would otherwise end
    // at its first zero byte.
    EXPECT_NE(archive.find(std::string("logo.png\0\0\0\0\3PNG", 16)), std::string::npos);
    EXPECT_NE(archive.find(std::string("P_webprjcfg.xml\0\0\0\0\3cfg", 23)), std::string::npos);
    // TearDown does not touch the graphic list, so the test empties it itself. Otherwise later
    // tests in the same process would still find logo.png listed.
    nrOfGraphicFiles = 0;
    graphicFileList[0][0] = '\0';
}
