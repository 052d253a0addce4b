// Value-source records as the body reader makes them: texts in heap 1 with
// the room a value text needs.
#pragma once

#include "editor/runtime/condition.h"
#include "editor/runtime/teqif.h"

#include <cstring>

namespace rectest {

inline VadInfo info(int type, const char *text, int index = -1) {
    VadInfo i;
    std::memset(&i, 0, sizeof i);
    i.type = static_cast<uint8_t>(type);
    i.index = static_cast<int16_t>(index);
    i.value.text = CO_allocSourceText(text, type);
    return i;
}

} // namespace rectest
