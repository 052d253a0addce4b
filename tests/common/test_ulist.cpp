// Linked value list (editor library build only).
#ifndef VARN_SERVER_BUILD

#include "common/ulist.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises a singly linked list of 32-bit values that keeps both a head and a tail pointer. Each
// test starts from a freshly initialised list, changes it through the add, insert and delete
// calls, and compares the values reached from the head. That walk never reads the tail, so tests
// check the tail separately or append through it. Teardown deletes whatever links remain.
class UListTest : public ::testing::Test {
public:
    void SetUp() override {
        fake::reset();
        InitList(&list);
    }
    void TearDown() override { DeleteAllLinkOfList(&list); }

    std::vector<int32_t> values() const {
        std::vector<int32_t> out;
        for (UListLink *l = list.head; l != nullptr; l = l->next) out.push_back(l->value);
        return out;
    }
    UList list{};
};

TEST_F(UListTest, HeadAndTailAdds) {
    EXPECT_EQ(ListEmpty(list), 1);
    // Zero is also a value the list could hold, so ListEmpty is what tells an empty list from a
    // stored 0.
    EXPECT_EQ(GetHeadOfList(list), 0);
    EXPECT_EQ(GetTailOfList(list), 0);
    EXPECT_EQ(AddToTail(&list, 2), 1);
    EXPECT_EQ(AddToHead(&list, 1), 1);
    EXPECT_EQ(AddToTail(&list, 3), 1);
    EXPECT_EQ(values(), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(ListEmpty(list), 0);
    EXPECT_EQ(GetHeadOfList(list), 1);
    EXPECT_EQ(GetTailOfList(list), 3);
    EXPECT_EQ(DeleteFromHeadOfList(&list), 1);
    EXPECT_EQ(values(), std::vector<int32_t>({2, 3}));
    EXPECT_EQ(DeleteAllLinkOfList(&list), &list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(DeleteFromHeadOfList(&list), 0);
    EXPECT_EQ(AddToTail(&list, 9), 1);
    EXPECT_EQ(list.head, list.tail);
}

TEST_F(UListTest, DeleteLinkMovesTheTail) {
    for (int32_t v : {1, 2, 3}) AddToTail(&list, v);
    UListLink *middle = list.head->next;
    // DeleteLink removes the link after the one passed in; a null position means the head.
    DeleteLink(&list, middle); // removes 3, the last
    EXPECT_EQ(list.tail, middle);
    EXPECT_EQ(GetTailOfList(list), 2);
    AddToTail(&list, 4);
    EXPECT_EQ(values(), std::vector<int32_t>({1, 2, 4}));
    DeleteLink(&list, list.tail); // nothing follows the tail
    EXPECT_EQ(values(), std::vector<int32_t>({1, 2, 4}));
    // Two head removals take 1 and 2 out of {1, 2, 4}, leaving 4 as both head and tail.
    DeleteLink(&list, nullptr);
    DeleteLink(&list, nullptr);
    EXPECT_EQ(list.head, list.tail);
    DeleteLink(&list, nullptr);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    DeleteLink(&list, nullptr);
}

TEST_F(UListTest, InsertLink) {
    // PrepareLink allocates a link without attaching it; InsertLink attaches it after the given
    // link, or at the head for null.
    UListLink *a = PrepareLink(&list, 1);
    UListLink *c = PrepareLink(&list, 3);
    UListLink *b = PrepareLink(&list, 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->next, nullptr);
    InsertLink(&list, nullptr, c);
    InsertLink(&list, nullptr, a);
    InsertLink(&list, a, b);
    EXPECT_EQ(values(), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(list.tail, c);
}

TEST_F(UListTest, Seek) {
    for (int32_t v : {5, 6, 5, 7}) AddToTail(&list, v);
    // Starts as a non-null placeholder that is never dereferenced, so the test notices if SeekLink
    // fails to write the result.
    UListLink *found = reinterpret_cast<UListLink *>(&list);
    EXPECT_EQ(SeekLink(list, &found, 5), 1);
    EXPECT_EQ(found, list.head);
    EXPECT_EQ(SeekLink(list, &found, 8), 0);
    EXPECT_EQ(found, nullptr);
    // The search stops at the first 5, so the answer is 6 and not the 7 that follows the second 5.
    EXPECT_EQ(GetNextElement(list, 5), 6);
    EXPECT_EQ(GetNextElement(list, 6), 5);
    EXPECT_EQ(GetNextElement(list, 7), 0); // the tail's value
    EXPECT_EQ(GetNextElement(list, 8), 0);
}

TEST_F(UListTest, FailedAllocationChangesNothing) {
    AddToTail(&list, 1);
    // Copies the head and tail pointers for comparison; both structs refer to the same links, so
    // only one may delete them.
    UList before = list;
    fake::failAllocsAfter(0);
    EXPECT_EQ(AddToTail(&list, 2), 0);
    EXPECT_EQ(AddToHead(&list, 2), 0);
    EXPECT_EQ(PrepareLink(&list, 2), nullptr);
    EXPECT_EQ(list.head, before.head);
    EXPECT_EQ(list.tail, before.tail);
    EXPECT_EQ(list.head->next, nullptr);
    fake::failAllocsAfter(-1);
}

} // namespace

#endif
