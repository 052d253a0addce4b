// Driver list: the configured communication driver instances of
// "VarnCfg.csv", the hooks through which the PPO list tells a driver about
// its PPOs, and the driver-list manager thread that runs the drivers every
// cycle, keeps their instance variables, hands them the scheduled writes and
// counts cycles and writes.
#pragma once

#include "server/core/lvsystem.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct VarnPPO;
struct UVector;
struct PPOComDriver;

// Hooks of a driver; each may be null.
typedef void (*PPOComDriverStateFn)(PPOComDriver *driver);
// A PPO of the driver was read for the first time (or again after it was
// deactivated); the PPO's full name.
typedef void (*PPOComDriverNewPPOFn)(PPOComDriver *driver, const char *fullName);
// A PPO of the driver was removed or deactivated by the PPO-list manager;
// called under the PPO-list lock, so it must not take that lock.
typedef void (*PPOComDriverRemovedPPOFn)(PPOComDriver *driver, VarnPPO *ppo);

inline constexpr int VARN_DRIVER_NAME_SIZE = 64;
inline constexpr int VARN_MAX_DRIVERS = 100;         // a larger count in the file loads no drivers
inline constexpr int VARN_DRIVER_LINE_SIZE = 2048;   // a driver line holds at most 2047 characters
inline constexpr int32_t VARN_DEFAULT_CYCLE_MS = 500; // until the file was read
inline constexpr uint32_t VARN_MIN_CYCLE_SLEEP_MS = 50;
// Types 4, 8 to 11, 13 and 16 to 27 are listed but never run: their PPOs
// keep their values.
inline constexpr uint32_t VARN_SKIPPED_DRIVER_TYPES = 0xfff2f10;
inline constexpr char VARN_DRIVERS_CFG_FILE[] = "VarnCfg.csv";
inline constexpr char VARN_DYNAMIC_PPO_FILE[] = "DynamicPPOList.tcr";

// One configured driver instance.
struct PPOComDriver {
    char m_InstanceName[VARN_DRIVER_NAME_SIZE]; // empty: no driver in this record
    int32_t m_DriverType;
    int32_t m_CfgA;
    int32_t m_CfgB;                 // number of driver properties
    void *m_DriverPropertiesPtr;    // SCADA_Alloc'ed block of the type
    int32_t m_ReadWriteActive;      // only 1 lets the driver run
    int32_t m_DriverState;          // negative: "BAD"
    SysMutexHandle m_DriverMutex;   // null when the pool refused one
    PPOComDriverStateFn m_enableReadWriteFunc;
    PPOComDriverStateFn m_disableReadWriteFunc;
    PPOComDriverNewPPOFn m_newPPOFunc;
    PPOComDriverRemovedPPOFn m_removedPPOFunc;
};

struct PPOComDriversList {
    int32_t m_CycleTimeMs;
    int32_t m_NbrOfVarnComDrivers;
    int32_t m_NeedsInitialisation;
    PPOComDriver *m_varnPPOComDriversArrayPtr; // SCADA_Alloc'ed, zeroed
};

extern PPOComDriversList o_PPOComDriversList;
// The driver list; null until it was set up. The manager thread alone changes
// it, before it sets PPOCOMDRIVERSLISTMGER_running.
extern PPOComDriversList *m_PPOComDriversListPtr;
// 1 while the driver-list manager runs its loop.
extern std::atomic<int> PPOCOMDRIVERSLISTMGER_running;

// --- Driver types -------------------------------------------------------------
// What a driver type with a handler does beyond the common steps; a null
// member: the type lacks that step. Only type 2, the HTTP-CGI driver, has a
// handler (HTTPCGI_driverOps); a row without a parser makes type 2 load as
// failed, and one without a polling step leaves its PPOs at
// "VARN_UnknownDriver" like any type without a handler.
struct PPOComDriverTypeOps {
    // Builds the property block (and the hooks) from the driver line's text
    // from its fourth field on: 1 parsed, 0 failed.
    int (*parseProperties)(PPOComDriver *driver, const char *text);
    // Once after loading, while DM_isIntialisingNow() answers 1.
    void (*initialise)(PPOComDriver *driver);
    // One polling cycle of a running driver; the result is ignored.
    int (*orderNUpdate)(PPOComDriver *driver);
    // One scheduled write (full name, item and value) of a running driver;
    // called with no lock held; the result is ignored.
    int (*writePPO)(PPOComDriver *driver, VarnPPO *entry);
};
// The HTTP-CGI driver's row in use; null restores the driver's own row
// (tests put a row of their own there). Set before the manager starts.
void DM_setHttpCgiDriverOps(const PPOComDriverTypeOps *ops);
const PPOComDriverTypeOps *DM_getHttpCgiDriverOps(void);

// --- Loading --------------------------------------------------------------------
// Cycle time 500 ms, no drivers, needs-initialisation 1; points
// m_PPOComDriversListPtr at o_PPOComDriversList. Called by the web-server
// thread's start, before the manager starts.
void VARN_initDriverList(void);
// Reads "VarnCfg.csv" of the alarm and trend configuration folder into the
// list: 1 when its header was good (the drivers are loaded, bad lines kept
// and logged), 0 when the file is missing or its header wrong (no drivers,
// cycle 500 ms). Clears the needs-initialisation flag.
int varnComDriversListInitFromCfgFile(PPOComDriversList *list);
// Widens every ";;" of a line to "; ;" (an empty field becomes one blank)
// when the result fits in size bytes: the number of blanks inserted, or -1
// when it would not fit (the line is then unchanged).
int DM_widenEmptyCfgFields(char *line, size_t size);
// Parses one (widened) driver line into record `index`: 0 loaded, -1
// otherwise (also for an index outside the list). The record keeps what was
// read in every case; a named record gets "1" in its read/write-active
// variable.
int initPPOComDriverFromListIWithCfgStr(PPOComDriversList *list, int index, const char *line);
// Calls the type-2 initialisation of every driver while the initialising
// flag is set: 1, or 0 for a null array or a count below 1.
int DM_initialiseDrivers(PPOComDriver *array, int count);

// --- The manager ------------------------------------------------------------------
// The manager thread: loads the list, then runs every driver once a cycle
// while the server listens and counts the cycle; ends after one last pass
// within a cycle's pause of the stop flag.
void *PPOComDriversListMgerThreadFunction(void *argument);
// One cycle over every driver, each step followed by the write hand-out
// (once when there are no drivers).
void orderNUpdateVarnPPOsForPPOComDriversList(void);
// One driver step: its instance variables, then its poll, "VARN_UnknownDriver"
// or "Varn_Offline" into its PPOs. Nothing for a record without a name.
void orderNUpdateVarnPPOsForPPOComDriverPtr(PPOComDriver *driver, PPOComDriver *array, int count);
// Reads the driver's "DRIV_INST_VAR.ReadWriteActive" (calling the enable or
// disable hook on a change) and writes its "DRIV_INST_VAR.State".
void updateDriverInstanceVars_callStateFuncs(const char *name, PPOComDriver *driver, PPOComDriver *array,
                                             int count);
// Takes every waiting scheduled write out of its list under the list's lock,
// then, without it, hands each to the running drivers it belongs to (in list
// order, counting each hand-out) and frees it. Nothing unless the manager
// runs and the driver list exists.
void checkForVarnPPOToWriteForDriversList(void);
// Hands one scheduled write to a type-2 driver: its writer's result, 0 for
// other types, null arguments or no writer.
int writeVarnPPOValueForPPOComDriverPtr(PPOComDriver *driver, VarnPPO *entry);
// Writes text into the value of every active PPO of the driver in a list of
// VarnPPO (the caller holds the list's lock); nothing for null arguments or
// an empty driver name.
void updateVarnPPOsWithValueForDriverPtr_PPOList(const char *text, const PPOComDriver *driver, UVector *list);
int updateVarnPPOsWithValueForDriverPtr(void);

// The driver's own mutex: 1 locked, 0 failed (logged).
int getNLockMyPPOComDriverPtr(PPOComDriver *driver);
void unLockMyPPOComDriverPtr(PPOComDriver *driver);

// --- Lookup ------------------------------------------------------------------------
// The first driver, in list order, whose instance name equals the PPO's full
// name or is followed in it by ':'; null for a null or empty name, a null
// array or a count below 1. Records without a name are never found.
PPOComDriver *DM_searchDriverInstanceByName(PPOComDriver *array, int count, const char *ppo);
// 1 when the PPO's full name begins with the driver's instance name followed
// by ':' (and so is longer than it); else 0.
int SCADADRVPrefixcmp(const PPOComDriver *driver, const char *ppo);

// --- Counters and states --------------------------------------------------------------
// Cycles of the manager and writes handed to drivers (0 when their lock fails).
int DM_getCycleCounter(void);
int DM_getWriteCounter(void);
// Add n; the new value (0 when the lock fails).
int DM_incrementCycleCounter(int n);
int DM_incrementWriteCounter(int n);
// 1 while the manager writes a driver's instance variables.
int DM_isSCADAStateUpdate(void);
// 1 while the manager initialises the drivers after loading.
int DM_isIntialisingNow(void);

// --- Driver alarm and trend lists (no driver type has them) --------------------------
int varnComDriversList_InitDriversAlrList(void *service);                    // 1
int varnComDriversList_DriversAlrListCheckPPOsNUpdateAlrList(void);          // 1
int varnComDriversList_DriversAlrListAckAlarm(const char *list, void *query); // 0: declined
int varnComDriversList_DriversAlrListDelAlarm(const char *list, void *query); // 0: declined
int varnComDriversList_InitDriversTrdList(void *service);                    // 1
int varnComDriversList_DriversTrdListCheckPPOsNUpdateTrdList(void);          // 1

// --- Files of the configuration folder ----------------------------------------------
// With dynamicPPOFile_enable 1: appends a line for the item to
// "DynamicPPOList.tcr", creating it with its header first. Answers 0.
int VARN_addPPOToDriversDynamicPPOFile(const char *instance, const char *item);
// Reads a PPO list file of the configuration folder and logs fields that are
// too long: 1 read, 0 for null arguments or a file that does not open.
int VARN_parseHMIPPOListFile(const char *instance, const char *file, int filter);

// Splits an "http://" URL (any case) into host, directory path (with a final
// '/', "../" folded) and the rest (file name and query, without a "#"
// fragment): 1. Any other text: 0, host and directory empty and the text
// unchanged in rest. Every output is cut to its size.
int parseURL(const char *url, char *host, size_t hostSize, char *dir, size_t dirSize, char *rest,
             size_t restSize);
