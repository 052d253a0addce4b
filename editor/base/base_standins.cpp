// Stand-ins for the base modules that are not built yet: the remote value
// services and the file cache. Each lives here until its module is written;
// the module's header declares it.
#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/srvr_task.h"
#include "editor/base/korvidlink.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/standin_record.h"
#include "editor/base/srvr_relay.h"
#include "editor/runtime/ppolist.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// --- Remote values and CGI calls: no remote server answers -----------------------------
int SRVR_uploadFile(const char *parameter) {
    SI_record(std::string("SRVR_uploadFile ") + (parameter != nullptr ? parameter : "(null)"));
    return 0;
}
// The batch readers record their arguments and answer what a test set
// ("SRVR_OrderValue", "SRVR_ReadFile", "SRVR_VUZ_readValues",
// "CODESYS_readValues"; 0: no server answers). A succeeding ReadFile stores
// the value "ReadFile value" (a number, 0 until set) in every entry, as the
// real reader stores what the server sent; each notes the answer "HTTP
// status" (when set) as the status of the last answer and, with "reader
// error" set, reports "Reader failed".
namespace {
void noteStatus() {
    const int status = SI_answer("HTTP status", 0);
    if (status != 0) g_http.status = status;
    // A reader's own error report, as the real client makes on a bad answer.
    if (SI_answer("reader error", 0) != 0) err_append(0, "Reader failed\n", nullptr);
}
} // namespace

int SRVR_OrderValue(const char *host, const char *order, char *, int, HC_ClientList *) {
    SI_record(std::string("SRVR_OrderValue ") + (host != nullptr ? host : "(null)") + " " +
              (order != nullptr ? order : "(null)"));
    noteStatus();
    return SI_answer("SRVR_OrderValue", 0);
}
int SRVR_ReadFile(const char *host, const char *file, char *, int size, HC_ClientList *list) {
    SI_record(std::string("SRVR_ReadFile ") + (host != nullptr ? host : "(null)") + " " +
              (file != nullptr ? file : "(null)") + " " + std::to_string(size));
    noteStatus();
    const int answer = SI_answer("SRVR_ReadFile", 0);
    if (answer == 0 || list == nullptr) return answer;
    const std::string value = std::to_string(SI_answer("ReadFile value", 0));
    for (HC_Cell *cell = list->head; cell != nullptr; cell = cell->next)
        PPO_updateValueFrom(static_cast<PpoEntry *>(cell->data), nullptr, value.c_str());
    return answer;
}
int SRVR_VUZ_readValues(const char *host, HC_ClientList *list) {
    SI_record(std::string("SRVR_VUZ_readValues ") + (host != nullptr ? host : "(null)") + " " +
              std::to_string(list != nullptr ? list->count : 0));
    noteStatus();
    return SI_answer("SRVR_VUZ_readValues", 0);
}
int CODESYS_readValues(const char *host, HC_ClientList *list) {
    SI_record(std::string("CODESYS_readValues ") + (host != nullptr ? host : "(null)") + " " +
              std::to_string(list != nullptr ? list->count : 0));
    noteStatus();
    return SI_answer("CODESYS_readValues", 0);
}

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

// --- Start-page services of later modules -------------------------------------------------
void SYS_UpdateWindowSize(int width, int height) {
    SI_record("SYS_UpdateWindowSize " + std::to_string(width) + " " + std::to_string(height));
}

// --- File cache --------------------------------------------------------------------------
void LV_clearFileCache(void) { SI_record("LV_clearFileCache"); }

// --- Value API: ordering PPOs ------------------------------------------------------------------
