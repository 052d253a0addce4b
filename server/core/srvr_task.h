// Receive and send with time-outs on the web server's client sockets, and
// their statistics. Both run on the web-server thread only; a failure is
// recorded in the connection-error field of the request context `http`, so
// the connection loop closes that connection.
#pragma once

#include <cstdint>

// Once-flags of the time-out prints and the flags passed to every receive
// and send of the web server.
struct SrvDbgFlags {
    uint32_t once;   // 2: print the receive time-out once, 4: the send time-out
    int ioFlags;     // MSG_NOSIGNAL: a closed peer never raises SIGPIPE
};
extern SrvDbgFlags dbg_flags;

// Counters of SRV_recv and SRV_send, never reset.
extern uint32_t sta_rcv_cnt;
extern uint32_t sta_rcv_lucky;
extern uint32_t sta_rcv_failed;
extern uint32_t sta_snd_cnt;
extern uint32_t sta_snd_lucky;
extern uint32_t sta_snd_failed;
extern uint32_t sta_snd_loop;

// One receive; when nothing came at once, waits up to soc_rcvtimeo_ms for
// input and receives once more. Returns the bytes received, 0 when the peer
// closed, -1 on failure. A time-out sets http.connError to -1. A length
// below 1 returns 0 at once.
int SRV_recv(int socket, char *buffer, int length, int flags);

// What SRV_recvPending answers when nothing is waiting.
constexpr int SRV_RECV_NOTHING = -2;
// One receive that never waits: the bytes received, 0 when the peer closed,
// -1 on failure, SRV_RECV_NOTHING when no byte is waiting (also for a length
// below 1). Counted with SRV_recv's statistics; leaves http alone.
int SRV_recvPending(int socket, char *buffer, int length, int flags);

// Sends all bytes, waiting up to soc_sndtimeo_ms each time the socket
// cannot take more. Returns the length when all went out, -1 after a
// time-out, else the bytes sent before the connection failed. Whenever the
// result is below the length, http.connError holds a non-zero error.
// MSG_NOSIGNAL is always added to the flags.
int SRV_send(int socket, const char *buffer, int length, int flags);

// Sends `count` bytes of the file from `offset` on (sendfile, so the bytes
// never pass through the process), waiting as SRV_send does whenever the
// socket cannot take more. Returns the bytes sent: fewer than `count` when
// the file ended early (the connection is then still sound) or the
// connection failed (http.connError then holds a non-zero error).
long SRV_sendFile(int socket, int fd, long offset, long count);
