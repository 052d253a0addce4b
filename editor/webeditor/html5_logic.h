// The generator's translation of what every painter kind shares into
// script: the repaint flags of a painter with the declarations and
// applications they select, the common assignment of each repaint kind,
// conditions as if-headers, actions, the action functions and the painter
// instance with its three check functions. The painter emitters assemble
// their draw functions from these pieces.
#pragma once

#include <cstdint>

#include "editor/runtime/object.h"

struct CoLogicCondition;
struct MPainter;
struct RmaAction;
struct RrpRepaint;

// --- Repaint flags ---------------------------------------------------------------------------------
// Clears g_RpnLogic and sets the flags of the repaints' kinds.
void SE_RPN_checkForRepaints(const RrpRepaint *repaints, int count);
// The blend sources counted by the last check.
uint32_t SE_RPN_blendCount(void);
// The declarations the flags select; 0 for a null object, else 1.
int SE_RPN_setDefaults(const VadObject *object);
// The applications the flags select.
void SE_RPN_setAttr(void);
// The common assignment of one repaint; nothing for kinds without one.
void SE_CR_emitCommonRepaintLogic(int index, const RrpRepaint *repaint);
// 1 when a repaint of the painter hides it (kinds 2, 51), whatever its
// condition.
int SE_CR_checkIfAnyHideCond(const MPainter *mpainter);

// --- Conditions --------------------------------------------------------------------------------------
// 1 for a real condition; 0 for none, the always-true operator and the
// empty condition of a record loaded without one (both hold always).
int SE_COND_checkIfCondition(const CoLogicCondition *condition);
// The if-header of the condition; 0 and nothing for one that holds always.
int SE_COND_emitLogicCondition(const CoLogicCondition *condition);
// One operand of a logic condition (kind 0 none, 1 comparison, 2 nested);
// an operand that holds always writes "true".
void SE_COND_emitExpression(uint32_t kind, const void *operand);
// The block end of the condition's header: 1, or 0 and nothing for one
// that holds always.
int SE_COND_emit_endBlock(const CoLogicCondition *condition);

// --- Actions -------------------------------------------------------------------------------------------
// The script of one action; 1.
int SE_AC_emitAction(const RmaAction *action);
// A read of the action's source into the target variable.
void SE_AC_emitAction_ReadSource(const RmaAction *action, const char *target);
// The value (a script expression) written to the action's destination, or
// to its source when source is set; 0 for a null action or value.
int SE_AC_emitAction_WriteSource(const RmaAction *action, const char *value, int source);
int SE_AC_emit_actionConsumedFlag(void);
int SE_AC_checkIfAnyActionExceptDisabled(const MPainter *mpainter);
int SE_AC_checkIfAnyActionExceptDisabledByEvent(int trigger, const MPainter *mpainter);
void SE_AC_emitPainterInstanceDisabledFunc(int index, const MPainter *mpainter);
void SE_AC_emitPainterInstanceDownFunc(int index, const MPainter *mpainter, int painterType);
void SE_AC_emitPainterInstanceUpFunc(int index, const MPainter *mpainter, int painterType);
// The action functions of a painter, by trigger.
void SE_IB_emitButtonActionFunctions(const VadObject *object, const MPainter *mpainter);
void SE_IB_emitButtonActions(const MPainter *mpainter, int trigger);
void SE_IB_emitButtonAction(const RmaAction *action);

// --- Painter instance --------------------------------------------------------------------------------
// The check functions and the instance record; pointsObject, for polygons
// and polylines, is the object holding the points. 1, or 0 when nothing was
// written.
int JSCRIPT_emit_PainterInstance(const VadObject *object, const MPainter *mpainter, int painterType, int dragX,
                                 int dragY, const VadObject *pointsObject);
