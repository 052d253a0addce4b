// The RAM disk: the server's in-memory file store for generated and
// temporary files, and for every file the editor library writes (through
// the nine functions of its callback record). One area of 256-byte blocks
// (253 data bytes each, chained per file), a directory of 2048 files whose
// names compare without regard to case, and 32 handles.
//
// Handle numbers: 32..63 RAM-disk files; 1..31 disk files of the HMI folder
// (a read open of a name the RAM disk does not hold opens the disk file);
// -1 failure; -2 the file is in use (open for writing, or for a write or
// delete open at all).
//
// Threads: opens, closes, deletes and block allocation take hRA_Mutex;
// reading and writing within a handle's blocks take no lock, so each handle
// is used by one thread at a time, and the modes keep the readers and the
// writer of one file apart.
#pragma once

#include <cstdint>

#include "server/core/lvsystem.h"

constexpr int RA_BLOCK_SIZE = 256;
constexpr int RA_MAX_FILES = 2048;
constexpr int RA_MAX_HANDLES = 32;
constexpr int RA_NAME_SIZE = 300; // names of at most 299 characters
constexpr uint32_t RA_MAX_BLOCKS = 65536; // the reach of a block's 16-bit link

// Allocates the area on first use (mem_ramdisk_kb KiB, 4 MiB below 1, at
// most 16 MiB) and empties the directory, the blocks and the handles. The
// process ends when the area cannot be allocated. Called under hRA_Mutex.
void initFileSystem(void);

// mode "r...", "w..." (create or truncate) or "a..." (append, creating when
// missing). A name that is null, empty or of 300 characters or more gives -1.
int RA_fileOpen(const char *name, const char *mode);
// As RA_fileOpen; with ramOnly non-zero a read open never tries the disk.
int RA_fileOpenExt(const char *name, const char *mode, int ramOnly);
// The next byte (0..255), or -1 at the end.
int RA_fileGetc(int handle);
// Writes the byte; returns it (0..255), or -1 (no free block, not open).
int RA_filePutc(int character, int handle);
// Reads up to `count` bytes (the element size is not used); a null buffer
// skips them. Returns the bytes read; 0 for a handle outside 1..63 or a
// count below 1; -1 for a RAM-disk handle that is not open.
int RA_fileRead(void *buffer, int elementSize, int count, int handle);
// Writes `count` bytes; returns `count`, -1 when the blocks ran out (the
// bytes placed before stay and count in the size) or the handle is not open,
// 0 for a null buffer or a handle outside 32..63.
int RA_fileWrite(const void *buffer, int elementSize, int count, int handle);
// Writes the text without its terminator; as RA_fileWrite.
int RA_filePutString(const char *text, int handle);
// Reads at most n bytes up to a zero byte or the end into buffer (n + 1
// bytes) and terminates them; returns the length.
int RA_fileGetString(char *buffer, int n, int handle);
// Closes a RAM-disk or disk handle; 0 when it was open, else -1.
int RA_fileClose(int handle);
// The file's size as the handle knows it; 0 for a handle that is not open.
int RA_fileSize(int handle);
// The modification time as "%a, %d %b %Y %H:%M:%S GMT" (a shared static
// buffer, copy it at once) or null: RAM files when last_modified_en has bit
// value 2 and the file was closed after writing, disk files when it has bit
// value 1.
const char *RA_fileModified(int handle);
// Deletes a file; its directory index, -2 when it is open, -1 when there is
// no such file, 0 for a null or empty name.
int RA_fileDelete(const char *name);
// Copies the name of the file behind a RAM-disk handle into buffer
// (RA_NAME_SIZE bytes); 1 when copied, else 0.
int RA_copyFileName(char *buffer, int handle);
// Free bytes (free blocks × 256); 0 when the lock fails.
int RA_freeSpace(void);

// 1 when the mutex was taken (waits without time-out), 0 for a null mutex or
// a failed lock (logged while debug_level is not 0).
int SYNC_RA_CRITICAL_ENTER(SysMutexHandle mutex);
// Releases hRA_Mutex.
void SYNC_RA_CRITICAL_EXIT(void);
