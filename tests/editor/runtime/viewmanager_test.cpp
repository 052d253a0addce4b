// The view manager and its refresh loop in-process, driven in single cycles
// on a virtual clock: page jumps with their history, dialogs over a page,
// the PLC's page variable, the wait and its requests, redraws and URLs.
#include "vm_fixture.h"

#include "editor/base/hwl_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/srvr_task.h"
#include "editor/loopback_peer.h"
#include "editor/graphics/font.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphdrv2.h"
#include "editor/base/ramdisk.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/readwrite.h"
#include "editor/runtime/teqif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vmtest;

namespace {

// The size test comes first because `text.size() - end.size()` would wrap around for a text
// shorter than the ending.
bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The project is named "proj", so a page number n stands for "proj<n>.vad". The three pages hold
// 1, 2 and 3 objects, so the object count alone tells which one is loaded.
class Jumps : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        safe_strncpy(ProjectName, "proj", sizeof ProjectName);
        lvltest::fakeSetFile("proj.vad", pageOf(1));
        lvltest::fakeSetFile("proj5.vad", pageOf(2));
        lvltest::fakeSetFile("p2.vad", pageOf(3));
    }
};

// Traces each form of a request to its file: "  5" loses its blanks and becomes proj5.vad, "-1" is
// the bare project page proj.vad, "p2" gains the extension, and "proj5.VAD" finds proj5.vad but is
// recorded in the case it was asked for.
TEST_F(Jumps, NumbersNamesAndTheHistory) {
    struct Row {
        const char *request;
        const char *page;
        int objects;
    } rows[] = {
        {"  5", "proj5.vad", 2},
        {"-1", "proj.vad", 1},
        {"p2", "p2.vad", 3},
        {"proj5.VAD", "proj5.VAD", 2},
    };
    // Empty at first because no page has been shown before the first row; afterwards it carries
    // the previous row's name, which @LAST_PAGE has to match.
    std::string before;
    for (const Row &r : rows) {
        VM_requestPicture(r.request);
        // The run state goes to 3 with the request and to 4 when the page is loaded. It reaches
        // 100 only in the cycle after the loop.
        EXPECT_EQ(Pevrix.vmRunState, 3) << r.request;
        // A request for a picture is marked with 2; one for a start page in HTML is marked with 1.
        EXPECT_EQ(req_new_page.load(), 2u);
        EXPECT_EQ(VM_loadNewPage(), 1);
        EXPECT_EQ(Pevrix.vmRunState, 4) << r.request;
        EXPECT_EQ(readCo("@CURRENT_PAGE"), r.page) << r.request;
        EXPECT_EQ(readCo("@LAST_PAGE"), before) << r.request;
        EXPECT_EQ(OB_HowManyObjects(), r.objects) << r.request;
        // Each object of these pages brings one PPO. If the first page's entry stayed behind, the
        // second row would count 3 instead of 2.
        EXPECT_EQ(PPO_getNrOfEntries(), r.objects) << "the old page's PPOs went";
        before = r.page;
    }
    // VM_loadNewPage alone leaves the state at 4; it takes a whole cycle to fetch the values and
    // move on to 100.
    cycle();
    EXPECT_EQ(Pevrix.vmRunState, 100) << "values ready";
}

// Two different pages are visited first, so that current and last page differ and a failed jump
// that touched the history would show in either name.
TEST_F(Jumps, AMissingPageChangesNothing) {
    showPage("p2.vad");
    VM_requestPicture("proj5.vad");
    cycle();
    const Fill shown = fillNow();
    std::string out;
    VM_requestPicture("missing.vad");
    cycle(&out);
    EXPECT_TRUE(endsWith(out, "File not found: missing.vad\n")) << out;
    EXPECT_EQ(fillNow(), shown);
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "proj5.vad");
    EXPECT_EQ(readCo("@LAST_PAGE"), "p2.vad");
    // The request had overwritten req_page with the missing name, so the failure has to put the
    // shown page's name back.
    EXPECT_STREQ(req_page, "proj5.vad") << "the current page back";

    // Without a project name a number is the page's whole name.
    ProjectName[0] = '\0';
    // cycle() appends to the string, so it is emptied to keep the first failure's message out of
    // the second check.
    out.clear();
    VM_requestPicture("5");
    cycle(&out);
    EXPECT_TRUE(endsWith(out, "File not found: 5\n")) << out;
    EXPECT_EQ(fillNow(), shown);
}

// Bad names are missing pages; a load asked to clear clears all the same
// (a page loaded over it next starts from nothing), one not asked keeps the
// view.
TEST_F(Jumps, BadNamesAreMissing) {
    // One name is far too long and one is empty. Both give 404, the result for a missing page,
    // where a damaged page gives -1 and a loaded one 0.
    for (const std::string &name : {std::string(300, 'n') + ".vad", std::string()}) {
        showPage("p2.vad");
        const Fill shown = fillNow();
        EXPECT_EQ(VM_loadVadFile(name.c_str(), 0, 0), 404);
        EXPECT_EQ(fillNow(), shown);
        EXPECT_EQ(VM_loadVadFile(name.c_str(), 1, 1), 404);
        EXPECT_EQ(fillNow().objects, 0) << name.size();
    }
    // The loop ended with a cleared view, so a page is shown again to let the null name prove that
    // it clears too.
    showPage("p2.vad");
    EXPECT_EQ(VM_loadVadFile(nullptr, 1, 1), 404);
    EXPECT_EQ(fillNow().objects, 0);
}

TEST_F(Jumps, ADamagedPageClearsItselfAndTheCurrentPageComesBack) {
    showPage("p2.vad");
    // The file exists but ends after two bytes, so the load fails while reading and not while
    // looking for the file.
    lvltest::fakeSetFile("bad.vad", std::string("\x69\x1A", 2));
    std::string out;
    VM_requestPicture("bad.vad");
    cycle(&out);
    EXPECT_NE(out.find(" \"bad.vad\"\n"), std::string::npos) << out;
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "p2.vad");
    // A missing page leaves the view alone, but a damaged one has already emptied it. The 3
    // objects of p2.vad can therefore only come from loading that page anew.
    EXPECT_EQ(OB_HowManyObjects(), 3) << "the previous page loaded again";
    EXPECT_EQ(VM_loadVadFile("p2.vad", 1, 0), 0);
    lvltest::fakeSetFile("bad.vad", std::string("\x69\x1A", 2));
    // Called directly, the load has no request handling around it to bring the previous page back,
    // so the view stays empty although no clear was asked for.
    EXPECT_EQ(VM_loadVadFile("bad.vad", 0, 0), -1);
    EXPECT_EQ(OB_HowManyObjects(), 0) << "a damaged page clears the view";
}

// Nothing sets the RAM disk's shortage in this system; set, a page request
// clears the view, comes back and is taken again after the clear.
TEST_F(Jumps, ARamDiskShortRepeatsTheRequestAfterItsClear) {
    showPage("p2.vad");
    VM_requestPicture("proj5.vad");
    // Set after the request and before the load, so the shortage is met while the request is being
    // taken.
    RA_OutOfMemory = 1;
    std::string out;
    {
        srvtest::CaptureFd capture(1);
        // Called without the loop so that the state between the clear and the second attempt can
        // be looked at; a whole cycle would run through both.
        EXPECT_EQ(VM_loadNewPage(), 1);
        out = capture.finish();
    }
    EXPECT_EQ(out.find("File not found"), std::string::npos) << out;
    EXPECT_EQ(req_new_page.load(), 2u) << "asked again";
    EXPECT_EQ(req_new_page_trigger.load(), 2u);
    // A pending request makes the sleep answer 1 without waiting, so the repeat does not cost a
    // refresh period.
    EXPECT_EQ(VM_Sleep(20), 1) << "and taken at once";
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "p2.vad");
    out.clear();
    cycle(&out);
    EXPECT_NE(out.find("Clear due to out of memory in RA!\n"), std::string::npos) << out;
    EXPECT_EQ(RA_OutOfMemory, 0);
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "proj5.vad");
    EXPECT_EQ(OB_HowManyObjects(), 2);
}

// @RELOAD loads the page again without telling its objects, while @FULLRELOAD sends them the left
// and shown messages like a real page change.
TEST_F(Jumps, ReloadsSendTheirEvents) {
    showPage("proj5.vad");
    VM_requestPicture("@RELOAD");
    EXPECT_EQ(Pevrix.vmRunState, 3);
    cycle();
    EXPECT_TRUE(receivers(OBM_PAGE_LEFT).empty());
    EXPECT_TRUE(receivers(OBM_PAGE_SHOWN).empty());
    EXPECT_EQ(OB_HowManyObjects(), 2);

    // In remote mode the values arrive when the list says so.
    useRemoteDataServer = 1;
    VM_requestPicture("@FULLRELOAD");
    cycle();
    EXPECT_EQ(receivers(OBM_PAGE_LEFT), (std::vector<int>{0, 1}));
    EXPECT_TRUE(receivers(OBM_PAGE_SHOWN).empty()) << "values not there yet";
    cycle();
    EXPECT_TRUE(receivers(OBM_PAGE_SHOWN).empty());
    // Marks the values as arrived. Until then the shown message is held back, however many cycles
    // pass.
    PPO_setReady(1);
    cycle();
    EXPECT_EQ(receivers(OBM_PAGE_SHOWN), (std::vector<int>{0, 1})) << "in the cycle that finds them ready";
    cycle();
    // The recorded messages pile up until they are cleared, so a second sending would give 4
    // receivers instead of 2.
    EXPECT_EQ(receivers(OBM_PAGE_SHOWN).size(), 2u) << "once";
    useRemoteDataServer = 0;
}

// With a PLC variable named in currentVisuPPO, a request also writes the page's name there, in
// capitals and without extension. A failed jump has to write the old name back, or the variable
// would keep asking for the missing page.
TEST_F(Jumps, ThePlcPageVariableNamesThePageThatStays) {
    showPage("proj.vad");
    safe_strncpy(Pevrix.currentVisuPPO, "PLCPAGE", sizeof Pevrix.currentVisuPPO);
    RW_writeSource("PROJ", "PLCPAGE", 1);
    char value[260];
    std::string out;
    VM_requestPicture("missing");
    RW_readSource(value, "PLCPAGE", 1);
    EXPECT_STREQ(value, "MISSING");
    cycle(&out);
    EXPECT_TRUE(endsWith(out, "File not found: MISSING.vad\n")) << out;
    RW_readSource(value, "PLCPAGE", 1);
    EXPECT_STREQ(value, "PROJ");
    // One more cycle reads the restored variable. "PROJ" has to match "proj.vad" regardless of
    // case and extension, or the page would be loaded again.
    cycle(&out);
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "proj.vad") << "PROJ names the page shown";
}

TEST_F(ViewTest, ThePlcPageVariableJumps) {
    lvltest::fakeSetFile("main.vad", pageOf(1));
    lvltest::fakeSetFile("OTHER.VAD", pageOf(2));
    showPage("main.vad");
    safe_strncpy(Pevrix.currentVisuPPO, "PLCPAGE", sizeof Pevrix.currentVisuPPO);
    // The first two values name the page already shown, with and without extension and in another
    // case; the others are not taken as page names. None may cause a request or any output.
    for (const char *value : {"MAIN", "main.VAD", "?x", " x", "Not available", ""}) {
        RW_writeSource(value, "PLCPAGE", 1);
        std::string out;
        cycle(&out);
        EXPECT_EQ(req_new_page.load(), 0u) << value;
        EXPECT_EQ(readCo("@CURRENT_PAGE"), "main.vad") << value;
        EXPECT_EQ(out, "") << value;
    }
    // The variable changes just before a dialog opens, so the jump has to wait. The object count
    // goes from 1 to 3 under the dialog, back to 1 at its close, and to 2 once the page is loaded.
    RW_writeSource("other", "PLCPAGE", 1);
    VM_setKeyPadView("OTHER.VAD");
    cycle();
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "main.vad") << "nothing under a dialog";
    VM_closeKeyPadView();
    cycle();
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "OTHER.VAD") << "loaded in that cycle";
    EXPECT_EQ(readCo("@LAST_PAGE"), "main.vad");
    EXPECT_EQ(OB_HowManyObjects(), 2);
}

// --- Dialogs --------------------------------------------------------------------------------------

class Dialogs : public ViewTest {
  protected:
    // The sizes are chosen so that sums identify the view: the page's 3 objects with dlg.vad make
    // 5, and with the message box 4.
    void SetUp() override {
        ViewTest::SetUp();
        lvltest::fakeSetFile("page.vad", pageOf(3));
        lvltest::fakeSetFile("dlg.vad", pageOf(2));
        lvltest::fakeSetFile("b.vad", pageOf(4));
        lvltest::fakeSetFile("MsgBox.vad", pageOf(1));
    }
};

TEST_F(Dialogs, ADialogOpensOverThePageAndClosesBackToIt) {
    showPage("page.vad");
    // The snapshot is taken before the dialog, so comparing with it later shows that closing
    // removed everything the dialog had added.
    const Fill page = fillNow();
    ASSERT_EQ(page.objects, 3);
    VM_setKeyPadView("dlg.vad");
    // 102 stands for a keypad dialog and 101 for the message box. The answer is already given
    // while the dialog's file is still waiting to be loaded.
    EXPECT_EQ(VM_isDialogBoxOpened(), 102) << "from the request on";
    cycle();
    EXPECT_EQ(readCo("@MODAL_FOREGROUND"), "1");
    EXPECT_EQ(OB_HowManyObjects(), 5);
    // A dialog's objects are appended behind the page's, so with objects 0 to 2 on the page the
    // dialog gets 3 and 4.
    EXPECT_EQ(receivers(OBM_PAGE_SHOWN), (std::vector<int>{3, 4})) << "the dialog's objects only";
    EXPECT_TRUE(receivers(OBM_PAGE_LEFT).empty());
    clearMessages();
    // The request itself closes the dialog, before any cycle runs; the reload of the page follows
    // in the next cycle.
    VM_requestPicture("@RELOAD");
    EXPECT_EQ(fillNow(), page) << "cut back exactly";
    EXPECT_EQ(receivers(OBM_PAGE_LEFT), (std::vector<int>{3, 4}));
    EXPECT_EQ(VM_isDialogBoxOpened(), 0);
    EXPECT_EQ(readCo("@MODAL_FOREGROUND"), "0");
    cycle();
    EXPECT_EQ(fillNow(), page) << "reloaded";
}

// Takes two cycles: the first fails to find the dialog and raises the error flag, the second sees
// the flag and opens MsgBox.vad over the unchanged page.
TEST_F(Dialogs, AMissingDialogBringsTheMessageBox) {
    showPage("page.vad");
    const Fill page = fillNow();
    VM_setKeyPadView("nodlg.vad");
    cycle();
    EXPECT_EQ(fillNow(), page);
    EXPECT_EQ(VM_isDialogBoxOpened(), 0);
    EXPECT_EQ(VM_getMsgBoxErrorFlag(), 1);
    cycle();
    EXPECT_EQ(VM_isDialogBoxOpened(), 101);
    EXPECT_STREQ(VM_getDialogBoxName(), "MsgBox.vad");
    EXPECT_EQ(OB_HowManyObjects(), 4);
    VM_closeMsgBoxView();
    EXPECT_EQ(fillNow(), page);
}

// Without a page underneath, the cut goes back to zero objects, which must not be mistaken for
// having no dialog to close.
TEST_F(Dialogs, TwoDialogsOverAnEmptyViewLeaveItEmpty) {
    VM_setKeyPadView("dlg.vad");
    cycle();
    EXPECT_EQ(OB_HowManyObjects(), 2);
    VM_openMBox("MsgBox.vad", 1, 1, 1);
    cycle();
    // If the first dialog had stayed, there would be 2 + 1 = 3 objects. It does not come back
    // either when the box closes.
    EXPECT_EQ(OB_HowManyObjects(), 1) << "the first closed before the second opened";
    VM_closeMBox();
    EXPECT_EQ(OB_HowManyObjects(), 0);
    EXPECT_EQ(OB_isModalForegroundVad(), 0u);
    EXPECT_EQ(VM_isDialogBoxOpened(), 0);
}

// Tries three ways of closing, by container event and by two calls, with nothing open. A cut made
// without a dialog would remove objects of the page itself.
TEST_F(Dialogs, ACloseWithoutDialogCutsNothing) {
    showPage("page.vad");
    const Fill page = fillNow();
    HT_writeContainer("@MSGBOX_EVENT", "CLOSE");
    EXPECT_EQ(fillNow(), page);
    VM_closeDialogView();
    VM_closeKeyPadView();
    EXPECT_EQ(fillNow(), page);
}

TEST_F(Dialogs, ThePageTheEditorLoadsUnderADialogStaysWhole) {
    showPage("page.vad");
    VM_setKeyPadView("dlg.vad");
    cycle();
    ASSERT_EQ(OB_HowManyObjects(), 5);
    // Clearing the view also has to end the dialog and forget where it began. Otherwise a later
    // close would cut the 4 objects of b.vad back to the 3 that lay under the dialog.
    VM_ClearView();
    ASSERT_EQ(VM_loadVadFile("b.vad", 1, 0), 0);
    const Fill b = fillNow();
    EXPECT_EQ(b.objects, 4);
    VM_closeDialogView();
    VM_closeMsgBoxView();
    EXPECT_EQ(fillNow(), b);
    EXPECT_EQ(VM_isDialogBoxOpened(), 0);
}

TEST_F(Dialogs, ADraggedDialogObjectGoesWithTheDialog) {
    showPage("page.vad");
    // Object 1 belongs to the page, whose objects are 0 to 2; object 4, used further down, belongs
    // to the dialog. Only an object that is cut away may lose its registration.
    ASSERT_EQ(VM_regDragObjId(1, nullptr, 0), 1) << "a page object";
    VM_setKeyPadView("dlg.vad");
    cycle();
    VM_closeKeyPadView();
    EXPECT_EQ(VM_getDragObjId(), 1) << "the page's object stays registered";
    // A registration is refused while another one stands, so the page's object is released before
    // the dialog's is tried.
    VM_unregDragObjId();
    VM_setKeyPadView("dlg.vad");
    cycle();
    ASSERT_EQ(VM_regDragObjId(4, nullptr, 0), 1) << "a dialog object";
    clearMessages();
    VM_closeKeyPadView();
    EXPECT_EQ(VM_getDragObjId(), -1);
    // Message 232 normally tells an object that its drag has ended. Here it has no receiver any
    // more, so sending it would reach into removed memory.
    EXPECT_TRUE(receivers(232).empty()) << "its object is gone";
}

TEST_F(Dialogs, ReleasingHeapOneLeavesNothingOfTheRasterInIt) {
    showPage("page.vad");
    VM_setKeyPadView("dlg.vad");
    cycle();
    static Color surface[16];
    // Points the frame buffer, the offscreen index and the font away from their defaults, as if a
    // drawing had been left in the middle. Releasing the heap has to undo all three, or the raster
    // would go on using freed memory.
    const auto drawingIntoTheHeap = [] {
        G_setTemporaryFrameBufferPtr(surface, 4, 4);
        g_offscreenIndex = 2;
        G_SetFont(FO_findCorrespondingFont("Tahoma", 0, 20));
    };
    drawingIntoTheHeap();
    VM_closeKeyPadView();
    EXPECT_EQ(G_getTemporaryFrameBufferPtr(), nullptr) << "dialog cut back";
    EXPECT_EQ(g_offscreenIndex, 0u);
    EXPECT_EQ(G_GetFont(), FO_getDefaultBuiltInFont());
    // Set up again because clearing the view is a second way to release the heap, separate from
    // cutting a dialog back.
    drawingIntoTheHeap();
    VM_ClearView();
    EXPECT_EQ(G_getTemporaryFrameBufferPtr(), nullptr) << "view cleared";
    EXPECT_EQ(g_offscreenIndex, 0u);
    EXPECT_EQ(G_GetFont(), FO_getDefaultBuiltInFont());
}

TEST_F(Dialogs, ARequestBehindADialogWaitsWithoutSpinning) {
    showPage("page.vad");
    ASSERT_EQ(VM_openMBox("MsgBox.vad", 10, 10, 0), 1);
    cycle();
    ASSERT_EQ(OB_HowManyObjects(), 4);
    // The file is exchanged for one of 2 objects, so the moment of the reload shows in the count:
    // 3 + 1 = 4 while the box is open, 2 afterwards.
    lvltest::fakeSetFile("page.vad", pageOf(2));
    // A pending request normally makes the sleep return at once. One that cannot be served yet
    // must not do so, or the loop would run without any pause until the box closes.
    VM_scheduleReloadCurrentVAD(1);
    const uint64_t start = virtualNow();
    const int counter = std::stoi(readCo("AUTOINCRCO"));
    for (int i = 0; i < 5; ++i) cycle();
    // The counter goes up by one per cycle, which shows that the loop kept refreshing while the
    // request waited.
    EXPECT_EQ(std::stoi(readCo("AUTOINCRCO")), counter + 5);
    EXPECT_GE(virtualNow() - start, 5000u) << "each cycle waited its period";
    EXPECT_EQ(OB_HowManyObjects(), 4) << "the page waits for the box";
    VM_closeMBox();
    const uint64_t closed = virtualNow();
    cycle();
    EXPECT_EQ(OB_HowManyObjects(), 2) << "loaded once the box closed";
    EXPECT_GE(virtualNow() - closed, 1000u);
}

// --- The loop ------------------------------------------------------------------------------------

// With the remote values and the optimised first redraw, requests are taken
// after the values: a new page's values are then fetched without waiting.
TEST_F(ViewTest, OptimisedRedrawTakesRequestsAfterTheValues) {
    lvltest::fakeSetFile("page.vad", pageOf(2));
    // Each batch update reads the values from a scripted peer: one ReadFile
    // request per update once the first has ordered them.
    lvltest::LoopbackPeer peer;
    for (int i = 0; i < 8; ++i) peer.answer(lvltest::httpAnswer(200, "Connection: keep-alive\r\n", "Done.\n"));
    ASSERT_EQ(SetRemoteHost(peer.host().c_str()), 1);
    useRemoteDataServer = 1;
    Pevrix.optimize_first_redraw = 1;
    // Counts the requests that begin with the ReadFile address; rfind from position 0 can match
    // only at the start. Other requests to the peer are left out.
    const auto updates = [&peer] {
        int n = 0;
        for (const std::string &request : peer.requests())
            n += request.rfind("GET /cgi-bin/ReadFile.exe?", 0) == 0 ? 1 : 0;
        return n;
    };
    // Taken as a base, so requests made while connecting do not disturb the comparison.
    const int calls = updates();
    VM_requestPicture("page.vad");
    uint64_t start = virtualNow();
    cycle();
    EXPECT_EQ(OB_HowManyObjects(), 2);
    EXPECT_EQ(updates(), calls) << "no update while the request was pending";
    // Staying under the 1000 ms period proves that the wait was skipped after the load; the
    // following cycle then fetches the values and waits in full.
    EXPECT_LT(virtualNow() - start, 1000u) << "the new page's refresh follows at once";
    start = virtualNow();
    cycle();
    EXPECT_EQ(updates(), calls + 1);
    EXPECT_GE(virtualNow() - start, 1000u);
    Pevrix.optimize_first_redraw = 0;
    useRemoteDataServer = 0;
    // Closes the connection while the peer still exists, as the peer is destroyed at the end of
    // this test.
    SRVR_closeRelay();
}

// Whole numbers from 1 to 59999 are taken as milliseconds. Zero, negative numbers, 60000 and
// above, text and a number beyond 32 bits fall back to 1000.
TEST_F(ViewTest, ThePollTimeSubstituteSetsThePeriod) {
    struct Row {
        const char *value;
        int period;
    } rows[] = {{"250", 250}, {"0", 1000}, {"60000", 1000}, {"abc", 1000}, {"-5", 1000},
                {"99999999999", 1000}, {"59999", 59999}, {"1", 1}};
    for (const Row &r : rows) {
        HT_writeContainer("LV_PollTimeSubstitute", r.value);
        // Reset after the write, so the flag can come only from the getter. It reacts to the
        // changed text and not to the period: "0" and "60000" both give 1000, yet the second still
        // asks for a refresh.
        req_new_refresh = 0;
        EXPECT_EQ(VM_getRefreshPeriod(), r.period) << r.value;
        EXPECT_EQ(req_new_refresh.load(), 1) << r.value << ": a change asks for a refresh";
        req_new_refresh = 0;
        EXPECT_EQ(VM_getRefreshPeriod(), r.period) << r.value;
        EXPECT_EQ(req_new_refresh.load(), 0) << r.value << ": once";
    }
}

TEST_F(ViewTest, TheLoopMeasuresItsPeriod) {
    // A changed period asks for a refresh, which cuts the first wait short:
    // the third cycle starts a whole wait after the second.
    VM_running = 1;
    for (const auto &[value, period] : {std::pair{"250", 250u}, std::pair{"0", 1000u}}) {
        HT_writeContainer("LV_PollTimeSubstitute", value);
        for (int i = 0; i < 3; ++i) cycle();
        uint32_t measured = 0;
        VM_getTimings(&measured, nullptr, nullptr);
        // Waited out in 20 ms slices: the period, or up to a slice more.
        EXPECT_GE(measured, period) << value;
        EXPECT_LT(measured, period + 20) << value;
    }
}

TEST_F(ViewTest, TheSleepAnswersAtOnceForAnyRequest) {
    struct Row {
        const char *what;
        void (*make)();
    } rows[] = {
        {"page", [] { req_new_page = 2; }},
        {"refresh", [] { scheduleNewRefresh(); }},
        {"redraw", [] { scheduleRedraw(3); }},
        {"dialog", [] { VM_setKeyPadView("k.vad"); }},
        {"stop", [] { VM_running = 0; }},
        {"failed", [] { VM_failed = 1; }},
        {"reboot", [] { VM_Reboot = 1; }},
    };
    // Every round starts idle and first proves that an idle sleep takes its 20 ms and answers 0.
    // Then the one request is made, and the clock has to stand still.
    for (const Row &r : rows) {
        resetRequests();
        VM_running = 1;
        VM_failed = 0;
        VM_Reboot = 0;
        const uint64_t start = virtualNow();
        EXPECT_EQ(VM_Sleep(20), 0) << r.what;
        EXPECT_EQ(virtualNow() - start, 20u);
        r.make();
        EXPECT_EQ(VM_Sleep(20), 1) << r.what;
        EXPECT_EQ(virtualNow() - start, 20u) << r.what << ": no sleep";
    }
    // The last rows leave the loop stopped, failed or rebooting, so the flags are put back for
    // what runs next.
    VM_running = 1;
    VM_failed = 0;
    VM_Reboot = 0;
    resetRequests();
}

TEST_F(ViewTest, TheWaitServesRedrawsAndEndsForARefresh) {
    lvltest::fakeSetFile("page.vad", pageOf(2));
    showPage("page.vad");
    suppressRegularRedraw = 0;
    // Gets the first drawing of the page out of the way, so the messages counted below come from
    // the scheduled redraw alone.
    cycle();
    clearMessages();
    int sleeps = 0;
    // The hook runs at each slice of the wait, which places the request in the middle of it, at
    // the third slice.
    onSleep() = [&](uint32_t) {
        if (++sleeps == 3) scheduleRedraw(3);
    };
    uint64_t start = virtualNow();
    cycle();
    EXPECT_EQ(receivers(OBM_REDRAW), (std::vector<int>{0, 1})) << "served in the wait";
    EXPECT_GE(virtualNow() - start, 1000u) << "and the wait went on";
    sleeps = 0;
    onSleep() = [&](uint32_t) {
        if (++sleeps == 3) scheduleNewRefresh();
    };
    start = virtualNow();
    cycle();
    // Three slices of 20 ms had passed when the refresh was asked for, and no further one is
    // slept.
    EXPECT_EQ(virtualNow() - start, 60u) << "a refresh request ends the wait";
    // The hook refers to a local variable, so it is removed before that goes out of scope.
    onSleep() = nullptr;
    suppressRegularRedraw = 1;
}

TEST_F(ViewTest, RedrawsDrawTheModalObjectLast) {
    lvltest::fakeSetFile("page.vad", pageOf(3));
    VM_requestPicture("page.vad");
    // Loading without a cycle keeps the run state at 4, so the step to 5 can be seen to come from
    // the first real drawing.
    ASSERT_EQ(VM_loadNewPage(), 1);
    ASSERT_EQ(Pevrix.vmRunState, 4);
    clearMessages();
    VM_redraw();
    EXPECT_TRUE(receivers(OBM_DRAW).empty()) << "nothing drawn while suppressed";
    EXPECT_EQ(Pevrix.vmRunState, 4);
    suppressRegularRedraw = 0;
    // Object 1 sits in the middle of the order, so drawing it last changes the sequence from 0, 1,
    // 2 to 0, 2, 1 and puts it on top of the others.
    OB_setActualModal(1);
    // A full redraw sends OBM_DRAW and is spent by it; without the flag the same call sends
    // OBM_REDRAW.
    fullRedraw = 1;
    VM_redraw();
    EXPECT_EQ(receivers(OBM_DRAW), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(Pevrix.vmRunState, 5);
    EXPECT_EQ(fullRedraw, 0);
    clearMessages();
    VM_redraw();
    EXPECT_EQ(receivers(OBM_REDRAW), (std::vector<int>{0, 2, 1}));
    EXPECT_TRUE(receivers(OBM_DRAW).empty());
    OB_resetModal();
    suppressRegularRedraw = 1;
}

TEST_F(ViewTest, ANestedRedrawReturnsAtOnce) {
    lvltest::fakeSetFile("page.vad", pageOf(2));
    showPage("page.vad");
    suppressRegularRedraw = 0;
    int nested = 0;
    // The first object calls for a redraw from inside its own drawing. A nested pass that ran
    // would add receivers to the list; the counter keeps such a pass from nesting without end.
    onMessage() = [&](int, uint32_t message) {
        if (message == OBM_DRAW && nested++ == 0) VM_redraw();
    };
    fullRedraw = 1;
    VM_redraw();
    EXPECT_EQ(receivers(OBM_DRAW), (std::vector<int>{0, 1}));
    onMessage() = nullptr;
    suppressRegularRedraw = 1;
}

// Registering sends message 231 to the object and releasing sends 232, unless the object has been
// removed in between.
TEST_F(ViewTest, DragsHoldBackTheMessageBoxAndEndWithTheirObject) {
    lvltest::fakeSetFile("page.vad", pageOf(2));
    lvltest::fakeSetFile("p2.vad", pageOf(1));
    lvltest::fakeSetFile("MsgBox.vad", pageOf(1));
    showPage("page.vad");
    ASSERT_EQ(VM_regDragObjId(1, nullptr, 0), 1);
    EXPECT_EQ(VM_regDragObjId(0, nullptr, 0), 0) << "one at a time";
    EXPECT_EQ(receivers(231), (std::vector<int>{1}));
    // The flag normally opens the message box in the next cycle. During a drag it stays set, so
    // the box appears in the first cycle after the release.
    VM_setMsgBoxErrorFlag(1);
    cycle();
    EXPECT_EQ(VM_isDialogBoxOpened(), 0) << "waits while dragged";
    VM_unregDragObjId();
    EXPECT_EQ(receivers(232), (std::vector<int>{1}));
    cycle();
    EXPECT_EQ(VM_isDialogBoxOpened(), 101);
    VM_closeMsgBoxView();

    ASSERT_EQ(VM_regDragObjId(0, nullptr, 1), 1);
    clearMessages();
    VM_requestPicture("p2.vad");
    cycle();
    EXPECT_EQ(VM_getDragObjId(), -1) << "a jump drops the drag";
    EXPECT_TRUE(receivers(232).empty()) << "its object is gone";
    EXPECT_EQ(VM_sendDragEvent(), 0);
}

TEST_F(ViewTest, APageRequestWaitsForThePointerWithoutSpinning) {
    lvltest::fakeSetFile("page.vad", pageOf(2));
    lvltest::fakeSetFile("p2.vad", pageOf(1));
    showPage("page.vad");
    // A held pointer keeps the page from being exchanged under it. The request stays pending, yet
    // the cycle waits its full period instead of returning at once.
    g_mouse_pressed = 1;
    VM_requestPicture("p2.vad");
    const uint64_t start = virtualNow();
    cycle();
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "page.vad");
    EXPECT_GE(virtualNow() - start, 1000u);
    g_mouse_pressed = 0;
    cycle();
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "p2.vad");
}

TEST_F(ViewTest, ADisabledViewStopsTheCyclesUntilEnabled) {
    int sleeps = 0;
    onSleep() = [&](uint32_t) {
        // While the view is disabled, one call of VM_Sleep keeps sleeping. Enabling from the tenth
        // sleep is what lets it return, so without the hook this test would hang.
        if (++sleeps == 10) {
            EXPECT_EQ(readCo("LV_Backlight"), "0");
            VM_enabled(1);
        }
    };
    VM_enabled(0);
    EXPECT_EQ(VM_Sleep(20), 0);
    EXPECT_EQ(sleeps, 10);
    EXPECT_EQ(readCo("LV_Backlight"), "1");
    onSleep() = nullptr;
}

// --- Start-page requests and URLs ---------------------------------------------------------------

TEST_F(ViewTest, StartPageRequestsComposeTheirAddress) {
    safe_strncpy(VM_RemoteServer, "127.0.0.1:8080", sizeof VM_RemoteServer);
    VM_SetDocumentBase("dir/");
    struct Row {
        const char *url;
        const char *page; // null: no request
    } rows[] = {
        {"x.html", "http://127.0.0.1:8080/dir/x.html"},
        {"/a\\b.html", "/a/b.html"},
        {"http://h/a\\b.html", "http://h/a/b.html"},
        {"", nullptr},
        {"http://", nullptr},
        {nullptr, nullptr},
    };
    for (const Row &r : rows) {
        resetRequests();
        // The start line is printed only in verbose mode, so it is switched on just for the call.
        g_verbose = 1;
        srvtest::CaptureFd capture(1);
        VM_requestLoadHtmlFile(r.url);
        g_verbose = 0;
        const std::string out = capture.finish();
        if (r.page == nullptr) {
            EXPECT_EQ(req_new_page.load(), 0u) << (r.url != nullptr ? r.url : "null");
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(req_new_page.load(), 1u) << r.url;
        EXPECT_STREQ(req_page, r.page);
        // The message shows the address as it was given, before backslashes are replaced and the
        // server is added.
        EXPECT_NE(out.find("----\nStart: " + std::string(r.url) + "\n"), std::string::npos) << out;
    }
    // A composed address that does not fit is refused whole.
    resetRequests();
    // Base and name alone make 301 + 720 = 1021 characters, before scheme and server are added.
    // The address must be refused and not cut short, as a shortened one would name another file.
    VM_SetDocumentBase((std::string(300, 'd') + "/").c_str());
    const std::string longName(720, 'l');
    srvtest::CaptureFd capture(1);
    VM_requestLoadHtmlFile(longName.c_str());
    const std::string out = capture.finish();
    EXPECT_EQ(req_new_page.load(), 0u);
    EXPECT_NE(out.find("Error 1: Invalid URL:\n " + longName + "\n"), std::string::npos) << out.substr(0, 80);
    VM_RemoteServer[0] = '\0';
    VM_SetDocumentBase(nullptr);
}

TEST_F(ViewTest, StartPagesAreTakenByTheLoaderAndRequestsCountOnlyWhilePending) {
    // The applet's ProjectName "s" leads on to s.vad, so one request for the start page ends with
    // the page itself shown.
    lvltest::fakeSetFile("start.html", "<applet code=\"Halvek.Main\" width=\"1\" height=\"1\">"
                                       "<param name=\"ProjectName\" value=\"s\"></applet>");
    lvltest::fakeSetFile("s.vad", pageOf(2));
    VM_requestLoadHtmlFile("start.html");
    cycle();
    EXPECT_EQ(readCo("@CURRENT_URL"), "start.html");
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "s.vad");
    // A name equal to a request already taken is requested again.
    lvltest::fakeSetFile("p.vad", pageOf(1));
    VM_requestPicture("p.vad");
    // Repeats a request that is still pending. The one after the cycle has the same name too, but
    // the earlier one has been taken by then, so it has to count as new.
    VM_requestPicture("p.vad");
    cycle();
    EXPECT_EQ(readCo("@CURRENT_PAGE"), "p.vad");
    VM_requestPicture("p.vad");
    EXPECT_EQ(req_new_page.load(), 2u);
}

TEST_F(ViewTest, AChangedProjectReloadsItsStartPageAtTheNextCheck) {
    isRemoteServer = 1;
    Pevrix.check_for_update = 10;
    VM_reloadingProject = 1;
    const std::string url = std::string("http://") + srvtest::kUnresolvableHost + "/s.html";
    HT_writeContainer("@CURRENT_URL", url.c_str());
    // The host does not resolve: each load of the page reports it once.
    std::string out;
    // The number of cycles is limited so that a reload that never comes fails the test instead of
    // hanging it.
    int cycles = 0;
    auto reloads = [&out, &url] { return srvtest::countOf(out, "No route to host\n " + url + "\n"); };
    g_verbose = 1;
    while (reloads() == 0 && cycles < 30) {
        cycle(&out);
        ++cycles;
    }
    EXPECT_EQ(reloads(), 1u) << "within " << cycles << " cycles of 1 s";
    EXPECT_EQ(VM_reloadingProject, 0) << "taken with the request";
    // The output is kept over all cycles, so a second reload within these 25 would raise the count
    // to 2.
    for (int i = 0; i < 25; ++i) cycle(&out);
    g_verbose = 0;
    EXPECT_EQ(reloads(), 1u) << "no change seen since";
    isRemoteServer = 0;
    Pevrix.check_for_update = 0;
}

TEST_F(ViewTest, FileUrls) {
    safe_strncpy(VM_RemoteServer, "127.0.0.1:8080", sizeof VM_RemoteServer);
    VM_SetDocumentBase("dir/");
    useRemoteDataServer = 1;
    char buffer[256];
    // The length leaves out the terminator: 22 characters up to the slash after the port, 4 for
    // "dir/" and 11 for the encoded name make 37. A null buffer only measures.
    EXPECT_EQ(VM_composeURL(buffer, 256, nullptr, "a b&c.vad"), 37);
    EXPECT_STREQ(buffer, "http://127.0.0.1:8080/dir/a+b%26c.vad");
    EXPECT_EQ(VM_composeURL(nullptr, 0, nullptr, "a b&c.vad"), 37);
    // 37 bytes hold the text but not its terminator, so the call gives 0 and an empty string; 38
    // bytes are just enough.
    EXPECT_EQ(VM_composeURL(buffer, 37, nullptr, "a b&c.vad"), 0);
    EXPECT_STREQ(buffer, "") << "nothing written";
    EXPECT_EQ(VM_composeURL(buffer, 38, nullptr, "a b&c.vad"), 37);
    Pevrix.httpsEnabled = 1;
    // A directory passed in takes the place of the document base, where null falls back on it.
    EXPECT_EQ(VM_composeURL(buffer, 256, "b/", "x"), 26);
    EXPECT_STREQ(buffer, "https://127.0.0.1:8080/b/x");
    Pevrix.httpsEnabled = 0;
    // The question mark survives because it separates the program from its arguments; only the
    // blank is encoded.
    EXPECT_EQ(VM_composeURLForCGI(buffer, 256, "", "cgi-bin/readVal.exe?a b"), 45);
    EXPECT_STREQ(buffer, "http://127.0.0.1:8080/cgi-bin/readVal.exe?a+b");
    useRemoteDataServer = 0;
    // Without the remote server the result is a file path, so the name stays as it is: 4 + 9 = 13
    // characters. A CGI address has no local form and gives 0.
    EXPECT_EQ(VM_composeURL(buffer, 256, nullptr, "a b&c.vad"), 13);
    EXPECT_STREQ(buffer, "dir/a b&c.vad");
    EXPECT_EQ(VM_composeURLForCGI(buffer, 256, "", "x"), 0);
    VM_RemoteServer[0] = '\0';
    VM_SetDocumentBase(nullptr);

    // Escapes are two lower-case hex digits per byte, also for bytes above 0x7F, where a
    // sign-extended char would give more digits. A blank becomes "+", so a real plus has to become
    // %2b.
    struct Row {
        const char *text;
        const char *encoded;
    } rows[] = {
        {"\xC3\xA9", "%c3%a9"},
        {"a b", "a+b"},
        {"%\"#&'+=?\\;<>`{|}\x7F", "%25%22%23%26%27%2b%3d%3f%5c%3b%3c%3e%60%7b%7c%7d%7f"},
        {"\t-_.~/:@!$()*,", "%09-_.~/:@!$()*,"},
        {"", ""},
    };
    for (const Row &r : rows) {
        // The measuring call with a null destination and the writing call have to agree, since
        // callers size their buffer by the first.
        EXPECT_EQ(URL_encodeToDest(nullptr, r.text), static_cast<int>(std::strlen(r.encoded))) << r.encoded;
        char out[128];
        EXPECT_EQ(URL_encodeToDest(out, r.text), static_cast<int>(std::strlen(r.encoded)));
        EXPECT_STREQ(out, r.encoded);
    }
    // The scheme is compared without regard to case.
    EXPECT_EQ(VM_isRemoteURL("HTTPS://x"), 1);
    EXPECT_EQ(VM_isRemoteURL("Vnc://x"), 1);
    EXPECT_EQ(VM_isRemoteURL("ftp://x"), 0);
    EXPECT_EQ(VM_isRemoteURL(nullptr), 0);
}

} // namespace
