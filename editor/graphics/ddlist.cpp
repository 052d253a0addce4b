/*
 * Runs a drop-down list on a page: a box showing the selected entry and a list that unfolds below
 * or above it. The entries go line by line into a small file per object, which scanList reads
 * again to count, draw and look up lines. DDL_drawObj evaluates the repaint conditions, refreshes
 * that file and reads the selection, while ddListNotify turns presses, releases, drags and page
 * messages into DDL_executeAction and collapseList. A press opens the list or moves the focus; the
 * release writes the choice. Hit tests use the list rectangle left by the last displayList2.
 */
#include "editor/graphics/ddlist.h"

#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/drawmeth.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/fileviewer.h"
#include "editor/graphics/font.h"
#include "editor/graphics/fvtext.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"
#include "editor/webeditor/html5_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shared by the lists here: displayList2 sets it up for the list it draws, and a width of 0 means
// there is no scroller to draw.
ScrollerRecord scroller;
// Set to 1 by openList so that the release ending the opening press is not taken as a choice;
// chooseOnRelease clears it. This flag serves index actions, the next one text actions.
int16_t g_IsJustDeployed_idx;
int16_t g_IsJustDeployed_itm;

namespace {

struct DDList {
    // Must stay the first member, because listOf casts a VadObject pointer straight to the whole
    // record.
    VadObject object;
    MPainter painter;
    // Counts lines that hold text, while lineCount includes the empty ones: the lines "A", "" and
    // "B" give 2 items and 3 lines.
    int16_t itemCount;
    int16_t lineCount;
    // Line number in the list file, counted from 0 with empty lines included; -1 means none. While
    // the list is open, drawing overwrites it with focusLine.
    int16_t selectedLine;
    int16_t focusLine;
    int16_t alignment;
    // Vertical extent of the unfolded list as displayList2 last placed it; rowAt and DDL_inBounds
    // compare points with it.
    int16_t listTop;
    int16_t listBottom;
    // Number of items, empty lines not counted, that displayList2 skips before the first row.
    int16_t firstVisible;
    int16_t visibleRows;
    // Set when the page is shown; cleared by the first drawing that finds a valid selection and
    // enabled actions.
    uint8_t writeBackPending;
    uint8_t open;
    // One-shot request to displayList2 to scroll the focused line into view.
    uint8_t keepFocusVisible;
    // Counted in drawings, not in time: 0 rebuilds the list on each drawing with an edit source, a
    // positive n on every n-th, a negative value only while drawCounter is 0.
    int32_t reloadPeriod;
    int32_t drawCounter;
    // Empty until the list is first built, which openList uses as its test. "_DL", four digits and
    // the terminator fill the 8 bytes exactly.
    char fileName[8];
};

constexpr int32_t kClassCode = 104;
constexpr uint16_t kKindIndex = 6, kKindText = 7, kKindOpen = 8;
constexpr int kTypeFile = 4, kTypePasswordPpo = 9, kTypePasswordCo = 10;
constexpr uint8_t kFilled = 0x01, kFrame = 0x02, k3D = 0x20, kCyclic = 0x40;
constexpr Color kButtonGrey = 0xD3D3D3;
constexpr Color kFocusFill = 0x00FF00;
// Longest entry in bytes, without the terminator.
constexpr int kItemLimit = 255;

enum : uint16_t {
    R_PAINT_SOURCE = 1,
    R_HIDE = 2,
    R_EDIT_SOURCE = 5,
    R_TEXT_V1 = 6,
    R_TEXT_H1 = 7,
    R_TEXT_H2 = 8,
    R_RELOAD = 28,
    R_TEXT_V2 = 30,
    R_LINE_COLOUR = 38,
    R_FILL_COLOUR = 39,
    R_OUTLINE = 40,
    R_INTERIOR = 41,
    R_FONT = 42,
    R_3D_ON = 43,
    R_3D = 44,
    R_HIDE2 = 51,
    // Kinds 52 to 55 are handled as one range in the default branch of DDL_drawObj; the last two
    // also set Look::fit.
    R_OFFSET_X = 52,
    R_OFFSET_HEIGHT = 55,
    R_TEXT_COLOUR = 62,
    R_LINE_WIDTH = 84,
    R_INNER_FILL = 89,
    R_EDIT_AFTER = 90,
    R_LINE_STYLE = 92,
};

DDList *listOf(VadObject *object) { return reinterpret_cast<DDList *>(object); }
const DDList *listOf(const VadObject *object) { return reinterpret_cast<const DDList *>(object); }
DDList *listAt(int16_t index) { return listOf(OB_Get_Pointer(index)); }

// Action kinds skipped by DDL_executeAction before their condition is even evaluated.
bool passedOver(uint16_t kind) { return kind == 15 || kind == 20 || kind == 36 || kind == 47 || kind == 48; }
bool holds(const RmaAction &action) { return CO_evaluateLogicCondition(&action.condition) != 0; }

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Walks the list file line by line: visit(line index, text, is an item)
// answers whether to go on. False when the file does not open.
template <class Visit> bool scanList(const DDList *l, Visit &&visit) {
    // No name means no list was built yet, so there is nothing to scan.
    if (l->fileName[0] == '\0') return false;
    const int handle = RA_fileOpen(l->fileName, "r");
    if (handle <= 0) return false;
    // Reading state that DDL_getChar carries from one character to the next; each pass over the
    // file starts it at 0.
    int32_t cell = 0;
    char text[kItemLimit + 2];
    int length = 0;
    for (int line = 0;;) {
        const int32_t c = DDL_getChar(handle, &cell);
        // Text after the last line feed is never visited, so whoever writes the file must end each
        // entry with a line feed.
        if (c == -1) break;
        if (c != '\n') {
            // Up to 256 bytes are stored, one more than the limit; the rest of a longer line is
            // read and dropped so that the line count stays right.
            if (length <= kItemLimit) text[length++] = static_cast<char>(c);
            continue;
        }
        const int kept = FV_utf8Cut(text, length, kItemLimit);
        text[kept] = '\0';
        // An empty line still uses up a line number but is not reported as an item. This is why
        // item positions and line numbers differ and fixIndexWithVisibleItems has to convert.
        const bool go = visit(line++, text, length > 0);
        length = 0;
        if (!go) break;
    }
    RA_fileClose(handle);
    return true;
}

// Adapter for RW_copySourceFile: the context points to the file handle.
void putFileByte(int byte, void *context) { RA_filePutc(byte, *static_cast<int *>(context)); }

// Returns the first open action that has parameters and whose condition holds now. Its parameters
// are the list's contents, so a changed condition can switch to other entries at the next rebuild.
const RmaAction *openAction(const DDList *l) {
    for (int i = 0; i < l->painter.nActions && l->painter.actions != nullptr; ++i) {
        const RmaAction &a = l->painter.actions[i];
        if (a.kind == kKindOpen && a.paramCount > 0 && a.params != nullptr && holds(a)) return &a;
    }
    return nullptr;
}

void writeLine(const RmaAction &action, int32_t line) {
    char number[16];
    std::snprintf(number, sizeof number, "%i", static_cast<int>(line));
    RW_writeSource(number, action.destination.value.text, action.destination.type);
}

// Goes through g_stream, so whatever text was there is lost; a line that is not found writes an
// empty text.
void writeText(DDList *l, const RmaAction &action, int line) {
    DDL_getItemAt(&l->object, line);
    RW_writeSource(g_stream, action.destination.value.text, action.destination.type);
}

// The order matters: the items are counted in the file that the first call has just written.
void rebuild(DDList *l) {
    l->lineCount = DDL_createListInTempFile(&l->object);
    l->itemCount = DDL_numberOfItems(&l->object);
}

// The row under y of the open list, or -1.
int rowAt(const DDList *l, int y) {
    const int rowH = DDL_rowHeight(&l->object);
    // The upper and lower edges themselves do not count as rows. With listTop 100 and rows of 20,
    // y 125 gives 25 / 20 = row 1.
    if (y <= l->listTop || y >= l->listBottom) return -1;
    return (y - l->listTop) / rowH;
}

// Press on the scroller: 1 when it took the point.
bool scrollerPress(DDList *l, int trigger, const int16_t *point) {
    if (SCROLLER_IsPressed(&scroller, point[0], point[1]) == 0) return false;
    // On release the scroller still claims the point, so the list below neither chooses nor
    // closes, but nothing moves.
    if (trigger != 0) return true;
    int step = 0;
    if (SCROLLER_IsButtonUpPressed(&scroller, point[0], point[1], &step) == 0)
        SCROLLER_IsButtonDownPressed(&scroller, point[0], point[1], &step);
    if (step == 0) return true;
    SCROLLER_drawPressedButtons(&scroller, point[0], point[1]);
    // A step of one item is used as it is; a larger one is only a sign for paging and is replaced
    // by the number of visible rows.
    if (step > 1) step = l->visibleRows;
    if (step < -1) step = -l->visibleRows;
    int first = l->firstVisible + step;
    // Keeps the last page full: with 30 items and 8 visible rows the first row stops at 22. The
    // lower bound comes second, so a list shorter than its rows ends at 0.
    if (first > l->itemCount - l->visibleRows) first = l->itemCount - l->visibleRows;
    if (first < 0) first = 0;
    l->firstVisible = static_cast<int16_t>(first);
    scheduleRedraw(1);
    return true;
}

void openList(DDList *l) {
    // The list can be opened before any drawing has built the file. An empty list then stays
    // closed.
    if (l->fileName[0] == '\0') rebuild(l);
    if (l->itemCount < 1) return;
    l->open = 1;
    l->focusLine = l->selectedLine;
    if (l->selectedLine < l->firstVisible) l->firstVisible = l->selectedLine;
    if (l->visibleRows >= 1 && l->selectedLine >= l->firstVisible + l->visibleRows)
        l->firstVisible = static_cast<int16_t>(l->selectedLine + 1 - l->visibleRows);
    if (l->firstVisible < 0) l->firstVisible = 0;
    g_IsJustDeployed_idx = g_IsJustDeployed_itm = 1;
    // Makes this object the modal one; DDL_drawObj then redraws it even when no condition has
    // changed.
    OB_setActualModal(l->object.index);
    MP_takeNavigationKeys(l->object.index);
    scheduleRedraw(1);
}

// A release of an index (text: false) or text action on the open list.
int chooseOnRelease(DDList *l, const RmaAction &action, bool text, const int16_t *point, int inList) {
    // A reference, so that the reset at the end clears the flag of the right action kind.
    int16_t &justOpened = text ? g_IsJustDeployed_itm : g_IsJustDeployed_idx;
    int answer = 0;
    auto write = [&](int line) {
        if (text)
            writeText(l, action, line);
        else
            writeLine(action, line);
    };
    if (point[0] == -1 && point[1] == -1) {
        if (l->focusLine != -1)
            write(l->focusLine);
        else if (l->selectedLine == -1)
            text ? writeText(l, action, 0) : writeLine(action, 0);
    } else if (justOpened == 0) {
        const int row = rowAt(l, point[1]);
        int32_t n = row + l->firstVisible;
        // Only a point on a filled row of the list chooses. The row plus firstVisible is an item
        // position, which is turned into a line number before it is written; any other point
        // closes the list without writing.
        if (row >= 0 && inList == 1 && n >= 0 && n < l->itemCount) {
            fixIndexWithVisibleItems(&l->object, &n);
            write(n);
            answer = 2;
        } else {
            collapseList(&l->object);
        }
    }
    justOpened = 0;
    return answer;
}

// The box's arrow button (or image) at its right end.
struct Look {
    // Starts from the object's own settings and is then changed by the repaints whose conditions
    // hold; it is rebuilt for each drawing and never stored.
    bool filled, frame, threeD, innerFill, editAfter, hasTextColour, fit;
    int lineWidth, lineStyle;
    Color fill, line, text;
    FontEntry *font;
    // Positions in the painter's repaints, or -1 when no such repaint is active.
    int editSource, paintSource;
};

void drawEditFrame(const VadObject *o, const Look &look) {
    // From painterFlags 8 on, the frame moves inwards by the line width less one: a width of 3
    // gives 2, so a box 100 wide gets a frame of 96.
    const int j = o->painterFlags < 8 ? 0 : (look.lineWidth <= 0 ? look.lineWidth : look.lineWidth - 1);
    DM_DrawEditField("", o->x + j, o->y + j, o->width - 2 * j, o->height - 2 * j, look.line);
}

void drawRightEnd(DDList *l, const Look &look) {
    const VadObject *o = &l->object;
    // Without an image repaint the arrow is drawn by hand, on a grey button when the look is 3D; m
    // is the gap kept free for the border on the right.
    if (look.paintSource < 0) {
        int16_t b = 13;
        VAD_adjustDim(&b, 1);
        const int lw = look.lineWidth;
        int m;
        if (o->painterFlags < 8) {
            m = look.frame ? lw : 1;
            if (look.threeD) {
                G_FillRect(o->x + o->width - m - b, o->y + m, b, o->height - 2 * m, kButtonGrey);
                DM_DrawButton(0, o->x + o->width - m - b, o->y + m, b, o->height - 2 * m, 1, 0);
            }
        } else if (look.threeD) {
            G_FillRect(o->x + o->width - lw - b - 1, o->y + lw, b, o->height - 2 * lw - 1, kButtonGrey);
            DM_DrawButton(0, o->x + o->width - lw - b - 1, o->y + lw, b, o->height - 2 * lw - 1, 1, 0);
            m = lw + 1;
        } else {
            m = lw;
        }
        DM_DrawScrollSymbol(108, o->x + o->width - m - b, o->y, b, o->height, look.line, 3);
        return;
    }
    const VadInfo &source = l->painter.repaints[look.paintSource].source;
    if (source.type != kTypeFile || source.value.text == nullptr) return;
    const char *name = resolveInfoName(source.value.text);
    int w = 0, h = 0;
    if (name == nullptr || G_GetImageDim(name, &w, &h) == 0) return;
    int16_t sw = clamp16(w), sh = clamp16(h);
    VAD_adjustDim(&sw, 1);
    VAD_adjustDim(&sh, 2);
    // The image is cut down to the box at most and aligned with its right edge.
    const int fw = std::min<int>(sw, o->width), fh = std::min<int>(sh, o->height);
    G_DrawImage(name, o->x + o->width - fw, o->y, fw, fh, VAD_isStretchFactor(0) != 0 || look.fit ? 1 : 0);
}

// Places the list, stores its rectangle for later hit tests and draws the visible rows. It goes
// below the box if it fits, else above, else to the roomier side, cut to whole rows and given a
// scroller. Example: 10 rows of 20 need 200; with the box at y 100, height 20 and a page height of
// 300 there are 178 below and 98 above, so 8 rows (160) are shown from y 120.
int16_t displayList2(DDList *l, Color fill, Color line, Color text) {
    VadObject *o = &l->object;
    if (l->itemCount == 0) return 0;
    const int rowH = DDL_rowHeight(o);
    int sw = 0, sh = 0;
    G_GetMinSize(&sw, &sh);
    int listH = l->itemCount * rowH;
    const int below = sh - o->y - o->height - 2;
    const int above = o->y - 2;
    int top, rows = l->itemCount;
    bool withScroller = false;
    if (listH <= below) {
        top = o->y + o->height;
    } else if (listH <= above) {
        top = o->y - listH;
    } else if (above > below) {
        rows = std::max(above, 0) / rowH;
        listH = rows * rowH;
        top = o->y - listH;
        withScroller = true;
    } else {
        rows = std::max(below, 0) / rowH;
        listH = rows * rowH;
        top = o->y + o->height;
        withScroller = true;
    }
    l->listTop = clamp16(top);
    l->listBottom = clamp16(top + listH);
    l->visibleRows = clamp16(rows);
    if (l->keepFocusVisible != 0) {
        l->keepFocusVisible = 0;
        // The focused line comes first, then the selected one, then the top of the list.
        const int kept = l->focusLine != -1 ? l->focusLine : l->selectedLine != -1 ? l->selectedLine : 0;
        if (kept < l->firstVisible) l->firstVisible = clamp16(kept);
        if (kept >= l->firstVisible + rows) l->firstVisible = clamp16(kept + 1 - rows);
        if (l->firstVisible < 0) l->firstVisible = 0;
    }
    if (withScroller) {
        int16_t s = 20;
        VAD_adjustDim(&s, 1);
        scroller.x = clamp16(o->x + o->width - s);
        scroller.y = l->listTop;
        scroller.width = s;
        scroller.height = clamp16(listH);
        scroller.background = kButtonGrey;
        scroller.line = line;
    } else {
        // All items are visible, so an earlier scroll position must not hide the first ones.
        l->firstVisible = 0;
        scroller.width = 0;
    }
    const int bottom = l->listBottom;
    bool filled = false;
    int item = 0;
    int rowY = l->listTop;
    scanList(l, [&](int index, const char *itemText, bool isItem) {
        // The background is painted on the first line visited, so a file that does not open leaves
        // the area unpainted.
        if (!filled) {
            G_FillRect(o->x, l->listTop, o->width, l->listBottom - l->listTop, fill);
            filled = true;
        }
        if (!isItem) return true;
        if (item++ < l->firstVisible) return true;
        // Stops reading as soon as the next row would cross the lower edge.
        if (rowY + rowH > bottom) return false;
        // Compares line numbers, not row positions, so empty lines before the entry do not shift
        // the mark. The marked row uses the object's own line and fill colours swapped.
        if (index == l->selectedLine) {
            G_FillRect(o->x, rowY, o->width, rowH, o->lineColor);
            G_DrawText(itemText, o->x + 2, rowY, o->width - 4, rowH, l->alignment, o->fillColor);
        } else {
            G_DrawText(itemText, o->x + 2, rowY, o->width - 4, rowH, l->alignment, text);
        }
        rowY += rowH;
        return true;
    });
    G_DrawRect(o->x, l->listTop, o->width, l->listBottom - l->listTop, line);
    if (scroller.width >= 1) SCROLLER_Draw(&scroller);
    return l->itemCount;
}

// Reads the edit source: the selected line and its text (in g_stream);
// the number read, -1 for none.
int readSelection(DDList *l, const VadInfo &source) {
    // Emptied first, so that a source that delivers nothing reads as no selection.
    g_stream[0] = '\0';
    RW_readSource(g_stream, source.value.text, source.type);
    if (g_stream[0] == '\0') {
        l->selectedLine = -1;
        return -1;
    }
    int number = -1;
    if (std::sscanf(g_stream, "%i", &number) != 1) number = -1;
    g_stream[0] = '\0';
    // A number outside the list clears the selection but is still returned, with g_stream empty;
    // the caller then draws an empty text.
    if (l->lineCount == 0 || number < 0 || number >= l->lineCount) {
        l->selectedLine = -1;
        return number;
    }
    bool found = false;
    const bool opened = scanList(l, [&](int index, const char *text, bool) {
        if (index != number) return true;
        safe_strncpy(g_stream, text, 256);
        found = true;
        return false;
    });
    // The selection also needs the file to open, since otherwise no text could be fetched.
    l->selectedLine = opened ? static_cast<int16_t>(number) : -1;
    (void)found;
    return number;
}

void drawFill(const VadObject *o, const Look &look, Color fill) {
    if (!look.filled) return;
    // The fill stops short of the border when inner filling is asked for or a frame with line
    // style 0 is drawn; otherwise it covers the whole box.
    const int inset = look.innerFill || (look.frame && look.lineStyle == 0) ? look.lineWidth : 0;
    G_FillRect(o->x + inset, o->y + inset, o->width - 2 * inset, o->height - 2 * inset, fill);
}

void drawFocusMark(const VadObject *o, Color line) {
    if (o->focus != 0 && Pevrix.show_selection != 0 && Pevrix.full_redraw == 0)
        G_DrawRect2(o->x + 3, o->y + 4, o->width - 20, o->height - 8, line, 2, 1);
}

} // namespace

// --- Lookups ---------------------------------------------------------------------------

int32_t DDL_getChar(int handle, int32_t *cell) { return FV_getChar(handle, RA_fileGetc, cell); }

const char *DDL_fileName(const VadObject *object) { return listOf(object)->fileName; }

// Font height plus 3, kept at 1 or more because callers divide by it.
int DDL_rowHeight(const VadObject *object) {
    const int64_t h = static_cast<int64_t>(FO_GetCharHeight(object->font)) + 3;
    return static_cast<int>(std::clamp<int64_t>(h, 1, 32767));
}

// Writes one line per parameter of the open action, then reads the file back to count them. A
// parameter containing line feeds yields several lines, and one that gives no text leaves an empty
// line, which keeps the numbers of the later entries in place. Returns 0 when no open action
// applies or the file does not open.
int16_t DDL_createListInTempFile(VadObject *object) {
    DDList *l = listOf(object);
    const RmaAction *action = openAction(l);
    if (action == nullptr) return 0;
    // The name is made once and kept. The remainder keeps it within 8 bytes: index 12345 gives
    // "_DL2345".
    if (l->fileName[0] == '\0')
        std::snprintf(l->fileName, sizeof l->fileName, "_DL%u", static_cast<unsigned>(object->index) % 10000u);
    int handle = RA_fileOpen(l->fileName, "w");
    if (handle < 0) return 0;
    for (int i = 0; i < action->paramCount; ++i) {
        const VadInfo &p = action->params[i];
        if (p.type == kTypeFile) {
            const char *name = p.value.text != nullptr ? resolveInfoName(p.value.text) : nullptr;
            if (name != nullptr && FV_isPageFileAllowed(name) != 0) RW_copySourceFile(putFileByte, &handle, name);
        } else if (p.type == kTypePasswordPpo || p.type == kTypePasswordCo) {
            // The value of a password source is never written to the file; a fixed mask takes its
            // place.
            RA_filePutString("****", handle);
        } else {
            // Uses the value in place where there is one, otherwise has it read into the shared
            // g_source buffer.
            const char *value = RW_getSourcePtr(p.value.text, p.type);
            if (value == nullptr) {
                RW_readSource(g_source, p.value.text, p.type);
                value = g_source;
            }
            RA_filePutString(value, handle);
        }
        RA_filePutc('\n', handle);
    }
    RA_fileClose(handle);
    handle = RA_fileOpen(l->fileName, "r");
    if (handle <= 0) return 0;
    int32_t cell = 0;
    int lines = 0;
    // Counts with the same reader as scanList, so the total agrees with the line numbers handed to
    // visitors.
    for (int32_t c; (c = DDL_getChar(handle, &cell)) != -1;)
        if (c == '\n') ++lines;
    RA_fileClose(handle);
    return clamp16(lines);
}

int16_t DDL_numberOfItems(VadObject *object) {
    int items = 0;
    scanList(listOf(object), [&](int, const char *, bool isItem) {
        items += isItem ? 1 : 0;
        return true;
    });
    return clamp16(items);
}

// Leaves the line's text in g_stream, or an empty text when the line does not exist.
void DDL_getItemAt(VadObject *object, int line) {
    g_stream[0] = '\0';
    scanList(listOf(object), [&](int index, const char *text, bool) {
        if (index != line) return true;
        safe_strncpy(g_stream, text, 256);
        return false;
    });
}

int32_t fixIndexWithVisibleItems(VadObject *object, int32_t *index) {
    int item = 0;
    // Copied because *index is overwritten during the scan.
    const int32_t wanted = *index;
    scanList(listOf(object), [&](int line, const char *, bool isItem) {
        if (!isItem) return true;
        if (item++ != wanted) return true;
        *index = line;
        return false;
    });
    return *index;
}

// The next line after the given one that holds text, skipping empty lines; the given line itself
// when there is none, so the focus stays put at the end.
uint32_t getNextIndex(VadObject *object, int line) {
    int next = line;
    scanList(listOf(object), [&](int index, const char *, bool isItem) {
        if (!isItem || index <= line) return true;
        next = index;
        return false;
    });
    return static_cast<uint32_t>(next);
}

// The nearest line with text before the given one. If there is none, the first one at or after it
// is taken; -1 when the file has no items.
uint32_t getPrevIndex(VadObject *object, int line) {
    if (line < 1) return static_cast<uint32_t>(line);
    int before = -1, after = -1;
    const bool opened = scanList(listOf(object), [&](int index, const char *, bool isItem) {
        if (!isItem) return true;
        // Overwritten by each earlier item, so the last one before the line remains; this is why
        // the scan runs to the end.
        if (index < line) before = index;
        else if (after == -1) after = index;
        return true;
    });
    if (!opened) return static_cast<uint32_t>(line);
    return static_cast<uint32_t>(before != -1 ? before : after);
}

// --- Opening, closing and keys ------------------------------------------------------------

uint32_t DDL_inBounds(const VadObject *object, const int16_t *point) {
    const DDList *l = listOf(object);
    const int x = point[0], y = point[1];
    if (x > object->x && y > object->y && x < object->x + object->width && y < object->y + object->height) return 1;
    if (l->open == 0) return 0;
    if (x <= object->x || x >= object->x + object->width) return 0;
    return y > l->listTop && y < l->listBottom ? 3 : 2;
}

// Undoes what openList took: the modal state and the navigation keys, and also the drag
// registration made by a press. The full redraw brings back what the list had covered.
void collapseList(VadObject *object) {
    DDList *l = listOf(object);
    l->open = 0;
    OB_resetModal();
    VM_unregDragObjId();
    MP_giveBackNavigationKeys();
    scheduleFullRedraw();
    l->focusLine = -1;
    scroller.width = 0;
}

// Runs a press (trigger 0) or a release (trigger 1). The scroller is asked first because it lies
// over the rows. Returns 1 when the scroller took the point or the list opened, 2 when an entry
// was chosen, otherwise 0.
int32_t DDL_executeAction(VadObject *object, int trigger, const int16_t *point, int inList) {
    DDList *l = listOf(object);
    MPainter &p = l->painter;
    if (scrollerPress(l, trigger, point)) return 1;
    if (p.nActions == 0 || p.actions == nullptr || AC_isDisabled(object, p.actions, p.nActions) != 0) return 0;
    // Sampled before the loop, so a press that opens the list does not also move the focus to a
    // row under the pointer.
    const bool pointed = trigger == 0 && l->open != 0 && point[0] >= 1 && point[1] >= 1;
    bool pointedChoice = false;
    int32_t answer = 0;
    for (int i = 0; i < p.nActions; ++i) {
        const RmaAction &a = p.actions[i];
        if (passedOver(a.kind) || !holds(a)) continue;
        if (pointed && (a.kind == kKindIndex || a.kind == kKindText)) pointedChoice = true;
        if (trigger == 0 && a.kind == kKindOpen && l->open == 0) {
            openList(l);
            if (l->open != 0) answer = 1;
        } else if (trigger == 1 && l->open != 0 && (a.kind == kKindIndex || a.kind == kKindText)) {
            answer = std::max(answer, chooseOnRelease(l, a, a.kind == kKindText, point, inList));
        }
    }
    // The press only marks the row and registers for dragging; the value is written on release, so
    // the user can still slide to another row.
    if (pointedChoice) {
        const int row = rowAt(l, point[1]);
        int32_t n = row + l->firstVisible;
        if (row >= 0 && n >= 0 && n < l->itemCount) {
            l->focusLine = clamp16(fixIndexWithVisibleItems(object, &n));
            scheduleRedraw(1);
            VM_regDragObjId(object->index, nullptr, 0);
        }
    }
    // A choice closes the list only after the loop, so that a text action following an index
    // action still finds it open and can write too.
    if (answer == 2) collapseList(object);
    return answer;
}

int DDL_Enter(int16_t index) {
    DDList *l = listAt(index);
    if (l == nullptr) return 0;
    const int16_t keyPoint[2] = {-1, -1};
    DDL_executeAction(&l->object, 0, keyPoint, 0);
    DDL_executeAction(&l->object, 1, keyPoint, 0);
    if (l->open != 0) {
        if (l->focusLine == -1) {
            l->focusLine = std::max<int16_t>(l->selectedLine, 0);
        } else {
            l->focusLine = -1;
            collapseList(&l->object);
        }
    }
    return 1;
}

int DDL_Escape(int16_t index) {
    DDList *l = listAt(index);
    if (l != nullptr && l->open != 0) collapseList(&l->object);
    return 1;
}

namespace {
// Sets both lines, so the highlight follows at once, and asks the next drawing to scroll the line
// into view.
void moveFocus(DDList *l, uint32_t line) {
    l->focusLine = clamp16(static_cast<int32_t>(line));
    l->selectedLine = l->focusLine;
    l->keepFocusVisible = 1;
    scheduleRedraw(1);
}
} // namespace

int DDL_incrementFocus(int16_t index) {
    DDList *l = listAt(index);
    // The line count is the limit here, since focusLine is a line number; the item count would
    // stop too early when there are empty lines.
    if (l != nullptr && l->focusLine < l->lineCount - 1) moveFocus(l, getNextIndex(&l->object, l->focusLine));
    return 1;
}

int DDL_decrementFocus(int16_t index) {
    DDList *l = listAt(index);
    if (l != nullptr && l->focusLine >= 1) moveFocus(l, getPrevIndex(&l->object, l->focusLine));
    return 1;
}

// --- Drawing ----------------------------------------------------------------------------------

void DDL_drawObj(VadObject *object, int fullDraw) {
    DDList *l = listOf(object);
    MPainter &p = l->painter;
    // Starts from the painter's rectangle on each drawing, so offsets do not add up from one
    // drawing to the next.
    int16_t box[4] = {p.x, p.y, p.width, p.height};
    g_stream[0] = '\0';
    // The repaint font is put into the object only while drawing. Each return after that point
    // must restore this one, or the next drawing would start from the wrong font.
    FontEntry *const ownFont = object->font;

    Look look{};
    look.threeD = object->painterFlags < 8;
    look.filled = (object->flags & kFilled) != 0;
    look.frame = (object->flags & kFrame) != 0;
    look.lineWidth = object->lineWidth;
    look.lineStyle = object->lineStyle;
    look.fill = object->fillColor;
    look.line = object->lineColor;
    look.font = object->font;
    look.editSource = look.paintSource = -1;
    // The alignment bits are collected anew from the text repaints that are active.
    l->alignment = 0;
    bool changed = fullDraw != 0;

    uint16_t word = 0;
    for (int i = 0; i < p.nRepaints && p.repaints != nullptr; ++i) {
        const RrpRepaint &r = p.repaints[i];
        const bool on = CO_evaluateLogicCondition(&r.condition) != 0;
        if (MP_stepCondition(&p, &word, i, on, r.kind == R_HIDE || r.kind == R_HIDE2, 14)) return;
        // Only some repaints have an effect when their condition fails: they switch off the
        // outline, the interior or the 3D look.
        if (!on) {
            if (r.kind == R_OUTLINE) look.frame = false;
            if (r.kind == R_INTERIOR) look.filled = false;
            if (r.kind == R_3D && object->painterFlags < 8) look.threeD = false;
            continue;
        }
        const char *inPlace = RW_getSourcePtr(r.source.value.text, r.source.type);
        switch (r.kind) {
        case R_PAINT_SOURCE: look.paintSource = i; break;
        case R_EDIT_SOURCE: look.editSource = i; break;
        case R_TEXT_V1: l->alignment |= 4; break;
        case R_TEXT_H1: l->alignment |= 1; break;
        case R_TEXT_H2: l->alignment |= 2; break;
        case R_TEXT_V2: l->alignment |= 8; break;
        case R_RELOAD:
            if (inPlace != nullptr) {
                const int32_t period = static_cast<int32_t>(std::strtol(inPlace, nullptr, 10));
                if (period != l->reloadPeriod) {
                    // Going from no period to one restarts the count, so the list is rebuilt at
                    // once.
                    if (l->reloadPeriod == 0) l->drawCounter = 0;
                    l->reloadPeriod = period;
                }
            }
            break;
        case R_LINE_COLOUR: look.line = getColorInfo(&r.source); break;
        case R_FILL_COLOUR: look.fill = getColorInfo(&r.source); break;
        case R_OUTLINE: look.frame = true; break;
        case R_INTERIOR: look.filled = true; break;
        case R_FONT:
            if (FontEntry *font = getFontInfo(&r.source); font != nullptr) look.font = font;
            break;
        case R_3D_ON:
            if (object->painterFlags < 8) look.threeD = true;
            break;
        case R_3D: look.threeD = true; break;
        case R_TEXT_COLOUR:
            look.text = getColorInfo(&r.source);
            look.hasTextColour = true;
            break;
        case R_LINE_WIDTH:
            if (inPlace != nullptr) {
                look.lineWidth = static_cast<int>(std::clamp(std::strtol(inPlace, nullptr, 10), -255L, 255L));
                if (look.lineWidth < 1 && Pevrix.codesysMode != 0) look.lineWidth = 1;
            }
            break;
        case R_INNER_FILL: look.innerFill = true; break;
        case R_EDIT_AFTER: look.editAfter = true; break;
        case R_LINE_STYLE:
            if (inPlace != nullptr) look.lineStyle = static_cast<int>(std::strtol(inPlace, nullptr, 10));
            break;
        default:
            // An offset that has an effect forces drawing even if no condition has changed.
            if (r.kind >= R_OFFSET_X && r.kind <= R_OFFSET_HEIGHT && RR_addOffset(&r, box) != 0) {
                changed = true;
                if (r.kind >= R_OFFSET_HEIGHT - 1) look.fit = true;
            }
            break;
        }
    }
    object->font = look.font;
    const Color textColour = look.hasTextColour ? look.text : look.line;
    if (look.threeD)
        object->flags |= k3D;
    else
        object->flags &= static_cast<uint8_t>(~k3D);

    // Wide integers, because negating or shifting a 16-bit value could leave its range before
    // clamp16 is applied.
    int64_t x = box[0], y = box[1], w = box[2], h = box[3];
    if (w == 0 || h == 0) {
        object->font = ownFont;
        return;
    }
    // A negative size is turned round: x 100 with width -30 becomes x 70 with width 30.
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
    const bool selection = Pevrix.full_redraw == 0 && Pevrix.show_selection != 0;
    // The top bit carries the focus, so gaining or losing it counts as a change like any
    // condition.
    if (selection) word = static_cast<uint16_t>((word & 0x7FFF) | (object->focus != 0 ? 0x8000 : 0));
    if (word != p.condWord) {
        p.condWord = word;
        changed = true;
    }
    // With nothing changed, just the focus mark is drawn. The modal object is excepted, since its
    // open list has to be drawn again.
    if (!changed && OB_getActualModal() != object->index) {
        drawFocusMark(object, look.line);
        object->font = ownFont;
        return;
    }

    if (look.editSource < 0) {
        drawFill(object, look, look.fill);
    } else {
        const VadInfo &source = p.repaints[look.editSource].source;
        g_stream[0] = '\0';
        G_SetFont(object->font);
        const int32_t period = l->reloadPeriod, counter = l->drawCounter;
        // With period 5 the list is rebuilt at counts 0, 5, 10 and so on. The unsigned remainder
        // stays correct when the counter wraps round.
        const bool due = period == 0 || (period > 0 && static_cast<uint32_t>(counter) %
                                                               static_cast<uint32_t>(period) ==
                                                           0u) ||
                         (period < 0 && counter == 0);
        if (due) {
            // Raised only around this rebuild and only when a period is set.
            g_forceReloadFile = period != 0 ? 1 : 0;
            rebuild(l);
            g_forceReloadFile = 0;
        }
        // Added as unsigned, because signed overflow would be undefined.
        l->drawCounter = static_cast<int32_t>(static_cast<uint32_t>(l->drawCounter) + 1u);
        // Must follow the rebuild, since the number is checked against the new line count and the
        // text is read from the new file.
        const int number = readSelection(l, source);
        // Once after the page is shown, the selected text is passed to the text actions, so that
        // their targets agree with the selection before the user chooses anything.
        if (l->writeBackPending == 1 && l->selectedLine != -1 && AC_isDisabled(object, p.actions, p.nActions) == 0) {
            // A local copy, since g_stream is a shared buffer and the conditions and writes run in
            // between.
            char chosen[256];
            safe_strncpy(chosen, g_stream, sizeof chosen);
            for (int i = 0; i < p.nActions && p.actions != nullptr; ++i) {
                const RmaAction &a = p.actions[i];
                if (a.kind == kKindText && holds(a))
                    RW_writeSource(chosen, a.destination.value.text, a.destination.type);
            }
            safe_strncpy(g_stream, chosen, 256);
            l->writeBackPending = 0;
        }
        char shown[256];
        safe_strncpy(shown, g_stream, sizeof shown);
        if (l->open != 0) {
            // From here the list highlights the focused line, while the box still shows the text
            // of the value read before, saved in shown.
            l->selectedLine = l->focusLine;
            displayList2(l, look.fill, look.line, textColour);
        }
        const Color fill = selection && object->focus != 0 && look.filled ? kFocusFill : look.fill;
        drawFill(object, look, fill);
        if (number >= 0) {
            // Distance of the text from the border. A 3D box with line width 1 gives 2, so in a
            // box 100 wide the text starts at 3 and is 94 wide.
            const int i = look.threeD || (look.frame && EditorVersion <= 99) ? look.lineWidth + 1 : look.lineWidth;
            G_DrawText(shown, object->x + i + 1, object->y + i, object->width - 2 * i - 2, object->height - 2 * i,
                       l->alignment, textColour);
        }
    }
    // The edit frame goes under or over the arrow button, depending on the R_EDIT_AFTER repaint.
    if (look.threeD && !look.editAfter) drawEditFrame(object, look);
    drawRightEnd(l, look);
    if (look.threeD && look.editAfter) drawEditFrame(object, look);
    if (look.frame && look.lineWidth >= 1)
        G_DrawRect2(object->x, object->y, object->width, object->height, look.line, look.lineStyle, look.lineWidth);
    drawFocusMark(object, look.line);
    object->font = ownFont;
}

// --- Loading and messages -------------------------------------------------------------------

void loadDDList(int handle, VadDefaults *defaults) {
    // Creates the record, reads its body and sets the closed starting state. If either step fails,
    // ddListNotify is not installed.
    int16_t index = -1;
    auto *l = reinterpret_cast<DDList *>(OB_LoadObj(sizeof(DDList), &index));
    if (l == nullptr || MP_loadObjectBody(handle, defaults, &l->object, &l->painter, index) == 0) return;
    l->open = 0;
    l->itemCount = l->alignment = l->firstVisible = 0;
    l->selectedLine = l->focusLine = -1;
    l->keepFocusVisible = 1;
    l->fileName[0] = '\0';
    l->object.notify = ddListNotify;
}

int32_t ddListNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    DDList *l = listAt(index);
    if (l == nullptr) return OB_SquareNotify(index, message, wparam, lparam);
    VadObject *object = &l->object;
    MPainter *painter = &l->painter;
    static const FvListPainterCalls kCalls{DDL_drawObj, DDL_Enter, DDL_incrementFocus, DDL_decrementFocus,
                                           SE_DDL_emitDropDownShape, SE_DDL_emitDropDownLogic, kClassCode, "_DL"};
    // The handler shared by list painters gets the message first; what it answers does not reach
    // the switch below.
    if (int32_t answer = 0;
        FV_notifyListPainter(kCalls, l->fileName, object, painter, message, wparam, lparam, &answer))
        return answer;
    const auto *point = reinterpret_cast<const int16_t *>(lparam);
    switch (message) {
    case OBM_LOST_FOCUS:
        object->focus = 0;
        DDL_Escape(index);
        return index;
    case OBM_PRESS: {
        if (point == nullptr || MP_isSelectableObject(painter, 0, nullptr) == 0) return -1;
        const uint32_t hit = DDL_inBounds(object, point);
        if (hit != 0) {
            DDL_executeAction(object, 0, point, hit == 3 ? 1 : 0);
            ++nMouseDownActions;
            return static_cast<int32_t>(hit);
        }
        // While open, the list answers a press outside with its own index but does not close yet;
        // the release does that.
        return l->open != 0 ? index : -1;
    }
    case OBM_RELEASE: {
        int32_t answer = -1;
        const uint32_t hit = point != nullptr ? DDL_inBounds(object, point) : 0;
        if (hit != 0) {
            DDL_executeAction(object, 1, point, hit == 3 ? 1 : 0);
            answer = static_cast<int32_t>(hit);
        } else if (l->open != 0) {
            collapseList(object);
            answer = index;
        }
        // Done for any release, wherever it happens, so that no scroller button stays pressed.
        SCROLLER_resetPressedState(&scroller);
        return answer;
    }
    case OBM_PAGE_SHOWN:
        // Arms the single write-back that the next suitable drawing performs.
        l->writeBackPending = 1;
        if ((object->flags & kCyclic) != 0) eventExecuteActionFor(object, painter, EV_TRIGGER_CYCLIC);
        return index;
    case OBM_PAGE_LEFT:
    case OBM_ESCAPE: DDL_Escape(index); return index;
    case OBM_SELECTABLE: return MP_isSelectableObject(painter, 1, nullptr);
    // Dragging moves the focus with the pointer and scrolls by one item near the upper and lower
    // edges. Leaving the box and the list clears the focus.
    case 230: {
        if (l->open == 0 || lparam == 0) return index;
        const auto *drag = reinterpret_cast<const VmDragParam *>(lparam);
        const int16_t at[2] = {drag->x, drag->y};
        const int16_t before = l->focusLine;
        if (DDL_inBounds(object, at) == 0) {
            l->focusLine = -1;
        } else {
            const int rowH = DDL_rowHeight(object);
            int row = (at[1] - l->listTop) / rowH;
            // The scrolling zone is a third of a row, and exists only if there are more lines than
            // visible rows. With rows of 18 and listTop 100, a y below 106 scrolls up and focuses
            // the first row.
            const int margin = l->lineCount > l->visibleRows ? rowH / 3 : 0;
            bool cleared = false;
            if (at[1] < l->listTop + margin) {
                if (l->firstVisible <= 0)
                    cleared = true;
                else
                    --l->firstVisible, row = 0;
            } else if (at[1] > l->listBottom - margin) {
                if (l->firstVisible >= l->itemCount - l->visibleRows)
                    cleared = true;
                else
                    ++l->firstVisible, row = l->visibleRows - 1;
            }
            if (cleared) {
                l->focusLine = -1;
            } else {
                int32_t n = row + l->firstVisible;
                l->focusLine = clamp16(fixIndexWithVisibleItems(object, &n));
            }
        }
        // Redraws only for a real change, so small movements within one row cost nothing.
        if (l->focusLine != before) scheduleRedraw(1);
        return index;
    }
    case 233:
        return point != nullptr && DDL_inBounds(object, point) == 3 && MP_isSelectableObject(painter, 0, nullptr) != 0
                   ? 1
                   : 0;
    case 235: return VM_updateCacheLists(painter, 0, 1);
    case OBM_MODAL_HIT: return point != nullptr ? static_cast<int32_t>(DDL_inBounds(object, point)) : 0;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
