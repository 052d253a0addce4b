// The CODESYS array table: one row per array index of a PLC array. The
// table record lives from the element's opening tag to its closing tag;
// computed array rows get their TCR records from the first two rows the
// project files listed.
#pragma once

#include <cstdint>

struct CdsTableColumn {
    char text[64];
    int32_t size;
    int32_t x;
    char variable[96];
    uint8_t isTemplate;
    uint8_t useColumnAlignment;
};

struct CdsTable {
    char variable[96];
    uint8_t flags; // 1 first column, 2 first row, 4 force-select row, 8 force-select column
    int32_t rowSize;
    uint32_t rowCount;
    int32_t lowerBound;
    int32_t lowerColumnBound;
    int32_t horizontalSliderHeight, verticalSliderWidth;
    int32_t x, y, w, h;
    int32_t visibleRows;      // never below 0
    uint32_t scrolledColumns; // 0 without horizontal scrolling
    int32_t firstColumnWidth;
    uint32_t accessBits;
    uint8_t noRows; // a row size below 1: background only
    int32_t columnX; // where the next column starts
    uint32_t columnIndex;
    CdsTableColumn column;
    char xSelection[96], ySelection[96]; // empty: the table's own containers
    uint32_t selectionColour;
    // The table element's own font and alignment: its cells, headers and
    // row numbers show them.
    char fontName[32];
    int16_t fontFlags;
    int16_t fontSize;
    uint8_t textAlignment;
};

// Null outside an array table.
extern CdsTable *cds_table;

// Registers the array elements prefix + (lower bound + i) + suffix for
// i = 2 .. row count - 1 with addresses stepped by the stride of the first
// two elements. Stops at a name that does not fit or a record the TCR
// layer refuses.
void CDS_registerArrayRows(const char *prefix, const char *suffix, int32_t lowerBound, uint32_t rowCount);
