// A CODESYS start page through the real lvwebeditor.so: its page is
// converted from the project's XML into the RAM disk and reused when it is
// shown again.
#include "editor/host/lvl_host_util.h"
#include "editor/codesys/cds_alarm_pages.h"
#include "editor/codesys/cds_project_pages.h"
#include "editor/codesys/vad_disasm.h"
#include "editor/loopback_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cctype>
#include <sstream>
#include <string>

using lvltest::HostCase;
using lvltest::HostRun;
using lvltest::settingsWith;
using srvtest::countOf;

namespace {

// Works on its own copy, so callers can still print the text in its first case when a check fails.
// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can give for bytes above 0x7f.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A PLC on the loopback peer serves a start page naming "Main", then the
// files given, in order; the library is pointed at it and main.vad dumped.
HostRun startMainByUrl(lvltest::LoopbackPeer &peer, HostCase &host, const std::vector<std::string> &files) {
    // The answers below are queued and not matched to a path: the first request gets the start
    // page, the second the first of `files`. Callers therefore list the files in the order the
    // library asks for them: visu_ini.xml, then the page, then a page it refers to.
    const std::string keep = "Connection: keep-alive\r\n";
    peer.answer(lvltest::httpAnswer(200, keep + "Content-Type: text/html\r\n",
                                    "<applet code=\"webvisu.WebVisu\" name=\"webvisuapplet\" width=\"640\" height=\"480\">"
                                    "<param name=\"STARTVISU\" value=\"Main\"></applet>"));
    for (const std::string &file : files) peer.answer(lvltest::httpAnswer(200, keep, file));
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    std::string commands = "server 8081\nstart\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) +
                           "\nwriteas 7 u http://" + peer.host() + "/webvisu.htm\n";
    // The page shown becomes the last page once it is converted and loaded.
    commands += lvltest::until("[Main.vad]", "read @LAST_PAGE 256 5") + "read @CURRENT_PAGE 256 5\ndump main.vad\nstop\njoin\n";
    return host.run(commands, srvtest::scaledMs(20000));
}

} // namespace

// Runs without a PLC: the start page, visu_ini.xml and the page's XML are put on the RAM disk
// before the start page is shown. Since the XML is gone after the conversion, a second showing
// that converted again would look for a missing file, and the log would tell.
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
    // The files hold newlines, which would end a command, so their contents travel as hex. All
    // three are put before the `writeas` that names start.html, because showing it leads straight
    // to the other two.
    std::string commands = "server 8081\nstart\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) +
                           "\nput start.html " + lvltest::hexOf(start) + "\nput visu_ini.xml " + lvltest::hexOf(visuIni) +
                           "\nput plc_visu.xml " + lvltest::hexOf(page) + "\nwriteas 7 x start.html\n" +
                           lvltest::until("[PLC_VISU.vad]", "read @LAST_PAGE 256 5");
    // The second showing changes no value: its span stays fixed.
    commands += "writeas 6 anything plc_visu.vad\nsleep " + std::to_string(srvtest::scaledMs(400)) +
                "\nread @CURRENT_PAGE 256 5\ndump plc_visu.vad\ndump plc_visu.xml\ndump visu_ini.xml\nstop\njoin\n";
    const HostRun run = host.run(commands, srvtest::scaledMs(20000));
    ASSERT_TRUE(run.status.exited) << run.answers;
    // Case is ignored here because the page goes by two spellings: the start page and the wait say
    // PLC_VISU, while the files and the second showing say plc_visu.
    const std::string answers = lower(run.answers);
    // The number is the length of the value read: "plc_visu.vad" has 12 characters.
    EXPECT_NE(answers.find("read 12 [plc_visu.vad]\n"), std::string::npos) << run.answers;
    // A dump answers with a size and hex, or with "none". This check proves that there was an
    // answer at all; without it a missing dump would pass the check for "none" that follows.
    EXPECT_NE(answers.find("dump plc_visu.vad "), std::string::npos) << run.answers;
    EXPECT_EQ(answers.find("dump plc_visu.vad none"), std::string::npos) << run.answers;
    EXPECT_NE(answers.find("dump plc_visu.xml none"), std::string::npos) << "the XML goes once converted";
    EXPECT_NE(answers.find("dump visu_ini.xml none"), std::string::npos) << "visu_ini.xml goes once read";
    const std::string log = host.log();
    // The editor's own pages are not installed in this folder; any other
    // missing file would be the second showing converting again.
    EXPECT_EQ(countOf(log, "File not found"), countOf(log, "File not found: txdefault/webeditor/"))
        << "the second showing converts nothing: " << log;
    // One opening for each showing is the least that can be there. A smaller count means that the
    // second `writeas` did not load the page again.
    EXPECT_GE(countOf(lower(log), "open vad file: plc_visu.vad\n"), 2u) << log;
}

// No project file is put on the RAM disk here, so visu_ini.xml and main.xml can come only from the
// peer's queued answers.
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
    // An assertion and not an expectation, because the three lines below index the requests and
    // would read past the end of a shorter list.
    ASSERT_GE(requests.size(), 3u) << run.answers;
    // rfind with position 0 looks at the start of the text alone, so this is a prefix test: the
    // headers after the request line do not matter.
    EXPECT_EQ(requests[0].rfind("GET /webvisu.htm HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /visu_ini.xml HTTP/1.1\r\n", 0), 0u) << requests[1];
    // STARTVISU says "Main", but the file is asked for in lower case.
    EXPECT_EQ(requests[2].rfind("GET /main.xml HTTP/1.1\r\n", 0), 0u) << requests[2];
}

namespace {

// Takes two digits at a time: "4a6f" gives the bytes 0x4a and 0x6f. The condition `i + 1 <
// hex.size()` drops an odd last digit and holds for empty input, where `hex.size() - 1` would wrap
// around. A pair such as "zz" makes std::stoi throw, which fails the test.
std::string fromHex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

// Checks the conversion from both ends: the dumped bytes are disassembled and compared with the
// whole expected listing, and the log shows that the library's own loader read the same page
// without an error. The third file queued answers the request for the page that Main refers to.
TEST(CdsHost, AProjectPageConvertsWithItsGroupsAndReferences) {
    lvltest::LoopbackPeer peer;
    HostCase host;
    const HostRun run =
        startMainByUrl(peer, host, {cdstest::kProjectVisuIni, cdstest::kProjectMain, cdstest::kProjectSub});
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_NE(lower(run.answers).find("read 8 [main.vad]\n"), std::string::npos) << run.answers;
    const size_t at = run.answers.find("dump main.vad ");
    ASSERT_NE(at, std::string::npos) << run.answers;
    // 14 is the length of "dump main.vad ", so the stream starts at the size, with the hex as the
    // next word.
    std::istringstream dump(run.answers.substr(at + 14));
    std::string size, hex;
    dump >> size >> hex;
    // Has to come before the decoding: after "none" the next word belongs to another answer and is
    // not this page's hex.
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
    // Requests 0 and 1 are the start page and visu_ini.xml, so the project's pages begin at index
    // 2, with the page before the one it refers to.
    EXPECT_EQ(requests[2].rfind("GET /main.xml HTTP/1.1\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[3].rfind("GET /sub.xml HTTP/1.1\r\n", 0), 0u) << requests[3];
}

namespace {

using Answer = lvltest::LoopbackPeer::Answer;

// `end` says what the peer does with the connection after the answer, whatever the header
// promises: with Close, the header still says keep-alive and the library finds the connection gone
// at its next request.
Answer answerOf(int status, const std::string &body, lvltest::LoopbackPeer::End end = lvltest::LoopbackPeer::End::Keep) {
    return {{{lvltest::httpAnswer(status, "Connection: keep-alive\r\n", body)}}, end};
}

// A PLC on the loopback peer playing a web server: its start page names the
// STARTVISU given, its files answer by request path, any other path 404.
struct Plc {
    lvltest::LoopbackPeer peer;
    // Keyed by the path exactly as it stands in the request line, with its escapes and its query:
    // "/webvisu.htm" and "/webvisu.htm?..%2Fup" are two entries.
    std::map<std::string, Answer> files;
    // With `compressed`, visu_ini.xml announces compression, and the library then asks for
    // "/main_xml.zip" in place of "/main.xml". A test that sets it has to serve the page under
    // that name.
    explicit Plc(const std::string &startVisu, bool compressed = false) {
        files["/webvisu.htm"] =
            answerOf(200, "<applet code=\"webvisu.WebVisu\" name=\"webvisuapplet\" width=\"640\" height=\"480\">"
                          "<param name=\"STARTVISU\" value=\"" + startVisu + "\"></applet>");
        files["/visu_ini.xml"] = answerOf(200, std::string("<?xml version=\"1.0\"?>\n<visu-ini-file>") +
                                                   (compressed ? "<compression>true</compression>" : "") +
                                                   "<download-id>3</download-id></visu-ini-file>\n");
        // The lambda looks into `files` at each request, so entries that a test adds or replaces
        // after the constructor are served too. It holds `this`, so a Plc has to stay where it was
        // made.
        peer.respond([this](const std::string &request) {
            // In "GET /main.xml HTTP/1.1" the first space is at 3, so `from` is 4, and the next
            // space at 13 gives a path of 9 characters. Without any space, npos + 1 wraps to 0,
            // the whole text is looked up and the answer is 404.
            const size_t from = request.find(' ') + 1;
            auto at = files.find(request.substr(from, request.find(' ', from) - from));
            return at != files.end() ? at->second : answerOf(404, "none");
        });
    }
    // The request lines of the GETs, in order.
    std::vector<std::string> gets() const {
        std::vector<std::string> lines;
        // The POSTs that read values are left out because their number depends on how long the run
        // lasts. Cutting at " HTTP/" leaves "GET /main.xml", so tests can compare the complete
        // list.
        for (const std::string &r : peer.requests())
            if (r.rfind("GET ", 0) == 0) lines.push_back(r.substr(0, r.find(" HTTP/")));
        return lines;
    }
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// The library shows the PLC's start page with the settings given, reads the
// page shown once the page named has loaded (it becomes the last page), and
// dumps the converted main page. With no page named, a page that is never
// shown, it reads the page shown over a fixed span of the refresh loop's
// cycles instead, in which nothing may be asked again.
HostRun showStartPage(Plc &plc, HostCase &host, const std::string &loaded,
                      const Settings &settings = {{"debug_level", "1"}}) {
    host.put("lvwebeditor.xml", settingsWith(settings));
    std::string commands = "server 8081\nstart\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) +
                           "\nwriteas 7 u http://" + plc.peer.host() + "/webvisu.htm\n";
    // A named page is waited for and then read once. This is the quicker and steadier way, but it
    // would wait in vain for a page that fails to load, so such tests pass an empty name.
    if (!loaded.empty())
        commands += lvltest::until("[" + loaded + "]", "read @LAST_PAGE 256 5") + "read @CURRENT_PAGE 256 5\n";
    // The test for an empty name sits in the loop's condition, so a named page skips the loop.
    // Otherwise eight rounds of 100 ms, before scaling, give the library 800 ms in which a
    // repeated request would reach the peer.
    for (int i = 0; loaded.empty() && i < 8; ++i)
        commands += "sleep " + std::to_string(srvtest::scaledMs(100)) + "\nread @CURRENT_PAGE 256 5\n";
    commands += "dump main.vad\nstop\njoin\n";
    return host.run(commands, srvtest::scaledMs(30000));
}

// Each line gets its own newline, the last one too. A comparison with one text then finds a
// missing, extra or reordered request, and a count of "GET /main.xml\n" cannot match a longer
// path.
std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

} // namespace

TEST(CdsHost, AStartVisualisationThatLeavesItsFolderIsRefusedAndNothingElseIsShown) {
    // Checked as the PLC would decode it, also when it comes as the query.
    for (const char *visu : {"../up", "%2E%2E%2Fup", "' + query + '"}) {
        Plc plc(visu);
        HostCase host;
        // In the third case the start page carries the script text ' + query + ' in place of a
        // name, and the library takes the name from the URL's query: "..%2Fup" decodes to "../up".
        const std::string url = std::string(visu) == "' + query + '" ? "/webvisu.htm?..%2Fup" : "/webvisu.htm";
        // The peer matches the query as part of the path, so the same start page has to be entered
        // under the longer URL as well, or it would answer 404 and no name would be checked.
        if (url != "/webvisu.htm") plc.files[url] = plc.files["/webvisu.htm"];
        host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
        const HostRun run = host.run("server 8081\nstart\nawaitvalues " + std::to_string(srvtest::scaledMs(5000)) +
                                         "\nwriteas 7 u http://" + plc.peer.host() + url + "\nsleep " +
                                         std::to_string(srvtest::scaledMs(600)) + "\nread @CURRENT_PAGE 256 5\nstop\njoin\n",
                                     srvtest::scaledMs(20000));
        ASSERT_TRUE(run.status.exited) << run.answers;
        const std::string log = host.log();
        // The log shows a name from the page as it was written, so "%2E%2E%2Fup" stays escaped,
        // while a name from the query appears decoded as "../up".
        const std::string shown = url == "/webvisu.htm" ? visu : "../up";
        EXPECT_EQ(countOf(log, "CoDeSys: page name refused: " + shown + "\n"), 1u) << visu << ": " << log;
        EXPECT_EQ(countOf(log, "CoDeSys: page name refused"), 1u) << visu << ": one line";
        // The start page is the single GET: the refusal comes before visu_ini.xml is asked for.
        EXPECT_EQ(joined(plc.gets()), "GET " + url + "\n") << visu << ": nothing converted in its place";
        // find minds the case, so both spellings of the built-in page's name are looked for.
        EXPECT_EQ(log.find("codesys.vad"), std::string::npos) << visu;
        EXPECT_EQ(log.find("CoDeSys.vad"), std::string::npos) << visu;
        EXPECT_NE(log.find("File not found: http://"), std::string::npos) << visu << ": the page is not found";
        EXPECT_NE(run.answers.find("read 0 []\n"), std::string::npos) << visu << ": no page shown: " << run.answers;
    }
}

TEST(CdsHost, PageNamesGoIntoRequestPathsEscapedAndConvertFromThere) {
    const std::string page = "<?xml version=\"1.0\"?>\n<visualisation><element type=\"simple\">"
                             "<rect>0,0,10,10</rect></element></visualisation>\n";
    // Each name is chosen for a step that could spoil it. A '%' has to become "%25", also where it
    // looks like a printf directive or ends the name. ASCII letters are lowered in the path, but
    // the bytes c3 9c of the capital umlaut are escaped as they are and do not turn into c3 bc,
    // its small form.
    struct Case {
        const char *visu;
        const char *path; // what the PLC is asked
        // The name the library reports for the loaded page: it keeps the case and the characters
        // of STARTVISU, unlike the path, and gets ".vad" at its end.
        const char *shown;
    } cases[] = {
        {"%n%n%s", "/%25n%25n%25s.xml", "%n%n%s.vad"},
        {"\xc3\x9c-Page", "/%c3%9c-page.xml", "\xc3\x9c-Page.vad"},
        {"100%", "/100%25.xml", "100%.vad"},
        {"Plain_Page", "/plain_page.xml", "Plain_Page.vad"},
    };
    for (const Case &c : cases) {
        Plc plc(c.visu);
        // The page is served under the escaped path alone. Any other spelling gets the 404, and
        // the wait for the page would then fail.
        plc.files[c.path] = answerOf(200, page);
        HostCase host;
        const HostRun run = showStartPage(plc, host, c.shown);
        ASSERT_TRUE(run.status.exited) << run.answers;
        EXPECT_EQ(joined(plc.gets()), "GET /webvisu.htm\nGET /visu_ini.xml\nGET " + std::string(c.path) + "\n")
            << c.visu << ": asked once, read from the RAM disk by both passes";
        EXPECT_NE(run.answers.find("[" + std::string(c.shown) + "]\n"), std::string::npos) << c.visu << ": " << run.answers;
        // The two positions are equal when the first missing file is one of the editor's own
        // pages, and also when nothing is missing, as both are then npos.
        EXPECT_EQ(host.log().find("File not found"), host.log().find("File not found: txdefault/")) << host.log();
    }
}

TEST(CdsHost, APageThatFailsIsAskedOfThePlcOncePerLoad) {
    const lvltest::LoopbackPeer::End close = lvltest::LoopbackPeer::End::Close;
    // Four ways for the page to fail: two error statuses, a connection closed without a byte (an
    // Answer with no pieces), and a 200 whose body starts like a zip but cannot be unpacked. The
    // last one needs `compressed`, and so has its own path and log line.
    struct Case {
        const char *name;
        bool compressed;
        const char *path;
        Answer answer;
        const char *line;
    } cases[] = {
        {"404", false, "/main.xml", answerOf(404, "none"), "  - File not found: main.xml"},
        {"500", false, "/main.xml", answerOf(500, "broken"), "  - File not found: main.xml"},
        {"closed", false, "/main.xml", Answer{{}, close}, "  - File not found: main.xml"},
        {"corrupt zip", true, "/main_xml.zip", answerOf(200, "PK\x03\x04 no zip"),
         "  - Compressed file not found: main.xml"},
    };
    for (const Case &c : cases) {
        Plc plc("Main", c.compressed);
        // The answer before comes on a connection the PLC then closes, so the
        // page is asked on a fresh one.
        plc.files["/visu_ini.xml"].end = close;
        plc.files[c.path] = c.answer;
        HostCase host;
        // The empty name selects the fixed span of reads: the page never loads, and the time is
        // needed for a wrong second request to show up.
        const HostRun run = showStartPage(plc, host, "");
        ASSERT_TRUE(run.status.exited) << run.answers;
        // Comparing the whole list catches a retry as well as a request for some other page in
        // place of the failed one.
        EXPECT_EQ(joined(plc.gets()), "GET /webvisu.htm\nGET /visu_ini.xml\nGET " + std::string(c.path) + "\n") << c.name;
        const std::string log = host.log();
        EXPECT_EQ(countOf(log, c.line), 1u) << c.name << ": " << log;
        EXPECT_EQ(log.find("codesys.vad"), std::string::npos) << c.name;
    }
}


namespace {

// Message and variable go into the XML as they are, so they must not hold '<' or '&'. Each alarm
// has the same text id 1; the numbers expected in the export can therefore come only from the
// rows.
std::string alarmIni(const std::vector<std::pair<std::string, std::string>> &alarms) {
    std::string x = "<?xml version=\"1.0\"?>\n<alarm-ini>\n";
    for (const auto &[message, variable] : alarms)
        x += "<alarm><alarm-message>" + message + "</alarm-message><alarm-text-id>1</alarm-text-id>"
             "<alarm-state-var><var>" + variable + "</var></alarm-state-var></alarm>\n";
    return x + "</alarm-ini>\n";
}

} // namespace

// Two of the five alarms are dropped, one for the ';' in its variable and one for its length. The
// rest are numbered without gaps: Hot 1, Cold 2 and Dry 3, although Dry came fifth. Both exported
// files have to agree on these numbers, or an alarm would show another one's text.
TEST(CdsHost, TheAlarmExportNumbersEachTextByItsOwnAlarmsRow) {
    Plc plc("Main");
    // 8 characters and 292 more make a name of 300.
    const std::string tooLong = "PLC_PRG." + std::string(292, 'v');
    plc.files["/alm_ini.xml"] = answerOf(200, alarmIni({{"Hot; very hot", ".PLC_PRG.Hot"},
                                                       {"Bad", "bad;name"},
                                                       {"Cold", "PLC_PRG.Cold"},
                                                       {"Long", tooLong},
                                                       {"Dry", "PLC_PRG.Dry"}}));
    // An alarm table of row size 0 on the page.
    plc.files["/main.xml"] = answerOf(200, "<?xml version=\"1.0\"?>\n<visualisation>" +
                                               cdstest::table("<row-size>0</row-size>", cdstest::column(5)) +
                                               "</visualisation>\n");
    HostCase host;
    // The folder is made before the run, and the path in the settings ends with '/'.
    std::filesystem::create_directories(host.path("export"));
    const HostRun run =
        showStartPage(plc, host, "Main.vad", {{"debug_level", "1"}, {"export_en", "1"}, {"export_path", host.path("export") + "/"}});
    ASSERT_TRUE(run.status.exited) << run.answers;
    // The language reader takes a line's key up to its first ';': the text
    // after it stays whole.
    EXPECT_EQ(host.read("export/AlrTxt.csv"), "ALRLIST_CDS_1;Hot; very hot\nALRLIST_CDS_2;Cold\nALRLIST_CDS_3;Dry\n");
    // 14 is the length of "AlarmText.csv\n", so the comparison starts after that line: first the
    // number of alarms, then a row for each. The variable written as ".PLC_PRG.Hot" is exported
    // without its leading dot.
    const std::string config = host.read("export/AlrCfg.csv");
    EXPECT_EQ(config.substr(config.find("AlarmText.csv\n") + 14),
              "3\n1;3;0;0;PLC_PRG.Hot\n2;3;0;0;PLC_PRG.Cold\n3;3;0;0;PLC_PRG.Dry\n");
    const std::string log = host.log();
    EXPECT_EQ(countOf(log, "CoDeSys: alarm variable too long: " + tooLong + "\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "CoDeSys: name with ';' left out: bad;name\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "CoDeSys: table row size 0\n"), 1u) << log;
    EXPECT_EQ(log.find("below 1"), std::string::npos);
    // The dropped alarms and the row size of 0 are reported, but they do not keep the page from
    // loading.
    EXPECT_NE(run.answers.find("read 8 [Main.vad]\n"), std::string::npos) << run.answers;
}

TEST(CdsHost, ALargeAlarmTableLoadsWithTheDefaultHeapsAndSaysWhatToRaise) {
    for (int count : {500, 10000}) {
        // Filled completely before the first c_str() is taken: a growing vector moves its strings,
        // and a pointer into a short one would be left dangling. Declared before `alarms`, it also
        // outlives them.
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back(std::to_string(i));
        std::vector<cdstest::Alarm> alarms;
        // The values cycle so that neighbouring alarms differ: for i = 7 the first is 1 + 2 = 3,
        // the id is "7" and the last is 1 + 1 = 2.
        for (int i = 0; i < count; ++i)
            alarms.push_back({1 + i % 5, 0, "Message", ids[static_cast<size_t>(i)].c_str(), 1, 1 + i % 2});
        Plc plc("Main");
        plc.files["/alm_ini.xml"] = answerOf(200, cdstest::configuration(alarms));
        plc.files["/main.xml"] = answerOf(200, "<?xml version=\"1.0\"?>\n<visualisation>" +
                                                   cdstest::table(cdstest::kFull, cdstest::column(5) + cdstest::column(1)) +
                                                   "</visualisation>\n");
        HostCase host;
        // The settings as shipped: heaps and RAM disk at their defaults.
        const HostRun run = showStartPage(plc, host, "Main.vad", {{"debug_level", "1"}});
        ASSERT_TRUE(run.status.exited) << run.answers;
        const std::string log = host.log();
        for (const char *failure : {"Out of memory in heap", "Failed to load VAD file", "Failed to add CO"})
            EXPECT_EQ(log.find(failure), std::string::npos) << count << ": " << failure;
        // Expected at both counts: 500 alarms are already more than the default heaps hold. The
        // table is then shortened and the library says so once, while the loop above makes sure
        // that no heap actually ran out.
        EXPECT_EQ(countOf(log, "CoDeSys: alarm table shows "), 1u) << count;
        EXPECT_EQ(countOf(log, " alarms, as many as the page's heaps hold: raise mem_heap1_kb\n"), 1u) << count << log;
        EXPECT_EQ(run.answers.find("dump main.vad none"), std::string::npos) << count << ": the converted page stays";
        EXPECT_EQ(countOf(joined(plc.gets()), "GET /main.xml\n"), 1u) << count << ": converted once";
    }
}
