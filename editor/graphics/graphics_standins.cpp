// Stand-ins for the graphics modules that are not built yet. Each lives here
// until its module is written; the module's header declares it.
#include "editor/base/standin_record.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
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

// --- Rectangle painter: every message to the default handler ---------------------------
int32_t rectangleNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    return OB_SquareNotify(index, message, wparam, lparam);
}

// --- Styled polygon edges: one-pixel lines until the styled forms are built ------------
void G_DrawPolygon2(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int dy, Color colour, int,
                    int) {
    G_DrawPolygon(xs, ys, count, dx, static_cast<int16_t>(dy), colour);
}

void G_DrawPolyline2(const int16_t *xs, const int16_t *ys, uint32_t count, int dx, int dy, Color colour, int, int,
                     int) {
    for (uint32_t i = 1; i < count && xs != nullptr && ys != nullptr; ++i)
        G_DrawLine(xs[i - 1] + dx, ys[i - 1] + dy, xs[i] + dx, ys[i] + dy, colour);
}

// --- Styled lines: one-pixel lines until the styled forms are built ---------------------
void G_DrawLine2(int x1, int y1, int x2, int y2, Color colour, int, int, int) { G_DrawLine(x1, y1, x2, y2, colour); }
