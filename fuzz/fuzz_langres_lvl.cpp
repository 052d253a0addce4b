// The input as a language CSV file (one file of a RAM disk in the callback
// record), loaded into the language table; the key of every line is looked
// up. No fault; every text read back is terminated and copies stay within
// their buffer.
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/runtime/langres.h"
#include "one_file_disk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        // A small heap, so a large input also runs out of it.
        Pevrix.mem_lrheap_kb = 16;
        enableMsgBox(0);
        return true;
    }();
    (void)once;
    const std::string input(reinterpret_cast<const char *>(data), size);
    onefile::serve(input);
    const int result = LR_parseCsvFile("de.csv");
    if (result != 0 && result != -1) std::abort();
    std::istringstream lines(input);
    std::string line;
    int n = 0;
    char buffer[256];
    while (std::getline(lines, line) && n++ < 256) {
        const size_t separator = line.find_first_of(";\t,");
        if (separator == std::string::npos || separator == 0) continue;
        const std::string key = line.substr(0, separator);
        std::memset(buffer, 'x', sizeof buffer);
        if (LR_readValue(key.c_str(), buffer, sizeof buffer) == 1 && std::memchr(buffer, '\0', sizeof buffer) == nullptr)
            std::abort();
        const char *text = LR_readValuePtr(key.c_str());
        if (text != nullptr && std::strlen(text) >= LR_BUFFER_SIZE) std::abort();
    }
    if (LR_getBuffer() == nullptr) std::abort();
    return 0;
}
