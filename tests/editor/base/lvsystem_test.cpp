// Time texts of the library and its time seam.
#include "editor/base/lin_api.h"
#include "editor/base/lvsystem.h"
#include "editor/editor_test_util.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using lvltest::FakeClock;

// The body changes TZ, which belongs to the whole process, so it runs through runTestInChild. The
// expected texts hold only while local time equals UTC.
TEST(LvlTime, TextsOfNowComeFromTheSeam) {
    srvtest::runTestInChild([] {
        setenv("TZ", "UTC", 1);
        tzset();
        FakeClock clock; // 2025-03-04 05:06:07
        char text[SYS_TIME_TEXT_SIZE];
        getSystemDateAndTimeAsString(text);
        EXPECT_STREQ(text, "04.03.25 05:06:07");
        getSystemDateAsString(text);
        EXPECT_STREQ(text, "04.03.25");
        getSystemTimeAsString(text);
        EXPECT_STREQ(text, "05:06:07");
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        getSystemDateAndTime(&y, &mo, &d, &h, &mi, &s);
        // The year comes back with two digits here, while tm_year counts from 1900 (125) and
        // fix_time takes the full 2025.
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{25, 3, 4, 5, 6, 7}));
        EXPECT_EQ(SYS_getLocalTime()->tm_mday, 4);

        // Sleeping moves the seam's clocks, not the test's.
        SYS_Sleep(1500);
        // The fake monotonic clock starts at 0, so one sleep of 1500 ms reads as exactly 1500. The
        // wall clock reaches 05:06:08.5 and its text drops the half second.
        EXPECT_EQ(SYS_getMonotonicMs(), 1500u);
        EXPECT_EQ(SYS_GetTickCount(), 1500u);
        getSystemTimeAsString(text);
        EXPECT_STREQ(text, "05:06:08");
        EXPECT_EQ(FakeClock::sleeps(), std::vector<uint32_t>{1500});

        struct tm record;
        EXPECT_EQ(fix_time(&record, 2025, 3, 4, 5, 6, 7), 1741064767);
        EXPECT_EQ(record.tm_year, 125);
        const int year = 25, month = 3, day = 4;
        // Both comparisons are strict: the same day, 25-03-04 against 25-03-04, is not lesser. A
        // null part makes the answer 0.
        EXPECT_EQ(isLesserYYMMDD(&year, &month, &day, 25, 3, 5), 1);
        EXPECT_EQ(isLesserYYMMDD(&year, &month, &day, 25, 3, 4), 0);
        EXPECT_EQ(isGreaterYYMMDD(&year, &month, &day, 24, 12, 31), 1);
        EXPECT_EQ(isGreaterYYMMDD(nullptr, &month, &day, 24, 12, 31), 0);
    });
}

TEST(LvlTime, TheLibrarysOwnGeneratorRepeatsFromItsSeed) {
    SYS_seedRandom(42);
    // Two draws after one seed must come again in the same order after reseeding.
    const uint32_t a = SYS_random(), b = SYS_random();
    SYS_seedRandom(42);
    EXPECT_EQ(SYS_random(), a);
    EXPECT_EQ(SYS_random(), b);
    EXPECT_NE(a, b);
    EXPECT_LE(a, 0x7FFFFFFFu);
}

TEST(LvlKernel, FactsOfTheRunningKernel) {
    ASSERT_NE(getOSName(), nullptr);
    EXPECT_STREQ(getOSName(), "Linux");
    char text[8];
    // Eight bytes leave room for seven characters and the ending NUL, hence substr(0, 7).
    readOSVersion(text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(getOSVersion()).substr(0, 7)) << "cut to the buffer";
    char all[512];
    EXPECT_EQ(LV_getOSVersion(all, sizeof all), 0);
    EXPECT_NE(std::string(all).find(std::string(" Linux ") + getOSVersion() + " "), std::string::npos) << all;
    LV_readLocalHostname(all, sizeof all);
    EXPECT_STREQ(all, LV_getLocalHostname());
}
