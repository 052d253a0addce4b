// The pre-parse of a page: groups and references with their frames and
// scales, the PLC variables and language files the page names, and the
// column sizes of its tables, read before the page pass walks them in the
// same order.
#pragma once

#include <cstdint>

#include "common/htmlcach.h"

struct UxmlContext;

struct CdsGroup {
    CdsGroup *parent;
    uint8_t frameKind;  // 0 anisotropic, 1 isotropic, 2 static
    uint8_t frameState;
    uint8_t clipFrame;
    uint8_t frameCarriesActions;
    uint16_t groupNumber;
    int16_t x, y, width, height;
    int16_t centreX, centreY;
    int16_t extentX, extentY;
    uint16_t scaleX, scaleY; // per mille
    uint32_t accessBits;
    HC_ClientList expressions[10]; // invisible, input-disabled, xpos, ypos, left, right, top, bottom, scale, angle
};

struct CdsColumnInfo {
    int32_t size;
    CdsColumnInfo *next;
};

struct CdsTableInfo {
    uint32_t id;
    uint32_t columns;
    CdsColumnInfo *first;
};

extern HC_ClientList GroupList;
extern HC_ClientList gTableInfoList;
extern CdsTableInfo *pActualTableInfo;
extern CdsColumnInfo *pCurrentColumnInfo;

void CDSGROUP_initGroupList(void);
int CDSGROUP_openTag(UxmlContext *context, const char *tag);
int CDSGROUP_setTagContent(UxmlContext *context, const char *content);
int CDSGROUP_closeTag(UxmlContext *context, const char *tag);
void CDSGROUP_finishGroupList(void);
// The next group of the page, null past the last (logged once per page).
CdsGroup *CDSGROUP_getNextGroup(void);
// The walk starts again at the first group.
void CDSGROUP_rewind(void);
CdsGroup *CDSGROUP_getCurrentGroup(void);
CdsGroup *CDSGROUP_getParentGroup(const CdsGroup *group);
void CDSGROUP_setPos(int16_t *x, int16_t *y, const CdsGroup *group);
void CDSGROUP_setWidth(int16_t *value, const CdsGroup *group);
void CDSGROUP_setHeight(int16_t *value, const CdsGroup *group);
void CDSGROUP_setWidthInt(int32_t *value, const CdsGroup *group);
void CDSGROUP_getScaleX(char *output, const CdsGroup *group);
void CDSGROUP_getScaleY(char *output, const CdsGroup *group);
// 1 for the element types that open a group ("group", "reference").
int CDSGROUP_isGroupType(const char *type);
int CDSGROUP_isReferenceType(const char *type);
int CDSGROUP_isTableType(const char *type);
int CDSGROUP_isArrayTableType(const char *type);
int CDSGROUP_isAlarmTableType(const char *type);

void CDS_initTableInfoList(void);
int CODESYSCONV_openTagTableInfo(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentTableInfo(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagTableInfo(UxmlContext *context, const char *tag);
void nextTableInfo(void);
void nextTableColumnInfo(void);
// Scales every column of the current table by the group's x scale.
void scaleColumnSizesInTableInfo(const CdsGroup *group);
