// Byte streams: byte order, bounds and the mended string and skip results.
#include "common/bytestream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The buffer sits inside a larger one whose guard bytes must stay untouched.
struct OutStream {
    // Four guard bytes stand on each side: a capacity of 7 makes 15 bytes, of which the stream may
    // use indices 4 to 10. The stream points into this object's own storage, so a copy would still
    // write to the first object's bytes.
    explicit OutStream(int capacity, int bigEndian) : storage(capacity + 8, 0xEE) {
        BSO_init(&s, storage.data() + 4, capacity, bigEndian);
    }
    Bytes written() const { return Bytes(s.buffer, s.buffer + s.position); }
    bool guardsIntact() const {
        // Each round checks one guard from the front and its mirror from the back, so four rounds
        // cover all eight.
        for (size_t k = 0; k < 4; ++k)
            if (storage[k] != 0xEE || storage[storage.size() - 1 - k] != 0xEE) return false;
        return true;
    }
    Bytes storage;
    ByteStreamOut s;
};

TEST(ByteStreamOut, IntegersInEitherOrder) {
    struct Row {
        int bigEndian;
        Bytes u16, u32, u8;
    };
    const Row rows[] = {
        {1, {0xAB, 0xCD}, {0x12, 0x34, 0x56, 0x78}, {0x9A}},
        {0, {0xCD, 0xAB}, {0x78, 0x56, 0x34, 0x12}, {0x9A}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.bigEndian);
        // Seven bytes are exactly 2 + 4 + 1, so the next append must be refused.
        OutStream o(7, r.bigEndian);
        // Only the low bits are stored: 0xFFFFABCD is written as ABCD, and 0x129A below as 9A.
        EXPECT_EQ(BSO_appendUINT16(&o.s, 0xFFFFABCD), 1);
        EXPECT_EQ(BSO_appendUINT32(&o.s, 0x12345678), 1);
        EXPECT_EQ(BSO_appendUINT8(&o.s, 0x129A), 1);
        Bytes expected = r.u16;
        expected.insert(expected.end(), r.u32.begin(), r.u32.end());
        expected.insert(expected.end(), r.u8.begin(), r.u8.end());
        EXPECT_EQ(o.written(), expected);
        EXPECT_EQ(BSO_appendUINT8(&o.s, 1), 0);
        EXPECT_EQ(BSO_getLength(&o.s), 7);
        EXPECT_TRUE(o.guardsIntact());
        BSO_reset(&o.s);
        EXPECT_EQ(BSO_getLength(&o.s), 0);
    }
}

TEST(ByteStreamOut, WritesThatDoNotFitWriteNothing) {
    for (int bigEndian : {1, 0}) {
        OutStream o(4, bigEndian);
        EXPECT_EQ(BSO_appendUINT16(&o.s, 0xABCD), 1);
        // Two of four bytes are free, so the 32-bit value is refused whole, not written in part,
        // and the position stays at 2.
        EXPECT_EQ(BSO_appendUINT32(&o.s, 0x11223344), 0);
        EXPECT_EQ(BSO_getLength(&o.s), 2);
        EXPECT_EQ(o.written(), bigEndian ? Bytes({0xAB, 0xCD}) : Bytes({0xCD, 0xAB}));
        const unsigned char raw[] = {1, 2, 3};
        EXPECT_EQ(BSO_appendStream(&o.s, raw, 3), 0);
        EXPECT_EQ(BSO_appendStream(&o.s, raw, -1), 0);
        EXPECT_EQ(BSO_appendStream(&o.s, raw, 2), 1);
        // An empty append succeeds even on a full stream, whereas a negative length is refused.
        EXPECT_EQ(BSO_appendStream(&o.s, raw, 0), 1);
        EXPECT_EQ(BSO_getLength(&o.s), 4);
        EXPECT_EQ(BSO_appendUINT8(&o.s, 0), 0);
        EXPECT_TRUE(o.guardsIntact());
    }
    OutStream none(0, 1);
    EXPECT_EQ(BSO_appendUINT8(&none.s, 1), 0);
    EXPECT_TRUE(none.guardsIntact());
    // A negative capacity acts like a full stream instead of being taken as a huge unsigned size.
    ByteStreamOut negative;
    unsigned char b[4];
    BSO_init(&negative, b, -5, 1);
    EXPECT_EQ(BSO_appendUINT8(&negative, 1), 0);
}

TEST(ByteStreamOut, Strings) {
    struct Row {
        int capacity;
        const char *text;
        int withNul;
        int32_t result;
        Bytes written;
    };
    // The result is -1 if the text does not fit, 0 once a requested zero byte is written, and
    // otherwise the text length. An empty text therefore answers 0 with or without its zero byte;
    // only the position tells the two apart.
    const Row rows[] = {
        {3, "abc", 1, 3, {'a', 'b', 'c'}},     // no room left for the zero byte
        {4, "abc", 1, 0, {'a', 'b', 'c', 0}},  // zero byte written
        {4, "abc", 0, 3, {'a', 'b', 'c'}},
        {2, "abc", 1, -1, {}},                  // does not fit: nothing at all
        {2, "abc", 0, -1, {}},
        {1, "", 1, 0, {0}},
        {0, "", 1, 0, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.capacity) + " " + r.text);
        OutStream o(r.capacity, 1);
        EXPECT_EQ(BSO_appendString(&o.s, r.text, r.withNul), r.result);
        EXPECT_EQ(o.written(), r.written);
        EXPECT_TRUE(o.guardsIntact());
    }
    OutStream o(4, 1);
    EXPECT_EQ(BSO_appendString(&o.s, nullptr, 1), -1);
    EXPECT_EQ(BSO_getLength(&o.s), 0);
}

TEST(ByteStreamOut, Skip) {
    OutStream o(4, 1);
    EXPECT_EQ(BSO_skip(&o.s, -1), 0);
    EXPECT_EQ(BSO_getLength(&o.s), 0);
    EXPECT_EQ(BSO_skip(&o.s, 3), 1);
    EXPECT_EQ(BSO_skip(&o.s, 2), 0);
    // At position 3, adding INT32_MAX would overflow a 32-bit int, so this checks that the bounds
    // test does not rely on that sum.
    EXPECT_EQ(BSO_skip(&o.s, INT32_MAX), 0);
    EXPECT_EQ(BSO_getLength(&o.s), 3);
    EXPECT_EQ(BSO_appendUINT8(&o.s, 7), 1);
    // Index 4 + 3 is the four leading guards plus the three skipped bytes.
    EXPECT_EQ(o.storage[4 + 3], 7);
    EXPECT_TRUE(o.guardsIntact());
}

TEST(ByteStreamIn, ReadsInEitherOrder) {
    const unsigned char data[] = {0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78, 0x9A};
    ByteStreamIn big, little;
    BSI_init(&big, data, sizeof data, 1);
    BSI_init(&little, data, sizeof data, 0);
    EXPECT_EQ(BSI_readUINT16(&big), 0xABCDu);
    EXPECT_EQ(BSI_readUINT32(&big), 0x12345678u);
    EXPECT_EQ(BSI_readUINT8(&big), 0x9Au);
    EXPECT_EQ(BSI_readUINT16(&little), 0xCDABu);
    EXPECT_EQ(BSI_readUINT32(&little), 0x78563412u);
    // The length of an input stream is the number of bytes consumed so far, here 2 + 4 + 1, not
    // the size of the data.
    EXPECT_EQ(BSI_getLength(&big), 7u);
    // A read at the end answers 0 and does not move, so a caller can tell it from a stored zero
    // only by the position.
    EXPECT_EQ(BSI_readUINT8(&big), 0u);
    EXPECT_EQ(BSI_getLength(&big), 7u);
    // Reset rewinds and also sets a new limit: although seven bytes exist, only three can be read
    // afterwards.
    BSI_reset(&big, 3);
    EXPECT_EQ(BSI_getLength(&big), 0u);
    unsigned char out[4] = {};
    EXPECT_EQ(BSI_readStream(&big, out, 4), 0);
    EXPECT_EQ(BSI_readStream(&big, out, 3), 1);
    EXPECT_EQ(Bytes(out, out + 3), Bytes({0xAB, 0xCD, 0x12}));
    EXPECT_EQ(BSI_readStream(&big, out, 1), 0);
    EXPECT_EQ(BSI_readStream(&big, out, 0), 1);
}

TEST(ByteStreamIn, ShortStreamReadsZero) {
    const unsigned char data[] = {0xFF};
    ByteStreamIn s;
    BSI_init(&s, data, 1, 1);
    // A read that lacks bytes consumes nothing, which is why the single 0xFF is still there for
    // the 8-bit read at the end.
    EXPECT_EQ(BSI_readUINT16(&s), 0u);
    EXPECT_EQ(BSI_getLength(&s), 0u);
    EXPECT_EQ(BSI_readUINT32(&s), 0u);
    EXPECT_EQ(BSI_readUINT8(&s), 0xFFu);
}

TEST(ByteStreamIn, SkipPastTheEndThenEveryReadIsZero) {
    const unsigned char data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One byte is read first, so a skip of 0xFFFFFFFF added to position 1 would wrap to 0 in 32
    // bits and start the data again; 9 is just past the end.
    for (uint32_t skip : {9u, 100u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(skip);
        ByteStreamIn s;
        BSI_init(&s, data, sizeof data, 1);
        BSI_readUINT8(&s);
        BSI_skip(&s, skip);
        unsigned char out[1] = {0x55};
        EXPECT_EQ(BSI_readUINT8(&s), 0u);
        EXPECT_EQ(BSI_readUINT16(&s), 0u);
        EXPECT_EQ(BSI_readUINT32(&s), 0u);
        EXPECT_EQ(BSI_readStream(&s, out, 1), 0);
        EXPECT_EQ(out[0], 0x55);
        // Skipping further never wraps the position back into the buffer.
        BSI_skip(&s, 0xFFFFFFFFu);
        EXPECT_EQ(BSI_readUINT8(&s), 0u);
    }
}

} // namespace
