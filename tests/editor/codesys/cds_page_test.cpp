// The page pass in-process: small page XML converted by the conversion
// driver into the in-memory RAM disk, the VAD page decoded one line per
// record and loaded by the real page reader.
#include "common/stringcmp.h"
#include "editor/base/main.h"
#include "editor/base/lvsystem.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_element.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesys_transform.h"
#include "editor/codesys/codesysconv.h"
#include "editor/graphics/ibutton.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/object.h"
#include "editor/runtime/paintif.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/runtime_test_util.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "server/server_test_util.h"
#include "cds_project_pages.h"
#include "cds_test_loaders.h"
#include "vad_disasm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Items = std::vector<std::pair<uint32_t, std::string>>;

// Fixture with two ways into the converter. convert() and convertFile() run a whole page through
// CDS_onLoadingVad, decode the VAD file it leaves and load that file with the runtime's reader, so
// a test compares finished records. fragment() drives the parser by hand and stops while the last
// element is open, so a test can look at the element record itself. The static helpers turn
// converter lists and listings into plain strings and pairs that gtest can compare and print.
class CdsPage : public cdstest::ConverterRuntime {
  protected:
    // A PLC variable of the project, as visu_ini.xml declares it.
    static void variables(const std::vector<const char *> &names, const char *address = "0,0,2,1") {
        // The ASSERT leaves this helper but not the calling test: after a failed registration the
        // remaining names stay unregistered and the test runs on. Register names before
        // converting, because an unregistered name inside a var tag becomes a literal instead of a
        // variable.
        for (const char *name : names) ASSERT_NE(TCR_addHashContentForCodesys(name, address, "0;1;int; ", -1), nullptr);
    }
    // The body has to be well-formed XML for a normal page, with its special characters already
    // escaped, since it is pasted in as it stands. BadInputConvertsAsFarAsItGoes breaks this on
    // purpose.
    static std::string page(const std::string &body) {
        return "<?xml version=\"1.0\"?>\n<visualisation><size>641,481</size>\n" + body + "</visualisation>\n";
    }
    // Converts main.xml holding the body; the page's lines (groups and
    // layers included), checked to load without error.
    Lines convert(const std::string &body, std::string *errors = nullptr, const char *name = "main") {
        // Stored under the name with .xml while convertFile() gets the bare name. Storing again
        // under the same name replaces the page, which is how a test converts several bodies one
        // after the other.
        lvltest::fakeSetFile(std::string(name) + ".xml", page(body));
        return convertFile(name, errors);
    }
    // Converts a page that the test has already put into the RAM disk, such as one with its own
    // size or one that refers to itself. The converter's printed messages go to errors when the
    // caller wants them, and otherwise show up only if the answer is not 0.
    Lines convertFile(const char *name, std::string *errors = nullptr) {
        char vad[300];
        // The name goes into a local array with room to spare, not straight from the const
        // argument: after the driver has run, the same array names the converted page that is read
        // back and loaded.
        std::snprintf(vad, sizeof vad, "%s", name);
        // Removes the result of an earlier conversion under the same name. Without this, a
        // conversion that wrote nothing could still pass on the lines of the previous body.
        RA_fileDelete((std::string(name) + ".vad").c_str());
        testing::internal::CaptureStdout();
        const int answer = CDS_onLoadingVad(vad);
        // The capture ends here, before load() redirects descriptor 1 for its own messages. The
        // two captures must not overlap, or converter output and reader output would get mixed.
        const std::string out = testing::internal::GetCapturedStdout();
        if (errors != nullptr) *errors = out;
        EXPECT_EQ(answer, 0) << out;
        const std::string bytes = lvltest::fakeFile(vad);
        cdstest::Disassembler d(bytes);
        // Asks the decoder for the group and layer records as well, the lines G{, G} and L that
        // the group and master layer tests compare. ConvertedPage in cds_listing.h leaves this
        // off, so its listings are not interchangeable with these.
        d.structure = true;
        Lines lines = d.page();
        // The decoder reports a record it can't read as a line starting with ERROR. The check is
        // for the start of the line, so a page text that holds the word further in doesn't fail
        // it.
        for (const std::string &line : lines) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
        load(vad);
        return lines;
    }
    // Loads the converted page into a cleared runtime. The old objects go first, so
    // OB_HowManyObjects() afterwards counts this page alone, and vad_errno is zeroed because it is
    // read after the load and might otherwise still show an earlier failure.
    void load(const char *vad) {
        OB_DeleteAllObjects();
        Pevrix.vad_errno = 0;
        srvtest::CaptureFd capture(1);
        EXPECT_EQ(VM_loadVadFile(vad, 1, 0), 0);
        const std::string out = capture.finish();
        EXPECT_EQ(Pevrix.vad_errno, 0) << out;
    }
    // The element record as the page pass leaves it after the fragment's
    // tags, the element still open (the fragment is not closed).
    CdsSuperPainter fragment(const std::string &inner, std::string *errors = nullptr) {
        // These initialisers come before the first parse, as every call builds its placeholder,
        // enumeration and group lists anew. The group list is still readable after the function
        // returns, and GroupsAndTheirOwnProperties makes use of that.
        MU_freeAll3();
        CDS_initPlaceholderList();
        CDS_initEnumList();
        CDSGROUP_initGroupList();
        // The parser writes through five global pointers. Since this path does not go through
        // CDS_onLoadingVad, it has to give them storage itself before CDS_initTagName() and the
        // parse. Keep the sizes in step with the converter's limits: CDS_NAME_SIZE for the three
        // names and CDS_CONTENT_SIZE for the content.
        static char type[20], reference[CDS_NAME_SIZE], variable[CDS_NAME_SIZE], expression[CDS_NAME_SIZE];
        static std::vector<char> content(CDS_CONTENT_SIZE);
        p_elementType = type;
        p_actualReferenceName = reference;
        p_variableName = variable;
        p_ExpressionName = expression;
        p_CurrentContent = content.data();
        EXPECT_EQ(CDS_initTagName(), 0);
        // The visualisation tag is left open on purpose, and callers usually leave their element
        // open too. Closing the element would end it, and the record copied below would no longer
        // be that of an element under construction.
        lvltest::fakeSetFile("frag.xml", "<visualisation><size>641,481</size>" + inner);
        testing::internal::CaptureStdout();
        // The fragment is parsed twice. The run with 3 comes before the group list is finished,
        // and the run with 0 is the page pass, between CODESYSCONV_begin() and CODESYSCONV_end().
        // The rewind between them puts the group list back to its start, so that the second run
        // meets the groups in the order in which the first one found them.
        CDS_ParseXML("frag.xml", 3);
        CDSGROUP_finishGroupList();
        EXPECT_EQ(CODESYSCONV_begin("frag.vad"), 1);
        CDSGROUP_rewind();
        CDS_ParseXML("frag.xml", 0);
        // Copied before CODESYSCONV_end(), while the record still describes the open element. The
        // copy is a plain struct copy whose lists are reached through their head pointers, so
        // compare its lists before the next fragment() call starts the converter's lists afresh.
        CdsSuperPainter copy = *SuperPainter;
        CODESYSCONV_end();
        const std::string out = testing::internal::GetCapturedStdout();
        if (errors != nullptr) *errors = out;
        // The globals are cleared once the conversion has ended, so nothing run later keeps
        // writing into this function's buffers. SuperPainter is not cleared, and some tests read
        // it after the call.
        p_elementType = p_actualReferenceName = p_variableName = p_ExpressionName = p_CurrentContent = nullptr;
        CDS_clearTagName();
        return copy;
    }
    // Keeps the order of the list, which is the order of evaluation. A null text is shown as
    // "(null)" to tell it from an empty one, which is a real entry: two blanks in a row inside a
    // placeholder produce {V, ""}.
    static Items entries(const HC_ClientList &list) {
        Items items;
        for (const HC_Cell *c = list.head; c != nullptr; c = c->next) {
            const auto *e = static_cast<const CdsExpressionEntry *>(c->data);
            items.emplace_back(e->type, e->text != nullptr ? e->text : "(null)");
        }
        return items;
    }
    // Actions as "kind destType:dest srcType:src".
    static Lines actions(const HC_ClientList &list) {
        // A missing destination or source prints as nothing after its colon, the same as an empty
        // string; a toggle of t reads "2 1:t 0:". The expression list on an action's right side is
        // not printed, so an assignment shows "0:" there and its rvalue has to be checked
        // separately.
        Lines l;
        for (const HC_Cell *c = list.head; c != nullptr; c = c->next) {
            const auto *a = static_cast<const CdsAction *>(c->data);
            l.push_back(std::to_string(a->kind) + " " + std::to_string(a->destinationType) + ":" +
                        (a->destination != nullptr ? a->destination : "") + " " + std::to_string(a->sourceType) +
                        ":" + (a->source != nullptr ? a->source : ""));
        }
        return l;
    }
    // Only the painter heads.
    static Lines painters(const Lines &lines) {
        // Returns single head lines, whereas cdstest::painters() returns a block of lines for each
        // painter. Use the heads to check number, order and frame, and has() for the records below
        // them.
        Lines p;
        for (const std::string &line : lines)
            if (line[0] == 'P') p.push_back(line);
        return p;
    }
    // Compares the whole line, so the trailing " -" of a record has to be given. A search for part
    // of a line goes through joined() and find() instead.
    static bool has(const Lines &lines, const std::string &line) {
        for (const std::string &l : lines)
            if (l == line) return true;
        return false;
    }
    // The titles of the built-in dialogs the page holds, in page order.
    static Lines dialogTitles(const Lines &lines) {
        // A dialog is recognised by the text record that writes its title as a literal, for
        // example "R k5 3:Language -". An ordinary page text that equals one of the titles would
        // be counted as well, so avoid these words in test bodies.
        Lines titles;
        for (const std::string &l : lines)
            for (const char *title : {"User Level", "Change Password", "Language", "Open Watchlist (*.wtc)",
                                      "Save Watchlist (*.wtc)", "Alarm"})
                if (l == std::string("R k5 3:") + title + " -") titles.push_back(title);
        return titles;
    }
    // Serves failure messages and also searches for a piece of text anywhere in the listing. Since
    // each line ends in a newline, a search text without one cannot match across two records.
    static std::string joined(const Lines &lines) {
        std::string s;
        for (const std::string &l : lines) s += l + "\n";
        return s;
    }
};

// Writes a complete, closed element, for convert(). Tests that call fragment() write the opening
// tag by hand, because they need the element left open.
std::string element(const char *type, const std::string &inner) {
    return std::string("<element type=\"") + type + "\">" + inner + "</element>\n";
}
// Wraps the content as a property's expression. The content is a sequence of var, const, op or
// placeholder tags, with each operator given after its operands.
std::string expr(const char *name, const std::string &inner) {
    return std::string("<") + name + "><expr>" + inner + "</expr></" + name + ">";
}

// --- Emission -------------------------------------------------------------------------------

TEST_F(CdsPage, ElementsBecomeTheirPainters) {
    // Registered in lower case, though the XML below writes .PLC_PRG.Speed. The expected lines
    // name plc_prg.speed, so the lookup has to drop the leading point and ignore case.
    variables({"plc_prg.speed"});
    // The frame decides the size. The framed rect 10,10,110,40 keeps its full 100x30, while the
    // unframed rect 0,0,50,20 becomes 49x19, one pixel less each way. With a line width of 3 the
    // framed 40x40 bitmap at 1,10 grows to 44x44 at 0,8: y moves up by 2, and x stops at 0 where 1
    // - 2 would be negative.
    const std::string frame = "<has-frame-color>true</has-frame-color><frame-color>0,0,255</frame-color>";
    struct Row {
        const char *name;
        std::string xml;
        // The complete listing in order, not a selection. An extra, missing or moved record fails
        // the row, and an empty list demands that the element write nothing at all.
        Lines want;
    } rows[] = {
        {"a framed rectangle with a text and a tap is a button",
         element("simple", "<simple-shape>rectangle</simple-shape><rect>10,10,110,40</rect>" + frame +
                               "<text-format>Go</text-format>" + expr("expr-tap-var", "<var>.PLC_PRG.Speed</var>")),
         {"P 3 22 10,10 100x30", "A k2 t0 1:plc_prg.speed 3:1 -", "A k40 t0 3: 3:200 -",
          "A k2 t1 1:plc_prg.speed 3:0 -", "A k36 t3 3: 3: -", "R k1 3:Go -", "R k76 3: -", "R k75 3: -"}},
        {"without the tap a text field",
         element("simple", "<simple-shape>rectangle</simple-shape><rect>10,10,110,40</rect>" + frame +
                               "<text-format>Go</text-format>"),
         {"P 5 26 10,10 100x30", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k5 3:Go -", "R k76 3: -",
          "R k75 3: -"}},
        {"a bitmap with a frame grows by its line width",
         element("bitmap", "<rect>1,10,41,50</rect>" + frame +
                               "<line-width>3</line-width><file-name>c:\\img\\Lamp.bmp</file-name>"),
         {"P 3 22 0,8 44x44", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k1 4:lamp.bmp -", "R k76 3: -",
          "R k75 3: -"}},
        {"a polygon takes the bounding box of its points",
         element("polygon", "<poly-shape>polygon</poly-shape><point>30,40</point><point>90,10</point>"
                            "<point>60,80</point>" + frame),
         {"P 8 30 30,10 60x70", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k75 3: -"}},
        {"a pie chart's centre and radius point give its oval",
         element("piechart", "<point>100,100</point><point>150,130</point><point>150,100</point>"
                             "<point>100,70</point>" + frame),
         {"P 7 29 50,70 100x60", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k75 3: -", "R k34 3:0.000 -",
          "R k35 3:90.000 -", "R k47 3:4 -"}},
        {"a round rectangle with a text is a rectangle and a text field",
         element("simple", "<simple-shape>round-rect</simple-shape><rect>0,0,50,20</rect>"
                           "<text-format>R</text-format>"),
         {"P 1 20 0,0 49x19", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k75 3: -", "R k45 3: -",
          "P 5 26 0,0 49x19", "A k36 t3 3: 3: -", "R k5 3:R -", "R k76 3: -", "R k75 3: -"}},
        {"an unknown shape word writes no painter",
         element("simple", "<simple-shape>star</simple-shape><rect>0,0,50,20</rect>"), {}},
        {"a polyline with a text is a passive polyline and a text field",
         element("polygon", "<poly-shape>polyline</poly-shape><point>0,0</point><point>40,30</point>"
                            "<text-format>P</text-format>"),
         {"P 13 34 0,0 39x29", "A k36 t3 3: 3: -", "R k75 3: -", "P 5 26 0,0 39x29", "A k36 t3 3: 3: -",
          "R k5 3:P -", "R k76 3: -", "R k75 3: -"}},
    };
    // Every row converts a page of its own under the same name, so rows don't influence each other
    // through the page. The pie chart row shows how a frame is derived: centre 100,100 and radius
    // point 150,130 give half axes of 50 and 30, hence 50,70 and 100x60.
    for (const Row &row : rows) {
        const Lines lines = convert(row.xml);
        EXPECT_EQ(lines, row.want) << row.name << "\n" << joined(lines);
    }
}

// --- Properties -------------------------------------------------------------------------------

TEST_F(CdsPage, PropertiesFillTheRecord) {
    // There is no closing tag, so the record that fragment() copies is still the one the
    // properties were written to.
    auto simple = [](const std::string &inner) { return "<element type=\"simple\">" + inner; };
    struct Row {
        const char *name;
        std::string xml;
        std::function<void(const CdsSuperPainter &)> check;
    };
    // Several rows depend on how values are packed. Access levels take two bits an item from the
    // low end: rw is 0, r is 1 and - is 3, so "rw,r,-" gives 0 + 4 + 48 = 52, and sixteen items
    // fill the 32 bits. Colours hold red in the low byte, so 1,2,3 is 0x030201. Center sets the
    // alignment to 2 and drops an earlier bottom, whereas bottom after center adds 8 and gives 10.
    const std::vector<Row> rows = {
        {"font-height 12", simple("<font-height>12</font-height>"), [](auto &r) { EXPECT_EQ(r.fontSize, 12); }},
        {"font-height -13", simple("<font-height>-13</font-height>"), [](auto &r) { EXPECT_EQ(r.fontSize, 13); }},
        {"font-height 0 leaves the height", simple("<font-height>0</font-height>"),
         [](auto &r) { EXPECT_EQ(r.fontSize, 12); }},
        {"font-height-point-size 10", simple("<font-height-point-size>10</font-height-point-size>"),
         [](auto &r) { EXPECT_EQ(r.fontSize, 12); }},
        {"font-weight replaces the flags", simple("<font-italic>true</font-italic><font-weight>700</font-weight>"),
         [](auto &r) { EXPECT_EQ(r.fontFlags, 1); }},
        {"bottom then center", simple("<text-align-vert>bottom</text-align-vert><text-align-horz>center</text-align-horz>"),
         [](auto &r) { EXPECT_EQ(r.textAlignment, 2); }},
        {"center then bottom", simple("<text-align-horz>center</text-align-horz><text-align-vert>bottom</text-align-vert>"),
         [](auto &r) { EXPECT_EQ(r.textAlignment, 10); }},
        {"a button's grey fill keeps its frame colour",
         "<element type=\"button\"><frame-color>1,2,3</frame-color><fill-color>200,200,200</fill-color>",
         [](auto &r) { EXPECT_EQ(r.lineColor, 0x030201u); }},
        {"a button's red fill is its frame colour too",
         "<element type=\"button\"><frame-color>1,2,3</frame-color><fill-color>255,0,0</fill-color>",
         [](auto &r) { EXPECT_EQ(r.lineColor, 0x0000FFu); }},
        {"line-width 0", simple("<line-width>0</line-width>"), [](auto &r) { EXPECT_EQ(r.lineWidth, 1); }},
        {"access levels rw, r, -", simple("<access-levels>rw,r,-</access-levels>"),
         [](auto &r) { EXPECT_EQ(r.accessBits, 52u); }},
        {"40 access items: past the 16th ignored",
         simple("<access-levels>" + [] {
             std::string l;
             for (int i = 0; i < 40; ++i) l += i == 0 ? "-" : ",-";
             return l;
         }() + "</access-levels>"),
         [](auto &r) { EXPECT_EQ(r.accessBits, 0xFFFFFFFFu); }},
        {"rect on a fresh element", simple("<rect>10,20,110,70</rect>"),
         [](auto &r) { EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({10, 20, 100, 50})); }},
        {"rect adds to the old position", simple("<rect>10,20,110,70</rect><rect>1,1,2,2</rect>"),
         [](auto &r) { EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}), std::vector<int>({11, 21, 1, 1})); }},
        {"rect with letters changes nothing", simple("<rect>a,b,c,d</rect>"),
         [](auto &r) { EXPECT_EQ(std::vector<int>({r.x, r.y}), std::vector<int>({-1, -1})); }},
        {"a font name loses its '@' and is cut to 31", simple("<font-name>@" + std::string(40, 'F') + "</font-name>"),
         [](auto &r) { EXPECT_EQ(std::string(r.fontName), std::string(31, 'F')); }},
        {"a file name loses its path, lower-cased", "<element type=\"bitmap\"><file-name>C:\\A\\Lamp.BMP</file-name>",
         [](auto &r) {
             // The name is stored without its path and in lower case, and the text kind becomes 4,
             // the kind for a picture file. The tests compare both, as a name without its kind
             // would not be taken for a picture.
             EXPECT_STREQ(r.fileName, "lamp.bmp");
             EXPECT_EQ(r.textKind, 4);
         }},
        {"keypad kinds of 3 and above are 0", simple("<text-input-type-x>3</text-input-type-x>"),
         [](auto &r) { EXPECT_EQ(r.keypadKind, 0); }},
        {"hidden input", simple("<enable-text-input>true</enable-text-input><hidden-input>true</hidden-input>"),
         [](auto &r) { EXPECT_EQ(r.textInput, 2); }},
        {"frame types", simple("<frame-type>static</frame-type><frame-type>isotropic</frame-type>"),
         [](auto &r) {
             // The two frame types set separate fields, so the second tag does not undo the first.
             EXPECT_EQ(r.frameMode, 1);
             EXPECT_EQ(r.isotropic, 1);
         }},
        {"a constant expression reads as the plain property",
         simple("<expr-line-width-x><expr><const>4</const></expr></expr-line-width-x>"
                "<expr-whatever><expr><const>7</const></expr></expr-whatever>"),
         [](auto &r) { EXPECT_EQ(r.lineWidthList.count, 1u); }},
    };
    for (const Row &row : rows) {
        // The checks run inside lambdas that don't know their row, so without this trace a failure
        // would show two values but not which row they belong to.
        SCOPED_TRACE(row.name);
        row.check(fragment(row.xml));
    }
    // The expression named like a property is read as that property.
    const CdsSuperPainter r = fragment("<element type=\"simple\"><line-width><expr><const>6</const></expr></line-width>");
    // The value reaches the property itself and leaves no entry in the list of other expressions,
    // so it is not applied a second time from there. ComputedTextDisplays covers the opposite case
    // of two entries, where the property keeps its default.
    EXPECT_EQ(r.lineWidth, 6);
    EXPECT_EQ(r.otherExpression.count, 0u);
}

// Both settings belong to the runtime as a whole, so they are zeroed first to keep a size left
// over from elsewhere out of this page. The page size 800,480 then gives a background picture of
// 799x479 at 0,0, one pixel less each way, and the picture's name loses its path and capitals.
TEST_F(CdsPage, PageSizeAndBackground) {
    Pevrix.set_width = 0;
    Pevrix.set_height = 0;
    lvltest::fakeSetFile("bg.xml", "<visualisation><size>800,480</size><bitmap>c:\\x\\Back.bmp</bitmap></visualisation>");
    const Lines lines = convertFile("bg");
    EXPECT_EQ(painters(lines), Lines({"P 3 25 0,0 799x479"})) << joined(lines);
    EXPECT_TRUE(has(lines, "R k1 4:back.bmp -")) << joined(lines);
}

// --- Expression contents ------------------------------------------------------------------

constexpr uint32_t C = 100, V = 101, OP = 102, CO = 103, NC = 104, NV = 105;

// Expressions are kept with each operator behind its operands. "a AND b OR c" becomes a, b, AND,
// c, OR: it is worked from left to right, and no operator binds tighter than another. A NOT
// directly after an operand is folded into it and changes its type from V to NV or from C to NC,
// but after another operator it stays an entry of its own.
TEST_F(CdsPage, ExpressionContentsBecomeEntries) {
    // Registration decides what a var tag becomes: x is known and yields a variable, Blue is not
    // and yields the literal "blue". Words inside a placeholder text follow another rule, since a
    // and b come out as variables here without being registered.
    variables({"plc_prg.x", "x", "colour"});
    // Declares an enumeration in which the name RED stands for the value 2, so that a var tag with
    // RED turns into the constant 2. It has to come before the element that uses the name.
    const std::string colour = "<variable name=\"colour\">0,0,2,1,2: RED</variable>";
    auto invisible = [&](const std::string &inner) {
        return colour + "<element type=\"simple\">" + expr("expr-invisible", inner);
    };
    struct Row {
        const char *name;
        std::string xml;
        Items want;
    } rows[] = {
        {"a registered variable", invisible("<var>.PLC_PRG.X</var>"), {{V, "plc_prg.x"}}},
        {"blanks go after the leading point", invisible("<var>plc_prg. x</var>"), {{V, "plc_prg.x"}}},
        {"a value name of an enumeration", invisible("<var>RED</var>"), {{C, "2"}}},
        {"an unknown name is a literal", invisible("<var>Blue</var>"), {{C, "blue"}}},
        {"NOT folds into a variable", invisible("<var>x</var><op>NOT</op>"), {{NV, "x"}}},
        {"NOT folds into a constant", invisible("<const>3</const><op>NOT</op>"), {{NC, "3"}}},
        {"NOT after an operator is an operator", invisible("<op>AND</op><op>NOT</op>"), {{OP, "AND"}, {OP, "NOT"}}},
        {"MOD", invisible("<op>MOD</op>"), {{OP, "%"}}},
        {"TRUE", invisible("<const>TRUE</const>"), {{C, "1"}}},
        {"a AND b", invisible("<placeholder>a AND b</placeholder>"), {{V, "a"}, {V, "b"}, {OP, "AND"}}},
        {"NOT a", invisible("<placeholder>NOT a</placeholder>"), {{V, "a"}, {OP, "not"}}},
        {"a AND not.b", invisible("<placeholder>a AND not.b</placeholder>"),
         {{V, "a"}, {V, "b"}, {OP, "not"}, {OP, "AND"}}},
        {"x > 5", invisible("<placeholder>x &gt; 5</placeholder>"), {{V, "x"}, {C, "5"}, {OP, ">"}}},
        {"left to right", invisible("<placeholder>a AND b OR c</placeholder>"),
         {{V, "a"}, {V, "b"}, {OP, "AND"}, {V, "c"}, {OP, "OR"}}},
        {"not.x", invisible("<placeholder>not.x</placeholder>"), {{V, "x"}, {OP, "NOT"}}},
        {"two blanks", invisible("<placeholder>a  AND b</placeholder>"), {{V, "a"}, {V, ""}, {V, "b"}, {OP, "AND"}}},
        {"digits", invisible("<placeholder>42</placeholder>"), {{C, "42"}}},
        {"quoted outside a text display", invisible("<placeholder>'q'</placeholder>"), {{C, "'q'"}}},
        {"NOT $P$ is NOT and the placeholder's value", invisible("<placeholder>NOT $P$</placeholder>"),
         {{V, "x"}, {OP, "NOT"}}},
        {"NOT$P$ too", invisible("<placeholder>NOT$P$</placeholder>"), {{V, "x"}, {OP, "NOT"}}},
    };
    for (const Row &row : rows) {
        // The placeholders a page jump hands on.
        HT_writeContainer("$BS512_viewjumpparams", "(P:=x)");
        const CdsSuperPainter r = fragment(row.xml);
        // A type and a text are compared for each entry, in order. A wrong order of operands and
        // operators therefore fails just as a wrong name does.
        EXPECT_EQ(entries(r.invisible), row.want) << row.name;
    }
    // A text display of one entry becomes the element's text.
    variables({"currentusername", "currentpassword"});
    // The kind tells where the text comes from: 3 is a literal, 1 a PLC variable and 5 a name the
    // runtime supplies. The two user names are registered above and still come out as 5, so the
    // special names win over registration. The password also switches text input to 2, the value
    // that hidden input has in PropertiesFillTheRecord.
    struct Display {
        const char *xml;
        int kind, input;
        const char *text;
    } displays[] = {
        {"<placeholder>'abc'</placeholder>", 3, 0, "abc"},
        {"<var>CurrentUserName</var>", 5, 0, "currentusername"},
        {"<var>currentpassword</var>", 5, 2, "currentpassword"},
        {"<var>x</var>", 1, 0, "x"},
    };
    // In a text display the quotes around 'abc' are removed, while the same form in an invisible
    // expression keeps them, as the earlier table shows.
    for (const Display &d : displays) {
        const CdsSuperPainter r = fragment("<element type=\"simple\">" + expr("text-display", d.xml));
        EXPECT_EQ(r.textKind, d.kind) << d.xml;
        EXPECT_EQ(r.textInput, d.input) << d.xml;
        EXPECT_STREQ(r.text, d.text) << d.xml;
    }
}

// --- Input actions and execute commands ---------------------------------------------------------------

TEST_F(CdsPage, InputActionsAndCommands) {
    struct Row {
        const char *name;
        std::string xml;
        Lines want;
        // Title of the first built-in dialog the command brings onto the page; the default is for
        // commands that need none.
        const char *dialogs = "";
    };
    auto simple = [](const std::string &inner) { return "<element type=\"simple\">" + inner; };
    auto execute = [&](const char *c) { return simple(std::string("<execute>") + c + "</execute>"); };
    // The expected strings follow the form of actions(). The number before each colon is the type
    // of that side: 1 goes with a PLC variable, 3 with a literal and 5 with a container or another
    // name the runtime knows, while an unused side shows 0. Order matters where a command has
    // several actions; a zoom, for instance, stores its parameters before it changes the page, so
    // that they are in place when the new page opens.
    const std::vector<Row> rows = {
        {"zoom with parameters", simple(expr("expr-zoom", "<placeholder>page2(A:=1)</placeholder>")),
         {"1 5:$BS512_viewjumpparams 3:(A:=1)", "1 6: 3:page2.vad"}},
        {"zoom keeps its extension", simple(expr("expr-zoom", "<placeholder>page2.VAD</placeholder>")),
         {"1 6: 3:page2.VAD"}},
        {"zoom to the caller", simple(expr("expr-zoom", "<placeholder>ZOOMTOCALLER</placeholder>")),
         {"1 6: 5:@LAST_PAGE"}},
        {"zoom by a variable", simple(expr("expr-zoom", "<var>.page</var>")), {"1 6: 1:.page"}},
        {"toggle", simple(expr("expr-toggle-var", "<var>t</var>")), {"2 1:t 0:"}},
        {"link", simple(expr("expr-link", "<var>u</var>")), {"1 7:_self 1:u"}},
        {"tap after tap-false, then a plain tap",
         simple("<tap-false>true</tap-false>" + expr("expr-tap-var", "<var>a</var>") +
                expr("expr-tap-var", "<var>b</var>")),
         {"4 1:a 0:", "3 1:b 0:"}},
        {"tap-false after the tap", simple(expr("expr-tap-var", "<var>a</var>") + "<tap-false>true</tap-false>"),
         {"4 1:a 0:"}},
        {"tap-false stays with its element",
         simple("<tap-false>true</tap-false></element>") + simple(expr("expr-tap-var", "<var>a</var>")),
         {"3 1:a 0:"}},
        {"assign", simple("<expr-assign><lvalue><expr><var>d</var></expr></lvalue><rvalue><expr><var>s</var>"
                          "</expr></rvalue></expr-assign>"),
         {"6 1:d 0:"}},
        {"a program", execute("touch m"), {"1 5:LV_StartProcess 3:touch m"}},
        {"EXITPROGRAM", execute("INTERN EXITPROGRAM"), {"1 5:LV_StartProcess 3:killme"}},
        {"LANGUAGEDIALOG with a trailing line end", execute("INTERN LANGUAGEDIALOG\n"),
         {"1 5:$BS12_tmpLanguageLastIndex 5:$BS12_tmpLanguageIndex", "1 5:$BS12_HideChangeLangDlg 3:0"}, "Language"},
        {"LANGUAGE german", execute("INTERN LANGUAGE german"),
         {"1 5:@LANGUAGE 3:german.csv", "1 5:$BS32_tmpLanguage 3:german", "1 5:$BS12_tmpLanguageIndex 3:-1"}},
        {"LANGUAGE without a name", execute("INTERN LANGUAGE"),
         {"1 5:@LANGUAGE 3:.csv", "1 5:$BS32_tmpLanguage 3:", "1 5:$BS12_tmpLanguageIndex 3:-1"}},
        {"LINK", execute("INTERN LINK http://x/"), {"1 7:_self 3:http://x/"}},
        {"CHANGEUSERLEVEL", execute("INTERN CHANGEUSERLEVEL"),
         {"1 5:$BS12_HideChangeLevelDlg 3:0", "1 5:$BS12_tmpUserLvl 1:currentuserlevel", "1 5:$BS32_tmpChgLvlPwd 3:",
          "1 5:$BS12_wrongPWD 3:1"},
         "User Level"},
        {"CHANGEPASSWORD", execute("intern changepassword"),
         {"1 5:$BS12_HideChangePwdDlg 3:0", "1 5:$BS12_tmpUserLvl 1:currentuserlevel",
          "1 5:$BS32_tmpChgPwdOldPwd 3:", "1 5:$BS32_tmpChgPwdNewPwd 3:", "1 5:$BS32_tmpChgPwdNewPwd2 3:",
          "1 5:$BS12_wrongPWD 3:1", "1 5:$BS12_wrongPWD2 3:1"},
         "Change Password"},
        {"LOGIN", execute("INTERN LOGIN"), {"1 5:LV_CDS_login 3:1"}},
        {"DEFINERECEIPT", execute("INTERN DEFINERECEIPT r1"), {"1 5:$BS64_receipt 3:r1"}},
        {"READRECEIPT without a name", execute("INTERN READRECEIPT"), {"1 5:LV_CDS_receipt 3:READRECEIPT"}},
        {"WRITERECEIPT", execute("INTERN WRITERECEIPT r2"),
         {"1 5:$BS64_receipt 3:r2", "1 5:LV_CDS_receipt 3:WRITERECEIPT"}},
        {"LOADWATCH", execute("INTERN LOADWATCH"),
         {"1 5:$BS64_filename 3:", "1 5:LV_CDS_dirlisting 3:RA://_dirlist_", "1 5:$BS12_HideOpenFileDlg 3:0"},
         "Open Watchlist (*.wtc)"},
        {"SAVEWATCH", execute("INTERN SAVEWATCH"),
         {"1 5:$BS64_filename 3:", "1 5:LV_CDS_dirlisting 3:RA://_dirlist_", "1 5:$BS12_HideSaveFileDlg 3:0"},
         "Save Watchlist (*.wtc)"},
        {"REQUESTWRITEACCESS without the lock", execute("INTERN REQUESTWRITEACCESS"), {}},
        {"DELAY", execute("INTERN DELAY 300"), {"7 3:300 0:"}},
        {"an unknown word", execute("INTERN FLY"), {}},
    };
    for (const Row &row : rows) {
        const CdsSuperPainter r = fragment(row.xml);
        EXPECT_EQ(actions(r.actions), row.want) << row.name;
        // Dialogs are no part of the element record. They are written when the page ends, inside
        // fragment(), so they have to be read back from the file it wrote.
        const Lines titles = dialogTitles(cdstest::Disassembler(lvltest::fakeFile("frag.vad")).page());
        EXPECT_EQ(titles.empty() ? std::string() : titles[0], row.dialogs) << row.name;
    }
    // The write access commands produce actions only once this flag is set. It has to stay behind
    // the table, whose REQUESTWRITEACCESS row expects no action, because the flag remains set for
    // the rest of the test.
    CDS_setFlag(32);
    for (const auto &[command, value] : {std::pair{"REQUESTWRITEACCESS", "0"}, {"RELEASEWRITEACCESS", "1"},
                                         {"GLOBALRELEASEWRITEACCESS", "2"}}) {
        const CdsSuperPainter r = fragment(execute((std::string("INTERN ") + command).c_str()));
        EXPECT_EQ(actions(r.actions), Lines({std::string("1 5:LV_CDS_writeaccess 3:") + value})) << command;
    }
    // The assign's right side fills the action's own list.
    const CdsSuperPainter r = fragment(simple("<expr-assign><lvalue><expr><var>d</var></expr></lvalue><rvalue><expr>"
                                              "<var>s</var><const>1</const><op>+</op></expr></rvalue></expr-assign>"));
    // An ASSERT, since the next statement follows the list's head pointer, which is null when the
    // list is empty. The name s is not registered in this test and is therefore expected as the
    // constant "s".
    ASSERT_EQ(r.actions.count, 1u);
    EXPECT_EQ(entries(static_cast<const CdsAction *>(r.actions.head->data)->rvalue),
              Items({{C, "s"}, {C, "1"}, {OP, "+"}}));
}

// --- Text formats --------------------------------------------------------------------------------------

TEST_F(CdsPage, TextFormats) {
    // A token in a text format joins two sources: its name picks a text, and the variable of the
    // text display supplies the key. "Temp %<UNIT> now" over plc_prg.t splits into the text
    // UNIT.#PPO_plc_prg.t# and the format "Temp %s now".
    variables({"plc_prg.t"});
    // Placed in front of the text format in the rows, so the variable is already known when the
    // token is read. In a row without it, the text of the format itself is used as the key.
    const std::string display = expr("text-display", "<var>plc_prg.t</var>");
    auto format = [](const std::string &f) { return "<text-format>" + f + "</text-format>"; };
    struct Row {
        const char *name;
        std::string xml;
        int kind;
        std::string text, format;
        // Type 3 holds for the rows with a fixed format. With text input enabled it is 2: the text
        // must remain the bare variable, as that is where the input goes, so the token moves into
        // the format and is looked up there.
        int formatType = 3;
    } rows[] = {
        {"a token over a variable", display + format("Temp %&lt;UNIT&gt; now"), 2, "UNIT.#PPO_plc_prg.t#",
         "Temp %s now"},
        {"the same with text input", "<enable-text-input>true</enable-text-input>" + display + format("Temp %&lt;UNIT&gt; now"),
         2, "plc_prg.t", "Temp @HTML_UNIT.#PPO_plc_prg.t#@ now", 2},
        {"no token", format("plain"), 3, "plain", ""},
        {"a time format", format("at %t[HH]"), 3, "", "at %t[HH]"},
        {"a token without a name", format("abc%&lt;"), 3, "abc%<", ""},
        {"a lone '%' before the token", format("50% of %&lt;X&gt;"), 2, "OF %<X.#PPO_50% of %<X>#", "50%s"},
        {"a doubled ampersand", format("a&amp;&amp;b"), 3, "a&b", ""},
    };
    for (const Row &row : rows) {
        const CdsSuperPainter r = fragment("<element type=\"simple\">" + row.xml);
        EXPECT_EQ(r.textKind, row.kind) << row.name;
        EXPECT_EQ(r.text, row.text) << row.name;
        EXPECT_EQ(r.format, row.format) << row.name;
        EXPECT_EQ(r.formatType, row.formatType) << row.name;
    }
    // A computed text display names its result container.
    variables({"a", "b"});
    CdsSuperPainter r = fragment("<element type=\"simple\">" +
                                 expr("text-display", "<var>a</var><var>b</var><op>+</op>") +
                                 format("%&lt;STATE&gt;"));
    // The container's name carries the element's own number, so two computed displays on a page do
    // not overwrite each other's result. The number is read from the record because it isn't fixed
    // by the test.
    EXPECT_EQ(r.text, "STATE.#CO_$BS64_textDispRes." + std::to_string(r.elementNo2) + "#");
    EXPECT_EQ(r.format, std::string("%s"));
    // 600 characters ending in a token: the whole text is kept.
    const std::string long600 = std::string(596, 'L') + "%<U>";
    r = fragment("<element type=\"simple\">" + format(std::string(596, 'L') + "%&lt;U&gt;"));
    EXPECT_EQ(r.text, "U.#PPO_" + long600 + "#");
    // A table header names the column's entry.
    fragment("<element type=\"simple\">");
    // Called directly and not through the parser, so the text is passed with its &lt; and &gt;
    // still in place. The result lands in the current record, which is why SuperPainter is read
    // below and not a copy. Column 3 makes the token HDR into the key HDR.3.
    CODESYSCONV_handleTableHeaderText("Col %&lt;HDR&gt;", 3);
    EXPECT_STREQ(SuperPainter->text, "HDR.3");
    EXPECT_STREQ(SuperPainter->format, "Col %s");
}

// --- Groups and sub-visualisations -------------------------------------------------------------------

std::string group(const std::string &rect, const std::string &own, const std::string &inner) {
    // The group's own property tags go before its inner elements, so they are read while the group
    // is still the innermost open element.
    return "<element type=\"group\"><rect>" + rect + "</rect>" + own + inner + "</element>\n";
}
// Without a frame, text or action this yields a single painter with a "P 1 " head, which makes it
// a countable marker in the group tests.
std::string rectangle(const std::string &rect) {
    return "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>" + rect + "</rect></element>\n";
}

// Counts lines by their start. The trailing blank in a prefix such as "P 1 " matters, because
// without it the polyline's "P 13" would be counted too.
size_t count(const Lines &lines, const std::string &prefix) {
    size_t n = 0;
    for (const std::string &l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(CdsPage, GroupsAndTheirOwnProperties) {
    variables({"a", "b", "x"});
    // The group's own invisible expression fills the group's list.
    fragment(group("0,0,100,100", expr("expr-invisible", "<var>a</var><var>b</var><op>AND</op>"),
                   "<element type=\"simple\">"));
    // An ASSERT, as the head is followed on the next line. The group list survives the end of the
    // fragment, so the group can be examined here although its conversion is over.
    ASSERT_NE(GroupList.head, nullptr);
    const auto *g = static_cast<const CdsGroup *>(GroupList.head->data);
    EXPECT_EQ(entries(g->expressions[CDS_G_INVISIBLE]), Items({{V, "a"}, {V, "b"}, {OP, "AND"}}));
    // The inner element was open when the parse stopped, so SuperPainter describes that element.
    // An empty list here means the group's expression was not handed to it as well.
    EXPECT_EQ(SuperPainter->invisible.count, 0u);

    // It is computed by the group's event painter in front of the inner
    // elements.
    Lines lines = convert(group("0,0,100,100", expr("expr-invisible", "<var>a</var><var>b</var><op>AND</op>"),
                                rectangle("0,0,10,10")));
    // The suffix .0 is the number of the group, and each group has its own result container. The
    // inner elements read the result, so the action has to run before they are shown.
    EXPECT_TRUE(has(lines, "A k21 t2 5:$BS12_g_hideRes.0 3:AND P1:a P1:b -")) << joined(lines);
    EXPECT_EQ(painters(lines).size(), 2u) << joined(lines);
    // The brackets enclose the event painter too, so it belongs to the group it computes for.
    EXPECT_EQ(lines.front(), "G{");
    EXPECT_EQ(lines.back(), "G}");

    // 129 operands joined by 128 ANDs: 256 actions are more than an event
    // painter takes.
    std::string many = "<var>x</var>";
    // Each round adds one operand and one operator behind the first x, which keeps the expression
    // valid at any length.
    for (int i = 0; i < 128; ++i) many += "<var>x</var><op>AND</op>";
    std::string errors;
    lines = convert(group("0,0,100,100", expr("expr-invisible", many), rectangle("0,0,10,10")) +
                        rectangle("20,20,30,30"),
                    &errors);
    EXPECT_NE(errors.find("Number of actions in an event painter exceeded (256).\n"), std::string::npos) << errors;
    // An expression over the limit is dropped as a whole. Writing the first part would leave a
    // wrong intermediate result in the group's container.
    EXPECT_EQ(count(lines, "A k21 t2 5:$BS12_g_hideRes"), 0u);
    EXPECT_EQ(count(lines, "P 1 "), 2u) << "the rest is converted\n" << joined(lines);

    // A group whose own properties carry only a text: no frame rectangle,
    // the text written over the group at its end.
    lines = convert(group("10,10,60,40", "<text-format>T</text-format>", rectangle("0,0,5,5")));
    EXPECT_EQ(painters(lines).size(), 2u) << joined(lines);
    EXPECT_EQ(painters(lines)[0].rfind("P 1 ", 0), 0u) << joined(lines);
    EXPECT_EQ(painters(lines)[1].rfind("P 5 ", 0), 0u) << joined(lines);
    EXPECT_TRUE(has(lines, "R k5 3:T -")) << joined(lines);

    // A framed group gets its frame rectangle.
    lines = convert(group("10,10,60,40", "<show-frame>true</show-frame>", rectangle("0,0,5,5")));
    // One painter is the frame and the other the inner rectangle. The text-only group above had a
    // single "P 1 ", so the difference comes from the frame alone.
    EXPECT_EQ(count(lines, "P 1 "), 2u) << joined(lines);

    // An empty group ends at its own end: the rectangle after it is outside.
    lines = convert(group("0,0,10,10", "", "") + rectangle("20,20,30,30"));
    // Compares the first three lines, or the whole listing when it is shorter, so that a failure
    // is reported without reading past the end.
    EXPECT_EQ(lines.size() >= 3 ? Lines(lines.begin(), lines.begin() + 3) : lines,
              Lines({"G{", "G}", "P 1 20 20,20 9x9"}))
        << joined(lines);
}

TEST_F(CdsPage, NestedGroupsKeepSixteenFrameTexts) {
    std::string xml = rectangle("0,0,1,1");
    // Builds from the inside out, so T17 ends up innermost and T1 outermost. The seventeenth level
    // exceeds what is kept: its text is left out, while the groups around it still write theirs.
    for (int depth = 17; depth >= 1; --depth)
        xml = group("0,0,100,100", "<text-format>T" + std::to_string(depth) + "</text-format>", xml);
    const Lines lines = convert(xml);
    EXPECT_TRUE(has(lines, "R k5 3:T16 -")) << joined(lines);
    EXPECT_TRUE(has(lines, "R k5 3:T1 -")) << joined(lines);
    EXPECT_FALSE(has(lines, "R k5 3:T17 -")) << joined(lines);
}

TEST_F(CdsPage, ReferencesAndMasterLayers) {
    // Stored in lower case although the reference says Sub, so this also checks that the name is
    // converted before the file is looked up.
    lvltest::fakeSetFile("sub.xml", page(rectangle("0,0,40,40") + rectangle("50,0,90,40")));
    // A reference inside a group: the referenced painters inside it.
    Lines lines = convert(group("0,0,200,200", "", "<element type=\"reference\"><rect>0,0,100,100</rect>"
                                                   "<name>Sub</name></element>\n"));
    EXPECT_EQ(count(lines, "P 1 "), 2u) << joined(lines);
    EXPECT_EQ(lines.front(), "G{");
    EXPECT_EQ(lines.back(), "G}");
    // The reference is expanded inside the surrounding group and opens no group of its own.
    // Directly on the page, a reference does get its own pair of brackets, as the self-references
    // below show.
    EXPECT_EQ(count(lines, "G{"), 1u);

    // A master layer first on the page is the background, later the
    // foreground.
    const std::string master = "<element type=\"reference\"><rect>0,0,10,10</rect><master-layer>true</master-layer>"
                               "<name>Back</name></element>\n";
    // The same element stands first and last, so its position alone decides between L 1 and L 0. A
    // master layer is recorded by name and not expanded, hence the listing has no group brackets.
    lines = convert(master + rectangle("0,0,5,5") + master);
    EXPECT_TRUE(has(lines, "L 1 back.vad")) << joined(lines);
    EXPECT_TRUE(has(lines, "L 0 back.vad")) << joined(lines);
    EXPECT_EQ(count(lines, "G{"), 0u) << joined(lines);

    // A master layer's own groups are not the page's: the group after it
    // keeps its frame.
    lvltest::fakeSetFile("back.xml", page(group("0,0,50,50", "", rectangle("0,0,5,5"))));
    lines = convert(master + group("100,100,200,200", "<show-frame>true</show-frame>", rectangle("0,0,100,100")));
    // The groups are numbered while the pages are read. If the group inside back.xml were counted
    // too, the page's own group would be matched with the wrong entry and lose its frame. The
    // frame surrounds the group, so 100x100 becomes 102x102.
    EXPECT_EQ(painters(lines).front(), "P 1 20 100,100 102x102") << joined(lines);

    // A nameless reference: nothing begun, nothing ended.
    lines = convert("<element type=\"reference\"><rect>0,0,10,10</rect></element>\n" + rectangle("0,0,5,5"));
    EXPECT_EQ(lines, Lines({"P 1 20 0,0 4x4", "A k36 t3 3: 3: -", "A k45 t0 3: 3: -", "R k75 3: -"}));

    // Self-references are refused by the page pass too: empty groups, fast.
    for (int n : {1, 10}) {
        // Ten references matter more than one: followed, they would multiply by ten at every
        // level. The time limit below catches such growth even if some depth limit were to end it.
        std::string self;
        for (int i = 0; i < n; ++i) self += "<element type=\"reference\"><rect>0,0,10,10</rect><name>self</name></element>\n";
        lvltest::fakeSetFile("self.xml", page(self + rectangle("0,0,5,5")));
        std::string errors;
        const auto start = std::chrono::steady_clock::now();
        lines = convertFile("self", &errors);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        // A refused reference leaves an empty pair of brackets, so beginnings and ends still match
        // and the element after it stays outside.
        EXPECT_EQ(count(lines, "G{"), static_cast<size_t>(n)) << joined(lines);
        EXPECT_EQ(count(lines, "G}"), static_cast<size_t>(n));
        EXPECT_EQ(count(lines, "P 1 "), 1u);
        // The page is read once for its groups and once for its painters, and each reading refuses
        // every reference. Ten references therefore give twenty messages.
        EXPECT_EQ(srvtest::countOf(errors, "CoDeSys: reference refused: self.xml"), static_cast<size_t>(2 * n))
            << errors;
    }
}

TEST_F(CdsPage, PlaceholderEntriesByDepth) {
    lvltest::fakeSetFile("sub.xml", page("<element type=\"simple\"><placeholderentry placeholder=\"N\" "
                                         "replacement=\"inner\"/><rect>0,0,5,5</rect></element>\n"));
    // The entries cover the rules one by one. A second N replaces the first at the same depth, the
    // blank and the point in front of a value are dropped, TRUE is stored as 1, and neither
    // ROWCONST nor an entry without a placeholder name is kept.
    convert("<element type=\"reference\"><rect>0,0,10,10</rect><name>sub</name>"
            "<placeholderentry placeholder=\"N\" replacement=\"a\"/>"
            "<placeholderentry placeholder=\"N\" replacement=\" .LongerValue\"/>"
            "<placeholderentry placeholder=\"T\" replacement=\"TRUE\"/>"
            "<placeholderentry placeholder=\"ROWCONST\" replacement=\"1\"/>"
            "<placeholderentry replacement=\"lost\"/></element>\n");
    std::vector<std::string> seen;
    for (const HC_Cell *c = gPlaceholderList.head; c != nullptr; c = c->next) {
        const auto *p = static_cast<const CdsPlaceholder *>(c->data);
        seen.push_back(std::to_string(p->depth) + " " + p->name + "=" + p->value);
    }
    // The depth keeps equal names apart: N from the main page has depth 0 and N from inside
    // sub.xml has depth 1, so the inner value does not overwrite the outer one.
    EXPECT_EQ(seen, std::vector<std::string>({"0 N=LongerValue", "0 T=1", "1 N=inner"}));
}

// --- Page end, access levels and run time ---------------------------------------------------------------

TEST_F(CdsPage, DialogsAreWrittenAtThePageEndInOrder) {
    std::string xml;
    for (const char *c : {"SAVEWATCH", "LANGUAGEDIALOG", "CHANGEUSERLEVEL", "SAVEWATCH"})
        xml += element("button", std::string("<rect>0,0,10,10</rect><execute>INTERN ") + c + "</execute>");
    xml += "<element type=\"alarm-table\"><rect>0,0,10,10</rect><element type=\"simple\"></element></element>\n";
    const Lines lines = convert(xml + rectangle("0,0,5,5"));
    // The order is fixed by the page end and not by the commands, which ask for the save dialog
    // first. Two SAVEWATCH buttons share one dialog, and the alarm table brings its own.
    EXPECT_EQ(dialogTitles(lines), Lines({"User Level", "Language", "Alarm", "Save Watchlist (*.wtc)"}));
}

TEST_F(CdsPage, AccessLevelsCompareWithTheUserLevel) {
    variables({"a"});
    const std::string xml = element("simple", "<simple-shape>rectangle</simple-shape><rect>0,0,10,10</rect>"
                                              "<access-levels>rw,r,-</access-levels>" +
                                              expr("expr-tap-var", "<var>a</var>"));
    for (bool declared : {false, true}) {
        // The conversion registers currentuserlevel itself when it is missing. Without the reset,
        // the second round would start with that entry in place and would no longer test the
        // declared case on its own.
        TCR_reset();
        variables({"a"});
        if (declared) variables({"currentuserlevel"});
        const Lines lines = convert(xml);
        // Without a record of its own it is registered, so it stays a PLC value.
        EXPECT_NE(TCR_getTcrPointerWithSymbol("currentuserlevel"), nullptr);
        size_t compared = 0;
        // The type before the name is what counts. With 1 the comparison follows the PLC value,
        // while with 3 it would compare against the literal word currentuserlevel, which is what
        // happens to unregistered names elsewhere.
        for (const std::string &l : lines) compared += l.find("1:currentuserlevel") != std::string::npos ? 1 : 0;
        EXPECT_GT(compared, 0u) << joined(lines);
        EXPECT_EQ(joined(lines).find("3:currentuserlevel"), std::string::npos) << joined(lines);
    }
}

TEST_F(CdsPage, ProgramsGoToTheProcessRunner) {
    const Lines lines =
        convert(element("button", "<rect>0,0,40,20</rect><text-format>Run</text-format><execute>touch m</execute>"));
    ASSERT_EQ(painters(lines).size(), 1u) << joined(lines);
    // IB_Enter(0) below addresses an object by its index, so the test may go on only if the page
    // holds exactly the one button.
    ASSERT_EQ(OB_HowManyObjects(), 1);
    IB_Enter(0);
    // The fixture's runner notes the command and does not run it, so the text can be compared
    // exactly.
    EXPECT_EQ(rttest::started(), std::vector<std::string>({"touch m"}));
    // The library's own runner starts nothing.
    SYS_setProcessRunner(nullptr);
    srvtest::TempDir dir;
    const std::string cwd = std::filesystem::current_path();
    // The working directory moves to an empty temporary one, so a touch that did run would leave
    // the file m there, where it can be looked for. It is moved back before the directory object
    // goes out of scope at the end of the test.
    std::filesystem::current_path(dir.path());
    srvtest::CaptureFd capture(1);
    IB_Enter(0);
    const std::string out = capture.finish();
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/m"));
    // The message names the program without its argument.
    EXPECT_NE(out.find("Process start refused: \"touch\"\n"), std::string::npos) << out;
}

// No listing is expected here. The requirements are those built into convertFile(): the driver
// answers 0, every record decodes, and the page reader loads the result without an error.
TEST_F(CdsPage, BadInputConvertsAsFarAsItGoes) {
    std::string nested;
    // A thousand levels go far beyond the sixteen whose frame texts are kept. All of them are
    // closed again, so the case tests depth and not missing end tags.
    for (int i = 0; i < 1000; ++i) nested += "<element type=\"group\"><rect>0,0,10,10</rect>";
    nested += rectangle("0,0,5,5");
    for (int i = 0; i < 1000; ++i) nested += "</element>";
    const std::string big(20000, 'x');
    std::string access = "<access-levels>";
    for (int i = 0; i < 40; ++i) access += i == 0 ? "r" : ",r";
    access += "</access-levels>";
    // The bodies cover input cut off inside a tag's content, names longer than their fields, and
    // elements without an end. For the text with a zero byte the length 16 is given outright, 13
    // characters of tag plus a, the zero byte and b; without it the string would end at the zero
    // byte and the case would vanish.
    const std::vector<std::string> bodies = {
        "<element type=\"simple\"><simple-shape>rectangle</simple-shape><rect>0,0,10,10",
        element("simple", "<text-format>" + big + "</text-format><font-name>" + big + "</font-name>"),
        nested,
        element("reference", "<name>" + std::string(300, 'r') + "</name>"),
        element("bitmap", "<file-name>" + std::string(300, 'f') + ".bmp</file-name>"),
        element("simple", "<placeholder>$</placeholder>" + expr("expr-invisible", "<placeholder>$</placeholder>")),
        element("simple", "<rect>a,b,c,d</rect>" + access),
        element("simple", std::string("<text-format>a\0b", 16) + "</text-format>"),
        element("simple", expr("expr-zoom", "<placeholder>" + std::string(300, 'p') + "(x:=1)</placeholder>")),
        "<element type=\"trend\"><element type=\"simple\"><rect>0,0,9,9</rect>",
        // A constant expression named like a placeholder tag grows in place.
        element("simple", "<placeholderx><expr><const>NOT$abc</const></expr></placeholderx>"),
    };
    for (const std::string &body : bodies) {
        // Cuts the label to 60 characters, since some bodies run to tens of thousands.
        SCOPED_TRACE(body.substr(0, 60));
        convert(body);
    }
}

// --- A project's start page -----------------------------------------------------------------------------

// The same page through the real library (tests/editor/host) gives these
// lines.
TEST_F(CdsPage, AProjectPageAsTheLibraryConvertsIt) {
    // The variables and the sub page have to be in place before the main page is converted, as
    // both are looked up during the conversion. A change to the converter that alters any record
    // of this page must agree with the shared listing, which the host test uses too.
    variables(cdstest::kProjectVariables);
    lvltest::fakeSetFile("sub.xml", cdstest::kProjectSub);
    lvltest::fakeSetFile("main.xml", cdstest::kProjectMain);
    const Lines lines = convertFile("main");
    EXPECT_EQ(lines, cdstest::kProjectListing) << joined(lines);
}

TEST_F(CdsPage, FillColourByVariableAndBezierCurves) {
    variables({"lamp"});
    // On a button an expr-fill-color chooses its bitmap; elsewhere it is a
    // colour expression.
    CdsSuperPainter r = fragment("<element type=\"button\">" + expr("expr-fill-color", "<var>.Lamp</var>"));
    // Kind 4 is the one a bitmap's file name gets. The name holds the variable as a token to be
    // filled in while the page runs, so the colour list has to stay empty or the variable would
    // act twice.
    EXPECT_EQ(r.textKind, 4);
    EXPECT_STREQ(r.fileName, "#HTML_@PPO_lamp@#");
    EXPECT_EQ(r.fillColour.count, 0u);
    r = fragment("<element type=\"simple\">" + expr("expr-fill-color", "<var>.Lamp</var>"));
    EXPECT_EQ(r.textKind, 0);
    EXPECT_EQ(entries(r.fillColour), Items({{V, "lamp"}}));

    // Seven control points sampled: a polyline of 22 points framed by them.
    std::string points;
    for (const char *p : {"0,0", "10,80", "40,90", "50,50", "60,10", "90,20", "100,100"})
        points += std::string("<point>") + p + "</point>";
    const Lines lines = convert(element("polygon", "<poly-shape>bezier</poly-shape>" + points));
    // convert() returns lines only, so the file is decoded a second time to get at the
    // coordinates, which are filled in by the call to page().
    cdstest::Disassembler d(lvltest::fakeFile("main.vad"));
    d.page();
    EXPECT_EQ(d.points.size(), 22u) << joined(lines);
    // Starts from the limits of a 16-bit coordinate, turned around, so the first point replaces
    // all four values.
    int left = 32767, top = 32767, right = -32768, bottom = -32768;
    for (const auto &[x, y] : d.points) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    ASSERT_FALSE(painters(lines).empty());
    EXPECT_EQ(painters(lines)[0], "P 13 34 " + std::to_string(left) + "," + std::to_string(top) + " " +
                                      std::to_string(right - left - 1) + "x" + std::to_string(bottom - top - 1))
        << "the frame of the sampled points, less the pixel of an unframed element";
}

TEST_F(CdsPage, GroupOffsetsAndRotation) {
    variables({"x", "y", "a"});
    auto actionsOf = [](const Lines &lines, const std::string &prefix) {
        Lines found;
        for (const std::string &l : lines)
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    };
    // One entry: scaled by the parent's scale (none here: 1.0); more: the
    // expression, then the scaling of its result.
    Lines lines = convert(group("0,0,100,100",
                                expr("expr-xpos", "<var>x</var>") + expr("expr-ypos", "<var>x</var><var>y</var><op>+</op>"),
                                rectangle("0,0,10,10")));
    // The prefix covers every result container of the group, so the list also proves that no
    // further action is written. With two entries the sum is stored first and then scaled in
    // place, so the second action depends on the first and their order must not change.
    EXPECT_EQ(actionsOf(lines, "A k21 t2 5:$BS12_g_"),
              Lines({"A k21 t2 5:$BS12_g_xOffRes.0 3:* P1:x P3:1.0 -", "A k21 t2 5:$BS12_g_yOffRes.0 3:+ P1:x P1:y -",
                     "A k21 t2 5:$BS12_g_yOffRes.0 3:* P5:$BS12_g_yOffRes.0 P3:1.0 -"}))
        << joined(lines);
    // An angle of one entry: ten rotation actions into the group's results.
    lines = convert(group("0,0,100,100", "<center>50,50</center>" + expr("expr-angle", "<var>a</var>"),
                          rectangle("0,0,10,10")));
    ASSERT_FALSE(painters(lines).empty());
    EXPECT_EQ(painters(lines)[0].rfind("P 6 ", 0), 0u) << joined(lines);
    // Finds the event painter's head, then counts the action lines directly behind it up to the
    // first line of another sort. This keeps the actions of later painters out of the count.
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind("P 6 ", 0) != 0) ++at;
    size_t rotation = 0;
    for (size_t i = at + 1; i < lines.size() && lines[i][0] == 'A'; ++i) ++rotation;
    EXPECT_EQ(rotation, 10u) << joined(lines);
    EXPECT_NE(joined(lines).find("$BS12_g_rotResX.0"), std::string::npos) << joined(lines);
}

TEST_F(CdsPage, ComputedTextDisplays) {
    variables({"a", "b"});
    const Lines lines = convert(element("simple", "<simple-shape>rectangle</simple-shape><rect>0,0,50,20</rect>" +
                                                      expr("text-display", "<var>a</var><var>b</var><op>+</op>")));
    // An event painter computes the text into the element's container, which
    // the text field shows.
    std::string container;
    // Cuts the container's name out of the action, since its number is not known beforehand. "A
    // k21 t2 5:" is 11 characters long, so the name starts at index 11 and runs to the next blank.
    for (const std::string &l : lines)
        if (l.rfind("A k21 t2 5:$BS64_textDispRes.", 0) == 0) container = l.substr(11, l.find(' ', 11) - 11);
    ASSERT_FALSE(container.empty()) << joined(lines);
    EXPECT_TRUE(has(lines, "R k5 5:" + container + " -")) << joined(lines);
    const Lines heads = painters(lines);
    // The order is part of the check: the event painter has to come before the text field, so the
    // container is filled by the time it is shown.
    ASSERT_EQ(heads.size(), 2u) << joined(lines);
    EXPECT_EQ(heads[0].rfind("P 6 ", 0), 0u);
    EXPECT_EQ(heads[1].rfind("P 5 ", 0), 0u);
    // An other expression of more than one entry is dropped.
    const CdsSuperPainter r = fragment("<element type=\"simple\"><line-width><expr><const>6</const><const>7</const>"
                                       "</expr></line-width>");
    // The line width stays at its default of 1, where a single constant would have set it to 6.
    EXPECT_EQ(r.lineWidth, 1);
    EXPECT_EQ(r.otherExpression.count, 0u);
}

} // namespace
