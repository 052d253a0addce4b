// The text field's formatting and scaling helpers.
#include "editor/graphics/textfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string formatted(const char *format, const char *value, int size = 256, int *answer = nullptr) {
    char out[256] = "untouched";
    const int a = TF_format(out, size, format, value);
    if (answer != nullptr) *answer = a;
    return out;
}

std::string scaled(const char *text, double gain, double offset) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    TF_applyGainOffset(buffer, gain, offset);
    return buffer;
}

} // namespace

TEST(TextField, FormatsThroughTheCheckedFormatter) {
    int answer = 0;
    EXPECT_EQ(formatted("%5.1f", "3.14159", 256, &answer), "  3.1");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(formatted("Time %tu%H:%M", "3600", 256, &answer), "Time 01:00");
    EXPECT_EQ(answer, 1);
    for (const char *refused : {"%n", "%s%s", "%*d"}) {
        EXPECT_EQ(formatted(refused, "5", 256, &answer), "untouched") << refused;
        EXPECT_EQ(answer, 0) << refused;
    }
    EXPECT_EQ(formatted("Time %tu%H:%M:%S", "3600", 8), "Time ") << "a time that does not fit is left out";
    EXPECT_EQ(formatted("A long prefix %tu%H", "0", 6), "A lon");
    char same[256] = "abc";
    EXPECT_EQ(TF_format(same, sizeof same, "[%s]", same), 1);
    EXPECT_STREQ(same, "[abc]");
    EXPECT_EQ(formatted("%d", "nan"), "untouched");
}

TEST(TextField, GainAndOffsetScaleNumbersOnly) {
    EXPECT_EQ(scaled("2", 10, 5), "25");
    EXPECT_EQ(scaled(" -1.5", 2, 0), "-3");
    EXPECT_EQ(scaled("abc", 10, 5), "abc");
    EXPECT_EQ(scaled("nan", 10, 5), "nan");
    EXPECT_EQ(scaled("inf", 10, 5), "inf");
    EXPECT_EQ(scaled("1e308", 1e308, 0), "1e308") << "a result beyond double stays";
}
