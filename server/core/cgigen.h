// The CGI of every "cgi-bin/" name that no fixed CGI answers: names ending
// in ".htm" or ".html" are HTML templates (htmlpars), every other name gets
// no answer. Either way the connection closes after the request: a template
// answer carries no Content-Length.
#pragma once

struct HttpRequestCtx;

// Marks the reply no-cache and the connection for closing; for a template
// name calls cgiSendHtmlFile with the name behind "cgi-bin/". A name that
// climbs above the HMI folder only sets status 404. Returns 1.
int CGIGenerator(HttpRequestCtx *ctx, const char *parameters);
