// Date and time texts by layout id, and the calendar arithmetic behind them.
// Only the editor library's build carries this module.
#pragma once

#include <ctime>

// Layout ids 1..27 select a date and time layout; 0 and every other value
// the default one (day.month.year, hours:minutes:seconds).
typedef int DateTimeFormatId;

// Every text written here fits in 32 bytes, terminator included.
constexpr int LV_DATETIME_TEXT_SIZE = 32;

// Texts of a broken-down time in layout `id`; each answers the length written.
int LV_formatDateExt(char *dst, const struct tm *tm, int id);
int LV_formatTimeExt(char *dst, const struct tm *tm, int id);
// Date, a blank (when both parts are shown), time; answers the time part's length.
int LV_formatDateTimeExt(char *dst, const struct tm *tm, int id);

// Readers: 1 when the text was accepted, 0 when not. Only the fields the text
// carries are written.
int LV_parseDateExt(struct tm *tm, const char *text, int id);
int LV_parseTimeExt(struct tm *tm, const char *text, int id);
int LV_parseDateTimeExt(struct tm *tm, const char *text, int id);

// The same in the deliverable's current layout (LV_getDateFormatId).
int LV_formatDate(char *dst, const struct tm *tm);
int LV_formatTime(char *dst, const struct tm *tm);
int LV_formatDateTime(char *dst, const struct tm *tm);
int LV_parseDate(struct tm *tm, const char *text);
int LV_parseTime(struct tm *tm, const char *text);
int LV_parseDateTime(struct tm *tm, const char *text);

// Calendar. Months are 0..11; a month outside that range counts into the
// neighbouring years.
int isLeapYear(int year);
long SECS_PER_YEAR(int year);
// A year below 1900 is taken as years since 1900.
long SECS_PER_MONTH(int year, int month);
int nrOfDaysInMonth(int year, int month);
int day_of_year(int yearsSince1900, int month, int day);
// ISO 8601 week number, 1..53.
int getWeekNr(int year, int month, int day);

// Seconds since 1970 of tm read as UTC, without time zone or normalising.
time_t mk_gmtime(const struct tm *tm);
// The local zone's offset at tm, negative east of Greenwich; tm is
// normalised by mktime on the way.
long SYS_getTMZOffset(struct tm *tm);
// Seconds since 1970 of tm, read as local time while g_tmz_en is 1.
time_t LV_makeTime(struct tm *tm);
// Broken-down form of *t (local time while g_tmz_en is 1, else UTC), in a
// record of the calling thread; null when it cannot be broken down.
struct tm *LV_getTmTime(const time_t *t);
int getTMZOffset(void);
// A lenient "date time" reader into local seconds; 0 when unreadable.
time_t getTimestampFromStr(const char *text);

// "%li" for a whole number within 32 bits, else "%lG"; dst holds 32 bytes.
void LV_formatNumber(char *dst, double x);
// Formats the seconds in `value` (empty: now) with strftime into dst of
// `size` bytes, as UTC when utc is 1; answers 0.
int str_scan_printTime(char *dst, const char *fmt, const char *value, int size, int utc);
