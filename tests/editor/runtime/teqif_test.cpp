// The VAD reader: primitives, end rules, elements, painter headers, layers
// and damaged pages.
#include "editor/runtime/reader_test_util.h"

#include <cmath>
#include <vector>

using vadtest::Page;

namespace {

class VadReader : public vadtest::ReaderTest {};

// Appending one char at a time keeps zero bytes, which a C string literal would end at. Values
// above 127 narrow to the same byte pattern, so 0xFF goes into the file as one byte of ones.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

} // namespace

// The high bits of the first byte choose the length and its remaining bits lead the value. 0x8F
// 0xFF leaves 0x0F before 0xFF, giving 0x0FFF = 4095; 0xC1 0x00 0x00 leaves 1 before two bytes,
// giving 1 * 65536. 0xF0 and 0xF7 are followed by a four-byte integer, 0xFF alone is -1, and 0xF8
// takes six bytes and yields 0.
TEST_F(VadReader, MultibyteIntegers) {
    struct Row {
        std::string bytes;
        int32_t value;
        int consumed;
        int error;
    } rows[] = {
        {bytesOf({0x8F, 0xFF}), 4095, 2, 0},
        {bytesOf({0xC1, 0x00, 0x00}), 65536, 3, 0},
        {bytesOf({0xF8, 1, 2, 3, 4, 5}), 0, 6, 0},
        {bytesOf({0xFF}), -1, 1, 0},
        {bytesOf({0x7F}), 127, 1, 0},
        {bytesOf({0xE1, 0x02, 0x03, 0x04}), 0x1020304, 4, 0},
        {bytesOf({0xF0, 0x12, 0x34, 0x56, 0x78}), 0x12345678, 5, 0},
        {bytesOf({0xF7, 0xFF, 0xFF, 0xFF, 0xFF}), -1, 5, 0},
        {"", 0, 0, 2},
        {bytesOf({0xC1, 0x00}), 0, 2, 2},
    };
    for (const Row &row : rows) {
        // The marker follows complete integers only. A cut row must end at the file end: 0xC1 0x00
        // with a Z behind it would read as the valid integer 0x1005A instead of giving error 2.
        const int h = open(row.error == 0 ? row.bytes + "Z" : row.bytes);
        // The row with no bytes leaves 2 in vad_errno. Without this reset the cut row after it
        // could pass on that old value.
        Pevrix.vad_errno = 0;
        EXPECT_EQ(readMultibyteInt(h), row.value) << lvltest::hexOf(row.bytes);
        EXPECT_EQ(Pevrix.vad_errno, row.error) << lvltest::hexOf(row.bytes);
        // The byte after the integer is the next one read.
        if (row.error == 0) {
            EXPECT_EQ(Korvid_fileGetc(h), 'Z') << lvltest::hexOf(row.bytes);
        }
        Korvid_fileClose(h);
    }
}

// Before 105 a pair has three bytes with 11 bits for each number and the two top bits ignored. In
// 105 those two bits choose the form: 00 is the old layout, and 01 has four bytes with 15 bits
// each, so 0x7FFFFFFF is 32767 twice. 11 reads the same 15-bit parts but takes six bytes, so 0xAA
// and 0xBB are passed over.
TEST_F(VadReader, PairsByVersion) {
    struct Row {
        int version;
        std::string bytes;
        int consumed;
        int16_t x, y;
    } rows[] = {
        {105, bytesOf({0x00, 0x08, 0x01}), 3, 1, 1},
        {105, bytesOf({0x40, 0x00, 0x00, 0x01}), 4, 0, 1},
        {105, bytesOf({0x7F, 0xFF, 0xFF, 0xFF}), 4, 32767, 32767},
        {105, bytesOf({0xC0, 0x00, 0x80, 0x05, 0xAA, 0xBB}), 6, 1, 5},
        {105, bytesOf({0x80, 0x00, 0x00, 0x81, 0x02}), 5, -2048, 4096},
        {105, bytesOf({0xBF, 0xFF, 0xFF, 0x7F, 0x7F}), 5, 32767, 32767},
        {104, bytesOf({0xC0, 0x08, 0x01}), 3, 1, 1},
        {99, bytesOf({0x3F, 0xFF, 0xFF}), 3, 2047, 2047},
        {105, "", 0, 7, 7},
        {105, bytesOf({0x40, 0x00}), 0, 7, 7},
    };
    // The 105 rows of five bytes fit a 11-bit low part with one further byte of sign and high part
    // for each number. 0x81 gives -1 * 2048 = -2048 and 0x02 gives 2 * 2048 = 4096. With 0x7F the
    // sum is 127 * 2048 + 2047 = 262143, which is held at 32767.
    for (const Row &row : rows) {
        const int h = open(row.bytes, row.version);
        // No complete row expects 7, so finding 7 afterwards shows that a cut pair returns 0 and
        // leaves both outputs untouched.
        int16_t x = 7, y = 7;
        EXPECT_EQ(readPair(h, &x, &y), row.consumed) << lvltest::hexOf(row.bytes);
        EXPECT_EQ(x, row.x) << lvltest::hexOf(row.bytes);
        EXPECT_EQ(y, row.y) << lvltest::hexOf(row.bytes);
        Korvid_fileClose(h);
    }
}

TEST_F(VadReader, StretchFactors) {
    VAD_setFactor(0, 1.5f);
    // The first byte of a Page is its version. The functions called directly here start behind it,
    // so substr(1) drops it and open() is given the version as an argument or by default.
    const int h = open(Page(105).pair(10, 10).bytes().substr(1));
    int16_t x = 0, y = 0;
    readPair(h, &x, &y);
    Korvid_fileClose(h);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 15);
    EXPECT_EQ(VAD_isStretchFactor(0), 1);
    // A zero, negative or non-finite factor changes nothing.
    for (float bad : {0.0f, -2.0f, NAN, INFINITY}) VAD_setFactor(1, bad);
    EXPECT_EQ(VAD_getFactor(1), 1.5f);
    // Selector 0 set both axes above; 1 and 2 set x and y singly. Reading selector 0 with unequal
    // axes gives the x factor.
    VAD_setFactor(1, 0.5f);
    VAD_setFactor(2, 2.0f);
    EXPECT_EQ(VAD_getFactor(0), 0.5f);
    EXPECT_EQ(VAD_getFactor(2), 2.0f);
    // With factors 0.5 and 2, modes 1 and 3 halve and modes 2 and 4 double, while mode 5 leaves
    // the value alone. Halves are cut toward zero: 11 gives 5 and -11 gives -5. Twice 2000000000
    // does not fit in 32 bits and is held at the limit. The lowest value is written as a
    // subtraction because the literal 2147483648 does not fit in an int.
    struct Row {
        int mode;
        int32_t in, out;
    } rows[] = {{1, 11, 5}, {2, 11, 22}, {3, 11, 5}, {4, 11, 22}, {5, 11, 11}, {1, -11, -5},
                {2, 2000000000, 2147483647}, {2, -2000000000, -2147483647 - 1}};
    for (const Row &row : rows) {
        int32_t v = row.in;
        VAD_adjustIntDim(&v, row.mode);
        EXPECT_EQ(v, row.out) << row.mode << " " << row.in;
    }
    // The 16-bit variant has its own limits: 30000 * 2 = 60000 must stop at 32767 instead of
    // wrapping to a negative size.
    int16_t small = 30000;
    VAD_adjustDim(&small, 2);
    EXPECT_EQ(small, 32767);
    small = -30000;
    VAD_adjustDim(&small, 2);
    EXPECT_EQ(small, -32768);
    VAD_setFactor(0, 1.0f);
    EXPECT_EQ(VAD_isStretchFactor(0), 0);
    EXPECT_EQ(VAD_isStretchFactor(7), 0);
}

TEST_F(VadReader, Strings) {
    // Longer than the 256 characters that are kept. The return value is still the stored length,
    // 300, and the remaining 44 bytes are consumed, or the next read would give an 'a' instead of
    // the Z.
    const std::string long300(300, 'a');
    int h = open(Page().utf(long300).byte('Z').bytes().substr(1));
    char *text = nullptr;
    EXPECT_EQ(ReadUTF_Alloc(h, &text, 3), 300);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(256, 'a'));
    EXPECT_EQ(Korvid_fileGetc(h), 'Z');
    Korvid_fileClose(h);

    // The length byte promises 5 characters and the file has 3. The call still returns the
    // promised 5 and the buffer holds what was there, terminated.
    h = open(bytesOf({5}) + "abc");
    char buffer[8];
    // The capture has to start before the call, since the message goes to file descriptor 1, and
    // finish() hands over the text for comparison.
    srvtest::CaptureFd out(1);
    EXPECT_EQ(readString(h, buffer, sizeof buffer), 5);
    EXPECT_EQ(out.finish(), "EOF in VadIF.readString() !\n unreached size 5 bytes\n");
    EXPECT_STREQ(buffer, "abc");
    Korvid_fileClose(h);

    // A UTF string has a two-byte length, here 0 and 6. A buffer of 4 takes three characters and
    // the terminator, yet the file position moves past the whole string, so the next read meets
    // the file end.
    h = open(bytesOf({0, 6}) + "abcdef");
    EXPECT_EQ(readUTFString(h, buffer, 4), 6);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(Korvid_fileGetc(h), -1);
    Korvid_fileClose(h);
}

TEST_F(VadReader, Fonts) {
    FO_init();
    // Old record: a style above 3 is 0.
    int h = open(Page().shortString("Arial").byte(5).byte(12).bytes().substr(1), 104);
    // The second argument is the element code the record came with. 11 means name, style byte and
    // size byte; 32 means a flags integer, a size and then the name.
    FontEntry *font = loadFont(h, 11);
    Korvid_fileClose(h);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "Arial");
    EXPECT_EQ(font->style, 0);
    EXPECT_EQ(font->size, 12);
    // New record, the name as a UTF string (bit 4), bold, size scaled.
    VAD_setFactor(2, 2.0f);
    // 0x11 is bit 4 for the name's form plus 1 in the low bits for bold. The size goes through the
    // y factor: 10 * 2.0 = 20.
    h = open(Page().mb(0x11).mb(10).utf("Tahoma").bytes().substr(1));
    font = loadFont(h, 32);
    Korvid_fileClose(h);
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "Tahoma");
    EXPECT_EQ(font->style, 1);
    EXPECT_EQ(font->size, 20);
    VAD_setFactor(2, 1.0f);
    // An underline style the table cannot give gets an entry of its own.
    CO_setITQloading(1);
    h = open(Page().mb(0x04).mb(9).shortString("Courier").bytes().substr(1));
    font = loadFont(h, 32);
    Korvid_fileClose(h);
    CO_setITQloading(0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->style, FO_STYLE_UNDERLINE);
    // An old record cut short: vad_errno 1 and no font.
    h = open(Page().shortString("Arial").byte(1).bytes().substr(1), 104);
    Pevrix.vad_errno = 0;
    EXPECT_EQ(loadFont(h, 11), nullptr);
    EXPECT_EQ(Pevrix.vad_errno, 1);
    Korvid_fileClose(h);
    // Font texts.
    struct Row {
        const char *text;
        bool found;
        int style, size;
    } rows[] = {{"Arial,1,12", true, 1, 12}, {"Arial,4,12", false, 0, 0}, {"Arial,0,0", false, 0, 0},
                {"Arial 3 12", false, 0, 0}, {"Verdana, 2 14", true, 2, 14}, {"Arial,1", false, 0, 0},
                {"Arial,x,12", false, 0, 0}};
    // Commas and blanks both separate the parts. A style outside 0 to 3, a size of 0, a missing
    // size or a style that is no number gives no font rather than a default one.
    for (const Row &row : rows) {
        FontEntry *f = getFontFromString(row.text);
        EXPECT_EQ(f != nullptr, row.found) << row.text;
        if (f != nullptr && row.found) {
            EXPECT_EQ(f->style, row.style) << row.text;
            EXPECT_EQ(f->size, row.size) << row.text;
        }
    }
    // Forty letters and five more characters make 45, the longest text accepted here. One more
    // digit makes 46 and the text is refused.
    const std::string long46 = std::string(40, 'N') + ",1,12";
    EXPECT_EQ(long46.size(), 45u);
    EXPECT_NE(getFontFromString(long46.c_str()), nullptr);
    EXPECT_EQ(getFontFromString((long46 + "0").c_str()), nullptr);
    FO_init();
}

// From 105 on a page must close with 35, 255; another byte after 35 is an error, as is a file that
// just stops. A 104 page ends at the end of the file, so the same two bytes there are an error.
// Version 98 is refused, and an empty file fails the same check, with version 0 and vad_errno 2.
// 36, 1 must be followed by a usable record: a 0 there fails the load.
TEST_F(VadReader, EndRules) {
    struct Row {
        std::string bytes;
        int answer;
        std::string out;
    } rows[] = {
        {bytesOf({0xFF}), -1, "VAD file is empty, \"t.vad\"\n"},
        {"", -1, "Parsing VAD file failed,\n invalid editor version: 0\n vad_errno: 2\n"},
        {bytesOf({98}), -1, "Parsing VAD file failed,\n invalid editor version: 98\n"},
        {bytesOf({105}), -1, "Error -1: Failed to load VAD file:\n t.vad\n"},
        {bytesOf({105, 35, 254}), -1, "Error -35: Failed to load VAD file:\n t.vad\n"},
        {bytesOf({105, 35, 255}), 0, ""},
        {bytesOf({104}), 0, ""},
        {bytesOf({104, 35, 255}), -1, "Error 255: Failed to load VAD file:\n t.vad\n"},
        {bytesOf({0x69, 0x25}), -1,
         "Failed to parse VAD file,\n due to unknown Manufacturer ID\nError -3: Failed to load VAD file:\n t.vad\n"},
        {bytesOf({0x69, 0x1A}), -1,
         "Parsing VAD file failed,\n unknown element: H'1A\nError 1: Failed to load VAD file:\n t.vad\n"},
        {bytesOf({105, 36, 1, 0}), -1, "Error 1: Failed to load VAD file:\n t.vad\n"},
        {bytesOf({105, 36, 1, 5, 1, 'x', 35, 255}), 0, ""},
    };
    for (const Row &row : rows) {
        std::string out;
        EXPECT_EQ(load(row.bytes, &out), row.answer) << lvltest::hexOf(row.bytes);
        // The loader names the damaged page after the reader's lines.
        EXPECT_EQ(out, row.answer != 0 ? row.out + " \"t.vad\"\n" : row.out) << lvltest::hexOf(row.bytes);
    }
    // A file that cannot be found gives 404, which keeps it apart from the -1 of a page that was
    // found but is damaged.
    EXPECT_EQ(VM_loadVadFile("missing.vad", 0, 0), 404);
}

TEST_F(VadReader, ObjectCountTrace) {
    debug_flags = 32;
    g_verbose = 1;
    std::string out;
    // The trace needs both switches set above. Its lines are searched for rather than compared
    // whole, so other trace output does not disturb the test.
    EXPECT_EQ(load(Page().painter(1, 2, 3, 4).painter(5, 6, 7, 8).end().bytes(), &out), 0);
    EXPECT_NE(out.find(" Load TestP\n"), std::string::npos) << out;
    EXPECT_NE(out.find("### Nr. of panters: 2\n\n"), std::string::npos) << out;
}

TEST_F(VadReader, PageSizeAndBackground) {
    VAD_setFactor(0, 2.0f);
    // Element 16 is the page size and 22 the background colour. The factor 2 set before must not
    // double 800 to 1600: loading an ordinary page first puts both factors back to 1. The colour
    // is stored with red in the low byte, so 1, 2, 3 becomes 0x030201.
    ASSERT_EQ(load(Page().byte(16).pair(800, 480).byte(22).rgb(1, 2, 3).end().bytes()), 0);
    EXPECT_EQ(vadWidth, 800);
    EXPECT_EQ(vadHeight, 480);
    EXPECT_EQ(VAD_getFactor(1), 1.0f);
    EXPECT_EQ(VAD_getFactor(2), 1.0f);
    EXPECT_EQ(G_GetBackGroundColor(), 0x030201u);
    // Factors stay while a container-init page loads, or a scale is in force.
    VAD_setFactor(0, 2.0f);
    CO_setITQloading(1);
    ASSERT_EQ(load(Page().byte(16).pair(100, 100).byte(22).rgb(9, 9, 9).end().bytes()), 0);
    CO_setITQloading(0);
    EXPECT_EQ(VAD_getFactor(1), 2.0f);
    EXPECT_EQ(G_GetBackGroundColor(), 0x030201u);
    // A non-zero value is what keeps the factors; the 1.5 itself does not enter the width, which
    // is 100 * 2 = 200.
    Pevrix.scaleFactorInForce = 1.5f;
    ASSERT_EQ(load(Page().byte(16).pair(100, 100).end().bytes()), 0);
    EXPECT_EQ(VAD_getFactor(2), 2.0f);
    EXPECT_EQ(vadWidth, 200);
    Pevrix.scaleFactorInForce = 0;
    VAD_setFactor(0, 1.0f);
    // A layer keeps the size and ignores the background.
    loadingLayerVad = 1;
    ASSERT_EQ(load(Page().byte(16).pair(10, 10).byte(22).rgb(7, 7, 7).end().bytes()), 0);
    EXPECT_EQ(vadWidth, 200);
    EXPECT_EQ(G_GetBackGroundColor(), 0x030201u);
    EXPECT_EQ(OB_HowManyObjects(), 0);
    // A dialog: its frame, a grown screen, its background rectangle first.
    loadingLayerVad = 255;
    // Each side grows on its own to the larger of screen and dialog: the width stays 300 against
    // 250, the height goes from 100 to 150.
    G_SetSize(300, 100);
    ASSERT_EQ(load(Page().byte(16).pair(250, 150).byte(22).rgb(0x10, 0x20, 0x30).painter(1, 1, 5, 5).end().bytes()), 0);
    loadingLayerVad = 0;
    EXPECT_EQ(dlg_width, 250);
    EXPECT_EQ(dlg_height, 150);
    EXPECT_EQ(vadWidth, 300);
    EXPECT_EQ(vadHeight, 150);
    // The page has one painter; the other object is the background rectangle. It has to be object
    // 0 so that it is drawn beneath the rest.
    ASSERT_EQ(OB_HowManyObjects(), 2);
    const VadObject *back = OB_Get_Pointer(0);
    EXPECT_EQ(back->width, 250);
    EXPECT_EQ(back->height, 150);
    EXPECT_EQ(back->fillColor, 0x302010u);
    EXPECT_EQ(back->lineColor, 0x302010u);
    EXPECT_EQ(back->flags, 3);
    EXPECT_EQ(back->lineWidth, 1);
    EXPECT_EQ(OB_SendMessage(0, OBM_DRAW, 0, 0), 0);
}

// With 102 requested, the size is stored as the keypad's, and the position comes from keypadCoord
// scaled by the same factors: x is 700 * 0.5 = 350 and the width 200 * 0.5 = 100. Unlike an
// ordinary page, this load keeps the factors set before it. The expected screen is larger than the
// frame and so does not grow.
TEST_F(VadReader, KeypadFrame) {
    loadingLayerVad = 255;
    vm_openDialogBoxRequired = 102;
    keypadCoord[0] = 700;
    keypadCoord[1] = 10;
    VAD_setFactor(1, 0.5f);
    ASSERT_EQ(load(Page().byte(16).pair(200, 100).end().bytes()), 0);
    EXPECT_EQ(keypad_width, 100);
    EXPECT_EQ(keypad_height, 100);
    EXPECT_EQ(dlg_x, 350);
    EXPECT_EQ(dlg_y, 10);
    EXPECT_EQ(vadWidth, 800);
    EXPECT_EQ(vadHeight, 600);
}

TEST_F(VadReader, LineWidths) {
    struct Row {
        int width;
        float fx, fy;
        int result;
    } rows[] = {{0, 1, 1, 0}, {1, 0.5f, 2.0f, 1}, {3, 2.0f, 2.0f, 6}, {200, 2.0f, 2.0f, 255}};
    for (const Row &row : rows) {
        OB_DeleteAllObjects();
        // Non-zero so that the load keeps the two factors assigned next; an ordinary load would
        // put them back to 1 and the rows would see unscaled widths.
        Pevrix.scaleFactorInForce = 1;
        vadDisplayFactorX = row.fx;
        vadDisplayFactorY = row.fy;
        ASSERT_EQ(load(Page().byte(31).byte(row.width).painter(0, 0, 1, 1).end().bytes()), 0);
        // 0 stays 0, 3 * 2 is 6, and 200 * 2 = 400 is held at 255. A width of 1 with factors 0.5
        // and 2 must remain 1, so that a thin line does not vanish.
        EXPECT_EQ(OB_Get_Pointer(0)->lineWidth, row.result) << row.width;
    }
}

TEST_F(VadReader, DefaultsAndGroups) {
    // Settings act on the painters that follow them, not on earlier ones, so the order of this
    // chain is the test. Elements 20 and 21 open and close a group. 1 and 4 clear flag bits,
    // turning 7 into 4, and 2 and 5 set them again; 3 and 6 give the line and fill colours, 30 and
    // 31 the line style and width.
    Page page;
    page.painter(1, 1, 1, 1)
        .byte(20).pair(0, 0).pair(1, 1).raw("abcdefgh").pair(0, 0).pair(1, 1)
        .painter(2, 2, 2, 2)
        .byte(21)
        .byte(20).pair(0, 0).pair(1, 1).raw("abcdefgh").pair(0, 0).pair(1, 1)
        .painter(3, 3, 3, 3)
        .byte(21)
        .byte(1).byte(3).rgb(1, 2, 3).byte(4).byte(6).rgb(4, 5, 6).byte(30).byte(2).byte(31).byte(4)
        .byte(32).mb(0).mb(11).shortString("Arial")
        .painter(4, 4, 4, 4)
        .byte(2).byte(5).byte(11).shortString("Arial").byte(1).byte(8)
        .painter(5, 5, 5, 5)
        .end();
    ASSERT_EQ(load(page.bytes()), 0);
    ASSERT_EQ(OB_HowManyObjects(), 5);
    const VadObject *first = OB_Get_Pointer(0);
    EXPECT_EQ(first->flags, 7);
    EXPECT_EQ(first->fillColor, 0xFFFFFFu);
    EXPECT_EQ(first->lineWidth, 1);
    EXPECT_EQ(first->groupIndex, -1);
    // The first number is not fixed, only that it is at least 1 and that the next group takes the
    // following one. Painters before the first group and after a closed one have -1.
    const int32_t g = OB_Get_Pointer(1)->groupIndex;
    EXPECT_GE(g, 1);
    EXPECT_EQ(OB_Get_Pointer(2)->groupIndex, g + 1);
    EXPECT_EQ(OB_SendMessage(2, OBM_GROUP_INDEX, 0, 0), g + 1);
    const VadObject *changed = OB_Get_Pointer(3);
    EXPECT_EQ(changed->groupIndex, -1);
    EXPECT_EQ(changed->flags, 4);
    EXPECT_EQ(changed->lineColor, 0x030201u);
    EXPECT_EQ(changed->fillColor, 0x060504u);
    EXPECT_EQ(changed->lineStyle, 2);
    EXPECT_EQ(changed->lineWidth, 4);
    ASSERT_NE(changed->font, nullptr);
    EXPECT_EQ(changed->font->size, 11);
    const VadObject *last = OB_Get_Pointer(4);
    EXPECT_EQ(last->flags, 7);
    ASSERT_NE(last->font, nullptr);
    EXPECT_EQ(last->font->style, 1);
    EXPECT_EQ(last->font->size, 8);
    EXPECT_EQ(last->x, 5);
    EXPECT_EQ(last->height, 5);
    EXPECT_EQ(last->index, 4);
}

TEST_F(VadReader, SkippedElements) {
    Page page;
    // These elements make no object, but their exact length must still be consumed: one byte too
    // few or too many and the next element code is taken from the wrong place. The last two of the
    // four raw bytes after element 9 are a point count, here 2, matched by the two pairs behind
    // it.
    page.byte(7).pair(1, 1).pair(1, 1).byte(9).raw(bytesOf({0, 1, 0, 2})).pair(1, 1).pair(2, 2)
        .byte(12).pair(1, 1).shortString("ab").byte(14).pair(1, 1).pair(1, 1).shortString("c")
        .byte(24).pair(1, 1).pair(1, 1).pair(1, 1).shortString("")
        .byte(25).pair(1, 1).pair(1, 1).raw("xy").shortString("d").byte(33).raw("zz")
        .byte(34).pair(1, 1).utf("text").painter(9, 9, 9, 9).end();
    ASSERT_EQ(load(page.bytes()), 0);
    ASSERT_EQ(OB_HowManyObjects(), 1);
    // The painter follows the skipped elements, so its x of 9 shows that the reader was still in
    // step after them.
    EXPECT_EQ(OB_Get_Pointer(0)->x, 9);
}

TEST_F(VadReader, PainterHeadersByVersion) {
    // No row spells this class name; the rows that give the class as the number 2 are the ones
    // that could need it. Loaders have to be registered before the page loads, since a painter
    // without one is reported as unknown.
    PA_registerPainterLoader("XLineP", vadtest::testPainterLoader);
    // In 105 a flags integer says which fields follow: bit 0 the box, bit 2 the PLC-ID, bit 3 a
    // class name. 0x05 is therefore a box, the class number and an ID. Without a box the object is
    // 10 by 10 at the origin. Older headers have fixed fields: 103 tries the second name when the
    // first is unknown, and 99 has no ID, which leaves 0.
    struct Row {
        const char *what;
        std::string bytes;
        int x, y, width, height, plc;
    } rows[] = {
        {"105 all fields",
         Page(105).byte(23).mb(0x3DF).pair(1, 2).pair(3, 4).mb(77).utf("TestP").mb(9).mb(1).mb(2).utf("skip")
             .mb(1).mb(5).mb(3).raw("abc").mb(0).end().bytes(),
         1, 2, 3, 4, 9},
        {"105 type", Page(105).byte(23).mb(0x05).pair(5, 6).pair(7, 8).mb(2).mb(3).end().bytes(), 5, 6, 7, 8, 3},
        {"105 no box", Page(105).byte(23).mb(0x08).utf("TestP").end().bytes(), 0, 0, 10, 10, 0},
        {"104", Page(104).byte(23).pair(1, 1).pair(2, 2).byte(0).mb(2).mb(4).raw(bytesOf({0, 0, 0, 0})).bytes(),
         1, 1, 2, 2, 4},
        {"103 fallback",
         Page(103).byte(23).pair(3, 3).pair(4, 4).shortString("Nope").shortString("TestP").mb(6)
             .raw(bytesOf({0, 0, 0, 0})).bytes(),
         3, 3, 4, 4, 6},
        {"99", Page(99).byte(23).pair(3, 4).pair(5, 6).shortString("TestP").shortString("").raw(bytesOf({0, 0, 0, 0}))
             .bytes(),
         3, 4, 5, 6, 0},
    };
    for (const Row &row : rows) {
        OB_DeleteAllObjects();
        std::string out;
        EXPECT_EQ(load(row.bytes, &out), 0) << row.what << out;
        ASSERT_EQ(OB_HowManyObjects(), 1) << row.what << out;
        const VadObject *o = OB_Get_Pointer(0);
        EXPECT_EQ(o->x, row.x) << row.what;
        EXPECT_EQ(o->y, row.y) << row.what;
        EXPECT_EQ(o->width, row.width) << row.what;
        EXPECT_EQ(o->height, row.height) << row.what;
        EXPECT_EQ(o->plcId, row.plc) << row.what;
    }
}

TEST_F(VadReader, PainterHeaderFaults) {
    // A bad painter costs at most itself: the load still answers 0 and the painter after it is
    // created. Flag bit 1 adds the length of the painter's own data, which lets the reader pass
    // over "abc" behind the unknown type 17. A PLC-ID of -1 is reported, but that object is still
    // made.
    struct Row {
        const char *what;
        std::string bytes;
        int objects;
        std::string out;
    } rows[] = {
        {"type 17", Page().byte(23).mb(0x03).pair(1, 2).pair(3, 4).mb(17).mb(3).raw("abc").painter(0, 0, 1, 1).end().bytes(),
         1, "Unknown PLC-ID: 17\nUnknown painter at (1, 2, 3, 4) !\n \n"},
        {"plc -1", Page().byte(23).mb(0x0C).utf("TestP").mb(-1).end().bytes(), 1,
         "Error: Invalid PLC-ID: -1, for \"TestP\"!\n"},
        {"flags -1", Page().byte(23).mb(-1).painter(0, 0, 1, 1).end().bytes(), 1, ""},
        {"type -1", Page().byte(23).mb(0x00).mb(-1).painter(0, 0, 1, 1).end().bytes(), 1, ""},
        {"extras fail", Page().byte(23).mb(0x48).utf("TestP").mb(1).mb(0).painter(0, 0, 1, 1).end().bytes(), 1, ""},
        {"unregistered, no length", Page().byte(23).mb(0x08).utf("XMoireP").painter(0, 0, 1, 1).end().bytes(), 1,
         "Unknown painter at (0, 0, 10, 10) !\n XMoireP\n"},
    };
    for (const Row &row : rows) {
        OB_DeleteAllObjects();
        std::string out;
        EXPECT_EQ(load(row.bytes, &out), 0) << row.what;
        EXPECT_EQ(OB_HowManyObjects(), row.objects) << row.what;
        EXPECT_EQ(out, row.out) << row.what;
    }
    // A class name of 40 bytes is cut to 31.
    std::string seen;
    // The page's 40 letters are cut to 31 and so match this registration. Registration itself does
    // not cut: a name of 32, an empty name or a null loader is refused with 0.
    PA_registerPainterLoader(std::string(31, 'C').c_str(), vadtest::testPainterLoader);
    OB_DeleteAllObjects();
    EXPECT_EQ(load(Page().painter(0, 0, 1, 1, std::string(40, 'C')).end().bytes()), 0);
    EXPECT_EQ(OB_HowManyObjects(), 1);
    EXPECT_EQ(PA_registerPainterLoader(std::string(32, 'C').c_str(), vadtest::testPainterLoader), 0);
    EXPECT_EQ(PA_registerPainterLoader("", vadtest::testPainterLoader), 0);
    EXPECT_EQ(PA_registerPainterLoader("X", nullptr), 0);
}

TEST_F(VadReader, Layers) {
    // Builds a page with two painters, at objectX and objectX + 1, so the x values tell later
    // which page an object came from. Element 27 names a layer, kind 1 for background and 0 for
    // foreground; an empty argument leaves the element out.
    auto pageWith = [](int objectX, const std::string &background, const std::string &foreground) {
        Page page;
        if (!background.empty()) page.byte(27).byte(1).utf(background);
        if (!foreground.empty()) page.byte(27).byte(0).utf(foreground);
        page.painter(objectX, 0, 1, 1).painter(objectX + 1, 0, 1, 1);
        return page.end().bytes();
    };
    lvltest::fakeSetFile("b1.vad", pageWith(10, "b2.VAD", ""));
    lvltest::fakeSetFile("b2.VAD", pageWith(20, "b3.vad", ""));
    lvltest::fakeSetFile("b3.vad", pageWith(30, "", ""));
    lvltest::fakeSetFile("f.vad", pageWith(40, "", ""));
    // Loading the page only records the layer names; the layers themselves come with
    // PA_LoadLayerVadIfAny, which therefore has to run afterwards.
    ASSERT_EQ(load(pageWith(0, "b1.vad", "f.vad")), 0);
    std::string out;
    {
        srvtest::CaptureFd capture(1);
        PA_LoadLayerVadIfAny();
        out = capture.finish();
    }
    EXPECT_EQ(out, "");
    // Drawing order, deepest background first: b3, b2, b1, then the page's own 0 and 1, then the
    // foreground. Three background pages of two painters give the count of 6 below. Objects move
    // up when a background goes in before them, so each index must be renumbered to its new place.
    const int want[] = {30, 31, 20, 21, 10, 11, 0, 1, 40, 41};
    ASSERT_EQ(OB_HowManyObjects(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(OB_Get_Pointer(static_cast<int16_t>(i))->x, want[i]) << i;
        EXPECT_EQ(OB_Get_Pointer(static_cast<int16_t>(i))->index, i);
    }
    EXPECT_EQ(bckgndElements, 6);
    EXPECT_EQ(frgndElements, 2);
    EXPECT_EQ(loadingLayerVad, 0);
    EXPECT_EQ(BackgroundVadName[0], '\0');
    EXPECT_EQ(ForegroundVadName[0], '\0');

    // A page that is its own background: five levels, one line.
    OB_DeleteAllObjects();
    lvltest::fakeSetFile("self.vad", pageWith(0, "self.vad", ""));
    ASSERT_EQ(load(pageWith(0, "self.vad", "")), 0);
    {
        srvtest::CaptureFd capture(1);
        PA_LoadLayerVadIfAny();
        out = capture.finish();
    }
    EXPECT_EQ(out, "Max background level reached, 5\n");
    // Five levels of two painters plus the page's own two are 12. The limit is what ends the
    // recursion.
    EXPECT_EQ(OB_HowManyObjects(), 12);
    // Names that are no pages load nothing.
    OB_DeleteAllObjects();
    // The file exists under this very name, so it is the lack of the page extension that keeps it
    // from loading, not a missing file. The mixed b2.VAD above shows that the case of the
    // extension does not matter.
    lvltest::fakeSetFile("b1", pageWith(10, "", ""));
    ASSERT_EQ(load(pageWith(0, "b1", "b1")), 0);
    PA_LoadLayerVadIfAny();
    EXPECT_EQ(OB_HowManyObjects(), 2);
    // Layer names keep 259 bytes; kinds other than 0 and 1 are skipped.
    ASSERT_EQ(load(Page().byte(27).byte(1).utf(std::string(300, 'n')).byte(27).byte(7).utf("x.vad").end().bytes()),
              0);
    EXPECT_EQ(std::string(BackgroundVadName), std::string(259, 'n'));
    EXPECT_EQ(ForegroundVadName[0], '\0');
    PA_clearView();
}

TEST_F(VadReader, InfoRecords) {
    VadInfo info;
    // The high bit of the type byte says that an index follows the value: 0x81 is type 1 with an
    // index, here 7. Type 11 below has the bit clear and carries just three colour bytes.
    int h = open(Page().mb(0).byte(0x81).utf("PPO1").mb(7).bytes().substr(1));
    EXPECT_EQ(loadInfoFromFile(h, &info), 1);
    Korvid_fileClose(h);
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.index, 7);
    EXPECT_STREQ(info.value.text, "PPO1");
    h = open(Page().mb(0).byte(11).rgb(1, 2, 3).bytes().substr(1));
    EXPECT_EQ(loadInfoFromFile(h, &info), 1);
    Korvid_fileClose(h);
    EXPECT_EQ(getColorInfo(&info), 0x030201u);
    // Version 100 without PLC-ID: type 0 carries no value.
    PLCId = 0;
    h = open(Page().mb(0).byte(0).byte('Z').bytes().substr(1), 100);
    EXPECT_EQ(loadInfoFromFile(h, &info), 1);
    EXPECT_EQ(Korvid_fileGetc(h), 'Z');
    Korvid_fileClose(h);
    // Version 104: the index is a four-byte integer, dropped.
    h = open(Page().mb(0).byte(0x83).utf("s").raw(bytesOf({0, 0, 0, 9})).byte('Z').bytes().substr(1), 104);
    EXPECT_EQ(loadInfoFromFile(h, &info), 1);
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(Korvid_fileGetc(h), 'Z');
    Korvid_fileClose(h);
    // Cut short.
    h = open(Page().mb(0).byte(11).byte(1).bytes().substr(1));
    EXPECT_EQ(loadInfoFromFile(h, &info), 0);
    Korvid_fileClose(h);
}

// Every prefix and every single-byte change of a page: an answer, never a
// crash; the other inputs of the bad-input list too.
TEST_F(VadReader, DamagedPages) {
    Page page;
    // One page mixes many element kinds, so that the cuts and changes below land inside counts,
    // strings, colours, groups, fonts and painter headers alike.
    page.byte(16).pair(640, 480).byte(22).rgb(1, 2, 3).byte(27).byte(1).utf("none.vad").byte(20).pair(0, 0)
        .pair(1, 1).raw("abcdefgh").pair(0, 0).pair(1, 1).painter(1, 2, 3, 4).byte(21).byte(32).mb(0x51).mb(12)
        .utf("Arial").mb(1).mb(3).mb(2).raw("ab").byte(23).mb(0x07).pair(1, 1).pair(2, 2).mb(0).utf("TestP").mb(1).mb(0)
        .painter(5, 5, 5, 5).end();
    const std::string &bytes = page.bytes();
    std::string out;
    // The undamaged page has to load first; otherwise the failures expected below would prove
    // nothing.
    ASSERT_EQ(load(bytes, &out), 0) << out;
    ASSERT_EQ(OB_HowManyObjects(), 3);
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A failed load can leave the painters it read before the damage, so objects and MU state
        // are cleared before each attempt.
        OB_DeleteAllObjects();
        MU_init();
        // A 105 page without its complete end record is never accepted, which is why even the
        // prefix lacking a single byte must fail.
        EXPECT_EQ(load(bytes.substr(0, n)), -1) << n;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        // These values sit at the edges of the integer encoding: 0x7F is the largest single byte,
        // 0x80, 0xC0 and 0xF0 begin forms of two, three and five bytes, and 0xFF is -1. Put over a
        // length or count, they make the reader expect far more or less than is there.
        for (int v : {0x00, 0x7F, 0x80, 0xC0, 0xF0, 0xFF}) {
            std::string changed = bytes;
            changed[i] = static_cast<char>(v);
            OB_DeleteAllObjects();
            MU_init();
            const int answer = load(changed);
            // Both answers are right, because some changes leave a valid page, such as another
            // value in a colour byte.
            EXPECT_TRUE(answer == 0 || answer == -1) << i << " " << v;
        }
    }
    OB_DeleteAllObjects();
    MU_init();
    // The count says 65535 points but none follow, so the reader must stop at the file end. The
    // unused layer kind after it has a 300-byte name that must be passed over whole for the load
    // to succeed.
    EXPECT_EQ(load(Page().byte(9).raw(bytesOf({0, 0, 0xFF, 0xFF})).end().bytes()), -1);
    EXPECT_EQ(load(Page().byte(27).byte(7).utf(std::string(300, 'x')).end().bytes()), 0);
}
