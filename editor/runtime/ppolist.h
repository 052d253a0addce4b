// The library's PPO list: the values of a remote server, ordered by the
// loaded pages and refreshed in one batch per cycle. Entries and cells live
// in heap 1 with the page; the name index lives outside the heaps, so a cut
// or a cleared list can erase exactly the names it drops. Callers hold the
// library lock.
#pragma once

#include <cstdint>

#include "common/htmlcach.h"

struct TcrRecord;

// One PPO: its name (the record's formatted name when it has one), its
// value (256 bytes, "" until the first update) and its TCR record or null.
// The HTML5 generator reads the name as the entry's first field.
struct PpoEntry {
    char *name;
    char *value;
    TcrRecord *record;
};

// Failed updates in a row before the values read "Not available" (copied
// from readErrorMax at clear-all).
extern uint32_t g_read_err_max;
// 1 when the server's values are UTF-8, 0 when in the ANSI code page.
extern int32_t encodingPPO;
// PPOs added since the text-field loader last cleared it.
extern uint32_t TF_addPpoCnt;

// --- The list ------------------------------------------------------------------------------
// 1 when added; 0 when listed already, refused by the index (at most 10000
// names) or heap 1 is exhausted.
int PPO_addToList(const char *name, TcrRecord *tcrRecord);
PpoEntry *PPO_lookup(const char *name);
// The value into the buffer (256 bytes); 1, or 0 with an empty text
// ("Undefined PPO" reported unless the name holds '@').
int PPO_getValue(const char *name, char *buffer);
const char *PPO_getValuePtr(const char *name);
// Reads the name through the value API under its formatted name.
int PPO_readVal(const char *name, char *buffer);
// Stores a raw value (converted to UTF-8 unless encodingPPO is 1) and
// formats it through the record that applies. Always 1.
int PPO_updateValueFrom(PpoEntry *entry, const char *answerName, const char *rawValue);
int PPO_updateValue(PpoEntry *entry, const char *rawValue);
// The name under which a PPO is known: its references replaced and, when
// the result has a TCR record, the record's formatted name.
const char *PPO_resolveWithTCR(const char *name, TcrRecord **recordOut);
const char *PPO_resolve(const char *name);
// One batch update of the list's values; 1 when it succeeded.
int PPO_OrderValuesUpdate(int force, int periodMs);
void PPO_setReady(int ready);
// 1 when the list is empty, else whether its values have arrived.
int PPO_isReady(void);
int PPO_getNrOfEntries(void);
HC_ClientList *PPO_getPPOList(void);
// Cuts the list back to its first n entries (a closed dialog's PPOs go,
// and their names leave the index before heap 1 is rewound).
void PPO_restoreNrOfEntries(int n);
// Empties the list (a cleared page); not ready afterwards. 1.
int PPO_destroyList(void);
// Forgets the order texts (clear-all).
void PPO_ClearAll(void);
// Every value reads "Not available". 0.
int PPO_invalidAllValues(void);
// Requests a refresh after a write when the page asks for it.
void PPO_ReadFileUpdate(void);
// The PLC link: none in this system (0).
int PPO_writeToPLC(const char *name, const char *value);
int PPO_updateFromPLC(void);
// The CODESYS and Beckhoff dummy-read list.
int PPO_addToList_Codesys_Beckhoff_dummyRead(const char *name);
HC_ClientList *PPO_getCodesysBeckhoffPPOList(void);
PpoEntry *PPO_lookup_CodesysBeckhoff(const char *name);
