// Helpers of the server's HTTP client: reading an answer's header, decoding
// a chunked body in place, matching header values, and tracing request URLs.
#pragma once

#include "common/ckbis.h" // getHeaderEnd, tag_cmp, CkbisState

#include <cstdint>
#include <netinet/in.h>

// Finds the end of an HTTP answer's header (the first LF LF, CR CR or
// CR LF CR LF) in `length` bytes. *bodyPointer is set to null first; with at
// least 12 bytes beginning with "HTTP/1.<n> <code>", *status receives the
// code. Returns:
//  - code 400 or more: 1, body behind the header's end (or the data's end);
//  - code 100: 0, body at the next answer's 'H' when one follows the header;
//  - otherwise 1 with the body behind the header's end, or 0 without an end.
int getPointerToData(char *buffer, int length, char **bodyPointer, int *status);
// Traces a request URL: "%s: " with the method, "http://" with the dotted
// address, ":%u" with a port other than 80, and the request line's second
// word, its query masked for "cgi-bin/" targets.
void SRV_printURL(struct in_addr address, unsigned port, const char *requestLine, const char *method);
