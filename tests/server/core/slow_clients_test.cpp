// Slow and broken clients against the real VarnWebServer on 127.0.0.1: heads
// and bodies that stop half-way, arrive byte by byte or never end, and floods
// of them, must not keep the one web-server thread from serving a normal
// client.
#include "server/served.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;

namespace {

using Clock = std::chrono::steady_clock;

const char kPage[] = "<html>hi</html>";

// A POST to the value CGI, which reads its body itself, and its answer: the
// body with the value inserted behind the name.
const std::string kVuzBody = "<body><item_list><i><n>obrix:qnversion</n></i></item_list></body>";
const std::string kVuzHead = "POST /cgi-bin/VUZReadValues.exe HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(kVuzBody.size()) + "\r\n\r\n";
const std::string kVuzAnswer = "<body><item_list><i><n>obrix:qnversion</n><v>2.02.0014</v></i></item_list></body>";

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One whole GET of the page on a connection of its own; its duration in
// seconds, or a large number when it failed.
double timedGet(int port) {
    const auto start = Clock::now();
    const GetReply reply = getReply(port, "/index.html");
    if (reply.status != 200 || reply.body != kPage) return 1e9;
    return secondsSince(start);
}

// Sockets the test opens, closed at the end of the scope.
struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

// Whether the server has closed the connection (it sent nothing before).
bool closedByServer(int fd, int timeoutMs) {
    bool closed = false;
    return readUpTo(fd, 1, timeoutMs, &closed).empty() && closed;
}

// Nothing arrives within the time and the connection stays open.
bool keptOpen(int fd, int ms) {
    bool closed = false;
    return readUpTo(fd, 1, ms, &closed).empty() && !closed;
}

// Sends the bytes one at a time with a pause after each.
void dribble(int fd, const std::string &bytes, int pauseMs) {
    for (char c : bytes) {
        if (!sendAll(fd, std::string(1, c))) return;
        usleep(static_cast<useconds_t>(pauseMs) * 1000);
    }
}

// One whole value POST on a connection of its own; its duration in seconds,
// or a large number when its answer was wrong or did not come.
double timedPost(int port) {
    const auto start = Clock::now();
    Client c(port);
    if (bodyOf(c.ask(kVuzHead + kVuzBody)) != kVuzAnswer) return 1e9;
    return secondsSince(start);
}

void report(const char *what, double seconds) {
    std::printf("[ timing   ] %s: %.3f s\n", what, seconds);
    ::testing::Test::RecordProperty(what, std::to_string(seconds));
}

Served *startWithPage(const std::string &settings) {
    Served *s = new Served(kServicesOff + settings, "");
    s->put("index.html", kPage);
    s->put("b.txt", "second");
    return s;
}

} // namespace

// 200 connections that stop half-way through their request line and stay
// silent, with the ring of 100: the server keeps answering a normal client,
// the oldest of the silent connections give their slots to newer ones, and
// a stop still ends the server at once.
TEST(SlowClients, HalfRequestLinesDoNotStopANormalClient) {
    std::unique_ptr<Served> s(startWithPage(""));
    ASSERT_TRUE(s->started()) << s->log();
    Sockets silent;
    double slowest = 0;
    for (int i = 0; i < 200; ++i) {
        const int fd = connectLocal(s->port());
        ASSERT_GE(fd, 0) << i;
        silent.fds.push_back(fd);
        ASSERT_TRUE(sendAll(fd, "GET /index.ht")) << i;
        // Distinct activity times, so that the order of reuse is the order
        // of arrival.
        usleep(2000);
        if (i % 40 == 39) {
            const double took = timedGet(s->port());
            EXPECT_LT(took, 1.0 * timeScale()) << "fresh connection after " << i + 1 << " silent ones";
            slowest = std::max(slowest, took);
        }
    }
    report("GET on a fresh connection among 200 silent ones, slowest", slowest);

    // Ring recycling: each connection beyond the 100th took the slot of the
    // least recently active one. The fresh GETs took slots too (the last
    // one the 101st); a server that lags may stamp neighbours with the same
    // millisecond, which blurs the order at the border only.
    for (int i = 0; i < 95; ++i) EXPECT_TRUE(closedByServer(silent.fds[i], 2000)) << i;
    int closed = 0;
    for (int i = 0; i < 200; ++i) closed += keptOpen(silent.fds[i], i == 0 ? 200 : 1) ? 0 : 1;
    EXPECT_GE(closed, 100);
    EXPECT_LE(closed, 105);
    for (int i = 106; i < 200; ++i) EXPECT_TRUE(keptOpen(silent.fds[i], 1)) << i;
    std::printf("[ ring     ] silent connections closed to make room: %d of 200\n", closed);

    // A keep-alive client among the 100 silent survivors.
    Client client(s->port());
    double slowestKept = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        const std::string reply = client.ask("GET /index.html HTTP/1.1\r\n\r\n");
        const double took = secondsSince(start);
        EXPECT_EQ(bodyOf(reply), kPage) << i;
        EXPECT_LT(took, 1.0 * timeScale()) << i;
        slowestKept = std::max(slowestKept, took);
    }
    report("GET on a keep-alive connection among 100 silent ones, slowest", slowestKept);

    const ExitStatus status = s->stop(SIGTERM);
    EXPECT_TRUE(status.finished);
    EXPECT_EQ(status.code, 15);
    EXPECT_LT(status.seconds, 3.0 * timeScale());
    report("stop with 100 silent connections", status.seconds);
}

// 120 connections that send a whole value POST head and never its body,
// with the ring of 100 and a receive time-out of 3 s: a normal client,
// plain or posting to the same CGI, is answered well within one time-out
// each time, and the silent connections are closed without an answer once
// their request has waited for one time-out.
TEST(SlowClients, SilentBodiesDoNotStopANormalClient) {
    std::unique_ptr<Served> s(startWithPage("<soc_rcvtimeo_ms>3000</soc_rcvtimeo_ms>\r\n"));
    ASSERT_TRUE(s->started()) << s->log();
    Sockets silent;
    std::vector<Clock::time_point> sentAt;
    double slowest = 0;
    for (int i = 0; i < 120; ++i) {
        const int fd = connectLocal(s->port());
        ASSERT_GE(fd, 0) << i;
        silent.fds.push_back(fd);
        ASSERT_TRUE(sendAll(fd, kVuzHead)) << i;
        sentAt.push_back(Clock::now());
        if (i % 20 == 19) {
            const double took = std::max(timedGet(s->port()), timedPost(s->port()));
            ASSERT_LT(took, 1.0 * timeScale()) << "after " << i + 1 << " silent POST heads";
            slowest = std::max(slowest, took);
        }
    }
    report("GET and POST among 120 POSTs without their body, slowest", slowest);

    // The newest 50 kept their slots: open until their time-out (counted
    // from when the server read the head, after it was sent), then closed
    // without an answer.
    const int newest = 70;
    std::this_thread::sleep_until(sentAt[newest] + std::chrono::milliseconds(2000));
    int looked = 0;
    for (int i = newest; i < 120; ++i) {
        if (Clock::now() > sentAt[i] + std::chrono::milliseconds(2500)) continue; // a slow machine
        EXPECT_TRUE(keptOpen(silent.fds[i], 1)) << i;
        ++looked;
    }
    EXPECT_GT(looked, 0);
    for (int i = newest; i < 120; ++i) EXPECT_TRUE(closedByServer(silent.fds[i], 3000)) << i;
    const double lastClosed = secondsSince(sentAt.back());
    EXPECT_LT(lastClosed, 3.0 + 1.5 * timeScale());
    report("last POST without its body closed after", lastClosed);
    EXPECT_LT(timedPost(s->port()), 1.0 * timeScale());
}

// A partial request is dropped once it has been coming in for longer than
// the receive time-out, also when it still trickles, and also when only its
// body is missing; one that completes in time is answered.
TEST(SlowClients, ARequestOlderThanTheReceiveTimeOutIsDropped) {
    std::unique_ptr<Served> s(startWithPage("<soc_rcvtimeo_ms>500</soc_rcvtimeo_ms>\r\n"));
    ASSERT_TRUE(s->started()) << s->log();
    struct Case {
        const char *name;
        std::string bytes;   // sent at once
        std::string trickle; // then sent a byte at a time
        int pauseMs;
    } const cases[] = {
        {"half a request line", "GET /index.ht", "", 0},
        {"a header without its empty line", "GET /index.html HTTP/1.1\r\nHost: x\r\n", "", 0},
        {"a head that trickles on", "", "GET /index.html HTTP/1.1\r\nX-Slow: " + std::string(40, 'a'), 50},
        {"a body that never comes", kVuzHead, "", 0},
        {"a body that stops half-way", kVuzHead + kVuzBody.substr(0, 30), "", 0},
        {"a body that trickles on", kVuzHead, kVuzBody, 50},
    };
    for (const Case &c : cases) {
        const int fd = connectLocal(s->port());
        ASSERT_GE(fd, 0) << c.name;
        Sockets own{{fd}};
        const auto start = Clock::now();
        std::thread sender([&] {
            if (sendAll(fd, c.bytes)) dribble(fd, c.trickle, c.pauseMs);
        });
        EXPECT_TRUE(closedByServer(fd, 3000)) << c.name;
        const double took = secondsSince(start);
        sender.join();
        EXPECT_GE(took, 0.45) << c.name;
        EXPECT_LT(took, 1.5 * timeScale()) << c.name;
        report((std::string("dropped after the time-out of 500 ms: ") + c.name).c_str(), took);
    }
    // Completed within the time-out: answered.
    Client client(s->port());
    ASSERT_TRUE(client.send("GET /index.html HT"));
    usleep(250000);
    ASSERT_TRUE(client.send("TP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(client.next()), kPage);
    ASSERT_TRUE(client.send(kVuzHead));
    usleep(250000);
    ASSERT_TRUE(client.send(kVuzBody));
    EXPECT_EQ(bodyOf(client.next()), kVuzAnswer);
    EXPECT_EQ(s->stop(SIGTERM).code, 15);
}

namespace {

class SlowClientsShared : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { served_ = startWithPage(""); }
    static void TearDownTestSuite() {
        delete served_;
        served_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(served_->started()) << served_->log(); }
    static inline Served *served_ = nullptr;
};

} // namespace

// 50 connections that each send a 100 KB header: each is answered from what
// fits the input buffer and closed, and a normal client is served meanwhile.
TEST_F(SlowClientsShared, HundredKilobyteHeadersDoNotStopANormalClient) {
    const int port = served_->port();
    const std::string big = "GET /index.html HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'b') + "\r\n\r\n";
    std::atomic<int> ended{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 50; ++i)
        senders.emplace_back([&] {
            const int fd = connectLocal(port);
            if (fd < 0) return;
            sendAll(fd, big); // fails once the server closed with bytes unread
            if (peerCloses(fd, 5000)) ++ended;
            close(fd);
        });
    double slowest = 0;
    for (int i = 0; i < 5; ++i) {
        const double took = timedGet(port);
        EXPECT_LT(took, 1.0 * timeScale()) << i;
        slowest = std::max(slowest, took);
    }
    for (std::thread &t : senders) t.join();
    EXPECT_EQ(ended.load(), 50);
    report("GET among 50 senders of 100 KB headers, slowest", slowest);
    EXPECT_LT(timedGet(port), 1.0 * timeScale());
}

// A head that arrives one byte at a time and a value POST whose body
// arrives in pieces are answered, and other clients are served while they
// come in.
TEST_F(SlowClientsShared, RequestsArrivingInPiecesAreAnswered) {
    const int port = served_->port();
    struct Case {
        const char *name;
        std::string bytes;  // sent at once
        std::string pieces; // then sent in pieces
        size_t pieceBytes;
        int pauseMs;
        std::string answer;
    } const cases[] = {
        {"a head byte by byte", "", "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", 1, 30, kPage},
        {"a body in pieces", kVuzHead, kVuzBody, 5, 110, kVuzAnswer},
    };
    for (const Case &c : cases) {
        Client slow(port);
        const auto start = Clock::now();
        std::thread dribbler([&] {
            if (!slow.send(c.bytes)) return;
            for (size_t at = 0; at < c.pieces.size(); at += c.pieceBytes) {
                usleep(static_cast<useconds_t>(c.pauseMs) * 1000);
                if (!slow.send(c.pieces.substr(at, c.pieceBytes))) return;
            }
        });
        double slowest = 0;
        while (secondsSince(start) < 0.9) {
            const double took = timedGet(port);
            EXPECT_LT(took, 1.0 * timeScale()) << c.name;
            slowest = std::max(slowest, took);
            usleep(100000);
        }
        dribbler.join();
        EXPECT_EQ(bodyOf(slow.next()), c.answer) << c.name;
        report((std::string("GET while arriving: ") + c.name + ", slowest").c_str(), slowest);
    }
}

// Pipelined requests are answered in order, also when the second one's head
// arrives later; other clients are served in the gap.
TEST_F(SlowClientsShared, PipelinedRequestsAndALateSecondHead) {
    const int port = served_->port();
    Client c(port);
    ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\n\r\nGET /b.txt HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(c.next()), kPage);
    EXPECT_EQ(bodyOf(c.next()), "second");
    ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\n\r\nGET /b.t"));
    EXPECT_EQ(bodyOf(c.next()), kPage);
    EXPECT_LT(timedGet(port), 1.0 * timeScale());
    ASSERT_TRUE(c.send("xt HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(bodyOf(c.next()), "second");
    // A POST with its body and the next request behind it, at once or with
    // the body's rest and the next request arriving later.
    ASSERT_TRUE(c.send(kVuzHead + kVuzBody + "GET /b.txt HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(c.next()), kVuzAnswer);
    EXPECT_EQ(bodyOf(c.next()), "second");
    ASSERT_TRUE(c.send(kVuzHead + kVuzBody.substr(0, 20)));
    EXPECT_LT(timedGet(port), 1.0 * timeScale());
    ASSERT_TRUE(c.send(kVuzBody.substr(20) + "GET /b.txt HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(c.next()), kVuzAnswer);
    EXPECT_EQ(bodyOf(c.next()), "second");
    EXPECT_TRUE(c.unread().empty());
}
