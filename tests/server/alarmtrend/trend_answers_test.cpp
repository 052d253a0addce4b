// The readers of the trend CGIs over real files: the state of a trend, its
// points page by page, the thinned points of kind 4, and requests with
// numbers out of every range.
#include "server/alarmtrend/trend_test_util.h"

#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace trdtest;

namespace {

constexpr uint32_t kT0 = 1600000000;

// Lower-case hexadecimal without a prefix, the form in which the answers give their timestamps.
std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

// Points at kT0 + from up to kT0 + from + n - 1, all at millisecond 0. The value 12.5 is exact in
// a float, so it prints as 12.500000 with no rounding.
std::vector<FilePoint> seconds(uint32_t from, uint32_t n) {
    std::vector<FilePoint> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(FilePoint{kT0 + from + k, 0, 12.5f});
    return v;
}

// Has no list name, so the list answers below show TRDLIST0 in its place.
const char kXml[] = "<root><trd><evtlogfiles_size_kb>100</evtlogfiles_size_kb><trds_list><trend><no>3</no>"
                    "<nbr_logfiles>2</nbr_logfiles><trigger_type>0</trigger_type><trigger_value>1</trigger_value>"
                    "<ppo_name>obrix:OTF.TT</ppo_name></trend></trds_list></trd></root>";

TrendQuery points1(uint32_t sts, uint32_t ets, uint32_t lts) {
    TrendQuery q = query(1);
    q.trendNr = 3;
    q.startTimestamp = sts;
    q.endTimestamp = ets;
    q.lastLoadedTimestamp = lts;
    return q;
}

// Leaves the point lines alone: drops the closing "End" or "Done" and the "0" that opens an answer
// of kind 4. A point line holds semicolons, so it is not mistaken for either.
std::vector<std::string> dataLines(const std::string &answer) {
    std::vector<std::string> v = srvtest::lines(answer);
    if (!v.empty() && (v.back() == "End" || v.back() == "Done")) v.pop_back();
    if (!v.empty() && v.front() == "0") v.erase(v.begin());
    return v;
}

// File 0: 600 points a second apart from kT0; file 1: 500 more.
class TrendAnswers : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        // The files are in place before the configuration is loaded, so the trend starts with 1100
        // points on disk.
        writeBytes(trendFile(3, 0), fillingFile(seconds(0, 600)));
        writeBytes(trendFile(3, 1), fillingFile(seconds(600, 500)));
        writeConfig("trdCfg2.xml", kXml);
        ASSERT_EQ(loadConfiguration(), 0);
    }
};

} // namespace

TEST_F(TrendAnswers, StateOfATrend) {
    TrendQuery q = query(1);
    q.trendNr = 3;
    // 1100 is 600 + 500 points, and the last one lies at kT0 + 1099 because the first is at kT0
    // itself.
    EXPECT_EQ(stateAnswer(q), "1.11.2001;obrix:OTF.TT;2;0;0;1.000000;1100;" + hex(kT0) + ";" + hex(kT0 + 1099) + ";");
    q = query(4);
    std::snprintf(q.ppoName, sizeof q.ppoName, "obrix:OTF.TT");
    const std::string kind4 = "0\n2.04.0001;3;obrix:OTF.TT; ;0;0;1;2; ; ;1;0;0;100;0;1100;" + hex(kT0) + ";0;" +
                              hex(kT0 + 1099) + ";0;";
    EXPECT_EQ(stateAnswer(q), kind4 + "1100;\n");
    // Both ends count, so 590 to 609 makes 20 points. The range crosses the files: ten points come
    // from file 0 and ten from file 1.
    q.fnptStartS = kT0 + 590;
    q.fnptEndS = kT0 + 609;
    q.fnptStartGiven = q.fnptEndGiven = 1;
    EXPECT_EQ(stateAnswer(q), kind4 + "20;\n");
    // One open end; the RAM buffer's points count too.
    fillRam(3, 4, (uint64_t{kT0} + 2000) * 1000);
    // With the end open, 1100 - 590 = 510 file points and the 4 in RAM give 514.
    q.fnptEndGiven = 0;
    EXPECT_NE(stateAnswer(q).find(";514;\n"), std::string::npos) << stateAnswer(q);
}

TEST_F(TrendAnswers, StateAnswerRefusals) {
    // Number 0 counts as no trend given (-1215), while a number that no trend has, negative or
    // huge, is an unknown trend (-1216).
    for (int kind : {1, 4}) {
        TrendQuery q = query(kind);
        q.trendNr = 0;
        EXPECT_EQ(stateAnswer(q), "-1215");
        q.trendNr = 99;
        EXPECT_EQ(stateAnswer(q), "-1216");
        q.trendNr = -5;
        EXPECT_EQ(stateAnswer(q), "-1216");
        q.trendNr = 2147483647;
        EXPECT_EQ(stateAnswer(q), "-1216");
    }
    // Kind 2 is neither of the two CGI kinds, and each of the three readers then answers with an
    // empty text, even for a trend that exists.
    TrendQuery other = query(2);
    other.trendNr = 3;
    EXPECT_EQ(stateAnswer(other), "");
    EXPECT_EQ(listAnswer(other), "");
    EXPECT_EQ(pointsAnswer(other), "");
}

TEST_F(TrendAnswers, PointsInPagesOf1024) {
    std::string answer = pointsAnswer(points1(0, 0xFFFFFFFFu, 0));
    std::vector<std::string> lines = dataLines(answer);
    ASSERT_EQ(lines.size(), 1024u);
    // "Done" tells the client that a page was full and more may follow; "End" closes the last
    // page.
    EXPECT_EQ(answer.substr(answer.size() - 4), "Done");
    EXPECT_EQ(lines.front(), hex(kT0) + ";12.500000");
    EXPECT_EQ(lines.back(), hex(kT0 + 1023) + ";12.500000");
    // The next page begins with the last point again.
    answer = pointsAnswer(points1(0, 0xFFFFFFFFu, kT0 + 1023));
    lines = dataLines(answer);
    // From kT0 + 1023 to kT0 + 1099 there are 77 points, the repeated one included.
    ASSERT_EQ(lines.size(), 77u);
    EXPECT_EQ(lines.front(), hex(kT0 + 1023) + ";12.500000");
    EXPECT_EQ(answer.substr(answer.size() - 3), "End");
    // Start and end bound the points; no end gives none.
    EXPECT_EQ(dataLines(pointsAnswer(points1(kT0 + 100, kT0 + 109, 0))).size(), 10u);
    EXPECT_EQ(pointsAnswer(points1(0, 0, 0)), "End");
    EXPECT_EQ(pointsAnswer(points1(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu)), "End");
    TrendQuery zero = points1(0, 0xFFFFFFFFu, 0);
    zero.trendNr = 0;
    EXPECT_EQ(pointsAnswer(zero), "End");
    zero.trendNr = -5;
    EXPECT_EQ(pointsAnswer(zero), "End");
}

TEST_F(TrendAnswers, RamPointsFollowTheFilePoints) {
    // The first RAM point lies 250 ms after the second at which the files end. The product is
    // computed in 64 bits, as it would overflow 32.
    fillRam(3, 30, (uint64_t{kT0} + 1100) * 1000 + 250, 1000, 7.0f);
    const std::string answer = pointsAnswer(points1(0, 0xFFFFFFFFu, kT0 + 1000));
    const std::vector<std::string> lines = dataLines(answer);
    // The files give the 100 points from kT0 + 1000 to kT0 + 1099, so index 100 is the first RAM
    // point. Kind 1 shows its second but not the 250 ms.
    ASSERT_EQ(lines.size(), 100u + 30u);
    EXPECT_EQ(lines[100], hex(kT0 + 1100) + ";7.000000");
    TrendQuery q = query(4);
    q.trendNr = 3;
    // Kind 4 takes the last loaded point as seconds and milliseconds and repeats it: fa is 250,
    // and 36 is the value of the thirtieth point, 7 + 29.
    q.lastLoadedTS = kT0 + 1129;
    q.lastLoadedTMS = 250;
    q.endTS = 0xFFFFFFFFu;
    EXPECT_EQ(pointsAnswer(q), "0\n" + hex(kT0 + 1129) + ";fa;36.000000;\nEnd");
}

TEST_F(TrendAnswers, Kind4ThinsToTheDisplay) {
    TrendQuery q = query(4);
    std::snprintf(q.ppoName, sizeof q.ppoName, "obrix:OTF.TT");
    // Kind 4 spreads the range over the display: about 1000 s on 100 pixels gives one point per 10
    // s, so about 100 of the 1000 points remain. The bounds of 90 and 101 leave room for rounding
    // at the edges.
    q.startTS = kT0;
    q.endTS = kT0 + 999;
    q.displaySzPx = 100;
    q.displayF = 1.0f;
    const std::string answer = pointsAnswer(q);
    ASSERT_EQ(answer.substr(0, 2), "0\n");
    EXPECT_EQ(answer.substr(answer.size() - 3), "End");
    const std::vector<std::string> lines = dataLines(answer);
    ASSERT_GE(lines.size(), 90u);
    ASSERT_LE(lines.size(), 101u);
    uint64_t previous = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const uint64_t s = std::stoull(lines[i].substr(0, lines[i].find(';')), nullptr, 16);
        EXPECT_EQ(lines[i].substr(lines[i].find(';')), ";0;12.500000;");
        if (i > 0) {
            EXPECT_GE(s - previous, 10u) << lines[i];
        }
        previous = s;
    }
    // Numbers out of every range: no thinning, or no failure.
    q.displaySzPx = 0xFFFFFFFFu;
    q.displayF = 1e30f;
    // All 1000 points of the range come back, which is still less than a page of 1024.
    EXPECT_EQ(dataLines(pointsAnswer(q)).size(), 1000u);
    q.displayF = -1.0f;
    EXPECT_EQ(dataLines(pointsAnswer(q)).size(), 1000u);
    // Neither a number nor a name is given: kind 4 still sends its leading 0, then the end.
    TrendQuery zero = query(4);
    EXPECT_EQ(pointsAnswer(zero), "0\nEnd");
}

TEST_F(TrendAnswers, ListWhileTheConfigurationIsReadAgain) {
    TrendingService *s = service();
    // While the flag is set the count reads -1, though the names are still listed, so a client can
    // tell a list in transition from a finished one.
    s->trdReinitPending = 1;
    EXPECT_EQ(listAnswer(query(1)), "1.11.2001;TRDLIST0;1024;-1;obrix:OTF.TT;");
    s->trdReinitPending = 0;
    EXPECT_EQ(listAnswer(query(1)), "1.11.2001;TRDLIST0;1024;1;obrix:OTF.TT;");
    TrendQuery q = query(4);
    // No trend passes this filter, so the count is 0 and the header line stands without trend
    // lines.
    q.fPPONameType = 9;
    std::snprintf(q.ppoName, sizeof q.ppoName, "obrix");
    EXPECT_EQ(listAnswer(q), "0\n2.04.0001;TRDLIST0;0;100;1024;0;\nEnd\n");
}
