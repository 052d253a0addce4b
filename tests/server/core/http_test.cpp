// The HTTP request processor in this process: the tokenizer, the header
// fields and the reply writers on a request context over memory, the CGI
// parameter table, and whole connections run through the connection loop
// over a socket pair (tests/server/http_conn.h) with a temporary HMI folder:
// the rows up to their handlers (with handlers of the test's own), framing
// of bodies and pipelined requests, uploads and the file sender's refusals.
#include "common/codepage.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#include "server/core/lvsystem.h"
#include "server/core/ramdisk.h"
#include "server/core/srvc_task.h"
#include "server/core/txwebsrv.h"
#include "server/http_conn.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

// Compared byte for byte in the reply tests, so a change to the server's banner has to be made
// here too. It has no line end; the expected texts add the CRLF themselves.
const char kBanner[] = "Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM)";
// Group 1 keeps the header's name, so undated() still shows which of the two headers stood there.
// A date of another shape, such as a one-digit day or a zone other than GMT, is not replaced and
// makes the comparison fail.
const std::regex kDate("(Date|Last-Modified): [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");

// The reply with every date replaced by "<date>".
std::string undated(const std::string &reply) { return std::regex_replace(reply, kDate, "$1: <date>"); }

// --- A request context over memory -------------------------------------------------

struct Memory {
    std::string later;       // what the reads deliver behind the held bytes
    size_t at = 0;
    std::string written;     // what writeBlock was handed
    std::vector<int> pieces; // the sizes handed to writeBlock
};
// Global because the context's read and write callbacks are plain functions without a user
// pointer. There is one such memory for the whole process, so only the MemoryRequest constructed
// last can rely on it.
Memory g_memory;

// Hands out at most `size` bytes of what is left and returns 0 once `later` is used up, which the
// reader sees as the end of the input. It also writes a zero byte behind the data, so the buffer
// must have room for one byte more than offset + size.
int memoryRead(char *buffer, int offset, int size) {
    // `at` grows only by the amounts copied and so cannot pass the size of `later`; the unsigned
    // subtraction therefore does not wrap around.
    const size_t n = std::min(static_cast<size_t>(size), g_memory.later.size() - g_memory.at);
    std::memcpy(buffer + offset, g_memory.later.data() + g_memory.at, n);
    g_memory.at += n;
    buffer[offset + n] = '\0';
    return static_cast<int>(n);
}

// Takes the whole block every time, so partial writes are not exercised here. Each call's size is
// kept as well as its bytes, because the buffering test checks when a block is handed on and not
// only what it contains.
int memoryWrite(const char *buffer, int offset, int size) {
    g_memory.written.append(buffer + offset, static_cast<size_t>(size));
    g_memory.pieces.push_back(size);
    return size;
}

// A cleared context holding `held` in its input buffer, as the connection
// loop hands it over; `later` arrives through its read callback.
class MemoryRequest {
  public:
    // `held` must fit into the input buffer, since it is copied without a check of its length; the
    // longest one used here has 2920 characters. Fields such as headerLength stay 0 unless the
    // test sets them.
    explicit MemoryRequest(const std::string &held, const std::string &later = "") : ctx_(new HttpRequestCtx) {
        // Resetting the shared memory also drops what an earlier request had written. Where a test
        // has two requests alive, the first one's output has to be checked before the second is
        // constructed.
        g_memory = Memory{};
        g_memory.later = later;
        // Clears flags, counters and texts in one go; the buffers and callbacks must be set after
        // this, or they would be wiped again.
        std::memset(ctx_.get(), 0, sizeof *ctx_);
        std::memset(in_, 0, sizeof in_);
        std::memcpy(in_, held.data(), held.size());
        ctx_->bufIn = in_;
        ctx_->bufSizeIn = HTTP_BUFFER_SIZE;
        ctx_->bufFillIn = static_cast<int>(held.size());
        ctx_->bufOut = out_;
        ctx_->bufSizeOut = HTTP_BUFFER_SIZE;
        ctx_->readBlock = memoryRead;
        ctx_->writeBlock = memoryWrite;
    }
    HttpRequestCtx *operator->() { return ctx_.get(); }
    HttpRequestCtx *get() { return ctx_.get(); }
    // Everything written: handed on and still waiting.
    std::string output() const { return g_memory.written + std::string(out_, static_cast<size_t>(ctx_->bufCntOut)); }

  private:
    // On the heap, while the two buffers are members: the context points into this object, so a
    // copy or move of it would leave those pointers on the old buffers. The unique_ptr already
    // rules out copying.
    std::unique_ptr<HttpRequestCtx> ctx_;
    // The spare bytes take the zero that memoryRead puts behind a completely filled buffer.
    char in_[HTTP_BUFFER_SIZE + 10];
    char out_[HTTP_BUFFER_SIZE + 10];
};

// Much of what the server uses is process-wide: paths, handlers, tick source, RAM disk, thread
// handles. SetUp brings these to a known state and TearDown undoes what a test may have changed,
// so that the tests do not depend on their order.
class HttpBase : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = setUpLogger(dir_.path(), 0);
        // The mutexes are created once and kept for later tests, as TearDown does not release
        // them. Without the null check every test would create new ones over those in use.
        if (hDWEB_Mutex == nullptr) SYS_createMutex(&hDWEB_Mutex);
        if (hRA_Mutex == nullptr) SYS_createMutex(&hRA_Mutex);
        CP_init(); // as the web-server thread does at its start
        fs::create_directories(dir_.file("HMI"));
        EW_setHMiPath((dir_.path() + "/HMI/").c_str());
        HmiAltPath[0] = '\0';
        // Bounds the wait for input that never comes. The test of unfinished heads lowers it to
        // 300.
        app.soc_rcvtimeo_ms = 2000;
        VARN_loadHttpAuthFile(); // none in the folder: nothing protected
        // Without a handler table the CGI rows that need one answer 404; a test that wants them
        // served installs its own table.
        DWS_setCgiHandlers(nullptr);
    }
    void TearDown() override {
        // The tables the tests install are local variables of their bodies and are gone by now, so
        // none may stay registered.
        DWS_setCgiHandlers(nullptr);
        SYS_setTickSource(nullptr);
        // The list may hold names the test has already had sent and deleted, or names it recorded
        // twice.
        for (const std::string &name : ramFiles_) RA_fileDelete(name.c_str());
        // Covers handles a test left open, for instance when an ASSERT ended it between opening
        // and closing. RAM-disk handles are expected from 32 upwards, as the checks on RA_fileOpen
        // demand.
        for (int h = 32; h < 64; ++h) RA_fileClose(h);
        // The file must be gone before the reload: loading is what takes over its content, and
        // with no file nothing is protected in the next test.
        std::remove((dir_.path() + "/http_auth.ini").c_str());
        VARN_loadHttpAuthFile();
        Handle_Of_AlrLoggerThread.store(0);
        Handle_Of_TrdLoggerThread.store(0);
        Handle_Of_BasicIntSchedulerThread.store(0);
        // dir_ is destroyed only after TearDown, so the log file inside it is closed while its
        // folder still exists.
        log_closeFile();
        EW_setHMiPath("");
    }
    // The name may contain folders, as in "u.x/é.txt"; they are created first because opening a
    // file for writing does not create them.
    void put(const std::string &name, const std::string &content) {
        fs::path p = dir_.file("HMI/" + name);
        fs::create_directories(p.parent_path());
        writeFile(p.string(), content);
    }
    // The name is recorded before the file is opened, so TearDown cleans up even if the write
    // fails halfway. An ASSERT in here leaves only this helper; the calling test runs on and fails
    // at its own checks.
    void putRam(const std::string &name, const std::string &content) {
        ramFiles_.push_back(name);
        const int h = RA_fileOpen(name.c_str(), "w");
        ASSERT_GE(h, 32);
        RA_fileWrite(content.data(), 1, static_cast<int>(content.size()), h);
        RA_fileClose(h);
    }
    // Writing the file alone changes nothing: the settings are taken over by the load call.
    // TearDown removes the file and loads again.
    void authFile(const std::string &text) {
        writeFile(dir_.file("http_auth.ini"), text);
        VARN_loadHttpAuthFile();
    }
    // The replies of one connection, one per request.
    std::vector<std::string> replies(const std::string &input) {
        // The input may hold several pipelined requests. A connection closed before any request
        // was processed yields an empty vector, so callers assert the size before they index it.
        ConnRun run = runConnection(input);
        std::vector<std::string> out;
        for (const HttpExchange &ex : run.requests) out.push_back(ex.reply);
        return out;
    }
    // The reply of a single request ("" when it got none).
    std::string reply(const std::string &input) {
        std::vector<std::string> all = replies(input);
        // A request that was processed but wrote no bytes gives "" as well, so this helper cannot
        // tell the two cases apart; tests that need to know use runConnection directly. Replies
        // after the first are dropped.
        return all.empty() ? "" : all[0];
    }
    std::string log() const { return readFile(log_); }

    TempDir dir_;
    std::string log_;
    std::vector<std::string> ramFiles_;
};

using HttpMemory = HttpBase;
using HttpServe = HttpBase;

// Without a CRLF, find returns npos and the whole text is returned, so an empty reply has an empty
// status line.
std::string statusLine(const std::string &reply) { return reply.substr(0, reply.find("\r\n")); }

// Cuts at the first blank line, so blank lines inside a body stay in it. In a reply that starts
// with "100 Continue" the final answer would count as the body.
std::string bodyOf(const std::string &reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

// --- Handlers of the test's own, recording what reached them -----------------------------

struct Seen {
    int calls = 0;
    std::string varName, params, fileName, query, body;
    // Stays -1 when the alarm or trend handler was not called, which is how the rows with a bad
    // protocol prove that nothing reached it.
    int kind = -1;
    // What readBody and answerAlrTrd return, and a failure for buildResultFile if negative. It has
    // to be set after `g_seen = Seen{}`, which puts it back to 1.
    int result = 1;
};
// The handlers are plain functions, so what they see goes into a global. Tests assign a fresh Seen
// before a request whose counts or body they check, because `calls` and `body` accumulate.
Seen g_seen;

// Copies the texts into strings, because the context is used again for the next request on the
// same connection. Only the last call's texts are kept.
void remember(HttpRequestCtx *ctx) {
    ++g_seen.calls;
    g_seen.varName = ctx->varName;
    g_seen.params = ctx->params;
    g_seen.fileName = ctx->fileName;
}

// The reply shows how the row split the query: "Temp1+1+2" arrives as name "Temp1" and parameters
// "1 2" and is answered "Temp1=1 2", to which the response writer adds a CRLF.
int answerValue(HttpRequestCtx *ctx) {
    remember(ctx);
    TXW_sendHTTPResponse(ctx, (std::string(ctx->varName) + "=" + ctx->params).c_str());
    return 1;
}

// Reads the body through the character reader, as the value CGIs do.
int readBody(HttpRequestCtx *ctx) {
    remember(ctx);
    // The reader returns a negative value at the end of the body. If it ran past Content-Length,
    // the bytes of the next pipelined request would show up in `body`.
    for (int c = http_getChar(ctx); c >= 0; c = http_getChar(ctx)) g_seen.body += static_cast<char>(c);
    return g_seen.result;
}

// Writes an answer only for the result 1. With 0 the reply is left to the row, which then sends
// its error code, -1304 for alarms and -1204 for trends.
int answerAlrTrd(const char *query, int kind, HttpRequestCtx *ctx) {
    remember(ctx);
    g_seen.query = query;
    g_seen.kind = kind;
    if (g_seen.result == 1) TXW_sendHTTPResponse(ctx, "alarms");
    return g_seen.result;
}

void answerScript(HttpRequestCtx *ctx) {
    remember(ctx);
    TXW_sendHTTPResponse(ctx, "script");
}

int answerTemplate(HttpRequestCtx *ctx, const char *parameters) {
    remember(ctx);
    g_seen.query = parameters;
    TXW_sendHTTPResponse(ctx, "template");
    return 1;
}

// Builds the ReadFile answer in the RAM disk under the request's file name.
int buildResultFile(HttpRequestCtx *ctx) {
    remember(ctx);
    // Leaves without creating a file; the row answers 500 for a negative result.
    if (g_seen.result < 0) return g_seen.result;
    const int h = RA_fileOpen(ctx->fileName, "w");
    RA_filePutString("v1;v2", h);
    RA_fileClose(h);
    // Here 0 means success, unlike answerValue, which reports it with 1: the ReadFile row then
    // sends the file and answers 200.
    return 0;
}

int g_refreshes;
void countRefresh(void) { ++g_refreshes; }

// Starts from an all-null table, so a handler added to the structure later stays unset here.
// Several rows share one function: the alarm and trend rows are told apart by the `kind` they
// pass.
DwsCgiHandlers testHandlers() {
    DwsCgiHandlers h = {};
    h.readTimestamp = answerValue;
    h.readValue = answerValue;
    h.writeValue = answerValue;
    h.orderValues = readBody;
    h.readFile = buildResultFile;
    h.auditTrail = readBody;
    h.vuzReadValues = readBody;
    h.refresh = countRefresh;
    h.alrTrd = answerAlrTrd;
    h.trend = answerAlrTrd;
    h.basic = answerScript;
    h.fileOps = answerScript;
    h.templates = answerTemplate;
    return h;
}

} // namespace

// --- Tokens, header fields, writers ----------------------------------------------------------

TEST_F(HttpMemory, TokensOfTheRequestLine) {
    const std::string request = "GET /cgi-bin/readVal.exe?x HTTP/1.1\r\n\r\n";
    MemoryRequest r(request);
    // The tokenizer must not run beyond this length. After "HTTP/1.1" only the blank line is left,
    // so the next token is empty and the character reader reports the end.
    r->headerLength = static_cast<int>(request.size());
    getNextSymbol(r.get());
    EXPECT_STREQ(r->token, "GET");
    // With an extra delimiter the token ends at the '?' but keeps it, so the caller can see from
    // the last character whether a query follows.
    getNextSymbolExt(r.get(), '?');
    EXPECT_STREQ(r->token, "/cgi-bin/readVal.exe?");
    getNextSymbol(r.get());
    EXPECT_STREQ(r->token, "x");
    getNextSymbol(r.get());
    EXPECT_STREQ(r->token, "HTTP/1.1");
    getNextSymbol(r.get());
    EXPECT_STREQ(r->token, "") << "the header's end";
    EXPECT_EQ(http_getChar(r.get()), -1) << "the tokens never read behind the header";

    // headerLength is still 0 here, the state before the header's end is known; the tokens of the
    // first line must come out the same way.
    MemoryRequest bare("GET cgi-bin/readVal.exe?x HTTP/1.1\r\n\r\n");
    getNextSymbol(bare.get());
    getNextSymbolExt(bare.get(), '?');
    EXPECT_STREQ(bare->token, "cgi-bin/readVal.exe?");
    getNextSymbol(bare.get());
    EXPECT_STREQ(bare->token, "x");

    // A token of the delimiter alone is the delimiter; it ends other tokens.
    MemoryRequest d("a+b++c\r\n\r\n");
    // Six characters plus two line ends of two bytes each. Without the limit the loop below would
    // depend on what the tokenizer makes of the end of the input.
    d->headerLength = 10;
    std::vector<std::string> tokens;
    // An empty token marks the end of the header. A delimiter never gives an empty one: "b++c"
    // yields "b", "+", "+", "c".
    for (getNextSymbol(d.get()); d->token[0] != '\0'; getNextSymbol(d.get())) tokens.push_back(d->token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "+", "b", "+", "+", "c"}));

    // 2919 characters at most; the end of the input ends a token.
    MemoryRequest l(std::string(2920, 'x'));
    // The 2920th character is not lost: it stays in the input and becomes the next token. That one
    // ends because the read callback has nothing more, which sets inputEnd.
    getNextSymbol(l.get());
    EXPECT_EQ(std::strlen(l->token), 2919u);
    getNextSymbol(l.get());
    EXPECT_STREQ(l->token, "x");
    EXPECT_EQ(l->inputEnd, 1);
}

TEST_F(HttpMemory, HeaderFieldsOfTheProcessor) {
    {
        // "content-type" is in lower case on purpose: field names match in any case. The quotes
        // around the SOAPAction value are not part of what is stored.
        const std::string header = "POST /x.txt HTTP/1.1\r\nContent-Length: 12\r\nExpect: 100-continue\r\n"
                                   "content-type: text/xml\r\nCookie: a=b\r\nSOAPAction: \"urn:do\"\r\n"
                                   "Authorization: Basic b3A6c2VjcmV0\r\n\r\n";
        MemoryRequest r(header + "abcdefghijkl");
        http_processRequest(r.get());
        EXPECT_EQ(r->method, 2);
        EXPECT_EQ(r->contentLength, 12);
        EXPECT_EQ(r->expect, 100);
        EXPECT_STREQ(r->contentType, "text/xml");
        EXPECT_STREQ(r->cookie, "a=b");
        EXPECT_STREQ(r->soapAction, "urn:do");
        EXPECT_STREQ(r->authBasic, "b3A6c2VjcmV0");
        // "POST /x.txt HTTP/1.1" has 20 characters, so the CR is at index 20 and the LF at 21.
        EXPECT_EQ(r->firstLineLength, 21) << "the line feed's position";
        EXPECT_EQ(r->headerLength, static_cast<int>(header.size()));
        // The interim answer has to come before the final one, because a client that sent Expect
        // may hold its body back until it sees it.
        EXPECT_EQ(r.output().find("HTTP/1.1 100 Continue\r\n"), 0u);
    }
    {
        MemoryRequest r("GET /none.htm HTTP/1.1\r\n\r\n");
        http_processRequest(r.get());
        EXPECT_EQ(r->method, 1);
        // -1 tells a missing Content-Length from a given 0, which the test of the header's end
        // expects as 0.
        EXPECT_EQ(r->contentLength, -1);
        EXPECT_EQ(r->expect, 0);
        EXPECT_EQ(statusLine(r.output()), "HTTP/1.1 404 Not Found");
    }
    {
        // Overlong and LF-only lines leave their fields empty; the longest
        // credential http_auth.ini can give fits.
        const std::string credential(700, 'Q');
        // The Content-Type line ends in a bare LF, the cookie has one character too many, and the
        // credential of 700 characters is in order. The bad lines must not keep the following ones
        // from being read.
        MemoryRequest r("HEAD /none.htm HTTP/1.1\nContent-Type: " + std::string(200, 't') + "\nCookie: " +
                        std::string(128, 'c') + "\r\nAuthorization: Basic " + credential + "\r\n\r\n");
        http_processRequest(r.get());
        EXPECT_EQ(r->method, 3);
        EXPECT_STREQ(r->contentType, "");
        EXPECT_STREQ(r->cookie, "");
        EXPECT_EQ(std::string(r->authBasic), credential);
        MemoryRequest c("GET /none.htm HTTP/1.1\r\nCookie: " + std::string(127, 'c') + "\r\n\r\n");
        http_processRequest(c.get());
        // 127 characters are the most a cookie may have. One more leaves the field empty instead
        // of storing a cut value.
        EXPECT_EQ(std::strlen(c->cookie), 127u);
    }
}

TEST_F(HttpMemory, HeaderEndReadBehindTheFirstLine) {
    // The first line came alone; the rest of the header follows.
    MemoryRequest r("GET /none.htm HTTP/1.1\r\n", "Content-Length: 0\r\n\r\n");
    http_processRequest(r.get());
    // 24 bytes of first line, 19 of "Content-Length: 0" with its CRLF and 2 of the blank line. The
    // count must cover both what was held and what the callback delivered.
    EXPECT_EQ(r->headerLength, 45);
    EXPECT_EQ(r->contentLength, 0);
    EXPECT_EQ(statusLine(r.output()), "HTTP/1.1 404 Not Found");
}

TEST_F(HttpMemory, StandardRepliesByteForByte) {
    const std::string head = std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                             "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                             "Connection: keep-alive\r\nContent-Type: text/plain\r\n";
    {
        MemoryRequest r("");
        Done(r.get());
        EXPECT_EQ(undated(r.output()), head + "Content-Length: 5\r\n\r\nDone.");
    }
    {
        MemoryRequest r("");
        KorvidCGIErrorCodeReturn(r.get(), -1303);
        // Five characters of the number plus the CRLF give 7. "Done." above goes out without a
        // line end and is therefore 5 bytes long.
        EXPECT_EQ(undated(r.output()), head + "Content-Length: 7\r\n\r\n-1303\r\n");
    }
    {
        MemoryRequest r("");
        TXW_sendHTTPResponse(r.get(), "abc");
        EXPECT_EQ(undated(r.output()), head + "Content-Length: 5\r\n\r\nabc\r\n");
        // A null text or a null context writes nothing, not even a header, so the output must be
        // the same as after the first call.
        TXW_sendHTTPResponse(r.get(), nullptr);
        TXW_sendHTTPResponse(nullptr, "abc");
        EXPECT_EQ(undated(r.output()), head + "Content-Length: 5\r\n\r\nabc\r\n");
    }
    {
        MemoryRequest r("");
        Continue(r.get());
        // The interim answer is passed to writeBlock at once and does not wait in the output
        // buffer; the client may be waiting for it before it sends the body that would fill the
        // buffer.
        EXPECT_EQ(g_memory.written, std::string("HTTP/1.1 100 Continue\r\n") + kBanner + "\r\n\r\n");
        EXPECT_EQ(r->bufCntOut, 0);
    }
    {
        // Error replies carry no no-cache lines, also after a CGI asked for them.
        MemoryRequest r("");
        // keep_alive belongs to the process, not to the request, so it is switched on again right
        // after the comparison.
        app.keep_alive = 0;
        r->noCache = 1;
        r->status = 500;
        ReportError(r.get());
        EXPECT_EQ(undated(r.output()), std::string("HTTP/1.1 500 General Error\r\n") + kBanner +
                                           "\r\nDate: <date>\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        app.keep_alive = 1;
        MemoryRequest quiet("");
        // With status 1 there is nothing to report, and ReportError must stay silent. The same
        // value is what the connection tests find when the connection is to be closed.
        quiet->status = 1;
        ReportError(quiet.get());
        EXPECT_EQ(quiet.output(), "");
    }
}

TEST_F(HttpMemory, OutputHandedOnAtExactly2920Bytes) {
    MemoryRequest r("");
    const std::string piece(2919, 'o');
    // One byte below the limit: nothing may be handed on yet. The single character after it makes
    // 2920 and sends the buffer as one block, leaving it empty.
    http_writeString(r.get(), piece.c_str());
    EXPECT_TRUE(g_memory.pieces.empty());
    EXPECT_EQ(r->bufCntOut, 2919);
    http_writeChar(r.get(), 'p');
    ASSERT_EQ(g_memory.pieces, std::vector<int>{2920});
    EXPECT_EQ(r->bufCntOut, 0);
    http_writeln(r.get(), "q");
    // "q" and its CRLF are 3 bytes, which shows that filling starts again at the buffer's
    // beginning.
    EXPECT_EQ(r->bufCntOut, 3);
    EXPECT_EQ(r.output(), piece + "pq\r\n");
}

TEST_F(HttpMemory, ContentTypes) {
    struct Row {
        const char *fileName, *charset, *line;
    } rows[] = {
        {"a.HTM", nullptr, "Content-Type: text/html\r\n"},
        {"a.jpe", nullptr, "Content-Type: image/jpeg\r\n"},
        {"a.svg.gz", nullptr, "Content-Type: image/svg+xml\r\n"},
        {"a.js.gz", nullptr, "Content-Type: application/javascript\r\n"},
        {"a.js", "utf-8", "Content-Type: application/javascript; charset=utf-8\r\n"},
        {"a.xml", nullptr, "Content-Type: text/xml\r\n"},
        {"a.txt", nullptr, "Content-Type: text/txt\r\n"},
        {"a.txt", "utf-16BE", "Content-Type: text/plain; charset=utf-16BE\r\n"},
        {"a.css", "utf-8", "Content-Type: text/css\r\n"},
        {"a.vad", nullptr, "Content-Type: content/unknown\r\n"},
        {"a.bin", nullptr, ""},
        {"noext", nullptr, ""},
    };
    // An unknown extension leaves the whole line out (a.bin, noext), while .vad and a null
    // extension give content/unknown. A charset is appended for .js, ignored for .css, and turns
    // .txt from text/txt into text/plain.
    for (const Row &row : rows) {
        MemoryRequest r("");
        std::snprintf(r->fileName, sizeof r->fileName, "%s", row.fileName);
        http_writeContentType(r.get(), getFileExtension(row.fileName), row.charset);
        EXPECT_EQ(r.output(), row.line) << row.fileName;
    }
    MemoryRequest r("");
    http_writeContentType(r.get(), nullptr, nullptr);
    EXPECT_EQ(r.output(), "Content-Type: content/unknown\r\n");
    // The search for the dot does not stop at a '/', so a dot in a folder's name counts as well.
    // Without a dot the result is an empty string, not null.
    EXPECT_STREQ(getFileExtension("a.b/sub"), "b/sub");
    EXPECT_STREQ(getFileExtension("sub"), "");
}

TEST_F(HttpMemory, CgiQueryTable) {
    // Percent escapes are decoded before the query is split, so "a%3D1%26b=2" gives two pairs. An
    // empty name ends the parsing, and so does an empty value with more text behind it; an empty
    // value at the very end still counts. Names and values are cut at 255 characters.
    struct Row {
        std::string query;
        int count;
        std::vector<std::pair<std::string, std::string>> pairs;
    } rows[] = {
        {"a=1&b=2", 2, {{"a", "1"}, {"b", "2"}}},
        {"a=1&b=", 2, {{"a", "1"}, {"b", ""}}},
        {"a=&b=2", 1, {{"a", ""}}},
        {"a%3D1%26b=2", 2, {{"a", "1"}, {"b", "2"}}},
        {"noequals", 0, {}},
        {"=x&a=1", 0, {}},
        {"a=1&&b=2", 2, {{"a", "1"}, {"&b", ""}}},
        {std::string(300, 'n') + "=" + std::string(300, 'v'), 1, {{std::string(255, 'n'), std::string(255, 'v')}}},
    };
    // The table is shared by the whole process and its count is kept beside it, so every parse
    // replaces the result of the previous one.
    TXW_CGIParamList *table = TXW_getCGIListPtr();
    for (Row &row : rows) {
        // The parser takes a writable buffer, so it gets a copy and row.query stays intact for the
        // failure messages.
        std::string text = row.query;
        TXW_parseCGIQuery(table, text.data());
        EXPECT_EQ(TXW_getActualNumberOfCGIParams(), row.count) << row.query;
        for (size_t i = 0; i < row.pairs.size(); ++i) {
            EXPECT_EQ(table->param[i].name, row.pairs[i].first) << row.query;
            EXPECT_EQ(table->param[i].value, row.pairs[i].second) << row.query;
        }
        // The entry behind the last pair must have an empty name; otherwise pairs of the longer
        // query parsed before would still be found.
        EXPECT_STREQ(table->param[row.pairs.size()].name, "") << row.query;
    }
    std::string text = "a=1&b=2&a=3";
    TXW_parseCGIQuery(table, text.data());
    // Of two parameters with the same name the first one counts. Names are compared with their
    // case, and a missing one gives null instead of an empty string.
    EXPECT_STREQ(TXW_getCGIParamValue(table, "a"), "1");
    EXPECT_EQ(TXW_getCGIParamValue(table, "A"), nullptr);
    // 31 pairs and a query of 3000 characters end cleanly.
    std::string many;
    // One pair more than the table holds: k0 to k29 are stored and k30 is dropped without an
    // error.
    for (int i = 0; i < 31; ++i) many += "k" + std::to_string(i) + "=v&";
    TXW_parseCGIQuery(table, many.data());
    EXPECT_EQ(TXW_getActualNumberOfCGIParams(), 30);
    EXPECT_STREQ(table->param[29].name, "k29");
    std::string big = "a=" + std::string(2998, 'z');
    TXW_parseCGIQuery(table, big.data());
    EXPECT_EQ(std::strlen(table->param[0].value), 255u);
    // A null query empties the table, so the value from the big query before it cannot be read
    // again.
    TXW_parseCGIQuery(table, nullptr);
    EXPECT_EQ(TXW_getActualNumberOfCGIParams(), 0);
}

TEST_F(HttpMemory, RamDiskFileAnswer) {
    putRam("answer.txt", "line\n");
    put("disk.txt", "on disk");
    MemoryRequest r("");
    EXPECT_EQ(TXW_sendAndDeleteRamdiskFile(r.get(), "answer.txt"), 1);
    EXPECT_EQ(bodyOf(r.output()), "line\n");
    EXPECT_NE(r.output().find("Content-Length: 5\r\n"), std::string::npos);
    EXPECT_EQ(RA_fileOpenExt("answer.txt", "r", 1), -1) << "deleted";
    // Only RAM-disk files: a disk file is neither sent nor touched.
    MemoryRequest d("");
    // The name exists only in the HMI folder. The call must report 0 and write nothing, and since
    // it also deletes what it sends, the file must still be there afterwards.
    EXPECT_EQ(TXW_sendAndDeleteRamdiskFile(d.get(), "disk.txt"), 0);
    EXPECT_EQ(d.output(), "");
    EXPECT_TRUE(fileExists(dir_.file("HMI/disk.txt")));
    putRam("empty.txt", "");
    MemoryRequest e("");
    // An empty file is a valid answer with length 0 here, whereas TXW_sendRamdiskAnswer in the
    // next test turns it into "End".
    EXPECT_EQ(TXW_sendAndDeleteRamdiskFile(e.get(), "empty.txt"), 1);
    EXPECT_NE(e.output().find("Content-Length: 0\r\n\r\n"), std::string::npos);
    putRam("only.txt", "x");
    // Without a context nothing can be sent, which the 0 says, but the file is deleted all the
    // same and does not stay in the RAM disk.
    EXPECT_EQ(TXW_sendAndDeleteRamdiskFile(nullptr, "only.txt"), 0);
    EXPECT_EQ(RA_fileOpenExt("only.txt", "r", 1), -1);
}

TEST_F(HttpMemory, ListAnswerFileEmptyIsEnd) {
    putRam("list.txt", "a;b;");
    MemoryRequest r("");
    EXPECT_EQ(TXW_sendRamdiskAnswer(r.get(), "list.txt"), 1);
    EXPECT_EQ(bodyOf(r.output()), "a;b;");
    EXPECT_NE(r.output().find("Content-Length: 4\r\n"), std::string::npos);
    EXPECT_EQ(RA_fileOpenExt("list.txt", "r", 1), -1) << "deleted";
    putRam("list.txt", "");
    MemoryRequest e("");
    EXPECT_EQ(TXW_sendRamdiskAnswer(e.get(), "list.txt"), 1);
    EXPECT_EQ(bodyOf(e.output()), "End\r\n");
    // "End" and its CRLF make 5 bytes; the length must be that of the substitute text and not the
    // file's 0.
    EXPECT_NE(e.output().find("Content-Length: 5\r\n"), std::string::npos);
    EXPECT_EQ(RA_fileOpenExt("list.txt", "r", 1), -1) << "deleted";
    // Missing, or still open for writing while the server does not run: not
    // sent, so that the caller answers its error code.
    MemoryRequest m("");
    EXPECT_EQ(TXW_sendRamdiskAnswer(m.get(), "list.txt"), 0);
    EXPECT_EQ(m.output(), "");
    // The handle stays open through the next checks. The first attempt must return at once with 0
    // and leave the file in place, because the same file is sent later on.
    const int writer = RA_fileOpen("list.txt", "w");
    ASSERT_GE(writer, 0);
    MemoryRequest w("");
    EXPECT_EQ(TXW_sendRamdiskAnswer(w.get(), "list.txt"), 0);
    EXPECT_EQ(w.output(), "");
    // While the server runs, an answer still being written is sent once it
    // is closed.
    RA_filePutString("x;", writer);
    SRV_Initialized.store(1);
    // Closes the file from a second thread, since the sender blocks this one while it waits. The
    // 60 ms make it likely that the sender finds the file still open.
    std::thread closer([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        RA_fileClose(writer);
    });
    MemoryRequest late("");
    EXPECT_EQ(TXW_sendRamdiskAnswer(late.get(), "list.txt"), 1);
    // Joined before the flag goes back to 0 and before the test ends; destroying a thread that is
    // still joinable would terminate the program.
    closer.join();
    SRV_Initialized.store(0);
    EXPECT_EQ(bodyOf(late.output()), "x;");
}

// --- Rows up to their handlers ------------------------------------------------------------------

TEST_F(HttpServe, RowsWithoutHandlerAnswer404AfterTheirChecks) {
    g_refreshes = 0;
    // No handlers are installed, so a request that passes the row's own checks ends in 404. The
    // protocol is checked earlier: readVal with HTTP/2.0 gives 500 instead. GetSrvInfo is served
    // only without a '?', even one with nothing behind it.
    struct Row {
        const char *request;
        const char *status;
    } rows[] = {
        {"GET /cgi-bin/readVal.exe?Temp1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/readVal.exe?Temp1 HTTP/2.0\r\n\r\n", "HTTP/1.1 500 General Error"},
        {"GET /cgi-bin/writeVal.cgi?Temp1=5 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/readTimestamp.exe HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/OrderValues.exe?x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/ReadFile.exe?x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/FileOps.exe?cmd=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/page.htm HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/GetSrvInfo.exe?x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cgi-bin/GetSrvInfo.exe? HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 404 Not Found"},
        {"POST /cgi-bin/auditTrail.exe HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 404 Not Found"},
        {"POST /cgi-bin/page.htm HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 404 Not Found"},
    };
    for (const Row &row : rows) {
        const std::string got = reply(row.request);
        EXPECT_EQ(statusLine(got), row.status) << row.request;
        // No row may have switched on the no-cache lines for an error reply.
        EXPECT_EQ(got.find("no-cache"), std::string::npos) << row.request;
    }
    EXPECT_EQ(g_refreshes, 0);
}

TEST_F(HttpServe, ValueRowsHandTheirPartsToTheHandler) {
    const DwsCgiHandlers handlers = testHandlers();
    DWS_setCgiHandlers(&handlers);
    // For writeVal the separator depends on the extension: '+' for .exe, '=' for .cgi, so
    // "writeVal.exe?Temp1=5" is refused. Further separators become blanks, "1+2" to "1 2". The
    // name must not be empty and is passed on undecoded, as "Temp%31" shows; readVal takes no
    // parameters at all.
    struct Row {
        const char *request;
        const char *body; // the handler's answer; null: an error status line
        const char *varName, *params;
    } rows[] = {
        {"GET /cgi-bin/writeVal.exe?Temp1+1+2 HTTP/1.1\r\n\r\n", "Temp1=1 2\r\n", "Temp1", "1 2"},
        {"GET /cgi-bin/writeVal.cgi?Temp1=1=2 HTTP/1.0\r\n\r\n", "Temp1=1 2\r\n", "Temp1", "1 2"},
        {"GET /cgi-bin/WRITEVAL.EXE?Temp1+ HTTP/1.1\r\n\r\n", "Temp1=\r\n", "Temp1", ""},
        {"GET /any/cgi-bin/readVal.cgi?Temp%31 HTTP/1.1\r\n\r\n", "Temp%31=\r\n", "Temp%31", ""},
        {"GET /cgi-bin/readVal.exe?Temp1+x HTTP/1.1\r\n\r\n", nullptr, "", ""},
        {"GET /cgi-bin/writeVal.exe?Temp1=5 HTTP/1.1\r\n\r\n", nullptr, "", ""},
        {"GET /cgi-bin/writeVal.exe?+5 HTTP/1.1\r\n\r\n", nullptr, "", ""},
    };
    for (const Row &row : rows) {
        g_seen = Seen{};
        const std::string got = reply(row.request);
        // These rows must fail before the handler is reached, so the call count is checked as well
        // as the status.
        if (row.body == nullptr) {
            EXPECT_EQ(statusLine(got), "HTTP/1.1 500 General Error") << row.request;
            EXPECT_EQ(g_seen.calls, 0) << row.request;
            continue;
        }
        EXPECT_EQ(bodyOf(got), row.body) << row.request;
        EXPECT_EQ(g_seen.varName, row.varName) << row.request;
        EXPECT_EQ(g_seen.params, row.params) << row.request;
        EXPECT_NE(got.find("Cache-Control: no-cache\r\n"), std::string::npos);
    }
    // A name of 256 characters is refused, one of 255 reaches the handler.
    g_seen = Seen{};
    EXPECT_EQ(statusLine(reply("GET /cgi-bin/readVal.exe?" + std::string(256, 'n') + " HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 500 General Error");
    EXPECT_EQ(g_seen.calls, 0);
    // The longest name allowed, checked for its full length so that a silent cut would be noticed.
    reply("GET /cgi-bin/readVal.exe?" + std::string(255, 'n') + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(g_seen.varName, std::string(255, 'n'));
    // GetSrvInfo and readTimestamp only without a query.
    g_seen = Seen{};
    reply("GET /cgi-bin/readTimestamp.cgi HTTP/1.1\r\n\r\n");
    EXPECT_EQ(g_seen.fileName, "cgi-bin/readTimestamp.cgi");
}

// One connection, one context: a request sees nothing its predecessors left
// in it, neither their credential nor their texts.
TEST_F(HttpServe, NothingOfARequestReachesTheNextOnTheConnection) {
    const DwsCgiHandlers handlers = testHandlers();
    DWS_setCgiHandlers(&handlers);
    authFile("auth.basic.enabled=3\nauth.basic.user=op\nauth.basic.pass=secret\n");
    const std::string auth = "Authorization: Basic b3A6c2VjcmV0\r\n";
    g_seen = Seen{};
    // The first request carries a credential and long texts, the second neither. If the credential
    // were still in the context, the second would be answered 200 instead of 401.
    std::vector<std::string> got =
        replies("GET /cgi-bin/writeVal.exe?" + std::string(200, 'n') + "+" + std::string(300, 'v') + " HTTP/1.1\r\n" +
                auth + "\r\nGET /cgi-bin/readVal.exe?T HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(statusLine(got[0]), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLine(got[1]), "HTTP/1.1 401 Authorization Required");
    EXPECT_EQ(g_seen.calls, 1);
    got = replies("GET /cgi-bin/writeVal.exe?" + std::string(200, 'n') + "+" + std::string(300, 'v') +
                  " HTTP/1.1\r\n" + auth + "\r\nGET /cgi-bin/readVal.exe?T HTTP/1.1\r\n" + auth + "\r\n");
    ASSERT_EQ(got.size(), 2u);
    // g_seen is not reset in between: one call from the first connection plus two from this one.
    EXPECT_EQ(g_seen.calls, 3);
    // A single character after a name of 200: if the field were overwritten without being ended,
    // the rest of the old name would follow it.
    EXPECT_EQ(g_seen.varName, "T");
    EXPECT_EQ(g_seen.params, "");
    EXPECT_EQ(g_seen.fileName, "");
}

TEST_F(HttpServe, ReadFileSendsItsRamDiskFileAndDeletesIt) {
    const DwsCgiHandlers handlers = testHandlers();
    DWS_setCgiHandlers(&handlers);
    g_seen = Seen{};
    // An order name without '.' gets its values, not a folder redirect.
    std::string got = reply("GET /cgi-bin/ReadFile.exe?my%20order HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(got), "v1;v2");
    EXPECT_NE(got.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_EQ(g_seen.varName, "my%20order");
    EXPECT_EQ(g_seen.fileName, "my order");
    EXPECT_EQ(RA_fileOpenExt("my order", "r", 1), -1);
    // The handler creates no file now, so an answer with "v1;v2" could only come from one left
    // over.
    g_seen.result = -1;
    EXPECT_EQ(statusLine(reply("GET /cgi-bin/ReadFile.exe?x HTTP/1.1\r\n\r\n")), "HTTP/1.1 500 General Error");
}

TEST_F(HttpServe, AlarmTrendAndScriptRows) {
    const DwsCgiHandlers handlers = testHandlers();
    DWS_setCgiHandlers(&handlers);
    const std::string code = "Content-Length: 7\r\n\r\n";
    // Loggers and scheduler not running: their codes, nothing else read.
    EXPECT_EQ(bodyOf(reply("GET /cgi-bin/alarm2.cgi?x HTTP/1.1\r\n\r\n")), "-1303\r\n");
    EXPECT_EQ(bodyOf(reply("GET /cgi-bin/trend2.exe?x HTTP/1.1\r\n\r\n")), "-1203\r\n");
    EXPECT_EQ(bodyOf(reply("GET /cgi-bin/Basic.exe?basFile=x HTTP/1.1\r\n\r\n")), "-1403\r\n");
    // Any value but 0 counts as a running thread. No logger or scheduler is started; the test's
    // own handlers answer, and TearDown sets the three handles back to 0.
    Handle_Of_AlrLoggerThread.store(1);
    Handle_Of_TrdLoggerThread.store(1);
    Handle_Of_BasicIntSchedulerThread.store(1);
    // The kind tells the handler which row called it: 0 for alarm, 1 for trend, 3 for alarm2, 4
    // for trend2. In the HTTP/3 rows the protocol's own code is sent and the kind stays -1,
    // although the result is set to 1.
    struct Row {
        const char *request;
        int result;
        const char *body;
        int kind;
        const char *query;
    } rows[] = {
        {"GET /cgi-bin/alarm.exe?cmd=1 HTTP/1.1\r\n\r\n", 1, "alarms\r\n", 0, "cmd=1"},
        {"GET /cgi-bin/alarm2.exe?cmd=1 HTTP/1.1\r\n\r\n", 1, "alarms\r\n", 3, "cmd=1"},
        {"GET /cgi-bin/trend.cgi?t=2 HTTP/1.1\r\n\r\n", 1, "alarms\r\n", 1, "t=2"},
        {"GET /cgi-bin/trend2.cgi?t=2 HTTP/1.1\r\n\r\n", 1, "alarms\r\n", 4, "t=2"},
        {"GET /cgi-bin/alarm.exe?cmd=1 HTTP/1.1\r\n\r\n", 0, "-1304\r\n", 0, "cmd=1"},
        {"GET /cgi-bin/trend.exe?t=2 HTTP/1.1\r\n\r\n", 0, "-1204\r\n", 1, "t=2"},
        {"GET /cgi-bin/alarm.exe?cmd=1 HTTP/3\r\n\r\n", 1, "-1301\r\n", -1, ""},
        {"GET /cgi-bin/trend.exe?t=2 HTTP/3\r\n\r\n", 1, "-1201\r\n", -1, ""},
    };
    for (const Row &row : rows) {
        g_seen = Seen{};
        g_seen.result = row.result;
        const std::string got = reply(row.request);
        EXPECT_EQ(bodyOf(got), row.body) << row.request;
        EXPECT_EQ(g_seen.kind, row.kind) << row.request;
        EXPECT_EQ(g_seen.query, row.query) << row.request;
    }
    for (const char *request : {"GET /cgi-bin/Basic.exe?basFile=x&asynch=1 HTTP/1.1\r\n\r\n",
                                "GET /cgi-bin/FileOps.cgi?basFile=x&asynch=1 HTTP/1.1\r\n\r\n"}) {
        g_seen = Seen{};
        EXPECT_EQ(bodyOf(reply(request)), "script\r\n") << request;
        EXPECT_EQ(g_seen.params, "basFile=x&asynch=1") << request;
        // For the script rows the '?' stays at the end of fileName, while the template row below
        // takes it off.
        EXPECT_EQ(g_seen.fileName.back(), '?') << request;
    }
    // Templates: the '?' leaves the name, the query goes along.
    g_seen = Seen{};
    // The folder in front of "cgi-bin/" is dropped, so the handler gets the same name wherever the
    // page was asked for.
    EXPECT_EQ(bodyOf(reply("GET /HMI/cgi-bin/page.htm?a=1 HTTP/1.1\r\n\r\n")), "template\r\n");
    EXPECT_EQ(g_seen.fileName, "cgi-bin/page.htm");
    EXPECT_EQ(g_seen.query, "a=1");
}

TEST_F(HttpServe, PostRowsReadTheirBodies) {
    const DwsCgiHandlers handlers = testHandlers();
    DWS_setCgiHandlers(&handlers);
    authFile("auth.basic.enabled=3\nauth.basic.user=op\nauth.basic.pass=secret\n");
    // auditTrail needs no credential; its body ends at its length.
    g_seen = Seen{};
    // The second request follows "hello" without a gap. Only if the body ends after exactly 5
    // bytes does GetSrvInfo get its own answer.
    std::vector<std::string> got = replies("POST /cgi-bin/auditTrail.cgi HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
                                           "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(bodyOf(got[0]), "Done.");
    EXPECT_EQ(g_seen.body, "hello");
    EXPECT_EQ(statusLine(got[1]), "HTTP/1.1 200 OK") << "GetSrvInfo needs no credential either";
    g_seen = Seen{};
    EXPECT_EQ(statusLine(reply("POST /cgi-bin/OrderValues.exe HTTP/1.1\r\nContent-Length: 2\r\n\r\nab")),
              "HTTP/1.1 401 Authorization Required");
    // The credential is checked before the handler runs. An order must not be read, let alone
    // carried out, when the reply is 401.
    EXPECT_EQ(g_seen.calls, 0);
    const std::string auth = "Authorization: Basic b3A6c2VjcmV0\r\n";
    g_seen = Seen{};
    g_seen.result = 0;
    EXPECT_EQ(statusLine(reply("POST /cgi-bin/OrderValues.exe HTTP/1.1\r\n" + auth + "Content-Length: 2\r\n\r\nab")),
              "HTTP/1.1 500 General Error");
    EXPECT_EQ(g_seen.body, "ab");
    g_seen = Seen{};
    g_refreshes = 0;
    // With the result 0 the row answers 404, yet the body has been read and the refresh called
    // once.
    g_seen.result = 0;
    EXPECT_EQ(statusLine(reply("POST /cgi-bin/VUZReadValues.cgi HTTP/1.1\r\n" + auth + "Content-Length: 3\r\n\r\nxyz")),
              "HTTP/1.1 404 Not Found");
    EXPECT_EQ(g_refreshes, 1);
    EXPECT_EQ(g_seen.body, "xyz");
    // Other "cgi-bin/" names get at most 2919 bytes of their body; the rest
    // is dropped and the next request served.
    g_seen = Seen{};
    // 81 bytes more than the template handler may see. They must be read and thrown away, or the
    // next request line would begin with them.
    const std::string body(3000, 'b');
    got = replies("POST /cgi-bin/form.htm HTTP/1.1\r\n" + auth + "Content-Length: 3000\r\n\r\n" + body +
                  "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(g_seen.query, body.substr(0, 2919));
    EXPECT_NE(got[1].find("\r\nEND\r\n"), std::string::npos);
}

// --- Framing: bodies, pipelining, closing -------------------------------------------------------

TEST_F(HttpServe, BodiesNeverBecomeRequests) {
    put("index.html", "<html>hi</html>");
    // A GET with a body; a POST whose body looks like a request.
    std::vector<std::string> got = replies("GET / HTTP/1.1\r\nContent-Length: 19\r\n\r\nGET /x HTTP/1.1\r\n\r\n"
                                           "GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(bodyOf(got[1]), "<html>hi</html>");
    got = replies("POST /up.txt HTTP/1.1\r\nContent-Length: 19\r\n\r\nGET /x HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(bodyOf(got[0]), "Done.");
    // An empty line between two requests is passed over.
    got = replies("GET / HTTP/1.1\r\n\r\n\r\nHEAD / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(bodyOf(got[1]), "");
}

TEST_F(HttpServe, UnframedBodiesCloseTheConnection) {
    put("index.html", "<html>hi</html>");
    // Uploads are switched on so that a body accepted in spite of its header would show up as a
    // file in T.
    app.field_download_allow_flag = 1;
    std::snprintf(app.field_download_path, sizeof app.field_download_path, "%s/T/", dir_.path().c_str());
    for (const char *header : {"Content-Length: -5\r\n", "Content-Length: abc\r\n",
                               "Content-Length: 99999999999999999999\r\n", "Transfer-Encoding: chunked\r\n"}) {
        // If the body's length is unknown, nobody can say where the next request starts. One reply
        // and a closed connection is the only outcome that does not take body bytes for a request.
        ConnRun run = runConnection(std::string("POST /u.txt HTTP/1.1\r\n") + header + "\r\n3\r\nabc\r\n0\r\n\r\n" +
                                    "GET / HTTP/1.1\r\n\r\n");
        ASSERT_EQ(run.requests.size(), 1u) << header;
        EXPECT_EQ(statusLine(run.requests[0].reply), "HTTP/1.1 500 General Error") << header;
        EXPECT_NE(run.requests[0].reply.find("Connection: close\r\n"), std::string::npos) << header;
        EXPECT_EQ(run.requests[0].status, 1) << header;
        EXPECT_FALSE(fs::exists(dir_.file("T/u.txt"))) << header;
        // A GET with such a header is answered, and nothing follows it.
        run = runConnection(std::string("GET / HTTP/1.1\r\n") + header + "\r\nGET / HTTP/1.1\r\n\r\n");
        ASSERT_EQ(run.requests.size(), 1u) << header;
        EXPECT_EQ(bodyOf(run.requests[0].reply), "<html>hi</html>") << header;
    }
}

TEST_F(HttpServe, OversizedHeadersAndFirstLines) {
    put("index.html", "<html>hi</html>");
    // A header larger than the buffer: answered from what arrived, closed.
    ConnRun run = runConnection("GET / HTTP/1.1\r\nX-Big: " + std::string(3000, 'a') + "\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(bodyOf(run.requests[0].reply), "<html>hi</html>");
    EXPECT_NE(run.requests[0].reply.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(run.requests[0].status, 1);
    // No line feed within 2920 bytes: closed without an answer.
    run = runConnection("GET /" + std::string(3000, 'a'));
    EXPECT_TRUE(run.requests.empty());
    EXPECT_EQ(run.received, "");
    // An unknown method: no bytes, closed.
    run = runConnection("PUT / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    // The request reaches the processor and is therefore counted, although not a single byte is
    // sent back for it.
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.received, "");
    EXPECT_NE(run.result, 0);
}

namespace {
// The clock the server sees stands still until the test moves it, so the age of a held head can be
// set to the tick without sleeping. It is atomic so that a read from another thread would be well
// defined.
std::atomic<uint32_t> g_headTick{1000};
uint32_t headTick() { return g_headTick.load(); }
} // namespace

TEST_F(HttpServe, AnUnfinishedHeadIsHeldWithoutWaitingAndDroppedWhenTooOld) {
    put("index.html", "<html>hi</html>");
    app.soc_rcvtimeo_ms = 300;
    // ServerTask is called directly in this test, so the processor it hands complete heads to is
    // installed here.
    SRV_setRequestProcessor(http_processRequest);
    SYS_setTickSource(headTick);
    // A connection as the accept loop has them (non-blocking), its client
    // end in [1].
    int sv[2];
    auto connect = [&sv] {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
        // The flags are read first so that only O_NONBLOCK is added. Without it a read on the
        // empty socket would wait for the client.
        return fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK) == 0;
    };
    auto hangUp = [&sv] {
        close(sv[0]);
        close(sv[1]);
    };
    // Sends a piece and lets the server handle it in one call. The call must return within 100 ms,
    // scaled for slow machines, although the receive timeout is 300: waiting for the rest of the
    // head would show here.
    auto served = [&sv](const std::string &bytes, int expected) {
        if (!sendAll(sv[1], bytes)) return false;
        const auto start = std::chrono::steady_clock::now();
        const int result = ServerTask(sv[0]);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(scaledMs(100)))
            << "it waited for input";
        return result == expected;
    };
    ASSERT_TRUE(connect());
    // The blank line is missing, so the head is kept and 0 returned: the connection stays open and
    // the client gets nothing yet.
    EXPECT_TRUE(served("GET / HTTP/1.1\r\nHost: x\r\n", 0));
    EXPECT_EQ(readUpTo(sv[1], 1, 50), "");
    // The rest just in time: answered from the bytes of both pieces.
    g_headTick += 300;
    EXPECT_TRUE(served("\r\n", 0));
    EXPECT_EQ(bodyOf(readUpTo(sv[1], 1000, 300)), "<html>hi</html>");
    // Too late: dropped without an answer.
    EXPECT_TRUE(served("GET / HTTP/1.1\r\n", 0));
    // The next head came at tick 1300 and its rest at 1601. One tick over the limit is enough to
    // drop it with -2.
    g_headTick += 301;
    EXPECT_TRUE(served("\r\n", -2));
    // Ends the stream for the client's end, so the read below returns at once if there is nothing
    // to read.
    shutdown(sv[0], SHUT_RDWR);
    EXPECT_EQ(readUpTo(sv[1], 1, 500), "");
    hangUp();
    // A new connection that gets the same descriptor number starts afresh.
    ASSERT_TRUE(connect());
    const int first = sv[0];
    EXPECT_TRUE(served("GET /nothing", 0));
    hangUp();
    // A new descriptor gets the lowest free number, so the pair just closed comes back with the
    // same ones; the check that follows makes sure of it. Bytes held for the old connection would
    // put "GET /nothing" in front of the new request.
    ASSERT_TRUE(connect());
    EXPECT_EQ(sv[0], first);
    EXPECT_TRUE(served("GET / HTTP/1.1\r\n\r\n", 0));
    EXPECT_EQ(bodyOf(readUpTo(sv[1], 1000, 300)), "<html>hi</html>");
    hangUp();
}

TEST_F(HttpServe, HeadAnswersHeadersOnly) {
    put("f.txt", "12345");
    // A file, a CGI and a folder redirect, three different ways in which a reply is made.
    for (const char *path : {"/f.txt", "/cgi-bin/GetSrvInfo.exe", "/sub"}) {
        const std::string get = reply(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        const std::string head = reply(std::string("HEAD ") + path + " HTTP/1.1\r\n\r\n");
        // The GET reply is cut behind its blank line, hence the + 4. What is left includes
        // Content-Length, so HEAD must announce the size of the body it leaves out. The dates are
        // replaced because the clock may move on between the two requests.
        EXPECT_EQ(undated(head), undated(get.substr(0, get.find("\r\n\r\n") + 4))) << path;
        // Without a body in the GET reply the comparison would prove nothing.
        EXPECT_FALSE(bodyOf(get).empty()) << path;
    }
}

TEST_F(HttpServe, ExpectContinueThenRefusal) {
    authFile("auth.basic.enabled=2\nauth.basic.user=op\nauth.basic.pass=secret\n");
    put("index.html", "ok");
    // The interim answer goes out before the credential is checked, so the client does send its 4
    // bytes. They have to be skipped for the GET right behind them to be recognized.
    std::vector<std::string> got = replies("POST /cgi-bin/form.htm HTTP/1.1\r\nExpect: 100-continue\r\n"
                                           "Content-Length: 4\r\n\r\nbodyGET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].find(std::string("HTTP/1.1 100 Continue\r\n") + kBanner + "\r\n\r\nHTTP/1.1 401 "), 0u) << got[0];
    EXPECT_EQ(bodyOf(got[1]), "ok");
    // A refusal before the interim answer: the body never comes, closed.
    ConnRun run = runConnection("POST /x HTTP/9\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(statusLine(run.requests[0].reply), "HTTP/1.1 500 General Error");
    EXPECT_EQ(run.requests[0].status, 1);
}

// --- Uploads ------------------------------------------------------------------------------------

TEST_F(HttpServe, UploadsStayBelowTheirFolderAndReplaceWhole) {
    const std::string target = dir_.file("T");
    app.field_download_allow_flag = 1;
    // The server has to put the '/' between the folder and the name itself; other tests give the
    // folder with one.
    std::snprintf(app.field_download_path, sizeof app.field_download_path, "%s", target.c_str()); // no final '/'
    auto post = [&](const std::string &name, const std::string &body) {
        return reply("POST " + name + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    EXPECT_EQ(bodyOf(post("/a.txt", "abc")), "Done.");
    EXPECT_EQ(readFile(target + "/a.txt"), "abc");
    EXPECT_EQ(bodyOf(post("/deep/er/b%20c.txt", "xy")), "Done.");
    EXPECT_EQ(readFile(target + "/deep/er/b c.txt"), "xy");
    // Backslashes count as separators, so this is sub/../w.txt, which folds to w.txt inside the
    // folder.
    EXPECT_EQ(bodyOf(post("/sub\\..\\w.txt", "w")), "Done.");
    EXPECT_EQ(readFile(target + "/w.txt"), "w");
    // Far more than one buffer holds, so the body arrives in many reads and has to be put together
    // without a gap.
    const std::string big(70000, 'B');
    EXPECT_EQ(bodyOf(post("/big.bin", big)), "Done.");
    EXPECT_EQ(readFile(target + "/big.bin"), big);
    // Refused are empty names, absolute ones, names ending in a folder and those that climb above
    // the target. The escapes and backslashes show that the check is made on the decoded and
    // folded name.
    for (const char *name : {"/", "//etc/x.txt", "/../z.txt", "/%2e%2e/z.txt", "/a/../../z.txt", "/..\\z.txt",
                             "/dir/", "/%2e%2e%2fz.txt"}) {
        EXPECT_EQ(statusLine(post(name, "zz")), "HTTP/1.1 404 Not Found") << name;
    }
    EXPECT_FALSE(fs::exists(dir_.file("z.txt")));
    EXPECT_FALSE(fs::exists("/etc/x.txt"));
    // 255 characters with the slash; too long a name is refused and not stored under a shorter
    // one.
    const std::string longName = "/" + std::string(250, 'l') + ".txt";
    EXPECT_EQ(statusLine(post(longName, "zz")), "HTTP/1.1 404 Not Found");
    // A short body or a file that cannot be written: 500, the old file kept.
    ConnRun run = runConnection("POST /a.txt HTTP/1.1\r\nContent-Length: 10\r\n\r\nnew");
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(statusLine(run.requests[0].reply), "HTTP/1.1 500 General Error");
    EXPECT_EQ(readFile(target + "/a.txt"), "abc");
    // A folder already has this name, and in the line after the next a file stands where a folder
    // is needed. Both fail on the file system and not on the name, hence 500 instead of 404.
    fs::create_directories(target + "/folder.txt");
    EXPECT_EQ(statusLine(post("/folder.txt", "f")), "HTTP/1.1 500 General Error");
    EXPECT_EQ(statusLine(post("/a.txt/x.txt", "f")), "HTTP/1.1 500 General Error");
    // The failed uploads above must not leave their partial files behind.
    for (const auto &entry : fs::recursive_directory_iterator(target))
        EXPECT_EQ(entry.path().string().find(".upload~"), std::string::npos) << entry.path();
    // Without a folder nothing is stored anywhere.
    app.field_download_path[0] = '\0';
    EXPECT_EQ(statusLine(post("/c.txt", "c")), "HTTP/1.1 404 Not Found");
    // A name joined to an empty folder would be relative and end up in the working directory.
    EXPECT_FALSE(fs::exists("c.txt"));
}

// --- The file sender ---------------------------------------------------------------------------

TEST_F(HttpServe, FileNamesRefusedOrFoldedNeverCut) {
    put("a.txt", "A");
    put("b c.txt", "BC");
    EXPECT_EQ(bodyOf(reply("GET /b+c.txt HTTP/1.1\r\n\r\n")), "BC");
    EXPECT_EQ(bodyOf(reply("GET /b%20c.txt HTTP/1.1\r\n\r\n")), "BC");
    // The escaped slashes are decoded first and the ".." folded afterwards, so x/../a.txt becomes
    // a.txt. The folder x need not exist.
    EXPECT_EQ(bodyOf(reply("GET /x%2f..%2fa.txt HTTP/1.1\r\n\r\n")), "A");
    EXPECT_EQ(bodyOf(reply("GET /x/..\\a.txt HTTP/1.1\r\n\r\n")), "A");
    EXPECT_EQ(bodyOf(reply("GET /a.txt?x=1 HTTP/1.1\r\n\r\n")), "A");
    // The zero byte must not shorten the first name to a.txt, which exists and would be sent. The
    // second climbs out of the HMI folder once it is decoded.
    for (const char *path : {"/a.txt%00.htm", "/%2e%2e%2f%2e%2e%2fetc%2fpasswd"})
        EXPECT_EQ(statusLine(reply(std::string("GET ") + path + " HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found")
            << path;
    // ANSI bytes become UTF-8; a name that grows to 300 bytes is refused,
    // not cut to the name of another file.
    put("u.x/\xC3\xA9.txt", "U");
    EXPECT_EQ(bodyOf(reply("GET /u.x/\xE9.txt HTTP/1.1\r\n\r\n")), "U");
    // 4 + 101 + 101 = 206 bytes. Each é is one byte in the request and two in UTF-8: 46 of them
    // make 206 + 92 = 298, which fits, and 47 make 300, which does not. A name cut to fit would
    // hit the file stored here and return "CUT".
    const std::string folders = "d.x/" + std::string(100, 'p') + "/" + std::string(100, 'q') + "/";
    std::string cut;
    for (int i = 0; i < 46; ++i) cut += "\xC3\xA9";
    putRam(folders + cut, "CUT"); // the RAM disk takes names of up to 299 bytes
    EXPECT_EQ(statusLine(reply("GET /" + folders + std::string(47, '\xE9') + " HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 404 Not Found");
    EXPECT_EQ(bodyOf(reply("GET /" + folders + std::string(46, '\xE9') + " HTTP/1.1\r\n\r\n")), "CUT");
    // Too long already as it was sent, before any conversion, and answered 500 instead of 404.
    EXPECT_EQ(statusLine(reply("GET /" + std::string(300, 'f') + " HTTP/1.1\r\n\r\n")), "HTTP/1.1 500 General Error");
}

TEST_F(HttpServe, ProtocolAndIfModifiedSinceWhereverTheTokensStand) {
    put("f.css", "c");
    const std::string first = reply("GET /f.css HTTP/1.1\r\n\r\n");
    const size_t at = first.find("Last-Modified: ");
    ASSERT_NE(at, std::string::npos);
    // "Last-Modified: " has 15 characters; the rest up to the line end is the date exactly as the
    // server wrote it, which the 304 rows send back.
    const std::string modified = first.substr(at + 15, first.find("\r\n", at) - at - 15);
    const std::string ok = "HTTP/1.1 200 OK";
    const std::string same = "HTTP/1.1 304 Not Modified";
    const std::string bad = "HTTP/1.1 500 General Error";
    // The token must be exactly "if-modified-since:" with white space behind it. It counts even in
    // the middle of another field's value, but not with the date joined on, with a blank before
    // the colon or with "X-" in front. The protocol likewise must be a whole token in capitals:
    // "HTTP/1.1+x" passes because '+' ends a token, "HTTP/1.10" does not.
    struct Row {
        std::string request;
        std::string status;
    } rows[] = {
        // The protocol token, however it is set off.
        {"GET /f.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", ok},
        {"GET /f.css  HTTP/1.1\r\n\r\n", ok},
        {"GET /f.css\tHTTP/1.1\r\n\r\n", ok},
        {"GET /f.css HTTP/1.1 \r\n\r\n", ok},
        {"GET /f.css HTTP/1.1\n\n", ok},
        {"GET /f.css HTTP/1.1+x\r\n\r\n", ok},
        {"GET /f.css?q HTTP/1.1\r\n\r\n", ok},
        {"GET /f.css HTTP/1.2\r\n\r\n", bad},
        {"GET /f.css HTTP/1.10\r\n\r\n", bad},
        {"GET /f.css http/1.1\r\n\r\n", bad},
        {"GET /f.css HTTP/1.\r\n\r\n", bad},
        // The If-Modified-Since token: in any case, anywhere in the head.
        {"GET /f.css HTTP/1.1\r\nIf-Modified-Since: " + modified + "\r\n\r\n", same},
        {"GET /f.css HTTP/1.1\r\nIF-MODIFIED-SINCE:\t" + modified + "\r\n\r\n", same},
        {"GET /f.css HTTP/1.1\r\nHost: h:1\r\nX-A: if-modified-since: " + modified + "\r\n\r\n", same},
        {"GET /f.css HTTP/1.1\r\nIf-Modified-Since:" + modified + "\r\n\r\n", ok},
        {"GET /f.css HTTP/1.1\r\nIf-Modified-Since : " + modified + "\r\n\r\n", ok},
        {"GET /f.css HTTP/1.1\r\nX-If-Modified-Since: " + modified + "\r\n\r\n", ok},
        {"GET /f.css HTTP/1.1\r\nIf-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n\r\n", ok},
        {"GET /f.css HTTP/1.1\r\n\r\nIf-Modified-Since: " + modified + "\r\n\r\n", ok},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.request);
        EXPECT_EQ(statusLine(reply(row.request)), row.status);
    }
    // Behind a zero byte the head is not read on.
    const std::string zero = std::string("GET /f.css HTTP/1.1\r\nX: ") + '\0' + "\r\nIf-Modified-Since: " + modified +
                             "\r\n\r\n";
    EXPECT_EQ(statusLine(reply(zero)), ok);
    // The pipelined second request's head is its own.
    ConnRun run = runConnection("GET /f.css HTTP/1.1\r\n\r\nGET /f.css HTTP/1.1\r\nIf-Modified-Since: " + modified +
                                "\r\n\r\n");
    ASSERT_EQ(run.requests.size(), 2u);
    EXPECT_EQ(statusLine(run.requests[0].reply), ok);
    EXPECT_EQ(statusLine(run.requests[1].reply), same);
}

TEST_F(HttpServe, CgiNamesBehindFoldersInAnyCaseUnlessTheyClimb) {
    put("a.cgi-bin.txt", "F");
    // The folder's name is recognized in any case and behind other folders, also after a ".." that
    // stays inside. It must be written plainly: "%63gi-bin" is not taken for it. In
    // "a.cgi-bin.txt" no '/' follows, so this is an ordinary file.
    struct Row {
        const char *path;
        const char *status;
        const char *bodyStart;
    } rows[] = {
        {"/cgi-bin/GetSrvInfo.exe", "HTTP/1.1 200 OK", "Server: "},
        {"/x/CGI-BIN/GetSrvInfo.exe", "HTTP/1.1 200 OK", "Server: "},
        {"/x/Cgi-Bin/GetSrvInfo.cgi", "HTTP/1.1 200 OK", "Server: "},
        {"/x/../cgi-bin/GetSrvInfo.exe", "HTTP/1.1 200 OK", "Server: "},
        {"/../cgi-bin/GetSrvInfo.exe", "HTTP/1.1 404 Not Found", ""},
        {"/x/%2e%2e/%2e%2e/cgi-bin/GetSrvInfo.exe", "HTTP/1.1 404 Not Found", ""},
        {"/x/%63gi-bin/GetSrvInfo.exe", "HTTP/1.1 404 Not Found", ""},
        {"/x/cg/GetSrvInfo.exe", "HTTP/1.1 404 Not Found", ""},
        {"/a.cgi-bin.txt", "HTTP/1.1 200 OK", "F"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const std::string got = reply(std::string("GET ") + row.path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(statusLine(got), row.status);
        // rfind with position 0 tests for a prefix only; an empty bodyStart matches any body.
        EXPECT_EQ(bodyOf(got).rfind(row.bodyStart, 0), 0u) << bodyOf(got);
    }
}

TEST_F(HttpServe, RedirectsCarryNoMarkupOfTheRequest) {
    // A name without a dot is taken for a folder and redirected to itself with a '/' added. The
    // page repeats the last part as it was sent, still escaped, so a '<' or '"' in the name cannot
    // become part of the HTML.
    std::string got = reply("GET /a/x%3Cb%3E%22y HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(got), "<!DOCTYPE html>\n<html><head><meta http-equiv=\"refresh\" content=\"0; "
                           "url=x%3Cb%3E%22y/\"></head></html>\r\n");
    // 71 bytes up to and including "url=", 13 of the name with its slash, 16 of closing tags and
    // the CRLF.
    EXPECT_NE(got.find("Content-Length: 102\r\n"), std::string::npos);
    // Too long for a redirect: the answer is a fixed page that repeats nothing of the request.
    got = reply("GET /" + std::string(261, 'd') + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(got), "<!DOCTYPE html>\n<html><head><title>Travenix SCADA Server</title></head><body><b>Invalid "
                           "path!</b></body></html>\r\n");
}

TEST_F(HttpServe, RamDiskFilesComeFirst) {
    put("page.svg", "disk");
    // Differs in case from the disk file and from the request; the RAM disk finds it all the same
    // and is asked first.
    putRam("PAGE.svg", "ram");
    std::string got = reply("GET /page.svg HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(got), "ram");
    // Generated files are never cached nor answered 304: a view rewritten
    // within the same second must reach the browser anew.
    for (const char *line : {"Pragma: no-cache\r\n", "Cache-Control: no-cache\r\n"})
        EXPECT_NE(got.find(line), std::string::npos) << line << got;
    EXPECT_EQ(got.find("Last-Modified: "), std::string::npos) << got;
    EXPECT_EQ(got.find("max-age"), std::string::npos) << got;
    // The reply has no Last-Modified, so its Date serves as the browser's time stamp. "Date: " has
    // 6 characters.
    const std::string date = [&] {
        const size_t at = got.find("Date: ");
        return got.substr(at + 6, got.find("\r\n", at) - at - 6);
    }();
    putRam("PAGE.svg", "ram2");
    got = reply("GET /page.svg HTTP/1.1\r\nIf-Modified-Since: " + date + "\r\n\r\n");
    EXPECT_EQ(statusLine(got), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(got), "ram2");
    // Secret names are never served, also from the RAM disk.
    putRam("http_auth.ini", "auth.basic.pass=x");
    EXPECT_EQ(statusLine(reply("GET /http_auth.ini HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    // A file the editor still writes is answered once it is closed.
    ramFiles_.push_back("late.js");
    const int h = RA_fileOpen("late.js", "w");
    ASSERT_GE(h, 32);
    RA_filePutString("var x;", h);
    SRV_Initialized.store(1);
    std::thread closer([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        RA_fileClose(h);
    });
    got = reply("GET /late.js HTTP/1.1\r\n\r\n");
    // The flag is taken back only after the thread has ended, so that the next check runs with the
    // server not listening and nothing still closing the file.
    closer.join();
    SRV_Initialized.store(0);
    EXPECT_EQ(bodyOf(got), "var x;");
    // While the server does not listen nothing waits for it.
    const int w = RA_fileOpen("late.js", "w");
    // The file exists but is open for writing. With the flag at 0 the reply is an immediate 404;
    // waiting would serve nobody, as no server is running.
    EXPECT_EQ(statusLine(reply("GET /late.js HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    RA_fileClose(w);
}

TEST_F(HttpServe, CacheAgeAndModificationSwitches) {
    put("f.css", "c");
    app.cache_control_max_age = 60;
    std::string got = reply("GET /f.css HTTP/1.1\r\n\r\n");
    // The two lines are expected in this order and next to each other. A negative age leaves the
    // Cache-Control line out altogether.
    EXPECT_NE(got.find("Cache-Control: max-age=60\r\nLast-Modified: "), std::string::npos) << got;
    app.cache_control_max_age = -1;
    got = reply("GET /f.css HTTP/1.1\r\n\r\n");
    EXPECT_EQ(got.find("Cache-Control"), std::string::npos) << got;
    app.last_modified_en = 0;
    // With the switch off the request's date is not looked at and the file is sent in full; "x"
    // would not be a usable date anyway.
    got = reply("GET /f.css HTTP/1.1\r\nIf-Modified-Since: x\r\n\r\n");
    EXPECT_EQ(got.find("Last-Modified"), std::string::npos) << got;
    EXPECT_EQ(bodyOf(got), "c");
}

TEST_F(HttpServe, DeleteFileAndRefresh) {
    putRam("gone.txt", "g");
    EXPECT_EQ(bodyOf(reply("GET /cgi-bin/DeleteFile.exe?gone.txt HTTP/1.1\r\n\r\n")), "Done.");
    EXPECT_EQ(RA_fileOpenExt("gone.txt", "r", 1), -1);
    // The file is gone after the first request, so a second deletion is reported as an error and
    // not as "Done.".
    EXPECT_EQ(statusLine(reply("GET /cgi-bin/DeleteFile.cgi?gone.txt HTTP/1.1\r\n\r\n")), "HTTP/1.1 500 General Error");
    // No handler table is installed in this test: the row answers even when there is nothing to
    // refresh.
    EXPECT_EQ(bodyOf(reply("GET /cgi-bin/RefreshValues.cgi?x HTTP/1.1\r\n\r\n")), "Done.");
}
