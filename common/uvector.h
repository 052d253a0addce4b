// List-vector: a counted linked list of caller-owned element pointers with a
// cursor (UEnumeration) and a table of ten checkpoint nodes for indexed access.
// The vector owns its nodes, never its elements. The server build links its
// nodes one way only and allocates them through SCADA_Alloc/SCADA_Free.
#pragma once

#include <cstddef>
#include <cstdint>

struct UVectorNode {
    void *element;
    UVectorNode *next;
#ifndef VARN_SERVER_BUILD
    UVectorNode *prev;
#endif
};

typedef void *(*UVectorAllocFun)(size_t size);
typedef void (*UVectorReleaseFun)(void *node);
typedef void (*UVectorElementFun)(void *element);

enum { UVECTOR_CHECKPOINTS = 10 };

// Field order is relied upon by the editor library: count first.
struct UVector {
    int32_t count;
    UVectorAllocFun alloc;
    UVectorReleaseFun release; // null: removed nodes are only unlinked
    UVectorNode *head;
    UVectorNode *tail;
    UVectorNode *checkpointNode[UVECTOR_CHECKPOINTS];
    int32_t checkpointIndex[UVECTOR_CHECKPOINTS];
    // 1 while the checkpoints match the nodes; every change that does not
    // rebuild them clears it, so V_elementAtExt never follows a stale node.
    int32_t checkpointsValid;
};

// The node whose element the next step returns; null once the walk is over.
typedef UVectorNode *UEnumeration;

// --- creation and settings ---
void V_init(UVector *v);
void V_setMemoryFun(UVector *v, UVectorAllocFun alloc, UVectorReleaseFun release);
int V_size(const UVector *v);
int V_isEmpty(const UVector *v);

// --- adding (the new node, or null) ---
UVectorNode *V_addElement(UVector *v, void *e);
UVectorNode *V_insertElementAt(UVector *v, void *e, int i);
UVectorNode *V_insertElementAfterEnumPos(UVector *v, UEnumeration *cursor, void *e);

// --- reading ---
void *V_firstElement(const UVector *v);
void *V_lastElement(const UVector *v);
void *V_elementAt(const UVector *v, int i);
void *V_elementAtExt(const UVector *v, int i);

// --- removing ---
void *V_removeElement(UVector *v, void *e);
void *V_removeElementAt(UVector *v, int i);
void V_removeAllElements(UVector *v, UVectorElementFun elementFree);
void *V_moveToTail(UVector *v, void *e);

// --- indexed upkeep: the plain operation, then the checkpoints rebuilt ---
UVectorNode *V_insertElementAtExt(UVector *v, void *e, int i);
void *V_removeElementExt(UVector *v, void *e);

// --- enumeration ---
void V_elements(const UVector *v, UEnumeration *cursor);
int ENUM_hasMoreElements(const UEnumeration *cursor);
void *ENUM_nextElement(UEnumeration *cursor);
void *ENUM_peekElement(const UEnumeration *cursor);
#ifndef VARN_SERVER_BUILD
void V_r_elements(const UVector *v, UEnumeration *cursor);
void *ENUM_prevElement(UEnumeration *cursor);
#endif
// Exchanges the elements of two nodes (cursor values), e.g. while sorting.
void V_swap(UVectorNode *a, UVectorNode *b);
