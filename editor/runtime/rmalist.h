// The action list of a painter: records loaded from a page or built without
// one, the load-time rewrite of special writes and the registration of the
// value sources that actions name. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/runtime/condition.h"
#include "editor/runtime/teqif.h"

struct MPainter;

// One action: trigger (0 pressed, 1 released, 2 page shown, 3 selectability
// only, 4 cyclic, 5 focus lost), kind (the interpreter's numbering),
// destination, source, parameters (null when there are none) and the
// condition under which it runs.
struct RmaAction {
    uint16_t trigger;
    uint16_t kind;
    uint16_t paramCount;
    VadInfo destination;
    VadInfo source;
    VadInfo *params;
    CoLogicCondition condition;
};

// Action kinds the list itself treats.
inline constexpr uint16_t RM_KIND_WRITE = 2;
inline constexpr uint16_t RM_KIND_WRITE_FOCUS = 42;
inline constexpr uint16_t RM_KIND_WRITE_POINTS_OBJECT = 43;
inline constexpr uint16_t RM_KIND_MSGBOX_BACK = 44;
// Objects with an action of the cyclic trigger carry this flag.
inline constexpr uint16_t RM_TRIGGER_CYCLIC = 4;
inline constexpr uint8_t OB_FLAG_CYCLIC = 0x40;

// Fills the painter's allocated actions (as many as its count) from the
// page; sets the object's cyclic flag for a cyclic action. 1, or 0 when a
// record fails.
int RM_loadActions(int handle, VadObject *object, MPainter *painter);
// A source of an action or repaint: an info record, or in version-99
// pages one byte skipped, the text and the type byte. 1, or 0 when it is
// cut or damaged.
int RM_loadSourceInfo(int handle, VadInfo *info);
// Fills one action without a page: trigger 1, the kind, copies of the texts
// (null stays null), indexes 0, an always-true condition; then RM_checkIt.
// 1, or 0 when a copy cannot be allocated.
int RM_createActions(RmaAction *action, int kind, int destinationType, const char *destinationText, int sourceType,
                     const char *sourceText);
// The load-time rewrite and the registration of the action's sources.
void RM_checkIt(RmaAction *action);
// Registers one value source with the PPO list (order flag 1: poll it);
// PPO names are replaced in place by their formatted names.
int checkInfo(int orderFlag, int type, char *text);
// Orders the PPO a tag text names (length 0: the rest of the text).
void ppoFoundInHtmlTag(const char *name, int length);
