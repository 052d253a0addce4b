/*
 * Gives out small integer handles for buffered, read-only files held in a fixed table. openFile
 * takes a slot, measures the file and attaches a buffered stream; reading, seeking and telling go
 * through that stream until closeFile frees the slot. The calls that use a handle check it with
 * openSlot first, so a number that is not open gets a fallback answer. The table is shared by all
 * callers and has no lock.
 */
#include "editor/base/fileif_hd.h"

#include "editor/base/file_bis.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kHandles = 16; // 1..15 are given out; 0 is never used

struct LocalFile {
    FILE *file;
    int32_t size;
    FBIS_Stream stream;
};

LocalFile fileHandler[kHandles];
bool freeHandles[kHandles]; // true: in use

LocalFile *openSlot(int handle) {
    if (handle < 1 || handle >= kHandles || !freeHandles[handle]) return nullptr;
    return &fileHandler[handle];
}

// The last path element of a name.
const char *lastElement(const char *name) {
    // Both separators count and the later one wins: "a\b/c.svg" gives "c.svg".
    const char *slash = std::strrchr(name, '/');
    const char *back = std::strrchr(name, '\\');
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    return slash != nullptr ? slash + 1 : name;
}

// Expects the file at its start and rewinds it after the copy. When the export file does not open,
// nothing was read yet, so the early return needs no rewind.
void exportWhole(FILE *file, const char *name) {
    FILE *out = LV_exportFileOpen(lastElement(name), "wb");
    if (out == nullptr) return;
    char block[1024];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) LV_exportFileWrite(out, block, static_cast<int>(n));
    LV_exportFileClose(out);
    std::rewind(file);
}

} // namespace

int openFile(const char *name) {
    FILE *file = HMI_FOPEN(name, "rb");
    const bool traced = Pevrix.debug_level > 1;
    if (traced) log_append(Pevrix.debug_level > 2 ? 1 : 0, " Local File: %s,\t", name != nullptr ? name : "");
    if (file == nullptr) {
        if (traced) log_append(0, "Not Found!\n", nullptr);
        return -1;
    }
    // The search runs only once the file is open, so a missing file takes no slot; with the table
    // full the file has to be closed again.
    int handle = 1;
    while (handle < kHandles && freeHandles[handle]) ++handle;
    if (handle == kHandles) {
        std::fclose(file);
        err_append(0, "Critical error: No more free file handle!\n", nullptr);
        return -1;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);
    if (traced) log_append_int(0, "%u bytes\n", static_cast<int>(size));
    if (Pevrix.export_en != 0) exportWhole(file, name);
    freeHandles[handle] = true;
    fileHandler[handle].file = file;
    // A failed measurement (-1) is kept as 0.
    fileHandler[handle].size = size > 0 ? static_cast<int32_t>(size) : 0;
    // The stream begins empty at the FILE's present position, so measuring and exporting must have
    // rewound it before.
    FBIS_open(&fileHandler[handle].stream, file);
    return handle;
}

void closeFile(int handle) {
    LocalFile *f = openSlot(handle);
    if (f == nullptr) return;
    std::fclose(f->file);
    std::memset(f, 0, sizeof *f);
    // The next openFile may give out this number again, so callers must drop it.
    freeHandles[handle] = false;
}

int fileSize(int handle) {
    LocalFile *f = openSlot(handle);
    return f != nullptr ? f->size : 0;
}

int readBuffer(int handle, void *buffer, int count) {
    LocalFile *f = openSlot(handle);
    return f != nullptr ? FBIS_read(&f->stream, buffer, count) : 0;
}

int readChar(int handle) {
    LocalFile *f = openSlot(handle);
    return f != nullptr ? FBIS_getChar(&f->stream) : -1;
}

int file_seek(int handle, long offset, int whence) {
    LocalFile *f = openSlot(handle);
    return f != nullptr ? FBIS_fseek(&f->stream, offset, whence) : -1;
}

long file_tell(int handle) {
    LocalFile *f = openSlot(handle);
    return f != nullptr ? FBIS_ftell(&f->stream) : -1;
}

int FIF_fileStat(int) { return 0; }
int FIF_fileModified(int) { return 0; }
