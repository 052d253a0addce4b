// The real VarnWebServer with the real lvwebeditor.so in its working folder
// (the folder it is started in), spoken to over HTTP on 127.0.0.1.
#include "editor/host/lvl_host_util.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/vad_pages.h"
#include "editor/webeditor/html5_test_util.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <csignal>
#include <filesystem>
#include <thread>
#include <string>
#include <sys/stat.h>
#include <vector>

using lvltest::installLibrary;
using lvltest::kDefaultSettings;
using lvltest::settingsWith;
using srvtest::countOf;
using srvtest::readFile;
using srvtest::Served;

namespace {

// The server's settings with its logging and BASIC services off and the
// editor library enabled (its default).
const std::string kLibraryOn = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                               "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n";

// The library beside the server, with the library's settings file when given.
std::function<void(const Served &)> withLibrary(const std::string &settings = "") {
    // The settings string is captured by value because the returned function outlives the
    // parameter. With an empty string no settings file is written at all, which leaves the library
    // to create its own defaults.
    return [settings](const Served &served) {
        installLibrary(served.path(""));
        if (!settings.empty()) srvtest::writeFile(served.path("lvwebeditor.xml"), settings);
    };
}

// The struct starts zeroed and the result of stat is not looked at, so a file that is not there
// yields mode 0, inode 0 and time 0. Two such results would compare equal, which is why the tests
// also compare the file's content.
struct stat statOf(const std::string &path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
}

} // namespace

TEST(LvlServer, TheServerBindsTheLibraryWhichWritesItsDefaults) {
    // No settings are passed, so the folder holds no lvwebeditor.xml when the server starts and
    // whatever is found there later was written by the library.
    Served served(kLibraryOn, "", {}, {}, withLibrary());
    ASSERT_TRUE(served.started()) << served.log();
    const std::string info = srvtest::bodyOf(served.get("/cgi-bin/GetSrvInfo.exe"));
    // Both lines are searched for as one string, so the library's entry has to follow the
    // AUDITTRAIL entry directly.
    EXPECT_NE(info.find("AUDITTRAIL=1, V.1.0\r\nLVLIBWEBEDITOR=1, V.109\r\n"), std::string::npos) << info;
    const std::string settings = served.path("lvwebeditor.xml");
    EXPECT_EQ(readFile(settings), kDefaultSettings);
    // The mask 0777 strips the file type bits and leaves the permissions. Only the owner may read
    // or write, as this file holds passwords in plain text once they are configured.
    EXPECT_EQ(statOf(settings).st_mode & 0777, 0600u);
    EXPECT_FALSE(srvtest::fileExists(served.path("lvwebeditor_log.txt"))) << "debug_level 0 writes no log";
    const srvtest::ExitStatus status = served.stop(SIGTERM);
    EXPECT_TRUE(status.exited);
    // The expected exit code is the signal's own number, 15 on Linux, so a plain 0 would fail
    // here.
    EXPECT_EQ(status.code, SIGTERM);
}

// Uses a folder and server processes of its own instead of Served, because the same folder has to
// outlive two server runs.
TEST(LvlServer, ASecondRunLeavesTheSettingsFileUntouched) {
    srvtest::TempDir dir;
    installLibrary(dir.path());
    srvtest::writeFile(dir.file("VarnWebServ.xml"), srvtest::settingsFile(kLibraryOn));
    std::filesystem::create_directories(dir.file("HMI"));
    const std::string exe = srvtest::installServer(dir.path());
    struct stat first = {};
    for (int run = 0; run < 2; ++run) {
        // On the first run there is no log yet; remove then just returns false. On the second run
        // a log left in place would satisfy the wait below with the first run's line, and the
        // signal could arrive before the server is up.
        std::filesystem::remove(dir.file("VarnWebServ_log.txt")); // the start is waited for in it
        srvtest::ServerProcess server(exe, dir.path(), {std::to_string(srvtest::freePort())});
        ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
        server.signal(SIGTERM);
        EXPECT_EQ(server.wait(5000).code, SIGTERM);
        // Taken after the first process has ended, so any difference found later comes from the
        // second run.
        if (run == 0) first = statOf(dir.file("lvwebeditor.xml"));
    }
    const struct stat second = statOf(dir.file("lvwebeditor.xml"));
    EXPECT_EQ(readFile(dir.file("lvwebeditor.xml")), kDefaultSettings);
    // The inode changes when a file is written anew and renamed into place, the modification time
    // when it is rewritten in place. The nanoseconds matter because both runs can fall within the
    // same second.
    EXPECT_EQ(second.st_ino, first.st_ino) << "not replaced";
    EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
}

TEST(LvlServer, ASignalStopsTheServerAndTheLibraryLogsItsLife) {
    Served served(kLibraryOn, "", {}, {}, withLibrary(settingsWith({{"debug_level", "1"}})));
    ASSERT_TRUE(served.started()) << served.log();
    // The signal must not be sent before the library has started, or the start line expected in
    // its log could be missing.
    ASSERT_TRUE(served.waitForLog("VARN: WE LVL_start()\n"));
    const srvtest::ExitStatus status = served.stop(SIGTERM);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, SIGTERM);
    EXPECT_LT(status.seconds, 3.0 * srvtest::timeScale());
    // The log is read only after the process has ended; before that the LVL_stop() line need not
    // be in it.
    const std::string log = readFile(served.path("lvwebeditor_log.txt"));
    EXPECT_TRUE(srvtest::inOrder(
        log, {"LVL_init()\n", "LVL_start() with txdefault/webeditor/InteriorProject.html\n", "LVL_stop()\n"}))
        << log;
}

TEST(LvlServer, TheLogBeginsWithItsMarkAndMasksEverySecret) {
    // The four secrets share the prefix Zq9, so one search for it finds a leak of any of them,
    // while the last letter tells which one leaked.
    Served served(kLibraryOn, "", {}, {},
                  withLibrary(settingsWith({{"debug_level", "1"},
                                            {"tesk_pass", "Zq9a"},
                                            {"proxy_pass", "Zq9b"},
                                            {"http_pass", "Zq9c"},
                                            {"cookie", "s=Zq9d"}})));
    ASSERT_TRUE(served.started()) << served.log();
    served.stop(SIGTERM);
    const std::string log = readFile(served.path("lvwebeditor_log.txt"));
    ASSERT_GE(log.size(), 4u);
    // The mark is the three byte UTF-8 byte order mark, EF BB BF, followed at once by the bracket
    // that opens the first entry.
    EXPECT_EQ(log.substr(0, 4), "\xEF\xBB\xBF[");
    EXPECT_NE(log.find("]\n \nStart DORer_OvuDerari (Linux)...\n\n"), std::string::npos) << log;
    for (const char *name : {"- tesk_pass", "- proxy_pass", "- http_pass", "- cookie"}) {
        const size_t at = log.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        const size_t end = log.find('\n', at);
        // A colon, a space, a quote, four stars and a quote make 8 characters before the line end,
        // 9 with it. The cookie has six characters and is masked with four stars like the rest, so
        // the mask does not give away a length.
        EXPECT_EQ(log.substr(end - 8, 9), ": \"****\"\n") << name;
    }
    EXPECT_EQ(log.find("Zq9"), std::string::npos);
    EXPECT_EQ(served.out().find("Zq9"), std::string::npos);
    // The settings file has to keep the real values, one hit for each of the four entries. Masking
    // applies to what is logged, not to what is stored.
    EXPECT_EQ(countOf(readFile(served.path("lvwebeditor.xml")), "Zq9"), 4u) << "stored as they were";
}

namespace {

// Drops the status line and headers, so a 503 with an empty body comes back as an empty string.
// That differs from the "0" given for a name without a value, and callers use the difference to
// tell not ready from not set.
std::string valueOf(const Served &served, const std::string &query) {
    return srvtest::bodyOf(served.get("/cgi-bin/" + query));
}

// The editor's data server answers once the library has started.
bool dataServerReady(const Served &served) {
    // The probe name is never written, so "0" can only mean that the data server is answering. A
    // read enters no name, so polling leaves nothing behind that a later check could trip over.
    return srvtest::waitUntil([&] { return valueOf(served, "readVal.exe?WREL.probe") == "0"; }, 3000);
}

} // namespace

TEST(LvlServer, EditorValuesAreKeptWrittenAndReadBack) {
    Served served(kLibraryOn, "", {}, {}, [](const Served &s) {
        withLibrary()(s);
        // The second value contains an equals sign, so the line has to be split at the first one:
        // name WREL.t, value a=b. The comment line between the two entries must not end the
        // reading of the file.
        srvtest::writeFile(s.path("init_ppo.ini"), "WREL.s=5\n#c\nWREL.t=a=b\n");
    });
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(dataServerReady(served));
    EXPECT_EQ(valueOf(served, "writeVal.exe?WREL.foo+hello"), "hello");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.foo"), "hello");
    // The .cgi form separates name and value with an equals sign where the .exe form above uses a
    // plus. The %20 has to be decoded to a space before the value is stored.
    valueOf(served, "writeVal.cgi?WREL.b=x%20y");
    EXPECT_EQ(valueOf(served, "readVal.cgi?WREL.b"), "x y");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.never"), "0");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.never"), "0") << "a read enters nothing";
    valueOf(served, "writeVal.exe?WREL.long+" + std::string(300, 'a'));
    // A value is cut at 255 characters: of the 300 sent, the last 45 are dropped.
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.long"), std::string(255, 'a'));
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.s"), "5");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.t"), "a=b");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.S"), "5") << "names compared without case";
}

TEST(LvlServer, DuringTheBootDelayValuesAnswerAtOnce) {
    Served served(kLibraryOn, "", {}, {}, [](const Served &s) {
        withLibrary(settingsWith({{"boot_delay_sec", "5"}}))(s);
        srvtest::writeFile(s.path("init_ppo.ini"), "WREL.s=5\n");
    });
    ASSERT_TRUE(served.started()) << served.log();
    // The clock runs over both requests that follow, the refused read and the server's own
    // information page.
    const auto began = std::chrono::steady_clock::now();
    const std::string early = served.get("/cgi-bin/readVal.exe?WREL.s");
    EXPECT_EQ(srvtest::statusLine(early), "HTTP/1.1 503 Service Unavailable") << "not initialised yet: " << early;
    EXPECT_EQ(srvtest::headerOf(early, "Retry-After"), "1");
    EXPECT_EQ(srvtest::bodyOf(early), "");
    EXPECT_NE(valueOf(served, "GetSrvInfo.exe").find("LVLIBWEBEDITOR=1"), std::string::npos);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    // The first request may be held for a short wait before it gets its 503. The limit of half a
    // second for both is far below the 5 s boot delay, so neither can have waited for the start to
    // finish.
    EXPECT_LT(static_cast<double>(ms), 500 * srvtest::timeScale());
    // The start has outlasted one wait: the next request is not held again.
    const auto writeBegan = std::chrono::steady_clock::now();
    const std::string write = served.get("/cgi-bin/writeVal.exe?WREL.s+7");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - writeBegan).count(),
              0.2 * srvtest::timeScale());
    EXPECT_EQ(srvtest::statusLine(write), "HTTP/1.1 503 Service Unavailable") << "never an echo: " << write;
    // The start reads init_ppo.ini after its 5 s delay; how soon after
    // depends on the machine's load.
    std::string value;
    // The value has to end up as the 5 from init_ppo.ini and not the 7 sent above: a write
    // answered with 503 must not be applied later either.
    EXPECT_TRUE(srvtest::waitUntil(
        [&] {
            value = valueOf(served, "readVal.exe?WREL.s");
            return value == "5";
        },
        10000))
        << value;
}

namespace {

int statusOf(const std::string &reply) {
    // rfind with position 0 tests for a prefix only. The prefix has 9 characters, so atoi begins
    // at the code and stops at the space after it: "HTTP/1.1 503 Service Unavailable" gives 503.
    // An empty or foreign reply gives 0, which matches no expected status.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

} // namespace

// The server opens its port before the library's start has reached its
// values. A write at the very first accept is either kept (answered with its
// value, read back then and after the start) or answered as not taken (503
// with Retry-After); a read is never an empty 200 in between. 50 fresh
// starts, five folders side by side.
TEST(LvlServer, AtTheFirstAcceptAnEditorWriteIsKeptOrAnsweredAsNotTaken) {
    std::atomic<int> taken{0};
    std::atomic<int> later{0};
    std::mutex portsLock;
    std::set<int> ports; // of the servers that run: a worker never takes another's
    const auto ownPort = [&] {
        for (;;) {
            const int port = srvtest::freePort();
            std::lock_guard<std::mutex> hold(portsLock);
            // A free port stays free until the server binds it, so two workers can be offered the
            // same number. insert reports false for a number already in the set, and the loop then
            // asks for another.
            if (ports.insert(port).second) return port;
        }
    };
    // Every folder is made before any server starts: a program copied while
    // another thread forks could not be run (its file still open for writing
    // in the child).
    std::vector<std::unique_ptr<srvtest::TempDir>> dirs;
    std::vector<std::string> exes;
    for (int worker = 0; worker < 5; ++worker) {
        // The folders are held by pointer, so a reference to one stays valid when the vector
        // grows.
        dirs.push_back(std::make_unique<srvtest::TempDir>());
        const srvtest::TempDir &dir = *dirs.back();
        installLibrary(dir.path());
        srvtest::writeFile(dir.file("VarnWebServ.xml"), srvtest::settingsFile(kLibraryOn));
        std::filesystem::create_directories(dir.file("HMI"));
        exes.push_back(srvtest::installServer(dir.path()));
    }
    // Runs on a worker thread, ten starts one after the other in that worker's folder. The vectors
    // of folders and programs are only read from here on and need no lock; the port set does. A
    // failed ASSERT leaves this function only, not the whole test.
    const auto starts = [&](int worker) {
        const srvtest::TempDir &dir = *dirs[static_cast<size_t>(worker)];
        const std::string &exe = exes[static_cast<size_t>(worker)];
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE(worker * 10 + run);
            const int port = ownPort();
            srvtest::ServerProcess server(exe, dir.path(), {std::to_string(port)});
            // Each start has a value of its own, for example v34 for worker 3 in run 4. The ten
            // runs of a worker share a folder, so a value carried over from an earlier run would
            // be noticed.
            const std::string value = "v" + std::to_string(worker * 10 + run);
            const std::string write = "GET /cgi-bin/writeVal.exe?WREL.k+" + value + " HTTP/1.1\r\n\r\n";
            std::unique_ptr<srvtest::Client> client;
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(srvtest::scaledMs(5000));
            // Tries a new connection every millisecond until one takes the request, to hit the
            // moment the port opens. Waiting for the log line instead would miss the span this
            // test is about. If the deadline passes, client is null and the ASSERT below reports
            // the server's log.
            while (std::chrono::steady_clock::now() < deadline) {
                client = std::make_unique<srvtest::Client>(port);
                if (client->send(write)) break;
                client.reset();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_NE(client, nullptr) << server.log();
            // The answer to the write is read before the read is sent on the same connection, so
            // the two replies cannot be mixed up.
            const std::string written = client->next();
            const std::string read = client->ask("GET /cgi-bin/readVal.exe?WREL.k HTTP/1.1\r\n\r\n");
            const bool kept = statusOf(written) == 200;
            if (kept) {
                ++taken;
                EXPECT_EQ(srvtest::bodyOf(written), value);
                EXPECT_EQ(statusOf(read), 200) << read;
                EXPECT_EQ(srvtest::bodyOf(read), value) << read;
            } else {
                ++later;
                EXPECT_EQ(srvtest::statusLine(written), "HTTP/1.1 503 Service Unavailable") << written;
                EXPECT_EQ(srvtest::headerOf(written, "Retry-After"), "1");
                // The start may finish between the two requests, so after a refused write the read
                // may already succeed. It must then give "0", neither the refused value nor an
                // empty body.
                if (statusOf(read) == 200)
                    EXPECT_EQ(srvtest::bodyOf(read), "0") << "ready by then, nothing stored";
                else
                    EXPECT_EQ(statusOf(read), 503) << read;
            }
            // Once the start is through, what was taken is still there.
            srvtest::GetReply after;
            EXPECT_TRUE(srvtest::waitUntil(
                [&] {
                    after = srvtest::getReply(port, "/cgi-bin/readVal.exe?WREL.k");
                    return after.status == 200;
                },
                10000));
            // A write that was taken must survive the rest of the start, including the loading of
            // initial values. One that was refused must not show up afterwards.
            EXPECT_EQ(after.body, kept ? value : "0");
            server.signal(SIGTERM);
            server.wait(5000);
            // The port is given back only after the server has been waited for; another worker
            // could otherwise pick it while this server still holds it.
            std::lock_guard<std::mutex> hold(portsLock);
            ports.erase(port);
        }
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 5; ++worker) workers.emplace_back(starts, worker);
    for (std::thread &t : workers) t.join();
    // Five workers with ten starts each make 50. A worker that left early through an ASSERT makes
    // the sum fall short. How the 50 divide depends on timing, so the split is printed and not
    // checked.
    EXPECT_EQ(taken + later, 50);
    std::printf("at the first accept: %d taken, %d answered 503\n", taken.load(), later.load());
}

// A command that refuses its name is answered with the error, never with
// the echo of the value it did not take; a name it takes is answered as ever.
TEST(LvlServer, AnEditorCommandThatRefusesItsNameAnswersTheError) {
    Served served(kLibraryOn, "", {}, {}, withLibrary(settingsWith({{"boot_delay_sec", "0"}})));
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(dataServerReady(served));
    // The encoded %2F becomes a slash, so "..%2F..%2Fescaped" would lead out of the folder. Two
    // entries, projectName[1 with p and currentProjectViewName[9 with v.vad, carry harmless
    // values, so there it is the index that has to be refused.
    for (const char *query : {"writeVal.exe?WREL.projectName[1+..%2F..%2Fescaped",
                              "writeVal.exe?WREL.projectName[0+..%2F..%2Fescaped", "writeVal.exe?WREL.projectName[1+p",
                              "writeVal.exe?WREL.currentProjectViewName[9+v.vad",
                              "writeVal.exe?WREL.currentProjectViewName[0+..%2Fv.vad",
                              "writeVal.exe?WREL.addPainter+..%2Fup", "writeVal.cgi?WREL.genForegroundName=a%2Fb",
                              "writeVal.exe?WREL.webeditorGenerateHtmlFileName+..%2Fx.html"}) {
        const std::string reply = served.get(std::string("/cgi-bin/") + query);
        EXPECT_EQ(srvtest::statusLine(reply), "HTTP/1.1 500 General Error") << query << "\n" << reply;
    }
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.webeditorGenerateHtmlFileName"), "entry.html") << "unchanged";
    // The counterpart to the refusals: the same command with index 0 and a plain name is taken and
    // echoes its value.
    const std::string taken = served.get("/cgi-bin/writeVal.exe?WREL.projectName[0+demo");
    EXPECT_EQ(srvtest::statusLine(taken), "HTTP/1.1 200 OK") << taken;
    EXPECT_EQ(srvtest::bodyOf(taken), "demo");
    EXPECT_EQ(valueOf(served, "writeVal.exe?WREL.webeditorGenerateHtmlFileName+x.html"), "x.html");
}

// The cache of names no editor table knows holds 5,000 names; a new name
// beyond is refused (and only that one), while the editor's own values keep
// their room.
TEST(LvlServer, AFullNameCacheRefusesNewNamesAndKeepsTheEditorsOwn) {
    Served served(kLibraryOn, "", {}, {}, withLibrary(settingsWith({{"boot_delay_sec", "0"}})));
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(dataServerReady(served));
    // One connection serves the more than 10,000 requests of this test, which saves a connect for
    // each.
    srvtest::Client client(served.port());
    const auto ask = [&](const std::string &query) {
        return client.ask("GET /cgi-bin/" + query + " HTTP/1.1\r\n\r\n");
    };
    // Stays -1 until a write is refused. The bound of 20000 ends the loop even if no write ever
    // is, and the check for 5000 then fails on the -1.
    int refused = -1;
    for (int i = 0; i < 20000 && refused < 0; ++i) {
        const std::string reply = ask("writeVal.exe?WREL.n" + std::to_string(i) + "+" + std::to_string(i));
        if (statusOf(reply) != 200) {
            ASSERT_EQ(srvtest::statusLine(reply), "HTTP/1.1 500 General Error") << i << "\n" << reply;
            refused = i;
        } else {
            ASSERT_EQ(srvtest::bodyOf(reply), std::to_string(i));
        }
    }
    // Names n0 to n4999 fill the 5,000 places, so n5000 is the first to be refused. The exact
    // number also shows that the probe reads before the loop took no place; one entered name would
    // move the refusal to 4999.
    ASSERT_EQ(refused, 5000);
    int lost = 0;
    // Every held name is read back, to show that the refusal pushed none of them out. Misses are
    // counted, so a broken cache gives one failure and not thousands.
    for (int i = 0; i < refused; ++i)
        if (srvtest::bodyOf(ask("readVal.exe?WREL.n" + std::to_string(i))) != std::to_string(i)) ++lost;
    EXPECT_EQ(lost, 0);
    // The refused name must read like one never written; its value would have been "5000".
    EXPECT_EQ(srvtest::bodyOf(ask("readVal.exe?WREL.n5000")), "0");
    EXPECT_EQ(statusOf(ask("writeVal.exe?WREL.n5001+1")), 500);
    EXPECT_EQ(srvtest::bodyOf(ask("writeVal.exe?WREL.n7+changed")), "changed") << "a held name takes new values";
    EXPECT_EQ(srvtest::bodyOf(ask("readVal.exe?WREL.n7")), "changed");
    // playVar and setGrid are the editor's own names. They must still take and return values while
    // the cache for unknown names is full.
    const std::string play = ask("writeVal.exe?WREL.playVar+7");
    EXPECT_EQ(statusOf(play), 200) << play;
    EXPECT_EQ(srvtest::bodyOf(ask("readVal.exe?WREL.playVar")), "7");
    EXPECT_EQ(srvtest::bodyOf(ask("writeVal.exe?WREL.setGrid+20")), "20");
    EXPECT_EQ(srvtest::bodyOf(ask("readVal.exe?WREL.setGrid")), "20");
}

TEST(LvlServer, EditorNamesCarryReferences) {
    Served served(kLibraryOn, "", {}, {}, withLibrary());
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(dataServerReady(served));
    EXPECT_EQ(valueOf(served, "writeVal.exe?WREL.v16+hello"), "hello");
    // The %2B stands for a plus sign inside the name, as a bare plus would end the name in a
    // write. The name with the reference must reach the same value as the plain WREL.v16, first
    // for reading and then, below, for writing.
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.v2*@COP_7@%2B1"), "hello");
    valueOf(served, "writeVal.exe?WREL.v2*@COP_7@%2B1+X");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.v16"), "X");
}

// The refresh loop runs beside the request thread: values and the server's
// own answers keep coming while it cycles, from the end of its boot delay on.
TEST(LvlServer, ValuesAnswerWhileTheRefreshLoopRuns) {
    Served served(kLibraryOn, "", {}, {}, withLibrary(settingsWith({{"boot_delay_sec", "3"}})));
    ASSERT_TRUE(served.started()) << served.log();
    // Returns the seconds a request took and hands its body back through the pointer, so that one
    // call serves both the timing and the content checks.
    auto timed = [&](const std::string &query, std::string *body) {
        const auto began = std::chrono::steady_clock::now();
        *body = valueOf(served, query);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    std::string body;
    EXPECT_LT(timed("GetSrvInfo.exe", &body), 1.0 * srvtest::timeScale());
    EXPECT_NE(body.find("LVLIBWEBEDITOR=1"), std::string::npos);
    EXPECT_LT(timed("readVal.exe?WREL.a", &body), 1.0 * srvtest::timeScale());
    EXPECT_EQ(body, "") << "not initialised during the delay (503)";
    ASSERT_TRUE(srvtest::waitUntil([&] { return valueOf(served, "readVal.exe?WREL.probe") == "0"; },
                                   static_cast<int>(10000 * srvtest::timeScale())));

    // Both are shared between running threads and therefore atomic: clients and poller count into
    // wrong, and the poller reads done while this thread sets it.
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        // The index is captured by value because the loop changes it while the thread runs; the
        // rest is captured by reference and outlives the threads, which are joined below.
        clients.emplace_back([&, c] {
            const std::string name = "WREL.client" + std::to_string(c);
            for (int i = 0; i < 500; ++i) {
                // The ranges of the clients do not overlap: client 0 writes 0 to 499, client 3
                // writes 3000 to 3499. A value that strayed over from another client is therefore
                // seen as wrong. Each name has a single writer, so nothing may change it between
                // the write and the read.
                const std::string value = std::to_string(c * 1000 + i);
                valueOf(served, "writeVal.exe?" + name + "+" + value);
                if (valueOf(served, "readVal.exe?" + name) != value) ++wrong;
            }
        });
    }
    // These two need no atomics: only the poller writes them, and they are read after it has been
    // joined.
    double slowest = 0;
    int polls = 0;
    std::thread poller([&] {
        while (!done) {
            std::string info;
            const double seconds = timed("GetSrvInfo.exe", &info);
            if (info.find("LVLIBWEBEDITOR=1") == std::string::npos) ++wrong;
            slowest = std::max(slowest, seconds);
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (std::thread &t : clients) t.join();
    // Set only after all clients are through, so the polling covers the whole time of the load.
    done = true;
    poller.join();
    EXPECT_EQ(wrong.load(), 0);
    // Without a single poll slowest would stay 0 and the time limit below would pass with nothing
    // measured.
    EXPECT_GT(polls, 0);
    EXPECT_LT(slowest, 1.0 * srvtest::timeScale());
    const srvtest::ExitStatus status = served.stop(SIGTERM);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, SIGTERM);
    // Collected after the stop, so that reports a sanitizer prints as the process ends are
    // included. The two searches below match the wording of such reports and find nothing to match
    // in a build without sanitizers.
    const std::string out = served.out() + served.log();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out.substr(0, 2000);
}

// At its start the library opens the first listed project: its archive
// unpacked into the working folder, the browser scripts refreshed from the
// install folder and the missing PPO list copied from the template, all
// before the first editor value answers.
TEST(LvlServer, TheFirstListedProjectIsOpenBeforeValuesAnswer) {
    // Writes a number as four bytes, highest first: the page size 3 becomes 00 00 00 03.
    const auto u32 = [](size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const std::string page = "i#\xFF";
    // The archive is a count of one, the file name with a closing zero byte, the size and then the
    // content. The zero is added as a string of length 1, because appending the literal "\0" would
    // add nothing.
    const std::string archive = u32(1) + "view1.vad" + std::string(1, '\0') + u32(page.size()) + page;
    Served served(kLibraryOn, "", {}, {}, [&](const Served &s) {
        withLibrary(settingsWith({{"boot_delay_sec", "0"}}))(s);
        // The one-letter contents serve as marks: they tell in the checks below which source file
        // a copy came from.
        s.put("txdefault/webeditor/hmi_min.js", "A");
        s.put("txdefault/webeditor/InteriorProject.tcr", "T");
        s.put("txdefault/webeditor/working/webeditorprjlist.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<WEBEDITOR_PRJLISTCFG>\n"
              "\t<webeditorprjs>\n\t\t<version>1</version>\n\t\t<prjlist>\n\t\t<prj>\n\t\t\t<name>demo</name>\n"
              "\t\t\t<descriptor></descriptor>\n\t\t</prj>\n\t\t</prjlist>\n\t</webeditorprjs>\n"
              "</WEBEDITOR_PRJLISTCFG>\n");
        s.put("txdefault/webeditor/working/demo.txp", archive);
        // An outdated script already in the working folder, which the start must overwrite with
        // the installed one.
        s.put("txdefault/webeditor/working/hmi_min.js", "old");
    });
    ASSERT_TRUE(served.started()) << served.log();
    std::string value;
    ASSERT_TRUE(srvtest::waitUntil(
        [&] {
            value = valueOf(served, "readVal.exe?WREL.q");
            return value == "0";
        },
        5000))
        << value;
    const std::string working = served.path("HMI/txdefault/webeditor/working/");
    // Checked without any further waiting: the answer "0" above has to mean that the files are
    // already in place.
    EXPECT_EQ(readFile(working + "view1.vad"), page);
    EXPECT_EQ(readFile(working + "hmi_min.js"), "A");
    EXPECT_EQ(readFile(working + "demo.tcr"), "T");
}

namespace {

// A painter element of version 105 at (10, 20) of 30 x 40 with its body.
std::string shapeElement(const char *className, const std::string &bytes) {
    // substr(1) drops the byte the page builder puts first, so that what is left can be placed
    // inside another page with raw. The body bytes follow directly after the class name.
    return vadtest::Page(0).byte(23).mb(0x09).pair(10, 20).pair(30, 40).utf(className).bytes().substr(1) + bytes;
}

std::string emptyPage() { return vadtest::Page(105).byte(16).pair(800, 480).end().bytes(); }

} // namespace

// The editor's own pages, read at its start between its background and
// foreground pages, become SVG views in the server's RAM disk, with the
// shapes, text fields and event painters they hold.
TEST(LvlServer, TheEditorsPagesBecomeViewsOfTheirShapes) {
    using namespace bodytest;
    const std::string none = body(105, 8, {});
    // The three corners are (10, 60), (40, 60) and (25, 20). The view's script must list them by
    // axis, x as 10, 40, 25 and y as 60, 60, 20, which is the last part searched for below.
    const std::string points = vadtest::Page(0).mb(3).pair(10, 60).pair(40, 60).pair(25, 20).bytes().substr(1);
    const std::string page =
        vadtest::Page(105)
            .byte(16)
            .pair(800, 480)
            .raw(shapeElement("XRectangleP", none))
            .raw(shapeElement("XLineP", none + vadtest::Page(0).pair(10, 20).bytes().substr(1)))
            .raw(shapeElement("XOvalP", none))
            .raw(shapeElement("XPolygoneP", none + points))
            .raw(shapeElement("XPolylineP", none + points))
            .raw(shapeElement("TextFieldP", body(105, 8, {action(105, 0, 1, 3, info(105, 3, ""), info(105, 3, ""))},
                                                 {repaint(105, 0, 5, info(105, 5, "v"))})))
            .raw(shapeElement("EventP", body(105, 8, {action(105, 0, 4, 2, info(105, 5, "A"), info(105, 3, "1"))})))
            .end()
            .bytes();
    Served served(kLibraryOn, "", {}, {}, [&](const Served &s) {
        withLibrary(settingsWith({{"boot_delay_sec", "0"}}))(s);
        // Background and foreground hold no elements, so every shape in the finished view comes
        // from Languages.vad.
        s.put("txdefault/webeditor/backgroundSP.vad", emptyPage());
        s.put("txdefault/webeditor/foregroundSP.vad", emptyPage());
        s.put("txdefault/webeditor/Languages.vad", page);
    });
    ASSERT_TRUE(served.started()) << served.log();
    std::string reply;
    ASSERT_TRUE(srvtest::waitUntil(
        [&] {
            reply = served.get("/txdefault/webeditor/Languages_vad.svg");
            return reply.rfind("HTTP/1.1 200", 0) == 0;
        },
        10000))
        << reply;
    EXPECT_NE(reply.find("Content-Type: image/svg+xml\r\n"), std::string::npos) << reply.substr(0, 400);
    const std::string svg = srvtest::bodyOf(reply);
    // The polygon and the polyline get the same points and the same korvidPolygon class, and
    // differ in their numbers 8 and 13. The ids 5 and 6 match the places of the text field and the
    // event painter on the page, counted from 0.
    for (const char *part : {"class=\"tx_pty_1 korvidRectangle\">\n</g>\n", "class=\"tx_pty_2 korvidLine\">\n<line ",
                             "class=\"tx_pty_7 korvidOval\">\n<g id=\"tx_obj_",
                             "class=\"tx_pty_8 korvidPolygon\"", "class=\"tx_pty_13 korvidPolygon\"",
                             "class=\"tx_pty_5 korvidTextField\"", "_rpn_esrc\"", "class=\"tx_pty_1\" visibility=\"hidden\">",
                             "this.activateEditMode(false);", "ptId: 5,", "ptId: 6,", "_onGain()",
                             ", arrLen: 3, arrX: [10,40,25], arrY: [60,60,20]}));"})
        EXPECT_NE(svg.find(part), std::string::npos) << part << "\n" << svg;
    // The parts could all be present in a broken file, so the whole view is also parsed as XML and
    // its script as JavaScript.
    EXPECT_TRUE(h5test::xmlAccepts(svg));
    EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(svg)));
}

// Each of the editor's own pages becomes a view of its own shapes, also
// without the background page that the boot loads under each of them.
TEST(LvlServer, WithoutTheBackgroundPageEachEditorPageIsAViewOfItsOwn) {
    using namespace bodytest;
    const std::string rectangle = vadtest::Page(105)
                                      .byte(16)
                                      .pair(800, 480)
                                      .raw(shapeElement("XRectangleP", body(105, 8, {})))
                                      .end()
                                      .bytes();
    static const char *const kOthers[] = {"Projects", "StartPage1", "Wizard1", "pingpong"};
    Served served(kLibraryOn, "", {}, {}, [&](const Served &s) {
        withLibrary(settingsWith({{"boot_delay_sec", "0"}}))(s);
        // Only the foreground page is supplied; backgroundSP.vad is left out on purpose, so
        // loading it cannot clear away what the page before it left.
        s.put("txdefault/webeditor/foregroundSP.vad", emptyPage());
        s.put("txdefault/webeditor/Languages.vad", rectangle);
        for (const char *page : kOthers) s.put(std::string("txdefault/webeditor/") + page + ".vad", emptyPage());
    });
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(dataServerReady(served));
    const auto svgOf = [&](const std::string &page) {
        return srvtest::bodyOf(served.get("/txdefault/webeditor/" + page + "_vad.svg"));
    };
    // The closing quote in the search ties the match to the end of the class attribute. Exactly
    // one hit is expected, as the page holds one rectangle.
    EXPECT_EQ(countOf(svgOf("Languages"), "korvidRectangle\""), 1u) << svgOf("Languages");
    for (const char *page : kOthers) {
        const std::string svg = svgOf(page);
        EXPECT_TRUE(h5test::xmlAccepts(svg)) << page;
        // These pages are empty, so a rectangle here would be left over from Languages; the check
        // for tx_obj_0 extends this to an object of another kind.
        EXPECT_EQ(svg.find("korvidRectangle"), std::string::npos) << page << "\n" << svg;
        EXPECT_EQ(svg.find("tx_obj_0"), std::string::npos) << page;
    }
}

// The editor surface as browsers fetch it: the shipped editor pages in the
// HMI folder, the views the boot writes into the RAM disk served whole and
// never from a cache.
TEST(LvlServer, TheBootsViewsAreServedFreshEveryTime) {
    Served served(kLibraryOn, "", {}, {}, [](const Served &s) {
        withLibrary()(s);
        for (const auto &entry : std::filesystem::directory_iterator(VARN_DEMO_EDITOR_PAGES))
            s.put("txdefault/webeditor/" + entry.path().filename().string(), readFile(entry.path().string()));
    });
    ASSERT_TRUE(served.started()) << served.log();
    ASSERT_TRUE(dataServerReady(served));
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.isModifiedCounter"), "1");
    EXPECT_EQ(valueOf(served, "readVal.exe?WREL.loadCatalog"), "Blocks") << "the KVANT gallery's catalog";
    for (const char *view : {"Languages", "Projects", "StartPage1", "Wizard1", "pingpong", "loadCatalogP", "delta",
                             "deltajs"}) {
        SCOPED_TRACE(view);
        const std::string path = std::string("/txdefault/webeditor/") + view + "_vad.svg";
        const std::string first = served.get(path);
        ASSERT_EQ(srvtest::statusLine(first), "HTTP/1.1 200 OK") << first;
        EXPECT_EQ(srvtest::headerOf(first, "Content-Type"), "image/svg+xml");
        // The line ends on both sides make the search match a whole header line and not part of a
        // longer one.
        EXPECT_NE(first.find("\r\nPragma: no-cache\r\n"), std::string::npos) << first;
        EXPECT_NE(first.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << first;
        EXPECT_EQ(first.find("Last-Modified"), std::string::npos);
        const std::string body = srvtest::bodyOf(first);
        // deltajs is served under an svg name and type like the others, but its body is bare
        // JavaScript, so it is not parsed as XML.
        if (std::string(view) == "deltajs") {
            EXPECT_TRUE(h5test::jsAccepts(body));
        } else {
            EXPECT_TRUE(h5test::xmlAccepts(body));
            EXPECT_TRUE(h5test::jsAccepts(h5test::scriptOf(body)));
        }
        // The view was written before the first answer's Date, so a server that honours
        // If-Modified-Since could reply 304 without a body. The full 200 with the same body is
        // required instead.
        const std::string again = served.get(path, "If-Modified-Since: " + srvtest::headerOf(first, "Date") + "\r\n");
        EXPECT_EQ(srvtest::statusLine(again), "HTTP/1.1 200 OK");
        EXPECT_EQ(srvtest::bodyOf(again), body);
    }
}
