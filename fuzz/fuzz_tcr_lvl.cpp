// The input as a TCR file (one file of a RAM disk in the callback record):
// read into the indexes, then every symbol of its lines looked up and its
// record used for display, scaling, entry checks and the write conversion
// on values taken from the input. No fault; every value stays terminated
// within its 256 bytes; field copies fit 255 characters.
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/tcrif.h"
#include "one_file_disk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

void checkValue(const char *value) {
    if (std::memchr(value, '\0', 256) == nullptr) std::abort();
}

void checkField(const char *field) {
    if (field != nullptr && std::strlen(field) > 255) std::abort();
}

// A value buffer filled past its text, so a write beyond the text shows.
void fill(char *value, const std::string &text) {
    std::memset(value, 'x', 256);
    safe_strncpy(value, text.c_str(), 256);
}

void exercise(const TcrRecord *record, const std::string &sample) {
    char value[256];
    for (int n = 0; n < 18; ++n) {
        checkField(TCR_getParamField(record, n));
        const char *p = TCR_getParamFieldPtr(record, n);
        if (p != nullptr && std::strlen(p) > 1100) std::abort();
    }
    const char *format = TCR_getParamFieldPtr(record, 2);
    fill(value, sample);
    TCR_readFormatedPPO(record, value);
    checkValue(value);
    fill(value, sample);
    TCR_formatString(format, value);
    checkValue(value);
    fill(value, sample);
    TCR_getUnFormatedValueAndCheckMinMax(value, format, TCR_getParamField(record, 0), TCR_getParamField(record, 1), 0);
    checkValue(value);
    fill(value, sample);
    TCR_getUnFormatedValueAndCheckMinMax(value, format, "0", "100", 1);
    checkValue(value);
    fill(value, sample);
    TCR_formatFloatToString(format, value, 1e300);
    checkValue(value);
    fill(value, sample);
    int ok = 1;
    TCR_writeFormatedPPOValue(TCR_getFormatedName(record), value, &ok);
    checkValue(value);
    checkField(TCR_getMin(record));
    checkField(TCR_getMax(record));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        enableMsgBox(1);
        return true;
    }();
    (void)once;
    const std::string input(reinterpret_cast<const char *>(data), size);
    onefile::serve(input);
    MU_init2();
    HT_resetContainers();
    HT_isInitialized = 1;
    if (TCR_parseTcrFile("t.tcr") != 0) std::abort();
    std::istringstream lines(input);
    std::string line;
    int n = 0;
    while (std::getline(lines, line) && n++ < 64) {
        const size_t separator = line.find(';');
        if (separator == std::string::npos || separator == 0) continue;
        const std::string symbol = line.substr(0, std::min<size_t>(separator, 255));
        const TcrRecord *record = TCR_getTcrPointerWithSymbol(symbol.c_str());
        if (record == nullptr) continue;
        const size_t last = line.rfind(';');
        exercise(record, line.substr(last + 1, 300));
        exercise(record, "12345");
    }
    // The words of the input as format words on a few values.
    char value[256];
    for (const char *sample : {"2468", "-5", "Not available", "9:30:00", "h ff", "1e9", ""}) {
        const std::string word = input.substr(0, std::min<size_t>(input.size(), 40));
        fill(value, sample);
        TCR_formatString(word.c_str(), value);
        checkValue(value);
        fill(value, sample);
        TCR_getUnFormatedValueAndCheckMinMax(value, word.c_str(), " ", " ", 0);
        checkValue(value);
    }
    MessageBoxCO[0] = '\0';
    HT_isInitialized = 0;
    return 0;
}
