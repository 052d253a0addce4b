/*
 * Holds the named server values of the loaded pages in a linked list for batch updates, with a
 * hash index over the same entries for lookup by name. PPO_addToList enters a name in both, and
 * PPO_OrderValuesUpdate hands the list to one of three readers chosen by remoteServiceId and
 * counts failures in a row. PPO_updateValueFrom turns one raw text into an entry's stored value.
 * The index holds bare pointers to entries, so list and index must be cut or cleared together. A
 * second list for CODESYS names has no index.
 */
#include "editor/runtime/ppolist.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/runtime/container.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

uint32_t g_read_err_max = 3;
int32_t encodingPPO;
uint32_t TF_addPpoCnt;

namespace {

constexpr int kValueSize = 256;
constexpr size_t kIndexSlots = 10000;
constexpr int kOrderSize = 16384;
// Names stop being added at this length, 11 bytes short of the buffer, so the text and its
// terminator fit.
constexpr size_t kOrderLimit = 16373;

HC_ClientList g_list;
HC_ClientList g_codesysList;
// Name to entry, exactly the entries of g_list.
std::unordered_map<std::string, PpoEntry *> g_index;
uint8_t g_isReady;
char *g_orderString;
char *g_orderStringPrv;

// The entry gets its own copy of the name, so the caller's buffer may change afterwards. The value
// buffer has the fixed size kValueSize, which the functions storing into it use as their bound.
PpoEntry *newEntry(const char *name, TcrRecord *record) {
    auto *entry = static_cast<PpoEntry *>(MU_allocRecord(sizeof(PpoEntry)));
    if (entry == nullptr) return nullptr;
    const size_t n = std::strlen(name);
    entry->name = static_cast<char *>(MU_alloc(n + 1));
    entry->value = static_cast<char *>(MU_alloc(kValueSize));
    if (entry->name == nullptr || entry->value == nullptr) return nullptr;
    std::memcpy(entry->name, name, n + 1);
    entry->record = record;
    return entry;
}

bool appendCell(HC_ClientList *list, PpoEntry *entry) {
    auto *cell = static_cast<HC_Cell *>(MU_allocRecord(sizeof(HC_Cell)));
    if (cell == nullptr) return false;
    return HC_ClientEntries_Add_ObjSonPtr(list, entry, cell) != 0;
}

void reportUndefined(const char *name) {
    if (std::strchr(name, '@') == nullptr) err_append(2001, "Undefined PPO !\n \"%s\"\n", name);
}

// The record that formats a value arriving for the entry.
const TcrRecord *formattingRecord(const PpoEntry *entry, const char *answerName) {
    if (entry->record != nullptr) {
        // The name is resolved anew for each arriving value, since its references may by now lead
        // to another record. The pointer must start as null: PPO_resolveWithTCR leaves it
        // untouched when it finds no record, and the stored record then applies.
        TcrRecord *resolved = nullptr;
        PPO_resolveWithTCR(entry->name, &resolved);
        return resolved != nullptr ? resolved : entry->record;
    }
    // For an entry without a record the answer's name decides alone: when it has no record either,
    // null is returned and the codesysMode case is not tried.
    if (answerName != nullptr) return TCR_getTcrPointer(answerName);
    if (Pevrix.codesysMode == 2) {
        TcrRecord *resolved = nullptr;
        PPO_resolveWithTCR(entry->name, &resolved);
        return resolved;
    }
    return nullptr;
}

// Builds the order text, sends it when it differs from the last one or when forced, then reads the
// values. For file "a.htm", period 500 and names x and y the text is "a.htm+dummy+500+x+y".
int orderValues(int force, int period) {
    if (g_orderString == nullptr) g_orderString = static_cast<char *>(MU_alloc2(kOrderSize));
    if (g_orderStringPrv == nullptr) {
        g_orderStringPrv = static_cast<char *>(MU_alloc2(kOrderSize));
        // An empty previous text differs from any order text, so the first call sends its order.
        if (g_orderStringPrv != nullptr) g_orderStringPrv[0] = '\0';
    }
    if (g_orderString == nullptr || g_orderStringPrv == nullptr) return 0;
    const char *orderFile = VM_GetOrderFileName();
    // With the file name cut to 255 characters this head is at most 274 long, so it is not
    // truncated and its length can serve as the write position.
    int length = std::snprintf(g_orderString, kOrderSize, "%.255s+dummy+%d+", orderFile != nullptr ? orderFile : "",
                               period);
    if (length < 0) return 0;
    size_t used = static_cast<size_t>(length);
    for (HC_Cell *cell = g_list.head; cell != nullptr; cell = cell->next) {
        const auto *entry = static_cast<const PpoEntry *>(cell->data);
        if (entry->name[0] == '\0') continue;
        const char *name = PPO_resolve(entry->name);
        const size_t n = name != nullptr ? std::strlen(name) : 0;
        if (n == 0) continue;
        // The loop ends at the first name that would pass the limit; the names behind it are left
        // out of this order, even shorter ones.
        if (used + n + 1 > kOrderLimit) break;
        std::memcpy(g_orderString + used, name, n);
        g_orderString[used + n] = '+';
        used += n + 1;
    }
    // Each part ends in '+', so the terminator replaces the last one. After this, used is the
    // text's length including the terminator, which is what the copy below relies on.
    g_orderString[used - 1] = '\0';
    const bool changed = std::strcmp(g_orderString, g_orderStringPrv) != 0;
    if (changed) std::memcpy(g_orderStringPrv, g_orderString, used);
    const char *host = GetRemoteIpAddress();
    if (changed || force != 0) {
        char answer[kValueSize];
        answer[0] = '\0';
        if (SRVR_OrderValue(host, g_orderString, answer, kValueSize, &g_list) == 0) return 0;
    }
    // The order buffer now serves as the receive buffer, which is why the last order is kept in a
    // buffer of its own.
    g_orderString[0] = '\0';
    return SRVR_ReadFile(host, orderFile, g_orderString, kOrderSize, &g_list) != 0 ? 1 : 0;
}

} // namespace

// --- The list ----------------------------------------------------------------------------------

int PPO_addToList(const char *name, TcrRecord *tcrRecord) {
    if (name == nullptr) return 0;
    // A repeated name keeps its first entry along with that entry's record; the record passed this
    // time is ignored.
    if (PPO_lookup(name) != nullptr) return 0;
    if (g_index.size() >= kIndexSlots) {
        err_append(0, "Failed to add PPO name \"%s\"", name);
        return 0;
    }
    PpoEntry *entry = newEntry(name, tcrRecord);
    if (entry == nullptr) return 0;
    // The cell comes before the index entry so that a failure leaves both
    // as they were: the index never names an entry that is not listed.
    auto *cell = static_cast<HC_Cell *>(MU_allocRecord(sizeof(HC_Cell)));
    if (cell == nullptr) return 0;
    g_index.emplace(entry->name, entry);
    HC_ClientEntries_Add_ObjSonPtr(&g_list, entry, cell);
    ++TF_addPpoCnt;
    Pevrix.httpTraceCounter = 0;
    return 1;
}

PpoEntry *PPO_lookup(const char *name) {
    if (name == nullptr) return nullptr;
    const auto found = g_index.find(name);
    return found != g_index.end() ? found->second : nullptr;
}

int PPO_getValue(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (name == nullptr) return 0;
    const PpoEntry *entry = PPO_lookup(name);
    if (entry == nullptr) {
        reportUndefined(name);
        return 0;
    }
    safe_strncpy(buffer, entry->value, kValueSize);
    return 1;
}

// The answer points into the entry itself, so its text changes with the next update, and it must
// not be kept once the list is cut or cleared.
const char *PPO_getValuePtr(const char *name) {
    if (name == nullptr) return nullptr;
    const PpoEntry *entry = PPO_lookup(name);
    if (entry == nullptr) {
        reportUndefined(name);
        return nullptr;
    }
    return entry->value;
}

int PPO_readVal(const char *name, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (name == nullptr) return 0;
    char formatted[kValueSize];
    const char *asked = TCR_convertFormatedPPOName(formatted, name) != 0 ? formatted : name;
    if (Korvid_readVal(asked, buffer, kValueSize) != 1) {
        // Whatever a failed read left in the buffer is dropped, so the caller sees either a full
        // success or an empty text.
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

int PPO_updateValueFrom(PpoEntry *entry, const char *answerName, const char *rawValue) {
    if (entry == nullptr || entry->value == nullptr) return 1;
    if (rawValue == nullptr) rawValue = "";
    // Conversion comes before formatting, so the record's formatter gets UTF-8 text whichever
    // encoding the server uses.
    if (encodingPPO == 1)
        safe_strncpy(entry->value, rawValue, kValueSize);
    else
        CP_ansiToUtf8(entry->value, rawValue, kValueSize);
    const TcrRecord *record = formattingRecord(entry, answerName);
    if (record != nullptr) TCR_readFormatedPPO(record, entry->value);
    return 1;
}

int PPO_updateValue(PpoEntry *entry, const char *rawValue) { return PPO_updateValueFrom(entry, nullptr, rawValue); }

// There are three outcomes: the name itself when resolving changes nothing, the resolved text when
// it has no record, and otherwise the record's formatted name. Only the last one sets recordOut,
// so callers that pass it must preset it to null.
const char *PPO_resolveWithTCR(const char *name, TcrRecord **recordOut) {
    if (name == nullptr) return nullptr;
    const char *resolved = resolveInfoName(name);
    if (resolved == nullptr || resolved == name || std::strcmp(resolved, name) == 0) return name;
    TcrRecord *record = TCR_getTcrPointerWithSymbol(resolved);
    if (record == nullptr) return resolved;
    if (recordOut != nullptr) *recordOut = record;
    return TCR_getFormatedName(record);
}

const char *PPO_resolve(const char *name) { return PPO_resolveWithTCR(name, nullptr); }

int PPO_OrderValuesUpdate(int force, int periodMs) {
    // With nothing to read the page counts as ready at once, and no server is contacted.
    if (g_list.count == 0) {
        g_isReady = 1;
        return 1;
    }
    err_skipMessages(1);
    // Cleared before the read so that a code found after a failure stems from this update and not
    // from an earlier request.
    g_http.status = 0;
    int result = 0;
    if (remoteServiceId == 10) {
        result = SRVR_VUZ_readValues(GetRemoteIpAddress(), &g_list);
    } else if (remoteServiceId == 11) {
        char host[64];
        safe_strncpy(host, GetRemoteIpAddress(), sizeof host);
        result = CODESYS_readValues(host, &g_list);
    } else {
        result = orderValues(force, periodMs);
    }
    // Messages are let through again before the failure report below, which would otherwise be
    // suppressed like those of the single reads.
    err_skipMessages(0);
    if (result != 0) {
        Pevrix.ppoCgiErrorCount = 0;
        g_isReady = 1;
        return result;
    }
    ++Pevrix.ppoCgiErrorCount;
    // With a limit of 3 the first and second failure keep the old values on show; the third and
    // each further one overwrite them and report. A single success sets the count back to 0.
    if (static_cast<uint32_t>(Pevrix.ppoCgiErrorCount) >= g_read_err_max) {
        PPO_invalidAllValues();
        if (g_http.status != 0)
            err_append_int(0, "Failed to update PPOs!\n HTTP code: %d\n", g_http.status);
        else
            err_append(0, "Failed to update PPOs!\n", nullptr);
    }
    return 0;
}

void PPO_setReady(int ready) { g_isReady = static_cast<uint8_t>(ready); }

int PPO_isReady(void) { return g_list.count == 0 ? 1 : g_isReady; }

int PPO_getNrOfEntries(void) { return static_cast<int>(g_list.count); }

HC_ClientList *PPO_getPPOList(void) { return &g_list; }

void PPO_restoreNrOfEntries(int n) {
    // Because n is below the count here, the walk to the n-th cell cannot run off the end. A count
    // at or above the present one changes nothing.
    if (n < 0 || static_cast<uint32_t>(n) >= g_list.count) return;
    HC_Cell *last = nullptr;
    HC_Cell *cell = g_list.head;
    for (int i = 0; i < n; ++i) {
        last = cell;
        cell = cell->next;
    }
    // The names are read from the entries being dropped, so this must run while their memory still
    // holds them. With five entries and n of 2, the third to fifth leave the index.
    for (; cell != nullptr; cell = cell->next) g_index.erase(static_cast<PpoEntry *>(cell->data)->name);
    // When n is 0 no cell remains to end the list at, so both ends are reset instead.
    if (last == nullptr) {
        g_list.head = nullptr;
        g_list.tail = nullptr;
    } else {
        last->next = nullptr;
        g_list.tail = last;
    }
    g_list.count = static_cast<uint32_t>(n);
}

int PPO_destroyList(void) {
    if (Pevrix.debug_level > 1) log_append(0, "Clear PPO list\n", nullptr);
    g_isReady = 0;
    // Only the links are dropped; cells and entries are not freed one by one, as their memory
    // belongs to the page's heap.
    g_list = {};
    g_codesysList = {};
    g_index.clear();
    // Forgetting the last order makes the next one count as changed, so it is sent even if its
    // text is the same as before.
    if (g_orderStringPrv != nullptr) g_orderStringPrv[0] = '\0';
    return 1;
}

void PPO_ClearAll(void) {
    // The buffers are forgotten, not freed; orderValues allocates new ones when it finds null.
    g_orderString = nullptr;
    g_orderStringPrv = nullptr;
}

int PPO_invalidAllValues(void) {
    for (HC_Cell *cell = g_list.head; cell != nullptr; cell = cell->next)
        safe_strncpy(static_cast<PpoEntry *>(cell->data)->value, "Not available", kValueSize);
    return 0;
}

void PPO_ReadFileUpdate(void) {
    const char *update = CO_readValPtr("LV_UpdateAfterPpoWrite");
    // Any text other than an empty one or exactly "0" asks for the refresh, so "00" does too.
    if (update != nullptr && update[0] != '\0' && std::strcmp(update, "0") != 0) scheduleNewRefresh();
}

int PPO_writeToPLC(const char *, const char *) { return 0; }
int PPO_updateFromPLC(void) { return 0; }

int PPO_addToList_Codesys_Beckhoff_dummyRead(const char *name) {
    // Duplicates are checked against this list alone, so a name may stand here and in the main
    // list at once.
    if (name == nullptr || PPO_lookup_CodesysBeckhoff(name) != nullptr) return 0;
    PpoEntry *entry = newEntry(name, nullptr);
    return entry != nullptr && appendCell(&g_codesysList, entry) ? 1 : 0;
}

HC_ClientList *PPO_getCodesysBeckhoffPPOList(void) { return &g_codesysList; }

PpoEntry *PPO_lookup_CodesysBeckhoff(const char *name) {
    if (name == nullptr) return nullptr;
    for (HC_Cell *cell = g_codesysList.head; cell != nullptr; cell = cell->next)
        if (std::strcmp(static_cast<PpoEntry *>(cell->data)->name, name) == 0) return static_cast<PpoEntry *>(cell->data);
    return nullptr;
}
