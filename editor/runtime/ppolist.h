// The library's PPO list: the values of a remote server, ordered by the
// loaded pages and refreshed in one batch per cycle.
#pragma once

#include <cstdint>

// The name under which a PPO is known (its TCR record's formatted name).
const char *PPO_resolve(const char *name);
// The value into the buffer (256 bytes); 1, or 0 with an empty text.
int PPO_getValue(const char *name, char *buffer);
const char *PPO_getValuePtr(const char *name);
// One batch update of the list's values; 1 when it succeeded.
int PPO_OrderValuesUpdate(int force, int periodMs);
// Until the list exists the batch update is a stand-in that tests steer: it
// answers `result` (0 at first: no remote server answers) and counts its
// calls, keeping the force flag of the last one.
struct PPO_OrderStandIn {
    int result;
    int calls;
    int lastForce;
};
extern PPO_OrderStandIn g_ppoOrderStandIn;
void PPO_setReady(int ready);
// Requests a refresh after a write when the page asks for it.
void PPO_ReadFileUpdate(void);
// The PLC link: none in this system (0).
int PPO_writeToPLC(const char *name, const char *value);
int PPO_updateFromPLC(void);
// The list's entry count, and the list cut back to its first n entries.
uint32_t PPO_getNrOfEntries(void);
void PPO_restoreNrOfEntries(uint32_t n);
// Failed value updates in a row before a warning.
extern uint32_t g_read_err_max;
