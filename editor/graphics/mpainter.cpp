/*
 * Gives page painters their shared behaviour: lists of actions, repaints and function keys that
 * are loaded with the object, evaluated when it is drawn and run when it is clicked. Loading ends
 * by saving the object's box in the painter, and MP_repaintPass starts again from that box on each
 * pass, collecting colours, offsets and line settings in an MP_Look. The conditions met on the way
 * form a signature word whose change asks for a redraw. MP_notify turns press and release messages
 * into a hit test and a walk over the action list. Load failures set Pevrix.vad_errno and drop the
 * object.
 */
#include "editor/graphics/mpainter.h"

#include "editor/runtime/msghand.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/eventp.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/fkelist.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"

#include <algorithm>
#include <cstring>

// Running total to which MP_notify adds the count of each press it handles.
int32_t nMouseDownActions;
// Set to 1 when MP_isSelectableObject finds nothing but a no-op action whose condition holds. A
// later query without such a match does not set it back to 0.
int32_t g_isNOP;

namespace {

constexpr uint16_t kKindJump = 26;
constexpr uint16_t kKindDrag = 38;
// Skipped in pointer walks only; a walk with rules.pointer false passes it to rules.run like other
// kinds.
constexpr uint16_t kKindNeverRun = 46;
constexpr uint16_t kKindNop = 45;
// Counts the terminator, so texts hold 255 characters at most; buffers given to
// MP_IsStaticRepaintSource need this size.
constexpr int kTextSize = 256;

// Kinds the walk passes over: the disable actions and those run elsewhere.
bool passedOver(uint16_t kind) { return kind == 15 || kind == 20 || kind == 36 || kind == 47 || kind == 48; }

bool holds(const RmaAction &action) { return CO_evaluateLogicCondition(&action.condition) != 0; }

// The info's current text in place read with "%d".
bool intOf(const VadInfo &info, int32_t *value) {
    if (!VI_isText(info) || info.value.text == nullptr) return false;
    return CO_readInt(RW_getSourcePtr(info.value.text, info.type), value) != 0;
}

int fail(int code) {
    Pevrix.vad_errno = code;
    return code;
}

// One list count of a body: a separator byte first for flag words up to 4,
// then one byte before version 105, else a multibyte integer; its low 16
// bits. False at the end of the data.
bool readCount(int handle, int32_t flags, uint16_t *count) {
    // After a failed read the count still holds some number, so callers must test the result
    // before they allocate from it.
    const uint32_t ends = vadEndOfData;
    if (flags <= 4) VAD_getByte(handle);
    const int32_t n = EditorVersion < 105 ? VAD_getByte(handle) : readMultibyteInt(handle);
    *count = static_cast<uint16_t>(n);
    return vadEndOfData == ends;
}

// A list of count records from heap 1; false (after the report) when it
// does not fit.
template <typename T> bool allocList(T **list, uint16_t count, const char *report) {
    *list = nullptr;
    // An empty list is a success with a null pointer, so users of the lists test the pointer as
    // well as the count.
    if (count == 0) return true;
    *list = static_cast<T *>(MU_allocRecord(sizeof(T) * count));
    if (*list != nullptr) return true;
    err_append_int(0, report, count);
    return false;
}

} // namespace

// Stops walks that would never end, such as an action at index 0 that jumps to 0. The counter
// belongs to the caller and covers one whole walk, not one action.
int MP_countJump(MP_JumpCount *count, const char *walker) {
    if (count->jumps >= MP_MAX_JUMPS) {
        err_append(0, "%s(): more than 1000 jumps, walk ended\n", walker);
        return 0;
    }
    ++count->jumps;
    return 1;
}

// Returns 1 with *next set when the jump is taken, 0 when the walk should go on to the following
// action (no jump, condition false, target unreadable), and -1 when the walk must end. Targets are
// zero-based: in a list of 5, target 4 is the last action, 5 ends the walk and -2 goes to 0.
int MP_takeJump(const RmaAction *action, int count, MP_JumpCount *jumps, const char *walker, int *next) {
    int32_t target;
    if (action->kind != kKindJump || !holds(*action) || !intOf(action->source, &target)) return 0;
    if (MP_countJump(jumps, walker) == 0 || target >= count) return -1;
    *next = target < 0 ? 0 : target;
    return 1;
}

// Reads the parts in their fixed order: flags, header values, actions, repaints, function keys.
// Returns 0, or -1 for bad or short data and -2 for lack of memory, also left in vad_errno. Lists
// read before a failure stay attached to the painter; the loaders here then drop the object.
int MP_loadMPainter(int handle, VadObject *object, MPainter *painter) {
    if (painter == nullptr) return fail(-1);
    const uint32_t ends = vadEndOfData;
    const int32_t flags = readMultibyteInt(handle);
    if (flags == -1 || vadEndOfData != ends) return fail(-1);
    // Only the low six bits are kept. Flags 0x45 store 5 here, and from version 105 on the 0x40
    // bit announces extra parameters to skip.
    if (object != nullptr) object->painterFlags = static_cast<uint8_t>(flags & 0x3F);
    // This value and the next are not kept, but must be consumed so that the counts are read from
    // the right position.
    if (EditorVersion < 104) dumpUTF(handle);
    if (EditorVersion < 105)
        ReadJavaInt(handle);
    else
        readMultibyteInt(handle);
    if (vadEndOfData != ends) return fail(-1);
    if (EditorVersion > 104 && (flags & 0x40) != 0 && skipExtraParameters(handle) != 0) return fail(-1);

    if (!readCount(handle, flags, &painter->nActions)) return fail(-1);
    if (!allocList(&painter->actions, painter->nActions, "MP_loadMPainter(), out of memory in heap1!\n Nr of actions: %u\n")) return fail(-2);
    if (RM_loadActions(handle, object, painter) == 0) return fail(-1);

    if (!readCount(handle, flags, &painter->nRepaints)) return fail(-1);
    if (!allocList(&painter->repaints, painter->nRepaints, "MP_loadMPainter(), out of memory in heap1!\n Nr of repaints: %u\n")) return fail(-2);
    if (RR_loadRepaints(handle, painter->repaints, painter->nRepaints) == 0) return fail(-1);

    if (!readCount(handle, flags, &painter->nFKeys)) return fail(-1);
    if (!allocList(&painter->fkeys, painter->nFKeys, "MP_loadMPainter(), out of memory in heap1!\n Nr of FKey: %u\n")) return fail(-2);
    FK_loadActions(handle, painter->fkeys, painter->nFKeys);
    // A body cut anywhere, even in its last name, fails.
    if (vadEndOfData != ends) return fail(-1);
    // The signature of a painter with no condition true; the first repaint pass compares against
    // it.
    painter->condWord = 0;
    return 0;
}

// Builds a painter without page data. The counts are cut to 8 bits, so 256 becomes 0, and the
// create calls are not told them: the arguments describe one action and one repaint. Returns 0 on
// failure, when a count may be non-zero beside a null list and an action list already made stays
// in the painter.
int MP_createMPainter(MPainter *painter, int actionCount, int actionKind, int destinationType,
                      const char *destinationText, int sourceType, const char *sourceText, int repaintCount,
                      int repaintKind, int repaintType, const char *repaintText) {
    if (painter == nullptr) return 0;
    painter->nActions = static_cast<uint8_t>(actionCount);
    painter->nRepaints = static_cast<uint8_t>(repaintCount);
    painter->nFKeys = 0;
    painter->fkeys = nullptr;
    painter->condWord = 0;
    painter->actions = nullptr;
    painter->repaints = nullptr;
    if (painter->nActions > 0) {
        painter->actions = static_cast<RmaAction *>(MU_allocRecord(sizeof(RmaAction) * painter->nActions));
        if (painter->actions == nullptr ||
            RM_createActions(painter->actions, actionKind, destinationType, destinationText, sourceType,
                             sourceText) == 0)
            return 0;
    }
    if (painter->nRepaints > 0) {
        painter->repaints = static_cast<RrpRepaint *>(MU_allocRecord(sizeof(RrpRepaint) * painter->nRepaints));
        if (painter->repaints == nullptr ||
            RR_createRepaints(painter->repaints, repaintKind, repaintType, repaintText) == 0)
            return 0;
    }
    return 1;
}

// Runs the actions of one trigger in list order and returns the count, which rules.run raises
// through its pointer and drag registration raises here. The actions pointer is not tested, so the
// caller must make sure it is set when nActions is above 0.
int MP_walkActions(VadObject *object, MPainter *painter, int trigger, const MP_WalkRules &rules) {
    int count = 0;
    MP_JumpCount jumps{0};
    const int n = painter->nActions;
    for (int i = 0; i < n;) {
        RmaAction &action = painter->actions[i];
        // Actions of other triggers are stepped over but still count as positions, so a jump to 3
        // means index 3 of the whole list.
        if (action.trigger != trigger || passedOver(action.kind)) {
            ++i;
            continue;
        }
        if (action.kind == kKindJump) {
            const int jump = MP_takeJump(&action, n, &jumps, rules.walker, &i);
            if (jump < 0) return count;
            if (jump > 0) continue;
        } else if (rules.pointer && action.kind == kKindDrag) {
            // A drag is registered on press only; for other triggers this branch takes the action
            // and does nothing. The third parameter supplies one bit: 3 passes 1, while 2, a
            // missing or an unreadable value passes 0.
            if (trigger == 0 && holds(action)) {
                int32_t value = 0;
                if (action.paramCount >= 3 && action.params != nullptr && !intOf(action.params[2], &value)) value = 0;
                const int16_t index = object != nullptr ? object->index : -1;
                if (VM_regDragObjId(index, &action, value & 1) != 0) ++count;
            }
        } else if (!(rules.pointer && action.kind == kKindNeverRun) && holds(action)) {
            rules.run(object, painter, &action, &count);
        }
        // Once something has counted, this is called for each further action of the trigger, not
        // only for the one that ran.
        if (rules.pointer && count != 0) notifyAction();
        ++i;
    }
    return count;
}

// Trigger 0 is press, 1 is release. A disabled list blocks all its actions, so this is tested once
// before the walk and not per action.
int MP_executeAction(VadObject *object, MPainter *painter, int trigger) {
    if (painter == nullptr || painter->actions == nullptr || painter->nActions == 0) return 0;
    if (AC_isDisabled(nullptr, painter->actions, painter->nActions) != 0) return 0;
    static constexpr MP_WalkRules kPointer{"MP_executeAction", AC_executeActionBtnP, true};
    return MP_walkActions(object, painter, trigger, kPointer);
}

// Tells whether the pointer can act on the object. Press and release actions count when their
// condition holds, whatever their kind, except kind 0, passed-over kinds and no-ops; trigger 3
// counts for three kinds only. A no-op can make the result 1 only when queryFlag is 0 and out is
// given, and then *out is 1 as well.
int MP_isSelectableObject(const MPainter *painter, int queryFlag, int *out) {
    if (out != nullptr) *out = 0;
    if (painter == nullptr || painter->actions == nullptr || painter->nActions == 0) return 0;
    if (AC_isDisabled(nullptr, painter->actions, painter->nActions) != 0) return 0;
    for (int i = 0; i < painter->nActions; ++i) {
        const RmaAction &action = painter->actions[i];
        const uint16_t kind = action.kind;
        bool selects = false;
        if (action.trigger == 0 || action.trigger == 1) {
            if (kind == 0 || passedOver(kind)) continue;
            // Only remembered, not returned at once: a real action later in the list still wins
            // and sets *out back to 0.
            if (kind == kKindNop) {
                if (queryFlag == 0 && out != nullptr && holds(action)) *out = 1;
                continue;
            }
            selects = holds(action);
        } else if (action.trigger == 3) {
            selects = (kind == 6 || kind == 7 || kind == 10) && holds(action);
        }
        if (selects) {
            if (out != nullptr) *out = 0;
            return 1;
        }
    }
    if (out != nullptr && *out == 1) {
        g_isNOP = 1;
        return 1;
    }
    return 0;
}

// Returns 1 when the shown text cannot change: each visible or edit-source repaint is
// unconditional and has none of the live source types. With several, the last readable text stays
// in destination. With none, the result is 1 and destination is untouched. After a 0 it may hold
// text from an earlier repaint.
int MP_IsStaticRepaintSource(MPainter painter, char *destination) {
    for (int i = 0; i < painter.nRepaints && painter.repaints != nullptr; ++i) {
        const RrpRepaint &r = painter.repaints[i];
        if (r.kind != RR_KIND_VISIBLE && r.kind != RR_KIND_EDIT_SOURCE) continue;
        if (r.condition.op != CO_LOGIC_ALWAYS) return 0;
        switch (r.source.type) {
        case 1:  // PPO
        case 2:  // HTMLTAG
        case 5:  // CO
        case 9:  // PASSWORDPPO
        case 10: // PASSWORDCONTAINER
            return 0;
        default: break;
        }
        if (destination == nullptr) continue;
        destination[0] = '\0';
        if (!VI_isText(r.source) || r.source.value.text == nullptr) continue;
        if (r.source.type == 4)
            safe_strncpy(destination, r.source.value.text, kTextSize);
        else
            RW_readSource(destination, r.source.value.text, r.source.type);
    }
    return 1;
}

// The caller owns the returned buffer, null when allocation fails. Static text gets just its own
// length, 4 bytes for "abc", so longer text must not be written there; changing text gets the full
// 256 bytes. The shared g_stream serves as scratch space and its first 256 bytes are cleared, so
// its earlier content is lost.
char *MP_GetPointerToString(MPainter painter, int *isStatic) {
    std::memset(g_stream, 0, kTextSize);
    const int found = MP_IsStaticRepaintSource(painter, g_stream);
    if (isStatic != nullptr) *isStatic = found;
    char *text;
    if (found != 0) {
        const size_t length = strnlen(g_stream, kTextSize - 1);
        text = static_cast<char *>(MU_alloc(length + 1));
        if (text != nullptr) std::memcpy(text, g_stream, length);
    } else {
        text = static_cast<char *>(MU_alloc(kTextSize));
    }
    std::memset(g_stream, 0, kTextSize);
    return text;
}

// The four indexes name repaints, and one outside the list means not used. Absolute values replace
// the box centre less dx or dy, then offsets are added, hence the loop order. With x 10 and width
// 41 the centre is 30; if scaling leaves the values as they are, an absolute 100 with dx 5 gives
// 95, and an offset of 7 then makes 102.
void MP_getCenter(int *cx, int *cy, const MPainter *painter, int absX, int absY, int offX, int offY, int dx, int dy) {
    if (painter == nullptr) return;
    int64_t x = painter->x + (painter->width >> 1);
    int64_t y = painter->y + (painter->height >> 1);
    const int indexes[4] = {absX, absY, offX, offY};
    for (int k = 0; k < 4; ++k) {
        const int index = indexes[k];
        int32_t value;
        if (index < 0 || index >= painter->nRepaints || painter->repaints == nullptr ||
            !intOf(painter->repaints[index].source, &value))
            continue;
        const bool horizontal = k == 0 || k == 2;
        VAD_adjustIntDim(&value, horizontal ? 1 : 2);
        switch (k) {
        case 0: x = static_cast<int64_t>(value) - dx; break;
        case 1: y = static_cast<int64_t>(value) - dy; break;
        case 2: x += value; break;
        default: y += value; break;
        }
    }
    // The sums are kept in 64 bits and wrap to 32 only here.
    if (cx != nullptr) *cx = static_cast<int32_t>(static_cast<uint32_t>(x));
    if (cy != nullptr) *cy = static_cast<int32_t>(static_cast<uint32_t>(y));
}

// Sets bit 0 for a true condition; MP_shiftCondition then moves it up to make room for the next.
// True, false, true with 15 shifts gives 1, 2, 4, 5 and finally 10. Conditions from index 16 on
// are not recorded, so a change in them alone does not alter the signature.
uint16_t MP_markCondition(uint16_t word, int index, bool holds) {
    return holds && index < 16 ? static_cast<uint16_t>(word | 1u) : word;
}

uint16_t MP_shiftCondition(uint16_t word, int index, int shifts) {
    return index < shifts ? static_cast<uint16_t>(word << 1) : word;
}

// Handles one repaint's condition in a pass. A hide condition that holds stores the word before
// its shift and ends the pass with true: a true condition at index 0 and a hide at index 1 store
// 3.
bool MP_stepCondition(MPainter *painter, uint16_t *word, int index, bool holds, bool hide, int shifts) {
    *word = MP_markCondition(*word, index, holds);
    if (holds && hide) {
        painter->condWord = *word;
        return true;
    }
    *word = MP_shiftCondition(*word, index, shifts);
    return false;
}

// For an object the caller has already created. The defaults go in before the body, which sets
// painterFlags itself. After a 0 the object is deleted and must not be used again.
int MP_loadObjectBody(int handle, VadDefaults *defaults, VadObject *object, MPainter *painter, int16_t index) {
    if (defaults != nullptr) copyProperies(object, defaults);
    if (MP_loadMPainter(handle, object, painter) != 0) {
        OB_Delete_Object(index);
        OB_restoreMemFromDeletedObject(index);
        return 0;
    }
    MP_saveGeometry(object, painter);
    return 1;
}

// Records the base box that each repaint pass starts from. Code that moves or resizes an object
// for good must call this, or the next pass puts the old box back.
void MP_saveGeometry(const VadObject *object, MPainter *painter) {
    painter->x = object->x;
    painter->y = object->y;
    painter->width = object->width;
    painter->height = object->height;
}

void MP_dropObject(int16_t index) {
    OB_Delete_Object(index);
    OB_restoreMemFromDeletedObject(index);
}

VadObject *MP_loadPainterObject(int handle, VadDefaults *defaults, uint32_t size, size_t painterOffset,
                                ObjectNotify notify, int16_t *index) {
    return MP_loadShape(handle, defaults, size, painterOffset, true, notify, index);
}

// The caller owns the cache. The flag tells later code which buffer it has: exact length when set,
// 256 bytes when cleared.
char *MP_loadTextCache(VadObject *object, const MPainter &painter) {
    int isStatic = 0;
    char *cache = MP_GetPointerToString(painter, &isStatic);
    if (isStatic != 0)
        object->flags |= MP_FLAG_STATIC_TEXT;
    else
        object->flags &= static_cast<uint8_t>(~MP_FLAG_STATIC_TEXT);
    return cache;
}

// Compares the first function key only; lparam carries the key name as a C string.
int32_t MP_firstKeyIs(const MPainter *painter, intptr_t lparam) {
    if (painter->nFKeys == 0 || painter->fkeys == nullptr || painter->fkeys[0] == nullptr || lparam == 0) return 0;
    return std::strcmp(painter->fkeys[0], reinterpret_cast<const char *>(lparam)) == 0 ? 1 : 0;
}

// Directs the four keys to the object with this index until MP_giveBackNavigationKeys resets them.
void MP_takeNavigationKeys(int16_t index) {
    MH_setCallBackOnMessage("UP", 211, index, nullptr, nullptr);
    MH_setCallBackOnMessage("DOWN", 210, index, nullptr, nullptr);
    MH_setCallBackOnMessage("ENTER", 209, index, nullptr, nullptr);
    MH_setCallBackOnMessage("ESC", 255, index, nullptr, nullptr);
}

void MP_giveBackNavigationKeys(void) {
    MH_resetCallBackMessage("UP", 206, -1);
    MH_resetCallBackMessage("DOWN", 206, -1);
    MH_resetCallBackMessage("ENTER", 209, -1);
    MH_resetCallBackMessage("ESC", 255, -1);
}

// --- Shape painters ------------------------------------------------------------------

VadObject *MP_loadShape(int handle, VadDefaults *defaults, uint32_t size, size_t partOffset, bool withBody,
                        ObjectNotify notify, int16_t *index) {
    *index = -1;
    VadObject *object = OB_LoadObj(size, index);
    if (object == nullptr) return nullptr;
    if (defaults != nullptr) copyProperies(object, defaults);
    MPainter *painter = nullptr;
    // A non-zero offset means the painter lies inside the object's own record, as in LinePainter.
    // With offset 0 and a body it is a separate record, and the object must be laid out as an
    // MP_ShapeObject to hold the pointer. With neither, the shape has no painter.
    if (partOffset != 0) {
        painter = reinterpret_cast<MPainter *>(reinterpret_cast<char *>(object) + partOffset);
    } else if (withBody) {
        painter = static_cast<MPainter *>(MU_allocRecord(sizeof(MPainter)));
        reinterpret_cast<MP_ShapeObject *>(object)->painter = painter;
    }
    if (withBody && painter != nullptr && MP_loadMPainter(handle, object, painter) != 0) {
        MP_dropObject(*index);
        return nullptr;
    }
    if (painter != nullptr) MP_saveGeometry(object, painter);
    // Attached only after the body has loaded, so a failed load is dropped without this handler.
    object->notify = notify;
    return object;
}

namespace {

// Kinds of the shape repaint pass.
enum : uint16_t {
    kHide = 2,
    kLineColour = 38,
    kFillColour = 39,
    kBorder = 40,
    kFilled = 41,
    kLineEnd = 47,
    kHide2 = 51,
    kLineWidth = 84,
    kHistogramFirst = 85,
    kHistogramLast = 88,
    kInnerFill = 89,
    kLineStyle = 92,
};
// The signature keeps the first 16 conditions, shifted after each of the
// first 15.
constexpr int kSignatureShifts = 15;

} // namespace

void MP_repaintPass(VadObject *object, MPainter *painter, MP_Look *look, bool offsetsForce, MP_RepaintHook hook,
                    void *context) {
    // Starting from the saved box keeps offsets from adding up: x 10 with an offset of 5 gives 15
    // on each pass, not 20 on the second.
    if (painter != nullptr) {
        object->x = painter->x;
        object->y = painter->y;
        object->width = painter->width;
        object->height = painter->height;
    }
    look->fill = object->fillColor;
    look->line = object->lineColor;
    look->filled = (object->flags & OB_FLAG_FILLED) != 0;
    look->border = (object->flags & OB_FLAG_BORDER) != 0;
    look->lineWidth = object->lineWidth;
    look->lineStyle = object->lineStyle;
    look->lineEnd = 0;
    look->innerFill = look->hidden = look->draw = false;
    for (int &h : look->histogram) h = -1;
    if (painter == nullptr || painter->repaints == nullptr) return;

    // Offsets collect in this copy and reach the object only at the end, so a pass that ends
    // hidden leaves the object at its saved box.
    int16_t box[4] = {object->x, object->y, object->width, object->height};
    uint16_t word = 0;
    for (int i = 0; i < painter->nRepaints; ++i) {
        const RrpRepaint &r = painter->repaints[i];
        const bool on = CO_evaluateLogicCondition(&r.condition) != 0;
        if (MP_stepCondition(painter, &word, i, on, r.kind == kHide || r.kind == kHide2, kSignatureShifts)) {
            look->hidden = true;
            return;
        }
        // A false condition actively turns frame and fill off, even if the object's flags had them
        // on. Other kinds leave the look as it was.
        if (!on) {
            if (r.kind == kBorder) look->border = false;
            if (r.kind == kFilled) look->filled = false;
            continue;
        }
        int32_t value = 0;
        switch (r.kind) {
        case kLineColour: look->line = getColorInfo(&r.source); break;
        case kFillColour: look->fill = getColorInfo(&r.source); break;
        case kBorder: look->border = true; break;
        case kFilled: look->filled = true; break;
        case kLineWidth:
            // An unreadable value keeps the object's own width. In codesysMode the result is at
            // least 1, which matters because LN_drawObj draws no line below that.
            if (intOf(r.source, &value)) look->lineWidth = value;
            if (look->lineWidth < 1 && Pevrix.codesysMode != 0) look->lineWidth = 1;
            break;
        case kLineStyle:
            if (intOf(r.source, &value)) look->lineStyle = value;
            break;
        case kLineEnd:
            // The stored text itself, not the value it names.
            if (VI_isText(r.source) && CO_readInt(r.source.value.text, &value) != 0) look->lineEnd = value;
            break;
        case kInnerFill: look->innerFill = true; break;
        default:
            if (r.kind >= RR_KIND_OFFSET_X && r.kind <= RR_KIND_OFFSET_HEIGHT) {
                // An offset can change while all conditions stay the same, which the signature
                // cannot show; offsetsForce lets it ask for a draw.
                if (RR_addOffset(&r, box) != 0 && offsetsForce) look->draw = true;
            } else if (r.kind >= kHistogramFirst && r.kind <= kHistogramLast) {
                // Only the position is noted, kind 87 in slot 2, because the histogram offset
                // needs several repaints together after the loop.
                look->histogram[r.kind - kHistogramFirst] = i;
            } else if (hook != nullptr) {
                hook(context, r, i);
            }
            break;
        }
    }
    if (word != painter->condWord) {
        painter->condWord = word;
        look->draw = true;
    }
    const int *h = look->histogram;
    // Slots 0, 2 and 3 are required; slot 1 may still be -1 and is passed on as such.
    if (h[0] >= 0 && h[2] >= 0 && h[3] >= 0) RR_addHistogramOffset(painter->repaints, h[0], h[1], h[2], h[3], box);
    object->x = box[0];
    object->y = box[1];
    object->width = box[2];
    object->height = box[3];
}

// Makes negative sizes positive without moving the area: x 50 with width -20 becomes x 30 with
// width 20. The 64-bit sums are clamped, so a width of -32768 becomes 32767.
void MP_turnBox(VadObject *object) {
    const auto held = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); };
    if (object->width < 0) {
        object->x = held(int64_t{object->x} + object->width);
        object->width = held(-int64_t{object->width});
    }
    if (object->height < 0) {
        object->y = held(int64_t{object->y} + object->height);
        object->height = held(-int64_t{object->height});
    }
}

int32_t MP_notify(int16_t index, VadObject *object, MPainter *painter, uint32_t message, intptr_t wparam,
                  intptr_t lparam, MP_HitTest hit) {
    const auto *point = reinterpret_cast<const int16_t *>(lparam);
    // For press and release lparam points to the pointer position. The box is tested first, then
    // the shape's own test if it has one.
    const auto hits = [&] {
        return point != nullptr && OB_checkMouseDnCoordinates(object, point) != 0 &&
               (hit == nullptr || hit(object, point) != 0);
    };
    switch (message) {
    case OBM_PRESS: {
        if (painter == nullptr || painter->nActions == 0 || !hits()) return -1;
        int nop = 0;
        // An object with release actions only is selectable too, so the press returns its index
        // even when no press action ran.
        if (MP_isSelectableObject(painter, 0, &nop) == 0) return -1;
        nMouseDownActions += MP_executeAction(object, painter, 0);
        return index;
    }
    case OBM_RELEASE:
        if (painter == nullptr || !hits()) return -1;
        // A release counts as taken only if at least one action was counted.
        return MP_executeAction(object, painter, 1) > 0 ? index : -1;
    case OBM_PAGE_SHOWN:
        if ((object->flags & 0x40) != 0) eventExecuteActionFor(object, painter, 4);
        return index;
    case OBM_SELECTABLE: return MP_isSelectableObject(painter, 1, nullptr);
    case OBM_RESIZED:
        // The scale factors in lparam are not used here; a painter that stores further coordinates
        // has to handle this message itself, as LN_notify does.
        if (painter != nullptr) MP_saveGeometry(object, painter);
        return index;
    case 235: return VM_updateCacheLists(painter, 1, 0);
    case 236: MP_saveMPainter(wparam, object); return 0;
    case 242: MP_publishInstanceVariables(index, object, painter); return 0;
    default: return OB_SquareNotify(index, message, wparam, lparam);
    }
}
