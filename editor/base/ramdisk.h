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

int RA_fileOpen(const char *name, const char *mode);
int RA_fileGetc(int handle);
int RA_filePutc(int character, int handle);
int RA_fileClose(int handle);
int RA_fileSize(int handle);
// The text without its terminating NUL.
int RA_filePutString(const char *text, int handle);
int RA_fileRead(void *buffer, int size, int count, int handle);
int RA_fileWrite(const void *buffer, int size, int count, int handle);
int RA_fileDelete(const char *name);

// The peak of the library's own table in bytes (kept in debug mode; 0 here).
extern uint32_t RA_TopSize;
