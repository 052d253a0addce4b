// The editor library's archives: the bytes as a ".txp" project archive in
// the working folder, checked and extracted, and as a zip in the RAM disk,
// unpacked into RAM-disk files. No fault; every result is one of the
// codes; no file appears outside the extraction folder and no RAM-disk file
// has a name that leaves its folder; the RAM disk holds at most its 16 MiB
// and every handle is closed again.
#include "editor/base/extract_archive.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "fuzz_folder.h"
#include "lvl_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The RAM disk: the zip under its name and the files unpacked from it, with
// the server's handles (from 32) and its cap on the bytes it holds.
constexpr int kHandle = 32;
constexpr int kHandles = 8;
constexpr size_t kCap = MINIUNZ_MAX_ZIP_SIZE;
std::map<std::string, std::string> g_files;
size_t g_bytes;
struct Open {
    bool used;
    std::string name;
    size_t position;
};
Open g_open[kHandles];

Open *slot(int handle) {
    if (handle < kHandle || handle >= kHandle + kHandles || !g_open[handle - kHandle].used) return nullptr;
    return &g_open[handle - kHandle];
}

int ramOpen(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr) return -1;
    const bool write = mode[0] == 'w';
    if (!write && g_files.count(name) == 0) return -1;
    for (int i = 0; i < kHandles; ++i) {
        if (g_open[i].used) continue;
        if (write) {
            auto &file = g_files[name];
            g_bytes -= file.size();
            file.clear();
        }
        g_open[i] = {true, name, 0};
        return kHandle + i;
    }
    return -1;
}
int ramClose(int handle) {
    Open *open = slot(handle);
    if (open == nullptr) return -1;
    open->used = false;
    return 0;
}
int ramSize(int handle) {
    Open *open = slot(handle);
    return open != nullptr ? static_cast<int>(g_files[open->name].size()) : 0;
}
int ramRead(void *buffer, int, int count, int handle) {
    Open *open = slot(handle);
    if (open == nullptr || count < 1 || buffer == nullptr) return 0;
    const std::string &file = g_files[open->name];
    const size_t n = std::min(file.size() - std::min(open->position, file.size()), static_cast<size_t>(count));
    std::memcpy(buffer, file.data() + open->position, n);
    open->position += n;
    return static_cast<int>(n);
}
int ramWrite(const void *buffer, int, int count, int handle) {
    Open *open = slot(handle);
    if (open == nullptr || count < 1 || buffer == nullptr) return 0;
    const size_t room = g_bytes < kCap ? kCap - g_bytes : 0;
    const size_t n = std::min(room, static_cast<size_t>(count));
    g_files[open->name].append(static_cast<const char *>(buffer), n);
    g_bytes += n;
    return static_cast<int>(n);
}
int ramDelete(const char *name) {
    auto at = name != nullptr ? g_files.find(name) : g_files.end();
    if (at == g_files.end()) return -1;
    g_bytes -= at->second.size();
    g_files.erase(at);
    return 0;
}
int ramGetc(int) { return -1; }
int ramPutc(int, int) { return -1; }
int ramPutString(const char *, int) { return -1; }

// Nothing but the working folder (and the archive's own name in it) at the
// top; what the extraction made stays in "work/out".
void checkFolders(void) {
    for (const auto &entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name != "work" && name != "lvwebeditor_log.txt") std::abort();
    }
    for (const auto &entry : fs::directory_iterator("work")) {
        const std::string name = entry.path().filename().string();
        if (name != "f.txp" && name != "out") std::abort();
    }
    for (const auto &entry : fs::recursive_directory_iterator("work/out"))
        if (!entry.is_regular_file()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (chdir(fuzzfolder::make("fuzz_archive_lvl").c_str()) != 0) std::abort();
    // Errors are reported on standard output.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::memset(&Pevrix, 0, sizeof Pevrix);
    std::snprintf(Pevrix.webeditor_workingrelpath, sizeof Pevrix.webeditor_workingrelpath, "work");
    lvlfuzz::bind({ramOpen, ramGetc, ramPutc, ramClose, ramSize, ramPutString, ramRead, ramWrite, ramDelete});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::error_code ignored;
    fs::remove_all("work", ignored);
    fs::create_directories("work/out");
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    fuzzfolder::writeAll("work/f.txp", bytes);
    const int checked = checkArchive("f.txp");
    if (checked < -7 || checked == -1 || checked == -2 || checked == -3 || checked == 0) std::abort();
    const int extracted = extractArchive("f.txp", "out");
    if (extracted < -5 || extracted == -1 || extracted == -2 || extracted == -3) std::abort();
    // A walk that finds the archive whole and an extraction agree on its count.
    if (checked > 0 && extracted >= 0 && extracted != checked) std::abort();
    checkFolders();

    g_files.clear();
    g_bytes = 0;
    g_files["f.zip"] = bytes;
    g_bytes = size;
    const int handled = Decompress("f.zip", nullptr, 0, 0, 0);
    if (handled < 0) std::abort();
    for (const auto &[name, content] : g_files) {
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name.find("..") != std::string::npos || name.size() >= 260)
            std::abort();
    }
    if (g_bytes > std::max(kCap, size)) std::abort();
    for (const Open &open : g_open)
        if (open.used) std::abort();
    log_closeFile();
    return 0;
}
