// The server's connection loop (ServerTask) with the HTTP request processor
// over one end of a socket pair: the bytes of one connection go in (then the
// client half-closes), and every request's reply comes out separately, with
// the method the processor saw. Used by the HTTP tests and the fuzz target.
#pragma once

#include "server/core/dwebserv.h"
#include "server/core/srvc_task.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace srvtest {

struct HttpExchange {
    int method = 0;     // as the processor set it
    int status = 0;     // the context's status after the request
    int connError = 0;  // the connection failed: the reply may not have gone out
    std::string reply;  // every byte the request wrote, in order
};

struct ConnRun {
    std::vector<HttpExchange> requests;
    std::string received; // what the client read until the server closed
    int result = 0;       // the last ServerTask result
};

namespace conn_detail {

inline std::vector<HttpExchange> *g_requests = nullptr;

inline int captureWrite(const char *buffer, int offset, int size) {
    if (size > 0) g_requests->back().reply.append(buffer + offset, static_cast<size_t>(size));
    return SRVR_writeTCP(buffer, offset, size);
}

inline int captureProcessor(HttpRequestCtx *ctx) {
    g_requests->emplace_back();
    ctx->writeBlock = captureWrite;
    const int pending = http_processRequest(ctx);
    HttpExchange &ex = g_requests->back();
    ex.method = ctx->method;
    ex.status = ctx->status;
    ex.connError = ctx->connError;
    if (pending > 0) ex.reply.append(ctx->bufOut, static_cast<size_t>(pending));
    return pending;
}

} // namespace conn_detail

// Runs the connection to its end; the server side closes when the loop asks
// for it or once the client's bytes are used up.
inline ConnRun runConnection(const std::string &input) {
    ConnRun run;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    const int server = sv[0];
    const int client = sv[1];
    fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < input.size()) {
            const ssize_t n = send(client, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(client, SHUT_WR);
    });
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            run.received.append(buffer, static_cast<size_t>(n));
        }
    });
    conn_detail::g_requests = &run.requests;
    SRV_setRequestProcessor(conn_detail::captureProcessor);
    for (;;) {
        run.result = ServerTask(server);
        if (run.result != 0) break;
        struct pollfd p = {server, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
    }
    SRV_setRequestProcessor(http_processRequest);
    conn_detail::g_requests = nullptr;
    shutdown(server, SHUT_RDWR);
    writer.join();
    reader.join();
    close(server);
    close(client);
    return run;
}

// One reply of a request's bytes: the status code, the header (without the
// empty line) and the body; the rest of the bytes stays in `rest`.
struct ParsedReply {
    int code = 0;
    std::string head;
    std::string body;
    long contentLength = -1;
};

// Takes one reply from the front of `bytes`: its body is Content-Length
// bytes (none for HEAD, 1xx and 304), or everything left when it has no
// length. False when the bytes are not a reply or end early.
inline bool takeReply(std::string &bytes, bool head, ParsedReply *out) {
    if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || bytes.size() < 12) return false;
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    out->code = std::atoi(bytes.c_str() + 9);
    out->head = bytes.substr(0, end + 2);
    out->contentLength = -1;
    const size_t at = out->head.find("\r\nContent-Length: ");
    if (at != std::string::npos) out->contentLength = std::atol(out->head.c_str() + at + 18);
    size_t bodyStart = end + 4;
    size_t bodyLength = 0;
    if (head || out->code < 200 || out->code == 304)
        bodyLength = 0;
    else if (out->contentLength >= 0)
        bodyLength = static_cast<size_t>(out->contentLength);
    else
        bodyLength = bytes.size() - bodyStart;
    if (bytes.size() - bodyStart < bodyLength) return false;
    out->body = bytes.substr(bodyStart, bodyLength);
    bytes.erase(0, bodyStart + bodyLength);
    return true;
}

} // namespace srvtest
