// Pieces of HTTP answers that both deliverables' clients read: the end of a
// header, its status line, header values matched against patterns, and
// chunked transfer coding removed from a body as it arrives.
#pragma once

#include <cstdint>

// The offset behind the first LF LF, CR CR or CR LF CR LF in `length`
// bytes, -1 when there is none.
int getHeaderEnd(const char *buffer, int length);
// A status line "HTTP/1.<minor> <code>" at the start of the bytes; false
// when they do not start with one. minor may be null.
bool HTTP_scanStatus(const char *text, int length, int *minor, int *code);

// 0 when text matches pattern: any case; the text ends at NUL or '"'; '*'
// matches any run of characters, '-' any one character.
int tag_cmp(const char *text, const char *pattern);

// State of the chunk decoder. data, length and position describe the bytes
// of one run (set them with CKBIS_feed); the other fields carry over from
// run to run, so a size line split between two runs loses nothing. A new
// body starts from a zeroed record. After the last chunk the decoder reads
// the trailer up to its empty line (trailerDone 1).
struct CkbisState {
    const unsigned char *data;
    uint32_t length;   // bytes at data
    uint32_t position; // next byte to read
    uint32_t chunkLeft;
    uint32_t endFlag;  // 1 once the last chunk was read
    uint32_t sizeStage;  // 0 before the size, 1 in its digits, 2 rest of the line
    uint32_t sizeValue;
    uint32_t sizeDigits;
    uint32_t trailerDone; // the empty line behind the last chunk was read
    uint32_t trailerLine; // characters of the trailer line being read
};

// Starts a run over `length` bytes, keeping the decoder's state.
void CKBIS_feed(CkbisState *state, const void *data, uint32_t length);
// The next body byte (0..255), or -1 when the run's bytes are used up or the
// last chunk was read (endFlag 1).
int CKBIS_getChunkChar(CkbisState *state);
// Decodes the bytes in place (the body bytes move to the front) and answers
// their count; the trailer behind the last chunk is consumed up to its
// empty line. The state carries over to the next call.
int CKBIS_removeChunkInfo(CkbisState *state, unsigned char *bytes, int length);
// 1 when the last chunk and the trailer's empty line have been read.
int CKBIS_isFinished(const CkbisState *state);
