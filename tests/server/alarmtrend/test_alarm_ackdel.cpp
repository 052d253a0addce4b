// Acknowledge and delete requests of the alarm CGIs on a filled request
// record.
#include "server/alarmtrend/alarm_test_util.h"

#include "server/core/lvsystem.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace alrtest;

namespace {

// Alarms 1..4 (type 1) with group = alarm number + 4 (1 → 5 ...), one item each
// in that order, and alarm 4's second item.
void fill() {
    reset();
    AlarmingService *s = getNLockMyAlarmingPtr();
    for (int a = 1; a <= 4; ++a) {
        // Alarm a gets group a + 4, so type numbers 1 to 4 and group numbers 5 to 8 do not overlap
        // and a mixed-up filter shows at once.
        AlrGroupFields g = ALR_noGroups();
        g.group = a + 4;
        addTypeToDefOverview(s, a, 1, "x", &g, "", 1, 0);
    }
    // The definitions are added directly, without a configuration load, so the service is marked
    // by hand as configured and with its history loaded before the events come in.
    s->reinitPending = 0;
    s->historyLoaded = 1;
    unLockMyAlarmingPtr();
    for (int a = 1; a <= 4; ++a) {
        AlrGroupFields g = ALR_noGroups();
        g.group = a + 4;
        applyEvent(a, ALR_EVT_GOON, 100 + a, g);
    }
    AlrGroupFields g = ALR_noGroups();
    // The fifth item is alarm 4 again, but with alarm 1's group. Type 4 therefore selects items 4
    // and 5, while group 5 selects items 1 and 5.
    g.group = 5;
    applyEvent(4, ALR_EVT_GOON, 200, g);
    // Discards the go-on events, so a test that reads the buffer later sees just what its own
    // request wrote.
    takeBuffered();
}

// Flags come in history order, so index 0 belongs to item 1 and index 4 to alarm 4's second item.
std::vector<int> ackFlags() {
    std::vector<int> v;
    for (const auto &i : history()) v.push_back(i.ackFlag);
    return v;
}

// Clears the shared request record and hands back a copy. Fields a test sets afterwards stay in
// the copy, but its filter pointers may still refer to the shared range vectors.
CGIAlrTrdQuery query(int kind) {
    EXPECT_EQ(clearMyCGIAlrTrdQueryPtr(), 0);
    CGIAlrTrdQuery q = *m_CGIAlrTrdQueryPtr;
    q.reqKind = kind;
    return q;
}

// Both ends belong to the range: 2 and 3 select the values 2 and 3. The allocated range is handed
// to the vector, and the tests release it with ALR_emptyRangeVector.
void addRange(UVector *v, int low, int high) {
    auto *r = static_cast<TypeIdRange *>(SCADA_Alloc(sizeof(TypeIdRange)));
    r->low = low;
    r->high = high;
    V_addElement(v, r);
}

TEST(AckDel, AlarmKindByNumberItemOrAll) {
    struct Row {
        const char *what;
        int type, item, all;
        std::vector<int> codes;
        std::vector<int> acked;
    };
    // A type acknowledges through a single event of code 3, even when it covers two items as type
    // 4 does. An item number takes precedence over all, and all at 0 selects nothing.
    const Row rows[] = {
        {"type 4", 4, -1, -1, {3}, {0, 0, 0, 1, 1}},
        {"item 2 (item before all)", -1, 2, 1, {2}, {0, 1, 0, 0, 0}},
        {"all", -1, -1, 1, {4}, {1, 1, 1, 1, 1}},
        {"nothing given", -1, -1, 0, {}, {0, 0, 0, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Acknowledges persist in the history, so each row starts from a fresh one.
        fill();
        CGIAlrTrdQuery q = query(0);
        q.alrType = r.type;
        q.itemId = r.item;
        q.all = r.all;
        char answer[500] = "x";
        ackAlarm(&q, answer, sizeof answer);
        EXPECT_STREQ(answer, "Done");
        EXPECT_EQ(takeBufferedCodes(), r.codes);
        EXPECT_EQ(ackFlags(), r.acked);
    }
}

TEST(AckDel, AcknowledgeRefreshesTheClientCopy) {
    fill();
    CGIAlrTrdQuery q = query(0);
    q.alrType = 1;
    char answer[500];
    ackAlarm(&q, answer, sizeof answer);
    // The client copy has its own lock. After the acknowledge it must already hold all five items
    // with the new flag on item 1, with no logger cycle run in between.
    AlarmingService *c = getNLockMyAlarmingPtr_copyForClient();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->historyLevel, 5);
    EXPECT_EQ(c->alarmHistoryRingBuffer[0].ackFlag, 1);
    unLockMyAlarmingPtr_copyForClient();
}

TEST(AckDel, Alarm2OneFilterVisitsExistingValuesInOrder) {
    struct Row {
        const char *what;
        UVector **vector;
        UVector *CGIAlrTrdQuery::*filter;
        std::vector<std::pair<int, int>> ranges;
        std::vector<std::string> lines; // value;code of the events, in order
        std::vector<int> acked;
    };
    const Row rows[] = {
        {"TID 2*3", &ListTIDVectorVPtr, &CGIAlrTrdQuery::tidFilter, {{2, 3}}, {"2;3", "3;3"}, {0, 1, 1, 0, 0}},
        {"TID 3_1 ascending", &ListTIDVectorVPtr, &CGIAlrTrdQuery::tidFilter, {{3, 3}, {1, 1}}, {"1;3", "3;3"},
         {1, 0, 1, 0, 0}},
        {"TID 1*2000000000", &ListTIDVectorVPtr, &CGIAlrTrdQuery::tidFilter, {{1, 2000000000}},
         {"1;3", "2;3", "3;3", "4;3"}, {1, 1, 1, 1, 1}},
        {"item 4*9", &ListItemVectorVPtr, &CGIAlrTrdQuery::itemFilter, {{4, 9}}, {"4;2", "5;2"}, {0, 0, 0, 1, 1}},
        {"grp1 6*7", &ListGrp1VectorVPtr, &CGIAlrTrdQuery::grp1Filter, {{6, 7}}, {"6;12", "7;12"}, {0, 1, 1, 0, 0}},
        {"prio 0*100", &ListPrioVectorVPtr, &CGIAlrTrdQuery::prioFilter, {{0, 100}}, {}, {0, 0, 0, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fill();
        CGIAlrTrdQuery q = query(3);
        // The table holds the address of the global pointer, so the vector is looked up here,
        // after fill and query have run.
        for (const auto &range : r.ranges) addRange(*r.vector, range.first, range.second);
        q.*r.filter = *r.vector;
        char answer[500] = "x";
        const uint64_t start = SYS_getMonotonicMillis();
        ackAlarm(&q, answer, sizeof answer);
        // Counting through 2000000000 values would take far longer than this limit; the request
        // has to walk the values that exist.
        EXPECT_LT(SYS_getMonotonicMillis() - start, static_cast<uint64_t>(srvtest::scaledMs(1000)));
        EXPECT_STREQ(answer, "0");
        std::vector<std::string> lines;
        // Keeps the first two fields by cutting at the second semicolon, which drops the time and
        // whatever else follows the value and its code.
        for (const std::string &line : srvtest::lines(takeBuffered())) lines.push_back(line.substr(0, line.find(';', line.find(';') + 1)));
        EXPECT_EQ(lines, r.lines);
        EXPECT_EQ(ackFlags(), r.acked);
        ALR_emptyRangeVector(*r.vector);
    }
}

TEST(AckDel, Alarm2NoFilterAcknowledgesAll) {
    fill();
    CGIAlrTrdQuery q = query(3);
    char answer[500];
    ackAlarm(&q, answer, sizeof answer);
    EXPECT_STREQ(answer, "0");
    // Without a filter there is one event of code 4 for the whole history, not one for each item.
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{4}));
    EXPECT_EQ(ackFlags(), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST(AckDel, Alarm2TwoFiltersTakeItemsInBoth) {
    fill();
    // Alarm 1 (group 5) already acknowledged: it is not acknowledged again.
    catchAlarmEvent(1, ALR_EVT_ACK_ITEM);
    takeBuffered();
    CGIAlrTrdQuery q = query(3);
    // The type range matches all five items and group 5 matches items 1 and 5. With two filters
    // the result is written as item events of code 2, not as the type or group events a single
    // filter gives.
    addRange(ListTIDVectorVPtr, 1, 4);
    addRange(ListGrp1VectorVPtr, 5, 5);
    q.tidFilter = ListTIDVectorVPtr;
    q.grp1Filter = ListGrp1VectorVPtr;
    char answer[500];
    ackAlarm(&q, answer, sizeof answer);
    EXPECT_STREQ(answer, "0");
    // Only alarm 4's second item (group 5) is in both and open.
    EXPECT_EQ(takeBufferedCodes(), (std::vector<int>{2}));
    EXPECT_EQ(ackFlags(), (std::vector<int>{1, 0, 0, 0, 1}));
    ALR_emptyRangeVector(ListTIDVectorVPtr);
    ALR_emptyRangeVector(ListGrp1VectorVPtr);
}

TEST(AckDel, DeleteLeavesTheHistory) {
    struct Row {
        int kind, type, item, all;
        const char *answer;
        const char *line;
    };
    // Each line begins with the value and the event code: 6 for a type, 5 for an item, 7 for all.
    // The value for all is -1 written as an unsigned 32-bit number. With all at 0 and nothing else
    // given, no event is written.
    const Row rows[] = {
        {0, 2, -1, -1, "Done", "2;6;"},
        {3, -1, 3, -1, "0", "3;5;"},
        {0, -1, -1, 1, "Done", "4294967295;7;"},
        {3, -1, -1, 0, "0", nullptr},
    };
    for (const Row &r : rows) {
        fill();
        std::vector<HistoryAlarmItem> before = history();
        CGIAlrTrdQuery q = query(r.kind);
        q.alrType = r.type;
        q.itemId = r.item;
        q.all = r.all;
        char answer[500] = "";
        const uint32_t counter = service()->alarmingStatusInt;
        delAlarm(&q, answer, sizeof answer);
        EXPECT_STREQ(answer, r.answer);
        std::string lines = takeBuffered();
        if (r.line != nullptr) {
            EXPECT_EQ(lines.rfind(r.line, 0), 0u) << lines;
            // A delete that writes its event moves the status counter on by two.
            EXPECT_EQ(service()->alarmingStatusInt, counter + 2);
        } else {
            EXPECT_EQ(lines, "");
        }
        std::vector<HistoryAlarmItem> after = history();
        ASSERT_EQ(after.size(), before.size());
        // Compares the items byte by byte, so a changed flag or time would show as well as a
        // missing item.
        EXPECT_EQ(0, std::memcmp(after.data(), before.data(), after.size() * sizeof(HistoryAlarmItem)));
    }
}

TEST(AckDel, QueryRecordReset) {
    reset();
    CGIAlrTrdQuery *q = m_CGIAlrTrdQueryPtr;
    ASSERT_NE(q, nullptr);
    // Gives some fields values that differ from their defaults, so the checks below prove a reset.
    // Most numbers go back to -1, but cgiVer goes back to 1 and sortTON to 0.
    q->itemId = 5;
    q->cgiVer = 7;
    q->tidFilter = ListTIDVectorVPtr;
    std::strcpy(q->listName, "x");
    EXPECT_EQ(clearMyCGIAlrTrdQueryPtr(), 0);
    EXPECT_EQ(q->itemId, -1);
    EXPECT_EQ(q->alrType, -1);
    EXPECT_EQ(q->all, -1);
    EXPECT_EQ(q->reqKind, -1);
    EXPECT_EQ(q->cgiVer, 1);
    EXPECT_EQ(q->sortTON, 0);
    EXPECT_EQ(q->startTimestamp, 0u);
    EXPECT_EQ(q->tidFilter, nullptr);
    EXPECT_STREQ(q->listName, "");
    for (UVector *v : {ListTIDVectorVPtr, ListItemVectorVPtr, ListGrp1VectorVPtr, ListGrp2VectorVPtr,
                       ListGrp3VectorVPtr, ListGrp4VectorVPtr, ListPrioVectorVPtr}) {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(V_size(v), 0);
    }
    // A successful call returns with the record locked, so it is paired with the unlock on the
    // next line.
    EXPECT_NE(getNLockMyCGIAlrTrdQueryPtr(), nullptr);
    unLockMyCGIAlrTrdQueryPtr();
}

} // namespace
