// Paths and local files of the library: the application folder, its files,
// and copies of them into the server's RAM disk.
#pragma once

#include <cstdio>

// The application folder, ending in '/'. It stays empty: the library's files
// (lvwebeditor.xml, Pevrix.oem, its log, ...) are those of the working
// folder the server was started in.
extern char AppPath[260];

// Opens a file of the application folder (an absolute name as it stands);
// null for an empty name or a path of 260 characters or more.
FILE *APP_FOPEN(const char *name, const char *mode);

// Copies a file of the application folder into the RAM-disk file of that
// name in blocks of 256 bytes; 1 when copied, 0 when the source is missing
// or the RAM-disk file could not be opened or written.
int SYS_copy_file_to_ramdisk(const char *ramDiskName, const char *sourceName);

// A whole-file write of a file of the application folder: the bytes go to
// name + ".tmp" (created with mode 0600, never through a link), which the
// commit flushes, syncs and renames over the file. Null when the temporary
// file cannot be made.
FILE *APP_openReplacement(const char *name);
// 1 when the new file is in place; 0 (the old file untouched, the
// temporary file removed) when a write, the sync or the rename failed.
int APP_commitReplacement(FILE *file, const char *name);
// Moves an existing file to name + ".corrupt" (replacing an older one);
// 1 when moved.
int APP_keepAsCorrupt(const char *name);
