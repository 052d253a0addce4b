/*
 * Converts an array table while its tags are read. The content callback collects settings in
 * cds_table; the opening column-list tag scales and measures the table and writes its background,
 * starting containers and row index column, a closing column tag writes that column's cells and
 * header, and the closing column-list tag adds the scroll bars. Rows scroll by naming the array
 * element through a row index container, columns by looking up precomputed offsets with a column
 * index container. Tags inside a template element are passed on to the element record, with
 * g_templateDepth tracking the nesting.
 */
#include "editor/codesys/codesys_table.h"

#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_utils.h"
#include "editor/codesys/codesysconv.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesys_scrollbar.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/codesys/codesysconv.h"
#include "editor/runtime/tcrif.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Allocated zeroed by the opening tag of an array-table element and freed by its closing tag; null
// means that no table is being read. The column writers and decorators use it without a test, so
// they may run only in between.
CdsTable *cds_table;

namespace {

constexpr size_t kNameSize = 96;
// "$colconst$" is skipped with the same constant, so both markers must keep ten characters.
constexpr int kMarkerLength = 10; // "$rowconst$"
constexpr uint64_t kMaxColumnOffsets = 4096;
constexpr int kExportCacheMode = 2; // the project cache runs for an export

int g_templateDepth; // nesting of template elements inside a column

template <size_t N> void copyName(char (&out)[N], const char *text) {
    std::snprintf(out, N, "%s", text);
}

bool begins(const char *text, const char *prefix) {
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The element name of one array index, built by concatenation so that a
// '%' in the variable stays a '%'. Blanks go, as in the TCR indexes. False
// when the name does not fit: a shortened name would be another variable.
bool elementName(char (&out)[kNameSize], const char *prefix, int64_t index, const char *suffix) {
    // Prefix "plc.arr[", index 3 and suffix "].x" give "plc.arr[3].x". The index has 64 bits so
    // that a lower bound near the 32-bit end plus a row number cannot wrap.
    std::string name = std::string(prefix) + std::to_string(index) + suffix;
    std::string compact;
    for (char ch : name)
        if (ch != ' ') compact += ch;
    if (compact.size() >= kNameSize) return false;
    std::memcpy(out, compact.c_str(), compact.size() + 1);
    return true;
}

// "a,b,size,type" of a record; zeros for a missing record or field.
void addressOf(const TcrRecord *record, int64_t (&fields)[4]) {
    for (int64_t &f : fields) f = 0;
    const char *text = record != nullptr ? TCR_getFormatedName(record) : nullptr;
    // Parsing stops at the first field that is no number, and the fields from there on keep their
    // zero: "4,120" gives 4, 120, 0, 0.
    for (int i = 0; i < 4 && text != nullptr && *text != '\0'; ++i) {
        char *end = nullptr;
        fields[i] = std::strtoll(text, &end, 10);
        if (end == text) break;
        text = *end == ',' ? end + 1 : nullptr;
    }
}

// The address fields of an array's element and the TCR text of its type
// and size.
void elementFormat(const char *name, int64_t (&fields)[4], char (&tcrText)[64]) {
    addressOf(TCR_getTcrPointerWithSymbol(name), fields);
    CDS_TCRStringByType(tcrText, static_cast<int>(fields[3]), static_cast<int>(fields[2]));
}

void readDecimal(const char *text, int32_t &out) { out = static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

int32_t clamp32(long long v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

int tableNo() { return myCodesys != nullptr ? myCodesys->tableNo : 0; }

// Containers end in the table's number, so two tables do not share an index or an offset.
// columnList raises the number before the first such name is built.
std::string numbered(const std::string &name) { return name + "." + std::to_string(tableNo()); }

constexpr Color kInterior = static_cast<Color>(212 | (208 << 8) | (200 << 16));
// The read-only bits of the eight user levels.
constexpr uint32_t kReadOnlyBits = 0x5555u;

std::vector<int32_t> columnSizes() {
    std::vector<int32_t> sizes;
    if (pActualTableInfo == nullptr) return sizes;
    for (const CdsColumnInfo *c = pActualTableInfo->first; c != nullptr && sizes.size() < pActualTableInfo->columns;
         c = c->next)
        sizes.push_back(c->size);
    return sizes;
}

// The leading columns that horizontal scrolling can hide: the fewest whose
// removal lets the rest fit, at most all of them.
uint32_t scrolledColumns(const CdsTable &t, const std::vector<int32_t> &sizes) {
    if (sizes.empty()) return 0;
    // With a first column of 40, five columns of 100 and a width of 300 the total is 541. Taking
    // columns away gives 441, 341 and 241; the third result is below 300, so three columns can be
    // scrolled away.
    long long total = 1 + static_cast<long long>(t.firstColumnWidth);
    for (int32_t s : sizes) total += s;
    if (t.w >= total) return 0;
    uint32_t k = 0;
    while (k < sizes.size()) {
        total -= sizes[k++];
        if (total < t.w) break;
    }
    return k;
}

// The offsets that move and shrink the data columns when k columns are
// scrolled away, the first column index and the first row index.
std::vector<std::pair<std::string, long long>> initialContainers(const CdsTable &t, const std::vector<int32_t> &sizes) {
    std::vector<std::pair<std::string, long long>> init;
    const uint32_t s = t.scrolledColumns;
    if (s > 0) {
        long long hidden = 0;
        // Entry k is the sum of the sizes left of column k, negated: columns of 100 give 0, -100,
        // -200 and so on. Added to the position of a column, it brings column k to the left edge.
        for (uint32_t k = 0; k <= s && k < sizes.size(); ++k) {
            init.emplace_back(numbered("$BS12_tblHSxOff[" + std::to_string(k) + "]"), -hidden);
            hidden += sizes[k];
        }
        const long long room = static_cast<long long>(t.w) - t.firstColumnWidth;
        for (uint32_t k = 0; k <= s; ++k) {
            long long p = 0;
            for (uint32_t j = 0; j < sizes.size(); ++j) {
                const long long size = sizes[j];
                long long offset;
                // A cell is drawn size + 1 wide, so -size - 1 takes its width to nothing. With
                // room 260, columns of 100 and k = 1, column 0 gets -101, columns 1 and 2 fit and
                // get 0, column 3 starts at 200 and gets 260 - 200 - 100 - 1 = -41, which leaves
                // 60, and column 4 starts beyond the room and gets -101.
                if (j < k || p > room) offset = -size - 1;
                else if (p + size < room) offset = 0;
                else offset = room - p - size - 1;
                if (j >= k) p += size;
                init.emplace_back(numbered("$BS12_tblHSwOff[" + std::to_string(k) + "][" + std::to_string(j) + "]"),
                                  offset);
            }
        }
        init.emplace_back(numbered("$BS12_tblColInd"), t.lowerColumnBound);
    }
    init.emplace_back(numbered("$BS12_tblRowInd"), t.lowerBound);
    return init;
}

// Row 3 of table 2 reads "3+@COFF_$BS12_tblRowInd.2@". The container holds the array index of the
// top row, so the same painter shows another element after scrolling, without new painters.
std::string rowText(int32_t row) {
    return std::to_string(row) + "+@COFF_$BS12_tblRowInd." + std::to_string(tableNo()) + "@";
}

std::string colourText(uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c & 0xFFu, (c >> 8) & 0xFFu, (c >> 16) & 0xFFu);
    return text;
}

// The selection of a cell: a click stores its row and its column.
VadDest selection(const char *variable, const char *container) {
    // The result points at the name it was given, so callers keep the container name in a local
    // string for as long as they use it. A configured selection variable takes precedence over the
    // container.
    return variable[0] != '\0' ? VadDest{variable, VT_PPO} : VadDest{container, VT_CO};
}

// Writes two actions, matching the count of 2 it is registered with. The row is stored as an array
// index that includes the scroll position, the column as a plain constant. It relies on
// writeColumn having set cds_currentTableRow for the cell being emitted.
void decorateCellActions(CdsSuperPainter *, void *) {
    const CdsTable &t = *cds_table;
    const std::string row = rowText(cds_currentTableRow), y = numbered("$BS12_tblSelY"), x = numbered("$BS12_tblSelX");
    const std::string column = std::to_string(t.columnIndex);
    writeActionHeader(2, selection(t.ySelection, y.c_str()), VadSource{row.c_str(), VT_HTMLTAG}, 0);
    writeMultibyte(0);
    writeConditionHeader(4);
    writeActionHeader(2, selection(t.xSelection, x.c_str()), VadSource{column.c_str(), VT_STRING}, 0);
    writeMultibyte(0);
    writeConditionHeader(4);
}

// The selection colour on the selected cell, or on its whole row or column
// when the table selects those.
void decorateCellRepaints(CdsSuperPainter *e, void *) {
    const CdsTable &t = *cds_table;
    const std::string row = rowText(cds_currentTableRow), column = std::to_string(t.columnIndex);
    const std::string y = numbered("$BS12_tblSelY"), x = numbered("$BS12_tblSelX");
    const VadDest ys = selection(t.ySelection, y.c_str()), xs = selection(t.xSelection, x.c_str());
    writeRepaintHeader(39, VT_COLOR, colourText(e->fillAlarmColor).c_str());
    const bool forceRow = (t.flags & 4) != 0, forceColumn = (t.flags & 8) != 0;
    // If just one of the two flags is set, a single condition on the row or the column is enough.
    // Otherwise both conditions are written, and the header tells how they combine: 1, when
    // neither flag is set, demands that row and column both match, which singles out one cell.
    if (forceRow != forceColumn) {
        writeConditionHeader(0);
        if (forceRow) writeCondition(1, ys.type, ys.text, VT_HTMLTAG, row.c_str());
        else writeCondition(1, xs.type, xs.text, VT_STRING, column.c_str());
        return;
    }
    writeConditionHeader(forceRow ? 2 : 1);
    writeCondition(1, ys.type, ys.text, VT_HTMLTAG, row.c_str());
    writeCondition(1, xs.type, xs.text, VT_STRING, column.c_str());
}

// A reset keeps the font height and style but names the default font.
void takeTableFont(CdsSuperPainter *e) {
    const CdsTable &t = *cds_table;
    copyName(e->fontName, t.fontName);
    e->fontFlags = t.fontFlags;
    e->fontSize = t.fontSize;
}

// While the project is cached for export, the exported variable list also
// names each shown cell as the page asks for it: the row index container
// in place of the index. Such a name has no address of its own.
void registerShownCells(const std::string &prefix, const std::string &suffix, bool indexed) {
    const CdsTable &t = *cds_table;
    char first[kNameSize], tcrText[64] = "";
    int64_t fields[4];
    // The type text comes from the first element and serves the other rows too, since the elements
    // of an array share one type. It stays empty for a variable without an index.
    if (indexed && elementName(first, prefix.c_str(), t.lowerBound, suffix.c_str()))
        elementFormat(first, fields, tcrText);
    for (int32_t r = 0; r < t.visibleRows; ++r)
        TCR_addHashContentForCodesys((prefix + rowText(r) + suffix).c_str(), nullptr, tcrText, t.lowerBound);
}

void resetForColumn(CdsSuperPainter *e) {
    // The reset comes first because it would wipe the font and colours set after it. The alarm
    // colour carries the selection colour to decorateCellRepaints.
    CDS_resetSuperPainter(e, 0);
    takeTableFont(e);
    e->accessBits = 0;
    e->fillColor = static_cast<Color>(0xFFFFFF);
    e->fillAlarmColor = static_cast<Color>(cds_table->selectionColour);
}

// A column: one text field per visible row showing the array element of
// that row, and a header button.
void writeColumn(CdsSuperPainter *e) {
    CdsTable &t = *cds_table;
    CdsTableColumn &c = t.column;
    // columnList scaled the sizes held in the table info; the size read from this column's own tag
    // is a separate value and goes through the group here.
    if (e->cdsGroup != nullptr) CDSGROUP_setWidthInt(&c.size, e->cdsGroup);
    const long long width = static_cast<long long>(c.size) + 1;
    const bool scrolling = t.scrolledColumns > 0;
    const int n = tableNo();
    // Makes position and width depend on the column index container through the tables written by
    // initialContainers. It is called once for the cells and once for the header, because the
    // reset between them drops the entries.
    auto scrollEntries = [&] {
        e->noCorrection = scrolling ? 1 : 0;
        if (!scrolling) return;
        const std::string at = "[@COFF_$BS12_tblColInd." + std::to_string(n) + "@]";
        CDS_addExpressionEntry(&e->xPos, ("$BS12_tblHSxOff" + at + "." + std::to_string(n)).c_str(), 103);
        CDS_addExpressionEntry(
            &e->widthOffset,
            ("$BS12_tblHSwOff" + at + "[" + std::to_string(t.columnIndex) + "]." + std::to_string(n)).c_str(), 103);
    };
    if (t.noRows == 0) {
        const bool templ = c.isTemplate != 0;
        scrollEntries();
        e->actionDecorator = CdsDecorator{2, decorateCellActions, nullptr};
        if (!templ) e->repaintDecorator = CdsDecorator{1, decorateCellRepaints, nullptr};
        char variable[96];
        copyName(variable, c.variable);
        CDS_toLower(variable);
        // The variable is split around the first "index". "plc.arr[index].x" gives prefix
        // "plc.arr[" and suffix "].x", and row 2 of table 1 then shows
        // "plc.arr[2+@COFF_$BS12_tblRowInd.1@].x".
        const char *index = std::strstr(variable, "index");
        const std::string prefix = index != nullptr ? std::string(variable, static_cast<size_t>(index - variable)) : variable;
        const std::string suffix = index != nullptr ? std::string(index + 5) : "";
        if (index != nullptr) CDS_registerArrayRows(prefix.c_str(), suffix.c_str(), t.lowerBound, t.rowCount);
        if (Pevrix.projectCacheMode == kExportCacheMode && variable[0] != '\0')
            registerShownCells(prefix, suffix, index != nullptr);
        // With a header row the cells start rowSize - 1 lower, so that the first row overlaps the
        // header by one, as the rows overlap each other.
        CDS_setFrame(e, c.x, static_cast<long long>(t.y) + ((t.flags & 2) != 0 ? t.rowSize - 1 : 0), width, t.rowSize);
        if (e->cellLineMode == 0 && (e->xPos.head != nullptr || e->yPos.head != nullptr))
            CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(e);
        // A plain column takes alignment and font from the table, while a template keeps its own.
        // Its font height goes through the group only if it differs from the table's, which was
        // stored after the group mapping.
        if (!templ) {
            e->textAlignment = t.textAlignment;
            takeTableFont(e);
        } else if (e->cdsGroup != nullptr && e->fontSize != t.fontSize) {
            CDSGROUP_setHeight(&e->fontSize, e->cdsGroup);
        }
        if (e->fontSize == 3) e->fontSize = 12;
        if (!templ) {
            // The cells of a plain column share one evaluation, done before the loop; a template
            // is evaluated once per row inside it.
            CDS_emitAllExpressionsIfNeccessary(0);
            copyName(e->format, "%s");
        }
        e->textKind = templ && e->textKind != 0 ? e->textKind : 1;
        e->accessBits |= t.accessBits;
        CDS_preparePainterForEmit();
        for (int32_t r = 0; r < t.visibleRows; ++r) {
            // rowText and the cell decorators read the row from this global while the painter is
            // being emitted, so it has to be set before the emit call. It goes back to 0 after the
            // loop.
            cds_currentTableRow = r;
            if (templ) {
                // Each cell evaluates the template's expressions for its own
                // row; the lists stay for the next one.
                e->cellHide = 1;
                ++e->cellNumber;
                CDS_emitAllExpressionsIfNeccessary(1);
            } else {
                copyName(e->text, (prefix + rowText(r) + suffix).c_str());
            }
            CODESYSTEQWRITER_emitTextfieldPainter(e);
            e->y = CDS_clamp16(static_cast<long long>(e->y) + t.rowSize - 1);
        }
        cds_currentTableRow = 0;
        e->actionDecorator = CdsDecorator{0, nullptr, nullptr};
        e->repaintDecorator = CdsDecorator{0, nullptr, nullptr};
    }
    if ((t.flags & 2) != 0 && t.noRows == 0) {
        // The header reuses the record after the cells, so it has to shed their text, expressions
        // and decorators first. Font, access bits and scroll entries are then put back, with the
        // read-only bits left out.
        CDS_resetSuperPainter(e, 0);
        takeTableFont(e);
        e->accessBits |= t.accessBits & ~kReadOnlyBits;
        scrollEntries();
        CDS_setFrame(e, c.x, t.y, width, t.rowSize);
        CODESYSCONV_handleTableHeaderText(c.text, static_cast<int>(t.columnIndex));
        e->filled = 1;
        e->fillColor = kInterior;
        e->buttonFrame = 1;
        const uint8_t alignment = e->textAlignment;
        if (c.isTemplate != 0 && c.useColumnAlignment == 0) e->textAlignment = t.textAlignment;
        CODESYSTEQWRITER_emitButtonPainter(e);
        e->textAlignment = alignment;
    }
    // The next column starts one short of this one's width, so neighbours share a border line: a
    // size of 100 is drawn 101 wide and moves x by 100.
    c.x = clamp32(static_cast<long long>(c.x) + width - 1);
    ++t.columnIndex;
    resetForColumn(e);
}

// The first column: an empty header button, then one button per visible
// row showing the array index of that row.
void firstColumn(CdsSuperPainter *e, int32_t &columnX) {
    const CdsTable &t = *cds_table;
    e->textAlignment = 3;
    e->buttonFrame = 1;
    long long y = t.y;
    auto frame = [&](long long top) {
        CDS_setFrame(e, columnX, top, t.firstColumnWidth, t.rowSize);
    };
    if ((t.flags & 2) != 0) {
        frame(y);
        e->textKind = 3;
        e->text[0] = '\0';
        CODESYSTEQWRITER_emitButtonPainter(e);
        y += t.rowSize - 1;
    }
    for (int32_t r = 0; r < t.visibleRows; ++r) {
        frame(y);
        e->textKind = 2;
        // The row index container starts at the lower bound, so the top button first shows the
        // lower bound and not 0.
        copyName(e->text, rowText(r).c_str());
        CODESYSTEQWRITER_emitButtonPainter(e);
        y += t.rowSize - 1;
    }
    columnX = clamp32(static_cast<long long>(columnX) + t.firstColumnWidth - 1);
}

// Runs at the opening column-list tag and needs the table's own settings to have been read by
// then. Scaling by the group comes before measuring, since visible rows and scrolled columns are
// counted in scaled sizes, and the table number is raised before any container is named.
void columnList(CdsSuperPainter *e) {
    CdsTable &t = *cds_table;
    t.firstColumnWidth = (t.flags & 1) != 0 ? 40 : 0;
    nextTableInfo();
    if (e->cdsGroup != nullptr) {
        CDS_mapElementToGroup(e, e->cdsGroup);
        CDSGROUP_setWidthInt(&t.firstColumnWidth, e->cdsGroup);
        // The group functions used here work on 16-bit values, so the sizes pass through clamped
        // copies and are written back afterwards.
        int16_t rowSize = CDS_clamp16(t.rowSize), sliderHeight = CDS_clamp16(t.horizontalSliderHeight),
                sliderWidth = CDS_clamp16(t.verticalSliderWidth);
        CDSGROUP_setHeight(&rowSize, e->cdsGroup);
        CDSGROUP_setHeight(&sliderHeight, e->cdsGroup);
        CDSGROUP_setWidth(&sliderWidth, e->cdsGroup);
        t.rowSize = rowSize;
        t.horizontalSliderHeight = sliderHeight;
        t.verticalSliderWidth = sliderWidth;
        scaleColumnSizesInTableInfo(e->cdsGroup);
    }
    if (myCodesys != nullptr) ++myCodesys->tableNo;
    cds_currentTableNr = tableNo();
    t.x = e->x;
    t.y = e->y;
    t.w = e->width;
    t.h = e->height;
    // Access bits, font and alignment are kept in the table because the record is reset for each
    // column and would lose them.
    t.accessBits = e->accessBits;
    copyName(t.fontName, e->fontName);
    t.fontFlags = e->fontFlags;
    t.fontSize = e->fontSize;
    t.textAlignment = e->textAlignment;
    t.noRows = t.rowSize < 1 ? 1 : 0;
    if (t.noRows != 0) {
        err_append_int(0, "CoDeSys: table row size %d\n", t.rowSize);
        t.visibleRows = 0;
        t.verticalSliderWidth = t.horizontalSliderHeight = 0;
    } else {
        // A height of 200 and a row size of 20 with a header give 200 / 20 - 1 = 9 rows. The row
        // size then becomes 21, and since rows advance by rowSize - 1 they still sit 20 apart
        // while overlapping by one. If the array has no more rows than fit, the count drops to the
        // array's and the vertical bar goes away.
        t.visibleRows = t.h / t.rowSize - ((t.flags & 2) != 0 ? 1 : 0);
        if (t.visibleRows < 0) t.visibleRows = 0;
        t.rowSize = clamp32(static_cast<long long>(t.rowSize) + 1);
        if (t.rowCount <= static_cast<uint32_t>(t.visibleRows)) {
            t.visibleRows = static_cast<int32_t>(t.rowCount);
            t.verticalSliderWidth = 0;
        }
    }
    const std::vector<int32_t> sizes = columnSizes();
    t.scrolledColumns = t.noRows != 0 ? 0 : scrolledColumns(t, sizes);
    // Every scroll position needs an offset per column, all set when the
    // page is shown: beyond a few thousand the page would not load.
    if (static_cast<uint64_t>(t.scrolledColumns + 1) * sizes.size() > kMaxColumnOffsets) {
        err_append_int(0, "CoDeSys: table has too many columns to scroll: %d\n", static_cast<int>(sizes.size()));
        // The table is still written, but with 0 scrolled columns it gets no offsets, no scroll
        // entries and no horizontal bar. The limit is reached, and still accepted, at 63 scrolled
        // columns out of 64: 64 * 64 = 4096.
        t.scrolledColumns = 0;
    }
    // A height of 0 lets endTable run the vertical bar down to the table's lower edge.
    if (t.scrolledColumns == 0) t.horizontalSliderHeight = 0;
    e->filled = 1;
    e->fillColor = kInterior;
    e->accessBits = t.accessBits & ~kReadOnlyBits;
    CODESYSTEQWRITER_emitRectanglePainter(e);
    if (t.noRows != 0) return;
    const auto init = initialContainers(t, sizes);
    CODESYSTEQWRITER_emitBeginEventPainter(static_cast<int>(init.size()), t.x, t.y);
    for (const auto &[name, value] : init) CODESYSTEQWRITER_emitInitContainer(name.c_str(), std::to_string(value).c_str());
    CODESYSTEQWRITER_emitEndEventPainter();
    t.columnX = t.x;
    CDS_resetSuperPainter(e, 0);
    takeTableFont(e);
    e->accessBits = t.accessBits & ~kReadOnlyBits;
    e->filled = 1;
    e->fillColor = kInterior;
    e->border = 1;
    e->height = CDS_clamp16(t.rowSize);
    if ((t.flags & 1) != 0) firstColumn(e, t.columnX);
    t.column.x = t.columnX;
    resetForColumn(e);
}

void emitTableBar(CdsSuperPainter *e, CdsScrollbar &bar, long long x, long long y, long long w, long long h) {
    CDS_setFrame(e, x, y, w, h);
    bar.x = e->x;
    bar.y = e->y;
    bar.w = e->width;
    bar.h = e->height;
    CDS_nextScrollbarElement(e);
    // No group is passed because columnList has already scaled the table's geometry; a group here
    // would scale the bar a second time. The frame travels in the record, from which the bar's own
    // copy is filled again.
    CDS_emitScrollbar(e, &bar, nullptr);
}

// The scroll bars: rows scroll with a vertical bar whose bounds run
// backwards (the first row at the top), columns with a horizontal one.
void endTable(CdsSuperPainter *e) {
    const CdsTable &t = *cds_table;
    if (t.noRows != 0) return;
    e->accessBits = t.accessBits;
    const bool vertical = static_cast<uint32_t>(t.visibleRows) < t.rowCount;
    const bool horizontal = t.scrolledColumns > 0;
    if (vertical) {
        CdsScrollbar bar{};
        copyName(bar.tapVariable, numbered("$BS12_tblRowInd").c_str());
        bar.tapInfoType = 5;
        bar.upper = t.lowerBound;
        // This is the last index that can stand in the top row. With lower bound 1, 100 rows and 9
        // visible it is 1 + 100 - 9 = 92, and the rows then show 92 to 100. A vertical bar has its
        // upper bound at the top, hence the swapped ends.
        bar.lower = clamp32(static_cast<long long>(t.lowerBound) + t.rowCount - t.visibleRows);
        bar.horizontal = 0;
        emitTableBar(e, bar, static_cast<long long>(t.x) + t.w - t.verticalSliderWidth, t.y, t.verticalSliderWidth,
                     static_cast<long long>(t.h) - t.horizontalSliderHeight);
    }
    if (horizontal) {
        CdsScrollbar bar{};
        copyName(bar.tapVariable, numbered("$BS12_tblColInd").c_str());
        bar.tapInfoType = 5;
        bar.lower = 0;
        // The bar's value is the number of leading columns scrolled away, which is also the index
        // into the offset tables, so it must not exceed the last entry written there.
        bar.upper = clamp32(t.scrolledColumns);
        bar.horizontal = 1;
        emitTableBar(e, bar, t.x, static_cast<long long>(t.y) + t.h - t.horizontalSliderHeight,
                     static_cast<long long>(t.w) - t.verticalSliderWidth, t.horizontalSliderHeight);
    }
    if (vertical && horizontal) {
        CDS_setFrame(e, static_cast<long long>(t.x) + t.w - t.verticalSliderWidth,
                     static_cast<long long>(t.y) + t.h - t.horizontalSliderHeight,
                     static_cast<long long>(t.verticalSliderWidth) - 1,
                     static_cast<long long>(t.horizontalSliderHeight) - 2);
        // Set again because the arrows of the scroll bars gave the record a black fill.
        e->fillColor = kInterior;
        e->filled = 1;
        e->border = 0;
        CODESYSTEQWRITER_emitRectanglePainter(e);
    }
}

} // namespace

void CDS_registerArrayRows(const char *prefix, const char *suffix, int32_t lowerBound, uint32_t rowCount) {
    char first[kNameSize], second[kNameSize];
    const std::string variable = std::string(prefix) + "index" + suffix;
    if (!elementName(first, prefix, lowerBound, suffix) || !elementName(second, prefix, int64_t{lowerBound} + 1, suffix)) {
        err_append(0, "CoDeSys: table variable too long: %s\n", variable.c_str());
        return;
    }
    int64_t a0[4], a1[4];
    char tcrText[64];
    elementFormat(first, a0, tcrText);
    addressOf(TCR_getTcrPointerWithSymbol(second), a1);
    // The first two elements are looked up, and the distance between their second address fields
    // gives the step for the rest, which is why the loop starts at 2. Fields of 100 and 104 give a
    // step of 4, so the element at i = 5 gets 100 + 4 * 5 = 120. With fewer than three rows
    // nothing is added.
    const int64_t stride = a1[1] - a0[1];
    const int size = static_cast<int>(a0[2]), type = static_cast<int>(a0[3]);
    for (uint64_t i = 2; i < rowCount; ++i) {
        char name[kNameSize];
        if (!elementName(name, prefix, int64_t{lowerBound} + static_cast<int64_t>(i), suffix)) {
            err_append(0, "CoDeSys: table variable too long: %s\n", variable.c_str());
            return;
        }
        char address[96];
        std::snprintf(address, sizeof address, "%" PRId64 ",%" PRId64 ",%d,%d", a0[0],
                      a0[1] + stride * static_cast<int64_t>(i), size, type);
        if (TCR_addHashContentForCodesys(name, address, tcrText, lowerBound) == nullptr) return;
    }
}

void CDS_addToTCR(char *text, int marker) {
    if (text == nullptr || cds_table == nullptr || marker < 0) return;
    const size_t length = std::strlen(text);
    // The marker position is rejected if ten characters do not fit behind it. For
    // "plc.arr[$rowconst$].x" the position is 8, which gives prefix "plc.arr[" and suffix "].x";
    // the text itself is not changed.
    if (static_cast<size_t>(marker) + kMarkerLength > length) return;
    const std::string prefix(text, static_cast<size_t>(marker));
    const std::string suffix(text + marker + kMarkerLength);
    CDS_registerArrayRows(prefix.c_str(), suffix.c_str(), cds_table->lowerBound, cds_table->rowCount);
}

// The table's background, its initial containers and its scroll bars are
// written; its cells are not yet.
int CODESYSCONV_openTagTable(UxmlContext *, const char *tag) {
    if (cds_table != nullptr && g_templateDepth > 0) {
        if (!begins(tag, "element")) return 1; // the template's own tags
        ++g_templateDepth;
        return 0;
    }
    // Only the outermost array-table allocates. One met while a table is open fails this test and
    // is handled below as a template, so it cannot replace the table being read.
    if (cds_table == nullptr && begins(tag, "element type=\"array-table\"")) {
        cds_table = static_cast<CdsTable *>(std::calloc(1, sizeof(CdsTable)));
        g_templateDepth = 0;
        return 0;
    }
    if (begins(tag, "element")) { // a template, also a table inside a table
        ++g_templateDepth;
        if (cds_table != nullptr) {
            // The alignment is cleared for the first template element of a column only, so that a
            // later one does not wipe what the template has set.
            if (cds_table->column.isTemplate == 0 && SuperPainter != nullptr) SuperPainter->textAlignment = 0;
            cds_table->column.isTemplate = 1;
        }
    } else if (cds_table != nullptr && std::strcmp(tag, "column") == 0) {
        // The new column starts from zeroed fields, but its position was worked out by columnList
        // or by the column before it and has to survive.
        const int32_t x = cds_table->column.x;
        cds_table->column = CdsTableColumn{};
        cds_table->column.x = x;
    } else if (cds_table != nullptr && SuperPainter != nullptr && begins(tag, "column-list"))
        columnList(SuperPainter);
    return 0;
}

namespace {

// Every "$colconst$" becomes the column index. The index is never longer
// than the marker, so the text only shrinks.
void replaceColumnConstant(char *text, uint32_t column) {
    static constexpr char kColConst[] = "$colconst$";
    // A 32-bit column number has at most ten digits, the length of the marker. In column 3
    // "a[$colconst$]" becomes "a[3]".
    const std::string number = std::to_string(column);
    std::string out;
    const char *p = text;
    for (const char *hit; (hit = std::strstr(p, kColConst)) != nullptr; p = hit + kMarkerLength) {
        out.append(p, static_cast<size_t>(hit - p));
        out += number;
    }
    if (p == text) return;
    out += p;
    std::memcpy(text, out.c_str(), out.size() + 1);
}

} // namespace

int CODESYSCONV_setTagContentTable(UxmlContext *, const char *content) {
    CdsTable *t = cds_table;
    if (t == nullptr || content == nullptr) return 0;
    const char *tag = CDS_getTagName(0);
    if (tag == nullptr) return 0;
    if (g_templateDepth > 0) {
        // The page pass hands its own writable content buffer.
        if (begins(tag, "placeholder")) replaceColumnConstant(const_cast<char *>(content), t->columnIndex);
        return 1;
    }
    static constexpr struct {
        const char *name;
        uint8_t bit;
    } kFlags[] = {{"has-first-column", 1}, {"has-first-row", 2}, {"has-force-select-row", 4}, {"has-force-select-column", 8}};
    for (const auto &f : kFlags)
        if (begins(tag, f.name)) {
            t->flags = static_cast<uint8_t>(CDS_isTrue(content) != 0 ? t->flags | f.bit : t->flags & ~f.bit);
            return 0;
        }
    if (begins(tag, "row-count")) {
        t->rowCount = static_cast<uint32_t>(std::strtoul(content, nullptr, 10));
    } else if (begins(tag, "lower-column-bound")) {
        readDecimal(content, t->lowerColumnBound);
    } else if (std::strncmp(tag, "lower-bound", 11) == 0) {
        readDecimal(content, t->lowerBound);
    } else if (begins(tag, "row-size")) {
        readDecimal(content, t->rowSize);
    } else if (begins(tag, "slider-size")) {
        readDecimal(content, t->horizontalSliderHeight);
        // One slider size serves both bars; columnList later sets either to 0 when its bar is not
        // needed.
        t->verticalSliderWidth = t->horizontalSliderHeight;
    } else if (begins(tag, "column-size")) {
        readDecimal(content, t->column.size);
    } else if (begins(tag, "column-text")) {
        copyName(t->column.text, content);
    } else if (begins(tag, "use-column-alignment")) {
        t->column.useColumnAlignment = CDS_isTrue(content) != 0 ? 1 : 0;
    } else if (begins(tag, "selection-color")) {
        int r = 0, g = 0, b = 0;
        // The colour is taken only if three numbers are read; otherwise the old one stays. Red
        // goes into the lowest byte, so "255,128,0" becomes 0x0080FF.
        if (std::sscanf(content, "%d,%d,%d", &r, &g, &b) == 3)
            t->selectionColour = static_cast<uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
    } else if (begins(tag, "expr-table-var") ||
               (begins(tag, "placeholder") && begins(CDS_getTagName(2), "expr-table-var"))) {
        copyName(t->variable, content);
    } else if (begins(tag, "placeholder") && begins(CDS_getTagName(2), "expr-column-var")) {
        copyName(t->column.variable, content);
    } else if (begins(tag, "var") && (begins(CDS_getTagName(2), "expr-x-selection") || begins(CDS_getTagName(2), "expr-y-selection"))) {
        char(&out)[96] = begins(CDS_getTagName(2), "expr-x-selection") ? t->xSelection : t->ySelection;
        copyName(out, content);
        CDS_toLower(out);
        CDS_removeLeadingPoint(out);
    } else {
        return 1; // the element record's own tags
    }
    return 0;
}

int CODESYSCONV_closeTagTable(UxmlContext *, const char *tag) {
    // The bars are written when the column list ends, after the cells, because by then the columns
    // inside it have been emitted.
    if (g_templateDepth == 0 && cds_table != nullptr && SuperPainter != nullptr && begins(tag, "column-list")) {
        endTable(SuperPainter);
        return 0;
    }
    if (g_templateDepth == 0 && cds_table != nullptr && SuperPainter != nullptr && std::strcmp(tag, "column") == 0) {
        writeColumn(SuperPainter);
        return 0;
    }
    // The name must end after "element" or be followed by a space, so a longer tag name with the
    // same beginning neither lowers the template depth nor ends the table.
    const bool element = begins(tag, "element") && (tag[7] == '\0' || tag[7] == ' ');
    if (g_templateDepth > 0) {
        if (!element) return 1; // the template's own tags
        --g_templateDepth;
        return 0;
    }
    if (!element) return 0;
    std::free(cds_table);
    cds_table = nullptr;
    return 2;
}
