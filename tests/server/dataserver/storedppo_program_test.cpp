// The real VarnWebServer in a temporary folder: the stored file is read at
// the start and written at the stop, each name once, and stays the same
// over restarts, also from a fresh HMI folder.
#include "server/served.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

using Lines = std::vector<std::string>;

// The paths follow the HMI folder below the temporary directory, so a test that removes or
// replaces configDir touches nothing outside its own TempDir.
std::string configDir(const TempDir &dir) { return dir.path() + "/HMI/KorvidAlrTrd/Config"; }
std::string storedPath(const TempDir &dir) { return configDir(dir) + "/TXFS_PPO_List.txt"; }

// Starts the server, stops it with SIGTERM and answers its log.
std::string startAndStop(const TempDir &dir, const std::string &exe) {
    std::filesystem::remove(dir.file("VarnWebServ_log.txt")); // the last run's "VARN: Started"
    // Each call asks for a new free port, so a restart does not depend on the previous run's port
    // being free again.
    ServerProcess server(exe, dir.path(), {std::to_string(freePort())});
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns void
    // and this one returns the log.
    EXPECT_TRUE(server.waitForLog("VARN: Started\n", 10000)) << server.log();
    server.signal(SIGTERM);
    // The server has to handle SIGTERM and leave on its own. A process killed by the signal would
    // report exited as false and fill status.signal instead; 15 is the number of SIGTERM, handed
    // on as the exit code.
    ExitStatus status = server.wait(5000);
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 15);
    return server.log();
}

// Checks a whole stored file: six header lines (the dated line, three fixed ones, the TS line, a
// blank one), then exactly the given entries in the given order. Five entries therefore need 11
// lines. The ASSERT on the size leaves only this helper, not the calling test, and it guards the
// indexing and text.back() below.
void expectStoredFile(const std::string &text, const Lines &entries) {
    const Lines all = lines(text);
    ASSERT_EQ(all.size(), 6 + entries.size()) << text;
    EXPECT_TRUE(std::regex_match(all[0], std::regex("#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web "
                                                    "Server on [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << all[0];
    EXPECT_EQ(Lines(all.begin() + 1, all.begin() + 4),
              (Lines{"#!-- Start OBRIX-FILE-STORED-PPO File", "#!-- VERSION = 1", "#!-- TYPE = 1"}));
    // Only the form is checked, lower-case hexadecimal digits such as the 1f in kStoredBefore, not
    // the value.
    EXPECT_TRUE(std::regex_match(all[4], std::regex("#!-- TS = [0-9a-f]+"))) << all[4];
    EXPECT_EQ(all[5], "");
    EXPECT_EQ(Lines(all.begin() + 6, all.end()), entries);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// A file with the cases a start must sort out: Note is also set by init_ppo.ini in the first test,
// Other comes twice with different values, user 2's name comes twice with the same value, and the
// last line names a command instead of a value.
const char kStoredBefore[] = "#!-- SCADA OBRIX-FILE-STORED-PPO FILE GENERATED FROM SCADA Web Server on 01.02.2024 10:11:12\n"
                             "#!-- Start OBRIX-FILE-STORED-PPO File\n#!-- VERSION = 1\n#!-- TYPE = 1\n#!-- TS = 1f\n\n"
                             "obrix:TXFS.Note=stored\n"
                             "obrix:TXFS.Other=x\n"
                             "obrix:TXFS.Other=y\n"
                             "obrix:TXFS.PSW_USERNAME[2]=Bob\n"
                             "obrix:TXFS.PSW_USERPASWD[2]=pw\n"
                             "obrix:TXFS.PSW_USERLEVEL[2]=1\n"
                             "obrix:TXFS.PSW_USERNAME[2]=Bob\n"
                             "obrix:TXFS.WRITESFPPOFILE_NOW=1\n";

} // namespace

// The eight stored entries shrink to five. Note takes the value of init_ppo.ini, Other keeps its
// first value x, the second Bob line adds nothing, and the command name is dropped. OTF.Tmp from
// init_ppo.ini is not written, since it lacks the TXFS prefix.
TEST(StoredPPOProgram, RestartsKeepEachStoredNameOnce) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    writeFile(dir.file("init_ppo.ini"), "obrix:TXFS.Note=fromInit\nobrix:OTF.Tmp=1\n");
    std::filesystem::create_directories(configDir(dir));
    writeFile(storedPath(dir), kStoredBefore);

    const Lines expected{"obrix:TXFS.Note=fromInit", "obrix:TXFS.Other=x", "obrix:TXFS.PSW_USERNAME[2]=Bob",
                         "obrix:TXFS.PSW_USERPASWD[2]=pw", "obrix:TXFS.PSW_USERLEVEL[2]=1"};
    std::string log = startAndStop(dir, exe);
    // The order matters as much as the lines: the file has to be read before the server reports
    // itself started, and written after the stop begins but before the closing line.
    EXPECT_TRUE(inOrder(log, {"VARN_readFileStoredPPONUpdateObrixPPOs() [ TXFS_PPO_List.txt ]\n", "VARN: Started\n",
                              " dwebserver stopEWebserver() \n", "VARN_writeFileStoredPPOs() [ TXFS_PPO_List.txt ]\n",
                              "Bye.\n"}))
        << log;
    expectStoredFile(readFile(storedPath(dir)), expected);

    // The second run reads what the first one wrote. With the same expected list, an entry doubled
    // or lost on each restart would show here.
    startAndStop(dir, exe);
    expectStoredFile(readFile(storedPath(dir)), expected);
    // The temporary name must be gone after a good write, because it is renamed to the final one.
    EXPECT_FALSE(fileExists(configDir(dir) + "/~TXFS_PPO_List.txt"));
}

TEST(StoredPPOProgram, SwitchedOffTheStoredFileIsNeitherReadNorWritten) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    // The switch has to be in place before the server starts, so that it covers both the read at
    // the start and the write at the stop.
    writeFile(dir.file("VarnWebServ.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<VarnWebServ>\r\n"
              "  <version>114</version>\r\n  <varnFileStoredPPO_enable>0</varnFileStoredPPO_enable>\r\n"
              "</VarnWebServ>\r\n");
    std::filesystem::create_directories(configDir(dir));
    writeFile(storedPath(dir), kStoredBefore);
    const std::string log = startAndStop(dir, exe);
    // Compared as a whole, header included: a rewrite with the same entries would still fail on
    // the date in the first line.
    EXPECT_EQ(readFile(storedPath(dir)), kStoredBefore);
    EXPECT_EQ(log.find("VARN_readFileStoredPPONUpdateObrixPPOs"), std::string::npos) << log;
    EXPECT_EQ(log.find("VARN_writeFileStoredPPOs"), std::string::npos) << log;
    // The closing line shows that the log runs to the end of the stop, which gives the two absence
    // checks above their meaning.
    EXPECT_NE(log.find("Bye.\n"), std::string::npos) << log;
}

// A fresh HMI folder holds nothing of the server's: the start makes every
// folder the server writes into, so that a value stored in the first run,
// on request and at the stop, is there at the next start.
TEST(StoredPPOProgram, AFreshHmiFoldersStoredValueSurvivesARestart) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    writeFile(dir.file("HMI/index.html"), "<html></html>");
    int port = freePort();
    // Captures port by reference, because port gets a new number before the second start; the same
    // lambda then talks to the second server.
    auto ask = [&port](const std::string &query) { return getReply(port, "/cgi-bin/" + query); };
    {
        // The inner block ends this ServerProcess before the second one is started on the same
        // folder.
        ServerProcess server(exe, dir.path(), {std::to_string(port)});
        ASSERT_TRUE(server.waitForLog("VARN: Started\n", 10000)) << server.log();
        for (const char *folder : {"Config", "Archiv", "AlrEventLogs", "TrdLogs"})
            EXPECT_TRUE(std::filesystem::is_directory(dir.file("HMI/KorvidAlrTrd/") + folder)) << folder;
        EXPECT_EQ(ask("writeVal.exe?obrix:TXFS.myval+42").body, "42");
        const GetReply now = ask("writeVal.exe?obrix:TXFS.WRITESFPPOFILE_NOW+1");
        EXPECT_EQ(now.status, 200);
        EXPECT_EQ(now.body, "1");
        // Read while the server is still running, so the line can only come from the request and
        // not from the stop. The line feeds on both sides make the search match a whole line.
        EXPECT_EQ(countOf(readFile(storedPath(dir)), "\nobrix:TXFS.myval=42\n"), 1u) << "written on request";
        // Changes the value after the file already holds 42. A 43 at the next start therefore
        // proves that the stop wrote the file again.
        ask("writeVal.exe?obrix:TXFS.myval+43");
        server.signal(SIGTERM);
        EXPECT_TRUE(server.wait(5000).exited);
        EXPECT_EQ(server.log().find("cannot write"), std::string::npos) << server.log();
    }
    std::filesystem::remove(dir.file("VarnWebServ_log.txt")); // the first run's "VARN: Started"
    port = freePort();
    ServerProcess again(exe, dir.path(), {std::to_string(port)});
    ASSERT_TRUE(again.waitForLog("VARN: Started\n", 10000)) << again.log();
    EXPECT_EQ(ask("readVal.exe?obrix:TXFS.myval").body, "43");
}

// A stored-values write whose file cannot be written (its folder is a file
// now) is answered as not taken, never with its echo, and logged.
TEST(StoredPPOProgram, AWriteOnRequestThatCannotReachItsFileAnswersTheFailure) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    writeFile(dir.file("HMI/index.html"), "<html></html>");
    const int port = freePort();
    auto ask = [port](const std::string &query) { return getReply(port, "/cgi-bin/" + query); };
    ServerProcess server(exe, dir.path(), {std::to_string(port)});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 10000)) << server.log();
    EXPECT_EQ(ask("writeVal.exe?obrix:TXFS.myval+42").body, "42");
    // Done after the start, since the start makes the folders itself. With a plain file named
    // Config, no path below it can be opened, whatever the rights of the user running the test.
    std::filesystem::remove_all(configDir(dir));
    writeFile(configDir(dir), "in the way");
    const GetReply now = ask("writeVal.exe?obrix:TXFS.WRITESFPPOFILE_NOW+1");
    EXPECT_EQ(now.status, 500) << now.body;
    EXPECT_NE(now.body, "1");
    EXPECT_TRUE(server.waitForLog("cannot write", 5000)) << server.log();
    server.signal(SIGTERM);
    // The stop meets the same blocked folder. Only a normal exit is asked for here, so a failed
    // write must not hang or crash the shutdown.
    EXPECT_TRUE(server.wait(5000).exited);
}
