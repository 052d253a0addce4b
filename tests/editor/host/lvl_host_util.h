// The real lvwebeditor.so in a folder of its own: lvl_host (lvl_host.cpp)
// run per case over a temporary working folder that holds the library, an
// HMI folder and the files a case puts there; and the library put beside the
// real server (srvtest::Served's prepare step).
#pragma once

#include "editor/editor_test_util.h"
#include "server/server_test_util.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lvltest {

inline std::string libraryFile() { return VARN_LVL_LIBRARY; }

// lvwebeditor.so into the folder, where the server and lvl_host look for it.
inline void installLibrary(const std::string &folder) {
    srvtest::copyFile(VARN_LVL_LIBRARY, folder + "/lvwebeditor.so");
}

// The lvl_host line that repeats the read until its answer holds the text
// (no blanks): the script goes on as soon as the value is there, and a value
// that never comes answers a timeout line in place of the read's.
inline std::string until(const std::string &text, const std::string &read, int ms = 5000) {
    return "until " + std::to_string(srvtest::scaledMs(ms)) + " " + text + " " + read + "\n";
}

// What one run of lvl_host gave.
struct HostRun {
    srvtest::ExitStatus status;
    std::string answers; // its standard error: one answer a line
    std::string out;     // its standard output: what the library printed
};

class HostCase {
  public:
    HostCase() {
        installLibrary(dir_.path());
        std::filesystem::create_directories(dir_.file("HMI"));
    }
    // A file of the working folder (the library's application folder).
    void put(const std::string &name, const std::string &content) const {
        srvtest::writeFile(dir_.file(name), content);
    }
    std::string path(const std::string &name) const { return dir_.file(name); }
    std::string read(const std::string &name) const { return srvtest::readFile(dir_.file(name)); }
    // The library's log file (its default name).
    std::string log() const { return read("lvwebeditor_log.txt"); }
    // Starts lvl_host on the commands (one a line) and leaves it running.
    std::unique_ptr<srvtest::ServerProcess> launch(const std::string &commands,
                                                   const std::vector<std::string> &env = {}) const {
        srvtest::writeFile(dir_.file("commands.txt"), commands);
        return std::make_unique<srvtest::ServerProcess>(VARN_LVL_HOST, dir_.path(), std::vector<std::string>{},
                                                        env, dir_.file("commands.txt"));
    }
    // Runs lvl_host on the commands to its end.
    HostRun run(const std::string &commands, int timeoutMs = 10000) const {
        std::unique_ptr<srvtest::ServerProcess> host = launch(commands);
        HostRun result;
        result.status = host->wait(timeoutMs);
        result.answers = host->err();
        result.out = host->out();
        return result;
    }

  private:
    srvtest::TempDir dir_;
};

} // namespace lvltest
