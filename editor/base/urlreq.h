// Socket streams over the body of an HTTP answer (handles 4096, 4097) and
// the opening of an HTTP request as such a stream.
#pragma once

#include "editor/base/srvr_relay.h"

// Binds a stream to a client socket index; 4096 or 4097, 0 when the index is
// 0 or both streams are open.
int BISL_open(int clientSocket);
// The next body byte, -1 at the body's end (its Content-Length or last
// chunk, or the peer's close without either) or for a bad handle.
int BISL_getChar(int handle);
// Up to count body bytes (null buffer: skipped); the bytes copied.
int BISL_read(int handle, void *buffer, int count);
// Closes the export file and the socket; -1 for a bad handle.
int BISL_close(int handle);
int BISL_getSocket(int handle);

struct UrlRequest {
    const char *host; // "host[:port]"
    const char *path;
    const char *prefix;
    int handle; // out: the stream
    HttpLastResponse *response;
    const char *method; // null: "GET"
    const char *body;   // extra header text, null none
};
// Sends the request and opens its answer's body as a stream: 0; -1 when
// nothing could be sent or the answer is not 200 or 206; -5 when no stream
// is free ("Failed to open BIS, BIS_open()!\n").
int URL_openRequest(UrlRequest *request);
void URL_close(UrlRequest *request);
