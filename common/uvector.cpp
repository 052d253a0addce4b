// List-vector and its enumeration.
#include "common/uvector.h"

#include <cstdint>
#include <cstdlib>

#ifdef VARN_SERVER_BUILD
#include "common/services.h"
#endif

namespace {

#ifdef VARN_SERVER_BUILD
// Keeps element pointers in a linked list with a count, both ends and an optional index of
// checkpoint nodes. Additions get a node from newNode and join it with linkAfter; single removals
// find the node and its predecessor, then call unlink and releaseNode. Both linkAfter and unlink
// update count and tail and clear the checkpoint flag, which the Ext operations set again by
// rebuilding. V_init must come before other use of a vector. An enumeration cursor is a bare node
// pointer, so it must not be used after its node is released.
void *defaultAlloc(size_t size) { return SCADA_Alloc(size); }
void defaultRelease(void *node) { SCADA_Free(node); }
#else
void *defaultAlloc(size_t size) { return std::malloc(size); }
void defaultRelease(void *node) { std::free(node); }
#endif

void invalidateCheckpoints(UVector *v) { v->checkpointsValid = 0; }

UVectorNode *newNode(UVector *v, void *e) {
    if (v->alloc == nullptr) return nullptr;
    auto *node = static_cast<UVectorNode *>(v->alloc(sizeof(UVectorNode)));
    if (node == nullptr) return nullptr;
    node->element = e;
    node->next = nullptr;
#ifndef VARN_SERVER_BUILD
    node->prev = nullptr;
#endif
    return node;
}

void releaseNode(UVector *v, UVectorNode *node) {
    if (v->release != nullptr) v->release(node);
}

// Links node after `after`, or at the head when `after` is null.
void linkAfter(UVector *v, UVectorNode *after, UVectorNode *node) {
    if (after == nullptr) {
        node->next = v->head;
#ifndef VARN_SERVER_BUILD
        node->prev = nullptr;
        if (v->head != nullptr) v->head->prev = node;
#endif
        v->head = node;
        if (v->tail == nullptr) v->tail = node;
    } else {
        node->next = after->next;
#ifndef VARN_SERVER_BUILD
        node->prev = after;
        if (after->next != nullptr) after->next->prev = node;
#endif
        after->next = node;
        if (v->tail == after) v->tail = node;
    }
    ++v->count;
    invalidateCheckpoints(v);
}

// Unlinks node, whose predecessor is `before` (null for the head); the node
// is not released.
void unlink(UVector *v, UVectorNode *before, UVectorNode *node) {
    if (before == nullptr)
        v->head = node->next;
    else
        before->next = node->next;
#ifndef VARN_SERVER_BUILD
    // When the head goes, before is null, which is what the new head's prev must be.
    if (node->next != nullptr) node->next->prev = before;
    node->prev = nullptr;
#endif
    // Removing the only node leaves tail null, matching the null head.
    if (v->tail == node) v->tail = before;
    node->next = nullptr;
    --v->count;
    invalidateCheckpoints(v);
}

// The first node holding e and its predecessor.
UVectorNode *findNode(const UVector *v, const void *e, UVectorNode **before) {
    UVectorNode *prev = nullptr;
    // Compares the pointers, not what they point to; with duplicates the node nearest the head
    // wins.
    for (UVectorNode *n = v->head; n != nullptr; prev = n, n = n->next) {
        if (n->element == e) {
            *before = prev;
            return n;
        }
    }
    *before = nullptr;
    return nullptr;
}

// The node at position i (0 <= i < count) and its predecessor.
UVectorNode *nodeAt(const UVector *v, int i, UVectorNode **before) {
    UVectorNode *prev = nullptr;
    UVectorNode *n = v->head;
    for (int j = 0; j < i && n != nullptr; ++j) {
        prev = n;
        n = n->next;
    }
    *before = prev;
    return n;
}

// One more than the number of checkpoints, as that many stops cut the list into one more part.
int checkpointSlots(int n) { return (n < UVECTOR_CHECKPOINTS ? n : UVECTOR_CHECKPOINTS) + 1; }

// With m = min(n, 10) + 1 the checkpoints sit at floor((k + 1) * n / m).
void rebuildCheckpoints(UVector *v) {
    const int n = v->count;
    if (n < 1) {
        invalidateCheckpoints(v);
        return;
    }
    // Held in 64 bits so that the products with n or an index cannot overflow an int.
    const int64_t m = checkpointSlots(n);
    int k = 0;
    int j = 0;
    for (UVectorNode *node = v->head; node != nullptr && k < UVECTOR_CHECKPOINTS; node = node->next, ++j) {
        // For n = 25, m is 11 and the stops are 2, 4, 6, 9, 11, 13, 15, 18, 20 and 22; for n = 3,
        // m is 4 and they are 0, 1 and 2. The stops strictly increase, so one comparison per node
        // finds them all.
        if (j == static_cast<int>((k + 1) * static_cast<int64_t>(n) / m)) {
            v->checkpointNode[k] = node;
            v->checkpointIndex[k] = j;
            ++k;
        }
    }
    // Valid only when all m - 1 stops were placed, because V_elementAtExt may pick any of them.
    v->checkpointsValid = (k == m - 1) ? 1 : 0;
}

UVectorNode *walk(UVectorNode *from, int steps) {
    while (from != nullptr && steps-- > 0) from = from->next;
    return from;
}

} // namespace

// Overwrites head and tail without releasing nodes, so it is for a new or already emptied vector.
// The checkpoint tables stay unset, as they are read only while the flag is 1.
void V_init(UVector *v) {
    if (v == nullptr) return;
    v->count = 0;
    v->head = nullptr;
    v->tail = nullptr;
    v->alloc = defaultAlloc;
    v->release = defaultRelease;
    invalidateCheckpoints(v);
}

// Nodes already in the vector will go to the new release function, so change the pair while the
// vector is empty. A null alloc makes each addition fail.
void V_setMemoryFun(UVector *v, UVectorAllocFun alloc, UVectorReleaseFun release) {
    if (v == nullptr) return;
    v->alloc = alloc;
    v->release = release;
}

int V_size(const UVector *v) { return v != nullptr ? v->count : 0; }

int V_isEmpty(const UVector *v) { return V_size(v) == 0 ? 1 : 0; }

UVectorNode *V_addElement(UVector *v, void *e) {
    if (v == nullptr) return nullptr;
    UVectorNode *node = newNode(v, e);
    if (node != nullptr) linkAfter(v, v->tail, node);
    return node;
}

// Positions out of range are clamped: 0 or less inserts at the head, count or more appends.
UVectorNode *V_insertElementAt(UVector *v, void *e, int i) {
    if (v == nullptr) return nullptr;
    UVectorNode *node = newNode(v, e);
    if (node == nullptr) return nullptr;
    if (i <= 0 || v->count == 0) {
        linkAfter(v, nullptr, node);
    } else if (i >= v->count) {
        linkAfter(v, v->tail, node);
    } else {
        UVectorNode *before = nullptr;
        // Only the predecessor is wanted: inserting at 1 in A, B, C yields A, and the new node
        // lands between A and B.
        nodeAt(v, i, &before);
        linkAfter(v, before, node);
    }
    return node;
}

UVectorNode *V_insertElementAfterEnumPos(UVector *v, UEnumeration *cursor, void *e) {
    if (v == nullptr || cursor == nullptr) return nullptr;
#ifdef VARN_SERVER_BUILD
    if (e == nullptr) return nullptr;
#endif
    UVectorNode *at = *cursor;
    UVectorNode *node = newNode(v, e);
    if (node == nullptr) return nullptr;
    // A null cursor puts the node at the head, whether the vector is empty or the walk is over;
    // otherwise it goes right after the cursor's node. The cursor itself does not move.
    if (at == v->tail || (at == nullptr && v->count == 0))
        linkAfter(v, v->tail, node);
    else if (at == nullptr)
        linkAfter(v, nullptr, node);
    else
        linkAfter(v, at, node);
    return node;
}

void *V_firstElement(const UVector *v) {
    return v != nullptr && v->head != nullptr ? v->head->element : nullptr;
}

void *V_lastElement(const UVector *v) {
    return v != nullptr && v->tail != nullptr ? v->tail->element : nullptr;
}

void *V_elementAt(const UVector *v, int i) {
    if (v == nullptr || i < 0 || i >= v->count) return nullptr;
    UVectorNode *node = walk(v->head, i);
    return node != nullptr ? node->element : nullptr;
}

// Gives the same answer as V_elementAt but starts at the nearest checkpoint at or before i when
// the table is valid, else at the head.
void *V_elementAtExt(const UVector *v, int i) {
    if (v == nullptr || i < 0 || i >= v->count) return nullptr;
    const int n = v->count;
    UVectorNode *from = v->head;
    int steps = i;
    if (v->checkpointsValid) {
        const int64_t m = checkpointSlots(n);
        // For n = 25 and i = 12, c is 12 * 11 / 25 = 5, so the walk starts at stop 4, index 11,
        // and takes one step instead of twelve. As i is below n, c stays below m and c - 1 within
        // the table; c = 0 means that i lies before the first nonzero stop.
        const int c = static_cast<int>(static_cast<int64_t>(i) * m / n);
        if (c >= 1 && v->checkpointIndex[c - 1] <= i) {
            from = v->checkpointNode[c - 1];
            steps = i - v->checkpointIndex[c - 1];
        }
    }
    UVectorNode *node = walk(from, steps);
    return node != nullptr ? node->element : nullptr;
}

void *V_removeElement(UVector *v, void *e) {
    if (v == nullptr || v->count == 0) return nullptr;
    UVectorNode *before = nullptr;
    UVectorNode *node = findNode(v, e, &before);
    if (node == nullptr) return nullptr;
    unlink(v, before, node);
    releaseNode(v, node);
    return e;
}

void *V_removeElementAt(UVector *v, int i) {
    if (v == nullptr || i < 0 || i >= v->count) return nullptr;
    UVectorNode *before = nullptr;
    UVectorNode *node = nodeAt(v, i, &before);
    if (node == nullptr) return nullptr;
    // Read before releaseNode, after which the node may be gone.
    void *e = node->element;
    unlink(v, before, node);
    releaseNode(v, node);
    return e;
}

// Passes each non-null element to elementFree, when given, before its node is released. Without
// elementFree the elements stay with the caller.
void V_removeAllElements(UVector *v, UVectorElementFun elementFree) {
    if (v == nullptr) return;
    while (v->head != nullptr) {
        UVectorNode *node = v->head;
        if (node->element != nullptr) {
            if (elementFree != nullptr) elementFree(node->element);
            node->element = nullptr;
        }
        // The head moves on first, since next cannot be read from a released node.
        v->head = node->next;
        releaseNode(v, node);
    }
    v->count = 0;
    v->tail = nullptr;
    invalidateCheckpoints(v);
}

void *V_moveToTail(UVector *v, void *e) {
    if (v == nullptr) return nullptr;
    // The count test comes first: with two or more nodes tail cannot be null. If the tail already
    // holds e, an earlier duplicate stays where it is.
    if (v->count < 2 || v->tail->element == e) {
        // Nothing moves; a vector that does not hold e still answers null.
        UVectorNode *before = nullptr;
        return findNode(v, e, &before) != nullptr ? e : nullptr;
    }
    UVectorNode *before = nullptr;
    UVectorNode *node = findNode(v, e, &before);
    if (node == nullptr) return nullptr;
    // The same node is relinked, so no allocation can fail and pointers to it stay good. It is not
    // the tail, so the vector still has one to append to.
    unlink(v, before, node);
    linkAfter(v, v->tail, node);
    return e;
}

UVectorNode *V_insertElementAtExt(UVector *v, void *e, int i) {
    if (v == nullptr) return nullptr;
#ifdef VARN_SERVER_BUILD
    if (e == nullptr) return nullptr;
#endif
    UVectorNode *node = V_insertElementAt(v, e, i);
    // A rebuild walks most of the list on each call, which pays off when many indexed reads
    // follow.
    if (v->count >= 1) rebuildCheckpoints(v);
    return node;
}

void *V_removeElementExt(UVector *v, void *e) {
    if (v == nullptr) return nullptr;
#ifdef VARN_SERVER_BUILD
    if (e == nullptr) return nullptr;
#endif
    void *removed = V_removeElement(v, e);
    // When the last node went, unlink has already cleared the flag, so an empty vector needs no
    // rebuild.
    if (v->count >= 1) rebuildCheckpoints(v);
    return removed;
}

void V_elements(const UVector *v, UEnumeration *cursor) {
    if (cursor == nullptr) return;
    *cursor = v != nullptr ? v->head : nullptr;
}

int ENUM_hasMoreElements(const UEnumeration *cursor) {
    return cursor != nullptr && *cursor != nullptr ? 1 : 0;
}

// The cursor moves on before the element is returned, so the caller may remove that element
// without losing its place. A stored null looks like the end; ENUM_hasMoreElements tells them
// apart.
void *ENUM_nextElement(UEnumeration *cursor) {
    if (cursor == nullptr || *cursor == nullptr) return nullptr;
    UVectorNode *node = *cursor;
    *cursor = node->next;
    return node->element;
}

void *ENUM_peekElement(const UEnumeration *cursor) {
    if (cursor == nullptr || *cursor == nullptr) return nullptr;
    return (*cursor)->element;
}

#ifndef VARN_SERVER_BUILD
void V_r_elements(const UVector *v, UEnumeration *cursor) {
    if (cursor == nullptr) return;
    *cursor = v != nullptr ? v->tail : nullptr;
}

// Steps toward the head. On A, B, C from the tail it returns C and leaves the cursor on B, so
// ENUM_nextElement would then return B.
void *ENUM_prevElement(UEnumeration *cursor) {
    if (cursor == nullptr || *cursor == nullptr) return nullptr;
    UVectorNode *node = *cursor;
    *cursor = node->prev;
    return node->element;
}
#endif

// The nodes keep their places, so links, cursors and checkpoints all remain valid, even if the two
// nodes belong to different vectors.
void V_swap(UVectorNode *a, UVectorNode *b) {
    if (a == nullptr || b == nullptr) return;
    void *e = a->element;
    a->element = b->element;
    b->element = e;
}
