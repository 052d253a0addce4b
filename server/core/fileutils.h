// File utilities of the server: opening regular files only, folder listings,
// copy, move, delete, folder creation, and the extraction of zip archives
// from the alarm and trend configuration folder.
#pragma once

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

// --- Regular files only -------------------------------------------------------
// Opens a path as fopen does (modes "r", "w", "a", each with '+', 'b', 'x',
// 'e'), but never a folder, FIFO, device or socket: the path is opened
// without blocking and its type checked (a regular file never blocks). Null
// with errno set otherwise. Descriptors are closed on exec.
FILE *Korvid_fopenRegular(const char *path, const char *mode);
// The same, giving the file's status taken at the open (when status is not
// null).
FILE *Korvid_fopenRegularStat(const char *path, const char *mode, struct stat *status);

// --- Listings ------------------------------------------------------------------
// Opens a folder and reads its first entry (name cut to size - 1 characters,
// *isFolder 1 for a folder); null and nothing open for a folder that cannot
// be read or has no entry. "." and ".." are listed like any other entry.
DIR *Korvid_findFirstFile_Handle(const char *folder, char *name, int size, int *isFolder);
// The next entry: 1, or 0 at the end.
int Korvid_getNextFile_Handle(DIR *handle, char *name, int size, int *isFolder);
void Korvid_findClose_Handle(DIR *handle);
// The same with one listing kept by the module (one at a time; a new first
// call ends the previous listing). 1 for an entry, 0 otherwise.
int Korvid_findFirstFile(const char *folder, char *name, int size, int *isFolder);
int Korvid_getNextFile(char *name, int size, int *isFolder);
void Korvid_findClose(void);

// --- Files -----------------------------------------------------------------------
// 1 removed, 0 not (a null or empty path: 0).
int Korvid_deleteFile(const char *path);
// Copies a regular file over a target (created with the source's permission
// bits when missing). 0 and the target untouched when the source is no
// regular file or cannot be opened, or the target is the source itself
// (same device and inode) or cannot be opened as a regular file; 0 after a
// read or write error; else 1, the target holding the source's bytes up to
// its real end.
int Korvid_copyFile(const char *source, const char *target);
// 1 moved, 0 not.
int Korvid_moveFile(const char *oldPath, const char *newPath);

// --- Folders -----------------------------------------------------------------------
// 1 created (mode 0777), 0 not.
int Korvid_createDirectory(const char *path);
// Creates the missing folders before the last separator of a file path ('\'
// read as '/'; a leading drive "X:" skipped). 1 when the folder before the
// last separator exists afterwards (also when there is none), else 0.
int Korvid_createMissingDirectories(const char *path);
// Every '\' becomes '/', in place.
void Korvid_replaceDirectoryDelimiters(char *path);
// Creates every folder along the first `length` characters of path (at most
// 259; a longer path is refused), logging the outcome.
void Korvid_CreateRecursiveDirectory(const char *path, int length);

// --- Zip archives ------------------------------------------------------------------
// The open function of the zip reader's file-function table: minizip's mode
// bits (3 mask reading = 1, 4 existing, 8 create) become "rb", "r+b" or
// "wb"; any other mode or a null name gives null. The name is opened below
// "KorvidAlrTrd/Config/" of the HMI folder (HMI_ALR_TRD_CONFIG_FOPEN).
void *fopen_file_func(void *opaque, const char *name, int mode);
// Extracts every entry of an archive of the configuration folder into that
// folder, each written to target (when given and not empty) joined with the
// entry's name. Entries with an absolute name, a '\', a ".." segment or too
// long a name are refused ("zlib: refused entry '%s'\n"), folder entries
// skipped silently, entries whose file cannot be created skipped. 1 when the
// archive was read through, 0 on an error of the archive or an entry.
int Decompress(const char *zipName, const char *target);
