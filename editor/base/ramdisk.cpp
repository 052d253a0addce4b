/*
 * Passes the library's file operations on to the server's RAM-disk callbacks, adding a few checks
 * of its own. Opens go through RA_fileOpen, which may refuse one of two files depending on
 * playVar; RA_fopen and RA_fileExists build on it and so share that refusal. Operations with no
 * counterpart on the server answer fixed values.
 */
#include "editor/base/ramdisk.h"

#include "editor/base/fileif_hd.h"
#include "editor/base/lvlib_Linux.h"

#include <cstdio>
#include <cstring>

uint32_t RA_TopSize;
int RA_OutOfMemory;
int32_t playVar;

namespace {

// Exact, case-sensitive match; with any other playVar nothing is held back.
bool heldBack(const char *name) {
    if (name == nullptr) return false;
    return (playVar == 1 && std::strcmp(name, "txdefault/webeditor/deltajs_vad.svg") == 0) ||
           (playVar == 2 && std::strcmp(name, "txdefault/webeditor/delta_vad.svg") == 0);
}

} // namespace

int RA_fileOpen(const char *name, const char *mode) {
    if (heldBack(name)) return -1;
    return WebEditorScadaSrv_RA_FileOpen(name, mode);
}

// Turns the negative failure codes into 0, for callers that test the handle like a null file
// pointer.
int RA_fopen(const char *name, const char *mode) {
    const int handle = RA_fileOpen(name, mode);
    return handle < 0 ? 0 : handle;
}
int RA_fileGetc(int handle) { return WebEditorScadaSrv_RA_fileGetc(handle); }
int RA_filePutc(int character, int handle) { return WebEditorScadaSrv_RA_filePutc(character, handle); }
int RA_fileClose(int handle) { return WebEditorScadaSrv_RA_fileClose(handle); }
int RA_fileSize(int handle) { return WebEditorScadaSrv_RA_fileSize(handle); }
int RA_filePutString(const char *text, int handle) { return WebEditorScadaSrv_RA_filePutString(text, handle); }
int RA_fileRead(void *buffer, int size, int count, int handle) {
    return WebEditorScadaSrv_RA_fileRead(buffer, size, count, handle);
}
int RA_fileWrite(const void *buffer, int size, int count, int handle) {
    return WebEditorScadaSrv_RA_fileWrite(buffer, size, count, handle);
}
int RA_fileDelete(const char *name) { return WebEditorScadaSrv_RA_fileDelete(name); }

int RA_fileExists(const char *name) {
    if (name == nullptr || name[0] == '\0') return 0;
    const int handle = RA_fileOpen(name, "r");
    // An HMI-folder handle (1 to 31) is closed too, though it does not count as existing.
    if (handle > 0) RA_fileClose(handle);
    return handle >= 32 && handle <= 63 ? 1 : 0;
}

int RA_seek(int, long, int) { return 0; }
long RA_tell(int) { return 0; }

// RAM-disk handles start at 32, so they are ignored here.
void RA_fileCloseAndDelete(int handle) {
    if (handle >= 0 && handle <= 15) closeFile(handle);
}

const char *RA_getFileName(int) { return nullptr; }
void RA_fileRename(int, const char *) {}
int RA_fileModified(int handle) { return handle >= 0 && handle <= 15 ? FIF_fileModified(handle) : 0; }
int RA_fileStat(int) { return 0; }
int RA_fileDeleteEndsWith(const char *) { return 0; }
int RA_clear(void) { return 0; }
int RA_clearIfOutOfMemory(void) {
    if (RA_OutOfMemory == 0) return 0;
    std::printf("Clear due to out of memory in RA!\n");
    // The flag is lowered only after the clear, so a second call answers 0.
    RA_clear();
    RA_OutOfMemory = 0;
    return 1;
}
int RA_isOutOfMemory(void) { return RA_OutOfMemory; }
int RA_freeSpace(void) { return 0; }
