// Slow and broken clients against the real VarnWebServer on 127.0.0.1: heads
// that stop half-way, arrive byte by byte or never end, and floods of them,
// must not keep the one web-server thread from serving a normal client.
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

// A partial head is dropped once it has been coming in for longer than the
// receive time-out, also when it still trickles; one that completes in time
// is answered.
TEST(SlowClients, AHeadOlderThanTheReceiveTimeOutIsDropped) {
    std::unique_ptr<Served> s(startWithPage("<soc_rcvtimeo_ms>500</soc_rcvtimeo_ms>\r\n"));
    ASSERT_TRUE(s->started()) << s->log();
    struct Case {
        const char *name;
        std::string bytes;
        int pauseMs; // 0: sent at once
    } const cases[] = {
        {"half a request line", "GET /index.ht", 0},
        {"a header without its empty line", "GET /index.html HTTP/1.1\r\nHost: x\r\n", 0},
        {"a head that trickles on", "GET /index.html HTTP/1.1\r\nX-Slow: " + std::string(40, 'a'), 50},
    };
    for (const Case &c : cases) {
        const int fd = connectLocal(s->port());
        ASSERT_GE(fd, 0) << c.name;
        Sockets own{{fd}};
        const auto start = Clock::now();
        std::thread sender([&] {
            if (c.pauseMs == 0)
                sendAll(fd, c.bytes);
            else
                dribble(fd, c.bytes, c.pauseMs);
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

// A head that arrives one byte at a time is answered, and other clients are
// served while it comes in.
TEST_F(SlowClientsShared, AHeadArrivingByteByByteIsAnswered) {
    const int port = served_->port();
    Client slow(port);
    const auto start = Clock::now();
    std::thread dribbler([&] {
        for (char c : std::string("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n")) {
            if (!slow.send(std::string(1, c))) return;
            usleep(30000);
        }
    });
    double slowest = 0;
    while (dribbler.joinable() && secondsSince(start) < 0.9) {
        const double took = timedGet(port);
        EXPECT_LT(took, 1.0 * timeScale());
        slowest = std::max(slowest, took);
        usleep(100000);
    }
    dribbler.join();
    EXPECT_EQ(bodyOf(slow.next()), kPage);
    report("GET while a head arrives byte by byte, slowest", slowest);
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
    EXPECT_TRUE(c.unread().empty());
}
