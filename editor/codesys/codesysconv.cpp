/*
 * Turns the scanned tags and contents of a CoDeSys XML page into calls of the VAD writer. The
 * opening-tag, content and closing-tag callbacks share one painter record that is refilled for
 * each element, and a stack of open elements that says what a closing tag has to end. An opening
 * element tag sets up the record, contents fill its properties, expression lists and actions, and
 * the closing tag maps it to its group and writes it. A group's own properties are gathered in the
 * same record, so they must be written before the first inner element reuses it. Tables, trends,
 * alarms and scrollbars hand the callbacks to redirection functions until these report their end.
 * CODESYSCONV_end closes what is still open, adds the needed dialogs and resets the state for the
 * next page.
 */
#include "editor/codesys/codesysconv.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/hwl_api.h"
#include "editor/base/main.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_expression.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/codesys/codesyscsvwriter.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/tcrif.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// 1 from a group's opening tag until its first inner element or its own end. While it is set,
// expressions such as expr-xpos and the access levels go to the group instead of the element
// record.
int32_t gParsingGroupProperties;
// What the closing tag of a group does about a reference: 0 nothing, 1 parses the named .xml in
// place, 2 writes the named .vad as a layer. 3 marks a master layer below the first group level,
// for which neither file is used.
int32_t gSubVisuType;
// Where contents go: 0 to the static properties, 1 to the expression list in listActualExpr, 2 to
// the input actions. Geometry tags are taken out before this is looked at.
int32_t gExprOpened;
// The list the open expression fills. It points into the record, its group or its last action, so
// it is set back to null when the expression ends; with null, contents count as properties.
HC_ClientList *listActualExpr;
// How the last text display was given: 0 as one variable, 1 as a constant, 2 as a result container
// computed from several entries. The text format reads it to build the reference behind a
// text-list name.
uint8_t gTextDisplayExpresionType;
// Bits of the dialogs the page needs: 1 user level, 2 password, 4 language, 8 alarm, 16 open file,
// 32 save file. They are gathered over the whole page and each dialog is written once at its end.
uint8_t gHasDialog;
// Set when tap-false is read before the tap itself, so that the tap action created later takes the
// inverted kind.
uint8_t gTapFalse;

namespace {

// A group's text saved while its own properties are read, written over the
// group when it ends.
struct FrameText {
    char fontName[32];
    uint8_t fontFlags;
    uint8_t fontHeight;
    uint8_t dynamicFont;
    uint8_t fontColourFlag;
    // The list is copied as its head, tail and count alone; its cells stay shared with the record
    // it came from.
    HC_ClientList textColour;
    Color fontColor;
    uint32_t textKind;
    // A longer text of the record is cut to 95 characters when it is saved here.
    char text[96];
    char format[96];
    uint8_t formatType;
    uint8_t textAlignment;
    uint8_t textInput;
    uint8_t keypadKind;
    uint8_t typeId;
    char keypadTitle[96];
    HC_ClientList inputMin;
    HC_ClientList inputMax;
};

// One open element of the page: groups and references end at their own
// closing tag, so a group without inner elements ends where it should and
// a VAD group is ended only where one was begun.
struct OpenElement {
    // True for groups and references. Ordinary and redirected elements have an entry too, with
    // false, so that a closing tag finds its own entry on top.
    bool opensGroup;
    bool vadGroup;     // a VAD group was begun for it
    CdsGroup *before;  // the record's group before it
};

// The innermost open element is last. Its size before a referenced file is read is the mark down
// to which that file's leftovers are closed.
std::vector<OpenElement> g_open;
// Guards the single header of a page; CODESYSCONV_end clears it for the next one.
bool g_headerWritten;

// Sizes in bytes with the terminator, unlike kFileNameLimit, to which one is added where it is
// used.
constexpr int kTextSize = 2048;
constexpr int kFormatSize = 250;
constexpr int kFileNameLimit = 249;

// The name must be followed by the end, a blank before attributes, or a slash. So
// "fill-color-alarm" is not taken for "fill-color", which a plain prefix test would do.
bool tagIs(const char *tag, const char *name) {
    const size_t n = std::strlen(name);
    return std::strncmp(tag, name, n) == 0 && (tag[n] == '\0' || tag[n] == ' ' || tag[n] == '/');
}
bool begins(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Copies at most size - 1 characters and terminates the result. A null source gives an empty text,
// size 0 writes nothing, and the two ranges may overlap.
void copyText(char *destination, size_t size, const char *source) {
    if (size == 0) return;
    const size_t n = source != nullptr ? strnlen(source, size - 1) : 0;
    if (n > 0) std::memmove(destination, source, n);
    destination[n] = '\0';
}

// Red is the lowest byte: 255,128,0 gives 0x0080FF. Components are cut to eight bits, so 256
// counts as 0.
Color colourOf(int r, int g, int b) {
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// "%d,%d,%d": components not reached keep their old value.
void readColour(const char *text, Color *colour) {
    // The old components are the starting values for sscanf, which leaves those it does not reach.
    // "10,20" on 0x0080FF gives red 10, green 20 and the old blue 0, that is 0x00140A.
    int r = static_cast<int>(*colour & 0xFF), g = static_cast<int>((*colour >> 8) & 0xFF),
        b = static_cast<int>((*colour >> 16) & 0xFF);
    std::sscanf(text, "%d,%d,%d", &r, &g, &b);
    *colour = colourOf(r, g, b);
}


const char *elementType() { return p_elementType != nullptr ? p_elementType : ""; }

// Element types: one predicate per word, shared with the pre-parse where it
// tests the same word.
bool isGroupType(const char *type) { return CDSGROUP_isGroupType(type) != 0 && !CDSGROUP_isReferenceType(type); }

// The record is looked up anew on each call. It is the same one from element to element, so a
// value needed after CDS_initSuperPainter has to be copied first.
CdsSuperPainter *rec() { return SuperPainter; }

// The result may point into the buffer behind a path, so the caller must keep the buffer as long
// as it uses the name.
const char *baseName(const char *path, char *buffer, size_t size) {
    copyText(buffer, size, path);
    char *name = buffer;
    v_takeoutPath(&name);
    return name;
}

// The page header, once per page: the page's size, else the configured
// one, else 640 x 480.
void writeHeader(int width, int height) {
    // Whoever comes first decides the size: once an element or the page bitmap has forced the
    // header with 0 and 0, a later page size has no effect.
    if (g_headerWritten) return;
    g_headerWritten = true;
    VadHeader h;
    CODESYSTEQWRITER_clearVadHeader(&h);
    // The page size enlarges the header and does not shrink it. On a header width of 0 a page of
    // 800 gives 799, the last pixel index; a header width of 800 or more stays.
    if (width > 0 && h.width < width) h.width = CDS_clamp16(width - 1);
    if (height > 0 && h.height < height) h.height = CDS_clamp16(height - 1);
    if (h.width <= 0) h.width = 640;
    if (h.height <= 0) h.height = 480;
    for (int i = 0; i < 3; ++i) {
        h.background[i] = 255;
        h.fill[i] = 255;
        h.line[i] = 0;
    }
    safe_strncpy(h.fontName, "Arial", static_cast<int>(sizeof h.fontName));
    h.fontFlags = 0;
    h.fontSize = 12;
    h.border = 1;
    h.filled = 1;
    h.lineWidth = 1;
    h.lineStyle = 0;
    CODESYSTEQWRITER_emitVadHeader(&h);
    // The event painters for the enumerations follow the header at once, ahead of any element that
    // may show one of their texts.
    for (const HC_Cell *cell = gEnumList.head; cell != nullptr; cell = cell->next)
        CODESYSTEQWRITER_emitEventPaintersForEnums(static_cast<const CdsEnum *>(cell->data));
}

std::string numbered(const char *format, int n) { return CDS_containerName(format, n); }

const CdsExpressionEntry *firstEntry(const HC_ClientList &list) {
    return list.head != nullptr ? static_cast<const CdsExpressionEntry *>(list.head->data) : nullptr;
}

// --- Group completion -----------------------------------------------------------------------

int positionActions(const HC_ClientList &list) {
    // Has to count what emitPosition writes: the actions of the expression plus one multiplication
    // by the scale. A single entry needs the multiplication alone, and an empty list nothing.
    if (list.count >= 2) return CDS_numberOfActionsForExpression(&list) + 1;
    return list.count == 1 ? 1 : 0;
}

// Writes a group's offset, scaled by its parent, into the group's result container. A single entry
// is multiplied straight into the container; a longer expression is computed there first and then
// scaled in place.
void emitPosition(const CdsGroup *g, int index, const char *format, bool xAxis) {
    const HC_ClientList &list = g->expressions[index];
    if (list.count == 0) return;
    // A group without a parent is not scaled; the multiplication by 1.0 still brings its value
    // into the container.
    char scale[32] = "1.0";
    if (g->parent != nullptr) {
        if (xAxis) CDSGROUP_getScaleX(scale, g->parent);
        else CDSGROUP_getScaleY(scale, g->parent);
    }
    const std::string result = numbered(format, g->groupNumber);
    // The destination keeps a bare pointer into result, which therefore has to live until the last
    // operation is written.
    const VadDest destination{result.c_str(), VT_CO};
    if (list.count == 1) {
        const CdsExpressionEntry *e = firstEntry(list);
        writeOperationToDest("*", destination,
                             VadOperand{e->text, CDS_translateExpressionEntryType(static_cast<int>(e->type))},
                             VadOperand{scale, VT_STRING}, 2);
        return;
    }
    // The order matters: the container must hold the value of the expression before it is read as
    // the first factor.
    CODESYSTEQWRITER_emitExpression(&list, result.c_str(), VT_CO, 2, 1);
    writeOperationToDest("*", destination, VadOperand{result.c_str(), VT_CO}, VadOperand{scale, VT_STRING}, 2);
}

// Copies the text properties of a group's frame into its slot (save) or
// back into the record.
template <typename A, typename B> void exchange(bool save, A &slot, B &record) {
    // The casts cover fields whose types differ between slot and record. Lists are assigned as a
    // whole, which shares their cells.
    if (save) slot = static_cast<A>(record);
    else record = static_cast<B>(slot);
}
// Arrays cannot be assigned, so texts take this overload. Each direction is bounded by the size of
// its own destination, since the two arrays differ in length.
template <size_t M, size_t N> void exchange(bool save, char (&slot)[M], char (&record)[N]) {
    if (save) copyText(slot, M, record);
    else copyText(record, N, slot);
}

// One field list serves both directions, so a field added here is saved and restored alike. With
// save false the slot is only read.
void exchangeFrameText(FrameText *slot, CdsSuperPainter *e, bool save) {
    exchange(save, slot->fontName, e->fontName);
    exchange(save, slot->fontFlags, e->fontFlags);
    exchange(save, slot->fontHeight, e->fontSize);
    exchange(save, slot->dynamicFont, e->dynamicFont);
    exchange(save, slot->fontColourFlag, e->fontColourFlag);
    exchange(save, slot->textColour, e->textColour);
    exchange(save, slot->fontColor, e->fontColor);
    exchange(save, slot->textKind, e->textKind);
    exchange(save, slot->text, e->text);
    exchange(save, slot->format, e->format);
    exchange(save, slot->formatType, e->formatType);
    exchange(save, slot->textAlignment, e->textAlignment);
    exchange(save, slot->textInput, e->textInput);
    exchange(save, slot->keypadKind, e->keypadKind);
    exchange(save, slot->typeId, e->typeId);
    exchange(save, slot->keypadTitle, e->keypadTitle);
    exchange(save, slot->inputMin, e->inputMin);
    exchange(save, slot->inputMax, e->inputMax);
}

void saveFrameText(CdsSuperPainter *e) {
    // Depth counts from 1, so an outermost group uses gFrames[0]. Beyond CDS_GROUP_FRAMES nothing
    // is saved, and writeFrameText then works with the freshly initialised record.
    const int depth = e->groupDepth;
    if (depth < 1 || depth > CDS_GROUP_FRAMES) return;
    auto *slot = reinterpret_cast<FrameText *>(gFrames[depth - 1]);
    if (slot == nullptr) {
        // A slot is allocated at the first use of its depth and stays in gFrames, where later
        // groups of the same depth overwrite it.
        slot = static_cast<FrameText *>(CDS_allocRecord3(sizeof(FrameText)));
        if (slot == nullptr) return;
        gFrames[depth - 1] = reinterpret_cast<char *>(slot);
    }
    std::memset(slot, 0, sizeof *slot);
    exchangeFrameText(slot, e, true);
}

// The group's own expressions, transformation and frame, once its
// properties are all read.
void completeGroup(CdsSuperPainter *e) {
    CdsGroup *g = e->cdsGroup;
    if (g == nullptr) return;
    const HC_ClientList *x = g->expressions;
    // The begin of an event painter carries its number of actions, so all are counted before one
    // is written. The conditions here must stay the same as those of the writing part below.
    int count = 0;
    for (int i : {CDS_G_DISABLED, CDS_G_INVISIBLE})
        if (x[i].count > 1) count += CDS_numberOfActionsForExpression(&x[i]);
    count += positionActions(x[CDS_G_XPOS]) + positionActions(x[CDS_G_YPOS]);
    for (int i : {CDS_G_LEFT, CDS_G_RIGHT, CDS_G_TOP, CDS_G_BOTTOM, CDS_G_SCALE})
        if (x[i].count > 1) count += CDS_numberOfActionsForExpression(&x[i]);
    // The rotation is written by one call, and ten actions are reckoned for it.
    if (x[CDS_G_ANGLE].count == 1) count += 10;
    // With too many actions the whole event painter is left out and logged. The transformation and
    // the frame of the group are still written.
    if (count > 255) {
        err_append_int(0, "Number of actions in an event painter exceeded (%d).\n", count);
    } else {
        if (count > 0) CODESYSTEQWRITER_emitBeginEventPainter(count, g->x, g->y);
        const int n = g->groupNumber;
        // A list of one entry gets no result container here; just expressions of two or more
        // entries have to be computed into one.
        if (x[CDS_G_DISABLED].count > 1)
            CODESYSTEQWRITER_emitExpression(&x[CDS_G_DISABLED], numbered("$BS12_g_disableRes.%i", n).c_str(), VT_CO,
                                            2, 1);
        if (x[CDS_G_INVISIBLE].count > 1)
            CODESYSTEQWRITER_emitExpression(&x[CDS_G_INVISIBLE], numbered("$BS12_g_hideRes.%i", n).c_str(), VT_CO,
                                            2, 1);
        emitPosition(g, CDS_G_XPOS, "$BS12_g_xOffRes.%i", true);
        emitPosition(g, CDS_G_YPOS, "$BS12_g_yOffRes.%i", false);
        const struct {
            int index;
            const char *format;
        } sides[] = {{CDS_G_LEFT, "$BS12_g_leftRes.%i"},
                     {CDS_G_RIGHT, "$BS12_g_rightRes.%i"},
                     {CDS_G_TOP, "$BS12_g_topRes.%i"},
                     {CDS_G_BOTTOM, "$BS12_g_bottomRes.%i"},
                     {CDS_G_SCALE, "$BS12_g_scaleRes.%i"}};
        for (const auto &side : sides)
            if (x[side.index].count > 1)
                CODESYSTEQWRITER_emitExpression(&x[side.index], numbered(side.format, n).c_str(), VT_CO, 2, 1);
        // The angle goes the other way round: a single value is written and longer expressions are
        // not. The rotation turns about the group's centre and yields one result for x and one for
        // y.
        if (x[CDS_G_ANGLE].count == 1) {
            const CdsExpressionEntry *a = firstEntry(x[CDS_G_ANGLE]);
            CODESYSTEQWRITER_emitTranslationalRotationExpression(
                a->text, CDS_translateExpressionEntryType(static_cast<int>(a->type)), g->centreX, g->centreY,
                numbered("$BS12_g_rotResX.%i", n).c_str(), numbered("$BS12_g_rotResY.%i", n).c_str());
        }
        // Follows the same condition as the begin, so that a group without expressions leaves no
        // empty event painter.
        if (count > 0) CODESYSTEQWRITER_emitEndEventPainter();
    }
    if (CDS_groupHasDynamicGeometry(g) != 0) CODESYSTEQWRITER_emitEventPaintersForGroupTransformation(g);

    const bool hasActions = e->actions.count > 0;
    // Without actions, a frame or a text there is nothing to paint for the group itself.
    if (!hasActions && g->frameState == 0 && e->textKind == 0) return;
    // The frame lies one pixel outside the group on all sides: a group at 100,50 of 200 x 80 gets
    // 99,49 and 202 x 82.
    CDS_setFrame(e, g->x - 1, g->y - 1, g->width + 2, g->height + 2);
    e->centreX = g->centreX;
    e->centreY = g->centreY;
    if (g->frameState != 0) e->border = 1;
    CDS_emitAllExpressionsIfNeccessary(1);
    if (hasActions || g->frameState != 0) {
        e->filled = 2;
        // The first fill-flags entry is dropped. When it was the last one the whole list is reset,
        // because its tail would otherwise still point to the removed cell.
        if (e->fillFlags.head != nullptr) {
            e->fillFlags.head = e->fillFlags.head->next;
            if (e->fillFlags.count > 0) --e->fillFlags.count;
            if (e->fillFlags.head == nullptr) e->fillFlags = HC_ClientList{};
        }
        CDS_resetExpression(&e->fillColour);
        // The text kind is hidden while the rectangle is written, which keeps the text out of it.
        // The text follows as a painter of its own when the group ends.
        const uint8_t kind = e->textKind;
        e->textKind = 0;
        CODESYSTEQWRITER_emitRectanglePainter(e);
        e->textKind = kind;
        if (hasActions) g->frameCarriesActions = 1;
    }
    if (e->textKind != 0) {
        // State 2 tells endGroup that a text waits in the slot of this depth. It has to be saved
        // now, since the first inner element reuses the record.
        g->frameState = 2;
        saveFrameText(e);
    }
}

// --- Element start ----------------------------------------------------------------------------

void openGroupElement(CdsSuperPainter *e, bool reference) {
    // The enclosing group is noted before the record gets its new one; endGroup puts it back.
    OpenElement open{true, false, e->cdsGroup};
    ++e->groupDepth;
    e->cdsGroup = CDSGROUP_getNextGroup();
    gParsingGroupProperties = 1;
    // A name left from an earlier reference would otherwise be opened again for a reference that
    // has no name.
    if (p_actualReferenceName != nullptr) p_actualReferenceName[0] = '\0';
    if (reference) {
        // For a reference the VAD group is begun in subVisualisation, once its name is known and
        // accepted. A refused reference thus has no group to end.
        gSubVisuType = 1;
    } else {
        CODESYSTEQWRITER_emitBeginVadGroup();
        open.vadGroup = true;
    }
    g_open.push_back(open);
}

// Hands an element to its own set of callbacks. The VAD group begun here is ended by
// CODESYSCONV_closeTag when the close function answers 2, or by closeLeftOpen.
void redirect(UxmlContext *context, const char *tag, CdsTagFn open, CdsTagFn content, CdsTagFn close) {
    CODESYSTEQWRITER_emitBeginVadGroup();
    g_open.push_back(OpenElement{false, true, rec()->cdsGroup});
    CDS_setRedirectionFunctions(&Redirection, open, content, close);
    // The dispatcher has already passed the redirection test for this tag, so the opening tag with
    // its attributes is handed on by hand.
    open(context, tag);
}

void elementStart(UxmlContext *context, const char *tag) {
    CdsSuperPainter *e = rec();
    if (e == nullptr) return;
    // An element needs the page header in front of it even when the page gave no size.
    writeHeader(0, 0);
    char type[20];
    CDS_getAttribute(1, tag, type, sizeof type);
    if (p_elementType != nullptr) copyText(p_elementType, 20, type);
    gGroupClosePossible = 0;
    ++gElementDepth;
    // The first inner element ends the properties of the group around it. The record still holds
    // the group's text and actions here, so this has to come before CDS_initSuperPainter.
    if (e->cdsGroup != nullptr && gParsingGroupProperties != 0) {
        gParsingGroupProperties = 0;
        completeGroup(e);
    }
    CDS_initSuperPainter(0);
    // Both belong to one element: a text display or tap-false of the one
    // before does not carry over.
    gTapFalse = 0;
    gTextDisplayExpresionType = 0;
    ++gNumElements;
    if (myCodesys != nullptr) {
        // The numbers are counted up before they are stored. elementNo2 becomes part of container
        // names such as "$BS64_textDispRes.7", so two texts of a page must not share it.
        e->elementNo = static_cast<int16_t>(++myCodesys->elementNo);
        e->elementNo2 = static_cast<int16_t>(++myCodesys->elementNo2);
    }
    if (CDSGROUP_isReferenceType(type) != 0) {
        openGroupElement(e, true);
    } else if (isGroupType(type)) {
        openGroupElement(e, false);
    } else if (std::strcmp(type, "trend") == 0) {
        redirect(context, tag, CODESYSCONV_openTagTrend, CODESYSCONV_setTagContentTrend, CODESYSCONV_closeTagTrend);
    } else if (CDSGROUP_isAlarmTableType(type) != 0) {
        // An alarm table needs the alarm dialog at the end of the page.
        gHasDialog |= 8;
        redirect(context, tag, CODESYSCONV_openTagAlarm, CODESYSCONV_setTagContentAlarm, CODESYSCONV_closeTagAlarm);
    } else if (begins(type, "scrollbar")) {
        redirect(context, tag, CODESYSCONV_openTagScrollbar, CODESYSCONV_setTagContentScrollbar,
                 CODESYSCONV_closeTagScrollbar);
    } else if (CDSGROUP_isArrayTableType(type) != 0) {
        redirect(context, tag, CODESYSCONV_openTagTable, CODESYSCONV_setTagContentTable, CODESYSCONV_closeTagTable);
    } else {
        if (std::strcmp(type, "button") == 0) {
            // Buttons and bitmaps share painter type 3; the bitmap flag tells them apart.
            e->painterType = 3;
            e->buttonFrame = 1;
            e->bitmap = 0;
        } else if (std::strcmp(type, "bitmap") == 0) {
            e->painterType = 3;
            e->bitmap = 1;
        } else if (std::strcmp(type, "piechart") == 0) {
            e->painterType = 82;
        }
        // An ordinary element also gets an entry, although it opens no group, so that its closing
        // tag does not end the group around it.
        g_open.push_back(OpenElement{false, false, e->cdsGroup});
    }
}

// The list an expression of this name fills.
HC_ClientList *listFor(CdsSuperPainter *e, const char *name) {
    // Non-null just while a group reads its own properties; an inner element's expressions go to
    // the record even though it belongs to a group.
    CdsGroup *g = (e->cdsGroup != nullptr && gParsingGroupProperties != 0) ? e->cdsGroup : nullptr;
    // Each row names the same expression in both places: a member of the record and an index into
    // the group's lists.
    const struct {
        const char *name;
        HC_ClientList CdsSuperPainter::*list;
        int group;
    } grouped[] = {
        {"expr-input-disabled", &CdsSuperPainter::inputDisabled, CDS_G_DISABLED},
        {"expr-invisible", &CdsSuperPainter::invisible, CDS_G_INVISIBLE},
        {"expr-xpos", &CdsSuperPainter::xPos, CDS_G_XPOS},
        {"expr-ypos", &CdsSuperPainter::yPos, CDS_G_YPOS},
        {"expr-left", &CdsSuperPainter::left, CDS_G_LEFT},
        {"expr-bottom", &CdsSuperPainter::bottom, CDS_G_BOTTOM},
        {"expr-right", &CdsSuperPainter::right, CDS_G_RIGHT},
        {"expr-top", &CdsSuperPainter::top, CDS_G_TOP},
        {"expr-scale", &CdsSuperPainter::scale, CDS_G_SCALE},
        {"expr-angle", &CdsSuperPainter::angle, CDS_G_ANGLE},
    };
    for (const auto &row : grouped)
        if (std::strcmp(name, row.name) == 0) return g != nullptr ? &g->expressions[row.group] : &(e->*row.list);
    // The right side of an assignment belongs to the action its left side has just appended.
    // Without an action the list in use stays.
    if (begins(name, "rvalue")) {
        if (e->actions.tail == nullptr) return listActualExpr;
        return &static_cast<CdsAction *>(e->actions.tail->data)->rvalue;
    }
    if (begins(name, "expr-line-width")) return &e->lineWidthList;
    const struct {
        const char *name;
        HC_ClientList CdsSuperPainter::*list;
    } plain[] = {
        {"expr-fill-flags", &CdsSuperPainter::fillFlags},
        {"expr-frame-flags", &CdsSuperPainter::frameFlags},
        {"expr-toggle-color", &CdsSuperPainter::toggleColour},
        {"text-display", &CdsSuperPainter::textDisplay},
        {"expr-font-name", &CdsSuperPainter::fontNameList},
        {"expr-font-height", &CdsSuperPainter::fontHeightList},
        {"expr-font-flags", &CdsSuperPainter::fontFlagsList},
        {"expr-text-flags", &CdsSuperPainter::textFlags},
        {"expr-angle1", &CdsSuperPainter::startAngle},
        {"expr-angle2", &CdsSuperPainter::endAngle},
        {"text-input-min-expr", &CdsSuperPainter::inputMin},
        {"text-input-max-expr", &CdsSuperPainter::inputMax},
        {"text-var-gain", &CdsSuperPainter::gain},
        {"text-var-offset", &CdsSuperPainter::offset},
        {"expr-fill-color", &CdsSuperPainter::fillColour},
        {"expr-frame-color", &CdsSuperPainter::frameColour},
        {"expr-fill-color-alarm", &CdsSuperPainter::fillAlarmColour},
        {"expr-frame-color-alarm", &CdsSuperPainter::frameAlarmColour},
        {"expr-text-color", &CdsSuperPainter::textColour},
    };
    for (const auto &row : plain)
        if (std::strcmp(name, row.name) == 0) return &(e->*row.list);
    // An unknown name is gathered apart. expressionEnd replays a single entry of it as the content
    // of the static property of that name.
    return &e->otherExpression;
}

void expressionStart() {
    CdsSuperPainter *e = rec();
    if (e == nullptr || p_ExpressionName == nullptr) return;
    // The tag around expr names the expression. Within an assignment that is "lvalue", so the name
    // is taken one level further out, which gives "expr-assign".
    const char *one = CDS_getTagName(1);
    copyText(p_ExpressionName, CDS_NAME_SIZE, std::strcmp(one, "lvalue") == 0 ? CDS_getTagName(2) : one);
    const char *name = p_ExpressionName;
    // These expressions name the target of an input, not a value to compute, so their contents
    // become actions and no list is chosen.
    for (const char *action : {"expr-zoom", "expr-toggle-var", "expr-tap-var", "expr-assign", "expr-link"})
        if (std::strcmp(name, action) == 0) {
            gExprOpened = 2;
            return;
        }
    // For a button or bitmap the variable under fill colour holds a picture's file name;
    // actionContent puts it into the record.
    if (std::strcmp(name, "expr-fill-color") == 0 && e->painterType == 3) {
        gExprOpened = 2;
        return;
    }
    gExprOpened = 1;
    listActualExpr = listFor(e, name);
}

// Attribute value behind name=" up to the next quote; false without it.
bool attributeValue(const char *tag, const char *name, char *out, size_t size) {
    const std::string key = std::string(name) + "=\"";
    const char *at = std::strstr(tag, key.c_str());
    if (at == nullptr) return false;
    at += key.size();
    const char *end = std::strchr(at, '"');
    // Without a closing quote the value runs to the end of the tag. A value that does not fit is
    // cut to size - 1 characters.
    const size_t n = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
    copyText(out, size, std::string(at, n < size ? n : size - 1).c_str());
    return true;
}

// Stores the replacement of a placeholder for the visualisation being read. A second entry of the
// same name and depth replaces the value of the first.
void placeholderEntry(const char *tag) {
    char name[256], value[256];
    // Either attribute missing: the entry names nothing and is skipped.
    if (!attributeValue(tag, "placeholder", name, sizeof name) || !attributeValue(tag, "replacement", value, sizeof value))
        return;
    // These two are not stored as ordinary placeholders, so their names remain in the texts.
    if (std::strcmp(name, "ROWCONST") == 0 || std::strcmp(name, "COLCONST") == 0) return;
    decode_html_entities_utf8(name);
    const int depth = gSubVisuDepth;
    CdsPlaceholder *entry = nullptr;
    for (HC_Cell *cell = gPlaceholderList.head; cell != nullptr; cell = cell->next) {
        auto *p = static_cast<CdsPlaceholder *>(cell->data);
        if (p->depth == depth && p->name != nullptr && std::strcmp(p->name, name) == 0) {
            entry = p;
            break;
        }
    }
    char text[CDS_NAME_SIZE];
    const char *v = value;
    while (*v == ' ') ++v;
    copyText(text, sizeof text, v);
    // The replacement may itself hold placeholders of the calling visualisation, so it is resolved
    // one level further out, before it is stored at this depth.
    if (std::strchr(text, '$') != nullptr) v_fillInPlaceholderContent(text, depth - 1);
    // The length of the old text covers the shortened text and its terminator: for ".ab" three
    // bytes are moved, "ab" and the zero.
    if (text[0] == '.') std::memmove(text, text + 1, std::strlen(text));
    if (strcasecmp(text, "true") == 0) copyText(text, sizeof text, "1");
    else if (strcasecmp(text, "false") == 0) copyText(text, sizeof text, "0");
    if (entry == nullptr) {
        CDS_addPlaceholder(name, text, depth);
        return;
    }
    const size_t n = std::strlen(text);
    // The stored buffer is used again when its present text is at least as long as the new one.
    // Otherwise a new one is allocated, and on failure the old value stays.
    if (entry->value == nullptr || std::strlen(entry->value) < n) {
        auto *copy = static_cast<char *>(CDS_allocRecord3(n + 1));
        if (copy == nullptr) return;
        entry->value = copy;
    }
    std::memcpy(entry->value, text, n + 1);
}

// --- Expression contents -------------------------------------------------------------------

bool isTextDisplay() { return p_ExpressionName != nullptr && std::strcmp(p_ExpressionName, "text-display") == 0; }

// Works in place, as the write position never runs ahead of the read position.
void removeBlanks(char *text) {
    char *out = text;
    for (const char *p = text; *p != '\0'; ++p)
        if (*p != ' ') *out++ = *p;
    *out = '\0';
}

// A variable, value name or literal as a `var` content gives it.
void addVariable(HC_ClientList *list, char *name) {
    CDS_toLower(name);
    CDS_removeLeadingPoint(name);
    removeBlanks(name);
    // The symbol table decides first: a known name is a variable. An unknown one is looked up
    // among the enumeration texts and otherwise taken as a literal.
    TcrRecord *record = TCR_getTcrPointerWithSymbol(name);
    if (record == nullptr) {
        for (const HC_Cell *c = gEnumList.head; c != nullptr; c = c->next) {
            const auto *en = static_cast<const CdsEnum *>(c->data);
            for (const HC_Cell *k = en->entries.head; k != nullptr; k = k->next) {
                const auto *entry = static_cast<const CdsEnumEntry *>(k->data);
                if (entry->text == nullptr || strcasecmp(entry->text, name) != 0) continue;
                // An enumeration entry with a number is replaced by that number. The value -1
                // stands for none, and the name itself is written.
                if (entry->value != -1) {
                    char number[16];
                    std::snprintf(number, sizeof number, "%d", static_cast<int>(entry->value));
                    addExpressionEntry(list, number, 100);
                } else {
                    addExpressionEntry(list, name, 100);
                }
                return;
            }
        }
        addExpressionEntry(list, name, 100);
        return;
    }
    // A text display also needs the type of its variable, which CDS_preparePainterForEmit uses to
    // choose a format.
    if (isTextDisplay()) {
        CdsSuperPainter *e = rec();
        const char *address = record->formattedName != nullptr ? record->formattedName : "";
        int type = 0;
        // The type is the second number after "complex," and the fourth number of any other
        // address: "complex,3,18," gives 18 and "1,2,3,7" gives 7. An address that cannot be read
        // gives 0.
        if (begins(address, "complex,")) {
            if (std::sscanf(address, "complex,%*d,%d,", &type) != 1) type = 0;
        } else if (std::sscanf(address, "%*d,%*d,%*d,%d", &type) != 1) {
            type = 0;
        }
        e->typeId = type & 0xFF;
        if (strcasecmp(name, "currentpassword") == 0) {
            // The password is shown as hidden input, the same value the hidden-input property
            // sets.
            e->textInput = 2;
            addExpressionEntry(list, name, 103);
        } else if (strcasecmp(name, "currentusername") == 0) {
            addExpressionEntry(list, name, 103);
        } else {
            addExpressionEntry(list, name, 101);
        }
        return;
    }
    addExpressionEntry(list, name, 101);
}

// Negates the operand before it. A plain operand takes the negation into its type: 100 becomes
// 104, 101 becomes 105 and 103 becomes 106. After an operator or an operand already negated, NOT
// is appended as an operator of its own.
void addNegation(HC_ClientList *list) {
    if (list->tail == nullptr) return;
    auto *last = static_cast<CdsExpressionEntry *>(list->tail->data);
    if (last->type == 100 || last->type == 101 || last->type == 103) {
        last->type = last->type == 103 ? 106 : last->type + 4;
        return;
    }
    addExpressionEntry(list, "NOT", 102);
}

// One word of an infix placeholder: a variable name, lower-cased, with its
// "not." prefix taken off (true when there was one).
bool infixVariable(std::string &word) {
    // The cast keeps characters above 127 out of the negative range, for which tolower is
    // undefined.
    for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word.compare(0, 4, "not.") == 0) {
        word.erase(0, 4);
        return true;
    }
    return false;
}

// Turns an infix text into the postfix order of the lists. An operator waits in pending until the
// operand after it is added: "a and not b" gives a, b, not, and. Operators are taken from left to
// right, without precedence.
void infixExpression(HC_ClientList *list, const char *text) {
    std::vector<std::string> words;
    const char *start = text;
    // The end of the text closes a word too, so there is at least one word, and words.back() below
    // is valid even for an empty text.
    for (const char *p = text;; ++p)
        if (*p == ' ' || *p == '\0') {
            words.emplace_back(start, p);
            if (*p == '\0') break;
            start = p + 1;
        }
    bool negation = false;
    std::string pending;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        std::string w = words[i];
        if (strcasecmp(w.c_str(), "not") == 0) {
            negation = true;
        } else if (CDS_isNumber(w.c_str()) != 0) {
            addExpressionEntry(list, w.c_str(), 100);
            if (!pending.empty()) addExpressionEntry(list, pending.c_str(), 102);
            pending.clear();
        } else if (isConditionOperator(w.c_str()) != 0) {
            // The operator is kept to its first nine characters and written after the next
            // operand.
            pending = w.substr(0, 9);
        } else {
            // A negation may stand before the variable as a word or on it as a "not." prefix; both
            // together still add one "not".
            const bool negated = infixVariable(w) || negation;
            addExpressionEntry(list, w.c_str(), 101);
            if (negated) addExpressionEntry(list, "not", 102);
            negation = false;
            if (!pending.empty()) addExpressionEntry(list, pending.c_str(), 102);
            pending.clear();
        }
    }
    // The last word is taken as an operand without being tested for an operator. What is still
    // pending follows it, the negation first, because it binds to the operand alone.
    std::string last = words.back();
    if (CDS_isNumber(last.c_str()) != 0) {
        addExpressionEntry(list, last.c_str(), 100);
    } else {
        if (infixVariable(last)) negation = true;
        addExpressionEntry(list, last.c_str(), 101);
    }
    if (negation) addExpressionEntry(list, "not", 102);
    if (!pending.empty()) addExpressionEntry(list, pending.c_str(), 102);
}

// The tests run from the most to the least definite form. A quoted text or a text format may
// contain blanks, so both must be caught before blanks mean an infix expression.
void placeholderExpression(HC_ClientList *list, char *c) {
    if (CDS_isNumber(c) != 0) {
        addExpressionEntry(list, c, 100);
    } else if (c[0] == '\'') {
        // Elsewhere the quotes stay as part of the constant. A text display shows the characters
        // between them, or the rest when the closing quote is missing.
        if (!isTextDisplay()) {
            addExpressionEntry(list, c, 100);
            return;
        }
        const char *end = std::strchr(c + 1, '\'');
        const std::string inner = end != nullptr ? std::string(c + 1, static_cast<size_t>(end - (c + 1))) : std::string(c + 1);
        addExpressionEntry(list, inner.c_str(), 100);
    } else if (p_ExpressionName != nullptr && std::strcmp(p_ExpressionName, "text-format") == 0) {
        addExpressionEntry(list, c, 100);
    } else if (std::strchr(c, ' ') != nullptr) {
        infixExpression(list, c);
    } else {
        CDS_toLower(c);
        CDS_removeLeadingPoint(c);
        // The prefix is what content() makes of "NOT $name$" once the placeholder is filled in. In
        // the list the operator follows its operand.
        if (begins(c, "not.")) {
            addExpressionEntry(list, c + 4, 101);
            addExpressionEntry(list, "NOT", 102);
        } else if (const char *marker = strcasestr(c, "$rowconst$"); marker != nullptr) {
            // A name with the row marker inside is registered together with the marker's position.
            // It is added as a variable without a lookup, since its row is not known yet.
            if (strcasecmp(c, "$rowconst$") != 0) CDS_addToTCR(c, static_cast<int>(marker - c));
            addExpressionEntry(list, c, 101);
        } else {
            addVariable(list, c);
        }
    }
}

void expressionContent(const char *tag, char *c) {
    HC_ClientList *list = listActualExpr;
    if (tagIs(tag, "var")) {
        addVariable(list, c);
    } else if (tagIs(tag, "const")) {
        addExpressionEntry(list, strcasecmp(c, "false") == 0 ? "0" : strcasecmp(c, "true") == 0 ? "1" : c, 100);
    } else if (tagIs(tag, "op")) {
        // Only a negation may change an entry that is already in the list; all other operators are
        // appended.
        if (begins(c, "NOT")) addNegation(list);
        else addExpressionEntry(list, c, 102);
    } else if (tagIs(tag, "placeholder")) {
        placeholderExpression(list, c);
    }
}

// --- Input actions and execute commands -------------------------------------------------------

void action(uint32_t kind, uint32_t destinationType, const char *destination, uint32_t sourceType,
            const char *source) {
    // The record is not tested here: content(), through which the callers are reached, has already
    // returned when there is none.
    CDS_addActionToList(&rec()->actions, kind, destinationType, destination, sourceType, source, 1);
}
void writeConstant(const char *container, const char *value) { action(1, VT_CO, container, VT_STRING, value); }

void actionContent(const char *tag, char *c) {
    CdsSuperPainter *e = rec();
    const char *name = p_ExpressionName;
    const bool var = tagIs(tag, "var"), placeholder = tagIs(tag, "placeholder");
    if (std::strcmp(name, "expr-zoom") == 0) {
        // The return to the calling page reads its target from a container, not from a fixed page
        // name.
        if (placeholder && std::strcmp(c, "ZOOMTOCALLER") == 0) {
            action(1, VT_TEQINDEX, "", VT_CO, "@LAST_PAGE");
        } else if (placeholder) {
            // A jump may carry parameters in parentheses: "Page2($A$:=1)" writes "($A$:=1)" to the
            // parameter container and then jumps to "Page2.vad". The parameters come first in the
            // action list, ahead of the page change.
            std::string page = c;
            const size_t open = page.find('(');
            if (open != std::string::npos) {
                writeConstant("$BS512_viewjumpparams", page.c_str() + open);
                page.resize(open);
            }
            if (str_endsWithIgnoreCase(page.c_str(), ".vad") == 0) page += ".vad";
            action(1, VT_TEQINDEX, "", VT_STRING, page.c_str());
        } else if (var) {
            action(1, VT_TEQINDEX, "", VT_PPO, c);
        }
    } else if (std::strcmp(name, "expr-toggle-var") == 0) {
        if (var || placeholder) action(2, VT_PPO, c, 0, nullptr);
    } else if (std::strcmp(name, "expr-tap-var") == 0) {
        if (var || placeholder) {
            // Kind 4 is the tap with tap-false. The mark is used up here; a tap-false that follows
            // its tap is handled in property().
            action(gTapFalse != 0 ? 4 : 3, VT_PPO, c, 0, nullptr);
            gTapFalse = 0;
        }
    } else if (std::strcmp(name, "expr-link") == 0) {
        if (var || placeholder) action(1, VT_URL, "_self", VT_PPO, c);
    } else if (std::strcmp(name, "expr-fill-color") == 0) {
        e->textKind = VT_FILE;
        CDS_toLower(c);
        CDS_removeLeadingPoint(c);
        // The precision bounds the name: with the eleven characters before it and the two behind
        // it the text has at most 243 characters.
        std::snprintf(e->fileName, sizeof e->fileName, "#HTML_@PPO_%.230s@#", c);
    } else if (std::strcmp(name, "expr-assign") == 0) {
        // The left side opens an action of kind 6. The right side read after it fills the rvalue
        // list of that action, which is why the left side must come first.
        if (begins(CDS_getTagName(2), "lvalue")) action(6, VT_PPO, c, 0, nullptr);
    }
}

// Skips the word by its length without comparing it, so the caller must have matched it. "LINK
// a.htm" gives "a.htm", and a bare word gives an empty text.
const char *argumentOf(const char *command, const char *word) {
    const char *a = command + std::strlen(word);
    while (*a == ' ' || *a == '\t' || *a == '\r' || *a == '\n') ++a;
    return a;
}

void languageCommand(const char *argument) {
    char language[CDS_NAME_SIZE];
    copyText(language, sizeof language, argument);
    CDS_toLower(language);
    std::string l;
    // "default" stands for the configured default language. When there is none it is treated like
    // any other name and becomes "default.csv".
    const char *fallback = std::strcmp(language, "default") == 0 ? CODESYSCSV_getDefaultLanguageName() : nullptr;
    l = fallback != nullptr ? fallback : std::string(language) + ".csv";
    const int n = CODESYSCSV_getLanguageNumber(l.c_str());
    // Takes off the four characters of the extension: "deutsch.csv" leaves "deutsch". The full
    // name, the bare name and the index go to separate containers.
    const std::string bare = l.size() >= 4 ? l.substr(0, l.size() - 4) : std::string();
    writeConstant("@LANGUAGE", l.c_str());
    writeConstant("$BS32_tmpLanguage", bare.c_str());
    char index[16];
    std::snprintf(index, sizeof index, "%d", n);
    writeConstant("$BS12_tmpLanguageIndex", index);
    if (CDS_isFlagEnabled(4) != 0) action(1, VT_PPO, "currentlanguage", VT_STRING, bare.c_str());
}

// The receipt's name is written before the command that uses it. An empty argument leaves the name
// container as it is, and a null command just defines the name.
void receipt(const char *argument, const char *command) {
    if (argument[0] != '\0') writeConstant("$BS64_receipt", argument);
    if (command != nullptr) writeConstant("LV_CDS_receipt", command);
}

void executeCommand(const char *text) {
    // Text without the INTERN prefix is a program call and is handed on unchanged, its case and
    // blanks included.
    if (strncasecmp(text, "INTERN ", 7) != 0) {
        writeConstant("LV_StartProcess", text);
        return;
    }
    // Trailing white space is no part of a command word.
    std::string trimmed = text + 7;
    while (!trimmed.empty() && std::strchr(" \t\r\n", trimmed.back()) != nullptr) trimmed.pop_back();
    // The pointer and the two tests below refer to the text in trimmed, so that string must not
    // change from here on.
    const char *c = trimmed.c_str();
    auto is = [c](const char *word) { return strcasecmp(c, word) == 0; };
    auto prefix = [c](const char *word) { return strncasecmp(c, word, std::strlen(word)) == 0; };
    // Must be tested before the LANGUAGE prefix, which would match it as well and read "DIALOG" as
    // a language name.
    if (is("LANGUAGEDIALOG")) {
        // The present index is kept before the dialog is shown. The dialog itself is written at
        // the end of the page, which its bit asks for.
        action(1, VT_CO, "$BS12_tmpLanguageLastIndex", VT_CO, "$BS12_tmpLanguageIndex");
        writeConstant("$BS12_HideChangeLangDlg", "0");
        gHasDialog |= 4;
    } else if (prefix("LANGUAGE")) {
        languageCommand(argumentOf(c, "LANGUAGE"));
    } else if (is("EXITPROGRAM")) {
        writeConstant("LV_StartProcess", "killme");
    } else if (prefix("LINK")) {
        action(1, VT_URL, "_self", VT_STRING, argumentOf(c, "LINK"));
    } else if (is("CHANGEUSERLEVEL")) {
        writeConstant("$BS12_HideChangeLevelDlg", "0");
        action(1, VT_CO, "$BS12_tmpUserLvl", VT_PPO, "currentuserlevel");
        writeConstant("$BS32_tmpChgLvlPwd", "");
        writeConstant("$BS12_wrongPWD", "1");
        gHasDialog |= 1;
    } else if (is("CHANGEPASSWORD")) {
        writeConstant("$BS12_HideChangePwdDlg", "0");
        action(1, VT_CO, "$BS12_tmpUserLvl", VT_PPO, "currentuserlevel");
        for (const char *name : {"$BS32_tmpChgPwdOldPwd", "$BS32_tmpChgPwdNewPwd", "$BS32_tmpChgPwdNewPwd2"})
            writeConstant(name, "");
        // Besides showing the dialog, the action clears the three entry fields and sets both error
        // marks to their starting value, so nothing from an earlier use is left.
        writeConstant("$BS12_wrongPWD", "1");
        writeConstant("$BS12_wrongPWD2", "1");
        gHasDialog |= 2;
    } else if (is("LOGIN")) {
        writeConstant("LV_CDS_login", "1");
    } else if (prefix("DEFINERECEIPT")) {
        receipt(argumentOf(c, "DEFINERECEIPT"), nullptr);
    } else if (prefix("READRECEIPT")) {
        receipt(argumentOf(c, "READRECEIPT"), "READRECEIPT");
    } else if (prefix("WRITERECEIPT")) {
        receipt(argumentOf(c, "WRITERECEIPT"), "WRITERECEIPT");
    } else if (is("LOADWATCH") || is("SAVEWATCH")) {
        // Both commands fill the same directory listing and file name; they differ in the dialog
        // shown and in its bit.
        const bool load = is("LOADWATCH");
        writeConstant("$BS64_filename", "");
        writeConstant("LV_CDS_dirlisting", "RA://_dirlist_");
        writeConstant(load ? "$BS12_HideOpenFileDlg" : "$BS12_HideSaveFileDlg", "0");
        gHasDialog |= load ? 16 : 32;
    } else if (is("REQUESTWRITEACCESS") || is("RELEASEWRITEACCESS") || is("GLOBALRELEASEWRITEACCESS")) {
        // Has an effect just with this flag: 0 requests write access, 1 releases it and 2 releases
        // it globally.
        if (CDS_isFlagEnabled(32) != 0)
            writeConstant("LV_CDS_writeaccess", is("REQUESTWRITEACCESS") ? "0" : is("RELEASEWRITEACCESS") ? "1" : "2");
    } else if (prefix("DELAY")) {
        // The delay itself stands in the destination of the action; there is no source.
        action(7, VT_STRING, argumentOf(c, "DELAY"), 0, nullptr);
    }
}

// --- Static properties --------------------------------------------------------------------------

void accessLevels(CdsSuperPainter *e, const char *list) {
    // Two bits per level: 0 for "rw", 1 for "r" and 3 for "-". "rw,r,-" gives 1 << 2 plus 3 << 4,
    // that is 52.
    uint32_t bits = 0;
    int level = 0;
    // Sixteen levels of two bits fill the 32 bits; further items are ignored.
    for (const char *item = list; level < 16; ++level) {
        while (*item == ' ') ++item;
        if (item[0] == 'r' && std::strncmp(item, "rw", 2) != 0) bits |= 1u << (2 * level);
        else if (item[0] == '-') bits |= 3u << (2 * level);
        item = std::strchr(item, ',');
        if (item == nullptr) break;
        ++item;
    }
    // Without a restriction nothing depends on the user level, so its variable is not registered.
    if (bits == 0) return;
    if (gParsingGroupProperties != 0 && e->cdsGroup != nullptr) e->cdsGroup->accessBits |= bits;
    else e->accessBits |= bits;
    CDS_registerCurrentUserLevel();
}

void fileNameProperty(CdsSuperPainter *e, const char *path) {
    char buffer[CDS_CONTENT_SIZE];
    const char *name = baseName(path, buffer, sizeof buffer);
    // The path is dropped and the name lower-cased, so that the same picture is written the same
    // way wherever the page took it from.
    copyText(e->fileName, kFileNameLimit + 1, name);
    CDS_toLower(e->fileName);
}

void textFormatProperty(char *c) {
    // The entities come first: "&amp;&amp;" must become "&&" before that is reduced to a single
    // "&". The text is changed in place, so c must have room for CDS_CONTENT_SIZE bytes.
    decode_html_entities_utf8(c);
    removePipes(c);
    replaceSubstring(c, "&&", "&", CDS_CONTENT_SIZE);
    CODESYSCONV_handleTextFormatInTagContent(c);
}

// The sign is ignored, and 0 or text without a number gives -1, for which the callers keep the old
// size. With 0.75 and 3.5 a height of -16 gives floor(15.5), that is 15; with 1.2 and 0.5 a point
// size of 10 gives 12.
int fontHeight(const char *c, double factor, double add) {
    const long h = std::strtol(c, nullptr, 10);
    return h == 0 ? -1 : static_cast<int>(std::floor(factor * std::labs(h) + add));
}

// Stores one static property in the record. Besides plain tags it gets the contents replayed from
// expressionEnd, so a property given as an expression takes the same path.
void property(const char *tag, char *c) {
    CdsSuperPainter *e = rec();
    const char *type = elementType();
    if (tagIs(tag, "master-layer")) {
        // Just a master layer directly in an outermost group is written as a layer; a deeper one
        // gets 3, for which subVisualisation does nothing.
        if (CDS_isTrue(c) != 0) gSubVisuType = e->groupDepth == 1 ? 2 : 3;
    } else if (tagIs(tag, "name")) {
        // Other elements have names too; only that of a reference is a file to open.
        if (CDSGROUP_isReferenceType(type) != 0 && p_actualReferenceName != nullptr)
            copyText(p_actualReferenceName, CDS_NAME_SIZE, c);
    } else if (tagIs(tag, "simple-shape")) {
        CDS_toLower(c);
        // Both gradients are painted as plain rectangles. An unknown word leaves the painter type
        // as it is.
        const struct {
            const char *word;
            int type;
        } shapes[] = {{"rectangle", 1},        {"round-rect", 81}, {"horizontalgradient", 1},
                      {"verticalgradient", 1}, {"circle", 7},      {"line", 2}};
        for (const auto &s : shapes)
            if (std::strcmp(c, s.word) == 0) e->painterType = s.type;
    } else if (tagIs(tag, "poly-shape")) {
        CDS_toLower(c);
        if (std::strcmp(c, "polyline") == 0) e->painterType = 13;
        else if (std::strcmp(c, "polygon") == 0) e->painterType = 8;
        else if (std::strcmp(c, "bezier") == 0) e->painterType = 80;
    } else if (tagIs(tag, "enable-arc")) {
        if (CDS_isTrue(c) != 0) e->frameMode = 1;
    } else if (tagIs(tag, "font-name")) {
        copyText(e->fontName, sizeof e->fontName, c[0] == '@' ? c + 1 : c);
    } else if (tagIs(tag, "poly-count")) {
        e->pointCount = static_cast<int32_t>(std::strtol(c, nullptr, 10));
    } else if (tagIs(tag, "font-height")) {
        const int h = fontHeight(c, 0.75, 3.5);
        if (h >= 0) e->fontSize = CDS_clamp16(h);
    } else if (tagIs(tag, "font-height-point-size")) {
        const int h = fontHeight(c, 1.2, 0.5);
        if (h >= 0) e->fontSize = CDS_clamp16(h);
    } else if (tagIs(tag, "font-weight")) {
        // Sets the whole flag byte, while italic, underline and strike-out are added to it. They
        // therefore hold when they come after the weight.
        e->fontFlags = std::strtol(c, nullptr, 10) > 499 ? 1 : 0;
    } else if (tagIs(tag, "font-italic")) {
        if (CDS_isTrue(c) != 0) e->fontFlags |= 2;
    } else if (tagIs(tag, "font-underline")) {
        if (CDS_isTrue(c) != 0) e->fontFlags |= 4;
    } else if (tagIs(tag, "font-strike-out")) {
        if (CDS_isTrue(c) != 0) e->fontFlags |= 8;
    } else if (tagIs(tag, "fill-color")) {
        readColour(c, &e->fillColor);
        // On a button a fill colour other than the grey 200,200,200 is also used as its line
        // colour.
        if (std::strcmp(type, "button") == 0 && e->fillColor != colourOf(200, 200, 200)) e->lineColor = e->fillColor;
    } else if (tagIs(tag, "fill-color-alarm")) {
        readColour(c, &e->fillAlarmColor);
    } else if (tagIs(tag, "frame-color")) {
        readColour(c, &e->lineColor);
    } else if (tagIs(tag, "frame-color-alarm")) {
        readColour(c, &e->frameAlarmColor);
    } else if (tagIs(tag, "transparent")) {
        if (std::strcmp(type, "bitmap") == 0) e->transparent = static_cast<uint8_t>(CDS_isTrue(c));
    } else if (tagIs(tag, "transparency-color")) {
        readColour(c, &e->transparencyColor);
    } else if (tagIs(tag, "line-width")) {
        const long w = std::strtol(c, nullptr, 10);
        e->lineWidth = static_cast<uint8_t>(w == 0 ? 1 : w);
    } else if (tagIs(tag, "text-align-horz")) {
        // The horizontal part replaces the value and the vertical part adds to it, so the
        // horizontal one has to come first. Centred both ways gives 2 | 1 = 3, right and bottom 4
        // | 8 = 12.
        e->textAlignment = 0;
        if (std::strcmp(c, "right") == 0) e->textAlignment = 4;
        else if (std::strcmp(c, "center") == 0) e->textAlignment = 2;
    } else if (tagIs(tag, "text-align-vert")) {
        if (std::strcmp(c, "center") == 0) e->textAlignment |= 1;
        else if (std::strcmp(c, "bottom") == 0) e->textAlignment |= 8;
    } else if (tagIs(tag, "file-name")) {
        fileNameProperty(e, c);
        e->filled = 0;
        e->textKind = VT_FILE;
    } else if (tagIs(tag, "frame-type")) {
        if (std::strcmp(c, "isotropic") == 0 || std::strcmp(c, "anisotropic") == 0) {
            e->frameMode = 1;
            e->isotropic = c[0] == 'i' ? 1 : 0;
        } else if (std::strcmp(c, "static") == 0 && e->frameMode == 0) {
            // "static" gives way to a mode set before it, for example by clip-frame.
            e->frameMode = 2;
        }
    } else if (tagIs(tag, "clip-frame")) {
        // Mode 3 makes CDS_preparePainterForEmit take the size of the picture instead of that of
        // the frame.
        if (CDS_isTrue(c) == 0) e->frameMode = 3;
    } else if (tagIs(tag, "has-inside-color")) {
        if (std::strcmp(type, "bitmap") != 0) e->filled = static_cast<uint8_t>(CDS_isTrue(c));
    } else if (tagIs(tag, "has-frame-color")) {
        e->border = static_cast<uint8_t>(CDS_isTrue(c));
    } else if (begins(tag, "enable-text-input")) {
        e->textInput = static_cast<uint8_t>(CDS_isTrue(c));
    } else if (begins(tag, "text-input-type")) {
        const long k = std::strtol(c, nullptr, 10);
        // Kinds 1 and 2 are kept; any other number becomes 0.
        e->keypadKind = static_cast<uint8_t>(k >= 3 || k < 0 ? 0 : k);
    } else if (begins(tag, "text-input-dialog-title")) {
        copyText(e->keypadTitle, sizeof e->keypadTitle, c);
    } else if (begins(tag, "hidden-input")) {
        if (CDS_isTrue(c) != 0) e->textInput = 2;
    } else if (tagIs(tag, "font-color")) {
        readColour(c, &e->fontColor);
        e->fontColourFlag = 1;
    } else if (tagIs(tag, "text-format")) {
        textFormatProperty(c);
    } else if (begins(tag, "tap-false")) {
        if (CDS_isTrue(c) == 0) return;
        // After the element's tap it makes that tap one with tap-false.
        for (HC_Cell *cell = e->actions.head; cell != nullptr; cell = cell->next) {
            // The first plain tap in the list is turned into the inverted kind. If there is none
            // yet, the mark waits for the action to be created.
            auto *a = static_cast<CdsAction *>(cell->data);
            if (a->kind == 3) {
                a->kind = 4;
                return;
            }
        }
        gTapFalse = 1;
    } else if (tagIs(tag, "execute")) {
        executeCommand(c);
    } else if (begins(tag, "access-levels")) {
        accessLevels(e, c);
    }
}

void pageBitmap(char *c) {
    CdsSuperPainter *e = rec();
    fileNameProperty(e, c);
    // A negative position, such as the -1 of one not yet set, becomes the page corner.
    if (e->x < 0) e->x = 0;
    if (e->y < 0) e->y = 0;
    int16_t page[2];
    CODESYSTEQWRITER_getVadDim(page);
    int w = 0, h = 0;
    // An image of unknown size covers the page.
    if (G_GetImageDim(e->fileName, &w, &h) == 0 || w <= 0 || h <= 0) {
        w = page[0];
        h = page[1];
    }
    // The picture is cut to the page: 1024 x 600 on a page of 799 x 479 gives 799 x 479.
    e->width = CDS_clamp16(w < page[0] ? w : page[0]);
    e->height = CDS_clamp16(h < page[1] ? h : page[1]);
    e->border = 0;
    e->filled = 0;
    CODESYSTEQWRITER_emitImagePainter(e);
}

// Reads positions and sizes. A content with fewer numbers than its tag needs is ignored, so half a
// rectangle does not change the record.
void geometry(const char *tag, const char *c) {
    CdsSuperPainter *e = rec();
    if (begins(tag, "rect")) {
        int l = 0, t = 0, r = 0, b = 0;
        if (std::sscanf(c, "%d,%d,%d,%d", &l, &t, &r, &b) != 4) return;
        // The numbers are left, top, right and bottom: "10,20,110,70" gives 100 x 50. A position
        // already in the record is added, with -1 meaning none. The sums are made in long long,
        // which keeps them from overflowing before the frame is set.
        CDS_setFrame(e, static_cast<long long>(l) + (e->x == -1 ? 0 : e->x),
                     static_cast<long long>(t) + (e->y == -1 ? 0 : e->y), static_cast<long long>(r) - l,
                     static_cast<long long>(b) - t);
    } else if (tagIs(tag, "point")) {
        int x = 0, y = 0;
        if (std::sscanf(c, "%d,%d", &x, &y) == 2) CDS_addPointToList(&e->points, x, y);
    } else if (tagIs(tag, "center")) {
        int x = 0, y = 0;
        if (std::sscanf(c, "%d,%d", &x, &y) == 2) {
            e->centreX = CDS_clamp16(x);
            e->centreY = CDS_clamp16(y);
        }
    } else if (tagIs(tag, "show-frame")) {
        // A frame state above 0 makes completeGroup write a border for the group.
        if (gParsingGroupProperties != 0 && e->cdsGroup != nullptr && CDS_isTrue(c) != 0) ++e->cdsGroup->frameState;
    }
}

// Must name the same tags as geometry(). They are tested ahead of the expression state, so they
// count as geometry even while an expression is open.
bool isGeometryTag(const char *tag) {
    return begins(tag, "rect") || tagIs(tag, "point") || tagIs(tag, "center") || tagIs(tag, "show-frame");
}

// Sends one content to the part that handles it. The text is changed in place and may grow, so c
// must have room for CDS_CONTENT_SIZE bytes.
void content(char *c) {
    const char *tag = CDS_getTagName(0);
    if (begins(tag, "placeholder")) {
        // The negation is tied to its name with a point before the placeholder is filled in, so
        // that both stay one word: "NOT $A$" and "NOT$A$" both become "NOT.$A$".
        if (strncasecmp(c, "NOT $", 5) == 0) {
            c[3] = '.';
        } else if (std::strncmp(c, "NOT$", 4) == 0) {
            const size_t n = strnlen(c, CDS_CONTENT_SIZE - 1);
            if (n + 1 < static_cast<size_t>(CDS_CONTENT_SIZE)) {
                // Moves the rest and its terminator up by one. For "NOT$A$" with n = 6 these are
                // four bytes, and the point then takes the free place.
                std::memmove(c + 4, c + 3, n - 3 + 1);
                c[3] = '.';
            }
        }
        v_fillInPlaceholderContent(c, gSubVisuDepth - 1);
    }
    // A redirection function that answers anything but 1 has dealt with the content itself.
    if (Redirection.content != nullptr && Redirection.content(nullptr, c) != 1) return;
    if (rec() == nullptr) return;
    // Outside the elements just the page's size and background picture count. The picture is a
    // painter, so the header has to be written before it.
    if (gElementDepth == 0) {
        if (tagIs(tag, "size")) {
            int w = 0, h = 0;
            std::sscanf(c, "%d,%d", &w, &h);
            writeHeader(w, h);
        } else if (tagIs(tag, "bitmap")) {
            writeHeader(0, 0);
            pageBitmap(c);
        }
        return;
    }
    if (isGeometryTag(tag)) {
        geometry(tag, c);
    } else if (gExprOpened == 2) {
        actionContent(tag, c);
    } else if (gExprOpened == 0 || listActualExpr == nullptr) {
        property(tag, c);
    } else {
        expressionContent(tag, c);
    }
}

// A content from elsewhere than the scanner's buffer, read in a buffer of
// the same size: contents are changed in place and may grow.
void contentOf(const char *text) {
    std::vector<char> buffer(CDS_CONTENT_SIZE);
    copyText(buffer.data(), buffer.size(), text);
    content(buffer.data());
}

// --- Element end ------------------------------------------------------------------------------------

void clearList(HC_ClientList *list) { *list = HC_ClientList{}; }

// Writes the text of a shape as a text field over it. The shape has been painted with the actions
// and dynamic colours already, so these are emptied here; the record no longer has them
// afterwards.
void textTail(CdsSuperPainter *e, bool afterRound) {
    if (afterRound) e->filled = 0;
    e->border = 0;
    clearList(&e->actions);
    e->passive = 1;
    for (HC_ClientList *l : {&e->toggleColour, &e->fillFlags, &e->frameFlags, &e->fillColour, &e->frameColour})
        clearList(l);
    e->transparent = 0;
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

// Writes the input field over a button whose painter went out without actions. It gets the saved
// actions and keypad, and its text kind comes from secondTextKind, which the caller must have set.
void inputTextField(CdsSuperPainter *e, const HC_ClientList &actions, uint8_t keypad) {
    e->actions = actions;
    e->keypadKind = keypad;
    e->textInput = 1;
    clearList(&e->fillColour);
    clearList(&e->fillFlags);
    e->border = 0;
    e->filled = 2;
    e->transparent = 0;
    e->frameMode = 0;
    e->buttonFrame = 0;
    e->textKind = e->secondTextKind;
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

void buttonRules(CdsSuperPainter *e) {
    // Without a picture the button grows by two pixels in each direction.
    if (e->fileName[0] == '\0') {
        e->width = CDS_clamp16(e->width + 2);
        e->height = CDS_clamp16(e->height + 2);
    }
    // Copies of the list head and of the keypad kind, because the record is emptied for the button
    // and the input field needs them afterwards.
    const HC_ClientList actions = e->actions;
    const uint8_t keypad = e->keypadKind;
    if (e->textKind == VT_FILE) {
        if (e->textInput == 0) {
            // A picture and a text without input fit into one painter, the text through blendKind.
            e->blendKind = e->secondTextKind;
            CODESYSTEQWRITER_emitButtonPainter(e);
            return;
        }
        const uint8_t input = e->textInput;
        // With input, the picture is painted first without input and actions; the text field above
        // it then carries both.
        clearList(&e->actions);
        e->textInput = 0;
        CODESYSTEQWRITER_emitButtonPainter(e);
        e->textInput = input;
        inputTextField(e, actions, keypad);
        return;
    }
    if (e->textInput == 0) {
        CODESYSTEQWRITER_emitButtonPainter(e);
        return;
    }
    clearList(&e->actions);
    // The text moves to the second kind, from where inputTextField takes it, and the button is
    // painted without text and input.
    e->secondTextKind = e->textKind;
    e->textKind = 0;
    e->passive = 1;
    e->textInput = 0;
    e->keypadKind = 0;
    CODESYSTEQWRITER_emitButtonPainter(e);
    e->passive = 0;
    inputTextField(e, actions, keypad);
}

// The angle of p seen from p0, in degrees with three decimals. Screen y grows downwards, hence
// p0.y - p.y. The factors w and h undo the stretching of the ellipse: with 200 x 100, centre
// 100,50 and point 150,25, both arguments are 5000 and the result is "45.000".
std::string angleText(const CdsPoint &p0, const CdsPoint &p, int w, int h) {
    const double a = std::atan2(static_cast<double>(p0.y - p.y) * w, static_cast<double>(p.x - p0.x) * h) * 180.0 /
                     3.141592653589793;
    char buffer[64];
    // to_chars writes a decimal point whatever the locale is. One byte is held back for the
    // terminator, which it does not write.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, a, std::chars_format::fixed, 3);
    *r.ptr = '\0';
    return buffer;
}

std::vector<CdsPoint> pointsOf(const HC_ClientList &list) {
    std::vector<CdsPoint> points;
    for (const HC_Cell *cell = list.head; cell != nullptr; cell = cell->next)
        points.push_back(*static_cast<const CdsPoint *>(cell->data));
    return points;
}

bool hasText(const CdsSuperPainter *e) { return e->text[0] != '\0' || e->textDisplay.count > 0; }

// Chooses the painters by element type. A shape that cannot carry a text is written with its text
// kind set to 0 and followed by a text field.
void emitByType(CdsSuperPainter *e) {
    const char *type = elementType();
    if (std::strcmp(type, "simple") == 0) {
        switch (e->painterType) {
        case 2:
            CODESYSTEQWRITER_emitLinePainter(e);
            break;
        case 1:
            // Without text it is a plain rectangle. A text with actions but no input becomes a
            // button; any other text becomes a text field.
            if (e->textKind == 0) CODESYSTEQWRITER_emitRectanglePainter(e);
            else if (e->textInput != 0 || e->actions.count == 0) CODESYSTEQWRITER_emitTextfieldPainter(e);
            else CODESYSTEQWRITER_emitButtonPainter(e);
            break;
        case 7:
        case 81: {
            const uint8_t kind = e->textKind;
            e->textKind = 0;
            if (e->painterType == 7) CODESYSTEQWRITER_emitOvalPainter(e);
            else CODESYSTEQWRITER_emitRectanglePainter(e);
            e->textKind = kind;
            if (kind != 0) textTail(e, true);
            break;
        }
        default:
            break;
        }
    } else if (std::strcmp(type, "button") == 0 || std::strcmp(type, "bitmap") == 0) {
        buttonRules(e);
    } else if (std::strcmp(type, "polygon") == 0) {
        if (e->painterType != 8 && e->painterType != 13) return;
        const uint8_t kind = e->textKind;
        e->textKind = 0;
        if (e->painterType == 8) {
            CODESYSTEQWRITER_emitPolygonPainter(e);
        } else {
            // A polyline is written passive, without fill colours and actions. The actions are put
            // back into the record afterwards.
            const HC_ClientList actions = e->actions;
            clearList(&e->fillColour);
            clearList(&e->fillAlarmColour);
            clearList(&e->actions);
            e->passive = 1;
            CODESYSTEQWRITER_emitPolylinePainter(e);
            e->actions = actions;
        }
        e->textKind = kind;
        if (hasText(e)) {
            e->filled = 2;
            textTail(e, false);
        }
    } else if (std::strcmp(type, "piechart") == 0 && e->points.count == 4) {
        // The four points are the centre, a corner that gives both half axes, the start and the
        // end. The last two are used just where no expression gives the angle.
        const std::vector<CdsPoint> p = pointsOf(e->points);
        if (e->startAngle.count == 0)
            addExpressionEntry(&e->startAngle, angleText(p[0], p[2], e->width, e->height).c_str(), 100);
        if (e->endAngle.count == 0)
            addExpressionEntry(&e->endAngle, angleText(p[0], p[3], e->width, e->height).c_str(), 100);
        // A frame mode here comes from properties such as enable-arc and leaves the segment
        // unfilled.
        if (e->frameMode != 0) e->filled = 0;
        const uint8_t kind = e->textKind;
        e->textKind = 0;
        CODESYSTEQWRITER_emitOvalPainter(e);
        e->textKind = kind;
        if (hasText(e)) {
            e->filled = 2;
            e->border = 0;
            for (HC_ClientList *l : {&e->toggleColour, &e->fillFlags, &e->frameFlags, &e->fillColour, &e->frameColour})
                clearList(l);
            e->transparent = 0;
            CODESYSTEQWRITER_emitTextfieldPainter(e);
        }
    }
}

} // namespace

// Brings the position, centre, sizes and font of a record from the group's coordinates to those of
// the page. It changes the record itself, so a second call would scale it again.
void CDS_mapElementToGroup(CdsSuperPainter *e, const CdsGroup *g) {
    if (e == nullptr || g == nullptr) return;
    CDSGROUP_setPos(&e->x, &e->y, g);
    CDSGROUP_setPos(&e->centreX, &e->centreY, g);
    if (e->lineWidth > 1) {
        int16_t w = e->lineWidth;
        // The smaller of the two scale factors decides the line width, which is then kept between
        // 1 and 255. A width of 1 or 0 is not scaled.
        if (g->scaleX < g->scaleY) CDSGROUP_setHeight(&w, g);
        else CDSGROUP_setWidth(&w, g);
        e->lineWidth = static_cast<uint8_t>(w < 1 ? 1 : w > 255 ? 255 : w);
    }
    // A size of 1 or less stays as it is, so that thin elements are not scaled away.
    if (e->width > 1) CDSGROUP_setWidth(&e->width, g);
    if (e->height > 1) CDSGROUP_setHeight(&e->height, g);
    CDSGROUP_setHeight(&e->fontSize, g);
}

namespace {

// Writes a finished element. The frame is worked out in the group's coordinates, the expressions
// follow, and only then is the record mapped and passed to its painter.
void writeElement(CdsSuperPainter *e) {
    if (e->x == -1) e->x = 0;
    if (e->y == -1) e->y = 0;
    const char *type = elementType();
    const CdsGroup *g = e->cdsGroup;
    if (std::strcmp(type, "piechart") == 0 && e->points.count == 4) {
        const std::vector<CdsPoint> p = pointsOf(e->points);
        // The centre and corner give the frame: 100,100 and 150,130 give the half axes 50 and 30,
        // so x is 50, y is 70 and the size is 100 x 60.
        const int dx = std::abs(p[1].x - p[0].x), dy = std::abs(p[1].y - p[0].y);
        e->x = CDS_clamp16(p[0].x - dx);
        e->width = CDS_clamp16(2 * dx);
        e->y = CDS_clamp16(p[0].y - dy);
        e->height = CDS_clamp16(2 * dy);
    }
    if (std::strcmp(type, "polygon") == 0) {
        if (e->painterType == 80) {
            // A bezier is painted as a polyline. With more than two points its list is replaced by
            // points along the curve, and the count is set to match.
            e->painterType = 13;
            if (e->points.count > 2) e->pointCount = CDS_transformPolygonlistToBezierlist(&e->points, 100);
        }
        int16_t page[2];
        CODESYSTEQWRITER_getVadDim(page);
        // The limits start crossed over, with the page size as the lowest and 0 as the highest, so
        // that the points pull them apart. 10,20 and 60,90 give a frame at 10,20 of 50 x 70.
        int left = page[0], top = page[1], right = 0, bottom = 0;
        for (const HC_Cell *cell = e->points.head; cell != nullptr; cell = cell->next) {
            const auto *pt = static_cast<const CdsPoint *>(cell->data);
            left = pt->x < left ? pt->x : left;
            top = pt->y < top ? pt->y : top;
            right = pt->x > right ? pt->x : right;
            bottom = pt->y > bottom ? pt->y : bottom;
        }
        CDS_setFrame(e, left, top, right - left, bottom - top);
        // The points are mapped after the frame has been taken from them. The frame is mapped
        // later on its own, so mapping them earlier would scale it twice.
        if (g != nullptr)
            for (HC_Cell *cell = e->points.head; cell != nullptr; cell = cell->next) {
                auto *pt = static_cast<CdsPoint *>(cell->data);
                CDSGROUP_setPos(&pt->x, &pt->y, g);
            }
    }
    // The cell-line mode is decided before the expression painter is
    // written, so its "no cell lines" holds its meaning there too.
    if (e->top.count == 14) e->cellLineMode = 1;
    if (e->cellLineMode != 0 && e->bottom.count == 14) e->cellLineMode = 2;
    CDS_emitAllExpressionsIfNeccessary(1);
    CDS_mapElementToGroup(e, g);
    // The centre becomes an offset from the middle of the frame: 80 with y 20 and height 100 gives
    // 10. It needs the mapped frame and must come before the preparation, which can still change
    // the size.
    e->centreY = CDS_clamp16(static_cast<long long>(e->centreY) - e->y - e->height / 2);
    e->centreX = CDS_clamp16(static_cast<long long>(e->centreX) - e->x - e->width / 2);
    CDS_preparePainterForEmit();
    // In a cell-line mode the lists of the sides mean something else than an offset, so no
    // transformation is written for them.
    if (e->cellLineMode == 0 &&
        (e->xPos.count > 0 || e->yPos.count > 0 || e->left.count > 0 || e->right.count > 0 || e->top.count > 0 ||
         e->bottom.count > 0 || e->scale.count > 0))
        CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(e);
    emitByType(e);
}

// Writes the text that completeGroup saved at this depth over the whole group. The record is set
// up anew first, so callers must keep what they still need from it.
void writeFrameText(CdsSuperPainter *e, const CdsGroup *g, int depth) {
    CDS_initSuperPainter(0);
    const FrameText *slot =
        depth >= 1 && depth <= CDS_GROUP_FRAMES ? reinterpret_cast<const FrameText *>(gFrames[depth - 1]) : nullptr;
    if (slot != nullptr) {
        // The exchange takes a writable slot because it serves both directions; here it just reads
        // from it.
        exchangeFrameText(const_cast<FrameText *>(slot), e, false);
    }
    e->x = g->x;
    e->y = g->y;
    e->width = g->width;
    e->height = CDS_clamp16(g->height - 1);
    e->filled = 2;
    e->border = 0;
    // The group's rectangle is used as it stands, and the font follows the scale of the parent, as
    // the text belongs to the group and not to its inner elements.
    if (g->parent != nullptr) CDSGROUP_setHeight(&e->fontSize, g->parent);
    e->passive = 1;
    CDS_preparePainterForEmit();
    CODESYSTEQWRITER_emitTextfieldPainter(e);
}

// Ends a group in the reverse order of its opening: its text while the VAD group is open, then
// that group, then the enclosing group and the depths.
void endGroup(CdsSuperPainter *e, const OpenElement &open) {
    // A group without inner elements is completed at its end.
    if (gParsingGroupProperties != 0 && e->cdsGroup != nullptr) completeGroup(e);
    gParsingGroupProperties = 0;
    CdsGroup *g = e->cdsGroup;
    if (g != nullptr && g->frameState == 2) {
        g->frameState = 0;
        // Writing the text sets the record up anew, so the element number is carried over it.
        const int16_t elementNo2 = e->elementNo2;
        // Needs the depth of this group, which is why groupDepth is lowered after it.
        writeFrameText(e, g, e->groupDepth);
        e->elementNo2 = elementNo2;
    }
    if (open.vadGroup) CODESYSTEQWRITER_emitEndVadGroup();
    gSubVisuType = 0;
    e->cdsGroup = open.before;
    if (gElementDepth > 0) --gElementDepth;
    if (e->groupDepth > 0) --e->groupDepth;
    gGroupClosePossible = 1;
}

// Declared ahead because a referenced file is read within the end of an element, and closing its
// leftovers can end elements in turn.
void closeLeftOpen(size_t keep);

// Brings in what a reference names. It may begin a VAD group and notes that in open, from which
// endGroup learns that there is one to end.
void subVisualisation(CdsSuperPainter *e, OpenElement &open) {
    if (gSubVisuType == 1 && p_actualReferenceName != nullptr && p_actualReferenceName[0] != '\0') {
        char name[CDS_NAME_SIZE + 8];
        copyText(name, CDS_NAME_SIZE, p_actualReferenceName);
        // Reset before the file is parsed, so that the groups inside it start without a pending
        // reference.
        gSubVisuType = 0;
        // The name comes from the page and becomes a file name, so it is checked before anything
        // is opened. A refused reference is logged, and its element then ends as an empty one.
        if (CDS_isSafeName(name, 244) == 0) {
            err_append(0, "CoDeSys: reference refused: %s\n", name);
            return;
        }
        std::strcat(name, ".xml");
        CDS_toLower(name);
        // Placeholders are stored and looked up by this depth. It counts for the referenced file
        // alone and is lowered again once that is read.
        ++gSubVisuDepth;
        CODESYSTEQWRITER_emitBeginVadGroup();
        open.vadGroup = true;
        if (CDS_isFlagEnabled(1) != 0) CDS_getCompressedFile(name);
        // The count includes the entry of the reference itself, so closing the leftovers stops
        // just above it.
        const size_t depth = g_open.size();
        CDS_ParseXML(name, 0);
        // Elements the referenced file left open end with it.
        closeLeftOpen(depth);
        --gSubVisuDepth;
        (void)e;
    } else if (gSubVisuType == 2 && p_actualReferenceName != nullptr && p_actualReferenceName[0] != '\0') {
        char name[CDS_NAME_SIZE + 8];
        copyText(name, CDS_NAME_SIZE, p_actualReferenceName);
        if (CDS_isSafeName(name, 244) == 0) {
            err_append(0, "CoDeSys: reference refused: %s\n", name);
            return;
        }
        std::strcat(name, ".vad");
        CDS_toLower(name);
        // The last argument tells whether the layer is the first element counted.
        CODESYSTEQWRITER_emitVadLayer(name, gNumElements == 1 ? 1 : 0);
    }
}

void elementEnd() {
    CdsSuperPainter *e = rec();
    if (e == nullptr || g_open.empty()) return;
    // A copy, because parsing a referenced file adds to the stack and may move its entries.
    OpenElement open = g_open.back();
    if (!open.opensGroup) {
        // An ordinary element reads no further files, so its entry can go before it is written.
        g_open.pop_back();
        writeElement(e);
        if (gElementDepth > 0) --gElementDepth;
        gGroupClosePossible = 1;
        return;
    }
    if (gSubVisuType != 0) {
        // The entry stays on the stack while a referenced file is read, so
        // its elements nest inside it.
        subVisualisation(e, open);
    }
    g_open.pop_back();
    endGroup(e, open);
}

// Ends open elements from the innermost outwards until keep entries are left. It is used for a
// referenced file that stopped early and at the end of the page.
void closeLeftOpen(size_t keep) {
    while (g_open.size() > keep) {
        CdsSuperPainter *e = rec();
        const OpenElement open = g_open.back();
        // An active redirection belongs to the innermost element. Its close function is not
        // called; the redirection is taken back, and the VAD group begun for it is ended.
        if (Redirection.close != nullptr) {
            CDS_resetRedirectionFunctions(&Redirection);
            g_open.pop_back();
            if (gElementDepth > 0) --gElementDepth;
            CODESYSTEQWRITER_emitEndVadGroup();
        } else if (open.opensGroup) {
            g_open.pop_back();
            // The group is ended directly and not through elementEnd, so no referenced file is
            // read while the leftovers are closed.
            endGroup(e, open);
        } else {
            elementEnd();
        }
    }
}

void expressionEnd() {
    CdsSuperPainter *e = rec();
    // Has to come first: the content replayed below would otherwise be taken for part of the
    // expression that has just ended.
    gExprOpened = 0;
    if (e == nullptr) return;
    if (e->textDisplay.count > 0) {
        // When a picture takes up the first text kind, the text displayed with it goes to the
        // second one.
        uint8_t &kind = e->textKind == VT_FILE ? e->secondTextKind : e->textKind;
        if (e->textDisplay.count == 1) {
            const CdsExpressionEntry *entry = firstEntry(e->textDisplay);
            kind = static_cast<uint8_t>(CDS_translateExpressionEntryType(static_cast<int>(entry->type)));
            copyText(e->text, sizeof e->text, entry->text);
            if (entry->type == 100) {
                // A constant cannot be typed over, so the input is switched off.
                e->textInput = 0;
                gTextDisplayExpresionType = 1;
            } else {
                gTextDisplayExpresionType = 0;
            }
        } else {
            // Several entries need a computed result: an event painter writes it into a container,
            // and the text shows that container, "$BS64_textDispRes.7" for element 7. Such a
            // result takes no input either.
            const std::string result = numbered("$BS64_textDispRes.%i", e->elementNo2);
            CODESYSTEQWRITER_emitBeginEventPainter(CDS_numberOfActionsForExpression(&e->textDisplay), e->x, e->y);
            CODESYSTEQWRITER_emitExpression(&e->textDisplay, result.c_str(), VT_CO, 2, 1);
            CODESYSTEQWRITER_emitEndEventPainter();
            kind = VT_CO;
            copyText(e->text, sizeof e->text, result.c_str());
            e->textInput = 0;
            gTextDisplayExpresionType = 2;
        }
        // Emptied so that the next expression of the element does not evaluate the text display
        // again.
        CDS_resetExpression(&e->textDisplay);
    }
    if (e->otherExpression.count > 0) {
        // The entries are kept in a copy while the record's list is emptied, as the replayed
        // content works on the same record.
        const HC_ClientList other = e->otherExpression;
        CDS_resetExpression(&e->otherExpression);
        listActualExpr = nullptr;
        if (other.count == 1 && p_ExpressionName != nullptr) {
            const CdsExpressionEntry *entry = firstEntry(other);
            const std::string saved = CDS_getTagName(0);
            // The content is read under the name of its expression, so property() finds the
            // matching tag. The old name was copied beforehand and is put back afterwards.
            CDS_replaceTagName(p_ExpressionName);
            contentOf(entry->text);
            CDS_replaceTagName(saved.c_str());
        }
    }
    listActualExpr = nullptr;
}

} // namespace

// --- Callbacks ------------------------------------------------------------------------------------

int CODESYSCONV_openTag(UxmlContext *context, const char *tag) {
    // The name goes on the stack before the redirection is asked, so contents and expressions find
    // their enclosing tags in either case.
    CDS_addTagName(tag);
    // Just the answer 1 lets the tag through to the handling below.
    if (Redirection.open != nullptr && Redirection.open(context, tag) != 1) return 0;
    if (begins(tag, "element")) elementStart(context, tag);
    else if (std::strcmp(tag, "expr") == 0) expressionStart();
    else if (begins(tag, "placeholderentry")) placeholderEntry(tag);
    return 0;
}

int CODESYSCONV_setTagContent(UxmlContext *, const char *text) {
    if (text == nullptr) return 0;
    // The same pointer means the scanner's own buffer, which has the room to be changed in place.
    // Any other text is copied first.
    if (text == p_CurrentContent) {
        content(p_CurrentContent);
        return 0;
    }
    contentOf(text);
    return 0;
}

int CODESYSCONV_closeTag(UxmlContext *context, const char *tag) {
    if (Redirection.close != nullptr) {
        // The answer 2 ends the redirection and the element with it, 0 means the tag has been
        // dealt with, and any other answer passes it on.
        const int answer = Redirection.close(context, tag);
        if (answer == 2) {
            CDS_resetRedirectionFunctions(&Redirection);
            gGroupClosePossible = 1;
            if (gElementDepth > 0) --gElementDepth;
            // Removes the entry that redirect() pushed, so the tag is not given to elementEnd,
            // which would end the element around it.
            if (!g_open.empty()) g_open.pop_back();
            CODESYSTEQWRITER_emitEndVadGroup();
            return 0;
        }
        if (answer == 0) return 0;
    }
    if (tagIs(tag, "expr")) expressionEnd();
    else if (tagIs(tag, "element")) elementEnd();
    return 0;
}

void CODESYSCONV_end(void) {
    // Without an open VAD file nothing can be written, so the stack is dropped and its elements
    // are not closed.
    if (CODESYSTEQWRITER_getCurrentFileHandle() <= 0) {
        g_open.clear();
        g_headerWritten = false;
        return;
    }
    // Leftover elements are closed first, as that still writes painters and may add dialog bits.
    // The header follows for a page without content, then the dialogs, and the file is closed
    // last.
    closeLeftOpen(0);
    writeHeader(0, 0);
    static const struct {
        uint8_t bit;
        void (*write)(void);
    } dialogs[] = {{1, CODESYSTEQWRITER_emitChangeUserLevelDialog}, {2, CODESYSTEQWRITER_emitChangePasswordDialog},
                   {4, CODESYSTEQWRITER_emitChangeLanguageDialog},  {8, CODESYSTEQWRITER_emitAlarmDialog},
                   {16, CODESYSTEQWRITER_emitOpenFileDialog},       {32, CODESYSTEQWRITER_emitSaveFileDialog}};
    for (const auto &d : dialogs)
        if ((gHasDialog & d.bit) != 0) {
            // Set up anew for each dialog, so that nothing from the last element or the dialog
            // before gets into it.
            CDS_initSuperPainter(1);
            d.write();
        }
    gHasDialog = 0;
    CODESYSTEQWRITER_closeVad();
    g_open.clear();
    g_headerWritten = false;
    gParsingGroupProperties = gSubVisuType = gExprOpened = 0;
    listActualExpr = nullptr;
    gTapFalse = 0;
}

void CDS_registerCurrentUserLevel(void) {
    // Registers the variable once; restricted elements and the user level dialogs of all pages can
    // then share it.
    if (TCR_getTcrPointerWithSymbol("currentuserlevel") != nullptr) return;
    if (TCR_addHashContentForCodesys("currentuserlevel", "currentuserlevel", "", -1) != nullptr)
        log_append(0, "CoDeSys: currentuserlevel registered\n", nullptr);
}

// --- Preparation ------------------------------------------------------------------------------------

void CDS_preparePainterForEmit(void) {
    CdsSuperPainter *e = rec();
    if (e == nullptr) return;
    const CdsGroup *g = e->cdsGroup;
    // A picture that is not clipped takes its own size, scaled by the group. When the group is
    // scaled, mode 1 replaces mode 3, as the picture no longer has its natural size. An unknown
    // size leaves the frame alone.
    if (e->painterType == 3 && e->frameMode == 3) {
        int w = 0, h = 0;
        if (G_GetImageDim(e->fileName, &w, &h) != 0 && w > 0 && h > 0) {
            e->width = CDS_clamp16(w);
            e->height = CDS_clamp16(h);
            if (g != nullptr) {
                if (e->width != 1) CDSGROUP_setWidth(&e->width, g);
                if (e->height > 1) CDSGROUP_setHeight(&e->height, g);
                if (g->scaleX != 1000 || g->scaleY != 1000) e->frameMode = 1;
            }
        }
    }
    // A constant frame flag is simply the line style, so no expression is kept for it.
    if (e->frameFlags.count == 1 && firstEntry(e->frameFlags)->type == 100) {
        e->lineStyle = static_cast<uint8_t>(std::strtol(firstEntry(e->frameFlags)->text, nullptr, 10));
        CDS_resetExpression(&e->frameFlags);
    }
    // Without a border the painter is one pixel smaller, down to a size of 1. Lines are left out,
    // as their width and height are the distance between their ends.
    if (e->border == 0 && e->painterType != 2) {
        if (e->width > 1) --e->width;
        if (e->height > 1) --e->height;
    } else if (e->border != 0 && e->lineWidth >= 2) {
        // A wide border grows outwards: width 3 at x 10 with 100 pixels gives x 8 and 104 pixels.
        // A position is not moved below 0, while the size still grows in full.
        const int d = e->lineWidth - 1;
        CDS_setFrame(e, e->x - d < 0 ? 0 : e->x - d, e->y - d < 0 ? 0 : e->y - d, e->width + 2 * d, e->height + 2 * d);
    }
    if (std::strstr(e->format, "%s") != nullptr) {
        const bool flag = CDS_isFlagEnabled(16) != 0;
        const char *name = nullptr;
        // The variable's type selects a named format for "%s", for dates and times in one of two
        // styles set by the flag. Types not listed keep what they have.
        switch (e->typeId) {
        case 0: name = "cds_boolean"; break;
        case 7: name = flag ? "time_22" : "time_24"; break;
        case 18: name = flag ? "date_25" : "date_26"; break;
        case 19: name = flag ? "time_22" : "time_23"; break;
        case 20: name = flag ? "date_4" : "date_27"; break;
        default: break;
        }
        if (name != nullptr) copyText(e->tcrFormat, sizeof e->tcrFormat, name);
        if (e->typeId == 10) {
            // The kind is changed where the text lives: in the second field when a picture holds
            // the first.
            uint8_t &kind = e->textKind == VT_FILE ? e->secondTextKind : e->textKind;
            if (e->textInput != 0) {
                kind = 33;
                CDS_addActionToList(&e->actions, 3, VT_CO, numbered("$BS12_toggleSrc.%d", e->painterNo).c_str(), 0,
                                    nullptr, 1);
            } else {
                kind = VT_CO;
                char variable[200];
                // The name is copied out because snprintf must not read from the buffer it writes.
                // For the variable x the text becomes "$BS64_enum_x[@CO_x@]".
                copyText(variable, sizeof variable, e->text);
                std::snprintf(e->text, sizeof e->text, "$BS64_enum_%s[@CO_%s@]", variable, variable);
            }
        }
    }
    // A bare "%s" adds nothing to the value. It is removed here, after the type has been tested
    // with it above.
    if (std::strcmp(e->format, "%s") == 0) e->format[0] = '\0';
    if (e->textKind == VT_PPO && e->textInput == 2) {
        std::string f = e->format;
        const size_t at = f.find("%d");
        if (at != std::string::npos) {
            // Hidden input is handled as text, so the first "%d" becomes "%s"; the length stays
            // the same.
            f.replace(at, 2, "%s");
            copyText(e->format, sizeof e->format, f.c_str());
        }
    }
}

// --- Text formats ------------------------------------------------------------------------------------

void CODESYSCONV_handleTextFormatInTagContent(const char *t) {
    // Puts a text format into the record and resolves a "%<NAME>" token into a text-list
    // reference. If a variable is already displayed, the content is its format; otherwise it is
    // the text itself, unless it holds "%t", which needs formatting.
    CdsSuperPainter *e = rec();
    if (e == nullptr || t == nullptr) return;
    const bool hasTime = std::strstr(t, "%t") != nullptr;
    if (e->textKind == VT_PPO || e->textKind == VT_CO) {
        copyText(e->format, kFormatSize, t);
    } else if (e->textKind == VT_FILE) {
        if (e->secondTextKind == 0) {
            e->secondTextKind = VT_STRING;
            if (hasTime) copyText(e->format, kFormatSize, t);
            else copyText(e->text, kTextSize, t);
        } else {
            copyText(e->format, kFormatSize, t);
        }
    } else if (e->textKind == 0) {
        e->textKind = VT_STRING;
        if (hasTime) copyText(e->format, kFormatSize, t);
        else copyText(e->text, kTextSize, t);
    }
    const char *token = std::strstr(t, "%<");
    if (token == nullptr) return;
    // The token decides what is shown, so the type of the variable must no longer choose a format
    // for it.
    e->typeId = -1;
    const char *first = std::strchr(t, '%');
    const size_t lead = static_cast<size_t>(first - t);
    const char *close = std::strchr(first, '>');
    // The length includes "%<" and ">". A token without its closing bracket runs to the end of the
    // content.
    const size_t tokenLength = close != nullptr ? static_cast<size_t>(close - first) + 1 : std::strlen(first);
    // A token without a name maps nothing.
    if (tokenLength < 3) return;
    char saved[kTextSize];
    // The present text, a variable, a constant or a container, becomes the key behind the list
    // name, so it is kept before it is overwritten.
    copyText(saved, sizeof saved, e->text);
    if (e->textKind == VT_FILE) e->secondTextKind = VT_HTMLTAG;
    else e->textKind = VT_HTMLTAG;
    std::string name(first + 2, tokenLength - 3);
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string text = name;
    // For "Limit %<Alarm>" with the variable plc.x the text becomes "ALARM.#PPO_plc.x#" and the
    // format "Limit %s". A computed display refers to its result container instead, and a constant
    // 3 gives "ALARM.3".
    if (gTextDisplayExpresionType == 0) text += std::string(".#PPO_") + saved + "#";
    else if (gTextDisplayExpresionType == 2) text += ".#CO_" + numbered("$BS64_textDispRes.%i", e->elementNo2) + "#";
    else text += std::string(".") + saved;
    copyText(e->text, kTextSize, text.c_str());
    std::string format = std::string(t, lead) + "%s" + std::string(first + tokenLength);
    copyText(e->format, kFormatSize, format.c_str());
    if (e->textInput == 0) return;
    // An input field must keep its variable as text, so the reference moves into the format:
    // "Limit @HTML_ALARM.#PPO_plc.x#@" in the example above.
    e->formatType = VT_HTMLTAG;
    if (std::strcmp(e->format, "%s") == 0) {
        copyText(e->format, kFormatSize, e->text);
    } else {
        std::string f = e->format;
        const size_t at = f.find("%s");
        std::string wrapped = f.substr(0, at) + "@HTML_%s@" + f.substr(at + 2);
        if (wrapped.size() < static_cast<size_t>(kFormatSize)) {
            const size_t inner = wrapped.find("%s");
            const std::string filled = wrapped.substr(0, inner) + e->text + wrapped.substr(inner + 2);
            // A reference that would make the format too long is left out, and the wrapped "%s" is
            // kept in its place.
            copyText(e->format, kFormatSize, (filled.size() < static_cast<size_t>(kFormatSize) ? filled : wrapped).c_str());
        }
    }
    // Gives the input field its variable back, now that the reference stands in the format.
    copyText(e->text, kTextSize, saved);
}

// Sets the heading of a table column. A text with a list token is looked up by the column number;
// any other is shown as it is.
void CODESYSCONV_handleTableHeaderText(const char *text, int column) {
    CdsSuperPainter *e = rec();
    if (e == nullptr || text == nullptr) return;
    std::string t = text;
    // The added zero byte belongs to the string's own contents, so the helpers that work in place
    // have one more byte to use.
    t.resize(t.size() + 1);
    decode_html_entities_utf8(t.data());
    removePipes(t.data());
    // The helpers may have shortened the text, so it is copied up to its terminator, with a few
    // spare bytes for the replacement.
    std::vector<char> buffer(t.c_str(), t.c_str() + std::strlen(t.c_str()) + 1);
    buffer.resize(buffer.size() + 8, '\0');
    replaceSubstring(buffer.data(), "&&", "&", static_cast<int>(buffer.size()));
    // With this kind set, the format handler leaves the text alone in its first step. The column
    // number written below therefore remains as the key: column 2 and "%<Head>" give "HEAD.2".
    e->textKind = VT_STRING;
    if (std::strstr(buffer.data(), "%<") != nullptr) {
        std::snprintf(e->text, sizeof e->text, "%d", column);
        // Marks the column number as a constant, so that it is appended directly and not as a
        // variable.
        gTextDisplayExpresionType = 1;
        CODESYSCONV_handleTextFormatInTagContent(buffer.data());
    } else {
        copyText(e->text, kTextSize, buffer.data());
    }
}
