// Control of the fake services (common/services.h) that the unit tests of the
// shared utility library link in place of a deliverable.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace fake {

struct LogEntry {
    bool error;       // err_append / err_append_int, else log_append
    int code;         // error code (0 for traces)
    int stampFlag;    // log_append's stamp flag
    std::string text; // the line as the deliverable would write it
};

// Forgets the recorded lines and restores every default below.
void reset();

// --- logger group ---
std::vector<LogEntry> entries();
std::string errorText(); // all error lines, concatenated
std::string traceText(); // all trace lines, concatenated
int flushCount();

// --- settings group ---
void setDebugLevel(int level);   // default 0
void setDateFormatId(int id);    // default 0
void setTime(time_t seconds);    // SYS_getTime's answer; 0 = the real clock
void setTmzEnabled(int enabled); // g_tmz_en, default 1 (local time)

// --- heap group ---
// MU_alloc2 hands out zero-filled blocks from a bump area of `bytes`
// (default 1 MiB) and answers null once it is used up.
void heapReset(size_t bytes = 1u << 20);
void heapExhaust();              // the next MU_alloc2 of any size fails
size_t heapUsed();
// The sizes asked of MU_alloc2 since the last reset, failed requests included.
std::vector<size_t> heapRequests();
// SCADA_Alloc and MU_allocVideoRam succeed `n` more times, then fail
// (negative: never fail, the default).
void failAllocsAfter(int n);

// --- buffers group ---
void setLrBufferNull(bool null); // LR_getBuffer answers null

// --- files group ---
// Korvid_fileOpen/Readln/Close work on real files (no code-page conversion).

// --- CODESYS import group ---
// CDS_multibyteToUtf8 forwards to CP_iconv_to_utf8 as the import does.

} // namespace fake
