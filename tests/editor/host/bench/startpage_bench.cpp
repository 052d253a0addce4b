// Load time of a start page of 1 MiB with 5,000 applet parameters and a
// static tag file of 5,000 tags, read from the server's real RAM disk
// through the callback record: the median of `runs` loads in ms next to the
// target of 100 ms. Then the project cache of a start page naming 500 pages
// of 20 painters each: the median walk in ms.
//
// As editor_vad_bench, the program holds the server's RAM disk and binds
// the benchmark module (the library's objects with its benchmark entries)
// with the server's nine RAM-disk functions.
//
//   editor_startpage_bench [runs]   (default 21)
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
#include <string>
#include <unistd.h>
#include <vector>

namespace {

char g_folder[] = "/tmp/editor_startpage_bench.XXXXXX";
// Besides ProjectName and StaticHTMLTagsFileName.
constexpr int kOwnParameters = 4998;

bool putFile(const char *name, const std::string &bytes) {
    const int handle = RA_fileOpen(name, "wb");
    if (handle < 32) return false;
    const int n = RA_fileWrite(bytes.data(), 1, static_cast<int>(bytes.size()), handle);
    RA_fileClose(handle);
    return n == static_cast<int>(bytes.size());
}

// The applet page: 5,000 parameters of about 210 bytes each, 1 MiB in all
// (with the tag file's 5,000 tags, within the table's 10,000 slots).
std::string startPage() {
    std::string page = "<html><body>\n<applet code=\"Halvek.Main.class\" width=\"800\" height=\"480\">\n"
                       "<param name=\"ProjectName\" value=\"bench\">\n"
                       "<param name=\"StaticHTMLTagsFileName\" value=\"tags.csv\">\n";
    const size_t target = 1 << 20;
    for (int i = 0; i < kOwnParameters; ++i) {
        const std::string head = "<param name=\"P" + std::to_string(i) + "\" value=\"";
        const size_t room = (target - page.size()) / static_cast<size_t>(kOwnParameters - i);
        page += head + std::string(room > head.size() + 3 ? room - head.size() - 3 : 1, 'a' + i % 26) + "\">\n";
    }
    return page + "</applet></body></html>\n";
}

std::string tagFile() {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "Tag" + std::to_string(i) + ";value of tag " + std::to_string(i) + "\n";
    return text;
}

constexpr int kCachedPages = 500;

// A start page naming its pages "c<i>.vad" as "VAD<i>NAME" parameters.
std::string cacheStartPage() {
    std::string page = "<applet code=\"Halvek.Main\" width=\"800\" height=\"480\">"
                       "<param name=\"ProjectName\" value=\"c\"><param name=\"MainVADName\" value=\"c0.vad\">\n";
    for (int i = 1; i < kCachedPages; ++i)
        page += "<param name=\"VAD" + std::to_string(i) + "NAME\" value=\"c" + std::to_string(i) + ".vad\">\n";
    return page + "</applet>\n";
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;

    void *module = lvlbench::bindModule();
    int (*loadStartPage)(const char *) = nullptr;
    int (*readTag)(const char *, char *) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_benchStartPage", &loadStartPage) ||
        !lvlbench::resolve(module, "LVL_benchReadTag", &readTag)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }
    const std::string page = startPage();
    const std::string mainPage = vadtest::Page(105).byte(16).pair(800, 480).end().bytes();
    if (!putFile("start.html", page) || !putFile("tags.csv", tagFile()) || !putFile("bench.vad", mainPage)) {
        std::fprintf(stderr, "the RAM disk did not take the files\n");
        return 2;
    }

    std::vector<double> loads;
    for (int r = 0; r <= runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const int answer = loadStartPage("start.html");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        char last[256] = "", tag[256] = "";
        if (answer != 1 || readTag("P4997", last) != 1 || readTag("Tag4999", tag) != 1 ||
            std::strcmp(tag, "value of tag 4999") != 0) {
            std::fprintf(stderr, "load failed: %d, P4997 \"%s\", Tag4999 \"%s\"\n", answer, last, tag);
            return 1;
        }
        if (r > 0) loads.push_back(ms); // the first is the warm-up
    }
    std::sort(loads.begin(), loads.end());
    const double median = loads[loads.size() / 2];
    std::printf("Start page of %zu bytes, 5000 parameters, 5000 static tags, from the server's RAM disk: "
                "load %.2f ms (median of %d), target 100 ms: %s\n",
                page.size(), median, runs, median < 100.0 ? "met" : "NOT MET");

    int (*cacheProject)(const char *) = nullptr;
    if (!lvlbench::resolve(module, "LVL_benchCacheProject", &cacheProject)) return 2;
    vadtest::Page vad;
    vad.byte(16).pair(800, 480);
    for (int i = 0; i < 20; ++i) vad.painter(i * 10, 10, 8, 8);
    vad.end();
    if (!putFile("cache.html", cacheStartPage())) return 2;
    std::vector<double> walks;
    for (int r = 0; r <= runs; ++r) {
        // The cache deletes the pages' RAM-disk copies: each run writes them anew.
        for (int i = 0; i < kCachedPages; ++i)
            if (!putFile(std::string("c").append(std::to_string(i)).append(".vad").c_str(), vad.bytes())) return 2;
        const auto start = std::chrono::steady_clock::now();
        const int answer = cacheProject("cache.html");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const int left = RA_fileOpenExt("c499.vad", "rb", 1);
        if (left > 0) RA_fileClose(left);
        if (answer != 1 || left > 0) {
            std::fprintf(stderr, "cache failed: %d\n", answer);
            return 1;
        }
        if (r > 0) walks.push_back(ms);
    }
    std::sort(walks.begin(), walks.end());
    std::printf("Project cache of %d pages of 20 painters from the server's RAM disk: %.2f ms (median of %d)\n",
                kCachedPages, walks[walks.size() / 2], runs);
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
