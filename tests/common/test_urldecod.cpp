// URL decoding, in both builds of the shared library (a column per build).
#include "common/urldecod.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Decodes percent escapes in place and compares the text with the column for the current build.
// The two builds agree on well-formed escapes and differ on malformed ones.
TEST(UrlDecode, Escapes) {
    struct Row {
        const char *in;
        const char *library;
        const char *server;
    };
    // In the server column a non-hex character contributes its low four bits: 'g' is 0x67, so
    // "%4g" gives 0x47, 'G'. The library column uses just the leading 4. Escapes that come to zero
    // stay as written in both.
    const Row rows[] = {
        {"a%20b", "a b", "a b"},
        {"%41%42", "AB", "AB"},
        {"50%", "50%", "50%"},
        {"5%4", "5%4", "5%4"},
        {"x%00y", "x%00y", "x%00y"},
        {"%2541", "%41", "%41"},
        {"a+b", "a+b", "a+b"},
        {"%zz", "%zz", "\xAA"},
        {"%4g", "\x04", "G"},
        {"%0g", "%0g", "\x07"},
        {"%\x80\x80", "%\x80\x80", "%\x80\x80"}, // 0 in the server: kept
        {"%e4%C3%a4", "\xE4\xC3\xA4", "\xE4\xC3\xA4"},
        {"%%41", "%%41", "\x54" "1"},
        {"ab", "ab", "ab"},
        {"abc", "abc", "abc"},
        {"%", "%", "%"},
        {"%41%", "A%", "A%"},
    };
    for (const Row &r : rows) {
        // The decoder writes into its argument, so each row gets a writable copy including the
        // terminator.
        std::vector<char> buf(r.in, r.in + std::strlen(r.in) + 1);
        EXPECT_EQ(URL_decode(buf.data()), buf.data());
#ifdef VARN_SERVER_BUILD
        EXPECT_EQ(std::string(buf.data()), r.server) << r.in;
#else
        EXPECT_EQ(std::string(buf.data()), r.library) << r.in;
#endif
    }
    EXPECT_EQ(URL_decode(nullptr), nullptr);
}

#ifdef VARN_SERVER_BUILD
TEST(UrlDecode, ServerHexToInt) {
    EXPECT_EQ(hex2int(""), 0);
    EXPECT_EQ(hex2int("1F"), 0x1F);
    EXPECT_EQ(hex2int("ff"), 0xFF);
    EXPECT_EQ(hex2int("zz"), 0xAA);
    EXPECT_EQ(hex2int("7fffffff"), 0x7FFFFFFF);
}
#endif

} // namespace
