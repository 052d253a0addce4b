#include "server/core/srvc_task.h"

#include "common/stringcmp.h"
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/core/srvr_task.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

std::atomic<int> srv_exit{0};
std::atomic<int> SRV_Initialized{0};
int srv_mini_sleep = 10;

namespace {

constexpr int kBufferBytes = HTTP_BUFFER_SIZE + 10; // room for the terminating zero
constexpr int kSocketBuffer = 80000;
constexpr int kBacklog = 100;
constexpr int kBindTries = 30;
constexpr uint32_t kBindRetryMs = 10000;

struct ConnSlot {
    int socket;          // -1 = free
    uint32_t lastAccess; // SYS_GetTickCount of the last activity
};

ConnSlot g_conn[SRV_MAX_CONNS] = {};
int nsocks;

// The slots holding a connection, a bit each, so that the accept loop's
// walk round the ring steps over free slots at once. Kept with the socket
// fields from the loop's start on (it frees every slot first).
uint64_t g_occupied[(SRV_MAX_CONNS + 63) / 64];

void markOccupied(int slot, bool occupied) {
    const uint64_t bit = uint64_t{1} << (slot & 63);
    if (occupied)
        g_occupied[slot >> 6] |= bit;
    else
        g_occupied[slot >> 6] &= ~bit;
}

// The first occupied slot from `slot` to the ring's last, or -1.
int occupiedFrom(unsigned slot) {
    for (unsigned word = slot >> 6; word < std::size(g_occupied); ++word) {
        uint64_t bits = g_occupied[word];
        if (word == slot >> 6) bits &= ~uint64_t{0} << (slot & 63);
        if (bits == 0) continue;
        const unsigned found = (word << 6) + static_cast<unsigned>(__builtin_ctzll(bits));
        return found < SRV_MAX_CONNS ? static_cast<int>(found) : -1; // no bit past the ring is ever set
    }
    return -1;
}

// The next occupied slot round the ring from `slot` (itself when it is one)
// and the steps to it; false when every slot is free.
bool nextOccupied(int slot, int *next, int *steps) {
    int found = occupiedFrom(static_cast<unsigned>(slot));
    *steps = found - slot;
    if (found < 0) {
        found = occupiedFrom(0);
        *steps = found + SRV_MAX_CONNS - slot;
    }
    *next = found;
    return found >= 0;
}

// What the last poll reported for each slot, until the slot is served; a
// slot filled after the poll is looked at on its own. The loop polls again
// once every ready connection of the last poll has been served.
short g_events[SRV_MAX_CONNS];
bool g_polled[SRV_MAX_CONNS];
int g_readyLeft; // slots with events of the last poll not served yet
bool g_listenerReady;
bool g_acceptFailed;

// A request that has not fully arrived (its head, or the body that fits
// behind it): its bytes wait here, off the shared input buffer, while the
// loop serves the other connections, and go back into it when more arrive.
// One per ring slot, and one for the last connection served outside the ring
// (kLooseRequest; a caller of ServerTask other than the accept loop).
struct HeldRequest {
    int socket;
    dev_t device; // the socket's identity: a closed descriptor's number
    ino_t inode;  // comes back with a later connection
    uint32_t since; // SYS_GetTickCount when its first byte arrived
    std::string bytes;
};
constexpr int kLooseRequest = SRV_MAX_CONNS;
std::unique_ptr<HeldRequest> g_held[SRV_MAX_CONNS + 1];
int g_heldCount;

char BufferIn[kBufferBytes];
char BufferOut[kBufferBytes];
int SRVR_dataSock = -1;

uint32_t g_statisticCalls;
in_addr_t g_lastLoggedPeer;

int closeWithoutAnswer(HttpRequestCtx *ctx) {
    ctx->status = 1;
    return 0;
}

std::atomic<SrvRequestProcessor> g_processor{closeWithoutAnswer};

int debugLevel(void) { return VARN_getDebugLevel(); }

// A slot's events of the last poll are used up.
void consumeEvents(int slot) {
    if (g_polled[slot] && g_events[slot] != 0) --g_readyLeft;
    g_events[slot] = 0;
}

void dropHeld(int index) {
    if (!g_held[index]) return;
    g_held[index].reset();
    --g_heldCount;
}

void freeSlot(int slot) {
    consumeEvents(slot);
    dropHeld(slot);
    markOccupied(slot, false);
    g_conn[slot].socket = -1;
    g_conn[slot].lastAccess = 0;
    g_polled[slot] = false;
}

// The server ends the connection: shut down both ways, closed.
void closeSocket(int socket) {
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

void closeSlot(int slot) {
    closeSocket(g_conn[slot].socket);
    freeSlot(slot);
}

int nextSlot(int slot) { return slot + 1 > SRV_MAX_CONNS - 1 ? 0 : slot + 1; }

// The ring slot holds this socket.
bool ringHolds(int slot, int socket) { return slot >= 0 && slot < SRV_MAX_CONNS && g_conn[slot].socket == socket; }

void logLine(const char *format, long value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    log_append(0, line, nullptr);
}

void setIntOption(int socket, int option, int value, const char *failure) {
    if (setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) != 0) err_append(errno, failure, nullptr);
}

void setTcpNoDelay(int socket) {
    const int one = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        err_append(errno, "Unable set TCP_NODELAY\n", nullptr);
}

// One poll over the listener and every ring socket, waiting at most
// srv_mini_sleep ms when nothing is ready.
void pollRing(int listenSocket) {
    struct pollfd fds[SRV_MAX_CONNS + 1];
    int slotOf[SRV_MAX_CONNS + 1];
    nfds_t count = 0;
    fds[count] = {listenSocket, POLLIN, 0};
    slotOf[count++] = -1;
    // Free slots are neither polled nor hold events (freeSlot): only the
    // occupied ones are looked at.
    for (int k = occupiedFrom(0); k >= 0; k = occupiedFrom(static_cast<unsigned>(k) + 1)) {
        g_polled[k] = false;
        g_events[k] = 0;
        if (g_conn[k].socket < 0) continue;
        fds[count] = {g_conn[k].socket, POLLIN | POLLPRI, 0};
        slotOf[count++] = k;
    }
    const int ready = poll(fds, count, srv_mini_sleep);
    g_readyLeft = 0;
    g_listenerReady = ready > 0 && (fds[0].revents & POLLIN) != 0;
    if (ready < 0) return; // a signal: the next pass polls again
    for (nfds_t i = 1; i < count; ++i) {
        g_polled[slotOf[i]] = true;
        g_events[slotOf[i]] = fds[i].revents;
        if (fds[i].revents != 0) ++g_readyLeft;
    }
}

// Binds the listener, retrying while the port is taken. False when it gave
// up (SRV_Initialized -1, socket closed).
bool bindListener(int listenSocket, int port) {
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    for (int failures = 0;;) {
        if (bind(listenSocket, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0) return true;
        const int error = errno;
        if (srv_exit.load() != 0) break;
        err_append_int(error, "Unable to bind address using port %d, retry in 10 sec.\n", port);
        std::atomic_ref<int32_t>(app.httpd_bind_retry).store(1);
        // The stop road must not wait for the whole pause.
        const uint64_t start = SYS_getMonotonicMillis();
        while (srv_exit.load() == 0 && SYS_getMonotonicMillis() - start < kBindRetryMs) SYS_Sleep(20);
        if (++failures == kBindTries) break;
    }
    close(listenSocket);
    SRV_Initialized = -1;
    err_append(0, "ServerConnectTask: EXIT !\n", nullptr);
    return false;
}

// The socket options of the bound listener; accepted sockets inherit them.
void configureListener(int listenSocket) {
    setIntOption(listenSocket, SO_RCVBUF, kSocketBuffer, "Unable set size of receive buffer\n");
    setIntOption(listenSocket, SO_SNDBUF, kSocketBuffer, "Unable set size of send buffer\n");
    if (debugLevel() > 2) {
        logLine("recv timeout: %ld ms\n", static_cast<long>(app.soc_rcvtimeo_ms));
        logLine("send timeout: %ld ms\n", static_cast<long>(app.soc_sndtimeo_ms));
    }
    if (app.keep_alive != 0) setIntOption(listenSocket, SO_KEEPALIVE, 1, "Unable set SO_KEEPALIVE\n");
}

// SO_REUSEADDR before bind, so a restart binds while old connections of
// the port are in TIME_WAIT.
void allowAddressReuse(int listenSocket) {
    setIntOption(listenSocket, SO_REUSEADDR, 1, "Unable set SO_REUSEADDR\n");
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &value, &length) != 0)
        err_append(errno, "Unable get SO_REUSEADDR\n", nullptr);
}

void logPeer(const struct sockaddr_in &address) {
    if (debugLevel() <= 2 || address.sin_addr.s_addr == g_lastLoggedPeer) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    log_append(0, "Connected IP Address = %s\n", text);
    log_flushFile();
    g_lastLoggedPeer = address.sin_addr.s_addr;
}

// After ServerTask: close the connection or keep it in the ring. Without
// keep-alive a connection stays only while its request is coming in.
void finishConnection(int socket, int slot, int result) {
    const bool inRing = ringHolds(slot, socket);
    if (result != 0) {
        closeSocket(socket);
        if (inRing) freeSlot(slot);
        return;
    }
    if (!inRing || (app.keep_alive == 0 && !g_held[slot])) {
        closeSocket(socket);
        if (inRing) freeSlot(slot);
        return;
    }
    // A pending error shows in the next poll, which closes the connection.
    g_conn[slot].lastAccess = SYS_GetTickCount();
}

bool heldTooLong(const HeldRequest &held, uint32_t now) {
    return static_cast<uint32_t>(now - held.since) > app.soc_rcvtimeo_ms;
}

// Connections whose request has been coming in for longer than the receive
// time-out are closed without an answer.
void closeStalledRequests(void) {
    if (g_heldCount == 0) return;
    const uint32_t now = SYS_GetTickCount();
    for (int k = 0; k < SRV_MAX_CONNS; ++k) {
        if (!g_held[k] || !heldTooLong(*g_held[k], now)) continue;
        if (debugLevel() > 2)
            log_append_ulong(0, "Request incomplete after %lu ms: connection closed\n",
                             static_cast<unsigned long>(now - g_held[k]->since));
        closeSlot(k);
    }
    // Outside the ring the caller owns the socket: only the bytes go.
    if (g_held[kLooseRequest] && heldTooLong(*g_held[kLooseRequest], now)) dropHeld(kLooseRequest);
}

bool socketIdentity(int socket, dev_t *device, ino_t *inode) {
    struct stat st;
    if (fstat(socket, &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

int ringSlotOf(int socket) {
    for (int k = 0; k < SRV_MAX_CONNS; ++k)
        if (g_conn[k].socket == socket) return k;
    return -1;
}

// The bytes held for the connection back at the front of BufferIn (their
// first arrival in *since); returns their number, 0 when none are held, -1
// when they waited longer than the receive time-out (dropped).
int resumeRequest(int socket, int index, uint32_t *since) {
    if (!g_held[index]) return 0;
    const HeldRequest &held = *g_held[index];
    dev_t device = 0;
    ino_t inode = 0;
    if (held.socket != socket || !socketIdentity(socket, &device, &inode) || device != held.device ||
        inode != held.inode) {
        dropHeld(index); // another connection's
        return 0;
    }
    if (heldTooLong(held, SYS_GetTickCount())) {
        dropHeld(index);
        return -1;
    }
    const int fill = static_cast<int>(held.bytes.size());
    std::memcpy(BufferIn, held.bytes.data(), static_cast<size_t>(fill));
    BufferIn[fill] = '\0';
    *since = held.since;
    dropHeld(index);
    return fill;
}

// Keeps the first `fill` bytes of BufferIn for the connection; false when
// there is no memory for them.
bool holdRequest(int socket, int index, int fill, uint32_t since) {
    std::unique_ptr<HeldRequest> held(new (std::nothrow) HeldRequest{socket, 0, 0, since, {}});
    if (!held || !socketIdentity(socket, &held->device, &held->inode)) return false;
    try {
        held->bytes.assign(BufferIn, static_cast<size_t>(fill));
    } catch (const std::bad_alloc &) {
        return false;
    }
    dropHeld(index);
    g_held[index] = std::move(held);
    ++g_heldCount;
    return true;
}

enum class Request { Partial, Complete, NoRequest };

// The body bytes that the request whose head ends at headEnd announces and
// the loop waits for before the processor takes it: the Content-Length as
// the processor reads it (the first one it can read; only GET, HEAD and POST
// have their header read). None when there is nothing to wait for or the
// wait is not the loop's: a length that does not read or a
// Transfer-Encoding (the processor closes the connection after such a
// request), a client that waits for "100 Continue" before it sends, or a
// body too large for the input buffer (an upload, which the processor reads
// as it streams in).
long bodyToWaitFor(int headEnd) {
    if (SRV_methodOf(BufferIn) == 0) return 0;
    long length = -1;
    bool unframed = false;
    int expect = 0;
    for (const char *line = BufferIn, *stop = BufferIn + headEnd; line < stop;) {
        const char *eol = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(stop - line)));
        if (eol == nullptr) break;
        const size_t n = static_cast<size_t>(eol - line) + 1;
        if (n < 3) break; // the empty line
        const char *v = nullptr;
        const char *e = nullptr;
        const int first = line[0] | 0x20; // other names are passed at their first letter
        if (first != 'c' && first != 'e' && first != 't') {
            line = eol + 1;
            continue;
        }
        if (length == -1 && SRV_headerLineIs(line, n, "content-length:")) {
            SRV_headerValue(line, n, 15, &v, &e);
            length = SRV_headerDecimal(v, e);
            if (length < 0) unframed = true;
        } else if (SRV_headerLineIs(line, n, "expect:")) {
            SRV_headerValue(line, n, 7, &v, &e);
            const char *digits = v;
            while (digits < e && *digits >= '0' && *digits <= '9' && digits - v < 9) ++digits;
            expect = static_cast<int>(std::max(0L, SRV_headerDecimal(v, digits)));
        } else if (SRV_headerLineIs(line, n, "transfer-encoding:")) {
            unframed = true;
        }
        line = eol + 1;
    }
    if (unframed || expect == 100 || length <= 0 || length > HTTP_BUFFER_SIZE - headEnd) return 0;
    return length;
}

// Whether the held bytes are a request that the processor can take without
// waiting for more: its head up to the empty line and the body the head
// announces have arrived, or the buffer is full (the processor answers from
// what it holds). A full buffer without a line feed holds no request line.
Request requestState(int fill) {
    if (fill >= HTTP_BUFFER_SIZE)
        return std::memchr(BufferIn, '\n', static_cast<size_t>(fill)) != nullptr ? Request::Complete
                                                                              : Request::NoRequest;
    // A head's end holds a line feed: without one it is not found either.
    const char *end = SRV_findHeadEnd(BufferIn, static_cast<size_t>(fill));
    if (end == nullptr) return Request::Partial;
    const int headEnd = static_cast<int>(end - BufferIn) + 4;
    return fill - headEnd >= bodyToWaitFor(headEnd) ? Request::Complete : Request::Partial;
}

// The bytes of the next pipelined request, taken from the context's own
// fill (the processor may have read on behind the first receive). -1 when
// the context holds no usable next request.
int carryNextRequest(void) {
    const char *next = http.nextRequest;
    int held = http.bufFillIn;
    if (held < 0 || held > HTTP_BUFFER_SIZE || http.bufIn != BufferIn) return -1;
    if (next < BufferIn || next >= BufferIn + held || *next == '\0') return -1;
    const int carry = static_cast<int>(BufferIn + held - next);
    std::memmove(BufferIn, next, static_cast<size_t>(carry));
    BufferIn[carry] = '\0';
    return carry;
}

} // namespace

bool SRV_headerLineIs(const char *line, size_t length, const char *name) {
    // Most lines differ in their first letter: no further look.
    if (length == 0 || name[0] == '\0' || str_foldByte(line[0]) != str_foldByte(name[0])) return name[0] == '\0';
    const size_t n = std::strlen(name);
    return length >= n && stringnicmp(line, name, static_cast<int>(n)) == 1;
}

void SRV_headerValue(const char *line, size_t length, size_t nameLength, const char **begin, const char **end) {
    const char *v = line + std::min(nameLength, length);
    const char *e = line + length;
    while (v < e && (*v == ' ' || *v == '\t')) ++v;
    while (e > v && (e[-1] == '\r' || e[-1] == '\n' || e[-1] == ' ' || e[-1] == '\t')) --e;
    *begin = v;
    *end = e;
}

int SRV_methodOf(const char *text) {
    // Byte by byte: the first that differs ends the look, a zero included.
    switch (text[0]) {
    case 'G': return text[1] == 'E' && text[2] == 'T' && text[3] == ' ' ? 1 : 0;
    case 'P': return text[1] == 'O' && text[2] == 'S' && text[3] == 'T' && text[4] == ' ' ? 2 : 0;
    case 'H': return text[1] == 'E' && text[2] == 'A' && text[3] == 'D' && text[4] == ' ' ? 3 : 0;
    default: return 0;
    }
}

const char *SRV_findHeadEnd(const char *data, size_t length) {
    if (length < 4) return nullptr;
    // From line feed to line feed: the search for one byte is the fast one.
    const char *const last = data + length - 2; // a first line feed lies before it
    for (const char *p = data + 1; p < last;) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(last - p)));
        if (lf == nullptr) return nullptr;
        if (lf[-1] == '\r' && lf[1] == '\r' && lf[2] == '\n') return lf - 1;
        p = lf + 1;
    }
    return nullptr;
}

long SRV_headerDecimal(const char *begin, const char *end) {
    if (begin == end || end - begin > 18) return -1;
    long value = 0;
    for (const char *p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
    }
    return value;
}

void SRV_setRequestProcessor(SrvRequestProcessor processor) {
    g_processor.store(processor != nullptr ? processor : closeWithoutAnswer);
}

namespace {
int serveSocket(int socket, int ring);
} // namespace

void ServerConnectTask(int port) {
    srv_exit = 0;
    SRV_Initialized = 0;
    std::atomic_ref<int32_t>(app.httpd_bind_retry).store(0);
    std::atomic_ref<int32_t>(app.httpd_listening).store(0);
    for (int k = 0; k < SRV_MAX_CONNS; ++k) freeSlot(k);
    if (debugLevel() > 0) {
        log_append_int(0, "MAX_CONNS: %i\n", SRV_MAX_CONNS);
        log_append_int(0, "srv_mini_sleep: %i\n", srv_mini_sleep);
    }
    if (port < 1 || port > 65535) {
        err_append_int(0, "ServerConnectTask: port %d out of range 1..65535\n", port);
        SRV_Initialized = -1;
        return;
    }
    const int listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0) {
        err_append(errno, "Listen Socket Creation failed\n", nullptr);
        return;
    }
    allowAddressReuse(listenSocket);
    if (!bindListener(listenSocket, port)) return;
    if (debugLevel() > 2) log_append_int(0, "ServerConnectTask: bind on port '%i' succeed\n", port);
    std::atomic_ref<int32_t>(app.httpd_bind_retry).store(0);
    configureListener(listenSocket);
    if (listen(listenSocket, kBacklog) != 0) {
        close(listenSocket);
        err_append_int(0, "Error: Unable to listen on socket (port: %d)\n", port);
        SRV_Initialized = -1;
        return;
    }
    int nonBlocking = 1;
    ioctl(listenSocket, FIONBIO, &nonBlocking);
    if (debugLevel() > 1) log_append(0, "TCP Init seems succesful...\n", nullptr);
    log_append_int(0, "Ready on port %d\n", port);
    log_flushFile();
    SRV_Initialized = 1;
    std::atomic_ref<int32_t>(app.httpd_listening).store(1);

    struct sockaddr_in peer = {};
    while (srv_exit.load() == 0) {
        if (debugLevel() > 4) log_append(0, "ServerConnectTask enters loop \n", nullptr);
        if (debugLevel() > 1) log_threadAlive_int(0, "WebServer Thread alive \n", 9);
        closeStalledRequests();
        if (g_readyLeft <= 0 && !g_listenerReady) pollRing(listenSocket);
        socklen_t peerLength = sizeof peer;
        int slot = -1;
        const int socket = SRV_accept(listenSocket, &peer, &peerLength, &slot);
        if (socket < 0) {
            if (g_acceptFailed) SYS_Sleep(static_cast<uint32_t>(srv_mini_sleep));
            continue;
        }
        if (srv_exit.load() != 0) {
            if (g_conn[slot].socket != socket) closeSocket(socket); // not in the ring any more
            break;
        }
        logPeer(peer);
        // The slot the accept names holds the socket, unless it left the ring.
        finishConnection(socket, slot, serveSocket(socket, ringHolds(slot, socket) ? slot : ringSlotOf(socket)));
    }

    SRV_closeAllSocketsHan();
    if (debugLevel() > 2) log_append_int(0, "Close listen socket %d\n", listenSocket);
    closeSocket(listenSocket);
    std::atomic_ref<int32_t>(app.httpd_listening).store(0);
    SRV_Initialized = 0;
    if (debugLevel() > 2) log_append(0, "Quit ServerConnectTask()\n", nullptr);
}

int SRV_accept(int listenSocket, struct sockaddr_in *address, socklen_t *addressLength, int *slot) {
    int accepted = -1;
    g_acceptFailed = false;
    if (g_listenerReady) {
        accepted = accept4(listenSocket, reinterpret_cast<struct sockaddr *>(address), addressLength,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Out of descriptors: the listener stays readable, so the loop must
        // not spin on it.
        g_acceptFailed = accepted < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                         errno != ECONNABORTED;
        g_listenerReady = false; // further connections come with the next poll
    }
    const uint32_t now = SYS_GetTickCount();
    if (accepted >= 0) {
        // A reply leaves in writes of the output buffer; waiting for the
        // peer's delayed acknowledgement before each further one (Nagle)
        // would stall every reply longer than one buffer.
        setTcpNoDelay(accepted);
        const int k = SRV_getNextFreeSocket(nsocks);
        g_conn[k].socket = accepted;
        markOccupied(k, true);
        g_conn[k].lastAccess = now;
        g_polled[k] = false;
        nsocks = nextSlot(k);
    } else {
        nsocks = nextSlot(nsocks);
    }
    int chosen = -1;
    for (int i = 0, k = nsocks; i <= SRV_MAX_CONNS; ++i, k = nextSlot(k)) {
        // Free slots are passed without a look.
        int free = 0;
        if (!nextOccupied(k, &k, &free) || (i += free) > SRV_MAX_CONNS) break;
        if (g_conn[k].socket < 0) continue;
        if (SRV_isReadable(g_conn[k].socket, k)) {
            chosen = k;
            break;
        }
        if (g_conn[k].socket >= 0 && static_cast<uint32_t>(now - g_conn[k].lastAccess) > SRV_IDLE_CLOSE_MS)
            closeSlot(k);
    }
    if (chosen < 0) {
        g_readyLeft = 0;
        return -1;
    }
    consumeEvents(chosen);
    const int socket = g_conn[chosen].socket;
    g_conn[chosen].lastAccess = now;
    if (slot != nullptr) *slot = chosen;
    return socket;
}

int SRV_getNextFreeSocket(int start) {
    if (start < 0 || start > SRV_MAX_CONNS - 1) start = 0;
    for (int i = 0, k = start; i <= SRV_MAX_CONNS; ++i, k = nextSlot(k))
        if (g_conn[k].socket < 0) return k;
    if (debugLevel() > 2) log_append(0, "CAROUSEL_SOCKS_EN: ring buffer is full!\n", nullptr);
    const uint32_t now = SYS_GetTickCount();
    int oldest = 0;
    uint32_t oldestAge = 0;
    for (int k = 0; k < SRV_MAX_CONNS; ++k) {
        const uint32_t age = now - g_conn[k].lastAccess;
        if (age > oldestAge) {
            oldest = k;
            oldestAge = age;
        }
    }
    if (debugLevel() > 2) {
        log_append_int(0, "CAROUSEL_SOCKS_EN: free and use socket %d", oldest);
        log_append_ulong(0, " (last access time %lu ms)\n", oldestAge);
    }
    closeSlot(oldest);
    return oldest;
}

int SRV_isReadable(int socket, int slot) {
    if (!ringHolds(slot, socket)) return 0;
    short events = g_events[slot];
    if (!g_polled[slot]) {
        struct pollfd p = {socket, POLLIN | POLLPRI, 0};
        events = poll(&p, 1, 0) > 0 ? p.revents : 0;
    }
    if (events == 0) return 0;
    // Urgent data, an error or a socket the system does not know: closed.
    if ((events & (POLLPRI | POLLNVAL | POLLERR)) != 0) {
        closeSlot(slot);
        return 0;
    }
    return 1;
}

namespace {

// ServerTask for a socket whose ring slot (-1: none) is known.
int serveSocket(int socket, int ring) {
    SRVR_dataSock = socket;
    // BufferIn is not cleared: every byte read is terminated, and nothing
    // reads behind the terminator.
    const int index = ring >= 0 ? ring : kLooseRequest;
    uint32_t since = 0;
    int fill = resumeRequest(socket, index, &since);
    if (fill < 0) return -2;
    const bool resumed = fill > 0;
    // When the request's first byte arrived matters only for a request that
    // is held; until then the clock is not read (nothing waits in between).
    bool sinceKnown = resumed;
    for (int served = 0;; ++served) {
        // Whatever has arrived, without waiting for more.
        bool ended = false;
        Request state = requestState(fill);
        while (state == Request::Partial) {
            const int n = SRV_recvPending(socket, BufferIn + fill, HTTP_BUFFER_SIZE - fill, dbg_flags.ioFlags);
            if (n == SRV_RECV_NOTHING) break;
            if (n < 0) return served == 0 && !resumed && fill == 0 ? -1 : -2;
            if (n == 0) {
                ended = true;
                break;
            }
            if (fill == 0) sinceKnown = false;
            fill += n;
            BufferIn[fill] = '\0';
            state = requestState(fill);
        }
        if (state == Request::NoRequest) return -2;
        if (state == Request::Partial) {
            // The peer's end: what arrived is its request, when it has a
            // first line.
            if (ended && std::memchr(BufferIn, '\n', static_cast<size_t>(fill)) == nullptr) return -2;
            if (!ended) {
                if (fill == 0) return 0;
                if (!sinceKnown) since = SYS_GetTickCount();
                return holdRequest(socket, index, fill, since) ? 0 : -2;
            }
        }
        if (debugLevel() > 3) log_appendMasked(0, "%s\n", BufferIn);

        http_clearRequest(&http);
        http.readBlock = SRVR_readNextBlockTCP;
        http.writeBlock = SRVR_writeTCP;
        http.bufIn = BufferIn;
        http.bufSizeIn = HTTP_BUFFER_SIZE;
        http.bufFillIn = fill;
        http.bufOut = BufferOut;
        http.bufSizeOut = HTTP_BUFFER_SIZE;
        int pending = g_processor.load()(&http);
        if (pending > HTTP_BUFFER_SIZE) pending = HTTP_BUFFER_SIZE;
        if (pending > 0) {
            BufferOut[pending] = '\0';
            if (http.connError == 0) SRV_send(socket, BufferOut, pending, dbg_flags.ioFlags);
        }
        srv_print_statistic();

        // A reply without length ends at the connection's end; a failed
        // connection and "Connection: close" take no further request.
        if (http.status == 1) return 1;
        if (http.connError != 0) return http.connError;
        if (http.nextRequest == nullptr || app.keep_alive == 0) return 0;
        fill = carryNextRequest();
        if (fill < 0) return -2;
        sinceKnown = false;
    }
}

} // namespace

int ServerTask(int socket) { return serveSocket(socket, ringSlotOf(socket)); }

int SRVR_readNextBlockTCP(char *buffer, int offset, int size) {
    if (buffer == nullptr || offset < 0 || size < 1) return 0;
    const int n = SRV_recv(SRVR_dataSock, buffer + offset, size, dbg_flags.ioFlags);
    if (n <= 0) return 0;
    buffer[offset + n] = '\0';
    return n;
}

int SRVR_writeTCP(const char *buffer, int offset, int size) {
    if (http.connError != 0) return -1;
    if (buffer == nullptr || offset < 0 || size < 0) {
        http.connError = -1;
        return -1;
    }
    const int sent = SRV_send(SRVR_dataSock, buffer + offset, size, dbg_flags.ioFlags);
    if (sent < size && http.connError == 0) http.connError = -1;
    return sent;
}

long SRVR_sendFileTCP(const char *head, int headLength, int fd, long offset, long count) {
    if (http.connError != 0) return 0;
    if (head == nullptr || headLength < 0 || fd < 0 || offset < 0) {
        http.connError = -1;
        return 0;
    }
    // The head waits for the file's first bytes, so both leave together.
    if (headLength > 0 && SRV_send(SRVR_dataSock, head, headLength, dbg_flags.ioFlags | MSG_MORE) < headLength) {
        if (http.connError == 0) http.connError = -1;
        return 0;
    }
    return SRV_sendFile(SRVR_dataSock, fd, offset, count);
}

void srv_print_statistic(void) {
    if (g_statisticCalls++ % 50 != 0 || debugLevel() <= 3) return;
    char line[160];
    std::snprintf(line, sizeof line, "rcv: %lu, lucky: %lu, failed: %lu", static_cast<unsigned long>(sta_rcv_cnt),
                  static_cast<unsigned long>(sta_rcv_lucky), static_cast<unsigned long>(sta_rcv_failed));
    log_append(0, "%s\n", line);
    std::snprintf(line, sizeof line, "snd: %lu, lucky: %lu, failed: %lu, loop: %lu\n",
                  static_cast<unsigned long>(sta_snd_cnt), static_cast<unsigned long>(sta_snd_lucky),
                  static_cast<unsigned long>(sta_snd_failed), static_cast<unsigned long>(sta_snd_loop));
    log_append(0, "%s\n", line);
}

void SRVC_Shutdown(void) {
    log_append(0, "Stop SCADA-Ostrel...\n", nullptr);
    srv_exit = 1;
}

int SRV_shutdown(int socket) {
    shutdown(socket, SHUT_RDWR);
    return close(socket) == 0 ? 1 : 0;
}

int SRV_closeSocketHan(int slot) {
    if (slot < 0 || slot > SRV_MAX_CONNS - 1 || g_conn[slot].socket < 0) return -1;
    shutdown(g_conn[slot].socket, SHUT_RDWR);
    const int result = close(g_conn[slot].socket);
    freeSlot(slot);
    return result;
}

int SRV_closeAllSocketsHan(void) {
    int closed = 0;
    for (int k = 0; k < SRV_MAX_CONNS; ++k)
        if (g_conn[k].socket >= 0) {
            SRV_closeSocketHan(k);
            ++closed;
        }
    return closed;
}

void SRV_touchSocketHan(int slot) {
    if (slot < 0 || slot > SRV_MAX_CONNS - 1) return;
    g_conn[slot].lastAccess = SYS_GetTickCount();
}

int SRV_getNrOfFreeSockets(void) {
    int free = 0;
    for (const ConnSlot &c : g_conn) free += c.socket < 0 ? 1 : 0;
    return free;
}

void SRV_setSoTimeout(int socket, uint32_t receiveMs, uint32_t sendMs) {
    struct Option {
        int name;
        uint32_t ms;
        const char *setFailed;
        const char *getFailed;
        const char *lengthWrong;
    } const options[] = {
        {SO_RCVTIMEO, receiveMs, "Failed to set socket option SO_RCVTIMEO\n",
         "Failed to get socket option SO_RCVTIMEO\n",
         "Failed to set socket option SO_RCVTIMEO!\n Option length argument does not match!\n"},
        {SO_SNDTIMEO, sendMs, "Failed to set socket option SO_SNDTIMEO\n",
         "Failed to get socket option SO_SNDTIMEO\n",
         "Failed to set socket option SO_SNDTIMEO!\n Option length argument does not match!\n"},
    };
    for (const Option &o : options) {
        struct timeval tv = {};
        tv.tv_sec = static_cast<time_t>(o.ms / 1000u);
        tv.tv_usec = static_cast<suseconds_t>((o.ms % 1000u) * 1000u);
        if (setsockopt(socket, SOL_SOCKET, o.name, &tv, sizeof tv) != 0) err_append(errno, o.setFailed, nullptr);
        struct timeval back = {};
        socklen_t length = sizeof back;
        if (getsockopt(socket, SOL_SOCKET, o.name, &back, &length) != 0)
            err_append(errno, o.getFailed, nullptr);
        else if (length != sizeof back)
            err_append(0, o.lengthWrong, nullptr);
    }
}
