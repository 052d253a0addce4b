// The alarm model: definitions, the history ring with its ordering and
// overflow rules, go-off, acknowledges, deletes and item ids.
#include "server/alarmtrend/alarm_test_util.h"

#include "server/core/dwebserv.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using namespace alrtest;

namespace {

AlrGroupFields groups(int group, int group4 = -1, int prio = -1) {
    AlrGroupFields g = ALR_noGroups();
    g.group = group;
    g.group4 = group4;
    g.prio = prio;
    return g;
}

// Besides the definition this sets the two flags as they stand after a finished start, so a test
// can apply events without running a replay first.
void define(int alrType, int compareType = 1, const char *ppo = "obrix:OTF.X", AlrGroupFields g = ALR_noGroups()) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(addTypeToDefOverview(s, alrType, compareType, ppo, &g, "", 1.0f, 0.0f), 0);
    s->reinitPending = 0;
    s->historyLoaded = 1;
    unLockMyAlarmingPtr();
}

std::vector<uint64_t> goOnTimes() {
    std::vector<uint64_t> t;
    for (const auto &i : history()) t.push_back(i.goOnTimeMs);
    return t;
}

std::vector<uint32_t> ids() {
    std::vector<uint32_t> v;
    for (const auto &i : history()) v.push_back(i.itemId);
    return v;
}

class History : public ::testing::Test {
  protected:
    // The capacity of four lets a few events fill the ring and reach the overflow rules.
    void SetUp() override { reset(Options{4, 1}); }
};

TEST_F(History, OutOfOrderGoOnsStaySortedEqualTimesNewestFirst) {
    define(1);
    const uint64_t times[] = {300, 100, 200, 200};
    for (uint64_t t : times) EXPECT_EQ(applyEvent(1, ALR_EVT_GOON, t), 0);
    EXPECT_EQ(goOnTimes(), (std::vector<uint64_t>{100, 200, 200, 300}));
    // Item ids 1..4 in insertion order; the second 200 stands first.
    EXPECT_EQ(ids(), (std::vector<uint32_t>{2, 4, 3, 1}));
    // The index tells where the last item went, not where the list ends: the second 200 was placed
    // at 1, behind 100.
    EXPECT_EQ(service()->lastInsertedIndex, 1);
}

// An event later than all others pushes out the oldest item: 500 removes 100. An earlier one
// pushes out the latest: 250 removes 500, and then 50 removes 400, although 50 is older than
// anything kept.
TEST_F(History, FullHistoryDropsOldestForLaterAndLatestForEarlier) {
    define(1);
    for (uint64_t t : {100, 200, 300, 400}) applyEvent(1, ALR_EVT_GOON, t);
    applyEvent(1, ALR_EVT_GOON, 500);
    EXPECT_EQ(goOnTimes(), (std::vector<uint64_t>{200, 300, 400, 500}));
    EXPECT_EQ(service()->lastInsertedIndex, 3);
    applyEvent(1, ALR_EVT_GOON, 250);
    EXPECT_EQ(goOnTimes(), (std::vector<uint64_t>{200, 250, 300, 400}));
    EXPECT_EQ(service()->lastInsertedIndex, 1);
    applyEvent(1, ALR_EVT_GOON, 50);
    EXPECT_EQ(goOnTimes(), (std::vector<uint64_t>{50, 200, 250, 300}));
    // An overflow replaces an item, so the level stays at the capacity.
    EXPECT_EQ(service()->historyLevel, 4);
}

// With a single place the new item always wins, even 100 after 300. The rule of dropping the
// latest for an earlier event must not throw away the event just inserted.
TEST(HistoryCapacity, OneKeepsTheLastInsertedItem) {
    reset(Options{1, 1});
    define(1);
    for (uint64_t t : {300, 100, 500}) {
        applyEvent(1, ALR_EVT_GOON, t);
        ASSERT_EQ(history().size(), 1u);
        EXPECT_EQ(history()[0].goOnTimeMs, t);
    }
}

// Memory for this many items cannot be had. The service still starts, with capacity 0 and a null
// buffer, and each access must answer with an error code and not touch the buffer.
TEST(HistoryCapacity, UnallocatableSizeLeavesNoHistory) {
    reset(Options{4294967295u, 1});
    EXPECT_EQ(service()->historyCapacity, 0);
    EXPECT_EQ(service()->alarmHistoryRingBuffer, nullptr);
    // With the alarm defined, the refusal below can only come from the missing buffer.
    define(1);
    clearLog();
    EXPECT_EQ(applyEvent(1, ALR_EVT_GOON, 100), -1323);
    EXPECT_NE(logText().find("AL-Error: addToHistoryRingBuffer Error alrmingPtr->alarmHistoryRingBuffer NULL\n"),
              std::string::npos);
    // g_ItemId rises all the same.
    EXPECT_EQ(g_ItemId, 1u);
    HistoryAlarmItem item;
    EXPECT_EQ(getHistoryRingBufferElement(service(), 0, &item), -1325);
    // After a refused read the item holds -1, so a caller who ignores the code does not see a real
    // alarm number.
    EXPECT_EQ(item.alrType, -1);
    EXPECT_EQ(item.ackFlag, -1);
}

TEST_F(History, GoOffSparesRemoteItemsOfOtherIdentity) {
    define(1);
    applyEvent(1, ALR_EVT_GOON, 100, groups(-1, -1));
    applyEvent(1, ALR_EVT_GOON, 110, groups(-1, 5));
    applyEvent(1, ALR_EVT_GOON, 120, groups(-1, 6));
    applyEvent(2, ALR_EVT_GOON, 130);
    // The go-off carries group4 5. It closes the item with 5 and also the one with -1, which has
    // no identity of its own; the item with 6 and that of alarm 2 stay open at 0.
    applyEvent(1, ALR_EVT_GOOFF, 200, groups(-1, 5));
    std::vector<uint64_t> off;
    for (const auto &i : history()) off.push_back(i.goOffTimeMs);
    EXPECT_EQ(off, (std::vector<uint64_t>{200, 200, 0, 0}));
    EXPECT_EQ(definition(1)->lastEventCode, 0);
    EXPECT_EQ(definition(1)->goOffTimeMs, 200u);
}

TEST_F(History, AcknowledgeCodes) {
    // Alarms 1 and 2 (type 1), 3 (CODESYS); group 7 on item of alarm 2.
    define(1);
    define(2);
    define(3, ALR_CMP_CODESYS, "ALM3.state");
    struct Row {
        const char *what;
        int code;
        int32_t value;
        std::vector<int> acked; // ack flags in history order afterwards
        size_t plcWrites;
    };
    // For the CODESYS alarm an acknowledge is a request: it writes 1 to the PLC variable and
    // leaves the flag at 0. Only the PLC acknowledge sets the flag, and it writes nothing back.
    // This is why "all" gives 1, 1, 0, 1 with one write.
    const Row rows[] = {
        {"item id 2", ALR_EVT_ACK_ITEM, 2, {0, 1, 0, 0}, 0},
        {"alarm 1", ALR_EVT_ACK_TYPE, 1, {1, 0, 0, 0}, 0},
        {"all (CODESYS item left)", ALR_EVT_ACK_ALL, 0, {1, 1, 0, 1}, 1},
        {"PLC acknowledge of 3", ALR_EVT_PLC_ACK, 3, {0, 0, 1, 0}, 0},
        {"group 7", ALR_EVT_ACK_GROUP, 7, {0, 1, 0, 0}, 0},
        {"group2 8", ALR_EVT_ACK_GROUP2, 8, {0, 0, 0, 1}, 0},
        {"group3 9", ALR_EVT_ACK_GROUP3, 9, {1, 0, 0, 0}, 0},
        {"prio 4", ALR_EVT_ACK_PRIO, 4, {0, 1, 0, 0}, 0},
        {"group4 3 (item of alarm 1)", ALR_EVT_ACK_GROUP4, 3, {1, 0, 0, 0}, 0},
        {"item id of a CODESYS item", ALR_EVT_ACK_ITEM, 3, {0, 0, 0, 0}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs a fresh start, because flags would stay set and the rows that name an
        // item id count on the ids 1 to 4.
        reset(Options{4, 1});
        define(1);
        define(2);
        define(3, ALR_CMP_CODESYS, "ALM3.state");
        // Each group value is given to one item alone, so a row that compares the wrong field
        // acknowledges another item or none.
        AlrGroupFields a = groups(-1, 3);
        a.group3 = 9;
        AlrGroupFields b = groups(7, -1, 4);
        AlrGroupFields d = ALR_noGroups();
        d.group2 = 8;
        applyEvent(1, ALR_EVT_GOON, 100, a);
        applyEvent(2, ALR_EVT_GOON, 200, b);
        applyEvent(3, ALR_EVT_GOON, 300);
        applyEvent(2, ALR_EVT_GOON, 400, d);
        const uint32_t before = service()->alarmingStatusInt;
        EXPECT_EQ(applyEvent(row.value, row.code, 500), 0);
        std::vector<int> acked;
        for (const auto &i : history()) acked.push_back(i.ackFlag);
        EXPECT_EQ(acked, row.acked);
        EXPECT_EQ(readValue("ALM3.btoacknowledge"), row.plcWrites == 1 ? "1" : "0");
        // The event log line and the history each count.
        EXPECT_EQ(service()->alarmingStatusInt, before + 2);
    }
}

TEST_F(History, AcknowledgeAllSkipsItemsWithoutDefinition) {
    define(1);
    applyEvent(1, ALR_EVT_GOON, 100);
    // The go-on enters the history although the alarm is unknown, which makes an item that
    // acknowledging all has to pass over.
    applyEvent(9, ALR_EVT_GOON, 200); // no definition
    applyEvent(0, ALR_EVT_ACK_ALL, 300);
    std::vector<HistoryAlarmItem> h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].ackFlag, 1);
    EXPECT_EQ(h[1].ackFlag, 0);
    EXPECT_EQ(definition(1)->ackFlag, 1);
}

TEST_F(History, DeletesOnlyRaiseTheCounter) {
    define(1);
    applyEvent(1, ALR_EVT_GOON, 100);
    std::vector<HistoryAlarmItem> before = history();
    for (int code : {int{ALR_EVT_DEL_ITEM}, int{ALR_EVT_DEL_TYPE}, int{ALR_EVT_DEL_ALL}, 10, 11}) {
        AlarmingService *s = getNLockMyAlarmingPtr();
        const uint32_t counter = s->alarmingStatusInt;
        EXPECT_EQ(updateHistory(s, code == ALR_EVT_DEL_ALL ? -1 : 1, code, 200, nullptr, ""), 0);
        EXPECT_EQ(updateDefOverview(s, 1, code, 200, nullptr, ""), 0);
        // Both updates together raise the counter by one, not by two.
        EXPECT_EQ(s->alarmingStatusInt, counter + 1);
        unLockMyAlarmingPtr();
    }
    std::vector<HistoryAlarmItem> after = history();
    ASSERT_EQ(after.size(), before.size());
    // Comparing the raw bytes catches a change in any field, not just in those a test would think
    // of.
    EXPECT_EQ(0, std::memcmp(after.data(), before.data(), after.size() * sizeof(HistoryAlarmItem)));
}

// Each function has its own code for an unknown event and for a null service, so the code alone
// tells which of them refused.
TEST_F(History, UnknownCodesAndNullService) {
    clearLog();
    AlarmingService *s = getNLockMyAlarmingPtr();
    EXPECT_EQ(updateHistory(s, 1, 9, 100, nullptr, ""), -1310);
    EXPECT_EQ(updateDefOverview(s, 1, 17, 100, nullptr, ""), -1312);
    unLockMyAlarmingPtr();
    EXPECT_EQ(updateHistory(nullptr, 1, 1, 100, nullptr, ""), -1309);
    EXPECT_EQ(updateDefOverview(nullptr, 1, 1, 100, nullptr, ""), -1311);
    EXPECT_EQ(incrAlarmingStatusInt(nullptr), -1324);
    std::string log = logText();
    EXPECT_NE(log.find("AL-Error: uknown event code [9] in updateHistory\n"), std::string::npos);
    EXPECT_NE(log.find("AL-Error: uknown event code [17] in updateDefOverview\n"), std::string::npos);
    EXPECT_NE(log.find("AL-Error: alrmingPtr NULL in updateHistory\n"), std::string::npos);
}

TEST_F(History, ItemIdsStartAtOneAfterStartAndAfterRestart) {
    define(1);
    applyEvent(1, ALR_EVT_GOON, 100);
    applyEvent(1, ALR_EVT_GOON, 200);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2}));
    // The restart empties the history and the definitions and sets the pending flag, so the alarm
    // must be defined again before the next event. The ids begin at 1 once more.
    EXPECT_EQ(reinitAlarmingObjects(), 0);
    EXPECT_EQ(ALRLOGGER_running.load(), 1);
    EXPECT_EQ(service()->historyLevel, 0);
    EXPECT_EQ(service()->nbrOfAlrTypes, 0);
    EXPECT_EQ(service()->reinitPending, 1);
    define(1);
    applyEvent(1, ALR_EVT_GOON, 300);
    EXPECT_EQ(ids(), (std::vector<uint32_t>{1}));
    // Without the manager thread the restart is refused.
    Handle_Of_AlrLogFilesMgrThread.store(0);
    EXPECT_EQ(reinitAlarmingObjects(), -1000);
}

// The limit is the level, not the capacity: with one item stored, index 1 is refused although the
// ring has room for four. Setting an element can therefore not be used to append one.
TEST_F(History, SetAndGetRefuseBadIndexes) {
    define(1);
    applyEvent(1, ALR_EVT_GOON, 100);
    clearLog();
    HistoryAlarmItem item{};
    EXPECT_EQ(getHistoryRingBufferElement(service(), 1, &item), -1326);
    EXPECT_EQ(getHistoryRingBufferElement(service(), -1, &item), -1326);
    EXPECT_EQ(setHistoryRingBufferElement(service(), 1, &item), -1328);
    EXPECT_EQ(setHistoryRingBufferElement(service(), -1, &item), -1328);
    EXPECT_EQ(setHistoryRingBufferElement(nullptr, 0, &item), -1327);
    EXPECT_NE(logText().find("alarming service history alarm to set index[1] greater as history level[1] so can't "
                             "set history alarm \n"),
              std::string::npos);
}

TEST_F(History, DefinitionsBeyond250AreRefused) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    for (int i = 0; i < 250; ++i) ASSERT_EQ(addTypeToDefOverview(s, i, 1, "x", nullptr, "", 0, 0), 0);
    // The table is already full here, yet the answer is 0 and not -1322, so a negative alarm
    // number is sorted out before the limit is checked.
    EXPECT_EQ(addTypeToDefOverview(s, -5, 1, "x", nullptr, "", 0, 0), 0); // skipped silently
    EXPECT_EQ(addTypeToDefOverview(s, 999, 1, "x", nullptr, "", 0, 0), -1322);
    EXPECT_EQ(s->nbrOfAlrTypes, 250);
    unLockMyAlarmingPtr();
    EXPECT_NE(logText().find("AL-Error: Alarm List config more alarms types defined as Max Allowed[250] so won't add "
                             "alrType = 999\n"),
              std::string::npos);
}

// The alarm is refused as a whole: neither the number of definitions nor the vector of remote
// lists may grow, or later code would meet an entry without a driver.
TEST_F(History, RemoteListAlarmWithoutItsDriverIsLeftOut) {
    AlarmingService *s = getNLockMyAlarmingPtr();
    EXPECT_EQ(addTypeToDefOverview(s, 4, ALR_CMP_REMOTE_LIST, "drv:LIST", nullptr, "", 0, 0), -1304);
    EXPECT_EQ(s->nbrOfAlrTypes, 0);
    EXPECT_EQ(V_size(s->m_lastBACnetAlrstListsVPtr), 0);
    unLockMyAlarmingPtr();
    EXPECT_NE(logText().find("Error in addTypeToDefOverview couln't find the CGIRemote driver's ipAdress for "
                             "CGIRemote_BACnet Alarm [drv:LIST]\n"),
              std::string::npos);
}

// The alarm is defined without groups or text, so all values checked here come from the go-on
// events. The count adds up over both, while the time is that of the later one.
TEST_F(History, OverviewTakesTheGoOnFieldsAndCountsThem) {
    define(1);
    AlrGroupFields g = groups(5, 2, 9);
    applyEvent(1, ALR_EVT_GOON, 100, g, "Remote text");
    applyEvent(1, ALR_EVT_GOON, 150, g, "Remote text");
    const AlarmTypeDef *d = definition(1);
    EXPECT_EQ(d->goOnCount, 2);
    EXPECT_EQ(d->goOnTimeMs, 150u);
    EXPECT_EQ(d->group, 5);
    EXPECT_EQ(d->group4, 2);
    EXPECT_EQ(d->prio, 9);
    EXPECT_STREQ(d->alarmText, "Remote text");
    EXPECT_EQ(d->lastEventCode, 1);
    // The result is 0 if the code equals the last one logged, 1 if it differs, -2 for an alarm
    // without definition and -1 for a null service.
    EXPECT_EQ(checkLastLoggedEvent(service(), 1, 1, -1), 0);
    EXPECT_EQ(checkLastLoggedEvent(service(), 1, 0, -1), 1);
    EXPECT_EQ(checkLastLoggedEvent(service(), 77, 1, -1), -2);
    EXPECT_EQ(checkLastLoggedEvent(nullptr, 1, 1, -1), -1);
}

// Both locks are held during the copy, the service first and the client copy second, and they are
// released in reverse. The same order elsewhere avoids a deadlock.
TEST_F(History, ClientCopyFollowsTheService) {
    define(1);
    applyEvent(1, ALR_EVT_GOON, 100);
    AlarmingService *s = getNLockMyAlarmingPtr();
    AlarmingService *c = getNLockMyAlarmingPtr_copyForClient();
    ASSERT_NE(c, nullptr);
    copyAlarmListForClient(c, s);
    EXPECT_EQ(c->historyLevel, 1);
    EXPECT_EQ(c->nbrOfAlrTypes, 1);
    EXPECT_EQ(c->alarmHistoryRingBuffer[0].itemId, s->alarmHistoryRingBuffer[0].itemId);
    EXPECT_EQ(c->alarmingStatusInt, s->alarmingStatusInt);
    // The pointer to the remote lists is not handed on, so the vector keeps the service as its one
    // holder and the copy cannot reach it.
    EXPECT_EQ(c->m_lastBACnetAlrstListsVPtr, nullptr);
    unLockMyAlarmingPtr_copyForClient();
    unLockMyAlarmingPtr();
}

} // namespace
