// Fuzzed operation sequences on the list-vector (checked against a model)
// and on byte streams (checked for bounds), shared by the targets of both
// builds of the shared library.
#pragma once

#include "common/bytestream.h"
#include "common/uvector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzops {

// Calls abort directly, so a mismatch still ends the run in builds that define NDEBUG.
inline void check(bool ok) {
    if (!ok) std::abort();
}

// Each pair of bytes is one step, an operation and its argument, applied to both list and model;
// an odd last byte is ignored. The model follows an insertion only when the call reports success,
// so a refused one must leave the list unchanged.
inline void runVector(const uint8_t *data, size_t size) {
    static int pool[32];
    UVector v;
    V_init(&v);
    std::vector<void *> model;
    for (size_t at = 0; at + 1 < size; at += 2) {
        const int op = data[at] % 9;
        const int arg = data[at + 1];
        const int n = static_cast<int>(model.size());
        // Only 32 addresses exist, so duplicates occur, and removals must agree with the model on
        // the first match.
        void *e = &pool[arg % 32];
        // Ranges from -1 to n + 1. With n = 4 and arg = 13, i is 13 % 7 - 1 = 5, which the model
        // clamps to 4 for an insertion and expects a removal to answer with null.
        const int i = arg % (n + 3) - 1;
        switch (op) {
        case 0:
            if (V_insertElementAtExt(&v, e, i)) model.insert(model.begin() + std::clamp(i, 0, n), e);
            break;
        case 1:
            if (V_insertElementAt(&v, e, i)) model.insert(model.begin() + std::clamp(i, 0, n), e);
            break;
        case 2:
        case 3: {
            auto it = std::find(model.begin(), model.end(), e);
            void *got = op == 2 ? V_removeElementExt(&v, e) : V_removeElement(&v, e);
            check(got == (it != model.end() ? e : nullptr));
            if (it != model.end()) model.erase(it);
            break;
        }
        case 4: {
            void *got = V_removeElementAt(&v, i);
            check(got == (i >= 0 && i < n ? model[i] : nullptr));
            if (i >= 0 && i < n) model.erase(model.begin() + i);
            break;
        }
        case 5: {
            auto it = std::find(model.begin(), model.end(), e);
            check(V_moveToTail(&v, e) == (it != model.end() ? e : nullptr));
            // An element already at the tail stays put despite an earlier duplicate: moving a
            // leaves a, b, a unchanged but turns a, b, c into b, c, a.
            if (it != model.end() && model.back() != e) std::rotate(it, it + 1, model.end());
            break;
        }
        case 6:
        case 7: {
            // Cursor at position p (null past the end): swap with the head,
            // or insert after it.
            const int p = arg % (n + 1);
            UEnumeration c;
            V_elements(&v, &c);
            for (int k = 0; k < p; ++k) ENUM_nextElement(&c);
            if (op == 6) {
                if (n > 0 && p < n) {
                    V_swap(c, v.head);
                    std::swap(model[p], model[0]);
                }
            } else if (V_insertElementAfterEnumPos(&v, &c, e)) {
                // A cursor past the end inserts at the front: with n = 3, p = 1 gives index 2 and
                // p = 3 gives index 0.
                model.insert(model.begin() + (p == n ? 0 : p + 1), e);
            }
            break;
        }
        case 8:
            if (V_addElement(&v, e)) model.push_back(e);
            break;
        }
        check(V_size(&v) == static_cast<int>(model.size()));
        check(V_lastElement(&v) == (model.empty() ? nullptr : model.back()));
        for (int k = -1; k <= static_cast<int>(model.size()); ++k) {
            void *want = k >= 0 && k < static_cast<int>(model.size()) ? model[k] : nullptr;
            check(V_elementAtExt(&v, k) == want);
        }
    }
    V_removeAllElements(&v, nullptr);
}

inline void runStreams(const uint8_t *data, size_t size) {
    if (size < 2) return;
    const int capacity = data[0] % 32;
    // The extra byte is a guard behind the capacity, checked after each step.
    std::vector<unsigned char> out(static_cast<size_t>(capacity) + 1, 0xEE);
    ByteStreamOut o;
    BSO_init(&o, out.data(), capacity, data[1] & 1);
    ByteStreamIn in;
    BSI_init(&in, data, static_cast<uint32_t>(size), data[1] & 2);
    char text[8] = {};
    for (size_t at = 2; at < size; ++at) {
        // The low three bits choose the operation and the upper five give arg, 0 to 31: 0x5B is
        // operation 3 with arg 11.
        const int arg = data[at] >> 3;
        switch (data[at] & 7) {
        case 0: BSO_appendUINT8(&o, BSI_readUINT8(&in)); break;
        case 1: BSO_appendUINT16(&o, BSI_readUINT16(&in)); break;
        case 2: BSO_appendUINT32(&o, BSI_readUINT32(&in)); break;
        case 3: BSO_appendStream(&o, data, std::min<int>(arg, static_cast<int>(size))); break;
        case 4:
            // Neither this loop nor the read in case 7 reaches text[7], so the string stays
            // terminated.
            for (int k = 0; k < 7; ++k) text[k] = k < arg % 8 ? 'a' : '\0';
            BSO_appendString(&o, text, arg & 1);
            break;
        case 5: BSO_skip(&o, arg - 8); break;
        // The product wraps at 32 bits: arg 15 skips 0xF0000000 bytes, arg 16 skips 0.
        case 6: BSI_skip(&in, static_cast<uint32_t>(arg) * 0x10000000u); break;
        case 7: BSI_readStream(&in, text, static_cast<uint32_t>(arg % 8)); break;
        }
        check(BSO_getLength(&o) >= 0 && BSO_getLength(&o) <= capacity);
        check(out[static_cast<size_t>(capacity)] == 0xEE);
    }
}

inline int run(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        runVector(data + 1, size - 1);
    else
        runStreams(data + 1, size - 1);
    return 0;
}

} // namespace fuzzops
