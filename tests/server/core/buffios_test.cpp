// Buffered streams over callbacks of the test: what goes out in plain and
// chunked mode, and how the input side decodes chunks, lines and answer
// headers.
#include "server/core/buffios.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace srvtest;

namespace {

// The written bytes and each write call, per handle; a write can be cut.
struct Sink {
    std::string bytes;
    // One entry for each call, so a test can tell one write from two that carry the same bytes
    // together.
    std::vector<std::string> writes;
    int limit = -1; // bytes the next writes may take in all; -1 = any
    int closes = 0;
};
// The callbacks get only a handle, so they reach their state through this global. It outlives a
// test, which is why SetUp resets it, and tests that open a second stream reset it themselves.
Sink g_sink;

// Takes no more than what is left of limit and counts it down. With a limit of 6, two writes of 4
// bytes take 4 and then 2, and the short count tells the stream that the write failed.
int sinkWrite(int, const char *buffer, int length) {
    int n = length;
    if (g_sink.limit >= 0) {
        n = std::min(length, g_sink.limit);
        g_sink.limit -= n;
    }
    g_sink.bytes.append(buffer, static_cast<size_t>(n));
    g_sink.writes.emplace_back(buffer, static_cast<size_t>(n));
    return n;
}

int sinkClose(int) {
    ++g_sink.closes;
    return 0;
}

// Input served in pieces of at most `piece` bytes.
struct Source {
    std::string data;
    size_t at = 0;
    int piece = 3;
};
Source g_source;

// The smallest of capacity, piece and the bytes left decides the length. Once the data is used up
// this returns 0, which the streams take as the end of input.
int sourceRead(int, char *buffer, int capacity) {
    int n = std::min<int>({capacity, g_source.piece, static_cast<int>(g_source.data.size() - g_source.at)});
    std::copy_n(g_source.data.data() + g_source.at, n, buffer);
    g_source.at += static_cast<size_t>(n);
    return n;
}

class Streams : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = setUpLogger(dir_.path());
        g_sink = Sink{};
        g_source = Source{};
    }
    // The buffer belongs to the test and must outlive the stream. The callbacks are set after
    // BOS_init, so that the initialisation can't overwrite them.
    BufferedOutputStream out(char *buffer, int capacity) {
        BufferedOutputStream s;
        BOS_init(&s, 7, buffer, capacity);
        s.write = sinkWrite;
        s.close = sinkClose;
        return s;
    }
    // Loads the one shared source anew, with the position at 0. A test may open several inputs in
    // turn, but an earlier stream must not be read once the next is opened.
    BufferedInputStream in(const std::string &data, int piece, char *buffer, int capacity) {
        g_source = Source{data, 0, piece};
        BufferedInputStream s;
        BIS_init(&s, 9, buffer, capacity);
        s.read = sourceRead;
        s.close = sinkClose;
        return s;
    }
    TempDir dir_;
    std::string log_;
};

TEST_F(Streams, PlainOutputGoesOutInBufferfuls) {
    char buffer[8];
    BufferedOutputStream s = out(buffer, 8);
    EXPECT_EQ(BOS_write(&s, "abc", 3), 3);
    EXPECT_EQ(g_sink.bytes, "");
    // 3 pending bytes and 13 new ones make 16, two full buffers of 8. The 'q' starts a third,
    // which goes out at BOS_close before the handle is closed.
    EXPECT_EQ(BOS_write(&s, "defghijklmnop", 13), 13);
    BOS_putChar(&s, 'q');
    BOS_close(&s);
    EXPECT_EQ(g_sink.bytes, "abcdefghijklmnopq");
    EXPECT_EQ(g_sink.writes, (std::vector<std::string>{"abcdefgh", "ijklmnop", "q"}));
    EXPECT_EQ(g_sink.closes, 1);
}

TEST_F(Streams, ChunkedFlushesAndTheLastChunk) {
    char buffer[64];
    BufferedOutputStream s = out(buffer, 64);
    BOS_write(&s, "pre", 3);
    BOS_setChunk(&s, 1); // what is pending goes out unchunked
    BOS_write(&s, "hello", 5);
    BOS_flush(&s);
    BOS_write(&s, "world", 5);
    BOS_flush(&s);
    BOS_finish(&s);
    // A flush ends a chunk: its length in hex, CRLF, the data, CRLF. "pre" has no length line
    // because it was pending before chunk mode began, and BOS_finish adds the chunk of length 0
    // that ends the body.
    EXPECT_EQ(g_sink.bytes, "pre5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n");

    g_sink = Sink{};
    s = out(buffer, 64);
    BOS_setChunk(&s, 1);
    BOS_finish(&s);
    // With nothing pending there must be no data chunk, as an empty one would itself mean the end
    // and leave five stray bytes behind it.
    EXPECT_EQ(g_sink.bytes, "0\r\n\r\n");

    // Pending bytes at the finish: the last data chunk and the end together.
    g_sink = Sink{};
    s = out(buffer, 64);
    BOS_setChunk(&s, 1);
    BOS_write(&s, "0123456789abcdefghij", 20);
    BOS_finish(&s);
    // 20 is 14 in hex. The two writes are the length line and then the data together with the end.
    EXPECT_EQ(g_sink.bytes, "14\r\n0123456789abcdefghij\r\n0\r\n\r\n");
    EXPECT_EQ(g_sink.writes.size(), 2u);
}

TEST_F(Streams, ChunksOfAFullBufferAndOfATinyOne) {
    char buffer[10];
    BufferedOutputStream s = out(buffer, 10); // 8 data bytes per chunk
    BOS_setChunk(&s, 1);
    BOS_write(&s, "abcdefghijk", 11);
    BOS_finish(&s);
    // Two of the ten bytes stay free of data, so 11 bytes go out as chunks of 8 and 3.
    EXPECT_EQ(g_sink.bytes, "8\r\nabcdefgh\r\n3\r\nijk\r\n0\r\n\r\n");

    g_sink = Sink{};
    // Holding back two bytes here would leave 2 - 2 = 0 for data and the stream could make no
    // progress. The buffer is used in full instead, and "xyz" goes out as 2 and 1.
    char tiny[2];
    s = out(tiny, 2);
    BOS_setChunk(&s, 1);
    BOS_write(&s, "xyz", 3);
    BOS_finish(&s);
    EXPECT_EQ(g_sink.bytes, "2\r\nxy\r\n1\r\nz\r\n0\r\n\r\n");
}

TEST_F(Streams, AShortWriteStopsTheStream) {
    char buffer[4];
    BufferedOutputStream s = out(buffer, 4);
    // The sink takes 4 bytes of the first write and 2 of the second. That short write sets
    // s.error, and neither the ten bytes left over nor BOS_finish lead to a third call.
    g_sink.limit = 6;
    BOS_write(&s, "abcdefghijklmnop", 16);
    BOS_finish(&s);
    EXPECT_EQ(s.error, -1);
    EXPECT_EQ(g_sink.bytes, "abcdef");
    EXPECT_EQ(g_sink.writes.size(), 2u);

    g_sink = Sink{};
    char chunkBuffer[16];
    s = out(chunkBuffer, 16);
    BOS_setChunk(&s, 1);
    g_sink.limit = 2; // the chunk header comes up short
    BOS_write(&s, "hello", 5);
    BOS_flush(&s);
    BOS_write(&s, "world", 5);
    BOS_finish(&s);
    // The length line "5\r\n" is cut after two bytes, so data sent behind it would be misread by
    // the receiver. The later write, flush and finish must therefore leave the count at 1.
    EXPECT_EQ(g_sink.writes.size(), 1u);
    EXPECT_EQ(s.error, -1);
}

TEST_F(Streams, ChunkedInputYieldsTheBodyThenEnds) {
    char buffer[4];
    // At 3 bytes a read the input can arrive as "5\r\n", "hel", "lo\r", "\n0\r" and "\n\r\n". The
    // decoder has to keep its place in the data and in the line ends from one read to the next.
    BufferedInputStream s = in("5\r\nhello\r\n0\r\n\r\n", 3, buffer, 4);
    s.flags = BIS_FLAG_CHUNKED;
    std::string got;
    for (int i = 0; i < 5; ++i) got += static_cast<char>(BIS_getChunkChar(&s));
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(BIS_getChunkChar(&s), -1);
    // Asked again after the end, the stream repeats -1 and doesn't look for another chunk.
    EXPECT_EQ(BIS_getChunkChar(&s), -1);

    // Chunk extensions and upper-case digits; a body cut in mid-chunk ends.
    char big[64];
    s = in("A;x=1\r\n0123456789\r\n2\r\nab\r\n0\r\n\r\n", 7, big, 64);
    s.flags = BIS_FLAG_CHUNKED;
    char body[32] = {};
    // A is 10, so the chunks give 10 + 2 = 12 bytes, and the extension ";x=1" is skipped. Reading
    // at most 31 keeps the last zero of body, so it can be compared as a string.
    EXPECT_EQ(BIS_read(&s, body, 31), 12);
    EXPECT_STREQ(body, "0123456789ab");
    EXPECT_EQ(s.endFlag, 1);

    s = in("8\r\nabc", 64, big, 64);
    s.flags = BIS_FLAG_CHUNKED;
    // The chunk announces 8 bytes but the input ends after 3: those that came are delivered, and
    // the count tells how many.
    EXPECT_EQ(BIS_read(&s, body, 31), 3);
    s = in("zz", 64, big, 64);
    s.flags = BIS_FLAG_CHUNKED;
    // A length line that doesn't start with a hex digit ends the stream; its text is not passed on
    // as data.
    EXPECT_EQ(BIS_getChunkChar(&s), -1);
}

TEST_F(Streams, AStringStreamEndsWithMinusOne) {
    const char text[] = "abX";
    BufferedInputStream s;
    // The length of 2 sets the end, not the null of the text, so the X is not delivered.
    SBIS_init(&s, text, 2);
    EXPECT_EQ(BIS_getChar(&s), 'a');
    EXPECT_EQ(BIS_getChar(&s), 'b');
    EXPECT_EQ(BIS_getChar(&s), -1);
    EXPECT_EQ(BIS_getChar(&s), -1);
    SBIS_init(&s, "\xFF", 1);
    // The byte has to come back as 255. Sign-extended it would be -1 and look like the end of the
    // stream.
    EXPECT_EQ(BIS_getChar(&s), 0xFF);
    BIS_clear(&s);
    EXPECT_EQ(BIS_getChar(&s), -1);
}

TEST_F(Streams, LinesDropCrAndCutLongOnes) {
    const std::string text = "one\r\ntwo\nthree-is-long\r\nlast";
    BufferedInputStream s;
    SBIS_init(&s, text.c_str(), static_cast<int>(text.size()));
    char line[6];
    EXPECT_EQ(BIS_readln(&s, line, 6), 3);
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(BIS_readln(&s, line, 6), 3);
    EXPECT_STREQ(line, "two");
    // Six bytes hold five characters and the null. The rest of the long line is read and dropped,
    // so the next call starts at "last" and not at "-is-long".
    EXPECT_EQ(BIS_readln(&s, line, 6), 5);
    EXPECT_STREQ(line, "three");
    EXPECT_NE(readFile(log_).find("buffer OVF in BIS_readln()!\n max = 5\n"), std::string::npos);
    EXPECT_EQ(s.endFlag, 0);
    EXPECT_EQ(BIS_readln(&s, line, 6), 4);
    EXPECT_STREQ(line, "last");
    // The last line has no line feed. It is still returned in full, and the end flag, 0 until
    // then, is set by running out of input.
    EXPECT_EQ(s.endFlag, 1);
}

TEST_F(Streams, AnswerHeaderWithInterimAnswerAndBodyBytes) {
    const std::string answer = "junk\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 4\r\n"
                               "X-Other: 1\r\n\r\nbody";
    char buffer[256];
    // The whole answer is shorter than both the piece and the buffer, so one read can bring it in,
    // body included. The four body bytes are then already taken from the source, and the header
    // reader has to hand them over through body and bodyLength or they would be lost to the
    // caller.
    BufferedInputStream s = in(answer, 1000, buffer, 256);
    char header[128];
    char *body = nullptr;
    int bodyLength = -1;
    int status = -1;
    const int length = BIS_readHttpHeader(&s, header, sizeof header, &body, &bodyLength, &status);
    // The line before the first status line and the interim 100 answer are both left out: the
    // header kept starts at the final status.
    const std::string expected = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Other: 1\r\n\r\n";
    EXPECT_EQ(std::string(header), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(s.contentLength, 4);
    // Compared as a whole and not bit by bit, so a chunked flag set by mistake would fail here
    // too.
    EXPECT_EQ(s.flags, BIS_FLAG_CONTENT_LENGTH);
    EXPECT_EQ(bodyLength, 4);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body, 4), "body");
}

TEST_F(Streams, ChunkedAnswerHeaderThenItsBody) {
    const std::string answer =
        "HTTP/1.0 404 Not Found\r\nTransfer-Encoding:  Chunked\r\nX-Pad: 123456\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    char buffer[16];
    BufferedInputStream s = in(answer, 5, buffer, 16);
    // Room for two lines: the third is read but not kept.
    char header[64];
    int status = 0;
    const int length = BIS_readHttpHeader(&s, header, sizeof header, nullptr, nullptr, &status);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(std::string(header), "HTTP/1.0 404 Not Found\r\nTransfer-Encoding:  Chunked\r\n\r\n");
    EXPECT_EQ(length, 55);
    EXPECT_EQ(s.flags & BIS_FLAG_CHUNKED, BIS_FLAG_CHUNKED);
    char body[8] = {};
    // The header reader set the chunked flag, found despite the two spaces and the capital letter,
    // so the same stream goes on to decode the body without help from the test.
    EXPECT_EQ(BIS_read(&s, body, 7), 3);
    EXPECT_STREQ(body, "abc");
}

TEST_F(Streams, AnswerHeaderInABufferTooSmallStaysInside) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 12345\r\n\r\n";
    // The sizes run from room for the null alone to 20, which is 17 + 2 + 1: the status line, the
    // empty line and the null.
    for (int size : {1, 2, 5, 8, 20}) {
        BufferedInputStream s;
        SBIS_init(&s, answer.c_str(), static_cast<int>(answer.size()));
        // The vector is 8 bytes longer than the size passed on, so a write one past the end lands
        // in a '#' that the test can check without leaving its own memory.
        std::vector<char> header(static_cast<size_t>(size) + 8, '#');
        int status = 0;
        const int length = BIS_readHttpHeader(&s, header.data(), size, nullptr, nullptr, &status);
        // The length must be below the size and not equal to it, since the null needs a place as
        // well.
        EXPECT_LT(length, size) << size;
        EXPECT_EQ(header[static_cast<size_t>(size)], '#') << size;
    }
}

} // namespace
