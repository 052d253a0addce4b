// Alarm tables of converted pages: a small alarm configuration and page
// XML converted by the conversion driver into the in-memory RAM disk,
// decoded one line per record and loaded by the real page reader.
#include "editor/codesys/codesys_alarm.h"
#include "editor/codesys/codesysconv.h"
#include "editor/base/korvidlink.h"
#include "editor/base/mutil.h"
#include "editor/runtime/container.h"
#include "cds_alarm_pages.h"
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

// Each variable at an address of its own, as in a real project: variables
// sharing one address would be one PLC value.
void declare(const std::vector<Alarm> &alarms) {
    int offset = 0;
    auto add = [&](const std::string &name) {
        const std::string address = "0,0,2," + std::to_string(offset);
        offset += 4;
        TCR_addHashContentForCodesys(name.c_str(), address.c_str(), "0;1;int; ", -1);
    };
    add("plc_prg.t");
    for (const Alarm &a : alarms)
        for (const char *member : {".btstate", ".btoacknowledge", ".atdate.dwdate", ".atdate.dwtime"})
            add("alarmobject_" + std::string(a.id) + "_" + std::to_string(a.ack) + member);
}

const std::vector<Alarm> kThree = {{2, 4, "Hot", "1", 7, 1}, {5, 9, "Cold", "2", 3, 2}, {3, 0, "Dry", "3", 1, 99}};





// The source texts the actions of a painter write into containers of the
// pattern, in order.
Lines written(const Lines &painter, const std::string &prefix) {
    Lines values;
    for (const std::string &l : painter) {
        const size_t at = l.find(" 5:" + prefix);
        if (l.rfind("A k2 ", 0) != 0 || at == std::string::npos || l.substr(l.size() - 2) != " -") continue;
        const size_t value = l.find(' ', at + 3);
        values.push_back(l.substr(value + 1, l.rfind(" -") - value - 1));
    }
    return values;
}

class CdsAlarmTable : public ConvertedPage {
  protected:
    Lines convertTable(const std::vector<Alarm> &alarms, const std::string &inner, const std::string &columns,
                       std::string *errors = nullptr) {
        lvltest::fakeSetFile("alm_ini.xml", configuration(alarms));
        declare(alarms);
        return convert(table(inner, columns), errors);
    }
};

TEST_F(CdsAlarmTable, RowsCellsAndTheAlarmData) {
    const Lines lines = convertTable(kThree, kFull, column(5) + column(1) + column(0));
    // 200 / 20 - 1 = 9 rows, cells 21 high at steps of 20 under the header.
    const Lines numbers = headsWith(lines, "R k1 5:$BS12_atblrow_number[");
    ASSERT_EQ(numbers.size(), 9u);
    EXPECT_EQ(numbers.front(), "P 3 22 0,20 40x21");
    EXPECT_EQ(numbers.back(), "P 3 22 0,180 40x21");
    EXPECT_EQ(headsWith(lines, "R k5 5:$BS128_alr.msg[@CO_$BS12_atblrow[9].1@].1 -"), Lines{"P 5 26 39,180 101x21"});
    EXPECT_TRUE(holds(painterWith(lines, "$BS32_alr.date[@CO_$BS12_atblrow[1].1@].1"), "R k67 3:%tu%d-%m-%Y -"));
    // The bitmap of class and state reaches the button through alrm_tmp.
    EXPECT_TRUE(holds(lines, "A k2 t2 5:alrm_tmp 2:$BS128_aclass[@CO_$BS32_alr.cla[#CO_$BS12_atblrow[3].1#].1@]bitmap"
                             "[@CO_$BS32_alr.state[#CO_$BS12_atblrow[3].1#].1@] -"));
    EXPECT_EQ(headsWith(lines, "@CO_#CO_alrm_tmp#@").size(), 9u);
    // Cells take their colours by the row's class and state.
    EXPECT_TRUE(holds(lines, "R k62 5:$BS12_aclass[@CO_$BS32_alr.cla[#CO_$BS12_atblrow[1].1#].1@]fcolor"
                             "[@CO_$BS32_alr.state[#CO_$BS12_atblrow[1].1#].1@] -"));

    // All alarms in file order: messages, type texts, classes (99 has no record).
    const Lines data = painterWith(lines, "$BS128_alr.msg[1].1");
    EXPECT_EQ(written(data, "$BS128_alr.msg["), (Lines{"3:Hot", "3:Cold", "3:Dry"}));
    EXPECT_EQ(written(data, "$BS32_alr.type["), (Lines{"3:HI", "3:", "3:DIG=0"}));
    EXPECT_EQ(written(data, "$BS32_alr.cla["), (Lines{"3:1", "3:2", "3:0"}));
    EXPECT_EQ(written(data, "$BS32_alr.state["),
              (Lines{"1:alarmobject_1_7.btstate", "1:alarmobject_2_3.btstate", "1:alarmobject_3_1.btstate"}));
    EXPECT_EQ(written(data, "$BS32_alr.tar["), (Lines{"3:5", "3:5", "3:5"}));
    EXPECT_EQ(data.size(), 1u + 12 * 3);
    // The class painters of the page.
    EXPECT_TRUE(holds(lines, "A k2 t4 5:$BS128_aclass[1]name 3:Warn -"));
    EXPECT_TRUE(holds(lines, "A k2 t4 5:$BS128_aclass[1]bitmap[4] 3:out.bmp -"));
    // Without commit variables no acknowledge painter.
    EXPECT_FALSE(holds(lines, "A k2 t2 1:alarmobject_1_7.btoacknowledge"));
}

TEST_F(CdsAlarmTable, FilterAndSortChooseTheShownAlarms) {
    const std::vector<Alarm> alarms = {{2, 0, "A", "1", 1, 1}, {5, 0, "B", "2", 1, 2}, {3, 0, "C", "3", 1, 1}};
    const struct {
        std::string inner;
        Lines messages;
    } cases[] = {
        {kFull, {"3:A", "3:B", "3:C"}},
        {std::string(kFull) + "<sort-table-column>0</sort-table-column><sort-ascending>false</sort-ascending>",
         {"3:B", "3:C", "3:A"}},
        {std::string(kFull) + "<sort-table-column>0</sort-table-column><sort-ascending>true</sort-ascending>",
         {"3:A", "3:C", "3:B"}},
        {std::string(kFull) + "<sort-table-column>2</sort-table-column>", {"3:A", "3:B", "3:C"}},
        {std::string(kFull) + "<alarm-class-id>2</alarm-class-id><alarm-class-id>1</alarm-class-id>",
         {"3:B", "3:A", "3:C"}},
        {"<row-size>20</row-size><alarm-group>G</alarm-group><priority-from>3</priority-from>"
         "<priority-to>9</priority-to>",
         {"3:B", "3:C"}},
        {"<row-size>20</row-size><alarm-group>Other</alarm-group><priority-to>255</priority-to>", {}},
    };
    for (const auto &c : cases) {
        CDS_clearAll();
        ASSERT_NE(CDS_initCodesysStruct(), nullptr);
        const Lines lines = convertTable(alarms, c.inner, column(5));
        EXPECT_EQ(written(painterWith(lines, "$BS8_alrstate[1]"), "$BS8_alrstate[9]"), Lines{});
        Lines messages;
        for (const Lines &p : painters(lines))
            for (const std::string &m : written(p, "$BS128_alr.msg[")) messages.push_back(m);
        EXPECT_EQ(messages, c.messages) << c.inner;
    }
}

TEST_F(CdsAlarmTable, StatusLineAndAcknowledge) {
    const Lines lines = convertTable(
        kThree,
        std::string(kFull) + "<expr-commit-selection><var>PLC_PRG.T</var></expr-commit-selection>",
        column(5));
    EXPECT_EQ(headsWith(lines, "R k2 3:Acknowledge -").size(), 0u);
    struct Button {
        const char *text;
        const char *head;
        size_t actions;
    } buttons[] = {{"Acknowledge", "P 3 22 30,172 80x26", 6},
                   {"Acknowledge All", "P 3 22 140,172 80x26", 3},
                   {"History", "P 3 22 250,172 80x26", 0},
                   {"Stop", "P 3 22 360,172 40x26", 0},
                   {"Start", "P 3 22 430,172 40x26", 0}};
    for (const Button &b : buttons) {
        const Lines p = painterWith(lines, std::string("R k1 2:") + b.text + " -");
        ASSERT_FALSE(p.empty()) << b.text << "\n" << dump(lines);
        EXPECT_EQ(p.front(), b.head) << b.text;
        EXPECT_EQ(static_cast<size_t>(std::count_if(p.begin(), p.end(), [](const std::string &l) { return l.find(" t1 ") != std::string::npos; })),
                  b.actions)
            << b.text << "\n" << dump(p);
    }
    EXPECT_EQ(headsWith(lines, "A k45").size() > 0, true);
    EXPECT_FALSE(painterWith(lines, "A k2 t1 1:alarmobject_1_7.btoacknowledge 3:1 (1 5:$BS32_alr.sel[1].1 3:1)").empty());
    // The status rectangle.
    EXPECT_FALSE(headsWith(lines, "P 1 20 0,170 500x30").empty() && painterWith(lines, "P 1 20 0,170 500x30").empty());
    const Lines ack = painterWith(lines, "alarmobject_1_7.btoacknowledge 3:1 L1");
    EXPECT_EQ(ack.size(), 1u + 2 * 3) << dump(lines);
}

TEST_F(CdsAlarmTable, RowsScrollWhenTheAlarmsOutnumberThem) {
    // 9 rows less the status line hold 8 alarms: 3 fit, 9 scroll.
    const Lines fit = painterWith(convertTable(kThree, kFull, column(5)), "$BS8_alrstate[1]");
    EXPECT_EQ(fit.size(), 1u + 2 * (9 + 3) + 5 + 3);
    EXPECT_TRUE(holds(fit, "A k2 t4 5:$BS12_atblrow_number[8].1 3:8 -"));
    EXPECT_TRUE(holds(fit, "A k2 t2 5:$BS12_atblrow[@CO_$BS24_tmp0@].1 3:2 (4 1:alarmobject_2_3.btstate 3:0)"));
    EXPECT_TRUE(holds(fit, "A k14 t2 5:$BS24_tmp0 3:1 (4 1:alarmobject_2_3.btstate 3:0)"));

    std::vector<Alarm> nine;
    std::vector<std::string> ids;
    for (int i = 1; i <= 9; ++i) ids.push_back(std::to_string(i));
    for (int i = 0; i < 9; ++i) nine.push_back({1, 0, "m", ids[static_cast<size_t>(i)].c_str(), 1, 1});
    CDS_clearAll();
    ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    const Lines scroll = painterWith(convertTable(nine, kFull, column(5)), "$BS8_alrstate[1]");
    EXPECT_EQ(scroll.size(), 1u + 2 * (9 + 9) + 5 + 9 + 10);
    EXPECT_TRUE(holds(scroll, "A k21 t2 5:$BS12_atblrow_number[8].1 3:+ P3:8 P5:$BS12_atblRowInd.1 -"));
    EXPECT_TRUE(holds(scroll, "A k2 t2 5:$BS24_tmp1 5:$BS12_atblRowInd.1 -"));
    EXPECT_TRUE(holds(scroll, "A k14 t2 5:$BS24_tmp1 3:-1 (4 1:alarmobject_9_1.btstate 3:0)"));
    EXPECT_TRUE(holds(scroll, "A k2 t2 5:$BS12_atblrow[@CO_$BS24_tmp0@].1 3:9 L1(4 1:alarmobject_9_1.btstate 3:0)"
                              "(6 5:$BS24_tmp1 3:0)"));
}

TEST_F(CdsAlarmTable, AcknowledgeNumbers) {
    const struct {
        const char *name;
        uint32_t number;
    } cases[] = {{"x", 0},
                 {"alarmobject_1", 0},
                 {"alarmobject_1ack", 0},
                 {"alarmobject_1ack_7", 7},
                 {".alarmobject_1_300", 300},
                 {".alarmobject_12_4000000000", 4000000000u},
                 {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(CDS_alarmAcknowledgeNumber(c.name), c.number) << c.name;
    EXPECT_EQ(CDS_alarmAcknowledgeNumber(nullptr), 0u);
    const std::vector<Alarm> one = {{1, 0, "A", "1", 300, 1}};
    const Lines lines = convertTable(one, kFull, column(5));
    EXPECT_TRUE(holds(lines, "1:alarmobject_1_300.btstate"));
}

TEST_F(CdsAlarmTable, MendedInputs) {
    // A text id too long for the PLC's names leaves its alarm out.
    std::string errors;
    const std::vector<Alarm> alarms = {{1, 0, "Long", "123456789", 1, 1}, {1, 0, "Short", "2", 1, 1}};
    Lines lines = convertTable(alarms, kFull, column(5), &errors);
    EXPECT_NE(errors.find("CoDeSys: alarm text id too long: 123456789\n"), std::string::npos) << errors;
    EXPECT_EQ(written(painterWith(lines, "$BS128_alr.msg[1].1"), "$BS128_alr.msg["), Lines{"3:Short"});

    // Row size 0: no rows, no cells.
    CDS_clearAll();
    ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    lines = convertTable(kThree, "<has-first-column>true</has-first-column><row-size>0</row-size>", column(5), &errors);
    EXPECT_NE(errors.find("CoDeSys: table row size 0\n"), std::string::npos) << errors;
    EXPECT_TRUE(headsWith(lines, "atblrow_number").empty());
    EXPECT_TRUE(headsWith(lines, "R k5 5:$BS128_alr.msg").empty());

    // Two table pages of one project: both get the class painters.
    CDS_clearAll();
    ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    lvltest::fakeSetFile("alm_ini.xml", configuration(kThree));
    declare(kThree);
    EXPECT_TRUE(holds(convert(table(kFull, column(5))), "$BS128_aclass[1]name 3:Warn"));
    EXPECT_TRUE(holds(convert(table(kFull, column(5)), nullptr, "second"), "$BS128_aclass[1]name 3:Warn"));
}

TEST_F(CdsAlarmTable, ShownAlarmsStopWithinTheReadersCountAndTheHeaps) {
    std::vector<Alarm> many;
    std::vector<std::string> ids;
    ids.reserve(5462);
    for (int i = 0; i < 5462; ++i) ids.push_back(std::to_string(i));
    for (int i = 0; i < 5462; ++i) many.push_back({1, 0, "m", ids[static_cast<size_t>(i)].c_str(), 1, 1});
    lvltest::fakeSetFile("alm_ini.xml", configuration(many));
    std::string errors;
    const Lines lines = convert(table(kFull, column(5)), &errors, "main", false);
    // A shown alarm costs the loaded page about 17 KiB of heap 1 (measured
    // through the real library): the table shows what three quarters of
    // the heap hold, and below the reader's 16-bit action count (5,461).
    const int heapShown = static_cast<int>(uint64_t{MU_getHeapSize(1)} * 3 / 4 / (20 * 1024));
    if (heapShown < 5461) {
        EXPECT_NE(errors.find("CoDeSys: alarm table shows " + std::to_string(heapShown) +
                              " alarms, as many as the page's heaps hold: raise mem_heap1_kb\n"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(painterWith(lines, "$BS128_alr.msg[1].1").size(), 1u + 12 * static_cast<size_t>(heapShown));
    } else {
        EXPECT_NE(errors.find("CoDeSys: alarm table shows 5461 alarms\n"), std::string::npos);
        EXPECT_EQ(painterWith(lines, "$BS128_alr.msg[1].1").size(), 1u + 12 * 5461);
    }
    EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: alarm table shows"), 1u) << "one line";
}

TEST_F(CdsAlarmTable, BadConfigurationStaysBounded) {
    std::string x = "<?xml version=\"1.0\"?>\n<alarm-ini><alarm><alarm-priority>-1</alarm-priority><alarm-text-id>abc"
                    "</alarm-text-id><alarm-message>" + std::string(300, 'm') + "</alarm-message></alarm>"
                    "<alarmclass><alarmclass-id>abc</alarmclass-id><alarmclass-name>" + std::string(300, 'n') +
                    "</alarmclass-name><alarmclass-textcolor-into>" + std::string(300, '1') +
                    "</alarmclass-textcolor-into></alarmclass></alarm-expression></alarm></alarm-ini>\n";
    for (int i = 0; i < 200; ++i) x.insert(x.size() - 14, "<alarm><alarm-text-id>" + std::to_string(i) + "</alarm-text-id></alarm>");
    lvltest::fakeSetFile("alm_ini.xml", x);
    const Lines lines = convert(table(kFull, column(5) + column(0)));
    EXPECT_FALSE(painterWith(lines, "$BS128_alr.msg[1].1").empty());
}

// The alarm dialog after the table: a painter that collects the messages
// of the alarms whose class has the message flag as they come, then the
// dialog in the middle of the page with the messages and an OK button
// that empties them and hides it.
TEST_F(CdsAlarmTable, AlarmDialogCollectsTheMessagesOfMessageClasses) {
    const std::string hot = "alarmobject_1_7.btstate", warm = "alarmobject_4_2.btstate";
    auto append = [](const std::string &message, const std::string &state) {
        return "A k16 t2 5:$BS512_alarmmsg 3:- " + message + "\n L1(3 1:" + state + " 5:" + state + ")(1 5:" + state +
               " 3:0)";
    };
    auto keep = [](const std::string &state) { return "A k2 t2 5:" + state + " 1:" + state + " -"; };
    const std::string head = "A k2 t4 5:$BS512_alarmmsg 3: -", show = "A k2 t2 5:$BS12_HideAlarmDlg 3:0 (3 5:$BS512_alarmmsg 3:)";
    // Hot and Warm have the message class; the priority range picks the shown alarms.
    const std::vector<Alarm> alarms = {{1, 0, "Warm", "4", 2, 1}, {2, 0, "Cold", "2", 3, 2}, {3, 0, "Hot", "1", 7, 1}};
    struct Row {
        const char *priorities;
        Lines want;
    } rows[] = {
        {"<priority-from>3</priority-from><priority-to>3</priority-to>", {head, append("Hot", hot), keep(hot), show}},
        {"<priority-from>0</priority-from><priority-to>255</priority-to>",
         {head, append("Hot", hot), keep(hot), append("Warm", warm), keep(warm), show}},
        {"<priority-from>2</priority-from><priority-to>2</priority-to>", {head, show}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.priorities);
        const Lines lines = convertTable(alarms,
                                         std::string("<has-first-column>true</has-first-column><row-size>20</row-size>"
                                                     "<alarm-group>__ANY__</alarm-group><sort-table-column>0"
                                                     "</sort-table-column>") +
                                             row.priorities,
                                         column(5));
        Lines collect = painterWith(lines, head);
        ASSERT_FALSE(collect.empty()) << dump(lines);
        EXPECT_EQ(collect.front(), "P 6 27 0,0 30x30");
        EXPECT_EQ(Lines(collect.begin() + 1, collect.end()), row.want);
    }
    // 640 x 480 page: the dialog of 260 x 200 at (190, 140).
    const Lines lines = convertTable(kThree, kFull, column(5));
    const auto at = std::find(lines.begin(), lines.end(), head);
    ASSERT_NE(at, lines.end());
    Lines heads;
    for (auto l = at - 1; l != lines.end(); ++l)
        if ((*l)[0] == 'P') heads.push_back(*l);
    EXPECT_EQ(heads, (Lines{"P 6 27 0,0 30x30", "P 1 20 0,0 640x480", "P 1 20 190,140 260x200", "P 5 26 192,142 256x22",
                            "P 6 27 190,140 30x30", "P 9 28 195,165 250x140", "P 3 22 285,310 70x24"}));
    EXPECT_TRUE(holds(painterWith(lines, "P 5 26 192,142 256x22"), "R k5 3:Alarm -"));
    EXPECT_TRUE(holds(painterWith(lines, "P 9 28 195,165 250x140"), "R k5 5:$BS512_alarmmsg -"));
    const Lines ok = painterWith(lines, "P 3 22 285,310 70x24");
    for (const char *line : {"R k1 3:OK -", "A k2 t1 5:$BS512_alarmmsg 3: -", "A k2 t1 5:$BS12_HideAlarmDlg 3:1 -",
                             "R k2 3: (1 3:1 5:$BS12_HideAlarmDlg)"})
        EXPECT_TRUE(holds(ok, line)) << line << "\n" << dump(ok);
}

// Twelve alarms in nine rows with a status line, and two columns of 300
// in a table of 500: rows scroll by a vertical bar, the first column
// scrolls out by a horizontal one, each bar with element numbers of its own.
class CdsAlarmScrolling : public CdsAlarmTable {
  protected:
    Lines convertScrolling(bool firstRow) {
        std::vector<Alarm> many;
        static const char *const ids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
        for (const char *id : ids) many.push_back({1, 0, "M", id, 1, 1});
        std::string inner = kFull;
        if (!firstRow) inner.replace(inner.find("<has-first-row>true"), 19, "<has-first-row>false");
        return convertTable(many, inner + "<slider-size>20</slider-size>", column(5, 300) + column(6, 300));
    }
    // The painter after each of the columns' offset painters.
    static Lines afterOffsetPainters(const Lines &lines) {
        Lines after;
        for (size_t k = 0; k + 1 < lines.size(); ++k)
            if (lines[k] == "A k2 t2 5:$BS12_xOffRes.1 5:$BS24_tmp0 -")
                for (size_t m = k + 1; m < lines.size(); ++m)
                    if (lines[m][0] == 'P') {
                        after.push_back(lines[m]);
                        break;
                    }
        return after;
    }
};

TEST_F(CdsAlarmScrolling, WithoutAFirstRowEachColumnMovesItsCells) {
    const Lines lines = convertScrolling(false);
    EXPECT_EQ(afterOffsetPainters(lines), (Lines{"P 5 26 39,0 301x21", "P 5 26 339,0 301x21"})) << dump(lines);
    EXPECT_TRUE(holds(painterWith(lines, "P 5 26 339,180 301x21"),
                      "R k54 5:$BS12_atblHSwOff[@COFF_$BS12_atblColInd.1@][1].1 -"));
}

TEST_F(CdsAlarmScrolling, ScrollBarsForRowsAndColumns) {
    const Lines lines = convertScrolling(true);
    // The header's offset painter moves the column.
    EXPECT_EQ(afterOffsetPainters(lines), (Lines{"P 3 22 39,0 301x21", "P 3 22 339,0 301x21"}));
    EXPECT_TRUE(holds(painterWith(lines, "P 5 26 339,180 301x21"),
                      "R k54 5:$BS12_atblHSwOff[@COFF_$BS12_atblColInd.1@][1].1 -"));
    // Positions 0 and 1: the columns move by 300; the second is cut at the
    // right edge (460 visible), then the first is gone.
    EXPECT_EQ(painterWith(lines, "A k2 t4 5:$BS12_atblColInd.1 3:0 -"),
              (Lines{"P 6 27 0,120 30x30", "A k2 t4 5:$BS12_atblColInd.1 3:0 -", "A k2 t4 5:$BS12_atblHSxOff[0].1 3:0 -",
                     "A k2 t4 5:$BS12_atblHSxOff[1].1 3:-300 -", "A k2 t4 5:$BS12_atblHSwOff[0][0].1 3:0 -",
                     "A k2 t4 5:$BS12_atblHSwOff[0][1].1 3:-141 -", "A k2 t4 5:$BS12_atblHSwOff[1][0].1 3:-301 -",
                     "A k2 t4 5:$BS12_atblHSwOff[1][1].1 3:0 -"}));
    // The bars: vertical beside the rows above the status line, bounded by
    // 12 - 9 + 1; horizontal above the status line; the corner between them.
    EXPECT_FALSE(headsWith(lines, "A k38 t0 5:$BS12_atblRowInd.1 3: P3:0 P3:4 ").empty());
    EXPECT_FALSE(headsWith(lines, "A k38 t0 5:$BS12_atblColInd.1 3: P3:0 P3:1 ").empty());
    for (const char *head : {"P 1 20 480,0 20x170", "P 1 20 0,150 480x20", "P 1 20 480,150 19x18"})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), head) != lines.end()) << head;
    // Each bar takes two element numbers of its own (knob 2 and 4, tracks
    // 3 and 5): none is the cells' 1.
    std::vector<std::string> tracks;
    for (const std::string &l : lines)
        for (const char *name : {"$BS12_xOffRes.", "$BS12_yOffRes."})
            for (size_t at = l.find(name); at != std::string::npos; at = l.find(name, at + 1)) {
                const size_t from = at + std::strlen(name);
                tracks.push_back(l.substr(from, l.find_first_not_of("0123456789", from) - from));
            }
    std::sort(tracks.begin(), tracks.end());
    tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
    EXPECT_EQ(tracks, (std::vector<std::string>{"1", "2", "4"}));
    for (const char *offset : {"$BS12_HOffset.3", "$BS12_WOffset.5"}) EXPECT_TRUE(holds(lines, offset)) << offset;
}

} // namespace

namespace {

// The converted table run by the interpreter. The page's PLC variables are
// turned into containers of the same length ("alarmobject" becomes
// "plc_alarmob") so the test plays the PLC: the table's own containers of
// the alarm's name stay apart from the PLC's values.
class CdsAlarmRun : public CdsAlarmTable {
  protected:
    void load(const std::vector<Alarm> &alarms, const std::string &inner, const std::string &columns) {
        convertTable(alarms, inner, columns);
        std::string bytes = lvltest::fakeFile("main.vad");
        size_t replaced = 0;
        for (const std::string prefix : {"alarmobject_", "plc_prg.t"}) {
            const std::string ppo = std::string("\x05\x01\x00", 3);
            for (size_t at = bytes.find(ppo); at != std::string::npos; at = bytes.find(ppo, at + 1)) {
                if (bytes.compare(at + 4, prefix.size(), prefix) != 0) continue;
                bytes[at + 1] = 5;
                if (prefix[0] == 'a') bytes.replace(at + 4, 11, "plc_alarmob");
                ++replaced;
            }
        }
        ASSERT_GT(replaced, 0u);
        lvltest::fakeSetFile("run.vad", bytes);
        OB_DeleteAllObjects();
        PPO_destroyList();
        HT_resetContainers();
        srvtest::CaptureFd capture(1);
        ASSERT_EQ(VM_loadVadFile("run.vad", 1, 0), 0);
        capture.finish();
        ASSERT_EQ(PPO_getNrOfEntries(), 0) << "every PLC value is played by the test";
        all(OBM_PAGE_SHOWN);
    }
    // One PLC cycle: the alarm states (and any other PLC values) given,
    // then every painter drawn.
    void poll(const std::vector<Alarm> &alarms, const std::vector<int> &states) {
        for (size_t k = 0; k < alarms.size() && k < states.size(); ++k)
            HT_writeContainer(plc(alarms[k], ".btstate").c_str(), std::to_string(states[k]).c_str());
        all(OBM_DRAW);
    }
    static std::string plc(const Alarm &a, const char *member) {
        return "plc_alarmob_" + std::string(a.id) + "_" + std::to_string(a.ack) + member;
    }
    static void all(uint32_t message) {
        const int16_t point[2] = {1, 1};
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i)
            OB_SendMessage(i, message, 0, reinterpret_cast<intptr_t>(point));
    }
    // Presses and releases the objects at the position; how many there
    // were, and how many of them took the press.
    static int click(int16_t x, int16_t y, int *taken = nullptr) {
        int pressed = 0;
        if (taken != nullptr) *taken = 0;
        for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
            const VadObject *o = OB_Get_Pointer(i);
            if (o == nullptr || o->x != x || o->y != y) continue;
            const int16_t point[2] = {static_cast<int16_t>(x + 3), static_cast<int16_t>(y + 3)};
            if (OB_SendMessage(i, OBM_PRESS, 1, reinterpret_cast<intptr_t>(point)) >= 0 && taken != nullptr) ++*taken;
            OB_SendMessage(i, OBM_RELEASE, 1, reinterpret_cast<intptr_t>(point));
            ++pressed;
        }
        return pressed;
    }
    static std::string co(const std::string &name) {
        const char *value = CO_readValPtr(name.c_str());
        return value != nullptr ? value : "(none)";
    }
    static std::vector<std::string> rows(int n) {
        std::vector<std::string> r;
        for (int k = 1; k <= n; ++k) r.push_back(co("$BS12_atblrow[" + std::to_string(k) + "].1"));
        return r;
    }
};

// Rows show the alarms that are not idle, in the table's order, as the
// PLC's states change; the data painter copies each state.
TEST_F(CdsAlarmRun, RowsFollowTheAlarmStates) {
    load(kThree, kFull, column(5));
    const struct {
        std::vector<int> states;
        std::vector<std::string> rows;
    } cases[] = {
        {{0, 0, 0}, {"0", "0", "0", "0"}}, {{1, 0, 2}, {"1", "3", "0", "0"}}, {{1, 4, 2}, {"1", "2", "3", "0"}},
        {{0, 2, 0}, {"2", "0", "0", "0"}}, {{0, 0, 0}, {"0", "0", "0", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        poll(kThree, c.states);
        EXPECT_EQ(rows(4), c.rows);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(co("$BS32_alr.state[" + std::to_string(k + 1) + "].1"), std::to_string(c.states[k]));
        EXPECT_EQ(co("$BS128_alr.msg[1].1"), "Hot");
        EXPECT_EQ(co("$BS12_atblrow_number[8].1"), "8");
    }
}

// Nine alarms in nine row slots: the scroll position skips that many
// active alarms before the rows fill.
TEST_F(CdsAlarmRun, ScrolledRowsSkipTheAlarmsAboveThem) {
    std::vector<Alarm> nine;
    static const char *const ids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (const char *id : ids) nine.push_back({1, 0, "m", id, 1, 1});
    load(nine, kFull, column(5));
    const struct {
        const char *position;
        std::vector<int> states;
        std::vector<std::string> rows;
        const char *lastNumber;
    } cases[] = {
        {"0", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "8"},
        {"1", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {"2", "3", "4", "5", "6", "7", "8", "9", "0"}, "9"},
        {"2", {1, 0, 1, 0, 1, 0, 1, 0, 1}, {"5", "7", "9", "0", "0", "0", "0", "0", "0"}, "10"},
        {"0", {0, 0, 0, 0, 0, 0, 0, 0, 2}, {"9", "0", "0", "0", "0", "0", "0", "0", "0"}, "8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("position ") + c.position + " " + ::testing::PrintToString(c.states));
        HT_writeContainer("$BS12_atblRowInd.1", c.position);
        poll(nine, c.states);
        EXPECT_EQ(rows(9), c.rows);
        EXPECT_EQ(co("$BS12_atblrow_number[8].1"), c.lastNumber);
    }
}

// A click on a row's number selects its alarm and a second one
// deselects it; a row without an alarm takes no click; Acknowledge writes
// the selected alarms' acknowledge variables and clears the selection.
TEST_F(CdsAlarmRun, SelectionAndAcknowledge) {
    load(kThree, std::string(kFull) + "<expr-commit-selection><var>PLC_PRG.T</var></expr-commit-selection>",
         column(5));
    poll(kThree, {1, 0, 2});
    auto selected = [&] {
        std::vector<std::string> s;
        for (int k = 1; k <= 3; ++k) s.push_back(co("$BS32_alr.sel[" + std::to_string(k) + "].1"));
        return s;
    };
    using S = std::vector<std::string>;
    EXPECT_EQ(selected(), (S{"0", "0", "0"}));
    const struct {
        int16_t x, y;
        S after;
    } clicks[] = {
        {0, 40, {"0", "0", "1"}}, // row 2: alarm 3
        {0, 20, {"1", "0", "1"}}, // row 1: alarm 1
        {0, 40, {"1", "0", "0"}}, // row 2 again: deselected
        {0, 60, {"1", "0", "0"}}, // row 3 shows no alarm
        {0, 40, {"1", "0", "1"}},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(click(c.x, c.y), 1);
        poll(kThree, {1, 0, 2});
        EXPECT_EQ(selected(), c.after);
    }
    for (const Alarm &a : kThree) HT_writeContainer(plc(a, ".btoacknowledge").c_str(), "0");
    EXPECT_EQ(click(30, 172), 1);
    EXPECT_EQ(co(plc(kThree[0], ".btoacknowledge")), "1");
    EXPECT_EQ(co(plc(kThree[1], ".btoacknowledge")), "0");
    EXPECT_EQ(co(plc(kThree[2], ".btoacknowledge")), "1");
    EXPECT_EQ(selected(), (S{"0", "0", "0"}));
}

// The data cells select their row as the row's number does: a text cell
// (message, priority) and a bitmap cell alike; a second click deselects,
// and a row without an alarm takes no click in any cell.
TEST_F(CdsAlarmRun, DataCellsSelectTheirRows) {
    load(kThree, kFull, column(5) + column(6) + column(0));
    poll(kThree, {1, 0, 2});
    using S = std::vector<std::string>;
    const struct {
        int16_t x, y;
        int taken;
        S after;
    } clicks[] = {
        {39, 40, 1, {"0", "0", "1"}},  // message of row 2: alarm 3
        {139, 20, 1, {"1", "0", "1"}}, // priority of row 1: alarm 1
        {39, 40, 1, {"1", "0", "0"}},  // row 2 again: deselected
        {239, 40, 1, {"1", "0", "1"}}, // the bitmap of row 2
        {139, 60, 0, {"1", "0", "1"}}, // row 3 shows no alarm
        {39, 60, 0, {"1", "0", "1"}},
        {239, 20, 1, {"0", "0", "1"}},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        int taken = -1;
        EXPECT_GE(click(c.x, c.y, &taken), 1);
        EXPECT_EQ(taken, c.taken);
        poll(kThree, {1, 0, 2});
        S selected;
        for (int k = 1; k <= 3; ++k) selected.push_back(co("$BS32_alr.sel[" + std::to_string(k) + "].1"));
        EXPECT_EQ(selected, c.after);
    }
    // A cell only shows its value: no click opened the keypad on it.
    EXPECT_EQ(co("_KEYPAD_TF_FOCUS"), "(none)");
}

// The alarm dialog: a message-class alarm going active adds its message
// once and shows the dialog; OK empties and hides it.
TEST_F(CdsAlarmRun, AlarmDialogCollectsMessagesAsAlarmsComeIn) {
    load(kThree, kFull, column(5));
    const struct {
        std::vector<int> states;
        const char *messages, *hidden;
    } polls[] = {
        {{0, 0, 0}, "", "1"},
        {{1, 0, 0}, "- Hot\n", "0"},
        {{1, 0, 0}, "- Hot\n", "0"},
        {{1, 1, 1}, "- Hot\n", "0"}, // Cold and Dry have no message class
        {{2, 0, 0}, "- Hot\n", "0"}, // a change that does not leave idle adds nothing
        {{0, 0, 0}, "- Hot\n", "0"},
        {{4, 0, 0}, "- Hot\n- Hot\n", "0"},
    };
    for (const auto &p : polls) {
        SCOPED_TRACE(::testing::PrintToString(p.states));
        poll(kThree, p.states);
        EXPECT_EQ(co("$BS512_alarmmsg"), p.messages);
        EXPECT_EQ(co("$BS12_HideAlarmDlg"), p.hidden);
    }
    EXPECT_EQ(click(285, 310), 1);
    EXPECT_EQ(co("$BS512_alarmmsg"), "");
    EXPECT_EQ(co("$BS12_HideAlarmDlg"), "1");
    poll(kThree, {0, 0, 0});
    poll(kThree, {1, 0, 0});
    EXPECT_EQ(co("$BS512_alarmmsg"), "- Hot\n");
    EXPECT_EQ(co("$BS12_HideAlarmDlg"), "0");
}

} // namespace

namespace {

// The converted table as a panel runs it against a remote server: the
// page's PLC variables stay PPOs, ordered under the names their TCR
// records give them (their addresses), and the test plays the server by
// filling the PPO list. The conditions of the row and dialog painters read
// the alarm states by those names too.
class CdsAlarmRemote : public CdsAlarmRun {
  protected:
    void TearDown() override {
        useRemoteDataServer = 0;
        CdsAlarmRun::TearDown();
    }
    void loadRemote(const std::vector<Alarm> &alarms, const std::string &inner, const std::string &columns) {
        convertTable(alarms, inner, columns);
        OB_DeleteAllObjects();
        PPO_destroyList();
        HT_resetContainers();
        useRemoteDataServer = 1;
        srvtest::CaptureFd capture(1);
        ASSERT_EQ(VM_loadVadFile("main.vad", 1, 0), 0);
        capture.finish();
        PPO_setReady(1);
        all(OBM_PAGE_SHOWN);
    }
    static std::string address(const Alarm &a, const char *member) {
        const TcrRecord *r =
            TCR_getTcrPointerWithSymbol(("alarmobject_" + std::string(a.id) + "_" + std::to_string(a.ack) + member).c_str());
        return r != nullptr ? TCR_getFormatedName(r) : "(no record)";
    }
    // One refresh of the server's values, then every painter drawn; what
    // the drawing reported.
    std::string refresh(const std::vector<Alarm> &alarms, const std::vector<int> &states) {
        for (size_t k = 0; k < alarms.size() && k < states.size(); ++k) {
            PpoEntry *e = PPO_lookup(address(alarms[k], ".btstate").c_str());
            EXPECT_NE(e, nullptr) << alarms[k].id;
            if (e != nullptr) PPO_updateValue(e, std::to_string(states[k]).c_str());
        }
        srvtest::CaptureFd capture(1);
        all(OBM_DRAW);
        return capture.finish();
    }
};

TEST_F(CdsAlarmRemote, ConditionsReadTheAlarmStatesByTheirOrderedNames) {
    loadRemote(kThree, kFull, column(5));
    // Every PPO the page reads is ordered by its address, none by its symbol.
    std::vector<std::string> names;
    for (const HC_Cell *cell = PPO_getPPOList()->head; cell != nullptr; cell = cell->next)
        names.emplace_back(static_cast<const PpoEntry *>(cell->data)->name);
    ASSERT_FALSE(names.empty());
    for (const std::string &n : names) EXPECT_EQ(n.rfind("0,0,2,", 0), 0u) << n;
    for (const Alarm &a : kThree)
        EXPECT_NE(std::find(names.begin(), names.end(), address(a, ".btstate")), names.end()) << a.id;

    const struct {
        std::vector<int> states;
        std::vector<std::string> rows;
        const char *messages;
    } cases[] = {
        {{0, 0, 0}, {"0", "0", "0"}, ""},
        {{1, 0, 2}, {"1", "3", "0"}, "- Hot\n"},
        {{1, 4, 2}, {"1", "2", "3"}, "- Hot\n"},
        {{0, 2, 0}, {"2", "0", "0"}, "- Hot\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.states));
        const std::string reported = refresh(kThree, c.states);
        EXPECT_EQ(reported.find("Undefined PPO"), std::string::npos) << reported;
        std::vector<std::string> rows;
        for (int k = 1; k <= 3; ++k) rows.push_back(co("$BS12_atblrow[" + std::to_string(k) + "].1"));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(co("$BS512_alarmmsg"), c.messages);
    }
}

} // namespace
