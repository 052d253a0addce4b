// The file viewer read from pages made with the VAD writer: table cells
// at the seam, files read at every draw, the selection source, pointer and
// key selection, notepad wrapping, remote copies and unsafe names.
#include "editor/runtime/msghand.h"
#include "editor/graphics/fileviewer.h"
#include "editor/graphics/font.h"
#include "editor/graphics/textfield.h"

#include "editor/base/korvidlinkget.h"
#include "editor/base/ramdisk.h"
#include "editor/base/korvidlink.h"
#include "editor/runtime/container.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/viewmanager.h"
#include "editor/loopback_peer.h"
#include "painter_test_util.h"

#include <algorithm>
#include <functional>

using namespace ptest;
using namespace rastertest;

namespace {

// Loads pages holding one file viewer as object 0, drives it with messages, and checks what it
// draws and writes. The fixture's send passes a message with a point; draw and texts clear the
// seam's records, send a draw and return the recorded texts, while some cases look at canvas
// pixels. The viewer takes its content anew from the container or file when it draws, so a case
// changes the source and draws again to see the effect. Selections reach the page through trigger
// 1 actions, edits through the _KEYPAD container and the keyPad globals.
constexpr int kIndex = 6, kText = 7, kCell = 10;
constexpr int kEdit = 5, kScroller = 12, kMulti = 48, kSelect = 49, kNotepad = 50;

// Kind 7 writes the selected row's whole text, kind 6 its index counted from 0; kind 10 takes a
// column number from its source.
const Act kToTxt{1, kText, VadDest{"txt", VT_CO}, VadSource{"", VT_STRING}};
const Act kToIdx{1, kIndex, VadDest{"idx", VT_CO}, VadSource{"", VT_STRING}};

Painter viewer(Box box, std::vector<Rep> repaints, std::vector<Act> actions = {}) {
    return Painter{9, box, std::move(actions), std::move(repaints)};
}

class FileViewerP : public PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        // Rows are as high as this font size, so the positions expected below count in steps of 12
        // pixels.
        pageFontSize = 12;
        // Emptied for each test, so that a selection or text left by the one before cannot be
        // mistaken for a result.
        for (const char *name : {"idx", "txt", "sel", "src"}) HT_writeContainer(name, "");
        g_keyUpDown = 1; // a key is down: keys act
    }
    // The point lives on the stack and is passed as an address, so it is good only until
    // OB_SendMessage returns. Messages without a position get 0,0.
    static int32_t send(uint32_t message, int x = 0, int y = 0) {
        const int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return OB_SendMessage(0, message, 0, reinterpret_cast<intptr_t>(point));
    }
    // Cuts the last two arguments off each call: G_DrawText("r7",3,50,195,12,0,F) becomes
    // G_DrawText("r7",3,50,195,12). The commas are searched from the end, so commas in the drawn
    // text do no harm.
    static std::vector<std::string> draw() {
        g_seamCalls.clear();
        send(OBM_DRAW);
        std::vector<std::string> calls;
        for (const std::string &c : g_seamCalls) {
            // Text and box: the colour and alignment are checked apart.
            const size_t end = c.rfind(',', c.rfind(',') - 1);
            calls.push_back(c.substr(0, end) + ")");
        }
        return calls;
    }
    // Cells and rows both end in ";", so one row of two cells reads like two rows of one. The call
    // is a real draw and can move the viewer's state on, for example by using up a waiting
    // selection.
    static std::string texts() {
        g_seamTexts.clear();
        send(OBM_DRAW);
        std::string out;
        for (const std::string &t : g_seamTexts) out += t + ";";
        return out;
    }
};

TEST_F(FileViewerP, TableCellsOfAText) {
    // The separators here are a backslash and a letter, two characters each; the second page uses
    // a real tab and newline. Both forms split the text.
    HT_writeContainer("src", "a\\tb\\nc\\td");
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100, true, true, 1}, {Rep{kEdit, VT_CO, "src"}})}, nullptr, 200,
                       200),
              0);
    Canvas canvas(200, 200);
    // The frame of 1 leaves 198 pixels, 99 per column: the texts start at 1 + 1 = 2 and 1 + 99 + 1
    // = 101, each 99 - 2 = 97 wide.
    const std::vector<std::string> want = {"G_DrawText(\"a\",2,1,97,12)", "G_DrawText(\"b\",101,1,97,12)",
                                           "G_DrawText(\"c\",2,13,97,12)", "G_DrawText(\"d\",101,13,97,12)"};
    EXPECT_EQ(draw(), want);
    // The second draw has to give the same calls and leave src as it was, so cutting the text into
    // cells must not change the source.
    EXPECT_EQ(draw(), want);
    EXPECT_EQ(co("src"), "a\\tb\\nc\\td");
    // Column starts in 32 bits: 60 % of 600 pixels.
    vadtest::resetReaderState();
    HT_writeContainer("src", "#sp;0;60\nx\ty");
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 602, 100, true, true, 1}, {Rep{kEdit, VT_CO, "src"}})}, nullptr, 700,
                       200),
              0);
    // 60 * 600 = 36000 is more than 16 signed bits hold. The second column starts at 360, so its
    // text is at 1 + 360 + 1 = 362 and has 240 - 2 = 238 pixels. The #sp line itself is not drawn.
    const std::vector<std::string> wide = {"G_DrawText(\"x\",2,1,358,12)", "G_DrawText(\"y\",362,1,238,12)"};
    EXPECT_EQ(draw(), wide);
}

TEST_F(FileViewerP, FilesAreReadAtEveryDraw) {
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100, true, true, 1}, {Rep{kEdit, VT_FILE, "m.txt"}})}, nullptr, 200,
                       200),
              0);
    Canvas canvas(200, 200);
    EXPECT_EQ(draw(), std::vector<std::string>{"G_DrawText(\"Not found!\",2,1,196,12)"});
    lvltest::fakeSetFile("m.txt", "r1\nr2\n#x");
    EXPECT_EQ(texts(), "r1;r2;");
    lvltest::fakeSetFile("m.txt", "r1\nr2\nlast");
    EXPECT_EQ(texts(), "r1;r2;last;");
    // Draws, lookups and a missing file give every handle back.
    send(OBM_PRESS, 5, 5);
    // Takes every free handle; the cap of 40 only ends the loop if opening never fails. Getting
    // the full 32 shows that the draws and the press above kept none open.
    std::vector<int> handles;
    for (int h; handles.size() < 40 && (h = RA_fileOpen("m.txt", "r")) > 0;) handles.push_back(h);
    EXPECT_EQ(handles.size(), 32u);
    EXPECT_EQ(texts(), "Not found!;"); // no handle left to read it
    for (int h : handles) RA_fileClose(h);
    EXPECT_EQ(texts(), "r1;r2;last;");
    // Names a page must never show.
    for (const char *name : {"http_auth.ini", "../VarnSecrets.ini", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        vadtest::resetReaderState();
        // The file exists, so "Not found!" for its name is a refusal by the viewer, not a missing
        // file.
        lvltest::fakeSetHmiFile("http_auth.ini", "user:secret");
        ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100}, {Rep{kEdit, VT_FILE, name}})}, nullptr, 200, 200), 0);
        EXPECT_EQ(texts(), "Not found!;");
    }
}

TEST_F(FileViewerP, SelectionSourceSelectsAndIsConsumed) {
    std::string rows;
    for (int i = 0; i < 20; ++i) rows += "r" + std::to_string(i) + "\n";
    lvltest::fakeSetFile("rows.txt", rows);
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 64, true, true, 2},
                               {Rep{kEdit, VT_FILE, "rows.txt"}, Rep{kSelect, VT_CO, "sel"}}, {kToTxt})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    HT_writeContainer("sel", "7");
    // The frame of 2 leaves 60 of the 64 pixels, five rows of 12. This first draw leaves sel
    // alone; the next one applies it.
    EXPECT_EQ(texts(), "r0;r1;r2;r3;r4;");
    EXPECT_EQ(co("sel"), "7");
    EXPECT_EQ(co("txt"), "");
    g_seamCalls.clear();
    // Row 7 is brought in at the bottom, so the five rows shown start at 7 - 4 = 3. Sel is then
    // emptied, so that later draws do not select the row again.
    EXPECT_EQ(texts(), "r3;r4;r5;r6;r7;");
    EXPECT_EQ(co("txt"), "r7");
    EXPECT_EQ(co("sel"), "");
    // The selected row is filled in the line colour, its text in the fill colour.
    EXPECT_EQ(canvas.at(100, 2 + 4 * 12 + 5), L);
    g_seamCalls.clear();
    send(OBM_DRAW);
    // Compared in full, as draw() would cut off the colour; y is 2 + 4 * 12 = 50, the fifth line.
    EXPECT_NE(std::find(g_seamCalls.begin(), g_seamCalls.end(),
                        "G_DrawText(\"r7\",3,50,195,12,0," + std::to_string(F) + ")"),
              g_seamCalls.end());
}

TEST_F(FileViewerP, PointerAndKeys) {
    lvltest::fakeSetFile("k.txt", "a\tA\nb\tB\nc\tC\nd\tD\n");
    // Columns count from 0: for the row "b\tB", column 1 is "B".
    const Act cell{1, kCell, VadDest{"cell", VT_CO}, VadSource{"1", VT_STRING}};
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 40, true, false, 1}, {Rep{kEdit, VT_FILE, "k.txt"}},
                               {kToIdx, kToTxt, cell})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    struct Row {
        uint32_t message;
        int y;
        const char *idx, *txt, *cell;
    };
    // The hit test counts from below the frame; DOWN, UP, ESC restores.
    const Row table[] = {
        {OBM_PRESS, 14, "1", "b\tB", "B"}, {210, 0, "2", "c\tC", "C"},  {210, 0, "3", "d\tD", "D"},
        {210, 0, "3", "d\tD", "D"},        {211, 0, "2", "c\tC", "C"},  {OBM_ESCAPE, 0, "1", "b\tB", "B"},
        {OBM_PRESS, 0, "1", "b\tB", "B"},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(std::to_string(row.message) + " " + std::to_string(row.y));
        // The press at 14 is 13 pixels below the frame, and 13 / 12 gives row 1. A 210 on the last
        // row stays there, and ESC goes back to row 1, which the press had chosen before the keys
        // moved on.
        send(row.message, 5, row.y);
        send(OBM_DRAW);
        EXPECT_EQ(co("idx"), row.idx);
        EXPECT_EQ(co("txt"), row.txt);
        EXPECT_EQ(co("cell"), row.cell);
    }
}

TEST_F(FileViewerP, MultipleSelection) {
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += "m" + std::to_string(i) + "\n";
    lvltest::fakeSetFile("many.txt", rows);
    // 500 pixels hold all 40 rows of 12, so nothing scrolls and a row's place on the screen is its
    // index.
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 500, true, false, 0},
                               {Rep{kEdit, VT_FILE, "many.txt"}, Rep{kMulti, VT_STRING, "1"}}, {kToTxt})},
                       nullptr, 200, 600),
              0);
    Canvas canvas(200, 600);
    send(OBM_DRAW);
    send(OBM_PRESS, 5, 5);
    send(OBM_PRESS, 5, 5); // the second click removes it
    EXPECT_EQ(FV_getSelectedIndex(OB_Get_Pointer(0)), -1);
    // Presses rows 0 to 31, each 5 pixels below its top edge: row 3 at 12 * 3 + 5 = 41.
    for (int i = 0; i < 32; ++i) send(OBM_PRESS, 5, 12 * i + 5);
    send(OBM_PRESS, 5, 5);
    // Row 0 went out again; the 32nd row was refused, so row 1 leads.
    EXPECT_EQ(FV_getSelectedIndex(OB_Get_Pointer(0)), 1);
}

TEST_F(FileViewerP, NotepadWraps) {
    HT_writeContainer("src", "aaaa bbbb cccc\n\nx-y");
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 70, 200, true, false, 0},
                               {Rep{kEdit, VT_CO, "src"}, Rep{kNotepad, VT_STRING, "1"}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    const std::string shown = texts();
    EXPECT_NE(shown.find("aaaa"), std::string::npos);
    EXPECT_EQ(shown.find("aaaa bbbb cccc"), std::string::npos) << shown;
    // Breaks after '-', '/' and '+' keep the sign on the first line.
    for (const char sign : {'-', '/', '+'}) {
        const std::string line = std::string("aaaaaa") + sign + "bbbbbb" + sign + "cccccc";
        HT_writeContainer("src", line.c_str());
        const std::string parts = texts();
        // rfind with position 0 asks whether the text starts with "aaaaaa" and the sign; a break
        // before the sign would fail here.
        EXPECT_EQ(parts.rfind(std::string("aaaaaa") + sign, 0), 0u) << parts;
        EXPECT_NE(parts.find(";"), parts.size() - 1) << parts; // more than one line
        std::string joined = parts;
        joined.erase(std::remove(joined.begin(), joined.end(), ';'), joined.end());
        // With the ";" marks removed the lines must give the source again: wrapping at a sign
        // neither drops nor adds characters.
        EXPECT_EQ(joined, line);
    }
    // A first word wider than the view stands alone.
    HT_writeContainer("src", "wwwwwwwwwwwwwwwwwwww z");
    EXPECT_EQ(texts(), "wwwwwwwwwwwwwwwwwwww;z;");
}

TEST_F(FileViewerP, ScrollerGreysAtTheEnds) {
    std::string rows;
    for (int i = 0; i < 10; ++i) rows += "s" + std::to_string(i) + "\n";
    lvltest::fakeSetFile("s.txt", rows);
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 50, true, false, 0},
                               {Rep{kEdit, VT_FILE, "s.txt"}, Rep{kScroller, VT_STRING, "1"}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    // 50 pixels show four whole rows of 12; the two left over draw no fifth row.
    EXPECT_EQ(texts(), "s0;s1;s2;s3;");
    send(OBM_PRESS, 190, 45); // down button
    EXPECT_EQ(texts(), "s1;s2;s3;s4;");
    send(OBM_PRESS, 190, 30); // lower track: a page
    EXPECT_EQ(texts(), "s5;s6;s7;s8;");
    send(OBM_PRESS, 190, 30);
    // A page is four rows, so the top goes from 1 to 5 and then to 9. It may pass the last full
    // view, leaving s9 alone.
    EXPECT_EQ(texts(), "s9;");
}

TEST_F(FileViewerP, ResolvedNamesOutliveOtherResolutions) {
    HT_writeContainer("fn", "sub");
    HT_writeContainer("other", "zzz");
    lvltest::fakeSetFile("sub.txt", "kept");
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100},
                               {Rep{kEdit, VT_FILE, "#CO_fn#.txt"}, Rep{28, VT_STRING, "-1"}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    EXPECT_EQ(texts(), "kept;");
    // The viewer needs its own copy of the resolved name. If it kept a pointer into storage that
    // resolveInfoName uses again, these calls could turn "sub.txt" into "zzz.txt".
    for (int i = 0; i < 10; ++i) resolveInfoName("#CO_other#.txt");
    EXPECT_STREQ(FV_fileName(OB_Get_Pointer(0)), "sub.txt");
    EXPECT_EQ(texts(), "kept;");
}

TEST_F(FileViewerP, CellsOnSeveralLines) {
    // Two lines per row: "\l" breaks a cell, rows are 24 pixels apart.
    HT_writeContainer("src", "ab\\lcd\tx\nnext");
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100, false, false, 0},
                               {Rep{kEdit, VT_CO, "src"}, Rep{57, VT_STRING, "2"}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    // The cell with x has one line only, yet the row keeps the height of both, so next starts at
    // 24, not 12.
    const std::vector<std::string> want = {"G_DrawText(\"ab\",1,0,98,12)", "G_DrawText(\"cd\",1,12,98,12)",
                                           "G_DrawText(\"x\",101,0,98,12)", "G_DrawText(\"next\",1,24,98,12)"};
    EXPECT_EQ(draw(), want);
}

TEST_F(FileViewerP, CellWordsFillTheirLines) {
    // Three lines per row in one 100-pixel column; "M" is wider than "i".
    struct Case {
        const char *text;
        int height;
        std::vector<std::string> lines;
    };
    // Blanks at the start of a line are dropped, a fourth line is left out, and a word too wide
    // for the column stays whole instead of being cut.
    const Case cases[] = {
        {"ab cd", 100, {"ab cd"}},
        {"ab\\l   cd", 100, {"ab", "cd"}},
        {"a\\lb\\lc\\ld", 100, {"a", "b", "c"}},
        {"MMMMMMMMMMMMMMMMMMMMMMMMM i", 100, {"MMMMMMMMMMMMMMMMMMMMMMMMM", "i"}},
        {"a\\lb\\lc", 34, {"a", "b"}}, // the third line would pass the bottom
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        vadtest::resetReaderState();
        HT_writeContainer("src", c.text);
        ASSERT_EQ(loadPage({viewer(Box{0, 0, 100, c.height, false, false, 0},
                                   {Rep{kEdit, VT_CO, "src"}, Rep{57, VT_STRING, "3"}})},
                           nullptr, 200, 200),
                  0);
        Canvas canvas(200, 200);
        std::vector<std::string> want;
        // The lines are at 0, 12 and 24; in the 34-pixel case the third would end at 36.
        for (size_t i = 0; i < c.lines.size(); ++i)
            want.push_back("G_DrawText(\"" + c.lines[i] + "\",1," + std::to_string(12 * i) + ",98,12)");
        EXPECT_EQ(draw(), want);
    }
    // Words join up to the cell's width less one pixel.
    vadtest::resetReaderState();
    std::string words;
    for (int i = 0; i < 7; ++i) words += i == 0 ? "ii" : " ii";
    HT_writeContainer("src", words.c_str());
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 100, 100, false, false, 0},
                               {Rep{kEdit, VT_CO, "src"}, Rep{57, VT_STRING, "3"}})},
                       nullptr, 200, 200),
              0);
    Canvas canvas(200, 200);
    g_seamTexts.clear();
    send(OBM_DRAW);
    ASSERT_GE(g_seamTexts.size(), 2u);
    std::string joined;
    for (const std::string &t : g_seamTexts) {
        EXPECT_LT(FO_GetStringWidth(OB_Get_Pointer(0)->font, t.c_str()), 99) << t;
        joined += (joined.empty() ? "" : " ") + t;
    }
    // Wrapping eats just the blank between two lines, so rejoining with one blank gives the words
    // back.
    EXPECT_EQ(joined, words);
    // Each line took as many words as fit: the next word would not have.
    for (size_t i = 0; i + 1 < g_seamTexts.size(); ++i)
        EXPECT_GE(FO_GetStringWidth(OB_Get_Pointer(0)->font, (g_seamTexts[i] + " ii").c_str()), 99);
}

TEST_F(FileViewerP, GridPixels) {
    // No frame, no fill: rows of 12 pixels, columns at 0 and 50 %.
    struct Row {
        int kind;
        std::function<bool(int, int)> line;
    };
    // The content has one row, but the horizontal lines go on down the view, at 12, 24 and 36 of
    // its 40 pixels. The vertical one is at 50 % of 100.
    const Row table[] = {
        {10, [](int, int y) { return y == 12 || y == 24 || y == 36; }},
        {11, [](int x, int) { return x == 50; }},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.kind);
        vadtest::resetReaderState();
        HT_writeContainer("src", "a\tb");
        ASSERT_EQ(loadPage({viewer(Box{0, 0, 100, 40, false, false, 0},
                                   {Rep{kEdit, VT_CO, "src"}, Rep{row.kind, VT_STRING, "1"}})},
                           nullptr, 200, 200),
                  0);
        Canvas canvas(100, 40);
        send(OBM_DRAW);
        int wrong = 0;
        // Counts each pixel that is wrongly line coloured or wrongly not, but reports only the
        // first three; the sum is checked afterwards.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                if ((canvas.at(x, y) == L) != row.line(x, y) && ++wrong <= 3) ADD_FAILURE() << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(FileViewerP, RowHeightsWithoutFonts) {
    pageFontSize = 0;
    ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100}, {Rep{kEdit, VT_STRING, "a"}, Rep{57, VT_STRING, "255"}})},
                       nullptr, 200, 200),
              0);
    VadObject *o = OB_Get_Pointer(0);
    // A copy, so that the sizes set below do not reach the entry FO_findCorrespondingFont
    // returned.
    FontEntry font = *FO_findCorrespondingFont("Arial", 0, 12);
    o->font = &font;
    Canvas canvas(200, 200);
    // With 255 lines per row, size 200 comes to 200 * 255 = 51000, more than 32767, and 0 or -3 to
    // no positive height. The row height has to stay in range for these too, and a press must
    // still be handled.
    for (int size : {0, -3, 200}) {
        font.size = size;
        send(OBM_DRAW);
        EXPECT_GE(FV_getRowHeight(o), 1);
        EXPECT_LE(FV_getRowHeight(o), 32767);
        send(OBM_PRESS, 5, 50);
    }
    // The font is a local, so the object must let go of it before the test ends and the page is
    // taken down.
    o->font = nullptr;
}

TEST_F(FileViewerP, RemoteFilesAreFetchedByThePeriod) {
    struct Row {
        const char *period;
        size_t gets; // in 21 draws
    };
    // With period 10 the file is fetched on draws 1, 11 and 21, which makes three; with -1 only
    // the first draw fetches.
    for (const Row &row : {Row{"10", 3}, Row{"-1", 1}}) {
        SCOPED_TRACE(row.period);
        vadtest::resetReaderState();
        lvltest::LoopbackPeer peer;
        // Four answers, one more than either row should use, so that one fetch too many would be
        // answered and counted.
        for (int i = 0; i < 4; ++i) peer.answer(lvltest::httpAnswer(200, "", "r1\nr2\n"));
        ASSERT_EQ(loadPage({viewer(Box{0, 0, 200, 100},
                                   {Rep{kEdit, VT_FILE, "r.txt"}, Rep{28, VT_STRING, row.period}})},
                           nullptr, 200, 200),
                  0);
        // The page itself is local; its viewer's file comes from the peer.
        ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
        useRemoteFileServer = 1;
        Canvas canvas(200, 200);
        for (int draw = 0; draw < 21; ++draw) {
            send(OBM_DRAW);
            EXPECT_EQ(g_forceReloadFile, 0);
        }
        // This is draw 22; with period 10 the next fetch would come at draw 31, so the count below
        // stands.
        EXPECT_EQ(texts(), "r1;r2;");
        size_t gets = 0;
        for (const std::string &request : peer.requests()) gets += request.rfind("GET ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(gets, row.gets);
        // Kept as a string of its own, as the name is still needed after OBM_DELETE, which must
        // remove the copy.
        const std::string copy = FV_copyName(OB_Get_Pointer(0));
        EXPECT_EQ(copy, "_FV0");
        EXPECT_TRUE(lvltest::fakeHasFile(copy));
        send(OBM_DELETE);
        EXPECT_FALSE(lvltest::fakeHasFile(copy));
        // The flag and the host are global, so without this the next page would still be looked
        // for at the peer.
        useRemoteFileServer = 0;
        SetRemoteHost("");
    }
}

} // namespace

// An editable viewer (a holding kind-3 action) hands its content to the
// text keypad on a release; the keypad's value comes back with 214.
class EditableViewer : public FileViewerP {
  protected:
    void SetUp() override {
        FileViewerP::SetUp();
        reset();
    }
    void TearDown() override {
        reset(); // no keypad view stays requested for later tests
        FileViewerP::TearDown();
    }
    static void reset() {
        vadtest::resetReaderState();
        clearKeypad();
    }
    // Leaves the loaded page alone, which ConfirmedKeypadWritesTheFile relies on when it clears
    // the keypad between two releases.
    static void clearKeypad() {
        for (const char *name : {"_KEYPAD", "_KEYPADORG", "_KEYPAD_TF_FOCUS", "_KEYPAD_FORMAT", "other"})
            HT_writeContainer(name, "");
        // A destination left here would belong to an earlier field and could take the next keypad
        // value.
        keyPadDestinationName[0] = '\0';
        keyPadDestinationType = 0;
        VM_setDialogBoxName("");
        vm_modalDialogBox = 0;
        vm_openDialogBoxRequired = 0;
        vm_dialogBoxOpened = 0;
    }
    int load(Rep content, std::vector<Act> more = {}) {
        std::vector<Act> actions = {Act{1, 3, VadDest{"", VT_CO}, VadSource{"", VT_STRING}}};
        actions.insert(actions.end(), more.begin(), more.end());
        return loadPage({viewer(Box{0, 0, 200, 60, true, false, 0}, {content}, actions)}, nullptr, 200, 200);
    }
};

TEST_F(EditableViewer, ReleaseOpensTheKeypadOnTheContent) {
    const std::string longText(300, 'w');
    lvltest::fakeSetFile("e.txt", "x\ty\n");
    lvltest::fakeSetFile("big.txt", longText);
    lvltest::fakeSetFile("http_auth.ini", "admin:secret");
    struct Case {
        const char *name;
        Rep content;
        const char *value; // "src" before the release
        bool opens;
        const char *keypadText;
    };
    // Text too long for the keypad does not open it: a shortened text, once confirmed, would
    // replace the whole file. A password container opens it empty, so the value is not shown, and
    // literal text has no place to write a result to.
    const Case cases[] = {
        {"container", Rep{kEdit, VT_CO, "src"}, "a\\tb", true, "a\\tb"},
        {"password container", Rep{kEdit, VT_PASSWORDCONTAINER, "src"}, "hidden", true, ""},
        {"file", Rep{kEdit, VT_FILE, "e.txt"}, "", true, "x\ty\n"},
        {"file longer than the keypad's text", Rep{kEdit, VT_FILE, "big.txt"}, "", false, ""},
        {"secret file", Rep{kEdit, VT_FILE, "http_auth.ini"}, "", false, ""},
        {"literal text", Rep{kEdit, VT_STRING, "fixed"}, "", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the dialog request and destination of the one before; otherwise
        // a case that must not open would find alphapad.vad still set.
        reset();
        HT_writeContainer("src", c.value);
        ASSERT_EQ(load(c.content), 0);
        Canvas canvas(200, 200);
        send(OBM_DRAW);
        send(OBM_RELEASE, 50, 30);
        // A container's text goes over as it stands, with backslash and t, while the file's has a
        // real tab.
        EXPECT_EQ(co("_KEYPAD"), c.keypadText);
        EXPECT_EQ(std::string(VM_getDialogBoxName()), c.opens ? "alphapad.vad" : "");
        EXPECT_EQ(std::string(keyPadDestinationName), c.opens ? c.content.text : "");
        if (c.opens) {
            EXPECT_EQ(co("_KEYPAD_TF_FOCUS"), "0");
        }
        // Navigation started in every case: ENTER ends it, ESC then restores nothing.
        EXPECT_EQ(OB_Get_Pointer(0)->focus, 1);
    }
}

TEST_F(EditableViewer, KeypadValueWritesTheContentOnce) {
    HT_writeContainer("src", "old");
    ASSERT_EQ(load(Rep{kEdit, VT_CO, "src"}), 0);
    Canvas canvas(200, 200);
    EXPECT_EQ(texts(), "old;");
    send(OBM_RELEASE, 50, 30);
    HT_writeContainer("_KEYPAD", "n1\\tn2\\nn3");
    send(214);
    EXPECT_EQ(co("src"), "n1\\tn2\\nn3");
    EXPECT_EQ(texts(), "n1;n2;n3;");
    // The edit ended: a later keypad value is not this viewer's.
    HT_writeContainer("_KEYPAD", "late");
    send(214);
    EXPECT_EQ(co("src"), "n1\\tn2\\nn3");
}

TEST_F(EditableViewer, NoEditWithoutAHoldingKind3OrWhenDisabled) {
    struct Case {
        const char *name;
        std::vector<Act> actions;
        bool kind3;
    };
    // Kind 15 without a condition holds, and it outweighs the kind-3 action that load adds.
    const Act disabling{1, 15, VadDest{"", VT_CO}, VadSource{"", VT_STRING}};
    const Case cases[] = {
        {"no kind 3", {}, false},
        {"disabled", {disabling}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        HT_writeContainer("src", "keep");
        // Another field's keypad destination must not receive the viewer's text.
        HT_writeContainer("other", "untouched");
        safe_strncpy(keyPadDestinationName, "other", sizeof keyPadDestinationName);
        keyPadDestinationType = VT_CO;
        // load puts in the kind-3 action itself, so the case without one has to build its page
        // directly.
        const int loaded = c.kind3 ? load(Rep{kEdit, VT_CO, "src"}, c.actions)
                                   : loadPage({viewer(Box{0, 0, 200, 60, true, false, 0}, {Rep{kEdit, VT_CO, "src"}},
                                                      c.actions)},
                                              nullptr, 200, 200);
        ASSERT_EQ(loaded, 0);
        Canvas canvas(200, 200);
        send(OBM_DRAW);
        send(OBM_RELEASE, 50, 30);
        EXPECT_EQ(co("_KEYPAD"), "");
        EXPECT_EQ(std::string(VM_getDialogBoxName()), "");
        HT_writeContainer("_KEYPAD", "typed");
        // Sends the value as though an edit were running: neither src nor the other field's
        // container may take it.
        send(214);
        EXPECT_EQ(co("other"), "untouched");
        EXPECT_EQ(co("src"), "keep");
    }
}

TEST_F(EditableViewer, AnEarlierFieldsConversionNeverJudgesTheViewersText) {
    // A text field opened the keypad before with a format, limits, gain and
    // offset of its own.
    safe_strncpy(keyPadTcrFormat, "int", sizeof keyPadTcrFormat);
    safe_strncpy(keyPadTcrMinValue, "100", sizeof keyPadTcrMinValue);
    keyPadTcrGain = 10;
    keyPadTcrOffset = 5;
    useKeypadTcrGainOffset = 1;
    HT_writeContainer("src", "old");
    ASSERT_EQ(load(Rep{kEdit, VT_CO, "src"}), 0);
    Canvas canvas(200, 200);
    send(OBM_DRAW);
    send(OBM_RELEASE, 50, 30);
    EXPECT_EQ(co("_KEYPAD"), "old");
    // 7 lies under the leftover minimum of 100, and a gain of 10 or an offset of 5 would change
    // it; it must arrive as 7.
    HT_writeContainer("_KEYPAD", "7");
    HT_writeContainer("_KEYPADCLOSE", "-1");
    EXPECT_EQ(co("src"), "7");
    send(OBM_ESCAPE);
}

TEST_F(EditableViewer, ConfirmedKeypadWritesTheFile) {
    lvltest::fakeSetFile("e.txt", "x\ty\n");
    ASSERT_EQ(load(Rep{kEdit, VT_FILE, "e.txt"}), 0);
    Canvas canvas(200, 200);
    EXPECT_EQ(texts(), "x;y;");
    send(OBM_RELEASE, 50, 30);
    HT_writeContainer("_KEYPAD", "p\tq\n");
    // Writing -1 here confirms the keypad and is enough to pass the value on, without message 214.
    HT_writeContainer("_KEYPADCLOSE", "-1");
    EXPECT_EQ(lvltest::fakeFile("e.txt"), "p\tq\n");
    EXPECT_EQ(texts(), "p;q;");
    send(OBM_ESCAPE);

    // Shown, but no handle free at the release: the keypad does not open
    // on an empty text that would replace the file.
    clearKeypad();
    std::vector<int> handles;
    for (int h; handles.size() < 40 && (h = RA_fileOpen("e.txt", "r")) > 0;) handles.push_back(h);
    ASSERT_EQ(handles.size(), 32u);
    send(OBM_RELEASE, 50, 30);
    // Given back before 214 is sent, so that a wrong write would find a handle and show in the
    // file.
    for (int h : handles) RA_fileClose(h);
    EXPECT_EQ(std::string(VM_getDialogBoxName()), "");
    HT_writeContainer("_KEYPAD", "");
    send(214);
    EXPECT_EQ(lvltest::fakeFile("e.txt"), "p\tq\n");
}
