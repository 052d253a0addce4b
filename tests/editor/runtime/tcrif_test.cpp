// TCR records: reading TCR files, display formats, entry checks, the write
// conversion with scaling and limits, and the refusal messages with their
// translations.
#include "editor/runtime/tcrif.h"

#include "common/stringcmp.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/langres.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/viewmanager.h"
#include "runtime_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace rttest;

namespace {

// Fixture for state that is global to the process: the TCR records, the language texts, the PPO
// list, the tag table flag and the message text. Both SetUp and TearDown clear the records, texts
// and list, so a test neither inherits entries nor leaves them behind.
class Tcr : public Runtime {
  protected:
    void SetUp() override {
        Runtime::SetUp();
        // The record lookups return null while this flag is 0, so it has to be set before a test
        // can look up a record.
        HT_isInitialized = 1;
        TCR_reset();
        // With reporting on, a refusal sets the error flag and adds text to MessageBoxCO. Both
        // start out empty here so that tests can compare the whole message.
        TCR_setInvalidEntryEnabled(1);
        VM_setMsgBoxErrorFlag(0);
        MsgBoxEnabled = 1;
        MessageBoxCO[0] = '\0';
        LR_reset();
        PPO_destroyList();
    }
    // The fixture's own globals are put back before the base class tears down, the reverse of the
    // order in SetUp.
    void TearDown() override {
        TCR_reset();
        LR_reset();
        PPO_destroyList();
        HT_isInitialized = 0;
        useRemoteDataServer = 0;
        g_verbose = 0;
        Runtime::TearDown();
    }
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a failure.
    // The return value 0 does not prove that records were read either, because a file that does
    // not open also yields 0. The tests therefore check the records themselves.
    static void loadTcr(const std::string &text) {
        lvltest::fakeSetFile("t.tcr", text);
        ASSERT_EQ(TCR_parseTcrFile("t.tcr"), 0);
    }
    // Looks the record up by its first column and returns the formatted second one. "(none)"
    // stands for a missing record, so tables can expect absence as plain text.
    static std::string formatted(const char *symbol) {
        const TcrRecord *record = TCR_getTcrPointerWithSymbol(symbol);
        return record != nullptr ? TCR_getFormatedName(record) : "(none)";
    }
};

// The formatter rewrites its argument in place, so the raw text is first copied into a writable
// buffer of 256 bytes. The return value comes back through result, which must not be null.
std::string display(const char *format, const char *raw, int *result) {
    char value[256];
    safe_strncpy(value, raw, sizeof value);
    *result = TCR_formatString(format, value);
    return value;
}

// --- Files ----------------------------------------------------------------------------------------

TEST_F(Tcr, FilesAreReadWhateverTheirHeaderClaims) {
    // 2 characters of "L;" plus 1998 make exactly 2000, well over the 1023 at which a line is cut.
    const std::string longLine = "L;" + std::string(1998, 'n');
    struct Row {
        const char *what;
        std::string text;
        std::vector<std::pair<const char *, const char *>> found; // symbol, formatted name
        int version;
    };
    // The count in the N line does not limit the entries, but the line's position matters: entries
    // above it are dropped and a VERSION below it has no effect. Without a valid N line, entries
    // are read from the top. A line with no text after its first separator, such as "A;", makes no
    // record.
    const std::vector<Row> rows = {
        {"N smaller than the entries", "#!-- N = 1\nA;a\nB;b;1;2\nC;c\n", {{"A", "a"}, {"B", "b"}, {"C", "c"}}, 0},
        {"N = 0", "#!-- N = 0\nA;a\nB;b\n", {{"A", "a"}, {"B", "b"}}, 0},
        {"a huge N", "#!-- N = 4000000000\nA;a\n", {{"A", "a"}}, 0},
        {"no N", "X;x\n#!-- TS = 0\nA;a\n", {{"X", "x"}, {"A", "a"}}, 0},
        {"CR LF", "#!-- N = 2\r\nA;a \r\nB;b;int\r\n", {{"A", "a"}, {"B", "b"}}, 0},
        {"entries before N are not read", "Z;z\n#!-- N = 1\nA;a\n", {{"A", "a"}, {"Z", "(none)"}}, 0},
        {"VERSION after N is ignored", "#!-- N = 1\n#!-- VERSION = 4\nA;a\n", {{"A", "a"}}, 0},
        {"version in any case", "#!-- version = 4\n#!-- N = 1\nA;a\n", {{"A", "a"}}, 4},
        {"n in lower case is a comment", "A;a\n#!-- n = 2\nB;b\n", {{"A", "a"}, {"B", "b"}}, 0},
        {"the later of two symbols wins", "A;first\nA;second\n", {{"A", "second"}}, 0},
        {"lines without a second field", "nosep\nA;\n;\nB;b\n\x01\x02\x03\n", {{"A", "(none)"}, {"B", "b"}}, 0},
        {"a 2,000-character line", longLine + "\nB;b\n", {{"B", "b"}}, 0},
        {"the name equals the symbol", "S;S;1;2\n", {{"S", "S"}}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Without this, a symbol left from an earlier row could satisfy the lookup of the next
        // one.
        TCR_reset();
        loadTcr(row.text);
        for (const auto &[symbol, name] : row.found) EXPECT_EQ(formatted(symbol), name) << symbol;
        EXPECT_EQ(tcr_version, row.version);
    }
    // The long line is cut at 1023 characters: its name is the cut text.
    TCR_reset();
    loadTcr(longLine + "\n");
    // 1023 characters are kept, and 2 of them are "L;", which leaves 1021 for the name.
    EXPECT_EQ(formatted("L").size(), 1021u);
}

TEST_F(Tcr, LookupsNeedTheTagTableAndAnOpenFile) {
    loadTcr("A;a;1;2;int\n");
    ASSERT_NE(TCR_getTcrPointer("a"), nullptr);
    HT_isInitialized = 0;
    EXPECT_EQ(TCR_getTcrPointerWithSymbol("A"), nullptr);
    EXPECT_EQ(TCR_getTcrPointer("a"), nullptr);
    // The flag has to be back at 1 before the next lookups, otherwise their null would come from
    // the flag and say nothing about the missing file.
    HT_isInitialized = 1;
    EXPECT_EQ(TCR_parseTcrFile("missing.tcr"), 0);
    EXPECT_EQ(TCR_getTcrPointer("a"), nullptr) << "a file that does not open leaves no records";
    EXPECT_EQ(TCR_parseTcrFile(""), 0);
}

// Counting from 0 after the name, the factor normally sits in field 5 and the offset in field 6.
// With TYPE 22 they are fields 13 and 14, here 2 and 1, so a raw 10 is shown as 10 * 2 + 1 = 21.
TEST_F(Tcr, TypesMoveTheScalingFields) {
    // TYPE 22 keeps fields 0 to 3 and moves the scaling fields up by 8.
    loadTcr("#!-- VERSION = 4\n#!-- TYPE = 22\n#!-- N = 1\n"
            "T;t;0;100;int;u;a;b;c;d;e;f;g;h;addr;2;1; ; ;\n");
    EXPECT_EQ(tcr_type, 22);
    char value[256] = "10";
    TCR_readFormatedPPOValue("t", value);
    EXPECT_STREQ(value, "21");
    const TcrRecord *record = TCR_getTcrPointer("t");
    EXPECT_STREQ(TCR_getUnit(record), "u");
    EXPECT_STREQ(TCR_getFormat(record), "int");

    // This file has no TYPE line, so the type comes from the device number. Factor 3 and offset 0
    // turn 10 into 30, which shows that fields 13 and 14 were used.
    Pevrix.TargetTypeNr = 107;
    loadTcr("#!-- VERSION = 4\nT;t;0;100;int;u;a;b;c;d;e;f;g;h;addr;3;0; ; ;\n");
    EXPECT_EQ(tcr_type, 22) << "the device type 107 reads TYPE 22 by default";
    safe_strncpy(value, "10", sizeof value);
    TCR_readFormatedPPOValue("t", value);
    EXPECT_STREQ(value, "30");
    // The device number is global and this fixture's SetUp and TearDown do not touch it, so the
    // test puts it back itself.
    Pevrix.TargetTypeNr = 0;
}

TEST_F(Tcr, FieldsInBothForms) {
    // The parameters are "0", empty, "int", " ", "addr" and "0.5". The two accessors number them
    // differently: "int" is field 1 when empty fields are skipped and field 2 when each separator
    // counts. An index taken from one form must not be used with the other.
    loadTcr("A;a;0;;int; ;addr;0.5\n");
    const TcrRecord *record = TCR_getTcrPointerWithSymbol("A");
    ASSERT_NE(record, nullptr);
    // The copy form skips the empty field; " " is absent.
    EXPECT_STREQ(TCR_getParamField(record, 1), "int");
    EXPECT_EQ(TCR_getParamField(record, 2), nullptr);
    EXPECT_STREQ(TCR_getParamField(record, 3), "addr");
    // The pointer form counts every separator and runs to the next one.
    EXPECT_EQ(TCR_getParamFieldPtr(record, 1), nullptr);
    // Only the start is compared here, while "0.5" below can be compared whole because no field
    // follows it.
    EXPECT_EQ(std::string(TCR_getParamFieldPtr(record, 2)).substr(0, 3), "int");
    EXPECT_EQ(TCR_getParamFieldPtr(record, 3), nullptr);
    EXPECT_STREQ(TCR_getParamFieldPtr(record, 5), "0.5");
    EXPECT_EQ(TCR_getParamFieldPtr(record, 6), nullptr);
    // The factor is present in field 5, yet it is reported as absent because the file states no
    // version.
    EXPECT_EQ(TCR_getScaleFactor(record), nullptr) << "below VERSION 4";

    // Limits for display are formatted with the record's format, also when
    // the result is longer than the field (a later field of a long text).
    loadTcr("D;d;" + std::string(200, '1') + ";5;dec.250\n");
    const TcrRecord *dec = TCR_getTcrPointerWithSymbol("D");
    // With 250 decimals, 5 becomes "0.", 249 zeros and the 5. That is 252 characters produced from
    // a field of one, so the result cannot be written back into the record's own text.
    EXPECT_EQ(std::string(TCR_getMax(dec)), "0." + std::string(249, '0') + "5");
    EXPECT_STREQ(TCR_getMin(dec), std::string(200, '1').c_str()) << "no 32-bit number: unchanged";
}

// --- Display --------------------------------------------------------------------------------------

TEST_F(Tcr, DisplayFormats) {
    // The date_0 row expects 86400 seconds to show as midnight on 2 January 1970, which is true in
    // UTC but not in other zones. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Row {
        const char *format;
        const char *raw;
        const char *shown;
        int result;
    };
    // Some rows traced: M_INT keeps 16 bits, so 70000 - 65536 = 4464. M_REAL reads the number as
    // the bits of a float, and 1065353216 is the pattern of 1.0. ADD10:GAIN2 multiplies first: 5 *
    // 2 + 10 = 20. Times without leading zeros are padded, so 93000 reads as 09:30:00. time_24
    // does not carry minutes into hours: 90061500 ms is 1501 minutes, 1 second and 500 ms.
    const Row rows[] = {
        {"dec.2", "2468", "24.68", 1},
        {"DEC.2", "5", "0.05", 1},
        {"dec.2", "-5", "-0.05", 1},
        {"dec.0", "7", "7.", 1},
        {"dec.2", "Not available", "Not available", 0},
        {"dec.2", "syntax error in tag", "syntax error in tag", 0},
        {"dec.2", "abc", "abc", 0},
        {"dec.2", "-2147483649", "-2147483649", 0},
        {"dec.300", "5", "5", 0},
        {"dec.-1", "5", "5", 0},
        {"dec.99999999999", "5", "5", 0},
        {"flt2dec.2", "3.14159", "3.14", 1},
        {"flt2dec2", "3.14159", "3.14", 1},
        {"flt2dec.7", "3.14159", "3.14159", 0},
        {"int2hex", "255", "H FF", 1},
        {"int2hex", "Not available", "Not available", 0},
        {"hex2int", "FFFFFFFF", "-1", 1},
        {"hex2int", "1a", "26", 1},
        {"HH:MM:SS", "93000", "09:30:00", 1},
        {"HH:MM:SS", "Not available", "xx:xx:xx", 1},
        {"HH:MM", "930", "09:30", 1},
        {"HH:MM", "Not available", "xx:xx", 1},
        {"DD.MM.YY", "240229", "29.02.24", 1},
        {"DD.MM.YY", "Not available", "xx.xx.xx", 1},
        {"DD.MM", "229", "29.02", 1},
        {"M_INT", "65535", "-1", 1},
        {"M_INT", "70000", "4464", 1},
        {"M_INT", "99999999999", "99999999999", 0},
        {"M_DINT", "4294967295", "-1", 1},
        {"M_DINT", "2147483648", "2147483648", 1},
        {"M_DINT", "Not available", "Not available", 0},
        {"M_REAL", "1065353216", "1", 1},
        {"float", "2.50", "2.5", 1},
        {"float", "abc", "abc", 0},
        {"ADD10:GAIN2", "5", "20", 1},
        {"GAIN3", "2", "6", 1},
        {"ADD:GAIN", "5", "5", 1},
        {"add10", "5", "5", 1},
        {"time_0", "34200250", "09:30:00.250", 1},
        {"time_0", "34200000", "09:30:00", 1},
        {"time_24", "90061500", "T#1501m1s500ms", 1},
        {"time_15", "5", ".005", 1},
        {"Time_0", "5", "5", 1},
        {"date_0", "86400", "02.01.1970 00:00:00", 1},
        {"unknown", "raw", "raw", 1},
    };
    for (const Row &row : rows) {
        int result = -1;
        EXPECT_EQ(display(row.format, row.raw, &result), row.shown) << row.format << " " << row.raw;
        // Only zero against non-zero counts here, so the formatter may return other non-zero
        // values for success.
        EXPECT_EQ(result != 0, row.result != 0) << row.format << " " << row.raw;
    }
    int result = 0;
    // A null format is accepted: the text stays as it is and the call still reports success.
    EXPECT_EQ(display(nullptr, "x", &result), "x");
    EXPECT_EQ(result, 1);
}

TEST_F(Tcr, ScalingFromVersionFour) {
    // Field 5 is the factor and field 6 the offset, giving raw * factor + offset. The same records
    // are loaded under VERSION 3 and 4, so the version alone makes the difference.
    const char *record = "A;a;0;100;int; ; ;0.1;0\nF;f;0;100;float; ; ;0.5;1\nD;d;0;100;dec.2; ; ;2;0\n";
    loadTcr(std::string("#!-- VERSION = 3\n") + record);
    char value[256] = "2468";
    TCR_readFormatedPPOValue("a", value);
    EXPECT_STREQ(value, "2468") << "VERSION 3 ignores the scaling";
    loadTcr(std::string("#!-- VERSION = 4\n") + record);
    // 2468 * 0.1 = 246.8 is cut to 246 for an int, not rounded. For floats 3 * 0.5 + 1 = 2.5 keeps
    // its fraction. With dec.2 the scaling comes before the decimal point: 1234 * 2 = 2468, shown
    // as 24.68. Doubling 2000000000 leaves the 32-bit range, so the unscaled number is formatted.
    struct Row {
        const char *name, *raw, *shown;
    } rows[] = {
        {"a", "2468", "246"},
        {"f", "3", "2.5"},
        {"d", "1234", "24.68"},
        // An integer result outside 32 bits only formats.
        {"d", "2000000000", "20000000.00"},
        {"a", "x", "x"},
    };
    for (const Row &row : rows) {
        safe_strncpy(value, row.raw, sizeof value);
        EXPECT_NE(TCR_readFormatedPPOValue(row.name, value), 0);
        EXPECT_STREQ(value, row.shown) << row.name << " " << row.raw;
    }
    // 0 means that no record has this name. Text that is no number, such as "x" above, still
    // returns non-zero.
    EXPECT_EQ(TCR_readFormatedPPOValue("unknown", value), 0);
}

// --- Entry ----------------------------------------------------------------------------------------

TEST_F(Tcr, EntriesAreConvertedAndChecked) {
    struct Row {
        const char *format, *min, *max, *entered, *raw;
        int result;
    };
    // What the limits compare depends on the format. dec.2 checks the raw number, so 24 becomes
    // 2400 and fails against 1000. ADD10:GAIN2 checks the number as entered: 20 fails against 15
    // although its raw value (20 - 10) / 2 = 5 would pass. For string they are lengths in
    // characters, not bytes: too short is refused, too long is cut. A limit of " " or one that is
    // no number is ignored, but the range of the type still applies, so int refuses 99999999999.
    const Row rows[] = {
        {"dec.2", " ", " ", "24.6", "2460", 1},
        {"dec.2", " ", " ", "24.685", "2468", 1},
        {"dec.2", " ", " ", "24", "2400", 1},
        {"dec.2", " ", " ", "x", "x00", 0},
        {"dec.2", "0", "1000", "24", "2400", 0},
        {"int2hex", " ", " ", "h ff", "255", 1},
        {"int2hex", " ", " ", "zz", "zz", 0},
        {"HH:MM:SS", " ", " ", "9:30:00", "093000", 1},
        {"HH:MM:SS", " ", " ", "30:00", "003000", 1},
        {"HH:MM:SS", " ", " ", "25:00:00", "25:00:00", 0},
        {"HH:MM:SS", " ", " ", "9:30-00", "9:30-00", 0},
        {"HH:MM:SS", "080000", "170000", "07:59:59", "075959", 0},
        {"HH:MM", " ", " ", "9h30", "0930", 1},
        {"HH:MM", " ", " ", "12.15", "1215", 1},
        {"DD.MM.YY", " ", " ", "29.02.23", "230229", 1},
        {"DD.MM.YY", " ", " ", "31.04.23", "31.04.23", 0},
        {"DD.MM.YY", " ", " ", "1/12/24", "241201", 1},
        {"DD.MM.YY", " ", " ", "1/12-24", "1/12-24", 0},
        {"DD.MM", " ", " ", "5.06", "0605", 1},
        {"M_REAL", " ", " ", "1", "1065353216", 1},
        {"M_REAL", " ", " ", "x", "x", 0},
        {"ADD10:GAIN2", " ", " ", "20", "5", 1},
        {"ADD10:GAIN2", "0", "15", "20", "5", 0},
        {"ADD10:GAIN2", " ", " ", "x", "x", 1},
        {"string", "2", "5", "a", "a", 0},
        {"string", "2", "5", "abcdefg", "abcde", 1},
        {"string", "2", "5", "äöüßxyz", "äöüßx", 1},
        {"string", " ", " ", "anything", "anything", 1},
        {"cds_boolean", " ", " ", "true", "1", 1},
        {"cds_boolean", " ", " ", "FALSE", "0", 1},
        {"cds_boolean", " ", " ", "2", "2", 0},
        {"cds_boolean", " ", " ", "x", "x", 0},
        {"int", "0", "100", "50", "50", 1},
        {"int", "0", "100", "150", "150", 0},
        {"int", "0", "100", "x", "x", 0},
        {"int", " ", " ", "99999999999", "99999999999", 0},
        {"int", "x", " ", "-5", "-5", 1},
        {"short", " ", " ", "40000", "40000", 0},
        {"unsignedint", " ", " ", "-1", "-1", 0},
        {"unsignedint", " ", " ", "4294967295", "4294967295", 1},
        {"long", " ", " ", "99999999999", "99999999999", 1},
        {"boolean", " ", " ", "TRUE", "1", 1},
        {"unsignedshort", "0", "10", "11", "11", 0},
        {"float", "0", "10", "10.5", "10.5", 0},
        {"double", "0", "10", "9.5", "9.5", 1},
        {"time_0", " ", " ", "09:30:00.5", "34200500", 1},
        {"time_24", " ", " ", "250ms", "250", 1},
        {"unknown", "0", "1", "v", "v", 1},
    };
    for (const Row &row : rows) {
        char value[256];
        safe_strncpy(value, row.entered, sizeof value);
        const int result = TCR_getUnFormatedValueAndCheckMinMax(value, row.format, row.min, row.max, 0);
        EXPECT_EQ(result, row.result) << row.format << " " << row.entered;
        // The buffer is checked after refusals too. A value refused for its limits has already
        // been converted, as 2400 shows, so a caller must look at the result before using the
        // text.
        EXPECT_STREQ(value, row.raw) << row.format << " " << row.entered;
    }
    // With rangeOnly the "dec." tail compares the display number.
    char value[256] = "24.6";
    // The entry is compared as typed, 24.6 against 0 to 100, and is not converted. As a raw value
    // it would be 2460 and fail. The next check can therefore reuse the same buffer.
    EXPECT_EQ(TCR_getUnFormatedValueAndCheckMinMax(value, "dec.2", "0", "100", 1), 1);
    EXPECT_STREQ(value, "24.6");
    EXPECT_EQ(TCR_getUnFormatedValueAndCheckMinMax(value, "dec.2", "0", "10", 1), 0);
}

TEST_F(Tcr, RefusalsAreReportedOrLogged) {
    char value[256] = "150";
    // A reported refusal leaves three traces: the error flag, the LV_ERRORTYPE container and the
    // message text with value and limits.
    ASSERT_EQ(TCR_getUnFormatedValueAndCheckMinMax(value, "int", "0", "100", 0), 0);
    EXPECT_EQ(VM_getMsgBoxErrorFlag(), 2);
    EXPECT_EQ(readCo("LV_ERRORTYPE"), "1");
    EXPECT_STREQ(MessageBoxCO, "Value is out of range!\n 150\n (0 .. 100)\n");

    // The flag an earlier refusal left does not refuse a valid entry.
    safe_strncpy(value, "50", sizeof value);
    EXPECT_EQ(TCR_getUnFormatedValueAndCheckMinMax(value, "int", "0", "100", 0), 1);

    // Reporting off (an event painter's action): logged only, still refused.
    VM_setMsgBoxErrorFlag(0);
    MessageBoxCO[0] = '\0';
    TCR_setInvalidEntryEnabled(0);
    g_verbose = 1;
    testing::internal::CaptureStdout();
    safe_strncpy(value, "150", sizeof value);
    EXPECT_EQ(TCR_getUnFormatedValueAndCheckMinMax(value, "int", "0", "100", 0), 0);
    // Ends the capture begun above. It comes before the checks so that their own output goes to
    // the console again.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Value (150) is out of range [0 .. 100]\n"), std::string::npos) << out;
    EXPECT_EQ(VM_getMsgBoxErrorFlag(), 0);
    EXPECT_STREQ(MessageBoxCO, "");
    // Reporting has to be on again, or the two messages below would not reach MessageBoxCO.
    TCR_setInvalidEntryEnabled(1);

    TCR_invalidEntry();
    TCR_outOfDefaultRange();
    // Messages are appended one after the other, so text left from an earlier refusal would show
    // up in front.
    EXPECT_STREQ(MessageBoxCO, "Invalid entry!\nValue is out of default range!\n");
}

// --- Writes ---------------------------------------------------------------------------------------

TEST_F(Tcr, WritesScaleAndCheckTheirLimits) {
    // For S, fields 5 and 6 scale by 0.5 and 0, and fields 7 and 8 hold the limits 0 and 50. A
    // write undoes the display scaling: (20 - 0) / 0.5 = 40.
    loadTcr("#!-- VERSION = 4\n#!-- N = 2\nS;PLC0:S;0;1000;int; ; ;0.5;0;0;50;\n"
            "L;PLC0:L;@PPO_lo;@PPO_hi;int;\n");
    char value[256] = "20";
    int ok = 1;
    EXPECT_EQ(TCR_writeFormatedPPOValue("PLC0:S", value, &ok), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(value, "40");
    safe_strncpy(value, "60", sizeof value);
    EXPECT_EQ(TCR_writeFormatedPPOValue("PLC0:S", value), 0);
    // The limits named are those of fields 7 and 8, not the 0 to 1000 at the start of the record.
    EXPECT_NE(std::string(MessageBoxCO).find(" (0 .. 50)"), std::string::npos) << MessageBoxCO;
    safe_strncpy(value, "x", sizeof value);
    EXPECT_EQ(TCR_writeFormatedPPOValue("PLC0:S", value), 0) << "no number";

    // A name without record or parameters is left alone.
    safe_strncpy(value, "7", sizeof value);
    ok = 5;
    EXPECT_EQ(TCR_writeFormatedPPOValue("nothing", value, &ok), 0);
    // With no record the out parameter is not written, so a caller has to give it a value
    // beforehand.
    EXPECT_EQ(ok, 5);

    // Limits from PPO values (the list answers in remote mode), else from
    // the keypad's containers.
    useRemoteDataServer = 1;
    // Only "lo" is in the list. The lower limit is therefore 10 from the PPO, while "hi" is not
    // found and the upper one falls back to _KEYPAD_MAX, 20. Both bounds are themselves allowed.
    ASSERT_EQ(PPO_addToList("lo", nullptr), 1);
    PPO_updateValue(PPO_lookup("lo"), "10");
    HT_writeContainer("_KEYPAD_MAX", "20");
    struct Row {
        const char *entered;
        int accepted;
    } rows[] = {{"9", 0}, {"10", 1}, {"20", 1}, {"21", 0}};
    for (const Row &row : rows) {
        safe_strncpy(value, row.entered, sizeof value);
        EXPECT_EQ(TCR_writeFormatedPPOValue("PLC0:L", value), row.accepted) << row.entered;
    }
    // "@PPO_" alone names no PPO: the keypad's limits apply.
    loadTcr("E;e;@PPO_;@PPO_;int;\n");
    // _KEYPAD_MAX still holds 20 from above, so the range is now 1 to 20: 0 is refused and 15
    // passes.
    HT_writeContainer("_KEYPAD_MIN", "1");
    safe_strncpy(value, "0", sizeof value);
    EXPECT_EQ(TCR_writeFormatedPPOValue("e", value), 0);
    safe_strncpy(value, "15", sizeof value);
    EXPECT_EQ(TCR_writeFormatedPPOValue("e", value), 1);
}

TEST_F(Tcr, PasswordWritesHideTheirValue) {
    loadTcr("P;pw;0;10;int;\n");
    MessageBoxCO[0] = '\0';
    // Mode 9 masks the value in the message. The four stars stand for five characters, so the
    // length is not shown either.
    EXPECT_EQ(RW_writeSource("12345", "pw", 9), 0);
    EXPECT_STREQ(MessageBoxCO, "Value is out of range!\n ****\n (0 .. 10)\n");
    // The text has to be emptied between the writes, because the second message would otherwise be
    // appended to the first.
    MessageBoxCO[0] = '\0';
    EXPECT_EQ(RW_writeSource("12345", "pw", 1), 0);
    EXPECT_STREQ(MessageBoxCO, "Value is out of range!\n 12345\n (0 .. 10)\n");
}

// --- Translations ---------------------------------------------------------------------------------

TEST_F(Tcr, MessagesAreTranslatedForTheLanguage) {
    struct Row {
        const char *symbol;
        // In the same order as keys below, since both are read with one index.
        const char *texts[4];
    };
    // The English messages themselves serve as lookup keys.
    const char *keys[4] = {"File not found:", "Invalid entry!", "Value is out of range!",
                           "Value is out of default range!"};
    // The language code is matched in any case, as "DE" here and "de" further down show.
    const Row rows[] = {
        {"fr",
         {"Fichier non trouvé:", "Entrée non valide !", "La valeur est en dehors des limites établies !",
          "La valeur est en dehors des limites standard établies !"}},
        {"DE",
         {"Datei nicht gefunden:", "Ungültiger Eintrag!", "Der Wert liegt außerhalb der gültigen Grenzen!",
          "Der Wert liegt außerhalb der gültigen Standard-Grenzen!"}},
        {"es",
         {"Archivo no encontrado:", "¡Entrada no válida!", "¡El valor está fuera de los límites vigentes!",
          "¡El valor está fuera de los límites estándar vigentes!"}},
        {"it",
         {"File non trovato:", "Immissione non valida!", "Valore fuori campo!",
          "Valore fuori dal campo predefinito!"}},
    };
    for (const Row &row : rows) {
        // The file has only its header line, so the texts found must come from the built-in
        // translations.
        lvltest::fakeSetFile("lang.csv", std::string("LANG_SYMB;") + row.symbol + "\n");
        ASSERT_EQ(LR_parseCsvFile("lang.csv"), 0);
        for (int i = 0; i < 4; ++i) {
            // Null means there is no translation. It is replaced by "(none)" because a stream or
            // string comparison needs real text.
            const char *text = LR_readValuePtr(keys[i]);
            EXPECT_STREQ(text != nullptr ? text : "(none)", row.texts[i]) << row.symbol << " " << keys[i];
        }
    }
    // The file translates one message only. Its text replaces the built-in one for that key, and
    // the others keep their German default.
    lvltest::fakeSetFile("lang.csv", "LANG_SYMB;de\nInvalid entry!;Falsch!\n");
    ASSERT_EQ(LR_parseCsvFile("lang.csv"), 0);
    EXPECT_STREQ(LR_readValuePtr("Invalid entry!"), "Falsch!") << "the file's own text wins";
    EXPECT_STREQ(LR_readValuePtr("Value is out of range!"), "Der Wert liegt außerhalb der gültigen Grenzen!");
    TCR_invalidEntry();
    EXPECT_STREQ(MessageBoxCO, "Falsch!\n");

    lvltest::fakeSetFile("en.csv", "LANG_SYMB;en\n");
    ASSERT_EQ(LR_parseCsvFile("en.csv"), 0);
    // There is no built-in text for English, and the null also shows that "Falsch!" from the file
    // before is gone.
    EXPECT_EQ(LR_readValuePtr("Invalid entry!"), nullptr);
}

TEST_F(Tcr, TheConverterAddsRecords) {
    srvtest::TempDir exportFolder;
    // The file name is appended directly to this path, hence the slash at the end.
    std::snprintf(Pevrix.export_path, sizeof Pevrix.export_path, "%s/", exportFolder.path().c_str());
    ASSERT_NE(CDS_initCodesysStruct(), nullptr);
    Pevrix.export_en = 1;
    // The leading dot and the space are dropped from the symbol, which becomes PLC_PRG.X. The
    // record can be found by the given name at once, without parsing a file.
    TcrRecord *record = TCR_addHashContentForCodesys(".PLC_PRG. X", "plc_prg.x", "0;1;int;", 0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(TCR_getSymbolName(record), "PLC_PRG.X");
    EXPECT_EQ(TCR_getTcrPointer("plc_prg.x"), record);
    // The symbol exists already, so the call returns the existing record and the new name "other"
    // is not used. An empty name, as in the next call, creates nothing.
    EXPECT_EQ(TCR_addHashContentForCodesys("PLC_PRG.X", "other", "", 0), record) << "the first record stays";
    EXPECT_EQ(TCR_addHashContentForCodesys("Y", "", "", 0), nullptr);
    const std::string tcr = srvtest::readFile(exportFolder.file("webvisu.tcr"));
    // rfind with position 0 matches only at the very start, so the header must be the first text
    // in the file.
    EXPECT_EQ(tcr.rfind("#!--", 0), 0u);
    EXPECT_TRUE(srvtest::inOrder(tcr,
                                 {"#!-- PPO FILE GENERATED FROM CoDeSys Lumivex\n", "PLC_PRG.X;PLC_PRG.X|0;0;1;int;; ; ; ; ; ;\n"}))
        << tcr;
    // The fixture does not reset these two globals, and with the export left on later tests would
    // run in converter mode.
    Pevrix.export_en = 0;
    myCodesys = nullptr;
}

} // namespace
