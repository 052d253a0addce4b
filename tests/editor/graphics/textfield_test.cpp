// The text field's formatting and scaling helpers.
#include "editor/graphics/textfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests the text field from its helpers up to the whole painter. The first two tests call the
// formatting and scaling functions directly. The rest load fields from pages, send them messages
// and look at three places: the text handed to the drawing seam, the containers that the keypad
// and the field exchange values through, and the field's own record. A value travels from its
// source through gain, offset and format to the screen, and back through the keypad or in-place
// editing to the source. Much of this state is global, so the fixture resets it around each test,
// and table rows reset the reader before loading a page.
std::string formatted(const char *format, const char *value, int size = 256, int *answer = nullptr) {
    char out[256] = "untouched";
    const int a = TF_format(out, size, format, value);
    if (answer != nullptr) *answer = a;
    return out;
}

// TF_applyGainOffset rewrites its text in place, so the literal is first copied into a writable
// buffer.
std::string scaled(const char *text, double gain, double offset) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    TF_applyGainOffset(buffer, gain, offset);
    return buffer;
}

} // namespace

TEST(TextField, FormatsThroughTheCheckedFormatter) {
    int answer = 0;
    EXPECT_EQ(formatted("%5.1f", "3.14159", 256, &answer), "  3.1");
    EXPECT_EQ(answer, 1);
    // The value counts seconds in UTC: 3600 is one hour after midnight, whatever the time zone of
    // the machine.
    EXPECT_EQ(formatted("Time %tu%H:%M", "3600", 256, &answer), "Time 01:00");
    EXPECT_EQ(answer, 1);
    // Each of these would make printf use an argument that a single value cannot supply: %n a
    // pointer to write through, the second %s another string, the star a width. A refusal answers
    // 0 and leaves the output buffer as it was.
    for (const char *refused : {"%n", "%s%s", "%*d"}) {
        EXPECT_EQ(formatted(refused, "5", 256, &answer), "untouched") << refused;
        EXPECT_EQ(answer, 0) << refused;
    }
    // Size 8 leaves room for 7 characters. "Time " takes 5 of them and the time needs 8, so the
    // time is dropped whole and not cut in the middle. Plain text is cut instead: size 6 keeps 5
    // characters.
    EXPECT_EQ(formatted("Time %tu%H:%M:%S", "3600", 8), "Time ") << "a time that does not fit is left out";
    EXPECT_EQ(formatted("A long prefix %tu%H", "0", 6), "A lon");
    // Value and output may be the same buffer, so the formatter must not overwrite the value
    // before it has read it.
    char same[256] = "abc";
    EXPECT_EQ(TF_format(same, sizeof same, "[%s]", same), 1);
    EXPECT_STREQ(same, "[abc]");
    EXPECT_EQ(formatted("%d", "nan"), "untouched");
}

// The result is gain times the number plus offset: 2 * 10 + 5 = 25. Text that is no finite number
// stays as it is, and so does a number whose product overflows, as 1e308 * 1e308 does. Leading
// blanks are accepted, and -1.5 * 2 prints as -3 without decimals.
TEST(TextField, GainAndOffsetScaleNumbersOnly) {
    EXPECT_EQ(scaled("2", 10, 5), "25");
    EXPECT_EQ(scaled(" -1.5", 2, 0), "-3");
    EXPECT_EQ(scaled("abc", 10, 5), "abc");
    EXPECT_EQ(scaled("nan", 10, 5), "nan");
    EXPECT_EQ(scaled("inf", 10, 5), "inf");
    EXPECT_EQ(scaled("1e308", 1e308, 0), "1e308") << "a result beyond double stays";
}

// --- The painter, read from pages made with the VAD writer --------------------------------------

#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv_styled.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_vm.h"
#include "../editor_test_util.h"
#include "../../server/child_test.h"
#include "painter_test_util.h"

#include <functional>

using namespace ptest;
using rastertest::Canvas;
using rastertest::kFill;

namespace {

// These are repaint kinds, apart from kEdit, which is the code of an action.
constexpr int kSource = 5, kLineStyle = 92, kFormat = 67, kTcrFormat = 80, kMin = 81, kMax = 82, kUnit = 83,
              kGain = 94, kOffset = 95, kEditFrame = 44, kEdit = 3;
// The tests' coordinates rest on this box: it spans columns 10 to 89 and rows 10 to 29, so the
// default message point 15,15 lies inside and 200,200 outside.
const Box kBox{10, 10, 80, 20, true, true, 1};

Painter field(std::vector<Rep> repaints, std::vector<Act> actions = {}, std::vector<const char *> fkeys = {},
              Box box = kBox) {
    return Painter{5, box, std::move(actions), std::move(repaints), std::move(fkeys)};
}
Rep always(int kind, const char *text, int type = VT_STRING) { return Rep{kind, type, text}; }
// Names the field's source. With the default type the name is a container whose value is shown;
// with VT_STRING the text itself would be the content.
Rep shows(const char *name = "v", int type = VT_CO) { return Rep{kSource, type, name}; }
// The field's edit action: opens the keypad on a release.
Act edit(int trigger = 1) { return Act{trigger, kEdit, VadDest{"", VT_STRING}, VadSource{"", VT_STRING}}; }

// Takes the length of each character from its lead byte and wants that many bytes, all but the
// first being continuation bytes. A cut through the middle of a character fails, either at the end
// of the string or at the next lead byte. For example, C2 alone at the end wants 2 bytes and finds
// 1.
bool validUtf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

class TextFieldPainter : public PainterTest {
  protected:
    // The base class sets up first, then the globals that the keypad and the limits use are
    // emptied. Keys still waiting from an earlier test are taken out, since
    // EnterKeyOfTheFunctionKeys checks exactly which key comes next.
    void SetUp() override {
        PainterTest::SetUp();
        HT_isInitialized = 1;
        TCR_reset();
        keyPadTcrFormat[0] = keyPadTcrMinValue[0] = keyPadTcrMaxValue[0] = '\0';
        useKeypadTcrGainOffset = 0;
        enterHitMsg[0] = '\0';
        g_keyUpDown = 0;
        while (takeKey() != "") {
        }
    }
    // Undoes the modes, debug levels and layer flag that a test may have set, also when an
    // assertion ended it early.
    void TearDown() override {
        Pevrix.show_selection = Pevrix.full_redraw = 0;
        Pevrix.codesysMode = 0;
        Pevrix.debug_level = 0;
        g_verbose = 0;
        g_keyUpDown = 0;
        PA_isFgnd = 0;
        TCR_reset();
        HT_isInitialized = 0;
        PainterTest::TearDown();
    }
    // The cast relies on the object being a text field; no check is made here, so a test must have
    // loaded one at that index.
    static TextFieldObject *record(int16_t index = 0) {
        return reinterpret_cast<TextFieldObject *>(OB_Get_Pointer(index));
    }
    // Always addresses object 0. The point is handed over as an address, so it has to live until
    // OB_SendMessage returns, which it does as a local.
    static int32_t send(uint32_t message, int x = 15, int y = 15, intptr_t wparam = 0) {
        const int16_t point[2] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
        return OB_SendMessage(0, message, wparam, reinterpret_cast<intptr_t>(point));
    }
    static int32_t sendName(uint32_t message, const char *name) {
        return OB_SendMessage(0, message, 0, reinterpret_cast<intptr_t>(name));
    }
    // The text the last draw handed to the text seam.
    static std::string drawn() {
        // The canvas exists during the draw and is gone afterwards, so callers get the text and
        // not the pixels. The seam lists are emptied first, so that a field which draws nothing
        // reports "(nothing)" and not the text of an earlier draw.
        Canvas canvas(100, 40);
        g_seamTexts.clear();
        g_seamCalls.clear();
        send(OBM_DRAW);
        return g_seamTexts.empty() ? "(nothing)" : g_seamTexts.back();
    }
    // Takes one key from the queue and returns it as its source, a blank, and its name or code,
    // such as "3 F5". An empty string means that no key was waiting.
    static std::string takeKey() {
        const char *name = nullptr;
        int source = -1;
        const int code = GetPressedKey(&name, &source);
        if (code < 0) return "";
        return std::to_string(source) + " " + (code == 0 && name != nullptr ? std::string(name) : std::to_string(code));
    }
    // Goes through the faked file system. A failed ASSERT_EQ leaves this helper but not the
    // calling test, which then runs on without the record.
    static void loadTcr(const std::string &text) {
        lvltest::fakeSetFile("t.tcr", text);
        ASSERT_EQ(TCR_parseTcrFile("t.tcr"), 0);
    }
    void pressAndRelease() {
        send(OBM_PRESS);
        send(OBM_RELEASE);
    }
};

// --- Display ---------------------------------------------------------------------------------

TEST_F(TextFieldPainter, ShowsTheSourceFormatted) {
    // The shown text holds 255 bytes at most. After 254 letters the blank before the unit still
    // fits, but the degree sign needs two bytes, so the unit is dropped whole.
    const std::string longA(254, 'a');
    // The format is 300 bytes long and is cut to 255: "%d" and 253 letters. Printing 7 for the two
    // bytes of "%d" then gives 254 bytes.
    const std::string longFormat = "%d" + std::string(298, 'y');
    struct Row {
        const char *name;
        std::string value;
        std::vector<Rep> repaints;
        std::string want;
    };
    // An unusable gain or offset counts as if it were not there, while the other still works: with
    // a gain of 1e999 and an offset of 1, the value 2 gives 3.
    const std::vector<Row> rows = {
        {"printf format", "3.14159", {shows(), always(kFormat, "%5.1f")}, "  3.1"},
        {"UTC time format", "3600", {shows(), always(kFormat, "Time %tu%H:%M")}, "Time 01:00"},
        {"gain and offset", "2", {shows(), always(kGain, "10"), always(kOffset, "5")}, "25"},
        {"a refused format shows the raw value", "7", {shows(), always(kFormat, "%n")}, "7"},
        {"two conversions are refused", "7", {shows(), always(kFormat, "%s%s")}, "7"},
        {"a unit cut on a character boundary", longA, {shows(), always(kUnit, "\xC2\xB0" "C")}, longA + " "},
        {"a gain of nan is no number", "2", {shows(), always(kGain, "nan")}, "2"},
        {"a gain of 1e999 is no number", "2", {shows(), always(kGain, "1e999"), always(kOffset, "1")}, "3"},
        {"an offset of abc is no number", "2", {shows(), always(kGain, "3"), always(kOffset, "abc")}, "6"},
        {"a 300-byte format is cut, not overrun", "7", {shows(), always(kFormat, longFormat.c_str())},
         "7" + std::string(253, 'y')},
        {"no source shows nothing", "2", {always(kFormat, "%d")}, "(nothing)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vadtest::resetReaderState();
        // The value is written before the page is loaded and drawn, so the first draw already
        // finds it.
        HT_writeContainer("v", row.value.c_str());
        ASSERT_EQ(loadPage({field(row.repaints)}), 0);
        const std::string text = drawn();
        EXPECT_EQ(text, row.want);
        EXPECT_LE(text.size(), 255u);
        EXPECT_TRUE(validUtf8(text));
    }
    // A password container shows one star per byte; its value stays.
    vadtest::resetReaderState();
    // The stars are made for the display alone; the container must still hold the real text after
    // the draw.
    HT_writeContainer("pw", "abc");
    ASSERT_EQ(loadPage({field({shows("pw", VT_PASSWORDCONTAINER)})}), 0);
    EXPECT_EQ(drawn(), "***");
    EXPECT_EQ(co("pw"), "abc");
}

TEST_F(TextFieldPainter, ShowsPpoUnitsAndHidesPasswords) {
    // Runs in a child process, so that the data server state set up here does not reach the other
    // tests.
    srvtest::runTestInChild([&] {
        lvltest::InFolder folder;
        DS_Initialize();
        HT_isInitialized = 1;
        // The last field of the record is the unit, which the display puts after the value with a
        // blank: "3.2 bar".
        loadTcr("T;T;0;100;float;bar\n");
        RW_writeSource("3.2", "T", VT_PPO);
        RW_writeSource("secret", "S", VT_PASSWORDPPO);
        vadtest::resetReaderState();
        ASSERT_EQ(loadPage({field({shows("T", VT_PPO)})}), 0);
        EXPECT_EQ(drawn(), "3.2 bar");
        vadtest::resetReaderState();
        // A password PPO shows four stars for the six letters of its value, so unlike a password
        // container it does not give the length away.
        ASSERT_EQ(loadPage({field({shows("S", VT_PASSWORDPPO)})}), 0);
        EXPECT_EQ(drawn(), "****");
    });
}

TEST_F(TextFieldPainter, TextLayout) {
    struct Row {
        const char *name;
        std::vector<Rep> repaints;
        int codesysMode;
        std::string want;
    };
    // On the box 10,10,80,20 the edit frame insets the text by 3 columns and 2 rows on each side,
    // giving a width of 80 - 6 = 74 and a height of 20 - 4 = 16. Without it the inset is 2 and 1,
    // and in CODESYS mode 2 it is 1 and 1.
    const std::vector<Row> rows = {
        {"edit frame", {shows(), always(kEditFrame, "1")}, 0, "G_DrawText(\"x\",13,12,74,16,"},
        {"no edit frame", {shows()}, 0, "G_DrawText(\"x\",12,11,76,18,"},
        {"no edit frame in CODESYS mode 2", {shows()}, 2, "G_DrawText(\"x\",11,11,78,18,"},
    };
    HT_writeContainer("v", "x");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vadtest::resetReaderState();
        Pevrix.codesysMode = row.codesysMode;
        ASSERT_EQ(loadPage({field(row.repaints)}), 0);
        drawn();
        ASSERT_FALSE(g_seamCalls.empty());
        // rfind with position 0 tests for a prefix, so the arguments after the rectangle are left
        // open.
        EXPECT_EQ(g_seamCalls.back().rfind(row.want, 0), 0u) << g_seamCalls.back();
        Pevrix.codesysMode = 0;
    }
}

TEST_F(TextFieldPainter, FocusFillAndFrame) {
    HT_writeContainer("v", "x");
    ASSERT_EQ(loadPage({field({shows()}, {edit()})}), 0);
    Pevrix.show_selection = 1;
    Canvas want(100, 40);
    // Paints the expected picture by hand: the fill inside the one-pixel frame, the frame, and a
    // focus rectangle 4 pixels inside the box. Its pixels are copied out before the second canvas
    // is made for the field itself.
    G_FillRect(11, 11, 78, 18, 0x00FF00);
    G_DrawRect2(10, 10, 80, 20, L, 0, 1);
    G_DrawRect2(14, 14, 72, 12, L, 2, 1);
    std::vector<Color> reference;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) reference.push_back(want.at(x, y));
    send(OBM_GAIN_FOCUS);
    Canvas canvas(100, 40);
    send(OBM_DRAW);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (canvas.at(x, y) != reference[static_cast<size_t>(y) * 100 + x] && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << "," << y << ") is " << std::hex << canvas.at(x, y);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(record()->painter.condWord & 0x8000, 0x8000) << "the focus under key navigation";
}

TEST_F(TextFieldPainter, ConditionWord) {
    // The conditions are given c_str() pointers, so the strings are kept static and outlive the
    // page built from them.
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 16; ++i) out.push_back(std::to_string(i));
        return out;
    }();
    std::vector<Rep> sixteen;
    // Repaint i holds when "sel" equals i, so exactly one of the sixteen holds at a time and its
    // bit shows alone in the word.
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(Rep{kLineStyle, VT_STRING, "0", Cond{1, "sel", numbers[i].c_str()}});
    ASSERT_EQ(loadPage({field(sixteen, {edit()})}), 0);
    // Bit 15 is kept for the focus, so repaint 0 lands in bit 14 (0x4000) and repaint 13 in bit 1.
    // Fifteen bits cannot hold sixteen repaints, and the last two share bit 0.
    for (const auto &[k, word] : std::vector<std::pair<int, int>>{{0, 0x4000}, {13, 0x0002}, {14, 1}, {15, 1}}) {
        HT_writeContainer("sel", std::to_string(k).c_str());
        drawn();
        EXPECT_EQ(record()->painter.condWord, word) << k;
    }
    Pevrix.show_selection = 1;
    send(OBM_GAIN_FOCUS);
    drawn();
    // "sel" is still 15 from the loop, which gives bit 0, and the focus adds 0x8000.
    EXPECT_EQ(record()->painter.condWord, 0x8001);
}

// --- Keypad ----------------------------------------------------------------------------------

TEST_F(TextFieldPainter, KeypadOpensScaledAndWritesBack) {
    HT_writeContainer("v", "2");
    HT_writeContainer("_KEYPADNAME", "keypad.vad");
    // The keypad shows the scaled value, 2 * 10 + 5 = 25. On the way back the steps are undone in
    // reverse order: (35 - 5) / 10 = 3 goes to the container.
    ASSERT_EQ(loadPage({field({shows(), always(kGain, "10"), always(kOffset, "5")}, {edit()})}), 0);
    EXPECT_EQ(send(OBM_PRESS), 0);
    EXPECT_EQ(send(OBM_RELEASE), 0);
    EXPECT_EQ(co("_KEYPAD"), "25");
    EXPECT_EQ(co("_KEYPADORG"), "25");
    EXPECT_EQ(co("_KEYPOS"), "0");
    EXPECT_EQ(co("_KEYPAD_TF_FOCUS"), "0");
    // The edited field is known by its object index, here 0 as it is the page's first object.
    EXPECT_EQ(co("LV_EditObjId"), "0");
    EXPECT_EQ(record()->object.focus, 1);
    EXPECT_STREQ(keyPadDestinationName, "v");
    TF_SetValueFromKeyPad("35");
    EXPECT_EQ(co("v"), "3") << "gain and offset removed";
    // A release outside the box opens nothing.
    EXPECT_EQ(send(OBM_RELEASE, 200, 200), -1);
}

TEST_F(TextFieldPainter, KeypadPageAndLimits) {
    struct Row {
        const char *name;
        std::vector<Rep> repaints;
        int codesysMode;
        const char *page, *min, *max;
    };
    HT_writeContainer("_KEYPADNAME", "keypad.vad");
    const std::vector<Row> rows = {
        {"a string format opens the text keypad", {shows(), always(kTcrFormat, "string")}, 0, "alphapad.vad", "", ""},
        {"limits of the repaints", {shows(), always(kMin, "1"), always(kMax, "9")}, 0, "keypad.vad", "1", "9"},
        {"a string format in CODESYS mode 2 has no limits",
         {shows(), always(kTcrFormat, "STRING"), always(kMin, "1"), always(kMax, "9")}, 2, "alphapad.vad", "", ""},
        {"a page of the field's own", {shows(), Rep{72, VT_STRING, "mypad.vad"}}, 0, "mypad.vad", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vadtest::resetReaderState();
        Pevrix.codesysMode = row.codesysMode;
        ASSERT_EQ(loadPage({field(row.repaints, {edit()})}), 0);
        // Emptied before each press, so that a page name left by the row before cannot pass for
        // this row's.
        HT_writeContainer("_KEYPAD_OPEN", "");
        pressAndRelease();
        EXPECT_EQ(co("_KEYPAD_OPEN"), row.page);
        EXPECT_EQ(co("_KEYPAD_MIN"), row.min);
        EXPECT_EQ(co("_KEYPAD_MAX"), row.max);
        Pevrix.codesysMode = 0;
    }
    // Limits judge the keypad's result: out of range writes nothing.
    vadtest::resetReaderState();
    HT_writeContainer("v", "1");
    // The limits are 0 and 50, so 60 is refused and the 1 stays. The 40 that follows is written
    // without another press, which shows that a refusal does not end the link between keypad and
    // field.
    ASSERT_EQ(loadPage({field({shows(), always(kTcrFormat, "int"), always(kMin, "0"), always(kMax, "50")},
                              {edit()})}),
              0);
    pressAndRelease();
    {
        // Captures standard output while the value is refused, to keep any message out of the test
        // log.
        srvtest::CaptureFd quiet(1);
        TF_SetValueFromKeyPad("60");
        quiet.finish();
    }
    EXPECT_EQ(co("v"), "1");
    TF_SetValueFromKeyPad("40");
    EXPECT_EQ(co("v"), "40");
    // A keypad text of 300 bytes is cut, never overrun.
    vadtest::resetReaderState();
    ASSERT_EQ(loadPage({field({shows()}, {edit()})}), 0);
    pressAndRelease();
    // The value buffer keeps 255 bytes, so 45 of the 300 digits are dropped.
    TF_SetValueFromKeyPad(std::string(300, '7').c_str());
    EXPECT_EQ(co("v"), std::string(255, '7'));
}

TEST_F(TextFieldPainter, KeypadLimitsOfTheTcrRecord) {
    srvtest::runTestInChild([&] {
        lvltest::InFolder folder;
        DS_Initialize();
        HT_isInitialized = 1;
        // The record brings the limits 0 and 100. The field repaints only the minimum, so each
        // limit has to be looked up by itself: 10 from the repaint, 100 from the record.
        loadTcr("T;T;0;100;int;u\n");
        RW_writeSource("5", "T", VT_PPO);
        vadtest::resetReaderState();
        ASSERT_EQ(loadPage({field({shows("T", VT_PPO), always(kMin, "10")}, {edit()})}), 0);
        pressAndRelease();
        EXPECT_EQ(co("_KEYPAD_MIN"), "10") << "the repaint wins";
        EXPECT_EQ(co("_KEYPAD_MAX"), "100") << "the record's";
    });
}

TEST_F(TextFieldPainter, PasswordsNeverReachTheKeypadOrTheLog) {
    HT_writeContainer("pw", "hidden");
    ASSERT_EQ(loadPage({field({shows("pw", VT_PASSWORDCONTAINER)}, {edit()})}), 0);
    // The keypad starts empty for a password field, because its containers could be shown by any
    // page.
    pressAndRelease();
    EXPECT_EQ(co("_KEYPAD"), "");
    EXPECT_EQ(co("_KEYPADORG"), "");
    // Logging is switched on in full; with it off, the missing password in the output would prove
    // nothing. The "TF Write" line is required for the same reason.
    Pevrix.debug_level = 2;
    g_verbose = 1;
    srvtest::CaptureFd capture(1);
    drawn();
    TF_SetValueFromKeyPad("topsecret");
    const std::string out = capture.finish();
    g_verbose = 0;
    Pevrix.debug_level = 0;
    EXPECT_NE(out.find("TF Write: \"****\""), std::string::npos) << out;
    EXPECT_EQ(out.find("topsecret"), std::string::npos) << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
    // The masking concerns the log alone: the container receives the text as typed.
    EXPECT_EQ(co("pw"), "topsecret");
}

TEST_F(TextFieldPainter, EnterKeyOfTheFunctionKeys) {
    HT_writeContainer("_KEYPADNAME", "keypad.vad");
    for (const char *close : {"-1", "0"}) {
        SCOPED_TRACE(close);
        vadtest::resetReaderState();
        // The release stores what follows "ENTER=" as the key to send once the keypad closes.
        ASSERT_EQ(loadPage({field({shows()}, {edit()}, {"F1", "ENTER=F5"})}), 0);
        pressAndRelease();
        EXPECT_STREQ(enterHitMsg, "F5");
        HT_writeContainer("_KEYPADCLOSE", close);
        // Closing with -1 queues that key with source 3, while 0 queues nothing. The second take
        // shows that the key is sent a single time.
        EXPECT_EQ(takeKey(), std::strcmp(close, "-1") == 0 ? "3 F5" : "");
        EXPECT_EQ(takeKey(), "") << "once";
    }
    // A 300-byte key name stays within the message's size.
    vadtest::resetReaderState();
    const std::string longKey = "ENTER=" + std::string(300, 'k');
    ASSERT_EQ(loadPage({field({shows()}, {edit()}, {longKey.c_str()})}), 0);
    pressAndRelease();
    const std::string message = enterHitMsg;
    // The exact cut is left open: between 201 and 255 bytes, made up of the key name alone,
    // without the "ENTER=" before it.
    EXPECT_GT(message.size(), 200u);
    EXPECT_LE(message.size(), 255u);
    EXPECT_EQ(message, std::string(message.size(), 'k'));
}

// --- Keys ------------------------------------------------------------------------------------

TEST_F(TextFieldPainter, InPlaceEditing) {
    ASSERT_EQ(loadPage({field({shows()}, {edit()})}), 0);
    TextFieldObject *f = record();
    ASSERT_NE(f->text, nullptr);
    ASSERT_EQ(f->textSize, 256);
    // Focus and key navigation are both switched on, as the edit messages below are meant for a
    // field in that state.
    f->object.focus = 1;
    g_keyUpDown = 1;
    // Puts the field straight into an editing state. The whole buffer is zeroed first, so that no
    // byte of a longer text from the row before remains after the new one. The caret is a byte
    // offset, not a character count.
    const auto at = [&](const char *text, int caret) {
        std::memset(f->text, 0, 256);
        std::memcpy(f->text, text, std::strlen(text));
        f->caret = static_cast<int16_t>(caret);
        f->replace = 0;
    };
    struct Row {
        const char *name;
        const char *text;
        int caret;
        uint32_t message;
        int code;
        const char *want;
        int wantCaret;
    };
    // The euro sign is three bytes, so moving over it in "12€4" takes the caret from 2 to 5 or
    // back, and deleting it removes all three. Message 211 moves back and 210 forward. Code 5
    // toggles a leading minus and shifts the caret with the text. Incomplete characters must not
    // carry the caret beyond either end of the text.
    const std::vector<Row> rows = {
        {"Up over the euro sign", "12\xE2\x82\xAC" "4", 5, 211, 0, "12\xE2\x82\xAC" "4", 2},
        {"Down over the euro sign", "12\xE2\x82\xAC" "4", 2, 210, 0, "12\xE2\x82\xAC" "4", 5},
        {"Down stops at the end", "1\xE2", 1, 210, 0, "1\xE2", 2},
        {"Up after a stray continuation byte", "\x80" "1", 1, 211, 0, "\x80" "1", 0},
        {"sign off", "-12", 1, OBM_CHAR, 5, "12", 0},
        {"sign on", "12", 0, OBM_CHAR, 5, "-12", 1},
        {"sign on a letter", "a1", 0, OBM_CHAR, 5, "a1", 0},
        {"backspace of the euro sign", "12\xE2\x82\xAC" "4", 5, OBM_CHAR, 8, "124", 2},
        {"delete of the euro sign", "12\xE2\x82\xAC" "4", 2, OBM_CHAR, 127, "124", 2},
        {"delete of a lead byte at the end", "1\xE2", 1, OBM_CHAR, 127, "1", 1},
        {"insert", "14", 1, OBM_CHAR, 0x20AC, "1\xE2\x82\xAC" "4", 4},
        {"append", "1", 1, OBM_CHAR, '2', "12", 2},
        {"a caret past the text is clamped", "1", 40, OBM_CHAR, '2', "12", 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        at(row.text, row.caret);
        EXPECT_EQ(send(row.message, 0, 0, row.code), 0);
        EXPECT_STREQ(f->text, row.want);
        EXPECT_EQ(f->caret, row.wantCaret);
    }
    // 255 bytes plus a key, and a sign, leave the text as it is.
    const std::string full(255, '1');
    // The buffer has 256 bytes, so 255 digits and the terminator fill it. One more digit or a
    // minus sign has to be turned away.
    at(full.c_str(), 255);
    send(OBM_CHAR, 0, 0, '2');
    send(OBM_CHAR, 0, 0, 5);
    EXPECT_EQ(std::string(f->text), full);
    // The edited text goes to the field's own source when the focus leaves.
    HT_writeContainer("v", "old");
    // The keypad's destination is pointed elsewhere on purpose: text edited in place belongs to
    // the field's own source, and "elsewhere" must stay unwritten.
    safe_strncpy(keyPadDestinationName, "elsewhere", sizeof keyPadDestinationName);
    keyPadDestinationType = VT_CO;
    at("9", 1);
    send(OBM_CHAR, 0, 0, '8');
    EXPECT_EQ(f->modified, 1);
    send(OBM_LOST_FOCUS);
    EXPECT_EQ(co("v"), "98");
    EXPECT_EQ(co("elsewhere"), "(none)");
    // A caret of -1 means that no editing is under way.
    EXPECT_EQ(f->caret, -1);
    EXPECT_EQ(f->object.focus, 0);
}

TEST_F(TextFieldPainter, KeysOnAnIdleFieldRunItsActions) {
    // The second action leaves a trace in "trail", which shows that a key runs the whole action
    // list and not just the edit action.
    ASSERT_EQ(loadPage({field({shows()}, {edit(), Act{1, 16, VadDest{"trail", VT_CO}, VadSource{"up;", VT_STRING}}})}),
              0);
    HT_writeContainer("v", "7");
    drawn();
    TextFieldObject *f = record();
    f->object.focus = 1;
    g_keyUpDown = 1;
    HT_writeContainer("_KEYPAD_OPEN", "");
    // No caret has been set, so the digit does not go into the text. It runs the actions instead,
    // and the keypad opens with the current value 7.
    EXPECT_EQ(send(OBM_CHAR, 0, 0, '5'), 0);
    EXPECT_EQ(co("trail"), "up;");
    EXPECT_EQ(co("_KEYPAD"), "7") << "the keypad opened";
    EXPECT_STREQ(f->text, "7") << "the text is not changed";
    EXPECT_EQ(f->modified, 0);
    // A static field's text is never edited, whatever its caret.
    vadtest::resetReaderState();
    // A source given as plain text makes the field static. The caret is then forced to 1, to show
    // that the flag alone keeps keys out of the text.
    ASSERT_EQ(loadPage({field({always(kSource, "ab")}, {edit()})}), 0);
    f = record();
    ASSERT_NE(f->object.flags & TF_FLAG_STATIC, 0);
    f->object.focus = 1;
    f->caret = 1;
    send(OBM_CHAR, 0, 0, 'x');
    send(OBM_CHAR, 0, 0, 5);
    EXPECT_STREQ(f->text, "ab");
    EXPECT_EQ(f->modified, 0) << "nothing to write back";
    // Without focus a key is not the field's.
    f->object.focus = 0;
    // The answer -1 says that the key was not handled, while 0 above means that it was.
    EXPECT_EQ(send(OBM_CHAR, 0, 0, 'x'), -1);
}

TEST_F(TextFieldPainter, Messages) {
    // Object 0 is static and object 1 shows a container, so the same question gets a different
    // answer from each.
    ASSERT_EQ(loadPage({field({always(kSource, "static")}, {edit()}), field({shows()}, {edit()}, {"F2", "F3"})}), 0);
    EXPECT_EQ(OB_SendMessage(0, OBM_TAB_RANK, 0, 0), -1) << "a static field";
    EXPECT_EQ(OB_SendMessage(1, OBM_TAB_RANK, 0, 0), 1);
    g_keyUpDown = 1;
    OB_SendMessage(1, OBM_GAIN_FOCUS, 0, 0);
    EXPECT_EQ(OB_SendMessage(1, OBM_TAKES_KEY, 0, reinterpret_cast<intptr_t>("F2")), 1);
    // Being in the list is not enough: the first name is taken as a key, the second is not.
    EXPECT_EQ(OB_SendMessage(1, OBM_TAKES_KEY, 0, reinterpret_cast<intptr_t>("F3")), 0);
    EXPECT_EQ(OB_SendMessage(1, OBM_CLASS_CODE, 0, 0), 101);
    // The container names this very field as the one being edited; escape then resets it to -1.
    HT_writeContainer("LV_EditObjId", "1");
    OB_SendMessage(1, OBM_ESCAPE, 0, 0);
    EXPECT_EQ(co("LV_EditObjId"), "-1");
}

// --- Loading ---------------------------------------------------------------------------------

TEST_F(TextFieldPainter, FieldsThatOnlyDeclarePpos) {
    Painter declaring = field({shows("c", VT_CO)});
    // This mark says that the field is there to declare its source, and loading may drop such a
    // field again.
    declaring.plcId = '.';
    ASSERT_EQ(loadPage({}), 0);
    // The heap size of an empty page is the yardstick: after the field is dropped, the size must
    // match it exactly, so none of its memory may remain.
    const uint32_t empty = MU_getMyHeapSize();
    vadtest::resetReaderState();
    ASSERT_EQ(loadPage({declaring}), 0);
    EXPECT_EQ(OB_HowManyObjects(), 0) << "a container source declares no PPO";
    EXPECT_EQ(MU_getMyHeapSize(), empty);
    // On the foreground layer it stays.
    vadtest::resetReaderState();
    // The layer flag is raised just for the load; left at 1 it would change the loads that follow.
    PA_isFgnd = 1;
    ASSERT_EQ(loadPage({declaring}), 0);
    PA_isFgnd = 0;
    EXPECT_EQ(OB_HowManyObjects(), 1);
    // A PPO new to the list keeps it.
    vadtest::resetReaderState();
    Painter ppo = field({shows("fresh", VT_PPO)});
    ppo.plcId = '.';
    ASSERT_EQ(loadPage({ppo}), 0);
    EXPECT_EQ(OB_HowManyObjects(), 1);
    EXPECT_EQ(record()->object.notify, TF_notify);
}

// Saving and loading again must rebuild a working field: the same handler, both repaints and the
// action, and a draw that still finds the value 12 in its container.
TEST_F(TextFieldPainter, ASavedFieldComesBackAsAField) {
    HT_writeContainer("v", "12");
    ASSERT_EQ(loadPage({field({shows(), always(kFormat, "%d")}, {edit()})}), 0);
    ASSERT_EQ(VM_save("s.vad", 0, 0, "", ""), 1);
    vadtest::resetReaderState();
    srvtest::CaptureFd quiet(1);
    ASSERT_EQ(VM_loadVadFile("s.vad", 1, 0), 0);
    quiet.finish();
    ASSERT_EQ(OB_HowManyObjects(), 1);
    TextFieldObject *f = record();
    EXPECT_EQ(f->object.notify, TF_notify);
    EXPECT_EQ(f->painter.nRepaints, 2);
    EXPECT_EQ(f->painter.nActions, 1);
    EXPECT_EQ(drawn(), "12");
}

// An edit box is built by a call instead of read from a page, but it gets repaints of its own: the
// source, a hide and the keypad page.
TEST_F(TextFieldPainter, EditBox) {
    vadtest::resetReaderState();
    VadObject *box = TF_createEditBox(5, 6, 70, 20, VT_CO, "v", 1, 1);
    ASSERT_NE(box, nullptr);
    TextFieldObject *f = reinterpret_cast<TextFieldObject *>(box);
    EXPECT_EQ(box->plcId, 24);
    EXPECT_EQ(f->caret, -1);
    ASSERT_EQ(f->painter.nRepaints, 3);
    EXPECT_EQ(f->painter.repaints[0].kind, 5);
    EXPECT_STREQ(f->painter.repaints[0].source.value.text, "v");
    EXPECT_EQ(f->painter.repaints[1].kind, 2);
    EXPECT_EQ(f->painter.repaints[2].kind, 72);
    EXPECT_STREQ(f->painter.repaints[2].source.value.text, "alphapad.vad");
    EXPECT_EQ(drawn(), "(nothing)") << "hidden";
    HT_writeContainer("_KEYPAD_OPEN", "");
    // The action runs without a press or a point, so the keypad can be opened even though the box
    // is hidden and draws nothing.
    EXPECT_EQ(TF_executeAction(box, 1), 1);
    EXPECT_EQ(co("_KEYPAD_OPEN"), "alphapad.vad");
}

} // namespace
