// A whole editor session through the real VarnWebServer with the real
// lvwebeditor.so: a project and a view made, opened, saved, published,
// built and uploaded to a loopback peer, and the saved state found again
// after a restart. Spoken to over HTTP on 127.0.0.1 only.
#include "editor/host/editor_site.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/vad_pages.h"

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

// The editor's install folder with stand-ins of the browser scripts and
// templates, and the test pages of vad_fixtures.
class Session : public lvltest::EditorSite {
  public:
    Session() {
        fs::create_directories(workingPath(""));
        for (const char *script : {"hmi_min.js", "jquery.js", "hmi_worker.js"})
            srvtest::writeFile(install(script), std::string("// ") + script + "\n");
        srvtest::writeFile(install("MsgBox.vad"), "message box page");
        srvtest::writeFile(install("InteriorProject.tcr"), "#!-- template\n");
        srvtest::writeFile(install("InteriorProject.itq"), "itq");
        srvtest::writeFile(install("InteriorProject_itq.js"), "// itq\n");
        // The editor's test pages: catalog rectangles, the runtime frame.
        fixtures_ = srvtest::runToolProgram(VARN_VAD_FIXTURES, {install("")}, 30000);
    }
    bool start() { return fixtures_ && EditorSite::start(); }

  private:
    bool fixtures_ = false;
};

TEST(EditorSession, AProjectIsMadeEditedBuiltUploadedAndFoundAgain) {
    Session session;
    ASSERT_TRUE(session.start()) << session.log();
    EXPECT_EQ(session.read("numberOfProjects"), "0");
    EXPECT_EQ(session.read("currentProjectIndex"), "-1");

    // A project.
    session.write("projectName[0", "demo");
    session.write("numberOfProjects", "1");
    EXPECT_NE(session.working("webeditorprjlist.xml").find("\t\t\t<name>demo</name>"), std::string::npos);
    session.write("projectName[1", "..%2Fx");
    session.write("numberOfProjects", "2");
    session.write("projectName[1", "a%20b");
    session.write("numberOfProjects", "2");
    EXPECT_EQ(session.working("webeditorprjlist.xml").find("<name>a b</name>"), std::string::npos);
    EXPECT_EQ(session.working("webeditorprjlist.xml").find("x</name>"), std::string::npos);
    EXPECT_EQ(session.read("numberOfProjects"), "1");
    session.write("openProject", "demo");
    for (const char *name : {"MsgBox.vad", "hmi_min.js", "jquery.js", "hmi_worker.js", "demo.tcr", "demo.itq",
                             "demo_itq.js"})
        EXPECT_TRUE(fs::exists(session.workingPath(name))) << name;

    // A view, saved, published and found by the browser.
    session.write("currentProjectViewName[1", "page2");
    session.write("currentProjectNumberOfViews", "2");
    EXPECT_NE(session.working("demo_webprjcfg.xml").find("<name>view1.vad</name>"), std::string::npos);
    EXPECT_NE(session.working("demo_webprjcfg.xml").find("<name>page2.vad</name>"), std::string::npos);
    const int counter = std::atoi(session.read("isModifiedCounter").c_str());
    session.write("Open", "nosuch.vad");
    EXPECT_EQ(std::atoi(session.read("isModifiedCounter").c_str()), counter + 1);
    EXPECT_EQ(session.read("currentViewName"), "");
    session.write("Save", "0");
    EXPECT_FALSE(fs::exists(session.workingPath("nosuch.vad")));
    session.write("Open", "page2.vad");
    EXPECT_EQ(session.read("currentViewName"), "page2.vad");
    session.write("addPainter", "rect");
    EXPECT_EQ(session.read("numberOfObjects"), "1");
    session.write("Save", "0");
    const std::string page = session.working("page2.vad");
    ASSERT_FALSE(page.empty());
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
    session.write("bgColor.red", "0");
    session.write("bgColor.green", "128");
    session.write("bgColor.blue", "255");
    session.write("buildAll", "1");
    const std::string tcr = session.get("/txdefault/webeditor/working/demo.tcr");
    EXPECT_EQ(tcr.rfind("#!-- PPO FILE GENERATED FROM Ostrel  Travenix Web-KVANT\n", 0), 0u) << tcr;
    EXPECT_NE(tcr.find("#!-- N = 2\n"), std::string::npos) << tcr;
    EXPECT_NE(tcr.find("\nTemp;PLC0:Temp; ; ; ; ; ; ; ; ; ;\n"), std::string::npos) << tcr;
    EXPECT_NE(tcr.find("\nWREL.isModifiedCounter;WREL.isModifiedCounter; ; ; ; ; ; ; ; ; ;\n"), std::string::npos)
        << tcr;
    EXPECT_EQ(session.working("demo.tcr"), tcr);
    const std::string entry = session.get("/txdefault/webeditor/working/entry.html");
    EXPECT_EQ(entry.rfind("<!DOCTYPE html>\r\n", 0), 0u) << entry.substr(0, 300);
    EXPECT_NE(entry.find("<BODY bgcolor=\"#0080ff\">"), std::string::npos) << "the applet page within";
    EXPECT_NE(entry.find("VALUE=\"page2.vad\">"), std::string::npos);
    EXPECT_FALSE(fs::exists(session.workingPath("VarnCfg.csv"))) << "no server configuration";
    const std::string svg = session.get("/txdefault/webeditor/working/page2_vad.svg");
    EXPECT_NE(svg.find("HMI.registerSVG("), std::string::npos) << svg.substr(0, 300);
    EXPECT_EQ(session.working("page2_vad.svg"), svg);

    // The runtime page to a loopback peer named in the project's file.
    lvltest::LoopbackPeer peer;
    peer.answer(lvltest::httpAnswer(200, "", "stored"));
    peer.answer(lvltest::httpAnswer(200, "", "7"));
    peer.answer(lvltest::httpAnswer(200, "", "OK"));
    // The server's own address is no runtime server.
    session.write("LVLibRTURL", "http://127.0.0.1:" + std::to_string(session.port()) + "/");
    session.write("buildRT", "1");
    EXPECT_FALSE(fs::exists(session.workingPath("lvlibRT.vad")));
    EXPECT_EQ(session.status("/txdefault/webeditor/working/lvlibRT.vad"), 404);
    session.write("LVLibRTURL", "http://" + peer.host() + "/");
    session.write("buildRT", "1");
    ASSERT_TRUE(peer.waitForRequests(3)) << session.log();
    const auto requests = peer.requests();
    EXPECT_EQ(requests[0].rfind("POST /lvlibRT.vad HTTP/1.1\r\n", 0), 0u) << requests[0];
    const std::string runtime = session.working("lvlibRT.vad");
    ASSERT_FALSE(runtime.empty());
    EXPECT_EQ(requests[0].substr(requests[0].size() - runtime.size()), runtime);
    EXPECT_NE(requests[2].find("writeVal"), std::string::npos);
    EXPECT_NE(requests[2].find("isModifiedCounter+8"), std::string::npos) << requests[2];

    // A second start finds the project, its views and the saved page.
    session.stop();
    ASSERT_TRUE(session.start()) << session.log();
    session.write("openProject", "demo");
    session.write("Open", "page2.vad");
    session.write("Save", "0");
    EXPECT_EQ(session.working("page2.vad"), page);
    session.write("addPainter", "rect");
    session.write("Save", "0");
    session.stop();
    ASSERT_TRUE(session.start()) << session.log();
    session.write("openProject", "demo");
    session.write("Open", "page2.vad");
    EXPECT_EQ(session.read("numberOfObjects"), "2") << "both edits survived the restart";
    session.write("deleteCurrentProjectView", "0");
    EXPECT_EQ(session.working("demo_webprjcfg.xml").find("view1.vad"), std::string::npos);
    EXPECT_NE(session.working("demo_webprjcfg.xml").find("page2.vad"), std::string::npos);
}

} // namespace

namespace {

TEST(EditorSession, TheDriverConfigurationFollowsTheOpenProject) {
    Session session;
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
        session.write(std::string("projectName[") + (name[0] == 'p' ? "0" : "1"), name);
        session.write("numberOfProjects", name[0] == 'p' ? "1" : "2");
    }
    session.write("openProject", "p2");
    session.write("createConfig", "1");
    EXPECT_EQ(session.working("VarnCfg.csv"), "VARNDRIVERSCFG\n1\n50\n2\ndrv1;3;1;2;a;b;\ndrv2;2;1;1;x;\n");
    session.write("openProject", "demo");
    session.write("createConfig", "1");
    EXPECT_FALSE(fs::exists(session.workingPath("VarnCfg.csv")));
}

// A view of a plot, gradient boxes of every kind and a static text, opened,
// its plot selected and saved: the saved view holds the plot alone (the
// editor's own page round of an open leaves the others out already).
TEST(EditorSession, ASaveKeepsThePlotAndLeavesOutGradientAndTextPainters) {
    using namespace bodytest;
    const auto element = [](const char *className, const std::string &bytes) {
        return vadtest::Page(0).byte(23).mb(0x09).pair(10, 20).pair(30, 40).utf(className).bytes().substr(1) + bytes;
    };
    const std::string none = body(105, 8, {});
    const std::string view = vadtest::Page(105)
                                 .byte(16)
                                 .pair(800, 480)
                                 .raw(element("IGraphicP", none))
                                 .raw(element("IDegradeVP", ""))
                                 .raw(element("IDegradeHP", ""))
                                 .raw(element("XDegradeVP", none))
                                 .raw(element("DefaultTextP", vadtest::Page(0).utf("hello").bytes().substr(1) +
                                                                  std::string("\0\0\0\x1E\0\0\0\x28", 8)))
                                 .end()
                                 .bytes();
    Session session;
    ASSERT_TRUE(session.start()) << session.log();
    session.write("projectName[0", "demo");
    session.write("numberOfProjects", "1");
    session.write("openProject", "demo");
    session.write("currentProjectViewName[1", "plot");
    session.write("currentProjectNumberOfViews", "2");
    srvtest::writeFile(session.workingPath("plot.vad"), view);
    session.write("Open", "plot.vad");
    ASSERT_EQ(session.read("currentViewName"), "plot.vad");
    session.write("selectObj", "0");
    session.write("Save", "0");
    const std::string saved = session.working("plot.vad");
    EXPECT_NE(saved, view);
    for (const char *name : {"IDegradeHP", "DefaultTextP", "XDegradeVP", "IDegradeVP"})
        EXPECT_EQ(saved.find(name), std::string::npos) << name;
    session.write("Open", "view1.vad");
    session.write("Open", "plot.vad");
    EXPECT_EQ(session.read("numberOfObjects"), "1");
    EXPECT_EQ(session.read("selectObj"), "-1");
    session.write("selectObj", "0");
    EXPECT_EQ(session.read("selectObj"), "0") << "the plot is still there";
}

} // namespace
