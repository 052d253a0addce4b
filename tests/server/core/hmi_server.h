// The real VarnWebServer on 127.0.0.1 over a temporary application folder
// with an HMI folder, for the tests of the HMI pages, FileOps and BASIC: one
// request per connection, read until its reply is complete or the server
// closes.
#pragma once

#include "server/http_conn.h"
#include "server/server_test_util.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace srvtest {

// What one request got back.
struct Answer {
    std::string bytes; // everything read
    bool closed = false; // the server closed the connection
};

class HmiServer {
  public:
    // settings: extra elements of VarnWebServ.xml, ahead of the defaults
    // below (the first element of a name counts); secrets: VarnSecrets.ini
    // (none when empty); env: "NAME=value" entries for the server; hmiFiles:
    // names and contents of files in the HMI folder at the start.
    explicit HmiServer(const std::string &settings = "", const std::string &secrets = "",
                       const std::vector<std::string> &env = {},
                       const std::vector<std::pair<std::string, std::string>> &hmiFiles = {}) {
        writeFile(dir_.file("VarnWebServ.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VarnWebServ>\r\n<version>114</version>\r\n" +
                      settings +
                      "<alarm_logger_enable>0</alarm_logger_enable>\r\n<trend_logger_enable>0</trend_logger_enable>\r\n"
                      "<basic_enable>0</basic_enable>\r\n<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n"
                      "</VarnWebServ>\r\n");
        if (!secrets.empty()) writeFile(dir_.file("VarnSecrets.ini"), secrets);
        std::filesystem::create_directories(dir_.file("HMI"));
        for (const auto &[name, content] : hmiFiles) put(name, content);
        port_ = freePort();
        server_ = std::make_unique<ServerProcess>(installServer(dir_.path()), dir_.path(),
                                                  std::vector<std::string>{std::to_string(port_)}, env);
        started_ = server_->waitForLog("VARN: Started\n", 5000);
    }
    ~HmiServer() {
        server_->signal(SIGTERM);
        server_->wait(5000);
    }
    HmiServer(const HmiServer &) = delete;
    HmiServer &operator=(const HmiServer &) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return server_->pid(); }
    std::string log() const { return server_->log(); }
    // A path below the application folder.
    std::string path(const std::string &name) const { return dir_.file(name); }
    std::string hmi(const std::string &name) const { return dir_.file("HMI/" + name); }
    void put(const std::string &name, const std::string &content) const {
        std::filesystem::create_directories(std::filesystem::path(hmi(name)).parent_path());
        writeFile(hmi(name), content);
    }

    // SIGTERM, then the process's end (killed after the time).
    ExitStatus stop(int timeoutMs) {
        server_->signal(SIGTERM);
        return server_->wait(timeoutMs);
    }

    // Sends the request on a connection of its own and reads until a reply
    // with a Content-Length is complete (unless untilClosed), the server
    // closes, or nothing more arrives for timeoutMs (scaled).
    Answer ask(const std::string &request, bool untilClosed = false, int timeoutMs = 5000) const {
        Answer a;
        const int fd = connectLocal(port_);
        if (fd < 0 || !sendAll(fd, request)) {
            if (fd >= 0) close(fd);
            return a;
        }
        const int timeout = scaledMs(timeoutMs);
        for (;;) {
            std::string copy = a.bytes;
            ParsedReply reply;
            if (!untilClosed && takeReply(copy, false, &reply) && reply.contentLength >= 0) break;
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, timeout) <= 0) break;
            char more[65536];
            const ssize_t n = recv(fd, more, sizeof more, 0);
            if (n <= 0) {
                a.closed = true;
                break;
            }
            a.bytes.append(more, static_cast<size_t>(n));
        }
        close(fd);
        return a;
    }
    Answer get(const std::string &target, int timeoutMs = 5000) const {
        return ask("GET " + target + " HTTP/1.1\r\n\r\n", false, timeoutMs);
    }

  private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> server_;
    bool started_ = false;
};

inline std::string headOf(const std::string &reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? reply : reply.substr(0, at + 2);
}
inline std::string bodyAfterHead(const std::string &reply) {
    const size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}
// The value of a header line ("" when missing).
inline std::string headerValue(const std::string &reply, const std::string &name) {
    const std::string head = headOf(reply);
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + 4 + name.size();
    return head.substr(from, head.find("\r\n", from) - from);
}

} // namespace srvtest
