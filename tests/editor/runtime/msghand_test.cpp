// The input side of the runtime over the real object table: the key queue
// and the object-message queue under concurrent writers, key routing through
// redirects, declaring objects and handlers, pointer presses, releases and
// drags, the focus, and the long press.
#include "editor/runtime/msghand.h"

#include "editor/base/lvsystem.h"
#include "editor/graphics/mpainter.h"
#include "editor/graphics/raster_test_util.h"
#include "editor/runtime/keyb_if.h"
#include "editor/runtime/object.h"
#include "editor/runtime/queue.h"
#include "editor/runtime/viewmanager.h"
#include "recording_objects.h"
#include "runtime_test_util.h"

#include <atomic>
#include <thread>

using rttest::readCo;

namespace {

// Wall time in seconds that fakeNow hands to the runtime. Tests advance it by hand instead of
// waiting. SetUp does not set it back, so a test may rely on differences between two readings but
// not on the value 1000.
std::atomic<time_t> g_now{1000};
time_t fakeNow(void) { return g_now.load(); }
// A sleep requested through the seam returns at once, but the yield still lets other threads run,
// so a loop waiting on another thread does not starve it.
void noSleep(uint32_t) { std::this_thread::yield(); }

// The state under test lives in globals such as the two queues, the focus, the modal object and
// the press flags. SetUp therefore puts each of those it uses to a known value, so that one test's
// leftovers do not decide the next one's outcome.
class Input : public rttest::Runtime {
  protected:
    void SetUp() override {
        rttest::Runtime::SetUp();
        MU_init();
        recobj::reset();
        ResetKeyQueue();
        Q_ResetQueue(&MsgQueue);
        // With the backlight at 0 the first press would only switch it on and reach no object, so
        // every test starts with it lit.
        g_backlight = 1;
        g_keyUpDown = 0;
        g_mouse_pressed = 0;
        skipedMouseDown = 0;
        mh_consumedObj = -1;
        req_new_page_trigger = 0;
        VM_Reboot = 0;
        OB_setActualFocus(-1);
        OB_resetModal();
        SYS_TimeSeam seam{};
        seam.wallTime = fakeNow;
        seam.sleepMs = noSleep;
        SYS_setTimeSeam(&seam);
    }
    void TearDown() override {
        // Ends a press the test may have left held, while its recording objects are still
        // registered to receive the release.
        MH_mouseUp(0, 0);
        VM_unregDragObjId();
        recobj::reset();
        SYS_setTimeSeam(nullptr);
        VM_Reboot = 0;
        rttest::Runtime::TearDown();
    }
};

// Folds one read of the key queue into a string, so a single comparison checks both code and name.
// A named key has code 0 and gives its name, a character key gives for example "(code 65)", and a
// negative code means nothing was queued. The name is copied into the returned string at once, so
// it does not depend on the queue's own storage afterwards.
std::string takeName() {
    const char *name = nullptr;
    int source = -1;
    const int code = GetPressedKey(&name, &source);
    if (code != 0) return code < 0 ? "(empty)" : "(code " + std::to_string(code) + ")";
    return name != nullptr ? name : "(null)";
}

// --- Key queue ------------------------------------------------------------------------------

TEST_F(Input, KeyQueueKeepsThirtyTwoOldestFirstAndCutsNames) {
    // The source is 3 and the code 0, which marks an entry that is known by its name.
    for (int i = 0; i < KB_QUEUE_SIZE; ++i) EXPECT_EQ(SetPressedFKey(3, 0, ("K" + std::to_string(i)).c_str()), 0) << i;
    // The 33rd key is refused and the queued ones stay: the reads below still give K0 first and
    // K31 last.
    EXPECT_EQ(SetPressedFKey(3, 0, "dropped"), -1);
    EXPECT_EQ(SetKeyEvent(3, "dropped too"), 0) << "answers 0 although dropped";
    EXPECT_EQ(IsKeyQueueEmpty(), 0);
    for (int i = 0; i < KB_QUEUE_SIZE; ++i) EXPECT_EQ(takeName(), "K" + std::to_string(i));
    EXPECT_EQ(takeName(), "(empty)");
    EXPECT_EQ(IsKeyQueueEmpty(), 1);

    // The lengths sit around the limit of 31 characters: 31 survives whole and 32 loses its last
    // one. The 40-character name ends in digits, so a result made only of c's shows that the front
    // is kept.
    const std::string n31(31, 'a'), n32(32, 'b'), n40 = std::string(31, 'c') + "123456789", n300(300, 'd');
    const struct {
        const char *name;
        std::string out;
    } names[] = {
        {"", ""}, {nullptr, ""}, {n31.c_str(), n31}, {n32.c_str(), n32.substr(0, 31)}, {n40.c_str(), n40.substr(0, 31)},
        {n300.c_str(), n300.substr(0, 31)},
    };
    // Each name is read back before the next is queued, so the queue holds one entry at a time. A
    // null name comes back as an empty string, not as a null pointer.
    for (const auto &n : names) {
        SetKeyEvent(5, n.name);
        const char *name = nullptr;
        int source = -1;
        EXPECT_EQ(GetPressedKey(&name, &source), 0);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name, n.out);
        EXPECT_EQ(source, 5);
    }
    // A character key has no name; the long name goes through the 128-byte copy.
    SetPressedKey(3, 65);
    VIEW_setFunctionKey(4, n300.c_str());
    // Starting from a non-null value shows that reading a character key really writes null to the
    // name and does not just leave the argument alone.
    const char *name = "stale";
    int source = -1;
    EXPECT_EQ(GetPressedKey(&name, &source), 65);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(takeName(), n300.substr(0, 31));
    // Both output pointers may be null when the caller wants only the code; -1 reports the empty
    // queue.
    EXPECT_EQ(GetPressedKey(nullptr, nullptr), -1);
}

TEST_F(Input, KeyQueueFloodedDropsAndNeverOverruns) {
    int accepted = 0;
    // Codes start at 1 because 0 marks a named key. Nothing reads during the loop, so only the
    // first 32 of the 10000 offers can succeed.
    for (int i = 1; i <= 10000; ++i) accepted += SetPressedFKey(3, i, nullptr) == 0 ? 1 : 0;
    EXPECT_EQ(accepted, KB_QUEUE_SIZE);
    // The codes that come back are 1 to 32, so a flood loses the newest keys and not the oldest.
    for (int i = 1; i <= KB_QUEUE_SIZE; ++i) EXPECT_EQ(GetPressedKey(nullptr, nullptr), i);
    EXPECT_EQ(GetPressedKey(nullptr, nullptr), -1);
    // The ring wraps: after 32 taken, 32 more fit.
    for (int i = 0; i < KB_QUEUE_SIZE; ++i) EXPECT_EQ(SetPressedKey(3, 100 + i), 0);
    EXPECT_EQ(SetPressedFKey(3, 1, nullptr), -1);
    // The reset is made on a full queue and has to discard all 32 entries.
    EXPECT_EQ(ResetKeyQueue(), 0);
    EXPECT_EQ(IsKeyQueueEmpty(), 1);
}

// Two writers compete for the queue while one reader drains it. Each code carries its writer's
// number, so the reader can check that code and source were stored together and the test can
// separate the two streams afterwards.
TEST_F(Input, KeyQueueTakesWritersOnOtherThreads) {
    constexpr int kPerWriter = 2000;
    std::vector<int> acceptedBy[2];
    std::atomic<int> writing{2};
    auto writer = [&](int id) {
        for (int i = 1; i <= kPerWriter; ++i) {
            // Writer 2's fifth key is 200005, and dividing by 100000 gives the writer back. This
            // holds as long as kPerWriter stays below 100000.
            const int code = id * 100000 + i;
            // A full queue refuses; the writer tries again after the reader.
            while (SetPressedFKey(id, code, nullptr) != 0) std::this_thread::yield();
            // Each writer appends to its own vector, and the main thread reads both only after the
            // joins, so they need no lock.
            acceptedBy[id - 1].push_back(code);
        }
        --writing;
    };
    std::vector<int> taken;
    std::thread reader([&] {
        for (;;) {
            // The flag has to be read before the queue. In the other order a writer could add its
            // last key and finish between the empty answer and the check, and the reader would
            // stop with that key still queued.
            const bool done = writing.load() == 0;
            int source = 0;
            const int code = GetPressedKey(nullptr, &source);
            if (code >= 0) {
                EXPECT_EQ(code / 100000, source);
                taken.push_back(code);
            } else if (done) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread first(writer, 1), second(writer, 2);
    first.join();
    second.join();
    reader.join();
    std::vector<int> out[2];
    // How the two writers interleave is up to the scheduler, so order is compared within each
    // writer's stream and not across both.
    for (int code : taken) out[code / 100000 - 1].push_back(code);
    EXPECT_EQ(out[0], acceptedBy[0]) << "each accepted key once, in its writer's order";
    EXPECT_EQ(out[1], acceptedBy[1]);
    // Writers retry until a key is accepted, so all 4000 must arrive even though the queue holds
    // just 32.
    EXPECT_EQ(taken.size(), 2u * kPerWriter);
}

// --- Object-message queue ---------------------------------------------------------------------

TEST_F(Input, MessageQueueHoldsThirtyTwoSlotsAndDeliversThem) {
    const uint8_t big[33] = {};
    // An entry of 33 bytes is too large for a slot and is refused with null, not cut short.
    EXPECT_EQ(Q_Put(&MsgQueue, big, 33), nullptr);
    EXPECT_EQ(Q_Length(&MsgQueue), 0) << "a refused entry takes no slot";
    for (int i = 0; i < Q_SLOTS; ++i) EXPECT_NE(MQ_SendMessage(0, 201, 1, 2, 3), nullptr) << i;
    EXPECT_EQ(MQ_SendMessage(0, 201, 1, 2, 3), nullptr);
    EXPECT_EQ(Q_Length(&MsgQueue), Q_SLOTS);
    Q_ResetQueue(&MsgQueue);

    const int16_t target = recobj::add(0, 0, 20, 20);
    // An answer of 0 to a press means the object takes it. The pointer messages below are sent to
    // -1, so the object is found by its position.
    recobj::answer(target, OBM_PRESS, 0);
    MQ_SendMessage(target, 201, 7, 8, 9);
    MQ_SendMessage(-1, OBM_PRESS, 5, 6, 0);
    MQ_SendMessage(-1, OBM_RELEASE, 5, 6, 0);
    MQ_SendMessage(-1, 230, 5, 6, 0);
    // Each MQ_entry call handles one message. The result does not tell whether something was
    // delivered: this call returns 0 although the target received 201 with its first parameter 7.
    EXPECT_EQ(MQ_entry(), 0);
    EXPECT_EQ(recobj::of(target), std::vector<std::string>{"201 7"});
    EXPECT_EQ(MQ_entry(), 1);
    EXPECT_EQ(MH_isMousePressed(), 1);
    EXPECT_EQ(MQ_entry(), 1);
    EXPECT_EQ(MH_isMousePressed(), 0);
    EXPECT_TRUE(recobj::received(target, OBM_RELEASE));
    EXPECT_EQ(recobj::pointers()[target].x, 5);
    EXPECT_EQ(recobj::pointers()[target].y, 6);
    EXPECT_EQ(MQ_entry(), 0) << "another pointer message";
    EXPECT_EQ(MQ_entry(), 0) << "empty";
}

// Unlike the key writers, this thread does not retry. A message that finds the queue full is lost,
// and only the accepted ones are expected to come out.
TEST_F(Input, MessageQueueTakesATouchThread) {
    std::atomic<bool> done{false};
    std::vector<uint32_t> accepted;
    std::thread touch([&] {
        for (uint32_t i = 0; i < 1000; ++i) {
            if (MQ_SendMessage(0, 201, i, 0, 0) != nullptr) accepted.push_back(i);
            if (i % 16 == 0) std::this_thread::yield();
        }
        done = true;
    });
    std::vector<uint32_t> taken;
    for (;;) {
        // Read before the queue is looked at, so a last message sent just before the thread ended
        // is still picked up by another round.
        const bool finished = done.load();
        uint8_t slot[Q_SLOT_SIZE];
        // Q_Peek also takes the entry out: nothing else in this loop removes one, yet each message
        // is seen once.
        if (Q_Peek(&MsgQueue, slot, sizeof slot) != 0) {
            uint32_t p1;
            // The first message parameter starts at byte 4 of the slot. Copying it avoids reading
            // a uint32_t through a byte pointer that may not be aligned.
            std::memcpy(&p1, slot + 4, 4);
            taken.push_back(p1);
        } else if (finished) {
            break;
        } else {
            std::this_thread::yield();
        }
    }
    touch.join();
    EXPECT_EQ(taken, accepted) << "each accepted message once, oldest first";
    // The queue starts empty, so the first Q_SLOTS messages fit even if the reader does not run
    // until the writer has finished. How many more get in depends on timing.
    EXPECT_GE(taken.size(), static_cast<size_t>(Q_SLOTS));
    EXPECT_EQ(Q_Length(&MsgQueue), 0);
}

// --- Named keys -------------------------------------------------------------------------------

TEST_F(Input, EnterPressesAFocusedButtonInItsCentreOrSendsEnter) {
    // The centre is computed with integer division: x is 10 + 11/2 = 15 and y is 20 + 6/2 = 23.
    const int16_t button = recobj::add(10, 20, 11, 6);
    // This class code makes ENTER act as a press and release. The plain object further down lacks
    // it and gets OBM_ENTER instead.
    recobj::answer(button, OBM_CLASS_CODE, 102);
    recobj::answer(button, OBM_SELECTABLE, 1);
    recobj::answer(button, OBM_PRESS, 0);
    OB_setActualFocus(button);
    MH_putFunctionKey("ENTER");
    EXPECT_EQ(readCo("@LV_FKEY_EVENT"), "ENTER");
    EXPECT_TRUE(recobj::received(button, OBM_PRESS));
    ASSERT_TRUE(recobj::received(button, OBM_RELEASE));
    EXPECT_EQ(recobj::pointers()[button].x, 15);
    EXPECT_EQ(recobj::pointers()[button].y, 23);
    EXPECT_EQ(recobj::of(button).back(), "217 1") << "released while the key is handled";
    // Both key flags must be back at 0 after the call, or later input would be handled as if a key
    // were still down.
    EXPECT_EQ(g_keyUpDown, 0u);
    EXPECT_EQ(mh_isFKey, 0);

    recobj::reset();
    const int16_t plain = recobj::add(0, 0, 10, 10);
    recobj::answer(plain, OBM_SELECTABLE, 1);
    OB_setActualFocus(plain);
    MH_putFunctionKey("ENTER");
    EXPECT_TRUE(recobj::received(plain, OBM_ENTER));
    EXPECT_FALSE(recobj::received(plain, OBM_PRESS));
}

TEST_F(Input, ARedirectTakesTheKeyBeforeTheObjects) {
    const int16_t taker = recobj::add(0, 0, 10, 10);
    const int16_t list = recobj::add(0, 0, 10, 10);
    recobj::answer(taker, OBM_SELECTABLE, 1);
    recobj::answer(taker, OBM_TAKES_KEY, 1);
    recobj::answer(list, 210, 0);
    // The call reports the routing it replaces, here message 206 with no object (-1), so that the
    // caller can put it back later.
    int16_t previousMessage = 0, previousObject = 0;
    ASSERT_EQ(MH_setCallBackOnMessage("DOWN", 210, list, &previousMessage, &previousObject), 1);
    EXPECT_EQ(previousMessage, 206);
    EXPECT_EQ(previousObject, -1);
    EXPECT_EQ(MH_setCallBackOnMessage("down", 210, list, nullptr, nullptr), 0) << "names are case-sensitive";

    g_keyUpDown = 1;
    MH_messageHandler("DOWN", 40);
    // The handler's second argument, 40, reaches the redirect's object as the message parameter.
    EXPECT_EQ(recobj::of(list), std::vector<std::string>{"210 40"});
    EXPECT_TRUE(recobj::of(taker).empty()) << "the broadcast is not tried";

    // A redirect that declines passes the key on.
    recobj::answer(list, 210, -1);
    // Clearing the log keeps the objects and their answers, while recobj::reset would drop them.
    recobj::seen().clear();
    MH_messageHandler("DOWN", 40);
    EXPECT_TRUE(recobj::received(taker, OBM_TAKES_KEY));

    // Puts the saved routing back, after which DOWN no longer reaches the list.
    ASSERT_EQ(MH_resetCallBackMessage("DOWN", previousMessage, previousObject), 1);
    recobj::seen().clear();
    MH_messageHandler("DOWN", 40);
    EXPECT_FALSE(recobj::received(list, 210));
    g_keyUpDown = 0;
}

// Objects added later lie on top and are asked first. Each is asked whether it is selectable (223)
// and, only if so, whether it takes the key (224). The search ends at the first that agrees, so
// low is not offered F7 although it declares it too.
TEST_F(Input, TheTopmostObjectDeclaringAKeyGetsItAsEnter) {
    const int16_t low = recobj::add(0, 0, 10, 10);
    const int16_t declares = recobj::add(0, 0, 10, 10);
    const int16_t notSelectable = recobj::add(0, 0, 10, 10);
    const int16_t top = recobj::add(0, 0, 10, 10);
    for (int16_t i : {low, declares, top}) recobj::answer(i, OBM_SELECTABLE, 1);
    recobj::answer(low, OBM_TAKES_KEY, 1);
    recobj::answer(declares, OBM_TAKES_KEY, 1);
    recobj::answer(notSelectable, OBM_TAKES_KEY, 1);
    OB_setActualFocus(low);
    MH_messageHandler("F7", 0);
    EXPECT_EQ(recobj::of(top), (std::vector<std::string>{"223 1", "224 0"}));
    EXPECT_EQ(recobj::of(notSelectable), std::vector<std::string>{"223 1"});
    EXPECT_TRUE(recobj::received(declares, OBM_ENTER));
    EXPECT_TRUE(recobj::received(low, OBM_LOST_FOCUS)) << "the focus was taken away first";
    EXPECT_FALSE(recobj::received(low, OBM_ENTER));
    EXPECT_EQ(OB_getActualFocus(), -1);

    // ENTER with no focus is broadcast as "ENTER" with 13.
    recobj::seen().clear();
    g_keyUpDown = 1;
    // With both objects above it declining, the offer now gets down to low.
    recobj::answer(declares, OBM_TAKES_KEY, 0);
    recobj::answer(top, OBM_TAKES_KEY, 0);
    MH_messageHandler("ENTER", 0);
    EXPECT_EQ(recobj::of(low), (std::vector<std::string>{"223 1", "224 0", "225 0", "209 0"}))
        << "offered first with the routed code, then by the handler";
    g_keyUpDown = 0;
}

TEST_F(Input, TabMovesTheFocusOnKeyDownOnly) {
    const int16_t a = recobj::add(0, 0, 10, 10);
    const int16_t b = recobj::add(20, 0, 10, 10);
    for (int16_t i : {a, b}) {
        recobj::answer(i, OBM_SELECTABLE, 1);
        // The ranks follow the indexes, so b comes directly after a in tab order.
        recobj::answer(i, OBM_TAB_RANK, i + 1);
    }
    OB_setActualFocus(a);
    Pevrix.show_selection = 0;
    // A value of 2 is not a key press, so TAB must leave both the focus and the selection display
    // alone; 1 is the press that moves it.
    g_keyUpDown = 2;
    MH_messageHandler("TAB", 0);
    EXPECT_EQ(OB_getActualFocus(), a);
    EXPECT_EQ(Pevrix.show_selection, 0);
    g_keyUpDown = 1;
    MH_messageHandler("TAB", 0);
    EXPECT_EQ(Pevrix.show_selection, 1);
    EXPECT_EQ(OB_getActualFocus(), b);
    EXPECT_TRUE(recobj::received(a, OBM_LOST_FOCUS));
    MH_messageHandler("SHIFT-TAB", 0);
    EXPECT_EQ(OB_getActualFocus(), a);
    g_keyUpDown = 0;
}

TEST_F(Input, ACharacterKeyGoesToTheFocusOrIsRoutedByItsName) {
    const int16_t field = recobj::add(0, 0, 10, 10);
    const int16_t declares = recobj::add(0, 0, 10, 10);
    recobj::answer(declares, OBM_SELECTABLE, 1);
    recobj::answer(declares, OBM_TAKES_KEY, 1);
    OB_setActualFocus(field);
    // An answer of 0 takes the character, which ends its handling: no name is written to the
    // container and no other object is asked.
    recobj::answer(field, OBM_CHAR, 0);
    MH_setKey(0xE9);
    EXPECT_EQ(recobj::of(field), std::vector<std::string>{"215 233"});
    EXPECT_TRUE(recobj::of(declares).empty());
    EXPECT_EQ(readCo("@LV_FKEY_EVENT"), "");

    recobj::answer(field, OBM_CHAR, -1);
    MH_setKey(0xE9);
    // The refused character becomes a key name in UTF-8. 0xE9 is 11101001 in binary; its top two
    // bits go into C3 and its lower six into A9.
    EXPECT_EQ(readCo("@LV_FKEY_EVENT"), "\xC3\xA9");
    EXPECT_TRUE(recobj::received(declares, OBM_ENTER));
    recobj::seen().clear();
    // The container still holds the previous character and has to be emptied, or the backspace
    // check below could not tell whether something was written.
    HT_writeContainer("@LV_FKEY_EVENT", "");
    OB_setActualFocus(-1);
    MH_setKey(8);
    EXPECT_EQ(readCo("@LV_FKEY_EVENT"), "") << "a backspace is routed, not written";
    EXPECT_EQ(recobj::of(declares), (std::vector<std::string>{"223 1", "224 8", "225 0", "209 0"}));
}

// --- Pointer ------------------------------------------------------------------------------------

TEST_F(Input, SkippedPressesSendNothingUpToTheirRelease) {
    const int16_t object = recobj::add(0, 0, 50, 50);
    recobj::answer(object, OBM_PRESS, 0);
    g_backlight = 0;
    EXPECT_EQ(MH_mouseDown(5, 5), 0);
    EXPECT_EQ(g_backlight, 1) << "the press only woke the backlight";
    EXPECT_EQ(MH_isMousePressed(), 1);
    // The release belonging to a swallowed press is swallowed as well, so no object sees a release
    // without its press. The pressed flag is still kept up to date meanwhile.
    EXPECT_EQ(MH_mouseUp(5, 5), 0);
    EXPECT_TRUE(recobj::seen().empty());
    EXPECT_EQ(MH_isMousePressed(), 0);

    req_new_page_trigger = 1;
    EXPECT_EQ(MH_mouseDown(5, 5), 0);
    // The trigger is cleared before the release on purpose. The release is still skipped, which
    // shows that the decision was remembered at the press and is not made again from the current
    // trigger.
    req_new_page_trigger = 0;
    EXPECT_EQ(MH_mouseUp(5, 5), 0);
    EXPECT_TRUE(recobj::seen().empty());
    EXPECT_EQ(skipedMouseDown, 0) << "the release ended the skip";

    // One call makes both the press (216) and the release (217) at the same point.
    EXPECT_EQ(MH_pointObjectWithCoord(5, 5), 1);
    EXPECT_EQ(recobj::of(object), (std::vector<std::string>{"216 0", "223 0", "217 0", "223 0"}))
        << "after a woken press, the next press goes through";
}

TEST_F(Input, APressGoesToTheTopmostTakerOrTheModalObject) {
    const int16_t low = recobj::add(0, 0, 50, 50);
    const int16_t top = recobj::add(0, 0, 50, 50);
    // Only low answers the press. The top object has no answer set and so lets it through to the
    // one below.
    recobj::answer(low, OBM_PRESS, 0);
    recobj::answer(low, OBM_SELECTABLE, 1);
    EXPECT_EQ(MH_mouseDown(5, 6), 1);
    EXPECT_TRUE(recobj::received(top, OBM_PRESS)) << "asked first";
    EXPECT_EQ(mh_consumedObj, low);
    EXPECT_EQ(OB_getActualFocus(), low);
    EXPECT_EQ(isMouseActionPending(), 1);
    EXPECT_EQ(recobj::pointers()[low].state, 1u);
    // The release goes to the holder at the press position when its actions
    // ran and nothing is modal.
    nMouseDownActions = 1;
    EXPECT_EQ(MH_mouseUp(30, 40), 1);
    EXPECT_EQ(recobj::pointers()[low].x, 5);
    EXPECT_EQ(recobj::pointers()[low].y, 6);
    EXPECT_EQ(recobj::pointers()[low].state, 0u);
    EXPECT_FALSE(recobj::received(top, OBM_RELEASE));

    // Without actions, at the release position.
    MH_mouseDown(5, 6);
    EXPECT_EQ(MH_mouseUp(30, 40), 1);
    // The test does not clear nMouseDownActions itself, so getting 30 here also shows that the
    // count from the earlier press does not carry over.
    EXPECT_EQ(recobj::pointers()[low].x, 30);

    // Nobody takes it.
    recobj::answer(low, OBM_PRESS, -1);
    EXPECT_EQ(MH_mouseDown(1, 1), 0);
    EXPECT_EQ(OB_getActualFocus(), -1) << "a press takes the focus away";
    EXPECT_EQ(MH_mouseUp(1, 1), 0);

    // A modal object answering below 0 holds nothing.
    OB_setActualModal(top);
    recobj::answer(top, OBM_PRESS, -1);
    recobj::seen().clear();
    // The call returns 1 although the modal object declined, so the result does not mean that an
    // object holds the press. With mh_consumedObj at -1 the release has no receiver, and low is
    // not asked at all.
    EXPECT_EQ(MH_mouseDown(2, 2), 1);
    EXPECT_EQ(mh_consumedObj, -1);
    EXPECT_EQ(MH_mouseUp(2, 2), 0);
    EXPECT_EQ(recobj::of(top), std::vector<std::string>{"216 0"});
    EXPECT_TRUE(recobj::of(low).empty());
    OB_resetModal();
}

TEST_F(Input, ADragDeliversTheDistanceFromThePress) {
    const int16_t object = recobj::add(0, 0, 50, 50);
    recobj::answer(object, OBM_PRESS, 0);
    recobj::answer(object, 230, 77);
    MH_mouseDown(10, 10);
    // The drag is registered while the press is held, since the distances are measured from the
    // press position.
    VM_regDragObjId(object, nullptr, 1);
    EXPECT_EQ(MH_MouseEvent(), 0) << "no move yet";
    MQ_touchMove(25, 4);
    // MQ_touchMove only notes the new position; MH_MouseEvent delivers it as message 230 and
    // returns the object's answer, 77.
    EXPECT_EQ(MH_MouseEvent(), 77);
    EXPECT_EQ(g_DragParam.x, 25);
    EXPECT_EQ(g_DragParam.y, 4);
    // Distances are signed: 25 - 10 = 15 to the right and 4 - 10 = -6 upwards.
    EXPECT_EQ(g_DragParam.dx, 15);
    EXPECT_EQ(g_DragParam.dy, -6);
    EXPECT_EQ(MH_MouseEvent(), 0) << "handled once";
    MH_mouseUp(25, 4);
    EXPECT_TRUE(recobj::received(object, 232)) << "the release ends the drag";
    EXPECT_EQ(VM_getDragObjId(), -1);
}

TEST_F(Input, ALongPressOnNoObjectRequestsAReboot) {
    Pevrix.return_to_config_page_sec = 2;
    MH_mouseDown(3, 3);
    // The limit must be exceeded, not just reached: with 2 s configured nothing happens at 2 s,
    // and the reboot is requested at 3 s.
    g_now += 2;
    MH_configView();
    EXPECT_EQ(VM_Reboot.load(), 0) << "not more than 2 s yet";
    g_now += 1;
    MH_configView();
    EXPECT_EQ(VM_Reboot.load(), 1);
    // The long press also ends the press, so holding on does not request a second reboot.
    EXPECT_EQ(MH_isMousePressed(), 0);

    // A press an object took, or a released one, never counts.
    VM_Reboot = 0;
    const int16_t object = recobj::add(0, 0, 50, 50);
    recobj::answer(object, OBM_PRESS, 0);
    MH_mouseDown(3, 3);
    g_now += 10;
    MH_configView();
    MH_mouseUp(3, 3);
    // The object now declines, so this press counts as one on no object. Only the release before
    // the 10 s pass keeps it from requesting a reboot.
    recobj::answer(object, OBM_PRESS, -1);
    MH_mouseDown(3, 3);
    MH_mouseUp(3, 3);
    g_now += 10;
    MH_configView();
    EXPECT_EQ(VM_Reboot.load(), 0);
}

TEST_F(Input, FocusIsFramedOnePixelOutside) {
    rastertest::Canvas canvas(12, 10);
    // The object covers columns 2 to 6 and rows 3 to 6, so its frame runs along columns 1 and 7
    // and rows 2 and 7.
    const int16_t object = recobj::add(2, 3, 5, 4);
    recobj::answer(object, OBM_SELECTABLE, 1);
    EXPECT_EQ(MH_selectObject(object, 0), 1);
    EXPECT_TRUE(recobj::received(object, OBM_GAIN_FOCUS));
    EXPECT_EQ(MH_selectObject(object, 0), 0) << "already focused";
    MH_drawObjectInFocus();
    // Each entry is a row with its first and last painted columns. Rows 2 and 7 are solid from 1
    // to 7, while those between have just the two edge pixels, so the inside must stay unpainted.
    const auto want = rastertest::gridOf(12, 10, {{2, {{1, 7}}}, {3, {{1, 1}, {7, 7}}}, {4, {{1, 1}, {7, 7}}},
                                                  {5, {{1, 1}, {7, 7}}}, {6, {{1, 1}, {7, 7}}}, {7, {{1, 7}}}});
    EXPECT_EQ(rastertest::compare(canvas, want, "focus_frame", {{'#', 0}}), "");

    MH_lostFocus();
    EXPECT_EQ(OB_getActualFocus(), -1);
    EXPECT_TRUE(recobj::received(object, OBM_LOST_FOCUS));
    recobj::answer(object, OBM_SELECTABLE, 0);
    EXPECT_EQ(selectObject(object), 0) << "not selectable";
    // A second argument of 1 skips the selectable check that has just refused the same object.
    EXPECT_EQ(MH_selectObject(object, 1), 1) << "forced";
    // The point lies outside the object. Selecting by position keeps the old focus on a miss,
    // whereas a pointer press that nobody takes clears it.
    MH_selectObjectWithCoord(40, 40);
    EXPECT_EQ(OB_getActualFocus(), object) << "no object there";
}

} // namespace
