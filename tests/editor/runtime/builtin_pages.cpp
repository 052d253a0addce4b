/*
 * Six dialog pages are built by calling the VAD writer's primitives in the order the page format
 * wants, and their bytes are then printed as C++ arrays. A maker writes the page header first and
 * then its painters, with colours and border settings ahead of the painter they apply to. The
 * writer holds the one open page as shared state, so the helpers pass no handle, and a count must
 * be followed by just as many items. generatePages opens, makes, closes, reads back and deletes
 * one page after another, and a failure gives an empty list instead of a partial one.
 */
#include "builtin_pages.h"

#include "editor/base/ramdisk.h"
#include "editor/runtime/codesysteqwriter.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace bptest {

namespace {

// Painter types and the PLC-IDs the converter gives their kinds.
enum : int { T_RECT = 1, T_LINE = 2, T_BUTTON = 3, T_TEXT = 5, T_EVENT = 6, T_VIEWER = 9 };
// The painter type alone does not fix the PLC-ID: T_TEXT goes out with P_TEXT for labels and with
// P_INPUT for fields.
enum : int { P_RECT = 20, P_BUTTON = 22, P_TEXT = 26, P_INPUT = 24, P_EVENT = 27, P_VIEWER = 28, P_LINE = 34 };
// Triggers and kinds the pages use.
enum : int { ON_RELEASE = 1, ON_SHOW = 2, CYCLIC = 4 };
// Buttons take their caption from R_SHOW, text fields and viewers their content from R_EDIT.
// R_HIDE is written with the constant "1", and its condition decides when it applies.
enum : int { R_SHOW = 1, R_HIDE = 2, R_EDIT = 5 };
enum : int { COMPARE_EQUAL = 1, COMPARE_DIFFERENT = 3, COMPARE_AT_LEAST = 5, COMPARE_AT_MOST = 7 };

// In each of these colours the three bytes are equal, so the byte order of Color makes no
// difference to them.
constexpr Color kGrey = 0xC0C0C0;
constexpr Color kDark = 0x808080;
constexpr Color kWhite = 0xFFFFFF;
constexpr Color kBlack = 0x000000;

// A repaint and the condition it holds under (no container: always).
struct Repaint {
    int kind;
    int type;
    // Borrowed, as are the other strings here: they have to live until repaint() has written them,
    // which is why alphapad can use short arrays local to its loop.
    const char *text;
    const char *whenContainer = nullptr;
    int comparison = COMPARE_EQUAL;
    // With these defaults, naming a container alone means "while the container equals 1".
    const char *value = "1";
};

// A WRITE of the source into the destination when released, with an
// optional parameter.
struct Write {
    VadDest destination;
    VadSource source;
    const char *parameter = nullptr;
    int trigger = ON_RELEASE;
};

void header(int width, int height) {
    VadHeader h;
    // Clearing also fills in the page size from the editor's settings, so the page's own size has
    // to be set after it.
    CODESYSTEQWRITER_clearVadHeader(&h);
    h.width = static_cast<int16_t>(width);
    h.height = static_cast<int16_t>(height);
    std::memset(h.background, 0xC0, 3);
    std::memset(h.fill, 0xFF, 3);
    std::strcpy(h.fontName, "Arial");
    h.fontSize = 12;
    h.border = 1;
    h.filled = 1;
    h.lineWidth = 1;
    CODESYSTEQWRITER_emitVadHeader(&h);
}

// The writer takes settings from a VadObject, so a temporary one carries them. Call this before
// the painter header: a loader copies the defaults that are current when its painter is read.
void attributes(Color fill, Color line, bool filled, bool border) {
    VadObject object;
    std::memset(&object, 0, sizeof object);
    object.fillColor = fill;
    object.lineColor = line;
    object.flags = static_cast<uint8_t>((filled ? OB_FLAG_FILLED : 0) | (border ? OB_FLAG_BORDER : 0));
    object.lineWidth = 1;
    CODESYSTEQWRITER_writeGlobalSettings(&object);
}

void repaint(const Repaint &r) {
    writeRepaintHeader(r.kind, r.type, r.text);
    // Condition code 4 means always and has no operands, so nothing follows it. Otherwise one
    // comparison is written, for example "LV_MBox.visible" different from the string "1"; the two
    // zeros are the negation flags of the operands.
    if (r.whenContainer == nullptr)
        writeConditionHeader(4);
    else
        writeCondition2(r.comparison, r.whenContainer, VT_CO, r.value, VT_STRING, 0, 0);
}

void write(const Write &w) {
    writeActionHeader(2, w.destination, w.source, w.trigger);
    if (w.parameter != nullptr) {
        const int type = VT_STRING;
        writeActionList(1, &type, &w.parameter);
    } else {
        // The zero count still has to go out, because the condition is read right after the
        // parameter list.
        writeActionList(0, nullptr, nullptr);
    }
    writeConditionHeader(4);
}

// One painter: header, the actions and repaints of its body, no function
// keys.
void painter(int type, int plcId, int x, int y, int width, int height, std::initializer_list<Write> writes,
             std::initializer_list<Repaint> repaints, const char *hiddenUnless) {
    writePainterHeader(type, plcId, x, y, width, height);
    // The body starts with its flag word 8, which the reader stores as the painter flags.
    writeMultibyte(8);
    writeMultibyte(0);
    writeMultibyte(static_cast<int>(writes.size()));
    for (const Write &w : writes) write(w);
    // The hiding repaint added below must be counted here: a label with its one text and a
    // hiddenUnless container announces 2.
    writeMultibyte(static_cast<int>(repaints.size()) + (hiddenUnless != nullptr ? 1 : 0));
    for (const Repaint &r : repaints) repaint(r);
    // Hides the painter while the container holds anything but "1", so the dialog shows it by
    // writing "1".
    if (hiddenUnless != nullptr) repaint({R_HIDE, VT_STRING, "1", hiddenUnless, COMPARE_DIFFERENT, "1"});
    writeMultibyte(0);
}

void rectangle(int x, int y, int width, int height, const char *hiddenUnless = nullptr) {
    attributes(kGrey, kBlack, true, true);
    painter(T_RECT, P_RECT, x, y, width, height, {}, {}, hiddenUnless);
}

void line(int x1, int y1, int x2, int y2, Color color, const char *hiddenUnless) {
    attributes(kWhite, color, false, false);
    // The box is the upper left corner with absolute lengths: (319,0) to (319,159) gives x 319, y
    // 0, width 0, height 159. The start point written after the body tells at which corner of that
    // box the line begins.
    const int x = x1 < x2 ? x1 : x2, y = y1 < y2 ? y1 : y2;
    painter(T_LINE, P_LINE, x, y, x1 > x2 ? x1 - x2 : x2 - x1, y1 > y2 ? y1 - y2 : y2 - y1, {}, {}, hiddenUnless);
    // A line's start point follows its body.
    writePair(x1, y1);
}

void label(int x, int y, int width, int height, const char *text, const char *hiddenUnless = nullptr) {
    attributes(kGrey, kBlack, false, false);
    painter(T_TEXT, P_TEXT, x, y, width, height, {}, {{R_EDIT, VT_STRING, text}}, hiddenUnless);
}

void field(int x, int y, int width, int height, int type, const char *container) {
    attributes(kWhite, kBlack, true, true);
    painter(T_TEXT, P_INPUT, x, y, width, height, {}, {{R_EDIT, type, container}}, nullptr);
}

// A hidden field that only carries the page's version text.
void version(const char *text) {
    attributes(kGrey, kBlack, false, false);
    // The hide repaint names no container and so always holds; the text stays in the page's data
    // without being shown.
    painter(T_TEXT, P_TEXT, 0, 0, 1, 1, {}, {{R_EDIT, VT_STRING, text}, {R_HIDE, VT_STRING, "1"}}, nullptr);
}

void viewer(int x, int y, int width, int height, const char *container, const char *hiddenUnless = nullptr) {
    attributes(kWhite, kBlack, true, true);
    painter(T_VIEWER, P_VIEWER, x, y, width, height, {}, {{R_EDIT, VT_CO, container}}, hiddenUnless);
}

void button(int x, int y, int width, int height, const char *text, std::initializer_list<Write> writes,
            const char *hiddenUnless = nullptr) {
    attributes(kGrey, kBlack, true, true);
    painter(T_BUTTON, P_BUTTON, x, y, width, height, writes, {{R_SHOW, VT_STRING, text}}, hiddenUnless);
}

// A key of the keypads: its label sends the value to "_KEYEVENT".
void key(int x, int y, int width, int height, const char *text, const char *value) {
    // Label and value are separate because they can differ: "+/-" sends "plusminus" and "<--"
    // sends "bkspace".
    button(x, y, width, height, text, {{VadDest{"_KEYEVENT", VT_CO}, VadSource{value, VT_STRING}}});
}

// A key that toggles the container between "1" and "0".
void toggle(int x, int y, int width, const char *container, std::initializer_list<Repaint> repaints) {
    attributes(kGrey, kBlack, true, true);
    // Written out by hand because write() produces action kind 2 and a toggle is kind 19, which
    // names its container in the source.
    writePainterHeader(T_BUTTON, P_BUTTON, x, y, width, 36);
    writeMultibyte(8);
    writeMultibyte(0);
    writeMultibyte(1);
    writeActionHeader(19, VadDest{"", VT_STRING}, VadSource{container, VT_CO}, ON_RELEASE);
    writeActionList(0, nullptr, nullptr);
    writeConditionHeader(4);
    writeMultibyte(static_cast<int>(repaints.size()));
    for (const Repaint &r : repaints) repaint(r);
    writeMultibyte(0);
}

void close(int x, int y, int width, int height, const char *text, const char *value) {
    // The value tells how the keypad ends: "-1" from OK, "0" from ESC, or the name of the other
    // keypad page to switch to it.
    button(x, y, width, height, text, {{VadDest{"_KEYPADCLOSE", VT_CO}, VadSource{value, VT_STRING}}});
}

// The entry, its limits and its destination, shared by both keypads.
void entryFields(int x, int y, int width) {
    field(x, y, width, 20, VT_CO, "_KEYPAD_TEXT");
    field(x, y + 24, width, 24, VT_CO, "_KEYPAD");
    label(x, y + 52, 40, 18, "Min:");
    // For x 8 and width 224 the minimum spans 48 to 116, the second label starts at 120 and the
    // maximum ends at 232, flush with the fields above.
    field(x + 40, y + 52, width / 2 - 44, 18, VT_CO, "_KEYPAD_MIN");
    label(x + width / 2, y + 52, 40, 18, "Max:");
    field(x + width / 2 + 40, y + 52, width / 2 - 40, 18, VT_CO, "_KEYPAD_MAX");
    field(x, y + 74, width, 18, VT_CO, "_KEYPAD_DEST_TYPE");
}

// Checks the entry against its limits in the entry's format.
void entryCheck() {
    writePainterHeader(T_EVENT, P_EVENT, 0, 0, 30, 30);
    writeMultibyte(8);
    writeMultibyte(0);
    // Three actions follow: the format action, which runs on show, and the two cyclic writes of
    // the loop.
    writeMultibyte(3);
    writeActionHeader(37, VadDest{"_KEYPAD", VT_CO}, VadSource{"_KEYPAD_FORMAT", VT_CO}, ON_SHOW);
    writeActionList(0, nullptr, nullptr);
    writeConditionHeader(4);
    // The same two comparisons stand under AND for "1" and under NAND for "0", so just one of the
    // writes holds at a time. With limits 0 and 10, an entry of 5 writes "1"; with 12 the second
    // comparison fails and "0" is written.
    for (const char *valid : {"1", "0"}) {
        writeActionHeader(2, VadDest{"$BS2_ValidEntry", VT_CO}, VadSource{valid, VT_STRING}, CYCLIC);
        writeActionList(0, nullptr, nullptr);
        writeConditionHeader(valid[0] == '1' ? 1 : 7); // AND, NAND
        writeCondition(COMPARE_AT_LEAST, VT_CO, "_KEYPAD", VT_CO, "_KEYPAD_MIN");
        writeCondition(COMPARE_AT_MOST, VT_CO, "_KEYPAD", VT_CO, "_KEYPAD_MAX");
    }
    // Supplies the closing counts of no repaints and no function keys, which painter() writes
    // itself.
    CODESYSTEQWRITER_emitEndEventPainter();
}

void msgBox() {
    header(480, 360);
    viewer(10, 10, 460, 290, "MessageBoxCO");
    button(190, 310, 100, 40, "OK",
           {{VadDest{"MessageBoxCO", VT_CO}, VadSource{"", VT_STRING}},
            {VadDest{"", VT_TEQINDEX}, VadSource{"@LAST_PAGE", VT_CO}}});
}

void mBox() {
    // The condition is given to each painter separately; one added without it would stay on screen
    // while the rest of the box is hidden.
    const char *visible = "LV_MBox.visible";
    header(320, 160);
    rectangle(0, 0, 320, 160, visible);
    line(0, 0, 319, 0, kWhite, visible);
    line(0, 0, 0, 159, kWhite, visible);
    line(0, 159, 319, 159, kDark, visible);
    line(319, 0, 319, 159, kDark, visible);
    viewer(10, 10, 300, 100, "LV_MBox.message", visible);
    button(120, 118, 80, 32, "CLOSE",
           {{VadDest{"LV_MBox.action", VT_CO}, VadSource{"CLOSE", VT_STRING}}}, visible);
}

void keypad() {
    header(240, 320);
    version("keypad.vad V.1.08");
    rectangle(0, 0, 240, 320);
    entryFields(8, 8, 224);
    entryCheck();
    const char *digits[] = {"7", "8", "9", "4", "5", "6", "1", "2", "3"};
    // Columns are 56 apart and rows 42, which leaves gaps of 4 around keys of 52 by 38. Index 5,
    // the "6", is column 2 of row 1: x 120, y 150.
    for (int i = 0; i < 9; ++i) key(8 + i % 3 * 56, 108 + i / 3 * 42, 52, 38, digits[i], digits[i]);
    key(8, 234, 52, 38, "0", "0");
    key(64, 234, 52, 38, "+/-", "plusminus");
    key(120, 234, 52, 38, ".", ".");
    key(176, 108, 56, 38, "<--", "bkspace");
    key(176, 150, 56, 38, "CE", "CE");
    // The height of 80 covers two rows: 192 + 80 ends at 272, like the "0" key at 234 + 38.
    close(176, 192, 56, 80, "OK", "-1");
    key(8, 278, 52, 34, "F1", "F1");
    key(64, 278, 52, 34, "F2", "F2");
    key(120, 278, 52, 34, "F3", "F3");
    close(176, 278, 28, 34, "ESC", "0");
    close(204, 278, 28, 34, "ALPHA", "alphapad.vad");
}

void alphapad() {
    const char *shift = "_KEYPAD_SHIFT";
    const char *special = "_KEYPAD_SPECCHARS";
    header(640, 320);
    version("alphapad.vad V.1.09");
    rectangle(0, 0, 640, 320);
    entryFields(8, 8, 624);
    entryCheck();
    const char *rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    // Each string must be as long as its partner in rows, since the loop stops at the end of
    // rows[r] and uses the same index here.
    const char *specials[] = {"!\"#$%&/()=", "?@*+-_.,;:", "<>[]{}|\\~", "'^`$%&="};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; rows[r][c] != '\0'; ++c) {
            const char upper[2] = {rows[r][c], '\0'};
            char lower[2] = {rows[r][c], '\0'};
            if (lower[0] >= 'A' && lower[0] <= 'Z') lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
            const char other[2] = {specials[r][c], '\0'};
            // Each row is shifted by 14 more: "S", row 2 and column 1, lands at x 92, y 192. The
            // rightmost key ends at 578, before the side keys at 584.
            const int x = 8 + r * 14 + c * 56;
            const int y = 108 + r * 42;
            attributes(kGrey, kBlack, true, true);
            writePainterHeader(T_BUTTON, P_BUTTON, x, y, 52, 38);
            writeMultibyte(8);
            writeMultibyte(0);
            writeMultibyte(2);
            // The two actions exclude each other through the special container, so one release
            // sends one character. The letter goes out in upper case whatever the shift container
            // holds; here shift affects the label alone.
            writeSourceToDestOnConditionDirect(COMPARE_DIFFERENT, VadDest{"_KEYEVENT", VT_CO},
                                               VadSource{upper, VT_STRING}, VadOperand{special, VT_CO},
                                               VadOperand{"1", VT_STRING}, ON_RELEASE);
            writeSourceToDestOnConditionDirect(COMPARE_EQUAL, VadDest{"_KEYEVENT", VT_CO},
                                               VadSource{other, VT_STRING}, VadOperand{special, VT_CO},
                                               VadOperand{"1", VT_STRING}, ON_RELEASE);
            writeMultibyte(3);
            repaint({R_SHOW, VT_STRING, upper, shift, COMPARE_DIFFERENT, "1"});
            repaint({R_SHOW, VT_STRING, lower, shift, COMPARE_EQUAL, "1"});
            // Independent of shift, so it can hold together with one of the two repaints before
            // it, and it stands after them.
            repaint({R_SHOW, VT_STRING, other, special, COMPARE_EQUAL, "1"});
            writeMultibyte(0);
        }
    }
    // The shift keys: the label tells what a press switches to.
    toggle(8, 276, 76, shift,
           {{R_SHOW, VT_STRING, "abc", shift, COMPARE_DIFFERENT, "1"}, {R_SHOW, VT_STRING, "ABC", shift, COMPARE_EQUAL, "1"}});
    // Writes "1" on each press, so it can switch capitals on but not off, unlike the toggle beside
    // it.
    button(88, 276, 76, 36, "CAPITAL", {{VadDest{shift, VT_CO}, VadSource{"1", VT_STRING}}});
    toggle(168, 276, 60, special, {{R_SHOW, VT_STRING, "#+="}});
    key(232, 276, 120, 36, "SPACE", " ");
    key(356, 276, 40, 36, "CE", "CE");
    key(400, 276, 48, 36, "DELETE", "BS");
    key(452, 276, 40, 36, "<--", "bkspace");
    key(584, 108, 48, 38, "PG_DOWN", "PG_DOWN");
    key(584, 150, 48, 38, "F1", "F1");
    key(584, 192, 48, 38, "F2", "F2");
    key(584, 234, 48, 38, "F3", "F3");
    close(496, 276, 40, 36, "OK", "-1");
    close(540, 276, 44, 36, "ESC", "0");
    close(588, 276, 44, 36, "NUM", "keypad.vad");
}

void login(const char *title, int height, std::initializer_list<std::pair<const char *, const char *>> fields,
           const char *action, std::initializer_list<Write> extra) {
    header(320, height);
    rectangle(0, 0, 320, height);
    label(10, 8, 300, 22, title);
    int y = 38;
    for (const auto &[text, container] : fields) {
        if (text != nullptr) label(10, y, 100, 22, text);
        // The container's name decides the type: "LV_AUTH.pass" and "LV_LOGIN.pwd" become password
        // containers. A new password field needs one of these name parts.
        const bool secret = std::strstr(container, ".pass") != nullptr || std::strstr(container, ".pwd") != nullptr;
        field(text != nullptr ? 110 : 10, y, text != nullptr ? 200 : 300, 22, secret ? VT_PASSWORDCONTAINER : VT_CO,
              container);
        y += 30;
    }
    attributes(kGrey, kBlack, true, true);
    // The button keeps 40 above the bottom edge. With height 200 it starts at 160, and three rows
    // of fields end at 120; more rows need a taller page.
    writePainterHeader(T_BUTTON, P_BUTTON, 120, height - 40, 80, 30);
    writeMultibyte(8);
    writeMultibyte(0);
    writeMultibyte(1 + static_cast<int>(extra.size()));
    write({VadDest{action, VT_CO}, VadSource{"DoLogin", VT_STRING}, "ENTER=DoLogin"});
    for (const Write &w : extra) write(w);
    writeMultibyte(1);
    repaint({R_SHOW, VT_STRING, "Login"});
    writeMultibyte(0);
}

void authentDlg() {
    login("Authorization Required", 200,
          {{nullptr, "LV_AUTH.realm"}, {"User name:", "LV_AUTH.user"}, {"Password:", "LV_AUTH.pass"}}, "LV_AUTH.action",
          {});
}

void loginForm() {
    // Besides "DoLogin", the button hands the password container to a CGI destination.
    login("Web-Server Login", 160, {{nullptr, "LV_LOGIN.title"}, {"Password:", "LV_LOGIN.pwd"}}, "LV_LOGIN.action",
          {{VadDest{"login.cgi?pwd=", VT_CGI}, VadSource{"LV_LOGIN.pwd", VT_PASSWORDCONTAINER}}});
}

std::string readBack(const char *name) {
    const int handle = RA_fileOpen(name, "rb");
    if (handle < 1) return "";
    const int size = RA_fileSize(handle);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    const int n = size > 0 ? RA_fileRead(bytes.data(), 1, size, handle) : 0;
    RA_fileClose(handle);
    // A short read counts as no page at all, which generatePages treats as a failure.
    return n == size ? bytes : "";
}

} // namespace

std::vector<std::pair<std::string, std::string>> generatePages() {
    const struct {
        const char *name;
        void (*make)();
    } pages[] = {{"MsgBox.vad", msgBox},         {"MBox.vad", mBox},
                 {"keypad.vad", keypad},         {"alphapad.vad", alphapad},
                 {"LVAuthentDlg.vad", authentDlg}, {"LVLoginForm.vad", loginForm}};
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &page : pages) {
        if (CODESYSTEQWRITER_openVad(page.name) != 1) return {};
        page.make();
        if (CODESYSTEQWRITER_closeVad() != 1) return {};
        std::string bytes = readBack(page.name);
        // Deleted before the check, so that a page that read back badly does not stay on the RAM
        // disk either.
        RA_fileDelete(page.name);
        if (bytes.empty()) return {};
        out.emplace_back(page.name, std::move(bytes));
    }
    return out;
}

std::string includeFile(const std::vector<std::pair<std::string, std::string>> &pages) {
    std::string text = "// The built-in dialog pages, made by the VAD writer (builtin_pages_gen prints\n"
                       "// this file from tests/editor/runtime/builtin_pages.cpp; a test compares).\n";
    int number = 0;
    for (const auto &[name, bytes] : pages) {
        text += "constexpr unsigned char kPage" + std::to_string(number++) + "[] = { // " + name + "\n";
        for (size_t i = 0; i < bytes.size(); ++i) {
            char hex[8];
            // Without the cast a signed char such as 0xFF would be widened to 0xFFFFFFFF and cut
            // at the buffer's end. "0xFF," needs six of the eight characters.
            std::snprintf(hex, sizeof hex, "0x%02X,", static_cast<unsigned char>(bytes[i]));
            text += (i % 16 == 0 ? "    " : " ") + std::string(hex);
            // Ends a row after 16 bytes and after the last byte: 20 bytes give breaks after
            // indexes 15 and 19, and exactly 16 bytes give one break, not two.
            if (i % 16 == 15 || i + 1 == bytes.size()) text += "\n";
        }
        text += "};\n";
    }
    text += "constexpr BuiltInPage kBuiltInPages[] = {\n";
    // Counting starts again in the same page order, so each table entry names the array printed
    // for its page.
    number = 0;
    for (const auto &[name, bytes] : pages) {
        const std::string array = "kPage" + std::to_string(number++);
        text += "    {\"" + name + "\", " + array + ", static_cast<int>(sizeof " + array + ")},\n";
    }
    return text + "};\n";
}

} // namespace bptest
