// Stand-ins for the base modules that are not built yet: the network
// record, the outside message-handler library and the HTTP client. Each lives
// here until its module is written; the module's header declares it.
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/lin_api.h"
#include "editor/base/lvLibEmh.h"
#include "editor/base/srvr_task.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/standin_record.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>


// --- HTTP client: no remote server answers -------------------------------------------
// Until the client resolves names, only dotted addresses are taken.
int g_srvConnectError;

int SRV_host2ip(const char *name, char *out, int size) {
    char host[64];
    if (name == nullptr || out == nullptr || size < 1) return 0;
    const char *colon = std::strchr(name, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - name) : std::strlen(name);
    if (length >= sizeof host) return 0;
    std::memcpy(host, name, length);
    host[length] = '\0';
    in_addr address;
    if (inet_pton(AF_INET, host, &address) != 1) return 0;
    int port = 80;
    if (colon != nullptr && (str_parseInt(colon + 1, &port) == 0 || port < 1 || port > 65535)) return 0;
    const int n = port == 80 ? std::snprintf(out, static_cast<size_t>(size), "%s", host)
                             : std::snprintf(out, static_cast<size_t>(size), "%s:%d", host, port);
    return n > 0 && n < size ? 1 : 0;
}

int SRVR_WriteVal(const char *, const char *, char *, int) { return 0; }
int SRVR_CgiCall(const char *, const char *, char *, int) { return 0; }
int SRV_httpRequest(const char *, const char *) { return 0; }
int SRVR_fileOpen(const char *, const char *) { return -1; }
int SRVR_fileClose(int, int, int) { return 0; }

// --- Record of the stand-ins' calls ----------------------------------------------------------
namespace {
std::vector<std::string> g_standinCalls;
std::map<std::string, int> g_standinAnswers;
} // namespace

void SI_record(const std::string &call) { g_standinCalls.push_back(call); }
std::vector<std::string> SI_calls(void) { return g_standinCalls; }
void SI_clearCalls(void) { g_standinCalls.clear(); }
void SI_setAnswer(const char *name, int value) { g_standinAnswers[name] = value; }
int SI_answer(const char *name, int fallback) {
    const auto it = g_standinAnswers.find(name);
    return it != g_standinAnswers.end() ? it->second : fallback;
}
void SI_clearAnswers(void) { g_standinAnswers.clear(); }


// --- File fetch and file cache --------------------------------------------------------------------
int Korvid_loadFileTo(const char *target, const char *path) {
    if (Korvid_isRemoteFileServer() == 0) return 0;
    SI_record(std::string("Korvid_loadFileTo ") + (target != nullptr ? target : "(null)") + " " +
              (path != nullptr ? path : "(null)"));
    return 0;
}
void LV_clearFileCache(void) { SI_record("LV_clearFileCache"); }
