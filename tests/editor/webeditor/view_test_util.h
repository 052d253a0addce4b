// The test painter of the view emitter's tests: a real rectangle whose
// notify also answers the generator's messages 401 (a group with a rect),
// 402 (a function and its PObjArr entry) and 403 (a container-init entry),
// and pages of such rectangles written by the real VAD writer.
#pragma once

#include "editor/graphics/painter_test_util.h"
#include "editor/graphics/rectangle.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/object.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewtest {

// Rectangles of this height are emitted hidden.
inline constexpr int kHiddenHeight = 13;

inline int32_t testRectNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    VadObject *o = OB_Get_Pointer(index);
    if (o == nullptr) return 0;
    switch (message) {
    case 401:
        SVGE_emitPainterStartTag(index, 1, o->height == kHiddenHeight ? 1 : 0);
        SVGE_emitSVGRectStart(o->x, o->y, o->width, o->height, 0, 0);
        SVGE_emitAttr_fill(static_cast<int>(o->fillColor & 0xFF), static_cast<int>((o->fillColor >> 8) & 0xFF),
                           static_cast<int>((o->fillColor >> 16) & 0xFF));
        SVGE_closeElmnt();
        SVGE_emitPainterEndTag();
        return 0;
    case 402:
        JSCRIPT_fprintf(nullptr, "function f%d() {}\nPObjArr.push(HMI.mP({oId: %d}));\n", index, index);
        return 0;
    case 403:
        JSCRIPT_fprintf(nullptr, "%s'c%d': %d\n", VMEmit.firstEntry != 0 ? "" : ",", index, o->x);
        VMEmit.firstEntry = 0;
        return 0;
    default: return rectangleNotify(index, message, wparam, lparam);
    }
}

// The real rectangle loader; the object it made answers through the test
// notify.
inline void testRectLoader(int handle, VadDefaults *defaults) {
    const int before = OB_HowManyObjects();
    RC_loadDefaultRectangle(handle, defaults);
    if (OB_HowManyObjects() > before) {
        VadObject *o = OB_Get_Pointer(static_cast<int16_t>(OB_HowManyObjects() - 1));
        if (o != nullptr && o->notify == rectangleNotify) o->notify = testRectNotify;
    }
}

// Registers the test painter for "XRectangleP"; saved as type 1, it comes
// back through the same loader after every rebuild.
inline void registerTestPainter() {
    PA_registerPainterLoader("XRectangleP", testRectLoader);
    VM_registerSaveKind(testRectNotify, 1, VM_shapePart);
}

struct Rect {
    int x, y, width, height;
};

// Writes a page of rectangles; the background colour red, green, blue.
inline void writeRectPage(const std::string &name, const std::vector<Rect> &rects, int width = 800,
                          int height = 480, const uint8_t (&background)[3] = {0x10, 0x20, 0x30}) {
    ASSERT_EQ(CODESYSTEQWRITER_openVad(name.c_str()), 1) << name;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = static_cast<int16_t>(width);
    header.height = static_cast<int16_t>(height);
    for (int i = 0; i < 3; ++i) header.background[i] = background[i];
    CODESYSTEQWRITER_emitVadHeader(&header);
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
