// The editor data server's timings (bench/editor_dataserver.sh runs it; not
// a test): readVarList(null) over a "Varlist.csv" of 20,000 names, median
// ms (target 50 ms), and DS_readVal of a cached name among 5,000 cells,
// median ns per call (target 2,000 ns).
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

char g_folder[] = "/tmp/editor_dataserver_bench.XXXXXX";
volatile size_t g_sink;

template <class Body> double median(int runs, Body body) {
    std::vector<double> times;
    for (int r = 0; r <= runs; ++r) {
        const auto begin = std::chrono::steady_clock::now();
        body();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        if (r > 0) times.push_back(ms); // the first warms up
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    std::memset(&Pevrix, 0, sizeof Pevrix);
    Pevrix.mem_heap2_kb = 16384;
    MU_init2();

    // Names in no order: a shuffle of PLC-like variable names.
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i)
        names.push_back((i % 3 == 0 ? "Application.GVL.Motor" : i % 3 == 1 ? "app.pump" : "Valve_") +
                        std::to_string((i * 7919) % 20000));
    FILE *file = std::fopen("Varlist.csv", "wb");
    if (file == nullptr) return 2;
    for (const std::string &name : names) std::fprintf(file, "%s;INT;%%MW0\n", name.c_str());
    std::fclose(file);
    const double listMs = median(runs, [] { readVarList(nullptr); });
    if (vAllVarList.size() != names.size()) return 3;

    char name[64];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "WREL.cell%d", i);
        if (DS_PPO_CACHE_addPPO(name, "12") != 1) return 3;
    }
    IS_DS_Initialized = 1;
    constexpr int kCalls = 100000;
    char value[256];
    const double readMs = median(runs, [&] {
        for (int i = 0; i < kCalls; ++i) g_sink = g_sink + static_cast<size_t>(DS_readVal("wrel.CELL4999", value));
    });
    std::printf("%-44s %10s  (median of %d runs)\n", "call", "time", runs);
    std::printf("%-44s %7.2f ms  (target 50 ms)\n", "readVarList(null), 20,000 names", listMs);
    std::printf("%-44s %7.1f ns  (target 2000 ns)\n", "DS_readVal, a cached name among 5,000", readMs * 1e6 / kCalls);
    std::remove("Varlist.csv");
    rmdir(g_folder);
    return 0;
}
