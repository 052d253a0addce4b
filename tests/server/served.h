// The real VarnWebServer in a temporary application and HMI folder, and a
// keep-alive client of it: the helpers of the black-box HTTP tests.
#pragma once

#include "server/http_conn.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace srvtest {

inline const char kBanner[] = "Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM)";
inline const std::regex kDate("(Date|Last-Modified): [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");

inline std::string undated(const std::string &text) { return std::regex_replace(text, kDate, "$1: <date>"); }

inline std::string settingsFile(const std::string &children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VarnWebServ>\r\n<version>114</version>\r\n" + children +
           "</VarnWebServ>\r\n";
}

// One connection to the server, reading its replies one at a time.
class Client {
  public:
    explicit Client(int port) : fd_(connectLocal(port)) {}
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    bool send(const std::string &bytes) { return sendAll(fd_, bytes); }
    // One request and its whole reply ("" when it could not be sent).
    std::string ask(const std::string &request) { return send(request) ? next() : ""; }
    void halfClose() { shutdown(fd_, SHUT_WR); }
    // The next whole reply ("" when none came in time); head: no body.
    std::string next(bool head = false, int timeoutMs = 3000) {
        for (;;) {
            std::string copy = buffer_;
            ParsedReply parsed;
            if (takeReply(copy, head, &parsed) && (parsed.contentLength >= 0 || head || parsed.code < 200 ||
                                                   parsed.code == 304 || closed_)) {
                const std::string whole = buffer_.substr(0, buffer_.size() - copy.size());
                buffer_ = copy;
                return whole;
            }
            if (closed_) return "";
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, scaledMs(timeoutMs)) <= 0) return "";
            char more[65536];
            const ssize_t n = recv(fd_, more, sizeof more, 0);
            if (n <= 0)
                closed_ = true;
            else
                buffer_.append(more, static_cast<size_t>(n));
        }
    }
    // Whether the server closes the connection (anything unread is dropped).
    bool closes(int timeoutMs = 3000) { return closed_ || peerCloses(fd_, timeoutMs); }
    const std::string &unread() const { return buffer_; }

  private:
    int fd_;
    std::string buffer_;
    bool closed_ = false;
};

inline std::string statusLine(const std::string &reply) { return reply.substr(0, reply.find("\r\n")); }
inline std::string bodyOf(const std::string &reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}
inline std::string headerOf(const std::string &reply, const std::string &name) {
    const size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + 4 + name.size();
    return reply.substr(from, reply.find("\r\n", from) - from);
}

// The status code and body of one GET on a connection of its own (0 and ""
// when no whole reply came in time).
struct GetReply {
    int status = 0;
    std::string body;
};

inline GetReply getReply(int port, const std::string &path, int timeoutMs = 3000) {
    GetReply reply;
    Client client(port);
    if (!client.send("GET " + path + " HTTP/1.1\r\n\r\n")) return reply;
    const std::string whole = client.next(false, timeoutMs);
    if (whole.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(whole.c_str() + 9);
    reply.body = bodyOf(whole);
    return reply;
}

// The server in a folder of its own, started with the settings, the
// authentication file (when given) and the HMI files.
class Served {
  public:
    // env: extra "NAME=value" entries of the server's environment; prepare
    // (when given) writes further files into the folder before the start.
    Served(const std::string &settings, const std::string &auth, const std::vector<std::string> &args = {},
           const std::vector<std::string> &env = {},
           const std::function<void(const Served &)> &prepare = nullptr) {
        writeFile(dir_.file("VarnWebServ.xml"), settingsFile(settings));
        if (!auth.empty()) writeFile(dir_.file("http_auth.ini"), auth);
        std::filesystem::create_directories(dir_.file("HMI"));
        if (prepare) prepare(*this);
        port_ = freePort();
        std::vector<std::string> all = {std::to_string(port_)};
        all.insert(all.end(), args.begin(), args.end());
        exe_ = installServer(dir_.path());
        server_ = std::make_unique<ServerProcess>(exe_, dir_.path(), all, env);
        started_ = server_->waitForLog("VARN: Started\n", 5000);
    }
    ~Served() {
        if (!stopped_) stop(SIGTERM);
    }
    // Sends the signal and waits for the end.
    ExitStatus stop(int sig) {
        stopped_ = true;
        server_->signal(sig);
        return server_->wait(5000);
    }
    bool started() const { return started_; }
    int port() const { return port_; }
    std::string path(const std::string &name) const { return dir_.file(name); }
    void put(const std::string &name, const std::string &content) const {
        std::filesystem::path p = dir_.file("HMI/" + name);
        std::filesystem::create_directories(p.parent_path());
        writeFile(p.string(), content);
    }
    std::string log() const { return server_->log(); }
    bool waitForLog(const std::string &text) const { return server_->waitForLog(text, 3000); }
    std::string out() const { return server_->out(); }
    // One request on a connection of its own.
    std::string ask(const std::string &request, bool head = false) const {
        Client c(port_);
        c.send(request);
        return c.next(head);
    }
    std::string get(const std::string &path, const std::string &headers = "") const {
        return ask("GET " + path + " HTTP/1.1\r\n" + headers + "\r\n");
    }

  private:
    TempDir dir_;
    std::string exe_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> server_;
    bool started_ = false;
    bool stopped_ = false;
};

inline const std::string kServicesOff = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                                 "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n"
                                 "<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n";

// A suite whose tests share one server without the logging, BASIC and editor
// services: class MySuite : public SharedServed<MySuite> {};
template <class Suite> class SharedServed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { served_ = new Served(kServicesOff, ""); }
    static void TearDownTestSuite() {
        delete served_;
        served_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(served_->started()) << served_->log(); }
    static inline Served *served_ = nullptr;
};

} // namespace srvtest
