// Helpers of the server's HTTP client: reading an answer's header, decoding
// a chunked body in place, matching header values, and tracing request URLs.
#pragma once

#include <cstdint>
#include <netinet/in.h>

// Finds the end of an HTTP answer's header (the first LF LF, CR CR or
// CR LF CR LF) in `length` bytes. *bodyPointer is set to null first; with at
// least 12 bytes beginning with "HTTP/1.<n> <code>", *status receives the
// code. Returns:
//  - code 400 or more: 1, body behind the header's end (or the data's end);
//  - code 100: 0, body at the next answer's 'H' when one follows the header;
//  - otherwise 1 with the body behind the header's end, or 0 without an end.
int getPointerToData(char *buffer, int length, char **bodyPointer, int *status);
// The offset behind the first LF LF, CR CR or CR LF CR LF in `length`
// bytes, -1 when there is none.
int getHeaderEnd(const char *buffer, int length);

// State of the chunk decoder. data, length and position describe the bytes
// of one run (set them with CKBIS_feed); the other fields carry over from
// run to run, so a size line split between two runs loses nothing. A new
// body starts from a zeroed record.
struct CkbisState {
    const unsigned char *data;
    uint32_t length;   // bytes at data
    uint32_t position; // next byte to read
    uint32_t chunkLeft;
    uint32_t endFlag;  // 1 once the last chunk was read
    uint32_t sizeStage;  // 0 before the size, 1 in its digits, 2 rest of the line
    uint32_t sizeValue;
    uint32_t sizeDigits;
};

// Starts a run over `length` bytes, keeping the decoder's state.
void CKBIS_feed(CkbisState *state, const void *data, uint32_t length);
// The next body byte (0..255), or -1 when the run's bytes are used up or the
// last chunk was read (endFlag 1).
int CKBIS_getChunkChar(CkbisState *state);

// 0 when text matches pattern: any case; the text ends at NUL or '"'; '*'
// matches any run of characters, '-' any one character.
int tag_cmp(const char *text, const char *pattern);

// Traces a request URL: "%s: " with the method, "http://" with the dotted
// address, ":%u" with a port other than 80, and the request line's second
// word, its query masked for "cgi-bin/" targets.
void SRV_printURL(struct in_addr address, unsigned port, const char *requestLine, const char *method);
