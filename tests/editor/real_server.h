// A real server of this system's kind in a temporary folder on a free
// 127.0.0.1 port, its logging, BASIC and editor services off: the peer of
// the library's remote value services in tests and benchmarks.
#pragma once

#include "editor/loopback_peer.h"
#include "server/server_test_util.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lvltest {

class RealServer {
  public:
    explicit RealServer(const std::string &exe) {
        srvtest::writeFile(dir_.file("VarnWebServ.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VarnWebServ>\r\n<version>114</version>\r\n"
                           "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                           "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n"
                           "<webeditorlvlib_enable>0</webeditorlvlib_enable>\r\n</VarnWebServ>\r\n");
        std::filesystem::create_directories(dir_.file("HMI"));
        const std::string copy = dir_.file("VarnWebServer");
        srvtest::copyFile(exe, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        {
            LoopbackPeer probe; // a port nothing listens on once it is gone
            port_ = probe.port();
        }
        server_ = std::make_unique<srvtest::ServerProcess>(copy, dir_.path(),
                                                           std::vector<std::string>{std::to_string(port_)});
        started_ = server_->waitForLog("VARN: Started\n", 5000);
    }
    bool started() const { return started_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    srvtest::TempDir dir_;
    int port_ = 0;
    std::unique_ptr<srvtest::ServerProcess> server_;
    bool started_ = false;
};

} // namespace lvltest
