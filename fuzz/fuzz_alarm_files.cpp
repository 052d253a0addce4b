// Arbitrary bytes as the alarm service's files: the first byte chooses
// alrcfg2.xml, AlrCfg.csv (both read from memory) or an event log file that
// is replayed into the model (and converted when it says it is of an older
// format). Nothing may crash, overrun or leave the model inconsistent.
#include "server/alarmtrend/ScadaAlr2CfgXmlParser.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

// Runs once per process, so the folder and its files carry over from one input to the next.
void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char folder[] = "/tmp/varnfuzzalr.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_folder = folder;
    DWS_createMutexes();
    HMI_SetDir((g_folder + "/").c_str());
    app.alarm_history_size = 16;
    app.alarm_copy_enable = 1;
    TM_initAlarming("", 0, "");
    AL_init();
    Handle_Of_AlrLogFilesMgrThread.store(1);
}

// The caller holds the model's lock. The counts are checked first because the loops use them as
// bounds.
void checkModel(const AlarmingService *s) {
    if (s->nbrOfAlrTypes < 0 || s->nbrOfAlrTypes > ALR_MAX_ALR_TYPES) std::abort();
    if (s->historyLevel < 0 || s->historyLevel > s->historyCapacity) std::abort();
    // Times may repeat but not decrease: 100, 100, 250 passes and 100, 90 aborts.
    for (int i = 1; i < s->historyLevel; ++i)
        if (s->alarmHistoryRingBuffer[i - 1].goOnTimeMs > s->alarmHistoryRingBuffer[i].goOnTimeMs) std::abort();
    for (int i = 0; i < s->nbrOfAlrTypes; ++i) {
        // strnlen returns ALR_TEXT_SIZE when it finds no terminator within that length, so an
        // unterminated text aborts without being scanned further.
        if (strnlen(s->alrTypes[i].ppoName, ALR_TEXT_SIZE) >= ALR_TEXT_SIZE) std::abort();
        if (strnlen(s->alrTypes[i].alarmText, ALR_TEXT_SIZE) >= ALR_TEXT_SIZE) std::abort();
    }
    if (strnlen(s->alrListName, ALR_TEXT_SIZE) >= ALR_TEXT_SIZE) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setUpOnce();
    if (size < 1) return 0;
    const int mode = data[0] % 3;
    ++data;
    --size;
    // The lock is kept through parsing or replay and checkModel, and released just before the
    // return.
    AlarmingService *s = getNLockMyAlarmingPtr();
    if (s == nullptr) std::abort();
    initMyAlarmingPtr(0, s);
    if (mode == 0 || mode == 1) {
        // Some fmemopen implementations refuse a length of zero, and null aborts here, so an empty
        // payload is passed as a one-byte buffer.
        FILE *f = fmemopen(const_cast<uint8_t *>(size > 0 ? data : reinterpret_cast<const uint8_t *>("")),
                           size > 0 ? size : 1, "r");
        if (f == nullptr) std::abort();
        if (mode == 0)
            ParseScadaAlr2CfgFile(f, s);
        else
            AlrReadAlrCfg1File(f, s);
        std::fclose(f);
    } else {
        // Alarms 0..3 of every kind watch the replayed events.
        AlarmingEventLogFilesMgr *m = getNLockMyAlarmingEventLogFilesMgrPtr();
        // Set again for each input to match the files below, where only the log with index 1 is
        // written. The manager's lock is released before the replay.
        m->highestIndex = 1;
        m->maxSizeKb = 1;
        m->currentIndex = 0;
        unLockMyAlarmingEventLogFilesMgrPtr();
        addTypeToDefOverview(s, 0, 1, "a", nullptr, "", 1, 0);
        addTypeToDefOverview(s, 1, 3, "b.state", nullptr, "", 0, 0);
        addTypeToDefOverview(s, 2, 12, "c:L", nullptr, "", 0, 0);
        addTypeToDefOverview(s, 3, 8, "d", nullptr, "", 5, 0);
        const std::string path = std::string(AM_getAlarmLoggerStartFilename()) + "1.txt";
        // An earlier input may have left this file in the shared folder; a failed unlink is
        // harmless when there is none.
        unlink((std::string(AM_getAlarmLoggerStartFilename()) + "0.txt").c_str());
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size > 0) std::fwrite(data, 1, size, f);
        // Closing flushes the bytes to the file before the replay reads it.
        std::fclose(f);
        updateAlarmModuleWithEventslogFiles(s);
    }
    checkModel(s);
    unLockMyAlarmingPtr();
    return 0;
}
