// Receive and send with time-outs on a real connection over 127.0.0.1: the
// server's end is non-blocking as the accept loop makes it.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/srvr_task.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;

namespace {

// Drives SRV_recv and SRV_send on the accepted end of a loopback connection while the test plays
// the client at the other end. The fixture first sets both time-outs to 200 ms and clears
// http.connError; a test then opens its own connection and may lengthen a time-out before the
// call. Results are read from the return value, http.connError and the sta_ counters. These are
// shared globals, so a counter is compared with its value from just before the call.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A connected pair: `peer` the client's end, `server` the accepted,
// non-blocking end. Small buffers when asked, so a large send cannot vanish
// into them.
struct Connection {
    int peer = -1;
    int server = -1;

    explicit Connection(bool smallBuffers = false) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Both sizes are set before the connection exists: the accepted socket takes SO_SNDBUF
        // over from the listener, and SO_RCVBUF has to be in place before connect to bound the
        // window offered to the sender.
        if (smallBuffers) {
            int size = 4096;
            setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
        listen(listener, 1);
        socklen_t length = sizeof address;
        // The address was bound with port 0, so the kernel chose a free port; connect needs the
        // number read back here.
        getsockname(listener, reinterpret_cast<struct sockaddr *>(&address), &length);
        peer = socket(AF_INET, SOCK_STREAM, 0);
        if (smallBuffers) {
            int size = 4096;
            setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        // The listen queue completes the handshake before accept is called, so one thread can do
        // both without blocking itself.
        connect(peer, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
        server = accept(listener, nullptr, nullptr);
        close(listener);
        fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
    }
    // A test that closes peer itself sets it to -1, as a second close could hit an unrelated
    // descriptor that got the same number.
    ~Connection() {
        if (peer >= 0) close(peer);
        if (server >= 0) close(server);
    }
};

class Transport : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpLogger(dir_.path());
        app.soc_rcvtimeo_ms = 200;
        app.soc_sndtimeo_ms = 200;
        http.connError = 0;
        // A send to a closed peer must not kill the process.
        previous_ = std::signal(SIGPIPE, SIG_DFL);
    }
    void TearDown() override { std::signal(SIGPIPE, previous_); }

    TempDir dir_;
    // Under the SIG_DFL set by SetUp a SIGPIPE would end the whole test process; TearDown puts
    // this earlier handler back.
    void (*previous_)(int) = nullptr;
};

TEST_F(Transport, ReceiveTakesWhatIsThereAtOnce) {
    Connection c;
    ASSERT_TRUE(sendAll(c.peer, "hello"));
    // "At once" means the bytes are there before the call: wait until they are.
    struct pollfd readable = {c.server, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, scaledMs(5000)), 1);
    const uint32_t lucky = sta_rcv_lucky;
    char buffer[16] = {};
    EXPECT_EQ(SRV_recv(c.server, buffer, sizeof buffer, dbg_flags.ioFlags), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(sta_rcv_lucky, lucky + 1);
    // A zero length gives 0 on an open connection too, so 0 alone does not mean that the peer
    // closed.
    EXPECT_EQ(SRV_recv(c.server, buffer, 0, 0), 0);
}

TEST_F(Transport, ReceiveWaitsForInputThatComesLater) {
    // Here the input comes within the time-out however late the sender's
    // thread runs; the time-out itself is the next test's.
    app.soc_rcvtimeo_ms = static_cast<uint32_t>(scaledMs(10000));
    Connection c;
    std::thread later([&] {
        usleep(50000);
        sendAll(c.peer, "late");
    });
    char buffer[16] = {};
    EXPECT_EQ(SRV_recv(c.server, buffer, sizeof buffer, dbg_flags.ioFlags), 4);
    later.join();
    EXPECT_EQ(http.connError, 0);
}

TEST_F(Transport, ASilentPeerTimesOut) {
    Connection c;
    const uint32_t failed = sta_rcv_failed;
    char buffer[16];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SRV_recv(c.server, buffer, sizeof buffer, dbg_flags.ioFlags), -1);
    const double ms = msSince(start);
    // The 200 ms time-out gets 50 ms of slack below, which shows that the call really waited, and
    // 200 ms above.
    EXPECT_GE(ms, 150);
    EXPECT_LE(ms, 400);
    EXPECT_EQ(http.connError, -1);
    EXPECT_EQ(sta_rcv_failed, failed + 1);
}

TEST_F(Transport, AClosedPeerGivesZero) {
    Connection c;
    close(c.peer);
    c.peer = -1;
    char buffer[16];
    EXPECT_EQ(SRV_recv(c.server, buffer, sizeof buffer, dbg_flags.ioFlags), 0);
    EXPECT_EQ(http.connError, 0);
}

TEST_F(Transport, SendDeliversEverythingToAReadingPeer) {
    Connection c(true);
    // 1 << 20 is 1048576 bytes, far beyond the small buffers, so the send has to continue as the
    // reader makes room.
    const std::string data(1 << 20, 'x');
    std::string received;
    std::thread reader([&] { received = readUpTo(c.peer, data.size(), 5000); });
    app.soc_sndtimeo_ms = 2000;
    EXPECT_EQ(SRV_send(c.server, data.data(), static_cast<int>(data.size()), dbg_flags.ioFlags),
              static_cast<int>(data.size()));
    reader.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_EQ(http.connError, 0);
    EXPECT_EQ(SRV_send(c.server, data.data(), 0, 0), 0);
}

TEST_F(Transport, SendToAPeerThatStopsReadingAndClosesFails) {
    Connection c(true);
    const std::vector<char> data(4 << 20, 'y');
    std::thread closer([&] {
        usleep(100000);
        close(c.peer);
        c.peer = -1;
    });
    app.soc_sndtimeo_ms = 2000; // the close, not the time-out, ends it
    const int sent = SRV_send(c.server, data.data(), static_cast<int>(data.size()), dbg_flags.ioFlags);
    // The closer writes c.peer, so it must end before the destructor reads that field.
    closer.join();
    EXPECT_LT(sent, static_cast<int>(data.size()));
    EXPECT_NE(http.connError, 0);
}

TEST_F(Transport, SendToAPeerThatStopsReadingTimesOut) {
    Connection c(true);
    const std::vector<char> data(4 << 20, 'z');
    const uint32_t failed = sta_snd_failed;
    auto start = std::chrono::steady_clock::now();
    // -1 is expected even though the buffers can take the first part of the 4194304 bytes: a send
    // cut short by the time-out counts as failed.
    EXPECT_EQ(SRV_send(c.server, data.data(), static_cast<int>(data.size()), dbg_flags.ioFlags), -1);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_NE(http.connError, 0);
    EXPECT_EQ(sta_snd_failed, failed + 1);
}

} // namespace
