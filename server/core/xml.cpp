// The server's XML document library (see xml.h).
//
// The parser works on bounded ranges of the loaded text and never writes into
// it, so no text is cut or restored while parsing and nothing is read past
// the end of the text.
#include "server/core/xml.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDeclarationUtf8[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Nesting limit of the parser, which recurses once per level.
constexpr int kMaxDepth = 256;
constexpr int32_t kMaxIndentCount = 50;
constexpr size_t kMaxIndentUnit = 99;

// Growth steps (and initial capacities) of the element's arrays.
constexpr uint32_t kChildStep = 20;
constexpr uint32_t kVariableStep = 20;
constexpr uint32_t kCommentStep = 10;
constexpr uint32_t kContentStep = 4;
constexpr uint32_t kCDataStep = 10;
constexpr uint32_t kHeaderCommentInitial = 5;
constexpr uint32_t kHeaderCommentStep = 10;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char *dupRange(const char *begin, size_t length) {
    char *copy = new char[length + 1];
    if (length != 0) std::memcpy(copy, begin, length);
    copy[length] = '\0';
    return copy;
}

char *dupText(const char *text) { return text != nullptr ? dupRange(text, std::strlen(text)) : nullptr; }

template <typename T> T *allocArray(uint32_t capacity) {
    void *p = std::calloc(capacity, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
}

// Appends to an array that grows by a fixed step when full.
template <typename T> void appendTo(T *&array, uint32_t &count, uint32_t &capacity, uint32_t step, T item) {
    if (count >= capacity) {
        uint32_t grown = capacity + step;
        void *p = std::realloc(array, static_cast<size_t>(grown) * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        array = static_cast<T *>(p);
        capacity = grown;
    }
    array[count++] = item;
}

bool startsWith(const char *p, const char *end, const char *literal) {
    size_t n = std::strlen(literal);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

const char *findByte(const char *p, const char *end, char c) {
    if (p >= end) return nullptr;
    return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

const char *findText(const char *p, const char *end, const char *literal) {
    size_t n = std::strlen(literal);
    for (; p != nullptr && static_cast<size_t>(end - p) >= n; ++p) {
        p = findByte(p, end, literal[0]);
        if (p == nullptr || static_cast<size_t>(end - p) < n) return nullptr;
        if (std::memcmp(p, literal, n) == 0) return p;
    }
    return nullptr;
}

// --- Entities ----------------------------------------------------------------

size_t encodeInto(const char *text, char *out) {
    size_t n = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        const char *entity = nullptr;
        switch (*p) {
        case '&':
            // A final '&' and the start of a numeric reference stay as they are.
            if (p[1] != '\0' && p[1] != '#') entity = "&amp;";
            break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&apos;"; break;
        default: break;
        }
        if (entity != nullptr) {
            size_t len = std::strlen(entity);
            if (out != nullptr) std::memcpy(out + n, entity, len);
            n += len;
        } else {
            if (out != nullptr) out[n] = *p;
            ++n;
        }
    }
    if (out != nullptr) out[n] = '\0';
    return n;
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

size_t putUtf8(uint32_t cp, char *out) {
    auto byte = [](uint32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
    if (cp < 0x80) {
        out[0] = byte(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = byte(0xC0 | (cp >> 6));
        out[1] = byte(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = byte(0xE0 | (cp >> 12));
        out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
        out[2] = byte(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (cp >> 18));
    out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
    out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[3] = byte(0x80 | (cp & 0x3F));
    return 4;
}

// A numeric reference at p ("&#" digits or "&#x" hex digits, then an
// optional ';'): its code point and the position after it, or false when it
// is none or names no character. The UTF-8 form is never longer than the
// reference, so decoding never grows a text.
bool numericReference(const char *p, uint32_t *cp, const char **after) {
    if (p[0] != '&' || p[1] != '#') return false;
    const char *q = p + 2;
    bool hex = *q == 'x' || *q == 'X';
    if (hex) ++q;
    const char *digits = q;
    uint32_t value = 0;
    bool tooLarge = false;
    for (int d; (d = digitValue(*q, hex)) >= 0; ++q) {
        if (!tooLarge) {
            value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
            if (value > 0x10FFFF) tooLarge = true;
        }
    }
    if (q == digits || tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
    if (*q == ';') ++q;
    *cp = value;
    *after = q;
    return true;
}

size_t decodeInto(const char *text, char *out) {
    static const struct {
        const char *name;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    size_t n = 0;
    const char *p = text;
    while (*p != '\0') {
        if (*p != '&') {
            out[n++] = *p++;
            continue;
        }
        bool done = false;
        for (const auto &e : kNamed) {
            size_t len = std::strlen(e.name);
            if (std::strncmp(p, e.name, len) == 0) {
                out[n++] = e.c;
                p += len;
                done = true;
                break;
            }
        }
        if (done) continue;
        uint32_t cp;
        const char *after;
        if (numericReference(p, &cp, &after)) {
            n += putUtf8(cp, out + n);
            p = after;
            continue;
        }
        out[n++] = *p++; // any other '&' is copied as it stands
    }
    out[n] = '\0';
    return n;
}

std::string encoded(const char *text) {
    if (text == nullptr) return std::string();
    std::string s(encodeInto(text, nullptr), '\0');
    std::vector<char> buf(s.size() + 1);
    encodeInto(text, buf.data());
    s.assign(buf.data(), s.size());
    return s;
}

std::string decoded(const char *text) {
    if (text == nullptr) return std::string();
    std::vector<char> buf(std::strlen(text) + 1);
    size_t n = decodeInto(text, buf.data());
    return std::string(buf.data(), n);
}

char *storeText(const char *text, bool noEncode) {
    if (text == nullptr) return nullptr;
    if (noEncode) return dupText(text);
    std::string s = encoded(text);
    return dupRange(s.data(), s.size());
}

size_t copyOut(const char *stored, char *buffer, bool noDecode) {
    if (stored == nullptr) {
        if (buffer != nullptr) buffer[0] = '\0';
        return 0;
    }
    if (buffer == nullptr) return std::strlen(stored);
    if (noDecode) {
        size_t n = std::strlen(stored);
        std::memcpy(buffer, stored, n + 1);
        return n;
    }
    return decodeInto(stored, buffer);
}

// The form in which the export writes a stored text.
std::string exportForm(const char *stored, int saveMode) {
    if (stored == nullptr) return std::string();
    return saveMode == XML_SAVE_STORED ? std::string(stored) : decoded(stored);
}

// Which targets write: elements go to the file (0, and above 3) or the
// buffer (1); the header only to targets 0 and 1.
bool elementTargetWrites(int targetMode) { return targetMode == 0 || targetMode == 1 || targetMode > 3; }
bool headerTargetWrites(int targetMode) { return targetMode == 0 || targetMode == 1; }

bool fileWriteOk(FILE *f) {
    bool ok = std::fflush(f) == 0;
    // A device or pipe that cannot be synced still took the bytes.
    if (fsync(fileno(f)) != 0 && errno != EINVAL) ok = false;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

} // namespace

// --- XMLOutput ---------------------------------------------------------------

XMLOutput::XMLOutput(FILE *file) : file_(file) { failed_ = file == nullptr; }

XMLOutput::XMLOutput(char *buffer, size_t size) : buffer_(buffer), size_(size) {
    if (buffer == nullptr || size == 0) {
        failed_ = true;
        return;
    }
    length_ = strnlen(buffer, size);
    start_ = length_;
    failed_ = length_ == size; // no terminator inside the buffer
}

XMLOutput::XMLOutput(std::string *text) : text_(text) { failed_ = text == nullptr; }

void XMLOutput::Write(const char *piece, size_t length) {
    if (failed_ || length == 0) return;
    if (file_ != nullptr) {
        if (std::fwrite(piece, 1, length, file_) != length) failed_ = true;
    } else if (buffer_ != nullptr) {
        if (length >= size_ - length_) {
            failed_ = true;
            return;
        }
        std::memcpy(buffer_ + length_, piece, length);
        length_ += length;
        buffer_[length_] = '\0';
    } else if (text_ != nullptr) {
        text_->append(piece, length);
    }
}

void XMLOutput::Rollback() {
    if (buffer_ != nullptr && start_ < size_) {
        buffer_[start_] = '\0';
        length_ = start_;
    }
}

// --- XMLVariable -------------------------------------------------------------

XMLVariable::XMLVariable(const char *n, const char *v, bool noEncode, bool t)
    : name(nullptr), value(nullptr), owner(nullptr), temporal(t) {
    SetName(n, noEncode);
    SetValue(v, noEncode);
}

XMLVariable::~XMLVariable() {
    delete[] name;
    delete[] value;
}

void XMLVariable::SetName(const char *n, bool noEncode) {
    delete[] name;
    name = storeText(n, noEncode);
    if (name != nullptr) {
        size_t len = std::strlen(name);
        while (len > 0 && name[len - 1] == ' ') name[--len] = '\0';
    }
}

void XMLVariable::SetValue(const char *v, bool noEncode) {
    delete[] value;
    value = storeText(v, noEncode);
}

size_t XMLVariable::GetName(char *buffer, bool noDecode) const { return copyOut(name, buffer, noDecode); }
size_t XMLVariable::GetValue(char *buffer, bool noDecode) const { return copyOut(value, buffer, noDecode); }

XMLElement *XMLVariable::SetOwnerElement(XMLElement *element) {
    XMLElement *previous = owner;
    owner = element;
    return previous;
}

// --- Contents, comments, CDATA sections -----------------------------------------

XMLContent::XMLContent(XMLElement *p, int pos, const char *t, bool noEncode)
    : XMLTextItem(p, storeText(t, noEncode), pos) {}
size_t XMLContent::GetValue(char *buffer, bool noDecode) const { return copyOut(text, buffer, noDecode); }

XMLComment::XMLComment(XMLElement *p, int pos, const char *t) : XMLTextItem(p, dupText(t), pos) {}

XMLCData::XMLCData(XMLElement *p, int pos, const char *t) : XMLTextItem(p, dupText(t), pos) {}

// --- XMLHeader ---------------------------------------------------------------

XMLHeader::XMLHeader(const char *t)
    : commentCapacity(kHeaderCommentInitial), text(dupText(t)), commentCount(0),
      comments(allocArray<XMLComment *>(kHeaderCommentInitial)) {}

XMLHeader::~XMLHeader() {
    for (uint32_t i = 0; i < commentCount; ++i) delete comments[i];
    std::free(comments);
    delete[] text;
}

void XMLHeader::setText(const char *begin, size_t length) {
    char *t = dupRange(begin, length);
    delete[] text;
    text = t;
}

uint32_t XMLHeader::AddComment(XMLComment *comment, int position) {
    if (comment == nullptr) return commentCount;
    comment->SetParent(nullptr, position);
    appendTo(comments, commentCount, commentCapacity, kHeaderCommentStep, comment);
    return commentCount;
}

void XMLHeader::SetEncoding(const char *encoding) {
    std::string t = "<?xml version=\"1.0\" encoding=\"";
    t += encoding != nullptr ? encoding : "";
    t += "\" standalone=\"yes\" ?>";
    setText(t.data(), t.size());
}

int XMLHeader::IntegrityTest() const {
    if (text == nullptr) return 0;
    for (uint32_t i = 0; i < commentCount; ++i)
        if (comments[i] == nullptr || !comments[i]->IntegrityTest()) return 0;
    return 1;
}

void XMLHeader::Export(XMLOutput *destination, int part, int targetMode, XMLTransform *, XMLTransformData *) {
    if (destination == nullptr || !headerTargetWrites(targetMode)) return;
    if (part == 0) {
        std::string line = text != nullptr ? text : "";
        line += "\r\n";
        destination->Write(line);
    }
    for (uint32_t i = 0; i < commentCount; ++i) {
        XMLComment *c = comments[i];
        if (c == nullptr || c->GetEP() != part) continue;
        std::string line = "<!--";
        line += c->GetComment() != nullptr ? c->GetComment() : "";
        line += "-->\r\n";
        destination->Write(line);
    }
}

// --- XMLElement --------------------------------------------------------------

XMLElement::XMLElement(XMLElement *p, const char *text, int t, bool temp)
    : param(0), name(nullptr), type(t), parent(p), children(allocArray<XMLElement *>(kChildStep)),
      variables(allocArray<XMLVariable *>(kVariableStep)), comments(allocArray<XMLComment *>(kCommentStep)),
      contents(allocArray<XMLContent *>(kContentStep)), cdatas(allocArray<XMLCData *>(kCDataStep)),
      childCount(0), variableCount(0), commentCount(0), contentCount(0), cdataCount(0), temporal(temp),
      childCapacity(kChildStep), variableCapacity(kVariableStep), commentCapacity(kCommentStep),
      contentCapacity(kContentStep), cdataCapacity(kCDataStep), exportFormat{0, 1, 0} {
    Reparse(text, t);
}

XMLElement::~XMLElement() {
    deleteChildren();
    deleteVariables();
    deleteComments();
    for (uint32_t i = 0; i < contentCount; ++i) delete contents[i];
    for (uint32_t i = 0; i < cdataCount; ++i) delete cdatas[i];
    std::free(children);
    std::free(variables);
    std::free(comments);
    std::free(contents);
    std::free(cdatas);
    delete[] name;
}

void XMLElement::deleteChildren() {
    for (uint32_t i = 0; i < childCount; ++i) delete children[i];
    childCount = 0;
}

void XMLElement::deleteVariables() {
    for (uint32_t i = 0; i < variableCount; ++i) delete variables[i];
    variableCount = 0;
}

void XMLElement::deleteComments() {
    for (uint32_t i = 0; i < commentCount; ++i) delete comments[i];
    commentCount = 0;
}

void XMLElement::Reparse(const char *text, int t) {
    deleteVariables();
    deleteChildren();
    deleteComments();
    delete[] name;
    name = nullptr;
    if (text == nullptr) text = "";
    if (t == 1) {
        name = dupText(text);
        return;
    }
    const char *p = text;
    std::string plain;
    for (; *p != '\0' && !isBlank(*p) && *p != '/' && *p != '>' && *p != '"'; ++p)
        if (*p != '<') plain += *p;
    std::string stored = encoded(plain.c_str());
    name = dupRange(stored.data(), stored.size());

    // Attributes: name="value", the value always in double quotes.
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == '\0' || *p == '>' || *p == '/') break;
        const char *eq = std::strchr(p, '=');
        if (eq == nullptr) break;
        const char *nameEnd = eq;
        while (nameEnd > p && nameEnd[-1] == ' ') --nameEnd;
        const char *quote = eq + 1;
        if (*quote != '"') quote = std::strchr(quote, '"');
        if (quote == nullptr) break;
        const char *valueEnd = std::strchr(quote + 1, '"');
        if (valueEnd == nullptr) break;
        std::string attrName(p, nameEnd);
        std::string attrValue(quote + 1, valueEnd);
        appendVariable(new XMLVariable(attrName.c_str(), attrValue.c_str(), true, false));
        p = valueEnd + 1;
    }
}

void XMLElement::appendVariable(XMLVariable *variable) {
    variable->SetOwnerElement(this);
    appendTo(variables, variableCount, variableCapacity, kVariableStep, variable);
}

uint32_t XMLElement::AddElement(XMLElement *element) {
    if (element == nullptr) return childCount;
    element->parent = this;
    appendTo(children, childCount, childCapacity, kChildStep, element);
    return childCount;
}

uint32_t XMLElement::AddElement(const char *text) { return AddElement(new XMLElement(this, text)); }

namespace {
// Takes an item over into one of the element's arrays at the given position.
template <typename T>
uint32_t placeItem(XMLElement *owner, T *item, int position, T **&array, uint32_t &count, uint32_t &capacity,
                   uint32_t step) {
    if (item == nullptr) return count;
    item->SetParent(owner, position);
    appendTo(array, count, capacity, step, item);
    return count;
}
} // namespace

uint32_t XMLElement::AddContent(XMLContent *content, int position) {
    return placeItem(this, content, position, contents, contentCount, contentCapacity, kContentStep);
}

uint32_t XMLElement::AddContent(const char *text, int position) {
    return AddContent(new XMLContent(this, position, text, false), position);
}

uint32_t XMLElement::AddComment(XMLComment *comment, int position) {
    return placeItem(this, comment, position, comments, commentCount, commentCapacity, kCommentStep);
}

uint32_t XMLElement::AddComment(const char *text, int position) {
    return AddComment(new XMLComment(this, position, text), position);
}

uint32_t XMLElement::AddCData(XMLCData *cdata, int position) {
    return placeItem(this, cdata, position, cdatas, cdataCount, cdataCapacity, kCDataStep);
}

uint32_t XMLElement::AddCData(const char *text, int position) {
    return AddCData(new XMLCData(this, position, text), position);
}

size_t XMLElement::GetElementName(char *buffer, bool noDecode) const { return copyOut(name, buffer, noDecode); }

int XMLElement::FindElement(const char *n) const {
    if (n == nullptr) return -1;
    for (uint32_t i = 0; i < childCount; ++i) {
        const XMLElement *c = children[i];
        if (c != nullptr && decoded(c->name) == n) return static_cast<int>(i);
    }
    return -1;
}

XMLElement *XMLElement::FindElementZ(const char *n, bool create, const char *createText, bool temp) {
    if (n == nullptr) return nullptr;
    int i = FindElement(n);
    if (i >= 0) return children[i];
    if (!create) return nullptr;
    XMLElement *e = new XMLElement(this, createText != nullptr ? createText : n, 0, temp);
    AddElement(e);
    return e;
}

int XMLElement::IntegrityTest() const {
    for (uint32_t i = 0; i < commentCount; ++i)
        if (comments[i] == nullptr || !comments[i]->IntegrityTest()) return 0;
    for (uint32_t i = 0; i < contentCount; ++i)
        if (contents[i] == nullptr || !contents[i]->IntegrityTest()) return 0;
    for (uint32_t i = 0; i < variableCount; ++i)
        if (variables[i] == nullptr || !variables[i]->IntegrityTest()) return 0;
    for (uint32_t i = 0; i < childCount; ++i)
        if (children[i] != nullptr && !children[i]->IntegrityTest()) return 0; // empty slots are skipped
    return 1;
}

void XMLElement::SetExportFormatting(const XMLEXPORTFORMAT *format) {
    if (format != nullptr) exportFormat = *format;
    if (exportFormat.indentCount > kMaxIndentCount) exportFormat.indentCount = kMaxIndentCount;
    for (uint32_t i = 0; i < childCount; ++i)
        if (children[i] != nullptr) children[i]->SetExportFormatting(format);
}

namespace {

// Header part 0, the element (may be null), header part 1; with a transform
// the text is built whole first and only the transform's output is written.
void exportTree(XMLOutput *destination, XMLElement *element, int showAll, int saveMode, int targetMode,
                XMLHeader *header, XMLTransform *transform, XMLTransformData *transformData) {
    if (destination == nullptr) return;
    if (transform == nullptr) {
        if (header != nullptr) header->Export(destination, 0, targetMode);
        XMLElement::printc(destination, element, 0, showAll, saveMode, targetMode);
        if (header != nullptr) header->Export(destination, 1, targetMode);
        return;
    }
    std::string text;
    XMLOutput memory(&text);
    // Built as for the memory target so that every piece is kept.
    if (header != nullptr) header->Export(&memory, 0, XML_TARGET_MEMORY);
    XMLElement::printc(&memory, element, 0, showAll, saveMode, XML_TARGET_MEMORY);
    if (header != nullptr) header->Export(&memory, 1, XML_TARGET_MEMORY);
    std::vector<char> out(text.size() + 100);
    size_t n = transform->Encode(text.data(), text.size(), 0, out.data(), out.size(), transformData);
    n = std::min(n, out.size());
    if (targetMode == XML_TARGET_FILE || targetMode == XML_TARGET_MEMORY) destination->Write(out.data(), n);
}

} // namespace

void XMLElement::Export(XMLOutput *destination, int showAll, int saveMode, int targetMode, XMLHeader *header,
                        XMLTransform *transform, XMLTransformData *transformData) {
    exportTree(destination, this, showAll, saveMode, targetMode, header, transform, transformData);
}

void XMLElement::printc(XMLOutput *destination, XMLElement *element, int depth, int showAll, int saveMode,
                        int targetMode) {
    if (destination == nullptr || element == nullptr || !elementTargetWrites(targetMode)) return;
    const XMLElement &e = *element;
    const XMLEXPORTFORMAT &f = e.exportFormat;
    size_t unitLength = f.indentCount > 0 ? std::min(static_cast<size_t>(f.indentCount), kMaxIndentUnit) : 0;
    const std::string unit(unitLength, f.useSpaces ? ' ' : '\t');
    auto indent = [&unit](int d) {
        std::string s;
        for (int i = 0; i < d; ++i) s += unit;
        return s;
    };
    const std::string elementName = exportForm(e.name, saveMode);

    std::string line = indent(depth) + "<" + elementName;
    for (uint32_t i = 0; i < e.variableCount; ++i) {
        const XMLVariable *v = e.variables[i];
        if (v == nullptr) continue;
        line += " " + exportForm(v->GetName(), saveMode) + "=\"" + exportForm(v->GetValue(), saveMode) + "\"";
    }
    bool hasItems = e.commentCount != 0 || e.contentCount != 0 || e.cdataCount != 0;
    if (!hasItems && (e.childCount == 0 || !showAll)) {
        destination->Write(line + "/>\r\n");
        return;
    }
    const bool noBreak = f.elementsNoBreak != 0;
    const bool oneLine = noBreak && e.contentCount == 1 && e.commentCount == 0 && e.cdataCount == 0 && e.childCount == 0;
    destination->Write(line + (oneLine ? ">" : ">\r\n"));

    // Items are written before the child whose index equals their position
    // (in their own order among equal positions), the rest after the last child.
    const uint32_t n = showAll ? e.childCount : 0;
    auto order = [n](auto **items, uint32_t count) {
        std::vector<std::pair<uint32_t, uint32_t>> o; // (slot, item index)
        o.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            int32_t pos = items[i] != nullptr ? items[i]->GetEP() : 0;
            uint32_t slot = pos <= 0 ? 0 : std::min(static_cast<uint32_t>(pos), n);
            o.emplace_back(slot, i);
        }
        std::stable_sort(o.begin(), o.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        return o;
    };
    const auto commentOrder = order(e.comments, e.commentCount);
    const auto contentOrder = order(e.contents, e.contentCount);
    const auto cdataOrder = order(e.cdatas, e.cdataCount);
    size_t ci = 0, ni = 0, di = 0;
    const std::string inner = indent(depth + 1);

    auto writeComment = [&](uint32_t i) {
        const XMLComment *c = e.comments[i];
        if (c == nullptr) return;
        destination->Write(inner + "<!--" + (c->GetComment() != nullptr ? c->GetComment() : "") + "-->\r\n");
    };
    auto writeContent = [&](uint32_t i) {
        const XMLContent *c = e.contents[i];
        if (c == nullptr) return;
        std::string text = exportForm(c->GetContent(), saveMode);
        destination->Write(noBreak ? text : inner + text + "\r\n");
    };
    auto writeCData = [&](uint32_t i) {
        const XMLCData *c = e.cdatas[i];
        if (c == nullptr) return;
        const char *t = *c;
        destination->Write(inner + "<![CDATA[" + (t != nullptr ? t : "") + "]]>\r\n");
    };

    for (uint32_t k = 0; k < n; ++k) {
        for (; ci < commentOrder.size() && commentOrder[ci].first <= k; ++ci) writeComment(commentOrder[ci].second);
        for (; ni < contentOrder.size() && contentOrder[ni].first <= k; ++ni) writeContent(contentOrder[ni].second);
        for (; di < cdataOrder.size() && cdataOrder[di].first <= k; ++di) writeCData(cdataOrder[di].second);
        printc(destination, e.children[k], depth + 1, showAll, saveMode, targetMode); // empty slots write nothing
    }
    for (; ci < commentOrder.size(); ++ci) writeComment(commentOrder[ci].second);
    for (; di < cdataOrder.size(); ++di) writeCData(cdataOrder[di].second);
    for (; ni < contentOrder.size(); ++ni) writeContent(contentOrder[ni].second);

    destination->Write((oneLine ? std::string() : indent(depth)) + "</" + elementName + ">\r\n");
}

// --- Parser ------------------------------------------------------------------

void XMLHelper::addBlank(XMLElement *element, const char *begin, const char *end, int position) {
    if (element == nullptr) return;
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (begin == end) return;
    std::string text(begin, end);
    element->AddContent(new XMLContent(element, position, text.c_str(), true), position);
}

void XMLHelper::AddBlankVariable(XMLElement *element, const char *text, int position) {
    if (text == nullptr) return;
    addBlank(element, text, text + std::strlen(text), position);
}

bool XMLHelper::findClose(const char *lt, const char *end, Close *close) {
    int depth = 0;
    const char *p = lt;
    while ((p = findByte(p, end, '<')) != nullptr) {
        if (startsWith(p, end, "</")) {
            const char *gt = findByte(p + 2, end, '>');
            if (gt == nullptr) return false;
            if (--depth == 0) {
                close->lt = p;
                close->end = gt + 1;
                return true;
            }
            p = gt + 1;
        } else if (startsWith(p, end, "<![CDATA[")) {
            const char *q = findText(p + 9, end, "]]>");
            if (q == nullptr) return false;
            p = q + 3;
        } else if (startsWith(p, end, "<!--")) {
            const char *q = findText(p + 4, end, "-->");
            if (q == nullptr) return false;
            p = q + 3;
        } else if (startsWith(p, end, "<?")) {
            const char *q = findText(p + 2, end, "?>");
            if (q == nullptr) return false;
            p = q + 2;
        } else {
            // A start tag ends at its first '>'; a '/' outside double quotes
            // makes it an empty element, which leaves the depth as it is.
            bool quoted = false;
            const char *q = p + 1;
            for (; q < end; ++q) {
                if (*q == '"') quoted = !quoted;
                if (*q == '>') {
                    ++depth;
                    break;
                }
                if (*q == '/' && !quoted) {
                    q = findByte(q, end, '>');
                    if (q == nullptr) return false;
                    break;
                }
            }
            if (q >= end) return false;
            p = q + 1;
        }
    }
    return false;
}

const char *XMLHelper::FindXMLClose(const char *text) {
    if (text == nullptr) return nullptr;
    Close close;
    return findClose(text, text + std::strlen(text), &close) ? close.end : nullptr;
}

XMLElement *XMLHelper::parseLevel(XMLHeader *header, XMLElement *parent, const char *t, const char *end,
                                  int *status, int depth) {
    XMLElement *last = nullptr;
    bool lastPlaced = false; // last is among the parent's children
    bool seen = false;
    auto position = [parent] { return parent != nullptr ? static_cast<int>(parent->childCount) : 0; };
    // An element built at this level that no close tag placed yet: below a
    // parent it is placed now; at the top level the caller takes it as root.
    auto finish = [&]() -> XMLElement * {
        if (parent != nullptr && last != nullptr && !lastPlaced) parent->AddElement(last);
        return last;
    };

    for (;;) {
        const char *lt = findByte(t, end, '<');
        if (lt == nullptr) {
            addBlank(parent, t, end, position());
            return finish();
        }
        addBlank(parent, t, lt, position());

        const bool cdata = startsWith(lt, end, "<![CDATA[");
        const bool comment = !cdata && startsWith(lt, end, "<!--");
        const bool instruction = !cdata && !comment && startsWith(lt, end, "<?");
        const char *gt;
        if (cdata) {
            const char *q = findText(lt + 9, end, "]]>");
            gt = q != nullptr ? q + 2 : nullptr;
        } else if (comment) {
            const char *q = findText(lt + 4, end, "-->");
            gt = q != nullptr ? q + 2 : nullptr;
        } else if (instruction) {
            const char *q = findText(lt + 2, end, "?>");
            gt = q != nullptr ? q + 1 : nullptr;
        } else {
            gt = findByte(lt + 1, end, '>');
        }
        if (gt == nullptr) return finish(); // unterminated markup ends the parse here

        if (cdata) {
            if (parent != nullptr) {
                std::string text(lt + 9, gt - 2);
                parent->AddCData(text.c_str(), position());
            }
            t = gt + 1;
            continue;
        }
        if (comment) {
            std::string text(lt + 4, gt - 2);
            if (parent != nullptr)
                parent->AddComment(text.c_str(), position());
            else if (header != nullptr)
                header->AddComment(new XMLComment(nullptr, seen ? 1 : 0, text.c_str()), seen ? 1 : 0);
            t = gt + 1;
            continue;
        }
        if (instruction) {
            t = gt + 1;
            continue;
        }
        if (lt[1] == '/') {
            if (last != nullptr && parent != nullptr && !lastPlaced) {
                parent->AddElement(last);
                lastPlaced = true;
            }
            t = gt + 1;
            continue;
        }

        // An element (a document type declaration among them).
        if (depth > kMaxDepth) {
            *status = 2;
            return finish();
        }
        if (gt[-1] == '/') {
            XMLElement *element = new XMLElement(parent, std::string(lt + 1, gt).c_str());
            if (parent != nullptr) {
                parent->AddElement(element);
                if (last == nullptr) {
                    last = element;
                    lastPlaced = true;
                }
            } else if (last == nullptr) {
                last = element;
                lastPlaced = false;
            } else {
                delete element; // further elements at the top level are dropped
            }
            seen = true;
            t = gt + 1;
            continue;
        }
        Close close;
        if (!findClose(lt, end, &close) || close.lt <= gt) {
            *status = 2;
            return finish();
        }
        XMLElement *element = new XMLElement(parent, std::string(lt, gt + 1).c_str());
        if (last != nullptr && !lastPlaced) {
            if (parent != nullptr)
                parent->AddElement(last);
            else
                delete last; // a later top-level element becomes the root
        }
        last = element;
        lastPlaced = false;
        parseLevel(header, element, gt + 1, close.lt, status, depth + 1);
        seen = true;
        t = close.lt; // the close tag places the element
    }
}

XMLElement *XMLHelper::ParseElementTree(XMLHeader *header, XMLElement *parent, const char *text,
                                        const char **end, int *status) {
    if (text == nullptr) return nullptr;
    const char *stop = text + std::strlen(text);
    if (end != nullptr) *end = stop;
    int depth = 1;
    for (const XMLElement *e = parent; e != nullptr; e = e->GetParent()) ++depth;
    int ignored = 0;
    return parseLevel(header, parent, text, stop, status != nullptr ? status : &ignored, depth);
}

// --- XML ---------------------------------------------------------------------

XML::XML(const char *source, int mode, XMLTransform *transform, XMLTransformData *transformData)
    : parseStatus(0), parseStatusAux(0), fileName(nullptr), unicode(false), header(nullptr), root(nullptr),
      saveOnClose(false) {
    Load(source, mode, transform, transformData);
}

XML::~XML() { Clear(); }

void XML::Clear() {
    if (saveOnClose) Save(nullptr, XML_SAVE_STORED, XML_TARGET_FILE);
    delete root;
    root = nullptr;
    delete header;
    header = nullptr;
    dropFileName();
}

void XML::dropFileName() {
    delete[] fileName;
    fileName = nullptr;
}

void XML::makeDefault() {
    delete header;
    delete root;
    header = new XMLHeader(kDeclarationUtf8);
    root = new XMLElement(nullptr, "root");
}

std::unique_ptr<Z<char>> XML::ReadToZ(const char *file, XMLTransform *transform, XMLTransformData *transformData) {
    if (file == nullptr || *file == '\0') return nullptr;
    // Only a regular file is read; O_NONBLOCK keeps a FIFO from blocking the open.
    int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > SIZE_MAX - 32) {
        close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    std::unique_ptr<Z<char>> data;
    try {
        data = std::make_unique<Z<char>>(size + 32);
    } catch (const std::bad_alloc &) {
        close(fd);
        return nullptr;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, data->data() + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return nullptr;
        }
        if (r == 0) break; // the file shrank; what was read stands
        got += static_cast<size_t>(r);
    }
    close(fd);
    if (transform == nullptr) return data;

    std::unique_ptr<Z<char>> out;
    try {
        out = std::make_unique<Z<char>>(size + 32);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    size_t n = transform->Decode(data->data(), got, 0, out->data(), out->size(), transformData);
    (*out)[std::min(n, out->size() - 1)] = '\0';
    return out;
}

int XML::Load(const char *source, int mode, XMLTransform *transform, XMLTransformData *transformData) {
    Clear();
    parseStatus = 0;
    std::unique_ptr<Z<char>> data;
    const char *text = nullptr;
    if (mode == FROM_FILE) {
        fileName = dupText(source);
        data = ReadToZ(source, transform, transformData);
        if (data == nullptr) {
            makeDefault();
            return 1;
        }
        text = data->data();
    } else if (mode == FROM_TEXT) {
        if (source == nullptr || *source == '\0') {
            makeDefault();
            return 1;
        }
        text = source;
    } else {
        makeDefault();
        parseStatus = 1;
        return 1;
    }

    const char *end = text + std::strlen(text);
    const char *p = text;
    if (const char *q = findText(text, end, "?>"); q != nullptr) {
        header = new XMLHeader(nullptr);
        header->setText(text, static_cast<size_t>(q + 2 - text));
        p = q + 2;
    } else {
        dropFileName();
        parseStatus = 1;
        header = new XMLHeader((std::string(kByteOrderMark) + kDeclarationUtf8).c_str());
    }
    if (transform != nullptr) dropFileName();

    if (const char *lt = findByte(p, end, '<'); lt != nullptr) {
        int status = parseStatus;
        root = XMLHelper::parseLevel(header, nullptr, lt, end, &status, 1);
        parseStatus = status;
    } else {
        dropFileName();
        parseStatus = 1;
        root = new XMLElement(nullptr, "root");
    }
    return 1;
}

int XML::ParseStatus(int *aux) const {
    if (aux != nullptr) *aux = parseStatusAux;
    return parseStatus;
}

int XML::IntegrityTest() const {
    if (header == nullptr || root == nullptr) return 0;
    if (!header->IntegrityTest()) return 0;
    return root->IntegrityTest();
}

void XML::SetRootElement(XMLElement *element) {
    if (element == root) return;
    delete root;
    root = element;
}

void XML::SetExportFormatting(const XMLEXPORTFORMAT *format) {
    if (root != nullptr) root->SetExportFormatting(format);
}

void XML::Export(XMLOutput *destination, int saveMode, int targetMode, XMLHeader *h, XMLTransform *transform,
                 XMLTransformData *transformData) {
    if (root != nullptr) root->Export(destination, 1, saveMode, targetMode, h, transform, transformData);
}

int XML::Save(const char *file, int saveMode, int targetMode, XMLTransform *transform,
              XMLTransformData *transformData) {
    // Memory needs the buffer overload; 2 writes nothing; UTF-16 is not supported.
    if (targetMode < 0 || targetMode == XML_TARGET_MEMORY || targetMode == XML_TARGET_NONE ||
        targetMode == XML_TARGET_UTF16)
        return 0;
    if (root == nullptr) return 0;
    const char *target = file != nullptr ? file : fileName;
    if (target == nullptr || *target == '\0') return 0;
    FILE *f = std::fopen(target, "wbe");
    if (f == nullptr) return 0;
    if (targetMode == XML_TARGET_FILE) {
        if (header == nullptr) header = new XMLHeader(nullptr);
        header->SetEncoding("UTF-8");
    }
    XMLOutput out(f);
    Export(&out, saveMode, targetMode, header, transform, transformData);
    bool ok = !out.Failed();
    if (!fileWriteOk(f)) ok = false;
    return ok ? 1 : 0;
}

int XML::Save(char *buffer, size_t bufferSize, int saveMode, int targetMode, XMLTransform *transform,
              XMLTransformData *transformData) {
    if (targetMode != XML_TARGET_MEMORY || root == nullptr) return 0;
    XMLOutput out(buffer, bufferSize);
    if (out.Failed()) return 0;
    Export(&out, saveMode, XML_TARGET_MEMORY, header, transform, transformData);
    if (out.Failed()) {
        out.Rollback();
        return 0;
    }
    return 1;
}

size_t XML::XMLEncode(const char *text, char *out) { return text != nullptr ? encodeInto(text, out) : 0; }

size_t XML::XMLDecode(const char *text, char *out) {
    if (text == nullptr) return 0;
    if (out == nullptr) return std::strlen(text);
    return decodeInto(text, out);
}
