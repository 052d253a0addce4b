// List-vector: plain operations, checkpoints, cursor and the server variant.
#include "common/uvector.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// Tests a linked vector of opaque pointers through its plain operations, its checkpoint-assisted
// "Ext" operations and its cursors. Checkpoints pair a position with a node to shorten indexed
// lookup, so they must be rebuilt or invalidated whenever nodes move. Tests therefore compare
// V_elementAtExt with the plain walk or with a model after changes. Elements are addresses inside
// the fixture's pool, which the vector must not free; this is why cleanup passes a null element
// callback. Builds differ in node size, backward cursors and treatment of null elements.
class UVectorTest : public ::testing::Test {
public:
    void SetUp() override {
        fake::reset();
        V_init(&v);
    }
    void TearDown() override { V_removeAllElements(&v, nullptr); }

    // Elements are addresses inside this pool; equal index, equal pointer.
    void *el(int k) { return &pool[k]; }
    // Collects elements with the forward cursor alone, so the result does not depend on the
    // checkpoints or the tail pointer; tests check those separately.
    std::vector<void *> contents() const {
        std::vector<void *> out;
        UEnumeration c;
        V_elements(&v, &c);
        while (ENUM_hasMoreElements(&c)) out.push_back(ENUM_nextElement(&c));
        return out;
    }
    std::vector<void *> els(std::initializer_list<int> ks) {
        std::vector<void *> out;
        for (int k : ks) out.push_back(el(k));
        return out;
    }

    UVector v{};
    int pool[64] = {};
};

TEST_F(UVectorTest, NodeLayoutFollowsTheBuild) {
#ifdef VARN_SERVER_BUILD
    // The server node is one pointer smaller than the library node, and the backward-cursor checks
    // further down are compiled for the library build alone.
    EXPECT_EQ(sizeof(UVectorNode), 2 * sizeof(void *));
#else
    EXPECT_EQ(sizeof(UVectorNode), 3 * sizeof(void *));
#endif
    EXPECT_EQ(offsetof(UVector, count), 0u);
}

TEST_F(UVectorTest, EdgeRows) {
    struct Row {
        const char *name;
        // A plain function pointer, so the row lambdas cannot capture anything and receive the
        // fixture as a parameter instead.
        void (*run)(UVectorTest &t);
    };
    const Row rows[] = {
        {"null vector", [](UVectorTest &) {
             EXPECT_EQ(V_size(nullptr), 0);
             EXPECT_EQ(V_isEmpty(nullptr), 1);
             EXPECT_EQ(V_addElement(nullptr, nullptr), nullptr);
             EXPECT_EQ(V_elementAt(nullptr, 0), nullptr);
             EXPECT_EQ(V_removeElement(nullptr, nullptr), nullptr);
             V_removeAllElements(nullptr, nullptr);
         }},
        {"empty vector reads", [](UVectorTest &t) {
             EXPECT_EQ(V_firstElement(&t.v), nullptr);
             EXPECT_EQ(V_lastElement(&t.v), nullptr);
             EXPECT_EQ(V_elementAt(&t.v, 0), nullptr);
             EXPECT_EQ(V_elementAtExt(&t.v, 0), nullptr);
             EXPECT_EQ(V_removeElement(&t.v, t.el(0)), nullptr);
             EXPECT_EQ(V_removeElementAt(&t.v, 0), nullptr);
         }},
        {"insert at -1 into empty", [](UVectorTest &t) {
             // Insertion clamps its position: -1 means the front, and in an empty vector the new
             // node becomes head and tail at once.
             UVectorNode *n = V_insertElementAt(&t.v, t.el(1), -1);
             ASSERT_NE(n, nullptr);
             EXPECT_EQ(t.v.head, n);
             EXPECT_EQ(t.v.tail, n);
             EXPECT_EQ(V_size(&t.v), 1);
             EXPECT_EQ(V_isEmpty(&t.v), 0);
         }},
        {"insert beyond count appends", [](UVectorTest &t) {
             V_addElement(&t.v, t.el(1));
             UVectorNode *n = V_insertElementAt(&t.v, t.el(2), 7);
             EXPECT_EQ(t.v.tail, n);
             EXPECT_EQ(t.contents(), t.els({1, 2}));
             // From {1, 2}, inserting 3 at position 1 gives {1, 3, 2}, and 4 at position 0 then
             // gives {4, 1, 3, 2}.
             V_insertElementAt(&t.v, t.el(3), 1);
             V_insertElementAt(&t.v, t.el(4), 0);
             EXPECT_EQ(t.contents(), t.els({4, 1, 3, 2}));
         }},
        {"removing the only element", [](UVectorTest &t) {
             V_addElement(&t.v, t.el(1));
             EXPECT_EQ(V_removeElement(&t.v, t.el(1)), t.el(1));
             EXPECT_EQ(t.v.head, nullptr);
             EXPECT_EQ(t.v.tail, nullptr);
             EXPECT_EQ(V_lastElement(&t.v), nullptr);
             // Adding after the vector was emptied shows that the tail was cleared too; a stale
             // tail would attach the new node to a freed one.
             ASSERT_NE(V_addElement(&t.v, t.el(2)), nullptr);
             EXPECT_EQ(V_firstElement(&t.v), t.el(2));
             EXPECT_EQ(V_lastElement(&t.v), t.el(2));
         }},
        {"remove a pointer not held", [](UVectorTest &t) {
             V_addElement(&t.v, t.el(1));
             EXPECT_EQ(V_removeElement(&t.v, t.el(2)), nullptr);
             EXPECT_EQ(V_size(&t.v), 1);
         }},
        {"remove a pointer held twice", [](UVectorTest &t) {
             V_addElement(&t.v, t.el(1));
             V_addElement(&t.v, t.el(2));
             V_addElement(&t.v, t.el(1));
             // Removes just the first match, so {1, 2, 1} becomes {2, 1} and the tail keeps its
             // own copy of the pointer.
             EXPECT_EQ(V_removeElement(&t.v, t.el(1)), t.el(1));
             EXPECT_EQ(t.contents(), t.els({2, 1}));
             EXPECT_EQ(V_lastElement(&t.v), t.el(1));
         }},
        {"remove the tail by position", [](UVectorTest &t) {
             V_addElement(&t.v, t.el(1));
             V_addElement(&t.v, t.el(2));
             // Unlike insertion, removal does not clamp: with two elements, position 2 and
             // position -1 both return null and change nothing.
             EXPECT_EQ(V_removeElementAt(&t.v, 2), nullptr);
             EXPECT_EQ(V_removeElementAt(&t.v, -1), nullptr);
             EXPECT_EQ(V_removeElementAt(&t.v, 1), t.el(2));
             EXPECT_EQ(V_lastElement(&t.v), t.el(1));
             V_addElement(&t.v, t.el(3));
             EXPECT_EQ(t.contents(), t.els({1, 3}));
         }},
        {"move to tail of one element", [](UVectorTest &t) {
             UVectorNode *n = V_addElement(&t.v, t.el(1));
             EXPECT_EQ(V_moveToTail(&t.v, t.el(1)), t.el(1));
             EXPECT_EQ(t.v.head, n);
             EXPECT_EQ(t.v.tail, n);
             EXPECT_EQ(V_size(&t.v), 1);
         }},
        {"move to tail", [](UVectorTest &t) {
             for (int k : {1, 2, 3}) V_addElement(&t.v, t.el(k));
             EXPECT_EQ(V_moveToTail(&t.v, t.el(9)), nullptr);
             EXPECT_EQ(V_moveToTail(&t.v, t.el(3)), t.el(3));
             // Moving 3 changed nothing because it was already last. Moving 1 then turns {1, 2, 3}
             // into {2, 3, 1}, and moving 3 again gives {2, 1, 3}.
             EXPECT_EQ(V_moveToTail(&t.v, t.el(1)), t.el(1));
             EXPECT_EQ(t.contents(), t.els({2, 3, 1}));
             EXPECT_EQ(V_moveToTail(&t.v, t.el(3)), t.el(3));
             EXPECT_EQ(t.contents(), t.els({2, 1, 3}));
             EXPECT_EQ(V_lastElement(&t.v), t.el(3));
             V_addElement(&t.v, t.el(4));
             EXPECT_EQ(t.contents(), t.els({2, 1, 3, 4}));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share the fixture's vector, so it is emptied before each row runs.
        V_removeAllElements(&v, nullptr);
        row.run(*this);
    }
}

TEST_F(UVectorTest, NodesComeFromTheVectorsAllocator) {
    // Static, because the allocator callbacks are plain function pointers and their lambdas cannot
    // capture locals. Statics outlive the test body, so both are reset before use in case the test
    // is repeated in one process.
    static std::vector<size_t> sizes;
    static int released;
    sizes.clear();
    released = 0;
    // The functions are swapped while the vector is empty; a node allocated by one pair must not
    // be released by another.
    V_setMemoryFun(
        &v, [](size_t n) -> void * { sizes.push_back(n); return ::operator new(n); },
        [](void *p) { ++released; ::operator delete(p); });
    V_addElement(&v, el(1));
    V_insertElementAt(&v, el(2), 0);
    EXPECT_EQ(sizes, std::vector<size_t>({sizeof(UVectorNode), sizeof(UVectorNode)}));
    V_removeElementAt(&v, 0);
    EXPECT_EQ(released, 1);
    V_removeAllElements(&v, nullptr);
    EXPECT_EQ(released, 2);

    // A failing allocator leaves the vector as it was.
    V_setMemoryFun(&v, [](size_t) -> void * { return nullptr; }, nullptr);
    EXPECT_EQ(V_addElement(&v, el(1)), nullptr);
    EXPECT_EQ(V_insertElementAtExt(&v, el(1), 0), nullptr);
    UEnumeration c = nullptr;
    EXPECT_EQ(V_insertElementAfterEnumPos(&v, &c, el(1)), nullptr);
    EXPECT_EQ(V_size(&v), 0);
    EXPECT_EQ(v.head, nullptr);
    // A null allocation function makes the add fail with null instead of being called.
    V_setMemoryFun(&v, nullptr, nullptr);
    EXPECT_EQ(V_addElement(&v, el(1)), nullptr);
    V_setMemoryFun(nullptr, nullptr, nullptr);
    // Reinitialises the vector after the allocator changes. It is empty here, so no nodes are
    // lost.
    V_init(&v);
}

#ifdef VARN_SERVER_BUILD
TEST_F(UVectorTest, ServerNodesUseTheServerAllocator) {
    // Allows one more allocation: the first add succeeds and the second fails, after which the
    // single node must still be both head and tail.
    fake::failAllocsAfter(1);
    EXPECT_NE(V_addElement(&v, el(1)), nullptr);
    EXPECT_EQ(V_addElement(&v, el(2)), nullptr);
    EXPECT_EQ(V_size(&v), 1);
    EXPECT_EQ(v.tail, v.head);
}
#endif

TEST_F(UVectorTest, CheckpointsOfTwentyFiveAndFourElements) {
    for (int n : {25, 4}) {
        SCOPED_TRACE(n);
        V_removeAllElements(&v, nullptr);
        // Inserted in reverse at the head, so position i holds el(i).
        for (int k = n - 1; k >= 0; --k) V_insertElementAtExt(&v, el(k), 0);
        // For 25 elements the ten indexes equal (k + 1) * 25 / 11 rounded down: k = 0 gives 2, k =
        // 3 gives 9 and k = 9 gives 22. With four elements every position is a checkpoint.
        std::vector<int> expected =
            n == 25 ? std::vector<int>{2, 4, 6, 9, 11, 13, 15, 18, 20, 22} : std::vector<int>{0, 1, 2, 3};
        // Reads as many entries as are expected, so for four elements the rest of the checkpoint
        // array is not examined.
        std::vector<int> got(v.checkpointIndex, v.checkpointIndex + expected.size());
        EXPECT_EQ(got, expected);
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(v.checkpointNode[k]->element, el(expected[k]));
        // Runs one step past each end, where the checkpoint lookup must agree with the plain one.
        for (int i = -1; i <= n; ++i) {
            EXPECT_EQ(V_elementAtExt(&v, i), V_elementAt(&v, i)) << i;
            if (i >= 0 && i < n) {
                EXPECT_EQ(V_elementAtExt(&v, i), el(i));
            }
        }
    }
}

TEST_F(UVectorTest, PlainChangesNeverLeaveStaleCheckpoints) {
    // Position k equals the current size, so each call appends, and the checkpoints are in place
    // before the plain removals start.
    for (int k = 0; k < 30; ++k) V_insertElementAtExt(&v, el(k), k);
    // Removing the nodes the checkpoints point at through the plain
    // operation must not make V_elementAtExt walk freed nodes.
    for (int k = 0; k < 10; ++k) V_removeElementAt(&v, 2);
    // The ten removals at position 2 took out el(2) to el(11), so a lookup that still trusted the
    // old checkpoints would give wrong elements or touch freed nodes.
    for (int i = 0; i < V_size(&v); ++i) EXPECT_EQ(V_elementAtExt(&v, i), V_elementAt(&v, i));
    V_removeAllElements(&v, nullptr);
    V_addElement(&v, el(1));
    EXPECT_EQ(V_elementAtExt(&v, 0), el(1));
    EXPECT_EQ(V_elementAtExt(&v, 1), nullptr);
    // Elements are removed before V_init, because initialising a vector that still holds nodes
    // would lose them.
    V_removeAllElements(&v, nullptr);
    V_init(&v);
    EXPECT_EQ(V_elementAtExt(&v, 0), nullptr);
}

// A seeded run of mixed operations against a std::vector model, each followed
// by a lookup of every position through the checkpoints.
TEST_F(UVectorTest, RandomOperationsMatchAModel) {
    // The fixed seed makes a failure repeatable with the same standard library;
    // uniform_int_distribution may give a different sequence in another implementation.
    std::mt19937 rng(20240611);
    std::vector<void *> model;
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Walks i steps from the head and returns the cursor, which also serves as a node pointer for
    // V_swap. For i equal to the size it returns null.
    auto nodeAt = [&](int i) {
        UEnumeration c;
        V_elements(&v, &c);
        while (i-- > 0) ENUM_nextElement(&c);
        return c;
    };
    for (int step = 0; step < 2000; ++step) {
        const int n = static_cast<int>(model.size());
        // Keep the size mostly between 0 and 60 so both checkpoint regimes occur.
        int op = pick(0, 8);
        // Above 60 elements, three of the four inserting operations become removals. Operation 8
        // can still insert, so 60 is not a hard limit.
        if (n > 60 && op <= 2) op = 3;
        // Draws from just 41 pointers, so duplicates are frequent and the first-match rule of the
        // removals is tested.
        void *e = el(pick(0, 40));
        switch (op) {
        case 0: {
            // Goes two positions beyond either end to exercise clamping: -2 acts as 0 and n + 2
            // acts as n, as std::clamp does for the model.
            int i = pick(-2, n + 2);
            ASSERT_NE(V_insertElementAtExt(&v, e, i), nullptr);
            model.insert(model.begin() + std::clamp(i, 0, n), e);
            break;
        }
        case 1: {
            int i = pick(-2, n + 2);
            ASSERT_NE(V_insertElementAt(&v, e, i), nullptr);
            model.insert(model.begin() + std::clamp(i, 0, n), e);
            break;
        }
        case 2:
            ASSERT_NE(V_addElement(&v, e), nullptr);
            model.push_back(e);
            break;
        case 3:
        case 4: {
            // std::find returns the first match, the same occurrence both removal functions must
            // take.
            auto it = std::find(model.begin(), model.end(), e);
            void *got = op == 3 ? V_removeElementExt(&v, e) : V_removeElement(&v, e);
            EXPECT_EQ(got, it != model.end() ? e : nullptr);
            if (it != model.end()) model.erase(it);
            break;
        }
        case 5: {
            int i = pick(-1, n);
            void *got = V_removeElementAt(&v, i);
            if (i >= 0 && i < n) {
                EXPECT_EQ(got, model[i]);
                model.erase(model.begin() + i);
            } else {
                EXPECT_EQ(got, nullptr);
            }
            break;
        }
        case 6: {
            auto it = std::find(model.begin(), model.end(), e);
            EXPECT_EQ(V_moveToTail(&v, e), it != model.end() ? e : nullptr);
            // A tail that already holds e keeps every node where it is.
            if (it != model.end() && model.back() != e) std::rotate(it, it + 1, model.end());
            break;
        }
        case 7:
            if (n >= 1) {
                int a = pick(0, n - 1), b = pick(0, n - 1);
                // Saved because a swap exchanges the stored pointers, not the nodes, so
                // checkpoints keep their state whether valid or not. Positions a and b may be
                // equal.
                const int valid = v.checkpointsValid;
                V_swap(nodeAt(a), nodeAt(b));
                std::swap(model[a], model[b]);
                EXPECT_EQ(v.checkpointsValid, valid); // the nodes stay where they are
            }
            break;
        case 8: {
            int i = pick(0, n);
            UEnumeration c = nodeAt(i); // null when i == n: a finished walk
            ASSERT_NE(V_insertElementAfterEnumPos(&v, &c, e), nullptr);
            // A finished walk inserts at the head, any node (the tail too)
            // gets the element right after it.
            int at = (i == n) ? 0 : i + 1;
            model.insert(model.begin() + at, e);
            break;
        }
        }
        ASSERT_EQ(V_size(&v), static_cast<int>(model.size())) << "step " << step;
        // Checked before the lookups below, so they cannot influence the flag. For operation 3
        // this also covers a search that found nothing, while a vector that became empty is left
        // out.
        if (op == 0 || (op == 3 && !model.empty())) {
            ASSERT_EQ(v.checkpointsValid, 1) << "step " << step;
        }
        // Plain insertions shift positions without updating checkpoints, so they have to mark them
        // invalid.
        if (op == 1 || op == 2 || op == 8) {
            ASSERT_EQ(v.checkpointsValid, 0) << "step " << step;
        }
        ASSERT_EQ(V_lastElement(&v), model.empty() ? nullptr : model.back()) << "step " << step;
        // Looks up every position after each step, so a wrong checkpoint is reported at the
        // operation that caused it.
        for (int i = 0; i < static_cast<int>(model.size()); ++i)
            ASSERT_EQ(V_elementAtExt(&v, i), model[i]) << "step " << step << " position " << i;
        ASSERT_EQ(contents(), model) << "step " << step;
#ifndef VARN_SERVER_BUILD
        std::vector<void *> back;
        UEnumeration c;
        // Walks from the tail through the backward links; reversing the result must give the model
        // again, which exposes a link that was not updated.
        V_r_elements(&v, &c);
        while (ENUM_hasMoreElements(&c)) back.push_back(ENUM_prevElement(&c));
        std::reverse(back.begin(), back.end());
        ASSERT_EQ(back, model) << "step " << step;
#endif
    }
}

TEST_F(UVectorTest, RemovingTheElementJustReturnedKeepsTheWalk) {
    for (int k = 0; k < 6; ++k) V_addElement(&v, el(k));
    std::vector<void *> seen;
    UEnumeration c;
    V_elements(&v, &c);
    while (ENUM_hasMoreElements(&c)) {
        void *e = ENUM_nextElement(&c);
        seen.push_back(e);
        // ENUM_nextElement has already moved the cursor to the following node, so the returned one
        // may be removed. Removing the node under the cursor would break the walk. The cases cover
        // head, middle and tail; distinct elements ensure that the first match is the one just
        // returned.
        if (e == el(0) || e == el(3) || e == el(5)) V_removeElement(&v, e);
    }
    EXPECT_EQ(seen, els({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(contents(), els({1, 2, 4}));
    EXPECT_EQ(V_lastElement(&v), el(4));
}

TEST_F(UVectorTest, CursorReads) {
    UEnumeration c = nullptr;
    EXPECT_EQ(ENUM_hasMoreElements(nullptr), 0);
    EXPECT_EQ(ENUM_nextElement(nullptr), nullptr);
    EXPECT_EQ(ENUM_peekElement(nullptr), nullptr);
    // Here the cursor exists but holds null, the state of a finished walk; the calls above pass no
    // cursor at all.
    EXPECT_EQ(ENUM_peekElement(&c), nullptr);
    V_elements(nullptr, &c);
    EXPECT_EQ(c, nullptr);
    V_addElement(&v, el(1));
    V_addElement(&v, el(2));
    V_elements(&v, &c);
    // Peeking leaves the cursor in place, so the next call returns the same element.
    EXPECT_EQ(ENUM_peekElement(&c), el(1));
    EXPECT_EQ(ENUM_nextElement(&c), el(1));
    EXPECT_EQ(ENUM_peekElement(&c), el(2));
    EXPECT_EQ(ENUM_nextElement(&c), el(2));
    EXPECT_EQ(ENUM_hasMoreElements(&c), 0);
    // Reading past the end keeps returning null. A vector can also hold null elements, so
    // ENUM_hasMoreElements is the test for the end.
    EXPECT_EQ(ENUM_nextElement(&c), nullptr);
#ifndef VARN_SERVER_BUILD
    V_r_elements(&v, &c);
    EXPECT_EQ(ENUM_prevElement(&c), el(2));
    EXPECT_EQ(ENUM_prevElement(&c), el(1));
    EXPECT_EQ(ENUM_hasMoreElements(&c), 0);
#endif
}

TEST_F(UVectorTest, InsertAfterEnumPosition) {
    UEnumeration c = nullptr;
    EXPECT_EQ(V_insertElementAfterEnumPos(nullptr, &c, el(1)), nullptr);
    EXPECT_EQ(V_insertElementAfterEnumPos(&v, nullptr, el(1)), nullptr);

    // Empty vector: appends.
    UVectorNode *first = V_insertElementAfterEnumPos(&v, &c, el(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(v.head, first);
    EXPECT_EQ(v.tail, first);

    // The tail's cursor: appends, the tail follows.
    V_elements(&v, &c);
    // The cursor stands on the only node, which is the tail, so the tail pointer has to move to
    // the new node.
    UVectorNode *n2 = V_insertElementAfterEnumPos(&v, &c, el(2));
    EXPECT_EQ(v.tail, n2);
    EXPECT_EQ(contents(), els({1, 2}));

    // A finished walk on a non-empty vector: inserts at the head.
    c = nullptr;
    EXPECT_EQ(V_insertElementAfterEnumPos(&v, &c, el(0)), v.head);
    EXPECT_EQ(contents(), els({0, 1, 2}));

    // Any other node: directly after it.
    V_elements(&v, &c);
    ENUM_nextElement(&c); // cursor at el(1)
    V_insertElementAfterEnumPos(&v, &c, el(5));
    EXPECT_EQ(contents(), els({0, 1, 5, 2}));
    EXPECT_EQ(V_lastElement(&v), el(2));
    // The insertion did not move the cursor: it still returns el(1) first and then reaches the new
    // el(5).
    EXPECT_EQ(ENUM_nextElement(&c), el(1));
    EXPECT_EQ(ENUM_nextElement(&c), el(5));
}

TEST_F(UVectorTest, NullElements) {
    UEnumeration c = nullptr;
#ifdef VARN_SERVER_BUILD
    // The server refuses a null element in three operations.
    V_addElement(&v, el(1));
    V_elements(&v, &c);
    EXPECT_EQ(V_insertElementAfterEnumPos(&v, &c, nullptr), nullptr);
    EXPECT_EQ(V_insertElementAtExt(&v, nullptr, 0), nullptr);
    V_addElement(&v, nullptr);
    EXPECT_EQ(V_removeElementExt(&v, nullptr), nullptr);
    // The two entries are el(1) and the null stored by plain V_addElement, which accepts what the
    // other three calls refuse.
    EXPECT_EQ(V_size(&v), 2);
    EXPECT_EQ(V_elementAt(&v, 1), nullptr);
    EXPECT_EQ(V_insertElementAtExt(nullptr, el(1), 0), nullptr);
    EXPECT_EQ(V_removeElementExt(nullptr, el(1)), nullptr);
#else
    EXPECT_NE(V_insertElementAfterEnumPos(&v, &c, nullptr), nullptr);
    EXPECT_NE(V_insertElementAtExt(&v, nullptr, 0), nullptr);
    // The size confirms the removal, since a null result would look the same if nothing had been
    // found.
    EXPECT_EQ(V_size(&v), 2);
    EXPECT_EQ(V_removeElementExt(&v, nullptr), nullptr); // removed; its element is null
    EXPECT_EQ(V_size(&v), 1);
#endif
}

TEST_F(UVectorTest, RemoveAllFreesEachNonNullElementOnce) {
    // Static so that the captureless callback can reach it. Counting per pointer shows a double
    // release as well as a missed one.
    static std::map<void *, int> freed;
    freed.clear();
    for (int k : {1, 2, 3}) V_addElement(&v, el(k));
    V_addElement(&v, nullptr);
    V_addElement(&v, el(4));
    V_removeAllElements(&v, [](void *e) {
        // Ends just the callback on failure, not the test; the stored null element must never be
        // handed to it.
        ASSERT_NE(e, nullptr);
        ++freed[e];
    });
    EXPECT_EQ(freed, (std::map<void *, int>{{el(1), 1}, {el(2), 1}, {el(3), 1}, {el(4), 1}}));
    EXPECT_EQ(V_size(&v), 0);
    EXPECT_EQ(v.head, nullptr);
    EXPECT_EQ(v.tail, nullptr);
    EXPECT_NE(V_addElement(&v, el(5)), nullptr);
    V_removeAllElements(&v, nullptr);
    // With a null callback the nodes go but the elements are left alone; releasing el(5) would
    // have added a fifth entry.
    EXPECT_EQ(freed.size(), 4u);
}

TEST_F(UVectorTest, SwapExchangesElementsOnly) {
    UVectorNode *a = V_addElement(&v, el(1));
    UVectorNode *b = V_addElement(&v, el(2));
    V_swap(a, b);
    EXPECT_EQ(contents(), els({2, 1}));
    // The head is still node a although it now holds el(2), so node pointers kept elsewhere stay
    // valid across a swap.
    EXPECT_EQ(v.head, a);
    V_swap(a, nullptr);
    EXPECT_EQ(contents(), els({2, 1}));
}

} // namespace
