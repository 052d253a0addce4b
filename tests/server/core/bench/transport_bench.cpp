// Benchmarks of the RAM disk and the accept loop (not run by the test
// suite): prints each measure with its target and exits 1 when one is
// missed.
//  - a 4 MiB file written and read back in 4 KiB pieces: under 50 ms;
//  - RA_fileOpen among 2000 files: under 50 µs;
//  - 100 idle keep-alive connections: the loop uses under 2 % of a core,
//    and a request on one of them is answered within 10 ms.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/server_test_util.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace srvtest;

namespace {

// Times a large RAM disk file, an open among many names, and requests to a running accept loop,
// and prints each result against its limit. main sets up the logger, the disk size and the RAM
// disk mutex before the first measure, then runs the three in turn. The connection measure runs
// the loop in a second thread and stops it before it reports. Each measure returns whether it met
// its limits, and main turns the combined result into the exit code.
double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The limit itself counts as missed: a value of exactly 50 against 50 fails.
bool report(const char *what, double value, double limit, const char *unit) {
    const bool ok = value < limit;
    std::printf("%-55s %10.3f %s (target < %g) %s\n", what, value, unit, limit, ok ? "ok" : "MISSED");
    return ok;
}

bool bigFile() {
    const std::vector<char> piece(4096, 'p');
    std::vector<char> back(4096);
    auto start = std::chrono::steady_clock::now();
    int h = RA_fileOpen("bench.bin", "w");
    // 1024 pieces of 4096 bytes make 4,194,304 bytes, the 4L << 20 that the total is compared with
    // below.
    for (int i = 0; i < 1024; ++i) RA_fileWrite(piece.data(), 1, 4096, h);
    RA_fileClose(h);
    h = RA_fileOpen("bench.bin", "r");
    long total = 0;
    // A result of 0 or less ends the loop, so a failing read shows up as a short total and not as
    // an endless loop.
    for (int n; (n = RA_fileRead(back.data(), 1, 4096, h)) > 0;) total += n;
    RA_fileClose(h);
    const double took = ms(std::chrono::steady_clock::now() - start);
    RA_fileDelete("bench.bin");
    if (total != 4L << 20) std::printf("read back %ld bytes\n", total);
    return report("4 MiB written and read in 4 KiB pieces", took, 50, "ms");
}

bool openAmongMany() {
    char name[32];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(name, sizeof name, "file%04d.txt", i);
        RA_fileClose(RA_fileOpen(name, "w"));
    }
    const int rounds = 2000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) RA_fileClose(RA_fileOpen("FILE1999.TXT", "r"));
    // Milliseconds times 1000 are microseconds: 20 ms for the 2000 rounds would be 10 us for one
    // open and close.
    const double each = ms(std::chrono::steady_clock::now() - start) * 1000 / rounds;
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(name, sizeof name, "file%04d.txt", i);
        RA_fileDelete(name);
    }
    return report("RA_fileOpen (and close) of the last of 2000 files", each, 50, "us");
}

// Serves as the request processor: it writes a fixed answer to bufOut and returns its length, so
// the measure holds little work besides the loop's own. sizeof counts the null of the literal,
// hence the - 1.
int answerAtOnce(HttpRequestCtx *ctx) {
    static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::memcpy(ctx->bufOut, kReply, sizeof kReply - 1);
    return static_cast<int>(sizeof kReply - 1);
}

// This clock adds up the CPU time of all threads of the process, so the loop's thread is counted
// although another thread asks.
double processCpuMs() {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool idleConnections() {
    SRV_setRequestProcessor(answerAtOnce);
    const int port = freePort();
    // ServerConnectTask keeps its thread busy until SRVC_Shutdown, so the shutdown must come
    // before the join below. Leaving the function without the join would end the program, as
    // std::thread does when destroyed while joinable.
    std::thread loop([port] { ServerConnectTask(port); });
    while (SRV_Initialized.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<int> fds;
    for (int i = 0; i < 100; ++i) {
        int fd = connectLocal(port);
        sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
        // The answer is 17 + 19 + 2 + 2 = 40 bytes long, so reading 40 takes in the whole of it
        // and leaves the connection idle with nothing unread.
        readUpTo(fd, 40, 2000);
        fds.push_back(fd);
    }
    const double cpuStart = processCpuMs();
    auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // 30 ms of CPU time in 3000 ms of wall time would be 1 %. This thread sleeps meanwhile and
    // adds next to nothing.
    const double share = (processCpuMs() - cpuStart) / ms(std::chrono::steady_clock::now() - wallStart) * 100;
    double worst = 0;
    // Steps of 7 try 15 connections, from 0 to 98.
    for (int i = 0; i < 100; i += 7) {
        auto start = std::chrono::steady_clock::now();
        sendAll(fds[static_cast<size_t>(i)], "GET / HTTP/1.1\r\n\r\n");
        readUpTo(fds[static_cast<size_t>(i)], 40, 2000);
        worst = std::max(worst, ms(std::chrono::steady_clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
    }
    SRVC_Shutdown();
    loop.join();
    for (int fd : fds) close(fd);
    // Both results are stored before they are combined, so a missed CPU target doesn't keep the
    // latency line from being printed.
    const bool cpu = report("CPU of the loop with 100 idle connections", share, 2, "%");
    const bool latency = report("request on an idle connection answered (worst)", worst, 10, "ms");
    return cpu && latency;
}

} // namespace

int main() {
    TempDir dir;
    setUpLogger(dir.path(), 0);
    app.mem_ramdisk_kb = 8192;
    SYS_createMutex(&hRA_Mutex);
    RA_freeSpace(); // the area is allocated and cleared before the clock starts
    bool ok = bigFile();
    // The call stands to the left of &&, so it runs even if an earlier measure missed its limit;
    // with ok first it would be skipped.
    ok = openAmongMany() && ok;
    ok = idleConnections() && ok;
    return ok ? 0 : 1;
}
