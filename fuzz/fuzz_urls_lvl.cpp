// Start URLs and names. The input is split into a URL, a path and a name
// with an offset reference, one per line. The URL's parts are terminated,
// fit their buffers, and its document base holds no "../"; the folded path
// holds no "../" and is never longer; the offset replacement never writes
// past its 512 bytes and leaves the name as it was when it answers 0.
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/startpage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string line(const std::string &input, size_t *from) {
    if (*from > input.size()) return "";
    const size_t end = input.find('\n', *from);
    const std::string text = input.substr(*from, end == std::string::npos ? std::string::npos : end - *from);
    *from = end == std::string::npos ? input.size() + 1 : end + 1;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        return true;
    }();
    (void)once;
    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t from = 0;
    const std::string url = line(input, &from);
    const std::string path = line(input, &from);
    const std::string name = line(input, &from);

    VmUrlParts parts;
    if (VM_splitURL(url.c_str(), &parts) == 1) {
        if (std::strlen(parts.host) >= sizeof parts.host || std::strlen(parts.base) >= sizeof parts.base ||
            std::strlen(parts.fileName) >= sizeof parts.fileName || std::strlen(parts.path) >= sizeof parts.path)
            std::abort();
        if (std::strstr(parts.base, "../") != nullptr) std::abort();
    }
    int32_t value = 0;
    stringToInt(url.c_str(), &value);

    std::string folded = path;
    VM_parseDirTraversal(folded.data());
    folded.resize(std::strlen(folded.c_str()));
    if (folded.find("../") != std::string::npos || folded.size() > path.size()) std::abort();

    MU_init2();
    HT_resetParameters();
    HT_resetContainers();
    HT_addParameter("OFS", path.substr(0, 300).c_str());
    HT_addParameter("N", "-1");
    HT_isInitialized = 1;
    char buffer[512 + 16];
    std::memset(buffer, 'g', sizeof buffer);
    safe_strncpy(buffer, name.c_str(), 512);
    const std::string before = buffer;
    const int replaced = HT_replaceHtmlOffsetInVarName(buffer, 512);
    for (size_t i = 512; i < sizeof buffer; ++i)
        if (buffer[i] != 'g') std::abort();
    if (std::memchr(buffer, '\0', 512) == nullptr) std::abort();
    if (replaced == 0 && before != buffer) std::abort();
    return 0;
}
