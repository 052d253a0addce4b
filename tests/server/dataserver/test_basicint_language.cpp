// BASIC interpreter: tokens, expressions, statements, print, initial values
// and the error reports.
#include "basic_test_util.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using basictest::BasicTest;
using basictest::report;

// Runs short scripts through the fixture's run() and compares the answer text. A query string such
// as x=21, given as second argument, sets variables and string slots before the script starts.
// Where a script fails, report() builds the expected answer from the message, the script text
// still unread and the last token, so the tests also pin down how far the interpreter had read.
// They cover arithmetic, control flow, the limits on nesting and work, print, starting values and
// damaged scripts; repeat() builds the long and deep inputs.
std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// --- Expressions ----------------------------------------------------------

TEST_F(BasicTest, ExpressionTable) {
    struct Case {
        const char *expression;
        const char *value;
    };
    // Values wrap at 32 bits: 3 ^ 21 is 10460353203, and taking off 2 * 4294967296 leaves
    // 1870418611. Powers group from the right, so 2 ^ 3 ^ 2 is 2 ^ 9, while a sign binds tighter
    // than a power, so -2 ^ 2 is 4. Division and remainder cut towards zero, and 5 ^ -1 gives the
    // base back. A number ends where its digits end, as in 12abc. A variable is known by its first
    // letter in either case, so X1 and xylophone are both x.
    const Case cases[] = {
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"2 ^ 3 ^ 2", "512"},
        {"-7 / 2", "-3"},
        {"-7 % 2", "-1"},
        {"7 % -2", "1"},
        {"5 ^ -1", "5"},
        {"-2 ^ 2", "4"},
        {"3 ^ 0", "1"},
        {"2 ^ 2 ^ 0", "2"},
        {"2147483647 + 1", "-2147483648"},
        {"0 - 2147483647 - 2", "2147483647"},
        {"65536 * 65536", "0"},
        {"2 ^ 32", "0"},
        {"3 ^ 21", "1870418611"},
        {"(0 - 1) ^ 2147483647", "-1"},
        {"10 - 4 - 3", "3"},
        {"100 / 10 / 5", "2"},
        {"7 % 4 * 2", "6"},
        {"+5", "5"},
        {"-(2 + 3)", "-5"},
        {"(((1)))", "1"},
        {"4294967297", "1"},
        {"12abc + 1", "13"},
        {"x * 2", "42"},
        {"X1 + xylophone", "42"},
    };
    std::string script, expected;
    for (const Case &c : cases) {
        script += std::string("print(stdout) ") + c.expression + "\r\n";
        expected += std::string(c.value) + "\n";
    }
    EXPECT_EQ(run(script, "x=21"), expected);
}

TEST_F(BasicTest, PowersAreComputedBySquaring) {
    const auto start = std::chrono::steady_clock::now();
    // Modulo 2^32 the power 3 ^ 2147483648 is 1, so 3 ^ 2147483647 is the inverse of 3: 3 *
    // -1431655765 is -4294967295, which wraps to 1. Squaring needs about 31 rounds instead of two
    // billion multiplications.
    EXPECT_EQ(run("print(stdout) (0 - 1) ^ 2147483647; \",\"; 3 ^ 2147483647\r\n"), "-1,-1431655765\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(BasicTest, ParenthesesAndSignsNestSixtyFourDeep) {
    EXPECT_EQ(run("print(stdout) " + repeat("(", 64) + "7" + repeat(")", 64) + "\r\n"), "7\n");
    // Signs and parentheses share one depth count, 32 of each making 64; the even number of signs
    // gives 7 back.
    EXPECT_EQ(run("print(stdout) " + repeat("-(", 32) + "7" + repeat(")", 32) + "\r\n"), "7\n");
    const std::string tail = "7" + repeat(")", 65) + "\r\n";
    // The 65th opening parenthesis is refused as soon as it is read, so the 7 and all closing ones
    // are still in the rest.
    EXPECT_EQ(run("a = " + repeat("(", 65) + tail), report("unbalanced parentheses", tail, "("));
    const std::string deep = run("a = " + repeat("(", 9000) + "1\r\n");
    EXPECT_EQ(deep.rfind("Error message:\nunbalanced parentheses\n", 0), 0u) << deep.substr(0, 80);
    // A chain of powers is not held to the depth of 64, although it groups from the right.
    EXPECT_EQ(run("a = 2" + repeat(" ^ 1", 2000) + "\r\nprint(stdout) a\r\n"), "2\n");
}

// --- Statements -----------------------------------------------------------

TEST_F(BasicTest, ForLoopsRunTheirBodyAndLeaveTheVariablePastTheTarget) {
    // Count, count and c are one variable, which ends as 1 + 2 + 3 = 6; i has been raised to 4
    // when the loop stops.
    EXPECT_EQ(run("Count = 0\r\nfor i = 1 to 3\r\ncount = count + i\r\nnext\r\nPRINT(stdout) c; \"/\"; i\r\n"), "6/4\n");
    // The target is tested before the first pass, so the body is skipped and i keeps 5.
    EXPECT_EQ(run("for i = 5 to 1\r\nprint(stdout) \"body\"\r\nnext\r\nprint(stdout) \"after\"; i\r\n"), "after5\n");
    EXPECT_EQ(run("for i = 2 to 2\r\nprint(stdout) i\r\nnext\r\n"), "2\n");
    // A loop up to the greatest integer ends at the statement limit.
    BI_setStatementLimit(1000);
    // Raising 2147483647 wraps to -2147483648, which is not past the target, so the loop itself
    // has no end.
    const std::string wrapped = run("for i = 2147483646 to 2147483647\r\nnext\r\n");
    EXPECT_EQ(wrapped.rfind("Error message:\ntoo many statements\n", 0), 0u) << wrapped;
}

TEST_F(BasicTest, ForLoopsNestTwentyFiveDeep) {
    // All 25 loops share i. Each still ends at its first next, because i only grows and is then
    // past the target 1.
    const std::string loops = repeat("for i = 1 to 1\r\n", 25) + repeat("next\r\n", 25) + "print(stdout) \"ok\"\r\n";
    EXPECT_EQ(run(loops), "ok\n");
    // No next is reached, so the 26th loop finds 25 open. The line end was looked at as a token
    // but still stands in the rest, hence it appears twice.
    EXPECT_EQ(run(repeat("for i = 1 to 2\r\n", 26)), report("too many nested FOR loops", "\r\n", "\r\n"));
}

TEST_F(BasicTest, IfJumpsOnlyWhenTheComparisonHolds) {
    // The end statement keeps the "low" branch from running on into label 100.
    const std::string script = "if a > 3 then goto 100\r\nprint(stdout) \"low\"\r\nend\r\n100 print(stdout) \"high\"\r\n";
    EXPECT_EQ(run(script, "a=3"), "low\n");
    EXPECT_EQ(run(script, "a=4"), "high\n");
    // The third comparison is false only if -1 is compared as a signed number.
    EXPECT_EQ(run("if 1 < 2 then print(stdout) \"lt\"\r\nif 2 = 2 then print(stdout) \"eq\"\r\n"
                  "if 0 - 1 > 0 then print(stdout) \"signed\"\r\nprint(stdout) \"end\"\r\n"),
              "lt\neq\nend\n");
}

TEST_F(BasicTest, GosubReturnsAfterItsLabelAndNestsTwentyFourDeep) {
    EXPECT_EQ(run("gosub 50\r\nprint(stdout) \"back\"\r\nend\r\n50 print(stdout) \"sub\"\r\nreturn\r\n"), "sub\nback\n");
    // Each call raises n by one and calls again while n < d, so d is exactly the depth reached: 24
    // returns, 25 needs one level too many.
    const std::string nested = "gosub 10\r\nprint(stdout) n\r\nend\r\n10 n = n + 1\r\nif n < d then gosub 10\r\nreturn\r\n";
    EXPECT_EQ(run(nested, "d=24"), "24\n");
    const std::string deep = run(nested, "d=25");
    // The failing call has already read its label 10, and the rest starts right behind it.
    EXPECT_EQ(deep, report("too many nested GOSUBs", "\r\nreturn\r\n", "10"));
}

TEST_F(BasicTest, StatementsFollowOneAnotherAndLinesGoByLineFeeds) {
    EXPECT_EQ(run("a = 1 b = 2 print(stdout) a + b\r\n"), "3\n");
    EXPECT_EQ(run("a = 5\r\nprint(stdout) a"), "5\n");
    // A false comparison skips the rest of its line only.
    EXPECT_EQ(run("if 1 > 2 then print(stdout) \"no\"\r\nprint(stdout) \"yes\"\r\n"), "yes\n");
    // A string, a stray then or to, blank lines and a lone label all pass as statements without
    // effect; end then stops the run before the second print.
    EXPECT_EQ(run("\"a remark\"\r\nthen\r\nto\r\n\r\n   \r\n20\r\nprint(stdout) 1\r\nend\r\nprint(stdout) 2\r\n"), "1\n");
    // The refusal carries no line feed and does not end the run, so the 1 follows on the same
    // line.
    EXPECT_EQ(run("input a\r\nprint(stdout) 1\r\n"), "Input Command is not supported!1\n");
}

TEST_F(BasicTest, TheStatementLimitIsAParameter) {
    BI_setStatementLimit(4);
    // Four assignments fit a limit of 4, so the empty line between them is not counted.
    EXPECT_EQ(run("a = 1\r\nb = 2\r\n\r\nc = 3\r\nd = 4\r\n"), "");
    BI_setStatementLimit(3);
    // The run stops at the fourth assignment once its first token d has been read, before anything
    // is assigned.
    EXPECT_EQ(run("a = 1\r\nb = 2\r\n\r\nc = 3\r\nd = 4\r\n"), report("too many statements", " = 4\r\n", "d"));
}

// Besides its statements a run may pass over 64 bytes of text per statement
// of its limit; a CSV file read by readcell counts a quarter of its bytes.
TEST_F(BasicTest, TextPassedOverCountsTowardsTheLimit) {
    BI_setStatementLimit(100); // 6400 bytes
    // The words of the body would be errors if executed, but a loop from 5 to 1 only reads past
    // them to its next.
    const std::string body = repeat("a b c d e f g\r\n", 125); // 2000 bytes, skipped whole
    const std::string loop = "10 n = n + 1\r\nfor i = 5 to 1\r\n" + body + "next\r\nif n < m then goto 10\r\n"
                             "print(stdout) n\r\n";
    // Three passes skip 3 * 125 * 15 = 5625 bytes, within 6400; a fourth makes 7500. The few
    // statements in each pass stay far below 100, so it is the text that ends the run below.
    EXPECT_EQ(run(loop, "m=3&x=0"), "3\n");
    const std::string over = run(loop, "m=4&x=0");
    EXPECT_EQ(over.rfind("Error message:\ntoo many statements\n", 0), 0u) << over.substr(0, 60);
    EXPECT_EQ(run("if 1 > 2 then " + std::string(6300, 'q') + "\r\nprint(stdout) 1\r\n"), "1\n");
    // The skip itself completes; the excess is noticed at the next statement, so the report names
    // print.
    EXPECT_EQ(run("if 1 > 2 then " + std::string(6500, 'q') + "\r\nprint(stdout) 1\r\n"),
              report("too many statements", "(stdout) 1\r\n", "print"));

    BI_setStatementLimit(10); // 640 bytes, 2560 bytes of a file
    fake::basicSetFile("wide.csv", std::string(2000, 'w') + "\nx;y\n");
    const std::string cells = "readcell(\"wide.csv\", 2, 2, str1)\r\nprint(stdout) str1\r\n"
                              "readcell(\"wide.csv\", 2, 1, str1)\r\nprint(stdout) str1\r\n";
    // The file has 2005 bytes, so one reading counts about 501 of the 640 and the second goes
    // over. The first cell is printed by then, the second is not.
    const std::string read = run(cells);
    EXPECT_EQ(read.rfind("y\nError message:\ntoo many statements\n", 0), 0u) << read.substr(0, 60);
}

TEST_F(BasicTest, ARunEndsBetweenStatementsOnceTheStopIsScheduled) {
    fake::basicStopAfter(2);
    // A scheduled stop adds no error report, and the text printed so far is still answered.
    EXPECT_EQ(run("print(stdout) 1\r\nprint(stdout) 2\r\nprint(stdout) 3\r\n"), "1\n2\n");
}

// --- Error reports ----------------------------------------------------------

TEST_F(BasicTest, ScriptErrorsAnswerTheirTextAndTheRestOfTheScript) {
    struct Case {
        std::string script, text, prog, token;
    };
    std::string labels;
    // Label 101 is the first that does not fit, so the table holds 100.
    for (int i = 1; i <= 101; ++i) labels += std::to_string(i) + " a = 1\r\n";
    // The third field is the script behind the last token read, the fourth that token. In a = 1 /
    // 0 the line end is read to see whether the expression goes on before the division is done, so
    // the rest is empty. Sums wrap, but -2147483648 divided by -1 is reported, as is its
    // remainder. A character that starts no token stays in the rest and leaves the token empty.
    // Tokens are cut to 79 characters, and a line feed without a carriage return is no line end.
    const std::vector<Case> cases = {
        {"10 gosub 10\r\n", "too many nested GOSUBs", "\r\n", "10"},
        {"return\r\n", "RETURN without GOSUB", "\r\n", "return"},
        {"goto 99\r\n", "undefined label", "\r\n", "99"},
        {"next\r\n", "NEXT without FOR", "\r\n", "next"},
        {"if a >= 1 then end\r\n", "syntax error", " 1 then end\r\n", "="},
        {"a 5\r\n", "equals sign expected", "\r\n", "5"},
        {"for i = 1 3\r\n", "TO expected", "\r\n", "3"},
        {"print(stdout) \"ab\r\n", "unbalanced parentheses", "\r\n", "ab"},
        {"\"ab\r\nprint(stdout) 1\r\n", "unbalanced parentheses", "\r\nprint(stdout) 1\r\n", "ab"},
        {"10 a = 1\r\n10 b = 2\r\n", "duplicate label", " b = 2\r\n", "10"},
        {labels, "Label table full", " a = 1\r\n", "101"},
        {"a = 1 / 0\r\n", "division by zero", "", "\r\n"},
        {"a = 5 % 0\r\n", "division by zero", "", "\r\n"},
        {"a = 0 - 2147483647 - 1\r\nb = a / -1\r\n", "integer overflow", "", "\r\n"},
        {"a = 0 - 2147483647 - 1\r\nb = a % -1\r\n", "integer overflow", "", "\r\n"},
        {"a = 1 : b = 2\r\n", "syntax error", ": b = 2\r\n", ""},
        {"a = 1\nprint(stdout) a\n", "syntax error", "stdout) a\n", "("},
        {"\xEF\xBB\xBFprint(stdout) 1\r\n", "syntax error", "\xEF\xBB\xBFprint(stdout) 1\r\n", ""},
        {"a = 1 )\r\n", "syntax error", "\r\n", ")"},
        {"a = \r\nb = 1\r\n", "no expression present", "b = 1\r\n", "\r\n"},
        {"a = 2 * ;\r\n", "syntax error", "\r\n", ";"},
        {"for 5 = 1 to 2\r\n", "not a variable", " = 1 to 2\r\n", "5"},
        {"if 1 = 1 goto 10\r\n10 end\r\n", "THEN expected", " 10\r\n10 end\r\n", "goto"},
        {"if 1 # 1 then end\r\n", "syntax error", " 1 then end\r\n", "#"},
        {"goto " + std::string(100, '9') + "\r\n", "undefined label", "\r\n", std::string(79, '9')},
        {"for i = 2 to 1\r\n:\r\nnext\r\n", "syntax error", ":\r\nnext\r\n", ""},
        {"writeval(\"a\", \"b\", )\r\n", "unbalanced parentheses", "\r\n", ")"},
    };
    for (const Case &c : cases) EXPECT_EQ(run(c.script), report(c.text, c.prog, c.token)) << c.script.substr(0, 40);
}

TEST_F(BasicTest, ARunawayScriptEndsAfterAMillionStatements) {
    const auto start = std::chrono::steady_clock::now();
    // The run ends at a goto whose label has not been read again, so 10 is still in the rest.
    EXPECT_EQ(run("10 goto 10\r\n"), report("too many statements", " 10\r\n", "goto"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// --- print ------------------------------------------------------------------

TEST_F(BasicTest, PrintWritesItemsAndALineFeed) {
    EXPECT_EQ(run("print(stdout) \"x\";"), "x");
    EXPECT_EQ(run("print(stdout) \"A=\", a\r\n", "a=7"), "A=7\n");
    // Comma and semicolon both join items without a space, and one left at the end holds back the
    // line feed; an empty print still writes one.
    EXPECT_EQ(run("print(stdout)\r\nprint(stdout) \"a\", \"b\"; 1, 2,\r\n"), "\nab12");
    EXPECT_EQ(run("print(str3) \"v\"\r\nprint(stdout) str3; \"|\"\r\n"), "v|\n");
    // A slot without a stored value (no line feed) is continued.
    EXPECT_EQ(run("print(str2) \"b\"\r\nprint(stdout) str2; \"|\"\r\n", "str2=a"), "ab|\n");
    // The output is cut at its first line feed after every slot.
    EXPECT_EQ(run("print(str1) 12\r\nprint(stdout) \"a\"; str1; \"b\"\r\n"), "a12b\n");
    // Here strerror and numbers outside 0..20 name slot 0.
    EXPECT_EQ(run("print(stdout) strerror; str99; str1\r\n", "str0=zero&str1=one"), "zerozeroone\n");
    // A string item is cut to 79 characters, like other tokens.
    EXPECT_EQ(run("print(stdout) \"" + std::string(100, 'q') + "\"\r\n"), std::string(79, 'q') + "\n");
    // Without a destination the text goes to slot 0, the first word unprinted.
    EXPECT_EQ(run("print a \"y\"\r\nprint(stdout) str0; \"|\"\r\n"), "y|\n");
    // An unknown destination name leads to slot 0 as well.
    EXPECT_EQ(run("print(nowhere) \"y\"\r\nprint(stdout) str0; \"|\"\r\n"), "y|\n");
}

TEST_F(BasicTest, PrintKeepsItsOutputWithin255Characters) {
    struct Case {
        size_t have;
        const char *item;
        std::string expected;
    };
    // A number is added only while ten characters are free, whatever its length: at 245 there are
    // ten, at 246 nine, so even 1 is left out. A string needs just its own length: 250 + 5 fills
    // the 255 and leaves no room for the line feed, 250 + 6 drops the whole string and the line
    // feed still fits.
    const std::vector<Case> cases = {
        {250, "12345", std::string(250, 'x') + "\n"},
        {245, "12345", std::string(245, 'x') + "12345\n"},
        {246, "1", std::string(246, 'x') + "\n"},
        {250, "\"abcde\"", std::string(250, 'x') + "abcde"},
        {250, "\"abcdef\"", std::string(250, 'x') + "\n"},
        {254, "\"\"", std::string(254, 'x') + "\n"},
        {255, "\"\"", std::string(255, 'x')},
        {255, "str1", std::string(255, 'x')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(std::string("print(stdout) str1; ") + c.item + "\r\n", "str1=" + std::string(c.have, 'x')),
                  c.expected)
            << c.have << " " << c.item;
}

TEST_F(BasicTest, PrintDestinations) {
    // No file was opened, so the message takes the place of the text.
    EXPECT_EQ(run("print(file) \"x\"\r\n"), "Error while writing to file!");
    EXPECT_EQ(run("print(com_1) \"x\"\r\nprint(cominit_2) \"x\"\r\n"),
              "Error while Printing comPort !Error while ini Printing comPort !");
    // The text goes from strerror into the written value without a line feed.
    EXPECT_EQ(run("print(strerror) \"boom\"\r\nwriteval(\"obrix:OTF.E\", strerror, 0)\r\n"), "");
    EXPECT_EQ(fake::basicValue("obrix:OTF.E"), "boom");
    // An item not followed by a separator ends the statement with error 0;
    // the text gathered goes out without a line feed.
    EXPECT_EQ(run("print(stdout) 1 2\r\n"), report("syntax error", "\r\n", "2") + "1");
    EXPECT_EQ(run("print(stdout \"x\"\r\n"), report("unbalanced parentheses", "\r\n", "x"));
    EXPECT_EQ(run("print(\r\nprint(stdout) 1\r\n"), report("unbalanced parentheses", "print(stdout) 1\r\n", "\r\n"));
}

// --- Initial values -----------------------------------------------------------

TEST_F(BasicTest, InitialValuesComeFromTheQuery) {
    const std::string t7 = "print(stdout) str5; x\r\n";
    struct Case {
        const char *query;
        const char *expected;
    };
    // Slots run from 0 to 20 and others are ignored. The slot number may carry a base prefix, as
    // str0x5 shows, and the str must be in lower case. Variables take names of one letter in
    // either case, so xx sets nothing. Numbers skip a leading blank, stop at the first other
    // character and wrap: 99999999999 less 23 * 4294967296 is 1215752191.
    const Case cases[] = {
        {"str5=hello&x=12", "hello12\n"},
        {"", "0\n"},
        {"str25=zz&x=3", "3\n"},
        {"str-1=zz&x=3", "3\n"},
        {"x=abc", "0\n"},
        {"X=-5", "-5\n"},
        {"x= 42z", "42\n"},
        {"x=99999999999", "1215752191\n"},
        {"str05=oct", "oct0\n"},
        {"str0x5=hex", "hex0\n"},
        {"STR5=case", "0\n"},
        {"xx=1&asynch=0", "0\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(run(t7, c.query), c.expected) << c.query;
}

TEST_F(BasicTest, InitialValuesNeedTwoParametersAndEveryRunStartsEmpty) {
    fake::basicSetFile("t7.bas", "print(stdout) str5; x\r\n");
    BI_CGIParamList list{};
    basictest::setParam(list, 0, "basFile", "t7");
    basictest::setParam(list, 1, "str5", "hello");
    basictest::setParam(list, 2, "x", "12");
    // The script is found even with a count of 0, so basFile does not depend on the count; only
    // the starting values do. A count of 1000 gives the same as 3, and -4 the same as 0.
    for (int count : {3, 1, 0, 3, 1000, -4}) basicIntMain(fake::basicRequest(), &list, count);
    std::vector<std::string> bodies;
    for (const auto &a : fake::basicAnswers()) bodies.push_back(a.text);
    EXPECT_EQ(bodies, (std::vector<std::string>{"hello12\n", "0\n", "0\n", "hello12\n", "hello12\n", "0\n"}));
}

// --- Bad input ----------------------------------------------------------------

TEST_F(BasicTest, BadScriptsEndWithAReportOrACutValue) {
    // A NUL byte ends the script, so the second print is never seen.
    EXPECT_EQ(run(std::string("print(stdout) 1\r\n") + '\0' + "print(stdout) 2\r\n"), "1\n");
    EXPECT_EQ(run("\x01\xff\r\n"), report("syntax error", "\x01\xff\r\n", ""));

    // Only the first 9999 bytes are read.
    const std::string line = "print(stdout) \"a\"\r\n";
    // Blanks fill the text to exactly 9999 bytes, so the print appended below starts at the first
    // byte that is not read.
    std::string big = line + std::string(9999 - line.size() - 2, ' ') + "\r\n";
    ASSERT_EQ(big.size(), 9999u);
    EXPECT_EQ(run(big + "print(stdout) \"b\"\r\n"), "a\n");

    // The expected value is built in unsigned arithmetic, where wrapping is defined, and turned
    // into a signed number at the end.
    uint32_t wrapped = 0;
    for (int i = 0; i < 200; ++i) wrapped = wrapped * 10u + 7u;
    EXPECT_EQ(run("a = " + std::string(200, '7') + "\r\nprint(stdout) a\r\n"),
              std::to_string(static_cast<int32_t>(wrapped)) + "\n");
    // Only the first letter of the long name counts, so k reads the value back.
    EXPECT_EQ(run(std::string(100, 'k') + " = 5\r\nprint(stdout) k\r\n"), "5\n");
    EXPECT_EQ(run(std::string(100, 'K') + " 5\r\n"), report("equals sign expected", "\r\n", "5"));
    EXPECT_EQ(run("print(stdout) \"never closed"), report("unbalanced parentheses", "", "never closed"));
}

} // namespace
