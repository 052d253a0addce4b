// A folder the real VarnWebServer is started in again and again, with the
// real lvwebeditor.so beside it and the editor's install and working
// folders below its HMI folder; the editor's values are read and written
// through the value CGIs on 127.0.0.1.
#pragma once

#include "editor/host/lvl_host_util.h"
#include "server/served.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lvltest {

// The server's settings with its logging and BASIC services off and the
// editor library enabled (its default).
inline const std::string kEditorOn = "<alarm_logger_enable>0</alarm_logger_enable>\r\n"
                                     "<trend_logger_enable>0</trend_logger_enable>\r\n<basic_enable>0</basic_enable>\r\n";
inline constexpr char kEditorInstall[] = "HMI/txdefault/webeditor";
inline constexpr char kEditorWorking[] = "HMI/txdefault/webeditor/working";

class EditorSite {
  public:
    EditorSite() {
        installLibrary(dir_.path());
        srvtest::writeFile(dir_.file("VarnWebServ.xml"), srvtest::settingsFile(kEditorOn));
        exe_ = srvtest::installServer(dir_.path());
    }
    ~EditorSite() { stop(); }
    EditorSite(const EditorSite &) = delete;
    EditorSite &operator=(const EditorSite &) = delete;
    // Starts the server and waits until the editor's values answer.
    bool start() {
        std::filesystem::remove(dir_.file("VarnWebServ_log.txt")); // the start is waited for in it
        port_ = srvtest::freePort();
        server_ = std::make_unique<srvtest::ServerProcess>(exe_, dir_.path(),
                                                           std::vector<std::string>{std::to_string(port_)});
        if (!server_->waitForLog("VARN: Started\n", 5000)) return false;
        return srvtest::waitUntil([&] { return read("probe") == "0"; }, 3000);
    }
    void stop() {
        if (server_ == nullptr) return;
        server_->signal(SIGTERM);
        server_->wait(5000);
        printed_ += server_->out();
        server_.reset();
    }
    std::string get(const std::string &path) const { return srvtest::getReply(port_, path).body; }
    int status(const std::string &path) const { return srvtest::getReply(port_, path).status; }
    std::string read(const std::string &name) const { return get("/cgi-bin/readVal.exe?WREL." + name); }
    void write(const std::string &name, const std::string &value) const {
        get("/cgi-bin/writeVal.exe?WREL." + name + "+" + value);
    }
    std::string file(const std::string &name) const { return dir_.file(name); }
    std::string install(const std::string &name) const { return dir_.file(std::string(kEditorInstall) + "/" + name); }
    std::string workingPath(const std::string &name) const {
        return dir_.file(std::string(kEditorWorking) + "/" + name);
    }
    std::string working(const std::string &name) const { return srvtest::readFile(workingPath(name)); }
    int port() const { return port_; }
    std::string log() const { return server_ != nullptr ? server_->log() : ""; }
    // What the server and the library printed (their error lines) in every
    // run so far.
    std::string printed() const { return printed_ + (server_ != nullptr ? server_->out() : ""); }

  protected:
    const srvtest::TempDir &dir() const { return dir_; }
    // The program started: the server's copy, or a wrapper beside it.
    void runAs(const std::string &exe) { exe_ = exe; }

  private:
    srvtest::TempDir dir_;
    std::string exe_;
    int port_ = 0;
    std::unique_ptr<srvtest::ServerProcess> server_;
    std::string printed_;
};

} // namespace lvltest
