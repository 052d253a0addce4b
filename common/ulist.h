// Singly linked list of 32-bit values with head and tail; links come one by
// one from the image-memory allocator and go back to it. Editor library
// build only.
#pragma once

#include <cstdint>

struct UListLink {
    int32_t value;
    UListLink *next;
};

struct UList {
    UListLink *head; // both null when empty
    UListLink *tail;
};

void InitList(UList *list);
int ListEmpty(UList list);
UListLink *AllocateLink(void);
void FreeLink(UList *list, UListLink *link);
UListLink *PrepareLink(UList *list, int32_t value);
// Inserts link after prev, or at the head when prev is null.
void InsertLink(UList *list, UListLink *prev, UListLink *link);
// Unlinks and frees the link after prev, or the head when prev is null.
void DeleteLink(UList *list, UListLink *prev);
int AddToHead(UList *list, int32_t value);
int AddToTail(UList *list, int32_t value);
int DeleteFromHeadOfList(UList *list);
UList *DeleteAllLinkOfList(UList *list);
int32_t GetHeadOfList(UList list);
int32_t GetTailOfList(UList list);
int SeekLink(UList list, UListLink **found, int32_t value);
int32_t GetNextElement(UList list, int32_t value);
