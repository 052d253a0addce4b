// Benchmark of the trend service in the real server: 200 trends of trigger
// type 0 with the value 0.5 (a point each per 500 ms cycle), 10 files of
// 1 KiB each, each trend on its own "obrix:OTF." value, debug_level 0.
// Three runs: no archive, a DAILY archive, and 100 KiB files, after a run
// of the same server without trends. Each reports the server's share of
// one core and the bytes it wrote per minute (all writes, the archive's
// part, the rest being trend files). The targets: the trend service's
// share (the server's less the idle server's) below 2 % (5 % with the
// archive), and without the archive at most 1.5 times the 288,000 bytes of
// points per minute.
//
// TREND_BENCH_SECONDS sets the measured time of each run (60 by default).
// Not run by the test suite.
#include "server/server_test_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kTrends = 200;
constexpr double kPointBytesPerMinute = kTrends * 120.0 * 12.0;

struct Usage {
    double cpuSeconds = 0;
    double writtenBytes = 0;
};

Usage usageOf(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(all.substr(close + 2));
        std::string f;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && (fields >> f); ++i) {
            if (i == 14) utime = std::stoull(f);
            if (i == 15) stime = std::stoull(f);
        }
        u.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") u.writtenBytes = static_cast<double>(value);
    return u;
}

uint64_t folderBytes(const std::string &folder) {
    uint64_t n = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec)) n += e.file_size(ec);
    return n;
}

struct Result {
    double cpuPercent;
    double bytesPerMinute;
    double archivePerMinute;
};

Result run(const char *what, const std::string &archive, int sizeKb, int seconds, bool withTrends = true) {
    srvtest::TempDir dir;
    const std::string exe = srvtest::installServer(dir.path());
    const std::string cfg = dir.path() + "/HMI/KorvidAlrTrd/Config";
    std::filesystem::create_directories(cfg);
    std::string init, trends;
    for (int i = 1; i <= kTrends; ++i) {
        init += "obrix:OTF.B" + std::to_string(i) + "=" + std::to_string(i) + ".5\n";
        trends += "<trend><no>" + std::to_string(i) + "</no><nbr_logfiles>10</nbr_logfiles>"
                  "<trigger_type>0</trigger_type><trigger_value>0.5</trigger_value><ppo_name>obrix:OTF.B" +
                  std::to_string(i) + "</ppo_name></trend>\n";
    }
    srvtest::writeFile(dir.file("init_ppo.ini"), init);
    if (withTrends)
        srvtest::writeFile(cfg + "/trdCfg2.xml", "<root><trd><evtlogfiles_size_kb>" + std::to_string(sizeKb) +
                                                 "</evtlogfiles_size_kb><trd_archive>" + archive +
                                                 "</trd_archive><trds_list>\n" + trends + "</trds_list></trd></root>");
    srvtest::writeFile(dir.file("VarnWebServ.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                                                    "<VarnWebServ>\r\n  <version>114</version>\r\n"
                                                    "  <debug_level>0</debug_level>\r\n</VarnWebServ>\r\n");
    const int port = srvtest::freePort();
    srvtest::ServerProcess server(exe, dir.path(), {std::to_string(port)});
    srvtest::waitUntil(
        [&] {
            int fd = srvtest::connectLocal(port);
            if (fd < 0) return false;
            close(fd);
            return true;
        },
        20000);
    std::this_thread::sleep_for(std::chrono::seconds(3)); // configuration read, first files written
    const std::string archiveFolder = dir.path() + "/HMI/KorvidAlrTrd/Archiv";
    const uint64_t archiveBefore = folderBytes(archiveFolder);
    const Usage before = usageOf(server.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Usage after = usageOf(server.pid());
    const uint64_t archiveAfter = folderBytes(archiveFolder);
    const double minutes = seconds / 60.0;
    Result r{100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds,
             (after.writtenBytes - before.writtenBytes) / minutes,
             static_cast<double>(archiveAfter - archiveBefore) / minutes};
    std::printf("%-22s CPU %5.2f %% of one core; writes %9.0f B/min (archive %9.0f, trend files and log %9.0f)\n",
                what, r.cpuPercent, r.bytesPerMinute, r.archivePerMinute, r.bytesPerMinute - r.archivePerMinute);
    std::fflush(stdout);
    return r;
}

} // namespace

int main() {
    const char *env = std::getenv("TREND_BENCH_SECONDS");
    const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 60;
    std::printf("trend logger: %d trends, a point each per 500 ms, %d s per run; points %.0f B/min\n", kTrends, seconds,
                kPointBytesPerMinute);
    const Result idle = run("idle server, no trends", "", 1, seconds, false);
    const Result plain = run("no archive, 1 KiB", "", 1, seconds);
    const Result daily = run("DAILY archive, 1 KiB", "<periodStr>DAILY</periodStr>", 1, seconds);
    const Result big = run("no archive, 100 KiB", "", 100, seconds);
    std::printf("trend service's share of one core: %.2f %% (no archive), %.2f %% (DAILY archive), %.2f %% (100 KiB)\n",
                plain.cpuPercent - idle.cpuPercent, daily.cpuPercent - idle.cpuPercent, big.cpuPercent - idle.cpuPercent);
    const bool cpuOk = plain.cpuPercent - idle.cpuPercent < 2.0 && daily.cpuPercent - idle.cpuPercent < 5.0;
    const bool writesOk = plain.bytesPerMinute <= 1.5 * kPointBytesPerMinute;
    std::printf("targets: CPU %s (below 2 %%, 5 %% with archive); writes without archive %.2f x points (%s, at most "
                "1.5)\n",
                cpuOk ? "met" : "MISSED", plain.bytesPerMinute / kPointBytesPerMinute, writesOk ? "met" : "MISSED");
    return cpuOk && writesOk ? 0 : 1;
}
