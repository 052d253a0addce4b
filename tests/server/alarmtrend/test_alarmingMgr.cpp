// Allocation helpers and the printer flag of the alarm module.
#include "server/alarmtrend/alarm_test_util.h"
#include "server/alarmtrend/alarmingMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

const char *const kOpen = "-------------- Critical Error --------------\n";
const char *const kClose = "--------------------------------------------\n";

TEST(ScadaAlloc, AllocatesAndFrees) {
    alrtest::world();
    alrtest::clearLog();
    auto *p = static_cast<char *>(SCADA_Alloc(64));
    ASSERT_NE(p, nullptr);
    // Writes the whole block, so that a block shorter than asked for can show up under a memory
    // checker.
    std::memset(p, 'x', 64);
    SCADA_Free(p);
    EXPECT_EQ(alrtest::logText().find("Critical Error"), std::string::npos);
}

TEST(ScadaAlloc, FailureWritesTheCriticalErrorLines) {
    // With a 32-bit size_t the mask below leaves no high bits, the size would be a plain 12345,
    // and the allocation would succeed.
    if (sizeof(size_t) <= 4) GTEST_SKIP() << "needs a size beyond memory";
    alrtest::world();
    alrtest::clearLog();
    // Beyond any memory; its low 32 bits are what the line shows.
    const size_t huge = (SIZE_MAX & ~size_t{0xFFFFFFFFu}) | 12345u;
    EXPECT_EQ(SCADA_Alloc(huge), nullptr);
    std::string log = alrtest::logText();
    // The closing line is searched from the end and the opening line from the start, so the
    // comparisons below prove that the error text stands between them.
    size_t a = log.find(kOpen), b = log.find("Error: Out of memory in SCADA_Alloc(12345)!\n"), c = log.rfind(kClose);
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(ScadaAlloc, FreeOfNull) {
    alrtest::world();
    alrtest::clearLog();
    SCADA_Free(nullptr);
    std::string log = alrtest::logText();
    // Exact counts, because a message written twice would pass a plain search.
    EXPECT_EQ(alrtest::count(log, kOpen), 1u);
    EXPECT_EQ(alrtest::count(log, "Error: SYS_FREE(null)!\n"), 1u);
    EXPECT_EQ(alrtest::count(log, kClose), 1u);
}

// Relies on no earlier test in the process having changed the flag, and leaves it enabled again.
// Disabling twice shows that the flag is set, not toggled.
TEST(PrinterFlag, StartsEnabledAndFollowsTheCommands) {
    EXPECT_EQ(ALR_checkPrinterFlag(), 1);
    ALR_disablePrinter();
    EXPECT_EQ(ALR_checkPrinterFlag(), 0);
    ALR_disablePrinter();
    EXPECT_EQ(ALR_checkPrinterFlag(), 0);
    ALR_enablePrinter();
    EXPECT_EQ(ALR_checkPrinterFlag(), 1);
}

} // namespace
