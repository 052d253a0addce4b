// The view manager's requests as a fresh library has them: nothing pending,
// no dialog requested, the next redraw full.
#pragma once

#include "editor/runtime/viewmanager.h"

namespace vmtest {

inline void resetRequests() {
    req_new_page = 0;
    req_new_page_trigger = 0;
    req_page[0] = '\0';
    req_new_redraw = 0;
    req_new_refresh = 0;
    fullRedraw = 1;
    schedule_full_redraw = 0;
    vm_openDialogBoxRequired = 0;
    vm_dialogBoxOpened = 0;
    VM_setDialogBoxName("");
    VM_setMsgBoxErrorFlag(0);
}

} // namespace vmtest
