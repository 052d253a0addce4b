// The model the page pass fills and the emitters read: expression lists,
// action lists, point lists, placeholders and enumerations, with the small
// algorithms on them. Everything lives in heap 3.
#pragma once

#include <cstdint>

#include "common/htmlcach.h"

struct CdsExpressionEntry {
    uint32_t type; // 100 constant .. 107 HTML tag value
    char *text;
};

struct CdsAction {
    uint32_t kind;
    char *destination;
    char *source;
    uint32_t destinationType;
    uint32_t sourceType;
    uint32_t trigger;
    HC_ClientList rvalue;
};

struct CdsPoint {
    int16_t x;
    int16_t y;
};

struct CdsPlaceholder {
    char *value;
    char *name;
    int32_t depth;
};

struct CdsEnumEntry {
    int32_t value;
    char *text;
};

struct CdsEnum {
    char *name;
    HC_ClientList entries; // CdsEnumEntry
};

extern HC_ClientList gPlaceholderList;
extern HC_ClientList gEnumList;

// The most operands an operator word may claim.
constexpr int CDS_MAX_OPERANDS = 64;

int CDS_addExpressionEntry(HC_ClientList *list, const char *text, uint32_t type);
// As above; an operator (102) beginning with "MOD" is stored as "%".
int addExpressionEntry(HC_ClientList *list, const char *text, uint32_t type);
void CDS_resetExpression(HC_ClientList *list);
int CDS_getConditionType(const char *text);
int isConditionOperator(const char *text);
// The number in "(n)" after the word's first character, 1..64; 2 without.
int CDS_getNumberOfOperands(const char *text);
int CDS_numberOfActionsForExpression(const HC_ClientList *list);
int CDS_addActionToList(HC_ClientList *list, uint32_t kind, uint32_t destinationType, const char *destination,
                        uint32_t sourceType, const char *source, uint32_t trigger);
void CDS_resetActionList(HC_ClientList *list);
int CDS_addPointToList(HC_ClientList *list, int x, int y);
void CDS_resetPointsList(HC_ClientList *list);
int CDS_transformPolygonlistToBezierlist(HC_ClientList *list, int step);
// Unmasks in place: '|' (or the two-byte section sign under the old space
// mask) around a blank, '<' or '>', and a doubled mask.
void removePipes(char *text);
void v_takeoutPath(char **text);
// Replaces "$name$" placeholders of a 250-byte text in place.
void v_fillInPlaceholderContent(char *text, int depth);
// Forgets the placeholders (every conversion starts without).
void CDS_initPlaceholderList(void);
int CDS_addPlaceholder(const char *name, const char *value, int depth);
void CDS_initEnumList(void);
// Position of the fourth comma of a description with an enumeration, else 0.
int CDS_addEnum(const char *name, const char *description);
const CdsEnum *CDS_findEnum(const char *name);
