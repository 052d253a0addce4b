// The server's BASIC interpreter: runs ".bas" scripts of the HMI folder for
// the Basic CGI, for the scheduler thread (runs handed over by the CGI) and
// for the periodic thread ("PERIODIC_SCRIPT" every 5 s).
//
// There is one interpreter in the process. A run holds it from start to end;
// a caller that finds it busy is answered "BasicIntMain function is busy!"
// (or, without a request, does nothing). Everything a run needs of the rest
// of the server goes through the one table of services below, which the
// server fills at start and the tests fill with fakes.
#pragma once

#include <cstddef>
#include <cstdio>

#include "server/core/txwebsrv.h"

struct HttpRequestCtx;

enum {
    BI_PARAM_SLOTS = TXW_MAX_CGI_PARAMS, // slots of a CGI parameter table
    BI_PARAM_TEXT = TXW_CGI_TEXT,        // bytes of a parameter's name and of its value
    BI_VALUE_SIZE = 256,                 // the value buffer handed to readVal/writeVal
    BI_DEFAULT_STATEMENT_LIMIT = 1000000,
    // Bytes of script text a run may pass over per statement of its limit
    // (tokens read, lines and loop bodies skipped; a CSV file read by
    // readcell counts a quarter of its bytes). Beyond it the run ends with
    // "too many statements" as well, so a long line or a skipped loop body
    // cannot make a run last much longer than its statements would.
    BI_TEXT_BYTES_PER_STATEMENT = 64,
};

// A CGI parameter table: the server's parsed query (30 slots of a
// URL-decoded name and value, each at most 255 characters and terminated).
using BI_CGIParam = TXW_CGIParam;
using BI_CGIParamList = TXW_CGIParamList;

// The services of the server that a run uses. A null member falls back to a
// stand-in that fails (reads, writes, opens, the output) or does nothing
// (sleep, answers); the stop test then answers 0.
struct BI_Services {
    // Reads the named process value into value (BI_VALUE_SIZE bytes, holding
    // the script's target text on entry). 1 success, 0 failure; on failure
    // the buffer may hold the data server's message.
    int (*readVal)(const char *name, char *value);
    // Writes a value. value is a private writable copy of BI_VALUE_SIZE
    // bytes, which the data server may convert in place. 1 success, 0 failure.
    int (*writeVal)(const char *name, char *value);
    // Opens a file of the HMI folder. Must refuse (null) everything the
    // server's HMI file opener refuses: names leaving the folder, secret
    // files and anything that is not a regular file.
    FILE *(*hmiOpen)(const char *name, const char *mode);
    // Pauses the calling thread for ms milliseconds in short slices; returns
    // early once the server's stop is scheduled.
    void (*sleepMs)(unsigned long ms);
    // 1 once the server's stop is scheduled.
    int (*stopScheduled)(void);
    // The run's answer file "CGIbasicIntResp.txt" on the RAM disk: open for
    // writing gives a handle >= 0, -2 while the file is in use elsewhere and
    // -1 on failure.
    int (*outputOpen)(void);
    // Appends text to the answer file; the bytes written or -1 when full.
    int (*outputWrite)(int handle, const char *text);
    // Closes the answer file; with a request sends it as the plain-text
    // answer; deletes it in every case.
    void (*outputFinish)(int handle, HttpRequestCtx *request);
    // Answers the request with a one-line plain text (status 200). Never
    // called with a null request.
    void (*sendText)(HttpRequestCtx *request, const char *text);
};

// Installs the services (copied; null restores every stand-in). Called before
// the first run, not while one may be in progress.
void BI_setServices(const BI_Services *services);
// Once, before the BASIC threads start: installs the server's own services
// (the data server's DS_readVal and DS_writeVal, HMI_FOPEN refusing also a
// climb through '\', the answer file "CGIbasicIntResp.txt" on the RAM
// disk sent with the TXW_ writers, the stop flag, and a sleep in short
// slices that returns once the stop is scheduled) and the Basic CGI's row in
// the dispatcher's table.
void BI_initServerServices(void);
// The number of statements a run may start; the next one ends it with
// "too many statements", as does the next statement once the run has passed
// over more than limit * BI_TEXT_BYTES_PER_STATEMENT bytes of text.
// BI_DEFAULT_STATEMENT_LIMIT until changed.
void BI_setStatementLimit(unsigned long limit);
// Sets the error string that scripts read as strerror to "No". Called once
// at start, before the threads.
void BS_init(void);

// Runs the script named by the parameter "basFile" (plus ".bas") and answers
// the request with its output (null request: a run without client). params
// points at a whole table, count is the number of slots the query filled;
// from two on, "strN" and single-letter parameters give the initial string
// slots and variables. Answers 0 when the interpreter was busy, else 1.
int basicIntMain(HttpRequestCtx *request, const BI_CGIParamList *params, int count);
// The Basic CGI: parses the request's query into the process-wide CGI table
// and goes on as below.
void basicIntCGIGenerator(HttpRequestCtx *request);
// The Basic CGI once the query is parsed: "asynch" beginning with '1' hands
// the run to the scheduler ("Basic script scheduled!"); else a busy
// interpreter answers "BasicIntMain function is busy!", a free one runs the
// script for the request.
void basicIntCGIGenerator(HttpRequestCtx *request, const BI_CGIParamList *params, int count);
// 1 while a run is in progress.
int BI_isBusy(void);

// The scheduled run: one slot, a later request replaces a waiting one.
void BI_scheduleAsynchBasic(const BI_CGIParamList *params, int count);
// One step of the scheduler thread: takes the scheduled run, if any, and runs
// it without a request unless the interpreter is busy (the run is then
// dropped). Answers 1 when a scheduled run was taken. The scheduler thread is
// its only caller.
int BI_schedulerStep(void);
// One step of the periodic thread: runs "PERIODIC_SCRIPT" without a request
// and with empty slots and variables, unless the interpreter is busy.
// Answers 1 when it ran.
int BI_periodicStep(void);
// 1 when "PERIODIC_SCRIPT.bas" opens for reading in the HMI folder.
int BI_checkIfPeriodicScriptExists(void);

// The worker threads. Until the server's stop is scheduled, the scheduler
// takes a scheduled run every 50 ms and the periodic thread runs
// "PERIODIC_SCRIPT" every 5 s; each clears its handle when it ends.
void *BI_basicIntSchedulerThread(void *argument);
void *BI_basicIntPeriodicThread(void *argument);
