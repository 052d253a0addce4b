// An answer of another server handed to the HTTP client's record 1 through
// a socket pair: the bytes are sent into one end, whose writing side is then
// shut down, so every read of the other end ends at once and no time-out is
// ever waited for.
#pragma once

#include "server/dataserver/srvr_relay.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzzrelay {

constexpr int kIndex = 1;

struct Fed {
    int writer = -1;
    size_t written = 0; // bytes that went in (the rest did not fit the pair)
};

// Sends the answer and hands the reading end to record kIndex as
// SRVR_OpenSocket would after its connect.
inline Fed feedRecord(const uint8_t *answer, size_t answerSize) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    int sendBuffer = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    Fed fed;
    fed.writer = pair[1];
    while (fed.written < answerSize) {
        const ssize_t n = send(pair[1], answer + fed.written, answerSize - fed.written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        fed.written += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);
    RelaySocketHandle *h = SRVR_getSocketHandle(kIndex);
    if (h == nullptr || h->inUse != 0) std::abort();
    h->inUse = 1;
    h->sock = pair[0];
    return fed;
}

// Closes the record (and its end) and the writing end.
inline void release(const Fed &fed) {
    SRVR_CloseSocket(kIndex);
    close(fed.writer);
}

} // namespace fuzzrelay
