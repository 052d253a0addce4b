// The real VarnWebServer on 127.0.0.1: the request's Connection header, and
// files that change between requests.
#include "server/served.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

class FileSending : public SharedServed<FileSending> {};

const char kPage[] = "<html>hi</html>";

// Bytes that differ from position to position, so that a byte out of place
// shows.
std::string patterned(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed;
    for (char &c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

} // namespace

TEST_F(FileSending, ConnectionHeaderOfTheRequest) {
    served_->put("index.html", kPage);
    struct Row {
        const char *name;
        std::string request;
        bool close;
    } rows[] = {
        {"1.1 with close", "GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n", true},
        {"1.0 without the header", "GET /index.html HTTP/1.0\r\n\r\n", true},
        {"1.0 with keep-alive", "GET /index.html HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        {"1.1 without the header", "GET /index.html HTTP/1.1\r\n\r\n", false},
        {"any case, among other options", "GET /index.html HTTP/1.0\r\nconnection: Upgrade, KEEP-ALIVE\r\n\r\n",
         false},
        {"close wins", "GET /index.html HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n", true},
        {"close in a second line", "GET /index.html HTTP/1.1\r\nConnection: TE\r\nConnection: Close\r\n\r\n", true},
        {"no option of its own", "GET /index.html HTTP/1.1\r\nConnection: closed\r\n\r\n", false},
        {"HEAD", "HEAD /index.html HTTP/1.0\r\n\r\n", true},
        {"an error answer", "GET /nosuch.html HTTP/1.1\r\nConnection: close\r\n\r\n", true},
        {"a CGI answer", "GET /cgi-bin/GetSrvInfo.exe HTTP/1.0\r\n\r\n", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Client c(served_->port());
        ASSERT_TRUE(c.send(row.request));
        const bool head = row.request.rfind("HEAD", 0) == 0;
        const std::string got = c.next(head);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(headerOf(got, "Connection"), row.close ? "close" : "keep-alive");
        if (row.close) {
            EXPECT_TRUE(c.closes(1000));
            EXPECT_EQ(c.unread(), "");
        } else {
            ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\n\r\n"));
            EXPECT_EQ(bodyOf(c.next()), kPage);
        }
    }
    // A pipelined pair whose first request asks to close gets one answer.
    Client c(served_->port());
    ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\nGET /index.html HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyOf(c.next()), kPage);
    EXPECT_TRUE(c.closes(1000));
    EXPECT_EQ(c.unread(), "") << "one answer only";
}

TEST_F(FileSending, AFileChangedBetweenRequestsIsSentAsItIsNow) {
    const std::string small = patterned(1000, 1);
    const std::string large = patterned(100000, 2);
    const std::string path = served_->path("HMI/c.bin");
    struct Row {
        const char *name;
        std::string before;
        std::function<std::string()> change; // the content afterwards; "" none
    } rows[] = {
        {"rewritten, same size", small,
         [&] {
             const std::string now = patterned(1000, 3);
             writeFile(path, now);
             return now;
         }},
        {"grown past the buffer", small,
         [&] {
             writeFile(path, large);
             return large;
         }},
        {"shrunk below it", large,
         [&] {
             writeFile(path, small);
             return small;
         }},
        {"replaced by a rename", large,
         [&] {
             const std::string now = patterned(100000, 4);
             writeFile(path + ".new", now);
             fs::rename(path + ".new", path);
             return now;
         }},
        {"deleted", small,
         [&] {
             fs::remove(path);
             return std::string();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(path, row.before);
        Client c(served_->port());
        ASSERT_TRUE(c.send("GET /c.bin HTTP/1.1\r\n\r\n"));
        EXPECT_TRUE(bodyOf(c.next()) == row.before);
        const std::string now = row.change();
        ASSERT_TRUE(c.send("GET /c.bin HTTP/1.1\r\n\r\n"));
        const std::string got = c.next();
        if (now.empty()) {
            EXPECT_EQ(statusLine(got), "HTTP/1.1 404 Not Found");
            continue;
        }
        EXPECT_EQ(headerOf(got, "Content-Length"), std::to_string(now.size()));
        EXPECT_TRUE(bodyOf(got) == now);
    }
}
