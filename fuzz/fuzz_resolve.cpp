// Name resolution: the first line of the input is the text, each further
// line "name=value" a container. The result must be terminated and at most
// 255 characters long, whatever the references do; a text without '#' and
// '@' holds no reference and comes back itself, however long.
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/resolve.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        return true;
    }();
    (void)once;
    MU_init2();
    HT_resetContainers();
    const std::string input(reinterpret_cast<const char *>(data), size);
    size_t line = input.find('\n');
    const std::string text = input.substr(0, line);
    int containers = 0;
    while (line != std::string::npos && containers < 64) {
        const size_t next = input.find('\n', line + 1);
        const std::string entry = input.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0) {
            HT_writeContainer(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str());
            ++containers;
        }
        line = next;
    }
    const char *result = resolveInfoName(text.c_str());
    if (result == nullptr) std::abort();
    if (std::strpbrk(text.c_str(), "#@") == nullptr) {
        if (result != text.c_str()) std::abort();
    } else if (std::strlen(result) > 255) {
        std::abort();
    }
    const char *ppo = resolvePPO(text.c_str());
    if (ppo == nullptr || std::strlen(ppo) > 255) std::abort();
    return 0;
}
