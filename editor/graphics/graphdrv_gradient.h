// Two-colour gradient fills of rectangles, rounded rectangles and ellipses,
// a line whose colour runs between two colours, and the distance to a
// box's farthest corner. Every pixel goes through the clipped core and
// styled primitives; the linear and mirrored fills never reach further than
// one pixel beyond their box.
#pragma once

#include <cstdint>

#include "editor/runtime/paintif.h"

// kind: 0 linear, 1 rays from the centre (percentages of the box), 2
// mirrored (colour 1 at both sides, colour 2 in the middle); other kinds
// draw nothing. angle: degrees clockwise from the positive x axis from
// colour 1 towards colour 2, 0..360; other angles draw nothing.
struct GradientSpec {
    uint8_t kind;
    uint8_t centreX;
    uint8_t centreY;
    int16_t angle;
    Color colour1;
    Color colour2;
};

// Nothing for a width or height of 0 or less or a null record.
void G_FillRectGradient(int x, int y, int width, int height, const GradientSpec *gradient);
void G_FillRoundRectGradient(int x, int y, int width, int height, int diameter, const GradientSpec *gradient);
// The ellipse inscribed in the box; linear records draw nothing.
void G_FillEllipseGradient(int x, int y, int width, int height, const GradientSpec *gradient);

// Horizontal and vertical lines in colour 1; a line running left to right
// flatter than 45 degrees takes, at its j-th pixel, the colour of step
// firstStep + j of steps between the colours. Any other line, and a step
// count of 0 or less, draws nothing.
void _G_DrawLine(int x1, int y1, int x2, int y2, Color colour1, Color colour2, int steps, int firstStep);

// The distance from (px, py) to the farthest corner of the box, truncated.
int64_t max_distance(int x, int y, int width, int height, int px, int py);

