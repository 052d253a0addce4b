/*
 * Gathers the settings of one trend element in a single record and turns it into painters when the
 * element closes. The open callback starts the record and sets a parse state, the content callback
 * uses that state to decide which field a text belongs to, and closing a variable-info adds one
 * line to the trend list. The close of the element runs writeTrend, which reuses the shared
 * SuperPainter for the successive pieces, so settings are cleared between them. The vertical
 * button bar depends on the label count and on the number of listed variables, so both must be
 * known before it is written.
 */
#include "editor/codesys/codesys_trend.h"

#include "editor/base/logger.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesysiniwriter.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/container.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// fontStyle is a bit set filled by axisContent: 1 for a weight above 499, 2 italic, 4 underline, 8
// strike-out.
struct CdsTrendAxis {
    char fontName[32];
    int32_t fontStyle;
    int32_t fontSize;
    Color fontColour;
    int32_t lineType;
    uint8_t visible;
    Color colour;
    uint8_t symbolBar;
};

// The record is zeroed when the element opens, so a setting that never arrives reads as 0. The
// writers rely on this: a zero division, scale length or value range leaves out the lines or
// labels that need it.
struct CdsTrend {
    int32_t parseState; // 1 element, 2 time axis, 3 value axis, 4 variable info, 5 trend variable, 6 slider
    int32_t x, y, w, h;
    uint8_t slider;
    // Emptied by appendVariable once used, so a later variable-info without a trend variable adds
    // no second line.
    char variable[128];
    char variableColour[12];
    int32_t variableLineType;
    char list[2048];
    // One pair serves the whole trend. A list line takes the values held at the moment its
    // variable-info closes.
    double scaleStart, scaleEnd;
    int32_t scaleLength;
    uint8_t hasTimeFormat, hasDateFormat;
    uint8_t adjustmentType;
    uint8_t recordType;
    CdsTrendAxis timeAxis;
    CdsTrendAxis valueAxis;
    uint8_t direction;
    uint8_t fileDatabase;
    // Counts the lines stored in list, not the variables read. The vertical buttons address the
    // container rows 1 to trendCount.
    int32_t trendCount;
    double valueLabelDivisions, valueScaleDivisions, valueScaleSubdivisions, valueLineDivisions;
    int32_t timeLabelDivisions, timeScaleDivisions, timeScaleSubdivisions, timeLineDivisions, accuracy;
};

// The list of a trend's lines is handed to the plot through a container of
// 255 bytes.
constexpr size_t kListLimit = 255;
// Written at the start of the list when the element opens and counted against kListLimit: its 19
// characters leave 236 for the lines.
constexpr const char *kListHead = "#sp;120,0,30,50,70\n";
constexpr const char *kLinePrefix = "#sfc;0,0,0#\t";

// Null outside a trend element, and the callbacks test for that. The writers and decorators below
// use it without a test, so it must stay set until writeTrend returns.
CdsTrend *trend;
CdsTrendAxis *currentAxis;

bool begins(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Red sits in the lowest byte: 255, 128, 0 becomes 0x0080FF. The masks keep a component from
// spilling into its neighbour.
Color colour(int r, int g, int b) {
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// A text without three numbers leaves the colour as it was.
void readColour(const char *text, Color *c) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(text, "%d,%d,%d", &r, &g, &b) == 3) *c = colour(r, g, b);
}

// Cuts the text to size - 1 characters and always ends it. size must be at least 1, or size - 1
// wraps to a huge length.
void copyText(char *out, size_t size, const char *text) {
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Text without a leading number gives 0. Values beyond 32 bits stop at the nearest limit instead
// of wrapping.
int readInt(const char *text) {
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

double readDouble(const char *text) {
    double v = 0;
    return std::sscanf(text, "%lf", &v) == 1 ? v : 0;
}

// The format must take exactly one double. %G needs at most 13 characters, as in -1.23457E+308, so
// the buffer is ample for it.
std::string number(const char *format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string name(const char *format, int a) { return CDS_containerName(format, a); }
std::string name2(const char *format, int a, int b) { return CDS_containerName(format, a, b); }

// The suffix that keeps the containers of several trends apart. It is raised when an element
// opens, so it stays the same while that trend is written.
int trendNumber() { return myCodesys != nullptr ? myCodesys->trendNo : 0; }

// --- Contents ------------------------------------------------------------------------------------

const char *const kRecordTags[] = {"rect",       "enable-text-input", "fill-color-alarm", "fill-color",
                                   "frame-color-alarm", "frame-color", "has-inside-color", "has-frame-color",
                                   "line-width", "center",            "elem-id"};

int elementContent(const char *tag, const char *c) {
    if (std::strcmp(tag, "adjustment-type") == 0) {
        // Later code only asks whether this is zero.
        trend->adjustmentType = static_cast<uint8_t>(readInt(c));
        return 0;
    }
    if (std::strcmp(tag, "record-type") == 0) {
        trend->recordType = static_cast<uint8_t>(readInt(c));
        return 0;
    }
    // Tags are compared by their start, so attributes or a longer ending after a listed name still
    // match.
    for (const char *prefix : kRecordTags)
        if (begins(tag, prefix)) return 1;
    return 0;
}

// Works in two steps: divisions and formats depend on which axis is open, then the font, line and
// scale tags are handled alike for both. Time divisions are whole numbers, value divisions may be
// fractions.
void axisContent(const char *tag, const char *c) {
    if (trend->parseState == 2) {
        if (std::strcmp(tag, "scale-length") == 0) trend->scaleLength = readInt(c);
        else if (std::strcmp(tag, "has-time-format") == 0) trend->hasTimeFormat = CDS_isTrue(c) != 0;
        else if (std::strcmp(tag, "has-date-format") == 0) trend->hasDateFormat = CDS_isTrue(c) != 0;
        else if (std::strcmp(tag, "label-divisions") == 0) trend->timeLabelDivisions = readInt(c);
        else if (std::strcmp(tag, "scale-divisions") == 0) trend->timeScaleDivisions = readInt(c);
        else if (std::strcmp(tag, "scale-subdivisions") == 0) trend->timeScaleSubdivisions = readInt(c);
        else if (std::strcmp(tag, "line-divisions") == 0) trend->timeLineDivisions = readInt(c);
        else if (std::strcmp(tag, "accuracy") == 0) trend->accuracy = readInt(c);
    } else {
        if (std::strcmp(tag, "label-divisions") == 0) trend->valueLabelDivisions = readDouble(c);
        else if (std::strcmp(tag, "scale-divisions") == 0) trend->valueScaleDivisions = readDouble(c);
        else if (std::strcmp(tag, "scale-subdivisions") == 0) trend->valueScaleSubdivisions = readDouble(c);
        else if (std::strcmp(tag, "line-divisions") == 0) trend->valueLineDivisions = readDouble(c);
    }
    CdsTrendAxis *a = currentAxis;
    if (a == nullptr) return;
    if (std::strcmp(tag, "font-name") == 0) {
        // "@Arial" is stored as "Arial"; on Windows the leading @ selects the variant of a font
        // for vertical text.
        copyText(a->fontName, sizeof a->fontName, c[0] == '@' ? c + 1 : c);
    } else if (std::strcmp(tag, "font-weight") == 0) {
        // Weight 700 sets the bit and 400 clears it. Only this tag can take its bit away again;
        // the three below can only add theirs.
        if (readInt(c) > 499) a->fontStyle |= 1;
        else a->fontStyle &= ~1;
    } else if (std::strcmp(tag, "font-italic") == 0) {
        if (CDS_isTrue(c) != 0) a->fontStyle |= 2;
    } else if (std::strcmp(tag, "font-underline") == 0) {
        if (CDS_isTrue(c) != 0) a->fontStyle |= 4;
    } else if (std::strcmp(tag, "font-strike-out") == 0) {
        if (CDS_isTrue(c) != 0) a->fontStyle |= 8;
    } else if (std::strcmp(tag, "font-height") == 0) {
        // Heights may be negative, so the sign is dropped: -13 gives 39 / 4 + 3 = 12. The 64-bit
        // arithmetic survives the extreme values readInt can return, and the cap lets axisFont
        // narrow the size to 16 bits unchanged.
        const long long h = std::llabs(static_cast<long long>(readInt(c)));
        a->fontSize = static_cast<int32_t>(std::min<long long>(3 * h / 4 + 3, 32767));
    } else if (std::strcmp(tag, "font-color") == 0) {
        readColour(c, &a->fontColour);
    } else if (std::strcmp(tag, "scale-start") == 0) {
        trend->scaleStart = readDouble(c);
    } else if (std::strcmp(tag, "scale-end") == 0) {
        trend->scaleEnd = readDouble(c);
    } else if (std::strcmp(tag, "direction") == 0) {
        trend->direction = static_cast<uint8_t>(readInt(c));
    } else if (std::strcmp(tag, "line-type") == 0) {
        a->lineType = readInt(c);
    } else if (std::strcmp(tag, "visible") == 0) {
        a->visible = CDS_isTrue(c) != 0;
    } else if (std::strcmp(tag, "color") == 0) {
        readColour(c, &a->colour);
    } else if (std::strcmp(tag, "has-symbol-bar") == 0) {
        a->symbolBar = CDS_isTrue(c) != 0;
    }
}

// The variable joins the list while the list fits its container; the
// trend configuration takes it either way.
void appendVariable() {
    // Works on a copy, so that the stored name can be cleared before the early return. ".Motor"
    // ends up as "motor".
    char variable[128];
    const char *v = trend->variable[0] == '.' ? trend->variable + 1 : trend->variable;
    copyText(variable, sizeof variable, v);
    for (char *p = variable; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    trend->variable[0] = '\0';
    if (variable[0] == '\0') return;
    // The longest line is about 180 characters: a 12-character prefix, a name of up to 127, two
    // numbers of up to 13 and a colour of up to 11. It is therefore never cut here.
    char line[400];
    std::snprintf(line, sizeof line, "%s%s\t%G\t%G\t%s\n", kLinePrefix, variable, trend->scaleStart, trend->scaleEnd,
                  trend->variableColour);
    const size_t used = strnlen(trend->list, sizeof trend->list);
    // Whole lines only, as a cut one would be malformed. "motor" with scale 0 to 100 and colour
    // 255,0,0 takes 32 characters: seven such lines bring the list to 19 + 224 = 243, and an
    // eighth would need 275.
    if (used + std::strlen(line) <= kListLimit) {
        std::memcpy(trend->list + used, line, std::strlen(line) + 1);
        ++trend->trendCount;
    } else {
        err_append(0, "CoDeSys: trend variable left out of the trend list: %s\n", variable);
    }
    CDS_EXPORT_appendToTRDCfg(variable);
}

// --- Writing ---------------------------------------------------------------------------------

void clearEmission(CdsSuperPainter *e) {
    // Frame, line, font and fill colour are not reset here, so a step that depends on them has to
    // set them itself.
    e->textKind = 0;
    e->text[0] = '\0';
    e->format[0] = '\0';
    e->fileName[0] = '\0';
    e->passive = 0;
    e->buttonFrame = 0;
    e->filled = 0;
    e->border = 0;
    e->textAlignment = 0;
    e->actionDecorator = CdsDecorator{0, nullptr, nullptr};
    CDS_resetActionList(&e->actions);
}

// A step of a grid, tick or label set in pixels: its absolute value, or 0
// (the set left out with a line) when it is below a pixel or not finite.
double pixelStep(double step, const char *set) {
    // The callers step until they pass the edge of the plot, so a step of 0 would loop forever.
    // They must return when they get 0. The absolute value makes a reversed scale, whose step is
    // negative, usable as well.
    const double s = std::fabs(step);
    if (!std::isfinite(s) || s < 1) {
        err_append(0, "CoDeSys: trend %s left out\n", set);
        return 0;
    }
    return s;
}

// A vertical line is a frame of width 0, a horizontal one a frame of height 0.
void line(CdsSuperPainter *e, long long x, long long y, long long w, long long h) {
    CDS_setFrame(e, x, y, w, h);
    CODESYSTEQWRITER_emitLinePainter(e);
}

void axisLines(CdsSuperPainter *e, const CdsTrendAxis &axis) {
    e->lineWidth = 1;
    e->lineColor = axis.colour;
    e->lineStyle = static_cast<uint8_t>(axis.lineType);
}

// Draws vertical lines from left to right. With PW 300, a scale length of 60000 and divisions of
// 10000 the step is 50: lines stand at PX + 49 to PX + 249, and the sixth, at PX + 299, ends the
// loop.
void timeGrid(CdsSuperPainter *e, int PX, int PY, int PW, int PH) {
    const CdsTrend &t = *trend;
    if (t.timeAxis.visible == 0 || t.scaleLength == 0 || t.timeLineDivisions == 0) return;
    const double d = pixelStep(static_cast<double>(t.timeLineDivisions) * PW / t.scaleLength, "time grid");
    if (d == 0) return;
    axisLines(e, t.timeAxis);
    e->passive = 1;
    for (long long k = 1;; ++k) {
        const long long x = PX - 1 + static_cast<long long>(std::trunc(k * d));
        // The first line is exempt from the edge test, so one line is drawn even when the step is
        // wider than the plot.
        if (k > 1 && x >= PX + PW - 1) break;
        line(e, x, PY + 2, 0, PH - 2);
    }
}

// Counts down from the top edge. A scale of 0 to 100 with divisions of 25 on a height of 200 gives
// a step of 50 and lines at PY + 50, 100 and 150.
void valueGrid(CdsSuperPainter *e, int PX, int PY, int PW, int PH) {
    const CdsTrend &t = *trend;
    const double range = t.scaleEnd - t.scaleStart;
    if (t.valueAxis.visible == 0 || t.valueLineDivisions == 0 || range == 0) return;
    const double step = pixelStep(t.valueLineDivisions * PH / range, "value grid");
    if (step == 0) return;
    axisLines(e, t.valueAxis);
    e->passive = 1;
    for (long long k = 1;; ++k) {
        const long long y = PY + static_cast<long long>(std::trunc(k * step));
        if (k > 1 && y >= PY + PH) break;
        line(e, PX, y, PW - 2, 0);
    }
}

// Counts from the right edge to the left, starting on the edge itself. With PW 300 and a step of
// 50 it draws seven ticks, the last at PX - 2.
void timeTicks(CdsSuperPainter *e, int PX, int PY, int PW, int PH, int32_t divisions, int height) {
    if (divisions == 0 || trend->scaleLength == 0) return;
    const double step = pixelStep(static_cast<double>(divisions) * PW / trend->scaleLength, "time ticks");
    if (step == 0) return;
    for (long long k = 0;; ++k) {
        const long long x = PX + PW - 2 - static_cast<long long>(std::trunc(k * step));
        if (x < PX - 2) break;
        line(e, x, PY + PH, 0, height);
    }
}

// Counts upwards from the bottom edge, in the direction of valueLabels. The ticks lie left of the
// plot: a width of 8 covers PX - 9 to PX - 1. A height of 200 and a step of 50 give five ticks.
void valueTicks(CdsSuperPainter *e, int PX, int PY, int PH, double divisions, int width) {
    const double range = trend->scaleEnd - trend->scaleStart;
    if (divisions == 0 || range == 0) return;
    const double step = pixelStep(divisions * PH / range, "value ticks");
    if (step == 0) return;
    for (long long k = 0;; ++k) {
        const long long y = PY + PH - 1 - static_cast<long long>(std::trunc(k * step));
        if (y < PY - 1) break;
        line(e, PX - width - 1, y, width, 0);
    }
}

void axisFont(CdsSuperPainter *e, const CdsTrendAxis &axis) {
    e->fontColor = axis.fontColour;
    e->fontColourFlag = 1;
    copyText(e->fontName, sizeof e->fontName, axis.fontName);
    e->fontSize = static_cast<int16_t>(axis.fontSize);
    e->fontFlags = static_cast<int16_t>(axis.fontStyle);
}

// Callers pass kind 5 with the name of a container and kind 3 with finished text.
void label(CdsSuperPainter *e, long long x, long long y, long long w, long long h, uint8_t kind, const std::string &text) {
    CDS_setFrame(e, x, y, w, h);
    e->textKind = kind;
    copyText(e->text, sizeof e->text, text.c_str());
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

void timeLabels(CdsSuperPainter *e, int PX, int PY, int PW, int PH) {
    const CdsTrend &t = *trend;
    if (t.hasTimeFormat == 0 && t.hasDateFormat == 0) return;
    const int n = trendNumber();
    const int height = t.timeAxis.fontSize + 2;
    // An index counts tenths of the plot width, and s is the stride between labels. As s * PW
    // exceeds 1000, d is at least 100, so labels 100 wide do not overlap and the loop ends. PW 400
    // gives s 3 and d 120: indexes 0, 3, 6 and 9 at offsets 0, 120, 240 and 360. PW must not be 0.
    const long long s = 1000 / PW + 1, d = s * PW / 10;
    axisFont(e, t.timeAxis);
    e->textAlignment = 3;
    e->passive = 1;
    for (long long j = 0; j * d <= PW; ++j) {
        // Moving back by 50 centres the label, 100 wide, on its position.
        const long long x = PX + j * d - 50, y = PY + PH + height / 2;
        const int index = static_cast<int>(j * s);
        if (t.hasTimeFormat != 0) label(e, x, y, 100, height, 5, name2("@MACROONTXTime[%d].%d", index, n));
        // The date goes one row below the time when both are shown, else it takes the time's row.
        // writeTrend shortens the plot by that extra row.
        if (t.hasDateFormat != 0)
            label(e, x, y + (t.hasTimeFormat != 0 ? height : 0), 100, height, 5,
                  name2("@MACROONTXDate[%d].%d", index, n));
    }
}

// The value labels; the number of positions visited.
int valueLabels(CdsSuperPainter *e, int X, int PX, int PY, int PH) {
    // The returned count includes positions whose label was skipped for lack of room, because
    // valueBar numbers its containers by position, not by visible label.
    const CdsTrend &t = *trend;
    const double range = t.scaleEnd - t.scaleStart;
    if (range == 0 || t.valueLabelDivisions == 0) return 0;
    const double step = pixelStep(t.valueLabelDivisions * PH / range, "value labels");
    if (step == 0) return 0;
    const int n = trendNumber();
    const int height = t.valueAxis.fontSize;
    // A reversed scale still counts from its start towards its end.
    const double increment = std::fabs(t.valueLabelDivisions) * (range < 0 ? -1 : 1);
    // With a button bar the range can change at run time, so the labels show containers; without
    // one they are fixed numbers.
    const bool bar = t.valueAxis.symbolBar != 0;
    axisFont(e, t.valueAxis);
    e->textAlignment = 5;
    e->passive = 1;
    if (bar) copyText(e->format, sizeof e->format, "%.0f");
    int visited = 0;
    long long last = 0;
    for (long long i = 0;; ++i) {
        // Half the label height is taken off to centre the text on its scale position.
        const long long y = PY + PH - height / 2 - static_cast<long long>(std::trunc(i * step));
        if (y < PY - height / 2) break;
        ++visited;
        // Skips a label that would overlap the last one drawn. With a step of 10 and a height of
        // 15, position 1 is skipped and position 2 is drawn.
        if (i > 0 && last - y < height) continue;
        last = y;
        // Position 0 shows the lower bound of the first trend directly. The higher ones show the
        // containers that valueBar computes under the same index, so the two numberings must
        // agree.
        const std::string text = !bar       ? number("%G", t.scaleStart + static_cast<double>(i) * increment)
                                 : i == 0   ? name("@MACROActiveTrends[1][2].%d", n)
                                            : name2("$BS12_trend_ylabel[%d].%d", static_cast<int>(i), n);
        // The width ends the label 8 pixels left of the plot, clear of the longest ticks.
        label(e, X, y, PX - 8 - X, height, bar ? 5 : 3, text);
    }
    e->format[0] = '\0';
    return visited;
}

// --- Decorators ----------------------------------------------------------------------------------

VadDest co(const std::string &text) { return VadDest{text.c_str(), VT_CO}; }

void writeToMacro(const char *format, const char *value) {
    // Held in a local because co passes on a pointer to the characters of the string.
    const std::string dest = name(format, trendNumber());
    writeSourceToDest(co(dest), VadSource{value, VT_STRING}, 1);
}

// The vertical decorators finish with this, after the bounds have changed. It is one action and is
// included in their counts.
void writeUpdate() { writeToMacro("@MACROActiveTrends[][]Update.%d", "UPDATE"); }

void decorateHorScrollButton(CdsSuperPainter *, void *argument) {
    writeToMacro("@MACROScroll.%d", static_cast<const char *>(argument));
}
void decorateHorResetButton(CdsSuperPainter *, void *) { writeToMacro("@MACROXAutoUpdate.%d", "SETAUTO"); }
void decorateHorZoomButton(CdsSuperPainter *, void *argument) {
    writeToMacro("@MACROZoom.%d", static_cast<const char *>(argument));
}

// Adds the same amount to both bounds of each listed trend, so the shown range moves without
// changing its size.
void decorateVertScrollButton(CdsSuperPainter *, void *argument) {
    const int n = trendNumber();
    for (int k = 1; k <= trend->trendCount; ++k) {
        const std::string low = name2("@MACROActiveTrends[%d][2].%d", k, n), high = name2("@MACROActiveTrends[%d][3].%d", k, n);
        incrementDestWithSource(co(low), VadSource{static_cast<const char *>(argument), VT_STRING}, 1);
        incrementDestWithSource(co(high), VadSource{static_cast<const char *>(argument), VT_STRING}, 1);
    }
    writeUpdate();
}

// Puts back the configured scale, whatever scrolling and zooming have done to the bounds.
void decorateVertResetButton(CdsSuperPainter *, void *) {
    const int n = trendNumber();
    const std::string start = number("%G", trend->scaleStart), end = number("%G", trend->scaleEnd);
    for (int k = 1; k <= trend->trendCount; ++k) {
        const std::string low = name2("@MACROActiveTrends[%d][2].%d", k, n), high = name2("@MACROActiveTrends[%d][3].%d", k, n);
        writeSourceToDest(co(low), VadSource{start.c_str(), VT_STRING}, 1);
        writeSourceToDest(co(high), VadSource{end.c_str(), VT_STRING}, 1);
    }
    writeUpdate();
}

// Adds a fraction of the first trend's bounds to those of the listed trends. With factor -0.1,
// bounds of 10 and 100 become 9 and 90. Both amounts go into temporaries first, because the loop
// changes the very bounds they are computed from.
void decorateVertZoomButton(CdsSuperPainter *, void *argument) {
    const int n = trendNumber();
    const char *factor = static_cast<const char *>(argument);
    const std::string low1 = name("@MACROActiveTrends[1][2].%d", n), high1 = name("@MACROActiveTrends[1][3].%d", n);
    writeOperationToDest("*", co("$BS24_tmp0"), VadOperand{low1.c_str(), VT_CO}, VadOperand{factor, VT_STRING}, 1);
    writeOperationToDest("*", co("$BS24_tmp1"), VadOperand{high1.c_str(), VT_CO}, VadOperand{factor, VT_STRING}, 1);
    for (int k = 1; k <= trend->trendCount; ++k) {
        const std::string low = name2("@MACROActiveTrends[%d][2].%d", k, n), high = name2("@MACROActiveTrends[%d][3].%d", k, n);
        incrementDestWithSource(co(low), VadSource{"$BS24_tmp0", VT_CO}, 1);
        incrementDestWithSource(co(high), VadSource{"$BS24_tmp1", VT_CO}, 1);
    }
    writeUpdate();
}

// buttonBar takes the argument texts from a separate array, so valueBar, which computes its texts,
// leaves the field here null.
struct BarButton {
    const char *bitmap;
    CdsDecoratorFn decorator;
    const char *argument;
};

// Seven 34 x 34 bitmap buttons, each 33 pixels after the one before.
void buttonBar(CdsSuperPainter *e, const BarButton (&buttons)[7], const std::string (&arguments)[7],
               const int (&counts)[7], long long x, long long y, bool across) {
    for (int i = 0; i < 7; ++i) {
        // Starts from a cleared element, so that no action, text or bitmap of the previous button
        // carries over.
        clearEmission(e);
        CDS_setFrame(e, x + (across ? 33 * i : 0), y + (across ? 0 : 33 * i), 34, 34);
        e->textKind = 4;
        e->border = 1;
        e->filled = 1;
        e->fillColor = colour(200, 200, 200);
        e->buttonFrame = 1;
        copyText(e->fileName, sizeof e->fileName, buttons[i].bitmap);
        // The count must equal the number of actions the decorator writes. The decorator gets a
        // pointer into the caller's strings, which therefore have to live until the painter is
        // emitted; an empty text becomes null.
        e->actionDecorator = CdsDecorator{counts[i], buttons[i].decorator,
                                          const_cast<char *>(arguments[i].empty() ? nullptr : arguments[i].c_str())};
        CODESYSTEQWRITER_emitButtonPainter(e);
    }
    clearEmission(e);
}

void timeBar(CdsSuperPainter *e, int X, int Y, int W, int H) {
    const BarButton buttons[7] = {{"leftleft.bmp", decorateHorScrollButton, "-80"},
                                  {"left.bmp", decorateHorScrollButton, "-10"},
                                  {"right.bmp", decorateHorScrollButton, "10"},
                                  {"rightrig.bmp", decorateHorScrollButton, "80"},
                                  {trend->adjustmentType != 0 ? "rightest.bmp" : "leftest.bmp", decorateHorResetButton, ""},
                                  {"loupe_b.bmp", decorateHorZoomButton, "-100"},
                                  {"loupe__b.bmp", decorateHorZoomButton, "50"}};
    std::string arguments[7];
    for (int i = 0; i < 7; ++i) arguments[i] = buttons[i].argument;
    const int counts[7] = {1, 1, 1, 1, 1, 1, 1};
    // Centres the bar in the lowest 34 pixels, which writeTrend keeps free of the plot: W 438
    // starts it at X + 100.
    buttonBar(e, buttons, arguments, counts, X + (static_cast<long long>(W) - 238) / 2, static_cast<long long>(Y) + H - 34,
              true);
}

void valueBar(CdsSuperPainter *e, int X, int Y, int W, int L) {
    const int n = trendNumber();
    // L is the number of positions valueLabels visited. Below 2 there is no gap to divide, and L -
    // 1 would be a divisor of 0. The L + 1 actions are the two operations for the step and L - 1
    // sums. With L 5 and bounds 0 and 100 the step is 25, and containers 1 to 4 receive 25, 50, 75
    // and 100.
    if (L >= 2) {
        // The labels between the ends follow the shown range.
        CODESYSTEQWRITER_emitBeginEventPainter(L + 1, X, Y);
        const std::string low = name("@MACROActiveTrends[1][2].%d", n), high = name("@MACROActiveTrends[1][3].%d", n);
        const std::string parts = std::to_string(L - 1);
        writeOperationToDest("-", co("$BS24_tmp0"), VadOperand{high.c_str(), VT_CO}, VadOperand{low.c_str(), VT_CO}, 2);
        writeOperationToDest("/", co("$BS24_tmp1"), VadOperand{"$BS24_tmp0", VT_CO},
                             VadOperand{parts.c_str(), VT_STRING}, 2);
        for (int i = 1; i < L; ++i) {
            const std::string dest = name2("$BS12_trend_ylabel[%d].%d", i, n);
            // Each sum builds on the one before, so the containers must be written in rising
            // order.
            const std::string previous = i == 1 ? low : name2("$BS12_trend_ylabel[%d].%d", i - 1, n);
            writeOperationToDest("+", co(dest), VadOperand{previous.c_str(), VT_CO}, VadOperand{"$BS24_tmp1", VT_CO}, 2);
        }
        CODESYSTEQWRITER_emitEndEventPainter();
    }
    const double r = trend->scaleEnd - trend->scaleStart;
    // Scrolling writes two bounds per listed trend and the update; zooming also fills two
    // temporaries. Two trends give 5 and 7 actions. Change these together with the decorators.
    const int zoom = 2 * trend->trendCount + 3, scroll = 2 * trend->trendCount + 1;
    const BarButton buttons[7] = {{"loupe__b.bmp", decorateVertZoomButton, nullptr},
                                  {"loupe_b.bmp", decorateVertZoomButton, nullptr},
                                  {"upup.bmp", decorateVertScrollButton, nullptr},
                                  {"up.bmp", decorateVertScrollButton, nullptr},
                                  {"down.bmp", decorateVertScrollButton, nullptr},
                                  {"downdown.bmp", decorateVertScrollButton, nullptr},
                                  {"home.bmp", decorateVertResetButton, nullptr}};
    // In the order of the buttons. The scroll amounts come from the configured scale: for 0 to 100
    // they are 100, 20, -20 and -100.
    const std::string arguments[7] = {"-0.1",           "0.1",
                                      number("%G", r),  number("%G", r * 0.2),
                                      number("%G", r * -0.2), number("%G", -r),
                                      ""};
    const int counts[7] = {zoom, zoom, scroll, scroll, scroll, scroll, scroll};
    buttonBar(e, buttons, arguments, counts, static_cast<long long>(X) + W - 34, Y, false);
}

void initialContainers(int X, int Y) {
    const CdsTrend &t = *trend;
    const int n = trendNumber();
    // Must match the number of containers initialised below: eight are unconditional, the slider
    // adds one and adjustment type 0 another.
    const int count = 8 + (t.slider != 0 ? 1 : 0) + (t.adjustmentType == 0 ? 1 : 0);
    CODESYSTEQWRITER_emitBeginEventPainter(count, X, Y);
    // Emits the initial value into the page and also writes it to the container right away.
    auto init = [](const std::string &container, const std::string &value) {
        CODESYSTEQWRITER_emitInitContainer(container.c_str(), value.c_str());
        HT_writeContainer(container.c_str(), value.c_str());
    };
    init(name("@MACROActiveTrends.%d", n), t.list);
    std::string available = t.list;
    if (available.rfind(kListHead, 0) == 0) available.erase(0, std::strlen(kListHead));
    // Reduces the list to its plain lines, such as "motor", 0, 100 and the colour separated by
    // tabs, without the head and the line prefixes.
    for (size_t at; (at = available.find(kLinePrefix)) != std::string::npos;) available.erase(at, std::strlen(kLinePrefix));
    init(name("@MACROAvailableTrends.%d", n), available);
    // Whole-number division: 60000 becomes "60", and a remainder is dropped.
    init(name("@MACRODisplayedTime.%d", n), std::to_string(t.scaleLength / 1000));
    init(name("@MACROMaxStoreTime.%d", n), "500");
    init(name("@MACROUpdateTime.%d", n), std::to_string(t.accuracy / 1000));
    init(name("@MACROActiveTrendsMouseDownAction.%d", n), t.slider != 0 ? "0" : "DISABLE");
    if (t.slider != 0) init(name("@MACROActiveTrendsMouseDownVal.%d", n), "");
    init(name("@MACROXAutoUpdate.%d", n), "1");
    if (t.adjustmentType == 0) init(name("@MACROReverseDirection.%d", n), "1");
    CODESYSTEQWRITER_emitInitContainer(name("@MACROActiveTrends[][]Update.%d", n).c_str(), "UPDATE");
    CODESYSTEQWRITER_emitEndEventPainter();
}

void writeTrend() {
    CdsSuperPainter *e = SuperPainter;
    CdsTrend &t = *trend;
    if (e == nullptr) return;
    // The group has to adjust the frame first, since the whole layout below is derived from it.
    if (e->cdsGroup != nullptr) {
        CDSGROUP_setPos(&e->x, &e->y, e->cdsGroup);
        CDSGROUP_setWidth(&e->width, e->cdsGroup);
        CDSGROUP_setHeight(&e->height, e->cdsGroup);
    }
    // Kept in the record because the later steps give the same element new frames.
    t.x = e->x;
    t.y = e->y;
    t.w = e->width;
    t.h = e->height;
    const int X = t.x, Y = t.y, W = t.w, H = t.h;
    const int PX = X + 45, PY = Y + 10;
    // 45 pixels stay free on either side for labels, and 34 more for the vertical buttons: W 500
    // with that bar leaves 376.
    const int PW = W - 90 - 34 * (t.valueAxis.symbolBar != 0 ? 1 : 0);
    const int PH = H - 40 - (t.hasTimeFormat != 0 && t.hasDateFormat != 0 ? t.timeAxis.fontSize + 2 : 0) -
                   34 * (t.timeAxis.symbolBar != 0 ? 1 : 0);
    // An element too small for a plot is left out entirely. The test also protects the division by
    // PW in timeLabels.
    if (PW <= 0 || PH <= 0) return;
    // Drawn with the element's own settings, so it has to come before the first clearEmission.
    CODESYSTEQWRITER_emitRectanglePainter(e);
    initialContainers(X, Y);

    clearEmission(e);
    timeGrid(e, PX, PY, PW, PH);
    valueGrid(e, PX, PY, PW, PH);
    // clearEmission keeps line settings, so the axis colour and style left by the grids are
    // replaced here for the frame and ticks that follow.
    e->lineColor = colour(0, 0, 0);
    e->lineStyle = 0;
    e->lineWidth = 1;

    clearEmission(e);
    CDS_setFrame(e, PX, PY, PW, PH);
    e->textKind = 5;
    // The plot names the container that initialContainers filled with the trend list.
    copyText(e->text, sizeof e->text, name("@MACROActiveTrends.%d", trendNumber()).c_str());
    CODESYSTEQWRITER_emitIGraphicPainter(e);

    clearEmission(e);
    e->passive = 1;
    e->border = 1;
    // One pixel outside the plot on the left and top, so the frame surrounds it.
    CDS_setFrame(e, PX - 1, PY - 1, PW + 1, PH + 1);
    CODESYSTEQWRITER_emitRectanglePainter(e);

    clearEmission(e);
    e->passive = 1;
    timeTicks(e, PX, PY, PW, PH, t.timeScaleDivisions, 8);
    timeTicks(e, PX, PY, PW, PH, t.timeScaleSubdivisions, 4);
    valueTicks(e, PX, PY, PH, t.valueScaleDivisions, 8);
    valueTicks(e, PX, PY, PH, t.valueScaleSubdivisions, 4);

    clearEmission(e);
    timeLabels(e, PX, PY, PW, PH);
    clearEmission(e);
    const int L = valueLabels(e, X, PX, PY, PH);
    clearEmission(e);

    if (t.recordType != 0 && t.fileDatabase != 0) {
        // The button takes the top right corner, or the bottom right one when the vertical bar
        // already starts at the top.
        CDS_setFrame(e, static_cast<long long>(X) + W - 34, t.valueAxis.symbolBar != 0 ? static_cast<long long>(Y) + H - 34 : Y,
                 34, 34);
        e->border = 1;
        e->filled = 1;
        e->fillColor = colour(200, 200, 200);
        e->textKind = 3;
        e->textAlignment = 3;
        copyText(e->text, sizeof e->text, "S");
        const std::string dest = name("@MACROAvailableTrendsAction.%d", trendNumber());
        CDS_addActionToList(&e->actions, 1, VT_CO, dest.c_str(), VT_STRING, "SAVELOGSTOFILE", 1);
        CODESYSTEQWRITER_emitButtonPainter(e);
        clearEmission(e);
    }
    if (t.timeAxis.symbolBar != 0) timeBar(e, X, Y, W, H);
    if (t.valueAxis.symbolBar != 0) valueBar(e, X, Y, W, L);
}

} // namespace

int CODESYSCONV_openTagTrend(UxmlContext *, const char *tag) {
    if (std::strncmp(tag, "element", 7) == 0) {
        trend = static_cast<CdsTrend *>(CDS_allocRecord3(sizeof(CdsTrend)));
        currentAxis = nullptr;
        // Without a record the callbacks ignore the content of this element.
        if (trend == nullptr) return 0;
        std::memset(trend, 0, sizeof *trend);
        if (myCodesys != nullptr) ++myCodesys->trendNo;
        trend->parseState = 1;
        copyText(trend->list, sizeof trend->list, kListHead);
        return 0;
    }
    if (trend == nullptr) return 0;
    if (begins(tag, "horizontal-axis")) {
        trend->parseState = 2;
        currentAxis = &trend->timeAxis;
    } else if (begins(tag, "vertical-axis")) {
        trend->parseState = 3;
        currentAxis = &trend->valueAxis;
    } else if (begins(tag, "variable-info")) {
        trend->parseState = 4;
    } else if (begins(tag, "trend-variable")) {
        trend->parseState = 5;
    } else if (begins(tag, "slider-variable")) {
        trend->parseState = 6;
    } else if (begins(tag, "database type=\"filesystem\"")) {
        // The match includes the attribute, so it needs the tag text with its attributes in
        // exactly this form. The parse state stays as it is.
        trend->fileDatabase = 1;
    }
    return 0;
}

int CODESYSCONV_setTagContentTrend(UxmlContext *, const char *content) {
    if (trend == nullptr || content == nullptr) return 0;
    const char *tag = CDS_getTagName(0);
    switch (trend->parseState) {
    case 1: return elementContent(tag, content);
    case 2:
    case 3: axisContent(tag, content); return 0;
    case 4:
        if (std::strcmp(tag, "color") == 0) copyText(trend->variableColour, sizeof trend->variableColour, content);
        else if (std::strcmp(tag, "line-type") == 0) trend->variableLineType = readInt(content);
        return 0;
    case 5:
        if (std::strcmp(tag, "var") == 0) copyText(trend->variable, sizeof trend->variable, content);
        return 0;
    case 6:
        // Only the presence of a slider variable is recorded, not its name.
        if (std::strcmp(tag, "var") == 0) trend->slider = 1;
        return 0;
    default: return 0;
    }
}

int CODESYSCONV_closeTagTrend(UxmlContext *, const char *tag) {
    // Requires the whole name, so closing a tag such as "element-list" does not end the trend.
    if (std::strncmp(tag, "element", 7) == 0 && (tag[7] == '\0' || tag[7] == ' ')) {
        // Writing has to come before the pointer is dropped, as the writers read the record
        // through it.
        if (trend != nullptr) writeTrend();
        trend = nullptr;
        currentAxis = nullptr;
        return 2;
    }
    if (trend == nullptr) return 0;
    if (std::strcmp(tag, "horizontal-axis") == 0 || std::strcmp(tag, "vertical-axis") == 0) {
        trend->parseState = 1;
        currentAxis = nullptr;
    } else if (std::strcmp(tag, "trend-variable") == 0 || std::strcmp(tag, "slider-variable") == 0) {
        // Back to the enclosing variable-info, whose colour may still follow.
        trend->parseState = 4;
    } else if (std::strcmp(tag, "variable-info") == 0 && trend->parseState == 4) {
        // Added here rather than at the end of trend-variable, so that the colour is known
        // whichever of the two comes first.
        appendVariable();
        trend->parseState = 1;
    }
    return 0;
}
