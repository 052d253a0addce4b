// The real VarnWebServer on 127.0.0.1: the request's Connection header, files
// on either side of the output buffer's size sent byte for byte (the large
// ones straight from the file), files that change between requests, a file
// cut short while it is being sent, and a folder's permissions or a mount
// over it taking effect within a second while its file stays in demand.
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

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

// Root reads every folder whatever its permissions. Dropped from the bounding
// set of this (forked) process, the capabilities that allow it are gone for
// every program it starts. False when they could not be dropped.
bool dropFileCapabilities() {
    if (prctl(PR_CAPBSET_READ, CAP_DAC_OVERRIDE, 0, 0, 0) <= 0 && prctl(PR_CAPBSET_READ, CAP_DAC_READ_SEARCH, 0, 0, 0) <= 0)
        return true;
    return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// Asks for the path every 100 ms for 2 s after `change` ran; every request
// begun a second or more after it must get `after` (its body, or "404").
// Returns the number of late answers, printing them.
int lateAnswers(int port, const std::string &path, const std::function<void()> &change, const std::string &after) {
    using Clock = std::chrono::steady_clock;
    const auto changed = Clock::now();
    change();
    int late = 0;
    for (auto at = changed; at - changed < std::chrono::milliseconds(2000); at += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_until(at);
        const auto asked = Clock::now();
        const GetReply reply = getReply(port, path);
        const std::string got = reply.status == 200 ? reply.body : std::to_string(reply.status);
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(asked - changed).count());
        if (ms >= 1000 && got != after) {
            std::fprintf(stderr, "%s asked %ld ms after the change answered [%s], not [%s]\n", path.c_str(), ms,
                         got.c_str(), after.c_str());
            ++late;
        }
    }
    return late;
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

TEST_F(FileSending, FilesAroundTheBufferSizeByteForByte) {
    for (const size_t size : {size_t{10} * 1024 * 1024, size_t{2920}, size_t{2921}, size_t{0}, size_t{2700}}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        const std::string content = patterned(size, static_cast<uint32_t>(size));
        served_->put(name, content);
        Client c(served_->port());
        ASSERT_TRUE(c.send("GET /" + name + " HTTP/1.1\r\n\r\n"));
        const std::string got = c.next(false, 10000);
        ASSERT_EQ(statusLine(got), "HTTP/1.1 200 OK");
        EXPECT_EQ(headerOf(got, "Content-Length"), std::to_string(size));
        EXPECT_TRUE(bodyOf(got) == content) << "body of " << bodyOf(got).size() << " bytes";
        const std::string head = got.substr(0, got.size() - size);

        ASSERT_TRUE(c.send("HEAD /" + name + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(undated(c.next(true)), undated(head));
        const std::string modified = headerOf(got, "Last-Modified");
        ASSERT_FALSE(modified.empty());
        ASSERT_TRUE(c.send("GET /" + name + " HTTP/1.1\r\nIf-Modified-Since: " + modified + "\r\n\r\n"));
        EXPECT_EQ(statusLine(c.next()), "HTTP/1.1 304 Not Modified");
        // Nothing stray between the answers: the next one is whole.
        ASSERT_TRUE(c.send("GET /index.html HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(bodyOf(c.next()), kPage);
        EXPECT_EQ(c.unread(), "");
    }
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

TEST_F(FileSending, TheFirstBytesOfShortFilesNameTheirCharsetAndEncoding) {
    struct Row {
        const char *name;
        std::string content;
        const char *type;
        const char *encoding;
    } rows[] = {
        {"e.csv", "", "text/csv", ""},
        {"one.txt", "a", "text/txt", ""},
        {"le.csv", "\xFF\xFE", "text/csv; charset=utf-16LE", ""},
        {"be.csv", "\xFE\xFF", "text/csv; charset=utf-16BE", ""},
        {"half.txt", "\xEF\xBB", "text/txt", ""},
        {"bom.txt", "\xEF\xBB\xBF", "text/plain; charset=utf-8", ""},
        {"bomtext.txt", "\xEF\xBB\xBFtext", "text/plain; charset=utf-8", ""},
        {"z.js.gz", "\x1F\x8B\x08", "application/javascript", "gzip"},
        {"zz.js.gz", "\x1F\x8B", "application/javascript", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        served_->put(row.name, row.content);
        Client c(served_->port());
        ASSERT_TRUE(c.send(std::string("GET /") + row.name + " HTTP/1.1\r\n\r\n"));
        const std::string got = c.next();
        EXPECT_EQ(headerOf(got, "Content-Type"), row.type);
        EXPECT_EQ(headerOf(got, "Content-Encoding"), row.encoding);
        EXPECT_EQ(headerOf(got, "Content-Length"), std::to_string(row.content.size()));
        EXPECT_TRUE(bodyOf(got) == row.content);
        ASSERT_TRUE(c.send(std::string("HEAD /") + row.name + " HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(headerOf(c.next(true), "Content-Type"), row.type);
    }
}

TEST_F(FileSending, AFileCutShortWhileSentClosesAfterTheBytesItHad) {
    const size_t size = 10 * 1024 * 1024;
    const size_t cut = 4 * 1024 * 1024; // far beyond what the server can send ahead
    const std::string content = patterned(size, 5);
    served_->put("cut.bin", content);
    const int fd = connectLocal(served_->port(), 16384);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /cut.bin HTTP/1.1\r\n\r\n"));
    // The answer has begun; the client reads no more until the file is cut.
    std::string got = readUpTo(fd, 1, 5000);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(truncate(served_->path("HMI/cut.bin").c_str(), static_cast<off_t>(cut)), 0);
    bool closed = false;
    got += readUpTo(fd, size + 1000, 10000, &closed);
    close(fd);
    EXPECT_TRUE(closed) << "the connection must end";
    const size_t at = got.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(headerOf(got.substr(0, at + 2), "Content-Length"), std::to_string(size));
    const std::string body = got.substr(at + 4);
    EXPECT_EQ(body.size(), cut);
    EXPECT_TRUE(body == content.substr(0, cut));
    // The server goes on serving.
    EXPECT_EQ(getReply(served_->port(), "/cut.bin").body.size(), cut);
}

// A file asked for again and again is served from a kept descriptor; a
// change of its folder's permissions, or a mount over its folder, must still
// count within a second, however often it is asked for.
TEST(FileSendingPermissions, AFoldersChangeCountsWithinASecondUnderSteadyDemand) {
    const ExitStatus status = runForked(
        [] {
            if (!dropFileCapabilities()) return 10;
            // A mount namespace of its own, when allowed, for the mount case.
            const bool mounts = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
            Served served(kServicesOff, "");
            if (!served.started()) return 11;
            served.put("sub/f.txt", "old");
            const int port = served.port();
            // Steady demand before the change: the descriptor is kept.
            for (int i = 0; i < 10; ++i) {
                if (getReply(port, "/sub/f.txt").body != "old") return 12;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const std::string sub = served.path("HMI/sub");
            int late = lateAnswers(port, "/sub/f.txt", [&] { fs::permissions(sub, fs::perms::none); }, "404");
            // A name never served before shows that the server cannot pass
            // the folder's permissions.
            if (getReply(port, "/sub/g.txt").status != 404) late += 100;
            fs::permissions(sub, fs::perms::owner_all);
            if (mounts) {
                served.put("sub/f.txt", "old");
                served.put("../other/f.txt", "new");
                for (int i = 0; i < 10; ++i) {
                    if (getReply(port, "/sub/f.txt").body != "old") return 13;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                const std::string other = served.path("other");
                late += lateAnswers(
                    port, "/sub/f.txt",
                    [&] {
                        if (mount(other.c_str(), sub.c_str(), nullptr, MS_BIND, nullptr) != 0) std::perror("mount");
                    },
                    "new");
                umount2(sub.c_str(), MNT_DETACH);
            } else {
                std::fprintf(stderr, "no mount namespace of its own: the mount case is left out\n");
            }
            return late == 0 ? 0 : 1;
        },
        30000);
    ASSERT_TRUE(status.exited) << "the child did not end";
    ASSERT_NE(status.code, 10) << "the capabilities that pass folder permissions could not be dropped";
    ASSERT_NE(status.code, 11) << "the server did not start";
    EXPECT_EQ(status.code, 0) << "a late answer (see above), or the file was not served before the change";
}
