// The input read as a VAD page from memory (one file of a RAM disk in the
// callback record), with the "TestP" painter, the "BodyP" painter (a common
// painter part: actions, repaints, conditions) and every painter kind built
// registered; then its layer pages, which all name the same input. Buttons,
// file viewers and drop-down lists are drawn into a small frame buffer,
// fully and if changed (drawing runs no action); rectangles, lines, ovals,
// polygons and polylines into a 37 x 23 one, the shapes with hit tests
// about their boxes. Text fields are drawn too, then edited in place from a
// caret the input gives, with its last bytes as keys. Every run starts from the reader's state of a fresh library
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
#include "editor/graphics/textfield.h"
#include "editor/runtime/msghand.h"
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

// In-place keys on a text field: a caret of 0 or more (an idle field would
// run its actions), then characters, sign, backspace, delete, Down and Up
// from the input's last bytes; editing ends without writing.
void editInPlace(int16_t index, const uint8_t *data, size_t size) {
    auto *field = reinterpret_cast<TextFieldObject *>(OB_Get_Pointer(index));
    if (field == nullptr || field->object.notify != TF_notify || size == 0) return;
    field->object.focus = 1;
    field->caret = static_cast<int16_t>(data[0] % 40);
    g_keyUpDown = 1;
    static constexpr uint32_t kMessages[] = {OBM_CHAR, OBM_CHAR, 210, 211};
    static constexpr int kCodes[] = {5, 8, 127, 0x20AC, 0, 0xFFFF, 0x10000};
    const size_t from = size > 12 ? size - 12 : 0;
    for (size_t i = from; i < size; ++i) {
        const uint32_t message = kMessages[data[i] % 4];
        const int code = data[i] % 2 == 0 ? kCodes[(data[i] >> 2) % 7] : data[i];
        OB_SendMessage(index, message, code, 0);
    }
    g_keyUpDown = 0;
    field->modified = 0;
    OB_SendMessage(index, OBM_ESCAPE, 0, 0);
    field->object.focus = 0;
}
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
        const bool field = OB_Get_Pointer(i) != nullptr && OB_Get_Pointer(i)->notify == TF_notify;
        if (kind != kButtonClass && kind != kViewerClass && kind != kListClass && !field) continue;
        OB_SendMessage(i, OBM_DRAW, 0, 0);
        OB_SendMessage(i, OBM_REDRAW, 0, 0);
        if (field) {
            editInPlace(i, data, size);
            OB_SendMessage(i, OBM_DRAW, 0, 0);
        }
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
