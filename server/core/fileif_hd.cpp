#include "server/core/fileif_hd.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int kStreamBuffer = 4096;
constexpr size_t kPathSize = 260;

// Descriptors of recently served files, kept open between requests: a file
// that is asked for again costs one stat of its path instead of an open, a
// status and a close. An entry is used only while its path still names the
// same file unchanged in its status (device, inode and change time; any
// write, truncation, rename over it or change of its permissions moves the
// change time), so every answer is the one a fresh open would give. A
// replaced or deleted file's descriptor is closed once no handle reads it.
constexpr int kSharedFds = 8;
// An entry not asked for this long is closed at the next open, so that the
// server holds no deleted file for long.
constexpr uint32_t kSharedIdleMs = 5000;
// A watched entry is served without a stat for at most this long after its
// path was last looked at: the watches see no change of a folder's
// permissions nor a mount over a folder of the path, and a stat does, so
// such a change takes effect within this bound (with the coarse clock's
// step to spare below one second) however often the file is asked for.
constexpr uint32_t kRecheckMs = 500;

struct SharedFd {
    int fd = -1;   // -1 = free
    int users = 0; // handles reading it
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {};
    uint32_t lastUse = 0; // SYS_GetCoarseTickCount
    char path[kPathSize] = {}; // empty once the path names another file
    // Watched: every folder of the path and the file itself are watched, so
    // that while no change is reported the path still names this file
    // unchanged and it is served without a stat, for at most kRecheckMs
    // after the last one.
    bool watched = false;
    uint32_t verified = 0; // SYS_GetCoarseTickCount before the path's last stat
    struct stat status = {};
};

struct DiskFileSlot {
    int fd;
    int shared;      // index into g_shared, -1: the handle's own descriptor
    int32_t size;    // taken at open
    time_t modified; // taken at open
    // Reading: the buffer holds the file's bytes up to `ahead`, of which
    // those from bufferPos on are still unread.
    long ahead;
    int bufferPos;
    int bufferFill;
};

// The RAM disk reaches this table from the web-server thread and the editor
// library's thread: allocation, release and the shared descriptors are under
// the lock. A handle's fields belong to the thread that opened it: it reads
// them without the lock, since nobody else writes them while the handle is
// open (its in-use flag is set only once they are filled in). Slot 0 is
// never handed out.
std::mutex g_slotsLock;
DiskFileSlot g_slots[FIF_MAX_HANDLE + 1];
std::atomic<bool> g_inUse[FIF_MAX_HANDLE + 1];
SharedFd g_shared[kSharedFds];
char g_buffers[FIF_MAX_HANDLE + 1][kStreamBuffer];

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const SharedFd &s, const struct stat &st) {
    return s.device == st.st_dev && s.inode == st.st_ino && sameTime(s.changed, st.st_ctim);
}

// Change notices for the paths of the shared descriptors. A folder's watch
// reports names added, removed or renamed (a folder or link swapped in under
// a path) and the folder itself moved or deleted; a file's watch writes,
// truncation and attribute changes, also through another link. Any notice
// that may concern a watched entry ends every entry's watched state and
// drops all watches: the next opens stat their paths again and watch anew.
// Folders are not watched for attribute changes: the system would then mark
// every name it holds of a folder, which for a large one such as /tmp takes
// tens of milliseconds at each watch; a folder's changed permissions, and a
// mount over a folder, count from the entry's next stat (kRecheckMs).
constexpr int kWatches = 48;
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

struct Watch {
    int wd;
    size_t length;          // of the watched path's start in an entry's path
    char path[kPathSize];   // a folder without its final '/' ("" the root), or a file
};

// Opened with the program, so that it is not counted among the descriptors
// that serving files keeps open; -1 when notices are not available.
const int g_notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
Watch g_watches[kWatches];
int g_watchCount = 0;

void dropWatches() {
    for (int i = 0; i < g_watchCount; ++i) inotify_rm_watch(g_notices, g_watches[i].wd);
    g_watchCount = 0;
    for (SharedFd &s : g_shared) s.watched = false;
}

// Whether a notice may concern a watched entry: one about the watched
// folder or file itself, or about a name in a watched folder that a watched
// entry's path passes through.
bool concernsEntry(const struct inotify_event &e) {
    if ((e.mask & IN_Q_OVERFLOW) != 0) return true;
    for (int i = 0; i < g_watchCount; ++i) {
        const Watch &w = g_watches[i];
        if (w.wd != e.wd) continue;
        if (e.len == 0 || e.name[0] == '\0') return true;
        const size_t nameLength = strnlen(e.name, e.len);
        for (const SharedFd &s : g_shared) {
            if (!s.watched || std::strncmp(s.path, w.path, w.length) != 0 || s.path[w.length] != '/') continue;
            const char *name = s.path + w.length + 1;
            if (std::strncmp(name, e.name, nameLength) == 0 && (name[nameLength] == '/' || name[nameLength] == '\0'))
                return true;
        }
    }
    return false;
}

// Under the lock: reads the notices that arrived; true while watched
// entries may still be served without a stat.
bool noticesRead() {
    if (g_notices < 0) return false;
    alignas(struct inotify_event) char buffer[4096];
    bool concerned = false;
    for (;;) {
        const ssize_t n = read(g_notices, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) concerned = true;
            break;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const struct inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof *e + e->len);
            if (at > n) break;
            if (!concerned && concernsEntry(*e)) concerned = true;
        }
    }
    if (concerned) dropWatches();
    return true;
}

// Under the lock: a watch of the path's first `length` characters.
bool addWatch(const char *path, size_t length, uint32_t events) {
    for (int i = 0; i < g_watchCount; ++i)
        if (g_watches[i].length == length && std::strncmp(g_watches[i].path, path, length) == 0) return true;
    if (g_watchCount == kWatches) return false;
    Watch &w = g_watches[g_watchCount];
    std::memcpy(w.path, path, length);
    w.path[length] = '\0';
    w.length = length;
    w.wd = inotify_add_watch(g_notices, length == 0 ? "/" : w.path, events);
    if (w.wd < 0) return false;
    ++g_watchCount;
    return true;
}

// Under the lock: watches the entry's path, folder by folder from the root
// and then the file, and marks it watched when the path, without following
// any link, still names the entry's file unchanged. Paths that are relative
// or not in their plain form keep being checked by a stat.
void watchEntry(SharedFd &s) {
    s.watched = false;
    if (g_notices < 0 || s.path[0] != '/' || std::strstr(s.path, "//") != nullptr ||
        std::strstr(s.path, "/./") != nullptr || std::strstr(s.path, "/../") != nullptr)
        return;
    // Notices that arrived while the path was looked at drop what they
    // concern before a watch already held is counted on.
    noticesRead();
    const size_t length = std::strlen(s.path);
    // Room for all of the path's watches, else those of retired entries go.
    if (g_watchCount + std::count(s.path, s.path + length, '/') + 1 > kWatches) dropWatches();
    for (size_t i = 0; i < length; ++i)
        if (s.path[i] == '/' && !addWatch(s.path, i, kFolderEvents)) return;
    if (!addWatch(s.path, length, kFileEvents)) return;
    struct stat st;
    if (lstat(s.path, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(s, st)) return;
    s.watched = true;
}

// Under the lock: the entry's descriptor closed once nobody reads it.
void retire(SharedFd &s) {
    s.watched = false;
    s.path[0] = '\0';
    if (s.users > 0) return;
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
}

void closeIdle(uint32_t now) {
    for (SharedFd &s : g_shared)
        if (s.fd >= 0 && s.users == 0 && static_cast<uint32_t>(now - s.lastUse) > kSharedIdleMs) retire(s);
}

// Under the lock: the handle's descriptor given back.
void releaseDescriptor(int fd, int shared) {
    if (shared < 0) {
        close(fd);
        return;
    }
    SharedFd &s = g_shared[shared];
    if (--s.users > 0) return;
    s.users = 0;
    if (s.path[0] == '\0') retire(s);
}

// What an opener of a path gives back to openFile.
struct Opened {
    int fd;
    int shared;
    struct stat status;
    int handle; // -1 when the file found no handle (given back at once)
};

// Under the lock, so that an open takes it once: the opened file bound to
// the lowest free handle. A file too large for a handle's size, or with all
// handles in use, is given back. Returns 1: the path opened.
int bindHandle(Opened &out, const Opened &opened) {
    out = opened;
    out.handle = -1;
    // A size the handle cannot hold would announce a wrong length.
    const bool sizeFits = out.status.st_size >= 0 && out.status.st_size <= INT32_MAX;
    for (int i = 1; sizeFits && i <= FIF_MAX_HANDLE; ++i) {
        if (g_inUse[i].load(std::memory_order_relaxed)) continue;
        g_slots[i] = DiskFileSlot{out.fd, out.shared, static_cast<int32_t>(out.status.st_size), out.status.st_mtime,
                                  0, 0, 0};
        g_inUse[i].store(true, std::memory_order_release);
        out.handle = i;
        break;
    }
    if (out.handle < 0) releaseDescriptor(out.fd, out.shared);
    return 1;
}

// Opens a regular file for reading, through the shared descriptors. Neither
// a folder nor a special file is ever opened, and nothing blocks.
int openShared(const char *path, void *context) {
    Opened &out = *static_cast<Opened *>(context);
    const size_t length = std::strlen(path);
    if (length >= kPathSize) return 0;
    std::unique_lock<std::mutex> lock(g_slotsLock);
    const uint32_t now = SYS_GetCoarseTickCount();
    closeIdle(now);
    if (noticesRead()) {
        for (int i = 0; i < kSharedFds; ++i) {
            SharedFd &s = g_shared[i];
            if (!s.watched || std::strcmp(s.path, path) != 0) continue;
            if (static_cast<uint32_t>(now - s.verified) >= kRecheckMs) break;
            ++s.users;
            s.lastUse = now;
            return bindHandle(out, Opened{s.fd, i, s.status, -1});
        }
    }
    lock.unlock();
    struct stat st;
    const bool regular = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    lock.lock();
    if (!regular) {
        // A file deleted or replaced by something else is not held.
        for (SharedFd &s : g_shared)
            if (s.fd >= 0 && std::strcmp(s.path, path) == 0) retire(s);
        return 0;
    }
    for (int i = 0; i < kSharedFds; ++i) {
        SharedFd &s = g_shared[i];
        if (s.fd < 0 || std::strcmp(s.path, path) != 0) continue;
        if (sameFile(s, st)) {
            ++s.users;
            s.lastUse = now;
            s.verified = now;
            s.status = st;
            if (!s.watched) watchEntry(s);
            return bindHandle(out, Opened{s.fd, i, st, -1});
        }
        retire(s); // the path names another file, or this one changed
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    // The file the descriptor has, which may have been replaced since the
    // stat above.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    int chosen = -1;
    for (int i = 0; i < kSharedFds; ++i) {
        const SharedFd &s = g_shared[i];
        if (s.fd < 0) {
            chosen = i;
            break;
        }
        if (s.users == 0 && (chosen < 0 || static_cast<uint32_t>(now - s.lastUse) >
                                               static_cast<uint32_t>(now - g_shared[chosen].lastUse)))
            chosen = i;
    }
    if (chosen < 0) { // every entry is being read: the handle keeps its own
        return bindHandle(out, Opened{fd, -1, st, -1});
    }
    SharedFd &s = g_shared[chosen];
    if (s.fd >= 0) close(s.fd);
    s.fd = fd;
    s.users = 1;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.changed = st.st_ctim;
    s.lastUse = now;
    s.verified = now;
    s.status = st;
    std::memcpy(s.path, path, length + 1);
    watchEntry(s);
    return bindHandle(out, Opened{fd, chosen, st, -1});
}

// The slot of an open handle, or null; read by the thread that opened it.
DiskFileSlot *slotOf(int handle) {
    if (handle < 1 || handle > FIF_MAX_HANDLE) return nullptr;
    return g_inUse[handle].load(std::memory_order_acquire) ? &g_slots[handle] : nullptr;
}

// The next bytes of the file into the handle's buffer; false at the end or
// on failure.
bool refill(int handle, DiskFileSlot &slot) {
    for (;;) {
        const ssize_t n = pread(slot.fd, g_buffers[handle], kStreamBuffer, slot.ahead);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        slot.bufferPos = 0;
        slot.bufferFill = static_cast<int>(n);
        slot.ahead += n;
        return true;
    }
}

long positionOf(const DiskFileSlot &slot) { return slot.ahead - (slot.bufferFill - slot.bufferPos); }

} // namespace

int openFile(const char *name) {
    if (name == nullptr) return -1;
    Opened opened = {-1, -1, {}, -1};
    const int level = VARN_getDebugLevel();
    if (!HMI_OPEN_WITH(name, openShared, &opened)) {
        if (level >= 2) {
            log_append(0, " File: %s,\t", name);
            log_append(0, "Not Found!\n", nullptr);
        }
        return -1;
    }
    const struct stat &st = opened.status;
    const int handle = opened.handle;
    if (handle < 0) return -1;
    if (level > 2) {
        log_append(0, " File: %s,\t", name);
        log_append_ulong(0, "%lu bytes\n", static_cast<unsigned long>(st.st_size));
    }
    if (level >= 2) log_flushFile();
    return handle;
}

int closeFile(int handle) {
    if (handle > FIF_MAX_HANDLE) return handle;
    if (handle < 1) return -1;
    std::lock_guard<std::mutex> lock(g_slotsLock);
    DiskFileSlot &slot = g_slots[handle];
    if (!g_inUse[handle].load(std::memory_order_relaxed)) return -1;
    g_inUse[handle].store(false, std::memory_order_relaxed);
    releaseDescriptor(slot.fd, slot.shared);
    slot = DiskFileSlot{-1, -1, 0, 0, 0, 0, 0};
    return 0;
}

int readBuffer(int handle, void *buffer, int count) {
    DiskFileSlot *slot = slotOf(handle);
    if (slot == nullptr || buffer == nullptr || count <= 0) return 0;
    char *out = static_cast<char *>(buffer);
    int done = 0;
    while (done < count) {
        if (slot->bufferPos < slot->bufferFill) {
            const int n = std::min(count - done, slot->bufferFill - slot->bufferPos);
            std::memcpy(out + done, g_buffers[handle] + slot->bufferPos, static_cast<size_t>(n));
            slot->bufferPos += n;
            done += n;
            continue;
        }
        if (count - done >= kStreamBuffer) { // large reads skip the buffer
            const ssize_t n = pread(slot->fd, out + done, static_cast<size_t>(count - done), slot->ahead);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            slot->ahead += n;
            done += static_cast<int>(n);
            continue;
        }
        if (!refill(handle, *slot)) break;
    }
    return done;
}

int readChar(int handle) {
    DiskFileSlot *slot = slotOf(handle);
    if (slot == nullptr) return -1;
    if (slot->bufferPos >= slot->bufferFill && !refill(handle, *slot)) return -1;
    return static_cast<unsigned char>(g_buffers[handle][slot->bufferPos++]);
}

int fileSize(int handle) {
    const DiskFileSlot *slot = slotOf(handle);
    return slot != nullptr ? slot->size : 0;
}

long file_seek(int handle, long offset, int origin) {
    if (handle > FIF_MAX_HANDLE) return 0;
    DiskFileSlot *slot = slotOf(handle);
    if (slot == nullptr) return -1;
    long base = 0;
    if (origin == SEEK_CUR) {
        base = positionOf(*slot);
    } else if (origin == SEEK_END) {
        struct stat st;
        if (fstat(slot->fd, &st) != 0) return -1;
        base = static_cast<long>(st.st_size);
    } else if (origin != SEEK_SET) {
        return -1;
    }
    if ((offset > 0 && base > LONG_MAX - offset) || base + offset < 0) return -1;
    slot->ahead = base + offset;
    slot->bufferPos = 0;
    slot->bufferFill = 0;
    return slot->ahead;
}

long file_tell(int handle) {
    if (handle > FIF_MAX_HANDLE) return 0;
    const DiskFileSlot *slot = slotOf(handle);
    return slot != nullptr ? positionOf(*slot) : -1;
}

int FIF_fileDescriptor(int handle) {
    const DiskFileSlot *slot = slotOf(handle);
    return slot != nullptr ? slot->fd : -1;
}

long getFileSize(FILE *file) {
    if (file == nullptr) return -1;
    long old = std::ftell(file);
    if (old < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(file);
    if (std::fseek(file, old, SEEK_SET) != 0) return -1;
    return size;
}

const char *FIF_fileModified(int handle) {
    const DiskFileSlot *slot = slotOf(handle);
    if (slot == nullptr) return nullptr;
    const time_t modified = slot->modified;
    // Served files are mostly the same few: their date is formatted once.
    thread_local bool known = false;
    thread_local time_t formatted = 0;
    thread_local char text[32];
    if (!known || modified != formatted) {
        std::snprintf(text, sizeof text, "%s", get_rfc822_date(modified));
        formatted = modified;
        known = true;
    }
    return text;
}

const struct stat *FIF_fileStat(const char *path) {
    thread_local struct stat status;
    if (path == nullptr || stat(path, &status) != 0) return nullptr;
    return &status;
}
