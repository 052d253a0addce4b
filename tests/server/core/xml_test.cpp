// XML documents: parsing, texts, export and saving, through the library's
// interface and real files in a temporary folder.
#include "server/core/xml.h"
#include "xml_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using xmltest::readFile;
using xmltest::TempDir;
using xmltest::writeFile;

namespace {

// The default header of a document and the first line of what is saved to a file, whatever
// declaration was loaded. It has no line end, so expected file texts add "\r\n" themselves.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

// Loads from a heap copy of exactly the text and its terminator, so that a
// read past the text is caught by the address sanitizer.
void loadExact(XML &doc, const std::string &text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    doc.LoadText(copy.get());
}

std::string saveToMemory(XML &doc, int saveMode = XML_SAVE_STORED) {
    // The memory target appends behind the text already in the buffer, so the zero fill matters: a
    // first byte of 0 means an empty start. The 65536 bytes must also hold the terminator, and a
    // document that does not fit fails the check on the next line.
    std::vector<char> buffer(1 << 16, '\0');
    EXPECT_EQ(doc.Save(buffer.data(), buffer.size(), saveMode, XML_TARGET_MEMORY, nullptr, nullptr), 1);
    return buffer.data();
}

std::string printElement(XMLElement *e, int showAll = 1, int saveMode = XML_SAVE_STORED) {
    std::string text;
    // Printing the element directly goes around Save, so the result has no declaration and no
    // header comments, and the expected texts start with the element's own tag.
    XMLOutput out(&text);
    XMLElement::printc(&out, e, 0, showAll, saveMode, XML_TARGET_MEMORY);
    return text;
}

std::string contentValue(XMLContent *c, bool noDecode = false) {
    // The first call has no buffer and just gives the size to reserve. The second answers the
    // length really written, and the string is cut to that, because decoding can make the text
    // shorter than its stored form.
    std::vector<char> buf(c->GetValue(nullptr) + 1);
    size_t n = c->GetValue(buf.data(), noDecode);
    return std::string(buf.data(), n);
}

std::string decode(const std::string &text) {
    std::unique_ptr<char[]> in(new char[text.size() + 1]);
    std::memcpy(in.get(), text.c_str(), text.size() + 1);
    // Without an output buffer XMLDecode answers an upper bound, the length of the source: "&amp;"
    // gives 5 although one byte comes out. The real length is the result of the second call, which
    // must agree with the terminator that was written.
    std::vector<char> out(XML::XMLDecode(in.get(), nullptr) + 1);
    size_t n = XML::XMLDecode(in.get(), out.data());
    EXPECT_EQ(n, std::strlen(out.data()));
    return std::string(out.data(), n);
}

std::string encode(const std::string &text) {
    // The measured size leaves out the terminator ("a&b" gives 7 for "a&amp;b"), so the buffer
    // needs room beyond it. The ten spare bytes cover that.
    std::vector<char> out(XML::XMLEncode(text.c_str(), nullptr) + 10, '\0');
    size_t n = XML::XMLEncode(text.c_str(), out.data());
    EXPECT_EQ(n, std::strlen(out.data()));
    return std::string(out.data(), n);
}

std::string nested(int levels) {
    // The short declaration keeps the status free for the nesting alone, since text without one
    // gives status 1. As an example, nested(2) is "<?xml?><e><e></e></e>".
    std::string s = "<?xml?>";
    for (int i = 0; i < levels; ++i) s += "<e>";
    for (int i = 0; i < levels; ++i) s += "</e>";
    return s;
}

// A byte transform for the interface test: every byte XORed with 0x5A.
class XorTransform : public XMLTransform {
public:
    // Counting the calls lets a test prove that a load or save really went through the transform,
    // and did so in one call instead of in pieces.
    int encodes = 0, decodes = 0;
    size_t Encode(const char *in, size_t n, int, char *out, size_t size, XMLTransformData *) override {
        ++encodes;
        return apply(in, n, out, size);
    }
    size_t Decode(const char *in, size_t n, int, char *out, size_t size, XMLTransformData *) override {
        ++decodes;
        return apply(in, n, out, size);
    }
    // XOR with a fixed byte is its own inverse, so one function serves both directions: 'v' is
    // 0x76, becomes 0x2C, and 0x2C becomes 0x76 again. The length does not change, and output is
    // cut at size, so a short buffer is never overrun.
    static size_t apply(const char *in, size_t n, char *out, size_t size) {
        size_t m = n < size ? n : size;
        for (size_t i = 0; i < m; ++i) out[i] = static_cast<char>(in[i] ^ 0x5A);
        return m;
    }
};

} // namespace

// --- Parsing -------------------------------------------------------------------

TEST(XmlParse, MissingFileGivesTheDefaultDocument) {
    TempDir dir;
    XML doc((dir / "missing.xml").c_str());
    // A missing file is no parse error: the status is 0, while an existing but empty file gives 1.
    // A caller cannot tell from the status alone that nothing was read.
    EXPECT_EQ(doc.ParseStatus(), 0);
    ASSERT_NE(doc.GetHeader(), nullptr);
    EXPECT_EQ(std::string(*doc.GetHeader()), kDecl);
    ASSERT_NE(doc.GetRootElement(), nullptr);
    EXPECT_STREQ(doc.GetRootElement()->GetElementName(), "root");
    EXPECT_EQ(doc.GetRootElement()->GetChildrenNum(), 0u);
    EXPECT_EQ(doc.IntegrityTest(), 1);
    // Starting at -1 makes the later 0 proof that ParseStatus wrote the value.
    int aux = -1;
    doc.ParseStatus(&aux);
    EXPECT_EQ(aux, 0);
}

TEST(XmlParse, RootTextTrimmedAndEmptyChild) {
    XML doc;
    loadExact(doc, "<?xml version=\"1.0\"?>\n<r>  a  <b/></r>");
    EXPECT_EQ(doc.ParseStatus(), 0);
    EXPECT_STREQ(*doc.GetHeader(), "<?xml version=\"1.0\"?>");
    XMLElement *r = doc.GetRootElement();
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->GetElementName(), "r");
    ASSERT_EQ(r->GetContentsNum(), 1u);
    EXPECT_EQ(contentValue(r->GetContents()[0]), "a");
    // GetEP tells how many child elements stand before the item. The text comes before b, hence 0;
    // export uses the same number to put the item back in its place.
    EXPECT_EQ(r->GetContents()[0]->GetEP(), 0);
    ASSERT_EQ(r->GetChildrenNum(), 1u);
    XMLElement *b = r->GetChildren()[0];
    EXPECT_STREQ(b->GetElementName(), "b");
    EXPECT_EQ(b->GetParent(), r);
    EXPECT_EQ(b->GetContentsNum(), 0u);
    EXPECT_EQ(doc.IntegrityTest(), 1);
}

TEST(XmlParse, TextWithoutDeclarationGetsTheMarkedHeader) {
    TempDir dir;
    writeFile(dir / "plain.xml", "<r><v>1</v></r>");
    XML doc((dir / "plain.xml").c_str());
    // Status 1 is no total failure: the elements are parsed and usable. The header differs from
    // that of a missing file by the UTF-8 byte order mark in front of the declaration.
    EXPECT_EQ(doc.ParseStatus(), 1);
    EXPECT_EQ(std::string(*doc.GetHeader()), "\xEF\xBB\xBF" + kDecl);
    ASSERT_NE(doc.GetRootElement(), nullptr);
    EXPECT_NE(doc.GetRootElement()->FindElementZ("v"), nullptr);
    // A file without declaration is not written back under its name.
    EXPECT_EQ(doc.GetFileName(), nullptr);
    EXPECT_EQ(doc.Save(), 0);
}

TEST(XmlParse, StatusAndRootOfWholeDocuments) {
    struct Row {
        const char *text;
        int status;
        const char *root; // null: no root
    };
    // Status 0 means parsed, 1 means no declaration or no element to use, and 2 means a tag or
    // nesting error. By counting, "<r><x></x></y></r>" is complete at </y>: two tags opened, two
    // closed. The </r> left over is not an error.
    const Row rows[] = {
        {"<?xml?><r><a></r>", 2, nullptr},                 // missing close tag
        {"<?xml?><a><b>x</b></a>\n<c></c>", 0, "c"},        // the second element is the root
        {"<?xml?><a/><b/>", 0, "a"},                       // only empty ones: the first
        {"<?xml?><a/><b></b>", 0, "b"},                    // a non-empty one wins
        {"<?xml?><!DOCTYPE r><r></r>", 2, nullptr},       // a doctype has no close tag
        {"<?xml?>   ", 1, "root"},                         // no element at all
        {"no markup at all", 1, "root"},
        {"<?xml?><r><x></x></y></r>", 0, "r"},             // close tags are counted, not matched
        {"<?xml?><r><a href=\"/x\">t</a></r>", 0, "r"},    // a quoted '/' is no empty element
    };
    for (const Row &row : rows) {
        XML doc;
        loadExact(doc, row.text);
        EXPECT_EQ(doc.ParseStatus(), row.status) << row.text;
        XMLElement *root = doc.GetRootElement();
        // Rows without a root need their own branch because there is no element to ask for its
        // name. The "(none)" in the other branch turns an unexpected null root into a readable
        // failure instead of a crash.
        if (row.root == nullptr)
            EXPECT_EQ(root, nullptr) << row.text;
        else
            EXPECT_STREQ(root != nullptr ? root->GetElementName() : "(none)", row.root) << row.text;
    }
}

TEST(XmlParse, NestingIsLimitedTo256Levels) {
    XML doc;
    loadExact(doc, nested(256));
    EXPECT_EQ(doc.ParseStatus(), 0);
    // The walk follows the first child downwards and counts the root as level 1, so 256 means the
    // root and 255 elements below it.
    int depth = 0;
    for (XMLElement *e = doc.GetRootElement(); e != nullptr;
         e = e->GetChildrenNum() != 0 ? e->GetChildren()[0] : nullptr)
        ++depth;
    EXPECT_EQ(depth, 256);

    // The same document is loaded again, so this also checks that LoadText replaces the earlier
    // status. 257 is the first depth refused, and 10000 would show a parser that goes on
    // descending after the limit.
    loadExact(doc, nested(257));
    EXPECT_EQ(doc.ParseStatus(), 2);
    loadExact(doc, nested(10000));
    EXPECT_EQ(doc.ParseStatus(), 2);
    // A status of 2 does not tell whether there is a root: here there is one, while "<r><a></r>"
    // leaves none. Callers have to test the pointer.
    ASSERT_NE(doc.GetRootElement(), nullptr);
}

TEST(XmlParse, FindElementComparesDecodedNamesWithCase) {
    XML doc;
    loadExact(doc, "<?xml?><r><Www_Root>x</Www_Root><a&amp;b/><dup>1</dup><dup>2</dup></r>");
    XMLElement *r = doc.GetRootElement();
    EXPECT_EQ(r->FindElementZ("www_root"), nullptr);
    EXPECT_NE(r->FindElementZ("Www_Root"), nullptr);
    EXPECT_EQ(r->FindElement("a&b"), -1); // the parser stores names encoded once more
    // FindElement answers a child index, or -1 for no match. Www_Root is 0, the encoded name is 1
    // and the first dup is 2; with equal names the first one wins, which the content "1" confirms.
    ASSERT_EQ(r->FindElement("dup"), 2);
    EXPECT_EQ(contentValue(r->FindElementZ("dup")->GetContents()[0]), "1");

    // With true as second argument a missing child is created. The name is given plain and stored
    // encoded, and the same plain name finds it again. The count of 5, four parsed and one made,
    // shows that the second lookup added nothing.
    XMLElement *made = r->FindElementZ("new&x", true);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetElementName(), "new&amp;x");
    EXPECT_EQ(r->FindElementZ("new&x"), made);
    EXPECT_EQ(r->GetChildrenNum(), 5u);
}

TEST(XmlParse, AttributesNeedDoubleQuotes) {
    XML doc;
    loadExact(doc, "<?xml?><r>"
                   "<a\n x=\"1\"/>"
                   "<b x='1' y=\"2\"/>"
                   "<c x=1 y=2/>"
                   "<d k  =  \"v w\" e=\"&lt;\"/>"
                   "</r>");
    XMLElement *r = doc.GetRootElement();
    ASSERT_EQ(r->GetChildrenNum(), 4u);
    XMLElement *a = r->GetChildren()[0];
    // The tag breaks the line right after its name, so this shows that a newline ends a name just
    // as a space does.
    EXPECT_STREQ(a->GetElementName(), "a");
    ASSERT_EQ(a->GetVariableNum(), 1u);
    EXPECT_STREQ(a->GetVariables()[0]->GetName(), "x");

    XMLElement *b = r->GetChildren()[1];
    ASSERT_EQ(b->GetVariableNum(), 1u); // x takes the next double-quoted text
    EXPECT_STREQ(b->GetVariables()[0]->GetName(), "x");
    EXPECT_STREQ(b->GetVariables()[0]->GetValue(), "2");

    // No double quote follows in this tag, so neither attribute is kept, yet the element itself
    // stays in the tree and is still counted among the four children.
    EXPECT_EQ(r->GetChildren()[2]->GetVariableNum(), 0u);

    XMLElement *d = r->GetChildren()[3];
    ASSERT_EQ(d->GetVariableNum(), 2u);
    EXPECT_STREQ(d->GetVariables()[0]->GetName(), "k");
    EXPECT_STREQ(d->GetVariables()[0]->GetValue(), "v w");
    EXPECT_EQ(d->GetVariables()[0]->GetOwnerElement(), d);
    char buf[16];
    // With false the value is decoded, "&lt;" to "<" with length 1; with true the four stored
    // characters are copied. Both lengths leave out the terminator, for which the buffer must
    // still have room.
    EXPECT_EQ(d->GetVariables()[1]->GetValue(buf, false), 1u);
    EXPECT_STREQ(buf, "<");
    EXPECT_EQ(d->GetVariables()[1]->GetValue(buf, true), 4u);
    EXPECT_STREQ(buf, "&lt;");
}

TEST(XmlParse, CommentsCDataAndInstructionsKeepTheirPlaces) {
    XML doc;
    // The positions follow from the children a and b: t0 and c0 come before a and get 0, the CDATA
    // and t1 lie between them and get 1, t2 and the last comment get 2. The instruction is skipped
    // up to its "?>", so the '>' inside it does not end it and no text comes from it.
    loadExact(doc, "<?xml?><!--before--><r>t0<!--c0--><a/><![CDATA[x<y]]>t1<b></b>"
                   "<?pi a > b?>t2<!-- <q> --></r><!--after--><![CDATA[dropped]]>");
    EXPECT_EQ(doc.ParseStatus(), 0);
    XMLHeader *h = doc.GetHeader();
    // Comments outside the root belong to the header. Their position counts top-level elements in
    // the same way, so 0 is before the root and 1 after it. The CDATA after the root is not kept.
    ASSERT_EQ(h->GetCommentsNum(), 2u);
    EXPECT_STREQ(h->GetComments()[0]->GetComment(), "before");
    EXPECT_EQ(h->GetComments()[0]->GetEP(), 0);
    EXPECT_STREQ(h->GetComments()[1]->GetComment(), "after");
    EXPECT_EQ(h->GetComments()[1]->GetEP(), 1);

    XMLElement *r = doc.GetRootElement();
    ASSERT_EQ(r->GetChildrenNum(), 2u);
    ASSERT_EQ(r->GetContentsNum(), 3u);
    // The texts are numbered so that index, wording and position agree, and one loop can check all
    // three.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(contentValue(r->GetContents()[i]), "t" + std::to_string(i));
        EXPECT_EQ(r->GetContents()[i]->GetEP(), i);
    }
    ASSERT_EQ(r->GetCommentsNum(), 2u);
    EXPECT_STREQ(r->GetComments()[0]->GetComment(), "c0");
    EXPECT_EQ(r->GetComments()[0]->GetEP(), 0);
    EXPECT_STREQ(r->GetComments()[1]->GetComment(), " <q> ");
    EXPECT_EQ(r->GetComments()[1]->GetEP(), 2);
    ASSERT_EQ(r->GetCDatasNum(), 1u);
    EXPECT_STREQ(*r->GetCDatas()[0], "x<y");
    EXPECT_EQ(r->GetCDatas()[0]->GetEP(), 1);
}

TEST(XmlParse, BadInputGivesADocumentAndAStatus) {
    struct Row {
        std::string text;
        int status;
    };
    // The place of a defect decides the status: an open comment at the top level gives 0, but
    // inside r it gives 2, because r then never gets its close tag. A missing close tag outweighs
    // a missing declaration, so "<r>" gives 2 and not 1.
    const Row rows[] = {
        {"<r>", 2},                                  // no declaration, and no close tag
        {"<?xml?><r>", 2},                           // close tag missing
        {"<?xml?><r><a><b></b></r>", 2},
        {"<?xml?><r><!-- open </r>", 2},             // unterminated comment
        {"<?xml?><!-- open", 0},                     // ... at the top level: nothing more
        {"<?xml?><r><![CDATA[ open </r>", 2},        // unterminated CDATA
        {"<?xml?><r><a</r>", 2},                     // unterminated tag
        {"<?xml?><r", 0},
        {"<?xml?><r a=1 b=2>x</r>", 0},              // unquoted attributes are dropped
        {"<?xml?><r a=\"1>x</r>", 0},
        {"<?xml?><!-->x</!-->", 0},
        {"<?xml?><r><![CDATA]]></r>", 2},
        {"<?xml?><r><?pi", 2},
        {"<?xml?></r></r></r>", 0},
        {"<?xml?><>", 2},
        {"<?xml?>&#", 1},
        {"?>", 1},
        {"<", 1},
        {"<?xml?><r>&#x110000;&amp</r>", 0},
    };
    for (const Row &row : rows) {
        XML doc;
        loadExact(doc, row.text);
        EXPECT_EQ(doc.ParseStatus(), row.status) << row.text;
        EXPECT_NE(doc.GetHeader(), nullptr) << row.text;
        std::vector<char> out(4096, '\0');
        // The result is not checked, since a document without a root answers 0 here. The call is
        // made to walk whatever tree the damaged text left behind, with decoding switched on.
        doc.Save(out.data(), out.size(), XML_SAVE_DECODED, XML_TARGET_MEMORY, nullptr, nullptr);
    }
    XML doc;
    loadExact(doc, "<?xml?><r a=1 b=2>x</r>");
    EXPECT_EQ(doc.GetRootElement()->GetVariableNum(), 0u);
    EXPECT_EQ(contentValue(doc.GetRootElement()->GetContents()[0]), "x");
}

TEST(XmlParse, FilesThatEndEarlyOrAreNoFiles) {
    TempDir dir;
    writeFile(dir / "empty.xml", "");
    XML empty((dir / "empty.xml").c_str());
    EXPECT_EQ(empty.ParseStatus(), 1);
    EXPECT_STREQ(empty.GetRootElement()->GetElementName(), "root");

    // A NUL byte ends the text: the close tag after it is never seen.
    writeFile(dir / "nul.xml", std::string("<?xml?><r>a\0b</r>", 18));
    // The explicit length in the write above carries the bytes behind the NUL into the file, where
    // a plain C string would have stopped. The parser gets as far as "<?xml?><r>a", so r stays
    // open and the status is 2.
    XML nul((dir / "nul.xml").c_str());
    EXPECT_EQ(nul.ParseStatus(), 2);

    // A folder can exist under the name and still hold no text; it is treated like a missing file,
    // with status 0 and the default root.
    fs::create_directory(dir / "folder.xml");
    XML folder((dir / "folder.xml").c_str());
    EXPECT_EQ(folder.ParseStatus(), 0);
    EXPECT_STREQ(folder.GetRootElement()->GetElementName(), "root");

    // Nobody writes to this pipe, so an ordinary blocking open for reading would wait forever and
    // hang the test run.
    ASSERT_EQ(mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
    XML fifo((dir / "fifo.xml").c_str()); // must not block
    EXPECT_STREQ(fifo.GetRootElement()->GetElementName(), "root");

    // With 7 as second argument the r element in the text is not taken over: the document has the
    // default root and status 1.
    XML other("<?xml?><r/>", 7);
    EXPECT_EQ(other.ParseStatus(), 1);
    EXPECT_STREQ(other.GetRootElement()->GetElementName(), "root");
}

// --- Texts ---------------------------------------------------------------------

TEST(XmlText, Decode) {
    // A numeric reference may lack its semicolon ("&#65x" gives "Ax"), but a named one may not,
    // and names are case-sensitive. Zero, surrogates, values above 0x10FFFF and numbers too large
    // to hold stay as written. Output is not decoded a second time, so "&amp;lt;" becomes "&lt;"
    // and not "<".
    const std::pair<std::string, std::string> rows[] = {
        {"a &amp; b &lt;c&gt;", "a & b <c>"},
        {"&quot;&apos;", "\"'"},
        {"x & y", "x & y"},
        {"&#65;", "A"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#X20ac;", "\xE2\x82\xAC"},
        {"&#128;", "\xC2\x80"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"a&#65", "aA"},
        {"&#65x", "Ax"},
        {"&#0;", "&#0;"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#", "&#"},
        {"&", "&"},
        {"&amp", "&amp"},
        {"&AMP;", "&AMP;"},
        {"&amp;lt;", "&lt;"},
    };
    for (const auto &[in, want] : rows) EXPECT_EQ(decode(in), want) << in;
    EXPECT_EQ(XML::XMLDecode(nullptr, nullptr), 0u);
    EXPECT_EQ(XML::XMLDecode("&amp;", nullptr), 5u);
}

TEST(XmlText, Encode) {
    // An ampersand is escaped in "a&b" but left alone where a numeric reference follows, as in
    // "a&#65;", and at the end of the text, as in "x&".
    const std::pair<std::string, std::string> rows[] = {
        {"a&b", "a&amp;b"},
        {"a&#65;", "a&#65;"},
        {"x&", "x&"},
        {"<\"'>", "&lt;&quot;&apos;&gt;"},
        {"", ""},
    };
    for (const auto &[in, want] : rows) EXPECT_EQ(encode(in), want) << in;
    EXPECT_EQ(XML::XMLEncode(nullptr, nullptr), 0u);
    EXPECT_EQ(XML::XMLEncode("a&b", nullptr), 7u);
}

// --- Export --------------------------------------------------------------------

TEST(XmlExport, SelfClosingAndOneLineElements) {
    // The constructor takes a bare name or the text of a whole tag with its attributes. Having
    // neither children nor contents, the element is printed self-closing.
    XMLElement a(nullptr, "<a x=\"1\">");
    EXPECT_EQ(printElement(&a), "<a x=\"1\"/>\r\n");

    // The 1 in the third field keeps a text on the line of its tags. With the default format
    // further down, the same content is put on a line of its own.
    XMLEXPORTFORMAT oneLine{0, 1, 1};
    XMLElement v(nullptr, "a");
    v.AddContent("v", 0);
    v.SetExportFormatting(&oneLine);
    EXPECT_EQ(printElement(&v), "<a>v</a>\r\n");

    XMLElement empty(nullptr, "a");
    // An empty content still counts as content, so the element is printed as a pair of tags and
    // not as "<a/>".
    empty.AddContent("", 0);
    empty.SetExportFormatting(&oneLine);
    EXPECT_EQ(printElement(&empty), "<a></a>\r\n");

    XMLElement broken(nullptr, "a"); // default format: tabs, one per level, breaks
    broken.AddContent("v", 0);
    EXPECT_EQ(printElement(&broken), "<a>\r\n\tv\r\n</a>\r\n");
}

TEST(XmlExport, ChildrenCommentsAndItemsAfterTheLastChild) {
    XMLElement r(nullptr, "r");
    r.AddElement("a");
    r.AddElement("<b k=\"v\"/>");
    EXPECT_EQ(printElement(&r, 0), "<r/>\r\n"); // without showAll the children are not shown
    EXPECT_EQ(printElement(&r), "<r>\r\n\t<a/>\r\n\t<b k=\"v\"/>\r\n</r>\r\n");

    r.AddComment("c", 0);
    EXPECT_EQ(printElement(&r), "<r>\r\n\t<!--c-->\r\n\t<a/>\r\n\t<b k=\"v\"/>\r\n</r>\r\n");

    // Position 9 lies beyond the two children, and such items are printed after the last one.
    // There they are ordered by kind and not by time of adding: comment, CDATA, then text. The
    // text "m" at position 1 goes between a and b.
    r.AddContent("t", 9);
    r.AddCData("d", 9);
    r.AddComment("e", 9);
    r.AddContent("m", 1);
    EXPECT_EQ(printElement(&r), "<r>\r\n\t<!--c-->\r\n\t<a/>\r\n\tm\r\n\t<b k=\"v\"/>\r\n"
                                "\t<!--e-->\r\n\t<![CDATA[d]]>\r\n\tt\r\n</r>\r\n");

    // The format asks for 70 spaces per level, but the indent is capped at 50. The two searches
    // prove both sides: a run of 50 before <a/>, and no run of 51 anywhere.
    XMLEXPORTFORMAT wide{1, 70, 0};
    r.SetExportFormatting(&wide);
    std::string out = printElement(&r);
    EXPECT_NE(out.find("\r\n" + std::string(50, ' ') + "<a/>\r\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(51, ' ')), std::string::npos);
}

TEST(XmlExport, NoBreakDropsLineBreaksOfTextsBesideChildren) {
    XMLElement r(nullptr, "r");
    r.AddContent("x", 0);
    r.AddElement("a");
    XMLEXPORTFORMAT f{1, 2, 1};
    r.SetExportFormatting(&f);
    // The text gets neither indent nor line break, so the two spaces after x are the indent of
    // <a/>, which follows on the same line.
    EXPECT_EQ(printElement(&r), "<r>\r\nx  <a/>\r\n</r>\r\n");
}

TEST(XmlExport, LoadedDeclarationAndDecodedSaveMode) {
    TempDir dir;
    writeFile(dir / "latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r a=\"&lt;x&gt;\">&amp;</r>");
    XML doc((dir / "latin.xml").c_str());
    ASSERT_EQ(doc.ParseStatus(), 0);

    // The memory target keeps the declaration as loaded.
    EXPECT_EQ(saveToMemory(doc, XML_SAVE_DECODED),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r a=\"<x>\">\r\n\t&\r\n</r>\r\n");
    // The stored form keeps its escapes and can be parsed again. The decoded form above has a bare
    // "<" inside an attribute and a bare "&" in the text, so it is no longer well-formed XML.
    EXPECT_EQ(saveToMemory(doc, XML_SAVE_STORED),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r a=\"&lt;x&gt;\">\r\n\t&amp;\r\n</r>\r\n");

    // A file is always written as UTF-8.
    ASSERT_EQ(doc.Save((dir / "out.xml").c_str()), 1);
    EXPECT_EQ(readFile(dir / "out.xml"), kDecl + "\r\n<r a=\"&lt;x&gt;\">\r\n\t&amp;\r\n</r>\r\n");
}

TEST(XmlExport, HeaderCommentsAroundTheRoot) {
    XML doc;
    loadExact(doc, "<?xml?>\n<!--one--><r/><!--two-->");
    // Each comment's position decides its side of the root, 0 before and 1 after. The line ends of
    // the source are not kept; export writes its own "\r\n" after every item.
    EXPECT_EQ(saveToMemory(doc), "<?xml?>\r\n<!--one-->\r\n<r/>\r\n<!--two-->\r\n");
}

// --- Saving --------------------------------------------------------------------

namespace {
// These are the exact bytes expected for the document made by buildSettings, so the two must be
// changed together. The empty value stays a pair of tags, the ampersand is escaped, and the size
// of this text also sets the buffer limits in the memory test.
const std::string kSettingsFile = kDecl + "\r\n"
                                          "<VarnWebServ>\r\n"
                                          "  <!--Configuration file of the SCADA-Ostrel-->\r\n"
                                          "  <version>114</version>\r\n"
                                          "  <www_root>HMI</www_root>\r\n"
                                          "  <www_root_alt></www_root_alt>\r\n"
                                          "  <default_page>a&amp;b.htm</default_page>\r\n"
                                          "</VarnWebServ>\r\n";

void buildSettings(XML &doc) {
    // The root comes from new and is handed to the document; neither this function nor the tests
    // delete it afterwards.
    XMLElement *root = new XMLElement(nullptr, "VarnWebServ");
    doc.SetRootElement(root);
    root->AddComment("Configuration file of the SCADA-Ostrel", 0);
    const std::pair<const char *, const char *> rows[] = {
        {"version", "114"}, {"www_root", "HMI"}, {"www_root_alt", ""}, {"default_page", "a&b.htm"}};
    for (const auto &[name, value] : rows) {
        // AddElement answers the new number of children, so the element just added sits at n - 1:
        // the first call gives 1 and index 0.
        uint32_t n = root->AddElement(name);
        root->GetChildren()[n - 1]->AddContent(value, 0);
    }
    // Two spaces per level, with texts kept on the line of their tags.
    XMLEXPORTFORMAT format{1, 2, 1};
    doc.SetExportFormatting(&format);
}
} // namespace

TEST(XmlSave, SettingsShapedDocumentIsWrittenExactlyAndReadBack) {
    TempDir dir;
    XML doc;
    buildSettings(doc);
    const std::string path = dir / "VarnWebServ.xml";
    ASSERT_EQ(doc.Save(path.c_str(), XML_SAVE_STORED, XML_TARGET_FILE), 1);
    EXPECT_EQ(readFile(path), kSettingsFile);
    EXPECT_EQ(saveToMemory(doc), kSettingsFile);

    XML back(path.c_str());
    EXPECT_EQ(back.ParseStatus(), 0);
    EXPECT_EQ(back.IntegrityTest(), 1);
    XMLElement *page = back.GetRootElement()->FindElementZ("default_page");
    ASSERT_NE(page, nullptr);
    // The value makes the full round trip: given as "a&b.htm", written as "a&amp;b.htm", and
    // decoded again when read.
    EXPECT_EQ(contentValue(page->GetContents()[0]), "a&b.htm");
    XMLElement *alt = back.GetRootElement()->FindElementZ("www_root_alt");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->GetContentsNum(), 0u); // white space only holds no text
    EXPECT_STREQ(back.GetRootElement()->GetComments()[0]->GetComment(),
                 "Configuration file of the SCADA-Ostrel");
}

TEST(XmlSave, EveryFailureAnswersZero) {
    TempDir dir;
    XML doc;
    buildSettings(doc);
    // On Linux this device can be opened but refuses written data for lack of space, so the check
    // covers errors while writing and not just a failed open.
    EXPECT_EQ(doc.Save("/dev/full"), 0);
    EXPECT_EQ(doc.Save((dir / "missing/x.xml").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::create_directory(dir / "sub");
    EXPECT_EQ(doc.Save((dir / "sub").c_str()), 0); // a folder
    EXPECT_EQ(doc.Save(), 0);                                          // no file name
    // These targets do not fit the form of Save that takes a file name. For the UTF-16 and memory
    // targets the test also checks that the refusal comes before a file is created.
    EXPECT_EQ(doc.Save((dir / "t2.xml").c_str(), 1, XML_TARGET_NONE), 0);
    EXPECT_EQ(doc.Save((dir / "t3.xml").c_str(), 1, XML_TARGET_UTF16), 0);
    EXPECT_FALSE(fs::exists(dir / "t3.xml"));
    EXPECT_EQ(doc.Save((dir / "t1.xml").c_str(), 1, XML_TARGET_MEMORY), 0);
    EXPECT_FALSE(fs::exists(dir / "t1.xml"));

    XML rootless;
    // A comment alone gives a document without a root, whereas a declaration followed by nothing
    // but spaces gets the default root.
    loadExact(rootless, "<?xml?><!--only-->");
    ASSERT_EQ(rootless.GetRootElement(), nullptr);
    EXPECT_EQ(rootless.IntegrityTest(), 0);
    EXPECT_EQ(rootless.Save((dir / "rootless.xml").c_str()), 0);
    // The buffer starts as a valid empty text, so the 0 answer comes from the missing root and not
    // from a buffer without terminator.
    char buf[64] = "";
    EXPECT_EQ(rootless.Save(buf, sizeof buf, 1, XML_TARGET_MEMORY, nullptr, nullptr), 0);
}

TEST(XmlSave, MemoryTargetAppendsWithinItsBuffer) {
    XML doc;
    buildSettings(doc);
    const std::string prefix = "[";
    // One byte for "[", the size of the file text, and one byte for the terminator: the smallest
    // buffer that can succeed.
    const size_t exact = prefix.size() + kSettingsFile.size() + 1;

    // The filler is not zero, so the comparison below holds only if Save writes its own terminator
    // in the last byte.
    std::vector<char> fits(exact, 'z');
    std::memcpy(fits.data(), prefix.c_str(), prefix.size() + 1);
    EXPECT_EQ(doc.Save(fits.data(), fits.size(), 1, XML_TARGET_MEMORY, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(fits.data()), prefix + kSettingsFile);

    // One byte less than needed must be refused as a whole: no part of the document may appear
    // behind the prefix.
    std::vector<char> small(exact - 1, 'z');
    std::memcpy(small.data(), prefix.c_str(), prefix.size() + 1);
    EXPECT_EQ(doc.Save(small.data(), small.size(), 1, XML_TARGET_MEMORY, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(small.data()), prefix); // left as it was

    // Without a terminator in its 100 bytes there is no place to append to, and the search for one
    // has to stop at the given size.
    std::vector<char> unterminated(100, 'z');
    EXPECT_EQ(doc.Save(unterminated.data(), unterminated.size(), 1, XML_TARGET_MEMORY, nullptr, nullptr), 0);
    EXPECT_EQ(doc.Save(nullptr, 100, 1, XML_TARGET_MEMORY, nullptr, nullptr), 0);
    EXPECT_EQ(doc.Save(fits.data(), fits.size(), 1, XML_TARGET_FILE, nullptr, nullptr), 0);
}

TEST(XmlSave, LoadedFileNameAndSaveOnClose) {
    TempDir dir;
    const std::string path = dir / "doc.xml";
    writeFile(path, "<?xml version=\"1.0\"?><r><a>1</a></r>");
    {
        // The inner block matters: the document is written when it is destroyed, which must happen
        // before the file is read back. The file has a declaration, so its name is kept as the
        // place to save to.
        XML doc(path.c_str());
        EXPECT_STREQ(doc.GetFileName(), path.c_str());
        doc.GetRootElement()->AddElement("b");
        doc.SaveOnClose(true);
    }
    // The short declaration that was loaded is replaced by the standard one, and the default
    // format puts the text on its own line behind two tabs, one for each level.
    EXPECT_EQ(readFile(path), kDecl + "\r\n<r>\r\n\t<a>\r\n\t\t1\r\n\t</a>\r\n\t<b/>\r\n</r>\r\n");
    XML again(path.c_str());
    EXPECT_EQ(again.ParseStatus(), 0);
    EXPECT_EQ(again.GetRootElement()->GetChildrenNum(), 2u);
}

TEST(XmlTransform, LoadAndExportGoThroughTheTransform) {
    TempDir dir;
    const std::string path = dir / "x.bin";
    std::string plain = "<?xml?><r>v</r>";
    XorTransform xor5a;
    std::string stored(plain.size(), '\0');
    XorTransform::apply(plain.data(), plain.size(), stored.data(), stored.size());
    writeFile(path, stored);

    XML doc(path.c_str(), XML::FROM_FILE, &xor5a);
    EXPECT_EQ(xor5a.decodes, 1);
    EXPECT_EQ(doc.ParseStatus(), 0);
    // A document loaded through a transform does not keep its file name, so the save below has to
    // name its target.
    EXPECT_EQ(doc.GetFileName(), nullptr);
    ASSERT_NE(doc.GetRootElement(), nullptr);
    EXPECT_EQ(contentValue(doc.GetRootElement()->GetContents()[0]), "v");

    const std::string out = dir / "y.bin";
    ASSERT_EQ(doc.Save(out.c_str(), 1, XML_TARGET_FILE, &xor5a), 1);
    EXPECT_EQ(xor5a.encodes, 1);
    // Applying the XOR to the saved bytes gives the plain text back. The comparison starts with
    // the declaration, so this part goes through the transform as well.
    std::string bytes = readFile(out);
    std::string text(bytes.size(), '\0');
    XorTransform::apply(bytes.data(), bytes.size(), text.data(), text.size());
    EXPECT_EQ(text, kDecl + "\r\n<r>\r\n\tv\r\n</r>\r\n");
}
