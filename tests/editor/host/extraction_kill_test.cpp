// The real VarnWebServer with the real lvwebeditor.so killed at moments of
// its boot's unpacking of the open project: each file of the project is the
// old one or the new one afterwards, never cut or missing, and what was
// unpacked is readable by its owner alone.
#include "editor/host/lvl_host_util.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kWorking[] = "HMI/txdefault/webeditor/working";

std::string u32(size_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A file of about size bytes that differs from every other one given
// another seed.
std::string contentOf(const std::string &seed, size_t size) {
    std::string out;
    out.reserve(size + seed.size());
    for (size_t i = 0; out.size() < size; ++i) out += seed + std::to_string(i) + "\n";
    return out;
}

// Counts the changes of a folder's entries (created, written, moved in,
// deleted) as they happen.
class FolderChanges {
  public:
    explicit FolderChanges(const std::string &folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE);
    }
    ~FolderChanges() {
        if (fd_ >= 0) close(fd_);
    }
    FolderChanges(const FolderChanges &) = delete;
    FolderChanges &operator=(const FolderChanges &) = delete;
    bool watching() const { return fd_ >= 0; }
    // Waits (at most ms) until n changes in all have been seen; false when
    // fewer came.
    bool waitFor(int n, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (seen_ < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            take();
        }
        return true;
    }
    // Every change so far.
    int drain() {
        take();
        return seen_;
    }

  private:
    void take() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                ++seen_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    int fd_;
    int seen_ = 0;
};

class ExtractionKill : public ::testing::Test {
  protected:
    void SetUp() override {
        lvltest::installLibrary(dir_.path());
        srvtest::writeFile(dir_.file("lvwebeditor.xml"), lvltest::settingsWith({{"boot_delay_sec", "0"}}));
        srvtest::writeFile(dir_.file("VarnWebServ.xml"),
                           srvtest::settingsFile("<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                                                 "<trend_logger_enable>0</trend_logger_enable>\r\n"
                                                 "<basic_enable>0</basic_enable>\r\n"));
        std::filesystem::create_directories(dir_.file(kWorking));
        exe_ = srvtest::installServer(dir_.path());
        srvtest::writeFile(working("webeditorprjlist.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<WEBEDITOR_PRJLISTCFG>\n"
                           "\t<webeditorprjs>\n\t\t<version>1</version>\n\t\t<prjlist>\n\t\t<prj>\n"
                           "\t\t\t<name>demo</name>\n\t\t\t<descriptor></descriptor>\n\t\t</prj>\n\t\t</prjlist>\n"
                           "\t</webeditorprjs>\n</WEBEDITOR_PRJLISTCFG>\n");
        // Views of some hundred kilobytes each, their new forms in the
        // archive, the old ones in the folder.
        std::string archive;
        for (int v = 1; v <= 3; ++v) {
            for (const std::string suffix : {".vad", "_vad.svg"}) {
                const std::string name = "view" + std::to_string(v) + suffix;
                newer_[name] = contentOf("new " + name + " ", 400000 + 70000 * v);
                older_[name] = contentOf("old " + name + " ", 300000 + 50000 * v);
            }
        }
        newer_["demo_webprjcfg.xml"] = "<?xml version=\"1.0\"?>\n<project password=\"secret\"/>\n";
        older_["demo_webprjcfg.xml"] = "<?xml version=\"1.0\"?>\n<project/>\n";
        archive = u32(newer_.size());
        for (const auto &[name, content] : newer_) archive += name + std::string(1, '\0') + u32(content.size()) + content;
        srvtest::writeFile(working("demo.txp"), archive);
    }

    std::string working(const std::string &name) const { return dir_.file(std::string(kWorking) + "/" + name); }

    // The old files back in the folder, readable by all as a copy from
    // elsewhere would be.
    void restoreOld() const {
        for (const auto &[name, content] : older_) {
            srvtest::writeFile(working(name), content);
            chmod(working(name).c_str(), 0644);
        }
    }

    std::unique_ptr<srvtest::ServerProcess> start() const {
        return std::make_unique<srvtest::ServerProcess>(exe_, dir_.path(),
                                                        std::vector<std::string>{std::to_string(srvtest::freePort())});
    }

    // The names whose file is neither the old nor the new one.
    std::vector<std::string> cutFiles() const {
        std::vector<std::string> cut;
        for (const auto &[name, content] : newer_) {
            if (!std::filesystem::exists(working(name))) {
                cut.push_back(name + " missing");
                continue;
            }
            const std::string now = srvtest::readFile(working(name));
            if (now != content && now != older_.at(name)) cut.push_back(name + " (" + std::to_string(now.size()) + " bytes)");
        }
        return cut;
    }

    srvtest::TempDir dir_;
    std::string exe_;
    std::map<std::string, std::string> newer_, older_;
};

} // namespace

TEST_F(ExtractionKill, EveryFileIsOldOrNewAfterAKillDuringTheBootsUnpacking) {
    // A whole boot: the changes its unpacking makes, and the files it leaves.
    restoreOld();
    int changes = 0;
    {
        FolderChanges watch(working(""));
        ASSERT_TRUE(watch.watching());
        std::unique_ptr<srvtest::ServerProcess> server = start();
        ASSERT_TRUE(server->waitForLog("VARN: Started\n", 5000)) << server->log();
        // The last entry has come when the last view is the new one.
        ASSERT_TRUE(srvtest::waitUntil([&] { return srvtest::readFile(working("view3_vad.svg")) == newer_["view3_vad.svg"]; },
                                       srvtest::scaledMs(10000)));
        changes = watch.drain();
        server->signal(SIGTERM);
        server->wait(5000);
    }
    for (const auto &[name, content] : newer_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(srvtest::readFile(working(name)), content);
        struct stat st = {};
        ASSERT_EQ(stat(working(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ASSERT_GT(changes, static_cast<int>(newer_.size()));

    // Killed after a chosen number of those changes (a file's writes count
    // once while unread), the same numbers every run of the test; fewer
    // runs where every start is slowed down (under emulation).
    std::mt19937 pick(20261218);
    std::uniform_int_distribution<int> moment(1, changes);
    const int runs = srvtest::timeScale() > 1 ? 4 : 12;
    for (int run = 0; run < runs; ++run) {
        restoreOld();
        const int after = moment(pick);
        SCOPED_TRACE("killed after change " + std::to_string(after) + " of " + std::to_string(changes));
        FolderChanges watch(working(""));
        std::unique_ptr<srvtest::ServerProcess> server = start();
        watch.waitFor(after, srvtest::scaledMs(10000));
        server->signal(SIGKILL);
        server->wait(5000);
        EXPECT_EQ(cutFiles(), std::vector<std::string>{});
        // What a kill leaves besides is a temporary file of a name the
        // server never serves (it may hold the project's password).
        for (const auto &entry : std::filesystem::directory_iterator(working(""))) {
            const std::string name = entry.path().filename().string();
            if (newer_.count(name) != 0 || name == "demo.txp" || name == "webeditorprjlist.xml") continue;
            EXPECT_TRUE(name.size() > 8 && name.substr(name.size() - 8) == ".txp.tmp") << name;
        }
    }
}
