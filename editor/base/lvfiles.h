// Paths and local files of the library: the application folder, its files,
// and copies of them into the server's RAM disk.
#pragma once

#include <cstdio>

// The application folder, ending in '/'. It stays empty: the library's files
// (lvwebeditor.xml, Pevrix.oem, its log, ...) are those of the working
// folder the server was started in.
extern char AppPath[260];
// The HMI folder, ending in '/' when set; relative page names are opened
// below it and the view's document base.
extern char HmiPath[260];

// 1 when the name begins with '/' or '\'.
int isAbsoltuePath(const char *name);
const char *APP_GetAppDir(void);
const char *APP_GetDir(void);
const char *HMI_GetDir(void);
// Copy at most 258 characters of the path (length characters are given) and
// append '/' when the last one is not '/'.
void APP_SetDir(const char *path, int length);
void HMI_SetDir(const char *path, int length);

// The openers take names relative to their folder only: '\' counts as '/',
// the name is folded by whole segments, and an empty or absolute name, one
// that climbs above its folder, or a composed path of 259 characters or more
// opens nothing (null, 0). No name taken from a page or a request can reach
// a file outside the folder.
//
// A file of the application folder.
FILE *APP_FOPEN(const char *name, const char *mode);
// A file of the HMI folder below the view's document base.
FILE *HMI_FOPEN(const char *name, const char *mode);
// As APP_FOPEN; an absolute name is taken only below the settings
// export_path, storage_path or temp_dir (folded the same way). The file is
// opened without following a link in its last element, and a file it
// creates gets mode 0600: those folders are shared with other programs.
FILE *LV_FOPEN(const char *name, const char *mode);
// 1 when the name opens for reading below the application folder.
int CACHE_FEXIST(const char *name);
// Deletes a file of the application folder (SYS_FileDelete).
void APP_FREMOVE(const char *name);
// Removes the file and logs "DELETE FILE: '%s' (err=%d)\n"; 0 or -1.
int SYS_FileDelete(const char *path);
// Copies a file of the application folder to another in blocks of 255
// bytes through target + ".tmp", renamed over the target at the end; 1 when
// the whole file arrived, 0 (no target written, the temporary file removed)
// when either does not open or a read or write fails.
int Korvid_copyFile(const char *source, const char *target);

// Copies a file of the application folder into the RAM-disk file of that
// name in blocks of 256 bytes; 1 when copied whole, 0 when the source is
// missing, the RAM-disk file could not be opened, or a read or write failed
// (the RAM-disk file is deleted then).
int SYS_copy_file_to_ramdisk(const char *ramDiskName, const char *sourceName);

// The built-in dialog pages "MsgBox.vad", "MBox.vad", "keypad.vad",
// "alphapad.vad", "LVAuthentDlg.vad" and "LVLoginForm.vad" (exact names):
// a file of that name in the application folder is copied into the RAM
// disk, else the embedded page is written there. 1 only when the page is in
// the RAM disk whole; 0 for any other name or when it could not be written.
int LV_onLoadingFile(const char *name);
// Kind 106 provides "LVAuthentDlg.vad", 107 "LVLoginForm.vad" as above and
// answers the name; null for any other kind.
const char *LV_loadVadFileDlg(int kind);
// The embedded page of a built-in name (its bytes and their count); null
// for any other name.
const unsigned char *LV_getBuiltInPage(const char *name, int *length);

// A whole-file write of a file of the application folder: the bytes go to
// name + ".tmp" (created with mode 0600, never through a link), which the
// commit flushes, syncs and renames over the file. Null when the temporary
// file cannot be made.
FILE *APP_openReplacement(const char *name);
// 1 when the new file is in place; 0 (the old file untouched, the
// temporary file removed) when a write, the sync or the rename failed.
int APP_commitReplacement(FILE *file, const char *name);
// The same for a full path (absolute, or relative to the working folder of
// the process) below 260 characters; the abandon closes the file and
// removes the temporary file, leaving the old file as it was.
FILE *LV_openReplacementPath(const char *path);
int LV_commitReplacementPath(FILE *file, const char *path);
void LV_abandonReplacementPath(FILE *file, const char *path);
// The same with the temporary file's path given (in the target's folder),
// for a target whose name leaves no room for the ".tmp" behind it.
FILE *LV_openTemporaryPath(const char *temporary);
int LV_commitTemporaryPath(FILE *file, const char *temporary, const char *path);
void LV_abandonTemporaryPath(FILE *file, const char *temporary);
// The path APP_FOPEN opens for the name (folded below the application
// folder, under 259 characters); 1 when there is one, 0 (out unchanged or
// cut) as APP_FOPEN refuses the name. out holds 260 bytes.
int APP_composePath(char *out, const char *name);
// Moves an existing file to name + ".corrupt" (replacing an older one);
// 1 when moved.
int APP_keepAsCorrupt(const char *name);

// The full HMI path of a name into result (size bytes): an absolute name
// unchanged, else HmiPath, the document base and the name, '\' as '/'. The
// length; without a result the length needed; 0 (result empty) when it does
// not fit.
int HMI_FileRename(char *result, int size, const char *name);
// Asks for the file cache to be cleared; LV_clearFileCacheEnabled answers
// whether that was asked since its last call (1 or 0) and takes the request.
void LV_clearFileCache(void);
int LV_clearFileCacheEnabled(void);
