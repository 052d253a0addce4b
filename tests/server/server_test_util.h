// Helpers of the server's tests: temporary folders, files, the real
// VarnWebServer in a folder of its own, forked children, and the logger
// pointed at a temporary application folder.
//
// Tests that do not link the server (the editor library's) compile this
// with VARN_TEST_UTIL_WITHOUT_SERVER: everything but serverExe,
// installServer and setUpLogger.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace srvtest {

// A fresh folder below the system's temporary folder, removed with all its
// contents at the end of the scope. path() has no trailing '/'.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
bool fileExists(const std::string &path);
// Copies a file, keeping its permission bits.
void copyFile(const std::string &from, const std::string &to);
// Every line of the text (without the line feed).
std::vector<std::string> lines(const std::string &text);
// Whether the texts appear in the haystack in this order.
bool inOrder(const std::string &haystack, const std::vector<std::string> &needles);
size_t countOf(const std::string &haystack, const std::string &needle);

// The factor of every deadline below (VARN_TEST_TIME_SCALE, at least 1):
// an emulated run waits that many times longer before it gives up. It never
// changes what a test asserts, only how long it waits for it.
double timeScale();
int scaledMs(int ms);
// Whether the tests run under user-mode emulation (VARN_TEST_EMULATOR set):
// only for a fault of the emulator itself, never to pass over one of ours.
bool emulated();

// Polls the condition every 10 ms until it holds or the (scaled) time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

// The result of a child process.
struct ExitStatus {
    bool finished = false; // false: still running at the time-out (killed)
    bool exited = false;
    int code = -1;         // exit status when exited
    int signal = 0;        // terminating signal when killed by one
    double seconds = 0;    // run time
};

// Runs body in a forked child and ends it with its result as exit status.
// The child gets no core file. Killed with SIGKILL after timeoutMs.
ExitStatus runForked(const std::function<int()> &body, int timeoutMs);

// The real server program (or another program of the build) copied into a
// folder and run there (working directory = that folder), standard output
// and error into files of the folder. The destructor kills a server that
// still runs.
class ServerProcess {
  public:
    // exe: the program to run (usually a copy in folder); env: extra
    // "NAME=value" entries; input: a file for its standard input (none:
    // the test's own).
    ServerProcess(const std::string &exe, const std::string &folder, const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {}, const std::string &input = "");
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const;
    std::string err() const;
    // The log file of the application folder.
    std::string log() const;
    bool waitForLog(const std::string &text, int timeoutMs) const;
    void signal(int sig) const;
    ExitStatus wait(int timeoutMs);

  private:
    std::string folder_;
    std::string logFolder_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs a program of the build to its end (through the emulator under
// emulation, never through a shell) in a scratch folder of its own; true
// when it exited with status 0 within the (scaled) time.
bool runToolProgram(const std::string &exe, const std::vector<std::string> &args, int timeoutMs);

// The server binary and the test libraries of the build (from the build
// system), and a copy of the server in a folder.
std::string serverExe();
std::string installServer(const std::string &folder);

// --- Sockets on 127.0.0.1 --------------------------------------------------------
// A host name that never resolves and whose lookup stays on this machine:
// an empty label cannot be put into a DNS query, so the resolver fails it
// at once (after the hosts file), where a well-formed but unknown name
// would be asked of the configured name server (possibly another machine,
// or a time-out on one without a network).
inline constexpr const char kUnresolvableHost[] = "no-such-host..invalid";

// A TCP port that nothing is bound to right now, taken below the range of
// the ports of outgoing connections when there is room (else the system's
// choice).
int freePort();
// A connected, blocking socket to 127.0.0.1:port, or -1. A receiveBuffer
// above 0 fixes the socket's receive buffer (SO_RCVBUF) before the
// connection, so that a server cannot send far ahead of what is read.
int connectLocal(int port, int receiveBuffer = 0);
// Sends all bytes; false when the connection failed.
bool sendAll(int fd, const std::string &bytes);
// Reads until `count` bytes arrived, the peer closed or the time is up.
// *closed (when given) tells whether the peer closed (end of stream or reset).
std::string readUpTo(int fd, size_t count, int timeoutMs, bool *closed = nullptr);
// Whether the peer closes within the time (reading and dropping any bytes).
bool peerCloses(int fd, int timeoutMs);

// Points the server's logger at a temporary application folder: defaults,
// the folder as AppPath, the logger mutex, the log file closed. Returns the
// log file's path.
std::string setUpLogger(const std::string &appFolder, int debugLevel = 1);

// Captures what the calling process writes to a file descriptor (1 or 2).
class CaptureFd {
  public:
    explicit CaptureFd(int fd);
    ~CaptureFd();
    CaptureFd(const CaptureFd &) = delete;
    CaptureFd &operator=(const CaptureFd &) = delete;
    // Restores the descriptor and returns what was written.
    std::string finish();

  private:
    int fd_;
    int saved_ = -1;
    std::string path_;
    bool finished_ = false;
    std::string text_;
};

} // namespace srvtest
