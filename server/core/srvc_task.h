// The web server's TCP layer: the accept loop on httpd_port with its ring of
// 100 client connections, the per-connection loop that cuts the received
// bytes into requests for the request processor, and the connection
// callbacks of the request context.
//
// Everything here runs on the web-server thread, one connection and one
// request at a time, except SRVC_Shutdown and the two flags below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "server/core/dwebserv.h"

constexpr int SRV_MAX_CONNS = 100;
constexpr uint32_t SRV_IDLE_CLOSE_MS = 120000;

// The accept loop's exit flag: 0 while it runs; SRVC_Shutdown sets it, and
// the loop sees it within one poll (at most srv_mini_sleep ms).
extern std::atomic<int> srv_exit;
// The listener's state: 0 not listening (before and after the loop), 1
// listening, -1 failed (port out of range, bind retries exhausted or stopped,
// listen failed).
extern std::atomic<int> SRV_Initialized;
// Milliseconds the loop waits for input when no connection has any.
extern int srv_mini_sleep;

// The request processor: handles the request whose first line is in
// ctx->bufIn and returns the bytes still waiting in ctx->bufOut, which the
// loop sends after it returns. Until the HTTP request processor is installed
// the built-in one answers nothing and closes the connection (status 1).
typedef int (*SrvRequestProcessor)(HttpRequestCtx *ctx);
// Installs the processor; null restores the built-in one.
void SRV_setRequestProcessor(SrvRequestProcessor processor);

// The accept loop; returns when srv_exit is set or when it cannot listen.
void ServerConnectTask(int port);
// Accepts at most one new connection into the ring and returns a ring socket
// with pending input (its slot in *slot), or -1 when none has. Closes
// connections idle for more than SRV_IDLE_CLOSE_MS on the way.
int SRV_accept(int listenSocket, struct sockaddr_in *address, socklen_t *addressLength, int *slot);
// The first free slot from `start` (0 when above 99); when all are taken,
// the least recently active connection is closed and its slot returned.
int SRV_getNextFreeSocket(int start);
// 1 when the socket has input or a pending end of stream; 0 otherwise. A
// socket that reports an error or urgent data is closed and its slot freed.
int SRV_isReadable(int socket, int slot);
// Serves the requests that have arrived on one readable connection without
// waiting for input: a request that has not fully arrived is held for the
// connection and taken up again when more bytes come. A request is whole
// with its head (up to its empty line, or as much as fills the input buffer)
// and the body its Content-Length announces when head and body fit in the
// input buffer. One that has been coming in for longer than soc_rcvtimeo_ms
// is dropped (the accept loop closes such connections on its own). Only the
// processor may still wait, for a body the loop does not wait for: one
// larger than the buffer, one framed otherwise, or one the client sends only
// after "100 Continue". 0 keeps the connection; -1 the first receive failed;
// -2 the peer closed, a later receive failed, the first line did not fit or
// the request came too slowly; 1 the reply carried no length; any other
// value the connection-error field of the context.
int ServerTask(int socket);

// The request context's connection callbacks on the connection being served.
// Receives at most `size` bytes into buffer + offset and terminates them;
// 0 at the end of input or on failure.
int SRVR_readNextBlockTCP(char *buffer, int offset, int size);
// Sends `size` bytes; any result below `size` marks the connection failed,
// and nothing more is sent on it.
int SRVR_writeTCP(const char *buffer, int offset, int size);
// A reply's head (headLength bytes, may be 0) followed by `count` bytes of
// the file from `offset` on, the file's bytes straight from the file to the
// connection. Returns the file bytes sent: fewer when the file ended early
// (the connection stays sound) or the connection failed (marked as
// SRVR_writeTCP marks it).
long SRVR_sendFileTCP(const char *head, int headLength, int fd, long offset, long count);

// Every 50th call (from the first), at debug_level above 3, logs the
// receive and send counters.
void srv_print_statistic(void);
// Logs "Stop SCADA-Ostrel...\n" and sets srv_exit.
void SRVC_Shutdown(void);
// Shuts a socket down both ways and closes it; 1 when the close succeeded.
int SRV_shutdown(int socket);

// Ring maintenance (slots 0..99).
int SRV_closeSocketHan(int slot);  // -1 for another slot or a free one; else close's result
int SRV_closeAllSocketsHan(void);  // the number of connections closed
void SRV_touchSocketHan(int slot); // last activity = now
int SRV_getNrOfFreeSockets(void);

// Sets SO_RCVTIMEO and SO_SNDTIMEO and reads them back, reporting failures.
void SRV_setSoTimeout(int socket, uint32_t receiveMs, uint32_t sendMs);

// Header lines as the request processor reads them, shared with the loop
// that waits for announced bodies so that both agree on what a head says.
// Whether a line of `length` bytes begins with `name` (any case).
bool SRV_headerLineIs(const char *line, size_t length, const char *name);
// The value behind a header name of nameLength bytes: blanks and tabs
// around it and the line end dropped.
void SRV_headerValue(const char *line, size_t length, size_t nameLength, const char **begin, const char **end);
// The method a text starts with, followed by a blank: 1 "GET", 2 "POST",
// 3 "HEAD", 0 none. Reads no byte behind a terminating zero.
int SRV_methodOf(const char *text);
// The first CR LF CR LF of `length` bytes, or null.
const char *SRV_findHeadEnd(const char *data, size_t length);
// 1 to 18 decimal digits and nothing else; -1 otherwise.
long SRV_headerDecimal(const char *begin, const char *end);
