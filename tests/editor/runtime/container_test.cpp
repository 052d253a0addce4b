// Containers and system containers over the real table; the modules not
// built yet are recorded stand-ins.
#include "editor/runtime/readwrite.h"
#include "runtime_test_util.h"
#include "vm_test_util.h"

#include "editor/base/lvfiles.h"
#include "editor/base/mutil.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/textfield.h"
#include "common/stringcmp.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/object.h"
#include "editor/runtime/perco.h"
#include "editor/runtime/keyb_if.h"
#include "recording_objects.h"
#include "server/child_test.h"
#include "server/server_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

using rttest::called;
using rttest::ptrCo;
using rttest::readCo;
using rttest::Runtime;

namespace {

using Containers = Runtime;

// The oldest queued key as "source name" or "source code"; "" when none.
std::string takeKey() {
    const char *name = nullptr;
    int source = -1;
    const int code = GetPressedKey(&name, &source);
    if (code < 0) return "";
    return std::to_string(source) + " " + (code == 0 && name != nullptr ? std::string(name) : std::to_string(code));
}

} // namespace

// The body runs in a child process. An EXPECT that fails there would go unseen by the parent, so
// the child turns its failure state into the exit code that the parent checks.
TEST(ContainersBeforeReset, EveryUseFailsButTheUrl) {
    // A fresh run of this test alone: the containers of a library that has
    // not reset them, whichever tests ran before in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "x" in the buffer shows that a failed read still empties the caller's buffer. Standard
    // output is captured from before the first write, since the two messages about the heap are
    // printed by the failing calls themselves.
    EXPECT_EXIT(
        {
            srvtest::CaptureFd out(1);
            char buffer[256] = "x";
            EXPECT_EQ(HT_writeContainer("cx", "1"), 0);
            EXPECT_EQ(HT_readContainer("LV_VERSION", buffer), 0);
            EXPECT_STREQ(buffer, "");
            EXPECT_EQ(CO_readValPtr("cx"), nullptr);
            EXPECT_EQ(HT_writeContainer("@CURRENT_URL", "http://x/"), 1);
            EXPECT_STREQ(CO_readValPtr("@CURRENT_URL"), "http://x/");
            const std::string printed = out.finish();
            EXPECT_NE(printed.find("Write on Container \"cx\" but the heap is not initialized!\n"), std::string::npos);
            EXPECT_NE(printed.find("Read on Container but the heap is not initialized yet!"), std::string::npos);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The number between "$BS" and "_" is the capacity in bytes including the terminator, so "$BS12_x"
// keeps 11 characters. A zero, a missing number or nothing after the underscore gives the default
// of 256, which keeps 255.
TEST_F(Containers, CapacityComesFromTheName) {
    struct Row {
        const char *name;
        size_t kept; // characters of a long value that stay
    } rows[] = {{"$BS12_x", 11}, {"$BS0_x", 255}, {"$BS_x", 255}, {"$BS12_", 255}, {"LV_STATION_Nr", 9},
                {"plain", 255},  {"$BS1000_big", 999}};
    // Longer than the largest capacity in the table, so the length that remains shows the capacity
    // of the container and not that of the input.
    const std::string value(2000, 'a');
    for (const Row &r : rows) {
        ASSERT_EQ(HT_writeContainer(r.name, value.c_str()), 1) << r.name;
        const Container *c = CO_lookup(r.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::strlen(c->value), r.kept) << r.name;
        // The copying reader hands out at most 255 characters even where the container holds more:
        // "$BS1000_big" stores 999 but reads back 255.
        EXPECT_EQ(readCo(r.name).size(), std::min<size_t>(r.kept, 255)) << r.name;
    }
    HT_directWriteContainer("MessageBoxCO", value.c_str());
    EXPECT_EQ(CO_lookup("MessageBoxCO")->capacity, 800u);
    // A second write to an existing container is cut to the same size as the first: twelve
    // characters go in, nine come back.
    HT_writeContainer("LV_STATION_Nr", "1234567890AB");
    EXPECT_EQ(readCo("LV_STATION_Nr"), "123456789");
    EXPECT_EQ(CO_getSourceSize("$BS12_x"), 12u);
    // A name that has no container answers with the default size instead of an error.
    EXPECT_EQ(CO_getSourceSize("nothing"), 256u);

    srvtest::CaptureFd out(1);
    // 4294967296 is 2^32, which would become 0 if it were narrowed to 32 bits. The write has to
    // answer 0 and leave no container behind, not fall back to the default size as "$BS0_x" does.
    EXPECT_EQ(HT_writeContainer("$BS4294967296_x", "v"), 0);
    EXPECT_EQ(CO_lookup("$BS4294967296_x"), nullptr);
    EXPECT_NE(out.finish().find("Failed to add CO \"$BS4294967296_x\""), std::string::npos);
}

TEST_F(Containers, ReadersDifferOnMissingNames) {
    // The pointer reader has to come first, because the copying reader creates the name and would
    // spoil the check that it was missing.
    EXPECT_EQ(ptrCo("fresh"), "(null)");
    EXPECT_EQ(CO_lookup("fresh"), nullptr) << "the pointer reader creates nothing";
    EXPECT_EQ(readCo("fresh"), "");
    EXPECT_NE(CO_lookup("fresh"), nullptr) << "the copying reader creates it";
    EXPECT_EQ(readCo("COInitialised"), "0");
    // The write is accepted with 1 but the reader goes on answering "0", so a return value of 1
    // does not prove that the value can be read back.
    EXPECT_EQ(HT_writeContainer("COInitialised", "1"), 1);
    EXPECT_EQ(readCo("COInitialised"), "0");
    EXPECT_EQ(ptrCo("COInitialised"), "(null)") << "copying reader only";
}

TEST_F(Containers, SystemNamesAnswerAndAct) {
    g_screenWidth = 1024;
    g_screenHeight = 768;
    // Nine objects without a notify function (a message to one answers -1), the
    // fifth in focus.
    MU_init();
    // Objects left from before would change both the object count and the index that is in focus,
    // and the table below expects exact numbers for these.
    OB_DeleteAllObjects();
    for (int i = 0; i < 9; ++i) {
        int16_t index = -1;
        ASSERT_NE(OB_LoadObj(sizeof(VadObject), &index), nullptr);
    }
    OB_setActualFocus(4);
    // The two readers are compared separately because some names answer to the copying reader
    // alone. "(null)" in the last column means that the pointer reader does not know the name.
    // Several rows vary the letter case, which the lookup of these names ignores.
    struct Row {
        const char *name;
        const char *copying; // what the copying reader gives
        const char *pointer; // what the pointer reader gives
    } reads[] = {
        {"LV_VERSION", "140", "140"},          {"@LV_VERSION", "140", "140"},
        {"lv_platform", "LV-Linux", "LV-Linux"}, {"LV_APP_VERSION", "1.6.30.147.3", "1.6.30.147.3"},
        {"LV_APP_NAME", "DORer_OvuDerari", "DORer_OvuDerari"},
        {"LV_APP_LONGNAME", "TravenixDORer_OvuDerari", "TravenixDORer_OvuDerari"},
        {"LV_BrowserTypeID", "20", "20"},      {"LV_LVLIBType", "2", "(null)"},
        {"LV_APP_OEM_VER", "", ""},            {"_RANK", "-1", "-1"},
        {"LV_IsApp", "0", "0"},                {"LV_App.full", "1", "1"},
        {"lv_screen_width", "1024", "1024"},   {"LV_SCREEN_HEIGHT", "768", "768"},
        {"LV_SCREEN_BPP", "32", "32"},         {"LV_PercoConfigViewEn", "1", "1"},
        {"LV_FOCUS", "4", "4"},                {"LV_HowManyObjetcs", "9", "9"},
        {"LV_DeviceName", "Linux", "Linux"},             {"LV_FW_VERSION", "", ""},
        {"LV_Heap[2].foo", "0", "0"},          {"lv_heap2_size", "", "(null)"},
        {"lv_tmz_en", "0", "(null)"},          {"LV_MBox.visible", "0", "0"},
        {"MessageBoxCO", "", ""},              {"LV_Calendar.Wday1InMonth_INDCO.1", "4", "4"},
    };
    for (const Row &r : reads) {
        const std::string copying = readCo(r.name);
        // The fill part changes with whatever is allocated at the moment, so the text is checked
        // for its slash and the empty string in the table is not compared.
        if (std::strcmp(r.name, "lv_heap2_size") == 0)
            EXPECT_NE(copying.find('/'), std::string::npos) << "fill/capacity";
        else
            EXPECT_EQ(copying, r.copying) << r.name;
        EXPECT_EQ(ptrCo(r.name), r.pointer) << r.name;
    }
    char use[32];
    // Shifting by 10 divides the byte count by 1024, the unit of the "use_kb" name: 5000 bytes
    // would print as 4.
    std::snprintf(use, sizeof use, "%u", SYS_getHeapUsage(2) >> 10);
    EXPECT_EQ(readCo("LV_Heap[2].use_kb"), use);
    EXPECT_EQ(readCo("LV_Heap[x].use"), "") << "needs a digit: an ordinary container";

    // Writes: answer, stored or not, the effect the stand-ins saw.
    struct Write {
        const char *name;
        const char *value;
        const char *effect;  // a recorded call, or ""
        bool stored;         // an ordinary container of that name holds the value after
        // Called once, straight after the write. Several of these checks consume what they look
        // at, so the order of their terms matters: takeKey() must see the key first and an empty
        // queue second.
        bool (*viewEffect)(); // what the view manager was asked, or null
    } writes[] = {
        {"LV_REQ_REDRAW", "2", "", false, [] { return req_new_redraw.load() == 2; }},
        {"@FULL_REDRAW", "1", "", false,
         [] { return schedule_full_redraw == 1 && fullRedraw == 1 && req_new_refresh.load() == 1; }},
        {"_KEYPAD_OPEN", "keypad.vad", "", true,
         [] { return vm_openDialogBoxRequired.load() == 102 && std::strcmp(VM_getDialogBoxName(), "keypad.vad") == 0; }},
        {"LV_SEND_FKEY", "F1", "", true, [] { return takeKey() == "3 F1" && takeKey().empty(); }},
        {"lv_send_char", "A", "", true, [] { return takeKey() == "3 65" && takeKey().empty(); }},
        {"LV_SEND_CHAR_CODE", "66", "", true, [] { return takeKey() == "3 66" && takeKey().empty(); }},
        {"@MODAL_FOREGROUND", "1", "", true, nullptr}, // the read below is the object table's
        {"LV_FOCUS", "3", "", false,
         [] {
             // The focus is noted before it is set back to -1, otherwise the result would show the
             // cleanup instead of the write.
             const bool forced = OB_getActualFocus() == 3; // no object 3 to ask: forced
             OB_setActualFocus(-1);
             return forced;
         }},
        {"LV_clearFileCache", "13", "", true,
         [] {
             // Asking for the flag also clears it, so the first call has to give 1 and the second
             // 0. The page requested along with it is the one stored in "@CURRENT_PAGE" before the
             // loop.
             return LV_clearFileCacheEnabled() == 1 && LV_clearFileCacheEnabled() == 0 && req_new_page.load() == 7 &&
                    std::strcmp(req_page, "cur.vad") == 0;
         }},
        {"gpio7", "1", "", true, nullptr},
        {"@LANGUAGE", "de.csv", "", true, [] { return LR_readValuePtr("Hello") != nullptr && std::strcmp(LR_readValuePtr("Hello"), "Hallo") == 0; }},
        {"LV_OS_NAME", "x", "", true, nullptr},
        {"LV_Heap[1].max", "5", "", false, nullptr},
        {"LV_APP_OEM_VER", "x", "", false, nullptr},
        {"LV_StartProcess", "ls -l", "", false, nullptr},
    };
    HT_writeContainer("@CURRENT_PAGE", "cur.vad");
    lvltest::fakeSetFile("de.csv", "Hello;Hallo\n");
    for (const Write &w : writes) {
        // Calls and view requests are cleared before each row, so an effect can only come from the
        // write under test.
        SI_clearCalls();
        vmtest::resetRequests();
        // Names that store nothing answer 1 as well. The result says that the write was handled,
        // not that a container now holds the value.
        EXPECT_EQ(HT_writeContainer(w.name, w.value), 1) << w.name;
        if (*w.effect != '\0') {
            EXPECT_TRUE(called(w.effect)) << w.name;
        }
        if (w.viewEffect != nullptr) {
            EXPECT_TRUE(w.viewEffect()) << w.name;
        }
        const Container *c = CO_lookup(w.name);
        // One comparison covers both cases. A stored row needs a container with exactly the
        // written value; for the others it is enough that there is none or that it holds something
        // else.
        EXPECT_EQ(c != nullptr && std::strcmp(c->value, w.value) == 0, w.stored) << w.name;
    }
    // The command is absent from the table but was started once, with its argument intact.
    EXPECT_EQ(rttest::started(), std::vector<std::string>{"ls -l"});
    EXPECT_EQ(Pevrix.show_selection, 0);
    EXPECT_EQ(readCo("@MODAL_FOREGROUND"), "1");
    // The file behind the same name now has another translation. Getting the old word back shows
    // that writing the current language again does not read the file.
    lvltest::fakeSetFile("de.csv", "Hello;Guten Tag\n");
    EXPECT_EQ(HT_writeContainer("@LANGUAGE", "de.csv"), 1);
    EXPECT_STREQ(LR_readValuePtr("Hello"), "Hallo") << "the same language is not loaded again";
    EXPECT_EQ(readCo("LV_OS_NAME"), readCo("lv_os_name")) << "the read hides the stored value";

    HT_writeContainer("MessageBoxCO", std::string(900, 'm').c_str());
    // The capacity of 800 includes the terminator, so 799 of the 900 characters stay.
    EXPECT_EQ(std::strlen(CO_readValPtr("MessageBoxCO")), 799u);
    // These two names sit on either side of a limit. Number 19 can be read but is not in the
    // container table, so it is kept elsewhere; number 20 is an ordinary container.
    HT_writeContainer("_NOINITSESSCO_19", "s");
    HT_writeContainer("_NOINITSESSCO_20", "o");
    EXPECT_EQ(ptrCo("_NOINITSESSCO_19"), "s");
    EXPECT_NE(CO_lookup("_NOINITSESSCO_20"), nullptr);
    EXPECT_EQ(CO_lookup("_NOINITSESSCO_19"), nullptr);

    // The closes reach the view manager: a box requested there loses its
    // name once no dialog is pending any more.
    HT_writeContainer("LV_MBox.message", "hi");
    HT_writeContainer("LV_MBox.visible", "1");
    vmtest::resetRequests();
    VM_openMBox("m.vad", 1, 2, 0);
    // Opening the box leaves a request pending, and the close drops the name only when none is.
    // Clearing the request here stands for the dialog having been taken up.
    vm_openDialogBoxRequired = 0;
    HT_writeContainer("LV_MBox.action", "CLOSE");
    EXPECT_EQ(ptrCo("LV_MBox.message"), "");
    EXPECT_EQ(readCo("LV_MBox.visible"), "0");
    EXPECT_STREQ(VM_getDialogBoxName(), "");
    VM_setDialogBoxName("MsgBox.vad");
    // Here the box counts as already open, so the close event is tested on a shown box and not on
    // a requested one.
    vm_dialogBoxOpened = 101;
    HT_writeContainer("@MSGBOX_EVENT", "CLOSE");
    EXPECT_STREQ(VM_getDialogBoxName(), "");
    vmtest::resetRequests();

    // In mode 2 the "LV_CDS_" names are passed on and leave no container. In mode 0 the same name
    // is stored like any other, which the second half checks.
    Pevrix.codesysMode = 2;
    HT_writeContainer("LV_CDS_x", "7");
    EXPECT_EQ(CO_lookup("LV_CDS_x"), nullptr) << "forwarded, not stored";
    Pevrix.codesysMode = 0;
    HT_writeContainer("LV_CDS_x", "7");
    EXPECT_EQ(readCo("LV_CDS_x"), "7");
}

TEST_F(Containers, ItqLoadingSkipsSideEffects) {
    // Reading the flag clears it. A request left from an earlier write would otherwise look like
    // an effect of the writes below.
    LV_clearFileCacheEnabled();
    // From here until the flag is dropped, writes still answer 1 but their actions are mostly held
    // back. Whether the value is stored differs by name, as the checks after the writes show.
    CO_setITQloading(1);
    EXPECT_EQ(HT_writeContainer("LV_REQ_REDRAW", "2"), 1);
    EXPECT_EQ(HT_writeContainer("LV_StartProcess", "x"), 1);
    EXPECT_EQ(HT_writeContainer("LV_SEND_FKEY", "F2"), 1);
    EXPECT_EQ(HT_writeContainer("gpio1", "1"), 1);
    EXPECT_EQ(HT_writeContainer("@MODAL_FOREGROUND", "1"), 1);
    EXPECT_EQ(HT_writeContainer("LV_clearFileCache", "1"), 1);
    EXPECT_EQ(HT_writeContainer("LV_MBox.visible", "1"), 1);
    EXPECT_EQ(HT_writeContainer("LV_UpdateAfterCoWrite", "1"), 1);
    EXPECT_EQ(HT_writeContainer("_KEYPAD", "abc"), 1);
    // The message after the stream operator is evaluated only when the check fails, so front() is
    // never called on an empty list.
    EXPECT_TRUE(SI_calls().empty()) << SI_calls().front();
    EXPECT_EQ(LV_clearFileCacheEnabled(), 0);
    EXPECT_TRUE(rttest::started().empty());
    EXPECT_EQ(readCo("LV_SEND_FKEY"), "F2") << "also stored during ITQ loading";
    EXPECT_EQ(readCo("gpio1"), "1");
    EXPECT_EQ(readCo("@MODAL_FOREGROUND"), "0") << "stored, but the read is the object table's";
    EXPECT_EQ(CO_lookup("LV_clearFileCache"), nullptr);
    EXPECT_EQ(readCo("LV_MBox.visible"), "1") << "acts also during ITQ loading";
    // This name sets its variable during loading too, unlike the redraw and process names above.
    EXPECT_EQ(LV_UpdateAfterCoWrite, 1);
    // The write of "abc" was dropped completely: neither the keypad text nor a container of that
    // name holds it.
    EXPECT_EQ(readCo("_KEYPAD"), "");
    HT_writeContainer("LV_PERCO_3", "a");
    CO_setITQloading(0);
    HT_writeContainer("LV_PERCO_3", "b");
    SI_clearCalls();
    CO_setITQloading(1);
    // The container already has the value "b", and a write during loading must not replace it.
    HT_writeContainer("LV_PERCO_3", "c");
    EXPECT_EQ(readCo("LV_PERCO_3"), "b");
    CO_setITQloading(0);
    // The modification counter is watched in run state 2. It is zeroed first so that the two
    // writes below can be told apart: repeating "b" leaves it at 0, changing to "d" raises it to
    // 1.
    Pevrix.vmRunState = 2;
    g_PCO_modified = 0;
    HT_writeContainer("LV_PERCO_3", "b");
    EXPECT_EQ(g_PCO_modified, 0u) << "the same value again";
    HT_writeContainer("LV_PERCO_3", "d");
    EXPECT_EQ(g_PCO_modified, 1u);
    g_PCO_modified = 0;
    Pevrix.vmRunState = 0;
}

TEST_F(Containers, KeypadEditsItsText) {
    // The sign key toggles a leading minus, also on empty text, but leaves "abc" alone. Backspace
    // removes a whole UTF-8 character, so both bytes of C3 A9 go at once, and a text made of
    // continuation bytes alone must end up empty without stepping before its start. A letter comes
    // out in upper case while shift is 0, and at most three bytes of a key are appended, so "abcd"
    // adds "abc".
    struct Row {
        const char *start;
        const char *key;
        const char *result;
    } rows[] = {
        {"12", "plusminus", "-12"}, {"-12", "plusminus", "12"}, {"", "plusminus", "-"},
        {"abc", "plusminus", "abc"}, {"a\xC3\xA9", "bkspace", "a"}, {"\x80\x80", "bkspace", ""},
        {"ab", "bkspace", "a"},      {"ab", "CE", ""},              {"x", "5", "x5"},
        {"x", "k", "xK"},            {"x", "abcd", "xabc"},
    };
    for (const Row &r : rows) {
        // The text is set anew for each row, since every key changes it and the results would
        // otherwise build on one another.
        HT_writeContainer("_KEYPAD", r.start);
        HT_writeContainer("_KEYPOS", "0");
        HT_writeContainer("_KEYEVENT", r.key);
        EXPECT_EQ(ptrCo("_KEYPAD"), r.result) << r.start << " + " << r.key;
    }
    EXPECT_EQ(readCo("_KEYEVENT"), "abcd") << "the keypad write is also stored";
    HT_writeContainer("_KEYPAD_SHIFT", "1");
    HT_writeContainer("_KEYPAD", "");
    // With shift at 1 the case is turned the other way, so an upper case K arrives as a lower case
    // one.
    HT_writeContainer("_KEYEVENT", "K");
    EXPECT_EQ(ptrCo("_KEYPAD"), "k");
    HT_writeContainer("_KEYPAD_SHIFT", "x");
    EXPECT_EQ(readCo("_KEYPAD_SHIFT"), "1") << "keeps its value on a non-number";

    // 253 characters plus the three taken from the key would make 256. The text has to stop at 255
    // to leave room for the terminator.
    HT_writeContainer("_KEYPAD", std::string(253, 'a').c_str());
    HT_writeContainer("_KEYEVENT", "abcd");
    EXPECT_EQ(std::strlen(CO_readValPtr("_KEYPAD")), 255u);

    // The last character takes three bytes, so the text is five bytes long. Position 99 is clamped
    // to 5, BS removes bytes 2 to 4, and the cursor ends at 2.
    HT_writeContainer("_KEYPAD", "ab\xE2\x82\xAC");
    HT_writeContainer("_KEYPOS", "99");
    HT_writeContainer("_KEYEVENT", "BS");
    EXPECT_EQ(ptrCo("_KEYPAD"), "ab") << "the whole character before the clamped cursor";
    EXPECT_EQ(readCo("_KEYPOS"), "2");
    // Text that is not a number leaves the cursor where it was, at 2.
    HT_writeContainer("_KEYPOS", "abc");
    EXPECT_EQ(readCo("_KEYPOS"), "2");
    // With a negative position there is nothing before the cursor to delete, so BS leaves the text
    // unchanged.
    HT_writeContainer("_KEYPOS", "-5");
    HT_writeContainer("_KEYEVENT", "BS");
    EXPECT_EQ(ptrCo("_KEYPAD"), "ab");

    // Select-all: the next key replaces the text, unless it is "http://".
    HT_writeContainer("_KEYPAD", "old");
    HT_writeContainer("_KEYPAD_SHIFT", "0");
    VM_setKeyPadView("keypad.vad");
    // As with the message box, the view's name is dropped on close only while no dialog request is
    // pending.
    vm_openDialogBoxRequired = 0;
    HT_writeContainer("_KEYPADCLOSE", "0");
    EXPECT_EQ(ptrCo("_KEYPAD"), "");
    EXPECT_STREQ(VM_getDialogBoxName(), "") << "the keypad view was closed";
    EXPECT_EQ(CO_lookup("_KEYPADCLOSE"), nullptr) << "not stored";

    // Confirm: the text goes to the destination, then the enter message.
    HT_writeContainer("_KEYPAD_DEST_NAME", "target");
    HT_writeContainer("_KEYPAD_DEST_TYPE", "5");
    HT_writeContainer("_KEYPAD", "42");
    HT_writeContainer("_KEYPAD_TF_FOCUS", "6");
    Pevrix.show_selection = 1;
    // The edit field is object 6 of the page.
    recobj::reset();
    // Seven objects are added so that index 6, the one named by "_KEYPAD_TF_FOCUS", exists.
    for (int i = 0; i < 7; ++i) recobj::add(10 * i, 0, 10, 10);
    // The object answers that it can be selected; the focus is then expected to move to it on
    // close.
    recobj::answer(6, OBM_SELECTABLE, 1);
    // The keypad view's close gives the focus back to the edit field.
    safe_strncpy(enterHitMsg, "ENTER", sizeof enterHitMsg);
    SI_clearCalls();
    // "-1" confirms. The text must reach "target", the edit field must regain the focus, and the
    // pending message must be queued as a key.
    HT_writeContainer("_KEYPADCLOSE", "-1");
    EXPECT_EQ(readCo("target"), "42");
    EXPECT_EQ(OB_getActualFocus(), 6);
    EXPECT_TRUE(recobj::received(6, OBM_GAIN_FOCUS));
    EXPECT_TRUE(recobj::received(6, OBM_ESCAPE)) << "the edit was saved";
    EXPECT_EQ(takeKey(), "3 ENTER");
    // The message is set again because the cancel must have something to drop; the empty queue
    // after it shows that nothing was sent.
    safe_strncpy(enterHitMsg, "ENTER", sizeof enterHitMsg);
    SI_clearCalls();
    HT_writeContainer("_KEYPADCLOSE", "0");
    EXPECT_STREQ(enterHitMsg, "") << "a cancel drops the pending message";
    EXPECT_EQ(takeKey(), "");
    SI_clearCalls();
    OB_setActualFocus(-1);
    // The earlier focus message is forgotten and the focus removed, so that a second return of the
    // focus would show up in both checks below.
    recobj::seen().clear();
    CO_setFocusOnEditFieldAfterKeypadClosed();
    EXPECT_FALSE(recobj::received(6, OBM_GAIN_FOCUS)) << "once per close";
    EXPECT_EQ(OB_getActualFocus(), -1);
    recobj::reset();
    SI_clearCalls();
    // A value other than "0" and "-1" is taken as the name of another keypad view, which is
    // requested with the same number, 102, as by "_KEYPAD_OPEN".
    HT_writeContainer("_KEYPADCLOSE", "alphapad.vad");
    EXPECT_EQ(vm_openDialogBoxRequired.load(), 102);
    EXPECT_STREQ(VM_getDialogBoxName(), "alphapad.vad");
    vmtest::resetRequests();
}

TEST_F(Containers, CountersFollowTheClock) {
    // Time moves only when the test advances it, so the counters can be compared with exact
    // values.
    lvltest::FakeClock clock;
    Pevrix.inactivity_to_sec = 60;
    Pevrix.inactivity_pts_ms = 5000;
    CO_ResetInactivityCounter();
    // This refresh comes before any time passes, and the seconds below are counted from here.
    CO_counterRefresh();
    const std::string blink = readCo("@BLINKCO");
    CO_counterRefresh();
    EXPECT_NE(readCo("@BLINKCO"), blink) << "alternates per cycle";
    // 61 steps of one second go just past the timeout of 60, so the counter reads 61 and the
    // substitute poll time switches from 0 to the configured 5000.
    for (int i = 0; i < 61; ++i) {
        lvltest::FakeClock::advanceMs(1000);
        CO_counterRefresh();
    }
    EXPECT_EQ(readCo("LV_InactivityCounter"), "61");
    EXPECT_EQ(readCo("LV_RunningTime"), "61");
    EXPECT_EQ(readCo("LV_PollTimeSubstitute"), "5000");
    // The reset shows at once in both values, without a counter refresh in between.
    CO_ResetInactivityCounter();
    EXPECT_EQ(readCo("LV_PollTimeSubstitute"), "0");
    EXPECT_EQ(readCo("LV_InactivityCounter"), "0");

    HT_writeContainer("LV_InactivityCounter", "-5");
    EXPECT_EQ(readCo("LV_InactivityCounter"), "0");
    // A written value becomes the new base: 120 seconds read as 2 minutes, and five more seconds
    // on the clock make 125.
    HT_writeContainer("LV_InactivityCounter", "120");
    EXPECT_EQ(readCo("LV_InactivityCounterMin"), "2");
    lvltest::FakeClock::advanceMs(5000);
    CO_counterRefresh();
    EXPECT_EQ(readCo("LV_InactivityCounter"), "125");
    // 4000000000 minutes times 60 does not fit in 32 bits. The seconds stop at 4294967295, the
    // largest unsigned 32-bit value, instead of wrapping round to a small one.
    HT_writeContainer("LV_InactivityCounterMin", "4000000000");
    EXPECT_EQ(readCo("LV_InactivityCounter"), "4294967295") << "saturated";
    HT_writeContainer("AUTOINCRCO", "7");
    EXPECT_EQ(readCo("AUTOINCRCO"), "7");
}

TEST_F(Containers, ResetKeepsAndClears) {
    safe_strncpy(Pevrix.perco_file, "containers_reset_co.xml", sizeof Pevrix.perco_file);
    FILE *file = std::fopen(Pevrix.perco_file, "w");
    ASSERT_NE(file, nullptr);
    // Position in the file decides the name: the empty first entry belongs to index 0, and "kept"
    // comes back as "LV_PERCO_1".
    std::fputs("<Values><string></string><string>kept</string></Values>", file);
    std::fclose(file);
    // Every name checked after the reset gets a value here that differs from its reset value, so
    // that both kept and cleared ones can be recognised.
    HT_writeContainer("plain", "1");
    HT_writeContainer("_KEYPAD", "kept");
    HT_writeContainer("_KEYPAD_SHIFT", "1");
    HT_writeContainer("_NOINITSESSCO_3", "slot");
    HT_writeContainer("@CURRENT_URL", "u");
    HT_writeContainer("LV_Calendar.day", "9");
    HT_writeContainer("LV_Backlight", "5");
    HT_writeContainer("LV_UpdateAfterCoWrite", "1");
    HT_writeContainer("LV_MBox.visible", "1");
    HT_writeContainer("LV_PollTimeSubstitute", "300");
    HT_writeContainer("AUTOINCRCO", "9");
    HT_writeContainer("MessageBoxCO", "msg");
    OB_setModalForegroundVad(1);
    safe_strncpy(enterHitMsg, "ENTER", sizeof enterHitMsg);
    SI_clearCalls();
    MU_init2();
    // What survives does not follow from the kind of name: the keypad text stays while its shift
    // state goes, and the calendar day stays while the message box is cleared.
    HT_resetContainers();
    EXPECT_EQ(CO_lookup("plain"), nullptr);
    EXPECT_EQ(ptrCo("_KEYPAD"), "kept");
    EXPECT_EQ(readCo("_KEYPAD_SHIFT"), "0");
    EXPECT_EQ(ptrCo("_NOINITSESSCO_3"), "slot");
    EXPECT_EQ(ptrCo("@CURRENT_URL"), "u");
    EXPECT_EQ(readCo("LV_Calendar.day"), "9");
    EXPECT_EQ(readCo("LV_Backlight"), "5");
    EXPECT_EQ(readCo("LV_UpdateAfterCoWrite"), "0");
    EXPECT_EQ(readCo("LV_MBox.visible"), "0");
    EXPECT_EQ(readCo("LV_PollTimeSubstitute"), "0");
    EXPECT_EQ(readCo("AUTOINCRCO"), "0");
    EXPECT_EQ(ptrCo("MessageBoxCO"), "");
    EXPECT_EQ(OB_isModalForegroundVad(), 0u);
    EXPECT_STREQ(enterHitMsg, "") << "a pending enter message is dropped";
    EXPECT_EQ(readCo("LV_PERCO_1"), "kept") << "the persistent containers come back from their file";
    std::remove(Pevrix.perco_file);
    // The path is emptied along with the file so that later resets in this process do not look for
    // it.
    Pevrix.perco_file[0] = '\0';
}

namespace {

// Sets the process time zone for the life of the object and puts the old one back at the end of
// the scope. The setting is global, so two such objects must be nested and not overlap in other
// ways.
struct Zone {
    explicit Zone(const char *tz) {
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        // The text is copied before setenv is called, because that call may invalidate the pointer
        // getenv returned.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        // The C library takes over a changed TZ for its conversions only through this call, so it
        // is needed after the restore as well.
        tzset();
    }
    ~Zone() {
        // A variable that was not set is removed again and not set to an empty string, since the
        // two can mean different zones.
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_;
    std::string old_;
};

} // namespace

TEST_F(Containers, CalendarConvertsInBothZones) {
    for (const char *tz : {"UTC", "Europe/Berlin"}) {
        for (int local : {0, 1}) {
            Zone zone(tz);
            g_tmz_en = local;
            // Months count from 0, so 1 is February, and 2024 is a leap year, which gives the 29
            // days below.
            HT_writeContainer("LV_Calendar.month", "1");
            HT_writeContainer("LV_Calendar.year", "2024");
            EXPECT_EQ(readCo("LV_Calendar.daysInMonth"), "29");
            HT_writeContainer("LV_Calendar.day", "15");
            HT_writeContainer("LV_Calendar.time", "12:30:00");
            HT_writeContainer("LV_Calendar.action", "SET_TS");
            const std::string ts = readCo("LV_Calendar.timestamp");
            // 1708000200 is 15 February 2024, 12:30:00 UTC. In Berlin that clock time in winter is
            // 11:30 UTC, one hour or 3600 seconds less, but the zone counts only when g_tmz_en is
            // on. The other three combinations give the UTC value.
            const long expected = (local != 0 && std::strcmp(tz, "Europe/Berlin") == 0) ? 1708000200L - 3600
                                                                                         : 1708000200L;
            EXPECT_EQ(ts, std::to_string(expected)) << tz << " " << local;
            // Day and time are spoiled on purpose, so GET_TS has to bring them back from the
            // timestamp alone.
            HT_writeContainer("LV_Calendar.day", "1");
            HT_writeContainer("LV_Calendar.time", "00:00:00");
            HT_writeContainer("LV_Calendar.action", "GET_TS");
            EXPECT_EQ(readCo("LV_Calendar.day"), "15");
            EXPECT_EQ(readCo("LV_Calendar.month"), "1");
            EXPECT_EQ(readCo("LV_Calendar.year"), "2024");
            EXPECT_EQ(readCo("LV_Calendar.time"), "12:30:00");

            HT_writeContainer("LV_Calendar.year_INDCO.1", "2024");
            // The fields with "_INDCO.1" form a calendar of their own. Month 13 runs past the end
            // of the year and is reduced by 12 to 1, so the same timestamp as above is expected.
            HT_writeContainer("LV_Calendar.month_INDCO.1", "13");
            HT_writeContainer("LV_Calendar.day_INDCO.1", "15");
            HT_writeContainer("LV_Calendar.time_INDCO.1", "12:30:00");
            HT_writeContainer("LV_Calendar.action_INDCO.1", "SET_TS");
            EXPECT_EQ(readCo("LV_Calendar.timestamp_INDCO.1"), std::to_string(expected)) << "month 13 as 1";
            HT_writeContainer("LV_Calendar.day_INDCO.1", "0");
            HT_writeContainer("LV_Calendar.action_INDCO.1", "GET_TS");
            EXPECT_EQ(readCo("LV_Calendar.day_INDCO.1"), "15");
            EXPECT_EQ(readCo("LV_Calendar.month_INDCO.1"), "1");
        }
    }
    g_tmz_en = 0;
    // A year of 2101 is outside what the calendar answers for, and the weekday of the first comes
    // back empty.
    HT_writeContainer("LV_Calendar.year_INDCO.1", "2101");
    EXPECT_EQ(readCo("LV_Calendar.Wday1InMonth_INDCO.1"), "");
    // Text, a negative number, a number far too large and zero are sent through both conversions
    // and two calendars. No exact result is demanded, just that the day count stays within two
    // characters.
    for (const char *bad : {"abc", "-1", "99999", "0"}) {
        HT_writeContainer("LV_Calendar.year", bad);
        HT_writeContainer("LV_Calendar.day", bad);
        HT_writeContainer("LV_Calendar.action", "SET_TS");
        HT_writeContainer("LV_Calendar.action", "GET_TS");
        HT_writeContainer("LV_Calendar.year_INDCO.2", bad);
        HT_writeContainer("LV_Calendar.action_INDCO.2", "SET_TS");
        HT_writeContainer("LV_Calendar.action_INDCO.2", "GET_TS");
        EXPECT_LE(readCo("LV_Calendar.daysInMonth").size(), 2u);
    }
}

TEST_F(Containers, TracesMaskSecrets) {
    debug_flags = 128 | 256;
    Pevrix.debug_level = 2;
    init_ub = 1;
    // The capture starts before tracing is switched on, so the output of the very first write is
    // included.
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    RW_writeSource("hunter2", "pw", 10);
    // With destination type 9 in force, the key typed next must not appear in clear text in the
    // trace.
    HT_writeContainer("_KEYPAD_DEST_TYPE", "9");
    HT_writeContainer("_KEYEVENT", "s");
    // An ordinary value has to be printed as it is, which shows that masking is limited to the
    // secret ones.
    HT_writeContainer("open", "visible");
    g_verbose = 0;
    const std::string printed = out.finish();
    debug_flags = 0;
    EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("=\"s\""), std::string::npos) << printed;
    // Without this check the test would also pass if nothing had been traced at all. The stars
    // show that the secret writes were printed with their values replaced.
    EXPECT_NE(printed.find("****"), std::string::npos) << printed;
    EXPECT_NE(printed.find("visible"), std::string::npos) << printed;
}
