// Buffered output and input streams over callbacks, with chunked transfer
// coding, and a reader of HTTP answer headers. A stream is used by one
// thread at a time. By default the streams run over the sockets of the
// server's HTTP client; a caller may replace the callbacks after init.
#pragma once

// Write `length` bytes; returns the bytes written (fewer = failure).
typedef int (*BosWriteFn)(int handle, const char *buffer, int length);
// Read at most `capacity` bytes; below 1 means end of input or failure.
typedef int (*BisReadFn)(int handle, char *buffer, int capacity);
typedef int (*BufCloseFn)(int handle);

constexpr int BOS_FLAG_CHUNKED = 2;
constexpr int BIS_FLAG_CONTENT_LENGTH = 1;
constexpr int BIS_FLAG_CHUNKED = 2;

struct BufferedOutputStream {
    int handle;
    BosWriteFn write;
    BufCloseFn close;
    char *buffer;
    int capacity; // bytes of data a flush sends at most (2 less when chunked)
    int fill;     // bytes pending
    int flags;    // BOS_FLAG_CHUNKED
    int error;    // -1 once a write came up short: nothing more is written
};

struct BufferedInputStream {
    int handle;
    BisReadFn read; // null: a string stream
    BufCloseFn close;
    char *buffer;
    int capacity;
    int position;   // next byte to read
    int fill;
    int endFlag;    // 1 once a read hit the end of input or the last chunk
    int flags;      // BIS_FLAG_CONTENT_LENGTH, BIS_FLAG_CHUNKED
    int chunkLeft;  // bytes left in the current chunk
    int contentLength;
};

// --- Output -------------------------------------------------------------------
// Clears the record; the callbacks are the HTTP client's socket functions.
void BOS_init(BufferedOutputStream *stream, int handle, char *buffer, int capacity);
void BOS_putChar(BufferedOutputStream *stream, int c);
// Returns `length`.
int BOS_write(BufferedOutputStream *stream, const char *data, int length);
// Sends the pending bytes (as one chunk in chunked mode).
void BOS_flush(BufferedOutputStream *stream);
// On: sends what is pending unchunked, then codes every flush as a chunk
// (the capacity drops by 2 to keep room for the chunk's CR LF). Off: plain.
void BOS_setChunk(BufferedOutputStream *stream, int on);
// Chunked: the pending bytes as the last data chunk, then "0\r\n\r\n".
// Plain: a flush.
void BOS_finish(BufferedOutputStream *stream);
// Flushes and calls the close callback.
void BOS_close(BufferedOutputStream *stream);

// --- Input --------------------------------------------------------------------
// Clears the record; the callbacks are the HTTP client's socket functions.
void BIS_init(BufferedInputStream *stream, int handle, char *buffer, int capacity);
// A stream over `length` bytes of text, without callbacks.
void SBIS_init(BufferedInputStream *stream, const char *text, int length);
void BIS_clear(BufferedInputStream *stream);
// The next byte (0..255), or -1 at the end of input (a string stream keeps
// answering -1 once its bytes are used up).
int BIS_getChar(BufferedInputStream *stream);
// As BIS_getChar, decoding chunked transfer coding when the stream is
// chunked: -1 after the last chunk.
int BIS_getChunkChar(BufferedInputStream *stream);
// Up to `length` body bytes; at the end the end flag is set. Returns the
// bytes read.
int BIS_read(BufferedInputStream *stream, char *buffer, int length);
// One line without its line feed and a final CR, at most size - 1
// characters (the rest of a longer line is dropped and the cut reported).
// Returns its length.
int BIS_readln(BufferedInputStream *stream, char *buffer, int size);
// Reads an answer's header into buffer (size bytes): the status line and the
// header lines each ending in CR LF, then an empty line; interim 100 answers
// and lines before a status line are dropped. *status receives the code,
// the stream learns Content-Length and chunked coding, and *bodyPointer /
// *bodyLength name the body bytes already buffered. Returns the header
// length.
int BIS_readHttpHeader(BufferedInputStream *stream, char *buffer, int size, char **bodyPointer, int *bodyLength,
                       int *status);
