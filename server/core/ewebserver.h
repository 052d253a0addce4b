// The server's process spine: its folders, the initialisation, the binding
// of the editor library, the start of the web-server and editor threads, and
// the stop road that a signal starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
// value, 1) of the bound library; 1 when it was called, else 0.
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
