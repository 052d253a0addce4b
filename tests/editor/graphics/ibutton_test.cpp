// The button painter read from pages made with the VAD writer: its pixels in
// a test frame buffer, its condition word, draw-if-changed, its texts and
// images at the display seam, its messages, dragging and the warning
// button.
#include "editor/webeditor/webeditor_vm.h"
#include "editor/graphics/ibutton.h"

#include "common/services.h"
#include "editor/base/logger.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/viewmanager.h"
#include "painter_test_util.h"

#include <functional>

using namespace ptest;
using rastertest::Canvas;
using rastertest::kFill;

namespace {

// Action kinds, numbered as a page stores them. kAppend adds its text to the end of a container,
// so one container can record which actions ran and in what order.
constexpr int kWrite = 2, kAppend = 16, kDrag = 38;
constexpr int kEqual = 1;
// Repaint kinds, numbered as a page stores them. The tests pair each with a text that the painter
// reads as a number, a format, a unit or a switch.
constexpr int kPaint = 1, kHide = 2, kTextV = 6, kTextH = 7, kScale = 9, kInterior = 41, k3D = 44, kFormat = 67,
              kUnit = 83, kGain = 94, kOffset = 95;

// Laid over the memory of a loaded button: the common object part comes first and the painter part
// follows directly. The member order must match the painter's own record, because record() casts
// the pointer without a check.
struct ButtonRecord {
    VadObject object;
    MPainter painter;
};

// Builds a type 3 element, the type that emittedView() later shows as "ptId: 3". Repaints come
// before actions here but after them in Painter, so the two lists swap places in the initializer.
Painter button(Box box, std::vector<Rep> repaints = {}, std::vector<Act> actions = {},
               std::vector<const char *> fkeys = {}) {
    return Painter{3, box, std::move(actions), std::move(repaints), std::move(fkeys)};
}
// An action that appends a literal to "trail" when its trigger fires. In these tests trigger 0
// goes with a press, 1 with a release and 4 with the cyclic event. The default condition lets it
// run unconditionally.
Act mark(int trigger, const char *text, Cond when = {}) {
    return {trigger, kAppend, VadDest{"trail", VT_CO}, VadSource{text, VT_STRING}, {}, when};
}
// A repaint without a condition, so it holds at every draw. The default text "1" suits the kinds
// that act as switches.
Rep always(int kind, const char *text = "1", int type = VT_STRING) { return Rep{kind, type, text}; }

// Every pixel as the function says.
void expectPixels(const Canvas &canvas, const std::function<Color(int, int)> &want) {
    // Counts each mismatch but prints just the first five: the increment sits behind the
    // comparison, so it runs for wrong pixels alone. The check after the loops then reports the
    // full total.
    int wrong = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.at(x, y) != want(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << "," << y << ") is " << std::hex << canvas.at(x, y) << ", want "
                              << want(x, y);
    EXPECT_EQ(wrong, 0);
}

class ButtonPainter : public PainterTest {
  protected:
    // The drag registration and the Pevrix settings are global and outlive a page. They are put
    // back here, before the base class cleans up, so that a test cannot hand a focus mark, a drag
    // or a warning button to the next one.
    void TearDown() override {
        VM_unregDragObjId();
        Pevrix.show_selection = Pevrix.full_redraw = 0;
        std::memset(&Pevrix.warn_btn, 0, sizeof Pevrix.warn_btn);
        PainterTest::TearDown();
    }
    // Valid just for an index that holds a button, since the cast assumes the ButtonRecord layout.
    static ButtonRecord *record(int16_t index) { return reinterpret_cast<ButtonRecord *>(OB_Get_Pointer(index)); }
    // Sends to object 0, the sole element of the pages built here. The point is a local pair of
    // 16-bit numbers passed by address, so it lives no longer than the call.
    static int32_t send(uint32_t message, int x = 0, int y = 0, intptr_t wparam = 0) {
        const int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return OB_SendMessage(0, message, wparam, reinterpret_cast<intptr_t>(point));
    }
    // Wipes the frame buffer behind the painter's back. The button's remembered state stays as it
    // was, so whatever appears afterwards was drawn by the next message.
    static void clear(Canvas &canvas) {
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) canvas.at(x, y) = kFill;
    }
};

// --- Pixels ------------------------------------------------------------------------------

TEST_F(ButtonPainter, Pixels) {
    // A button without actions answers -1 to a press, so the "pressed" row needs an action to get
    // into the pressed state at all.
    const Act release = mark(1, "up;");
    // One picture: the page, the canvas size, a step between loading and drawing, and the expected
    // colour as a function of the pixel.
    struct Row {
        const char *name;
        Painter painter;
        int width, height;
        std::function<void()> before;
        std::function<Color(int, int)> want;
    };
    const auto none = [](int, int) { return kFill; };
    const std::vector<Row> rows = {
        {"a negative width draws from further left", button(Box{40, 0, -20, 10}), 64, 10, [] {},
         [](int x, int) { return x >= 20 && x <= 39 ? F : kFill; }},
        {"width 0", button(Box{0, 0, 0, 10}), 64, 10, [] {}, none},
        {"the largest box and line width of a page", button(Box{-5, -5, 32767, 32767, true, true, 255, 255}), 10,
         10, [] {}, [](int, int) { return L; }},
        {"a solid frame insets the fill", button(Box{0, 0, 10, 10, true, true, 2, 0}), 10, 10, [] {},
         [](int x, int y) { return x < 2 || x > 7 || y < 2 || y > 7 ? L : F; }},
        {"a dashed frame fills the whole box", button(Box{0, 0, 10, 10, true, true, 1, 1}), 10, 10, [] {},
         [](int x, int y) {
             // The dash covers pixels 0 to 5 of an edge and the gap 6 to 8 lets the fill show
             // through. The far corner is set too, although no dash reaches (9,9).
             if ((y == 0 || y == 9) && (x <= 5 || x == 9)) return L;
             if ((x == 0 || x == 9) && y <= 5) return L;
             return F;
         }},
        {"an inner fill within a dashed frame", button(Box{0, 0, 20, 10, true, true, 1, 1}, {always(89)}), 20, 10,
         [] {},
         [](int x, int y) {
             // On an edge of 20 pixels the pattern repeats: six pixels on, seven off, so 0 to 5
             // and 13 to 18 are set, and column 19 is the corner. Here the gaps show the untouched
             // canvas, because the fill stays inside the frame.
             const bool rowRun = x <= 5 || (x >= 13 && x <= 18);
             if (y == 0 || y == 9) return rowRun || x == 19 ? L : kFill;
             if (x == 0 || x == 19) return y <= 5 ? L : kFill;
             return F;
         }},
        {"a holding hide", button(Box{}, {always(kHide)}), 10, 10, [] {}, none},
        {"no fill, no frame", button(Box{0, 0, 10, 10, false}), 10, 10, [] {}, none},
        {"a failing fill repaint", button(Box{}, {Rep{kInterior, VT_STRING, "1", Cond{kEqual, "never", "1"}}}), 10,
         10, [] {}, none},
        {"pressed", button(Box{}, {}, {release}), 10, 10, [] { send(OBM_PRESS, 5, 5, 1); },
         [](int x, int y) {
             // The pressed mark is a black ring one pixel wide, drawn one pixel inside the box:
             // rows and columns 1 and 8 of a box of 10.
             const bool ring = (x >= 1 && x <= 8 && (y == 1 || y == 8)) || (y >= 1 && y <= 8 && (x == 1 || x == 8));
             return ring ? Color{0} : F;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the page of the previous row, so that the new button is object 0 again, the one
        // send() talks to.
        vadtest::resetReaderState();
        ASSERT_EQ(loadPage({row.painter}), 0);
        Canvas canvas(row.width, row.height);
        // Runs after loading and with the canvas in place, because a press needs the loaded button
        // and may draw.
        row.before();
        send(OBM_DRAW);
        expectPixels(canvas, row.want);
    }
}

TEST_F(ButtonPainter, OldPagesDrawA3DFrame) {
    ASSERT_EQ(loadPage({button(Box{0, 0, 10, 10, true, true})}), 0);
    Canvas canvas(10, 10);
    // The painter looks at this global while drawing, not just while reading, so changing it after
    // the load is enough to get the old look. It is set back right after the draw to keep 99 out
    // of the other tests.
    EditorVersion = 99; // the version of the page read last
    send(OBM_DRAW);
    EditorVersion = 105;
    EXPECT_EQ(canvas.at(0, 0), L);
    // Inside the outer line the upper left edge is white and the lower right edge grey, which
    // gives the raised look; the fill begins further in.
    EXPECT_EQ(canvas.at(1, 1), 0xFFFFFFu);
    EXPECT_EQ(canvas.at(8, 8), 0xBEBEBEu);
    EXPECT_EQ(canvas.at(4, 4), F);
}

TEST_F(ButtonPainter, Focus) {
    ASSERT_EQ(loadPage({button(Box{0, 0, 20, 12}, {}, {mark(1, "up;")})}), 0);
    // Without this setting the button would show no focus, whatever messages it gets.
    Pevrix.show_selection = 1;
    // The expected pixels, drawn by the primitives themselves: the focus
    // fill with the dotted mark, and the mark alone.
    const auto reference = [](bool filled) {
        // The primitives take no canvas argument and draw into the one that exists at the time. So
        // this canvas has to be gone before the one of the test is made, and the pixels are copied
        // out first.
        Canvas want(20, 12);
        if (filled) G_FillRect(0, 0, 20, 12, 0x00FF00);
        // The mark lies three pixels inside the box: 20 - 6 = 14 wide and 12 - 6 = 6 high.
        G_DrawRect2(3, 3, 14, 6, L, 2, 1);
        std::vector<Color> out;
        // Stored row by row, which is why the comparisons below index with y * 20 + x.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) out.push_back(want.at(x, y));
        return out;
    };
    const std::vector<Color> focused = reference(true), markOnly = reference(false);
    Canvas canvas(20, 12);
    send(OBM_GAIN_FOCUS);
    send(OBM_DRAW);
    expectPixels(canvas, [&](int x, int y) { return focused[static_cast<size_t>(y) * 20 + x]; });
    // The focus is kept in the condition word as bit 0x4000, next to the bits of the repaints, so
    // gaining or losing it counts as a change for draw-if-changed.
    EXPECT_EQ(record(0)->painter.condWord & 0x4000, 0x4000);
    // Nothing changed: only the focus mark is drawn again.
    clear(canvas);
    send(OBM_REDRAW);
    expectPixels(canvas, [&](int x, int y) { return markOnly[static_cast<size_t>(y) * 20 + x]; });
    // With full redraws the focus is marked elsewhere.
    Pevrix.full_redraw = 1;
    clear(canvas);
    send(OBM_DRAW);
    // Neither the green fill nor the dotted mark appears, although the button still has the focus.
    expectPixels(canvas, [](int, int) { return F; });
}

// --- Conditions and draw-if-changed ---------------------------------------------------------

TEST_F(ButtonPainter, ConditionWord) {
    // Sixteen repaints, of which number i holds when "sel" is i, so that each draw has at most one
    // condition that holds.
    std::vector<Rep> sixteen;
    // Static, so the texts that c_str() points to stay in place for as long as the repaints may
    // need them.
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 16; ++i) out.push_back(std::to_string(i));
        return out;
    }();
    for (int i = 0; i < 16; ++i) sixteen.push_back(Rep{kTextV, VT_STRING, "1", Cond{kEqual, "sel", numbers[i].c_str()}});
    ASSERT_EQ(loadPage({button(Box{}, sixteen, {mark(1, "up;")})}), 0);
    Canvas canvas(10, 10);
    // Repaint k sets bit 13 - k: k = 0 gives 0x2000 and k = 12 gives 0x0002. Repaints 13, 14 and
    // 15 share bit 0, so the word cannot tell them apart. With 16 no condition holds and the word
    // is 0.
    for (const auto &[k, word] : std::vector<std::pair<int, int>>{{0, 0x2000}, {12, 0x0002}, {13, 1}, {14, 1},
                                                                  {15, 1}, {16, 0}}) {
        HT_writeContainer("sel", std::to_string(k).c_str());
        send(OBM_DRAW);
        EXPECT_EQ(record(0)->painter.condWord, word) << k;
    }
    HT_writeContainer("sel", "12");
    ASSERT_EQ(send(OBM_PRESS, 5, 5, 1), 0);
    send(OBM_DRAW);
    // Being pressed adds bit 0x8000 to the 0x0002 of repaint 12. The state bits lie above the
    // fourteen used by the repaints, so neither overwrites the other.
    EXPECT_EQ(record(0)->painter.condWord, 0x8002);

    // A holding hide sets its own bit and stores the word unshifted.
    vadtest::resetReaderState();
    ASSERT_EQ(loadPage({button(Box{}, {always(kInterior), always(kHide)})}), 0);
    send(OBM_DRAW);
    // Two repaints hold, each with a bit of its own: binary 11 is 3.
    EXPECT_EQ(record(0)->painter.condWord, 3);
}

TEST_F(ButtonPainter, DrawsWhenSomethingChanged) {
    HT_writeContainer("val", "a");
    // The condition word is the same at each draw of this button, so just the painted text can
    // tell the painter that something changed.
    ASSERT_EQ(loadPage({button(Box{}, {always(kPaint, "val", VT_CO)})}), 0);
    Canvas canvas(10, 10);
    send(OBM_DRAW);
    EXPECT_EQ(canvas.at(5, 5), F);
    clear(canvas);
    // OBM_REDRAW compares with what was drawn last, whereas OBM_DRAW paints regardless. The wiped
    // pixel therefore stays empty until the container changes.
    send(OBM_REDRAW);
    EXPECT_EQ(canvas.at(5, 5), kFill) << "nothing changed";
    HT_writeContainer("val", "b");
    send(OBM_REDRAW);
    EXPECT_EQ(canvas.at(5, 5), F) << "the text changed";
    // Exactly two texts: the redraw in the middle did not reach the display at all.
    EXPECT_EQ(g_seamTexts, (std::vector<std::string>{"a", "b"}));
}

// --- Texts and images -------------------------------------------------------------------------

TEST_F(ButtonPainter, Texts) {
    // 254 bytes and the space before the unit make 255, the limit. The two-byte degree sign no
    // longer fits, so it has to be left out whole, not cut after its first byte.
    const std::string longValue(254, 'a');
    // 300 bytes, so the format alone is already longer than the longest text allowed.
    const std::string longFormat = "%d" + std::string(298, 'x');
    struct Row {
        const char *name;
        int type;
        std::string value;
        std::vector<Rep> repaints;
        std::string want; // empty: only bounded
    };
    // The gain is applied before the offset: 20 * 2 + 1 = 41, where the other order would give 42.
    // A gain that is no number leaves the value alone. The password shows four stars for the six
    // letters of "secret", so its length does not show. Rows with an empty want pin no text, just
    // the length and whole characters.
    const std::vector<Row> rows = {
        {"gain and offset", VT_CO, "20", {always(kGain, "2"), always(kOffset, "1")}, "41"},
        {"gain alone", VT_CO, "20", {always(kGain, "2")}, "40"},
        {"offset alone", VT_CO, "20", {always(kOffset, "-1")}, "19"},
        {"gain of no number", VT_CO, "20", {always(kGain, "abc")}, "20"},
        {"a format", VT_CO, "3.14159", {always(kFormat, "%05.1f")}, "003.1"},
        {"a password", VT_PASSWORDCONTAINER, "secret", {}, "****"},
        {"a unit", VT_CO, "21", {always(kUnit, "\xC2\xB0" "C")}, "21 \xC2\xB0" "C"},
        {"a unit past 255 bytes", VT_CO, longValue, {always(kUnit, "\xC2\xB0" "C")}, longValue + " "},
        {"%n", VT_CO, "5", {always(kFormat, "%n")}, ""},
        {"%s%s", VT_CO, "5", {always(kFormat, "%s%s")}, ""},
        {"%*d", VT_CO, "5", {always(kFormat, "%*d")}, ""},
        {"a long format", VT_CO, "5", {always(kFormat, longFormat.c_str())}, ""},
        {"a long value formatted with a unit", VT_CO, std::string(255, '9'),
         {always(kFormat, "%s units"), always(kUnit, "kg")}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vadtest::resetReaderState();
        HT_writeContainer("v", row.value.c_str());
        std::vector<Rep> repaints = row.repaints;
        // The painted source comes last and carries the type of the row, since it is the container
        // type that decides whether the value is masked.
        repaints.push_back(Rep{kPaint, row.type, "v"});
        ASSERT_EQ(loadPage({button(Box{}, repaints)}), 0);
        g_seamTexts.clear();
        send(OBM_DRAW);
        // Asserted, not just expected, because the next line reads the first element.
        ASSERT_EQ(g_seamTexts.size(), 1u);
        const std::string &text = g_seamTexts[0];
        EXPECT_LE(text.size(), 255u);
        if (!row.want.empty()) {
            EXPECT_EQ(text, row.want);
        }
        // Whole UTF-8 characters only.
        for (size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // The first byte of a character tells its length: 0xC2 begins two bytes, so a degree
            // sign cut after 0xC2 would run past the end of the text and fail below.
            const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            ASSERT_LE(i + n, text.size()) << "cut character";
            i += n;
        }
    }
}

TEST_F(ButtonPainter, TextsAndImagesAtTheSeam) {
    // The seam records colours as decimal numbers, so the expected calls need L in the same form.
    const std::string line = std::to_string(L);
    ASSERT_EQ(loadPage({button(Box{10, 10, 50, 20}, {always(k3D), always(kTextV), always(kTextH),
                                                     always(kPaint, "Hi")},
                               {mark(1, "up;")})}),
              0);
    Canvas canvas(80, 40);
    send(OBM_DRAW);
    send(OBM_PRESS, 20, 15, 1);
    send(OBM_DRAW);
    // The 3D edge takes two pixels on each side: 10 + 2 = 12, 50 - 4 = 46, 20 - 4 = 16. Pressed,
    // the text moves by one pixel each way and keeps its size. The two alignment repaints together
    // give flag 5. The press, sent with wparam 1, adds no call of its own.
    EXPECT_EQ(g_seamCalls, (std::vector<std::string>{"G_DrawText(\"Hi\",12,12,46,16,5," + line + ")",
                                                     "G_DrawText(\"Hi\",13,13,46,16,5," + line + ")"}));

    // An image of 100 x 50 scaled into a box of 50 x 50 keeps its proportions and becomes 50 x 25.
    // With the size unknown (0 x 0) there is no ratio to keep, so the image gets the whole box.
    for (const int known : {1, 0}) {
        SCOPED_TRACE(known);
        vadtest::resetReaderState();
        g_seamCalls.clear();
        g_imageWidth = known != 0 ? 100 : 0;
        g_imageHeight = known != 0 ? 50 : 0;
        ASSERT_EQ(loadPage({button(Box{0, 0, 50, 50}, {always(kScale, "1"), always(kPaint, "pic.png", VT_FILE)})}),
                  0);
        send(OBM_DRAW);
        EXPECT_EQ(g_seamCalls, std::vector<std::string>{known != 0 ? "G_DrawImage(\"pic.png\",0,0,50,25,1)"
                                                                   : "G_DrawImage(\"pic.png\",0,0,50,50,1)"});
    }
}

TEST_F(ButtonPainter, SourcesByState) {
    // A pressed source shows while pressed (one pixel in), replaces the
    // pressed mark and asks for a redraw from the button on release; blend
    // sources follow the shown one; an offset repaint moves the box.
    constexpr int kOnPressed = 77, kBlend = 79, kOffsetX = 52;
    // The offset of 5 moves the box from columns 0 to 9 to columns 5 to 14, so column 4 stays
    // empty below and the press at x 8 still hits.
    ASSERT_EQ(loadPage({button(Box{0, 0, 10, 10, true, false, 1},
                               {always(kPaint, "Up"), always(kOnPressed, "Down"), always(kBlend, "Over"),
                                always(kOffsetX, "5")},
                               {mark(1, "up;")})}),
              0);
    Canvas canvas(20, 10);
    send(OBM_DRAW);
    EXPECT_EQ(g_seamTexts, (std::vector<std::string>{"Up", "Over"}));
    EXPECT_EQ(canvas.at(4, 5), kFill);
    EXPECT_EQ(canvas.at(5, 5), F);
    g_seamCalls.clear();
    ASSERT_EQ(send(OBM_PRESS, 8, 5), 0);
    ASSERT_FALSE(g_seamCalls.empty());
    // Left edge 0 + 5 from the offset + 1 for being pressed gives 6; the top is 0 + 1. This press,
    // with wparam 0, draws at once, without an OBM_DRAW.
    EXPECT_EQ(g_seamCalls[0], "G_DrawText(\"Down\",6,1,10,10,0," + std::to_string(L) + ")");
    // (6,1) is the corner where the black ring would start, so finding the fill there shows that
    // the ring was left out.
    EXPECT_EQ(canvas.at(6, 1), F) << "no pressed mark";
    // Set to values the release must change, so that an earlier request cannot pass for this one.
    req_new_redraw = 0;
    req_new_redraw_from_objId = -1;
    EXPECT_EQ(send(OBM_RELEASE, 8, 5), 0);
    EXPECT_EQ(req_new_redraw.load(), 1);
    EXPECT_EQ(req_new_redraw_from_objId, 0);

    // While the actions are disabled the disabled source shows.
    constexpr int kOnDisabled = 78;
    vadtest::resetReaderState();
    g_seamTexts.clear();
    // The condition of this action is what disables the button: "lock" is not 1 at the first draw
    // and is 1 at the second, and the draw itself notices the difference.
    ASSERT_EQ(loadPage({button(Box{}, {always(kPaint, "On"), always(kOnDisabled, "Off")},
                               {Act{1, 15, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}, {},
                                    Cond{kEqual, "lock", "1"}}})}),
              0);
    send(OBM_DRAW);
    HT_writeContainer("lock", "1");
    send(OBM_DRAW);
    EXPECT_EQ(g_seamTexts, (std::vector<std::string>{"On", "Off"}));
}

TEST_F(ButtonPainter, StaticLabel) {
    const int16_t box[4] = {4, 6, 30, 12};
    Canvas canvas(40, 20);
    for (const int centred : {0, 1}) {
        SCOPED_TRACE(centred);
        vadtest::resetReaderState();
        g_seamCalls.clear();
        // Makes a label object without a page. It takes no clicks, and the colour 0x0000FF comes
        // out as 255 in the recorded call.
        VadObject *label = loadStaticText(box, "Label", 0x0000FF, centred);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(OB_SendMessage(label->index, OBM_SELECTABLE, 0, 0), 0);
        OB_SendMessage(label->index, OBM_DRAW, 0, 0);
        EXPECT_EQ(g_seamCalls, std::vector<std::string>{"G_DrawText(\"Label\",4,6,30,12," +
                                                        std::to_string(centred != 0 ? 5 : 0) + ",255)"});
    }
    // Texts are recorded at the seam and not painted, so a clean canvas shows that a label has
    // neither fill nor frame.
    expectPixels(canvas, [](int, int) { return kFill; });
}

// --- Messages -------------------------------------------------------------------------------------

TEST_F(ButtonPainter, PressReleaseAndEnter) {
    const Cond never{kEqual, "never", "1"};
    // Two release actions, to see that both run and in the order of the page.
    ASSERT_EQ(loadPage({button(Box{0, 0, 10, 10}, {}, {mark(0, "down;"), mark(1, "up;"), mark(1, "again;")},
                               {"F1", "F2"})}),
              0);
    Canvas canvas(20, 20);
    send(OBM_DRAW);
    // The box covers 0 to 9, so (15,15) misses and (9,9) below is its last pixel.
    EXPECT_EQ(send(OBM_PRESS, 15, 15), -1);
    EXPECT_EQ(co("trail"), "(none)");
    EXPECT_EQ(send(OBM_PRESS, 9, 9), 0);
    EXPECT_EQ(co("trail"), "down;");
    EXPECT_EQ(nMouseDownActions, 1);
    // Flag 0x10 marks the object as pressed.
    EXPECT_NE(record(0)->object.flags & 0x10, 0);
    // Letting go outside still ends the pressed state but runs no release action, so the trail
    // keeps its single "down;".
    EXPECT_EQ(send(OBM_RELEASE, 15, 15), -1);
    EXPECT_EQ(record(0)->object.flags & 0x10, 0);
    EXPECT_EQ(co("trail"), "down;");
    send(OBM_PRESS, 5, 5);
    EXPECT_EQ(send(OBM_RELEASE, 5, 5), 0);
    EXPECT_EQ(co("trail"), "down;down;up;again;");
    EXPECT_EQ(record(0)->object.flags & 0x10, 0);

    HT_writeContainer("trail", "");
    // Enter stands for a whole click: press actions first, then the release actions. It answers 2
    // although three actions ran.
    EXPECT_EQ(IB_Enter(0), 2);
    EXPECT_EQ(co("trail"), "down;up;again;");
    HT_writeContainer("trail", "");
    send(OBM_ENTER);
    EXPECT_EQ(co("trail"), "down;up;again;");

    EXPECT_EQ(OB_SendMessage(0, OBM_TAKES_KEY, 0, reinterpret_cast<intptr_t>("F1")), 1);
    // Of the two keys given, just the first is taken.
    EXPECT_EQ(OB_SendMessage(0, OBM_TAKES_KEY, 0, reinterpret_cast<intptr_t>("F2")), 0);
    EXPECT_EQ(OB_SendMessage(0, OBM_CLASS_CODE, 0, 0), 102);
    EXPECT_EQ(OB_SendMessage(0, OBM_TAB_RANK, 0, 0), 0);
    EXPECT_EQ(OB_SendMessage(0, OBM_SELECTABLE, 0, 0), 1);

    // Release actions that do not run answer -1; without function keys no
    // key is taken; without actions the button is not selectable.
    vadtest::resetReaderState();
    ASSERT_EQ(loadPage({button(Box{}, {}, {mark(0, "down;"), mark(1, "up;", never)})}), 0);
    send(OBM_DRAW);
    send(OBM_PRESS, 5, 5);
    // The press itself worked; the answer is -1 because the condition of the release action does
    // not hold.
    EXPECT_EQ(send(OBM_RELEASE, 5, 5), -1);
    EXPECT_EQ(OB_SendMessage(0, OBM_TAKES_KEY, 0, reinterpret_cast<intptr_t>("F1")), 0);
    vadtest::resetReaderState();
    ASSERT_EQ(loadPage({button(Box{})}), 0);
    EXPECT_EQ(send(OBM_PRESS, 5, 5), -1);
    EXPECT_EQ(OB_SendMessage(0, OBM_TAB_RANK, 0, 0), -1);
}

TEST_F(ButtonPainter, EventsAndEditorMessages) {
    ASSERT_EQ(loadPage({button(Box{}, {}, {mark(4, "cyclic;"), mark(2, "page;"), mark(5, "left;")})}), 0);
    send(OBM_PAGE_SHOWN);
    send(238);
    send(OBM_PAGE_LEFT);
    // Each message runs the actions of its own trigger; the action with trigger 5 is run by none
    // of the three.
    EXPECT_EQ(co("trail"), "cyclic;page;");
    // Cyclic actions run only for a button flagged for them.
    record(0)->object.flags &= static_cast<uint8_t>(~0x40);
    send(OBM_PAGE_SHOWN);
    EXPECT_EQ(co("trail"), "cyclic;page;");

    SI_clearCalls();
    // 242 makes the button the editor's selection; 236 with a handle that
    // is no page being written writes nothing.
    VM_clearSelection();
    EXPECT_EQ(OB_SendMessage(0, 236, 9, 0), 0);
    EXPECT_EQ(OB_SendMessage(0, 242, 0, 0), 0);
    EXPECT_EQ(DS_obj, 0);
    // The selection points straight into the loaded object, so it is cleared again before the test
    // moves on.
    EXPECT_EQ(DS_pObj, &record(0)->object);
    EXPECT_EQ(DS_pMPObj, &record(0)->painter);
    const std::string view = emittedView(0);
    EXPECT_NE(view.find("<g id=\"tx_obj_0\" class=\"tx_pty_3 korvidButton\""), std::string::npos) << view;
    EXPECT_NE(view.find("oId: 0, ptId: 3,"), std::string::npos) << view;
    VM_clearSelection();

    // 234 keeps the box the editor moved the button to.
    Canvas canvas(30, 10);
    // The editor writes the new place straight into the object. Without the message that follows,
    // the painter would still work from the box it loaded.
    record(0)->object.x = 20;
    send(OBM_RESIZED);
    send(OBM_DRAW);
    EXPECT_EQ(canvas.at(25, 5), F);
    EXPECT_EQ(canvas.at(5, 5), kFill);
}

// --- Dragging ------------------------------------------------------------------------------------

Painter slider(const char *vs, const char *ve, const char *flags, const char *ps, const char *pe) {
    // The parameters go by position: first and last value, flags, first and last offset in pixels.
    // With 0, 100, 1, 0, 200 a value of 50 puts the knob at 100. A null pointer is skipped, which
    // leaves the list one short.
    std::vector<VadSource> params;
    for (const char *p : {vs, ve, flags, ps, pe})
        if (p != nullptr) params.push_back(VadSource{p, VT_STRING});
    return button(Box{0, 0, 10, 10}, {}, {Act{0, kDrag, VadDest{"pos", VT_CO}, VadSource{"", VT_STRING}, params}});
}

// The first column of the knob on a 256 x 10 canvas; -1 when not drawn.
int knobAt(const Canvas &canvas) {
    // Looks along row 5, which a knob of rows 0 to 9 always crosses when it is on the canvas.
    for (int x = 0; x < canvas.width(); ++x)
        if (canvas.at(x, 5) == F) return x;
    return -1;
}

TEST_F(ButtonPainter, Dragging) {
    struct Row {
        const char *name;
        Painter painter;
        const char *pos;
        int knob;            // where the value puts the knob
        int pressX, dx;      // a drag from the press by dx (dx 0: none)
        const char *written; // the value afterwards
    };
    // Value and offset are scaled linearly: 25 in the range 200 to 0 gives 200 - 50 = 150, and a
    // drag of -100 to 50 gives 75. A drag past the end stops at 200, so 100 is written. Flags 3
    // rounds: one pixel is 0.5 and becomes "1". A value outside the range is held for the knob,
    // but the container keeps it unless a drag writes.
    const std::vector<Row> rows = {
        {"the value places the knob", slider("0", "100", "1", "0", "200"), "50", 100, 0, 0, "50"},
        {"a drag past the end writes the end", slider("0", "100", "1", "0", "200"), "0", 0, 5, 300, "100"},
        {"rounded to an integer", slider("0", "100", "3", "0", "200"), "0", 0, 5, 1, "1"},
        {"a reversed range places the knob", slider("0", "100", "1", "200", "0"), "25", 150, 0, 0, "25"},
        {"a drag in a reversed range", slider("0", "100", "1", "200", "0"), "25", 150, 155, -100, "75"},
        {"values beyond the range", slider("0", "100", "1", "0", "200"), "-5", 0, 0, 0, "-5"},
        {"values beyond the end", slider("0", "100", "1", "0", "200"), "1e9", 200, 0, 0, "1e9"},
        // Bad parameters: the knob stays and nothing is written.
        {"a missing parameter", slider("0", "100", "1", "0", nullptr), "50", 0, 5, 50, "50"},
        {"an empty parameter", slider("", "100", "1", "0", "200"), "50", 0, 5, 50, "50"},
        {"a parameter of no number", slider("abc", "100", "1", "0", "200"), "50", 0, 5, 50, "50"},
        {"nan", slider("nan", "100", "1", "0", "200"), "50", 0, 5, 50, "50"},
        {"infinity", slider("0", "1e999", "1", "0", "200"), "50", 0, 5, 50, "50"},
        {"equal offsets", slider("0", "100", "1", "0", "0"), "50", 0, 5, 50, "50"},
        {"equal values", slider("7", "7", "1", "0", "200"), "50", 0, 5, 50, "50"},
        {"a range wider than a double", slider("-1e308", "1e308", "1", "0", "200"), "0", 0, 5, 50, "0"},
        {"a value of no number", slider("0", "100", "1", "0", "200"), "abc", 0, 0, 0, "abc"},
        {"a huge offset", slider("0", "100", "1", "0", "1e9"), "50", 16383, 0, 0, "50"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vadtest::resetReaderState();
        HT_writeContainer("pos", row.pos);
        ASSERT_EQ(loadPage({row.painter}), 0);
        Canvas canvas(256, 10);
        send(OBM_DRAW);
        // A knob placed past column 255 lies off the canvas, and knobAt() answers -1 for it.
        EXPECT_EQ(knobAt(canvas), row.knob < 256 ? row.knob : -1);
        if (row.dx != 0) {
            send(OBM_PRESS, row.pressX, 5);
            // The press has to land on the knob to start the drag, which is why the rows with a
            // knob at 150 press at 155. The distance is then set and the event writes the value.
            VM_updateDragDistance(nullptr, row.dx, 0);
            VM_sendDragEvent();
            VM_unregDragObjId();
        }
        EXPECT_EQ(co("pos"), row.written);
    }
}

TEST_F(ButtonPainter, KnobSettlesAfterADrag) {
    HT_writeContainer("pos", "0");
    ASSERT_EQ(loadPage({slider("0", "100", "1", "0", "200")}), 0);
    Canvas canvas(256, 10);
    send(OBM_DRAW);
    send(OBM_PRESS, 5, 5);
    // 60 of 200 pixels is 30 of 100.
    VM_updateDragDistance(nullptr, 60, 0);
    EXPECT_EQ(VM_sendDragEvent(), 1);
    EXPECT_EQ(co("pos"), "30");
    EXPECT_EQ(Pevrix.dragRedrawFlag, 1);
    // While dragged, and for four draws after the drag ended, the knob keeps
    // its place whatever the value says; then it follows the value again.
    HT_writeContainer("pos", "10");
    clear(canvas);
    send(OBM_DRAW);
    // The container now says 10, which would be offset 20, yet the knob stays at 60.
    EXPECT_EQ(knobAt(canvas), 60);
    VM_unregDragObjId();
    for (int i = 0; i < 4; ++i) {
        clear(canvas);
        send(OBM_DRAW);
        EXPECT_EQ(knobAt(canvas), 60) << i;
    }
    clear(canvas);
    send(OBM_DRAW);
    // The fifth draw after the drag is the first to use the value: 10 of 100 is 20 of 200 pixels.
    EXPECT_EQ(knobAt(canvas), 20);
    clear(canvas);
    send(OBM_DRAW);
    EXPECT_EQ(knobAt(canvas), 20);
    // The hit test of a drag.
    EXPECT_EQ(send(233, 25, 5), 1);
    EXPECT_EQ(send(233, 5, 5), 0);
}

TEST_F(ButtonPainter, VerticalKnob) {
    // An even flags parameter makes the action vertical.
    HT_writeContainer("pos", "50");
    // With flags 0 the offsets count rows, so the value 50 puts the top of the knob at row 100.
    ASSERT_EQ(loadPage({slider("0", "100", "0", "0", "200")}), 0);
    Canvas canvas(10, 256);
    send(OBM_DRAW);
    int top = -1;
    for (int y = 0; y < 256 && top < 0; ++y)
        if (canvas.at(5, y) == F) top = y;
    EXPECT_EQ(top, 100);
    send(OBM_PRESS, 5, 105);
    VM_updateDragDistance(nullptr, 30, 0);
    EXPECT_EQ(VM_sendDragEvent(), 0) << "a horizontal move does not move a vertical knob";
    // From row 100 up by 40 to row 60, which is 30 of 100.
    VM_updateDragDistance(nullptr, 0, -40);
    EXPECT_EQ(VM_sendDragEvent(), 1);
    EXPECT_EQ(co("pos"), "30");
}

// --- Warning button -------------------------------------------------------------------------------

TEST_F(ButtonPainter, WarningButton) {
    // The first member is the enabled switch, still 0 here, so the first attempt adds nothing.
    Pevrix.warn_btn = {0, 30, 1, 1, 35, 35, 0x0000FF, 0x00FF00, "warn"};
    IB_loadWarningButton();
    EXPECT_EQ(OB_HowManyObjects(), 0);

    Pevrix.warn_btn.enabled = 1;
    IB_loadWarningButton();
    EXPECT_EQ(OB_HowManyObjects(), 0) << "no page has been loaded: heap 1 is empty";
    // Any allocation will do: the loader just has to find the heap in use, as it is after a page
    // was loaded.
    ASSERT_NE(MU_alloc(16), nullptr);
    IB_loadWarningButton();
    ASSERT_EQ(OB_HowManyObjects(), 1);
    EXPECT_EQ(OB_SendMessage(0, OBM_CLASS_CODE, 0, 0), 102);
    // "MSGBOX_NR" counts the messages waiting for the message box.
    Canvas canvas(40, 40);
    enableMsgBox(1);
    clearMessageNr();
    ASSERT_EQ(co("MSGBOX_NR"), "0");
    send(OBM_DRAW);
    // With no message waiting the button is loaded but draws nothing.
    expectPixels(canvas, [](int, int) { return kFill; });
    {
        // Keeps the two error lines off standard output; the end of the block restores it before
        // the checks.
        srvtest::CaptureFd quiet(1);
        err_append(0, "first %s\n", "error");
        err_append(0, "second %s\n", "error");
    }
    ASSERT_EQ(co("MSGBOX_NR"), "2");
    send(OBM_DRAW);
    EXPECT_EQ(canvas.at(20, 20), 0x0000FFu);
    EXPECT_EQ(canvas.at(1, 1), 0x00FF00u);
    vm_openDialogBoxRequired = 0;
    IB_Enter(0);
    EXPECT_EQ(vm_openDialogBoxRequired.load(), 101) << "the message-box page is requested";
    // Reset by hand, so that the second Enter, with no messages left, can be seen to request
    // nothing.
    vm_openDialogBoxRequired = 0;
    vm_dialogBoxOpened = 0;
    clearMessageNr();
    IB_Enter(0);
    EXPECT_EQ(vm_openDialogBoxRequired.load(), 0);

    // A full table: the button takes the last slot.
    vadtest::resetReaderState();
    // Fills each slot with a plain object. The notify function has to be set, because the messages
    // below are sent to these objects.
    for (int i = 0; i < OB_MAX_OBJECTS; ++i) {
        int16_t index;
        VadObject *object = OB_LoadObj(sizeof(VadObject), &index);
        ASSERT_NE(object, nullptr);
        object->notify = OB_SquareNotify;
    }
    IB_loadWarningButton();
    EXPECT_EQ(OB_HowManyObjects(), OB_MAX_OBJECTS);
    // The count stays the same while the last object now answers as a button: it was replaced. Its
    // neighbour still answers 0, so just one slot was given up.
    EXPECT_EQ(OB_SendMessage(OB_MAX_OBJECTS - 1, OBM_CLASS_CODE, 0, 0), 102);
    EXPECT_EQ(OB_SendMessage(OB_MAX_OBJECTS - 2, OBM_CLASS_CODE, 0, 0), 0);
}

} // namespace
