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

struct Spot {
    int x, y;
    Color colour;
};

// Shape painters drawn alone on an 80 by 80 canvas.
class ShapePainterTest : public ptest::PainterTest {
  protected:
    // The pixels of the painter's page drawn (forced) on a fresh canvas;
    // the canvas stays in *kept when given.
    std::vector<Color> drawn(const ptest::Painter &painter) {
        OB_DeleteAllObjects();
        EXPECT_EQ(loadPage({painter}), 0);
        rastertest::Canvas canvas(80, 80);
        EXPECT_EQ(send(0, OBM_DRAW), 0);
        std::vector<Color> pixels;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.at(x, y));
        return pixels;
    }
    void expectSpots(const ptest::Painter &painter, const std::vector<Spot> &spots) {
        const std::vector<Color> pixels = drawn(painter);
        for (const Spot &s : spots)
            EXPECT_EQ(pixels[static_cast<size_t>(s.y * 80 + s.x)], s.colour) << "(" << s.x << "," << s.y << ")";
    }
};

} // namespace shapetest
