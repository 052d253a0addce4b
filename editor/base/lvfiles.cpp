/*
 * Opens, copies, replaces and deletes files below the application and HMI folders, and fills the
 * RAM disk from files or embedded pages. Names from callers mostly pass through composeBelow,
 * which keeps them under a given folder; fixed names of the library go through appPath without
 * folding. Replacing a file takes two steps: a ".tmp" file next to the target is opened and
 * written, then committed by a rename or abandoned. Both folder strings must be set before files
 * are opened, since each path is built from them at the time of the call.
 */
#include "editor/base/lvfiles.h"

#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/runtime/viewmanager.h"

#include <atomic>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Both folders end with '/' once setDir has filled them, so names are appended without a
// separator. While they are empty, names count from the working folder.
char AppPath[260];
char HmiPath[260];

namespace {

constexpr size_t kPathSize = 260;
constexpr size_t kPathLimit = 259; // a composed path of 259 characters opens nothing

// AppPath + name + suffix for the library's own fixed file names; false
// when it does not fit.
bool appPath(char *out, const char *name, const char *suffix) {
    if (name == nullptr || name[0] == '\0') return false;
    const int n = std::snprintf(out, kPathSize, "%s%s%s", AppPath, name, suffix);
    // snprintf answers the length the whole path would have, so 260 or more means it was cut.
    return n > 0 && static_cast<size_t>(n) < kPathSize;
}

// folder + the name folded below it ('\' read as '/'); false for an empty or
// absolute name, a climb above the folder, or a path of kPathLimit or more.
bool composeBelow(char *out, const char *folder, const char *name) {
    if (name == nullptr || name[0] == '\0' || isAbsoltuePath(name) != 0) return false;
    char slashed[kPathSize];
    // Tested before the copy, so that a name too long for slashed is refused and not shortened
    // into another one.
    if (std::strlen(name) >= kPathLimit) return false;
    safe_strncpy(slashed, name, sizeof slashed);
    replaceChar(slashed, '\\', '/');
    char folded[kPathSize];
    // The backslashes must be replaced before folding, or a ".." between them would not be seen as
    // a path element.
    if (HMI_foldRelativePath(slashed, folded, sizeof folded) == 0 || folded[0] == '\0') return false;
    const int n = std::snprintf(out, kPathSize, "%s%s", folder, folded);
    return n > 0 && static_cast<size_t>(n) < kPathLimit;
}

bool composeApp(char *out, const char *name) { return composeBelow(out, AppPath, name); }

// An absolute name below one of the shared folders the settings name.
bool composeShared(char *out, const char *name) {
    const char *folders[] = {Pevrix.export_path, Pevrix.storage_path, Pevrix.temp_dir};
    for (const char *folder : folders) {
        const size_t len = std::strlen(folder);
        // Only a folder set as an absolute path takes part; an empty setting would otherwise match
        // every name.
        if (len == 0 || folder[0] != '/' || std::strncmp(name, folder, len) != 0) continue;
        const char *rest = name + len;
        if (folder[len - 1] != '/') {
            // The match must end at a path element: "/data/out" is a prefix of "/data/output/x",
            // but the next character is 'p', so that folder is passed over.
            if (rest[0] != '/') continue;
            ++rest;
        }
        // The folder with its closing slash; a setting too long for a path
        // names no folder a file could be in.
        char base[kPathSize];
        const bool slash = folder[len - 1] != '/';
        if (len + (slash ? 1 : 0) >= sizeof base) continue;
        // For "/data/out" and "/data/out/x.csv" base becomes "/data/out/" and rest is "x.csv". If
        // the folder already ends with '/', the slash written at len is overwritten by the zero.
        std::memcpy(base, folder, len);
        base[len] = '/';
        base[len + (slash ? 1 : 0)] = '\0';
        if (composeBelow(out, base, rest)) return true;
    }
    return false;
}

// fopen's modes through open(): no link followed in the last element, and
// a created file readable by its owner only.
FILE *openUnfollowed(const char *path, const char *mode) {
    int flags = 0;
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    // O_NOFOLLOW concerns the last element only; links in the folders before it are still
    // followed. 0600 applies when the file is created, while an existing one keeps its mode.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE *file = fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds, so on failure it has to be closed
    // here.
    if (file == nullptr) close(fd);
    return file;
}

void traceOpen(const char *path, const char *mode) {
    if (g_verbose.load() != 0) std::printf("F: %s, %s\n", path, mode);
}

// The built-in pages: VAD pages made by the VAD writer, kept as constant
// arrays.
struct BuiltInPage {
    const char *name;
    const unsigned char *bytes;
    int size;
};

#include "editor/base/builtin_pages.inc"

// Writes the embedded page whole; a page the RAM disk took only in part is
// deleted again.
int writeBuiltInPage(const BuiltInPage &builtIn) {
    const int handle = RA_fileOpen(builtIn.name, "wb");
    // Handles of the RAM disk count from 1; anything lower means the page could not be opened.
    if (handle < 1) return 0;
    const int size = builtIn.size;
    const bool whole = RA_fileWrite(builtIn.bytes, 1, size, handle) == size;
    RA_fileClose(handle);
    if (!whole) RA_fileDelete(builtIn.name);
    return whole ? 1 : 0;
}

const BuiltInPage *builtInPage(const char *name) {
    if (name == nullptr) return nullptr;
    for (const BuiltInPage &builtIn : kBuiltInPages)
        if (std::strcmp(builtIn.name, name) == 0) return &builtIn;
    return nullptr;
}

// A null path or a negative length keeps the folder as it was, while length 0 empties it. The
// caller must provide at least min(length, 258) readable bytes.
void setDir(char *target, const char *path, int length) {
    if (path == nullptr || length < 0) return;
    int n = length < 258 ? length : 258;
    std::memcpy(target, path, static_cast<size_t>(n));
    target[n] = '\0';
    // Measured anew because path may hold a zero before length is reached. 258 characters, the '/'
    // and the zero fill the 260 bytes exactly.
    n = static_cast<int>(std::strlen(target));
    if (n > 0 && target[n - 1] != '/') {
        target[n] = '/';
        target[n + 1] = '\0';
    }
}

} // namespace

// A leading backslash counts as absolute too, because composeBelow turns backslashes into slashes.
int isAbsoltuePath(const char *name) { return name != nullptr && (name[0] == '/' || name[0] == '\\') ? 1 : 0; }
const char *APP_GetAppDir(void) { return AppPath; }
const char *APP_GetDir(void) { return AppPath; }
const char *HMI_GetDir(void) { return HmiPath; }
void APP_SetDir(const char *path, int length) { setDir(AppPath, path, length); }
void HMI_SetDir(const char *path, int length) { setDir(HmiPath, path, length); }

FILE *APP_FOPEN(const char *name, const char *mode) {
    char path[kPathSize];
    if (mode == nullptr || !composeApp(path, name)) return nullptr;
    traceOpen(path, mode);
    return std::fopen(path, mode);
}

FILE *HMI_FOPEN(const char *name, const char *mode) {
    char folder[kPathSize];
    char path[kPathSize];
    if (mode == nullptr) return nullptr;
    // The document base is part of the folder, so a name cannot climb from it into the rest of
    // HmiPath.
    const int n = std::snprintf(folder, sizeof folder, "%s%s", HmiPath, VM_GetDocumentBase());
    if (n < 0 || static_cast<size_t>(n) >= sizeof folder || !composeBelow(path, folder, name)) return nullptr;
    traceOpen(path, mode);
    return std::fopen(path, mode);
}

FILE *LV_FOPEN(const char *name, const char *mode) {
    char path[kPathSize];
    if (name == nullptr || mode == nullptr) return nullptr;
    // An absolute name must lie below a shared folder, any other goes below AppPath. One that
    // starts with a backslash matches no shared folder and is refused.
    if (!(isAbsoltuePath(name) != 0 ? composeShared(path, name) : composeApp(path, name))) return nullptr;
    traceOpen(path, mode);
    return openUnfollowed(path, mode);
}

// Existing here means that the file can be opened for reading.
int CACHE_FEXIST(const char *name) {
    FILE *file = APP_FOPEN(name, "r");
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

void APP_FREMOVE(const char *name) {
    char path[kPathSize];
    if (composeApp(path, name)) SYS_FileDelete(path);
}

// Takes the path as it is, without composing or folding it; APP_FREMOVE does that for names below
// AppPath.
int SYS_FileDelete(const char *path) {
    if (path == nullptr) return -1;
    const int result = std::remove(path) == 0 ? 0 : -1;
    char line[kPathSize + 32];
    std::snprintf(line, sizeof line, "DELETE FILE: '%s' (err=%d)\n", path, result);
    // The line is passed as an argument so that a '%' in the file name is not read as a format.
    log_append(0, "%s", line);
    return result;
}

int Korvid_copyFile(const char *source, const char *target) {
    char from[kPathSize];
    char to[kPathSize];
    char temporary[kPathSize + 4];
    if (!composeApp(from, source) || !composeApp(to, target)) return 0;
    // The copy is written beside the target and renamed at the end, so readers of the target find
    // either the old content or the whole new one.
    std::snprintf(temporary, sizeof temporary, "%s.tmp", to);
    FILE *in = std::fopen(from, "rb");
    if (in == nullptr) return 0;
    FILE *out = openUnfollowed(temporary, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return 0;
    }
    char block[255];
    bool whole = true;
    for (size_t n; whole && (n = std::fread(block, 1, sizeof block, in)) > 0;)
        whole = std::fwrite(block, 1, n, out) == n;
    // fread answers 0 at the end of the file and on an error alike; ferror tells the two apart.
    whole = whole && std::ferror(in) == 0;
    std::fclose(in);
    // The call stands before "&& whole" so that it is made even after a failure; for fclose this
    // also keeps the stream from leaking.
    whole = std::fflush(out) == 0 && whole;
    whole = std::fclose(out) == 0 && whole;
    if (!whole || std::rename(temporary, to) != 0) {
        unlink(temporary);
        return 0;
    }
    return 1;
}

int SYS_copy_file_to_ramdisk(const char *ramDiskName, const char *sourceName) {
    FILE *source = APP_FOPEN(sourceName, "rb");
    if (source == nullptr) return 0;
    const int handle = RA_fileOpen(ramDiskName, "wb");
    if (handle < 1) {
        std::printf(" Failed to open %s in RA!\n", ramDiskName);
        std::fclose(source);
        return 0;
    }
    log_append(0, " Load local file (%s)\n", sourceName);
    char block[256];
    bool whole = true;
    for (size_t n; whole && (n = std::fread(block, 1, sizeof block, source)) >= 1;)
        whole = RA_fileWrite(block, 1, static_cast<int>(n), handle) == static_cast<int>(n);
    whole = whole && std::ferror(source) == 0;
    RA_fileClose(handle);
    std::fclose(source);
    // A page that was only partly copied is deleted, so that nobody loads it as complete.
    if (!whole) RA_fileDelete(ramDiskName);
    return whole ? 1 : 0;
}

int LV_onLoadingFile(const char *name) {
    const BuiltInPage *builtIn = builtInPage(name);
    if (builtIn == nullptr) return 0;
    // A file of the same name in the application folder takes precedence over the embedded page.
    // If copying that file fails, the embedded page is not used instead.
    if (CACHE_FEXIST(name) != 0) return SYS_copy_file_to_ramdisk(name, name);
    return writeBuiltInPage(*builtIn);
}

// Kinds other than 106 and 107 give null. For these two the name is returned whatever
// LV_onLoadingFile answered.
const char *LV_loadVadFileDlg(int kind) {
    const char *name = kind == 106 ? "LVAuthentDlg.vad" : kind == 107 ? "LVLoginForm.vad" : nullptr;
    if (name != nullptr) LV_onLoadingFile(name);
    return name;
}

// The bytes belong to the constant page table and must not be freed. For an unknown name *length
// stays unchanged.
const unsigned char *LV_getBuiltInPage(const char *name, int *length) {
    const BuiltInPage *builtIn = builtInPage(name);
    if (builtIn == nullptr) return nullptr;
    if (length != nullptr) *length = builtIn->size;
    return builtIn->bytes;
}

// out must have room for 260 bytes, the size composeBelow writes with.
int APP_composePath(char *out, const char *name) { return out != nullptr && composeApp(out, name) ? 1 : 0; }

FILE *APP_openReplacement(const char *name) {
    char path[kPathSize];
    if (!appPath(path, name, "")) return nullptr;
    return LV_openReplacementPath(path);
}

// Takes over the stream: it is closed on every path, also when the commit fails, so the caller
// must not use it afterwards. The name must be the one given to APP_openReplacement, as both
// derive the ".tmp" name from it.
int APP_commitReplacement(FILE *file, const char *name) {
    char path[kPathSize];
    if (!appPath(path, name, "")) {
        if (file != nullptr) std::fclose(file);
        return 0;
    }
    return LV_commitReplacementPath(file, path);
}

namespace {

// target + ".tmp" into temporary (kPathSize + 4 bytes); false for no target
// or one of kPathSize characters or more.
bool temporaryOf(char *temporary, const char *target) {
    if (target == nullptr || target[0] == '\0' || std::strlen(target) >= kPathSize) return false;
    // A target of 259 characters, ".tmp" and the zero fill the 264 bytes exactly.
    std::snprintf(temporary, kPathSize + 4, "%s.tmp", target);
    return true;
}

} // namespace

FILE *LV_openTemporaryPath(const char *temporary) {
    if (temporary == nullptr || temporary[0] == '\0') return nullptr;
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // A temporary file left by an earlier run keeps its mode through O_TRUNC.
    fchmod(fd, 0600);
    FILE *file = fdopen(fd, "w");
    if (file == nullptr) close(fd);
    return file;
}

int LV_commitTemporaryPath(FILE *file, const char *temporary, const char *target) {
    if (file == nullptr) return 0;
    if (temporary == nullptr || target == nullptr || target[0] == '\0') {
        std::fclose(file);
        return 0;
    }
    // Buffered text is written out first, then synced, then the stream is closed, and only then
    // comes the rename. Renaming before the sync could leave the target's name on incomplete data
    // after a power failure.
    bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    // rename replaces an existing target in one step. If anything failed before it, the old target
    // is untouched and the temporary file is removed.
    if (!written || std::rename(temporary, target) != 0) {
        unlink(temporary);
        return 0;
    }
    return 1;
}

void LV_abandonTemporaryPath(FILE *file, const char *temporary) {
    if (file != nullptr) std::fclose(file);
    if (temporary != nullptr && temporary[0] != '\0') unlink(temporary);
}

FILE *LV_openReplacementPath(const char *target) {
    char temporary[kPathSize + 4];
    return temporaryOf(temporary, target) ? LV_openTemporaryPath(temporary) : nullptr;
}

int LV_commitReplacementPath(FILE *file, const char *target) {
    char temporary[kPathSize + 4];
    if (!temporaryOf(temporary, target)) {
        if (file != nullptr) std::fclose(file);
        return 0;
    }
    return LV_commitTemporaryPath(file, temporary, target);
}

void LV_abandonReplacementPath(FILE *file, const char *target) {
    char temporary[kPathSize + 4];
    // Without a usable target the null pointer makes the call close the stream only.
    LV_abandonTemporaryPath(file, temporaryOf(temporary, target) ? temporary : nullptr);
}

namespace {
// Written by a container write on the request thread, taken on another.
std::atomic<int32_t> lv_clear_cache{0};
} // namespace

void LV_clearFileCache(void) { lv_clear_cache.store(1); }

// Reading also clears the flag, so a request is seen by one caller only; several requests made
// before that count as one.
int LV_clearFileCacheEnabled(void) { return lv_clear_cache.exchange(0); }

// An earlier ".corrupt" file of the same name is replaced, so only the latest one is kept.
int APP_keepAsCorrupt(const char *name) {
    char path[kPathSize];
    char corrupt[kPathSize];
    if (!appPath(path, name, "") || !appPath(corrupt, name, ".corrupt")) return 0;
    return std::rename(path, corrupt) == 0 ? 1 : 0;
}

// Renames nothing on disk: it composes the full name with forward slashes and answers its length.
// A null result only asks for that length; for 20 characters the buffer then needs a size of 21.
int HMI_FileRename(char *result, int size, const char *name) {
    if (name == nullptr) name = "";
    std::string path = isAbsoltuePath(name) != 0 ? std::string(name) : std::string(HmiPath) + VM_GetDocumentBase() + name;
    for (char &c : path)
        if (c == '\\') c = '/';
    const int length = static_cast<int>(path.size());
    if (result == nullptr) return length;
    // A buffer that is too small gets an empty string and the answer 0, not a shortened path.
    if (size < length + 1) {
        if (size > 0) result[0] = '\0';
        return 0;
    }
    std::memcpy(result, path.c_str(), path.size() + 1);
    return length;
}
