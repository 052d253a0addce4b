// Folds arbitrary names below a folder and checks the result against a model
// of whole segments: never above the folder, never cut, idempotent; the climb
// test agrees with it. The URL folder fold runs on the same bytes and must
// leave no "../".
#include "server/core/ewebserver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fold as a list of segments, each stored with its '/' while folding:
// false when a ".." climbs above the folder or a step does not fit `room`
// bytes.
bool model(const std::string &name, size_t room, std::string *folded) {
    if (!name.empty() && name[0] == '/') return false;
    std::vector<std::string> kept;
    size_t used = 0;
    size_t at = 0;
    for (;;) {
        size_t end = name.find('/', at);
        std::string segment = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (segment == "..") {
            if (kept.empty()) return false;
            used -= kept.back().size() + 1;
            kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            if (used + segment.size() + 1 > room) return false;
            used += segment.size() + 1;
            kept.push_back(segment);
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    folded->clear();
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) *folded += '/';
        *folded += kept[i];
    }
    if (!kept.empty() && name.back() == '/') *folded += '/';
    return folded->size() < room;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string name(reinterpret_cast<const char *>(data), size);
    name = name.substr(0, name.find('\0'));

    char out[260];
    const int ok = HMI_foldRelativePath(name.c_str(), out, sizeof out);
    std::string expected;
    if (ok != (model(name, sizeof out, &expected) ? 1 : 0)) std::abort();
    if (ok) {
        if (expected != out) std::abort();
        char again[260];
        if (HMI_foldRelativePath(out, again, sizeof again) != 1 || std::strcmp(again, out) != 0) std::abort();
    }

    // The climb test agrees with the model given room enough, '\' read as
    // '/' and a leading '/' counting as no segment.
    std::string slashed = name;
    for (char &c : slashed)
        if (c == '\\') c = '/';
    const size_t first = slashed.find_first_not_of('/');
    std::string ignored;
    const bool climbs =
        !model(first == std::string::npos ? std::string() : slashed.substr(first), std::string::npos, &ignored);
    if (HMI_pathClimbs(name.c_str()) != (climbs ? 1 : 0)) std::abort();

    std::vector<char> url(name.begin(), name.end());
    url.push_back('\0');
    parseDirTraversal(url.data());
    if (std::strstr(url.data(), "../") != nullptr || std::strlen(url.data()) > name.size()) std::abort();
    return 0;
}
