// The RAM disk with its default area (4 MiB): opens and their modes,
// reading and writing across blocks, handles, modification times, and a
// writer and a reader on two threads. Each case cleans up its files, since
// the store lives as long as the process.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/ramdisk.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace srvtest;

namespace {

// Exercises the RAM disk through its public calls inside one process. SetUp gives the case its own
// log folder, and put and get move whole files through a handle that they close again. Names that
// a case creates go into created_, and TearDown closes the RAM disk handles before it deletes
// those names, since an open file refuses to be deleted. Skipping either step would leak handles
// or directory entries into later cases, some of which count on exact handle numbers or on an
// empty directory.
class RamDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = setUpLogger(dir_.path());
        // The mutex is global and outlives the fixture, so the first case creates it and later
        // ones reuse it.
        if (hRA_Mutex == nullptr) SYS_createMutex(&hRA_Mutex);
    }
    void TearDown() override {
        // Covers the 32 RAM disk handles, 32 to 63. Closing one that isn't open just returns -1,
        // so a case that stopped halfway is cleaned up too.
        for (int h = 32; h < 64; ++h) RA_fileClose(h);
        // Names may be listed twice or be deleted already; the -1 for a missing file is ignored.
        for (const std::string &name : created_) RA_fileDelete(name.c_str());
    }

    // Writes a whole file; returns RA_fileWrite's result.
    int put(const std::string &name, const std::string &content) {
        // Noted before the open, so the name is cleaned up whatever happens next.
        created_.push_back(name);
        int h = RA_fileOpen(name.c_str(), "w");
        EXPECT_GE(h, 32) << name;
        int n = RA_fileWrite(content.data(), 1, static_cast<int>(content.size()), h);
        RA_fileClose(h);
        return n;
    }

    // The whole file byte by byte, or "<open result>" when it does not open.
    std::string get(const std::string &name) {
        int h = RA_fileOpen(name.c_str(), "r");
        // A missing file gives "<-1>" and a busy one "<-2>", which keeps both apart from an empty
        // file's "".
        if (h < 32) return "<" + std::to_string(h) + ">";
        std::string out;
        for (int c = RA_fileGetc(h); c >= 0; c = RA_fileGetc(h)) out += static_cast<char>(c);
        RA_fileClose(h);
        return out;
    }

    std::string log() const { return readFile(log_); }

    TempDir dir_;
    std::string log_;
    std::vector<std::string> created_;
};

// Letters that step by 7, so seed 0 starts "ahovc" and repeats after 26 bytes. A block of 253
// bytes is no multiple of 26: the next block starts 3 letters further on (253 * 7 % 26 = 3), so
// neighbouring blocks that are swapped or repeated show up in a comparison.
std::string pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
    return s;
}

TEST_F(RamDisk, NamesMatchWithoutRegardToCase) {
    put("index.html", "<html/>");
    EXPECT_EQ(get("Index.HTML"), "<html/>");
    EXPECT_EQ(get("INDEX.html"), "<html/>");
    // Re-creating under another case replaces the same file.
    put("INDEX.HTML", "new");
    EXPECT_EQ(get("index.html"), "new");
    EXPECT_GE(RA_fileDelete("Index.Html"), 0);
    // The second delete finds nothing, which shows that the spellings shared one directory entry.
    EXPECT_EQ(RA_fileDelete("index.html"), -1);
}

// Fills the directory to its 2048 entries, which works only if earlier cases left no files behind.
TEST_F(RamDisk, ManyNamesFoundAfterDeletesAndRecreation) {
    // More names than the index has buckets per entry: chains of several.
    for (int i = 0; i < 2048; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        created_.push_back(name);
        int h = RA_fileOpen(name.c_str(), "w");
        ASSERT_GE(h, 32) << name;
        // The name is the content, so a lookup that ends at the wrong entry is noticed.
        RA_filePutString(name.c_str(), h);
        RA_fileClose(h);
    }
    EXPECT_EQ(RA_fileOpen("one.too.many", "w"), -1) << "the directory is full";
    // Takes out every other name, in upper case, so that the remaining ones must be found past
    // removed neighbours.
    for (int i = 0; i < 2048; i += 2) EXPECT_GE(RA_fileDelete(("N" + std::to_string(i) + ".TXT").c_str()), 0);
    for (int i = 0; i < 2048; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        EXPECT_EQ(get(name), i % 2 == 0 ? "<-1>" : name) << name;
    }
    put("n0.txt", "again");
    EXPECT_EQ(get("N0.TXT"), "again");
}

TEST_F(RamDisk, ContentsReadBackAcrossBlocks) {
    // Sizes on both sides of one block (253) and of two (506), plus 5000 bytes, which need 20
    // blocks.
    for (size_t n : {0u, 1u, 252u, 253u, 254u, 506u, 507u, 5000u}) {
        const std::string name = "blocks" + std::to_string(n);
        const std::string content = pattern(n, static_cast<int>(n));
        ASSERT_EQ(put(name, content), static_cast<int>(n));
        EXPECT_EQ(get(name), content) << n;
        // In runs of any length, with a skip (null buffer) in between.
        int h = RA_fileOpen(name.c_str(), "r");
        EXPECT_EQ(RA_fileSize(h), static_cast<int>(n));
        std::string runs;
        char piece[300];
        // Asks for 1, 18, 35, 52 bytes and so on. The step yields 17 to 299, so a request fits
        // into piece and is never 0, which would end the loop early.
        for (int want = 1, r; (r = RA_fileRead(piece, 1, want, h)) > 0; want = want % 283 + 17) runs.append(piece, r);
        EXPECT_EQ(runs, content) << n;
        RA_fileClose(h);
        h = RA_fileOpen(name.c_str(), "r");
        // The skip stops at the end of the file: with n = 1 it returns 1 and the next RA_fileGetc
        // gives -1.
        EXPECT_EQ(RA_fileRead(nullptr, 1, 10, h), static_cast<int>(std::min<size_t>(n, 10)));
        EXPECT_EQ(RA_fileGetc(h), n > 10 ? static_cast<unsigned char>(content[10]) : -1);
        RA_fileClose(h);
    }
}

TEST_F(RamDisk, PutcPutStringAndGetString) {
    created_.push_back("mixed.txt");
    int h = RA_fileOpen("mixed.txt", "w");
    EXPECT_EQ(RA_filePutc(0xE4, h), 0xE4);
    // Only the low byte is stored and returned: 65 + 256 = 321 becomes 65.
    EXPECT_EQ(RA_filePutc('A' + 256, h), 'A');
    EXPECT_EQ(RA_filePutString("bc", h), 2);
    EXPECT_EQ(RA_filePutString("", h), 0);
    EXPECT_EQ(RA_filePutc(0, h), 0);
    EXPECT_EQ(RA_filePutString("tail", h), 4);
    // 1 + 1 + 2 + 0 + 1 + 4 = 9; the zero byte counts like any other.
    EXPECT_EQ(RA_fileSize(h), 9);
    RA_fileClose(h);
    h = RA_fileOpen("mixed.txt", "r");
    char text[16];
    // Stops at the stored zero byte, which is consumed but not counted, so the next call starts at
    // "tail". The limit of 15 leaves room in text for the terminator.
    EXPECT_EQ(RA_fileGetString(text, 15, h), 4);
    // The literal is split because "Abc" are hex digits and would be read as part of the \x
    // escape.
    EXPECT_STREQ(text, "\xE4" "Abc");
    EXPECT_EQ(RA_fileGetString(text, 2, h), 2);
    EXPECT_STREQ(text, "ta");
    // A limit of 0 still writes the terminator, so the buffer needs at least one byte.
    EXPECT_EQ(RA_fileGetString(text, 0, h), 0);
    EXPECT_STREQ(text, "");
    char name[RA_NAME_SIZE];
    EXPECT_EQ(RA_copyFileName(name, h), 1);
    EXPECT_STREQ(name, "mixed.txt");
    RA_fileClose(h);
    EXPECT_EQ(RA_copyFileName(name, h), 0);
    EXPECT_EQ(RA_copyFileName(nullptr, 32), 0);
    EXPECT_EQ(RA_copyFileName(name, 5), 0);
}

// A file has either one writer or several readers. An open or delete that breaks this returns -2,
// which callers can tell from -1 for a missing file.
TEST_F(RamDisk, ModesKeepReadersAndTheWriterApart) {
    created_.push_back("page.svg");
    int w = RA_fileOpen("page.svg", "w");
    ASSERT_GE(w, 32);
    EXPECT_EQ(RA_fileOpen("PAGE.svg", "r"), -2);
    EXPECT_EQ(RA_fileOpen("page.svg", "w"), -2);
    EXPECT_EQ(RA_fileOpen("page.svg", "a"), -2);
    EXPECT_EQ(RA_fileDelete("page.svg"), -2);
    RA_filePutString("<svg/>", w);
    RA_fileClose(w);

    int r1 = RA_fileOpen("page.svg", "r");
    int r2 = RA_fileOpen("page.svg", "r");
    ASSERT_GE(r1, 32);
    ASSERT_GE(r2, 32);
    // Readers get separate handles, so closing r1 doesn't disturb r2 below.
    EXPECT_NE(r1, r2);
    EXPECT_EQ(RA_fileOpen("page.svg", "w"), -2);
    EXPECT_EQ(RA_fileOpen("page.svg", "a"), -2);
    RA_fileClose(r1);
    // The other reader still walks the file: no writer, no delete yet.
    EXPECT_EQ(RA_fileOpen("page.svg", "w"), -2);
    EXPECT_EQ(RA_fileDelete("page.svg"), -2);
    EXPECT_EQ(RA_fileGetc(r2), '<');
    RA_fileClose(r2);
    w = RA_fileOpen("page.svg", "w");
    EXPECT_GE(w, 32);
    RA_fileClose(w);
    // Opening with "w" and closing without a write leaves an empty file, not the old content.
    EXPECT_EQ(get("page.svg"), "");
}

TEST_F(RamDisk, BadNamesModesAndMissingFiles) {
    EXPECT_EQ(RA_fileOpen(nullptr, "r"), -1);
    EXPECT_EQ(RA_fileOpen("", "w"), -1);
    const std::string longName(300, 'n');
    EXPECT_EQ(RA_fileOpen(longName.c_str(), "w"), -1);
    EXPECT_EQ(RA_fileOpen(longName.c_str(), "r"), -1);
    // 299 characters is the longest name accepted. The handle is exactly 32 because the lowest
    // free one is handed out and none is open here.
    EXPECT_EQ(RA_fileOpen(longName.substr(0, 299).c_str(), "w"), 32);
    created_.push_back(longName.substr(0, 299));
    RA_fileClose(32);
    EXPECT_EQ(get(longName.substr(0, 299)), "");
    EXPECT_EQ(RA_fileOpen("x.txt", "x"), -1);
    EXPECT_NE(log().find("Error: Failed to open file in Ramdisk, due to invalid mode x\n"), std::string::npos);
    EXPECT_EQ(RA_fileOpen("x.txt", nullptr), -1);
    EXPECT_EQ(RA_fileOpen("missing.txt", "r"), -1);
    EXPECT_EQ(RA_fileOpenExt("missing.txt", "r", 1), -1);
    EXPECT_EQ(RA_fileDelete("missing.txt"), -1);
    EXPECT_EQ(RA_fileDelete(""), 0);
    // A null name yields 0, unlike the -1 of a missing file.
    EXPECT_EQ(RA_fileDelete(nullptr), 0);
}

TEST_F(RamDisk, AppendAddsBehindTheLastBlock) {
    // Fills the first block to its last byte, so the first appended byte has to go into a new
    // block.
    const std::string first = pattern(253, 1);
    put("log.txt", first);
    int h = RA_fileOpen("log.txt", "a");
    ASSERT_GE(h, 32);
    EXPECT_EQ(RA_fileSize(h), 253);
    EXPECT_EQ(RA_filePutString("0123456789", h), 10);
    EXPECT_EQ(RA_fileSize(h), 263);
    RA_fileClose(h);
    EXPECT_EQ(get("log.txt"), first + "0123456789");
    // Appending to a name not there creates it.
    created_.push_back("new.txt");
    h = RA_fileOpen("new.txt", "a");
    RA_filePutString("x", h);
    RA_fileClose(h);
    EXPECT_EQ(get("new.txt"), "x");
}

// RAM disk handles run from 32 to 63. The loop leaves 32 files open for writing, so the opens
// after it find no free handle.
TEST_F(RamDisk, ThirtyTwoHandlesAtMost) {
    put("shared.txt", "s");
    std::vector<int> handles;
    for (int i = 0; i < 32; ++i) {
        const std::string name = "h" + std::to_string(i);
        created_.push_back(name);
        handles.push_back(RA_fileOpen(name.c_str(), "w"));
        ASSERT_EQ(handles.back(), 32 + i);
    }
    // A read falls back to the HMI folder's file, which does not exist.
    EXPECT_EQ(RA_fileOpen("shared.txt", "r"), -1);
    EXPECT_EQ(RA_fileOpen("another.txt", "w"), -1);
    EXPECT_EQ(RA_fileOpen("shared.txt", "a"), -1);
    // Where the HMI folder has the name, its file is opened instead.
    writeFile(dir_.file("shared.txt"), "disk");
    EW_setHMiPath((dir_.path() + "/").c_str());
    const int disk = RA_fileOpen("shared.txt", "r");
    // Files from the HMI folder get handles 1 to 31, and the same RA_fileGetc and RA_fileClose
    // serve them.
    EXPECT_TRUE(disk >= 1 && disk <= 31) << disk;
    EXPECT_EQ(RA_fileGetc(disk), 'd');
    EXPECT_EQ(RA_fileClose(disk), 0);
    // Writing has no fallback to the folder, although the file exists there.
    EXPECT_EQ(RA_fileOpen("shared.txt", "w"), -1);
    // The path belongs to the process, not to the fixture, so it is put back here.
    EW_setHMiPath("");
    // Slot 5 is handle 32 + 5 = 37, the only one free, hence the number expected below. A reader
    // still counted from the failed opens would give -2 instead.
    RA_fileClose(handles[5]);
    // The failed read left the file usable.
    EXPECT_EQ(RA_fileOpen("shared.txt", "w"), 37);
    RA_fileClose(37);
}

// Three kinds of bad handle: 40 is in range but not open, 64 and 70 lie above the range, and
// negative ones below it. The calls differ in what they return for these, 0 or -1, and the
// expectations pin that down call by call.
TEST_F(RamDisk, HandlesOutsideTheirRange) {
    VARN_setDebugLevel(3);
    char buffer[8];
    EXPECT_EQ(RA_fileSize(40), 0);
    EXPECT_EQ(RA_fileSize(70), 0);
    EXPECT_EQ(RA_fileSize(-1), 0);
    EXPECT_EQ(RA_fileGetc(40), -1);
    EXPECT_EQ(RA_fileGetc(-1), -1);
    // A length of 0 returns 0 even though the handle isn't open; with 8 bytes the same handle
    // gives -1.
    EXPECT_EQ(RA_fileRead(buffer, 1, 0, 40), 0);
    EXPECT_EQ(RA_fileRead(buffer, 1, 8, 70), 0);
    EXPECT_EQ(RA_fileRead(buffer, 1, 8, 40), -1);
    EXPECT_EQ(RA_fileRead(buffer, 1, 8, -3), 0);
    EXPECT_NE(log().find("Critical error in RA_fileRead() handle: -3 !!!!!!!!!!!!!!!\n"), std::string::npos);
    EXPECT_EQ(RA_filePutc('a', 5), -1);
    EXPECT_EQ(RA_filePutc('a', 40), -1);
    EXPECT_EQ(RA_filePutc('a', 64), -1);
    // Range errors return 0 here but -1 from RA_filePutc; a handle in range that isn't open gives
    // -1 from both.
    EXPECT_EQ(RA_filePutString("a", 31), 0);
    EXPECT_EQ(RA_filePutString(nullptr, 32), 0);
    EXPECT_EQ(RA_filePutString("a", 40), -1);
    EXPECT_EQ(RA_filePutString("a", -4), 0);
    EXPECT_EQ(RA_fileWrite("a", 1, 1, 64), 0);
    EXPECT_EQ(RA_fileWrite(nullptr, 1, 1, 32), 0);
    EXPECT_EQ(RA_fileWrite("a", 1, 1, -2), 0);
    EXPECT_EQ(RA_fileClose(40), -1);
    EXPECT_EQ(RA_fileClose(-1), -1);
    EXPECT_EQ(RA_fileModified(40), nullptr);
    const std::string text = log();
    for (const char *line : {"==>>> RA_filePutc failed handle < MAX_HANDLES \n",
                             "==>>> RA_filePutc failed handle >= 2*MAX_HANDLES \n",
                             "==>>> RA_filePutString failed handle < MAX_HANDLES \n",
                             "==>>> RA_filePutString failed buff NULL \n",
                             "==>>> RA_filePutString failed handle < 0 \n",
                             "==>>> RA_fileWrite failed handle >= 2*MAX_HANDLES \n",
                             "==>>> RA_fileWrite failed handle <0 \n", "==>>> RA_fileSize failed handle < 0 \n",
                             "==>>> RA_fileGetc failed handle <0 \n", "==>>> RA_fileClose failed handle < 0 \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The file gets its time when it is closed after writing. The second may change during put, so the
// text may match the time taken before or the one taken after.
TEST_F(RamDisk, ModificationTimeOfFilesClosedAfterWriting) {
    app.last_modified_en = 3;
    const time_t before = time(nullptr);
    put("dated.txt", "d");
    const time_t after = time(nullptr);
    int h = RA_fileOpen("dated.txt", "r");
    const char *text = RA_fileModified(h);
    ASSERT_NE(text, nullptr);
    // Copied while the handle is still open, so the comparison doesn't depend on how long the
    // returned pointer stays valid.
    std::string got = text;
    RA_fileClose(h);
    char expected[2][40];
    const time_t times[2] = {before, after};
    for (int i = 0; i < 2; ++i) {
        struct tm t;
        gmtime_r(&times[i], &t);
        strftime(expected[i], sizeof expected[i], "%a, %d %b %Y %H:%M:%S GMT", &t);
    }
    EXPECT_TRUE(got == expected[0] || got == expected[1]) << got;

    app.last_modified_en = 1;
    h = RA_fileOpen("dated.txt", "r");
    // The same file has a time, but with the setting at 1 it isn't reported.
    EXPECT_EQ(RA_fileModified(h), nullptr);
    RA_fileClose(h);
    // A file never closed after writing has no time.
    app.last_modified_en = 3;
    created_.push_back("open.txt");
    h = RA_fileOpen("open.txt", "w");
    EXPECT_EQ(RA_fileModified(h), nullptr);
    RA_fileClose(h);
}

TEST_F(RamDisk, AWriterAndAReaderOnTwoThreads) {
    // Every byte of a content depends on the content's length, so a reader
    // can tell a complete content from a torn or mixed one by its bytes.
    auto byteOf = [](size_t i, size_t length) {
        return static_cast<char>((((i + 1) * 2654435761u) ^ (length * 40503u)) >> 13);
    };
    auto content = [&](int file, int round) {
        // Lengths run from 1 to 3000, which fits the reader's buffer. Round 100 writes file 0 with
        // 1 + 13100 % 3000 = 1101 bytes.
        const size_t length = 1 + static_cast<size_t>((file * 977 + round * 131) % 3000);
        std::string c(length, '\0');
        for (size_t i = 0; i < length; ++i) c[i] = byteOf(i, length);
        return c;
    };
    auto complete = [&](const char *got, int n) {
        // No content is empty, so a read of 0 bytes counts as torn.
        if (n < 1) return false;
        for (int i = 0; i < n; ++i)
            if (got[i] != byteOf(static_cast<size_t>(i), static_cast<size_t>(n))) return false;
        return true;
    };
    // Listed before the threads start, so created_ is not changed while they run.
    for (int f = 0; f < 10; ++f) created_.push_back("g" + std::to_string(f));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::atomic<int> odd{0};
    std::thread writer([&] {
        // Go on past the planned rounds until the reader has had its turns: on
        // a loaded machine it may not be scheduled before the writer ends.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int round = 100;
             round < 2100 || (reads.load() < 200 && std::chrono::steady_clock::now() < limit);
             ++round) {
            const int f = round % 10;
            const std::string name = "g" + std::to_string(f);
            // Deletes are mixed in with the writes, so the reader also meets files that vanish.
            // Round 105, for example, deletes g5.
            if (round % 7 == 0) {
                int d = RA_fileDelete(name.c_str());
                // 0 or more, -1 (not there) and -2 (open for reading) are expected; anything lower
                // is counted as odd.
                if (d < -2) ++odd;
                continue;
            }
            int h = RA_fileOpen(name.c_str(), "w");
            if (h == -2) continue;
            if (h < 32) {
                ++odd;
                continue;
            }
            const std::string c = content(f, round);
            // In pieces, so a reader could meet a half-written file.
            for (size_t at = 0; at < c.size(); at += 100)
                RA_fileWrite(c.data() + at, 1, static_cast<int>(std::min<size_t>(100, c.size() - at)), h);
            RA_fileClose(h);
        }
        // Ends the reader's loop; without it the second join would wait forever.
        done = true;
    });
    std::thread reader([&] {
        char buffer[4096];
        for (int i = 0; !done.load(); ++i) {
            const int f = i % 10;
            const std::string name = "g" + std::to_string(f);
            int h = RA_fileOpen(name.c_str(), "r");
            // The file is being written, was deleted or hasn't been created yet; the reader goes
            // on to the next name.
            if (h == -2 || h == -1) continue;
            if (h < 32) {
                ++odd;
                continue;
            }
            const int size = RA_fileSize(h);
            const int n = RA_fileRead(buffer, 1, sizeof buffer, h);
            RA_fileClose(h);
            ++reads;
            // The size was taken through the same open handle, so a difference means that the file
            // changed under a reader.
            if (n != size || !complete(buffer, n)) ++torn;
        }
    });
    writer.join();
    reader.join();
    // Without a single read the zero count of torn contents would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(odd.load(), 0);
}

} // namespace
