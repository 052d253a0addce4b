// Disk files by handle: the table of 31 handles, refusals that never block,
// reads from two threads, and the modification date of an open file.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/fileif_hd.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// Exercises the handle functions on real files in a temporary HMI folder: opening by name,
// reading, seeking and closing by number, and which descriptors stay open underneath. Each test
// writes its files with put and opens them by names relative to that folder. The handle table, the
// HMI path and the log belong to the process and not to the fixture, so SetUp points them at the
// new folder and TearDown releases them. Many tests rely on this, because they expect exact handle
// numbers counted from 1.
class FileHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = setUpLogger(dir_.path());
        fs::create_directories(dir_.file("HMI"));
        EW_setHMiPath((dir_.path() + "/HMI/").c_str());
        HmiAltPath[0] = '\0';
    }
    void TearDown() override {
        // Tests may leave handles open, also when an assertion ends them early. Closing an unused
        // handle merely returns -1, so the whole range can be gone through.
        for (int h = 1; h <= FIF_MAX_HANDLE; ++h) closeFile(h);
        log_closeFile();
        EW_setHMiPath("");
    }
    void put(const std::string &name, const std::string &content) {
        fs::path p = dir_.file("HMI/" + name);
        fs::create_directories(p.parent_path());
        writeFile(p.string(), content);
    }
    TempDir dir_;
    std::string log_;
};

// The walk's own descriptor is in the set as well. It takes the lowest free number, so two calls
// with the same files open still give equal sets.
std::set<std::string> openDescriptors() {
    std::set<std::string> fds;
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) fds.insert(e.path().filename().string());
    return fds;
}

} // namespace

TEST_F(FileHandleTest, ThirtyOneHandlesThenRefusalWithoutALeak) {
    put("f.txt", "0123456789");
    std::vector<int> handles;
    for (int i = 0; i < 31; ++i) handles.push_back(openFile("f.txt"));
    for (int i = 0; i < 31; ++i) EXPECT_EQ(handles[static_cast<size_t>(i)], i + 1);
    // Taken with the table full, so that a descriptor left behind by the refused open would show
    // as a difference.
    const std::set<std::string> before = openDescriptors();
    EXPECT_EQ(openFile("f.txt"), -1);
    EXPECT_EQ(openDescriptors(), before);

    for (int h = 5; h <= 9; ++h) EXPECT_EQ(closeFile(h), 0);
    EXPECT_EQ(closeFile(5), -1) << "closed twice";
    // The lowest free number is given out first: with 5 to 9 free, the next two opens get 5 and 6.
    EXPECT_EQ(openFile("f.txt"), 5);
    EXPECT_EQ(openFile("f.txt"), 6);
}

TEST_F(FileHandleTest, ReadingByHandle) {
    put("f.txt", "0123456789");
    const int h = openFile("f.txt");
    ASSERT_GE(h, 1);
    EXPECT_EQ(fileSize(h), 10);
    EXPECT_EQ(readChar(h), '0');
    char buf[16] = {};
    // One byte was read before, so these are bytes 1 to 4 and the position is then 5. The zeroed
    // buffer ends the text.
    EXPECT_EQ(readBuffer(h, buf, 4), 4);
    EXPECT_STREQ(buf, "1234");
    EXPECT_EQ(file_tell(h), 5);
    EXPECT_EQ(file_seek(h, 8, SEEK_SET), 8);
    // From position 8 of 10 only two bytes are left, however many are asked for. At the end
    // readChar gives -1 but readBuffer gives 0.
    EXPECT_EQ(readBuffer(h, buf, 16), 2);
    EXPECT_EQ(readChar(h), -1);
    EXPECT_EQ(readBuffer(h, buf, 16), 0);

    // RAM-disk handles are not this table's; unused handles read nothing.
    EXPECT_EQ(file_tell(40), 0);
    EXPECT_EQ(file_seek(40, 1, SEEK_SET), 0);
    // A number beyond the table comes back unchanged, whereas an unused one within it gives -1.
    // file_tell differs as well: 0 for 40, but -1 for 30.
    EXPECT_EQ(closeFile(40), 40);
    EXPECT_EQ(fileSize(40), 0);
    EXPECT_EQ(readChar(0), -1);
    EXPECT_EQ(readBuffer(30, buf, 4), 0);
    EXPECT_EQ(fileSize(30), 0);
    EXPECT_EQ(file_tell(30), -1);
    EXPECT_EQ(closeFile(h), 0);
    EXPECT_EQ(readChar(h), -1);

    FILE *f = std::fopen(dir_.file("HMI/f.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Any position other than the start or the end will do; it shows that measuring the size puts
    // it back.
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(getFileSize(f), 10);
    EXPECT_EQ(std::ftell(f), 3) << "the position is kept";
    std::fclose(f);
}

TEST_F(FileHandleTest, SecretsFoldersAndFifosAreRefusedAtOnce) {
    put("x/txfs_ppo_list.TXT", "users");
    put("KorvidAlrTrd/Config/TXFS_PPO_List.txt", "users");
    put("http_auth.ini", "secret");
    fs::create_directories(dir_.file("HMI/folder"));
    ASSERT_EQ(mkfifo(dir_.file("HMI/fifo").c_str(), 0600), 0);

    // The name is refused in any folder and in either spelling.
    EXPECT_EQ(openFile("x/txfs_ppo_list.TXT"), -1);
    EXPECT_EQ(openFile("KorvidAlrTrd/Config/TXFS_PPO_List.txt"), -1);
    EXPECT_EQ(openFile("http_auth.ini"), -1);
    // The same user list does open through the macro meant for this folder, so the refusal belongs
    // to openFile and not to the file.
    FILE *users = HMI_ALR_TRD_CONFIG_FOPEN("TXFS_PPO_List.txt", "r");
    EXPECT_NE(users, nullptr);
    if (users != nullptr) std::fclose(users);

    EXPECT_EQ(openFile("folder"), -1);
    EXPECT_EQ(openFile("../HMI"), -1);
    // A FIFO without a writer would block a plain open for reading; a
    // stuck child is killed and fails the test.
    ExitStatus s = runForked(
        [] {
            // Each return code names the open that got through. On Linux "r+" on a FIFO does not
            // wait for a partner, so there only a look at the file's type can lead to a refusal.
            if (openFile("fifo") != -1) return 1;
            FILE *w = HMI_FOPEN("fifo", "w");
            if (w != nullptr) return 2;
            FILE *r = HMI_FOPEN("fifo", "r+");
            return r == nullptr ? 0 : 3;
        },
        3000);
    EXPECT_TRUE(s.exited) << "blocked";
    EXPECT_EQ(s.code, 0);
    // Well below the 3 s limit of the child, so a wait that ends by itself is noticed too.
    EXPECT_LT(s.seconds, 2.0);
}

TEST_F(FileHandleTest, MissingFilesAreTracedFromLevelTwo) {
    VARN_setDebugLevel(3);
    put("f.txt", "abc");
    EXPECT_EQ(openFile("nope.htm"), -1);
    const int h = openFile("f.txt");
    EXPECT_GE(h, 1);
    // Flushed and not closed, since TearDown closes the log.
    log_flushFile();
    EXPECT_TRUE(inOrder(readFile(log_), {" File: nope.htm,\t", "Not Found!\n", " File: f.txt,\t", "3 bytes\n"}));
}

TEST_F(FileHandleTest, TwoThreadsEachReadTheirOwnFile) {
    const std::string a(300, 'A');
    const std::string b = std::string(700, 'B') + "end";
    put("a.bin", a);
    put("b.bin", b);
    // The threads only count, and the checks follow after both are joined. The files differ in
    // length (300 and 703 bytes) and in content, so state shared by mistake shows as a wrong size
    // or wrong bytes.
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    auto worker = [&](const char *name, const std::string &expected) {
        // Eight bytes more than expected, so that a read running on past the file's proper end
        // would be seen in the count.
        std::vector<char> buf(expected.size() + 8);
        for (int i = 0; i < 10000; ++i) {
            int h = openFile(name);
            if (h < 1) {
                ++failed;
                continue;
            }
            int n = readBuffer(h, buf.data(), static_cast<int>(buf.size()));
            if (fileSize(h) != static_cast<int>(expected.size()) || n != static_cast<int>(expected.size()) ||
                std::string(buf.data(), static_cast<size_t>(n)) != expected)
                ++wrong;
            if (closeFile(h) != 0) ++wrong;
        }
    };
    std::thread ta(worker, "a.bin", a);
    std::thread tb(worker, "b.bin", b);
    ta.join();
    tb.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    // Every handle is free again.
    EXPECT_EQ(openFile("a.bin"), 1);
}

TEST_F(FileHandleTest, ModificationDateOfAnOpenFile) {
    put("dated.htm", "x");
    // Access and modification time, both 2024-01-02 03:04:05 UTC. The expected text is in GMT, so
    // the machine's time zone must not matter.
    struct timespec times[2] = {{1704164645, 0}, {1704164645, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.file("HMI/dated.htm").c_str(), times, 0), 0);
    const int h = openFile("dated.htm");
    ASSERT_GE(h, 1);
    ASSERT_NE(FIF_fileModified(h), nullptr);
    EXPECT_STREQ(FIF_fileModified(h), "Tue, 02 Jan 2024 03:04:05 GMT");
    closeFile(h);
    EXPECT_EQ(FIF_fileModified(h), nullptr);
    EXPECT_STREQ(get_rfc822_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");

    // Takes a full path, unlike openFile, and answers null for a file that does not exist.
    const struct stat *st = FIF_fileStat(dir_.file("HMI/dated.htm").c_str());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->st_mtime, 1704164645);
    EXPECT_EQ(FIF_fileStat(dir_.file("HMI/none").c_str()), nullptr);
}

TEST_F(FileHandleTest, HandlesShareADescriptorYetReadOnTheirOwn) {
    put("f.txt", "0123456789");
    const int a = openFile("f.txt");
    const int b = openFile("f.txt");
    ASSERT_GE(a, 1);
    ASSERT_GE(b, 1);
    const int shared = FIF_fileDescriptor(a);
    EXPECT_GE(shared, 0);
    // One descriptor serves both handles, so its own file offset cannot be the reading position.
    // Below, b still starts at '0' after a has read two characters.
    EXPECT_EQ(FIF_fileDescriptor(b), shared);
    EXPECT_EQ(FIF_fileDescriptor(40), -1);
    EXPECT_EQ(FIF_fileDescriptor(30), -1);
    EXPECT_EQ(readChar(a), '0');
    EXPECT_EQ(readChar(a), '1');
    char buf[16] = {};
    EXPECT_EQ(readBuffer(b, buf, 3), 3);
    EXPECT_STREQ(buf, "012");

    // Replaced by a rename: a new open reads the new file, the open
    // handles the old one to its end.
    writeFile(dir_.file("HMI/f.new"), "abc");
    fs::rename(dir_.file("HMI/f.new"), dir_.file("HMI/f.txt"));
    const int c = openFile("f.txt");
    ASSERT_GE(c, 1);
    // The old descriptor is still open here through a and b, so its number cannot have been given
    // out again.
    EXPECT_NE(FIF_fileDescriptor(c), shared);
    EXPECT_EQ(fileSize(c), 3);
    char now[8] = {};
    EXPECT_EQ(readBuffer(c, now, 8), 3);
    EXPECT_STREQ(now, "abc");
    char rest[16] = {};
    // Two of the ten bytes were read before the rename; the other eight still come from the old
    // file.
    EXPECT_EQ(readBuffer(a, rest, 16), 8);
    EXPECT_STREQ(rest, "23456789");
    closeFile(a);
    // fcntl with F_GETFD changes nothing and fails on a closed number, which makes it a test for
    // an open descriptor.
    EXPECT_NE(fcntl(shared, F_GETFD), -1) << "still read through b";
    closeFile(b);
    EXPECT_EQ(fcntl(shared, F_GETFD), -1) << "the replaced file's descriptor is closed";

    // A deleted file is not held either.
    const int kept = FIF_fileDescriptor(c);
    closeFile(c);
    // Unlike the replaced file's, this descriptor outlives its last handle, because the path still
    // names the file. The failed open after the deletion is what must let go of it.
    EXPECT_NE(fcntl(kept, F_GETFD), -1);
    fs::remove(dir_.file("HMI/f.txt"));
    EXPECT_EQ(openFile("f.txt"), -1);
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);
}

TEST_F(FileHandleTest, FewDescriptorsStayOpenForManyFiles) {
    const std::set<std::string> before = openDescriptors();
    for (int i = 0; i < 40; ++i) {
        const std::string name = "m" + std::to_string(i) + ".txt";
        put(name, name);
        const int h = openFile(name.c_str());
        ASSERT_GE(h, 1);
        char buf[16] = {};
        EXPECT_EQ(readBuffer(h, buf, 16), static_cast<int>(name.size()));
        EXPECT_EQ(std::string(buf), name);
        closeFile(h);
    }
    // One kept descriptor for each of the 40 files would exceed this; at most eight may be added.
    EXPECT_LE(openDescriptors().size(), before.size() + 8);
}

TEST_F(FileHandleTest, ReadingPastTheBufferAndSeeking) {
    std::string content(10000, '\0');
    // Steps of 7 through 26 letters repeat only after 26 positions, so a read that is off by a few
    // bytes does not match.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7) % 26);
    put("big.txt", content);
    const int h = openFile("big.txt");
    ASSERT_GE(h, 1);
    EXPECT_EQ(readChar(h), content[0]);
    std::string part(9000, '\0');
    // More than is likely to be buffered at once, and it starts at 1 because of the character read
    // before. It ends at 9001, which leaves 999 bytes for the next read.
    EXPECT_EQ(readBuffer(h, part.data(), 9000), 9000);
    EXPECT_EQ(part, content.substr(1, 9000));
    EXPECT_EQ(file_tell(h), 9001);
    std::string tail(2000, '\0');
    EXPECT_EQ(readBuffer(h, tail.data(), 2000), 999);
    EXPECT_EQ(tail.substr(0, 999), content.substr(9001));
    // file_seek returns the new position, not 0 like fseek: 10000 - 5 is 9995, and further down
    // 100 - 50 is 50. A target before the start gives -1.
    EXPECT_EQ(file_seek(h, -5, SEEK_END), 9995);
    char end[8] = {};
    EXPECT_EQ(readBuffer(h, end, 8), 5);
    EXPECT_EQ(std::string(end), content.substr(9995));
    EXPECT_EQ(file_seek(h, 100, SEEK_SET), 100);
    EXPECT_EQ(file_seek(h, -50, SEEK_CUR), 50);
    EXPECT_EQ(readChar(h), content[50]);
    EXPECT_EQ(file_seek(h, -1, SEEK_SET), -1);
    closeFile(h);
}

// A file served again without a fresh look at its path must still be the one
// the path names now, whichever way the path or the file changed meanwhile.
TEST_F(FileHandleTest, AFileOpenedAgainIsTheOneItsPathNamesNow) {
    const std::string hmi = dir_.file("HMI");
    const std::string other = dir_.file("other");
    // Closes its handle each time, so the next call may be served from a descriptor that was kept.
    // A missing file gives "(none)", which differs from an empty one.
    auto read = [](const char *name) {
        const int h = openFile(name);
        if (h < 0) return std::string("(none)");
        char buf[64] = {};
        const int n = readBuffer(h, buf, sizeof buf);
        closeFile(h);
        return std::string(buf, static_cast<size_t>(std::max(n, 0)));
    };
    // Prepares the replacement folder beforehand, so that a rename or a link can put it in place
    // in one step. "new" is as long as "old", so the size does not give the change away.
    auto fresh = [&](const std::string &folder) {
        fs::create_directories(folder);
        writeFile(folder + "/f.txt", "new");
    };
    struct Row {
        const char *name;
        std::function<void()> change;
        const char *now;
    } rows[] = {
        {"written in place, same size", [&] { writeFile(hmi + "/d/f.txt", "new"); }, "new"},
        {"written through a link from outside the folder", [&] { writeFile(dir_.file("link"), "new"); }, "new"},
        {"replaced by a rename", [&] {
             writeFile(hmi + "/d/f.new", "newer");
             fs::rename(hmi + "/d/f.new", hmi + "/d/f.txt");
         }, "newer"},
        {"deleted", [&] { fs::remove(hmi + "/d/f.txt"); }, "(none)"},
        {"its folder replaced by a rename",
         [&] {
             fresh(other);
             fs::rename(hmi + "/d", dir_.file("gone"));
             fs::rename(other, hmi + "/d");
         },
         "new"},
        {"the HMI folder replaced by a rename",
         [&] {
             fresh(other + "/d");
             fs::rename(hmi, dir_.file("gone"));
             fs::rename(other, hmi);
         },
         "new"},
        {"its folder replaced by a link to another",
         [&] {
             fresh(other);
             fs::rename(hmi + "/d", dir_.file("gone"));
             fs::create_directory_symlink(other, hmi + "/d");
         },
         "new"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows leave their moved folders and the link behind; they would get in the way of
        // the renames and of the new hard link.
        for (const char *leftover : {"gone", "other", "link"}) fs::remove_all(dir_.file(leftover));
        fs::remove_all(hmi);
        put("d/f.txt", "old");
        // A second name for the same file outside the HMI folder. Writing through it changes the
        // content without touching any entry in the served folder.
        fs::create_hard_link(hmi + "/d/f.txt", dir_.file("link"));
        EXPECT_EQ(read("d/f.txt"), "old");
        // Gives the server a reason to keep the file at hand, so that the change below meets a
        // kept descriptor and not a first open.
        EXPECT_EQ(read("d/f.txt"), "old") << "asked for again, unchanged";
        row.change();
        EXPECT_EQ(read("d/f.txt"), row.now);
        // The first read after the change may have kept something again, and that must be the new
        // state.
        EXPECT_EQ(read("d/f.txt"), row.now) << "asked for again";
    }
}
