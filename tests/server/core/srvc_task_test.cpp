// The accept loop in this process on 127.0.0.1, with a request processor of
// the test's own that answers each request with its first line and finds a
// pipelined request behind the header as the HTTP processor does. Every case
// runs twice: plainly, and with 1100 extra descriptors open so that the
// server's sockets lie above 1024.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/core/srvc_task.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace srvtest;

namespace {

std::atomic<uint32_t> g_tick{1000};
uint32_t fakeTick() { return g_tick.load(); }

const char *findText(const char *from, const char *end, const char *text) {
    const size_t n = std::strlen(text);
    for (const char *p = from; p + n <= end; ++p)
        if (std::memcmp(p, text, n) == 0) return p;
    return nullptr;
}

// A reply whose body is the text.
int answer(HttpRequestCtx *ctx, const std::string &text) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    std::memcpy(ctx->bufOut, reply.data(), reply.size());
    ctx->bufCntOut = static_cast<int>(reply.size());
    return ctx->bufCntOut;
}

// Finds the header's end, reading on behind the held bytes when it is not
// there yet, and points nextRequest at a request that follows; answers with
// the request line as the body.
int echoProcessor(HttpRequestCtx *ctx) {
    const char *end = nullptr;
    for (;;) {
        end = findText(ctx->bufIn, ctx->bufIn + ctx->bufFillIn, "\r\n\r\n");
        if (end != nullptr) break;
        const int n = ctx->readBlock(ctx->bufIn, ctx->bufFillIn, ctx->bufSizeIn - ctx->bufFillIn);
        if (n <= 0) break;
        ctx->bufFillIn += n;
    }
    if (end != nullptr) {
        ctx->headerLength = static_cast<int>(end + 4 - ctx->bufIn);
        char *next = ctx->bufIn + ctx->headerLength;
        if (std::strncmp(next, "GET ", 4) == 0 || std::strncmp(next, "HEAD ", 5) == 0 ||
            std::strncmp(next, "POST ", 5) == 0)
            ctx->nextRequest = next;
    }
    const char *lf = static_cast<const char *>(std::memchr(ctx->bufIn, '\n', static_cast<size_t>(ctx->bufFillIn)));
    std::string line(ctx->bufIn, lf != nullptr ? static_cast<size_t>(lf - ctx->bufIn) : 0);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return answer(ctx, line);
}

// Answers with the bytes that arrived behind the head, in brackets, and
// reads nothing itself: what the loop gathered before it handed the request
// on.
int heldBodyProcessor(HttpRequestCtx *ctx) {
    const char *held = ctx->bufIn + ctx->bufFillIn;
    const char *end = findText(ctx->bufIn, held, "\r\n\r\n");
    return answer(ctx, "[" + std::string(end != nullptr ? end + 4 : held, held) + "]");
}

// One answer of the echo processor: its body, or "" when the connection
// closed or nothing came in time.
std::string readAnswer(int fd, int timeoutMs = 3000) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        std::string b = readUpTo(fd, 1, timeoutMs);
        if (b.empty()) return "";
        head += b;
    }
    const size_t at = head.find("Content-Length: ");
    if (at == std::string::npos) return "";
    const size_t length = std::stoul(head.substr(at + 16));
    return readUpTo(fd, length, timeoutMs);
}

// The loop stamps a connection's last activity just after its answer went
// out: the injected clock moves on only after that.
void settle() { usleep(5000); }

// Nothing arrives within the time, and the connection stays open.
bool staysQuiet(int fd, int ms) {
    bool closed = false;
    std::string got = readUpTo(fd, 1, ms, &closed);
    return got.empty() && !closed;
}

class Loop : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        setUpLogger(dir_.path());
        VARN_setDebugLevel(0);
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < 4096 && limit.rlim_max > limit.rlim_cur) {
            limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (int i = 0; i < GetParam(); ++i) extra_.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (GetParam() > 0) {
            ASSERT_GT(extra_.back(), 1024);
        }
        SRV_setRequestProcessor(echoProcessor);
    }

    void start() {
        port_ = freePort();
        loop_ = std::thread([this] { ServerConnectTask(port_); });
        ASSERT_TRUE(waitUntil([] { return SRV_Initialized.load() == 1; }, 5000));
    }

    void TearDown() override {
        if (loop_.joinable()) {
            auto stopping = std::chrono::steady_clock::now();
            SRVC_Shutdown();
            loop_.join();
            // The loop sees the flag within one poll.
            EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(500));
            EXPECT_EQ(SRV_Initialized.load(), 0);
            EXPECT_EQ(SRV_getNrOfFreeSockets(), SRV_MAX_CONNS);
        }
        for (int fd : clients_) close(fd);
        for (int fd : extra_) close(fd);
        SRV_setRequestProcessor(nullptr);
        SYS_setTickSource(nullptr);
        app.keep_alive = 1;
        app.soc_rcvtimeo_ms = 10000;
    }

    int client() {
        int fd = connectLocal(port_);
        if (fd >= 0) clients_.push_back(fd);
        return fd;
    }

    TempDir dir_;
    int port_ = -1;
    std::thread loop_;
    std::vector<int> clients_;
    std::vector<int> extra_;
};

TEST_P(Loop, PipelinedRequestsAreAnsweredInOrder) {
    start();
    int fd = client();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /a HTTP/1.1");
    EXPECT_EQ(readAnswer(fd), "GET /b HTTP/1.1");
    // The connection stays for the next request.
    ASSERT_TRUE(sendAll(fd, "GET /c HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /c HTTP/1.1");
}

TEST_P(Loop, AFirstLineInTwoPiecesIsAnsweredOnce) {
    start();
    int fd = client();
    ASSERT_TRUE(sendAll(fd, "GET /a"));
    usleep(300000);
    ASSERT_TRUE(sendAll(fd, " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /a HTTP/1.1");
    EXPECT_TRUE(staysQuiet(fd, 200));
}

TEST_P(Loop, ARequestBehindAHeaderSplitOverTwoReceivesIsServed) {
    start();
    int fd = client();
    ASSERT_TRUE(sendAll(fd, "GET /a HTTP/1.1\r\nHost: x\r\n"));
    usleep(100000);
    // The processor reads this piece; the loop must carry /b from it.
    ASSERT_TRUE(sendAll(fd, "\r\nGET /b HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /a HTTP/1.1");
    EXPECT_EQ(readAnswer(fd), "GET /b HTTP/1.1");
}

TEST_P(Loop, AnUnfinishedHeadDoesNotHoldUpOtherConnections) {
    start();
    int half = client();
    ASSERT_TRUE(sendAll(half, "GET /a"));
    int nearly = client();
    ASSERT_TRUE(sendAll(nearly, "GET /b HTTP/1.1\r\nHost: x\r\n"));
    usleep(50000);
    for (int i = 0; i < 3; ++i) {
        int other = client();
        const auto begin = std::chrono::steady_clock::now();
        ASSERT_TRUE(sendAll(other, "GET /c HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(readAnswer(other), "GET /c HTTP/1.1");
        // Held up, it would wait for the receive time-out of 10 s; the bound
        // leaves room for a busy machine's scheduling.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(scaledMs(1000)));
    }
    ASSERT_TRUE(sendAll(nearly, "\r\n"));
    EXPECT_EQ(readAnswer(nearly), "GET /b HTTP/1.1");
    ASSERT_TRUE(sendAll(half, " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(half), "GET /a HTTP/1.1");
}

// Also when the head is whole and its body does not come.
TEST_P(Loop, ARequestComingInForLongerThanTheReceiveTimeOutIsClosed) {
    SYS_setTickSource(fakeTick);
    app.soc_rcvtimeo_ms = 1000;
    start();
    const std::pair<const char *, const char *> requests[] = {
        {"GET /a", " HTTP/1.1\r\n"},
        {"POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "hel"},
    };
    for (const auto &[first, more] : requests) {
        int fd = client();
        const uint32_t begin = g_tick.load();
        ASSERT_TRUE(sendAll(fd, first));
        usleep(50000);
        // More bytes do not restart the time.
        g_tick = begin + 600;
        ASSERT_TRUE(sendAll(fd, more));
        usleep(50000);
        g_tick = begin + 1000;
        EXPECT_TRUE(staysQuiet(fd, 200)) << first;
        g_tick = begin + 1001;
        bool closed = false;
        EXPECT_EQ(readUpTo(fd, 1, 1000, &closed), "") << first;
        EXPECT_TRUE(closed) << first;
        // Its slot is free again.
        EXPECT_TRUE(waitUntil([] { return SRV_getNrOfFreeSockets() == SRV_MAX_CONNS; }, 1000)) << first;
    }
}

// The processor finds a body that the head announces and that fits in the
// input buffer whole behind the head, however it came in; other bodies are
// left to it, which reads them as they arrive.
TEST_P(Loop, TheAnnouncedBodyIsWaitedForWhenItFitsTheBuffer) {
    SRV_setRequestProcessor(heldBodyProcessor);
    start();
    struct Row {
        const char *head;
        bool waits;
    } const rows[] = {
        {"POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true},
        {"POST /a HTTP/1.1\r\nHost: x\r\ncontent-length:\t0005 \r\n\r\n", true},
        {"GET /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true},
        {"HEAD /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true},
        // The first length that reads counts, as for the processor.
        {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 9\r\n\r\n", true},
        {"POST /a HTTP/1.1\r\nExpect: 200\r\nContent-Length: 5\r\n\r\n", true},
        {"POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\nContent-Length: x\r\nContent-Length: 5\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\nContent-Length: 2900\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
        {"POST /a HTTP/1.1\r\n\r\n", false},
        {"PUT /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false},
    };
    for (const Row &row : rows) {
        int fd = client();
        ASSERT_TRUE(sendAll(fd, row.head));
        if (!row.waits) {
            EXPECT_EQ(readAnswer(fd), "[]") << row.head;
            continue;
        }
        EXPECT_TRUE(staysQuiet(fd, 100)) << row.head;
        ASSERT_TRUE(sendAll(fd, "hel"));
        EXPECT_TRUE(staysQuiet(fd, 100)) << row.head;
        ASSERT_TRUE(sendAll(fd, "lo"));
        EXPECT_EQ(readAnswer(fd), "[hello]") << row.head;
    }
}

TEST_P(Loop, AFirstLineThatDoesNotFitClosesWithoutAnswer) {
    start();
    int fd = client();
    ASSERT_TRUE(sendAll(fd, std::string(2920, 'x')));
    bool closed = false;
    EXPECT_EQ(readUpTo(fd, 1, 3000, &closed), "");
    EXPECT_TRUE(closed);
    // The loop goes on.
    int other = client();
    ASSERT_TRUE(sendAll(other, "GET /ok HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(other), "GET /ok HTTP/1.1");
}

TEST_P(Loop, WithoutKeepAliveOneAnswerThenClose) {
    app.keep_alive = 0;
    start();
    int fd = client();
    ASSERT_TRUE(sendAll(fd, "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /a HTTP/1.1");
    EXPECT_TRUE(peerCloses(fd, 3000));
    // A head in pieces waits in the ring all the same.
    fd = client();
    ASSERT_TRUE(sendAll(fd, "GET /c HTT"));
    usleep(50000);
    ASSERT_TRUE(sendAll(fd, "P/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /c HTTP/1.1");
    EXPECT_TRUE(peerCloses(fd, 3000));
}

TEST_P(Loop, PeersThatResetOrCloseMidRequestFreeTheirSlot) {
    start();
    for (int i = 0; i < 3; ++i) {
        int fd = connectLocal(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "GET /half"));
        usleep(50000);
        if (i == 0) {
            struct linger reset = {1, 0}; // close with a reset
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else if (i == 1) {
            shutdown(fd, SHUT_WR);
        }
        close(fd);
    }
    usleep(100000);
    int fd = client();
    ASSERT_TRUE(sendAll(fd, "GET /after HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(fd), "GET /after HTTP/1.1");
}

TEST_P(Loop, AFullRingGivesTheLeastRecentlyActiveSlotToANewConnection) {
    SYS_setTickSource(fakeTick);
    start();
    std::vector<int> fds;
    for (int i = 0; i < SRV_MAX_CONNS; ++i) {
        g_tick += 10;
        int fd = client();
        ASSERT_GE(fd, 0) << i;
        ASSERT_TRUE(sendAll(fd, "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n"));
        ASSERT_EQ(readAnswer(fd), "GET /" + std::to_string(i) + " HTTP/1.1");
        fds.push_back(fd);
        settle();
    }
    g_tick += 10;
    int newcomer = client();
    ASSERT_TRUE(sendAll(newcomer, "GET /new HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readAnswer(newcomer), "GET /new HTTP/1.1");
    EXPECT_TRUE(peerCloses(fds[0], 3000));
    for (int i = 1; i < SRV_MAX_CONNS; ++i) {
        ASSERT_TRUE(sendAll(fds[i], "GET /again HTTP/1.1\r\n\r\n")) << i;
        EXPECT_EQ(readAnswer(fds[i]), "GET /again HTTP/1.1") << i;
    }
}

TEST_P(Loop, AnIdleConnectionIsClosedAfter120Seconds) {
    SYS_setTickSource(fakeTick);
    start();
    int fd = client();
    ASSERT_TRUE(sendAll(fd, "GET /a HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(readAnswer(fd), "GET /a HTTP/1.1");
    settle();
    const uint32_t served = g_tick.load();
    g_tick = served + SRV_IDLE_CLOSE_MS;
    EXPECT_TRUE(staysQuiet(fd, 200));
    g_tick = served + SRV_IDLE_CLOSE_MS + 1;
    EXPECT_TRUE(peerCloses(fd, 1000));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, Loop, ::testing::Values(0, 1100));

namespace {

// Whether the system gives back a receive time-out as it was set. User-mode
// emulation of a 32-bit target with 64-bit time_t does not: qemu 7.2 answers
// the read-back of the 64-bit option with a 4-byte integer (a real kernel
// since 5.1 answers it, an older one makes the C library fall back).
bool systemReadsBackTimeouts() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct timeval tv = {1, 500000};
    struct timeval back = {};
    socklen_t length = sizeof back;
    bool ok = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
              getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &back, &length) == 0 && length == sizeof back &&
              back.tv_sec == 1;
    close(fd);
    return ok;
}

} // namespace

TEST(LoopLimits, SocketTimeOutsAreSetAndReadBack) {
    if (emulated() && !systemReadsBackTimeouts())
        GTEST_SKIP() << "the emulator cannot read back a socket time-out of this time_t";
    TempDir dir;
    std::string log = setUpLogger(dir.path());
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    SRV_setSoTimeout(fd, 1500, 250);
    struct timeval tv = {};
    socklen_t length = sizeof tv;
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
    // The system keeps them in its own ticks.
    EXPECT_EQ(tv.tv_sec, 1);
    EXPECT_NEAR(tv.tv_usec, 500000, 10000);
    getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &length);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_NEAR(tv.tv_usec, 250000, 10000);
    close(fd);
    EXPECT_EQ(readFile(log).find("Failed to"), std::string::npos);
    SRV_setSoTimeout(-1, 10, 10);
    EXPECT_TRUE(inOrder(readFile(log), {"Failed to set socket option SO_RCVTIMEO\n",
                                        "Failed to get socket option SO_RCVTIMEO\n",
                                        "Failed to set socket option SO_SNDTIMEO\n"}));
}

TEST(LoopLimits, APortOutOfRangeFailsAtOnce) {
    TempDir dir;
    std::string log = setUpLogger(dir.path());
    for (int port : {0, -1, 65536}) {
        auto start = std::chrono::steady_clock::now();
        ServerConnectTask(port);
        EXPECT_EQ(SRV_Initialized.load(), -1) << port;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << port;
        EXPECT_NE(readFile(log).find("ServerConnectTask: port " + std::to_string(port) + " out of range 1..65535\n"),
                  std::string::npos)
            << port;
    }
    EXPECT_EQ(countOf(readFile(log), "Unable to bind"), 0u);
    SRV_Initialized = 0;
}

TEST(LoopLimits, AStopDuringBindRetriesEndsTheLoopPromptly) {
    TempDir dir;
    std::string log = setUpLogger(dir.path());
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<struct sockaddr *>(&address), &length);
    const int port = ntohs(address.sin_port);
    std::thread loop([port] { ServerConnectTask(port); });
    EXPECT_TRUE(waitUntil([&] { return readFile(log).find("Unable to bind") != std::string::npos; }, 3000));
    EXPECT_EQ(std::atomic_ref<int32_t>(app.httpd_bind_retry).load(), 1);
    auto start = std::chrono::steady_clock::now();
    SRVC_Shutdown();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(SRV_Initialized.load(), -1);
    EXPECT_NE(readFile(log).find("ServerConnectTask: EXIT !\n"), std::string::npos);
    EXPECT_NE(readFile(log).find("Stop SCADA-Ostrel...\n"), std::string::npos);
    close(holder);
    SRV_Initialized = 0;
}

} // namespace

// The head's end and header names, read the way every reader of a head
// reads them: checked against the plain definitions over every short text of
// the bytes that matter.
TEST(HeadReading, HeadEndAndHeaderNamesOverEveryShortText) {
    const char alphabet[] = {'\r', '\n', 'a', 'C', '\0'};
    for (size_t length = 0; length <= 7; ++length) {
        std::vector<size_t> digits(length, 0);
        for (;;) {
            std::string text;
            for (size_t d : digits) text += alphabet[d];
            const void *plain = memmem(text.data(), text.size(), "\r\n\r\n", 4);
            EXPECT_EQ(static_cast<const void *>(SRV_findHeadEnd(text.data(), text.size())), plain)
                << testing::PrintToString(text);
            for (const char *name : {"c", "ca", "ca\r", "a", ""}) {
                const bool expected =
                    text.size() >= std::strlen(name) && strncasecmp(text.c_str(), name, std::strlen(name)) == 0 &&
                    text.find('\0') >= std::strlen(name);
                EXPECT_EQ(SRV_headerLineIs(text.data(), text.size(), name), expected)
                    << testing::PrintToString(text) << " " << name;
            }
            size_t at = 0;
            while (at < length && ++digits[at] == sizeof alphabet) digits[at++] = 0;
            if (at == length) break;
        }
    }
}

// The method a request starts with, as the plain comparisons read it; a
// zero byte ends the text.
TEST(HeadReading, MethodOfTheRequestLine) {
    auto plain = [](const char *text) {
        if (std::strncmp(text, "GET ", 4) == 0) return 1;
        if (std::strncmp(text, "POST ", 5) == 0) return 2;
        if (std::strncmp(text, "HEAD ", 5) == 0) return 3;
        return 0;
    };
    const std::string texts[] = {"GET / HTTP/1.1", "GET ", "GET", "GET\t/", "get /", "GETS /", std::string("GE\0 ", 4),
                                 "POST /", "POST", "POS ", "HEAD /", "HEAD", "HEADS", " GET /", "PUT /", "", "H",
                                 std::string("GET\0", 4)};
    for (const std::string &text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(SRV_methodOf(text.c_str()), plain(text.c_str()));
    }
    EXPECT_EQ(SRV_methodOf("GET /"), 1);
    EXPECT_EQ(SRV_methodOf("POST /"), 2);
    EXPECT_EQ(SRV_methodOf("HEAD /"), 3);
}
