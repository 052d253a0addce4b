// Routing of the data server: system variables, plain names with the PLC
// runtime and the scratch variables, editor variables, code-page conversion
// and the service password.
#include "tests/server/dataserver/dataserv_test_util.h"

#include "common/codepage.h"
#include "server/alarmtrend/alarmingMgr.h"
#include "server/core/ewebserver.h"
#include "server/dataserver/varnDriversListMger.h"
#include "server/dataserver/varnPPOListMger.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <vector>

using namespace srvtest;
using namespace dstest;

namespace {

// Adds nothing to the fixture. It only gives these tests a suite name of their own.
class DataServer : public DataServerFixture {};

// The PPO-list manager running (the driver-list manager counted as running),
// as in the server once its workers started; only in a child, which keeps
// the thread.
bool startPPOListManager() {
    VARN_init();
    // Set by hand because the driver-list manager is not started here; only the PPO-list manager
    // gets a real thread.
    PPOCOMDRIVERSLISTMGER_running = 1;
    SYS_createThread(PPOListMgerThreadFunction, nullptr, 0, &Handle_Of_PPOListMgrThread);
    // Creating the thread does not mean that it runs yet. Waiting for its flag keeps the caller
    // from reading or writing too early; after two seconds without it the result is false.
    return waitUntil([] { return PPOLISTMGER_running.load() == 1; }, 2000);
}

// The scheduled writes as "name=value".
std::vector<std::string> scheduledWrites() {
    std::vector<std::string> out;
    // The call returns the list with its lock held. The lock has to last for the whole walk, as
    // the manager's thread works on the same list.
    UVector *list = getNLockMyPPOToWriteListPtr();
    if (list == nullptr) return out;
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        const auto *ppo = static_cast<const VarnPPO *>(ENUM_nextElement(&cursor));
        // Name and value are copied into a string of their own, because the entries belong to the
        // list and may go once it is unlocked.
        out.push_back(std::string(ppo->m_FullName) + "=" + ppo->m_Value);
    }
    unLockMyPPOToWriteListPtr();
    return out;
}

} // namespace

TEST_F(DataServer, SystemVariablesAnswerTheServersOwnValues) {
    const struct {
        const char *name;
        const char *value;
        int result;
    } rows[] = {
        {"obrix:qnversion", "2.02.0014", 1},
        {"obrix:ScadaCGIVersion", "CGI=1, V.2.00", 1},
        {"obrix:ScadaVARNVersion", "VARN=1, V.1.06.0001", 1},
        {"obrix:ScadaVUZVersion", "VUZ=1, V.1.0\r\nVUZ2=1, V.1.00, charset=utf-8", 1},
        {"obrix:ScadaALRVersion", "ALR=1, V.1.11.2001", 1},
        {"obrix:ScadaALR2Version", "ALR2=1, V.2.04.0001", 1},
        {"obrix:ScadaTRDVersion", "TRD=1, V.1.11.2001", 1},
        {"obrix:ScadaTRD2Version", "TRD2=1, V.2.04.0001", 1},
        {"obrix:ScadaBASVersion", "TXWEBSERVICES_BASICINTERPRETER=1, V.1.01.0000", 1},
        {"obrix:ScadaFOPVersion", "TXWEBSERVICES_FILEOP=1, V.1.01.0002", 1},
        {"obrix:ScadaLVLibWebEditorVersion", "LVLIBWEBEDITOR=0", 1},
        {"obrix:ScadaUserDllVersion", "USERDLL=0", 1},
        {"obrix:ScadaServerName", "Server: SCADA-Ostrel/2.02.0014, LINUX (powered by Travenix TM)", 1},
        {"obrix:ScadaPort", "8080", 1},
        {"obrix:ScadaRoot", HMI_GetDir(), 1},
        {"obrix:OTF.ADSSTATUS.ADSState", "", 1},
        {"obrix:OTF.ADSSTATUS.ADSBuild", "", 1},
        {"obrix:FTP.x", "", 0},
        {"obrix:CycleCounter", "0", 1},
        {"obrix:WriteCounter", "0", 1},
    };
    // An empty text is not a failure: the ADSSTATUS rows answer "" with result 1, while FTP.x
    // answers "" with result 0. That is why both are compared for each row.
    for (const auto &row : rows) {
        Answer a = dsRead(row.name);
        EXPECT_EQ(a.result, row.result) << row.name;
        EXPECT_EQ(a.text, row.value) << row.name;
    }

    // The rows above were read with these switches on. Turning them off changes only the 1 after
    // each name to 0, or drops the charset part for VUZ; the version numbers stay.
    app.utf8_enable = 0;
    app.alarm_logger_enable = 0;
    app.trend_logger_enable = 0;
    app.basic_enable = 0;
    EXPECT_EQ(dsRead("obrix:ScadaVUZVersion").text, "VUZ=1, V.1.0\r\nVUZ2=1, V.1.00");
    EXPECT_EQ(dsRead("obrix:ScadaALRVersion").text, "ALR=0, V.1.11.2001");
    EXPECT_EQ(dsRead("obrix:ScadaALR2Version").text, "ALR2=0, V.2.04.0001");
    EXPECT_EQ(dsRead("obrix:ScadaTRDVersion").text, "TRD=0, V.1.11.2001");
    EXPECT_EQ(dsRead("obrix:ScadaTRD2Version").text, "TRD2=0, V.2.04.0001");
    EXPECT_EQ(dsRead("obrix:ScadaBASVersion").text, "TXWEBSERVICES_BASICINTERPRETER=0, V.1.01.0000");

    const time_t now = time(nullptr);
    Answer stamp = dsRead("obrix:Timestamp");
    EXPECT_EQ(stamp.result, 1);
    // The clock may move on between the two calls, so up to two seconds of difference are
    // accepted.
    EXPECT_LE(std::labs(std::atol(stamp.text.c_str()) - static_cast<long>(now)), 2L) << stamp.text;
    Answer date = dsRead("obrix:ScadaDate");
    EXPECT_EQ(date.result, 1);
    // The HTTP date form has a fixed length, as in "Sun, 06 Nov 1994 08:49:37 GMT": 25 characters
    // up to the seconds, then the four of " GMT".
    EXPECT_EQ(date.text.size(), 29u) << date.text;
    EXPECT_EQ(date.text.substr(25), " GMT");
    Answer running = dsRead("obrix:ScadaRunningTimeS");
    EXPECT_EQ(running.result, 1);
    EXPECT_EQ(running.text.find_first_not_of("0123456789"), std::string::npos) << running.text;

    // A name of the "obrix" family that no row takes goes to the PPO list.
    EXPECT_EQ(dsRead("obrix:NoRow").result, 0);
    EXPECT_EQ(dsRead("obrixfoo:x").result, 0);
}

TEST_F(DataServer, SystemVariableWrites) {
    EXPECT_EQ(dsWrite("obrix:qnversion", "9").result, 1);
    // The write above was accepted with 1 but changed nothing. A result of 1 therefore doesn't
    // prove that a value was stored, and the read has to show it.
    EXPECT_EQ(dsRead("obrix:qnversion").text, "2.02.0014");
    for (const char *ignored : {"obrix:CycleCounter", "obrix:WriteCounter", "obrix:IpAddress", "obrix:LocalHostName",
                                "obrix:Timestamp", "obrix:DynamicPPOFileDel"})
        EXPECT_EQ(dsWrite(ignored, "1").result, 1) << ignored;
    // Scheduled for an instance "obrix", which fails while the PPO-list
    // manager does not run.
    EXPECT_EQ(dsWrite("obrix:ScadaDate", "x").result, 0);
    EXPECT_EQ(dsWrite("obrix:FTP.x", "x").result, 0);
    EXPECT_EQ(dsWrite("obrix:OTF.ADSSTATUS.ADSState", "7").result, 1);
    EXPECT_EQ(dsRead("obrix:OTF.ADSSTATUS.ADSState").text, "");

    // The flag is set to 0 first, so that a bad value taken as "on" would show. Both "x" and "2"
    // answer 1 and leave it at 0; only "0" and "1" change it.
    EXPECT_EQ(dsWrite("obrix:printer.enableFlag", "0").result, 1);
    EXPECT_EQ(dsRead("obrix:printer.enableFlag").text, "0");
    EXPECT_EQ(dsWrite("obrix:printer.enableFlag", "x").result, 1);
    EXPECT_EQ(dsWrite("obrix:printer.enableFlag", "2").result, 1);
    EXPECT_EQ(dsRead("obrix:printer.enableFlag").text, "0");
    EXPECT_EQ(dsWrite("obrix:printer.enableFlag", "1").result, 1);
    // The printer check of the alarm code sees the same flag that the variable writes.
    EXPECT_EQ(ALR_checkPrinterFlag(), 1);

    // Commands: the answer of the command.
    EXPECT_EQ(dsWrite("obrix:CMD", "COPYUSERDLLLOGTOHMIDIR").result, 0);
    EXPECT_EQ(dsWrite("obrix:CMD", "nothing").result, 0);
    const std::string dynamic = dir->file("KorvidAlrTrd/Config/DynamicPPOList.tcr");
    std::filesystem::create_directories(dir->file("KorvidAlrTrd/Config"));
    writeFile(dynamic, "x");
    // Deleting needs both the switch and the value "1". The three writes try switch off with "1",
    // switch on with "2", then both right. Each answers 1, so only the file itself tells whether
    // anything was done.
    app.dynamicPPOFile_enable = 0;
    EXPECT_EQ(dsWrite("obrix:DynamicPPOFileDel", "1").result, 1);
    EXPECT_TRUE(fileExists(dynamic));
    app.dynamicPPOFile_enable = 1;
    EXPECT_EQ(dsWrite("obrix:DynamicPPOFileDel", "2").result, 1);
    EXPECT_TRUE(fileExists(dynamic));
    EXPECT_EQ(dsWrite("obrix:DynamicPPOFileDel", "1").result, 1);
    EXPECT_FALSE(fileExists(dynamic));

    // The user table and the variables under "obrix:OTF." and "obrix:TXFS."
    // are the cache's.
    EXPECT_EQ(dsRead("obrix:OTF.Fresh").text, "0");
    // The name was not known before, and its first read gave "0" instead of failing; from here on
    // it keeps what is written.
    EXPECT_EQ(dsWrite("obrix:OTF.Fresh", "on").result, 1);
    EXPECT_EQ(dsRead("obrix:OTF.Fresh").text, "on");
    EXPECT_EQ(dsWrite("obrix:TXFS.Note", "kept").result, 1);
    EXPECT_EQ(dsRead("obrix:TXFS.Note").text, "kept");
    EXPECT_EQ(dsRead("obrix:TXFS.PSW_USERNAME[1]").text, "Admin");
    // Writing 1 here is a command rather than a value to keep: it adds a user, and the highest
    // index becomes 2 while Admin keeps index 1.
    EXPECT_EQ(dsWrite("obrix:TXFS.PSW_USER_ADD", "1").result, 1);
    EXPECT_EQ(dsRead("obrix:TXFS.PSW_USERMAXINDEX").text, "2");
}

TEST_F(DataServer, DriverInstanceVariables) {
    // Outside a state update a client's write is accepted and ignored.
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.FramesSent", "9").result, 1);
    // The write before answered 1, yet the value is still "0": a client can't forge the counters
    // of a driver.
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.FramesSent").text, "0");
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.IsVirtual", "1").result, 1);
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.IsVirtual").text, "0");
    // Always stored.
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.ReadWriteActive").text, "0");
    // Reading this variable sets it. The first read answers the old "0" and leaves "1" behind,
    // which the second one sees, so the order of these two lines matters.
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.ReadWriteActive").text, "1");
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.ReadWriteActive", "0").result, 1);
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.ReadWriteActive").text, "0");
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.PPOUpdateTrigger", "5").result, 1);
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.PPOUpdateTrigger").text, "5");
    // Submit "0" stays in the cache; any other value is also scheduled for
    // the driver, which fails while the PPO-list manager does not run.
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.Cfg.Submit", "0").result, 1);
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.Cfg.Submit").text, "0");
    // Result 0 does not mean that nothing happened: the value is stored in the cache first and
    // only the scheduling fails, so the next read answers "1". Action below behaves the same way.
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.Cfg.Submit", "1").result, 0);
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.Cfg.Submit").text, "1");
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.Action", "go").result, 0);
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.Action").text, "go");
    // Another suffix, or the prefix elsewhere, is a driver PPO.
    EXPECT_EQ(dsRead("d:DRIV_INST_VAR.Nope").result, 0);
    EXPECT_EQ(dsWrite("d:DRIV_INST_VAR.Nope", "1").result, 0);
    EXPECT_EQ(dsRead("d:x.DRIV_INST_VAR.State").result, 0);
    char value[256];
    // Asks the cache directly, to show that the refused read and write of this name left no entry
    // behind.
    EXPECT_EQ(DS_PPO_CACHE_lookup("d:DRIV_INST_VAR.Nope", value), 0);
}

TEST_F(DataServer, DriverPPOsTakeThePPOListOnceItsManagerRuns) {
    // The file has to be there before the cache is initialised, which is when its name=value lines
    // are read.
    writeFile(dir->file("init_ppo.ini"), "drv:item=42\n");
    DS_PPO_CACHE_init();
    ExitStatus status = runForked(
        [&] {
            if (!startPPOListManager()) return 100;
            // The checks run in a child process, where a failed EXPECT would not reach this test,
            // so each group sets one bit of the exit code. A code of 10, for example, is 2 + 8:
            // the Submit writes and the driver writes failed. All eight bits together make 255,
            // the most an exit code can carry.
            int failures = 0;
            Answer a = dsRead("drv:x");
            // Nothing has given drv:x a value. With the manager running, the read succeeds with a
            // placeholder text, where it would otherwise fail.
            if (a.result != 1 || a.text != "VARN_InitValue") failures |= 1;
            if (dsWrite("d:DRIV_INST_VAR.Cfg.Submit", "1").result != 1) failures |= 2;
            if (dsWrite("d:DRIV_INST_VAR.Cfg.Submit", "0").result != 1) failures |= 2;
            if (dsWrite("obrix:ScadaDate", "x").result != 1) failures |= 4;
            if (dsWrite("d:DRIV_INST_VAR.Nope", "5").result != 1) failures |= 8;
            if (dsWrite("drv:y", "6").result != 1) failures |= 8;
            // The loggers' read: a cache name answers from the cache, flag
            // untouched; others take the data server's road.
            int flag = 7;
            // The 7 is neither of the values the function sets, so finding it again shows that the
            // flag was not touched.
            if (std::string(DS_readValPtr("drv:item", &flag)) != "42" || flag != 7) failures |= 16;
            if (std::string(DS_readValPtr("drv:other", &flag)) != "VARN_InitValue" || flag != 0) failures |= 32;
            if (dsRead("drv:item").text != "VARN_InitValue") failures |= 64; // DS_readVal asks the list
            // The list keeps the order of the writes. "Submit=0" is absent although its write
            // succeeded, because that value stays in the cache.
            const std::vector<std::string> expected = {"d:DRIV_INST_VAR.Cfg.Submit=1", "obrix:ScadaDate=x",
                                                       "d:DRIV_INST_VAR.Nope=5", "drv:y=6"};
            if (scheduledWrites() != expected) failures |= 128;
            return failures;
        },
        10000);
    // The code means something only if the child ended normally, so this is checked first.
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits";
}

TEST_F(DataServer, PlainNames) {
    Answer a = dsRead("NoSuchVar");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.text, "[NoSuchVar] not found!");
    // User and Password can be written but not read back: a read treats them like any unknown
    // name.
    EXPECT_EQ(dsRead("User").text, "[User] not found!");
    EXPECT_EQ(dsRead("Password").text, "[Password] not found!");
    // A colon with nothing after it doesn't make a driver name; the text is handled as a plain
    // name and echoed whole.
    EXPECT_EQ(dsRead("abc:").text, "[abc:] not found!");
    EXPECT_EQ(dsRead("abc:").result, 0);

    EXPECT_EQ(dsWrite("Temp1", "42").result, 1);
    EXPECT_EQ(dsRead("Temp1").text, "42");
    // The scratch variables hold numbers. Text that is not a number is accepted with 1 but leaves
    // the 42 in place, while "0x10" is read as hexadecimal and comes back as 16.
    EXPECT_EQ(dsWrite("Temp1", "abc").result, 1);
    EXPECT_EQ(dsRead("Temp1").text, "42");
    EXPECT_EQ(dsWrite("Temp2", "0x10").result, 1);
    EXPECT_EQ(dsRead("Temp2").text, "16");
    EXPECT_EQ(dsRead("temp1").result, 0); // names are exact

    a = dsWrite("Nope", "value");
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.text, "[Nope] not found!");
    EXPECT_EQ(dsWrite("User", "bob").result, 1);

    // Long names are cut at the entry; the answer stays within 255 characters.
    const std::string longName(300, 'n');
    a = dsRead(longName);
    EXPECT_EQ(a.result, 0);
    // The message repeats the name, so a name of 300 characters would burst the 256-byte answer if
    // it were not cut. 255 characters and the terminating null just fit.
    EXPECT_LE(a.text.size(), 255u);
    EXPECT_EQ(a.text.substr(0, 11), "[nnnnnnnnnn");
    a = dsWrite(longName, "1");
    EXPECT_EQ(a.result, 0);
    EXPECT_LE(a.text.size(), 255u);

    // Null arguments fail.
    char value[256] = "x";
    EXPECT_EQ(DS_readVal(nullptr, value), 0);
    EXPECT_EQ(DS_readVal("Temp1", nullptr), 0);
    EXPECT_EQ(DS_writeVal(nullptr, value), 0);
    EXPECT_EQ(DS_writeVal("Temp1", nullptr), 0);
    int flag = 7;
    // On failure the result is an empty string and not a null pointer, so a caller can use it
    // without a check; the flag is what tells an error from an empty value.
    EXPECT_STREQ(DS_readValPtr(nullptr, &flag), "");
    EXPECT_EQ(flag, 1);
}

TEST_F(DataServer, LongValuesAreCutInTheCallersBuffer) {
    useCsv("PLC_PRG.S;STRING;\"\"\n");
    char value[1024];
    std::memset(value, 'v', sizeof value - 1);
    value[sizeof value - 1] = '\0';
    // DS_writeVal changes the buffer it is given: the 1023 characters are cut to 255 in place.
    // Callers must therefore pass writable memory, not a literal, and must not expect their text
    // back unchanged.
    EXPECT_EQ(DS_writeVal("PLC_PRG.S", value), 1);
    EXPECT_EQ(std::strlen(value), 255u);
    EXPECT_EQ(dsRead("PLC_PRG.S").text, std::string(255, 'v'));
}

TEST_F(DataServer, ReadValPtrFlagsFailures) {
    useCsv("PLC_PRG.N;INT;12\n");
    writeFile(dir->file("init_ppo.ini"), "drv:item=42\n");
    DS_PPO_CACHE_init();
    int flag = 7;
    EXPECT_STREQ(DS_readValPtr("drv:item", &flag), "42");
    EXPECT_EQ(flag, 7);
    // The loggers' read hides the "not found" text that DS_readVal gives and answers an empty
    // string, so that the message can't be taken for a value.
    EXPECT_STREQ(DS_readValPtr("drv:missing", &flag), ""); // no PPO-list manager
    EXPECT_EQ(flag, 1);
    // Set back to 7 before each check, otherwise a flag left over from the call before could pass
    // for a fresh answer.
    flag = 7;
    EXPECT_STREQ(DS_readValPtr("PLC_PRG.N", &flag), "12");
    EXPECT_EQ(flag, 0);
    flag = 7;
    EXPECT_STREQ(DS_readValPtr("NoSuchVar", &flag), "");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(dsWrite("Temp1", "3").result, 1);
    // The flag is optional: with a null pointer the value is still returned.
    EXPECT_STREQ(DS_readValPtr("Temp1", nullptr), "3");
}

// Reads answer empty; a write that nothing takes is refused, never taken.
TEST_F(DataServer, EditorVariablesWithoutTheLibraryAnswerEmpty) {
    Answer a = dsRead("WREL.x");
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.text, "");
    EXPECT_EQ(dsWrite("WREL.x", "1").result, 0);
    char value[256] = "1";
    // Starts at a value other than the expected one, so that the check below fails if the call
    // leaves the answer unset.
    DsAnswer answer = DS_ANSWER_VALUE;
    EXPECT_EQ(DS_writeValFor("WREL.x", value, &answer), 0);
    EXPECT_EQ(answer, DS_ANSWER_REFUSED);
}

TEST_F(DataServer, EditorVariablesReachTheBoundLibrary) {
    // A bound library stays loaded: in a child of its own.
    const std::string calls = dir->file("calls.txt");
    const std::string folder = dir->path();
    // The library is looked for under this name in the test's folder, so the copy must be in place
    // before the child binds it.
    copyFile(FAKE_LVL_109, dir->file("lvwebeditor.so"));
    ExitStatus status = runForked(
        [&] {
            // Set in the child only, so the parent's environment stays as it was. The calls are
            // recorded in a file because the child's memory is gone when the parent checks them.
            setenv("FAKE_LVL_LOG", calls.c_str(), 1);
            VARN_bindEditorLibrary();
            int failures = 0;
            Answer a = dsRead("WREL.x");
            if (a.result != 1 || a.text != "fake:WREL.x") failures |= 1;
            if (dsWrite("WREL.cmd", "go").result != 1) failures |= 2;
            if (dsRead("obrix:ScadaLVLibWebEditorVersion").text != "LVLIBWEBEDITOR=1, V.109") failures |= 4;
            // Only the prefix "WREL." is the library's.
            if (dsRead("wrel.x").text != "[wrel.x] not found!") failures |= 8;
            return failures;
        },
        10000);
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "failure bits";
    const std::string recorded = readFile(calls);
    EXPECT_NE(recorded.find("LVL_read WREL.x 256 1 "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("LVL_write WREL.cmd go 1 "), std::string::npos) << recorded;
    // The child read two names, "WREL.x" and "wrel.x". A single recorded read shows that the
    // lower-case one was never passed to the library.
    EXPECT_EQ(countOf(recorded, "LVL_read "), 1u) << recorded;
}

TEST_F(DataServer, AnsiClientsAreConvertedBothWays) {
    CP_init();
    app.utf8_enable = 0;
    // 0xE4 is "ä" in the ANSI code page. In UTF-8 its bits 11100100 are split over two bytes,
    // 11000011 10100100, which is C3 A4. The conversion happens in the caller's buffer, so the
    // text there can grow.
    char cached[256] = "\xE4";
    EXPECT_EQ(DS_writeVal("obrix:OTF.T", cached), 1);
    EXPECT_STREQ(cached, "\xC3\xA4");
    EXPECT_EQ(dsRead("obrix:OTF.T").text, "\xE4");
    char stored[256];
    // The lookup goes round the conversion and shows that the cache itself holds UTF-8; only the
    // answer to an ANSI client is turned back into E4.
    ASSERT_EQ(DS_PPO_CACHE_lookup("obrix:OTF.T", stored), 1);
    EXPECT_STREQ(stored, "\xC3\xA4");

    // BAD holds two kinds of broken UTF-8: C3 followed by FF, which can't continue a character,
    // and E2 82, a three-byte character that lacks its last byte.
    useCsv("PLC_PRG.S;STRING;\"\"\nPLC_PRG.BAD;STRING;\xC3\xFF\xE2\x82\n");
    Answer w = dsWrite("PLC_PRG.S", "\xE4");
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(w.text, "\xC3\xA4"); // the caller's buffer holds the UTF-8 form
    EXPECT_EQ(dsRead("PLC_PRG.S").text, "\xE4");
    // The same stored value read by a UTF-8 client: the bytes come back without conversion, as C3
    // A4.
    app.utf8_enable = 1;
    EXPECT_EQ(dsRead("PLC_PRG.S").text, "\xC3\xA4");
    app.utf8_enable = 0;
    // Malformed UTF-8 converts within the buffer.
    Answer bad = dsRead("PLC_PRG.BAD");
    EXPECT_EQ(bad.result, 1);
    EXPECT_LE(bad.text.size(), 255u);
    // 255 ANSI characters above 127 do not fit as UTF-8: cut, never overrun.
    char value[256];
    // As UTF-8 these 255 characters would need 510 bytes. At most 127 whole ones, 254 bytes, fit
    // in front of the terminating null, so an odd length would mean half a character at the end.
    std::memset(value, '\xE4', 255);
    value[255] = '\0';
    EXPECT_EQ(DS_writeVal("PLC_PRG.S", value), 1);
    EXPECT_LE(std::strlen(value), 255u);
    EXPECT_EQ(std::strlen(value) % 2, 0u) << "no character cut in half";
}

TEST_F(DataServer, ServicePasswordIsProvenOnceAndNeverLogged) {
    // The log and the console lines are both turned up, as a password could leak only through what
    // is actually written.
    VARN_setDebugLevel(5);
    g_verbose = 1;
    // The runtime's PASSWORD differs from the data server's "Password" only in case. It is there
    // to show that the exact name is taken by the data server before the runtime is asked.
    useCsv("PASSWORD;STRING;\"plc\"\n");
    writeFile(dir->file("VarnSecrets.ini"), "service_password=s3cret\n");
    VARN_loadSecretsFile();
    CaptureFd out(1);
    EXPECT_EQ(dsWrite("User", "anna").result, 1);
    Answer w = dsWrite("Password", "s3cret");
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(DS_CheckPassword(), 1);
    // A proof is good for one check. The second call fails without a new write, so one password
    // can't cover two actions.
    EXPECT_EQ(DS_CheckPassword(), 0); // cleared by the check
    EXPECT_EQ(dsWrite("Password", "wrong").result, 1);
    EXPECT_EQ(DS_CheckPassword(), 0);
    // "s3cre" is the password short of one character and "s3cret!" has one too many: a comparison
    // of only the common part would accept them.
    EXPECT_EQ(dsWrite("Password", "s3cre").result, 1);
    EXPECT_EQ(DS_CheckPassword(), 0);
    EXPECT_EQ(dsWrite("Password", "s3cret!").result, 1);
    EXPECT_EQ(DS_CheckPassword(), 0);
    // The runtime variable PASSWORD neither took the password nor printed it.
    EXPECT_EQ(dsRead("password").text, "plc");
    const std::string console = out.finish();
    const std::string text = log();
    EXPECT_TRUE(inOrder(text, {"DS_CheckPassword()\n", "> User:     anna\n"})) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(console.find("s3cret"), std::string::npos);

    // No service password: nothing proves, not even an empty one.
    writeFile(dir->file("VarnSecrets.ini"), "# none\n");
    VARN_loadSecretsFile();
    EXPECT_EQ(dsWrite("Password", "").result, 1);
    EXPECT_EQ(DS_CheckPassword(), 0);
    // The former password must stop working too: loading a file without one clears what was loaded
    // before.
    EXPECT_EQ(dsWrite("Password", "s3cret").result, 1);
    EXPECT_EQ(DS_CheckPassword(), 0);
}

TEST_F(DataServer, InitialiseOnceAndReleaseTheRuntime) {
    useCsv("PLC_PRG.N;INT;12\n");
    // The server has to be released first, as DS_Initialize does nothing when it is already
    // initialised, which the second call below shows.
    DS_UnInit();
    ASSERT_EQ(DS_isInitialized(), 0);
    const auto start = std::chrono::steady_clock::now();
    DS_Initialize();
    // The first initialisation includes a pause of at least half a second, which any caller has to
    // allow for.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(DS_isInitialized(), 1);
    EXPECT_EQ(rt_ipc_ns_test_open_count(), 1u);
    EXPECT_EQ(rt_ipc_ns_test_client_count(), 1u);
    EXPECT_EQ(readFile(dir->file("Varlist.csv")), "PLC_PRG.N; ; ; ; ; ; ; ; ; ;\n");
    DS_Initialize(); // nothing the second time
    // Still one open: the repeated call neither connected again nor replaced the client.
    EXPECT_EQ(rt_ipc_ns_test_open_count(), 1u);
    EXPECT_EQ(DS_CheckPassword(), 0);
    EXPECT_NE(log().find("> User:     Unknown\n"), std::string::npos);

    DS_UnInit();
    EXPECT_EQ(DS_isInitialized(), 0);
    EXPECT_EQ(rt_ipc_ns_test_client_count(), 0u);
    // The next plain name connects again.
    EXPECT_EQ(dsRead("PLC_PRG.N").text, "12");
    // Releasing is not final. A plain name read afterwards opens a second connection by itself,
    // without a new DS_Initialize.
    EXPECT_EQ(rt_ipc_ns_test_open_count(), 2u);
    EXPECT_TRUE(inOrder(log(), {"RTS_init()\n", "RTS_unInit()\n"}));
}
