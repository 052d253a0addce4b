// BASIC interpreter: the Basic CGI's answers, the busy flag, the scheduled and
// the periodic run.
#include "basic_test_util.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using basictest::BasicTest;
using basictest::parseQuery;
using Writes = std::vector<std::pair<std::string, std::string>>;

// Drives the interpreter from outside: through the CGI, by direct calls of basicIntMain, and
// through the scheduler and periodic steps, which the tests call by hand. The paths share one busy
// flag, so a second run is refused while one is going on. A request with asynch set only fills a
// single slot that the next scheduler step takes. The fakes record answers, written values, opened
// names and sleeps, and the tests judge a run by these records.
const char kT1[] = "a = 2 + 3 * 4\r\nprint(stdout) \"A=\", a\r\n";

TEST_F(BasicTest, MainRoadAnswersTheScriptsOutput) {
    fake::basicSetFile("t1.bas", kT1);
    const fake::BasicAnswer a = cgi("basFile=t1");
    // The script's output is answered as a file, the fixed messages as plain text; the output file
    // is gone once the answer is out.
    EXPECT_TRUE(a.file);
    EXPECT_EQ(a.text, "A=14\n");
    EXPECT_FALSE(fake::basicOutputExists());
    EXPECT_EQ(fake::basicOpenedNames(), std::vector<std::string>{"t1.bas"});
}

TEST_F(BasicTest, CgiAnswersWithoutARun) {
    fake::basicSetFile("t1.bas", kT1);
    struct Case {
        const char *query;
        const char *text;
    };
    // The parameter name must match in case, and a name with a path is not found although t1.bas
    // exists. An asynch value other than 0 only schedules, wherever it stands in the query.
    const Case cases[] = {
        {"x=1", "basic filename undefined!"},
        {"basFile=nosuch", "script not found!"},
        {"basFile=../t1", "script not found!"},
        {"basFile=/t1", "script not found!"},
        {"basfile=t1", "basic filename undefined!"},
        {"asynch=1&basFile=t1", "Basic script scheduled!"},
        {"basFile=t1&asynch=10", "Basic script scheduled!"},
    };
    for (const Case &c : cases) {
        const fake::BasicAnswer a = cgi(c.query);
        EXPECT_FALSE(a.file) << c.query;
        EXPECT_EQ(a.text, c.text) << c.query;
        EXPECT_FALSE(fake::basicOutputExists()) << c.query;
    }
    EXPECT_EQ(cgi("basFile=t1&asynch=0").text, "A=14\n");
}

TEST_F(BasicTest, TheAnswerFileIsRetriedWhileInUse) {
    fake::basicSetFile("t1.bas", kT1);
    // A result of -2 means the file is in use: 200 failures are each followed by a sleep, and the
    // 201st try succeeds.
    fake::basicOutputOpenResults(std::vector<int>(200, -2));
    EXPECT_EQ(cgi("basFile=t1").text, "A=14\n");
    EXPECT_EQ(fake::basicSleeps(), std::vector<unsigned long>(200, 2));

    fake::basicReset();
    fake::basicSetFile("t1.bas", kT1);
    // One failure more uses up the tries, and no sleep follows the last one.
    fake::basicOutputOpenResults(std::vector<int>(201, -2));
    EXPECT_EQ(cgi("basFile=t1").text, "Couldn't create ram disk file!");
    EXPECT_EQ(fake::basicSleeps().size(), 200u);

    fake::basicReset();
    fake::basicSetFile("t1.bas", kT1);
    // Only -2 is worth another try; -1 gives up at once, so there is just the one sleep before it.
    fake::basicOutputOpenResults({-2, -1});
    const fake::BasicAnswer a = cgi("basFile=t1");
    EXPECT_FALSE(a.file);
    EXPECT_EQ(a.text, "Couldn't create ram disk file!");
    EXPECT_EQ(fake::basicSleeps().size(), 1u);
    // The answer file is opened before the script, so the script was not touched.
    EXPECT_TRUE(fake::basicOpenedNames().empty());
}

TEST_F(BasicTest, ARunWithoutARequestAnswersNothing) {
    fake::basicSetFile("t1.bas", kT1);
    fake::basicSetFile("w.bas", "writeval(\"obrix:OTF.W\", \"done\", 0)\r\nprint(stdout) 1\r\n");
    for (const char *query : {"basFile=w", "basFile=nosuch", "x=1"}) {
        BI_CGIParamList list;
        // The result 1 says the call was not refused as busy; it is the same for a finished run, a
        // missing script and a missing name.
        EXPECT_EQ(basicIntMain(nullptr, &list, parseQuery(list, query)), 1);
    }
    EXPECT_EQ(basicIntMain(nullptr, nullptr, 0), 1);
    EXPECT_TRUE(fake::basicAnswers().empty());
    EXPECT_FALSE(fake::basicOutputExists());
    // Without a request the script still runs and its writes take effect.
    EXPECT_EQ(fake::basicValue("obrix:OTF.W"), "done");
}

// Runs slow.bas on a thread of its own and holds it inside its sleep until
// release() is called.
class HeldRun {
public:
    // The sleep hook must be in place before the thread starts. The constructor returns only when
    // the script is inside its sleep, so the busy flag is certain to be set for the caller.
    HeldRun() {
        fake::basicSetFile("slow.bas", "sleep(3000)\r\nprint(stdout) \"slow\"\r\n");
        fake::basicOnSleep([this](unsigned long) {
            std::unique_lock<std::mutex> l(m_);
            sleeping_ = true;
            cv_.notify_all();
            // Waiting gives up the lock, which lets the constructor see sleeping_ and release()
            // set released_.
            cv_.wait(l, [this] { return released_; });
        });
        thread_ = std::thread([] {
            BI_CGIParamList list;
            basicIntCGIGenerator(fake::basicRequest(), &list, parseQuery(list, "basFile=slow"));
        });
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return sleeping_; });
    }
    // May be called twice, as the destructor does after an explicit call: the flag just stays set
    // and a joined thread is no longer joinable.
    void release() {
        {
            std::lock_guard<std::mutex> l(m_);
            released_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Also covers a test that leaves early, since destroying a thread that is still joinable ends
    // the program.
    ~HeldRun() { release(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool sleeping_ = false, released_ = false;
    std::thread thread_;
};

TEST_F(BasicTest, OneRunAtATime) {
    fake::basicSetFile("t1.bas", kT1);
    fake::basicSetFile("PERIODIC_SCRIPT.bas", "writeval(\"obrix:OTF.P\", \"ran\", 0)\r\n");
    {
        HeldRun slow;
        EXPECT_EQ(BI_isBusy(), 1);
        const fake::BasicAnswer busy = cgi("basFile=t1");
        EXPECT_FALSE(busy.file);
        EXPECT_EQ(busy.text, "BasicIntMain function is busy!");
        BI_CGIParamList list;
        const int count = parseQuery(list, "basFile=t1");
        // With no request there is nobody to tell, so the return value 0 is the only sign of a
        // refusal.
        EXPECT_EQ(basicIntMain(nullptr, &list, count), 0);
        EXPECT_EQ(BI_periodicStep(), 0);
        // A run scheduled now is taken and dropped.
        EXPECT_EQ(cgi("basFile=PERIODIC_SCRIPT&asynch=1").text, "Basic script scheduled!");
        // The step reports 1 because the slot was full, although the run was refused; the slot is
        // then empty, as the 0 further down shows.
        EXPECT_EQ(BI_schedulerStep(), 1);
        slow.release();
    }
    EXPECT_EQ(BI_isBusy(), 0);
    EXPECT_EQ(BI_schedulerStep(), 0);
    EXPECT_TRUE(fake::basicWrites().empty());
    const auto answers = fake::basicAnswers();
    // The answers are the busy text, the scheduling notice and, last because it was held, the slow
    // script's output.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].text, "slow\n");
    EXPECT_EQ(cgi("basFile=t1").text, "A=14\n");
}

TEST_F(BasicTest, EveryWayOutOfARunClearsTheBusyFlag) {
    fake::basicSetFile("t1.bas", kT1);
    fake::basicSetFile("bad.bas", "return\r\n");
    fake::basicSetFile("end.bas", "end\r\nprint(stdout) 1\r\n");
    // The ways out are a missing name, a missing script, an answer file that cannot be opened, a
    // script error, an end statement and a normal finish.
    const std::vector<std::pair<std::string, std::vector<int>>> runs = {
        {"x=1", {}},      {"basFile=nosuch", {}}, {"basFile=t1", {-1}},
        {"basFile=bad", {}}, {"basFile=end", {}},  {"basFile=t1", {}},
    };
    for (const auto &[query, openResults] : runs) {
        fake::basicOutputOpenResults(openResults);
        cgi(query);
        EXPECT_EQ(BI_isBusy(), 0) << query;
    }
    // A stop before the first statement is one more way out; -1 lifts it again, as the full answer
    // at the end shows.
    fake::basicStopAfter(0);
    cgi("basFile=t1");
    EXPECT_EQ(BI_isBusy(), 0);
    fake::basicStopAfter(-1);
    EXPECT_EQ(cgi("basFile=t1").text, "A=14\n");
}

TEST_F(BasicTest, OnlyTheLastScheduledRunRuns) {
    fake::basicSetFile("w.bas", "writeval(\"obrix:OTF.R\", str1, 0)\r\n");
    EXPECT_EQ(BI_schedulerStep(), 0);
    EXPECT_EQ(cgi("basFile=w&str1=first&asynch=1").text, "Basic script scheduled!");
    BI_CGIParamList second;
    const int count = parseQuery(second, "basFile=w&str1=second&asynch=1");
    basicIntCGIGenerator(fake::basicRequest(), &second, count);
    // The slot holds a copy: the caller's table may change at once.
    second = BI_CGIParamList{};
    EXPECT_TRUE(fake::basicWrites().empty());
    // The second request replaced the first in the slot, so one step runs it and the next finds
    // nothing.
    EXPECT_EQ(BI_schedulerStep(), 1);
    EXPECT_EQ(BI_schedulerStep(), 0);
    EXPECT_EQ(fake::basicWrites(), (Writes{{"obrix:OTF.R", "second"}}));
    // The scheduled run answers nobody.
    EXPECT_EQ(fake::basicAnswers().size(), 2u);
    EXPECT_FALSE(fake::basicOutputExists());
}

TEST_F(BasicTest, APeriodicRunStartsWithEmptySlotsAndVariables) {
    EXPECT_EQ(BI_checkIfPeriodicScriptExists(), 0);
    fake::basicSetFile("PERIODIC_SCRIPT.bas",
                       "open(\"per.txt\", \"a\")\r\nprint(file) \"tick\"; str1; x\r\nclose(\"per.txt\")\r\n");
    EXPECT_EQ(BI_checkIfPeriodicScriptExists(), 1);
    fake::basicSetFile("t.bas", "print(stdout) 1\r\n");
    // This run leaves a text in str1 and 5 in x; the periodic runs below must see neither, so each
    // writes an empty slot and 0.
    cgi("basFile=t&str1=left&x=5");
    EXPECT_EQ(BI_periodicStep(), 1);
    EXPECT_EQ(BI_periodicStep(), 1);
    // Mode "a" appends, so two runs leave two lines.
    EXPECT_EQ(fake::basicFile("per.txt"), "tick0\ntick0\n");
    EXPECT_EQ(fake::basicAnswers().size(), 1u);
    const auto opened = fake::basicOpenedNames();
    // The existence check came before the run of t.bas, so the first name recorded is the one it
    // opened.
    EXPECT_EQ(opened.front(), "PERIODIC_SCRIPT.bas");
}

TEST_F(BasicTest, WithoutServicesARunFailsQuietly) {
    BI_setServices(nullptr);
    BI_CGIParamList list;
    const int count = parseQuery(list, "basFile=t1");
    // A call without services still counts as done, not busy, so it returns 1 and answers nothing.
    EXPECT_EQ(basicIntMain(fake::basicRequest(), &list, count), 1);
    basicIntCGIGenerator(fake::basicRequest(), &list, count);
    EXPECT_EQ(BI_checkIfPeriodicScriptExists(), 0);
    EXPECT_EQ(BI_periodicStep(), 1);
    EXPECT_TRUE(fake::basicAnswers().empty());
    // Members left null fall back one by one.
    BI_Services partial{};
    // Only the three output functions are set, so the script cannot be read, yet no output file is
    // left behind.
    partial.outputOpen = fake::basicServices()->outputOpen;
    partial.outputWrite = fake::basicServices()->outputWrite;
    partial.outputFinish = fake::basicServices()->outputFinish;
    BI_setServices(&partial);
    EXPECT_EQ(basicIntMain(nullptr, &list, count), 1);
    EXPECT_FALSE(fake::basicOutputExists());
}

} // namespace
