/*
 * Turns the alarm table of a visualisation page into painters and containers of the page's VAD
 * file. The opening element tag loads alm_ini.xml when no table has been counted yet, then takes
 * fresh table and column records; the closing column-list tag's opening counterpart fixes the
 * geometry, and the end of a column writes its header and cells. The end of the element picks the
 * alarms to show and writes the painters that feed the cells, followed by the status line and the
 * scroll bars. Cells don't name an alarm: a row container holds the number of an alarm, and that
 * number selects the containers with its texts and state. The parse state sits in file-wide
 * variables, so one table is converted at a time, and the shown list also serves the alarm dialog
 * written later.
 */
#include "editor/codesys/codesys_alarm.h"

#include "editor/base/logger.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_dialogs.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_painter.h"
#include "editor/codesys/codesys_scrollbar.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/codesys/codesysconv.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/tcrif.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Plain data from heap 3 that the opening element tag zeroes with memset, so no member may need a
// constructor. The layout step reads row size, header flags and slider size, which must therefore
// have been parsed before the column list opens.
struct CdsAlarmTable {
    int32_t x, y, w, h;
    uint8_t hasFirstColumn, hasFirstRow, hasStatusLine;
    int32_t rowSize;
    int32_t visibleRows;
    uint8_t sortColumn;
    uint8_t sortAscending;
    std::vector<CdsAlarm *> *shown;
    std::vector<uint8_t> *classFilter;
    char selectionColour[12];
    // Names of the PLC variables whose value "1" acknowledges the selected alarms or the whole
    // shown list. An empty name means that the table has no such variable, and acknowledgePainter
    // then leaves its actions out.
    char commitSelection[96];
    char commitAll[96];
    // Both ends belong to the range. They start at zero, so a table that gives neither tag shows
    // priority 0 alone.
    int32_t priorityFrom, priorityTo;
    char alarmGroup[96];
    // Number of columns closed so far. It is also the second subscript of the width offsets, so it
    // has to count in the same order as the list columnWidths returns.
    int32_t columnIndex;
    // Both come from the one slider size. The height drops to 0 when the columns fit, which keeps
    // later steps from reserving room for a bar.
    int32_t horizontalBarHeight, verticalBarWidth;
    int32_t firstColumnWidth;
    int32_t scrollColumns; // columns that scroll out at the left, 0 when all fit
};

// One record serves the columns in turn: their contents overwrite text, type and size, while x is
// carried along as the left edge of the next column.
struct CdsAlarmColumn {
    char text[64];
    uint8_t alarmType;
    int32_t size;
    int32_t x;
};

// Where the contents of the record being read go.
enum Section { kNone, kAckVar, kTarget, kDeadBand, kCommitSelection, kCommitAll };

// Null until the page's table record has been taken. The content callback relies on this: with no
// table, contents belong to the alarm configuration.
CdsAlarmTable *AlarmTable;
CdsAlarmColumn *currentAlarmTableColumn;
// Null outside an alarmclass tag and also when its record could not be taken. The contents that
// follow are then dropped instead of landing in the previous class.
CdsAlarmClass *currentAlarmClass;
CdsAlarm *currentAlarm;
int parsingState = 0x80; // 1 inside an alarm expression
// The tags "var" and "const" occur in several places with the same name. The section remembers the
// enclosing tag and so decides which field receives them.
Section section = kNone;
// Name taken from the open variable tag, empty outside one. While it is set, contents are routed
// to the configuration.
char currentVariable[250];
// The table's lists outlive no conversion: the table itself is in heap 3.
std::vector<CdsAlarm *> g_shown;
// Alarms of the configuration were left out for want of heap 2.
bool g_alarmsCut;
// Class ids the table asks for, in the order given. An empty list means no filter; otherwise the
// order also groups the alarms before sorting.
std::vector<uint8_t> g_classFilter;

// The PLC's alarm variables name the text id and acknowledge number.
constexpr int kMaxShown = 5461;

bool begins(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
bool is(const char *tag, const char *name) { return std::strcmp(tag, name) == 0; }

// Copies at most N - 1 bytes and terminates the result, so longer text is cut. The size comes from
// the array type, which is why a plain pointer is not accepted.
template <size_t N> void copyText(char (&out)[N], const char *text) {
    const size_t n = strnlen(text, N - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The same cut copy for an explicit size. The size must be at least 1, because size - 1 would wrap
// around at 0.
void copyInto(char *out, size_t size, const char *text) {
    const size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Clamps instead of wrapping: "300" gives 255, "-5" gives 0, and text without a leading number
// gives 0.
uint8_t readByte(const char *text) {
    const long v = std::strtol(text, nullptr, 10);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The limit of a million either way leaves headroom for 32-bit sums such as a size plus one:
// "5000000" becomes 1000000.
int32_t readInt(const char *text) {
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : v);
}

// Red sits in the lowest byte and blue in the third, so the grey 212, 208, 200 used for headers
// and bars becomes 0xC8D0D4.
Color colour(int r, int g, int b) {
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// The part of a path after its last backslash.
const char *fileOf(const char *path) {
    // A bitmap path such as "pics\bell.bmp" is reduced to "bell.bmp"; a name without a backslash
    // is returned as it is. The result points into the argument and lives no longer than it.
    const char *slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

// Declared apart from the definition because GCC does not take the format attribute on a
// definition in this position. The attribute lets the compiler check literal formats against their
// arguments.
std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Results longer than 1023 characters are cut, since vsnprintf terminates within the buffer it
    // is given.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The table number ends the names of the row and alarm containers, which keeps two tables apart.
// It is raised before a table writes its first painter, so numbering starts at 1; the class
// containers carry no table number and are shared.
int T() { return myCodesys != nullptr ? myCodesys->alarmTableNo : 0; }

// "alarmobject_<text id>_<acknowledge number>" and a member.
std::string alarmObject(const CdsAlarm *a, const char *member) {
    // Text id "A1" with acknowledge number 7 and the member ".btstate" gives
    // "alarmobject_A1_7.btstate".
    return printed("alarmobject_%s_%u%s", a->textId, a->acknowledgeNumber, member);
}

// --- alm_ini.xml ---------------------------------------------------------------------------------

template <typename Record> Record *newRecord(UVector *vector) {
    auto *record = static_cast<Record *>(CDS_allocRecord2(sizeof(Record)));
    if (record == nullptr) return nullptr;
    // Zeroing gives a new alarm no class and a cleared leftOut mark, which the later steps depend
    // on. The vector stores the pointer, so the record has to stay in heap 2 as long as the
    // project state does.
    std::memset(record, 0, sizeof *record);
    if (V_addElement(vector, record) == nullptr) return nullptr;
    return record;
}

// Linear search that returns the first class with the id, or null. Callers treat null as "not
// known yet" or as class 0.
CdsAlarmClass *classWithId(uint8_t id) {
    if (myCodesys == nullptr) return nullptr;
    for (int i = 0; i < V_size(&myCodesys->alarmClasses); ++i) {
        auto *c = static_cast<CdsAlarmClass *>(V_elementAt(&myCodesys->alarmClasses, i));
        if (c != nullptr && c->id == id) return c;
    }
    return nullptr;
}

// Remembers which record or field the next contents belong to. The result tells whether the tag
// was one of the configuration's.
bool openConfigurationTag(const char *tag) {
    if (is(tag, "alarmclass")) {
        currentAlarmClass = myCodesys != nullptr ? newRecord<CdsAlarmClass>(&myCodesys->alarmClasses) : nullptr;
    } else if (is(tag, "alarm")) {
        // The project's records share heap 2 with the page's containers: the
        // configuration leaves them a quarter of it.
        const bool room = MU_getFreeHeapSize(2) >= MU_getHeapSize(2) / 4;
        // The mark outlives this pass so that collectShown can name heap 2 as the reason for the
        // missing alarms. With a heap of 1024 KB, new alarm records stop once less than 256 KB is
        // free.
        if (!room) g_alarmsCut = true;
        currentAlarm = myCodesys != nullptr && room ? newRecord<CdsAlarm>(&myCodesys->alarms) : nullptr;
    } else if (begins(tag, "variable") && !begins(tag, "variablelist")) {
        // The first quoted value of the tag is the variable's name. "variablelist" shares the
        // prefix but encloses the variables, which is why the test above excludes it.
        char name[250];
        CDS_getAttribute(1, tag, name, sizeof name);
        copyText(currentVariable, name);
    } else if (is(tag, "alarm-expression")) {
        parsingState = 1;
    } else if (is(tag, "alarm-ack-var")) {
        section = kAckVar;
    } else if (is(tag, "alarm-targetvalue")) {
        section = kTarget;
    } else if (is(tag, "alarm-deadband")) {
        section = kDeadBand;
    } else {
        return false;
    }
    return true;
}

// Fills the open alarm class. The three state suffixes share one index with the colour and bitmap
// arrays, and emitClassPainters relies on that order.
void classContent(const char *tag, const char *c) {
    CdsAlarmClass *k = currentAlarmClass;
    if (k == nullptr) return;
    static const char *const kStates[] = {"into", "ack", "outof"};
    // The event flag in the next branch counts only when the parent tag carries type="message";
    // flags of other action types are ignored. It later decides whether alarms of the class reach
    // the dialog.
    if (is(tag, "alarmclass-id")) k->id = readByte(c);
    else if (is(tag, "alarmaction-alarm-event-flag") && CDS_getTagName(1)[0] != '\0' &&
             std::strstr(CDS_getTagName(1), "type=\"message\"") != nullptr)
        k->messageFlag = readByte(c);
    else if (is(tag, "alarmclass-name")) copyText(k->name, c);
    else
        for (int s = 0; s < 3; ++s) {
            // The tag names are put together from the state, as in "alarmclass-textcolor-into" for
            // index 0. Bitmaps lose their directory part, colours are kept as text.
            if (is(tag, ("alarmclass-textcolor-" + std::string(kStates[s])).c_str())) copyText(k->textColour[s], c);
            else if (is(tag, ("alarmclass-bgcolor-" + std::string(kStates[s])).c_str())) copyText(k->backgroundColour[s], c);
            else if (is(tag, ("alarmclass-bitmap-" + std::string(kStates[s])).c_str())) copyText(k->bitmap[s], fileOf(c));
        }
}

// Fills the open alarm. Tags such as "var" and "const" have a meaning here only together with
// parsingState or section.
void alarmContent(const char *tag, const char *c) {
    CdsAlarm *a = currentAlarm;
    if (a == nullptr) return;
    if (is(tag, "alarm-priority")) {
        a->priority = readByte(c);
    } else if (is(tag, "alarm-alarmtype")) {
        a->type = readByte(c);
    } else if (is(tag, "alarm-message")) {
        copyText(a->message, c);
    } else if (is(tag, "alarm-text-id")) {
        if (strnlen(c, sizeof a->textId) >= sizeof a->textId) {
            // Cut, it would name another alarm's PLC variables.
            err_append(0, "CoDeSys: alarm text id too long: %s\n", c);
            // The mark keeps the alarm in the list but makes collectShown pass over it, so no
            // painter is written with the cut id.
            a->leftOut = 1;
        }
        copyText(a->textId, c);
    } else if (is(tag, "alarm-alarmclass-id")) {
        a->classId = readByte(c);
        // The class may still be unread at this point. The id is kept as well so that
        // readConfiguration can look it up again after the pass.
        a->alarmClass = classWithId(a->classId);
    } else if (is(tag, "alarm-alarmgroup-path")) {
        copyText(a->groupPath, c);
    } else if (is(tag, "expr-string") && parsingState == 1) {
        copyText(a->expression, c);
    } else if (is(tag, "var") && parsingState == 1) {
        // A leading dot is dropped and the name lowered, so ".Tank.Level" is stored as
        // "tank.level", the same form configurationContent uses for the names it registers.
        const char *v = c[0] == '.' ? c + 1 : c;
        copyText(a->variable, v);
        for (char *p = a->variable; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    } else if (is(tag, "var") && section == kAckVar) {
        // The variable's name is not kept; the number at its end is enough, as alarmObject
        // rebuilds the names of the alarm's members from it and the text id.
        a->acknowledgeNumber = CDS_alarmAcknowledgeNumber(c);
    } else if (is(tag, "const") && section == kTarget) {
        copyText(a->targetValue, c);
    } else if (is(tag, "const") && section == kDeadBand) {
        copyText(a->deadBand, c);
    }
}

// Sends a content to the variable table, the open class or the open alarm.
void configurationContent(const char *tag, const char *c) {
    if (begins(tag, "variable") && !begins(tag, "variablelist") && currentVariable[0] != '\0') {
        char name[250];
        // Works on a copy, because currentVariable must stay set until its tag closes.
        copyText(name, currentVariable[0] == '.' ? currentVariable + 1 : currentVariable);
        for (char *p = name; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        TCR_addHashContentForCodesys(name, c, "", -1);
        return;
    }
    // The prefix decides: "alarmclass-id" describes a class, while "alarm-alarmclass-id" starts
    // with "alarm-" and goes to the alarm that refers to one.
    if (begins(tag, "alarmclass") || begins(tag, "alarmaction")) classContent(tag, c);
    else alarmContent(tag, c);
}

// Undoes what the opening tag set. Clearing the record pointers matters as much as clearing the
// section, since a stale pointer would keep taking contents and hold the content callback in
// configuration mode.
bool closeConfigurationTag(const char *tag) {
    if (is(tag, "alarm-expression")) parsingState = 0x80;
    else if (is(tag, "alarm-ack-var") || is(tag, "alarm-targetvalue") || is(tag, "alarm-deadband")) section = kNone;
    else if (is(tag, "alarmclass")) currentAlarmClass = nullptr;
    else if (is(tag, "alarm")) currentAlarm = nullptr;
    else if (begins(tag, "variable")) currentVariable[0] = '\0';
    else return false;
    return true;
}

// Reads alm_ini.xml through the page pass with its own content buffer, and
// gives the page pass its last tags back.
void readConfiguration() {
    // The page is in the middle of its own pass here. The nested pass collects contents in
    // p_CurrentContent too, so the page's buffer is set aside and put back afterwards.
    char *const content = p_CurrentContent;
    char *own = static_cast<char *>(CDS_allocRecord3(CDS_CONTENT_SIZE));
    // Without a buffer the configuration stays unread and the table goes on with the alarms
    // already in the state, if there are some.
    if (own == nullptr) return;
    std::string ring[4];
    // Taken as strings, not pointers, since the nested pass reuses the tag slots.
    for (int n = 0; n < 4; ++n) ring[n] = CDS_getTagName(n);
    p_CurrentContent = own;
    currentAlarmClass = nullptr;
    currentAlarm = nullptr;
    g_alarmsCut = false;
    currentVariable[0] = '\0';
    section = kNone;
    parsingState = 0;
    // Mode 0 brings the tags back into this module's callbacks. AlarmTable is still null at that
    // moment, which makes the content callback treat them as configuration.
    CDS_ParseXML("alm_ini.xml", 0);
    RA_fileDelete("alm_ini.xml");
    p_CurrentContent = content;
    // The oldest tag goes in first, so that index 0 is again the newest and the page pass finds
    // the parent tags where it left them.
    for (int n = 3; n >= 0; --n) CDS_addTagName(ring[n].c_str());
    // Classes may follow the alarms that name them.
    for (int i = 0; myCodesys != nullptr && i < V_size(&myCodesys->alarms); ++i) {
        auto *a = static_cast<CdsAlarm *>(V_elementAt(&myCodesys->alarms, i));
        if (a != nullptr && a->alarmClass == nullptr) a->alarmClass = classWithId(a->classId);
    }
    currentAlarmClass = nullptr;
    currentAlarm = nullptr;
}

// The names, colours and bitmaps of the classes by their id and state.
void emitClassPainters() {
    if (myCodesys == nullptr) return;
    // These are the state numbers that the cells use as subscript: 1 for into, 2 for ack and 4 for
    // outof, the same numbers rowPainter gives its state texts.
    static const int kState[] = {1, 2, 4};
    for (int i = 0; i < V_size(&myCodesys->alarmClasses); ++i) {
        const auto *c = static_cast<const CdsAlarmClass *>(V_elementAt(&myCodesys->alarmClasses, i));
        if (c == nullptr) continue;
        // Ten containers per class: one name and three states each of text colour, background
        // colour and bitmap.
        CODESYSTEQWRITER_emitBeginEventPainter(10, 0, 0);
        CODESYSTEQWRITER_emitInitContainer(printed("$BS128_aclass[%d]name", c->id).c_str(), c->name);
        for (int s = 0; s < 3; ++s)
            CODESYSTEQWRITER_emitInitContainer(printed("$BS12_aclass[%d]fcolor[%d]", c->id, kState[s]).c_str(),
                                               c->textColour[s]);
        for (int s = 0; s < 3; ++s)
            CODESYSTEQWRITER_emitInitContainer(printed("$BS12_aclass[%d]bcolor[%d]", c->id, kState[s]).c_str(),
                                               c->backgroundColour[s]);
        for (int s = 0; s < 3; ++s)
            CODESYSTEQWRITER_emitInitContainer(printed("$BS128_aclass[%d]bitmap[%d]", c->id, kState[s]).c_str(),
                                               c->bitmap[s]);
        CODESYSTEQWRITER_emitEndEventPainter();
    }
}

// --- Table layout ------------------------------------------------------------------------------

CdsSuperPainter *rec() { return SuperPainter; }

// Removes what one cell may have set on the shared painter record before the next is built. Frame,
// border, fill and alignment stay, so callers set these once and change them only where a cell
// differs.
void clearCell(CdsSuperPainter *e) {
    e->textKind = 0;
    e->text[0] = '\0';
    e->format[0] = '\0';
    e->fileName[0] = '\0';
    e->buttonFrame = 0;
    e->frameMode = 0;
    e->actionDecorator = CdsDecorator{0, nullptr, nullptr};
    e->repaintDecorator = CdsDecorator{0, nullptr, nullptr};
    CDS_resetActionList(&e->actions);
    CDS_resetExpression(&e->textColour);
    CDS_resetExpression(&e->fillColour);
}

// The row number travels inside the pointer itself, so no memory has to outlive the decorator.
intptr_t rowOf(void *argument) { return reinterpret_cast<intptr_t>(argument); }

std::string rowState(int slot) {
    // A double lookup: the row container gives an alarm number and that number picks the state.
    // Slot 2 of table 1 reads "$BS32_alr.state[@CO_$BS12_atblrow[2].1@].1". An empty row holds 0
    // and lands on state[0], which rowPainter sets to "0".
    return printed("$BS32_alr.state[@CO_$BS12_atblrow[%d].%d@].%d", slot, T(), T());
}

void writeRowCondition(int comparison, const std::string &container, const char *value) {
    writeCondition2(comparison, container.c_str(), VT_CO, value, VT_STRING, 0, 0);
}

// A row without an alarm cannot be clicked.
void decorateFieldActions(CdsSuperPainter *, void *argument) {
    // Rows are counted from 0 while painting, slots from 1, hence the added one in the condition
    // below.
    writeActionHeaderNoInfos(15, 2);
    writeRowCondition(6, rowState(static_cast<int>(rowOf(argument)) + 1), "1");
}

// Writes two repaints, matching the count closeColumn registers: one with the selection colour
// tied to the selected mark of the row's alarm, the other tied to the alarm's state for rows that
// hold none.
void decorateFieldRepaints(CdsSuperPainter *, void *argument) {
    const int slot = static_cast<int>(rowOf(argument)) + 1;
    writeRepaintHeader(39, VT_STRING, AlarmTable != nullptr ? AlarmTable->selectionColour : "");
    writeRowCondition(1, printed("$BS32_alr.sel[@CO_$BS12_atblrow[%d].%d@].%d", slot, T(), T()), "1");
    writeRepaintHeader(2, VT_STRING, "");
    writeRowCondition(6, rowState(slot), "1");
}

void decorateFirstColumnRepaints(CdsSuperPainter *, void *argument) {
    writeRepaintHeader(2, VT_STRING, "");
    writeRowCondition(6, rowState(static_cast<int>(rowOf(argument)) + 1), "1");
}

// The repaint count has to match the number of repaint headers the function writes, as the two are
// given separately.
void rowDecorators(CdsSuperPainter *e, int row, CdsDecoratorFn repaints, int repaintCount) {
    void *argument = reinterpret_cast<void *>(static_cast<intptr_t>(row));
    e->actionDecorator = CdsDecorator{1, decorateFieldActions, argument};
    e->repaintDecorator = CdsDecorator{repaintCount, repaints, argument};
}

// The click changes the mark of the alarm that is in the row at that time, not a mark of the row.
// A selection thus moves with its alarm when the table scrolls. The slot counts from 1.
void toggleSelection(CdsSuperPainter *e, int slot) {
    CDS_resetActionList(&e->actions);
    const std::string target = printed("$BS32_alr.sel[@CO_$BS12_atblrow[%d].%d@].%d", slot, T(), T());
    CDS_addActionToList(&e->actions, 2, VT_CO, target.c_str(), VT_STRING, "", 1);
}

// Draws the numbered buttons at the left edge and sets where the first text column begins.
void firstColumn(CdsSuperPainter *e) {
    CdsAlarmTable &t = *AlarmTable;
    long long y = t.y;
    clearCell(e);
    e->border = 1;
    e->filled = 1;
    e->fillColor = colour(212, 208, 200);
    e->textAlignment = 3;
    if (t.hasFirstRow != 0) {
        // Frames are one pixel taller than the row step, so neighbours share a border line: with a
        // row size of 20, a cell at y 100 is 21 high and the next starts at 120.
        CDS_setFrame(e, t.x, y, t.firstColumnWidth, static_cast<long long>(t.rowSize) + 1);
        e->buttonFrame = 1;
        e->textKind = 3;
        CODESYSTEQWRITER_emitButtonPainter(e);
        y += t.rowSize;
    }
    const std::string text = e->text;
    for (int r = 0; r < t.visibleRows; ++r) {
        clearCell(e);
        e->buttonFrame = 1;
        CDS_setFrame(e, t.x, y, t.firstColumnWidth, static_cast<long long>(t.rowSize) + 1);
        copyInto(e->format, sizeof e->format, "%d");
        e->textKind = 5;
        // This container counts rows from 0, unlike the row slots. rowPainter fills it with the
        // row number, plus the scroll position when the rows scroll.
        copyInto(e->text, sizeof e->text, printed("$BS12_atblrow_number[%d].%d", r, T()).c_str());
        rowDecorators(e, r, decorateFirstColumnRepaints, 1);
        toggleSelection(e, r + 1);
        CODESYSTEQWRITER_emitButtonPainter(e);
        y += t.rowSize;
    }
    clearCell(e);
    copyInto(e->text, sizeof e->text, text.c_str());
    // This column's frame gets no extra pixel in width, so the next one starts a pixel early to
    // share the border: x 10 and width 40 give 49.
    if (currentAlarmTableColumn != nullptr) currentAlarmTableColumn->x = t.x + t.firstColumnWidth - (t.hasFirstColumn ? 1 : 0);
}

// The widths of the table's columns as the pre-parse collected them.
std::vector<long long> columnWidths() {
    // Returns an empty list when no table information was collected, which scrollableColumns takes
    // as nothing to scroll.
    std::vector<long long> widths;
    if (pActualTableInfo != nullptr)
        for (const CdsColumnInfo *c = pActualTableInfo->first; c != nullptr; c = c->next) widths.push_back(c->size);
    return widths;
}

// The fewest leading columns to scroll out so that the rest fits the table.
int scrollableColumns(const CdsAlarmTable &t) {
    const std::vector<long long> widths = columnWidths();
    long long total = 0;
    for (long long w : widths) total += w;
    // The extra pixel is the border that closes the last column, as column frames are one wider
    // than their size.
    if (!widths.empty()) ++total;
    const long long f = t.firstColumnWidth;
    if (t.w >= total + f) return 0;
    long long cut = 0;
    int k = 0;
    // Widths 100, 100, 100 with a first column of 40 and a table of 250 need 341. Dropping one
    // column leaves 241, so the result is 1. The loop also ends when the columns run out, for a
    // table narrower than its first column.
    for (; k < static_cast<int>(widths.size()) && total + f - cut >= t.w; ++k) cut += widths[k];
    return k;
}

// Fixes the geometry of the table and draws its background. Group scaling comes first, because
// visible rows and scrolling columns are derived from the final sizes.
void columnList(CdsSuperPainter *e) {
    CdsAlarmTable &t = *AlarmTable;
    t.firstColumnWidth = t.hasFirstColumn != 0 ? 40 : 0;
    // Has to come before the scaling and before scrollableColumns, which work on the current table
    // information.
    nextTableInfo();
    if (e->cdsGroup != nullptr) {
        scaleColumnSizesInTableInfo(e->cdsGroup);
        CDSGROUP_setWidthInt(&t.verticalBarWidth, e->cdsGroup);
        // The group function works on 16 bits, while a parsed size may be up to a million, so the
        // value is limited before the cast.
        int16_t barHeight = static_cast<int16_t>(std::clamp(t.horizontalBarHeight, -32768, 32767));
        CDSGROUP_setHeight(&barHeight, e->cdsGroup);
        t.horizontalBarHeight = barHeight;
        CDSGROUP_setPos(&e->x, &e->y, e->cdsGroup);
        CDSGROUP_setWidth(&e->width, e->cdsGroup);
        CDSGROUP_setHeight(&e->height, e->cdsGroup);
        CDSGROUP_setWidthInt(&t.firstColumnWidth, e->cdsGroup);
        int16_t rowSize = static_cast<int16_t>(std::min(t.rowSize, 32767));
        CDSGROUP_setHeight(&rowSize, e->cdsGroup);
        t.rowSize = rowSize;
    }
    t.x = e->x;
    t.y = e->y;
    t.w = e->width;
    t.h = e->height;
    // Guards the division below. Without a usable row size the table keeps its background but gets
    // no rows.
    if (t.rowSize < 1) {
        err_append_int(0, "CoDeSys: table row size %d\n", t.rowSize);
        t.visibleRows = 0;
    } else {
        // The header takes one row: a height of 210 with rows of 20 gives 10, less one for the
        // header, so 9 rows.
        t.visibleRows = t.h / t.rowSize - (t.hasFirstRow != 0 ? 1 : 0);
        if (t.visibleRows < 0) t.visibleRows = 0;
    }
    t.scrollColumns = scrollableColumns(t);
    if (t.scrollColumns == 0) t.horizontalBarHeight = 0;
    e->filled = 1;
    e->fillColor = colour(212, 208, 200);
    CODESYSTEQWRITER_emitRectanglePainter(e);
    if (currentAlarmTableColumn != nullptr) currentAlarmTableColumn->x = t.x;
    if (t.hasFirstColumn != 0 && t.visibleRows >= 0 && t.rowSize >= 1) firstColumn(e);
    else if (currentAlarmTableColumn != nullptr) currentAlarmTableColumn->x = t.x;
}

// The pattern with the slot and table number filled in.
std::string cellName(int type, int slot) {
    const int n = T();
    // The number is the column's alarm type. Slot 2 of table 1 with type 3 gives
    // "$BS32_alr.expr[@CO_$BS12_atblrow[2].1@].1", where the part between the '@' signs is
    // replaced by the alarm number the row holds.
    switch (type) {
    // Two lookups are nested here: the row gives the alarm, the alarm gives its class and state,
    // and these two pick the bitmap. The inner lookup uses '#' so that its ends are not taken for
    // those of the outer one.
    case 0: return printed("$BS128_aclass[@CO_$BS32_alr.cla[#CO_$BS12_atblrow[%d].%d#].%d@]bitmap[@CO_$BS32_alr.state[#CO_$BS12_atblrow[%d].%d#].%d@]", slot, n, n, slot, n, n);
    case 1: return printed("$BS32_alr.date[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 2: return printed("$BS32_alr.time[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 3: return printed("$BS32_alr.expr[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 4: return printed("$BS32_alr.val[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 5: return printed("$BS128_alr.msg[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 6: return printed("$BS32_alr.prio[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 7: return printed("$BS32_alr.type[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 8: return printed("$BS128_aclass[@CO_$BS32_alr.cla[#CO_$BS12_atblrow[%d].%d#].%d@]name", slot, n, n);
    case 9: return printed("$BS8_alrstate[@CO_$BS32_alr.state[#CO_$BS12_atblrow[%d].%d#].%d@]", slot, n, n);
    case 10: return printed("$BS32_alr.tar[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    case 11: return printed("$BS32_alr.tol[@CO_$BS12_atblrow[%d].%d@].%d", slot, n, n);
    default: return printed("$BS12_atblrow[%d].%d", slot, n);
    }
}

void closeColumn(CdsSuperPainter *e) {
    CdsAlarmTable &t = *AlarmTable;
    CdsAlarmColumn &c = *currentAlarmTableColumn;
    // The size comes straight from the column's own tag and so has to be scaled here, apart from
    // the widths in the table information.
    if (e->cdsGroup != nullptr) CDSGROUP_setWidthInt(&c.size, e->cdsGroup);
    // The cells overwrite the record's text. It is kept so that the record leaves this column as
    // it came.
    const std::string keep = e->text;
    long long y = t.y;
    const long long width = static_cast<long long>(c.size) + 1;
    const int n = T();
    const bool scrolls = t.scrollColumns > 0;
    // Position and width follow containers subscripted by the scroll position, so one set of
    // painters serves the scroll positions. horizontalScrolling writes their values at the end of
    // the table and needs the same column numbering.
    if (scrolls) {
        e->noCorrection = 1;
        CDS_addExpressionEntry(&e->xPos, printed("$BS12_atblHSxOff[@COFF_$BS12_atblColInd.%d@].%d", n, n).c_str(), 103);
        CDS_addExpressionEntry(
            &e->widthOffset,
            printed("$BS12_atblHSwOff[@COFF_$BS12_atblColInd.%d@][%d].%d", n, static_cast<int>(t.columnIndex), n).c_str(),
            103);
    }
    e->border = 1;
    e->filled = 1;
    e->textAlignment = 3;
    const bool header = t.hasFirstRow != 0 && t.rowSize >= 1;
    if (header) {
        clearCell(e);
        CDS_setFrame(e, c.x, y, width, static_cast<long long>(t.rowSize) + 1);
        CODESYSCONV_handleTableHeaderText(c.text, t.columnIndex);
        e->fillColor = colour(212, 208, 200);
        e->buttonFrame = 1;
        // The offsets are written once per column, by the header if there is one and otherwise by
        // the first row.
        if (scrolls && e->cellLineMode == 0) CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(e);
        CODESYSTEQWRITER_emitButtonPainter(e);
        y += t.rowSize;
    }
    for (int r = 0; r < t.visibleRows; ++r) {
        const int slot = r + 1;
        clearCell(e);
        // Without a header the column's own cells carry its offsets.
        if (r == 0 && scrolls && !header && e->cellLineMode == 0) {
            CDS_setFrame(e, c.x, y, width, static_cast<long long>(t.rowSize) + 1);
            CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(e);
        }
        e->fillColor = colour(255, 255, 255);
        e->textKind = 5;
        CDS_setFrame(e, c.x, y, width, static_cast<long long>(t.rowSize) + 1);
        rowDecorators(e, r, decorateFieldRepaints, 2);
        toggleSelection(e, slot);
        // Formatted twice: "%%s" survives the first pass as "%s", and the lines below fill it with
        // "fcolor" or "bcolor". The result finds the colour through the class and state of the
        // row's alarm.
        const std::string colours = printed("$BS12_aclass[@CO_$BS32_alr.cla[#CO_$BS12_atblrow[%d].%d#].%d@]%%s[@CO_$BS32_alr.state[#CO_$BS12_atblrow[%d].%d#].%d@]",
                                            slot, n, n, slot, n, n);
        CDS_addExpressionEntry(&e->textColour, printed(colours.c_str(), "fcolor").c_str(), 103);
        CDS_addExpressionEntry(&e->fillColour, printed(colours.c_str(), "bcolor").c_str(), 103);
        if (c.alarmType == 1) copyInto(e->format, sizeof e->format, "%tu%d-%m-%Y");
        else if (c.alarmType == 2) copyInto(e->format, sizeof e->format, "%tu%X");
        if (c.alarmType == 0) {
            // The container alrm_tmp is shared by the bitmap cells, so it has to be written
            // directly before the button that reads it. The button's file name goes through it in
            // two steps, first to the name and then to the bitmap.
            CODESYSTEQWRITER_emitBeginEventPainter(1, e->x, e->y);
            writeSourceToDest(VadDest{"alrm_tmp", VT_CO}, VadSource{cellName(0, slot).c_str(), VT_HTMLTAG}, 2);
            CODESYSTEQWRITER_emitEndEventPainter();
            e->textKind = 4;
            e->frameMode = 1;
            copyInto(e->fileName, sizeof e->fileName, "@CO_#CO_alrm_tmp#@");
            CODESYSTEQWRITER_emitButtonPainter(e);
        } else {
            copyInto(e->text, sizeof e->text, cellName(c.alarmType, slot).c_str());
            CODESYSTEQWRITER_emitTextfieldPainter(e);
        }
        y += t.rowSize;
    }
    clearCell(e);
    e->textKind = 3;
    copyInto(e->text, sizeof e->text, keep.c_str());
    // The step is the size without the extra pixel, so that neighbouring columns share their
    // border.
    c.x += c.size;
    ++t.columnIndex;
    if (scrolls) {
        e->noCorrection = 0;
        // Without this reset the offsets of this column would be applied to whatever is drawn next
        // with the same record.
        CDS_resetExpression(&e->xPos);
        CDS_resetExpression(&e->widthOffset);
    }
}

// --- The table's end ----------------------------------------------------------------------------

// What a shown alarm costs the page once loaded (its event painters' actions
// in heap 1, its containers in heap 2), measured on converted tables with
// room to spare; three quarters of each heap are left to the table.
constexpr uint64_t kHeap1PerShownAlarm = 20 * 1024;
constexpr uint64_t kHeap2PerShownAlarm = 4 * 1024;

// A number of alarms together with the reason for it, so that the log line can name what to raise.
struct ShownLimit {
    int count;
    const char *setting; // the heap setting that limits it; null for the reader's count
};

// Shown alarms stop where the reader's 16-bit action count ends, or earlier
// where the page would no longer load in the heaps it has: such a page
// shows fewer alarms and says which setting to raise, instead of failing
// to load.
ShownLimit shownLimit() {
    ShownLimit limit = {kMaxShown, nullptr};
    const struct {
        int heap;
        uint64_t perAlarm;
        const char *setting;
    } heaps[] = {{1, kHeap1PerShownAlarm, "mem_heap1_kb"}, {2, kHeap2PerShownAlarm, "mem_heap2_kb"}};
    for (const auto &h : heaps) {
        const uint64_t size = MU_getHeapSize(h.heap);
        if (size == 0) continue; // not set up: nothing to measure against
        // A heap 1 of 8 MiB gives 6291456 / 20480 = 307 alarms and a heap 2 of 2 MiB gives 1572864
        // / 4096 = 384. The smaller one wins, here 307 with "mem_heap1_kb".
        const uint64_t fits = size * 3 / 4 / h.perAlarm;
        if (fits < static_cast<uint64_t>(limit.count)) limit = {static_cast<int>(fits), h.setting};
    }
    return limit;
}

// Builds the list that the painters at the end of the table, the button decorators and the dialog
// work on. An alarm's place in it, counted from 1, is its number in the containers, so the list
// must not change once painters are being written.
void collectShown() {
    CdsAlarmTable &t = *AlarmTable;
    g_shown.clear();
    if (myCodesys == nullptr) return;
    const bool anyGroup = begins(t.alarmGroup, "__ANY__");
    // One pass per requested class groups the alarms in filter order; without a filter a single
    // pass takes them in file order.
    const size_t passes = g_classFilter.empty() ? 1 : g_classFilter.size();
    const ShownLimit limit = shownLimit();
    bool capped = false;
    for (size_t f = 0; f < passes && !capped; ++f) {
        for (int i = 0; i < V_size(&myCodesys->alarms); ++i) {
            auto *a = static_cast<CdsAlarm *>(V_elementAt(&myCodesys->alarms, i));
            if (a == nullptr || a->leftOut != 0) continue;
            // An alarm whose class is unknown counts as class 0, here as well as in the sort key
            // and the class container.
            const int id = a->alarmClass != nullptr ? a->alarmClass->id : 0;
            if (!anyGroup && std::strcmp(t.alarmGroup, a->groupPath) != 0) continue;
            if (!g_classFilter.empty() && id != g_classFilter[f]) continue;
            if (a->priority < t.priorityFrom || a->priority > t.priorityTo) continue;
            // Tested after the filters, so the cap is reported only if a matching alarm really
            // found no place. The cut comes before the sorting and therefore follows collection
            // order, not priority.
            if (static_cast<int>(g_shown.size()) >= limit.count) {
                capped = true;
                break;
            }
            g_shown.push_back(a);
        }
    }
    // With no setting named, the reader's count was the limit and raising a heap would not help.
    // The other message also covers alarms lost while the configuration was read, for which heap 2
    // is named.
    if (capped && limit.setting == nullptr) {
        err_append_int(0, "CoDeSys: alarm table shows %d alarms\n", limit.count);
    } else if (capped || g_alarmsCut) {
        char line[160];
        std::snprintf(line, sizeof line, "CoDeSys: alarm table shows %d alarms, as many as the page's heaps hold: raise %s\n",
                      static_cast<int>(g_shown.size()), capped ? limit.setting : "mem_heap2_kb");
        err_append(0, "%s", line);
    }
    auto key = [&](const CdsAlarm *a) {
        // Column 0 sorts by priority and column 1 by class id. Higher column numbers leave the
        // collected order, and equal keys keep it too because the sort is stable.
        return t.sortColumn == 0 ? a->priority : a->alarmClass != nullptr ? a->alarmClass->id : 0;
    };
    if (g_shown.size() >= 2 && t.sortColumn <= 1)
        std::stable_sort(g_shown.begin(), g_shown.end(), [&](const CdsAlarm *a, const CdsAlarm *b) {
            return t.sortAscending != 0 ? key(a) < key(b) : key(a) > key(b);
        });
}

// Text for the type column: 4 gives "HI", and numbers outside 0 to 8 give an empty text.
const char *typeText(int type) {
    static const char *const kTypes[] = {"DIG=0", "DIG=1", "LOLO", "LO", "HI", "HIHI", "DEV-", "DEV+", "ROC"};
    return type >= 0 && type < 9 ? kTypes[type] : "";
}

// Writes one action that depends on two conditions. The calls follow the layout of the record:
// action header, multibyte mark, condition header, then the conditions. Note that writeCondition
// takes both types before their names, unlike the parameter order here.
void actionOnAnd(int kind, VadDest destination, VadSource source, int trigger, int c1, const std::string &a1, int t1,
                 const char *b1, int tb1, int c2, const std::string &a2, int t2, const char *b2, int tb2) {
    writeActionHeader(kind, destination, source, trigger);
    writeMultibyte(0);
    writeConditionHeader(1);
    writeCondition(c1, t1, a1.c_str(), tb1, b1);
    writeCondition(c2, t2, a2.c_str(), tb2, b2);
}

void writeOnAnd(VadDest destination, VadSource source, int trigger, int c1, const std::string &a1, int t1, const char *b1,
                int tb1, int c2, const std::string &a2, int t2, const char *b2, int tb2) {
    actionOnAnd(2, destination, source, trigger, c1, a1, t1, b1, tb1, c2, a2, t2, b2, tb2);
}

void dataPainter() {
    const CdsAlarmTable &t = *AlarmTable;
    const int n = T();
    // Twelve writes per alarm, one for each container filled below. With the highest count of 5461
    // alarms this makes 65532, which still fits a 16-bit action count. A write added to the loop
    // changes both numbers.
    CODESYSTEQWRITER_emitBeginEventPainter(12 * static_cast<int>(g_shown.size()), t.x + 10, t.y + 10);
    for (size_t k = 0; k < g_shown.size(); ++k) {
        const CdsAlarm *a = g_shown[k];
        // Alarm numbers start at 1, since 0 in a row container stands for an empty row.
        const int i = static_cast<int>(k) + 1;
        auto co = [&](const char *format) { return printed(format, i, n); };
        const std::string state = alarmObject(a, ".btstate"), stateCo = co("$BS32_alr.state[%d].%d");
        const std::string date = alarmObject(a, ".atdate.dwdate"), time = alarmObject(a, ".atdate.dwtime");
        const std::string img = co("$BS32_alr.img[%d].%d"), dateCo = co("$BS32_alr.date[%d].%d"),
                          timeCo = co("$BS32_alr.time[%d].%d"), expr = co("$BS32_alr.expr[%d].%d"),
                          val = co("$BS32_alr.val[%d].%d"), msg = co("$BS128_alr.msg[%d].%d"),
                          prio = co("$BS32_alr.prio[%d].%d"), type = co("$BS32_alr.type[%d].%d"),
                          cla = co("$BS32_alr.cla[%d].%d"), tar = co("$BS32_alr.tar[%d].%d"),
                          tol = co("$BS32_alr.tol[%d].%d");
        const std::string priority = std::to_string(a->priority),
                          classId = std::to_string(a->alarmClass != nullptr ? a->alarmClass->id : 0);
        // Texts fixed by the configuration are written with 4 as the last argument, values that
        // follow the PLC with 2.
        writeSourceToDest(VadDest{img.c_str(), VT_CO}, VadSource{"", VT_STRING}, 4);
        writeSourceToDest(VadDest{dateCo.c_str(), VT_CO}, VadSource{date.c_str(), VT_PPO}, 2);
        // The PLC's time is divided by 1000 before it is stored, so 43200000 becomes 43200.
        writeOperationToDest("/", VadDest{timeCo.c_str(), VT_CO}, VadOperand{time.c_str(), VT_PPO},
                             VadOperand{"1000", VT_STRING}, 2);
        writeSourceToDest(VadDest{expr.c_str(), VT_CO}, VadSource{a->expression, VT_STRING}, 4);
        // Has to stay ahead of the write to stateCo further down: its conditions look at the state
        // the PLC gives now and at the one the container still holds from before.
        writeOnAnd(VadDest{val.c_str(), VT_CO}, VadSource{a->variable, VT_PPO}, 2, 1, state, VT_PPO, "1", VT_STRING, 3,
                   stateCo, VT_CO, "1", VT_STRING);
        writeSourceToDest(VadDest{msg.c_str(), VT_CO}, VadSource{a->message, VT_STRING}, 4);
        writeSourceToDest(VadDest{prio.c_str(), VT_CO}, VadSource{priority.c_str(), VT_STRING}, 4);
        writeSourceToDest(VadDest{type.c_str(), VT_CO}, VadSource{typeText(a->type), VT_STRING}, 4);
        writeSourceToDest(VadDest{cla.c_str(), VT_CO}, VadSource{classId.c_str(), VT_STRING}, 4);
        writeSourceToDest(VadDest{stateCo.c_str(), VT_CO}, VadSource{state.c_str(), VT_PPO}, 2);
        writeSourceToDest(VadDest{tar.c_str(), VT_CO}, VadSource{a->targetValue, VT_STRING}, 4);
        writeSourceToDest(VadDest{tol.c_str(), VT_CO}, VadSource{a->deadBand, VT_STRING}, 4);
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}

// Assigns the alarms with a state to the visible rows. The assignment is worked out on the running
// page, by actions that execute in the order written here.
void rowPainter(bool scrolling) {
    const CdsAlarmTable &t = *AlarmTable;
    const int n = T(), rows = t.visibleRows, shown = static_cast<int>(g_shown.size());
    // The count covers five single actions, one selection mark per alarm, two per row and two per
    // alarm, plus one and another per alarm when scrolling. For 9 rows and 12 alarms with
    // scrolling this is 42 + 5 + 12 + 13 = 72.
    CODESYSTEQWRITER_emitBeginEventPainter(2 * (rows + shown) + 5 + shown + (scrolling ? shown + 1 : 0), t.x, t.y);
    CODESYSTEQWRITER_emitInitContainer("$BS8_alrstate[1]", "INTO");
    CODESYSTEQWRITER_emitInitContainer("$BS8_alrstate[2]", "ACK");
    CODESYSTEQWRITER_emitInitContainer("$BS8_alrstate[4]", "OUTOF");
    // Entry 0 is what an empty row points at; its "0" lets the row conditions treat such a row as
    // one without an alarm.
    CODESYSTEQWRITER_emitInitContainer(printed("$BS32_alr.state[0].%d", n).c_str(), "0");
    // A toggle turns an empty text into "0": unselected rows start at "0"
    // so that the first click on a row selects it.
    for (int k = 1; k <= shown; ++k)
        CODESYSTEQWRITER_emitInitContainer(printed("$BS32_alr.sel[%d].%d", k, n).c_str(), "0");
    // The rows are emptied ahead of each assignment. Otherwise a row past the last active alarm
    // would keep the number it had before.
    for (int r = 1; r <= rows; ++r)
        writeSourceToDest(VadDest{printed("$BS12_atblrow[%d].%d", r, n).c_str(), VT_CO}, VadSource{"0", VT_STRING}, 2);
    const std::string rowInd = printed("$BS12_atblRowInd.%d", n);
    for (int r = 0; r < rows; ++r) {
        const std::string number = printed("$BS12_atblrow_number[%d].%d", r, n), value = std::to_string(r);
        if (scrolling)
            writeOperationToDest("+", VadDest{number.c_str(), VT_CO}, VadOperand{value.c_str(), VT_STRING},
                                 VadOperand{rowInd.c_str(), VT_CO}, 2);
        else
            writeSourceToDest(VadDest{number.c_str(), VT_CO}, VadSource{value.c_str(), VT_STRING}, 4);
    }
    // tmp0 is the next free row, counted from 1, and tmp1 starts as the scroll position. Both are
    // shared scratch containers, so they have to be set again before the loop's actions run.
    writeSourceToDest(VadDest{"$BS24_tmp0", VT_CO}, VadSource{"1", VT_STRING}, 2);
    if (scrolling) writeSourceToDest(VadDest{"$BS24_tmp1", VT_CO}, VadSource{rowInd.c_str(), VT_CO}, 2);
    // The row name itself contains a lookup of tmp0, so the same text addresses a different row
    // each time tmp0 has advanced.
    const std::string slot = printed("$BS12_atblrow[@CO_$BS24_tmp0@].%d", n);
    for (int k = 0; k < shown; ++k) {
        const std::string state = alarmObject(g_shown[k], ".btstate"), i = std::to_string(k + 1);
        if (!scrolling) {
            // Writes the alarm's number first and advances tmp0 afterwards. The other way round,
            // row 1 would stay empty.
            writeSourceToDestOnConditionDirect(4, VadDest{slot.c_str(), VT_CO}, VadSource{i.c_str(), VT_STRING},
                                               VadOperand{state.c_str(), VT_PPO}, VadOperand{"0", VT_STRING}, 2);
            incrementDestWithSourceOnConditionDirect(4, VadDest{"$BS24_tmp0", VT_CO}, VadSource{"1", VT_STRING},
                                                     VadOperand{state.c_str(), VT_PPO}, VadOperand{"0", VT_STRING});
            continue;
        }
        // Active alarms count tmp1 down from the scroll position. At position 2 the first three
        // take it to 1, 0 and -1, and the third is the one that lands in row 1.
        incrementDestWithSourceOnConditionDirect(4, VadDest{"$BS24_tmp1", VT_CO}, VadSource{"-1", VT_STRING},
                                                 VadOperand{state.c_str(), VT_PPO}, VadOperand{"0", VT_STRING});
        writeOnAnd(VadDest{slot.c_str(), VT_CO}, VadSource{i.c_str(), VT_STRING}, 2, 4, state, VT_PPO, "0", VT_STRING, 6,
                   "$BS24_tmp1", VT_CO, "0", VT_STRING);
        // Advances the free row under the same two conditions as the write above; if they
        // differed, rows would be skipped or overwritten.
        writeActionHeader(14, VadDest{"$BS24_tmp0", VT_CO}, VadSource{"1", VT_STRING}, 2);
        writeMultibyte(0);
        writeConditionHeader(1);
        writeCondition(4, VT_PPO, state.c_str(), VT_STRING, "0");
        writeCondition(6, VT_CO, "$BS24_tmp1", VT_STRING, "0");
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}

// Links the two acknowledge variables of the table to the alarms. Without either name no painter
// is written.
void acknowledgePainter() {
    const CdsAlarmTable &t = *AlarmTable;
    const bool selection = t.commitSelection[0] != '\0', all = t.commitAll[0] != '\0';
    if (!selection && !all) return;
    const int n = T(), shown = static_cast<int>(g_shown.size());
    CODESYSTEQWRITER_emitBeginEventPainter((selection ? 2 * shown : 0) + (all ? shown : 0), t.x, t.y);
    for (int k = 0; k < shown; ++k) {
        const std::string ack = alarmObject(g_shown[k], ".btoacknowledge"), sel = printed("$BS32_alr.sel[%d].%d", k + 1, n);
        if (selection) {
            // The acknowledge bit is written before the selection mark is cleared, because its
            // condition reads that mark.
            writeOnAnd(VadDest{ack.c_str(), VT_PPO}, VadSource{"1", VT_STRING}, 2, 1, sel, VT_CO, "1", VT_STRING, 1,
                       t.commitSelection, VT_PPO, "1", VT_STRING);
            writeSourceToDestOnConditionDirect(1, VadDest{sel.c_str(), VT_CO}, VadSource{"0", VT_STRING},
                                               VadOperand{t.commitSelection, VT_PPO}, VadOperand{"1", VT_STRING}, 2);
        }
        if (all)
            writeSourceToDestOnConditionDirect(1, VadDest{ack.c_str(), VT_PPO}, VadSource{"1", VT_STRING},
                                               VadOperand{t.commitAll, VT_PPO}, VadOperand{"1", VT_STRING}, 2);
    }
    CODESYSTEQWRITER_emitEndEventPainter();
}

// Writes two actions per shown alarm, the number statusLine registers for this button. The mark is
// cleared after the action that tests it.
void decorateAcknowledgeButton(CdsSuperPainter *, void *) {
    for (size_t k = 0; k < g_shown.size(); ++k) {
        const std::string ack = alarmObject(g_shown[k], ".btoacknowledge"),
                          sel = printed("$BS32_alr.sel[%d].%d", static_cast<int>(k) + 1, T());
        writeActionHeader(2, VadDest{ack.c_str(), VT_PPO}, VadSource{"1", VT_STRING}, 1);
        writeMultibyte(0);
        writeCondition2(1, sel.c_str(), VT_CO, "1", VT_STRING, 0, 0);
        writeSourceToDest(VadDest{sel.c_str(), VT_CO}, VadSource{"0", VT_STRING}, 1);
    }
}

void decorateAcknowledgeAllButton(CdsSuperPainter *, void *) {
    for (const CdsAlarm *a : g_shown)
        writeSourceToDest(VadDest{alarmObject(a, ".btoacknowledge").c_str(), VT_PPO}, VadSource{"1", VT_STRING}, 1);
}

void statusLine(CdsSuperPainter *e, int s) {
    const CdsAlarmTable &t = *AlarmTable;
    // Gap between the buttons, scaled with the group like the other widths.
    int g = 30;
    if (e->cdsGroup != nullptr) CDSGROUP_setWidthInt(&g, e->cdsGroup);
    const int f = t.firstColumnWidth;
    clearCell(e);
    e->filled = 1;
    e->border = 1;
    e->fillColor = colour(212, 208, 200);
    CDS_setFrame(e, t.x, static_cast<long long>(t.y) + t.h - s, t.w, s);
    CODESYSTEQWRITER_emitRectanglePainter(e);
    // Six gaps, three wide buttons and two of first-column width fill the table: a width of 600
    // with gaps of 30 and a first column of 40 leaves (600 - 180 - 80) / 3 = 113 for a wide
    // button.
    const int b = (t.w - 6 * g - 2 * f) / 3;
    const int shown = static_cast<int>(g_shown.size());
    const struct {
        const char *text;
        int width;
        CdsDecoratorFn decorator;
        // Number of actions the decorator writes. It must be kept in step with the decorator
        // functions above.
        int count;
    } buttons[] = {{"Acknowledge", b, decorateAcknowledgeButton, 2 * shown},
                   {"Acknowledge All", b, decorateAcknowledgeAllButton, shown},
                   {"History", b, nullptr, 0},
                   {"Stop", f, nullptr, 0},
                   {"Start", f, nullptr, 0}};
    long long x = static_cast<long long>(t.x) + g;
    for (const auto &button : buttons) {
        clearCell(e);
        e->filled = 1;
        e->border = 1;
        e->buttonFrame = 1;
        e->textAlignment = 3;
        e->textKind = 2;
        copyInto(e->text, sizeof e->text, button.text);
        // The buttons sit two pixels inside the bar at top and bottom, so a bar of 30 holds
        // buttons of 26.
        CDS_setFrame(e, x, static_cast<long long>(t.y) + t.h + 2 - s, button.width, s - 4);
        if (button.decorator != nullptr) e->actionDecorator = CdsDecorator{button.count, button.decorator, nullptr};
        CODESYSTEQWRITER_emitButtonPainter(e);
        x += button.width + g;
    }
    clearCell(e);
}

// A scroll bar on a container of the table, with an element number of its
// own so that its knob moves no cell.
void tableBar(CdsSuperPainter *e, const char *tap, int lower, int upper, bool horizontal, long long x, long long y,
              long long w, long long h) {
    CdsScrollbar bar{};
    copyInto(bar.tapVariable, sizeof bar.tapVariable, tap);
    bar.tapInfoType = 5;
    bar.lower = lower;
    bar.upper = upper;
    bar.horizontal = horizontal ? 1 : 0;
    clearCell(e);
    e->filled = 1;
    e->border = 1;
    e->fillColor = colour(212, 208, 200);
    CDS_setFrame(e, x, y, w, h);
    CDS_nextScrollbarElement(e);
    CDS_emitScrollbar(e, &bar, nullptr);
    // Clears the position expressions after the bar, so that the next element drawn with this
    // record does not follow the knob.
    for (HC_ClientList *list : {&e->xPos, &e->yPos, &e->right, &e->bottom}) CDS_resetExpression(list);
    clearCell(e);
}

void verticalBar(CdsSuperPainter *e, int statusHeight) {
    const CdsAlarmTable &t = *AlarmTable;
    const int flag = t.hasStatusLine != 0 ? 1 : 0;
    // The highest scroll position is the number of alarms that find no row. The status line hides
    // one more row: 12 alarms in 9 rows with a status line give 4.
    const long long lower = static_cast<long long>(g_shown.size()) - t.visibleRows + flag;
    tableBar(e, printed("$BS12_atblRowInd.%d", T()).c_str(), static_cast<int>(lower), 0, false,
             static_cast<long long>(t.x) + t.w - t.verticalBarWidth, t.y, t.verticalBarWidth,
             static_cast<long long>(t.h) - statusHeight);
}

// The offsets of every scroll position k: the columns move left by the
// widths of the first k; a column left of the first shown one or beyond
// the visible width shrinks to nothing, one cut by the right edge to what
// is visible of it.
void horizontalScrolling(CdsSuperPainter *e, int statusHeight, bool rowsScroll) {
    const CdsAlarmTable &t = *AlarmTable;
    const int n = T(), k = t.scrollColumns;
    const std::vector<long long> widths = columnWidths();
    const int c = static_cast<int>(widths.size());
    const int flag = t.hasStatusLine != 0 ? 1 : 0;
    // One container for the scroll position, k + 1 shifts and k + 1 width offsets per column: k =
    // 1 with three columns makes 3 + 6 = 9.
    CODESYSTEQWRITER_emitBeginEventPainter(k + 2 + (k + 1) * c, t.x,
                                           static_cast<int>(std::clamp<long long>(static_cast<long long>(t.y) + t.h - flag * 30 -
                                                                                      t.horizontalBarHeight - 30,
                                                                                  -32768, 32767)));
    CODESYSTEQWRITER_emitInitContainer(printed("$BS12_atblColInd.%d", n).c_str(), "0");
    long long cut = 0;
    for (int p = 0; p <= k; ++p) {
        // With columns of 100 the shifts are 0 at position 0 and -100 at position 1. The sum grows
        // after the write, so position 0 does not move.
        CODESYSTEQWRITER_emitInitContainer(printed("$BS12_atblHSxOff[%d].%d", p, n).c_str(), std::to_string(-cut).c_str());
        if (p < c) cut += widths[p];
    }
    const long long visible = static_cast<long long>(t.w) - t.firstColumnWidth;
    for (int p = 0; p <= k; ++p) {
        long long x = 0;
        for (int j = 0; j < c; ++j) {
            long long offset;
            // Subtracting the width and one more cancels the full frame width of size + 1. For
            // three columns of 100 and 210 visible pixels, position 0 gives 0, 0 and 210 - 200 -
            // 100 - 1 = -91, so 10 pixels of the third remain; position 1 gives -101, 0, 0.
            if (j < p || x > visible) offset = -widths[j] - 1;
            else if (x + widths[j] < visible) offset = 0;
            else offset = visible - x - widths[j] - 1;
            if (j >= p) x += widths[j];
            CODESYSTEQWRITER_emitInitContainer(printed("$BS12_atblHSwOff[%d][%d].%d", p, j, n).c_str(),
                                               std::to_string(offset).c_str());
        }
    }
    CODESYSTEQWRITER_emitEndEventPainter();
    // Leaves the lower right corner free when the rows scroll too; that corner is painted
    // separately below.
    const long long barWidth = static_cast<long long>(t.w) - (rowsScroll ? t.verticalBarWidth : 0);
    tableBar(e, printed("$BS12_atblColInd.%d", n).c_str(), 0, k, true, t.x,
             static_cast<long long>(t.y) + t.h - t.horizontalBarHeight - statusHeight, barWidth, t.horizontalBarHeight);
    if (!rowsScroll) return;
    clearCell(e);
    e->filled = 1;
    e->border = 0;
    e->fillColor = colour(212, 208, 200);
    // The corner between the two bars, which sit above the status line.
    CDS_setFrame(e, static_cast<long long>(t.x) + t.w - t.verticalBarWidth,
             static_cast<long long>(t.y) + t.h - t.horizontalBarHeight - statusHeight,
             static_cast<long long>(t.verticalBarWidth) - 1, static_cast<long long>(t.horizontalBarHeight) - 2);
    CODESYSTEQWRITER_emitRectanglePainter(e);
}

// Writes what depends on the complete table. collectShown must come first, since the counts, rows
// and bars below are derived from the shown list.
void endAlarmTable() {
    CdsSuperPainter *e = rec();
    if (e == nullptr || AlarmTable == nullptr) return;
    int s = 30;
    if (e->cdsGroup != nullptr) CDSGROUP_setWidthInt(&s, e->cdsGroup);
    collectShown();
    const CdsAlarmTable &t = *AlarmTable;
    const int flag = t.hasStatusLine != 0 ? 1 : 0;
    // The status line covers the last row, so a table of 9 rows with one scrolls from 9 alarms on.
    const bool scrolling = t.visibleRows - flag < static_cast<int>(g_shown.size());
    dataPainter();
    rowPainter(scrolling);
    acknowledgePainter();
    if (flag != 0) statusLine(e, s);
    if (scrolling && t.rowSize >= 1) verticalBar(e, flag * s);
    if (t.scrollColumns > 0) horizontalScrolling(e, flag * s, scrolling);
}

// --- The alarm dialog -----------------------------------------------------------------------------

constexpr const char *kAlarmMessages = "$BS512_alarmmsg";
// Holds "0" once messages are waiting and "1" after the OK button, and is handed to the dialog as
// the container that hides it.
constexpr const char *kHideAlarmDialog = "$BS12_HideAlarmDlg";

bool goesToDialog(const CdsAlarm *a) { return a->alarmClass != nullptr && a->alarmClass->messageFlag != 0; }

// Collects the message of each dialog alarm once as it leaves the state 0:
// the container named like the alarm's state keeps the state last seen.
void alarmMessagePainter() {
    int m = 0;
    for (const CdsAlarm *a : g_shown) m += goesToDialog(a) ? 1 : 0;
    // Two actions per dialog alarm, plus the initial empty text and the one that brings the dialog
    // up.
    CODESYSTEQWRITER_emitBeginEventPainter(2 + 2 * m, 0, 0);
    CODESYSTEQWRITER_emitInitContainer(kAlarmMessages, "");
    for (const CdsAlarm *a : g_shown) {
        if (!goesToDialog(a)) continue;
        const std::string state = alarmObject(a, ".btstate"), line = printed("- %s\n", a->message);
        // Tests the state last seen and must therefore run before the next write refreshes it.
        // Going from 0 to 1 adds the message once; a later change from 1 to 2 adds nothing, and a
        // return to 0 makes the alarm ready again.
        actionOnAnd(16, VadDest{kAlarmMessages, VT_CO}, VadSource{line.c_str(), VT_STRING}, 2, 3, state, VT_PPO,
                    state.c_str(), VT_CO, 1, state, VT_CO, "0", VT_STRING);
        writeSourceToDest(VadDest{state.c_str(), VT_CO}, VadSource{state.c_str(), VT_PPO}, 2);
    }
    writeSourceToDestOnConditionDirect(3, VadDest{kHideAlarmDialog, VT_CO}, VadSource{"0", VT_STRING},
                                       VadOperand{kAlarmMessages, VT_CO}, VadOperand{"", VT_STRING}, 2);
    CODESYSTEQWRITER_emitEndEventPainter();
}

void decorateAlarmDialogOKButton(CdsSuperPainter *, void *) {
    // Emptying the messages is part of closing: while text remains, the last action of
    // alarmMessagePainter would show the dialog again.
    writeSourceToDest(VadDest{kAlarmMessages, VT_CO}, VadSource{"", VT_STRING}, 1);
    writeSourceToDest(VadDest{kHideAlarmDialog, VT_CO}, VadSource{"1", VT_STRING}, 1);
}

// Beginnings of the tags that describe the element's general look. tableContent returns 1 for
// them, in contrast to the 0 for the tags it stores or ignores.
const char *const kRecordTags[] = {"rect",         "font-height",     "font-weight",   "font-italic",
                                   "font-underline", "font-strike-out", "font-char-set", "font-name",
                                   "font-color",   "fill-color-alarm", "fill-color",   "frame-color-alarm",
                                   "frame-color",  "has-inside-color", "has-frame-color", "line-width",
                                   "center",       "elem-id"};

// Column tags are looked up first, then the table's own, then the general ones. Return value 0
// means the content is done with.
int tableContent(const char *tag, const char *c) {
    CdsAlarmTable *t = AlarmTable;
    if (currentAlarmTableColumn != nullptr && t != nullptr) {
        CdsAlarmColumn &col = *currentAlarmTableColumn;
        if (is(tag, "column-text")) return copyText(col.text, c), 0;
        if (is(tag, "column-alarm-type")) return col.alarmType = readByte(c), 0;
        if (is(tag, "column-size")) return col.size = readInt(c), 0;
    }
    if (t != nullptr) {
        if (is(tag, "has-first-column")) return t->hasFirstColumn = CDS_isTrue(c) != 0, 0;
        if (is(tag, "has-first-row")) return t->hasFirstRow = CDS_isTrue(c) != 0, 0;
        if (is(tag, "has-status-line")) return t->hasStatusLine = CDS_isTrue(c) != 0, 0;
        if (is(tag, "row-size")) return t->rowSize = readInt(c), 0;
        if (is(tag, "sort-table-column")) return t->sortColumn = readByte(c), 0;
        if (is(tag, "sort-ascending")) return t->sortAscending = CDS_isTrue(c) != 0, 0;
        if (is(tag, "alarm-class-id")) return g_classFilter.push_back(readByte(c)), 0;
        if (is(tag, "selection-color")) return copyText(t->selectionColour, c), 0;
        // The tag "var" counts only inside one of the two commit expressions; the section tells
        // which, and elsewhere it is ignored.
        if (is(tag, "var") && section == kCommitSelection) return copyText(t->commitSelection, c), 0;
        if (is(tag, "var") && section == kCommitAll) return copyText(t->commitAll, c), 0;
        if (is(tag, "priority-from")) return t->priorityFrom = readInt(c), 0;
        if (is(tag, "priority-to")) return t->priorityTo = readInt(c), 0;
        if (is(tag, "alarm-group")) return copyText(t->alarmGroup, c), 0;
        // One size serves both bars: it is the width of the vertical and the height of the
        // horizontal one.
        if (is(tag, "slider-size")) return t->horizontalBarHeight = t->verticalBarWidth = readInt(c), 0;
    }
    for (const char *prefix : kRecordTags)
        if (begins(tag, prefix)) return 1;
    return 0;
}

} // namespace

uint32_t CDS_alarmAcknowledgeNumber(const char *name) {
    if (name == nullptr || strnlen(name, 14) < 14) return 0;
    // The search starts past "alarmobject_", with or without a leading dot, so the underscore
    // found is the one after the text id: "alarmobject_A1_7" gives 7. Names shorter than 14
    // characters or without that underscore give 0.
    const char *underscore = std::strchr(name + 13, '_');
    if (underscore == nullptr) return 0;
    const unsigned long long v = std::strtoull(underscore + 1, nullptr, 10);
    // Numbers beyond 32 bits are held at the largest value instead of wrapping to a small one that
    // could belong to another alarm.
    return static_cast<uint32_t>(v > UINT32_MAX ? UINT32_MAX : v);
}

// Starts a table at the element tag and otherwise notes where the following contents belong. It is
// also called for the tags of alm_ini.xml, as that file runs through the same callbacks.
int CODESYSCONV_openTagAlarm(UxmlContext *, const char *tag) {
    if (begins(tag, "element")) {
        parsingState = 0;
        // The records of an earlier conversion went with its heap.
        AlarmTable = nullptr;
        currentAlarmTableColumn = nullptr;
        // Has to run while AlarmTable is null, before the new record is taken. The count is raised
        // right afterwards even if nothing could be read, so later tables reuse the lists in the
        // state.
        if (myCodesys != nullptr && myCodesys->alarmTableNo == 0) readConfiguration();
        if (myCodesys != nullptr) ++myCodesys->alarmTableNo;
        emitClassPainters();
        AlarmTable = static_cast<CdsAlarmTable *>(CDS_allocRecord3(sizeof(CdsAlarmTable)));
        currentAlarmTableColumn = static_cast<CdsAlarmColumn *>(CDS_allocRecord3(sizeof(CdsAlarmColumn)));
        // Either record may be null when heap 3 is full. The handlers test for that, and the table
        // is then left out while parsing goes on.
        if (AlarmTable != nullptr) std::memset(AlarmTable, 0, sizeof *AlarmTable);
        if (currentAlarmTableColumn != nullptr) std::memset(currentAlarmTableColumn, 0, sizeof *currentAlarmTableColumn);
        g_classFilter.clear();
        g_shown.clear();
        section = kNone;
        parsingState = 0x80;
        return 0;
    }
    if (is(tag, "column-list")) {
        if (AlarmTable != nullptr && rec() != nullptr) columnList(rec());
        return 0;
    }
    if (is(tag, "expr-commit-selection")) section = kCommitSelection;
    else if (is(tag, "expr-commit-all")) section = kCommitAll;
    else openConfigurationTag(tag);
    return 0;
}

int CODESYSCONV_setTagContentAlarm(UxmlContext *, const char *content) {
    if (content == nullptr) return 0;
    const char *tag = CDS_getTagName(0);
    // An open configuration record, expression, section or variable takes the content even when a
    // table exists; the rest goes to the table.
    if (AlarmTable == nullptr || currentAlarm != nullptr || currentAlarmClass != nullptr || parsingState == 1 ||
        section == kAckVar || section == kTarget || section == kDeadBand || currentVariable[0] != '\0') {
        configurationContent(tag, content);
        return 0;
    }
    return tableContent(tag, content);
}

int CODESYSCONV_closeTagAlarm(UxmlContext *, const char *tag) {
    // Accepts "element" alone or followed by attributes. The character at index 7, just behind the
    // word, keeps longer names with the same start from ending the table early.
    if (begins(tag, "element") && (tag[7] == '\0' || tag[7] == ' ')) {
        endAlarmTable();
        return 2;
    }
    if (is(tag, "alarm-column")) {
        if (AlarmTable != nullptr && currentAlarmTableColumn != nullptr && rec() != nullptr) closeColumn(rec());
        return 0;
    }
    if (is(tag, "expr-commit-selection") || is(tag, "expr-commit-all")) section = kNone;
    else closeConfigurationTag(tag);
    return 0;
}

// Writes the message painter and the window that shows its text. It uses the shown list as the
// last table left it, so it has to follow that table's end.
void CODESYSTEQWRITER_emitAlarmDialog(void) {
    CdsSuperPainter *e = rec();
    if (e == nullptr) return;
    // Comes before the dialog so that the containers for text and visibility are set up ahead of
    // the painters that read them.
    alarmMessagePainter();
    int x = 0, y = 0;
    CODESYSTEQWRITER_dialogBegin(e, &x, &y, 260, 200, "Alarm", kHideAlarmDialog);
    clearCell(e);
    CDS_setFrame(e, static_cast<long long>(x) + 5, static_cast<long long>(y) + 25, 250, 140);
    e->fontSize = 14;
    e->fontFlags = 0;
    e->filled = 0;
    e->border = 0;
    e->lineColor = colour(0, 0, 0);
    e->textKind = 5;
    copyInto(e->text, sizeof e->text, kAlarmMessages);
    CODESYSTEQWRITER_emitFileViewerPainter(e);
    clearCell(e);
    // Centres the button: 95 on the left, 70 for the button and 95 on the right make up the
    // dialog's 260.
    CDS_setFrame(e, static_cast<long long>(x) + 95, static_cast<long long>(y) + 170, 70, 24);
    e->filled = 1;
    e->fillColor = colour(212, 208, 200);
    e->border = 1;
    e->buttonFrame = 1;
    e->textKind = 3;
    e->textAlignment = 3;
    copyInto(e->text, sizeof e->text, "OK");
    // The 2 is the number of actions the OK decorator writes.
    e->actionDecorator = CdsDecorator{2, decorateAlarmDialogOKButton, nullptr};
    CODESYSTEQWRITER_emitButtonPainter(e);
    clearCell(e);
    CODESYSTEQWRITER_dialogEnd(e);
}
