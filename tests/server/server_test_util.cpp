/*
 * Starts programs as child processes in folders of their own and watches them from outside,
 * through exit status, output files, a log file and local TCP sockets, with file, text and timing
 * helpers beside that. A typical run takes a temporary folder, copies the server into it, picks a
 * port, forks and execs the program, polls its log until a wanted text appears, then signals it
 * and collects its status. Time-outs given to the waiting functions are stretched by one factor
 * read from the environment. Child processes and temporary folders belong to objects whose
 * destructors kill or remove them.
 */
#include "server/server_test_util.h"

#ifndef VARN_TEST_UTIL_WITHOUT_SERVER
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/logger.h"
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace srvtest {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ExitStatus statusOf(int raw) {
    ExitStatus s;
    s.finished = true;
    if (WIFEXITED(raw)) {
        s.exited = true;
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signal = WTERMSIG(raw);
    }
    return s;
}

// Waits for a child up to the time-out; kills it when it is still running.
ExitStatus reap(pid_t pid, int timeoutMs, std::chrono::steady_clock::time_point start) {
    int raw = 0;
    for (;;) {
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            ExitStatus s = statusOf(raw);
            s.seconds = secondsSince(start);
            return s;
        }
        // With no child to collect, for example after it was already waited for, the caller gets a
        // default status instead of an endless loop.
        if (r < 0 && errno != EINTR) return ExitStatus{};
        if (secondsSince(start) * 1000 > timeoutMs) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie. The
            // raw status is dropped: a time-out is told from a real end by `finished`, which only
            // statusOf sets.
            waitpid(pid, &raw, 0);
            ExitStatus s;
            s.seconds = secondsSince(start);
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Words of VARN_TEST_EMULATOR: the program (and its options) that runs a
// program of the build on this machine, empty when it runs natively.
std::vector<std::string> emulatorWords() {
    std::vector<std::string> words;
    const char *text = std::getenv("VARN_TEST_EMULATOR");
    if (text == nullptr) return words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

} // namespace

double timeScale() {
    // The environment is read once, on the first call; changing it later has no effect. Text that
    // is no number parses as 0 and, like 0.5, yields 1.0, so the factor never shortens a time-out.
    static const double scale = [] {
        const char *text = std::getenv("VARN_TEST_TIME_SCALE");
        double f = text != nullptr ? std::strtod(text, nullptr) : 1.0;
        return f >= 1.0 ? f : 1.0;
    }();
    return scale;
}

// With a factor of 2.5, 3000 becomes 7500. A product beyond the int range is capped at the largest
// int, since converting it would be undefined.
int scaledMs(int ms) {
    double scaled = ms * timeScale();
    return scaled < 2147483647.0 ? static_cast<int>(scaled) : 2147483647;
}

bool emulated() { return !emulatorWords().empty(); }

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "varntest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of
    // the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) std::abort();
    path_ = fs::canonical(buf.data()).string();
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away rights on the folder itself; without them its entries could not
    // be removed. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string, which lets a log be polled before it
// exists.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void copyFile(const std::string &from, const std::string &to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", "" and
// "b". A carriage return stays at the end of its line.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool inOrder(const std::string &haystack, const std::vector<std::string> &needles) {
    size_t at = 0;
    for (const std::string &n : needles) {
        size_t found = haystack.find(n, at);
        if (found == std::string::npos) return false;
        // The search goes on behind the match, so needles may not share characters: "ab" then "bc"
        // is not found in "abc".
        at = found + n.size();
    }
    return true;
}

size_t countOf(const std::string &haystack, const std::string &needle) {
    size_t n = 0;
    // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    timeoutMs = scaledMs(timeoutMs);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (condition()) return true;
        // One last check after the deadline catches a condition that came true during the sleep.
        if (secondsSince(start) * 1000 > timeoutMs) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ExitStatus runForked(const std::function<int()> &body, int timeoutMs) {
    // Text still buffered at the fork would exist in both processes and be written twice, once by
    // the child's own flush.
    std::fflush(stdout);
    std::fflush(stderr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips the exit handlers and static destructors copied from the parent. Only the
        // low eight bits of the code reach the parent, so 256 arrives as 0.
        _exit(code);
    }
    if (pid < 0) return ExitStatus{};
    return reap(pid, scaledMs(timeoutMs), start);
}

ServerProcess::ServerProcess(const std::string &exe, const std::string &folder,
                             const std::vector<std::string> &args, const std::vector<std::string> &env,
                             const std::string &input)
    : folder_(folder), logFolder_(fs::path(exe).parent_path().string()) { // the executable's folder
    // Under emulation the emulator runs the program: a foreign executable
    // cannot be started directly.
    std::vector<std::string> command = emulatorWords();
    command.push_back(exe);
    command.insert(command.end(), args.begin(), args.end());
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // From here relative paths, including those of `exe` and `input`, resolve against
        // `folder`. Failures before the exec end with 126 and a failed exec with 127, which the
        // parent sees as ordinary exit codes.
        if (chdir(folder.c_str()) != 0) _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        if (!input.empty()) {
            int in = open(input.c_str(), O_RDONLY);
            if (in < 0) _exit(126);
            dup2(in, 0);
        }
        for (const std::string &e : env) putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        for (const std::string &a : command) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        int raw;
        waitpid(pid_, &raw, 0);
    }
}

std::string ServerProcess::out() const { return readFile(folder_ + "/stdout.txt"); }
std::string ServerProcess::err() const { return readFile(folder_ + "/stderr.txt"); }
std::string ServerProcess::log() const { return readFile(logFolder_ + "/VarnWebServ_log.txt"); }

bool ServerProcess::waitForLog(const std::string &text, int timeoutMs) const {
    return waitUntil([&] { return log().find(text) != std::string::npos; }, timeoutMs);
}

// Once the child is reaped, the system may give its pid to another process, so no signal is sent
// after that.
void ServerProcess::signal(int sig) const {
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

ExitStatus ServerProcess::wait(int timeoutMs) {
    if (pid_ <= 0 || reaped_) return ExitStatus{};
    ExitStatus s = reap(pid_, scaledMs(timeoutMs), std::chrono::steady_clock::now());
    // Set after a time-out as well, because reap has then killed and collected the child. A second
    // wait returns a default status.
    reaped_ = true;
    return s;
}

bool runToolProgram(const std::string &exe, const std::vector<std::string> &args, int timeoutMs) {
    TempDir scratch;
    ServerProcess program(exe, scratch.path(), args);
    const ExitStatus status = program.wait(timeoutMs);
    return status.exited && status.code == 0;
}

#ifndef VARN_TEST_UTIL_WITHOUT_SERVER
std::string serverExe() { return VARN_SERVER_EXE; }

// Each folder gets its own copy because ServerProcess looks for the log beside the executable;
// servers in different folders thus have separate logs.
std::string installServer(const std::string &folder) {
    std::string to = folder + "/VarnWebServer";
    copyFile(serverExe(), to);
    return to;
}

namespace {

// Whether a listening socket could take the port now (no SO_REUSEADDR, so a
// connection of the port in TIME_WAIT counts as taken); port 0: the
// system's choice. The port, or -1.
int bindablePort(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    int got = -1;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &length) == 0)
        got = ntohs(address.sin_port);
    close(fd);
    return got;
}

// The first port that the system gives to outgoing connections.
int firstEphemeralPort() {
    int low = 32768, high = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> low >> high)) low = 32768;
    return low;
}

} // namespace

int freePort() {
    // A port of the system's ephemeral range, free when chosen, can become
    // the local port of any outgoing connection before the server binds it:
    // many at once on a busy machine. Below that range only another test
    // picking the same port at the same moment takes it.
    constexpr int kFrom = 10000;
    const int to = firstEphemeralPort();
    // With a first ephemeral port of 32768 the choice is 10000 to 32767. Where fewer than 1000
    // ports lie below the range, or 200 tries fail, the system chooses; the result can be -1. The
    // port is not held, so the caller should bind it soon.
    if (to - kFrom >= 1000) {
        // Mixing the pid with the clock gives test processes started together different sequences.
        thread_local std::mt19937 pick(static_cast<unsigned>(getpid()) * 2654435761u ^
                                 static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::uniform_int_distribution<int> port(kFrom, to - 1);
        for (int tries = 0; tries < 200; ++tries) {
            const int p = port(pick);
            if (bindablePort(p) == p) return p;
        }
    }
    return bindablePort(0);
}

int connectLocal(int port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connecting, because the TCP window scale is settled during the handshake.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a
        // SIGPIPE that would end the test process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string readUpTo(int fd, size_t count, int timeoutMs, bool *closed) {
    timeoutMs = scaledMs(timeoutMs);
    std::string out;
    if (closed != nullptr) *closed = false;
    auto start = std::chrono::steady_clock::now();
    while (out.size() < count) {
        // The time-out covers the whole read, not each poll: of 3000 ms, 1800 are left after 1200.
        int left = timeoutMs - static_cast<int>(secondsSince(start) * 1000);
        if (left <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[65536];
        // Never asks for more than is still wanted, so bytes beyond `count` stay in the socket for
        // the next read.
        size_t want = std::min(sizeof buf, count - out.size());
        ssize_t n = recv(fd, buf, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Reports end of stream or a receive error; a time-out or a full count leaves it
            // false.
            if (closed != nullptr) *closed = true;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool peerCloses(int fd, int timeoutMs) {
    bool closed = false;
    // The largest size_t as count means that only the peer's end or the time-out stops the
    // reading.
    readUpTo(fd, static_cast<size_t>(-1), timeoutMs, &closed);
    return closed;
}

std::string setUpLogger(const std::string &appFolder, int debugLevel) {
    if (hSCADA_LOGGERMutex == nullptr) SYS_createMutex(&hSCADA_LOGGERMutex);
    log_closeFile();
    VARN_initSettings();
    VARN_setDebugLevel(debugLevel);
    EW_setAppPath((appFolder + "/").c_str());
    return appFolder + "/" + app.log_file;
}
#endif

CaptureFd::CaptureFd(int fd) : fd_(fd) {
    char name[] = "/tmp/varncapture.XXXXXX";
    int tmp = mkstemp(name);
    path_ = name;
    // Flushing first sends text buffered earlier to the old target, not into the capture.
    std::fflush(fd == 1 ? stdout : stderr);
    saved_ = dup(fd);
    dup2(tmp, fd);
    close(tmp);
}

CaptureFd::~CaptureFd() { finish(); }

// The flush must come before the descriptor is restored, or buffered text would miss the file.
// Later calls, the destructor's included, return the stored text and touch nothing.
std::string CaptureFd::finish() {
    if (finished_) return text_;
    finished_ = true;
    std::fflush(fd_ == 1 ? stdout : stderr);
    dup2(saved_, fd_);
    close(saved_);
    text_ = readFile(path_);
    unlink(path_.c_str());
    return text_;
}

} // namespace srvtest
