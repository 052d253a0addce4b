// The KVANT benchmark's entries: a function plan of blocks wired in
// columns, loaded as the page being edited, and one dialog write to an
// input slot of a block (a full re-derivation of every input and a rebuild).
#include "common/lvwebeditor_api.h"
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/kvant_wire.h"
#include "editor/webeditor/webeditor_vm.h"

#include <string>
#include <vector>

namespace {

struct Indexed {
    const char *text;
    int type;
    int index;
};

// A rectangle whose write actions carry the indexed values in pairs.
void writeIndexedPainter(int x, int y, int width, int height, const std::vector<Indexed> &values) {
    writePainterHeader(1, 0, x, y, width, height);
    writeMultibyte(5);
    writeMultibyte(0);
    const size_t actions = (values.size() + 1) / 2;
    writeMultibyte(static_cast<int>(actions));
    for (size_t a = 0; a < actions; ++a) {
        const Indexed &d = values[2 * a];
        const Indexed s = 2 * a + 1 < values.size() ? values[2 * a + 1] : Indexed{"x", VT_STRING, -1};
        writeActionHeader(2, VadDest{d.text, d.type, d.index}, VadSource{s.text, s.type, s.index}, 1);
        writeActionList(0, nullptr, nullptr);
        writeConditionHeader(CO_LOGIC_ALWAYS);
    }
    writeMultibyte(0);
    writeMultibyte(0);
}

bool writePage(const std::string &name, const std::vector<std::vector<Indexed>> &painters, int width, int height) {
    if (CODESYSTEQWRITER_openVad(name.c_str()) != 1) return false;
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 1024;
    header.height = 768;
    CODESYSTEQWRITER_emitVadHeader(&header);
    for (const auto &values : painters) writeIndexedPainter(0, 0, width, height, values);
    return CODESYSTEQWRITER_closeVad() == 1;
}

const std::vector<Indexed> kWire = {{"-1", VT_STRING, 128}, {"0", VT_STRING, 129}, {"-1", VT_STRING, 130}};

} // namespace

// The editor's pages, `blocks` blocks in columns of ten and `wires` wires
// between neighbouring columns; the page's objects (-1 when a step failed).
extern "C" LVL_EXPORT int LVL_benchKvantPage(int blocks, int wires) {
    if (!os_lib_lock()) return -1;
    PA_registerPainterLoaders();
    Pevrix.debug_level = 0;
    safe_strncpy(Pevrix.webeditor_installrelwebpath, "ed", sizeof Pevrix.webeditor_installrelwebpath);
    PRG_EditorInProgrammingMode = 1;
    setGrid = 0;
    int objects = -1;
    const std::vector<Indexed> block = {{"*", VT_PPO, 64}, {"0", VT_STRING, 255}, {"*", VT_PPO, 131},
                                        {"*", VT_PPO, 132}, {"*", VT_PPO, 256}};
    bool ok = writePage("ed/deselbgnd.vad", {{}, {}}, 10, 10) && writePage("ed/BackgroundP.vad", {{}}, 10, 10) &&
              writePage("ed/ForegroundP.vad", {{}}, 10, 10) && writePage("ed/blk.vad", {block}, 80, 40) &&
              writePage("ed/lineMarkerDlg.vad", {kWire}, 20, 20) && writePage("ed/lineHorizontal.vad", {kWire}, 10, 5) &&
              writePage("ed/lineVertical.vad", {kWire}, 5, 10) && writePage("ed/lineMarker.vad", {kWire}, 20, 20);
    if (ok) {
        VM_initCatalogsOfCurrentMode();
        VM_ClearView();
        VM_clearSelection();
        std::vector<int> index;
        for (int i = 0; i < blocks && ok; ++i) {
            DS_writeValWebPLC("addPainter", "blk");
            index.push_back(DS_obj);
            DS_writeValWebPLC("obj.rect.x", std::to_string(100 * (i / 10)).c_str());
            DS_writeValWebPLC("obj.rect.y", std::to_string(60 * (i % 10)).c_str());
            ok = DS_obj >= 0;
        }
        int made = 0;
        for (int i = 0; ok && i + 10 < blocks && made < wires; ++i) {
            made += kvanttest::wire(index[i], index[i + 10], 131);
            if (made < wires && i + 11 < blocks && i % 10 != 9) made += kvanttest::wire(index[i], index[i + 11], 132);
        }
        if (ok && made == wires) {
            DS_writeValWebPLC("selectObj", std::to_string(index[blocks / 2]).c_str());
            objects = OB_HowManyObjects();
        }
    }
    os_lib_unlock();
    return objects;
}

// One "configDlgIndex[131" write to the selected block; the rebuild counter
// after it.
extern "C" LVL_EXPORT int LVL_benchKvantDialogWrite(void) {
    if (!os_lib_lock()) return -1;
    DS_writeValWebPLC("configDlgIndex[131", "x");
    const int counter = isModifiedCounter;
    os_lib_unlock();
    return counter;
}
