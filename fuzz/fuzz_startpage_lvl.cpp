// The input as a start page (one file of a RAM disk in the callback record):
// scanned for its kind, then read again as a static tag file, then walked
// identifier by identifier. The scan answers one of its results; every
// identifier is terminated and fits its buffer; tags read back terminated
// and at most 255 characters long.
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "one_file_disk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void checkTag(const char *name) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    HT_readHtmlParameter(name, buffer);
    if (std::memchr(buffer, '\0', sizeof buffer) == nullptr) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        oem_codesys_enabled = 1;
        enableMsgBox(0);
        return true;
    }();
    (void)once;
    const std::string input(reinterpret_cast<const char *>(data), size);
    onefile::serve(input);
    MU_init2();
    HT_resetParameters();
    HT_resetContainers();
    const int result = HT_loadHtmlParameters("start.html");
    if (result != 1 && result != 301 && result != HT_LOGIN_FORM && result != -1 && result != -6) std::abort();
    if (HT_isInitialized != 1) std::abort();
    if (std::strlen(HT_getAppletName()) > 63) std::abort();
    checkTag("ProjectName");
    checkTag("MainVADName");

    onefile::serve(input);
    HT_resetParameters();
    const int loaded = HT_loadCsvFile("tags.csv");
    if (loaded != 0 && loaded != -2) std::abort();
    const size_t separator = input.find_first_of(";\t,");
    if (separator != std::string::npos && separator > 0 && separator < 255)
        checkTag(input.substr(0, separator).c_str());

    // The identifier reader over the same bytes, with a small buffer.
    onefile::serve(input);
    const int handle = Korvid_fileOpen("page", "r");
    if (handle < 0) std::abort();
    char word[8];
    for (size_t i = 0; i <= size; ++i) {
        std::memset(word, 'x', sizeof word);
        const int n = HT_readNextIdentifier(handle, word, sizeof word);
        if (n < 0 || n > 7 || word[n] != '\0') std::abort();
        if (HT_moveToToken4(handle, "<param", "value=", nullptr, nullptr) == 0) break;
    }
    Korvid_fileClose(handle);
    return 0;
}
