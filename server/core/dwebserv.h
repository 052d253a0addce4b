// The web server's service thread, the worker threads it starts, the stop
// flag they all poll, the server's named mutexes and the request context.
#pragma once

#include <atomic>
#include <ctime>
#include <cstdint>

#include "server/core/lvsystem.h"

// --- The server's named mutexes (all created by DWS_createMutexes before
// any thread starts; hSCADA_LOGGERMutex is the logger's) --------------------
extern SysMutexHandle hRA_Mutex;
extern SysMutexHandle hCS_Mutex;
extern SysMutexHandle hSocket_Mutex;
extern SysMutexHandle hALR_EvtLogFileMgerMutex;
extern SysMutexHandle hALR_AlrPtrMutex;
extern SysMutexHandle hALR_CGIAlrTrdQueryPtrMutex;
extern SysMutexHandle hALR_AlrCopyPtrMutex;
extern SysMutexHandle hALR_TRDReadAlrTrdPPOMutex;
extern SysMutexHandle hTRD_TrdPtrMutex;
extern SysMutexHandle hVARN_PPOListMgerMutex;
extern SysMutexHandle hVARN_PPOToWriteListPtrMutex;
extern SysMutexHandle hVARN_PPOComDriversListPtrMutex;
extern SysMutexHandle hDS_PPO_READVALMutex;
extern SysMutexHandle hDWEB_Mutex;
extern SysMutexHandle hILRSRV_READVALMutex;
extern SysMutexHandle hDS_PPO_WRITEVALMutex;
extern SysMutexHandle hDS_PPO_INITMutex;
extern SysMutexHandle hDS_PPO_REFRESHMutex;
extern SysMutexHandle hZILR_READRESULTMutex;

// Creates the twenty mutexes in their fixed order; returns how many were
// created.
int DWS_createMutexes(void);

// --- Threads and flags ------------------------------------------------------
extern SysThreadVar Handle_Of_VarnWebServThread;
extern SysThreadVar Handle_Of_AlrLogFilesMgrThread;
extern SysThreadVar Handle_Of_TrdLogFilesMgrThread;
extern SysThreadVar Handle_Of_AlrLoggerThread;
extern SysThreadVar Handle_Of_TrdLoggerThread;
extern SysThreadVar Handle_Of_PPOComDriversListMgrThread;
extern SysThreadVar Handle_Of_PPOListMgrThread;
extern SysThreadVar Handle_Of_BasicIntSchedulerThread;
extern SysThreadVar Handle_Of_BasicIntPeriodicThread;

// The stop flag: 1 once a stop is scheduled, never cleared.
extern std::atomic<int> g_DWS_StopScheduled;
// 1 from the entry of the accept loop until the stop road has run.
extern std::atomic<int> g_Is_eWebserver_Running;

// The web-server thread's entry: startEWebserver(httpd_port), then clears
// its handle.
void *VarnWebServThreadFunction(void *argument);
// Initialises the services, starts the worker threads, runs the accept loop
// until it ends, then releases the data server.
void startEWebserver(int port);
// Once, while the web server runs: writes the stored PPOs, ends the service
// threads (DWS_terminateRunningThreads) and releases the data server.
void stopEWebserver(void);

// Sets the stop flag and ends the accept loop.
void DWS_scheduleStop(void);
int DWS_checkIfStopIsScheduled(void);
// Waits up to 2 s for the web-server thread and the eight workers to end
// after the stop flag, then cancels those still running.
void DWS_terminateRunningThreads(void);
// 1 while the PPO-list manager runs.
int VARN_checkIfPPOManagerStarted(void);
// Starts each worker thread of the data server, alarm, trend and BASIC
// services that does not run; nothing once a stop is scheduled.
void checkNUpdateVarnAlrTrdThreads(void);

// --- Reply texts ------------------------------------------------------------
// The time (seconds since 1970) as GMT, "%a, %d %b %Y %H:%M:%S GMT", in a
// buffer of the calling thread that the next call overwrites.
const char *get_rfc822_date(time_t time);
// --- The request context ------------------------------------------------------
// One request at a time: the connection loop clears the one instance `http`
// before each request and hands it to the request processor, which reads the
// request and writes the reply through it. Only the web-server thread uses
// it.
constexpr int HTTP_BUFFER_SIZE = 2920; // data bytes of the input and output buffers

// The connection callbacks: read at most `size` bytes into buffer + offset
// (0 at the end of input); write `size` bytes from buffer + offset (the
// bytes written, or -1).
typedef int (*HttpReadBlockFn)(char *buffer, int offset, int size);
typedef int (*HttpWriteBlockFn)(const char *buffer, int offset, int size);

struct HttpRequestCtx {
    uint8_t method;       // 1 GET, 2 POST, 3 HEAD, 0 other
    int status;           // 0, 1 (no length: close after the reply), 401, 404, 500
    int firstLineLength;  // position of the first line feed
    int headerLength;     // first byte behind the header's empty line; 0 = not found
    long contentLength;   // -1 when absent
    char contentType[128];
    char cookie[128];
    char soapAction[128];
    int expect;           // 100 for "100-continue"
    HttpReadBlockFn readBlock;
    HttpWriteBlockFn writeBlock;
    int connError;        // non-zero once a receive or send failed
    int inputEnd;         // 1 once the tokenizer met the end of input
    int bufFillIn;        // bytes held in the input buffer
    // Start of a pipelined request behind this one's header, inside the held
    // input; null when there is none. The processor leaves it null when it
    // refilled the input buffer from its start or left a body unread.
    char *nextRequest;
    char *bufIn;
    int bufSizeIn;
    char *bufOut;
    int bufSizeOut;
    int bufCntIn;         // read position in the input buffer
    int bufCntOut;        // bytes waiting in the output buffer
    int pushbackChar;
    uint8_t hasPushback;
    uint8_t noCache;
    char token[HTTP_BUFFER_SIZE];
    char fileName[300];
    char alrTrdQuery[HTTP_BUFFER_SIZE];
    char varName[256];
    char lineBuf[128];
    char params[4096];
    char authBasic[128];
};

extern HttpRequestCtx http;
