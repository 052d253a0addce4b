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
// (http_clearRequest) before each request and hands it to the request
// processor, which reads the request and writes the reply through it. Only
// the web-server thread uses it.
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

    // Input framing, so that a body never becomes the next request.
    long inputBase;       // offset of bufIn[0] in the connection's input of this request
    uint8_t readFailed;   // a read gave nothing: the input is not read again
    uint8_t readingBody;  // the reader is past the header (else it stops at its end)
    uint8_t bodyUnframed; // a body of unknown length (chunked, bad Content-Length)
    uint8_t continueSent; // the interim "100 Continue" went out
    // The connection closes after this reply: written as "Connection: close"
    // when known before the headers, and status 1 once the reply is complete.
    uint8_t connClose;
    // HEAD: the replies' header ends after the last four bytes in outTail,
    // then everything else written is dropped.
    uint8_t bodyDropped;
    uint32_t outTail;

    // The texts, last: every reader takes them up to their terminating zero,
    // so a new request empties them rather than clearing 11 KB.
    char token[HTTP_BUFFER_SIZE];
    char fileName[300];
    char alrTrdQuery[HTTP_BUFFER_SIZE];
    char varName[256];
    char lineBuf[128];
    char params[4096];
    // The credential of "Authorization: Basic "; room for the longest one
    // http_auth.ini can produce.
    char authBasic[768];
};

extern HttpRequestCtx http;

// Every field zero and every text empty, as a zeroed context reads.
void http_clearRequest(HttpRequestCtx *ctx);

// --- Request processing (runs under hDWEB_Mutex, on the web-server thread) -----
// Handles the request whose first line is in ctx->bufIn and returns the bytes
// still waiting in ctx->bufOut, to be sent after the lock is released; 0
// when the lock was not obtained (status 1: the connection closes).
int http_processRequest(HttpRequestCtx *ctx);
// The pushed-back character, else the next input byte (refilling the input
// buffer from its start once it is used up, never beyond a header that did
// not end in the buffer); -1 at the end of input.
int http_getChar(HttpRequestCtx *ctx);
void http_ungetChar(HttpRequestCtx *ctx, int c);
// Skips tabs, blanks, CR and LF: 0 once the last four skipped are CR LF CR
// LF (the end of the header), else 1 with the next character pushed back.
int http_skip(HttpRequestCtx *ctx);
// One token into ctx->token (see the tokenizer's rules in dwebserv.cpp).
void getNextSymbolExt(HttpRequestCtx *ctx, int delimiter);
void getNextSymbol(HttpRequestCtx *ctx); // delimiter '+'
// token (without a leading '/') into fileName when shorter than 300
// characters; else fileName cleared and 0.
int fileNameOp(HttpRequestCtx *ctx);
// token into varName when shorter than 256 characters; else cleared and 0.
int varOp(HttpRequestCtx *ctx);
// The query text behind a '?' into token (at most 2918 characters).
int getNextParameters(HttpRequestCtx *ctx);
// token into params when shorter than 4096 characters; else cleared and 0.
int valueOp(HttpRequestCtx *ctx);
// token (without a leading '/') into alrTrdQuery when at most 2919
// characters; else cleared and 0.
int alrTrdReqOp(HttpRequestCtx *ctx);

// --- Reply writers ---------------------------------------------------------------
// Every writer appends to bufOut; a full buffer (bufSizeOut bytes) is handed
// to writeBlock at once. For HEAD everything behind the header is dropped.
void http_writeChar(HttpRequestCtx *ctx, int c);
void http_writeBytes(HttpRequestCtx *ctx, const char *data, int length);
void http_writeString(HttpRequestCtx *ctx, const char *text); // null: nothing
void http_writeln(HttpRequestCtx *ctx, const char *text);     // text and CR LF
void http_flush(HttpRequestCtx *ctx);                        // nothing
// The "Server:" and "Date:" lines, the no-cache pair when noCache is set
// (which clears it) and the "Connection:" line.
void http_writeCommonHTTPHeaders(HttpRequestCtx *ctx);
void http_writeCacheControlMaxAge(HttpRequestCtx *ctx, int seconds); // nothing below 0
void http_writeContentLength(HttpRequestCtx *ctx, long length);      // nothing for -1
// The Content-Type line of an extension (fileName decides ".svg.gz" and
// ".js.gz"); charset null or empty for none.
void http_writeContentType(HttpRequestCtx *ctx, const char *extension, const char *charset);
// The text after the last '.', or the empty text at the end of a name
// without one.
const char *getFileExtension(const char *name);
void writeHTTPHeader4HtmlContent(HttpRequestCtx *ctx);
// "HTTP/1.1 100 Continue", the "Server:" line and an empty line, sent at once.
void Continue(HttpRequestCtx *ctx);
// "HTTP/1.1 200 OK" (no-cache), text/plain, the body "Done.".
void Done(HttpRequestCtx *ctx);
// The error reply of status 401, 404 or 500 (others as 404); nothing for 1.
void ReportError(HttpRequestCtx *ctx);

// --- Authentication and the request lock ------------------------------------------
// 1 allowed: no http_auth.ini, bit not in its mask, or authBasic equal to its
// credential; 0 refused (also while no credential could be built).
int http_verifyAuth(HttpRequestCtx *ctx, int bit);
int SYNC_DWEB_CRITICAL_ENTER(void);
void SYNC_DWEB_CRITICAL_EXIT(void);

// --- Bodies and files ---------------------------------------------------------------
// The body (Content-Length bytes behind the header): with an empty name at
// most 2919 bytes into token; with a name into that RAM-disk file.
void readFilePOST(HttpRequestCtx *ctx, const char *name);
// An upload: the body into the file `name` below field_download_path,
// written whole under a temporary name and renamed over the old file. 404 for
// a name that is empty, absolute, leaves the folder or does not fit, and
// while field_download_path is empty; 500 for a missing or short body or a
// file that cannot be written.
void readFilePOST_HD(HttpRequestCtx *ctx, const char *name);
// 0 for names ending in ".dll", ".exe", ".asp", ".pl" or ".sh" (any case).
int DWS_validFile(const char *name);
// The modification text of a file (copy it at once), or null.
const char *DWS_getFileModified(const char *name);
int bisFileRead(int handle, char *buffer, int size);
int bisFileClose(int handle);

// --- Dispatch ---------------------------------------------------------------------------
int PathOp(HttpRequestCtx *ctx);     // GET and HEAD; returns status
int PathOpPOST(HttpRequestCtx *ctx); // POST; returns status
int sendFile(HttpRequestCtx *ctx);   // the file named by fileName; returns status
void GetSrvInfo(HttpRequestCtx *ctx);

// The CGIs that other services answer. The table starts with the entries of
// the services that exist; a row whose entry is null answers 404 once its
// request has been read and checked.
struct DwsCgiHandlers {
    int (*readTimestamp)(HttpRequestCtx *ctx);
    int (*readValue)(HttpRequestCtx *ctx);
    int (*writeValue)(HttpRequestCtx *ctx);
    int (*orderValues)(HttpRequestCtx *ctx);   // 0: 500, else "Done."
    int (*readFile)(HttpRequestCtx *ctx);      // < 0: 500, else the RAM-disk file fileName is sent and deleted
    int (*auditTrail)(HttpRequestCtx *ctx);    // 0: 500, else "Done."
    int (*vuzReadValues)(HttpRequestCtx *ctx); // 0: 404
    void (*refresh)(void);                     // before VUZReadValues
    // 1 when it answered; kind 0 alarm, 3 alarm2.
    int (*alrTrd)(const char *query, int kind, HttpRequestCtx *ctx);
    // The same for kind 1 trend, 4 trend2.
    int (*trend)(const char *query, int kind, HttpRequestCtx *ctx);
    void (*basic)(HttpRequestCtx *ctx);
    void (*fileOps)(HttpRequestCtx *ctx);
    // The HTML templates of the other "cgi-bin/" names.
    int (*templates)(HttpRequestCtx *ctx, const char *parameters);
};
// The table in use; a copy of `handlers` replaces it (null: every entry null).
const DwsCgiHandlers *DWS_getCgiHandlers(void);
void DWS_setCgiHandlers(const DwsCgiHandlers *handlers);
