// Time of the editor library's file fetch from a peer on 127.0.0.1 into the
// server's real RAM disk: 1 MiB answered plain (Content-Length), chunked
// (chunks of 16 KiB) and gzipped, over the kept connection. Prints the
// median of `runs` fetches in ms next to the targets of 50, 50 and 100 ms.
//
// The program holds the server's RAM disk and binds the library as the
// server does; the module it loads is the library's objects with the
// benchmarks' entry points (files_bench_entry.cpp).
//
//   editor_fetch_bench [runs]   (default 21)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"
#include "editor/loopback_peer.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr size_t kSize = 1u << 20;

std::string mixed(size_t size) {
    std::string out(size, '\0');
    unsigned seed = 7;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (i % 64 < 40) ? static_cast<char>('a' + i % 26) : static_cast<char>(seed >> 16);
    }
    return out;
}

std::string chunkedBody(const std::string &body) {
    std::vector<std::string> chunks;
    for (size_t at = 0; at < body.size(); at += 16384) chunks.push_back(body.substr(at, 16384));
    return lvltest::chunked(chunks);
}

char g_folder[] = "/tmp/editor_fetch_bench.XXXXXX";

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    app.mem_ramdisk_kb = 16384;
    void *module = lvlbench::bindModule();
    int (*fetch)(const char *, const char *) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_benchFetch", &fetch)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }
    const std::string body = mixed(kSize);
    const struct {
        const char *kind;
        std::string answer;
        double targetMs;
    } kinds[] = {
        {"plain  ", lvltest::httpAnswer(200, "Connection: keep-alive\r\n", body), 50},
        {"chunked", lvltest::httpAnswer(200, "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n", chunkedBody(body)),
         50},
        {"gzipped", lvltest::httpAnswer(200, "Connection: keep-alive\r\nContent-Encoding: gzip\r\n", lvltest::gzipOf(body)), 100},
    };
    std::printf("1 MiB fetched from 127.0.0.1 into the server's RAM disk, median of %d fetches\n", runs);
    int status = 0;
    for (const auto &k : kinds) {
        lvltest::LoopbackPeer peer;
        for (int i = 0; i <= runs; ++i) peer.answer(k.answer);
        std::vector<double> times;
        for (int i = 0; i <= runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const int code = fetch(peer.host().c_str(), "bench.bin");
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (code != 0) {
                std::fprintf(stderr, "%s fetch failed: %d\n", k.kind, code);
                return 2;
            }
            if (i > 0) times.push_back(ms); // the first warms up
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("  %s %7.1f ms  target %.0f ms: %s\n", k.kind, median, k.targetMs,
                    median <= k.targetMs ? "met" : "NOT MET");
        if (median > k.targetMs) status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return status;
}
