/*
 * Opens client connections to HTTP peers, composes and sends requests over them and reads the
 * answers' headers and bodies. A connection is an index into a fixed table of records:
 * SRVR_OpenSocket claims one, the writers and readers look it up, and SRVR_CloseSocket or a failed
 * send frees it. POST data collects in bufOut until it is full or SRVR_Flush runs, while a GET
 * header goes out at once. SRVR_ReadHttpHeader must run before SRVR_ReadBuffer, because it sets
 * the chunk state that body reads decode with. The SOC_ functions work on bare descriptors outside
 * the table.
 */
#include "server/dataserver/srvr_relay.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

// SRVR_OpenSocket points the bufIn and bufOut of each record at this one pair, so only one
// connection at a time may hold unflushed output.
char SCADA_BufferInRlyArray[SRVR_BUFFER_IN_SIZE];
char SCADA_BufferOutRlyArray[SRVR_BUFFER_OUT_SIZE];

namespace {

// --- State of the client ------------------------------------------------------

RelaySocketHandle shandles[SRVR_MAX_SOCKETS];
int m_isSrvInitialized = 0; // under hSocket_Mutex

char *const SCADA_BufferInRly = SCADA_BufferInRlyArray;
char *const SCADA_BufferOutRly = SCADA_BufferOutRlyArray;

// The setters may run while exchanges are under way.
std::atomic<uint32_t> soc_contimeo_ms{10000};
std::atomic<uint32_t> soc_rcvtimeo_ms{10000};
// Each of these limits bounds a single wait, not a whole exchange: a send that goes out in three
// pieces may wait the full time before each further piece.
std::atomic<uint32_t> soc_sndtimeo_ms{10000};

// A peer that has gone must never raise SIGPIPE.
constexpr int socket_flags = MSG_NOSIGNAL;

// Each time-out message is printed once per process.
enum { DBG_CONNECT = 1, DBG_RECEIVE = 2, DBG_SEND = 4 };
std::atomic<int> dbg_flags{DBG_CONNECT | DBG_RECEIVE | DBG_SEND};

// The outcome of the latest connect of the whole process, not of one socket. It is 0 after a
// success, and after a time-out it still holds the EINPROGRESS or EINTR that connect gave.
std::atomic<int> g_connect_err{0};

constexpr char kSendFailed[] = "SRVR_WriteBuffer: send failed !\n";
constexpr char kUserAgentStart[] = "User-Agent: Travenix SCADA-Ostrel/";
constexpr char kOrganisation[] = "Travenix";
// One byte stays spare for the terminating null, since headers are composed in bufOut as C
// strings.
constexpr int kOutLimit = SRVR_BUFFER_OUT_SIZE - 1; // bytes bufOut may hold

// Index 0 is never handed out, because SRVR_OpenSocket returns 0 for a failure.
bool validIndex(int index) { return index > 0 && index < SRVR_MAX_SOCKETS; }

// Clearing inUse is what frees the record. The descriptor needs -1 on top of the zeroing, as 0 is
// a valid descriptor and SRVR_CloseSocket would close it.
void setFree(RelaySocketHandle &record) {
    std::memset(&record, 0, sizeof record);
    record.sock = -1;
}

// The record of an index that is in use, else null.
RelaySocketHandle *recordInUse(int index) {
    // Takes no lock, so an index must be used by one thread at a time, the one that opened it or
    // was handed it.
    if (!validIndex(index) || shandles[index].inUse == 0) return nullptr;
    return &shandles[index];
}

// Frees a record under the lock, so that the next allocation sees it whole.
void releaseRecord(int index) {
    // The record is cleared even when the lock could not be taken, otherwise the slot would stay
    // in use for good. The descriptor must be closed beforehand, since its number is lost here.
    const int locked = SYNC_SOCKETHDL_CRITICAL_ENTER(hSocket_Mutex);
    setFree(shandles[index]);
    if (locked) SYNC_SOCKETHDL_CRITICAL_EXIT(hSocket_Mutex);
}

// Sets up the table once. The flag is tested again under the second lock because another thread
// may have done the work in between, and a second pass would wipe records already in use. When the
// lock cannot be had, the table stays as it is and SRVR_OpenSocket then finds the flag still 0.
void initTable(void) {
    int initialised = 0;
    if (SYNC_SOCKETHDL_CRITICAL_ENTER(hSocket_Mutex)) {
        initialised = m_isSrvInitialized;
        SYNC_SOCKETHDL_CRITICAL_EXIT(hSocket_Mutex);
    }
    if (initialised != 0 || !SYNC_SOCKETHDL_CRITICAL_ENTER(hSocket_Mutex)) return;
    if (m_isSrvInitialized == 0) {
        for (RelaySocketHandle &record : shandles) setFree(record);
        m_isSrvInitialized = 1;
    }
    SYNC_SOCKETHDL_CRITICAL_EXIT(hSocket_Mutex);
}

// Closes a plain socket: 1 when close succeeded.
int closeSocket(int sock) { return ::close(sock) == 0 ? 1 : 0; }

// fetch_and clears the bit and returns the old flags in one step, so of several threads just one
// prints. With flags 7 and DBG_RECEIVE (2), the first call gets 7 and leaves 5, and the next gets
// 5, where bit 2 is missing. The console check comes first so that a quiet console does not use up
// the message.
void printTimeoutOnce(int flag, const char *format, uint32_t ms) {
    if (VARN_getConsoleOutput() <= 1) return;
    if ((dbg_flags.fetch_and(~flag) & flag) == 0) return;
    std::printf(format, static_cast<long>(ms));
    std::fflush(stdout);
}

// Waits for the events up to ms: the returned events, 0 on a time-out, -1
// when the wait failed.
int waitFor(int sock, short events, uint32_t ms) {
    // The deadline is fixed once, so a wait restarted after a signal does not grow longer. With ms
    // 0 the loop polls once without waiting, which SRVR_send uses as a probe.
    const uint64_t deadline = SYS_getMonotonicMillis() + ms;
    for (;;) {
        const uint64_t now = SYS_getMonotonicMillis();
        const uint64_t left = now < deadline ? deadline - now : 0;
        struct pollfd p = {sock, events, 0};
        // poll takes an int and treats a negative one as no limit, hence the cap at INT_MAX. A
        // capped wait that ends early goes round again below until the real deadline.
        const int r = poll(&p, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (r > 0) return p.revents != 0 ? p.revents : -1;
        if (r == 0) {
            if (SYS_getMonotonicMillis() < deadline) continue;
            return 0;
        }
        if (errno != EINTR) return -1;
    }
}

// Errors after which the same call may succeed later; anything else ends a send.
bool transientError(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Reading SO_ERROR also clears it in the kernel, so the caller must use the value returned here
// and cannot ask twice. A failed query counts as no error.
int pendingError(int sock) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return 0;
    return error;
}

// --- Request texts -----------------------------------------------------------

void appendEscape(std::string &out, unsigned char c) {
    // Two lower-case hex digits: '/' is 0x2f and gives "%2f". The byte must be unsigned, or a high
    // one would index outside the digits.
    static const char kHex[] = "0123456789abcdef";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

bool controlOrHigh(unsigned char c) { return c < 32 || c > 127; }

// Encodes in one of three ways. With pathMode 0 the separators are escaped too, so "a b/c" gives
// "a%20b%2fc". In path mode they stay, giving "a%20b/c", and a '%' stays as well, so existing
// escapes are not encoded twice. A CGI target turns a space into '+': "cgi-bin/x?a b" gives
// "cgi-bin/x?a+b". keepPlus matters only with pathMode 0.
std::string encodeUrl(const char *text, int keepPlus, int pathMode) {
    std::string out;
    // The prefix has no leading slash, because SRVR_composeHttpFileRequest strips it before
    // encoding. The match is case-sensitive.
    const bool cgiPath = pathMode != 0 && std::strncmp(text, "cgi-bin/", 8) == 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        if (cgiPath) {
            // A CGI target keeps its query as it stands; only a line break
            // or another control byte could break the request line.
            if (c == ' ')
                out += '+';
            else if (c < 32)
                appendEscape(out, c);
            else
                out += static_cast<char>(c);
        } else if (pathMode == 0 && (std::strchr("%/\\=?&;", c) != nullptr || (c == '+' && keepPlus == 0))) {
            appendEscape(out, c);
        } else if (c == ' ') {
            out += "%20";
        } else if (controlOrHigh(c)) {
            appendEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A space becomes '+', so a literal '+' has to be escaped to stay distinct: "a+b c" gives
// "a%2bb+c". Unlike encodeUrl with pathMode 0, it leaves ';' alone.
std::string encodeCgi(const char *text) {
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        const unsigned char c = *p;
        if (std::strchr("%/\\=?&+", c) != nullptr || controlOrHigh(c))
            appendEscape(out, c);
        else if (c == ' ')
            out += '+';
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Copies the result back over text when it fits in size bytes.
char *storeText(char *text, size_t size, const std::string &result) {
    // The extra byte is the terminating null. When the result does not fit, the text keeps its old
    // content and the caller sees null.
    if (result.size() + 1 > size) return nullptr;
    std::memcpy(text, result.c_str(), result.size() + 1);
    return text;
}

// Removes every "../" before the query together with the segment in front
// of it (a query holds item names, which may contain "../" themselves).
void foldDirTraversal(std::string &path) {
    // In "a/b/../c" the "../" is found at 4, the slash before its segment at 1, so keep is 2 and
    // bytes 2 to 6 go, leaving "a/c". With no segment in front, as in "../x", only the "../"
    // itself goes.
    size_t from = 0;
    for (;;) {
        // The query's start is looked up again in each round, since every erase moves it to the
        // left.
        const size_t query = path.find('?');
        const size_t limit = query == std::string::npos ? path.size() : query;
        const size_t at = path.find("../", from);
        if (at == std::string::npos || at + 3 > limit) return;
        size_t keep = 0;
        if (at > 0) {
            const size_t segmentEnd = path[at - 1] == '/' ? at - 1 : at;
            const size_t slash = segmentEnd > 0 ? path.rfind('/', segmentEnd - 1) : std::string::npos;
            keep = slash == std::string::npos ? 0 : slash + 1;
        }
        path.erase(keep, at + 3 - keep);
        // The kept text ends in '/' and held no "../", so no new one can
        // begin inside it.
        from = keep;
    }
}

// The text that ends the header behind the caller's extra lines.
const char *closingOf(const char *extra, int length) {
    // Completes the blank line that ends a header, whatever the extra lines end in: "X: 1" needs
    // two line breaks, "X: 1\r\n" one, and "X: 1\r\n\r\n" none. A pair of bare line feeds counts
    // as a blank line too.
    if (length < 1) return "\r\n";
    if (extra[length - 1] != '\n') return "\r\n\r\n";
    const bool lineFeedBefore =
        (length >= 2 && extra[length - 2] == '\n') || (length >= 3 && extra[length - 3] == '\n');
    return lineFeedBefore ? "" : "\r\n";
}

// The caller's length is an upper limit: the text ends at a null byte before it, and nothing
// beyond the limit is read, so it need not be terminated.
int extraLengthOf(const char *extra, int extraLength) {
    if (extra == nullptr || extraLength < 1) return 0;
    return static_cast<int>(strnlen(extra, static_cast<size_t>(extraLength)));
}

// Appends all of the text or nothing. dst must already hold a terminated string, so a fresh buffer
// needs its first byte set to 0.
bool appendText(char *dst, size_t dstSize, const char *text, size_t textLength) {
    const size_t used = std::strlen(dst);
    if (used + textLength + 1 > dstSize) return false;
    std::memcpy(dst + used, text, textLength);
    dst[used + textLength] = '\0';
    return true;
}

void traceRequest(const RelaySocketHandle &record, const char *requestLine, const char *method) {
    // Runs while the buffer holds just the request line; called after the common headers were
    // appended, it would pass those on as well.
    if (VARN_getDebugLevel() <= 2) return;
    struct in_addr address;
    address.s_addr = record.address;
    SRV_printURL(address, record.port, requestLine, method);
}

// Sends on the record's socket; anything short of the whole is a failure,
// which is logged, closes the connection and frees the record (the caller
// must not touch the record afterwards). Returns the bytes sent or -1.
int sendOrClose(int index, const char *data, int length) {
    // An empty piece is a success with 0 bytes, which the closing text needs, as it may be "".
    // Failure is -1 only.
    if (length < 1) return 0;
    // SRVR_send may return a smaller count, for instance when the peer answers before it has the
    // whole request. The rest cannot be resumed here, so that counts as a failure too.
    const int sent = SRVR_send(shandles[index].sock, data, length, socket_flags);
    if (sent == length) return sent;
    err_append(0, kSendFailed, nullptr);
    SRVR_CloseSocket(index);
    return -1;
}

// --- Answers -------------------------------------------------------------------

bool startsNoCase(const char *text, int length, const char *word) {
    // The word must be given in lower case, since only the text is folded, and only A to Z. The
    // text is bounded by its length and needs no terminating null.
    const int n = static_cast<int>(std::strlen(word));
    if (length < n) return false;
    for (int i = 0; i < n; ++i) {
        const unsigned char a = static_cast<unsigned char>(text[i]);
        const unsigned char lower = (a >= 'A' && a <= 'Z') ? static_cast<unsigned char>(a + 32) : a;
        if (lower != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// A decimal Content-Length of 0..INT32_MAX; anything else is no length.
bool parseContentLength(const char *text, int length, int32_t *value) {
    // Leading blanks are skipped and the digits read up to the first other byte, so " 12 " gives
    // 12. A sign or an empty value fails.
    int i = 0;
    while (i < length && blank(text[i])) ++i;
    if (i >= length || text[i] < '0' || text[i] > '9') return false;
    long long v = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Tested after each digit, so v never gets far past INT32_MAX and the multiplication
        // cannot overflow the long long.
        if (v > INT32_MAX) return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

// The Content-Length and Transfer-Encoding lines of a header.
void takeHeaderFields(RelaySocketHandle &record, const char *text, int length) {
    // Walks the header line by line. CR and LF each end a line, so CR LF produces an empty line in
    // between, which matches neither name. The first Content-Length that parses wins; a malformed
    // one leaves the flag at 0, so a later line can still supply it.
    static const char kLength[] = "content-length:";
    static const char kEncoding[] = "transfer-encoding:";
    int at = 0;
    while (at < length) {
        int end = at;
        while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
        const char *line = text + at;
        const int lineLength = end - at;
        if (record.hasContentLength == 0 && startsNoCase(line, lineLength, kLength)) {
            int32_t value = 0;
            if (parseContentLength(line + sizeof kLength - 1, lineLength - static_cast<int>(sizeof kLength - 1),
                                   &value)) {
                record.hasContentLength = 1;
                record.contentLength = value;
            }
        } else if (startsNoCase(line, lineLength, kEncoding)) {
            // The copy gives the value the terminating null that the header text lacks at this
            // point. A value longer than 255 bytes is cut.
            char value[256];
            const int valueLength = lineLength - static_cast<int>(sizeof kEncoding - 1);
            const int copied = valueLength < static_cast<int>(sizeof value) - 1
                                   ? valueLength
                                   : static_cast<int>(sizeof value) - 1;
            std::memcpy(value, line + sizeof kEncoding - 1, static_cast<size_t>(copied));
            value[copied] = '\0';
            if (tag_cmp(value, "*chunked*") == 0) record.chunked = 1;
        }
        at = end + 1;
    }
}

// Decodes the chunked bytes in place with the record's state; returns the
// body bytes left at data.
int decodeChunks(RelaySocketHandle &record, char *data, int length) {
    // The chunk state lives in the record, so a chunk or its size line may be split over several
    // receives and decoding goes on where it stopped. Writing over the input works because the
    // framing is dropped and the output never gets ahead of the bytes already read.
    CKBIS_feed(&record.chunkState, data, static_cast<uint32_t>(length));
    int written = 0;
    while (written < length) {
        const int c = CKBIS_getChunkChar(&record.chunkState);
        if (c < 0) break;
        data[written++] = static_cast<char>(c);
    }
    // Leaves the state with an empty input instead of a pointer into the caller's buffer, which
    // may be gone by the next receive.
    CKBIS_feed(&record.chunkState, nullptr, 0);
    return written;
}

} // namespace

// --- Table and lock -------------------------------------------------------------

int SYNC_SOCKETHDL_CRITICAL_ENTER(SysMutexHandle mutex) {
    // Returns 1 only when the caller may go on as the holder and must later call
    // SYNC_SOCKETHDL_CRITICAL_EXIT; after a 0 it must not. A null handle gives 0 at once,
    // otherwise the wait has no limit.
    if (mutex == nullptr) return 0;
    switch (SYS_lockMutex(mutex, SYS_WAIT_FOREVER)) {
    case SYS_LOCK_OK:
        return 1;
    case SYS_LOCK_ABANDONED:
        log_append(0,
                   "SYNC_SOCKETHDL_CRITICAL_ENTER Mutex object was not released by owner thread until terminate so "
                   "returns NULL\n",
                   nullptr);
        return 0;
    case SYS_LOCK_TIMEOUT:
        log_append(0, "SYNC_SOCKETHDL_CRITICAL_ENTER Mutex object Timed-out so returns NULL\n", nullptr);
        return 0;
    default:
        log_append(0, "SYNC_SOCKETHDL_CRITICAL_ENTER Mutex wait failed unkonwn error\n", nullptr);
        return 0;
    }
}

void SYNC_SOCKETHDL_CRITICAL_EXIT(SysMutexHandle mutex) { SYS_unlockMutex(mutex); }

// An early call is optional, since SRVR_OpenSocket, OpenSocket and SOC_OpenSocket set up the table
// themselves, and repeated calls change nothing.
void SRVR_Initialize(void) { initTable(); }

// A 0 can also mean that the lock was not available.
int getSrvInitialized(void) {
    if (!SYNC_SOCKETHDL_CRITICAL_ENTER(hSocket_Mutex)) return 0;
    const int initialised = m_isSrvInitialized;
    SYNC_SOCKETHDL_CRITICAL_EXIT(hSocket_Mutex);
    return initialised;
}

// Returns the record of a free index too, so the caller has to look at inUse; null means only that
// the index is out of range.
RelaySocketHandle *SRVR_getSocketHandle(int index) { return validIndex(index) ? &shandles[index] : nullptr; }

// --- Connections ------------------------------------------------------------------

int SRVR_OpenSocket(const char *hostText) {
    // Claims a record under the lock, then resolves and connects without it, so a slow name server
    // or peer does not hold up other threads. The claim is made before the outcome is known, hence
    // a failure of either step must release the record. Returns the index, or 0.
    if (hostText == nullptr) return 0;
    initTable();
    if (!SYNC_SOCKETHDL_CRITICAL_ENTER(hSocket_Mutex)) return 0;
    int index = 0;
    // initTable gives no result, so the flag shows whether the table can be used.
    if (m_isSrvInitialized != 0) {
        // Takes the lowest free index, so a closed index soon names another connection. Drop an
        // index as soon as it is closed or a send on it has failed.
        for (int i = 1; i < SRVR_MAX_SOCKETS; ++i) {
            if (shandles[i].inUse == 0) {
                index = i;
                break;
            }
        }
    }
    if (index != 0) {
        setFree(shandles[index]);
        shandles[index].inUse = 1;
    }
    SYNC_SOCKETHDL_CRITICAL_EXIT(hSocket_Mutex);
    if (index == 0) return 0;

    uint32_t address = 0;
    uint32_t port = 80;
    int sock = -1;
    if (srvr_resolve(hostText, &address, &port))
        sock = OpenSocket(address, port);
    else
        err_append(0, "Unable to resolve host \"%s\" !\n", hostText);
    if (sock < 0) {
        releaseRecord(index);
        return 0;
    }
    RelaySocketHandle &record = shandles[index];
    record.sock = sock;
    record.port = port;
    record.address = address;
    record.bufIn = SCADA_BufferInRly;
    record.bufOut = SCADA_BufferOutRly;
    record.bufOutFill = 0;
    return index;
}

// Splits "host" or "host:port" at the first colon. The address comes back in network byte order,
// the port in host byte order. On a failure the return is 0, yet both outputs are written: the
// address is INADDR_NONE, or 0 for a null text. Either pointer may be null.
int srvr_resolve(const char *hostText, uint32_t *address, uint32_t *port) {
    uint32_t resolvedAddress = 0;
    uint32_t resolvedPort = 80;
    int found = 0;
    if (hostText != nullptr) {
        const char *colon = std::strchr(hostText, ':');
        const size_t hostLength = colon != nullptr ? static_cast<size_t>(colon - hostText) : std::strlen(hostText);
        if (colon != nullptr) {
            // The number modulo 65536, as the 16 bits of the port keep it.
            const char *p = colon + 1;
            bool negative = false;
            if (*p == '+' || *p == '-') negative = *p++ == '-';
            uint32_t value = 0;
            // Masking after each digit keeps the value small without changing the result modulo
            // 65536: "peer:65616" gives port 80. A minus counts back from 65536, so "-1" gives
            // 65535.
            for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + static_cast<uint32_t>(*p - '0')) & 0xFFFFu;
            if (negative) value = (0x10000u - value) & 0xFFFFu;
            // An empty, non-numeric or zero port leaves the default of 80.
            if (value != 0) resolvedPort = value;
        }
        resolvedAddress = INADDR_NONE;
        char host[256];
        // A host of 256 characters or more is not looked up and counts as unresolved.
        if (hostLength < sizeof host) {
            std::memcpy(host, hostText, hostLength);
            host[hostLength] = '\0';
            struct in_addr dotted;
            // A dotted address is taken directly, which spares a look-up that could block. An
            // empty host, as in ":80", is not looked up either.
            if (inet_pton(AF_INET, host, &dotted) == 1) {
                resolvedAddress = dotted.s_addr;
                found = 1;
            } else if (host[0] != '\0') {
                struct addrinfo hints;
                std::memset(&hints, 0, sizeof hints);
                hints.ai_family = AF_INET;
                hints.ai_socktype = SOCK_STREAM;
                struct addrinfo *answer = nullptr;
                if (getaddrinfo(host, nullptr, &hints, &answer) == 0 && answer != nullptr) {
                    // The first IPv4 result is used; later ones are not tried if connecting to it
                    // fails.
                    for (struct addrinfo *a = answer; a != nullptr; a = a->ai_next) {
                        if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
                            resolvedAddress = reinterpret_cast<struct sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
                            found = 1;
                            break;
                        }
                    }
                }
                if (answer != nullptr) freeaddrinfo(answer);
            }
        }
    }
    if (address != nullptr) *address = resolvedAddress;
    if (port != nullptr) *port = resolvedPort;
    return found;
}

// Returns a connected descriptor that the caller owns, or -1, since 0 is a valid descriptor. A
// socket option that cannot be set is only logged and the connection goes on without it.
int OpenSocket(uint32_t address, uint32_t port) {
    initTable();
    // SOCK_CLOEXEC keeps a program started by this process from inheriting the connection and
    // holding it open.
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        err_append(0, "OpenSocket: socket creation failed !\n", nullptr);
        return -1;
    }
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        err_append(0, "OpenSocket: Unable to set SO_KEEPALIVE edit!\n", nullptr);
    const int sendBuffer = 65535;
    if (setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0)
        err_append(0, "OpenSocket: Unable to set SO_SNDBUF !\n", nullptr);
    // SRVR_connect leaves the socket non-blocking, so waits in SRVR_recv and SRVR_send follow the
    // soc_ time-outs. These two options take effect only in blocking mode.
    struct timeval tenSeconds = {10, 0};
    if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tenSeconds, sizeof tenSeconds) != 0)
        err_append(0, "Failed to set socket option SO_RCVTIMEO\n", nullptr);
    if (setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tenSeconds, sizeof tenSeconds) != 0)
        err_append(0, "Failed to set socket option SO_SNDTIMEO\n", nullptr);

    struct sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    // Only the port is converted, as the address is already in network byte order.
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = address;
    if (SRVR_connect(sock, reinterpret_cast<struct sockaddr *>(&peer), sizeof peer) != 0) {
        char dotted[INET_ADDRSTRLEN];
        char text[96];
        if (inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted) != nullptr)
            std::snprintf(text, sizeof text, "Connection to host \"%s\" failed !", dotted);
        else
            std::snprintf(text, sizeof text, "OpenSocket: Unable to connect !");
        err_append(0, "%s\n", text);
        // No record knows this descriptor yet, so it has to be closed here or it would leak.
        closeSocket(sock);
        return -1;
    }
    return sock;
}

// Closes first and frees afterwards: once the record is free, another thread may claim it and
// store its own descriptor there. Output still waiting in bufOut is dropped, so call SRVR_Flush
// before. An unused index gives 0.
int SRVR_CloseSocket(int index) {
    RelaySocketHandle *record = recordInUse(index);
    if (record == nullptr) return 0;
    const int result = record->sock != -1 ? closeSocket(record->sock) : 0;
    releaseRecord(index);
    return result;
}

int SRVR_CloseSocket_l(int sock) {
    // Takes a bare descriptor and leaves the table alone. A socket that belongs to a record must
    // go through SRVR_CloseSocket, or the record would keep the number of a closed descriptor.
    if (sock == -1) {
        err_append_int(0, "SRVR_CloseSocket_l: sock = %i INVALID_SOCKET!!!!\n", sock);
        return 0;
    }
    return closeSocket(sock);
}

int SRV_socket(int domain, int type, int protocol) { return ::socket(domain, type, protocol); }

int SRVR_parseSetCookies(void) { return 0; }

// --- Requests ----------------------------------------------------------------------

char *SRVR_composeHttpFileRequest(char *dst, size_t dstSize, const char *method, const char *prefix,
                                  const char *path) {
    // Builds the request line. A path that starts with '/' replaces the prefix; otherwise the two
    // are joined without a separator, so the prefix must bring its own slash. Method "GET", prefix
    // "docs/" and path "a b.htm" give "GET /docs/a%20b.htm HTTP/1.0\r\n". On null the buffer is
    // unchanged.
    if (dst == nullptr || dstSize == 0 || method == nullptr) return nullptr;
    std::string target;
    if (path != nullptr && path[0] == '/') {
        target = path + 1;
    } else {
        if (prefix != nullptr) target = prefix;
        if (path != nullptr) target += path;
    }
    if (target.size() >= dstSize) return nullptr; // folding and encoding never shorten it below
    // Folding comes before encoding so that encodeUrl judges the final target: "x/../cgi-bin/a"
    // becomes "cgi-bin/a" and is encoded as a CGI target.
    foldDirTraversal(target);
    std::string line = method;
    line += " /";
    line += encodeUrl(target.c_str(), 1, 1);
    line += app.http_client_v11 == 1 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n";
    return storeText(dst, dstSize, line);
}

// Adds the fields behind the request line already in dst, all of them or none, and no blank line,
// so the caller can append its own fields before closing the header. The first parameter is
// unused, and a null or empty host leaves out the Host line.
int appendCommonHttpHeaders(void *, char *dst, size_t dstSize, const char *host) {
    if (dst == nullptr) return 0;
    std::string lines = kUserAgentStart;
    lines += VARN_VERSION_TEXT;
    lines += ", LINUX (";
    lines += kOrganisation;
    lines += ")\r\n";
    if (host != nullptr && host[0] != '\0') {
        lines += "Host: ";
        lines += host;
        lines += "\r\n";
    }
    lines += "Connection: keep-alive\r\n";
    return appendText(dst, dstSize, lines.data(), lines.size()) ? 1 : 0;
}

int SRVR_WriteHttpHeader(int index, const char *method, const char *prefix, const char *path, const char *extra,
                         int extraLength, char *buffer, int bufferSize, const char *host) {
    // Returns the bytes sent, 0 when nothing was sent because of an argument or a request that
    // does not fit (the connection stays open), or -1 when a send failed and the record has
    // already been freed.
    RelaySocketHandle *record = recordInUse(index);
    if (record == nullptr || buffer == nullptr || bufferSize < 1 || method == nullptr) return 0;
    const size_t size = static_cast<size_t>(bufferSize);
    buffer[0] = '\0';
    if (SRVR_composeHttpFileRequest(buffer, size, method, prefix, path) == nullptr) {
        err_append(0, "SRVR_WriteHttpHeader: request does not fit its buffer !\n", nullptr);
        return 0;
    }
    traceRequest(*record, buffer, method);
    if (!appendCommonHttpHeaders(nullptr, buffer, size, host)) {
        err_append(0, "SRVR_WriteHttpHeader: request does not fit its buffer !\n", nullptr);
        return 0;
    }
    const int extraBytes = extraLengthOf(extra, extraLength);
    // Fewer than 3 bytes, such as a lone line break, count as no extra lines and are not sent.
    if (extraBytes < 3) {
        if (!appendText(buffer, size, "\r\n", 2)) {
            err_append(0, "SRVR_WriteHttpHeader: request does not fit its buffer !\n", nullptr);
            return 0;
        }
        return sendOrClose(index, buffer, static_cast<int>(std::strlen(buffer)));
    }
    const char *closing = closingOf(extra, extraBytes);
    const size_t closingLength = std::strlen(closing);
    const size_t headerLength = std::strlen(buffer);
    // The 4 is the longest closing text, and the strict comparison leaves a byte for the
    // terminating null, so neither append below can fail.
    if (headerLength + static_cast<size_t>(extraBytes) + 4 < size) {
        appendText(buffer, size, extra, static_cast<size_t>(extraBytes));
        appendText(buffer, size, closing, closingLength);
        return sendOrClose(index, buffer, static_cast<int>(std::strlen(buffer)));
    }
    // Too long for the buffer together: the header, the extra lines and the
    // closing text go out one after the other.
    const int header = sendOrClose(index, buffer, static_cast<int>(headerLength));
    // A failed send has freed the record, so each step returns before the next one uses the index.
    if (header < 1) return header;
    const int extraSent = sendOrClose(index, extra, extraBytes);
    if (extraSent < 1) return -1;
    const int closed = sendOrClose(index, closing, static_cast<int>(closingLength));
    if (closed < 0) return -1;
    return header + extraSent + closed;
}

int SRVR_WriteGetHeader(int index, const char *prefix, const char *path, const char *extra, int extraLength,
                        char *buffer, int bufferSize, const char *host) {
    return SRVR_WriteHttpHeader(index, "GET", prefix, path, extra, extraLength, buffer, bufferSize, host);
}

int SRVR_PutPostHeader(int index, const char *prefix, const char *path, const char *contentType,
                       int contentLength, const char *extra, int extraLength, const char *host) {
    // Leaves the header in bufOut, where SRVR_PutBuffer adds the body, and SRVR_Flush sends the
    // rest. contentLength must equal the body bytes that follow. The return value counts only what
    // waits in bufOut, not what was sent on the way.
    RelaySocketHandle *record = recordInUse(index);
    if (record == nullptr || record->bufOut == nullptr) return 0;
    // Bytes of an earlier request must leave first, as the new header is composed over them.
    if (record->bufOutFill > 0 && sendOrClose(index, record->bufOut, record->bufOutFill) < 0) return 0;
    // The count stays 0 until the header is complete, so after a failure below no later flush can
    // send half a header.
    record->bufOutFill = 0;
    char *out = record->bufOut;
    const size_t size = static_cast<size_t>(SRVR_BUFFER_OUT_SIZE);
    out[0] = '\0';
    if (SRVR_composeHttpFileRequest(out, size, "POST", prefix, path) == nullptr) {
        err_append(0, "SRVR_PutPostHeader: request does not fit its buffer !\n", nullptr);
        return 0;
    }
    traceRequest(*record, out, "POST");
    std::string fields = "Content-Type: ";
    fields += contentType != nullptr ? contentType : "";
    fields += "\r\nContent-Length: ";
    fields += std::to_string(contentLength);
    fields += "\r\n";
    if (!appendCommonHttpHeaders(nullptr, out, size, host) || !appendText(out, size, fields.data(), fields.size())) {
        out[0] = '\0';
        err_append(0, "SRVR_PutPostHeader: request does not fit its buffer !\n", nullptr);
        return 0;
    }
    int fill = static_cast<int>(std::strlen(out));
    const int extraBytes = extraLengthOf(extra, extraLength);
    const char *closing = "\r\n";
    // Fewer than 4 bytes are ignored, and the header is closed with a plain blank line.
    if (extraBytes >= 4) {
        closing = closingOf(extra, extraBytes);
        // When the extra lines do not fit behind the header, the header is sent first to keep the
        // order. They then start the empty buffer, or go out straight from the caller's memory if
        // they exceed it.
        if (fill + extraBytes > kOutLimit) {
            if (sendOrClose(index, out, fill) < 0) return 0;
            fill = 0;
            if (extraBytes > kOutLimit) {
                if (sendOrClose(index, extra, extraBytes) < 0) return 0;
            } else {
                std::memcpy(out, extra, static_cast<size_t>(extraBytes));
                fill = extraBytes;
            }
        } else {
            std::memcpy(out + fill, extra, static_cast<size_t>(extraBytes));
            fill += extraBytes;
        }
    }
    const int closingLength = static_cast<int>(std::strlen(closing));
    if (fill + closingLength > kOutLimit) {
        if (sendOrClose(index, out, fill) < 0) return 0;
        fill = 0;
    }
    std::memcpy(out + fill, closing, static_cast<size_t>(closingLength));
    fill += closingLength;
    record->bufOutFill = fill;
    return fill;
}

// There is no result: a failed send frees the record, and later calls for that index then do
// nothing. The length decides, not a null byte, so binary bodies pass unchanged.
void SRVR_PutBuffer(int index, const char *data, int length) {
    RelaySocketHandle *record = recordInUse(index);
    if (record == nullptr || record->bufOut == nullptr || data == nullptr || length < 1) return;
    // With room for 100 bytes and 150 to add, the waiting bytes are sent first and the 150 start
    // the empty buffer. A block larger than the whole buffer is sent directly, and only after the
    // waiting bytes, so the order holds.
    if (record->bufOutFill + length > kOutLimit) {
        if (record->bufOutFill > 0 && sendOrClose(index, record->bufOut, record->bufOutFill) < 0) return;
        record->bufOutFill = 0;
        if (length > kOutLimit) {
            sendOrClose(index, data, length);
            return;
        }
    }
    std::memcpy(record->bufOut + record->bufOutFill, data, static_cast<size_t>(length));
    record->bufOutFill += length;
}

void SRVR_Flush(int index) {
    RelaySocketHandle *record = recordInUse(index);
    if (record == nullptr || record->bufOut == nullptr) return;
    const int fill = record->bufOutFill;
    // Reset before the send, because a failed send frees the record and another thread may own it
    // by the time the call returns.
    record->bufOutFill = 0;
    if (fill > 0) sendOrClose(index, record->bufOut, fill);
}

// Goes past bufOut, so any waiting output has to be flushed first or these bytes would overtake
// it.
int SRVR_WriteBuffer(int index, const char *data, int length) {
    if (data == nullptr || recordInUse(index) == nullptr) return 0;
    return sendOrClose(index, data, length);
}

// --- Answers --------------------------------------------------------------------------

int SRVR_ReadHttpHeader(int index, char *buffer, int size, char **bodyPointer, int *bodyLength, int *status) {
    // Returns the raw bytes received into the buffer, header included. bodyPointer and bodyLength
    // describe the part of the body that came along; a length of -1 means that the header did not
    // arrive whole. The outputs are set before the checks, so they are defined on an early return
    // too.
    if (bodyLength != nullptr) *bodyLength = -1;
    if (bodyPointer != nullptr) *bodyPointer = nullptr;
    if (status != nullptr) *status = 0;
    RelaySocketHandle *record = recordInUse(index);
    if (buffer == nullptr || record == nullptr || size <= 1) return 0;
    // A kept-alive connection still carries the state of its previous answer, which would
    // otherwise be applied to this one.
    record->chunked = 0;
    record->hasContentLength = 0;
    record->contentLength = 0;
    record->chunkState = CkbisState{};

    int count = 0;
    int failures = 0;
    int code = 0;
    char *body = nullptr;
    bool complete = false;
    buffer[0] = '\0';
    while (!complete && count < size - 1) {
        const int received = SRVR_recv(record->sock, buffer + count, size - count - 1, socket_flags);
        if (received < 1) {
            // A time-out and a closed connection both count. Three failures are tolerated over the
            // whole header, not in a row, and the fourth gives up, so a silent peer can cost four
            // receive time-outs.
            if (++failures > 3) {
                err_append_int(0, " SRVR_ReadHttpHeader SRVR_recv return len [%d] \n", received);
                err_append_int(0, " SRVR_ReadHttpHeader SRVR_recv return code [%d] \n", code);
                err_append(0, " SRVR_ReadHttpHeader SRVR_recv buffer[%s] \n", buffer);
                // Keeps a status read from a partial header from being reported as an answer.
                code = 0;
                break;
            }
            continue;
        }
        count += received;
        buffer[count] = '\0';
        // Interim answers (100 Continue) are dropped once their header has
        // arrived whole; the real answer follows them.
        for (;;) {
            code = 0;
            complete = getPointerToData(buffer, count, &body, &code) == 1;
            if (complete || code != 100) break;
            const int end = getHeaderEnd(buffer, count);
            if (end < 0) break;
            // If 60 bytes hold an interim header of 25, the other 35 move to the front and are
            // examined at once, as the real answer may have come with the same receive.
            std::memmove(buffer, buffer + end, static_cast<size_t>(count - end));
            count -= end;
            buffer[count] = '\0';
            failures = 0;
        }
    }
    int length = -1;
    if (complete) length = count - static_cast<int>(body - buffer);
    if (code >= 1) {
        // When the buffer filled up before the header ended, everything received is searched for
        // the two fields.
        const int headerLength = complete ? static_cast<int>(body - buffer) : count;
        takeHeaderFields(*record, buffer, headerLength);
        // The first body bytes usually arrive with the header, so they are decoded here, and
        // SRVR_ReadBuffer goes on with the same state. bodyLength then counts decoded bytes, while
        // the return value still counts raw ones.
        if (record->chunked != 0 && complete && length > 0) {
            length = decodeChunks(*record, body, length);
            body[length] = '\0';
        }
    }
    if (complete && bodyPointer != nullptr) *bodyPointer = body;
    if (bodyLength != nullptr) *bodyLength = length;
    if (status != nullptr) *status = code;
    return count;
}

int SRVR_ReadBuffer(int index, char *buffer, int size) {
    RelaySocketHandle *record = recordInUse(index);
    if (buffer == nullptr || record == nullptr) return 0;
    // Without chunks the bytes pass as received, and contentLength is not applied: the caller has
    // to count and stop, or the read waits for a time-out on a kept-alive connection. No
    // terminating null is added.
    if (record->chunked == 0) return SRVR_recv(record->sock, buffer, size, socket_flags);
    // A receive that brought only chunk framing (a size line, the CR LF
    // behind a chunk) is no end of the body: receive on.
    for (;;) {
        // Tested before receiving, because nothing follows the last chunk on a kept-alive
        // connection and the receive would run into its time-out.
        if (record->chunkState.endFlag != 0) return 0;
        const int received = SRVR_recv(record->sock, buffer, size, socket_flags);
        if (received < 1) return received;
        const int decoded = decodeChunks(*record, buffer, received);
        if (decoded > 0) return decoded;
    }
}

int SRVR_isFinished(int index) {
    // A freed record counts as finished, so a loop ends after its connection was closed. An answer
    // without chunks gives 0, as its end shows only in the byte count or the read result.
    if (!validIndex(index)) return 0;
    const RelaySocketHandle &record = shandles[index];
    if (record.inUse == 0) return 1;
    if (record.chunked == 0) return 0;
    return record.chunkState.chunkLeft == 0 && record.chunkState.endFlag == 1 ? 1 : 0;
}

// --- URL encoding -----------------------------------------------------------------------

char *URL_encode_p(char *text, size_t size, int keepPlus, int pathMode) {
    // Works in place, and one byte may grow to three: "a/b" with pathMode 0 becomes "a%2fb" and
    // needs 6 bytes. When the size does not suffice the result is null and the text is unchanged.
    if (text == nullptr) return nullptr;
    return storeText(text, size, encodeUrl(text, keepPlus, pathMode));
}

char *URL_encode(char *text, size_t size) { return URL_encode_p(text, size, 0, 0); }

// For a whole path, whose separators and query must survive; URL_encode is for a single name or
// value, where they are escaped.
char *URL_encode_path(char *text, size_t size) { return URL_encode_p(text, size, 1, 1); }

char *URL_encode_cgi(char *text, size_t size) {
    if (text == nullptr) return nullptr;
    return storeText(text, size, encodeCgi(text));
}

char *VM_parseDirTraversal(char *path) {
    if (path == nullptr) return nullptr;
    std::string folded = path;
    foldDirTraversal(folded);
    std::memcpy(path, folded.c_str(), folded.size() + 1); // never longer
    return path;
}

// --- Socket callbacks of the buffered streams ---------------------------------------------

int SOC_OpenSocket(const char *hostText) {
    // Returns a descriptor outside the table, or -1; the caller owns it and ends it with
    // SOC_CloseSocket.
    initTable();
    if (hostText == nullptr) return -1;
    char host[40];
    // Host and port together may take 39 characters.
    std::snprintf(host, sizeof host, "%s", hostText);
    uint32_t address = 0;
    uint32_t port = 80;
    if (!srvr_resolve(host, &address, &port)) {
        err_append(0, "Unable to resolve host \"%s\" !\n", host);
        return -1;
    }
    return OpenSocket(address, port);
}

// Accepts -1 quietly, unlike SRVR_CloseSocket_l, which logs it.
int SOC_CloseSocket(int sock) { return sock == -1 ? 0 : closeSocket(sock); }

int SOC_WriteBuffer(int sock, const char *data, int length) {
    const int sent = SRVR_send(sock, data, length, socket_flags);
    if (sent < 0) {
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        if (VARN_getDebugLevel() > 1) err_append(error, "SOC_WriteBuffer: send failed !\n", nullptr);
        // The stream's close callback closes the descriptor; closing it here
        // too would close whatever descriptor took its number meanwhile.
        shutdown(sock, SHUT_RDWR);
    }
    return sent;
}

int SOC_WriteBuffer_ClosedFlag(int sock, const char *data, int length, int *closedFlag) {
    const int sent = SRVR_send(sock, data, length, socket_flags);
    if (sent < 0) {
        const int error = errno;
        if (VARN_getDebugLevel() > 1) err_append(error, "SOC_WriteBuffer_ClosedFlag: send failed !\n", nullptr);
        shutdown(sock, SHUT_RDWR);
        // With a flag, the descriptor is closed here and the flag tells its owner not to close it
        // again. Without one, the socket is only shut down and closing it stays with the owner.
        if (closedFlag != nullptr) {
            closeSocket(sock);
            *closedFlag = 1;
        }
    }
    return sent;
}

int SOC_ReadBuffer(int sock, char *buffer, int size) {
    const int received = SRVR_recv(sock, buffer, size, socket_flags);
    if (received == -1 && VARN_getDebugLevel() >= 2) {
        const int error = errno;
        // SRVR_recv sets ETIMEDOUT itself when its wait runs out, which is how a silent peer is
        // told from a broken connection.
        if (error == ETIMEDOUT)
            err_append(0, "SRVR_ReadBuffer: timeout in recv() !\n", nullptr);
        else
            err_append(error, "SRVR_ReadBuffer: recv failed !\n", nullptr);
    }
    return received;
}

// --- Non-blocking primitives -----------------------------------------------------------------

int SRVR_connect(int sock, const struct sockaddr *address, socklen_t addressLength) {
    // The socket stays non-blocking after the connect. SRVR_recv and SRVR_send rely on this: their
    // first call must return at once so that waitFor bounds the time.
    int on = 1;
    ioctl(sock, FIONBIO, &on);
    g_connect_err = 0;
    if (::connect(sock, address, addressLength) == 0) return 0;
    const int error = errno;
    g_connect_err = error == EAGAIN ? 0 : error;
    // Any other error is final: the socket would only report itself
    // writable with no error pending.
    if (error != EINPROGRESS && error != EINTR) return -1;
    const uint32_t ms = soc_contimeo_ms;
    printTimeoutOnce(DBG_CONNECT, "### Connection timeout: %ld ms\n", ms);
    const int events = waitFor(sock, POLLOUT, ms);
    if (events <= 0 || (events & (POLLOUT | POLLERR | POLLHUP)) == 0) return -1;
    // A refused connection wakes the poll as well, so only SO_ERROR tells whether the connection
    // stands.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return -1;
    g_connect_err = pending;
    return pending != 0 ? -1 : 0;
}

int SRVR_recv(int sock, char *buffer, int length, int flags) {
    // Returns the bytes received, 0 when the peer has closed, or -1 for an error or a time-out. It
    // tries to read first and waits only when that brings nothing.
    if (length < 1 || buffer == nullptr) return 0;
    flags |= socket_flags;
    const ssize_t first = ::recv(sock, buffer, static_cast<size_t>(length), flags);
    if (first > 0) return static_cast<int>(first);
    const uint32_t ms = soc_rcvtimeo_ms;
    printTimeoutOnce(DBG_RECEIVE, "### Receive timeout: %ld ms\n", ms);
    const int events = waitFor(sock, POLLIN | POLLPRI, ms);
    if (events == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    if (events < 0 || (events & POLLNVAL) != 0) return -1;
    // A hang-up is read like ordinary input, because bytes sent before the peer closed may still
    // be queued.
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t second = ::recv(sock, buffer, static_cast<size_t>(length), flags);
        return second < 0 ? -1 : static_cast<int>(second);
    }
    if ((events & POLLPRI) != 0) return -1; // an exceptional condition
    return first < 0 ? -1 : 0;
}

int SRVR_send(int sock, const char *buffer, int length, int flags) {
    // Only a result equal to length means that everything went out. A smaller count means a
    // pending socket error or a peer that answered or closed early; -1 is a hard error or a
    // time-out, and the bytes sent before it are not reported.
    if (length < 1 || buffer == nullptr) return 0;
    flags |= socket_flags;
    ssize_t sent = ::send(sock, buffer, static_cast<size_t>(length), flags);
    if (sent < 0 && !transientError(errno)) return -1;
    int count = sent > 0 ? static_cast<int>(sent) : 0;
    // If the first call takes 600 of 1000 bytes, the loop waits until the socket is writable and
    // sends the other 400 from offset 600.
    while (count < length) {
        const int error = pendingError(sock);
        if (error != 0) {
            // getsockopt delivers the error as a value, so it is put into errno for the caller to
            // find.
            errno = error;
            return count;
        }
        const uint32_t ms = soc_sndtimeo_ms;
        printTimeoutOnce(DBG_SEND, "### Send timeout: %ld ms\n", ms);
        // Only writability is waited for: a peer that answers early keeps
        // the socket readable, which must not turn this into a busy loop.
        const int events = waitFor(sock, POLLOUT | POLLPRI, ms);
        if (events == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (events < 0 || (events & (POLLNVAL | POLLPRI)) != 0) return -1;
        if ((events & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
        sent = ::send(sock, buffer + count, static_cast<size_t>(length - count), flags);
        if (sent > 0) {
            count += static_cast<int>(sent);
            continue;
        }
        if (sent < 0 && !transientError(errno)) return -1;
        // Nothing went out: a peer that has something to say (or has
        // closed) ends the send with what was sent.
        if (waitFor(sock, POLLIN, 0) > 0) return count;
    }
    return count;
}

// The setters act on all connections of the process, from their next wait on; a wait under way
// keeps its old limit.
void SRVR_NonBlock_SetConnectTimeout(uint32_t ms) { soc_contimeo_ms = ms; }
void SRVR_NonBlock_SetReceiveTimeout(uint32_t ms) { soc_rcvtimeo_ms = ms; }
void SRVR_NonBlock_SetSendTimeout(uint32_t ms) { soc_sndtimeo_ms = ms; }

void SRVR_resetTimeouts(void) {
    // Goes back to the configured values after a caller has set its own. The three are stored one
    // by one, so an exchange running meanwhile may see old and new values mixed.
    soc_contimeo_ms = app.soc_contimeo_ms;
    soc_rcvtimeo_ms = app.soc_rcvtimeo_ms;
    soc_sndtimeo_ms = app.soc_sndtimeo_ms;
}
