// The vertical scroll bar of the list painters: a framed strip with a
// square up button at its top and a down button at its bottom, no thumb.
// A press on a button scrolls one line, elsewhere in a half four lines.
// The owner keeps the record, sets its box and colours and asks it for the
// step of a press.
#pragma once

#include <cstdint>

#include "editor/runtime/paintif.h"

struct ScrollerRecord {
    int16_t x;
    int16_t y;
    int16_t width;  // also the side of the two square buttons
    int16_t height;
    Color background; // fill of the buttons
    Color line;       // frame, button frames and arrows
    uint32_t state;   // SCROLLER_* flags below
};

inline constexpr uint32_t SCROLLER_UP_GREY = 0x01;
inline constexpr uint32_t SCROLLER_DOWN_GREY = 0x02;
inline constexpr uint32_t SCROLLER_UP_PRESSED = 0x04;
inline constexpr uint32_t SCROLLER_DOWN_PRESSED = 0x08;

// enabled 0 clears the box (the bar is disabled); other values keep it.
void SCROLLER_SetEnabled(ScrollerRecord *scroller, int enabled);
// 1 when the record exists and its width and height are at least 1.
int SCROLLER_IsEnabled(const ScrollerRecord *scroller);
void SCROLLER_Draw(const ScrollerRecord *scroller);
// 1 when enabled and the point lies strictly inside the strip.
int SCROLLER_IsPressed(const ScrollerRecord *scroller, int x, int y);
// 1 with the step (-1 the up button, -4 a page up) when the point lies
// strictly in the upper half, setting the up-pressed flag; else step 0.
// These two do not ask whether the bar is enabled.
int SCROLLER_IsButtonUpPressed(ScrollerRecord *scroller, int x, int y, int *step);
// Likewise for the lower half: 4 a page down, 1 the down button.
int SCROLLER_IsButtonDownPressed(ScrollerRecord *scroller, int x, int y, int *step);
// 1 when either half of an enabled bar is hit (its pressed flag set).
int SCROLLER_inBound(ScrollerRecord *scroller, int x, int y);
// Marks the hit side of an enabled bar; 1 when a half was hit.
int SCROLLER_drawPressedButtons(ScrollerRecord *scroller, int x, int y);
void SCROLLER_resetEnabledState(ScrollerRecord *scroller);
void SCROLLER_resetPressedState(ScrollerRecord *scroller);
