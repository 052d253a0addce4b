// Event painters that turn CODESYS geometry values into the offsets VAD
// painters know: a point's displacement by a rotation, a group's scale and
// offset, an element's position, size and rotation-centre offsets, and the
// texts of enumerated variables.
#pragma once

#include "common/htmlcach.h"

struct CdsGroup;
struct CdsSuperPainter;
struct CdsEnum;

// Indexes of a group's geometry lists.
enum : int {
    CDS_G_INVISIBLE = 0,
    CDS_G_DISABLED = 1,
    CDS_G_XPOS = 2,
    CDS_G_YPOS = 3,
    CDS_G_LEFT = 4,
    CDS_G_RIGHT = 5,
    CDS_G_TOP = 6,
    CDS_G_BOTTOM = 7,
    CDS_G_SCALE = 8,
    CDS_G_ANGLE = 9,
};

// 1 when the group has a left, right, top, bottom or scale list.
int CDS_groupHasDynamicGeometry(const CdsGroup *group);
// 1 when the element has a left, right, top, bottom or scale list.
int CDS_elementHasDynamicGeometry(const CdsSuperPainter *element);

// The operand of a list: its single entry (cut to 99 characters, logged),
// else the fallback container. text must hold 100 bytes.
void CDS_operandOf(const HC_ClientList *list, const char *fallback, char *text, int *type);

// 10 actions into the caller's event painter.
void CODESYSTEQWRITER_emitTranslationalRotationExpression(const char *angle, int angleType, int dx, int dy,
                                                          const char *resultX, const char *resultY);
void CODESYSTEQWRITER_emitEventPaintersForGroupTransformation(const CdsGroup *group);
int CDS_numberOfActionsForOffsetTransformation(const CdsSuperPainter *element);
void CODESYSTEQWRITER_emitEventPaintersForOffsetTransformation(const CdsSuperPainter *element);
void CODESYSTEQWRITER_emitEventPaintersForEnums(const CdsEnum *enumeration);
