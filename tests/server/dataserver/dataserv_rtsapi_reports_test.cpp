// The bridge reports at most 100 read failures and 100 write failures for
// the life of the process: this executable holds nothing else, so its
// counters start fresh.
#include "tests/server/dataserver/dataserv_test_util.h"

using namespace srvtest;
using namespace dstest;

namespace {

class BridgeReports : public DataServerFixture {};

} // namespace

TEST_F(BridgeReports, OnlyTheFirstHundredFailuresOfEachKindAreReported) {
    useCsv("PLC_PRG.N;INT;12\n");
    ASSERT_EQ(dsRead("PLC_PRG.N").text, "12");
    const uint32_t opens = rt_ipc_ns_test_open_count();
    // Every call fails with the connection error while opens succeed: each
    // access tries, reconnects and tries once more.
    rt_ipc_ns_test_fail_next(1000);
    for (int i = 0; i < 150; ++i) {
        Answer a = dsRead("PLC_PRG.N");
        ASSERT_EQ(a.result, 0);
        ASSERT_EQ(a.text, "[PLC_PRG.N] not found!");
    }
    for (int i = 0; i < 150; ++i) ASSERT_EQ(dsWrite("PLC_PRG.N", "1").result, 0);
    rt_ipc_ns_test_fail_next(0);
    EXPECT_EQ(rt_ipc_ns_test_open_count(), opens + 300);
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "12");
    const std::string text = log();
    EXPECT_EQ(countOf(text, "Failed to read var"), 100u);
    EXPECT_EQ(countOf(text, "Error 0x80000001: Failed to read var [PLC_PRG.N]\n"), 100u);
    EXPECT_EQ(countOf(text, "Error 0x80000001: Failed to write var [PLC_PRG.N]\n"), 100u);
}
