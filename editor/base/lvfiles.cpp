#include "editor/base/lvfiles.h"

#include "editor/base/logger.h"
#include "editor/base/ramdisk.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char AppPath[260];

namespace {

constexpr size_t kPathSize = 260;

// AppPath + name + suffix (an absolute name without AppPath); false when it
// does not fit.
bool appPath(char *out, const char *name, const char *suffix) {
    if (name == nullptr || name[0] == '\0') return false;
    const char *folder = name[0] == '/' ? "" : AppPath;
    const int n = std::snprintf(out, kPathSize, "%s%s%s", folder, name, suffix);
    return n > 0 && static_cast<size_t>(n) < kPathSize;
}

} // namespace

FILE *APP_FOPEN(const char *name, const char *mode) {
    char path[kPathSize];
    if (mode == nullptr || !appPath(path, name, "")) return nullptr;
    if (g_verbose.load() != 0) std::printf("F: %s, %s\n", path, mode);
    return std::fopen(path, mode);
}

int SYS_copy_file_to_ramdisk(const char *ramDiskName, const char *sourceName) {
    FILE *source = APP_FOPEN(sourceName, "rb");
    if (source == nullptr) return 0;
    const int handle = RA_fileOpen(ramDiskName, "wb");
    if (handle < 0) {
        std::printf(" Failed to open %s in RA!\n", ramDiskName);
        std::fclose(source);
        return 0;
    }
    log_append(0, " Load local file (%s)\n", sourceName);
    char block[256];
    int copied = 1;
    for (size_t n; (n = std::fread(block, 1, sizeof block, source)) >= 1;) {
        if (RA_fileWrite(block, 1, static_cast<int>(n), handle) != static_cast<int>(n)) {
            copied = 0;
            break;
        }
    }
    RA_fileClose(handle);
    std::fclose(source);
    return copied;
}

FILE *APP_openReplacement(const char *name) {
    char path[kPathSize];
    if (!appPath(path, name, ".tmp")) return nullptr;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // A temporary file left by an earlier run keeps its mode through O_TRUNC.
    fchmod(fd, 0600);
    FILE *file = fdopen(fd, "w");
    if (file == nullptr) close(fd);
    return file;
}

int APP_commitReplacement(FILE *file, const char *name) {
    char temporary[kPathSize];
    char path[kPathSize];
    if (file == nullptr) return 0;
    if (!appPath(temporary, name, ".tmp") || !appPath(path, name, "")) {
        std::fclose(file);
        return 0;
    }
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary, path) != 0) {
        unlink(temporary);
        return 0;
    }
    return 1;
}

int APP_keepAsCorrupt(const char *name) {
    char path[kPathSize];
    char corrupt[kPathSize];
    if (!appPath(path, name, "") || !appPath(corrupt, name, ".corrupt")) return 0;
    return std::rename(path, corrupt) == 0 ? 1 : 0;
}
