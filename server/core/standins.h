// Stand-ins for services whose own modules do not exist yet. Each entry goes
// when the module that owns it arrives (its owner is named in the comment);
// the start, the binding of the editor library and the stop road run on
// them meanwhile. The no-op services note each call (STANDIN_calls) so tests
// can see the order of the start and the stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>

// --- RAM disk: every call fails --------------------------------------------
int RA_fileOpen(const char *name, const char *mode);
int RA_fileGetc(int handle);
int RA_filePutc(int character, int handle);
int RA_fileClose(int handle);
int RA_fileSize(int handle);
int RA_filePutString(const char *text, int handle);
int RA_fileRead(void *buffer, int elementSize, int count, int handle);
int RA_fileWrite(const void *buffer, int elementSize, int count, int handle);
int RA_fileDelete(const char *name);

// --- TCP listener -----------------------------------------------------------
// Listener state: 0 not listening, 1 listening, -1 failed.
extern std::atomic<int> SRV_Initialized;
// The accept loop's exit flag.
extern std::atomic<int> srv_exit;
// Logs "Ready on port %d\n", holds SRV_Initialized at 1 until srv_exit is
// set, then 0.
void ServerConnectTask(int port);
// Logs "Stop SCADA-Ostrel...\n" and sets srv_exit.
void SRVC_Shutdown(void);

// --- Data server ------------------------------------------------------------
void DS_Initialize(void);
void DS_UnInit(void);
int DS_readVal(const char *name, char *value); // empty value, 0

// --- PPO cache, stored variables, PPO list ----------------------------------
void VARN_init(void);
void VARN_readFileStoredPPONUpdateObrixPPOs(void);
int VARN_writeFileStoredPPOs(void);
void *PPOListMgerThreadFunction(void *argument);

// --- Driver list, HTTP client -----------------------------------------------
void SRVR_resetTimeouts(void);
void VARN_initDriverList(void);
void *PPOComDriversListMgerThreadFunction(void *argument);

// --- BASIC ------------------------------------------------------------------
void *BI_basicIntSchedulerThread(void *argument);
void *BI_basicIntPeriodicThread(void *argument);

// --- Alarms -----------------------------------------------------------------
void AL_init(void);
void TM_initAlarming(const char *loggerPath, uint32_t writeMode, const char *writeDiskPpo);
void *AlrLogFilesMgrThreadFunction(void *argument);
void *AlrLoggerThreadFunction(void *argument);

// --- Trends -----------------------------------------------------------------
void TR_init(void);
void TM_initTrending(const char *loggerPath);
void *TrdLogFilesMgrThreadFunction(void *argument);
void *TrdLoggerThreadFunction(void *argument);

// --- FileOps ----------------------------------------------------------------
// The HMI folder.
const char *FO_getHomeDirectory(char *buffer, int size);

// --- Calls of the no-op services --------------------------------------------
struct StandinCall {
    int count;           // calls so far
    uint64_t lastMillis; // monotonic time of the last call (SYS_getMonotonicMillis)
};
StandinCall STANDIN_calls(const char *name);
