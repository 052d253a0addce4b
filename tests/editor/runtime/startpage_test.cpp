// Start URLs, local start paths and the start-page loader over pages in the
// in-memory RAM disk.
#include "editor/runtime/tcrif.h"
#include "editor/runtime/startpage.h"
#include "runtime_test_util.h"

#include "common/stringcmp.h"
#include "common/uvector.h"
#include "editor/base/hwl_api.h"
#include "editor/base/lvfiles.h"
#include "editor/base/srvr_task.h"
#include "editor/graphics/font.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/reader_state.h"
#include "editor/runtime/vad_pages.h"
#include "editor/runtime/viewmanager.h"
#include "editor/runtime/vm_fixture.h"
#include "editor/zip_maker.h"
#include "server/server_test_util.h"

#include <cstdlib>
#include "editor/loopback_peer.h"

#include <fstream>
#include <string>
#include <vector>

using rttest::called;
using vmtest::clearMessages;
using vmtest::readCo;
using vmtest::resetRequests;

namespace {

struct Draw {
    std::string text;
    int y;
};
// The display seam takes a plain function without user data, so the lines drawn are collected in a
// global, which SetUp empties for each test.
std::vector<Draw> g_draws;

// The height y is kept beside the text because a test checks the line spacing; position across,
// size and colour are dropped.
void recordText(const char *text, int, int y, int, int, int, Color) { g_draws.push_back({text, y}); }

// The view manager started as at a start, the error screen's lines recorded.
class StartPage : public vmtest::ViewTest {
  protected:
    void SetUp() override {
        vmtest::ViewTest::SetUp();
        PA_registerPainterLoader("TestP", vadtest::testPainterLoader);
        VM_SetDocumentBase("");
        HtmlFileName[0] = '\0';
        g_connect_err = 0;
        g_draws.clear();
        HWL_DisplaySeam seam{};
        seam.drawText = recordText;
        HWL_setDisplaySeam(&seam);
        // The HMI folder is process-wide and some tests move it, so it is saved here for TearDown
        // to put back.
        safe_strncpy(hmiWas_, HMI_GetDir(), sizeof hmiWas_);
        // This is the main page that kProject leads to. It holds one object, so other pages in
        // these tests use two or three to be told apart from it.
        lvltest::fakeSetFile("proj.vad", vmtest::pageOf(1));
    }
    void TearDown() override {
        // The fixture's own changes are undone before the base class tears down. Remote host,
        // status and failure flag are globals that a later test would otherwise start with.
        HWL_setDisplaySeam(nullptr);
        HMI_SetDir(hmiWas_, static_cast<int>(std::strlen(hmiWas_)));
        SetRemoteHost("");
        SetRemoteStatus(0);
        isRemoteServer = 0;
        VM_failed = 0;
        g_verbose = 0;
        vmtest::ViewTest::TearDown();
    }
    // Loads the page as "start.html"; what the library printed into *out.
    int load(const std::string &page, std::string *out = nullptr, const char *url = "start.html") {
        lvltest::fakeSetFile("start.html", page);
        // Loading moves the document base to the page's folder, so it is emptied before each load;
        // a base left over would make "start.html" be looked for elsewhere.
        VM_SetDocumentBase("");
        srvtest::CaptureFd capture(1);
        // Verbose output is on just for the load itself, which keeps the captured text to what the
        // loader printed.
        g_verbose = 1;
        const int answer = loadHtmlFile(url);
        g_verbose = 0;
        const std::string text = capture.finish();
        if (out != nullptr) *out = text;
        return answer;
    }
    // The start page requested and taken by one refresh cycle.
    int loadByCycle(const char *url, std::string *out = nullptr) {
        // The request alone loads nothing: the cycle that follows takes it, loads the start page
        // and its main page, and answers whether the loop goes on.
        VM_requestLoadHtmlFile(url);
        g_verbose = 1;
        const int goOn = cycle(out);
        g_verbose = 0;
        return goOn;
    }

  private:
    char hmiWas_[260] = "";
};

std::string applet(const std::string &params) {
    return "<applet code=\"Halvek.Main\" width=\"800\" height=\"600\">" + params + "</applet>";
}

// Nothing is escaped, so a name or value must not hold a double quote.
std::string param(const std::string &name, const std::string &value) {
    return "<param name=\"" + name + "\" value=\"" + value + "\">";
}

// First and last index are equal, which makes this a project of one page: the main page is
// "proj.vad" without a number, although Main is 2. The period is hexadecimal, 0x1F4 = 500.
const std::string kProject = param("ProjectName", "proj") + param("Period", "0x1F4") +
                             param("LastFileIndex", "3") + param("FirstFileIndex", "3") + param("Main", "2");

} // namespace

TEST(UrlPaths, DirectoryTraversalFolds) {
    const std::pair<const char *, const char *> cases[] = {
        {"a/b/../c", "a/c"}, {"/../x", "x"},       {"../x", "x"},           {"a//../x", "a/x"},
        {"a/b/c/../../d", "a/d"}, {"../../x", "x"}, {"ab/cd/../", "ab/"},   {"no/dots", "no/dots"},
        {"..../x", "x"},     {"", ""},
    };
    for (const auto &[path, folded] : cases) {
        // Folding works in place, so each path is copied into a writable buffer first.
        char buffer[64];
        safe_strncpy(buffer, path, sizeof buffer);
        // A ".." takes away the component before it, and at the root it simply disappears:
        // "a/b/c/../../d" gives "a/d" and "../../x" gives "x". An empty component counts as one,
        // so "a//../x" keeps its "a".
        VM_parseDirTraversal(buffer);
        EXPECT_STREQ(buffer, folded) << path;
    }
}

TEST(UrlPaths, StringToIntScansAsPercentI) {
    const struct {
        const char *text;
        int count;
        int32_t value;
    } cases[] = {{"0x1F4", 1, 500},        {"010", 1, 8},          {" -12x", 1, -12},      {"2147483647", 1, INT32_MAX},
                 {"99999999999", 0, 77},   {"-2147483649", 0, 77}, {"abc", 0, 77},         {"", 0, 77}};
    for (const auto &c : cases) {
        // 77 is preset so that a failed scan can be seen to leave the caller's value alone. As
        // with %i, "0x1F4" is 500, "010" is octal 8, and " -12x" stops at the x. Numbers beyond 32
        // bits count as not scanned.
        int32_t value = 77;
        EXPECT_EQ(stringToInt(c.text, &value), c.count) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(UrlPaths, RemoteUrlsSplitIntoHostBaseAndFile) {
    const struct {
        const char *url;
        const char *host;
        const char *path;
        const char *base;
        const char *file;
    } cases[] = {
        {"http://127.0.0.1/a/b/../c/page.html#top", "127.0.0.1", "a/b/../c/page.html", "a/c/", "page.html"},
        {"http://127.0.0.1/dir/sub", "127.0.0.1", "dir/sub/", "dir/sub/", ""},
        {"HTTPS://h:81/p.htm?x=/y#z", "h:81", "p.htm?x=/y", "", "p.htm?x=/y"},
        {"http://h/web/webvisu.htm?VISU2", "h", "web/webvisu.htm?VISU2", "web/", "webvisu.htm?VISU2"},
        {"http://h", "h", "", "", ""},
        {"http://h/", "h", "", "", ""},
    };
    for (const auto &c : cases) {
        VmUrlParts parts;
        // The fragment after "#" is dropped. The path keeps its ".." while the base is folded,
        // "a/b/../c/" to "a/c/". A last part without a dot, "sub", is taken as a folder and gets a
        // slash, and a slash inside the query does not split the path.
        ASSERT_EQ(VM_splitURL(c.url, &parts), 1) << c.url;
        EXPECT_STREQ(parts.host, c.host) << c.url;
        EXPECT_STREQ(parts.path, c.path) << c.url;
        EXPECT_STREQ(parts.base, c.base) << c.url;
        EXPECT_STREQ(parts.fileName, c.file) << c.url;
    }
    VmUrlParts parts;
    EXPECT_EQ(VM_splitURL("page.html", &parts), 0);
    // A path or file name that does not fit makes the whole split fail, because a shortened one
    // could name a different page.
    EXPECT_EQ(VM_splitURL(("http://h/" + std::string(1100, 'd') + "/x.html").c_str(), &parts), 0) << "never cut";
    EXPECT_EQ(VM_splitURL(("http://h/d/" + std::string(300, 'f') + ".html").c_str(), &parts), 0);
}

TEST_F(StartPage, ParsedUrlSetsTheRemoteServer) {
    // The returned path still has its "..", to be sent as written, while the document base used
    // for later files is already folded.
    const char *path = VM_parseURL("http://127.0.0.1/a/b/../c/page.html#top");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "a/b/../c/page.html");
    EXPECT_STREQ(VM_GetDocumentBase(), "a/c/");
    EXPECT_STREQ(VM_GetHtmlFileName(), "page.html");
    EXPECT_EQ(isRemoteServer, 1);
    EXPECT_STREQ(VM_RemoteServer, "127.0.0.1");
    EXPECT_EQ(GetRemoteStatus(), 1);
    EXPECT_EQ(readCo("IsWebBrowser"), "1");
    char value[256];
    EXPECT_NE(Korvid_readVal("WREL.a", value, sizeof value), 1) << "editor values are not read from a remote server";
    ASSERT_NE(VM_parseURL("http://127.0.0.1/dir/sub"), nullptr);
    EXPECT_STREQ(VM_GetDocumentBase(), "dir/sub/");
    EXPECT_STREQ(VM_GetHtmlFileName(), "");

    // The host has to resolve before any state is changed, so the base of the previous URL is
    // still in force after this failure.
    EXPECT_EQ(VM_parseURL((std::string("http://") + srvtest::kUnresolvableHost + "/x.html").c_str()), nullptr);
    EXPECT_STREQ(VM_GetDocumentBase(), "dir/sub/") << "nothing applied";
    // A name without a scheme is not a remote URL and comes back as the same pointer.
    const char *local = "page.html";
    EXPECT_EQ(VM_parseURL(local), local);
}

TEST_F(StartPage, LocalNamesJoinTheDocumentBase) {
    const struct {
        const char *url;
        const char *joined;
        const char *base;
        const char *file;
    } cases[] = {
        {"page.html", "dir/page.html", "dir/", "page.html"},
        {"./sub/p.html", "dir/sub/p.html", "dir/sub/", "p.html"},
        {"/top/p.html", "top/p.html", "top/", "p.html"},
        {"/p.html", "p.html", "", "p.html"},
        {"a/../p.html", "dir/a/../p.html", "dir/a/../", "p.html"},
    };
    for (const auto &c : cases) {
        // A successful call moves the base to the new page's folder, so every row needs it set to
        // "dir/" again.
        VM_SetDocumentBase("dir/");
        char url[1024];
        safe_strncpy(url, c.url, sizeof url);
        ASSERT_NE(retrieveHtmlFileName(url, 1, sizeof url), nullptr) << c.url;
        // A leading slash starts from the root and replaces the base; other names are appended to
        // it. The ".." in "a/../p.html" is harmless as it stays below the base, and is kept
        // unfolded.
        EXPECT_STREQ(url, c.joined);
        EXPECT_STREQ(VM_GetDocumentBase(), c.base) << c.url;
        EXPECT_STREQ(VM_GetHtmlFileName(), c.file) << c.url;
        EXPECT_EQ(isRemoteServer, 0);
    }
    // A name may not climb above its own start, even where the base "dir/" would absorb it, and a
    // backslash counts as a separator. On refusal both the buffer and the base stay as they were.
    for (const char *refused : {"../x.html", "a/../../x.html", "..\\x.html"}) {
        VM_SetDocumentBase("dir/");
        char url[1024];
        safe_strncpy(url, refused, sizeof url);
        EXPECT_EQ(retrieveHtmlFileName(url, 1, sizeof url), nullptr) << refused;
        EXPECT_STREQ(url, refused);
        EXPECT_STREQ(VM_GetDocumentBase(), "dir/");
    }
    // The base has 241 characters and the page name 28, which makes 269, past the limit of 259.
    // The remote URL below reaches the same length and must fail before the remote server is set.
    VM_SetDocumentBase(std::string(240, 'd').append("/").c_str());
    char url[1024] = "long-enough-to-pass-259.html";
    EXPECT_EQ(retrieveHtmlFileName(url, 1, sizeof url), nullptr) << "the page's path would be cut";
    std::string remote = "http://10.0.0.9/" + std::string(240, 'd') + "/long-enough-to-pass-259.html";
    safe_strncpy(url, remote.c_str(), sizeof url);
    EXPECT_EQ(retrieveHtmlFileName(url, 1, sizeof url), nullptr);
    EXPECT_EQ(isRemoteServer, 0) << "nothing applied";
    // "folder/page.html" has 16 characters and needs a 17th byte for the null, one more than the
    // buffer offers.
    char small[16] = "page.html";
    VM_SetDocumentBase("folder/");
    EXPECT_EQ(retrieveHtmlFileName(small, 1, sizeof small), nullptr) << "the caller's buffer is too small";
    char text[16] = "notes.txt";
    EXPECT_EQ(retrieveHtmlFileName(text, 0, sizeof text), nullptr);
    // With 0 as second argument the same buffer passes, so the joined length matters just for
    // calls that join.
    EXPECT_EQ(retrieveHtmlFileName(small, 0, sizeof small), small);
}

TEST_F(StartPage, LocalPathsSetTheHmiFolder) {
    VM_SetDocumentBase("dir/");
    const char *path = "proj/web/start.html";
    // The answer points into the argument, behind the nine characters of "proj/web/"; it is valid
    // as long as the caller's text is.
    EXPECT_EQ(VM_parseLocalPath(path), path + 9);
    // Only the end of the HMI folder is compared, since something may stand in front of it.
    EXPECT_EQ(std::string(HMI_GetDir()).substr(std::strlen(HMI_GetDir()) - 9), "proj/web/");
    EXPECT_STREQ(VM_GetDocumentBase(), "");
    EXPECT_STREQ(VM_parseLocalPath("start.html"), "start.html");

    // Copied into a string, so that the later comparison is with the folder's text and not with a
    // pointer to the current one.
    const std::string hmi = HMI_GetDir();
    VM_SetDocumentBase("keep/");
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    // An absolute path, a climbing one and one with backslashes are refused. HMI folder and
    // document base must both be untouched afterwards.
    EXPECT_EQ(VM_parseLocalPath("/etc/x.html"), nullptr);
    EXPECT_EQ(VM_parseLocalPath("../x.html"), nullptr);
    EXPECT_EQ(VM_parseLocalPath("a\\..\\..\\x.html"), nullptr);
    g_verbose = 0;
    EXPECT_EQ(srvtest::countOf(out.finish(), "Error 1: Invalid URL:\n /etc/x.html\n"), 1u);
    EXPECT_EQ(HMI_GetDir(), hmi);
    EXPECT_STREQ(VM_GetDocumentBase(), "keep/");
}

TEST_F(StartPage, StartPageAppliesItsParameters) {
    Pevrix.debug_level = 1;
    lvltest::fakeSetFile("start.html", applet(kProject));
    std::string out;
    // Run through the request and a cycle, so that the main page the start page asks for is loaded
    // as well and the request is used up.
    ASSERT_EQ(loadByCycle("start.html", &out), 1) << out;
    EXPECT_EQ(VM_RefreshPeriod.load(), 500u);
    EXPECT_STREQ(ProjectName, "proj");
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "proj.vad");
    EXPECT_EQ(readCo("@LAST_PAGE"), "proj.vad");
    EXPECT_EQ(readCo("@CURRENT_URL"), "start.html");
    EXPECT_EQ(readCo("IsWebBrowser"), "0");
    EXPECT_EQ(readCo("Pevrix.VERSION"), "140");
    EXPECT_EQ(OB_HowManyObjects(), 1) << "the main page loaded";
    // A start that succeeded leaves the run state at 100; the invalid page further down leaves 2.
    EXPECT_EQ(Pevrix.vmRunState, 100);
    EXPECT_EQ(req_new_page.load(), 0u);
    EXPECT_EQ(cgiOrderListMaxSize, 1500) << "the order limit without its parameter";
    // LastFileIndex is 3 and indexes count from 0, hence four files.
    EXPECT_NE(out.find(" Nr.of VAD files  : 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" ProjectName      : proj\n"), std::string::npos) << out;
    EXPECT_EQ(VM_hasTCR(), 0);

    const struct {
        std::string params;
        const char *page;
    } mains[] = {
        {param("FirstFileIndex", "2"), "proj2.vad"},
        {param("Main", "x"), "proj0.vad"},
        {param("MainVADName", "entry.vad"), "entry.vad"},
    };
    for (const auto &m : mains) {
        // This page has two objects, so the count below shows that it was loaded and not proj.vad.
        lvltest::fakeSetFile(m.page, vmtest::pageOf(2));
        // The case's parameters come last. First index 2 and last index 3 make several pages, so
        // Main 2 gives "proj2.vad"; the second Main, "x", is no number and counts as 0;
        // MainVADName overrides the calculation altogether.
        ASSERT_EQ(load(applet(param("ProjectName", "proj") + param("LastFileIndex", "3") + param("Main", "2") + m.params)), 1);
        EXPECT_EQ(readCo("@CURRENT_PAGE"), m.page) << m.params;
        EXPECT_EQ(OB_HowManyObjects(), 2) << m.params;
    }
}

TEST_F(StartPage, RemoteValueParametersOfThePage) {
    const struct {
        std::string params;
        int32_t limit;
        int32_t utf8;
    } cases[] = {
        {"", 1500, 0},
        {param("cgiOrderListMaxSize", "50"), 100, 0},
        {param("cgiOrderListMaxSize", "100"), 100, 0},
        {param("cgiOrderListMaxSize", "2000"), 2000, 0},
        {param("cgiOrderListMaxSize", "99999"), 2800, 0},
        {param("EncodingPPO", "UTF-8"), 1500, 1},
        {param("EncodingPPO", "utf-8"), 1500, 1},
        {param("EncodingPPO", "latin1"), 1500, 0},
    };
    for (const auto &c : cases) {
        // The presets are values no row expects, so a parameter that is absent must be seen to set
        // its default rather than leave the old value.
        cgiOrderListMaxSize = 7;
        encodingPPO = 5;
        g_counter = 3;
        ASSERT_EQ(load(applet(kProject + c.params)), 1) << c.params;
        // The limit is held between 100 and 2800: 50 is raised to 100, 99999 is lowered to 2800,
        // and 1500 applies without the parameter.
        EXPECT_EQ(cgiOrderListMaxSize, c.limit) << c.params;
        EXPECT_EQ(encodingPPO, c.utf8) << c.params;
        EXPECT_EQ(g_counter, 0) << "a new page has ordered nothing yet";
    }
}

TEST_F(StartPage, PeriodsThatDoNotScanGiveASecond) {
    for (const char *period : {"abc", "-5", "99999999999"}) {
        // Preset to 20 so that the 1000 must come from this load. "-5" would scan as a number, but
        // a negative period falls back to a second like the unreadable ones.
        VM_RefreshPeriod = 20;
        ASSERT_EQ(load(applet(kProject + param("Period", period))), 1);
        EXPECT_EQ(VM_RefreshPeriod.load(), 1000u) << period;
    }
}

TEST_F(StartPage, SwitchesAndLimitsOfThePage) {
    Pevrix.warn_btn.number = 30;
    Pevrix.scale_factor = 1.0f; // clear-all puts it in force
    ASSERT_EQ(load(applet(kProject + param("encodeSpecialChar", "ON") + param("TEQDISPLAYFACTOR", "1.5") +
                          param("CGIFAILNBR_UNTILWARN", "7") + param("WARNDISPLAYTIME_UNTILCLEARMSGBOX", "12"))),
              1);
    EXPECT_EQ(VM_encodeSpecialChar, 1);
    // One parameter sets the stretch factor of both axes.
    EXPECT_FLOAT_EQ(VAD_getFactor(1), 1.5f);
    EXPECT_FLOAT_EQ(VAD_getFactor(2), 1.5f);
    // The warning time may shorten the configured 30 but not lengthen it: 12 is taken here, while
    // the 45 of the next page leaves 30.
    EXPECT_EQ(g_read_err_max, 7u);
    EXPECT_EQ(g_warn_btn_param, 12) << "shorter than the setting";

    std::string out;
    ASSERT_EQ(load(applet(kProject + param("TEQDISPLAYFACTOR", "wide") + param("WARNDISPLAYTIME_UNTILCLEARMSGBOX", "45")),
                   &out),
              1);
    // This page has no encodeSpecialChar, so the switch must go back to 0 instead of keeping the
    // previous page's "ON". The unreadable factor likewise falls back to 1.0 and is reported.
    EXPECT_EQ(VM_encodeSpecialChar, 0);
    EXPECT_FLOAT_EQ(VAD_getFactor(1), 1.0f);
    EXPECT_NE(out.find("Failed to parse HTML param.=\"TEQDISPLAYFACTOR\":\n value=\"wide\"\n"), std::string::npos)
        << out;
    EXPECT_EQ(g_warn_btn_param, 30) << "not shorter than the setting";

    Pevrix.scale_factor = 2.0f;
    ASSERT_EQ(load(applet(kProject + param("TEQDISPLAYFACTOR", "1.5"))), 1);
    EXPECT_FLOAT_EQ(VAD_getFactor(1), 2.0f) << "a display scale in force wins";
}

TEST_F(StartPage, CodesysStartPage) {
    oem_codesys_enabled = 1;
    lvltest::fakeSetFile("PLC_VISU.vad", vmtest::pageOf(3));
    ASSERT_EQ(load("<applet code=\"webvisu.WebVisu\" name=\"webvisuapplet\" width=\"640\" height=\"480\">"
                   "<param name=\"STARTVISU\" value=\"PLC_VISU\"></applet>"),
              1);
    oem_codesys_enabled = 0;
    // The page has no ProjectName parameter; with the CODESYS switch on, the loader supplies this
    // name itself and takes the main page from STARTVISU.
    EXPECT_STREQ(ProjectName, "CoDeSys");
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "PLC_VISU.vad");
    // The page's three objects and the warning button of the settings.
    ASSERT_EQ(OB_HowManyObjects(), 4);
    // The page's objects have indexes 0 to 2, so index 3 is the one added after them; its class
    // code tells it from a painter of the page.
    EXPECT_EQ(OB_SendMessage(3, OBM_CLASS_CODE, 0, 0), 102);
    EXPECT_EQ(Pevrix.codesysMode, 2);
    EXPECT_EQ(VM_hasTCR(), 1) << "CODESYS pages have their records";
}

TEST_F(StartPage, MessageBoxTcrAndTagFiles) {
    lvltest::InFolder folder;
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the load looks for it.
        std::ofstream(folder.file("MsgBox.vad")) << "box";
    }
    // Switched off first, so that the load has to switch it on. The box file found in the folder
    // is also copied into the RAM disk.
    enableMsgBox(0);
    ASSERT_EQ(load(applet(kProject)), 1);
    EXPECT_EQ(isMsgBoxEnable(), 1);
    EXPECT_TRUE(lvltest::fakeHasFile("MsgBox.vad"));

    // An empty parameter turns the message box off, whereas a missing one uses the default file. A
    // bare name such as "Warn" gets ".vad" appended.
    ASSERT_EQ(load(applet(kProject + param("MessageBox", ""))), 1);
    EXPECT_EQ(isMsgBoxEnable(), 0);
    ASSERT_EQ(load(applet(kProject + param("MessageBox", "Warn"))), 1);
    EXPECT_STREQ(VadMsgBoxFileName, "Warn.vad");
    EXPECT_EQ(isMsgBoxEnable(), 1) << "a local page needs no fetch";

    // The helper load() empties the base, so these two loads call loadHtmlFile directly; page,
    // main page and TCR file are all looked for under "web/".
    VM_SetDocumentBase("web/");
    lvltest::fakeSetFile("web/start.html", applet(kProject + param("InitPPOASCIIName", "list.tcr")));
    lvltest::fakeSetFile("web/proj.vad", vmtest::pageOf(1));
    lvltest::fakeSetFile("web/list.tcr", "#!-- N = 1\nS;PLC0:S;0;100;int;\n");
    ASSERT_EQ(loadHtmlFile("start.html"), 1);
    EXPECT_EQ(VM_hasTCR(), 1);
    const TcrRecord *record = TCR_getTcrPointerWithSymbol("S");
    ASSERT_NE(record, nullptr) << "the page's TCR file was read";
    EXPECT_STREQ(TCR_getFormatedName(record), "PLC0:S");
    lvltest::fakeSetFile("web/start.html", applet(kProject));
    VM_SetDocumentBase("web/");
    ASSERT_EQ(loadHtmlFile("start.html"), 1);
    // The second page names no TCR file, and the records of the first must not be carried over.
    EXPECT_EQ(VM_hasTCR(), 0);

    lvltest::fakeSetFile("tags.csv", "PM_AM;4\nGreeting;hello\n");
    ASSERT_EQ(load(applet(kProject + param("StaticHTMLTagsFileName", "tags.csv") +
                          param("HALVEKHTMLTAGSFILEName", "lang_de"))),
              1);
    EXPECT_STREQ(HT_readValPtr("Greeting"), "hello");
    // The PM_AM line of the tag file does not just define a tag: its value 4 becomes the date and
    // time format.
    EXPECT_EQ(Pevrix.dateTimeFormat, 4);
    EXPECT_EQ(readCo("@LANGUAGE"), "lang_de.csv");
    ASSERT_EQ(load(applet(kProject + param("StaticHTMLTagsFileName", "../tags.csv"))), 1);
    // A tag that is not loaded reads as its own name. This also shows that the "hello" of the
    // previous page's file is gone.
    EXPECT_STREQ(HT_readValPtr("Greeting"), "Greeting") << "a name that leaves the folder counts as missing";
}

TEST_F(StartPage, ContainerInitPageLeavesNoObjects) {
    lvltest::fakeSetFile("init.vad", vmtest::pageOf(2));
    ASSERT_EQ(load(applet(kProject)), 1);
    // The fill with the main page alone is the reference: loading and clearing an init page in
    // between must end with exactly the same counts.
    const vmtest::Fill before = vmtest::fillNow();
    ASSERT_EQ(before.objects, 1);
    ASSERT_EQ(before.ppos, 1);
    clearMessages();
    ASSERT_EQ(load(applet(kProject + param("InitCoVADName", "init.vad"))), 1);
    EXPECT_EQ(vmtest::fillNow(), before);
    // The main page has one object, so index 1 can belong to the init page alone. Its objects did
    // get the message before they were deleted.
    EXPECT_EQ(vmtest::receivers(OBM_PAGE_SHOWN), (std::vector<int>{0, 1})) << "the init page's objects, shown";
    EXPECT_EQ(CO_isITQloading(), 0);
}

TEST_F(StartPage, ArchivesNamedByThePageAreLookedUpUpToTheThousandth) {
    lvltest::InFolder folder;
    // A zip already in the RAM disk has been unpacked before.
    lvltest::fakeSetFile("a.zip", lvltest::makeZip({{"one.txt", "1", true}}));
    std::string out;
    // The huge last index is capped, so the names 0 to 999 are tried and 1000 is not. Each archive
    // looked up prints its name; a.zip is passed over since it is already in the RAM disk, so
    // one.txt is not unpacked.
    ASSERT_EQ(load(applet(kProject + param("LASTZIPINDEX", "2147483647") + param("ZIPNAME1", "a.zip") +
                          param("ZIPNAME5", "missing.zip") + param("ZIPNAME999", "last.zip") +
                          param("ZIPNAME1000", "beyond.zip")),
                   &out),
              1);
    EXPECT_FALSE(lvltest::fakeHasFile("one.txt"));
    EXPECT_EQ(out.find("Open File: a.zip"), std::string::npos) << out;
    EXPECT_NE(out.find("Open File: missing.zip\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Open File: last.zip\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Open File: beyond.zip"), std::string::npos) << "at most 1,000 archives";
    // An index that does not scan means no archives at all, not even ZIPNAME0.
    ASSERT_EQ(load(applet(kProject + param("LASTZIPINDEX", "x1") + param("ZIPNAME0", "missing.zip")), &out), 1);
    EXPECT_EQ(out.find("Open File:"), std::string::npos) << "not a number";
}

TEST_F(StartPage, InvalidPageShowsTheErrorScreenAndStops) {
    lvltest::fakeSetFile("bad.html", "<html>hello</html>");
    const uint64_t before = vmtest::clockMs();
    srvtest::CaptureFd capture(1);
    g_verbose = 1;
    // As in the refresh loop's cycle: the pauses let the lock go.
    ASSERT_EQ(os_lib_lock(), 1);
    EXPECT_EQ(loadHtmlFile("bad.html"), 0);
    // The error screen releases the lock for its pauses and must hand it back with the same count,
    // or the unlock below would be out of balance.
    EXPECT_EQ(os_lib_holdCount(), 1);
    os_lib_unlock();
    g_verbose = 0;
    const std::string out = capture.finish();
    EXPECT_EQ(vmtest::sleepsHoldingLock().load(), 0);
    EXPECT_NE(out.find("Invalid HTML file!\n bad.html\n"), std::string::npos) << out;
    const int h = FO_GetCharHeight(&g_fonts[0]);
    // Six rounds of two lines each, the error and the file name, one round for every pause.
    ASSERT_EQ(g_draws.size(), 12u);
    for (size_t i = 0; i < g_draws.size(); i += 2) {
        EXPECT_EQ(g_draws[i].text, "Invalid HTML file!");
        // The first line stands one character height down and the second at three, which leaves a
        // blank line between them.
        EXPECT_EQ(g_draws[i].y, h);
        EXPECT_EQ(g_draws[i + 1].text, "bad.html");
        EXPECT_EQ(g_draws[i + 1].y, 3 * h);
    }
    EXPECT_GE(vmtest::clockMs() - before, 3000u) << "six pauses of 500 ms";
    EXPECT_EQ(VM_failed.load(), 1);
    EXPECT_EQ(Pevrix.vmRunState, 2);
    EXPECT_EQ(fileNotFound, 0);
    EXPECT_STREQ(VM_getDialogBoxName(), "");
    EXPECT_EQ(cycle(), 0) << "the loop ends";

    // A login form scans, but names no project.
    VM_failed = 0;
    std::string missing;
    // This page passes the scan, so it is reported in the log without the error screen. The
    // failure flag stays clear and the loop could go on, and ProjectName keeps its default text.
    EXPECT_EQ(load("<form action=\"login.cgi\"><input name=\"pwd\"></form>", &missing), 0);
    EXPECT_NE(missing.find("Error 1: Undefined param=\"ProjectName\" in html file\n start.html\n"), std::string::npos)
        << missing;
    EXPECT_STREQ(ProjectName, "ProjectName");
    EXPECT_EQ(VM_failed.load(), 0);
}

TEST_F(StartPage, UrlsThatFailKeepThePage) {
    // A page has to be on screen first, as the checks below are that its request name and its one
    // object survive each failure.
    ASSERT_EQ(load(applet(kProject)), 1);
    std::string out;
    srvtest::CaptureFd capture(1);
    g_verbose = 1;
    EXPECT_EQ(loadHtmlFile("notes.txt"), 0);
    EXPECT_EQ(loadHtmlFile("../up.html"), 0);
    const std::string unreachable = std::string("http://") + srvtest::kUnresolvableHost + "/start.html";
    EXPECT_EQ(loadHtmlFile(unreachable.c_str()), 0);
    // 275 characters, too long for a page path; it is reported as not found and not shortened.
    const std::string longName = std::string(270, 'x') + ".html";
    EXPECT_EQ(loadHtmlFile(longName.c_str()), 0);
    g_verbose = 0;
    out = capture.finish();
    EXPECT_NE(out.find("Error 1: HTML file not found in path:\n " + longName + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error 1: Invalid URL:\n notes.txt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error 1: HTML file not found in path:\n ../up.html\n"), std::string::npos) << out;
    EXPECT_NE(out.find("No route to host\n " + unreachable + "\n"), std::string::npos) << out;
    EXPECT_STREQ(req_page, "proj.vad");
    EXPECT_EQ(OB_HowManyObjects(), 1) << "the page shown stays";
    EXPECT_EQ(VM_failed.load(), 0);

    srvtest::CaptureFd secret(1);
    g_verbose = 1;
    // Everything behind the "?" is replaced by "****" in the log, both when the page is requested
    // and when it is not found, as a query can carry a password.
    VM_requestLoadHtmlFile("cgi-bin/page.html?pwd=secret");
    EXPECT_EQ(loadHtmlFile("cgi-bin/page.html?pwd=secret"), 0);
    g_verbose = 0;
    const std::string masked = secret.finish();
    EXPECT_NE(masked.find("Start: cgi-bin/page.html?****\n"), std::string::npos) << masked;
    EXPECT_NE(masked.find("File not found: cgi-bin/page.html?****\n"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("File not found: cgi-bin/page.html?pwd"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("Start: cgi-bin/page.html?pwd"), std::string::npos) << masked;
    // The second line drawn since SetUp is already this URL, so the four failures before it drew
    // nothing. The screen masks the query too.
    EXPECT_EQ(g_draws.at(1).text, "cgi-bin/page.html?****");
}

TEST_F(StartPage, RemotePagesThatRedirectOrAskForAPassword) {
    lvltest::LoopbackPeer redirecting, asking, proxy, moving;
    redirecting.answer(lvltest::httpAnswer(302, "Location: /x/start.html\r\n", ""));
    // Twelve answers are needed: one for the first load, ten for the retries in the loop and one
    // for the load after them.
    for (int i = 0; i < 12; ++i) asking.answer(lvltest::httpAnswer(401, "WWW-Authenticate: Basic\r\n", ""));
    proxy.answer(lvltest::httpAnswer(407, "Proxy-Authenticate: Basic\r\n", ""));
    moving.answer(lvltest::httpAnswer(302, "Location: next.html\r\n", ""));
    const std::string start = "http://" + asking.host() + "/start.html";
    // A redirect is not followed within the call: it answers 0 and requests the new address as a
    // start page, for the next cycle to take. The document base is emptied for it.
    EXPECT_EQ(loadHtmlFile(("http://" + redirecting.host() + "/web/start.html").c_str()), 0);
    EXPECT_EQ(std::string(req_page), "http://" + redirecting.host() + "/x/start.html");
    EXPECT_EQ(req_new_page.load(), 1u);
    EXPECT_STREQ(VM_GetDocumentBase(), "");
    EXPECT_EQ(VM_failed.load(), 0);

    resetRequests();
    HT_writeContainer("@CURRENT_URL", "");
    // With @CURRENT_URL empty there is no earlier page, so a password demand shows its screen and
    // ends in failure.
    EXPECT_EQ(loadHtmlFile(start.c_str()), 0);
    EXPECT_EQ(g_draws.at(0).text, "PCD password required!");
    EXPECT_EQ(g_draws.size(), 6u) << "no second line";
    EXPECT_EQ(VM_failed.load(), 1) << "no page to go back to";

    VM_failed = 0;
    g_draws.clear();
    for (int i = 0; i < 10; ++i) {
        resetRequests();
        // The current URL is the page asked for, so each password demand requests it again instead
        // of failing. The container is written anew for each round.
        HT_writeContainer("@CURRENT_URL", start.c_str());
        EXPECT_EQ(loadHtmlFile(start.c_str()), 0);
        EXPECT_EQ(req_new_page.load(), 1u) << i;
        EXPECT_EQ(std::string(req_page), start);
    }
    EXPECT_EQ(VM_failed.load(), 0);
    g_draws.clear();
    resetRequests();
    HT_writeContainer("@CURRENT_URL", start.c_str());
    EXPECT_EQ(loadHtmlFile(start.c_str()), 0);
    // The retries are counted across loads; after ten the page is treated as invalid, which stops
    // an endless loop of requests.
    EXPECT_EQ(req_new_page.load(), 0u) << "the 11th is not made";
    EXPECT_EQ(g_draws.at(0).text, "Invalid HTML file!");
    EXPECT_EQ(VM_failed.load(), 1);

    // A proxy asking for a password: the scan's answer goes on and fails on the project name.
    VM_failed = 0;
    srvtest::CaptureFd proxied(1);
    g_verbose = 1;
    EXPECT_EQ(loadHtmlFile(("http://" + proxy.host() + "/start.html").c_str()), 0);
    g_verbose = 0;
    EXPECT_NE(proxied.finish().find("Undefined param=\"ProjectName\" in html file\n start.html\n"), std::string::npos);
    EXPECT_EQ(VM_failed.load(), 0);

    // A page that loads starts the count again.
    VM_failed = 0;
    // The last loads left the remote server set. It is cleared so that the next page is read from
    // the RAM disk.
    SetRemoteHost("");
    SetRemoteStatus(0);
    ASSERT_EQ(load(applet(kProject)), 1);
    resetRequests();
    // The count was at its cap, so this redirect can be requested again only because the load
    // before it succeeded. Its relative location is joined to the host and the page's folder.
    EXPECT_EQ(loadHtmlFile(("http://" + moving.host() + "/start.html").c_str()), 0);
    EXPECT_EQ(std::string(req_page), "http://" + moving.host() + "/next.html");
}

TEST_F(StartPage, AChangedStampReloadsTheProject) {
    ASSERT_EQ(load(applet(kProject + param("GENERATE_TIMESTAMP", "10001A2A"))), 1);
    // The page as the server holds it now; read from the RAM disk here.
    lvltest::fakeSetFile("start.html", applet(kProject + param("GENERATE_TIMESTAMP", "1A2B")));
    // Set by hand, so that the page counts as remote and is checked for updates while its bytes
    // still come from the RAM disk.
    isRemoteServer = 1;
    Pevrix.check_for_update = 10;
    VM_reloadingProject = 0;
    bool raised = false, requested = false;
    // The check comes after some number of cycles, so the loop runs until the reload shows in the
    // log and gives up after 60.
    for (int i = 0; i < 60 && !requested; ++i) {
        std::string out;
        g_verbose = 1;
        cycle(&out);
        g_verbose = 0;
        // Remembered once seen, because the flag may be down again by the time the reload is
        // noticed.
        raised = raised || VM_reloadingProject != 0;
        requested = out.find("Start: start.html\n") != std::string::npos;
        if (requested) {
            EXPECT_TRUE(raised) << "the first check only notes the change";
        }
    }
    EXPECT_TRUE(requested);
    EXPECT_EQ(readCo("@CURRENT_URL"), "start.html");

    // Equal low 32 bits: no change.
    ASSERT_EQ(load(applet(kProject + param("GENERATE_TIMESTAMP", "700001A2B"))), 1);
    lvltest::fakeSetFile("start.html", applet(kProject + param("GENERATE_TIMESTAMP", "1A2B")));
    isRemoteServer = 1;
    VM_reloadingProject = 0;
    // 0x700001A2B and 0x1A2B share the low 32 bits, 0x00001A2B, so the stamps count as equal and
    // no cycle may raise the flag.
    for (int i = 0; i < 30; ++i) cycle();
    EXPECT_EQ(VM_reloadingProject, 0);
}

namespace {

// The notify function has no user data to report through, so it leaves its results in these two
// globals for the test to read after caching.
std::vector<int> g_cacheAnswers;
std::vector<std::string> g_resourcesSeen;

// A painter part that jumps to "p2" (a STRING written to a TEQINDEX), sets
// the language, shows two files through a repaint of kind 1 and one
// through a kind the cache does not follow.
int32_t cacheNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    // The part builds its lists for this message alone. They live on the stack, so they are valid
    // during the call to VM_updateCacheLists and no longer.
    if (message == 235) {
        RmaAction actions[3] = {};
        RrpRepaint repaints[3] = {};
        RM_createActions(&actions[0], 2, 6, "p2", 3, "p2");
        RM_createActions(&actions[1], 2, 5, "@LANGUAGE", 3, "de.csv");
        // The first number, 9, makes this an action the cache does not follow. The page p3 is
        // loaded all the same, because the start page names it.
        RM_createActions(&actions[2], 9, 6, "p3", 3, "p3");
        RR_addRepaintAt(repaints, 0, 1, 4, "img.png|lang.csv");
        RR_addRepaintAt(repaints, 1, 2, 4, "hidden.txt");
        RR_addRepaintAt(repaints, 2, 77, 3, "x");
        MPainter painter{};
        painter.nActions = 3;
        painter.nRepaints = 3;
        painter.actions = actions;
        painter.repaints = repaints;
        // The answer is the number of names that were new to the cache.
        g_cacheAnswers.push_back(VM_updateCacheLists(&painter, 1, 1));
        g_resourcesSeen.clear();
        // The names are copied out here because the list is gone once VM_cacheProject returns.
        // Each call clears the copy first, so the test sees the state at the last one.
        for (int i = 0; g_resources != nullptr && i < V_size(g_resources); ++i)
            g_resourcesSeen.emplace_back(static_cast<const char *>(V_elementAt(g_resources, i)));
    }
    return OB_SquareNotify(index, message, wparam, lparam);
}

void cacheLoader(int, VadDefaults *defaults) {
    int16_t index = -1;
    VadObject *object = OB_LoadObj(sizeof(VadObject), &index);
    // With the heap full there is no object, and the painter is left out.
    if (object == nullptr) return;
    copyProperies(object, defaults);
    object->notify = cacheNotify;
}

} // namespace

TEST_F(StartPage, ProjectCacheLoadsEveryPageOnce) {
    PA_registerPainterLoader("CacheP", cacheLoader);
    const std::string cachePage = vadtest::Page(105).painter(0, 0, 5, 5, "CacheP").end().bytes();
    lvltest::fakeSetFile("p1.vad", cachePage);
    lvltest::fakeSetFile("p2.vad", cachePage);
    lvltest::fakeSetFile("p3.vad", vmtest::pageOf(1));
    // VAD3NAME repeats the main page in capitals to show that names are compared without regard to
    // case, so it is opened once.
    lvltest::fakeSetFile("start.html", applet(param("ProjectName", "p") + param("MainVADName", "p1.vad") +
                                              param("VAD3NAME", "P1.VAD") + param("VAD4NAME", "p3.vad")));
    Pevrix.debug_level = 1;
    g_cacheAnswers.clear();
    srvtest::CaptureFd capture(1);
    g_verbose = 1;
    EXPECT_EQ(VM_cacheProject("start.html", nullptr, 1), 1);
    g_verbose = 0;
    const std::string out = capture.finish();
    for (const char *page : {"p1.vad", "p2.vad", "p3.vad"}) {
        EXPECT_EQ(srvtest::countOf(out, std::string("Open Vad File: ") + page + "\n"), 1u) << page << out;
        EXPECT_FALSE(lvltest::fakeHasFile(page)) << page << ": its RAM-disk copy goes";
    }
    EXPECT_EQ(srvtest::countOf(out, "Open Vad File: P1.VAD"), 0u) << "one name in any case";
    // For p1 the three new names are the page p2, "de.csv" and "img.png|lang.csv". The same object
    // on p2 finds them all known, and p3 has no such object, so there are two answers.
    EXPECT_EQ(g_cacheAnswers, (std::vector<int>{3, 0})) << "p1's object names three, p2's none anew";
    EXPECT_EQ(g_resourcesSeen, (std::vector<std::string>{"de.csv", "img.png|lang.csv"}));
    EXPECT_EQ(g_views, nullptr);
    EXPECT_EQ(g_resources, nullptr);
    EXPECT_EQ(Pevrix.projectCacheMode, 0);
    EXPECT_EQ(req_new_page.load(), 2u);
    EXPECT_STREQ(req_page, "p1.vad") << "the main page comes next";

    // One page alone.
    lvltest::fakeSetFile("p1.vad", cachePage);
    lvltest::fakeSetFile("p2.vad", cachePage);
    g_cacheAnswers.clear();
    EXPECT_EQ(VM_cacheProject("start.html", "p2.vad", 1), 1);
    EXPECT_EQ(g_cacheAnswers.size(), 1u);
    EXPECT_TRUE(lvltest::fakeHasFile("p1.vad"));
    EXPECT_FALSE(lvltest::fakeHasFile("p2.vad"));

    // A whole project is cached only from a remote file server.
    g_cacheAnswers.clear();
    // Without a remote file server the call still answers 1, but no page is loaded and the part is
    // not asked.
    EXPECT_EQ(VM_cacheProject("start.html", nullptr, 4), 1);
    EXPECT_TRUE(g_cacheAnswers.empty());
    RmaAction jump{};
    ASSERT_EQ(RM_createActions(&jump, 2, 6, "p9", 3, "p9"), 1);
    MPainter painter{};
    painter.nActions = 1;
    painter.actions = &jump;
    // The jump to p9 would be a new name, yet outside a cache run there is no list to add it to,
    // so 0 is answered.
    EXPECT_EQ(VM_updateCacheLists(&painter, 1, 1), 0) << "no cache runs";
}

TEST_F(StartPage, CacheListsKeepOneCopyOfEachName) {
    UVector list;
    V_init(&list);
    V_setMemoryFun(&list, std::malloc, std::free);
    // 0 means added and -1 refused: a name already there in any case, an empty one or null. The
    // second new name also answers 0, so the answer is no index.
    EXPECT_EQ(VM_cacheTryAddNewEntry(&list, "a.vad"), 0);
    EXPECT_EQ(VM_cacheTryAddNewEntry(&list, "A.vad"), -1);
    EXPECT_EQ(VM_cacheTryAddNewEntry(&list, ""), -1);
    EXPECT_EQ(VM_cacheTryAddNewEntry(&list, nullptr), -1);
    EXPECT_EQ(VM_cacheTryAddNewEntry(&list, "b.vad"), 0);
    EXPECT_EQ(V_size(&list), 2);
    // The entries are freed with free, matching the malloc given to the list.
    V_removeAllElements(&list, std::free);
}

TEST_F(StartPage, ARemoteStartPageAndItsFilesComeFromItsServer) {
    lvltest::LoopbackPeer peer;
    peer.answer(lvltest::httpAnswer(200, "",
                                    "<applet code=\"Halvek.x\" width=320 height=240>"
                                    "<param name=\"ProjectName\" value=\"Demo\"></applet>"));
    // The page's parameters ask the server once which value services it has.
    peer.answer(lvltest::httpAnswer(200, "", "CGI=1, V.2.00\r\n"));
    // The start page's main page comes from the server too.
    peer.answer(lvltest::httpAnswer(200, "", vmtest::pageOf(1)));
    // The chunks "hello " and "world" are joined without their size lines: 6 + 5 = 11 bytes, which
    // the read below returns.
    peer.answer(lvltest::httpAnswer(200, "Transfer-Encoding: chunked\r\n", lvltest::chunked({"hello ", "world"})));
    const std::string url = "http://" + peer.host() + "/start.htm";
    EXPECT_EQ(loadHtmlFile(url.c_str()), 1);
    EXPECT_EQ(Korvid_isRemoteFileServer(), 1);
    const int handle = Korvid_fileOpen("d.txt", "r");
    ASSERT_GT(handle, 0);
    char text[32] = {};
    // One byte less than the buffer is asked for, so the zeroed last byte keeps the text
    // terminated.
    EXPECT_EQ(Korvid_fileRead(text, 1, sizeof text - 1, handle), 11);
    EXPECT_STREQ(text, "hello world");
    Korvid_fileClose(handle);
    const auto requests = peer.requests();
    // The peer hands out its answers in order, so the requests must come as listed: start page,
    // service query, main page, then the file. One request more or less would shift every answer
    // after it.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].rfind("GET /start.htm HTTP/1.0\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /cgi-bin/GetSrvInfo.exe HTTP/1.0\r\n", 0), 0u) << requests[1];
    EXPECT_EQ(requests[2].rfind("GET /Demo.vad HTTP/1.0\r\n", 0), 0u) << requests[2];
    EXPECT_EQ(requests[3].rfind("GET /d.txt HTTP/1.0\r\n", 0), 0u) << requests[3];

    // There is no TLS: such a page is not asked for in plain.
    srvtest::CaptureFd out(1);
    EXPECT_EQ(VM_parseURL(("https://" + peer.host() + "/start.htm").c_str()), nullptr);
    EXPECT_NE(out.finish().find("Protocol not supported, https://"), std::string::npos);
    // The count is still four, so the refused https address was not sent to the server.
    EXPECT_EQ(peer.requests().size(), 4u);
}
