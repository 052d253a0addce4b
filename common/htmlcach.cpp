// Cell list and name-and-value pairs.
#include "common/htmlcach.h"

#include "common/services.h"
#include "common/stringcmp.h"

#include <climits>

// Empties the list by forgetting its cells, without releasing them. Run it before the first
// append, because appending trusts tail to be null or a valid cell.
HC_ClientList *HC_Init_Heap(HC_ClientList *list) {
    if (list == nullptr) return nullptr;
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
    return list;
}

uint32_t HC_ClientEntries_Add(HC_ClientList *list, void *data) {
    if (list == nullptr) return 0;
    auto *cell = static_cast<HC_Cell *>(MU_alloc2(sizeof(HC_Cell)));
    if (cell == nullptr) return 0;
    return HC_ClientEntries_Add_ObjSonPtr(list, data, cell);
}

// The tail pointer lets an append finish without walking the list. The cell must not already be
// linked anywhere: its next is overwritten, which would cut off the cells behind it. It is not
// copied, so it has to live as long as the list.
uint32_t HC_ClientEntries_Add_ObjSonPtr(HC_ClientList *list, void *data, HC_Cell *cell) {
    if (list == nullptr || cell == nullptr) return 0;
    cell->data = data;
    cell->next = nullptr;
    if (list->tail != nullptr)
        list->tail->next = cell;
    else
        list->head = cell;
    list->tail = cell;
    // The new count is also the 1-based position, so the data just added is found again at index
    // count - 1.
    return ++list->count;
}

// Walks from the head, so the cost grows with n. An n at or beyond the count runs off the end and
// gives null.
HC_Cell *HC_ClientEntries_GetCell(const HC_ClientList *list, int n) {
    if (list == nullptr || n < 0) return nullptr;
    HC_Cell *cell = list->head;
    while (cell != nullptr && n-- > 0) cell = cell->next;
    return cell;
}

// A null answer is ambiguous: there is no such cell, or the cell holds null data.
void *HC_ClientEntries_GetData(const HC_ClientList *list, int n) {
    HC_Cell *cell = HC_ClientEntries_GetCell(list, n);
    return cell != nullptr ? cell->data : nullptr;
}

#ifdef VARN_SERVER_BUILD
void *HC_ClientEntries_Get(const HC_ClientList *list, int n) { return HC_ClientEntries_GetData(list, n); }
#endif

namespace {
// A terminated copy of text in size bytes from alloc; null when it fails.
char *copyInto(HC_AllocFun alloc, const char *text, int size) {
    auto *copy = static_cast<char *>(alloc(static_cast<size_t>(size)));
    if (copy == nullptr) return nullptr;
    // Terminated first, so a null text yields an empty string.
    copy[0] = '\0';
    if (text != nullptr) safe_strncpy(copy, text, size);
    return copy;
}
} // namespace

HC_NameValue *HC_mvCreateNew(HC_AllocFun alloc, const char *name, int nameSize, const char *value, int valueLen,
                             int withValue) {
    if (alloc == nullptr || nameSize < 1) return nullptr;
    int valueSize = 0;
    if (withValue) {
        // INT_MAX is refused because adding 1 for the terminator would overflow. A valueLen of 5
        // takes 6 bytes, 0 takes 1 and -1 takes 256.
        if (valueLen < -1 || valueLen == INT_MAX) return nullptr;
        valueSize = valueLen == -1 ? 256 : valueLen + 1;
    }
    auto *pair = static_cast<HC_NameValue *>(alloc(sizeof(HC_NameValue)));
    if (pair == nullptr) return nullptr;
    pair->name = nullptr;
    pair->value = nullptr;
    pair->name = copyInto(alloc, name, nameSize);
    // Blocks already taken from alloc are not given back on failure.
    if (pair->name == nullptr) return nullptr;
    if (withValue) {
        pair->value = copyInto(alloc, value, valueSize);
        if (pair->value == nullptr) return nullptr;
    }
    return pair;
}

HC_NameValue *HC_mCreateNew(HC_AllocFun alloc, const char *name, int nameSize, const char *value, int valueLen) {
    return HC_mvCreateNew(alloc, name, nameSize, value, valueLen, 1);
}

HC_NameValue *HC_CreateNew(const char *name, int nameSize, const char *value, int valueLen) {
    return HC_mCreateNew(MU_alloc2, name, nameSize, value, valueLen);
}
