/*
 * Draws a vertical scroller with a square button at each end and turns presses into scroll steps.
 * The press tests record the pressed button in the record's state, which SCROLLER_Draw reads
 * later, until SCROLLER_resetPressedState clears it. A box without width or height means disabled.
 */
#include "editor/graphics/scroller.h"

#include "editor/graphics/drawmeth.h"
#include "editor/graphics/graphdrv.h"

namespace {

constexpr Color kGreyArrow = 0xBEBEBE;
constexpr int kArrowInset = 3;
constexpr int kUpSymbol = 107;
constexpr int kDownSymbol = 108;

// The square button at top (y of its top edge) with its arrow.
void drawButton(const ScrollerRecord &s, int top, int symbol, bool grey, bool pressed) {
    // The scroller's width is also the side of the square button.
    const int w = s.width;
    G_FillRect(s.x, top, w - 1, w - 1, s.background);
    DM_DrawButton(0, s.x, top, w, w, 1, s.line);
    DM_DrawScrollSymbol(symbol, s.x, top, w, w, grey ? kGreyArrow : s.line, kArrowInset);
    if (pressed) G_DrawXORRect(0, s.x + 1, top + 1, w - 2, w - 2);
}

// Both borders are excluded, so a width of 0 matches no x at all.
bool insideColumns(const ScrollerRecord &s, int x) { return s.x < x && x < s.x + s.width; }

// The top of the down button.
int downTop(const ScrollerRecord &s) { return s.y + s.height - s.width; }

void markPressed(const ScrollerRecord &s, int top) {
    G_DrawXORRect(1, s.x, top, s.width - 1, s.width - 1);
    G_DrawXORRect(1, s.x + 1, top + 1, s.width - 2, s.width - 2);
}

} // namespace

void SCROLLER_SetEnabled(ScrollerRecord *scroller, int enabled) {
    // Disabling wipes the box, so enabling cannot bring it back; the owner has to set position and
    // size again.
    if (scroller == nullptr || enabled != 0) return;
    scroller->x = scroller->y = scroller->width = scroller->height = 0;
}

int SCROLLER_IsEnabled(const ScrollerRecord *scroller) {
    return scroller != nullptr && scroller->width >= 1 && scroller->height >= 1 ? 1 : 0;
}

void SCROLLER_Draw(const ScrollerRecord *scroller) {
    if (SCROLLER_IsEnabled(scroller) == 0) return;
    const ScrollerRecord &s = *scroller;
    G_DrawRect(s.x, s.y, s.width, s.height, s.line);
    drawButton(s, s.y, kUpSymbol, (s.state & SCROLLER_UP_GREY) != 0, (s.state & SCROLLER_UP_PRESSED) != 0);
    drawButton(s, downTop(s), kDownSymbol, (s.state & SCROLLER_DOWN_GREY) != 0,
               (s.state & SCROLLER_DOWN_PRESSED) != 0);
}

int SCROLLER_IsPressed(const ScrollerRecord *scroller, int x, int y) {
    if (SCROLLER_IsEnabled(scroller) == 0) return 0;
    const ScrollerRecord &s = *scroller;
    return insideColumns(s, x) && s.y < y && y < s.y + s.height ? 1 : 0;
}

int SCROLLER_IsButtonUpPressed(ScrollerRecord *scroller, int x, int y, int *step) {
    if (step != nullptr) *step = 0;
    if (scroller == nullptr) return 0;
    ScrollerRecord &s = *scroller;
    // The whole upper half counts, not just the button. The middle row itself belongs to neither
    // half.
    if (!insideColumns(s, x) || !(s.y < y && y < s.y + s.height / 2)) return 0;
    s.state |= SCROLLER_UP_PRESSED;
    // With y 0 and width 16, a press at 10 is on the button and gives -1; one at 30 lies below it
    // and gives -4.
    if (step != nullptr) *step = y < s.y + s.width ? -1 : -4;
    return 1;
}

int SCROLLER_IsButtonDownPressed(ScrollerRecord *scroller, int x, int y, int *step) {
    if (step != nullptr) *step = 0;
    if (scroller == nullptr) return 0;
    ScrollerRecord &s = *scroller;
    if (!insideColumns(s, x) || !(s.y + s.height / 2 < y && y < s.y + s.height)) return 0;
    s.state |= SCROLLER_DOWN_PRESSED;
    // With y 0, height 100 and width 16 the button starts at 84: a press at 84 still gives 4, one
    // at 85 gives 1.
    if (step != nullptr) *step = y <= downTop(s) ? 4 : 1;
    return 1;
}

int SCROLLER_inBound(ScrollerRecord *scroller, int x, int y) {
    if (SCROLLER_IsEnabled(scroller) == 0) return 0;
    int step = 0;
    // More than a test: a hit also sets the pressed flag of its half.
    return SCROLLER_IsButtonUpPressed(scroller, x, y, &step) != 0 ||
                   SCROLLER_IsButtonDownPressed(scroller, x, y, &step) != 0
               ? 1
               : 0;
}

int SCROLLER_drawPressedButtons(ScrollerRecord *scroller, int x, int y) {
    if (SCROLLER_IsEnabled(scroller) == 0) return 0;
    int step = 0;
    // Marks the button straight on the screen, even when the press fell between button and middle.
    if (SCROLLER_IsButtonUpPressed(scroller, x, y, &step) != 0)
        markPressed(*scroller, scroller->y);
    else if (SCROLLER_IsButtonDownPressed(scroller, x, y, &step) != 0)
        markPressed(*scroller, downTop(*scroller));
    // Both tests set a step other than 0 exactly when they hit.
    return step != 0 ? 1 : 0;
}

void SCROLLER_resetEnabledState(ScrollerRecord *scroller) {
    if (scroller != nullptr) scroller->state &= ~(SCROLLER_UP_GREY | SCROLLER_DOWN_GREY);
}

void SCROLLER_resetPressedState(ScrollerRecord *scroller) {
    // Changes the state only; the screen keeps its marks until something draws again.
    if (scroller != nullptr) scroller->state &= ~(SCROLLER_UP_PRESSED | SCROLLER_DOWN_PRESSED);
}
