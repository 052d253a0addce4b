// A dialog write to an input slot of a KVANT block over the server's real
// RAM disk: on a page of 100 blocks and 150 wires, "configDlgIndex[131"
// re-derives every input from the wires and rebuilds the surface (target
// 250 ms, median of `runs`).
//
//   editor_kvant_bench [runs]   (default 11)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {
char g_folder[] = "/tmp/editor_kvant_bench.XXXXXX";
}

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    void *module = lvlbench::bindModule();
    int (*page)(int, int) = nullptr;
    int (*write)(void) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_benchKvantPage", &page) ||
        !lvlbench::resolve(module, "LVL_benchKvantDialogWrite", &write)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }
    const int objects = page(100, 150);
    if (objects != 100 + 5 * 150) {
        std::fprintf(stderr, "the function plan did not load (%d objects)\n", objects);
        return 1;
    }
    std::vector<double> times;
    int counter = write();
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const int now = write();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (now != counter + 1) {
            std::fprintf(stderr, "the write did not rebuild the surface\n");
            return 1;
        }
        counter = now;
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("configDlgIndex[131 on 100 blocks and 150 wires: %.2f ms (median of %d), target 250 ms: %s\n", median,
                runs, median <= 250.0 ? "met" : "NOT MET");
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
