/*
 * Shows the text of a file or of another data source as a table with columns or as a word-wrapped
 * notepad, and lets the user scroll, select rows and edit the content. Each draw evaluates the
 * repaints anew, parses the source into the layout, aligns the selection with the action
 * destinations and then paints the rows. Presses and keys work on the top row, selected row and
 * layout that the last draw left behind. Selection actions write the chosen index or text out, and
 * a later draw reads the index back. Navigation saves the position for Escape, and an edit goes
 * through the keypad, whose confirmation arrives as a message.
 */
#include "editor/graphics/fileviewer.h"

#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/font.h"
#include "editor/graphics/fvtext.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/scroller.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/container.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/html5_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSelection = 31;

// The object must be the first member, as viewerOf casts between the two pointer types. The record
// lives as long as the page object and carries state from one message to the next.
struct FileViewer {
    VadObject object;
    MPainter painter;
    uint32_t viewFlags;
    FvLayout layout;
    int16_t displayedRows;
    // Relative to topRow, with -1 for no selection: topRow 10 and selectedRow 2 mean content row
    // 12. Code that moves topRow has to recompute it to keep the same row selected.
    int16_t selectedRow;
    int16_t textWidth;
    uint8_t selectionCount;
    uint8_t linesPerRow;
    uint8_t frameWidth;
    uint8_t initialised;
    // Holds absolute content rows, unlike selectedRow, so the marks survive scrolling. Only the
    // first selectionCount entries are valid.
    uint16_t selection[kMaxSelection];
    int32_t topRow;
    int32_t savedTopRow;
    ScrollerRecord scroller;
    // Is -1 while the viewer does not navigate; any other value means that it has taken the
    // navigation keys and must give them back.
    int32_t navigationMark;
    char text[256];
    int32_t reloadPeriod;
    // Counts the draws that had a content source; the reload period is measured in these draws,
    // not in time.
    uint32_t drawCounter;
    char fileName[256];
    // Exactly fits "_FV", at most four digits and the terminator, which is why resolveFile takes
    // the index modulo 10000.
    char copyName[8];
    int32_t openFile;
    int32_t savedSelectedRow;
    uint8_t found;   // the last parse opened the file
    uint8_t editing; // the keypad edits this viewer's content source
};

constexpr int32_t kClassCode = 103;
constexpr uint32_t kGridRow = 16, kNotepad = 32, kMulti = 64, kRaw = 128;
constexpr uint16_t kKindEditable = 3, kKindIndex = 6, kKindText = 7, kKindCell = 10;
constexpr int kTypePpo = 1, kTypeFile = 4, kTypePasswordPpo = 9;
constexpr uint8_t kFilled = 0x01, kFrame = 0x02, k3D = 0x20, kCyclic = 0x40;
constexpr Color kFocusFill = 0x00FF00;
constexpr Color kButtonGrey = 0xD3D3D3;
constexpr int kDrawLine = 8192;

enum : uint16_t {
    R_HIDE = 2,
    R_EDIT_SOURCE = 5,
    R_GRID_ROW = 10,
    R_GRID_COL = 11,
    R_SCROLLER = 12,
    R_RELOAD = 28,
    R_TOUCH_SCROLLER = 29,
    R_LINE_COLOUR = 38,
    R_FILL_COLOUR = 39,
    R_OUTLINE = 40,
    R_INTERIOR = 41,
    R_FONT = 42,
    R_3D = 44,
    R_MULTI = 48,
    R_SELECTION_SOURCE = 49,
    R_NOTEPAD = 50,
    R_HIDE2 = 51,
    R_OFFSET_X = 52,
    R_OFFSET_HEIGHT = 55,
    R_LINES_PER_ROW = 57,
    R_TEXT_COLOUR = 62,
    R_RAW = 69,
    R_LINE_WIDTH = 84,
    R_INNER_FILL = 89,
    R_LINE_STYLE = 92,
};

FileViewer *viewerOf(VadObject *object) { return reinterpret_cast<FileViewer *>(object); }
const FileViewer *viewerOf(const VadObject *object) { return reinterpret_cast<const FileViewer *>(object); }
FileViewer *viewerAt(int16_t index) { return viewerOf(OB_Get_Pointer(index)); }

// Out-of-range values stick to the nearest 16-bit limit instead of wrapping to the other sign.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
bool holds(const RmaAction &a) { return CO_evaluateLogicCondition(&a.condition) != 0; }
bool isSelectionKind(uint16_t kind) { return kind == kKindIndex || kind == kKindText || kind == kKindCell; }

bool disabled(FileViewer *v) {
    return v->painter.actions != nullptr && AC_isDisabled(&v->object, v->painter.actions, v->painter.nActions) != 0;
}
// Looks at conditions as they are now, so the same viewer can be selectable at one draw and only
// scrollable at the next.
bool hasSelectionActions(const FileViewer *v) {
    for (int i = 0; i < v->painter.nActions && v->painter.actions != nullptr; ++i)
        if (isSelectionKind(v->painter.actions[i].kind) && holds(v->painter.actions[i])) return true;
    return false;
}

// The content source: the last holding edit-source repaint, or null.
const VadInfo *contentSource(const FileViewer *v) {
    const VadInfo *source = nullptr;
    for (int i = 0; i < v->painter.nRepaints && v->painter.repaints != nullptr; ++i) {
        const RrpRepaint &r = v->painter.repaints[i];
        // No early exit: a later holding repaint replaces an earlier one, the same choice
        // FV_drawObj makes with editSource.
        if (r.kind == R_EDIT_SOURCE && CO_evaluateLogicCondition(&r.condition) != 0) source = &r.source;
    }
    return source;
}

// The text of a non-file source: in place, or read into the record.
const char *sourceText(FileViewer *v, const VadInfo &source) {
    // A source without direct access is read into v->text, so the returned pointer is good only
    // until the record's text is next overwritten. A caller that goes on to call other viewer
    // functions should copy it first.
    const char *inPlace = RW_getSourcePtr(source.value.text, source.type);
    if (inPlace != nullptr) return inPlace;
    RW_readSource(v->text, source.value.text, source.type);
    return v->text;
}

void resetSelection(FileViewer *v) {
    v->selectedRow = -1;
    // The reset marker makes the next synchronise treat a stored index as new, even if it equals
    // the one applied before.
    v->layout.lastSyncIndex = FV_SYNC_RESET;
    v->selectionCount = 0;
}

void initParameter(FileViewer *v, bool full) {
    FV_resetLayout(&v->layout);
    if (!full) return;
    resetSelection(v);
    v->navigationMark = -1;
    v->topRow = 0;
    // The row count depends on the object's height and font, the frame width and the lines per
    // row, so those have to be set before a full initialisation.
    v->displayedRows = clamp16(FV_getNrOfRowDisplayed(&v->object));
}

void itemOf(FileViewer *v, char *out, int row, int column) {
    // Emptied first, so a viewer without a content source gives an empty text and not the caller's
    // old buffer.
    out[0] = '\0';
    const VadInfo *source = contentSource(v);
    if (source == nullptr) return;
    if (source->type == kTypeFile)
        FV_getItemAtFile(&v->layout, v->fileName, out, row, column);
    else
        FV_getItemAtText(&v->layout, sourceText(v, *source), (v->viewFlags & kRaw) != 0, out, row, column);
}

// Columns: the width in percent of column i.
int columnWidth(const FvLayout &layout, int i) {
    const int start = layout.columnStarts[i];
    int end = 100;
    for (int k = 0; k < layout.columnCount; ++k) {
        const int s = layout.columnStarts[k];
        if (k != i && s > start && s <= 100 && s < end) end = s;
    }
    return std::max(end - start, 0);
}

// The prefix is five characters followed by three decimal numbers, red in the lowest byte:
// "#sbc;255,0,0" gives 0x0000FF. If fewer than three numbers are read, the colour is left as it
// was. As the prefix must open the row, one row can set either the background or the text colour,
// not both.
bool colourPrefix(const std::string &row, const char *prefix, Color *colour) {
    if (row.compare(0, 5, prefix) != 0) return false;
    int r = 0, g = 0, b = 0;
    if (std::sscanf(row.c_str() + 5, "%d,%d,%d", &r, &g, &b) != 3) return false;
    *colour = static_cast<Color>((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
    return true;
}

bool inSelectionList(const FileViewer *v, int32_t row) {
    for (int i = 0; i < v->selectionCount; ++i)
        if (v->selection[i] == row) return true;
    return false;
}

// Measurements shared by the row painters of one draw. rowH is the height of a whole row and charH
// that of one text line, so they differ when a row has several lines.
struct Geometry {
    int x, y, width, height, fw, rowH, charH;
    Color line, fill, text;
};

std::string cut255(const std::string &text) {
    return text.substr(0, static_cast<size_t>(FV_utf8Cut(text.data(), static_cast<int>(text.size()), 255)));
}

// The lines of a cell on several lines: "\l" ends a line (the spaces after
// it are skipped); words join while the line stays narrower than the cell
// less one pixel, a wider single word standing alone.
std::vector<std::string> cellLines(FontEntry *font, const std::string &field, int cellW, size_t maxLines) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from <= field.size() && lines.size() < maxLines) {
        const size_t to = field.find("\\l", from);
        const std::string piece = field.substr(from, to == std::string::npos ? std::string::npos : to - from);
        // Setting from past the end stops the loop. A field that ends in "\l" leaves from equal to
        // the size, so one more empty line follows; likewise an empty field yields one empty line.
        from = to == std::string::npos ? field.size() + 1 : to + 2;
        while (from < field.size() && field[from] == ' ') ++from;
        std::string shown;
        size_t at = 0;
        while (at < piece.size()) {
            const size_t space = piece.find(' ', at);
            const std::string word = piece.substr(at, space == std::string::npos ? std::string::npos : space - at);
            const std::string candidate = shown.empty() ? word : shown + " " + word;
            // The width is tested only when the line already has a word, so a word wider than the
            // cell is still taken and the loop moves on.
            if (!shown.empty() && FO_GetStringWidth(font, candidate.c_str()) >= cellW - 1) {
                lines.push_back(shown);
                shown = word;
            } else {
                shown = candidate;
            }
            at = space == std::string::npos ? piece.size() : space + 1;
        }
        lines.push_back(shown);
    }
    // One piece can wrap into more lines than allowed, since the outer loop checks the limit only
    // between pieces.
    if (lines.size() > maxLines) lines.resize(maxLines);
    return lines;
}

void drawCell(const FileViewer *v, const Geometry &g, const std::string &field, int cellX, int rowY, int cellW,
              Color colour) {
    if (cellW <= 0) return;
    // Both 0 and 1 lines per row mean a single unwrapped line; the cell splitting starts at 2.
    if (v->linesPerRow < 2) {
        G_DrawText(cut255(field).c_str(), cellX + 1, rowY, cellW - 2, g.charH, 0, colour);
        return;
    }
    int lineY = rowY;
    for (const std::string &line : cellLines(v->object.font, field, cellW, v->linesPerRow)) {
        // A line that would cross the lower frame is dropped along with the rest of the cell.
        if (lineY + g.charH > g.y + g.height - g.fw) break;
        if (!line.empty()) G_DrawText(cut255(line).c_str(), cellX + 1, lineY, cellW - 2, g.charH, 0, colour);
        lineY += g.charH;
    }
}

void drawRow(const FileViewer *v, const Geometry &g, std::string row, int r) {
    row.erase(std::remove(row.begin(), row.end(), '\r'), row.end());
    const int rowY = g.y + g.fw + r * g.rowH;
    Color colour = g.text, background = 0;
    // Painted before the selection bar, so a selected row covers its own background colour.
    if (colourPrefix(row, "#sbc;", &background)) G_FillRect(g.x + g.fw, rowY, v->textWidth, g.rowH, background);
    // r counts from the top of the view like selectedRow, while the multi-selection list holds
    // content rows, hence the added topRow.
    const bool selected = r == v->selectedRow || ((v->viewFlags & kMulti) != 0 && inSelectionList(v, v->topRow + r));
    if (selected) {
        G_FillRect(g.x + g.fw, rowY, v->textWidth, g.rowH, v->object.lineColor);
        colour = v->object.fillColor;
    } else {
        colourPrefix(row, "#sfc;", &colour);
    }
    size_t from = 0;
    for (int c = 0; c < FV_MAX_COLUMNS && from <= row.size(); ++c) {
        const size_t tab = row.find('\t', from);
        const std::string field = row.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
        // One past the size ends the loop after the last field, while a row ending in a tab still
        // gets its final empty field.
        from = tab == std::string::npos ? row.size() + 1 : tab + 1;
        if (c >= v->layout.columnCount) break;
        const int start = v->layout.columnStarts[c];
        if (start == -1) break;
        // A column starting beyond 100 percent is not drawn but still uses up its field, so the
        // later fields stay in their own columns.
        if (start > 100) continue;
        // The start is a percentage of the text width: 30 percent of 200 pixels puts the cell 60
        // pixels in from the frame.
        const int cellX = g.x + g.fw + static_cast<int>(static_cast<int64_t>(start) * v->textWidth / 100);
        const int cellW = static_cast<int>(static_cast<int64_t>(v->textWidth) * columnWidth(v->layout, c) / 100);
        drawCell(v, g, field, cellX, rowY, cellW, colour);
    }
}

// The rows of a content, top row first; lines are the content's lines,
// lastOpen true when the last one had no LF.
void drawTable(FileViewer *v, const Geometry &g, const std::vector<std::string> &lines, bool lastOpen, bool text) {
    if (v->topRow < 0) v->topRow = 0;
    int32_t counted = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (FV_isPrintableLine(line.c_str()) == 0) continue;
        // In a file, an unterminated last line that is empty or begins with '#' is not a data row.
        // It must not be counted, or the shown rows would no longer match the content.
        if (!text && lastOpen && i + 1 == lines.size() && (line.empty() || line[0] == '#')) continue;
        // Only counted lines have a row number. With topRow 5 the seventh such line has number 6
        // and lands on view row 1; lines above the view give a negative r.
        const int32_t r = counted++ - v->topRow;
        if (r < 0) continue;
        // Two pixels of the last row may be missing. With rowH 20, height 104 and frame 2 there is
        // room for 100: row 4 needs 98 and is drawn, row 5 needs 118 and is not. The loop
        // continues instead of breaking because counted must cover all lines for the limit on
        // displayedRows below.
        if ((static_cast<int64_t>(r) + 1) * g.rowH - 2 > g.height - 2 * g.fw || r >= v->layout.rowCount) continue;
        drawRow(v, g, line, r);
    }
    if (text) v->displayedRows = clamp16(FV_getNrOfRowDisplayed(&v->object));
    if (counted < v->displayedRows) v->displayedRows = clamp16(counted);
    // Runs after the rows are painted, so a top row beyond the content is corrected for the next
    // draw.
    if (v->topRow >= v->layout.rowCount) v->topRow = std::max(v->layout.rowCount - 1, 0);
}

// One notepad line cut into visual lines; row counts the visual lines.
void drawNotepadLine(FileViewer *v, const Geometry &g, const std::string &line, int32_t *row, bool *full) {
    std::string rest = line;
    // Each turn takes one visual line off the front of rest, until the text or the room runs out.
    while (!*full) {
        std::string shown;
        char *start = rest.data();
        char *at = start;
        size_t used = 0;
        for (;;) {
            char separator = 0;
            // The word search gets a private copy, and only the offset of its result is carried
            // back to rest.
            std::string probe(at);
            char *brk = FV_getNextWord(probe.data(), &separator);
            const size_t wordLength = brk == nullptr ? probe.size() : static_cast<size_t>(brk - probe.data());
            const std::string word(at, wordLength);
            const std::string candidate = shown + word;
            // The word that no longer fits is not added to used, so it stays in rest and opens the
            // next visual line. The first word of a line is taken whatever its width.
            if (!shown.empty() && FO_GetStringWidth(v->object.font, candidate.c_str()) >= v->textWidth - 1) break;
            shown = candidate;
            used = static_cast<size_t>(at - start) + wordLength;
            if (brk == nullptr) break;
            at += wordLength;
            // A run of spaces is shown as one but consumed whole: "a   b" is drawn as "a b" if it
            // fits, and a wrapped line does not begin with the leftover spaces.
            if (*at == ' ') {
                shown += ' ';
                while (*at == ' ') ++at;
                used = static_cast<size_t>(at - start);
            }
        }
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        // Lines above the top row are wrapped and counted like the others but not drawn, because
        // their number is known only after wrapping.
        const int32_t r = *row - v->topRow;
        if (r >= 0) {
            const int y = g.y + g.fw + r * g.rowH;
            if (y + g.rowH >= g.y + g.height - g.fw) {
                *full = true;
                // The first line that does not fit is still counted. The row count therefore ends
                // one past the last drawn line when the content goes on, and does not give the
                // full length.
                ++*row;
                return;
            }
            G_DrawText(shown.c_str(), g.x + g.fw + 1, y, g.width - 2 * g.fw - 2, g.rowH, 0, g.text);
        }
        ++*row;
        // At least one byte is removed per turn, so the loop always comes to an end.
        rest.erase(0, std::max<size_t>(used, 1));
        if (rest.empty()) return;
    }
}

void drawNotepad(FileViewer *v, const Geometry &g, const std::vector<std::string> &lines, bool skipEmpty) {
    int32_t row = 0;
    bool full = false;
    for (const std::string &line : lines) {
        if (full) break;
        if (line.empty()) {
            // An empty line takes a visual row in a text source, while for files the caller asks
            // to skip it.
            if (!skipEmpty) ++row;
            continue;
        }
        drawNotepadLine(v, g, line, &row, &full);
    }
    v->layout.rowCount = row;
}

std::vector<std::string> fileLines(FileViewer *v, bool *lastOpen) {
    std::vector<std::string> lines;
    *lastOpen = false;
    const int handle = FV_openFile(v->fileName);
    if (handle <= 0) return lines;
    // Raw mode reads the bytes directly; otherwise the viewer's own reader is used.
    const FvReader read = (v->viewFlags & kRaw) != 0 ? RA_fileGetc : FV_fileGetChar;
    // One static buffer serves all viewers, so this function must not run twice at once. Each line
    // is copied into its own string before the next read.
    static char buffer[kDrawLine];
    for (int end = 0; end == 0;) {
        const int length = FV_readln(buffer, kDrawLine, handle, &end, read);
        // A file that ends right after a line feed adds no further line, and lastOpen stays false
        // for it.
        if (end != 0 && length == 0) break;
        lines.emplace_back(buffer, static_cast<size_t>(length));
        *lastOpen = end != 0;
    }
    FV_closeFile(handle);
    return lines;
}

std::vector<std::string> textLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t from = 0;
    // "a\n\nb\n" gives "a", "" and "b": empty lines inside the text are kept, but the final line
    // feed does not open another one. A carriage return before the feed is dropped.
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        std::string line = text.substr(from, to - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        from = to + 1;
    }
    return lines;
}

void writeCopyByte(int byte, void *context) { RA_filePutc(byte, *static_cast<int *>(context)); }

void resolveFile(FileViewer *v, const char *text, int16_t index) {
    if (Korvid_isRemoteFileServer() != 0 && std::strncmp(text, "RA://", 5) != 0) {
        // The scratch name is made once and then kept, so each reload writes the same file and
        // OBM_DELETE knows what to remove.
        if (v->copyName[0] == '\0')
            std::snprintf(v->copyName, sizeof v->copyName, "_FV%u", static_cast<unsigned>(index) % 10000u);
        int handle = RA_fileOpen(v->copyName, "w");
        if (handle > 0) {
            // For a name that is not allowed no byte is copied, yet the viewer still switches to
            // its scratch file.
            if (FV_isPageFileAllowed(text) != 0) RW_copySourceFile(writeCopyByte, &handle, text);
            RA_fileClose(handle);
        }
        safe_strncpy(v->fileName, v->copyName, sizeof v->fileName);
        return;
    }
    // A name that cannot be resolved becomes an empty string, so the previous file is not shown in
    // its place.
    const char *name = resolveInfoName(text);
    safe_strncpy(v->fileName, name != nullptr ? name : "", sizeof v->fileName);
}

void synchronise(FileViewer *v);

void afterParse(FileViewer *v) {
    // Without usable selection actions an old selection must not stay visible, so it is cleared
    // instead of synchronised.
    if (disabled(v) || !hasSelectionActions(v))
        resetSelection(v);
    else
        synchronise(v);
}

// Writes the selected row to the destination of each holding index, text or cell action, and
// returns how many took part. Callers read 0 as a sign that the viewer is not selectable at the
// moment.
int runSelectionActions(FileViewer *v) {
    if (disabled(v) || !hasSelectionActions(v)) return 0;
    const int32_t a = v->topRow + v->selectedRow;
    int ran = 0;
    char out[256];
    for (int i = 0; i < v->painter.nActions; ++i) {
        const RmaAction &action = v->painter.actions[i];
        if (!isSelectionKind(action.kind) || !holds(action)) continue;
        if (action.kind == kKindIndex) {
            // An index past the content is not written, but the action still counts as run.
            if (a < v->layout.rowCount) {
                char number[16];
                std::snprintf(number, sizeof number, "%i", static_cast<int>(a));
                RW_writeSource(number, action.destination.value.text, action.destination.type);
            }
        } else {
            // Column -1 is passed for a text action, and also for a cell action whose source holds
            // no number. The "%i" format also takes prefixed numbers, so "0x10" means column 16.
            int column = -1;
            if (action.kind == kKindCell) {
                char columnText[256] = "";
                RW_readSource(columnText, action.source.value.text, action.source.type);
                if (std::sscanf(columnText, "%i", &column) != 1) column = -1;
            }
            itemOf(v, out, a, column);
            RW_writeSource(out, action.destination.value.text, action.destination.type);
        }
        ++ran;
    }
    return ran;
}

// Takes over an index that something else wrote to an index action's destination. Without an index
// action it falls back on the viewer's own position.
void synchronise(FileViewer *v) {
    int32_t stored = v->topRow + v->selectedRow;
    bool any = false;
    for (int i = 0; i < v->painter.nActions && v->painter.actions != nullptr; ++i) {
        const RmaAction &a = v->painter.actions[i];
        if (a.kind != kKindIndex) continue;
        // The first index action replaces the own position with the last applied index. If all
        // destinations are empty the value then equals lastSyncIndex and nothing moves; among
        // filled ones the last action wins.
        if (!any) stored = v->layout.lastSyncIndex; // an empty text leaves the value
        any = true;
        char text[256] = "";
        RW_readSource(text, a.destination.value.text, a.destination.type);
        if (text[0] == '\0') continue;
        int value = -1;
        // Text that is no number counts as -1, which clears the selection below.
        stored = std::sscanf(text, "%i", &value) == 1 ? value : -1;
    }
    // Without this exit each draw would pull the view back to the selected row and undo the user's
    // scrolling.
    if (stored == v->layout.lastSyncIndex) return;
    if (v->displayedRows > v->layout.rowCount) v->displayedRows = clamp16(v->layout.rowCount);
    // An index beyond the end selects the last row: 12 in a content of 10 rows becomes 9. With no
    // rows it becomes -1 and takes the clearing branch.
    if (stored >= v->layout.rowCount) stored = v->layout.rowCount - 1;
    if (stored < 0) {
        v->topRow = 0;
        resetSelection(v);
    } else {
        v->topRow = std::clamp(v->topRow, 0, std::max(v->layout.rowCount - 1, 0));
        if (stored < v->topRow) v->topRow = stored;
        // Scrolls only as far as needed. With topRow 0, 5 displayed rows and index 7, topRow
        // becomes 3 and selectedRow 4.
        if (stored >= v->topRow + v->displayedRows) v->topRow = std::max(stored - v->displayedRows + 1, 0);
        v->selectedRow = clamp16(stored - v->topRow);
    }
    // Stored after resetSelection, which sets its own marker, and before the actions run, so the
    // same index is recognised as applied at the next draw.
    v->layout.lastSyncIndex = stored;
    runSelectionActions(v);
}

void startNavigation(FileViewer *v) {
    // Repeated starts are ignored; otherwise a second press would overwrite the position that
    // Escape is to restore.
    if (v->navigationMark != -1) return;
    const int16_t index = v->object.index;
    MP_takeNavigationKeys(index);
    v->object.focus = 1;
    if (v->selectedRow == -1 && hasSelectionActions(v)) FV_setSelectedIndex(&v->object, 0);
    // Saved after the first row may have been selected above, so Escape goes back to that row and
    // not to an empty selection.
    v->savedTopRow = v->topRow;
    v->savedSelectedRow = v->selectedRow;
    // With topRow at least 0 and selectedRow at least -1 the sum is never -1, so the mark cannot
    // be mistaken for the idle state.
    v->navigationMark = v->savedTopRow + v->selectedRow + 1;
}

void endNavigation(FileViewer *v) {
    // Cleared before the early return, because an edit must end even when no navigation is active.
    v->editing = 0;
    if (v->navigationMark == -1) return;
    v->navigationMark = -1;
    MP_giveBackNavigationKeys();
}

void incrementValue(FileViewer *v, int delta) {
    if (hasSelectionActions(v) && !disabled(v)) {
        if (v->layout.rowCount < 1) return;
        // The first step only enters the list: forward picks the first row, backward the last
        // visible page with its last row. With 20 rows and 5 displayed that is topRow 15 and
        // selectedRow 4.
        if (v->selectedRow == -1) {
            if (delta >= 0) {
                v->topRow = 0;
                v->selectedRow = 0;
            } else {
                v->topRow = std::max(v->layout.rowCount - v->displayedRows, 0);
                v->selectedRow = clamp16(std::max(v->displayedRows - 1, 0));
            }
            return;
        }
        // Works on the absolute row and stops at both ends without wrapping; the view then follows
        // by the smallest scroll.
        const int32_t target = std::clamp(v->topRow + v->selectedRow + delta, 0, v->layout.rowCount - 1);
        if (target < v->topRow) v->topRow = target;
        if (target >= v->topRow + v->displayedRows) v->topRow = std::max(target - v->displayedRows + 1, 0);
        v->selectedRow = clamp16(target - v->topRow);
        return;
    }
    v->topRow = std::clamp(v->topRow + delta, 0, std::max(v->layout.rowCount - 1, 0));
    // Pure scrolling asks for its own redraw, because the key handlers request one only when an
    // action ran.
    scheduleRedraw(1);
}

// Editable: a holding kind-3 action and nothing disabling the object.
bool FV_isNotePadMode(FileViewer *v) {
    bool editable = false;
    for (int i = 0; i < v->painter.nActions && v->painter.actions != nullptr; ++i)
        if (v->painter.actions[i].kind == kKindEditable && holds(v->painter.actions[i])) editable = true;
    return editable && !disabled(v);
}

bool isWritableContent(int type) {
    return type == kTypePpo || type == kTypePasswordPpo || type == 5 || type == 10 || type == kTypeFile;
}
bool isSecretContent(int type) { return type == kTypePasswordPpo || type == 10; }

// The whole current content when it fits the keypad's text (255 bytes);
// false for a longer one, which the keypad could only give back cut.
bool editableText(FileViewer *v, const VadInfo &source, char *out) {
    out[0] = '\0';
    if (isSecretContent(source.type)) return true; // a secret never reaches the keypad's text
    if (source.type == kTypeFile) {
        // A page never edits a file it could not show.
        if (FV_isPageFileAllowed(source.value.text) == 0 || FV_isPageFileAllowed(v->fileName) == 0) return false;
        const int handle = FV_openFile(v->fileName);
        // A missing file is written new; one that was shown but does not
        // open now (no handle free) is not replaced by an empty text.
        if (handle <= 0) return v->found == 0;
        int length = 0;
        // Up to 256 bytes are read, one more than allowed, which is how a content that is too long
        // is noticed. The terminator is written only once the length is known to be 255 or less.
        for (int c = RA_fileGetc(handle); c != -1 && length < 256; c = RA_fileGetc(handle))
            out[length++] = static_cast<char>(c);
        FV_closeFile(handle);
        // A zero byte would end the text early in the keypad, and confirming it would lose the
        // rest of the file.
        if (length > 255 || std::memchr(out, '\0', static_cast<size_t>(length)) != nullptr) return false;
        out[length] = '\0';
        return true;
    }
    const char *inPlace = RW_getSourcePtr(source.value.text, source.type);
    if (inPlace != nullptr) {
        if (std::strlen(inPlace) > 255) return false;
        safe_strncpy(out, inPlace, 256);
        return true;
    }
    RW_readSource(out, source.value.text, source.type);
    return true;
}

// Hands the content to the text keypad; its confirmation writes the edited
// text back to the content source. Limits and formats of an earlier field
// are cleared, so they never judge this text.
void FV_edit(FileViewer *v, const VadInfo &source) {
    // All refusals come before the first write, so a content that cannot be edited leaves the
    // keypad's destination and texts untouched.
    char text[256];
    if (source.value.text == nullptr || !isWritableContent(source.type)) return;
    if (!editableText(v, source, text)) return;
    safe_strncpy(keyPadDestinationName, source.value.text, sizeof keyPadDestinationName);
    keyPadDestinationType = source.type;
    TF_clearKeypadConversion();
    char index[12];
    std::snprintf(index, sizeof index, "%d", static_cast<int>(v->object.index));
    for (const char *name : {"_KEYPAD_MIN", "_KEYPAD_MAX", "_KEYPAD_FORMAT"}) HT_writeContainer(name, "");
    HT_writeContainer("_KEYPAD_TF_FOCUS", index);
    HT_writeContainer("_KEYPADORG", text);
    HT_writeContainer("_KEYPAD", text);
    HT_writeContainer("_KEYPOS", "0");
    v->editing = 1;
    // Written last, once the destination, the text and the editing mark that the confirmation
    // depends on are in place.
    HT_writeContainer("_KEYPAD_OPEN", "alphapad.vad");
}

// The last holding content source goes to the keypad; navigation starts.
void FV_EditTextAera(FileViewer *v) {
    if (const VadInfo *source = contentSource(v); source != nullptr) FV_edit(v, *source);
    startNavigation(v);
}

// The keypad's text applied to the content source, only while this
// viewer's edit is open and the keypad still writes to it: another field's
// keypad destination never receives the viewer's text.
void applyKeypadValue(FileViewer *v) {
    const VadInfo *source = contentSource(v);
    if (v->editing == 0 || source == nullptr || source->value.text == nullptr) return;
    if (keyPadDestinationType != source->type || std::strcmp(keyPadDestinationName, source->value.text) != 0) return;
    // v->text serves as the buffer here, so text obtained earlier from sourceText is lost.
    HT_readContainer("_KEYPAD", v->text);
    TF_SetValueFromKeyPad(v->text);
}

int32_t mouseDown(FileViewer *v, int16_t index, const int16_t *point) {
    VadObject *o = &v->object;
    if (point == nullptr || OB_checkMouseDnCoordinates(o, point) == 0) return -1;
    const int visible = RR_IsVisible(o, v->painter.repaints, v->painter.nRepaints);
    if (visible == 0) return -1;
    // Pressed buttons are drawn first, and a press on the scroller counts even when the object has
    // no selectable action. Elsewhere a visibility of 1 also needs a selectable object.
    const bool onScroller = SCROLLER_drawPressedButtons(&v->scroller, point[0], point[1]) != 0;
    if (visible <= 1 && !onScroller && MP_isSelectableObject(&v->painter, 0, nullptr) == 0) return -1;
    int ran = 0;
    if (SCROLLER_IsPressed(&v->scroller, point[0], point[1]) != 0) {
        int step = 0;
        if (SCROLLER_IsButtonUpPressed(&v->scroller, point[0], point[1], &step) == 0)
            SCROLLER_IsButtonDownPressed(&v->scroller, point[0], point[1], &step);
        // Steps of more than one line stand for a page and become the number of displayed rows,
        // with the sign kept: with 8 rows, 2 becomes 8 and -2 becomes -8.
        if (step > 1) step = v->displayedRows;
        if (step < -1) step = -v->displayedRows;
        incrementValue(v, step);
        scheduleRedraw(1);
        // Returns before the row selection, so a press on the scroller never selects the row
        // beside it.
        return index;
    }
    // Rows count from below the frame, as they are drawn.
    const int rowH = FV_getRowHeight(o);
    // With the object at y 100, a frame of 2 and rows of 20, a press at y 145 gives dy 43 and so
    // row 2. A press on the upper frame is negative and selects nothing.
    const int dy = point[1] - o->y - v->frameWidth;
    v->selectedRow = dy < 0 ? int16_t{-1} : clamp16(dy / rowH);
    if (v->selectedRow != -1 && (v->viewFlags & kMulti) != 0) {
        const int32_t a = v->topRow + v->selectedRow;
        int at = -1;
        for (int i = 0; i < v->selectionCount; ++i)
            if (v->selection[i] == a) at = i;
        // A second press on a marked row removes it and closes the gap, which keeps the order of
        // the others; FV_getSelectedIndex reports the first entry. When the list is full, a
        // further row is not added.
        if (at >= 0) {
            std::memmove(&v->selection[at], &v->selection[at + 1],
                         sizeof v->selection[0] * static_cast<size_t>(v->selectionCount - at - 1));
            --v->selectionCount;
        } else if (v->selectionCount < kMaxSelection) {
            v->selection[v->selectionCount++] = static_cast<uint16_t>(a);
        }
    }
    if (v->selectedRow != -1) {
        ran = runSelectionActions(v);
        // If no action took the row, the selection is withdrawn so that no bar appears on a viewer
        // that cannot select.
        if (ran == 0)
            v->selectedRow = -1;
        else
            scheduleRedrawFrom(index);
    }
    if (ran > 0) {
        ++nMouseDownActions;
        // Records the index the actions just wrote, so the next draw does not take it for a change
        // from outside.
        v->layout.lastSyncIndex = v->topRow + v->selectedRow;
        startNavigation(v);
    }
    return index;
}

int32_t mouseUp(FileViewer *v, int16_t index, const int16_t *point) {
    VadObject *o = &v->object;
    if (point == nullptr || OB_checkMouseUpCoordinates(o, point) == 0) return -1;
    const int visible = RR_IsVisible(o, v->painter.repaints, v->painter.nRepaints);
    if (visible == 0) return -1;
    // A release on the scroller ends here and cannot open the keypad.
    if (SCROLLER_inBound(&v->scroller, point[0], point[1]) != 0) {
        SCROLLER_resetPressedState(&v->scroller);
        return index;
    }
    // Editing starts on release, not on press, and only while an editing action holds and the
    // object is not disabled.
    if (FV_isNotePadMode(v)) FV_EditTextAera(v);
    SCROLLER_resetPressedState(&v->scroller);
    return visible > 1 ? index : -1;
}

} // namespace

// --- Geometry and selection -------------------------------------------------------------------

int FV_getRowHeight(const VadObject *object) {
    const FileViewer *v = viewerOf(object);
    int64_t h = FO_GetCharHeight(object->font);
    if (v->linesPerRow != 0) h *= v->linesPerRow;
    // Never below 1, because the row count and the hit test divide by this value. A linesPerRow of
    // 0 counts as one line.
    return static_cast<int>(std::clamp<int64_t>(h, 1, 32767));
}

int FV_getNrOfRowDisplayed(const VadObject *object) {
    const FileViewer *v = viewerOf(object);
    // Only whole rows count: height 104 with a frame of 2 and rows of 20 gives 5, and height 103
    // gives 4.
    return (object->height - 2 * v->frameWidth) / FV_getRowHeight(object);
}

// An index outside the content clears the selection but leaves the scroll position. A valid one
// scrolls just far enough to be visible, and the reset marker makes the next synchronise look at
// the destinations again.
void FV_setSelectedIndex(VadObject *object, int32_t index) {
    FileViewer *v = viewerOf(object);
    if (index >= 0 && index < v->layout.rowCount) {
        if (index < v->topRow) v->topRow = index;
        if (index >= v->topRow + v->displayedRows) v->topRow = std::max(index - v->displayedRows + 1, 0);
        v->selectedRow = clamp16(index - v->topRow);
        v->layout.lastSyncIndex = FV_SYNC_RESET;
    } else {
        v->selectedRow = -1;
        v->layout.lastSyncIndex = -1;
    }
    v->selectionCount = 0;
}

int32_t FV_getSelectedIndex(const VadObject *object) {
    const FileViewer *v = viewerOf(object);
    if ((v->viewFlags & kMulti) != 0) return v->selectionCount > 0 ? v->selection[0] : -1;
    return v->selectedRow == -1 ? -1 : v->topRow + v->selectedRow;
}

int FV_executeAction(VadObject *object) { return runSelectionActions(viewerOf(object)); }

const char *FV_copyName(const VadObject *object) { return viewerOf(object)->copyName; }
const char *FV_fileName(const VadObject *object) { return viewerOf(object)->fileName; }

int FV_Enter(int16_t index) {
    FileViewer *v = viewerAt(index);
    if (v == nullptr) return 0;
    // The first ENTER starts the navigation, the second confirms the row and ends it.
    if (v->navigationMark == -1) {
        startNavigation(v);
        return 1;
    }
    if (runSelectionActions(v) > 0) v->layout.lastSyncIndex = v->topRow + v->selectedRow;
    endNavigation(v);
    return 1;
}

int FV_Escape(int16_t index) {
    FileViewer *v = viewerAt(index);
    if (v == nullptr || v->navigationMark == -1) return 0;
    // Restores view and selection together, since selectedRow is relative to topRow, then runs the
    // actions so that the destinations follow as well.
    v->topRow = v->savedTopRow;
    v->selectedRow = clamp16(v->savedSelectedRow);
    if (runSelectionActions(v) > 0) scheduleRedraw(1);
    endNavigation(v);
    return 1;
}

namespace {
int step(int16_t index, int delta) {
    FileViewer *v = viewerAt(index);
    if (v == nullptr) return 0;
    incrementValue(v, delta);
    // The actions run at each step, so the destinations follow the bar before ENTER is pressed;
    // this is why Escape has to write the old row back.
    if (runSelectionActions(v) > 0) scheduleRedraw(1);
    return 1;
}
} // namespace

int FV_Increment(int16_t index) { return step(index, 1); }
int FV_Decrement(int16_t index) { return step(index, -1); }

// --- Drawing ----------------------------------------------------------------------------------

void FV_drawObj(VadObject *object, int full) {
    (void)full;
    FileViewer *v = viewerOf(object);
    MPainter &p = v->painter;
    // The repaint offsets are added to the painter's stored box. Starting from the object's box,
    // which is overwritten below, would add them up from draw to draw.
    int16_t box[4] = {p.x, p.y, p.width, p.height};
    FontEntry *const ownFont = object->font;
    bool filled = (object->flags & kFilled) != 0, outline = (object->flags & kFrame) != 0, threeD = false;
    bool innerFill = false, gridCol = false, hasTextColour = false;
    int lineWidth = object->lineWidth, lineStyle = object->lineStyle, scrollerWidth = 0;
    Color fill = object->fillColor, line = object->lineColor, text = 0;
    int editSource = -1, selectionSource = -1;
    // Built anew at each draw, so a repaint that no longer holds leaves no mode behind. Between
    // draws the press handler and itemOf rely on these values.
    v->viewFlags = 0;
    v->linesPerRow = 0;

    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        const bool on = CO_evaluateLogicCondition(&r.condition) != 0;
        // A failing outline or interior repaint takes away the object's own frame or fill; for the
        // other kinds a failing condition has no effect.
        if (!on) {
            if (r.kind == R_OUTLINE) outline = false;
            if (r.kind == R_INTERIOR) filled = false;
            continue;
        }
        const char *inPlace = RW_getSourcePtr(r.source.value.text, r.source.type);
        switch (r.kind) {
        case R_HIDE:
        case R_HIDE2: return;
        case R_EDIT_SOURCE: editSource = i; break;
        case R_GRID_ROW: v->viewFlags |= kGridRow; break;
        case R_GRID_COL: gridCol = true; break;
        case R_SCROLLER: scrollerWidth = 20; break;
        case R_TOUCH_SCROLLER: scrollerWidth = 50; break;
        case R_RELOAD:
            if (inPlace != nullptr) v->reloadPeriod = static_cast<int32_t>(std::strtol(inPlace, nullptr, 10));
            break;
        case R_LINE_COLOUR: line = getColorInfo(&r.source); break;
        case R_FILL_COLOUR: fill = getColorInfo(&r.source); break;
        case R_OUTLINE: outline = true; break;
        case R_INTERIOR: filled = true; break;
        case R_FONT:
            // Placed in the object because FV_getRowHeight and the word wrapping measure with
            // object->font; row height and drawn text must use the same font.
            if (FontEntry *font = getFontInfo(&r.source); font != nullptr) object->font = font;
            break;
        case R_3D: threeD = true; break;
        case R_MULTI: v->viewFlags |= kMulti; break;
        case R_SELECTION_SOURCE: selectionSource = i; break;
        case R_NOTEPAD: v->viewFlags |= kNotepad; break;
        case R_LINES_PER_ROW:
            v->linesPerRow = static_cast<uint8_t>(std::clamp<int32_t>(RW_getIntValue(&r.source), 0, 255));
            break;
        case R_TEXT_COLOUR:
            text = getColorInfo(&r.source);
            hasTextColour = true;
            break;
        case R_RAW: v->viewFlags |= kRaw; break;
        case R_LINE_WIDTH:
            if (inPlace != nullptr) {
                lineWidth = static_cast<int>(std::clamp(std::strtol(inPlace, nullptr, 10), -255L, 255L));
                if (lineWidth < 1 && Pevrix.codesysMode != 0) lineWidth = 1;
            }
            break;
        case R_INNER_FILL: innerFill = true; break;
        case R_LINE_STYLE:
            if (inPlace != nullptr) lineStyle = static_cast<int>(std::strtol(inPlace, nullptr, 10));
            break;
        default:
            if (r.kind >= R_OFFSET_X && r.kind <= R_OFFSET_HEIGHT) RR_addOffset(&r, box);
            break;
        }
    }

    // A selection request: ignored at the first draw, consumed at the end.
    bool consumed = false;
    const VadInfo *request = selectionSource >= 0 ? &p.repaints[selectionSource].source : nullptr;
    // The first draw only sets the mark, so a request already waiting when the page appears is not
    // applied in that draw.
    if (v->initialised == 0) {
        v->initialised = 1;
    } else if (request != nullptr) {
        char wanted[256] = "";
        RW_readSource(wanted, request->value.text, request->type);
        if (wanted[0] != '\0') {
            FV_setSelectedIndex(object, static_cast<int32_t>(std::strtol(wanted, nullptr, 10)));
            consumed = true;
        } else if (request->type == kTypePpo || request->type == kTypePasswordPpo) {
            Korvid_orderPPO(request->value.text);
        }
    }
    if (!hasTextColour) text = line;

    int fw;
    // An outlined object with actions is drawn sunken when painterFlags is below 8, with a frame
    // of at least 2. For line width 3 the sunken frame is then 3 wide, but 4 when painterFlags is
    // 8 or more; a plain frame is as wide as its line.
    if (object->painterFlags < 8 && outline && p.nActions > 0) {
        threeD = true;
        fw = std::max(lineWidth, 2);
    } else if (threeD) {
        fw = object->painterFlags >= 8 ? lineWidth + 1 : std::max(lineWidth, 2);
    } else {
        fw = lineWidth;
    }
    v->frameWidth = static_cast<uint8_t>(std::clamp(fw, 0, 255));
    fw = v->frameWidth;
    if (threeD)
        object->flags |= k3D;
    else
        object->flags &= static_cast<uint8_t>(~k3D);

    int64_t x = box[0], y = box[1], w = box[2], h = box[3];
    if (w == 0 || h == 0) {
        object->font = ownFont;
        return;
    }
    // A negative size extends to the left or upwards: x 100 with width -40 becomes x 60 with width
    // 40. The 64-bit values keep the negation from overflowing before the clamp.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    object->x = clamp16(x);
    object->y = clamp16(y);
    object->width = clamp16(w);
    object->height = clamp16(h);
    if (OB_IsDrawable(object->index) == 0) {
        OB_NotDrawable(object->index);
        object->font = ownFont;
        return;
    }
    int16_t sw = static_cast<int16_t>(scrollerWidth);
    if (sw != 0) VAD_adjustDim(&sw, 1);
    // What is left for text between the frames and beside the scroller: width 200, frame 2 and a
    // scroller of 20 leave 176, or 177 in 3D. Column positions, the selection bar and the
    // scroller's x are all derived from it.
    v->textWidth = clamp16(object->width - 2 * fw - sw + (threeD ? 1 : 0));
    if (v->displayedRows == 0) v->displayedRows = clamp16(FV_getNrOfRowDisplayed(object));

    const VadInfo *source = editSource >= 0 ? &p.repaints[editSource].source : nullptr;
    if (source != nullptr) {
        if (source->type == kTypeFile) {
            const int32_t period = v->reloadPeriod;
            // Period 0 resolves the name at each draw, 5 at draws 0, 5, 10 and so on, and a
            // negative period only at the first one. The counter goes up after this test, so the
            // first draw sees 0.
            const bool due = period == 0 || (period > 0 && v->drawCounter % static_cast<uint32_t>(period) == 0u) ||
                             (period < 0 && v->drawCounter == 0);
            if (due && source->value.text != nullptr) {
                // The flag is raised for the resolving alone and lowered again at once, so that it
                // does not affect other file accesses.
                g_forceReloadFile = period != 0 ? 1 : 0;
                resolveFile(v, source->value.text, object->index);
                g_forceReloadFile = 0;
            }
        }
        ++v->drawCounter;
        if (source->type == kTypeFile) {
            // The file is parsed at each draw, also when no reload was due, because the rows below
            // depend on a current layout. If it is missing, layout, selection and scroll position
            // start over.
            v->found = FV_isPageFileAllowed(v->fileName) != 0 && FV_parseFile(&v->layout, v->fileName) != 0;
            if (!v->found) initParameter(v, true);
            afterParse(v);
        }
    }

    if (filled) {
        const bool selection = Pevrix.show_selection != 0 && Pevrix.full_redraw == 0;
        const Color colour = selection && object->focus != 0 ? kFocusFill : fill;
        int d;
        if (innerFill) {
            d = lineWidth;
        } else {
            // The fill stays inside a solid outline but reaches under a line of another style.
            // With line width 1 the inset is 1, and a sunken frame with painterFlags below 8
            // raises it to 2.
            d = lineStyle == 0 && outline ? lineWidth : 0;
            if (threeD && object->painterFlags < 8 && (d == 0 || lineWidth <= 1)) d = 2;
        }
        G_FillRect(object->x + d, object->y + d, object->width - 2 * d, object->height - 2 * d, colour);
    }

    const Geometry g{object->x, object->y, object->width, object->height, fw, FV_getRowHeight(object),
                     std::max(FO_GetCharHeight(object->font), 1), line, fill, text};
    if (source != nullptr) {
        G_SetFont(object->font);
        const bool notepad = (v->viewFlags & kNotepad) != 0;
        if (source->type == kTypeFile) {
            if (!v->found) {
                if (notepad)
                    v->layout.rowCount = 0;
                else
                    G_DrawText("Not found!", g.x + fw + 1, g.y + fw, g.width - 2 * fw - 2, g.charH, 0, text);
            } else {
                bool lastOpen = false;
                const std::vector<std::string> lines = fileLines(v, &lastOpen);
                if (notepad)
                    drawNotepad(v, g, lines, true);
                else
                    drawTable(v, g, lines, lastOpen, false);
            }
        } else {
            const bool raw = (v->viewFlags & kRaw) != 0;
            // Copied because the special characters are converted in place, which must not alter
            // the source, and because the selection actions may read the source again.
            std::string work = sourceText(v, *source);
            // The layout is parsed from the unconverted text; the conversion follows and may
            // shorten the string, so its size is set again from the terminator.
            FV_parseString(&v->layout, work.c_str(), raw);
            if (!raw) {
                FV_parseStringForSpecialChar(work.data());
                work.resize(std::strlen(work.c_str()));
            }
            if (notepad) {
                drawNotepad(v, g, textLines(work), false);
            } else {
                // Runs between parsing and painting: it needs the new row count, and the rows need
                // the selection it settles. A notepad has no row selection and goes without it.
                afterParse(v);
                drawTable(v, g, textLines(work), false, true);
            }
        }
    }

    if ((v->viewFlags & kGridRow) != 0 && g.rowH >= 1) {
        for (int k = 1; g.y + fw + k * g.rowH <= g.y + g.height - fw; ++k)
            G_DrawLine(g.x + fw, g.y + fw + k * g.rowH, g.x + fw + v->textWidth, g.y + fw + k * g.rowH, line);
    }
    if (gridCol) {
        for (int c = 0; c < v->layout.columnCount; ++c) {
            const int s = v->layout.columnStarts[c];
            // A column at 0 would draw its line on the frame, and negative starts mark unused
            // columns.
            if (s <= 0) continue;
            const int X = g.x + fw + static_cast<int>(static_cast<int64_t>(s) * v->textWidth / 100);
            if (X > g.x && X < g.x + fw + v->textWidth) G_DrawLine(X, g.y + fw, X, g.y + g.height - fw, line);
        }
    }
    if (sw != 0) {
        const int e = threeD ? 1 : 0;
        v->scroller.x = clamp16(g.x + fw + v->textWidth);
        v->scroller.y = clamp16(g.y + fw - e);
        v->scroller.width = sw;
        v->scroller.height = clamp16(g.height - 2 * fw + 2 * e);
        v->scroller.background = kButtonGrey;
        v->scroller.line = line;
        SCROLLER_resetEnabledState(&v->scroller);
        // Up is greyed at the first row, down once the view reaches the end: topRow 3 with 5
        // displayed rows of 8 greys it.
        if (v->topRow == 0) v->scroller.state |= SCROLLER_UP_GREY;
        if (v->topRow + v->displayedRows >= v->layout.rowCount) v->scroller.state |= SCROLLER_DOWN_GREY;
        SCROLLER_Draw(&v->scroller);
    } else {
        // Without a scroller repaint the record keeps its old box, so it is disabled explicitly.
        SCROLLER_SetEnabled(&v->scroller, 0);
    }
    // The frames come after the content, so they cover text or grid lines that touch the border.
    // The empty text makes DM_DrawEditField draw its frame only.
    if (threeD) {
        const int d = object->painterFlags < 8 ? 0 : (lineWidth > 0 ? lineWidth - 1 : lineWidth);
        DM_DrawEditField("", g.x + d, g.y + d, g.width - 2 * d, g.height - 2 * d, line);
    }
    if (lineWidth > 0 && outline) G_DrawRect2(g.x, g.y, g.width, g.height, line, lineStyle, lineWidth);
    if (object->focus != 0 && Pevrix.show_selection != 0 && Pevrix.full_redraw == 0)
        G_DrawRect2(g.x + 3, g.y + 3, g.width - 6, g.height - 6, line, 2, 1);
    object->font = ownFont;
    // Cleared after use, otherwise each later draw would select the same row again and override
    // the user's choice.
    if (consumed) RW_writeSource("", request->value.text, request->type);
}

// --- Loading and messages -------------------------------------------------------------------

void loadFileViewer(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    auto *v = reinterpret_cast<FileViewer *>(OB_LoadObj(sizeof(FileViewer), &index));
    if (v == nullptr || MP_loadObjectBody(handle, defaults, &v->object, &v->painter, index) == 0) return;
    v->object.notify = fileViewerNotify;
    v->openFile = -1;
    // An empty name tells resolveFile to make one and keeps OBM_DELETE from removing a file that
    // was never created.
    v->copyName[0] = '\0';
    v->fileName[0] = '\0';
    v->viewFlags = 0;
    initParameter(v, true);
}

// Message handling shared by list painters, which differ only in the functions, class code and
// scratch prefix in calls. It returns 1 with the result in answer, or 0 with answer untouched when
// the caller has to handle the message itself.
int FV_notifyListPainter(const FvListPainterCalls &calls, const char *scratchName, VadObject *object,
                         MPainter *painter, uint32_t message, intptr_t wparam, intptr_t lparam, int32_t *answer) {
    const int16_t index = object->index;
    int32_t a = index;
    switch (message) {
    case OBM_DRAW: calls.draw(object, 1); break;
    case 201: break;
    case OBM_DELETE:
        // Only a name with the painter's own prefix is deleted, which spares an empty or foreign
        // name. This happens before OB_SquareNotify gets the message, while the name in the record
        // is still needed.
        if (std::strncmp(scratchName, calls.scratchPrefix, std::strlen(calls.scratchPrefix)) == 0)
            RA_fileDelete(scratchName);
        a = OB_SquareNotify(index, message, wparam, lparam);
        break;
    case OBM_GAIN_FOCUS: object->focus = 1; break;
    case OBM_TAB_RANK: a = MP_isSelectableObject(painter, 0, nullptr) != 0 ? index : -1; break;
    case 209:
        // The three key messages act on the key going down, so one keystroke does not move or
        // confirm twice.
        if (MH_isKeyDown() != 0) calls.enter(index);
        break;
    case 210:
        if (MH_isKeyDown() != 0) calls.down(index);
        break;
    case 211:
        if (MH_isKeyDown() != 0) calls.up(index);
        break;
    case OBM_REDRAW: calls.draw(object, 0); break;
    case OBM_TAKES_KEY: a = MP_firstKeyIs(painter, lparam); break;
    case OBM_CLASS_CODE: a = calls.classCode; break;
    case OBM_RESIZED: MP_saveGeometry(object, painter); break;
    case 236: MP_saveMPainter(wparam, object); a = 0; break;
    case 242: MP_publishInstanceVariables(index, object, painter); a = 0; break;
    case 401: calls.shape(object); break;
    case 402: calls.logic(object); break;
    default: return 0;
    }
    *answer = a;
    return 1;
}

int32_t fileViewerNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    FileViewer *v = viewerAt(index);
    if (v == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    VadObject *object = &v->object;
    MPainter *painter = &v->painter;
    // The order matters: the down key gets FV_Increment and the up key FV_Decrement, as row
    // numbers grow downwards.
    static const FvListPainterCalls kCalls{FV_drawObj, FV_Enter, FV_Increment, FV_Decrement,
                                           SE_FV_emitFileViewerShape, SE_FV_emitFileViewerLogic, kClassCode, "_FV"};
    if (int32_t answer = 0;
        FV_notifyListPainter(kCalls, v->copyName, object, painter, message, wparam, lparam, &answer))
        return answer;
    const auto *point = reinterpret_cast<const int16_t *>(lparam);
    switch (message) {
    case OBM_LOST_FOCUS:
        object->focus = 0;
        endNavigation(v);
        return index;
    case 214:
        // The keypad's text must be applied first, because endNavigation clears the editing mark
        // that applyKeypadValue requires.
        applyKeypadValue(v);
        endNavigation(v);
        if (SCROLLER_IsEnabled(&v->scroller) != 0) v->topRow = 0;
        scheduleFullRedraw();
        return index;
    case OBM_PRESS: return mouseDown(v, index, point);
    case OBM_RELEASE: return mouseUp(v, index, point);
    case OBM_PAGE_SHOWN:
        if ((object->flags & kCyclic) != 0) eventExecuteActionFor(object, painter, EV_TRIGGER_CYCLIC);
        return index;
    case OBM_PAGE_LEFT: endNavigation(v); return index;
    case OBM_SELECTABLE: {
        const int selectable = MP_isSelectableObject(painter, 1, nullptr);
        if (selectable != 0) return selectable;
        // A viewer without selectable actions can still take the focus when its scroller has
        // something to move: more rows than fit, or a view that is not at the top.
        if (SCROLLER_IsEnabled(&v->scroller) != 0 && (v->layout.rowCount > v->displayedRows || v->topRow != 0))
            return 1;
        return RR_IsVisible(object, painter->repaints, painter->nRepaints) != 0 ? 1 : 0;
    }
    case OBM_ESCAPE: FV_Escape(index); return index;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
