// Helpers of the server's HTTP client.
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/dataserver/srvr_utils.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

using namespace srvtest;

namespace {

// Plain copy of one getPointerToData call's outcome, so that a table row can hold the expected
// values and each field can be compared on its own.
struct AnswerResult {
    int result;
    int status;
    long body; // offset of the body pointer, -1 for null
};

// Runs getPointerToData on a private, writable copy of the text. The body is returned as an offset
// because the copy dies with this call and a pointer into it would dangle.
AnswerResult answer(const std::string &text) {
    std::string copy = text;
    // Deliberately not null: a -1 in the result then proves that the function itself cleared the
    // pointer.
    char *body = reinterpret_cast<char *>(1);
    // No row expects -7 from a parsed code, so finding it afterwards means that status was never
    // written.
    int status = -7;
    int r = getPointerToData(copy.data(), static_cast<int>(copy.size()), &body, &status);
    return {r, status, body == nullptr ? -1 : static_cast<long>(body - copy.data())};
}

// Decodes the runs one after the other with one state, as a socket's
// reader does; stops a run at -1.
std::string decodeRuns(const std::vector<std::string> &runs, CkbisState *state) {
    // Each run is drained before the next is fed. The state is the caller's and isn't reset here,
    // so a chunk cut between two runs goes on where it stopped, and endFlag can be checked
    // afterwards.
    std::string out;
    for (const std::string &run : runs) {
        CKBIS_feed(state, run.data(), static_cast<uint32_t>(run.size()));
        for (int c = CKBIS_getChunkChar(state); c >= 0; c = CKBIS_getChunkChar(state))
            out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace

// Result 1 means the body can be read, 0 that more must come first. A 100 answer gives 0 even with
// a complete header; its body pointer is set only where another answer follows. In that row
// "HTTP/1.1 100 Continue" has 21 bytes and the two line ends 4, so the next answer starts at 25.
TEST(AnswerHeader, StatusAndBody) {
    struct Row {
        std::string text;
        AnswerResult want;
    } rows[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nxyz", {1, 200, 25}},
        {"HTTP/1.1 404 Not Found\r\n\r\n", {1, 404, 26}},
        {"HTTP/1.1 500 Error\r\nX: y", {1, 500, 24}},        // no end: body at the data's end
        {"HTTP/1.1 200 OK\r\nA: b\r\n", {0, 200, -1}},        // no header end yet
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", {0, 100, 25}},
        {"HTTP/1.1 100 Continue\r\n\r\n", {0, 100, -1}},
        {"HTTP/1.1 100 Continue\r\n\r\nX", {0, 100, -1}},
        {"HTTP/1.0 302 Found\n\nbody", {1, 302, 20}},
        {"HTTP/1.1 204 No\r\rz", {1, 204, 17}},
        {"no status line\r\n\r\nbody", {1, -7, 18}},         // status untouched
        {"HTTP/1.1\r\n\r\n", {1, -7, 12}},                     // no code
        {"short\n\nx", {1, -7, 7}},                            // below 12 bytes, no status
        {"HTTP/2 200 OK\r\n\r\n", {1, -7, 17}},
    };
    for (const Row &row : rows) {
        AnswerResult got = answer(row.text);
        EXPECT_EQ(got.result, row.want.result) << row.text;
        EXPECT_EQ(got.status, row.want.status) << row.text;
        EXPECT_EQ(got.body, row.want.body) << row.text;
    }
    // Length 0 and a null buffer both count as "not yet", and a null status pointer is allowed.
    char *body = reinterpret_cast<char *>(1);
    char one[] = "x";
    EXPECT_EQ(getPointerToData(one, 0, &body, nullptr), 0);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(getPointerToData(nullptr, 10, &body, nullptr), 0);
}

TEST(AnswerHeader, NeverReadsPastTheGivenLength) {
    // Exactly the given bytes on the heap: a read behind them is caught by
    // the sanitizer build.
    const std::string text = "HTTP/1.1 200 OK\r\n";
    std::vector<char> bytes(text.begin(), text.end());
    char *body = nullptr;
    int status = 0;
    EXPECT_EQ(getPointerToData(bytes.data(), static_cast<int>(bytes.size()), &body, &status), 0);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, nullptr);
    // The code's last digit is the last of the 12 bytes and no terminator follows, so the status
    // must be parsed by length alone.
    std::vector<char> status100 = {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '1', '0', '0'};
    EXPECT_EQ(getPointerToData(status100.data(), 12, &body, &status), 0);
    EXPECT_EQ(status, 100);
}

TEST(ChunkDecoder, WholeAndSplitBodies) {
    const std::string body = "5\r\nhello\r\n0\r\n\r\n";
    // Both ends are included, so one run is empty at split 0 and at split 15; the cuts between
    // fall inside size lines, data and line ends.
    for (size_t split = 0; split <= body.size(); ++split) {
        CkbisState state = {};
        std::string out = decodeRuns({body.substr(0, split), body.substr(split)}, &state);
        EXPECT_EQ(out, "hello") << "split after " << split;
        EXPECT_EQ(state.endFlag, 1u) << "split after " << split;
    }
    CkbisState state = {};
    // Sizes are hexadecimal: "a" announces the ten digits, and the extension after the semicolon
    // is dropped.
    EXPECT_EQ(decodeRuns({"a;ext=1\r\n0123456789\r\n3\r\nabc\r\n0\r\n\r\n"}, &state), "0123456789abc");
    EXPECT_EQ(state.endFlag, 1u);
    // Nothing after the last chunk is body.
    EXPECT_EQ(CKBIS_getChunkChar(&state), -1);

    // At most 7 size digits are taken; the rest of the line is skipped.
    state = {};
    // The digits 1234567 are taken and F is skipped, giving 0x1234567; handing out 'a' leaves one
    // less.
    CKBIS_feed(&state, "1234567F\r\nabc", 13);
    EXPECT_EQ(CKBIS_getChunkChar(&state), 'a');
    EXPECT_EQ(state.chunkLeft, 0x1234566u);

    // In place, as the client decodes.
    std::string inPlace = "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    state = {};
    CKBIS_feed(&state, inPlace.data(), static_cast<uint32_t>(inPlace.size()));
    size_t w = 0;
    // Writing over the input works because output never overtakes reading: 'a' is read at index 3
    // and stored at 0.
    for (int c = CKBIS_getChunkChar(&state); c >= 0; c = CKBIS_getChunkChar(&state)) inPlace[w++] = static_cast<char>(c);
    EXPECT_EQ(inPlace.substr(0, w), "abcde");

    EXPECT_EQ(CKBIS_getChunkChar(nullptr), -1);
    // A zeroed state that was never fed has no data and must answer -1, too.
    state = {};
    EXPECT_EQ(CKBIS_getChunkChar(&state), -1);
}

// 0 means a match, as with strcmp. A star spans any run, even an empty one, a minus exactly one
// character, and a quote ends the text. "aaab" against "*ab" needs a retry, since the first 'a'
// isn't followed by 'b'.
TEST(TagCmp, WildcardsAnyCaseAndQuotes) {
    struct Row {
        const char *text, *pattern;
        int result;
    } rows[] = {
        {" gzip, Chunked\"x", "*chunked*", 0},
        {"chunked", "*chunked*", 0},
        {"CHUNKED", "chunked", 0},
        {"gzip", "*chunked*", 1},
        {"chunke", "chunked", 1},
        {"chunked!", "chunked", 1},
        {"abc\"def", "abc", 0},
        {"a1c", "a-c", 0},
        {"ac", "a-c", 1},
        {"", "*", 0},
        {"", "", 0},
        {"x", "", 1},
        {"aXbXc", "a*b*c", 0},
        {"aaab", "*ab", 0},
    };
    for (const Row &row : rows) EXPECT_EQ(tag_cmp(row.text, row.pattern), row.result) << row.text << " ~ " << row.pattern;
    EXPECT_NE(tag_cmp(nullptr, "*"), 0);
    EXPECT_NE(tag_cmp("x", nullptr), 0);
}

TEST(PrintUrl, TracesTheTargetWithItsQueryMasked) {
    TempDir dir;
    std::string log = setUpLogger(dir.path(), 3);
    struct in_addr address;
    inet_pton(AF_INET, "192.168.1.20", &address);
    // Port 8080 must show up in the traced address, while port 80 in the next calls is left out.
    SRV_printURL(address, 8080, "GET /cgi-bin/writeVal.exe?Password+s3 HTTP/1.1", "GET");
    // With a null method the address is logged without a prefix.
    SRV_printURL(address, 80, "GET /index.html HTTP/1.1", nullptr);
    // The target here ends with the string, not with a blank and a version.
    SRV_printURL(address, 80, "GET /rest", "POST");
    // Closed before the file is read back, so the checks see the finished log.
    log_closeFile();
    std::string text = readFile(log);
    EXPECT_EQ(text.find("s3"), std::string::npos) << text;
    // The three calls log two methods and three addresses, which makes the five stamps counted
    // below.
    EXPECT_TRUE(inOrder(text, {"GET: ", "http://192.168.1.20", ":8080/cgi-bin/writeVal.exe?****\n",
                               "http://192.168.1.20/index.html\n", "POST: ", "http://192.168.1.20/rest\n"}))
        << text;
    // Above level 2 the method and the address carry the stamp.
    EXPECT_EQ(countOf(text, "] "), 5u);
}
