// The PPO list's timings with the server's real RAM disk behind the
// callback record: a TCR file of 20,000 entries read into its indexes, and
// one batch update of 5,000 PPOs with dec.2 records through the remote
// readers from a scripted peer on 127.0.0.1 (which answers one value for
// every entry). Medians in ms next
// to their targets (200 ms and 10 ms).
//
//   editor_ppo_bench [runs]   (default 11)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"
#include "server/core/ramdisk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

char g_folder[] = "/tmp/editor_ppo_bench.XXXXXX";

bool putFile(const char *name, const std::string &bytes) {
    const int handle = RA_fileOpen(name, "wb");
    if (handle < 32) return false;
    const int n = RA_fileWrite(bytes.data(), 1, static_cast<int>(bytes.size()), handle);
    RA_fileClose(handle);
    return n == static_cast<int>(bytes.size());
}

double medianMs(int runs, const std::function<bool()> &body) {
    std::vector<double> times;
    for (int r = 0; r <= runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!body()) return -1;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (r > 0) times.push_back(ms); // the first is the warm-up
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    void *module = lvlbench::bindModule();
    int (*parse)(const char *) = nullptr;
    int (*fill)(int, int) = nullptr;
    int (*update)(char *) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_benchParseTcr", &parse) ||
        !lvlbench::resolve(module, "LVL_benchFillPpoList", &fill) ||
        !lvlbench::resolve(module, "LVL_benchPpoUpdate", &update)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }
    std::string file = "#!-- VERSION = 5\n#!-- TYPE = 1\n#!-- TS = 0\n#!-- N = 20000\n";
    for (int i = 0; i < 20000; ++i)
        file += "sym" + std::to_string(i) + ";DRV:item" + std::to_string(i) + ";0;100000;dec.2; ; ; ; ; ; ;\n";
    if (!putFile("big.tcr", file)) {
        std::fprintf(stderr, "the RAM disk did not take the file\n");
        return 2;
    }
    const double parsed = medianMs(runs, [&] { return parse("big.tcr") == 0; });
    if (parsed < 0) {
        std::fprintf(stderr, "the TCR file was not read\n");
        return 1;
    }
    if (fill(5000, 2468) != 5000) {
        std::fprintf(stderr, "the list was not filled\n");
        return 1;
    }
    char first[256] = "";
    const double updated = medianMs(runs, [&] { return update(first) == 1 && std::strcmp(first, "24.68") == 0; });
    if (updated < 0) {
        std::fprintf(stderr, "the update failed (\"%s\")\n", first);
        return 1;
    }
    std::printf("TCR file of 20000 entries (%zu bytes) from the server's RAM disk: %.2f ms (median of %d), "
                "target 200 ms: %s\n",
                file.size(), parsed, runs, parsed <= 200.0 ? "met" : "NOT MET");
    std::printf("Batch update of 5000 PPOs with dec.2 records from a peer on 127.0.0.1: %.3f ms (median of %d), target 10 ms: %s\n", updated,
                runs, updated <= 10.0 ? "met" : "NOT MET");
    return 0;
}
