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
// 1 when the list's values are ready (an empty list is always ready).
int PPO_isReady(void);
// Requests a refresh after a write when the page asks for it.
void PPO_ReadFileUpdate(void);
// The PLC link: none in this system (0).
int PPO_writeToPLC(const char *name, const char *value);
int PPO_updateFromPLC(void);
// 1 when the list is empty, else whether its values have arrived.
int PPO_isReady(void);
int PPO_getNrOfEntries(void);
// Cuts the list back to its first n entries (a closed dialog's PPOs go).
void PPO_restoreNrOfEntries(int n);
// Adds the name unless it is listed; 1 when added.
int PPO_addToList(const char *name, const void *tcrRecord);
// Empties the list (a cleared page); not ready afterwards.
int PPO_destroyList(void);
// Forgets the order texts (clear-all).
void PPO_ClearAll(void);
// Failed value updates in a row before a warning.
extern uint32_t g_read_err_max;
