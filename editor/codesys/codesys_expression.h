// Expressions of converted elements as VAD actions: a postfix list compiled
// into operations and conditional writes over temporary containers, and the
// invisible event painter in front of an element that computes at run time
// all of its expressions, its rotation, group offsets, font and alignment.
#pragma once

#include "common/htmlcach.h"

struct CdsSuperPainter;

// Writes the actions that leave the list's value in the result (trigger on
// every action but the dummy write). The caller's list is left as it was.
void CODESYSTEQWRITER_emitExpression(const HC_ClientList *list, const char *resultName, int resultType, int trigger,
                                     int keep);

// The actions the element's expression event painter holds.
int CDS_numberOfActionsForElement(const CdsSuperPainter *element);
// The event painter for the element record (nothing when it has no action).
void CDS_emitAllExpressions(CdsSuperPainter *element, int keep);
void CDS_emitAllExpressionsIfNeccessary(int keep);

// 13 actions: "name,style,height" into the result container.
void CODESYSTEQWRITER_emitFontString(const char *result, const char *name, int nameType, const char *flags,
                                     int flagsType, const char *height, int heightType, const char *staticName,
                                     const struct CdsGroup *group);
// 18 actions: the alignment containers of painter p from the variable's bits.
void CODESYSTEQWRITER_emitTextAlignment(int painterNo, const char *variable);
