// Ordered string map.
#include "server/core/txmap.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Maps are never destroyed; a plain array (never torn down at exit) keeps
// them reachable.
txmap *g_maps[16];
int g_mapCount;

// Hands out the next slot and returns null once all 16 are taken, so a new case that needs more
// maps has to enlarge the array.
txmap *newMap() {
    if (g_mapCount == 16) return nullptr;
    return g_maps[g_mapCount++] = txmap_create();
}

// Only the addresses of these serve as values; the numbers in them are not read.
int g_values[8];

// Entries are reached by their place in the sorted order, not the order of insertion. An index
// outside the range or a null map gives null rather than an error message.
TEST(TxMap, KeysInByteOrder) {
    fake::reset();
    txmap *m = newMap();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(txmap_size(m), 0u);
    txmap_put(m, "b", &g_values[1]);
    txmap_put(m, "a", &g_values[0]);
    txmap_put(m, "c", &g_values[2]);
    EXPECT_EQ(txmap_size(m), 3u);
    const char *keys[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(txmap_getTxKeyAtIndex(m, i), keys[i]);
        EXPECT_EQ(txmap_getTxValuePtrAtIndex(m, i), &g_values[i]);
    }
    EXPECT_EQ(txmap_getTxKeyAtIndex(m, 3), nullptr);
    EXPECT_EQ(txmap_getTxValuePtrAtIndex(m, 3), nullptr);
    EXPECT_EQ(txmap_getTxKeyAtIndex(m, -1), nullptr);
    EXPECT_EQ(txmap_getTxKeyAtIndex(nullptr, 0), nullptr);
    EXPECT_EQ(txmap_getTxValuePtrAtIndex(nullptr, 0), nullptr);
    // Bytes compare unsigned: upper case first, a UTF-8 letter last.
    txmap_put(m, "\xc3\xa4", &g_values[3]);
    txmap_put(m, "B", &g_values[4]);
    // The order is now B (0x42), a, b, c, then 0xC3. Compared as signed bytes, 0xC3 would be
    // negative and come first.
    EXPECT_STREQ(txmap_getTxKeyAtIndex(m, 0), "B");
    EXPECT_STREQ(txmap_getTxKeyAtIndex(m, 4), "\xc3\xa4");
    EXPECT_EQ(fake::errorText(), "");
}

// The two strings hold equal text at different addresses, and the key check compares addresses.
// The map thus keeps the caller's pointer from the first put, so that text must live as long as
// the entry, even after its value is replaced.
TEST(TxMap, EqualTextReplacesTheValueAndKeepsTheFirstKey) {
    txmap *m = newMap();
    std::string first = "12", second = "12";
    txmap_put(m, first.c_str(), &g_values[0]);
    txmap_put(m, second.c_str(), &g_values[1]);
    EXPECT_EQ(txmap_size(m), 1u);
    EXPECT_EQ(txmap_getTxKeyAtIndex(m, 0), first.c_str());
    EXPECT_EQ(txmap_find(m, "12"), &g_values[1]);
    EXPECT_EQ(txmap_erase(m, second.c_str()), &g_values[1]);
    EXPECT_EQ(txmap_size(m), 0u);
}

// Null keys and null values are not stored, so a null from txmap_find or txmap_erase means that
// the key is absent. The size of a null map is 0xFFFFFFFF, not 0, which a loop over the size has
// to reckon with.
TEST(TxMap, AbsentKeysAndNullArguments) {
    txmap *m = newMap();
    txmap_put(m, "a", &g_values[0]);
    EXPECT_EQ(txmap_find(m, "b"), nullptr);
    EXPECT_EQ(txmap_size(m), 1u);
    EXPECT_EQ(txmap_erase(m, "b"), nullptr);
    EXPECT_EQ(txmap_size(m), 1u);
    EXPECT_EQ(txmap_size(nullptr), 0xFFFFFFFFu);
    txmap_put(m, nullptr, &g_values[1]);
    txmap_put(m, "n", nullptr);
    txmap_put(nullptr, "a", &g_values[1]);
    EXPECT_EQ(txmap_size(m), 1u);
    EXPECT_EQ(txmap_find(m, nullptr), nullptr);
    EXPECT_EQ(txmap_find(nullptr, "a"), nullptr);
    EXPECT_EQ(txmap_erase(nullptr, "a"), nullptr);
    EXPECT_EQ(txmap_erase(m, nullptr), nullptr);
    EXPECT_EQ(txmap_erase(m, "a"), &g_values[0]);
    EXPECT_EQ(txmap_find(m, "a"), nullptr);
    txmap_put(m, "x", &g_values[0]);
    txmap_put(m, "y", &g_values[1]);
    txmap_clear(m);
    txmap_clear(nullptr);
    EXPECT_EQ(txmap_size(m), 0u);
    EXPECT_EQ(txmap_getTxKeyAtIndex(m, 0), nullptr);
}

TEST(TxMap, TrendNumbersAsKeys) {
    // The trend list keys its trends by the decimal text of the number.
    txmap *m = newMap();
    std::vector<std::string> keys;
    // All the strings are made before the first put: growing the vector would move them and leave
    // the map with dangling key and value pointers.
    for (int k = 0; k < 300; ++k) keys.push_back(std::to_string(k));
    for (auto &k : keys) txmap_put(m, k.c_str(), &k);
    EXPECT_EQ(txmap_size(m), 300u);
    // Text order, not number order: "10" follows "1" and comes before "2", and "99" is the last of
    // the 300.
    EXPECT_STREQ(txmap_getTxKeyAtIndex(m, 0), "0");
    EXPECT_STREQ(txmap_getTxKeyAtIndex(m, 1), "1");
    EXPECT_STREQ(txmap_getTxKeyAtIndex(m, 2), "10");
    EXPECT_STREQ(txmap_getTxKeyAtIndex(m, 299), "99");
    EXPECT_EQ(txmap_find(m, "250"), &keys[250]);
    for (auto &k : keys) EXPECT_EQ(txmap_erase(m, k.c_str()), &k);
    EXPECT_EQ(txmap_size(m), 0u);
}

} // namespace

// The callback returns nonzero to go on and 0 to stop. The order is "10", "2", "3"; at the second
// key the size is 2, so the walk ends before "3".
TEST(TxMap, ForEachWalksInKeyOrderUntilToldToStop) {
    txmap *m = newMap();
    for (const char *k : {"2", "10", "3"}) txmap_put(m, k, &g_values[0]);
    std::vector<std::string> seen;
    // It captures nothing, so it converts to a plain function pointer; the vector comes in through
    // the context argument instead.
    auto collect = [](const char *key, void *, void *context) {
        auto *v = static_cast<std::vector<std::string> *>(context);
        v->push_back(key);
        return v->size() < 2 ? 1 : 0;
    };
    txmap_forEach(m, collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "2"}));
    // A null map or a null callback walks nothing, so the count stays at 2.
    txmap_forEach(nullptr, collect, &seen);
    txmap_forEach(m, nullptr, &seen);
    EXPECT_EQ(seen.size(), 2u);
}
