// Driver list: the configured communication driver instances, the hooks
// through which the PPO list tells a driver about its PPOs, and the flag of
// the driver-list manager thread.
#pragma once

#include "server/core/lvsystem.h"

#include <atomic>
#include <cstdint>

struct VarnPPO;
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

// One configured driver instance.
struct PPOComDriver {
    char m_InstanceName[VARN_DRIVER_NAME_SIZE]; // empty: no driver in this record
    int32_t m_DriverType;
    int32_t m_CfgA;
    int32_t m_CfgB;                 // number of driver properties
    void *m_DriverPropertiesPtr;
    int32_t m_ReadWriteActive;      // only 1 lets the driver run
    int32_t m_DriverState;          // negative: "BAD"
    SysMutexHandle m_DriverMutex;
    PPOComDriverStateFn m_enableReadWriteFunc;
    PPOComDriverStateFn m_disableReadWriteFunc;
    PPOComDriverNewPPOFn m_newPPOFunc;
    PPOComDriverRemovedPPOFn m_removedPPOFunc;
};

struct PPOComDriversList {
    int32_t m_CycleTimeMs;
    int32_t m_NbrOfVarnComDrivers;
    int32_t m_NeedsInitialisation;
    PPOComDriver *m_varnPPOComDriversArrayPtr;
};

extern PPOComDriversList o_PPOComDriversList;
// The driver list; null until it was set up. The manager thread alone changes
// it, before it sets PPOCOMDRIVERSLISTMGER_running.
extern PPOComDriversList *m_PPOComDriversListPtr;
// 1 once the driver-list manager runs its loop.
extern std::atomic<int> PPOCOMDRIVERSLISTMGER_running;

// The first driver, in list order, whose instance name equals the PPO's full
// name or is followed in it by ':'; null for a null or empty name, a null
// array or a count below 1. Records without a name are never found.
PPOComDriver *DM_searchDriverInstanceByName(PPOComDriver *array, int count, const char *ppo);
// 1 when the PPO's full name begins with the driver's instance name followed
// by ':' (and so is longer than it); else 0.
int SCADADRVPrefixcmp(const PPOComDriver *driver, const char *ppo);
