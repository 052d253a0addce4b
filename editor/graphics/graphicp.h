// The graphic plot painter: an x/y plot area on a page that maps data
// coordinates onto its box inset by 14 pixels, draws ticks, labels and an
// optional sunken frame, and draws its content from one value source (a
// curve text, a live trend or a curve file redrawn offscreen). The parse
// state of curve texts lives here too: it is shared by all plots and not
// reentrant. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

struct OffscreenSurface;

inline constexpr int GR_INSET = 14;
inline constexpr int GR_LABEL_SIZE = 40;

// A source of trend points; fills x and y.
typedef void (*GR_TrendProvider)(double *x, double *y);

struct GraphicP {
    VadObject object;
    MPainter painter;
    double xMin, xMax, yMin, yMax;
    double defaultXStep, defaultYStep;
    int32_t loadMark;
    uint8_t firstPoint; // no trend line from a previous point while set
    uint8_t vGrid, hGrid;
    uint8_t xScaleOn, yScaleOn;
    uint8_t xReversed;
    char xLabel[GR_LABEL_SIZE + 1];
    char yLabel[GR_LABEL_SIZE + 1];
    double xStep, yStep; // -1: the default step
    double xLabelNumbers[2], yLabelNumbers[2];
    double lastX, lastY;
    double pixelCarry;
    double xOffset; // start of the live trend window
    double xScale, yScale; // pixels per unit
    double xRange, yRange;
    int32_t unitsPerPixel;
    GR_TrendProvider provider;
    int32_t reloadPeriod; // 0 none, negative first paint only, n every n-th
    uint32_t paintCounter;
    OffscreenSurface *offscreen;
    int32_t handshake; // last sequence number drawn offscreen
};

// --- Parse state shared by the plots and curve texts ------------------------------------
extern Color gColor;
extern int32_t gLineAttr_Style;
extern int32_t gLineAttr_Width;
extern int32_t ungetChar; // 0: nothing pushed back
extern int32_t isRecursion;
extern int32_t beginParsingCRVFile;
extern int32_t isDeltaFile;
extern int32_t gDoubleBufferUsed;

// A double as an integer: truncated, NaN 0, held within int32.
int32_t GR_toInt32(double value);
// The same, then wrapped to 16 bits.
int16_t GR_toInt16(double value);

void loadGraphicP(int handle, VadDefaults *defaults);
int32_t notifyGraphicP(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
void GR_drawObj(GraphicP *g, int full);
void GR_InitDefaultValue(GraphicP *g);
// Equal or non-finite bounds change nothing. Answer the plot width/height.
int GR_setXRange(GraphicP *g, double a, double b);
int GR_setYRange(GraphicP *g, double a, double b);
int GR_updateXFactor(GraphicP *g);
int GR_getWidth(const GraphicP *g);
int GR_getHeight(const GraphicP *g);
void GR_computePointsInRange(const GraphicP *g, double x, double y, int16_t *sx, int16_t *sy);
void GR_drawLineF(GraphicP *g, double x1, double y1, double x2, double y2);
void GR_drawDotF(GraphicP *g, double x, double y);
void drawRectInRange(GraphicP *g, Color colour, double x, double y, double w, double h);
void GR_drawStringF(GraphicP *g, const char *text, Color colour, double x, double y);
void GR_drawAxes(GraphicP *g, int xOn, int yOn, Color colour);
void GR_draw3DBorder(GraphicP *g);
int GR_executeAction(GraphicP *g, int trigger, const int16_t *point);
Color GR_getGrColor(void);
void GR_setGrColor(Color colour);
