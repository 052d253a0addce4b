/*
 * Acts as an HTTP client over a small table of TCP sockets addressed by index. SRVR_OpenHttpSocket
 * resolves and connects; SRVR_WriteHttpHeader sends a request at once, while SRVR_PutPostHeader
 * and SRVR_PutBuffer collect one that SRVR_Flush sends. SRVR_readAnswerHeader then reads the
 * header and sets the handle's length or chunk state, by which SRVR_ReadBuffer limits and decodes
 * the rest of the body. Cookies are kept in one jar per address and port, filled from answers and
 * written into later requests. The socket table, output buffer, jars and counters are shared and
 * take no lock here.
 */
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/vuz_clnt.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/logger.h"
#include "editor/base/lvlib_Linux.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/srvr_task.h"
#include "editor/runtime/startpage.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Receives the answer facts of handles that were opened without a record of their own.
HttpLastResponse g_http;
char BufferInRly[SRVR_BUFFER_SIZE];
// One buffer for all handles, although each handle counts its own bytes in outCount. A handle's
// bytes must be flushed before another handle starts to collect.
char BufferOutRly[SRVR_BUFFER_SIZE];
// The errno of the latest connect, 0 after success, or -10 when the host text could not be read or
// resolved.
int g_connect_err;
int g_recv_err;
// A "lucky" operation finished without having to wait for the socket; sta_snd_loop counts the
// waits while sending.
uint32_t sta_snd_cnt, sta_snd_lucky, sta_snd_loop, sta_snd_failed;
uint32_t sta_rcv_cnt, sta_rcv_lucky, sta_rcv_failed;
uint32_t sta_closed;

namespace {

// Three connections at most, because SRVR_OpenHttpSocket answers 0 for failure.
constexpr int kSockets = 4; // index 0 is never handed out
constexpr int kSendBuffer = 280000;
constexpr size_t kJarCookies = 32;
// The longest cookie name, and the longest value, that LV_addCookie takes.
constexpr size_t kCookieText = 127;

SocketHandle shandles[kSockets];
bool isSrvInitialized;

bool tracing(void) { return Pevrix.debug_level >= 2 || (debug_flags & 0x400u) != 0; }

// Closes the handle's socket and counts the close; the handle keeps its
// other fields.
void closeClient(SocketHandle *h) {
    // A handle already closed is left alone, so each socket is counted once in sta_closed.
    if (h->socket < 0) return;
    if (Pevrix.debug_level > 2) log_append_int(0, " closesock(%d)\n", h->socket);
    shutdown(h->socket, SHUT_WR);
    close(h->socket);
    h->socket = -1;
    ++sta_closed;
}

// Null for an index out of range or not in use; the functions below then answer failure without
// touching a socket.
SocketHandle *handleOf(int index) {
    if (index < 1 || index >= kSockets || shandles[index].inUse == 0) return nullptr;
    return &shandles[index];
}

// --- Waiting -----------------------------------------------------------------------------

// Waits for the events within ms (and the thread's deadline): 1 ready, 0
// time-out, -1 error (errno).
int waitFor(int socket, short events, uint32_t ms, short *revents) {
    for (;;) {
        pollfd p = {socket, events, 0};
        // Asked anew after a signal, so an interrupted wait still respects the thread's deadline.
        const uint32_t budget = SYS_waitBudget(ms);
        // poll takes an int and treats a negative value as no limit, so larger budgets are cut to
        // INT_MAX.
        const int n = poll(&p, 1, static_cast<int>(budget > INT_MAX ? INT_MAX : budget));
        if (n < 0 && errno == EINTR) continue;
        if (revents != nullptr) *revents = p.revents;
        // Ready can also mean an error or hang-up alone, since poll reports those unasked; callers
        // look at revents or at the socket's own error.
        return n < 0 ? -1 : n;
    }
}

// An unset time-out of 0 means ten seconds, not "do not wait".
uint32_t timeoutOr(uint32_t ms) { return ms > 0 ? ms : 10000; }

// Receives within ms: bytes, 0 when the peer closed, -1 on time-out or error.
int recvWithin(int socket, void *buffer, int count, uint32_t ms) {
    ++sta_rcv_cnt;
    if (count < 1) return 0;
    bool first = true;
    for (;;) {
        const ssize_t n = recv(socket, buffer, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            // Counted only when the first try delivered bytes; a close by the peer does not count.
            if (first && n > 0) ++sta_rcv_lucky;
            return static_cast<int>(n);
        }
        if (errno == EINTR) continue;
        first = false;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            g_recv_err = errno;
            ++sta_rcv_failed;
            return -1;
        }
        short revents = 0;
        const int ready = waitFor(socket, POLLIN, ms, &revents);
        if (ready <= 0) {
            g_recv_err = ready == 0 ? ETIMEDOUT : errno;
            ++sta_rcv_failed;
            return -1;
        }
        // Should the socket turn out empty after being reported ready, the next round polls with 0
        // ms and ends as a time-out, so the whole call waits at most once.
        ms = 0; // after one wait, what is there is taken
        // Neither data nor hang-up nor error, as with POLLNVAL for a bad descriptor: reported as
        // failed.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            ++sta_rcv_failed;
            return -1;
        }
        const ssize_t m = recv(socket, buffer, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (m >= 0) return static_cast<int>(m);
        if (errno == EINTR || errno == EAGAIN) continue;
        g_recv_err = errno;
        ++sta_rcv_failed;
        return -1;
    }
}

// --- Resolution --------------------------------------------------------------------------

bool resolveName(const char *name, uint32_t *address) {
    in_addr dotted;
    if (inet_pton(AF_INET, name, &dotted) == 1) {
        *address = dotted.s_addr;
        return true;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return false;
    *address = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return true;
}

// The name part of "host[:port]".
bool hostPart(const char *text, char *out, size_t size, int *port) {
    const char *colon = std::strchr(text, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (length == 0 || length >= size) return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    *port = 80;
    if (colon != nullptr) {
        int p = 0;
        if (str_parseInt(colon + 1, &p) == 0 || p < 0 || p > 65535) return false;
        *port = p == 0 ? 80 : p;
    }
    return true;
}

// Takes network 127 and the unspecified address as this machine without asking; others are
// compared with each IPv4 interface. When the interfaces cannot be listed, the address counts as
// foreign.
bool isOwnAddress(uint32_t address) {
    if ((ntohl(address) >> 24) == 127 || address == htonl(INADDR_ANY)) return true;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool own = false;
    for (ifaddrs *i = list; i != nullptr && !own; i = i->ifa_next)
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
            own = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr == address;
    freeifaddrs(list);
    return own;
}

// --- Opening -----------------------------------------------------------------------------

int openTcp(uint32_t address, uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        err_append(errno, "OpenSocket: socket creation failed !\n", nullptr);
        return -1;
    }
    // Closing sends a reset: the client closes only after reading its answer.
    const linger noLinger = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    const int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        err_append(errno, "Socket: Unable to set SO_KEEPALIVE\n", nullptr);
    const int sendBuffer = kSendBuffer;
    if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0)
        err_append(errno, "Socket: Unable to set SO_SNDBUF !\n", nullptr);
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    peer.sin_port = htons(port);
    if (SRV_connect(s, &peer, sizeof peer) != 0) {
        char text[48];
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
        std::snprintf(text, sizeof text, "%s:%u", dotted, static_cast<unsigned>(port));
        // Reports g_connect_err, which SRV_connect has set, because the calls in between may have
        // changed errno.
        err_append(g_connect_err, "Failed to connect: %s\n", text);
        close(s);
        return -1;
    }
    return s;
}

// --- Composing ----------------------------------------------------------------------------

// Appends to a bounded text; once something did not fit, nothing more is
// taken and the text reads as failed.
struct Appender {
    char *text;
    int size;
    int length;
    // Once false it stays false, so a run of puts needs a single test at its end.
    bool ok;
    // Starts behind the l characters already in the text; a length outside the buffer fails from
    // the beginning.
    Appender(char *t, int s, int l) : text(t), size(s), length(l), ok(t != nullptr && l >= 0 && l < s) {}
    void put(const char *piece, size_t n) {
        if (!ok) return;
        // One byte is kept for the NUL: with size 10 and length 6, a piece of 3 fits and one of 4
        // is refused.
        if (static_cast<size_t>(size - length) <= n) {
            ok = false;
            return;
        }
        std::memcpy(text + length, piece, n);
        length += static_cast<int>(n);
        text[length] = '\0';
    }
    void put(const char *piece) { put(piece, std::strlen(piece)); }
};

// Folds "x/../" segments (and a leading "../") away in place.
void foldTraversal(std::string &path) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const bool last = slash == std::string::npos;
        if (part == "..") {
            // With nothing left to drop, ".." vanishes, so the path cannot climb above its root.
            if (!parts.empty()) parts.pop_back();
            // A path ending in ".." names a folder, so an empty part keeps the final slash:
            // "a/b/.." becomes "a/".
            if (last) parts.emplace_back("");
        } else if (part != "." || last) {
            // A "." in the middle is left out; at the end it becomes an empty part, again to keep
            // the slash.
            parts.push_back(part == "." ? "" : part);
        }
        if (last) break;
        from = slash + 1;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "/" : "") + parts[i];
    path = out;
}

// A request that does not fit is refused whole, with one error line.
bool requestFits(const Appender &a, const char *path) {
    if (!a.ok) err_append(0, "Request too long, not sent: %s\n", path != nullptr ? path : "");
    return a.ok;
}

// A new answer is read from its start.
void startAnswer(SocketHandle *h) {
    h->chunked = 0;
    h->lengthKnown = 0;
    h->contentLength = 0;
    h->bodyReceived = 0;
    h->chunk = CkbisState{};
}

// --- Header lines ---------------------------------------------------------------------------

// The value of a header line that begins with name (any case): blanks
// skipped, up to the line's end; null when the line is another header.
const char *valueOf(const std::string &line, const char *name) {
    const size_t n = std::strlen(name);
    if (line.size() < n || strncasecmp(line.c_str(), name, n) != 0) return nullptr;
    const char *v = line.c_str() + n;
    while (*v == ' ' || *v == '\t') ++v;
    return v;
}

// A number of 0..INT_MAX, digits only (blanks behind allowed).
bool readCount(const char *v, uint32_t *out) {
    uint64_t value = 0;
    int digits = 0;
    while (*v >= '0' && *v <= '9') {
        value = value * 10 + static_cast<uint64_t>(*v - '0');
        // Tested at every digit, so a long row of digits cannot overflow the 64-bit value.
        if (value > INT_MAX) return false;
        ++digits;
        ++v;
    }
    while (*v == ' ' || *v == '\t') ++v;
    if (digits == 0 || *v != '\0') return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// The digits at v as a number, saturating at INT_MAX; 0 without digits.
int readInt(const char *v) {
    int64_t n = 0;
    while (*v >= '0' && *v <= '9' && n < INT_MAX) n = n * 10 + (*v++ - '0');
    return static_cast<int>(n > INT_MAX ? INT_MAX : n);
}

void copyValue(char *out, size_t size, const char *v) { safe_strncpy(out, v, static_cast<int>(size)); }

// --- Cookies -------------------------------------------------------------------------------

using Jar = std::vector<std::pair<std::string, std::string>>;
// Keyed by the text of SRVR_jarKey, so two ports of one host have separate jars.
std::map<std::string, Jar> g_jars;

// Tab counts as a control byte; bytes from 0x80 up are let through.
bool hasControl(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

std::string trimmed(const std::string &text) {
    size_t a = 0, b = text.size();
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
    return text.substr(a, b - a);
}

// Tells a Set-Cookie attribute from a cookie pair, without regard to case.
bool isAttribute(const std::string &name) {
    static const char *const kAttributes[] = {"comment", "domain", "expires", "max-age", "path", "secure",
                                              "version", "httponly", "samesite"};
    for (const char *a : kAttributes)
        if (strcasecmp(name.c_str(), a) == 0) return true;
    return false;
}

// The remote server's key: its jar starts with the setting's cookies.
std::string remoteJarKey(void) {
    uint32_t address = 0;
    uint16_t port = 0;
    if (!srvr_resolve_safe(GetRemoteIpAddress(), &address, &port)) return "";
    char key[32];
    SRVR_jarKey(address, port, key, sizeof key);
    return key;
}

Jar &jarOf(const std::string &key) {
    // Checked before the operator[] below, which creates the jar.
    const bool fresh = g_jars.count(key) == 0;
    Jar &jar = g_jars[key];
    // The configured cookies are loaded once, when the remote server's jar is first used. The key
    // comparison comes last because it may need a name lookup.
    if (fresh && Pevrix.cookie[0] != '\0' && key == remoteJarKey()) {
        std::string setting = Pevrix.cookie;
        size_t from = 0;
        while (from <= setting.size()) {
            const size_t semi = setting.find(';', from);
            const std::string part = setting.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            // "a=1; b=2" gives the pairs a/1 and b/2; a part without '=' is passed over.
            const size_t eq = part.find('=');
            if (eq != std::string::npos) {
                const std::string name = trimmed(part.substr(0, eq));
                const std::string value = trimmed(part.substr(eq + 1));
                if (!name.empty() && !hasControl(name) && !hasControl(value) && jar.size() < kJarCookies)
                    jar.emplace_back(name, value);
            }
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
    }
    return jar;
}

// One Set-Cookie value: pairs up to the first attribute.
void parseSetCookie(const char *value, const char *jarKey) {
    if (jarKey == nullptr) return;
    const std::string line = value;
    size_t from = 0;
    while (from < line.size()) {
        const size_t semi = line.find(';', from);
        const std::string part = line.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        // The first '=' separates, so a value may contain further ones.
        const size_t eq = part.find('=');
        if (eq == std::string::npos) break;
        const std::string name = trimmed(part.substr(0, eq));
        if (isAttribute(name)) break;
        LV_addCookie(jarKey, name.c_str(), trimmed(part.substr(eq + 1)).c_str());
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
}

} // namespace

// --- Records and set-up -------------------------------------------------------------------

HttpLastResponse *URL_getHTTP(void) { return &g_http; }

void URL_clearHttp(HttpLastResponse *record) {
    if (record == nullptr) return;
    // The range belongs to the caller and holds the wanted bytes of the next request, so it
    // survives the clearing.
    HttpRange *range = record->range;
    std::memset(record, 0, sizeof *record);
    record->range = range;
}

// Forgets the handles without closing their sockets, so it has to run before any is open.
// SRVR_OpenHttpSocket calls it on first use.
void SRVR_Initialize(void) {
    URL_clearHttp(&g_http);
    for (SocketHandle &h : shandles) {
        h = SocketHandle{};
        // -1 marks "no socket", as 0 is a valid descriptor.
        h.socket = -1;
    }
    isSrvInitialized = true;
}

void SRVR_destroy(void) {
    KL_closeKeepAliveSocket(0);
    VUZ_closeKeepAliveSocket(0);
    SRVR_closeRelay();
}

// Both outputs are zeroed first, so a failure leaves no stale address. The address is in network
// order, the port in host order.
bool srvr_resolve_safe(const char *hostAndPort, uint32_t *address, uint16_t *port) {
    if (address != nullptr) *address = 0;
    if (port != nullptr) *port = 0;
    if (hostAndPort == nullptr || address == nullptr || port == nullptr) return false;
    char name[128];
    int p = 80;
    if (!hostPart(hostAndPort, name, sizeof name, &p)) return false;
    if (!resolveName(name, address)) return false;
    *port = static_cast<uint16_t>(p);
    return true;
}

int SRV_isThisServer(uint32_t address, uint16_t port) {
    // The port is compared first; most foreign targets are then decided without listing the
    // interfaces.
    return port == WebEditorScadaSrvPort() && isOwnAddress(address) ? 1 : 0;
}

// Answers an index from 1 up, or 0. The handle is marked in use only after the connect succeeded,
// and each failure resets it, so a failed open occupies no place. A record given must outlive the
// handle, which keeps the pointer.
int SRVR_OpenHttpSocket(const char *hostAndPort, HttpLastResponse *record) {
    if (!isSrvInitialized) SRVR_Initialize();
    int index = 1;
    while (index < kSockets && shandles[index].inUse != 0) ++index;
    if (index >= kSockets || hostAndPort == nullptr) return 0;
    SocketHandle &h = shandles[index];
    h = SocketHandle{};
    h.socket = -1;
    int port = 80;
    // The host text is read twice: the name as written is kept for the Host header, and the
    // address is resolved for the connect.
    if (!hostPart(hostAndPort, h.host, sizeof h.host, &port) || !srvr_resolve_safe(hostAndPort, &h.address, &h.port)) {
        g_connect_err = -10;
        err_append(0, "Failed to connect: %s\n", hostAndPort);
        h = SocketHandle{};
        h.socket = -1;
        return 0;
    }
    // A request to the server the library runs in would wait on the request
    // that sent it.
    if (SRV_isThisServer(h.address, h.port) != 0) {
        err_append(0, "%s is this server\n", hostAndPort);
        h = SocketHandle{};
        h.socket = -1;
        return 0;
    }
    h.socket = openTcp(h.address, h.port);
    if (h.socket < 0) {
        h = SocketHandle{};
        h.socket = -1;
        return 0;
    }
    h.inUse = 1;
    h.response = record;
    h.lastUse = SYS_GetTickCount();
    return index;
}

int SRVR_OpenSocket(const char *hostAndPort) { return SRVR_OpenHttpSocket(hostAndPort, nullptr); }

// Also works on an index not in use. Bytes collected but not flushed are dropped with the handle.
void SRVR_CloseSocket(int index) {
    if (index < 1 || index >= kSockets) return;
    SocketHandle &h = shandles[index];
    closeClient(&h);
    h = SocketHandle{};
    h.socket = -1;
}

// Connects again under the same index, host and record. After a failed connect the handle stays in
// use without a socket, so the caller still has to close it.
int SRVR_reconnect(int index) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr) return 0;
    closeClient(h);
    // The new connection starts without an answer: nothing of the old one's
    // length, chunks or keep-alive carries over.
    h->chunked = 0;
    h->lengthKnown = 0;
    h->contentLength = 0;
    h->chunk = CkbisState{};
    h->keepAlive = 0;
    h->bodyReceived = 0;
    h->peerClosed = 0;
    // Bytes collected for the old connection are discarded, not sent on the new one.
    h->outCount = 0;
    h->socket = openTcp(h->address, h->port);
    h->lastUse = SYS_GetTickCount();
    return h->socket >= 0 ? 1 : 0;
}

void srv_print_statistic(void) {
    log_append(0, "%s\n", SRV_statisticText().c_str());
}

std::string SRV_statisticText(void) {
    // Long enough: the labels take 68 characters and eight 32-bit counters at most 80.
    char line[200];
    std::snprintf(line, sizeof line,
                  "rcv: %lu, lucky: %lu, failed: %lu; snd: %lu, lucky: %lu, failed: %lu, loop: %lu; closed: %lu",
                  static_cast<unsigned long>(sta_rcv_cnt), static_cast<unsigned long>(sta_rcv_lucky),
                  static_cast<unsigned long>(sta_rcv_failed), static_cast<unsigned long>(sta_snd_cnt),
                  static_cast<unsigned long>(sta_snd_lucky), static_cast<unsigned long>(sta_snd_failed),
                  static_cast<unsigned long>(sta_snd_loop), static_cast<unsigned long>(sta_closed));
    return line;
}

// Unlike handleOf, this also gives the handle of a closed place.
SocketHandle *SRVR_getSocketHandle(int index) { return index >= 1 && index < kSockets ? &shandles[index] : nullptr; }

// Answers the earlier time stamp, so a caller can put it back; 0 for an index not in use.
uint32_t SRVR_touchSocket(int index, uint32_t now) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr) return 0;
    const uint32_t previous = h->lastUse;
    h->lastUse = now;
    return previous;
}

int SRVR_isValid(int index) { return handleOf(index) != nullptr ? 1 : 0; }

// Tells whether the connection can carry another request. An answer with neither length nor chunks
// ends only when the peer closes, so it never counts as complete here.
int SRVR_answerComplete(int index) {
    const SocketHandle *h = handleOf(index);
    if (h == nullptr || h->peerClosed != 0) return 0;
    if (h->chunked != 0) return CKBIS_isFinished(&h->chunk);
    return h->lengthKnown != 0 && h->bodyReceived >= h->contentLength ? 1 : 0;
}

// --- Socket operations ---------------------------------------------------------------------

int SRV_connect(int socket, const void *address, unsigned length) {
    g_connect_err = 0;
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        g_connect_err = errno;
        return -1;
    }
    if (connect(socket, static_cast<const sockaddr *>(address), length) == 0) return 0;
    // EINPROGRESS is the normal case here: the connect goes on and waitFor watches for its end.
    if (errno != EINPROGRESS && errno != EAGAIN) {
        g_connect_err = errno;
    } else {
        short revents = 0;
        const int ready = waitFor(socket, POLLOUT, timeoutOr(srv_contimeo_ms), &revents);
        if (ready == 0) {
            g_connect_err = ETIMEDOUT;
        } else if (ready < 0) {
            g_connect_err = errno;
        } else {
            int error = 0;
            socklen_t size = sizeof error;
            // A refused connect makes the socket ready as well, so SO_ERROR decides whether it
            // succeeded.
            if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            g_connect_err = error;
        }
    }
    if (g_connect_err != 0) err_append(g_connect_err, "%s\n", std::strerror(g_connect_err));
    return g_connect_err == 0 ? 0 : -1;
}

// Sends everything or answers -1; a part may already be on its way then. The time-out applies to
// each wait, so a slow peer that keeps taking bytes is not cut off.
int SRV_send(int socket, const void *bytes, int count) {
    ++sta_snd_cnt;
    if (count < 1) return 0;
    const char *at = static_cast<const char *>(bytes);
    int left = count;
    bool waited = false;
    while (left > 0) {
        const ssize_t n = send(socket, at, static_cast<size_t>(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            at += n;
            left -= static_cast<int>(n);
            // A partial send means the socket's buffer was full, so this send no longer counts as
            // lucky.
            if (left > 0) waited = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ++sta_snd_failed;
            return -1;
        }
        waited = true;
        ++sta_snd_loop;
        if (waitFor(socket, POLLOUT, timeoutOr(srv_sndtimeo_ms), nullptr) <= 0) {
            ++sta_snd_failed;
            return -1;
        }
    }
    if (!waited) ++sta_snd_lucky;
    return count;
}

int SRV_recv(int socket, void *buffer, int count) {
    return recvWithin(socket, buffer, count, timeoutOr(srv_rcvtimeo_ms));
}

// --- Requests -----------------------------------------------------------------------------

int SRVR_composeHttpFileRequest(char *out, int size, const char *method, const char *prefix, const char *path) {
    if (out == nullptr || size < 1) return -1;
    out[0] = '\0';
    if (path == nullptr) path = "";
    std::string target;
    // A path with a leading slash is absolute and takes no prefix; its slash is dropped, since the
    // method is followed by " /".
    if (prefix != nullptr && path[0] != '/') target = prefix;
    target += path[0] == '/' ? path + 1 : path;
    const size_t query = target.find('?');
    // Only the part before '?' is folded, so ".." inside a query value stays.
    std::string head = target.substr(0, query);
    foldTraversal(head);
    target = head + (query != std::string::npos ? target.substr(query) : "");
    // Three times the length, because encoding can turn each byte into "%hh".
    std::vector<char> text(target.size() * 3 + 1);
    std::memcpy(text.data(), target.c_str(), target.size() + 1);
    // Without a code page loaded the text goes as it is.
    if (Pevrix.srv_utf8_en == 0 && CP_isEnabled() != 0)
        CP_utf8ToAnsi(text.data(), target.c_str(), static_cast<int>(target.size() + 1));
    URL_encode_path(text.data(), static_cast<int>(text.size()));
    // The codes 101 and 117 from kVendors get HTTP/1.1 whatever the setting says.
    const bool v11 = Pevrix.http_version == 1 || Pevrix.TargetTypeNr == 101 || Pevrix.TargetTypeNr == 117;
    Appender line(out, size, 0);
    line.put(method != nullptr ? method : "GET");
    line.put(" /");
    line.put(text.data());
    line.put(v11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
    if (!line.ok) {
        out[0] = '\0';
        err_append(0, "Request too long, not sent: %s\n", path);
        return -1;
    }
    return line.length;
}

// Adds to the request line already in text, without the blank line that ends a header. When
// something does not fit, text is cut back to what it held before.
bool appendCommonHttpHeadersKeepAlive(int index, char *text, int size, int keepAlive) {
    const SocketHandle *h = SRVR_getSocketHandle(index);
    if (text == nullptr || h == nullptr) return false;
    const int start = static_cast<int>(std::strlen(text));
    Appender a(text, size, start);
    a.put(Pevrix.http_version != 0 ? "User-Agent: Lumivex/1.5\r\n" : "User-Agent: Travenix/1.0\r\n");
    if (h->host[0] != '\0') {
        a.put("Host: ");
        a.put(h->host);
        // The default port is left out of the Host header.
        if (h->port != 80) {
            char port[8];
            std::snprintf(port, sizeof port, ":%u", static_cast<unsigned>(h->port));
            a.put(port);
        }
        a.put("\r\n");
    }
    const HttpRange *range = h->response != nullptr ? h->response->range : nullptr;
    // -1 leaves a side open: start 100 with end -1 asks for "100-", start -1 with end 500 for the
    // last 500 bytes. Both at -1 mean no range.
    if (range != nullptr && (range->start != -1 || range->end != -1)) {
        char line[64];
        std::snprintf(line, sizeof line, "Range: bytes=%s-%s\r\n",
                      range->start != -1 ? std::to_string(range->start).c_str() : "",
                      range->end != -1 ? std::to_string(range->end).c_str() : "");
        a.put(line);
        log_append(0, " %s", line);
    }
    char key[32];
    SRVR_jarKey(h->address, h->port, key, sizeof key);
    // Rebuilt for every request, as the settings field is shared: cookies of the server asked
    // before must not go to this one.
    LV_rebuildCookies(key, Pevrix.httpCookieHeader, sizeof Pevrix.httpCookieHeader);
    const char *headers[][2] = {{"Cookie: ", Pevrix.httpCookieHeader},
                                {"Authorization: ", Pevrix.httpAuthorizationHeader},
                                {"Proxy-Authorization: ", Pevrix.httpProxyAuthorizationHeader}};
    for (const auto &header : headers) {
        if (header[1][0] == '\0') continue;
        a.put(header[0]);
        a.put(header[1]);
        a.put("\r\n");
    }
    if (keepAlive != 0) a.put("Connection: keep-alive\r\n");
    if (!a.ok) text[start] = '\0';
    return a.ok;
}

// Builds the whole request in the caller's buffer and sends it at once, past the output buffer.
// Answers the bytes sent, or 0 when the handle is not in use, the request does not fit or the send
// fails.
int SRVR_WriteHttpHeader(int index, const char *method, const char *prefix, const char *path, const char *extra,
                         int extraLength, char *buffer, int size) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr || buffer == nullptr || size < 1) return 0;
    if (SRVR_composeHttpFileRequest(buffer, size, method, prefix, path) < 0) return 0;
    if (tracing()) SRV_printURL(h->address, h->port, buffer, nullptr);
    if (!appendCommonHttpHeadersKeepAlive(index, buffer, size, Pevrix.keep_alive)) {
        err_append(0, "Request too long, not sent: %s\n", path != nullptr ? path : "");
        return 0;
    }
    Appender a(buffer, size, static_cast<int>(std::strlen(buffer)));
    // extraLength is an upper limit; the text's own end counts if it comes first. Fewer than 3
    // characters are treated as no extra headers.
    const size_t n = extra == nullptr || extraLength < 3 ? 0
                     : std::strlen(extra) < static_cast<size_t>(extraLength) ? std::strlen(extra)
                                                                               : static_cast<size_t>(extraLength);
    if (n < 3) {
        a.put("\r\n");
    } else {
        a.put(extra, n);
        // Completes the blank line as needed: "X: 1" gets two line ends, "X: 1\r\n" gets one, and
        // "X: 1\r\n\r\n" gets none.
        if (extra[n - 1] != '\n')
            a.put("\r\n\r\n");
        else if (extra[n - 2] != '\n' && (n < 3 || extra[n - 3] != '\n'))
            a.put("\r\n");
    }
    if (!requestFits(a, path)) return 0;
    // Reset before sending, so that no length or chunk state of the previous answer is applied to
    // the next one.
    startAnswer(h);
    const int sent = SRV_send(h->socket, buffer, a.length);
    if (sent <= 0) return 0;
    return sent;
}

int SRVR_WriteGetHeader(int index, const char *prefix, const char *path, const char *extra, int extraLength,
                        char *buffer, int size) {
    return SRVR_WriteHttpHeader(index, "GET", prefix, path, extra, extraLength, buffer, size);
}

// Goes straight to the socket. Bytes collected by SRVR_PutBuffer must be flushed first, or they
// would arrive after these.
int SRVR_WriteBuffer(int index, const void *bytes, int count) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr || bytes == nullptr || count < 1) return 0;
    if (SRV_send(h->socket, bytes, count) != count) {
        err_append(0, "SRVR_WriteBuffer: send failed !\n", nullptr);
        return 0;
    }
    return count;
}

int SRVR_Flush(int index) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr) return 0;
    // Nothing collected counts as success.
    if (h->outCount == 0) return 1;
    // After a failed send outCount stays as it was, which SRVR_PutBuffer uses to notice the
    // failure.
    if (SRVR_WriteBuffer(index, BufferOutRly, static_cast<int>(h->outCount)) == 0) return 0;
    h->outCount = 0;
    return 1;
}

// Collects small pieces to save sends and flushes when the next one would not fit.
void SRVR_PutBuffer(int index, const void *bytes, int count) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr || bytes == nullptr || count < 1) return;
    constexpr uint32_t kLimit = SRVR_BUFFER_SIZE - 1;
    if (h->outCount + static_cast<uint32_t>(count) > kLimit) SRVR_Flush(index);
    // Too large to be held at all, so it goes out directly after what was collected.
    if (static_cast<uint32_t>(count) > kLimit) {
        SRVR_WriteBuffer(index, bytes, count);
        return;
    }
    if (h->outCount + static_cast<uint32_t>(count) > kLimit) return; // the flush failed: nothing more is taken
    std::memcpy(BufferOutRly + h->outCount, bytes, static_cast<size_t>(count));
    h->outCount += static_cast<uint32_t>(count);
}

// Leaves the header in the output buffer; the caller adds the body with SRVR_PutBuffer and then
// calls SRVR_Flush. Answers the bytes now collected, or 0 on failure.
int SRVR_PutPostHeader(int index, const char *prefix, const char *path, const char *contentType, int contentLength,
                       const char *extra, int extraLength) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr) return 0;
    // Bytes of an earlier request have to leave before this header is collected.
    if (!SRVR_Flush(index)) return 0;
    char header[2048];
    if (SRVR_composeHttpFileRequest(header, sizeof header, "POST", prefix, path) < 0) return 0;
    // Value CGIs and the CODESYS page are asked for many times: only their
    // first ten requests are traced.
    const char *target = std::strstr(header, " /") != nullptr ? std::strstr(header, " /") + 2 : "";
    const bool frequent = std::strncmp(target, "cgi-bin", 7) == 0 || std::strncmp(target, "PLC/webvisu.htm", 15) == 0;
    if (tracing() && (!frequent || Pevrix.httpTraceCounter < 10)) {
        SRV_printURL(h->address, h->port, header, nullptr);
        if (frequent) ++Pevrix.httpTraceCounter;
    }
    if (!appendCommonHttpHeadersKeepAlive(index, header, sizeof header, Pevrix.keep_alive)) return 0;
    Appender a(header, sizeof header, static_cast<int>(std::strlen(header)));
    a.put("Content-Type: ");
    a.put(contentType != nullptr ? contentType : "");
    char length[32];
    // The caller must put exactly contentLength bytes after the header, or the server misreads
    // where the body ends.
    std::snprintf(length, sizeof length, "\r\nContent-Length: %i\r\n", contentLength);
    a.put(length);
    if (!requestFits(a, path)) return 0;
    startAnswer(h);
    SRVR_PutBuffer(index, header, a.length);
    // Extra headers bring their own final line end, as only the blank line is added below. Fewer
    // than 4 bytes are ignored.
    if (extra != nullptr && extraLength >= 4) SRVR_PutBuffer(index, extra, extraLength);
    SRVR_PutBuffer(index, "\r\n", 2);
    return static_cast<int>(h->outCount);
}

// --- Answers ------------------------------------------------------------------------------

void SRVR_parseHeader(const char *text, int length, HttpHeaderFacts *facts, HttpLastResponse *record,
                      const char *jarKey) {
    if (facts == nullptr || text == nullptr || length < 1) return;
    *facts = HttpHeaderFacts{};
    // -1 means no Connection header was seen, so the default at the end applies.
    facts->keepAlive = -1;
    int minor = 0, code = 0;
    if (!HTTP_scanStatus(text, length, &minor, &code) || code < 100 || code > 999) return;
    facts->status = code;
    facts->minor = minor;
    if (record != nullptr) {
        record->status = code;
        record->minor = minor;
    }
    int pos = 0;
    bool first = true;
    while (pos < length) {
        int end = pos;
        while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string line(text + pos, static_cast<size_t>(end - pos));
        pos = end;
        while (pos < length && (text[pos] == '\r' || text[pos] == '\n')) {
            ++pos;
            // Stops after one line feed, so that the blank line closing the header shows up as an
            // empty line.
            if (text[pos - 1] == '\n') break;
        }
        // The status line has been read by HTTP_scanStatus.
        if (first) {
            first = false;
            continue;
        }
        if (line.empty()) break;
        const char *v;
        if ((v = valueOf(line, "content-length:")) != nullptr) {
            uint32_t n = 0;
            if (readCount(v, &n)) {
                facts->lengthKnown = 1;
                facts->contentLength = n;
            } else {
                // SRVR_ReadHttpHeader refuses such an answer, since its end cannot be known.
                facts->lengthBad = 1;
            }
        } else if ((v = valueOf(line, "transfer-encoding:")) != nullptr) {
            if (tag_cmp(v, "*chunked*") == 0) facts->chunked = 1;
        } else if ((v = valueOf(line, "connection:")) != nullptr) {
            if (strncasecmp(v, "close", 5) == 0) facts->keepAlive = 0;
            if (strncasecmp(v, "keep-alive", 10) == 0) facts->keepAlive = 1;
        } else if ((v = valueOf(line, "set-cookie:")) != nullptr) {
            // Cookies of answers that carry the page or send it elsewhere.
            if (record == nullptr || code == 200 || code == 206 || code == 301 || code == 302 || code == 303 ||
                code == 305 || code == 307)
                parseSetCookie(v, jarKey);
        } else if (record == nullptr) {
            continue; // the other facts go to a record
        } else if ((v = valueOf(line, "server:")) != nullptr) {
            copyValue(record->server, sizeof record->server, v);
        } else if ((v = valueOf(line, "content-encoding:")) != nullptr) {
            if (strcasecmp(v, "gzip") == 0) record->gzip = 1;
        } else if ((v = valueOf(line, "accept-ranges:")) != nullptr) {
            // Only the first letter is kept, such as 'b' for "bytes" or 'n' for "none".
            record->acceptRanges = v[0];
        } else if ((v = valueOf(line, "content-range: bytes ")) != nullptr && record->range != nullptr &&
                   code == 206) {
            // "bytes 100-199/5000" gives start 100, end 199 and total 5000; a total of "*" reads
            // as 0. This overwrites the range that was asked for.
            record->range->start = readInt(v);
            const char *dash = std::strchr(v, '-');
            if (dash != nullptr) record->range->end = readInt(dash + 1);
            const char *slash = std::strchr(v, '/');
            if (slash != nullptr) record->range->total = readInt(slash + 1);
        } else if ((v = valueOf(line, "refresh:")) != nullptr) {
            // "5; url=/next.htm" gives 5 seconds and the location "/next.htm".
            record->refresh = readInt(v);
            const char *url = strcasestr(v, "url=");
            if (url != nullptr) copyValue(record->location, sizeof record->location, url + 4);
        } else if ((v = valueOf(line, "location:")) != nullptr) {
            if (code == 301 || code == 302 || code == 303 || code == 305 || code == 307)
                copyValue(record->location, sizeof record->location, v);
        } else if ((v = valueOf(line, "retry-after:")) != nullptr) {
            if (code == 503) record->retryAfter = readInt(v);
        } else if ((v = valueOf(line, "www-authenticate:")) != nullptr) {
            if (code == 401) copyValue(record->challenge, sizeof record->challenge, v);
        } else if ((v = valueOf(line, "proxy-authenticate:")) != nullptr) {
            if (code == 407) copyValue(record->challenge, sizeof record->challenge, v);
        }
    }
    if (record != nullptr) {
        // Default without a Connection header: kept open only if the setting is above 1, the
        // server speaks HTTP/1.1 or later, and the code is not 400.
        int keep = Pevrix.keep_alive > 1 && minor > 0 && code != 400 ? 1 : 0;
        if (facts->keepAlive >= 0) keep = facts->keepAlive;
        record->keepAlive = keep;
    }
}

// Reads until the header is complete; body bytes that came along are handed out through body and
// bodyLength, pointing into buffer. Answers all bytes received. A positive answer with status 0
// means the header was incomplete or unusable.
int SRVR_ReadHttpHeader(int index, char *buffer, int size, char **body, int *bodyLength, int *status) {
    if (body != nullptr) *body = nullptr;
    if (bodyLength != nullptr) *bodyLength = 0;
    if (status != nullptr) *status = 0;
    SocketHandle *h = handleOf(index);
    if (h == nullptr || buffer == nullptr || size < 2) return 0;
    HttpLastResponse *record = h->response != nullptr ? h->response : &g_http;
    startAnswer(h);
    h->keepAlive = 0;
    record->keepAlive = 0;
    record->retryAfter = 0;
    record->challenge[0] = '\0';
    record->acceptRanges = 0;
    record->minor = 0;
    record->gzip = 0;
    record->status = 0;
    record->location[0] = '\0';
    // One deadline for all reads, so a server sending a byte at a time cannot stretch the wait.
    const uint64_t until = SYS_getMonotonicMs() + timeoutOr(srv_rcvtimeo_ms);
    int got = 0;
    int received = 0;
    int headerEnd = -1;
    // One byte is kept for the NUL written after each read.
    while (got < size - 1) {
        const uint64_t now = SYS_getMonotonicMs();
        const int n = recvWithin(h->socket, buffer + got, size - 1 - got,
                                 now < until ? static_cast<uint32_t>(until - now) : 0);
        if (n == 0) h->peerClosed = 1;
        if (n <= 0) break;
        got += n;
        received += n;
        buffer[got] = '\0';
        headerEnd = getHeaderEnd(buffer, got);
        int minor = 0, code = 0;
        if (headerEnd >= 0 && HTTP_scanStatus(buffer, got, &minor, &code) && code == 100) {
            // An interim answer: the real one follows.
            std::memmove(buffer, buffer + headerEnd, static_cast<size_t>(got - headerEnd));
            got -= headerEnd;
            buffer[got] = '\0';
            // The real header may have come in the same read, so what is left is examined before
            // receiving again.
            headerEnd = got > 0 ? getHeaderEnd(buffer, got) : -1;
            if (headerEnd < 0) continue;
            if (!HTTP_scanStatus(buffer, got, &minor, &code) || code != 100) break;
            continue;
        }
        if (headerEnd >= 0) break;
    }
    buffer[got] = '\0';
    if (headerEnd < 0) return received;
    char key[32];
    SRVR_jarKey(h->address, h->port, key, sizeof key);
    HttpHeaderFacts facts;
    SRVR_parseHeader(buffer, headerEnd, &facts, record, key);
    // An unreadable status line or length is treated like no answer: status stays 0 and no body is
    // handed out.
    if (facts.status == 0 || facts.lengthBad != 0) {
        record->status = 0;
        return received;
    }
    h->keepAlive = static_cast<uint32_t>(record->keepAlive);
    // Chunked encoding overrides a Content-Length, so the two are never both active in a handle.
    h->lengthKnown = static_cast<int16_t>(facts.lengthKnown != 0 && facts.chunked == 0 ? 1 : 0);
    h->contentLength = facts.contentLength;
    h->chunked = static_cast<int16_t>(facts.chunked);
    int length = got - headerEnd;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(buffer + headerEnd);
    if (h->lengthKnown != 0 && static_cast<uint32_t>(length) > h->contentLength)
        length = static_cast<int>(h->contentLength); // what follows belongs to no answer of ours
    // Counts the bytes as received, before chunk marks are taken out; SRVR_ReadBuffer counts the
    // same way.
    h->bodyReceived = static_cast<uint32_t>(length);
    // Works in place, so bodyLength is the length of the payload without the chunk marks.
    if (h->chunked != 0) length = CKBIS_removeChunkInfo(&h->chunk, bytes, length);
    if (body != nullptr) *body = buffer + headerEnd;
    if (bodyLength != nullptr) *bodyLength = length;
    if (status != nullptr) *status = facts.status;
    return received;
}

// Repeats SRVR_ReadHttpHeader while nothing at all has come and the peer has not closed. The
// pauses add up to 4330 ms at most; the deadline only stops new tries and does not shorten one
// already running.
int SRVR_readAnswerHeader(int index, char *buffer, int size, char **body, int *bodyLength, int *status) {
    static const uint32_t kPauses[] = {0, 0, 0, 10, 10, 10, 100, 100, 100, 1000, 1000, 1000, 1000};
    const uint64_t until = SYS_getMonotonicMs() + timeoutOr(srv_rcvtimeo_ms);
    int received = 0;
    for (uint32_t pause : kPauses) {
        if (SYS_getMonotonicMs() >= until) break;
        if (pause > 0) SYS_Sleep(pause);
        // Looked up again each time, so a handle closed during the pause ends the loop.
        SocketHandle *h = handleOf(index);
        if (h == nullptr) return 0;
        received = SRVR_ReadHttpHeader(index, buffer, size, body, bodyLength, status);
        // As soon as some bytes have come there is no further try: reading again would start a new
        // answer in the middle of this one.
        if (received > 0 || h->peerClosed != 0 || SYS_waitBudget(1) == 0) break;
    }
    return received;
}

// Answers payload bytes, or a negative value on time-out or error. 0 can mean the end, a closed
// peer, or a read that held only chunk marks; SRVR_isFinished tells the end of a chunked body.
int SRVR_ReadBuffer(int index, void *buffer, int size) {
    SocketHandle *h = handleOf(index);
    if (h == nullptr || buffer == nullptr || size < 1) return 0;
    if (h->lengthKnown != 0) {
        // Limited to contentLength first, so the unsigned subtraction cannot wrap. With 1000
        // announced and 900 received, a size of 512 is cut to 100.
        const uint32_t left = h->contentLength - (h->bodyReceived < h->contentLength ? h->bodyReceived : h->contentLength);
        if (left == 0) return 0;
        if (static_cast<uint32_t>(size) > left) size = static_cast<int>(left);
    }
    if (h->chunked != 0 && CKBIS_isFinished(&h->chunk) != 0) return 0;
    const int n = SRV_recv(h->socket, buffer, size);
    if (n == 0) h->peerClosed = 1;
    if (n <= 0) return n;
    h->bodyReceived += static_cast<uint32_t>(n);
    if (h->chunked != 0) return CKBIS_removeChunkInfo(&h->chunk, static_cast<unsigned char *>(buffer), n);
    return n;
}

// Speaks only for chunked answers; one with a known length answers 0 here and is judged by
// SRVR_answerComplete. An index not in use counts as finished, which ends a reading loop.
int SRVR_isFinished(int index) {
    const SocketHandle *h = handleOf(index);
    if (h == nullptr) return 1;
    return h->chunked != 0 && CKBIS_isFinished(&h->chunk) != 0 ? 1 : 0;
}

// --- Cookies -------------------------------------------------------------------------------

void SRVR_jarKey(uint32_t address, uint16_t port, char *out, int size) {
    char dotted[INET_ADDRSTRLEN] = "";
    in_addr a;
    a.s_addr = address;
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    std::snprintf(out, static_cast<size_t>(size), "%s:%u", dotted, static_cast<unsigned>(port));
}

// Stores or replaces one cookie: 1 when stored, 0 when refused. '=' is refused in a name and ';'
// in both, as they would split the pair differently when sent back.
int LV_addCookie(const char *jarKey, const char *name, const char *value) {
    if (jarKey == nullptr || name == nullptr || name[0] == '\0' || value == nullptr) return 0;
    const std::string n = name, v = value;
    // A control byte could end the Cookie line and start another header.
    if (hasControl(n) || hasControl(v) || n.size() > kCookieText || v.size() > kCookieText ||
        n.find_first_of("=;") != std::string::npos || v.find(';') != std::string::npos)
        return 0;
    Jar &jar = jarOf(jarKey);
    for (auto &cell : jar) {
        if (cell.first == n) {
            cell.second = v;
            return 1;
        }
    }
    // Tested after the search, so a full jar still takes new values for names it holds.
    if (jar.size() >= kJarCookies) return 0;
    jar.emplace_back(n, v);
    return 1;
}

// Joins the jar as "a=1; b=2; " and cuts the last blank, leaving "a=1; b=2;". An empty jar gives
// an empty text, for which no Cookie header is sent.
void LV_rebuildCookies(const char *jarKey, char *out, int size) {
    if (out == nullptr || size < 1) return;
    out[0] = '\0';
    if (jarKey == nullptr) return;
    int length = 0;
    for (const auto &cell : jarOf(jarKey)) {
        const int pair = static_cast<int>(cell.first.size() + cell.second.size());
        // The 4 stand for '=', ';', the blank and the NUL. The first pair that does not fit ends
        // the list, so no pair is sent in part.
        if (length + pair + 4 >= size) break;
        length += std::snprintf(out + length, static_cast<size_t>(size - length), "%s=%s; ", cell.first.c_str(),
                                cell.second.c_str());
    }
    if (length > 0) out[length - 1] = '\0';
}

// The remote server's jar is new again afterwards, so its next use loads the configured cookies
// once more.
void LV_clearCookies(void) { g_jars.clear(); }

// --- URL encoding --------------------------------------------------------------------------

namespace {

// Rewrites the text with "%hh" for each byte the test picks (a blank as
// '+' when blankPlus); null and the text unchanged when it would not fit.
template <typename Picks> char *percentEncode(char *text, int size, bool blankPlus, Picks picks) {
    if (text == nullptr || size < 1) return nullptr;
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char *c = text; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (blankPlus && u == ' ') {
            out += '+';
        } else if (picks(u) || u == ' ' || u < 0x20 || u > 0x7E) {
            // Two lower-case digits: the byte 0xE4 becomes "%e4".
            out += '%';
            out += kDigits[u >> 4];
            out += kDigits[u & 15];
        } else {
            out += *c;
        }
    }
    // The result is built apart and copied only when it fits with its NUL, which is why a refusal
    // leaves the text untouched.
    if (out.size() >= static_cast<size_t>(size)) return nullptr;
    std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

} // namespace

// With pathOnly set, only blanks, control bytes and bytes above 0x7E are encoded: "a b&c" gives
// "a%20b&c". Otherwise separators are too, giving "a%20b%26c", and '+' unless keepPlus is set.
char *URL_encode_p(char *text, int size, int keepPlus, int pathOnly) {
    return percentEncode(text, size, false, [&](unsigned char u) {
        // The test for 0 is needed because strchr also finds the terminating NUL.
        return pathOnly == 0 && ((u != 0 && std::strchr("%/\\=?&;", u) != nullptr) || (keepPlus == 0 && u == '+'));
    });
}

namespace {

char *blanksToPlus(char *text) {
    for (char *c = text; *c != '\0'; ++c)
        if (*c == ' ') *c = '+';
    return text;
}

// Expects the text without a leading slash, as SRVR_composeHttpFileRequest passes it. CGI paths
// only get their blanks replaced.
bool encodesSpecial(const char *text) {
    return VM_encodeSpecialChar != 0 && std::strncmp(text, "cgi-bin/", 8) != 0;
}

} // namespace

// Works in place. Answers null when the encoded text would not fit; the text is then unchanged.
char *URL_encode(char *text, int size) {
    if (text == nullptr) return nullptr;
    return encodesSpecial(text) ? URL_encode_p(text, size, 0, 0) : blanksToPlus(text);
}

char *URL_encode_path(char *text, int size) {
    if (text == nullptr) return nullptr;
    return encodesSpecial(text) ? URL_encode_p(text, size, 1, 1) : blanksToPlus(text);
}

// A blank becomes '+' and a real '+' becomes "%2b", so the two stay distinct: "a b+c" gives
// "a+b%2bc".
char *URL_encode_cgi(char *text, int size) {
    return percentEncode(text, size, true, [](unsigned char u) { return u != 0 && std::strchr("%/\\=?&+", u) != nullptr; });
}

// --- Trace ---------------------------------------------------------------------------------

void SRV_printURL(uint32_t address, unsigned port, const char *requestLine, const char *method) {
    const int stamp = Pevrix.debug_level > 2 ? 1 : 0;
    if (method != nullptr) log_append(stamp, "%s: ", method);
    char dotted[INET_ADDRSTRLEN] = "";
    in_addr a;
    a.s_addr = address;
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    std::string url = std::string("http://") + dotted;
    if (port != 80) {
        char text[16];
        std::snprintf(text, sizeof text, ":%u", port);
        url += text;
    }
    if (requestLine != nullptr) {
        const char *word = std::strchr(requestLine, ' ');
        word = word != nullptr ? word + 1 : requestLine + std::strlen(requestLine);
        const char *wordEnd = std::strchr(word, ' ');
        std::string target = wordEnd != nullptr ? std::string(word, wordEnd) : std::string(word);
        // Query values may carry passwords.
        const size_t query = target.find('?');
        if (query != std::string::npos) target = target.substr(0, query + 1) + "****";
        url += target;
    }
    log_append(stamp, "%s\n", url.c_str());
}

// --- Names ------------------------------------------------------------------------------------

int SRV_host2ip(const char *name, char *out, int size) {
    uint32_t address = 0;
    uint16_t port = 0;
    if (out == nullptr || size < 1 || !srvr_resolve_safe(name, &address, &port)) return 0;
    char dotted[INET_ADDRSTRLEN] = "";
    in_addr a;
    a.s_addr = address;
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    const int n = port == 80 ? std::snprintf(out, static_cast<size_t>(size), "%s", dotted)
                             : std::snprintf(out, static_cast<size_t>(size), "%s:%u", dotted, static_cast<unsigned>(port));
    return n > 0 && n < size ? 1 : 0;
}

// --- The remote server's kind ----------------------------------------------------------------

int32_t remoteServiceId = 1;
int32_t useCgiExtension;
int32_t isKeepAliveEnabled;

namespace {

struct VendorCode {
    const char *prefix;
    int32_t code;
};

// First match wins.
constexpr VendorCode kVendors[] = {
    {"Saia", 101},     {"XX7_", 117}, {"WebFactory", 102}, {"Beckhoff", 103}, {"Wago", 106},      {"Simatic", 107},
    {"TBox", 108},     {"Morvane", 109}, {"P#", 110},       {"Samson", 105},   {"Selectron", 104},
};

bool startsWithPDigit(const char *name) { return name[0] == 'P' && std::isdigit(static_cast<unsigned char>(name[1])) != 0; }

int32_t vendorOf(const char *name) {
    for (const VendorCode &vendor : kVendors) {
        // '#' as the second character stands for one digit, so "P#" matches "P7"; the other
        // entries are plain prefixes.
        const bool match = vendor.prefix[1] == '#' ? startsWithPDigit(name) : prefixcmp(vendor.prefix, name) != 0;
        if (match) return vendor.code;
    }
    // The code for a name that matches no entry.
    return 100;
}

} // namespace

// Sets the target code and service state from the start of the name. Unavailable services are only
// reported: the state keeps its defaults and the answer is 0 in every case.
int Korvid_setServiceId(const char *name) {
    if (name == nullptr) name = "";
    Pevrix.TargetTypeNr = vendorOf(name);
    remoteServiceId = 1;
    // Each call takes back an earlier Korvid_useCgiExtension, so that one has to be called
    // afterwards.
    useCgiExtension = 0;
    isKeepAliveEnabled = Pevrix.keep_alive;
    if (prefixcmp("WebFactory", name) != 0 || prefixcmp("Wago", name) != 0 || prefixcmp("Simatic", name) != 0 ||
        prefixcmp("Beckhoff", name) != 0 || prefixcmp("TBox", name) != 0 || startsWithPDigit(name)) {
        err_append(604, "Unavailable service for\n %s\n", name);
    } else if (prefixcmp("Saia", name) != 0) {
        // Keep-alive is switched on here even when the setting is 0.
        isKeepAliveEnabled = 1;
    } else if (prefixcmp("Morvane", name) != 0) {
        // A server of that make speaks the plain CGI service.
    } else if (prefixicmp("webvisuappletV3", name) != 0 || prefixicmp("webvisu.js", name) != 0) {
        // This test has to come before the next one, because "webvisuappletV3" also begins with
        // "webvisuapplet".
        err_append(604, "Unavailable CoDeSys v3 service.\n", nullptr);
    } else if (prefixicmp("webvisuapplet", name) != 0 || prefixicmp("WebVisuLogin", name) != 0) {
        remoteServiceId = 11;
    } else if (prefixcmp("VNC", name) != 0 || prefixcmp("WEBPLC", name) != 0) {
        err_append(604, "Unavailable service for\n %s\n", name);
    }
    return 0;
}

int Korvid_getServiceId(void) { return remoteServiceId; }

void Korvid_useCgiExtension(void) { useCgiExtension = 1; }
