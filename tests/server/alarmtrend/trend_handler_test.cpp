// The one alarm and trend handler with trend requests in this process:
// what it answers while a logger thread is missing, the relay check of
// driver:list names, the answer file that cannot be opened and one-line
// answers of full length.
#include "server/alarmtrend/alarmingMgr.h"
#include "server/alarmtrend/cgi_reply_util.h"
#include "server/alarmtrend/trend_test_util.h"

#include "server/core/dwebserv.h"
#include "server/core/ramdisk.h"
#include "server/dataserver/varnDriversListMger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace trdtest;

namespace {

using cgireply::Answer;
using cgireply::ask;

const char kXml[] = "<root><trd><trd_listname>TL1</trd_listname><trds_list><trend><no>3</no>"
                    "<nbr_logfiles>2</nbr_logfiles><ppo_name>obrix:OTF.TT</ppo_name></trend></trds_list></trd></root>";
// The local answer to the list request. The tests below also use it as the sign that a query was
// answered here and not passed on to a driver.
const char kList1[] = "1.11.2001;TL1;1024;1;obrix:OTF.TT;";

class TrendHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        // A function's static is initialised once per process, so the alarm side is set up for the
        // first test and then shared by the rest.
        static const bool alarmsReady = [] {
            AL_init();
            return true;
        }();
        ASSERT_TRUE(alarmsReady);
        reset();
        if (m_PPOComDriversListPtr == nullptr) VARN_initDriverList();
        writeConfig("trdCfg2.xml", kXml);
        ASSERT_EQ(loadConfiguration(), 0);
        // The handler only looks at whether a handle is zero. No logger thread runs; 1 merely
        // stands for one that does.
        Handle_Of_AlrLoggerThread.store(0);
        Handle_Of_TrdLoggerThread.store(1);
    }
    // Handles, flags and the name list are process-wide, so they are put back after each test,
    // also after one that an `ASSERT` left early. The name list may point to a vector on that
    // test's stack, which must not be reachable any more.
    void TearDown() override {
        Handle_Of_AlrLoggerThread.store(0);
        Handle_Of_TrdLoggerThread.store(0);
        PPOCOMDRIVERSLISTMGER_running.store(1);
        // The lock is given back only when the getter returned the service.
        if (TrendingService *s = getNLockMyTrendingPtr()) {
            s->trdDriversTrdListNames = nullptr;
            unLockMyTrendingPtr();
        }
        RA_fileDelete(TRD_ANSWER_FILE);
    }
};

TEST_F(TrendHandler, AnswersBothServicesAndTheirMissingLoggers) {
    DwsCgiHandlers rows{};
    // Alarm and trend requests share one generator, which has to tell them apart by the request's
    // kind.
    AL_setCgiHandlers(&rows);
    EXPECT_EQ(rows.alrTrd, &alrTrdCGIGenerator);
    EXPECT_EQ(rows.trend, &alrTrdCGIGenerator);

    // Result 1 means that a body was sent, even if it holds only an error code. -1000 and 0 go
    // with an empty body and leave the answer to the caller.
    struct Row {
        int alarmLogger, trendLogger, kind;
        const char *query;
        int result;
        std::string body;
    } rows2[] = {
        {0, 1, 1, "action=config", 1, kList1},
        {0, 1, 4, "action=foo", 1, "-1205\r\n"},
        // The trend logger stopped while the alarm logger runs: the handler's own -1203.
        {1, 0, 1, "action=config", 1, "-1203\r\n"},
        {1, 0, 4, "action=sta&trendNr=3", 1, "-1203\r\n"},
        // Neither logger: nothing sent; the dispatcher answers -1204.
        {0, 0, 1, "action=config", -1000, ""},
        {0, 0, 4, "action=config", -1000, ""},
        // A kind of neither service: nothing sent.
        {1, 1, 2, "action=config", 0, ""},
    };
    for (const Row &r : rows2) {
        Handle_Of_AlrLoggerThread.store(static_cast<SysThreadHandle>(r.alarmLogger));
        Handle_Of_TrdLoggerThread.store(static_cast<SysThreadHandle>(r.trendLogger));
        const Answer a = ask(r.query, r.kind);
        EXPECT_EQ(a.result, r.result) << r.kind << " " << r.query;
        EXPECT_EQ(a.body, r.body) << r.kind << " " << r.query;
    }

    // Without the request record nothing is sent either.
    Handle_Of_TrdLoggerThread.store(1);
    // The global is put back before the checks, so a failing expectation cannot leave the record
    // missing for the tests that follow.
    CGIAlrTrdQuery *record = m_CGIAlrTrdQueryPtr;
    m_CGIAlrTrdQueryPtr = nullptr;
    const Answer none = ask("action=config", 1);
    m_CGIAlrTrdQueryPtr = record;
    EXPECT_EQ(none.result, -1000);
    EXPECT_EQ(none.body, "");
}

TEST_F(TrendHandler, DriverListNamesAreRelayedOnlyWhenADriverOwnsThem) {
    // As the system runs: no driver trend lists, so every ':' name is answered here.
    for (const char *q : {"trendsList=drv:TL&action=config", "trendNr=drv:3&action=config",
                          "PPOName=drv:X&action=config"})
        EXPECT_EQ(ask(q, 1).body, kList1) << q;

    // The vector and the texts it points to live on this test's stack, so the service may refer to
    // them only until the end of the test.
    UVector names;
    V_init(&names);
    char empty[] = "";
    char drv[] = "drv";
    // The empty name is there for the query ":TL": its part before the colon is empty and equals
    // this element, yet the query must still be answered here.
    V_addElement(&names, empty);
    V_addElement(&names, drv);
    TrendingService *s = getNLockMyTrendingPtr();
    ASSERT_NE(s, nullptr);
    // The pointer is changed under the service lock, which is released again before the requests
    // are made.
    s->trdDriversTrdListNames = &names;
    unLockMyTrendingPtr();

    // A body of -1204 shows that the query took the relay path. "drvx" and "xdrv" show that the
    // part before the colon must match a name completely, and "drv" without a colon is no driver
    // name at all.
    struct Row {
        int kind;
        const char *query;
        std::string body;
    } rows[] = {
        {1, "trendsList=drv:TL&action=config", "-1204\r\n"},
        {4, "trendsList=drv:TL&action=config", "-1204\r\n"},
        {1, "trendNr=drv:3&action=sta", "-1204\r\n"},
        {1, "PPOName=drv:X&action=config", "-1204\r\n"},
        {1, "trendsList=drvx:TL&action=config", kList1},
        {1, "trendsList=xdrv:TL&action=config", kList1},
        {1, "trendsList=drv&action=config", kList1},
        {1, "trendsList=:TL&action=config", kList1},
        // The first text holding ':' is the one tested.
        {1, "trendsList=other:TL&PPOName=drv:X&action=config", kList1},
        {4, "trendsList=TL1&PPOName=drv:X&action=config", "-1204\r\n"},
    };
    for (const Row &r : rows) {
        const Answer a = ask(r.query, r.kind);
        EXPECT_EQ(a.result, 1) << r.query;
        EXPECT_EQ(a.body, r.body) << r.kind << " " << r.query;
    }
    // Without the driver-list manager nothing is relayed.
    PPOCOMDRIVERSLISTMGER_running.store(0);
    // The names are still registered here, so only the stopped manager explains the local answer.
    EXPECT_EQ(ask("trendsList=drv:TL&action=config", 1).body, kList1);
    PPOCOMDRIVERSLISTMGER_running.store(1);

    s = getNLockMyTrendingPtr();
    ASSERT_NE(s, nullptr);
    // The service must let go of the list before the vector is emptied.
    s->trdDriversTrdListNames = nullptr;
    unLockMyTrendingPtr();
    V_removeAllElements(&names, nullptr);
}

TEST_F(TrendHandler, AnswerFileThatCannotBeOpened) {
    // Another handle writes the answer file: the answer cannot be built or sent.
    const int held = RA_fileOpenExt(TRD_ANSWER_FILE, "w", 1);
    ASSERT_GE(held, 0);
    const Answer list = ask("action=config", 1);
    // The second request checks the answer with points as well as the list, since both go through
    // the same file. `ets` is hexadecimal, here the largest 32-bit time.
    const Answer points = ask("action=loadTrend&trendNr=3&ets=ffffffff", 1);
    // The handle is closed before the checks so that the file is free again whatever they find.
    RA_fileClose(held);
    EXPECT_EQ(list.result, 1);
    EXPECT_EQ(list.body, "-1206\r\n");
    EXPECT_EQ(points.body, "-1206\r\n");
}

TEST_F(TrendHandler, StateLineOfFullLengthIsWhole) {
    // The texts have 255, 63, 23 and 23 characters, one less than 256, 64, 24 and 24. With the
    // longest numbers beside them they make the state line about as long as it can get.
    const std::string ppo = "obrix:" + std::string(249, 'P');
    const std::string aks(63, 'A');
    const std::string format(23, 'F');
    const std::string unit(23, 'U');
    constexpr int32_t kNr = 2000000000;
    TrendingService *s = getNLockMyTrendingPtr();
    ASSERT_NE(s, nullptr);
    // Registers the trend directly instead of through a configuration, with the service lock held
    // for the call.
    const int registered = registerTrend(s, ppo.c_str(), 1, 1, 10000, kNr, aks.c_str(), format.c_str(),
                                         unit.c_str(), 4294967295u, -3.40282e38f, 3.40282e38f, -3.40282e38f,
                                         -3.40282e38f, 3.40282e38f);
    unLockMyTrendingPtr();
    ASSERT_EQ(registered, 0);
    // Three points 1001 ms apart make seconds and milliseconds both change: the first lies at .123
    // and the last two seconds later at .125. In the answer these are 6553f100;7b and 6553f102;7d.
    fillRam(kNr, 3, 1700000000123ull, 1001);
    const Answer a = ask("action=sta&trendNr=2000000000&FnptStartS=0", 4);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.body, "0\n2.04.0001;2000000000;" + ppo + ";" + aks + ";1;1;-3.40282E+38;10000;" + format + ";" +
                          unit + ";3.40282E+38;-3.40282E+38;-3.40282E+38;3.40282E+38;4294967295;3;6553f100;7b;"
                          "6553f102;7d;3;\n\r\n");
    // The line alone is longer than 500 bytes.
    EXPECT_GT(a.body.size(), 502u);
}

} // namespace
