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

namespace {

std::string g_page;
size_t g_position;
bool g_open;

// Any name opens the page when it is not open already.
int openPage(const char *, const char *mode) {
    if (g_open || mode == nullptr || mode[0] != 'r') return -1;
    g_open = true;
    g_position = 0;
    return 32;
}
int getcPage(int handle) {
    if (handle != 32 || !g_open || g_position >= g_page.size()) return -1;
    return static_cast<unsigned char>(g_page[g_position++]);
}
int closePage(int handle) {
    if (handle != 32) return -1;
    g_open = false;
    return 0;
}
int putcNone(int, int) { return -1; }
int sizePage(int) { return static_cast<int>(g_page.size()); }
int putsNone(const char *, int) { return -1; }
int readPage(void *buffer, int size, int count, int handle) {
    int n = 0;
    auto *out = static_cast<unsigned char *>(buffer);
    for (; n < size * count; ++n) {
        const int c = getcPage(handle);
        if (c < 0) break;
        out[n] = static_cast<unsigned char>(c);
    }
    return size > 0 ? n / size : 0;
}
int writeNone(const void *, int, int, int) { return 0; }
int deleteNone(const char *) { return -1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool bound = false;
    if (!bound) {
        webEditorDllInitInfo record{1, 8080, openPage, getcPage, putcNone, closePage, sizePage, putsNone,
                                    readPage, writeNone, deleteNone};
        LVL_InitWebEditorCallBack(&record);
        PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
        bodytest::registerBodyPainter();
        enableMsgBox(0);
        bound = true;
    }
    g_page.assign(reinterpret_cast<const char *>(data), size);
    g_open = false;
    vadtest::resetReaderState();
    if (VM_loadVadFile("fuzz.vad", 0, 0) == 0) PA_LoadLayerVadIfAny();
    OB_DeleteAllObjects();
    return 0;
}
