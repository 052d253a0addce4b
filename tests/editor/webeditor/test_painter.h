// The test painter of the view emitter's tests and benchmark: a real
// rectangle whose notify also answers the generator's messages 401 (a group
// with a rect), 402 (a function and its PObjArr entry) and 403 (a
// container-init entry).
#pragma once

#include "editor/graphics/rectangle.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/webeditor/html5_js.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_vm.h"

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

} // namespace viewtest
