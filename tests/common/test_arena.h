// An allocator for containers that never give memory back: exact-size
// blocks filled with garbage (so a missing terminator, a missing zero-fill or
// a write past a block shows, under AddressSanitizer too), released after the
// test, with injectable failure.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace arena {

inline std::vector<std::unique_ptr<char[]>> blocks;
inline std::vector<size_t> sizes; // every request, failed ones included
inline int allocsLeft = -1;       // negative: never fail

inline void *alloc(size_t n) {
    sizes.push_back(n);
    if (allocsLeft == 0) return nullptr;
    if (allocsLeft > 0) --allocsLeft;
    blocks.emplace_back(new char[n]);
    std::memset(blocks.back().get(), 'Z', n);
    return blocks.back().get();
}

inline void reset() {
    blocks.clear();
    sizes.clear();
    allocsLeft = -1;
}

} // namespace arena
