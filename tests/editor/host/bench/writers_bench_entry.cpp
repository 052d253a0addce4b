// The generator's and the page save's benchmark entries: a generated file
// written through the buffered RAM-disk writer in pieces as the emitters
// write them, and the editor's sorted save of a loaded page.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_vm.h"

#include <cstring>
#include <string>

// A script file of `bytes` bytes in pieces of 64 characters; 1 when it was
// written whole.
extern "C" LVL_EXPORT int LVL_benchWriteView(const char *name, int bytes) {
    if (!os_lib_lock()) return 0;
    static const std::string piece(63, 'x');
    int answer = 0;
    if (SVGE_openNewScriptFile(name, 0, 0) == 0) {
        for (int written = 0; written < bytes; written += 64) SVGE_writeln(piece.c_str());
        answer = SVGE_finishScript();
    }
    os_lib_unlock();
    return answer;
}

// A page of `count` event painters, every third group of three at falling
// x, written and loaded into a cleared view; the objects loaded.
extern "C" LVL_EXPORT int LVL_benchEditorPage(int count) {
    if (!os_lib_lock()) return -1;
    static bool registered = false;
    if (!registered) PA_registerPainterLoaders();
    registered = true;
    Pevrix.debug_level = 1;
    OB_DeleteAllObjects();
    MU_init();
    int objects = -1;
    if (CODESYSTEQWRITER_openVad("edit.vad") == 1) {
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 1024;
        header.height = 768;
        CODESYSTEQWRITER_emitVadHeader(&header);
        for (int i = 0; i < count; ++i) {
            const bool grouped = (i / 3) % 3 == 0;
            if (grouped && i % 3 == 0) CODESYSTEQWRITER_emitBeginVadGroup();
            writePainterHeader(6, 0, (count - i) % 1000, i % 700, 20, 10);
            writeMultibyte(5);
            writeMultibyte(0);
            writeMultibyte(1);
            writeSourceToDest(VadDest{"counter", 5}, VadSource{"1", 3}, 1);
            writeMultibyte(1);
            writeRepaintHeader(1, 5, "label");
            writeConditionHeader(4);
            writeMultibyte(0);
            if (grouped && (i % 3 == 2 || i == count - 1)) CODESYSTEQWRITER_emitEndVadGroup();
        }
        if (CODESYSTEQWRITER_closeVad() == 1 && VM_loadVadFile("edit.vad", 0, 0) == 0) objects = OB_HowManyObjects();
    }
    os_lib_unlock();
    return objects;
}

// Left-to-right numbering and the sorted save; the save's answer.
extern "C" LVL_EXPORT int LVL_benchSortedSave(const char *name) {
    if (!os_lib_lock()) return 0;
    VM_sortObjectsFromLeftToRight();
    const int answer = VM_save(name, 0, 1, "", "");
    os_lib_unlock();
    return answer;
}
