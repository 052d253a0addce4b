// The editor as the README's run command installs it: the demo HMI folder
// put into a server folder by scripts/install-demo.sh (the shipped editor
// pages and templates, the browser scripts, Debian's jquery.js), the real
// VarnWebServer with the real lvwebeditor.so, spoken to over HTTP on
// 127.0.0.1 only.
#include "editor/host/lvl_host_util.h"
#include "editor/webeditor/html5_test_util.h"
#include "server/served.h"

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

const std::string kLibraryOn = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                               "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n";
constexpr char kInstall[] = "HMI/txdefault/webeditor";
constexpr char kWorking[] = "HMI/txdefault/webeditor/working";

// A server folder installed as run.sh installs its run folder; started
// again and again, as the person who runs it or (asNobody) as a user
// without root's rights over files.
class Installed {
  public:
    Installed() {
        lvltest::installLibrary(dir_.path());
        srvtest::writeFile(dir_.file("VarnWebServ.xml"), srvtest::settingsFile(kLibraryOn));
        exe_ = srvtest::installServer(dir_.path());
        installed_ = srvtest::runToolProgram("/bin/bash", {VARN_SOURCE_DIR "/scripts/install-demo.sh", dir_.path()},
                                             30000);
    }
    ~Installed() { stop(); }
    bool installed() const { return installed_; }
    // Runs the server as nobody: the folder becomes nobody's.
    void asNobody() {
        for (const auto &entry : fs::recursive_directory_iterator(dir_.path()))
            if (lchown(entry.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << entry.path();
        if (chown(dir_.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << dir_.path();
        srvtest::writeFile(dir_.file("asnobody"), "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                                                  "--inh-caps=-all \"$(dirname \"$0\")/VarnWebServer\" \"$@\"\n");
        fs::permissions(dir_.file("asnobody"), fs::perms::owner_all);
        exe_ = dir_.file("asnobody");
    }
    bool start() {
        fs::remove(dir_.file("VarnWebServ_log.txt"));
        port_ = srvtest::freePort();
        server_ = std::make_unique<srvtest::ServerProcess>(exe_, dir_.path(),
                                                           std::vector<std::string>{std::to_string(port_)});
        if (!server_->waitForLog("VARN: Started\n", 5000)) return false;
        return srvtest::waitUntil([&] { return read("probe") == "0"; }, 3000);
    }
    void stop() {
        if (server_ == nullptr) return;
        server_->signal(SIGTERM);
        server_->wait(5000);
        out_ += server_->out();
        server_.reset();
    }
    srvtest::GetReply get(const std::string &path) const { return srvtest::getReply(port_, path); }
    std::string read(const std::string &name) const { return get("/cgi-bin/readVal.exe?WREL." + name).body; }
    void write(const std::string &name, const std::string &value) const {
        get("/cgi-bin/writeVal.exe?WREL." + name + "+" + value);
    }
    std::string path(const std::string &name) const { return dir_.file(name); }
    std::string working(const std::string &name) const { return dir_.file(std::string(kWorking) + "/" + name); }
    // What the library printed (its error lines) in every run so far.
    std::string printed() const { return out_ + (server_ != nullptr ? server_->out() : ""); }
    std::string log() const { return server_ != nullptr ? server_->log() : ""; }

  private:
    srvtest::TempDir dir_;
    std::string exe_;
    bool installed_ = false;
    int port_ = 0;
    std::unique_ptr<srvtest::ServerProcess> server_;
    std::string out_;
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
    ASSERT_FALSE(fs::exists(site.path(kWorking))) << "the start makes the working folder";
    ASSERT_TRUE(site.start()) << site.log();
    EXPECT_TRUE(fs::is_directory(site.path(kWorking)));

    // The start page and every script it loads, as the install put them.
    const srvtest::GetReply page = site.get("/txdefault/webeditor/InteriorProject.html");
    ASSERT_EQ(page.status, 200);
    const std::regex script("<script type=\"text/javascript\" src=\"([^\"]+)\"");
    int scripts = 0;
    for (std::sregex_iterator it(page.body.begin(), page.body.end(), script), end; it != end; ++it, ++scripts) {
        const std::string name = (*it)[1];
        const std::string shipped = site.path(std::string(kInstall) + "/" + name);
        if (!fs::exists(shipped) && (name == "hmi_min.js" || name == "hmi_worker.js") &&
            !fs::exists(VARN_SOURCE_DIR "/browser/" + name))
            continue; // the browser library is not in this tree yet
        const srvtest::GetReply reply = site.get("/txdefault/webeditor/" + name);
        EXPECT_EQ(reply.status, 200) << name;
        EXPECT_TRUE(reply.body == readFile(shipped)) << name;
    }
    EXPECT_EQ(scripts, 4);
    EXPECT_TRUE(readFile(site.path(std::string(kInstall) + "/jquery.js")) ==
                readFile("/usr/share/javascript/jquery/jquery.js"));
    EXPECT_NE(page.body.find("Travenix.LoadView(\"#TX_View_001\", \"StartPage1\");"), std::string::npos);
    const srvtest::GetReply start = site.get("/txdefault/webeditor/StartPage1_vad.svg");
    EXPECT_EQ(start.status, 200);
    EXPECT_TRUE(h5test::xmlAccepts(start.body));

    // A project built from the gallery's text field: its pages open the
    // message box, which is a view now.
    makeProject(site);
    EXPECT_EQ(site.read("commandStatus"), "Open done");
    site.write("Save", "0");
    EXPECT_EQ(site.read("commandStatus"), "Save done");
    if (fs::exists(VARN_SOURCE_DIR "/browser/hmi_min.js"))
        EXPECT_EQ(site.read("commandFailed"), "0") << site.read("commandFailure");
    else // the browser library is not in this tree yet: opening the project says so
        EXPECT_NE(site.read("commandFailure").find("not found in install dir [hmi_"), std::string::npos);
    site.write("buildAll", "1");
    EXPECT_EQ(site.read("commandStatus"), "buildAll done") << site.printed();
    const srvtest::GetReply box = site.get("/txdefault/webeditor/working/MsgBox_vad.svg");
    EXPECT_EQ(box.status, 200);
    EXPECT_TRUE(h5test::xmlAccepts(box.body));
    EXPECT_NE(box.body.find("korvidButton"), std::string::npos) << "the OK button";
    const srvtest::GetReply entry = site.get("/txdefault/webeditor/working/entry.html");
    EXPECT_NE(entry.body.find("Travenix.LoadView(\"#TX_MsgBox\", \"MsgBox\");"), std::string::npos);

    // The next start opens the project: every file it copies from the
    // install folder is there.
    site.stop();
    ASSERT_TRUE(site.start()) << site.log();
    EXPECT_EQ(site.read("numberOfProjects"), "1");
    site.stop();
    std::istringstream lines(site.printed());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("not found in install dir") == std::string::npos) continue;
        const bool browserScript = line.find("[hmi_min.js]") != std::string::npos ||
                                   line.find("[hmi_worker.js]") != std::string::npos;
        EXPECT_TRUE(browserScript && !fs::exists(VARN_SOURCE_DIR "/browser/hmi_min.js")) << line;
    }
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
    for (const char *name : kept) before.push_back(readFile(site.working(name)));
    ASSERT_FALSE(before[0].empty());

    fs::permissions(site.path(kWorking), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    site.write("addPainter", "itemButton");
    site.write("Save", "0");
    const std::string status = site.read("commandStatus");
    EXPECT_EQ(status.rfind("Save failed: ", 0), 0u) << status;
    EXPECT_NE(status.find("view1.vad"), std::string::npos) << status;
    EXPECT_EQ(site.read("commandFailed"), "1");
    EXPECT_EQ(site.read("commandFailure"), status);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(readFile(site.working(kept[i])) == before[i]) << kept[i];
    for (const auto &entry : fs::directory_iterator(site.path(kWorking)))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_NE(site.printed().find("copyFileToWebEditorWorkingFileHD ERROR can't create [view1.vad]"),
              std::string::npos)
        << site.printed();

    // Another command does not hide the failure: the person's OK does.
    site.write("Open", "view1.vad");
    EXPECT_EQ(site.read("commandFailed"), "1");
    site.write("commandFailed", "0");
    EXPECT_EQ(site.read("commandFailed"), "0");
    fs::permissions(site.path(kWorking), fs::perms::owner_all);
    site.write("Save", "0");
    EXPECT_EQ(site.read("commandStatus"), "Save done");
    EXPECT_EQ(site.read("commandFailed"), "0");
}

} // namespace
