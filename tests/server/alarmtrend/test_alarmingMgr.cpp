// Allocation helpers and the printer flag of the alarm module.
#include "server/alarmtrend/alarmingMgr.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

const char *const kOpen = "-------------- Critical Error --------------\n";
const char *const kClose = "--------------------------------------------\n";

TEST(ScadaAlloc, AllocatesAndFrees) {
    fake::reset();
    auto *p = static_cast<char *>(SCADA_Alloc(64));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 64);
    SCADA_Free(p);
    EXPECT_EQ(fake::errorText(), "");
}

TEST(ScadaAlloc, FailureWritesTheCriticalErrorLines) {
    if (sizeof(size_t) <= 4) GTEST_SKIP() << "needs a size beyond memory";
    fake::reset();
    // Beyond any memory; its low 32 bits are what the line shows.
    const size_t huge = (SIZE_MAX & ~size_t{0xFFFFFFFFu}) | 12345u;
    EXPECT_EQ(SCADA_Alloc(huge), nullptr);
    EXPECT_EQ(fake::errorText(), std::string(kOpen) + "Error: Out of memory in SCADA_Alloc(12345)!\n" + kClose);
    for (const auto &e : fake::entries()) EXPECT_EQ(e.code, 0);
}

TEST(ScadaAlloc, FreeOfNull) {
    fake::reset();
    SCADA_Free(nullptr);
    EXPECT_EQ(fake::errorText(), std::string(kOpen) + "Error: SYS_FREE(null)!\n" + kClose);
    EXPECT_EQ(fake::entries().size(), 3u);
}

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
