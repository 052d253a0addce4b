// The built-in dialog pages: the arrays the library carries are what the
// writer makes of their description, and each page loads with the texts and
// painter kinds its dialog needs.
#include "builtin_pages.h"

#include "editor/base/lvfiles.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/reader_test_util.h"

#include <map>
#include <set>

namespace {

// What the test loaders saw: the painters' class names and every text of
// their actions, repaints and conditions.
std::vector<std::string> g_classes;
// A set, so a text carried by several painters is held once and a count of 1 means present.
std::set<std::string> g_texts;

void note(const char *text) {
    if (text != nullptr) g_texts.insert(text);
}
void noteInfo(const VadInfo &info) {
    // For colours and fonts the value is a number or a font entry, which must not be read as a
    // text pointer.
    if (info.type != VI_TYPE_COLOR && info.type != VI_TYPE_FONT) note(info.value.text);
}
void noteCondition(const CoLogicCondition *c) {
    // The operands are untyped pointers and the kind tells what they point to: a comparison gives
    // its two texts, a nested condition is walked in turn, and other kinds are passed over.
    const uint32_t kinds[] = {c->kind1, c->kind2};
    const void *operands[] = {c->operand1, c->operand2};
    for (int i = 0; i < 2; ++i) {
        if (kinds[i] == CO_OPERAND_COMPARISON && operands[i] != nullptr) {
            note(static_cast<const CoCondition *>(operands[i])->text1);
            note(static_cast<const CoCondition *>(operands[i])->text2);
        } else if (kinds[i] == CO_OPERAND_LOGIC && operands[i] != nullptr) {
            noteCondition(static_cast<const CoLogicCondition *>(operands[i]));
        }
    }
}

// The object stands first because the object table addresses its records as VadObject.
struct Loaded {
    VadObject object;
    MPainter painter;
};

// Does what a painter's loader must: take a table record, copy the current defaults into it and
// read the body from the page. Whatever follows the body has to be read as well, or the next
// element would start at the wrong byte.
template <bool kLine> void loader(int handle, VadDefaults *defaults) {
    int16_t index = -1;
    Loaded *p = reinterpret_cast<Loaded *>(OB_LoadObj(sizeof(Loaded), &index));
    if (p == nullptr) return;
    copyProperies(&p->object, defaults);
    p->object.notify = OB_SquareNotify;
    if (MP_loadMPainter(handle, &p->object, &p->painter) != 0) return;
    if (kLine) {
        int16_t x, y;
        // readPair gives the number of bytes read, so 0 is a failure. A loader returns nothing,
        // and the error number is how the test learns of it.
        if (readPair(handle, &x, &y) == 0) Pevrix.vad_errno = -1;
    }
    for (int i = 0; i < p->painter.nActions; ++i) {
        const RmaAction &a = p->painter.actions[i];
        noteInfo(a.destination);
        noteInfo(a.source);
        for (int k = 0; k < a.paramCount; ++k) noteInfo(a.params[k]);
        noteCondition(&a.condition);
    }
    for (int i = 0; i < p->painter.nRepaints; ++i) {
        noteInfo(p->painter.repaints[i].source);
        noteCondition(&p->painter.repaints[i].condition);
    }
}

// The class is noted before the load, so a painter that gets no record makes the class count
// differ from the object count. The second argument must be a constant because it selects the
// template.
#define CLASS_LOADER(name, line)                                                                                      \
    [](int handle, VadDefaults *defaults) {                                                                           \
        g_classes.push_back(name);                                                                                    \
        loader<line>(handle, defaults);                                                                               \
    }

class BuiltInPages : public vadtest::ReaderTest {
  protected:
    void SetUp() override {
        vadtest::ReaderTest::SetUp();
        PA_registerPainterLoader("XRectangleP", CLASS_LOADER("XRectangleP", false));
        // Lines alone carry a point after their body, hence the one true.
        PA_registerPainterLoader("XLineP", CLASS_LOADER("XLineP", true));
        PA_registerPainterLoader("IButtonP", CLASS_LOADER("IButtonP", false));
        PA_registerPainterLoader("TextFieldP", CLASS_LOADER("TextFieldP", false));
        PA_registerPainterLoader("EventP", CLASS_LOADER("EventP", false));
        PA_registerPainterLoader("FileViewerP", CLASS_LOADER("FileViewerP", false));
    }
};

TEST_F(BuiltInPages, ArraysAreTheWritersPages) {
    const auto pages = bptest::generatePages();
    ASSERT_EQ(pages.size(), 6u);
    for (const auto &[name, bytes] : pages) {
        int length = 0;
        const unsigned char *page = LV_getBuiltInPage(name.c_str(), &length);
        ASSERT_NE(page, nullptr) << name;
        // The explicit length is needed because pages contain zero bytes, at which a plain C
        // string would end.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(page), static_cast<size_t>(length)), bytes)
            << name << ": builtin_pages_gen > editor/base/builtin_pages.inc";
    }
}

TEST_F(BuiltInPages, EachLoadsWithItsTexts) {
    // Texts both keypads must have, since they share entryFields, entryCheck and most control
    // keys.
    const std::vector<std::string> entry = {"_KEYPAD",     "_KEYPAD_TEXT", "_KEYPAD_MIN",      "_KEYPAD_MAX",
                                            "Min:",        "Max:",         "_KEYPAD_DEST_TYPE", "_KEYPAD_FORMAT",
                                            "$BS2_ValidEntry", "_KEYEVENT", "_KEYPADCLOSE", "<--", "CE", "OK",
                                            "ESC",         "F1",           "F2",               "F3"};
    struct Row {
        const char *name;
        int width, height;
        std::vector<std::string> texts;
        std::map<std::string, int> classes;
    } rows[] = {
        {"MsgBox.vad", 480, 360, {"MessageBoxCO", "@LAST_PAGE"}, {{"FileViewerP", 1}, {"IButtonP", 1}}},
        {"MBox.vad",
         320,
         160,
         {"LV_MBox.message", "LV_MBox.action", "CLOSE", "LV_MBox.visible"},
         {{"XRectangleP", 1}, {"XLineP", 4}, {"FileViewerP", 1}, {"IButtonP", 1}}},
        {"keypad.vad",
         240,
         320,
         {"keypad.vad V.1.08", "+/-", "0", "9", "ALPHA", "alphapad.vad"},
         {{"XRectangleP", 1}, {"EventP", 1}}},
        {"alphapad.vad",
         640,
         320,
         {"alphapad.vad V.1.09", "_KEYPAD_SHIFT", "_KEYPAD_SPECCHARS", "ABC", "abc", "CAPITAL", "SPACE", "DELETE",
          "NUM", "keypad.vad", "PG_DOWN", "Q", "q"},
         {{"XRectangleP", 1}, {"EventP", 1}}},
        {"LVAuthentDlg.vad",
         320,
         200,
         {"Authorization Required", "User name:", "Password:", "LV_AUTH.realm", "LV_AUTH.user", "LV_AUTH.pass", "Login",
          "LV_AUTH.action", "DoLogin", "ENTER=DoLogin"},
         {{"IButtonP", 1}}},
        {"LVLoginForm.vad",
         320,
         160,
         {"Web-Server Login", "LV_LOGIN.title", "LV_LOGIN.pwd", "Login", "LV_LOGIN.action", "DoLogin", "ENTER=DoLogin",
          "login.cgi?pwd="},
         {{"IButtonP", 1}}},
    };
    for (const Row &row : rows) {
        // Reader state and the notes are global; without the reset a row would also count the
        // painters of the one before it.
        vadtest::resetReaderState();
        g_classes.clear();
        g_texts.clear();
        int length = 0;
        const unsigned char *page = LV_getBuiltInPage(row.name, &length);
        ASSERT_NE(page, nullptr) << row.name;
        std::string out;
        EXPECT_EQ(load(std::string(reinterpret_cast<const char *>(page), static_cast<size_t>(length)), &out), 0)
            << row.name << ": " << out;
        EXPECT_EQ(Pevrix.vad_errno, 0) << row.name;
        EXPECT_EQ(vadWidth, row.width) << row.name;
        EXPECT_EQ(vadHeight, row.height) << row.name;
        // One object for each loader call: no painter went without its record and none came from
        // elsewhere.
        EXPECT_EQ(static_cast<size_t>(OB_HowManyObjects()), g_classes.size()) << row.name;
        std::vector<std::string> texts = row.texts;
        // Matches "keypad.vad" and "alphapad.vad" but none of the other page names.
        if (std::string(row.name).find("pad.vad") != std::string::npos)
            texts.insert(texts.end(), entry.begin(), entry.end());
        for (const std::string &text : texts) EXPECT_EQ(g_texts.count(text), 1u) << row.name << ": " << text;
        // Just the listed classes are counted, so the keypad rows leave their number of buttons
        // open.
        for (const auto &[kind, count] : row.classes)
            EXPECT_EQ(std::count(g_classes.begin(), g_classes.end(), kind), count) << row.name << ": " << kind;

        // As the dialog it is: the frame takes the page's size, the
        // background a rectangle behind the painters.
        vadtest::resetReaderState();
        g_classes.clear();
        // This value makes the reader treat the page as a dialog: the size then goes to dlg_width
        // and dlg_height.
        loadingLayerVad = 255;
        EXPECT_EQ(load(std::string(reinterpret_cast<const char *>(page), static_cast<size_t>(length)), &out), 0)
            << row.name << ": " << out;
        // Put back before the next row's plain load. The load above uses EXPECT, because an ASSERT
        // would leave the test with the value still set.
        loadingLayerVad = 0;
        EXPECT_EQ(dlg_width, row.width) << row.name;
        EXPECT_EQ(dlg_height, row.height) << row.name;
        // The one object more is the background rectangle, which no registered loader makes.
        EXPECT_EQ(static_cast<size_t>(OB_HowManyObjects()), g_classes.size() + 1) << row.name;
    }
}

} // namespace
