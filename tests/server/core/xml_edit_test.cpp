// XML trees in memory: editing, borrowing, temporary entries, copying,
// merging, comparing, unloading children to files, values, section paths and
// queries. Tests that unload or save work in a temporary current directory.
#include "server/core/xml.h"
#include "xml_test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using xmltest::exists;
using xmltest::InDir;
using xmltest::readFile;
using xmltest::TempDir;
using xmltest::writeFile;

namespace {

// Declaration line that a file written by the path helpers begins with.
// FileBasedHelpersLoadAndSave loads a file declaring only a version and expects this longer line
// after saving.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

// GetElementName is called twice: with a null buffer it gives the length without the terminator,
// hence the + 1, then it fills the buffer. The string is built from the returned length, so a
// wrong count shows up as a wrong name.
std::string name(const XMLElement *e) {
    if (e == nullptr) return "-";
    std::vector<char> buf(e->GetElementName(nullptr) + 1);
    return std::string(buf.data(), e->GetElementName(buf.data()));
}

// The children's decoded names, "-" for an empty slot.
std::string childNames(XMLElement *e) {
    // Walks the raw child array up to GetChildrenNum, which also counts slots whose child was
    // unloaded to a file; name() turns those null entries into "-".
    std::string s;
    for (uint32_t i = 0; i < e->GetChildrenNum(); ++i) s += (i != 0 ? "," : "") + name(e->GetChildren()[i]);
    return s;
}

// Same joining as childNames, but for a result list, so that the order of a query or a walk can be
// compared as one string.
std::string names(const std::vector<XMLElement *> &list) {
    std::string s;
    for (size_t i = 0; i < list.size(); ++i) s += (i != 0 ? "," : "") + name(list[i]);
    return s;
}

// The same two calls as in name(): measure with null, then fill. GetValue with a buffer decodes,
// while GetValue() without arguments gives the stored, encoded text.
std::string value(XMLVariable *v) {
    std::vector<char> buf(v->GetValue(nullptr) + 1);
    return std::string(buf.data(), v->GetValue(buf.data()));
}

// The decoded value of an attribute, or "(none)".
std::string attr(XMLElement *e, const char *n) {
    // A null element is accepted so that a failed path lookup passed straight in shows as "(none)"
    // in the assertion and does not crash the test.
    XMLVariable *v = e != nullptr ? e->FindVariableZ(n) : nullptr;
    return v != nullptr ? value(v) : "(none)";
}

// The index is not checked: callers must know that text i exists.
std::string content(XMLElement *e, uint32_t i) {
    XMLContent *c = e->GetContents()[i];
    std::vector<char> buf(c->GetValue(nullptr) + 1);
    return std::string(buf.data(), c->GetValue(buf.data()));
}

// The status check is not fatal, so the document is returned even when it fails. The texts given
// here start with a declaration because a text without one leaves status 1, as
// DocumentCopiesAreDeepAndDetached shows.
std::unique_ptr<XML> parse(const std::string &text) {
    auto doc = std::make_unique<XML>();
    doc->LoadText(text.c_str());
    EXPECT_EQ(doc->ParseStatus(), 0) << text;
    return doc;
}

// Prints one element and what is below it, without the document's declaration, so that two
// subtrees can be compared as text.
std::string print(XMLElement *e) {
    std::string text;
    XMLOutput out(&text);
    XMLElement::printc(&out, e, 0, 1, XML_SAVE_STORED, XML_TARGET_MEMORY);
    return text;
}

// The buffer is filled with zeros and returned through its char pointer, so the string ends at the
// first zero after the saved text. A document printed here has to stay below 65536 bytes.
std::string memorySave(XML &doc) {
    std::vector<char> buffer(1 << 16, '\0');
    EXPECT_EQ(doc.Save(buffer.data(), buffer.size(), XML_SAVE_STORED, XML_TARGET_MEMORY, nullptr, nullptr), 1);
    return buffer.data();
}

// A query returns only descendants, so the descendant count for the same depth is always enough
// room. The list is then cut to the number of hits that XMLQuery returns. The default depth sets
// no practical limit.
std::vector<XMLElement *> query(XMLElement *e, const std::string &expression, uint32_t depth = 0xFFFFFFFFu) {
    std::vector<XMLElement *> results(e->GetAllChildrenNum(depth));
    results.resize(e->XMLQuery(expression.c_str(), results.data(), depth));
    return results;
}

// GetAllChildren writes into the caller's array without being told its size, so the array is sized
// by GetAllChildrenNum with the same depth. The two counts must agree.
std::vector<XMLElement *> descendants(XMLElement *e, uint32_t depth) {
    std::vector<XMLElement *> list(e->GetAllChildrenNum(depth));
    EXPECT_EQ(e->GetAllChildren(list.data(), depth), list.size());
    return list;
}

} // namespace

// --- Index operations ----------------------------------------------------------

TEST(XmlEdit, IndexOperationsOnChildren) {
    // One operation on a fresh parent with the children a, b, c: the value it must return and the
    // child order it must leave.
    struct Row {
        const char *what;
        std::function<uint32_t(XMLElement &)> op;
        uint32_t result;
        const char *children;
    };
    // Makes a new element for each call, since the parent that receives it owns it and frees it;
    // one shared element would end up with several owners.
    auto d = [] { return new XMLElement(nullptr, "d"); };
    // The return values need care. Inserting or moving into the middle gives the new index, while
    // appending, or moving to the last place, gives the count: 4 after an append, 3 for moving a
    // to the end. A refused call also gives the count, so 3 alone does not tell a move to the end
    // from a rejected one; the child order does. Removals return how many children are left.
    const Row rows[] = {
        {"insert beyond the count appends", [&](XMLElement &e) { return e.InsertElement(5, d()); }, 4, "a,b,c,d"},
        {"insert at a negative index appends", [&](XMLElement &e) { return e.InsertElement(-1, d()); }, 4, "a,b,c,d"},
        {"insert before b", [&](XMLElement &e) { return e.InsertElement(1, d()); }, 1, "a,d,b,c"},
        {"insert nothing", [](XMLElement &e) { return e.InsertElement(0, nullptr); }, 3, "a,b,c"},
        {"move the first to the end", [](XMLElement &e) { return e.MoveElement(0, 2); }, 3, "b,c,a"},
        {"move the last to the front", [](XMLElement &e) { return e.MoveElement(2, 0); }, 0, "c,a,b"},
        {"move a to b's place", [](XMLElement &e) { return e.MoveElement(0, 1); }, 1, "b,a,c"},
        {"move from beyond", [](XMLElement &e) { return e.MoveElement(3, 0); }, 3, "a,b,c"},
        {"move to beyond", [](XMLElement &e) { return e.MoveElement(0, 3); }, 3, "a,b,c"},
        {"move from a negative index", [](XMLElement &e) { return e.MoveElement(-1, 0); }, 3, "a,b,c"},
        {"remove b", [](XMLElement &e) { return e.RemoveElement(1); }, 2, "a,c"},
        {"remove beyond", [](XMLElement &e) { return e.RemoveElement(3); }, 3, "a,b,c"},
        {"remove at a negative index", [](XMLElement &e) { return e.RemoveElement(-1); }, 3, "a,b,c"},
        {"remove all", [](XMLElement &e) { e.RemoveAllElements(); return e.GetChildrenNum(); }, 0, ""},
    };
    for (const Row &row : rows) {
        // Built anew for each row, so that no row depends on what an earlier one left behind.
        XMLElement parent(nullptr, "p");
        for (const char *n : {"a", "b", "c"}) parent.AddElement(n);
        EXPECT_EQ(row.op(parent), row.result) << row.what;
        EXPECT_EQ(childNames(&parent), row.children) << row.what;
        // Whatever the operation did, the children still present must point back to this parent.
        for (uint32_t i = 0; i < parent.GetChildrenNum(); ++i) EXPECT_EQ(parent[i]->GetParent(), &parent) << row.what;
    }
}

// Checks that the AndKeep calls detach an entry and hand it to the caller, and that later entries
// move down one index.
TEST(XmlEdit, RemoveAndKeepHandsTheEntryOver) {
    XMLElement parent(nullptr, "<p x=\"1\" y=\"2\" z=\"3\">");
    for (const char *n : {"a", "b", "c"}) parent.AddElement(n);

    // Starts as a non-null pointer, so that the null seen after the out-of-range call proves that
    // the call wrote to it.
    XMLElement *out = &parent;
    EXPECT_EQ(parent.RemoveElementAndKeep(3, &out), 3u);
    EXPECT_EQ(out, nullptr);
    // With nowhere to put the pointer nothing is removed: the entry would otherwise be left
    // without an owner. The count stays 3.
    EXPECT_EQ(parent.RemoveElementAndKeep(1, nullptr), 3u);
    EXPECT_EQ(parent.RemoveElementAndKeep(1, &out), 2u);
    // From here the caller owns b and has to free it; the parent is no longer responsible.
    std::unique_ptr<XMLElement> b(out);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(name(b.get()), "b");
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(childNames(&parent), "a,c");
    EXPECT_EQ(parent.FindElement(b.get()), -1);
    // c has moved down from index 2 to index 1 and is still found by its pointer.
    EXPECT_EQ(parent.FindElementZ(parent[1]), parent[1]);

    XMLVariable *v = nullptr;
    EXPECT_EQ(parent.RemoveVariableAndKeep(-1, &v), 3u);
    EXPECT_EQ(parent.RemoveVariableAndKeep(1, &v), 2u);
    std::unique_ptr<XMLVariable> y(v);
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(y->GetName(), "y");
    EXPECT_EQ(y->GetOwnerElement(), nullptr);
    EXPECT_EQ(parent.FindVariable("y"), -1);
    // z was at index 2 and closed the gap that y left.
    EXPECT_EQ(parent.FindVariable("z"), 1);
    EXPECT_EQ(parent.FindVariable(parent.GetVariables()[1]), 1);
    // Only x and z are left, so index 2 is out of range and the count stays 2. The next call takes
    // x, which leaves z as the single attribute.
    EXPECT_EQ(parent.RemoveVariable(2), 2u);
    EXPECT_EQ(parent.RemoveVariable(0), 1u);
    EXPECT_EQ(attr(&parent, "z"), "3");

    parent.AddComment("c", 0);
    parent.AddContent("t", 0);
    parent.AddCData("d", 0);
    // With one comment present, index 1 does not exist: the returned 1 is the unchanged count, and
    // the 0 on the next line is a real removal.
    EXPECT_EQ(parent.RemoveComment(1), 1u);
    EXPECT_EQ(parent.RemoveComment(0), 0u);
    EXPECT_EQ(parent.RemoveContent(0), 0u);
    EXPECT_EQ(parent.RemoveCData(0), 0u);
}

// An element starts with room for 20 children, 20 attributes, 10 comments, 4 texts and 10 CDATA
// blocks, and each call returns the resulting room. Asking for 5 children fits and stays at 20; 25
// adds one step and gives 40; a fifth text takes 4 to 8.
TEST(XmlEdit, SpaceGrowsOnceByTheStep) {
    XMLElement e(nullptr, "e");
    EXPECT_EQ(e.SpaceForElement(5), 20u);
    EXPECT_EQ(e.SpaceForElement(25), 40u);
    EXPECT_EQ(e.SpaceForContent(5), 8u);
    EXPECT_EQ(e.SpaceForComment(11), 20u);
    EXPECT_EQ(e.SpaceForCData(0), 10u);
    EXPECT_EQ(e.SpaceForVariable(100), 40u); // once, even when still too few
}

TEST(XmlEdit, SortingByNameOrByTheCallersOrder) {
    XMLElement e(nullptr, "<e b=\"1\" a=\"2\" c=\"3\">");
    for (const char *n : {"b", "B", "a&amp;", "a", "b"}) e.AddElement(n);
    // Marks the second b, so that the two children of equal name can be told apart after sorting.
    e[4]->SetElementParam(7);
    // A null comparison sorts by name in byte order: upper case B comes before the lower case
    // names, and a before the longer name that starts with it.
    e.SortElements(nullptr);
    EXPECT_EQ(childNames(&e), "B,a,a&amp;,b,b");
    EXPECT_EQ(e[4]->GetElementParam(), 7u); // stable: the second b stays last

    // The arguments are swapped inside strcmp, which gives descending order. The two b elements
    // compare equal and keep their order, so the unmarked one comes first.
    e.SortElements([](XMLElement *x, XMLElement *y) { return std::strcmp(y->GetElementName(), x->GetElementName()); });
    EXPECT_EQ(name(e[0]), "b");
    EXPECT_EQ(e[0]->GetElementParam(), 0u);

    e.SortVariables(nullptr);
    EXPECT_STREQ(e.GetVariables()[0]->GetName(), "a");
    EXPECT_STREQ(e.GetVariables()[2]->GetName(), "c");
}

// --- Borrowed and temporary entries ------------------------------------------------

TEST(XmlEdit, BorrowedChildrenAreNeverFreedByTheBorrower) {
    // Follows one element through two borrowers. It stays in owner's tree and keeps owner as its
    // parent, so owner alone may free it. The name read after each step would touch freed memory
    // if a borrower had deleted it.
    XMLElement owner(nullptr, "owner");
    owner.AddElement("lent");
    XMLElement *lent = owner[0];

    // Created on the heap so that it can be deleted in mid-test while the lent element is still in
    // use.
    auto *borrower = new XMLElement(nullptr, "borrower");
    borrower->AddElement("own");
    EXPECT_EQ(borrower->BorrowElement(lent, 0), 0u);
    EXPECT_EQ(childNames(borrower), "lent,own");
    EXPECT_EQ(lent->GetParent(), &owner);

    EXPECT_EQ(borrower->RemoveElement(0), 1u); // taken out, not deleted
    EXPECT_EQ(name(lent), "lent");
    // RemoveElement has also forgotten the loan, so nothing is left to release.
    EXPECT_EQ(borrower->ReleaseBorrowedElements(), 0u);

    // Position 9 is beyond the single child, so the element is appended and the new count, 2, is
    // returned. The next call borrows the same element again at the front and returns index 0.
    EXPECT_EQ(borrower->BorrowElement(lent, 9), 2u);
    EXPECT_EQ(borrower->BorrowElement(lent, 0), 0u);
    EXPECT_EQ(childNames(borrower), "lent,own,lent");
    EXPECT_EQ(borrower->UnloadElement(0), 0); // not ours to write out and delete
    delete borrower;                          // frees "own" only
    EXPECT_EQ(name(lent), "lent");

    XMLElement other(nullptr, "other");
    // Borrowed twice on purpose: ReleaseBorrowedElements counts entries and not distinct elements,
    // so it answers 2.
    other.BorrowElement(lent, 0);
    other.BorrowElement(lent, 0);
    other.AddElement("own");
    EXPECT_EQ(other.ReleaseBorrowedElements(), 2u);
    EXPECT_EQ(childNames(&other), "own");

    other.BorrowElement(lent, 0);
    // The pointer is handed out, but ownership is not: lent still belongs to owner, so it must not
    // be put into a unique_ptr here.
    XMLElement *out = nullptr;
    other.RemoveElementAndKeep(0, &out);
    EXPECT_EQ(out, lent);
    EXPECT_EQ(lent->GetParent(), &owner);
    EXPECT_EQ(other.ReleaseBorrowedElements(), 0u);

    other.BorrowElement(lent, 0);
    other.Reparse("renamed"); // drops the children: the lent one is only let go
    EXPECT_EQ(other.GetChildrenNum(), 0u);
    other.BorrowElement(lent, 0);
    other.RemoveAllElements();
    EXPECT_EQ(owner.GetChildrenNum(), 1u);
    EXPECT_EQ(name(owner[0]), "lent");
}

// RemoveTemporalElements on the document handles the root's own temporary children and attributes
// and those of the root's children. n is a grandchild, so what hangs on it, the element gg and the
// attribute na, stays although it is marked.
TEST(XmlEdit, TemporalEntriesGoOneLevelDeep) {
    auto doc = parse("<?xml?><root><c><g/><n><gg/></n></c><t/><k/></root>");
    XMLElement *root = doc->GetRootElement();
    XMLElement *c = root->FindElementZ("c");
    c->FindElementZ("g")->SetTemporal(true);
    c->FindElementZ("n")->FindElementZ("gg")->SetTemporal(true);
    root->FindElementZ("t")->SetTemporal(true);
    // The last argument marks the attribute as temporary when the call creates it; keep is created
    // the same way without the mark.
    root->FindVariableZ("ta", true, "1", true);
    root->FindVariableZ("keep", true, "1", false);
    c->FindVariableZ("ca", true, "1", true);
    c->FindElementZ("n")->FindVariableZ("na", true, "1", true);

    EXPECT_EQ(doc->RemoveTemporalElements(), 4u); // t, g, ta, ca
    EXPECT_EQ(childNames(root), "c,k");
    EXPECT_EQ(childNames(c), "n");
    EXPECT_EQ(childNames(c->FindElementZ("n")), "gg"); // a great-grandchild stays
    EXPECT_EQ(attr(root, "ta"), "(none)");
    EXPECT_EQ(attr(root, "keep"), "1");
    EXPECT_EQ(attr(c, "ca"), "(none)");
    EXPECT_EQ(attr(c->FindElementZ("n"), "na"), "1");

    // The temporary children stand on both sides of y, so removing x shifts the rest while the
    // list is being walked. z must not be skipped, and y must not be taken.
    XMLElement e(nullptr, "e");
    e.AddElement(new XMLElement(nullptr, "x", 0, true));
    e.AddElement("y");
    e.AddElement(new XMLElement(nullptr, "z", 0, true));
    EXPECT_EQ(e.RemoveTemporalElements(false), 2u);
    EXPECT_EQ(childNames(&e), "y");
    XML empty;
    empty.SetRootElement(nullptr);
    EXPECT_EQ(empty.RemoveTemporalElements(), 0u);
}

// --- Copying, merging, comparing ------------------------------------------------------

TEST(XmlCopy, DuplicateIsDeepAndComparesEqual) {
    // Holds an encoded attribute, a comment, texts, a CDATA block and child elements, so that the
    // copy has to cover each kind of entry.
    auto doc = parse("<?xml?><r k=\"v&amp;w\"><!--note--><a x=\"1\">text</a><![CDATA[<raw>]]><b/>tail</r>");
    XMLElement *r = doc->GetRootElement();
    XMLElement parent(nullptr, "p");
    // The argument only becomes the copy's parent pointer. The copy is not added to that parent's
    // children, so the unique_ptr is its sole owner.
    std::unique_ptr<XMLElement> copy(r->Duplicate(&parent));
    EXPECT_EQ(copy->GetParent(), &parent);
    EXPECT_EQ(parent.GetChildrenNum(), 0u);
    // Compared in both directions, because Compare could otherwise miss entries that only the
    // other side has.
    EXPECT_EQ(r->Compare(copy.get()), 0);
    EXPECT_EQ(copy->Compare(r), 0);
    EXPECT_EQ(print(copy.get()), print(r));
    EXPECT_EQ(copy->FindElementZ("a")->GetParent(), copy.get());

    // Changes an attribute one level down in the copy. The original must now differ and still read
    // 1, which a copy sharing its children would not manage.
    copy->FindElementZ("a")->FindVariableZ("x")->SetValue("2");
    EXPECT_EQ(r->Compare(copy.get()), 1);
    EXPECT_EQ(attr(r->FindElementZ("a"), "x"), "1");
    copy->GetComments()[0]->SetComment("changed");
    EXPECT_STREQ(r->GetComments()[0]->GetComment(), "note");
    // Frees the copy before reading the original again; shared storage would show up here.
    copy.reset();
    EXPECT_EQ(content(r->FindElementZ("a"), 0), "text");

    // A name that element text cannot carry is copied as it is.
    XMLElement odd(nullptr, "x");
    odd.SetElementName("two \"words\"");
    std::unique_ptr<XMLElement> oddCopy(odd.Duplicate(nullptr));
    EXPECT_EQ(name(oddCopy.get()), "two \"words\"");
    EXPECT_EQ(odd.Compare(oddCopy.get()), 0);
}

TEST(XmlCopy, CompareFindsEachDifference) {
    // Each row below the first changes one thing against this text: a value, an attribute name, a
    // count, a child, a comment, a CDATA block or the root's name. Two elements are equal only if
    // none of these differ.
    const std::string base = "<?xml?><r x=\"1\"><!--c-->t<c/><![CDATA[d]]></r>";
    const std::pair<std::string, int> rows[] = {
        {base, 0},
        {"<?xml?><r x=\"2\"><!--c-->t<c/><![CDATA[d]]></r>", 1},
        {"<?xml?><r y=\"1\"><!--c-->t<c/><![CDATA[d]]></r>", 1},
        {"<?xml?><r x=\"1\" y=\"2\"><!--c-->t<c/><![CDATA[d]]></r>", 1},
        {"<?xml?><r x=\"1\"><!--c-->u<c/><![CDATA[d]]></r>", 1},
        {"<?xml?><r x=\"1\"><!--c-->t<c/><c/><![CDATA[d]]></r>", 1},
        {"<?xml?><r x=\"1\"><!--c-->t<e/><![CDATA[d]]></r>", 1},
        {"<?xml?><r x=\"1\"><!--e-->t<c/><![CDATA[d]]></r>", 1},
        {"<?xml?><r x=\"1\"><!--c-->t<c/><![CDATA[e]]></r>", 1},
        {"<?xml?><q x=\"1\"><!--c-->t<c/><![CDATA[d]]></q>", 1},
    };
    auto a = parse(base);
    for (const auto &[text, want] : rows) {
        auto b = parse(text);
        EXPECT_EQ(a->GetRootElement()->Compare(b->GetRootElement()), want) << text;
        EXPECT_EQ(a->Compare(b.get()), want) << text;
    }
    // Comparing with null gives 0, the same answer as for equal trees. A caller that needs to know
    // whether both exist has to check the pointers first.
    EXPECT_EQ(a->GetRootElement()->Compare(nullptr), 0);
    EXPECT_EQ(a->Compare(nullptr), 0);

    auto other = parse("<?xml version=\"1.0\"?><r x=\"1\"><!--c-->t<c/><![CDATA[d]]></r>");
    EXPECT_EQ(a->Compare(other.get()), 1); // the declarations differ
    auto commented = parse("<?xml?><!--h--><r x=\"1\"><!--c-->t<c/><![CDATA[d]]></r>");
    EXPECT_EQ(a->Compare(commented.get()), 1);
    // The comment before the root belongs to the header, so the headers alone already differ.
    EXPECT_EQ(commented->GetHeader()->Compare(a->GetHeader()), 1);
    std::unique_ptr<XMLHeader> header(commented->GetHeader()->Duplicate());
    EXPECT_EQ(header->Compare(commented->GetHeader()), 0);
    EXPECT_EQ(header->GetComments()[0]->GetEP(), 0);
    // Index 1 is out of range and leaves the one comment in place. Once index 0 is removed, the
    // duplicate equals the header that never had a comment.
    EXPECT_EQ(header->RemoveComment(1), 1u);
    EXPECT_EQ(header->RemoveComment(0), 0u);
    EXPECT_EQ(header->Compare(a->GetHeader()), 0);
}

TEST(XmlCopy, UpdateElementMergesByName) {
    // Attributes and children missing on the other side are added in both modes; updateValues only
    // decides whether an attribute present on both sides is overwritten. With 0, x stays 1; with
    // 1, it becomes 2. The rule also holds one level down, in a.
    auto other = parse("<?xml?><r x=\"2\" z=\"&lt;3\"><a y=\"2\" w=\"4\"><deep/></a><b/>ignored</r>");
    for (int updateValues : {0, 1}) {
        auto mine = parse("<?xml?><r x=\"1\"><a y=\"1\"/>kept</r>");
        XMLElement *r = mine->GetRootElement();
        EXPECT_EQ(r->UpdateElement(other->GetRootElement(), updateValues), 0);
        const char *x = updateValues ? "2" : "1";
        EXPECT_EQ(attr(r, "x"), x) << updateValues;
        // z arrives encoded as &lt;3 and reads <3, so the merge neither loses nor doubles the
        // encoding.
        EXPECT_EQ(attr(r, "z"), "<3");
        EXPECT_EQ(attr(r->FindElementZ("a"), "y"), x);
        EXPECT_EQ(attr(r->FindElementZ("a"), "w"), "4");
        EXPECT_EQ(childNames(r), "a,b");
        EXPECT_EQ(childNames(r->FindElementZ("a")), "deep");
        EXPECT_EQ(r->FindElementZ("b")->GetParent(), r);
        ASSERT_EQ(r->GetContentsNum(), 1u); // texts are not merged
        EXPECT_EQ(content(r, 0), "kept");
    }
    auto mine = parse("<?xml?><r x=\"1\"/>");
    // Merging with nothing, or with itself, returns 0 and changes nothing. The self merge must not
    // add to the lists it is walking.
    EXPECT_EQ(mine->GetRootElement()->UpdateElement(nullptr, 1), 0);
    EXPECT_EQ(mine->GetRootElement()->UpdateElement(mine->GetRootElement(), 1), 0);
    EXPECT_EQ(attr(mine->GetRootElement(), "x"), "1");
}

TEST(XmlCopy, DocumentCopiesAreDeepAndDetached) {
    TempDir dir;
    const std::string path = dir / "doc.xml";
    writeFile(path, "<?xml version=\"1.0\"?><!--h--><r><a x=\"1\"/></r>");
    XML source(path.c_str());
    ASSERT_STREQ(source.GetFileName(), path.c_str());
    // Set on the source so that the copies below show what they do not take over: without a file
    // name they have nothing to write to.
    source.SaveOnClose(true);

    XML copy(source);
    EXPECT_EQ(copy.GetFileName(), nullptr);
    EXPECT_EQ(copy.ParseStatus(), 0);
    EXPECT_EQ(copy.Compare(&source), 0);
    EXPECT_NE(copy.GetRootElement(), source.GetRootElement());
    copy.GetRootElement()->FindElementZ("a")->FindVariableZ("x")->SetValue("2");
    EXPECT_EQ(copy.Compare(&source), 1);
    EXPECT_EQ(attr(source.GetRootElement()->FindElementZ("a"), "x"), "1");

    XML assigned;
    // Puts other content and a failed status into the target first. The assignment has to replace
    // both.
    assigned.LoadText("<r>no declaration</r>");
    ASSERT_EQ(assigned.ParseStatus(), 1);
    assigned = source;
    EXPECT_EQ(assigned.ParseStatus(), 0);
    EXPECT_EQ(assigned.GetFileName(), nullptr);
    EXPECT_EQ(assigned.Compare(&source), 0);
    // Assigning through a reference to the same object: the content must survive even though
    // assignment normally drops the target's old content first.
    const XML &same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.Compare(&source), 0);
    EXPECT_EQ(assigned.Save(), 0); // no file name, so nothing is saved on close either

    XML rootless;
    rootless.SetRootElement(nullptr);
    XML fromRootless(rootless);
    EXPECT_EQ(fromRootless.GetRootElement(), nullptr);
    // A document without a root compares 0 as well, so here too 0 does not prove equal content.
    EXPECT_EQ(rootless.Compare(&source), 0);

    // Header and root handed over.
    XMLElement *root = assigned.RemoveRootElementAndKeep();
    EXPECT_EQ(name(assigned.GetRootElement()), "root");
    XMLHeader *header = assigned.GetHeader();
    assigned.SetRootElement(nullptr);
    // The header fetched above is used again further down, so this test relies on Init letting go
    // of it without freeing it.
    assigned.Init();
    EXPECT_EQ(assigned.GetRootElement(), nullptr);
    XML adopted;
    adopted.SetRootElement(root);
    adopted.SetHeader(header);
    // Setting the header that is already in place must not delete it. The comparison on the next
    // line would read freed memory otherwise.
    adopted.SetHeader(header);
    EXPECT_EQ(adopted.Compare(&source), 0);
}

// The formula counts reserved slots and not used ones, at 4 bytes a slot. A fresh element has 20 +
// 20 + 10 + 4 + 10 = 64 slots, which is 256 bytes.
TEST(XmlCopy, MemoryUsageFollowsTheFormula) {
    XMLElement e(nullptr, "<ab x=\"1\">");
    // 112 + name 2 + 4 x (20 + 20 + 10 + 4 + 10) + attribute (1 + 1 + 16)
    EXPECT_EQ(e.MemoryUsage(), 112u + 2 + 256 + 18);
    e.AddContent("four", 0);
    e.AddComment("c", 0);
    e.AddElement("k");
    const size_t child = 112 + 1 + 256;
    // The text adds 4 characters + 12 = 16 and the comment 1 + 12 = 13. The array part stays 256,
    // because the new entries fit into the reserved slots.
    EXPECT_EQ(e.MemoryUsage(), 112u + 2 + 256 + 18 + 16 + 13 + child);
    e.CompressMemory(); // children, attributes and comments: one entry each
    // The room for texts and CDATA blocks stays at 4 and 10, so 17 slots remain, or 68 bytes. The
    // child is compressed too, and although it is empty it keeps one slot for each shortened
    // array.
    EXPECT_EQ(e.MemoryUsage(), 112u + 2 + 4 * (1 + 1 + 1 + 4 + 10) + 18 + 16 + 13 + (112 + 1 + 4 * 17));
    e.AddElement("l"); // still grows by its step
    EXPECT_EQ(childNames(&e), "k,l");

    XMLHeader h("abc");
    h.AddComment(new XMLComment(nullptr, 0, "xy"), 0);
    // 16 fixed, 3 for the text "abc", five comment slots of 4 bytes, and 2 + 12 for the comment
    // "xy". Compressing leaves a single slot.
    EXPECT_EQ(h.MemoryUsage(), 16u + 3 + 4 * 5 + 14);
    h.CompressMemory();
    EXPECT_EQ(h.MemoryUsage(), 16u + 3 + 4 + 14);
    EXPECT_EQ(h.SpaceForComment(1), 10u);

    XML doc;
    EXPECT_EQ(doc.MemoryUsage(), doc.GetRootElement()->MemoryUsage() + doc.GetHeader()->MemoryUsage());
}

// --- Unloading children to files ------------------------------------------------------

namespace {
// The tree for the unload tests. File names come from child indexes counted from the root's
// children: a is 0, b is 1, d is 2, and a's children p, q and s are 0-0, 0-1 and 0-2.
const char kTree[] = "<?xml?><r><a><p/><q/><s k=\"v\">t</s></a><b x=\"1\"><c/></b><d/></r>";
}

TEST(XmlUnload, ChildrenGoToFilesAndComeBackOnExport) {
    TempDir dir;
    // Unloaded children are written under bare names in the current directory, so the test has to
    // enter its own directory before it unloads anything.
    InDir in(dir.path());
    auto doc = parse(kTree);
    XMLElement *r = doc->GetRootElement();
    // Saved while the tree is still whole, as the reference for the save after unloading.
    ASSERT_EQ(doc->Save("before.xml"), 1);

    EXPECT_EQ(r->UnloadElement(1), 1);
    EXPECT_TRUE(exists("1.xmltmp"));
    // The slot stays and reads null, so the child count and the indexes of the siblings do not
    // change.
    EXPECT_EQ((*r)[1], nullptr);
    EXPECT_EQ(r->GetChildrenNum(), 3u);
    EXPECT_EQ(r->UnloadElement(1), 1); // already empty
    EXPECT_EQ(r->UnloadElement(3), 0);

    XMLElement *a = (*r)[0];
    XMLElement *s = (*a)[2];
    // Starts with "x" to show that the path is appended to what the buffer already holds. The
    // returned 5 counts only the new part, "0-2-", plus its terminator, which is why the root,
    // with an empty path, gives 1.
    char path[32] = "x";
    EXPECT_EQ(s->GetElementUniqueString(nullptr), 5u);
    EXPECT_EQ(s->GetElementUniqueString(path), 5u);
    EXPECT_STREQ(path, "x0-2-");
    EXPECT_EQ(r->GetElementUniqueString(nullptr), 1u);
    EXPECT_EQ(a->UnloadElement(2), 1);
    // The file name is the unique string without its last dash, followed by the extension.
    EXPECT_TRUE(exists("0-2.xmltmp"));
    EXPECT_EQ(readFile("0-2.xmltmp"), "<s k=\"v\">\r\n\tt\r\n</s>\r\n");

    // Another document cannot use a file name that is taken.
    auto other = parse("<?xml?><o><x/><y/></o>");
    // y also has index 1, so its file would be 1.xmltmp, which still holds b. The call must refuse
    // and keep y in memory; overwriting would lose b.
    EXPECT_EQ(other->GetRootElement()->UnloadElement(1), 0);
    EXPECT_EQ(name((*other->GetRootElement())[1]), "y");

    // Saving brings the unloaded children back first, so the text is the same as before, the files
    // are gone and the slots are filled again.
    ASSERT_EQ(doc->Save("after.xml"), 1);
    EXPECT_EQ(readFile("after.xml"), readFile("before.xml"));
    EXPECT_FALSE(exists("1.xmltmp"));
    EXPECT_FALSE(exists("0-2.xmltmp"));
    EXPECT_EQ(attr((*r)[1], "x"), "1");
    EXPECT_EQ((*r)[1]->GetParent(), r);

    // Explicit reloads.
    EXPECT_EQ(r->UnloadElement(2), 1);
    // a was never unloaded, so there is nothing to do and the call reports success.
    // ReloadAllElements on the next line answers 0 although d came back, so its 0 does not mean
    // failure.
    EXPECT_EQ(r->ReloadElement(0), 1); // not empty
    EXPECT_EQ(r->ReloadAllElements(), 0);
    EXPECT_EQ(name((*r)[2]), "d");
    EXPECT_FALSE(exists("2.xmltmp"));
}

TEST(XmlUnload, AFileThatCannotBeReadBackLeavesAnEmptySlot) {
    TempDir dir;
    InDir in(dir.path());
    auto doc = parse(kTree);
    XMLElement *r = doc->GetRootElement();
    ASSERT_EQ(r->UnloadElement(1), 1);
    // Replaces b's file with a text that no longer parses. The reload must fail without deleting
    // the file, because it holds the only copy of the child.
    writeFile("1.xmltmp", "<b x=\"1\"><c/>"); // its close tag is missing
    EXPECT_EQ(r->ReloadElement(1), 0);
    EXPECT_TRUE(exists("1.xmltmp"));
    EXPECT_EQ((*r)[1], nullptr);

    // Everything that walks the tree skips the slot.
    EXPECT_EQ(memorySave(*doc), "<?xml?>\r\n<r>\r\n\t<a>\r\n\t\t<p/>\r\n\t\t<q/>\r\n\t\t<s k=\"v\">\r\n\t\t\tt\r\n"
                                "\t\t</s>\r\n\t</a>\r\n\t<d/>\r\n</r>\r\n");
    // A copy does not reproduce the empty slot: it has two children where the source counts three.
    XML copy(*doc);
    EXPECT_EQ(childNames(copy.GetRootElement()), "a,d");
    // Both sides hold an empty slot here, which Compare has to step over without following the
    // null pointer.
    EXPECT_EQ(r->Compare(r), 0);
    EXPECT_EQ(r->MemoryUsage(), copy.GetRootElement()->MemoryUsage());
    // The slot contributes nothing to the walk: three grandchildren and the two children still
    // present, which is also why the query finds 5.
    EXPECT_EQ(names(descendants(r, 0xFFFFFFFFu)), "p,q,s,a,d");
    EXPECT_EQ(query(r, "? == \"*\"").size(), 5u);
    EXPECT_EQ(doc->IntegrityTest(), 1);
    XMLElement *kept = nullptr;
    // There is no element to hand over, so nothing is removed and the count stays 3.
    EXPECT_EQ(r->RemoveElementAndKeep(1, &kept), 3u);
    EXPECT_EQ(kept, nullptr);

    // A missing file: nothing to reload.
    EXPECT_EQ(r->DeleteUnloadedElementFile(1), 0);
    EXPECT_EQ(r->DeleteUnloadedElementFile(1), -1);
    EXPECT_EQ(r->ReloadElement(1), 0);

    // Removing the slot removes its file.
    writeFile("1.xmltmp", "<b/>");
    EXPECT_EQ(r->RemoveElement(1), 2u);
    EXPECT_FALSE(exists("1.xmltmp"));
    EXPECT_EQ(childNames(r), "a,d");
}

TEST(XmlUnload, UnwritableDirectoryKeepsTheChild) {
    auto doc = parse(kTree);
    XMLElement *r = doc->GetRootElement();
    TempDir gone;
    {
        InDir in(gone.path());
        // The directory is removed while it is the current one, so creating a file in it fails.
        // Unlike missing write permission, this also stops a process running as root.
        ASSERT_EQ(rmdir(gone.path().c_str()), 0); // nothing can be created here any more
        EXPECT_EQ(r->UnloadElement(1), 0);
    }
    // The child may be freed only after its file has been written, so a failed write leaves it
    // complete in memory.
    EXPECT_EQ(childNames(r), "a,b,d");
    EXPECT_EQ(attr((*r)[1], "x"), "1");
}

// File names are built from indexes, so an operation that shifts indexes would leave files under
// names that now belong to other children. The calls below must therefore load the affected
// children back before they change the order.
TEST(XmlUnload, FilesKeepTheirNamesWhenIndexesChange) {
    TempDir dir;
    InDir in(dir.path());
    auto doc = parse(kTree);
    XMLElement *r = doc->GetRootElement();
    XMLElement *a = (*r)[0];

    // Removing an earlier sibling reloads the later ones first.
    ASSERT_EQ(r->UnloadElement(2), 1);
    ASSERT_EQ(a->UnloadElement(1), 1);
    // Inserting at 0 moves a to 1 and d to 3. The file 2.xmltmp would then stand for b, and
    // 0-1.xmltmp for a child of n, so both have to be read back first.
    EXPECT_EQ(r->InsertElement(0, new XMLElement(nullptr, "n")), 0u);
    EXPECT_EQ(childNames(r), "n,a,b,d");
    EXPECT_EQ(childNames(a), "p,q,s");
    EXPECT_FALSE(exists("2.xmltmp"));
    EXPECT_FALSE(exists("0-1.xmltmp"));

    // d is at index 3 now that n stands in front. Removing n shifts it back to 2.
    ASSERT_EQ(r->UnloadElement(3), 1);
    EXPECT_EQ(r->RemoveElement(0), 3u);
    EXPECT_EQ(childNames(r), "a,b,d");
    ASSERT_EQ(r->UnloadElement(1), 1);
    // Sorting needs the names of the children, so b has to be in memory again before it can be
    // compared.
    r->SortElements(nullptr);
    EXPECT_EQ(childNames(r), "a,b,d");
    ASSERT_EQ(a->UnloadElement(0), 1);
    // Moving a changes the path of its own children as well: p was stored as 0-0, but a ends up at
    // index 2. The returned 3 is the count, as for other moves to the last place.
    EXPECT_EQ(r->MoveElement(0, 2), 3u);
    EXPECT_EQ(childNames(r), "b,d,a");
    EXPECT_EQ(childNames(a), "p,q,s");

    // Handed-over subtrees carry no unloaded parts.
    ASSERT_EQ(a->UnloadElement(2), 1);
    XMLElement *out = nullptr;
    // Once detached, a has no path from this root any more, so s could not be found in its file
    // later. It is loaded before the handover.
    r->RemoveElementAndKeep(2, &out);
    std::unique_ptr<XMLElement> kept(out);
    EXPECT_EQ(childNames(kept.get()), "p,q,s");
    std::vector<std::string> left;
    // The file names are collected so that a leftover fails the test, whichever step above forgot
    // it.
    for (const auto &f : std::filesystem::directory_iterator(dir.path())) left.push_back(f.path().filename());
    EXPECT_TRUE(left.empty());
}

TEST(XmlUnload, DeletingTheTreeRemovesItsFiles) {
    TempDir dir;
    InDir in(dir.path());
    {
        auto doc = parse(kTree);
        XMLElement *r = doc->GetRootElement();
        ASSERT_EQ((*r)[0]->UnloadElement(1), 1);
        ASSERT_EQ(r->UnloadElement(2), 1);
        ASSERT_TRUE(exists("0-1.xmltmp"));
    }
    EXPECT_FALSE(exists("0-1.xmltmp"));
    EXPECT_FALSE(exists("2.xmltmp"));

    XMLElement e(nullptr, "e");
    e.AddElement("x");
    ASSERT_EQ(e.UnloadElement(0), 1);
    // Reparse drops the old children, and that includes deleting the file of one that is unloaded.
    e.Reparse("f");
    EXPECT_FALSE(exists("0.xmltmp"));
}

// --- Values ----------------------------------------------------------------------------

TEST(XmlValues, AttributeTextsAndNumbers) {
    // Blanks after the attribute name are cut off.
    XMLVariable v("name   ", "x");
    EXPECT_STREQ(v.GetName(), "name");
    v.SetValueInt(-5);
    EXPECT_STREQ(v.GetValue(), "-5");
    // This value lies below the 32-bit range, which ends at -2147483648.
    v.SetValueInt64(-9000000000LL);
    EXPECT_STREQ(v.GetValue(), "-9000000000");
    EXPECT_EQ(v.GetValueInt(), INT32_MIN); // clamped, not wrapped
    v.SetValueFloat(1.5f);
    EXPECT_STREQ(v.GetValue(), "1.500000");
    EXPECT_FLOAT_EQ(v.GetValueFloat(), 1.5f);
    // Reading a number takes the leading digits and ignores the rest; with no digits at the front
    // the result is 0.
    v.SetValue("12abc");
    EXPECT_EQ(v.GetValueInt(), 12);
    v.SetValue("abc");
    EXPECT_EQ(v.GetValueInt(), 0);
    // SetValue takes plain text and stores it encoded. GetValue() shows the stored form, value()
    // the decoded one.
    v.SetValue("a<b");
    EXPECT_STREQ(v.GetValue(), "a&lt;b");
    EXPECT_EQ(value(&v), "a<b");
    // With true the text counts as already encoded and is stored as given: 10 characters, which
    // the memory check below counts, although they decode to the two digits 12.
    v.SetValue("&#49;&#50;", true);
    EXPECT_EQ(v.GetValueInt(), 12); // read decoded
    EXPECT_EQ(v.MemoryUsage(), 4u + 10 + 16);

    XMLElement owner(nullptr, "o");
    v.SetOwnerElement(&owner);
    v.SetTemporal(true);
    // The copy constructor keeps the owner and the temporary mark, while Duplicate drops both, so
    // that the result can be added elsewhere as an ordinary attribute.
    XMLVariable copy(v);
    EXPECT_EQ(copy.GetOwnerElement(), &owner);
    EXPECT_TRUE(copy.IsTemporal());
    EXPECT_EQ(copy.Compare(&v), 0);
    std::unique_ptr<XMLVariable> dup(v.Duplicate());
    EXPECT_EQ(dup->GetOwnerElement(), nullptr);
    EXPECT_FALSE(dup->IsTemporal());
    EXPECT_STREQ(dup->GetValue(), "12"); // decoded and encoded again
    // Compare looks at the stored text, so "12" and the character references differ although both
    // decode to 12.
    EXPECT_EQ(dup->Compare(&v), 1);
    EXPECT_EQ(dup->Compare(nullptr), 0);
    copy = *dup;
    EXPECT_EQ(copy.Compare(dup.get()), 0);
    copy.Clear();
    EXPECT_EQ(copy.IntegrityTest(), 0);

    // Text content is encoded like an attribute value, while the CDATA block below keeps its
    // markup characters as they are.
    XMLContent c(nullptr, 2, "x&y");
    EXPECT_STREQ(c.GetContent(), "x&amp;y");
    c.SetValue("&lt;", true);
    std::unique_ptr<XMLContent> cc(c.Duplicate());
    EXPECT_STREQ(cc->GetContent(), "&lt;");
    EXPECT_EQ(cc->GetEP(), 2);
    EXPECT_EQ(cc->MemoryUsage(), 4u + 12);
    XMLCData d(nullptr, 1, "<raw>");
    d.SetCData("<other>");
    XMLCData dc(d);
    EXPECT_STREQ(dc, "<other>");
    EXPECT_EQ(dc.Compare(&d), 0);

    XMLElement e(nullptr, "e");
    e.SetElementName("a<b");
    EXPECT_STREQ(e.GetElementName(), "a&lt;b");
    // A null name is ignored and leaves the old one in place.
    e.SetElementName(nullptr);
    EXPECT_STREQ(e.GetElementName(), "a&lt;b");
    // The name is stored as given, while the value is encoded.
    EXPECT_EQ(e.AddVariable("k&", "v&w"), 1u);
    EXPECT_STREQ(e.GetVariables()[0]->GetName(), "k&");
    EXPECT_STREQ(e.GetVariables()[0]->GetValue(), "v&amp;w");
}

TEST(XmlValues, PowAndVersion) {
    EXPECT_EQ(XMLHelper::pow(2, 10), 1024);
    EXPECT_EQ(XMLHelper::pow(3, 2), 9);
    EXPECT_EQ(XMLHelper::pow(7, 0), 1);
    EXPECT_EQ(XMLHelper::pow(7, 1), 7);
    // A negative exponent gives the base back unchanged, since the result is an integer.
    EXPECT_EQ(XMLHelper::pow(7, -3), 7);
    EXPECT_EQ(XMLHelper::pow(-2, 3), -8);

    XML_VERSION_INFO info{};
    XML::Version(&info);
    EXPECT_EQ(info.major, 1);
    EXPECT_EQ(info.minor, 65);
    EXPECT_STREQ(info.date, "23-07-2008");
    // A null target is accepted and nothing is written.
    XML::Version(nullptr);
}

// --- Section paths --------------------------------------------------------------------

namespace {
const char kSections[] = "<?xml?><root><a><b x=\"1\"/></a></root>";
}

TEST(XmlSection, ValuesBySectionPath) {
    auto doc = parse(kSections);
    char buf[64] = "unchanged";
    // The size passed leaves out the terminator, hence sizeof buf - 1. The return value is the
    // length of the value.
    EXPECT_EQ(doc->XMLGetValue("a\\b", "x", buf, sizeof buf - 1), 1u);
    EXPECT_STREQ(buf, "1");
    std::strcpy(buf, "unchanged");
    // With size 0 not even a terminator is written, but the length is still returned. A caller can
    // use this, or a null buffer, to measure first.
    EXPECT_EQ(doc->XMLGetValue("a\\b", "x", buf, 0), 1u);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(doc->XMLGetValue("a\\b", "x", nullptr, 10), 1u);
    EXPECT_EQ(doc->XMLGetValue("a\\b", "y", buf, 10), 0u);
    EXPECT_EQ(doc->XMLGetValue("a\\z", "x", buf, 10), 0u);
    EXPECT_EQ(doc->XMLGetValue("a\\b", nullptr, buf, 10), 0u);

    // Creates the missing parts of the path, here c, and then the attribute.
    doc->XMLSetValue("a\\c", "y", "2");
    XMLElement *a = doc->GetRootElement()->GetElementInSection("a");
    EXPECT_EQ(childNames(a), "b,c");
    EXPECT_EQ(doc->XMLGetValue("a\\c", "y", buf, 10), 1u);
    EXPECT_STREQ(buf, "2");
    // A null value removes the attribute and leaves its element. A null attribute name, two lines
    // down, removes the element itself, whatever value is passed.
    doc->XMLSetValue("a\\c", "y", nullptr);
    EXPECT_EQ(a->FindElementZ("c")->GetVariableNum(), 0u);
    doc->XMLSetValue("a\\c", nullptr, "ignored");
    EXPECT_EQ(childNames(a), "b");

    // A removal creates nothing; the root is never removed.
    doc->XMLSetValue("q\\r", "y", nullptr);
    doc->XMLSetValue("q\\r", nullptr, nullptr);
    EXPECT_EQ(childNames(doc->GetRootElement()), "a");
    // An empty path means the root, so this asks to delete the root and is ignored. A null path
    // also means the root here, unlike in GetElementInSection, which answers null for it.
    doc->XMLSetValue("", nullptr, nullptr);
    doc->XMLSetValue(nullptr, "top", "1");
    EXPECT_EQ(attr(doc->GetRootElement(), "top"), "1");
    EXPECT_EQ(doc->XMLGetValue("", "top", buf, 10), 1u);

    // Names are compared as the caller gives them.
    doc->XMLSetValue("a&b\\c", "k&", "v<");
    EXPECT_STREQ(doc->GetRootElement()->GetChildren()[1]->GetElementName(), "a&amp;b");
    EXPECT_EQ(doc->XMLGetValue("a&b\\c", "k&", buf, 10), 2u);
    EXPECT_STREQ(buf, "v<");
    EXPECT_NE(doc->GetRootElement()->GetElementInSection("a&b"), nullptr);

    XMLElement *b = doc->GetRootElement()->GetElementInSection("a\\b");
    ASSERT_NE(b, nullptr);
    // The full name leaves out the root, so this is a\b with 3 characters. The root itself has an
    // empty full name and does not touch the buffer.
    EXPECT_EQ(b->GetElementFullName(nullptr), 3u);
    EXPECT_EQ(b->GetElementFullName(buf), 3u);
    EXPECT_STREQ(buf, "a\\b");
    std::strcpy(buf, "unchanged");
    EXPECT_EQ(doc->GetRootElement()->GetElementFullName(buf), 0u);
    EXPECT_STREQ(buf, "unchanged");
    XMLElement *c = doc->GetRootElement()->GetElementInSection("a&b\\c");
    // With true the names are given as stored: a&amp;b has 7 characters, and \c makes it 9.
    EXPECT_EQ(c->GetElementFullName(buf, true), 9u);
    EXPECT_STREQ(buf, "a&amp;b\\c");
    EXPECT_EQ(c->GetDeep(), 2u);
    EXPECT_EQ(doc->GetRootElement()->GetElementInSection(""), doc->GetRootElement());
    EXPECT_EQ(doc->GetRootElement()->GetElementInSection(nullptr), nullptr);
    // The trailing backslash asks for a child with an empty name, and there is none.
    EXPECT_EQ(doc->GetRootElement()->GetElementInSection("a\\"), nullptr);
}

TEST(XmlSection, StringsAndNumbersWithDefaults) {
    // The values named long and mid lie on either side of the length that the number helpers can
    // take: 150 digits are too many, 29 still fit.
    auto doc = parse("<?xml?><root><s n=\"42x\" f=\"2.25\" e=\"\" long=\"" + std::string(150, '7') +
                     "\" mid=\"" + std::string(29, '1') + "\"/></root>");
    XML *d = doc.get();
    EXPECT_EQ(XMLGetInt("s", "missing", -1, nullptr, d), -1);
    EXPECT_EQ(XMLGetInt("s", "n", -1, nullptr, d), 42);
    EXPECT_EQ(XMLGetInt("s", "e", -1, nullptr, d), -1); // empty counts as missing
    // A value too long for the helper counts as missing and gives the default. The 29 digits of
    // the next line are read in full and clamped to the largest int.
    EXPECT_EQ(XMLGetInt("s", "long", -1, nullptr, d), -1);
    EXPECT_EQ(XMLGetInt("s", "mid", -1, nullptr, d), INT32_MAX);
    EXPECT_FLOAT_EQ(XMLGetFloat("s", "f", 0.5f, nullptr, d), 2.25f);
    EXPECT_FLOAT_EQ(XMLGetFloat("s", "missing", 0.5f, nullptr, d), 0.5f);
    EXPECT_FLOAT_EQ(XMLGetFloat("s", "long", 0.5f, nullptr, d), 0.5f);
    EXPECT_FLOAT_EQ(XMLGetFloat("s", "missing", 3e38f, nullptr, d), 3e38f); // a default longer than the buffer
    EXPECT_FLOAT_EQ(XMLGetFloat("s", "mid", 0.5f, nullptr, d), 1.11111111e28f);

    char buf[8];
    // Filled with a visible character, so that a missing terminator would show up in the string
    // comparisons.
    std::memset(buf, 'z', sizeof buf);
    // Returns the full length of the default, 14, although only 7 characters and the terminator
    // fit. A result above the size passed tells the caller that the text was cut.
    EXPECT_EQ(XMLGetString("s", "missing", "a long default", buf, sizeof buf - 1, nullptr, d), 14u);
    EXPECT_STREQ(buf, "a long ");
    EXPECT_EQ(XMLGetString("s", "n", "default", buf, sizeof buf - 1, nullptr, d), 3u);
    EXPECT_STREQ(buf, "42x");
    // A null default acts as an empty one: the buffer is still terminated.
    EXPECT_EQ(XMLGetString("s", "missing", nullptr, buf, sizeof buf - 1, nullptr, d), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(XMLGetString("s", "missing", "abc", nullptr, 0, nullptr, d), 3u);

    EXPECT_EQ(XMLSetInt("s", "i", -7, nullptr, d), 1);
    EXPECT_EQ(XMLSetFloat("s", "g", 0.25f, nullptr, d), 1);
    EXPECT_EQ(XMLSetString("t\\u", "v", "w", nullptr, d), 1);
    EXPECT_EQ(attr(d->GetRootElement()->GetElementInSection("s"), "i"), "-7");
    EXPECT_EQ(attr(d->GetRootElement()->GetElementInSection("s"), "g"), "0.250000");
    EXPECT_EQ(attr(d->GetRootElement()->GetElementInSection("t\\u"), "v"), "w");
    // The new name contains a blank, which a path can still address afterwards. Renaming a missing
    // element returns 0.
    EXPECT_EQ(XMLRenameElement("t\\u", "x y", nullptr, d), 1);
    EXPECT_EQ(XMLRenameElement("t\\missing", "z", nullptr, d), 0);
    EXPECT_NE(d->GetRootElement()->GetElementInSection("t\\x y"), nullptr);
}

TEST(XmlSection, FileBasedHelpersLoadAndSave) {
    TempDir dir;
    const std::string file = dir / "ini.xml";
    writeFile(file, "<?xml version=\"1.0\"?>\n<root><a><b x=\"1\" y=\"&lt;\"/><c/></a></root>");

    char *items[4] = {};
    // Without an array the call only counts. With one it stops at the given capacity, so the next
    // call returns 1 although a has two children.
    EXPECT_EQ(XMLGetAllItems("a", nullptr, 0, file.c_str()), 2u);
    ASSERT_EQ(XMLGetAllItems("a", items, 1, file.c_str()), 1u);
    EXPECT_STREQ(items[0], "b");
    // Each returned string is a separate array that the caller must free with delete[].
    delete[] items[0];
    EXPECT_EQ(XMLGetAllItems("missing", items, 4, file.c_str()), 0u);

    char *keys[4] = {}, *values[4] = {};
    ASSERT_EQ(XMLGetAllVariables("a\\b", keys, values, 4, file.c_str()), 2u);
    EXPECT_STREQ(keys[0], "x");
    EXPECT_STREQ(values[0], "1");
    EXPECT_STREQ(keys[1], "y");
    // Values come back decoded: the file holds &lt;.
    EXPECT_STREQ(values[1], "<");
    for (int i = 0; i < 2; ++i) {
        delete[] keys[i];
        delete[] values[i];
    }
    EXPECT_EQ(XMLGetAllVariables("a\\b", nullptr, nullptr, 0, file.c_str()), 2u);

    EXPECT_EQ(XMLGetInt("a\\b", "x", -1, file.c_str()), 1);
    EXPECT_EQ(XMLSetString("a\\b", "z", "new", file.c_str()), 1);
    // rfind with position 0 tests whether the file starts with this text.
    EXPECT_EQ(readFile(file).rfind(kDecl + "\r\n", 0), 0u); // saved as UTF-8
    char buf[16];
    EXPECT_EQ(XMLGetString("a\\b", "z", "", buf, sizeof buf - 1, file.c_str()), 3u);
    EXPECT_STREQ(buf, "new");

    EXPECT_EQ(XMLRenameElement("a\\b", "d", file.c_str()), 1);
    XML back(file.c_str());
    EXPECT_EQ(back.GetRootElement()->GetElementInSection("a\\b"), nullptr);
    EXPECT_EQ(attr(back.GetRootElement()->GetElementInSection("a\\d"), "z"), "new");
    // The earlier rename was saved, so the old path no longer exists in the file.
    EXPECT_EQ(XMLRenameElement("a\\b", "e", file.c_str()), 0);

    // A missing file is created.
    const std::string fresh = dir / "fresh.xml";
    EXPECT_EQ(XMLSetInt("s", "n", 5, fresh.c_str()), 1);
    EXPECT_EQ(XMLGetInt("s", "n", -1, fresh.c_str()), 5);

    // Files that are not written back: no declaration, a missing close tag,
    // a folder, no file at all.
    const std::pair<std::string, std::string> kept[] = {
        {"plain.xml", "<root><a x=\"1\"/></root>"},
        {"broken.xml", "<?xml?><root><a x=\"1\"/>"},
    };
    for (const auto &[n, text] : kept) {
        writeFile(dir / n, text);
        EXPECT_EQ(XMLSetString("a", "x", "2", (dir / n).c_str()), 0) << n;
        EXPECT_EQ(XMLRenameElement("a", "q", (dir / n).c_str()), 0) << n;
        // Beyond returning 0, the helpers must not touch the file: writing a document that was not
        // read completely would lose part of its content.
        EXPECT_EQ(readFile(dir / n), text) << n;
    }
    std::filesystem::create_directory(dir / "folder.xml");
    EXPECT_EQ(XMLSetString("a", "x", "2", (dir / "folder.xml").c_str()), 0);
    EXPECT_EQ(XMLSetString("a", "x", "2", nullptr), 0);
    EXPECT_EQ(XMLGetInt("a", "x", 9, nullptr), 9);
    EXPECT_EQ(XMLGetAllItems("", items, 4, nullptr), 0u);
}

// --- Queries -----------------------------------------------------------------------

TEST(XmlQuery, DescendantsInPostOrder) {
    auto doc = parse("<?xml?><r><a><c><e/></c></a><b/></r>");
    XMLElement *r = doc->GetRootElement();
    EXPECT_EQ(names(descendants(r, 1)), "a,b");
    EXPECT_EQ(names(descendants(r, 2)), "c,a,b");
    EXPECT_EQ(names(descendants(r, 0xFFFFFFFFu)), "e,c,a,b");
    EXPECT_EQ(r->GetAllChildrenNum(0), 0u);
    // Without an array the walk only counts.
    EXPECT_EQ(r->GetAllChildren(nullptr, 0xFFFFFFFFu), 4u);
}

TEST(XmlQuery, ConditionsOnNamesTextsAndAttributes) {
    auto doc = parse("<?xml?><root><a x=\"10\">button<b x=\"9\">on</b><Bc x=\"abc\"/></a>"
                     "<bd x=\"12\">none</bd><e x=\"0\"/></root>");
    XMLElement *root = doc->GetRootElement();
    // Conditions are written as key, operator, value. The key is ? for the element's name, ! for
    // its full name, ~ with a number for one of its texts, or an attribute name. Conditions in a
    // row must all hold, so "? == \"b*\" x >= 10" leaves bd alone out of b, Bc and bd. A number
    // only matches attributes that read as numbers, which is why Bc with x="abc" is missing even
    // from x != 9. A text that does not exist counts as empty: ~1 matches * but not ?*.
    const std::pair<const char *, const char *> rows[] = {
        {"? == \"b*\"", "b,Bc,bd"},
        {"? != \"b*\"", "a,e"},
        {"? == \"?d\"", "bd"},
        {"? ~~ \"b*\"", "b,Bc,a,bd,e"}, // other operators with a quoted value hold
        {"x >= 10", "a,bd"},
        {"x < 10", "b,e"},
        {"x == 0", "e"},
        {"x != 9", "a,bd,e"},
        {"x >= abc", ""},
        {"x ?? 1", "b,a,bd,e"}, // ... and with a number, when both read as numbers
        {"~0 == \"*on*\"", "b,a,bd"},
        {"~1 == \"*\"", "b,Bc,a,bd,e"},
        {"~1 == \"?*\"", ""},
        {"! == \"a\\b\"", "b"},
        {"! == \"a\\*\"", "b,Bc"},
        {"? == \"b*\" x >= 10", "bd"},
        {"? == \"b*\" x >= 10 ~0 == \"*x*\"", ""},
        {"? == \"b*\" x", "b,Bc,bd"}, // an incomplete condition ends the expression
        {"?", "b,Bc,a,bd,e"},
        {"", "b,Bc,a,bd,e"},
    };
    for (const auto &[expression, want] : rows) EXPECT_EQ(names(query(root, expression)), want) << expression;
    // Without a result array the query only counts its hits.
    EXPECT_EQ(root->XMLQuery("x >= 10", nullptr, 0xFFFFFFFFu), 2u);
    EXPECT_EQ(names(query(root, "x >= 10", 1)), "a,bd");

    std::vector<XMLElement *> results(root->GetAllChildrenNum(0xFFFFFFFFu));
    // The section is only the starting point, so the query covers b and Bc below a, but neither a
    // itself nor bd.
    EXPECT_EQ(doc->XMLQuery("a", "? == \"b*\"", results.data(), 0xFFFFFFFFu), 2u);
    EXPECT_EQ(doc->XMLQuery("missing", "? == \"*\"", results.data(), 0xFFFFFFFFu), 0u);
    XML rootless;
    rootless.SetRootElement(nullptr);
    EXPECT_EQ(rootless.XMLQuery("", "? == \"*\"", results.data(), 0xFFFFFFFFu), 0u);
}

TEST(XmlQuery, LongTextsAreCut) {
    auto doc = parse("<?xml?><root/>");
    XMLElement *root = doc->GetRootElement();
    XMLElement *outer = new XMLElement(nullptr, "o");
    // Chosen so that the cut falls inside the inner name: 990 + 1 + 10 = 1001 characters, and
    // cutting to 999 takes the last two, i and j.
    outer->SetElementName(std::string(990, 'n').c_str());
    root->AddElement(outer);
    XMLElement *inner = new XMLElement(nullptr, "abcdefghij");
    outer->AddElement(inner);
    inner->AddVariable("x", std::string(1500, '5').c_str());
    // 299 characters is what remains of a longer key in a query, so the search with 400 times k
    // below finds this attribute.
    inner->AddVariable(std::string(299, 'k').c_str(), "1");
    // The z at the end lies beyond the cut, so the pattern a*b matches this text and a*z does not.
    inner->AddContent(("a" + std::string(1500, 'b') + "z").c_str(), 0);

    // A tested text, the full name (1001 characters here) among them, is cut
    // to 999 characters.
    EXPECT_EQ(query(root, "! == \"*\\abcdefgh\"").size(), 1u);
    EXPECT_EQ(query(root, "! == \"*\\abcdefghij\"").size(), 0u);
    EXPECT_EQ(query(root, "~0 == \"a*b\"").size(), 1u);
    EXPECT_EQ(query(root, "~0 == \"a*z\"").size(), 0u);
    EXPECT_EQ(query(root, "x > 0").size(), 1u);
    // Key, operator and value beyond their room are cut as well.
    EXPECT_EQ(query(root, std::string(400, 'k') + " == 1").size(), 1u);
    // The cut operator is still no known one, and such an operator holds when both sides read as
    // numbers. Only inner has an x.
    EXPECT_EQ(query(root, "x " + std::string(200, '=') + " 1").size(), 1u);
    // The value loses its final z and then ends in b, as the cut text does, so it matches.
    EXPECT_EQ(query(root, "~0 == \"a*" + std::string(400, 'b') + "z\"").size(), 1u);
    // outer has no text and inner has one; a pattern of stars matches both.
    EXPECT_EQ(query(root, "~0 == \"" + std::string(400, '*') + "\"").size(), 2u);

    // Full names beyond 5000 characters.
    XMLElement *deep = new XMLElement(nullptr, "d");
    deep->SetElementName(std::string(6000, 'm').c_str());
    inner->AddElement(deep);
    deep->AddElement("leaf");
    // The part tested lies at the front of the full name, so a longer name below it must still
    // match and not fail for its length.
    EXPECT_EQ(query(root, "! == \"n*\\abcdefgh*\"").size(), 3u); // inner, deep and leaf
}

TEST(XmlQuery, WildcardMatching) {
    struct Row {
        const char *text, *pattern;
        bool caseSensitive;
        int want;
    };
    // DoMatch gives 1 for a match, 0 for a mismatch and -1 when the text ends while the pattern
    // still needs characters: ab against abc is -1, abc against ab is 0. The last row shows that
    // ignoring case does not reach beyond ASCII letters.
    const Row rows[] = {
        {"abcd", "a*d", false, 1},   {"abcd", "a*x", false, -1}, {"abcd", "abd", false, 0},
        {"ABCD", "a*d", true, 0},    {"ABCD", "a*d", false, 1},  {"", "", false, 1},
        {"x", "", false, 0},         {"ab", "abc", false, -1},   {"abc", "ab", false, 0},
        {"abc", "a?c", false, 1},    {"abc", "*", false, 1},     {"", "*", false, 1},
        {"abc", "*b*", false, 1},    {"ab", "ab**", false, 1},   {"ab", "ab*c", false, -1},
        {"aXbXc", "*X*X?", false, 1}, {"\xC3\xA4", "\xC3\x84", false, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(XML::DoMatch(r.text, r.pattern, r.caseSensitive), r.want) << r.text << " " << r.pattern;
    EXPECT_EQ(XML::VMatching("x", "*", true), 1);
    // DoMatch gives -1 for the same pair; VMatching reduces this to a plain 0.
    EXPECT_EQ(XML::VMatching("abcd", "a*x", false), 0);
    EXPECT_EQ(XML::VMatching(nullptr, "*", false), 1);
    // Null counts as an empty text in the matching calls, but TestMatch answers 0 for it.
    EXPECT_EQ(XML::DoMatch(nullptr, nullptr, false), 1);
    EXPECT_EQ(XML::TestMatch(nullptr, "==", "1"), 0);
    // Compared as numbers, so 0 equals 00. An empty text is no number, and so even != does not
    // hold for it.
    EXPECT_EQ(XML::TestMatch("0", "==", "00"), 1);
    EXPECT_EQ(XML::TestMatch("", "!=", "1"), 0);

    // Many stars against a long text that does not match end quickly.
    std::string text(1000, 'a');
    EXPECT_EQ(XML::DoMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b", false), -1);
}

// --- Null and bad input -------------------------------------------------------------

TEST(XmlEdit, NullArgumentsAnswerNothing) {
    XMLElement e(nullptr, "e");
    e.AddElement("c");
    // Adding null changes nothing and returns the current count, 1 here because of c. The casts
    // only pick the overload.
    EXPECT_EQ(e.AddElement(static_cast<XMLElement *>(nullptr)), 1u);
    EXPECT_EQ(e.BorrowElement(nullptr, 0), 1u);
    EXPECT_EQ(e.AddVariable(static_cast<XMLVariable *>(nullptr)), 0u);
    EXPECT_EQ(e.FindElement(static_cast<const XMLElement *>(nullptr)), -1);
    EXPECT_EQ(e.FindVariable(static_cast<const char *>(nullptr)), -1);
    EXPECT_EQ(e.FindVariableZ(static_cast<const char *>(nullptr), true), nullptr);
    EXPECT_EQ(e.FindVariable(static_cast<const XMLVariable *>(nullptr)), -1);
    // A null value does not stop the creation: the attribute is made with an empty value and is
    // complete enough to pass its own test.
    EXPECT_EQ(e.FindVariableZ("v", true, nullptr)->IntegrityTest(), 1); // created with an empty value
    EXPECT_EQ(e.XMLQuery(nullptr, nullptr, 1), 0u);
    EXPECT_EQ(e.UpdateElement(nullptr, 0), 0);
    EXPECT_EQ(e[-1], nullptr);
    EXPECT_EQ(e[1], nullptr);
    EXPECT_EQ(e.ReloadElement(-1), 0);
    EXPECT_EQ(e.UnloadElement(-1), 0);
    EXPECT_EQ(e.DeleteUnloadedElementFile(-1), -1);
    EXPECT_EQ(e.GetDeep(), 0u);

    XMLHeader h(nullptr);
    EXPECT_EQ(h.AddComment(nullptr, 0), 0u);
    EXPECT_EQ(h.Compare(nullptr), 0);
    EXPECT_EQ(h.RemoveComment(0), 0u);
    h.Clear();
    EXPECT_EQ(h.IntegrityTest(), 0);

    XML doc;
    // The section does not exist, and a removal must not create it. The next line names the root,
    // which is kept, as the check on GetRootElement confirms.
    doc.XMLSetValue("a", nullptr, "x");
    doc.XMLSetValue(nullptr, nullptr, nullptr);
    EXPECT_EQ(doc.XMLGetValue(nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_NE(doc.GetRootElement(), nullptr);
    EXPECT_EQ(XMLRenameElement("", nullptr, nullptr, &doc), 0);
}
