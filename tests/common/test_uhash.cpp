// Hash table (editor library build only).
#ifndef VARN_SERVER_BUILD

#include "common/uhash.h"
#include "support/fake_services.h"
#include "test_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks a fixed-size hash table that maps copied string keys to opaque pointers and resolves
// clashes by probing the following slots. Tests build a table with HSH_init on the arena
// allocator, drive it through HSH_add and HSH_lookup, and then read the slot array and counters
// directly. No test frees its table, so the arena is reset around each one. The arena's allocsLeft
// budget says how many more allocations succeed, which lets a test fail the header, the slot array
// or a key copy.
class UHashTest : public ::testing::Test {
public:
    // InitTakesHeaderAndZeroedSlots ends with an allocation budget of 0, so later tests rely on
    // this reset to be able to allocate again.
    void SetUp() override {
        fake::reset();
        arena::reset();
    }
    void TearDown() override { arena::reset(); }
};

// Turns a small number into a pointer that is compared but never dereferenced. Callers pass 1 or
// more, because val(0) would look like the null that signals failure.
void *val(int k) { return reinterpret_cast<void *>(static_cast<intptr_t>(k)); }

TEST_F(UHashTest, RecordLayout) {
    EXPECT_EQ(offsetof(HshSlot, used), 0u);
    EXPECT_LT(offsetof(HshSlot, key), offsetof(HshSlot, value));
    EXPECT_EQ(offsetof(HshTable, slotCount), 0u);
}

TEST_F(UHashTest, HashKeys) {
    struct Row {
        uint32_t slots;
        const char *key;
        uint32_t slot;
    };
    const Row rows[] = {
        {1000, "a", 279}, {1000, "ab", 723}, {1000, "abcd", 503}, {1000, "abcde", 993},
        {50000, "MessageBoxCO", 3479}, {1000, "", 0}, {7, "", 0}, {50000, "", 0},
    };
    for (const Row &r : rows) {
        HshTable *t = HSH_init(r.slots, arena::alloc);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(HSH_computeHashkey(t, r.key), r.slot) << r.key << " in " << r.slots;
    }
    // Slot 0 is also the valid result for an empty key, so the return value alone does not reveal
    // a null table.
    EXPECT_EQ(HSH_computeHashkey(nullptr, "a"), 0u);
    // Bytes above 0x7F count as unsigned and keep the slot in range.
    HshTable *t = HSH_init(1000, arena::alloc);
    EXPECT_LT(HSH_computeHashkey(t, "\xff\xfe\x80zz\xc3\xa4"), 1000u);
}

TEST_F(UHashTest, InitTakesHeaderAndZeroedSlots) {
    HshTable *t = HSH_init(5, arena::alloc);
    ASSERT_NE(t, nullptr);
    // Exactly two requests, header first and slot array second; the budgets of 1 and 0 below
    // depend on that order.
    EXPECT_EQ(arena::sizes, std::vector<size_t>({sizeof(HshTable), 5 * sizeof(HshSlot)}));
    EXPECT_EQ(t->slotCount, 5u);
    EXPECT_EQ(t->entryCount, 0u);
    EXPECT_EQ(t->collisions, 0u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t->slots[i].used, 0);
        EXPECT_EQ(t->slots[i].key, nullptr);
    }
    // With a budget of 1 the header is granted and the slot array refused, and init must still
    // return null rather than a half-built table.
    arena::allocsLeft = 1;
    EXPECT_EQ(HSH_init(5, arena::alloc), nullptr);
    arena::allocsLeft = 0;
    EXPECT_EQ(HSH_init(5, arena::alloc), nullptr);
    EXPECT_EQ(HSH_init(5, nullptr), nullptr);
}

TEST_F(UHashTest, AddAndLookup) {
    HshTable *t = HSH_init(1000, arena::alloc);
    char key[] = "Container1";
    EXPECT_EQ(HSH_add(t, key, val(1)), val(1));
    key[0] = 'X'; // the table holds its own copy
    EXPECT_EQ(HSH_lookup(t, "Container1"), val(1));
    EXPECT_EQ(HSH_lookup(t, key), nullptr);
    EXPECT_EQ(HSH_add(t, "Container1", val(2)), val(1)); // previous value
    EXPECT_EQ(HSH_lookup(t, "Container1"), val(2));
    EXPECT_EQ(t->entryCount, 1u);
    EXPECT_EQ(HSH_lookup(t, "container1"), nullptr);
    // The empty string is an ordinary key that takes its own entry, unlike the null key refused
    // below.
    EXPECT_EQ(HSH_add(t, "", val(3)), val(3));
    EXPECT_EQ(HSH_lookup(t, ""), val(3));
    EXPECT_EQ(t->entryCount, 2u);

    EXPECT_EQ(HSH_add(nullptr, "a", val(1)), nullptr);
    EXPECT_EQ(HSH_lookup(nullptr, "a"), nullptr);
    EXPECT_EQ(HSH_add(t, nullptr, val(1)), nullptr);
    EXPECT_EQ(HSH_lookup(t, nullptr), nullptr);
    // A table of zero slots can be created, but add and lookup must return before reducing a hash
    // by the slot count, which would divide by zero.
    HshTable *empty = HSH_init(0, arena::alloc);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(HSH_add(empty, "a", val(1)), nullptr);
    EXPECT_EQ(HSH_lookup(empty, "a"), nullptr);
    EXPECT_EQ(fake::errorText(), "");
}

TEST_F(UHashTest, FullTableRefusesAFifthKey) {
    HshTable *t = HSH_init(4, arena::alloc);
    const char *keys[] = {"k1", "k2", "k3", "k4"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(HSH_add(t, keys[k], val(k + 1)), val(k + 1));
    EXPECT_EQ(HSH_add(t, "k5", val(5)), nullptr);
    EXPECT_EQ(fake::errorText(), "Failed to add object, since size of the hashtable (4) is too short!\n");
    // No free slot is left to end the probe, so a lookup for a missing key has to stop after one
    // full round.
    EXPECT_EQ(HSH_lookup(t, "k5"), nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(HSH_lookup(t, keys[k]), val(k + 1));
    EXPECT_EQ(t->entryCount, 4u);
    // A known key is still replaced in a full table.
    EXPECT_EQ(HSH_add(t, "k3", val(33)), val(3));
    EXPECT_EQ(HSH_lookup(t, "k3"), val(33));
}

TEST_F(UHashTest, ProbeWrapsFromTheLastSlotToTheFirst) {
    HshTable *t = HSH_init(1000, arena::alloc);
    // Two keys of the last slot: the second lands in slot 0.
    std::vector<std::string> last;
    // Searches for clashing keys instead of hard-coding them; the bound ends the loop if the hash
    // never yields slot 999 twice, and the assertion below then reports it.
    for (int k = 0; last.size() < 2 && k < 1000000; ++k) {
        std::string key = "key" + std::to_string(k);
        if (HSH_computeHashkey(t, key.c_str()) == 999) last.push_back(key);
    }
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(HSH_add(t, last[0].c_str(), val(1)), val(1));
    EXPECT_EQ(t->collisions, 0u);
    EXPECT_EQ(HSH_add(t, last[1].c_str(), val(2)), val(2));
    EXPECT_EQ(t->collisions, 1u);
    EXPECT_STREQ(t->slots[999].key, last[0].c_str());
    EXPECT_STREQ(t->slots[0].key, last[1].c_str());
    EXPECT_EQ(HSH_lookup(t, last[1].c_str()), val(2));
    // Replacing counts every used slot examined, the matching one too.
    EXPECT_EQ(HSH_add(t, last[1].c_str(), val(3)), val(2));
    // The first add of this key passed slot 999 (1), and the replacement examined 999 and 0 (2
    // more), giving 3. The lookup in between added nothing.
    EXPECT_EQ(t->collisions, 3u);
}

TEST_F(UHashTest, FailedKeyCopyLeavesASlotWithoutKey) {
    HshTable *t = HSH_init(1000, arena::alloc);
    arena::allocsLeft = 0;
    EXPECT_EQ(HSH_add(t, "abcd", val(7)), nullptr);
    EXPECT_EQ(fake::errorText(), "Failed to add object in the hashtable, out of memory!\n");
    // 503 is the slot of "abcd" in a table of 1000, as HashKeys shows. The slot is marked used
    // although the key copy failed, and entryCount does not include it.
    EXPECT_EQ(t->slots[503].used, 1);
    EXPECT_EQ(t->slots[503].key, nullptr);
    EXPECT_EQ(t->entryCount, 0u);
    arena::allocsLeft = -1;
    // The probe meets a used slot whose key is null and must step over it without comparing
    // strings.
    EXPECT_EQ(HSH_lookup(t, "abcd"), nullptr);
    // The key can still be added; it takes the next slot.
    EXPECT_EQ(HSH_add(t, "abcd", val(8)), val(8));
    EXPECT_STREQ(t->slots[504].key, "abcd");
    EXPECT_EQ(HSH_lookup(t, "abcd"), val(8));
}

TEST_F(UHashTest, ManyKeys) {
    HshTable *t = HSH_init(50000, arena::alloc);
    // Fills 40 percent of the slots, so long runs of clashes are exercised without reaching the
    // full-table refusal.
    for (int k = 0; k < 20000; ++k) {
        std::string key = "Container" + std::to_string(k);
        ASSERT_EQ(HSH_add(t, key.c_str(), val(k + 1)), val(k + 1));
    }
    for (int k = 0; k < 20000; ++k) {
        std::string key = "Container" + std::to_string(k);
        ASSERT_EQ(HSH_lookup(t, key.c_str()), val(k + 1));
    }
    EXPECT_EQ(t->entryCount, 20000u);
    EXPECT_EQ(HSH_lookup(t, "Container20000"), nullptr);
}

} // namespace

#endif
