// CGI parameters and the plain-text answers of the CGIs: the query parser
// with its process-wide table, the error-code answer, the one-line answer
// and the answer made of a RAM-disk file.
//
// The process-wide table and the writers belong to the request being served:
// only the web-server thread uses them, under hDWEB_Mutex.
#pragma once

struct HttpRequestCtx;

constexpr int TXW_MAX_CGI_PARAMS = 30;
constexpr int TXW_CGI_TEXT = 256; // name and value: at most 255 characters

struct TXW_CGIParam {
    char name[TXW_CGI_TEXT];
    char value[TXW_CGI_TEXT];
};
struct TXW_CGIParamList {
    TXW_CGIParam param[TXW_MAX_CGI_PARAMS];
};

// URL-decodes the query in place (encoded '&' and '=' then separate too),
// clears the table and stores "name=value" pairs separated by '&': a pair
// without '=' or with an empty name, an empty value followed by more pairs,
// or a 31st pair ends the parse (an empty value's name stays stored). Names
// and values are cut to 255 characters. The count becomes the number of
// pairs stored.
void TXW_parseCGIQuery(TXW_CGIParamList *table, char *query);
// The value of the first slot whose name equals `name` (case-sensitive), or
// null.
const char *TXW_getCGIParamValue(const TXW_CGIParamList *table, const char *name);
// 1 when the last parse into this table had to cut the value of the slot
// that TXW_getCGIParamValue finds for `name`; a cut value may name something
// else than the client meant.
int TXW_isCGIParamValueCut(const TXW_CGIParamList *table, const char *name);
TXW_CGIParamList *TXW_getCGIListPtr(void);
// The pairs of the last parse.
int TXW_getActualNumberOfCGIParams(void);

// "HTTP/1.1 200 OK" (no-cache), text/plain, the code ("%i") and CR LF.
void KorvidCGIErrorCodeReturn(HttpRequestCtx *ctx, int code);
// The same answer with the text and CR LF; nothing when either is null.
void TXW_sendHTTPResponse(HttpRequestCtx *ctx, const char *text);
// The head of such an answer with the given Content-Length.
void TXW_writeHTTPHeader(HttpRequestCtx *ctx, long length);
// Sends a RAM-disk file as a plain-text answer and deletes it (with a null
// ctx it is only deleted). 1 when sent; 0 when the name is null or empty or
// the file does not open (then it stays). A file that ends before its size
// closes the connection after the answer.
int TXW_sendAndDeleteRamdiskFile(HttpRequestCtx *ctx, const char *name);
// The answer file of a list CGI: as above, retrying every 2 ms (200 times
// while the server runs) while the file is still open for writing; an empty
// file is answered "End". 0 when it does not open.
int TXW_sendRamdiskAnswer(HttpRequestCtx *ctx, const char *name);
