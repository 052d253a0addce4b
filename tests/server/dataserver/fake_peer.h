// A fake HTTP peer on 127.0.0.1 for the tests of the server's HTTP client:
// it accepts connections one after another on a port of its own and plays
// the same part on each, recording the requests it read.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srvtest {

enum class PeerMode {
    Answer, // read the request, send the answer's pieces, close
    Silent, // read the request, say nothing until the peer is destroyed
    Reset,  // close with a reset, reading nothing (after the first piece's pause)
    Hold,   // accept and keep the connection open, reading nothing
};

struct AnswerPiece {
    std::string bytes;
    int pauseMs = 0; // before the piece
};

// The answer of a scripted peer to one request (header and body as read).
using PeerScript = std::function<std::vector<AnswerPiece>(const std::string &request)>;

class FakePeer {
  public:
    // Answers each request by the script; with keepOpen the connection stays
    // open after the answer (until the peer is destroyed).
    FakePeer(PeerScript script, int connections, bool keepOpen = false);
    // Serves `connections` connections, then stops accepting.
    FakePeer(PeerMode mode, std::vector<AnswerPiece> answer = {}, int connections = 1);
    ~FakePeer();
    FakePeer(const FakePeer &) = delete;
    FakePeer &operator=(const FakePeer &) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string host() const;
    // The requests read so far, after waiting up to 3 s for `count` of them
    // (header and Content-Length body, as the bytes arrived).
    std::vector<std::string> requests(size_t count = 1);
    // Connections accepted so far.
    int accepted() const { return accepted_; }
    // Connections reset so far (Reset mode).
    int reset() const { return reset_; }

  private:
    void run();
    bool readRequest(int fd, std::string *request);
    void play(int fd);

    PeerMode mode_;
    std::vector<AnswerPiece> answer_;
    PeerScript script_;
    bool keepOpen_ = false;
    int connections_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> reset_{0};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
    std::thread thread_;
};

// A port of 127.0.0.1 on which nothing listens (kept bound while the object
// lives, so no other test takes it).
class RefusedPort {
  public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort &) = delete;
    RefusedPort &operator=(const RefusedPort &) = delete;
    std::string host() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The descriptors the process has open.
int openDescriptors();

} // namespace srvtest
