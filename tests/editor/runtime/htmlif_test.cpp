// The HTML-tag table, the stream primitives and the start-page scan over
// pages in the in-memory RAM disk.
#include "editor/runtime/htmlif.h"
#include "runtime_test_util.h"

#include "common/stringcmp.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/startpage.h"
#include "editor/runtime/viewmanager.h"
#include "server/server_test_util.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "editor/loopback_peer.h"

using rttest::called;
using rttest::readCo;
using rttest::Runtime;

namespace {

// Runs the HTML scanner, the tag table it fills and the small readers around them over pages held
// in memory, and checks both the numeric answer and the globals left behind. A test stores and
// scans a page with scan(), then looks at the table through tag() and at a requested page change
// through requested(), which also takes the request back. The table and the settings are
// process-wide, so the fixture puts the mode switches, the document base and the page name into a
// known state first. A test that scans several pages calls HT_resetParameters itself where
// leftover tags would matter.
class HtmlTags : public Runtime {
  protected:
    void SetUp() override {
        // The base set-up runs first, so the values below are the ones a test starts with.
        Runtime::SetUp();
        oem_codesys_enabled = 0;
        isRemoteServer = 0;
        VM_SetDocumentBase("");
        HtmlFileName[0] = '\0';
        g_connect_err = 0;
    }
    void TearDown() override {
        // Put back here as well, since a fatal assertion can leave a test before its own reset of
        // these switches.
        g_verbose = 0;
        oem_codesys_enabled = 0;
        Runtime::TearDown();
    }
};

// Every identifier the reader finds in text, with a buffer of size bytes,
// until it answers an empty one.
std::vector<std::string> identifiers(const std::string &text, int size = 256) {
    std::vector<std::string> found;
    const int handle = SBISL_openStringBuffer(text.c_str());
    std::vector<char> buffer(static_cast<size_t>(size));
    // Twenty reads are the limit, so a reader that never reached an empty identifier would give a
    // wrong list rather than hang the test.
    for (int i = 0; i < 20; ++i) {
        const int n = HT_readNextIdentifier(handle, buffer.data(), size);
        // The answer must be the length of the terminated text; the loop depends on it, since zero
        // is its end mark.
        EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer.data()));
        // The empty identifier is stored before the loop ends, which is why the expected lists
        // finish with "".
        found.emplace_back(buffer.data());
        if (n == 0) break;
    }
    SBISL_close(handle);
    return found;
}

// HT_readHtmlParameter answers 0 for a missing tag and leaves the name in the buffer. The wrapper
// text keeps the two cases apart: a missing Title gives "(none: Title)" and cannot be mistaken for
// a tag whose value is its own name. The reader also answers 0 until HT_isInitialized is set, so
// call this after a load.
std::string tag(const char *name) {
    char buffer[256];
    return HT_readHtmlParameter(name, buffer) != 0 ? std::string(buffer) : "(none: " + std::string(buffer) + ")";
}

// The start page requested since the last call; "" when none.
std::string requested() {
    // The name counts only while req_new_page is 1; a name left behind without the flag reads as
    // no request.
    const std::string page = req_new_page.load() == 1 ? req_page : "";
    // Flag, trigger and name go together, so that one request is not counted again by the next
    // check.
    req_new_page = 0;
    req_new_page_trigger = 0;
    req_page[0] = '\0';
    return page;
}

// Stores the page under one fixed name, so each call replaces the page before it. The scan answers
// 1 for an applet page, HT_LOGIN_FORM for the login form, 301 for a meta refresh, -1 for a refused
// start name and -6 when nothing usable was found.
int scan(const std::string &page) {
    lvltest::fakeSetFile("start.html", page);
    return HT_loadHtmlParameters("start.html");
}

// Mixes quoted and bare values, both letter cases, a name the scan leaves out and a name given
// twice, so that one scan meets all of these forms. The applet name is the part of the code value
// before its first dot.
const char *const kOwnApplet = "<html><body>\n<applet code=\"Halvek.Main.class\" width=640 height=480>\n"
                               "<param name=ProjectName value=Demo>\n"
                               "<param name=\"Title\" value=\"a b\">\n"
                               "<PARAM NAME=Short VALUE=abc>\n"
                               "<param name=VAD3NAME value=skipped>\n"
                               "<param name=Dup value=1>\n<param name=Dup value=2>\n"
                               "</applet></body></html>\n";

} // namespace

// Outside quotes a blank or '>' ends a word and is consumed with it, but a '<' or '>' met at the
// start is an identifier of its own. Inside quotes blanks belong to the text, and a missing
// closing quote lets it run to the end.
TEST_F(HtmlTags, IdentifiersTakeTheirForms) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"abc def", {"abc", "def", ""}},
        {"abc>def", {"abc", "def", ""}},
        {">x", {">", "x", ""}},
        {"<a", {"<", "a", ""}},
        {"\"a b\"c", {"a b", "c", ""}},
        {"\\ \"x y\\\"", {"x y", ""}},
        {"\\\"a\\b\\\\\"", {"a\\b\\", ""}},
        {"\\ abc", {"\\abc", ""}},
        {"\"abc", {"abc", ""}},
        {" \t\r\n", {""}},
        {"", {""}},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(identifiers(text), expected) << text;
    // Four bytes hold three characters and the terminator. The rest of the word is consumed too,
    // so the next read is empty and not "def".
    EXPECT_EQ(identifiers("abcdef", 4), (std::vector<std::string>{"abc", ""}));
    EXPECT_EQ(identifiers(std::string(300, 'x'))[0], std::string(255, 'x'));
}

// The search does not go back after a mismatch. In "<<applet" the second '<' is used up as the
// failed second character of the token, so the token that starts there is missed, and
// "<appl<applet" fails in the same way.
TEST_F(HtmlTags, TokensMatchAnyCaseAndOnlyForward) {
    const struct {
        const char *text;
        int found;
    } cases[] = {{"xx<APPLET", 1}, {"<<applet", 0}, {"<appl<applet", 0}, {"<appLET>", 1}, {"", 0}};
    for (const auto &c : cases) {
        const int handle = SBISL_openStringBuffer(c.text);
        EXPECT_EQ(HT_moveToToken(handle, "<applet"), c.found) << c.text;
        SBISL_close(handle);
    }
    const int handle = SBISL_openStringBuffer("<form x=1><applet code=y>");
    // The answer is the one-based place of the matching token in the argument list: "<form " is
    // the third, so 3. Null places are passed over.
    EXPECT_EQ(HT_moveToToken4(handle, "<applet", nullptr, "<form ", nullptr), 3);
    // The match above consumed the form tag, and no second one follows.
    EXPECT_EQ(HT_moveToToken(handle, "<form "), 0);
    EXPECT_EQ(HT_moveToToken(handle, "<applet"), 0) << "the miss left the stream at its end";
    EXPECT_EQ(HT_moveToToken4(handle, nullptr, nullptr, nullptr, nullptr), 0);
    SBISL_close(handle);
    // Ten MiB without a single '<': the search has to run through all of it and still answer 0.
    const std::string big(10 << 20, 'a');
    const int bigHandle = SBISL_openStringBuffer(big.c_str());
    EXPECT_EQ(HT_moveToToken4(bigHandle, "<applet", "<form ", nullptr, nullptr), 0);
    SBISL_close(bigHandle);
}

TEST_F(HtmlTags, OwnAppletPageFillsTheTable) {
    // The applet line is printed and not returned, so standard output is captured.
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    EXPECT_EQ(scan(kOwnApplet), 1);
    g_verbose = 0;
    const std::string printed = out.finish();
    EXPECT_NE(printed.find(" Applet           : Halvek (640 x 480)\n"), std::string::npos) << printed;
    EXPECT_EQ(HT_isInitialized, 1);
    EXPECT_EQ(tag("ProjectName"), "Demo");
    EXPECT_EQ(tag("Title"), "a b");
    EXPECT_EQ(tag("Short"), "abc");
    // A name holds one value, and the later of the two replaced the earlier.
    EXPECT_EQ(tag("Dup"), "2");
    // HT_skipHtmlParameters answers 1 for this name, and the scan leaves it out of the table.
    EXPECT_EQ(tag("VAD3NAME"), "(none: VAD3NAME)");
    EXPECT_STREQ(HT_getAppletName(), "Halvek");
    EXPECT_EQ(applet_width, 640);
    EXPECT_EQ(applet_height, 480);
    EXPECT_EQ(Pevrix.codesysMode, 0);
    EXPECT_EQ(Korvid_getServiceId(), 1);
}

TEST_F(HtmlTags, ScanResultsByKindOfPage) {
    // An applet page needs all its parts: the first row has a size but no ProjectName, the second
    // a ProjectName but no width and height, and both give -6. The last row but one has everything
    // and gives 1, even with NUL bytes at its head. Rows holding NUL bytes pass their length,
    // since a plain literal would end at the first one.
    const std::pair<std::string, int> cases[] = {
        {"<applet code=\"Halvek.x\" width=1 height=1><param name=\"Title\" value=\"t\"></applet>", -6},
        {"<applet code=Halvek><param name=ProjectName value=p>", -6},
        {"<applet width=3>", -6},
        {"<applet code=Other.class><param name=ProjectName value=p>", -6},
        {"<html>hello</html>", -6},
        {"<script src=\"webvisu.js\"></script><applet code=Halvek><param name=ProjectName value=p>", -6},
        {"<meta http-equiv=\"refresh\" content=\"0\">", -6},
        {"<meta http-equiv=\"refresh\" content=\"0; url=", -6},
        {"<form action=\"other.cgi\"><input name=\"pwd\"></form>", -6},
        {"<form action=\"login.cgi\"><input name=\"user\"></form>", -6},
        {"<form action=\"login.cgi\" method=\"get\"", -6},
        {std::string("<\0applet", 8), -6},
        {std::string("\0\0<applet code=Halvek width=1 height=1><param name=ProjectName value=p\0q>", 73), 1},
        {std::string(1 << 20, '<'), -6},
    };
    for (const auto &[page, result] : cases) {
        // Tags of a failed page stay in the table, so a ProjectName from one row could otherwise
        // help a later one to succeed.
        HT_resetParameters();
        EXPECT_EQ(scan(page), result) << page.substr(0, 80);
        // HT_isInitialized says that a scan has ended, not that it found an applet.
        EXPECT_EQ(HT_isInitialized, 1);
    }
    EXPECT_EQ(scan("<applet code=\"Halvek.x\" width=1 height=1><param name=\"Title\" value=\"t\"></applet>"), -6);
    EXPECT_EQ(tag("Title"), "t") << "tags of a failed page stay";
}

// The target is requested and the answer is 301. Locally the target is taken as written and the
// document base stays. From a remote server the leading '/' is dropped and the base is emptied, as
// a path from the root does not depend on the current directory.
TEST_F(HtmlTags, MetaRefreshRequestsItsTarget) {
    const char *page = "<META HTTP-EQUIV=\"refresh\" CONTENT=\"0; URL=/plc/start.html\">";
    VM_SetDocumentBase("dir/");
    EXPECT_EQ(scan(page), 301);
    EXPECT_EQ(requested(), "/plc/start.html");
    EXPECT_STREQ(VM_GetDocumentBase(), "dir/");
    isRemoteServer = 1;
    EXPECT_EQ(scan(page), 301);
    EXPECT_EQ(requested(), "plc/start.html");
    EXPECT_STREQ(VM_GetDocumentBase(), "");
    // The target runs from url= to the next ';', so "5;url=next.html;x" requests next.html. The
    // letter case of url does not matter.
    EXPECT_EQ(scan("<meta http-equiv=\"refresh\" content=\"5;url=next.html;x\">"), 301);
    EXPECT_EQ(requested(), "next.html");
}

TEST_F(HtmlTags, LoginFormIsRecognised) {
    EXPECT_EQ(scan("<form action=\"login.cgi\" method=\"post\" accept-charset=\"utf-8\"><input name=\"user\">"
                   "<input name=\"pwd\"></form>"),
              HT_LOGIN_FORM);
    // The method is turned into upper case, while the encoding is kept as written. Both are left
    // in containers.
    EXPECT_EQ(readCo("LV_LOGIN.method"), "POST");
    EXPECT_EQ(readCo("LV_LOGIN.encoding"), "utf-8");
}

// Takes one applet head through the forms of STARTVISU: a plain name, the script text ' + query +
// ' that stands for the query of the page's own address, names that are refused, and a query with
// an encoded blank.
TEST_F(HtmlTags, CodesysAppletNamesItsStartVisualisation) {
    oem_codesys_enabled = 1;
    Pevrix.vad_cache = 0;
    // A width of 100% is no pixel count and leaves applet_width at 0, yet the page is accepted;
    // the height of 480 is kept.
    const std::string head = "<applet code=\"webvisu.WebVisu\" name=\"webvisuapplet\" width=\"100%\" height=\"480\">";
    EXPECT_EQ(scan(head + "<param name=\"STARTVISU\" value=\"PLC_VISU\"><param name=\"UPDATETIME\" value=\"200\">"
                          "<param name=\"USECURRENTVISU\" value=\"true\"><param name=\"OLDSPACEMASK\" value=\"no\">"
                          "<param name=\"ENCODINGSTRING\" value=\"iso-8859-2\"><param name=\"EMPTY\" value=\"\">"
                          "</applet><param name=\"FORCEDLOAD\" value=\"1\">"),
              1);
    // The table gets names that do not occur in the page: STARTVISU becomes MainVADName with .vad
    // added, UPDATETIME becomes Period, and ProjectName and MessageBox receive fixed values.
    EXPECT_EQ(tag("MainVADName"), "PLC_VISU.vad");
    EXPECT_EQ(tag("ProjectName"), "CoDeSys");
    EXPECT_EQ(tag("MessageBox"), "MsgBox.vad");
    EXPECT_EQ(tag("Period"), "200");
    EXPECT_EQ(tag("FORCEDLOAD"), "(none: FORCEDLOAD)") << "after </applet>";
    EXPECT_EQ(Pevrix.codesysMode, 2);
    EXPECT_EQ(applet_width, 0);
    EXPECT_EQ(applet_height, 480);
    ASSERT_NE(myCodesys, nullptr);
    EXPECT_EQ(myCodesys->flags, 2u) << "USECURRENTVISU true, OLDSPACEMASK not";
    EXPECT_EQ(CDS_getCodePage(), 28592u) << "ENCODINGSTRING names the code page";
    EXPECT_STREQ(CDS_getCharsetName(), "iso-8859-2");
    EXPECT_EQ(Pevrix.vad_cache, 1);
    EXPECT_EQ(Pevrix.warn_btn.enabled, 1);
    EXPECT_EQ(Pevrix.warn_btn.number, 10);

    HT_resetParameters();
    // The part after '?' is the query, so ' + query + ' becomes VISU2.
    safe_strncpy(HtmlFileName, "webvisu.htm?VISU2", sizeof HtmlFileName);
    EXPECT_EQ(scan(head + "<param name=\"STARTVISU\" value=\"' + query + '\">"), 1);
    EXPECT_EQ(tag("MainVADName"), "VISU2.vad");
    HT_resetParameters();
    HtmlFileName[0] = '\0';
    EXPECT_EQ(scan(head + "<param name=\"STARTVISU\" value=\"' + query + '\">"), -6) << "no query to take";

    // A refused name is kept, and the page is not found rather than another
    // page shown in its place.
    for (const char *refused : {"../up", "%2e%2e%2fup"}) {
        HT_resetParameters();
        srvtest::CaptureFd errors(1);
        EXPECT_EQ(scan(head + "<param name=\"STARTVISU\" value=\"" + refused + "\">"), -1) << refused;
        // The second name is the first with its dots and slash percent-encoded. Both are refused,
        // so the decoded form is what counts, but the table keeps the name as written.
        EXPECT_EQ(tag("MainVADName"), std::string(refused) + ".vad");
        EXPECT_NE(errors.finish().find("CoDeSys: page name refused: " + std::string(refused)), std::string::npos);
    }
    HT_resetParameters();
    safe_strncpy(HtmlFileName, "webvisu.htm?VISU%202", sizeof HtmlFileName);
    EXPECT_EQ(scan(head + "<param name=\"STARTVISU\" value=\"' + query + '\">"), 1);
    EXPECT_EQ(tag("MainVADName"), "VISU 2.vad") << "a query is decoded";
    HtmlFileName[0] = '\0';

    HT_resetParameters();
    Pevrix.vad_cache = 0;
    Pevrix.warn_btn = {};
    // The code value is the same as above; the name attribute makes the difference, and xyz is not
    // accepted.
    EXPECT_EQ(scan("<applet code=\"webvisu.WebVisu\" name=\"xyz\"><param name=\"STARTVISU\" value=\"V\">"), -6);
    EXPECT_EQ(Pevrix.vad_cache, 1) << "set for any CODESYS applet";
    EXPECT_EQ(Pevrix.warn_btn.number, 10);
    oem_codesys_enabled = 0;
    EXPECT_EQ(scan(head + "<param name=\"STARTVISU\" value=\"V\">"), -6) << "CODESYS switched off";
}

TEST_F(HtmlTags, PageThatDoesNotOpen) {
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    EXPECT_EQ(HT_loadHtmlParameters("missing.html"), -1);
    g_verbose = 0;
    EXPECT_NE(out.finish().find("File not found: missing.html\n"), std::string::npos);
    // A page that cannot be opened ends the scan too, so the mark is set.
    EXPECT_EQ(HT_isInitialized, 1);

    // From a remote server: its redirect is requested, its status answered.
    lvltest::LoopbackPeer peer;
    // The answers are used in the order they are queued: the 302 serves the first load and the 401
    // the second.
    peer.answer(lvltest::httpAnswer(302, "Location: /x/start.html\r\n", ""));
    peer.answer(lvltest::httpAnswer(401, "WWW-Authenticate: Basic\r\n", ""));
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    useRemoteFileServer = 1;
    VM_SetDocumentBase("dir/");
    // An HTTP redirect is handled like a meta refresh from a remote server, with the '/' dropped
    // and the base emptied, but the answer is the HTTP status itself.
    EXPECT_EQ(HT_loadHtmlParameters("dir/start.html"), 302);
    EXPECT_EQ(requested(), "x/start.html");
    EXPECT_STREQ(VM_GetDocumentBase(), "");
    EXPECT_EQ(HT_loadHtmlParameters("start.html"), 401);
    // The test puts the remote settings back itself, since the fixture's own TearDown does not
    // touch them.
    useRemoteFileServer = 0;
    SetRemoteHost("");
}

TEST_F(HtmlTags, CsvFilesAddTags) {
    // A semicolon wins over a comma wherever it stands: "a;b,c" gives a the value "b,c", and
    // "a,b;c" gives "a,b" the value "c". A tab separates as well. The line x has no separator and
    // adds no tag, the line of more than 5000 characters does not stop the ones after it, and the
    // last line needs no line end.
    lvltest::fakeSetFile("tags.csv", "a;b,c\na,b;c\nx\n;y\nt\tv\nPM_AM;3\n" + std::string(5000, 'L') + ";long\nlast;1");
    EXPECT_EQ(HT_loadCsvFile("tags.csv"), 0);
    EXPECT_EQ(tag("a"), "b,c");
    EXPECT_EQ(tag("a,b"), "c");
    EXPECT_EQ(tag("t"), "v");
    EXPECT_EQ(tag("x"), "(none: x)");
    EXPECT_EQ(tag("last"), "1");
    // PM_AM also sets the date format while the file is loaded.
    EXPECT_EQ(Pevrix.dateTimeFormat, 3);
    EXPECT_EQ(HT_loadCsvFile("none.csv"), -1);
}

TEST_F(HtmlTags, ATagFileThatCannotBeKeptFails) {
    HT_addParameter("first", "1");
    // The heap is filled until a little over 4 KiB is left: with 10000 bytes free the loop takes
    // 5872, leaving at most 4128. The line buffer still fits there, but a value of 100 characters
    // no longer does.
    lvltest::fakeSetFile("tags.csv", "name;" + std::string(100, 'v') + "\n");
    // Room for the line buffer, none for the tag's cell.
    for (uint32_t free = MU_getFreeHeapSize(2); free > 4096 + 64; free = MU_getFreeHeapSize(2))
        ASSERT_NE(MU_alloc2(std::min<uint32_t>(free - 4096 - 32, 65536)), nullptr);
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    EXPECT_EQ(HT_loadCsvFile("tags.csv"), -2);
    EXPECT_EQ(HT_loadCsvFile("tags.csv"), -2) << "no line buffer either";
    g_verbose = 0;
    EXPECT_EQ(srvtest::countOf(out.finish(), "Failed to load \"tags.csv\"\n"), 2u);
    EXPECT_EQ(tag("name"), "(none: name)");
    // A failed file does not empty the table; the tag added before it is still found.
    EXPECT_EQ(tag("first"), "1");
}

TEST_F(HtmlTags, TheTableHoldsTenThousandTags) {
    std::string text;
    // Five lines more than the table takes. The load still answers 0 and reports the tags it had
    // to drop, hence at least five messages.
    for (int i = 0; i < 10005; ++i) text += "t" + std::to_string(i) + ";" + std::to_string(i) + "\n";
    lvltest::fakeSetFile("many.csv", text);
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    EXPECT_EQ(HT_loadCsvFile("many.csv"), 0);
    g_verbose = 0;
    const std::string printed = out.finish();
    EXPECT_GE(srvtest::countOf(printed, "from CSV file!"), 5u);
    EXPECT_EQ(tag("t0"), "0");
    // Unlike the file load, a direct add to the full table answers -2.
    EXPECT_EQ(HT_addParameter("one.more", "x"), -2);
}

// Until HT_isInitialized is set, HT_readHtmlParameter answers 0 and hands back the name, whether
// or not the tag exists.
TEST_F(HtmlTags, ReadersBeforeAndAfterAScan) {
    char buffer[256];
    EXPECT_EQ(HT_readHtmlParameter("Period", buffer), 0);
    EXPECT_STREQ(buffer, "Period");
    HT_addParameter("Period", "500");
    EXPECT_EQ(HT_readHtmlParameter("Period", buffer), 0) << "no scan finished";
    EXPECT_STREQ(HT_readValPtr("Period"), "500") << "the pointer readers do not wait for a scan";
    // The two pointer readers differ on a missing tag: this one answers null, the other the name
    // it was given.
    EXPECT_EQ(HT_readValPtrOrNull("Nothing"), nullptr);
    EXPECT_STREQ(HT_readValPtr("Nothing"), "Nothing");
    HT_isInitialized = 1;
    EXPECT_EQ(HT_readHtmlParameter("Period", buffer), 1);
    EXPECT_STREQ(buffer, "500");
    // With "iod" in the container n, Per#CO_n# becomes Period before the table is searched.
    HT_writeContainer("n", "iod");
    EXPECT_EQ(HT_readParamName("Per#CO_n#", buffer), 1) << "the name is resolved first";
    EXPECT_STREQ(buffer, "500");
    // The reader is given no size and writes up to 255 characters and a terminator, so its callers
    // have to pass 256 bytes.
    HT_addParameter("long", std::string(400, 'v').c_str());
    EXPECT_EQ(HT_readParamName("long", buffer), 1);
    EXPECT_EQ(std::string(buffer), std::string(255, 'v'));
    HT_checkPmTm();
    EXPECT_EQ(Pevrix.dateTimeFormat, 0);

    debug_flags = 0x200;
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    // The value holds %s to show that it is printed as data and not used as a format; [4] is its
    // length.
    HT_addParameter("traced", "a%sb");
    g_verbose = 0;
    debug_flags = 0;
    EXPECT_NE(out.finish().find(" Add LR \"traced\"=[4]\"a%sb\"\n"), std::string::npos);
}

TEST_F(HtmlTags, SmallTests) {
    srvtest::CaptureFd out(1);
    g_verbose = 1;
    const struct {
        const char *url;
        int html;
    } urls[] = {{"http://h", 1},       {"http://h/Index.HTM?x=1", 1}, {"HTTPS://h/a.html#x", 1},
                {"http://h/f.txt", 1}, {"page.txt", 0},              {"page.html", 1},
                {"dir/p.htm?a.b", 1},  {"vnc://host/x", 0},          {nullptr, 0}};
    // An http or https address counts as HTML whatever its ending, f.txt included, while a plain
    // name is judged by its extension. The query is left out of that, so the dot in
    // "dir/p.htm?a.b" does no harm. Another protocol gives 0 and a message, and null gives 0.
    for (const auto &u : urls) EXPECT_EQ(HT_isHtmlFile(u.url), u.html) << (u.url != nullptr ? u.url : "null");
    g_verbose = 0;
    EXPECT_NE(out.finish().find("Protocol not supported, vnc://host/x\n"), std::string::npos);
    // VAD and a number are skipped with or without NAME after them; a letter in the number's place
    // is not.
    EXPECT_EQ(HT_skipHtmlParameters("VAD3NAME"), 1);
    EXPECT_EQ(HT_skipHtmlParameters("VAD12"), 1);
    EXPECT_EQ(HT_skipHtmlParameters("TEQNAME"), 0);
    EXPECT_EQ(HT_skipHtmlParameters("VADX"), 0);
    EXPECT_EQ(HT_isHtmlTagPpoName("a#PPO_x#"), 1);
    EXPECT_EQ(HT_isHtmlTagPpoName("a@PPO_x@"), 1);
    EXPECT_EQ(HT_isHtmlTagPpoName("a#CO_x#"), 0);
    EXPECT_EQ(HT_isAnchor("#top"), 1);
    EXPECT_EQ(HT_isAnchor("top"), 0);
}

// HTML_ puts in the tag's value, and HTMLOFFSET_ also calculates with the number before the
// operator: with OFS at 5, "10+@HTMLOFFSET_OFS@.x" becomes "15.x". In the HTML_ rows the operator
// just disappears, so "a*@HTML_OFS@" becomes "a5".
TEST_F(HtmlTags, OffsetReferencesAreReplaced) {
    // The tags are added without a scan, so the mark is set by hand.
    HT_isInitialized = 1;
    const struct {
        const char *ofs;
        const char *name;
        const char *result;
    } cases[] = {
        {"5", "10+@HTMLOFFSET_OFS@.x", "15.x"},
        {"5", "10-@HTMLOFFSET_OFS@.x", "5.x"},
        {"5", "3*@HTMLOFFSET_OFS@", "15"},
        {"5", "a*@HTML_OFS@", "a5"},
        {"5", "@HTML_OFS@x", "5x"},
        {"5", "+@HTML_OFS@x", "5x"},
        {"5", "p@HTML_OFS@q", "p5q"},
        {"0", "10/@HTMLOFFSET_OFS@.x", "10.x"},
        {"-1", "10/@HTMLOFFSET_OFS@.x", "-10.x"},
        {"3", "10/@HTMLOFFSET_OFS@", "3"},
        {"1", "2147483647+@HTMLOFFSET_OFS@", "-2147483648"},
        {"2", "99999999999*@HTMLOFFSET_OFS@", "-2"},
        {"5", "@HTML_OFS", "5"},
    };
    // Division by 0 leaves the left number, so 10/0 gives 10, and 10/3 is cut to 3. Sums and
    // products wrap at 32 bits: 2147483647 + 1 gives -2147483648. The number 99999999999 is first
    // held at 2147483647, and twice that wraps to -2.
    for (const auto &c : cases) {
        // Adding OFS again replaces its value, so one tag serves every row.
        HT_addParameter("OFS", c.ofs);
        char name[512];
        safe_strncpy(name, c.name, sizeof name);
        EXPECT_EQ(HT_replaceHtmlOffsetInVarName(name, sizeof name), 1) << c.name;
        EXPECT_STREQ(name, c.result) << c.name;
    }
    char name[512] = "no reference";
    EXPECT_EQ(HT_replaceHtmlOffsetInVarName(name, sizeof name), 0);
    HT_addParameter("BIG", std::string(300, 'b').c_str());
    std::string longName = std::string(250, 'n') + "@HTML_BIG@";
    safe_strncpy(name, longName.c_str(), sizeof name);
    // The buffer is passed as 300 bytes, too few for 250 characters and the long value. The name
    // then stays as it was and is not cut.
    EXPECT_EQ(HT_replaceHtmlOffsetInVarName(name, 300), 0) << "no fit";
    EXPECT_EQ(std::string(name), longName);
}

// The value is read as hexadecimal and the tag name in either letter case. A missing tag and a
// missing file both give 0, so a caller cannot tell them apart.
TEST_F(HtmlTags, GenerationStampOfAPage) {
    lvltest::fakeSetFile("g.html", "<param name=\"GENERATE_TIMESTAMP\" value=\"1A2B\">");
    EXPECT_EQ(HT_getHtmlTimestamp("g.html"), 0x1A2Bu);
    lvltest::fakeSetFile("g.html", "<param name=\"generate_timestamp\" value=\"123456789ABC\">");
    EXPECT_EQ(HT_getHtmlTimestamp("g.html"), 0x56789ABCu) << "the low 32 bits";
    lvltest::fakeSetFile("g.html", "<param name=\"other\" value=\"1\">");
    EXPECT_EQ(HT_getHtmlTimestamp("g.html"), 0u);
    EXPECT_EQ(HT_getHtmlTimestamp("none.html"), 0u);
}

TEST_F(HtmlTags, ServiceIdentificationByAppletName) {
    // With the setting at 0, a keep-alive of 1 has to come from the applet name; just the first
    // row expects it.
    Pevrix.keep_alive = 0;
    const struct {
        const char *name;
        int vendor;
        int service;
        int keepAlive;
        bool refused;
    } cases[] = {
        {"Saia.x", 101, 1, 1, false},     {"XX7_a", 117, 1, 0, false},   {"WebFactory", 102, 1, 0, true},
        {"Beckhoff", 103, 1, 0, true},    {"Wago", 106, 1, 0, true},     {"Simatic", 107, 1, 0, true},
        {"TBox", 108, 1, 0, true},        {"Morvane", 109, 1, 0, false}, {"P7x", 110, 1, 0, true},
        {"Samson", 105, 1, 0, false},     {"Selectron", 104, 1, 0, false}, {"webvisuapplet", 100, 11, 0, false},
        {"WEBVISULOGIN", 100, 11, 0, false}, {"webvisuappletV3", 100, 1, 0, true}, {"VNCviewer", 100, 1, 0, true},
        {"Px", 100, 1, 0, false},         {"", 100, 1, 0, false},
    };
    for (const auto &c : cases) {
        srvtest::CaptureFd out(1);
        g_verbose = 1;
        // The answer is 0 for refused names as well, so the refusal is looked for in the printed
        // text.
        EXPECT_EQ(Korvid_setServiceId(c.name), 0);
        g_verbose = 0;
        const std::string printed = out.finish();
        EXPECT_EQ(Pevrix.TargetTypeNr, c.vendor) << c.name;
        // Service 11 goes with webvisuapplet and WEBVISULOGIN in either letter case. The longer
        // webvisuappletV3 gets service 1 and is refused, so the beginning of the name is not
        // enough.
        EXPECT_EQ(Korvid_getServiceId(), c.service) << c.name;
        EXPECT_EQ(isKeepAliveEnabled, c.keepAlive) << c.name;
        EXPECT_EQ(printed.find("Error 604: Unavailable") != std::string::npos, c.refused) << c.name << printed;
    }
}
