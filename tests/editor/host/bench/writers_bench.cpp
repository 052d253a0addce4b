// The generator's writer and the editor's sorted save over the server's real
// RAM disk: MB/s of a 1 MB generated file written in 64-byte pieces through
// the buffered writer (target 20 MB/s, one RAM-disk write per 16 KiB), and
// the time of numbering and saving a page of 1,000 objects left to right
// (target 50 ms). Medians of `runs`.
//
//   editor_writers_bench [runs]   (default 21)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"
#include "server/core/ramdisk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// mkdtemp overwrites the six X's in place, so this must be a writable array; the same buffer then
// names the folder for chdir and for the removal at the end.
char g_folder[] = "/tmp/editor_writers_bench.XXXXXX";
std::atomic<int> g_writes{0};

// Counts calls, not bytes, and counts a call before its result is known; arguments and answer pass
// through unchanged.
int countingWrite(const void *buffer, int size, int count, int handle) {
    ++g_writes;
    return RA_fileWrite(buffer, size, count, handle);
}

// Takes a copy, so the caller's order stays. The list must not be empty; with an even count the
// upper of the two middle values is taken, index 2 of 4.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number gives 0 from atoi and is raised to 1, so each median has at least
    // one sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    void *module = lvlbench::bindModule();
    LVL_InitWebEditorCallBackFn callBack = nullptr;
    int (*writeView)(const char *, int) = nullptr;
    int (*editorPage)(int) = nullptr;
    int (*sortedSave)(const char *) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_InitWebEditorCallBack", &callBack) ||
        !lvlbench::resolve(module, "LVL_benchWriteView", &writeView) ||
        !lvlbench::resolve(module, "LVL_benchEditorPage", &editorPage) ||
        !lvlbench::resolve(module, "LVL_benchSortedSave", &sortedSave)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }
    // The server's functions, the writes counted.
    webEditorDllInitInfo record = lvlbench::serverRecord();
    // Must be replaced before the record is handed over below; otherwise g_writes stays 0 and the
    // write count cannot match.
    record.LVL_SCADASRVR_RA_fileWrite = countingWrite;
    if (callBack(&record) != 1) return 2;

    constexpr int kBytes = 1 << 20;
    std::vector<double> rates;
    int writes = 0;
    // Runs one pass more than `runs`; pass 0 is a warm-up and is not recorded.
    for (int r = 0; r <= runs; ++r) {
        g_writes = 0;
        const auto start = std::chrono::steady_clock::now();
        if (writeView("bench", kBytes) != 1) {
            std::fprintf(stderr, "the view was not written\n");
            return 1;
        }
        const double ms = msSince(start);
        // Overwritten on each pass, so the report shows the last pass's count.
        writes = g_writes;
        // Bytes to MiB over ms to seconds: 1 MiB in 40 ms gives 25 MB/s.
        if (r > 0) rates.push_back(kBytes / 1048576.0 / (ms / 1000.0));
    }
    const double rate = medianOf(rates);
    // The expected count rounds up: (1048576 + 16383) / 16384 = 64. A 65th write reports NOT MET
    // however fast the rate.
    std::printf("generated file of 1 MB in 64-byte pieces into the server's RAM disk: %.1f MB/s (median of %d), "
                "%d RAM-disk writes (%d expected), target 20 MB/s: %s\n",
                rate, runs, writes, (kBytes + 16383) / 16384, rate >= 20.0 && writes == (kBytes + 16383) / 16384 ? "met" : "NOT MET");

    // Loaded once, outside the timed loop, so the save times exclude loading.
    if (editorPage(1000) != 1000) {
        std::fprintf(stderr, "the page of 1,000 objects did not load\n");
        return 1;
    }
    std::vector<double> saves;
    for (int r = 0; r <= runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (sortedSave("sorted.vad") != 1) {
            std::fprintf(stderr, "the sorted save failed\n");
            return 1;
        }
        if (r > 0) saves.push_back(msSince(start));
    }
    const double save = medianOf(saves);
    std::printf("left-to-right numbering and sorted save of 1,000 objects: %.2f ms (median of %d), target 50 ms: %s\n",
                save, runs, save <= 50.0 ? "met" : "NOT MET");
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    // A missed target only changes the printed text; the exit code is still 0.
    return 0;
}
