// Prints editor/base/builtin_pages.inc: the built-in dialog pages as the VAD
// writer makes them, written into an in-memory RAM disk.
//   builtin_pages_gen > editor/base/builtin_pages.inc
#include "builtin_pages.h"

#include "common/lvwebeditor_api.h"
#include "editor/editor_test_util.h"

#include <cstdio>

int main() {
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    const auto pages = bptest::generatePages();
    if (pages.size() != 6) {
        std::fprintf(stderr, "builtin_pages_gen: a page could not be written\n");
        return 1;
    }
    std::fputs(bptest::includeFile(pages).c_str(), stdout);
    return 0;
}
