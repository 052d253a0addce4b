// Name resolution over the real container table.
#include "editor/runtime/resolve.h"
#include "runtime_test_util.h"

#include "server/server_test_util.h"

using rttest::Runtime;

namespace {

using ResolveTest = Runtime;

std::string resolved(const char *text) { return resolveInfoName(text); }

} // namespace

TEST_F(ResolveTest, ReferencesAreReplacedByTheirValues) {
    HT_writeContainer("n", "3");
    EXPECT_EQ(resolved("Page#CO_n#.vad"), "Page3.vad");
    HT_writeContainer("n", "");
    EXPECT_EQ(resolved("Page#CO_n#.vad"), "Page.vad");
    HT_writeContainer("n", "5");
    // The number before the operator takes part in the calculation: 10 + 5 = 15 replaces both
    // operands. Without an operator, as in the next line, the value is put in as it is.
    EXPECT_EQ(resolved("Item10+#COFF_n#"), "Item15");
    EXPECT_EQ(resolved("Item#COFF_n#"), "Item5");
    EXPECT_EQ(resolved("2*#COP_7#+1"), "16");
    HT_writeContainer("n", "0");
    // A zero divisor leaves the left operand, 20, instead of dividing.
    EXPECT_EQ(resolved("20/#COP_n#"), "20");
    HT_writeContainer("n", "-1");
    EXPECT_EQ(resolved("8%#COP_n#"), "0");
    HT_writeContainer("m", "7");
    EXPECT_EQ(resolved("Page#CO_m"), "Page7") << "no closing separator";
    const char *plain = "no references";
    // A text without references comes back uncopied, so a caller must not take the answer for a
    // buffer of its own.
    EXPECT_EQ(resolveInfoName(plain), plain) << "the same pointer";

    HT_writeContainer("n", "4");
    // Operators have no precedence and run from the right: 4 + 1 = 5, 2 * 5 = 10, 100 - 10 = 90.
    EXPECT_EQ(resolved("100-2*#COP_n#+1"), "90");
    HT_writeContainer("n", "3");
    EXPECT_EQ(resolved("-5+#COFF_n#"), "-2");
    HT_writeContainer("a", "x");
    HT_writeContainer("b", "y");
    EXPECT_EQ(resolved("#CO_a##CO_b#"), "xy");
    EXPECT_EQ(resolved("@CO_a@@CO_b@"), "xy");
    EXPECT_EQ(resolved("2147483647+#COP_1#"), "-2147483648") << "wrapped to 32 bits";
    // The quotient 2147483648 does not fit in 32 bits and a plain C++ division would be undefined,
    // so it has to wrap back to the lowest value.
    EXPECT_EQ(resolved("-2147483648/#COP_-1#"), "-2147483648");
    EXPECT_EQ(resolved("WREL.v2*@COP_7@+1"), "WREL.v16");
    EXPECT_EQ(resolved("#HTML_tag#"), "tag") << "no tag loaded: its name";
}

TEST_F(ResolveTest, AValueHoldingItsOwnReferenceStopsAtTheCap) {
    HT_writeContainer("c", "#CO_c#");
    clearMessageNr();
    MessageBoxCO[0] = '\0';
    srvtest::CaptureFd out(1);
    // Each replacement yields the same reference again, so only the cap ends the work. The
    // reference then stays in the text, and the stop is reported once.
    EXPECT_EQ(resolved("#CO_c#"), "#CO_c#");
    const std::string printed = out.finish();
    EXPECT_EQ(srvtest::countOf(printed, "Name resolution stopped: \"#CO_c#\""), 1u) << printed;
    HT_writeContainer("d", "@COP_d@");
    EXPECT_EQ(resolved("@COP_d@"), "0") << "a container read as a number";
}

TEST_F(ResolveTest, TagNamesReadingTheirOwnTagStopWithTheOuterResolution) {
    HT_writeContainer("n", "3");
    // The two separators allow nesting: "@CO_n@" gives 3 inside the "#" pair, the tag is then
    // "a3", and as no such tag is loaded its name is the answer.
    EXPECT_EQ(resolved("#HTML_a@CO_n@#"), "a3") << "a tag's name is resolved in its turn";
    // The value names a tag whose name is the reference again, which the
    // cap of one step leaves in place: every tag read resolved once more,
    // without end, and overflowed the stack.
    const struct {
        const char *text, *value;
    } rows[] = {
        {"#CO_c#", "#CO_c#@HTML_#CO_c#@"},
        {"#CO_c#", "(LV#CO_c#Tc#@HTML_LV#CO_c#Tc#@HTML_((C#CO_c"},
    };
    for (const auto &row : rows) {
        HT_writeContainer("c", row.value);
        clearMessageNr();
        MessageBoxCO[0] = '\0';
        srvtest::CaptureFd out(1);
        const std::string r = resolved(row.text);
        const std::string printed = out.finish();
        // 255 characters and the null fill a buffer of 256 bytes.
        EXPECT_LE(r.size(), 255u) << row.value;
        EXPECT_GE(srvtest::countOf(printed, "Name resolution stopped"), 1u) << row.value;
        // A stopped resolution must leave no depth or step count behind, or this harmless text
        // would be cut short too.
        EXPECT_EQ(resolved("#HTML_a@CO_n@#"), "a3") << "the next resolution starts afresh after " << row.value;
    }
}

TEST_F(ResolveTest, BadTextsStayWithinTheirBuffer) {
    const std::string big(10000, '#');
    const std::string bigName = "#CO_" + std::string(10000, 'x') + "#";
    const std::string longValue(10000, 'v');
    HT_writeContainer("long", longValue.c_str());
    const std::vector<std::string> texts = {"#", "##", "#COP_#", "@COP_", "+#COP_1#", "--5+#COFF_n#",
                                            "99999999999999999999+#COP_99999999999999999999#",
                                            "1-99999999999999999999*@COP_5@%3", big, bigName,
                                            "#CO_long##CO_long#", "#COFF_long#", "@COP_long@"};
    // The texts are malformed or oversized, so the loop checks the length bound and leaves the
    // content open.
    for (const std::string &t : texts) {
        const std::string r = resolved(t.c_str());
        EXPECT_LE(r.size(), 255u) << t.substr(0, 40);
    }
    EXPECT_EQ(resolved("--5+#COFF_n#").substr(0, 1), "-");
    // The left number saturates at 2147483647; adding 1 then wraps.
    EXPECT_EQ(resolved("99999999999999999999+#COP_1#"), "-2147483648") << "saturated, then wrapped";
}

TEST_F(ResolveTest, VariableNamesAreListed) {
    static std::vector<std::string> names;
    names.clear();
    // A positive length marks a slice inside the text, which has no null after it. Otherwise the
    // name ran to the end of the text and is a terminated string, noted as "|end".
    auto keep = [](const char *name, int length) {
        names.push_back(length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string(name) + "|end");
    };
    EXPECT_EQ(resolve_lookupVarNames("a#CO_x#b#CO_yy#c#CO_z", "#CO_", '#', keep), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "yy", "z|end"}));
    // A null text counts as no names, and the null callback is not reached.
    EXPECT_EQ(resolve_lookupVarNames(nullptr, "#CO_", '#', nullptr), 0);
}
