// The library's border in-process: the entry points, the forwarders to the
// server's RAM disk (an in-memory one behind the record), the library lock
// and the hardware stubs. The entry points keep once-only state, so the
// tests that initialise run in children of their own.
#include "common/lvwebeditor_api.h"
#include "editor/base/hwl_api.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvlib_Linux.h"
#include "editor/base/main.h"
#include "editor/base/os_mutex_linux.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/font.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/viewmanager.h"
#include "server/child_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using lvltest::fakeCalls;
using lvltest::fakeFile;
using lvltest::fakeRamDiskReset;
using lvltest::fakeRecord;
using lvltest::InFolder;
using srvtest::CaptureFd;
using srvtest::countOf;
using srvtest::readFile;
using srvtest::runTestInChild;
using srvtest::writeFile;

namespace {

// LVL_init over the given settings and the in-memory RAM disk.
void initWith(const std::string &settings, int port = 8081) {
    // LVL_init reads the settings from the working folder, so the file must be there first. The
    // RAM disk is emptied before the record that leads to it is handed over.
    writeFile("lvwebeditor.xml", settings);
    fakeRamDiskReset();
    const webEditorDllInitInfo info = fakeRecord(port);
    // ASSERT_EQ can stand only in a function returning void, and a failure leaves just this
    // helper, not the test that called it.
    ASSERT_EQ(LVL_init(0), 1);
    ASSERT_EQ(LVL_InitWebEditorCallBack(&info), 1);
}

// Flushes first, since the library keeps its log open between calls and a plain read could miss
// the latest lines.
std::string logText() {
    log_flushFile();
    return readFile("lvwebeditor_log.txt");
}

// Runs the work on the calling thread and returns the elapsed seconds with their fraction. The
// steady clock is not disturbed when the system time is set.
double secondsOf(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(LvlForwarders, TracesNameTheOperationAndHandleNeverTheBytes) {
    runTestInChild([] {
        InFolder folder;
        initWith(lvltest::settingsWith({{"debug_level", "2"}}));
        const int h = RA_fileOpen("a.txt", "w");
        EXPECT_EQ(h, 32);
        EXPECT_EQ(RA_filePutString("SECRETTEXT", h), 10);
        EXPECT_EQ(RA_fileWrite("SECRETBYTES", 1, 11, h), 11);
        EXPECT_EQ(RA_filePutc('Q', h), 'Q');
        EXPECT_EQ(RA_fileClose(h), 0);
        // Another spelling of the same name: the RAM disk behind the record takes "A.TXT" and
        // "a.txt" for one file. The handle is 32 again, as the first one has been closed.
        const int r = RA_fileOpen("A.TXT", "rb");
        // 10 characters from the string, 11 bytes from the write and the single 'Q' make 22.
        // RA_fileGetc takes one of them, so the read that asks for 64 gets 21.
        EXPECT_EQ(RA_fileSize(r), 22);
        EXPECT_EQ(RA_fileGetc(r), 'S');
        char buffer[64];
        EXPECT_EQ(RA_fileRead(buffer, 1, sizeof buffer, r), 21);
        EXPECT_EQ(RA_fileGetc(r), -1);
        RA_fileClose(r);
        EXPECT_EQ(fakeFile("a.txt"), "SECRETTEXTSECRETBYTESQ");
        EXPECT_EQ(RA_fileDelete("a.txt"), 0);
        // The capture starts just before the failing open, whose two error lines are the complete
        // output expected. The same error must also appear in the log, with a stamp.
        CaptureFd out(1);
        EXPECT_EQ(RA_fileOpen("missing.txt", "r"), -1);
        EXPECT_EQ(out.finish(), "WebEditorScadaSrv_RA_FileOpen() failed for [missing.txt] \n"
                                "WebEditorScadaSrv_RA_FileOpen() failed returned [-1] \n");
        const std::string log = logText();
        EXPECT_TRUE(srvtest::inOrder(
            log, {"WebEditorScadaSrv_RA_FileOpen() [a.txt]\n", "WebEditorScadaSrv_RA_FileOpen() return [32]\n",
                  "WebEditorScadaSrv_RA_filePutString() [32]\n", "WebEditorScadaSrv_RA_fileWrite() [32]\n",
                  "WebEditorScadaSrv_RA_filePutc() [32]\n", "WebEditorScadaSrv_RA_fileClose() [32]\n",
                  "WebEditorScadaSrv_RA_fileSize() [32]\n", "WebEditorScadaSrv_RA_fileSize() return [22]\n",
                  "WebEditorScadaSrv_RA_fileGetc() [32]\n", "WebEditorScadaSrv_RA_fileRead() [32]\n",
                  "WebEditorScadaSrv_RA_fileRead() read [21]\n", "WebEditorScadaSrv_RA_fileGetc() return [-1]\n",
                  "WebEditorScadaSrv_RA_fileDelete() [a.txt]\n", "WebEditorScadaSrv_RA_FileOpen() [missing.txt]\n",
                  "]\n WebEditorScadaSrv_RA_FileOpen() failed for [missing.txt] \n"}))
            << log;
        EXPECT_EQ(log.find("SECRET"), std::string::npos);
        // Two calls of RA_fileGetc were made, but just the one that returned -1 traces its result.
        // A byte that was read would give away content.
        EXPECT_EQ(countOf(log, "WebEditorScadaSrv_RA_fileGetc() return ["), 1u) << "a byte is never traced";
        // 81 is the character code of 'Q', the form in which a traced character would show up.
        EXPECT_EQ(countOf(log, "[81]"), 0u) << "nor a character put";
    });
}

TEST(LvlForwarders, WithoutARecordNothingIsCalledAndNoFailureReadsAsSuccess) {
    runTestInChild([] {
        InFolder folder;
        initWith(lvltest::kDefaultSettings);
        // A null record is answered with 0 and takes the earlier functions away, so the forwarders
        // below find nothing to call.
        EXPECT_EQ(LVL_InitWebEditorCallBack(nullptr), 0);
        CaptureFd out(1);
        char buffer[8];
        // With no function behind it, an open prints one line and not the pair that a failed open
        // of the server prints.
        EXPECT_EQ(RA_fileOpen("x", "w"), -1);
        EXPECT_EQ(RA_fileGetc(32), -1);
        EXPECT_EQ(RA_filePutc('a', 32), -1);
        EXPECT_EQ(RA_fileClose(32), 0);
        EXPECT_EQ(RA_fileSize(32), 0);
        EXPECT_EQ(RA_filePutString("a", 32), -1);
        // A read without a server gives 0, as at the end of a file, while a write gives -1.
        // Callers cannot tell a missing server from an empty file by the result of a read.
        EXPECT_EQ(RA_fileRead(buffer, 1, 8, 32), 0);
        EXPECT_EQ(RA_fileWrite("a", 1, 1, 32), -1);
        EXPECT_EQ(RA_fileDelete("x"), -1);
        EXPECT_EQ(out.finish(), "WebEditorScadaSrv_RA_FileOpen() ERROR LVL_SCADASRVR_RA_fileOpen is NULL \n"
                                "WebEditorScadaSrv_RA_fileGetc() ERROR LVL_SCADASRVR_RA_fileGetc is NULL \n"
                                "WebEditorScadaSrv_RA_filePutc() ERROR LVL_SCADASRVR_RA_filePutc is NULL \n"
                                "WebEditorScadaSrv_RA_fileClose() ERROR LVL_SCADASRVR_RA_fileClose is NULL \n"
                                "WebEditorScadaSrv_RA_fileSize() ERROR LVL_SCADASRVR_RA_fileSize is NULL \n"
                                "WebEditorScadaSrv_RA_filePutString() ERROR LVL_SCADASRVR_RA_filePutString is NULL \n"
                                "WebEditorScadaSrv_RA_fileRead() ERROR LVL_SCADASRVR_RA_fileRead is NULL \n"
                                "WebEditorScadaSrv_RA_fileWrite() ERROR LVL_SCADASRVR_RA_fileWrite is NULL \n"
                                "WebEditorScadaSrv_RA_fileDelete() ERROR LVL_SCADASRVR_RA_fileDelete is NULL \n");
        // Still empty since the reset in initWith: neither LVL_init nor the forwarders without a
        // function reached the RAM disk.
        EXPECT_EQ(fakeCalls(), std::vector<std::string>{});
        EXPECT_NE(std::string(MessageBoxCO).find("ERROR LVL_SCADASRVR_RA_fileOpen is NULL"), std::string::npos);

        // A record with one function missing: only that one fails.
        webEditorDllInitInfo info = fakeRecord();
        info.LVL_SCADASRVR_RA_fileWrite = nullptr;
        ASSERT_EQ(LVL_InitWebEditorCallBack(&info), 1);
        CaptureFd again(1);
        const int h = RA_fileOpen("x", "w");
        EXPECT_EQ(h, 32);
        EXPECT_EQ(RA_fileWrite("abc", 1, 3, h), -1);
        // Writing a string still works, so RA_filePutString goes through its own function of the
        // record and not through RA_fileWrite.
        EXPECT_EQ(RA_filePutString("abc", h), 3);
        EXPECT_EQ(again.finish(), "WebEditorScadaSrv_RA_fileWrite() ERROR LVL_SCADASRVR_RA_fileWrite is NULL \n");
    });
}

TEST(LvlForwarders, NamesOfThreeHundredCharactersAreRefusedBeforeTheServer) {
    runTestInChild([] {
        InFolder folder;
        initWith(lvltest::kDefaultSettings);
        const std::string tooLong(300, 'n');
        // The longest name that passes: 299 characters and the terminating zero make 300 bytes.
        // One character more is refused before any call to the server.
        const std::string longest(299, 'n');
        CaptureFd out(1);
        EXPECT_EQ(RA_fileOpen(tooLong.c_str(), "w"), -1);
        EXPECT_EQ(RA_fileDelete(tooLong.c_str()), -1);
        EXPECT_EQ(out.finish(), "WebEditorScadaSrv_RA_FileOpen() ERROR name too long \n"
                                "WebEditorScadaSrv_RA_fileDelete() ERROR name too long \n");
        EXPECT_EQ(fakeCalls(), std::vector<std::string>{});
        EXPECT_EQ(RA_fileOpen(longest.c_str(), "w"), 32);
        EXPECT_EQ(fakeCalls().size(), 1u);
    });
}

TEST(LvlForwarders, ALocalFileIsCopiedIntoTheRamDiskInBlocks) {
    runTestInChild([] {
        InFolder folder;
        initWith(lvltest::kDefaultSettings);
        std::string page(600, '\0');
        // Since 7 and 256 have no common factor, the 600 bytes run through all 256 values, zero
        // and line ends included. The page even begins with a zero byte, so a copy that treated it
        // as text would fail.
        for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 7);
        writeFile("page.vad", page);
        fakeRamDiskReset();
        EXPECT_EQ(SYS_copy_file_to_ramdisk("Copy.vad", "page.vad"), 1);
        EXPECT_EQ(fakeFile("Copy.vad"), page);
        // 600 bytes go out as 256 + 256 + 88, and the file is closed at the end. The last block
        // must be written with its real length, or the copy would grow.
        EXPECT_EQ(fakeCalls(), (std::vector<std::string>{"open Copy.vad wb = 32", "write 256 = 256", "write 256 = 256",
                                                          "write 88 = 88", "close 32"}));
        fakeRamDiskReset();
        // The local file is opened first: when it is absent, the RAM disk is not touched and no
        // empty copy is left there.
        EXPECT_EQ(SYS_copy_file_to_ramdisk("Copy.vad", "absent.vad"), 0);
        EXPECT_EQ(fakeCalls(), std::vector<std::string>{});
        // A RAM-disk file open elsewhere: nothing is written.
        const int busy = RA_fileOpen("Copy.vad", "w");
        CaptureFd out(1);
        EXPECT_EQ(SYS_copy_file_to_ramdisk("Copy.vad", "page.vad"), 0);
        EXPECT_NE(out.finish().find(" Failed to open Copy.vad in RA!\n"), std::string::npos);
        RA_fileClose(busy);
        EXPECT_EQ(fakeFile("Copy.vad"), "");
    });
}

TEST(LvlEntryPoints, InitOnceReadsAndWritesAndThePort) {
    runTestInChild([] {
        InFolder folder;
        // These checks must come before initWith, because a process can be initialised just once
        // and has no way back. Until then the port is 80 and asking for it prints an error.
        EXPECT_EQ(LVL_getLibVersion(), 109);
        EXPECT_EQ(LVL_isInitialized(), 0);
        CaptureFd out(1);
        EXPECT_EQ(WebEditorScadaSrvPortNbr(), 80);
        EXPECT_EQ(out.finish(), "WebEditorScadaSrvPortNbr() ERROR LVLib is not Inited\n");
        initWith(lvltest::kDefaultSettings, 8081);
        EXPECT_EQ(LVL_isInitialized(), 1);
        EXPECT_EQ(WebEditorScadaSrvPortNbr(), 8081);
        // A port of 0 or below is not taken over, 80 is used instead. The same holds when the
        // record is withdrawn.
        for (int port : {0, -5}) {
            const webEditorDllInitInfo info = fakeRecord(port);
            LVL_InitWebEditorCallBack(&info);
            EXPECT_EQ(WebEditorScadaSrvPortNbr(), 80) << port;
        }
        LVL_InitWebEditorCallBack(nullptr);
        EXPECT_EQ(WebEditorScadaSrvPortNbr(), 80);
        // A second init changes nothing.
        Pevrix.kiosk = 42;
        EXPECT_EQ(LVL_init(0), 1);
        EXPECT_EQ(Pevrix.kiosk, 42);

        // Values: no source answers yet (the PPO sources not before the
        // start has reached them); a short buffer is never overrun.
        char value[4] = {'x', 'x', 'x', 'x'};
        // A size of 1 has room for the terminating zero alone. The buffer is emptied although the
        // result is LVL_NOT_READY, so a caller never finds old text in it.
        EXPECT_EQ(LVL_read("WREL.a", value, 1, 1), LVL_NOT_READY);
        EXPECT_EQ(value[0], '\0');
        value[0] = 'x';
        EXPECT_EQ(LVL_read("WREL.a", value, 0, 1), 0);
        EXPECT_EQ(LVL_read("WREL.a", value, -1, 1), 0);
        EXPECT_EQ(value[0], 'x') << "no room, nothing written";
        // Reading from an unknown source gives 0 and an empty value, while writing to one gives
        // LVL_REFUSED. Just the write tells the caller that the source does not exist.
        EXPECT_EQ(LVL_read("WREL.a", value, sizeof value, 99), 0);
        EXPECT_STREQ(value, "");
        EXPECT_EQ(LVL_read("WREL.a", nullptr, 16, 1), 0);
        EXPECT_EQ(LVL_read(nullptr, value, sizeof value, 1), 0);
        EXPECT_EQ(LVL_write("WREL.a", "1", 1), LVL_NOT_READY);
        EXPECT_EQ(LVL_write("WREL.a", "1", 9), LVL_NOT_READY);
        EXPECT_EQ(LVL_write("WREL.a", "1", 99), LVL_REFUSED) << "no such source";
        EXPECT_EQ(LVL_write(nullptr, nullptr, 1), LVL_REFUSED);
    });
}

TEST(LvlEntryPoints, UrlsAndTheStartFolderAreCut) {
    runTestInChild([] {
        InFolder folder;
        initWith(lvltest::settingsWith({{"debug_level", "1"}}));
        LVL_setURL(nullptr);
        LVL_setURL(std::string(300, 'a').c_str());
        // 300 characters are cut to 259, which with the terminating zero fill 260 bytes. The start
        // folder has the same limit.
        EXPECT_EQ(std::string(Pevrix.start_page), std::string(259, 'a'));
        LVL_setStartProcessDir(std::string(300, 'd').c_str());
        EXPECT_EQ(std::string(Pevrix.startProcessDir), std::string(259, 'd'));
        // Null clears the folder set before, it does not leave it in place.
        LVL_setStartProcessDir(nullptr);
        EXPECT_STREQ(Pevrix.startProcessDir, "");
        LVL_setKorvidType(6);
        EXPECT_TRUE(srvtest::inOrder(logText(), {"LVL_init()\n", "LVL_setURL(null)\n", "LVL_setURL(aaaa"}));
    });
}

TEST(LvlEntryPoints, ABusyLibraryAnswersEmptyAfterTwoSeconds) {
    runTestInChild([] {
        InFolder folder;
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        // The lock is held by another thread until release is set. The test waits for held before
        // it calls the library, otherwise the calls could find the lock still free.
        std::thread holder([&] {
            os_lib_lock();
            held = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            os_lib_unlock();
        });
        while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Old text in the buffer, to show that a busy read empties it too.
        char value[16] = "old";
        CaptureFd out(1);
        int result = -1;
        int written = 0;
        const double readSeconds = secondsOf([&] { result = LVL_read("WREL.x", value, sizeof value, 1); });
        const double writeSeconds = secondsOf([&] { written = LVL_write("WREL.y", "1", 1); });
        // The capture ends before the first check, since gtest prints its failures to standard
        // output as well and they would be swallowed.
        const std::string printed = out.finish();
        // release must be set before the join, as the holder loops until it sees it.
        release = true;
        holder.join();
        EXPECT_EQ(result, LVL_BUSY);
        EXPECT_EQ(written, LVL_BUSY);
        EXPECT_STREQ(value, "");
        EXPECT_GE(readSeconds, 1.9);
        // The upper bound is stretched by timeScale for slow runs. The lower one is fixed, because
        // a wait does not get shorter on a slow machine.
        EXPECT_LE(readSeconds, 3.0 * srvtest::timeScale());
        EXPECT_GE(writeSeconds, 1.9);
        EXPECT_EQ(printed, "LVL_read() ERROR library busy [WREL.x]\nLVL_write() ERROR library busy [WREL.y]\n");
        EXPECT_STREQ(MessageBoxCO, "") << "the box needs the lock";
        EXPECT_LT(secondsOf([&] { LVL_read("WREL.x", value, sizeof value, 1); }), 1.0) << "free again";
    });
}

TEST(LvlEntryPoints, StopEndsTheStartAndASecondStartOnlyEnablesTheView) {
    runTestInChild([] {
        InFolder folder;
        initWith(lvltest::kDefaultSettings);
        std::atomic<bool> returned{false};
        // LVL_start does not return until LVL_stop is called, so it needs a thread of its own.
        // returned tells when it has come back.
        std::thread start([&] {
            LVL_start();
            returned = true;
        });
        // Gives the thread time to get into LVL_start. After that it must still be inside, with
        // the view enabled.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(returned.load());
        EXPECT_EQ(VM_isEnabled(), 1);
        // The time covers the stop and the return of LVL_start on the other thread, not just the
        // call of LVL_stop.
        const double stopSeconds = secondsOf([&] {
            LVL_stop();
            while (!returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        start.join();
        EXPECT_LT(stopSeconds, 1.0 * srvtest::timeScale());
        EXPECT_EQ(VM_isEnabled(), 0);
        // Called on the test's own thread: after a stop, a further start comes back at once and
        // needs no second LVL_stop.
        EXPECT_LT(secondsOf([] { LVL_start(); }), 0.5 * srvtest::timeScale());
        EXPECT_EQ(VM_isEnabled(), 1);
    });
}

TEST(LvlHardware, StubsAnswerTheirFixedResults) {
    // Arbitrary values that must come back unchanged: the stub returns 10 but does not fill in a
    // width or height, so callers keep what they had.
    int width = 7, height = 9;
    EXPECT_EQ(G_GetImageDim("any.png", &width, &height), 10);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
    EXPECT_EQ(setActualTransparentColor(0x123456u), 0x123456u);
    EXPECT_EQ(write_gpio("gpio1", "1"), 0);
    // The built-in font is a real one: 12 pixels high, no glyphs.
    const FontEntry *font = FO_getDefaultBuiltInFont();
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "Arial");
    EXPECT_EQ(font->style, 0);
    EXPECT_EQ(font->size, 12);
    EXPECT_EQ(font->properties, nullptr);
    EXPECT_EQ(HWL_init(), 0);
    EXPECT_EQ(HWL_uninit(), 0);
    // The name starts as "x" to show that the stub empties the buffer as well as returning null.
    char name[8] = "x";
    EXPECT_EQ(LOG_composeLogFileName(name, sizeof name, "SCR_", ".bmp"), nullptr);
    EXPECT_STREQ(name, "");
}
