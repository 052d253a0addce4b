// Cell list and name-and-value pairs.
#include "common/htmlcach.h"
#include "support/fake_services.h"
#include "test_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the cell list and the name-and-value pairs against two recording allocators: the fake
// service heap, and arena::alloc, which is handed over as a function. SetUp resets both before it
// initialises the list, so the recorded sizes belong to the running test alone. The list tests add
// addresses of elements of items and compare pointers, so the integers themselves do not matter.
// The pair tests compare the requested block sizes and then the texts, which shows where a text is
// cut and when creation fails.
class HtmlCachTest : public ::testing::Test {
public:
    void SetUp() override {
        fake::reset();
        arena::reset();
        HC_Init_Heap(&list);
    }
    void TearDown() override { arena::reset(); }
    HC_ClientList list{};
    int items[4] = {};
};

TEST_F(HtmlCachTest, AddAndReadByPosition) {
    EXPECT_EQ(HC_ClientEntries_GetCell(&list, 0), nullptr);
    EXPECT_EQ(HC_ClientEntries_GetData(&list, 0), nullptr);
    EXPECT_EQ(HC_ClientEntries_Add(&list, &items[0]), 1u);
    EXPECT_EQ(HC_ClientEntries_Add(&list, &items[1]), 2u);
    // Two adds request two cells and nothing else: the list keeps the caller's pointer and makes
    // no copy of the item.
    EXPECT_EQ(fake::heapRequests(), std::vector<size_t>({sizeof(HC_Cell), sizeof(HC_Cell)}));
    EXPECT_EQ(HC_ClientEntries_GetData(&list, 0), &items[0]);
    EXPECT_EQ(HC_ClientEntries_GetData(&list, 1), &items[1]);
    EXPECT_EQ(HC_ClientEntries_GetData(&list, 2), nullptr);
    EXPECT_EQ(HC_ClientEntries_GetCell(&list, -1), nullptr);
    EXPECT_EQ(list.tail, HC_ClientEntries_GetCell(&list, 1));
    EXPECT_EQ(list.tail->next, nullptr);
#ifdef VARN_SERVER_BUILD
    EXPECT_EQ(HC_ClientEntries_Get(&list, 1), &items[1]);
    EXPECT_EQ(HC_ClientEntries_Get(&list, 2), nullptr);
#endif
    // A cell supplied by the caller joins the same chain, and GetCell returns its own address. It
    // must therefore stay alive while it is linked; the later HC_Init_Heap empties the list before
    // this local goes away.
    HC_Cell own{};
    EXPECT_EQ(HC_ClientEntries_Add_ObjSonPtr(&list, &items[2], &own), 3u);
    EXPECT_EQ(HC_ClientEntries_GetCell(&list, 2), &own);
    EXPECT_EQ(HC_ClientEntries_Add_ObjSonPtr(&list, &items[3], nullptr), 0u);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(HC_Init_Heap(&list), &list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(HC_ClientEntries_GetData(nullptr, 0), nullptr);
    EXPECT_EQ(HC_ClientEntries_Add(nullptr, &items[0]), 0u);
}

TEST_F(HtmlCachTest, ExhaustedHeapLeavesTheList) {
    HC_ClientEntries_Add(&list, &items[0]);
    // The copy keeps count, head and tail as they were after one add. A failed add must also leave
    // the tail's next null, or a walk would run into a cell that was never added.
    const HC_ClientList before = list;
    fake::heapExhaust();
    EXPECT_EQ(HC_ClientEntries_Add(&list, &items[1]), 0u);
    EXPECT_EQ(list.count, before.count);
    EXPECT_EQ(list.head, before.head);
    EXPECT_EQ(list.tail, before.tail);
    EXPECT_EQ(list.tail->next, nullptr);
    EXPECT_EQ(HC_CreateNew("x", 2, "abc", -1), nullptr);
}

TEST_F(HtmlCachTest, PairFromHeap2) {
    HC_NameValue *p = HC_CreateNew("x", 2, "abc", -1);
    ASSERT_NE(p, nullptr);
    // Length -1 requests a fixed 256-byte value block, although "abc" needs only 4 bytes.
    EXPECT_EQ(fake::heapRequests(), std::vector<size_t>({sizeof(HC_NameValue), 2, 256}));
    EXPECT_STREQ(p->name, "x");
    EXPECT_STREQ(p->value, "abc");
    HC_NameValue *q = HC_mCreateNew(arena::alloc, "name", 5, "value", 5);
    ASSERT_NE(q, nullptr);
    // The name size already counts the terminator, the value length does not: 5 stays 5 for
    // "name", while 5 becomes 6 for "value".
    EXPECT_EQ(arena::sizes, std::vector<size_t>({sizeof(HC_NameValue), 5, 6}));
    EXPECT_STREQ(q->name, "name");
    EXPECT_STREQ(q->value, "value");
}

TEST_F(HtmlCachTest, TextsAreCutToTheirBlocks) {
    struct Row {
        const char *name;
        int nameSize;
        const char *value;
        int valueLen;
        int withValue;
        const char *wantName;
        const char *wantValue; // null: no value
    };
    // Name size 4 leaves three characters, "lon", but value length 2 keeps both characters of
    // "va". A null value still gives an empty text when withValue is 1; with 0 the value pointer
    // stays null.
    const Row rows[] = {
        {"longname", 4, "v", 1, 1, "lon", "v"},
        {"n", 2, "value", 2, 1, "n", "va"},
        {"n", 1, "", 0, 1, "", ""},
        {"n", 2, nullptr, 3, 1, "n", ""},
        {"n", 2, "ignored", 3, 0, "n", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name + std::to_string(r.nameSize));
        HC_NameValue *p = HC_mvCreateNew(arena::alloc, r.name, r.nameSize, r.value, r.valueLen, r.withValue);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, r.wantName);
        if (r.wantValue == nullptr)
            EXPECT_EQ(p->value, nullptr);
        else
            EXPECT_STREQ(p->value, r.wantValue);
    }
    // 300 characters meet the 256-byte block, so 255 remain beside the terminator, and the cut is
    // not logged as an error.
    std::string longValue(300, 'v');
    HC_NameValue *p = HC_mCreateNew(arena::alloc, "n", 2, longValue.c_str(), -1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::strlen(p->value), 255u);
    EXPECT_EQ(fake::errorText(), "");
}

TEST_F(HtmlCachTest, RefusedSizesAndFailingAllocations) {
    EXPECT_EQ(HC_mCreateNew(arena::alloc, "n", 0, "v", 1), nullptr);
    EXPECT_EQ(HC_mCreateNew(arena::alloc, "n", -3, "v", 1), nullptr);
    EXPECT_EQ(HC_mCreateNew(arena::alloc, "n", 2, "v", -2), nullptr);
    EXPECT_EQ(HC_mCreateNew(nullptr, "n", 2, "v", 1), nullptr);
    // Bad sizes are refused before the first allocation, so there is nothing to give back.
    EXPECT_TRUE(arena::sizes.empty());
    // A pair with a value takes three blocks, so limits of 0, 1 and 2 make a different one fail
    // each time.
    for (int left = 0; left < 3; ++left) {
        SCOPED_TRACE(left);
        arena::allocsLeft = left;
        EXPECT_EQ(HC_mCreateNew(arena::alloc, "n", 2, "v", 1), nullptr);
    }
    // Without a value, the structure and the name are enough.
    arena::allocsLeft = 2;
    EXPECT_NE(HC_mvCreateNew(arena::alloc, "n", 2, nullptr, 0, 0), nullptr);
}

} // namespace
