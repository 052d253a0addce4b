// The real VarnWebServer's listener on 127.0.0.1: accepting, a port in use,
// a restart over connections in TIME_WAIT, and request traces that keep
// secrets out of the log.
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace srvtest;

namespace {

// Connections of a local port in TIME_WAIT, from the system's table.
int timeWaitCount(int port) {
    // A result of -1 means the table could not be opened, which also fails a caller that expects
    // more than 0.
    FILE *f = std::fopen("/proc/net/tcp", "r");
    if (f == nullptr) return -1;
    char line[512];
    int count = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned localPort = 0;
        unsigned state = 0;
        // The port and state are hexadecimal: port 8080 reads 1F90, and 06 is TIME_WAIT. Starred
        // fields are skipped without being stored, and the heading line yields no two values, so
        // it is not counted.
        if (std::sscanf(line, " %*d: %*8x:%4x %*8x:%*4x %2x", &localPort, &state) == 2 &&
            static_cast<int>(localPort) == port && state == 0x06)
            ++count;
    }
    std::fclose(f);
    return count;
}

// A listening socket on all addresses of the port, as another program would
// hold it.
int holdPort(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // On success the caller owns the descriptor and has to close it.
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The server has to end by its own exit, with the number of SIGTERM as its code.
void stop(ServerProcess &server) {
    server.signal(SIGTERM);
    ExitStatus status = server.wait(5000);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 15);
}

} // namespace

// The side that closes a TCP connection first keeps it in TIME_WAIT. So the first server is made
// to close three connections, and the second has to bind the same port while they linger.
TEST(Listener, AcceptsAndRestartsAtOnceOverTimeWait) {
    TempDir dir;
    const std::string exe = installServer(dir.path());
    const int port = freePort();
    const std::string ready = "Ready on port " + std::to_string(port) + "\n";
    {
        ServerProcess server(exe, dir.path(), {std::to_string(port)});
        ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
        EXPECT_NE(server.log().find(ready), std::string::npos) << server.log();
        for (int i = 0; i < 3; ++i) {
            int fd = connectLocal(port);
            ASSERT_GE(fd, 0);
            // A request of an unknown method is closed unanswered, by the server.
            ASSERT_TRUE(sendAll(fd, "PUT / HTTP/1.1\r\n\r\n"));
            bool closed = false;
            // An empty read with the closed flag set shows that the server ended the connection
            // before this side calls close.
            EXPECT_EQ(readUpTo(fd, 1, 3000, &closed), "");
            EXPECT_TRUE(closed);
            close(fd);
        }
        stop(server);
    }
    EXPECT_GT(timeWaitCount(port), 0) << "the server closed the connections first";
    // The first run logged the same ready line, so without this removal waitForLog could match the
    // old text.
    std::remove(dir.file("VarnWebServ_log.txt").c_str());
    ServerProcess again(exe, dir.path(), {std::to_string(port)});
    // The 2 seconds are shorter than the 10 second bind retry, so the first attempt has to
    // succeed.
    ASSERT_TRUE(again.waitForLog(ready, 2000)) << again.log();
    EXPECT_EQ(again.log().find("Unable to bind"), std::string::npos) << again.log();
    int fd = connectLocal(port);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    stop(again);
}

TEST(Listener, APortInUseIsRetriedAndReportedAndSigtermStillEndsIt) {
    TempDir dir;
    const int port = freePort();
    const int holder = holdPort(port);
    ASSERT_GE(holder, 0);
    ServerProcess server(installServer(dir.path()), dir.path(), {std::to_string(port)});
    const std::string line =
        "Error 98: Unable to bind address using port " + std::to_string(port) + ", retry in 10 sec.\n";
    // 98 is EADDRINUSE on Linux; the holder was already listening when the server started.
    EXPECT_TRUE(server.waitForLog(line, 3000)) << server.log();
    EXPECT_EQ(server.log().find("VARN: Started"), std::string::npos);
    server.signal(SIGTERM);
    ExitStatus status = server.wait(5000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 15);
    // The limit lies well below the 10 second retry, so SIGTERM has to cut that wait short.
    EXPECT_LT(status.seconds, 3.0);
    close(holder);
}

TEST(Listener, RequestTracesMaskQueriesAndCredentials) {
    TempDir dir;
    const int port = freePort();
    ServerProcess server(installServer(dir.path()), dir.path(), {std::to_string(port), "-debug", "4"});
    ASSERT_TRUE(server.waitForLog("VARN: Started\n", 5000)) << server.log();
    int fd = connectLocal(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /cgi-bin/writeVal.exe?Password+s3Kr1tQ HTTP/1.1\r\n"
                            "Authorization: Basic YWRtaW46c2VjcmV0\r\n\r\n"));
    // The status line is 17 characters long with its CR and LF, so the read need not wait for the
    // rest of the answer.
    EXPECT_EQ(readUpTo(fd, 17, 3000), "HTTP/1.1 200 OK\r\n");
    close(fd);
    ASSERT_TRUE(server.waitForLog("Authorization: Basic ****", 3000)) << server.log();
    // The first request's statistics at this level.
    EXPECT_TRUE(server.waitForLog("snd: ", 3000)) << server.log();
    EXPECT_TRUE(inOrder(server.log(), {"rcv: ", ", lucky: ", ", failed: ", "\n", "snd: ", ", loop: "}));
    // Stopping first makes the texts below final, so a secret traced during shutdown would be
    // found too.
    stop(server);
    for (const std::string &text : {server.log(), server.out()}) {
        EXPECT_NE(text.find("GET /cgi-bin/writeVal.exe?**** HTTP/1.1"), std::string::npos) << text;
        EXPECT_NE(text.find("Authorization: Basic ****"), std::string::npos) << text;
        // A secret long enough that no temporary folder name holds it.
        EXPECT_EQ(text.find("s3Kr1tQ"), std::string::npos) << text;
        // Finding the masked form is not enough, since an unmasked copy could stand elsewhere in
        // the same text.
        EXPECT_EQ(text.find("YWRtaW46c2VjcmV0"), std::string::npos) << text;
    }
}
