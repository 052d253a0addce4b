#include "editor/graphics/oval.h"

#include "editor/graphics/graphdrv.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;

int16_t toInt16(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int16_t>(static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
}

// The rotation rule of the oval and polygon painters.
void rotate(int16_t *x, int16_t *y, double angle, int cx, int cy, bool clockwise) {
    const double a = angle * 2 * kPi / 360;
    const double s = std::sin(a), c = std::cos(a);
    const float dx = static_cast<float>(*x - cx);
    if (clockwise) {
        const float dy = static_cast<float>(*y - cy);
        *x = toInt16(cx + dx * c - dy * s);
        *y = toInt16(cy + dy * c + dx * s);
    } else {
        const float dy = static_cast<float>(cy - *y);
        *x = toInt16(cx + dx * c - dy * s);
        *y = toInt16(cy - (dy * c + dx * s));
    }
}
} // namespace

void OV_drawCutEllipse(int16_t *box, int dx, int dy, int angleA, int angleB, int filled, int border,
                       Color fillColour, Color lineColour, int centreX, int centreY, int clockwise, int lineStyle,
                       int lineWidth, int lineEnd, int rotation) {
    if (box == nullptr) return;
    int span = static_cast<int16_t>(angleA - angleB);
    while (span <= 0) span += 360;
    while (span > 360) span -= 360;
    int n = span / 12;
    int count = n + 2;
    if (n == 0) {
        n = 1;
        count = 3;
    }
    box[0] = static_cast<int16_t>(box[0] - dx);
    box[1] = static_cast<int16_t>(box[1] - dy);
    int16_t xs[32], ys[32];
    const int px = box[0] + (box[2] >> 1), py = box[1] + (box[3] >> 1);
    const double rx = box[2] / 2, ry = box[3] / 2;
    xs[0] = static_cast<int16_t>(px);
    ys[0] = static_cast<int16_t>(py);
    auto at = [&](int i, double degrees) {
        const double t = degrees * kPi / 180;
        xs[i] = toInt16(px + std::cos(t) * rx);
        ys[i] = toInt16(py - std::sin(t) * ry);
    };
    for (int k = 1; k <= n; ++k) at(k, angleB + 12.0 * (k - 1));
    at(n + 1, angleA);
    if (rotation != 0)
        for (int i = 0; i < count; ++i) rotate(&xs[i], &ys[i], rotation, centreX, centreY, clockwise != 0);
    if (filled != 0) G_FillPolygon(xs, ys, static_cast<uint32_t>(count), dx, static_cast<int16_t>(dy), fillColour);
    if (border != 0 && lineWidth >= 1) {
        if (lineEnd == 4)
            G_DrawPolygon2(xs, ys, static_cast<uint32_t>(count), dx, dy, lineColour, lineStyle, lineWidth);
        else
            G_DrawPolyline2(xs + 1, ys + 1, static_cast<uint32_t>(count - 1), dx, dy, lineColour, lineStyle, lineWidth,
                            lineEnd);
    }
}
