// The trend service in one test process: a temporary application and HMI
// folder (also the working directory), the server's mutexes and log, the
// real data server ("obrix:OTF." values), the trend folders below the HMI
// folder and a fake clock.
#pragma once

#include "server/alarmtrend/trendingMgr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trdtest {

struct World {
    std::string root;
    std::string app;     // application folder (the log)
    std::string hmi;     // HMI folder, without the final '/'
    std::string config;  // KorvidAlrTrd/Config
    std::string logs;    // KorvidAlrTrd/TrdLogs
    std::string archive; // KorvidAlrTrd/Archiv
};
// Created once per process.
const World &world();

// A fresh service: trend, archive and configuration files removed, the log
// emptied, the clock set to kStartWallMs (monotonic kStartMonoMs), both
// trend threads counted as running, the driver-list manager as running,
// the service reset (no trends, the configuration due).
constexpr uint64_t kStartWallMs = 1700000000000ULL; // 14 Nov 2023 22:13:20 UTC
constexpr uint64_t kStartMonoMs = 5000000ULL;
void reset();

// The fake clock: sleeps advance both clocks; the wall clock can jump.
uint64_t wallMs();
uint64_t monoMs();
void advanceMs(uint64_t ms);
void setWallMs(uint64_t ms);

// Values through the data server.
void setValue(const std::string &name, const std::string &value);

// Files.
void writeConfig(const std::string &name, const std::string &content);
std::string trendFile(uint32_t trendNr, uint32_t index);
std::string readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::string &bytes);

// A trend file written by the test's own encoder.
struct FilePoint {
    uint32_t s, ms;
    float value;
};
struct FileHeader {
    uint32_t firstS = 0, firstMs = 0, lastS = 0, lastMs = 0;
    int32_t count = 0;
    uint32_t endOffset = 64;
    uint8_t state = 0;
};
std::string encodeTrendFile(uint32_t version, const FileHeader &h, const std::vector<FilePoint> &points);
// A version-4 file filling from 64 with these points.
std::string fillingFile(const std::vector<FilePoint> &points);
// The test's own decoding of a file's header (offsets 4..63) and points.
uint32_t u32At(const std::string &bytes, size_t offset);
float f32At(const std::string &bytes, size_t offset);
FileHeader headerOf(const std::string &bytes);
FilePoint pointAt(const std::string &bytes, size_t offset);
// The first `count` points from offset 64.
std::vector<FilePoint> pointsOf(const std::string &bytes, int count);
// The first neighbours whose distance lies outside [minMs, maxMs] ("k: gap
// ms"); "" when there are none.
std::string gapOutside(const std::vector<FilePoint> &points, int64_t minMs, int64_t maxMs);
// What breaks "a point every periodMs" in points of the running logger ("" when
// nothing): their mean distance below the period less 100 ms, or one gap below
// half the period or above maxMs. The logger stamps a point within its cycle,
// behind the service's lock, while its cycles start a period apart: a stamp
// that a busy machine delays shortens the next gap by as much, but not the
// mean over the run.
std::string periodBroken(const std::vector<FilePoint> &points, int64_t periodMs, int64_t maxMs);

// The service itself (the tests run the service's steps on one thread).
TrendingService *service();
TrendItem *trend(int32_t nr);
// Resets the service and reads the configuration as the logger's cycle
// does; the configuration's result.
int loadConfiguration();
// Points straight into a trend's RAM buffer, `stepMs` apart from `fromMs`.
void fillRam(int32_t nr, int count, uint64_t fromMs, uint64_t stepMs = 1000, float value = 1.0f);
int ramCount(int32_t nr);
// One writer pass (under the lock).
void writerPass(int final = 0);

// The log file's text; emptied by reset() and by clearLog().
std::string logText();
void clearLog();
size_t count(const std::string &haystack, const std::string &needle);

// The answers of the readers.
TrendQuery query(int kind);
std::string listAnswer(const TrendQuery &q);
std::string stateAnswer(const TrendQuery &q);
std::string pointsAnswer(const TrendQuery &q);

} // namespace trdtest
