// Parses arbitrary bytes as an XML document, then walks and exports it into a
// bounded memory buffer and parses that output again; copies and compares
// the tree and runs the input's first bytes as a query and as a pattern.
#include "server/core/xml.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names and values are fetched twice: with null for the length, then into a buffer one byte larger
// for the terminator. Depths 0 to 300 are visited; the limit bounds the recursion on deeply nested
// input.
void walk(XMLElement *e, int depth) {
    if (e == nullptr || depth > 300) return;
    std::vector<char> buf(e->GetElementName(nullptr) + 1);
    e->GetElementName(buf.data(), false);
    for (uint32_t i = 0; i < e->GetContentsNum(); ++i) {
        XMLContent *c = e->GetContents()[i];
        std::vector<char> v(c->GetValue(nullptr) + 1);
        if (c->GetValue(v.data(), false) >= v.size()) std::abort();
    }
    for (uint32_t i = 0; i < e->GetVariableNum(); ++i) {
        XMLVariable *v = e->GetVariables()[i];
        std::vector<char> n(v->GetName(nullptr) + 1), s(v->GetValue(nullptr) + 1);
        v->GetName(n.data(), false);
        v->GetValue(s.data(), false);
    }
    // Searches the children for the element's own name. An index must lie below the child count; a
    // negative result passes, and is the only one that does for an element without children.
    if (e->FindElement(buf.data()) >= static_cast<int>(e->GetChildrenNum())) std::abort();
    for (uint32_t i = 0; i < e->GetChildrenNum(); ++i) walk(e->GetChildren()[i], depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the bytes and a terminator, so a read past the text is caught.
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (text == nullptr) return 0;
    std::memcpy(text, data, size);
    text[size] = '\0';

    XML doc(text, XML::FROM_TEXT);
    int status = doc.ParseStatus();
    if (status < 0 || status > 2) std::abort();
    doc.IntegrityTest();
    walk(doc.GetRootElement(), 0);

    if (XMLElement *root = doc.GetRootElement(); root != nullptr) {
        std::unique_ptr<XMLElement> copy(root->Duplicate(nullptr));
        copy->Compare(root);
        root->Compare(copy.get());
        copy->UpdateElement(root, static_cast<int>(size & 1));
        const std::string expression(text, strnlen(text, 300));
        // The query is not told the vector's size, so the count taken with the same 0xFFFFFFFF
        // argument must cover all the results it stores.
        std::vector<XMLElement *> results(root->GetAllChildrenNum(0xFFFFFFFFu));
        if (root->XMLQuery(expression.c_str(), results.data(), 0xFFFFFFFFu) > results.size()) std::abort();
        // The pattern is the first half of the expression and the subject starts right behind it:
        // for the ten characters abcdefghij, abcde is matched against fghij.
        const std::string pattern(expression, 0, expression.size() / 2);
        int m = XML::DoMatch(text + pattern.size(), pattern.c_str(), (size & 2) != 0);
        if (m < -1 || m > 1) std::abort();
    }

    std::vector<char> decoded(XML::XMLDecode(text, nullptr) + 1);
    if (XML::XMLDecode(text, decoded.data()) >= decoded.size()) std::abort();
    std::vector<char> encoded(XML::XMLEncode(text, nullptr) + 1);
    if (XML::XMLEncode(text, encoded.data()) >= encoded.size()) std::abort();
    // The document is still saved below, so a tree pointing into this text would read freed
    // memory.
    std::free(text);

    XMLEXPORTFORMAT format{static_cast<int32_t>(size & 1), static_cast<int32_t>(size % 4),
                           static_cast<int32_t>((size >> 1) & 1)};
    doc.SetExportFormatting(&format);
    std::vector<char> out(8192, '\0');
    for (int mode : {XML_SAVE_STORED, XML_SAVE_DECODED}) {
        // Emptied before each save: a failed one must leave an empty text, and the first mode's
        // output would otherwise trip that check.
        out[0] = '\0';
        int ok = doc.Save(out.data(), out.size(), mode, XML_TARGET_MEMORY, nullptr, nullptr);
        size_t len = strnlen(out.data(), out.size());
        if (len == out.size() || (!ok && len != 0)) std::abort();
        if (ok && mode == XML_SAVE_STORED) {
            XML again(out.data(), XML::FROM_TEXT);
            walk(again.GetRootElement(), 0);
        }
    }
    return 0;
}
