// Throughput of the editor library's file API over the server's real RAM
// disk: a 64 KiB text file read through Korvid_fileGetc and through
// Korvid_fileReadln (lines of 256 bytes), once marked UTF-8 and once without
// a mark, at debug_level 0. Prints the median of `runs` reads in MB/s
// (10^6 bytes of the file a second) next to the target of 10 MB/s. Then a
// zip of 4 MiB (deflated entries of 1 MiB) in the RAM disk of 16 MiB,
// unpacked into RAM-disk files: the median in ms next to the target of
// 100 ms.
//
// The program holds the server's RAM disk and binds the library as the
// server does (dlopen, the callback record with the server's nine RAM-disk
// functions). The file API is not exported by lvwebeditor.so, so the module
// it loads is the same library objects with more entry points
// (files_bench_entry.cpp); the library's RAM-disk front end and the
// server's RAM disk share their names and stay apart in the two images.
//
//   editor_files_bench [runs]   (default 21)
#include "common/lvwebeditor_api.h"
#include "bench_module.h"
#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"
#include "server/core/VarnWebServ.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <minizip/zip.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFileSize = 64 * 1024;

// Lines of a page's text: mostly ASCII, some two- and three-byte characters.
std::string pageText(bool marked) {
    std::string text = marked ? "\xEF\xBB\xBF" : "";
    const char *words[] = {"Temp\xC3\xA9rature", "pump", "valve", "\xE2\x82\xAC", "level", "alarm", "Stra\xC3\x9F" "e"};
    for (int line = 0; text.size() < kFileSize; ++line) {
        std::string row = "<text id=\"" + std::to_string(line) + "\">";
        for (int w = 0; w < 8; ++w) row += std::string(words[(line + w) % 7]) + " ";
        row += "</text>\n";
        text += row;
    }
    text.resize(kFileSize);
    return text;
}

bool putFile(const char *name, const std::string &bytes) {
    const int handle = RA_fileOpen(name, "wb");
    if (handle < 32) return false;
    const int n = RA_fileWrite(bytes.data(), 1, static_cast<int>(bytes.size()), handle);
    RA_fileClose(handle);
    return n == static_cast<int>(bytes.size());
}

template <class Work> double medianSeconds(int runs, Work work) {
    std::vector<double> times;
    work(); // warm-up
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Bytes that compress about as pages and pictures do: text runs with noise.
std::string mixed(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (i % 64 < 40) ? static_cast<char>('a' + i % 26) : static_cast<char>(seed >> 16);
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
        const std::string bytes = mixed(1u << 20, static_cast<unsigned>(i));
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            std::abort();
    }
    if (zipClose(zip, nullptr) != ZIP_OK) std::abort();
    std::string bytes;
    if (FILE *f = std::fopen("bench.zip", "rb")) {
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
        std::fclose(f);
    }
    std::remove("bench.zip");
    return bytes;
}

char g_folder[] = "/tmp/editor_files_bench.XXXXXX";

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // The library writes its settings and log into the working folder.
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    app.mem_ramdisk_kb = 16384;

    void *module = lvlbench::bindModule();
    int (*getcFile)(const char *) = nullptr;
    int (*readlnFile)(const char *, int) = nullptr;
    int (*decompress)(const char *) = nullptr;
    if (module == nullptr || !lvlbench::resolve(module, "LVL_benchGetcFile", &getcFile) ||
        !lvlbench::resolve(module, "LVL_benchReadlnFile", &readlnFile) ||
        !lvlbench::resolve(module, "LVL_benchDecompress", &decompress)) {
        std::fprintf(stderr, "cannot bind the benchmark entries\n");
        return 2;
    }

    struct File {
        const char *name;
        bool marked;
    } files[] = {{"bench_utf8.txt", true}, {"bench_plain.txt", false}};
    std::printf("64 KiB text file through the file API over the server's RAM disk, median of %d reads\n", runs);
    for (const File &file : files) {
        if (!putFile(file.name, pageText(file.marked))) {
            std::fprintf(stderr, "the RAM disk did not take %s\n", file.name);
            return 2;
        }
        int characters = 0, stored = 0;
        const double getc = medianSeconds(runs, [&] { characters = getcFile(file.name); });
        const double readln = medianSeconds(runs, [&] { stored = readlnFile(file.name, 256); });
        if (characters <= 0 || stored <= 0) {
            std::fprintf(stderr, "%s read nothing\n", file.name);
            return 2;
        }
        const char *kind = file.marked ? "UTF-8 marked" : "no mark";
        for (const auto &[what, seconds] : {std::pair<const char *, double>{"Korvid_fileGetc  ", getc},
                                            std::pair<const char *, double>{"Korvid_fileReadln", readln}}) {
            const double mbs = kFileSize / seconds / 1e6;
            std::printf("  %-12s %s %8.1f MB/s (%.3f ms)  target 10 MB/s: %s\n", kind, what, mbs, seconds * 1e3,
                        mbs >= 10.0 ? "met" : "NOT MET");
        }
    }

    const int count = static_cast<int>((4u << 20) / makeZip(1).size()) + 1;
    const std::string zipped = makeZip(count);
    if (!putFile("bench.zip", zipped)) {
        std::fprintf(stderr, "the RAM disk did not take the zip\n");
        return 2;
    }
    int entries = 0;
    const double unzip = medianSeconds(runs, [&] { entries = decompress("bench.zip"); });
    if (entries != count) {
        std::fprintf(stderr, "the zip unpacked %d of its %d entries\n", entries, count);
        return 2;
    }
    std::printf("Zip of %zu bytes, %d entries of 1 MiB, unpacked into the server's RAM disk: %.1f ms  target "
                "100 ms: %s\n",
                zipped.size(), entries, unzip * 1e3, unzip <= 0.1 ? "met" : "NOT MET");
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
