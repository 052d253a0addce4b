// BASIC interpreter: the commands that reach the data server, files and time.
#include "basic_test_util.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using basictest::BasicTest;
using basictest::report;
using Writes = std::vector<std::pair<std::string, std::string>>;

// --- readval / writeval -----------------------------------------------------------

TEST_F(BasicTest, ValuesGoThroughTheDataServer) {
    // A failed readval does not stop the script: str3 receives the "not found" text, strerror
    // receives the reason, and the lines that follow still run.
    const std::string script = "writeval(\"obrix:OTF.B1\", \"12\", 0)\r\n"
                               "readval(\"obrix:OTF.B1\", str2, 0)\r\n"
                               "readval(\"NoSuch\", str3, 0)\r\n"
                               "writeval(\"obrix:OTF.E\", strerror, 0)\r\n"
                               "print(stdout) str2; \"|\"; str3\r\n";
    EXPECT_EQ(run(script), "12|[NoSuch] not found!\n");
    EXPECT_EQ(fake::basicValue("obrix:OTF.E"), "basicint readval error: Failed to read PPO NoSuch");
    EXPECT_EQ(fake::basicWrites(),
              (Writes{{"obrix:OTF.B1", "12"}, {"obrix:OTF.E", "basicint readval error: Failed to read PPO NoSuch"}}));
}

// Arguments may be slots, literals or numbers. The variable x, set to -3 by the query, is written
// as "-3", while the literal 0042 keeps its leading zeros. The third argument may be a number, a
// slot or a text without changing the result. A readval target without a slot digit, here y, lands
// in str0.
TEST_F(BasicTest, ValueArgumentsAreStringExpressionsCutAtTheirLineFeed) {
    fake::basicSetValue("Temp1", "21");
    const std::string script = "readval(\"Temp1\", str2, 0)\r\n"
                               "writeval(\"obrix:OTF.A\", str2, 0)\r\n"
                               "writeval(\"obrix:OTF.B\", x, str9)\r\n"
                               "writeval(\"obrix:OTF.C\", 0042, \"extra\")\r\n"
                               "readval(\"Temp1\", y, 0)\r\n"
                               "print(stdout) str0\r\n";
    EXPECT_EQ(run(script, "x=-3"), "21\n");
    EXPECT_EQ(fake::basicWrites(), (Writes{{"obrix:OTF.A", "21"}, {"obrix:OTF.B", "-3"}, {"obrix:OTF.C", "0042"}}));
}

TEST_F(BasicTest, WritevalHandsTheDataServerAPrivateCopy) {
    // The fake data server scribbles over the whole 256-byte buffer it gets.
    EXPECT_EQ(run("writeval(\"nosuch\", str1, 0)\r\nwriteval(\"nosuch\", \"lit\", 0)\r\n"
                  "writeval(\"x\", strerror, 0)\r\nprint(stdout) str1; \"|\"; \"lit\"\r\n",
                  "str1=keep&x=1"),
              "keep|lit\n");
    // The failed writes set strerror and let the script go on, so the last write carries the
    // message about the name that could not be written.
    EXPECT_EQ(fake::basicWrites().back(), (std::pair<std::string, std::string>{
                                              "x", "basicint writeval error: Failed to write PPO nosuch"}));
}

// The fixed text before the name has 43 characters. With a name of 250 that makes 293, cut to 255,
// so 212 characters of the name remain. For an empty name the message ends at "PPO" with no blank
// after it.
TEST_F(BasicTest, TheErrorStringNamesTheFailureAndHolds255Characters) {
    const std::string longName(250, 'n');
    run("readval(str1, str2, 0)\r\nwriteval(\"obrix:OTF.E\", strerror, 0)\r\n"
        "readval(\"\", str2, 0)\r\nwriteval(\"obrix:OTF.F\", strerror, 0)\r\n"
        "writeval(\"obrix:OTF.G\", strerror, 0)\r\n",
        "str1=" + longName);
    EXPECT_EQ(fake::basicValue("obrix:OTF.E"), ("basicint readval error: Failed to read PPO " + longName).substr(0, 255));
    // F and G hold the same text: the successful write of F does not clear the error string.
    EXPECT_EQ(fake::basicValue("obrix:OTF.F"), "basicint readval error: Failed to read PPO");
    // The error string survives from one run to the next; BS_init sets "No".
    EXPECT_EQ(fake::basicValue("obrix:OTF.G"), "basicint readval error: Failed to read PPO");
    run("writeval(\"obrix:OTF.H\", strerror, 0)\r\n");
    EXPECT_EQ(fake::basicValue("obrix:OTF.H"), "basicint readval error: Failed to read PPO");
    BS_init();
    run("writeval(\"obrix:OTF.H\", strerror, 0)\r\n");
    EXPECT_EQ(fake::basicValue("obrix:OTF.H"), "No");
}

TEST_F(BasicTest, MalformedCommandsStopSilentlyAndTheirLineIsPassedOver) {
    // Each line breaks the syntax once: a missing comma or bracket, a plain variable where a
    // string slot is needed, or a number where the result variable belongs. Two lines carry a
    // print behind the fault, to show that the rest of the line is dropped as well.
    const std::vector<std::string> lines = {
        "readval(\"Temp1\" str2, 0) print(stdout) \"skipped\"",
        "readval(\"Temp1\", str2, 0",
        "writeval(\"obrix:OTF.Q\", \"1\", 0",
        "writeval \"obrix:OTF.Q\", \"1\", 0)",
        "readcell(\"t.csv\", 1, 1, x)",
        "strcmp(x, str2, r) print(stdout) \"skipped\"",
        "strcmp(str1, str2, 5)",
        "strcmp(str1,",
        "atoi(\"5\", z",
        "sleep(5",
        "open(\"o.txt\", \"w\"",
        "close(\"o.txt\"",
    };
    for (const std::string &line : lines) {
        // Resets the fake for each line, so that a write, sleep or file seen below belongs to the
        // line under test.
        fake::basicReset();
        fake::basicSetValue("Temp1", "21");
        fake::basicSetFile("t.csv", "a;b\n");
        // The next line must run normally and find its variables untouched: "next", then r=7, z=8
        // and str2=two give "next78two". A command that stored a result before noticing the fault
        // would change one of them.
        EXPECT_EQ(run(line + "\r\nprint(stdout) \"next\"; r; z; str2\r\n", "r=7&z=8&str2=two"), "next78two\n") << line;
        EXPECT_TRUE(fake::basicWrites().empty()) << line;
        EXPECT_TRUE(fake::basicSleeps().empty()) << line;
        // The open without its closing bracket must not create the file, so the syntax is checked
        // before the command acts.
        EXPECT_FALSE(fake::basicHasFile("o.txt")) << line;
    }
}

// --- readcell ------------------------------------------------------------------

TEST_F(BasicTest, ReadcellReadsOneCell) {
    struct Case {
        const char *args;
        const char *expected;
    };
    // Rows and columns count from 1, so "2, 2" is e. Zero, an unset variable such as x, and
    // anything past the last row or column give an empty cell. Numbers may be written in
    // hexadecimal or as strings: 0x2 with "3" is f.
    const Case cases[] = {
        {"\"t.csv\", 2, 2", "[e]"}, {"\"t.csv\", 1, 3", "[c]"}, {"\"t.csv\", 1, 1", "[a]"},
        {"\"t.csv\", 3, 1", "[]"},  {"\"t.csv\", 0, 1", "[]"},  {"\"t.csv\", 1, 0", "[]"},
        {"\"t.csv\", 1, 9", "[]"},  {"\"t.csv\", 2, 4", "[]"},  {"\"t.csv\", 0x2, \"3\"", "[f]"},
        {"\"t.csv\", x, 2", "[]"},  {"\"t.csv\", \"2\", \"1\"", "[d]"}, {"\"t.csv\", 4, 1", "[]"},
    };
    for (const Case &c : cases) {
        fake::basicSetFile("t.csv", "a;b;c\nd;e;f\n");
        // The slot starts as "keep", so "[]" means that a cell outside the table empties the slot
        // rather than leaving it alone.
        EXPECT_EQ(run(std::string("readcell(") + c.args + ", str1)\r\nprint(stdout) \"[\"; str1; \"]\"\r\n", "str1=keep"),
                  std::string(c.expected) + "\n")
            << c.args;
    }
    // Not ';' but the end of the cell: carriage returns stay with the text.
    fake::basicSetFile("crlf.csv", "a;b\r\nlong;" + std::string(300, 'L') + ";z\r\n");
    run("readcell(\"crlf.csv\", 1, 2, str1)\r\nwriteval(\"obrix:OTF.A\", str1, 0)\r\n"
        "readcell(\"crlf.csv\", 2, 2, str1)\r\nwriteval(\"obrix:OTF.B\", str1, 0)\r\n");
    EXPECT_EQ(fake::basicValue("obrix:OTF.A"), "b\r");
    // The cell has 300 characters and is cut to 254.
    EXPECT_EQ(fake::basicValue("obrix:OTF.B"), std::string(254, 'L'));
}

// Unlike a cell outside the table, a file that cannot be opened leaves the slot as it was and
// names itself in strerror. This covers a missing file, the refused http_auth.ini although it
// exists, a folder, and a path leading out of the HMI folder.
TEST_F(BasicTest, ReadcellOfAFileThatDoesNotOpenLeavesTheSlot) {
    fake::basicSetFile("http_auth.ini", "a;b\n");
    fake::basicAddFolder("sub");
    for (const char *name : {"nofile.csv", "http_auth.ini", "sub", "../t.csv"}) {
        fake::basicSetFile("t.csv", "a;b\n");
        EXPECT_EQ(run(std::string("readcell(\"") + name +
                          "\", 1, 1, str1)\r\nwriteval(\"obrix:OTF.E\", strerror, 0)\r\nprint(stdout) str1\r\n",
                      "str1=keep"),
                  "keep\n");
        EXPECT_EQ(fake::basicValue("obrix:OTF.E"), std::string("readcell error: Failed to open file! ") + name);
    }
}

// --- atoi, strcmp, sleep ----------------------------------------------------------------

TEST_F(BasicTest, AtoiReadsADecimalNumber) {
    struct Case {
        const char *call;
        const char *expected;
    };
    // The target counts by its first letter in either case, so Zed and even the quoted "Z" mean z.
    // The number 7 is no target, and z keeps its 99. Too large a number wraps at 32 bits:
    // 99999999999 minus 23 times 4294967296 is 1215752191.
    const Case cases[] = {
        {"atoi(\"42\", z)", "42"},          {"atoi(\"x\", z)", "0"},
        {"atoi(\" -7x\", z)", "-7"},        {"atoi(\"+0012\", Zed)", "12"},
        {"atoi(\"99999999999\", z)", "1215752191"}, {"atoi(str1, z)", "314"},
        {"atoi(\"5\", 7)", "99"},           {"atoi(\"5\", \"Z\")", "5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(std::string(c.call) + "\r\nprint(stdout) z\r\n", "z=99&str1=314\n"), std::string(c.expected) + "\n")
            << c.call;
}

TEST_F(BasicTest, StrcmpComparesTwoSlotsWithoutTheirLineFeed) {
    struct Case {
        const char *a, *b;
        const char *expected;
    };
    // The result is 1 for equal and 0 for different, the reverse of the C function of that name.
    // The variable r starts at 9, so a 0 has really been written. Letter case counts, and a line
    // feed at the end does not.
    const Case cases[] = {
        {"abc", "abc\n", "1"}, {"abc", "abd", "0"}, {"abc", "abc", "1"},
        {"abc", "ABC", "0"},   {"", "", "1"},       {"ab", "abc", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run("strcmp(str1, str2, r)\r\nprint(stdout) r\r\n",
                      std::string("r=9&str1=") + c.a + "&str2=" + c.b),
                  std::string(c.expected) + "\n")
            << c.a << "/" << c.b;
    // The second argument's prefix is not looked at; the slots are cut in place.
    EXPECT_EQ(run("strcmp(str1, xyz2, r)\r\nprint(str2) \"d\"\r\nprint(stdout) r; str2\r\n", "str1=abc&str2=abc\n"),
              "1abcd\n");
}

TEST_F(BasicTest, SleepPausesOneToSixtyThousandMilliseconds) {
    struct Case {
        const char *arg;
        std::vector<unsigned long> sleeps;
    };
    // Values outside 1 to 60000 skip the pause altogether and are not clamped. The extreme strings
    // behave like a 32-bit unsigned conversion: 4294967297 overflows to the largest value and is
    // refused, while -4294967295 wraps around to 1 and pauses for 1 ms.
    const std::vector<Case> cases = {
        {"0", {}},          {"60001", {}},       {"1000", {1000}}, {"60000", {60000}}, {"1", {1}},
        {"\"-1\"", {}},     {"\"abc\"", {}},     {"\" 5\"", {5}},  {"str1", {250}},
        {"\"4294967297\"", {}}, {"\"-4294967295\"", {1}},
    };
    for (const Case &c : cases) {
        fake::basicReset();
        run(std::string("sleep(") + c.arg + ")\r\n", "str1=250\n&x=1");
        // The fake records the requested pauses, so the 60000 case does not hold up the test.
        EXPECT_EQ(fake::basicSleeps(), c.sleeps) << c.arg;
    }
}

// --- Files ------------------------------------------------------------------------

TEST_F(BasicTest, ScriptsWriteFilesOfTheHmiFolder) {
    // Output printed to the file does not appear in the script's own output, hence the empty
    // result.
    EXPECT_EQ(run("open(\"out.txt\", \"w\")\r\nprint(file) \"hi\"\r\nclose(\"out.txt\")\r\n"), "");
    EXPECT_EQ(fake::basicFile("out.txt"), "hi\n");
    // A second open closes the first; the run closes the last.
    run("open(\"a.txt\", \"w\")\r\nprint(file) \"one\"\r\nopen(\"b.txt\", \"w\")\r\nprint(file) \"two\"\r\n");
    EXPECT_EQ(fake::basicFile("a.txt"), "one\n");
    EXPECT_EQ(fake::basicFile("b.txt"), "two\n");
    // A new open of the same file comes after what was printed before.
    run("open(\"a.txt\", \"w\")\r\nprint(file) \"one\"\r\nopen(\"a.txt\", \"w\")\r\nprint(file) \"two\"\r\n");
    EXPECT_EQ(fake::basicFile("a.txt"), "two\n");
    // Mode "a" keeps the earlier content, and the ';' at the end of the print holds back its line
    // feed. Closing does not need the file's name, a second close does no harm, and a print after
    // it reaches no file.
    run("open(\"a.txt\", \"a\")\r\nprint(file) \"three\";\r\nclose(0)\r\nclose(0)\r\nprint(file) \"x\"\r\n");
    EXPECT_EQ(fake::basicFile("a.txt"), "two\nthree");
    // Names and modes from slots, cut at their line feed.
    run("open(str1, str2)\r\nprint(file) str1\r\n", "str1=sub/c.txt\n&str2=w\n");
    EXPECT_EQ(fake::basicFile("sub/c.txt"), "sub/c.txt\n");
}

TEST_F(BasicTest, FilesOutsideTheHmiFolderOrSecretDoNotOpen) {
    fake::basicSetFile("http_auth.ini", "secret");
    fake::basicAddFolder("sub");
    struct Case {
        const char *name;
        const char *mode;
    };
    // Refused are paths that leave the HMI folder, absolute paths, the secret files in any letter
    // case and in subfolders, folders, missing files opened for reading, and unknown modes.
    const Case cases[] = {
        {"../x.txt", "w"}, {"a/../../x.txt", "w"}, {"/tmp/x.txt", "w"},   {"http_auth.ini", "r"},
        {"HTTP_AUTH.INI", "a"}, {"sub/VarnSecrets.ini", "w"}, {"sub", "w"}, {"nofile.txt", "r"},
        {"ok.txt", "q"},
    };
    for (const Case &c : cases) {
        // The script continues after the failed open, and with no file open the print reports its
        // own error behind the first one.
        EXPECT_EQ(run(std::string("open(\"") + c.name + "\", \"" + c.mode +
                      "\")\r\nprint(file) \"x\"\r\nwriteval(\"obrix:OTF.E\", strerror, 0)\r\n"),
                  "Error while opening file! Error while writing to file!")
            << c.name;
        EXPECT_EQ(fake::basicValue("obrix:OTF.E"), std::string("fileopen error: Failed to open file! ") + c.name);
    }
    // The upper-case spelling was tried with mode "a"; the content shows that nothing was appended
    // to the real file.
    EXPECT_EQ(fake::basicFile("http_auth.ini"), "secret");
    EXPECT_FALSE(fake::basicHasFile("x.txt"));
    EXPECT_FALSE(fake::basicHasFile("ok.txt"));
    // A failed open keeps the file that is open.
    run("open(\"keep.txt\", \"w\")\r\nopen(\"../x.txt\", \"w\")\r\nprint(file) \"kept\"\r\n");
    EXPECT_EQ(fake::basicFile("keep.txt"), "kept\n");
    // From the query, too.
    EXPECT_EQ(run("open(str1, \"r\")\r\n", "str1=../../etc/passwd"), "Error while opening file! ");
    // An empty name or mode opens nothing.
    EXPECT_EQ(run("open(\"\", \"w\")\r\nopen(\"e.txt\", str3)\r\nprint(file) \"x\"\r\n"), "Error while writing to file!");
}

} // namespace
