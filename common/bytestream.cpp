// Byte streams.
#include "common/bytestream.h"

#include <cstdint>
#include <cstring>

namespace {

// An unusable stream has no room, so the append functions need no separate test for a null buffer
// or inconsistent fields.
int64_t roomOut(const ByteStreamOut *s) {
    if (s->buffer == nullptr || s->position < 0 || s->capacity < s->position) return 0;
    return static_cast<int64_t>(s->capacity) - s->position;
}

int appendInt(ByteStreamOut *s, uint32_t v, int bytes) {
    // The whole width is tested before the first byte is written, so a failed append leaves no
    // partial integer behind.
    if (s == nullptr || roomOut(s) < bytes) return 0;
    unsigned char *p = s->buffer + s->position;
    for (int k = 0; k < bytes; ++k) {
        // 0x1234 in two bytes becomes 12 34 with big-endian order (shifts 8, 0) and 34 12
        // otherwise (shifts 0, 8). Bits above the width are dropped: 0x1FF as one byte is FF.
        const int shift = s->bigEndian ? 8 * (bytes - 1 - k) : 8 * k;
        p[k] = static_cast<unsigned char>(v >> shift);
    }
    s->position += bytes;
    return 1;
}

// Bytes left before the length; 0 once the position has passed it.
uint32_t remainingIn(const ByteStreamIn *s) {
    // The comparison must precede the subtraction, which is unsigned and would wrap to a huge
    // count once a skip has passed the end.
    if (s->buffer == nullptr || s->position >= s->length) return 0;
    return s->length - s->position;
}

uint32_t readInt(ByteStreamIn *s, uint32_t bytes) {
    // A stored zero gives the same answer as a failure; only the position tells them apart, as it
    // moves on success alone.
    if (s == nullptr || remainingIn(s) < bytes) return 0;
    const unsigned char *p = s->buffer + s->position;
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) {
        const uint32_t shift = s->bigEndian ? 8 * (bytes - 1 - k) : 8 * k;
        // Widening first keeps a byte of 0x80 or more from being shifted into the sign bit of an
        // int.
        v |= static_cast<uint32_t>(p[k]) << shift;
    }
    s->position += bytes;
    return v;
}

} // namespace

// The stream keeps the pointer and does not own the memory, so the buffer must outlive it.
void BSO_init(ByteStreamOut *s, unsigned char *buffer, int32_t capacity, int32_t bigEndian) {
    if (s == nullptr) return;
    s->buffer = buffer;
    s->capacity = capacity;
    s->position = 0;
    s->bigEndian = bigEndian;
}

void BSO_reset(ByteStreamOut *s) {
    if (s != nullptr) s->position = 0;
}

int32_t BSO_getLength(const ByteStreamOut *s) { return s != nullptr ? s->position : 0; }

int BSO_appendUINT8(ByteStreamOut *s, uint32_t v) { return appendInt(s, v, 1); }
int BSO_appendUINT16(ByteStreamOut *s, uint32_t v) { return appendInt(s, v, 2); }
int BSO_appendUINT32(ByteStreamOut *s, uint32_t v) { return appendInt(s, v, 4); }

int BSO_appendStream(ByteStreamOut *s, const void *bytes, int32_t n) {
    // Zero bytes from a null pointer are accepted as an append that changes nothing.
    if (s == nullptr || n < 0 || roomOut(s) < n || (bytes == nullptr && n > 0)) return 0;
    if (n > 0) std::memcpy(s->buffer + s->position, bytes, static_cast<size_t>(n));
    s->position += n;
    return 1;
}

int32_t BSO_appendString(ByteStreamOut *s, const char *text, int withNul) {
    if (s == nullptr || text == nullptr) return -1;
    const size_t length = std::strlen(text);
    // Compared in 64 bits before the length is narrowed, so an overlong text cannot turn into a
    // small or negative number.
    if (static_cast<uint64_t>(length) > static_cast<uint64_t>(roomOut(s))) return -1;
    std::memcpy(s->buffer + s->position, text, length);
    s->position += static_cast<int32_t>(length);
    // A missing terminator is no failure: "ab" answers 0 with room for 3 bytes and 2 with room for
    // exactly 2. An empty text answers 0 in both cases, so there only the position shows whether
    // the zero byte was written.
    if (withNul && roomOut(s) >= 1) {
        s->buffer[s->position++] = 0;
        return 0;
    }
    return static_cast<int32_t>(length);
}

// The bytes passed over keep what the buffer held before; they count in BSO_getLength.
int BSO_skip(ByteStreamOut *s, int32_t n) {
    if (s == nullptr || n < 0 || roomOut(s) < n) return 0;
    s->position += n;
    return 1;
}

void BSI_init(ByteStreamIn *s, const unsigned char *buffer, uint32_t length, int32_t bigEndian) {
    if (s == nullptr) return;
    s->buffer = buffer;
    s->length = length;
    s->position = 0;
    s->bigEndian = bigEndian;
}

// Keeps the buffer and byte order for another read from the start. The new length is taken as
// given, so the buffer must really hold that many bytes.
void BSI_reset(ByteStreamIn *s, uint32_t length) {
    if (s == nullptr) return;
    s->length = length;
    s->position = 0;
}

// Answers the position, not the length field; after a long skip it can exceed the latter.
uint32_t BSI_getLength(const ByteStreamIn *s) { return s != nullptr ? s->position : 0; }

uint32_t BSI_readUINT8(ByteStreamIn *s) { return readInt(s, 1); }
uint32_t BSI_readUINT16(ByteStreamIn *s) { return readInt(s, 2); }
uint32_t BSI_readUINT32(ByteStreamIn *s) { return readInt(s, 4); }

int BSI_readStream(ByteStreamIn *s, void *dst, uint32_t n) {
    if (s == nullptr || remainingIn(s) < n || (dst == nullptr && n > 0)) return 0;
    if (n > 0) std::memcpy(dst, s->buffer + s->position, n);
    s->position += n;
    return 1;
}

// With the position at 4, a skip of UINT32_MAX would wrap to 3 and later reads would start inside
// the buffer again. Saturated, they find nothing left.
void BSI_skip(ByteStreamIn *s, uint32_t n) {
    if (s == nullptr) return;
    // The position saturates rather than wrapping back into the buffer.
    s->position = (n > UINT32_MAX - s->position) ? UINT32_MAX : s->position + n;
}
