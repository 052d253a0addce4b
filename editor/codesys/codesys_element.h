// The converter's element record: everything the page pass reads about the
// element it is in, which the expression painters and the painter emitters
// turn into VAD painters. Also the start of a page, which takes over the
// placeholder values a page jump handed on.
#pragma once

#include <cstdint>
#include <string>

#include "common/htmlcach.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/codesysteqwriter.h"

struct CdsGroup;
struct CdsSuperPainter;

// A decorator writes count actions (or repaints) of a converter's own after
// the body's; it never writes a painter.
typedef void (*CdsDecoratorFn)(CdsSuperPainter *element, void *argument);
struct CdsDecorator {
    int32_t count;
    CdsDecoratorFn callback;
    void *argument;
};

// The writer's element (painter type, box, attributes) completed. Of the
// writer's fields: filled is has-inside-colour (2 marks a group's frame
// rectangle), border has-frame-colour, lineColor the frame colour, hasFont
// set by the emitters when the element has text, group the clipping frame
// the emitters take from cdsGroup. Texts hold their size - 1 characters.
struct CdsSuperPainter : CdsElement {
    int16_t centreX, centreY;
    HC_ClientList frameFlags, fillFlags, frameColour, fillColour, frameAlarmColour, fillAlarmColour, toggleColour,
        textColour, lineWidthList, xPos, yPos, widthOffset, heightOffset, left, right, top, bottom, scale, angle,
        startAngle, endAngle, fontNameList, fontFlagsList, fontHeightList, textFlags, inputDisabled, invisible,
        inputMin, inputMax, gain, offset, textDisplay, otherExpression;
    HC_ClientList actions; // CdsAction
    HC_ClientList points;  // CdsPoint
    uint8_t transparent;
    // Static colours (the lists above are their expressions).
    Color fontColor;
    Color fillAlarmColor;
    Color frameAlarmColor;
    Color transparencyColor;
    uint8_t textAlignment; // 1 vertical centre, 2 horizontal centre, 4 right, 8 bottom; 128 from variables
    uint8_t fontColourFlag;
    uint8_t dynamicFont;
    int16_t painterNo, elementNo, elementNo2;
    int16_t groupDepth;
    uint8_t buttonFrame;
    uint8_t textInput; // 0 none, 1 input, 2 hidden input
    uint8_t keypadKind;
    uint8_t frameMode; // 1 isotropic/anisotropic or pie arc, 2 static, 3 no clipping
    uint8_t isotropic;
    uint8_t textKind; // VAD info type of the text; 33 enumeration toggle
    uint8_t secondTextKind;
    uint8_t blendKind;
    uint8_t passive;
    char text[2048];
    int32_t typeId;
    char format[250];
    uint8_t formatType;
    char tcrFormat[32];
    char fileName[250];
    int32_t pointCount;
    char keypadTitle[96];
    uint32_t accessBits;
    uint8_t cellLineMode;
    uint8_t noCorrection;
    uint8_t cellHide;
    int16_t cellNumber;
    uint8_t bitmap;
    CdsDecorator actionDecorator;
    CdsDecorator repaintDecorator;
    CdsGroup *cdsGroup; // innermost open group or reference, chained to its parents
    CdsGroupFrame groupFrame;
};

extern CdsSuperPainter *SuperPainter;

// State of the page pass that its callbacks share.
extern int32_t gElementDepth;
extern int32_t gNumElements;
extern int32_t gSubVisuDepth;
extern int32_t gGroupClosePossible;
extern CdsRedirection Redirection;
constexpr int CDS_GROUP_FRAMES = 16;
extern char *gFrames[CDS_GROUP_FRAMES]; // saved frame texts of open groups

// Resets the record: fresh (1) at a page begin; 0 at element starts and
// ends, keeping group, line width, colours, font flags and height,
// alignment and cell number. Raises painterNo either way.
void CDS_initSuperPainter(int fresh);
void CDS_resetSuperPainter(CdsSuperPainter *record, int fresh);
// Starts the page pass: the record reset fresh, the jump parameters taken
// as placeholders and their container emptied, the VAD output opened.
int CODESYSCONV_begin(const char *vadName);
// The placeholders of a jump text "(name:=value, ...)" at depth -1.
void CDS_readJumpParameters(const char *text);

// A container name of a converted page: the printf format with one or two
// numbers.
std::string CDS_containerName(const char *format, int a, int b = 0);

// A position or size of the converter's 64-bit arithmetic held to the
// 16-bit range of a page.
int16_t CDS_clamp16(long long v);

// The element's box from 64-bit arithmetic, each value held to 16 bits.
void CDS_setFrame(CdsSuperPainter *e, long long x, long long y, long long w, long long h);
