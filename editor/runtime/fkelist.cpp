/*
 * Fills a painter's key list from an open stream: per key a flags integer, extra parameters when
 * bit 0x40 is set, then the name.
 */
#include "editor/runtime/fkelist.h"

#include "editor/runtime/teqif.h"

int FK_loadActions(int handle, char **names, int count) {
    if (count > 0 && names == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        // A vadEndOfData that changes while a record is read fails the whole list.
        const uint32_t ends = vadEndOfData;
        const int32_t flags = readMultibyteInt(handle);
        if (flags == -1 || vadEndOfData != ends) return 0;
        if ((flags & 0x40) != 0 && skipExtraParameters(handle) != 0) return 0;
        ReadUTF_Alloc(handle, &names[i], 0);
        if (names[i] == nullptr || vadEndOfData != ends) return 0;
    }
    return 1;
}
