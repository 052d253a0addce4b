// The value CGIs: readVal, writeVal and readTimestamp answer one value as
// plain text; OrderValues stores a list of names as an order on the RAM disk,
// and ReadFile answers the order's current values as "name=value" lines;
// auditTrail turns a tagged message into one syslog datagram.
// Every handler runs on the web-server thread under the request lock, reads
// its request from the request context filled by the dispatcher, and writes
// its whole answer with an exact Content-Length.
#pragma once

#include "server/core/dwebserv.h"

// The UDP port of the audit-trail collector (syslog).
inline constexpr int CS_AUDIT_TRAIL_PORT = 514;

// readVal: the URL-decoded name of varName read through the data server and
// answered as text (also when the read failed: its error text or nothing).
// 1, or 0 for a null request or when hCS_Mutex could not be taken (then
// nothing is answered).
int CS_readValue(HttpRequestCtx *ctx);
// writeVal: the URL-decoded value of params written to the URL-decoded name
// of varName, and answered as the data server left it (in UTF-8, or
// "[name] not found!"). 1, or 0 as readVal.
int CS_writeValue(HttpRequestCtx *ctx);
// readTimestamp: the seconds since 1970, answered as text. 1 (0 for a null
// request).
int CS_readTimestamp(HttpRequestCtx *ctx);
// OrderValues (GET: the query "order+dummy+number+name+name...", POST: the
// same as the body): the names, read once through the data server, go into
// the RAM-disk order file "<order>.req", each followed by a blank. 1 when the
// order file was made (the dispatcher answers "Done."), else 0 (500): no
// order name, one too long for the RAM disk, no room there, or a symbol of
// the tokenizer's whole length (no order file is then left).
int CS_OrderValues(HttpRequestCtx *ctx);
// ReadFile: builds the RAM-disk file named by fileName from the order its
// name begins with (CS_ReadFile2 with the request's value field).
int CS_ReadFile(HttpRequestCtx *ctx);
// Refreshes the data server and builds the result file (CS_createTxtFile)
// under hCS_Mutex; below 0 when it failed.
int CS_ReadFile2(const char *fileName, char *valueBuffer);
// The result file `fileName`: one line "name=value\n" per name of the order
// file named by the text before the first '.' of fileName (at most 250
// characters) and ".req", the value read with the URL-decoded name into
// valueBuffer (at least 256 bytes; CR and LF become blanks). The number of
// lines less one, or -1 when there is no order file, no name in it, or the
// file cannot be written; a failed result file is deleted.
int CS_createTxtFile(const char *fileName, char *valueBuffer);
// The OrderValues tokenizer: the next symbol into token, ended after a CR,
// LF, tab, blank, '+' or '?', a NUL, the end of input (inputEnd set) or 2919
// characters. A '?' stays at the symbol's end; a symbol beginning with '+'
// keeps its stop character (a lone "+" is a separator); any other stop
// character, a NUL or the 2919th character goes back to the input. 0 when
// the length cut the symbol, else 1.
int CS_getNextSymbol(HttpRequestCtx *ctx);
// auditTrail: scans the body's tags p, t, h, a and m into a syslog line in
// params and sends it at every m tag to audit_trail_server. Reads nothing
// while audit_trail_server is empty. 1 (0 for a null request); the
// dispatcher answers "Done.".
int CS_AuditTrail(HttpRequestCtx *ctx);

// 1 for names whose values are secrets and never reach the log: "Password",
// the editor's "WREL.Password" and the user passwords
// ("obrix:TXFS.PSW_USERPASWD[...").
int CS_isSecretName(const char *name);

// Puts the value CGIs, VUZReadValues and the data server's refresh before it
// into their rows of the dispatcher's table.
void CS_setCgiHandlers(DwsCgiHandlers *handlers);
