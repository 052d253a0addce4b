/*
 * Keeps the web editor's current selection, edits and saves the loaded page, and rebuilds the
 * surface the browser shows. Selecting sends a message to an object, which answers by publishing
 * its record and painter into shared globals; the group, index and geometry helpers then work on
 * whatever those globals point to. Saving walks the object table and lets each registered kind
 * write itself between group brackets. A rebuild saves the page to a temporary file, loads a
 * composed surface in its place, compares it with the last snapshot, emits whole and delta views,
 * and then loads the page back. Because the table and the selection are shared, the order of these
 * steps matters throughout.
 */
#include "editor/webeditor/webeditor_vm.h"

#include "common/services.h"
#include "editor/base/lvfiles.h"
#include "editor/base/main.h"
#include "editor/graphics/graphdrv.h"
#include "editor/runtime/codesysteqwriter.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/ramdisk.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/html5_view.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Table index of the selected object, -1 for none. It can outlive the two pointers below:
// VM_dropSelectionPointers clears them and leaves the index.
int32_t DS_obj = -1;
VadObject *DS_pObj;
MPainter *DS_pMPObj;
char DS_configDlgName[VM_CONFIG_NAME_SIZE];
VadInfo DS_configDlgInfo[VM_CONFIG_SLOTS];

int32_t VM_groupActive;
// VM_registerGroupStart increments before the value is used, so from this start the first group
// gets 11. Outside a group VM_getGroupIndex answers -1.
int32_t VM_groupIndexCounter = 10;
// Group of the object written last, -1 when no group is open in the output. writeObject compares
// against it to decide where brackets go.
int32_t previousGroupID = -1;

int32_t objToMofify[VM_MAX_OBJ_TO_MODIFY];
int32_t VM_numberOfObjToModify;
int32_t VM_objToModifyOverflow;
// Position and size of each object at the last rebuild, stored by table index; these are plain
// rectangles, not hash values.
VmObjectRect objectHash[VM_OBJECT_HASH_SIZE];

namespace {

constexpr uint16_t kDialogRepaint = 93;
// Longest text copied into a value. With the terminator, a destination needs 256 bytes.
constexpr size_t kValueChars = 255;

// Set by message 242 when the object addressed took the selection.
int16_t g_selecting = -1;
bool g_took;

// --- Savable kinds --------------------------------------------------------------------------
struct SaveKind {
    // The notify function identifies the kind: an object belongs to the entry whose pointer equals
    // its own.
    ObjectNotify notify;
    int type;
    VmPartOf partOf;
    // When set, this is asked for the type of each object and the fixed type above is ignored.
    VmSaveTypeOf typeOf;
};

// The part's place in a record that is the header followed by it.
struct InlineRecord {
    VadObject object;
    MPainter painter;
};
constexpr int kMaxSaveKinds = 32;
SaveKind g_kinds[kMaxSaveKinds];
int g_kindCount;

// Null means the object cannot be saved. That covers unregistered kinds and also the padding
// records of fillSlots, which have no notify function.
const SaveKind *kindOf(const VadObject *object) {
    if (object == nullptr || object->notify == nullptr) return nullptr;
    for (int i = 0; i < g_kindCount; ++i)
        if (g_kinds[i].notify == object->notify) return &g_kinds[i];
    return nullptr;
}

// The range check comes before the narrowing to int16_t, so a large index is rejected instead of
// wrapping onto another object.
VadObject *objectAt(int index) {
    if (index < 0 || index >= OB_HowManyObjects()) return nullptr;
    return OB_Get_Pointer(static_cast<int16_t>(index));
}

bool validSlot(int index) { return index >= 0 && index < VM_CONFIG_SLOTS; }

// --- Walking the indexed values -------------------------------------------------------------
// What the walk does with each value that carries an index: publish it into
// its slot (whole copy, or text and type only) or write a text into it.
struct IndexedVisitor {
    virtual ~IndexedVisitor() = default;
    // Receives the live value inside the painter, not a copy, so a visitor may read it or change
    // its text in place.
    virtual void info(VadInfo *info) = 0;
    virtual void operand(int16_t index, uint8_t type, char *text) = 0;
};

// Looks only at a direct comparison (op 0). Combined conditions are not descended into, so indexes
// inside them are neither published nor written.
void visitCondition(const CoLogicCondition &condition, IndexedVisitor &visitor) {
    if (condition.op != 0 || condition.kind1 != CO_OPERAND_COMPARISON || condition.operand1 == nullptr) return;
    auto *c = static_cast<CoCondition *>(condition.operand1);
    visitor.operand(c->index1, c->type1, c->text1);
    visitor.operand(c->index2, c->type2, c->text2);
}

// Visits repaints first, then actions, each in array order. When several values carry the same
// index, a Publisher lets the last one visited win, while a Writer changes every match that holds
// text.
void visitPainter(MPainter *painter, IndexedVisitor &visitor) {
    if (painter == nullptr) return;
    for (int i = 0; painter->repaints != nullptr && i < painter->nRepaints; ++i) {
        RrpRepaint &r = painter->repaints[i];
        visitor.info(&r.source);
        visitCondition(r.condition, visitor);
    }
    for (int i = 0; painter->actions != nullptr && i < painter->nActions; ++i) {
        RmaAction &a = painter->actions[i];
        visitor.info(&a.destination);
        visitor.info(&a.source);
        for (int p = 0; a.params != nullptr && p < a.paramCount; ++p) {
            VadInfo &param = a.params[p];
            // Parameters go through operand, so publishing one replaces the slot's text and type
            // and leaves its other fields as they were.
            visitor.operand(param.index, param.type, param.value.text);
        }
        visitCondition(a.condition, visitor);
    }
}

bool hasText(uint8_t type) { return type != VI_TYPE_COLOR && type != VI_TYPE_FONT; }

struct Publisher : IndexedVisitor {
    void info(VadInfo *info) override {
        // The copy takes over the text pointer, not the characters, so the slot refers to the
        // selected object's own buffer and must not be used after that object is gone.
        if (validSlot(info->index)) DS_configDlgInfo[info->index] = *info;
    }
    void operand(int16_t index, uint8_t type, char *text) override {
        if (!validSlot(index)) return;
        DS_configDlgInfo[index].value.text = text;
        DS_configDlgInfo[index].type = type;
    }
};

// Writes one text into every visited value with the wanted index. Both fields must be set before
// the walk starts.
struct Writer : IndexedVisitor {
    int index;
    const char *text;
    void put(char *destination) const {
        if (destination == nullptr) return;
        size_t n = std::strlen(text);
        if (n > kValueChars) n = kValueChars;
        // memmove because the text may be the very buffer being written, for instance when a
        // published slot's pointer is handed back in. Longer texts are cut at 255 characters.
        std::memmove(destination, text, n);
        destination[n] = '\0';
    }
    void info(VadInfo *info) override {
        if (info->index == index && hasText(info->type)) put(info->value.text);
    }
    void operand(int16_t at, uint8_t type, char *value) override {
        if (at == index && hasText(type)) put(value);
    }
};

// --- Groups ----------------------------------------------------------------------------------
int16_t clampToInt16(double value) {
    // NaN differs from itself. It would pass both range tests below and reach a cast whose result
    // is undefined, so it becomes 0 here.
    if (!(value == value)) return 0;
    if (value > 32767.0) return 32767;
    if (value < -32768.0) return -32768;
    return static_cast<int16_t>(value);
}

// Keeps the low 16 bits, so 32767 + 1 gives -32768. Moves use this wrapping; scaling uses
// clampToInt16, which stops at the limits.
int16_t wrap16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value))); }

// Moves the other members along one axis and keeps their saved box equal.
void moveMembers(int skipIndex, int32_t groupId, int delta, bool horizontal) {
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr || i == skipIndex || o->groupIndex != groupId) continue;
        // Selecting is needed for its side effect: it sets DS_pMPObj to this member's painter,
        // which MP_saveGeometry takes below.
        if (VM_selectObjectForEditor(i) == 0) continue;
        if (horizontal)
            o->x = wrap16(o->x + delta);
        else
            o->y = wrap16(o->y + delta);
        // A painter without part has no saved box to keep.
        if (DS_pMPObj != nullptr) MP_saveGeometry(o, DS_pMPObj);
    }
    // The walk has moved the selection from member to member, so it is put on the object the
    // caller left out.
    VM_selectObjectForEditor(skipIndex);
}

// Resizes the members and moves them relative to a fixed reference. With reference 100 and a
// change from 50 to 100 the factor is 2: a member at 120 with width 30 gets width 60 and position
// 120 + (40 - 20) = 140.
void scaleMembers(int skipIndex, int32_t groupId, int reference, int oldSize, int newSize, bool horizontal) {
    // A size of zero gives no factor to scale by, so the members stay untouched.
    if (oldSize == 0) return;
    const float f = static_cast<float>(newSize) / static_cast<float>(oldSize);
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr || i == skipIndex || o->groupIndex != groupId) continue;
        if (VM_selectObjectForEditor(i) == 0) continue;
        // References let one body serve both axes; writing to them changes the object's record
        // directly.
        int16_t &position = horizontal ? o->x : o->y;
        int16_t &size = horizontal ? o->width : o->height;
        const float d = static_cast<float>(position - reference);
        size = clampToInt16(std::trunc(static_cast<double>(size) * f));
        position = clampToInt16(static_cast<double>(position) + std::trunc(static_cast<double>(d * f - d)));
        if (DS_pMPObj != nullptr) MP_saveGeometry(o, DS_pMPObj);
    }
    VM_selectObjectForEditor(skipIndex);
}

// The match is plain equality, so a groupId of -1 would mark all objects that carry -1 as their
// group.
void markMembers(int32_t groupId, bool deletion) {
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr || o->groupIndex != groupId) continue;
        if (deletion)
            o->deleteMark = 1;
        else
            o->changeMark = 1;
    }
}

// --- Saving ----------------------------------------------------------------------------------
enum class Choice { All, Without, Only };

struct SaveRun {
    const char *who;
    Choice choice;
    int index;
    // Zero or more selects by group and ignores index; a negative value selects the single object
    // at index.
    int32_t groupId;
    bool skipDeleted;
};

// Objects of no registered kind are left out whatever the choice. Without is the exact complement
// of Only among the objects that pass the two checks before it.
bool chosen(const SaveRun &run, int i, const VadObject *o) {
    if (kindOf(o) == nullptr) return false;
    if (run.skipDeleted && o->deleteMark != 0) return false;
    if (run.choice == Choice::All) return true;
    const bool selected = run.groupId < 0 ? i == run.index : o->groupIndex == run.groupId;
    return run.choice == Choice::Only ? selected : !selected;
}

// Brackets follow changes of group between neighbours. Groups -1, 11, 11, -1 give object, begin,
// object, object, end, object. Members that do not stand next to each other therefore end up in
// separate brackets.
void writeObject(int i, VadObject *o) {
    if (o->groupIndex != previousGroupID) {
        if (previousGroupID >= 0) CODESYSTEQWRITER_emitEndVadGroup();
        if (o->groupIndex >= 0) CODESYSTEQWRITER_emitBeginVadGroup();
    }
    // The object is asked to write itself, with the open file's handle as the parameter.
    // previousGroupID is updated only afterwards, so it still names the preceding group during the
    // call.
    OB_SendMessage(static_cast<int16_t>(i), 236, CODESYSTEQWRITER_getCurrentFileHandle(), 0);
    previousGroupID = o->groupIndex;
}

// Resets the group state before opening, so nothing left over from an earlier page can produce a
// stray end bracket. After a 0 there is no open page to finish.
bool openPage(const char *who, const char *path) {
    previousGroupID = -1;
    VM_groupActive = 0;
    if (CODESYSTEQWRITER_openVad(path) == 1) return true;
    // The caller's name becomes part of the format string itself, so it must not contain a percent
    // sign; the path goes in as an argument.
    const std::string format = std::string(who) + " Error CODESYSTEQWRITER_openVad failed for  [%s]! \n";
    err_append(0, format.c_str(), path);
    return false;
}

void writeHeader(void) {
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = static_cast<int16_t>(g_screenWidth);
    header.height = static_cast<int16_t>(g_screenHeight);
    std::memset(header.background, 255, sizeof header.background);
    std::memset(header.fill, 0, sizeof header.fill);
    std::memset(header.line, 255, sizeof header.line);
    std::snprintf(header.fontName, sizeof header.fontName, "%s", "Arial");
    header.fontFlags = 0;
    header.fontSize = 12;
    header.border = 1;
    header.filled = 1;
    header.lineWidth = 1;
    header.lineStyle = 0;
    CODESYSTEQWRITER_emitVadHeader(&header);
}

// A group that reaches the end of the table has no successor to close it, so its end bracket is
// written here, before the file is closed. The writer's closing result is the result of the save.
int finishPage(void) {
    if (previousGroupID >= 0) CODESYSTEQWRITER_emitEndVadGroup();
    previousGroupID = -1;
    return CODESYSTEQWRITER_closeVad();
}

int saveChosen(const char *path, int withBackground, const SaveRun &run) {
    if (path == nullptr || !openPage(run.who, path)) return 0;
    writeHeader();
    if (withBackground != 0) CODESYSTEQWRITER_emitVadLayer("Background.vad", 1);
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o != nullptr && chosen(run, i, o)) writeObject(i, o);
    }
    return finishPage();
}

// Diagnostic dump of the order found by the sort, written from debug level 2 upwards. If the file
// cannot be opened it is skipped silently.
void writeListing(void) {
    if (Pevrix.debug_level < 2) return;
    const std::string path = std::string(Pevrix.webeditor_workingrelpath) + "/vad.txt";
    FILE *file = APP_FOPEN(path.c_str(), "w");
    if (file == nullptr) return;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        const VadObject *o = objectAt(i);
        if (o != nullptr)
            std::fprintf(file, "ID:%i, Group:%i, posX:%i sortID:%i\n", i, o->groupIndex, o->x, o->sortId);
    }
    std::fclose(file);
}

} // namespace

// --- Selection ---------------------------------------------------------------------------------

void VM_clearSelection(void) {
    DS_obj = -1;
    DS_pObj = nullptr;
    DS_pMPObj = nullptr;
    DS_configDlgName[0] = '\0';
}

// Resets type and text alone; the remaining fields of a slot keep their last values.
void VM_clearConfigDlgInfo(void) {
    for (VadInfo &slot : DS_configDlgInfo) {
        slot.type = 0;
        slot.value.text = nullptr;
    }
}

// For use when the records go away: clears the pointers and the slots, which may point into those
// records, but keeps DS_obj and the dialog name.
void VM_dropSelectionPointers(void) {
    DS_pObj = nullptr;
    DS_pMPObj = nullptr;
    VM_clearConfigDlgInfo();
}

// The answering half of a selection. An object hands in its record and painter, and g_took is
// raised only if the index is the one VM_selectObjectInstance is waiting for. The globals are set
// in either case.
void MP_publishInstanceVariables(int16_t index, VadObject *object, MPainter *painter) {
    if (index == g_selecting) g_took = true;
    DS_pObj = object;
    DS_pMPObj = painter;
    DS_obj = index;
    DS_configDlgName[0] = '\0';
    if (painter == nullptr || painter->repaints == nullptr) return;
    for (int i = 0; i < painter->nRepaints; ++i) {
        const RrpRepaint &r = painter->repaints[i];
        // Only a dialog repaint whose source is text can name a dialog. If there are several, the
        // last usable one stays.
        if (r.kind != kDialogRepaint || !hasText(r.source.type) || r.source.value.text == nullptr) continue;
        const size_t n = std::strlen(r.source.value.text);
        if (n > kValueChars) continue;
        std::memcpy(DS_configDlgName, r.source.value.text, n);
        // Five bytes: the four characters of the extension and the terminator. The name buffer
        // must hold 255 + 5 bytes for the longest accepted name.
        std::memcpy(DS_configDlgName + n, ".vad", 5);
    }
}

// Returns 1 only if the object published itself while the message was being handled. An object
// that does not answer leaves the earlier selection in place, so callers must check the result
// before using the globals.
int VM_selectObjectInstance(int index) {
    if (index < 0 || index >= OB_HowManyObjects()) return 0;
    g_selecting = static_cast<int16_t>(index);
    g_took = false;
    OB_SendMessage(static_cast<int16_t>(index), 242, 0, 0);
    g_selecting = -1;
    return g_took ? 1 : 0;
}

// Besides selecting, this publishes the painter's indexed values into the dialog slots. Walks that
// merely inspect objects use VM_selectObjectInstance and leave the slots alone.
int VM_selectObjectForEditor(int index) {
    const int took = VM_selectObjectInstance(index);
    VM_findConfigDlgIndexes();
    return took;
}

void VM_findConfigDlgIndexes(void) {
    Publisher publisher;
    visitPainter(DS_pMPObj, publisher);
}

// If the last object belongs to a group, the first member of that trailing run is selected
// instead. With six objects and the last two in one group, count is 2 and index 4 is chosen.
void VM_selectLastObjectForEditor(void) {
    const int n = OB_HowManyObjects();
    if (n <= 0) return;
    const VadObject *last = objectAt(n - 1);
    if (last == nullptr || last->groupIndex < 0) {
        VM_selectObjectForEditor(n - 1);
        return;
    }
    int count = 0;
    for (int i = n - 1; i >= 0; --i) {
        const VadObject *o = objectAt(i);
        if (o == nullptr || o->groupIndex != last->groupIndex) break;
        ++count;
    }
    VM_selectObjectForEditor(n - count);
}

// Works on the current selection, so the object must be selected first. Values of type colour or
// font are passed over even if their index matches.
void VM_setAllIndexedVarsToThis(int index, const char *text) {
    if (text == nullptr || DS_pMPObj == nullptr || !validSlot(index)) return;
    Writer writer;
    writer.index = index;
    writer.text = text;
    visitPainter(DS_pMPObj, writer);
}

void VM_setAllIndexedVarsOfGroupToThis(int skipIndex, int32_t groupId, int index, const char *text) {
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        const VadObject *o = objectAt(i);
        if (o == nullptr || i == skipIndex || o->groupIndex != groupId) continue;
        if (VM_selectObjectForEditor(i) == 1) VM_setAllIndexedVarsToThis(index, text);
    }
    // Ends with skipIndex selected again, which also refills the dialog slots from that object.
    VM_selectObjectForEditor(skipIndex);
}

// --- Grid and groups ---------------------------------------------------------------------------

void setToGridPosition(void) {
    // A grid of 0 or 1 has nothing to snap to, and stopping here also avoids a remainder by zero.
    if (DS_pMPObj == nullptr || setGrid <= 1) return;
    const int g = setGrid;
    for (int16_t *c : {&DS_pMPObj->x, &DS_pMPObj->y}) {
        // Rounds to the nearest grid line, with the exact half going down: on a grid of 10, 17
        // becomes 20 and 15 becomes 10. Negative values have a negative remainder and move toward
        // zero, so -17 becomes -10.
        const int r = *c % g;
        *c = wrap16(r > g / 2 ? *c + g - r : *c - r);
    }
}

// The number stays current until the next start, and VM_getGroupIndex hands it out while the group
// is active. There is no nesting: a second start simply begins a new group.
void VM_registerGroupStart(void) {
    ++VM_groupIndexCounter;
    VM_groupActive = 1;
}

void VM_registerGroupEnd(void) { VM_groupActive = 0; }

int32_t VM_getGroupIndex(void) { return VM_groupActive != 0 ? VM_groupIndexCounter : -1; }

void VM_markAllMembersOfGroupForDeletion(int32_t groupId) { markMembers(groupId, true); }
void VM_markAllMembersOfGroupForPropertyChange(int32_t groupId) { markMembers(groupId, false); }

void VM_correctXPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int dx) {
    moveMembers(skipIndex, groupId, dx, true);
}
void VM_correctYPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int dy) {
    moveMembers(skipIndex, groupId, dy, false);
}
void VM_correctWPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int referenceX, int oldWidth, int newWidth) {
    scaleMembers(skipIndex, groupId, referenceX, oldWidth, newWidth, true);
}
void VM_correctHPositionOfAllGroupMembers(int skipIndex, int32_t groupId, int referenceY, int oldHeight,
                                          int newHeight) {
    scaleMembers(skipIndex, groupId, referenceY, oldHeight, newHeight, false);
}

// --- Saving ------------------------------------------------------------------------------------

int VM_registerSaveKind(ObjectNotify notify, int type, VmPartOf partOf, VmSaveTypeOf typeOf) {
    // Registering the same notify function again replaces its entry, which keeps the key unique
    // for kindOf. The result is 0 for a null function or a full table.
    if (notify == nullptr) return 0;
    for (int i = 0; i < g_kindCount; ++i) {
        if (g_kinds[i].notify != notify) continue;
        g_kinds[i] = {notify, type, partOf, typeOf};
        return 1;
    }
    if (g_kindCount >= kMaxSaveKinds) return 0;
    g_kinds[g_kindCount++] = {notify, type, partOf, typeOf};
    return 1;
}

// Until kinds are registered again, no object passes chosen, so a saved page would hold its header
// and layers but no objects.
void VM_clearSaveKinds(void) { g_kindCount = 0; }

// For records that hold the painter directly behind the header. The cast relies on that layout, so
// it must be registered only for kinds allocated that way.
MPainter *VM_inlinePart(VadObject *object) {
    return object != nullptr ? &reinterpret_cast<InlineRecord *>(object)->painter : nullptr;
}

// For records that hold a pointer to their painter; the result may be null, unlike the inline
// variant for a valid object.
MPainter *VM_shapePart(VadObject *object) {
    return object != nullptr ? reinterpret_cast<MP_ShapeObject *>(object)->painter : nullptr;
}

MPainter *VM_painterOf(VadObject *object) {
    const SaveKind *kind = kindOf(object);
    if (kind == nullptr || kind->partOf == nullptr) return nullptr;
    return kind->partOf(object);
}

int MP_saveMPainter(intptr_t handle, VadObject *object) {
    // The handle must be the writer's currently open file. An outdated or non-positive handle is
    // ignored, so nothing is written into another page.
    if (object == nullptr || handle != CODESYSTEQWRITER_getCurrentFileHandle() || handle < 1) return 0;
    const SaveKind *kind = kindOf(object);
    int type = 1;
    // Type 1 stands if the kind is unknown. Otherwise the per-object function has precedence over
    // the registered constant.
    if (kind != nullptr) type = kind->typeOf != nullptr ? kind->typeOf(object) : kind->type;
    CODESYSTEQWRITER_writeGlobalSettings(object);
    writePainterHeader(type, object->plcId, object->x, object->y, object->width, object->height);
    CODESYSTEQWRITER_saveMPainter(static_cast<int>(handle), object, VM_painterOf(object));
    return 0;
}

// layerMode 1 writes the background layer, 2 writes background and foreground, and other values
// write neither. Objects marked for deletion are left out, so saving and loading again is what
// removes them.
int VM_save(const char *path, int layerMode, int sorted, const char *foreground, const char *background) {
    if (path == nullptr || !openPage("VM_save", path)) return 0;
    writeHeader();
    if (layerMode == 2 || layerMode == 1) CODESYSTEQWRITER_emitVadLayer(background, 1);
    if (layerMode == 2) CODESYSTEQWRITER_emitVadLayer(foreground, 0);
    const SaveRun run{"VM_save", Choice::All, -1, -1, true};
    const int n = OB_HowManyObjects();
    if (sorted == 0) {
        for (int i = 0; i < n; ++i) {
            VadObject *o = objectAt(i);
            if (o != nullptr && chosen(run, i, o)) writeObject(i, o);
        }
    } else {
        // One pass over the table per sort number. Objects whose sortId lies outside 0 to n - 1
        // are not written, so VM_sortObjectsFromLeftToRight has to run first.
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < n; ++i) {
                VadObject *o = objectAt(i);
                if (o != nullptr && o->sortId == k && chosen(run, i, o)) writeObject(i, o);
            }
        }
    }
    return finishPage();
}

int VM_saveWithoutOneObject(const char *path, int withBackground, int index, int32_t groupId) {
    return saveChosen(path, withBackground, {"VM_saveWithoutOneObject", Choice::Without, index, groupId, true});
}

// Unlike the other saves, this one keeps objects marked for deletion, so a marked object or group
// can still be written out.
int VM_saveOnlyOneObject(const char *path, int withBackground, int index, int32_t groupId) {
    return saveChosen(path, withBackground, {"VM_saveOnlyOneObject", Choice::Only, index, groupId, false});
}

// Numbers the objects by sweeping a vertical line to the right in steps of 5. Objects at x 3, 12
// and 7 get 0, 2 and 1: the first and third lie left of 10, the second left of 15. Objects reached
// in the same sweep keep table order.
void VM_sortObjectsFromLeftToRight(void) {
    const int n = OB_HowManyObjects();
    int maxX = 0;
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr) continue;
        // -1 means not yet numbered; every later step depends on this reset.
        o->sortId = -1;
        if (o->x > maxX) maxX = o->x;
    }
    int32_t next = 0;
    // Last object numbered, kept across sweeps. It lets the members of a group follow their first
    // member directly, however far right they lie.
    const VadObject *latest = nullptr;
    for (int line = 10;; line += 5) {
        // Each sweep starts without a predecessor: carried over, the last
        // object of the table would hold back a group that starts the table.
        const VadObject *previous = nullptr;
        for (int i = 0; i < n; ++i) {
            VadObject *o = objectAt(i);
            if (o == nullptr) continue;
            if (o->sortId == -1) {
                // Only an object that does not directly follow a member of its own group is placed
                // by position. This makes the first member decide where the group goes.
                const bool passed = o->x < line && (o->groupIndex < 0 || previous == nullptr ||
                                                    previous->groupIndex < 0 ||
                                                    previous->groupIndex != o->groupIndex);
                const bool groupFollows =
                    o->groupIndex >= 0 && latest != nullptr && latest->groupIndex == o->groupIndex;
                if (passed || groupFollows) {
                    o->sortId = next++;
                    latest = o;
                }
            }
            previous = o;
        }
        // Once the line is beyond the largest x, every object has been tested with its position
        // satisfied, so further sweeps would add nothing by position.
        if (line > maxX) break;
    }
    // What the sweeps left (a group member behind another member) follows
    // in table order, each group as a whole.
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr || o->sortId != -1) continue;
        o->sortId = next++;
        if (o->groupIndex < 0) continue;
        for (int j = i + 1; j < n; ++j) {
            VadObject *m = objectAt(j);
            if (m != nullptr && m->sortId == -1 && m->groupIndex == o->groupIndex) m->sortId = next++;
        }
    }
    writeListing();
}

// --- Objects to modify and the snapshot ------------------------------------------------------

void VM_deleteObjToModifyList(void) { VM_numberOfObjToModify = 0; }

void VM_addObjToModifyList(int32_t index) {
    // A full list raises the overflow flag instead of dropping the entry unnoticed; invalidateView
    // then falls back to the whole view.
    if (VM_numberOfObjToModify >= VM_MAX_OBJ_TO_MODIFY) {
        VM_objToModifyOverflow = 1;
        return;
    }
    objToMofify[VM_numberOfObjToModify++] = index;
}

int32_t VM_objToModifyKowMany(void) { return VM_numberOfObjToModify; }

int32_t VM_getObjToModifyNr(int32_t i) {
    return i >= 0 && i < VM_numberOfObjToModify ? objToMofify[i] : -1;
}

int VM_isObjIn_objToModifyList(int32_t index) {
    for (int32_t i = 0; i < VM_numberOfObjToModify; ++i)
        if (objToMofify[i] == index) return 1;
    return 0;
}

// Lists the objects that moved, changed size or carry a change mark since the last snapshot. With
// mode 2 or more everything behind the first listed object is added as well: a change at index 4
// of 7 lists 4, 5 and 6.
void VM_createObjToModifyList(int mode) {
    VM_deleteObjToModifyList();
    VM_objToModifyOverflow = 0;
    const int n = OB_HowManyObjects();
    if (n <= 0) return;
    bool added = false;
    for (int i = 0; i < n && i < VM_OBJECT_HASH_SIZE; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr) continue;
        const VmObjectRect &s = objectHash[i];
        if (o->x != s.x || o->y != s.y || o->width != s.width || o->height != s.height) {
            VM_addObjToModifyList(i);
            added = true;
        } else if (o->changeMark != 0) {
            VM_addObjToModifyList(i);
            o->changeMark = 0;
            added = true;
        } else if (mode >= 2 && added) {
            VM_addObjToModifyList(i);
        }
    }
}

// Replaces the baseline for the next comparison, so it must run after VM_createObjToModifyList;
// the other way round no movement would be found.
void VM_createObjectHashList(void) {
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n && i < VM_OBJECT_HASH_SIZE; ++i) {
        const VadObject *o = objectAt(i);
        if (o != nullptr) objectHash[i] = {o->x, o->y, o->width, o->height};
    }
    const int end = (n > 0 ? n : 0) + 1;
    if (end < VM_OBJECT_HASH_SIZE) objectHash[end] = {-1, -1, -1, -1};
}

// --- The editor surface ----------------------------------------------------------------------

int32_t domDeltaMode;
// Number of slots the surface is padded to before the gallery is added. It grows when the page
// comes within 4 of it: at 196 objects the starting 200 becomes 396, unless kSlotLimit is lower.
int32_t invalidateView_limitForPayload = 200;
// Raised when a rebuild cannot be delivered as a delta and the whole view has to be fetched.
int32_t forceFullReloadCounter;
// Raised at the end of a completed rebuild; one that gives up because the page could not be saved
// leaves it unchanged.
int32_t isModifiedCounter;
// Page index of an object whose properties changed, -1 for none. The next rebuild consumes it.
int32_t propertyChangeMarkFlag = -1;
int32_t selectMode;
int32_t settingsButtonActive;
int32_t selectObjectsWithDlgOnly;
int32_t editorAddUsableScreenHeightToGallery = 1;
int32_t initWebHMIEditorFlag;
// Number of objects in front of the page on the surface: page index i is found at i plus this
// offset. Each rebuild measures it again.
int32_t VM_surfaceOffset = 2;
char catalogList[VM_CATALOGS][VM_CATALOG_NAME_SIZE];
int32_t catalogListNrOfEntries;

namespace {

// The page part's object count at the last rebuild.
int surfacePageObjects = 0;

// The snapshot holds no more objects than this, so slots beyond it could not be compared.
constexpr int kSlotLimit = VM_OBJECT_HASH_SIZE;

// The editor page folder's file of that name; empty when it does not fit.
std::string pagePath(const char *name) {
    char path[H5_PATH_SIZE];
    if (Korvid_makePathSimple(path, sizeof path, Pevrix.webeditor_installrelwebpath, name, "") != 1) return "";
    return path;
}

bool kvant() { return PRG_EditorInProgrammingMode == 1; }
const char *galleryName() { return kvant() ? "loadCatalogP.vad" : "loadCatalog.vad"; }
const char *backgroundName() { return kvant() ? "BackgroundP.vad" : "Background.vad"; }
const char *foregroundName() { return kvant() ? "ForegroundP.vad" : "Foreground.vad"; }

// Answers 404 if the path does not fit, without touching the loaded objects.
int loadPage(const char *name, int clear) {
    const std::string path = pagePath(name);
    return path.empty() ? 404 : VM_loadVadFile(path.c_str(), clear, 0);
}

// The RAM-disk name of a page's generated view.
std::string viewFileOf(const char *page) {
    // The last extension is replaced, so main.vad gives main_vad.svg. A name without the extension
    // is returned as it is.
    std::string name = pagePath(page);
    const size_t dot = name.rfind(".vad");
    if (dot != std::string::npos) name.replace(dot, 4, "_vad.svg");
    return name;
}

// Selection is restored by index, since the pointers may belong to records that no longer exist.
// If the object does not answer, the selection is emptied rather than left on whatever was visited
// last.
void restoreSelection(int32_t remembered) {
    if (remembered < 0 || VM_selectObjectForEditor(remembered) == 0) VM_clearSelection();
}

// Loads the background page only to collect the catalog names it refers to, then builds one
// gallery page from those catalogs and saves it. The names are copied into catalogList before the
// view is cleared. The table is cleared at the end, so callers must load their page again.
void buildGallery(void) {
    VM_ClearView();
    loadPage(backgroundName(), 1);
    VM_catalogListClearList();
    VM_findAndStoreAllRefsToCatalogs();
    VM_ClearView();
    for (int i = 0; i < catalogListNrOfEntries; ++i) {
        const std::string page = std::string(catalogList[i]) + ".vad";
        // The name was read out of a page, so it is checked before it is used as a file name. A
        // refused catalog is logged and the others still load.
        if (SE_VM_isSafeOutputName(page.c_str(), VM_CATALOG_NAME_SIZE) == 0) {
            err_append(0, "Catalog name refused: [%s]\n", catalogList[i]);
            continue;
        }
        loadPage(page.c_str(), i == 0 ? 1 : 0);
    }
    if (editorAddUsableScreenHeightToGallery == 1) {
        const int n = OB_HowManyObjects();
        for (int i = 0; i < n; ++i) {
            VadObject *o = objectAt(i);
            if (o == nullptr || VM_selectObjectInstance(i) == 0 || DS_pMPObj == nullptr) continue;
            // Shifts the catalog objects down by one screen height. The background is loaded after
            // this loop and so keeps its position.
            o->y = wrap16(o->y + USABLE_SCREEN_HEIGHT);
            MP_saveGeometry(o, DS_pMPObj);
        }
        VM_clearSelection();
    }
    loadPage(backgroundName(), 0);
    VM_save(pagePath(galleryName()).c_str(), 2, 0, foregroundName(), "main.vad");
    VM_ClearView();
}

// Appends painterless records of no size until the table holds limit
// objects; stops when the table or the heap takes no more.
void fillSlots(int limit) {
    for (int count = OB_HowManyObjects(); count < limit;) {
        int16_t index = -1;
        VadObject *o = OB_LoadObj(sizeof(VadObject), &index);
        const int now = OB_HowManyObjects();
        // If the count did not grow, the loop would never reach its limit; stopping here leaves
        // fewer slots.
        if (o == nullptr || now <= count) break;
        o->x = o->y = o->width = o->height = 0;
        // Without a notify function the record matches no kind, so padding never gets into a saved
        // page.
        o->notify = nullptr;
        count = now;
    }
}

void markPropertyChange(void) {
    if (propertyChangeMarkFlag < 0) return;
    // The flag counts from the first page object while the table now holds the surface: with flag
    // 3 and offset 2, object 5 is marked.
    VadObject *o = objectAt(propertyChangeMarkFlag + VM_surfaceOffset);
    if (o != nullptr) {
        o->changeMark = 1;
        if (o->groupIndex > 0) VM_markAllMembersOfGroupForPropertyChange(o->groupIndex);
    }
    propertyChangeMarkFlag = -1;
}

void loadGalleryAndForeground(void) {
    loadPage(galleryName(), 0);
    loadPage(foregroundName(), 0);
}

// The format has to contain exactly one string placeholder, which takes the text.
void verbose(const char *format, const char *text) {
    if (g_verbose.load() != 0) std::printf(format, text);
}

// The surface view of the loaded objects, replacing the old one whole; a
// generation that fails takes the old one away, since it would show an
// older surface than the counters promise.
void generateSurface(const std::string &gallery) {
    // Whole-file writing is switched on for this generation alone and off again before the result
    // is examined, so a failure cannot leave it on.
    jsRA_writeFilesWhole(1);
    const int written = VM_generateHTML5(gallery.c_str());
    jsRA_writeFilesWhole(0);
    if (written != 1) {
        err_append(0, "invalidateView Error: the surface view could not be written for [%s]\n", gallery.c_str());
        RA_fileDelete(viewFileOf(galleryName()).c_str());
    }
}

} // namespace

void catalogListAddElement(const char *name) {
    // Names beyond the capacity are dropped silently. Duplicates are kept, and such a catalog
    // would be loaded twice.
    if (name == nullptr || catalogListNrOfEntries >= VM_CATALOGS) return;
    safe_strncpy(catalogList[catalogListNrOfEntries], name, VM_CATALOG_NAME_SIZE);
    ++catalogListNrOfEntries;
}

void VM_catalogListClearList(void) {
    std::memset(catalogList, 0, sizeof catalogList);
    catalogListNrOfEntries = 0;
}

int VM_catalogListEntriesHowMany(void) { return catalogListNrOfEntries; }

void VM_catalogListEntriesGetName(int index, char *out) {
    // The buffer must hold VM_CATALOG_NAME_SIZE bytes. An invalid index gives an empty string, not
    // old content.
    if (out == nullptr) return;
    out[0] = '\0';
    if (index >= 0 && index < catalogListNrOfEntries) safe_strncpy(out, catalogList[index], VM_CATALOG_NAME_SIZE);
}

void VM_findAndStoreAllRefsToCatalogs(void) {
    const int32_t remembered = DS_obj;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        if (VM_selectObjectInstance(i) == 0 || DS_pMPObj == nullptr || DS_pMPObj->actions == nullptr) continue;
        for (int k = 0; k < DS_pMPObj->nActions; ++k) {
            const RmaAction &a = DS_pMPObj->actions[k];
            // A catalog reference is an action that assigns a string constant to WREL.loadCatalog;
            // all four conditions must hold before the texts are compared.
            if (a.source.type != VT_STRING || a.source.value.text == nullptr || a.destination.type != VT_PPO ||
                a.destination.value.text == nullptr || std::strcmp(a.destination.value.text, "WREL.loadCatalog") != 0)
                continue;
            catalogListAddElement(a.source.value.text);
        }
    }
    restoreSelection(remembered);
}

int VM_generateHTML5(const char *name) {
    // A null name keeps the view name set earlier and generates that view again.
    if (name != nullptr) safe_strncpy(VMEmit.viewName, name, sizeof VMEmit.viewName);
    return SE_VM_emit();
}

namespace {
// Both delta files; *script tells whether the script was written.
int deltaFiles(char *name, int *script) {
    *script = 0;
    if (name == nullptr) return 0;
    safe_strncpy(VMEmit.viewName, name, sizeof VMEmit.viewName);
    const int svg = SE_VM_emitDeltaSVG();
    // The suffix is appended in the caller's own buffer, which must have H5_PATH_SIZE bytes and
    // comes back changed: delta becomes deltajs. The script is attempted even if the drawing
    // failed.
    safe_strncat(name, "js", H5_PATH_SIZE);
    safe_strncpy(VMEmit.viewName, name, sizeof VMEmit.viewName);
    *script = SE_VM_emitDeltaJS();
    return svg;
}
} // namespace

int VM_generateDeltaHTML5Files(char *name) {
    int script = 0;
    const int svg = deltaFiles(name, &script);
    return svg == 1 && script == 1 ? 1 : 0;
}

// Writes main.vad, the overlay that makes page objects clickable: a transparent button per object,
// or one per group, carrying the object's page index. It reads the loaded page, so it must run
// before that page is replaced.
void VM_createForegroundWithTransparentButtonsForSelection(int settingsButtons, int dialogObjectsOnly) {
    const int32_t remembered = DS_obj;
    const char *who = "VM_createForegroundWithTransparentButtonsForSelection";
    const std::string path = pagePath("main.vad");
    if (path.empty() || !openPage(who, path.c_str())) return;
    writeHeader();
    CODESYSTEQWRITER_emitVadLayer("Editor1.vad", 1);
    int32_t group = -1;
    const int n = OB_HowManyObjects();
    for (int i = 0; i < n; ++i) {
        VadObject *o = objectAt(i);
        if (o == nullptr) continue;
        bool skipped = false;
        if (dialogObjectsOnly != 0) {
            bool dialog = false;
            if (VM_selectObjectInstance(i) == 1 && DS_pMPObj != nullptr && DS_pMPObj->repaints != nullptr)
                for (int r = 0; r < DS_pMPObj->nRepaints; ++r)
                    if (DS_pMPObj->repaints[r].kind == kDialogRepaint) dialog = true;
            skipped = !dialog;
        }
        // Neighbouring members of one group share a button, placed on the first. Comparing with
        // the preceding object's group is enough because members are expected side by side.
        if (!skipped && (o->groupIndex < 0 || o->groupIndex != group)) {
            CODESYSTEQWRITER_writeTransparentButton(o, i);
            if (settingsButtons != 0) CODESYSTEQWRITER_writeSettingsButton(o, i);
        }
        group = o->groupIndex;
    }
    // The overlay is written while a selection may be in force: it returns.
    previousGroupID = -1;
    restoreSelection(remembered);
    CODESYSTEQWRITER_closeVad();
}

void initCatalogsInMainViewByFirstLoading(void) {
    // buildGallery picks its file names from this mode, so it is switched for the call and put
    // back afterwards.
    const int32_t was = PRG_EditorInProgrammingMode;
    PRG_EditorInProgrammingMode = 0;
    buildGallery();
    PRG_EditorInProgrammingMode = was;
}

void initKvantCatalogsInMainViewByFirstLoading(void) {
    const int32_t was = PRG_EditorInProgrammingMode;
    PRG_EditorInProgrammingMode = 1;
    buildGallery();
    PRG_EditorInProgrammingMode = was;
}

void VM_initCatalogsOfCurrentMode(void) { buildGallery(); }

namespace {
void initEditor(bool kvantGallery) {
    const uint32_t start = SYS_GetTickCount();
    if (kvantGallery)
        initKvantCatalogsInMainViewByFirstLoading();
    else
        initCatalogsInMainViewByFirstLoading();
    if (g_verbose.load() != 0 && !kvantGallery)
        std::printf("initCatalogsInMainViewByFirstLoading done in %d ms\n",
                    static_cast<int>(SYS_GetTickCount() - start));
    VM_catalogListEntriesGetName(0, loadCatalog);
    // Zero makes the following rebuild write the whole view directly instead of relying on a
    // delta.
    domDeltaMode = 0;
    const uint32_t rebuild = SYS_GetTickCount();
    invalidateView(2);
    if (g_verbose.load() != 0)
        std::printf("invalidateView done in %d ms\n", static_cast<int>(SYS_GetTickCount() - rebuild));
}
} // namespace

void initWebHMIEditor(void) {
    initWebHMIEditorFlag = 1;
    initEditor(false);
}

void initWebKVANTEditor(void) { initEditor(true); }

// Mode 2 puts the gallery on the surface from the start, mode 1 marks the first object as changed,
// and other values rely on the detected changes. Two failures end differently: a page that cannot
// be saved stops the rebuild before anything is replaced, while a failed delta falls back to the
// whole view.
void invalidateView(int mode) {
    const std::string gallery = pagePath(galleryName());
    // The old surface view stays under its name until the new one replaces
    // it whole (a reader finds one or the other); only a generation that
    // fails takes it away.
    selectMode = 0;
    const std::string temp = pagePath("temp.vad");
    const std::string editor = pagePath("Editor1.vad");
    // Both copies must exist before the table is cleared: temp.vad is the page to return to,
    // Editor1.vad the same page with the deselect background as a layer.
    if (temp.empty() || editor.empty() || VM_save(temp.c_str(), 0, 0, nullptr, nullptr) != 1 ||
        VM_save(editor.c_str(), 1, 0, nullptr, "deselbgnd.vad") != 1) {
        // The page stays loaded as it is; nothing was rebuilt.
        err_append(0, "invalidateView Error: the page could not be saved for [%s]\n", temp.c_str());
        return;
    }
    // Only the index is remembered, since the record will be loaded anew.
    const int32_t selected = DS_obj;
    VM_createForegroundWithTransparentButtonsForSelection(settingsButtonActive, selectObjectsWithDlgOnly);

    VM_ClearView();
    loadPage("deselbgnd.vad", 1);
    // Measured between the loads, when only the deselect background is present, so it equals the
    // index of the first page object.
    VM_surfaceOffset = OB_HowManyObjects();
    loadPage("Editor1.vad", 0);
    loadPage("main.vad", 0);

    bool forced = false;
    const int n = OB_HowManyObjects();
    // Growing moves the gallery to other indexes, which a delta cannot express, so a rebuild not
    // already in mode 2 is turned into a forced whole one.
    if (n >= invalidateView_limitForPayload - 4) {
        invalidateView_limitForPayload = std::min(n + 200, kSlotLimit);
        if (mode != 2) {
            ++forceFullReloadCounter;
            mode = 2;
            forced = true;
        }
    }
    // A delta cannot take an object away: the slots a shrunk page leaves
    // are empty records that draw nothing, so the browser would keep what
    // stood there. A page that lost objects comes whole instead.
    if (n < surfacePageObjects && mode != 2 && !forced) {
        ++forceFullReloadCounter;
        mode = 2;
        forced = true;
    }
    // Taken before padding, so the next rebuild compares real objects and can notice that the page
    // shrank.
    surfacePageObjects = n;
    // Padding goes in before the gallery, so gallery indexes stay the same while the page grows
    // within the limit.
    fillSlots(invalidateView_limitForPayload);

    bool galleryLoaded = false;
    if (mode == 2) {
        loadGalleryAndForeground();
        galleryLoaded = true;
    } else if (mode == 1) {
        VadObject *first = objectAt(0);
        // Guarantees an entry in the list of changes. With domDeltaMode 2 or more it also brings
        // in the objects behind it.
        if (first != nullptr) first->changeMark = 1;
    }
    bool generated = false;
    if (domDeltaMode == 0 || forced) {
        verbose("VM_generateHTML5(%s)\n", gallery.c_str());
        generateSurface(gallery);
        generated = true;
    }
    // The mark must be set before the list is built, because the list reads and clears it, and the
    // snapshot is taken last.
    markPropertyChange();
    VM_createObjToModifyList(domDeltaMode);
    VM_createObjectHashList();

    char delta[H5_PATH_SIZE];
    safe_strncpy(delta, pagePath("delta").c_str(), sizeof delta);
    verbose("VM_generateDeltaHTML5Files(%s)\n", delta);
    int script = 0;
    const int svg = deltaFiles(delta, &script);
    // While playVar holds the delta script back its absence is expected.
    const bool deltaFailed = svg != 1 || (script != 1 && playVar != 1);
    if (VM_objToModifyOverflow != 0 || deltaFailed) {
        // A view generated above without the gallery is incomplete, so it is generated again once
        // the gallery has been added.
        const bool withoutGallery = !galleryLoaded;
        if (withoutGallery) loadGalleryAndForeground();
        if (!generated || withoutGallery) generateSurface(gallery);
        // These hold an incomplete or failed delta, so they are removed and cannot be applied to
        // the new whole view.
        RA_fileDelete(viewFileOf("delta.vad").c_str());
        RA_fileDelete(viewFileOf("deltajs.vad").c_str());
        // A forced rebuild has already raised the counter once.
        if (!forced) ++forceFullReloadCounter;
    } else if (!generated) {
        // The delta files hold this rebuild alone: a client that missed
        // one, or opens the surface now, catches up from the whole view,
        // which therefore follows every rebuild.
        if (!galleryLoaded) loadGalleryAndForeground();
        generateSurface(gallery);
    }

    // The surface makes way for the page saved at the start. Objects marked for deletion were not
    // written to that file, so they are gone after this load.
    VM_ClearView();
    VM_loadVadFile(temp.c_str(), 1, 0);
    restoreSelection(selected);
    ++isModifiedCounter;
}
