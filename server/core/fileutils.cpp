/*
 * Wraps POSIX file and folder calls and feeds minizip from stdio streams. File opens and copies
 * pass through openRegularFd, which checks the type on the open descriptor, so the object checked
 * is the object used. Folder walks come with a handle owned by the caller or with the module's one
 * listing, whose pointer a mutex guards. Decompress gives minizip the zip callbacks, then steps
 * through the archive and hands each entry to extractCurrentEntry, which checks the output name
 * before it creates a file.
 */
#include "server/core/fileutils.h"

#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/strutils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens a path without blocking (a FIFO without writer or a device would
// block a plain open) and keeps the descriptor only for a regular file.
int openRegularFd(const char *path, int flags, mode_t permissions, struct stat *status) {
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, permissions);
    if (fd < 0) return -1;
    struct stat st;
    // The reason is kept in a local because close may overwrite errno, and callers read errno
    // after the -1.
    int why = 0;
    if (fstat(fd, &st) != 0)
        why = errno;
    else if (!S_ISREG(st.st_mode))
        why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (why != 0) {
        close(fd);
        errno = why;
        return -1;
    }
    // O_NONBLOCK stays: on a regular file it changes nothing, and clearing
    // it would cost every served file two more system calls.
    if (status != nullptr) *status = st;
    return fd;
}

// write may take fewer bytes than asked, so the loop advances by what was taken. A signal restarts
// the call; a return of 0 counts as failure, as retrying it could loop forever.
bool writeAll(int fd, const char *data, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// One directory entry into the caller's buffer.
void takeEntry(DIR *dir, const struct dirent *entry, char *name, int size, int *isFolder) {
    if (name != nullptr && size > 0) std::snprintf(name, static_cast<size_t>(size), "%s", entry->d_name);
    if (isFolder == nullptr) return;
    // d_type spares a stat per entry. File systems that don't report it give DT_UNKNOWN, and a
    // link has to be followed to learn its target, so those two go through fstatat. A link to a
    // folder thus counts as a folder, a dangling link as none.
    if (entry->d_type == DT_DIR) {
        *isFolder = 1;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st;
        *isFolder = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    } else {
        *isFolder = 0;
    }
}

// Held for one call at a time, not for a whole walk: two threads walking at once would take
// entries from each other's listing.
std::mutex g_listingLock;
DIR *g_listing; // the one listing of Korvid_findFirstFile

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isFolderPath(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir that counts an existing folder as success.
bool makeFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // EEXIST is also reported when a plain file has the name, hence the second look.
    return errno == EEXIST && isFolderPath(path);
}

// --- Zip file functions over stdio -------------------------------------------------

uLong ZCALLBACK zipRead(voidpf, voidpf stream, void *buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE *>(stream)));
}

uLong ZCALLBACK zipWrite(voidpf, voidpf stream, const void *buffer, uLong size) {
    return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE *>(stream)));
}

long ZCALLBACK zipTell(voidpf, voidpf stream) { return std::ftell(static_cast<FILE *>(stream)); }

// Returns 0 on success and non-zero on failure, as minizip expects; an unknown origin fails
// without moving the stream.
long ZCALLBACK zipSeek(voidpf, voidpf stream, uLong offset, int origin) {
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        whence = SEEK_CUR;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        whence = SEEK_END;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    return std::fseek(static_cast<FILE *>(stream), static_cast<long>(offset), whence);
}

int ZCALLBACK zipClose(voidpf, voidpf stream) { return std::fclose(static_cast<FILE *>(stream)); }
int ZCALLBACK zipError(voidpf, voidpf stream) { return std::ferror(static_cast<FILE *>(stream)); }

voidpf ZCALLBACK zipOpen(voidpf opaque, const char *name, int mode) {
    return fopen_file_func(opaque, name, mode);
}

constexpr size_t kZipNameSize = 260;
constexpr size_t kZipBufferSize = 8192;

// An output name (target and entry joined) that stays below the
// configuration folder: relative, no '\', no ".." segment.
bool acceptableOutputName(const char *name) {
    // The empty name is refused here, which lets extractCurrentEntry index the last character
    // without a check of its own.
    if (name[0] == '\0' || name[0] == '/' || std::strchr(name, '\\') != nullptr) return false;
    for (const char *segment = name; segment != nullptr;) {
        const char *end = std::strchr(segment, '/');
        size_t len = end != nullptr ? static_cast<size_t>(end - segment) : std::strlen(segment);
        // Whole segments are compared: "a/../b" is refused at its second segment, while "a..b" is
        // one segment of four characters and passes.
        if (len == 2 && segment[0] == '.' && segment[1] == '.') return false;
        segment = end != nullptr ? end + 1 : nullptr;
    }
    return true;
}

// Extracts the current entry. 0 when it was written or skipped, else the
// error code.
int extractCurrentEntry(unzFile zip, const char *target) {
    // One byte more than minizip is told about, and zeroed: a name that fills all 260 bytes comes
    // back without a terminator, and this byte ends it.
    char stored[kZipNameSize + 1] = {};
    unz_file_info info;
    int err = unzGetCurrentFileInfo(zip, &info, stored, kZipNameSize, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) {
        log_append(0, "zlib: error with zipfile in unzGetCurrentFileInfo\n", nullptr);
        return err;
    }
    char output[kZipNameSize];
    // The recorded length must match the text: a name of 260 or more characters was cut, and one
    // with an embedded zero byte reads shorter than recorded. Either would name another file than
    // the archive means.
    const bool whole = info.size_filename < kZipNameSize && std::strlen(stored) == info.size_filename;
    const bool joined = target != nullptr && target[0] != '\0'
                            ? Korvid_makePathSimple(output, sizeof output, target, stored, "") == 1
                            : std::snprintf(output, sizeof output, "%s", stored) < static_cast<int>(sizeof output);
    // The order matters: output is examined only after the join succeeded. Since the joined name
    // is tested, a ".." in target is refused too.
    if (!whole || !joined || !acceptableOutputName(output)) {
        log_append(0, "zlib: refused entry '%s'\n", stored);
        // UNZ_OK lets Decompress go on with the next entry, so a refusal doesn't turn its result
        // into 0.
        return UNZ_OK;
    }
    if (output[std::strlen(output) - 1] == '/') return UNZ_OK; // a folder entry

    char *buffer = static_cast<char *>(std::malloc(kZipBufferSize));
    if (buffer == nullptr) {
        log_append(0, "zlib: error allocating memory\n", nullptr);
        return UNZ_INTERNALERROR;
    }
    err = unzOpenCurrentFile(zip);
    if (err != UNZ_OK) {
        log_append(0, "zlib: error with zipfile in unzOpenCurrentFilePassword\n", nullptr);
        std::free(buffer);
        return err;
    }
    FILE *out = HMI_ALR_TRD_CONFIG_FOPEN(output, "wb");
    if (out == nullptr) {
        log_append(0, "zlib: error opening %s\n", output);
        unzCloseCurrentFile(zip);
        std::free(buffer);
        // A file that can't be created costs this entry alone; the entry is closed first so that
        // the archive can move on.
        return UNZ_OK;
    }
    for (;;) {
        // Positive is a byte count, 0 the end of the entry, negative a minizip error code that
        // becomes the result.
        int n = unzReadCurrentFile(zip, buffer, static_cast<unsigned>(kZipBufferSize));
        if (n < 0) {
            log_append(0, "zlib: error with zipfile in unzReadCurrentFile\n", nullptr);
            err = n;
            break;
        }
        if (n == 0) break;
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            log_append(0, "zlib: error in writing extracted file\n", nullptr);
            err = UNZ_ERRNO;
            break;
        }
    }
    // stdio buffers its output, so a full disk may show up only when fclose flushes. An earlier
    // error is kept, as it is the cause.
    if (std::fclose(out) != 0 && err == UNZ_OK) {
        log_append(0, "zlib: error in writing extracted file\n", nullptr);
        err = UNZ_ERRNO;
    }
    // Closing the entry checks its CRC: a damaged entry is an error.
    int closed = unzCloseCurrentFile(zip);
    if (closed != UNZ_OK) {
        log_append(0, "error with zipfile in unzCloseCurrentFile\n", nullptr);
        if (err == UNZ_OK) err = closed;
    }
    std::free(buffer);
    return err;
}

} // namespace

// --- Regular files only --------------------------------------------------------------

FILE *Korvid_fopenRegular(const char *path, const char *mode) { return Korvid_fopenRegularStat(path, mode, nullptr); }

FILE *Korvid_fopenRegularStat(const char *path, const char *mode, struct stat *status) {
    if (path == nullptr || path[0] == '\0' || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    // '+' wins over the letter: "r+", "w+" and "a+" all open for reading and writing, while plain
    // "w" and "a" open write-only.
    const int access = update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    int flags;
    switch (mode[0]) {
    case 'r': flags = access; break;
    case 'w': flags = access | O_CREAT | O_TRUNC; break;
    case 'a': flags = access | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    // 'x' counts with 'w' alone; the open then fails if the path exists, leaving the present file
    // untouched.
    if (mode[0] == 'w' && std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
    int fd = openRegularFd(path, flags, 0666, status);
    if (fd < 0) return nullptr;
    // Creation, truncation and exclusiveness were settled by open, and fdopen with "w" doesn't
    // truncate again, so the letter and '+' suffice. Without '+' the second element already ends
    // the string.
    const char streamMode[3] = {mode[0], update ? '+' : '\0', '\0'};
    FILE *f = fdopen(fd, streamMode);
    // fdopen takes over the descriptor only on success; otherwise it would leak.
    if (f == nullptr) close(fd);
    return f;
}

// --- Listings ------------------------------------------------------------------------------

DIR *Korvid_findFirstFile_Handle(const char *folder, char *name, int size, int *isFolder) {
    if (folder == nullptr) return nullptr;
    DIR *dir = opendir(folder);
    if (dir == nullptr) return nullptr;
    const struct dirent *entry = readdir(dir);
    if (entry == nullptr) {
        closedir(dir);
        return nullptr;
    }
    takeEntry(dir, entry, name, size, isFolder);
    // The handle now belongs to the caller, who ends the walk with Korvid_findClose_Handle, also
    // after the last entry.
    return dir;
}

// Reaching the end returns 0 but leaves the handle open.
int Korvid_getNextFile_Handle(DIR *handle, char *name, int size, int *isFolder) {
    if (handle == nullptr) return 0;
    const struct dirent *entry = readdir(handle);
    if (entry == nullptr) return 0;
    takeEntry(handle, entry, name, size, isFolder);
    return 1;
}

void Korvid_findClose_Handle(DIR *handle) {
    if (handle != nullptr) closedir(handle);
}

int Korvid_findFirstFile(const char *folder, char *name, int size, int *isFolder) {
    std::lock_guard<std::mutex> lock(g_listingLock);
    // A walk that was never closed is ended here, so its descriptor isn't lost when g_listing is
    // overwritten.
    if (g_listing != nullptr) closedir(g_listing);
    g_listing = folder != nullptr ? opendir(folder) : nullptr;
    if (g_listing == nullptr) return 0;
    const struct dirent *entry = readdir(g_listing);
    if (entry == nullptr) return 0; // stays open until Korvid_findClose
    takeEntry(g_listing, entry, name, size, isFolder);
    return 1;
}

int Korvid_getNextFile(char *name, int size, int *isFolder) {
    std::lock_guard<std::mutex> lock(g_listingLock);
    // Without an open listing g_listing is null, and the handle version answers 0.
    return Korvid_getNextFile_Handle(g_listing, name, size, isFolder);
}

void Korvid_findClose(void) {
    std::lock_guard<std::mutex> lock(g_listingLock);
    if (g_listing != nullptr) closedir(g_listing);
    // The null makes a second close harmless and keeps Korvid_getNextFile off a freed handle.
    g_listing = nullptr;
}

// --- Files ---------------------------------------------------------------------------------

int Korvid_deleteFile(const char *path) {
    if (path == nullptr || path[0] == '\0') return 0;
    // remove also deletes an empty folder, so the path need not be a file; a folder with entries
    // gives 0.
    return std::remove(path) == 0 ? 1 : 0;
}

int Korvid_copyFile(const char *source, const char *target) {
    if (source == nullptr || target == nullptr || source[0] == '\0' || target[0] == '\0') return 0;
    struct stat from;
    int in = openRegularFd(source, O_RDONLY, 0, &from);
    if (in < 0) return 0;
    // The target is emptied only once it is known to be another regular
    // file: copying a file onto itself would empty it first.
    struct stat to;
    // Tested before the open so that a copy onto itself, also through a link, ends without
    // touching the file.
    if (stat(target, &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        close(in);
        return 0;
    }
    // Opened without O_TRUNC, so the content survives until the checks below have passed. The
    // permission bits apply to a newly created file, less the umask; an existing target keeps its
    // own.
    int out = openRegularFd(target, O_WRONLY | O_CREAT, from.st_mode & 07777, &to);
    // The comparison is repeated on the opened descriptor, because the path may have come to name
    // another file since the stat above.
    if (out < 0 || (to.st_dev == from.st_dev && to.st_ino == from.st_ino) || ftruncate(out, 0) != 0) {
        if (out >= 0) close(out);
        close(in);
        return 0;
    }
    int result = 1;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || !writeAll(out, buffer, static_cast<size_t>(n))) {
            result = 0;
            break;
        }
    }
    // Some file systems report a failed write only at close, so this too decides the result.
    if (close(out) != 0) result = 0;
    close(in);
    return result;
}

int Korvid_moveFile(const char *oldPath, const char *newPath) {
    if (oldPath == nullptr || newPath == nullptr || oldPath[0] == '\0' || newPath[0] == '\0') return 0;
    // rename replaces an existing target file in one step, but fails across file systems; there is
    // no fallback to copying, so such a move gives 0.
    return std::rename(oldPath, newPath) == 0 ? 1 : 0;
}

// --- Folders -------------------------------------------------------------------------------

int Korvid_createDirectory(const char *path) {
    if (path == nullptr || path[0] == '\0') return 0;
    // An existing folder gives 0 here, unlike in makeFolder.
    return mkdir(path, 0777) == 0 ? 1 : 0;
}

int Korvid_createMissingDirectories(const char *path) {
    if (path == nullptr) return 0;
    std::string p(path);
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t last = p.rfind('/');
    if (last == std::string::npos || last == 0) return 1; // the working folder or the root
    size_t from = 1;
    if (p.size() > 2 && p[1] == ':' && p[2] == '/') from = 3; // a drive "X:"
    // For "X:/a/b/f.txt", from is 3 and last is 6: the '/' at 4 creates "X:/a", the one at 6
    // "X:/a/b". The file name behind the last separator is never created.
    for (size_t i = from; i <= last; ++i) {
        if (p[i] != '/' || p[i - 1] == '/') continue;
        // The result is ignored because the check after the loop decides: what counts is whether
        // the final folder exists.
        makeFolder(p.substr(0, i));
    }
    return isFolderPath(p.substr(0, last)) ? 1 : 0;
}

void Korvid_replaceDirectoryDelimiters(char *path) {
    if (path == nullptr) return;
    for (; *path != '\0'; ++path)
        if (*path == '\\') *path = '/';
}

void Korvid_CreateRecursiveDirectory(const char *path, int length) {
    if (path == nullptr || length < 0) return;
    const size_t len = strnlen(path, static_cast<size_t>(length));
    // A cut path would create another folder than the one asked for.
    if (len > 259) {
        log_append(0, "Korvid_CreateRecursiveDirectory failed for [%s] \n", path);
        return;
    }
    std::string p(path, len);
    size_t from = 0;
    if (p.size() >= 2 && p[1] == ':') from = 2; // a drive "X:"
    for (char &c : p)
        if (c == '\\') c = '/';
    // i runs up to p.size(), so unlike in Korvid_createMissingDirectories the last segment becomes
    // a folder too: "/a/b" creates "/a" at 2 and "/a/b" at 4. Starting at from + 1 keeps p[i - 1]
    // valid and skips a leading '/'.
    for (size_t i = from + 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        if (isSeparator(p[i - 1])) continue; // "//" or the trailing '/'
        if (!makeFolder(p.substr(0, i))) {
            log_append(0, "Korvid_CreateRecursiveDirectory failed for [%s] \n", p.c_str());
            return;
        }
    }
    if (isFolderPath(p))
        log_append(0, "After Korvid_CreateRecursiveDirectory Path [%s] exists \n", path);
    else
        log_append(0, "After Korvid_CreateRecursiveDirectory Path [%s] NOT exists ? \n", path);
}

// --- Zip archives ----------------------------------------------------------------------------

void *fopen_file_func(void *, const char *name, int mode) {
    if (name == nullptr) return nullptr;
    const char *modeText = nullptr;
    // Reading is tested first because minizip opens an archive for reading with the existing bit
    // set as well: mode 5 is 1 + 4 and must give "rb", not "r+b".
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        modeText = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        modeText = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        modeText = "wb";
    if (modeText == nullptr) return nullptr;
    return HMI_ALR_TRD_CONFIG_FOPEN(name, modeText);
}

int Decompress(const char *zipName, const char *target) {
    if (zipName == nullptr) return 0;
    // The order is fixed by minizip's struct: open, read, write, tell, seek, close, error, then
    // the opaque pointer, which zipOpen passes on and fopen_file_func ignores.
    zlib_filefunc_def functions = {zipOpen, zipRead, zipWrite, zipTell, zipSeek, zipClose, zipError, nullptr};
    unzFile zip = unzOpen2(zipName, &functions);
    if (zip == nullptr) {
        log_append(0, "zlib: error with '%s' in unzOpen\n", zipName);
        return 0;
    }
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
        log_append(0, "zlib: error with '%s' in unzGetGlobalInfo\n", zipName);
        unzClose(zip);
        return 0;
    }
    // An archive without entries skips the loop and counts as success.
    int err = UNZ_OK;
    for (uLong i = 0; i < global.number_entry; ++i) {
        err = extractCurrentEntry(zip, target);
        // Leaves before stepping past the last entry, where unzGoToNextFile reports the end of the
        // list and would be taken for an error. With three entries it is called after the first
        // and the second.
        if (err != UNZ_OK || i + 1 == global.number_entry) break;
        if (unzGoToNextFile(zip) != UNZ_OK) {
            log_append(0, "zlib: error with '%s' in unzGoToNextFile\n", zipName);
            unzClose(zip);
            return 0;
        }
    }
    unzClose(zip);
    return err == UNZ_OK ? 1 : 0;
}
