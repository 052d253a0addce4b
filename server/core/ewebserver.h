// The server's process spine: its folders, the initialisation, the binding
// of the editor library, the start of the web-server and editor threads, and
// the stop road that a signal starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "common/stringcmp.h"
#include "server/core/lvsystem.h"

// --- Folders ----------------------------------------------------------------
// The application folder (the executable's), ending in '/'; empty when it
// cannot be found.
extern char AppPath[260];
// The HMI folder, always ending in '/'.
extern char HmiPath[260];
// The alternative HMI folder; empty = none.
extern char HmiAltPath[260];

// Set a folder before the initialisation, which then keeps it (at most 259
// characters are copied).
void EW_setAppPath(const char *path);
void EW_setHMiPath(const char *path);
const char *EW_getAppPathVariable(void);
const char *HMI_GetDir(void);
const char *HMI_GetAltRootDir(void);

// The application folder's path of a name into out (a name beginning with
// '/' or '\' as it stands); 0 when folder and name do not fit 260 bytes, out
// then holding the name as it stands.
int EW_appFilePath(char *out, size_t size, const char *name);
// Opens a file of the application folder (a name beginning with '/' or '\'
// as it stands).
FILE *APP_FOPEN(const char *name, const char *mode);
// Builds the application folder's path of a name in buffer (size bytes) and
// returns the buffer; the buffer is left empty when folder and name do not
// fit (a name beginning with '\' stands alone).
char *APP_FileRename(char *buffer, const char *name, size_t size);

// --- HMI folders and their files ---------------------------------------------
// Paths are at most 259 characters; a name that would make a longer path is
// refused with its message, never cut.
//
// HmiPath becomes the path with '\' turned into '/' and a final '/'; refused
// with "HMI_SetDir(%s) file name is too long: \n" when that does not fit.
void HMI_SetDir(const char *path);
// Derives HmiAltPath and HmiPath (which holds the application folder) from
// the settings www_root_alt and www_root, normalising both settings in place.
void checkHmiFolders(void);
// The folder of the running program ("/proc/<pid>/exe") with a final '/';
// empty when the link cannot be read or the folder does not fit.
char *SYS_GetApplicationPath(char *buffer, size_t size);
// '\' becomes '/', and a '/' is added when missing, the path is shorter than
// 260 characters and the buffer (size bytes) holds it.
void checkPathSeparators(char *path, size_t size);
// Folds "../" away in place, as a URL folder is folded: "a/b/../c" → "a/c",
// "../x" → "x", "a/../../x" → "x". Opens nothing. It cuts a climb to a name
// inside: never for a name taken from a request (HMI_pathClimbs refuses it).
void parseDirTraversal(char *path);
// Copies at most size - 1 characters and terminates.
void CopyFromTCHAR(char *destination, const char *source, size_t size);

// 1 for a name of a file that holds secrets and is never served, listed or
// copied into a served name: it ends in "http_auth.ini", "VarnSecrets.ini",
// "TXFS_PPO_List.txt", or a name of the editor library's files
// ("lvwebeditor.xml" with its ".tmp" and ".corrupt", "lvwebeditorCo.xml"
// with its ".tmp", "Pevrix.oem", "lvwebeditor_log.txt"), compared without
// regard to case.
int HMI_isSecretFileName(const char *name);
// 1 when one of the name's ".." segments would climb above the folder the
// name is relative to ('\' read as '/'; empty and "." segments are none, so
// a leading '/' climbs nothing). Decodes nothing.
int HMI_pathClimbs(const char *name);
// HMI_pathClimbs of a request's path once URL-decoded ("%2e%2e%5c" is
// "..\").
int HMI_urlPathClimbs(const char *path);

// The path as it stands; null for a null or empty path.
FILE *ABS_FOPEN(const char *path, const char *mode);
// 0 removed, -1 not.
int ABS_REMOVE(const char *path);
// 1 moved, 0 not.
int ABS_MOVE(const char *oldPath, const char *newPath);
// A file of the HMI folder, else of the alternative HMI folder: the name is
// folded below the folder. Null for secret files, names that climb above the
// folder, absolute or too long names, and anything but a regular file
// (checked without blocking).
FILE *HMI_FOPEN(const char *name, const char *mode);
// The road of HMI_FOPEN with another opener: open(path, context) is asked
// for the path in the HMI folder, then in the alternative one, and answers
// 1 when the path opened; gives 1 once a path opened, else 0.
int HMI_OPEN_WITH(const char *name, int (*open)(const char *path, void *context), void *context);
// HMI_FOPEN of "KorvidAlrTrd/Config/" and the name, which must stay below
// that folder; the one road that may open the user table
// "TXFS_PPO_List.txt".
FILE *HMI_ALR_TRD_CONFIG_FOPEN(const char *name, const char *mode);
// Makes the HMI folder's "KorvidAlrTrd/Config/" and the folders above it
// when missing; 1 when it is a folder afterwards.
int HMI_ALR_TRD_CONFIG_MAKE(void);
// ABS_REMOVE of the name joined to HmiPath (or to its configuration folder);
// -1 when the path does not fit.
int HMI_REMOVE(const char *name);
int HMI_ALR_TRD_CONFIG_REMOVE(const char *name);
// ABS_MOVE of both names joined to HmiPath (or to its configuration folder);
// 0 when a path does not fit.
int HMI_MOVE(const char *oldName, const char *newName);
int HMI_ALR_TRD_CONFIG_MOVE(const char *oldName, const char *newName);

// --- Start ------------------------------------------------------------------
// Clears the editor-library binding.
int CVarnWebServ_InitInstance(void);
// initSettings, then the binding of the editor library.
void VARN_API_init(void);
// Creates the mutexes, finds the folders, loads the settings, waits the boot
// delay and prepares the services.
void initSettings(void);
// Binds "./lvwebeditor.so" of the working directory when
// webeditorlvlib_enable is 1 and nothing is bound yet.
void VARN_bindEditorLibrary(void);
// Starts the web-server thread, waits until the listener has a state, then
// starts the editor thread.
int VARN_API_start(void);
// Seconds since the web-server thread was started (monotonic).
uint32_t VARN_getRunningTimeS(void);

// The editor thread; 0 while it does not run.
extern SysThreadVar handleWebEditorThread;

// --- Editor library services --------------------------------------------------
// "LVLIBWEBEDITOR=0", or "LVLIBWEBEDITOR=1, V." and the version when a
// library of version 109 or above is bound and enabled; returns the version
// or 0.
int lvLibWebEditorGetVersionStr(char *buffer, int size);
// "WREL." names only: LVL_read(name, buffer, size, 1) / LVL_write(name,
// value, 1) of the bound library. 1 when the library answered the value or
// took it; 0 without a library and for a write it refused;
// EWS_EDITOR_NOT_NOW (an empty value for a read) while it is busy or its
// start has not reached its values yet.
constexpr int EWS_EDITOR_NOT_NOW = -1;
int lvLibWebEditorReadVal(const char *name, char *buffer, int size);
int lvLibWebEditorWriteVal(const char *name, const char *value);

// --- Stop road ----------------------------------------------------------------
// The number of the first signal handled; 0 = none yet.
extern std::atomic<int> last_sig;
// Creates the stop thread, then installs onsig for SIGSEGV, SIGINT and
// SIGTERM. The first SIGINT or SIGTERM (or a first SIGSEGV) wakes the stop
// thread, which runs CVarnWebServ_ExitInstance and ends the process with the
// signal number as its status.
void VARN_installSignalHandlers(void);
void onsig(int signal);
// The stop road: schedule the stop, stop the library, stop the web server,
// clear the binding, close the log.
int CVarnWebServ_ExitInstance(void);
// End of main: after a signal waits for the stop road; otherwise sleeps 1 s,
// logs "VARN: Exit.", closes the log and ends the process with status 0.
[[noreturn]] void VARN_finishMain(void);

// --- Embedding API ------------------------------------------------------------
int VARN_API_getLibVersion(void); // 105
int VARN_API_setAppDir(const char *path);
void VARN_API_setHMIDir(const char *path);
int VARN_API_getPort(void);
void VARN_API_setPort(int port);
// "2.02.0014" with its terminating zero (10 bytes).
void VARN_API_readVersion(char *buffer);
// The HMI folder, bounded by size.
char *VARN_API_readWebServerRoot(char *buffer, size_t size);
// "Please use another port!", "SCADA Server wait for run" or
// "SCADA Server running on port %i", bounded by size.
void VARN_API_readStatus(char *buffer, size_t size);
// Appends the information lines to the text in buffer (2048 bytes).
void VARN_API_readInfos(char *buffer);
void setVerbose(int level);
