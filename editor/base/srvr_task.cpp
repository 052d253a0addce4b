/*
 * Fetches remote files, reads and writes values, calls CGIs, uploads files and logs in to a portal
 * over the HTTP client. Value and CGI traffic of the plain service passes through RelayURL, which
 * lets one request in at a time: the request is composed from its kind, sent over a kept or a new
 * connection, and its answer stays in the shared input buffer, where the last-data functions
 * point. Plain URL requests and uploads open sockets of their own but write to that same buffer
 * without taking the relay's token, so they depend on the library lock their callers hold.
 */
#include "editor/base/srvr_task.h"

#include "common/stringcmp.h"
#include "editor/base/codesys_clnt.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/base/urlreq.h"
#include "editor/runtime/viewmanager.h"

#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/srvr_split.h"
#include "editor/base/vuz_clnt.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/ppolist.h"
#include "common/codepage.h"

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int kSlots = 10; // 1..9

// Case is ignored, so ".VAD" matches ".vad".
bool endsWith(const char *name, const char *ending) {
    const size_t n = std::strlen(name), e = std::strlen(ending);
    return n >= e && strcasecmp(name + n - e, ending) == 0;
}

// The copy stays in the RAM disk as the cache.
bool keptInCache(const char *name) {
    if (name[0] == '\0' || endsWith(name, ".vad")) return true;
    return Pevrix.codesysMode != 0 && (endsWith(name, ".csv") || endsWith(name, ".xml") || endsWith(name, ".zip"));
}

} // namespace

// Mode "ru" opens a stream on the URL and returns that request's handle. The other read modes
// first fetch a copy into the RAM disk and return a slot of 1 to 9, which is what SRVR_fileClose
// takes.
int SRVR_fileOpen(const char *name, const char *mode) {
    if (Korvid_isRemoteFileServer() == 0 || name == nullptr || mode == nullptr) return -1;
    const char *prefix = VM_GetDocumentBase();
    // A leading slash means a path from the server's root, so the document base is left out.
    if (name[0] == '/') {
        while (name[0] == '/') ++name;
        prefix = nullptr;
    }
    if (std::strncmp(mode, "ru", 2) == 0) {
        UrlRequest request = {};
        request.host = getHostName() != nullptr ? getHostName() : GetRemoteIpAddress();
        request.path = name;
        request.prefix = prefix;
        request.response = &g_http;
        return URL_openRequest(&request) == 0 ? request.handle : -1;
    }
    if (mode[0] != 'r') return -1;
    const char *copy = name[0] != '\0' ? name : "@default.htm";
    // The answer to a query or a pattern may differ from one time to the next, so such names ask
    // for a reload.
    const int reload = std::strpbrk(name, "?*") != nullptr ? 1 : 0;
    if (KorvidLinkGetFile_Impl(GetRemoteIpAddress(), prefix, name, copy, reload) != 0) return -1;
    int slot = 1;
    while (slot < kSlots && KL_getRemoteFile(slot)->inUse != 0) ++slot;
    if (slot >= kSlots) {
        log_append(0, "getFreeFileHandle() failed due to MAX_FILE_HANDLES reached!", nullptr);
        return -1;
    }
    KL_RemoteFile *file = KL_getRemoteFile(slot);
    int handle = RA_fileOpen(copy, "rb");
    if (handle < 1) {
        log_append(0, " RLY_FileOpen(%s, rb) failed!", copy);
        return -1;
    }
    int encoding = 0;
    if (mode[1] == 't') {
        // Text mode looks for a byte order mark. When there is none, the copy is opened anew so
        // that reading starts at its first byte again.
        encoding = RA_readBOM(handle);
        if (encoding == 0) {
            RA_fileClose(handle);
            handle = RA_fileOpen(copy, "rb");
            if (handle < 1) return -1;
        }
    }
    // The slot is marked as taken only after the last step that can fail, so the returns above
    // have no slot to give back.
    file->inUse = 1;
    file->raHandle = handle;
    file->size = RA_fileSize(handle);
    safe_strncpy(file->name, copy, sizeof file->name);
    Korvid_setEncoding(KL_REMOTE_SLOT + slot, encoding);
    if (Pevrix.debug_level >= 2) log_append_int(0, " File size: %d\n", file->size);
    return slot;
}

// A set remove deletes the copy whatever keep says. With neither set, the copy stays only when
// vad_cache is on and keptInCache accepts the name; a ".csv" goes, for example, while codesysMode
// is 0. Closing an unused slot just clears its fields again.
int SRVR_fileClose(int slot, int keep, int remove) {
    KL_RemoteFile *file = KL_getRemoteFile(slot);
    if (file == nullptr) return -1;
    if (file->inUse != 0 && file->raHandle > 0) {
        RA_fileClose(file->raHandle);
        const bool deleted = remove != 0 || (keep == 0 && (Pevrix.vad_cache == 0 || !keptInCache(file->name)));
        if (deleted && file->name[0] != '\0') RA_fileDelete(file->name);
    }
    file->inUse = 0;
    file->size = 0;
    file->raHandle = -1;
    file->name[0] = '\0';
    return 0;
}

// --- The relay ------------------------------------------------------------------------------

int32_t cgiOrderListMaxSize = 1500;
// The number of parts of the last order; SP_readValues reads parts 0 to g_counter - 1.
int32_t g_counter = 0;

namespace {

// A kept connection that was idle this long is closed instead of used again.
constexpr uint32_t kKeepAliveMs = 3000;
constexpr int32_t kOrderListMin = 100;
// No order request line may pass what the server takes (2,920 bytes).
constexpr int32_t kOrderListMax = 2800;

// Held for the length of one RelayURL call. It does not count nested calls: a RelayURL from within
// a relay would wait for ever.
std::atomic_flag relayToken = ATOMIC_FLAG_INIT;

struct KeptRelay {
    int index = 0;         // the client socket, 0 none
    std::string host;      // where it goes
    bool reusable = false; // its last answer was a 200 read to its end
};
KeptRelay kept;
// Points into BufferInRly and is no copy, so it holds only until that buffer is used again. It is
// null from the start of a relay until an answer arrives; an answer with a status such as 404 sets
// it too, although the relay then returns 0.
char *lastData = nullptr;
int lastLength = 0;

bool relayTracing(void) { return Pevrix.debug_level >= 2 || (debug_flags & 0x400u) != 0; }

void traceLine(const char *format, int value) {
    if (relayTracing()) log_append_int(0, format, value);
}

void closeKept(void) {
    if (kept.index != 0) SRVR_CloseSocket(kept.index);
    kept = KeptRelay{};
}

// A kept socket the peer closed (or wrote to unasked) would lose the next
// request; it is reopened before anything is sent.
bool stillOpen(int index) {
    const SocketHandle *h = SRVR_getSocketHandle(index);
    if (h == nullptr || h->inUse == 0 || h->socket < 0) return false;
    // The zero time-out makes poll answer at once. A closed peer shows as readable, and a failure
    // of poll itself (-1) counts as not open too.
    pollfd p = {h->socket, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

} // namespace

// Encoding makes at most three bytes of one, so three times the length and a NUL are enough: "a b"
// gets 10 bytes, and "a%20b" needs 6. Null gives an empty string, which SP_orderValues skips as a
// name.
std::string SRVR_encodeQueryPart(const char *text) {
    if (text == nullptr) return std::string();
    std::vector<char> work(std::strlen(text) * 3 + 1);
    std::memcpy(work.data(), text, std::strlen(text) + 1);
    URL_encode_p(work.data(), static_cast<int>(work.size()), 0, 0);
    return std::string(work.data());
}

namespace {

std::string encoded(const char *text) { return SRVR_encodeQueryPart(text); }

const char *extension(void) { return useCgiExtension != 0 ? ".cgi" : ".exe"; }

struct RelayRequest {
    const char *method = "GET";
    std::string prefix;
    std::string path;
    std::string body;
};

// The request of the kind; false for a kind the relay does not know.
bool composeRelay(int kind, const char *name, const char *text, RelayRequest *r) {
    // The names of single values and files are encoded here, while order and trend texts go in as
    // they stand: their '+' signs separate fields and must not be encoded.
    const std::string cgi = std::string("cgi-bin/");
    const char *vuzBase = VUZ_getDocumentBase();
    if (vuzBase != nullptr) r->prefix = vuzBase;
    switch (kind) {
    case RELAY_READVAL:
        r->path = cgi + "readVal" + extension() + "?" + encoded(PPO_resolve(name));
        return true;
    case RELAY_WRITEVAL:
        // SRVR_WriteVal has already encoded the value in text. Name "a" and value "5" become
        // "writeVal.cgi?a=5" or "writeVal.exe?a+5", depending on the extension in use.
        r->path = cgi + "writeVal" + extension() + "?" + encoded(PPO_resolve(name)) + (useCgiExtension != 0 ? "=" : "+") +
                  text;
        return true;
    case RELAY_READFILE:
        r->path = cgi + "ReadFile" + extension() + "?" + encoded(name);
        return true;
    case RELAY_ORDER:
        r->path = cgi + "OrderValues" + extension() + "?" + (name != nullptr ? name : "");
        return true;
    case RELAY_ORDER_POST:
        r->path = cgi + "OrderValues" + extension();
        // Without an order text the request stays a GET and has no body.
        if (name != nullptr && name[0] != '\0') {
            r->method = "POST";
            r->body = name;
        }
        return true;
    case RELAY_TREND:
        // For target type 103 with ownKindServer at 0 the CGI path itself becomes the query of a
        // DLL: "trendingAlarming.dll?cgi-bin/trend" and so on.
        r->path = (Pevrix.TargetTypeNr == 103 && Pevrix.ownKindServer == 0 ? "trendingAlarming.dll?" : "") + cgi +
                  "trend" + extension() + "?" + (name != nullptr ? name : "");
        return true;
    case RELAY_TIMESTAMP:
        r->path = cgi + "readTimestamp" + extension();
        return true;
    case RELAY_SRVINFO:
        r->path = cgi + "GetSrvInfo.exe";
        return true;
    case RELAY_CGI:
    case RELAY_CGI_POST: {
        std::string call = text;
        // Only a call without a leading slash is relative to the document base.
        if (call.empty() || call[0] != '/') {
            const char *base = VM_GetDocumentBase();
            r->prefix = base != nullptr ? base : "";
        }
        while (!call.empty() && call[0] == '/') call.erase(0, 1);
        const size_t query = call.find('?');
        // What follows the first '?' moves from the path to the body: "set.cgi?a=1&b=2" posts
        // "a=1&b=2" to "set.cgi". A call without '?' has nothing to post and stays a GET.
        if (kind == RELAY_CGI_POST && query != std::string::npos) {
            r->method = "POST";
            r->body = call.substr(query + 1);
            call.resize(query);
        }
        // A blank would end the target in the middle of the request line. A POST body was taken
        // out before this step and is sent as the caller wrote it.
        for (char &c : call)
            if (c == ' ') c = '+';
        r->path = call;
        return true;
    }
    default:
        return false;
    }
}

// The request bytes; empty when they do not fit the output buffer.
std::string requestBytes(int index, const RelayRequest &r) {
    // Three bytes for each path byte leave room for encoding; the 8192 are for the fixed parts of
    // the request line and the common headers.
    std::vector<char> text(r.prefix.size() + r.path.size() * 3 + 8192);
    if (SRVR_composeHttpFileRequest(text.data(), static_cast<int>(text.size()), r.method,
                                    r.prefix.empty() ? nullptr : r.prefix.c_str(), r.path.c_str()) < 0)
        return std::string();
    if (!appendCommonHttpHeadersKeepAlive(index, text.data(), static_cast<int>(text.size()), isKeepAliveEnabled))
        return std::string();
    std::string out = text.data();
    out += "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    if (std::strcmp(r.method, "POST") == 0) {
        out += "Content-Type: application/x-www-form-urlencoded\r\n";
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
    } else {
        out += "\r\n";
    }
    // An empty string is the one sign of failure here, for an oversized request as for a header
    // that did not fit; RelayURL_synch then drops the socket with nothing sent.
    if (out.size() >= static_cast<size_t>(SRVR_BUFFER_SIZE)) return std::string();
    return out;
}

void putMessage(char *buffer, int size, const char *message) {
    if (buffer != nullptr && size > 0) safe_strncpy(buffer, message, size);
}

// A connection to the host: the kept one while it may carry the request,
// else a new one. 0 when none could be made (the message in the buffer).
int relaySocket(const std::string &host, int kind, char *buffer, int size) {
    if (isKeepAliveEnabled == 0) {
        // Keep-alive may have been switched off after the last request, so a socket kept from that
        // time is closed.
        closeKept();
    } else if (kept.index != 0) {
        SocketHandle *h = SRVR_getSocketHandle(kept.index);
        // The idle time is an unsigned difference, so it stays right when the tick count wraps: a
        // last use at 0xFFFFFF00 and now at 0x100 give 512 ms.
        const uint32_t now = SYS_GetTickCount();
        // Hosts are compared as text. The same server written once with and once without its port
        // counts as a change and costs a new connection.
        if (kept.host != host) {
            traceLine(" close keep-alive connection due to address change on sock: %d\n", h != nullptr ? h->socket : -1);
            closeKept();
        } else if (h == nullptr || now - h->lastUse >= kKeepAliveMs) {
            traceLine(" keep-alive timeout on sock: %d\n", h != nullptr ? h->socket : -1);
            closeKept();
        } else if (!kept.reusable || !stillOpen(kept.index)) {
            closeKept();
        } else {
            SRVR_touchSocket(kept.index, now);
            return kept.index;
        }
    }
    int index = SRVR_OpenHttpSocket(host.c_str(), &g_http);
    if (index == 0 && kind != RELAY_READFILE) index = SRVR_OpenHttpSocket(host.c_str(), &g_http);
    if (index == 0) {
        uint32_t address = 0;
        uint16_t port = 0;
        char dotted[INET_ADDRSTRLEN] = "";
        // The message shows the numeric address; for a name that does not resolve, the quotes stay
        // empty.
        if (srvr_resolve_safe(host.c_str(), &address, &port)) {
            in_addr a;
            a.s_addr = address;
            inet_ntop(AF_INET, &a, dotted, sizeof dotted);
        }
        char message[96];
        std::snprintf(message, sizeof message, "Connection to host \"%s\" failed !", dotted);
        putMessage(buffer, size, message);
        return 0;
    }
    if (isKeepAliveEnabled != 0) {
        // Recorded before the first request, so that dropSocket recognises the index and clears
        // the record if that request fails. It becomes reusable only once a complete answer has
        // been read.
        kept.index = index;
        kept.host = host;
        kept.reusable = false;
    }
    return index;
}

// A kept socket must be closed through closeKept. Otherwise kept.index would go on naming an index
// that may since belong to another owner.
void dropSocket(int index) {
    if (index == kept.index) closeKept();
    else SRVR_CloseSocket(index);
}

bool sendAll(int index, const std::string &bytes) {
    const SocketHandle *h = SRVR_getSocketHandle(index);
    return h != nullptr && SRV_send(h->socket, bytes.data(), static_cast<int>(bytes.size())) ==
                               static_cast<int>(bytes.size());
}

// A request the server may take twice without harm: reads.
bool resendable(int kind) {
    // Orders, trends, writes and CGI calls are not in this set, so one that stays unanswered is
    // reported as failed and not asked again.
    return kind == RELAY_READVAL || kind == RELAY_READFILE || kind == RELAY_TIMESTAMP || kind == RELAY_SRVINFO;
}

// Reads the answer into the input buffer; its body at *body, its length in
// *length, NUL-terminated. The status, 0 when no header arrived.
int receiveAnswer(int index, char **body, int *length) {
    *body = nullptr;
    *length = 0;
    int status = 0;
    const int received = SRVR_readAnswerHeader(index, BufferInRly, SRVR_BUFFER_SIZE, body, length, &status);
    if (received > 0) traceLine(" recv() %d bytes\n", received);
    if (status == 0 || *body == nullptr) return 0;
    // The room from the body to the end of the buffer, less one byte for the NUL: a body that
    // starts at offset 300 can take 280000 - 1 - 300 = 279699 bytes.
    const int capacity = static_cast<int>(BufferInRly + SRVR_BUFFER_SIZE - 1 - *body);
    while (*length < capacity && SRVR_answerComplete(index) == 0) {
        const int n = SRVR_ReadBuffer(index, *body + *length, capacity - *length);
        if (n <= 0) break;
        *length += n;
    }
    (*body)[*length] = '\0';
    const SocketHandle *h = SRVR_getSocketHandle(index);
    // A body shorter than announced is only logged and the status goes back unchanged. The socket
    // is not kept afterwards, because SRVR_answerComplete does not hold for it.
    if (h != nullptr && h->lengthKnown != 0 && h->bodyReceived < h->contentLength) {
        err_append_int(0, "recv() quit with %u bytes in buffer\n", static_cast<int>(h->bodyReceived));
        err_append_int(0, "  instead of %u bytes\n", static_cast<int>(h->contentLength));
    }
    return status;
}

// A query may carry a password: it is never logged.
std::string masked(const std::string &path) {
    const size_t query = path.find('?');
    return query == std::string::npos ? path : path.substr(0, query + 1) + "****";
}

// Redirects count as relayed but are not followed here: the caller receives the body of the
// redirect itself.
bool relayed(int status) {
    return status == 200 || status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

} // namespace

char *SRVR_getPointerToLastData(void) { return lastData; }

// The length counts NULs within the data, which a string function on the pointer would stop at.
int SRVR_getLengthOfLastData(void) { return lastData != nullptr ? lastLength : 0; }

void SRVR_closeRelay(void) { closeKept(); }

// Runs under the token that RelayURL takes, because it changes the kept connection, the last-data
// pointer and the shared input buffer. The result is 1 only for the statuses that relayed()
// accepts. After a connection, send or receive failure the buffer holds a message instead of an
// answer.
int RelayURL_synch(const char *host, int kind, const char *name, char *buffer, int size) {
    lastData = nullptr;
    lastLength = 0;
    BufferInRly[0] = '\0';
    if (host == nullptr || host[0] == '\0') host = GetRemoteIpAddress();
    const std::string target = host != nullptr ? host : "";
    RelayRequest request;
    // The buffer carries a write's value in and the answer out; a read's
    // buffer may hold anything, so the value is taken within its size.
    const std::string text =
        buffer != nullptr && size > 0 ? std::string(buffer, strnlen(buffer, static_cast<size_t>(size))) : "";
    if (!composeRelay(kind, name, text.c_str(), &request)) {
        err_append(0, "Relay URL: Undefined command !\n", nullptr);
        return 0;
    }
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (target.empty()) {
        putMessage(buffer, size, "No connection");
        err_append(0, "%s\n", "No connection");
        return 0;
    }
    int index = relaySocket(target, kind, buffer, size);
    if (index == 0) {
        err_append(0, "%s\n", buffer);
        return 0;
    }
    // The socket has to exist first, since the common headers are made for the host of its index.
    // The retries below go to the same host and send the same bytes.
    const std::string bytes = requestBytes(index, request);
    if (bytes.empty()) {
        dropSocket(index);
        return 0;
    }
    const SocketHandle *h = SRVR_getSocketHandle(index);
    // File reads are traced only while httpTraceCounter is below ten, so that cyclic reads do not
    // flood the log; other kinds are traced each time.
    if (relayTracing() && (kind != RELAY_READFILE || Pevrix.httpTraceCounter < 10)) {
        if (kind == RELAY_READFILE) ++Pevrix.httpTraceCounter;
        SRV_printURL(h->address, h->port, bytes.c_str(), nullptr);
    }
    if (kind == RELAY_CGI) log_append(0, "CGI: %s\n", masked(request.path).c_str());
    if (!sendAll(index, bytes)) {
        err_append(0, "send() failed, try again...\n", nullptr);
        // Dropping the socket first forces a new connection. Otherwise relaySocket could hand back
        // the very one that failed.
        dropSocket(index);
        index = relaySocket(target, kind, buffer, size);
        if (index == 0 || !sendAll(index, bytes)) {
            if (index != 0) dropSocket(index);
            putMessage(buffer, size, "Relay URL: send failed !");
            err_append(0, "%s\n", "Relay URL: send failed !");
            return 0;
        }
    }
    char *body = nullptr;
    int length = 0;
    int status = receiveAnswer(index, &body, &length);
    // A peer that closed before answering: a read is asked once more on a
    // new connection; anything that may change the server's state is not.
    if (status == 0 && SRVR_getSocketHandle(index)->peerClosed != 0 && resendable(kind)) {
        traceLine(" close keep-alive connection due to %d recv() reties\n", 1);
        dropSocket(index);
        index = relaySocket(target, kind, buffer, size);
        // If the new connection or the send fails, status stays 0 and the branch below reports it.
        if (index != 0 && sendAll(index, bytes)) status = receiveAnswer(index, &body, &length);
    }
    if (status == 0) {
        // The index is 0 when the reconnect for the second attempt failed; there is no socket to
        // drop then.
        if (index != 0) dropSocket(index);
        putMessage(buffer, size, "Relay URL: E! recv failed !");
        err_append(0, "%s\n", "Relay URL: E! recv failed !");
        return 0;
    }
    lastData = body;
    lastLength = length;
    // A RELAY_CGI caller gets an empty buffer and finds the answer through
    // SRVR_getPointerToLastData. For the other kinds the copy is cut to the buffer's size and ends
    // at the first NUL.
    if (kind != RELAY_CGI && buffer != nullptr && size > 0) safe_strncpy(buffer, body, size);
    // The unread rest of an answer would be taken for the start of the next one, so the connection
    // is kept only when this one was read to its end. Any status other than 200 closes it as well.
    const bool keep = isKeepAliveEnabled != 0 && index == kept.index && status == 200 && g_http.keepAlive != 0 &&
                      SRVR_answerComplete(index) != 0;
    if (keep) {
        kept.reusable = true;
        SRVR_touchSocket(index, SYS_GetTickCount());
    } else {
        dropSocket(index);
    }
    return relayed(status) ? 1 : 0;
}

// Waiting callers look again every 10 ms. The token is released before the caller looks at the
// last data, so the library lock has to cover that use.
int RelayURL(const char *host, int kind, const char *name, char *buffer, int size) {
    while (relayToken.test_and_set(std::memory_order_acquire)) SYS_Sleep(10);
    const int result = RelayURL_synch(host, kind, name, buffer, size);
    relayToken.clear(std::memory_order_release);
    return result;
}

// --- Single values -------------------------------------------------------------------------

int SRVR_ReadVal(const char *host, const char *name, char *buffer, int size) {
    if (buffer == nullptr || size < 1) return 0;
    const int result = RelayURL(host, RELAY_READVAL, name, buffer, size);
    if (result != 0 && encodingPPO == 0 && CP_isEnabled() != 0) {
        // UTF-8 can be longer than its source, so the conversion needs a second buffer. At most
        // 255 bytes are converted; at four bytes each they make 1020, which fits into 1024 with
        // the NUL.
        char value[256];
        safe_strncpy(value, buffer, sizeof value);
        char converted[1024];
        CP_ansiToUtf8(converted, value, sizeof converted);
        safe_strncpy(buffer, converted, size);
    }
    return result;
}

int SRVR_WriteVal(const char *host, const char *name, char *value, int size) {
    if (value == nullptr || size < 1) return 0;
    // The VUZ client converts what it writes itself: a value is converted
    // once.
    if (remoteServiceId == 10 && vuz_version > 256) return VUZ_writeValues(host, PPO_resolve(name), value);
    // Nothing is sent for any other service, and the result is still 1.
    if (remoteServiceId != 1 && remoteServiceId != 10 && remoteServiceId != 11) return 1;
    if (encodingPPO == 0 && CP_isEnabled() != 0) {
        // The conversion writes over value itself and therefore reads from a copy. After the call
        // the caller's buffer holds the code page text.
        const std::string utf8 = value;
        CP_utf8ToAnsi(value, utf8.c_str(), size);
    }
    if (remoteServiceId == 11) return CODESYS_writeValues(host, PPO_resolve(name), value);
    // Encoding comes after the conversion, so the %-codes stand for code page bytes. The 256 extra
    // bytes are there because the relay returns its answer or message in the same buffer, even
    // when the value is short.
    const std::string text = encoded(value);
    std::vector<char> work(text.size() + 256);
    safe_strncpy(work.data(), text.c_str(), static_cast<int>(work.size()));
    const int result = RelayURL(host, RELAY_WRITEVAL, name, work.data(), static_cast<int>(work.size()));
    if (result == 0) log_append(1, "WriteVal failed !\n", nullptr);
    return result;
}

// --- The PPO list's batch readers -------------------------------------------------------------

// Other services read their values in one request of their own; the
// order and ReadFile pair belongs to the plain CGI service only.
int SRVR_OrderValue(const char *host, const char *order, char *answer, int size, HC_ClientList *list) {
    // Here 1 means that there was nothing to do for this service, not that values were ordered.
    if (remoteServiceId != 1) return 1;
    return SP_orderValues(host, order, answer, size, list);
}

int SRVR_ReadFile(const char *host, const char *file, char *buffer, int size, HC_ClientList *list) {
    if (remoteServiceId != 1) return 1;
    return SP_readValues(host, file, buffer, size, list);
}

int SRVR_VUZ_readValues(const char *host, HC_ClientList *list) { return VUZ_readValues(host, list); }

// Any method but exactly "POST", null included, is sent as GET. The text goes in as the call and
// is overwritten: with the answer for a POST, with an empty string for a GET that was answered.
int SRVR_CgiCall(const char *host, const char *method, char *text, int size) {
    const int kind = method != nullptr && std::strcmp(method, "POST") == 0 ? RELAY_CGI_POST : RELAY_CGI;
    return RelayURL(host, kind, nullptr, text, size);
}

// --- Plain URLs -----------------------------------------------------------------------------

int SRV_httpRequest(const char *method, const char *url) {
    // The result tells whether the request was sent, not how the server answered it.
    if (method == nullptr || url == nullptr) return 0;
    if (std::strncmp(url, "https://", 8) == 0) {
        err_append(0, "Protocol not supported, %s\n", url);
        return 0;
    }
    if (std::strncmp(url, "http://", 7) != 0) return 0;
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) return 0;
    const char *rest = url + 7;
    const char *slash = std::strchr(rest, '/');
    // A host without a slash after it is refused; the root has to be asked for with a single '/'.
    if (slash == nullptr) return 0;
    const std::string host(rest, static_cast<size_t>(slash - rest));
    // A record of its own keeps this answer's facts out of g_http, which the relay consults.
    HttpLastResponse record = {};
    const int index = SRVR_OpenHttpSocket(host.c_str(), &record);
    if (index == 0) return 0;
    std::vector<char> text(std::strlen(slash) * 3 + 1024);
    int sent = 0;
    if (SRVR_composeHttpFileRequest(text.data(), static_cast<int>(text.size()), method, nullptr, slash) > 0) {
        std::string bytes = text.data();
        bytes += Pevrix.http_version != 0 ? "User-Agent: Lumivex/1.5\r\n" : "User-Agent: Travenix/1.0\r\n";
        bytes += "Host: " + host + "\r\n\r\n";
        if (relayTracing()) {
            const SocketHandle *h = SRVR_getSocketHandle(index);
            SRV_printURL(h->address, h->port, bytes.c_str(), nullptr);
        }
        sent = sendAll(index, bytes) ? 1 : 0;
    }
    if (sent != 0) {
        char *body = nullptr;
        int length = 0, status = 0;
        // Only the header and the body bytes that came with it are read. This overwrites the
        // shared buffer, so a last-data pointer from an earlier relay no longer shows its answer.
        SRVR_ReadHttpHeader(index, BufferInRly, SRVR_BUFFER_SIZE, &body, &length, &status);
        log_append_int(0, "nreadData: %d\n", length);
    }
    SRVR_CloseSocket(index);
    return sent;
}

// --- Page parameters ------------------------------------------------------------------------

void SP_loadHtmlParameters(char *buffer) {
    // The defaults are set first, so a page without these parameters does not inherit those of the
    // page before.
    cgiOrderListMaxSize = 1500;
    g_counter = 0;
    buffer[0] = '\0';
    if (HT_readHtmlParameter("cgiOrderListMaxSize", buffer) != 0 && buffer[0] != '\0') {
        // The limit is clamped before it is narrowed to 32 bits: "50" becomes 100, "2000" stays
        // and "5000" becomes 2800. Text that is no number reads as 0 and gives 100; "-1" wraps to
        // a huge value and gives 2800.
        const unsigned long limit = std::strtoul(buffer, nullptr, 10);
        cgiOrderListMaxSize = limit < static_cast<unsigned long>(kOrderListMin)   ? kOrderListMin
                              : limit > static_cast<unsigned long>(kOrderListMax) ? kOrderListMax
                                                                                  : static_cast<int32_t>(limit);
    }
    encodingPPO = 0;
    buffer[0] = '\0';
    if (HT_readHtmlParameter("EncodingPPO", buffer) != 0 && strcasecmp(buffer, "utf-8") == 0) encodingPPO = 1;
}

void Korvid_loadHtmlParameters(char *buffer) {
    if (buffer == nullptr) return;
    SP_loadHtmlParameters(buffer);
    VUZ_loadHtmlParameters(buffer);
}

// --- Portal login ---------------------------------------------------------------------------

namespace {

// Reads and drops an answer's header (its Set-Cookie lines fill the jar).
void readHeaderOf(int index) {
    char header[1024];
    char *body = nullptr;
    int length = 0, status = 0;
    SRVR_readAnswerHeader(index, header, sizeof header, &body, &length, &status);
}

} // namespace

// Acts only when a portal user is set and the URL's path starts with "/remote/". It posts the
// login on one connection and asks for the home page on a second one. The answers' statuses are
// not looked at: failure is reported when httpCookieHeader is empty at the end.
void check_for_tesk_login(const char *url) {
    if (url == nullptr || Pevrix.tesk_user[0] == '\0') return;
    const bool https = std::strncmp(url, "https://", 8) == 0;
    if (!https && std::strncmp(url, "http://", 7) != 0) return;
    const char *rest = url + (https ? 8 : 7);
    const char *slash = std::strchr(rest, '/');
    if (slash == nullptr || std::strncmp(slash, "/remote/", 8) != 0) return;
    if (https) {
        err_append(0, "Protocol not supported, %s\n", url);
        return;
    }
    const std::string host(rest, static_cast<size_t>(slash - rest));
    // Replaces whatever an earlier login left here with the configured cookie.
    safe_strncpy(Pevrix.httpCookieHeader, Pevrix.cookie, sizeof Pevrix.httpCookieHeader);
    // Must come before the connections below, which both take their address from
    // GetRemoteIpAddress.
    if (SetRemoteHost(host.c_str()) == 0) return;
    int index = SRVR_OpenSocket(GetRemoteIpAddress());
    if (index == 0) {
        err_append(0, "Unreachable host\n %s\n", host.c_str());
        return;
    }
    // The password goes in the body, never in a request line a trace shows.
    const std::string body = "user=" + SRVR_encodeQueryPart(Pevrix.tesk_user) +
                             "&password=" + SRVR_encodeQueryPart(Pevrix.tesk_pass);
    // The header announces the length of the encoded body and only waits in the output buffer;
    // SRVR_Flush sends what is still waiting there.
    if (SRVR_PutPostHeader(index, nullptr, "servlet/tesklogin", "application/x-www-form-urlencoded",
                           static_cast<int>(body.size()), nullptr, 0) > 0) {
        SRVR_PutBuffer(index, body.data(), static_cast<int>(body.size()));
        if (SRVR_Flush(index) != 0) readHeaderOf(index);
    }
    SRVR_CloseSocket(index);
    index = SRVR_OpenSocket(GetRemoteIpAddress());
    if (index != 0) {
        char request[1024];
        if (SRVR_WriteGetHeader(index, nullptr, "servlet/teskhome", nullptr, 0, request, sizeof request) > 0)
            readHeaderOf(index);
        SRVR_CloseSocket(index);
    }
    if (Pevrix.httpCookieHeader[0] == '\0') err_append(0, "Login failed on TESK-Portal %s\n", host.c_str());
}

// --- Upload ---------------------------------------------------------------------------------

int SRVR_uploadFileByPath(const char *localPath, const char *remoteName) {
    if (localPath == nullptr || localPath[0] == '\0') return 0;
    FILE *file = LV_FOPEN(localPath, "rb");
    if (file == nullptr) {
        err_append(0, " Unable to open file: %s\n", localPath);
        return 0;
    }
    if (Pevrix.debug_level >= 2) log_append(0, " File: %s\n", localPath);
    const int index = SRVR_OpenSocket(GetRemoteIpAddress());
    if (index == 0) {
        std::fclose(file);
        return 0;
    }
    // Only the file's own name goes to the server, never a folder of this
    // machine.
    std::string name = remoteName != nullptr && remoteName[0] != '\0' ? remoteName : localPath;
    // Both separators count, so "C:\data\a.txt" and "/tmp/a.txt" each become "a.txt". A name that
    // ends in a separator becomes empty and is refused below.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The size is needed before the first body byte because it goes out as the Content-Length.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    int status = 0;
    bool whole = false;
    // ftell returns -1 on failure, and the upper bound keeps the cast to int exact. The 43 is the
    // byte count of the two extra header lines with their line ends, 25 + 18, and has to change
    // with them.
    if (size >= 0 && size < 0x7FFFFFFF && !name.empty() &&
        SRVR_PutPostHeader(index, VM_GetDocumentBase(), name.c_str(), "unknown/unknown", static_cast<int>(size),
                           "Cache-Control: no-cache\r\nPragma: no-cache\r\n", 43) > 0) {
        long copied = 0;
        char piece[1024];
        for (int empty = 0; copied < size && empty < 3;) {
            const size_t n = std::fread(piece, 1, sizeof piece, file);
            if (n == 0) {
                // Three empty reads in a row end the loop, so a file that shrank meanwhile cannot
                // hold it for ever.
                ++empty;
                continue;
            }
            empty = 0;
            SRVR_PutBuffer(index, piece, static_cast<int>(n));
            copied += static_cast<long>(n);
        }
        // The bytes must match the announced length exactly. A file that grew meanwhile can push
        // copied past size, and the upload then fails just like one that was cut short.
        whole = copied == size;
        if (whole && SRVR_Flush(index) != 0) {
            char header[1024];
            char *body = nullptr;
            int length = 0;
            SRVR_readAnswerHeader(index, header, sizeof header, &body, &length, &status);
            if (status == 200 && body != nullptr) {
                // The body points into the local header buffer, which ends with this block, so it
                // is copied to the shared one. It is shorter than 1024 bytes and fits.
                std::memcpy(BufferInRly, body, static_cast<size_t>(length));
                BufferInRly[length] = '\0';
            }
        }
    }
    // The status serves as the error code too; it is 0 when no answer arrived or the upload was
    // not completed.
    if (status != 200) err_append(status, " Failed to upload file:\n %s\n", localPath);
    SRVR_CloseSocket(index);
    std::fclose(file);
    return status == 200 ? 1 : 0;
}

// The panel has no file chooser: the user can choose no file, so the
// upload of a chosen file ends before anything is opened or sent, with or
// without a remote file server.
int SRVR_uploadFile(const char *) { return 0; }

// --- Alarms and trends ----------------------------------------------------------------------

namespace {

// A relay failure -1, an answer "-<digit>..." its number, else 0.
int answerCode(int relayed, const char *answer) {
    if (relayed == 0) return -1;
    // The digit check keeps a lone "-" or "-x" from counting as an error number, while "-12 text"
    // gives -12.
    if (answer[0] == '-' && std::isdigit(static_cast<unsigned char>(answer[1])) != 0) return std::atoi(answer);
    return 0;
}

} // namespace

int Korvid_readAlarm2(const char *query, char *buffer, int size) {
    if (buffer == nullptr || size < 1) return -1;
    // The relay has no request for the alarm services: this read fails.
    const int code = answerCode(RelayURL(nullptr, 10, query, buffer, size), buffer);
    if (code != 0) err_append(code, "cgi-bin/alarm2.exe?%s failed !\n", query != nullptr ? query : "");
    return code;
}

// The result is 1 for success in both versions: Korvid_readAlarm2 answers 0 for success, which is
// turned round here.
int Korvid_readAlarm(int version, const char *query, char *buffer, int size) {
    if (version == 2) return Korvid_readAlarm2(query, buffer, size) == 0 ? 1 : 0;
    if (buffer == nullptr || size < 1) return 0;
    const int result = RelayURL(nullptr, 6, query, buffer, size);
    if (result == 0) err_append(0, "cgi-bin/alarm.exe?%s failed !\n", query != nullptr ? query : "");
    return result;
}

// Here 0 means success. A failed relay gives -1, and an answer that starts with a number such as
// "-3" gives that number.
int Korvid_readTrend(const char *query, char *buffer, int size) {
    if (buffer == nullptr || size < 1) return -1;
    buffer[0] = '\0';
    const int code = answerCode(RelayURL(nullptr, RELAY_TREND, query, buffer, size), buffer);
    if (code != 0) {
        err_append(0, "TR-Error: %s\n", buffer);
        err_append(0, " in /cgi-bin/trend.exe?%s\n", query != nullptr ? query : "");
    }
    return code;
}
