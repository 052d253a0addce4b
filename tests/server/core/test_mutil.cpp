// Heap 2 of the server.
#include "server/core/mutil.h"
#include "common/htmlcach.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr size_t kWord = sizeof(void *);
// The number of one-byte requests that fill the heap, since each takes a whole word: 131072 / 8 =
// 16384 with 8-byte pointers.
constexpr size_t kWords = MU_HEAP2_BYTES / kWord;

// Heap 2 is shared by the whole process, so each case starts by rewinding it. The second reset
// drops whatever MU_init2 itself reported, so the cases see only their own messages.
class Heap2Test : public ::testing::Test {
public:
    void SetUp() override {
        fake::reset();
        MU_init2();
        fake::reset();
    }
};

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// A request for 0 bytes returns the next free address and uses nothing, so it serves as a probe of
// the fill level. On a full heap it gives the address just past the end, without an error.
TEST_F(Heap2Test, FillsUpWordByWordThenRefuses) {
    EXPECT_EQ(MU_HEAP2_BYTES, 131072);
    unsigned char *first = static_cast<unsigned char *>(MU_alloc2(1));
    ASSERT_NE(first, nullptr);
    for (size_t k = 1; k < kWords; ++k) ASSERT_NE(MU_alloc2(1), nullptr) << k;
    void *end = MU_alloc2(0);
    EXPECT_EQ(addr(end), addr(first) + MU_HEAP2_BYTES);
    EXPECT_EQ(fake::errorText(), "");
    EXPECT_EQ(MU_alloc2(1), nullptr);
    EXPECT_EQ(fake::errorText(), "Out of memory of heap 2\n");
    ASSERT_EQ(fake::entries().size(), 1u);
    EXPECT_EQ(fake::entries()[0].code, 0);
    // The failed request left the heap as it was.
    EXPECT_EQ(MU_alloc2(0), end);

    // MU_init2 rewinds to the same start address, so blocks handed out earlier are given out again
    // and old pointers must be dropped.
    MU_init2();
    EXPECT_EQ(MU_alloc2(1), first);
}

// Sizes near the top of the range would wrap when rounded up to a word: with 8-byte words,
// SIZE_MAX + 7 becomes 6, which rounds down to 0. Such a request must fail rather than pass as an
// empty one.
TEST_F(Heap2Test, RequestsTooLargeForTheHeapFail) {
    void *next = MU_alloc2(0);
    for (size_t n : {size_t{MU_HEAP2_BYTES} + 1, size_t{0xFFFFFFFFu}, size_t{0xFFFFFFFDu}, SIZE_MAX, SIZE_MAX - 2}) {
        fake::reset();
        EXPECT_EQ(MU_alloc2(n), nullptr) << n;
        EXPECT_EQ(fake::errorText(), "Out of memory of heap 2\n");
    }
    EXPECT_EQ(MU_alloc2(0), next);
    EXPECT_NE(MU_alloc2(MU_HEAP2_BYTES), nullptr);
    EXPECT_EQ(MU_alloc2(1), nullptr);
}

TEST_F(Heap2Test, BlocksAreWholeZeroedWords) {
    unsigned char *a = static_cast<unsigned char *>(MU_alloc2(1));
    unsigned char *b = static_cast<unsigned char *>(MU_alloc2(1));
    EXPECT_EQ(addr(b) - addr(a), kWord);
    EXPECT_EQ(addr(a) % alignof(void *), 0u);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(b[0], 0);
    unsigned char *c = static_cast<unsigned char *>(MU_alloc2(5));
    unsigned char *d = static_cast<unsigned char *>(MU_alloc2(0));
    // 5 bytes take 8 with either word size: one 8-byte word or two 4-byte words.
    EXPECT_EQ(addr(d) - addr(c), 8u);
    EXPECT_EQ(MU_alloc2(1), d); // a 0-byte request used nothing

    // Dirty blocks come back zeroed, both after MU_init2 and from fresh space.
    std::memset(a, 0xFF, 3 * kWord);
    MU_init2();
    auto *again = static_cast<unsigned char *>(MU_alloc2(3 * kWord));
    EXPECT_EQ(again, a);
    for (size_t k = 0; k < 3 * kWord; ++k) EXPECT_EQ(again[k], 0) << k;

    // Blocks hold pointers.
    auto **slots = static_cast<void **>(MU_alloc2(2 * sizeof(void *)));
    slots[0] = slots;
    slots[1] = &slots;
    EXPECT_EQ(slots[0], slots);
}

TEST_F(Heap2Test, InitLogsOnlyAboveDebugLevelOne) {
    fake::setDebugLevel(1);
    MU_init2();
    EXPECT_EQ(fake::traceText(), "");
    fake::setDebugLevel(2);
    MU_init2();
    EXPECT_EQ(fake::traceText(), "Initialize heap of 128 KB\n");
}

// The data server's PPO cache: cells and pairs of the cell list on heap 2.
TEST_F(Heap2Test, CarriesTheCellList) {
    HC_ClientList cache;
    HC_Init_Heap(&cache);
    // Taken after HC_Init_Heap; the last check finds the same address after MU_init2, so setting
    // up the list took nothing from the heap.
    const size_t before = reinterpret_cast<uintptr_t>(MU_alloc2(0));
    for (int k = 0; k < 3; ++k) {
        std::string name = "obrix:OTF.v" + std::to_string(k);
        // The name length includes the closing zero: 12 characters + 1 = 13. The value length of
        // -1 leads to the 256-byte value counted below.
        HC_NameValue *pair = HC_CreateNew(name.c_str(), static_cast<int>(name.size()) + 1, "0", -1);
        ASSERT_NE(pair, nullptr);
        ASSERT_EQ(HC_ClientEntries_Add(&cache, pair), static_cast<uint32_t>(k + 1));
    }
    auto *second = static_cast<HC_NameValue *>(HC_ClientEntries_GetData(&cache, 1));
    EXPECT_STREQ(second->name, "obrix:OTF.v1");
    EXPECT_STREQ(second->value, "0");
    // Each entry: a pair, a 13-byte name, a 256-byte value and a cell, in words.
    auto words = [](size_t n) { return (n + kWord - 1) / kWord * kWord; };
    // With 8-byte words the name takes 16 bytes and the value 256. Each part is rounded by itself
    // because each is a separate request.
    const size_t each = words(sizeof(HC_NameValue)) + words(13) + words(256) + words(sizeof(HC_Cell));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MU_alloc2(0)) - before, 3 * each);
    MU_init2();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(MU_alloc2(0)), before);
}

} // namespace
