/*
 * Turns the action records of a page into RmaAction structures and also builds single actions in
 * memory. Loading reads one handle strictly forward: flags, trigger, kind, destination, source,
 * parameters, condition; the order of the calls is therefore the page format itself. Both routes
 * pass through RM_checkIt, which gives writes to certain container names a special kind and hands
 * the sources to checkInfo for registration with the PPO list. EditorVersion chooses between
 * record layouts, and a change of vadEndOfData marks a record as cut.
 */
#include "editor/runtime/rmalist.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/viewmanager.h"

#include <cstring>

namespace {

// These numbers are compared with the type byte stored in pages, so they must stay in step with
// the page format.
constexpr int kTypePpo = 1;
constexpr int kTypeHtmlTag = 2;
constexpr int kTypeFile = 4;
constexpr int kTypeContainer = 5;
constexpr int kTypeTeqIndex = 6;
constexpr int kTypePasswordPpo = 9;

bool isContainerNamed(const VadInfo &info, const char *name) {
    return info.type == kTypeContainer && info.value.text != nullptr && stringcmp(info.value.text, name) != 0;
}

bool onMessageBoxPage() {
    const char *page = VadMsgBoxFileName[0] != '\0' ? VadMsgBoxFileName : "MsgBox.vad";
    return stringicmp(VM_getLoadingFileName(), page) != 0;
}

void registerInfo(int orderFlag, VadInfo &info) {
    if (VI_isText(info)) checkInfo(orderFlag, info.type, info.value.text);
}

// The kinds that read their destination before they write it.
bool readsDestination(int kind) { return kind == 14 || kind == 16 || kind == 17 || kind == 18; }

// An info record; version 99 sources without one (full false): one byte
// skipped, the text, the type byte.
bool loadInfo(int handle, VadInfo *info, bool full) {
    // The end mark is compared with its value on entry, not with zero, so an end noted before this
    // record does not fail it.
    const uint32_t ends = vadEndOfData;
    if (full || EditorVersion != 99)
        return loadInfoFromFile(handle, info) != 0 && vadEndOfData == ends && Pevrix.vad_errno != 2;
    std::memset(info, 0, sizeof *info);
    info->index = -1;
    VAD_getByte(handle);
    // The type follows the text: room for a PPO's formatted name.
    ReadUTF_Alloc(handle, &info->value.text, 1);
    info->type = static_cast<uint8_t>(VAD_getByte(handle));
    return info->value.text != nullptr && vadEndOfData == ends;
}

bool loadAction(int handle, VadObject *object, RmaAction *action) {
    const uint32_t ends = vadEndOfData;
    const int32_t flags = readMultibyteInt(handle);
    if (flags == -1 || vadEndOfData != ends) return false;
    // Bit 0x40 announces extra parameters that have to be skipped here, or the trigger would be
    // read from the middle of them.
    if ((flags & 0x40) != 0 && skipExtraParameters(handle) != 0) return false;
    const int32_t trigger = readMultibyteInt(handle);
    const int32_t kind = readMultibyteInt(handle);
    if (vadEndOfData != ends) return false;
    action->trigger = static_cast<uint16_t>(trigger);
    action->kind = static_cast<uint16_t>(kind);
    if (action->trigger == RM_TRIGGER_CYCLIC && object != nullptr) object->flags |= OB_FLAG_CYCLIC;
    int32_t count;
    if (RM_loadSourceInfo(handle, &action->destination) == 0 || RM_loadSourceInfo(handle, &action->source) == 0)
        return false;
    // Before version 105 the count is a single byte behind one skipped byte; from 105 on it is a
    // multibyte integer.
    if (EditorVersion < 105) {
        VAD_getByte(handle);
        count = VAD_getByte(handle);
    } else {
        count = readMultibyteInt(handle);
    }
    if (vadEndOfData != ends) return false;
    action->paramCount = static_cast<uint16_t>(count);
    action->params = nullptr;
    if (action->paramCount > 0) {
        action->params = static_cast<VadInfo *>(MU_allocRecord(sizeof(VadInfo) * action->paramCount));
        if (action->params == nullptr) return false;
        // Parameters are read as full info records even in version 99, unlike destination and
        // source, which have the short layout there.
        for (uint16_t i = 0; i < action->paramCount; ++i)
            if (!loadInfo(handle, &action->params[i], true)) return false;
    }
    // Runs once the parameters are filled, because it registers them too; the sources thus stay
    // registered even if the condition then fails to load.
    RM_checkIt(action);
    // Flags of exactly 1 mean a condition in the simple form, converted while reading; other
    // non-zero flags mean a logic condition. With 0 nothing is read and the condition field keeps
    // what the record already held.
    if (flags == 1) return transformConditionToLogicCondition(handle, &action->condition) != 0;
    if (flags != 0) return loadLogicCondition(handle, &action->condition) != 0;
    return true;
}

} // namespace

int RM_loadSourceInfo(int handle, VadInfo *info) { return info != nullptr && loadInfo(handle, info, false) ? 1 : 0; }

int RM_loadActions(int handle, VadObject *object, MPainter *painter) {
    if (painter == nullptr || (painter->nActions > 0 && painter->actions == nullptr)) return 0;
    // The first bad record ends the load, since the handle no longer stands at a record's start.
    // Earlier records stay filled and belong to the painter.
    for (uint16_t i = 0; i < painter->nActions; ++i)
        if (!loadAction(handle, object, &painter->actions[i])) return 0;
    return 1;
}

int RM_createActions(RmaAction *action, int kind, int destinationType, const char *destinationText, int sourceType,
                     const char *sourceText) {
    if (action == nullptr) return 0;
    // Clearing the record leaves params null and paramCount 0, so RM_checkIt finds no parameters
    // to register.
    std::memset(action, 0, sizeof *action);
    action->trigger = 1;
    action->kind = static_cast<uint16_t>(kind);
    action->destination.type = static_cast<uint8_t>(destinationType);
    action->source.type = static_cast<uint8_t>(sourceType);
    action->destination.value.text = CO_allocSourceText(destinationText, destinationType);
    action->source.value.text = CO_allocSourceText(sourceText, sourceType);
    if ((destinationText != nullptr && action->destination.value.text == nullptr) ||
        (sourceText != nullptr && action->source.value.text == nullptr))
        return 0;
    action->condition.op = CO_LOGIC_ALWAYS;
    RM_checkIt(action);
    return 1;
}

// Only kind 2 is rewritten, so a second call leaves the new kind alone. For example, a write to a
// TEQINDEX from the container "@LAST_PAGE" becomes kind 44, but only while the message box page is
// loading; on other pages it stays 2.
void RM_checkIt(RmaAction *action) {
    if (action == nullptr) return;
    if (action->kind == RM_KIND_WRITE) {
        if (isContainerNamed(action->destination, "@FOCUS"))
            action->kind = RM_KIND_WRITE_FOCUS;
        else if (isContainerNamed(action->destination, "@POINTS_OBJECT"))
            action->kind = RM_KIND_WRITE_POINTS_OBJECT;
        else if (action->destination.type == kTypeTeqIndex && isContainerNamed(action->source, "@LAST_PAGE") &&
                 onMessageBoxPage())
            action->kind = RM_KIND_MSGBOX_BACK;
    }
    registerInfo(1, action->source);
    // A destination that is merely written is registered with order flag 0, so it is not polled.
    registerInfo(readsDestination(action->kind) ? 1 : 0, action->destination);
    for (uint16_t i = 0; i < action->paramCount && action->params != nullptr; ++i) registerInfo(1, action->params[i]);
}

void ppoFoundInHtmlTag(const char *name, int length) {
    if (name == nullptr) return;
    char ppo[256];
    // The size includes the terminator: length 5 gives 6, five characters and the end. Length 0 or
    // 256 and more uses the whole buffer, which cuts the name to 255 characters.
    const int n = length > 0 && length < static_cast<int>(sizeof ppo) ? length + 1 : static_cast<int>(sizeof ppo);
    safe_strncpy(ppo, name, n);
    Korvid_orderPPO(ppo);
}

int checkInfo(int orderFlag, int type, char *text) {
    if (text == nullptr) return 0;
    switch (type) {
    case kTypePpo: return Korvid_addPPO(text, orderFlag == 0 ? 1 : 0);
    // Korvid_addPPO takes the flag inverted, 0 for order flag 1. A password PPO gets that 0 only
    // when codesysMode is 2 as well; otherwise it is passed 1.
    case kTypePasswordPpo: return Korvid_addPPO(text, Pevrix.codesysMode == 2 && orderFlag != 0 ? 0 : 1);
    case kTypeHtmlTag:
    case kTypeFile:
        // These texts are not PPO names themselves but may refer to some: "@PPO_speed@" reaches
        // the callback as "speed@" with length 5. Without the order flag there is nothing to do
        // for them.
        if (orderFlag == 0 || HT_isHtmlTagPpoName(text) == 0) return 0;
        resolve_lookupVarNames(text, "@PPO_", '@', ppoFoundInHtmlTag);
        return resolve_lookupVarNames(text, "#PPO_", '#', ppoFoundInHtmlTag);
    default: return 0;
    }
}
