// Value sources by type, over the real containers, the value API's editor
// data server and the in-memory RAM disk.
#include "editor/runtime/readwrite.h"
#include "editor/base/lvfiles.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/teqif.h"
#include "runtime_test_util.h"
#include "vm_test_util.h"

#include "editor/webeditor/webeditor_dataserv.h"
#include "server/child_test.h"
#include "server/server_test_util.h"

using rttest::called;
using rttest::readCo;
using rttest::Runtime;

namespace {

using Sources = Runtime;

// The buffer starts as "junk", so a type that reads nothing must still empty it. A call that left
// the buffer alone would return "junk" and fail the rows that expect "".
std::string readSource(const char *text, int type) {
    char buffer[256] = "junk";
    RW_readSource(buffer, text, type);
    return buffer;
}

// A std::string cannot be built from a null pointer, so null becomes "(null)". That also keeps "no
// source" apart from an empty text.
std::string ptrOf(const char *text, int type) {
    const char *p = RW_getSourcePtr(text, type);
    return p != nullptr ? p : "(null)";
}

} // namespace

TEST_F(Sources, EveryTypeReadsWritesAndSizes) {
    srvtest::runTestInChild([] {
        lvltest::InFolder folder;
        rttest::resetRuntime();
        DS_Initialize();
        HT_writeContainer("co", "cv");
        HT_writeContainer("$BS8_s", "x");
        ASSERT_EQ(Korvid_writeVal("p", "pv", 256), 1);
        struct Row {
            int type;
            const char *text;
            const char *read;
            const char *pointer;
            uint32_t size;
        } rows[] = {
            {0, "co", "", "(null)", 0},      {1, "p", "pv", "pv", 256},         {2, "t#CO_co#", "tcv", "tcv", 0},
            {3, "lit#CO_co#", "lit#CO_co#", "lit#CO_co#", 0},                   {4, "nofile.txt", "", "(null)", 0},
            {5, "co", "cv", "cv", 256},      {6, "co", "", "(null)", 0},        {7, "co", "", "(null)", 0},
            {8, "co", "", "(null)", 0},      {9, "p", "pv", "pv", 256},         {10, "$BS8_s", "x", "x", 8},
            {11, "co", "", "(null)", 0},     {12, "co", "", "(null)", 0},       {13, "co", "", "(null)", 0},
            {14, "co", "", "(null)", 0},     {15, "lit", "lit", "lit", 0},      {16, "co", "", "(null)", 0},
        };
        // With co holding "cv", type 2 turns "t#CO_co#" into "tcv" while type 3 hands "lit#CO_co#"
        // back as it stands. Containers and values have a size of 256 bytes, $BS8_s has the 8 its
        // name carries, and literals report 0.
        for (const Row &r : rows) {
            EXPECT_EQ(readSource(r.text, r.type), r.read) << r.type;
            EXPECT_EQ(ptrOf(r.text, r.type), r.pointer) << r.type;
            EXPECT_EQ(RW_getSourceSize(r.text, r.type), r.size) << r.type;
        }
        // Writes of the types that take none change nothing.
        for (int type : {0, 2, 3, 8, 11, 12, 13, 15}) RW_writeSource("w", "co", type);
        EXPECT_EQ(readCo("co"), "cv");
        RW_writeSource("w1", "co", 5);
        EXPECT_EQ(readCo("co"), "w1");
        // Written through type 9 and read back through type 1: both reach the same stored value.
        RW_writeSource("w2", "p", 9);
        EXPECT_EQ(readSource("p", 1), "w2");
        vmtest::resetRequests();
        // For type 6 the page is the value written, and the text is ignored. The request is raised
        // as 2, where a start page raises 1.
        RW_writeSource("page.vad", "ignored", 6);
        EXPECT_EQ(req_new_page.load(), 2u);
        EXPECT_STREQ(req_page, "page.vad");
        vmtest::resetRequests();
        // Types without a name, and a number below the table such as -1, give the text "?" rather
        // than a null pointer, so callers can print the answer unchecked.
        EXPECT_EQ(getRMAText(13), std::string("?"));
        EXPECT_EQ(getRMAText(15), std::string("?"));
        EXPECT_EQ(getRMAText(10), std::string("PASSWORDCONTAINER"));
        EXPECT_EQ(getRMAText(-1), std::string("?"));
    });
}

// The container LV_UpdateAfterCoWrite alone is not enough. resetRuntime has zeroed
// painterActionFlag, so the first write raises no refresh; the second, with the flag at 1, does.
TEST_F(Sources, AContainerWriteRefreshesOnlyDuringAnAction) {
    HT_writeContainer("LV_UpdateAfterCoWrite", "1");
    vmtest::resetRequests();
    RW_writeSource("1", "c", 5);
    EXPECT_EQ(req_new_refresh.load(), 0);
    Pevrix.painterActionFlag = 1;
    RW_writeSource("2", "c", 10);
    EXPECT_EQ(req_new_refresh.load(), 1);
    // The request variables outlive the fixture, and resetRuntime does not clear them, so the
    // refresh raised here is taken back.
    vmtest::resetRequests();
}

TEST_F(Sources, FilesAreReadResolvedAndWrittenUnresolved) {
    lvltest::fakeSetFile("f7.txt", "seven");
    // Reading resolves the name first: "f#COP_7#.txt" becomes "f7.txt". The write below takes its
    // name literally, so the two directions do not meet on the same file when a name holds a
    // reference.
    EXPECT_EQ(readSource("f#COP_7#.txt", 4), "seven");
    RW_writeSource("out", "o#COP_2#.txt", 4);
    EXPECT_TRUE(lvltest::fakeHasFile("o#COP_2#.txt"));
    EXPECT_FALSE(lvltest::fakeHasFile("o2.txt"));
    EXPECT_EQ(lvltest::fakeFile("o#COP_2#.txt"), "out");
    {
        srvtest::CaptureFd out(1);
        Pevrix.debug_level = 1;
        EXPECT_EQ(readSource("x.txt", 4), "");
        Pevrix.debug_level = 0;
        out.finish();
    }
    // The names are too long, absolute, or climb out of the folder, the last one after first going
    // down. As f7.txt exists, a reader that merely dropped the ".." would answer "seven".
    for (const std::string &bad : {std::string(300, 'a'), std::string("/etc/passwd"), std::string("../f7.txt"),
                                   std::string("a/../../f7.txt")})
        EXPECT_EQ(readSource(bad.c_str(), 4), "") << bad.substr(0, 20);

    // An 8-byte container holds seven characters and the terminating null, so "seven" fits with
    // length 5 and the 300 letters are cut to 7. The missing container newco is created with 256
    // bytes and takes 255.
    HT_writeContainer("$BS8_x", "");
    EXPECT_EQ(RW_loadFileToDest("$BS8_x", 5, "f7.txt"), 5);
    lvltest::fakeSetFile("long.txt", std::string(300, 'L'));
    EXPECT_EQ(RW_loadFileToDest("$BS8_x", 5, "long.txt"), 7);
    EXPECT_EQ(readCo("$BS8_x"), "LLLLLLL");
    EXPECT_EQ(RW_loadFileToDest("newco", 10, "long.txt"), 255);
    ASSERT_NE(CO_lookup("newco"), nullptr);
    EXPECT_EQ(CO_lookup("newco")->capacity, 256u);
    EXPECT_EQ(RW_loadFileToDest("x", 3, "long.txt"), 0);

    // The literal is split before "A" because A is a hex digit and would otherwise extend the \xBF
    // escape. The three mark bytes are skipped, leaving one byte for "A" and four for the emoji:
    // five callbacks.
    lvltest::fakeSetFile("emoji.txt", std::string("\xEF\xBB\xBF" "A\xF0\x9F\x98\x80"));
    // Static, so that the lambda needs no capture and can be passed as a plain function pointer.
    static std::string passed;
    passed.clear();
    EXPECT_EQ(RW_copySourceFile([](int b, void *) { passed += static_cast<char>(b); }, nullptr, "emoji.txt"), 5);
    EXPECT_EQ(lvltest::hexOf(passed), "41f09f9880");
}

TEST_F(Sources, UrlWritesGoWhereTheirKindSays) {
    HMI_SetDir("HMI/", 4);
    RW_writeSource("mailto:x", "_blank", 7);
    RW_writeSource("page", "_blank", 7);
    RW_writeSource("TEL:1", "t", 7);
    // A scheme is recognised in any case and starts as given, whatever the target. The bare "page"
    // goes through _blank and gets the HMI folder in front.
    EXPECT_EQ(rttest::started(), (std::vector<std::string>{"mailto:x", "HMI/page", "TEL:1"}));
    SI_clearCalls();
    vmtest::resetRequests();
    RW_writeSource("start.html", "t", 7);
    EXPECT_EQ(req_new_page.load(), 1u);
    EXPECT_STREQ(req_page, "start.html");
    vmtest::resetRequests();
    SI_clearCalls();
    RW_writeSource("a.WAV", "t", 7);
    RW_writeSource("a.txt", "t", 7);
    RW_writeSource("", "_blank", 7);
    EXPECT_TRUE(SI_calls().empty());
    EXPECT_EQ(req_new_page.load(), 0u) << "no start page either";
    // The same write of a.txt that did nothing before now asks for the file, since the remote file
    // server is on. It still starts no process, so the count stays at three.
    useRemoteFileServer = 1;
    RW_writeSource("a.txt", "t", 7);
    EXPECT_TRUE(called("Korvid_loadFileTo (null) a.txt"));
    useRemoteFileServer = 0;
    EXPECT_EQ(rttest::started().size(), 3u);
    HMI_SetDir("", 0);

    // The library's own runner starts nothing and says so.
    SYS_setProcessRunner(nullptr);
    srvtest::CaptureFd out(1);
    // The refusal prints the first word, "rm", without its arguments, and cuts a long one to 64
    // characters. The container write below still answers 1 although its process was refused.
    EXPECT_EQ(SYS_StartProcess("rm -rf /"), -1);
    EXPECT_EQ(HT_writeContainer("LV_StartProcess", std::string(100, 'z').c_str()), 1);
    const std::string printed = out.finish();
    EXPECT_NE(printed.find("Process start refused: \"rm\"\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Process start refused: \"" + std::string(64, 'z') + "\"\n"), std::string::npos);
}

TEST_F(Sources, PpoNamesAreResolved) {
    srvtest::runTestInChild([] {
        lvltest::InFolder folder;
        rttest::resetRuntime();
        DS_Initialize();
        RW_writeSource("hello", "WREL.v16", 1);
        // The expression is worked out from the right: 7 + 1 = 8, then 2 * 8 = 16, which names
        // WREL.v16.
        EXPECT_EQ(readSource("WREL.v2*@COP_7@+1", 1), "hello");
        RW_writeSource("X", "WREL.v2*@COP_7@+1", 1);
        EXPECT_EQ(readSource("WREL.v16", 1), "X");
    });
}

TEST_F(Sources, IntValuesAreReadInPlaceAndUndefinedOnesLogged) {
    srvtest::runTestInChild([] {
        lvltest::InFolder folder;
        rttest::resetRuntime();
        DS_Initialize();
        HT_writeContainer("n", "99999999999");
        HT_writeContainer("m", "-12abc");
        ASSERT_EQ(Korvid_writeVal("p", " 123", 256), 1);
        struct Row {
            int type;
            const char *text;
            int32_t value;
            const char *log; // printed while g_verbose is set
        } rows[] = {
            {3, "42", 42, ""},
            {15, "abc", 0, ""},
            {1, "p", 123, ""},
            {5, "n", INT32_MAX, ""},
            {10, "m", -12, ""},
            {0, "x", 0, "Undefined source \"x\" of type \"UNDEFINED\"\n"},
            {4, "f.txt", 0, "Undefined source \"f.txt\" of type \"FILE\"\n"},
            {11, nullptr, 0, "Undefined source \"\" of type \"COLOR\"\n"},
        };
        g_verbose = 1;
        for (const Row &r : rows) {
            VadInfo info{};
            info.type = static_cast<uint8_t>(r.type);
            // A colour record carries a number instead of a text, so its log line must show an
            // empty source name.
            if (r.type == VI_TYPE_COLOR)
                info.value.color = 0x00FFFFFF;
            else
                info.value.text = const_cast<char *>(r.text);
            srvtest::CaptureFd capture(1);
            // Leading blanks are skipped, reading stops at the first character that is no digit
            // ("-12abc" gives -12), and 99999999999 saturates at INT32_MAX. A literal without
            // digits is 0 and is not logged.
            EXPECT_EQ(RW_getIntValue(&info), r.value) << r.type;
            EXPECT_EQ(capture.finish(), r.log) << r.type;
        }
        g_verbose = 0;
        EXPECT_EQ(RW_getIntValue(nullptr), 0);
    });
}
