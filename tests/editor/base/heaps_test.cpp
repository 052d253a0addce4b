// The bump heaps. A heap takes its block once per process, so every test
// runs in a child of its own with the sizes it sets.
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using srvtest::CaptureFd;
using srvtest::runTestInChild;

namespace {

// Pevrix as the settings load leaves it, with the heap sizes given.
void sizes(uint32_t heap1, uint32_t heap2, uint32_t heap3, uint32_t heap4) {
    // Every other setting becomes 0, so a test depends on nothing in Pevrix but the four sizes it
    // passes.
    std::memset(&Pevrix, 0, sizeof Pevrix);
    Pevrix.mem_heap1_kb = heap1;
    Pevrix.mem_heap2_kb = heap2;
    Pevrix.mem_heap3_kb = heap3;
    Pevrix.mem_heap4_kb = heap4;
}

uintptr_t at(const void *p) { return reinterpret_cast<uintptr_t>(p); }

void *failingAllocator(size_t) { return nullptr; }

} // namespace

TEST(LvlHeaps, BlocksAreWordAlignedZeroedAndCounted) {
    runTestInChild([] {
        sizes(16, 16, 16, 16);
        MU_init();
        unsigned char *a = static_cast<unsigned char *>(MU_alloc(1));
        unsigned char *b = static_cast<unsigned char *>(MU_alloc(5));
        ASSERT_NE(a, nullptr);
        // 1 byte takes a whole word of 4, so the next block starts 4 bytes on.
        EXPECT_EQ(at(b) - at(a), 4u);
        // The fill is counted in words, not bytes: 1 byte takes 1 word and 5 bytes take 2,
        // together 3.
        EXPECT_EQ(MU_getMyHeapSize(), 3u);
        EXPECT_EQ(MU_getHeapPtrAt(0), a);
        // A block of 0 bytes is the current position and takes nothing.
        void *empty = MU_alloc(0);
        EXPECT_EQ(at(empty), at(a) + 12);
        EXPECT_EQ(MU_alloc(4), empty);
        for (void (*release)(void *) : {MU_free, MU_free2, MU_free3, MU_free4}) release(a);
        EXPECT_EQ(MU_getMyHeapSize(), 4u) << "a single block is never released";

        // Bytes left by an earlier use of the block are cleared on the way out.
        std::memset(b, 0xAB, 8);
        // A second init keeps the block and only moves the position back to its start, which is
        // why the next request returns the address of a again.
        MU_init();
        // 12 bytes cover the word of a and both words of b, so the 0xAB bytes written above would
        // show here if they were left.
        unsigned char *again = static_cast<unsigned char *>(MU_alloc(12));
        EXPECT_EQ(again, a);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(again[i], 0) << i;

        char text[64];
        // The text is the used bytes, a slash and the size in bytes; the result counts its
        // characters without the terminator, 8 for 12/16384.
        EXPECT_EQ(SYS_getHeap1(text, sizeof text), 8);
        EXPECT_STREQ(text, "12/16384");
        EXPECT_EQ(MU_getFreeHeapSize(1), 16384u - 12u);
        EXPECT_EQ(MU_getHeapSize(1), 16384u);
        EXPECT_EQ(SYS_getHeap1(text, 4), 3) << "cut to the buffer";
        EXPECT_STREQ(text, "12/");
    });
}

TEST(LvlHeaps, AnExactFitSucceedsAndAnOverrunIsReportedOnceUntilTheClear) {
    runTestInChild([] {
        sizes(4, 0, 4, 4);
        MU_init2();
        EXPECT_EQ(MU_getHeapSize(2), 4194304u) << "0 KiB is the default of 4096 KiB";
        CaptureFd out(1);
        // 4096 * 1024 = 4194304, the whole heap: a request may fill it to the last byte, and only
        // the next one fails.
        EXPECT_NE(MU_alloc2(4194304), nullptr);
        EXPECT_EQ(MU_alloc2(1), nullptr);
        EXPECT_EQ(MU_alloc2(1), nullptr);
        EXPECT_EQ(out.finish(), "Out of memory in heap 2\n");
        EXPECT_EQ(std::string(MessageBoxCO), "Out of memory in heap 2\n");

        // Heap 1 runs out; clearing heap 3 does not make it report again,
        // clearing heap 2 does (it clears every pool's bit).
        MU_init();
        CaptureFd again(1);
        EXPECT_NE(MU_alloc(4096), nullptr);
        EXPECT_EQ(MU_alloc(1), nullptr);
        MU_init3();
        EXPECT_EQ(MU_alloc(1), nullptr);
        MU_init2();
        EXPECT_EQ(MU_alloc(1), nullptr);
        // Of the three failing requests the first and the last print; the one after MU_init3() is
        // silent because heap 1's bit was still set.
        EXPECT_EQ(again.finish(), "Out of memory in heap 1\nOut of memory in heap 1\n");

        // Heap 4 only logs; nothing is printed or offered to the box.
        MU_init4();
        CaptureFd four(1);
        EXPECT_NE(MU_alloc4(4096), nullptr);
        EXPECT_EQ(MU_alloc4(4), nullptr);
        EXPECT_EQ(four.finish(), "");
        EXPECT_EQ(heap_overrun_flags & 0x10u, 0x10u);
    });
}

TEST(LvlHeaps, HugeRequestsFailWithoutWrapping) {
    runTestInChild([] {
        sizes(4, 4, 4, 4);
        MU_init();
        CaptureFd out(1);
        // Rounded up to whole words in 32 bits, this size would become 0 and look like an empty
        // block, so the request must be refused before that.
        EXPECT_EQ(MU_alloc(0xFFFFFFFFu), nullptr);
        EXPECT_EQ(MU_alloc(static_cast<size_t>(-1)), nullptr);
        // The same trap at the width of size_t: -3 is the largest value minus 2, and adding 3 to
        // round up wraps to 0.
        EXPECT_EQ(MU_alloc3(static_cast<size_t>(-3)), nullptr);
        EXPECT_EQ(MU_callocUtil(static_cast<size_t>(-1) / 2, 3), nullptr) << "count times size overflows";
        EXPECT_EQ(MU_getMyHeapSize(), 0u);
        out.finish();
        EXPECT_NE(MU_alloc(4096), nullptr) << "the heap's state did not change";
    });
}

TEST(LvlHeaps, RewindZeroesWhatItReleasesAndKeepsThePeak) {
    runTestInChild([] {
        sizes(64, 4, 4, 4);
        MU_init();
        const uint32_t mark = MU_getMyHeapSize();
        unsigned char *first = static_cast<unsigned char *>(MU_alloc(3072));
        std::memset(first, 0x5A, 3072);
        // 3072 bytes are 768 words, so this mark is 773, beyond the fill.
        MU_setHeapPosition(MU_getMyHeapSize() + 5);
        EXPECT_EQ(MU_getMyHeapSize(), 768u) << "a mark above the fill changes nothing";
        MU_setHeapPosition(mark);
        EXPECT_EQ(MU_getMyHeapSize(), mark);
        // The bytes are read before the next request, as MU_alloc() clears what it hands out and
        // would hide a rewind that left them.
        for (int i = 0; i < 3072; ++i) ASSERT_EQ(first[i], 0) << i;
        unsigned char *second = static_cast<unsigned char *>(MU_alloc(3072));
        EXPECT_EQ(second, first);
        // The peak is the largest fill, not the bytes handed out in all.
        EXPECT_EQ(MU_getTopHeap(1), 3072u);
        MU_init();
        EXPECT_EQ(MU_getTopHeap(1), 3072u) << "a clear does not lower the peak";
    });
}

TEST(LvlHeaps, TheUtilityHeapReallocatesOnlyItsMostRecentBlock) {
    runTestInChild([] {
        sizes(4, 4, 4, 4);
        MU_initUtilHeap();
        char *older = static_cast<char *>(MU_allocUtil(8));
        char *recent = static_cast<char *>(MU_allocUtil(10));
        std::memcpy(recent, "0123456789", 10);
        // The block is the last one, so it grows in place: its address stays, and 3 words become
        // 100 while the 2 words of the older block are untouched.
        char *grown = static_cast<char *>(MU_reallocUtil(recent, 400));
        EXPECT_EQ(grown, recent);
        EXPECT_EQ(std::string(grown, 10), "0123456789");
        EXPECT_EQ(MU_getMyHeapSizeUtil(), 2u + 100u);
        // An older block's bytes could not be carried over: no block.
        EXPECT_EQ(MU_reallocUtil(older, 100), nullptr);
        EXPECT_EQ(MU_getMyHeapSizeUtil(), 102u);
        // A size that does not fit leaves the block reserved as it was.
        CaptureFd out(1);
        EXPECT_EQ(MU_reallocUtil(grown, 2 * 1048576), nullptr);
        EXPECT_EQ(out.finish(), "Out of memory in util heap\n");
        EXPECT_EQ(MU_getMyHeapSizeUtil(), 102u);
        // Shrinking gives words back: 2 for the older block and 2 for these 8 bytes leave a fill
        // of 4.
        EXPECT_EQ(MU_reallocUtil(grown, 8), grown) << "still the most recent block";
        EXPECT_EQ(MU_getMyHeapSizeUtil(), 4u);
        EXPECT_NE(MU_reallocUtil(nullptr, 4), nullptr);
        // By now the null request has taken one word behind this block, and the release returns
        // nothing: the fill stays 2 + 2 + 1 = 5.
        MU_freeUtil(grown);
        EXPECT_EQ(MU_getMyHeapSizeUtil(), 5u);
    });
}

TEST(LvlHeaps, FiguresByTheContainersIds) {
    runTestInChild([] {
        sizes(8, 4, 4, 4);
        MU_init();
        MU_alloc(1024);
        MU_initUtilHeap();
        MU_allocUtil(100);
        // These figures are in bytes, unlike MU_getMyHeapSize(), so 256 words show as 1024.
        EXPECT_EQ(SYS_getHeapUsage(1), 1024u);
        EXPECT_EQ(SYS_getHeapMax(1), 8192u);
        EXPECT_EQ(SYS_getHeapUsage(6), 100u);
        EXPECT_EQ(SYS_getHeapMax(6), 1048576u);
        for (int id : {0, 5, 8, -1}) {
            EXPECT_EQ(SYS_getHeapUsage(id), 0u) << id;
            EXPECT_EQ(SYS_getHeapMax(id), 0u) << id;
        }
        EXPECT_EQ(MU_getDefaultHeapSizeKB(4), 4096u);
        EXPECT_EQ(MU_getDefaultHeapSizeKB(5), 0u);
        EXPECT_EQ(MU_getHeapSize(0), 0u);
    });
}

TEST(LvlHeaps, ABlockTheSystemRefusesIsReportedAndTheProcessGoesOn) {
    runTestInChild([] {
        sizes(4, 4, 4, 4);
        // Must come before the first request, since a heap that already holds its block does not
        // ask the allocator again.
        MU_setBlockAllocator(failingAllocator);
        CaptureFd out(1);
        // No init call comes first: a request to a heap without a block tries to take one itself.
        EXPECT_EQ(MU_alloc(8), nullptr);
        EXPECT_EQ(MU_alloc2(8), nullptr);
        EXPECT_EQ(MU_allocUtil(8), nullptr);
        const std::string text = out.finish();
        EXPECT_TRUE(srvtest::inOrder(text, {"Failed to initialize heap 1!\n Size: 4 KB\n",
                                             "Failed to initialize heap 2!\n Size: 4 KB\n",
                                             "Failed to initialize util heap!\n Size: 1024 KB\n"}))
            << text;
        EXPECT_EQ(MU_getHeapSize(1), 0u);
        // Once the system gives memory again, the next request takes it.
        MU_setBlockAllocator(nullptr);
        EXPECT_NE(MU_alloc(8), nullptr);
    });
}

TEST(LvlHeaps, ASizeAbove256MiBIsCapped) {
    runTestInChild([] {
        sizes(4, 4, 4, 0xFFFFFFFFu);
        CaptureFd out(1);
        MU_init4();
        EXPECT_EQ(out.finish(), "Heap 4 size capped to 262144 KB\n");
        EXPECT_EQ(MU_getHeapSize(4), 268435456u);
    });
}

TEST(LvlHeaps, TheImageCacheUsesTheSystemAllocator) {
    void *p = MU_allocVideoRam(100);
    ASSERT_NE(p, nullptr);
    MU_freeVideoRam(p);
    // The bit is set by hand so that its clearing by the init can be seen.
    heap_overrun_flags |= 0x01;
    MU_initVideoHeap();
    EXPECT_EQ(heap_overrun_flags & 0x01u, 0u);
}
