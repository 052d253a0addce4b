// Stops and kills at random moments while the server writes its state files
// (stored variables, event logs, trend files, settings, uploads): every file
// is either as it was or as it should become, and the server starts again on
// them. A full disk: writes report their error, the server keeps serving and
// nothing already stored is lost.
#include "soak/soak_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <sys/mount.h>
#include <thread>

using namespace srvtest;
using namespace soak;
namespace fs = std::filesystem;

namespace {

// Writes stored variables, user-table entries, saves of the stored file and
// uploads as fast as the server answers, until told to stop. Remembers the
// values the server acknowledged, per name.
class Writer {
  public:
    explicit Writer(const Site &site, int round) : site_(site), round_(round) {
        thread_ = std::thread([this] { loop(); });
    }
    ~Writer() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long writes() const { return writes_; }

  private:
    void loop() {
        for (long n = 0; !stop_; ++n) {
            const int i = static_cast<int>(n % kItems);
            bool ok = true;
            switch (n % 5) {
            case 0:
            case 1: // toggles the alarm and moves the trend
                ok = site_.writeVal(storedName(i), std::to_string((n / kItems + round_) % 2 ? 90 : 10));
                break;
            case 2: // a user-table entry
                ok = site_.writeVal("obrix:TXFS.PSW_USERNAME[" + std::to_string(1 + i % 5) + "]",
                                    "u" + std::to_string(round_) + "_" + std::to_string(n));
                break;
            case 3:
                ok = site_.writeVal("obrix:TXFS.WRITESFPPOFILE_NOW", "1");
                break;
            default: {
                const std::string body(4096, static_cast<char>('A' + n % 26));
                ok = !site_.ask("POST /k" + std::to_string(n % 3) + ".bin HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" +
                                body)
                          .empty();
            }
            }
            if (ok) ++writes_;
        }
    }
    const Site &site_;
    int round_;
    std::atomic<bool> stop_{false};
    std::atomic<long> writes_{0};
    std::thread thread_;
};

// The server's own reading of the files at its start: it starts, serves the
// stored variables and user-table entries, has not set the settings file
// aside, and its alarm and trend services run on their 50 items and answer
// the history and the points from the files they found.
void expectStartsOnItsFiles(Site &site, int round) {
    ASSERT_TRUE(site.start()) << "round " << round << ": " << site.server().log();
    const std::string v = site.readVal(storedName(3));
    EXPECT_TRUE(v == "0" || v == "10" || v == "90") << "round " << round << ": [" << v << "]";
    const std::string user = site.readVal("obrix:TXFS.PSW_USERNAME[2]");
    EXPECT_TRUE(std::regex_match(user, std::regex("(u[0-9]+_[0-9]+)?"))) << "round " << round << ": [" << user << "]";
    EXPECT_EQ(site.server().log().find("corrupt"), std::string::npos) << site.server().log();
    EXPECT_TRUE(loggersRunning(site)) << "round " << round << ": " << site.server().log();
    const std::string history = bodyOf(site.get("/cgi-bin/alarm2.exe?action=lhis&startLine=0&endLine=9"));
    EXPECT_EQ(history.rfind("0\n", 0), 0u) << "round " << round << ": " << history;
    for (int trend : {1, 25, 50}) {
        const std::string points =
            bodyOf(site.get("/cgi-bin/trend2.exe?action=loadTrend&trendNr=" + std::to_string(trend) + "&endTS=ffffffff"));
        EXPECT_TRUE(std::regex_match(points, std::regex(kTrendPointsForm)))
            << "round " << round << ", trend " << trend << ": " << points;
    }
}

} // namespace

TEST(Faults, KillAndStopDuringWritesLeaveEveryFileReadable) {
    const int rounds = envInt("SOAK_KILL_ROUNDS", 3);
    Site site;
    std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    long total = 0;
    for (int round = 0; round < rounds; ++round) {
        // Every third start rewrites the settings file (an older version).
        if (round % 3 == 2) {
            std::string settings = readFile(site.dir().file("VarnWebServ.xml"));
            const size_t at = settings.find("<version>");
            if (at != std::string::npos) settings.replace(at, 22, "<version>113</version>");
            writeFile(site.dir().file("VarnWebServ.xml"), settings);
        }
        expectStartsOnItsFiles(site, round);
        if (::testing::Test::HasFatalFailure()) return;
        {
            Writer writer(site, round);
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 1400));
            // Kills mostly; every third round a stop (which writes the trend
            // files and the stored file), half of them killed while their
            // stop road writes.
            const int kind = round % 3 == 1 ? static_cast<int>(random() % 2) + 1 : 0;
            if (kind == 0) {
                site.stop(SIGKILL, 5000);
            } else {
                site.server().signal(SIGTERM);
                if (kind == 2) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
                site.stop(kind == 2 ? SIGKILL : SIGTERM, 5000);
            }
            writer.finish();
            total += writer.writes();
        }
        const std::vector<std::string> faults = unsoundStateFiles(site);
        EXPECT_TRUE(faults.empty()) << "round " << round << ": " << ::testing::PrintToString(faults);
    }
    expectStartsOnItsFiles(site, rounds);
    // The files checked above exist: a stop writes the trend points.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const ExitStatus end = site.stop(SIGTERM, 5000);
    EXPECT_TRUE(end.exited && end.code == 15) << "signal " << end.signal;
    EXPECT_TRUE(unsoundStateFiles(site).empty()) << ::testing::PrintToString(unsoundStateFiles(site));
    EXPECT_FALSE(fs::is_empty(site.hmi("KorvidAlrTrd/TrdLogs")));
    EXPECT_FALSE(fs::is_empty(site.hmi("KorvidAlrTrd/AlrEventLogs")));
    std::printf("faults: %d rounds, %ld writes acknowledged\n", rounds, total);
    EXPECT_GT(total, 0);
}

namespace {

// The HMI folder of a site moved onto a small tmpfs of its own (root only),
// unmounted at the end of the scope.
class SmallDisk {
  public:
    SmallDisk(const Site &site, const char *size) : at_(site.dir().file("HMI")) {
        const std::string saved = site.dir().file("HMI.saved");
        fs::rename(at_, saved);
        fs::create_directories(at_);
        mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) == 0;
        if (mounted_) fs::copy(saved, at_, fs::copy_options::recursive);
    }
    ~SmallDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Fills the disk with one file; its bytes.
    long fill() const {
        FILE *f = std::fopen((at_ + "/filler").c_str(), "wb");
        if (f == nullptr) return 0;
        const std::string block(4096, 'f');
        long n = 0;
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) n += 4096;
        std::fclose(f);
        return n;
    }
    void unfill() const { fs::remove(at_ + "/filler"); }

  private:
    std::string at_;
    bool mounted_ = false;
};

} // namespace

TEST(Faults, FullDiskReportsErrorsKeepsServingAndLosesNothingStored) {
    Site site;
    SmallDisk disk(site, "4m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_TRUE(site.start()) << site.server().log();
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(site.writeVal(storedName(i), "7"));
    ASSERT_TRUE(site.writeVal("obrix:TXFS.WRITESFPPOFILE_NOW", "1"));
    const std::string stored = readFile(site.storedFile());
    ASSERT_NE(stored.find("\nobrix:TXFS.V9=7\n"), std::string::npos) << stored;
    const std::string upload = "POST /full.bin HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'Q');
    ASSERT_EQ(statusLine(site.ask(upload)), "HTTP/1.1 200 OK");

    ASSERT_GT(disk.fill(), 0);
    // Alarms go on and off (event logs), trends move, the stored file is
    // written anew, an upload replaces a file: all on a full disk.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kItems; ++i) EXPECT_TRUE(site.writeVal(storedName(i), round % 2 ? "10" : "90"));
        site.writeVal("obrix:TXFS.WRITESFPPOFILE_NOW", "1");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const std::string refused = site.ask("POST /full.bin HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" +
                                         std::string(4096, 'R'));
    EXPECT_NE(statusLine(refused), "HTTP/1.1 200 OK");
    EXPECT_EQ(readFile(site.hmi("up/full.bin")), std::string(4096, 'Q'));
    EXPECT_EQ(readFile(site.storedFile()), stored) << "the stored file was changed on a full disk";
    EXPECT_TRUE(waitUntil([&] { return site.server().log().find("VARN_writeFileStoredPPOs() failed") != std::string::npos; },
                          3000))
        << site.server().log();
    // Still serving.
    EXPECT_EQ(bodyOf(site.get("/s.html")), std::string(1024, 'x'));
    EXPECT_EQ(site.readVal(storedName(5)), "10");
    EXPECT_TRUE(unsoundStateFiles(site).empty()) << ::testing::PrintToString(unsoundStateFiles(site));

    // Room again: the stop writes what is stored now, and the next start
    // serves it.
    disk.unfill();
    const ExitStatus end = site.stop(SIGTERM, 5000);
    EXPECT_TRUE(end.exited && end.code == 15) << "signal " << end.signal;
    EXPECT_TRUE(unsoundStateFiles(site).empty()) << ::testing::PrintToString(unsoundStateFiles(site));
    ASSERT_TRUE(site.start()) << site.server().log();
    EXPECT_EQ(site.readVal(storedName(5)), "10");
}
