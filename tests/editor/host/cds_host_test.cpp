// A CODESYS start page through the real lvwebeditor.so: its page is
// converted from the project's XML into the RAM disk and reused when it is
// shown again.
#include "editor/host/lvl_host_util.h"
#include "editor/codesys/cds_project_pages.h"
#include "editor/codesys/vad_disasm.h"
#include "editor/loopback_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

using lvltest::HostCase;
using lvltest::HostRun;
using lvltest::settingsWith;
using srvtest::countOf;

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A PLC on the loopback peer serves a start page naming "Main", then the
// files given, in order; the library is pointed at it and main.vad dumped.
HostRun startMainByUrl(lvltest::LoopbackPeer &peer, HostCase &host, const std::vector<std::string> &files) {
    const std::string keep = "Connection: keep-alive\r\n";
    peer.answer(lvltest::httpAnswer(200, keep + "Content-Type: text/html\r\n",
                                    "<applet code=\"webvisu.WebVisu\" name=\"webvisuapplet\" width=\"640\" height=\"480\">"
                                    "<param name=\"STARTVISU\" value=\"Main\"></applet>"));
    for (const std::string &file : files) peer.answer(lvltest::httpAnswer(200, keep, file));
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    std::string commands = "server 8081\nstart\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) +
                           "\nwriteas 7 u http://" + peer.host() + "/webvisu.htm\n";
    for (int i = 0; i < 15; ++i) commands += "sleep " + std::to_string(srvtest::scaledMs(100)) + "\nread @CURRENT_PAGE 256 5\n";
    commands += "dump main.vad\nstop\njoin\n";
    return host.run(commands, srvtest::scaledMs(20000));
}

} // namespace

TEST(CdsHost, AStartPageConvertsItsVisualisationOnceAndReusesIt) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    const std::string start = "<applet code=\"webvisu.WebVisu\" name=\"webvisuapplet\" width=\"800\" height=\"480\">"
                              "<param name=\"STARTVISU\" value=\"PLC_VISU\"><param name=\"UPDATETIME\" value=\"200\">"
                              "</applet>";
    const std::string visuIni = "<?xml version=\"1.0\"?>\n<visu-ini-file><variablelist>"
                                "<variable name=\".PLC_PRG.Speed\">0,0,2,3</variable></variablelist></visu-ini-file>\n";
    const std::string page = "<?xml version=\"1.0\"?>\n<visualisation><element type=\"group\"><rect>0,0,100,100</rect>"
                             "<element type=\"simple\"><rect>0,0,200,200</rect></element></element></visualisation>\n";
    std::string commands = "server 8081\nstart\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) +
                           "\nput start.html " + lvltest::hexOf(start) + "\nput visu_ini.xml " + lvltest::hexOf(visuIni) +
                           "\nput plc_visu.xml " + lvltest::hexOf(page) + "\nwriteas 7 x start.html\n";
    for (int i = 0; i < 15; ++i) commands += "sleep " + std::to_string(srvtest::scaledMs(100)) + "\nread @CURRENT_PAGE 256 5\n";
    commands += "writeas 6 anything plc_visu.vad\nsleep " + std::to_string(srvtest::scaledMs(400)) +
                "\nread @CURRENT_PAGE 256 5\ndump plc_visu.vad\ndump plc_visu.xml\ndump visu_ini.xml\nstop\njoin\n";
    const HostRun run = host.run(commands, srvtest::scaledMs(20000));
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::string answers = lower(run.answers);
    EXPECT_NE(answers.find("read 12 [plc_visu.vad]\n"), std::string::npos) << run.answers;
    EXPECT_NE(answers.find("dump plc_visu.vad "), std::string::npos) << run.answers;
    EXPECT_EQ(answers.find("dump plc_visu.vad none"), std::string::npos) << run.answers;
    EXPECT_NE(answers.find("dump plc_visu.xml none"), std::string::npos) << "the XML goes once converted";
    EXPECT_NE(answers.find("dump visu_ini.xml none"), std::string::npos) << "visu_ini.xml goes once read";
    const std::string log = host.log();
    // The editor's own pages are not installed in this folder; any other
    // missing file would be the second showing converting again.
    EXPECT_EQ(countOf(log, "File not found"), countOf(log, "File not found: txdefault/webeditor/"))
        << "the second showing converts nothing: " << log;
    EXPECT_GE(countOf(lower(log), "open vad file: plc_visu.vad\n"), 2u) << log;
}

TEST(CdsHost, AStartPageByUrlFetchesItsProjectFromThePlc) {
    lvltest::LoopbackPeer peer;
    HostCase host;
    const HostRun run = startMainByUrl(peer, host,
                                       {"<?xml version=\"1.0\"?>\n<visu-ini-file><download-id>3</download-id>"
                                        "</visu-ini-file>\n",
                                        "<?xml version=\"1.0\"?>\n<visualisation><element type=\"simple\">"
                                        "<rect>0,0,10,10</rect></element></visualisation>\n"});
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::string answers = lower(run.answers);
    EXPECT_NE(answers.find("read 8 [main.vad]\n"), std::string::npos) << run.answers;
    EXPECT_EQ(answers.find("dump main.vad none"), std::string::npos) << run.answers;
    const std::vector<std::string> requests = peer.requests();
    ASSERT_GE(requests.size(), 3u) << run.answers;
    EXPECT_EQ(requests[0].rfind("GET /webvisu.htm HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /visu_ini.xml HTTP/1.1\r\n", 0), 0u) << requests[1];
    EXPECT_EQ(requests[2].rfind("GET /main.xml HTTP/1.1\r\n", 0), 0u) << requests[2];
}

namespace {

std::string fromHex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

TEST(CdsHost, AProjectPageConvertsWithItsGroupsAndReferences) {
    lvltest::LoopbackPeer peer;
    HostCase host;
    const HostRun run =
        startMainByUrl(peer, host, {cdstest::kProjectVisuIni, cdstest::kProjectMain, cdstest::kProjectSub});
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_NE(lower(run.answers).find("read 8 [main.vad]\n"), std::string::npos) << run.answers;
    const size_t at = run.answers.find("dump main.vad ");
    ASSERT_NE(at, std::string::npos) << run.answers;
    std::istringstream dump(run.answers.substr(at + 14));
    std::string size, hex;
    dump >> size >> hex;
    ASSERT_NE(size, "none") << run.answers;
    cdstest::Disassembler d(fromHex(hex));
    d.structure = true;
    EXPECT_EQ(d.page(), cdstest::kProjectListing);
    const std::string log = host.log();
    for (const char *failure : {"Failed to load VAD file", "Parsing VAD file failed", "VadIF"})
        EXPECT_EQ(log.find(failure), std::string::npos) << "loaded without a reader error: " << log;
    const std::vector<std::string> requests = peer.requests();
    // Then only value reads (POST) follow: each file was fetched once.
    ASSERT_GE(requests.size(), 4u) << run.answers;
    for (size_t i = 4; i < requests.size(); ++i) EXPECT_EQ(requests[i].rfind("POST ", 0), 0u) << requests[i];
    EXPECT_EQ(requests[2].rfind("GET /main.xml HTTP/1.1\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[3].rfind("GET /sub.xml HTTP/1.1\r\n", 0), 0u) << requests[3];
}
