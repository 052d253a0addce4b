// The input read as a VAD page from memory (one file of a RAM disk in the
// callback record), with the "TestP" painter, the "BodyP" painter (a common
// painter part: actions, repaints, conditions) and every painter kind built
// registered; then its layer pages, which all name the same input. Buttons,
// file viewers and drop-down lists are drawn into a small frame buffer,
// fully and if changed (drawing runs no action); rectangles, lines, ovals,
// polygons and polylines into a 37 x 23 one, the shapes with hit tests
// about their boxes. Every run starts from the reader's state of a fresh library
// (fonts, page size, groups and layers included), so a run does not depend on
// the ones before it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/lvwebeditor_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/line.h"
#include "editor/graphics/oval.h"
#include "editor/graphics/polygon.h"
#include "editor/graphics/polyline.h"
#include "editor/graphics/rectangle.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/reader_state.h"
#include "one_file_disk.h"

namespace {
constexpr int32_t kButtonClass = 102, kViewerClass = 103, kListClass = 104;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        onefile::serve("");
        PA_registerPainterLoaders();
        PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
        bodytest::registerBodyPainter();
        enableMsgBox(0);
        return true;
    }();
    (void)once;
    onefile::serve(std::string(reinterpret_cast<const char *>(data), size));
    vadtest::resetReaderState();
    if (VM_loadVadFile("fuzz.vad", 0, 0) == 0) PA_LoadLayerVadIfAny();
    static Color screen[64 * 48];
    pVirtualFrameBuffer = screen;
    g_screenWidth = 64;
    g_screenHeight = 48;
    for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
        const int32_t kind = OB_SendMessage(i, OBM_CLASS_CODE, 0, 0);
        if (kind != kButtonClass && kind != kViewerClass && kind != kListClass) continue;
        OB_SendMessage(i, OBM_DRAW, 0, 0);
        OB_SendMessage(i, OBM_REDRAW, 0, 0);
    }
    static Color shapes[37 * 23];
    pVirtualFrameBuffer = shapes;
    g_screenWidth = 37;
    g_screenHeight = 23;
    for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
        const VadObject *object = OB_Get_Pointer(i);
        if (object == nullptr) continue;
        const ObjectNotify notify = object->notify;
        if (notify != rectangleNotify && notify != LN_notify && notify != ovalNotify && notify != polygoneNotify &&
            notify != PLN_notify)
            continue;
        OB_SendMessage(i, OBM_DRAW, 0, 0);
        OB_SendMessage(i, OBM_REDRAW, 0, 0);
        const int16_t points[3][2] = {{object->x, object->y},
                                      {static_cast<int16_t>(object->x + object->width / 2),
                                       static_cast<int16_t>(object->y + object->height / 2)},
                                      {static_cast<int16_t>(object->x + 1), static_cast<int16_t>(object->y + 1)}};
        for (const int16_t *point : points) {
            if (notify == ovalNotify) OV_checkMouseCoordinates(object, point);
            if (notify == polygoneNotify) PG_checkMouseCoordinates(object, point);
        }
    }
    pVirtualFrameBuffer = nullptr;
    g_screenWidth = 1024;
    g_screenHeight = 768;
    OB_DeleteAllObjects();
    return 0;
}
