// A scripted HTTP peer on 127.0.0.1 for the library's client tests: it
// records every request byte for byte (up to its empty line, and the body
// its Content-Length announces) and answers each with the next scripted
// answer: pieces written one by one after their delays, then the
// connection kept, closed or reset. A request that finds no answer left is
// answered by a close. Each connection runs on a thread of its own, so
// several can be open at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lvltest {

class LoopbackPeer {
  public:
    enum class End { Keep, Close, Reset };
    struct Piece {
        std::string bytes;
        int delayMs = 0; // before the piece is written
    };
    struct Answer {
        std::vector<Piece> pieces;
        End end = End::Keep;
    };

    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    int port() const { return port_; }
    // "127.0.0.1:port"
    std::string host() const;
    void answer(Answer a);
    // One answer written in one piece.
    void answer(const std::string &bytes, End end = End::Keep);
    // Answers computed from each request once the scripted ones are used
    // up (null: close, as without a responder); a peer that plays a server.
    void respond(std::function<Answer(const std::string &request)> responder);
    std::vector<std::string> requests() const;
    int connections() const { return connections_.load(); }
    // Waits (at most ms) until n requests have arrived.
    bool waitForRequests(size_t n, int ms = 2000) const;

  private:
    void acceptLoop();
    void serve(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::deque<Answer> answers_;
    std::function<Answer(const std::string &)> responder_;
    std::vector<std::string> requests_;
    std::vector<std::thread> threads_;
    std::vector<int> open_;
    std::thread acceptor_;
};

// A complete answer: status line, headers (each ending "\r\n") and body,
// with a Content-Length unless the headers name a transfer coding.
std::string httpAnswer(int status, const std::string &headers, const std::string &body);
// Chunks of the given sizes' texts and the last chunk.
std::string chunked(const std::vector<std::string> &chunks);
// The text as one gzip member.
std::string gzipOf(const std::string &text);

} // namespace lvltest
