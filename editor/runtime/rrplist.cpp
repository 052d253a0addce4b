/*
 * Loads or builds repaint records, each a kind, a value source and a condition, and applies them
 * to an object's visibility and rectangle. Loading registers each text source through checkInfo,
 * so that its value is polled before the later calls look at it. Visibility is decided by
 * evaluating conditions alone, while the offset functions read the source's current text in place,
 * convert it to a number, scale it and add it to a 16-bit rectangle with saturation.
 */
#include "editor/runtime/rrplist.h"

#include "editor/base/main.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/rmalist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The source's current text in place, or null.
const char *valueOf(const VadInfo &info) {
    // The type has to be tested before value.text is used as a string. The result points at the
    // live value, not at a copy, so it is read afresh for each use.
    if (!VI_isText(info) || info.value.text == nullptr) return nullptr;
    return RW_getSourcePtr(info.value.text, info.type);
}

bool loadRepaint(int handle, RrpRepaint *repaint) {
    const uint32_t ends = vadEndOfData;
    const int32_t flags = readMultibyteInt(handle);
    if (flags == -1 || vadEndOfData != ends) return false;
    if ((flags & 0x40) != 0 && skipExtraParameters(handle) != 0) return false;
    const int32_t kind = readMultibyteInt(handle);
    if (vadEndOfData != ends) return false;
    repaint->kind = static_cast<uint16_t>(kind);
    if (RM_loadSourceInfo(handle, &repaint->source) == 0) return false;
    // Old pages mark their repaint sources apart.
    if (EditorVersion == 99) repaint->source.index = -2;
    // Order flag 1 asks for polling, because a repaint reads its source. The name may be rewritten
    // in place, so this needs the finished text.
    if (VI_isText(repaint->source)) checkInfo(1, repaint->source.type, repaint->source.value.text);
    if (flags == 1) return transformConditionToLogicCondition(handle, &repaint->condition) != 0;
    if (flags > 1) return loadLogicCondition(handle, &repaint->condition) != 0;
    return true;
}

// "%lf" in the C locale; 0 for a missing value or no (finite) number.
double numberOf(const RrpRepaint *records, int index) {
    if (records == nullptr || index < 0) return 0;
    const char *text = valueOf(records[index].source);
    return CO_toDouble(text);
}

// Tells a missing value from a real 0, which numberOf cannot do because it answers 0 for both.
bool hasValue(const RrpRepaint *records, int index) {
    return records != nullptr && index >= 0 && valueOf(records[index].source) != nullptr;
}

// The difference scaled by the vertical factor, within int32.
int32_t scaledDifference(double difference) {
    if (std::isnan(difference)) return 0; // an overflowing difference times a scale of 0
    const double t = std::trunc(difference);
    // The limits are tested before the cast, as converting a double outside int32 is undefined.
    // Truncation goes towards zero: 12.9 gives 12 and -12.9 gives -12.
    int32_t d = t >= 2147483647.0 ? 2147483647 : t <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(t);
    VAD_adjustIntDim(&d, 2);
    return d;
}

// The argument is 64 bits wide so that callers can add or subtract a full int32 without overflow
// before the clamp.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

} // namespace

int RR_loadRepaints(int handle, RrpRepaint *records, int count) {
    if (count > 0 && records == nullptr) return 0;
    for (int i = 0; i < count; ++i)
        if (!loadRepaint(handle, &records[i])) return 0;
    return 1;
}

int RR_addRepaintAt(RrpRepaint *records, int index, int kind, int type, const char *text) {
    if (records == nullptr) return 0;
    // A negative index means the first record. There is no upper check, so the caller must have
    // allocated more than index records.
    RrpRepaint &r = records[index < 0 ? 0 : index];
    r.kind = static_cast<uint16_t>(kind);
    r.source.index = -1;
    r.source.type = static_cast<uint8_t>(type);
    // With a null text the record's old value.text remains and is used below, so the record must
    // come in with a null or valid pointer.
    if (text != nullptr) {
        char *copy = CO_allocSourceText(text, type);
        if (copy == nullptr) return 0;
        r.source.value.text = copy;
    }
    r.condition = CoLogicCondition{CO_LOGIC_ALWAYS, 0, nullptr, 0, nullptr};
    if (VI_isText(r.source)) checkInfo(1, type, r.source.value.text);
    return 1;
}

int RR_createRepaints(RrpRepaint *records, int kind, int type, const char *text) {
    return RR_addRepaintAt(records, 0, kind, type, text);
}

// One hiding record whose condition holds is enough, and the rest are then not evaluated. Without
// records nothing is hidden.
int RR_isHidden(const RrpRepaint *records, int count) {
    for (int i = 0; i < count && records != nullptr; ++i)
        if ((records[i].kind == RR_KIND_HIDDEN || records[i].kind == RR_KIND_HIDDEN2) &&
            CO_evaluateLogicCondition(&records[i].condition) != 0)
            return 1;
    return 0;
}

// Answers 0 for not shown, 1 for visible and 2 for visible and filled. Hiding wins over
// everything, and without a visible or edit-source record whose condition holds the answer is 0.
int RR_IsVisible(const VadObject *object, const RrpRepaint *records, int count) {
    if (RR_isHidden(records, count) != 0) return 0;
    int visible = 0;
    int filled = object != nullptr && (object->flags & OB_FLAG_FILLED) != 0 ? 1 : 0;
    for (int i = 0; i < count && records != nullptr; ++i) {
        const RrpRepaint &r = records[i];
        if (r.kind == RR_KIND_VISIBLE || r.kind == RR_KIND_EDIT_SOURCE) {
            if (CO_evaluateLogicCondition(&r.condition) != 0) visible = 1;
        } else if (r.kind == RR_KIND_FILLED) {
            // The last filled record decides, overriding earlier ones and the object's own flag: a
            // flagged object whose record evaluates to 0 gives 1, not 2.
            filled = CO_evaluateLogicCondition(&r.condition);
        }
    }
    return visible != 0 && filled != 0 ? 2 : visible;
}

// Returns the changed field plus one (1 to 4), or 0 when the rectangle is untouched. The record's
// condition is not evaluated here.
int RR_addOffset(const RrpRepaint *repaint, int16_t *rect) {
    if (repaint == nullptr || rect == nullptr) return 0;
    int field, mode;
    switch (repaint->kind) {
    case RR_KIND_OFFSET_X: field = 0, mode = 1; break;
    case RR_KIND_OFFSET_Y: field = 1, mode = 2; break;
    case RR_KIND_OFFSET_WIDTH: field = 2, mode = 1; break;
    case RR_KIND_OFFSET_HEIGHT: field = 3, mode = 2; break;
    default: return 0;
    }
    const char *text = valueOf(repaint->source);
    if (text == nullptr) return 0;
    int32_t value;
    if (CO_readInt(text, &value) == 0) return 0;
    VAD_adjustIntDim(&value, mode);
    // Saturates instead of wrapping: 32760 plus 100 gives 32767.
    rect[field] = clamp16(static_cast<int64_t>(rect[field]) + value);
    return field + 1;
}

int RR_addHistogramOffset(const RrpRepaint *records, int valueIndex, int baseIndex, int topIndex, int scaleIndex,
                          int16_t *rect) {
    if (records == nullptr || rect == nullptr) return 1;
    // A missing top or scale counts as 0, and a scale of 0 leaves the rectangle where it is.
    const double top = numberOf(records, topIndex);
    const double scale = numberOf(records, scaleIndex);
    if (hasValue(records, valueIndex)) {
        // Top 100, value 60 and scale 2 give 80 before the vertical factor: the upper edge moves
        // down by 80 and the height shrinks by 80, so the lower edge stays.
        const int32_t d = scaledDifference((top - numberOf(records, valueIndex)) * scale);
        rect[1] = clamp16(static_cast<int64_t>(rect[1]) + d);
        rect[3] = clamp16(static_cast<int64_t>(rect[3]) - d);
    }
    if (baseIndex != -1 && hasValue(records, baseIndex)) {
        // The base moves the lower edge: with base 10 in the same example the height grows by 180,
        // a net change of 100, which is value minus base times the scale.
        const int32_t e = scaledDifference((top - numberOf(records, baseIndex)) * scale);
        rect[3] = clamp16(static_cast<int64_t>(rect[3]) + e);
    }
    return 1;
}
