// The editor's view of the loaded page: selection and indexed values,
// grid and groups, page saving with its bytes, round trips through the real
// reader, left-to-right numbering, and the objects to resend after an edit.
// Pages are written by the VAD writer, read by the real reader with the
// painters built so far.
#include "editor/webeditor/webeditor_vm.h"

#include "editor/base/ramdisk.h"
#include "editor/graphics/degrade.h"
#include "editor/graphics/graphicp.h"
#include "editor/graphics/line.h"
#include "editor/graphics/rectangle.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/graphics/painter_test_util.h"
#include "editor/runtime/viewmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using lvltest::fakeFile;
using lvltest::fakeHasFile;
using lvltest::hexOf;

namespace {

// Read before any test loads a page: the counter as the library starts.
const int32_t kGroupCounterAtStart = VM_groupIndexCounter;

// A value with an index (-1: none).
struct IVal {
    int type;
    const char *text;
    int index = -1;
};
// One repaint record. The defaults let a row name only a kind and a source; a left value with no
// text then means that writeCond ignores right, even though right is preset to "1".
struct IRep {
    int kind;
    IVal source;
    IVal left = {0, nullptr}; // a single comparison of left and right when left.text is set
    IVal right = {VT_STRING, "1"};
};
// One action record: what is written where, with which parameters and under which condition.
// Members are filled by position in braces, so a new one belongs at the end; elsewhere it would
// shift the values of the rows below.
struct IAct {
    int kind;
    IVal destination;
    IVal source;
    std::vector<IVal> params = {};
    IVal left = {0, nullptr};
    IVal right = {VT_STRING, "1"};
};
// One painter of a test page, written by writeIPainter. The tests fill it by position up to the
// repaints and set the start point by name, so the order of the members is part of their meaning.
struct IPainter {
    int type; // 3 button, 4 bar graph, 6 event, 9 file viewer, 15 drop-down list
    int x = 0, y = 0, width = 20, height = 10;
    int group = 0; // painters with the same non-zero number stand in one frame
    std::vector<IAct> actions = {};
    std::vector<IRep> repaints = {};
    int startX = 0, startY = 0; // a line's start point
};

// Writes the condition that closes each action and each repaint. Without a left text only the
// header goes out and no operands follow; otherwise the header is followed by one comparison that
// carries both indexes, -1 for a side without one.
void writeCond(const IVal &left, const IVal &right) {
    if (left.text == nullptr) {
        writeConditionHeader(CO_LOGIC_ALWAYS);
        return;
    }
    writeConditionHeader(0);
    writeConditionWithIndexes(1, left.type, left.text, right.type, right.text, left.index, right.index);
}

// Writes one complete painter record: settings, header, actions, repaints, closing number. The
// order and the counts are the format itself: each count is taken from the vector whose records
// follow it, so a value added or dropped here would put the reader out of step for the rest of the
// page.
void writeIPainter(const IPainter &p) {
    VadObject attributes;
    // Clears the whole struct first, because only four fields are set below and the others would
    // otherwise be indeterminate when the settings are written.
    std::memset(&attributes, 0, sizeof attributes);
    attributes.fillColor = ptest::F;
    attributes.lineColor = ptest::L;
    attributes.flags = OB_FLAG_FILLED;
    attributes.lineWidth = 1;
    CODESYSTEQWRITER_writeGlobalSettings(&attributes);
    writePainterHeader(p.type, 22, p.x, p.y, p.width, p.height);
    writeMultibyte(5);
    writeMultibyte(0);
    writeMultibyte(static_cast<int>(p.actions.size()));
    for (const IAct &a : p.actions) {
        writeActionHeader(a.kind, VadDest{a.destination.text, a.destination.type, a.destination.index},
                          VadSource{a.source.text, a.source.type, a.source.index}, 1);
        // The number of parameters stands between the action's header and its condition, and is
        // written even when it is 0.
        writeMultibyte(static_cast<int>(a.params.size()));
        for (const IVal &v : a.params) {
            VadInfo info;
            // Cleared like the attributes above, so that the fields of VadInfo not set here hold
            // zero and the page bytes can be repeated.
            std::memset(&info, 0, sizeof info);
            info.type = static_cast<uint8_t>(v.type);
            info.index = static_cast<int16_t>(v.index);
            // The cast only fits the type of the field. The text is often a string literal, so
            // nothing may write through this pointer.
            info.value.text = const_cast<char *>(v.text);
            writeInfo(&info);
        }
        writeCond(a.left, a.right);
    }
    writeMultibyte(static_cast<int>(p.repaints.size()));
    for (const IRep &r : p.repaints) {
        writeRepaintHeader(r.kind, r.source.type, r.source.text, r.source.index);
        writeCond(r.left, r.right);
    }
    writeMultibyte(0);
    // Only type 2 has this pair, and it comes after the ordinary body. The other types ignore
    // startX and startY.
    if (p.type == 2) writePair(p.startX, p.startY);
}

// What the test painters carry: a write and a repaint, so that every body
// has records.
IPainter plain(int type, int x, int group = 0) {
    // The fixed values are y 5, width 20 and height 10. Tests rely on them: a group moved by -7 is
    // expected at y -2, and the snapshot test expects width 20.
    return IPainter{type, x, 5, 20, 10, group, {IAct{2, {VT_CO, "d"}, {VT_STRING, "v"}}},
                    {IRep{1, {VT_CO, "shown"}}}};
}

// A notify function that takes no part in the editor: the object answers
// neither 242 nor 236.
int32_t bystanderNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    return OB_SquareNotify(index, message, wparam, lparam);
}

// A kind whose save the VAD writer refuses (its type is no number the page
// form holds).
int refusedType(const VadObject *) { return -5; }
int32_t refusedNotify(int16_t index, uint32_t message, intptr_t wparam, intptr_t lparam) {
    // Answers the save message by handing wparam and the object on to the painter save. The type
    // comes from refusedType, which is registered with this notify in the test that needs it, so
    // the -5 reaches the writer during an ordinary page save.
    if (message == 236) return MP_saveMPainter(wparam, OB_Get_Pointer(index));
    return OB_SquareNotify(index, message, wparam, lparam);
}

// Fixture for tests that load a page and then look at the editor's globals. page() writes and
// loads, obj(i) gives the object at a table index and part(i) its painter part, which holds
// coordinates of its own beside those of the object.
class EditorView : public ptest::PainterTest {
  protected:
    void SetUp() override {
        PainterTest::SetUp();
        // Selection, dialog slots and grid are globals that outlive a test, so they are brought to
        // a known state here and the selection and slots are cleared again in TearDown.
        VM_clearSelection();
        VM_clearConfigDlgInfo();
        setGrid = 10;
        // The old screen size is kept before it is overwritten, so that TearDown can give it back
        // to tests outside this fixture.
        savedWidth_ = g_screenWidth;
        savedHeight_ = g_screenHeight;
        g_screenWidth = 1024;
        g_screenHeight = 768;
    }
    void TearDown() override {
        g_screenWidth = savedWidth_;
        g_screenHeight = savedHeight_;
        // Selection and slots point into the loaded page, so they are dropped before the base
        // class takes its own state down.
        VM_clearSelection();
        VM_clearConfigDlgInfo();
        PainterTest::TearDown();
    }
    // Writes the painters as "t.vad" and loads it into a cleared view.
    void page(const std::vector<IPainter> &painters, const char *name = "t.vad") {
        // An ASSERT that fails in this helper ends the helper, not the test that called it; the
        // test's later checks then run on whatever was loaded.
        beginPage(name);
        int open = 0;
        for (const IPainter &p : painters) {
            // The old frame is closed before a new one opens, so frames never nest. Groups 0, 1,
            // 1, 2 give: begin before the second painter, end and begin before the fourth, end
            // after the loop. Groups 1, 0, 1 give two separate frames, hence two groups.
            if (p.group != open && open != 0) CODESYSTEQWRITER_emitEndVadGroup();
            if (p.group != open && p.group != 0) CODESYSTEQWRITER_emitBeginVadGroup();
            open = p.group;
            writeIPainter(p);
        }
        // The loop closes a frame only when the next painter differs, so a group that reaches to
        // the last painter is closed here.
        if (open != 0) CODESYSTEQWRITER_emitEndVadGroup();
        ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
        // Standard output is caught during the load and shown only if a check fails. It is
        // finished before the first ASSERT, so that the text is at hand for the message.
        srvtest::CaptureFd capture(1);
        const int answer = VM_loadVadFile(name, 1, 0);
        const std::string out = capture.finish();
        // The loader answers 0 for success, unlike the writer's calls above, which answer 1.
        ASSERT_EQ(answer, 0) << out;
        ASSERT_EQ(OB_HowManyObjects(), static_cast<int>(painters.size())) << out;
    }
    // Opens the page file and writes its header (800 x 480).
    static void beginPage(const char *name) {
        ASSERT_EQ(CODESYSTEQWRITER_openVad(name), 1);
        VadHeader header;
        CODESYSTEQWRITER_clearVadHeader(&header);
        header.width = 800;
        header.height = 480;
        CODESYSTEQWRITER_emitVadHeader(&header);
    }
    // An object of the table that is no painter of the editor.
    static int addBystander(int32_t group, int x) {
        // Takes a free place in the object table and fills it by hand. Group and notify are what
        // the tests need: the object can belong to a real group and still be no painter. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        int16_t index = -1;
        VadObject *o = OB_LoadObj(sizeof(VadObject), &index);
        EXPECT_NE(o, nullptr);
        o->index = index;
        o->notify = bystanderNotify;
        o->groupIndex = group;
        o->x = static_cast<int16_t>(x);
        return index;
    }
    static VadObject *obj(int i) { return OB_Get_Pointer(static_cast<int16_t>(i)); }
    static MPainter *part(int i) { return VM_painterOf(obj(i)); }
    // A null text becomes "(null)", because a std::string must not be built from a null pointer;
    // an unset slot then fails a comparison in readable form.
    static std::string text(const VadInfo &info) { return info.value.text != nullptr ? info.value.text : "(null)"; }

    int32_t savedWidth_ = 0, savedHeight_ = 0;
};

// --- Selection and indexed values ---------------------------------------------------------------

TEST_F(EditorView, SelectionNamesTheConfigurationDialog) {
    // The two lengths stand on either side of the limit: a name of 255 characters is taken whole
    // and gets its ending, one of 256 gives no dialog name at all instead of a cut one.
    const std::string long256(256, 'd'), long255(255, 'e');
    page({IPainter{6, 0, 0, 20, 10, 0, {}, {IRep{93, {VT_STRING, "dlgA"}}, IRep{1, {VT_CO, "x"}}, IRep{93, {VT_STRING, "dlgB"}}}},
          IPainter{6, 0, 0, 20, 10, 0, {}, {IRep{93, {VT_STRING, long256.c_str()}}}},
          IPainter{6, 0, 0, 20, 10, 0, {}, {IRep{93, {VT_STRING, long255.c_str()}}}}});
    struct Row {
        int index;
        std::string dialog;
    };
    // The order of the rows matters. Row 0 has two repaints of kind 93 and the later one wins; row
    // 1 follows directly and expects an empty name, so a name left over from row 0 would be
    // noticed.
    for (const Row &row : {Row{0, "dlgB.vad"}, Row{1, ""}, Row{2, long255 + ".vad"}}) {
        EXPECT_EQ(VM_selectObjectInstance(row.index), 1);
        EXPECT_EQ(DS_obj, row.index);
        EXPECT_EQ(DS_pObj, obj(row.index));
        EXPECT_EQ(DS_pMPObj, part(row.index));
        EXPECT_EQ(std::string(DS_configDlgName), row.dialog);
    }
}

TEST_F(EditorView, IndexedValuesArePublishedInOrder) {
    // Index 64 is used twice on purpose, by the action's destination and by the first repaint's
    // source, to show which of them ends up in the slot. The other indexes cover a source, a
    // parameter and both sides of a condition, and 400 lies past the table.
    const IPainter p{6, 0, 0, 20, 10, 0,
                     {IAct{2, {VT_CO, "adst", 64}, {VT_CO, "asrc", 65}, {IVal{VT_CO, "par", 66}},
                           {VT_PPO, "aleft", 67}, {VT_STRING, "1"}}},
                     {IRep{1, {VT_CO, "rsrc", 64}, {VT_CO, "rleft", 70}, {VT_STRING, "9", 71}},
                      IRep{1, {VT_CO, "far", 400}}}};
    page({p});
    // Slot 5 is filled by hand and no value of the painter has index 5, so its text can survive
    // only if the selection leaves unnamed slots alone.
    DS_configDlgInfo[5].value.text = const_cast<char *>("kept");
    EXPECT_EQ(VM_selectObjectForEditor(0), 1);
    // The part is needed for a comparison of pointers, not of texts: the slot must hold the
    // address of the painter's own text. Slots therefore lose their meaning when the page goes.
    MPainter *mp = part(0);
    // Actions come after repaints: slot 64 is the action's destination.
    EXPECT_EQ(DS_configDlgInfo[64].value.text, mp->actions[0].destination.value.text);
    EXPECT_EQ(text(DS_configDlgInfo[64]), "adst");
    EXPECT_EQ(text(DS_configDlgInfo[65]), "asrc");
    EXPECT_EQ(text(DS_configDlgInfo[66]), "par");
    EXPECT_EQ(text(DS_configDlgInfo[67]), "aleft");
    EXPECT_EQ(DS_configDlgInfo[67].type, VT_PPO);
    EXPECT_EQ(text(DS_configDlgInfo[70]), "rleft");
    EXPECT_EQ(text(DS_configDlgInfo[71]), "9");
    EXPECT_EQ(text(DS_configDlgInfo[5]), "kept") << "slots the painter does not name keep their value";
    // An index past the table is no slot, and writing it changes nothing.
    VM_setAllIndexedVarsToThis(400, "x");
    EXPECT_STREQ(mp->repaints[1].source.value.text, "far");
}

TEST_F(EditorView, WritingBackReachesEveryValueOfTheIndexInTheSelectedPainterOnly) {
    // Index 131 is given to six of the eight texts; "q" has index 3 and "c" has index 2, and these
    // two must come through unchanged.
    const IPainter p{6, 0, 0, 20, 10, 0,
                     {IAct{2, {VT_CO, "d", 131}, {VT_CO, "s", 131}, {IVal{VT_CO, "p", 131}, IVal{VT_CO, "q", 3}},
                           {VT_CO, "l", 131}, {VT_STRING, "1"}}},
                     {IRep{1, {VT_CO, "r", 131}, {VT_CO, "c", 2}, {VT_STRING, "k", 131}}}};
    // The same painter stands twice on the page. The second copy has the same indexes but is not
    // selected, so it shows that a write does not leave the selected painter.
    page({p, p});
    ASSERT_EQ(VM_selectObjectForEditor(0), 1);
    VM_setAllIndexedVarsToThis(131, "I7");
    // Lists the eight texts in a fixed order: destination, source, two parameters, the action's
    // condition, then the repaint's source and both sides of its condition. operand1 is untyped
    // and may be read as CoCondition here because writeCond wrote a comparison for both.
    const auto values = [](MPainter *mp) {
        const RmaAction &a = mp->actions[0];
        const auto *ac = static_cast<const CoCondition *>(a.condition.operand1);
        const auto *rc = static_cast<const CoCondition *>(mp->repaints[0].condition.operand1);
        return std::vector<std::string>{a.destination.value.text, a.source.value.text, a.params[0].value.text,
                                        a.params[1].value.text, ac->text1, mp->repaints[0].source.value.text,
                                        rc->text1, rc->text2};
    };
    EXPECT_EQ(values(part(0)), (std::vector<std::string>{"I7", "I7", "I7", "q", "I7", "I7", "c", "I7"}));
    EXPECT_EQ(values(part(1)), (std::vector<std::string>{"d", "s", "p", "q", "l", "r", "c", "k"}));
    // A text of 300 characters keeps 255; the slot still points at the value.
    VM_setAllIndexedVarsToThis(131, std::string(300, 'z').c_str());
    EXPECT_EQ(std::string(part(0)->repaints[0].source.value.text), std::string(255, 'z'));
    // Fills the slots again from the selected painter. Several values share index 131 and repaints
    // are walked before actions, so the left text of the action's condition is the last to take
    // the slot; the check below compares addresses.
    VM_findConfigDlgIndexes();
    EXPECT_EQ(DS_configDlgInfo[131].value.text,
              static_cast<CoCondition *>(part(0)->actions[0].condition.operand1)->text1)
        << "the last value of the walk holds the slot";
    // A null text is no new value: the 255 characters from the write before must still be there.
    VM_setAllIndexedVarsToThis(131, nullptr);
    EXPECT_EQ(std::string(part(0)->repaints[0].source.value.text), std::string(255, 'z'));
}

TEST_F(EditorView, ASelectionThatNoPainterTakesLeavesThePreviousOne) {
    page({plain(6, 10), plain(6, 20)});
    // The page has two painters, so this object gets a valid table index. It is refused because of
    // what it is, while 5000, -1 and 400 are refused because no object has that index.
    const int bystander = addBystander(-1, 0);
    ASSERT_EQ(VM_selectObjectForEditor(1), 1);
    for (int index : {bystander, 5000, -1, 400}) {
        EXPECT_EQ(VM_selectObjectForEditor(index), 0) << index;
        EXPECT_EQ(DS_obj, 1);
        EXPECT_EQ(DS_pMPObj, part(1));
    }
    // Clearing the view drops every pointer into the page, not the index.
    VM_ClearView();
    EXPECT_EQ(DS_obj, 1);
    EXPECT_EQ(DS_pObj, nullptr);
    EXPECT_EQ(DS_pMPObj, nullptr);
    // ASSERT stops at the first slot that still has a text, instead of reporting every slot of the
    // table.
    for (const VadInfo &slot : DS_configDlgInfo) ASSERT_EQ(slot.value.text, nullptr);
    // An empty table: nothing is selected.
    VM_selectLastObjectForEditor();
    EXPECT_EQ(DS_obj, 1);
    EXPECT_EQ(DS_pObj, nullptr);
}

TEST_F(EditorView, TheLastObjectOrTheFirstOfItsGroupIsSelected) {
    struct Row {
        std::vector<int> groups;
        int selected;
    };
    // In 0, 1, 1, 1 the last object is 3, but its group starts at 1, so 1 is selected. In 0, 0, 1
    // the last object is alone in its group and is selected itself. In 1, 0, 2, 2 the group of the
    // last object starts at 2.
    for (const Row &row : {Row{{0, 0, 1}, 2}, Row{{0, 1, 1, 1}, 1}, Row{{1, 1, 1}, 0}, Row{{1, 0, 2, 2}, 2}}) {
        std::vector<IPainter> painters;
        for (size_t i = 0; i < row.groups.size(); ++i) painters.push_back(plain(6, 10, row.groups[i]));
        // Neighbouring runs of different groups need frames of their own.
        page(painters);
        VM_selectLastObjectForEditor();
        EXPECT_EQ(DS_obj, row.selected);
    }
}

// --- Grid and groups ---------------------------------------------------------------------------------

TEST_F(EditorView, GridSnap) {
    page({plain(6, 0)});
    struct Row {
        int grid, in, out;
    };
    // With grid 10 the middle goes down: 15 gives 10 and 16 gives 20. Below zero -7 gives 0 while
    // -16 gives -10, so the rounding is not the mirror image of that above zero. Grids 1 and 0
    // leave the position alone, and 0 must not end in a division by zero.
    for (const Row &row : {Row{10, 14, 10}, Row{10, 15, 10}, Row{10, 16, 20}, Row{10, -3, 0}, Row{10, -7, 0},
                           Row{10, -16, -10}, Row{1, 14, 14}, Row{0, 14, 14}, Row{4, 3, 4}}) {
        ASSERT_EQ(VM_selectObjectInstance(0), 1);
        // The grid is a global; the next test gets 10 again from SetUp.
        setGrid = row.grid;
        // The position is set in the painter part and read back from there, because the snap works
        // on the selected part.
        DS_pMPObj->x = static_cast<int16_t>(row.in);
        DS_pMPObj->y = static_cast<int16_t>(row.in);
        setToGridPosition();
        EXPECT_EQ(DS_pMPObj->x, row.out) << row.grid << " " << row.in;
        EXPECT_EQ(DS_pMPObj->y, row.out) << row.grid << " " << row.in;
    }
    VM_clearSelection();
    setToGridPosition(); // nothing selected: nothing happens
}

TEST_F(EditorView, GroupNumbersGrowForTheLibrarysLife) {
    EXPECT_EQ(kGroupCounterAtStart, 10) << "the first group of the library's life is 11";
    page({plain(6, 0), plain(6, 0, 1), plain(6, 0, 1), plain(6, 0), plain(6, 0, 2)});
    // Later expectations are counted from this number. Pages loaded by other tests in the same
    // process have used up numbers already, so only the lower bound 11 is certain.
    const int32_t first = obj(1)->groupIndex;
    EXPECT_GE(first, 11);
    EXPECT_EQ(obj(0)->groupIndex, -1);
    EXPECT_EQ(obj(2)->groupIndex, first);
    EXPECT_EQ(obj(3)->groupIndex, -1);
    // A new frame takes the next number although an object without a group stands between the two;
    // that object gets -1 and uses up no number.
    EXPECT_EQ(obj(4)->groupIndex, first + 1);
    page({plain(6, 0, 1)});
    EXPECT_EQ(obj(0)->groupIndex, first + 2) << "numbers are never reused";
}

TEST_F(EditorView, GroupsMoveTogetherAndSkipWhatIsNoPainter) {
    page({plain(6, 10), plain(6, 30, 1), plain(6, 50, 1), plain(6, 70, 1)});
    const int32_t g = obj(1)->groupIndex;
    // Object and part each hold an x, and both are set to the largest 16-bit value. Adding 5 gives
    // 32772, which wraps to 32772 - 65536 = -32764.
    obj(3)->x = 32767;
    part(3)->x = 32767;
    const int bystander = addBystander(g, 5);
    VM_markAllMembersOfGroupForPropertyChange(g);
    // The first argument is the object that has been moved already: it is left out of the shift,
    // so object 1 stays at 30 while object 2 goes from 50 to 55. The same call for y takes object
    // 2 from 5 to -2.
    VM_correctXPositionOfAllGroupMembers(1, g, 5);
    VM_correctYPositionOfAllGroupMembers(1, g, -7);
    EXPECT_EQ(obj(0)->x, 10);
    EXPECT_EQ(obj(1)->x, 30);
    EXPECT_EQ(part(1)->x, 30);
    EXPECT_EQ(obj(2)->x, 55);
    EXPECT_EQ(part(2)->x, 55);
    EXPECT_EQ(obj(2)->y, -2);
    EXPECT_EQ(part(2)->y, -2);
    EXPECT_EQ(obj(3)->x, -32764) << "16-bit coordinates wrap";
    EXPECT_EQ(part(3)->x, -32764);
    EXPECT_EQ(obj(bystander)->x, 5);
    // After the walk through the group the selection is back on the object given as the first
    // argument.
    EXPECT_EQ(DS_obj, 1);
    // The marks go by group number alone and so reach the bystander too, whereas the shift above
    // left its x at 5.
    for (int i : {1, 2, 3, bystander}) EXPECT_EQ(obj(i)->changeMark, 1) << i;
    EXPECT_EQ(obj(0)->changeMark, 0);
    VM_markAllMembersOfGroupForDeletion(g);
    EXPECT_EQ(obj(2)->deleteMark, 1);
    EXPECT_EQ(obj(0)->deleteMark, 0);
}

TEST_F(EditorView, GroupsScaleFromAReference) {
    struct Row {
        int reference, oldSize, newSize, x, width, wantX, wantWidth;
    };
    // Positions are scaled around the reference and sizes directly. First row: 10 + (30 - 10) *
    // 150 / 100 = 40 and 40 * 150 / 100 = 60. An old size of 0 changes nothing. In the third row
    // 30000 * 1000 and 40 * 1000 both stop at 32767; scaling holds at the limit where moving
    // wraps. The last row halves a negative position.
    for (const Row &row : {Row{10, 100, 150, 30, 40, 40, 60}, Row{10, 0, 150, 30, 40, 30, 40},
                           Row{0, 1, 1000, 30000, 40, 32767, 32767}, Row{0, 4, 2, -30000, 30000, -15000, 15000}}) {
        page({plain(6, 0, 1), plain(6, 0, 1)});
        const int32_t g = obj(0)->groupIndex;
        // Only the object gets the values of the row; its part still has those of the page. That
        // the part matches afterwards shows that the result is worked out from the object and then
        // copied to the part.
        obj(1)->x = static_cast<int16_t>(row.x);
        obj(1)->width = static_cast<int16_t>(row.width);
        obj(1)->y = static_cast<int16_t>(row.x);
        obj(1)->height = static_cast<int16_t>(row.width);
        VM_correctWPositionOfAllGroupMembers(0, g, row.reference, row.oldSize, row.newSize);
        VM_correctHPositionOfAllGroupMembers(0, g, row.reference, row.oldSize, row.newSize);
        EXPECT_EQ(obj(1)->x, row.wantX) << row.oldSize << "->" << row.newSize;
        EXPECT_EQ(obj(1)->width, row.wantWidth);
        EXPECT_EQ(obj(1)->y, row.wantX);
        EXPECT_EQ(obj(1)->height, row.wantWidth);
        // With an old size of 0 nothing is copied, so the part still holds x 0 and width 20 from
        // the page and cannot be compared with the row.
        if (row.oldSize != 0) {
            EXPECT_EQ(part(1)->x, row.wantX);
            EXPECT_EQ(part(1)->width, row.wantWidth);
            EXPECT_EQ(part(1)->height, row.wantWidth);
        }
        EXPECT_EQ(obj(0)->x, 0);
    }
}

TEST_F(EditorView, AGroupsWriteBackSkipsWhatIsNoPainterAndEndsOnTheGivenObject) {
    const IPainter p{6, 0, 0, 20, 10, 1, {}, {IRep{1, {VT_CO, "v", 131}}}};
    page({p, p, p});
    const int32_t g = obj(0)->groupIndex;
    addBystander(g, 0);
    // Object 0 is the one given and keeps its "v", the other painters of the group get the new
    // text. The walk needs each member selected in turn, and at the end the selection must be on
    // object 0 again.
    VM_setAllIndexedVarsOfGroupToThis(0, g, 131, "I7");
    EXPECT_STREQ(part(0)->repaints[0].source.value.text, "v");
    EXPECT_STREQ(part(1)->repaints[0].source.value.text, "I7");
    EXPECT_STREQ(part(2)->repaints[0].source.value.text, "I7");
    EXPECT_EQ(DS_obj, 0);
}

// --- Saving --------------------------------------------------------------------------------------------

constexpr const char *kHeader = "69 10 20 03 00 20 10 0C 00 05 41 72 69 61 6C 16 FF FF FF 05 02 06 00 00 00 03 FF FF "
                                "FF 1E 00 1F 01";
// The bytes that open a group's frame. The tests put expected pages together from the header,
// this, the bytes of single objects, "15" after a group and "23ff" at the end.
constexpr const char *kFrame = "14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

// Brings the spaced capitals of the constants into the form the tests compare with the output of
// hexOf. The character goes through unsigned char because tolower is undefined for negative
// values.
std::string H(const std::string &spaced) {
    std::string out;
    for (char c : spaced)
        if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Expected bytes of one layer entry: 1b, the kind, a zero, the length in one byte, then the name;
// "B.vad" of kind 1 starts 1b 01 00 05. The zero is appended as a character, since a string
// literal would end at it.
std::string layer(const std::string &name, int kind) {
    std::string bytes = "\x1b";
    bytes += static_cast<char>(kind);
    bytes += '\0';
    bytes += static_cast<char>(name.size());
    return hexOf(bytes + name);
}

// Adds to the fixture what the byte comparisons need: a standard page of four painters and the
// bytes of each object on its own, so that a whole page can be predicted from its pieces.
class PageSave : public EditorView {
  protected:
    // P, Q and R (one group), S.
    void pqrs() { page({plain(6, 1), plain(9, 2, 1), plain(3, 3, 1), plain(15, 4)}); }
    // The bytes one object's save writes (without frame).
    std::string objectBytes(int index) {
        const int32_t group = obj(index)->groupIndex;
        // The object is taken out of its group for this one save, because a save of a single group
        // member writes the frame as well. The number is put back before the bytes are looked at.
        obj(index)->groupIndex = -1;
        EXPECT_EQ(VM_saveOnlyOneObject("one.vad", 0, index, -1), 1);
        obj(index)->groupIndex = group;
        const std::string all = hexOf(fakeFile("one.vad"));
        const std::string head = H(kHeader);
        EXPECT_EQ(all.substr(0, head.size()), head);
        EXPECT_EQ(all.substr(all.size() - 4), "23ff");
        // What is left between the header and the four hex digits of the end mark is the object's
        // own record.
        return all.substr(head.size(), all.size() - head.size() - 4);
    }
};

TEST_F(PageSave, HeaderLayersAndEndMark) {
    page({});
    struct Row {
        int mode;
        std::string layers;
    };
    // Mode 2 writes both names, the last argument first and with kind 1; mode 1 writes that one
    // alone. Mode 0 and the unknown mode 7 write none and the save still succeeds.
    for (const Row &row : {Row{2, layer("B.vad", 1) + layer("F.vad", 0)}, Row{1, layer("B.vad", 1)}, Row{0, ""},
                           Row{7, ""}}) {
        EXPECT_EQ(VM_save("s.vad", row.mode, 0, "F.vad", "B.vad"), 1);
        EXPECT_EQ(hexOf(fakeFile("s.vad")), H(kHeader) + row.layers + "23ff") << row.mode;
    }
    EXPECT_EQ(VM_save("s.vad", 2, 1, "F.vad", "B.vad"), 1) << "sorted, with no object";
    EXPECT_EQ(hexOf(fakeFile("s.vad")), H(kHeader) + layer("B.vad", 1) + layer("F.vad", 0) + "23ff");
    // This save takes no layer names as arguments: in mode 1 it uses "Background.vad".
    EXPECT_EQ(VM_saveWithoutOneObject("w.vad", 1, 0, -1), 1);
    EXPECT_EQ(hexOf(fakeFile("w.vad")), H(kHeader) + layer("Background.vad", 1) + "23ff");
}

TEST_F(PageSave, GroupsStandInOneFrame) {
    pqrs();
    // The pieces are taken before any mark is set, and each page below is expected to consist of
    // exactly these bytes.
    const std::string P = objectBytes(0), Q = objectBytes(1), R = objectBytes(2), S = objectBytes(3);
    const std::string frame = H(kFrame), end = "15", mark = "23ff", head = H(kHeader);
    EXPECT_EQ(VM_save("s.vad", 0, 0, "", ""), 1);
    EXPECT_EQ(hexOf(fakeFile("s.vad")), head + P + frame + Q + R + end + S + mark);
    // With a group number the whole group is left out and the object index does not count: index 0
    // is given, yet P is still written.
    EXPECT_EQ(VM_saveWithoutOneObject("w.vad", 0, 0, obj(1)->groupIndex), 1);
    EXPECT_EQ(hexOf(fakeFile("w.vad")), head + P + S + mark);
    EXPECT_EQ(VM_saveOnlyOneObject("o.vad", 0, 0, obj(1)->groupIndex), 1);
    EXPECT_EQ(hexOf(fakeFile("o.vad")), head + frame + Q + R + end + mark);
    // With -1 for the group the index decides, so S at index 3 is left out and the group stays
    // whole in its frame.
    EXPECT_EQ(VM_saveWithoutOneObject("w1.vad", 0, 3, -1), 1);
    EXPECT_EQ(hexOf(fakeFile("w1.vad")), head + P + frame + Q + R + end + mark);
    // Marked for deletion: left out by the whole save and the save without
    // one, still written by the save of only one.
    obj(2)->deleteMark = 1;
    EXPECT_EQ(VM_save("s.vad", 0, 0, "", ""), 1);
    EXPECT_EQ(hexOf(fakeFile("s.vad")), head + P + frame + Q + end + S + mark);
    // Now Q, R and S are marked and P is the one left out. Nothing remains to be written, and the
    // group whose members are all marked must not leave an empty frame.
    obj(3)->deleteMark = 1;
    obj(1)->deleteMark = 1;
    EXPECT_EQ(VM_saveWithoutOneObject("w.vad", 0, 0, -1), 1);
    EXPECT_EQ(hexOf(fakeFile("w.vad")), head + mark);
    // R is asked for alone by index, but it belongs to a group and is therefore written inside a
    // frame. The mark does not keep it out.
    EXPECT_EQ(VM_saveOnlyOneObject("o.vad", 0, 2, -1), 1);
    EXPECT_EQ(hexOf(fakeFile("o.vad")), head + frame + R + end + mark);
    // Objects that are no painter of a savable kind are left out.
    obj(1)->deleteMark = obj(2)->deleteMark = obj(3)->deleteMark = 0;
    addBystander(-1, 0);
    EXPECT_EQ(VM_save("s.vad", 0, 0, "", ""), 1);
    EXPECT_EQ(hexOf(fakeFile("s.vad")), head + P + frame + Q + R + end + S + mark);
}

TEST_F(PageSave, FailuresLeaveNoFileAndAnswer0) {
    pqrs();
    EXPECT_EQ(VM_save(nullptr, 0, 0, "", ""), 0);
    // Holding "x" open for writing is what makes the opening fail in the three saves below. The
    // ASSERT is there because they would prove nothing if the file were not held.
    const int busy = RA_fileOpen("x", "w");
    ASSERT_GE(busy, 32);
    struct Row {
        std::function<int()> save;
        const char *line;
    };
    const std::vector<Row> rows = {
        {[] { return VM_save("x", 0, 0, "", ""); }, "VM_save Error CODESYSTEQWRITER_openVad failed for  [x]! \n"},
        {[] { return VM_saveWithoutOneObject("x", 0, 0, -1); },
         "VM_saveWithoutOneObject Error CODESYSTEQWRITER_openVad failed for  [x]! \n"},
        {[] { return VM_saveOnlyOneObject("x", 0, 0, -1); },
         "VM_saveOnlyOneObject Error CODESYSTEQWRITER_openVad failed for  [x]! \n"},
    };
    for (const Row &row : rows) {
        srvtest::CaptureFd capture(1);
        // The answer is checked while the output is still caught; the text is then searched for
        // the function's own message, since the three differ only in the name at the front.
        EXPECT_EQ(row.save(), 0);
        const std::string out = capture.finish();
        EXPECT_NE(out.find(row.line), std::string::npos) << out;
    }
    RA_fileClose(busy);
    // A record the writer refuses fails the whole page.
    VM_registerSaveKind(refusedNotify, 1, nullptr, refusedType);
    int16_t index = -1;
    // The object goes to the end of the table, behind the four good painters. The writer has thus
    // already taken records when the refusal comes, and the file begun must still be gone
    // afterwards.
    VadObject *o = OB_LoadObj(sizeof(VadObject), &index);
    ASSERT_NE(o, nullptr);
    o->index = index;
    o->notify = refusedNotify;
    o->groupIndex = -1;
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(VM_save("r.vad", 0, 0, "", ""), 0);
    EXPECT_EQ(VM_saveOnlyOneObject("r.vad", 0, index, -1), 0);
    EXPECT_EQ(VM_saveWithoutOneObject("r1.vad", 0, index, -1), 1) << "without it the page is written";
    capture.finish();
    EXPECT_FALSE(fakeHasFile("r.vad"));
    EXPECT_TRUE(fakeHasFile("r1.vad"));
}

// Each savable kind, loaded, saved, loaded and saved again: the same
// records and identical bytes of both saves.
TEST_F(PageSave, PagesReadBackToTheSameObjects) {
    // The box runs from x 40 to 100 and from y 20 to 50, so the start point 100, 20 is its upper
    // right corner. The line runs from right to left, which the box alone could not tell after a
    // reload.
    IPainter line{2, 40, 20, 60, 30, 0, {}, {IRep{1, {VT_CO, "on"}}}};
    line.startX = 100;
    line.startY = 20;
    const std::vector<IPainter> painters = {
        line,
        IPainter{1, 10, 20, 30, 40, 0, {IAct{2, {VT_CO, "r"}, {VT_STRING, "1"}}}, {IRep{1, {VT_CO, "fill"}}}},
        IPainter{3, 5, 6, 70, 30, 0,
                 {IAct{2, {VT_CO, "d", 3}, {VT_STRING, "v"}, {IVal{VT_STRING, "p"}}, {VT_CO, "c", 4}, {VT_STRING, "2"}}},
                 {IRep{1, {VT_STRING, "label"}}, IRep{93, {VT_STRING, "dlg"}}}},
        IPainter{4, 100, 10, 30, 120, 1, {}, {IRep{1, {VT_CO, "level", 7}}}},
        IPainter{6, 0, 0, 30, 30, 1, {IAct{2, {VT_CO, "e"}, {VT_CO, "f"}}}, {}},
        IPainter{9, 200, 50, 100, 80, 0, {}, {IRep{1, {VT_STRING, "file.txt"}}}},
        IPainter{15, 300, 100, 90, 20, 2, {IAct{2, {VT_CO, "sel"}, {VT_STRING, "a;b"}}}, {IRep{1, {VT_CO, "idx"}}}},
    };
    page(painters);
    // Puts everything that must survive into one text per object. The group appears only as yes or
    // no, because each load hands out new numbers; who shares a group is checked separately.
    const auto records = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < OB_HowManyObjects(); ++i) {
            const VadObject *o = obj(i);
            const MPainter *mp = part(i);
            out.push_back(std::to_string(o->x) + "," +
                          std::to_string(o->y) + "," + std::to_string(o->width) + "," + std::to_string(o->height) +
                          " f" + std::to_string(o->flags) + " c" + std::to_string(o->fillColor) + "/" +
                          std::to_string(o->lineColor) + " s" + std::to_string(o->lineStyle) + "/" +
                          std::to_string(o->lineWidth) + " plc" + std::to_string(o->plcId) + " g" +
                          std::to_string(o->groupIndex >= 0) + " a" + std::to_string(mp->nActions) + " r" +
                          std::to_string(mp->nRepaints) + " k" + std::to_string(mp->nFKeys));
            // The cast is valid only for objects whose notify is the line's, so the start and end
            // points are added only for those.
            if (o->notify == LN_notify) {
                const auto *l = reinterpret_cast<const LinePainter *>(o);
                out.back() += " line " + std::to_string(l->startX) + "," + std::to_string(l->startY) + "-" +
                              std::to_string(l->endX) + "," + std::to_string(l->endY);
            }
        }
        return out;
    };
    const std::vector<std::string> first = records();
    // The notify function tells which kind of painter an object is. It is copied now, because the
    // load below replaces the objects.
    std::vector<ObjectNotify> kinds;
    for (int i = 0; i < OB_HowManyObjects(); ++i) kinds.push_back(obj(i)->notify);
    ASSERT_EQ(VM_save("a.vad", 0, 0, "", ""), 1);
    ASSERT_EQ(VM_loadVadFile("a.vad", 1, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), static_cast<int>(painters.size()));
    EXPECT_EQ(records(), first);
    for (int i = 0; i < OB_HowManyObjects(); ++i) EXPECT_EQ(obj(i)->notify, kinds[i]) << i;
    EXPECT_EQ(obj(0)->notify, LN_notify);
    EXPECT_EQ(obj(1)->notify, rectangleNotify);
    // The two painters written with group 1 must still be together, and the drop-down list with
    // group 2 apart from them, whatever the new numbers are.
    EXPECT_EQ(obj(3)->groupIndex, obj(4)->groupIndex);
    EXPECT_NE(obj(3)->groupIndex, obj(6)->groupIndex);
    ASSERT_EQ(VM_save("b.vad", 0, 0, "", ""), 1);
    EXPECT_EQ(hexOf(fakeFile("a.vad")), hexOf(fakeFile("b.vad")));
}

// --- Left-to-right numbering ------------------------------------------------------------------------

TEST_F(PageSave, NumbersGoFromLeftToRightWithGroupsWhole) {
    struct Row {
        std::vector<std::pair<int, int>> objects; // x, group
        std::vector<int> numbers;
    };
    // A group takes the place of its first member in the table and its members are numbered in
    // table order. With 50 alone and a group at 100 and 0, the 50 comes first, then 100, then 0.
    // In the fifth row the group of 60 and 80 stays together, so 70 gets number 3 after 80.
    const std::vector<Row> rows = {
        {{{30, 0}, {8, 0}, {12, 0}}, {2, 0, 1}},
        {{{50, 0}, {100, 1}, {0, 1}}, {0, 1, 2}},
        // The first and the last object share a group.
        {{{10, 1}, {40, 1}, {20, 1}}, {0, 1, 2}},
        {{{60, 1}, {10, 0}, {70, 1}}, {1, 0, 2}},
        {{{60, 1}, {10, 0}, {70, 2}, {80, 1}}, {1, 0, 3, 2}},
        {{{-5, 0}, {20, 0}}, {0, 1}},
    };
    for (const Row &row : rows) {
        std::vector<IPainter> painters;
        // The painters are written without their groups: page() would give separated members two
        // frames and so two groups. The numbers 41 and 42 are set by hand after the load.
        for (const auto &[x, group] : row.objects) painters.push_back(plain(6, x));
        page(painters);
        // Members of one group need not stand together in the table.
        for (size_t i = 0; i < row.objects.size(); ++i)
            obj(static_cast<int>(i))->groupIndex = row.objects[i].second != 0 ? 40 + row.objects[i].second : -1;
        VM_sortObjectsFromLeftToRight();
        std::vector<int> numbers;
        for (int i = 0; i < OB_HowManyObjects(); ++i) numbers.push_back(obj(i)->sortId);
        EXPECT_EQ(numbers, row.numbers);
        // The sorted save writes every object once, in that order.
        ASSERT_EQ(VM_save("s.vad", 0, 1, "", ""), 1);
        ASSERT_EQ(VM_loadVadFile("s.vad", 1, 0), 0);
        ASSERT_EQ(OB_HowManyObjects(), static_cast<int>(row.objects.size()));
        for (size_t i = 0; i < row.objects.size(); ++i) {
            // Finds the original object that was given number i, which must now stand at place i.
            // With numbers 2, 0, 1 place 0 belongs to the original object 1, and its x is 8.
            const auto at = std::find(row.numbers.begin(), row.numbers.end(), static_cast<int>(i));
            EXPECT_EQ(obj(static_cast<int>(i))->x, row.objects[static_cast<size_t>(at - row.numbers.begin())].first);
        }
    }
}

TEST_F(PageSave, TheListingIsWrittenIntoTheWorkingFolderAtDebugLevel2) {
    lvltest::InFolder folder;
    std::filesystem::create_directories("work/dir");
    // The listing's folder is taken from this global and is relative, so it lies inside the folder
    // the test has entered.
    std::snprintf(Pevrix.webeditor_workingrelpath, sizeof Pevrix.webeditor_workingrelpath, "%s", "work/dir");
    page({plain(6, 30), plain(6, 8, 1), plain(6, 12, 1)});
    const int32_t g = obj(1)->groupIndex;
    // Level 1 is tried first, while no listing exists yet; after the run at level 2 its absence
    // could no longer be shown.
    Pevrix.debug_level = 1;
    VM_sortObjectsFromLeftToRight();
    EXPECT_FALSE(std::filesystem::exists("work/dir/vad.txt"));
    Pevrix.debug_level = 2;
    VM_sortObjectsFromLeftToRight();
    // The group number depends on the pages loaded before, so the expected text is built from the
    // real one. Lines stand in table order, and the last number on each is the place from left to
    // right: 8, 12, 30.
    const std::string gs = std::to_string(g);
    EXPECT_EQ(srvtest::readFile("work/dir/vad.txt"), "ID:0, Group:-1, posX:30 sortID:2\nID:1, Group:" + gs +
                                                         ", posX:8 sortID:0\nID:2, Group:" + gs +
                                                         ", posX:12 sortID:1\n");
    EXPECT_FALSE(std::filesystem::exists("vad.txt"));
    // The level is a global and is put back so that later tests do not write listings.
    Pevrix.debug_level = 0;
}

// --- Objects to modify and the snapshot ----------------------------------------------------------------

TEST_F(EditorView, ObjectsToResendAfterAnEdit) {
    page({plain(6, 0), plain(6, 10), plain(6, 20), plain(6, 30)});
    // Slot 5 lies beyond the four objects and gets values that no object has. The snapshot must
    // reset such slots to -1, or an old entry could pass for an object loaded later.
    objectHash[5] = {9, 9, 9, 9};
    VM_createObjectHashList();
    EXPECT_EQ(objectHash[2].x, 20);
    EXPECT_EQ(objectHash[2].width, 20);
    EXPECT_EQ(objectHash[5].x, -1);
    EXPECT_EQ(objectHash[5].height, -1);
    VM_createObjToModifyList(1);
    EXPECT_EQ(VM_objToModifyKowMany(), 0);
    EXPECT_EQ(VM_isObjIn_objToModifyList(0), 0);

    // Changes the object after the snapshot. The list is made by comparing the two, so only object
    // 1 is on it.
    obj(1)->x = 11;
    VM_createObjToModifyList(1);
    EXPECT_EQ(VM_objToModifyKowMany(), 1);
    EXPECT_EQ(VM_getObjToModifyNr(0), 1);
    // With 3 instead of 1 the list runs from the first changed object to the end of the table: 1,
    // 2 and 3, though only 1 was touched. Object 0 before it stays out.
    VM_createObjToModifyList(3);
    ASSERT_EQ(VM_objToModifyKowMany(), 3);
    EXPECT_EQ(VM_getObjToModifyNr(2), 3);
    EXPECT_EQ(VM_isObjIn_objToModifyList(2), 1);
    EXPECT_EQ(VM_isObjIn_objToModifyList(0), 0);

    // A new snapshot makes x 11 the accepted state, so that what follows depends only on the marks
    // and the new width.
    VM_createObjectHashList();
    // A mark is enough to put an object on the list. Object 0 has nothing but the mark, which is
    // used up; object 2 also differs from the snapshot in its width and keeps its mark.
    obj(0)->changeMark = 1;
    obj(2)->changeMark = 1;
    obj(2)->width = 5;
    VM_createObjToModifyList(1);
    EXPECT_EQ(VM_objToModifyKowMany(), 2);
    EXPECT_EQ(obj(0)->changeMark, 0);
    EXPECT_EQ(obj(2)->changeMark, 1) << "a moved object keeps its mark";
    VM_createObjectHashList();
    // The mark that was kept must be removed by hand; otherwise object 2 would be listed again
    // although it now matches the new snapshot.
    obj(2)->changeMark = 0;
    VM_createObjToModifyList(1);
    EXPECT_EQ(VM_objToModifyKowMany(), 0) << "nothing changed since";
}

TEST_F(EditorView, TheListAndTheSnapshotKeepTheirBounds) {
    VM_deleteObjToModifyList();
    // One more than the list holds. The numbers 0 to 1023 are kept, the last is dropped and the
    // overflow flag is set, so a caller can tell a full list from a complete one.
    for (int i = 0; i < 1025; ++i) VM_addObjToModifyList(i);
    EXPECT_EQ(VM_objToModifyKowMany(), 1024);
    EXPECT_EQ(VM_objToModifyOverflow, 1);
    EXPECT_EQ(VM_getObjToModifyNr(1023), 1023);
    EXPECT_EQ(VM_getObjToModifyNr(1024), -1);
    page({plain(6, 0)});
    // Making a new list also clears the overflow flag of the old one.
    VM_createObjToModifyList(3);
    EXPECT_EQ(VM_objToModifyOverflow, 0);
    // Full tables (slots past the first empty): the snapshot stays inside
    // its 10,000 entries.
    const int16_t loaded = LastObject;
    for (int16_t count : {int16_t{9998}, int16_t{9999}, int16_t{10000}}) {
        // The last entry is filled with a value of its own before each count, so that it shows
        // whether the snapshot wrote there: at 9998 it is reset to -1, at 9999 and 10000 it keeps
        // its 7.
        objectHash[9999] = {7, 7, 7, 7};
        // Only the count is raised; no objects are made, so the walk meets empty places after the
        // first.
        LastObject = count;
        VM_createObjectHashList();
        VM_createObjToModifyList(3);
        EXPECT_EQ(objectHash[9999].x, count == 9998 ? -1 : 7) << count;
    }
    // The real count is put back before the teardown and the next test work with the table.
    LastObject = loaded;
}

} // namespace

namespace {

// Graphic plots come back from a save with their boxes, bodies and kind;
// gradient boxes, with or without painter part, and static texts are never
// saved, and the page saved again is the same bytes.
TEST_F(PageSave, PlotsSurviveASaveAndGradientAndTextPaintersAreLeftOut) {
    // One plot of type 10 and two gradient boxes of type 11 that share a group. The boxes carry
    // bodies, so that it is not an empty body that keeps them out of the save.
    const std::vector<IPainter> painters = {
        IPainter{10, 12, 14, 200, 100, 0, {IAct{2, {VT_CO, "zoom"}, {VT_STRING, "1"}}},
                 {IRep{5, {VT_CO, "@MACROActiveTrends.3"}}, IRep{1, {VT_CO, "curve"}}}},
        IPainter{11, 40, 50, 60, 70, 1, {}, {IRep{1, {VT_CO, "ramp"}}, IRep{2, {VT_CO, "hide"}}}},
        IPainter{11, 80, 90, 30, 20, 1, {IAct{2, {VT_CO, "tap"}, {VT_STRING, "x"}}}, {}},
    };
    page(painters);
    // Two more boxes are added behind the three painters of the page without a body being read,
    // which makes five objects in the table.
    loadDegradeV(0, nullptr); // a vertical box read without any body
    loadDegradeH(0, nullptr);
    ASSERT_EQ(OB_HowManyObjects(), 5);
    // Gives the object's values and, if it has a painter part, the kind and source of every
    // repaint. The part may be null, as for the boxes added just above.
    const auto record = [&](int i) {
        const VadObject *o = obj(i);
        const MPainter *mp = part(i);
        std::string r = std::to_string(o->x) + "," + std::to_string(o->y) + "," + std::to_string(o->width) + "," +
                        std::to_string(o->height) + " c" + std::to_string(o->fillColor) + "/" +
                        std::to_string(o->lineColor) + " plc" + std::to_string(o->plcId);
        if (mp != nullptr) {
            r += " a" + std::to_string(mp->nActions) + " r" + std::to_string(mp->nRepaints);
            for (int k = 0; k < mp->nRepaints; ++k)
                r += " " + std::to_string(mp->repaints[k].kind) + ":" + text(mp->repaints[k].source);
        }
        return r;
    };
    const std::string plot = record(0);
    ASSERT_EQ(VM_save("a.vad", 0, 0, "", ""), 1);
    ASSERT_EQ(VM_loadVadFile("a.vad", 1, 0), 0);
    // Only the plot is left. The shared group of the two gradient boxes disappears with them.
    ASSERT_EQ(OB_HowManyObjects(), 1);
    EXPECT_EQ(obj(0)->notify, notifyGraphicP);
    EXPECT_EQ(record(0), plot);
    ASSERT_EQ(VM_save("b.vad", 0, 0, "", ""), 1);
    EXPECT_EQ(hexOf(fakeFile("a.vad")), hexOf(fakeFile("b.vad")));
}

// Horizontal gradient boxes and static texts read by their class names load
// and draw, and a save of their page leaves them out.
TEST_F(PageSave, ClassNamedGradientAndTextPaintersAreNotSaved) {
    beginPage("t.vad");
    VadObject attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.fillColor = ptest::F;
    attributes.lineColor = ptest::L;
    attributes.flags = OB_FLAG_FILLED | OB_FLAG_BORDER;
    CODESYSTEQWRITER_writeGlobalSettings(&attributes);
    // Writes the start of a record that names its painter by class instead of by type number. What
    // follows depends on the class: the two gradient classes end here, the text class has more to
    // come.
    const auto head = [](const char *className, int plcId) {
        writeByte(23);
        writeMultibyte(0x001 | 0x004 | 0x008);
        writePair(10, 20);
        writePair(30, 40);
        writeUTF(className);
        writeMultibyte(plcId);
    };
    head("IDegradeHP", 22);
    head("DefaultTextP", 23);
    // The text and the eight bytes after it complete the record of the text painter; the next head
    // may start only after them, or the last object would not be read.
    writeUTF("it's a \"text\"");
    for (int byte : {0, 0, 0, 70, 0, 0, 0, 80}) writeByte(byte);
    head("IDegradeVP", 24);
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    ASSERT_EQ(VM_loadVadFile("t.vad", 1, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), 3);
    EXPECT_EQ(obj(0)->notify, degradeHNotify);
    // ASSERT, because the next line treats the object as a DefaultText, which is valid only if its
    // notify is that of the text painter.
    ASSERT_EQ(obj(1)->notify, textNotify);
    EXPECT_STREQ(reinterpret_cast<const DefaultText *>(obj(1))->text, "it's a \"text\"");
    EXPECT_EQ(obj(2)->notify, degradeVNotify);
    ASSERT_EQ(VM_save("a.vad", 0, 0, "", ""), 1);
    ASSERT_EQ(VM_loadVadFile("a.vad", 1, 0), 0);
    EXPECT_EQ(OB_HowManyObjects(), 0);
}

// A rectangle made at run time has no painter part: it is saved with the
// empty body its type reads, and it can be selected and moved in a group.
TEST_F(PageSave, ARectangleWithoutPainterPartIsSavedWithAnEmptyBody) {
    page({plain(6, 0, 1)});
    const int16_t box[4] = {5, 6, 7, 8};
    VadObject *made = RC_createRectangle(box, 0x00010203, 0x00040506);
    ASSERT_NE(made, nullptr);
    // The new rectangle is put into the loaded painter's group by hand, so that the group walk
    // meets a member with a painter part and one without.
    made->groupIndex = obj(0)->groupIndex;
    ASSERT_EQ(part(1), nullptr);
    // The selection succeeds although there is no part. Code that runs after a successful
    // selection must therefore be ready for DS_pMPObj to be null.
    EXPECT_EQ(VM_selectObjectForEditor(1), 1);
    EXPECT_EQ(DS_pMPObj, nullptr);
    // Object 0 is the reference and stays; the rectangle goes from 5 to 5 + 4 = 9, and the missing
    // part must not stop the move.
    VM_correctXPositionOfAllGroupMembers(0, obj(0)->groupIndex, 4);
    EXPECT_EQ(obj(1)->x, 9);
    ASSERT_EQ(VM_save("s.vad", 0, 0, "", ""), 1);
    ASSERT_EQ(VM_loadVadFile("s.vad", 1, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), 2);
    EXPECT_EQ(obj(1)->notify, rectangleNotify);
    EXPECT_EQ(obj(1)->x, 9);
    EXPECT_EQ(obj(1)->fillColor, 0x00010203u);
    // Reading the empty body back does create a part, with no actions and no repaints. The object
    // thus gains a part by being saved and loaded.
    ASSERT_NE(part(1), nullptr);
    EXPECT_EQ(part(1)->nActions, 0);
    EXPECT_EQ(part(1)->nRepaints, 0);
    EXPECT_EQ(obj(0)->groupIndex, obj(1)->groupIndex);
}

} // namespace

namespace {

// A RAM disk that fills: the page is not left behind half written, and the
// generated view is not either.
TEST_F(PageSave, AFullRamDiskLeavesNoFile) {
    pqrs();
    // The limit is set after the page has been loaded, so that it affects the saves and the
    // generated view, not the preparation.
    lvltest::fakeSetCapacity(60);
    srvtest::CaptureFd capture(1);
    EXPECT_EQ(VM_save("s.vad", 0, 0, "", ""), 0);
    EXPECT_EQ(VM_saveOnlyOneObject("o.vad", 0, 0, -1), 0);
    EXPECT_EQ(SVGE_openNewSVGFile("v", 10, 10), 0);
    // The view is finished even after an opening that answered 0, and answers 0 as well; neither
    // call may leave "v_vad.svg" behind.
    EXPECT_EQ(SVGE_finishSVG(), 0);
    capture.finish();
    EXPECT_FALSE(fakeHasFile("s.vad"));
    EXPECT_FALSE(fakeHasFile("o.vad"));
    EXPECT_FALSE(fakeHasFile("v_vad.svg"));
}

// A page whose group is never closed: its objects share the group, and the
// next page starts outside any group.
TEST_F(PageSave, AGroupLeftOpenEndsWithItsPage) {
    ASSERT_EQ(CODESYSTEQWRITER_openVad("open.vad"), 1);
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    CODESYSTEQWRITER_emitVadHeader(&header);
    writeIPainter(plain(6, 1));
    // The group is begun here and the page is closed without an end for it, which page() would not
    // do; that is why this page is written by hand.
    CODESYSTEQWRITER_emitBeginVadGroup();
    writeIPainter(plain(6, 2));
    writeIPainter(plain(6, 3));
    ASSERT_EQ(CODESYSTEQWRITER_closeVad(), 1);
    // Set to 0 by hand, since no end was written for the group begun above, so that it does not
    // carry over into the steps below.
    vadGroupDepth = 0;
    ASSERT_EQ(VM_loadVadFile("open.vad", 1, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), 3);
    EXPECT_EQ(obj(0)->groupIndex, -1);
    // Only the lower bound is certain, as in the test of the group numbers; what counts is that
    // both objects behind the open frame get the same one.
    EXPECT_GE(obj(1)->groupIndex, 11);
    EXPECT_EQ(obj(2)->groupIndex, obj(1)->groupIndex);
    // Saved, the frame is closed.
    ASSERT_EQ(VM_save("s.vad", 0, 0, "", ""), 1);
    ASSERT_EQ(VM_loadVadFile("s.vad", 1, 0), 0);
    ASSERT_EQ(OB_HowManyObjects(), 3);
    EXPECT_EQ(obj(0)->groupIndex, -1);
    EXPECT_EQ(obj(2)->groupIndex, obj(1)->groupIndex);
    // An ordinary page without groups comes last: its object must have -1 and not the number of a
    // group from a page before.
    page({plain(6, 1)});
    EXPECT_EQ(obj(0)->groupIndex, -1);
}

} // namespace
