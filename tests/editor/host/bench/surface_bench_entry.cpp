// The editor surface's benchmark entries: a page of test rectangles (which
// write their shapes and scripts like real painters) loaded as the page
// being edited, and the rebuilds of the surface over it.
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/test_painter.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_vm.h"

#include <string>

namespace {

bool writeRects(const std::string &name, int count, int x0, int y0) {
    if (CODESYSTEQWRITER_openVad(name.c_str()) != 1) return false;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 1024;
    header.height = 768;
    CODESYSTEQWRITER_emitVadHeader(&header);
    for (int i = 0; i < count; ++i) {
        writePainterHeader(1, 0, x0 + (i % 20) * 40, y0 + (i / 20) * 30, 30, 20);
        for (int field = 0; field < 5; ++field) writeMultibyte(field == 0 ? 5 : 0);
    }
    return CODESYSTEQWRITER_closeVad() == 1;
}

} // namespace

namespace {

// The page of `count` test rectangles loaded after the gallery, over the
// editor's pages that stand in "ed" (written here unless `ownPages`); the
// page's objects.
int loadBenchPage(int count, bool ownPages) {
    if (!os_lib_lock()) return -1;
    PA_registerPainterLoaders();
    viewtest::registerTestPainter();
    Pevrix.debug_level = 0;
    safe_strncpy(Pevrix.webeditor_installrelwebpath, "ed", sizeof Pevrix.webeditor_installrelwebpath);
    PRG_EditorInProgrammingMode = 0;
    int objects = -1;
    const bool pages = !ownPages || (writeRects("ed/deselbgnd.vad", 2, 0, 0) && writeRects("ed/Background.vad", 1, 0, 0) &&
                                     writeRects("ed/Foreground.vad", 1, 900, 0));
    if (pages && writeRects("page.vad", count, 10, 10)) {
        VM_initCatalogsOfCurrentMode();
        if (VM_loadVadFile("page.vad", 1, 0) == 0) objects = OB_HowManyObjects();
    }
    os_lib_unlock();
    return objects;
}

} // namespace

// The editor's pages (a deselection page, a gallery background without
// catalogs and a foreground) and a page of `count` test rectangles, loaded
// after the gallery; the page's objects.
extern "C" LVL_EXPORT int LVL_benchSurfacePage(int count) { return loadBenchPage(count, true); }

// The same over editor pages the caller put into "ed" (the demo's).
extern "C" LVL_EXPORT int LVL_benchSurfacePageOverEditorPages(int count) { return loadBenchPage(count, false); }

// One rebuild: mode 2 with a full regeneration (the boot's), or a move of
// the page's first object and a delta rebuild of that kind; the counter
// after it.
extern "C" LVL_EXPORT int LVL_benchSurfaceRebuild(int deltaMode) {
    if (!os_lib_lock()) return -1;
    if (deltaMode == 0) {
        domDeltaMode = 0;
        invalidateView(2);
    } else if (VM_selectObjectForEditor(0) == 1 && DS_pObj != nullptr && DS_pMPObj != nullptr) {
        DS_pObj->x = static_cast<int16_t>(DS_pObj->x == 10 ? 11 : 10);
        MP_saveGeometry(DS_pObj, DS_pMPObj);
        domDeltaMode = deltaMode;
        invalidateView(0);
    }
    const int counter = isModifiedCounter;
    os_lib_unlock();
    return counter;
}
