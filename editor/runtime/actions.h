// The action interpreter: runs one action of a painter's list.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"
#include "editor/runtime/rmalist.h"

struct MPainter;

// Runs the action for the painter and adds to the count; the new count.
int AC_executeActionBtnP(VadObject *object, MPainter *painter, RmaAction *action, int *count);
// 1 when the object is given and not enabled, or some action of kind 15 or
// 20 in the list holds; else 0.
int AC_isDisabled(const VadObject *object, const RmaAction *actions, int count);

// The shared scratch texts, halves of one 512-byte area: one value at a
// time, nothing survives from one user to the next.
extern char g_streamArea[512];
extern char *const g_stream;
extern char *const g_source;
