// The real VarnWebServer, copied with a test library into a temporary folder
// and run there: start, binding of the editor library, stop on a signal.
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace srvtest;

namespace {

// Runs the server as a child process in a fresh temporary folder and judges it from outside: by
// its log, its stderr, its exit code, its memory maps and the calls.txt in which the test library
// records what was called. A run installs the executable, puts a library beside it if the case
// needs one, starts on a free port, waits for a sign that the start is complete, sends a signal
// and checks the exit. Waiting before the signal matters, since the start and the library's own
// thread would otherwise race with the stop. The last test starts no server and reads symbol
// tables instead.
const char kBanner[] = "Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM)";

// The kernel lists mapped files by path in /proc/<pid>/maps, so a library that was loaded and then
// unloaded no longer shows. Call it while the process still runs, as the maps vanish with it.
bool mapsLibrary(pid_t pid) {
    return readFile("/proc/" + std::to_string(pid) + "/maps").find("lvwebeditor.so") != std::string::npos;
}

// Returns the text from "tid=" to the end of the line for the first record of a call: a line such
// as "LVL_init 0 tid=41" gives "tid=41". The space added to the name keeps a longer name with the
// same beginning from matching. A missing call gives "".
std::string tidOf(const std::string &calls, const std::string &call) {
    size_t at = calls.find(call + " ");
    if (at == std::string::npos) return "";
    size_t tid = calls.find("tid=", at);
    size_t end = calls.find('\n', tid);
    return calls.substr(tid, end - tid);
}

// Lists the symbols a file offers to the dynamic linker. stderr is merged into the result, so a
// complaint from nm appears in the message of the failing check; "" means that the command could
// not be started.
std::string nmDefined(const std::string &file) {
    std::string out;
    FILE *p = popen(("nm -D --defined-only '" + file + "' 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

// The number recorded behind a call's text (its first occurrence); -99
// when the call is missing.
int recordedNumber(const std::string &calls, const std::string &call) {
    size_t at = calls.find(call);
    if (at == std::string::npos) return -99;
    // atoi stops at the first character that is no digit, so whatever follows the number on the
    // line does not matter.
    return std::atoi(calls.c_str() + at + call.size());
}

} // namespace

TEST(Program, StartsLogsBindsAndStopsOnSigterm) {
    TempDir dir;
    std::string exe = installServer(dir.path());
    copyFile(FAKE_LVL_109, dir.file("lvwebeditor.so"));
    // With every secret set, no warning precedes the signal lines on stderr.
    writeFile(dir.file("VarnSecrets.ini"), "default_user_password=x1\n");
    const std::string port = std::to_string(freePort());
    ServerProcess server(exe, dir.path(), {port, "-debug", "2"}, {"FAKE_LVL_LOG=" + dir.file("calls.txt")});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
    std::string log = server.log();
    // The list fixes the order of the start: settings, then the editor library and its callbacks,
    // then the web server's mutexes and threads, and only then the port reported as ready.
    EXPECT_TRUE(inOrder(log, {std::string("Start: ") + kBanner + "\n", "Version: 2.02.0014\n", "Build date: ",
                              "End of initSettings(): AppPath '" + dir.path() + "/'\n",
                              "End of initSettings(): HmiPath '" + dir.path() + "/HMI/'\n",
                              "load LVLibWebEditor succeed [lvwebeditor.so]\n",
                              "LVLib WedEditor m_lvliwebeditordllInitCallBack done with returned code [1]\n",
                              std::string("\nStart ") + kBanner + "  on port " + port + "\n", "startEWebserver( " + port + " )\n",
                              " ===============>>>>> dwebserver startEWebserver after create Mutex hRA_Mutex = [",
                              "start AlrLogFilesMgrThread: ", "start TrdLogFilesMgrThread: ",
                              "start AlrLoggerThread: ", "start TrdLoggerThread: ",
                              "start PPOComDriversListMgrThread: ", "start PPOListMgrThread: ",
                              "start BasicIntSchedulerThread: ", "Ready on port " + port + "\n", "VARN: Started\n"}))
        << log;
    // Position 20 follows from the prefix: '[' at 0, 19 characters at 1 to 19, then ']' at 20. A
    // log continued from an earlier run would have its first match elsewhere or more text before
    // it.
    EXPECT_EQ(log.find("] \nStart SCADA-Ostrel (LINUX)...\n"), 20u) << "each run starts a new log";
    EXPECT_EQ(log[0], '[');
    EXPECT_EQ(countOf(log, "dwebserver startEWebserver after create Mutex "), 20u);
    EXPECT_TRUE(inOrder(log, {"Mutex hSCADA_LOGGERMutex = [", "Mutex hZILR_READRESULTMutex = ["}));
    EXPECT_EQ(countOf(log, "start BasicIntPeriodicThread"), 0u);
    EXPECT_NE(log.find("VARN: WE LVL_start()\n"), std::string::npos);

    // The library runs its start on the editor thread.
    ASSERT_TRUE(waitUntil([&] { return readFile(dir.file("calls.txt")).find("LVL_start idle") != std::string::npos; },
                          5000));
    EXPECT_TRUE(mapsLibrary(server.pid()));

    server.signal(SIGTERM);
    ExitStatus status = server.wait(5000);
    ASSERT_TRUE(status.exited) << "signal " << status.signal;
    // The process must exit by itself with the signal's number as its code, not be killed by the
    // signal; SIGINT gives 2 in the same way.
    EXPECT_EQ(status.code, 15);
    EXPECT_LT(status.seconds, 3.0);

    std::string err = server.err();
    EXPECT_EQ(err.find("\nVARN: signal 15 caught\n"), 0u) << err;
    // "VARN: exit(15)\n" is 15 characters long. The length is asserted first because size() - 15
    // is unsigned and would wrap on shorter text.
    ASSERT_GE(err.size(), 15u);
    EXPECT_EQ(err.substr(err.size() - 15), "VARN: exit(15)\n") << err;

    // The copy read after the start lacks the closing lines, so the log is read again.
    log = server.log();
    EXPECT_TRUE(inOrder(log, {"VARN: Started\n", "VARN: closing...\n", "Stop SCADA-Ostrel...\n",
                              "VARN: WE LVL_stop() succeed [lvwebeditor.so]\n", " dwebserver stopEWebserver() \n",
                              "Bye.\n"}))
        << log;
    ASSERT_GE(log.size(), 27u);
    EXPECT_EQ(log.substr(log.size() - 5), "Bye.\n");
    // The last entry is 27 characters: '[', 19 characters, "] " and the 5 of "Bye.\n", or 1 + 19 +
    // 2 + 5.
    EXPECT_EQ(log[log.size() - 27], '[');
    EXPECT_EQ(log.find("VARN: Exit."), std::string::npos);

    std::string calls = readFile(dir.file("calls.txt"));
    EXPECT_TRUE(inOrder(calls, {"LVL_getLibVersion ", "LVL_setKorvidType 6 ", "LVL_init 0 ",
                                "LVL_InitWebEditorCallBack 1 " + port + " 9 ", "LVL_start ", "LVL_stop "}))
        << calls;
    EXPECT_EQ(countOf(calls, "LVL_start tid="), 1u);
    EXPECT_EQ(countOf(calls, "LVL_stop tid="), 1u);
    // Without this check a missing LVL_start would give "", which differs from any thread id and
    // would let the next comparison pass.
    EXPECT_NE(tidOf(calls, "LVL_start"), "");
    EXPECT_NE(tidOf(calls, "LVL_start"), tidOf(calls, "LVL_init"));
    // The library's files travel through the record into the RAM disk and
    // read back under another letter case.
    EXPECT_TRUE(inOrder(calls, {"probe putc 65 ", "probe putString 3 ", "probe write 4 ", "probe size 8 ",
                                "probe getc 65 ", "probe read 7 [BCDEFGH] ", "probe getc -1 ", "probe delete ",
                                "probe delete -1 ", "probe open fake_missing.txt r -1 ", "probe putString 6 "}))
        << calls;
    // Handles from 32 to 63 mark files on the RAM disk; the next test expects 1 to 31 for a file
    // from the HMI folder. A missing record yields -99 and fails the range too.
    for (const char *open : {"probe open fake_probe.txt w ", "probe open FAKE_PROBE.TXT r ", "probe open probe.svg w "})
        EXPECT_TRUE(recordedNumber(calls, open) >= 32 && recordedNumber(calls, open) <= 63) << open << calls;
    EXPECT_GE(recordedNumber(calls, "probe delete "), 0) << calls;
}

TEST(Program, LibraryReadsOfNamesOffTheRamDiskReachTheHmiFolder) {
    TempDir dir;
    std::string exe = installServer(dir.path());
    copyFile(FAKE_LVL_109, dir.file("lvwebeditor.so"));
    std::filesystem::create_directories(dir.file("HMI"));
    // The file must exist before the server starts, since the library probes it during its start.
    // The same open gives -1 in the test above, where there is no such file.
    writeFile(dir.file("HMI/fake_missing.txt"), "on disk");
    ServerProcess server(exe, dir.path(), {std::to_string(freePort())}, {"FAKE_LVL_LOG=" + dir.file("calls.txt")});
    ASSERT_TRUE(waitUntil([&] { return readFile(dir.file("calls.txt")).find("LVL_start idle") != std::string::npos; },
                          5000))
        << server.log();
    const int handle = recordedNumber(readFile(dir.file("calls.txt")), "probe open fake_missing.txt r ");
    EXPECT_TRUE(handle >= 1 && handle <= 31) << handle;
    server.signal(SIGTERM);
    EXPECT_TRUE(server.wait(5000).exited);
}

TEST(Program, SecondSignalOnlyPrintsItsLine) {
    TempDir dir;
    ServerProcess server(installServer(dir.path()), dir.path(), {std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
    server.signal(SIGTERM);
    // Standard signals pending together are delivered lowest number first:
    // the second goes only once the first was caught.
    ASSERT_TRUE(waitUntil([&] { return server.err().find("\nVARN: signal 15 caught\n") != std::string::npos; }, 5000))
        << server.err();
    server.signal(SIGINT);
    ExitStatus status = server.wait(5000);
    ASSERT_TRUE(status.exited) << "signal " << status.signal;
    // The first signal decides the exit code: it stays 15 and does not become 2 when SIGINT
    // arrives during the stop.
    EXPECT_EQ(status.code, 15);
    std::string err = server.err();
    EXPECT_TRUE(inOrder(err, {"\nVARN: signal 15 caught\n", "\nVARN: signal 2 caught\n", "VARN: exit(15)\n"})) << err;
    EXPECT_EQ(countOf(err, "VARN: exit("), 1u);
}

TEST(Program, ApplicationFolderIsTheRealFolderOfTheExecutable) {
    TempDir dir;
    TempDir links;
    std::string exe = installServer(dir.path());
    std::string link = links.file("via");
    ASSERT_EQ(symlink(dir.path().c_str(), link.c_str()), 0);
    // Both the executable's path and the working folder go through the link, so the real folder in
    // the log can only come from resolving it.
    ServerProcess server(link + "/VarnWebServer", link, {std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
    EXPECT_NE(server.log().find("End of initSettings(): AppPath '" + dir.path() + "/'\n"), std::string::npos)
        << server.log();
    server.signal(SIGINT);
    ExitStatus status = server.wait(5000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 2);
}

TEST(Program, EditorLibraryVariants) {
    struct Row {
        const char *what;
        std::string library; // "" none, "dir" a folder, "text" a text file, else a file to copy
        std::vector<std::string> logLines;
        std::string calls; // what the library recorded, "" nothing
        // Decides three checks: whether the library is in the process's maps, whether its start is
        // waited for, and whether the log reports LVL_stop() at the end.
        bool mapped;
    } rows[] = {
        {"none", "", {"VARN WE Error: ", "Failed to load LVLibWebEditor [lvwebeditor.so]!\n"}, "", false},
        {"no shared object", "text", {"VARN WE Error: ", "Failed to load LVLibWebEditor [lvwebeditor.so]!\n"}, "", false},
        {"a folder", "dir", {"VARN WE Error: ", "Failed to load LVLibWebEditor [lvwebeditor.so]!\n"}, "", false},
        {"108",
         FAKE_LVL_108,
         {"load LVLibWebEditor succeed [lvwebeditor.so]\n", "getLibVersion LVLibWebEditor returned [108]\n",
          "Invalid library [lvwebeditor.so] version < 108 !\n"},
         "LVL_getLibVersion",
         false},
        {"missing entry",
         FAKE_LVL_NODIR,
         {"getLibVersion LVLibWebEditor returned [109]\n",
          "Invalid library, could NOT find all needed lib's proc in [lvwebeditor.so]!\n"},
         "LVL_getLibVersion",
         false},
        {"109",
         FAKE_LVL_109,
         {"LVLib WedEditor m_lvliwebeditordllInitCallBack done with returned code [1]\n", "VARN: WE LVL_start()\n"},
         "LVL_getLibVersion",
         true},
    };
    for (const Row &row : rows) {
        // A new folder for each row keeps the log and calls.txt of one variant out of the next.
        TempDir dir;
        std::string exe = installServer(dir.path());
        std::string lib = dir.file("lvwebeditor.so");
        if (row.library == "dir")
            ASSERT_EQ(mkdir(lib.c_str(), 0755), 0);
        else if (row.library == "text")
            writeFile(lib, "not a shared object\n");
        else if (!row.library.empty())
            copyFile(row.library, lib);
        ServerProcess server(exe, dir.path(), {std::to_string(freePort())}, {"FAKE_LVL_LOG=" + dir.file("calls.txt")});
        // Every row has to get this far: an editor library that is absent or refused does not keep
        // the server from starting.
        ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << row.what << "\n" << server.log();
        std::string log = server.log();
        EXPECT_TRUE(inOrder(log, row.logLines)) << row.what << "\n" << log;
        if (row.mapped) {
            EXPECT_TRUE(waitUntil(
                [&] { return readFile(dir.file("calls.txt")).find("LVL_start idle") != std::string::npos; }, 5000));
        }
        // The "108" and "missing entry" libraries do get loaded before they are refused, so false
        // here also demands that they were unloaded again.
        EXPECT_EQ(mapsLibrary(server.pid()), row.mapped) << row.what;
        std::string calls = readFile(dir.file("calls.txt"));
        if (row.calls.empty()) {
            EXPECT_EQ(calls, "") << row.what;
        } else if (!row.mapped) {
            // A refused library may have been asked for its version and nothing else, hence
            // exactly one line. The accepted one matches neither branch; its calls are checked in
            // the first test.
            EXPECT_EQ(lines(calls).size(), 1u) << row.what << "\n" << calls;
            EXPECT_EQ(calls.find(row.calls + " "), 0u) << row.what << "\n" << calls;
        }
        server.signal(SIGTERM);
        ExitStatus status = server.wait(5000);
        ASSERT_TRUE(status.exited) << row.what;
        EXPECT_EQ(status.code, 15) << row.what;
        log = server.log();
        EXPECT_EQ(log.find("LVL_stop() succeed") != std::string::npos, row.mapped) << row.what;
    }
}

TEST(Program, ExportsNoHelpersAndTheLibrariesOnlyEntryPoints) {
    std::string server = nmDefined(serverExe());
    for (const char *name : {"err_append", "log_append", "RA_fileOpen", "safe_strncpy", "LV_getDebugLevel"})
        EXPECT_EQ(server.find(std::string(" ") + name + "\n"), std::string::npos) << name << "\n" << server;
    for (const char *lib : {FAKE_LVL_109, FAKE_LVL_108, FAKE_LVL_NODIR}) {
        std::string symbols = nmDefined(lib);
        std::vector<std::string> names = lines(symbols);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(names.empty()) << lib;
        for (const std::string &line : names) {
            size_t space = line.rfind(' ');
            // nm prints address, type and name, so the name is what follows the last space:
            // "0000000000001139 T LVL_init" gives "LVL_init".
            std::string name = space == std::string::npos ? line : line.substr(space + 1);
            // rfind with position 0 can match only at the start, which makes this a test for the
            // prefix.
            EXPECT_EQ(name.rfind("LVL_", 0), 0u) << lib << ": " << line;
        }
        EXPECT_NE(symbols.find(" LVL_init\n"), std::string::npos) << lib;
    }
}
