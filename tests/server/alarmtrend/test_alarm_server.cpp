// The alarm service in the real VarnWebServer on 127.0.0.1: values written
// through the value CGI become event lines in the ring of event log files,
// the stand-in PLC runtime's CODESYS states, the replay of the files at start,
// and the stop that writes what waits.
#include "server/served.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/time.h>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

const char kMainRoadCsv[] = "ALRCFG\n2\nTestList\n20;10;100;1;\n1\n7;1;80.5;75;obrix:OTF.T1;rest\n";
const char kEventTail[] = ";-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;;\n";

uint64_t wallMs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u;
}

// The server with the alarm logger in a folder of its own: init_ppo.ini,
// the alarm configuration, event log files and the stand-in runtime's
// variables as given, debug level 5 so that each logger cycle leaves its
// line.
struct AlarmSetup {
    int writeMode = 1;
    std::string initPpo = "obrix:OTF.T1=70\n";
    std::string csv = kMainRoadCsv;
    std::string plcVariables; // RTSS_SIM_VARS file, none when empty
    std::vector<std::pair<int, std::string>> eventFiles;
};

std::string eventFileName(int index) {
    return "HMI/KorvidAlrTrd/AlrEventLogs/AlrEvtLog_" + std::to_string(index) + ".txt";
}

class AlarmServer {
  public:
    explicit AlarmServer(const AlarmSetup &setup)
        : served_("<alarm_event_write_mode>" + std::to_string(setup.writeMode) + "</alarm_event_write_mode>\r\n" +
                      "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n"
                      "<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n",
                  "", {"-debug", "5"},
                  setup.plcVariables.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"RTSS_SIM_VARS=plc.csv"},
                  [&setup](const Served &s) {
                      writeFile(s.path("init_ppo.ini"), setup.initPpo);
                      s.put("KorvidAlrTrd/Config/AlrCfg.csv", setup.csv);
                      fs::create_directories(s.path("HMI/KorvidAlrTrd/AlrEventLogs"));
                      for (const auto &f : setup.eventFiles) writeFile(s.path(eventFileName(f.first)), f.second);
                      if (!setup.plcVariables.empty()) writeFile(s.path("plc.csv"), setup.plcVariables);
                  }) {}

    bool started() const { return served_.started(); }
    std::string log() const { return served_.log(); }
    std::string events(int index = 0) const {
        const std::string path = served_.path(eventFileName(index));
        return fileExists(path) ? readFile(path) : std::string();
    }
    // Waits until the logger has run `cycles` more cycles from now.
    bool cycles(int cycles) const {
        const size_t seen = countOf(log(), "AlrLogger enters loop\n");
        return waitUntil([&] { return countOf(log(), "AlrLogger enters loop\n") >= seen + cycles; }, 3000);
    }
    // Waits until the event file holds `lines` event lines after its header.
    bool eventLines(size_t lines, int timeoutMs = 1000) const {
        return waitUntil([&] { return countOf(events(), "\n") == lines + 1; }, timeoutMs);
    }
    // The status code of the value CGI's answer.
    int writeVal(const std::string &name, const std::string &value) const {
        return std::atoi(served_.get("/cgi-bin/writeVal.exe?" + name + "+" + value).c_str() + 9);
    }
    ExitStatus stop(int sig) { return served_.stop(sig); }

  private:
    Served served_;
};

const std::regex kHeader("3;11;[0-9]{13}\n");

// An event line of the alarm with this code, any 13-digit time, no groups
// and no text.
std::regex eventLine(int alarm, int code) {
    return std::regex(std::to_string(alarm) + ";" + std::to_string(code) + ";[0-9]{13}" + kEventTail);
}

// The event lines of a file (its header checked and dropped).
std::vector<std::string> eventLinesOf(const std::string &file) {
    std::vector<std::string> all = lines(file);
    if (all.empty() || !std::regex_match(all[0] + "\n", kHeader)) return {"<no header: " + file + ">"};
    return std::vector<std::string>(all.begin() + 1, all.end());
}

TEST(AlarmServer, StopWritesTheBufferedGoOn) {
    AlarmSetup setup;
    setup.writeMode = 0;
    setup.initPpo = "obrix:OTF.T1=90\n";
    AlarmServer server(setup);
    ASSERT_TRUE(server.started()) << server.log();
    ASSERT_TRUE(waitUntil([&] { return server.log().find("alrGoOn for PPO [obrix:OTF.T1]") != std::string::npos; },
                          3000))
        << server.log();
    // Write mode 0: one line stays in the buffer.
    ASSERT_TRUE(server.cycles(3));
    EXPECT_EQ(server.events(), "");
    const ExitStatus status = server.stop(SIGTERM);
    ASSERT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 15);
    const std::vector<std::string> lines = eventLinesOf(server.events());
    ASSERT_EQ(lines.size(), 1u) << server.events();
    EXPECT_TRUE(std::regex_match(lines[0] + "\n", eventLine(7, 1))) << lines[0];
}

TEST(AlarmServer, FormatOneFileIsConvertedAtStart) {
    AlarmSetup setup;
    setup.eventFiles = {{0, "1;11;1700000000\n7;1;1700000000\n7;0;1700000005\n"}};
    AlarmServer server(setup);
    ASSERT_TRUE(server.started()) << server.log();
    ASSERT_TRUE(waitUntil([&] { return server.events().rfind("3;11;", 0) == 0; }, 3000)) << server.events();
    const std::string file = server.events();
    EXPECT_TRUE(std::regex_match(file.substr(0, 19), kHeader)) << file;
    EXPECT_EQ(file.substr(19), "7;1;1700000000000;0;0;0;0;0;0;0;0;0;0;0;;\n7;0;1700000005000;0;0;0;0;0;0;0;0;0;0;0;;\n");
    // T1 is 70: nothing goes on.
    ASSERT_TRUE(server.cycles(3));
    EXPECT_EQ(server.events(), file);
}

// The time field of an event line.
uint64_t timeOf(const std::string &line) {
    const size_t a = line.find(';', line.find(';') + 1) + 1;
    return std::stoull(line.substr(a, line.find(';', a) - a));
}

TEST(AlarmServer, MainRoad) {
    AlarmServer server(AlarmSetup{});
    ASSERT_TRUE(server.started()) << server.log();
    ASSERT_TRUE(server.cycles(2)) << server.log();
    const uint64_t before = wallMs();
    ASSERT_EQ(server.writeVal("obrix:OTF.T1", "81"), 200);
    ASSERT_TRUE(server.eventLines(1)) << server.events();
    const uint64_t after = wallMs();
    const std::string goOn = server.events();
    // 78 and 76 lie between the thresholds: two cycles each, nothing added.
    for (const char *value : {"78", "76"}) {
        ASSERT_EQ(server.writeVal("obrix:OTF.T1", value), 200);
        ASSERT_TRUE(server.cycles(2));
        ASSERT_TRUE(server.cycles(1)); // the manager's 300 ms have passed too
        EXPECT_EQ(server.events(), goOn) << value;
    }
    ASSERT_EQ(server.writeVal("obrix:OTF.T1", "74"), 200);
    ASSERT_TRUE(server.eventLines(2)) << server.events();
    const std::vector<std::string> lines = eventLinesOf(server.events());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0] + "\n", eventLine(7, 1))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1] + "\n", eventLine(7, 0))) << lines[1];
    EXPECT_GE(timeOf(lines[0]), before);
    EXPECT_LE(timeOf(lines[0]), after);
    EXPECT_LE(timeOf(lines[0]), timeOf(lines[1]));
}

TEST(AlarmServer, CodesysStatesFromTheRuntime) {
    AlarmSetup setup;
    setup.plcVariables = "ALM1.state;INT;0\nALM1.btoacknowledge;INT;0\n";
    setup.csv = "ALRCFG\n2\nTestList\n20;10;100;1;\n2\n7;1;80.5;75;obrix:OTF.T1;rest\n5;3;0;0;ALM1.state\n";
    AlarmServer server(setup);
    ASSERT_TRUE(server.started()) << server.log();
    ASSERT_TRUE(server.cycles(2)) << server.log();
    ASSERT_EQ(server.writeVal("ALM1.state", "2"), 200);
    ASSERT_TRUE(server.eventLines(2)) << server.events();
    ASSERT_EQ(server.writeVal("ALM1.state", "4"), 200);
    ASSERT_TRUE(server.eventLines(5)) << server.events();
    const std::vector<std::string> lines = eventLinesOf(server.events());
    ASSERT_EQ(lines.size(), 5u);
    const int codes[] = {1, 8, 0, 1, 0};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i] + "\n", eventLine(5, codes[i]))) << i << ": " << lines[i];
}

TEST(AlarmServer, ReplayKeepsTheAlarmOnAndItsText) {
    const std::string goOn = "7;1;1700000000000;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;Tank high;\n";
    AlarmSetup setup;
    setup.initPpo = "obrix:OTF.T1=90\n";
    setup.eventFiles = {{0, "3;11;1700000000500\n" + goOn}};
    AlarmServer server(setup);
    ASSERT_TRUE(server.started()) << server.log();
    // Still above the threshold after the replay: nothing is added.
    ASSERT_TRUE(server.cycles(4)) << server.log();
    EXPECT_EQ(server.events(), "3;11;1700000000500\n" + goOn);
    const uint64_t before = wallMs();
    ASSERT_EQ(server.writeVal("obrix:OTF.T1", "70"), 200);
    ASSERT_TRUE(server.eventLines(2)) << server.events();
    const std::string file = server.events();
    EXPECT_TRUE(std::regex_match(file.substr(0, 19), kHeader)) << file;
    const std::vector<std::string> lines = eventLinesOf(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] + "\n", goOn);
    EXPECT_TRUE(std::regex_match(lines[1] + "\n",
                                 std::regex("7;0;[0-9]{13};-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;-1;Tank high;\n")))
        << lines[1];
    EXPECT_GE(timeOf(lines[1]), before);
}

} // namespace
