// Pages of test painters (test_painter.h) written by the real VAD writer.
#pragma once

#include "editor/graphics/painter_test_util.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/webeditor/test_painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewtest {

struct Rect {
    int x, y, width, height;
};

// Opens a page and writes its header; the background colour red, green,
// blue.
inline void beginPage(const std::string &name, int width = 800, int height = 480,
                      const uint8_t (&background)[3] = {0x10, 0x20, 0x30}) {
    ASSERT_EQ(CODESYSTEQWRITER_openVad(name.c_str()), 1) << name;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = static_cast<int16_t>(width);
    header.height = static_cast<int16_t>(height);
    for (int i = 0; i < 3; ++i) header.background[i] = background[i];
    CODESYSTEQWRITER_emitVadHeader(&header);
}

// Writes a page of rectangles.
inline void writeRectPage(const std::string &name, const std::vector<Rect> &rects) {
    beginPage(name);
    for (const Rect &r : rects) {
        ptest::Box box;
        box.x = r.x;
        box.y = r.y;
        box.width = r.width;
        box.height = r.height;
        ptest::writePainter(ptest::Painter{1, box});
    }
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1) << name;
}

// n rectangles in rows.
inline std::vector<Rect> rectRow(int n) {
    std::vector<Rect> rects;
    for (int i = 0; i < n; ++i) rects.push_back(Rect{10 + (i % 20) * 30, 10 + (i / 20) * 20, 20, 10});
    return rects;
}

} // namespace viewtest
