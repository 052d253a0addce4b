#include "server/core/txwebsrv.h"

#include "common/urldecod.h"

#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Tries of an answer file that is still open for writing elsewhere, 2 ms
// apart.
constexpr int kAnswerOpenRetries = 200;

TXW_CGIParamList g_cgiParams;
int ActualNumberOfCGIParams;
// The slots whose value the last parse cut (bit i: slot i), and its table.
const TXW_CGIParamList *g_cutTable;
uint32_t g_cutValues;
static_assert(TXW_MAX_CGI_PARAMS <= 32, "one bit per slot");

// At most TXW_CGI_TEXT - 1 bytes of [from, from + length), terminated; true
// when bytes were left out.
bool copyCut(char (&field)[TXW_CGI_TEXT], const char *from, size_t length) {
    const bool cut = length > TXW_CGI_TEXT - 1;
    if (cut) length = TXW_CGI_TEXT - 1;
    std::memcpy(field, from, length);
    field[length] = '\0';
    return cut;
}

int slotOf(const TXW_CGIParamList *table, const char *name) {
    if (table == nullptr || name == nullptr) return -1;
    for (int i = 0; i < TXW_MAX_CGI_PARAMS; ++i)
        if (std::strcmp(table->param[i].name, name) == 0) return i;
    return -1;
}

void writePlainHead(HttpRequestCtx *ctx, long length) {
    http_writeln(ctx, "HTTP/1.1 200 OK");
    ctx->noCache = 1;
    http_writeCommonHTTPHeaders(ctx);
    http_writeln(ctx, "Content-Type: text/plain");
    http_writeContentLength(ctx, length);
    http_writeln(ctx, nullptr);
}

} // namespace

void TXW_parseCGIQuery(TXW_CGIParamList *table, char *query) {
    if (table == nullptr) return;
    std::memset(table, 0, sizeof *table);
    g_cutTable = table;
    g_cutValues = 0;
    if (query == nullptr) {
        ActualNumberOfCGIParams = 0;
        return;
    }
    URL_decode(query);
    int stored = 0;
    const char *pair = query;
    while (stored < TXW_MAX_CGI_PARAMS) {
        const char *equals = std::strchr(pair, '=');
        if (equals == nullptr || equals == pair) break;
        TXW_CGIParam &slot = table->param[stored];
        copyCut(slot.name, pair, static_cast<size_t>(equals - pair));
        const char *amp = std::strchr(pair, '&');
        if (amp == nullptr) {
            if (copyCut(slot.value, equals + 1, std::strlen(equals + 1))) g_cutValues |= 1u << stored;
            ++stored;
            break;
        }
        // An empty value, or a '&' ahead of the '=', ends the parse; the name
        // stays with an empty value.
        if (amp <= equals + 1) {
            ++stored;
            break;
        }
        if (copyCut(slot.value, equals + 1, static_cast<size_t>(amp - equals - 1))) g_cutValues |= 1u << stored;
        ++stored;
        pair = amp + 1;
    }
    ActualNumberOfCGIParams = stored;
}

const char *TXW_getCGIParamValue(const TXW_CGIParamList *table, const char *name) {
    const int slot = slotOf(table, name);
    return slot >= 0 ? table->param[slot].value : nullptr;
}

int TXW_isCGIParamValueCut(const TXW_CGIParamList *table, const char *name) {
    const int slot = slotOf(table, name);
    return slot >= 0 && table == g_cutTable && (g_cutValues >> slot & 1u) != 0 ? 1 : 0;
}

TXW_CGIParamList *TXW_getCGIListPtr(void) { return &g_cgiParams; }

int TXW_getActualNumberOfCGIParams(void) { return ActualNumberOfCGIParams; }

void KorvidCGIErrorCodeReturn(HttpRequestCtx *ctx, int code) {
    if (ctx == nullptr) return;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%i", code);
    writePlainHead(ctx, length + 2);
    http_writeln(ctx, text);
}

void TXW_sendHTTPResponse(HttpRequestCtx *ctx, const char *text) {
    if (ctx == nullptr || text == nullptr) return;
    writePlainHead(ctx, static_cast<long>(std::strlen(text)) + 2);
    http_writeln(ctx, text);
}

void TXW_writeHTTPHeader(HttpRequestCtx *ctx, long length) {
    if (ctx == nullptr) return;
    writePlainHead(ctx, length);
}

namespace {

// Sends the open RAM-disk file as a plain-text answer, closes and deletes it.
void sendOpenFile(HttpRequestCtx *ctx, int handle, const char *name, const char *emptyAnswer) {
    const int size = RA_fileSize(handle);
    if (size < 1 && emptyAnswer != nullptr) {
        writePlainHead(ctx, static_cast<long>(std::strlen(emptyAnswer)) + 2);
        http_writeln(ctx, emptyAnswer);
    } else {
        writePlainHead(ctx, size < 1 ? 0 : size);
    }
    int sent = 0;
    char run[1024];
    while (sent < size && ctx->connError == 0) {
        const int want = size - sent < static_cast<int>(sizeof run) ? size - sent : static_cast<int>(sizeof run);
        const int n = RA_fileRead(run, 1, want, handle);
        if (n <= 0) break;
        http_writeBytes(ctx, run, n);
        sent += n;
    }
    // A body shorter than announced must not be followed by another answer.
    if (size > 0 && sent < size) ctx->connClose = 1;
    RA_fileClose(handle);
    RA_fileDelete(name);
}

} // namespace

int TXW_sendAndDeleteRamdiskFile(HttpRequestCtx *ctx, const char *name) {
    if (name == nullptr || name[0] == '\0') return 0;
    if (ctx == nullptr) {
        RA_fileDelete(name);
        return 0;
    }
    // The answer files of the CGIs live on the RAM disk; a disk file of the
    // same name is never sent in their place.
    const int handle = RA_fileOpenExt(name, "r", 1);
    if (handle < 0) return 0;
    sendOpenFile(ctx, handle, name, nullptr);
    return 1;
}

int TXW_sendRamdiskAnswer(HttpRequestCtx *ctx, const char *name) {
    if (ctx == nullptr || name == nullptr || name[0] == '\0') return 0;
    int handle = RA_fileOpenExt(name, "r", 1);
    for (int tries = 0; handle == -2 && SRV_Initialized.load() == 1 && tries < kAnswerOpenRetries; ++tries) {
        SYS_Sleep(2);
        handle = RA_fileOpenExt(name, "r", 1);
    }
    if (handle < 0) return 0;
    sendOpenFile(ctx, handle, name, "End");
    return 1;
}
