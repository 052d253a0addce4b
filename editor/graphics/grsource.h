// The content of a graphic plot: a curve file, a value holding a curve
// text, a live trend fed one point per value, a trend provider, and a
// curve file redrawn offscreen under a sequence-number handshake with the
// controller. Callers hold the library lock.
#pragma once

#include <cstdint>

struct GraphicP;

// Draws the source of the plot's last holding kind-5 repaint.
void GR_paintSource(GraphicP *g, int full, int type, const char *name);
// The source's value text; a value that begins with "#!crv" is run as curve
// commands and answers null (*wasCurve set to 1), as does a missing value.
const char *GR_readSource(GraphicP *g, int type, const char *name, int *wasCurve);
// One live trend point from a value text: "y", "y;x" or "y x".
void GR_drawTrendingGraph(GraphicP *g, const char *text);
void GR_drawLFPoint(GraphicP *g, double x, double y);
// One step of the trend provider.
void GR_drawTrendingGraph2(GraphicP *g);
