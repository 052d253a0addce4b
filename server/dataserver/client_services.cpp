#include "server/dataserver/client_services.h"

#include "common/stringcmp.h"
#include "common/urldecod.h"
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/vuz_srv.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kLineSize = sizeof(HttpRequestCtx::params); // the audit line and every value text
constexpr int kTagContentMax = HTTP_BUFFER_SIZE - 1;        // 2919 characters of one audit tag
constexpr size_t kTimeTextSize = 1024;
constexpr int kSymbolMax = HTTP_BUFFER_SIZE - 1;            // 2919 characters of one OrderValues symbol
constexpr size_t kOrderNameMax = 250;                       // of a ReadFile name, before its first '.'
constexpr size_t kOrderedNameSize = 256;                    // a name of an order file: 255 characters
constexpr size_t kOrderRun = 1024;

int debugLevel(void) { return VARN_getDebugLevel(); }

// --- The lock of the value CGIs ---------------------------------------------------

bool SYNC_CS_CRITICAL_ENTER(void) {
    const int result = SYS_lockMutex(hCS_Mutex, SYS_WAIT_FOREVER);
    if (result == SYS_LOCK_OK) return true;
    if (debugLevel() != 0) {
        if (result == SYS_LOCK_ABANDONED)
            log_append(0,
                       "SYNC_CS_CRITICAL_ENTER Mutex object was not released by owner thread until terminate so "
                       "returns NULL\n",
                       nullptr);
        else if (result == SYS_LOCK_TIMEOUT)
            log_append(0, "hCS_Mutex Mutex object Timed-out so returns NULL\n", nullptr);
        else
            log_append(0, "hCS_Mutex Mutex unkonown error NULL\n", nullptr);
    }
    return false;
}

void SYNC_CS_CRITICAL_EXIT(void) { SYS_unlockMutex(hCS_Mutex); }

// --- Answers -------------------------------------------------------------------------

// "200 OK", no-cache, text/plain with the text's exact length; the text has
// no line end.
void answerText(HttpRequestCtx *ctx, const char *text) {
    const size_t length = std::strlen(text);
    http_writeln(ctx, "HTTP/1.1 200 OK");
    ctx->noCache = 1;
    http_writeCommonHTTPHeaders(ctx);
    http_writeln(ctx, "Content-Type: text/plain");
    http_writeContentLength(ctx, static_cast<long>(length));
    http_writeln(ctx, nullptr);
    http_writeBytes(ctx, text, static_cast<int>(length));
    http_flush(ctx);
}

// The answer of a value the editor library did not take: for now (busy or
// still starting) "503" with the time after which to ask again; for good
// the error answer. False for any other value, which is answered as ever.
bool answeredFailure(HttpRequestCtx *ctx, DsAnswer answer) {
    if (answer == DS_ANSWER_REFUSED) {
        ctx->status = 500;
        return true;
    }
    if (answer != DS_ANSWER_LATER) return false;
    http_writeln(ctx, "HTTP/1.1 503 Service Unavailable");
    ctx->noCache = 1;
    http_writeCommonHTTPHeaders(ctx);
    http_writeln(ctx, "Retry-After: 1");
    http_writeContentLength(ctx, 0);
    http_writeln(ctx, nullptr);
    http_flush(ctx);
    return true;
}

void traceValue(const char *name, const char *value) {
    log_append(0, " = \"%s\"\n\n", CS_isSecretName(name) ? "****" : value);
}

// --- The audit line ---------------------------------------------------------------------

// Appends at most `length` bytes, never beyond the line's field.
void appendLine(char *line, const char *text, size_t length) {
    const size_t used = strnlen(line, kLineSize - 1);
    const size_t n = std::min(length, kLineSize - 1 - used);
    std::memcpy(line + used, text, n);
    line[used + n] = '\0';
}

void appendLine(char *line, const char *text) { appendLine(line, text, std::strlen(text)); }

// The content of a t tag as seconds since 1970, read like "%ld": blanks, a
// sign and digits, anything after them ignored. False for no number and for
// one no time can hold.
bool auditSeconds(const char *text, time_t *seconds) {
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE) return false;
    const time_t t = static_cast<time_t>(value);
    if (static_cast<long long>(t) != value) return false;
    *seconds = t;
    return true;
}

void appendAuditTime(char *line, const char *content) {
    time_t seconds = 0;
    if (!auditSeconds(content, &seconds)) return;
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return;
    char text[kTimeTextSize];
    const size_t n = std::strftime(text, sizeof text, "%b %d %H:%M:%S ", &local);
    appendLine(line, text, n);
}

// One datagram to the collector; a message that cannot be sent is dropped.
void sendAuditLine(const char *line) {
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(CS_AUDIT_TRAIL_PORT));
    if (inet_pton(AF_INET, app.audit_trail_server, &to.sin_addr) != 1) {
        if (debugLevel() != 0) log_append(0, "auditTrail: no IPv4 address in audit_trail_server: %s\n",
                                          app.audit_trail_server);
        return;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const ssize_t sent = sendto(fd, line, std::strlen(line), MSG_NOSIGNAL, reinterpret_cast<struct sockaddr *>(&to),
                                sizeof to);
    if (sent < 0 && debugLevel() != 0) log_append(0, "auditTrail: datagram not sent: %s\n", std::strerror(errno));
    close(fd);
}

void closeAuditTag(char *line, int letter, const char *content) {
    switch (letter) {
    case 'p':
        line[0] = '\0';
        appendLine(line, "<");
        appendLine(line, content);
        appendLine(line, ">");
        break;
    case 't':
        appendAuditTime(line, content);
        break;
    case 'h':
    case 'a':
        appendLine(line, content);
        appendLine(line, " ");
        break;
    case 'm':
        appendLine(line, content);
        sendAuditLine(line);
        break;
    default:
        break;
    }
}

// The tag machine of the audit body: '<', a letter other than 'i' and '>'
// open a tag whose content runs to "</", the same letter and '>'; any other
// '<' inside belongs to the content. "</body>" outside a tag ends the scan.
class AuditScanner {
  public:
    explicit AuditScanner(char *line) : line_(line) { line_[0] = '\0'; }

    // False once the scan has ended.
    bool feed(int c) {
        switch (state_) {
        case OUT:
            if (c == '<') state_ = OUT_OPEN;
            return true;
        case OUT_OPEN:
            if (c == '/') {
                state_ = OUT_END;
                matched_ = 0;
            } else if (std::isalpha(static_cast<unsigned char>(c)) && c != 'i') {
                letter_ = c;
                state_ = OUT_LETTER;
            } else if (c != '<') {
                state_ = OUT;
            }
            return true;
        case OUT_LETTER:
            if (c == '>') {
                length_ = 0;
                content_[0] = '\0';
                state_ = IN;
            } else {
                state_ = c == '<' ? OUT_OPEN : OUT;
            }
            return true;
        case OUT_END:
            if (c == kBodyEnd[matched_]) {
                if (kBodyEnd[++matched_] == '\0') return false;
            } else {
                state_ = c == '<' ? OUT_OPEN : OUT;
            }
            return true;
        case IN:
            inside(c);
            return true;
        case IN_OPEN:
            if (c == '/') {
                state_ = IN_SLASH;
            } else {
                append("<", 1);
                state_ = IN;
                inside(c);
            }
            return true;
        case IN_SLASH:
            if (c == letter_) {
                state_ = IN_LETTER;
            } else {
                append("</", 2);
                state_ = IN;
                inside(c);
            }
            return true;
        case IN_LETTER:
            if (c == '>') {
                closeAuditTag(line_, letter_, content_);
                state_ = OUT;
            } else {
                const char pending[3] = {'<', '/', static_cast<char>(letter_)};
                append(pending, 3);
                state_ = IN;
                inside(c);
            }
            return true;
        }
        return false;
    }

  private:
    enum State { OUT, OUT_OPEN, OUT_LETTER, OUT_END, IN, IN_OPEN, IN_SLASH, IN_LETTER };
    static constexpr char kBodyEnd[] = "body>";

    void inside(int c) {
        if (c == '<') {
            state_ = IN_OPEN;
            return;
        }
        const char byte = static_cast<char>(c);
        append(&byte, 1);
    }

    // Characters beyond the content's room are dropped.
    void append(const char *text, int n) {
        const int room = kTagContentMax - length_;
        if (n > room) n = room;
        std::memcpy(content_ + length_, text, static_cast<size_t>(n));
        length_ += n;
        content_[length_] = '\0';
    }

    char *line_;
    State state_ = OUT;
    int letter_ = 0;
    int matched_ = 0;
    int length_ = 0;
    char content_[kTagContentMax + 1] = "";
};


// --- Orders ------------------------------------------------------------------------------

bool endsSymbol(int c) { return c == '\r' || c == '\n' || c == '\t' || c == ' ' || c == '+' || c == '?'; }

// "%s.req" of an order name; false when it is no RAM-disk name.
bool orderFileName(const char *order, char (&file)[RA_NAME_SIZE]) {
    const int n = std::snprintf(file, sizeof file, "%s.req", order);
    return n > 0 && n < static_cast<int>(sizeof file);
}

// The names of an order file, read in runs: each ends at a blank, a NUL or
// the file's end; characters beyond 255 are dropped.
class OrderReader {
  public:
    explicit OrderReader(int handle) : handle_(handle) {}
    // The next non-empty name, or false at the end.
    bool next(char (&name)[kOrderedNameSize]) {
        size_t n = 0;
        for (int c; (c = get()) != -1;) {
            if (c == ' ' || c == '\0') {
                if (n > 0) break;
                continue;
            }
            if (n < sizeof name - 1) name[n++] = static_cast<char>(c);
        }
        name[n] = '\0';
        return n > 0;
    }

  private:
    int get() {
        if (at_ == held_) {
            const int n = RA_fileRead(run_, 1, sizeof run_, handle_);
            if (n <= 0) return -1;
            held_ = static_cast<size_t>(n);
            at_ = 0;
        }
        return static_cast<unsigned char>(run_[at_++]);
    }

    int handle_;
    size_t held_ = 0;
    size_t at_ = 0;
    char run_[kOrderRun];
};

bool putText(int handle, const char *text) {
    const size_t n = std::strlen(text);
    return n == 0 || RA_filePutString(text, handle) == static_cast<int>(n);
}

// One line of the result file; a value keeps to its line.
bool putResultLine(int handle, const char *name, char *value) {
    for (char *p = value; *p != '\0'; ++p)
        if (*p == '\r' || *p == '\n') *p = ' ';
    return putText(handle, name) && putText(handle, "=") && putText(handle, value) && putText(handle, "\n");
}

} // namespace

int CS_isSecretName(const char *name) {
    if (name == nullptr) return 0;
    return std::strcmp(name, "Password") == 0 || std::strcmp(name, "WREL.Password") == 0 ||
                   prefixcmp("obrix:TXFS.PSW_USERPASWD[", name) != 0
               ? 1
               : 0;
}

int CS_readValue(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    URL_decode(ctx->varName);
    if (!SYNC_CS_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_append(0, "CS_readValue critical failed so returns for [%s] \n", ctx->varName);
        return 0;
    }
    if (debugLevel() >= 3) log_append(0, " readVal: %s\n", ctx->varName);
    ctx->params[0] = '\0';
    DsAnswer answer = DS_ANSWER_VALUE;
    DS_readValFor(ctx->varName, ctx->params, &answer);
    SYNC_CS_CRITICAL_EXIT();
    if (answeredFailure(ctx, answer)) return 1;
    answerText(ctx, ctx->params);
    if (debugLevel() >= 3) traceValue(ctx->varName, ctx->params);
    return 1;
}

int CS_writeValue(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    URL_decode(ctx->varName);
    URL_decode(ctx->params);
    if (!SYNC_CS_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_append(0, "CS_writeValue critical failed so returns for [%s] \n", ctx->varName);
        return 0;
    }
    if (debugLevel() >= 3) {
        log_append(0, " writeVal:\n %s\n", ctx->varName);
        traceValue(ctx->varName, ctx->params);
    }
    DsAnswer answer = DS_ANSWER_VALUE;
    DS_writeValFor(ctx->varName, ctx->params, &answer);
    SYNC_CS_CRITICAL_EXIT();
    if (answeredFailure(ctx, answer)) return 1;
    answerText(ctx, ctx->params);
    return 1;
}

int CS_readTimestamp(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    std::snprintf(ctx->params, sizeof ctx->params, "%ld", static_cast<long>(SYS_getTime()));
    if (debugLevel() >= 3) {
        log_append(0, " readTimestamp: ", nullptr);
        log_append(0, " %s\n", ctx->params);
    }
    answerText(ctx, ctx->params);
    return 1;
}

int CS_AuditTrail(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    if (app.audit_trail_server[0] == '\0') return 1;
    AuditScanner scanner(ctx->params);
    for (int c; (c = http_getChar(ctx)) != -1;)
        if (!scanner.feed(c)) break;
    return 1;
}

int CS_getNextSymbol(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 1;
    char *symbol = ctx->token;
    int n = 0;
    int last = -1;
    bool ended = false;
    while (n < kSymbolMax) {
        last = http_getChar(ctx);
        if (last == -1) {
            ctx->inputEnd = 1;
            ended = true;
            break;
        }
        symbol[n++] = static_cast<char>(last);
        if (last == 0 || endsSymbol(last)) break;
    }
    symbol[n] = '\0';
    if (ended || n == 0) return 1;
    const bool cut = n == kSymbolMax && last != 0 && !endsSymbol(last);
    if (last == '?' && !cut) return 1;
    // A symbol of separators keeps its stop character; any other gives the
    // last character back.
    if (symbol[0] != '+') {
        http_ungetChar(ctx, static_cast<unsigned char>(symbol[n - 1]));
        symbol[--n] = '\0';
    }
    return cut ? 0 : 1;
}

int CS_OrderValues(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return 0;
    if (!SYNC_CS_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_append(0, "CS_OrderValues critical failed so returns \n", nullptr);
        return 0;
    }
    if (debugLevel() >= 3) log_append(0, "CS_OrderValues enter ", nullptr);
    const bool requestLine = ctx->method != 2; // GET: the symbols end before the protocol
    char orderFile[RA_NAME_SIZE] = "";
    int handle = -1;
    int counted = 0;
    bool failed = false;
    for (;;) {
        // A symbol as long as the tokenizer reads is no name of any order.
        if (CS_getNextSymbol(ctx) == 0) {
            failed = true;
            break;
        }
        const char *symbol = ctx->token;
        if (symbol[0] == '\0') break;
        if (std::strcmp(symbol, "+") == 0) continue;
        ++counted;
        if (debugLevel() >= 3) log_append(0, "%s+", symbol);
        if (counted == 1) {
            if (orderFileName(symbol, orderFile)) handle = RA_fileOpen(orderFile, "w");
        } else if (counted > 3 && handle >= 0 && !failed) {
            // The read puts a driver PPO into the polled list; its value is not used.
            DS_readVal(symbol, ctx->params);
            failed = !putText(handle, symbol) || !putText(handle, " ");
        }
    }
    if (requestLine && !failed) {
        int c = http_getChar(ctx);
        while (c == ' ') c = http_getChar(ctx);
        http_ungetChar(ctx, c);
        CS_getNextSymbol(ctx);
        if (std::strcmp(ctx->token, "HTTP/1.0") != 0 && std::strcmp(ctx->token, "HTTP/1.1") != 0)
            err_append(0, "Command '/cgi-bin/OrderValues.exe' not terninated as expected !!!\n", nullptr);
    }
    SYNC_CS_CRITICAL_EXIT();
    if (handle < 0) return 0;
    RA_fileClose(handle);
    // Half an order would answer some of its names; none is kept.
    if (failed) {
        RA_fileDelete(orderFile);
        return 0;
    }
    return 1;
}

int CS_createTxtFile(const char *fileName, char *valueBuffer) {
    if (fileName == nullptr || valueBuffer == nullptr) return -1;
    char order[kOrderNameMax + 1];
    const size_t orderLength = std::min(std::strcspn(fileName, "."), kOrderNameMax);
    std::memcpy(order, fileName, orderLength);
    order[orderLength] = '\0';
    char orderFile[RA_NAME_SIZE];
    orderFileName(order, orderFile);
    const int in = RA_fileOpenExt(orderFile, "r", 1);
    if (in < 0) return -1;
    const int out = RA_fileOpen(fileName, "w");
    if (out < 0) {
        RA_fileClose(in);
        return -1;
    }
    OrderReader names(in);
    char name[kOrderedNameSize];
    char decoded[kOrderedNameSize];
    int written = 0;
    bool failed = false;
    while (!failed && names.next(name)) {
        std::memcpy(decoded, name, sizeof name);
        URL_decode(decoded);
        valueBuffer[0] = '\0';
        DS_readVal(decoded, valueBuffer);
        failed = !putResultLine(out, name, valueBuffer);
        if (!failed) ++written;
    }
    RA_fileClose(in);
    RA_fileClose(out);
    // An empty result file would hide an HMI file of its name.
    if (failed || written == 0) {
        RA_fileDelete(fileName);
        return -1;
    }
    return written - 1;
}

int CS_ReadFile2(const char *fileName, char *valueBuffer) {
    if (fileName == nullptr || valueBuffer == nullptr) return -1;
    if (!SYNC_CS_CRITICAL_ENTER()) {
        if (debugLevel() != 0) log_append(0, "CS_ReadFile2 critical failed so returns for [%s] \n", fileName);
        return -1;
    }
    DS_Refresh();
    const int result = CS_createTxtFile(fileName, valueBuffer);
    SYNC_CS_CRITICAL_EXIT();
    return result;
}

int CS_ReadFile(HttpRequestCtx *ctx) { return ctx == nullptr ? -1 : CS_ReadFile2(ctx->fileName, ctx->params); }

void CS_setCgiHandlers(DwsCgiHandlers *handlers) {
    if (handlers == nullptr) return;
    handlers->readTimestamp = CS_readTimestamp;
    handlers->readValue = CS_readValue;
    handlers->writeValue = CS_writeValue;
    handlers->orderValues = CS_OrderValues;
    handlers->readFile = CS_ReadFile;
    handlers->auditTrail = CS_AuditTrail;
    handlers->vuzReadValues = VUZ_ReadValues;
    handlers->refresh = DS_Refresh;
}
