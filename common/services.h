// Services that the shared utility library calls back into the deliverable
// it is linked into. Each deliverable (the server, the editor library)
// provides its own definitions; the unit tests link a small fake
// (tests/support). Nothing here is defined by common/ itself.
#pragma once

#include <cstddef>
#include <ctime>

// --- Logger -----------------------------------------------------------------
// A trace line; with a null argument the format is written unchanged.
void log_append(int stampFlag, const char *format, const char *argument);
// The same with an integer argument, always formatted.
void log_append_int(int stampFlag, const char *format, int value);
// An error line: "Error %d: " with the code in front (not for code 0, nor in
// the library for -99990), then the format filled with the argument (or the
// format unchanged when the argument is null or the line would be too long).
// Logged at any debug level; never fails towards the caller.
void err_append(int code, const char *format, const char *argument);
void err_append_int(int code, const char *format, int value);
// Flushes the log file; 0 when none is open.
int log_flushFile(void);

// --- Time -------------------------------------------------------------------
// Seconds since 1970.
time_t SYS_getTime(void);

// --- Heaps ------------------------------------------------------------------
// Heap 2: a bump heap, zero-filled blocks, never freed singly; null when full.
void *MU_alloc2(size_t n);
// Image memory (the platform's malloc/free), used by the linked value list.
void *MU_allocVideoRam(size_t n);
void MU_freeVideoRam(void *p);
// The server's allocation helpers (process heap); used by the server build.
// A failure or a null release is reported as a critical error.
void *SCADA_Alloc(size_t size);
void SCADA_Free(void *block);

// --- Files (editor library's file layer) ------------------------------------
// A handle, or -1 on failure (an empty name fails).
int Korvid_fileOpen(const char *name, const char *mode);
// One line into buffer (size bytes including the terminator), without its
// line feed and a final carriage return; returns its length and sets *eof to
// 1 at the end of the file. A longer line is cut, its rest skipped and
// "buffer OVF in readln()!\n" reported. The library's layer converts the
// bytes through the code page while CP_isEnabled() (common/codepage.h).
int Korvid_fileReadln(char *buffer, int size, int handle, int *eof);
int Korvid_fileClose(int handle);

// --- Buffers of neighbouring modules ----------------------------------------
// The language-resource module's shared scratch buffer of LR_BUFFER_SIZE
// bytes, or null when its heap is exhausted.
inline constexpr int LR_BUFFER_SIZE = 8192;
char *LR_getBuffer(void);
// The CODESYS import's conversion of a single-byte text to UTF-8 through a
// map of 128 code points for the bytes 0x80..0xFF (0: no character, '?';
// null map: ISO 8859-1), as CP_iconv_to_utf8 does. Returns 0 and writes
// nothing for a null source or destination or a size of 2 or less; else the
// bytes written, terminated when room is left.
int CDS_multibyteToUtf8(char *destination, const char *source, int destinationSize,
                        const int *codePageMap);

// --- Settings ---------------------------------------------------------------
// The deliverable's debug level (the editor library's settings record, or the
// server's debug_level).
int LV_getDebugLevel(void);
// The editor library's date-format id (PM_AM), a DateTimeFormatId.
int LV_getDateFormatId(void);
// 1: dates and times in local time, 0: in UTC (the library sets it from its
// `tmz_en` setting when its view manager resets).
extern int g_tmz_en;
