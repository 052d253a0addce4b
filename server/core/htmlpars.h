// HTML templates: an HMI page sent with the current values of the data
// server filled in. A marker "%%name" (ended by a blank, '%', tab, LF or CR,
// which is swallowed) becomes the variable's value as it stands, so a page
// may emit markup through it; a text input field whose name is a variable
// gets a VALUE attribute with the value, escaped for the attribute. Form
// pairs sent with the page are written into the data server first.
//
// Runs on the web-server thread under hDWEB_Mutex.
#pragma once

struct HttpRequestCtx;

// Writes the form pairs of `parameters` (when not null) into the data
// server, then sends the template named by the last segment of `name` (after
// the last '/' or '\'), opened through the RAM disk: "HTTP/1.1 200 OK", the
// common headers, "Content-Type: text/html" and the page, without a length;
// a template that does not open gets a bare 404 with a zero length. Returns 1
// when the pairs proved the service password (then nothing is sent), else 0.
int cgiSendHtmlFile(HttpRequestCtx *ctx, const char *name, const char *parameters);
// Writes a text into the reply.
void streamOut(HttpRequestCtx *ctx, const char *text);
