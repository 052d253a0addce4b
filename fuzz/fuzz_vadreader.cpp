// The input read as a VAD page from memory (one file of a RAM disk in the
// callback record), with the "TestP" painter and the "BodyP" painter (a
// common painter part: actions, repaints, conditions) registered; then its layer
// pages, which all name the same input. Every run starts from the reader's
// state of a fresh library (fonts, page size, groups and layers included), so
// a run does not depend on the ones before it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/lvwebeditor_api.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/body_pages.h"
#include "editor/runtime/reader_state.h"
#include "one_file_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool once = [] {
        onefile::serve("");
        PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
        bodytest::registerBodyPainter();
        enableMsgBox(0);
        return true;
    }();
    (void)once;
    onefile::serve(std::string(reinterpret_cast<const char *>(data), size));
    vadtest::resetReaderState();
    if (VM_loadVadFile("fuzz.vad", 0, 0) == 0) PA_LoadLayerVadIfAny();
    OB_DeleteAllObjects();
    return 0;
}
