// Byte streams: integers of 8, 16 and 32 bits, raw bytes and strings written
// into or read out of a caller's buffer, big- or little-endian per stream.
// Nothing is ever written or read outside the buffer.
#pragma once

#include <cstdint>

struct ByteStreamOut {
    unsigned char *buffer;
    int32_t capacity; // bytes
    int32_t position; // bytes written
    int32_t bigEndian; // non-zero: most significant byte first
};

struct ByteStreamIn {
    const unsigned char *buffer;
    uint32_t length;   // bytes
    uint32_t position; // bytes read; may pass the length after BSI_skip
    int32_t bigEndian;
};

void BSO_init(ByteStreamOut *s, unsigned char *buffer, int32_t capacity, int32_t bigEndian);
void BSO_reset(ByteStreamOut *s);
int32_t BSO_getLength(const ByteStreamOut *s);
// 1 when all bytes fit and were written, else 0 and nothing written.
int BSO_appendUINT8(ByteStreamOut *s, uint32_t v);
int BSO_appendUINT16(ByteStreamOut *s, uint32_t v);
int BSO_appendUINT32(ByteStreamOut *s, uint32_t v);
int BSO_appendStream(ByteStreamOut *s, const void *bytes, int32_t n);
// The characters of text without terminator, then a zero byte when withNul
// is set and room remains. 0 when the zero byte was written, else the length
// of text; -1 (nothing written) when the characters do not fit.
int32_t BSO_appendString(ByteStreamOut *s, const char *text, int withNul);
// 1 when the position moved by n (n >= 0, staying within the capacity).
int BSO_skip(ByteStreamOut *s, int32_t n);

void BSI_init(ByteStreamIn *s, const unsigned char *buffer, uint32_t length, int32_t bigEndian);
void BSI_reset(ByteStreamIn *s, uint32_t length);
uint32_t BSI_getLength(const ByteStreamIn *s);
// The value, or 0 (position unchanged) when fewer bytes remain.
uint32_t BSI_readUINT8(ByteStreamIn *s);
uint32_t BSI_readUINT16(ByteStreamIn *s);
uint32_t BSI_readUINT32(ByteStreamIn *s);
// 1 when n bytes remained and were copied, else 0.
int BSI_readStream(ByteStreamIn *s, void *dst, uint32_t n);
// Moves the position without a check; reads past the length give 0.
void BSI_skip(ByteStreamIn *s, uint32_t n);
