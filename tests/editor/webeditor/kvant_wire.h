// A KVANT wire made as the editor's connection command makes one: block a's
// output wired to an input slot of block b, the five parts drawn and the
// wire's ids written into slots 128 to 130 of its parts.
#pragma once

#include "editor/runtime/object.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_vm.h"

#include <string>

namespace kvanttest {

// 1 when wired; 0 when the connection was refused or a part not drawn.
inline int wire(int a, int b, int slot) {
    VM_clearConfigDlgInfo();
    if (VM_selectObjectForEditor(a) != 1 || connectObjects(a, b, slot) != 1) return 0;
    const VadObject *from = OB_Get_Pointer(static_cast<int16_t>(a));
    const VadObject *to = OB_Get_Pointer(static_cast<int16_t>(b));
    if (emitConnection(from->x + 70, from->y + 16, to->x + 5, to->y + 7 + 20 * (slot - 131)) != 1) return 0;
    VM_clearConfigDlgInfo();
    VM_selectLastObjectForEditor();
    const int32_t ids[3] = {inputID, slot, outputID};
    for (int k = 0; k < 3; ++k) {
        const std::string text = std::to_string(ids[k]);
        VM_setAllIndexedVarsToThis(128 + k, text.c_str());
        if (DS_pObj != nullptr) VM_setAllIndexedVarsOfGroupToThis(DS_obj, DS_pObj->groupIndex, 128 + k, text.c_str());
    }
    return 1;
}

} // namespace kvanttest
