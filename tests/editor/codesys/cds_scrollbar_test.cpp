// The scrollbar element through the page pass: page XML converted by the
// conversion driver into the in-memory RAM disk, the page decoded one line
// per record and loaded by the real page reader.
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_scrollbar.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/container.h"
#include "cds_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Shared fixture for the scrollbar tests. Rectangles and bound expressions become element XML, the
// inherited convert turns that into listing lines, and the tests compare whole listings, painter
// lines alone or single lines that must occur. The derived fixture further down skips the XML: it
// fills the records itself, loads the written page and reads the containers left after one pass of
// messages. Both routes rely on fixed names, plc_prg.pos for the project variable and $BS12_tap
// for the container that replaces it.
class CdsScrollbarPage : public cdstest::Conversion {
  protected:
    // The record has to exist before any conversion, since a name without one is written as a text
    // (3:) and not as a PLC variable (1:). It is registered in lower case without a leading dot,
    // the form in which .PLC_PRG.Pos from the XML appears in the listing. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        Conversion::SetUp();
        ASSERT_NE(TCR_addHashContentForCodesys("plc_prg.pos", "0,0,2,1", "0;1;int; ", -1), nullptr);
    }
    // Keeps the painter lines in page order and drops their actions and repaints, so a comparison
    // checks geometry, painter kind and drawing order at once.
    static Lines painters(const Lines &lines) {
        Lines p;
        for (const std::string &line : lines)
            if (line[0] == 'P') p.push_back(line);
        return p;
    }
};

// The same name opens and closes the element, and inner is inserted unescaped, so callers pass a
// complete const or var element.
std::string bound(const char *name, const std::string &inner) {
    return std::string("<") + name + "><expr>" + inner + "</expr></" + name + ">";
}
// The rectangle is left, top, right, bottom, while the listing shows position and size:
// 10,10,30,210 becomes 10,10 20x200. Lower and upper are complete inner elements, so a test can
// swap a constant for a variable without another builder.
std::string scrollbar(const char *rect, const std::string &lower = "<const>0</const>",
                      const std::string &upper = "<const>100</const>",
                      const std::string &tap = "<var>.PLC_PRG.Pos</var>") {
    std::string xml = std::string("<element type=\"scrollbar\"><rect>") + rect + "</rect>";
    // An empty tap leaves the whole element out, which differs from an empty expression; the case
    // without a tap variable depends on this.
    if (!tap.empty()) xml += bound("expr-tap-var", tap);
    return xml + bound("expr-lower-bound", lower) + bound("expr-upper-bound", upper) + "</element>\n";
}

// Every line of the common case: sizes, steps, clamps, the knob's
// expression and the offsets that move the track areas.
TEST_F(CdsScrollbarPage, VerticalBarInFull) {
    // For 20x200 the buttons are 20 long, which leaves a track of 160 and, with a knob of 20, a
    // travel of 140. The second track area is one longer than the travel, 141. The knob offset is
    // (1 - (pos - 0) / 100) * 140, so the upper bound puts the knob at the top. Clamps come before
    // this expression, so the offset is computed from a value already in range. The large step is
    // a fifth of the range, 100 / 5 = 20.
    const Lines want = {
        "P 1 20 10,10 20x200", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k75 3: -",
        "P 3 22 10,10 20x20", "A k36 t3 3: 3: -", "A k14 t1 1:plc_prg.pos 3:1 (6 1:plc_prg.pos 3:100)", "R k44 3: -",
        "R k75 3: -",
        "P 3 22 10,190 20x20", "A k36 t3 3: 3: -", "A k14 t1 1:plc_prg.pos 3:-1 (4 1:plc_prg.pos 3:0)",
        "R k44 3: -", "R k75 3: -",
        "P 6 27 10,10 30x30", "A k2 t2 1:plc_prg.pos 3:100 (4 1:plc_prg.pos 3:100)",
        "A k2 t2 1:plc_prg.pos 3:0 (6 1:plc_prg.pos 3:0)",
        "A k21 t2 5:$BS24_tmp0 3:- P1:plc_prg.pos P3:0 -", "A k21 t2 5:$BS24_tmp1 3:/ P5:$BS24_tmp0 P3:100 -",
        "A k21 t2 5:$BS24_tmp2 3:- P3:1 P5:$BS24_tmp1 -", "A k21 t2 5:$BS12_yOffRes.1 3:* P5:$BS24_tmp2 P3:140 -",
        "A k2 t2 5:$BS12_HOffset.1 5:$BS12_yOffRes.1 -", "A k2 t2 5:$BS12_YOffset.2 5:$BS12_yOffRes.1 -",
        "A k21 t2 5:$BS12_HOffset.2 3:* P5:$BS12_yOffRes.1 P3:-1 -",
        "P 1 20 10,30 20x1", "A k36 t3 3: 3: -", "A k14 t1 1:plc_prg.pos 3:20 (6 1:plc_prg.pos 3:100)", "R k75 3: -",
        "R k52 5:$BS12_XOffset.1 -", "R k53 5:$BS12_YOffset.1 -", "R k54 5:$BS12_WOffset.1 -",
        "R k55 5:$BS12_HOffset.1 -",
        "P 1 20 10,50 20x141", "A k36 t3 3: 3: -", "A k14 t1 1:plc_prg.pos 3:-20 (4 1:plc_prg.pos 3:0)",
        "A k35 t4 5:$BS12_scrollrange.1 3: -", "R k75 3: -", "R k52 5:$BS12_XOffset.2 -",
        "R k53 5:$BS12_YOffset.2 -", "R k54 5:$BS12_WOffset.2 -", "R k55 5:$BS12_HOffset.2 -",
        "P 3 22 10,30 20x20", "A k36 t3 3: 3: -",
        "A k38 t0 1:plc_prg.pos 3: P3:100 P3:0 P3:0 P3:0 P5:$BS12_scrollrange.1 -", "R k44 3: -", "R k75 3: -",
        "P 8 30 10,10 20x20", "A k36 t3 3: 3: -", "R k75 3: -",
        "P 8 30 10,190 20x20", "A k36 t3 3: 3: -", "R k75 3: -"};
    const Lines lines = convert(scrollbar("10,10,30,210"));
    EXPECT_EQ(lines, want) << joined(lines);
}

// Sizes by shape: the button size b, the knob length k (at least 20, never
// longer than the track) and the track areas from them.
TEST_F(CdsScrollbarPage, SizesByShape) {
    // Worked sizes: 100 x 40 gives b = 100 / 4 = 25, a track of 50 and a second area of 50 - 20 +
    // 1 = 31 starting at 25 + 20 = 45. With 20 x 30, b = 30 / 4 = 7 after truncation, the track is
    // 30 - 14 = 16, the knob shrinks to 16 and no travel is left, hence the area 1 high at 57 + 16
    // = 73.
    struct Row {
        const char *name;
        const char *rect;
        Lines want;
    } rows[] = {
        {"horizontal 100 x 40: b = L/4, k raised to 20", "0,0,100,40",
         {"P 1 20 0,0 100x40", "P 3 22 0,0 25x40", "P 3 22 75,0 25x40", "P 6 27 0,0 30x30", "P 1 20 25,0 1x40",
          "P 1 20 45,0 31x40", "P 3 22 25,0 20x40", "P 8 30 0,0 25x40", "P 8 30 75,0 25x40"}},
        {"horizontal 300 x 30: b = t", "0,100,300,130",
         {"P 1 20 0,100 300x30", "P 3 22 0,100 30x30", "P 3 22 270,100 30x30", "P 6 27 0,100 30x30",
          "P 1 20 30,100 1x30", "P 1 20 50,100 221x30", "P 3 22 30,100 20x30", "P 8 30 0,100 30x30",
          "P 8 30 270,100 30x30"}},
        {"vertical 20 x 30: b = 7, the knob fits its track (16), the second track 1 high", "50,50,70,80",
         {"P 1 20 50,50 20x30", "P 3 22 50,50 20x7", "P 3 22 50,73 20x7", "P 6 27 50,50 30x30",
          "P 1 20 50,57 20x1", "P 1 20 50,73 20x1", "P 3 22 50,57 20x16", "P 8 30 50,50 20x7",
          "P 8 30 50,73 20x7"}},
        {"a square is horizontal", "200,200,240,240",
         {"P 1 20 200,200 40x40", "P 3 22 200,200 10x40", "P 3 22 230,200 10x40", "P 6 27 200,200 30x30",
          "P 1 20 210,200 1x40", "P 1 20 230,200 1x40", "P 3 22 210,200 20x40", "P 8 30 200,200 10x40",
          "P 8 30 230,200 10x40"}},
    };
    for (const Row &row : rows) {
        const Lines lines = convert(scrollbar(row.rect));
        // The whole list is compared, so an additional, missing or reordered painter fails as well
        // as a wrong size.
        EXPECT_EQ(painters(lines), row.want) << row.name << "\n" << joined(lines);
    }
}


// Bounds: reversed constants turn the clamps and steps round, equal ones
// divide by 1, variable ones take the containers that the event painter
// fills by the direction it finds.
TEST_F(CdsScrollbarPage, Bounds) {
    // Each want holds only the lines that set its case apart; they must occur, but neither their
    // order nor the rest of the page is checked. In the case with a non-number and a too large
    // bound, abc counts as 0 and 99999999999 stops at 2147483647, so the large step is 2147483647
    // / 5 = 429496729. The widest range is 2147483647 + 2147483648 = 4294967295, which a signed
    // 32-bit difference cannot hold; its fifth is 858993459.
    struct Row {
        const char *name;
        std::string lower, upper, tap;
        Lines want;
    } rows[] = {
        {"reversed constants", "<const>100</const>", "<const>0</const>", "<var>plc_prg.pos</var>",
         {"A k2 t2 1:plc_prg.pos 3:0 (6 1:plc_prg.pos 3:0)", "A k2 t2 1:plc_prg.pos 3:100 (4 1:plc_prg.pos 3:100)",
          "A k14 t1 1:plc_prg.pos 3:-1 (4 1:plc_prg.pos 3:0)", "A k14 t1 1:plc_prg.pos 3:-20 (4 1:plc_prg.pos 3:0)",
          "A k14 t1 1:plc_prg.pos 3:20 (6 1:plc_prg.pos 3:100)"}},
        {"equal bounds divide by 1", "<const>5</const>", "<const>5</const>", "<var>plc_prg.pos</var>",
         {"A k21 t2 5:$BS24_tmp1 3:/ P5:$BS24_tmp0 P3:1 -"}},
        {"a variable upper bound", "<const>0</const>", "<var>PLC_PRG.Max</var>", "<var>plc_prg.pos</var>",
         {"A k2 t2 5:$BS2_sbar_reversed 3:1 (4 3:0 1:plc_prg.max)",
          "A k2 t2 5:$BS2_sbar_reversed 3:0 (7 3:0 1:plc_prg.max)",
          "A k2 t2 1:plc_prg.pos 3:0 L1(6 1:plc_prg.pos 3:0)(3 5:$BS2_sbar_reversed 3:1)",
          "A k2 t2 1:plc_prg.pos 1:plc_prg.max L1(4 1:plc_prg.pos 1:plc_prg.max)(3 5:$BS2_sbar_reversed 3:1)",
          "A k21 t2 5:$BS24_tmp0 3:- P1:plc_prg.max P3:0 -",
          "A k21 t2 5:$BS12_scrbarFastIncrPlus.1 3:/ P5:$BS24_tmp0 P3:5 -",
          "A k21 t2 5:$BS12_scrbarFastIncrMinus.2 3:/ P5:$BS24_tmp0 P3:-5 -",
          "A k2 t2 5:$BS12_scrbarIncrPlus.1 3:-1 (1 5:$BS2_sbar_reversed 3:1)",
          "A k14 t1 1:plc_prg.pos 5:$BS12_scrbarIncrPlus.1 (3 1:plc_prg.pos 1:plc_prg.max)",
          "A k14 t1 1:plc_prg.pos 5:$BS12_scrbarIncrMinus.1 (3 1:plc_prg.pos 3:0)",
          "A k14 t1 1:plc_prg.pos 5:$BS12_scrbarFastIncrMinus.2 (3 1:plc_prg.pos 3:0)",
          "A k38 t0 1:plc_prg.pos 3: P1:plc_prg.max P3:0 P3:0 P3:0 P5:$BS12_scrollrange.1 -"}},
        {"no tap variable", "<const>0</const>", "<const>10</const>", "",
         {"A k14 t1 0: 3:1 (6 0: 3:10)", "A k38 t0 0: 3: P3:10 P3:0 P3:0 P3:0 P5:$BS12_scrollrange.1 -"}},
        {"bounds beyond 32 bits and no number", "<const>abc</const>", "<const>99999999999</const>",
         "<var>plc_prg.pos</var>", {"A k14 t1 1:plc_prg.pos 3:429496729 (6 1:plc_prg.pos 3:2147483647)"}},
        {"the widest range", "<const>-2147483648</const>", "<const>2147483647</const>", "<var>plc_prg.pos</var>",
         {"A k21 t2 5:$BS24_tmp1 3:/ P5:$BS24_tmp0 P3:4294967295 -",
          "A k14 t1 1:plc_prg.pos 3:858993459 (6 1:plc_prg.pos 3:2147483647)"}},
    };
    // Without this record the upper bound would be written as a text and the expected
    // 1:plc_prg.max would not appear.
    ASSERT_NE(TCR_addHashContentForCodesys("plc_prg.max", "0,0,4,1", "0;1;int; ", -1), nullptr);
    for (const Row &row : rows) {
        const Lines lines = convert(scrollbar("10,10,30,210", row.lower, row.upper, row.tap));
        for (const std::string &line : row.want) EXPECT_TRUE(has(lines, line)) << row.name << ": " << line << "\n"
                                                                               << joined(lines);
    }
    // The event painter of variable bounds holds 16 actions besides the
    // knob's expression (5 here).
    const Lines lines = convert(scrollbar("10,10,30,210", "<const>0</const>", "<var>plc_prg.max</var>"));
    int events = 0;
    bool inEvent = false;
    for (const std::string &l : lines) {
        // Every painter line decides the flag anew, so counting stops at the painter that follows
        // the event painter.
        if (l[0] == 'P') inEvent = l.rfind("P 6 27", 0) == 0;
        else if (inEvent && l[0] == 'A') ++events;
    }
    EXPECT_EQ(events, 21) << joined(lines);
}

// Names beyond the record's 95 characters are cut there; the page loads.
TEST_F(CdsScrollbarPage, LongNamesStayInTheirFields) {
    // The local string hides the helper function of the same name in this test only; scrollbar
    // still calls the function. With 300 characters both names are well past the cut, and the one
    // variable bound is enough to select the containers for direction and steps although the other
    // bound is constant.
    const std::string tap(300, 't'), bound(300, 'b');
    const Lines lines = convert(scrollbar("10,10,30,210", "<var>" + bound + "</var>", "<const>10</const>",
                                          "<var>" + tap + "</var>"));
    // Neither name is a PLC variable of the project: the writer keeps them as texts.
    EXPECT_TRUE(has(lines, "A k2 t2 5:$BS2_sbar_reversed 3:1 (4 3:" + bound.substr(0, 95) + " 3:10)")) << joined(lines);
    EXPECT_TRUE(has(lines, "A k14 t1 3:" + tap.substr(0, 95) + " 5:$BS12_scrbarIncrPlus.1 (3 3:" + tap.substr(0, 95) +
                               " 3:10)"))
        << joined(lines);
    // Nine is the full set, the same count as in the listing of the common case: overlong names
    // cost no painter.
    EXPECT_EQ(painters(lines).size(), 9u);
    // Frames given backwards, empty or beyond the page: whatever the page
    // can show, always with the event painter.
    for (const char *rect : {"30,210,10,10", "5,5,5,5", "600,400,32767,32767", "-40000,0,40000,10"}) {
        // Each rectangle is converted as a page of its own. The last one is 80000 wide and starts
        // at -40000, both outside a signed 16-bit field. Only the event painter is counted,
        // because how many visible parts remain depends on the frame.
        const Lines p = painters(convert(scrollbar(rect)));
        EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const std::string &l) { return l.rfind("P 6 27", 0) == 0; }), 1)
            << rect;
    }
}

// What the interpreter makes of the written actions: a bar on a container
// (as the tables build theirs) written alone into a page, loaded, its
// container set and one cycle run.
class CdsScrollbarOracle : public CdsScrollbarPage {
  protected:
    // Writes one bar straight from the records, loads the page and sends one message to every
    // object. The results stay in the containers for co to read; the returned text is what was
    // printed meanwhile, used for failure traces. Inputs are pairs of container name and value.
    std::string run(CdsScrollbar bar, int x, int y, int w, int h,
                    const std::vector<std::pair<const char *, const char *>> &inputs) {
        // The record is static and keeps the values of the previous run, so it is cleared before
        // each use.
        static CdsSuperPainter record;
        std::memset(&record, 0, sizeof record);
        CDS_resetSuperPainter(&record, 1);
        record.x = static_cast<int16_t>(x);
        record.y = static_cast<int16_t>(y);
        record.width = static_cast<int16_t>(w);
        record.height = static_cast<int16_t>(h);
        record.elementNo = 1;
        // Tests call run several times and read containers by fixed names ending in .1 and .2, so
        // the numbering has to start from the same point each time.
        myCodesys->elementNo = 1;
        myCodesys->scrollbarNo = 0;
        // The writer works in sequence: open, header, painters, close. The page is loaded only
        // after a successful close.
        EXPECT_EQ(CODESYSTEQWRITER_openVad("bar.vad"), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 640;
        header.height = 480;
        CODESYSTEQWRITER_emitVadHeader(&header);
        CDS_emitScrollbar(&record, &bar, nullptr);
        EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        // Objects of an earlier run would otherwise still be there when the loop below addresses
        // every object by index.
        OB_DeleteAllObjects();
        srvtest::CaptureFd capture(1);
        EXPECT_EQ(VM_loadVadFile("bar.vad", 1, 0), 0);
        // Inputs are written once the page is loaded and before the messages, so the event painter
        // finds them in its single pass.
        for (const auto &[name, value] : inputs) HT_writeContainer(name, value);
        const int16_t point[2] = {1, 1};
        // One pass must be enough: the direction, the clamps and the offsets depend on each other
        // in that order, and the tests expect all of them settled afterwards. The last argument
        // carries the address of the point, which outlives the calls.
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) OB_SendMessage(i, 200, 0, reinterpret_cast<intptr_t>(point));
        return capture.finish();
    }
    // A container that does not exist reads as "(none)", which keeps a null pointer out of
    // std::string and makes the failure legible.
    static std::string co(const char *name) {
        const char *value = CO_readValPtr(name);
        return value != nullptr ? value : "(none)";
    }
    // Empty variable names leave the bounds to the two numbers; a name makes that bound a
    // container. Value initialisation zeroes every field not set here.
    static CdsScrollbar bar(int lower, int upper, const char *lowerVariable = "", const char *upperVariable = "") {
        CdsScrollbar b{};
        std::snprintf(b.tapVariable, sizeof b.tapVariable, "%s", "$BS12_tap");
        b.lower = lower;
        b.upper = upper;
        std::snprintf(b.lowerVariable, sizeof b.lowerVariable, "%s", lowerVariable);
        std::snprintf(b.upperVariable, sizeof b.upperVariable, "%s", upperVariable);
        // Info type 5 makes the tap a container, the kind written as 5: in the listings, so the
        // test can write and read it without a PLC.
        b.tapInfoType = 5;
        return b;
    }
};

// For 25 the offset is (1 - 25 / 100) * 140 = 105. The first track grows from 1 to 106, the second
// moves from 50 to 155 and shrinks from 141 to 36. For 150 the value is first cut to 100 and the
// offset is then 0, which shows the clamp acting before the expression within the same pass.
TEST_F(CdsScrollbarOracle, TheVariableStaysInItsBoundsAndTheKnobFollowsIt) {
    struct Row {
        const char *tap;
        const char *kept;
        const char *knob;
    } rows[] = {{"150", "100", "0"}, {"-5", "0", "140"}, {"25", "25", "105"}, {"100", "100", "0"}};
    for (const Row &row : rows) {
        const std::string out = run(bar(0, 100), 10, 10, 20, 200, {{"$BS12_tap", row.tap}});
        SCOPED_TRACE(std::string("tap ") + row.tap + "\n" + out);
        EXPECT_EQ(co("$BS12_tap"), row.kept);
        // Offsets are compared as numbers, since their text may carry decimals. This also lets the
        // negated 0 further down match, because -0.0 equals 0.0.
        EXPECT_EQ(std::atof(co("$BS12_yOffRes.1").c_str()), std::atof(row.knob));
        // The first track grows by the offset, the second moves and shrinks by it.
        EXPECT_EQ(std::atof(co("$BS12_HOffset.1").c_str()), std::atof(row.knob));
        EXPECT_EQ(std::atof(co("$BS12_YOffset.2").c_str()), std::atof(row.knob));
        EXPECT_EQ(std::atof(co("$BS12_HOffset.2").c_str()), -std::atof(row.knob));
    }
}

// The sign of upper minus lower sets the direction: from 100 to 0 the large step is (0 - 100) / 5
// = -20 and the small plus step is -1. The limits do not turn round with it; 150 still ends at 100
// and -3 at 0, the larger and the smaller bound.
TEST_F(CdsScrollbarOracle, VariableBoundsFindTheirDirection) {
    struct Row {
        const char *name;
        const char *lower, *upper, *tap;
        const char *reversed, *plus, *minus, *kept, *fastPlus;
    } rows[] = {
        {"rising", "0", "100", "150", "0", "1", "-1", "100", "20"},
        {"reversed", "100", "0", "150", "1", "-1", "1", "100", "-20"},
        {"reversed, below", "100", "0", "-3", "1", "-1", "1", "0", "-20"},
    };
    for (const Row &row : rows) {
        // All three inputs are containers, so direction, steps and clamps are worked out when the
        // page runs and not when it is written.
        const std::string out = run(bar(0, 0, "$BS12_lo", "$BS12_hi"), 10, 10, 20, 200,
                                    {{"$BS12_lo", row.lower}, {"$BS12_hi", row.upper}, {"$BS12_tap", row.tap}});
        SCOPED_TRACE(std::string(row.name) + "\n" + out);
        EXPECT_EQ(co("$BS2_sbar_reversed"), row.reversed);
        EXPECT_EQ(co("$BS12_scrbarIncrPlus.1"), row.plus);
        EXPECT_EQ(co("$BS12_scrbarIncrMinus.1"), row.minus);
        EXPECT_EQ(co("$BS12_tap"), row.kept);
        EXPECT_EQ(std::atof(co("$BS12_scrbarFastIncrPlus.1").c_str()), std::atof(row.fastPlus));
    }
}

} // namespace
