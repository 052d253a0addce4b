// The library's HTTP client: three client sockets towards servers of its
// own kind and PLC web servers, requests composed within bounds, answers'
// headers parsed line by line, chunked bodies decoded in place, cookies kept
// per host and port, URL encoding and request traces. Callers hold the
// library lock; every wait ends within its time-out and the calling
// thread's deadline (lvsystem.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/ckbis.h"

// The caller's range record: start and end (-1 open), total of a 206.
struct HttpRange {
    int32_t start;
    int32_t end;
    int32_t reserved;
    int32_t total;
};

// The facts of an answer's header.
struct HttpLastResponse {
    int32_t status;      // 0: no status line
    int32_t minor;       // of "HTTP/1.<minor>"
    int32_t retryAfter;  // seconds of a 503's Retry-After
    int32_t chunked;     // a URL stream's answer is chunked
    int32_t keepAlive;   // the connection may be reused
    int32_t refresh;     // seconds of a Refresh header
    int32_t gzip;        // Content-Encoding: gzip
    char location[260];  // of a redirect, or the url= of a Refresh header
    char challenge[260]; // the WWW-Authenticate (Proxy-Authenticate) value
    char server[41];
    int32_t contentLength; // a URL stream's Content-Length
    char acceptRanges;
    HttpRange *range; // kept when the record is cleared
};
extern HttpLastResponse g_http;
HttpLastResponse *URL_getHTTP(void);
void URL_clearHttp(HttpLastResponse *record);

// One client socket, by index 1..3 (0 is none).
struct SocketHandle {
    uint32_t address; // network order
    uint16_t port;
    int16_t inUse;
    int16_t chunked;
    int16_t lengthKnown;
    uint32_t contentLength;
    int32_t socket;
    uint32_t lastUse;
    CkbisState chunk;
    HttpLastResponse *response;
    uint32_t outCount;
    uint32_t keepAlive;
    // Beside the answer's facts: the host text of the Host header, the body
    // bytes received (before decoding) and whether the peer closed.
    char host[128];
    uint32_t bodyReceived;
    int16_t peerClosed;
};

// The shared answer and output buffers.
inline constexpr int SRVR_BUFFER_SIZE = 280000;
extern char BufferInRly[SRVR_BUFFER_SIZE];
extern char BufferOutRly[SRVR_BUFFER_SIZE];

// errno of the last connect (110 time-out, -1 exception, -10 a name that
// did not resolve), of the last receive wait.
extern int g_connect_err;
extern int g_recv_err;

void SRVR_Initialize(void);
// Closes the kept sockets of the clients (the file fetch's).
void SRVR_destroy(void);

// "host[:port]" (port 0 or none: 80) into an IPv4 address in network order
// and a port; false for null or a name that does not resolve.
bool srvr_resolve_safe(const char *hostAndPort, uint32_t *address, uint16_t *port);
// 1 for a loopback or own address at the server's port (the server the
// library runs in).
int SRV_isThisServer(uint32_t address, uint16_t port);

// Opens a client socket (1..3), 0 on failure. The answer facts go to the
// record (null: g_http). This server itself is refused ("%s is this
// server\n").
int SRVR_OpenHttpSocket(const char *hostAndPort, HttpLastResponse *record);
int SRVR_OpenSocket(const char *hostAndPort);
void SRVR_CloseSocket(int index);
SocketHandle *SRVR_getSocketHandle(int index);
// Records now as the last use; the previous last use.
uint32_t SRVR_touchSocket(int index, uint32_t now);
int SRVR_isValid(int index);
// Closes the index's socket and connects a new one to the same address and
// port; 1 when connected. On failure the index stays handed out without a
// socket, for its owner to close.
int SRVR_reconnect(int index);
// 1 when the answer was read to its Content-Length or its last chunk, so
// the connection can carry the next request.
int SRVR_answerComplete(int index);

// Non-blocking connect within srv_contimeo_ms; 0 or -1 (g_connect_err).
int SRV_connect(int socket, const void *address, unsigned length);
// Send and receive with MSG_NOSIGNAL, waiting by poll within the time-outs:
// sent (all) or -1; received, 0 when the peer closed, -1 on time-out or
// error.
int SRV_send(int socket, const void *bytes, int count);
int SRV_recv(int socket, void *buffer, int count);

// How the client's sends and receives went: calls, those done at once
// ("lucky"), extra send waits, failures, and closed client sockets.
extern uint32_t sta_snd_cnt, sta_snd_lucky, sta_snd_loop, sta_snd_failed;
extern uint32_t sta_rcv_cnt, sta_rcv_lucky, sta_rcv_failed;
extern uint32_t sta_closed;
// The counters as one line, and that line logged.
std::string SRV_statisticText(void);
void srv_print_statistic(void);

// The request line "METHOD /prefix+path HTTP/1.x\r\n" into out: "../" folded
// before the query, converted to the code page unless srv_utf8_en, encoded.
// Its length, or -1 (one error line) when it does not fit.
int SRVR_composeHttpFileRequest(char *out, int size, const char *method, const char *prefix, const char *path);
// Appends the common headers for the index's host; false when they do not
// fit (the text is left as it was).
bool appendCommonHttpHeadersKeepAlive(int index, char *text, int size, int keepAlive);
// Composes and sends a request without body; the extra header lines are
// closed by the blank line. The bytes sent, 0 when the index is not in use,
// the request did not fit (one error line) or sending failed.
int SRVR_WriteHttpHeader(int index, const char *method, const char *prefix, const char *path, const char *extra,
                         int extraLength, char *buffer, int size);
int SRVR_WriteGetHeader(int index, const char *prefix, const char *path, const char *extra, int extraLength,
                        char *buffer, int size);

// A POST header (request line, common headers, Content-Type, Content-Length,
// the extra lines) composed into the output buffer after what waits there
// is sent; the body follows with SRVR_PutBuffer and goes with SRVR_Flush.
// The output count, 0 when the index is not in use or the header did not
// fit.
int SRVR_PutPostHeader(int index, const char *prefix, const char *path, const char *contentType, int contentLength,
                       const char *extra, int extraLength);
// Appends to the output buffer, sending what waits first when the bytes
// would pass 279,999; more than that at once is sent directly.
void SRVR_PutBuffer(int index, const void *bytes, int count);
// Sends the output buffer: 1 when it was empty or sent (then emptied), 0
// when sending failed (the output is kept).
int SRVR_Flush(int index);
// Sends at once; the bytes sent, 0 when the index is not in use or sending
// failed ("SRVR_WriteBuffer: send failed !\n").
int SRVR_WriteBuffer(int index, const void *bytes, int count);

// Receives an answer's header into buffer (size - 1 bytes and a NUL), drops
// an interim 100 answer and parses it; the body bytes that came with it are
// at *body (decoded when chunked). Waits at most waitMs in all and ends at
// once when the peer closed. The bytes received, 0 when none came; *status
// 0 when no complete header with a status line arrived.
int SRVR_ReadHttpHeader(int index, char *buffer, int size, char **body, int *bodyLength, int *status);
// The same in attempts (at once, then after 10, 100 and 1000 ms) within
// soc_rcvtimeo_ms in all; ends at once when the peer closed.
int SRVR_readAnswerHeader(int index, char *buffer, int size, char **body, int *bodyLength, int *status);
// Receives body bytes (never past the Content-Length), chunked coding
// removed; 0 when the peer closed or nothing was decoded yet, -1 on a
// time-out or error.
int SRVR_ReadBuffer(int index, void *buffer, int size);
// 1 when the index is not in use, or its chunked answer's last chunk and
// trailer were read.
int SRVR_isFinished(int index);
// Receives of a chunked body that may in a row bring framing and no data
// before the body counts as broken (a peer that sends only sizes, extensions
// or trailer lines would otherwise hold the reader for ever).
inline constexpr int SRVR_FRAMING_ONLY_READS = 64;

// The facts of a header (the text up to and including its empty line),
// parsed line by line; cookies go to the jar of jarKey ("a.b.c.d:port",
// null: none). Used by SRVR_ReadHttpHeader and the fuzz target.
struct HttpHeaderFacts {
    int status;
    int minor;
    int lengthKnown;
    uint32_t contentLength;
    int chunked;
    int keepAlive; // -1 not said, 0 close, 1 keep-alive
    int lengthBad; // a Content-Length that is not a number of 0..2^31-1
};
void SRVR_parseHeader(const char *text, int length, HttpHeaderFacts *facts, HttpLastResponse *record,
                      const char *jarKey);

// --- Cookies, one jar per "a.b.c.d:port" (at most 32 each) -------------------------------
// Adds or replaces; 1 when kept.
int LV_addCookie(const char *jarKey, const char *name, const char *value);
// "n=v; n2=v2;" of the jar into out; the jar of the remote server starts
// with the pairs of the setting cookie.
void LV_rebuildCookies(const char *jarKey, char *out, int size);
void LV_clearCookies(void);
// The jar key of a socket's peer.
void SRVR_jarKey(uint32_t address, uint16_t port, char *out, int size);

// --- URL encoding, in place within size bytes; null (text unchanged) when
// the result would not fit ------------------------------------------------------------------
// While the start page's special-character flag (VM_encodeSpecialChar) is
// set, paths and texts are %-encoded; otherwise blanks become '+'.
char *URL_encode_p(char *text, int size, int keepPlus, int pathOnly);
char *URL_encode(char *text, int size);
char *URL_encode_path(char *text, int size);
char *URL_encode_cgi(char *text, int size);

// Logs "METHOD: http://a.b.c.d[:port]/target" with everything after '?'
// as "****".
void SRV_printURL(uint32_t address, unsigned port, const char *requestLine, const char *method);

// --- The remote server's kind: which services its start page's applet names ---------------
// 1 plain CGI service, 10 VUZ service, 11 CODESYS web visualisation.
extern int32_t remoteServiceId;
// The ".cgi" forms of the value CGIs instead of ".exe".
extern int32_t useCgiExtension;
// 1 keeps the client's connections open between requests.
extern int32_t isKeepAliveEnabled;

// Sets the vendor code (TargetTypeNr) and the service from the applet name;
// names of services this library cannot speak are reported. Answers 0.
int Korvid_setServiceId(const char *name);
int Korvid_getServiceId(void);
void Korvid_useCgiExtension(void);
// The value API's own parameters of the start page (buffer: 256 bytes of
// work space).
void Korvid_loadHtmlParameters(char *buffer);
