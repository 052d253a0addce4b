// The Basic CGI and the BASIC threads in the real VarnWebServer on 127.0.0.1
// with a temporary application and HMI folder: the answers of scripts, their
// errors, values, files and commands, the CGI's own answers, scheduled and
// periodic runs, the stop during a pause, and bad scripts and queries.
#include "server/core/hmi_server.h"
#include "server/served.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace srvtest;
namespace fs = std::filesystem;

namespace {

const char kT1[] = "a = 2 + 3 * 4\r\nprint(stdout) \"A=\", a\r\n";

// A count of zero or less gives an empty string.
std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The head of an error report, up to the script text.
std::string reportHead(const std::string &text) {
    // The script text follows this head in a real report, so most callers compare it as a prefix
    // and not as the whole body.
    return "Error message:\n" + text + "\n\nParser informations for script debugging:\ncontent of prog:\n";
}

// The processor time a process has used so far, in seconds.
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. If the file could not be read, there is no ')' and the result is 0.
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    // The fields after the name, from the state (field 3) on; utime and stime
    // are fields 14 and 15, in clock ticks.
    std::istringstream in(stat.substr(name + 1));
    // Splits at white space. The first entry is field 3, so field n is f[n - 3]: utime is f[11]
    // and stime is f[12], which is why at least 13 entries are needed.
    const std::vector<std::string> f{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (f.size() < 13) return 0;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Reply {
    std::string bytes; // everything the server sent
    ParsedReply parsed;
    // True when the bytes hold one whole reply with nothing after it.
    bool complete = false;
    double seconds = 0; // from the request to the end of the reply
    double cpu = 0;     // the server's processor time meanwhile (a load on the machine does not change it)
};

// A server with the BASIC interpreter on.
class BasicServer : public HmiServer {
  public:
    // The caller's settings come before the enabling one. DisabledInterpreterAnswersItsCode passes
    // a 0 this way and expects that earlier value to count.
    explicit BasicServer(const std::string &settings = "",
                         const std::vector<std::pair<std::string, std::string>> &hmiFiles = {})
        : HmiServer(settings + "<basic_enable>1</basic_enable>\r\n", "", {}, hmiFiles) {}

    Reply fetch(const std::string &target) const {
        Reply r;
        const auto start = std::chrono::steady_clock::now();
        // The counter covers the server's whole life, so one request's share is the difference
        // between two readings.
        const double cpuBefore = cpuSeconds(pid());
        r.bytes = get(target, 60000).bytes;
        r.cpu = cpuSeconds(pid()) - cpuBefore;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // takeReply works on a copy and takes the reply off its front. What stays in rest shows
        // surplus bytes, while r.bytes stays whole for failure messages.
        std::string rest = r.bytes;
        r.complete = takeReply(rest, false, &r.parsed) && rest.empty();
        return r;
    }
    // The Basic CGI with a query.
    Reply basic(const std::string &query) const { return fetch("/cgi-bin/Basic.exe?" + query); }
    // The body of a run of the script (stored as name.bas) with extra pairs.
    std::string run(const std::string &name, const std::string &script, const std::string &extra = "") const {
        // Storing under a name used before replaces that script, so a test can run many scripts as
        // one file, one after the other.
        put(name + ".bas", script);
        const Reply r = basic("basFile=" + name + (extra.empty() ? "" : "&" + extra));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a string.
        EXPECT_TRUE(r.complete) << r.bytes;
        EXPECT_EQ(r.parsed.code, 200) << r.bytes;
        return r.parsed.body;
    }
};

// One server for the cases that share it.
class BasicCgi : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. Files that one test stores stay for those
    // after it, so tests sharing a file name must write it anew or expect what is there.
    static void SetUpTestSuite() {
        served_ = new BasicServer("", {{"t1.bas", kT1}, {"t.csv", "a;b;c\nd;e;f\n"}, {"http_auth.ini", "secret"}});
        fs::create_directories(served_->hmi("sub"));
        // A folder with a script's ending, so that basFile=dir finds a name that exists but is not
        // a file.
        fs::create_directories(served_->hmi("dir.bas"));
        // A second copy one level above the HMI folder. Without it, a request for ../t1 would fail
        // simply because no such file exists, and the refusal would not be tested.
        writeFile(served_->path("t1.bas"), kT1);
    }
    static void TearDownTestSuite() {
        delete served_;
        served_ = nullptr;
    }
    // A fatal failure here makes the test body be skipped, so no test sends requests to a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(served_->started()) << served_->log(); }
    // The interpreter is free again: a plain run answers.
    static void expectFree() { EXPECT_EQ(served_->basic("basFile=t1").parsed.body, "A=14\n"); }

    // Static because the suite's set-up and tear-down are static functions. It also lets lambdas
    // without a capture use it.
    static BasicServer *served_;
};
BasicServer *BasicCgi::served_ = nullptr;

} // namespace

TEST_F(BasicCgi, MainRoadAnswersTheOutputAndLeavesNoFileBehind) {
    const Reply r = served_->basic("basFile=t1");
    // The multiplication goes first: 2 + 3 * 4 is 14, not 20. The body "A=14" with its line end
    // makes the 5 bytes of Content-Length.
    EXPECT_EQ(undated(r.bytes),
              std::string("HTTP/1.1 200 OK\r\n") + kBanner +
                  "\r\nDate: <date>\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n"
                  "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nA=14\n");
    EXPECT_EQ(served_->fetch("/CGIbasicIntResp.txt").parsed.code, 404);
    EXPECT_EQ(served_->fetch("/cgi-bin/Basic.cgi?basFile=t1").parsed.body, "A=14\n");
}

TEST_F(BasicCgi, ExpressionsLoopsAndConditions) {
    const std::string table = "print(stdout) (2 + 3) * 4\r\nprint(stdout) 2 ^ 3 ^ 2\r\nprint(stdout) -7 / 2\r\n"
                              "print(stdout) -7 % 2\r\nprint(stdout) 5 ^ -1\r\nprint(stdout) -2 ^ 2\r\n"
                              "print(stdout) 2147483647 + 1\r\nprint(stdout) 65536 * 65536\r\n"
                              "print(stdout) 2 ^ 32\r\n";
    // Powers group from the right: 2 ^ (3 ^ 2) is 512, where grouping from the left would give 64.
    // The sign binds tighter than the power, so -2 ^ 2 is 4. Division cuts towards zero (-7 / 2 is
    // -3, remainder -1), a negative exponent gives back the base, and results wrap at 32 bits:
    // 65536 * 65536 is 0.
    EXPECT_EQ(served_->run("expr", table), "20\n512\n-3\n-1\n5\n4\n-2147483648\n0\n0\n");
    // An odd exponent keeps -1 negative. Over two billion single multiplications would hardly fit
    // the time limit below, so the power must be found in far fewer steps.
    served_->put("pow.bas", "print(stdout) (0 - 1) ^ 2147483647\r\n");
    const Reply timed = served_->basic("basFile=pow");
    EXPECT_EQ(timed.parsed.body, "-1\n");
    EXPECT_LT(timed.cpu, scaledMs(100) / 1000.0);

    // Count, count and c are one variable: the sum 1 + 2 + 3 shows up as 6 under the name c. The
    // loop variable ends one past the limit, at 4.
    EXPECT_EQ(served_->run("loop", "Count = 0\r\nfor i = 1 to 3\r\ncount = count + i\r\nnext\r\n"
                                   "PRINT(stdout) c; \"/\"; i\r\n"),
              "6/4\n");
    // With the start above the limit the body is passed over entirely, not run once.
    EXPECT_EQ(served_->run("skip", "for i = 5 to 1\r\nprint(stdout) \"body\"\r\nnext\r\nprint(stdout) \"after\"\r\n"),
              "after\n");
    const std::string jump = "if a > 3 then goto 100\r\nprint(stdout) \"low\"\r\nend\r\n100 print(stdout) \"high\"\r\n";
    EXPECT_EQ(served_->run("jump", jump, "a=3"), "low\n");
    EXPECT_EQ(served_->run("jump", jump, "a=4"), "high\n");
}

TEST_F(BasicCgi, ScriptErrorsAnswerTheirReport) {
    std::string labels;
    // The numbers are all different, so the script fails because of how many labels it has and not
    // because of a duplicate.
    for (int i = 1; i <= 101; ++i) labels += std::to_string(i) + " a = 1\r\n";
    // Each script breaks one rule. In the overflow case, a becomes -2147483648, and dividing that
    // by -1 gives 2147483648, which 32 signed bits cannot hold. The last two show that a colon
    // does not separate statements and that a lone \n does not end a line.
    const struct {
        std::string script;
        const char *text;
    } cases[] = {
        {"10 gosub 10\r\n", "too many nested GOSUBs"},
        {"goto 99\r\n", "undefined label"},
        {"next\r\n", "NEXT without FOR"},
        {"if a >= 1 then end\r\n", "syntax error"},
        {"a 5\r\n", "equals sign expected"},
        {"for i = 1 3\r\n", "TO expected"},
        {"print(stdout) \"ab\r\n", "unbalanced parentheses"},
        {"10 a = 1\r\n10 b = 2\r\n", "duplicate label"},
        {labels, "Label table full"},
        {repeat("for i = 1 to 2\r\n", 26), "too many nested FOR loops"},
        {"a = 1 / 0\r\n", "division by zero"},
        {"a = 5 % 0\r\n", "division by zero"},
        {"a = 0 - 2147483647 - 1\r\nb = a / -1\r\n", "integer overflow"},
        {"a = 1 : b = 2\r\n", "syntax error"},
        {"a = 1\nprint(stdout) a\n", "syntax error"},
    };
    for (const auto &c : cases) {
        const std::string body = served_->run("err", c.script);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The script text after the head is left unchecked.
        EXPECT_EQ(body.rfind(reportHead(c.text), 0), 0u) << c.script << "\n" << body;
    }
    const std::string ret = served_->run("err", "return\r\n");
    // Here the whole report is compared. Its script text begins where the interpreter stood: after
    // the return token, just the line end is left.
    EXPECT_EQ(ret, reportHead("RETURN without GOSUB") + "\r\n\ncontent of token:\nreturn\n");

    // An endless loop must end through the limit on statements, or it would hold the interpreter
    // for good.
    served_->put("spin.bas", "10 goto 10\r\n");
    const Reply spin = served_->basic("basFile=spin");
    EXPECT_EQ(spin.parsed.body.rfind(reportHead("too many statements"), 0), 0u) << spin.parsed.body;
    EXPECT_LT(spin.cpu, scaledMs(2000) / 1000.0);
}

// Lines, loop bodies and long tokens that a run passes over count too: a
// script that passes over much text in every statement ends within a small
// multiple of the processor time a run of plain statements takes (measured
// here, so that sanitizers and emulation slow both alike).
TEST_F(BasicCgi, ARunThatPassesOverMuchTextEndsSoon) {
    served_->put("plain.bas", "10 a = a + 1\r\ngoto 10\r\n");
    const Reply plain = served_->basic("basFile=plain");
    // Fatal, because the time of this run is the yardstick below. A run that ended early for
    // another reason would make the limits meaningless.
    ASSERT_EQ(plain.parsed.body.rfind(reportHead("too many statements"), 0), 0u) << plain.parsed.body;
    // Three ways to pass over text: a loop body that never runs, one very long expression, and a
    // long token behind a false condition. Each script is a little under 10,000 bytes, the first
    // for example 570 lines of 17 bytes plus its frame.
    const std::string scripts[] = {
        "10 for i = 5 to 1\r\n" + repeat("a b c d e f g h\r\n", 570) + "next\r\ngoto 10\r\n",
        "10 a = 1" + repeat(" + 1", 2400) + "\r\ngoto 10\r\n",
        "10 if 1 > 2 then " + std::string(9800, 'a') + "\r\ngoto 10\r\n",
    };
    for (const std::string &script : scripts) {
        served_->put("long.bas", script);
        const Reply r = served_->basic("basFile=long");
        EXPECT_EQ(r.parsed.body.rfind(reportHead("too many statements"), 0), 0u) << r.parsed.body.substr(0, 80);
        // The added second keeps the limit usable when the plain run is so short that its clock
        // ticks round to almost nothing. A plain run of 0.02 s allows 1.6 s.
        EXPECT_LT(r.cpu, 30 * plain.cpu + 1.0) << script.substr(0, 40);
    }
}

TEST_F(BasicCgi, PrintDestinationsAndLimits) {
    const Reply x = [] {
        served_->put("px.bas", "print(stdout) \"x\";\r\n");
        return served_->basic("basFile=px");
    }();
    // The semicolon at the end of the print holds back the line end, so the body is a single byte.
    EXPECT_EQ(x.parsed.contentLength, 1);
    EXPECT_EQ(x.parsed.body, "x");
    // Printing into a slot stores the text without a line end, otherwise the bar would start a new
    // line.
    EXPECT_EQ(served_->run("slot", "print(str3) \"v\"\r\nprint(stdout) str3; \"|\"\r\n"), "v|\n");
    // With 250 characters already in the line, the number that follows is dropped whole, not cut
    // to its first digits. The line end still comes.
    const std::string xs(250, 'x');
    EXPECT_EQ(served_->run("wide", "print(stdout) str1; 12345\r\n", "str1=" + xs), xs + "\n");
    // No file is open at this point, so the print answers an error text in the body.
    EXPECT_EQ(served_->run("nofile", "print(file) \"hi\"\r\n"), "Error while writing to file!");
}

TEST_F(BasicCgi, InitialValuesComeFromTheQuery) {
    served_->put("t7.bas", "print(stdout) str5; x\r\n");
    EXPECT_EQ(served_->basic("basFile=t7&str5=hello&x=12").parsed.body, "hello12\n");
    // Without values in the query, the slot prints as nothing and x as 0. The next two queries
    // show that a slot number out of range is passed over while the pairs after it still count,
    // and that a value without digits gives 0.
    EXPECT_EQ(served_->basic("basFile=t7").parsed.body, "0\n");
    EXPECT_EQ(served_->basic("basFile=t7&str25=zz&x=3").parsed.body, "3\n");
    EXPECT_EQ(served_->basic("basFile=t7&str-1=zz&x=abc").parsed.body, "0\n");
}

TEST_F(BasicCgi, ValuesGoThroughTheDataServer) {
    const std::string script = "writeval(\"obrix:OTF.B1\", \"12\", 0)\r\nreadval(\"obrix:OTF.B1\", str2, 0)\r\n"
                               "readval(\"NoSuch\", str3, 0)\r\nwriteval(\"obrix:OTF.E\", strerror, 0)\r\n"
                               "print(stdout) str2; \"|\"; str3\r\n";
    // The failed read puts its message into str3 and also sets strerror. The script writes
    // strerror to the second object after that read, so the message can be fetched below.
    EXPECT_EQ(served_->run("values", script), "12|[NoSuch] not found!\n");
    // The error string, as the readVal CGI reads it.
    const Reply e = served_->fetch("/cgi-bin/readVal.exe?obrix:OTF.E");
    EXPECT_EQ(e.parsed.code, 200) << e.bytes;
    EXPECT_EQ(e.parsed.body, "basicint readval error: Failed to read PPO NoSuch");
    EXPECT_EQ(served_->fetch("/cgi-bin/readVal.exe?obrix:OTF.B1").parsed.body, "12");
}

TEST_F(BasicCgi, Commands) {
    // The error string through the user table: in print, strerror is slot 0.
    const std::string showError = "writeval(\"obrix:OTF.ERR\", strerror, 0)\r\nreadval(\"obrix:OTF.ERR\", str9, 0)\r\n"
                                  "print(stdout) str1; \"|\"; str9\r\n";
    // Rows and columns count from 1: cell 2, 2 is e and cell 1, 3 is c. A row past the end and row
    // 0 both empty their slot, so the "old" values from the query are gone.
    EXPECT_EQ(served_->run("cell", "readcell(\"t.csv\", 2, 2, str1)\r\nreadcell(\"t.csv\", 1, 3, str2)\r\n"
                                   "readcell(\"t.csv\", 3, 1, str3)\r\nreadcell(\"t.csv\", 0, 1, str4)\r\n"
                                   "print(stdout) str1; str2; \"|\"; str3; \"|\"; str4; \"|\"\r\n",
                           "str3=old&str4=old"),
              "ec|||\n");
    // A file that does not open leaves the slot as it was, unlike a missing cell, which empties
    // it.
    EXPECT_EQ(served_->run("cell", "readcell(\"nofile.csv\", 1, 1, str1)\r\n" + showError, "str1=kept&x=0"),
              "kept|readcell error: Failed to open file! nofile.csv\n");
    // Text without a number stores 0 over the earlier 5. Leading blanks are skipped and reading
    // stops at the first character that is not a digit, so " -7x" gives -7.
    EXPECT_EQ(served_->run("num", "atoi(\"42\", z)\r\natoi(\"x\", y)\r\natoi(\" -7x\", w)\r\n"
                                  "print(stdout) z; \"/\"; y; \"/\"; w\r\n",
                           "y=5&z=1"),
              "42/0/-7\n");
    // The result is 1 for equal and 0 for different, the reverse of what C's strcmp leads one to
    // expect. A line end after the text, sent as %0A, does not make it different.
    const std::string compare = "strcmp(str1, str2, r)\r\nprint(stdout) r\r\n";
    served_->put("cmp.bas", compare);
    EXPECT_EQ(served_->basic("basFile=cmp&str1=abc&str2=abc%0A").parsed.body, "1\n");
    EXPECT_EQ(served_->basic("basFile=cmp&str1=abc&str2=abd").parsed.body, "0\n");

    // Neither 0 nor 60001 causes a pause, so the length of the run depends on the third sleep
    // alone, which takes its time from the query.
    served_->put("nap.bas", "sleep(0)\r\nsleep(60001)\r\nsleep(str1)\r\nprint(stdout) \"woke\"\r\n");
    const Reply quick = served_->basic("basFile=nap&str1=0");
    EXPECT_EQ(quick.parsed.body, "woke\n");
    EXPECT_LT(quick.seconds, scaledMs(3000) / 1000.0);
    const Reply second = served_->basic("basFile=nap&str1=1000");
    EXPECT_EQ(second.parsed.body, "woke\n");
    // The lower limit proves that the text "1000" was read as a pause of one second. The upper one
    // allows for a slow machine.
    EXPECT_GE(second.seconds, 0.99);
    EXPECT_LT(second.seconds, 1.0 + scaledMs(3000) / 1000.0);
}

TEST_F(BasicCgi, FilesStayInTheHmiFolder) {
    fs::remove(served_->hmi("out.txt"));
    served_->put("files.bas", "open(\"out.txt\", \"w\")\r\nprint(file) \"hi\"\r\nclose(\"out.txt\")\r\n");
    const Reply r = served_->basic("basFile=files");
    // A script that prints nothing to stdout still gets a reply, with an empty body.
    EXPECT_EQ(r.parsed.contentLength, 0);
    EXPECT_EQ(readFile(served_->hmi("out.txt")), "hi\n");

    // A second open closes the first file.
    EXPECT_EQ(served_->run("two", "open(\"a1.txt\", \"w\")\r\nprint(file) \"1\"\r\nopen(\"b1.txt\", \"w\")\r\n"
                                  "print(file) \"2\"\r\nclose(\"b1.txt\")\r\n"),
              "");
    EXPECT_EQ(readFile(served_->hmi("a1.txt")), "1\n");
    EXPECT_EQ(readFile(served_->hmi("b1.txt")), "2\n");

    // Names from the script or the query that leave the folder, name a
    // folder or a secret file open nothing.
    const std::string refusals =
        "open(\"../x.txt\", \"w\")\r\nprint(file) \"no\"\r\nopen(str1, \"w\")\r\nopen(\"sub\", \"w\")\r\n"
        "open(\"http_auth.ini\", \"w\")\r\nopen(\"HTTP_AUTH.INI\", \"r\")\r\nreadcell(\"http_auth.ini\", 1, 1, str2)\r\n"
        "readcell(\"sub\", 1, 1, str2)\r\nreadcell(\"../t1.bas\", 1, 1, str2)\r\nprint(stdout) \"|\"; str2\r\n";
    // The first message is for ../x.txt, the second for the print, as no file is open. The four
    // after it are for str1, sub and the two spellings of the secret file, so letter case makes no
    // difference. The three readcell calls add no text and leave str2 as "same".
    EXPECT_EQ(served_->run("refuse", refusals, "str1=../y.txt&str2=same"),
              repeat("Error while opening file! ", 1) + "Error while writing to file!" +
                  repeat("Error while opening file! ", 4) + "|same\n");
    // The answers alone do not prove that nothing was written, so the disk is checked as well.
    EXPECT_FALSE(fileExists(served_->path("x.txt")));
    EXPECT_FALSE(fileExists(served_->path("y.txt")));
    EXPECT_EQ(readFile(served_->hmi("http_auth.ini")), "secret");
    EXPECT_TRUE(fs::is_directory(served_->hmi("sub")));
}

TEST_F(BasicCgi, TheCgisOwnAnswers) {
    // All of these answers come with code 200, so a client has to read the body to notice the
    // failure. For ../t1 and dir something does exist under that name, a file above the folder and
    // a folder.
    const struct {
        const char *query;
        const char *body;
    } cases[] = {
        {"x=1", "basic filename undefined!\r\n"},
        {"basFile=nosuch", "script not found!\r\n"},
        {"basFile=../t1", "script not found!\r\n"},
        {"basFile=dir", "script not found!\r\n"},
    };
    for (const auto &c : cases) {
        const Reply r = served_->basic(c.query);
        EXPECT_EQ(r.parsed.code, 200) << c.query;
        EXPECT_EQ(r.parsed.body, c.body) << c.query;
        EXPECT_EQ(r.parsed.contentLength, static_cast<long>(std::string(c.body).size())) << c.query;
    }
}

// Script and file names from the query climb above the HMI folder also
// when encoded or written with '\': nothing opens, not even a file inside
// whose name holds the climb; a ".." that stays inside runs the script.
TEST_F(BasicCgi, NamesClimbingAboveTheHmiFolderOpenNothing) {
    // On Linux a backslash is an ordinary character in a file name, so this creates a file inside
    // the HMI folder. If the query's name were opened as it stands, the answer would be "inner".
    served_->put("..\\t1.bas", "print(stdout) \"inner\"\r\n");
    // Decoded, these are ../t1, sub/../../t1, ..\t1 and sub\..\..\t1. The longer ones go down one
    // level and up two, so they end above the folder.
    for (const char *query : {"basFile=%2e%2e%2ft1", "basFile=sub%2F..%2F..%2Ft1", "basFile=..%5Ct1",
                              "basFile=sub%5C..%5C..%5Ct1"}) {
        const Reply r = served_->basic(query);
        EXPECT_EQ(r.parsed.code, 200) << query;
        EXPECT_EQ(r.parsed.body, "script not found!\r\n") << query;
    }
    // One level down and one up ends in the HMI folder itself, so t1.bas runs.
    EXPECT_EQ(served_->basic("basFile=sub%2F..%2Ft1").parsed.body, "A=14\n");
    // The same climbs, now through open and readcell, with the names arriving in slots. The slot
    // str3 keeps "same" because nothing was read.
    EXPECT_EQ(served_->run("slash", "open(str1, \"w\")\r\nprint(file) \"no\"\r\nreadcell(str2, 1, 1, str3)\r\n"
                                    "print(stdout) \"|\"; str3\r\n",
                           "str1=sub%5C..%5C..%5Cw.txt&str2=..%5Ct1.bas&str3=same"),
              "Error while opening file! Error while writing to file!|same\n");
    EXPECT_FALSE(fileExists(served_->path("w.txt")));
    // The name must not have been taken literally either, which would leave a file with
    // backslashes in its name inside the folder.
    EXPECT_FALSE(fileExists(served_->hmi("sub\\..\\..\\w.txt")));
}

TEST_F(BasicCgi, BadScriptsAndQueriesLeaveTheInterpreterFree) {
    // Zero and control bytes, oversized text, an open quote, a number and a name far too long, a
    // slot out of range, deep nesting and a byte order mark. The zero byte needs the constructor
    // with a length, since a plain literal would end there.
    const std::string scripts[] = {
        std::string("a = 1\r\n") + std::string("\0\x01", 2) + "print(stdout) a\r\n",
        "a = 1\r\n\x01\xFF\xFE print(stdout) a\r\n",
        "print(stdout) 1\r\n" + std::string(12000, 'b'),
        "print(stdout) \"open\r\n",
        "a = " + std::string(200, '9') + "\r\nprint(stdout) a\r\n",
        std::string(100, 'q') + " = 3\r\nprint(stdout) " + std::string(100, 'q') + "\r\n",
        "print(str99) \"v\"\r\nprint(stdout) str0; str99\r\n",
        "a = " + std::string(9000, '(') + "1\r\n",
        "\xEF\xBB\xBFprint(stdout) 1\r\n",
    };
    for (const std::string &script : scripts) {
        served_->put("bad.bas", script);
        const Reply r = served_->basic("basFile=bad");
        // The body is not compared, as the scripts fail in different ways. What counts is a
        // complete reply and, after each one, an interpreter that still runs t1.
        EXPECT_TRUE(r.complete) << r.bytes.substr(0, 80);
        EXPECT_EQ(r.parsed.code, 200);
        expectFree();
    }
    std::string many = "basFile=t1";
    for (int i = 0; i < 40; ++i) many += "&p" + std::to_string(i) + "=" + std::to_string(i);
    // Forty unused variables, a bad slot number, a value that is no number and pairs without a
    // name must all leave the output of t1 unchanged.
    for (const std::string &query : {many, std::string("basFile=t1&str-1=x"), std::string("basFile=t1&x=abc"),
                                     std::string("basFile=t1&=&&=x")}) {
        EXPECT_EQ(served_->basic(query).parsed.body, "A=14\n") << query;
    }
    // Scheduled without a script: nothing to answer, nothing left behind.
    EXPECT_EQ(served_->basic("asynch=1").parsed.body, "Basic script scheduled!\r\n");
    // The scheduled run works apart from the request that started it. The wait lets it finish, or
    // the next request could find the interpreter busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectFree();
    EXPECT_EQ(served_->fetch("/CGIbasicIntResp.txt").parsed.code, 404);
}

TEST_F(BasicCgi, AScheduledRunKeepsTheInterpreterBusy) {
    // The pause outlasts the scaled waits below.
    const int pause = std::min(60000, scaledMs(3000));
    // The run leaves a mark before its pause, so that the test knows it runs
    // (a request of its own before that could take the interpreter first).
    served_->put("slow.bas",
                 "open(\"began.txt\", \"w\")\r\nclose(\"began.txt\")\r\nsleep(" + std::to_string(pause) + ")\r\n");
    const Reply scheduled = served_->basic("basFile=slow&asynch=1");
    EXPECT_EQ(scheduled.parsed.body, "Basic script scheduled!\r\n");
    EXPECT_EQ(scheduled.parsed.contentLength, 25);
    // The answer comes when the run is scheduled, not when it ends.
    EXPECT_LT(scheduled.seconds, scaledMs(2000) / 1000.0);
    // Fatal, because without the mark the next request might come before the scheduled run and get
    // the normal answer instead of the busy one.
    ASSERT_TRUE(waitUntil([] { return fileExists(served_->hmi("began.txt")); }, 2000));
    const Reply busy = served_->basic("basFile=t1");
    EXPECT_EQ(busy.parsed.body, "BasicIntMain function is busy!\r\n");
    EXPECT_EQ(busy.parsed.contentLength, 32);
    // Asks again until the pause is over. Requests made meanwhile are turned away and not queued,
    // so repeating them does no harm.
    EXPECT_TRUE(waitUntil([] { return served_->basic("basFile=t1").parsed.body == "A=14\n"; }, pause + 1000));
    EXPECT_EQ(served_->fetch("/CGIbasicIntResp.txt").parsed.code, 404);
}

TEST(BasicCgiSettings, DisabledInterpreterAnswersItsCode) {
    BasicServer off("<basic_enable>0</basic_enable>\r\n", {{"t1.bas", kT1}});
    ASSERT_TRUE(off.started()) << off.log();
    const Reply r = off.basic("basFile=t1");
    EXPECT_EQ(r.parsed.body, "-1403\r\n");
    // Five characters and the line end make 7 bytes.
    EXPECT_EQ(r.parsed.contentLength, 7);
}

TEST(BasicCgiSettings, ThePeriodicScriptRunsEveryFiveSecondsWhenPresentAtStart) {
    // Opened for appending, so each run adds one line and the number of lines is the number of
    // runs.
    const std::string tick = "open(\"per.txt\", \"a\")\r\nprint(file) \"tick\"\r\nclose(\"per.txt\")\r\n";
    // Taken before the servers start, so the time measured below includes the start and cannot
    // come out shorter than the gap between two runs.
    const auto start = std::chrono::steady_clock::now();
    BasicServer with("", {{"PERIODIC_SCRIPT.bas", tick}});
    BasicServer without;
    ASSERT_TRUE(with.started()) << with.log();
    ASSERT_TRUE(without.started()) << without.log();
    // Stored once the server is up. The script is looked for at the start, so this one must never
    // run.
    without.put("PERIODIC_SCRIPT.bas", tick);
    EXPECT_TRUE(waitUntil([&] { return countOf(readFile(with.hmi("per.txt")), "tick\n") >= 2; }, 11000));
    // The second run comes 5 s after the first.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 4.9);
    const std::string ticks = readFile(with.hmi("per.txt"));
    // Rebuilding the file from its count shows that it holds whole lines of "tick" and nothing
    // else.
    EXPECT_EQ(ticks, repeat("tick\n", static_cast<int>(countOf(ticks, "tick\n"))));
    // A periodic thread of the other server would have run by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(fileExists(without.hmi("per.txt")));
}

TEST(BasicCgiSettings, AStopEndsAPeriodicPause) {
    BasicServer sleeper("", {{"PERIODIC_SCRIPT.bas", "open(\"per.txt\", \"w\")\r\nclose(\"per.txt\")\r\n"
                                                     "sleep(60000)\r\nprint(stdout) 1\r\n"}});
    ASSERT_TRUE(sleeper.started()) << sleeper.log();
    // The script makes this file just before its sleep, so its presence means the pause is about
    // to begin.
    ASSERT_TRUE(waitUntil([&] { return fileExists(sleeper.hmi("per.txt")); }, 3000));
    // Gives the script time to get from closing the file into the sleep, so that the stop meets
    // the pause itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ExitStatus s = sleeper.stop(10000);
    EXPECT_TRUE(s.finished);
    // Far below the 60 s of the sleep, so the stop must have cut the pause short instead of
    // waiting for it.
    EXPECT_LT(s.seconds, scaledMs(3000) / 1000.0);
    // Accepts both ways to end: an exit whose code is the number of SIGTERM, or death by that
    // signal.
    EXPECT_EQ(s.exited ? s.code : s.signal, SIGTERM);
}
