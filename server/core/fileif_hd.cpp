#include "server/core/fileif_hd.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"

#include <climits>
#include <cstdint>
#include <mutex>

namespace {

constexpr size_t kStreamBuffer = 4096;

struct DiskFileSlot {
    uint8_t inUse;
    FILE *file;
    int32_t size;    // taken at open
    time_t modified; // taken at open
};

// The RAM disk reaches this table from the web-server thread and the editor
// library's thread: allocation and release are under the lock. Slot 0 is
// never handed out.
std::mutex g_slotsLock;
DiskFileSlot g_slots[FIF_MAX_HANDLE + 1];
// The stream buffer of each handle: given to its file at open, so that
// reading asks the system for nothing but the bytes.
char g_buffers[FIF_MAX_HANDLE + 1][kStreamBuffer];

// The file of an open handle, or null.
FILE *fileOf(int handle) {
    if (handle < 1 || handle > FIF_MAX_HANDLE) return nullptr;
    std::lock_guard<std::mutex> lock(g_slotsLock);
    return g_slots[handle].inUse ? g_slots[handle].file : nullptr;
}

} // namespace

int openFile(const char *name) {
    if (name == nullptr) return -1;
    struct stat st;
    FILE *f = HMI_FOPEN_STAT(name, "rb", &st);
    const int level = VARN_getDebugLevel();
    if (f == nullptr) {
        if (level >= 2) {
            log_append(0, " File: %s,\t", name);
            log_append(0, "Not Found!\n", nullptr);
        }
        return -1;
    }
    // The open's status gives size and date; a size the handle cannot hold
    // would announce a wrong length.
    if (st.st_size < 0 || st.st_size > INT32_MAX) {
        std::fclose(f);
        return -1;
    }
    const long size = static_cast<long>(st.st_size);
    int handle = -1;
    {
        std::lock_guard<std::mutex> lock(g_slotsLock);
        for (int i = 1; i <= FIF_MAX_HANDLE; ++i) {
            if (!g_slots[i].inUse) {
                g_slots[i] = DiskFileSlot{1, f, static_cast<int32_t>(size), st.st_mtime};
                handle = i;
                break;
            }
        }
    }
    if (handle < 0) {
        std::fclose(f);
        return -1;
    }
    // Nothing has been read yet: the stream takes the handle's buffer.
    setvbuf(f, g_buffers[handle], _IOFBF, kStreamBuffer);
    if (level > 2) {
        log_append(0, " File: %s,\t", name);
        log_append_ulong(0, "%lu bytes\n", static_cast<unsigned long>(size));
    }
    if (level >= 2) log_flushFile();
    return handle;
}

int closeFile(int handle) {
    if (handle > FIF_MAX_HANDLE) return handle;
    if (handle < 1) return -1;
    FILE *f = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_slotsLock);
        if (g_slots[handle].inUse) {
            f = g_slots[handle].file;
            g_slots[handle] = DiskFileSlot{0, nullptr, 0, 0};
        }
    }
    if (f == nullptr) return -1;
    std::fclose(f);
    return 0;
}

int readBuffer(int handle, void *buffer, int count) {
    FILE *f = fileOf(handle);
    if (f == nullptr || buffer == nullptr || count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), f));
}

int readChar(int handle) {
    FILE *f = fileOf(handle);
    if (f == nullptr) return -1;
    int c = std::fgetc(f);
    return c == EOF ? -1 : c;
}

int fileSize(int handle) {
    if (handle < 1 || handle > FIF_MAX_HANDLE) return 0;
    std::lock_guard<std::mutex> lock(g_slotsLock);
    return g_slots[handle].inUse ? g_slots[handle].size : 0;
}

long file_seek(int handle, long offset, int origin) {
    if (handle > FIF_MAX_HANDLE) return 0;
    FILE *f = fileOf(handle);
    if (f == nullptr || std::fseek(f, offset, origin) != 0) return -1;
    return std::ftell(f);
}

long file_tell(int handle) {
    if (handle > FIF_MAX_HANDLE) return 0;
    FILE *f = fileOf(handle);
    return f != nullptr ? std::ftell(f) : -1;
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
    if (handle < 1 || handle > FIF_MAX_HANDLE) return nullptr;
    time_t modified = 0;
    {
        std::lock_guard<std::mutex> lock(g_slotsLock);
        if (!g_slots[handle].inUse) return nullptr;
        modified = g_slots[handle].modified;
    }
    return get_rfc822_date(modified);
}

const struct stat *FIF_fileStat(const char *path) {
    thread_local struct stat status;
    if (path == nullptr || stat(path, &status) != 0) return nullptr;
    return &status;
}
