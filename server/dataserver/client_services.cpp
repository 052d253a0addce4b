#include "server/dataserver/client_services.h"

#include "common/stringcmp.h"
#include "common/urldecod.h"
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv.h"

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

} // namespace

int CS_isSecretName(const char *name) {
    if (name == nullptr) return 0;
    return std::strcmp(name, "Password") == 0 || prefixcmp("obrix:TXFS.PSW_USERPASWD[", name) != 0 ? 1 : 0;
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
    DS_readVal(ctx->varName, ctx->params);
    SYNC_CS_CRITICAL_EXIT();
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
    DS_writeVal(ctx->varName, ctx->params);
    SYNC_CS_CRITICAL_EXIT();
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

void CS_setCgiHandlers(DwsCgiHandlers *handlers) {
    if (handlers == nullptr) return;
    handlers->readTimestamp = CS_readTimestamp;
    handlers->readValue = CS_readValue;
    handlers->writeValue = CS_writeValue;
    handlers->auditTrail = CS_AuditTrail;
}
