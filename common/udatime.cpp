// Date and time texts of the editor library (the server's build of the shared
// library leaves this module out).
#include "common/udatime.h"

#include "common/services.h"
#include "common/stringcmp.h"

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by a month of 0..11. February stands at 28 here; daysIn and day_of_year add the leap day
// themselves.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr long long kSecsPerDay = 86400;

// Fields read from the texts are 32-bit; intermediate sums are not.
int clampInt(long long v) {
    // The readers compute month - 1 and year - 1900 in 64 bits and narrow the result here, so an
    // extreme number in a text ends at the int limit instead of wrapping.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Brings a month into 0..11, carrying whole years into *year.
int normaliseMonth(long long *year, long long month) {
    // Division truncates toward zero, so a negative month leaves a remainder of 0 or below. Month
    // -1 gives carry 0 and m -1, which the correction turns into 11 with carry -1: December of the
    // year before. Month -12 gives carry -1 and m 0 and needs no correction.
    long long carry = month / 12;
    long long m = month % 12;
    if (m < 0) {
        m += 12;
        --carry;
    }
    *year += carry;
    return static_cast<int>(m);
}

// The month must already be within 0..11 because it indexes the table; callers run normaliseMonth
// first.
int daysIn(long long year, int month) {
    return month == 1 && leap(year) ? 29 : kDaysInMonth[month];
}

// Leap years in 1..y (y >= 0), by the Gregorian rule.
long long leapsThrough(long long y) { return y / 4 - y / 100 + y / 400; }

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The reading of "%d%c%d%c%d": three numbers separated by single characters
// of any kind. Answers the items matched (0..5), or -1 when a number does not
// fit 32 bits, which makes the whole text unreadable.
int scanTriple(const char *s, int out[3]) {
    // Numbers and separators count as one item each: "7:08" gives 3, "7:08 AM" gives 4 (the blank
    // counts, the third number is missing) and a full triple gives 5. Entries of out beyond the
    // last number read stay unset, so callers check the count before using them.
    int items = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (*s == '\0') return items;
            ++s; // the separator, whatever it is
            ++items;
        }
        while (isBlank(static_cast<unsigned char>(*s))) ++s;
        bool negative = false;
        // A sign is taken only after the separator has been consumed. In "2024-05-07" each '-' is
        // therefore a separator and the numbers are positive, while "5--3" reads 5 and -3.
        if (*s == '+' || *s == '-') negative = *s++ == '-';
        if (*s < '0' || *s > '9') return items;
        long long v = 0;
        while (*s >= '0' && *s <= '9') {
            v = v * 10 + (*s++ - '0');
            // One more than INT_MAX is let through so that -2147483648 can be read; the check
            // after the sign is applied refuses the same digits without a minus. Testing at each
            // digit also keeps v far from overflowing.
            if (v > static_cast<long long>(INT_MAX) + 1) return -1;
        }
        if (negative) v = -v;
        if (v > INT_MAX) return -1;
        out[k] = static_cast<int>(v);
        ++items;
    }
    return items;
}

bool containsAny(const char *text, const char *const *needles) {
    for (; *needles != nullptr; ++needles)
        if (std::strstr(text, *needles) != nullptr) return true;
    return false;
}

// The marks are searched anywhere in the text and with exact case, so "Am" matches none of them.
const char *const kAmMarks[] = {"AM", "A.M.", "am", "a.m.", nullptr};
const char *const kPmMarks[] = {"PM", "P.M.", "pm", "p.m.", nullptr};

// Y and YY of a year. YY is Y from its third character on, empty for a year
// of fewer than three characters.
struct YearTexts {
    char y[24];
    const char *yy;
};

YearTexts yearTexts(const struct tm *tm) {
    YearTexts t;
    // The year is widened before 1900 is added, so a tm_year near INT_MAX does not overflow.
    int n = std::snprintf(t.y, sizeof t.y, "%lld", static_cast<long long>(tm->tm_year) + 1900);
    t.yy = n >= 2 ? t.y + 2 : t.y + n;
    return t;
}

// These ids show hours, minutes and seconds with a mark. Id 21 is a 12-hour layout too, but has no
// seconds, so LV_formatTimeExt tests for it separately.
bool is12Hour(int id) { return id == 1 || id == 3 || id == 12 || id == 13 || id == 19; }

// The hour of a 12-hour text (0 shown as 12) and its AM/PM mark.
void hour12(int hour, int *shown, const char **mark) {
    // Hours outside 0..23 are wrapped first: 0 gives 12 AM, 12 gives 12 PM, 13 gives 1 PM, and -1
    // becomes 23 and gives 11 PM.
    int h = hour % 24;
    if (h < 0) h += 24;
    *shown = h % 12 == 0 ? 12 : h % 12;
    *mark = h < 12 ? "AM" : "PM";
}

// Appends to a text of at most LV_DATETIME_TEXT_SIZE bytes and answers its
// new length; what does not fit is cut.
__attribute__((format(printf, 3, 4))) int appendf(char *dst, int n, const char *fmt, ...) {
    // n is the length of the text already in dst, and dst must hold LV_DATETIME_TEXT_SIZE bytes
    // whatever the caller intends to write. A full buffer is left as it is.
    if (n >= LV_DATETIME_TEXT_SIZE - 1) return n;
    va_list ap;
    va_start(ap, fmt);
    int w = std::vsnprintf(dst + n, static_cast<size_t>(LV_DATETIME_TEXT_SIZE - n), fmt, ap);
    va_end(ap);
    // A formatting error may leave partial output behind, so the text is cut back to its former
    // length.
    if (w < 0) {
        dst[n] = '\0';
        return n;
    }
    // vsnprintf answers the length the whole text would have had, not what was stored. With n 0
    // and w 40 the buffer holds 31 characters, and 31 is answered.
    return n + w < LV_DATETIME_TEXT_SIZE ? n + w : LV_DATETIME_TEXT_SIZE - 1;
}

// The prefix is optional and case-sensitive; a text without it is read from its start.
const char *skipPrefix(const char *text, const char *prefix) {
    size_t n = std::strlen(prefix);
    return std::strncmp(text, prefix, n) == 0 ? text + n : text;
}

// Id 24: "T#" and runs of digits, each followed by its unit letter.
int parseDuration(struct tm *tm, const char *text) {
    const char *s = skipPrefix(text, "T#");
    while (*s != '\0') {
        if (*s < '0' || *s > '9') {
            ++s;
            continue;
        }
        long long v = 0;
        while (*s >= '0' && *s <= '9') {
            v = v * 10 + (*s++ - '0');
            if (v > INT_MAX) return 0;
        }
        int value = static_cast<int>(v);
        switch (*s) {
        case 's': tm->tm_sec = value; break;
        case 'm':
            // The record keeps no milliseconds: "ms" stores nothing.
            if (s[1] == 's') {
                // Steps onto the 's' so that the common increment below passes the whole unit.
                ++s;
                break;
            }
            tm->tm_min = value;
            break;
        case 'h': tm->tm_hour = value; break;
        case 'd':
            // The day is stored one higher, which would overflow for INT_MAX.
            if (value == INT_MAX) return 0;
            // tm_mday counts from 1, so a duration of 2 days is stored as 3. LV_formatTimeExt
            // subtracts the same 1 for id 24.
            tm->tm_mday = value + 1;
            break;
        // This continues the while loop and skips the increment below. The number may have ended
        // at the terminating NUL, and stepping past it would read beyond the text.
        default: continue; // a number without a unit stores nothing
        }
        ++s;
    }
    return 1;
}

} // namespace

int LV_formatDateExt(char *dst, const struct tm *tm, int id) {
    if (dst == nullptr) return 0;
    if (tm == nullptr) {
        dst[0] = '\0';
        return 0;
    }
    YearTexts yt = yearTexts(tm);
    // Widened before the 1 is added, so a tm_mon of INT_MAX does not overflow.
    long long month = static_cast<long long>(tm->tm_mon) + 1;
    int day = tm->tm_mday;
    int n;
    switch (id) {
    case 1: n = appendf(dst, 0, "%s.%.2lld.%.2d", yt.y, month, day); break;
    case 2:
    case 16:
    case 17: n = appendf(dst, 0, "%.2d.%.2lld.%s", day, month, yt.yy); break;
    case 3: n = appendf(dst, 0, "%s.%.2lld.%.2d", yt.yy, month, day); break;
    case 4:
    case 25: n = appendf(dst, 0, "%.2d-%.2lld-%s", day, month, yt.y); break;
    case 5: n = appendf(dst, 0, "%s-%.2lld-%.2d", yt.y, month, day); break;
    case 6: n = appendf(dst, 0, "%.2d-%.2lld-%s", day, month, yt.yy); break;
    case 7: n = appendf(dst, 0, "%s-%.2lld-%.2d", yt.yy, month, day); break;
    case 8: n = appendf(dst, 0, "%.2d/%.2lld/%s", day, month, yt.y); break;
    case 9: n = appendf(dst, 0, "%s/%.2lld/%.2d", yt.y, month, day); break;
    case 10: n = appendf(dst, 0, "%.2d/%.2lld/%s", day, month, yt.yy); break;
    case 11: n = appendf(dst, 0, "%s/%.2lld/%.2d", yt.yy, month, day); break;
    // Ids 12 and 13 put the month first and do not pad: 7 May 2024 in id 12 is "5/7/2024".
    case 12: n = appendf(dst, 0, "%lld/%d/%s", month, day, yt.y); break;
    case 13: n = appendf(dst, 0, "%lld/%d/%s", month, day, yt.yy); break;
    // Layouts that show only a time have an empty date; LV_formatDateTimeExt relies on the length
    // 0 to leave out the blank.
    case 18:
    case 19:
    case 20:
    case 21:
        dst[0] = '\0';
        n = 0;
        break;
    case 26: n = appendf(dst, 0, "D#%s-%.2lld-%.2d", yt.y, month, day); break;
    case 27: n = appendf(dst, 0, "DT#%s-%.2lld-%.2d", yt.y, month, day); break;
    default: n = appendf(dst, 0, "%.2d.%.2lld.%s", day, month, yt.y); break;
    }
    return n;
}

int LV_formatTimeExt(char *dst, const struct tm *tm, int id) {
    if (dst == nullptr) return 0;
    if (tm == nullptr) {
        dst[0] = '\0';
        return 0;
    }
    int n;
    // The 12-hour layouts are finished here, so the switch below sees only 24-hour, date-only and
    // duration ids.
    if (is12Hour(id) || id == 21) {
        int shown;
        const char *mark;
        hour12(tm->tm_hour, &shown, &mark);
        if (id == 21)
            n = appendf(dst, 0, "%d:%.2d %s", shown, tm->tm_min, mark);
        else
            n = appendf(dst, 0, "%d:%.2d:%.2d %s", shown, tm->tm_min, tm->tm_sec, mark);
        return n;
    }
    switch (id) {
    case 14:
    case 16:
    case 20: n = appendf(dst, 0, "%.2d:%.2d", tm->tm_hour, tm->tm_min); break;
    // Layouts that show only a date have an empty time part.
    case 15:
    case 17:
    case 25:
    case 26:
        dst[0] = '\0';
        n = 0;
        break;
    case 23:
        n = appendf(dst, 0, "TOD#%.2d:%.2d:%.2d", tm->tm_hour, tm->tm_min, tm->tm_sec);
        break;
    case 24: {
        // Days and hours are folded into minutes, the first of the month counting as no days. A
        // tm_mday of 2 at 01:05:00 gives 1440 + 60 + 5 and the text "T#1505m0s".
        long long minutes = static_cast<long long>(tm->tm_hour) * 60 +
                            (static_cast<long long>(tm->tm_mday) - 1) * 1440 + tm->tm_min;
        n = appendf(dst, 0, "T#");
        if (minutes != 0) n = appendf(dst, n, "%lldm", minutes);
        // Seconds are written even when 0 if minutes came before them; when both are 0 the text
        // stays "T#".
        if (minutes != 0 || tm->tm_sec != 0) n = appendf(dst, n, "%ds", tm->tm_sec);
        break;
    }
    default:
        n = appendf(dst, 0, "%.2d:%.2d:%.2d", tm->tm_hour, tm->tm_min, tm->tm_sec);
        break;
    }
    return n;
}

int LV_formatDateTimeExt(char *dst, const struct tm *tm, int id) {
    if (dst == nullptr) return 0;
    char date[LV_DATETIME_TEXT_SIZE];
    char time[LV_DATETIME_TEXT_SIZE];
    int dateLen = LV_formatDateExt(date, tm, id);
    LV_formatTimeExt(time, tm, id);
    // The blank appears only between two shown parts: dateLen is 0 for the time-only ids 18 to 21,
    // and the four ids listed have no time part.
    bool blank = dateLen > 0 && id != 15 && id != 17 && id != 25 && id != 26;
    int n = appendf(dst, 0, "%s%s", date, blank ? " " : "");
    // Subtracting n leaves the time characters actually stored, after any cut at the buffer's end.
    return appendf(dst, n, "%s", time) - n;
}

int LV_parseDateExt(struct tm *tm, const char *text, int id) {
    // A time-only layout has no date to read, so it is accepted with tm untouched, even when tm or
    // text is null.
    if (id >= 18 && id <= 21) return 1;
    if (tm == nullptr || text == nullptr) return 0;
    if (id == 26) text = skipPrefix(text, "D#");
    if (id == 27) text = skipPrefix(text, "DT#");
    int v[3];
    if (scanTriple(text, v) != 5) return 0;
    const long long a = v[0], b = v[1], c = v[2];
    long long day, month, year = 0;
    // A number above 1900 in the third or first place is taken as the year whatever the id says;
    // the id then only decides whether the month comes first when the year is last. "2024-05-07"
    // is thus read correctly even under a day-first id.
    if (c > 1900) {
        year = c;
        if (id == 12 || id == 13) {
            month = a;
            day = b;
        } else {
            day = a;
            month = b;
        }
    } else if (a > 1900) {
        year = a;
        month = b;
        day = c;
    } else {
        // Without a recognisable year the id alone gives the order. Layouts with a two-digit year
        // add 2000, so id 3 reads "24.05.07" as 7 May 2024. The other layouts leave year at 0,
        // which means unknown.
        switch (id) {
        case 1: case 5: case 9: case 26: case 27:
            day = c;
            month = b;
            break;
        case 2: case 6: case 10:
            day = a;
            month = b;
            year = c + 2000;
            break;
        case 3: case 7: case 11:
            year = a + 2000;
            month = b;
            day = c;
            break;
        case 12:
            month = a;
            day = b;
            break;
        case 13:
            month = a;
            day = b;
            year = c + 2000;
            break;
        default:
            day = a;
            month = b;
            break;
        }
    }
    // Day and month are stored as read, without a range check. A month of 13 becomes tm_mon 12,
    // which mk_gmtime counts as January of the next year.
    tm->tm_mday = static_cast<int>(day);
    // A month of INT_MIN has no predecessor within 32 bits.
    tm->tm_mon = clampInt(month - 1);
    // An unknown year leaves the tm_year the caller had set.
    if (year > 1900) tm->tm_year = static_cast<int>(year - 1900);
    return 1;
}

int LV_parseTimeExt(struct tm *tm, const char *text, int id) {
    // Date-only layouts are accepted without touching tm, mirroring the time-only ids in
    // LV_parseDateExt.
    if (id == 15 || id == 17) return 1;
    if (tm == nullptr || text == nullptr) return 0;
    if (id == 23) text = skipPrefix(text, "TOD#");
    if (id == 24) return parseDuration(tm, text);
    int v[3];
    int items = scanTriple(text, v);
    bool minutesOnly = id == 14 || id == 16 || id == 20 || id == 21;
    // This also covers the -1 that scanTriple gives for a number too large.
    if (items < 3) return 0;
    if (items == 3 && !minutesOnly) return 0;
    // Id 21 writes "7:08 AM": hours, minutes and a further word.
    if (items == 4 && id != 21) return 0;
    int hour = v[0];
    // The marks are honoured in every layout that gets here. 12 AM becomes 0, 3 PM becomes 15, and
    // 12 PM or an hour already above 12 stays as it is.
    if (containsAny(text, kAmMarks)) {
        if (hour == 12) hour = 0;
    } else if (containsAny(text, kPmMarks)) {
        if (hour >= 1 && hour <= 11) hour += 12;
    }
    tm->tm_hour = hour;
    tm->tm_min = v[1];
    // When the text has no seconds, tm_sec keeps its former value.
    if (items == 5) tm->tm_sec = v[2];
    return 1;
}

int LV_parseDateTimeExt(struct tm *tm, const char *text, int id) {
    if (id == 15 || id == 17 || id == 25 || id == 26) return LV_parseDateExt(tm, text, id);
    if (id >= 18 && id <= 21) return LV_parseTimeExt(tm, text, id);
    if (tm == nullptr || text == nullptr) return 0;
    // The first space separates date from time, so the date itself must not contain one. The date
    // reader gets the whole text and stops after its third number.
    const char *blank = std::strchr(text, ' ');
    if (blank == nullptr) return 0;
    // The date fields are written before the time is read, so they stay changed when the time part
    // is then refused.
    if (LV_parseDateExt(tm, text, id) == 0) return 0;
    return LV_parseTimeExt(tm, blank + 1, id);
}

// This and the five functions below fetch the layout id on each call. A text reads back reliably
// only if the layout has not changed since it was written.
int LV_formatDate(char *dst, const struct tm *tm) {
    return LV_formatDateExt(dst, tm, LV_getDateFormatId());
}
int LV_formatTime(char *dst, const struct tm *tm) {
    return LV_formatTimeExt(dst, tm, LV_getDateFormatId());
}
int LV_formatDateTime(char *dst, const struct tm *tm) {
    return LV_formatDateTimeExt(dst, tm, LV_getDateFormatId());
}
int LV_parseDate(struct tm *tm, const char *text) {
    return LV_parseDateExt(tm, text, LV_getDateFormatId());
}
int LV_parseTime(struct tm *tm, const char *text) {
    return LV_parseTimeExt(tm, text, LV_getDateFormatId());
}
int LV_parseDateTime(struct tm *tm, const char *text) {
    return LV_parseDateTimeExt(tm, text, LV_getDateFormatId());
}

int isLeapYear(int year) { return leap(year) ? 1 : 0; }

// 366 and 365 days of 86400 seconds.
long SECS_PER_YEAR(int year) { return leap(year) ? 31622400L : 31536000L; }

long SECS_PER_MONTH(int year, int month) {
    // A year of 124 means 2024, which matters for February: month 1 then has 29 days, or 2505600
    // seconds.
    long long y = year < 1900 ? static_cast<long long>(year) + 1900 : year;
    int m = normaliseMonth(&y, month);
    return static_cast<long>(daysIn(y, m) * kSecsPerDay);
}

int nrOfDaysInMonth(int year, int month) {
    // The year is taken in full here, with no 1900 added to small values as SECS_PER_MONTH does.
    long long y = year;
    int m = normaliseMonth(&y, month);
    return daysIn(y, m);
}

int day_of_year(int yearsSince1900, int month, int day) {
    long long y = static_cast<long long>(yearsSince1900) + 1900;
    int m = normaliseMonth(&y, month);
    long long days = day;
    for (int k = 0; k < m; ++k) days += kDaysInMonth[k];
    // The table has a 28-day February, so the leap day counts from March on. 1 March 2024 gives 1
    // + 31 + 28 + 1 = 61; 1 January gives 1.
    if (m >= 2 && leap(y)) ++days;
    return clampInt(days);
}

int getWeekNr(int year, int month, int day) {
    long long y = year;
    int m0 = normaliseMonth(&y, month);
    // Julian day number of the date, then the ISO week from it.
    long long mon = m0 + 1;
    // The year is counted from March so that the leap day falls at its end: a is 1 for January and
    // February, which become months 10 and 11 of the year before, and 0 otherwise.
    long long a = (14 - mon) / 12;
    long long yy = y + 4800 - a;
    long long mm = mon + 12 * a - 3;
    long long jd = day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    // The remainder is the weekday with Monday as 0. Subtracting it below moves the date to its
    // Monday, so all seven days of a week get the same number. 1 January 2024 is day 2460311 with
    // r 0; d4 is 1098, d1 is 3 and the week is 1.
    long long r = jd % 7;
    if (r < 0) r += 7;
    long long d4 = (jd + 31741 - r) % 146097 % 36524 % 1461;
    if (d4 < 0) d4 += 1461;
    // l is 1 only for d4 1460, the last day of a four-year cycle. Without it that day would wrap
    // to 0 and give week 1; with it d1 is 365 and the week 53.
    long long l = d4 / 1460;
    long long d1 = (d4 - l) % 365 + l;
    return static_cast<int>(d1 / 7 + 1);
}

time_t mk_gmtime(const struct tm *tm) {
    if (tm == nullptr) return -1;
    long long year = static_cast<long long>(tm->tm_year) + 1900;
    int month = normaliseMonth(&year, tm->tm_mon);
    long long days = 0;
    // Expects a year of 1970 or later, since earlier ones add no days. For 2024 this is 365 * 54
    // plus the 13 leap years from 1970 to 2023, which makes 19723 days up to 1 January.
    if (year > 1970)
        days = 365 * (year - 1970) + (leapsThrough(year - 1) - leapsThrough(1969));
    for (int k = 0; k < month; ++k) days += daysIn(year, k);
    days += static_cast<long long>(tm->tm_mday) - 1;
    // Fields beyond their usual range are simply summed, so hour 25 runs into the next day.
    long long secs = days * kSecsPerDay + static_cast<long long>(tm->tm_hour) * 3600 +
                     static_cast<long long>(tm->tm_min) * 60 + tm->tm_sec;
    return static_cast<time_t>(secs);
}

long SYS_getTMZOffset(struct tm *tm) {
    if (tm == nullptr) return 0;
    // mktime must run first: it normalises tm, and mk_gmtime then reads the same wall-clock fields
    // as UTC. One hour east of Greenwich, local noon is 11:00 UTC, so the difference is -3600.
    time_t local = std::mktime(tm);
    return static_cast<long>(local - mk_gmtime(tm));
}

time_t LV_makeTime(struct tm *tm) {
    time_t t = mk_gmtime(tm);
    // A null tm arrives here as -1 and is answered with 0, as is the one second before 1970.
    if (t == -1) return 0;
    // The offset is added because it is negative east of Greenwich. On this path the caller's tm
    // is normalised by mktime as well.
    if (g_tmz_en == 1) t += SYS_getTMZOffset(tm);
    return t;
}

struct tm *LV_getTmTime(const time_t *t) {
    // The next call on the same thread overwrites this record, so callers copy what they want to
    // keep.
    thread_local struct tm record;
    if (t == nullptr) return nullptr;
    return g_tmz_en == 1 ? localtime_r(t, &record) : gmtime_r(t, &record);
}

namespace {
// Nothing in the system sets it; kept for the callers that ask.
int tmz_dst_offset = 0;
} // namespace

int getTMZOffset(void) { return tmz_dst_offset; }

time_t getTimestampFromStr(const char *text) {
    if (text == nullptr) return 0;
    int d[3];
    if (scanTriple(text, d) != 5) return 0;
    long long year, month, day;
    // The order is judged from the first number alone, not from the current layout: 1901 or more
    // means year first, anything smaller means day first.
    if (d[0] < 1901) {
        day = d[0];
        month = d[1];
        year = d[2];
    } else {
        year = d[0];
        month = d[1];
        day = d[2];
    }
    struct tm tm = {};
    // Tells mktime to read the fields as standard time, not daylight saving time.
    tm.tm_isdst = 0;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_mon = clampInt(month - 1);
    tm.tm_year = clampInt(year - 1900);
    const char *blank = std::strchr(text, ' ');
    if (blank != nullptr) {
        const char *timePart = blank + 1;
        int t[3];
        int items = scanTriple(timePart, t);
        // A time number that does not fit 32 bits makes the whole text unreadable, whereas a text
        // without a complete time keeps the zeroed hour, minute and second.
        if (items < 0) return 0;
        if (items == 5) {
            tm.tm_hour = t[0];
            tm.tm_min = t[1];
            tm.tm_sec = t[2];
        }
        static const char *const am[] = {"AM", "am", "a.m.", nullptr};
        static const char *const pm[] = {"PM", "pm", "p.m.", nullptr};
        if (containsAny(timePart, am)) {
            if (tm.tm_hour == 12) tm.tm_hour = 0;
        } else if (containsAny(timePart, pm)) {
            if (tm.tm_hour == 0) tm.tm_hour = 12;
            // Afternoon hours already in 24-hour form are reduced and raised again: 15 becomes 3
            // and then 15, while 3 goes straight to 15 and 12 stays 12.
            if (tm.tm_hour > 12) tm.tm_hour %= 12;
            if (tm.tm_hour >= 1 && tm.tm_hour <= 11) tm.tm_hour += 12;
        }
    }
    return std::mktime(&tm);
}

void LV_formatNumber(char *dst, double x) {
    if (dst == nullptr) return;
    // The range test comes before the cast, which would be undefined for a value too large for
    // long. NaN fails the comparisons and goes to %G. 3.0 is written as "3", 2.5 as "2.5" and
    // 3000000000 as "3E+09".
    if (x >= INT_MIN && x <= INT_MAX && static_cast<double>(static_cast<long>(x)) == x)
        appendf(dst, 0, "%li", static_cast<long>(x));
    else
        appendf(dst, 0, "%G", x);
}

int str_scan_printTime(char *dst, const char *fmt, const char *value, int size, int utc) {
    if (dst == nullptr || size < 1) return 0;
    // A null value counts as empty and therefore means the current time.
    if (value == nullptr) value = "";
    time_t seconds;
    bool readable = true;
    if (*value == '\0') {
        seconds = SYS_getTime();
    } else {
        // Unsigned seconds, as "%lu" reads them.
        const char *s = value;
        while (isBlank(static_cast<unsigned char>(*s))) ++s;
        if (*s == '+') ++s;
        unsigned long long v = 0;
        readable = *s >= '0' && *s <= '9';
        for (; readable && *s >= '0' && *s <= '9'; ++s) {
            v = v * 10 + static_cast<unsigned>(*s - '0');
            // Stopping at a tenth of the 64-bit limit keeps the next multiplication from
            // overflowing and the result within the signed range. Text after the digits is
            // ignored.
            if (v > static_cast<unsigned long long>(LLONG_MAX) / 10) readable = false;
        }
        seconds = static_cast<time_t>(v);
    }
    struct tm record;
    struct tm *broken = nullptr;
    if (readable) broken = utc == 1 ? gmtime_r(&seconds, &record) : localtime_r(&seconds, &record);
    if (broken == nullptr || fmt == nullptr) {
        // When the seconds cannot be read or broken down, or there is no format, the value's own
        // text is shown instead, cut to the buffer.
        safe_strncpy(dst, value, size);
        return 0;
    }
    // strftime leaves the buffer undefined when the text does not fit.
    if (std::strftime(dst, static_cast<size_t>(size), fmt, broken) == 0) dst[0] = '\0';
    return 0;
}

