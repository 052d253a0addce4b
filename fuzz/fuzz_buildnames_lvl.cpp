// The names a build derives from outside text: the runtime host of a URL,
// the SVG view of a view name, the web root of two folders, and command
// numbers and indexes. The input is split at the first two NUL bytes; the
// first byte past them (when any) picks the output size. Every answer must
// fit its buffer, and a taken answer must be what the input allows.
#include "editor/webeditor/webeditor_buildcmds.h"
#include "editor/webeditor/webeditor_deliverables.h"
#include "editor/webeditor/webeditor_prjcmds.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t first = input.find('\0');
    const std::string a = input.substr(0, first);
    const std::string b = first == std::string::npos ? "" : input.substr(first + 1, input.find('\0', first + 1) - first - 1);
    const size_t room = size > 0 ? 1 + data[size - 1] % 300 : 260;

    char out[300];
    std::memset(out, 'x', sizeof out);
    if (DS_runtimeHostOf(a.c_str(), out, room)) {
        const size_t length = std::strlen(out);
        check(length < room && length > 0);
        check(a.size() >= 7 + length && a.compare(7, length, out) == 0);
        for (size_t i = 0; i < length; ++i)
            check(std::isalnum(static_cast<unsigned char>(out[i])) != 0 || out[i] == '.' || out[i] == '-' ||
                  out[i] == ':');
    } else {
        check(out[0] == '\0');
    }

    std::memset(out, 'x', sizeof out);
    if (DS_svgNameOf(a.c_str(), out, room)) {
        const std::string svg = out;
        check(svg.size() < room && svg.size() >= 8 && svg.compare(svg.size() - 8, 8, "_vad.svg") == 0);
        check(a.compare(0, svg.size() - 8, svg, 0, svg.size() - 8) == 0);
    } else {
        check(out[0] == '\0');
    }

    std::memset(out, 'x', sizeof out);
    if (DS_webRootOf(a.c_str(), b.c_str(), out, room)) {
        check(std::strlen(out) < room);
        check(std::string(out) + "/" + b == std::string(a.c_str()));
    } else {
        check(out[0] == '\0');
    }

    int index = 0;
    (void)DS_commandNumber(a.c_str());
    (void)DS_commandIndex(a.c_str(), "projectName[", &index);
    return 0;
}
