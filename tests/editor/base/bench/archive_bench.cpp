// Archive timings (bench/archive.sh runs it): a project archive of 200
// files, 8 MiB in all, written from and extracted into a working folder on
// disk, and a zip of 4 MiB unpacked from the RAM disk behind the callback
// record. Median of the runs, in ms.
#include "common/lvwebeditor_api.h"
#include "editor/base/extract_archive.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/editor_test_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <minizip/zip.h>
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

// Bytes that compress about as pages and pictures do: text runs with noise.
std::string content(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (i % 64 < 40) ? static_cast<char>('a' + i % 26) : static_cast<char>(seed >> 16);
    }
    return out;
}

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

// A zip of n deflated entries of 1 MiB each, made with minizip's writer.
std::string makeZip(int n) {
    zipFile zip = zipOpen("bench.zip", APPEND_STATUS_CREATE);
    if (zip == nullptr) std::abort();
    for (int i = 0; i < n; ++i) {
        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        const std::string name = "z" + std::to_string(i) + ".vad";
        const std::string bytes = content(1u << 20, static_cast<unsigned>(i));
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            std::abort();
    }
    if (zipClose(zip, nullptr) != ZIP_OK) std::abort();
    std::string bytes = readFile("bench.zip");
    std::remove("bench.zip");
    return bytes;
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

    // A zip of at least 4 MiB of deflated entries of 1 MiB in the RAM disk.
    std::string zipped = makeZip(1);
    zipped = makeZip(static_cast<int>((4u << 20) / zipped.size()) + 1);
    std::vector<double> unzips;
    int entries = 0;
    for (int r = 0; r < runs; ++r) {
        lvltest::fakeRamDiskReset();
        lvltest::fakeSetFile("bench.zip", zipped);
        const auto start = std::chrono::steady_clock::now();
        entries = Decompress("bench.zip", nullptr, 0, 0, 0);
        unzips.push_back(msSince(start));
        if (entries <= 0) {
            std::fprintf(stderr, "zip failed\n");
            return 1;
        }
    }
    std::printf("Zip of %zu bytes, %d entries, from the RAM disk: unpacked %.1f ms (target 100 ms)\n", zipped.size(),
                entries, median(unzips));
    return 0;
}
