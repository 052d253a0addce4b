// The date and time readers over every layout id, and the formatters over
// what they read.
#include "common/udatime.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The date and time formatters must return exactly the length of the text they wrote, or the run
// aborts. The combined formatter's return value is ignored; taking strlen of its text only needs a
// terminator inside the allocation.
void format(const struct tm &t, int id) {
    // Exactly the size the formatters promise to stay within.
    std::unique_ptr<char[]> out(new char[LV_DATETIME_TEXT_SIZE]);
    if (LV_formatDateExt(out.get(), &t, id) != static_cast<int>(std::strlen(out.get()))) std::abort();
    if (LV_formatTimeExt(out.get(), &t, id) != static_cast<int>(std::strlen(out.get()))) std::abort();
    LV_formatDateTimeExt(out.get(), &t, id);
    (void)std::strlen(out.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The copy adds the terminator that data lacks; a NUL within the input ends the text early.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();
    for (int id = -1; id <= 28; ++id) {
        // A zeroed tm has day 0, which no month has, so the day starts at 1. The readers' results
        // are ignored, so whatever a rejected text leaves in the struct is formatted too.
        struct tm date = {};
        date.tm_mday = 1;
        LV_parseDateExt(&date, s, id);
        struct tm time = {};
        time.tm_mday = 1;
        LV_parseTimeExt(&time, s, id);
        struct tm both = {};
        both.tm_mday = 1;
        LV_parseDateTimeExt(&both, s, id);
        format(date, id);
        format(time, id);
        format(both, id);
        (void)mk_gmtime(&both);
        (void)getWeekNr(both.tm_year, both.tm_mon, both.tm_mday);
        (void)nrOfDaysInMonth(both.tm_year, both.tm_mon);
        (void)SECS_PER_MONTH(both.tm_year, both.tm_mon);
    }
    (void)getTimestampFromStr(s);
    std::unique_ptr<char[]> shown(new char[LV_DATETIME_TEXT_SIZE]);
    str_scan_printTime(shown.get(), "%Y-%m-%d %H:%M:%S", s, LV_DATETIME_TEXT_SIZE, size & 1);
    return 0;
}
