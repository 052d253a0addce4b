// Helpers of the shape painter tests: colours of the checks, a canvas
// refill and messages with a point.
#pragma once

#include "painter_test_util.h"

#include <functional>

namespace shapetest {

inline constexpr Color R = 0x000000FF; // red
inline constexpr Color K = 0x00000000; // black
inline constexpr Color C = 0x00FFFFFF; // white

inline void refill(rastertest::Canvas &canvas) {
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) canvas.at(x, y) = rastertest::kFill;
}

inline int32_t send(int16_t index, uint32_t message, int x = 0, int y = 0, intptr_t wparam = 0) {
    const int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return OB_SendMessage(index, message, wparam, reinterpret_cast<intptr_t>(point));
}

// Pixels that differ from the function's colour: at most five reported.
inline void expectPixels(const rastertest::Canvas &canvas, const std::function<Color(int, int)> &want) {
    int wrong = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y) != want(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << "," << y << ") is " << std::hex << canvas.at(x, y) << ", want "
                              << want(x, y);
    EXPECT_EQ(wrong, 0);
}

// A box of red fill and black line.
inline ptest::Box boxOf(int x, int y, int w, int h, bool filled = false, int style = 0, int width = 1) {
    ptest::Box box;
    box.x = x;
    box.y = y;
    box.width = w;
    box.height = h;
    box.filled = filled;
    box.lineStyle = style;
    box.lineWidth = width;
    box.fill = R;
    box.line = K;
    return box;
}

inline ptest::Rep always(int kind, const char *text, int type = VT_STRING) { return ptest::Rep{kind, type, text}; }
inline ptest::Rep when(int kind, const char *text, const char *co, const char *value) {
    return ptest::Rep{kind, VT_STRING, text, ptest::Cond{1, co, value}};
}

} // namespace shapetest
