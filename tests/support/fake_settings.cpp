// Fake settings and clock.
#include "common/services.h"
#include "support/fake_reset.h"
#include "support/fake_services.h"

#include <atomic>

// Answers the settings and time queries from values a test can set, and puts the defaults back on
// reset. Unlike the atomics below, this flag is a plain global, so set it before other threads
// read it.
int g_tmz_en = 1;

namespace {
std::atomic<int> g_debugLevel{0};
std::atomic<int> g_dateFormatId{0};
std::atomic<time_t> g_time{0};
} // namespace

int LV_getDebugLevel(void) { return g_debugLevel; }
int LV_getDateFormatId(void) { return g_dateFormatId; }

time_t SYS_getTime(void) {
    time_t t = g_time;
    // Zero selects the real clock, so the epoch itself cannot be faked.
    return t != 0 ? t : time(nullptr);
}

namespace fake {
namespace {
void resetSettings() {
    g_debugLevel = 0;
    g_dateFormatId = 0;
    g_time = 0;
    g_tmz_en = 1;
}
const bool registered = onReset(resetSettings);
} // namespace

void setDebugLevel(int level) { g_debugLevel = level; }
void setDateFormatId(int id) { g_dateFormatId = id; }
void setTime(time_t seconds) { g_time = seconds; }
void setTmzEnabled(int enabled) { g_tmz_en = enabled; }
} // namespace fake
