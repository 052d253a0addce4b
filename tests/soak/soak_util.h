// The real VarnWebServer under stress: a folder with 50 stored variables
// that drive 50 alarms and 50 trends, the files every load reads and writes,
// and the checks of the state files that a stop or a kill may leave.
#pragma once

#include "server/served.h"
#include "server/server_test_util.h"

#include <string>
#include <vector>

namespace soak {

// Durations and counts of a run: the short form by default (CI), longer ones
// through the environment (the long form of scripts/soak.sh).
int envInt(const char *name, int fallback);

constexpr int kItems = 50; // stored variables, alarms and trends

std::string storedName(int i); // "obrix:TXFS.V<i>"

// A server folder that survives restarts of the server.
class Site {
  public:
    // extraSettings: further elements of VarnWebServ.xml.
    explicit Site(const std::string &extraSettings = "");
    const srvtest::TempDir &dir() const { return dir_; }
    std::string hmi(const std::string &name) const { return dir_.file("HMI/" + name); }
    std::string storedFile() const { return hmi("KorvidAlrTrd/Config/TXFS_PPO_List.txt"); }
    // Starts the server on a fresh port; false when it did not start.
    bool start();
    srvtest::ServerProcess &server() { return *server_; }
    int port() const { return port_; }
    // Sends the signal and waits up to `ms` for the end.
    srvtest::ExitStatus stop(int sig, int ms);
    // One request on a connection of its own; "" when no reply came.
    std::string ask(const std::string &request, int timeoutMs = 3000) const;
    // A GET on a connection of its own: the whole reply, "" when none came.
    std::string get(const std::string &path, int timeoutMs = 3000) const;
    std::string readVal(const std::string &name) const;
    bool writeVal(const std::string &name, const std::string &value) const;
    // Resident memory of the server in KiB (VmRSS), -1 when unknown.
    long rssKb() const;

  private:
    srvtest::TempDir dir_;
    std::string exe_;
    int port_ = 0;
    std::unique_ptr<srvtest::ServerProcess> server_;
};

// Waits until the alarm and trend services run on their 50 items.
bool loggersRunning(const Site &site);

// The trend points answer of trend2 (loadTrend), with no point or more.
extern const char kTrendPointsForm[];

// Every state file of the folder in a form that the next start can read:
// the empty list when sound, else one line per fault.
std::vector<std::string> unsoundStateFiles(const Site &site);

} // namespace soak
