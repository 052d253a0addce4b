// Array tables: computed array rows registered as TCR records from the two
// rows the project files listed, and table elements read to their end by
// the page pass.
#include "editor/codesys/codesys_table.h"
#include "editor/codesys/codesysconv.h"
#include "editor/graphics/font.h"
#include "editor/graphics/textfield.h"
#include "editor/graphics/raster_test_util.h"
#include "cds_conversion.h"
#include "cds_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class CdsTableRows : public cdstest::Conversion {
  protected:
    void SetUp() override {
        Conversion::SetUp();
        table = static_cast<CdsTable *>(std::calloc(1, sizeof(CdsTable)));
        cds_table = table;
    }
    void TearDown() override {
        cds_table = nullptr;
        std::free(table);
        Conversion::TearDown();
    }
    // The address of a registered symbol, "-" when it has no record.
    static std::string address(const std::string &symbol) {
        const TcrRecord *r = TCR_getTcrPointerWithSymbol(symbol.c_str());
        return r != nullptr ? TCR_getFormatedName(r) : "-";
    }
    std::string addRows(std::string variable) {
        const size_t marker = variable.find("$rowconst$");
        testing::internal::CaptureStdout();
        CDS_addToTCR(variable.data(), static_cast<int>(marker));
        EXPECT_NE(variable.find("$rowconst$"), std::string::npos) << "the text is left as it was";
        return testing::internal::GetCapturedStdout();
    }
    CdsTable *table = nullptr;
};

// The rows after the first two step by their stride; the index is the lower
// bound's and the TCR text is the one of the element's type and size.
TEST_F(CdsTableRows, RowsStepByTheStrideOfTheFirstTwo) {
    struct Case {
        const char *variable, *first, *second, *firstAddress, *secondAddress;
        int32_t lower;
        uint32_t rows;
        std::vector<std::pair<std::string, std::string>> want;
    };
    const Case cases[] = {
        {"arr[$rowconst$].val", "arr[1].val", "arr[2].val", "0,100,2,1", "0,104,2,1", 1, 5,
         {{"arr[3].val", "0,108,2,1"}, {"arr[4].val", "0,112,2,1"}, {"arr[5].val", "0,116,2,1"}, {"arr[6].val", "-"},
          {"arr[0].val", "-"}}},
        // Downward strides and negative bounds.
        {"plc_prg.t[$rowconst$]", "plc_prg.t[-2]", "plc_prg.t[-1]", "3,40,4,4", "3,36,4,4", -2, 4,
         {{"plc_prg.t[0]", "3,32,4,4"}, {"plc_prg.t[1]", "3,28,4,4"}, {"plc_prg.t[2]", "-"}}},
        // A '%' in the variable is data, not a format.
        {"a%nb[$rowconst$]", "a%nb[0]", "a%nb[1]", "0,0,1,2", "0,1,1,2", 0, 3, {{"a%nb[2]", "0,2,1,2"}}},
        // Rows that the project files do not list keep a zero address.
        {"q[$rowconst$]", "", "", "", "", 0, 3, {{"q[2]", "0,0,0,0"}}},
        // Two rows or fewer: nothing to compute.
        {"r[$rowconst$]", "r[0]", "r[1]", "0,0,2,1", "0,2,2,1", 0, 2, {{"r[2]", "-"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        if (c.first[0] != '\0') {
            ASSERT_NE(TCR_addHashContentForCodesys(c.first, c.firstAddress, "0;1;int; ", -1), nullptr);
            ASSERT_NE(TCR_addHashContentForCodesys(c.second, c.secondAddress, "0;1;int; ", -1), nullptr);
        }
        table->lowerBound = c.lower;
        table->rowCount = c.rows;
        addRows(c.variable);
        for (const auto &[symbol, want] : c.want) EXPECT_EQ(address(symbol), want) << symbol;
    }
    ASSERT_NE(TCR_addHashContentForCodesys("v[0]", "0,0,2,1", "x", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("v[1]", "0,2,2,1", "x", -1), nullptr);
    table->rowCount = 3;
    addRows("v[$rowconst$]");
    const TcrRecord *r = TCR_getTcrPointerWithSymbol("v[2]");
    ASSERT_NE(r, nullptr);
    char tcr[64];
    CDS_TCRStringByType(tcr, 1, 2);
    EXPECT_STREQ(TCR_getParam(r), tcr);
}

// A name that no longer fits is another variable once cut: registration
// stops there with one line.
TEST_F(CdsTableRows, NameThatDoesNotFitStopsRegistration) {
    const std::string prefix = std::string(83, 'p') + "[";
    const std::string suffix = "].abcd";
    ASSERT_EQ((prefix + "index" + suffix).size(), 95u);
    const std::string first = prefix + "99998" + suffix, second = prefix + "99999" + suffix;
    ASSERT_NE(TCR_addHashContentForCodesys(first.c_str(), "0,0,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys(second.c_str(), "0,2,2,1", "0;1;int; ", -1), nullptr);
    table->lowerBound = 99998;
    table->rowCount = 50;
    const std::string log = addRows(prefix + "$rowconst$" + suffix);
    EXPECT_NE(log.find("CoDeSys: table variable too long: " + prefix + "index" + suffix), std::string::npos) << log;
    EXPECT_EQ(address(prefix + "100000" + suffix), "-");
    EXPECT_EQ(address(prefix + "100001" + suffix), "-");

    // Even the first two names do not fit: nothing is looked up or registered.
    table->lowerBound = 1000000;
    const std::string longer = std::string(100, 'x') + "$rowconst$";
    const std::string log2 = addRows(longer);
    EXPECT_NE(log2.find("CoDeSys: table variable too long"), std::string::npos) << log2;
}

// Outside a table there is no lower bound or row count to register with.
TEST_F(CdsTableRows, NothingOutsideATable) {
    ASSERT_NE(TCR_addHashContentForCodesys("w[0]", "0,0,2,1", "x", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("w[1]", "0,2,2,1", "x", -1), nullptr);
    cds_table = nullptr;
    table->rowCount = 5;
    addRows("w[$rowconst$]");
    EXPECT_EQ(address("w[2]"), "-");
}

// Tables end at their own closing tag, also with an element or a table
// nested inside, and the elements after them are written.
TEST_F(CdsTableRows, TableElementsEndAtTheirClosingTag) {
    cds_table = nullptr;
    std::free(table);
    table = nullptr;
    const Lines lines = convert(
        "<element type=\"array-table\"><rect>0,0,400,200</rect><row-count>50</row-count><lower-bound>1</lower-bound>"
        "<row-size>20</row-size><column-list><column><column-size>50</column-size>"
        "<element type=\"simple\"><rect>0,0,10,10</rect></element></column>"
        "<column><element type=\"array-table\"><rect>0,0,9,9</rect></element></column></column-list></element>\n"
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>5,6,40,50</rect></element>\n");
    EXPECT_EQ(cds_table, nullptr);
    bool after = false;
    for (const std::string &l : lines) after = after || (l.rfind("P ", 0) == 0 && l.find(" 5,6 ") != std::string::npos);
    EXPECT_TRUE(after) << joined(lines);
}

} // namespace

namespace {

class CdsTablePage : public cdstest::Conversion {
  protected:
    static std::string table(const char *rect, int rows, int rowSize, bool header, const std::vector<int> &columns,
                             bool firstColumn = false, int slider = 15) {
        std::string xml = std::string("<element type=\"array-table\"><rect>") + rect + "</rect><row-count>" +
                          std::to_string(rows) + "</row-count><lower-bound>1</lower-bound><row-size>" +
                          std::to_string(rowSize) + "</row-size><slider-size>" + std::to_string(slider) +
                          "</slider-size><has-first-row>" + (header ? "true" : "false") +
                          "</has-first-row><has-first-column>" + (firstColumn ? "true" : "false") +
                          "</has-first-column><column-list>";
        for (int c : columns) xml += "<column><column-size>" + std::to_string(c) + "</column-size></column>";
        return xml + "</column-list></element>\n";
    }
    // The actions of the first event painter: the table's initial containers.
    static Lines initActions(const Lines &lines) {
        Lines actions;
        bool in = false;
        for (const std::string &l : lines) {
            if (l[0] == 'P') {
                if (in) break;
                in = l.rfind("P 6 27 ", 0) == 0;
            } else if (in && l[0] == 'A') {
                actions.push_back(l);
            }
        }
        return actions;
    }
    static size_t count(const Lines &lines, const std::string &prefix) {
        size_t n = 0;
        for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    static std::string clampLine(int bound, int comparison) {
        const std::string b = std::to_string(bound);
        return "A k2 t2 5:$BS12_tblRowInd.1 3:" + b + " (" + std::to_string(comparison) + " 5:$BS12_tblRowInd.1 3:" + b +
               ")";
    }
    // Each page numbers its tables from 1.
    Lines tablePage(const std::string &xml, std::string *log = nullptr) {
        myCodesys->tableNo = 0;
        return convert(xml, log);
    }
};

// Rows shown, and the vertical bar that scrolls the rest: its bounds run
// from the lower bound + rows - shown down to the lower bound.
TEST_F(CdsTablePage, VisibleRowsAndTheVerticalBar) {
    struct Case {
        const char *rect;
        int rows, rowSize;
        bool header;
        int barLower; // 0: no bar
        const char *barHeight;
        size_t shown;
    };
    const Case cases[] = {
        {"10,10,410,210", 50, 20, true, 42, "200", 9},  // 9 rows shown
        {"10,10,410,210", 50, 20, false, 41, "200", 10}, // 10 rows shown
        {"10,10,410,210", 5, 20, true, 0, "", 5}, // everything fits
        {"10,10,410,210", 9, 20, true, 0, "", 9},
        {"10,10,410,210", 10, 20, true, 2, "200", 9},
        {"10,10,410,25", 3, 20, true, 4, "15", 0}, // a header and no room for rows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.rect) + " rows " + std::to_string(c.rows));
        const Lines lines = tablePage(table(c.rect, c.rows, c.rowSize, c.header, {100, 100}));
        EXPECT_EQ(lines[0].rfind("P 1 20 10,10 400x", 0), 0u) << "the background comes first";
        EXPECT_EQ(initActions(lines), (Lines{"A k2 t4 5:$BS12_tblRowInd.1 3:1 -"}));
        EXPECT_EQ(count(lines, "P 5 26 "), 2 * c.shown) << "cells of both columns";
        if (c.barLower == 0) {
            EXPECT_EQ(count(lines, "A k14 t1 5:$BS12_tblRowInd.1 "), 0u) << joined(lines);
        } else {
            EXPECT_TRUE(has(lines, clampLine(1, 6))) << joined(lines);
            EXPECT_TRUE(has(lines, clampLine(c.barLower, 4))) << joined(lines);
            EXPECT_TRUE(has(lines, std::string("P 1 20 395,10 15x") + c.barHeight)) << joined(lines);
        }
    }
}

// Columns wider than the table scroll: the fewest leading columns whose
// removal lets the rest fit, with the offsets for every scroll position.
TEST_F(CdsTablePage, ColumnsWiderThanTheTableScroll) {
    struct Case {
        const char *rect;
        size_t actions; // s + 3 + (s + 1) x n, one less when every column scrolls
        Lines some;
    };
    const Case cases[] = {
        {"0,0,400,100", 1, {"A k2 t4 5:$BS12_tblRowInd.1 3:1 -"}},
        {"0,0,250,100", 10,
         {"A k2 t4 5:$BS12_tblHSxOff[0].1 3:0 -", "A k2 t4 5:$BS12_tblHSxOff[1].1 3:-100 -",
          "A k2 t4 5:$BS12_tblHSwOff[0][0].1 3:0 -", "A k2 t4 5:$BS12_tblHSwOff[0][2].1 3:-91 -",
          "A k2 t4 5:$BS12_tblHSwOff[1][0].1 3:-101 -", "A k2 t4 5:$BS12_tblHSwOff[1][2].1 3:0 -",
          "A k2 t4 5:$BS12_tblColInd.1 3:0 -", "A k2 t4 5:$BS12_tblRowInd.1 3:1 -"}},
        {"0,0,150,100", 14, {"A k2 t4 5:$BS12_tblHSxOff[2].1 3:-200 -", "A k2 t4 5:$BS12_tblHSwOff[0][1].1 3:-91 -",
          "A k2 t4 5:$BS12_tblHSwOff[0][2].1 3:-101 -"}},
        {"0,0,50,100", 17, {"A k2 t4 5:$BS12_tblHSxOff[2].1 3:-200 -", "A k2 t4 5:$BS12_tblHSwOff[3][2].1 3:-101 -"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rect);
        const Lines lines = tablePage(table(c.rect, 2, 20, false, {100, 100, 100}, true));
        const Lines init = initActions(lines);
        EXPECT_EQ(init.size(), c.actions) << joined(init);
        for (const std::string &l : c.some) EXPECT_TRUE(has(init, l)) << l << "\n" << joined(init);
        EXPECT_EQ(count(lines, "A k14 t1 5:$BS12_tblColInd.1 "), c.actions > 1 ? 4u : 0u) << "the horizontal bar's buttons and track areas";
    }
}

// A table that scrolls both ways: each bar has element numbers of its own,
// and a corner fills the square between them.
TEST_F(CdsTablePage, BothBarsKeepTheirOwnOffsets) {
    const Lines lines = tablePage(table("0,0,250,200", 50, 20, true, {100, 100, 100}, true));
    std::vector<std::string> offsets;
    for (const std::string &l : lines)
        if (l.rfind("R k52 5:$BS12_XOffset.", 0) == 0) offsets.push_back(l);
    ASSERT_EQ(offsets.size(), 4u) << joined(lines);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::unique(offsets.begin(), offsets.end()), offsets.end()) << joined(lines);
    EXPECT_TRUE(has(lines, "P 1 20 235,0 15x185")) << "the vertical bar stops above the horizontal one";
    EXPECT_TRUE(has(lines, "P 1 20 0,185 235x15")) << joined(lines);
    EXPECT_TRUE(has(lines, "P 1 20 235,185 14x13")) << "the corner";
}

// A row size below 1 leaves the table its background and a line.
TEST_F(CdsTablePage, RowSizeBelowOneLeavesTheBackground) {
    for (int size : {0, -5}) {
        SCOPED_TRACE(size);
        std::string log;
        const Lines lines = tablePage(table("0,0,250,200", 50, size, true, {100, 100, 100}, true), &log);
        EXPECT_EQ(count(lines, "P "), 1u) << joined(lines);
        EXPECT_NE(log.find("CoDeSys: table row size " + std::to_string(size) + "\n"), std::string::npos) << log;
    }
}

// The first column numbers the visible rows with their array index: one
// button per row, a row size + 1 high and a row size apart, under an empty
// header button when the table has a header row.
TEST_F(CdsTablePage, FirstColumnNumbersTheVisibleRows) {
    struct Case {
        int rows;
        bool header;
        Lines want;
    };
    const Case cases[] = {
        {50, true,
         {"P 3 22 10,10 40x21 ", "P 3 22 10,30 40x21 0", "P 3 22 10,50 40x21 1", "P 3 22 10,70 40x21 2",
          "P 3 22 10,90 40x21 3", "P 3 22 10,110 40x21 4", "P 3 22 10,130 40x21 5", "P 3 22 10,150 40x21 6",
          "P 3 22 10,170 40x21 7", "P 3 22 10,190 40x21 8"}},
        {3, false, {"P 3 22 10,10 40x21 0", "P 3 22 10,30 40x21 1", "P 3 22 10,50 40x21 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        const Lines lines = tablePage(table("10,10,410,210", c.rows, 20, c.header, {}, true));
        Lines buttons;
        std::string painter;
        for (const std::string &l : lines) {
            if (l[0] == 'P') painter = l.rfind("P 3 22 10,", 0) == 0 ? l : "";
            if (!painter.empty() && l.rfind("R k1 ", 0) == 0) {
                const size_t at = l.find("2:");
                const std::string row = at != std::string::npos ? l.substr(at + 2, l.find('+') - at - 2) : "";
                if (at != std::string::npos) {
                    EXPECT_EQ(l.substr(at), "2:" + row + "+@COFF_$BS12_tblRowInd.1@ -");
                }
                buttons.push_back(painter + " " + row);
            }
        }
        EXPECT_EQ(buttons, c.want) << joined(lines);
    }
}

// Cells show the array element of their row through the row index, are
// selected by a click, and the computed rows get their TCR records.
TEST_F(CdsTablePage, CellsShowTheirRowsElement) {
    ASSERT_NE(TCR_addHashContentForCodesys("arr[1].val", "0,100,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("arr[2].val", "0,104,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("plc_prg.selx", "0,200,2,1", "0;1;int; ", -1), nullptr);
    struct Case {
        const char *flags;
        Lines want; // of the second cell
    };
    const std::string row1 = "2:1+@COFF_$BS12_tblRowInd.1@";
    const Case cases[] = {
        {"", {"A k2 t0 5:$BS12_tblSelY.1 " + row1 + " -", "A k2 t0 5:$BS12_tblSelX.1 3:0 -",
              "R k5 1:arr[1+@COFF_$BS12_tblRowInd.1@].val -", "R k39 11:#FF0000 L1(1 5:$BS12_tblSelY.1 " + row1 + ")(1 5:$BS12_tblSelX.1 3:0)"}},
        {"<has-force-select-row>true</has-force-select-row><has-force-select-column>true</has-force-select-column>",
         {"A k2 t0 5:$BS12_tblSelY.1 " + row1 + " -", "A k2 t0 5:$BS12_tblSelX.1 3:0 -",
          "R k5 1:arr[1+@COFF_$BS12_tblRowInd.1@].val -",
          "R k39 11:#FF0000 L2(1 5:$BS12_tblSelY.1 " + row1 + ")(1 5:$BS12_tblSelX.1 3:0)"}},
        {"<has-force-select-row>true</has-force-select-row>",
         {"A k2 t0 5:$BS12_tblSelY.1 " + row1 + " -", "A k2 t0 5:$BS12_tblSelX.1 3:0 -",
          "R k5 1:arr[1+@COFF_$BS12_tblRowInd.1@].val -", "R k39 11:#FF0000 (1 5:$BS12_tblSelY.1 " + row1 + ")"}},
        {"<has-force-select-column>true</has-force-select-column><expr-x-selection><expr><var>.PLC_PRG.SelX</var>"
         "</expr></expr-x-selection>",
         {"A k2 t0 5:$BS12_tblSelY.1 " + row1 + " -", "A k2 t0 1:plc_prg.selx 3:0 -",
          "R k5 1:arr[1+@COFF_$BS12_tblRowInd.1@].val -", "R k39 11:#FF0000 (1 1:plc_prg.selx 3:0)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const Lines lines = tablePage(
            std::string("<element type=\"array-table\"><rect>10,10,410,70</rect><row-count>5</row-count>"
                        "<lower-bound>1</lower-bound><row-size>20</row-size><slider-size>15</slider-size>"
                        "<has-first-row>true</has-first-row><selection-color>255,0,0</selection-color>") +
            c.flags +
            "<column-list><column><column-text>Val</column-text><column-size>100</column-size><expr-column-var><expr>"
            "<placeholder>ARR[index].val</placeholder></expr></expr-column-var></column></column-list></element>\n");
        Lines second;
        bool in = false;
        for (const std::string &l : lines) {
            if (l[0] == 'P') in = l == "P 5 26 10,50 101x21";
            else if (in && l.find(" k36 ") == std::string::npos && l.find(" k7") == std::string::npos) second.push_back(l);
        }
        EXPECT_EQ(second, c.want) << joined(lines);
        EXPECT_TRUE(has(lines, "P 3 22 10,10 101x21")) << "the header";
        EXPECT_TRUE(has(lines, "R k1 3:Val -")) << joined(lines);
    }
    for (int i = 3; i <= 5; ++i) {
        const TcrRecord *r = TCR_getTcrPointerWithSymbol(("arr[" + std::to_string(i) + "].val").c_str());
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(std::string(TCR_getFormatedName(r)), "0," + std::to_string(100 + 4 * (i - 1)) + ",2,1");
    }
    EXPECT_EQ(TCR_getTcrPointerWithSymbol("arr[6].val"), nullptr);
}

// While the project is cached for an export, the exported variable list
// names every shown cell as the page reads it, without an address; other
// cache modes and plain loads list only the array's elements.
TEST_F(CdsTablePage, ExportCacheListsTheShownCells) {
    ASSERT_NE(TCR_addHashContentForCodesys("arr[1].val", "0,100,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("arr[2].val", "0,104,2,1", "0;1;int; ", -1), nullptr);
    char text[64];
    CDS_TCRStringByType(text, 1, 2);
    auto name = [](const std::string &row, const std::string &variable) {
        const size_t at = variable.find('#');
        return variable.substr(0, at) + row + "+@COFF_$BS12_tblRowInd.1@" + variable.substr(at + 1);
    };
    struct Case {
        int mode;
        const char *variable; // '#' for the index
        const char *placeholder;
        const char *tcr;      // of the listed cells; null: none listed
    };
    const Case cases[] = {
        {2, "arr[#].val", "ARR[index].val", text},
        {0, "arr[#].val", "ARR[index].val", nullptr},
        {4, "arr[#].val", "ARR[index].val", nullptr},
        // Without the word "index" the row is appended; no element type.
        {2, "plc_prg.count#", "PLC_PRG.Count", " ; ; ; "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.variable);
        srvtest::TempDir dir;
        std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/", dir.path().c_str());
        Pevrix.export_en = 1;
        myCodesys->tcrListStarted = 0;
        Pevrix.projectCacheMode = c.mode;
        tablePage(std::string("<element type=\"array-table\"><rect>10,10,410,70</rect><row-count>5</row-count>"
                              "<lower-bound>1</lower-bound><row-size>20</row-size><has-first-row>true</has-first-row>"
                              "<column-list><column><column-size>100</column-size><expr-column-var><expr>"
                              "<placeholder>") + c.placeholder + "</placeholder></expr></expr-column-var></column>"
                              "</column-list></element>\n");
        Pevrix.projectCacheMode = 0;
        Pevrix.export_en = 0;
        const std::string tcr = srvtest::readFile(dir.file("webvisu.tcr"));
        for (const char *row : {"0", "1"}) {
            const std::string cell = name(row, c.variable);
            if (c.tcr != nullptr) {
                EXPECT_EQ(srvtest::countOf(tcr, "\n" + cell + ";" + cell + "|1;" + c.tcr + "; ; ; ; ; ;\n"), 1u) << tcr;
            }
            EXPECT_EQ(TCR_getTcrPointerWithSymbol(cell.c_str()), nullptr) << "no record without an address";
        }
        EXPECT_EQ(srvtest::countOf(tcr, "@COFF_"), c.tcr != nullptr ? 4u : 0u) << "two rows shown, a line each: " << tcr;
        if (c.variable[0] == 'a') {
            EXPECT_EQ(srvtest::countOf(tcr, "\narr[5].val;arr[5].val|1;"), 1u) << tcr;
        }
    }
}

// Hostile tables stay bounded and their pages load.
TEST_F(CdsTablePage, BadInputStaysBounded) {
    ASSERT_NE(TCR_addHashContentForCodesys("big[0]", "0,0,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("big[1]", "0,2,2,1", "0;1;int; ", -1), nullptr);
    std::string columns;
    for (int i = 0; i < 1000; ++i) columns += "<column><column-size>7</column-size></column>";
    const std::string longText(500, 't'), longVariable = std::string(300, 'v') + "[index]";
    const std::string cases[] = {
        "<row-count>4294967295</row-count><lower-bound>0</lower-bound><row-size>20</row-size><column-list><column>"
        "<column-size>50</column-size><expr-column-var><expr><placeholder>big[index]</placeholder></expr>"
        "</expr-column-var></column></column-list>",
        "<row-count>0</row-count><row-size>20</row-size><has-first-column>true</has-first-column><column-list>" +
            columns + "</column-list>",
        "<row-count>3</row-count><lower-bound>2147483647</lower-bound><lower-column-bound>-2147483648"
        "</lower-column-bound><row-size>20</row-size><has-first-row>true</has-first-row><column-list><column>"
        "<column-text>" + longText + "</column-text><column-size>2147483647</column-size><expr-column-var><expr>"
        "<placeholder>" + longVariable + "</placeholder></expr></expr-column-var></column></column-list>",
        "<row-count>abc</row-count><row-size>abc</row-size><column-list><column><element type=\"array-table\">"
        "<rect>0,0,9,9</rect></element></column></column-list>",
    };
    for (const std::string &body : cases) {
        SCOPED_TRACE(body.substr(0, 80));
        std::string log;
        tablePage("<element type=\"array-table\"><rect>0,0,300,200</rect>" + body + "</element>\n", &log);
        EXPECT_EQ(cds_table, nullptr);
        if (body.find("<row-count>0<") != std::string::npos) {
            EXPECT_NE(log.find("CoDeSys: table has too many columns to scroll: 1000\n"), std::string::npos) << log;
        }
    }
}

// With horizontal scrolling each column's cells move by the offset of the
// current scroll position and shrink by their own column's width offset.
TEST_F(CdsTablePage, ScrolledCellsMoveAndShrink) {
    const Lines lines = tablePage(
        "<element type=\"array-table\"><rect>0,0,150,100</rect><row-count>2</row-count><row-size>20</row-size>"
        "<column-list><column><column-size>100</column-size><expr-column-var><expr><placeholder>a[index]</placeholder>"
        "</expr></expr-column-var></column><column><column-size>100</column-size></column></column-list></element>\n");
    EXPECT_EQ(count(lines, "A k21 t2 5:$BS24_tmp0 3:* P3:1.0 P5:$BS12_tblHSxOff[@COFF_$BS12_tblColInd.1@].1 -"), 2u)
        << joined(lines);
    EXPECT_EQ(count(lines, "R k54 5:$BS12_tblHSwOff[@COFF_$BS12_tblColInd.1@][0].1 -"), 2u);
    EXPECT_EQ(count(lines, "R k54 5:$BS12_tblHSwOff[@COFF_$BS12_tblColInd.1@][1].1 -"), 2u);
    EXPECT_TRUE(has(lines, "P 5 26 100,20 101x21")) << "the second column starts where the first one's frame ends";
}

} // namespace

namespace {

class CdsTableTemplate : public cdstest::Conversion {
  protected:
    // The lines of the painter that begins with head, up to the next one.
    static Lines painter(const Lines &lines, const std::string &head) {
        Lines out;
        bool in = false;
        for (const std::string &l : lines) {
            if (l[0] == 'P') in = l == head;
            else if (in) out.push_back(l);
        }
        return out;
    }
};

// A template column writes its template once per visible row: "$rowconst$"
// stands for the cell's row, "$colconst$" for the column index, and the
// computed array rows behind "$rowconst$" get their TCR records.
TEST_F(CdsTableTemplate, TemplateCellsShowTheirRowAndColumn) {
    ASSERT_NE(TCR_addHashContentForCodesys("arr[1].v0", "0,100,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("arr[2].v0", "0,104,2,1", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("arr[1].v2", "0,200,4,3", "0;1;int; ", -1), nullptr);
    ASSERT_NE(TCR_addHashContentForCodesys("arr[2].v2", "0,196,4,3", "0;1;int; ", -1), nullptr);
    struct Case {
        int plainColumnsBefore;
        std::string column; // the template column's index
        int x;              // where the template column starts
        const char *rows[2]; // the TCR records of the third and fifth row
    };
    const Case cases[] = {{0, "0", 10, {"0,108,2,1", "0,116,2,1"}}, {2, "2", 110, {"0,192,4,3", "0,184,4,3"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        myCodesys->tableNo = 0;
        std::string xml = "<element type=\"array-table\"><rect>10,10,410,70</rect><row-count>5</row-count>"
                          "<lower-bound>1</lower-bound><row-size>20</row-size><slider-size>15</slider-size>"
                          "<has-first-row>true</has-first-row><selection-color>255,0,0</selection-color><column-list>";
        for (int i = 0; i < c.plainColumnsBefore; ++i) xml += "<column><column-size>50</column-size></column>";
        xml += "<column><column-text>T</column-text><column-size>100</column-size>"
               "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,10,10</rect>"
               "<text-display><expr><placeholder>ARR[$rowconst$].v$colconst$</placeholder></expr></text-display>"
               "<expr-invisible><expr><placeholder>HIDE$colconst$x$colconst$</placeholder></expr></expr-invisible>"
               "</element></column></column-list></element>\n"
               "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>5,6,40,50</rect></element>\n";
        const Lines lines = convert(xml);
        const std::string x = std::to_string(c.x);
        for (int r = 0; r < 2; ++r) {
            SCOPED_TRACE(r);
            const std::string row = std::to_string(r) + "+@COFF_$BS12_tblRowInd.1@";
            const Lines cell = painter(lines, "P 5 26 " + x + "," + std::to_string(30 + 20 * r) + " 101x21");
            EXPECT_TRUE(has(cell, "R k5 1:arr[" + row + "].v" + c.column + " -")) << joined(lines);
            EXPECT_TRUE(has(cell, "A k2 t0 5:$BS12_tblSelY.1 2:" + row + " -")) << joined(cell);
            EXPECT_TRUE(has(cell, "A k2 t0 5:$BS12_tblSelX.1 3:" + c.column + " -")) << joined(cell);
            EXPECT_TRUE(has(cell, "R k2 3: (1 3:1 3:hide" + c.column + "x" + c.column + ")")) << joined(cell);
            for (const std::string &l : cell) EXPECT_EQ(l.find("R k39 "), std::string::npos) << "a template colours itself";
        }
        EXPECT_TRUE(has(painter(lines, "P 3 22 " + x + ",10 101x21"), "R k1 3:T -")) << "the header";
        EXPECT_TRUE(painter(lines, "P 5 26 " + x + ",70 101x21").empty()) << "two rows are visible";
        const std::string v = "].v" + c.column;
        for (int i : {3, 5}) {
            const TcrRecord *r = TCR_getTcrPointerWithSymbol(("arr[" + std::to_string(i) + v).c_str());
            ASSERT_NE(r, nullptr) << i;
            EXPECT_EQ(std::string(TCR_getFormatedName(r)), c.rows[i == 3 ? 0 : 1]);
        }
        EXPECT_EQ(TCR_getTcrPointerWithSymbol(("arr[6" + v).c_str()), nullptr);
        bool after = false;
        for (const std::string &l : lines) after = after || l.rfind("P 1 20 5,6 ", 0) == 0;
        EXPECT_TRUE(after) << "the element after the table";
    }
}

} // namespace

namespace {

// Fonts and alignments of a table's painters, as the page states them and
// as the page reader gives them to the loaded objects.
class CdsTableFonts : public cdstest::Conversion {
  protected:
    // Row numbers, a plain column 100 wide and a template column 60 wide,
    // under a header row; in a group that halves every size when asked.
    Lines page(const std::string &tableFont, const std::string &templateTags, bool halved,
               const std::string &templateColumnTags = "") {
        const std::string rowSize = halved ? "40" : "20";
        std::string xml = "<element type=\"array-table\"><rect>0,0,400,200</rect>" + tableFont +
                          "<text-align-horz>right</text-align-horz><row-count>3</row-count><lower-bound>0</lower-bound>"
                          "<row-size>" + rowSize + "</row-size><has-first-row>true</has-first-row>"
                          "<has-first-column>true</has-first-column><column-list>"
                          "<column><column-text>A</column-text><column-size>100</column-size><expr-column-var><expr>"
                          "<placeholder>arr[index].a</placeholder></expr></expr-column-var></column>"
                          "<column><column-text>B</column-text><column-size>60</column-size>" + templateColumnTags +
                          "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,10,10</rect>" +
                          templateTags +
                          "<text-display><expr><placeholder>arr[$rowconst$].b</placeholder></expr></text-display>"
                          "</element></column></column-list></element>\n";
        if (halved) xml = "<element type=\"group\"><rect>0,0,200,100</rect>" + xml + "</element>\n";
        myCodesys->tableNo = 0;
        convert(xml);
        cdstest::Disassembler d(lvltest::fakeFile("main.vad"));
        d.fonts = true;
        return d.page();
    }
    // The font in force for each painter of a kind and width: header first,
    // then the cells from the top.
    static Lines fontsOf(const Lines &lines, const std::string &kind, int width) {
        Lines fonts;
        std::string font = "(page)";
        const std::string size = " " + std::to_string(width) + "x21";
        for (const std::string &l : lines) {
            if (l.rfind("F ", 0) == 0) font = l.substr(2);
            else if (l.rfind(kind, 0) == 0 && l.size() > size.size() && l.compare(l.size() - size.size(), size.size(), size) == 0)
                fonts.push_back(font);
        }
        return fonts;
    }
    // The fonts of the loaded objects of that width, from the top.
    static Lines loadedFonts(int width) {
        std::vector<std::pair<int, std::string>> found;
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
            const VadObject *o = OB_Get_Pointer(i);
            if (o == nullptr || o->width != width || o->height != 21) continue;
            const FontEntry *f = o->font;
            found.emplace_back(o->y, f == nullptr ? "(default)"
                                                  : std::to_string(f->style) + " " + std::to_string(f->size) + " " +
                                                        (f->name != nullptr ? f->name : ""));
        }
        std::stable_sort(found.begin(), found.end());
        Lines fonts;
        for (const auto &[y, font] : found) fonts.push_back(font);
        return fonts;
    }
};

// Plain cells and headers show the table's font; a template keeps its own
// font, scaled with its group only when it is not the table's; a height of
// 3 would be unreadable in a cell and becomes 12.
TEST_F(CdsTableFonts, CellsAndHeadersShowTheTablesFont) {
    struct Case {
        const char *name;
        bool halved;
        std::string tableFont, templateTags;
        const char *plainCell, *templateCell, *header;
    };
    const std::string tahoma = "<font-name>Tahoma</font-name><font-weight>700</font-weight>";
    const Case cases[] = {
        {"the table's font", false, tahoma + "<font-height>14</font-height>", "", "1 14 Tahoma", "1 14 Tahoma",
         "1 14 Tahoma"},
        {"a template's own height", false, tahoma + "<font-height>14</font-height>", "<font-height>10</font-height>",
         "1 14 Tahoma", "1 11 Tahoma", "1 14 Tahoma"},
        {"a template's own name", false, tahoma + "<font-height>14</font-height>", "<font-name>Courier</font-name>",
         "1 14 Tahoma", "1 14 Courier", "1 14 Tahoma"},
        // Height 2 is 5 pixels, 3 in the group: cells get 12, headers keep 3.
        {"3 in a group", true, tahoma + "<font-height>2</font-height>", "", "1 12 Tahoma", "1 12 Tahoma",
         "1 3 Tahoma"},
        {"a template's own height in a group", true, tahoma + "<font-height>2</font-height>",
         "<font-height>10</font-height>", "1 12 Tahoma", "1 6 Tahoma", "1 3 Tahoma"},
        {"the table's height in a group, scaled once", true, tahoma + "<font-height>14</font-height>", "",
         "1 7 Tahoma", "1 7 Tahoma", "1 7 Tahoma"},
        {"no font given", false, "", "", "0 12 Arial", "0 12 Arial", "0 12 Arial"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = page(c.tableFont, c.templateTags, c.halved);
        const int plain = c.halved ? 51 : 101, templ = c.halved ? 31 : 61;
        const Lines plainCells(3, c.plainCell), templateCells(3, c.templateCell);
        EXPECT_EQ(fontsOf(lines, "P 5 26 ", plain), plainCells) << joined(lines);
        EXPECT_EQ(fontsOf(lines, "P 5 26 ", templ), templateCells) << joined(lines);
        EXPECT_EQ(fontsOf(lines, "P 3 22 ", plain), Lines{c.header});
        EXPECT_EQ(fontsOf(lines, "P 3 22 ", templ), Lines{c.header});
        EXPECT_EQ(fontsOf(lines, "P 3 22 ", c.halved ? 20 : 40), Lines(4, c.header)) << "the row numbers";
        Lines loaded{c.header, c.plainCell, c.plainCell, c.plainCell};
        EXPECT_EQ(loadedFonts(plain), loaded);
        loaded = {c.header, c.templateCell, c.templateCell, c.templateCell};
        EXPECT_EQ(loadedFonts(templ), loaded);
    }
}

// A template column's header follows the table's alignment, or the
// template's own when the column asks for it; plain columns and their
// headers follow the table.
TEST_F(CdsTableFonts, TemplateHeadersFollowTheTablesAlignment) {
    // The alignment repaints of the first painter of a kind and width.
    auto alignmentOf = [](const Lines &lines, const std::string &kind, int width) {
        const std::string size = " " + std::to_string(width) + "x21";
        std::string kinds;
        bool in = false, seen = false;
        for (const std::string &l : lines) {
            if (l[0] == 'P') {
                if (in) break;
                in = !seen && l.rfind(kind, 0) == 0 && l.compare(l.size() - size.size(), size.size(), size) == 0;
                seen = seen || in;
            } else if (in) {
                for (const char *k : {"R k6 3: -", "R k7 3: -", "R k8 3: -", "R k30 3: -"})
                    if (l == k) kinds += l.substr(2, l.find(' ', 2) - 2);
            }
        }
        return kinds;
    };
    struct Case {
        const char *templateTags, *columnTags;
        const char *templateHeader, *templateCell;
    };
    const Case cases[] = {
        {"<text-align-horz>center</text-align-horz>", "", "k8", "k7"},
        {"<text-align-horz>center</text-align-horz><text-align-vert>bottom</text-align-vert>",
         "<use-column-alignment>true</use-column-alignment>", "k7k30", "k7k30"},
        {"", "<use-column-alignment>true</use-column-alignment>", "", ""},
        {"", "<use-column-alignment>false</use-column-alignment>", "k8", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.templateTags) + c.columnTags);
        const Lines lines = page("", c.templateTags, false, c.columnTags);
        EXPECT_EQ(alignmentOf(lines, "P 3 22 ", 61), c.templateHeader) << joined(lines);
        EXPECT_EQ(alignmentOf(lines, "P 5 26 ", 61), c.templateCell);
        EXPECT_EQ(alignmentOf(lines, "P 3 22 ", 101), "k8");
        EXPECT_EQ(alignmentOf(lines, "P 5 26 ", 101), "k8");
    }
}

} // namespace

namespace {

// The converted table run by the real page reader and interpreter. The
// array's PLC variables become containers of the same names so the test
// plays the PLC; a canvas shows which cells carry the selection colour.
class CdsTableRun : public cdstest::Conversion {
  protected:
    // Ten rows from index 1, four shown (10,30), (10,50), ... under the
    // header, in two columns 101 wide at x 10 and 110.
    void load(const std::string &tags) {
        myCodesys->tableNo = 0;
        // PLC variables the project declares; others would be constants.
        for (const char *v : {"plc_prg.selrow", "plc_prg.selcol"})
            ASSERT_NE(TCR_addHashContentForCodesys(v, "0,10,2,1", "0;1;int; ", -1), nullptr);
        convert("<element type=\"array-table\"><rect>10,10,410,120</rect><row-count>10</row-count>"
                "<lower-bound>1</lower-bound><row-size>20</row-size><slider-size>15</slider-size>"
                "<has-first-row>true</has-first-row><selection-color>255,0,0</selection-color>" + tags +
                "<column-list><column><column-text>A</column-text><column-size>100</column-size><expr-column-var>"
                "<expr><placeholder>arr[index].a</placeholder></expr></expr-column-var></column>"
                "<column><column-text>B</column-text><column-size>100</column-size><expr-column-var>"
                "<expr><placeholder>arr[index].b</placeholder></expr></expr-column-var></column></column-list>"
                "</element>\n");
        std::string bytes = lvltest::fakeFile("main.vad");
        ASSERT_GT(cdstest::playPlcAsContainers(bytes, {"arr[", "plc_prg."}), 0u);
        lvltest::fakeSetFile("run.vad", bytes);
        cdstest::loadEmptied("run.vad");
        for (int i = 1; i <= 10; ++i)
            for (const char *m : {"a", "b"})
                HT_writeContainer(("arr[" + std::to_string(i) + "]." + m).c_str(), (m + std::to_string(i)).c_str());
        ASSERT_EQ(PPO_getNrOfEntries(), 0) << "every PLC value is played by the test";
        all(OBM_PAGE_SHOWN);
    }
    static void all(uint32_t message) {
        const int16_t point[2] = {1, 1};
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) OB_SendMessage(i, message, 0, reinterpret_cast<intptr_t>(point));
    }
    // Presses and releases the cell of a row and column.
    static void click(int row, int column) {
        const int16_t point[2] = {static_cast<int16_t>(15 + 100 * column), static_cast<int16_t>(35 + 20 * row)};
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
            const VadObject *o = OB_Get_Pointer(i);
            if (o == nullptr || o->x != 10 + 100 * column || o->y != 30 + 20 * row || o->width != 101) continue;
            OB_SendMessage(i, OBM_PRESS, 1, reinterpret_cast<intptr_t>(point));
            OB_SendMessage(i, OBM_RELEASE, 1, reinterpret_cast<intptr_t>(point));
        }
    }
    // One line per shown row, one character per column: '#' in the selection
    // colour, '.' white, '-' not drawn.
    static std::string cells(const rastertest::Canvas &canvas) {
        std::string out;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 2; ++column) {
                const Color c = canvas.at(60 + 100 * column, 40 + 20 * row);
                out += c == 0x0000FF ? '#' : c == 0xFFFFFF ? '.' : c == rastertest::kFill ? '-' : '?';
            }
            out += row < 3 ? "|" : "";
        }
        return out;
    }
    // The texts the cells of a column show, from the top.
    static std::string shown(int column) {
        std::string out;
        for (int row = 0; row < 4; ++row)
            for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
                const VadObject *o = OB_Get_Pointer(i);
                if (o == nullptr || o->x != 10 + 100 * column || o->y != 30 + 20 * row || o->width != 101) continue;
                const auto *field = reinterpret_cast<const TextFieldObject *>(o);
                out += std::string(field->text != nullptr ? field->text : "(none)") + " ";
            }
        return out;
    }
    static std::string co(const std::string &name) {
        const char *value = CO_readValPtr(name.c_str());
        return value != nullptr ? value : "(none)";
    }
};

// A click selects the clicked cell's array index and column; the cells
// that the selection covers take the selection colour at their next
// repaint, and the selection stays with the array index when the rows
// scroll.
struct ClickCase {
    const char *tags;
    const char *yVariable, *xVariable;
    const char *after, *scrolled; // cells after the click on row 1, column 1, and scrolled by one row
};
const ClickCase kClickCases[] = {
    {"", "$BS12_tblSelY.1", "$BS12_tblSelX.1", "..|.#|..|..", ".#|..|..|.."},
    {"<has-force-select-row>true</has-force-select-row>", "$BS12_tblSelY.1", "$BS12_tblSelX.1", "..|##|..|..",
     "##|..|..|.."},
    {"<has-force-select-column>true</has-force-select-column>", "$BS12_tblSelY.1", "$BS12_tblSelX.1",
     ".#|.#|.#|.#", ".#|.#|.#|.#"},
    {"<has-force-select-row>true</has-force-select-row><has-force-select-column>true</has-force-select-column>",
     "$BS12_tblSelY.1", "$BS12_tblSelX.1", ".#|##|.#|.#", "##|.#|.#|.#"},
    {"<expr-y-selection><expr><var>.PLC_PRG.SelRow</var></expr></expr-y-selection>"
     "<expr-x-selection><expr><var>PLC_PRG.SelCol</var></expr></expr-x-selection>",
     "plc_prg.selrow", "plc_prg.selcol", "..|.#|..|..", ".#|..|..|.."},
};

void PrintTo(const ClickCase &c, std::ostream *os) { *os << '"' << c.tags << '"'; }

class CdsTableClick : public CdsTableRun, public testing::WithParamInterface<ClickCase> {};

TEST_P(CdsTableClick, AClickSelectsTheCellsRowAndColumn) {
    const ClickCase &c = GetParam();
    rastertest::Canvas canvas(640, 480);
    load(c.tags);
    HT_writeContainer(c.yVariable, "0");
    HT_writeContainer(c.xVariable, "-1");
    all(OBM_DRAW);
    EXPECT_EQ(cells(canvas), "..|..|..|..");
    EXPECT_EQ(shown(0), "a1 a2 a3 a4 ");
    EXPECT_EQ(shown(1), "b1 b2 b3 b4 ");

    // Row 1 shows index 2.
    click(1, 1);
    EXPECT_EQ(co(c.yVariable), "2");
    EXPECT_EQ(co(c.xVariable), "1");
    std::fill(&canvas.at(0, 0), &canvas.at(0, 0) + 640 * 480, rastertest::kFill);
    all(OBM_REDRAW);
    EXPECT_EQ(cells(canvas).find('.'), std::string::npos) << "only the cells whose colour changed redraw: "
                                                         << cells(canvas);
    std::string redrawn = cells(canvas);
    for (char &ch : redrawn) ch = ch == '-' ? '.' : ch;
    EXPECT_EQ(redrawn, c.after);
    all(OBM_DRAW);
    EXPECT_EQ(cells(canvas), c.after);

    // Scrolled down by one row: index 2 is now on the first row.
    HT_writeContainer("$BS12_tblRowInd.1", "2");
    all(OBM_DRAW);
    EXPECT_EQ(shown(0), "a2 a3 a4 a5 ");
    EXPECT_EQ(cells(canvas), c.scrolled);
    EXPECT_EQ(PPO_getNrOfEntries(), 0) << "no cell asked the PLC for a name the test does not play";
}

INSTANTIATE_TEST_SUITE_P(Flags, CdsTableClick, testing::ValuesIn(kClickCases));

} // namespace
