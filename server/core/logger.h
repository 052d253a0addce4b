// The server's one log: a text file in the application folder, shared by all
// threads under hSCADA_LOGGERMutex (taken with a time-out of 1 s, so a stuck
// writer never blocks another thread for long). The file stops at 1 MiB with
// a closing line and the logger falls silent (debug_level becomes 0).
//
// The shared utility library's services log_append, err_append,
// err_append_int, log_flushFile and LV_getDebugLevel (common/services.h) are
// defined here.
#pragma once

#include <cstddef>

#include "common/services.h"
#include "server/core/lvsystem.h"

// Created by the server's initialisation before any thread; while it is null
// nothing reaches the log.
extern SysMutexHandle hSCADA_LOGGERMutex;

// A trace line with an integer argument, always formatted.
void log_append_int(int stampFlag, const char *format, int value);
// A trace line with an unsigned long argument (thread and mutex handles).
void log_append_ulong(int stampFlag, const char *format, unsigned long value);
// The alive line of thread `id` (0..19), at most one per id and 60 s.
void log_threadAlive_int(int stampFlag, const char *format, int id);
// The error line of a failure that someone asked for and must not miss (a
// stored-values write that could not write its file): err_append's line,
// also written into the file while debug_level is 0 (unless the file was
// closed as full).
void err_appendFailure(int code, const char *format, const char *argument);
// Flushes and closes the file; the next line reopens it.
void log_closeFile(void);
// Writes the stamped "Bye.\n" (while debug_level is not 0), flushes and
// closes the file. Does nothing when the file is not open.
void log_onClosing(void);
// Empties the log file when it is not open.
void log_clearFile(void);
// Copies the log file to the same name in the HMI folder; 1 when copied.
int log_copyFileToHMIDir(void);

// 1 when the logger lock was taken (the caller then owns it), 0 otherwise.
int SYNC_LOGGER_CRITICAL_ENTER(void);

// Secrets never reach a trace: in `text`, everything after '?' of a
// "cgi-bin/" request target and the body behind the header of a "cgi-bin/"
// request become "****", and so does the credential of an Authorization
// header ("Authorization: Basic ****"). Writes at most outSize - 1
// characters and a NUL; returns the length of the whole masked text.
size_t LOG_maskSecrets(const char *text, char *out, size_t outSize);
// log_append of the masked text as the argument of `format`.
void log_appendMasked(int stampFlag, const char *format, const char *text);
