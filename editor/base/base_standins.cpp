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
#include "editor/runtime/viewmanager.h"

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
void check_for_tesk_login(const char *url) {
    SI_record(std::string("check_for_tesk_login ") + (url != nullptr ? url : "(null)"));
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
// "Korvid_orderPPO <name>"; the name is its own formatted name, entered in
// the PPO list.
const char *Korvid_orderPPO(const char *name) {
    SI_record(std::string("Korvid_orderPPO ") + (name != nullptr ? name : "(null)"));
    if (name != nullptr && name[0] != '\0' && PPO_addToList(name, nullptr) == 1) forceOrder = 1;
    return name;
}

// "Korvid_addPPO <name> <convertOnly>". While TCR records are loaded
// (VM_hasTCR) and tests set "tcrNameLength" n, the formatted name is the
// name padded with '~' to n characters, written in place as a record would.
int Korvid_addPPO(char *nameBuffer, int convertOnly) {
    if (nameBuffer == nullptr || nameBuffer[0] == '\0') return 0;
    SI_record(std::string("Korvid_addPPO ") + nameBuffer + " " + std::to_string(convertOnly));
    if (convertOnly == 0) PPO_addToList(nameBuffer, nullptr);
    const int length = SI_answer("tcrNameLength", 0);
    if (VM_hasTCR() == 0 || length <= static_cast<int>(std::strlen(nameBuffer))) return 0;
    for (size_t i = std::strlen(nameBuffer); i < static_cast<size_t>(length); ++i) nameBuffer[i] = '~';
    nameBuffer[length] = '\0';
    return convertOnly != 0 ? 1 : 0;
}
