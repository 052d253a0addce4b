#include "server/dataserver/vuz_srv.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/dataserver/dataserv.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The answer under construction; its name is fixed because VUZ requests are
// serialised by their lock.
constexpr char kAnswerFile[] = "VUZReadValues.tmp";
constexpr int kNameMax = VUZ_NAME_SIZE - 1;
constexpr int kValueMax = VUZ_VALUE_SIZE - 1;
// The answer file is filled in runs of this size, and sent in pieces of at
// most kSendPiece bytes; kEmptyReadsMax reads in a row that bring nothing
// end the sending.
constexpr size_t kFileRun = 1024;
constexpr int kSendPiece = 1023;
constexpr int kEmptyReadsMax = 10;

const VuzDataServer kDataServer = {DS_readVal, DS_writeVal};

int debugLevel(void) { return VARN_getDebugLevel(); }

// --- The parser --------------------------------------------------------------------

// Appends n bytes to the element text; false (nothing appended) when it
// would pass `max` characters.
bool appendText(char *text, int *count, int max, const char *bytes, int n) {
    if (*count + n > max) return false;
    std::memcpy(text + *count, bytes, static_cast<size_t>(n));
    *count += n;
    text[*count] = '\0';
    return true;
}

// The states of one element, from `base`: +1 in its text, +2 after a '<',
// +3 after "</", +4 after "</" and the element's letter, +9 complete. Text
// that turns out not to close the element goes back into it; a '<' that ends
// such text stays pending, as it may start the closing tag. -1 when the text
// would pass `max` characters.
int elementStep(VuzParser *p, int base, char letter, char *text, int max, int byte) {
    const char b = static_cast<char>(byte);
    int keep = 0; // the pending bytes of the tag that did not close
    switch (p->state - base) {
    case 1:
        if (byte == '<') return base + 2;
        return appendText(text, &p->count, max, &b, 1) ? base + 1 : -1;
    case 2:
        if (byte == '/') return base + 3;
        keep = 1;
        break;
    case 3:
        if (byte == letter) return base + 4;
        keep = 2;
        break;
    case 4:
        if (byte == '>') return base + 9;
        keep = 3;
        break;
    default:
        return 0;
    }
    char run[4] = {'<', '/', letter, '\0'};
    int n = keep;
    if (byte != '<') run[n++] = b;
    if (!appendText(text, &p->count, max, run, n)) return -1;
    return byte == '<' ? base + 2 : base + 1;
}

} // namespace

int VUZ_entry(VuzParser *p, int byte) {
    if (p == nullptr) return 0;
    if (p->state == 0) p->count = 0;
    static constexpr char kBody[] = "body";
    int next = 0;
    switch (p->state) {
    case 0:
        next = byte == '<' ? 1 : 0;
        break;
    case 1:
        next = byte == 'n' ? 10 : byte == 'v' ? 20 : byte == '/' ? 100 : 0;
        break;
    case 10:
    case 20:
        if (byte == '>') {
            next = p->state + 1;
            p->count = 0;
            (next == 11 ? p->name : p->value)[0] = '\0';
        }
        break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 21:
    case 22:
    case 23:
    case 24: {
        const bool name = p->state < 20;
        char *text = name ? p->name : p->value;
        next = elementStep(p, name ? 10 : 20, name ? 'n' : 'v', text, name ? kNameMax : kValueMax, byte);
        if (next < 0) {
            // A dropped name leaves nothing a later value could be written to.
            text[0] = '\0';
            next = 0;
        }
        break;
    }
    case 100:
    case 101:
    case 102:
    case 103:
        next = byte == kBody[p->state - 100] ? p->state + 1 : 0;
        break;
    case 104:
        next = byte == '>' ? VUZ_BODY_END : 0;
        break;
    default:
        break;
    }
    p->state = next;
    if (next == 0) p->count = 0;
    return next;
}

void VUZ_decode(char *text) {
    if (text == nullptr) return;
    static constexpr struct {
        const char *entity;
        size_t length;
        char byte;
    } kEntities[] = {{"&gt;", 4, '>'}, {"&lt;", 4, '<'}, {"&amp;", 5, '&'}};
    char *out = text;
    for (const char *in = text; *in != '\0';) {
        bool decoded = false;
        if (*in == '&') {
            for (const auto &e : kEntities) {
                if (std::strncmp(in, e.entity, e.length) == 0) {
                    *out++ = e.byte;
                    in += e.length;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) *out++ = *in++;
    }
    *out = '\0';
}

namespace {

bool emit(VuzEcho *echo, const char *text) { return echo->output.write(echo->output.context, text, std::strlen(text)); }

// The current value of the name just completed, as a value element.
bool appendValue(VuzEcho *echo) {
    VuzParser &p = echo->parser;
    if (p.name[0] == '\0') return true;
    VUZ_decode(p.name);
    p.value[0] = '\0';
    echo->dataServer->readVal(p.name, p.value);
    return emit(echo, "<v>") && emit(echo, p.value) && emit(echo, "</v>");
}

} // namespace

int VUZ_echoByte(VuzEcho *echo, int byte) {
    if (echo == nullptr) return -1;
    const int state = VUZ_entry(&echo->parser, byte);
    const char b = static_cast<char>(byte);
    if (!echo->output.write(echo->output.context, &b, 1)) return -1;
    if (state == VUZ_NAME_DONE) {
        echo->parser.state = 0;
        if (!appendValue(echo)) return -1;
    } else if (state == VUZ_VALUE_DONE) {
        echo->parser.state = 0;
        // The name was decoded when it was read; decoding it again would
        // turn "&amp;lt;" into '<'.
        if (echo->parser.name[0] != '\0') {
            VUZ_decode(echo->parser.value);
            echo->dataServer->writeVal(echo->parser.name, echo->parser.value);
        }
    }
    return state;
}

namespace {

// --- The lock of the VUZ requests -----------------------------------------------

bool SYNC_ILRREADVAL_CRITICAL_ENTER(void) {
    if (SRV_Initialized.load() != 1 || hILRSRV_READVALMutex == nullptr) return false;
    const int result = SYS_lockMutex(hILRSRV_READVALMutex, SYS_WAIT_FOREVER);
    if (result == SYS_LOCK_OK) return true;
    if (debugLevel() != 0) {
        const char *line =
            result == SYS_LOCK_ABANDONED
                ? "SYNC_ILRREADVAL_CRITICAL_ENTER Mutex object was not released by owner thread until terminate so "
                  "returns NULL\n"
            : result == SYS_LOCK_TIMEOUT ? "SYNC_ILRREADVAL_CRITICAL_ENTER Mutex object Timed-out so returns NULL\n"
                                         : "SYNC_ILRREADVAL_CRITICAL_ENTER Mutex wait failed with unknown error\n";
        log_append(0, line, nullptr);
    }
    return false;
}

void SYNC_ILRREADVAL_CRITICAL_EXIT(void) { SYS_unlockMutex(hILRSRV_READVALMutex); }

// --- Outputs ---------------------------------------------------------------------------

// The answer file, filled in runs.
struct FileOutput {
    int handle;
    size_t used;
    char run[kFileRun];
};

bool flushFile(FileOutput *out) {
    if (out->used == 0) return true;
    const int n = static_cast<int>(out->used);
    out->used = 0;
    return RA_fileWrite(out->run, 1, n, out->handle) == n;
}

bool writeFile(void *context, const char *data, size_t length) {
    FileOutput *out = static_cast<FileOutput *>(context);
    while (length > 0) {
        const size_t n = std::min(length, sizeof out->run - out->used);
        std::memcpy(out->run + out->used, data, n);
        out->used += n;
        data += n;
        length -= n;
        if (out->used == sizeof out->run && !flushFile(out)) return false;
    }
    return true;
}

bool writeConnection(void *context, const char *data, size_t length) {
    HttpRequestCtx *ctx = static_cast<HttpRequestCtx *>(context);
    http_writeBytes(ctx, data, static_cast<int>(length));
    return ctx->connError == 0;
}

// --- The answer --------------------------------------------------------------------------

// Status line and headers; a length of -1 writes none.
void writeHead(HttpRequestCtx *ctx, long length) {
    http_writeln(ctx, "HTTP/1.1 200 OK");
    ctx->noCache = 1;
    http_writeCommonHTTPHeaders(ctx);
    http_writeln(ctx, app.utf8_enable != 0 ? "Content-Type: text/xml; charset=utf-8" : "Content-Type: text/xml");
    http_writeContentLength(ctx, length);
    http_writeln(ctx, nullptr);
}

// Runs the body through the echo until "</body>", the body's end or a
// failed output; the bytes handled go to *handled.
int runBody(HttpRequestCtx *ctx, VuzEcho *echo, long *handled) {
    long n = 0;
    int state = 0;
    for (int c; (c = http_getChar(ctx)) != -1;) {
        ++n;
        state = VUZ_echoByte(echo, c);
        if (state < 0 || state == VUZ_BODY_END) break;
    }
    *handled = n;
    return state;
}

int countResult(long handled) { return static_cast<int>(std::min<long>(handled, INT_MAX)); }

VuzEcho echoTo(HttpRequestCtx *ctx, VuzOutput output) {
    VuzEcho echo = {};
    echo.parser = {0, 0, ctx->varName, ctx->params};
    ctx->varName[0] = '\0';
    ctx->params[0] = '\0';
    echo.dataServer = &kDataServer;
    echo.output = output;
    return echo;
}

// The echo written as it is read, without a length: the connection closes
// after it.
int VUZ_ReadValues_streamed(HttpRequestCtx *ctx) {
    ctx->connClose = 1;
    writeHead(ctx, -1);
    VuzEcho echo = echoTo(ctx, {ctx, writeConnection});
    long handled = 0;
    runBody(ctx, &echo, &handled);
    http_flush(ctx);
    ctx->status = 1;
    // The head is out: never answered again, also when no byte came.
    return std::max(1, countResult(handled));
}

// Sends the completed answer file with its size; false when it does not
// open again.
bool sendAnswerFile(HttpRequestCtx *ctx) {
    const int handle = RA_fileOpenExt(kAnswerFile, "r", 1);
    if (handle < 0) {
        if (debugLevel() != 0)
            log_append(0, "VUZ_ReadValues_RA error can't open VUZFile so returns for '%s' \n", ctx->fileName);
        return false;
    }
    const int size = RA_fileSize(handle);
    writeHead(ctx, size);
    char piece[kSendPiece];
    int sent = 0;
    int empty = 0;
    while (sent < size && ctx->connError == 0) {
        const int n = RA_fileRead(piece, 1, std::min(kSendPiece, size - sent), handle);
        if (n <= 0) {
            if (++empty > kEmptyReadsMax) {
                log_append_int(0, "VUZ_ReadValues critical error: Failed to write http body! retry_cnt=%d\n", empty);
                break;
            }
            continue;
        }
        empty = 0;
        http_writeBytes(ctx, piece, n);
        sent += n;
    }
    http_flush(ctx);
    // A body shorter than its length must not be followed by another answer.
    if (sent < size) ctx->connClose = 1;
    RA_fileClose(handle);
    return true;
}

// The answer built in the RAM disk, then sent with its exact length; the
// file never outlives the request (it may hold written passwords).
int VUZ_ReadValues_RA(HttpRequestCtx *ctx) {
    if (ctx->contentLength == 0 || ctx->contentLength < -1) return 0;
    // A body without length runs to the connection's end.
    if (ctx->contentLength < 0) ctx->connClose = 1;
    FileOutput out = {};
    out.handle = RA_fileOpen(kAnswerFile, "w");
    if (out.handle < 0) return ctx->contentLength > 0 ? VUZ_ReadValues_streamed(ctx) : 0;
    VuzEcho echo = echoTo(ctx, {&out, writeFile});
    long handled = 0;
    const int state = runBody(ctx, &echo, &handled);
    const bool written = state == VUZ_BODY_END && flushFile(&out);
    RA_fileClose(out.handle);
    if (state < 0 || (state == VUZ_BODY_END && !written)) {
        if (debugLevel() != 0)
            log_append(0, "VUZ_ReadValues_RA error in Ramdisk (full?) so returns for '%s' \n", ctx->fileName);
        RA_fileDelete(kAnswerFile);
        return 0;
    }
    const bool sent = state == VUZ_BODY_END && sendAnswerFile(ctx);
    RA_fileDelete(kAnswerFile);
    return sent ? countResult(handled) : 0;
}

} // namespace

int VUZ_ReadValues(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    if (!SYNC_ILRREADVAL_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_append(0, "VUZ_ReadValues critical failed so returns 0 for '%s' \n", ctx->fileName);
        return 0;
    }
    if (debugLevel() >= 3) log_append(0, "VUZ File: %s\n", ctx->fileName);
    const int result = VUZ_ReadValues_RA(ctx);
    SYNC_ILRREADVAL_CRITICAL_EXIT();
    return result;
}
