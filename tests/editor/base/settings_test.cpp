// The settings record and its files: lvwebeditor.xml read element by element
// and written whole, Pevrix.oem, the settings in the log. The settings are
// process state (the logger's file, the once-only initialisation), so every
// test runs in a child of its own, in a working folder of its own.
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/editor_test_util.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using lvltest::InFolder;
using lvltest::kDefaultSettings;
using lvltest::settingsWith;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::fileExists;
using srvtest::readFile;
using srvtest::runTestInChild;
using srvtest::writeFile;

namespace {

// A relative path, so it names a different file in each InFolder and must be used after that
// folder has been entered.
const char kFile[] = "lvwebeditor.xml";
// Compared against the whole captured output, so the closing newline counts and one extra message
// would fail the comparison.
const char kParseError[] = "Error: Failed to parse the configuration file lvwebeditor.xml!\n";

// Packs red into the low byte, green into the next and blue into the third, without masking:
// rgb(255, 128, 64) is 0x4080FF. A part above 255 would spill into its neighbour, so callers pass
// 0 to 255.
Color rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// Compares field by field rather than with memcmp, because bytes behind the terminator of text, or
// padding between fields, may differ in two records that mean the same.
bool sameExt(const ExtObjectParams &a, const ExtObjectParams &b) {
    return a.enabled == b.enabled && a.number == b.number && a.left == b.left && a.top == b.top &&
           a.width == b.width && a.height == b.height && a.color1 == b.color1 && a.color2 == b.color2 &&
           std::strcmp(a.text, b.text) == 0;
}

// The same button as the setting text "1;30;!;1,1,35,35;255,128,64;0,0,0;". The text form has the
// label third, while the record holds it last, after the two colours.
const ExtObjectParams kDefaultWarnButton = {1, 30, 1, 1, 35, 35, rgb(255, 128, 64), 0, "!"};

// One case of the reader: the file, what the load answers, what it prints
// and what the record must hold.
struct ReadCase {
    // Appended to the failure messages, since the loop over the cases runs under a single test
    // name.
    const char *what;
    std::string file;
    // 1 when the reader got through the file, 0 when it stopped or could not read it. A value out
    // of range still counts as 1.
    int result;
    // The exact standard output of the load; an empty string therefore demands silence.
    std::string printed;
    // Runs inside the child, after the load. In the parent it would look at a record that this
    // load never filled.
    std::function<void()> check;
};

// Keeps just the nine permission bits of st_mode. A file that cannot be examined gives -1, which
// no real mode equals, so the comparison fails instead of passing by chance.
int mode(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

} // namespace

// Follows a first start in an empty folder: defaults go into the record, then into the file, and
// loading that file must then succeed. The failing ASSERT leaves the lambda at once, so later
// lines may rely on a successful start.
TEST(LvlSettings, WithoutAFileTheDefaultsAreWrittenWholeAndNothingIsLogged) {
    runTestInChild([] {
        InFolder folder;
        CaptureFd out(1);
        ASSERT_EQ(init_Pevrix(), 1);
        EXPECT_EQ(out.finish(), "");
        EXPECT_EQ(readFile(kFile), kDefaultSettings);
        EXPECT_EQ(srvtest::lines(readFile(kFile)).size(), 71u);
        // The file carries passwords such as proxy_pass, so group and others get no access.
        EXPECT_EQ(mode(kFile), 0600);
        // None of these may remain: the log needs a debug_level above 0, the .tmp name must be
        // gone once the save is done, and .corrupt belongs to a file that stopped the reader.
        for (const char *absent : {"lvwebeditor_log.txt", "lvwebeditor.xml.tmp", "lvwebeditor.xml.corrupt"})
            EXPECT_FALSE(fileExists(absent)) << absent;
        EXPECT_EQ(Pevrix.version, 0) << "no file was read";
        EXPECT_STREQ(Pevrix.start_page, "txdefault/webeditor/InteriorProject.html");
        EXPECT_TRUE(sameExt(Pevrix.warn_btn, kDefaultWarnButton));
        EXPECT_EQ(Pevrix.readErrorMax, 3);
        EXPECT_EQ(Pevrix.broadcastKeyEvents, 1);
        EXPECT_STREQ(VadMsgBoxFileName, "MsgBox.vad");
        // The file written reads back whole; a second start writes nothing.
        EXPECT_EQ(loadSettingsFromXmlFile(), 1);
        // The version enters the record by reading: it was 0 after the defaults were written and
        // becomes 140 once that same file is loaded.
        EXPECT_EQ(Pevrix.version, 140);
        EXPECT_EQ(init_Pevrix(), 1);
    });
}

// A table of whole files, each loaded by a fresh process. settingsWith supplies the default file
// with the named elements replaced, so a case shows just what differs. Two kinds of bad value are
// kept apart: a malformed structure stops the reader with 0, while a bad number costs that one
// setting and the load still answers 1.
TEST(LvlSettings, ReaderCases) {
    const std::string tenThousand(10000, 'v');
    const std::vector<ReadCase> cases = {
        {"version 131 keeps the default of mem_heap4_kb",
         settingsWith({{"version", "131"}, {"mem_heap4_kb", "1000"}, {"mem_heap3_kb", "1000"}}), 1, "",
         [] {
             // The file says 1000, but at version 131 this element is passed over and the default
             // stays. Its neighbour mem_heap3_kb, also 1000, is taken, which shows that the rule
             // concerns one element.
             EXPECT_EQ(Pevrix.mem_heap4_kb, 4096u);
             EXPECT_EQ(Pevrix.mem_heap3_kb, 1000u);
         }},
        {"version 135 forces the paths and the client's forms",
         settingsWith({{"version", "135"},
                       {"export_path", "/x/"},
                       {"storage_path", "/y/"},
                       {"keep_alive", "0"},
                       {"http_version", "0"},
                       {"img_mem_max", "5"}}),
         1, "",
         [] {
             // Version 135 is the last side of a boundary whose other side is the next case. Here
             // the values in the file are overridden after all: /x/ becomes /tmp/, and 5 becomes
             // 4194304, which is 4 MiB.
             EXPECT_STREQ(Pevrix.export_path, "/tmp/");
             EXPECT_STREQ(Pevrix.storage_path, "/tmp/");
             EXPECT_EQ(Pevrix.keep_alive, 1);
             EXPECT_EQ(Pevrix.http_version, 1);
             EXPECT_EQ(Pevrix.img_mem_max, 4194304u);
         }},
        {"version 136 keeps them",
         settingsWith({{"version", "136"}, {"export_path", "/x/"}, {"keep_alive", "0"}, {"img_mem_max", "5"}}), 1,
         "",
         [] {
             // One version later the same elements stand as written, even an img_mem_max of 5.
             EXPECT_STREQ(Pevrix.export_path, "/x/");
             EXPECT_EQ(Pevrix.keep_alive, 0);
             EXPECT_EQ(Pevrix.img_mem_max, 5u);
             EXPECT_EQ(Pevrix.version, 136);
         }},
        {"an element before its predecessor stops the reader there",
         "<Pevrix><version>140</version><log_file>first.log</log_file><start_page>p.html</start_page>"
         "<proxy_host>h</proxy_host></Pevrix>",
         0, kParseError,
         [] {
             // The search runs forward only. start_page is found after the misplaced log_file,
             // then log_file is sought behind start_page, where there is none, and the reader
             // stops. What was read up to there stays in the record.
             EXPECT_STREQ(Pevrix.start_page, "p.html");
             EXPECT_STREQ(Pevrix.log_file, "lvwebeditor_log.txt");
             // The file says 140, yet the record stays at 0 when the reader stops here.
             EXPECT_EQ(Pevrix.version, 0);
         }},
        {"the two elements of the issue's file, the rest defaults",
         "<Pevrix><version>140</version><start_page>a.html</start_page><log_file>x.log</log_file></Pevrix>", 0,
         kParseError,
         [] {
             // Both elements are in the expected order and are kept; the reader stops at the next
             // one it wants. Settings after that point hold their defaults, as proxy_port shows.
             EXPECT_STREQ(Pevrix.start_page, "a.html");
             EXPECT_STREQ(Pevrix.log_file, "x.log");
             EXPECT_EQ(Pevrix.proxy_port, 8080);
         }},
        {"a receive time-out of 0 gives the client 10000 ms", settingsWith({{"soc_rcvtimeo_ms", "0"}, {"soc_contimeo_ms", "2500"}}),
         1, "",
         [] {
             // The client's own variables are derived from the settings: 0 is replaced by 10000,
             // while a value such as 2500 is passed on unchanged.
             EXPECT_EQ(srv_rcvtimeo_ms, 10000u);
             EXPECT_EQ(srv_contimeo_ms, 2500u);
             EXPECT_EQ(Pevrix.soc_contimeo_ms, 2500u);
         }},
        {"enabled is one digit: a bad warning button stops the reader",
         settingsWith({{"warn_btn", "10;30;!;1,1,35,35;255,128,64;0,0,0;"}, {"remote_mode", "1"}}), 0, kParseError,
         [] {
             // After the single digit 1 a semicolon must follow, but the text has another 0. The
             // button is left whole at its default, not half filled.
             EXPECT_TRUE(sameExt(Pevrix.warn_btn, kDefaultWarnButton));
             // remote_mode comes later in the file, so its 1 is never reached.
             EXPECT_EQ(Pevrix.remote_mode, 0);
             EXPECT_STREQ(Pevrix.temp_dir, "/tmp/") << "read before it";
         }},
        {"red is masked to its byte", settingsWith({{"warn_btn", "1;30;!;1,1,35,35;300,128,64;0,0,0;"}}), 1, "",
         [] { EXPECT_EQ(Pevrix.warn_btn.color1, rgb(44, 128, 64)); }},
        {"a boot delay of -1 keeps the default", settingsWith({{"boot_delay_sec", "-1"}, {"set_width", "640"}}), 1,
         "Setting boot_delay_sec out of range, default kept\n",
         [] {
             // Out of range is reported but does not end the load, unlike the malformed button
             // above.
             EXPECT_EQ(Pevrix.boot_delay_sec, 0u);
             EXPECT_EQ(Pevrix.set_width, 640) << "the reader goes on";
         }},
        {"a boot delay above an hour and a time-out above ten minutes keep theirs",
         settingsWith({{"boot_delay_sec", "3601"}, {"soc_sndtimeo_ms", "600001"}, {"soc_rcvtimeo_ms", "600000"}}), 1,
         "Setting boot_delay_sec out of range, default kept\nSetting soc_sndtimeo_ms out of range, default kept\n",
         [] {
             // The limits are inclusive: 3601 seconds and 600001 ms are refused, while exactly
             // 600000 ms is accepted.
             EXPECT_EQ(Pevrix.boot_delay_sec, 0u);
             EXPECT_EQ(Pevrix.soc_sndtimeo_ms, 0u);
             EXPECT_EQ(Pevrix.soc_rcvtimeo_ms, 600000u);
         }},
        {"numbers beyond their field keep the defaults",
         settingsWith({{"debug_level", "99999999999"},
                       {"proxy_port", "123456789012345678901234567890"},
                       {"mem_heap1_kb", "4294967296"},
                       {"mem_heap2_kb", "4294967295"},
                       {"img_mem_max", "-1"}}),
         1,
         "Setting proxy_port out of range, default kept\nSetting debug_level out of range, default kept\n"
         "Setting img_mem_max out of range, default kept\nSetting mem_heap1_kb out of range, default kept\n",
         [] {
             // 99999999999 exceeds the largest 32-bit signed value, 2147483647, and the 30 digits
             // of proxy_port exceed 64 bits as well. The messages follow the order of the elements
             // in the file, not the order of the list given to settingsWith.
             EXPECT_EQ(Pevrix.debug_level, 0);
             EXPECT_EQ(Pevrix.proxy_port, 8080);
             EXPECT_EQ(Pevrix.mem_heap1_kb, 4096u);
             // 4294967295 is the largest value that fits 32 bits and is accepted; mem_heap1_kb
             // asks for one more and is refused.
             EXPECT_EQ(Pevrix.mem_heap2_kb, 4294967295u);
             // A minus sign on an unsigned setting is refused. Plain conversion would wrap -1 to
             // 4294967295 and turn it into a huge limit.
             EXPECT_EQ(Pevrix.img_mem_max, 4194304u);
         }},
        {"no number keeps the default silently; blanks and a sign are read",
         settingsWith({{"full_redraw", "yes"}, {"kiosk", " +7 "}, {"set_height", "-3x"}}), 1, "",
         [] {
             // "yes" has no digits, so nothing is converted and nothing is printed; a message is
             // given for a number that does not fit.
             EXPECT_EQ(Pevrix.full_redraw, 1);
             EXPECT_EQ(Pevrix.kiosk, 7);
             // Conversion ends at the first character that is no digit, so "-3x" gives -3.
             EXPECT_EQ(Pevrix.set_height, -3);
         }},
        {"a scale factor that is no finite float keeps its default",
         settingsWith({{"scale_factor", "1e999"}, {"built_in_dialog", "2"}}), 1,
         "Setting scale_factor out of range, default kept\n", [] { EXPECT_EQ(Pevrix.scale_factor, 0.0f); }},
        {"a scale factor of not-a-number", settingsWith({{"scale_factor", "nan"}}), 1,
         "Setting scale_factor out of range, default kept\n", [] { EXPECT_EQ(Pevrix.scale_factor, 0.0f); }},
        {"a scale factor", settingsWith({{"scale_factor", " 0.75"}}), 1, "",
         [] { EXPECT_EQ(Pevrix.scale_factor, 0.75f); }},
        {"the three escapes are decoded, nothing else",
         settingsWith({{"temp_dir", "a&amp;b"}, {"config_page", "&lt;x&gt;&amp;amp;&quot;&"}}), 1, "",
         [] {
             EXPECT_STREQ(Pevrix.temp_dir, "a&b");
             // Decoding is a single pass: "&amp;amp;" turns into "&amp;" and is not decoded again.
             // &quot; is not one of the three escapes, and a lone & at the end stays as it is.
             EXPECT_STREQ(Pevrix.config_page, "<x>&amp;&quot;&");
         }},
        {"a colour", settingsWith({{"bg_color", "#102030"}}), 1, "",
         [] {
             EXPECT_STREQ(Pevrix.bg_color, "#102030");
             // The text is in the order red, green, blue, the value has red lowest: 10, 20, 30
             // becomes 0x302010.
             EXPECT_EQ(Pevrix.bgColorValue, 0x302010u);
         }},
        {"a text that is no colour is emptied", settingsWith({{"bg_color", "1,2"}}), 1, "",
         [] {
             // The text is cleared together with the value, so the two cannot disagree. The load
             // still succeeds and prints nothing.
             EXPECT_STREQ(Pevrix.bg_color, "");
             EXPECT_EQ(Pevrix.bgColorValue, 0u);
         }},
        {"a long value is cut to its field", settingsWith({{"start_page", tenThousand}, {"tesk_pass", tenThousand}}),
         1, "",
         [tenThousand] {
             // 259 characters and the terminator. The cut does not disturb the reader, which goes
             // on behind the full 10000 characters to the elements that follow.
             EXPECT_EQ(std::string(Pevrix.start_page), tenThousand.substr(0, 259));
             EXPECT_EQ(std::strlen(Pevrix.tesk_pass), 31u);
         }},
        {"an unterminated element", "<Pevrix><version>140</version><start_page>abc", 0, kParseError,
         [] { EXPECT_STREQ(Pevrix.start_page, "txdefault/webeditor/InteriorProject.html"); }},
        {"an empty file", "", 0, "", [] { EXPECT_EQ(Pevrix.proxy_port, 8080); }},
        {"binary bytes", std::string("\x00\xFF<version>\x01\x00</version>", 23), 0, kParseError,
         [] { EXPECT_EQ(Pevrix.version, 0); }},
        {"a file of 2 MiB is not buffered", std::string(2 * 1048576, '<'), 0,
         "out of memory while reading \"lvwebeditor.xml\" !\n", [] { EXPECT_EQ(Pevrix.httpd_port, 80); }},
    };
    for (const ReadCase &c : cases) {
        // A child per case is needed because the load writes into process-wide variables; values
        // of one case would otherwise pass for the defaults of the next.
        runTestInChild([&c] {
            InFolder folder;
            writeFile(kFile, c.file);
            CaptureFd out(1);
            EXPECT_EQ(loadSettingsFromXmlFile(), c.result) << c.what;
            EXPECT_EQ(out.finish(), c.printed) << c.what;
            c.check();
            // The expectations inside check() do not carry the name of the case, so it is added
            // here when one of them has failed.
            if (::testing::Test::HasFailure()) ADD_FAILURE() << "in case: " << c.what;
        });
    }
}

// init_Pevrix succeeds although the load inside it answers 0. The old bytes are preserved under
// another name, and the new file combines what could be read with defaults for the rest.
TEST(LvlSettings, AFileThatStopsTheReaderIsKeptAsideAndRewritten) {
    runTestInChild([] {
        InFolder folder;
        const std::string old =
            "<Pevrix><version>140</version><start_page>a.html</start_page><log_file>x.log</log_file></Pevrix>";
        writeFile(kFile, old);
        CaptureFd out(1);
        ASSERT_EQ(init_Pevrix(), 1);
        // Exactly one message: setting the file aside and writing the new one are silent.
        EXPECT_EQ(out.finish(), kParseError);
        EXPECT_EQ(readFile("lvwebeditor.xml.corrupt"), old);
        // The two values read before the stop survive the rewrite; the reader's partial result is
        // written, not a plain set of defaults.
        EXPECT_EQ(readFile(kFile), settingsWith({{"start_page", "a.html"}, {"log_file", "x.log"}}));
        EXPECT_EQ(mode(kFile), 0600);
        EXPECT_FALSE(fileExists("x.log")) << "debug_level 0 writes no log";
    });
}

TEST(LvlSettings, ABadWarningButtonIsRewrittenAsItsDefault) {
    runTestInChild([] {
        InFolder folder;
        writeFile(kFile, settingsWith({{"warn_btn", "10;30;!;1,1,35,35;255,128,64;0,0,0;"}}));
        CaptureFd out(1);
        ASSERT_EQ(init_Pevrix(), 1);
        out.finish();
        // Everything but the button already had its default value in the file, so the rewritten
        // file must equal the default one byte for byte.
        EXPECT_EQ(readFile(kFile), kDefaultSettings);
    });
}

// Saves a record full of awkward values, loads it, then saves again. Comparing fields proves the
// values; comparing the two files also covers settings that have no expectation of their own.
TEST(LvlSettings, EveryFieldReadsBackAsWritten) {
    runTestInChild([] {
        InFolder folder;
        writeFile(kFile, kDefaultSettings);
        ASSERT_EQ(loadSettingsFromXmlFile(), 1);
        // Markup characters, a literal "&amp;" and bytes beyond ASCII. If & were not escaped on
        // writing, "&amp;" would come back as "&".
        std::snprintf(Pevrix.start_page, sizeof Pevrix.start_page, "%s", "p<1>&amp;\xE4\xF6 ;x");
        // Unescaped, this value would close its own element at once and read back as an empty
        // string.
        std::snprintf(Pevrix.tesk_pass, sizeof Pevrix.tesk_pass, "%s", "</tesk_pass>");
        std::snprintf(Pevrix.cookie, sizeof Pevrix.cookie, "%s", "a=1; b=&2");
        // Fills the field to its last usable character. The final byte is not written and has to
        // be zero already, as it is the terminator.
        std::memset(Pevrix.config_file, 'c', sizeof Pevrix.config_file - 1);
        Pevrix.proxy_port = INT32_MIN;
        Pevrix.set_width = INT32_MAX;
        Pevrix.img_mem_max = UINT32_MAX;
        // The highest accepted delay and, in the next line, the highest accepted time-out.
        Pevrix.boot_delay_sec = 3600;
        Pevrix.soc_sndtimeo_ms = 600000;
        Pevrix.scale_factor = 0.1f;
        Pevrix.loading_msg = {1, -5, -1, 2, 300, 400, rgb(1, 2, 3), rgb(250, 251, 252), "W<a>&t 1"};
        std::snprintf(Pevrix.bg_color, sizeof Pevrix.bg_color, "%s", "#0A0B0C");
        ASSERT_EQ(saveSettingsInXmlFile(), 1);
        const std::string written = readFile(kFile);
        // A copy taken before the load, because the load overwrites the record it is compared
        // with.
        const PevrixState before = Pevrix;
        ASSERT_EQ(loadSettingsFromXmlFile(), 1);
        EXPECT_STREQ(Pevrix.start_page, before.start_page);
        EXPECT_STREQ(Pevrix.tesk_pass, before.tesk_pass);
        EXPECT_STREQ(Pevrix.cookie, before.cookie);
        EXPECT_STREQ(Pevrix.config_file, before.config_file);
        EXPECT_EQ(Pevrix.proxy_port, INT32_MIN);
        EXPECT_EQ(Pevrix.set_width, INT32_MAX);
        EXPECT_EQ(Pevrix.img_mem_max, UINT32_MAX);
        EXPECT_EQ(Pevrix.scale_factor, 0.1f);
        EXPECT_TRUE(sameExt(Pevrix.loading_msg, before.loading_msg));
        // The test sets just the text of the colour. The number is derived during the load: 0A, 0B
        // and 0C are 10, 11 and 12.
        EXPECT_EQ(Pevrix.bgColorValue, rgb(10, 11, 12));
        // Every setting: the record written again gives the same bytes.
        ASSERT_EQ(saveSettingsInXmlFile(), 1);
        EXPECT_EQ(readFile(kFile), written);
        // The float is written in a short form that still reads back to the same 0.1f, not as
        // 0.100000001.
        EXPECT_EQ(countOf(written, "\t<scale_factor>0.1</scale_factor>\n"), 1u);
        EXPECT_FALSE(fileExists("lvwebeditor.xml.tmp"));
    });
}

TEST(LvlSettings, OemFile) {
    runTestInChild([] {
        InFolder folder;
        // One file with many kinds of line: a comment, an empty line, a key in capitals, a
        // carriage return before the newline, 10000 characters without an equals sign and an
        // unknown key. None of them may stop the reader or spoil the lines after it.
        writeFile("Pevrix.oem", "# comment\n\nDEBUG.FLAGS=0x400\r\ncds.enabled=0\n" + std::string(10000, 'z') +
                                    "\ndebug.box.level=0x10\nsrv_utf8_en=1\nunknown=5\n");
        OEM_readConfigFile();
        EXPECT_EQ(debug_flags, 1024u);
        EXPECT_EQ(oem_codesys_enabled, 0);
        // 0x10 is 16. This line stands behind the overlong one, so reading has picked up again at
        // the right place.
        EXPECT_EQ(g_debugBoxLevel, 16);
        // The last line has no newline and is still used. debug.box.level is absent here, so its
        // 16 stays from the first reading.
        writeFile("Pevrix.oem", "debug.flags=0x400\ndebug.flags=12");
        OEM_readConfigFile();
        EXPECT_EQ(debug_flags, 12u) << "a later line overrides";
        writeFile("Pevrix.oem", "debug.flags=99999999999999999999999\ndebug.box.level=x\n");
        OEM_readConfigFile();
        // Too large a number is clamped to the 32-bit maximum, whereas lvwebeditor.xml keeps the
        // default in that case.
        EXPECT_EQ(debug_flags, 4294967295u) << "saturated";
        EXPECT_EQ(g_debugBoxLevel, 16) << "no number, no change";
    });
}

// The OEM file sets a field of the same record that the settings load fills, so init_Pevrix must
// not let the load reset it to 0.
TEST(LvlSettings, TheOemCodePageFlagSurvivesTheSettingsLoad) {
    runTestInChild([] {
        InFolder folder;
        writeFile("Pevrix.oem", "srv_utf8_en=1\n");
        writeFile(kFile, kDefaultSettings);
        ASSERT_EQ(init_Pevrix(), 1);
        EXPECT_EQ(Pevrix.srv_utf8_en, 1);
    });
}

TEST(LvlSettings, TheLogShowsTheSettingsWithTheirSecretsMasked) {
    runTestInChild([] {
        InFolder folder;
        // The four secrets share the start Zq9, so one search for it further down covers them all.
        // debug_level 1 is what makes the log file appear.
        writeFile(kFile, settingsWith({{"debug_level", "1"},
                                       {"tesk_pass", "Zq9a"},
                                       {"proxy_pass", "Zq9b"},
                                       {"http_pass", "Zq9c"},
                                       {"cookie", "s=Zq9d"}}));
        CaptureFd out(1);
        ASSERT_EQ(init_Pevrix(), 1);
        // The settings reach the log three times: once during init_Pevrix, once here and once with
        // g_verbose set. Just the last also goes to standard output, which explains the counts 3
        // and 1 below.
        dumpSettings(kFile);
        g_verbose = 1;
        dumpSettings(kFile);
        g_verbose = 0;
        // Has to come before the log is read back, so that lines still held in memory are in the
        // file.
        log_flushFile();
        const std::string printed = out.finish();
        const std::string log = readFile("lvwebeditor_log.txt");
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log.substr(0, 4), "\xEF\xBB\xBF[");
        EXPECT_NE(log.find("]\n \nStart DORer_OvuDerari (Linux)...\n\n"), std::string::npos);
        EXPECT_NE(log.find("\nConfiguration File : \"lvwebeditor.xml\"\n\n"), std::string::npos);
        for (const char *name : {"tesk_pass", "proxy_pass", "http_pass", "cookie"}) {
            std::string prefix = std::string("- ") + name;
            // Pads the name with blanks to 19 columns, where the colon stands: "- cookie" gets
            // eleven of them.
            prefix.resize(19, ' ');
            EXPECT_EQ(countOf(log, prefix + ": \"****\"\n"), 3u) << name << "\n" << log;
            EXPECT_EQ(countOf(printed, prefix + ": \"****\"\n"), 1u) << name;
        }
        EXPECT_EQ(countOf(log, "- tesk_user        : \"\"\n"), 3u);
        // An enabled object is shown by its text; a switched-off one, such as loading_msg, by the
        // word disabled.
        EXPECT_EQ(countOf(log, "- warn_btn         : \"!\"\n"), 3u);
        EXPECT_EQ(countOf(log, "- loading_msg      : disabled\n"), 3u);
        EXPECT_EQ(log.find("Zq9"), std::string::npos);
        EXPECT_EQ(printed.find("Zq9"), std::string::npos);
        EXPECT_NE(log.find("AppPath: \n"), std::string::npos);
        EXPECT_NE(log.find("Date: "), std::string::npos);
    });
}

TEST(LvlSettings, ElementReaders) {
    const char text[] = "<a>12</a><b>x&lt;y</b><c>7";
    int position = 0;
    int32_t number = -1;
    EXPECT_EQ(fetchParameterInt(&number, "<a>", "</a>", text, &position), 1);
    EXPECT_EQ(number, 12);
    // "<a>12</a>" takes up places 0 to 8, so the next search starts at 9, directly behind the
    // closing tag.
    EXPECT_EQ(position, 9);
    char field[3];
    EXPECT_EQ(fetchParameterString(field, sizeof field, "<b>", "</b>", text, &position), 1);
    // "x&lt;y" decodes to "x<y", of which two characters and the terminator fit. Cutting first
    // would have left "x&".
    EXPECT_STREQ(field, "x<") << "decoded, then cut";
    // A missing closing tag fails, the position already past the opening one.
    EXPECT_EQ(fetchParameterInt(&number, "<c>", "</c>", text, &position), 0);
    EXPECT_EQ(number, 12);
    // "<c>" begins at 22 and ends before 25. The number keeps its 12, since a failed read does not
    // touch the target.
    EXPECT_EQ(position, 25);
    EXPECT_EQ(fetchParameterInt(&number, "<a>", "</a>", text, &position), 0) << "forward only";
    EXPECT_EQ(fetchParameterString(field, 0, "<b>", "</b>", text, &position), 0);
}

// The text must be complete, with a semicolon after the last colour. Behind that a blank is
// accepted but a letter is not. A number beyond 32 bits, such as 3000000000, fails the whole text,
// while an overlong label is merely cut.
TEST(LvlSettings, WarningButtonTexts) {
    struct Row {
        const char *text;
        bool parsed;
    } rows[] = {
        {"1;30;!;1,1,35,35;255,128,64;0,0,0;", true},
        {"0;-2;a b;-1,-2,3,4;0,0,0;1,1,1; ", true},
        {"1;30;" "0123456789012345678901234567890123456789;1,1,35,35;255,128,64;0,0,0;", true},
        {"10;30;!;1,1,35,35;255,128,64;0,0,0;", false},
        {"1", false},
        {"", false},
        {"1;", false},
        {"1;30", false},
        {"1;30;!", false},
        {"1;30;!;1,1,35;255,128,64;0,0,0;", false},
        {"1;30;!;1,1,35,35;255,128;0,0,0;", false},
        {"1;30;!;1,1,35,35;255,128,64;0,0,0", false},
        {"1;30;!;1,1,35,35;255,128,64;0,0,0;x", false},
        {"x;30;!;1,1,35,35;255,128,64;0,0,0;", false},
        {"1;3000000000;!;1,1,35,35;255,128,64;0,0,0;", false},
    };
    for (const Row &row : rows) {
        // Filled with marks that no row would produce, so that a write before the failure would
        // show.
        ExtObjectParams e = {9, 9, 9, 9, 9, 9, 9, 9, "keep"};
        EXPECT_EQ(parseExtObjectString(&e, row.text), row.parsed ? 1 : 0) << row.text;
        if (!row.parsed) {
            EXPECT_STREQ(e.text, "keep") << "untouched: " << row.text;
        }
    }
    ExtObjectParams e = {};
    ASSERT_EQ(parseExtObjectString(&e, "0;-2;a b;-1,-2,3,4;0,0,256;1,1,1; "), 1);
    EXPECT_EQ(e.number, -2);
    EXPECT_STREQ(e.text, "a b");
    EXPECT_EQ(e.left, -1);
    EXPECT_EQ(e.height, 4);
    // 256 masked to a byte is 0. Unmasked, it would set bit 24, above the three colour bytes.
    EXPECT_EQ(e.color1, 0u) << "every colour byte masked";
    EXPECT_EQ(e.color2, rgb(1, 1, 1));
    ASSERT_EQ(parseExtObjectString(&e, "1;30;0123456789012345678901234567890123456789;1,1,35,35;0,0,0;0,0,0;"), 1);
    EXPECT_EQ(std::strlen(e.text), 31u);
    EXPECT_EQ(parseExtObjectString(nullptr, "1;30;!;1,1,35,35;255,128,64;0,0,0;"), 0);
    EXPECT_EQ(parseExtObjectString(&e, nullptr), 0);
}

TEST(LvlCommandLine, ArgumentsOfAStandAloneClient) {
    runTestInChild([] {
        // Writable arrays, because argv is made of char pointers and string literals are constant.
        char a0[] = "client", x[] = "-x", hex[] = "0x1F", d[] = "-d", two[] = "2", v[] = "-v", kbd[] = "-kbd",
             url[] = "http://h/p.html", h[] = "-h", bad[] = "-q";
        char *none[] = {a0};
        EXPECT_EQ(parseArguments(1, none), 1);
        char *all[] = {a0, x, hex, d, two, kbd, url};
        EXPECT_EQ(parseArguments(7, all), 7);
        EXPECT_EQ(debug_flags, 0x1Fu);
        EXPECT_EQ(g_verbose.load(), 2);
        EXPECT_EQ(lv_kbd, 1);
        EXPECT_STREQ(startURL, "http://h/p.html");
        EXPECT_EQ(g_progArg, 1);
        char *verbose[] = {a0, v};
        EXPECT_EQ(parseArguments(2, verbose), 2);
        // The earlier -d 2 had left 2 here; -v sets 1 rather than adding to it. The variables keep
        // their values between calls.
        EXPECT_EQ(g_verbose.load(), 1);
        // The usage and -1 where the process used to end.
        CaptureFd out(1);
        CaptureFd err(2);
        char *help[] = {a0, h};
        EXPECT_EQ(parseArguments(2, help), -1);
        char *unknown[] = {a0, bad};
        EXPECT_EQ(parseArguments(2, unknown), -1);
        char *missing[] = {a0, x};
        EXPECT_EQ(parseArguments(2, missing), -1);
        // -h is no error and leaves standard error empty. An option that lacks its value, here -x
        // as the last argument, is reported just like an unknown one.
        EXPECT_EQ(err.finish(), "\nInvalid argument: -q\n\nInvalid argument: -x\n");
        const std::string usage = out.finish();
        // Once for each of the three calls: the request for help, the unknown option and the
        // missing value.
        EXPECT_EQ(countOf(usage, "\nUsage: Lumivex [OPTIONS] [FILE or URL]\n\n Options:\n  -d N   Set debug level for "
                                 "verbose, where N is in range [0..2]\n  -x N   Set debug flags\n  -h     Print this "
                                 "usage.\n  -v     Verbose\n\n"),
                  3u);
    });
}
