// The library's HTTP client against a scripted peer on 127.0.0.1: the
// requests it writes byte for byte, the answers it reads into the RAM disk
// (an in-memory one behind the record), cookies, its kept connection and
// socket streams.
#include "common/codepage.h"
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/miniunz.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/urlreq.h"
#include "editor/editor_test_util.h"
#include "editor/loopback_peer.h"
#include "editor/runtime/startpage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using lvltest::chunked;
using lvltest::gzipOf;
using lvltest::httpAnswer;
using lvltest::LoopbackPeer;
using End = LoopbackPeer::End;

namespace {

// Frees what a test may have left open: the kept connection, the three socket indexes and the two
// stream handles. Tests that loop over several peers call it between rounds as well, so closing
// something that is not open has to be harmless.
void closeAll() {
    KL_closeKeepAliveSocket(0);
    for (int i = 1; i <= 3; ++i) SRVR_CloseSocket(i);
    for (int h : {4096, 4097}) BISL_close(h);
}

// Every test starts from httpClientReset() and ends with closeAll(), which Google Test also runs
// after a failed ASSERT, so an aborted test does not leave the three socket indexes taken for the
// next one.
class HttpClient : public ::testing::Test {
  protected:
    void SetUp() override {
        lvltest::httpClientReset();
    }
    void TearDown() override { closeAll(); }

    // The request the client wrote for a GET over a new socket.
    std::string requestFor(const char *path, const char *extra = nullptr, HttpRange *range = nullptr) {
        // The peer lives only for this call, so its port is kept in lastPort_ for the Host line
        // the caller expects.
        LoopbackPeer peer;
        lastPort_ = peer.port();
        HttpLastResponse response = {};
        response.range = range;
        const int index = SRVR_OpenHttpSocket(peer.host().c_str(), &response);
        EXPECT_NE(index, 0);
        char buffer[2048];
        const int extraLength = extra != nullptr ? static_cast<int>(std::strlen(extra)) : 0;
        EXPECT_GT(SRVR_WriteGetHeader(index, nullptr, path, extra, extraLength, buffer, sizeof buffer), 0);
        EXPECT_TRUE(peer.waitForRequests(1));
        SRVR_CloseSocket(index);
        const auto requests = peer.requests();
        return requests.empty() ? "" : requests[0];
    }
    int lastPort_ = 0;
};

TEST_F(HttpClient, RequestLinesAndCommonHeaders) {
    struct Case {
        const char *name;
        int httpVersion, keepAlive, targetType;
        const char *path;
        const char *extra;
        HttpRange range;
        std::string expected; // "P" stands for the peer's port
    };
    // The columns after the name are http_version, keep_alive and TargetTypeNr. Version 0 writes
    // HTTP/1.0 and the agent Travenix/1.0, while targets 101 and 117 write HTTP/1.1 with that same
    // agent even then. In a range, -1 leaves that end open: {100, -1} gives bytes=100- and {-1,
    // 200} gives bytes=-200.
    const Case cases[] = {
        {"default", 1, 1, 0, "a/b.txt", nullptr, {-1, -1, 0, 0},
         "GET /a/b.txt HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\nConnection: keep-alive\r\n\r\n"},
        {"HTTP/1.0", 0, 1, 0, "/a/b.txt", nullptr, {-1, -1, 0, 0},
         "GET /a/b.txt HTTP/1.0\r\nUser-Agent: Travenix/1.0\r\nHost: 127.0.0.1:P\r\nConnection: keep-alive\r\n\r\n"},
        {"target 101", 0, 1, 101, "a", nullptr, {-1, -1, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Travenix/1.0\r\nHost: 127.0.0.1:P\r\nConnection: keep-alive\r\n\r\n"},
        {"target 117", 0, 0, 117, "a", nullptr, {-1, -1, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Travenix/1.0\r\nHost: 127.0.0.1:P\r\n\r\n"},
        {"no keep-alive", 1, 0, 0, "a", nullptr, {-1, -1, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\n\r\n"},
        {"range from", 1, 0, 0, "a", nullptr, {100, -1, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\nRange: bytes=100-\r\n\r\n"},
        {"range last", 1, 0, 0, "a", nullptr, {-1, 200, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\nRange: bytes=-200\r\n\r\n"},
        {"range both", 1, 0, 0, "a", nullptr, {100, 200, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\nRange: bytes=100-200\r\n\r\n"},
        {"extra with CR LF", 1, 0, 0, "a", "X: 1\r\n", {-1, -1, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\nX: 1\r\n\r\n"},
        {"extra without", 1, 0, 0, "a", "X: 1", {-1, -1, 0, 0},
         "GET /a HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\nX: 1\r\n\r\n"},
        {"folded before the query only", 1, 0, 0, "a/../b.txt?v=../x", nullptr, {-1, -1, 0, 0},
         "GET /b.txt?v=../x HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\n\r\n"},
        {"leading traversal", 1, 0, 0, "../../etc/x", nullptr, {-1, -1, 0, 0},
         "GET /etc/x HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\n\r\n"},
    };
    for (const Case &c : cases) {
        Pevrix.http_version = c.httpVersion;
        Pevrix.keep_alive = c.keepAlive;
        Pevrix.TargetTypeNr = c.targetType;
        // A copy, because the table is const while response.range points to a plain HttpRange; it
        // has to stay alive until the request is written.
        HttpRange range = c.range;
        const bool ranged = range.start != -1 || range.end != -1;
        LoopbackPeer peer;
        HttpLastResponse response = {};
        response.range = ranged ? &range : nullptr;
        const int index = SRVR_OpenHttpSocket(peer.host().c_str(), &response);
        ASSERT_NE(index, 0) << c.name;
        char buffer[2048];
        const int extraLength = c.extra != nullptr ? static_cast<int>(std::strlen(c.extra)) : 0;
        EXPECT_GT(SRVR_WriteGetHeader(index, nullptr, c.path, c.extra, extraLength, buffer, sizeof buffer), 0);
        ASSERT_TRUE(peer.waitForRequests(1)) << c.name;
        SRVR_CloseSocket(index);
        std::string expected = c.expected;
        // The port is known only once the peer listens, so it is filled in here; the first ":P" of
        // each text is the one in the Host line.
        expected.replace(expected.find(":P"), 2, ":" + std::to_string(peer.port()));
        EXPECT_EQ(peer.requests()[0], expected) << c.name;
    }
}

TEST_F(HttpClient, PathsGoToTheCodePageWhenOneIsLoaded) {
    Pevrix.srv_utf8_en = 0;
    Pevrix.keep_alive = 0;
    // Reads lastPort_ at the time of the call. The requests below are therefore stored in a
    // variable first: within one EXPECT_EQ the order in which requestFor() and this run would not
    // be fixed.
    const auto expected = [this](const std::string &path) {
        return "GET /" + path + " HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:" + std::to_string(lastPort_) +
               "\r\n\r\n";
    };
    // A process that loaded no code page sends the bytes as they are (the
    // code page, once on, stays on: only a run of this test alone, or first,
    // sees that state).
    if (CP_isEnabled() == 0) {
        const std::string request = requestFor("a b/\xc3\xa9.txt");
        EXPECT_EQ(request, expected("a+b/\xc3\xa9.txt"));
    }
    // With the code page on and srv_utf8_en 0, the two UTF-8 bytes C3 A9 go out as the single byte
    // E9.
    CP_init();
    const std::string request = requestFor("a b/\xc3\xa9.txt");
    EXPECT_EQ(request, expected("a+b/\xe9.txt"));
    Pevrix.srv_utf8_en = 1;
    const std::string utf8 = requestFor("\xc3\xa9");
    EXPECT_EQ(utf8, expected("\xc3\xa9"));
}

TEST_F(HttpClient, PostBodiesGoInOneBuffer) {
    Pevrix.keep_alive = 0;
    LoopbackPeer peer;
    peer.answer(httpAnswer(200, "", ""));
    peer.answer(httpAnswer(200, "", ""));
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_NE(index, 0);
    const std::string host = "Host: " + peer.host() + "\r\n";
    // The result counts the header bytes put into the buffer, compared below with the whole
    // expected header; 5 announces the body that SRVR_PutBuffer() adds afterwards.
    const int count = SRVR_PutPostHeader(index, nullptr, "cgi-bin/x", "text/plain", 5, "X: 1\r\n", 6);
    const std::string header = "POST /cgi-bin/x HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\n" + host +
                               "Content-Type: text/plain\r\nContent-Length: 5\r\nX: 1\r\n\r\n";
    EXPECT_EQ(count, static_cast<int>(header.size()));
    SRVR_PutBuffer(index, "hello", 5);
    EXPECT_FALSE(peer.waitForRequests(1, 100)) << "nothing is sent before the flush";
    EXPECT_EQ(SRVR_Flush(index), 1);
    ASSERT_TRUE(peer.waitForRequests(1));
    EXPECT_EQ(peer.requests()[0], header + "hello");

    // A body larger than the buffer goes out directly behind the header.
    const std::string big(300000, 'B');
    SRVR_PutPostHeader(index, nullptr, "big", "application/octet-stream", static_cast<int>(big.size()), nullptr, 0);
    SRVR_PutBuffer(index, big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(SRVR_Flush(index), 1);
    ASSERT_TRUE(peer.waitForRequests(2));
    const std::string second = peer.requests()[1];
    EXPECT_EQ(second.substr(second.size() - big.size()), big);
    EXPECT_NE(second.find("\r\nContent-Length: 300000\r\n\r\n"), std::string::npos);
    SRVR_CloseSocket(index);
    // After the close the index belongs to nobody, and both writers answer 0 rather than writing.
    EXPECT_EQ(SRVR_PutPostHeader(index, nullptr, "x", "t", 0, nullptr, 0), 0);
    EXPECT_EQ(SRVR_WriteBuffer(index, "x", 1), 0);
}

TEST_F(HttpClient, TracesMaskQueriesAndShowNoCookie) {
    LoopbackPeer peer;
    uint32_t address = 0;
    uint16_t port = 0;
    // The jar files cookies under address and port, so the cookie is stored with the key the
    // client will build for this same peer.
    ASSERT_TRUE(srvr_resolve_safe(peer.host().c_str(), &address, &port));
    char key[32];
    SRVR_jarKey(address, port, key, sizeof key);
    ASSERT_EQ(LV_addCookie(key, "sid", "s3cr3t"), 1);
    debug_flags = 0x400;
    g_verbose = 1;
    srvtest::CaptureFd out(1);
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_NE(index, 0);
    char buffer[1024];
    EXPECT_GT(SRVR_WriteGetHeader(index, nullptr, "cgi-bin/x?pwd=hidden", nullptr, 0, buffer, sizeof buffer), 0);
    ASSERT_TRUE(peer.waitForRequests(1));
    SRVR_CloseSocket(index);
    // The peer's copy of the request shows that the cookie was really sent; without that, its
    // absence from the trace would prove nothing.
    const std::string request = peer.requests()[0];
    g_verbose = 0;
    debug_flags = 0;
    const std::string printed = out.finish();
    EXPECT_NE(request.find("\r\nCookie: sid=s3cr3t;\r\n"), std::string::npos) << request;
    // The path stays readable and everything behind the question mark becomes four stars.
    EXPECT_NE(printed.find("http://" + peer.host() + "/cgi-bin/x?****"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("hidden"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("s3cr3t"), std::string::npos) << printed;
}

TEST_F(HttpClient, ARequestTooLongIsRefusedNotCut) {
    LoopbackPeer peer;
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_NE(index, 0);
    // 64 bytes are too few in two ways: for the first request the path alone has 100, for the
    // second the extra header has 60 and the request line no longer fits beside it.
    char buffer[64];
    lvltest::InFolder folder;
    EXPECT_EQ(SRVR_WriteGetHeader(index, nullptr, std::string(100, 'a').c_str(), nullptr, 0, buffer, sizeof buffer), 0);
    EXPECT_EQ(SRVR_WriteGetHeader(index, nullptr, "a", std::string(60, 'x').c_str(), 60, buffer, sizeof buffer), 0);
    // A request cut to the buffer would still reach the peer, so the test also waits 200 ms to see
    // that nothing was sent.
    EXPECT_FALSE(peer.waitForRequests(1, 200));
    EXPECT_EQ(peer.requests().size(), 0u);
}

TEST_F(HttpClient, UrlEncoders) {
    struct Case {
        const char *input;
        int special; // VM_encodeSpecialChar
        int which;   // 0 encode_p(0,0), 1 encode_p(1,0), 2 encode_p(0,1), 3 encode, 4 encode_path, 5 encode_cgi
        const char *expected;
    };
    // The third argument of URL_encode_p() keeps a plus sign, the fourth keeps slash and question
    // mark. With VM_encodeSpecialChar set, URL_encode() writes %20 and %2f instead of + and /,
    // except for a path that begins with cgi-bin/; URL_encode_path() keeps the slash either way.
    // URL_encode_cgi() turns a space into + and therefore has to write a real plus as %2b.
    const Case cases[] = {
        {"a b/c?d=e&f;g+h%\\", 0, 0, "a%20b%2fc%3fd%3de%26f%3bg%2bh%25%5c"},
        {"g+h", 0, 1, "g+h"},
        {"a b/c?\x01\xc3\xa9", 0, 2, "a%20b/c?%01%c3%a9"},
        {"x y/z", 0, 3, "x+y/z"},
        {"x y/z", 1, 3, "x%20y%2fz"},
        {"cgi-bin/x y=1", 1, 3, "cgi-bin/x+y=1"},
        {"x y/z", 1, 4, "x%20y/z"},
        {"x y/z", 0, 4, "x+y/z"},
        {"a b+c/d=\x7f", 0, 5, "a+b%2bc%2fd%3d%7f"},
    };
    for (const Case &c : cases) {
        VM_encodeSpecialChar = static_cast<uint8_t>(c.special);
        char text[64];
        // The encoders work in place and need room to grow, so each input is copied out of its
        // literal into 64 bytes.
        safe_strncpy(text, c.input, sizeof text);
        char *r = nullptr;
        switch (c.which) {
        case 0: r = URL_encode_p(text, sizeof text, 0, 0); break;
        case 1: r = URL_encode_p(text, sizeof text, 1, 0); break;
        case 2: r = URL_encode_p(text, sizeof text, 0, 1); break;
        case 3: r = URL_encode(text, sizeof text); break;
        case 4: r = URL_encode_path(text, sizeof text); break;
        default: r = URL_encode_cgi(text, sizeof text); break;
        }
        EXPECT_EQ(r, text) << c.input;
        EXPECT_STREQ(text, c.expected) << c.input;
    }
    VM_encodeSpecialChar = 0;
    // A result that does not fit leaves the text as it was.
    char small[8] = "a b c";
    // The result a%20b%20c needs 9 characters and the terminator, 10 bytes against 8.
    EXPECT_EQ(URL_encode_p(small, sizeof small, 0, 0), nullptr);
    EXPECT_STREQ(small, "a b c");
}

TEST_F(HttpClient, SocketsRunOutAndClosedPortsFail) {
    LoopbackPeer peer;
    // Three indexes are all there are: a fourth open gives 0 until one is closed, and then the
    // freed index is handed out.
    int indexes[3];
    for (int &i : indexes) {
        i = SRVR_OpenSocket(peer.host().c_str());
        EXPECT_NE(i, 0);
    }
    EXPECT_EQ(SRVR_OpenSocket(peer.host().c_str()), 0);
    SRVR_CloseSocket(indexes[1]);
    EXPECT_EQ(SRVR_OpenSocket(peer.host().c_str()), indexes[1]);
    closeAll();

    // A port nobody listens on.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system choose a free port; getsockname() tells
    // which, and after the close nobody listens there, so the connect is refused.
    bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr *>(&address), &size);
    close(s);
    const std::string closed = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    EXPECT_EQ(SRVR_OpenSocket(closed.c_str()), 0);
    EXPECT_EQ(g_connect_err, 111);
    // The server the library runs in is refused before any connect.
    EXPECT_EQ(SRVR_OpenSocket("127.0.0.1:8081"), 0);
    EXPECT_EQ(SRVR_OpenSocket(srvtest::kUnresolvableHost), 0);
    // An unresolvable name leaves -10, the refused connect above 111, so g_connect_err tells the
    // two failures apart.
    EXPECT_EQ(g_connect_err, -10);
}

TEST_F(HttpClient, ReconnectOpensANewConnectionToTheSamePeer) {
    LoopbackPeer peer;
    peer.answer(httpAnswer(200, "", "one"));
    peer.answer(httpAnswer(200, "", "two"));
    EXPECT_EQ(SRVR_reconnect(1), 0) << "an index not handed out";
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_NE(index, 0);
    // The counters run on for the whole process, so only the difference to this start value means
    // anything.
    const uint32_t closedBefore = sta_closed;
    for (const char *path : {"a.txt", "b.txt"}) {
        ASSERT_GT(SRVR_WriteGetHeader(index, nullptr, path, nullptr, 0, BufferOutRly, SRVR_BUFFER_SIZE), 0) << path;
        char *body = nullptr;
        int bodyLength = 0, status = 0;
        ASSERT_GT(SRVR_ReadHttpHeader(index, BufferInRly, SRVR_BUFFER_SIZE, &body, &bodyLength, &status), 0) << path;
        EXPECT_EQ(status, 200) << path;
        if (std::strcmp(path, "a.txt") == 0) {
            EXPECT_EQ(SRVR_reconnect(index), 1);
        }
    }
    ASSERT_TRUE(peer.waitForRequests(2));
    EXPECT_EQ(peer.connections(), 2) << "the second request went over the new connection";
    // The close counted here is that of the old connection, replaced by the reconnect; the index
    // itself is still open.
    EXPECT_EQ(sta_closed, closedBefore + 1);

    // A peer that is gone: the index stays its owner's, without a socket.
    int second = 0;
    {
        // Leaving this block destroys the peer and its listening socket, so the reconnect below
        // finds nobody at the address.
        LoopbackPeer gone;
        second = SRVR_OpenSocket(gone.host().c_str());
        ASSERT_NE(second, 0);
    }
    EXPECT_EQ(SRVR_reconnect(second), 0);
    EXPECT_EQ(g_connect_err, 111);
    // A failed reconnect leaves an index without a socket, -1, but still taken: the owner has to
    // close it, and only that close makes it invalid.
    EXPECT_EQ(SRVR_isValid(second), 1);
    EXPECT_EQ(SRVR_getSocketHandle(second)->socket, -1);
    SRVR_CloseSocket(second);
    EXPECT_EQ(SRVR_isValid(second), 0);
}

TEST_F(HttpClient, CountersRecordSendsAndReceives) {
    LoopbackPeer peer;
    peer.answer(httpAnswer(200, "", "hello"));
    const int index = SRVR_OpenSocket(peer.host().c_str());
    ASSERT_NE(index, 0);
    const int s = SRVR_getSocketHandle(index)->socket;
    const uint32_t snd = sta_snd_cnt, sndLucky = sta_snd_lucky, sndFailed = sta_snd_failed;
    const uint32_t rcv = sta_rcv_cnt, rcvLucky = sta_rcv_lucky, rcvFailed = sta_rcv_failed;
    const char request[] = "GET /a HTTP/1.1\r\n\r\n";
    ASSERT_EQ(SRV_send(s, request, sizeof request - 1), static_cast<int>(sizeof request - 1));
    EXPECT_EQ(sta_snd_cnt, snd + 1);
    EXPECT_EQ(sta_snd_lucky, sndLucky + 1) << "a short request goes at once";
    ASSERT_TRUE(peer.waitForRequests(1));
    // Wait for the answer to arrive so that the receive finds it at once.
    pollfd p = {s, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char buffer[256];
    EXPECT_GT(SRV_recv(s, buffer, sizeof buffer), 0);
    EXPECT_EQ(sta_rcv_lucky, rcvLucky + 1);
    // Nothing more comes: the next receive times out and counts a failure.
    srv_rcvtimeo_ms = 100;
    EXPECT_EQ(SRV_recv(s, buffer, sizeof buffer), -1);
    // Two receives were made and both count; one found its data at once, the other failed.
    EXPECT_EQ(sta_rcv_cnt, rcv + 2);
    EXPECT_EQ(sta_rcv_lucky, rcvLucky + 1);
    EXPECT_EQ(sta_rcv_failed, rcvFailed + 1);
    EXPECT_EQ(sta_snd_failed, sndFailed);

    srvtest::CaptureFd out(1);
    g_verbose = 1;
    srv_print_statistic();
    g_verbose = 0;
    const std::string printed = out.finish();
    EXPECT_NE(printed.find(SRV_statisticText()), std::string::npos) << printed;
    EXPECT_NE(printed.find("rcv: " + std::to_string(sta_rcv_cnt) + ", lucky: "), std::string::npos) << printed;
}

// --- Fetch ---------------------------------------------------------------------------------

struct FetchCase {
    const char *name;
    std::vector<LoopbackPeer::Piece> pieces;
    // What the peer does with the connection after the last piece: an orderly close ends a body
    // without a length, but is a failure for one that still owes bytes.
    End end;
    // What KorvidLinkGetFile_Impl() returns: 0 when a file was stored, the negated HTTP status for
    // a 404, -4 when no usable header came, -5 when the body broke off and -7 when it could not be
    // unpacked.
    int expected;
    const char *file; // null: no file
};

TEST_F(HttpClient, FetchesIntoTheRamDisk) {
    // Two complete gzip members behind each other; the reader must go on after the first, or only
    // "Hello, " would be stored.
    const std::string gz = gzipOf("Hello, ") + gzipOf("world");
    std::string corrupt = gzipOf("Hello, world");
    // Byte 12 lies behind the fixed 10-byte gzip header, so the magic number stays intact and the
    // damage is found only while unpacking.
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
    // 26 is 1a in hexadecimal, the chunk size that one case below splits into "1" and "a" over two
    // writes.
    const std::string twenty6(26, 'z');
    std::string cookieLines;
    for (int i = 0; i < 10000; ++i) cookieLines += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
    std::string big(300000, 'b');
    // Every seventh byte takes a changing letter, so a block that is lost or stored twice shifts
    // the pattern and fails the comparison.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    // The table keeps pointers into twenty6 and big, which therefore have to outlive it. The same
    // 5 of 10 bytes give -5 whether the peer closes or resets, while the HTTP/1.0 answer without a
    // length is complete at the close. A 503 whose Retry-After is 6 is not waited for; its body is
    // stored like a normal one.
    const FetchCase cases[] = {
        {"100 Continue and 200 in one write",
         {{"HTTP/1.1 100 Continue\r\n\r\n" + httpAnswer(200, "", "hello"), 0}}, End::Keep, 0, "hello"},
        {"a header that only ends like Content-Length",
         {{httpAnswer(200, "X-Content-Length: 1\r\nContent-Length: 5\r\n", "hello"), 0}}, End::Keep, 0, "hello"},
        {"chunks in three writes",
         {{httpAnswer(200, "Transfer-Encoding: chunked\r\n", "4\r\nhell\r\n"), 0},
          {"5\r\no wor\r\n", 20},
          {"0\r\n\r\n", 20}},
         End::Keep, 0, "hello wor"},
        {"a size line split between writes",
         {{httpAnswer(200, "transfer-encoding: Chunked\r\n", "1"), 0}, {"a;x\r\n" + twenty6 + "\r\n0\r\n\r\n", 20}},
         End::Keep, 0, twenty6.c_str()},
        {"gzip members", {{httpAnswer(200, "Content-Encoding: gzip\r\n", gz), 0}}, End::Keep, 0, "Hello, world"},
        {"corrupt gzip", {{httpAnswer(200, "Content-Encoding: gzip\r\n", corrupt), 0}}, End::Keep, -7, nullptr},
        {"503 with a long Retry-After stores its body",
         {{httpAnswer(503, "Retry-After: 6\r\n", "busy!"), 0}}, End::Keep, 0, "busy!"},
        {"404", {{httpAnswer(404, "", "gone"), 0}}, End::Keep, -404, nullptr},
        {"closed after 5 of 10 bytes", {{httpAnswer(200, "Content-Length: 10\r\n", "12345"), 0}}, End::Close, -5,
         nullptr},
        {"reset after 5 of 10 bytes", {{httpAnswer(200, "Content-Length: 10\r\n", "12345"), 0}}, End::Reset, -5,
         nullptr},
        {"chunked body cut before its last chunk",
         {{httpAnswer(200, "Transfer-Encoding: chunked\r\n", "4\r\nhell\r\n"), 0}}, End::Close, -5, nullptr},
        {"no status line", {{"Hello there\r\n\r\nbody", 0}}, End::Close, -4, nullptr},
        {"nothing at all", {}, End::Close, -4, nullptr},
        {"a body without length ends at the close", {{"HTTP/1.0 200 OK\r\n\r\nall of it", 0}}, End::Close, 0,
         "all of it"},
        {"a negative length", {{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", 0}}, End::Close, -4, nullptr},
        {"a 20-digit length",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", 0}}, End::Close, -4, nullptr},
        {"a header without end", {{"HTTP/1.1 200 OK\r\nX: " + std::string(3000, 'x'), 0}}, End::Close, -4, nullptr},
        {"10,000 Set-Cookie lines", {{httpAnswer(200, cookieLines, "abc"), 0}}, End::Close, -4, nullptr},
        {"a body over 280,000 bytes", {{httpAnswer(200, "", big), 0}}, End::Keep, 0, big.c_str()},
        {"a 20-digit chunk size",
         {{httpAnswer(200, "Transfer-Encoding: chunked\r\n", "99999999999999999999\r\nabc"), 0}}, End::Close, -5,
         nullptr},
    };
    lvltest::FakeClock clock;
    for (const FetchCase &c : cases) {
        lvltest::fakeRamDiskReset();
        LoopbackPeer peer;
        peer.answer(LoopbackPeer::Answer{c.pieces, c.end});
        // The file is asked for as d/x.txt but stored under the local name x.txt, the fourth
        // argument.
        const int code = KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "d/x.txt", "x.txt", 0);
        EXPECT_EQ(code, c.expected) << c.name;
        if (c.file != nullptr)
            EXPECT_EQ(lvltest::fakeFile("x.txt"), c.file) << c.name;
        else
            EXPECT_FALSE(lvltest::fakeHasFile("x.txt")) << c.name;
        EXPECT_FALSE(lvltest::fakeHasFile("x.txt.gz")) << c.name;
        // One request also for the failures: the fetch itself does not ask again after a cut body,
        // unlike Korvid_fileOpen() for remote files.
        ASSERT_EQ(peer.requests().size(), 1u) << c.name;
        EXPECT_EQ(peer.requests()[0].rfind("GET /d/x.txt HTTP/1.1\r\n", 0), 0u) << c.name;
        closeAll();
    }
}

TEST_F(HttpClient, AFullRamDiskFailsAndLeavesNoFile) {
    LoopbackPeer peer;
    peer.answer(httpAnswer(200, "", "hello world"));
    // 4 bytes hold only the start of the 11-byte body; whatever was written before the disk ran
    // full must not stay behind as a file.
    lvltest::fakeSetCapacity(4);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "x.txt", nullptr, 0), -6);
    EXPECT_FALSE(lvltest::fakeHasFile("x.txt"));
}

TEST_F(HttpClient, RetryAfterIsHonouredThreeTimes) {
    lvltest::FakeClock clock;
    {
        LoopbackPeer peer;
        peer.answer(httpAnswer(503, "Retry-After: 2\r\n", ""));
        peer.answer(httpAnswer(200, "", "late"));
        EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "x.txt", nullptr, 0), 0);
        EXPECT_EQ(lvltest::fakeFile("x.txt"), "late");
        // Seconds from the header become milliseconds: one sleep of 2000, then the same request
        // again.
        EXPECT_EQ(lvltest::FakeClock::sleeps(), std::vector<uint32_t>{2000});
        EXPECT_EQ(peer.requests().size(), 2u);
    }
    closeAll();
    lvltest::FakeClock again;
    LoopbackPeer peer;
    // Five refusals are ready but four are fetched: the first request and three repeats, each
    // after 1000 ms, before the 503 is returned.
    for (int i = 0; i < 5; ++i) peer.answer(httpAnswer(503, "Retry-After: 1\r\n", ""));
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "y.txt", nullptr, 0), -503);
    EXPECT_EQ(lvltest::FakeClock::sleeps(), (std::vector<uint32_t>{1000, 1000, 1000}));
    EXPECT_EQ(peer.requests().size(), 4u);
    EXPECT_FALSE(lvltest::fakeHasFile("y.txt"));
}

TEST_F(HttpClient, CacheLocalNamesAndDrivePaths) {
    Pevrix.vad_cache = 1;
    LoopbackPeer peer;
    peer.answer(httpAnswer(200, "", "once"));
    peer.answer(httpAnswer(200, "", "twice"));
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "c.txt", nullptr, 0), 0);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "c.txt", nullptr, 0), 0);
    EXPECT_EQ(peer.requests().size(), 1u) << "the second fetch is answered from the RAM disk";
    // The flag skips the cached copy, and the new body replaces it; it is put back at once so that
    // it does not reach later fetches.
    g_forceReloadFile = 1;
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "c.txt", nullptr, 0), 0);
    g_forceReloadFile = 0;
    EXPECT_EQ(lvltest::fakeFile("c.txt"), "twice");

    // A file the server would take from its HMI folder is no cached copy.
    lvltest::fakeSetHmiFile("h.txt", "old");
    peer.answer(httpAnswer(200, "", "fetched"));
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "h.txt", nullptr, 0), 0);
    EXPECT_EQ(lvltest::fakeFile("h.txt"), "fetched");
    EXPECT_EQ(peer.requests().size(), 3u);

    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "RA://x", nullptr, 0), 0);
    EXPECT_EQ(peer.requests().size(), 3u);
    srvtest::CaptureFd out(1);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "a.txt", "C:x", 0), -1);
    // An empty local name is refused, while a null one means the name in the path, as in the
    // fetches above.
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "a.txt", "", 0), -1);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("Saving file to the HD is not supported!\n C:x\n"), std::string::npos) << printed;
    EXPECT_EQ(peer.requests().size(), 3u);
}

TEST_F(HttpClient, CookiesPerPeerAndTheKeptConnection) {
    lvltest::FakeClock clock;
    LoopbackPeer peer, other;
    peer.answer(httpAnswer(200, "Connection: keep-alive\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n", "1"));
    // A value with a control character is dropped, and the cookies already kept stay: the third
    // request still carries only a and b.
    peer.answer(httpAnswer(200, "Connection: keep-alive\r\nSet-Cookie: bad=\x01x\r\n", "2"));
    peer.answer(httpAnswer(200, "Connection: keep-alive\r\n", "3"));
    other.answer(httpAnswer(200, "", "4"));
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "1.txt", nullptr, 0), 0);
    // The clock moves 29 s, then 31 s from that second fetch, one step on each side of the 30 s
    // limit.
    lvltest::FakeClock::advanceMs(29000);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "2.txt", nullptr, 0), 0);
    EXPECT_EQ(peer.connections(), 1) << "reused within 30 s";
    lvltest::FakeClock::advanceMs(31000);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "3.txt", nullptr, 0), 0);
    EXPECT_EQ(peer.connections(), 2) << "a new connection after 30 s";
    EXPECT_EQ(KorvidLinkGetFile_Impl(other.host().c_str(), nullptr, "4.txt", nullptr, 0), 0);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos);
    // Index 2 went over a new connection, so cookies belong to the peer and outlive the socket.
    // Attributes such as path=/ are not sent back.
    for (int i : {1, 2}) EXPECT_NE(requests[i].find("\r\nCookie: a=1; b=2;\r\n"), std::string::npos) << requests[i];
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].find("Cookie:"), std::string::npos);
}

TEST_F(HttpClient, WithoutKeepAliveEveryFetchHasItsConnection) {
    Pevrix.keep_alive = 0;
    LoopbackPeer peer;
    peer.answer(httpAnswer(404, "Connection: keep-alive\r\nSet-Cookie: z=9\r\n", ""));
    peer.answer(httpAnswer(200, "Connection: keep-alive\r\n", "b"));
    peer.answer(httpAnswer(200, "Connection: keep-alive\r\n", "c"));
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "a.txt", nullptr, 0), -404);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "b.txt", nullptr, 0), 0);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "c.txt", nullptr, 0), 0);
    EXPECT_EQ(peer.connections(), 3);
    for (const std::string &r : peer.requests()) {
        EXPECT_EQ(r.find("Connection:"), std::string::npos) << r;
        EXPECT_EQ(r.find("Cookie:"), std::string::npos) << "a cookie of a 404 is not kept: " << r;
    }
}

TEST_F(HttpClient, AnAnswerCutShortClosesTheKeptConnection) {
    // The peer keeps the connection open and owes 5 bytes, so only this time-out ends the first
    // fetch.
    srv_rcvtimeo_ms = 200;
    LoopbackPeer peer;
    LoopbackPeer::Answer cut{{{httpAnswer(200, "Connection: keep-alive\r\nContent-Length: 10\r\n", "12345"), 0}},
                             End::Keep};
    peer.answer(cut);
    peer.answer(httpAnswer(200, "Connection: keep-alive\r\n", "next"));
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "a.txt", nullptr, 0), -5);
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "b.txt", nullptr, 0), 0);
    EXPECT_EQ(lvltest::fakeFile("b.txt"), "next");
    EXPECT_EQ(peer.connections(), 2) << "the rest of the first body must not be read as the second answer";
}

TEST_F(HttpClient, WaitsEndWithinTheTimeOutAndTheThreadsDeadline) {
    LoopbackPeer peer;
    LoopbackPeer::Answer silent{{}, End::Keep};
    peer.answer(silent);
    peer.answer(silent);
    srv_rcvtimeo_ms = 300;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "a.txt", nullptr, 0), -4);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1500) << "the header attempts share one receive time-out";

    // On a request thread the deadline ends every wait first.
    srv_rcvtimeo_ms = 10000;
    start = std::chrono::steady_clock::now();
    {
        // 200 ms instead of the 10 s set above; a fetch that ignored the deadline would miss the
        // limit of 1500 ms.
        SYS_DeadlineScope deadline(200);
        EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "b.txt", nullptr, 0), -4);
    }
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(SYS_waitBudget(5000), 5000u) << "the deadline ends with its scope";
}

TEST_F(HttpClient, ABodyOfFramingOnlyEnds) {
    // Sizes and extensions without data, the connection kept open: the
    // reader stops on its own, long before the receive time-out.
    srv_rcvtimeo_ms = 5000;
    LoopbackPeer peer;
    // After the chunk abc comes a size line that never ends: semicolons and 400,000 more bytes
    // without a line break. The answer is queued twice, for the file fetch and for the stream.
    peer.answer(httpAnswer(200, "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n;;;;" + std::string(400000, 'g')));
    peer.answer(httpAnswer(200, "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n;;;;" + std::string(400000, 'g')));
    const auto start = std::chrono::steady_clock::now();
    // For a file the broken framing is an error and nothing is stored, while the stream below
    // delivers the 3 good bytes and then ends.
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "f.txt", nullptr, 0), -5);
    EXPECT_FALSE(lvltest::fakeHasFile("f.txt"));
    UrlRequest request = {};
    const std::string host = peer.host();
    request.host = host.c_str();
    request.path = "s.txt";
    ASSERT_EQ(URL_openRequest(&request), 0);
    std::string got;
    char block[256];
    for (int n; (n = BISL_read(request.handle, block, sizeof block)) > 0;) got.append(block, n);
    EXPECT_EQ(got, "abc");
    URL_close(&request);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // 4 s lies below the time-out of 5 s: a reader that waited it out even once would fail.
    EXPECT_LT(ms.count(), 4000);
}

// --- Streams, slots, export ---------------------------------------------------------------------

TEST_F(HttpClient, StreamsEndAtTheirBodysEnd) {
    LoopbackPeer peer;
    const std::string body(3000, 'q');
    peer.answer(httpAnswer(200, "", body));
    peer.answer(httpAnswer(200, "Transfer-Encoding: chunked\r\n", chunked({"abc", std::string(2000, 'r')})));
    const std::string host = peer.host();
    for (const std::string &expected : {body, "abc" + std::string(2000, 'r')}) {
        UrlRequest request = {};
        HttpLastResponse response = {};
        request.host = host.c_str();
        request.path = "s.txt";
        request.response = &response;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(URL_openRequest(&request), 0);
        std::string got;
        char block[700];
        // The bodies are no multiple of 700, so even with full blocks the last read is short: 3000
        // is four blocks and 200 bytes, 2003 is two blocks and 603. That read must not wait for
        // more.
        for (int n; (n = Korvid_fileRead(block, 1, sizeof block, request.handle)) > 0;) got.append(block, n);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(got, expected);
        EXPECT_LT(ms.count(), 1500) << "ended by its length, not by a time-out";
        URL_close(&request);
        EXPECT_EQ(request.handle, 0);
    }
}

TEST_F(HttpClient, RemoteStreamsOpenThroughTheFileApi) {
    LoopbackPeer peer;
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    useRemoteFileServer = 1;
    peer.answer(httpAnswer(200, "", "\xef\xbb\xbfline 1\nline 2"));
    // The mode "ru" opens a stream, with a handle from 4096 on; plain "r" in the next test stores
    // the file and gives one from 1025 on.
    const int handle = Korvid_fileOpen("/dir/s.txt", "ru");
    EXPECT_EQ(handle, 4096);
    std::string got;
    // Korvid_fileGetc() gives bytes as values from 0 to 255, so 0xEF is not taken for the end,
    // which is negative; the byte order mark comes through as data.
    for (int c; (c = Korvid_fileGetc(handle)) >= 0;) got += static_cast<char>(c);
    EXPECT_EQ(got, "\xef\xbb\xbfline 1\nline 2");
    EXPECT_EQ(Korvid_fileClose(handle), 0);
    EXPECT_EQ(Korvid_fileGetc(handle), -1);
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /dir/s.txt HTTP/1.1\r\n", 0), 0u);
    EXPECT_FALSE(lvltest::fakeHasFile("dir/s.txt")) << "a stream is never stored";
    // Both globals are put back, or later file calls would go to a peer that no longer exists.
    useRemoteFileServer = 0;
    SetRemoteHost("");
}

TEST_F(HttpClient, ARemoteFileCutShortIsAskedForOnceMore) {
    LoopbackPeer peer;
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    useRemoteFileServer = 1;
    const LoopbackPeer::Answer cut{{{httpAnswer(200, "Content-Length: 10\r\n", "12345"), 0}}, End::Close};
    // Answers in the order of use: cut and whole for r.txt, a 404 for gone.txt, two cut ones for
    // cut.txt, five requests in all.
    peer.answer(cut);
    peer.answer(httpAnswer(200, "", "1234567890"));
    peer.answer(httpAnswer(404, "", ""));
    peer.answer(cut);
    peer.answer(cut);
    const int handle = Korvid_fileOpen("r.txt", "r");
    EXPECT_EQ(handle, 1025);
    EXPECT_EQ(Korvid_fileSize(handle), 10);
    Korvid_fileClose(handle);
    EXPECT_EQ(Korvid_fileOpen("gone.txt", "r"), -1) << "a 404 is not asked again";
    EXPECT_EQ(Korvid_fileOpen("cut.txt", "r"), -1) << "only once more";
    EXPECT_EQ(peer.requests().size(), 5u);
    useRemoteFileServer = 0;
    SetRemoteHost("");
}

TEST_F(HttpClient, AThirdStreamIsRefused) {
    LoopbackPeer peer;
    for (int i = 0; i < 3; ++i) peer.answer(httpAnswer(200, "", "abc"));
    UrlRequest requests[3] = {};
    const std::string host = peer.host();
    for (UrlRequest &r : requests) {
        r.host = host.c_str();
        r.path = "s.txt";
    }
    EXPECT_EQ(URL_openRequest(&requests[0]), 0);
    EXPECT_EQ(URL_openRequest(&requests[1]), 0);
    srvtest::CaptureFd out(1);
    EXPECT_EQ(URL_openRequest(&requests[2]), -5);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("Failed to open BIS, BIS_open()!\n"), std::string::npos) << printed;
    EXPECT_EQ(requests[0].handle + requests[1].handle, 4096 + 4097);
    URL_close(&requests[0]);
    URL_close(&requests[1]);
}

TEST_F(HttpClient, RemoteSlotsCacheRulesAndExport) {
    lvltest::InFolder folder;
    LoopbackPeer peer;
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    useRemoteFileServer = 1;
    Pevrix.vad_cache = 1;
    for (int i = 0; i < 10; ++i) peer.answer(httpAnswer(200, "", "f" + std::to_string(i)));
    std::vector<int> handles;
    // Nine remote files are open at a time, with handles from 1025 to 1033; the first is a .vad
    // and the rest are .txt, which matters for the cache after the close.
    for (int i = 0; i < 9; ++i) {
        handles.push_back(Korvid_fileOpen((std::to_string(i) + (i == 0 ? ".vad" : ".txt")).c_str(), "r"));
        EXPECT_EQ(handles.back(), 1025 + i);
    }
    EXPECT_EQ(Korvid_fileGetc(handles[0]), 'f');
    EXPECT_EQ(Korvid_fileSize(handles[3]), 2);
    EXPECT_EQ(Korvid_fileOpen("9.txt", "r"), -1) << "a tenth remote file";
    for (int h : handles) Korvid_fileClose(h);
    // With vad_cache on, the .vad file stays in the RAM disk after its close, while a .txt is
    // removed.
    EXPECT_TRUE(lvltest::fakeHasFile("0.vad"));
    EXPECT_FALSE(lvltest::fakeHasFile("1.txt"));

    // Export copies of every fetched file.
    useRemoteFileServer = 0;
    ASSERT_EQ(mkdir("E", 0700), 0);
    Pevrix.export_en = 1;
    safe_strncpy(Pevrix.export_path, "E/", sizeof Pevrix.export_path);
    peer.answer(httpAnswer(200, "", "<p>"));
    // The slash of the path becomes a dot in the copy's name, so a/b.htm lands as a.b.htm in one
    // flat folder.
    EXPECT_EQ(KorvidLinkGetFile_Impl(peer.host().c_str(), nullptr, "a/b.htm", nullptr, 1), 0);
    EXPECT_EQ(srvtest::readFile("E/a.b.htm"), "<p>");
    SetRemoteHost("");
}

TEST_F(HttpClient, MessageBoxPagesAndFilesLoadedToANameComeFromTheRemoteServer) {
    LoopbackPeer peer;
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    EXPECT_EQ(Korvid_loadMsgBox("Box.vad"), 1) << "no remote file server: nothing to fetch";
    EXPECT_EQ(Korvid_loadFileTo("t.txt", "a.txt"), 0);
    EXPECT_EQ(peer.requests().size(), 0u);
    useRemoteFileServer = 1;
    Pevrix.vad_cache = 1;
    peer.answer(httpAnswer(200, "", "box"));
    peer.answer(httpAnswer(200, "", "box 2"));
    peer.answer(httpAnswer(404, "", ""));
    peer.answer(httpAnswer(200, "", "to"));
    EXPECT_EQ(Korvid_loadMsgBox("Box.vad"), 1);
    EXPECT_EQ(Korvid_loadMsgBox("Box.vad"), 1) << "asked again, not taken from the cache";
    EXPECT_EQ(lvltest::fakeFile("Box.vad"), "box 2");
    EXPECT_EQ(Korvid_loadMsgBox("None.vad"), 0);
    // The result is 0 with or without a fetch, as the call above shows, so the stored file is what
    // proves it. The first name is the one the file is stored under.
    EXPECT_EQ(Korvid_loadFileTo("t.txt", "a.txt"), 0);
    EXPECT_EQ(lvltest::fakeFile("t.txt"), "to");
    EXPECT_EQ(peer.requests().size(), 4u);
    // In this mode the call reports success without asking the peer, so the count stays 4.
    Pevrix.codesysMode = 2;
    EXPECT_EQ(Korvid_loadMsgBox("Other.vad"), 1);
    EXPECT_EQ(peer.requests().size(), 4u);
    useRemoteFileServer = 0;
    SetRemoteHost("");
}

TEST(GzipInflate, MembersErrorsAndNoGzip) {
    lvltest::fakeRamDiskReset();
    webEditorDllInitInfo record = lvltest::fakeRecord(8081);
    // Without the fixture, the test links the in-memory RAM disk itself, as GZIP_inflate() reads
    // and writes files there.
    LVL_InitWebEditorCallBack(&record);
    const std::string two = gzipOf("ab") + gzipOf(std::string(20000, 'c'));
    // 12 bytes are the 10-byte header and 2 bytes more, so the member breaks off before its end.
    const std::string cut = gzipOf("abcdef").substr(0, 12);
    // compress() writes a zlib stream: deflated data as in gzip but without the gzip header, so it
    // has to be refused. 64 bytes are room enough, and size comes back as the true length.
    std::string zlibOnly(64, '\0');
    uLongf size = zlibOnly.size();
    compress(reinterpret_cast<Bytef *>(&zlibOnly[0]), &size, reinterpret_cast<const Bytef *>("abc"), 3);
    zlibOnly.resize(size);
    const struct {
        std::string input;
        int expected;
        std::string output; // "-": none
    } cases[] = {
        {two, 0, "ab" + std::string(20000, 'c')},
        {cut, -7, "-"},
        {zlibOnly, -7, "-"},
        {"", -7, "-"},
    };
    for (const auto &c : cases) {
        lvltest::fakeSetFile("in.gz", c.input);
        EXPECT_EQ(GZIP_inflate("in.gz", "out"), c.expected);
        if (c.output == "-")
            EXPECT_FALSE(lvltest::fakeHasFile("out"));
        else
            EXPECT_EQ(lvltest::fakeFile("out"), c.output);
        // Removes the output of this case, or the next failing one would find a file that it did
        // not make.
        RA_fileDelete("out");
    }
    // A missing input gives -1, apart from the -7 for content that cannot be unpacked.
    EXPECT_EQ(GZIP_inflate("missing.gz", "out"), -1);
}

} // namespace
