// Date and time texts: only the editor library's build carries them.
#ifndef VARN_SERVER_BUILD

#include "common/udatime.h"

#include "common/services.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns calendar fields into text by numbered layouts, reads them back, and checks the calendar
// and time zone arithmetic around them. Tests build their input with makeTm, which takes the full
// year and a month from 1, while struct tm counts years from 1900 and months from 0. The read
// tests start from a filled structure, so a field the parser did not set can be told from one it
// did. The layout setting, the time zone switch and the clock belong to the fake services and are
// reset before each test; TZ belongs to the process, so ZoneGuard restores it.
struct tm makeTm(int year, int month1, int day, int hour = 0, int min = 0, int sec = 0) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month1 - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    // A negative value lets mktime find out whether daylight saving time applies; 0 would claim
    // standard time even in July.
    t.tm_isdst = -1;
    return t;
}

std::string date(const struct tm &t, int id) {
    char buf[LV_DATETIME_TEXT_SIZE];
    int n = LV_formatDateExt(buf, &t, id);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    return buf;
}
std::string time(const struct tm &t, int id) {
    char buf[LV_DATETIME_TEXT_SIZE];
    int n = LV_formatTimeExt(buf, &t, id);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    return buf;
}
std::string dateTime(const struct tm &t, int id) {
    char buf[LV_DATETIME_TEXT_SIZE];
    // The result is not compared with the text length here, because it counts the time part alone,
    // as FormatsByLayout checks.
    LV_formatDateTimeExt(buf, &t, id);
    return buf;
}

// Sets TZ for one test and puts the old value back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char *zone) {
        const char *old = std::getenv("TZ");
        // Tells an unset TZ from an empty one, since the two are restored differently.
        had_ = old != nullptr;
        // Copied before setenv runs, as that call may invalidate the pointer from getenv.
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take over the new zone; changing the variable alone is not enough
        // for functions such as localtime_r.
        tzset();
    }
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(DateTimeTest, FormatsByLayout) {
    // One-digit fields show which layouts pad with zeros and which do not.
    const struct tm t = makeTm(2024, 3, 5, 7, 8, 9);
    // The separating blank appears only when both parts have text. Layout 24 gives the time since
    // the start of the month: four full days are 5760 minutes, seven hours 420, and with the 8
    // minutes that makes "T#6188m9s". The ids -1 and 28 give the same text as 0.
    struct Row {
        int id;
        const char *date;
        const char *time;
        const char *joined;
    } rows[] = {
        {0, "05.03.2024", "07:08:09", "05.03.2024 07:08:09"},
        {1, "2024.03.05", "7:08:09 AM", "2024.03.05 7:08:09 AM"},
        {2, "05.03.24", "07:08:09", "05.03.24 07:08:09"},
        {3, "24.03.05", "7:08:09 AM", "24.03.05 7:08:09 AM"},
        {4, "05-03-2024", "07:08:09", "05-03-2024 07:08:09"},
        {5, "2024-03-05", "07:08:09", "2024-03-05 07:08:09"},
        {6, "05-03-24", "07:08:09", "05-03-24 07:08:09"},
        {7, "24-03-05", "07:08:09", "24-03-05 07:08:09"},
        {8, "05/03/2024", "07:08:09", "05/03/2024 07:08:09"},
        {9, "2024/03/05", "07:08:09", "2024/03/05 07:08:09"},
        {10, "05/03/24", "07:08:09", "05/03/24 07:08:09"},
        {11, "24/03/05", "07:08:09", "24/03/05 07:08:09"},
        {12, "3/5/2024", "7:08:09 AM", "3/5/2024 7:08:09 AM"},
        {13, "3/5/24", "7:08:09 AM", "3/5/24 7:08:09 AM"},
        {14, "05.03.2024", "07:08", "05.03.2024 07:08"},
        {15, "05.03.2024", "", "05.03.2024"},
        {16, "05.03.24", "07:08", "05.03.24 07:08"},
        {17, "05.03.24", "", "05.03.24"},
        {18, "", "07:08:09", "07:08:09"},
        {19, "", "7:08:09 AM", "7:08:09 AM"},
        {20, "", "07:08", "07:08"},
        {21, "", "7:08 AM", "7:08 AM"},
        {22, "05.03.2024", "07:08:09", "05.03.2024 07:08:09"},
        {23, "05.03.2024", "TOD#07:08:09", "05.03.2024 TOD#07:08:09"},
        {24, "05.03.2024", "T#6188m9s", "05.03.2024 T#6188m9s"},
        {25, "05-03-2024", "", "05-03-2024"},
        {26, "D#2024-03-05", "", "D#2024-03-05"},
        {27, "DT#2024-03-05", "07:08:09", "DT#2024-03-05 07:08:09"},
        {28, "05.03.2024", "07:08:09", "05.03.2024 07:08:09"},
        {-1, "05.03.2024", "07:08:09", "05.03.2024 07:08:09"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(date(t, row.id), row.date);
        EXPECT_EQ(time(t, row.id), row.time);
        EXPECT_EQ(dateTime(t, row.id), row.joined);
        char buf[LV_DATETIME_TEXT_SIZE];
        // For layout 15 this is 0, although the text has ten characters.
        EXPECT_EQ(LV_formatDateTimeExt(buf, &t, row.id), static_cast<int>(std::strlen(row.time)));
    }
}

TEST_F(DateTimeTest, TwelveHourClockAndDurations) {
    struct Row {
        int hour;
        // Hours 0 and 12 both show as 12 and differ only in the suffix.
        const char *text;
    } hours[] = {{0, "12:00:00 AM"}, {11, "11:00:00 AM"}, {12, "12:00:00 PM"}, {23, "11:00:00 PM"}};
    for (const auto &row : hours)
        EXPECT_EQ(time(makeTm(2024, 1, 1, row.hour), 19), row.text);

    // The day counts from 1, so midnight on day 2 is 1440 minutes. Minutes are left out when they
    // are zero, but seconds are written once minutes are there; no time at all leaves the bare
    // prefix.
    struct Duration {
        int day, hour, min, sec;
        const char *text;
    } durations[] = {
        {1, 0, 2, 5, "T#2m5s"}, {2, 0, 0, 0, "T#1440m0s"}, {1, 0, 0, 0, "T#"}, {1, 0, 0, 7, "T#7s"},
    };
    for (const auto &d : durations) {
        struct tm t = makeTm(2024, 1, d.day, d.hour, d.min, d.sec);
        EXPECT_EQ(time(t, 24), d.text);
    }
}

TEST_F(DateTimeTest, SettingSelectsTheLayout) {
    const struct tm t = makeTm(2024, 3, 5, 7, 8, 9);
    char buf[LV_DATETIME_TEXT_SIZE];
    LV_formatDateTime(buf, &t);
    EXPECT_STREQ(buf, "05.03.2024 07:08:09");
    // One setting drives both formatting and parsing, so the text written under layout 27 can be
    // read back without naming the layout.
    fake::setDateFormatId(27);
    LV_formatDateTime(buf, &t);
    EXPECT_STREQ(buf, "DT#2024-03-05 07:08:09");
    struct tm back = {};
    EXPECT_EQ(LV_parseDateTime(&back, buf), 1);
    EXPECT_EQ(back.tm_year, 124);
    EXPECT_EQ(back.tm_sec, 9);
}

TEST_F(DateTimeTest, FieldsOutOfRangeStayWithin32Bytes) {
    struct tm t = makeTm(2024, 3, 5, 7, 8, 9);
    // These values print far wider than a normal field, and adding 1900 to the largest int would
    // overflow that type.
    t.tm_mday = 1000000;
    t.tm_year = INT_MAX;
    t.tm_mon = INT_MAX;
    t.tm_hour = INT_MIN;
    t.tm_min = INT_MIN;
    t.tm_sec = INT_MIN;
    for (int id = -1; id <= 28; ++id) {
        SCOPED_TRACE(id);
        char buf[LV_DATETIME_TEXT_SIZE + 8];
        // Eight guard bytes follow the nominal size. The Z at index LV_DATETIME_TEXT_SIZE survives
        // only if nothing was written past the end.
        std::memset(buf, 'Z', sizeof buf);
        LV_formatDateTimeExt(buf, &t, id);
        EXPECT_LT(std::strlen(buf), static_cast<size_t>(LV_DATETIME_TEXT_SIZE));
        EXPECT_EQ(buf[LV_DATETIME_TEXT_SIZE], 'Z');
    }
    // 2147483647 + 1900, so the year must be computed in a type wider than 32 bits.
    EXPECT_EQ(date(t, 5).substr(0, 10), "2147485547");

    // A year of fewer than three characters has an empty YY.
    struct tm early = makeTm(5, 3, 5);
    EXPECT_EQ(date(early, 2), "05.03.");
    EXPECT_EQ(date(early, 3), ".03.05");
}

// A field that the reader leaves as it was.
constexpr int kKeep = -999;

// year is the full year, but month0 is the raw tm_mon, counted from 0.
struct ParseRow {
    const char *text;
    int id;
    int result;
    int year, month0, day;
};

void expectParsed(const ParseRow &row, int (*parse)(struct tm *, const char *, int)) {
    SCOPED_TRACE(std::string(row.text) + " id " + std::to_string(row.id));
    // These start values are what a kKeep field is compared with: 1999, month index 6 and day 7.
    struct tm t = makeTm(1999, 7, 7);
    EXPECT_EQ(parse(&t, row.text, row.id), row.result);
    // After a failure the content of the structure is left open, so only the result is checked.
    if (row.result == 0) return;
    EXPECT_EQ(t.tm_year + 1900, row.year == kKeep ? 1999 : row.year);
    EXPECT_EQ(t.tm_mon, row.month0 == kKeep ? 6 : row.month0);
    EXPECT_EQ(t.tm_mday, row.day == kKeep ? 7 : row.day);
}

TEST_F(DateTimeTest, ReadsDates) {
    // The separators need not be those of the layout: id 4 reads dots as well as a date with the
    // year first. A two-digit year is taken only by some layouts; id 4 keeps the old one. The
    // month is not checked for range, so 13 becomes index 12, and the smallest int stays where it
    // is instead of overflowing when 1 is subtracted. Layout 19 has no date, so any text passes.
    const ParseRow rows[] = {
        {"31.12.2023", 4, 1, 2023, 11, 31},
        {"2023-12-31", 4, 1, 2023, 11, 31},
        {"12/31/2023", 12, 1, 2023, 11, 31},
        {"05.03.24", 2, 1, 2024, 2, 5},
        {"05.03.24", 4, 1, kKeep, 2, 5},
        {"24.03.05", 3, 1, 2024, 2, 5},
        {"3/5/24", 13, 1, 2024, 2, 5},
        {"3/5", 12, 0, kKeep, kKeep, kKeep},
        {"D#2024-03-05", 26, 1, 2024, 2, 5},
        {"2024-03-05", 26, 1, 2024, 2, 5},
        {"DT#2024-03-05", 27, 1, 2024, 2, 5},
        {"", 0, 0, kKeep, kKeep, kKeep},
        {"::", 0, 0, kKeep, kKeep, kKeep},
        {"anything", 19, 1, kKeep, kKeep, kKeep},
        {"31.13.2023", 0, 1, 2023, 12, 31},
        {"1.0.2023", 0, 1, 2023, -1, 1},
        {"1.1.99999999999", 0, 0, kKeep, kKeep, kKeep},
        {"1.-2147483648.2023", 0, 1, 2023, INT_MIN, 1},
    };
    for (const auto &row : rows) expectParsed(row, LV_parseDateExt);
}

struct TimeRow {
    const char *text;
    int id;
    int result;
    int hour, min, sec;
};

TEST_F(DateTimeTest, ReadsTimes) {
    // 12 AM becomes hour 0, and a "p.m." is honoured even under the 24-hour layout 0. Layout 24
    // sets only the units it finds: "T#90m" puts 90 into the minutes without carrying into hours,
    // and milliseconds are dropped. Layout 22 insists on seconds, layout 20 does not.
    const TimeRow rows[] = {
        {"12:30:00 AM", 19, 1, 0, 30, 0},
        {"1:15:00 PM", 1, 1, 13, 15, 0},
        {"1:15:00 p.m.", 0, 1, 13, 15, 0},
        {"07:08", 20, 1, 7, 8, kKeep},
        {"07:08", 22, 0, kKeep, kKeep, kKeep},
        {"07:08 x", 20, 0, kKeep, kKeep, kKeep},
        {"7:08 AM", 21, 1, 7, 8, kKeep},
        {"12:08 AM", 21, 1, 0, 8, kKeep},
        {"7:08 PM", 21, 1, 19, 8, kKeep},
        {"TOD#07:08:09", 23, 1, 7, 8, 9},
        {"T#1h30m15s", 24, 1, 1, 30, 15},
        {"T#1s500ms", 24, 1, kKeep, kKeep, 1},
        {"T#90m", 24, 1, kKeep, 90, kKeep},
        {"T#", 24, 1, kKeep, kKeep, kKeep},
        {"T#99999999999s", 24, 0, kKeep, kKeep, kKeep},
        {"", 0, 0, kKeep, kKeep, kKeep},
        {"::", 0, 0, kKeep, kKeep, kKeep},
        {"7", 20, 0, kKeep, kKeep, kKeep},
        {"anything", 15, 1, kKeep, kKeep, kKeep},
        {"1:2:99999999999", 0, 0, kKeep, kKeep, kKeep},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.text) + " id " + std::to_string(row.id));
        struct tm t = makeTm(1999, 7, 7, 22, 44, 55);
        EXPECT_EQ(LV_parseTimeExt(&t, row.text, row.id), row.result);
        if (row.result == 0) continue;
        EXPECT_EQ(t.tm_hour, row.hour == kKeep ? 22 : row.hour);
        EXPECT_EQ(t.tm_min, row.min == kKeep ? 44 : row.min);
        EXPECT_EQ(t.tm_sec, row.sec == kKeep ? 55 : row.sec);
    }
    struct tm days = makeTm(1999, 7, 7);
    EXPECT_EQ(LV_parseTimeExt(&days, "T#2d", 24), 1);
    // Two days give day 3, since a duration starts at day 1, as it does in formatting.
    EXPECT_EQ(days.tm_mday, 3);
}

TEST_F(DateTimeTest, EveryLayoutReadsItsOwnText) {
    // Hour 19 comes back from a 12-hour layout only if the PM is written and read.
    const struct tm original = makeTm(2024, 3, 5, 19, 8, 9);
    for (int id = -1; id <= 28; ++id) {
        // Layout 24 folds days and hours into minutes, 6908 here, so its text cannot return the
        // original fields.
        if (id == 16 || id == 17 || id == 24) continue;
        SCOPED_TRACE(id);
        const std::string text = dateTime(original, id);
        struct tm back = makeTm(1999, 7, 7, 1, 2, 3);
        ASSERT_EQ(LV_parseDateTimeExt(&back, text.c_str(), id), 1) << text;
        // Parts missing from a layout must keep the start values 1999-07-07 01:02:03.
        const bool hasDate = !(id >= 18 && id <= 21);
        const bool hasTime = !(id == 15 || id == 25 || id == 26);
        const bool hasSeconds = hasTime && id != 14 && id != 20 && id != 21;
        EXPECT_EQ(back.tm_year, hasDate ? original.tm_year : 99);
        EXPECT_EQ(back.tm_mon, hasDate ? original.tm_mon : 6);
        EXPECT_EQ(back.tm_mday, hasDate ? original.tm_mday : 7);
        EXPECT_EQ(back.tm_hour, hasTime ? original.tm_hour : 1);
        EXPECT_EQ(back.tm_min, hasTime ? original.tm_min : 2);
        EXPECT_EQ(back.tm_sec, hasSeconds ? original.tm_sec : 3);
    }
    struct tm t = {};
    // A layout with both parts fails when either is missing or unreadable.
    EXPECT_EQ(LV_parseDateTimeExt(&t, "2024-03-05", 5), 0);
    EXPECT_EQ(LV_parseDateTimeExt(&t, "x 07:08:09", 5), 0);
}

TEST_F(DateTimeTest, Calendar) {
    struct tm epoch = makeTm(1970, 1, 1);
    EXPECT_EQ(mk_gmtime(&epoch), 0);
    struct tm y2k = makeTm(2000, 3, 1);
    // 11017 days after the epoch: 10957 up to the year 2000, then 31 and 29, each day 86400
    // seconds.
    EXPECT_EQ(mk_gmtime(&y2k), 951868800);

    // Months beyond 0..11 count into the next or previous year.
    struct tm month12 = makeTm(2023, 1, 15);
    // Set directly, because makeTm would subtract 1. Index 12 of 2023 is January 2024.
    month12.tm_mon = 12;
    struct tm january = makeTm(2024, 1, 15);
    EXPECT_EQ(mk_gmtime(&month12), mk_gmtime(&january));
    struct tm monthMinus1 = makeTm(2024, 1, 15);
    monthMinus1.tm_mon = -1;
    struct tm december = makeTm(2023, 12, 15);
    EXPECT_EQ(mk_gmtime(&monthMinus1), mk_gmtime(&december));
    // Month indexes start at 0 and carry over: 12 is next January, 13 next February with 29 days
    // in 2024, and -1 the December before. The year may also be given as in struct tm, so 123
    // means 2023.
    EXPECT_EQ(SECS_PER_MONTH(2023, 12), 31 * 86400);
    EXPECT_EQ(SECS_PER_MONTH(123, 1), 28 * 86400);
    EXPECT_EQ(nrOfDaysInMonth(2023, 13), 29);
    EXPECT_EQ(nrOfDaysInMonth(2024, -1), 31);
    EXPECT_EQ(nrOfDaysInMonth(2024, 1), 29);
    EXPECT_EQ(SECS_PER_YEAR(2000), 31622400);
    EXPECT_EQ(SECS_PER_YEAR(1900), 31536000);
    EXPECT_EQ(isLeapYear(2024), 1);
    EXPECT_EQ(isLeapYear(2100), 0);
    // 31 + 29 + 1 in a leap year, one less in 2023.
    EXPECT_EQ(day_of_year(124, 2, 1), 61);
    EXPECT_EQ(day_of_year(123, 2, 1), 60);

    // Weeks follow ISO 8601: they start on Monday, and week 1 holds the year's first Thursday.
    // Sunday, 3 January 2021 still counts as week 53, and 30 December 2024 already as week 1.
    EXPECT_EQ(getWeekNr(2021, 0, 3), 53);
    EXPECT_EQ(getWeekNr(2021, 0, 4), 1);
    EXPECT_EQ(getWeekNr(2024, 11, 30), 1);
    EXPECT_EQ(getTMZOffset(), 0);

    // A year near 2^31 neither overflows nor loops through the years.
    struct tm far = makeTm(2024, 1, 1);
    far.tm_year = INT_MAX;
    EXPECT_GT(mk_gmtime(&far), 0);
}

TEST_F(DateTimeTest, TimeZones) {
    {
        // A rule string spells out the offsets and switching dates, so the result does not depend
        // on installed zone data. The offset is what must be added to local time to get UTC, hence
        // negative east of Greenwich.
        ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
        struct tm winter = makeTm(2024, 1, 15, 12);
        EXPECT_EQ(SYS_getTMZOffset(&winter), -3600);
        struct tm summer = makeTm(2024, 7, 15, 12);
        EXPECT_EQ(SYS_getTMZOffset(&summer), -7200);

        struct tm local = makeTm(2024, 7, 15, 12);
        // With the switch on, 12:00 is local summer time, two hours ahead of UTC; with it off, the
        // same fields are taken as UTC and the result is 7200 larger.
        fake::setTmzEnabled(1);
        EXPECT_EQ(LV_makeTime(&local), 1721037600); // 10:00 UTC
        const time_t tenUtc = 1721037600;
        struct tm *back = LV_getTmTime(&tenUtc);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->tm_hour, 12);
        fake::setTmzEnabled(0);
        struct tm utc = makeTm(2024, 7, 15, 12);
        EXPECT_EQ(LV_makeTime(&utc), 1721044800);
        const time_t noon = 1721044800;
        EXPECT_EQ(LV_getTmTime(&noon)->tm_hour, 12);

        EXPECT_EQ(getTimestampFromStr("15.07.2024 12:00:00"), 1721041200); // isdst 0: 11:00 UTC
        // 13:30 in winter is 12:30 UTC. Half past midnight on the next line falls on the day
        // before in UTC.
        EXPECT_EQ(getTimestampFromStr("2024-01-15 1:30:00 PM"), 1705321800);
        EXPECT_EQ(getTimestampFromStr("2024-01-15 12:30:00 am"), 1705275000);
        // Without a time the text means local midnight, which is 23:00 UTC; unreadable text gives
        // 0.
        EXPECT_EQ(getTimestampFromStr("2024-01-15"), 1705273200);
        EXPECT_EQ(getTimestampFromStr("x"), 0);
    }
    {
        ZoneGuard zone("UTC0");
        struct tm t = makeTm(2024, 7, 15, 12);
        EXPECT_EQ(SYS_getTMZOffset(&t), 0);
    }
}

TEST_F(DateTimeTest, NumbersAndTimeValues) {
    char buf[LV_DATETIME_TEXT_SIZE];
    LV_formatNumber(buf, 3.0);
    EXPECT_STREQ(buf, "3");
    LV_formatNumber(buf, 2.5);
    EXPECT_STREQ(buf, "2.5");
    // A whole number prints as an integer only within the int range: 3.0e9 lies above it, while
    // -2147483648 is its lower end.
    LV_formatNumber(buf, 3.0e9);
    EXPECT_STREQ(buf, "3E+09");
    LV_formatNumber(buf, -2147483648.0);
    EXPECT_STREQ(buf, "-2147483648");
    LV_formatNumber(nullptr, 1.0);

    EXPECT_EQ(str_scan_printTime(buf, "%Y-%m-%d %H:%M:%S", "951868800", 32, 1), 0);
    EXPECT_STREQ(buf, "2000-03-01 00:00:00");
    // An empty value stands for the current time, here 61 seconds after midnight.
    fake::setTime(951868800 + 61);
    str_scan_printTime(buf, "%H:%M:%S", "", 32, 1);
    EXPECT_STREQ(buf, "00:01:01");
    // A text that does not fit leaves an empty text, not an undefined one.
    std::memset(buf, 'Z', sizeof buf);
    str_scan_printTime(buf, "%Y-%m-%d %H:%M:%S", "951868800", 8, 1);
    EXPECT_STREQ(buf, "");
    // A value that is no number is shown as it is.
    str_scan_printTime(buf, "%H:%M", "n/a", 32, 1);
    EXPECT_STREQ(buf, "n/a");
}

} // namespace

#endif // VARN_SERVER_BUILD
