// Throughput of the editor library's file API over the server's real RAM
// disk: a 64 KiB text file read through Korvid_fileGetc and through
// Korvid_fileReadln (lines of 256 bytes), once marked UTF-8 and once without
// a mark, at debug_level 0. Prints the median of `runs` reads in MB/s
// (10^6 bytes of the file a second) next to the target of 10 MB/s.
//
// The program holds the server's RAM disk and binds the library as the
// server does (dlopen, the callback record with the server's nine RAM-disk
// functions). The file API is not exported by lvwebeditor.so, so the module
// it loads is the same library objects with two more entry points
// (files_bench_entry.cpp); the library's RAM-disk front end and the
// server's RAM disk share their names and stay apart in the two images.
//
//   editor_files_bench [runs]   (default 21)
#include "common/lvwebeditor_api.h"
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

template <class Fn> bool resolve(void *handle, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return *fn != nullptr;
}

char g_folder[] = "/tmp/editor_files_bench.XXXXXX";

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // The library writes its settings and log into the working folder.
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) return 2;
    SYS_createMutex(&hRA_Mutex);

    void *module = dlopen(VARN_LVL_BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    LVL_initFn init = nullptr;
    LVL_InitWebEditorCallBackFn callBack = nullptr;
    int (*getcFile)(const char *) = nullptr;
    int (*readlnFile)(const char *, int) = nullptr;
    if (module == nullptr || !resolve(module, "LVL_init", &init) ||
        !resolve(module, "LVL_InitWebEditorCallBack", &callBack) || !resolve(module, "LVL_benchGetcFile", &getcFile) ||
        !resolve(module, "LVL_benchReadlnFile", &readlnFile)) {
        std::fprintf(stderr, "cannot bind %s\n", VARN_LVL_BENCH_LIBRARY);
        return 2;
    }
    webEditorDllInitInfo record;
    std::memset(&record, 0, sizeof record);
    record.infoVersion = 1;
    record.scadaSrvrPortNbr = 8081;
    record.LVL_SCADASRVR_RA_fileOpen = RA_fileOpen;
    record.LVL_SCADASRVR_RA_fileGetc = RA_fileGetc;
    record.LVL_SCADASRVR_RA_filePutc = RA_filePutc;
    record.LVL_SCADASRVR_RA_fileClose = RA_fileClose;
    record.LVL_SCADASRVR_RA_fileSize = RA_fileSize;
    record.LVL_SCADASRVR_RA_filePutString = RA_filePutString;
    record.LVL_SCADASRVR_RA_fileRead = RA_fileRead;
    record.LVL_SCADASRVR_RA_fileWrite = RA_fileWrite;
    record.LVL_SCADASRVR_RA_fileDelete = RA_fileDelete;
    // The settings file it writes on its first start has debug_level 0.
    if (init(0) != 1 || callBack(&record) != 1) {
        std::fprintf(stderr, "the library did not start\n");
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
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
