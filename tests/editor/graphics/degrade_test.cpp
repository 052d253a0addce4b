// The gradient and text painters on pages from the VAD writer, drawn into a
// frame buffer: the ramps' colours by row and column, what a draw of
// changes does, the repaints of the ramp with a painter part, and the text
// box with its frame and the text at the display seam.
#include "editor/graphics/degrade.h"

#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "painter_test_util.h"

#include <functional>

using namespace ptest;
using rastertest::Canvas;
using rastertest::kFill;

namespace {

constexpr Color kBlack = 0x000000, kRed = 0x0000FF;
constexpr int kHorizontal = 22, kOffsetWidth = 54, kHide = 2;

// The page's default attributes for the next element.
void defaults(const Box &box) {
    VadObject attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.fillColor = box.fill;
    attributes.lineColor = box.line;
    attributes.flags = static_cast<uint8_t>((box.filled ? OB_FLAG_FILLED : 0) | (box.frame ? OB_FLAG_BORDER : 0));
    attributes.lineWidth = static_cast<uint8_t>(box.lineWidth);
    attributes.lineStyle = static_cast<uint8_t>(box.lineStyle);
    CODESYSTEQWRITER_writeGlobalSettings(&attributes);
}

// A painter head that names its class: element 23 with the box, the class
// name and the PLC-ID.
void namedHeader(const char *className, const Box &box) {
    defaults(box);
    writeByte(23);
    writeMultibyte(0x001 | 0x004 | 0x008);
    writePair(box.x, box.y);
    writePair(box.width, box.height);
    writeUTF(className);
    writeMultibyte(22);
}

void javaInt(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8) writeByte(static_cast<int>((u >> shift) & 0xFF));
}

void defaultText(const Box &box, const char *text, int32_t a, int32_t b) {
    namedHeader("DefaultTextP", box);
    writeUTF(text);
    javaInt(a);
    javaInt(b);
}

Rep always(int kind, const char *text = "1") { return Rep{kind, VT_STRING, text}; }

class GradientPainter : public PainterTest {
  protected:
    // One page of the elements the writer puts; the reader's answer.
    int load(const std::function<void()> &elements) {
        vadtest::resetReaderState();
        EXPECT_EQ(CODESYSTEQWRITER_openVad("g.vad"), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 160;
        header.height = 120;
        CODESYSTEQWRITER_emitVadHeader(&header);
        elements();
        EXPECT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        srvtest::CaptureFd capture(1);
        const int answer = VM_loadVadFile("g.vad", 0, 0);
        capture.finish();
        return answer;
    }
    static int32_t send(int16_t index, uint32_t message) { return OB_SendMessage(index, message, 0, 0); }
    // The pixels that differ from the prefill.
    static int drawn(const Canvas &canvas) {
        int n = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) n += canvas.at(x, y) != kFill ? 1 : 0;
        return n;
    }
};

TEST_F(GradientPainter, RampsRunFromFillToOneStepShortOfLineColour) {
    const struct {
        const char *name;
        const char *cls;
        Box box;
        std::vector<Color> want; // by row (vertical) or column (horizontal)
    } cases[] = {
        {"down to red", "IDegradeVP", Box{0, 0, 10, 4, true, false, 1, 0, 5, kBlack, kRed},
         {0x000000, 0x00003F, 0x00007F, 0x0000BF}},
        {"down to black", "IDegradeVP", Box{20, 0, 10, 3, true, false, 1, 0, 5, kRed, kBlack},
         {0x0000FF, 0x0000AA, 0x000055}},
        {"across, every component", "IDegradeHP", Box{0, 0, 4, 3, true, false, 1, 0, 5, 0x00FF0000, 0x0000FF00},
         {0xFF0000, 0xBF3F00, 0x7F7F00, 0x3FBF00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load([&] { namedHeader(c.cls, c.box); }), 0);
        Canvas canvas(160, 120);
        EXPECT_EQ(send(0, OBM_DRAW), 0);
        const bool across = std::string(c.cls) == "IDegradeHP";
        for (int i = 0; i < static_cast<int>(c.want.size()); ++i) {
            // Every pixel of row (column) i has the colour.
            const int lines = across ? c.box.height : c.box.width;
            for (int j = 0; j < lines; ++j) {
                const int x = across ? c.box.x + i : c.box.x + j, y = across ? c.box.y + j : c.box.y + i;
                EXPECT_EQ(canvas.at(x, y), c.want[static_cast<size_t>(i)]) << i << "," << j;
            }
        }
        EXPECT_EQ(drawn(canvas), c.box.width * c.box.height);
        // A draw of changes draws nothing for either plain ramp.
        Canvas again(160, 120);
        EXPECT_EQ(send(0, OBM_REDRAW), 0);
        EXPECT_EQ(drawn(again), 0);
    }
}

TEST_F(GradientPainter, EmptyAndHugeBoxesDrawWithinTheScreen) {
    const struct {
        const char *cls;
        Box box;
        int pixels;
    } cases[] = {
        {"IDegradeHP", Box{5, 5, 0, 10}, 0},
        {"IDegradeVP", Box{5, 5, 10, 0}, 0},
        {"IDegradeHP", Box{5, 5, -20, 10}, 0},
        {"IDegradeVP", Box{5, 5, 10, -3}, 0},
        {"IDegradeVP", Box{0, 0, 32767, 32767}, 160 * 120},
        {"IDegradeHP", Box{-100, -100, 32767, 32767}, 160 * 120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.box.width) + "x" + std::to_string(c.box.height));
        ASSERT_EQ(load([&] { namedHeader(c.cls, c.box); }), 0);
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(drawn(canvas), c.pixels);
    }
}

TEST_F(GradientPainter, TheRampWithRepaintsTurnsMovesHidesAndFrames) {
    const Box box{0, 0, 10, 4, false, false, 1, 0, 5, kBlack, kRed};
    // Holding kind 22: columns from black to red, the same down every column.
    ASSERT_EQ(load([&] { writePainter(Painter{11, box, {}, {always(kHorizontal)}}); }), 0);
    {
        Canvas canvas(160, 120);
        EXPECT_EQ(send(0, OBM_DRAW), 0);
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 4; ++y) EXPECT_EQ(canvas.at(x, y), static_cast<Color>(x * 255 / 10)) << x;
        // Unchanged conditions: a draw of changes draws nothing.
        Canvas again(160, 120);
        send(0, OBM_REDRAW);
        EXPECT_EQ(drawn(again), 0);
    }
    // An offset widens the box, but by itself forces no draw.
    ASSERT_EQ(load([&] { writePainter(Painter{11, box, {}, {always(kOffsetWidth, "10")}}); }), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(drawn(canvas), 20 * 4);
        EXPECT_EQ(canvas.at(19, 3), 0x0000BFu);
        Canvas again(160, 120);
        send(0, OBM_REDRAW);
        EXPECT_EQ(drawn(again), 0);
    }
    // A condition that changes draws on a draw of changes.
    ASSERT_EQ(load([&] {
                  writePainter(Painter{11, box, {}, {Rep{kHorizontal, VT_STRING, "1", Cond{1, "h", "1"}}}});
              }),
              0);
    {
        HT_writeContainer("h", "0");
        Canvas canvas(160, 120);
        send(0, OBM_REDRAW);
        EXPECT_EQ(drawn(canvas), 0) << "no condition holds and none did";
        HT_writeContainer("h", "1");
        send(0, OBM_REDRAW);
        EXPECT_EQ(canvas.at(9, 0), 0x0000E5u) << "the columns after the change";
    }
    ASSERT_EQ(load([&] { writePainter(Painter{11, box, {}, {always(kHide)}}); }), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        EXPECT_EQ(drawn(canvas), 0);
    }
    // The border is the styled outline of the box in the line colour.
    Box framed{2, 2, 10, 6, false, true, 2, 0, 5, kBlack, kRed};
    ASSERT_EQ(load([&] { writePainter(Painter{11, framed, {}, {}}); }), 0);
    {
        Canvas canvas(160, 120);
        send(0, OBM_DRAW);
        Canvas want(160, 120);
        draw_vertical_gradient(reinterpret_cast<VadObject *>(OB_Get_Pointer(0)), kBlack, kRed);
        G_DrawRect2(2, 2, 10, 6, kRed, 0, 2);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) EXPECT_EQ(canvas.at(x, y), want.at(x, y)) << x << "," << y;
        EXPECT_EQ(canvas.at(2, 2), kRed);
        EXPECT_EQ(canvas.at(4, 4), 0x000055u) << "inside the two-pixel frame: row 2 of 6";
    }
}

TEST_F(GradientPainter, TheTextBoxDrawsItsFrameAndItsTextAndLeavesThePageIntact) {
    ASSERT_EQ(load([&] {
                  defaultText(Box{10, 10, 50, 20, true, true}, "Hi", 3, 4);
                  namedHeader("IDegradeHP", Box{100, 0, 4, 2, true, false, 1, 0, 5, kBlack, kRed});
              }),
              0);
    ASSERT_EQ(OB_HowManyObjects(), 2);
    const auto *text = reinterpret_cast<DefaultText *>(OB_Get_Pointer(0));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->text, "Hi");
    EXPECT_EQ(text->width, 3);
    EXPECT_EQ(text->height, 4);
    Canvas canvas(160, 120);
    EXPECT_EQ(send(0, OBM_DRAW), 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 60; ++x) {
            const bool edge = x == 10 || x == 59 || y == 10 || y == 29;
            ASSERT_EQ(canvas.at(x, y), edge ? L : F) << x << "," << y;
        }
    EXPECT_EQ(drawn(canvas), 50 * 20);
    ASSERT_EQ(g_seamCalls.size(), 1u);
    EXPECT_EQ(g_seamCalls[0], "G_DrawText(\"Hi\",12,12,46,16,8," + std::to_string(L) + ")");
    // The ramp after it read from the right place.
    send(1, OBM_DRAW);
    EXPECT_EQ(canvas.at(101, 1), 0x00003Fu);

    ASSERT_EQ(load([&] { defaultText(Box{10, 10, 50, 20, false, false}, "Hi", 3, 4); }), 0);
    Canvas plain(160, 120);
    g_seamCalls.clear();
    send(0, OBM_DRAW);
    EXPECT_EQ(drawn(plain), 0);
    EXPECT_EQ(g_seamCalls.size(), 1u);
    // Nothing on a draw of changes, the pointer or selection.
    g_seamCalls.clear();
    send(0, OBM_REDRAW);
    EXPECT_TRUE(g_seamCalls.empty());
    EXPECT_EQ(send(0, OBM_SELECTABLE), OB_SquareNotify(0, OBM_SELECTABLE, 0, 0));
}

} // namespace
