// The library's log file and its error channel. Traces go to the log file
// (lvwebeditor_log.txt of the working folder by default) while the settings
// are loaded and debug_level is not 0; errors are also printed on standard
// output and appended to the HMI's message box. The file stops at 1 MiB with
// a closing line, and logging ends for the run.
//
// The logger has a lock of its own, a leaf: it never takes another lock
// while holding it. The message box belongs to the library's state and is
// written under the library lock.
//
// log_append, log_append_int, err_append, err_append_int and log_flushFile
// are declared in common/services.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "common/services.h"

// Non-zero: every trace and every file the logger opens is also printed on
// standard output.
extern std::atomic<int> g_verbose;

// The message box's state (under the library lock): errors are appended
// while g_skipErrMsg is 0 and MsgBoxEnabled is 1; nMsgPending counts them
// since the last clearMessageNr; MsgBoxCounter counts the seconds since the
// last one.
extern int32_t g_skipErrMsg;
extern unsigned char MsgBoxEnabled;
extern int32_t nMsgPending;
extern uint32_t MsgBoxCounter;

// --- Log file -----------------------------------------------------------------------
// Syncs and closes the file; 0 when it was closed.
int log_closeFile(void);
// Logs "Bye.\n", then closes the file.
void log_onClosing(void);
// Recreates the file holding only the UTF-8 byte-order mark, unless it is
// open (the settings must be loaded and log_file set).
void log_clearFile(void);
// The header lines of a newly opened file.
void log_writeHeader(void);
// A folder placed in front of the file's name (at most 258 characters and
// a '/').
void LOG_SetFileDir(const char *folder, int length);
// Opens folder + name; null for an empty name or a path of 260 characters
// or more.
FILE *LOG_FOPEN(const char *name, const char *mode);
// "File not found: \"name\"\n" with a time stamp, flushed.
void log_fileNotFound(const char *name);
// The peaks of the heaps and the RAM disk, when they changed (debug_level
// 2 or more, or debug_flags bit 0x40).
void log_entry(void);
// The default and the configured sizes of the heaps and the RAM disk.
void log_printHeapSizes(void);
// The text as one line (unformatted), flushed; waits at most waitMs for the
// logger's lock. 1 when written.
int log_appendAndFlushWithin(const char *text, int waitMs);

// --- Errors and the message box ---------------------------------------------------------
// err_append(0, "File not found: %s\n", name).
void err_fileNotFound(const char *name);
// An error that is logged and printed like err_append but kept out of the
// message box: for callers that may not take the library lock.
void err_appendUnboxed(int code, const char *format, const char *text);
// Non-zero raises g_skipErrMsg by 1, 0 lowers it (not below 0).
void err_skipMessages(int flag);
void enableMsgBox(int flag);
int isMsgBoxEnable(void);
// The errors waiting in the message box; 0 while it is not to be shown.
int getNumberOfMessagePending(void);
void clearMessageNr(void);

// --- Small file helpers -------------------------------------------------------------------
// The size of an open stream; its position is kept.
long LV_getFileSize(FILE *file);
// One line into buffer (size bytes), without its line feed and a final
// carriage return; the rest of a longer line is skipped. Sets *eof to 1 when
// the end of the file ended the line. Answers the length.
int freadln(char *buffer, int size, FILE *file, uint32_t *eof);
