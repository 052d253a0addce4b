// The drop-down list read from pages made with the VAD writer: its list
// file, opening below or above its box, choosing by pointer and ENTER,
// the scroller, reloads, the edit source's selection and its pixels.
#include "editor/runtime/msghand.h"
#include "editor/graphics/ddlist.h"

#include "editor/base/korvidlinkget.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/drawmeth.h"
#include "painter_test_util.h"

#include <functional>

using namespace ptest;
using namespace rastertest;

namespace {

// Action kinds. On a choice kIndex writes the chosen line's number and kText its text; kOpen
// carries the items that become the lines of the list file.
constexpr int kIndex = 6, kText = 7, kOpen = 8;
// Repaint kinds. kEdit names the source of the selected line number; kReload gives the number of
// draws from one rebuild of the list file to the next, with 0 for a rebuild at every draw and -1
// for the first draw alone.
constexpr int kEdit = 5, kReload = 28;

Act openWith(std::vector<VadSource> items) {
    return {0, kOpen, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}, std::move(items)};
}
const Act kToIdx{1, kIndex, VadDest{"idx", VT_CO}, VadSource{"", VT_STRING}};
const Act kToTxt{1, kText, VadDest{"txt", VT_CO}, VadSource{"", VT_STRING}};
// SetUp empties "cur", so no line is selected until a test writes a line number there.
const Rep kEditCur{kEdit, VT_CO, "cur"};

// Joins the opening action with both writing actions, so one choice shows up in "idx" and "txt"
// together. Passing an empty repaint list drops the edit source as well.
Painter list(Box box, std::vector<VadSource> items, std::vector<Rep> repaints = {kEditCur}) {
    return Painter{15, box, {openWith(std::move(items)), kToIdx, kToTxt}, std::move(repaints)};
}
Painter colours(Box box = Box{10, 10, 100, 20}) {
    return list(box, {VadSource{"red", VT_STRING}, VadSource{"", VT_STRING}, VadSource{"blue", VT_STRING}});
}

// Eight items "i0".."i7"; on a page 92 high there is room for 4 rows
// below the box (60 pixels).
Painter eightItems() {
    std::vector<VadSource> items;
    static const char *const kNames[] = {"i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7"};
    for (const char *name : kNames) items.push_back(VadSource{name, VT_STRING});
    return list(Box{10, 10, 100, 20}, items);
}

// Drives object 0, unless told otherwise, through messages alone and reads the outcome from the
// containers, the fake list file, the modal object and the canvas.
class DropDownList : public PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        // Size 12 gives rows 15 pixels high, the height behind the row coordinates in these tests.
        pageFontSize = 12;
        for (const char *name : {"idx", "txt", "cur"}) HT_writeContainer(name, "");
        g_keyUpDown = 1; // a key is down: keys act
    }
    // The message carries the address of a local array of two 16-bit values, so the point exists
    // only until the call returns.
    static int32_t send(uint32_t message, int x = 0, int y = 0, int16_t index = 0) {
        const int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return OB_SendMessage(index, message, 0, reinterpret_cast<intptr_t>(point));
    }
    static void click(int x, int y, int16_t index = 0) {
        send(OBM_PRESS, x, y, index);
        send(OBM_RELEASE, x, y, index);
    }
    // Asks the object for the zone under a point: 3 is a row of the open list, and 0 is what a
    // point in the former list gives once it has closed.
    static uint32_t hit(int x, int y) {
        const int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return DDL_inBounds(OB_Get_Pointer(0), point);
    }
    // The open list's rows as the hit test sees them: first and last y of
    // the rows (-1, -1 when closed).
    static std::pair<int, int> rows(int x = 50) {
        // The scan runs far past the page's height so that rows placed off the page would show up
        // too. Both border lines are no hits: a list from 30 to 60 yields 31 and 59.
        int first = -1, last = -1;
        for (int y = -1; y <= 800; ++y) {
            if (hit(x, y) != 3) continue;
            if (first == -1) first = y;
            last = y;
        }
        return {first, last};
    }
};

TEST_F(DropDownList, OpensAndChoosesByPointer) {
    ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    click(50, 20);
    EXPECT_EQ(OB_getActualModal(), 0);
    // The empty item is written as an empty line, which keeps the numbers of the lines after it
    // equal to the items' positions.
    EXPECT_EQ(lvltest::fakeFile("_DL0"), "red\n\nblue\n");
    // Opening alone must not write a choice to the containers.
    EXPECT_EQ(co("idx"), "");
    EXPECT_EQ(co("txt"), "");
    send(OBM_REDRAW);
    EXPECT_EQ(rows(), std::make_pair(31, 59)); // top 30, bottom 60
    EXPECT_EQ(scroller.width, 0);
    // The second row covers 45 to 59, so y 50 picks "blue". "idx" receives its line number 2, not
    // its row number 1.
    click(50, 50);
    EXPECT_EQ(co("idx"), "2");
    EXPECT_EQ(co("txt"), "blue");
    EXPECT_EQ(OB_getActualModal(), -1);
    EXPECT_EQ(hit(50, 50), 0u);
    send(OBM_DELETE);
    // The list file belongs to the object and goes away when the object is deleted.
    EXPECT_FALSE(lvltest::fakeHasFile("_DL0"));
}

// ENTER works in two steps here: the first one writes the choice and leaves the list open, the
// second one writes it again and closes the list.
TEST_F(DropDownList, EnterChoosesTheFocusLine) {
    ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    click(50, 20);
    send(OBM_REDRAW);
    send(OBM_ENTER);
    EXPECT_EQ(co("idx"), "0");
    EXPECT_EQ(co("txt"), "red");
    EXPECT_EQ(OB_getActualModal(), 0);
    // Emptying both containers proves that the second ENTER writes for itself and that the values
    // are not left over from the first.
    HT_writeContainer("idx", "");
    HT_writeContainer("txt", "");
    send(OBM_ENTER);
    EXPECT_EQ(co("idx"), "0");
    EXPECT_EQ(co("txt"), "red");
    EXPECT_EQ(OB_getActualModal(), -1);
    // Keys act only while one is down.
    g_keyUpDown = 0;
    click(50, 20);
    send(OBM_ENTER);
    EXPECT_EQ(OB_getActualModal(), 0);
    // ESCAPE closes the list even with g_keyUpDown at 0, unlike the ENTER before it.
    send(OBM_ESCAPE);
    EXPECT_EQ(OB_getActualModal(), -1);
}

TEST_F(DropDownList, EditSourceOutsideTheLinesSelectsNothing) {
    for (const char *cur : {"3", "x", "-1", "99999", "1e9", "abc"}) {
        SCOPED_TRACE(cur);
        vadtest::resetReaderState();
        ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
        Canvas canvas(200, 200);
        HT_writeContainer("cur", cur);
        HT_writeContainer("txt", "");
        g_seamTexts.clear();
        send(OBM_PAGE_SHOWN);
        send(OBM_DRAW);
        EXPECT_EQ(co("txt"), "");
        // Text calls may still occur, but only with an empty string.
        for (const std::string &t : g_seamTexts) EXPECT_EQ(t, "");
    }
    // A line that holds an item is shown and written back once.
    vadtest::resetReaderState();
    ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
    Canvas canvas(200, 200);
    HT_writeContainer("cur", "2");
    send(OBM_PAGE_SHOWN);
    // Cleared after the page is shown, so that the comparison below counts only the texts of the
    // draw.
    g_seamTexts.clear();
    send(OBM_DRAW);
    EXPECT_EQ(co("txt"), "blue");
    EXPECT_EQ(g_seamTexts, std::vector<std::string>{"blue"});
    // "cur" has not changed since the last draw. If the next draw wrote the text again, it would
    // overwrite this empty value, and with it whatever else had been stored in "txt".
    HT_writeContainer("txt", "");
    send(OBM_DRAW);
    EXPECT_EQ(co("txt"), "");
}

TEST_F(DropDownList, Placement) {
    struct Row {
        Box box;
        int items;
        std::pair<int, int> rows;
        int scrollerX; // 0: none
    };
    // The first box ends at 30 with ample room below, so two rows fill 30 to 60. The second ends
    // at 190, leaving 10 pixels, less than a row, so the list opens upwards from 170 to 140. The
    // third has 20 pixels on both sides: it opens below with a single row, and its five items need
    // a scroller at 10 + 100 - 20 = 90.
    const Row table[] = {
        {Box{10, 10, 100, 20}, 2, {31, 59}, 0},
        {Box{10, 170, 100, 20}, 2, {141, 169}, 0},
        {Box{10, 20, 100, 160}, 5, {181, 194}, 90},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.box.y);
        vadtest::resetReaderState();
        std::vector<VadSource> items;
        static const char *const kNames[] = {"a", "b", "c", "d", "e"};
        for (int i = 0; i < row.items; ++i) items.push_back(VadSource{kNames[i], VT_STRING});
        ASSERT_EQ(loadPage({list(row.box, items)}, nullptr, 200, 200), 0);
        Canvas canvas(200, 200);
        send(OBM_DRAW);
        click(50, row.box.y + 5);
        send(OBM_REDRAW);
        EXPECT_EQ(rows(), row.rows);
        // A scroller width of 0 means there is none; its x may then be stale, so it is not
        // compared.
        EXPECT_EQ(scroller.width != 0 ? scroller.x : 0, row.scrollerX);
        send(OBM_ESCAPE);
    }
}

TEST_F(DropDownList, ScrollerMovesTheFirstItem) {
    ASSERT_EQ(loadPage({eightItems()}, nullptr, 200, 92), 0);
    Canvas canvas(200, 92);
    send(OBM_DRAW);
    click(50, 20);
    send(OBM_REDRAW);
    ASSERT_EQ(rows(), std::make_pair(31, 89));
    ASSERT_EQ(scroller.width, 20);
    // The middle of the strip, which is 20 pixels wide.
    const int sx = scroller.x + 10;
    // Returns the texts of one redraw in drawing order, which are the visible rows from top to
    // bottom.
    auto shown = [&] {
        g_seamTexts.clear();
        send(OBM_REDRAW);
        std::string out;
        for (const std::string &t : g_seamTexts) out += t + ";";
        return out;
    };
    EXPECT_EQ(shown(), "i0;i1;i2;i3;");
    struct Step {
        int y;
        const char *rows;
    };
    // Down button, lower track (a page), beyond the end, upper track, up.
    // The strip spans 30..89 with buttons of 20 pixels at both ends.
    for (const Step step : {Step{85, "i1;i2;i3;i4;"}, Step{65, "i4;i5;i6;i7;"}, Step{65, "i4;i5;i6;i7;"},
                            Step{45, "i3;i4;i5;i6;"}, Step{55, "i0;i1;i2;i3;"}, Step{35, "i0;i1;i2;i3;"}}) {
        SCOPED_TRACE(step.y);
        // The first item goes 0, 1, 4, 4, 3, 0, 0. A page is four rows, but the first item is held
        // between 0 and 8 - 4 = 4, so paging from 1 stops at 4 and paging back from 3 stops at 0.
        // A click at 45 still hits the upper button, which ends at 49, and moves by one.
        click(sx, step.y);
        EXPECT_EQ(shown(), step.rows);
    }
    // Clicks on the strip scroll only; they neither choose an item nor close the list.
    EXPECT_EQ(OB_getActualModal(), 0);
}

TEST_F(DropDownList, DraggingMovesTheFocus) {
    ASSERT_EQ(loadPage({eightItems()}, nullptr, 200, 92), 0);
    Canvas canvas(200, 92);
    send(OBM_DRAW);
    click(50, 20);
    send(OBM_REDRAW);
    // The focused item is drawn in the fill colour.
    auto focused = [&](int y) {
        // Message 230 takes a drag record, not the plain pair of coordinates that send() passes.
        VmDragParam drag{};
        drag.x = 50;
        drag.y = static_cast<int16_t>(y);
        OB_SendMessage(0, 230, 0, reinterpret_cast<intptr_t>(&drag));
        g_seamCalls.clear();
        send(OBM_REDRAW);
        // A recorded call ends in its colour and a bracket, so the fill colour is matched at the
        // end of the string. The text starts at position 12, after G_DrawText, the bracket and the
        // quote, and the item names are two characters long.
        for (const std::string &c : g_seamCalls)
            if (c.size() > 10 && c.compare(c.size() - std::to_string(F).size() - 1, std::string::npos,
                                           std::to_string(F) + ")") == 0)
                return c.substr(12, 2);
        return std::string("none");
    };
    struct Step {
        int y;
        const char *item;
    };
    // Rows 30..89 of 15 pixels; a margin of 5 at both ends scrolls, and at
    // the top of the list takes the focus away; below the list it scrolls on.
    for (const Step step : {Step{50, "i1"}, Step{66, "i2"}, Step{32, "none"}, Step{88, "i4"}, Step{88, "i5"},
                            Step{120, "i6"}}) {
        SCOPED_TRACE(step.y);
        // At 50 the row is (50 - 30) / 15 = 1, at 66 it is 2. At 88, inside the lower margin, the
        // list moves by one item per message and the focus takes the last row: first item 1 plus
        // row 3 is i4, then i5. At 120 the same happens again and gives i6.
        EXPECT_EQ(focused(step.y), step.item);
    }
}

TEST_F(DropDownList, ReloadPeriods) {
    struct Row {
        const char *period;
        std::vector<int> rebuilds; // draws that rewrite the list file
    };
    for (const Row &row : {Row{"3", {0, 3, 6}}, Row{"-1", {0}}, Row{"0", {0, 1, 2, 3, 4, 5, 6, 7}}}) {
        SCOPED_TRACE(row.period);
        vadtest::resetReaderState();
        HT_writeContainer("c1", "v0");
        ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20}, {VadSource{"c1", VT_CO}},
                                 {kEditCur, Rep{kReload, VT_STRING, row.period}})},
                           nullptr, 200, 200),
                  0);
        Canvas canvas(200, 200);
        std::vector<int> rebuilt;
        for (int draw = 0; draw < 8; ++draw) {
            const std::string value = "v" + std::to_string(draw);
            // The source gets a new value before the draw, so the file can match it only if this
            // very draw rebuilt it.
            HT_writeContainer("c1", value.c_str());
            send(OBM_DRAW);
            if (lvltest::fakeFile("_DL0") == value + "\n") rebuilt.push_back(draw);
            // A reload request must not stay set after the draw, whether or not the file was
            // rebuilt.
            EXPECT_EQ(g_forceReloadFile, 0);
        }
        EXPECT_EQ(rebuilt, row.rebuilds);
    }
}

TEST_F(DropDownList, ReloadPeriodFromZeroRestartsTheCount) {
    HT_writeContainer("per", "0");
    ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20}, {VadSource{"c1", VT_CO}}, {kEditCur, Rep{kReload, VT_CO, "per"}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    std::vector<int> rebuilt;
    for (int draw = 0; draw < 12; ++draw) {
        // The period comes from a container and is read again while the page runs, so a change
        // takes effect at the next draw.
        if (draw == 5) HT_writeContainer("per", "3");
        const std::string value = "v" + std::to_string(draw);
        HT_writeContainer("c1", value.c_str());
        send(OBM_DRAW);
        if (lvltest::fakeFile("_DL0") == value + "\n") rebuilt.push_back(draw);
    }
    // Draws 0 to 4 rebuild under period 0. The change rebuilds at draw 5 and the count starts
    // there, giving 8 and 11 and not the multiples of three.
    EXPECT_EQ(rebuilt, (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 11}));
}

TEST_F(DropDownList, FileNamesAndSecrets) {
    // Lists of objects 7 and 1007 keep files of their own.
    std::vector<Painter> page;
    // The small painters only fill up the object numbers. 1007 and 7 are equal modulo 1000, so a
    // name with a shortened number would make the two lists share one file.
    for (int i = 0; i < 1008; ++i)
        page.push_back(i == 7 || i == 1007 ? colours() : Painter{6, Box{0, 0, 1, 1}});
    ASSERT_EQ(loadPage(page, nullptr, 200, 200), 0);
    Canvas canvas(200, 200);
    send(OBM_DRAW, 0, 0, 7);
    send(OBM_DRAW, 0, 0, 1007);
    EXPECT_STREQ(DDL_fileName(OB_Get_Pointer(7)), "_DL7");
    EXPECT_STREQ(DDL_fileName(OB_Get_Pointer(1007)), "_DL1007");
    send(OBM_DELETE, 0, 0, 1007);
    EXPECT_TRUE(lvltest::fakeHasFile("_DL7"));
    EXPECT_FALSE(lvltest::fakeHasFile("_DL1007"));

    // A page never copies a secret or a file outside the folders.
    vadtest::resetReaderState();
    // The file gets contents so that its empty line below shows they were withheld, not that there
    // was nothing to read.
    lvltest::fakeSetHmiFile("http_auth.ini", "user:secret");
    lvltest::fakeSetHmiFile("ok.txt", "fine");
    ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20},
                             {VadSource{"../VarnSecrets.ini", VT_FILE}, VadSource{"/etc/passwd", VT_FILE},
                              VadSource{"http_auth.ini", VT_FILE}, VadSource{"ok.txt", VT_FILE}})},
                       nullptr, 200, 200),
              0);
    send(OBM_DRAW);
    EXPECT_EQ(lvltest::fakeFile("_DL0"), "\n\n\nfine\n");
}

TEST_F(DropDownList, Lookups) {
    ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20},
                             {VadSource{"", VT_STRING}, VadSource{"a", VT_STRING}, VadSource{"", VT_STRING},
                              VadSource{"b\\nc", VT_STRING}, VadSource{"\xC2\xA2", VT_STRING}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    VadObject *o = OB_Get_Pointer(0);
    // Lines: "", a, "", b, c, "", "" (the escapes end lines).
    EXPECT_EQ(DDL_numberOfItems(o), 3);
    struct Row {
        int item, line;
    };
    for (const Row row : {Row{0, 1}, Row{1, 3}, Row{2, 4}, Row{3, 3}}) {
        int32_t index = row.item;
        EXPECT_EQ(fixIndexWithVisibleItems(o, &index), row.line) << row.item;
    }
    // The neighbour functions work on lines and skip empty ones: after 1 comes 3. With no further
    // item in that direction the line itself is returned, as for 4 here and for 1 and 0 below.
    EXPECT_EQ(getNextIndex(o, 1), 3u);
    EXPECT_EQ(getNextIndex(o, 4), 4u);
    EXPECT_EQ(static_cast<int>(getPrevIndex(o, 3)), 1);
    EXPECT_EQ(static_cast<int>(getPrevIndex(o, 1)), 1);
    EXPECT_EQ(static_cast<int>(getPrevIndex(o, 0)), 0);
    // The text is left in g_stream, so it has to be checked before the next lookup. A line past
    // the end leaves an empty string.
    DDL_getItemAt(o, 4);
    EXPECT_STREQ(g_stream, "c");
    DDL_getItemAt(o, 9);
    EXPECT_STREQ(g_stream, "");
    // An item of 300 bytes is cut at 255 on a character boundary and
    // still counts as one line.
    vadtest::resetReaderState();
    // The two-byte character occupies bytes 255 and 256. A cut at 255 would split it, so it is
    // dropped whole and 254 bytes remain.
    const std::string longItem = std::string(254, 'a') + "\xC3\xA9" + std::string(44, 'z');
    ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20}, {VadSource{longItem.c_str(), VT_STRING},
                                                    VadSource{"next", VT_STRING}})},
                       nullptr, 200, 200),
              0);
    send(OBM_DRAW);
    o = OB_Get_Pointer(0);
    EXPECT_EQ(DDL_numberOfItems(o), 2);
    DDL_getItemAt(o, 0);
    EXPECT_EQ(std::string(g_stream), std::string(254, 'a'));
    DDL_getItemAt(o, 1);
    EXPECT_STREQ(g_stream, "next");
}

TEST_F(DropDownList, BadFileParameters) {
    // A long line, a NUL, a lone C2 and a backslash at the end without LF.
    lvltest::fakeSetHmiFile("bad.txt", std::string(10000, 'w') + "\n" + std::string("n\0ul\n", 5) + "\xC2\\");
    ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20}, {VadSource{"bad.txt", VT_FILE}})}, nullptr, 200, 200), 0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    VadObject *o = OB_Get_Pointer(0);
    // The last line counts as an item although no LF ends it.
    EXPECT_EQ(DDL_numberOfItems(o), 3);
    DDL_getItemAt(o, 0);
    // Single-byte characters fill the limit of 255 exactly, and the rest of the 10000 is skipped.
    EXPECT_EQ(std::string(g_stream), std::string(255, 'w'));
    // The copy is text: the NUL is dropped and the lone byte becomes UTF-8.
    DDL_getItemAt(o, 1);
    EXPECT_STREQ(g_stream, "nul");
    DDL_getItemAt(o, 2);
    EXPECT_STREQ(g_stream, "\xC3\x82\\");
    click(50, 20);
    send(OBM_REDRAW);
    EXPECT_EQ(rows(), std::make_pair(31, 74)); // three rows of 15
}

TEST_F(DropDownList, RowHeightsStayInRange) {
    ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
    VadObject *o = OB_Get_Pointer(0);
    EXPECT_EQ(DDL_rowHeight(o), 15);
    // A copy, so that the sizes tried below do not alter the shared font entry.
    FontEntry font = *FO_findCorrespondingFont("Arial", 0, 12);
    o->font = &font;
    for (int size : {0, -3, -100, 40000}) {
        font.size = size;
        const int h = DDL_rowHeight(o);
        EXPECT_GE(h, 1);
        EXPECT_LE(h, 32767);
    }
    // The object must let go of the local font before it goes out of scope.
    o->font = nullptr;
}

TEST_F(DropDownList, BoxPixels) {
    // Closed, frame and 3D, line width 1: the arrow, the button, the frame.
    ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20, true, true, 1, 0}, {VadSource{"a", VT_STRING}}, {})}, nullptr,
                       200, 200),
              0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    // The arrow narrows by one pixel per side and row, from 7 pixels to a tip at x 102, the middle
    // of the button: 96 + 6.
    for (int x = 99; x <= 105; ++x) EXPECT_EQ(canvas.at(x, 18), L) << x;
    for (int x = 100; x <= 104; ++x) EXPECT_EQ(canvas.at(x, 19), L) << x;
    for (int x = 101; x <= 103; ++x) EXPECT_EQ(canvas.at(x, 20), L) << x;
    EXPECT_EQ(canvas.at(102, 21), L);
    EXPECT_EQ(canvas.at(101, 21), Color{0xD3D3D3});
    // The button's frame in colour 0 at (96,11), 13 x 18.
    EXPECT_EQ(canvas.at(96, 11), Color{0});
    // The button's far corner: 96 + 13 - 1 = 108 and 11 + 18 - 1 = 28, one pixel inside the outer
    // frame.
    EXPECT_EQ(canvas.at(108, 28), Color{0});
    // The outer frame.
    for (const auto &[x, y] : {std::pair{10, 10}, std::pair{109, 29}, std::pair{50, 10}, std::pair{10, 20}})
        EXPECT_EQ(canvas.at(x, y), L) << x << "," << y;
    EXPECT_EQ(canvas.at(9, 9), kFill);
    EXPECT_EQ(canvas.at(110, 30), kFill);
}

TEST_F(DropDownList, HandlesAreGivenBackAndMissingOnesTolerated) {
    lvltest::fakeSetFile("h.txt", "x");
    auto takeAll = [] {
        std::vector<int> handles;
        // The bound of 40 ends the loop even if opening never failed; 32 handles are expected.
        for (int h; handles.size() < 40 && (h = RA_fileOpen("h.txt", "r")) > 0;) handles.push_back(h);
        return handles;
    };
    auto giveBack = [](const std::vector<int> &handles) {
        for (int h : handles) RA_fileClose(h);
    };
    ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
    Canvas canvas(200, 200);
    // Every handle taken: nothing opens, nothing is chosen, no fault.
    std::vector<int> handles = takeAll();
    ASSERT_EQ(handles.size(), 32u);
    send(OBM_DRAW);
    click(50, 20);
    EXPECT_EQ(OB_getActualModal(), -1);
    giveBack(handles);
    // A whole round of use gives every handle back.
    HT_writeContainer("cur", "0");
    send(OBM_DRAW);
    click(50, 20);
    send(OBM_REDRAW);
    click(50, 50);
    EXPECT_EQ(co("txt"), "blue");
    // One handle kept by the draw, the opening or the choice would leave fewer than 32 to take.
    handles = takeAll();
    EXPECT_EQ(handles.size(), 32u);
    giveBack(handles);
}

TEST_F(DropDownList, EditFrameAfterTheButton) {
    // Where the sunken edit frame and the arrow button overlap, the one
    // drawn last shows: the button, or with kind 90 the frame.
    Canvas alone(200, 200);
    // Draws the edit frame alone as the reference; its pixels are those that no longer have the
    // canvas's prefill colour.
    DM_DrawEditField("", 10, 10, 100, 20, L);
    std::vector<std::pair<int, int>> framePixels;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (alone.at(x, y) != kFill) framePixels.emplace_back(x, y);
    std::vector<Color> framed(framePixels.size());
    for (size_t i = 0; i < framePixels.size(); ++i) framed[i] = alone.at(framePixels[i].first, framePixels[i].second);
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after);
        vadtest::resetReaderState();
        std::vector<Rep> repaints;
        if (after) repaints.push_back(Rep{90, VT_STRING, "1"});
        ASSERT_EQ(loadPage({list(Box{10, 10, 100, 20, false, false, 1}, {VadSource{"a", VT_STRING}}, repaints)},
                           nullptr, 200, 200),
                  0);
        Canvas canvas(200, 200);
        send(OBM_DRAW);
        int differing = 0;
        // Compares just the frame's pixels. None may differ if the frame was drawn last; with the
        // button on top, at least one must.
        for (size_t i = 0; i < framePixels.size(); ++i)
            differing += canvas.at(framePixels[i].first, framePixels[i].second) != framed[i] ? 1 : 0;
        if (after)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 0);
    }
}

} // namespace

TEST_F(DropDownList, OpenListPixels) {
    // Rows 15 high below the box: "red" 30..44, "blue" (line 2) 45..59; the
    // selected row on the line colour, the others on the fill, framed in L.
    struct Case {
        const char *cur;
        int selectedTop; // -1: no row selected
    };
    const Case cases[] = {{"2", 45}, {"0", 30}, {"", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cur);
        vadtest::resetReaderState();
        ASSERT_EQ(loadPage({colours()}, nullptr, 200, 200), 0);
        HT_writeContainer("cur", c.cur);
        Canvas canvas(200, 200);
        send(OBM_DRAW);
        click(50, 20);
        send(OBM_REDRAW);
        int wrong = 0;
        for (int y = 30; y < 60; ++y)
            for (int x = 10; x < 110; ++x) {
                const bool frame = x == 10 || x == 109 || y == 30 || y == 59;
                const bool selected = c.selectedTop >= 0 && y >= c.selectedTop && y < c.selectedTop + 15;
                const Color want = frame || selected ? L : F;
                // Reports the first five wrong pixels singly but counts them all for the check
                // after the loops.
                if (canvas.at(x, y) != want && wrong++ < 5) ADD_FAILURE() << x << "," << y << ": " << canvas.at(x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(canvas.at(50, 61), kFill) << "nothing below the list";
        send(OBM_ESCAPE);
    }
}
