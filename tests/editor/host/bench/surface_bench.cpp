// Rebuilds of the editor surface over the server's real RAM disk with a
// page of 200 test rectangles: the boot's whole rebuild (target 200 ms), a
// mode-1 rebuild after one move (target 50 ms) and a mode-3 rebuild, in ms
// (medians of `runs`), and the bytes and entries the editor keeps in the
// RAM disk afterwards. Given a folder of editor pages (the demo's
// demo/HMI/txdefault/webeditor), its gallery, foreground and deselection
// page stand around the page instead of the bench's own small ones.
//
//   editor_surface_bench [runs] [editor pages folder]   (default 21)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"
#include "server/core/ramdisk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

char g_folder[] = "/tmp/editor_surface_bench.XXXXXX";
std::set<std::string> g_entries;

// The names the editor wrote and did not delete.
int trackingOpen(const char *name, const char *mode) {
    const int handle = RA_fileOpen(name, mode);
    if (handle >= 32 && mode != nullptr && (mode[0] == 'w' || mode[0] == 'a')) g_entries.insert(name);
    return handle;
}
int trackingDelete(const char *name) {
    const int answer = RA_fileDelete(name);
    if (answer > 0 || answer == 0) g_entries.erase(name);
    return answer;
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const std::filesystem::path pages = argc > 2 ? std::filesystem::absolute(argv[2]) : std::filesystem::path();
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    if (!pages.empty()) {
        std::error_code failed;
        std::filesystem::create_directory("ed", failed);
        for (const auto &entry : std::filesystem::directory_iterator(pages, failed))
            if (entry.path().extension() == ".vad")
                std::filesystem::copy_file(entry.path(), std::filesystem::path("ed") / entry.path().filename(), failed);
        if (failed) {
            std::fprintf(stderr, "cannot copy the editor pages of %s\n", pages.c_str());
            return 2;
        }
    }
    void *module = lvlbench::bindModule();
    LVL_InitWebEditorCallBackFn callBack = nullptr;
    int (*page)(int) = nullptr;
    int (*rebuild)(int) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_InitWebEditorCallBack", &callBack) ||
        !lvlbench::resolve(module, pages.empty() ? "LVL_benchSurfacePage" : "LVL_benchSurfacePageOverEditorPages",
                           &page) ||
        !lvlbench::resolve(module, "LVL_benchSurfaceRebuild", &rebuild)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }
    webEditorDllInitInfo record = lvlbench::serverRecord();
    record.LVL_SCADASRVR_RA_fileOpen = trackingOpen;
    record.LVL_SCADASRVR_RA_fileDelete = trackingDelete;
    if (callBack(&record) != 1) return 2;
    const int freeAtStart = RA_freeSpace();
    if (page(200) != 200) {
        std::fprintf(stderr, "the page of 200 rectangles did not load\n");
        return 1;
    }
    struct Case {
        const char *what;
        int deltaMode;
        double target;
    } cases[] = {{"boot rebuild (whole surface)", 0, 200.0},
                 {"mode-1 rebuild after one move", 1, 50.0},
                 {"mode-3 rebuild after one move", 3, 200.0}};
    int counter = 0;
    for (const Case &c : cases) {
        std::vector<double> times;
        for (int r = 0; r <= runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const int now = rebuild(c.deltaMode);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (now != counter + 1) {
                std::fprintf(stderr, "%s: the rebuild did not finish\n", c.what);
                return 1;
            }
            counter = now;
            if (r > 0) times.push_back(ms);
        }
        const double median = medianOf(times);
        std::printf("%s: %.2f ms (median of %d), target %.0f ms: %s\n", c.what, median, runs, c.target,
                    median <= c.target ? "met" : "NOT MET");
    }
    std::printf("editor's RAM disk: %d bytes in %zu entries\n", freeAtStart - RA_freeSpace(), g_entries.size());
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
