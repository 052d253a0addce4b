/*
 * Collects a page's groups and table columns in a pre-parse and hands them out again to the page
 * pass. CDSGROUP_initGroupList comes first, then the three tag callbacks build the lists, then
 * CDSGROUP_finishGroupList turns group-relative geometry into page geometry. After CDSGROUP_rewind
 * the page pass draws the groups with CDSGROUP_getNextGroup in the order they were opened, and the
 * tables with nextTableInfo. While a table is open, its tags are redirected to handlers of their
 * own, whose answers decide whether the ordinary handling still runs.
 */
#include "editor/codesys/codesys_group.h"

#include "common/services.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesyscsvwriter.h"
#include "editor/runtime/tcrif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// Groups stand in the order they were opened, so a parent is always in front of its children.
// CDSGROUP_finishGroupList depends on that.
HC_ClientList GroupList;
HC_ClientList gTableInfoList;
CdsTableInfo *pActualTableInfo;
CdsColumnInfo *pCurrentColumnInfo;

namespace {

// One open element of the pre-parse: the group it opened (or null) and the
// group that was current before it.
struct OpenElement {
    // Stays true when the group could not be allocated, so that the close still restores the
    // former group and lowers the depth.
    bool opensGroup;
    bool isReference;
    CdsGroup *group;
    CdsGroup *before;
};

std::vector<OpenElement> g_open;
// The innermost open group during the pre-parse; during the page pass, the group last handed out
// by CDSGROUP_getNextGroup.
CdsGroup *g_current;
int g_depth;
// True from a group's opening until the next element opens: until then a rect or centre describes
// the group itself, not something inside it.
bool g_groupProperties;
// 0 for a plain group, 1 for a reference, 2 for a master layer at the outermost level and 3 for
// one nested deeper.
int g_subVisuType;
HC_Cell *g_cursor;
bool g_walkStarted;
bool g_mismatchLogged;
bool g_clampLogged;
// The pre-parse's own redirection, separate from the global of the same name that the page pass
// uses.
CdsRedirection Redirection;

CdsTableInfo *pCurrentTableInfo;
bool parsingColumns;
// How many elements are open inside a table's template; 0 outside of one.
int parsingTemplate;

// Compares the whole tag name: "point" fits "point" and "point x", but not "points".
bool tagIs(const char *tag, const char *name) {
    const size_t n = std::strlen(name);
    return std::strncmp(tag, name, n) == 0 && (tag[n] == '\0' || tag[n] == ' ' || tag[n] == '/');
}

// Scales are thousandths in 16 bits. The lower limit of 1 keeps a tiny scale from becoming 0. Only
// the first clamp after CDSGROUP_initGroupList is logged.
uint16_t clampScale(long long scale) {
    if (scale >= 1 && scale <= 65535) return static_cast<uint16_t>(scale);
    if (!g_clampLogged) {
        g_clampLogged = true;
        err_append_int(0, "CoDeSys: group scale %d clamped\n", scale > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(scale));
    }
    return static_cast<uint16_t>(scale < 1 ? 1 : 65535);
}

// Extents start at 0 and only grow, so they are the furthest right and bottom edges reached by the
// contents. Negative coordinates have no effect.
void extend(CdsGroup *group, int x, int y) {
    if (group == nullptr) return;
    if (x > group->extentX) group->extentX = static_cast<int16_t>(x > 32767 ? 32767 : x);
    if (y > group->extentY) group->extentY = static_cast<int16_t>(y > 32767 ? 32767 : y);
}

void openGroup(bool reference) {
    ++g_depth;
    auto *group = static_cast<CdsGroup *>(CDS_allocRecord3(sizeof(CdsGroup)));
    OpenElement element{true, reference, group, g_current};
    if (group != nullptr) {
        std::memset(group, 0, sizeof *group);
        group->scaleX = group->scaleY = 1000;
        group->parent = g_current;
        // Taken before the group is added, so the number is also its position in the list,
        // starting at 0.
        group->groupNumber = static_cast<uint16_t>(GroupList.count);
        auto *cell = static_cast<HC_Cell *>(CDS_allocRecord3(sizeof(HC_Cell)));
        if (cell == nullptr || HC_ClientEntries_Add_ObjSonPtr(&GroupList, group, cell) == 0) group = nullptr;
        element.group = group;
    }
    g_open.push_back(element);
    g_current = group;
    g_subVisuType = reference ? 1 : 0;
    g_groupProperties = true;
    // Clears any name left by an earlier element, so that a reference without a name of its own
    // does not load the wrong page.
    if (p_actualReferenceName != nullptr) p_actualReferenceName[0] = '\0';
}

void endGroup(CdsGroup *group) {
    // The centre becomes an offset from the middle of the box: x 100, width 40 and centre 150 give
    // 30.
    group->centreX = static_cast<int16_t>(group->centreX - group->x - group->width / 2);
    group->centreY = static_cast<int16_t>(group->centreY - group->y - group->height / 2);
    // The scale fits the contents into the group's box: width 200 over an extent of 400 gives 500,
    // that is one half. If only one direction can be worked out, both use it, and if neither can,
    // the scale stays at 1000.
    if (group->frameKind != 2) {
        const long long w = group->width, h = group->height, ex = group->extentX, ey = group->extentY;
        const bool xOk = w > 0 && ex > 0, yOk = h > 0 && ey > 0;
        if (xOk && yOk) {
            group->scaleX = clampScale(w * 1000 / ex);
            group->scaleY = clampScale(h * 1000 / ey);
        } else if (xOk && ey <= 0) {
            group->scaleX = group->scaleY = clampScale(w * 1000 / ex);
        } else if (yOk && ex <= 0) {
            group->scaleX = group->scaleY = clampScale(h * 1000 / ey);
        }
        if (group->frameKind == 1) {
            // The smaller scale serves both directions, so the contents keep their proportions and
            // still fit: 500 and 800 become 500 and 500.
            const uint16_t smaller = group->scaleX < group->scaleY ? group->scaleX : group->scaleY;
            group->scaleX = group->scaleY = smaller;
        }
    }
}

void parseReference() {
    if (p_actualReferenceName == nullptr || p_actualReferenceName[0] == '\0') return;
    char name[CDS_NAME_SIZE + 8];
    std::snprintf(name, sizeof name, "%s", p_actualReferenceName);
    // Emptied before the parse, which works with the same global name.
    p_actualReferenceName[0] = '\0';
    if (CDS_isSafeName(name, 244) == 0) {
        err_append(0, "CoDeSys: reference refused: %s\n", name);
        return;
    }
    std::strcat(name, ".xml");
    CDS_toLower(name);
    if (CDS_isFlagEnabled(1) != 0) CDS_getCompressedFile(name);
    CDS_ParseXML(name, 3);
}

void registerVariable(char *name, const char *address, const char *tcrText) {
    CDS_toLower(name);
    CDS_removeLeadingPoint(name);
    if (name[0] == '\0') return;
    TCR_addHashContentForCodesys(name, address, tcrText, -1);
}

} // namespace

// Only the beginning is compared, so a longer type starting with "group" counts too, unlike the
// table types, which must match exactly.
int CDSGROUP_isGroupType(const char *type) { return type != nullptr && std::strncmp(type, "group", 5) == 0; }
int CDSGROUP_isReferenceType(const char *type) { return type != nullptr && std::strncmp(type, "reference", 9) == 0; }
int CDSGROUP_isArrayTableType(const char *type) { return type != nullptr && std::strcmp(type, "array-table") == 0; }
int CDSGROUP_isAlarmTableType(const char *type) { return type != nullptr && std::strcmp(type, "alarm-table") == 0; }
int CDSGROUP_isTableType(const char *type) { return CDSGROUP_isArrayTableType(type) || CDSGROUP_isAlarmTableType(type); }

void CDSGROUP_initGroupList(void) {
    GroupList = HC_ClientList{};
    g_open.clear();
    g_current = nullptr;
    g_depth = 0;
    g_groupProperties = false;
    g_subVisuType = 0;
    g_cursor = nullptr;
    g_walkStarted = false;
    g_mismatchLogged = false;
    g_clampLogged = false;
    if (p_actualReferenceName != nullptr) p_actualReferenceName[0] = '\0';
    CDS_initTableInfoList();
    CDS_resetRedirectionFunctions(&Redirection);
}

// A redirected handler answers 1 to let the ordinary handling go on; any other answer means the
// tag is used up. The tag name is noted before that, because the content callback asks for it.
int CDSGROUP_openTag(UxmlContext *context, const char *tag) {
    CDS_addTagName(tag);
    if (Redirection.open != nullptr && Redirection.open(context, tag) != 1) return 0;
    if (std::strncmp(tag, "element", 7) == 0) {
        char type[20];
        CDS_getAttribute(1, tag, type, sizeof type);
        if (p_elementType != nullptr) std::snprintf(p_elementType, 20, "%s", type);
        // Any new element ends the properties of the group before it. If this one is a group,
        // openGroup switches them on again.
        g_groupProperties = false;
        if (CDSGROUP_isGroupType(type) || CDSGROUP_isReferenceType(type)) {
            openGroup(CDSGROUP_isReferenceType(type));
        } else {
            // Ordinary elements are put on the stack as well, so that each closing tag finds its
            // own entry.
            g_open.push_back(OpenElement{false, false, nullptr, g_current});
            if (CDSGROUP_isTableType(type)) {
                CDS_setRedirectionFunctions(&Redirection, CODESYSCONV_openTagTableInfo,
                                            CODESYSCONV_setTagContentTableInfo, CODESYSCONV_closeTagTableInfo);
                // The redirection was not yet in place when this tag arrived, so the table's own
                // opening is passed on by hand.
                CODESYSCONV_openTagTableInfo(context, tag);
            }
        }
        return 0;
    }
    // Only the name is kept here; the variable is registered when its content arrives.
    if ((std::strncmp(tag, "variable ", 9) == 0 || std::strncmp(tag, "complexvariable", 15) == 0) &&
        p_variableName != nullptr)
        CDS_getAttribute(1, tag, p_variableName, CDS_NAME_SIZE);
    return 0;
}

int CDSGROUP_setTagContent(UxmlContext *context, const char *content) {
    if (Redirection.content != nullptr && Redirection.content(context, content) != 1) return 0;
    const char *tag = CDS_getTagName(0);
    if (tagIs(tag, "rect")) {
        int l = 0, t = 0, r = 0, b = 0;
        if (std::sscanf(content, "%d,%d,%d,%d", &l, &t, &r, &b) != 4) return 0;
        // For "10,20,110,70" a new group gets x 11, y 21, width 100 and height 50, and its
        // parent's extent reaches at least 110 by 70. A master layer of kind 3 does not stretch
        // its parent.
        if (g_groupProperties && g_current != nullptr) {
            g_current->x = static_cast<int16_t>(g_current->x + l + 1);
            g_current->y = static_cast<int16_t>(g_current->y + t + 1);
            g_current->width = static_cast<int16_t>(r - l);
            g_current->height = static_cast<int16_t>(b - t);
            if (g_subVisuType != 3) extend(g_current->parent, r, b);
        } else if (!g_groupProperties) {
            extend(g_current, r, b);
        }
    } else if (tagIs(tag, "center")) {
        int x = 0, y = 0;
        if (g_groupProperties && g_current != nullptr && std::sscanf(content, "%d,%d", &x, &y) == 2) {
            g_current->centreX = static_cast<int16_t>(x);
            g_current->centreY = static_cast<int16_t>(y);
        }
    } else if (tagIs(tag, "point")) {
        int x = 0, y = 0;
        if (std::sscanf(content, "%d,%d", &x, &y) == 2) extend(g_current, x, y);
    } else if (tagIs(tag, "iso-frame") || tagIs(tag, "original-frame")) {
        // Each of the two flags that is true adds one: with one of them the group is scaled alike
        // in both directions, with both endGroup leaves it unscaled.
        if (g_current != nullptr && CDS_isTrue(content) != 0) ++g_current->frameKind;
    } else if (tagIs(tag, "clip-frame")) {
        if (g_current != nullptr && CDS_isTrue(content) != 0) g_current->clipFrame = 1;
    } else if (tagIs(tag, "master-layer")) {
        if (CDS_isTrue(content) != 0) g_subVisuType = g_depth <= 1 ? 2 : 3;
    } else if (tagIs(tag, "name")) {
        // Judged when a reference uses it: other elements have names too.
        if (p_actualReferenceName != nullptr) std::snprintf(p_actualReferenceName, CDS_NAME_SIZE, "%s", content);
    } else if (std::strncmp(tag, "variable", 8) == 0 && p_variableName != nullptr) {
        char description[CDS_NAME_SIZE];
        std::snprintf(description, sizeof description, "%s", content);
        char name[CDS_NAME_SIZE];
        std::snprintf(name, sizeof name, "%s", p_variableName);
        CDS_toLower(name);
        CDS_removeLeadingPoint(name);
        // A positive answer is the position where the description is cut, so that the format and
        // the address below are taken from the shortened text.
        const int cut = CDS_addEnum(name, description);
        if (cut > 0 && cut < static_cast<int>(sizeof description)) description[cut] = '\0';
        char tcr[64];
        CDS_VariableFormat(tcr, description);
        registerVariable(name, description, tcr);
    } else if (std::strncmp(tag, "complexvariable", 15) == 0 && p_variableName != nullptr) {
        // Both stay 0 when the content does not begin with numbers.
        int size = 0, type = 0;
        std::sscanf(content, "%d,%d,", &size, &type);
        char address[CDS_NAME_SIZE];
        std::snprintf(address, sizeof address, "complex,%.240s", content);
        char tcr[64];
        CDS_TCRStringByType(tcr, type, size);
        char name[CDS_NAME_SIZE];
        std::snprintf(name, sizeof name, "%s", p_variableName);
        registerVariable(name, address, tcr);
    } else if (tagIs(tag, "dynamic-text-file")) {
        char file[CDS_NAME_SIZE];
        std::snprintf(file, sizeof file, "%s", content);
        CDS_toLower(file);
        // The zipped form is asked for by the whole text; only a plain name
        // reaches the PLC.
        if (CDS_isFlagEnabled(1) != 0 && RA_fileExists(file) == 0 && CDS_isSafeName(file, 244) != 0)
            CDS_getCompressedFile(file);
        CODESYSCSV_addLanguageFile(file, CDS_CONTENT_SIZE);
    }
    return 0;
}

// Answer 2 means the table itself has ended: the redirection is removed, but the tag still goes on
// to the ordinary handling, which has to take the table's entry off the stack. Answer 0 uses the
// tag up.
int CDSGROUP_closeTag(UxmlContext *context, const char *tag) {
    if (Redirection.close != nullptr) {
        const int answer = Redirection.close(context, tag);
        if (answer == 2) {
            CDS_resetRedirectionFunctions(&Redirection);
        } else if (answer == 0) {
            return 0;
        }
    }
    if (!tagIs(tag, "element") || g_open.empty()) return 0;
    // Copied, because pop_back destroys the entry on the stack.
    const OpenElement element = g_open.back();
    g_open.pop_back();
    if (element.isReference) {
        // A master layer is shown as a layer of its own, not read into the
        // page: its groups are none of the page's.
        const bool layer = g_subVisuType == 2 || g_subVisuType == 3;
        g_subVisuType = 0;
        if (layer && p_actualReferenceName != nullptr) p_actualReferenceName[0] = '\0';
        // Runs while the reference's group is still the current one, so what is read hangs below
        // it and widens its extent. Only afterwards may endGroup work out the scale from that
        // extent.
        parseReference();
    }
    g_subVisuType = 0;
    if (!element.opensGroup) return 0;
    if (element.group != nullptr) endGroup(element.group);
    g_current = element.before;
    if (g_depth > 0) --g_depth;
    return 0;
}

// One pass is enough, since each parent has already been converted when its children are reached.
// With a parent at x 100 and scale 500, a child at x 40 and scale 800 ends up at 500 * 40 / 1000 +
// 100 = 120 with scale 400. It must run once per page, as a second run would apply the parents
// again.
void CDSGROUP_finishGroupList(void) {
    for (HC_Cell *cell = GroupList.head; cell != nullptr; cell = cell->next) {
        auto *g = static_cast<CdsGroup *>(cell->data);
        const CdsGroup *p = g->parent;
        if (p == nullptr) continue;
        const long long psx = p->scaleX, psy = p->scaleY;
        g->scaleX = clampScale(psx * g->scaleX / 1000);
        g->scaleY = clampScale(psy * g->scaleY / 1000);
        g->x = static_cast<int16_t>(psx * g->x / 1000 + p->x);
        g->y = static_cast<int16_t>(psy * g->y / 1000 + p->y);
        g->width = static_cast<int16_t>(g->width * psx / 1000);
        g->centreX = static_cast<int16_t>(g->centreX * psx / 1000);
        g->height = static_cast<int16_t>(g->height * psy / 1000);
        g->centreY = static_cast<int16_t>(g->centreY * psy / 1000);
    }
}

void CDSGROUP_rewind(void) {
    g_cursor = nullptr;
    g_walkStarted = false;
}

// Relies on the page pass opening groups in the same order as the pre-parse. Past the end it
// returns null, leaves no current group and logs the mismatch just once, even over repeated calls.
CdsGroup *CDSGROUP_getNextGroup(void) {
    HC_Cell *next = g_walkStarted ? (g_cursor != nullptr ? g_cursor->next : nullptr) : GroupList.head;
    if (next == nullptr) {
        if (!g_mismatchLogged) {
            g_mismatchLogged = true;
            err_append(0, "CoDeSys: group list mismatch\n", nullptr);
        }
        g_current = nullptr;
        return nullptr;
    }
    g_walkStarted = true;
    g_cursor = next;
    g_current = static_cast<CdsGroup *>(next->data);
    return g_current;
}

CdsGroup *CDSGROUP_getCurrentGroup(void) { return g_current; }

CdsGroup *CDSGROUP_getParentGroup(const CdsGroup *group) { return group != nullptr ? group->parent : nullptr; }

// Expects a group already converted by CDSGROUP_finishGroupList. Positions are cut off, not
// rounded: 31 at scale 500 gives 15, plus the group's x.
void CDSGROUP_setPos(int16_t *x, int16_t *y, const CdsGroup *group) {
    if (group == nullptr) return;
    if (x != nullptr) *x = static_cast<int16_t>(static_cast<long long>(group->scaleX) * *x / 1000 + group->x);
    if (y != nullptr) *y = static_cast<int16_t>(static_cast<long long>(group->scaleY) * *y / 1000 + group->y);
}

// Rounds up, unlike the positions, so a positive size never shrinks to 0: 31 at scale 500 gives
// 16, and 1 at scale 1 is still 1.
void CDSGROUP_setWidth(int16_t *value, const CdsGroup *group) {
    if (value != nullptr && group != nullptr)
        *value = static_cast<int16_t>((static_cast<long long>(group->scaleX) * *value + 999) / 1000);
}

void CDSGROUP_setHeight(int16_t *value, const CdsGroup *group) {
    if (value != nullptr && group != nullptr)
        *value = static_cast<int16_t>((static_cast<long long>(group->scaleY) * *value + 999) / 1000);
}

// Cuts off instead of rounding up: 31 at scale 500 gives 15. The product needs 64 bits because the
// value may use all 32.
void CDSGROUP_setWidthInt(int32_t *value, const CdsGroup *group) {
    if (value != nullptr && group != nullptr)
        *value = static_cast<int32_t>(static_cast<long long>(*value) * group->scaleX / 1000);
}

// The caller's buffer must hold 16 characters. A scale of 1500 is written as "1.5000".
void CDSGROUP_getScaleX(char *output, const CdsGroup *group) {
    if (output != nullptr && group != nullptr) std::snprintf(output, 16, "%3.4f", group->scaleX / 1000.0);
}

void CDSGROUP_getScaleY(char *output, const CdsGroup *group) {
    if (output != nullptr && group != nullptr) std::snprintf(output, 16, "%3.4f", group->scaleY / 1000.0);
}

// --- Table infos ---------------------------------------------------------------------

void CDS_initTableInfoList(void) {
    gTableInfoList = HC_ClientList{};
    pActualTableInfo = nullptr;
    pCurrentTableInfo = nullptr;
    pCurrentColumnInfo = nullptr;
    parsingColumns = false;
    parsingTemplate = 0;
}

// Answers 0 when the tag is used up and 1 when the ordinary handling should see it as well.
int CODESYSCONV_openTagTableInfo(UxmlContext *, const char *tag) {
    if (parsingTemplate > 0) {
        if (std::strncmp(tag, "element", 7) == 0) ++parsingTemplate;
        return 0;
    }
    // Must come before the test for nested elements: otherwise the table's own tag would count as
    // a template and its closing tag would be swallowed.
    if (std::strncmp(tag, "element type=\"array-table\"", 26) == 0 ||
        std::strncmp(tag, "element type=\"alarm-table\"", 26) == 0)
        if (!parsingColumns) return 1;
    if (std::strncmp(tag, "column-list", 11) == 0) {
        parsingColumns = true;
        auto *info = static_cast<CdsTableInfo *>(CDS_allocRecord3(sizeof(CdsTableInfo)));
        auto *cell = static_cast<HC_Cell *>(CDS_allocRecord3(sizeof(HC_Cell)));
        if (info != nullptr && cell != nullptr) {
            info->id = gTableInfoList.count;
            HC_ClientEntries_Add_ObjSonPtr(&gTableInfoList, info, cell);
        }
        // If either allocation fails there is no current table, and the columns that follow are
        // dropped.
        pCurrentTableInfo = info != nullptr && cell != nullptr ? info : nullptr;
        pCurrentColumnInfo = nullptr;
        return 0;
    }
    if (tagIs(tag, "column") || tagIs(tag, "alarm-column")) {
        auto *column = static_cast<CdsColumnInfo *>(CDS_allocRecord3(sizeof(CdsColumnInfo)));
        if (column != nullptr && pCurrentTableInfo != nullptr) {
            // Walks to the end of the chain so that the columns stay in document order, the order
            // nextTableColumnInfo follows.
            CdsColumnInfo **slot = &pCurrentTableInfo->first;
            while (*slot != nullptr) slot = &(*slot)->next;
            *slot = column;
            ++pCurrentTableInfo->columns;
            pCurrentColumnInfo = column;
        }
        return 0;
    }
    if (std::strncmp(tag, "element", 7) == 0) {
        // An element nested in the table: its template, consumed whole (an
        // empty one gets its close call too).
        parsingTemplate = 1;
        return 0;
    }
    // Inside the column list unknown tags are swallowed; outside it the table's own properties,
    // such as its rect, go on to the ordinary handling.
    return parsingColumns ? 0 : 1;
}

int CODESYSCONV_setTagContentTableInfo(UxmlContext *, const char *content) {
    if (parsingTemplate > 0) return 0;
    if (tagIs(CDS_getTagName(0), "column-size")) {
        if (pCurrentColumnInfo != nullptr) pCurrentColumnInfo->size = static_cast<int32_t>(std::strtol(content, nullptr, 10));
        return 0;
    }
    return parsingColumns ? 0 : 1;
}

// Template elements are counted down first, so only an end tag arriving at count 0 is taken as the
// table's own.
int CODESYSCONV_closeTagTableInfo(UxmlContext *, const char *tag) {
    if (tagIs(tag, "element")) {
        if (parsingTemplate > 0) {
            --parsingTemplate;
            return 0;
        }
        if (Pevrix.debug_level >= 2 || (debug_flags & 0x10000) != 0) {
            log_append_int(0, "\nTable list size: %d\n", static_cast<int>(gTableInfoList.count));
            for (HC_Cell *cell = gTableInfoList.head; cell != nullptr; cell = cell->next) {
                const auto *info = static_cast<const CdsTableInfo *>(cell->data);
                log_append_int(0, " Table ID: %d", static_cast<int>(info->id));
                log_append_int(0, ", m_nrOfColumns: %d\n", static_cast<int>(info->columns));
                for (const CdsColumnInfo *c = info->first; c != nullptr; c = c->next) log_append_int(0, " | %d", c->size);
                log_append(0, " |\n", nullptr);
            }
        }
        pCurrentTableInfo = nullptr;
        pCurrentColumnInfo = nullptr;
        parsingColumns = false;
        // The table's own end closes it in the pre-parse too.
        return 2;
    }
    if (std::strncmp(tag, "column-list", 11) == 0) {
        parsingColumns = false;
        return 0;
    }
    return parsingColumns ? 0 : 1;
}

// Looks up the current table by its address and moves to the one after it; with no current table
// it starts at the head. The column is cleared so that nextTableColumnInfo begins with the new
// table's first one.
void nextTableInfo(void) {
    HC_Cell *cell = gTableInfoList.head;
    if (pActualTableInfo != nullptr) {
        for (; cell != nullptr && cell->data != pActualTableInfo; cell = cell->next) {
        }
        cell = cell != nullptr ? cell->next : nullptr;
    }
    pCurrentColumnInfo = nullptr;
    if (cell == nullptr) {
        err_append(0, "CoDeSys: Critical Error in TableInfo\n", nullptr);
        pActualTableInfo = nullptr;
        pCurrentTableInfo = nullptr;
        return;
    }
    pActualTableInfo = static_cast<CdsTableInfo *>(cell->data);
    pCurrentTableInfo = pActualTableInfo;
}

// After the last column the current one becomes null, and a further call begins again at the
// first.
void nextTableColumnInfo(void) {
    if (pCurrentTableInfo == nullptr) return;
    pCurrentColumnInfo = pCurrentColumnInfo == nullptr ? pCurrentTableInfo->first : pCurrentColumnInfo->next;
}

// Changes the stored sizes in place, so it may run only once per table: 80 at scale 500 becomes
// 40, and a second run would make it 20.
void scaleColumnSizesInTableInfo(const CdsGroup *group) {
    if (pCurrentTableInfo == nullptr) return;
    for (CdsColumnInfo *c = pCurrentTableInfo->first; c != nullptr; c = c->next) CDSGROUP_setWidthInt(&c->size, group);
}
