/*
 * Gathers output bytes in a caller's buffer and hands them to a write callback, and serves input
 * bytes from a buffer that a read callback refills. On output, single characters and blocks pile
 * up until the buffer is full or flushed, and one shared write step remembers the first failure.
 * On input, the byte reader sits at the bottom, the chunk decoder on top of it and block reads on
 * top of that, while header lines go straight to the byte reader. The header reader has to run
 * before the body is read, because it resets the stream's flags and decides whether later reads
 * decode chunks. A chunked output stream needs its finish step before it is closed, since closing
 * only flushes.
 */
#include "server/core/buffios.h"

#include "server/core/logger.h"
#include "server/dataserver/srvr_relay.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kLastChunk[] = "0\r\n\r\n";
constexpr int kLastChunkLength = 5;

// One write of the stream; a short one fails the stream for good.
bool emit(BufferedOutputStream *s, const char *data, int length) {
    // The error is sticky: after one short write every later call fails here, so a damaged stream
    // never gets bytes behind a gap.
    if (s->error != 0 || s->write == nullptr) return false;
    if (s->write(s->handle, data, length) < length) {
        s->error = -1;
        return false;
    }
    return true;
}

bool emitChunkHeader(BufferedOutputStream *s) {
    char header[16];
    // The size goes out in hex without leading zeros: 26 pending bytes give "1a\r\n", so n is 4.
    // Eight digits at most, CR LF and the terminator fit well within 16 bytes.
    const int n = std::snprintf(header, sizeof header, "%x\r\n", static_cast<unsigned>(s->fill));
    return emit(s, header, n);
}

bool isHex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a character that isHex accepted. Setting bit 0x20 folds capitals: 'B' becomes 'b', which
// gives 1 + 10 = 11.
int hexValue(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Only text is folded, so prefix must be given in lower case.
bool startsNoCase(const char *text, const char *prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text == '\0' || lower(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(*prefix))
            return false;
    return true;
}

// A decimal number at text (after blanks), clamped to int; false without
// digits.
bool readNumber(const char *text, char **end, int *value) {
    errno = 0;
    char *stop = nullptr;
    const long v = std::strtol(text, &stop, 10);
    if (stop == text) return false;
    *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    if (end != nullptr) *end = stop;
    return true;
}

// The code of a status line "HTTP/1.<minor> <code>", or 0.
int statusOf(const char *line) {
    // For "HTTP/1.1 200 OK" the first number read is the minor version 1; reading goes on at the
    // blank behind it and yields 200.
    if (std::strncmp(line, "HTTP/1.", 7) != 0) return 0;
    char *after = nullptr;
    int minor = 0;
    int code = 0;
    if (!readNumber(line + 7, &after, &minor) || !readNumber(after, nullptr, &code)) return 0;
    return code;
}

} // namespace

// --- Output -----------------------------------------------------------------------

void BOS_init(BufferedOutputStream *stream, int handle, char *buffer, int capacity) {
    if (stream == nullptr) return;
    std::memset(stream, 0, sizeof *stream);
    stream->handle = handle;
    stream->write = SOC_WriteBuffer;
    stream->close = SOC_CloseSocket;
    stream->buffer = buffer;
    stream->capacity = buffer != nullptr && capacity > 0 ? capacity : 0;
}

void BOS_putChar(BufferedOutputStream *stream, int c) {
    if (stream == nullptr || stream->buffer == nullptr || stream->capacity < 1) return;
    // Flushes before storing, not after, so a full buffer stays pending until the next byte or an
    // explicit flush.
    if (stream->fill >= stream->capacity && stream->fill != 0) BOS_flush(stream);
    stream->buffer[stream->fill++] = static_cast<char>(c);
}

int BOS_write(BufferedOutputStream *stream, const char *data, int length) {
    if (stream == nullptr || data == nullptr || length < 1) return 0;
    // The sum is taken in 64 bits so that a large length cannot overflow. A block that would reach
    // the capacity goes byte by byte instead: with capacity 1024, 1000 pending and 100 more, 24
    // bytes fill the buffer, the next one flushes it, and 76 stay pending.
    if (stream->buffer != nullptr && static_cast<long long>(stream->fill) + length < stream->capacity) {
        std::memcpy(stream->buffer + stream->fill, data, static_cast<size_t>(length));
        stream->fill += length;
    } else {
        for (int i = 0; i < length; ++i) BOS_putChar(stream, static_cast<unsigned char>(data[i]));
    }
    return length;
}

void BOS_flush(BufferedOutputStream *stream) {
    // An empty flush must send nothing: in chunked mode a chunk of size 0 would end the body
    // early.
    if (stream == nullptr || stream->fill == 0) return;
    if (stream->write != nullptr && stream->error == 0) {
        if ((stream->flags & BOS_FLAG_CHUNKED) == 0) {
            emit(stream, stream->buffer, stream->fill);
        } else if (emitChunkHeader(stream)) {
            // The CR LF is placed behind the data when it fits, which saves a separate write.
            if (stream->fill + 2 < stream->capacity) {
                std::memcpy(stream->buffer + stream->fill, "\r\n", 2);
                emit(stream, stream->buffer, stream->fill + 2);
            } else if (emit(stream, stream->buffer, stream->fill)) {
                emit(stream, "\r\n", 2);
            }
        }
    }
    // Pending bytes are dropped even when the write failed, so the buffer can always take more.
    stream->fill = 0;
}

void BOS_setChunk(BufferedOutputStream *stream, int on) {
    if (stream == nullptr) return;
    if (on == 0) {
        stream->flags &= ~BOS_FLAG_CHUNKED;
        return;
    }
    if ((stream->flags & BOS_FLAG_CHUNKED) != 0) return;
    // Must come before the flag is set: what is pending, such as a message header, would otherwise
    // be sent as a chunk.
    BOS_flush(stream);
    stream->flags |= BOS_FLAG_CHUNKED;
    // Room for the CR LF behind a chunk's data; a tiny buffer sends it apart.
    stream->capacity = stream->capacity > 2 ? stream->capacity - 2 : stream->capacity;
}

void BOS_finish(BufferedOutputStream *stream) {
    if (stream == nullptr) return;
    if ((stream->flags & BOS_FLAG_CHUNKED) == 0) {
        BOS_flush(stream);
        return;
    }
    if (stream->fill == 0) {
        emit(stream, kLastChunk, kLastChunkLength);
    } else if (stream->fill + 7 < stream->capacity) {
        if (emitChunkHeader(stream)) {
            std::memcpy(stream->buffer + stream->fill, "\r\n0\r\n\r\n", 7);
            emit(stream, stream->buffer, stream->fill + 7);
        }
        stream->fill = 0;
    } else {
        BOS_flush(stream);
        emit(stream, kLastChunk, kLastChunkLength);
    }
}

void BOS_close(BufferedOutputStream *stream) {
    if (stream == nullptr) return;
    BOS_flush(stream);
    if (stream->close != nullptr) stream->close(stream->handle);
}

// --- Input ------------------------------------------------------------------------

void BIS_init(BufferedInputStream *stream, int handle, char *buffer, int capacity) {
    if (stream == nullptr) return;
    std::memset(stream, 0, sizeof *stream);
    stream->handle = handle;
    stream->read = SOC_ReadBuffer;
    stream->close = SOC_CloseSocket;
    stream->buffer = buffer;
    stream->capacity = buffer != nullptr && capacity > 0 ? capacity : 0;
}

// The text is not copied, so it must outlive the stream. The null read callback left by the
// clearing is what marks a string stream.
void SBIS_init(BufferedInputStream *stream, const char *text, int length) {
    if (stream == nullptr) return;
    std::memset(stream, 0, sizeof *stream);
    stream->handle = -1;
    // A string stream only reads its buffer.
    stream->buffer = const_cast<char *>(text);
    stream->fill = text != nullptr && length > 0 ? length : 0;
    stream->capacity = stream->fill;
}

// Only the buffered bytes go; flags, chunk state and callbacks stay.
void BIS_clear(BufferedInputStream *stream) {
    if (stream == nullptr) return;
    stream->position = 0;
    stream->fill = 0;
}

int BIS_getChar(BufferedInputStream *stream) {
    if (stream == nullptr) return -1;
    if (stream->position < stream->fill) return static_cast<unsigned char>(stream->buffer[stream->position++]);
    if (stream->read == nullptr) return -1; // a string stream ends here, never behind its text
    // Emptied before reading, so after a failed read the stream holds no stale bytes and the next
    // call tries again.
    stream->position = 0;
    stream->fill = 0;
    if (stream->buffer == nullptr || stream->capacity < 1) return -1;
    int n = stream->read(stream->handle, stream->buffer, stream->capacity);
    if (n < 1) return -1;
    stream->fill = n > stream->capacity ? stream->capacity : n;
    return static_cast<unsigned char>(stream->buffer[stream->position++]);
}

int BIS_getChunkChar(BufferedInputStream *stream) {
    if (stream == nullptr) return -1;
    if ((stream->flags & BIS_FLAG_CHUNKED) == 0) return BIS_getChar(stream);
    if (stream->chunkLeft <= 0) {
        if (stream->endFlag != 0) return -1; // behind the last chunk
        // Skips the CR LF that closed the previous chunk, up to the first hex digit of the next
        // size.
        int c = BIS_getChar(stream);
        while (c >= 0 && !isHex(c)) c = BIS_getChar(stream);
        if (c < 0) return -1;
        int size = 0;
        // "1a" gives 1 * 16 + 10 = 26. Seven digits reach at most 0xfffffff, which still fits an
        // int.
        for (int digits = 0; c >= 0 && isHex(c) && digits < 7; ++digits) {
            size = size * 16 + hexValue(c);
            c = BIS_getChar(stream);
        }
        // Whatever follows the size on its line, such as a chunk extension, is skipped.
        while (c != '\n') {
            if (c < 0) return -1;
            c = BIS_getChar(stream);
        }
        if (size == 0) {
            stream->endFlag = 1;
            return -1;
        }
        stream->chunkLeft = size;
    }
    --stream->chunkLeft;
    return BIS_getChar(stream);
}

int BIS_read(BufferedInputStream *stream, char *buffer, int length) {
    if (stream == nullptr) return 0;
    int n = 0;
    while (n < length) {
        const int c = BIS_getChunkChar(stream);
        if (c < 0) {
            stream->endFlag = 1;
            break;
        }
        // With a null buffer the bytes are still consumed and counted, which skips body data.
        if (buffer != nullptr) buffer[n] = static_cast<char>(c);
        ++n;
    }
    return n;
}

int BIS_readln(BufferedInputStream *stream, char *buffer, int size) {
    if (stream == nullptr || buffer == nullptr || size < 1) return 0;
    int length = 0;
    for (;;) {
        // Reads raw bytes, not decoded ones, so it suits header lines even on a chunked stream.
        const int c = BIS_getChar(stream);
        // An empty line and the end of input both return 0; the end flag tells them apart.
        if (c < 0) {
            stream->endFlag = 1;
            break;
        }
        if (c == '\n') break;
        if (length < size - 1) buffer[length++] = static_cast<char>(c);
    }
    if (size > 1 && length == size - 1) err_append_int(0, "buffer OVF in BIS_readln()!\n max = %d\n", size - 1);
    if (length > 0 && buffer[length - 1] == '\r') --length;
    buffer[length] = '\0';
    return length;
}

int BIS_readHttpHeader(BufferedInputStream *stream, char *buffer, int size, char **bodyPointer, int *bodyLength,
                       int *status) {
    int ignoredStatus = 0;
    if (status == nullptr) status = &ignoredStatus;
    *status = 0;
    if (bodyPointer != nullptr) *bodyPointer = nullptr;
    if (bodyLength != nullptr) *bodyLength = 0;
    if (stream == nullptr) return 0;
    // Forgets the previous answer so that a stream can be used for several in turn. Bytes already
    // buffered are kept, as they may begin this answer.
    stream->contentLength = 0;
    stream->flags = 0;
    stream->chunkLeft = 0;
    stream->endFlag = 0;
    if (buffer == nullptr || size < 1) return 0;
    int position = 0;
    buffer[0] = '\0';
    bool chunked = false;
    while (stream->endFlag == 0) {
        char *line = buffer + position;
        const int length = BIS_readln(stream, line, size - position);
        if (*status == 0) {
            // Interim answers and whatever precedes the status line are dropped.
            const int code = statusOf(line);
            *status = code == 100 ? 0 : code;
            // While no final status is known, the header lines and the empty line of an interim
            // answer are dropped here as well.
            if (*status == 0) {
                line[0] = '\0';
                continue;
            }
        } else if (length == 0) {
            break; // the empty line ends the header
        }
        if (startsNoCase(line, "transfer-encoding:")) {
            const char *value = line + 18;
            while (*value == ' ' || *value == '\t') ++value;
            if (startsNoCase(value, "chunked")) chunked = true;
        } else if (startsNoCase(line, "content-length:")) {
            int value = 0;
            if (length > 15 && readNumber(line + 15, nullptr, &value)) stream->contentLength = value;
            stream->flags |= BIS_FLAG_CONTENT_LENGTH;
        }
        // The 5 covers this line's CR LF, the closing CR LF and the terminator. "HTTP/1.1 200 OK"
        // has 15 characters and moves position to 17. A line that does not fit is left out of the
        // buffer and overwritten by the next, but its coding or length has already been noted.
        if (position + length + 5 < size && *status >= 1) {
            line[length] = '\r';
            line[length + 1] = '\n';
            position += length + 2;
        }
        buffer[position] = '\0';
    }
    if (position + 3 < size) {
        buffer[position++] = '\r';
        buffer[position++] = '\n';
    }
    buffer[position] = '\0';
    if (chunked) stream->flags |= BIS_FLAG_CHUNKED;
    // These bytes are not consumed: BIS_read will deliver them too. They are raw, so in a chunked
    // answer they include the size lines, and the next refill of the stream overwrites them.
    const int buffered = stream->fill - stream->position;
    if (buffered > 0) {
        if (bodyLength != nullptr) *bodyLength = buffered;
        if (bodyPointer != nullptr) *bodyPointer = stream->buffer + stream->position;
    }
    return position;
}
