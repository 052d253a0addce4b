// The alarm service in one test process: a temporary application and HMI
// folder (also the working directory), the server's mutexes and log, and the
// real data server with the stand-in PLC runtime, whose variables are listed
// in plcVariables().
#pragma once

#include "server/alarmtrend/alarmingMgr.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace alrtest {

// Created once per process: the folders, the mutexes, the logger (debug
// level 1) and the event-log prefix (HMI/KorvidAlrTrd/AlrEventLogs,
// write mode 0, write-to-disk PPO "obrix:OTF.WriteDisk").
struct World {
    std::string root;
    std::string app;    // application folder (the log)
    std::string hmi;    // HMI folder
    std::string logs;   // the event log folder
    std::string config; // KorvidAlrTrd/Config
};
const World &world();

// A fresh alarm service: files of the event log and configuration folders
// removed, the log emptied, settings as given, AL_init, the event-log
// manager counted as running, values emptied, a fixed wall clock.
struct Options {
    uint32_t historySize = 1000;
    int copyEnable = 1;
    bool keepFiles = false; // a restart over the files of the run before
};
void reset(const Options &options = Options{});

// The stand-in runtime's variables: ALM1, ALM3 and ALM8 with ".state" and
// ".btoacknowledge" (INT, 0 after every reset) and the acknowledge variable
// of the longest stem that still fits, longStem() + ".btoacknowledge".
std::string longStem();
// Values through the data server (DS_writeVal, DS_readVal).
void setValue(const std::string &name, const std::string &value);
std::string readValue(const std::string &name);

// The wall clock of events and headers (ms since 1970); the monotonic clock
// follows it, sleeps advance both; local time is UTC + 1 h.
void setWallMs(uint64_t ms);

// The service's own data, read under its lock.
AlarmingService *service(); // the object itself (no lock held)
std::vector<HistoryAlarmItem> history();
const AlarmTypeDef *definition(int alrType);

// Files.
std::string eventFile(int index);
std::string readEventFile(int index);
void writeEventFile(int index, const std::string &content);
void writeConfig(const std::string &name, const std::string &content);

// The log file's text; emptied by reset() and by clearLog().
std::string logText();
void clearLog();
size_t count(const std::string &haystack, const std::string &needle);

// Applies one event as the logger does (event log, history, overview).
int applyEvent(int32_t value, int code, uint64_t timeMs, const AlrGroupFields &groups = ALR_noGroups(),
               const char *text = "");

// The manager's buffer: bytes waiting; the lines waiting, taken out.
uint32_t bufferedBytes();
std::string takeBuffered();
// The event codes of the lines waiting, taken out.
std::vector<int> takeBufferedCodes();

// One evaluation cycle under the service lock.
int evaluate();

// Loads the configuration as the logger does (after reinitialising).
int loadConfiguration();

} // namespace alrtest
