// The library's front end of the server's RAM disk: every file the library
// writes for the browser, and every RAM-disk file it reads back, goes
// through these operations to the server's nine RAM-disk functions of the
// callback record (lvlib_Linux.h).
//
// Handles are the server's: 32..63 RAM-disk files, 1..31 files of the
// server's HMI folder (a read open of a name the RAM disk does not hold),
// -1 a failure, -2 a file open for writing elsewhere. Read and write count
// bytes in `count`; `size` is passed on and not used.
#pragma once

#include <cstdint>

// While playVar is 1 "txdefault/webeditor/deltajs_vad.svg" is refused
// (-1), while it is 2 "txdefault/webeditor/delta_vad.svg" (exact names):
// the editor holds back the delta file the browser is not to reload.
int RA_fileOpen(const char *name, const char *mode);
// As RA_fileOpen, but 0 for any failure (the zip reader's open).
int RA_fopen(const char *name, const char *mode);
int RA_fileGetc(int handle);
int RA_filePutc(int character, int handle);
int RA_fileClose(int handle);
int RA_fileSize(int handle);
// The text without its terminating NUL.
int RA_filePutString(const char *text, int handle);
int RA_fileRead(void *buffer, int size, int count, int handle);
int RA_fileWrite(const void *buffer, int size, int count, int handle);
int RA_fileDelete(const char *name);

// The editor variable "playVar" (0 until written).
extern int32_t playVar;

// The library keeps no table of files of its own: nothing would fill it.
// 1 when the name opens for reading as a RAM-disk file (32..63; closed at
// once); a file the server would take from its HMI folder, a busy or a
// missing file: 0.
int RA_fileExists(const char *name);
// No seek or tell through the record: nothing moves, the position reads 0.
int RA_seek(int handle, long offset, int whence);
long RA_tell(int handle);
// 1..15 closes the library's own disk file (closeFile); nothing else.
void RA_fileCloseAndDelete(int handle);
// Null: no handle names a file of the library's own.
const char *RA_getFileName(int handle);
void RA_fileRename(int handle, const char *name);
int RA_fileModified(int handle);
int RA_fileStat(int handle);
// Delete nothing (0): the library's own table is empty.
int RA_fileDeleteEndsWith(const char *ending);
int RA_clear(void);
// Set when the library's own table runs out; nothing sets it, since the
// library keeps no table (a test sets it to follow the out-of-memory road).
extern int RA_OutOfMemory;
// While the flag is set: "Clear due to out of memory in RA!", the clear and
// the flag cleared; 1. Otherwise 0.
int RA_clearIfOutOfMemory(void);
int RA_isOutOfMemory(void);
int RA_freeSpace(void);

// The peak of the library's own table in bytes (kept in debug mode; 0 here).
extern uint32_t RA_TopSize;
