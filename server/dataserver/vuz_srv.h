// The server side of the VUZ value protocol: a POSTed XML body with a list of
// name elements (<n>...</n>) and value elements (<v>...</v>) is answered with
// the same bytes, each non-empty name element followed by <v>, its current
// value and </v>; a value element writes the value to the name read last.
//
// The answer is built in the RAM disk file "VUZReadValues.tmp" so that it
// carries an exact Content-Length; the file is deleted once sent. When that
// file cannot be created, the body is echoed as it is read, without a
// length, and the connection closes after it.
#pragma once

#include <cstddef>

struct HttpRequestCtx;

// The parser's states that the caller acts on (and resets to 0).
inline constexpr int VUZ_NAME_DONE = 19;  // "</n>" read: the name is complete
inline constexpr int VUZ_VALUE_DONE = 29; // "</v>" read: the value is complete
inline constexpr int VUZ_BODY_END = 999;  // "</body>" read

// A name holds at most 255 characters, a value at most 4095; a longer one
// drops its item.
inline constexpr int VUZ_NAME_SIZE = 256;
inline constexpr int VUZ_VALUE_SIZE = 4096;

// The parser between two bytes. The texts stay terminated after every byte.
struct VuzParser {
    int state;
    int count;   // characters of the element text being read
    char *name;  // VUZ_NAME_SIZE bytes: the name read last
    char *value; // VUZ_VALUE_SIZE bytes
};

// One body byte (0..255) through the parser; returns the new state, also
// left in parser->state. '&' entities are not decoded here.
int VUZ_entry(VuzParser *parser, int byte);
// "&gt;", "&lt;" and "&amp;" replaced by '>', '<' and '&' in place, left to
// right, each once ("&amp;lt;" becomes "&lt;"); any other '&' stays.
void VUZ_decode(char *text);

// The data server as the answer uses it (DS_readVal and DS_writeVal in the
// server; tests and the fuzz target stand in for it).
struct VuzDataServer {
    int (*readVal)(const char *name, char *value);
    int (*writeVal)(const char *name, char *value);
};

// Where the answer's bytes go; write answers false when they could not be
// written.
struct VuzOutput {
    void *context;
    bool (*write)(void *context, const char *data, size_t length);
};

struct VuzEcho {
    VuzParser parser;
    const VuzDataServer *dataServer;
    VuzOutput output;
};

// One body byte: parsed, echoed, then a completed non-empty name decoded,
// read and its value element inserted, or a completed value decoded and
// written to the name read last (when there is one). Returns the state the
// byte led to (VUZ_BODY_END ends the body), or -1 when the output failed.
int VUZ_echoByte(VuzEcho *echo, int byte);

// VUZReadValues (POST): answers the request's body as above, one request at
// a time and only while the server listens. Returns the body bytes handled,
// or 0 when nothing was answered (the dispatcher answers 404): a
// Content-Length of 0, a body that ends before "</body>", a RAM disk that
// fills, or no Content-Length and no RAM-disk file. The echo without length
// sets the request's status to 1.
int VUZ_ReadValues(HttpRequestCtx *ctx);
