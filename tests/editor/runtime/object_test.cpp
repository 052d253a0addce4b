// The object table: creation and deletion, messages and the default
// handler, focus, hit tests, dialog fits and offsets, unframed objects.
#include "editor/graphics/rectangle.h"
#include "editor/graphics/raster_test_util.h"
#include "editor/runtime/reader_test_util.h"
#include "recording_objects.h"

#include <map>
#include <vector>

namespace {

// Drives the object table through its calls and checks the slots, the messages the objects receive
// and the pixels drawn. Objects come from add(), whose default notify function logs each message
// in g_seen and answers from g_answers before it turns to the default handler. Scripted clears
// both before each test. A test on plain ObjectTable that reads g_seen has to clear it itself, as
// Deletion does.
class ObjectTable : public vadtest::ReaderTest {};

// Answers of test objects by message, per index; the rest go to the
// default handler.
std::map<int, std::map<uint32_t, int32_t>> g_answers;
// One "index:message" text per call, in order of arrival, so message 200 to object 0 is "0:200".
std::vector<std::string> g_seen;

// Logs before it answers, so a message that the default handler sends in turn stands behind the
// one that caused it.
int32_t scriptedNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    g_seen.push_back(std::to_string(index) + ":" + std::to_string(message));
    // find() keeps the map as it is. An object with some scripted answers still gets the default
    // handler for its other messages.
    auto object = g_answers.find(index);
    if (object != g_answers.end()) {
        auto answer = object->second.find(message);
        if (answer != object->second.end()) return answer->second;
    }
    return OB_SquareNotify(index, message, wparam, lparam);
}

// Many tests pass a running number as x, which then tells the objects apart after slots have moved
// or emptied.
VadObject *add(int x = 0, int y = 0, int width = 10, int height = 10, ObjectNotify notify = scriptedNotify) {
    return recobj::addWith(x, y, width, height, notify);
}

// Lists the x of each slot up to the count, -1 for an empty one. It also checks that each object's
// own index matches its slot, so a move that does not renumber the objects fails here.
std::vector<int> xs() {
    std::vector<int> out;
    for (int16_t i = 0; i < OB_HowManyObjects(); ++i) {
        const VadObject *o = OB_Get_Pointer(i);
        out.push_back(o == nullptr ? -1 : o->x);
        if (o != nullptr) {
            EXPECT_EQ(o->index, i);
        }
    }
    return out;
}

class Scripted : public ObjectTable {
  protected:
    void SetUp() override {
        ObjectTable::SetUp();
        g_answers.clear();
        g_seen.clear();
    }
};

} // namespace

TEST_F(ObjectTable, CapacityAndHeap) {
    for (int i = 0; i < OB_MAX_OBJECTS; ++i) ASSERT_NE(add(i), nullptr);
    srvtest::CaptureFd out(1);
    int16_t index = 0;
    VadObject *over = OB_LoadObj(sizeof(VadObject), &index);
    VadObject *again = OB_LoadObj(sizeof(VadObject), &index);
    EXPECT_EQ(out.finish(), "Maximum number of objects (10000) reached !");
    // Loads beyond the table still return a record. Both get memory and count in ovrObjCnt, while
    // the object count stays at 10000. The index 10000 is one past the last slot, and the message
    // is printed once for the two loads.
    ASSERT_NE(over, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(over->index, 10000);
    EXPECT_EQ(ovrObjCnt, 2u);
    EXPECT_EQ(OB_HowManyObjects(), 10000);
    EXPECT_EQ(OB_Get_Pointer(9999)->x, 9999);
    // The rectangle refuses a record the table does not hold.
    const int16_t box[4] = {0, 0, 1, 1};
    EXPECT_EQ(RC_createRectangle(box, 1, 2), nullptr);
    OB_DeleteAllObjects();
    EXPECT_EQ(ovrObjCnt, 0u);
    // A full heap 1.
    for (size_t block = 65536; block >= 4; block /= 2)
        while (MU_alloc(block) != nullptr) {
        }
    // Each block size from 65536 down to 4 was requested until refused, so not even 4 bytes are
    // left for the next load.
    srvtest::CaptureFd full(1);
    // Starts at 5 so that the 0 expected below shows that a failed load writes the index.
    index = 5;
    EXPECT_EQ(OB_LoadObj(sizeof(VadObject), &index), nullptr);
    EXPECT_EQ(full.finish(), "OB_LoadObj(), out of memory in heap1!\n size: " + std::to_string(sizeof(VadObject)) + "\n");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(RC_createRectangle(box, 1, 2), nullptr);
    MU_init();
}

TEST_F(ObjectTable, Deletion) {
    for (int i = 0; i < 5; ++i) add(i);
    // A middle object leaves its slot empty and the count as it was.
    OB_Delete_Object(2);
    // The count is one past the highest slot in use, not the number of living objects.
    EXPECT_EQ(OB_HowManyObjects(), 5);
    EXPECT_EQ(OB_Get_Pointer(2), nullptr);
    EXPECT_EQ(OB_SendMessage(2, 200, 0, 0), -10);
    EXPECT_EQ(OB_Get_Pointer(4)->x, 4);
    // The last one takes the empty slots before it along.
    OB_Delete_Object(3);
    EXPECT_EQ(OB_HowManyObjects(), 5);
    OB_Delete_Object(4);
    // Slots 2 and 3 were already empty, so dropping object 4 takes the count from 5 to 2, right
    // behind object 1.
    EXPECT_EQ(OB_HowManyObjects(), 2);
    // The heap rewinds only for the object just dropped at the end.
    const uint32_t before = MU_getMyHeapSize();
    int16_t index = 0;
    OB_LoadObj(64, &index);
    EXPECT_GT(MU_getMyHeapSize(), before);
    // The delete comes first: the rewind applies to an object that has already left the end of the
    // table.
    OB_Delete_Object(index);
    OB_restoreMemFromDeletedObject(index);
    EXPECT_EQ(MU_getMyHeapSize(), before);
    // Deleting all reaches every object, however the count falls.
    for (int i = 0; i < 6; ++i) add(10 + i);
    // Drops the messages logged so far, so that the 8 below counts only what the deletion sends:
    // one message each for the 2 objects left and the 6 just added.
    g_seen.clear();
    OB_DeleteAllObjects();
    EXPECT_EQ(g_seen.size(), 8u);
    EXPECT_EQ(OB_HowManyObjects(), 0);
    // Reads the array itself, beyond the count of 0, so that a pointer left behind in a slot would
    // show.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Objects[i], nullptr) << i;
    // A cut back empties the slots above the new count.
    for (int i = 0; i < 5; ++i) add(i);
    OB_setHowManyObjects(2);
    EXPECT_EQ(OB_HowManyObjects(), 2);
    EXPECT_EQ(Objects[2], nullptr);
    EXPECT_EQ(Objects[4], nullptr);
}

TEST_F(ObjectTable, MoveToBack) {
    for (int i = 0; i < 5; ++i) add(i);
    // Takes two objects from slot 3 and puts them at slot 0. Those in slots 0 to 2 move up by two,
    // so 0,1,2,3,4 becomes 3,4,0,1,2.
    OB_MoveObjectsToBack(0, 3, 2);
    EXPECT_EQ(xs(), (std::vector<int>{3, 4, 0, 1, 2}));
    OB_MoveObjectsToBack(2, 1, 2); // destination not below source: nothing
    // A count of 0 moves nothing either.
    OB_MoveObjectsToBack(0, 1, 0);
    EXPECT_EQ(xs(), (std::vector<int>{3, 4, 0, 1, 2}));
}

TEST_F(Scripted, SendMessage) {
    EXPECT_EQ(OB_SendMessage(0, 200, 0, 0), -10);
    EXPECT_EQ(OB_SendMessage(-1, 200, 0, 0), -10);
    add(0, 0, 10, 10, nullptr);
    // An object without a notify function answers -1, which differs from the -10 for a slot
    // without an object.
    EXPECT_EQ(OB_SendMessage(0, 200, 0, 0), -1);
    // A notify function that sends on sees CurrentObject at -1 after it.
    static int16_t during = 0, after = 0;
    // The lambda has to convert to a plain function pointer and so cannot capture; the two results
    // go through statics. Message 1 makes object 1 send to object 2 while its own call is still
    // running.
    add(0, 0, 10, 10, [](int16_t index, uint32_t message, intptr_t, intptr_t) -> int32_t {
        during = CurrentObject;
        if (message == 1) {
            OB_SendMessage(2, 200, 0, 0);
            after = CurrentObject;
        }
        return index;
    });
    add();
    EXPECT_EQ(OB_SendMessage(1, 1, 0, 0), 1);
    EXPECT_EQ(during, 1);
    EXPECT_EQ(after, -1);
    EXPECT_EQ(CurrentObject, -1);
}

TEST_F(Scripted, DefaultHandler) {
    // With this object in slot 0 the tested one has index 1, and deleting it at the end leaves a
    // count of 1.
    add();
    VadObject *object = add();
    // Message 243 answers with the low 16 bits: 0x12345 gives 0x2345.
    object->groupIndex = 0x12345;
    struct Row {
        uint32_t message;
        int32_t answer;
    } rows[] = {{200, 1}, {201, 1}, {204, 1}, {208, -1}, {209, 0}, {210, 0}, {211, 0}, {214, 1}, {215, -1},
                {216, -1}, {217, -1}, {218, 0}, {219, 0}, {220, 0}, {223, 0}, {224, 0}, {225, 0}, {230, 0},
                {231, 0}, {232, 0}, {233, 0}, {234, -1}, {235, 0}, {236, 0}, {238, 1}, {239, 0}, {242, 0},
                {243, 0x2345}, {255, 0}, {401, 0}, {402, 0}, {403, 0}, {199, 0}, {244, 0}, {212, 0}};
    for (const Row &row : rows) EXPECT_EQ(OB_SquareNotify(1, row.message, 0, 0), row.answer) << row.message;
    // The low 16 bits are now 0xFFFF, which reads as -1 in a signed 16-bit number.
    object->groupIndex = 65535;
    EXPECT_EQ(OB_SquareNotify(1, 243, 0, 0), -1);
    // These messages change the object and therefore follow the table of plain answers: 205 gives
    // it the focus, 202 takes it away, and 203 deletes it, so it has to be last.
    EXPECT_EQ(OB_SquareNotify(1, 205, 0, 0), 1);
    EXPECT_EQ(object->focus, 1);
    EXPECT_EQ(ActualFocus, 1);
    EXPECT_EQ(OB_SquareNotify(1, 202, 0, 0), 1);
    EXPECT_EQ(object->focus, 0);
    EXPECT_EQ(OB_SquareNotify(1, 203, 0, 0), 1);
    EXPECT_EQ(OB_Get_Pointer(1), nullptr);
    EXPECT_EQ(OB_HowManyObjects(), 1);
}

TEST_F(Scripted, FocusOrder) {
    Pevrix.show_selection = 1;
    // Ranks 5, 2, 9, -1, 2: ties go to the lowest index.
    const int ranks[] = {5, 2, 9, -1, 2};
    for (int i = 0; i < 5; ++i) {
        add(i);
        // The answer to 208 is the rank in the focus order, the answer to 223 tells whether the
        // object can be selected. Object 3 has neither.
        g_answers[i][208] = ranks[i];
        g_answers[i][223] = i == 3 ? 0 : 1;
    }
    // The first focus goes by index, not by rank: 1 finds object 0 from the front, 0 finds object
    // 4 from the back, although object 1 has a lower rank than object 0.
    EXPECT_EQ(OB_setFirstObjectInFocus(1), 0);
    EXPECT_EQ(ActualFocus, 0);
    EXPECT_EQ(OB_setFirstObjectInFocus(0), 4);
    EXPECT_EQ(ActualFocus, 4);
    ActualFocus = 2; // rank 9
    // No rank lies above 9, so the search wraps to the lowest, 2. Objects 1 and 4 share it and the
    // lower index wins.
    OB_setNextObjectInFocus();
    EXPECT_EQ(ActualFocus, 1); // wraps to rank 2
    OB_setPreviousObjectInFocus();
    EXPECT_EQ(ActualFocus, 2); // rank 9, the largest
    OB_setPreviousObjectInFocus();
    EXPECT_EQ(ActualFocus, 0); // rank 5
    // 206 and 207 through the default handler.
    g_seen.clear();
    // 206 moves on to the next rank, from 5 to 9, and 207 below moves back from 9 to 5.
    OB_SendMessage(0, 206, 0, 0);
    EXPECT_EQ(ActualFocus, 2);
    // Entry 0 is the 206 itself, so entry 1 is the first message the default handler sent in turn.
    EXPECT_EQ(g_seen[1], "0:200");
    OB_SendMessage(2, 207, 0, 0);
    EXPECT_EQ(ActualFocus, 0);
    EXPECT_EQ(Objects[0]->focus, 1);
    // Without focus order the focus is gone.
    for (int i = 0; i < 5; ++i) g_answers[i][208] = -1;
    EXPECT_EQ(OB_setNextObjectInFocus(), -10);
    EXPECT_EQ(ActualFocus, -1);
    OB_setPreviousObjectInFocus();
    EXPECT_EQ(ActualFocus, -1);
    // Focus handling off.
    Pevrix.show_selection = 0;
    // A leftover focus, so that the -1 below shows that the call clears it.
    ActualFocus = 3;
    OB_setFirstObjectInFocus(1);
    EXPECT_EQ(ActualFocus, -1);
}

TEST_F(Scripted, ModalForeground) {
    Pevrix.show_selection = 1;
    for (int i = 0; i < 4; ++i) {
        add(i);
        // Each object calls itself selectable, so a 0 from OB_IsSelectable below comes from the
        // modal foreground alone.
        g_answers[i][223] = 1;
    }
    frgndElements = 2;
    ActualFocus = 1;
    g_seen.clear();
    // With frgndElements at 2, objects 0 and 1 become background. Object 1 held the focus and is
    // told with 255, then the focus passes to object 2, the first of the foreground.
    OB_setModalForegroundVad(1);
    EXPECT_EQ(g_seen.front(), "1:255");
    EXPECT_EQ(ActualFocus, 2);
    EXPECT_EQ(OB_GetFirstObject(), 2);
    EXPECT_EQ(OB_isEnabled(1), 0);
    EXPECT_EQ(OB_isEnabled(2), 1);
    EXPECT_EQ(OB_IsSelectable(1), 0);
    EXPECT_EQ(OB_IsSelectable(3), 1);
    g_seen.clear();
    OB_setModalForegroundVad(1);
    EXPECT_TRUE(g_seen.empty());
    OB_setModalForegroundVad(0);
    // Switching off brings back the focus held before, object 1.
    EXPECT_EQ(ActualFocus, 1);
    EXPECT_EQ(OB_isEnabled(1), 1);
}

TEST_F(Scripted, HitTest) {
    add(0, 0, 100, 100);
    add(10, 10, 10, 10);
    add(50, 50, 10, 10);
    g_answers[0][223] = 1;
    g_answers[1][223] = 1;
    g_answers[2][223] = 0;
    EXPECT_EQ(OB_getSelectableObjectWithCoord(20, 20), 1); // right and bottom edge included
    const int16_t edge[2] = {20, 20};
    // The mouse checks leave the far edge out: object 1 starts at 10 and is 10 wide, so 19 is
    // inside and 20 is not, unlike in the search above.
    EXPECT_EQ(OB_checkMouseDnCoordinates(Objects[1], edge), 0);
    const int16_t inside[2] = {19, 19};
    EXPECT_EQ(OB_checkMouseUpCoordinates(Objects[1], inside), 1);
    EXPECT_EQ(OB_getSelectableObjectWithCoord(55, 55), 0); // not selectable: the one below
    EXPECT_EQ(OB_getSelectableObjectWithCoord(0, 0), 0);   // the first object is tested
    EXPECT_EQ(OB_getSelectableObjectWithCoord(200, 0), -1);
    OB_Delete_Object(1);
    // The point lies in object 0, but the search runs from the highest index down and ends at the
    // empty slot 1.
    EXPECT_EQ(OB_getSelectableObjectWithCoord(5, 5), -1); // an empty slot on the way
    // The modal object decides alone.
    ActualModal = 2;
    static int16_t seenX = 0, seenY = 0;
    g_answers.clear();
    // Message 239 carries the point as two 16-bit numbers behind lparam, x first. The answer 1
    // means hit, here only for x 7.
    Objects[2]->notify = [](int16_t, uint32_t message, intptr_t, intptr_t lparam) -> int32_t {
        if (message != 239) return 0;
        const auto *point = reinterpret_cast<const int16_t *>(lparam);
        seenX = point[0];
        seenY = point[1];
        return point[0] == 7 ? 1 : 0;
    };
    EXPECT_EQ(OB_getSelectableObjectWithCoord(7, 8), 2);
    EXPECT_EQ(seenY, 8);
    // Object 0 also covers this point, yet it is not asked once the modal object has said no.
    EXPECT_EQ(OB_getSelectableObjectWithCoord(6, 8), -1);
    EXPECT_EQ(seenX, 6);
    OB_resetModal();
}

TEST_F(Scripted, DialogFit) {
    static double factors[2];
    // Message 234 hands over two doubles, the factors for x and y. They are copied out to be
    // checked after the call.
    auto resized = [](int16_t index, uint32_t message, intptr_t w, intptr_t lparam) -> int32_t {
        if (message == 234) {
            std::memcpy(factors, reinterpret_cast<const double *>(lparam), sizeof factors);
            return 0;
        }
        return OB_SquareNotify(index, message, w, lparam);
    };
    add(5, 5, 5, 5, resized);
    // Objects from index 1 on belong to the dialog, so object 0 keeps its place below.
    DLG_nObjects = 1;
    add(100, 50, 400, 100, resized);
    loadingLayerVad = 255;
    G_SetSize(640, 480);
    dlg_width = 800;
    dlg_height = 400;
    OB_checkObjectsSize();
    // 640 / 800 = 0.8 across. The height of 400 fits into 480 and keeps 1.0, so the dialog is not
    // enlarged. Object 1 goes from x 100 to 80 and from width 400 to 320.
    EXPECT_EQ(factors[0], 0.8);
    EXPECT_EQ(factors[1], 1.0);
    EXPECT_EQ(Objects[1]->x, 80);
    EXPECT_EQ(Objects[1]->width, 320);
    EXPECT_EQ(Objects[1]->y, 50);
    EXPECT_EQ(Objects[0]->x, 5);
    // The keypad moves to the edge when it would stick out.
    vm_openDialogBoxRequired = 102;
    keypadCoord[0] = 500;
    keypadCoord[1] = 0;
    dlg_width = 200;
    OB_checkObjectsSize();
    // 500 + 200 passes the width of 640, so the objects shift left by the whole 500: 80 - 500 =
    // -420.
    EXPECT_EQ(Objects[1]->x, -420);
    // Only while a dialog is read.
    loadingLayerVad = 0;
    OB_checkObjectsSize();
    EXPECT_EQ(Objects[1]->x, -420);
}

TEST_F(ObjectTable, DialogOffsets) {
    int16_t x = 3, y = 4;
    OB_setOffsets(&x, &y);
    EXPECT_EQ(x, 3);
    // The keypad centred without stretch.
    vm_openDialogBoxRequired = 102;
    VAD_setFactor(0, 2.0f);
    G_SetSize(800, 600);
    keypad_width = 200;
    keypad_height = 700;
    OB_setOffsets(&x, &y);
    // (800 - 200) / 2 = 300 is added to x. The keypad's 700 is higher than the 600 of the screen,
    // so y gets no offset.
    EXPECT_EQ(x, 303);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(dlg_x, 300);
    // At its position, scaled.
    keypadCoord[0] = 10;
    keypadCoord[1] = 20;
    x = y = 0;
    OB_setOffsets(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 40);
    // The message box at its position, scaled.
    ASSERT_EQ(VM_openMBox("MBox.vad", 7, 9, 0), 1);
    x = y = 1;
    OB_setOffsets(&x, &y);
    // 1 + 7 * 2 = 15, and likewise 1 + 9 * 2 = 19 for y.
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 19);
    EXPECT_EQ(dlg_y, 18);
    // None while a container-init page loads.
    CO_setITQloading(1);
    x = y = 1;
    OB_setOffsets(&x, &y);
    EXPECT_EQ(x, 1);
    CO_setITQloading(0);
    VAD_setFactor(0, 1.0f);
}

TEST_F(ObjectTable, NotDrawableFrame) {
    rastertest::Canvas canvas(64, 48);
    // Covers x -5 to 14 and y 10 to 59, so its left and bottom edges lie off the 64 by 48 canvas.
    add(-5, 10, 20, 50);
    OB_NotDrawable(0);
    const Color red = 0x00FF0000;
    // Top edge x 0..14 at y 10; right edge x 14, y 10..47; no left, no bottom.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool frame = (y == 10 && x <= 14) || (x == 14 && y >= 10);
            EXPECT_EQ(canvas.at(x, y), frame ? red : rastertest::kFill) << x << "," << y;
        }
    // A negative width, then an index without an object: both calls only have to return.
    add(0, 0, -1, 5);
    OB_NotDrawable(1);
    OB_NotDrawable(7);
}

TEST_F(ObjectTable, Selection) {
    rastertest::Canvas canvas(32, 32);
    add(5, 5, 4, 4);
    Pevrix.show_selection = 1;
    Pevrix.full_redraw = 0;
    OB_drawSelection(0, 0);
    EXPECT_EQ(canvas.at(4, 4), rastertest::kFill);
    Pevrix.full_redraw = 1;
    OB_drawSelection(0, 0);
    // The selection frame runs one pixel outside the object, which covers 5 to 8: at 4 and at 9.
    // The object's own pixels stay as they were.
    EXPECT_EQ(canvas.at(4, 4), 0u);
    EXPECT_EQ(canvas.at(4, 9), 0u);
    EXPECT_EQ(canvas.at(5, 5), rastertest::kFill);
}
