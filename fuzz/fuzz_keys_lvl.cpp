// Keys and pointer events against three recording objects. The first byte
// scripts the objects' answers; each further line is one event: "K<name>"
// queues a named key, "C<number>" a character key, "G" takes the oldest,
// "R<name>" routes a named key (with the key-down and key-up bits of the
// line's length), "X<name>" redirects that key to object 1 and puts the
// previous pair back at once, "D<x>,<y>" and "U<x>,<y>" press and release.
// The queue must match a model of 32 entries with names cut to 31 bytes.
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"
#include "editor/runtime/recording_objects.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}

void point(const std::string &arguments, int *x, int *y) {
    *x = std::atoi(arguments.c_str()) % 2000;
    const size_t comma = arguments.find(',');
    *y = comma != std::string::npos ? std::atoi(arguments.c_str() + comma + 1) % 2000 : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        std::memset(&Pevrix, 0, sizeof Pevrix);
        MU_init();
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    MU_init2();
    HT_resetContainers();
    recobj::reset();
    ResetKeyQueue();
    g_backlight = 1;
    const uint8_t script = data[0];
    for (int i = 0; i < 3; ++i) {
        const int16_t index = recobj::add(10 * i, 0, 20, 20);
        recobj::answer(index, OBM_SELECTABLE, (script >> i) & 1);
        recobj::answer(index, OBM_TAKES_KEY, (script >> (i + 3)) & 1);
        recobj::answer(index, OBM_PRESS, (script >> 6) & 1 ? 0 : -1);
        recobj::answer(index, OBM_CLASS_CODE, i == 2 ? 102 : 0);
    }
    std::deque<std::string> model;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string arguments = line.substr(1);
        const std::string name(arguments.c_str()); // up to the first NUL
        int x = 0, y = 0;
        switch (line[0]) {
        case 'K':
            SetKeyEvent(3, arguments.c_str());
            if (model.size() < KB_QUEUE_SIZE) model.push_back(name.substr(0, KB_NAME_SIZE - 1));
            break;
        case 'C':
            SetPressedKey(3, 1 + std::abs(std::atoi(arguments.c_str()) % 100000));
            if (model.size() < KB_QUEUE_SIZE) model.push_back("");
            break;
        case 'G': {
            const char *taken = nullptr;
            const int code = GetPressedKey(&taken, nullptr);
            if (model.empty()) {
                check(code == -1);
                break;
            }
            check(code >= 0);
            if (code == 0) check(taken != nullptr && model.front() == taken);
            else check(taken == nullptr && model.front().empty());
            model.pop_front();
            break;
        }
        case 'R':
            g_keyUpDown = static_cast<uint32_t>(line.size() & 3);
            MH_messageHandler(name.c_str(), static_cast<int>(line.size()));
            g_keyUpDown = 0;
            break;
        case 'X': {
            int16_t message = 0, object = 0;
            if (MH_setCallBackOnMessage(name.c_str(), 210, 1, &message, &object) == 1) {
                MH_messageHandler(name.c_str(), 0);
                check(MH_resetCallBackMessage(name.c_str(), message, object) == 1);
            }
            break;
        }
        case 'D':
            point(arguments, &x, &y);
            MH_mouseDown(x, y);
            break;
        case 'U':
            point(arguments, &x, &y);
            MH_mouseUp(x, y);
            break;
        default:
            break;
        }
        check(OB_getActualFocus() >= -1 && OB_getActualFocus() < 3);
    }
    MH_mouseUp(0, 0);
    check(MH_isMousePressed() == 0 && mh_consumedObj == -1);
    recobj::reset();
    return 0;
}
