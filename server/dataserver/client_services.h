// The value CGIs: readVal, writeVal and readTimestamp answer one value as
// plain text; auditTrail turns a tagged message into one syslog datagram.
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
// auditTrail: scans the body's tags p, t, h, a and m into a syslog line in
// params and sends it at every m tag to audit_trail_server. Reads nothing
// while audit_trail_server is empty. 1 (0 for a null request); the
// dispatcher answers "Done.".
int CS_AuditTrail(HttpRequestCtx *ctx);

// 1 for names whose values are secrets and never reach the log: "Password"
// and the user passwords ("obrix:TXFS.PSW_USERPASWD[...").
int CS_isSecretName(const char *name);

// Puts the value CGIs into their rows of the dispatcher's table.
void CS_setCgiHandlers(DwsCgiHandlers *handlers);
