/*
 * Puts a read-ahead buffer between its callers and a FILE. Bytes are taken from the buffer, which
 * is refilled when position reaches count, so the FILE often stands ahead of the caller; seeking
 * and telling correct for that gap. FBIS_open must come first, and the FILE stays the caller's to
 * close.
 */
#include "editor/base/file_bis.h"

#include <cstring>

namespace {

bool refill(FBIS_Stream *stream) {
    if (stream->stream == nullptr) return false;
    const size_t n = std::fread(stream->buffer, 1, sizeof stream->buffer, stream->stream);
    // At the end of the file count becomes 0, so the buffer stays empty and a later call asks the
    // file again.
    stream->count = static_cast<int32_t>(n);
    stream->position = 0;
    return n > 0;
}

} // namespace

int FBIS_open(FBIS_Stream *stream, FILE *file) {
    if (stream == nullptr) return -1;
    std::memset(stream, 0, sizeof *stream);
    stream->stream = file;
    return 0;
}

int FBIS_getChar(FBIS_Stream *stream) {
    if (stream == nullptr) return -1;
    if (stream->position >= stream->count && !refill(stream)) return -1;
    return stream->buffer[stream->position++];
}

int FBIS_read(FBIS_Stream *stream, void *buffer, int count) {
    if (stream == nullptr || count < 1) return 0;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    int copied = 0;
    while (copied < count) {
        if (stream->position >= stream->count && !refill(stream)) break;
        const int available = stream->count - stream->position;
        const int n = available < count - copied ? available : count - copied;
        if (out != nullptr) std::memcpy(out + copied, stream->buffer + stream->position, static_cast<size_t>(n));
        stream->position += n;
        copied += n;
    }
    return copied;
}

int FBIS_fseek(FBIS_Stream *stream, long offset, int whence) {
    if (stream == nullptr || stream->stream == nullptr) return -1;
    const int unread = stream->count - stream->position;
    // After 10 bytes of a 1000-byte file the FILE is at 256 with 246 unread: SEEK_CUR by 5 becomes
    // -241 and lands on 15.
    if (unread > 0 && whence == SEEK_CUR) offset -= unread;
    stream->count = 0;
    stream->position = 0;
    return std::fseek(stream->stream, offset, whence);
}

long FBIS_ftell(FBIS_Stream *stream) {
    if (stream == nullptr || stream->stream == nullptr) return -1;
    return std::ftell(stream->stream) - (stream->count - stream->position);
}
