// Linked value list.
#include "common/ulist.h"

#include "common/services.h"

// Keeps 32-bit values in a singly linked chain whose links are allocated and freed one at a time.
// Additions go through PrepareLink and InsertLink, removals through DeleteLink, and InsertLink and
// DeleteLink keep head and tail in step. InitList must run first; it overwrites both pointers
// without freeing links. Functions that take the list by value copy just the two pointers and read
// the same links.
void InitList(UList *list) {
    if (list == nullptr) return;
    list->head = nullptr;
    list->tail = nullptr;
}

int ListEmpty(UList list) { return list.head == nullptr ? 1 : 0; }

UListLink *AllocateLink(void) { return static_cast<UListLink *>(MU_allocVideoRam(sizeof(UListLink))); }

void FreeLink(UList *, UListLink *link) {
    if (link != nullptr) MU_freeVideoRam(link);
}

UListLink *PrepareLink(UList *, int32_t value) {
    UListLink *link = AllocateLink();
    if (link == nullptr) return nullptr;
    link->value = value;
    link->next = nullptr;
    return link;
}

void InsertLink(UList *list, UListLink *prev, UListLink *link) {
    if (list == nullptr || link == nullptr) return;
    if (prev == nullptr) {
        link->next = list->head;
        list->head = link;
    } else {
        link->next = prev->next;
        prev->next = link;
    }
    // A link without a successor is the last one; this also sets tail for the first link of an
    // empty list.
    if (link->next == nullptr) list->tail = link;
}

void DeleteLink(UList *list, UListLink *prev) {
    if (list == nullptr) return;
    UListLink *gone = prev == nullptr ? list->head : prev->next;
    if (gone == nullptr) return;
    if (prev == nullptr)
        list->head = gone->next;
    else
        prev->next = gone->next;
    // Removing the last link moves tail back to prev, which is null when the list becomes empty.
    if (list->tail == gone) list->tail = prev;
    FreeLink(list, gone);
}

int AddToHead(UList *list, int32_t value) {
    if (list == nullptr) return 0;
    UListLink *link = PrepareLink(list, value);
    if (link == nullptr) return 0;
    InsertLink(list, nullptr, link);
    return 1;
}

int AddToTail(UList *list, int32_t value) {
    if (list == nullptr) return 0;
    UListLink *link = PrepareLink(list, value);
    if (link == nullptr) return 0;
    // An empty list has a null tail, which InsertLink takes as insertion at the head.
    InsertLink(list, list->tail, link);
    return 1;
}

int DeleteFromHeadOfList(UList *list) {
    if (list == nullptr || list->head == nullptr) return 0;
    DeleteLink(list, nullptr);
    return 1;
}

UList *DeleteAllLinkOfList(UList *list) {
    if (list == nullptr) return nullptr;
    while (list->head != nullptr) DeleteLink(list, nullptr);
    return list;
}

int32_t GetHeadOfList(UList list) { return list.head != nullptr ? list.head->value : 0; }

int32_t GetTailOfList(UList list) { return list.tail != nullptr ? list.tail->value : 0; }

int SeekLink(UList list, UListLink **found, int32_t value) {
    UListLink *link = list.head;
    while (link != nullptr && link->value != value) link = link->next;
    if (found != nullptr) *found = link;
    return link != nullptr ? 1 : 0;
}

// Looks after the first match only: in 5, 7, 5, 9 the successor of 5 is 7. The answer 0 covers no
// match, a match in last place and a stored 0.
int32_t GetNextElement(UList list, int32_t value) {
    UListLink *link = nullptr;
    if (!SeekLink(list, &link, value) || link->next == nullptr) return 0;
    return link->next->value;
}
