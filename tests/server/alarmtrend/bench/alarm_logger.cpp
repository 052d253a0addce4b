// Benchmark of the alarm logger's evaluation cycle on the real data server:
// 250 alarms of compare type 1, each on its own "obrix:OTF." value, with a
// history of 1000 items and the event-log manager thread running. Reports the
// median and the longest of 1000 cycles in which nothing changes (target
// below 2 ms) and one cycle in which all 250 alarms go on while the history
// is full (target below 50 ms). Not run by the test suite.
#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/lvsystem.h"
#include "server/dataserver/dataserv.h"
#include "server/server_test_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAlarms = 250;
constexpr int kCycles = 1000;

void writeValue(const std::string &name, const char *value) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", value);
    DS_writeVal(name.c_str(), buffer);
}

double threadCpuMs() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Cycle {
    double wallMs;
    double cpuMs; // this thread's processor time: the cycle's own work
};

Cycle cycle(AlarmingService **service) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = threadCpuMs();
    *service = getNLockMyAlarmingPtr();
    alrListCheckPPOsNUpdateAlrList(*service);
    unLockMyAlarmingPtr();
    return Cycle{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                 threadCpuMs() - cpu};
}

} // namespace

int main() {
    srvtest::TempDir dir;
    DWS_createMutexes();
    srvtest::setUpLogger(dir.path(), 0);
    HMI_SetDir((dir.path() + "/").c_str());
    if (chdir(dir.path().c_str()) != 0) return 2;
    unsetenv("RTSS_SIM_VARS");
    DS_Initialize();
    app.alarm_history_size = 1000;
    app.alarm_copy_enable = 1;
    TM_initAlarming("", 0, "");
    AL_init();
    SYS_createThread(AlrLogFilesMgrThreadFunction, nullptr, 0, &Handle_Of_AlrLogFilesMgrThread);
    while (ALRLOGFILESMGR_running.load() != 1) SYS_Sleep(5);

    AlarmingService *s = getNLockMyAlarmingPtr();
    registerAlarmList(s, "Bench", 500, 20, 100, 1);
    for (int i = 0; i < kAlarms; ++i) {
        const std::string name = "obrix:OTF.B" + std::to_string(i);
        writeValue(name, "70");
        addTypeToDefOverview(s, i, ALR_CMP_ABOVE, name.c_str(), nullptr, "Bench alarm", 80.0f, 75.0f);
    }
    // A full history of older items.
    const AlrGroupFields none = ALR_noGroups();
    for (int i = 0; i < 1000; ++i) updateHistory(s, 9999, ALR_EVT_GOON, 1000000 + i, &none, "old");
    s->reinitPending = 0;
    s->historyLoaded = 1;
    unLockMyAlarmingPtr();

    // The first cycle touches the client copy's pages for the first time.
    cycle(&s);
    std::vector<double> wall, cpu;
    for (int c = 0; c < kCycles; ++c) {
        Cycle one = cycle(&s);
        wall.push_back(one.wallMs);
        cpu.push_back(one.cpuMs);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());

    for (int i = 0; i < kAlarms; ++i) writeValue("obrix:OTF.B" + std::to_string(i), "81");
    const Cycle allOn = cycle(&s);
    s = getNLockMyAlarmingPtr();
    const int level = s->historyLevel;
    const int on = s->alrTypes[kAlarms - 1].lastEventCode;
    unLockMyAlarmingPtr();

    // Wall times include whatever else the machine runs; processor times
    // are the cycle's own work.
    std::printf("alarm logger, %d alarms, history %d\n", kAlarms, level);
    std::printf("unchanged cycle: median %.3f ms, longest %.3f ms; processor time median %.3f ms, longest %.3f ms "
                "(target below 2 ms) %s\n",
                wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], cpu.back(),
                wall.back() < 2.0 ? "ok" : cpu.back() < 2.0 ? "ok in processor time" : "ABOVE TARGET");
    std::printf("all %d go on with a full history: %.3f ms, processor time %.3f ms (target below 50 ms) %s\n",
                kAlarms, allOn.wallMs, allOn.cpuMs, allOn.wallMs < 50.0 && on == ALR_EVT_GOON ? "ok" : "ABOVE TARGET");
    DWS_scheduleStop();
    while (Handle_Of_AlrLogFilesMgrThread.load() != 0) SYS_Sleep(5);
    return 0;
}
