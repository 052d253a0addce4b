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
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps XML documents as trees of elements with attributes, contents, comments and CDATA sections,
// and loads, edits, queries and writes them. Loading splits off the declaration, then a recursive
// parser finds each element's close tag and reads the range between. Attribute values and contents
// are stored with their entities and decoded for lookups and plain getters. A null child slot
// stands for a subtree unloaded to a file named from its index path, so slots are reloaded before
// their indexes shift. Output goes through one object whose failure flag, once set, stays set.
const char kDeclarationUtf8[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
// Goes in front of the default declaration when a loaded text has no declaration of its own;
// makeDefault uses the declaration without it. SetEncoding replaces the whole text, so a save to a
// file drops the mark again.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Nesting limit of the parser, which recurses once per level.
constexpr int kMaxDepth = 256;
// Upper bound that SetExportFormatting puts on the indent characters per level. A count of zero or
// less is let through, and printc then writes no indent.
constexpr int32_t kMaxIndentCount = 50;
constexpr size_t kMaxIndentUnit = 99;

// Growth steps (and initial capacities) of the element's arrays.
constexpr uint32_t kChildStep = 20;
constexpr uint32_t kVariableStep = 20;
constexpr uint32_t kCommentStep = 10;
constexpr uint32_t kContentStep = 4;
constexpr uint32_t kCDataStep = 10;
// A header's comment array starts with 5 entries and then grows by 10 at a time: 5, 15, 25.
constexpr uint32_t kHeaderCommentInitial = 5;
constexpr uint32_t kHeaderCommentStep = 10;
// The list of lent elements starts with a single entry in the element's constructor, so its
// capacity goes 1, 6, 11 as elements are borrowed.
constexpr uint32_t kBorrowedStep = 5;

// The four characters that XML counts as white space. Unlike isspace, the test does not depend on
// the locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The range needs no terminator, as the copy gets its own. The result comes from new[], so its
// owner must release it with delete[] and not with free, which is for the pointer arrays.
char *dupRange(const char *begin, size_t length) {
    char *copy = new char[length + 1];
    // A null range of length zero is allowed here, but memcpy must not be given a null pointer
    // even for zero bytes.
    if (length != 0) std::memcpy(copy, begin, length);
    copy[length] = '\0';
    return copy;
}

// Null stays null, so an absent text can still be told from an empty one after any number of
// copies.
char *dupText(const char *text) { return text != nullptr ? dupRange(text, std::strlen(text)) : nullptr; }

// The memory comes from calloc because appendTo, growOnce and shrinkTo resize it with realloc; it
// must be released with free. The entries are moved as raw bytes, so T has to be a pointer or a
// plain struct.
template <typename T> T *allocArray(uint32_t capacity) {
    void *p = std::calloc(capacity, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
}

// Appends to an array that grows by a fixed step when full.
template <typename T> void appendTo(T *&array, uint32_t &count, uint32_t &capacity, uint32_t step, T item) {
    if (count >= capacity) {
        uint32_t grown = capacity + step;
        // The array and its capacity are changed only after realloc has succeeded. When it fails,
        // the old block is still valid and the exception leaves the array as it was, without the
        // new item.
        void *p = std::realloc(array, static_cast<size_t>(grown) * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        array = static_cast<T *>(p);
        capacity = grown;
    }
    array[count++] = item;
}

// Grows a full-enough array once by its step; returns the free entries.
template <typename T> uint32_t growOnce(T *&array, uint32_t count, uint32_t &capacity, uint32_t step, uint32_t n) {
    // One step is added however large n is: with capacity 20, count 18 and n 50 the capacity
    // becomes 40 and 22 is returned. A caller that needs all n entries has to check the result;
    // for n = 1 one step is enough.
    if (capacity - count < n) {
        uint32_t grown = capacity + step;
        void *p = std::realloc(array, static_cast<size_t>(grown) * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        array = static_cast<T *>(p);
        capacity = grown;
    }
    return capacity - count;
}

// Shrinks an array to its count (at least one entry).
template <typename T> void shrinkTo(T *&array, uint32_t count, uint32_t &capacity) {
    // At least one entry is kept, since realloc with zero bytes may free the block or return null.
    // The next append after a shrink finds the array full and grows it by a normal step.
    uint32_t wanted = count != 0 ? count : 1;
    if (wanted >= capacity) return;
    void *p = std::realloc(array, static_cast<size_t>(wanted) * sizeof(T));
    if (p == nullptr) return; // the larger array stays usable
    array = static_cast<T *>(p);
    capacity = wanted;
}

// Takes entry index out of an array, closing the gap.
template <typename T> T *takeAt(T **array, uint32_t &count, uint32_t index) {
    T *item = array[index];
    // The index must be below the count, or the length computed here would wrap around. With 4
    // entries and index 1, two pointers move down and the last slot, now a duplicate, is set to
    // null.
    std::memmove(array + index, array + index + 1, static_cast<size_t>(count - index - 1) * sizeof(T *));
    array[--count] = nullptr;
    return item;
}

// Rejects -1, the "not found" result of the Find methods, so such a result can be handed straight
// to a Remove method, which then changes nothing.
bool validIndex(int index, uint32_t count) { return index >= 0 && static_cast<uint32_t>(index) < count; }

// Deletes entry index of an item array; returns the new count.
template <typename T> uint32_t removeAt(T **array, uint32_t &count, int index) {
    if (!validIndex(index, count)) return count;
    delete takeAt(array, count, static_cast<uint32_t>(index));
    return count;
}

// The entries are deleted but the array keeps its capacity, so it can be filled again without a
// new allocation.
template <typename T> void removeAll(T **array, uint32_t &count) {
    for (uint32_t i = 0; i < count; ++i) {
        delete array[i];
        array[i] = nullptr;
    }
    count = 0;
}

// Two absent texts are equal, while an absent text differs from an empty one. The null test has to
// come first because strcmp must not be given null.
bool equalText(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return a == b;
    return std::strcmp(a, b) == 0;
}

size_t textLength(const char *text) { return text != nullptr ? std::strlen(text) : 0; }

// A decimal integer at the start of the text, as atoi reads it but clamped
// to the type instead of overflowing.
long long readInteger(const char *text) {
    if (text == nullptr) return 0;
    // "12abc" reads as 12 and "abc" as 0, so the result alone does not tell a zero from a text
    // without a number. TestMatch therefore looks at the first character as well.
    return std::strtoll(text, nullptr, 10);
}

// The text is read as a 64-bit number first and then brought into range: "3000000000" gives
// 2147483647 instead of wrapping to a negative number.
int32_t readInt32(const char *text) {
    long long v = readInteger(text);
    v = std::max<long long>(v, std::numeric_limits<int32_t>::min());
    v = std::min<long long>(v, std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(v);
}

// "%f" of a float: at most 47 characters.
std::string floatText(float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
    return buf;
}

// The remaining length is checked before the bytes are compared, so a literal cut off by the end
// of the range is simply no match. Here p must not lie beyond end.
bool startsWith(const char *p, const char *end, const char *literal) {
    size_t n = std::strlen(literal);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, literal, n) == 0;
}

const char *findByte(const char *p, const char *end, char c) {
    if (p >= end) return nullptr;
    return static_cast<const char *>(std::memchr(p, c, static_cast<size_t>(end - p)));
}

// Jumps with memchr from one occurrence of the literal's first character to the next and compares
// the whole literal there. A literal that would reach beyond the end of the range is not found.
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
    // With a null out the same loop only measures, and encoded relies on both passes taking the
    // same branches. The length leaves out the terminator: three characters with '&' in the middle
    // give 7, as the '&' becomes five characters.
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

// The value -1 ends the digit loop of numericReference. The terminator of the text gives -1 too,
// so that loop cannot run past the end.
int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point of at most 0x10FFFF, which numericReference has checked, and room for up to
// four bytes. 0x20AC falls in the three-byte range and becomes E2 82 AC. No terminator is written.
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
        // Once the value is above the limit it is no longer multiplied, otherwise a long run of
        // digits could wrap around 32 bits and come out as a valid character. The remaining digits
        // are still stepped over.
        if (!tooLarge) {
            value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
            if (value > 0x10FFFF) tooLarge = true;
        }
    }
    // Zero is refused because its byte would end the decoded C string early, and surrogates
    // because they are no characters in UTF-8. decodeInto then copies the reference as plain text.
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
    // The text is decoded in a single pass, so an '&' that comes out of an entity is not read as
    // the start of another one. Output never gets longer than the input, so strlen plus one bytes
    // are enough for out.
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
            // strncmp stops at the terminator, so an entity cut off by the end of the text is
            // compared without reading beyond it.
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
    // One byte more than the measured length, because the second pass also writes a terminator.
    std::vector<char> buf(s.size() + 1);
    encodeInto(text, buf.data());
    s.assign(buf.data(), s.size());
    return s;
}

// An absent text comes back as an empty string. Callers that must keep the difference, such as the
// Duplicate methods, test the stored pointer themselves.
std::string decoded(const char *text) {
    if (text == nullptr) return std::string();
    std::vector<char> buf(std::strlen(text) + 1);
    size_t n = decodeInto(text, buf.data());
    return std::string(buf.data(), n);
}

// With noEncode the text is taken as it stands. That is for text which already carries its
// entities, such as parsed attributes and contents: encoding it again would turn the '&' of each
// named entity into an entity of its own.
char *storeText(const char *text, bool noEncode) {
    if (text == nullptr) return nullptr;
    if (noEncode) return dupText(text);
    std::string s = encoded(text);
    return dupRange(s.data(), s.size());
}

// The buffer's size is not passed in, so the caller must provide room. Calling with a null buffer
// returns the stored length, which is never less than the decoded one; that many bytes plus one
// are enough either way.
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

// Closes the file whatever happens, so f must not be used afterwards. The flush comes before
// fsync, which covers just what has already left the stdio buffer, and a failure at close counts
// as well because it may report a late write error.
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

// New text is appended behind what the buffer already holds. The old length is kept as the start
// so that Rollback can restore it.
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

// After the first failure each further call returns at once, so an export can write all its pieces
// without testing each one and ask for the result at the end.
void XMLOutput::Write(const char *piece, size_t length) {
    if (failed_ || length == 0) return;
    if (file_ != nullptr) {
        if (std::fwrite(piece, 1, length, file_) != length) failed_ = true;
    } else if (buffer_ != nullptr) {
        // Equality counts as too long because one byte is kept for the terminator. With size 10
        // and 6 bytes in use, 3 more are accepted and 4 are refused. A refused piece is left out
        // whole.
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

// Only the buffer form can be undone: putting the terminator back at the start hides everything
// appended. Where the constructor found no terminator the start equals the size, and nothing is
// written. The failure flag is not reset.
void XMLOutput::Rollback() {
    if (buffer_ != nullptr && start_ < size_) {
        buffer_[start_] = '\0';
        length_ = start_;
    }
}

// --- XMLVariable -------------------------------------------------------------

XMLVariable::XMLVariable(const char *n, const char *v, bool noEncode, bool t)
    : name(nullptr), value(nullptr), owner(nullptr), temporal(t) {
    // Both setters free the previous text before storing the new one, so the pointers must already
    // have been initialised to null.
    SetName(n, noEncode);
    SetValue(v, noEncode);
}

XMLVariable::~XMLVariable() { Clear(); }

// Takes the stored texts byte for byte and also the owner pointer, although the owner's array does
// not hold the copy. Duplicate gives a variable without an owner instead.
XMLVariable::XMLVariable(const XMLVariable &other)
    : name(dupText(other.name)), value(dupText(other.value)), owner(other.owner), temporal(other.temporal) {}

// Both texts are copied before the old ones are freed, so a failed allocation leaves this variable
// with its former name and value.
XMLVariable &XMLVariable::operator=(const XMLVariable &other) {
    if (this == &other) return *this;
    char *n = dupText(other.name);
    char *v = dupText(other.value);
    Clear();
    name = n;
    value = v;
    owner = other.owner;
    temporal = other.temporal;
    return *this;
}

XMLVariable *XMLVariable::Duplicate() const {
    std::string n = decoded(name), v = decoded(value);
    // decoded turns null into an empty string, so the stored pointers are tested here to keep an
    // absent name or value absent in the copy.
    return new XMLVariable(name != nullptr ? n.c_str() : nullptr, value != nullptr ? v.c_str() : nullptr);
}

void XMLVariable::Clear() {
    delete[] name;
    delete[] value;
    name = nullptr;
    value = nullptr;
}

// Trailing spaces are cut from the stored name, so "id  " is kept as "id" and can be found under
// that name. Other white space stays. The old name is freed first, so n must not point to it.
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

void XMLVariable::SetValueInt(int32_t v) { SetValue(std::to_string(v).c_str()); }
void XMLVariable::SetValueInt64(int64_t v) { SetValue(std::to_string(v).c_str()); }
void XMLVariable::SetValueFloat(float v) { SetValue(floatText(v).c_str()); }
// The value is decoded before it is read as a number, so digits written as character references
// count too. An absent value gives 0.
int32_t XMLVariable::GetValueInt() const { return readInt32(decoded(value).c_str()); }
float XMLVariable::GetValueFloat() const { return std::strtof(decoded(value).c_str(), nullptr); }

size_t XMLVariable::MemoryUsage() const { return textLength(name) + textLength(value) + 16; }

// The result only tells equal (0) from different (1) and gives no order, so it cannot serve as a
// comparison for SortVariables. A null argument counts as equal.
int XMLVariable::Compare(const XMLVariable *other) const {
    if (other == nullptr) return 0;
    return equalText(name, other->name) && equalText(value, other->value) ? 0 : 1;
}

// Only the pointer changes; the arrays of the old and new owner are not touched. The element's own
// methods keep the two in step.
XMLElement *XMLVariable::SetOwnerElement(XMLElement *element) {
    XMLElement *previous = owner;
    owner = element;
    return previous;
}

// --- Contents, comments, CDATA sections -----------------------------------------

XMLTextItem::XMLTextItem(const XMLTextItem &other)
    : parent(other.parent), text(dupText(other.text)), position(other.position) {}

XMLTextItem &XMLTextItem::operator=(const XMLTextItem &other) {
    if (this != &other) {
        replaceText(dupText(other.text));
        parent = other.parent;
        position = other.position;
    }
    return *this;
}

// Takes over a text made with new[]. Callers build the new copy before calling, so it may come
// from the item's own current text, which is freed only here.
void XMLTextItem::replaceText(char *ownedText) {
    delete[] text;
    text = ownedText;
}

size_t XMLTextItem::MemoryUsage() const { return textLength(text) + 12; }

int XMLTextItem::Compare(const XMLTextItem *other) const {
    if (text == nullptr || other == nullptr) return 0;
    return equalText(text, other->text) ? 0 : 1;
}

XMLContent::XMLContent(XMLElement *p, int pos, const char *t, bool noEncode)
    : XMLTextItem(p, storeText(t, noEncode), pos) {}
void XMLContent::SetValue(const char *t, bool noEncode) { replaceText(storeText(t, noEncode)); }
size_t XMLContent::GetValue(char *buffer, bool noDecode) const { return copyOut(text, buffer, noDecode); }
// The copy still names the original's parent until it is added to an element, which then sets
// parent and position.
XMLContent *XMLContent::Duplicate() const {
    std::string t = decoded(text);
    return new XMLContent(parent, position, text != nullptr ? t.c_str() : nullptr);
}

// Comments, like CDATA sections, are stored as given: entities have no meaning inside them in XML,
// so encoding would change the text.
XMLComment::XMLComment(XMLElement *p, int pos, const char *t) : XMLTextItem(p, dupText(t), pos) {}
void XMLComment::SetComment(const char *t) { replaceText(dupText(t)); }
XMLComment *XMLComment::Duplicate() const { return new XMLComment(*this); }

XMLCData::XMLCData(XMLElement *p, int pos, const char *t) : XMLTextItem(p, dupText(t), pos) {}
void XMLCData::SetCData(const char *t) { replaceText(dupText(t)); }
XMLCData *XMLCData::Duplicate() const { return new XMLCData(*this); }

// --- XMLHeader ---------------------------------------------------------------

XMLHeader::XMLHeader(const char *t)
    : commentCapacity(kHeaderCommentInitial), text(dupText(t)), commentCount(0),
      comments(allocArray<XMLComment *>(kHeaderCommentInitial)) {}

XMLHeader::~XMLHeader() {
    Clear();
    std::free(comments);
}

// The delegated constructor sets up an empty comment array first, which the assignment needs. As
// the object then counts as constructed, its destructor runs if the assignment throws.
XMLHeader::XMLHeader(const XMLHeader &other) : XMLHeader(nullptr) { *this = other; }

XMLHeader &XMLHeader::operator=(const XMLHeader &other) {
    if (this == &other) return *this;
    Clear();
    text = dupText(other.text);
    // Each comment is built anew, since both headers delete their comments and must not share one.
    for (uint32_t i = 0; i < other.commentCount; ++i) {
        const XMLComment *c = other.comments[i];
        if (c != nullptr) AddComment(new XMLComment(nullptr, c->GetEP(), c->GetComment()), c->GetEP());
    }
    return *this;
}

void XMLHeader::Clear() {
    removeAll(comments, commentCount);
    delete[] text;
    text = nullptr;
}

uint32_t XMLHeader::RemoveComment(int index) { return removeAt(comments, commentCount, index); }
void XMLHeader::RemoveAllComments() { removeAll(comments, commentCount); }

uint32_t XMLHeader::SpaceForComment(uint32_t n) {
    return growOnce(comments, commentCount, commentCapacity, kHeaderCommentStep, n);
}

size_t XMLHeader::MemoryUsage() const {
    size_t n = 16 + textLength(text) + 4 * static_cast<size_t>(commentCapacity);
    for (uint32_t i = 0; i < commentCount; ++i)
        if (comments[i] != nullptr) n += comments[i]->MemoryUsage();
    return n;
}

void XMLHeader::CompressMemory() { shrinkTo(comments, commentCount, commentCapacity); }

int XMLHeader::Compare(const XMLHeader *other) const {
    if (other == nullptr) return 0;
    // The counts are compared before the loop, which uses this header's count to index the other
    // header's array too.
    if (!equalText(text, other->text) || commentCount != other->commentCount) return 1;
    for (uint32_t i = 0; i < commentCount; ++i)
        if (comments[i] != nullptr && comments[i]->Compare(other->comments[i]) != 0) return 1;
    return 0;
}

// The range may lie inside a larger text and needs no terminator. The copy is made before the old
// text goes, so a failed allocation leaves the header unchanged.
void XMLHeader::setText(const char *begin, size_t length) {
    char *t = dupRange(begin, length);
    delete[] text;
    text = t;
}

// Takes ownership of the comment. The position is the part of the export that writes it: 0 before
// the root element, 1 after it. The new count is returned, not an index.
uint32_t XMLHeader::AddComment(XMLComment *comment, int position) {
    if (comment == nullptr) return commentCount;
    comment->SetParent(nullptr, position);
    appendTo(comments, commentCount, commentCapacity, kHeaderCommentStep, comment);
    return commentCount;
}

// Replaces the complete header text, so anything else the loaded declaration held is lost,
// including characters in front of it. Save calls this before it writes to a file.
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

// Called twice for each document: part 0 writes the declaration and the comments before the root,
// part 1 only the comments after it. A comment with any other position is not written. The
// transform is not used here, as exportTree applies it to the whole text.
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
      borrowed(allocArray<Borrowed>(1)), borrowedCapacity(1), borrowedCount(0), childCapacity(kChildStep),
      variableCapacity(kVariableStep), commentCapacity(kCommentStep),
      contentCapacity(kContentStep), cdataCapacity(kCDataStep), exportFormat{0, 1, 0} {
    // Runs last because Reparse clears and fills the arrays set up above. With type 1 the text is
    // taken whole as the name; otherwise it is read as a start tag.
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
    std::free(borrowed);
    delete[] name;
}

// Each child is deleted while it still stands in its slot (the slots before
// it already cleared), so that it can name the unload files of its own
// empty slots, which go with it.
void XMLElement::deleteChildren() {
    for (uint32_t i = 0; i < childCount; ++i) {
        XMLElement *child = children[i];
        // An empty slot stands for an unloaded child, whose file is removed with it. A lent child
        // is only dropped from the slot, because the element it was borrowed from still owns it.
        if (child == nullptr)
            std::remove(unloadFileName(i).c_str());
        else if (!unborrow(child))
            delete child;
        children[i] = nullptr;
    }
    childCount = 0;
    borrowedCount = 0;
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
    // The name ends at a blank, '/', '>' or double quote, and a '<' is left out. So the same code
    // takes a whole start tag, a bare name, and the text of an empty element, which the parser
    // passes with its final '/'.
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
        // Whatever stands between '=' and the next double quote is skipped, such as blanks. When
        // the opening or closing quote is missing the loop ends, and the attributes read so far
        // stay.
        if (*quote != '"') quote = std::strchr(quote, '"');
        if (quote == nullptr) break;
        const char *valueEnd = std::strchr(quote + 1, '"');
        if (valueEnd == nullptr) break;
        std::string attrName(p, nameEnd);
        std::string attrValue(quote + 1, valueEnd);
        // The text comes from a document and already carries its entities, so it is stored without
        // encoding it again.
        appendVariable(new XMLVariable(attrName.c_str(), attrValue.c_str(), true, false));
        p = valueEnd + 1;
    }
}

// Every attribute an element gets passes through here, so being in the array and having this
// element as owner go together.
void XMLElement::appendVariable(XMLVariable *variable) {
    variable->SetOwnerElement(this);
    appendTo(variables, variableCount, variableCapacity, kVariableStep, variable);
}

// Takes ownership and sets the new parent, but does not take the element out of a former parent's
// array: it has to be detached there first, for example with RemoveElementAndKeep. The new child
// count is returned, not the index.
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

// Names are compared in decoded form, so n is given as plain text. The first match wins. An
// unloaded child has no name in memory and is passed over without being reloaded.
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
    // createText is read like a start tag and may bring attributes along. The new element's name
    // then comes from that text and not from n, so a later search for n finds it only when both
    // agree.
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

// --- Element editing -----------------------------------------------------------

void XMLElement::insertSlot(uint32_t index, XMLElement *element) {
    // One growth step always leaves a free entry, which the shift below needs. The index may equal
    // the count; then nothing is shifted and the element goes to the end.
    growOnce(children, childCount, childCapacity, kChildStep, 1);
    std::memmove(children + index + 1, children + index,
                 static_cast<size_t>(childCount - index) * sizeof(XMLElement *));
    children[index] = element;
    ++childCount;
}

XMLElement *XMLElement::takeSlot(uint32_t index) { return takeAt(children, childCount, index); }

// Clears the flag of one borrowed entry for the element; false when it is
// not lent to this element.
bool XMLElement::unborrow(const XMLElement *element) {
    for (uint32_t i = 0; i < borrowedCount; ++i) {
        if (borrowed[i].flag != 0 && borrowed[i].element == element) {
            // The entry is only marked and stays in the list until the count is reset by
            // ReleaseBorrowedElements or deleteChildren. An element lent twice has two entries and
            // needs two calls.
            borrowed[i].flag = 0;
            return true;
        }
    }
    return false;
}

// The unload files are named from indexes: before the slots from `first` on
// move, every unloaded entry below them is reloaded. False when one stays
// unloaded.
bool XMLElement::reloadFrom(uint32_t first) {
    bool all = true;
    for (uint32_t k = first; k < childCount; ++k) {
        // A root's child in slot 3 is stored as 3.xmltmp. After an insertion at 1 its slot would
        // be 4 and the file would not be found, so it is read back while the old index still
        // holds. Files of deeper levels carry the index too, hence the recursion.
        if (children[k] == nullptr) ReloadElement(static_cast<int>(k));
        if (children[k] == nullptr)
            all = false;
        else if (!children[k]->reloadFrom(0))
            all = false;
    }
    return all;
}

uint32_t XMLElement::InsertElement(int index, XMLElement *element) {
    if (element == nullptr) return childCount;
    element->parent = this;
    // The return value depends on the route: an insertion gives the index, while an index out of
    // range appends the element and gives the new child count. MoveElement and BorrowElement
    // follow the same scheme.
    if (!validIndex(index, childCount)) return AddElement(element);
    reloadFrom(static_cast<uint32_t>(index));
    insertSlot(static_cast<uint32_t>(index), element);
    return static_cast<uint32_t>(index);
}

uint32_t XMLElement::MoveElement(int from, int to) {
    if (!validIndex(from, childCount) || !validIndex(to, childCount)) return childCount;
    // All slots from the lower of the two indexes on may shift, whichever way the element moves.
    reloadFrom(static_cast<uint32_t>(std::min(from, to)));
    XMLElement *element = takeSlot(static_cast<uint32_t>(from));
    // The count is one lower after the element was taken out. With 4 children, moving 0 to 3
    // leaves 3, so index 3 now means the end and the element is appended.
    if (static_cast<uint32_t>(to) >= childCount) {
        appendTo(children, childCount, childCapacity, kChildStep, element);
        return childCount;
    }
    insertSlot(static_cast<uint32_t>(to), element);
    return static_cast<uint32_t>(to);
}

uint32_t XMLElement::RemoveElement(int index) {
    if (!validIndex(index, childCount)) return childCount;
    const uint32_t i = static_cast<uint32_t>(index);
    // Only the slots behind the removed one shift. The removed child itself need not be read back:
    // when it is unloaded, its file is simply deleted.
    reloadFrom(i + 1);
    XMLElement *child = children[i];
    if (child == nullptr)
        std::remove(unloadFileName(i).c_str());
    else if (!unborrow(child))
        delete child; // still in its slot, see deleteChildren
    takeSlot(i);
    return childCount;
}

uint32_t XMLElement::RemoveElementAndKeep(int index, XMLElement **out) {
    if (out == nullptr) return childCount;
    *out = nullptr;
    if (!validIndex(index, childCount)) return childCount;
    const uint32_t i = static_cast<uint32_t>(index);
    // This includes slot i itself, unlike in RemoveElement, because the child is handed out and
    // must be in memory.
    reloadFrom(i);
    XMLElement *child = children[i];
    if (child == nullptr) return childCount; // its file could not be read: it stays
    unborrow(child);
    // A lent child has a different parent, which still owns it, so that pointer is left alone. A
    // child of this element loses its parent and belongs to the caller from here on.
    if (child->parent == this) child->parent = nullptr;
    takeSlot(i);
    *out = child;
    return childCount;
}

void XMLElement::RemoveAllElements() {
    // Going from the back means no slot behind the removed one is left to shift, so unloaded
    // children are deleted by file instead of first being read back.
    for (uint32_t i = childCount; i-- > 0;) RemoveElement(static_cast<int>(i));
}

// The element keeps its parent and its owner; the entry in the list keeps this element from
// deleting it. It must be released before the owner deletes it, or the slot would point to freed
// memory.
uint32_t XMLElement::BorrowElement(XMLElement *element, int index) {
    if (element == nullptr) return childCount;
    appendTo(borrowed, borrowedCount, borrowedCapacity, kBorrowedStep, Borrowed{1, element});
    if (!validIndex(index, childCount)) {
        appendTo(children, childCount, childCapacity, kChildStep, element);
        return childCount;
    }
    reloadFrom(static_cast<uint32_t>(index));
    insertSlot(static_cast<uint32_t>(index), element);
    return static_cast<uint32_t>(index);
}

uint32_t XMLElement::ReleaseBorrowedElements() {
    uint32_t taken = 0;
    for (uint32_t b = 0; b < borrowedCount; ++b) {
        if (borrowed[b].flag == 0) continue;
        // The search goes backwards so that taking a slot out does not move one still to be
        // tested. For an element lent twice the first entry removes both slots and the second
        // finds none; the result counts slots, not entries.
        for (uint32_t k = childCount; k-- > 0;) {
            if (children[k] != borrowed[b].element) continue;
            reloadFrom(k + 1);
            takeSlot(k);
            ++taken;
        }
    }
    borrowedCount = 0;
    return taken;
}

uint32_t XMLElement::AddVariable(XMLVariable *variable) {
    if (variable == nullptr) return variableCount;
    appendVariable(variable);
    return variableCount;
}

uint32_t XMLElement::AddVariable(const char *n, const char *v) { return AddVariable(new XMLVariable(n, v)); }

uint32_t XMLElement::RemoveVariable(int index) { return removeAt(variables, variableCount, index); }

uint32_t XMLElement::RemoveVariableAndKeep(int index, XMLVariable **out) {
    if (out == nullptr) return variableCount;
    *out = nullptr;
    if (!validIndex(index, variableCount)) return variableCount;
    XMLVariable *variable = takeAt(variables, variableCount, static_cast<uint32_t>(index));
    // The caller owns the variable now, and it must no longer name an element that does not hold
    // it.
    if (variable != nullptr) variable->SetOwnerElement(nullptr);
    *out = variable;
    return variableCount;
}

void XMLElement::RemoveAllVariables() { deleteVariables(); }
uint32_t XMLElement::RemoveComment(int index) { return removeAt(comments, commentCount, index); }
void XMLElement::RemoveAllComments() { deleteComments(); }
uint32_t XMLElement::RemoveCData(int index) { return removeAt(cdatas, cdataCount, index); }
void XMLElement::RemoveAllCDatas() { removeAll(cdatas, cdataCount); }
uint32_t XMLElement::RemoveContent(int index) { return removeAt(contents, contentCount, index); }
void XMLElement::RemoveAllContents() { removeAll(contents, contentCount); }

uint32_t XMLElement::SpaceForElement(uint32_t n) {
    return growOnce(children, childCount, childCapacity, kChildStep, n);
}
uint32_t XMLElement::SpaceForVariable(uint32_t n) {
    return growOnce(variables, variableCount, variableCapacity, kVariableStep, n);
}
uint32_t XMLElement::SpaceForComment(uint32_t n) {
    return growOnce(comments, commentCount, commentCapacity, kCommentStep, n);
}
uint32_t XMLElement::SpaceForCData(uint32_t n) { return growOnce(cdatas, cdataCount, cdataCapacity, kCDataStep, n); }
uint32_t XMLElement::SpaceForContent(uint32_t n) {
    return growOnce(contents, contentCount, contentCapacity, kContentStep, n);
}

uint32_t XMLElement::GetDeep() const {
    uint32_t n = 0;
    for (const XMLElement *e = parent; e != nullptr; e = e->parent) ++n;
    return n;
}

void XMLElement::SetElementName(const char *n) {
    if (n == nullptr) return;
    // The new name is made before the old one is freed, so n may be the current name. It is taken
    // whole, blanks included, unlike in Reparse, where a blank ends the name.
    char *stored = storeText(n, false);
    delete[] name;
    name = stored;
}

namespace {
template <typename T> int indexOf(T *const *array, uint32_t count, const T *item) {
    // Without this test a null item would match the slot of an unloaded child.
    if (item == nullptr) return -1;
    for (uint32_t i = 0; i < count; ++i)
        if (array[i] == item) return static_cast<int>(i);
    return -1;
}
} // namespace

int XMLElement::FindElement(const XMLElement *element) const { return indexOf(children, childCount, element); }

// Tells whether the pointer is still one of the direct children. It is only compared with the
// slots and not followed, so it need not point to a live element.
XMLElement *XMLElement::FindElementZ(XMLElement *element) { return FindElement(element) >= 0 ? element : nullptr; }

int XMLElement::FindVariable(const char *n) const {
    if (n == nullptr) return -1;
    for (uint32_t i = 0; i < variableCount; ++i)
        if (variables[i] != nullptr && decoded(variables[i]->GetName()) == n) return static_cast<int>(i);
    return -1;
}

XMLVariable *XMLElement::FindVariableZ(const char *n, bool create, const char *value, bool temp) {
    if (n == nullptr) return nullptr;
    int i = FindVariable(n);
    if (i >= 0) return variables[i];
    if (!create) return nullptr;
    // The new variable becomes part of the element at once; the caller gets a pointer it may
    // change but must not delete.
    XMLVariable *variable = new XMLVariable(n, value != nullptr ? value : "", false, temp);
    appendVariable(variable);
    return variable;
}

int XMLElement::FindVariable(const XMLVariable *variable) const {
    return indexOf(variables, variableCount, variable);
}

XMLVariable *XMLElement::FindVariableZ(XMLVariable *variable) {
    return FindVariable(variable) >= 0 ? variable : nullptr;
}

uint32_t XMLElement::RemoveTemporalElements(bool deep) {
    uint32_t n = 0;
    // Runs from the back because each removal closes the gap; going forward, the child after a
    // removed one would be skipped.
    for (uint32_t i = childCount; i-- > 0;) {
        if (children[i] != nullptr && children[i]->temporal) {
            RemoveElement(static_cast<int>(i));
            ++n;
        }
    }
    if (deep)
        for (uint32_t i = 0; i < childCount; ++i)
            if (children[i] != nullptr) n += children[i]->RemoveTemporalElements(false);
    return n;
}

uint32_t XMLElement::RemoveTemporalVariables(bool deep) {
    uint32_t n = 0;
    for (uint32_t i = variableCount; i-- > 0;) {
        if (variables[i] != nullptr && variables[i]->IsTemporal()) {
            RemoveVariable(static_cast<int>(i));
            ++n;
        }
    }
    if (deep)
        for (uint32_t i = 0; i < childCount; ++i)
            if (children[i] != nullptr) n += children[i]->RemoveTemporalVariables(false);
    return n;
}

// --- Copying, merging, comparing, measuring, sorting --------------------------------

XMLElement *XMLElement::Duplicate(XMLElement *newParent) {
    // An unloaded child would otherwise be missing from the copy. This brings the children back
    // into the original's memory and deletes their files, so copying changes the source too. One
    // that cannot be read is left out.
    ReloadAllElements();
    XMLElement *copy = new XMLElement(newParent, "");
    // The stored name is taken as it is: read back as element text, a name
    // holding a blank or a quote would be cut.
    delete[] copy->name;
    copy->name = dupText(name);
    for (uint32_t i = 0; i < variableCount; ++i)
        if (variables[i] != nullptr) copy->appendVariable(variables[i]->Duplicate());
    for (uint32_t i = 0; i < contentCount; ++i)
        if (contents[i] != nullptr) copy->AddContent(contents[i]->Duplicate(), contents[i]->GetEP());
    for (uint32_t i = 0; i < commentCount; ++i)
        if (comments[i] != nullptr) copy->AddComment(comments[i]->GetComment(), comments[i]->GetEP());
    for (uint32_t i = 0; i < cdataCount; ++i)
        if (cdatas[i] != nullptr) copy->AddCData(static_cast<const char *>(*cdatas[i]), cdatas[i]->GetEP());
    // A child lent to this element is copied like the others, and the copy owns it.
    for (uint32_t i = 0; i < childCount; ++i)
        if (children[i] != nullptr) copy->AddElement(children[i]->Duplicate(copy));
    return copy;
}

// Merges by name: missing attributes and children are added, existing attributes are overwritten
// only with updateValues, and children found on both sides are merged in turn. Contents, comments
// and CDATA sections come over only inside newly copied children.
int XMLElement::UpdateElement(XMLElement *other, int updateValues) {
    if (other == nullptr || other == this) return 0;
    for (uint32_t i = 0; i < other->variableCount; ++i) {
        const XMLVariable *v = other->variables[i];
        if (v == nullptr) continue;
        int mine = FindVariable(decoded(v->GetName()).c_str());
        if (mine < 0)
            appendVariable(v->Duplicate());
        else if (updateValues)
            variables[mine]->SetValue(decoded(v->GetValue()).c_str());
    }
    for (uint32_t i = 0; i < other->childCount; ++i) {
        XMLElement *c = other->children[i];
        if (c == nullptr) continue;
        // The search gives the first child of that name. If the other element has two children "a"
        // and this one has none, the first is copied and the second is then merged into that copy.
        int mine = FindElement(decoded(c->name).c_str());
        if (mine < 0)
            AddElement(c->Duplicate(this));
        else
            children[mine]->UpdateElement(c, updateValues);
    }
    return 0;
}

namespace {
template <typename T> bool itemsDiffer(T *const *a, uint32_t na, T *const *b, uint32_t nb) {
    if (na != nb) return true;
    // A pair with an empty entry on either side counts as equal, so an unloaded child never makes
    // a difference. Entries are compared by position, so the same attributes in another order do
    // differ.
    for (uint32_t i = 0; i < na; ++i)
        if (a[i] != nullptr && b[i] != nullptr && a[i]->Compare(b[i]) != 0) return true;
    return false;
}
} // namespace

int XMLElement::Compare(const XMLElement *other) const {
    if (other == nullptr) return 0;
    if (!equalText(name, other->name)) return 1;
    if (itemsDiffer(variables, variableCount, other->variables, other->variableCount) ||
        itemsDiffer(comments, commentCount, other->comments, other->commentCount) ||
        itemsDiffer(cdatas, cdataCount, other->cdatas, other->cdataCount) ||
        itemsDiffer(contents, contentCount, other->contents, other->contentCount) ||
        itemsDiffer(children, childCount, other->children, other->childCount))
        return 1;
    return 0;
}

// An estimate from text lengths, array capacities and fixed amounts, not what the allocator really
// holds. An unloaded child counts with its slot only.
size_t XMLElement::MemoryUsage() const {
    size_t n = 112 + textLength(name);
    n += 4 * (static_cast<size_t>(childCapacity) + variableCapacity + commentCapacity + contentCapacity +
              cdataCapacity);
    for (uint32_t i = 0; i < variableCount; ++i)
        if (variables[i] != nullptr) n += variables[i]->MemoryUsage();
    for (uint32_t i = 0; i < commentCount; ++i)
        if (comments[i] != nullptr) n += comments[i]->MemoryUsage();
    for (uint32_t i = 0; i < contentCount; ++i)
        if (contents[i] != nullptr) n += contents[i]->MemoryUsage();
    for (uint32_t i = 0; i < cdataCount; ++i)
        if (cdatas[i] != nullptr) n += cdatas[i]->MemoryUsage();
    for (uint32_t i = 0; i < childCount; ++i)
        if (children[i] != nullptr) n += children[i]->MemoryUsage();
    return n;
}

void XMLElement::CompressMemory() {
    shrinkTo(comments, commentCount, commentCapacity);
    shrinkTo(variables, variableCount, variableCapacity);
    shrinkTo(children, childCount, childCapacity);
    for (uint32_t i = 0; i < childCount; ++i)
        if (children[i] != nullptr) children[i]->CompressMemory();
}

namespace {
// A stable insertion sort: well defined for any comparison, including one
// under which an empty entry equals everything.
template <typename T, typename Compare> void stableSort(T **array, uint32_t count, Compare compare) {
    for (uint32_t i = 1; i < count; ++i) {
        T *item = array[i];
        uint32_t j = i;
        // Only strictly greater entries move, so those that compare equal keep their order.
        for (; j > 0 && compare(array[j - 1], item) > 0; --j) array[j] = array[j - 1];
        array[j] = item;
    }
}

// Compares bytes of the decoded names, so capital letters come before all small ones: "B" sorts
// before "a".
int compareNames(const char *a, const char *b) { return decoded(a).compare(decoded(b)); }
} // namespace

void XMLElement::SortElements(XMLElementCompare compare) {
    // Sorting changes the indexes from which the unload files are named, so everything below is
    // read back first.
    reloadFrom(0);
    stableSort(children, childCount, [compare](XMLElement *a, XMLElement *b) {
        if (a == nullptr || b == nullptr) return 0;
        return compare != nullptr ? compare(a, b) : compareNames(a->name, b->name);
    });
}

void XMLElement::SortVariables(XMLVariableCompare compare) {
    stableSort(variables, variableCount, [compare](XMLVariable *a, XMLVariable *b) {
        if (a == nullptr || b == nullptr) return 0;
        return compare != nullptr ? compare(a, b) : compareNames(a->GetName(), b->GetName());
    });
}

// --- Unloading ---------------------------------------------------------------

std::string XMLElement::indexPath() const {
    // Collected upwards and written from the root down, with the root itself left out: child 2 of
    // the root's child 0 gives "0-2-", and the root gives an empty path.
    std::vector<const XMLElement *> chain;
    for (const XMLElement *e = this; e->parent != nullptr; e = e->parent) chain.push_back(e);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += std::to_string((*it)->parent->FindElement(*it));
        path += '-';
    }
    return path;
}

// Gives a bare name, so the file lies in the working directory, which must stay the same between
// unloading and reloading. The name also changes with the slot index of any ancestor.
std::string XMLElement::unloadFileName(uint32_t index) const {
    return indexPath() + std::to_string(index) + ".xmltmp";
}

// Appends to the string already in the buffer, which must therefore be terminated, and returns the
// total length. With a null buffer the result is the room needed for the path with its terminator.
size_t XMLElement::GetElementUniqueString(char *buffer) const {
    std::string path = indexPath();
    if (buffer == nullptr) return path.size() + 1;
    size_t n = std::strlen(buffer);
    std::memcpy(buffer + n, path.c_str(), path.size() + 1);
    return n + path.size();
}

int XMLElement::UnloadElement(int index) {
    if (!validIndex(index, childCount)) return 0;
    XMLElement *child = children[index];
    if (child == nullptr) return 1;
    // A borrowed child is not ours to delete; one whose own unloaded children
    // cannot be read back would lose them.
    for (uint32_t b = 0; b < borrowedCount; ++b)
        if (borrowed[b].flag != 0 && borrowed[b].element == child) return 0;
    if (!child->reloadFrom(0)) return 0;
    const std::string file = unloadFileName(static_cast<uint32_t>(index));
    // The name is made of indexes only, so two trees in one working directory can ask for the same
    // file. The exclusive open then fails for the second, and its child just stays in memory.
    FILE *f = std::fopen(file.c_str(), "wbxe"); // an existing file is never replaced
    if (f == nullptr) return 0;
    XMLOutput out(f);
    // The stored form keeps the entities. Written decoded, a '<' inside a text would come back as
    // markup on reload.
    child->Export(&out, 1, XML_SAVE_STORED, XML_TARGET_FILE, nullptr, nullptr, nullptr);
    bool ok = !out.Failed();
    if (!fileWriteOk(f)) ok = false;
    // The child is deleted only after its bytes were written, synced and closed without an error.
    // Until then it is the only complete copy, so a failure removes the file and leaves the child
    // in its slot.
    if (!ok) {
        std::remove(file.c_str());
        return 0;
    }
    delete child;
    children[index] = nullptr;
    return 1;
}

int XMLElement::ReloadElement(int index) {
    if (!validIndex(index, childCount)) return 0;
    if (children[index] != nullptr) return 1;
    const std::string file = unloadFileName(static_cast<uint32_t>(index));
    std::unique_ptr<Z<char>> data = XML::ReadToZ(file.c_str());
    if (data == nullptr) return 0;
    XML document(data->data(), XML::FROM_TEXT);
    // The unload file has no declaration, for which Load reports status 1, so only status 2, an
    // incomplete tree, is refused. The file then stays for another attempt.
    if (document.ParseStatus() == 2 || document.GetRootElement() == nullptr) return 0;
    // Detaches the root, which the local document would otherwise delete at the end of this
    // method.
    XMLElement *child = document.RemoveRootElementAndKeep();
    child->parent = this;
    children[index] = child;
    // Removed only once the child stands in its slot. A file left behind would make the next
    // unload of this slot fail, since an existing file is not replaced.
    std::remove(file.c_str());
    return 1;
}

// Covers the direct children only, and returns 0 whatever happens. A child whose file cannot be
// read leaves its slot empty, so callers still have to test for null.
int XMLElement::ReloadAllElements() {
    for (uint32_t i = 0; i < childCount; ++i)
        if (children[i] == nullptr) ReloadElement(static_cast<int>(i));
    return 0;
}

int XMLElement::DeleteUnloadedElementFile(int index) {
    if (index < 0) return -1;
    return std::remove(unloadFileName(static_cast<uint32_t>(index)).c_str());
}

// The format is held by each element, so this copies it down the tree. Elements added or reloaded
// later start with the constructor's format until this is called again. A null format only applies
// the limit.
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
    // The transform gets the text's size plus 100 bytes as room. Its result is limited to that
    // room below, so that a larger returned count cannot make the write read past the buffer.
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
    // Writing is not free of side effects: unloaded children are read back into memory and their
    // files deleted, level by level as the recursion goes down.
    element->ReloadAllElements();
    const XMLElement &e = *element;
    const XMLEXPORTFORMAT &f = e.exportFormat;
    size_t unitLength = f.indentCount > 0 ? std::min(static_cast<size_t>(f.indentCount), kMaxIndentUnit) : 0;
    // One unit stands for one level: an indentCount of 4 with spaces puts an element at depth 2
    // behind 8 spaces. Each element uses its own format, so levels with different formats need not
    // line up.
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
    // Without showAll the children do not count, so an element that holds nothing but children is
    // written as an empty tag.
    if (!hasItems && (e.childCount == 0 || !showAll)) {
        destination->Write(line + "/>\r\n");
        return;
    }
    const bool noBreak = f.elementsNoBreak != 0;
    // Start tag, text and close tag share one line only when a single content is all the element
    // holds. With anything else beside it, the tags get lines of their own again.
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
            // Positions are limited to the range from 0 to n: with 3 children, position 7 becomes
            // slot 3, which is written after the last child. Without showAll n is 0 and all items
            // end up there.
            uint32_t slot = pos <= 0 ? 0 : std::min(static_cast<uint32_t>(pos), n);
            o.emplace_back(slot, i);
        }
        std::stable_sort(o.begin(), o.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        return o;
    };
    const auto commentOrder = order(e.comments, e.commentCount);
    const auto contentOrder = order(e.contents, e.contentCount);
    const auto cdataOrder = order(e.cdatas, e.cdataCount);
    // One cursor for each kind of item. The lists are sorted by slot and the cursors only move
    // forward, so each item is written exactly once.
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
        // Before the same child, comments come first, then contents, then CDATA sections. The
        // position does not record how items of different kinds were mixed, so that order is not
        // restored.
        for (; ci < commentOrder.size() && commentOrder[ci].first <= k; ++ci) writeComment(commentOrder[ci].second);
        for (; ni < contentOrder.size() && contentOrder[ni].first <= k; ++ni) writeContent(contentOrder[ni].second);
        for (; di < cdataOrder.size() && cdataOrder[di].first <= k; ++di) writeCData(cdataOrder[di].second);
        printc(destination, e.children[k], depth + 1, showAll, saveMode, targetMode); // empty slots write nothing
    }
    // After the last child the kinds follow in another order: comments, CDATA sections, then
    // contents.
    for (; ci < commentOrder.size(); ++ci) writeComment(commentOrder[ci].second);
    for (; di < cdataOrder.size(); ++di) writeCData(cdataOrder[di].second);
    for (; ni < contentOrder.size(); ++ni) writeContent(contentOrder[ni].second);

    destination->Write((oneLine ? std::string() : indent(depth)) + "</" + elementName + ">\r\n");
}

// --- Parser ------------------------------------------------------------------

void XMLHelper::addBlank(XMLElement *element, const char *begin, const char *end, int position) {
    // Text without a parent stands outside the root element and is dropped.
    if (element == nullptr) return;
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    // Text of blanks alone, such as the line breaks and indents between tags, makes no content.
    // Otherwise each export and reload would add some.
    if (begin == end) return;
    std::string text(begin, end);
    element->AddContent(new XMLContent(element, position, text.c_str(), true), position);
}

// Adds the trimmed text as a content of the element, not as an attribute.
void XMLHelper::AddBlankVariable(XMLElement *element, const char *text, int position) {
    if (text == nullptr) return;
    addBlank(element, text, text + std::strlen(text), position);
}

// Finds the close tag by counting: a start tag adds one, a close tag takes one off, and zero ends
// the search. For b inside a the depth runs 1, 2, 1, 0. Names are not compared. Comments, CDATA
// sections and instructions are jumped over, as they may hold tags. The search must begin at a
// start tag that is not an empty element.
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
                // A '>' counts even inside quotes. parseLevel ends a tag at the first '>' as well,
                // and both have to agree on where the element's content starts.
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

// Returns the position just behind the close tag that matches the start tag at text, or null when
// there is none.
const char *XMLHelper::FindXMLClose(const char *text) {
    if (text == nullptr) return nullptr;
    Close close;
    return findClose(text, text + std::strlen(text), &close) ? close.end : nullptr;
}

// Reads one level: the range from t to end is the inside of parent, or the top level when parent
// is null. For an element with content, findClose sets the limits, the recursion reads what lies
// between, and the loop goes on at the close tag, which puts the element into its parent. At the
// top level the returned element becomes the root.
XMLElement *XMLHelper::parseLevel(XMLHeader *header, XMLElement *parent, const char *t, const char *end,
                                  int *status, int depth) {
    XMLElement *last = nullptr;
    bool lastPlaced = false; // last is among the parent's children
    bool seen = false;
    // An item's position is the number of children placed so far: text between the second and
    // third child gets 2, and the export writes it before child 2. This needs an element to be
    // placed before the text behind it is read.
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
        // Becomes the '>' that ends the markup, so all branches can go on at gt + 1. Comments,
        // CDATA sections and instructions may contain a '>' themselves, so for them the full end
        // mark is searched.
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
                // At gt - 2 the end mark begins, which leaves just the text between the marks. The
                // mark was searched from lt + 9, so the range cannot be reversed, and an empty
                // section gives an empty text.
                std::string text(lt + 9, gt - 2);
                parent->AddCData(text.c_str(), position());
            }
            t = gt + 1;
            continue;
        }
        if (comment) {
            // At the top level a comment goes to the header, with position 0 before the first
            // element and 1 after it, matching the two parts of the header's export.
            std::string text(lt + 4, gt - 2);
            if (parent != nullptr)
                parent->AddComment(text.c_str(), position());
            else if (header != nullptr)
                header->AddComment(new XMLComment(nullptr, seen ? 1 : 0, text.c_str()), seen ? 1 : 0);
            t = gt + 1;
            continue;
        }
        // Instructions inside the document are skipped and do not appear in a later export. The
        // declaration is not affected, since Load takes it off before parsing.
        if (instruction) {
            t = gt + 1;
            continue;
        }
        if (lt[1] == '/') {
            // The element was already read up to this tag and only has to be placed. A close tag
            // with no open element is passed over.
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
            // What has been read so far is kept. Status 2 tells callers such as ReloadElement and
            // changeFile that the tree is incomplete, and they then leave the file as it is.
            return finish();
        }
        if (gt[-1] == '/') {
            XMLElement *element = new XMLElement(parent, std::string(lt + 1, gt).c_str());
            if (parent != nullptr) {
                // Placed at once, as no close tag will follow that could do it.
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
        // Without a matching close tag in this range the element's extent is unknown, so this
        // level ends here with status 2 and keeps the elements before it.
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
        // The range ends at the element's own close tag, so a fault inside it cannot make the
        // recursion run on into the parent's text.
        parseLevel(header, element, gt + 1, close.lt, status, depth + 1);
        seen = true;
        t = close.lt; // the close tag places the element
    }
}

XMLElement *XMLHelper::ParseElementTree(XMLHeader *header, XMLElement *parent, const char *text,
                                        const char **end, int *status) {
    if (text == nullptr) return nullptr;
    const char *stop = text + std::strlen(text);
    // The end reported is that of the whole text, no matter how far the parse came.
    if (end != nullptr) *end = stop;
    // Counts the ancestors already above the parent, so the nesting limit holds for the finished
    // tree and not just for the part added here.
    int depth = 1;
    for (const XMLElement *e = parent; e != nullptr; e = e->GetParent()) ++depth;
    int ignored = 0;
    return parseLevel(header, parent, text, stop, status != nullptr ? status : &ignored, depth);
}

// --- XML ---------------------------------------------------------------------

XML::XML(const char *source, int mode, XMLTransform *transform, XMLTransformData *transformData)
    : parseStatus(0), parseStatusAux(0), fileName(nullptr), unicode(false), header(nullptr), root(nullptr),
      saveOnClose(false) {
    // Load begins with Clear, which tests saveOnClose and deletes header, root and file name, so
    // all of them have to be initialised before.
    Load(source, mode, transform, transformData);
}

XML::~XML() { Clear(); }

void XML::Clear() {
    // The save has to come first, as it needs the tree and the file name released below. Load and
    // assignment call this method too, so the old document is saved before a new one takes its
    // place. The result of the save is not passed on.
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

// Gives a document that could not be loaded a header and an empty root, so that it can still be
// edited and saved.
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
    // The opened descriptor is examined rather than the path, so the checks apply to the very file
    // that is read. The size limit keeps the 32 bytes added below from wrapping around.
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
        // A read interrupted by a signal has transferred nothing and is simply repeated; any other
        // error gives up the whole file.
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
    // The transform's result is limited to the last byte of the buffer before the terminator is
    // set, so a larger count cannot make that write go outside.
    size_t n = transform->Decode(data->data(), got, 0, out->data(), out->size(), transformData);
    (*out)[std::min(n, out->size() - 1)] = '\0';
    return out;
}

// The result is 1 on every route, so it does not tell whether the source was good. ParseStatus
// gives more, but it stays 0 for a file that could not be read.
int XML::Load(const char *source, int mode, XMLTransform *transform, XMLTransformData *transformData) {
    Clear();
    parseStatus = 0;
    std::unique_ptr<Z<char>> data;
    const char *text = nullptr;
    if (mode == FROM_FILE) {
        fileName = dupText(source);
        data = ReadToZ(source, transform, transformData);
        if (data == nullptr) {
            // The file name is kept, so a later save can create the missing file from the default
            // document. The section helpers create their file in this way.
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
    // Everything up to and including the first "?>" becomes the header text, together with a byte
    // order mark standing in front of the declaration.
    if (const char *q = findText(text, end, "?>"); q != nullptr) {
        header = new XMLHeader(nullptr);
        header->setText(text, static_cast<size_t>(q + 2 - text));
        p = q + 2;
    } else {
        // Without a declaration the document forgets its file, so a save without a name writes
        // nothing and cannot replace that file.
        dropFileName();
        parseStatus = 1;
        header = new XMLHeader((std::string(kByteOrderMark) + kDeclarationUtf8).c_str());
    }
    // A document read through a transform has to be given a name for saving; the transformed
    // source is not written over by default.
    if (transform != nullptr) dropFileName();

    if (const char *lt = findByte(p, end, '<'); lt != nullptr) {
        // Starts from the current status, so the 1 for a missing declaration survives a good
        // parse, while an incomplete tree turns it into 2.
        int status = parseStatus;
        // The root stays null when the markup holds no element, for example only a comment, so
        // users of the root have to test for that.
        root = XMLHelper::parseLevel(header, nullptr, lt, end, &status, 1);
        parseStatus = status;
    } else {
        dropFileName();
        parseStatus = 1;
        root = new XMLElement(nullptr, "root");
    }
    return 1;
}

// 0 is the normal case, also for an unreadable file. 1 means a missing declaration, no markup or
// an unknown mode. 2 means that nesting was too deep or a close tag was missing, so a part of the
// text is not in the tree.
int XML::ParseStatus(int *aux) const {
    if (aux != nullptr) *aux = parseStatusAux;
    return parseStatus;
}

int XML::IntegrityTest() const {
    if (header == nullptr || root == nullptr) return 0;
    if (!header->IntegrityTest()) return 0;
    return root->IntegrityTest();
}

// Takes ownership of the element and deletes the old root. Setting the current root again must do
// nothing, as it would be deleted while still in use.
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
    // Tested before the file is opened, because opening for writing already empties it.
    if (root == nullptr) return 0;
    const char *target = file != nullptr ? file : fileName;
    if (target == nullptr || *target == '\0') return 0;
    FILE *f = std::fopen(target, "wbe");
    if (f == nullptr) return 0;
    // The document's own header is changed, not a copy, so the new declaration stays after the
    // save. A document without a header gets one here.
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

// All or nothing: the text is appended to what the buffer holds, and when it does not fit, the
// former text is restored and 0 returned.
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

// A null out only measures. The result leaves out the terminator, so the buffer needs one byte
// more.
size_t XML::XMLEncode(const char *text, char *out) { return text != nullptr ? encodeInto(text, out) : 0; }

size_t XML::XMLDecode(const char *text, char *out) {
    if (text == nullptr) return 0;
    // The undecoded length is an upper bound for the result, so it can be used to size the buffer.
    if (out == nullptr) return std::strlen(text);
    return decodeInto(text, out);
}

// The copy gets neither the file name nor saveOnClose, so destroying it cannot write to the
// original's file.
XML::XML(const XML &other)
    : parseStatus(0), parseStatusAux(0), fileName(nullptr), unicode(other.unicode), header(nullptr), root(nullptr),
      saveOnClose(false) {
    copyFrom(other);
}

XML &XML::operator=(const XML &other) {
    if (this == &other) return *this;
    // Clears with the old saveOnClose still in force, so this document is saved if it was to be;
    // the flag is reset only afterwards.
    Clear();
    parseStatus = 0;
    parseStatusAux = 0;
    saveOnClose = false;
    unicode = other.unicode;
    copyFrom(other);
    return *this;
}

void XML::copyFrom(const XML &other) {
    header = other.header != nullptr ? other.header->Duplicate() : nullptr;
    root = other.root != nullptr ? other.root->Duplicate(nullptr) : nullptr;
}

// Lets go of header and root without deleting them, so they belong to whoever took the pointers
// before.
void XML::Init() {
    header = nullptr;
    root = nullptr;
    dropFileName();
    saveOnClose = false;
}

XMLElement *XML::RemoveRootElementAndKeep() {
    XMLElement *old = root;
    // Its unload files are named relative to it as a root.
    if (old != nullptr) old->reloadFrom(0);
    // The document stays usable with an empty root, while the old tree now belongs to the caller.
    root = new XMLElement(nullptr, "root");
    return old;
}

void XML::SetHeader(XMLHeader *h) {
    if (h == header) return;
    delete header;
    header = h;
}

int XML::Compare(const XML *other) const {
    if (other == nullptr || root == nullptr || header == nullptr) return 0;
    if (header->Compare(other->header) != 0) return 1;
    return root->Compare(other->root) != 0 ? 1 : 0;
}

size_t XML::MemoryUsage() const {
    return (root != nullptr ? root->MemoryUsage() : 0) + (header != nullptr ? header->MemoryUsage() : 0);
}

void XML::CompressMemory() {
    if (root != nullptr) root->CompressMemory();
    if (header != nullptr) header->CompressMemory();
}

uint32_t XML::RemoveTemporalElements() {
    if (root == nullptr) return 0;
    // Elements go first, so the attributes of a removed element are not counted again. The root
    // itself is never removed, even if it is marked as temporal.
    uint32_t n = root->RemoveTemporalElements(true);
    return n + root->RemoveTemporalVariables(true);
}

void XML::Version(XML_VERSION_INFO *info) {
    if (info == nullptr) return;
    info->major = 1;
    info->minor = 65;
    std::snprintf(info->date, sizeof info->date, "%s", "23-07-2008");
}

int64_t XMLHelper::pow(int64_t base, int64_t exponent) {
    if (exponent == 0) return 1;
    // An exponent of 1, and any negative one, returns the base unchanged.
    if (exponent < 2) return base;
    // Squares the factor at each step and multiplies it in where the exponent has a bit set. For 3
    // to the power 5 the result goes 3, 3, 243 while the factor goes 3, 9, 81. Unsigned arithmetic
    // makes an overflow wrap instead of being undefined.
    uint64_t result = 1, factor = static_cast<uint64_t>(base);
    for (uint64_t e = static_cast<uint64_t>(exponent); e != 0; e >>= 1) {
        if (e & 1) result *= factor;
        factor *= factor;
    }
    return static_cast<int64_t>(result);
}

// --- Section paths -------------------------------------------------------------

std::string XMLElement::fullName(bool noDecode) const {
    std::vector<const XMLElement *> chain;
    for (const XMLElement *e = this; e->parent != nullptr; e = e->parent) chain.push_back(e);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The second test still sets a separator behind an empty first name, so the number of
        // names in the path is right when followPath splits it.
        if (!path.empty() || it != chain.rbegin()) path += '\\';
        path += noDecode ? std::string((*it)->name != nullptr ? (*it)->name : "") : decoded((*it)->name);
    }
    return path;
}

size_t XMLElement::GetElementFullName(char *buffer, bool noDecode) const {
    // The root has no path of its own: 0 is returned and the buffer is not even terminated, so the
    // caller has to prepare it.
    if (parent == nullptr) return 0;
    std::string path = fullName(noDecode);
    if (buffer != nullptr) std::memcpy(buffer, path.c_str(), path.size() + 1);
    return path.size();
}

namespace {

// Where a section path leads from an element: the element, and the one that
// holds it with its index (none for the empty path). With create, missing
// elements are built from the path's names and appended.
struct PathEnd {
    XMLElement *element = nullptr;
    XMLElement *holder = nullptr;
    int index = -1;
};

PathEnd followPath(XMLElement *from, const char *path, bool create) {
    PathEnd end;
    if (from == nullptr || path == nullptr) return end;
    end.element = from;
    if (*path == '\0') return end;
    // Goes one name deeper on each pass. For the path "a\b" the first pass finds a below the
    // start, the second finds b, and the result is b with a as its holder and b's index in a.
    for (const char *p = path;;) {
        const char *sep = std::strchr(p, '\\');
        std::string name(p, sep != nullptr ? sep : p + std::strlen(p));
        XMLElement *holder = end.element;
        int i = holder->FindElement(name.c_str());
        if (i < 0 && create) {
            holder->FindElementZ(name.c_str(), true);
            // A new element is appended, so its index is the last one.
            i = static_cast<int>(holder->GetChildrenNum()) - 1;
        }
        // Returns an empty result rather than the part of the path that was found, so a caller
        // cannot mistake an ancestor for the target.
        if (i < 0) return PathEnd();
        end = PathEnd{holder->GetChildren()[i], holder, i};
        if (sep == nullptr) return end;
        p = sep + 1;
    }
}

} // namespace

XMLElement *XMLElement::GetElementInSection(const char *path) { return followPath(this, path, false).element; }

size_t XML::XMLGetValue(const char *section, const char *name, char *buffer, size_t max) {
    if (name == nullptr) return 0;
    XMLElement *e = followPath(root, section != nullptr ? section : "", false).element;
    if (e == nullptr) return 0;
    int i = e->FindVariable(name);
    if (i < 0) return 0;
    std::string value = decoded(e->GetVariables()[i]->GetValue());
    // The buffer needs max + 1 bytes. A longer value is not copied at all, but its length is still
    // returned, so the caller sees from a result above max that the buffer was not filled. An
    // absent and an empty value both give 0.
    if (buffer != nullptr && value.size() <= max) std::memcpy(buffer, value.c_str(), value.size() + 1);
    return value.size();
}

void XML::XMLSetValue(const char *section, const char *name, const char *value) {
    const char *path = section != nullptr ? section : "";
    // A null name removes the section and a null value the attribute. In both cases the path must
    // not be created, or a removal would leave new elements behind.
    const bool removal = name == nullptr || value == nullptr;
    PathEnd end = followPath(root, path, !removal);
    if (end.element == nullptr) return;
    if (name == nullptr) {
        // The empty path has no holder, so the root cannot be removed this way.
        if (end.holder != nullptr) end.holder->RemoveElement(end.index);
        return;
    }
    if (value == nullptr) {
        end.element->RemoveVariable(end.element->FindVariable(name));
        return;
    }
    end.element->FindVariableZ(name, true, "")->SetValue(value);
}

// --- Section helpers with a file --------------------------------------------------

namespace {

// A missing file may be created; one that exists but is no readable regular
// file is never replaced by a document that could not read it.
bool mayWriteBack(const char *file) {
    if (file == nullptr || *file == '\0') return false;
    int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Only a file that does not exist may be created. One that is there but cannot be opened, for
    // lack of rights for instance, is refused.
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return regular;
}

// Loads the file, changes the document and saves it back; 0 when the file
// must not or could not be written, or the change failed.
template <typename Change> int changeFile(const char *file, Change change) {
    // Has to come before loading: an unreadable file would load as the default document with
    // status 0, and the save would then put that in its place.
    if (!mayWriteBack(file)) return 0;
    XML document(file);
    if (document.ParseStatus() == 2) return 0; // a part of the file would be lost
    if (!change(document)) return 0;
    // Also 0 when the file had no declaration, because Load then dropped the name that this save
    // depends on.
    return document.Save(nullptr, XML_SAVE_STORED, XML_TARGET_FILE);
}

// The text comes from new[] and belongs to the caller of the listing functions, who releases each
// one with delete[].
char *newText(const std::string &text) { return dupRange(text.data(), text.size()); }

} // namespace

size_t XMLGetString(const char *section, const char *name, const char *defaultValue, char *buffer, size_t max,
                    const char *file, XML *document) {
    // The file is loaded only when no document was passed in, and that document lives until the
    // function returns.
    std::optional<XML> loaded;
    XML *doc = document != nullptr ? document : &loaded.emplace(file);
    size_t n = doc->XMLGetValue(section, name, buffer, max);
    // An empty value gives 0 just like a missing one, so the default is used for both.
    if (n != 0) return n;
    const char *d = defaultValue != nullptr ? defaultValue : "";
    const size_t length = std::strlen(d);
    if (buffer != nullptr) {
        // The default is cut to max characters, while a value that is too long is not copied. The
        // full length is returned in both cases, and the buffer needs max + 1 bytes.
        const size_t copied = std::min(length, max);
        std::memcpy(buffer, d, copied);
        buffer[copied] = '\0';
    }
    return length;
}

int32_t XMLGetInt(const char *section, const char *name, int32_t defaultValue, const char *file, XML *document) {
    const std::string fallback = std::to_string(defaultValue);
    char buffer[100];
    if (XMLGetString(section, name, fallback.c_str(), buffer, sizeof buffer - 1, file, document) > sizeof buffer - 1)
        return defaultValue; // a value too long for the buffer was not copied
    // A value without a number at its start gives 0 here, not the default, which stands in only
    // for a missing, empty or overlong value.
    return readInt32(buffer);
}

float XMLGetFloat(const char *section, const char *name, float defaultValue, const char *file, XML *document) {
    // The default goes through text with six decimals, so 0.1234567 comes back as 0.123457. Both
    // returns below use that text and agree.
    const std::string fallback = floatText(defaultValue);
    // The text of a large default can be longer than this buffer. XMLGetString then returns a
    // length above 29, and the fallback text is read directly.
    char buffer[30];
    if (XMLGetString(section, name, fallback.c_str(), buffer, sizeof buffer - 1, file, document) > sizeof buffer - 1)
        return std::strtof(fallback.c_str(), nullptr);
    return std::strtof(buffer, nullptr);
}

int XMLSetString(const char *section, const char *name, const char *value, const char *file, XML *document) {
    // A document passed in is changed in memory only, and 1 is returned even if the path did not
    // lead anywhere; saving is up to the caller. Without one, the file is loaded, changed and
    // written back.
    if (document != nullptr) {
        document->XMLSetValue(section, name, value);
        return 1;
    }
    return changeFile(file, [&](XML &d) {
        d.XMLSetValue(section, name, value);
        return true;
    });
}

int XMLSetInt(const char *section, const char *name, int32_t value, const char *file, XML *document) {
    return XMLSetString(section, name, std::to_string(value).c_str(), file, document);
}

int XMLSetFloat(const char *section, const char *name, float value, const char *file, XML *document) {
    return XMLSetString(section, name, floatText(value).c_str(), file, document);
}

uint32_t XMLGetAllItems(const char *section, char **names, uint32_t max, const char *file) {
    XML document(file);
    XMLElement *e = followPath(document.GetRootElement(), section != nullptr ? section : "", false).element;
    if (e == nullptr) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < e->GetChildrenNum(); ++i) {
        const XMLElement *c = e->GetChildren()[i];
        if (c == nullptr) continue;
        // Without an array all items are counted and max is ignored, so a first call gives the
        // size for a second one. Repeated names are listed each time they occur.
        if (names != nullptr) {
            if (n == max) break;
            names[n] = newText(decoded(c->GetElementName()));
        }
        ++n;
    }
    return n;
}

uint32_t XMLGetAllVariables(const char *section, char **names, char **values, uint32_t max, const char *file) {
    XML document(file);
    XMLElement *e = followPath(document.GetRootElement(), section != nullptr ? section : "", false).element;
    if (e == nullptr) return 0;
    // Either array may be left out. With both, entries of the same index belong together; with
    // neither, max does not limit the count.
    const bool store = names != nullptr || values != nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < e->GetVariableNum(); ++i) {
        const XMLVariable *v = e->GetVariables()[i];
        if (v == nullptr) continue;
        if (store) {
            if (n == max) break;
            if (names != nullptr) names[n] = newText(decoded(v->GetName()));
            if (values != nullptr) values[n] = newText(decoded(v->GetValue()));
        }
        ++n;
    }
    return n;
}

int XMLRenameElement(const char *section, const char *newName, const char *file, XML *document) {
    auto rename = [&](XML &d) {
        XMLElement *e = followPath(d.GetRootElement(), section != nullptr ? section : "", false).element;
        // A false result keeps changeFile from writing, so the file is left untouched when the
        // section is not found. An empty section names the root, which can be renamed too.
        if (e == nullptr || newName == nullptr) return false;
        e->SetElementName(newName);
        return true;
    };
    if (document != nullptr) return rename(*document) ? 1 : 0;
    return changeFile(file, rename);
}

// --- Queries -------------------------------------------------------------------

namespace {

constexpr uint32_t kAllLevels = 0xFFFFFFFFu;
// Room of the query's texts, terminator included: longer texts are cut.
constexpr size_t kKeyRoom = 300;
constexpr size_t kOperatorRoom = 100;
constexpr size_t kValueRoom = 300;
constexpr size_t kTestedRoom = 1000;
constexpr size_t kFullNameRoom = 5000;

std::string cut(std::string text, size_t room) {
    // The room includes a terminator, so a room of 300 leaves at most 299 bytes.
    if (text.size() >= room) text.resize(room - 1);
    return text;
}

void collect(XMLElement *e, XMLElement **list, uint32_t depth, uint32_t &n) {
    if (depth == 0) return;
    // A depth of 1 covers the direct children and 0 nothing. The value for all levels is passed
    // down as it is and never runs out.
    const uint32_t below = depth == kAllLevels ? depth : depth - 1;
    for (uint32_t i = 0; i < e->GetChildrenNum(); ++i) {
        XMLElement *c = e->GetChildren()[i];
        if (c == nullptr) continue;
        // Descendants are listed before their element: for a root with a, which holds b, and then
        // c, the order is b, a, c. Unloaded children are left out. With a null list the same walk
        // only counts, so the two passes need an unchanged tree.
        collect(c, list, below, n);
        if (list != nullptr) list[n] = c;
        ++n;
    }
}

// The text a query key tests on an element.
std::string keyText(XMLElement *e, const std::string &key) {
    if (key == "?") return decoded(e->GetElementName());
    if (key == "!") {
        // Starts out zeroed because GetElementFullName writes nothing for an element without a
        // parent; the text is then empty.
        std::vector<char> name(e->GetElementFullName(nullptr, false) + 1, '\0');
        e->GetElementFullName(name.data(), false);
        return cut(name.data(), kFullNameRoom);
    }
    // "~0" is the first content, "~1" the second. An index beyond the last one gives an empty
    // text, as does a number too large for the type, which strtoull limits to its maximum. A "~"
    // without a digit is looked up as an attribute.
    if (key.size() > 1 && key[0] == '~' && key[1] >= '0' && key[1] <= '9') {
        unsigned long long n = std::strtoull(key.c_str() + 1, nullptr, 10);
        if (n >= e->GetContentsNum()) return std::string();
        return decoded(e->GetContents()[n]->GetContent());
    }
    // A missing attribute is tested as an empty text. It fails every numeric comparison, but
    // passes a "!=" against a quoted text that does not match the empty one.
    int i = e->FindVariable(key.c_str());
    return i >= 0 ? decoded(e->GetVariables()[i]->GetValue()) : std::string();
}

// Folds only the letters A to Z. The bytes of other characters in UTF-8 are compared exactly.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

int doMatch(const unsigned char *t, const unsigned char *p, bool caseSensitive) {
    // Three results: 1 for a match, 0 for a mismatch, -1 when the text ran out before the pattern.
    // For "abcb" and "a*b" the star tries the rest at "bcb" and "cb", which give 0, then at "b",
    // which matches.
    if (*p == '\0') return *t == '\0' ? 1 : 0;
    for (; *p != '\0'; ++p, ++t) {
        if (*p == '*') {
            while (p[1] == '*') ++p; // a run of stars is one star, so "a**" matches "a"
            if (p[1] == '\0') return 1;
            for (; *t != '\0'; ++t) {
                int r = doMatch(t, p + 1, caseSensitive);
                // A -1 is passed up as well: if the text was too short from here, it is too short
                // from any later position, so trying on would only cost time.
                if (r != 0) return r;
            }
            return -1;
        }
        if (*t == '\0') return -1;
        if (*p != '?' && (caseSensitive ? *t != *p : fold(*t) != fold(*p))) return 0;
    }
    return *t == '\0' ? 1 : 0;
}

} // namespace

// The list must have room for the count that GetAllChildrenNum gives for the same depth; no size
// is passed in.
uint32_t XMLElement::GetAllChildren(XMLElement **list, uint32_t depth) {
    uint32_t n = 0;
    collect(this, list, depth, n);
    return n;
}

uint32_t XMLElement::GetAllChildrenNum(uint32_t depth) { return GetAllChildren(nullptr, depth); }

// The expression is a row of conditions, each a key, an operator and a value separated by single
// blanks, and an element must meet all of them. So size >= 10 ? == "pump*" keeps elements with a
// size of at least 10 whose name starts with pump.
uint32_t XMLElement::XMLQuery(const char *expression, XMLElement **results, uint32_t depth) {
    if (expression == nullptr) return 0;
    std::vector<XMLElement *> list(GetAllChildrenNum(depth));
    GetAllChildren(list.data(), depth);
    std::vector<bool> matching(list.size(), true);
    for (const char *p = expression;;) {
        const char *keyEnd = std::strchr(p, ' ');
        // An incomplete condition ends the evaluation, and those before it stand. An expression
        // without any blank therefore keeps every element.
        if (keyEnd == nullptr) break;
        const char *opEnd = std::strchr(keyEnd + 1, ' ');
        if (opEnd == nullptr) break;
        const char *value = opEnd + 1;
        const char *valueEnd;
        // A quoted value may contain blanks and ends at the next quote. The quotes stay part of
        // the value, because TestMatch takes the first one as the sign for a text comparison.
        if (*value == '"') {
            const char *quote = std::strchr(value + 1, '"');
            valueEnd = quote != nullptr ? quote + 1 : value + std::strlen(value);
        } else {
            const char *blank = std::strchr(value, ' ');
            valueEnd = blank != nullptr ? blank : value + std::strlen(value);
        }
        const std::string key = cut(std::string(p, keyEnd), kKeyRoom);
        const std::string op = cut(std::string(keyEnd + 1, opEnd), kOperatorRoom);
        const std::string v = cut(std::string(value, valueEnd), kValueRoom);
        for (size_t i = 0; i < list.size(); ++i) {
            if (!matching[i]) continue;
            const std::string text = cut(keyText(list[i], key), kTestedRoom);
            matching[i] = XML::TestMatch(text.c_str(), op.c_str(), v.c_str()) != 0;
        }
        if (*valueEnd == '\0') break;
        p = valueEnd + 1;
    }
    // With null results the matches are only counted. Otherwise the array must hold as many
    // entries as match, at most the number of elements within the depth.
    uint32_t n = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!matching[i]) continue;
        if (results != nullptr) results[n] = list[i];
        ++n;
    }
    return n;
}

// An empty or null section starts at the root, and one that is not found gives 0. The starting
// element itself is not among the candidates, only what lies below it.
uint32_t XML::XMLQuery(const char *section, const char *expression, XMLElement **results, uint32_t depth) {
    XMLElement *e = followPath(root, section != nullptr ? section : "", false).element;
    return e != nullptr ? e->XMLQuery(expression, results, depth) : 0;
}

int XML::TestMatch(const char *text, const char *op, const char *value) {
    if (text == nullptr || op == nullptr || value == nullptr) return 0;
    const std::string o = op;
    // The quote selects a text comparison with wildcards and without regard to case; anything else
    // is compared as whole numbers.
    if (value[0] == '"') {
        std::string pattern = value + 1;
        if (!pattern.empty() && pattern.back() == '"') pattern.pop_back();
        if (o == "==") return VMatching(text, pattern.c_str(), false);
        if (o == "!=") return VMatching(text, pattern.c_str(), false) ? 0 : 1;
        return 1;
    }
    const long long a = readInteger(text), b = readInteger(value);
    // A zero counts only when the text really begins with '0'. "abc" also reads as 0 but is no
    // number, so the test fails, even with "!=".
    if ((a == 0 && text[0] != '0') || (b == 0 && value[0] != '0')) return 0;
    if (o == "==") return a == b;
    if (o == "!=") return a != b;
    if (o == ">=") return a >= b;
    if (o == "<=") return a <= b;
    if (o == "<") return a < b;
    if (o == ">") return a > b;
    return 1;
}

// Hands on the three-way result of the matcher, in which -1 is no match either; VMatching reduces
// it to 1 or 0. Null counts as an empty text or pattern.
int XML::DoMatch(const char *text, const char *pattern, bool caseSensitive) {
    return doMatch(reinterpret_cast<const unsigned char *>(text != nullptr ? text : ""),
                   reinterpret_cast<const unsigned char *>(pattern != nullptr ? pattern : ""), caseSensitive);
}

int XML::VMatching(const char *text, const char *pattern, bool caseSensitive) {
    if (pattern != nullptr && std::strcmp(pattern, "*") == 0) return 1;
    return DoMatch(text, pattern, caseSensitive) == 1 ? 1 : 0;
}
