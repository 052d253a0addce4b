// The list painters' scroll bar: its drawing and the steps of presses.
#include "editor/graphics/scroller.h"

#include "raster_test_util.h"

#include <gtest/gtest.h>

using namespace rastertest;

namespace {

constexpr Color kButton = 0xD3D3D3;
constexpr Color kGrey = 0xBEBEBE;

// The arrow of a 16-pixel button: 1, 3, 5, 7 and 9 pixels centred on
// column 7, the tip at row tip, the base toward row base.
bool onArrow(int x, int y, int tip, int base) {
    const int step = base > tip ? y - tip : tip - y;
    if (step < 0 || step > 4) return false;
    return x >= 7 - step && x <= 7 + step;
}

TEST(Scroller, Draws) {
    for (const uint32_t state : {0u, SCROLLER_UP_GREY}) {
        SCOPED_TRACE(state);
        Canvas canvas(16, 64);
        const ScrollerRecord s{0, 0, 16, 64, kButton, kInk, state};
        SCROLLER_Draw(&s);
        // The frame of the strip.
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(canvas.at(x, 0), kInk) << x;
            EXPECT_EQ(canvas.at(x, 63), kInk) << x;
        }
        for (int y = 0; y < 64; ++y) {
            EXPECT_EQ(canvas.at(0, y), kInk) << y;
            EXPECT_EQ(canvas.at(15, y), kInk) << y;
        }
        // Inside the buttons: the arrow on the button colour.
        const Color up = state != 0 ? kGrey : kInk;
        for (int y = 2; y < 14; ++y)
            for (int x = 2; x < 14; ++x) {
                EXPECT_EQ(canvas.at(x, y), onArrow(x, y, 5, 9) ? up : kButton) << x << "," << y;
                EXPECT_EQ(canvas.at(x, 48 + y), onArrow(x, 48 + y, 58, 54) ? kInk : kButton) << x << "," << 48 + y;
            }
        // Between the buttons the strip stays as it was.
        EXPECT_EQ(canvas.at(7, 30), kFill);
    }
}

TEST(Scroller, Steps) {
    struct Row {
        int x, y;
        int hit; // 1 the upper half, 2 the lower, 0 none
        int step;
    };
    for (const Row row : {Row{108, 60, 1, -1}, Row{108, 65, 1, -1}, Row{108, 66, 1, -4}, Row{108, 100, 1, -4}, Row{108, 200, 2, 4},
                          Row{108, 234, 2, 4}, Row{108, 235, 2, 1}, Row{108, 240, 2, 1}, Row{100, 60, 0, 0},
                          Row{116, 60, 0, 0}, Row{108, 150, 0, 0}, Row{108, 50, 0, 0}, Row{108, 250, 0, 0}}) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        ScrollerRecord s{100, 50, 16, 200, kButton, kInk, 0};
        int up = 99, down = 99;
        EXPECT_EQ(SCROLLER_IsButtonUpPressed(&s, row.x, row.y, &up), row.hit == 1 ? 1 : 0);
        EXPECT_EQ(SCROLLER_IsButtonDownPressed(&s, row.x, row.y, &down), row.hit == 2 ? 1 : 0);
        EXPECT_EQ(row.hit == 1 ? up : down, row.step);
        EXPECT_EQ(s.state, row.hit == 1 ? SCROLLER_UP_PRESSED : row.hit == 2 ? SCROLLER_DOWN_PRESSED : 0u);
        ScrollerRecord t{100, 50, 16, 200, kButton, kInk, 0};
        EXPECT_EQ(SCROLLER_inBound(&t, row.x, row.y), row.hit != 0 ? 1 : 0);
        EXPECT_EQ(SCROLLER_drawPressedButtons(&t, row.x, row.y), row.hit != 0 ? 1 : 0);
    }
}

TEST(Scroller, EnabledAndStates) {
    ScrollerRecord s{100, 50, 16, 200, kButton, kInk, SCROLLER_UP_GREY | SCROLLER_DOWN_GREY | SCROLLER_UP_PRESSED};
    EXPECT_EQ(SCROLLER_IsPressed(&s, 108, 150), 1);
    EXPECT_EQ(SCROLLER_IsPressed(&s, 100, 150), 0);
    SCROLLER_resetPressedState(&s);
    EXPECT_EQ(s.state, SCROLLER_UP_GREY | SCROLLER_DOWN_GREY);
    SCROLLER_resetEnabledState(&s);
    EXPECT_EQ(s.state, 0u);
    SCROLLER_SetEnabled(&s, 1);
    EXPECT_EQ(SCROLLER_IsEnabled(&s), 1);
    EXPECT_EQ(s.height, 200);
    SCROLLER_SetEnabled(&s, 0);
    EXPECT_EQ(SCROLLER_IsEnabled(&s), 0);
    EXPECT_EQ(SCROLLER_IsPressed(&s, 0, 0), 0);
    // Width 0: disabled, nothing is hit and nothing drawn.
    ScrollerRecord thin{100, 50, 0, 200, kButton, kInk, 0};
    EXPECT_EQ(SCROLLER_IsEnabled(&thin), 0);
    EXPECT_EQ(SCROLLER_IsPressed(&thin, 100, 60), 0);
    EXPECT_EQ(SCROLLER_inBound(&thin, 100, 60), 0);
    EXPECT_EQ(SCROLLER_drawPressedButtons(&thin, 100, 60), 0);
    EXPECT_EQ(SCROLLER_IsEnabled(nullptr), 0);
    SCROLLER_SetEnabled(nullptr, 0);
    Canvas canvas(16, 64);
    const ScrollerRecord none{0, 0, 0, 64, kButton, kInk, 0};
    SCROLLER_Draw(&none);
    EXPECT_TRUE(compare(canvas, gridOf(16, 64, {}), "scroller_none").empty());
}

// A hit marks its side; the next draw outlines that button's inside in
// colour 0, and a greyed down arrow is grey.
TEST(Scroller, PressedSidesAndGreyDownArrow) {
    const struct {
        const char *name;
        int y;         // the press, in the 16 x 64 strip
        uint32_t flag; // the flag it sets
        int top;       // the outlined button's top
    } cases[] = {{"upper half", 20, SCROLLER_UP_PRESSED, 0}, {"lower half", 40, SCROLLER_DOWN_PRESSED, 48}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 64);
        ScrollerRecord s{0, 0, 16, 64, kButton, kInk, SCROLLER_DOWN_GREY};
        EXPECT_EQ(SCROLLER_inBound(&s, 8, c.y), 1);
        EXPECT_EQ(s.state, SCROLLER_DOWN_GREY | c.flag);
        SCROLLER_Draw(&s);
        // The pressed button's inside outline is black; the other button
        // has no black pixel there.
        const int otherTop = 48 - c.top;
        for (int i = 1; i <= 14; ++i)
            for (const auto &p : {std::pair{i, 1}, std::pair{i, 14}, std::pair{1, i}, std::pair{14, i}}) {
                EXPECT_EQ(canvas.at(p.first, c.top + p.second), 0u) << p.first << "," << p.second;
                EXPECT_NE(canvas.at(p.first, otherTop + p.second), 0u) << p.first << "," << p.second;
            }
        // The down arrow's tip row (58) is grey.
        EXPECT_EQ(canvas.at(7, 58), kGrey);
        EXPECT_EQ(canvas.at(7, 5), kInk);
        SCROLLER_resetPressedState(&s);
        EXPECT_EQ(s.state, SCROLLER_DOWN_GREY);
        SCROLLER_resetEnabledState(&s);
        EXPECT_EQ(s.state, 0u);
    }
}

TEST(Scroller, PressTestsOnTheStripAndDisabling) {
    ScrollerRecord s{100, 50, 16, 200, kButton, kInk, SCROLLER_UP_GREY};
    const struct {
        int x, y, inside;
    } points[] = {{108, 51, 1}, {108, 50, 0}, {116, 60, 0}, {101, 249, 1}, {108, 250, 0}};
    for (const auto &p : points) EXPECT_EQ(SCROLLER_IsPressed(&s, p.x, p.y), p.inside) << p.x << "," << p.y;
    // The pressed feedback answers the hit and changes no pixel.
    Canvas canvas(160, 260);
    EXPECT_EQ(SCROLLER_drawPressedButtons(&s, 108, 60), 1);
    EXPECT_EQ(SCROLLER_drawPressedButtons(&s, 108, 240), 1);
    EXPECT_EQ(SCROLLER_drawPressedButtons(&s, 108, 150), 0);
    EXPECT_EQ(SCROLLER_drawPressedButtons(&s, 90, 60), 0);
    EXPECT_TRUE(compare(canvas, gridOf(160, 260, {}), "scroller_feedback").empty());
    EXPECT_EQ(SCROLLER_inBound(&s, 108, 60), 1);
    EXPECT_EQ(SCROLLER_inBound(&s, 108, 240), 1);
    // Enabling keeps everything; disabling clears only the box; null is
    // ignored.
    SCROLLER_SetEnabled(&s, 1);
    EXPECT_EQ(s.x, 100);
    EXPECT_EQ(s.width, 16);
    SCROLLER_SetEnabled(&s, 0);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.background, kButton);
    EXPECT_EQ(s.line, kInk);
    EXPECT_EQ(s.state & SCROLLER_UP_GREY, SCROLLER_UP_GREY);
    SCROLLER_SetEnabled(nullptr, 1);
    SCROLLER_resetEnabledState(nullptr);
    SCROLLER_resetPressedState(nullptr);
    EXPECT_EQ(SCROLLER_IsPressed(&s, 8, 8), 0);
    EXPECT_EQ(SCROLLER_drawPressedButtons(&s, 8, 8), 0);
    EXPECT_EQ(SCROLLER_inBound(&s, 8, 8), 0);
}

} // namespace
