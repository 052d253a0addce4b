#include "editor/base/ramdisk.h"

#include "editor/base/lvlib_Linux.h"

uint32_t RA_TopSize;

int RA_fileOpen(const char *name, const char *mode) { return WebEditorScadaSrv_RA_FileOpen(name, mode); }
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
