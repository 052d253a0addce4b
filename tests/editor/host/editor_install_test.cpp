// The editor as the README's run command installs it: the demo HMI folder
// put into a server folder by scripts/install-demo.sh (the shipped editor
// pages and templates, the browser scripts, Debian's jquery.js), the real
// VarnWebServer with the real lvwebeditor.so, spoken to over HTTP on
// 127.0.0.1 only.
#include "editor/host/editor_site.h"
#include "editor/webeditor/html5_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using srvtest::readFile;
namespace fs = std::filesystem;

namespace {

// A server folder installed as run.sh installs its run folder.
class Installed : public lvltest::EditorSite {
  public:
    Installed() {
        installed_ = srvtest::runToolProgram("/bin/bash", {VARN_SOURCE_DIR "/scripts/install-demo.sh", dir().path()},
                                             30000);
    }
    bool installed() const { return installed_; }
    // Runs the server as nobody, who gets the folder.
    void asNobody() {
        for (const auto &entry : fs::recursive_directory_iterator(dir().path()))
            if (lchown(entry.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << entry.path();
        if (chown(dir().path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << dir().path();
        srvtest::writeFile(file("asnobody"), "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                                             "--inh-caps=-all \"$(dirname \"$0\")/VarnWebServer\" \"$@\"\n");
        fs::permissions(file("asnobody"), fs::perms::owner_all);
        runAs(file("asnobody"));
    }
    srvtest::GetReply reply(const std::string &path) const { return srvtest::getReply(port(), path); }

  private:
    bool installed_ = false;
};

// A project "p1" made, opened and given a text field on its first view.
void makeProject(const Installed &site) {
    site.write("projectName[0", "p1");
    site.write("numberOfProjects", "1");
    site.write("openProject", "p1");
    site.write("Open", "view1.vad");
    site.write("addPainter", "itemTextField");
}

TEST(EditorInstall, TheShippedInstallFolderServesTheEditorAndItsProjects) {
    if (srvtest::emulated()) GTEST_SKIP() << "the install script runs on the build machine";
    Installed site;
    ASSERT_TRUE(site.installed());
    ASSERT_FALSE(fs::exists(site.workingPath(""))) << "the start makes the working folder";
    ASSERT_TRUE(site.start()) << site.log();
    EXPECT_TRUE(fs::is_directory(site.workingPath("")));

    // The start page and every script it loads, as the install put them.
    const srvtest::GetReply page = site.reply("/txdefault/webeditor/InteriorProject.html");
    ASSERT_EQ(page.status, 200);
    const std::regex script("<script type=\"text/javascript\" src=\"([^\"]+)\"");
    int scripts = 0;
    for (std::sregex_iterator it(page.body.begin(), page.body.end(), script), end; it != end; ++it, ++scripts) {
        const std::string name = (*it)[1];
        const std::string shipped = site.install(name);
        const srvtest::GetReply reply = site.reply("/txdefault/webeditor/" + name);
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_TRUE(reply.body == readFile(shipped)) << name;
    }
    EXPECT_EQ(scripts, 4);
    EXPECT_TRUE(readFile(site.install("jquery.js")) ==
                readFile("/usr/share/javascript/jquery/jquery.js"));
    EXPECT_NE(page.body.find("Travenix.LoadView(\"#TX_View_001\", \"StartPage1\");"), std::string::npos);
    const srvtest::GetReply start = site.reply("/txdefault/webeditor/StartPage1_vad.svg");
    EXPECT_EQ(start.status, 200);
    EXPECT_TRUE(h5test::xmlAccepts(start.body));

    // A project built from the gallery's text field: its pages open the
    // message box, which is a view now.
    makeProject(site);
    EXPECT_EQ(site.read("commandStatus"), "Open done");
    site.write("Save", "0");
    EXPECT_EQ(site.read("commandStatus"), "Save done");
    EXPECT_EQ(site.read("commandFailed"), "0") << site.read("commandFailure");
    site.write("buildAll", "1");
    EXPECT_EQ(site.read("commandStatus"), "buildAll done") << site.printed();
    const srvtest::GetReply box = site.reply("/txdefault/webeditor/working/MsgBox_vad.svg");
    EXPECT_EQ(box.status, 200);
    EXPECT_TRUE(h5test::xmlAccepts(box.body));
    EXPECT_NE(box.body.find("korvidButton"), std::string::npos) << "the OK button";
    const srvtest::GetReply entry = site.reply("/txdefault/webeditor/working/entry.html");
    EXPECT_NE(entry.body.find("Travenix.LoadView(\"#TX_MsgBox\", \"MsgBox\");"), std::string::npos);
    // The build of the current view builds the message box too, and the
    // editor goes on with the view.
    fs::remove(site.workingPath("MsgBox_vad.svg"));
    site.write("buildCurrentView", "1");
    EXPECT_EQ(site.read("commandStatus"), "buildCurrentView done");
    EXPECT_NE(site.working("MsgBox_vad.svg").find("korvidButton"), std::string::npos) << "made again";
    EXPECT_EQ(site.read("currentViewName"), "view1.vad");
    EXPECT_EQ(site.read("numberOfObjects"), "1");

    // The next start opens the project: every file it copies from the
    // install folder is there.
    site.stop();
    ASSERT_TRUE(site.start()) << site.log();
    EXPECT_EQ(site.read("numberOfProjects"), "1");
    site.stop();
    std::istringstream lines(site.printed());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("not found in install dir"), std::string::npos) << line;

    // A start that cannot copy a script into the project shows it too.
    fs::remove(site.install("jquery.js"));
    ASSERT_TRUE(site.start()) << site.log();
    EXPECT_EQ(site.read("commandFailed"), "1");
    EXPECT_NE(site.read("commandFailure").find("not found in install dir ["), std::string::npos)
        << site.read("commandFailure");
    EXPECT_NE(site.printed().find("not found in install dir [jquery.js]"), std::string::npos);
}

// A save that cannot write the working folder says so to the person (the
// editor's status values, read as the editor page reads them) and leaves
// the saved page, the configuration and the archive as they were.
TEST(EditorInstall, ASaveIntoAReadOnlyWorkingFolderFailsVisiblyAndKeepsTheOldFiles) {
    if (srvtest::emulated()) GTEST_SKIP() << "the install script runs on the build machine";
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "running the server as another user needs root and setpriv";
    Installed site;
    ASSERT_TRUE(site.installed());
    site.asNobody();
    ASSERT_TRUE(site.start()) << site.log();
    makeProject(site);
    site.write("Save", "0");
    ASSERT_EQ(site.read("commandStatus"), "Save done");
    const char *kept[] = {"view1.vad", "p1_webprjcfg.xml", "p1.txp", "webeditorprjlist.xml"};
    std::vector<std::string> before;
    for (const char *name : kept) before.push_back(site.working(name));
    ASSERT_FALSE(before[0].empty());

    fs::permissions(site.workingPath(""), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    site.write("addPainter", "itemButton");
    site.write("Save", "0");
    const std::string status = site.read("commandStatus");
    EXPECT_EQ(status.rfind("Save failed: ", 0), 0u) << status;
    EXPECT_NE(status.find("view1.vad"), std::string::npos) << status;
    EXPECT_EQ(site.read("commandFailed"), "1");
    EXPECT_EQ(site.read("commandFailure"), status);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(site.working(kept[i]) == before[i]) << kept[i];
    for (const auto &entry : fs::directory_iterator(site.workingPath("")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_NE(site.printed().find("copyFileToWebEditorWorkingFileHD ERROR can't create [view1.vad]"),
              std::string::npos)
        << site.printed();

    // Another command does not hide the failure: the person's OK does.
    site.write("Open", "view1.vad");
    EXPECT_EQ(site.read("commandStatus"), "Open done");
    EXPECT_EQ(site.read("commandFailed"), "1");
    site.write("commandFailed", "0");
    EXPECT_EQ(site.read("commandFailed"), "0");

    // A build and a project added fail the same way.
    site.write("buildAll", "1");
    EXPECT_EQ(site.read("commandStatus").rfind("buildAll failed: ", 0), 0u) << site.read("commandStatus");
    EXPECT_EQ(site.read("commandFailed"), "1");
    site.write("projectName[1", "p2");
    site.write("numberOfProjects", "2");
    EXPECT_EQ(site.read("commandStatus").rfind("numberOfProjects failed: saveWebEditorPrjList", 0), 0u)
        << site.read("commandStatus");
    EXPECT_EQ(site.read("numberOfProjects"), "1") << "a list that was not saved is not taken";
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(site.working(kept[i]) == before[i]) << kept[i];
    site.write("commandFailed", "0");
    fs::permissions(site.workingPath(""), fs::perms::owner_all);
    site.write("Save", "0");
    EXPECT_EQ(site.read("commandStatus"), "Save done");
    EXPECT_EQ(site.read("commandFailed"), "0");
}

} // namespace
