// The real VarnWebServer with the real lvwebeditor.so under a short load of
// value CGIs and editor commands from several clients at once: every answer
// comes, and the server stops on SIGTERM with nothing on its error stream.
// Built on its own, so that the ThreadSanitizer stage of CI builds and runs
// just this beside the product (the server's locks, its threads and the
// library's thread meet here); LOAD_SECONDS (3 by default) sets the time.
#include "editor/host/lvl_host_util.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using srvtest::Served;

namespace {

const std::string kSettings = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                              "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n";

int loadSeconds() {
    const char *text = std::getenv("LOAD_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3;
}

// One client's round: value CGIs of the data server's own names, the
// stored values and the editor's variables, and editor commands that write
// files of the working folder.
std::vector<std::string> roundOf(int client, int round) {
    const std::string n = std::to_string(client);
    const std::string v = std::to_string(round);
    return {
        "/cgi-bin/writeVal.exe?obrix:TXFS.load" + n + "+" + v,
        "/cgi-bin/readVal.exe?obrix:TXFS.load" + n,
        "/cgi-bin/readVal.exe?Temp1",
        "/cgi-bin/writeVal.exe?WREL.setGrid+" + std::to_string(round % 50),
        "/cgi-bin/readVal.exe?WREL.setGrid",
        "/cgi-bin/writeVal.exe?WREL.lang" + std::to_string(client % 4 + 1) + "[1+w" + v,
        "/cgi-bin/readVal.exe?WREL.lang1[1",
        "/cgi-bin/writeVal.exe?WREL.saveHTMLTags+1",
        "/cgi-bin/writeVal.exe?WREL.readVarList+0",
        "/cgi-bin/readVal.exe?WREL.maxVar",
        "/cgi-bin/GetSrvInfo.exe",
        "/page.html",
    };
}

} // namespace

TEST(ServerLibraryLoad, ValueCgisAndEditorCommandsFromSeveralClients) {
    Served served(kSettings, "", {}, {}, [](const Served &s) {
        lvltest::installLibrary(s.path(""));
        std::filesystem::create_directories(s.path("HMI/txdefault/webeditor/working"));
        srvtest::writeFile(s.path("HMI/page.html"), std::string(1024, 'p'));
    });
    const auto errors = [&] { return srvtest::readFile(served.path("stderr.txt")); };
    ASSERT_TRUE(served.started()) << served.log() << errors();
    ASSERT_TRUE(srvtest::waitUntil(
        [&] { return srvtest::getReply(served.port(), "/cgi-bin/readVal.exe?WREL.probe").body == "0"; }, 10000))
        << "the library's values never answered: " << errors();

    constexpr int kClients = 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(loadSeconds());
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
                for (const std::string &path : roundOf(c, round)) {
                    if (srvtest::getReply(served.port(), path, 10000).status == 200)
                        ++answered;
                    else
                        ++failed;
                }
            }
        });
    }
    for (std::thread &t : clients) t.join();
    EXPECT_EQ(failed.load(), 0) << "of " << answered.load() + failed.load() << " requests";
    EXPECT_GT(answered.load(), 0);

    const srvtest::ExitStatus status = served.stop(SIGTERM);
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, SIGTERM);
    EXPECT_EQ(errors().find("Sanitizer"), std::string::npos) << errors();
}
