#include "server/core/srvr_task.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/lvsystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

SrvDbgFlags dbg_flags = {2u | 4u, MSG_NOSIGNAL};

uint32_t sta_rcv_cnt;
uint32_t sta_rcv_lucky;
uint32_t sta_rcv_failed;
uint32_t sta_snd_cnt;
uint32_t sta_snd_lucky;
uint32_t sta_snd_failed;
uint32_t sta_snd_loop;

namespace {

// poll of one socket up to timeoutMs, resumed with the time left after a
// signal. Returns poll's result and the events that occurred.
int waitFor(int socket, short events, uint32_t timeoutMs, short *revents) {
    const uint64_t deadline = SYS_getMonotonicMillis() + timeoutMs;
    for (;;) {
        struct pollfd p = {socket, events, 0};
        const uint64_t now = SYS_getMonotonicMillis();
        const uint64_t left = now >= deadline ? 0 : deadline - now;
        const int r = poll(&p, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        *revents = r > 0 ? p.revents : 0;
        return r;
    }
}

void printTimeoutOnce(uint32_t bit, const char *format, uint32_t ms) {
    if ((dbg_flags.once & bit) == 0 || VARN_getConsoleOutput() <= 1) return;
    dbg_flags.once &= ~bit;
    std::printf(format, static_cast<long>(ms));
}

// The pending error of a socket (read and cleared); 0 also when it cannot be
// read.
int pendingError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return 0;
    return error;
}

void failConnection(int error) { http.connError = error != 0 ? error : -1; }

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The most one sendfile call is asked for. Asked for more than the socket
// has room for, sendfile reads file pages ahead that it then cannot hand on
// and drops, to read them again on the next call: a quarter of a megabyte
// keeps that waste small while the calls stay few.
constexpr long kSendFileChunk = 256L << 10;

} // namespace

int SRV_recv(int socket, char *buffer, int length, int flags) {
    ++sta_rcv_cnt;
    if (length < 1) return 0;
    if (buffer == nullptr) return -1;
    const int first = static_cast<int>(recv(socket, buffer, static_cast<size_t>(length), flags));
    if (first > 0) {
        ++sta_rcv_lucky;
        return first;
    }
    printTimeoutOnce(2u, "### Receive timeout: %ld ms\n", app.soc_rcvtimeo_ms);
    short revents = 0;
    const int ready = waitFor(socket, POLLIN | POLLPRI, app.soc_rcvtimeo_ms, &revents);
    if (ready > 0 && (revents & POLLPRI) == 0) {
        // A pending error or hang-up makes the socket readable as well: the
        // second receive reports it.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const int second = static_cast<int>(recv(socket, buffer, static_cast<size_t>(length), flags));
            if (second < 0) {
                ++sta_rcv_failed;
                return -1;
            }
            return second;
        }
        return first < 0 ? -1 : first;
    }
    ++sta_rcv_failed;
    http.connError = -1;
    return -1;
}

int SRV_recvPending(int socket, char *buffer, int length, int flags) {
    if (length < 1 || buffer == nullptr) return SRV_RECV_NOTHING;
    ++sta_rcv_cnt;
    for (;;) {
        const ssize_t n = recv(socket, buffer, static_cast<size_t>(length), flags | MSG_DONTWAIT);
        if (n > 0) {
            ++sta_rcv_lucky;
            return static_cast<int>(n);
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SRV_RECV_NOTHING;
        ++sta_rcv_failed;
        return -1;
    }
}

namespace {

enum class Room { Ready, Failed, TimedOut };

// After a send that could not take everything: waits up to soc_sndtimeo_ms
// for room. Anything but Ready marks the connection failed.
Room awaitRoom(int socket) {
    const int error = pendingError(socket);
    if (error != 0) {
        failConnection(error);
        return Room::Failed;
    }
    ++sta_snd_loop;
    printTimeoutOnce(4u, "### Send timeout: %ld ms\n", app.soc_sndtimeo_ms);
    short revents = 0;
    const int ready = waitFor(socket, POLLOUT | POLLPRI, app.soc_sndtimeo_ms, &revents);
    if (ready <= 0 || (revents & POLLPRI) != 0) {
        ++sta_snd_failed;
        failConnection(pendingError(socket));
        return Room::TimedOut;
    }
    if ((revents & POLLOUT) == 0) { // an error or hang-up without room to write
        ++sta_snd_failed;
        failConnection(pendingError(socket));
        return Room::Failed;
    }
    return Room::Ready;
}

} // namespace

int SRV_send(int socket, const char *buffer, int length, int flags) {
    ++sta_snd_cnt;
    if (length < 1) return 0;
    if (buffer == nullptr) {
        failConnection(-1);
        return -1;
    }
    flags |= MSG_NOSIGNAL;
    ssize_t r = send(socket, buffer, static_cast<size_t>(length), flags);
    if (r == length) {
        ++sta_snd_lucky;
        return length;
    }
    int sent = r > 0 ? static_cast<int>(r) : 0;
    if (r < 0 && !transient(errno)) {
        ++sta_snd_failed;
        failConnection(errno);
        return 0;
    }
    while (sent < length) {
        const Room room = awaitRoom(socket);
        if (room == Room::TimedOut) return -1;
        if (room == Room::Failed) return sent;
        r = send(socket, buffer + sent, static_cast<size_t>(length - sent), flags);
        if (r > 0) {
            sent += static_cast<int>(r);
        } else if (r == 0 || !transient(errno)) {
            ++sta_snd_failed;
            failConnection(r < 0 ? errno : -1);
            return sent;
        }
    }
    return length;
}

namespace {

// sendfile has no MSG_NOSIGNAL: SIGPIPE is held back on the calling thread
// while it runs, and one that a closed peer raised is taken off again.
class PipeSignalHeld {
  public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalHeld() {
        if (raised_) {
            const struct timespec none = {0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;
    void raised() { raised_ = true; }

  private:
    sigset_t pipe_;
    sigset_t old_;
    bool raised_ = false;
};

} // namespace

long SRV_sendFile(int socket, int fd, long offset, long count) {
    ++sta_snd_cnt;
    if (count < 1) return 0;
    PipeSignalHeld held;
    long sent = 0;
    for (bool first = true;; first = false) {
        off_t at = static_cast<off_t>(offset + sent);
        const ssize_t r = sendfile(socket, fd, &at, static_cast<size_t>(std::min(count - sent, kSendFileChunk)));
        if (r > 0) {
            sent += r;
            if (sent < count) continue;
            if (first) ++sta_snd_lucky;
            return sent;
        }
        if (r == 0) return sent; // the file ended early
        if (errno == EINTR) continue;
        if (!transient(errno)) {
            if (errno == EPIPE) held.raised();
            ++sta_snd_failed;
            failConnection(errno);
            return sent;
        }
        if (awaitRoom(socket) != Room::Ready) return sent;
    }
}
