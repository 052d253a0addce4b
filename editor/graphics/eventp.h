// The event painter: an invisible page object that only runs actions (page
// shown, cyclic, focus lost), and the action runner every painter kind uses
// for those events. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "editor/graphics/mpainter.h"
#include "editor/runtime/object.h"

struct VadDefaults;

// Triggers of the events.
inline constexpr int EV_TRIGGER_PAGE = 2;
inline constexpr int EV_TRIGGER_CYCLIC = 4;
inline constexpr int EV_TRIGGER_LEFT = 5;

// The loader of the class "EventP".
void loadEvent(int handle, VadDefaults *defaults);
int32_t eventNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam);
// Runs the painter's actions of the trigger: nothing until the PPO list is
// ready or while the object's actions are disabled; gotos jump (bounded per
// walk). The number of actions run.
int eventExecuteActionFor(VadObject *object, MPainter *painter, int trigger);
