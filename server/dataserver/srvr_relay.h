// The server's HTTP client: a table of connection records addressed by an
// index 1..999, request writers, the answer reader with its chunk decoder,
// URL encoding, and connect, receive and send on non-blocking sockets with
// the time-outs of the settings.
//
// Each exchange has a connection of its own: open, send one request, read
// the answer, close. hSocket_Mutex guards the allocation of records only;
// an opened record belongs to the thread that opened it until that thread
// closes it. Records that keep the default buffers share the relay buffers
// (a receive buffer of SRVR_BUFFER_IN_SIZE and an output buffer of
// SRVR_BUFFER_OUT_SIZE bytes), so exchanges on such records must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "server/core/lvsystem.h"
#include "server/dataserver/srvr_utils.h"

inline constexpr int SRVR_MAX_SOCKETS = 1000; // index 0 is never handed out
inline constexpr int SRVR_BUFFER_IN_SIZE = 655350;
inline constexpr int SRVR_BUFFER_OUT_SIZE = 65535;

// The relay buffers that every opened record gets; the HTTP-CGI driver sets
// them again before each of its requests.
extern char SCADA_BufferInRlyArray[SRVR_BUFFER_IN_SIZE];
extern char SCADA_BufferOutRlyArray[SRVR_BUFFER_OUT_SIZE];

// One connection record. A free record is all zero with sock -1.
struct RelaySocketHandle {
    uint16_t inUse;
    uint16_t chunked;          // the last answer is chunked
    uint16_t hasContentLength; // the last answer carried a valid Content-Length
    int32_t contentLength;
    uint32_t address;          // IPv4, network byte order
    uint32_t port;
    int32_t sock;              // -1: none
    CkbisState chunkState;     // carried from read to read of one body
    char *bufIn;               // the caller's receive buffer
    // Output buffer of the request writers; whoever points it elsewhere
    // gives it SRVR_BUFFER_OUT_SIZE bytes.
    char *bufOut;
    int32_t bufOutFill;
};

// --- Table and lock ---------------------------------------------------------
// 1 when the mutex was taken (no time-out), 0 for a null handle or a failed
// lock (the reason is traced).
int SYNC_SOCKETHDL_CRITICAL_ENTER(SysMutexHandle mutex);
void SYNC_SOCKETHDL_CRITICAL_EXIT(SysMutexHandle mutex);
// Sets every record free once; needs hSocket_Mutex. The openers do the same
// on first use.
void SRVR_Initialize(void);
int getSrvInitialized(void);
// The record of an index 1..999, else null.
RelaySocketHandle *SRVR_getSocketHandle(int index);

// --- Connections ------------------------------------------------------------
// "host", "host:port" or "a.b.c.d[:port]" → an index 1..999 with a connected
// socket, 0 on failure (no free record, unknown host, refused, time-out);
// a failure leaves the record free. The record gets the relay buffers.
int SRVR_OpenSocket(const char *hostText);
// Fills the address (network byte order) and port (80 when none or 0, else
// the number modulo 65536). 1 when the host was found; 0 leaves the address
// at 255.255.255.255 (or 0 for a null text).
int srvr_resolve(const char *hostText, uint32_t *address, uint32_t *port);
// A connected non-blocking TCP socket, -1 on failure (logged).
int OpenSocket(uint32_t address, uint32_t port);
// Closes the record's socket and frees the record: 1 when a socket was
// closed, else 0.
int SRVR_CloseSocket(int index);
int SRVR_CloseSocket_l(int sock);
int SRV_socket(int domain, int type, int protocol);
int SRVR_parseSetCookies(void); // 0, keeps no cookies

// --- Requests ---------------------------------------------------------------
// Writes "<method> /<path> HTTP/1.x\r\n" into dst: a path beginning with '/'
// drops that '/' and the prefix; "../" folded with the segment in front of
// it (before any '?' only); URL-encoded in path mode. Null when it does not
// fit in dstSize bytes.
char *SRVR_composeHttpFileRequest(char *dst, size_t dstSize, const char *method, const char *prefix,
                                  const char *path);
// Composes the GET header in buffer and sends it, ending it with the caller's
// extra header lines. Bytes sent; below 1 on failure (a failed send logs,
// closes the connection and frees the record).
int SRVR_WriteGetHeader(int index, const char *prefix, const char *path, const char *extra, int extraLength,
                        char *buffer, int bufferSize, const char *host);
int SRVR_WriteHttpHeader(int index, const char *method, const char *prefix, const char *path, const char *extra,
                         int extraLength, char *buffer, int bufferSize, const char *host);
// Composes the POST header in bufOut. Bytes pending in bufOut; 0 when the
// record is not in use or a send failed (connection closed).
int SRVR_PutPostHeader(int index, const char *prefix, const char *path, const char *contentType,
                       int contentLength, const char *extra, int extraLength, const char *host);
// Appends to bufOut, sending what is pending when it would overflow; data
// larger than the buffer is sent directly.
void SRVR_PutBuffer(int index, const char *data, int length);
// Sends what bufOut holds; bufOutFill becomes 0.
void SRVR_Flush(int index);
int SRVR_WriteBuffer(int index, const char *data, int length);
// Appends the User-Agent, Host (when host is not empty) and Connection
// lines to the text in dst (dstSize bytes); 0 when they do not fit (dst
// unchanged), else 1. The context is not used.
int appendCommonHttpHeaders(void *context, char *dst, size_t dstSize, const char *host);

// --- Answers ----------------------------------------------------------------
// Receives the answer's header (skipping interim 100 answers) into buffer,
// at most size - 1 bytes, ended by a NUL. *bodyLength is -1 unless the
// header's end arrived (then the body bytes received with it, chunk framing
// removed, at *bodyPointer); *status is the status code, 0 without one.
// Returns the bytes held in buffer.
int SRVR_ReadHttpHeader(int index, char *buffer, int size, char **bodyPointer, int *bodyLength, int *status);
// One receive of at most size body bytes, chunk framing removed: the bytes
// in buffer, 0 when the peer closed or the last chunk was read, -1 on a
// time-out or error.
int SRVR_ReadBuffer(int index, char *buffer, int size);
// 0 outside 1..999; 1 for a free record; for an answer in use: 1 once the
// last chunk of a chunked body was read, else 0.
int SRVR_isFinished(int index);

// --- URL encoding, in place -------------------------------------------------
// Each encoded byte becomes '%' and two lower-case hex digits. Returns text,
// or null when the result would not fit in size bytes (text unchanged).
//  - pathMode and text beginning with "cgi-bin/": blanks become '+', bytes
//    below 32 are encoded, nothing else changes;
//  - not pathMode: '%', '/', '\\', '=', '?', '&', ';' and ('+' unless
//    keepPlus) are encoded;
//  - then blanks become "%20" and bytes below 32 or above 127 are encoded.
char *URL_encode_p(char *text, size_t size, int keepPlus, int pathMode);
char *URL_encode(char *text, size_t size);      // a value: keepPlus 0, pathMode 0
char *URL_encode_path(char *text, size_t size); // keepPlus 1, pathMode 1
// '%', '/', '\\', '=', '?', '&' and '+' encoded, blanks become '+', bytes
// below 32 or above 127 encoded.
char *URL_encode_cgi(char *text, size_t size);
// Removes every "../" of the part before '?' together with the segment in
// front of it; returns path.
char *VM_parseDirTraversal(char *path);

// --- Socket callbacks of the buffered streams (plain sockets) ---------------
int SOC_OpenSocket(const char *hostText); // socket or -1
int SOC_CloseSocket(int sock);
// A failed write shuts the connection down; the descriptor stays the
// caller's to close.
int SOC_WriteBuffer(int sock, const char *data, int length);
// A failed write shuts the connection down and, when closedFlag is given,
// closes the descriptor and sets *closedFlag to 1.
int SOC_WriteBuffer_ClosedFlag(int sock, const char *data, int length, int *closedFlag);
int SOC_ReadBuffer(int sock, char *buffer, int size);

// --- Non-blocking primitives --------------------------------------------------
// MSG_NOSIGNAL is added to every send and receive.
// 0 connected, -1 failed (any error but EINPROGRESS or EINTR at once).
int SRVR_connect(int sock, const struct sockaddr *address, socklen_t addressLength);
// Bytes received, 0 when the peer closed, -1 on a time-out (errno
// ETIMEDOUT) or error.
int SRVR_recv(int sock, char *buffer, int length, int flags);
// Bytes sent (fewer when the connection reports an error or closes), -1 on
// a time-out (errno ETIMEDOUT) or error.
int SRVR_send(int sock, const char *buffer, int length, int flags);
void SRVR_NonBlock_SetConnectTimeout(uint32_t ms);
void SRVR_NonBlock_SetReceiveTimeout(uint32_t ms);
void SRVR_NonBlock_SetSendTimeout(uint32_t ms);
// Copies soc_contimeo_ms, soc_rcvtimeo_ms and soc_sndtimeo_ms of the settings.
void SRVR_resetTimeouts(void);
