// Cell list: a counted, singly linked list of cells holding one data pointer
// each, usually a name-and-value pair. Cells and pairs come from a bump heap
// (heap 2, or an allocator the caller names) and are never freed one by one.
#pragma once

#include <cstddef>
#include <cstdint>

struct HC_Cell {
    void *data;
    HC_Cell *next;
};

struct HC_ClientList {
    uint32_t count;
    HC_Cell *head;
    HC_Cell *tail;
};

struct HC_NameValue {
    char *name;
    char *value; // null for a pair made without a value
};

typedef void *(*HC_AllocFun)(size_t size);

HC_ClientList *HC_Init_Heap(HC_ClientList *list);
// Appends data in a cell from heap 2; the new count, or 0 when no cell could
// be taken.
uint32_t HC_ClientEntries_Add(HC_ClientList *list, void *data);
// The same with the caller's cell; 0 for a null cell.
uint32_t HC_ClientEntries_Add_ObjSonPtr(HC_ClientList *list, void *data, HC_Cell *cell);
// The cell at 0-based position n, or its data; null when there is none.
HC_Cell *HC_ClientEntries_GetCell(const HC_ClientList *list, int n);
void *HC_ClientEntries_GetData(const HC_ClientList *list, int n);
#ifdef VARN_SERVER_BUILD
void *HC_ClientEntries_Get(const HC_ClientList *list, int n);
#endif

// A pair from alloc: nameSize bytes for the name (cut to fit), and with a
// value valueLen + 1 bytes for it (256 when valueLen is -1). Null as soon as
// an allocation fails, or for a size that cannot hold a terminator.
HC_NameValue *HC_mvCreateNew(HC_AllocFun alloc, const char *name, int nameSize, const char *value, int valueLen,
                             int withValue);
HC_NameValue *HC_mCreateNew(HC_AllocFun alloc, const char *name, int nameSize, const char *value, int valueLen);
// HC_mCreateNew from heap 2.
HC_NameValue *HC_CreateNew(const char *name, int nameSize, const char *value, int valueLen);
