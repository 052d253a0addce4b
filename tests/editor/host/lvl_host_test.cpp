// The real lvwebeditor.so bound by lvl_host as the server binds it, with the
// server's own RAM disk behind the record, one process per case.
#include "editor/host/lvl_host_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

using lvltest::HostCase;
using lvltest::HostRun;
using lvltest::settingsWith;
using srvtest::countOf;
using srvtest::inOrder;

namespace {

// A page of 600 bytes with a marker that must never reach a trace.
std::string dialogPage() {
    std::string page = "SECRETBYTES";
    while (page.size() < 600) page += static_cast<char>('a' + page.size() % 26);
    return page;
}

// The milliseconds of the "start returned <ms>" answers, in order.
std::vector<long> startReturns(const std::string &answers) {
    std::vector<long> ms;
    const std::regex returned("start returned ([0-9]+)");
    for (std::sregex_iterator it(answers.begin(), answers.end(), returned), end; it != end; ++it)
        ms.push_back(std::stol((*it)[1]));
    return ms;
}

} // namespace

TEST(LvlHost, InTheServersOrderTheDialogPageFindsNoRecord) {
    HostCase host;
    host.put("MsgBox.vad", dialogPage());
    const HostRun run = host.run("server 8081\ncalls\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_EQ(run.answers, "bound 109\nserver 1\n") << "no RAM-disk call";
    EXPECT_NE(run.out.find("WebEditorScadaSrv_RA_FileOpen() ERROR LVL_SCADASRVR_RA_fileOpen is NULL \n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" Failed to open MsgBox.vad in RA!\n"), std::string::npos) << run.out;
}

TEST(LvlHost, WithTheRecordFirstTheDialogPageReachesTheRamDisk) {
    HostCase host;
    host.put("MsgBox.vad", dialogPage());
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "2"}}));
    const HostRun run = host.run("record 8081\ninit\ncalls\ndump MsgBox.vad\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    const std::regex open("call open MsgBox.vad wb = (3[2-9]|[45][0-9]|6[0-3])\n");
    EXPECT_TRUE(std::regex_search(run.answers, open)) << run.answers;
    EXPECT_TRUE(inOrder(run.answers, {"init 1\n", "call open MsgBox.vad wb = ", "call write 256 = 256\n",
                                      "call write 256 = 256\n", "call write 88 = 88\n", "call close ",
                                      "dump MsgBox.vad 600 " + lvltest::hexOf(dialogPage()) + "\n"}))
        << run.answers;
    EXPECT_EQ(countOf(run.answers, "call "), 5u) << run.answers;
    const std::string log = host.log();
    EXPECT_TRUE(inOrder(log, {"WebEditorScadaSrv_RA_FileOpen() [MsgBox.vad]\n", " Load local file (MsgBox.vad)\n",
                              "WebEditorScadaSrv_RA_fileWrite() [", "WebEditorScadaSrv_RA_fileClose() [",
                              "LVL_init()\n"}))
        << log;
    EXPECT_EQ(log.find("SECRETBYTES"), std::string::npos);
}

TEST(LvlHost, VersionInitPortAndValues) {
    HostCase host;
    const HostRun run = host.run("version\nport\ninit\ninit\ninitialized\nrecord 8081\nport\nrecord 0\nport\n"
                                 "record -5\nport\nrecord null\nport\nread WREL.x 1\nread WREL.x 0\nread WREL.x -1\n"
                                 "read WREL.x 256 99\nread WREL.x null\nwrite WREL.x 5\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_EQ(run.answers, "bound 109\nversion 109\nport 80\ninit 1\ninit 1\ninitialized 1\nrecord 1\nport 8081\n"
                           "record 1\nport 80\nrecord 1\nport 80\nrecord 0\nport 80\nread 0 []\nread 0 []\n"
                           "read 0 []\nread 0 []\nread 0\nwrite 0\n");
    EXPECT_EQ(countOf(run.out, "WebEditorScadaSrvPortNbr() ERROR LVLib is not Inited\n"), 1u) << run.out;
}

TEST(LvlHost, ALongUrlIsCutAndLoggedByTheStart) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "1"}}));
    const HostRun run = host.run("server 80\nseturl " + std::string(300, 'a') + "\nstart\nsleep 100\nstop\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_TRUE(inOrder(run.answers, {"stopped\n", "start returned ", "joined\n"})) << run.answers;
    EXPECT_TRUE(inOrder(host.log(), {"LVL_init()\n", "LVL_setURL(" + std::string(300, 'a') + ")\n",
                                     "LVL_start() with " + std::string(259, 'a') + "\n", "LVL_stop()\n"}))
        << host.log();
}

TEST(LvlHost, TheBootDelayIsWaitedBeforeTheStart) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"debug_level", "2"}, {"boot_delay_sec", "1"}}));
    auto process = host.launch("server 80\nstart\nsleep 4000\nstop\njoin\n");
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(srvtest::waitUntil([&] { return host.log().find(" Sleep 1 sec, zzz...\n") != std::string::npos; },
                                   5000))
        << host.log();
    const Clock::time_point slept = Clock::now();
    ASSERT_TRUE(srvtest::waitUntil([&] { return host.log().find(" Ready to start.\n") != std::string::npos; }, 5000))
        << host.log();
    const double seconds = std::chrono::duration<double>(Clock::now() - slept).count();
    EXPECT_GE(seconds, 0.9);
    EXPECT_LE(seconds, 2.0 * srvtest::timeScale());
    EXPECT_TRUE(process->wait(10000).exited);
}

TEST(LvlHost, AStopEndsTheStartAlsoDuringTheBootDelay) {
    HostCase host;
    host.put("lvwebeditor.xml", settingsWith({{"boot_delay_sec", "3600"}}));
    const HostRun run = host.run("server 80\nstart\nsleep 300\nstop\njoin\nstart\njoin\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_TRUE(inOrder(run.answers, {"stopped\n", "start returned ", "joined\n", "start returned ", "joined\n"}))
        << run.answers;
    const std::vector<long> returns = startReturns(run.answers);
    ASSERT_EQ(returns.size(), 2u) << run.answers;
    EXPECT_GE(returns[0], 300);
    EXPECT_LE(returns[0], 300 + 1000 * static_cast<long>(srvtest::timeScale()))
        << "the stop ends the first start within 1 s";
    EXPECT_LE(returns[1], 500 * static_cast<long>(srvtest::timeScale())) << "a second start returns at once";
}

TEST(LvlHost, ARecordWithoutOneFunctionFailsOnlyThatOne) {
    HostCase host;
    host.put("MsgBox.vad", dialogPage());
    const HostRun run = host.run("record 8081 LVL_SCADASRVR_RA_fileWrite\ninit\ncalls\ndump MsgBox.vad\n");
    ASSERT_TRUE(run.status.exited) << run.answers;
    EXPECT_TRUE(inOrder(run.answers, {"init 1\n", "call open MsgBox.vad wb = ", "call close ",
                                      "call delete MsgBox.vad = 0\n", "dump MsgBox.vad none \n"}))
        << "a page the RAM disk did not take whole is not left behind: " << run.answers;
    EXPECT_EQ(countOf(run.answers, "call write"), 0u);
    EXPECT_EQ(countOf(run.out, "WebEditorScadaSrv_RA_fileWrite() ERROR LVL_SCADASRVR_RA_fileWrite is NULL \n"), 1u)
        << "the copy stops at the first failed write: " << run.out;
}
