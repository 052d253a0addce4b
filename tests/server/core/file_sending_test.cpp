// The real VarnWebServer on 127.0.0.1: the request's Connection header.
#include "server/served.h"

#include <gtest/gtest.h>

#include <string>

using namespace srvtest;

namespace {

class FileSending : public SharedServed<FileSending> {};

const char kPage[] = "<html>hi</html>";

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
