#include "editor/base/extract_archive.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPathSize = 260;
constexpr size_t kMaxName = 259;
constexpr size_t kBlock = 65536;
// The unpacking's temporary file, which may hold the project's password:
// named as an archive's temporary file, which the server never serves.
constexpr char kTemporaryName[] = "~extract.txp.tmp";

// The name in the working folder; false when it does not fit.
bool workingPath(char *out, const char *name) {
    return Korvid_makePathSimple(out, kPathSize, Pevrix.webeditor_workingrelpath, name, "") != 0;
}

FILE *openWorking(const char *name, const char *mode) {
    char path[kPathSize];
    if (name == nullptr || name[0] == '\0' || mode == nullptr || mode[0] == '\0') return nullptr;
    if (!workingPath(path, name)) return nullptr;
    return APP_FOPEN(path, mode);
}

// A name that stays in its folder: not empty, no folder part, no climb.
bool isPlainName(const char *name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

void putU32(unsigned char *out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

bool readU32(FILE *in, uint32_t *value) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, 4, in) != 4) return false;
    *value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
             static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return true;
}

bool debugAbove(int level) { return Pevrix.debug_level > level; }

// --- Writing ------------------------------------------------------------------------------

// Appends one entry: its header with a size patched in once the bytes are
// copied (through block), so the size is always what was copied from one
// open of the file.
// 1; 0 when the file does not open or its name would not extract (nothing
// written); -1 when the archive could not be written.
int archiveFile(const char *name, FILE *out, std::vector<unsigned char> &block) {
    if (name == nullptr || name[0] == '\0') {
        err_append(0, "archiveFile Error archive filename not OK \n", nullptr);
        return 0;
    }
    if (debugAbove(1)) log_append(0, "archiveFile for fileName [%s] \n", name);
    if (std::strlen(name) > kMaxName || !isPlainName(name)) {
        err_append(0, "archiveFile Error file to archive size not ok for [%s]\n", name);
        return 0;
    }
    FILE *in = openWorking(name, "rb");
    if (in == nullptr) {
        err_append(0, "archiveFile Error file to archive size not ok for [%s]\n", name);
        return 0;
    }
    const long header = std::ftell(out);
    unsigned char size[4] = {0, 0, 0, 0};
    bool written = header >= 0 && std::fwrite(name, 1, std::strlen(name) + 1, out) == std::strlen(name) + 1 &&
                   std::fwrite(size, 1, 4, out) == 4;
    uint64_t copied = 0;
    bool readable = true;
    while (written) {
        const size_t n = std::fread(block.data(), 1, block.size(), in);
        if (n == 0) break;
        copied += n;
        written = copied <= UINT32_MAX && std::fwrite(block.data(), 1, n, out) == n;
    }
    readable = std::ferror(in) == 0;
    std::fclose(in);
    if (written && readable) {
        if (debugAbove(1)) log_append_int(0, "archiveFile fileSize [%i] \n", static_cast<int>(copied));
        putU32(size, static_cast<uint32_t>(copied));
        const long end = std::ftell(out);
        const long at = header + static_cast<long>(std::strlen(name)) + 1;
        written = end >= 0 && std::fseek(out, at, SEEK_SET) == 0 && std::fwrite(size, 1, 4, out) == 4 &&
                  std::fseek(out, end, SEEK_SET) == 0;
        return written ? 1 : -1;
    }
    if (!written) return -1;
    // The file failed while it was read: the entry goes again.
    err_append(0, "archiveFile Error can't open file to archive [%s]\n", name);
    return std::fflush(out) == 0 && ftruncate(fileno(out), header) == 0 && std::fseek(out, header, SEEK_SET) == 0
               ? 0
               : -1;
}

// The view of a page: the fourth character from the end turned into '_',
// then ".svg" (Start.vad gives Start_vad.svg).
std::string viewOf(const char *page) {
    std::string view(page);
    view[view.size() - 4] = '_';
    return view + ".svg";
}

// --- Reading ------------------------------------------------------------------------------

// The bytes left in the archive from its position.
long bytesLeft(FILE *in) {
    const long at = std::ftell(in);
    if (at < 0 || std::fseek(in, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(in);
    if (std::fseek(in, at, SEEK_SET) != 0 || end < at) return -1;
    return end - at;
}

// One entry; with write it is copied through block to folder + name in
// the working folder, without only walked. False when it fails.
bool extractEntry(FILE *in, const char *folder, bool write, std::vector<unsigned char> &block) {
    char name[kMaxName + 1];
    size_t length = 0;
    for (;;) {
        const int c = std::fgetc(in);
        if (c == EOF) return false;
        if (c == 0) break;
        if (length == kMaxName) return false;
        name[length++] = static_cast<char>(c);
    }
    name[length] = '\0';
    if (g_verbose.load() != 0) std::printf(" Extract file: %s", name);
    uint32_t size = 0;
    if (!isPlainName(name) || !readU32(in, &size)) return false;
    if (g_verbose.load() != 0) std::printf(", size %d -> ", static_cast<int>(size));
    const long left = bytesLeft(in);
    if (left < 0 || static_cast<uint64_t>(left) < size) return false;
    if (!write) return std::fseek(in, static_cast<long>(size), SEEK_CUR) == 0;
    char target[kPathSize];
    const int n = std::snprintf(target, sizeof target, "%s%s", folder, name);
    if (n < 0 || n >= kPathSize) return false;
    char relative[kPathSize];
    char path[kPathSize];
    if (!workingPath(relative, target) || APP_composePath(path, relative) == 0) return false;
    // The entry replaces its file only once it is whole on the disk: a stop
    // at any moment leaves the old file or the new one, readable by the
    // owner alone as every file of a project (its settings hold the
    // project's password). The temporary file has a name of its own: the
    // entry's with a suffix could pass the longest name a folder takes.
    char temporary[kPathSize];
    const char *slash = std::strrchr(path, '/');
    const size_t folderLength = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    if (folderLength + sizeof kTemporaryName > sizeof temporary) return false;
    std::memcpy(temporary, path, folderLength);
    std::memcpy(temporary + folderLength, kTemporaryName, sizeof kTemporaryName);
    FILE *out = LV_openTemporaryPath(temporary);
    if (out == nullptr) return false;
    bool whole = true;
    for (uint32_t done = 0; whole && done < size;) {
        const size_t want = size - done < block.size() ? size - done : block.size();
        const size_t got = std::fread(block.data(), 1, want, in);
        whole = got == want && std::fwrite(block.data(), 1, got, out) == got;
        done += static_cast<uint32_t>(got);
    }
    if (!whole) {
        LV_abandonTemporaryPath(out, temporary);
        return false;
    }
    return LV_commitTemporaryPath(out, temporary, path) != 0;
}

// Opens the archive and reads its count: 0, or -3 / -4.
// Only the extraction reports.
int openArchive(const char *archive, FILE **in, uint32_t *count, bool report) {
    *in = openWorking(archive, "rb");
    if (*in == nullptr) {
        if (report) err_append(0, "extractArchive Error can't open archive file [%s]\n", archive);
        return -3;
    }
    // A count of 2^31 or more would read as negative.
    if (!readU32(*in, count) || *count > INT32_MAX) {
        if (report) err_append(0, "extractArchive Error can't read header for [%s]\n", archive);
        std::fclose(*in);
        *in = nullptr;
        return -4;
    }
    return 0;
}

} // namespace

int createWebEditorPrjListArchive(const char *project, const WebEditorPrjCfg *configuration,
                                  const char (*graphicFiles)[256], int graphicCount) {
    const uint32_t start = SYS_GetTickCount();
    if (project == nullptr || project[0] == '\0' || std::strlen(project) + 4 >= kPathSize ||
        !isPlainName(project) || configuration == nullptr)
        return -1;
    const std::string archive = std::string(project) + ".txp";
    char relative[kPathSize];
    char path[kPathSize];
    FILE *out = nullptr;
    if (workingPath(relative, archive.c_str()) && APP_composePath(path, relative) != 0)
        out = LV_openReplacementPath(path);
    if (out == nullptr) {
        err_append(0, "createWebEditorPrjListArchive Error can't open archive file [%s]\n", archive.c_str());
        return -1;
    }
    if (debugAbove(1)) log_append(0, "createWebEditorPrjListArchive for project : [%s] \n", project);

    // The entries in their order; a missing page or view is no failure.
    int failures = 0;
    std::vector<std::string> names = {std::string(project) + "_webprjcfg.xml",
                                      "hmi_min.js",
                                      "jquery.js",
                                      "lang1.csv",
                                      "lang2.csv",
                                      "lang3.csv",
                                      "lang4.csv",
                                      std::string(project) + ".tcr",
                                      std::string(project) + ".itq",
                                      std::string(project) + "_itq.js",
                                      "MsgBox.vad",
                                      "hmi_worker.js"};
    if (workingFileExists(webeditorGenerateHtmlFileName) != 0) names.push_back(webeditorGenerateHtmlFileName);
    char scada[sizeof configuration->scada.fileName];
    safe_strncpy(scada, configuration->scada.fileName, sizeof scada);
    if (scada[0] != '\0') names.push_back(scada);
    const int pages = configuration->nrOfFiles < 0                     ? 0
                      : configuration->nrOfFiles > WEBEDITOR_MAX_FILES ? WEBEDITOR_MAX_FILES
                                                                       : configuration->nrOfFiles;
    for (int i = 0; i < pages; ++i) {
        char page[sizeof configuration->files[i]];
        safe_strncpy(page, configuration->files[i], sizeof page);
        if (std::strlen(page) < 5) {
            ++failures;
            continue;
        }
        if (workingFileExists(page) != 0) names.push_back(page);
        const std::string view = viewOf(page);
        if (workingFileExists(view.c_str()) != 0) names.push_back(view);
    }
    for (int i = 0; graphicFiles != nullptr && i < graphicCount && i < WEBEDITOR_MAX_GRAPHIC_FILES; ++i) {
        char graphic[256];
        safe_strncpy(graphic, graphicFiles[i], sizeof graphic);
        names.push_back(graphic);
    }
    if (debugAbove(1))
        log_append_int(0, "createWebEditorPrjListArchive found [%i] files to archive \n", static_cast<int>(names.size()));

    // The count goes in front once the entries are written.
    unsigned char count[4] = {0, 0, 0, 0};
    bool written = std::fwrite(count, 1, 4, out) == 4;
    uint32_t entries = 0;
    std::vector<unsigned char> block(kBlock);
    for (const std::string &name : names) {
        if (!written) break;
        if (debugAbove(1)) log_append(0, "createWebEditorPrjListArchive archive file [%s] \n", name.c_str());
        const int result = archiveFile(name.c_str(), out, block);
        if (result == 1) ++entries;
        if (result == 0) ++failures;
        written = result >= 0;
    }
    putU32(count, entries);
    written = written && std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(count, 1, 4, out) == 4;
    if (!written) {
        LV_abandonReplacementPath(out, path);
        err_append(0, "createWebEditorPrjListArchive Error can't open archive file [%s]\n", archive.c_str());
        return -1;
    }
    if (LV_commitReplacementPath(out, path) == 0) {
        err_append(0, "createWebEditorPrjListArchive Error can't open archive file [%s]\n", archive.c_str());
        return -1;
    }
    const int elapsed = static_cast<int>(SYS_GetTickCount() - start);
    if (debugAbove(0)) log_append_int(0, "Create Project list Archive done in %d ms\n", elapsed);
    if (g_verbose.load() != 0) std::printf("Create Project list Archive (%s) done in %d ms\n", project, elapsed);
    if (failures > 0) {
        err_append_int(0, "!! createWebEditorPrjListArchive [%i] Error occured during serialise archive\n", failures);
        return 0;
    }
    return static_cast<int>(entries);
}

int extractArchive(const char *archive, const char *folder) {
    const uint32_t start = SYS_GetTickCount();
    if (archive == nullptr || folder == nullptr) return -2;
    if (debugAbove(0)) {
        log_append(0, "Extract archive [%s]", archive);
        log_append(0, " into [%s]\n", folder);
    }
    if (g_verbose.load() != 0) std::printf("\nExtract Archive: %s\n", archive);
    char destination[kPathSize];
    safe_strncpy(destination, folder, sizeof destination);
    const size_t length = std::strlen(destination);
    if (length > 0 && length <= 258 && destination[length - 1] != '/' && destination[length - 1] != '\\')
        std::strcat(destination, "/");
    FILE *in = nullptr;
    uint32_t count = 0;
    const int opened = openArchive(archive, &in, &count, true);
    if (opened != 0) return opened;
    std::vector<unsigned char> block(kBlock);
    for (uint32_t i = 0; i < count; ++i) {
        if (!extractEntry(in, destination, true, block)) {
            err_append_int(0, "extractArchive Error can't extract file at index [%i]\n", static_cast<int>(i));
            std::fclose(in);
            return -5;
        }
    }
    std::fclose(in);
    const int elapsed = static_cast<int>(SYS_GetTickCount() - start);
    if (debugAbove(0)) log_append_int(0, "Extract Archive done in %d ms\n", elapsed);
    if (g_verbose.load() != 0) std::printf("extractArchive(%s) done in %d ms\n", archive, elapsed);
    return static_cast<int>(count);
}

int checkArchive(const char *archive) {
    if (archive == nullptr || archive[0] == '\0') return -2;
    FILE *in = nullptr;
    uint32_t count = 0;
    const int opened = openArchive(archive, &in, &count, false);
    if (opened != 0) return opened;
    int result = count == 0 ? -6 : static_cast<int>(count);
    std::vector<unsigned char> none;
    for (uint32_t i = 0; i < count; ++i) {
        if (!extractEntry(in, "", false, none)) {
            result = -7;
            break;
        }
    }
    std::fclose(in);
    return result;
}
