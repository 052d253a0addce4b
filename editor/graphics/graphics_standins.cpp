// Stand-ins for the graphics modules that are not built yet. Each lives here
// until its module is written; the module's header declares it.
#include "editor/base/standin_record.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/oval.h"
#include "editor/graphics/rectangle.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/container.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/readwrite.h"

#include <string>

// --- Text field: the keypad result and the pending enter message ----------------------
// The painter's format check and gain removal join it with the painter.
void TF_SetValueFromKeyPad(const char *text) {
    SI_record(std::string("TF_SetValueFromKeyPad ") + (text != nullptr ? text : ""));
    if (text != nullptr) RW_writeSource(text, keyPadDestinationName, keyPadDestinationType);
}

// The pending message is a test's answer "enterHitMsg" (non-zero: pending).
void TF_SendMessageOnEnterHit(void) {
    if (SI_answer("enterHitMsg", 0) == 0) return;
    SI_record("TF_SendMessageOnEnterHit");
    SetKeyEvent(3, "ENTER");
    SI_setAnswer("enterHitMsg", 0);
}

void TF_ResetMessageOnEnterHit(void) {
    SI_record("TF_ResetMessageOnEnterHit");
    SI_setAnswer("enterHitMsg", 0);
}
