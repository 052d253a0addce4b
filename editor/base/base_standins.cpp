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
