// VAD pages built byte by byte for the reader's tests, fuzz seeds and the
// benchmark, and the "TestP" painter that makes an object from the page's
// defaults and reads nothing.
#pragma once

#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"

#include <cstdint>
#include <string>

namespace vadtest {

class Page {
  public:
    explicit Page(int version = 105) { mb(version); }
    Page &byte(int b) {
        bytes_ += static_cast<char>(b);
        return *this;
    }
    Page &raw(const std::string &bytes) {
        bytes_ += bytes;
        return *this;
    }
    // A multibyte integer in its shortest form (-1 as 0xFF).
    Page &mb(int32_t v) {
        if (v == -1) return byte(0xFF);
        const uint32_t u = static_cast<uint32_t>(v);
        if (u < 0x80) return byte(static_cast<int>(u));
        if (u < 0x4000) return byte(0x80 | static_cast<int>(u >> 8)).byte(static_cast<int>(u & 0xFF));
        return byte(0xF0).byte(static_cast<int>(u >> 24)).byte(static_cast<int>(u >> 16 & 0xFF))
            .byte(static_cast<int>(u >> 8 & 0xFF)).byte(static_cast<int>(u & 0xFF));
    }
    // A pair of values 0..2047 in the 3-byte form of every version.
    Page &pair(int x, int y) {
        const uint32_t v = static_cast<uint32_t>(x) << 11 | static_cast<uint32_t>(y);
        return byte(static_cast<int>(v >> 16 & 0x3F)).byte(static_cast<int>(v >> 8 & 0xFF)).byte(static_cast<int>(v & 0xFF));
    }
    Page &utf(const std::string &text) {
        byte(static_cast<int>(text.size() >> 8 & 0xFF)).byte(static_cast<int>(text.size() & 0xFF));
        return raw(text);
    }
    Page &shortString(const std::string &text) {
        byte(static_cast<int>(text.size()));
        return raw(text);
    }
    Page &rgb(int r, int g, int b) { return byte(r).byte(g).byte(b); }
    // Element 23 of version 105 with a position, a size and a class name.
    Page &painter(int x, int y, int width, int height, const std::string &className = "TestP") {
        return byte(23).mb(0x09).pair(x, y).pair(width, height).utf(className);
    }
    Page &end() { return byte(35).byte(255); }
    const std::string &bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// The "TestP" loader: an object of the defaults, answering every message
// through the default handler.
inline void testPainterLoader(int, VadDefaults *defaults) {
    int16_t index = -1;
    VadObject *object = OB_LoadObj(sizeof(VadObject), &index);
    if (object == nullptr) return;
    copyProperies(object, defaults);
    object->notify = OB_SquareNotify;
}

} // namespace vadtest
