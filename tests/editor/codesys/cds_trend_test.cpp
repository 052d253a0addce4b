// Trend elements of converted pages: small page XML converted by the
// conversion driver into the in-memory RAM disk, decoded one line per
// record and loaded by the real page reader; the trend configuration
// written to a real folder.
#include "editor/codesys/codesys_trend.h"
#include "editor/codesys/codesysconv.h"
#include "editor/runtime/container.h"
#include "cds_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cdstest;

// Adds only the trend markup to the ConvertedPage fixture. Each test builds the inner tags, has
// them converted and compares the resulting listing lines, so an expectation fixes the painter's
// position and size as well as its records.
class CdsTrend : public ConvertedPage {
  protected:
    // Converts a page holding one trend of the frame (0, 0, w, h) with the
    // inner tags.
    Lines convertTrend(const std::string &inner, std::string *errors = nullptr, int w = 400, int h = 300) {
        // The inner tags go in unescaped after the rectangle, so a test can also pass broken
        // markup. The default frame of 400 x 300 is what the expected positions below are computed
        // from: the plot 310x260 at 45,10 leaves 45 pixels on the left and right, 10 above and 30
        // below.
        return convert("<element type=\"trend\"><rect>0,0," + std::to_string(w) + "," + std::to_string(h) + "</rect>" +
                           inner + "</element>\n",
                       errors);
    }
};





// The heads of the painters of one kind ("P 13 34" lines).
Lines headsOf(const Lines &lines, const std::string &kind) {
    Lines heads;
    // The blank added to the kind makes the match end at a whole number: "P 3 22" takes "P 3 22
    // 81,266 34x34" but would pass over a head starting "P 3 220".
    for (const std::string &l : lines)
        if (l.rfind(kind + " ", 0) == 0) heads.push_back(l);
    return heads;
}

// The static texts ("R k5 3:...") of the text fields, in page order.
Lines labelTexts(const Lines &lines) {
    Lines texts;
    // The first line of a painter is its head, here kind 5 26. The prefix "R k5 3:" has 7
    // characters and the closing " -" has 2, hence size - 9: "R k5 3:20 -" has 11 characters and
    // gives "20". Texts that come from a container are written with "5:" and are passed over, so a
    // label set fed by containers gives an empty list.
    for (const Lines &p : painters(lines))
        if (p.front().rfind("P 5 26", 0) == 0)
            for (const std::string &l : p)
                if (l.rfind("R k5 3:", 0) == 0) texts.push_back(l.substr(7, l.size() - 9));
    return texts;
}

// Time labels without a date. The scale length is in milliseconds: 60000 comes out as the 60
// seconds of @MACRODisplayedTime.
const char kTimeOnly[] = "<horizontal-axis><has-time-format>true</has-time-format><scale-length>60000</scale-length>"
                         "</horizontal-axis>";

// The ends are strings, not numbers, so that a test can hand over "nan" or "1e308" exactly as a
// page would spell them.
std::string valueAxis(const std::string &start, const std::string &end, const std::string &inner) {
    return "<vertical-axis><scale-start>" + start + "</scale-start><scale-end>" + end + "</scale-end>" + inner +
           "</vertical-axis>";
}

// One entry of the trend's variable list. The name goes in as given; the conversion lower-cases it
// and drops a leading dot, which the expectations have to allow for.
std::string variable(const std::string &name, const char *colour = "255,0,0") {
    return "<variable-info><trend-variable><var>" + name + "</var></trend-variable><color>" + colour +
           "</color></variable-info>";
}

// Follows a trend without variables through the whole output: the plot, the time labels below it
// and the painter that gives the containers their first values.
TEST_F(CdsTrend, PlotAreaTimeLabelsAndInitialContainers) {
    const Lines lines = convertTrend(kTimeOnly);
    EXPECT_EQ(headsOf(lines, "P 10 31"), Lines{"P 10 31 45,10 310x260"});
    EXPECT_TRUE(holds(lines, "R k5 5:@MACROActiveTrends.1 -"));
    // 1000 / 310 + 1 = 4 seconds a label, 124 pixels apart.
    EXPECT_EQ(headsWith(lines, "@MACROONTXTime["),
              (Lines{"P 5 26 -5,271 100x2", "P 5 26 119,271 100x2", "P 5 26 243,271 100x2"}));
    // The index in the container name is the label's offset in seconds, so it grows by the same 4
    // as the label step.
    for (const char *index : {"[0].1", "[4].1", "[8].1"})
        EXPECT_TRUE(holds(lines, std::string("R k5 5:@MACROONTXTime") + index + " -")) << index;
    EXPECT_TRUE(headsWith(lines, "@MACROONTXDate").empty());
    // The second painter of the page holds the start values. It is compared as a whole, so an
    // added, lost or reordered action fails the test too.
    const Lines init = painters(lines)[1];
    EXPECT_EQ(init, (Lines{"P 6 27 0,0 30x30", "A k2 t4 5:@MACROActiveTrends.1 3:#sp;120,0,30,50,70\n -",
                           "A k2 t4 5:@MACROAvailableTrends.1 3: -", "A k2 t4 5:@MACRODisplayedTime.1 3:60 -",
                           "A k2 t4 5:@MACROMaxStoreTime.1 3:500 -", "A k2 t4 5:@MACROUpdateTime.1 3:0 -",
                           "A k2 t4 5:@MACROActiveTrendsMouseDownAction.1 3:DISABLE -",
                           "A k2 t4 5:@MACROXAutoUpdate.1 3:1 -", "A k2 t4 5:@MACROReverseDirection.1 3:1 -",
                           "A k2 t4 5:@MACROActiveTrends[][]Update.1 3:UPDATE -"}));
    // Known at once to the page, but for the update request.
    char value[300] = "";
    // The value is read back from the container itself, not from the listing, so this shows that
    // the conversion also sets it in the running page.
    HT_readContainer("@MACRODisplayedTime.1", value);
    EXPECT_STREQ(value, "60");
}

// What surrounds the plot is taken off its size. A symbol bar costs its 34 pixel buttons, in
// height for the time axis (260 - 34 = 226) and in width for the value axis (310 - 34 = 276). The
// side margins take 90 pixels together, so the frame of width 90 at the end has nothing left for a
// plot.
TEST_F(CdsTrend, PlotHeightFollowsAxesAndBars) {
    const struct {
        std::string inner;
        const char *plot;
    } cases[] = {
        {kTimeOnly, "P 10 31 45,10 310x260"},
        // Time and date at font size floor(3 x 12 / 4) + 3 = 12: one row of 14 less.
        {"<horizontal-axis><has-time-format>true</has-time-format><has-date-format>true</has-date-format>"
         "<font-height>-12</font-height><scale-length>60000</scale-length></horizontal-axis>",
         "P 10 31 45,10 310x246"},
        {"<horizontal-axis><has-symbol-bar>true</has-symbol-bar></horizontal-axis>", "P 10 31 45,10 310x226"},
        {valueAxis("0", "100", "<has-symbol-bar>true</has-symbol-bar>"), "P 10 31 45,10 276x260"},
    };
    for (const auto &c : cases) {
        const Lines lines = convertTrend(c.inner);
        EXPECT_EQ(headsOf(lines, "P 10 31"), Lines{c.plot}) << c.inner;
    }
    // Too small for a plot: only the page pass's group is left.
    EXPECT_TRUE(painters(convertTrend(kTimeOnly, nullptr, 90, 300)).empty());
}

// Follows two variables from the page to three places: the active list, the available list and the
// exported configuration file.
TEST_F(CdsTrend, VariablesReachTheListAndTheTrendConfiguration) {
    srvtest::TempDir dir;
    // The path has to end in a slash, because file names are put straight behind it.
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/", dir.path().c_str());
    Pevrix.export_en = 1;
    // The variable info without a trend variable repeats nothing.
    const Lines lines = convertTrend(valueAxis("0", "100", "") + variable(".PLC_PRG.Speed") +
                                "<variable-info><color>1,1,1</color></variable-info>" +
                                variable("PLC_PRG.Level", "0,0,255"));
    // The active list starts with a head line, then has one line a variable: the "#sfc" prefix,
    // the name, both scale ends of the value axis and the colour, separated by tabs.
    // ".PLC_PRG.Speed" arrives as "plc_prg.speed".
    EXPECT_TRUE(holds(lines, "A k2 t4 5:@MACROActiveTrends.1 3:#sp;120,0,30,50,70\n#sfc;0,0,0#\tplc_prg.speed\t0\t100\t"
                             "255,0,0\n#sfc;0,0,0#\tplc_prg.level\t0\t100\t0,0,255\n -"));
    // The available list has the same lines without the head and without the "#sfc" prefix.
    EXPECT_TRUE(holds(lines, "A k2 t4 5:@MACROAvailableTrends.1 3:plc_prg.speed\t0\t100\t255,0,0\nplc_prg.level\t0\t100\t"
                             "0,0,255\n -"));
    // The configuration counts the variables first (2) and numbers their lines from 1; the entry
    // without a trend variable is not counted.
    EXPECT_EQ(srvtest::readFile(dir.file("TrdCfg.csv")),
              "TRDCFG\n5\nTRDLIST_CDS\n50;100;1;\n2\n1;0;0;1.0;10;plc_prg.speed\n2;0;0;1.0;10;plc_prg.level\n");
}

// The trend list goes into a container of limited size, while the configuration file has no such
// limit. Variables that do not fit must be reported by name and still be exported.
TEST_F(CdsTrend, NineLongVariablesFillTheListToItsContainer) {
    srvtest::TempDir dir;
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/", dir.path().c_str());
    Pevrix.export_en = 1;
    std::string inner = valueAxis("0", "100", "");
    // Each name is exactly 30 characters long, 29 and one digit, so that each line has the same
    // length and the sum below holds.
    for (int i = 1; i <= 9; ++i) inner += variable("plc_prg.variable_of_thirty_ch" + std::to_string(i), "1,2,3");
    std::string errors;
    const Lines lines = convertTrend(inner, &errors);
    // Head 19 bytes, each line 12 + 30 + 1 + 1 + 1 + 3 + 1 + 5 + 1 = 55: four fit in 255.
    std::string list;
    // The prefix up to "3:" has 33 characters and the closing " -" has 2, hence size - 35 for the
    // list alone.
    for (const std::string &l : lines)
        if (l.rfind("A k2 t4 5:@MACROActiveTrends.1 3:", 0) == 0) list = l.substr(33, l.size() - 35);
    // 19 + 4 x 55 = 239 bytes; a fifth line would make 294 and pass the limit of 255.
    EXPECT_EQ(list.size(), 19u + 4 * 55);
    // The list ends with a whole fourth line and its line break; a line cut in the middle would be
    // read as a wrong variable or colour.
    EXPECT_EQ(list.substr(list.size() - 35), "variable_of_thirty_ch4\t0\t100\t1,2,3\n");
    for (int i = 5; i <= 9; ++i)
        EXPECT_NE(errors.find("CoDeSys: trend variable left out of the trend list: plc_prg.variable_of_thirty_ch" +
                              std::to_string(i) + "\n"),
                  std::string::npos)
            << errors;
    // All nine variables are counted and numbered here, including the five left out of the list.
    const std::string csv = srvtest::readFile(dir.file("TrdCfg.csv"));
    EXPECT_NE(csv.find("\n9\n1;0;0;1.0;10;plc_prg.variable_of_thirty_ch1\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("9;0;0;1.0;10;plc_prg.variable_of_thirty_ch9\n"), std::string::npos) << csv;
}

// Labels and grid lines both step through the scale, but the grid leaves out the plot's own edges.
// With steps of 25 on 0 to 100 a line comes each 260 x 25 / 100 = 65 pixels: 270 - 65 = 205, then
// 140 and 75, but none at 270 or 10.
TEST_F(CdsTrend, ValueLabelsAndGridsFollowTheScale) {
    const struct {
        std::string axis;
        Lines labels;
        Lines grid; // heads of the horizontal grid lines
    } cases[] = {
        // 20 x 260 / 100 = 52 pixels a label, from the bottom up.
        {valueAxis("0", "100", "<label-divisions>20</label-divisions>"), {"0", "20", "40", "60", "80", "100"}, {}},
        {valueAxis("0", "100", "<visible>true</visible><line-divisions>25</line-divisions>"),
         {},
         {"P 13 34 45,75 308x0", "P 13 34 45,140 308x0", "P 13 34 45,205 308x0"}},
        // A reversed scale: the forward scale's lines, labels from its start.
        {valueAxis("50", "-50", "<visible>true</visible><line-divisions>25</line-divisions>"
                                "<label-divisions>25</label-divisions>"),
         {"50", "25", "0", "-25", "-50"},
         {"P 13 34 45,75 308x0", "P 13 34 45,140 308x0", "P 13 34 45,205 308x0"}},
        // Negative divisions step by their size.
        {valueAxis("0", "100", "<visible>true</visible><line-divisions>-25</line-divisions>"
                               "<label-divisions>-20</label-divisions>"),
         {"0", "20", "40", "60", "80", "100"},
         {"P 13 34 45,75 308x0", "P 13 34 45,140 308x0", "P 13 34 45,205 308x0"}},
        // Zero divisions and equal ends leave their sets out.
        {valueAxis("0", "100", "<visible>true</visible><line-divisions>0</line-divisions>"
                               "<label-divisions>0</label-divisions>"),
         {},
         {}},
        {valueAxis("7", "7", "<visible>true</visible><line-divisions>1</line-divisions><label-divisions>1</label-divisions>"),
         {},
         {}},
    };
    for (const auto &c : cases) {
        const Lines lines = convertTrend(c.axis);
        EXPECT_EQ(labelTexts(lines), c.labels) << c.axis;
        Lines grid;
        // Painters of kind 13 34 are grid lines and ticks in both directions. A height of 0 marks
        // a horizontal one; a width of 0, as in " 0x", is a vertical one and is dropped.
        for (const std::string &h : headsOf(lines, "P 13 34"))
            if (h.find("x0") != std::string::npos && h.find(" 0x") == std::string::npos) grid.push_back(h);
        // Ticks are 8 or 4 wide; the grid is what is left of the plot's width.
        grid.erase(std::remove_if(grid.begin(), grid.end(), [](const std::string &h) { return h.find(" 308x0") == std::string::npos; }),
                   grid.end());
        EXPECT_EQ(grid, c.grid) << c.axis;
    }
    // Labels 52 pixels apart, the first at the plot's bottom.
    const Lines lines = convertTrend(valueAxis("0", "100", "<label-divisions>20</label-divisions>"));
    // The label of the start value sits on the plot's bottom edge, 10 + 260 = 270, and the next
    // one 52 pixels higher, at 218.
    EXPECT_EQ(headsWith(lines, "R k5 3:0 -").front(), "P 5 26 0,270 37x1");
    EXPECT_EQ(headsWith(lines, "R k5 3:20 -").front(), "P 5 26 0,218 37x1");
}

// A step far below a pixel would make a huge number of painters or, with 1e308, a loop without a
// practical end. 0.0001 on a scale of 100 is 0.00026 pixels, for example. The set concerned is
// left out with a message and the rest of the trend is still written.
TEST_F(CdsTrend, StepsBelowAPixelLeaveTheirSetOut) {
    const struct {
        std::string inner;
        const char *line;
    } cases[] = {
        {"<horizontal-axis><visible>true</visible><scale-length>1000000000</scale-length>"
         "<line-divisions>1</line-divisions></horizontal-axis>",
         "CoDeSys: trend time grid left out\n"},
        {"<horizontal-axis><scale-length>1000000000</scale-length><scale-divisions>1</scale-divisions>"
         "</horizontal-axis>",
         "CoDeSys: trend time ticks left out\n"},
        {valueAxis("0", "1e308", "<visible>true</visible><line-divisions>1</line-divisions>"),
         "CoDeSys: trend value grid left out\n"},
        {valueAxis("0", "100", "<scale-divisions>0.0001</scale-divisions>"), "CoDeSys: trend value ticks left out\n"},
        {valueAxis("0", "100", "<label-divisions>0.0001</label-divisions>"), "CoDeSys: trend value labels left out\n"},
        {valueAxis("nan", "100", "<label-divisions>1</label-divisions>"), "CoDeSys: trend value labels left out\n"},
    };
    for (const auto &c : cases) {
        std::string errors;
        const auto start = std::chrono::steady_clock::now();
        const Lines lines = convertTrend(c.inner, &errors);
        // The time limit catches a loop that runs through the tiny steps and writes nothing, which
        // the check on the number of lines would not notice.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.inner;
        EXPECT_NE(errors.find(c.line), std::string::npos) << c.inner << "\n" << errors;
        // Leaving out a set must not cost the plot itself.
        EXPECT_EQ(headsOf(lines, "P 10 31").size(), 1u) << c.inner;
        EXPECT_LT(lines.size(), 200u) << c.inner;
    }
}

// Two kinds of extra controls: a trend moved by a slider variable with its time bar, and a trend
// that records to files with its save button.
TEST_F(CdsTrend, SliderAdjustmentAndSaveButton) {
    const Lines slider = convertTrend("<adjustment-type>1</adjustment-type>"
                                 "<slider-variable><var>.PLC_PRG.Pos</var></slider-variable>"
                                 "<horizontal-axis><has-symbol-bar>true</has-symbol-bar></horizontal-axis>");
    // With a slider the mouse-down action is 0, where a plain trend writes DISABLE, and the
    // reverse direction is not set at all.
    EXPECT_TRUE(holds(slider, "A k2 t4 5:@MACROActiveTrendsMouseDownAction.1 3:0 -"));
    EXPECT_TRUE(holds(slider, "A k2 t4 5:@MACROActiveTrendsMouseDownVal.1 3: -"));
    EXPECT_FALSE(holds(slider, "@MACROReverseDirection"));
    EXPECT_TRUE(holds(slider, "rightest.bmp"));
    EXPECT_FALSE(holds(slider, "leftest.bmp"));
    // The time bar: seven buttons across the bottom, centred.
    const Lines bar = headsOf(slider, "P 3 22");
    // Asserted, not expected, because front() and back() below need a filled list. The buttons are
    // 34 wide but 33 apart, (279 - 81) / 6, so neighbours share one pixel; 266 + 34 = 300 is the
    // frame's bottom.
    ASSERT_EQ(bar.size(), 7u);
    EXPECT_EQ(bar.front(), "P 3 22 81,266 34x34");
    EXPECT_EQ(bar.back(), "P 3 22 279,266 34x34");
    EXPECT_TRUE(holds(slider, "A k2 t1 5:@MACROScroll.1 3:-80 -"));
    EXPECT_TRUE(holds(slider, "A k2 t1 5:@MACROXAutoUpdate.1 3:SETAUTO -"));
    EXPECT_TRUE(holds(slider, "A k2 t1 5:@MACROZoom.1 3:50 -"));

    // The suffix of the container names counts trends over the conversions of a test, not within a
    // page, hence ".2" in the check below.
    const Lines saving = convertTrend("<record-type>1</record-type><database type=\"filesystem\"></database>");
    // The project's second trend.
    EXPECT_TRUE(holds(saving, "A k2 t1 5:@MACROAvailableTrendsAction.2 3:SAVELOGSTOFILE -"));
    // The button sits in the upper right corner: 366 + 34 = 400, the frame's width.
    EXPECT_EQ(headsWith(saving, "SAVELOGSTOFILE"), Lines{"P 3 22 366,0 34x34"});
    // The record type alone gives no button; the file system database has to be named as well.
    EXPECT_FALSE(holds(convertTrend("<record-type>1</record-type>"), "SAVELOGSTOFILE"));
}

// With a symbol bar on the value axis the user can zoom, so the labels can no longer be static
// texts. They read containers that a label event painter updates.
TEST_F(CdsTrend, ValueBarDecoratorsAndLabels) {
    const std::string two = variable("a") + variable("b");
    // With label positions the labels between the ends follow the range.
    const Lines lines = convertTrend(valueAxis("0", "100", "<has-symbol-bar>true</has-symbol-bar><label-divisions>25"
                                                      "</label-divisions>") + two);
    const std::vector<Lines> all = painters(lines);
    // The painter is found by what it holds rather than by its place on the page, so other
    // painters may be added before it.
    const auto ylabel = std::find_if(all.begin(), all.end(), [](const Lines &p) { return holds(p, "3:$BS24_tmp0 -") || holds(p, "$BS12_trend_ylabel[1].1 3:"); });
    ASSERT_NE(ylabel, all.end()) << dump(lines);
    // The listing has the head and 5 + 1 records. The step of 25 on 0 to 100 has five positions:
    // 0, 25, 50, 75 and 100.
    EXPECT_EQ(ylabel->size(), 1u + 5 + 1) << dump(*ylabel);
    // No static label text is left, as all labels now come from containers.
    EXPECT_EQ(labelTexts(lines), Lines{});
    EXPECT_TRUE(holds(lines, "R k5 5:@MACROActiveTrends[1][2].1 -"));
    EXPECT_TRUE(holds(lines, "R k5 5:$BS12_trend_ylabel[4].1 -"));
    EXPECT_TRUE(holds(lines, "R k67 3:%.0f -"));
    const Lines bar = headsWith(lines, ".bmp");
    ASSERT_EQ(bar.size(), 7u);
    EXPECT_EQ(bar.front(), "P 3 22 366,0 34x34");
    // Seven buttons run down the right edge, 33 pixels apart: 6 x 33 = 198.
    EXPECT_EQ(bar.back(), "P 3 22 366,198 34x34");
    // Zoom 2 x 2 + 3 actions, scroll and reset 2 x 2 + 1.
    const std::vector<std::pair<const char *, size_t>> counts = {{"loupe__b.bmp", 7}, {"loupe_b.bmp", 7},
                                                                 {"upup.bmp", 5},     {"downdown.bmp", 5},
                                                                 {"home.bmp", 5}};
    // Each button has to act on both variables, so its number of actions grows with them: two
    // actions a variable plus a fixed part, 2 x 2 + 3 = 7 for zooming and 2 x 2 + 1 = 5 for the
    // others.
    for (const auto &[bitmap, count] : counts) {
        for (const Lines &p : all) {
            if (!holds(p, bitmap)) continue;
            EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const std::string &l) { return l.find(" t1 ") != std::string::npos; }),
                      static_cast<long>(count))
                << bitmap << "\n" << dump(p);
        }
    }
    EXPECT_TRUE(holds(lines, "A k2 t1 5:@MACROActiveTrends[2][3].1 3:100 -"));
    EXPECT_TRUE(holds(lines, "3:-100 -"));

    // Without label positions no label event painter is written.
    const Lines none = convertTrend(valueAxis("0", "100", "<has-symbol-bar>true</has-symbol-bar><label-divisions>0"
                                                     "</label-divisions>") + two);
    EXPECT_FALSE(holds(none, "$BS12_trend_ylabel"));
    EXPECT_FALSE(holds(none, "3:- P5:@MACROActiveTrends[1][3]"));
    // The bar does not depend on the labels: all seven buttons remain.
    EXPECT_EQ(headsWith(none, ".bmp").size(), 7u);
}

// Puts many kinds of bad input in one trend. Nothing is asked of the details; the conversion has
// to come back and still write exactly one plot.
TEST_F(CdsTrend, BadInputStaysBounded) {
    std::string inner = valueAxis("nan", "1e308", "<label-divisions>0.0001</label-divisions>"
                                                   "<line-divisions>0.0001</line-divisions><visible>true</visible>");
    // Negative lengths and divisions on the time axis, and a font name of 301 characters starting
    // with the '@' that container names start with.
    inner += "<horizontal-axis><scale-length>-5</scale-length><line-divisions>-3</line-divisions>"
             "<visible>true</visible><font-name>@" + std::string(300, 'f') + "</font-name></horizontal-axis>";
    inner += variable(std::string(2000, 'v'), "255,255,255,255,255");
    // Closing tags without their opening ones, and a variable info that is not closed.
    inner += "</trend-variable><variable-info></horizontal-axis>";
    std::string errors;
    const Lines lines = convertTrend(inner, &errors);
    EXPECT_EQ(headsOf(lines, "P 10 31").size(), 1u) << errors;
}

} // namespace
