// The real VarnWebServer in a temporary folder: the trend folders at the
// start, the archive within seconds, and after SIGTERM every point taken in
// the trend file.
#include "server/alarmtrend/trend_test_util.h"

#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>

using namespace srvtest;

namespace {

// Trend 3 samples obrix:OTF.TT, with obrix:OTF.RUN as its start/stop value. The tests below depend
// on these entries: the 3 returns in the archive and trend file names, and one point is expected
// about every 1000 ms.
const char kFixture[] = "<?xml version=\"1.0\"?>\n<TrdCfg>\n<trd>\n<evtlogfiles_size_kb>100</evtlogfiles_size_kb>\n"
                        "<trd_archive><periodStr>DAILY</periodStr></trd_archive>\n"
                        "<trd_start_stop><trigger_ppo_name>obrix:OTF.RUN</trigger_ppo_name></trd_start_stop>\n"
                        "<trds_list>\n<trend><no>3</no><nbr_logfiles>2</nbr_logfiles><trigger_type>0</trigger_type>"
                        "<trigger_value>1</trigger_value><ppo_name>obrix:OTF.TT</ppo_name></trend>\n"
                        "</trds_list>\n</trd>\n</TrdCfg>\n";

std::string hmi(const TempDir &dir) { return dir.path() + "/HMI/KorvidAlrTrd"; }

// Has to run before the server process starts, since the server finds its configuration and first
// values in these files. Only Config is created here, so the TrdLogs and Archiv folders that the
// first test looks for must come from the server. The 12.5 is the value expected later in each
// stored point.
void writeFixture(const TempDir &dir, const std::string &settings = "") {
    std::filesystem::create_directories(hmi(dir) + "/Config");
    writeFile(hmi(dir) + "/Config/trdCfg2.xml", kFixture);
    writeFile(dir.file("init_ppo.ini"), "obrix:OTF.TT=12.5\nobrix:OTF.RUN=1\n");
    if (!settings.empty())
        writeFile(dir.file("VarnWebServ.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                                               "<VarnWebServ>\r\n  <version>114</version>\r\n" +
                                                   settings + "</VarnWebServ>\r\n");
}

std::string archiveName() {
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[64];
    // tm_yday counts from 0, so 1 January is D000 and 14 November 2023 gives IDV_3_D317_Y2023.csv.
    // The day is the local one at the moment of the call.
    std::snprintf(name, sizeof name, "IDV_3_D%03d_Y%04d.csv", local.tm_yday, local.tm_year + 1900);
    return name;
}

// Header lines begin with '#' and blank lines lie between them, so an archive that holds only its
// header counts as 0 samples.
size_t dataLines(const std::string &archive) {
    size_t n = 0;
    for (const std::string &line : lines(archive))
        if (!line.empty() && line[0] != '#') ++n;
    return n;
}

// The server has to end by itself with code 15, the number of SIGTERM; being killed by the signal
// fails the first check. The trend file is read only after this wait, when nothing writes to it
// any more.
void stop(ServerProcess &server) {
    server.signal(SIGTERM);
    ExitStatus status = server.wait(scaledMs(8000));
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 15);
}

} // namespace

TEST(TrendServer, SamplesIntoTheArchiveAndWritesTheRamPointsOnSigterm) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    writeFixture(dir);
    ServerProcess server(exe, dir.path(), {std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", scaledMs(10000))) << server.log();
    EXPECT_TRUE(std::filesystem::is_directory(hmi(dir) + "/TrdLogs"));
    EXPECT_TRUE(std::filesystem::is_directory(hmi(dir) + "/Archiv"));
    const std::string archive = hmi(dir) + "/Archiv/" + archiveName();
    ASSERT_TRUE(waitUntil([&] { return dataLines(readFile(archive)) >= 1; }, 3000)) << server.log();
    const std::string head = readFile(archive);
    EXPECT_NE(head.find("#!Version 10;\n#!Nbr Trends 1;\n\n#!Trend Nr [3]; PPO [obrix:OTF.TT]; AKS []; Min [0]; "
                        "Max[100]; Color[0]; Unit[]; ScaleFactor[1]; ScaleOffset[0]\n\n\n"
                        "#!Timestamp(s);Timestamp Offset(ms);Date;Time;3 [obrix:OTF.TT] ;\n"),
              std::string::npos)
        << head;
    // Three archived samples before the stop give the checks on the count and the mean distance
    // something to work on.
    ASSERT_TRUE(waitUntil([&] { return dataLines(readFile(archive)) >= 3; }, 5000));
    EXPECT_FALSE(fileExists(hmi(dir) + "/TrdLogs/TrdLogTR3_0.trd")) << "fewer points than a batch wait in RAM";
    stop(server);

    // Every point taken is in the file, and each was archived.
    const std::string bytes = readFile(hmi(dir) + "/TrdLogs/TrdLogTR3_0.trd");
    // The header takes 64 bytes. The ASSERT ends the test here on a shorter file, before its
    // fields are decoded.
    ASSERT_GE(bytes.size(), 64u);
    const trdtest::FileHeader h = trdtest::headerOf(bytes);
    EXPECT_EQ(trdtest::u32At(bytes, 0), 4u);
    EXPECT_GE(h.count, 3);
    // Each point takes 12 bytes (seconds, milliseconds, float), so 3 points make a file of 100
    // bytes.
    EXPECT_EQ(bytes.size(), 64u + 12u * static_cast<uint32_t>(h.count));
    EXPECT_EQ(h.endOffset, bytes.size());
    EXPECT_EQ(h.state, 0);
    EXPECT_EQ(static_cast<size_t>(h.count), dataLines(readFile(archive)));
    const std::vector<trdtest::FilePoint> points = trdtest::pointsOf(bytes, h.count);
    for (const trdtest::FilePoint &p : points) EXPECT_EQ(p.value, 12.5f);
    // With a period of 1000 ms this accepts gaps from 500 ms up to the scaled 3000 ms, and a mean
    // of at least 900 ms.
    EXPECT_EQ(trdtest::periodBroken(points, 1000, scaledMs(3000)), "");
}

TEST(TrendServer, CustomLoggerFolder) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    const std::string g = dir.path() + "/G";
    writeFixture(dir, "  <trend_logger_path>" + g + "</trend_logger_path>\r\n");
    ServerProcess server(exe, dir.path(), {std::to_string(freePort())});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", scaledMs(10000))) << server.log();
    EXPECT_TRUE(std::filesystem::is_directory(g + "/Archiv"));
    ASSERT_TRUE(waitUntil([&] { return dataLines(readFile(g + "/Archiv/" + archiveName())) >= 1; }, 3000))
        << server.log();
    stop(server);
    // 76 bytes are the header and one point. In a custom folder the trend files lie directly in
    // it, with no TrdLogs level between.
    EXPECT_GE(readFile(g + "/TrdLogTR3_0.trd").size(), 76u);
    EXPECT_FALSE(std::filesystem::exists(hmi(dir) + "/TrdLogs/TrdLogTR3_0.trd"));
}
