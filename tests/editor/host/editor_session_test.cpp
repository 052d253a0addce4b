// A whole editor session through the real VarnWebServer with the real
// lvwebeditor.so: a project and a view made, opened, saved, published,
// built and uploaded to a loopback peer, and the saved state found again
// after a restart. Spoken to over HTTP on 127.0.0.1 only.
#include "editor/host/lvl_host_util.h"
#include "editor/loopback_peer.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using srvtest::readFile;
namespace fs = std::filesystem;

namespace {

// Drives a running server through HTTP GETs and the files it leaves on disk. Session owns one
// temporary folder and at most one server process in it, so what a test finds after stop and start
// has to come from that folder. A step writes a value through the write CGI, then looks at a value
// read back, a served page or a file in the working folder. The order of the writes matters: a
// name goes before the count that takes it in, and a project is opened before its views are.
const std::string kLibraryOn = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                               "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n";
constexpr char kInstall[] = "HMI/txdefault/webeditor";
constexpr char kWorking[] = "HMI/txdefault/webeditor/working";

// One folder the server is started in, again and again.
class Session {
  public:
    // Lays out the whole folder before any start, so that each start meets the same installation
    // plus whatever earlier runs saved.
    Session() {
        lvltest::installLibrary(dir_.path());
        srvtest::writeFile(dir_.file("VarnWebServ.xml"), srvtest::settingsFile(kLibraryOn));
        fs::create_directories(dir_.file(kWorking));
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"})
            srvtest::writeFile(install(script), std::string("// ") + script + "\n");
        srvtest::writeFile(install("MsgBox.vad"), "message box page");
        srvtest::writeFile(install("InteriorProject.tcr"), "#!-- template\n");
        srvtest::writeFile(install("InteriorProject.itq"), "itq");
        srvtest::writeFile(install("InteriorProject_itq.js"), "// itq\n");
        // The editor's test pages: catalog rectangles, the runtime frame.
        fixtures_ = srvtest::runToolProgram(VARN_VAD_FIXTURES, {dir_.file(kInstall)}, 30000);
        // A failed fixture program is only remembered here; start then returns false and the
        // test's ASSERT reports it.
        exe_ = srvtest::installServer(dir_.path());
    }
    ~Session() { stop(); }
    // Takes a new free port for each run, so port() has to be asked again after a restart. False
    // means a failed fixture, no start line within 5 seconds or no editor value within 3 more.
    bool start() {
        if (!fixtures_) return false;
        // A log from the previous run may already hold the start line, which would let the wait
        // below succeed before the new process is up.
        fs::remove(dir_.file("VarnWebServ_log.txt"));
        port_ = srvtest::freePort();
        server_ = std::make_unique<srvtest::ServerProcess>(exe_, dir_.path(),
                                                           std::vector<std::string>{std::to_string(port_)});
        if (!server_->waitForLog("VARN: Started\n", 5000)) return false;
        // The log line does not show that the editor's values answer yet, so one is polled until
        // it reads 0.
        return srvtest::waitUntil([&] { return read("probe") == "0"; }, 3000);
    }
    // Does nothing without a server, so the destructor may follow an explicit stop. After SIGTERM
    // the server gets up to five seconds to end by itself before its object is dropped.
    void stop() {
        if (server_ == nullptr) return;
        server_->signal(SIGTERM);
        server_->wait(5000);
        server_.reset();
    }
    std::string get(const std::string &path) const { return srvtest::getReply(port_, path).body; }
    int status(const std::string &path) const { return srvtest::getReply(port_, path).status; }
    std::string read(const std::string &name) const { return get("/cgi-bin/readVal.exe?WREL." + name); }
    // Name and value go into the query as they are, so the caller percent-encodes them. An index
    // follows an opening bracket that is not closed: projectName[0 with demo asks for
    // WREL.projectName[0+demo. The reply is dropped; a refused write shows only in what is read
    // afterwards.
    void write(const std::string &name, const std::string &value) const {
        get("/cgi-bin/writeVal.exe?WREL." + name + "+" + value);
    }
    std::string file(const std::string &name) const { return dir_.file(name); }
    std::string install(const std::string &name) const { return dir_.file(std::string(kInstall) + "/" + name); }
    std::string working(const std::string &name) const { return readFile(workingPath(name)); }
    std::string workingPath(const std::string &name) const { return dir_.file(std::string(kWorking) + "/" + name); }
    int port() const { return port_; }
    std::string log() const { return server_ != nullptr ? server_->log() : ""; }

  private:
    srvtest::TempDir dir_;
    std::string exe_;
    bool fixtures_ = false;
    int port_ = 0;
    // Declared after dir_, so the process object is destroyed before the folder it runs in.
    std::unique_ptr<srvtest::ServerProcess> server_;
};


TEST(EditorSession, AProjectIsMadeEditedBuiltUploadedAndFoundAgain) {
    Session session;
    ASSERT_TRUE(session.start()) << session.log();
    EXPECT_EQ(session.read("numberOfProjects"), "0");
    EXPECT_EQ(session.read("currentProjectIndex"), "-1");

    // A project.
    session.write("projectName[0", "demo");
    // The list file is looked at only after the count has been raised over the new name.
    session.write("numberOfProjects", "1");
    EXPECT_NE(session.working("webeditorprjlist.xml").find("\t\t\t<name>demo</name>"), std::string::npos);
    // Two names that must be refused: they decode to ../x and to one with a space. Each is
    // followed by an attempt to raise the count to 2, yet the count stays 1 and neither name
    // reaches the list.
    session.write("projectName[1", "..%2Fx");
    session.write("numberOfProjects", "2");
    session.write("projectName[1", "a%20b");
    session.write("numberOfProjects", "2");
    EXPECT_EQ(session.working("webeditorprjlist.xml").find("<name>a b</name>"), std::string::npos);
    EXPECT_EQ(session.working("webeditorprjlist.xml").find("x</name>"), std::string::npos);
    EXPECT_EQ(session.read("numberOfProjects"), "1");
    session.write("openProject", "demo");
    // Opening fills the working folder: four files keep their installed names, and three carry the
    // project's name where the installed ones say InteriorProject.
    for (const char *name : {"MsgBox.vad", "hmi_min.js", "jquery.js", "hmi_worker.js", "demo.tcr", "demo.itq",
                             "demo_itq.js"})
        EXPECT_TRUE(fs::exists(session.workingPath(name))) << name;

    // A view, saved, published and found by the browser.
    session.write("currentProjectViewName[1", "page2");
    // Index 1 is the second view, so the count becomes 2. The first, view1.vad, came with the
    // project, and page2 is stored with .vad added.
    session.write("currentProjectNumberOfViews", "2");
    EXPECT_NE(session.working("demo_webprjcfg.xml").find("<name>view1.vad</name>"), std::string::npos);
    EXPECT_NE(session.working("demo_webprjcfg.xml").find("<name>page2.vad</name>"), std::string::npos);
    // The counter is compared with a value read just before, as earlier steps may have moved it.
    const int counter = std::atoi(session.read("isModifiedCounter").c_str());
    session.write("Open", "nosuch.vad");
    EXPECT_EQ(std::atoi(session.read("isModifiedCounter").c_str()), counter + 1);
    EXPECT_EQ(session.read("currentViewName"), "");
    // With no view open, Save must not create a file under the name that failed to open.
    session.write("Save", "0");
    EXPECT_FALSE(fs::exists(session.workingPath("nosuch.vad")));
    session.write("Open", "page2.vad");
    EXPECT_EQ(session.read("currentViewName"), "page2.vad");
    session.write("addPainter", "rect");
    EXPECT_EQ(session.read("numberOfObjects"), "1");
    session.write("Save", "0");
    const std::string page = session.working("page2.vad");
    ASSERT_FALSE(page.empty());
    // No copy to the HMI folder has been asked for yet, so the reply has to match the working
    // copy.
    EXPECT_EQ(session.get("/page2.vad"), page);
    session.write("copyToHMIRoot", "1");
    EXPECT_EQ(readFile(session.file("HMI/page2.vad")), page);
    EXPECT_TRUE(fs::exists(session.workingPath("demo.txp")));

    // The project's deliverables, with a view whose painter reads and
    // writes PPOs.
    session.write("createProjectFileList", "1");
    session.write("Open", "view1.vad");
    session.write("addPainter", "ppo");
    session.write("Save", "0");
    // The three parts become one hex colour in entry.html: 0, 128 and 255 give 00, 80 and ff,
    // hence #0080ff below.
    session.write("bgColor.red", "0");
    session.write("bgColor.green", "128");
    session.write("bgColor.blue", "255");
    session.write("buildAll", "1");
    const std::string tcr = session.get("/txdefault/webeditor/working/demo.tcr");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(tcr.rfind("#!-- PPO FILE GENERATED FROM Ostrel  Travenix Web-KVANT\n", 0), 0u) << tcr;
    // The 2 agrees with the two variable rows checked next, Temp and WREL.isModifiedCounter.
    EXPECT_NE(tcr.find("#!-- N = 2\n"), std::string::npos) << tcr;
    EXPECT_NE(tcr.find("\nTemp;PLC0:Temp; ; ; ; ; ; ; ; ; ;\n"), std::string::npos) << tcr;
    EXPECT_NE(tcr.find("\nWREL.isModifiedCounter;WREL.isModifiedCounter; ; ; ; ; ; ; ; ; ;\n"), std::string::npos)
        << tcr;
    EXPECT_EQ(session.working("demo.tcr"), tcr);
    const std::string entry = session.get("/txdefault/webeditor/working/entry.html");
    EXPECT_EQ(entry.rfind("<!DOCTYPE html>\r\n", 0), 0u) << entry.substr(0, 300);
    EXPECT_NE(entry.find("<BODY bgcolor=\"#0080ff\">"), std::string::npos) << "the applet page within";
    EXPECT_NE(entry.find("VALUE=\"page2.vad\">"), std::string::npos);
    // This project was made without driver settings, so buildAll has nothing to write there.
    EXPECT_FALSE(fs::exists(session.workingPath("VarnCfg.csv"))) << "no server configuration";
    const std::string svg = session.get("/txdefault/webeditor/working/page2_vad.svg");
    EXPECT_NE(svg.find("HMI.registerSVG("), std::string::npos) << svg.substr(0, 300);
    EXPECT_EQ(session.working("page2_vad.svg"), svg);

    // The runtime page to a loopback peer named in the project's file.
    lvltest::LoopbackPeer peer;
    // One answer for each request the upload makes, queued before the build. The 7 is the counter
    // the peer reports, and the third request must write it back raised by one, as 8.
    peer.answer(lvltest::httpAnswer(200, "", "stored"));
    peer.answer(lvltest::httpAnswer(200, "", "7"));
    peer.answer(lvltest::httpAnswer(200, "", "OK"));
    // The server's own address is no runtime server.
    session.write("LVLibRTURL", "http://127.0.0.1:" + std::to_string(session.port()) + "/");
    session.write("buildRT", "1");
    // No file may be left by the refused build, so the one compared further down comes from the
    // second build.
    EXPECT_FALSE(fs::exists(session.workingPath("lvlibRT.vad")));
    EXPECT_EQ(session.status("/txdefault/webeditor/working/lvlibRT.vad"), 404);
    session.write("LVLibRTURL", "http://" + peer.host() + "/");
    session.write("buildRT", "1");
    ASSERT_TRUE(peer.waitForRequests(3)) << session.log();
    const auto requests = peer.requests();
    EXPECT_EQ(requests[0].rfind("POST /lvlibRT.vad HTTP/1.1\r\n", 0), 0u) << requests[0];
    const std::string runtime = session.working("lvlibRT.vad");
    ASSERT_FALSE(runtime.empty());
    // The body ends the request, so its last bytes, as many as the file has, must equal the file.
    EXPECT_EQ(requests[0].substr(requests[0].size() - runtime.size()), runtime);
    EXPECT_NE(requests[2].find("writeVal"), std::string::npos);
    EXPECT_NE(requests[2].find("isModifiedCounter+8"), std::string::npos) << requests[2];

    // A second start finds the project, its views and the saved page.
    session.stop();
    ASSERT_TRUE(session.start()) << session.log();
    session.write("openProject", "demo");
    session.write("Open", "page2.vad");
    // Saving straight after loading must give the same bytes, which shows that reading a page back
    // loses nothing.
    session.write("Save", "0");
    EXPECT_EQ(session.working("page2.vad"), page);
    session.write("addPainter", "rect");
    session.write("Save", "0");
    session.stop();
    ASSERT_TRUE(session.start()) << session.log();
    session.write("openProject", "demo");
    session.write("Open", "page2.vad");
    // One rectangle was added before the first restart and one after it.
    EXPECT_EQ(session.read("numberOfObjects"), "2") << "both edits survived the restart";
    // The 0 is a place in the view list, not the open view: view1.vad goes while page2.vad, which
    // is open, stays listed.
    session.write("deleteCurrentProjectView", "0");
    EXPECT_EQ(session.working("demo_webprjcfg.xml").find("view1.vad"), std::string::npos);
    EXPECT_NE(session.working("demo_webprjcfg.xml").find("page2.vad"), std::string::npos);
}

} // namespace

namespace {

TEST(EditorSession, TheDriverConfigurationFollowsTheOpenProject) {
    Session session;
    // Written before the server runs and before p2 is in the project list, so making the project
    // must keep a configuration that is already there.
    srvtest::writeFile(session.workingPath("p2_webprjcfg.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WEBEDITOR_PRJCFG>\n\t<webeditorprj>\n"
                       "\t\t<version>1</version>\n\t\t<scadacfg>\n\t\t\t<version>1</version>\n"
                       "\t\t\t<logger_period_10ms>50</logger_period_10ms>\n\t\t\t<drivers_list>\n"
                       "\t\t\t\t<driver>\n\t\t\t\t\t<version>1</version>\n\t\t\t\t\t<name>drv1</name>\n"
                       "\t\t\t\t\t<type>3</type>\n\t\t\t\t\t<paramslist>\n"
                       "\t\t\t\t\t\t<param>\n\t\t\t\t\t\t<index>0</index>\n\t\t\t\t\t\t<value>a</value>\n"
                       "\t\t\t\t\t\t</param>\n\t\t\t\t\t\t<param>\n\t\t\t\t\t\t<index>1</index>\n"
                       "\t\t\t\t\t\t<value>b</value>\n\t\t\t\t\t\t</param>\n\t\t\t\t\t</paramslist>\n"
                       "\t\t\t\t</driver>\n\t\t\t\t<driver>\n\t\t\t\t\t<version>1</version>\n"
                       "\t\t\t\t\t<name>drv2</name>\n\t\t\t\t\t<type>2</type>\n\t\t\t\t\t<paramslist>\n"
                       "\t\t\t\t\t\t<param>\n\t\t\t\t\t\t<index>0</index>\n\t\t\t\t\t\t<value>x</value>\n"
                       "\t\t\t\t\t\t</param>\n\t\t\t\t\t</paramslist>\n\t\t\t\t</driver>\n"
                       "\t\t\t</drivers_list>\n\t\t</scadacfg>\n\t\t<fileslist>\n\t\t\t<file>\n"
                       "\t\t\t\t<name>view1.vad</name>\n\t\t\t</file>\n\t\t</fileslist>\n"
                       "\t</webeditorprj>\n</WEBEDITOR_PRJCFG>\n");
    ASSERT_TRUE(session.start()) << session.log();
    for (const char *name : {"p2", "demo"}) {
        // p2 takes index 0 with count 1, then demo index 1 with count 2, so the count grows by one
        // after each name.
        session.write(std::string("projectName[") + (name[0] == 'p' ? "0" : "1"), name);
        session.write("numberOfProjects", name[0] == 'p' ? "1" : "2");
    }
    session.write("openProject", "p2");
    session.write("createConfig", "1");
    // 50 is the logger period and the 2 below it the number of drivers. The row of drv1 has type
    // 3, then 2 for its two parameters, then a and b; drv2 has type 2 and the single parameter x.
    EXPECT_EQ(session.working("VarnCfg.csv"), "VARNDRIVERSCFG\n1\n50\n2\ndrv1;3;1;2;a;b;\ndrv2;2;1;1;x;\n");
    session.write("openProject", "demo");
    session.write("createConfig", "1");
    // demo has no drivers, so the file made for p2 has to be gone, not left to describe the wrong
    // project.
    EXPECT_FALSE(fs::exists(session.workingPath("VarnCfg.csv")));
}

} // namespace
