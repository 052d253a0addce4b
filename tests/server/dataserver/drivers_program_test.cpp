// The real VarnWebServer in a temporary folder with a driver list, seen by a
// client over readVal and writeVal: the list loads before the listener
// opens, the drivers run every cycle and take their writes, and a long cycle
// does not hold up a stop.
#include "server/served.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;

namespace {

using Reply = GetReply;

Reply get(int port, const std::string &path) { return getReply(port, path); }

// The server in a folder of its own with its "VarnCfg.csv".
class DriverServer {
  public:
    explicit DriverServer(const char *cfg) : port_(freePort()) {
        const std::string exe = installServer(dir_.path());
        const std::string config = dir_.path() + "/HMI/KorvidAlrTrd/Config";
        std::filesystem::create_directories(config);
        writeFile(config + "/VarnCfg.csv", cfg);
        server_.emplace(exe, dir_.path(), std::vector<std::string>{std::to_string(port_)});
    }
    ServerProcess &process() { return *server_; }
    int port() const { return port_; }
    std::string read(const std::string &name) const {
        const Reply reply = get(port_, "/cgi-bin/readVal.exe?" + name);
        EXPECT_EQ(reply.status, 200) << name;
        return reply.body;
    }
    int number(const std::string &name) const { return std::atoi(read(name).c_str()); }
    void write(const std::string &name, const std::string &value) const {
        EXPECT_EQ(get(port_, "/cgi-bin/writeVal.exe?" + name + "+" + value).status, 200) << name;
    }
    bool readsSoon(const std::string &name, const std::string &value, int timeoutMs) const {
        return waitUntil([&] { return read(name) == value; }, timeoutMs);
    }
    // Waits until the manager completed `cycles` more cycles.
    bool cyclesPass(int cycles) const {
        const int from = number("obrix:CycleCounter");
        return waitUntil([&] { return number("obrix:CycleCounter") - from >= cycles; }, 3000);
    }

  private:
    TempDir dir_;
    int port_;
    std::optional<ServerProcess> server_;
};

} // namespace

TEST(DriversProgram, DriversRunOverReadValAndWriteVal) {
    DriverServer server("VARNDRIVERSCFG\n1\n50\n2\nd3;3;0;0;\nd4;4;0;0;\n");
    ASSERT_TRUE(server.process().waitForLog("VARN: Started\n", 10000)) << server.process().log();

    EXPECT_EQ(server.read("d3:x"), "VARN_InitValue");
    EXPECT_EQ(server.read("d4:y"), "VARN_InitValue");
    EXPECT_TRUE(server.readsSoon("d3:x", "VARN_UnknownDriver", 1500));
    EXPECT_EQ(server.read("d3:DRIV_INST_VAR.State"), "OK");

    // About two cycles a second.
    const auto start = std::chrono::steady_clock::now();
    const int first = server.number("obrix:CycleCounter");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int cycles = server.number("obrix:CycleCounter") - first;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(cycles, static_cast<int>(2 * seconds) - 1) << seconds << " s";
    EXPECT_LE(cycles, static_cast<int>(2 * seconds) + 1) << seconds << " s";
    EXPECT_EQ(server.read("d4:y"), "VARN_InitValue") << "type 4 never runs";

    // Each write a driver takes counts once; a write no driver takes does not.
    const int written = server.number("obrix:WriteCounter");
    server.write("d3:x", "5");
    EXPECT_TRUE(waitUntil([&] { return server.number("obrix:WriteCounter") == written + 1; }, 1500));
    server.write("d4:y", "5");
    EXPECT_TRUE(waitUntil([&] { return server.number("obrix:WriteCounter") == written + 2; }, 1500));
    server.write("nodrv:x", "5");
    EXPECT_TRUE(server.cyclesPass(2));
    EXPECT_EQ(server.number("obrix:WriteCounter"), written + 2);

    // Switched off, d3's PPOs read "Varn_Offline" and its writes are dropped.
    server.write("d3:DRIV_INST_VAR.ReadWriteActive", "0");
    EXPECT_TRUE(server.readsSoon("d3:x", "Varn_Offline", 1000));
    server.write("d3:x", "6");
    EXPECT_TRUE(server.cyclesPass(2));
    EXPECT_EQ(server.number("obrix:WriteCounter"), written + 2);
    // Switched on again, it runs.
    server.write("d3:DRIV_INST_VAR.ReadWriteActive", "1");
    EXPECT_TRUE(server.readsSoon("d3:x", "VARN_UnknownDriver", 1500));
    server.write("d3:x", "7");
    EXPECT_TRUE(waitUntil([&] { return server.number("obrix:WriteCounter") == written + 3; }, 1500));

    server.process().signal(SIGTERM);
    const ExitStatus status = server.process().wait(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 15);
}

TEST(DriversProgram, ReadsAnswerFromTheFirstConnectionAndALongCycleStopsAtOnce) {
    DriverServer server("VARNDRIVERSCFG\n1\n6000\n2\nd3;3;0;0;\nd4;4;0;0;\n");
    // The first connection the listener takes already finds the driver list
    // loaded: a driver PPO has its first value, not an empty answer.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int fd = connectLocal(server.port());
            if (fd >= 0) close(fd);
            return fd >= 0;
        },
        10000))
        << server.process().log();
    const Reply first = get(server.port(), "/cgi-bin/readVal.exe?any:x");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "VARN_InitValue");

    ASSERT_TRUE(server.process().waitForLog("VARN: Started\n", 10000)) << server.process().log();
    EXPECT_TRUE(inOrder(server.process().log(),
                        {"start PPOComDriversListMgrThread: ",
                         "varnComDriversListInitFromCfgFile after parse file "
                         "varnPPOComDriversListPtrToInit->m_NbrOfVarnComDrivers = 2\n",
                         "driver[0]: d3 - 3\n", "driver[1]: d4 - 4\n", "Ready on port ", "VARN: Started\n"}))
        << server.process().log();
    // Inside the 60 s pause of the driver manager.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.process().signal(SIGTERM);
    const ExitStatus status = server.process().wait(5000);
    ASSERT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 15);
    EXPECT_LT(status.seconds, 3.0 * timeScale());
    EXPECT_TRUE(inOrder(server.process().log(), {"VARN: Started\n", " dwebserver stopEWebserver() \n", "Bye.\n"}));
}
