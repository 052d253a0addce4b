// Sizes of the RAM disk's area. The area is allocated once per process, so
// each size is tried in a forked child of a process that never touched the
// RAM disk; the child writes what went wrong into a file for the parent.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ramdisk.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

using namespace srvtest;

namespace {

// Checks how much fits into a RAM disk of 1 KiB, of the default size and of the capped size.
// inChild sets the size in a forked process before the body first touches the store, then hands
// the body a Check. Check collects failure texts instead of stopping, and the child writes them to
// a report, because nothing in the child's memory reaches the parent. The parent returns that
// report, so an empty string means that the body ran to its end and no check failed.
class Check {
  public:
    template <class A, class B> void eq(const A &got, const B &want, const std::string &what) {
        if (!(got == want)) {
            std::ostringstream s;
            s << what << ": got " << got << ", want " << want << "\n";
            failures_ += s.str();
        }
    }
    void yes(bool condition, const std::string &what) {
        if (!condition) failures_ += what + "\n";
    }
    const std::string &failures() const { return failures_; }

  private:
    std::string failures_;
};

// Runs body in a child with the area of `kb` KiB; returns the failures
// reported (or why the child did not finish) and the log.
std::string inChild(int kb, const std::function<void(Check &, const std::string &log)> &body) {
    TempDir dir;
    const std::string report = dir.file("failures.txt");
    ExitStatus status = runForked(
        [&] {
            const std::string log = setUpLogger(dir.path());
            // Has to be set before body runs, since the first use of the RAM disk fixes the size
            // for the process.
            app.mem_ramdisk_kb = kb;
            SYS_createMutex(&hRA_Mutex);
            Check check;
            body(check, log);
            writeFile(report, check.failures());
            // Failed checks leave the exit code at 0; they travel in the report, and the code just
            // tells that body finished.
            return 0;
        },
        20000);
    // A child that crashed may have left no report, so the status is looked at before the file is
    // read.
    if (!status.exited || status.code != 0)
        return "child ended with signal " + std::to_string(status.signal) + " code " + std::to_string(status.code);
    return readFile(report);
}

// Creates or replaces a file with count fill bytes. RAM disk handles start at 32, so a lower value
// is an open error and is passed on; otherwise the result is the number of bytes written. A count
// of 0 skips the write and leaves an empty file.
int writeBytes(const char *name, int count, char fill = 'q') {
    int h = RA_fileOpen(name, "w");
    if (h < 32) return h;
    const std::string data(static_cast<size_t>(count), fill);
    int n = count > 0 ? RA_fileWrite(data.data(), 1, count, h) : 0;
    RA_fileClose(h);
    return n;
}

// A block counts 256 bytes in the free space but holds 253 bytes of content, so 1024 bytes give 4
// blocks with room for 4 * 253 = 1012.
TEST(RamDiskLayout, OneKilobyteHoldsFourBlocks) {
    std::string failures = inChild(1, [](Check &c, const std::string &log) {
        c.eq(RA_freeSpace(), 1024, "fresh area");
        c.eq(writeBytes("empty", 0), 0, "empty file");
        c.eq(RA_freeSpace(), 768, "a new file takes a block");
        int h = RA_fileOpen("empty", "r");
        c.eq(RA_fileGetc(h), -1, "getc of an empty file");
        RA_fileClose(h);
        // Opening with "w" replaces the old content, so one block stays in use: 1024 - 256 = 768.
        c.eq(writeBytes("empty", 253), 253, "253 bytes");
        c.eq(RA_freeSpace(), 768, "253 bytes fill one block");
        c.eq(writeBytes("empty", 254), 254, "254 bytes");
        c.eq(RA_freeSpace(), 512, "254 bytes take two");
        c.yes(RA_fileDelete("empty") >= 0, "delete");

        std::string content(506, '\0');
        // The factor 13 is odd, so the bytes run through all 256 values, zero included. Byte 10 is
        // already 130: if RA_fileGetc returned it as a signed char, the read loop below would end
        // there.
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
        h = RA_fileOpen("two", "w");
        c.eq(RA_fileWrite(content.data(), 1, 506, h), 506, "506 bytes");
        RA_fileClose(h);
        h = RA_fileOpen("two", "r");
        std::string back;
        for (int b = RA_fileGetc(h); b >= 0; b = RA_fileGetc(h)) back += static_cast<char>(b);
        c.yes(back == content, "506 bytes read back exactly");
        c.eq(RA_fileGetc(h), -1, "then -1");
        RA_fileClose(h);
        c.yes(RA_fileDelete("two") >= 0, "delete two");

        h = RA_fileOpen("full", "w");
        for (int i = 0; i < 1012; ++i) RA_filePutc('f', h);
        c.eq(RA_fileSize(h), 1012, "1012 bytes fill the area");
        c.eq(RA_freeSpace(), 0, "no block left");
        c.eq(RA_filePutc('g', h), -1, "one more byte");
        c.eq(RA_fileSize(h), 1012, "size after the failed byte");
        RA_fileClose(h);
        c.yes(inOrder(readFile(log), {"-------------- Critical Error --------------\n",
                                      "Error: Out of memory in Ramdisk getNextFreeBlock!\n",
                                      "--------------------------------------------\n"}),
              "out-of-memory lines");
        // The closed file still owns all four blocks, and even an empty file needs one.
        c.eq(RA_fileOpen("other", "w"), -1, "no block for a new file");
        c.eq(RA_fileOpen("other", "r"), -1, "the failed create left nothing");
        c.yes(RA_fileDelete("full") >= 0, "delete full");
        c.eq(RA_freeSpace(), 1024, "delete frees all four");

        h = RA_fileOpen("big", "w");
        const std::string big(1100, 'b');
        // The write fails as a whole with -1, yet the 1012 bytes that fitted stay in the file; a
        // caller can't take -1 for "nothing written".
        c.eq(RA_fileWrite(big.data(), 1, 1100, h), -1, "1100 bytes into the empty area");
        c.eq(RA_fileSize(h), 1012, "the bytes placed count");
        RA_fileClose(h);
        h = RA_fileOpen("big", "r");
        // With a null buffer the read only counts and moves on, here to the end of the file.
        c.eq(RA_fileRead(nullptr, 1, 2000, h), 1012, "and can be read");
        RA_fileClose(h);
        c.yes(RA_fileDelete("big") >= 0, "delete big");
        c.eq(RA_freeSpace(), 1024, "all free again");
    });
    EXPECT_EQ(failures, "");
}

TEST(RamDiskLayout, DefaultAndCappedSizes) {
    EXPECT_EQ(inChild(0, [](Check &c, const std::string &log) {
                  c.eq(RA_freeSpace(), 4194304, "default area");
                  c.yes(readFile(log).find("capped") == std::string::npos, "no cap line");
              }),
              "");
    // A negative size selects the default just as 0 does: 4096 * 1024 = 4194304.
    EXPECT_EQ(inChild(-5, [](Check &c, const std::string &) { c.eq(RA_freeSpace(), 4194304, "default area"); }),
              "");
    EXPECT_EQ(inChild(20000,
                      [](Check &c, const std::string &log) {
                          c.eq(RA_freeSpace(), 16777216, "capped area");
                          c.yes(readFile(log).find("Ramdisk size capped to 16384 KB\n") != std::string::npos,
                                "cap line");
                          // Files reach the last of the 65536 blocks and read back.
                          const std::string data(16000000, 'z');
                          int h = RA_fileOpen("huge", "w");
                          c.eq(RA_fileWrite(data.data(), 1, static_cast<int>(data.size()), h),
                               static_cast<int>(data.size()), "16 MB file");
                          RA_fileClose(h);
                          h = RA_fileOpen("HUGE", "r");
                          // Ten bytes more than the file holds, so the count returned must come
                          // from the file's end and not from the request.
                          std::string back(data.size() + 10, '\0');
                          c.eq(RA_fileRead(back.data(), 1, static_cast<int>(back.size()), h),
                               static_cast<int>(data.size()), "read back");
                          c.yes(back.compare(0, data.size(), data) == 0, "same bytes");
                          RA_fileClose(h);
                      }),
              "");
}

} // namespace
