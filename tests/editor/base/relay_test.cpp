// The relay towards another server's value CGIs against a scripted peer on
// 127.0.0.1: the requests it writes byte for byte, its kept connection, what
// it does when the peer closes, and the single value, CGI and URL services
// built on it.
#include "common/codepage.h"
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_split.h"
#include "editor/base/srvr_task.h"
#include "editor/base/vuz_clnt.h"
#include "editor/editor_test_util.h"
#include "editor/loopback_peer.h"
#include "editor/real_server.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/viewmanager.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <cstring>
#include <string>

using lvltest::httpAnswer;
using lvltest::LoopbackPeer;
using End = LoopbackPeer::End;

namespace {

// An answer that lets the relay keep its connection. Tests that need another status or another
// ending call httpAnswer or build the answer themselves.
std::string ok(const std::string &body) { return httpAnswer(200, "Connection: keep-alive\r\n", body); }

// Sets the relay's process-wide settings to known values before each test and closes its kept
// connection afterwards. Without the closing, a socket to a peer that no longer exists could pass
// into the next test.
class Relay : public ::testing::Test {
  protected:
    void SetUp() override {
        lvltest::httpClientReset();
        Korvid_setServiceId("main");
        isKeepAliveEnabled = 1;
        encodingPPO = 1;
        VM_encodeSpecialChar = 0;
    }
    void TearDown() override {
        SRVR_closeRelay();
        g_verbose = 0;
    }

    // Sends one relay request to a peer answering "v" and returns what the
    // peer read.
    std::string requestOf(int kind, const char *name, const char *text) {
        // Each call has a peer of its own on its own port. The port is replaced by P in the text
        // returned, so the expected requests can be written as constants.
        LoopbackPeer peer;
        peer.answer(ok("v"));
        // RelayURL takes the request text from this buffer and writes the answer into it, so the
        // constant text has to be copied first.
        char buffer[512];
        safe_strncpy(buffer, text, sizeof buffer);
        EXPECT_EQ(RelayURL(peer.host().c_str(), kind, name, buffer, sizeof buffer), 1) << kind;
        // The peer ends with this call, so the relay must not keep a connection to it.
        SRVR_closeRelay();
        const auto requests = peer.requests();
        std::string request = requests.empty() ? std::string() : requests.front();
        const std::string host = "Host: " + peer.host() + "\r\n";
        const size_t at = request.find(host);
        if (at != std::string::npos) request.replace(at, host.size(), "Host: 127.0.0.1:P\r\n");
        return request;
    }
    // The header block shared by the relay's requests, in the order in which it is written. The
    // comparison is byte for byte, so a changed order fails as much as a missing header.
    std::string headers(bool keepAlive = true) const {
        return std::string("User-Agent: Lumivex/1.5\r\nHost: 127.0.0.1:P\r\n") +
               (keepAlive ? "Connection: keep-alive\r\n" : "") + "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    }

};

TEST_F(Relay, RequestsOfEachKind) {
    EXPECT_EQ(requestOf(RELAY_READVAL, "Tank1", ""),
              "GET /cgi-bin/readVal.exe?Tank1 HTTP/1.1\r\n" + headers() + "\r\n");
    // The relay passes the value on as it gets it: it is encoded already, and a second pass would
    // turn %2b into %252b. Encoding is left to the caller, as SRVR_WriteVal shows.
    EXPECT_EQ(requestOf(RELAY_WRITEVAL, "obrix:OTF.T", "a%2bb%20%2541%26c"),
              "GET /cgi-bin/writeVal.exe?obrix:OTF.T+a%2bb%20%2541%26c HTTP/1.1\r\n" + headers() + "\r\n");
    EXPECT_EQ(requestOf(RELAY_READFILE, "vals 1", ""),
              "GET /cgi-bin/ReadFile.exe?vals%201 HTTP/1.1\r\n" + headers() + "\r\n");
    EXPECT_EQ(requestOf(RELAY_ORDER, "o_0+dummy+500+a", ""),
              "GET /cgi-bin/OrderValues.exe?o_0+dummy+500+a HTTP/1.1\r\n" + headers() + "\r\n");
    // Without a name there is nothing to post, and the request falls back to a plain GET.
    EXPECT_EQ(requestOf(RELAY_ORDER_POST, nullptr, ""), "GET /cgi-bin/OrderValues.exe HTTP/1.1\r\n" + headers() + "\r\n");
    EXPECT_EQ(requestOf(RELAY_ORDER_POST, "a+b", ""),
              "POST /cgi-bin/OrderValues.exe HTTP/1.1\r\n" + headers() +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na+b");
    EXPECT_EQ(requestOf(RELAY_TIMESTAMP, nullptr, ""), "GET /cgi-bin/readTimestamp.exe HTTP/1.1\r\n" + headers() + "\r\n");
    EXPECT_EQ(requestOf(RELAY_TREND, "id=3", ""), "GET /cgi-bin/trend.exe?id=3 HTTP/1.1\r\n" + headers() + "\r\n");
    // The text is split at the question mark: the part before it becomes the path, with a leading
    // slash added, and the rest becomes the body, here "pwd=x" with 5 bytes. Without a question
    // mark, as in the next case, a GET is sent.
    EXPECT_EQ(requestOf(RELAY_CGI_POST, nullptr, "login.cgi?pwd=x"),
              "POST /login.cgi HTTP/1.1\r\n" + headers() +
                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n\r\npwd=x");
    EXPECT_EQ(requestOf(RELAY_CGI_POST, nullptr, "/run.cgi"), "GET /run.cgi HTTP/1.1\r\n" + headers() + "\r\n");
    // A blank in a CGI address becomes '+', in the path as well as in the query, whereas the
    // ReadFile name above gets %20.
    EXPECT_EQ(requestOf(RELAY_CGI, nullptr, "/a b.cgi?x y"), "GET /a+b.cgi?x+y HTTP/1.1\r\n" + headers() + "\r\n");

    // From here on the scripts end in .cgi, and a write joins name and value with '=' instead of
    // '+'. The settings below build on each other, so the order of these checks matters.
    Korvid_useCgiExtension();
    EXPECT_EQ(requestOf(RELAY_READVAL, "Tank1", ""), "GET /cgi-bin/readVal.cgi?Tank1 HTTP/1.1\r\n" + headers() + "\r\n");
    EXPECT_EQ(requestOf(RELAY_WRITEVAL, "T", "1"), "GET /cgi-bin/writeVal.cgi?T=1 HTTP/1.1\r\n" + headers() + "\r\n");
    EXPECT_EQ(requestOf(RELAY_SRVINFO, nullptr, ""), "GET /cgi-bin/GetSrvInfo.exe HTTP/1.1\r\n" + headers() + "\r\n")
        << "always .exe";

    // For this target the trend request goes through a library address, with the usual script path
    // as its query.
    Pevrix.TargetTypeNr = 103;
    EXPECT_EQ(requestOf(RELAY_TREND, "id=3", ""),
              "GET /trendingAlarming.dll?cgi-bin/trend.cgi?id=3 HTTP/1.1\r\n" + headers() + "\r\n");

    isKeepAliveEnabled = 0;
    EXPECT_EQ(requestOf(RELAY_READVAL, "Tank1", ""),
              "GET /cgi-bin/readVal.cgi?Tank1 HTTP/1.1\r\n" + headers(false) + "\r\n");
}

TEST_F(Relay, AnswersBodiesAndRefusesUnknownKinds) {
    LoopbackPeer peer;
    peer.answer(ok("12.5"));
    peer.answer(httpAnswer(500, "", "broken"));
    peer.answer(httpAnswer(302, "Location: /x\r\n", ""));
    char buffer[8] = "";
    EXPECT_EQ(RelayURL(peer.host().c_str(), RELAY_READVAL, "T", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "12.5");
    EXPECT_STREQ(SRVR_getPointerToLastData(), "12.5");
    // The result tells whether the status was good, and the buffer holds the body either way. A
    // caller that wants a value has to look at the result, or it would take "broken" for one.
    EXPECT_EQ(RelayURL(peer.host().c_str(), RELAY_READVAL, "T", buffer, sizeof buffer), 0) << "status 500";
    EXPECT_STREQ(buffer, "broken") << "the body all the same";
    EXPECT_EQ(RelayURL(peer.host().c_str(), RELAY_READVAL, "T", buffer, sizeof buffer), 1) << "a redirect";

    srvtest::CaptureFd out(1);
    // Each unknown kind gives 0 and one message. The peer still counts the three requests from
    // above, so nothing was sent for these four.
    for (int kind : {6, 10, 99, -1}) EXPECT_EQ(RelayURL(peer.host().c_str(), kind, "T", buffer, sizeof buffer), 0);
    EXPECT_EQ(srvtest::countOf(out.finish(), "Relay URL: Undefined command !\n"), 4u);
    EXPECT_EQ(peer.requests().size(), 3u);

    // A body longer than the caller's buffer is cut, never overrun.
    peer.answer(ok(std::string(5000, 'x')));
    // The array is larger than the size passed, so the bytes behind it act as a guard. With a size
    // of 10, nine characters and the NUL are written and small[10] must still be '#'.
    char small[16];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(RelayURL(peer.host().c_str(), RELAY_READVAL, "T", small, 10), 1);
    EXPECT_EQ(std::string(small), std::string(9, 'x'));
    EXPECT_EQ(small[10], '#');
}

TEST_F(Relay, KeepsItsConnectionForThreeSecondsToOneAddress) {
    // The number of connections the peers accept shows whether a socket was reused. Peer a goes
    // from 1 to 4: the first call, the return from peer b, the idle time, and the answer that was
    // not a 200.
    LoopbackPeer a, b;
    for (int i = 0; i < 4; ++i) a.answer(ok("a"));
    b.answer(ok("b"));
    char buffer[64];
    ASSERT_EQ(RelayURL(a.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 1);
    ASSERT_EQ(RelayURL(a.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 1);
    EXPECT_EQ(a.connections(), 1) << "reused within 3 s";

    ASSERT_EQ(RelayURL(b.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "b");
    ASSERT_EQ(RelayURL(a.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 1);
    EXPECT_EQ(a.connections(), 2) << "another address closed the kept one";

    // Idle for 3 s: the kept socket is given up.
    for (int i = 1; i <= 3; ++i)
        if (SRVR_getSocketHandle(i)->inUse != 0) SRVR_touchSocket(i, SYS_GetTickCount() - 3001);
    // The loop above set the time of last use of the open sockets back by 3001 ms, just past the
    // limit, so the test need not wait three seconds. The call still succeeds, over a new
    // connection.
    ASSERT_EQ(RelayURL(a.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 1);
    EXPECT_EQ(a.connections(), 3);

    // An answer that is not a 200 leaves nothing to reuse.
    a.answer(httpAnswer(404, "", "no"));
    a.answer(ok("a"));
    // The 404 arrives over the third connection, which is then given up, so the next call opens
    // the fourth.
    EXPECT_EQ(RelayURL(a.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 0);
    EXPECT_EQ(RelayURL(a.host().c_str(), RELAY_READVAL, "x", buffer, sizeof buffer), 1);
    EXPECT_EQ(a.connections(), 4);
}

TEST_F(Relay, APeerThatClosesBeforeAnsweringGetsOnlyReadsAgain) {
    {
        LoopbackPeer peer;
        // An answer without any parts: the peer reads the request and closes. The relay cannot
        // know whether the request was carried out.
        peer.answer(LoopbackPeer::Answer{{}, End::Close});
        peer.answer(ok("7"));
        char buffer[64];
        // Reading a value twice does no harm, so the request is sent again and the second answer
        // counts.
        EXPECT_EQ(SRVR_ReadVal(peer.host().c_str(), "T", buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, "7");
        EXPECT_EQ(peer.requests().size(), 2u) << "one resend";
    }
    {
        LoopbackPeer peer;
        peer.answer(LoopbackPeer::Answer{{}, End::Close});
        peer.answer(ok("again"));
        char value[64] = "1";
        g_verbose = 1;
        srvtest::CaptureFd out(1);
        // The first request may have taken effect before the peer closed, and sending it again
        // could write twice. The call fails instead, and the second answer stays unused.
        EXPECT_EQ(SRVR_WriteVal(peer.host().c_str(), "T", value, sizeof value), 0);
        EXPECT_NE(out.finish().find("WriteVal failed !\n"), std::string::npos);
        EXPECT_EQ(peer.requests().size(), 1u) << "a write is never sent twice";
    }
}

TEST_F(Relay, AKeptSocketThePeerClosedIsReopenedBeforeAWrite) {
    LoopbackPeer peer;
    peer.answer(ok("1"), End::Close); // says keep-alive, then closes
    peer.answer(ok(""));
    char buffer[64];
    ASSERT_EQ(RelayURL(peer.host().c_str(), RELAY_READVAL, "T", buffer, sizeof buffer), 1);
    ASSERT_TRUE(peer.waitForRequests(1));
    // waitForRequests covers the arrival of the request but not the closing that follows the
    // answer. The pause gives the close time to reach this side, so that the kept socket is
    // already dead when the write begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char value[64] = "5";
    // The dead socket has to be noticed before the write is sent on it. Afterwards it would be too
    // late, since a failed write is not repeated. The peer sees one write, on a second connection.
    EXPECT_EQ(SRVR_WriteVal(peer.host().c_str(), "T", value, sizeof value), 1);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("GET /cgi-bin/writeVal.exe?T+5 ", 0), 0u) << requests[1];
    EXPECT_EQ(peer.connections(), 2);
}

TEST_F(Relay, ASilentPeerOnTheWriteRoadIsGivenUpWithinTwoSeconds) {
    LoopbackPeer peer;
    // The status line comes at once and the end of the headers after 2600 ms. A time limit that
    // began anew with each piece received would not catch such a peer.
    peer.answer(LoopbackPeer::Answer{{{"HTTP/1.1 200 OK\r\n", 0}, {"\r\n", 2600}}, End::Close});
    char value[64] = "5";
    const auto start = std::chrono::steady_clock::now();
    {
        // The limit holds for what is called within this block, so the block ends right after the
        // call.
        SYS_DeadlineScope deadline(2000);
        EXPECT_EQ(SRVR_WriteVal(peer.host().c_str(), "T", value, sizeof value), 0);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // This leaves 400 ms for a slow machine and still lies below the 2600 ms of the peer, so
    // passing means the call did not wait for the answer.
    EXPECT_LT(ms, 2400);
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(Relay, WritesEncodeTheValueWhateverThePageSays) {
    // The page's setting for special characters must make no difference to a write: both rounds
    // expect the same request.
    for (int special : {0, 1}) {
        VM_encodeSpecialChar = special;
        LoopbackPeer peer;
        peer.answer(ok(""));
        // The '+' would be taken for the separator and "%41" for an encoded 'A', so both are
        // encoded: '+' becomes %2b and '%' becomes %25. CR and LF become %0d and %0a, which keeps
        // a value from ending the request line early.
        char value[256] = "a+b %41&c\r\nX";
        EXPECT_EQ(SRVR_WriteVal(peer.host().c_str(), "obrix:OTF.T", value, sizeof value), 1);
        ASSERT_EQ(peer.requests().size(), 1u);
        EXPECT_EQ(peer.requests()[0].rfind("GET /cgi-bin/writeVal.exe?obrix:OTF.T+a%2bb%20%2541%26c%0d%0aX HTTP/1.1\r\n", 0),
                  0u)
            << peer.requests()[0];
        SRVR_closeRelay();
    }
    // A CODESYS start page or an unknown service sends nothing here.
    remoteServiceId = 12;
    char value[16] = "1";
    // The result is 1 although nothing is expected to listen on that port, so no connection was
    // tried.
    EXPECT_EQ(SRVR_WriteVal("127.0.0.1:1", "T", value, sizeof value), 1);
}

TEST_F(Relay, CgiCallsKeepTheirQueryOutOfTheLog) {
    LoopbackPeer peer;
    peer.answer(ok("done"));
    peer.answer(ok("done"));
    // The log line for CGI calls has to be printed for the test to mean anything, so both the
    // debug level and the verbose flag are set.
    Pevrix.debug_level = 2;
    g_verbose = 1;
    srvtest::CaptureFd out(1);
    char text[128] = "cgi-bin/set.cgi?pw=s3cr3t";
    // The buffer carries the address in and is emptied by the call, so the text must be set again
    // before another call.
    EXPECT_EQ(SRVR_CgiCall(peer.host().c_str(), "GET", text, sizeof text), 1);
    EXPECT_STREQ(text, "") << "a CGI call takes no answer";
    char post[128] = "/login.cgi?pw=s3cr3t";
    EXPECT_EQ(SRVR_CgiCall(peer.host().c_str(), "POST", post, sizeof post), 1);
    const std::string log = out.finish();
    EXPECT_NE(log.find("CGI: cgi-bin/set.cgi?****\n"), std::string::npos) << log;
    // Neither the query of the GET nor the body of the POST may show up in the log. The peer
    // itself must still receive it in full, as the last check proves.
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(peer.requests()[0].rfind("GET /cgi-bin/set.cgi?pw=s3cr3t HTTP/1.1\r\n", 0), 0u);
}

TEST_F(Relay, PlainUrlRequests) {
    LoopbackPeer peer;
    peer.answer(httpAnswer(200, "", "ignored"));
    peer.answer(httpAnswer(200, "", ""));
    const std::string base = "http://" + peer.host();
    // A blank becomes '+', and the body of the answer is ignored: the result tells success alone.
    // These requests carry no caching or keep-alive headers.
    EXPECT_EQ(SRV_httpRequest("GET", (base + "/p/a b.htm?x=1").c_str()), 1);
    EXPECT_EQ(SRV_httpRequest("HEAD", (base + "/").c_str()), 1);
    srvtest::CaptureFd out(1);
    // Each of these is refused before a connection is made: a method other than GET and HEAD, an
    // address without a path, and a scheme other than http. The peer therefore counts two
    // requests.
    EXPECT_EQ(SRV_httpRequest("POST", (base + "/").c_str()), 0);
    EXPECT_EQ(SRV_httpRequest("GET", base.c_str()), 0) << "no path";
    EXPECT_EQ(SRV_httpRequest("GET", ("ftp://" + peer.host() + "/").c_str()), 0);
    EXPECT_EQ(SRV_httpRequest("GET", ("https://" + peer.host() + "/").c_str()), 0);
    EXPECT_NE(out.finish().find("Protocol not supported, https://"), std::string::npos);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string host = "Host: " + peer.host() + "\r\n";
    EXPECT_EQ(requests[0], "GET /p/a+b.htm?x=1 HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\n" + host + "\r\n");
    EXPECT_EQ(requests[1], "HEAD / HTTP/1.1\r\nUser-Agent: Lumivex/1.5\r\n" + host + "\r\n");
}

TEST_F(Relay, ConnectionFailuresLeaveTheirMessage) {
    int port = 0;
    {
        // The peer lives just long enough to lend its port number. Once it is gone the connection
        // is refused at once, and the test need not wait for a timeout.
        LoopbackPeer gone;
        port = gone.port();
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    char buffer[128] = "";
    srvtest::CaptureFd out(1);
    EXPECT_EQ(RelayURL(host.c_str(), RELAY_READVAL, "T", buffer, sizeof buffer), 0);
    // The failure text takes the place of a value in the caller's buffer and names the host
    // without its port, so a return of 0 has to be checked before the buffer is used.
    EXPECT_STREQ(buffer, "Connection to host \"127.0.0.1\" failed !");
    EXPECT_NE(out.finish().find(buffer), std::string::npos);
}

} // namespace

namespace {

// Adds the value list and the limits that decide how an order is split. The list is shared by the
// process, so it is emptied before and after each test.
class SplitOrder : public Relay {
  protected:
    void SetUp() override {
        Relay::SetUp();
        PPO_destroyList();
        VM_RefreshPeriod = 500;
        // The most characters that the query of one order may have. A longer list is spread over
        // several requests.
        cgiOrderListMaxSize = 1500;
    }
    void TearDown() override {
        PPO_destroyList();
        Relay::TearDown();
    }
    // Gives "(none)" for an entry without a value, because building a std::string from a null
    // pointer is undefined.
    static std::string valueOf(const char *name) {
        const char *value = PPO_getValuePtr(name);
        return value != nullptr ? value : "(none)";
    }
};

TEST_F(SplitOrder, LongListsGoInPartsAndEachPartIsRead) {
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "N%019d", i);
        names.emplace_back(name);
        ASSERT_EQ(PPO_addToList(name, nullptr), 1);
    }
    LoopbackPeer peer;
    // More answers than parts are needed, so the number of parts comes from the splitting and not
    // from the script.
    for (int i = 0; i < 20; ++i) peer.answer(ok("Done.\n"));
    char buffer[256] = "";
    // The order name "ord" is taken from the text and gets the number of the part. The period
    // comes from VM_RefreshPeriod, and what follows in the text is dropped. g_counter holds the
    // number of parts afterwards.
    ASSERT_EQ(SP_orderValues(peer.host().c_str(), "ord+dummy+500+ignored", buffer, sizeof buffer, PPO_getPPOList()), 1);
    const auto orders = peer.requests();
    ASSERT_EQ(orders.size(), static_cast<size_t>(g_counter));
    // 200 names with their separators take 200 * 21 = 4200 characters, while two parts carry 3000
    // at most.
    EXPECT_GE(g_counter, 3) << "200 names of 20 characters do not fit 1500 twice";
    std::string all;
    for (size_t k = 0; k < orders.size(); ++k) {
        const std::string line = orders[k].substr(0, orders[k].find("\r\n") + 2);
        EXPECT_LE(line.size(), 2920u);
        const std::string start = "GET /cgi-bin/OrderValues.exe?ord_" + std::to_string(k) + "+dummy+500+";
        ASSERT_EQ(line.rfind(start, 0), 0u) << line;
        // Cuts out what lies between the question mark and " HTTP/", the piece the limit applies
        // to.
        const std::string query = line.substr(line.find('?') + 1, line.find(" HTTP/") - line.find('?') - 1);
        EXPECT_LE(query.size(), 1500u) << k;
        // The separator between two parts is lost in the splitting. Adding one after each part
        // gives the same form as the expected text, so a name that was lost, doubled or cut in two
        // would show.
        all += line.substr(start.size(), line.find(" HTTP/") - start.size()) + "+";
    }
    std::string expected;
    for (const auto &name : names) expected += name + "+";
    EXPECT_EQ(all, expected) << "every name once, in the list's order";

    // Each part's ReadFile answers the values of its own names.
    LoopbackPeer reader;
    // Builds the answer for each part from the orders that were really sent: as soon as a name is
    // not in part k, the next part begins. This works because the names kept their order and have
    // equal lengths, so none can be found inside another.
    std::vector<std::string> bodies(static_cast<size_t>(g_counter));
    for (size_t i = 0, k = 0; i < names.size(); ++i) {
        if (orders[k].find("+" + names[i]) == std::string::npos) ++k;
        bodies[k] += names[i] + "=v" + std::to_string(i) + "\n";
    }
    for (const auto &body : bodies) reader.answer(ok(body));
    ASSERT_EQ(SP_readValues(reader.host().c_str(), "ord", buffer, sizeof buffer, PPO_getPPOList()), 1);
    const auto reads = reader.requests();
    ASSERT_EQ(reads.size(), static_cast<size_t>(g_counter));
    for (size_t k = 0; k < reads.size(); ++k)
        EXPECT_EQ(reads[k].rfind("GET /cgi-bin/ReadFile.exe?ord_" + std::to_string(k) + " HTTP/1.1\r\n", 0), 0u);
    // Every 37th name is checked and then the last one, which takes in values from different
    // parts.
    for (size_t i = 0; i < names.size(); i += 37) EXPECT_EQ(valueOf(names[i].c_str()), "v" + std::to_string(i));
    EXPECT_EQ(valueOf(names.back().c_str()), "v199");
}

TEST_F(SplitOrder, ReadFileLinesGoToTheirEntriesByName) {
    const std::string n255(255, 'a'), n256(256, 'b');
    for (const char *name : {"Temp1", "Temp2", "Long1", "Long2", "Bin,n", "Cut"}) {
        ASSERT_EQ(PPO_addToList(name, nullptr), 1);
        PPO_updateValue(PPO_lookup(name), "old");
    }
    // Normally set by SP_orderValues. No order is sent here, so the number of parts to read is
    // given by hand.
    g_counter = 1;
    LoopbackPeer peer;
    // The length is passed because the text holds NULs, at which the constructor would stop
    // otherwise.
    const std::string bin("x\0y\0\n", 5);
    // The lines come in another order than the entries, so matching by position would fail. An
    // unknown name and a line without '=' are passed over, and a CR before the line end is
    // dropped. 255 characters are the longest value taken.
    peer.answer(ok("Temp2=x%41+y\nnope=1\nTemp1=5\r\nLong1=" + n255 + "\nLong2=" + n256 + "\nBin,n=" + bin +
                   "junk line\nCut=3"));
    char buffer[64] = "";
    ASSERT_EQ(SP_readValues(peer.host().c_str(), "ord", buffer, sizeof buffer, PPO_getPPOList()), 1);
    EXPECT_EQ(valueOf("Temp1"), "5");
    EXPECT_EQ(valueOf("Temp2"), "x%41+y") << "taken raw, as the server wrote it";
    EXPECT_EQ(valueOf("Long1"), n255);
    EXPECT_EQ(valueOf("Long2"), "old") << "over 255 characters: skipped";
    // For a name ending in ",n" a NUL does not end the value. Each one is stored as the byte 1, so
    // the value can still be kept as a C string.
    EXPECT_EQ(valueOf("Bin,n"), "x\x01y\x01");
    // The last line has no line end and may have been cut on the way, so "3" could be half a
    // number. The entry keeps its old value.
    EXPECT_EQ(valueOf("Cut"), "old") << "a line without its end";
    EXPECT_STREQ(buffer, "");

    g_counter = 0;
    EXPECT_EQ(SP_readValues(peer.host().c_str(), "ord", buffer, sizeof buffer, PPO_getPPOList()), 0)
        << "nothing ordered";
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST_F(SplitOrder, AnOrderNotAnsweredDoneFails) {
    ASSERT_EQ(PPO_addToList("a b+c", nullptr), 1);
    LoopbackPeer peer;
    // The status is 200, so the relay itself succeeds. The order fails because the body is not the
    // expected "Done.".
    peer.answer(ok("Error: no room"));
    char buffer[64] = "";
    g_verbose = 1;
    srvtest::CaptureFd out(1);
    EXPECT_EQ(SP_orderValues(peer.host().c_str(), "ord+x", buffer, sizeof buffer, PPO_getPPOList()), 0);
    EXPECT_NE(out.finish().find("orderValues() failed!\nError: no room\n"), std::string::npos);
    ASSERT_EQ(peer.requests().size(), 1u);
    // '+' separates the names of an order, so one inside a name is sent as %2b and a blank as %20.
    EXPECT_EQ(peer.requests()[0].rfind("GET /cgi-bin/OrderValues.exe?ord_0+dummy+500+a%20b%2bc HTTP/1.1\r\n", 0), 0u)
        << peer.requests()[0];
    // The part is counted even though its order failed. A call without a list sets the counter
    // back to 0.
    EXPECT_EQ(g_counter, 1);
    EXPECT_EQ(SP_orderValues(peer.host().c_str(), "ord+x", buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(g_counter, 0);
}

} // namespace

namespace {

TEST_F(Relay, PortalLoginBeforeRemotePages) {
    safe_strncpy(Pevrix.tesk_user, "op", sizeof Pevrix.tesk_user);
    safe_strncpy(Pevrix.tesk_pass, "s&cret", sizeof Pevrix.tesk_pass);
    LoopbackPeer peer;
    const std::string base = "http://" + peer.host();
    g_verbose = 1;
    {
        peer.answer(httpAnswer(200, "", "welcome"));
        peer.answer(httpAnswer(200, "", "home"));
        srvtest::CaptureFd out(1);
        // A login takes two requests, the POST of user and password and then a GET of the home
        // page. It counts as failed when no cookie has come, although both answers have status
        // 200.
        check_for_tesk_login((base + "/remote/p/start.htm").c_str());
        EXPECT_NE(out.finish().find("Login failed on TESK-Portal " + peer.host() + "\n"), std::string::npos)
            << "no cookie came";
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].rfind("POST /servlet/tesklogin HTTP/1.1\r\n", 0), 0u) << requests[0];
        // The '&' in the password would start a new field, so it is sent as %26. The length counts
        // the encoded text: 8 characters for "user=op&", 9 for "password=" and 8 for "s%26cret"
        // make 25.
        EXPECT_NE(requests[0].find("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 25\r\n\r\n"
                                   "user=op&password=s%26cret"),
                  std::string::npos)
            << requests[0];
        EXPECT_EQ(requests[1].rfind("GET /servlet/teskhome HTTP/1.1\r\n", 0), 0u) << requests[1];
    }
    {
        // Of this header just the name and value go back to the portal; the Path attribute is
        // dropped. The peer keeps its list of requests, so the second login is found at indexes 2
        // and 3.
        peer.answer(httpAnswer(200, "Set-Cookie: sid=42; Path=/\r\n", "welcome"));
        peer.answer(httpAnswer(200, "", "home"));
        srvtest::CaptureFd out(1);
        check_for_tesk_login((base + "/remote/p/start.htm").c_str());
        EXPECT_EQ(out.finish().find("Login failed"), std::string::npos);
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_NE(requests[3].find("\r\nCookie: sid=42;\r\n"), std::string::npos) << requests[3];
    }
    {
        srvtest::CaptureFd out(1);
        // Three ways in which no login takes place: the path does not begin with /remote/, the
        // address is https, or no user is set. The peer's count stays at 4.
        check_for_tesk_login((base + "/p/start.htm").c_str());
        check_for_tesk_login(("https://" + peer.host() + "/remote/p/start.htm").c_str());
        EXPECT_NE(out.finish().find("Protocol not supported, https://"), std::string::npos);
        Pevrix.tesk_user[0] = '\0';
        check_for_tesk_login((base + "/remote/p/start.htm").c_str());
        EXPECT_EQ(peer.requests().size(), 4u) << "no login asked for";
    }
}

} // namespace

namespace {

std::vector<uint32_t> g_sleeps;
// Takes the place of the real sleep: it notes the time and returns at once, so a test can check a
// wait without spending it.
void recordSleep(uint32_t ms) { g_sleeps.push_back(ms); }

// Starts each test with a known service description, since the tests overwrite path, version,
// method and charset. The calls in SetUp that mark the page as probed come first, and the wanted
// values are set after them.
class Vuz : public SplitOrder {
  protected:
    void SetUp() override {
        SplitOrder::SetUp();
        useRemoteDataServer = 0;
        char buffer[256] = "";
        VUZ_loadHtmlParameters(buffer); // a new page: not probed yet
        VUZ_getSrvInfo("127.0.0.1:1");  // local mode: no probe goes out
        safe_strncpy(vuz_service, "cgi-bin/VUZReadValues.exe", sizeof vuz_service);
        vuz_version = 256;
        vuz_method = 2;
        vuz_utf8 = 0;
        remoteServiceId = 10;
        g_sleeps.clear();
    }
    void TearDown() override {
        VUZ_closeKeepAliveSocket(0);
        // The seam points at a variable local to the test, so it is taken away again in TearDown.
        SYS_setTimeSeam(nullptr);
        SplitOrder::TearDown();
    }
};

TEST_F(Vuz, ServiceDescriptions) {
    // Three service lines follow each other, and the VUZ2 line decides: service 10, version 1.0 as
    // 1 * 256 + 0, and UTF-8 from its charset item.
    VUZ_parseGetSrvInfo("CGI=1, V.2.00\r\nVUZ=1, V.1.0\r\nVUZ2=1, V.1.00, charset=utf-8\r\nRAZADODADUV=1\r\n");
    EXPECT_EQ(remoteServiceId, 10);
    EXPECT_EQ(vuz_version, 256);
    EXPECT_EQ(vuz_utf8, 1) << "the charset item before CR LF";
    EXPECT_EQ(encodingPPO, 1);
    EXPECT_STREQ(vuz_service, "cgi-bin/VUZReadValues.exe");
    EXPECT_EQ(Pevrix.ownKindServer, 1);

    // A version is stored as major * 256 + minor, so V.1.1 is 257 and V.4.0 is 1024. Keys are read
    // without regard to case, quotes around a name are optional, a comma inside quotes does not
    // split it, and a leading slash is dropped. A service switched off with "=0", or with an
    // unknown name, leaves the settings as they were, its version included.
    const struct {
        const char *text;
        int service;
        int version;
        const char *path;
        int method;
    } cases[] = {
        {"VUZ3=1, V.1.1", 10, 257, "cgi-bin/VUZReadValues.cgi", 2},
        {"VUZ2=0, V.3.0", 1, 256, "cgi-bin/VUZReadValues.exe", 2},
        {"VUZ=1, V.4.0", 1, 1024, "cgi-bin/VUZReadValues.exe", 2},
        {"vuz2=1, name=\"/a,b/svc.cgi\", method=\"get\"", 10, 256, "a,b/svc.cgi", 1},
        {"VUZ1=1, Name=/x/y.exe, METHOD=heap", 10, 256, "x/y.exe", 3},
        {"VUZ9=1, V.2.0", 1, 256, "cgi-bin/VUZReadValues.exe", 2},
        {"SOAP=1", 1, 256, "cgi-bin/VUZReadValues.exe", 2},
    };
    for (const auto &c : cases) {
        // A description changes just the settings it names, so each case needs the starting values
        // again.
        remoteServiceId = 1;
        useCgiExtension = 0;
        vuz_version = 256;
        vuz_method = 2;
        safe_strncpy(vuz_service, "cgi-bin/VUZReadValues.exe", sizeof vuz_service);
        EXPECT_EQ(VUZ_parseVUZInfo(c.text), 0);
        EXPECT_EQ(remoteServiceId, c.service) << c.text;
        EXPECT_EQ(vuz_version, c.version) << c.text;
        EXPECT_STREQ(vuz_service, c.path) << c.text;
        EXPECT_EQ(vuz_method, c.method) << c.text;
    }
    EXPECT_EQ(useCgiExtension, 0);
    VUZ_parseVUZInfo("VUZ3=1, V.1.1");
    EXPECT_EQ(useCgiExtension, 1) << "the relay takes the .cgi names";
    EXPECT_EQ(VUZ_parseVersion("2"), 512);
    // 300 & 255 is 44, so the result is 300 and not 556. Without the cut the minor number would
    // spill into the major one.
    EXPECT_EQ(VUZ_parseVersion("1.300"), 256 + (300 & 255)) << "the minor number keeps 8 bits";
    // The major number is held at 0x7FFFFF, the largest one whose product with 256 still fits a
    // signed 32-bit int.
    EXPECT_EQ(VUZ_parseVersion("1000000000009000.7"), 0x7FFFFF * 256 + 7) << "cut, not overflowed";
    EXPECT_EQ(VUZ_parseVersion("-3.-1"), 0);
}

TEST_F(Vuz, RequestBodies) {
    const char *read[] = {"Temp1"};
    const std::string body = VUZ_composeRequest("main", "Read", read, nullptr, 1);
    EXPECT_EQ(body, "<body><version>1.2</version><client>DORer_OvuDerari</client><client_ver>1.6.30.147.3</client_ver>"
                    "<file_name>main</file_name><action>Read</action><item_list_size>1</item_list_size><item_list>"
                    "<i><n>Temp1</n></i></item_list></body>");
    // The exact size is checked as well, so a change to the fixed parts of the body shows up even
    // if the texts searched for below are still found.
    EXPECT_EQ(body.size(), 228u);
    const char *values[] = {"a<b&c"};
    const std::string write = VUZ_composeRequest("main", "Write", read, values, 1);
    EXPECT_NE(write.find("<i><n>Temp1</n><v>a&lt;b&amp;c</v></i>"), std::string::npos);
    // 20 more than the read: "Write" is one character longer than "Read", and the value adds 19,
    // made up of 7 for its tags and 12 for "a&lt;b&amp;c".
    EXPECT_EQ(write.size(), 248u);
    const char *odd[] = {"x>y"};
    EXPECT_NE(VUZ_composeRequest("p&q", "Read", odd, nullptr, 1).find("<file_name>p&amp;q</file_name>"),
              std::string::npos);
}

TEST_F(Vuz, ReadsTheListInOneRequest) {
    for (const char *name : {"Temp1", "Temp2", "Temp3"}) {
        ASSERT_EQ(PPO_addToList(name, nullptr), 1);
        PPO_updateValue(PPO_lookup(name), "old");
    }
    LoopbackPeer peer;
    // Temp2 has no value of its own, and a stray one follows right behind its item. A search that
    // ran past the end of the item would give that value to Temp2. Temp3 gets one character more
    // than the 255 allowed.
    const std::string items = "<i><n>Temp1</n><v>1&lt;2</v></i><i><n>Temp2</n></i><v>stray</v><i><n>Temp3</n><v>" +
                              std::string(256, 'z') + "</v></i>";
    peer.answer(ok("<body><item_list>" + items + "</item_list></body>"));
    EXPECT_EQ(VUZ_readValues(peer.host().c_str(), PPO_getPPOList()), 1);
    EXPECT_EQ(valueOf("Temp1"), "1&lt;2") << "taken as the server put it";
    EXPECT_EQ(valueOf("Temp2"), "old") << "an item's search stays within it";
    EXPECT_EQ(valueOf("Temp3"), "old") << "over 255 characters";
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string request = peer.requests()[0];
    EXPECT_EQ(request.rfind("POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Content-Type: text/xml\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("<i><n>Temp1</n></i><i><n>Temp2</n></i><i><n>Temp3</n></i>"), std::string::npos);

    // Fewer items than entries; a failed status; no body at all.
    const SYS_TimeSeam seam = {nullptr, nullptr, recordSleep, nullptr, nullptr};
    SYS_setTimeSeam(&seam);
    g_verbose = 1;
    peer.answer(ok("<body><item_list><i><n>Temp1</n><v>9</v></i></item_list></body>"));
    peer.answer(httpAnswer(500, "", "<body><item_list></item_list></body>"));
    peer.answer(ok("nothing"));
    srvtest::CaptureFd out(1);
    // An answer with fewer items than the list has entries still counts as success, and the values
    // that did come are stored.
    EXPECT_EQ(VUZ_readValues(peer.host().c_str(), PPO_getPPOList()), 1);
    EXPECT_EQ(valueOf("Temp1"), "9");
    EXPECT_EQ(VUZ_readValues(peer.host().c_str(), PPO_getPPOList()), 0);
    // A bad status fails at once. The wait is kept for the next answer, which has a good status
    // but no body element.
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(VUZ_readValues(peer.host().c_str(), PPO_getPPOList()), 0);
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{500}) << "one wait for an answer without its body";
    EXPECT_NE(out.finish().find("VUZ failed!\n counter missmatch\n"), std::string::npos);

    // The VUZ3 form, UTF-8 and the get method.
    VUZ_parseVUZInfo("VUZ3=1, V.1.1, charset=utf-8");
    peer.answer(ok("<body><item_list></item_list></body>"));
    VUZ_readValues(peer.host().c_str(), PPO_getPPOList());
    // With method 1 the request is a GET to the same address and carries no list of names.
    vuz_method = 1;
    peer.answer(ok("<body><item_list></item_list></body>"));
    VUZ_readValues(peer.host().c_str(), PPO_getPPOList());
    const auto requests = peer.requests();
    // One request from the first read, three from the odd answers and two from the forms above.
    // The failed reads were not sent again.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[4].rfind("POST /cgi-bin/VUZReadValues.cgi HTTP/1.1\r\n", 0), 0u) << requests[4];
    EXPECT_NE(requests[4].find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(requests[5].rfind("GET /cgi-bin/VUZReadValues.cgi HTTP/1.1\r\n", 0), 0u) << requests[5];
    EXPECT_EQ(requests[5].find("<body>"), std::string::npos) << "no body";
}

TEST_F(Vuz, BadAnswersStayBounded) {
    for (const char *name : {"Temp1", "Temp2"}) ASSERT_EQ(PPO_addToList(name, nullptr), 1);
    const SYS_TimeSeam seam = {nullptr, nullptr, recordSleep, nullptr, nullptr};
    SYS_setTimeSeam(&seam);
    std::string many = "<body><item_list>";
    for (int i = 0; i < 10000; ++i) many += "<i><n>Temp1</n><v>" + std::to_string(i) + "</v></i>";
    // Answers broken off inside a name, inside a value and inside an item, one with a value that
    // is too long, and one with far more items than entries. Whatever comes, a stored value must
    // stay within 255 characters.
    const std::string answers[] = {
        "<body><item_list><i><n>Temp1",
        "<body><item_list><i><n>Temp1</n><v>open",
        "<body><item_list><i><n>Temp1</n><v>" + std::string(300, 'v') + "</v></i>",
        "<body><item_list><i></i><i>",
        many,
    };
    for (const auto &a : answers) {
        VUZ_parseResult(PPO_getPPOList(), a.c_str());
        const char *value = PPO_getValuePtr("Temp1");
        ASSERT_NE(value, nullptr);
        EXPECT_LE(std::strlen(value), 255u);
    }
    // All 10000 items are named Temp1, and still the second entry gets the second value. Values go
    // to the entries by position, not by the name in the item, so the list must keep the order in
    // which it was requested.
    EXPECT_EQ(valueOf("Temp1"), "0") << "one item per entry, in order";
    EXPECT_EQ(valueOf("Temp2"), "1");

    std::string info(100 * 1024, 'x');
    // The closing quote after the charset is left out on purpose. The value then runs to the end
    // of the text and must still be recognised.
    info += "\nVUZ2=1, name=\"" + std::string(5000, 'p') + "\", charset=\"utf-8";
    VUZ_parseGetSrvInfo(info.c_str());
    EXPECT_EQ(std::strlen(vuz_service), sizeof vuz_service - 1) << "the path is cut to its buffer";
    EXPECT_EQ(vuz_utf8, 1);
    // Descriptions that end right after the name, after a comma or inside a quoted item. The
    // parser has to stop at the end of the text; there is no result to compare.
    VUZ_parseGetSrvInfo("VUZ");
    VUZ_parseVUZInfo("VUZ3");
    VUZ_parseVUZInfo("VUZ=1,");
    VUZ_parseVUZInfo("VUZ=1, name=\"");

    // The length is given because of the NULs inside. At 25 it also takes in the NUL that ends the
    // literal, which leaves a last line without a line end.
    const std::string nuls("Temp1=\0\0\nTemp2=a\0b\n\0\0=\n=", 25);
    SP_storeAnswer(nuls.data(), nuls.size(), PPO_getPPOList());
    EXPECT_EQ(valueOf("Temp1"), "");
    EXPECT_EQ(valueOf("Temp2"), "a") << "a NUL ends a value not named \",n\"";
    // A single byte is the smallest answer, once without and once with a separator, and there is
    // neither a name nor a line end to find.
    SP_storeAnswer("|", 1, PPO_getPPOList());
    SP_storeAnswer("=", 1, PPO_getPPOList());
}

TEST_F(Vuz, AWrittenValueIsConvertedOnce) {
    CP_init();
    encodingPPO = 0;
    vuz_utf8 = 0;
    LoopbackPeer peer;
    peer.answer(ok("<body><item_list></item_list></body>"));
    peer.answer(ok(""));
    // The version picks the way a value is written: 257 goes through the VUZ service as a POST,
    // 256 through writeVal as a GET.
    vuz_version = 257;
    // Two UTF-8 bytes for one letter. The service is not set to UTF-8, so they have to arrive as
    // the single byte E9.
    char value[256] = "\xc3\xa9<";
    EXPECT_EQ(SRVR_WriteVal(peer.host().c_str(), "T", value, sizeof value), 1);
    vuz_version = 256; // written with writeVal
    safe_strncpy(value, "\xc3\xa9<", sizeof value);
    EXPECT_EQ(SRVR_WriteVal(peer.host().c_str(), "T", value, sizeof value), 1);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\n", 0), 0u) << requests[0];
    // The conversion comes first and the escaping of '<' afterwards. Converting a second time
    // would not leave E9 standing, so the byte shows that it was done once.
    EXPECT_NE(requests[0].find("<i><n>T</n><v>\xe9&lt;</v></i>"), std::string::npos) << requests[0];
    // The same byte appears here as %e9, while '<' goes out unchanged: XML escaping belongs to the
    // VUZ body alone.
    EXPECT_EQ(requests[1].rfind("GET /cgi-bin/writeVal.exe?T+%e9< HTTP/1.1\r\n", 0), 0u) << requests[1];
}

TEST_F(Vuz, TheDocumentBaseOfRemotePages) {
    // The prefix is the base up to and including its last slash, so the page name is dropped. For
    // target 100 the base has to be a folder below "remote/"; "remote/plc1" has no slash after its
    // second part and gives null. Target 101 takes a plain folder.
    const struct {
        const char *base;
        int target;
        const char *prefix;
    } cases[] = {
        {"remote/plc1/relay/x/page.htm", 100, "remote/plc1/relay/x/"},
        {"remote/plc1/page.htm", 100, "remote/plc1/"},
        {"remote/plc1", 100, nullptr},
        {"pages/page.htm", 100, nullptr},
        {"pages/", 101, "pages/"},
    };
    for (const auto &c : cases) {
        VM_SetDocumentBase(c.base);
        Pevrix.TargetTypeNr = c.target;
        const char *prefix = VUZ_getDocumentBase();
        // Null is turned into a text on both sides, since null pointers cannot be compared as
        // strings and "no prefix" is one of the expected results.
        EXPECT_EQ(prefix != nullptr ? std::string(prefix) : "(null)", c.prefix != nullptr ? c.prefix : "(null)")
            << c.base;
    }
    VM_SetDocumentBase("");
}

} // namespace

#ifdef VARN_REMOTE_SERVER_EXE
namespace {

TEST_F(SplitOrder, ARealServerTakesWritesOrdersAndReads) {
    lvltest::RealServer server(VARN_REMOTE_SERVER_EXE);
    ASSERT_TRUE(server.started());
    const std::string host = server.host();
    char value[256] = "a+b %41&c";
    // The value holds the characters with a meaning in a request, so writing it and reading it
    // back checks the relay's encoding against a real decoder.
    ASSERT_EQ(SRVR_WriteVal(host.c_str(), "obrix:OTF.T", value, sizeof value), 1);
    char buffer[256] = "";
    ASSERT_EQ(SRVR_ReadVal(host.c_str(), "obrix:OTF.T", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "a+b %41&c");

    // The third name has a colon and a blank and its value holds '=', '&' and '+', so the line
    // format of ReadFile is tried with characters that could split it in the wrong place.
    const struct {
        const char *name;
        const char *value;
    } writes[] = {{"Temp1", "21"}, {"Temp2", "17"}, {"obrix:OTF.a b", "x=y&z +1"}};
    for (const auto &w : writes) {
        char v[256];
        safe_strncpy(v, w.value, sizeof v);
        ASSERT_EQ(SRVR_WriteVal(host.c_str(), w.name, v, sizeof v), 1) << w.name;
        ASSERT_EQ(PPO_addToList(w.name, nullptr), 1);
    }
    ASSERT_EQ(SP_orderValues(host.c_str(), "relaytest+dummy", buffer, sizeof buffer, PPO_getPPOList()), 1) << buffer;
    ASSERT_EQ(SP_readValues(host.c_str(), "relaytest", buffer, sizeof buffer, PPO_getPPOList()), 1);
    for (const auto &w : writes) {
        EXPECT_EQ(valueOf(w.name), w.value) << w.name;
        ASSERT_EQ(SRVR_ReadVal(host.c_str(), w.name, buffer, sizeof buffer), 1);
        EXPECT_EQ(valueOf(w.name), buffer) << "ReadFile and readVal agree on " << w.name;
    }

    // The server answers its kind and version through the relay.
    ASSERT_EQ(RelayURL(host.c_str(), RELAY_SRVINFO, nullptr, buffer, sizeof buffer), 1);
    EXPECT_NE(std::string(buffer).find("RAZADODADUV=1"), std::string::npos) << buffer;
    VUZ_parseGetSrvInfo(buffer);
    EXPECT_EQ(remoteServiceId, 10);
    EXPECT_EQ(vuz_version, 256);

    // Its VUZ service reads what readVal reads and takes escaped values.
    PPO_destroyList();
    // The list was emptied before, so the value checked below can only come from the VUZ service
    // and not from the ReadFile answer stored earlier.
    ASSERT_EQ(PPO_addToList("Temp1", nullptr), 1);
    ASSERT_EQ(VUZ_readValues(host.c_str(), PPO_getPPOList()), 1);
    ASSERT_EQ(SRVR_ReadVal(host.c_str(), "Temp1", buffer, sizeof buffer), 1);
    EXPECT_EQ(valueOf("Temp1"), buffer);
    // The value is escaped for the XML body here and has to come back through readVal without the
    // escapes.
    ASSERT_EQ(VUZ_writeValues(host.c_str(), "obrix:OTF.w", "a<b&c"), 1);
    ASSERT_EQ(SRVR_ReadVal(host.c_str(), "obrix:OTF.w", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "a<b&c");
    // TearDown of this fixture closes the relay but not the VUZ socket, so it is closed here.
    VUZ_closeKeepAliveSocket(0);
}

} // namespace
#endif

namespace {

TEST_F(Relay, UploadsAFileUnderItsOwnName) {
    srvtest::TempDir dir;
    safe_strncpy(Pevrix.temp_dir, dir.path().c_str(), sizeof Pevrix.temp_dir);
    const std::string path = dir.file("up.txt");
    srvtest::writeFile(path, "hello world");
    LoopbackPeer peer;
    // The upload functions take no host of their own and use the one set here. It is cleared again
    // at the end of the test.
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    peer.answer(httpAnswer(200, "", "stored"));
    peer.answer(httpAnswer(200, "", "stored"));
    peer.answer(httpAnswer(500, "", "full"));
    // Without a name the last part of the path is used, which gives /up.txt in the request. The
    // server's answer is left in BufferInRly.
    EXPECT_EQ(SRVR_uploadFileByPath(path.c_str(), nullptr), 1);
    EXPECT_STREQ(BufferInRly, "stored");
    // Both kinds of slash count as folder separators, so just "x.txt" remains of this name.
    EXPECT_EQ(SRVR_uploadFileByPath(path.c_str(), "..\\../etc/x.txt"), 1);
    g_verbose = 1;
    srvtest::CaptureFd out(1);
    EXPECT_EQ(SRVR_uploadFileByPath(path.c_str(), "y.txt"), 0);
    // A missing file and an empty path fail before anything is sent, which is why the peer counts
    // three requests for five calls.
    EXPECT_EQ(SRVR_uploadFileByPath(dir.file("none.txt").c_str(), nullptr), 0);
    EXPECT_EQ(SRVR_uploadFileByPath("", nullptr), 0);
    const std::string log = out.finish();
    EXPECT_NE(log.find(" Failed to upload file:\n " + path + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Unable to open file: " + dir.file("none.txt")), std::string::npos) << log;
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("POST /up.txt HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Content-Type: unknown/unknown\r\nContent-Length: 11\r\n"
                               "Cache-Control: no-cache\r\nPragma: no-cache\r\n\r\nhello world"),
              std::string::npos)
        << requests[0];
    EXPECT_EQ(requests[1].rfind("POST /x.txt HTTP/1.1\r\n", 0), 0u) << "no folder of the path goes along";
    SetRemoteHost("");
}

} // namespace

namespace {

TEST_F(Relay, TrendReadsAndTheRefusedAlarmReads) {
    LoopbackPeer peer;
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    peer.answer(ok("1;2;3"));
    peer.answer(ok("-7 no such trend"));
    char buffer[64];
    // The result is an error code, so 0 means success and the data is in the buffer.
    EXPECT_EQ(Korvid_readTrend("id=1", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "1;2;3");
    g_verbose = 1;
    srvtest::CaptureFd out(1);
    // An answer beginning with a negative number is an error from the server: the number becomes
    // the result, and the whole text is logged together with the request it belongs to.
    EXPECT_EQ(Korvid_readTrend("id=2", buffer, sizeof buffer), -7);
    EXPECT_EQ(Korvid_readAlarm2("x", buffer, sizeof buffer), -1);
    // The two alarm readers report the refusal differently: Korvid_readAlarm returns 0 where
    // Korvid_readAlarm2 returns -1. A caller cannot tell a refusal by one common value.
    EXPECT_EQ(Korvid_readAlarm(2, "x", buffer, sizeof buffer), 0);
    EXPECT_EQ(Korvid_readAlarm(1, "y", buffer, sizeof buffer), 0);
    const std::string log = out.finish();
    EXPECT_NE(log.find("TR-Error: -7 no such trend\n in /cgi-bin/trend.exe?id=2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cgi-bin/alarm2.exe?x failed !\n"), std::string::npos) << log;
    EXPECT_NE(log.find("cgi-bin/alarm.exe?y failed !\n"), std::string::npos) << log;
    EXPECT_EQ(peer.requests().size(), 2u) << "no alarm request goes out";
    EXPECT_EQ(peer.requests()[0].rfind("GET /cgi-bin/trend.exe?id=1 HTTP/1.1\r\n", 0), 0u);
    SetRemoteHost("");
}

} // namespace
