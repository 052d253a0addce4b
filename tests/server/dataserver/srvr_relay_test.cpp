// The server's HTTP client against fake peers on 127.0.0.1.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/dataserver/fake_peer.h"
#include "server/dataserver/srvr_relay.h"
#include "server/served.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <functional>
#include <resolv.h>
#include <string>
#include <thread>
#include <vector>

using namespace srvtest;

namespace {

// The text is 25 + 18 = 43 characters long, and the calls pass 43 as a literal. A change here
// needs the same change there.
const char kExtra[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
// Compared byte for byte with what the client sends, so it must change together with the client's
// version text.
const char kUserAgent[] = "User-Agent: Travenix SCADA-Ostrel/2.02.0014, LINUX (Travenix)\r\n";

// Starts at 1 because 0 is the failure result of SRVR_OpenSocket and never a record. A record
// counts as free only when both the flag and the descriptor say so, which exposes a half-closed
// one.
int freeRecords() {
    int n = 0;
    for (int i = 1; i < SRVR_MAX_SOCKETS; ++i) {
        const RelaySocketHandle *h = SRVR_getSocketHandle(i);
        if (h->inUse == 0 && h->sock == -1) ++n;
    }
    return n;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The common lines of a request to the host.
std::string commonLines(const std::string &host) {
    return std::string(kUserAgent) + "Host: " + host + "\r\nConnection: keep-alive\r\n";
}

class Relay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mutex outlives the single test and is shared by all of them, so only the first test
        // to run creates it.
        if (hSocket_Mutex == nullptr) {
            ASSERT_EQ(SYS_createMutex(&hSocket_Mutex), 1);
        }
        // The defaults come first and the test's time-outs after them. SRVR_resetTimeouts then
        // makes the client take up the new values; a test that changes a time-out later has to
        // call it again.
        VARN_initSettings();
        VARN_setDebugLevel(0); // tests that look at the log set up a logger of their own
        app.soc_contimeo_ms = 2000;
        app.soc_rcvtimeo_ms = 2000;
        app.soc_sndtimeo_ms = 2000;
        SRVR_resetTimeouts();
        SRVR_Initialize();
        ASSERT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
    }
    void TearDown() override {
        // Every path of every test closes what it opened.
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1);
        // Settings are global to the process, and some tests change the protocol version or the
        // time-outs.
        VARN_initSettings();
        SRVR_resetTimeouts();
    }
};

// What a GET exchange brought, read as the callers read it.
struct Exchange {
    int headerCount = 0;
    int status = -1;
    // The reader answers -1 when it found no complete header, so -2 can only mean that it never
    // set the value.
    int headerBodyLength = -2;
    int hasContentLength = 0;
    int contentLength = 0;
    int chunked = 0;
    std::string body;
    int finished = 0;
};

// Runs one exchange from open to close: it sends a GET, reads the header, then collects the body
// that came along with the header and whatever later reads bring. The sizes let a test force small
// buffers and cuts at awkward places.
Exchange getExchange(const std::string &host, int headerSize = 4096, int readSize = 4096) {
    Exchange ex;
    const int index = SRVR_OpenSocket(host.c_str());
    EXPECT_GT(index, 0);
    // The record keeps its initial values, so the caller's comparison of the status fails as well.
    if (index == 0) return ex;
    RelaySocketHandle *h = SRVR_getSocketHandle(index);
    EXPECT_GT(SRVR_WriteGetHeader(index, nullptr, "/cgi-bin/GetSrvInfo.exe", kExtra, 43, h->bufOut,
                                  SRVR_BUFFER_OUT_SIZE, host.c_str()),
              0);
    // Exactly the given sizes on the heap: the sanitizer build sees any
    // byte written behind them.
    std::vector<char> header(static_cast<size_t>(headerSize));
    char *body = nullptr;
    ex.headerCount = SRVR_ReadHttpHeader(index, header.data(), headerSize, &body, &ex.headerBodyLength, &ex.status);
    // The count stays below the size because the last byte is kept for the terminator.
    EXPECT_LT(ex.headerCount, headerSize);
    ex.hasContentLength = h->hasContentLength;
    ex.contentLength = h->contentLength;
    ex.chunked = h->chunked;
    if (ex.headerBodyLength > 0) {
        // The body start points into the caller's header buffer, not into a copy, so it is valid
        // only as long as that buffer.
        EXPECT_GE(body, header.data());
        EXPECT_LE(body + ex.headerBodyLength, header.data() + headerSize);
        ex.body.assign(body, static_cast<size_t>(ex.headerBodyLength));
    }
    // With -1 there is no known start of a body, so nothing more is read.
    if (ex.headerBodyLength >= 0) {
        std::vector<char> chunk(static_cast<size_t>(readSize));
        // The bound ends the loop even if the reader kept delivering data without ever finishing.
        for (int reads = 0; reads < 100000; ++reads) {
            // Checked before each read: once all announced bytes are there, another read would
            // only wait for the peer to close or for the time-out.
            if (h->hasContentLength != 0 && static_cast<int>(ex.body.size()) >= h->contentLength) break;
            if (SRVR_isFinished(index)) break;
            const int n = SRVR_ReadBuffer(index, chunk.data(), readSize);
            if (n < 1) break;
            EXPECT_LE(n, readSize);
            ex.body.append(chunk.data(), static_cast<size_t>(n));
        }
    }
    // Asked before the close, because a closed index answers 1 whatever the exchange was.
    ex.finished = SRVR_isFinished(index);
    SRVR_CloseSocket(index);
    return ex;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A peer that resets only once the connect has surely seen its success.
const std::vector<AnswerPiece> kResetLater = {{"", 30}};

// A connection to a peer that resets it, once the reset has arrived. The
// reset may come before the connect has seen its success, so up to three
// tries.
// `open` answers `failed` when it could not connect.
int openBeforeReset(FakePeer &peer, const std::function<int()> &open, int failed) {
    // The peer's counters run over all tries, so each try waits for its own number. A failed open
    // still has to be counted as accepted, otherwise the next try could take the earlier reset for
    // its own.
    for (int tries = 1; tries <= 3; ++tries) {
        const int handle = open();
        if (!waitUntil([&] { return peer.accepted() >= tries; }, 2000)) return failed;
        if (handle != failed) {
            // The reset has left the peer; a little more for it to reach us.
            if (!waitUntil([&] { return peer.reset() >= tries; }, 3000)) return failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return handle;
        }
    }
    return failed;
}

// For record indexes the failure value is 0; the plain socket functions use -1 and call the
// general form directly.
int openBeforeReset(FakePeer &peer) {
    return openBeforeReset(peer, [&] { return SRVR_OpenSocket(peer.host().c_str()); }, 0);
}

} // namespace

// --- Requests as a peer sees them --------------------------------------------------

TEST_F(Relay, GetRequestsArriveByteForByte) {
    // The length argument decides about the extra lines, not the terminator of the string.
    // Whatever the end of the given text, exactly one blank line must close the header: "X: 1"
    // gets two line ends, kExtra gets one, and text that already ends in a blank line gets none.
    struct Row {
        const char *extra;
        int extraLength;
        int bufferSize;
        std::string tail; // behind the common lines
    } rows[] = {
        {kExtra, 43, SRVR_BUFFER_OUT_SIZE, std::string(kExtra) + "\r\n"},
        {kExtra, 0, SRVR_BUFFER_OUT_SIZE, "\r\n"},
        {"X: 1", 4, SRVR_BUFFER_OUT_SIZE, "X: 1\r\n\r\n"},
        {"X: 1\n\n", 6, SRVR_BUFFER_OUT_SIZE, "X: 1\n\n"},
        {"X: 1\r\n", 2, SRVR_BUFFER_OUT_SIZE, "\r\n"}, // below 3 bytes: no extra lines
        // The header fits its buffer, the extra lines do not: three sends,
        // the same bytes.
        {kExtra, 43, 160, std::string(kExtra) + "\r\n"},
        {"X: 1", 4, 150, "X: 1\r\n\r\n"},
    };
    for (const Row &row : rows) {
        FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
        const std::string host = peer.host();
        const int index = SRVR_OpenSocket(host.c_str());
        ASSERT_GT(index, 0);
        // With a five-digit port the header without extra lines takes 38 + 63 + 23 + 24 = 148
        // bytes. That fits the rows with 150 and 160, but adding the extra lines does not, which
        // forces the separate sends.
        std::vector<char> buffer(static_cast<size_t>(row.bufferSize));
        // The prefix "x/" is missing from the expected line because the path starts with a slash
        // and is used as it is.
        const std::string want = "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1\r\n" + commonLines(host) + row.tail;
        EXPECT_EQ(SRVR_WriteGetHeader(index, "x/", "/cgi-bin/GetSrvInfo.exe", row.extra, row.extraLength,
                                      buffer.data(), row.bufferSize, host.c_str()),
                  static_cast<int>(want.size()))
            << row.tail;
        std::vector<std::string> got = peer.requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], want);
        SRVR_CloseSocket(index);
    }
}

TEST_F(Relay, GetWithoutHostAndRequestsThatDoNotFit) {
    FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_GT(index, 0);
    char small[40];
    // The request line alone is longer than the buffer: nothing is sent and
    // the connection stays usable.
    EXPECT_EQ(SRVR_WriteGetHeader(index, nullptr, "cgi-bin/GetSrvInfo.exe", kExtra, 43, small, sizeof small,
                                  nullptr),
              0);
    char line[80];
    EXPECT_EQ(SRVR_WriteGetHeader(index, nullptr, "a", kExtra, 43, line, sizeof line, nullptr), 0);
    // A request that is too long leaves the record open, whereas a failed send closes it, as
    // FailedSendClosesTheRecord shows.
    EXPECT_EQ(SRVR_getSocketHandle(index)->inUse, 1);
    // Switches the request line to HTTP/1.0; TearDown brings the default back.
    app.http_client_v11 = 0;
    char buffer[512];
    // An empty host behaves like a null one: the Host line is left out.
    const std::string want = std::string("GET /a HTTP/1.0\r\n") + kUserAgent + "Connection: keep-alive\r\n\r\n";
    EXPECT_EQ(SRVR_WriteGetHeader(index, nullptr, "a", nullptr, 0, buffer, sizeof buffer, ""),
              static_cast<int>(want.size()));
    std::vector<std::string> got = peer.requests();
    // Exactly one request arrived, so the two refused ones put nothing on the wire.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], want);
    SRVR_CloseSocket(index);
}

TEST_F(Relay, PostRequestsArriveByteForByte) {
    // The 232 bytes match the announced Content-Length and are handed over below as 100 + 132.
    const std::string body = [] {
        std::string b;
        for (int i = 0; i < 232; ++i) b += static_cast<char>('a' + i % 26);
        return b;
    }();
    struct Row {
        const char *extra;
        int extraLength;
        std::string tail;
    } rows[] = {
        {kExtra, 43, std::string(kExtra) + "\r\n"},
        {kExtra, 0, "\r\n"},
        {"X: 1", 4, "X: 1\r\n\r\n"}, // extra lines without their end get it
    };
    for (const Row &row : rows) {
        FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
        const std::string host = peer.host();
        const int index = SRVR_OpenSocket(host.c_str());
        ASSERT_GT(index, 0);
        const std::string header = "POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\n" + commonLines(host) +
                                   "Content-Type: text/xml\r\nContent-Length: 232\r\n" + row.tail;
        EXPECT_EQ(SRVR_PutPostHeader(index, nullptr, "cgi-bin/VUZReadValues.exe", "text/xml", 232, row.extra,
                                     row.extraLength, host.c_str()),
                  static_cast<int>(header.size()));
        SRVR_PutBuffer(index, body.data(), 100);
        SRVR_PutBuffer(index, body.data() + 100, 132);
        // Header and both body parts are still waiting in the output buffer here. Nothing goes out
        // before the flush, so a caller that forgets it would wait for an answer to a request that
        // was never sent.
        EXPECT_EQ(SRVR_getSocketHandle(index)->bufOutFill, static_cast<int>(header.size() + 232));
        SRVR_Flush(index);
        EXPECT_EQ(SRVR_getSocketHandle(index)->bufOutFill, 0);
        std::vector<std::string> got = peer.requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], header + body);
        char answer[256];
        char *answerBody = nullptr;
        int bodyLength = 0;
        int status = 0;
        // The answer is read on the same index that sent the request; the record carries the
        // connection through both directions.
        SRVR_ReadHttpHeader(index, answer, sizeof answer, &answerBody, &bodyLength, &status);
        EXPECT_EQ(status, 200);
        ASSERT_EQ(bodyLength, 2);
        EXPECT_EQ(std::string(answerBody, 2), "ok");
        SRVR_CloseSocket(index);
    }
}

TEST_F(Relay, PostBodiesLargerThanTheOutputBufferGoOutWhole) {
    std::string body;
    // The letters repeat every 23 bytes, and each of the four parts below begins at a different
    // place in that cycle, so a lost, repeated or swapped part changes the compared text.
    for (int i = 0; i < 150000; ++i) body += static_cast<char>('A' + i % 23);
    FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    const std::string host = peer.host();
    const int index = SRVR_OpenSocket(host.c_str());
    ASSERT_GT(index, 0);
    const int header = SRVR_PutPostHeader(index, nullptr, "cgi-bin/x.exe", "text/xml",
                                          static_cast<int>(body.size()), kExtra, 43, host.c_str());
    ASSERT_GT(header, 0);
    SRVR_PutBuffer(index, body.data(), 1000);                 // buffered
    SRVR_PutBuffer(index, body.data() + 1000, 64600);         // flushes the pending bytes first
    SRVR_PutBuffer(index, body.data() + 65600, 70000);        // larger than the buffer: direct
    SRVR_PutBuffer(index, body.data() + 135600, 14400);       // buffered again
    SRVR_Flush(index);
    std::vector<std::string> got = peer.requests();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GT(got[0].size(), body.size());
    EXPECT_EQ(got[0].substr(got[0].size() - body.size()), body);
    // The returned header length plus the body makes the whole request, so nothing was inserted
    // between the parts.
    EXPECT_EQ(got[0].size(), static_cast<size_t>(header) + body.size());
    SRVR_CloseSocket(index);
}

TEST_F(Relay, RequestTracesMaskValueQueries) {
    TempDir dir;
    // Level 3 makes the client trace its requests; the fixture's level 0 would leave nothing to
    // look at.
    const std::string log = setUpLogger(dir.path(), 3);
    SRVR_resetTimeouts();
    FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}});
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_GT(index, 0);
    char buffer[1024];
    // Everything after the question mark has to be replaced in the log, while the path in front of
    // it stays readable.
    ASSERT_GT(SRVR_WriteGetHeader(index, nullptr, "cgi-bin/writeVal.exe?Password+s3cret", kExtra, 43, buffer,
                                  sizeof buffer, peer.host().c_str()),
              0);
    SRVR_CloseSocket(index);
    // Closing the log puts its text into the file before it is read.
    log_closeFile();
    const std::string text = readFile(log);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_TRUE(inOrder(text, {"GET: ", "http://127.0.0.1", ":" + std::to_string(peer.port()) +
                                                              "/cgi-bin/writeVal.exe?****\n"}))
        << text;
}

// --- Request line and URL encoding --------------------------------------------------

TEST(RelayText, RequestLines) {
    // These tests run without the fixture, so they set the defaults on their own, here and again
    // after the loop that changes the protocol version.
    VARN_initSettings();
    // The prefix is put in front only if the path has no leading slash. Folding runs on the joined
    // text: "p/q/" and "../r" give "p/q/../r" and then "/p/r". A step above the root disappears,
    // and everything behind the question mark is left unfolded. A space turns into %20 in a plain
    // path and into a plus under cgi-bin.
    struct Row {
        const char *method;
        const char *prefix;
        const char *path;
        int v11;
        const char *want;
    } rows[] = {
        {"GET", "x/", "/cgi-bin/GetSrvInfo.exe", 1, "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1\r\n"},
        {"GET", "x/", "/cgi-bin/GetSrvInfo.exe", 0, "GET /cgi-bin/GetSrvInfo.exe HTTP/1.0\r\n"},
        {"GET", "x/", "cgi-bin/GetSrvInfo.exe", 1, "GET /x/cgi-bin/GetSrvInfo.exe HTTP/1.1\r\n"},
        {"GET", nullptr, "a/b/../c", 1, "GET /a/c HTTP/1.1\r\n"},
        {"GET", nullptr, "../x", 1, "GET /x HTTP/1.1\r\n"},
        {"GET", nullptr, "a/../../b", 1, "GET /b HTTP/1.1\r\n"},
        {"GET", "p/q/", "../r", 1, "GET /p/r HTTP/1.1\r\n"},
        {"GET", nullptr, "data/my file.txt", 1, "GET /data/my%20file.txt HTTP/1.1\r\n"},
        {"GET", nullptr, "cgi-bin/readVal.exe?a b", 1, "GET /cgi-bin/readVal.exe?a+b HTTP/1.1\r\n"},
        // Item names in a query are not folded.
        {"GET", nullptr, "cgi-bin/OrderValues.exe?_0+a/../b", 1,
         "GET /cgi-bin/OrderValues.exe?_0+a/../b HTTP/1.1\r\n"},
        {"GET", nullptr, "x/../y?a/../b", 1, "GET /y?a/../b HTTP/1.1\r\n"},
        // A line break never reaches the request line raw.
        {"GET", nullptr, "cgi-bin/readVal.exe?a\r\nX: y", 1, "GET /cgi-bin/readVal.exe?a%0d%0aX:+y HTTP/1.1\r\n"},
        {"GET", nullptr, "f\xc3\xa4/a+b", 1, "GET /f%c3%a4/a+b HTTP/1.1\r\n"},
        {"POST", nullptr, "cgi-bin/VUZReadValues.exe", 1, "POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\n"},
        {"GET", nullptr, nullptr, 1, "GET / HTTP/1.1\r\n"},
    };
    for (const Row &row : rows) {
        app.http_client_v11 = row.v11;
        char dst[256];
        // Success is shown by the return of the destination itself, failure by null.
        ASSERT_EQ(SRVR_composeHttpFileRequest(dst, sizeof dst, row.method, row.prefix, row.path), dst)
            << (row.path ? row.path : "(null)");
        EXPECT_STREQ(dst, row.want);
    }
    VARN_initSettings();
    // Too long for the destination: null, nothing written behind it.
    char dst[24];
    std::memset(dst, 'k', sizeof dst);
    // The encoded request line would take 34 characters, while only 22 bytes are announced. The
    // array is two bytes longer, and those two keep their 'k' if nothing is written past the
    // announced size.
    EXPECT_EQ(SRVR_composeHttpFileRequest(dst, 22, "GET", nullptr, "data/my file.txt"), nullptr);
    for (size_t i = 22; i < sizeof dst; ++i) EXPECT_EQ(dst[i], 'k');
    // This request line has 20 characters and fits with its terminator.
    EXPECT_NE(SRVR_composeHttpFileRequest(dst, 23, "GET", nullptr, "abcd"), nullptr);
    EXPECT_STREQ(dst, "GET /abcd HTTP/1.1\r\n");
}

TEST(RelayText, UrlEncodingTable) {
    // Selects which of the encoders a row goes through.
    enum Fn { Value, Path, Plus, Cgi };
    // Value encoding escapes the slash, the plus and the semicolon. Path encoding keeps them,
    // keeps a percent sign too, and writes a space as a plus only if the text starts with
    // lower-case "cgi-bin/". The Cgi form writes a space as a plus and must therefore escape a
    // real plus as %2b. Bytes from 0x80 up are escaped in the Value and Cgi rows, while 0x7F
    // stays.
    struct Row {
        Fn fn;
        std::string text;
        std::string want;
    } rows[] = {
        {Value, "a+b/c d;e", "a%2bb%2fc%20d%3be"},
        {Value, "cgi-bin/x+y", "cgi-bin%2fx%2by"},
        {Value, "\r\n", "%0d%0a"},
        {Value, "100%=x?y&z\\", "100%25%3dx%3fy%26z%5c"},
        {Value, "\x7f\x80\xff", "\x7f%80%ff"},
        {Value, "", ""},
        {Plus, "a+b c", "a+b%20c"},          // keepPlus without path mode
        {Path, "a+b/c d;e", "a+b/c%20d;e"},
        {Path, "cgi-bin/x y+z/%", "cgi-bin/x+y+z/%"},
        {Path, "CGI-BIN/x y", "CGI-BIN/x%20y"},
        {Cgi, "a b+c/d;e", "a+b%2bc%2fd;e"},
        {Cgi, "cgi-bin/x", "cgi-bin%2fx"},
        {Cgi, "%\t\xe4", "%25%09%e4"},
    };
    for (const Row &row : rows) {
        char buffer[128];
        // The encoders work in place, so each row needs a writable copy with room to grow: one
        // escaped byte takes three.
        std::snprintf(buffer, sizeof buffer, "%s", row.text.c_str());
        char *r = nullptr;
        switch (row.fn) {
        case Value: r = URL_encode(buffer, sizeof buffer); break;
        case Path: r = URL_encode_path(buffer, sizeof buffer); break;
        case Plus: r = URL_encode_p(buffer, sizeof buffer, 1, 0); break;
        case Cgi: r = URL_encode_cgi(buffer, sizeof buffer); break;
        }
        EXPECT_EQ(r, buffer) << row.text;
        EXPECT_EQ(std::string(buffer), row.want) << row.text;
    }
    // The encoded text must fit the buffer: exactly fitting works, one byte
    // less leaves the text unchanged.
    char fits[12] = "a b c";
    // The two spaces grow the text from 5 to 9 characters, and the terminator makes it 10.
    EXPECT_EQ(URL_encode(fits, 12), fits);
    EXPECT_STREQ(fits, "a%20b%20c");
    // Three spaces would grow the text from 7 to 13 characters. Since the work is done in place,
    // the needed length has to be known before the first byte is changed, or the caller would be
    // left with half-encoded text.
    char tight[12] = "a b c d";
    EXPECT_EQ(URL_encode(tight, 12), nullptr);
    EXPECT_STREQ(tight, "a b c d");
    EXPECT_EQ(URL_encode(nullptr, 10), nullptr);
}

TEST(RelayText, DirTraversalFolding) {
    // Only ".." with a slash behind it is folded, which is why "a/.." stays as it is. Each such
    // step removes the directory before it, and steps with nothing left to remove are dropped, so
    // "../../" becomes empty. Folding ends at the question mark.
    struct Row {
        const char *path;
        const char *want;
    } rows[] = {
        {"a/b/../c", "a/c"},   {"../x", "x"},         {"a/../../b", "b"},   {"../../", ""},
        {"a/b/c/../../d", "a/d"}, {"a/..", "a/.."},   {"q?a/../b", "q?a/../b"},
        {"a/../b?c/../d", "b?c/../d"}, {"", ""},
    };
    for (const Row &row : rows) {
        // Folding shortens the text in its own buffer, so a row is copied before the call.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", row.path);
        EXPECT_EQ(VM_parseDirTraversal(buffer), buffer);
        EXPECT_STREQ(buffer, row.want) << row.path;
    }
    EXPECT_EQ(VM_parseDirTraversal(nullptr), nullptr);
}

TEST(RelayText, HostTexts) {
    // A missing, zero or non-numeric port becomes 80. A larger number keeps its low 16 bits: 70000
    // gives 4464. The port is taken from the text even when the name cannot be resolved, and the
    // address is then all ones.
    struct Row {
        std::string text;
        int found;
        const char *address; // dotted, or null for 255.255.255.255
        uint32_t port;
    } rows[] = {
        {"10.0.0.5:8080", 1, "10.0.0.5", 8080},
        {"127.0.0.1", 1, "127.0.0.1", 80},
        {"127.0.0.1:0", 1, "127.0.0.1", 80},
        {"127.0.0.1:70000", 1, "127.0.0.1", 70000 % 65536},
        {"127.0.0.1:x", 1, "127.0.0.1", 80},
        {"localhost:81", 1, "127.0.0.1", 81},
        {std::string(kUnresolvableHost) + ":90", 0, nullptr, 90},
        {"", 0, nullptr, 80},
        {":81", 0, nullptr, 81},
    };
    for (const Row &row : rows) {
        // Starting at 7 shows that both outputs are written in every row, including the failing
        // ones.
        uint32_t address = 7;
        uint32_t port = 7;
        EXPECT_EQ(srvr_resolve(row.text.c_str(), &address, &port), row.found) << row.text;
        in_addr want{};
        if (row.address != nullptr)
            inet_pton(AF_INET, row.address, &want);
        else
            want.s_addr = 0xFFFFFFFFu;
        EXPECT_EQ(address, want.s_addr) << row.text;
        EXPECT_EQ(port, row.port) << row.text;
    }
    const std::string longName(300, 'a');
    uint32_t address = 7;
    uint32_t port = 7;
    EXPECT_EQ(srvr_resolve(longName.c_str(), &address, &port), 0);
    EXPECT_EQ(srvr_resolve(nullptr, &address, &port), 0);
    // After the null text the address is 0, not all ones as after a failed lookup, and the port is
    // still the default.
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(port, 80u);
}

// The tests' name that does not resolve must never reach a name server: the
// C library cannot even build a query for it, while an ordinary name can.
TEST(RelayText, TheUnresolvableNameCannotBecomeAQuery) {
    // The query is only built in this buffer; res_mkquery sends nothing, so the test needs no
    // network.
    unsigned char query[NS_PACKETSZ];
    // The ordinary name comes first as a control: it proves that the call works with these
    // arguments, so the failure below is due to the name.
    EXPECT_GT(res_mkquery(ns_o_query, "no-such-host.invalid", ns_c_in, ns_t_a, nullptr, 0, nullptr, query,
                          sizeof query),
              0);
    EXPECT_EQ(res_mkquery(ns_o_query, kUnresolvableHost, ns_c_in, ns_t_a, nullptr, 0, nullptr, query, sizeof query),
              -1);
}

// --- Answers --------------------------------------------------------------------------

TEST_F(Relay, AnswerTable) {
    // Shared by several rows. The row with the cut interim answer sends "HTTP/1.1 2" by itself and
    // continues with this text from position 10, which is exactly behind those ten characters.
    const std::string ok5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    const std::string chunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The length in the header column counts body bytes that came in together with the header: it
    // is 5 when everything arrives at once and 0 when the body follows later. For chunked answers
    // it counts the decoded bytes, without size lines. Only the end of a chunked body sets
    // finished; with a Content-Length the caller has to count for itself.
    struct Row {
        const char *name;
        std::vector<AnswerPiece> pieces;
        int status;
        int headerBodyLength;
        int hasContentLength;
        int contentLength;
        int chunked;
        std::string body;
        int finished;
    } rows[] = {
        {"content-length", {{ok5}}, 200, 5, 1, 5, 0, "hello", 0},
        {"interim 100", {{"HTTP/1.1 100 Continue\r\n\r\n" + ok5}}, 200, 5, 1, 5, 0, "hello", 0},
        {"interim 100 alone", {{"HTTP/1.1 100 Continue\r\n\r\n"}, {ok5, 50}}, 200, 5, 1, 5, 0, "hello", 0},
        {"interim 100 cut", {{"HTTP/1.1 100 Cont"}, {"inue\r\n\r\nHTTP/1.1 2", 30}, {ok5.substr(10), 30}},
         200, 5, 1, 5, 0, "hello", 0},
        {"two interim", {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok5}}, 200, 5, 1, 5, 0,
         "hello", 0},
        {"body later", {{ok5.substr(0, ok5.size() - 5)}, {"hel", 30}, {"lo", 30}}, 200, 0, 1, 5, 0, "hello", 0},
        {"header cut", {{"HTTP/1.1 200 OK\r\nCont"}, {"ent-Length: 5\r\n\r\nhello", 30}}, 200, 5, 1, 5, 0,
         "hello", 0},
        {"chunked", {{chunkedHeader + "5\r\nhello\r\n0\r\n\r\n"}}, 200, 5, 0, 0, 1, "hello", 1},
        {"chunked any case", {{"HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}},
         200, 5, 0, 0, 1, "hello", 1},
        {"size line split", {{chunkedHeader + "5\r"}, {"\nhello\r\n0\r\n\r\n", 50}}, 200, 0, 0, 0, 1, "hello", 1},
        {"chunk end apart", {{chunkedHeader + "5\r\nhello"}, {"\r\n", 30}, {"0\r\n\r\n", 30}}, 200, 5, 0, 0, 1,
         "hello", 1},
        {"chunks apart", {{chunkedHeader}, {"3\r\nabc\r\n", 30}, {"4;x=y\r\ndefg\r\n0\r\n\r\n", 30}}, 200, 0, 0, 0,
         1, "abcdefg", 1},
        {"not found", {{"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"}}, 404, 3, 1, 3, 0, "no!", 0},
        {"error line only", {{"HTTP/1.0 500 Internal Server Error\r\n"}}, 500, 0, 0, 0, 0, "", 0},
        {"lf only", {{"HTTP/1.0 200 OK\nContent-Length: 2\n\nhi"}}, 200, 2, 1, 2, 0, "hi", 0},
    };
    for (const Row &row : rows) {
        // A new peer for each row, so that no connection or leftover bytes pass from one answer to
        // the next.
        FakePeer peer(PeerMode::Answer, row.pieces);
        Exchange ex = getExchange(peer.host());
        EXPECT_EQ(ex.status, row.status) << row.name;
        EXPECT_EQ(ex.headerBodyLength, row.headerBodyLength) << row.name;
        EXPECT_EQ(ex.hasContentLength, row.hasContentLength) << row.name;
        EXPECT_EQ(ex.contentLength, row.contentLength) << row.name;
        EXPECT_EQ(ex.chunked, row.chunked) << row.name;
        EXPECT_EQ(ex.body, row.body) << row.name;
        EXPECT_EQ(ex.finished, row.finished) << row.name;
    }
}

TEST_F(Relay, ChunkedBodyInSmallReads) {
    std::string framed;
    std::string plain;
    for (int i = 0; i < 40; ++i) {
        // The chunk sizes run from 1 to 39 * 7 + 1 = 274, so the hexadecimal size lines have one
        // to three digits and include letters.
        std::string piece(static_cast<size_t>(i * 7 + 1), static_cast<char>('a' + i % 26));
        char size[16];
        std::snprintf(size, sizeof size, "%X\r\n", static_cast<unsigned>(piece.size()));
        framed += size + piece + "\r\n";
        plain += piece;
    }
    framed += "0\r\n\r\n";
    std::vector<AnswerPiece> pieces = {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}};
    // Cutting the framed text every 333 bytes ignores the chunk borders, so the decoder has to
    // keep its place across receives as well as across reads.
    for (size_t at = 0; at < framed.size(); at += 333) pieces.push_back({framed.substr(at, 333), 2});
    FakePeer peer(PeerMode::Answer, pieces);
    // Reads of 5 bytes cut size lines and chunk ends everywhere.
    Exchange ex = getExchange(peer.host(), 4096, 5);
    EXPECT_EQ(ex.body, plain);
    // The zero-size chunk must be recognised even when it arrives in fragments.
    EXPECT_EQ(ex.finished, 1);
}

TEST_F(Relay, SilentPeerTimesOut) {
    // The shorter time-out takes effect only through the reset call that follows.
    app.soc_rcvtimeo_ms = 200;
    SRVR_resetTimeouts();
    FakePeer peer(PeerMode::Silent);
    const auto start = std::chrono::steady_clock::now();
    Exchange ex = getExchange(peer.host());
    // The limit equals the fixture's own receive time-out of 2000 ms, so a wait that ignored the
    // 200 ms would go over it.
    EXPECT_LT(secondsSince(start), 2.0);
    // The status is 0, not the initial -1, so the header reader did set it although nothing
    // arrived.
    EXPECT_EQ(ex.status, 0);
    EXPECT_EQ(ex.headerBodyLength, -1);
    EXPECT_EQ(ex.headerCount, 0);
}

TEST_F(Relay, TimeoutMessagesArePrintedOncePerProcess) {
    // The once-flags belong to the process: a child of its own starts with
    // all of them set.
    ExitStatus status = runForked(
        [] {
            // Checks in the child are reported as exit codes, because an expectation failing there
            // would not reach the parent. Each code names the check that failed, and 0 means all
            // passed.
            FakePeer peer(PeerMode::Silent);
            VARN_setConsoleOutput(2);
            SRVR_NonBlock_SetReceiveTimeout(100);
            // Capturing starts before the first socket is opened, so that the messages of both
            // rounds are caught.
            CaptureFd out(1);
            // Two receives time out in a row: the second one must fail in the same way but print
            // nothing.
            for (int i = 0; i < 2; ++i) {
                const int index = SRVR_OpenSocket(peer.host().c_str());
                if (index == 0) return 1;
                char buffer[16];
                if (SRVR_recv(SRVR_getSocketHandle(index)->sock, buffer, sizeof buffer, 0) != -1) return 2;
                if (errno != ETIMEDOUT) return 3;
                SRVR_CloseSocket(index);
            }
            const std::string text = out.finish();
            if (countOf(text, "### Receive timeout: 100 ms\n") != 1) return 4;
            // A connect that goes through may have no reason to print this message, so none is
            // accepted and only a second one is an error.
            if (countOf(text, "### Connection timeout: 2000 ms\n") > 1) return 5;
            return 0;
        },
        10000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
}

TEST_F(Relay, HeaderReaderArguments) {
    FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}});
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_GT(index, 0);
    char buffer[16];
    char *body = buffer;
    int bodyLength = 7;
    int status = 7;
    // A size of 1 has room for the terminator only. The call returns 0 and still sets the body
    // length to -1, so a caller never goes on with its old value of 7.
    EXPECT_EQ(SRVR_ReadHttpHeader(index, buffer, 1, &body, &bodyLength, &status), 0);
    EXPECT_EQ(bodyLength, -1);
    bodyLength = 7;
    EXPECT_EQ(SRVR_ReadHttpHeader(index, nullptr, 16, &body, &bodyLength, &status), 0);
    EXPECT_EQ(bodyLength, -1);
    EXPECT_EQ(SRVR_ReadHttpHeader(0, buffer, 16, &body, &bodyLength, &status), 0);
    // Valid indexes run from 1 to SRVR_MAX_SOCKETS - 1; both ends just outside are refused here
    // and below.
    EXPECT_EQ(SRVR_ReadHttpHeader(SRVR_MAX_SOCKETS, buffer, 16, &body, &bodyLength, &status), 0);
    EXPECT_EQ(SRVR_ReadBuffer(index, nullptr, 16), 0);
    EXPECT_EQ(SRVR_isFinished(0), 0);
    EXPECT_EQ(SRVR_isFinished(SRVR_MAX_SOCKETS), 0);
    EXPECT_EQ(SRVR_isFinished(index), 0); // not chunked: never finished
    SRVR_CloseSocket(index);
    // The same index that was not finished while open counts as finished once closed, so a loop
    // that reads until finished ends after a close.
    EXPECT_EQ(SRVR_isFinished(index), 1); // closed
    // A second close is refused and reported with 0.
    EXPECT_EQ(SRVR_CloseSocket(index), 0);
    EXPECT_EQ(SRVR_CloseSocket(0), 0);
    EXPECT_EQ(SRVR_getSocketHandle(0), nullptr);
    EXPECT_EQ(SRVR_getSocketHandle(SRVR_MAX_SOCKETS), nullptr);
}

TEST_F(Relay, BadAnswersEndWithoutOverrun) {
    // The padding alone is about twenty times the 512 bytes its row allows for the header.
    const std::string bigHeader = "HTTP/1.1 200 OK\r\nX-Pad: " + repeat('p', 10000) + "\r\nContent-Length: 2\r\n\r\nhi";
    // A Content-Length that is negative, too large or not a number counts as missing. A chunk size
    // that cannot be used must not lead to a write past the buffer; for the long one, the 10 bytes
    // behind the size line are handed on. In the last row, 13 bytes hold just "HTTP/1.1 503" and
    // the terminator, and the other 9 bytes of the answer can still come as body.
    struct Row {
        const char *name;
        std::vector<AnswerPiece> pieces;
        int headerSize;
        int status;
        int headerBodyLength;
        int hasContentLength;
        size_t maxBody; // the body may be cut anywhere, but never grows
    } rows[] = {
        {"no status line", {{"hello world\r\n\r\nbody"}}, 4096, 0, 4, 0, 4},
        {"garbage", {{"\x01\x02\xff\xfe garbage"}}, 4096, 0, -1, 0, 0},
        {"negative length", {{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc"}}, 4096, 200, 3, 0, 3},
        {"huge length", {{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc"}}, 4096, 200, 3, 0, 3},
        {"length without digits", {{"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nabc"}}, 4096, 200, 3, 0, 3},
        {"long chunk size",
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n123456789abc\r\nxyz\r\n0\r\n\r\n"}}, 4096, 200, 10,
         0, 10},
        {"no hex digits", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nqqq\r\n"}}, 4096, 200, 0, 0,
         8},
        {"header larger than buffer", {{bigHeader}}, 512, 200, -1, 0, 0},
        {"closed mid-header", {{"HTTP/1.1 200 OK\r\nContent-Le"}}, 4096, 0, -1, 0, 0},
        {"closed at once", {}, 4096, 0, -1, 0, 0},
        {"closed mid-interim", {{"HTTP/1.1 100 Continue\r\n"}}, 4096, 0, -1, 0, 0},
        {"tiny buffer", {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}, 2, 0, -1, 0, 0},
        // The header ends at the status line: the rest reads as body.
        {"error in tiny buffer", {{"HTTP/1.1 503 Busy\r\n\r\n"}}, 13, 503, 0, 0, 9},
    };
    for (const Row &row : rows) {
        FakePeer peer(PeerMode::Answer, row.pieces);
        const auto start = std::chrono::steady_clock::now();
        Exchange ex = getExchange(peer.host(), row.headerSize, 64);
        // The limit lies below the receive time-out of 2000 ms, so a reader that went on waiting
        // after the close would be noticed.
        EXPECT_LT(secondsSince(start), 1.5) << row.name; // a closed peer is no time-out
        EXPECT_EQ(ex.status, row.status) << row.name;
        EXPECT_EQ(ex.headerBodyLength, row.headerBodyLength) << row.name;
        EXPECT_EQ(ex.hasContentLength, row.hasContentLength) << row.name;
        EXPECT_LE(ex.body.size(), row.maxBody) << row.name;
    }
}

TEST_F(Relay, OversizedHeaderKeepsWhatArrived) {
    FakePeer peer(PeerMode::Answer,
                  {{"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nX-Pad: " + repeat('p', 3000) + "\r\n\r\nbody..."}});
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_GT(index, 0);
    char request[1024];
    // Without a host text no Host line is sent, which does not matter to this peer.
    ASSERT_GT(SRVR_WriteGetHeader(index, nullptr, "x", kExtra, 43, request, sizeof request, nullptr), 0);
    std::vector<char> buffer(1000);
    char *body = nullptr;
    int bodyLength = 0;
    int status = 0;
    // The buffer takes 999 bytes of the header and the terminator.
    EXPECT_EQ(SRVR_ReadHttpHeader(index, buffer.data(), 1000, &body, &bodyLength, &status), 999);
    EXPECT_EQ(buffer[999], '\0');
    // Status and Content-Length stand within the first 999 bytes, so they are known although the
    // end of the header was never seen. The missing end shows in the length of -1 and the null
    // body.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(bodyLength, -1);
    EXPECT_EQ(body, nullptr);
    const RelaySocketHandle *h = SRVR_getSocketHandle(index);
    EXPECT_EQ(h->hasContentLength, 1);
    EXPECT_EQ(h->contentLength, 7);
    SRVR_CloseSocket(index);
}

// --- Failures and resources --------------------------------------------------------------

TEST_F(Relay, UnreachablePeersFailAtOnce) {
    TempDir dir;
    const std::string log = setUpLogger(dir.path(), 1);
    SRVR_resetTimeouts();
    // Gives an address where the connect is refused at once, next to a name that cannot be
    // resolved and an empty text.
    RefusedPort refused;
    for (const std::string &host : {std::string(kUnresolvableHost), refused.host(), std::string("")}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SRVR_OpenSocket(host.c_str()), 0) << host;
        // The limit is below the connect time-out of 2000 ms, so none of the three may run into
        // it.
        EXPECT_LT(secondsSince(start), 1.0) << host;
        // A failed open has to give its record back at once, or repeated failures would use up the
        // table.
        EXPECT_EQ(freeRecords(), SRVR_MAX_SOCKETS - 1) << host;
    }
    EXPECT_EQ(SRVR_OpenSocket(nullptr), 0);
    log_closeFile();
    const std::string text = readFile(log);
    EXPECT_NE(text.find("Connection to host \"127.0.0.1\" failed !"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Unable to resolve host \"") + kUnresolvableHost + "\" !"), std::string::npos)
        << text;
}

TEST_F(Relay, NineHundredNinetyNineRecords) {
    FakePeer peer(PeerMode::Hold, {}, SRVR_MAX_SOCKETS);
    const std::string host = peer.host();
    std::vector<int> indices;
    for (int i = 1; i < SRVR_MAX_SOCKETS; ++i) {
        const int index = SRVR_OpenSocket(host.c_str());
        // The lowest free record is handed out, so on an empty table the indexes come in sequence.
        ASSERT_EQ(index, i);
        indices.push_back(index);
    }
    EXPECT_EQ(freeRecords(), 0);
    // With all records taken, the open fails with 0 even though the peer is reachable.
    EXPECT_EQ(SRVR_OpenSocket(host.c_str()), 0);
    EXPECT_EQ(SRVR_CloseSocket(500), 1);
    // The record just closed is the only free one and must be used again.
    EXPECT_EQ(SRVR_OpenSocket(host.c_str()), 500);
    // Index 500 is in the list once and now stands for the second connection, so each close
    // succeeds.
    for (int index : indices) EXPECT_EQ(SRVR_CloseSocket(index), 1);
}

TEST_F(Relay, FailedSendClosesTheRecord) {
    TempDir dir;
    const std::string log = setUpLogger(dir.path(), 1);
    SRVR_resetTimeouts();
    // A GET header whose send fails.
    {
        FakePeer peer(PeerMode::Reset, kResetLater, 3);
        const std::string host = peer.host();
        const int index = openBeforeReset(peer);
        ASSERT_GT(index, 0);
        char buffer[1024];
        // The failed send has already closed the record, so there is no SRVR_CloseSocket here, and
        // TearDown still finds every record free.
        EXPECT_LT(SRVR_WriteGetHeader(index, nullptr, "x", kExtra, 43, buffer, sizeof buffer, host.c_str()), 1);
        const RelaySocketHandle *h = SRVR_getSocketHandle(index);
        EXPECT_EQ(h->inUse, 0);
        EXPECT_EQ(h->sock, -1);
        // Later calls on the index send nothing and leave it free.
        SRVR_PutBuffer(index, "abc", 3);
        SRVR_Flush(index);
        EXPECT_EQ(SRVR_WriteGetHeader(index, nullptr, "x", kExtra, 43, buffer, sizeof buffer, host.c_str()), 0);
        EXPECT_EQ(SRVR_PutPostHeader(index, nullptr, "x", "text/xml", 3, kExtra, 43, host.c_str()), 0);
        EXPECT_EQ(SRVR_WriteBuffer(index, "abc", 3), 0);
        EXPECT_EQ(h->inUse, 0);
        // Text put into a closed record must not stay in its buffer, where the next connection
        // with this index would send it.
        EXPECT_EQ(h->bufOutFill, 0);
    }
    // A POST body whose flush fails.
    {
        FakePeer peer(PeerMode::Reset, kResetLater, 3);
        const std::string host = peer.host();
        const int index = openBeforeReset(peer);
        ASSERT_GT(index, 0);
        EXPECT_GT(SRVR_PutPostHeader(index, nullptr, "x", "text/xml", 3, kExtra, 43, host.c_str()), 0);
        // Header and body are only buffered up to here, so the failure first shows in the flush,
        // which has no return value. The caller learns of it from the record or from the header
        // read that follows.
        SRVR_PutBuffer(index, "abc", 3);
        SRVR_Flush(index);
        EXPECT_EQ(SRVR_getSocketHandle(index)->inUse, 0);
        SRVR_Flush(index);
        char buffer[64];
        char *body = nullptr;
        int bodyLength = 0;
        int status = 7;
        // Reading from the closed index gives 0 and resets the status from 7 to 0, so a caller
        // that missed the failed flush does not take an old status for an answer.
        EXPECT_EQ(SRVR_ReadHttpHeader(index, buffer, sizeof buffer, &body, &bodyLength, &status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(SRVR_ReadBuffer(index, buffer, sizeof buffer), 0);
    }
    log_closeFile();
    // One line for each of the two failed sends; the later calls on the closed records add none.
    EXPECT_EQ(countOf(readFile(log), "SRVR_WriteBuffer: send failed !"), 2u);
}

TEST_F(Relay, ThousandsOfExchangesLeaveNothingBehind) {
    // An open log would hold a descriptor of its own and could distort the comparison at the end.
    log_closeFile();
    const int descriptors = openDescriptors();
    {
        // The inner blocks destroy their peers before the descriptors are counted, so the peers'
        // own sockets are not part of the result.
        FakePeer good(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, 1000);
        for (int i = 0; i < 1000; ++i) {
            Exchange ex = getExchange(good.host());
            ASSERT_EQ(ex.status, 200) << i;
            ASSERT_EQ(ex.body, "ok") << i;
        }
    }
    {
        RefusedPort refused;
        FakePeer reset(PeerMode::Reset, {{"", 2}}, 300);
        FakePeer cut(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent"}}, 300);
        char buffer[256];
        char *body = nullptr;
        int bodyLength = 0;
        int status = 0;
        // Refused connects have to return both the descriptor and the record: without that, 400 of
        // them would leave their mark in the count below.
        for (int i = 0; i < 400; ++i) ASSERT_EQ(SRVR_OpenSocket(refused.host().c_str()), 0);
        for (int i = 0; i < 300; ++i) {
            // The reset may already fail the connect: a failed exchange too.
            const int index = SRVR_OpenSocket(reset.host().c_str());
            // Waits for this round's connection, so that the peer's count stays in step with the
            // loop even if the connect had already failed.
            ASSERT_TRUE(waitUntil([&] { return reset.accepted() == i + 1; }, 2000));
            if (index == 0) continue;
            // Sends until the reset shows; then the record is gone.
            for (int tries = 0; tries < 100 && SRVR_getSocketHandle(index)->inUse != 0; ++tries) {
                // A send can still succeed while the reset is on its way, so this is repeated with
                // a short pause until a send fails and closes the record.
                SRVR_PutBuffer(index, "abc", 3);
                SRVR_Flush(index);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(SRVR_getSocketHandle(index)->inUse, 0);
        }
        for (int i = 0; i < 300; ++i) {
            const int index = SRVR_OpenSocket(cut.host().c_str());
            ASSERT_GT(index, 0);
            ASSERT_GT(SRVR_WriteGetHeader(index, nullptr, "x", kExtra, 43, buffer, sizeof buffer, nullptr), 0);
            SRVR_ReadHttpHeader(index, buffer, sizeof buffer, &body, &bodyLength, &status);
            // The status line did arrive in full, but the header has no end, so the exchange
            // counts as failed with status 0.
            ASSERT_EQ(status, 0);
            ASSERT_EQ(bodyLength, -1);
            SRVR_CloseSocket(index);
        }
    }
    log_closeFile();
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(Relay, ThreadsOpenAndCloseConcurrently) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, kThreads * kEach);
    const std::string host = peer.host();
    // The threads only count their successes and the main thread compares after the joins. A
    // failed open is skipped, and the total then falls short.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Buffers of its own: the relay buffers are for one user at a time.
            std::vector<char> out(SRVR_BUFFER_OUT_SIZE);
            char in[256];
            for (int i = 0; i < kEach; ++i) {
                const int index = SRVR_OpenSocket(host.c_str());
                if (index == 0) continue;
                RelaySocketHandle *h = SRVR_getSocketHandle(index);
                // The record is pointed to the thread's own output buffer before anything is
                // written; with a shared one, the requests of two threads could mix.
                h->bufOut = out.data();
                h->bufIn = nullptr;
                char *body = nullptr;
                int bodyLength = 0;
                int status = 0;
                if (SRVR_WriteGetHeader(index, nullptr, "x", kExtra, 43, h->bufOut, SRVR_BUFFER_OUT_SIZE,
                                        host.c_str()) > 0 &&
                    SRVR_ReadHttpHeader(index, in, sizeof in, &body, &bodyLength, &status) > 0 && status == 200 &&
                    bodyLength == 2 && std::memcmp(body, "ok", 2) == 0)
                    ++good;
                // Closing is done whether or not the exchange succeeded, since TearDown expects
                // every record to be free.
                SRVR_CloseSocket(index);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(good, kThreads * kEach);
}

// --- Socket callbacks of the buffered streams ----------------------------------------------

TEST_F(Relay, StreamCallbacksOnPlainSockets) {
    FakePeer peer(PeerMode::Answer, {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
    // These functions work on a plain descriptor instead of a record index: failure is -1, and 0
    // would be a valid result.
    const int sock = SOC_OpenSocket(peer.host().c_str());
    ASSERT_GE(sock, 0);
    const std::string request = "GET /x HTTP/1.1\r\n\r\n";
    EXPECT_EQ(SOC_WriteBuffer(sock, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    std::string answer;
    char buffer[64];
    // Reads until nothing more comes. There is no header parsing at this level, so the answer is
    // collected with its header.
    for (int n; (n = SOC_ReadBuffer(sock, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(peer.requests().at(0), request);
    EXPECT_EQ(SOC_CloseSocket(sock), 1);
    EXPECT_EQ(SOC_CloseSocket(-1), 0);
    EXPECT_EQ(SOC_OpenSocket(kUnresolvableHost), -1);
    EXPECT_EQ(SOC_OpenSocket(nullptr), -1);
    EXPECT_EQ(SRVR_CloseSocket_l(-1), 0);
}

TEST_F(Relay, StreamWriteToAResetPeerShutsDownOnly) {
    FakePeer peer(PeerMode::Reset, kResetLater, 3);
    // The failure value is -1 here, matching SOC_OpenSocket.
    const int sock = openBeforeReset(peer, [&] { return SOC_OpenSocket(peer.host().c_str()); }, -1);
    ASSERT_GE(sock, 0);
    int result = 0;
    // The first writes may still be accepted by the system before the error shows, so up to 100
    // are tried until one fails.
    for (int tries = 0; tries < 100 && result >= 0; ++tries) result = SOC_WriteBuffer(sock, "abc", 3);
    EXPECT_LT(result, 0);
    // The descriptor is still the caller's: its close succeeds once.
    EXPECT_EQ(SOC_CloseSocket(sock), 1);

    FakePeer second(PeerMode::Reset, kResetLater, 3);
    const int other = openBeforeReset(second, [&] { return SOC_OpenSocket(second.host().c_str()); }, -1);
    ASSERT_GE(other, 0);
    // Starts at 0, so a 1 at the end can only come from the failing write.
    int closed = 0;
    result = 0;
    for (int tries = 0; tries < 100 && result >= 0; ++tries)
        result = SOC_WriteBuffer_ClosedFlag(other, "abc", 3, &closed);
    EXPECT_LT(result, 0);
    EXPECT_EQ(closed, 1);
}

// --- Against the real server ----------------------------------------------------------

TEST_F(Relay, GetSrvInfoOfTheRealServer) {
    // Starts the real server with its services off, so the client is tested against real answers
    // and not only against scripted ones.
    Served server(kServicesOff, "");
    ASSERT_TRUE(server.started()) << server.log();
    // A body of exactly contentLength bytes, its last line "END".
    Exchange info = getExchange("127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(info.hasContentLength, 1);
    // getExchange stops at the announced length or at the end of the data, so equal sizes show
    // that the server sent everything it announced.
    EXPECT_EQ(static_cast<int>(info.body.size()), info.contentLength);
    ASSERT_GE(info.body.size(), 5u);
    EXPECT_EQ(info.body.substr(info.body.size() - 5), "END\r\n") << info.body;
    EXPECT_NE(info.body.find("RAZADODADUV=1, V.2.02.0014\r\n"), std::string::npos) << info.body;
}

TEST_F(Relay, VUZReadOfTheRealServer) {
    Served server(kServicesOff, "");
    ASSERT_TRUE(server.started()) << server.log();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // A read of the server's version, posted as the HTTP-CGI driver does.
    const std::string body = "<body><version>1.2</version><client>SCADA-Ostrel</client>"
                             "<client_ver>2.02.0014</client_ver><file_name>SCADA_PPO_READ</file_name>"
                             "<item_list_size>1</item_list_size><item_list><i><n>obrix:qnversion</n></i>"
                             "</item_list></body>";
    const int index = SRVR_OpenSocket(host.c_str());
    ASSERT_GT(index, 0);
    RelaySocketHandle *h = SRVR_getSocketHandle(index);
    // The announced length has to be that of the body put in below, because the server finds the
    // end of the request by it.
    EXPECT_GT(SRVR_PutPostHeader(index, nullptr, "cgi-bin/VUZReadValues.exe", "text/xml", static_cast<int>(body.size()),
                                 kExtra, 43, host.c_str()),
              0);
    SRVR_PutBuffer(index, body.data(), static_cast<int>(body.size()));
    SRVR_Flush(index);
    std::vector<char> header(4096);
    char *start = nullptr;
    int headerBodyLength = 0;
    int status = 0;
    SRVR_ReadHttpHeader(index, header.data(), static_cast<int>(header.size()), &start, &headerBodyLength, &status);
    EXPECT_EQ(status, 200);
    std::string answer;
    // The first part of the answer may already be in the header buffer; leaving it out would lose
    // the start of the text and make the loop below wait for bytes that have already come.
    if (headerBodyLength > 0) answer.assign(start, static_cast<size_t>(headerBodyLength));
    char chunk[1024];
    while (h->hasContentLength != 0 && static_cast<int>(answer.size()) < h->contentLength) {
        const int n = SRVR_ReadBuffer(index, chunk, sizeof chunk);
        // An error, a time-out or an early close ends the loop, and the search below then fails
        // and prints what did arrive.
        if (n < 1) break;
        answer.append(chunk, static_cast<size_t>(n));
    }
    SRVR_CloseSocket(index);
    EXPECT_NE(answer.find("<n>obrix:qnversion</n><v>2.02.0014</v></i>"), std::string::npos) << answer;
}
