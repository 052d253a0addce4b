// The VAD reader's and the object table's state as a fresh library has it,
// for the reader's tests and its fuzz target: heap 1 empty, no object, no
// font the last page named, no layer, group or dialog pending, stretch
// factors 1.0 and an 800 x 600 view. Whatever one page left behind (a font
// table filled up, a page size, a group) would change what the next reads.
// The RAM disk and the painters registered stay as they are.
#pragma once

#include "editor/runtime/ppolist.h"

#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/container.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"

namespace vadtest {

inline void resetReaderState() {
    // The objects first: their delete messages free into heap 1.
    OB_DeleteAllObjects();
    nLVP = 0;
    // The PPO list's entries live in heap 1: a cleared view empties it first.
    PPO_destroyList();
    MU_init();
    FO_init();
    vadDisplayFactorX = vadDisplayFactorY = 1.0f;
    loadingLayerVad = 0;
    vm_openDialogBoxRequired = 0;
    DLG_nObjects = 0;
    keypadCoord[0] = 0;
    keypadCoord[1] = 0;
    PA_clearView();
    CO_setITQloading(0);
    debug_flags = 0;
    freeze_size = 0;
    G_SetSize(800, 600);
    VM_registerGroupEnd();
}

} // namespace vadtest
