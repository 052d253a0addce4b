/*
 * Sends one HTTP request and lets the answer's body be read like a file through a numbered handle.
 * URL_openRequest connects, sends the request, checks the status and passes the socket to
 * BISL_open, which binds it to a free slot of a small shared table. Readers drain the slot's
 * buffer and refill it from the socket until the body ends. From a successful open on, the stream
 * owns the socket, so closing the handle closes both.
 */
#include "editor/base/urlreq.h"

#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kStreams = 2;
// Keep this at least as large as the header buffer in URL_openRequest, whose leftover body bytes
// are copied in without a further check.
constexpr int kStreamBuffer = 1024;

// The unread bytes are those from position up to held. A zeroed struct is a free slot, because
// socket 0 marks it so.
struct BislStream {
    int32_t position;
    int32_t held;
    uint32_t total;
    unsigned char buffer[kStreamBuffer];
    int32_t socket; // client socket index, 0: free
    FILE *exportFile;
};

BislStream g_streams[kStreams];

// Handle 4097 gives slot 1. A handle whose slot is free yields null, so the BISL calls refuse it
// once closed.
BislStream *streamOf(int handle) {
    if (handle < KL_SOCKET_STREAM || handle >= KL_SOCKET_STREAM + kStreams) return nullptr;
    BislStream *s = &g_streams[handle - KL_SOCKET_STREAM];
    return s->socket != 0 ? s : nullptr;
}

// The body is complete at its Content-Length or its last chunk.
bool bodyComplete(int index) {
    const SocketHandle *h = SRVR_getSocketHandle(index);
    if (h == nullptr || h->inUse == 0) return true;
    // With neither chunks nor a known length the body never counts as complete here; refill then
    // ends when the peer closes or a read fails.
    if (h->chunked != 0) return SRVR_isFinished(index) != 0;
    return h->lengthKnown != 0 && h->bodyReceived >= h->contentLength;
}

// Fills the buffer when it is used up; false at the body's end.
bool refill(BislStream *s) {
    if (s->position < s->held) return true;
    s->position = 0;
    s->held = 0;
    for (int framingOnly = 0; !bodyComplete(s->socket);) {
        const int n = SRVR_ReadBuffer(s->socket, s->buffer, kStreamBuffer);
        if (n < 0) return false;
        if (n == 0) {
            const SocketHandle *h = SRVR_getSocketHandle(s->socket);
            // Reads that bring no body bytes are counted, so a peer sending only framing cannot
            // hold the loop forever.
            if (h == nullptr || h->peerClosed != 0 || ++framingOnly >= SRVR_FRAMING_ONLY_READS) return false;
            continue; // only chunk framing came
        }
        s->held = n;
        s->total += static_cast<uint32_t>(n);
        // Exporting happens on receipt, so the copy holds whole received blocks, even bytes the
        // reader never fetches.
        LV_exportFileWrite(s->exportFile, s->buffer, n);
        return true;
    }
    return false;
}

void reportStatus(const char *header, const char *path) {
    const char *end = std::strpbrk(header, "\r\n");
    char line[128];
    // For "HTTP/1.1 404 Not Found" the line end is at offset 22 and the size passed is 23.
    safe_strncpy(line, header, end != nullptr && end - header < static_cast<long>(sizeof line)
                                   ? static_cast<int>(end - header + 1)
                                   : static_cast<int>(sizeof line));
    err_append(0, "%s", line);
    err_append(0, " %s\n", path);
}

} // namespace

// Returns 0 when both slots are taken; the socket then still belongs to the caller, who must close
// it.
int BISL_open(int clientSocket) {
    if (clientSocket == 0) return 0;
    for (int i = 0; i < kStreams; ++i) {
        if (g_streams[i].socket != 0) continue;
        g_streams[i] = BislStream{};
        g_streams[i].socket = clientSocket;
        Korvid_setEncoding(KL_SOCKET_STREAM + i, 0);
        return KL_SOCKET_STREAM + i;
    }
    return 0;
}

// Bytes come back as 0 to 255, so -1 is distinct, but it covers a bad handle, a failed read and
// the body's end alike.
int BISL_getChar(int handle) {
    BislStream *s = streamOf(handle);
    if (s == nullptr || !refill(s)) return -1;
    return s->buffer[s->position++];
}

// Loops over refills: with 300 bytes held and 1500 wanted, it may copy 300, 1024 and 176. A
// shorter result means the body ended or a read failed. A null buffer skips the bytes.
int BISL_read(int handle, void *buffer, int count) {
    BislStream *s = streamOf(handle);
    if (s == nullptr || count < 1) return s == nullptr ? -1 : 0;
    int copied = 0;
    while (copied < count && refill(s)) {
        const int n = s->held - s->position < count - copied ? s->held - s->position : count - copied;
        if (buffer != nullptr) std::memcpy(static_cast<char *>(buffer) + copied, s->buffer + s->position, static_cast<size_t>(n));
        s->position += n;
        copied += n;
    }
    return copied;
}

int BISL_close(int handle) {
    BislStream *s = streamOf(handle);
    if (s == nullptr) return -1;
    // Both must be closed before the slot is zeroed, which drops the file pointer and the socket
    // index.
    LV_exportFileClose(s->exportFile);
    SRVR_CloseSocket(s->socket);
    *s = BislStream{};
    return 0;
}

int BISL_getSocket(int handle) {
    const BislStream *s = streamOf(handle);
    return s != nullptr ? s->socket : 0;
}

int URL_openRequest(UrlRequest *request) {
    static char header[1024];
    if (request == nullptr) return -1;
    request->handle = 0;
    URL_clearHttp(request->response);
    SRVR_destroy();
    const int index = SRVR_OpenHttpSocket(request->host, request->response);
    if (index == 0) return -1;
    const int extraLength = request->body != nullptr ? static_cast<int>(std::strlen(request->body)) : 0;
    if (SRVR_WriteHttpHeader(index, request->method != nullptr ? request->method : "GET", request->prefix,
                             request->path, request->body, extraLength, header, sizeof header) <= 0) {
        SRVR_CloseSocket(index);
        return -1;
    }
    char *body = nullptr;
    int bodyLength = 0;
    int status = 0;
    const int received = SRVR_readAnswerHeader(index, header, sizeof header, &body, &bodyLength, &status);
    if (SRVR_isValid(index) == 0) return -1;
    const char *path = request->path != nullptr ? request->path : "";
    if (status != 200 && status != 206) {
        // These two log the whole answer header; other statuses report just the status line, and
        // status 0 is reported only at a raised debug level.
        if (status == 416 || status == 503)
            log_append(0, "%s\n", header);
        else if (status != 0)
            reportStatus(header, path);
        else if (Pevrix.debug_level > 1) {
            err_append(status, "Failed to load: %s\n", path);
            err_append_int(0, " Nr of bytes read: %d\n", received);
        }
        SRVR_CloseSocket(index);
        return -1;
    }
    const SocketHandle *h = SRVR_getSocketHandle(index);
    if (request->response != nullptr) {
        if (h->lengthKnown != 0)
            request->response->contentLength = static_cast<int32_t>(h->contentLength);
        else if (h->chunked != 0)
            request->response->chunked = 1;
    }
    const int handle = BISL_open(index);
    if (handle == 0) {
        err_append(-5, "Failed to open BIS, BIS_open()!\n", nullptr);
        SRVR_CloseSocket(index);
        return -5;
    }
    BislStream *s = streamOf(handle);
    // The body bytes that came with the header (less than the 1024-byte
    // header buffer, so they fit the stream's buffer).
    if (bodyLength > 0 && body != nullptr) {
        std::memcpy(s->buffer, body, static_cast<size_t>(bodyLength));
        s->held = bodyLength;
        s->total = static_cast<uint32_t>(bodyLength);
    }
    // This must follow the copy above: refill exports only what it reads itself, so the first
    // bytes are written here.
    if (Pevrix.export_en != 0) {
        s->exportFile = LV_exportFileOpen(path, "wb");
        LV_exportFileWrite(s->exportFile, s->buffer, s->held);
    }
    request->handle = handle;
    return 0;
}

// Zeroing the handle makes a second call harmless, as is a call after a failed open, which leaves
// it 0.
void URL_close(UrlRequest *request) {
    if (request == nullptr || request->handle == 0) return;
    Korvid_fileClose(request->handle);
    request->handle = 0;
}
