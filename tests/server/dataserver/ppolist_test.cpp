// PPO list and scheduled writes, with the PPO-list manager thread running
// against a test driver list. The lists, the manager and the stop flag live
// for the whole process, so every case runs in a forked child; the child's
// expectations report there and its exit status carries them.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"
#include "server/child_test.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

using Names = std::vector<std::string>;

// Both hooks below and lockingNewHook write here, and the tests read it through calls(). Nothing
// in setUp empties it: a case starts with an empty log because its child is new, or clears it by
// hand.
CallLog g_calls;

void record(const std::string &call) { g_calls.record(call); }
Names calls() { return g_calls.all(); }

// Gives one fixed text per call, for example "new drv drv:t", which the expectations compare as a
// whole.
void newHook(PPOComDriver *driver, const char *name) { record(std::string("new ") + driver->m_InstanceName + " " + name); }

// Takes the list lock, as a driver's own bookkeeping may: a read calls it
// after releasing that lock.
void lockingNewHook(PPOComDriver *driver, const char *name) {
    // The size is taken under the lock and the lock is given back before the call is recorded. The
    // unlock depends on a list having been handed out. If the read still held a non-recursive lock
    // while calling the hook, this line would block.
    UVector *list = getNLockMyPPOListMgerPtr();
    const int size = V_size(list);
    if (list != nullptr) unLockMyPPOListMgerPtr();
    record(std::string("new ") + driver->m_InstanceName + " " + name + " size " + std::to_string(size));
}

// The value is part of the text, so an expectation such as "removed drv drv:t 42" also shows that
// the entry still holds its last value when the driver is told.
void removedHook(PPOComDriver *driver, VarnPPO *ppo) {
    record(std::string("removed ") + driver->m_InstanceName + " " + ppo->m_FullName + " " + ppo->m_Value);
}

// Atomic because a test moves the clock while the manager thread, which gets testSeconds as its
// source, may be reading it.
std::atomic<uint32_t> g_seconds{1000};
uint32_t testSeconds(void) { return g_seconds.load(); }

// Static storage, since o_PPOComDriversList keeps a pointer to this array long after the vector
// given to setUp is gone.
PPOComDriver g_drivers[4];

// Fields not set here stay zero through the value initialisation. A null hook stands for a driver
// that wants no notice, and a name too long for the field is cut by snprintf.
PPOComDriver makeDriver(const char *name, PPOComDriverNewPPOFn onNew, PPOComDriverRemovedPPOFn onRemoved) {
    PPOComDriver driver{};
    std::snprintf(driver.m_InstanceName, sizeof driver.m_InstanceName, "%s", name);
    driver.m_DriverType = 2;
    driver.m_ReadWriteActive = 1;
    driver.m_newPPOFunc = onNew;
    driver.m_removedPPOFunc = onRemoved;
    return driver;
}

// The lists, the mutexes, the log in dir and the drivers; the driver-list
// manager counts as running when `driversRun`.
void setUp(const TempDir &dir, const std::vector<PPOComDriver> &drivers, bool driversRun = true) {
    // The steps up to the running flag belong before startManager(), because the thread works on
    // the mutexes, lists and driver records that are set here.
    setUpLogger(dir.path(), 1);
    DWS_createMutexes();
    VARN_init();
    // Pass at most four drivers: g_drivers holds four, and the count stored in the list below is
    // taken from the vector.
    for (size_t i = 0; i < drivers.size() && i < 4; ++i) g_drivers[i] = drivers[i];
    o_PPOComDriversList = PPOComDriversList{500, static_cast<int32_t>(drivers.size()), 0, g_drivers};
    m_PPOComDriversListPtr = &o_PPOComDriversList;
    PPOCOMDRIVERSLISTMGER_running = driversRun ? 1 : 0;
}

// With the driver-list manager stopped, the thread leaves PPOLISTMGER_running at 0, so waiting for
// 1 would use up the 2000 ms and fail. A thread handle is enough in that case; otherwise the flag
// must reach 1.
bool startManager() {
    SYS_createThread(PPOListMgerThreadFunction, nullptr, 0, &Handle_Of_PPOListMgrThread);
    if (Handle_Of_PPOListMgrThread == 0) return false;
    return PPOCOMDRIVERSLISTMGER_running != 1 || waitUntil([] { return PPOLISTMGER_running.load() == 1; }, 2000);
}

// The manager on the test clock, set to `seconds`.
bool startManagerAt(uint32_t seconds) {
    // The time and the source are set before the thread exists, so neither the manager nor a first
    // read can stamp an entry with real time.
    g_seconds = seconds;
    VARN_setPPOSecondsSource(testSeconds);
    return startManager();
}

// The buffer starts as "untouched", which tells a read that wrote nothing from one that answered.
// Result 1 does not mean a value was found: the texts VARN_Error_1 and VARN_Error_2 come with 1 as
// well.
std::string readPPO(const std::string &name, int expectedResult = 1) {
    char value[256];
    std::strcpy(value, "untouched");
    EXPECT_EQ(VARN_DS_readVal(name.c_str(), value), expectedResult) << name;
    return value;
}

// Copies the entries under the lock, so that a test can compare them afterwards while the manager
// goes on. A null list means the lock was not obtained: no unlock is due then, and the result
// looks the same as an empty list.
std::vector<VarnPPO> entriesOf(UVector *(*lock)(), void (*unlock)()) {
    std::vector<VarnPPO> out;
    UVector *list = lock();
    if (list == nullptr) return out;
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) out.push_back(*static_cast<VarnPPO *>(ENUM_nextElement(&cursor)));
    unlock();
    return out;
}

std::vector<VarnPPO> ppoList() { return entriesOf(getNLockMyPPOListMgerPtr, unLockMyPPOListMgerPtr); }
std::vector<VarnPPO> writeList() { return entriesOf(getNLockMyPPOToWriteListPtr, unLockMyPPOToWriteListPtr); }

Names namesOf(const std::vector<VarnPPO> &entries) {
    Names names;
    for (const VarnPPO &e : entries) names.push_back(e.m_FullName);
    return names;
}

// What a driver does on its cycle: a value into the PPO.
void fillValue(const char *name, const char *value) {
    UVector *list = getNLockMyPPOListMgerPtr();
    // A fatal assertion leaves only this helper, not the test that called it, so the case goes on
    // to its next line.
    ASSERT_NE(list, nullptr);
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        auto *ppo = static_cast<VarnPPO *>(ENUM_nextElement(&cursor));
        // The comparison uses the stored name, which is cut to 255 characters. A caller with a
        // longer name has to pass the cut form, and a name that is not in the list changes
        // nothing.
        if (std::strcmp(ppo->m_FullName, name) == 0) std::snprintf(ppo->m_Value, sizeof ppo->m_Value, "%s", value);
    }
    unLockMyPPOListMgerPtr();
}

} // namespace

// The whole text before the first colon has to equal the instance name, with case counting. "dr"
// at index 0 is therefore no match for "drv:x", and of the two "drv" records the first one wins.
TEST(DriverList, SearchFindsTheInstanceBeforeTheColon) {
    PPOComDriver drivers[] = {makeDriver("dr", nullptr, nullptr), PPOComDriver{}, makeDriver("drv", nullptr, nullptr),
                              makeDriver("drv", nullptr, nullptr)};
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, "drv:x"), &drivers[2]);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, "drv"), &drivers[2]);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, "dr:x:y"), &drivers[0]);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, "drvx:x"), nullptr);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, "DRV:x"), nullptr);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, ":x"), nullptr) << "a record without a name";
    // A count of 2 covers only indexes 0 and 1, so the "drv" at index 2 is out of reach.
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 2, "drv:x"), nullptr);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 0, "drv:x"), nullptr);
    EXPECT_EQ(DM_searchDriverInstanceByName(nullptr, 4, "drv:x"), nullptr);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, ""), nullptr);
    EXPECT_EQ(DM_searchDriverInstanceByName(drivers, 4, nullptr), nullptr);
    EXPECT_EQ(SCADADRVPrefixcmp(&drivers[2], "drv:x"), 1);
    EXPECT_EQ(SCADADRVPrefixcmp(&drivers[2], "drv:"), 1);
    // Unlike the search above, which accepts "drv" alone, the prefix comparison needs the colon.
    EXPECT_EQ(SCADADRVPrefixcmp(&drivers[2], "drv"), 0);
    EXPECT_EQ(SCADADRVPrefixcmp(&drivers[0], "drv:x"), 0);
    EXPECT_EQ(SCADADRVPrefixcmp(&drivers[1], ":x"), 0);
    EXPECT_EQ(SCADADRVPrefixcmp(nullptr, "drv:x"), 0);
}

// Goes through two stages: no manager at all, then the PPO-list manager without the driver-list
// manager. Reads need both, while writes are accepted in the second stage.
TEST(PPOList, BeforeTheManagersRunReadsAndWritesFail) {
    TempDir dir;
    runTestInChild([&] {
        setUp(dir, {makeDriver("drv", newHook, removedHook)});
        EXPECT_EQ(readPPO("drv:x", 0), "untouched");
        EXPECT_EQ(VARN_DS_writeVal("drv:x", "1"), 0);
        // An empty name gets its error text even with no manager running, so this check does not
        // depend on the managers' state.
        EXPECT_EQ(readPPO("", 1), "VARN_Error_2");
        EXPECT_EQ(VARN_DS_readVal(nullptr, std::string(256, ' ').data()), 0);
        // The manager runs, the driver-list manager does not.
        PPOCOMDRIVERSLISTMGER_running = 0;
        ASSERT_TRUE(startManager());
        EXPECT_EQ(readPPO("drv:x", 0), "untouched");
        // The refused read must not have left an entry behind.
        EXPECT_TRUE(ppoList().empty());
        EXPECT_EQ(VARN_DS_writeVal("drv:x", "1"), 1) << "writes wait only for the PPO-list manager";
        EXPECT_TRUE(calls().empty());
    });
}

TEST(PPOList, FirstReadsInsertInNameOrder) {
    TempDir dir;
    runTestInChild([&] {
        setUp(dir, {makeDriver("drv", nullptr, nullptr)});
        ASSERT_TRUE(startManagerAt(5000));
        for (const char *name : {"drv:b", "drv:a", "drv:c"}) EXPECT_EQ(readPPO(name), "VARN_InitValue") << name;
        // Entries were read as b, a, c and come back sorted, so the place is found at insertion.
        EXPECT_EQ(namesOf(ppoList()), (Names{"drv:a", "drv:b", "drv:c"}));
        EXPECT_EQ(readPPO("drv:A"), "VARN_InitValue");
        EXPECT_EQ(readPPO("drv:\xc3\xa9"), "VARN_InitValue");
        EXPECT_EQ(readPPO("drv:B"), "VARN_InitValue");
        // The order is by unsigned byte: 'A' is 0x41, 'a' is 0x61 and the accented letter starts
        // with 0xC3. A comparison with signed characters would put that last name first.
        EXPECT_EQ(namesOf(ppoList()), (Names{"drv:A", "drv:B", "drv:a", "drv:b", "drv:c", "drv:\xc3\xa9"}));
        EXPECT_EQ(readPPO(""), "VARN_Error_2");

        // This makes 4 + 296 = 300 characters. The entry keeps 255 of them, which leaves 255 - 4 =
        // 251 for the item part, and the second read with the full name must still find this entry
        // instead of adding another.
        const std::string longName = "drv:" + std::string(296, 'n');
        EXPECT_EQ(readPPO(longName), "VARN_InitValue");
        fillValue(longName.substr(0, 255).c_str(), "7");
        EXPECT_EQ(readPPO(longName), "7");
        const std::vector<VarnPPO> entries = ppoList();
        ASSERT_EQ(entries.size(), 7u);
        // Index 5 follows from the sort order: A, B, a, b, c, then the n's, then the accented
        // name.
        EXPECT_EQ(std::strlen(entries[5].m_FullName), 255u);
        EXPECT_EQ(std::string(entries[5].m_ItemPtr), std::string(251, 'n'));
        EXPECT_EQ(entries[0].m_LastAccessS, 5000u);
        EXPECT_EQ(entries[0].m_Inactive, 0u);

        // A filled value is answered, with the time of the read.
        fillValue("drv:b", "12.5");
        g_seconds = 5007;
        EXPECT_EQ(readPPO("drv:b"), "12.5");
        EXPECT_EQ(ppoList()[3].m_LastAccessS, 5007u);
    });
}

TEST(PPOList, TheOwningDriverHearsOfANewPPOAfterTheUnlock) {
    TempDir dir;
    runTestInChild(
        [&] {
            // The name "dr" is a prefix of "drv", so a loose comparison would call the wrong
            // driver and show up in the log as "new dr".
            setUp(dir, {makeDriver("dr", newHook, nullptr), makeDriver("drv", lockingNewHook, nullptr)});
            ASSERT_TRUE(startManager());
            EXPECT_EQ(readPPO("drv:x"), "VARN_InitValue");
            EXPECT_EQ(readPPO("drv:x"), "VARN_InitValue");
            EXPECT_EQ(readPPO("other:x"), "VARN_InitValue");
            EXPECT_EQ(readPPO("drv:y"), "VARN_InitValue");
            // The repeated read of drv:x brings no second call. The size is 3 for drv:y because
            // other:x, which belongs to no driver, is in the list too.
            EXPECT_EQ(calls(), (Names{"new drv drv:x size 1", "new drv drv:y size 3"}));
            // No hook once the driver-list manager stopped.
            PPOCOMDRIVERSLISTMGER_running = 0;
            EXPECT_EQ(readPPO("drv:z", 0), "untouched");
            EXPECT_EQ(calls().size(), 2u);
        },
        5000);
}

// A second write to a waiting name replaces the value in place, so the list is bounded by the
// number of names and a driver would find only the newest value.
TEST(PPOList, ScheduledWritesKeepOneEntryPerNameInArrivalOrder) {
    TempDir dir;
    runTestInChild([&] {
        setUp(dir, {makeDriver("d", newHook, removedHook)});
        ASSERT_TRUE(startManagerAt(77));
        EXPECT_EQ(VARN_DS_writeVal("d:x", "1"), 1);
        g_seconds = 78;
        EXPECT_EQ(VARN_DS_writeVal("d:y", "2"), 1);
        EXPECT_EQ(VARN_DS_writeVal("d:x", "3"), 1);
        std::vector<VarnPPO> waiting = writeList();
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_STREQ(waiting[0].m_FullName, "d:x");
        EXPECT_STREQ(waiting[0].m_Value, "3");
        EXPECT_STREQ(waiting[0].m_ItemPtr, "x");
        // The write at second 78 changed the value to "3" but neither the position nor the time of
        // the first write at 77.
        EXPECT_EQ(waiting[0].m_LastAccessS, 77u);
        EXPECT_STREQ(waiting[1].m_FullName, "d:y");
        EXPECT_STREQ(waiting[1].m_Value, "2");

        EXPECT_EQ(VARN_DS_writeVal("", "1"), 0);
        EXPECT_EQ(VARN_DS_writeVal(nullptr, "1"), 0);
        EXPECT_EQ(VARN_DS_writeVal("d:x", nullptr), 0);
        // The name has 300 characters and is stored with 255. Both writes reach the same entry, so
        // the lookup must cut the name the way the insertion does.
        const std::string longName = "d:" + std::string(298, 'w');
        EXPECT_EQ(VARN_DS_writeVal(longName.c_str(), std::string(300, 'v').c_str()), 1);
        EXPECT_EQ(VARN_DS_writeVal(longName.c_str(), "last"), 1);
        waiting = writeList();
        ASSERT_EQ(waiting.size(), 3u);
        EXPECT_EQ(std::strlen(waiting[2].m_FullName), 255u);
        EXPECT_STREQ(waiting[2].m_Value, "last");
        EXPECT_TRUE(ppoList().empty()) << "a write is no read";
        EXPECT_TRUE(calls().empty());
    });
}

// The manager starts and both running flags are set, so the missing mutex is what makes the calls
// fail. A read reports this as text with result 1, a write as result 0.
TEST(PPOList, WithoutItsLockAReadAnswersError1) {
    TempDir dir;
    runTestInChild([&] {
        setUpLogger(dir.path(), 1);
        VARN_init(); // no mutexes created
        o_PPOComDriversList = PPOComDriversList{500, 0, 0, nullptr};
        m_PPOComDriversListPtr = &o_PPOComDriversList;
        PPOCOMDRIVERSLISTMGER_running = 1;
        ASSERT_TRUE(startManager());
        EXPECT_EQ(readPPO("drv:x"), "VARN_Error_1");
        EXPECT_EQ(VARN_DS_writeVal("drv:x", "1"), 0);
    });
}

// The manager's pass with the clock moved on: one row per setting. Each
// row reads "drv:t", lets the driver fill "42", and moves the clock past
// the limit.
TEST(PPOList, UnreadPPOsAreRemovedOrDeactivatedAsConfigured) {
    struct Row {
        int maxSeconds;
        int mode;
        bool kept;           // still in the list after the pass
        uint32_t inactive;   // its flag then
        const char *nextRead;
        Names hooks;         // of the pass and the next read
    };
    // Mode 0 removes an entry, mode 1 keeps it and flags it inactive, and mode 2 leaves it alone.
    // A negative limit switches the pass off, while 0 is a real limit that is exceeded after one
    // second.
    const Row rows[] = {
        {30, 0, false, 0, "VARN_InitValue", {"removed drv drv:t 42", "new drv drv:t"}},
        {30, 1, true, 1, "42", {"removed drv drv:t 42", "new drv drv:t"}},
        {-1, 0, true, 0, "42", {}},
        {-1, 1, true, 0, "42", {}},
        {30, 2, true, 0, "42", {}},
        {0, 0, false, 0, "VARN_InitValue", {"removed drv drv:t 42", "new drv drv:t"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("ppo_no_access_max_s " + std::to_string(row.maxSeconds) + ", mode " + std::to_string(row.mode));
        TempDir dir;
        runTestInChild([&] {
            setUp(dir, {makeDriver("drv", newHook, removedHook)});
            app.ppo_no_access_max_s = row.maxSeconds;
            app.ppo_no_access_remove_mode = row.mode;
            ASSERT_TRUE(startManagerAt(1000));
            EXPECT_EQ(readPPO("drv:t"), "VARN_InitValue");
            fillValue("drv:t", "42");
            {
                // Drops the "new" call of the first read, so that row.hooks lists only what the
                // passes and the next read cause.
                g_calls.clear();
            }
            // At the limit nothing happens yet.
            g_seconds = 1000 + (row.maxSeconds > 0 ? row.maxSeconds : 0);
            VARN_checkPPOsNoAccess();
            EXPECT_EQ(ppoList().size(), 1u);
            EXPECT_TRUE(calls().empty());

            // With a limit of 30 the entry read at 1000 has age 30 at 1030 and stays; at 1031 its
            // age is 31 and the limit is exceeded.
            g_seconds = g_seconds + 1;
            VARN_checkPPOsNoAccess();
            VARN_checkPPOsNoAccess(); // a second pass changes nothing more
            const std::vector<VarnPPO> after = ppoList();
            ASSERT_EQ(after.size(), row.kept ? 1u : 0u);
            if (row.kept) {
                EXPECT_EQ(after[0].m_Inactive, row.inactive);
                EXPECT_STREQ(after[0].m_Value, "42");
            }
            // A removed entry is created afresh and starts with the initial value. A deactivated
            // one still has "42", yet its driver is told "new" again, because it was told
            // "removed" before.
            EXPECT_EQ(readPPO("drv:t"), row.nextRead);
            EXPECT_EQ(calls(), row.hooks);
            const std::vector<VarnPPO> read = ppoList();
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].m_Inactive, 0u);
        });
    }
}

TEST(PPOList, ADeactivatedPPOWithinTheLimitIsReactivatedByThePass) {
    TempDir dir;
    runTestInChild([&] {
        // The three names cover a driver with hooks, a driver with null hooks and no driver at
        // all; the flag has to change for each of them.
        setUp(dir, {makeDriver("drv", newHook, removedHook), makeDriver("idle", nullptr, nullptr)});
        app.ppo_no_access_max_s = 10;
        app.ppo_no_access_remove_mode = 1;
        ASSERT_TRUE(startManagerAt(100));
        readPPO("drv:a");
        readPPO("idle:b");
        readPPO("nobody:c");
        g_seconds = 111;
        VARN_checkPPOsNoAccess();
        for (const VarnPPO &ppo : ppoList()) EXPECT_EQ(ppo.m_Inactive, 1u) << ppo.m_FullName;
        // Moving the clock back gives an age of 5 without a read. A read would reactivate the
        // entry by itself and hide what the pass does.
        g_seconds = 105; // the read times are within the limit again
        VARN_checkPPOsNoAccess();
        for (const VarnPPO &ppo : ppoList()) EXPECT_EQ(ppo.m_Inactive, 0u) << ppo.m_FullName;
        EXPECT_EQ(calls(), (Names{"new drv drv:a", "removed drv drv:a VARN_InitValue", "new drv drv:a"}));
    });
}

// Ages come from a clock that does not wrap: the 32-bit millisecond tick
// falling back to 0 after 49.7 days removes nothing.
TEST(PPOList, AWrappedTickCountRemovesNothing) {
    TempDir dir;
    runTestInChild([&] {
        setUp(dir, {makeDriver("drv", newHook, removedHook)});
        app.ppo_no_access_max_s = 30;
        app.ppo_no_access_remove_mode = 0;
        // This tick is 4096 ms before the wrap. The case uses startManager() without a test clock,
        // so the ages come from the default seconds source, and an age computed from ticks would
        // become huge at the jump to 7.
        SYS_setTickSource([]() -> uint32_t { return 0xFFFFF000u; });
        ASSERT_TRUE(startManager());
        readPPO("drv:w");
        SYS_setTickSource([]() -> uint32_t { return 7u; });
        VARN_checkPPOsNoAccess();
        EXPECT_EQ(namesOf(ppoList()), Names{"drv:w"});
        SYS_setTickSource(nullptr);
    });
}

TEST(PPOList, TheManagerEndsSoonAfterTheStopFlag) {
    for (bool driversRun : {true, false}) {
        SCOPED_TRACE(driversRun ? "running" : "waiting for the driver-list manager");
        TempDir dir;
        runTestInChild([&] {
            setUp(dir, {makeDriver("drv", newHook, removedHook)}, driversRun);
            ASSERT_TRUE(startManager());
            // Leaves time for a running flag that is set wrongly to show before it is checked.
            SYS_Sleep(100);
            EXPECT_EQ(PPOLISTMGER_running.load(), driversRun ? 1 : 0);
            const uint64_t start = SYS_getMonotonicMillis();
            DWS_scheduleStop();
            // The handle going back to 0 is the sign that the thread has ended; the flag is
            // checked only after that.
            EXPECT_TRUE(waitUntil([] { return Handle_Of_PPOListMgrThread.load() == 0; }, 2000));
            EXPECT_LT(SYS_getMonotonicMillis() - start, 500u);
            EXPECT_EQ(PPOLISTMGER_running.load(), 0);
            EXPECT_EQ(VARN_checkIfPPOManagerStarted(), 0);
        });
    }
}

// VARN_init is left out, so there are no lists, and the thread must end without anyone setting the
// stop flag.
TEST(PPOList, WithoutItsListsTheManagerEndsAtOnce) {
    TempDir dir;
    runTestInChild([&] {
        setUpLogger(dir.path(), 1);
        SYS_createThread(PPOListMgerThreadFunction, nullptr, 0, &Handle_Of_PPOListMgrThread);
        EXPECT_TRUE(waitUntil([] { return Handle_Of_PPOListMgrThread.load() == 0; }, 1000));
        EXPECT_EQ(VARN_initialisePPOLists(), 0);
        // The log is closed before it is read, so that the message is in the file.
        log_closeFile();
        EXPECT_NE(readFile(dir.file("VarnWebServ_log.txt"))
                      .find("Critical Error: m_PPOListMgerPtr is null VARN_initialisePPOLists()!!!\n"),
                  std::string::npos);
    });
}
