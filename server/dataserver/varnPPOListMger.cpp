// PPO list, scheduled writes and the PPO-list manager thread.
#include "server/dataserver/varnPPOListMger.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/dataserver/dataserv.h"
#include "server/dataserver/varnDriversListMger.h"

#include <cstring>

// Caches driver values for readers and queues their writes for the driver side. A read looks its
// name up in a sorted list and answers the stored text; an unknown name gets a new entry with a
// start value, and the owning driver is told so that it can fill it. A write only goes into the
// second list, which the driver-list manager empties. A manager thread ages the first list by last
// read time. VARN_init has to run before any of this, and each list is touched under its own
// mutex.
UVector o_PPOListMger;
UVector o_PPOToWriteList;
UVector *m_PPOListMgerPtr = nullptr;
UVector *m_PPOToWriteListPtr = nullptr;
std::atomic<int> PPOLISTMGER_running{0};

namespace {

constexpr char kInitValue[] = "VARN_InitValue";
constexpr uint32_t kCycleMs = 3000;
constexpr uint32_t kMinPauseMs = 50;
// Steps in which the manager sleeps, so that it sees the stop flag soon.
constexpr uint32_t kStopPollMs = 20;
constexpr uint32_t kDriverWaitMs = 5;

std::atomic<VarnSecondsSource> g_secondsSource{nullptr};

// A copy of text cut to the 255 characters of a PPO name or value.
void copyText(char *destination, const char *text) {
    const size_t n = strnlen(text, VARN_PPO_TEXT_SIZE - 1);
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}

// A non-null result means the mutex is held and the caller must unlock it. On null nothing is
// held, because the mutex is given back when the list itself is missing.
UVector *lockList(SysMutexHandle mutex, UVector *list, const char *who) {
    if (!DS_criticalEnter(mutex, who, 0)) return nullptr;
    if (list != nullptr) return list;
    SYS_unlockMutex(mutex);
    return nullptr;
}

// A new PPO of the (already cut) name, or null when no memory is left.
VarnPPO *newPPO(const char *name, const char *value, uint32_t seconds) {
    auto *ppo = static_cast<VarnPPO *>(SCADA_Alloc(sizeof(VarnPPO)));
    if (ppo == nullptr) return nullptr;
    std::memset(ppo, 0, sizeof *ppo);
    copyText(ppo->m_FullName, name);
    const char *colon = std::strchr(ppo->m_FullName, ':');
    // The item pointer aims into this same record: "PLC1:Temp" gives "Temp", and a name without a
    // colon is its own item. A bytewise copy of the record would still point into the old one.
    ppo->m_ItemPtr = colon != nullptr ? const_cast<char *>(colon) + 1 : ppo->m_FullName;
    copyText(ppo->m_Value, value);
    ppo->m_LastAccessS = seconds;
    ppo->m_Inactive = 0;
    return ppo;
}

void freePPO(void *ppo) { SCADA_Free(ppo); }

// The driver that owns a PPO, while the driver-list manager runs.
PPOComDriver *ownerOf(const char *fullName) {
    // The driver array is read here without a lock. That works because the driver list changes
    // only before this flag becomes 1, so the flag has to be tested first.
    if (PPOCOMDRIVERSLISTMGER_running.load() != 1) return nullptr;
    PPOComDriversList *drivers = m_PPOComDriversListPtr;
    if (drivers == nullptr) return nullptr;
    return DM_searchDriverInstanceByName(drivers->m_varnPPOComDriversArrayPtr, drivers->m_NbrOfVarnComDrivers,
                                         fullName);
}

// Binary search over the sorted list: the entry, or null with *insertAt the
// position of the first entry that sorts after the name.
VarnPPO *searchSorted(const UVector *list, const char *name, int *insertAt) {
    // Positions count from 1 here, so an empty list skips the loop and yields insert position 0.
    // Looking for "D" in "A", "C", "E": mid 2 is "C", lo becomes 3; mid 3 is "E", hi becomes 2;
    // the result is 3 - 1 = 2, the index of "E".
    int lo = 1;
    int hi = V_size(list);
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        auto *entry = static_cast<VarnPPO *>(V_elementAtExt(list, mid - 1));
        if (entry == nullptr) break;
        const int order = std::strcmp(entry->m_FullName, name);
        if (order == 0) return entry;
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    *insertAt = lo - 1;
    return nullptr;
}

bool stopScheduled(void) { return DWS_checkIfStopIsScheduled() != 0; }

// Sleeps in short steps towards a fixed end time, so a step that overruns does not lengthen the
// whole pause. A 50 ms pause takes steps of about 20, 20 and 10 ms, and a stop request is noticed
// between them.
void sleepUnlessStopped(uint32_t ms) {
    const uint64_t until = SYS_getMonotonicMillis() + ms;
    for (;;) {
        if (stopScheduled()) return;
        const uint64_t now = SYS_getMonotonicMillis();
        if (now >= until) return;
        const uint64_t left = until - now;
        SYS_Sleep(static_cast<uint32_t>(left < kStopPollMs ? left : kStopPollMs));
    }
}

// Every way out of the manager thread passes through here, so neither the running flag nor the
// thread handle outlives the loop.
void endManager(void) {
    PPOLISTMGER_running.store(0);
    Handle_Of_PPOListMgrThread.store(0);
}

} // namespace

uint32_t VARN_getPPOSeconds(void) {
    VarnSecondsSource source = g_secondsSource.load();
    if (source != nullptr) return source();
    return static_cast<uint32_t>(SYS_getMonotonicMillis() / 1000u);
}

void VARN_setPPOSecondsSource(VarnSecondsSource source) { g_secondsSource.store(source); }

void VARN_init(void) {
    // A second start gives back what the first one held.
    if (m_PPOListMgerPtr != nullptr) V_removeAllElements(m_PPOListMgerPtr, freePPO);
    if (m_PPOToWriteListPtr != nullptr) V_removeAllElements(m_PPOToWriteListPtr, freePPO);
    m_PPOListMgerPtr = &o_PPOListMger;
    m_PPOToWriteListPtr = &o_PPOToWriteList;
    // The old records must be freed before this point, since clearing the vectors wipes their
    // references to them.
    std::memset(static_cast<void *>(&o_PPOListMger), 0, sizeof o_PPOListMger);
    std::memset(static_cast<void *>(&o_PPOToWriteList), 0, sizeof o_PPOToWriteList);
    V_init(m_PPOListMgerPtr);
    V_setMemoryFun(m_PPOListMgerPtr, SCADA_Alloc, SCADA_Free);
    V_init(m_PPOToWriteListPtr);
    V_setMemoryFun(m_PPOToWriteListPtr, SCADA_Alloc, SCADA_Free);
}

int VARN_initialisePPOLists(void) {
    if (m_PPOListMgerPtr == nullptr) {
        err_append(0, "Critical Error: m_PPOListMgerPtr is null VARN_initialisePPOLists()!!!\n", nullptr);
        return 0;
    }
    if (m_PPOToWriteListPtr == nullptr) {
        err_append(0, "Critical Error: m_PPOToWriteListPtr is null VARN_initialisePPOLists()!!!\n", nullptr);
        return 0;
    }
    return 1;
}

UVector *getNLockMyPPOListMgerPtr(void) {
    return lockList(hVARN_PPOListMgerMutex, m_PPOListMgerPtr, "getNLockMyPPOListMgerPtr");
}

void unLockMyPPOListMgerPtr(void) {
    if (hVARN_PPOListMgerMutex != nullptr) SYS_unlockMutex(hVARN_PPOListMgerMutex);
}

UVector *getNLockMyPPOToWriteListPtr(void) {
    return lockList(hVARN_PPOToWriteListPtrMutex, m_PPOToWriteListPtr, "getNLockMyPPOToWriteListPtr");
}

void unLockMyPPOToWriteListPtr(void) {
    if (hVARN_PPOToWriteListPtrMutex != nullptr) SYS_unlockMutex(hVARN_PPOToWriteListPtrMutex);
}

int VARN_DS_readVal(const char *name, char *value) {
    if (name == nullptr || value == nullptr) return 0;
    if (name[0] == '\0') {
        std::strcpy(value, "VARN_Error_2");
        return 1;
    }
    if (VARN_checkIfPPOManagerStarted() != 1) return 0;
    // Stored names are cut to 255 characters; the search looks for the cut
    // name, so a longer name finds its one entry again.
    char key[VARN_PPO_TEXT_SIZE];
    copyText(key, name);
    UVector *list = getNLockMyPPOListMgerPtr();
    if (list == nullptr) {
        std::strcpy(value, "VARN_Error_1");
        return 1;
    }
    // Tested with the list lock held and before the entry is looked up, so a name asked for while
    // no driver manager runs leaves no entry behind.
    if (PPOCOMDRIVERSLISTMGER_running.load() != 1) {
        unLockMyPPOListMgerPtr();
        return 0;
    }
    const uint32_t now = VARN_getPPOSeconds();
    bool isNew = false;
    int insertAt = 0;
    VarnPPO *ppo = searchSorted(list, key, &insertAt);
    if (ppo == nullptr) {
        ppo = newPPO(key, kInitValue, now);
        if (ppo == nullptr) {
            unLockMyPPOListMgerPtr();
            err_append(0, "VARN_DS_readVal malloc Error: varnPPOiPtr == NULL !\n", nullptr);
            return 0;
        }
        // Inserting at the position the search returned keeps the list in strcmp order, which the
        // binary search depends on. If the insertion fails, the record still belongs to this
        // function and is freed here.
        if (V_insertElementAtExt(list, ppo, insertAt) == nullptr) {
            unLockMyPPOListMgerPtr();
            SCADA_Free(ppo);
            return 0;
        }
        isNew = true;
    }
    // A name read for the first time answers "VARN_InitValue"; later reads see what the driver has
    // stored meanwhile.
    copyText(value, ppo->m_Value);
    ppo->m_LastAccessS = now;
    if (ppo->m_Inactive != 0) {
        // A read revives a deactivated entry at once, without waiting for the manager's next pass,
        // and the driver is told as if the PPO were new.
        ppo->m_Inactive = 0;
        isNew = true;
    }
    unLockMyPPOListMgerPtr();
    // The driver hears of the PPO without the list lock held, so its hook may
    // take that lock itself.
    if (isNew) {
        PPOComDriver *driver = ownerOf(key);
        // The hook gets the local copy of the name, not the entry's: once the lock is released,
        // the manager may remove and free the entry.
        if (driver != nullptr && driver->m_newPPOFunc != nullptr) driver->m_newPPOFunc(driver, key);
    }
    return 1;
}

// Merges writes by name: a second write to a waiting name replaces its value and keeps its place
// in the queue, so only the latest value reaches the driver. A result of 1 means queued, not yet
// written.
int VARN_DS_writeVal(const char *name, const char *value) {
    if (name == nullptr || value == nullptr || name[0] == '\0') return 0;
    if (VARN_checkIfPPOManagerStarted() != 1) return 0;
    char key[VARN_PPO_TEXT_SIZE];
    copyText(key, name);
    UVector *list = getNLockMyPPOToWriteListPtr();
    if (list == nullptr) return 0;
    int result = 0;
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *waiting = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        if (stringcmp(waiting->m_FullName, key)) {
            copyText(waiting->m_Value, value);
            result = 1;
            break;
        }
    }
    if (result == 0) {
        VarnPPO *ppo = newPPO(key, value, VARN_getPPOSeconds());
        if (ppo == nullptr) {
            err_append(0, "VARN_schedulePPOWrite malloc Error: varnPPOiPtr == NULL \n", nullptr);
        } else if (V_addElement(list, ppo) == nullptr) {
            SCADA_Free(ppo);
        } else {
            result = 1;
        }
    }
    unLockMyPPOToWriteListPtr();
    return result;
}

void VARN_checkPPOsNoAccess(void) {
    if (PPOCOMDRIVERSLISTMGER_running.load() != 1 || m_PPOComDriversListPtr == nullptr) return;
    const int32_t maxSeconds = app.ppo_no_access_max_s;
    const int32_t mode = app.ppo_no_access_remove_mode;
    // A negative limit turns ageing off altogether.
    if (maxSeconds < 0) return;
    UVector *list = getNLockMyPPOListMgerPtr();
    if (list == nullptr) return;
    // Taken after the lock is held, because readers stamp entries under the same lock. With an
    // earlier time, a fresh entry could be newer than "now" and the unsigned difference below
    // would wrap to a huge age.
    const uint32_t now = VARN_getPPOSeconds();
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        // The cursor steps past the entry before the entry may be freed.
        auto *ppo = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        // Unsigned subtraction stays correct when the seconds wrap: now 5 and last read 4294967291
        // give an age of 10. The limit itself still counts as read: with 60 s, an entry read at
        // 100 is kept at 160 and expires at 161.
        const bool unread = now - ppo->m_LastAccessS > static_cast<uint32_t>(maxSeconds);
        PPOComDriver *driver = ownerOf(ppo->m_FullName);
        if (unread && mode == 0) {
            // The order matters: the entry leaves the list first, the hook then sees a still valid
            // record, and only afterwards is it freed. A hook must not keep the pointer.
            V_removeElementExt(list, ppo);
            if (driver != nullptr && driver->m_removedPPOFunc != nullptr) driver->m_removedPPOFunc(driver, ppo);
            SCADA_Free(ppo);
        } else if (unread && mode == 1 && ppo->m_Inactive == 0) {
            // A deactivated entry stays in the list with its value. The flag also keeps later
            // passes from calling the removal hook again.
            ppo->m_Inactive = 1;
            if (driver != nullptr && driver->m_removedPPOFunc != nullptr) driver->m_removedPPOFunc(driver, ppo);
        } else if (!unread && mode == 1 && ppo->m_Inactive != 0) {
            ppo->m_Inactive = 0;
            if (driver != nullptr && driver->m_newPPOFunc != nullptr) driver->m_newPPOFunc(driver, ppo->m_FullName);
        }
    }
    unLockMyPPOListMgerPtr();
}

void *PPOListMgerThreadFunction(void *) {
    if (VARN_initialisePPOLists() == 0) {
        endManager();
        return nullptr;
    }
    // Ageing has nothing to work on until the driver manager runs, so the thread waits here first;
    // a stop request during startup ends it without ever setting the running flag.
    while (PPOCOMDRIVERSLISTMGER_running.load() != 1) {
        if (stopScheduled()) {
            endManager();
            return nullptr;
        }
        SYS_Sleep(kDriverWaitMs);
    }
    PPOLISTMGER_running.store(1);
    while (!stopScheduled()) {
        const uint64_t start = SYS_getMonotonicMillis();
        if (VARN_getDebugLevel() > 1) log_threadAlive_int(1, "SCADAPPOListMger Thread alive \n", 5);
        VARN_checkPPOsNoAccess();
        const uint64_t took = SYS_getMonotonicMillis() - start;
        uint32_t pause = kCycleMs;
        // Aims at a fixed period from start to start: a pass of 400 ms is followed by a pause of
        // 2600 ms. A pass of 2960 ms gets the minimum of 50 ms, and the same test keeps the
        // subtraction from going below zero after a longer one.
        if (took > 0) pause = took + kMinPauseMs >= kCycleMs ? kMinPauseMs : kCycleMs - static_cast<uint32_t>(took);
        sleepUnlessStopped(pause);
    }
    endManager();
    return nullptr;
}
