// Archive timings (bench/archive.sh runs it): a project archive of 200
// files, 8 MiB in all, written from and extracted into a working folder on
// disk. Median of the runs, in ms. (The zip timing runs over the server's
// own RAM disk in editor_files_bench.)
#include "common/lvwebeditor_api.h"
#include "editor/base/extract_archive.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// An archive stores its files as they are: any bytes serve.
std::string content(size_t size, unsigned seed) { return std::string(size, static_cast<char>('a' + seed % 26)); }

void writeFile(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

std::string readFile(const std::string &path) {
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    lvltest::InFolder folder;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    std::snprintf(Pevrix.webeditor_workingrelpath, sizeof Pevrix.webeditor_workingrelpath, "work");
    fs::create_directories("work/out");

    // The 12 fixed files of project "B" and 188 graphics: 200 files, 8 MiB.
    constexpr size_t kTotal = 8u << 20;
    const char *fixed[] = {"B_webprjcfg.xml", "hmi_min.js", "jquery.js", "lang1.csv",  "lang2.csv",    "lang3.csv",
                           "lang4.csv",       "B.tcr",      "B.itq",     "B_itq.js",   "MsgBox.vad",   "hmi_worker.js"};
    constexpr int kGraphics = 188;
    static char graphics[kGraphics][256];
    const size_t each = kTotal / 200;
    size_t written = 0;
    for (const char *name : fixed) {
        writeFile("work/" + std::string(name), content(each, static_cast<unsigned>(written)));
        written += each;
    }
    for (int i = 0; i < kGraphics; ++i) {
        std::snprintf(graphics[i], sizeof graphics[i], "g%03d.png", i);
        const size_t size = i + 1 < kGraphics ? each : kTotal - written;
        writeFile("work/" + std::string(graphics[i]), content(size, static_cast<unsigned>(i)));
        written += size;
    }
    WebEditorPrjCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    webeditorGenerateHtmlFileName[0] = '\0';

    std::vector<double> creates, extracts;
    for (int r = 0; r < runs; ++r) {
        auto start = std::chrono::steady_clock::now();
        const int created = createWebEditorPrjListArchive("B", &cfg, graphics, kGraphics);
        creates.push_back(msSince(start));
        // Over the files of the run before, as a project opened again.
        start = std::chrono::steady_clock::now();
        const int extracted = extractArchive("B.txp", "out");
        extracts.push_back(msSince(start));
        if (created != 200 || extracted != 200) {
            std::fprintf(stderr, "archive failed: %d written, %d extracted\n", created, extracted);
            return 1;
        }
    }
    if (readFile("work/out/g187.png") != readFile("work/g187.png")) {
        std::fprintf(stderr, "extracted file differs\n");
        return 1;
    }
    std::printf("Project archive of 200 files, %zu bytes: written %.1f ms, extracted %.1f ms (targets 200 ms)\n",
                static_cast<size_t>(fs::file_size("work/B.txp")), median(creates), median(extracts));

    return 0;
}
