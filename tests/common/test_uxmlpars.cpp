// The streaming XML scanner, run against both builds of the shared library;
// rows that differ between them say so with VARN_SERVER_BUILD.
#include "common/uxmlpars.h"

#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

#ifdef VARN_SERVER_BUILD
// The build is folded into a constant, so a test can pick its expectation with an ordinary
// condition and both branches compile in either build.
constexpr bool kServer = true;
#else
constexpr bool kServer = false;
#endif

using Calls = std::vector<std::string>;

// The position lives beside the bytes, so a scan resumes where the last read stopped. The bytes
// may include NUL, since the end is judged by size.
struct MemorySource {
    std::string bytes;
    size_t pos = 0;
};

// Everything a scan reported, and what was wrong with a callback's text.
struct Recorder {
    Calls calls;
    std::vector<std::string> faults;
};

// The cast to unsigned char keeps byte 0xFF at 255; as a signed char it would come out as -1 and
// pass for the end of input. At the end pos stays put, so further reads give -1 again.
int readMemory(UxmlContext *c) {
    auto *src = reinterpret_cast<MemorySource *>(c->callerWords[0]);
    return src->pos < src->bytes.size() ? static_cast<unsigned char>(src->bytes[src->pos++]) : -1;
}

// Follows the same contract as readMemory: fgetc gives 0 to 255 for a byte and the negative EOF at
// the end.
int readFile(UxmlContext *c) { return std::fgetc(reinterpret_cast<FILE *>(c->callerWords[0])); }

Recorder *recorder(UxmlContext *c) { return static_cast<Recorder *>(c->userData); }

// The depth is taken at the moment of the call. The root's own opening tag is not reported, so the
// first tag inside it is traced with @2. Returning 0 lets the scan go on.
int onOpen(UxmlContext *c, const char *text) {
    recorder(c)->calls.push_back("open " + std::string(text) + " @" + std::to_string(c->depth));
    return 0;
}
int onClose(UxmlContext *c, const char *text) {
    recorder(c)->calls.push_back("close " + std::string(text));
    return 0;
}
// The text may also lie outside the caller's buffer, as converted text can, so the length check
// applies when the pointer is the buffer itself.
int onContent(UxmlContext *c, const char *text) {
    // A text in the caller's buffer must end within it.
    if (text == c->contentBuffer && std::strlen(text) >= c->contentSize)
        recorder(c)->faults.push_back("content runs past its buffer");
    recorder(c)->calls.push_back("text " + std::string(text));
    return 0;
}

// What is left of a scan once its context and buffers are gone: the trace, the return value of
// UXML_parseFile and the depth at the end.
struct Result {
    Calls calls;
    int result;
    int depth;
};

// Scans doc with a content buffer of exactly contentSize bytes.
Result scanWith(UxmlReadByteFn reader, intptr_t source, size_t contentSize = 1024,
                const int *map = nullptr) {
    // The vector has no spare room, so a write past contentSize leaves the allocation instead of
    // landing in unused bytes.
    std::vector<char> content(contentSize);
    Recorder rec;
    UxmlContext ctx;
    // ctx is an uninitialised local, so UXML_init has to run before the fields below are set.
    UXML_init(&ctx);
    ctx.callerWords[0] = source;
    ctx.readByte = reader;
    ctx.contentBuffer = content.data();
    ctx.contentSize = static_cast<uint32_t>(contentSize);
    ctx.userData = &rec;
    ctx.onOpenTag = onOpen;
    ctx.onCloseTag = onClose;
    ctx.onContent = onContent;
#ifndef VARN_SERVER_BUILD
    // The context has this field in the editor build alone. The server build takes the same
    // argument and ignores it, which lets the tests share one call.
    ctx.codePageMap = map;
#else
    (void)map;
#endif
    int result = UXML_parseFile(&ctx);
    // The streamed part is evaluated when the check fails, so front() is not reached on an empty
    // vector.
    EXPECT_TRUE(rec.faults.empty()) << rec.faults.front();
    return {rec.calls, result, ctx.depth};
}

Result scan(const std::string &doc, size_t contentSize = 1024, const int *map = nullptr) {
    // src is a local whose address goes into the context; that works because scanWith finishes the
    // whole scan before it returns.
    MemorySource src{doc};
    return scanWith(readMemory, reinterpret_cast<intptr_t>(&src), contentSize, map);
}

// UTF-16 of a text of code units, with its byte-order mark.
std::string utf16(const std::u16string &units, bool littleEndian) {
    // The mark is FF FE for little-endian and FE FF for big-endian, which is the character U+FEFF
    // written in that order.
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : units) {
        // Building the pair from a list of characters keeps zero bytes. '<' becomes 3C 00 in
        // little-endian order and 00 3C in big-endian.
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// Covers a processing instruction, a comment, an attribute, a text and an empty element in one
// document. None of the first two, nor the opening of r, shows in the trace below.
const char kMainDoc[] = "<?xml version=\"1.0\"?><!-- c --><r><b x='1'>t</b><a/></r>";
const Calls kMainTrace = {"open b x='1' @2", "text t", "close b", "open a/ @2", "close a/",
                          "close r"};

// The reset gives each test an empty error text. A test that compares the error text after several
// scans has to reset again between them.
class UxmlTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

// One document with the trace expected from each build; a row where both agree simply repeats the
// list.
struct Row {
    const char *name;
    std::string doc;
    Calls full;   // the editor library's build
    Calls server; // the server's build
};

// The result must be 0 for all rows, even those that produce no calls, so malformed input in these
// tables shows up in the trace and not in the return value.
void runRows(const std::vector<Row> &rows, size_t contentSize = 1024) {
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Result r = scan(row.doc, contentSize);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.calls, kServer ? row.server : row.full);
    }
}

// Text before the first markup stops the scan without a call, even if blanks precede it. Inside an
// element the leading blanks of a text are dropped and the trailing ones kept: "  x y  " arrives
// as "x y  ". After the root closes, scanning continues, and a further tag is again at depth 2.
TEST_F(UxmlTest, TracesOfDocuments) {
    const Calls none;
    const Calls spaced = {"text x y  ", "close r"};
    const Calls blanks = {"open a @2", "text 1", "close a", "close r"};
    runRows({
        {"empty input", "", none, none},
        {"text before markup", "x<r/>", none, none},
        {"blanks then text", " \r\n x<r/>", none, none},
        {"main document", kMainDoc, kMainTrace, kMainTrace},
        {"blanks kept inside a text", "<r>  x y  </r>", spaced, spaced},
        {"blanks between tags", "<r>\n  <a>1</a>\n\t </r>\n", blanks, blanks},
        {"after the root", "<r/>t<s/>", {"text t", "open s/ @2", "close s/"},
         {"text t", "open s/ @2", "close s/"}},
    });
    // An empty element has to undo its own level for the depth to return to 0 here.
    Result main = scan(kMainDoc);
    EXPECT_EQ(main.depth, 0);
}

// The editor build decodes references once, so "&amp;lt;" becomes "&lt;" and not "<". "&#65ab;"
// gives A, while an upper-case "&#X41;", an unknown name and a missing semicolon stay as written.
// "&#0;", "&#256;" and "&#x100;" stay too; each has a low byte of 0, which would end the C string.
// The server build decodes nothing.
TEST_F(UxmlTest, EntitiesAndCData) {
    // The first expected text is split after \xE9 because a hex escape would take the following A
    // as another digit. In the CDATA rows, text between the end mark and the next tag is dropped,
    // be it "zz" or a second "]]>".
    runRows({
        {"references",
         "<r>&lt;&#233;&#x41;&#X41;&foo;&#65ab;&</r>",
         {"text <\xE9"
          "A&#X41;&foo;A&",
          "close r"},
         {"text &lt;&#233;&#x41;&#X41;&foo;&#65ab;&", "close r"}},
        {"named and unterminated",
         "<r>&amp;lt; &apos;&quot;&gt; &lt</r>",
         {"text &lt; '\"> &lt", "close r"},
         {"text &amp;lt; &apos;&quot;&gt; &lt", "close r"}},
        {"references to NUL stay",
         "<r>&#0;&#256;&#x100;</r>",
         {"text &#0;&#256;&#x100;", "close r"},
         {"text &#0;&#256;&#x100;", "close r"}},
        {"CDATA and what follows it",
         "<r><![CDATA[a<b]]>zz<x/></r>",
         {"text a<b", "open x/ @2", "close x/", "close r"},
         {"text a<b", "open x/ @2", "close x/", "close r"}},
        {"CDATA decoded", "<r><![CDATA[&lt;]]></r>", {"text <", "close r"},
         {"text &lt;", "close r"}},
        {"CDATA with brackets", "<r><![CDATA[]a]]]>]]></r>", {"text ]a]", "close r"},
         {"text ]a]", "close r"}},
        {"not quite CDATA", "<r><![CDATX[a]]> --><x/></r>", {"open x/ @2", "close x/", "close r"},
         {"text -->", "open x/ @2", "close x/", "close r"}},
    });
}

// The editor build skips a declaration up to "-->", so a DOCTYPE swallows the elements before the
// next comment's end. The server build stops at the first '>', so a comment holding one leaves " b
// -->" behind as text. A processing instruction ends at its first '>' in both, even inside quotes.
TEST_F(UxmlTest, Declarations) {
    // The server build reads at most 118 characters after "<!" and then one more. In fitDecl, D,
    // 116 a's and z make 118 and the next is '>'. In longDecl the first z takes that place and
    // "z>" is left as text. Neither holds "-->", so the editor build runs to the end and reports
    // nothing.
    const std::string longDecl = "<r><!D" + std::string(117, 'a') + "zz><x/></r>";
    const std::string fitDecl = "<r><!D" + std::string(116, 'a') + "z><x/></r>";
    runRows({
        {"empty comment", "<r><!----><x/></r>", {"open x/ @2", "close x/", "close r"},
         {"open x/ @2", "close x/", "close r"}},
        {"doctype",
         "<r><!DOCTYPE q><x>1</x><!-- c --><y/></r>",
         {"open y/ @2", "close y/", "close r"},
         {"open x @2", "text 1", "close x", "open y/ @2", "close y/", "close r"}},
        {"comment holding '>'",
         "<r><!-- a > b --><x>1</x></r>",
         {"open x @2", "text 1", "close x", "close r"},
         {"text b -->", "open x @2", "text 1", "close x", "close r"}},
        {"declaration over 118 characters", longDecl, {},
         {"text z>", "open x/ @2", "close x/", "close r"}},
        {"declaration of 118 characters", fitDecl, {}, {"open x/ @2", "close x/", "close r"}},
        {"processing instruction", "<r><?pi a='>'?>t</r>", {"text '?>t", "close r"},
         {"text '?>t", "close r"}},
    });
}

// With a mark, text reaches the callbacks as UTF-8 whatever the input encoding: U+00E9 gives C3 A9
// from both byte orders and from UTF-8, in either build.
TEST_F(UxmlTest, ByteOrderMarks) {
    const std::u16string doc = u"<r><b>\u00E9</b></r>";
    const Calls expected = {"open b @2", "text \xC3\xA9", "close b", "close r"};
    EXPECT_EQ(scan(utf16(doc, true)).calls, expected);
    EXPECT_EQ(scan(utf16(doc, false)).calls, expected);
    EXPECT_EQ(scan("\xEF\xBB\xBF<r><b>\xC3\xA9</b></r>").calls, expected);

    // Markup characters above U+007F are whole characters too.
    const Calls named = {"open \xC3\xA9 @2", "text \xC3\xA9", "close \xC3\xA9", "close r"};
    EXPECT_EQ(scan(utf16(u"<r><\u00E9>\u00E9</\u00E9></r>", true)).calls, named);

    // Not a mark: the byte 0xEF is delivered and the two after it are lost.
    Result notMark = scan("\xEF\xBB\x41<r/>");
    EXPECT_EQ(notMark.result, 0);
    EXPECT_TRUE(notMark.calls.empty());
}

// D83D and DE00 combine as 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8. A
// surrogate without its partner becomes '?'. The unit after a lone high one must be looked at
// afresh, or the pair, the letter or the '<' that follows would be lost.
TEST_F(UxmlTest, SurrogatesInUtf16) {
    struct SRow {
        const char *name;
        std::u16string text;
        std::string utf8;
    } rows[] = {
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high", u"\xD800", "?"},
        {"lone low", u"\xDC00", "?"},
        {"lone high before a pair", u"\xD800\xD83D\xDE00", "?\xF0\x9F\x98\x80"},
        {"lone high before a letter", u"\xD800x", "?x"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (bool le : {true, false}) {
            Result r = scan(utf16(u"<r><b>" + row.text + u"</b></r>", le));
            EXPECT_EQ(r.calls, (Calls{"open b @2", "text " + row.utf8, "close b", "close r"}));
        }
    }
    // A high surrogate cut by the end of the input.
    Result cut = scan(utf16(u"<r>a\xD800", true));
    EXPECT_EQ(cut.result, 0);
}

// A buffer of 8 holds 7 characters and the terminator. Seven characters arrive whole yet are
// already reported as too long; six give no report. Of nine, the first seven are delivered and
// "89" is skipped, so the next tag is read normally. The report names the enclosing tag.
TEST_F(UxmlTest, ContentLimits) {
    Result whole = scan("<r><a>1234567</a></r>", 8);
    EXPECT_EQ(whole.calls, (Calls{"open a @2", "text 1234567", "close a", "close r"}));
    EXPECT_EQ(fake::errorText(),
              kServer ? "UXML_scanContent Content is too long in XML file for tag name\n 'a'\n"
                      : "Content is too long in XML file for tag name\n 'a'");

    fake::reset();
    Result cut = scan("<r><a>123456789</a><b/></r>", 8);
    EXPECT_EQ(cut.calls,
              (Calls{"open a @2", "text 1234567", "close a", "open b/ @2", "close b/", "close r"}));

    fake::reset();
    Result fits = scan("<r><a>123456</a></r>", 8);
    EXPECT_EQ(fits.calls[1], "text 123456");
    EXPECT_EQ(fake::errorText(), "");

    // A buffer of one byte holds only the terminator.
    EXPECT_EQ(scan("<r><a>xyz</a></r>", 1).calls, (Calls{"open a @2", "text ", "close a", "close r"}));
}

// After cutting at seven characters the scanner must go on to "]]>"; otherwise "789" or "zz" would
// surface as text. The "t" after x shows that normal text resumes afterwards.
TEST_F(UxmlTest, LongCDataEndsAtItsMark) {
    Result r = scan("<r><![CDATA[0123456789]]>zz<x/>t</r>", 8);
    EXPECT_EQ(r.calls, (Calls{"text 0123456", "open x/ @2", "close x/", "text t", "close r"}));
    // Only the server's build reports a CDATA section it cut.
    EXPECT_EQ(fake::errorText().empty(), !kServer);

    // The mark just fits, or only its first bracket does.
    EXPECT_EQ(scan("<r><![CDATA[abcdef]]><x/></r>", 8).calls[0], "text abcdef");
    // Seven characters and the terminator fill all 8 bytes, and the end mark must still be
    // recognised: the text is whole and carries no bracket.
    EXPECT_EQ(scan("<r><![CDATA[abcdefg]]><x/></r>", 8).calls[0], "text abcdefg");
}

// One byte of UXML_TAG_SIZE goes to the terminator. With five characters too many, one is lost
// where '>' was expected and the other four run on as the text "aaaa>x". The close tag is reported
// as read, so </q> passes although no q was opened.
TEST_F(UxmlTest, TagLimits) {
    const int kept = UXML_TAG_SIZE - 1;
    const std::string exact = "<r><" + std::string(kept, 'a') + ">x</q></r>";
    Result r = scan(exact);
    EXPECT_EQ(r.calls, (Calls{"open " + std::string(kept, 'a') + " @2", "text x", "close q", "close r"}));

    const std::string longer = "<r><" + std::string(kept + 5, 'a') + ">x</q></r>";
    r = scan(longer);
    EXPECT_EQ(r.calls, (Calls{"open " + std::string(kept, 'a') + " @2", "text aaaa>x", "close q",
                              "close r"}));
}

// Input that ends inside a text or tag still gives a call, but without the last character read:
// "abc" arrives as "ab" and a lone "x" as an empty text. The explicit length 22 keeps the NULs in
// the last document; callbacks take C strings, so "x\0y" shows as "x".
TEST_F(UxmlTest, InputCutShort) {
    struct CRow {
        const char *name;
        std::string doc;
        Calls calls;
    } rows[] = {
        {"unclosed tags", "<r><a><b>x", {"open a @2", "open b @3", "text "}},
        {"lone '<'", "<r><a/><", {"open a/ @2", "close a/"}},
        {"'<!' at the end", "<r><a/><!", {"open a/ @2", "close a/"}},
        {"CDATA opening at the end", "<r><![CDATA[", {"text "}},
        {"CDATA cut", "<r><![CDATA[abc", {"text ab"}},
        {"tag cut", "<r><abc", {"open ab @2"}},
        {"NUL bytes", std::string("<r><a>x\0y</a>\0<b/></r>", 22),
         {"open a @2", "text x", "close a", "text ", "open b/ @2", "close b/", "close r"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Result r = scan(row.doc);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.calls, row.calls);
    }
    // An odd number of UTF-16 bytes ends inside the last character.
    std::string odd = utf16(u"<r><a>x</a></r>", true);
    // Removes the zero high byte of the final '>'. That half character counts as the end of input,
    // so the r before it is dropped and the close name is empty.
    odd.pop_back();
    EXPECT_EQ(scan(odd).calls, (Calls{"open a @2", "text x", "close a", "close "}));
}

// After a UTF-8 mark the editor build ends the scan at an invalid byte, still with result 0, so b
// is opened and not closed. The server build passes the byte through.
TEST_F(UxmlTest, MalformedUtf8AfterMark) {
    Result r = scan("\xEF\xBB\xBF<r><a>x</a><b>\xFF</b></r>");
    EXPECT_EQ(r.result, 0);
    if (kServer)
        EXPECT_EQ(r.calls, (Calls{"open a @2", "text x", "close a", "open b @2", "text \xFF",
                                  "close b", "close r"}));
    else
        EXPECT_EQ(r.calls, (Calls{"open a @2", "text x", "close a", "open b @2"}));
}

// Without a mark or a map, the editor build takes a byte as the code point of the same number, so
// E9 becomes C3 A9. An empty element therefore gives a converted name on opening and the raw one
// on closing; code that pairs the two must allow for that.
TEST_F(UxmlTest, SingleByteTextBecomesUtf8InTheEditorBuild) {
    const std::string doc = "<r><b n=\"\xE9\">\xE9</b></r>";
    if (kServer)
        EXPECT_EQ(scan(doc).calls,
                  (Calls{"open b n=\"\xE9\" @2", "text \xE9", "close b", "close r"}));
    else
        EXPECT_EQ(scan(doc).calls,
                  (Calls{"open b n=\"\xC3\xA9\" @2", "text \xC3\xA9", "close b", "close r"}));

    // Close tags pass as read; empty-element tags are converted for the open call.
    Result names = scan("<r><\xE9>x</\xE9><\xE9/></r>");
    if (kServer)
        EXPECT_EQ(names.calls, (Calls{"open \xE9 @2", "text x", "close \xE9", "open \xE9/ @2",
                                      "close \xE9/", "close r"}));
    else
        EXPECT_EQ(names.calls, (Calls{"open \xC3\xA9 @2", "text x", "close \xE9",
                                      "open \xC3\xA9/ @2", "close \xE9/", "close r"}));

    // The map covers the upper half of the byte range and is indexed by byte minus 0x80. Entry 0
    // sends byte 0x80 to U+20AC, which is E2 82 AC in UTF-8.
    int windows1252[128] = {};
    for (int k = 0; k < 128; ++k) windows1252[k] = 0x80 + k;
    windows1252[0] = 0x20AC;
    Result euro = scan("<r><b>\x80</b></r>", 1024, windows1252);
    EXPECT_EQ(euro.calls[1], kServer ? "text \x80" : "text \xE2\x82\xAC");
}

// The 20000 bytes read fit the 20480-byte buffer, but their conversion takes 40000, so the editor
// build has to deliver it from elsewhere and uncut. The limit applies to the text as read.
TEST_F(UxmlTest, LongConvertedTextArrivesWhole) {
    const std::string high(20000, '\xE9');
    Result r = scan("<r><b>" + high + "</b></r>", 20480);
    ASSERT_EQ(r.calls.size(), 4u);
    std::string expected;
    for (size_t k = 0; k < high.size(); ++k) expected += kServer ? "\xE9" : "\xC3\xA9";
    EXPECT_EQ(r.calls[1], "text " + expected);
}

TEST_F(UxmlTest, FileReaderGivesTheSameTrace) {
    char name[] = "/tmp/uxml_testXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose below closes both.
    FILE *f = fdopen(fd, "w+");
    ASSERT_NE(f, nullptr);
    std::fputs(kMainDoc, f);
    // Besides going back to the start, this is the repositioning that a "w+" stream needs between
    // writing and reading.
    std::rewind(f);
    Result r = scanWith(readFile, reinterpret_cast<intptr_t>(f));
    std::fclose(f);
    std::remove(name);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.calls, kMainTrace);
    EXPECT_EQ(r.calls, scan(kMainDoc).calls);
}

// UXML_init and UXML_parseFile accept a null context. In the second half the callbacks stay as
// UXML_init left them, and the document must still be scanned to its end with the depth back at 0.
TEST_F(UxmlTest, NullCallbacksAndContext) {
    UXML_init(nullptr);
    EXPECT_EQ(UXML_parseFile(nullptr), 0);
    MemorySource src{kMainDoc};
    char content[16];
    UxmlContext ctx;
    UXML_init(&ctx);
    EXPECT_EQ(ctx.pushback, -1);
    EXPECT_EQ(ctx.encoding, -1);
    ctx.callerWords[0] = reinterpret_cast<intptr_t>(&src);
    ctx.readByte = readMemory;
    ctx.contentBuffer = content;
    ctx.contentSize = sizeof content;
    EXPECT_EQ(UXML_parseFile(&ctx), 0);
    EXPECT_EQ(ctx.depth, 0);
    EXPECT_EQ(ctx.status, 1);
}

#ifndef VARN_SERVER_BUILD
// NUL is left out because it ends a C string. The buffer is 8 * 255 + 8 = 2048 bytes: eight for
// each character, plus the eight at the end where xml_strcat stops writing. The returned pointer
// is the terminator, and decoding shortens the text in place and updates the length.
TEST(XmlText, EscapeThenDecodeGivesBackEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::vector<char> buf(8 * all.size() + 8, '\0');
    char *end = xml_strcat(buf.data(), static_cast<int>(buf.size()), all.c_str());
    EXPECT_EQ(static_cast<size_t>(end - buf.data()), std::strlen(buf.data()));
    unsigned int length = static_cast<unsigned int>(std::strlen(buf.data()));
    xml_decodeStr(buf.data(), &length);
    EXPECT_EQ(std::string(buf.data()), all);
    EXPECT_EQ(length, all.size());
}

// The size passed is 16 of 20 bytes, so buf[16] shows a write past the limit. From position 2,
// "&lt;" leads to 6, still below 8, then to 10, where writing stops. The unterminated tiny array
// gets its terminator in the last byte, at the cost of 'd'.
TEST(XmlText, EscapeStaysWithinItsBuffer) {
    char buf[20];
    std::memset(buf, 'Z', sizeof buf);
    std::strcpy(buf, "ab");
    char *end = xml_strcat(buf, 16, "<<<<<<<<");
    // Writing stops once the position reaches 16 - 8.
    EXPECT_STREQ(buf, "ab&lt;&lt;");
    EXPECT_EQ(end, buf + 10);
    EXPECT_EQ(buf[16], 'Z');
    // Contents already at the limit: nothing is appended.
    std::strcpy(buf, "12345678");
    xml_strcat(buf, 16, "x");
    EXPECT_STREQ(buf, "12345678");
    char tiny[4] = {'a', 'b', 'c', 'd'};
    xml_strcat(tiny, 4, "x");
    EXPECT_STREQ(tiny, "abc");
}

// The length passed in decides, not the terminator: with 3 the reference is left alone although
// all four characters are there.
TEST(XmlText, ShortTextsAreLeftAlone) {
    char text[] = "&lt;";
    unsigned int length = 3;
    xml_decodeStr(text, &length);
    EXPECT_STREQ(text, "&lt;");
    length = 4;
    xml_decodeStr(text, &length);
    EXPECT_STREQ(text, "<");
    EXPECT_EQ(length, 1u);
}
#endif

} // namespace
