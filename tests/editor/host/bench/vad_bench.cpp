// Load time of a VAD page of 5,000 "TestP" painters (about 100 KB) read from
// the server's real RAM disk through the callback record, the library at
// debug_level 1, as a page jump reads it. Prints the median of `runs` loads
// in ms next to the target of 30 ms.
//
// As editor_files_bench, the program holds the server's RAM disk and binds
// the benchmark module (the library's objects with its benchmark entries)
// with the server's nine RAM-disk functions.
//
//   editor_vad_bench [runs]   (default 21)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"
#include "editor/runtime/vad_pages.h"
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
#include <unistd.h>
#include <vector>

namespace {

char g_folder[] = "/tmp/editor_vad_bench.XXXXXX";

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;

    void *module = lvlbench::bindModule();
    int (*clearPage)(void) = nullptr;
    int (*loadVad)(const char *) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_benchClearPage", &clearPage) ||
        !lvlbench::resolve(module, "LVL_benchLoadVad", &loadVad)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }

    // Every painter with a colour change, a record length and a PLC-ID, as a
    // written page carries them: about 20 bytes each.
    vadtest::Page page;
    page.byte(16).pair(1024, 768);
    for (int i = 0; i < 5000; ++i)
        page.byte(6).rgb(i & 0xFF, 1, 2).byte(23).mb(0x0F).pair(i % 2000, i % 1500).pair(20, 10).utf("TestP").mb(1).mb(0);
    page.end();
    const std::string &bytes = page.bytes();
    const int handle = RA_fileOpen("bench.vad", "wb");
    if (handle < 32 || RA_fileWrite(bytes.data(), 1, static_cast<int>(bytes.size()), handle) !=
                           static_cast<int>(bytes.size())) {
        std::fprintf(stderr, "the RAM disk did not take the page\n");
        return 2;
    }
    RA_fileClose(handle);

    std::vector<double> loads;
    for (int r = 0; r <= runs; ++r) {
        if (clearPage() != 0) return 2;
        const auto start = std::chrono::steady_clock::now();
        const int objects = loadVad("bench.vad");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (objects != 5000) {
            std::fprintf(stderr, "load failed: %d objects\n", objects);
            return 1;
        }
        if (r > 0) loads.push_back(ms); // the first is the warm-up
    }
    std::sort(loads.begin(), loads.end());
    const double median = loads[loads.size() / 2];
    std::printf("VAD page of %zu bytes, 5000 painters, from the server's RAM disk at debug_level 1: "
                "load %.2f ms (median of %d), target 30 ms: %s\n",
                bytes.size(), median, runs, median < 30.0 ? "met" : "NOT MET");
    clearPage();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
