// The editor's variables and commands through the real VarnWebServer and
// the real lvwebeditor.so: settings, language files, the PLC variable list,
// the CGI authentication in front of the commands and the password kept out
// of both logs.
#include "editor/host/lvl_host_util.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using lvltest::installLibrary;
using lvltest::settingsWith;
using srvtest::readFile;
using srvtest::Served;

namespace {

// Ends with a line break because ThePasswordStaysOutOfBothLogs appends a further element to it.
const std::string kLibraryOn = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                               "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n";
// Relative to the server's folder. prepared() creates it before a test runs, and the language test
// reads and replaces lang1.csv and lang2.csv in it.
const char kWorking[] = "HMI/txdefault/webeditor/working";

// Gives the body alone, so a failed request shows only as an unexpected text. Tests that check the
// status line call served.get() themselves.
std::string ask(const Served &served, const std::string &query) {
    return srvtest::bodyOf(served.get("/cgi-bin/" + query));
}

// Polls until the probe reads "0", and returns false once the scaled ten seconds are over. Tests
// assert it before their first command, since a started server need not have the editor's
// variables answering yet. It sends no credentials, so it does not suit a server that asks for
// them.
bool ready(const Served &served) {
    return srvtest::waitUntil([&] { return ask(served, "readVal.exe?WREL.probe") == "0"; },
                              static_cast<int>(10000 * srvtest::timeScale()));
}

// The library beside the server, its working folder and the files given.
std::function<void(const Served &)> prepared(const std::string &librarySettings,
                                             const std::vector<std::pair<std::string, std::string>> &files = {}) {
    // Both arguments are captured by copy, so the returned function holds its own data and does
    // not depend on the caller's temporaries.
    return [librarySettings, files](const Served &s) {
        installLibrary(s.path(""));
        // With empty settings no lvwebeditor.xml is written at all, which differs from writing an
        // empty one.
        if (!librarySettings.empty()) srvtest::writeFile(s.path("lvwebeditor.xml"), librarySettings);
        std::filesystem::create_directories(s.path(kWorking));
        for (const auto &[name, content] : files) srvtest::writeFile(s.path(name), content);
    };
}

} // namespace

TEST(EditorServer, SettingsThroughTheValueCgis) {
    Served served(kLibraryOn, "", {}, {}, prepared(""));
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(ready(served));
    struct Row {
        const char *command; // name+value as the browser sends it
        const char *read;
        const char *answer;
    } rows[] = {
        {"WREL.setGrid+%20%2025abc", "WREL.setGrid", "25"},
        {"WREL.setGrid+abc", "WREL.setGrid", "0"},
        {"WREL.tcrDriverPrefix+ABCDEFGHIJKLMNOPQRST", "WREL.tcrDriverPrefix", "ABCDEFGHIJKLMNO"},
        {"WREL.webeditorGenerateHtmlFileName+two%20words", "WREL.webeditorGenerateHtmlFileName", "two"},
        {"WREL.webeditorGenerateHtmlFileName+..%2Fx.html", "WREL.webeditorGenerateHtmlFileName", "two"},
        {"WREL.webeditorGenerateHtmlFileName+aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "WREL.webeditorGenerateHtmlFileName", "two"},
        {"WREL.simuRelURL+x", "WREL.simuRelURL", "working/two"},
        {"WREL.myIP+HTTP://host:8080/x", "WREL.thisServersIPAddress", "host:8080"},
        {"WREL.myIP+ftp://o/", "WREL.thisServersIPAddress", "host:8080"},
    };
    // The rows share one server and build on each other, so their order matters. Numbers are read
    // past leading blanks up to the first other character (" %2025abc" gives 25, "abc" gives 0),
    // and the 20-letter prefix is cut to 15. A file name ends at the blank, and the names with a
    // path or too many letters leave "two" standing. simuRelURL ignores the written x and answers
    // from that file name. An address loses its scheme and path, and the ftp one leaves the
    // earlier host.
    for (const Row &row : rows) {
        ask(served, std::string("writeVal.exe?") + row.command);
        EXPECT_EQ(ask(served, std::string("readVal.exe?") + row.read), row.answer) << row.command;
    }
    // 40 characters go in and 31 come back: an overlong value is cut, not refused.
    ask(served, "writeVal.exe?WREL.displaySize+" + std::string(40, 'd'));
    EXPECT_EQ(ask(served, "readVal.exe?WREL.displaySize"), std::string(31, 'd'));
    EXPECT_EQ(ask(served, "readVal.exe?WREL.configDlgIndex[320]"), "-");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.lang4[1]"), "EN");
}

TEST(EditorServer, LanguageFilesAndTheVariableList) {
    Served served(kLibraryOn, "", {}, {}, prepared(""));
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(ready(served));
    // The server writes the list of the PLC runtime once it is connected;
    // ours replaces it then.
    srvtest::waitUntil([&] { return srvtest::fileExists(served.path("Varlist.csv")); }, 3000);
    // Four of the six lines count: the one starting with # and the one without a semicolon are
    // dropped. The names are given out of order so that the sorting shows below.
    srvtest::writeFile(served.path("Varlist.csv"), "Pump; ;\nmotorSpeed; ;\n#Hidden;\nMotor1; ;\nxMOTOR;\nnoSemicolon\n");
    ask(served, "writeVal.exe?WREL.lang2[1+DE");
    // The encoded carriage return is stored as a blank, so it cannot break the line of the CSV
    // file written below.
    ask(served, "writeVal.exe?WREL.lang1[1+a%0Db");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.lang1[1"), "a b");
    ask(served, "writeVal.exe?WREL.saveHTMLTags+1");
    const std::string working = served.path(kWorking) + "/";
    EXPECT_EQ(readFile(working + "lang2.csv"), "\xEF\xBB\xBF" "LANG_SYMB;DE\r\n");
    EXPECT_EQ(readFile(working + "lang1.csv"), "\xEF\xBB\xBF" "LANG_SYMB;a b\r\n");
    // Memory still holds DE from the write above, so reading NL afterwards proves that
    // findHTMLTags loaded the file. This file has no byte order mark, unlike the saved ones, and
    // is still accepted.
    srvtest::writeFile(working + "lang2.csv", "LANG_SYMB;NL\r\n");
    ask(served, "writeVal.exe?WREL.findHTMLTags+1");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.lang2[1"), "NL") << "the file's text comes back over the memory's";

    // The value 0 means no filter here: none of the four names contains a 0, yet all are listed.
    // The order is by character code, capitals before small letters.
    ask(served, "writeVal.exe?WREL.readVarList+0");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.maxVar"), "4");
    const char *const all[] = {"Motor1", "Pump", "motorSpeed", "xMOTOR"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ask(served, "readVal.exe?WREL.myVar[" + std::to_string(i) + "]"), all[i]);
    // setFilter minds the case: of the four names only Motor1 contains "Motor".
    ask(served, "writeVal.exe?WREL.setFilter+Motor");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.maxVar"), "1");
    // readVarList with a text ignores the case and matches inside a name too: Motor1, motorSpeed
    // and xMOTOR make 3.
    ask(served, "writeVal.exe?WREL.readVarList+motor");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.maxVar"), "3");
}

TEST(EditorServer, CommandsStandBehindTheCgiAuthentication) {
    Served served(kLibraryOn, "auth.basic.enabled=2\nauth.basic.user=op\nauth.basic.pass=secret\n", {}, {},
                  prepared(""));
    ASSERT_TRUE(served.started()) << served.log();
    const std::string credentials = "Authorization: Basic b3A6c2VjcmV0\r\n"; // op:secret
    // The same wait as ready(), but with the credentials, without which the probe would be
    // refused.
    ASSERT_TRUE(srvtest::waitUntil(
        [&] { return srvtest::bodyOf(served.get("/cgi-bin/readVal.exe?WREL.probe", credentials)) == "0"; },
        static_cast<int>(10000 * srvtest::timeScale())));
    const std::string refused = served.get("/cgi-bin/writeVal.exe?WREL.setGrid+5");
    EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 401") << refused;
    // Still the starting value 10 and not 5: the refused write never reached the library, rather
    // than merely being answered with 401.
    EXPECT_EQ(srvtest::bodyOf(served.get("/cgi-bin/readVal.exe?WREL.setGrid", credentials)), "10");
}

TEST(EditorServer, ThePasswordStaysOutOfBothLogs) {
    // Level 3 is set for the server and, through lvwebeditor.xml, for the library, so that both
    // logs are put to the test.
    Served served(kLibraryOn + "<debug_level>3</debug_level>\r\n", "", {}, {},
                  prepared(settingsWith({{"debug_level", "3"}})));
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(ready(served));
    ask(served, "writeVal.exe?WREL.Password+Zq9x");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.Password"), "****");
    // A page may send the mask back as it read it; the answer has to stay masked then as well.
    ask(served, "writeVal.exe?WREL.Password+****");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.Password"), "****");
    served.stop(SIGTERM);
    const std::string library = readFile(served.path("lvwebeditor_log.txt"));
    // Without this check a missing or empty log would pass the search for the password.
    EXPECT_NE(library, "");
    EXPECT_EQ(library.find("Zq9x"), std::string::npos) << library;
    const std::string log = served.log();
    EXPECT_EQ(log.find("Zq9x"), std::string::npos) << log.substr(log.find("Zq9x") - 300, 400);
    EXPECT_EQ(served.out().find("Zq9x"), std::string::npos);
}

namespace {

// The server with the editor's test pages in its editor page folder.
std::function<void(const Served &)> withPages() {
    return [](const Served &s) {
        // The base preparation runs first, as the pages go into the folder tree it creates.
        prepared("")(s);
        const std::string pages = s.path("HMI/txdefault/webeditor");
        std::filesystem::create_directories(pages);
        // ASSERT_TRUE leaves only this function, not the test that uses it, and needs a function
        // returning void.
        ASSERT_TRUE(srvtest::runToolProgram(VARN_VAD_FIXTURES, {pages}, 30000));
    };
}

// std::stoi throws when the answer is no number, which fails the test. Callers compare
// differences, not absolute values.
int counter(const Served &served) { return std::stoi(ask(served, "readVal.exe?WREL.isModifiedCounter")); }

// Stops the server; what its sanitizers reported (empty in a plain build).
std::string stoppedCleanly(Served &served) {
    // The process has to end before its output is collected, because some sanitizer reports come
    // only at exit.
    const srvtest::ExitStatus status = served.stop(SIGTERM);
    const std::string out = served.out() + served.log();
    for (const char *mark : {"runtime error", "Sanitizer"}) {
        const size_t at = out.find(mark);
        // The excerpt starts 500 characters before the mark, or at the beginning if there are
        // fewer: a mark at 1200 gives 700, one at 300 gives 0.
        if (at != std::string::npos) return out.substr(at > 500 ? at - 500 : 0, 2000);
    }
    // An end by a signal instead of a regular exit counts as a failure too; the exit code itself
    // is not looked at.
    return status.exited ? "" : "no exit";
}

} // namespace

TEST(EditorServer, EditingThePage) {
    Served served(kLibraryOn, "", {}, {}, withPages());
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(ready(served));
    int before = counter(served);
    ask(served, "writeVal.exe?WREL.addPainter+rect");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.numberOfObjects"), "1");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.selectObj"), "0");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.obj.rect.dr.y"), "60");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.obj.rect.ul.y"), "");
    EXPECT_EQ(counter(served), before + 1);
    struct Row {
        const char *write;
        const char *read;
        const char *answer;
    } rows[] = {
        {"WREL.obj.rect.x+16", "WREL.obj.rect.x", "20"},  {"WREL.obj.rect.x+15", "WREL.obj.rect.x", "10"},
        {"WREL.obj.rect.x+-3", "WREL.obj.rect.x", "0"},   {"WREL.obj.rect.w+0x20", "WREL.obj.rect.w", "32"},
        {"WREL.obj.iColor.g+300", "WREL.obj.iColor.g", "44"},
    };
    // Positions snap to the grid of 10: 16 goes to 20, the halfway 15 down to 10, and -3 ends at
    // 0. The width is not snapped and may be hexadecimal, so 0x20 stays 32. A colour part keeps
    // its low byte: 300 - 256 = 44.
    for (const Row &row : rows) {
        ask(served, std::string("writeVal.exe?") + row.write);
        EXPECT_EQ(ask(served, std::string("readVal.exe?") + row.read), row.answer) << row.write;
    }
    // Taken afresh, since the writes of the rows above may have moved the counter.
    before = counter(served);
    ask(served, "writeVal.exe?WREL.configDlgIndex[5+bye");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.configDlgIndex[5"), "bye");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.configDlgIndexType[5"), "T_STRING");
    EXPECT_EQ(counter(served), before + 1);
    ask(served, "writeVal.exe?WREL.obj.rect.w+50");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.obj.rect.w"), "50");

    ask(served, "writeVal.exe?WREL.addPainter+rect");
    ask(served, "writeVal.exe?WREL.obj.rect.x+100");
    // The second rectangle, at x 100, moves to index 0. Selecting 0 and reading 100 proves the
    // swap, as the first one was last set to x 0.
    ask(served, "writeVal.exe?WREL.bringToBackground+1");
    ask(served, "writeVal.exe?WREL.selectObj+0");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.obj.rect.x"), "100");
    ask(served, "writeVal.exe?WREL.deletePainter+1");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.numberOfObjects"), "1");
    // After a deletion nothing is selected, although one object is left.
    EXPECT_EQ(ask(served, "readVal.exe?WREL.selectObj"), "-1");
    EXPECT_EQ(stoppedCleanly(served), "");
}

TEST(EditorServer, DraggingACorner) {
    Served served(kLibraryOn, "", {}, {}, withPages());
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(ready(served));
    ask(served, "writeVal.exe?WREL.addPainter+rect");
    ask(served, "writeVal.exe?WREL.setGrid+0");
    const int before = counter(served);
    // The drag lasts from selecting dr to writing 0, and its four writes count as a single
    // modification.
    for (const char *write : {"selectDragMode+dr", "obj.rect.x+30", "obj.rect.y+40", "selectDragMode+0"})
        ask(served, std::string("writeVal.exe?WREL.") + write);
    EXPECT_EQ(counter(served), before + 1);
    // The origin stays and the size grows: the lower edge goes from 60, the dr.y of a new
    // rectangle in EditingThePage, to 20 + 60 = 80, which is the written 40 less the y of 20.
    const char *const box[][2] = {{"x", "10"}, {"y", "20"}, {"w", "50"}, {"h", "60"}};
    for (const auto &[letter, value] : box)
        EXPECT_EQ(ask(served, std::string("readVal.exe?WREL.obj.rect.") + letter), value) << letter;

    // An index out of range is answered normally but leaves nothing selected, so the deletion that
    // follows finds no target and the one object remains.
    const std::string answer = served.get("/cgi-bin/writeVal.exe?WREL.selectObj+5000");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(served.get("/cgi-bin/writeVal.exe?WREL.deletePainter+1").substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.selectObj"), "-1");
    EXPECT_EQ(ask(served, "readVal.exe?WREL.numberOfObjects"), "1");
    EXPECT_EQ(stoppedCleanly(served), "");
}
