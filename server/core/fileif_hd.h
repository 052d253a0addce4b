// Disk files of the HMI folders by handle, for the file sender and the RAM
// disk's read fallback: handles 1..31 (0 is never used, 32..63 are the RAM
// disk's, -1 is failure). Any thread may open and close; a handle is read
// by the thread that opened it. Descriptors of files served lately stay
// open for the next open of the same unchanged file; the handle table is
// what callers see.
#pragma once

#include <cstdio>
#include <sys/stat.h>

constexpr int FIF_MAX_HANDLE = 31;

// Opens a file of the HMI folders for reading (HMI_FOPEN, so never a folder,
// a special file, a secret file or a file above the folders) and gives its
// handle, the lowest free one; -1 when it does not open or all 31 handles
// are in use (the file is then closed again).
int openFile(const char *name);
// Frees the handle and closes its file: 0; -1 for a handle 1..31 that is
// not open. A handle above 31 is returned unchanged without effect.
int closeFile(int handle);
// Bytes read (0 at the end or for a handle that is not open).
int readBuffer(int handle, void *buffer, int count);
// The next byte (0..255), or -1 at the end.
int readChar(int handle);
// The size taken when the file was opened; 0 for a handle that is not open.
int fileSize(int handle);
// The descriptor of an open handle's file, for reading by offset only
// (pread, sendfile: other handles may share it); -1 for any other handle.
int FIF_fileDescriptor(int handle);
// fseek of the handle's file, then its position (-1 on failure); 0 without
// effect for a handle above 31.
long file_seek(int handle, long offset, int origin);
// The position of the handle's file; 0 for a handle above 31, -1 for a
// handle that is not open.
long file_tell(int handle);
// The size of an open file (the position is kept); -1 when it cannot be
// measured.
long getFileSize(FILE *file);
// The modification time of the handle's file (taken at open) as an RFC 822
// date (the text of get_rfc822_date), or null.
const char *FIF_fileModified(int handle);
// The status of a path, in a buffer of the calling thread; null on failure.
const struct stat *FIF_fileStat(const char *path);
