// The CODESYS scrollbar: an integer variable set between two bounds, built
// from ordinary painters (background, two step buttons with arrows, two
// track areas stepping by a fifth of the range, a draggable knob) and an
// event painter that keeps the variable in its bounds and moves the track
// areas with the knob. The tables build their scroll bars with it too.
#pragma once

#include <cstdint>

struct CdsGroup;
struct CdsSuperPainter;
struct UxmlContext;

struct CdsScrollbar {
    char tapVariable[96];
    int32_t upper;
    char upperVariable[96];
    int32_t lower;
    char lowerVariable[96];
    int32_t x, y, w, h;  // filled by CDS_emitScrollbar
    uint8_t tapInfoType; // 1 PLC variable, 5 container, 0 none
    uint8_t horizontal;
};

extern CdsScrollbar *currentScrollbar;

// Writes the scroll bar's painters from the element record's frame (moved
// by the group when one is given). Uses two element numbers.
void CDS_emitScrollbar(CdsSuperPainter *element, CdsScrollbar *bar, const CdsGroup *group);
// A table's scroll bar gets an element number of its own before it is
// emitted, so that two bars never share their track areas' offsets.
void CDS_nextScrollbarElement(CdsSuperPainter *element);
