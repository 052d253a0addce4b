// Objects of the real object table whose notify function records every
// message ("index:message wparam") and answers what a test scripted for
// (index, message), else what the default notify function answers.
#pragma once

#include "editor/runtime/object.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace recobj {

inline std::vector<std::string> &seen() {
    static std::vector<std::string> messages;
    return messages;
}

inline std::map<std::pair<int, uint32_t>, int32_t> &answers() {
    static std::map<std::pair<int, uint32_t>, int32_t> scripted;
    return scripted;
}

// The pointer record of the last press or release each object saw.
struct PointerSeen {
    int x = 0;
    int y = 0;
    uint32_t state = 0;
};
inline std::map<int, PointerSeen> &pointers() {
    static std::map<int, PointerSeen> last;
    return last;
}

inline int32_t notify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    seen().push_back(std::to_string(index) + ":" + std::to_string(message) + " " + std::to_string(wparam));
    if ((message == OBM_PRESS || message == OBM_RELEASE) && lparam != 0) {
        const auto *record = reinterpret_cast<const int16_t *>(lparam);
        uint32_t state;
        std::memcpy(&state, record + 2, sizeof state);
        pointers()[index] = {record[0], record[1], state};
    }
    auto answer = answers().find({index, message});
    if (answer != answers().end()) return answer->second;
    return OB_SquareNotify(index, message, wparam, lparam);
}

inline void answer(int index, uint32_t message, int32_t value) { answers()[{index, message}] = value; }

inline void reset() {
    OB_DeleteAllObjects();
    seen().clear();
    answers().clear();
    pointers().clear();
}

// An object of the table with that box and notify function (null when the
// heap is full).
inline VadObject *addWith(int x, int y, int width, int height, ObjectNotify notifyFunction,
                          int16_t *entered = nullptr) {
    int16_t index = -1;
    VadObject *object = OB_LoadObj(sizeof(VadObject), &index);
    if (entered != nullptr) *entered = object != nullptr ? index : static_cast<int16_t>(-1);
    if (object == nullptr) return nullptr;
    object->x = static_cast<int16_t>(x);
    object->y = static_cast<int16_t>(y);
    object->width = static_cast<int16_t>(width);
    object->height = static_cast<int16_t>(height);
    object->notify = notifyFunction;
    object->groupIndex = -1;
    return object;
}

// A recording object; its index, -1 when the heap is full.
inline int16_t add(int x, int y, int width, int height) {
    int16_t index = -1;
    addWith(x, y, width, height, notify, &index);
    return index;
}

// The messages object index received, in order ("message wparam").
inline std::vector<std::string> of(int index) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(index) + ":";
    for (const std::string &m : seen())
        if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
    return out;
}

inline bool received(int index, uint32_t message) {
    for (const std::string &m : of(index))
        if (m.rfind(std::to_string(message) + " ", 0) == 0) return true;
    return false;
}

} // namespace recobj
