// A buffered input stream over an open disk file: 256 bytes read ahead.
#pragma once

#include <cstdint>
#include <cstdio>

struct FBIS_Stream {
    FILE *stream;
    int32_t count;    // bytes in the buffer
    int32_t position; // index of the next byte; the buffer is empty when it equals count
    unsigned char buffer[256];
};

// Clears the stream and attaches the file; 0.
int FBIS_open(FBIS_Stream *stream, FILE *file);
// The next byte (0..255); -1 at the end of the file or for a missing stream.
int FBIS_getChar(FBIS_Stream *stream);
// Copies up to count bytes (a null buffer skips them); fewer only at the end.
int FBIS_read(FBIS_Stream *stream, void *buffer, int count);
// Seeks the file; a seek from the current position counts from the stream's
// position, not the file's read-ahead. The result of fseek.
int FBIS_fseek(FBIS_Stream *stream, long offset, int whence);
// The stream's position in the file.
long FBIS_ftell(FBIS_Stream *stream);
