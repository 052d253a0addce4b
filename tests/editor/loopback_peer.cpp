/*
 * Plays the server side of HTTP over plain sockets and builds the answer texts it sends. The
 * constructor opens the listener and starts acceptLoop, which hands each accepted connection to a
 * thread running serve; serve cuts requests out of the byte stream, records them and picks the
 * answer. One mutex guards the scripted answers, the responder, the recorded requests and the
 * socket list, while the stop flag and the connection count are atomic. An answer must be scripted
 * before its request arrives, because serve closes the connection when it finds none.
 */
#include "editor/loopback_peer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace lvltest {

namespace {

// The Content-Length of a request header, 0 when none.
size_t requestBodyLength(const std::string &header) {
    size_t at = 0;
    while ((at = header.find("\r\n", at)) != std::string::npos) {
        // Comparing just behind a CRLF skips the request line and ignores the name inside another
        // header's value. After the last CRLF the comparison meets the terminating null.
        at += 2;
        if (strncasecmp(header.c_str() + at, "content-length:", 15) == 0)
            return static_cast<size_t>(std::strtoul(header.c_str() + at + 15, nullptr, 10));
    }
    return 0;
}

} // namespace

LoopbackPeer::LoopbackPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 here, so bind takes a free one from the system and getsockname below reads
    // back which.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackPeer::~LoopbackPeer() {
    stop_ = true;
    // The acceptor ends first, so that no connection is added while the others are shut down. The
    // shutdown ends their reads, and the joins run without the lock because serve takes it on its
    // way out.
    acceptor_.join();
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : threads_) t.join();
    close(listener_);
}

std::string LoopbackPeer::host() const { return "127.0.0.1:" + std::to_string(port_); }

void LoopbackPeer::answer(Answer a) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.push_back(std::move(a));
}

void LoopbackPeer::answer(const std::string &bytes, End end) { answer(Answer{{{bytes, 0}}, end}); }

void LoopbackPeer::respond(std::function<Answer(const std::string &request)> responder) {
    std::lock_guard<std::mutex> hold(lock_);
    responder_ = std::move(responder);
}

std::vector<std::string> LoopbackPeer::requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

bool LoopbackPeer::waitForRequests(size_t n, int ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is tested before waiting, so requests that have already arrived return at
    // once; a timeout gives false.
    return arrived_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return requests_.size() >= n; });
}

void LoopbackPeer::acceptLoop() {
    while (!stop_) {
        pollfd p = {listener_, POLLIN, 0};
        // The short wait lets the loop see stop_ within about 20 ms when nobody connects.
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> hold(lock_);
        open_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackPeer::serve(int fd) {
    std::string pending;
    char buffer[4096];
    bool open = true;
    while (open && !stop_) {
        // One request: its header and the body it announces.
        size_t end;
        // For "POST / HTTP/1.1" with "Content-Length: 5", end is 34 and the request is complete at
        // 34 + 4 + 5 = 43 bytes. Bytes beyond that stay in pending for the next round.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos ||
               pending.size() < end + 4 + requestBodyLength(pending.substr(0, end + 4))) {
            pollfd p = {fd, POLLIN, 0};
            if (stop_) break;
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            pending.append(buffer, static_cast<size_t>(n));
        }
        // Must come before the length is taken, since end may still be npos here. A request cut
        // off halfway is not recorded.
        if (!open || stop_) break;
        const size_t length = end + 4 + requestBodyLength(pending.substr(0, end + 4));
        Answer a;
        bool have = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(pending.substr(0, length));
            if (!answers_.empty()) {
                a = answers_.front();
                answers_.pop_front();
                have = true;
            } else if (responder_) {
                // Runs with lock_ held, so a responder must not call this peer's locking methods:
                // the mutex is not recursive.
                a = responder_(requests_.back());
                have = true;
            }
        }
        arrived_.notify_all();
        pending.erase(0, length);
        if (!have) {
            shutdown(fd, SHUT_WR);
            break;
        }
        for (const Piece &piece : a.pieces) {
            if (piece.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
            // Without MSG_NOSIGNAL a client that has gone would end the test process with SIGPIPE.
            if (send(fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) break;
        }
        if (a.end == End::Reset) {
            // Lingering for zero seconds makes the close below send a reset instead of an orderly
            // end.
            const linger reset = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            open = false;
            break;
        }
        if (a.end == End::Close) {
            shutdown(fd, SHUT_WR);
            break;
        }
    }
    close(fd);
    std::lock_guard<std::mutex> hold(lock_);
    for (int &o : open_)
        if (o == fd) o = -1;
}

std::string httpAnswer(int status, const std::string &headers, const std::string &body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers;
    // A Content-Length given by the caller is kept, so a test can announce a length that differs
    // from the body.
    if (strcasestr(headers.c_str(), "transfer-encoding:") == nullptr &&
        strcasestr(headers.c_str(), "content-length:") == nullptr)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string chunked(const std::vector<std::string> &chunks) {
    std::string text;
    char size[16];
    for (const std::string &c : chunks) {
        // Sizes are hexadecimal: 26 bytes give "1a". An empty chunk would write the end mark and
        // finish the body early.
        std::snprintf(size, sizeof size, "%zx\r\n", c.size());
        text += size + c + "\r\n";
    }
    return text + "0\r\n\r\n";
}

std::string gzipOf(const std::string &text) {
    z_stream z = {};
    // 31 is the largest window, 15, plus 16 for a gzip wrapper instead of a zlib one.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // One call is enough, as the buffer has the size deflateBound gives and more.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace lvltest
