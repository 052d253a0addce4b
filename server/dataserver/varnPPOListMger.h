// PPO list and scheduled writes: the driver PPOs that have been read, sorted
// by name, with their last values and read times; the writes waiting for
// the driver-list manager; and the PPO-list manager thread that drops or
// deactivates PPOs nobody reads any more.
#pragma once

#include "common/uvector.h"

#include <atomic>
#include <cstdint>

inline constexpr int VARN_PPO_TEXT_SIZE = 256; // names and values: at most 255 characters

// One driver PPO (or one scheduled write).
struct VarnPPO {
    char m_FullName[VARN_PPO_TEXT_SIZE]; // instance name, ':' and item
    char *m_ItemPtr;                     // into m_FullName, after its first ':'
    char m_Value[VARN_PPO_TEXT_SIZE];    // "VARN_InitValue" until the driver filled it
    uint32_t m_LastAccessS;              // PPO seconds of the last read (scheduled: of the write)
    uint32_t m_Inactive;                 // 1 while deactivated by the manager
};

// Both vectors hold VarnPPO allocated with SCADA_Alloc.
extern UVector o_PPOListMger;
extern UVector o_PPOToWriteList;
extern UVector *m_PPOListMgerPtr;    // sorted by full name (strcmp), one entry per name
extern UVector *m_PPOToWriteListPtr; // arrival order, one entry per full name
// 1 while the PPO-list manager runs its loop.
extern std::atomic<int> PPOLISTMGER_running;

// Creates both lists empty; once, before the worker threads start.
void VARN_init(void);
// 1 when both lists exist; else 0 after a critical error line.
int VARN_initialisePPOLists(void);

// The list after taking its lock (waits for ever), or null when the lock or
// the list is missing or the lock failed (logged).
UVector *getNLockMyPPOListMgerPtr(void);
void unLockMyPPOListMgerPtr(void);
UVector *getNLockMyPPOToWriteListPtr(void);
void unLockMyPPOToWriteListPtr(void);

// Reads a driver PPO into value (256 bytes): 1 answered (the value or an
// error text), 0 failed (the manager or the driver-list manager does not
// run; the buffer is then untouched).
int VARN_DS_readVal(const char *name, char *value);
// Schedules a write of a driver PPO: 1 scheduled, 0 failed.
int VARN_DS_writeVal(const char *name, const char *value);

// The PPO-list manager thread.
void *PPOListMgerThreadFunction(void *argument);
// One pass of the manager over the PPO list: removes (mode 0) or deactivates
// (mode 1) PPOs unread for longer than ppo_no_access_max_s, reactivates
// (mode 1) those read again. The thread runs it every 3 s.
void VARN_checkPPOsNoAccess(void);

// Seconds of a monotonic clock (32 bits, wrapping only after 136 years of
// running): PPO read times and ages. A source can replace it in tests; null
// restores the clock.
uint32_t VARN_getPPOSeconds(void);
typedef uint32_t (*VarnSecondsSource)(void);
void VARN_setPPOSecondsSource(VarnSecondsSource source);
