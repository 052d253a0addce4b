/*
 * Plays a scripted TCP peer for client tests and counts the process's open descriptors. A
 * constructor binds and listens before it starts the worker thread, so the port is known and
 * connections can queue as soon as the object exists. That thread accepts one connection at a time
 * and plays it to its end before it takes the next; the requests it records pass to the test under
 * lock_, and the counters are atomic. The destructor sets stop_, joins the thread and closes the
 * held descriptors afterwards.
 */
#include "server/dataserver/fake_peer.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace srvtest {

namespace {

constexpr int kReadWaitMs = 3000;

// A listening socket on an ephemeral port of 127.0.0.1.
int listenOn(int *port, bool listening) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) std::abort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) std::abort();
    if (listening && listen(fd, 1024) != 0) std::abort();
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    *port = ntohs(a.sin_port);
    return fd;
}

// Returns 0 when the header has no such line. The leading line feed in the search keeps a longer
// name that ends the same way from matching, and 16 is the length of the searched text, so strtoul
// starts right behind the colon.
size_t contentLengthOf(const std::string &header) {
    std::string lower(header);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoul(lower.c_str() + at + 16, nullptr, 10));
}

bool sendAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take just part of the bytes, hence the loop; MSG_NOSIGNAL turns a client that
        // has gone into an error return instead of SIGPIPE.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

FakePeer::FakePeer(PeerMode mode, std::vector<AnswerPiece> answer, int connections)
    : mode_(mode), answer_(std::move(answer)), connections_(connections) {
    listenFd_ = listenOn(&port_, true);
    thread_ = std::thread([this] { run(); });
}

FakePeer::FakePeer(PeerScript script, int connections, bool keepOpen)
    : mode_(PeerMode::Answer), script_(std::move(script)), keepOpen_(keepOpen), connections_(connections) {
    listenFd_ = listenOn(&port_, true);
    thread_ = std::thread([this] { run(); });
}

FakePeer::~FakePeer() {
    stop_ = true;
    thread_.join();
    // held_ is filled by the worker thread without a lock, so it may be read here only after the
    // join.
    for (int fd : held_) close(fd);
    close(listenFd_);
}

std::string FakePeer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FakePeer::requests(size_t count) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (requests_.size() >= count ||
                std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kReadWaitMs))
                return requests_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FakePeer::run() {
    int served = 0;
    while (!stop_ && served < connections_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 20 ms limit lets the loop notice stop_ while no client connects.
        if (poll(&p, 1, 20) < 1) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++served;
        ++accepted_;
        play(fd);
    }
}

void FakePeer::play(int fd) {
    switch (mode_) {
    case PeerMode::Hold:
        held_.push_back(fd);
        return;
    case PeerMode::Reset: {
        if (!answer_.empty() && answer_[0].pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer_[0].pauseMs));
        // Lingering on with a time of 0 makes close send a reset instead of an orderly end.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd);
        ++reset_;
        return;
    }
    case PeerMode::Silent:
    case PeerMode::Answer:
        break;
    }
    std::string request;
    // An unfinished request is not recorded, but the answer is still sent.
    if (readRequest(fd, &request)) {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
    }
    if (mode_ == PeerMode::Silent) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        const std::vector<AnswerPiece> answer = script_ ? script_(request) : answer_;
        for (const AnswerPiece &piece : answer) {
            if (piece.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
            if (!sendAll(fd, piece.bytes)) break;
        }
        if (keepOpen_) {
            held_.push_back(fd);
            return;
        }
    }
    close(fd);
}

// The header up to its empty line and as many body bytes as its
// Content-Length announces; false when it did not arrive within the wait.
bool FakePeer::readRequest(int fd, std::string *request) {
    auto start = std::chrono::steady_clock::now();
    size_t need = std::string::npos;
    char buffer[8192];
    while (need == std::string::npos || request->size() < need) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kReadWaitMs)) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) < 1) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A client that closes early counts as read if some bytes had arrived.
        if (n <= 0) return !request->empty();
        request->append(buffer, static_cast<size_t>(n));
        if (need == std::string::npos) {
            size_t end = request->find("\r\n\r\n");
            size_t bare = request->find("\n\n");
            // The earlier of the two empty-line forms ends the header. need then covers header and
            // body: with CR LF CR LF at 30 and a Content-Length of 10 it is 30 + 4 + 10 = 44.
            if (bare != std::string::npos && (end == std::string::npos || bare < end))
                need = bare + 2 + contentLengthOf(request->substr(0, bare + 1));
            else if (end != std::string::npos)
                need = end + 4 + contentLengthOf(request->substr(0, end + 2));
        }
    }
    return true;
}

// Bound but not listening, so a connection attempt is refused.
RefusedPort::RefusedPort() { fd_ = listenOn(&port_, false); }

RefusedPort::~RefusedPort() { close(fd_); }

std::string RefusedPort::host() const { return "127.0.0.1:" + std::to_string(port_); }

// The count includes the descriptor that opendir itself holds, so compare two results rather than
// one with a fixed number; -1 means the folder could not be opened.
int openDescriptors() {
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

} // namespace srvtest
