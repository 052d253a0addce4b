// The server's XML document library: a document read whole into memory and
// parsed into a tree of elements, attributes, texts, comments and CDATA
// sections, and written back in the server's own layout (one item per line,
// CR LF, indentation by depth). Its one user is the settings file.
//
// Texts are kept in the form in which they stand in XML ("stored form",
// entity references included): operations that take a text from the caller
// encode it with XML::XMLEncode unless told not to, operations that hand a
// text out decode it with XML::XMLDecode unless told not to. Comment and
// CDATA texts are never encoded or decoded. No character set is converted.
//
// A document belongs to one thread; the library has no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class XML;
class XMLHeader;
class XMLElement;
class XMLVariable;
class XMLContent;
class XMLComment;
class XMLCData;
class XMLHelper;

// Export modes.
enum {
    XML_SAVE_DECODED = 0, // names, values and texts written decoded
    XML_SAVE_STORED = 1,  // written in stored form (files meant to be read back)
};
enum {
    XML_TARGET_FILE = 0,   // a file
    XML_TARGET_MEMORY = 1, // appended to a text buffer
    XML_TARGET_NONE = 2,   // nothing is written
    XML_TARGET_UTF16 = 3,  // a UTF-16 file: not supported, Save answers 0
};

// Layout of an export; every element carries its own copy.
struct XMLEXPORTFORMAT {
    int32_t useSpaces;       // nonzero: the indentation unit is spaces, else tabs
    int32_t indentCount;     // characters in one unit, at most 50
    int32_t elementsNoBreak; // nonzero: an element holding only one text is one line,
                             // and texts get neither indentation nor a line break
};

// A zero-filled temporary buffer (one element for a request of 0).
template <typename T> class Z {
public:
    explicit Z(size_t count) : size_(count != 0 ? count : 1), data_(new T[size_]()) {}
    ~Z() { delete[] data_; }
    Z(const Z &) = delete;
    Z &operator=(const Z &) = delete;
    operator T *() { return data_; }
    T *data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    T *data_;
};

// Extra state of a transform; owned by the caller.
class XMLTransformData {
public:
    virtual ~XMLTransformData() = default;
};

// A byte transform applied to a whole file when it is loaded and to the whole
// text when it is exported. The system has none of its own; callers may plug
// one in. Each operation writes at most outSize bytes and returns their number.
class XMLTransform {
public:
    virtual ~XMLTransform() = default;
    // Export direction: the document text into the bytes to store.
    virtual size_t Encode(const char *in, size_t inLength, int flags, char *out, size_t outSize,
                          XMLTransformData *data) = 0;
    // Load direction: the stored bytes into the document text.
    virtual size_t Decode(const char *in, size_t inLength, int flags, char *out, size_t outSize,
                          XMLTransformData *data) = 0;
};

// Where an export goes: an open file, a text buffer of `size` bytes to whose
// NUL-terminated text every piece is appended, or a growing string. A piece
// that cannot be written, or would not fit in the buffer with its
// terminator, marks the output failed and nothing more is written to it.
class XMLOutput {
public:
    explicit XMLOutput(FILE *file);
    XMLOutput(char *buffer, size_t size);
    explicit XMLOutput(std::string *text);

    void Write(const char *piece, size_t length);
    void Write(const std::string &piece) { Write(piece.data(), piece.size()); }
    bool Failed() const { return failed_; }
    // Memory buffer: puts the text back as it was before this output.
    void Rollback();

private:
    FILE *file_ = nullptr;
    char *buffer_ = nullptr;
    size_t size_ = 0;
    size_t start_ = 0;
    size_t length_ = 0;
    std::string *text_ = nullptr;
    bool failed_ = false;
};

// An attribute.
class XMLVariable {
public:
    XMLVariable(const char *name, const char *value, bool noEncode = false, bool temporal = false);
    ~XMLVariable();
    // Copy the stored texts, the owner and the temporal mark.
    XMLVariable(const XMLVariable &other);
    XMLVariable &operator=(const XMLVariable &other);
    // A new attribute from the decoded texts encoded again; no owner, not temporal.
    XMLVariable *Duplicate() const;
    void Clear(); // frees name and value

    void SetName(const char *name, bool noEncode = false); // trailing spaces are dropped
    void SetValue(const char *value, bool noEncode = false);
    const char *GetName() const { return name; }
    const char *GetValue() const { return value; }
    // With a buffer: the stored (noDecode) or decoded text copied into it and
    // its length; without: the stored length, which bounds the decoded one.
    size_t GetName(char *buffer, bool noDecode = false) const;
    size_t GetValue(char *buffer, bool noDecode = false) const;
    void SetValueInt(int32_t value);
    void SetValueInt64(int64_t value);
    void SetValueFloat(float value); // six decimals
    // The decoded value read as a decimal number; what follows it is ignored.
    int32_t GetValueInt() const;
    float GetValueFloat() const;
    XMLElement *GetOwnerElement() const { return owner; }
    XMLElement *SetOwnerElement(XMLElement *element); // returns the previous owner
    int IntegrityTest() const { return name != nullptr && value != nullptr; }
    size_t MemoryUsage() const;
    // 0 for a null other or equal stored name and value, else 1.
    int Compare(const XMLVariable *other) const;
    void SetTemporal(bool flag) { temporal = flag; }
    bool IsTemporal() const { return temporal; }
    void CompressMemory() {}
    void Copy() {}

private:
    char *name;
    char *value;
    XMLElement *owner;
    bool temporal;
};

// What a text, a comment and a CDATA section of an element share: the parent
// (null for a comment of the header), the owned text and the position, the
// number of the parent's child elements that come before the item.
class XMLTextItem {
public:
    void SetParent(XMLElement *element, int newPosition) {
        parent = element;
        position = newPosition;
    }
    int GetEP() const { return position; }
    int IntegrityTest() const { return text != nullptr; }
    size_t MemoryUsage() const;
    // 0 when this item has no text or both texts are equal, else 1.
    int Compare(const XMLTextItem *other) const;
    void CompressMemory() {}

protected:
    XMLTextItem(XMLElement *p, char *ownedText, int pos) : parent(p), text(ownedText), position(pos) {}
    ~XMLTextItem() { delete[] text; }
    // Copy parent, position and text.
    XMLTextItem(const XMLTextItem &other);
    XMLTextItem &operator=(const XMLTextItem &other);
    void replaceText(char *ownedText);

    XMLElement *parent;
    char *text;
    int32_t position;
};

// A run of text of an element, in stored form.
class XMLContent : public XMLTextItem {
public:
    XMLContent(XMLElement *parent, int position, const char *text, bool noEncode = false);
    void SetValue(const char *text, bool noEncode = false);
    size_t GetValue(char *buffer, bool noDecode = false) const;
    const char *GetContent() const { return text; }
    // Same parent and position; the text decoded and encoded again.
    XMLContent *Duplicate() const;
};

// A comment, kept unchanged. A comment of the header has its position 0
// before the root element and 1 after it.
class XMLComment : public XMLTextItem {
public:
    XMLComment(XMLElement *parent, int position, const char *text);
    void SetComment(const char *text);
    const char *GetComment() const { return text; }
    operator const char *() const { return text; }
    XMLComment *Duplicate() const;
};

// A CDATA section, kept unchanged.
class XMLCData : public XMLTextItem {
public:
    XMLCData(XMLElement *parent, int position, const char *text);
    void SetCData(const char *text);
    operator const char *() const { return text; }
    XMLCData *Duplicate() const;
};

// The XML declaration and the comments around the root element.
class XMLHeader {
public:
    explicit XMLHeader(const char *text);
    ~XMLHeader();
    // Deep copies: the text and every comment (without parent).
    XMLHeader(const XMLHeader &other);
    XMLHeader &operator=(const XMLHeader &other);
    XMLHeader *Duplicate() const { return new XMLHeader(*this); }
    void Clear(); // frees the text and the comments

    operator const char *() const { return text; }
    // Takes the comment over (no parent, the given position); returns the new count.
    uint32_t AddComment(XMLComment *comment, int position);
    XMLComment **GetComments() { return comments; }
    uint32_t GetCommentsNum() const { return commentCount; }
    // Deletes one comment (an index at or beyond the count changes nothing);
    // returns the new count.
    uint32_t RemoveComment(int index);
    void RemoveAllComments();
    // Grows the comment array once when fewer than n entries are free;
    // returns the number of free entries.
    uint32_t SpaceForComment(uint32_t n);
    // The text becomes the declaration naming this encoding.
    void SetEncoding(const char *name);
    int IntegrityTest() const;
    size_t MemoryUsage() const;
    void CompressMemory(); // the comment array shrinks to its count
    // 1 when the texts, the comment counts or a comment text differ; else 0.
    int Compare(const XMLHeader *other) const;
    // Part 0: the declaration, CR LF and the comments before the root; part 1:
    // the comments after it. Only the file and memory targets write.
    void Export(XMLOutput *destination, int part, int targetMode, XMLTransform *transform = nullptr,
                XMLTransformData *transformData = nullptr);

private:
    friend class XML;
    void setText(const char *begin, size_t length);

    uint32_t commentCapacity;
    char *text;
    uint32_t commentCount;
    XMLComment **comments;
};

// Orders two children or two attributes for sorting: negative, 0 or positive.
typedef int (*XMLElementCompare)(XMLElement *a, XMLElement *b);
typedef int (*XMLVariableCompare)(XMLVariable *a, XMLVariable *b);

// An element. It owns its name, attributes, texts, comments, CDATA sections
// and children, except the children it borrowed; deleting it deletes its
// subtree.
//
// Index-based operations with an index at or beyond the count, or negative,
// change nothing and return the count; removing an entry deletes it and moves
// the following ones down. A child can be moved out to a file in the current
// directory ("unloaded"), leaving its slot empty; the file is named from the
// element's index path and the child's index ("0-2.xmltmp" for child 2 of
// the root's first child). Operations that change the indexes reload the
// unloaded children below the slots they move first, so that every file keeps
// its name; the files of empty slots go with the element when it is deleted.
class XMLElement {
public:
    // Type 1 keeps `text` whole as the name; any other type reads the name and
    // the attributes from element text ("<name a=\"v\">"). The element is not
    // added to the parent.
    XMLElement(XMLElement *parent, const char *text, int type = 0, bool temporal = false);
    ~XMLElement();
    XMLElement(const XMLElement &) = delete;
    XMLElement &operator=(const XMLElement &) = delete;

    // Replaces name, attributes, children and comments from element text.
    void Reparse(const char *text, int type = 0);

    // Each returns the new count of its array.
    uint32_t AddElement(XMLElement *element); // becomes the element's parent
    uint32_t AddElement(const char *text);    // a new child from element text
    uint32_t AddContent(XMLContent *content, int position);
    uint32_t AddContent(const char *text, int position); // the text is encoded
    uint32_t AddComment(XMLComment *comment, int position);
    uint32_t AddComment(const char *text, int position);
    uint32_t AddCData(XMLCData *cdata, int position);
    uint32_t AddCData(const char *text, int position);
    uint32_t AddVariable(XMLVariable *variable);                // becomes its owner
    uint32_t AddVariable(const char *name, const char *value); // both encoded

    // Inserts before the child at index and becomes the element's parent;
    // returns index, or appends and returns the new count.
    uint32_t InsertElement(int index, XMLElement *element);
    // Takes child `from` out and inserts it at `to` of the shortened list.
    uint32_t MoveElement(int from, int to);
    // Deletes the child (an unloaded one: its file; a borrowed one is only
    // taken out); returns the new count.
    uint32_t RemoveElement(int index);
    // Takes the child out (reloaded first when unloaded) and hands it over
    // in *out, without parent unless it was borrowed; returns the new count.
    // *out is null when nothing was taken.
    uint32_t RemoveElementAndKeep(int index, XMLElement **out);
    void RemoveAllElements();
    // Inserts an element that stays someone else's: this element never
    // deletes it and does not become its parent. Returns as InsertElement.
    uint32_t BorrowElement(XMLElement *element, int index);
    // Takes every borrowed child still here out; returns the number of slots.
    uint32_t ReleaseBorrowedElements();

    uint32_t RemoveVariable(int index);
    uint32_t RemoveVariableAndKeep(int index, XMLVariable **out); // *out without owner
    void RemoveAllVariables();
    uint32_t RemoveComment(int index);
    void RemoveAllComments();
    uint32_t RemoveCData(int index);
    void RemoveAllCDatas();
    uint32_t RemoveContent(int index);
    void RemoveAllContents();

    // Grow an array once by its step when fewer than n entries are free;
    // return the number of free entries.
    uint32_t SpaceForElement(uint32_t n);
    uint32_t SpaceForVariable(uint32_t n);
    uint32_t SpaceForComment(uint32_t n);
    uint32_t SpaceForCData(uint32_t n);
    uint32_t SpaceForContent(uint32_t n);

    XMLElement **GetChildren() { return children; }
    uint32_t GetChildrenNum() const { return childCount; }
    XMLElement *operator[](int index) {
        return index >= 0 && static_cast<uint32_t>(index) < childCount ? children[index] : nullptr;
    }
    XMLVariable **GetVariables() { return variables; }
    uint32_t GetVariableNum() const { return variableCount; }
    XMLComment **GetComments() { return comments; }
    uint32_t GetCommentsNum() const { return commentCount; }
    XMLContent **GetContents() { return contents; }
    uint32_t GetContentsNum() const { return contentCount; }
    XMLCData **GetCDatas() { return cdatas; }
    uint32_t GetCDatasNum() const { return cdataCount; }
    XMLElement *GetParent() const { return parent; }
    void SetParent(XMLElement *element) { parent = element; }
    int GetType() const { return type; }
    uint32_t GetDeep() const; // the number of ancestors
    void SetElementParam(uint64_t value) { param = value; }
    uint64_t GetElementParam() const { return param; }
    void SetTemporal(bool flag) { temporal = flag; }
    bool IsTemporal() const { return temporal; }

    const char *GetElementName() const { return name; }
    size_t GetElementName(char *buffer, bool noDecode = false) const;
    void SetElementName(const char *name); // stored encoded
    // The section path ("a\b": the names below the root joined by
    // backslashes), stored or decoded, and its length; 0 for an element
    // without parent, the buffer left alone. Without a buffer only the length.
    size_t GetElementFullName(char *buffer, bool noDecode = false) const;
    // Follows a section path from this element; "" gives this element.
    XMLElement *GetElementInSection(const char *path);
    // Appends the index path ("0-2-": each level's index and '-') to the
    // text in the buffer and returns the buffer's length; without a buffer
    // returns the path's length + 1.
    size_t GetElementUniqueString(char *buffer) const;

    // The first child whose decoded name equals `name` (case counts): its
    // index or -1, or the child itself; with `create`, a missing child is
    // built from createText (or name) and appended.
    int FindElement(const char *name) const;
    XMLElement *FindElementZ(const char *name, bool create = false, const char *createText = nullptr,
                             bool temporal = false);
    // This very element among the children: its index or -1; itself or null.
    int FindElement(const XMLElement *element) const;
    XMLElement *FindElementZ(XMLElement *element);
    int FindVariable(const char *name) const; // by decoded name
    XMLVariable *FindVariableZ(const char *name, bool create = false, const char *value = nullptr,
                               bool temporal = false);
    int FindVariable(const XMLVariable *variable) const;
    XMLVariable *FindVariableZ(XMLVariable *variable);

    // Delete the temporal children (attributes), and with deep those of the
    // remaining children too; return the number deleted.
    uint32_t RemoveTemporalElements(bool deep);
    uint32_t RemoveTemporalVariables(bool deep);

    // A deep copy (unloaded children reloaded first) with the given parent,
    // not added to it.
    XMLElement *Duplicate(XMLElement *parent);
    // Merges other's attributes and children by name: missing ones are
    // copied, existing attribute values replaced only with updateValues.
    int UpdateElement(XMLElement *other, int updateValues);
    int Compare(const XMLElement *other) const; // 0 equal (or null other), 1 different
    size_t MemoryUsage() const;                  // an estimate in bytes
    void CompressMemory();                       // comment, attribute and child arrays
    int IntegrityTest() const;
    // Null compare: by decoded name in byte order. Empty slots compare equal
    // to anything. The sort is stable.
    void SortElements(XMLElementCompare compare);
    void SortVariables(XMLVariableCompare compare);

    // 1 unloaded (or the slot was empty); 0 when the file exists or cannot be
    // written, or the child is borrowed: it stays in memory.
    int UnloadElement(int index);
    // 1 reloaded (or the slot was not empty); 0 when the file is missing or
    // holds no whole element: the slot stays empty and the file stays.
    int ReloadElement(int index);
    int ReloadAllElements(); // returns 0
    int DeleteUnloadedElementFile(int index); // the result of remove()

    // Copies the format into this element and its whole subtree (an
    // indentCount above 50 becomes 50); null applies only the limit.
    void SetExportFormatting(const XMLEXPORTFORMAT *format);
    // The header's part 0, this element and the header's part 1.
    void Export(XMLOutput *destination, int showAll, int saveMode, int targetMode,
                XMLHeader *header = nullptr, XMLTransform *transform = nullptr,
                XMLTransformData *transformData = nullptr);
    // Writes one element and its subtree at the given depth.
    static void printc(XMLOutput *destination, XMLElement *element, int depth, int showAll,
                       int saveMode, int targetMode);

    // Descendants down to `depth` levels (0xFFFFFFFF: all) in post-order,
    // empty slots skipped; the list, when given, must hold GetAllChildrenNum.
    uint32_t GetAllChildren(XMLElement **list, uint32_t depth);
    uint32_t GetAllChildrenNum(uint32_t depth);
    // The descendants that meet every condition ("key op value ..."); the
    // results, when given, must hold GetAllChildrenNum(depth).
    uint32_t XMLQuery(const char *expression, XMLElement **results, uint32_t depth);

    void Write16String(FILE *, const char *) {}
    void Copy() {}

private:
    friend class XML;
    friend class XMLHelper;
    struct Borrowed {
        uint32_t flag; // still lent to this element
        XMLElement *element;
    };
    void appendVariable(XMLVariable *variable);
    void deleteChildren();
    void deleteVariables();
    void deleteComments();
    void insertSlot(uint32_t index, XMLElement *element);
    XMLElement *takeSlot(uint32_t index);
    bool unborrow(const XMLElement *element);
    bool reloadFrom(uint32_t first);
    std::string indexPath() const;
    std::string unloadFileName(uint32_t index) const;
    std::string fullName(bool noDecode) const;

    uint64_t param;
    char *name;
    int32_t type;
    XMLElement *parent;
    XMLElement **children;
    XMLVariable **variables;
    XMLComment **comments;
    XMLContent **contents;
    XMLCData **cdatas;
    uint32_t childCount;
    uint32_t variableCount;
    uint32_t commentCount;
    uint32_t contentCount;
    uint32_t cdataCount;
    bool temporal;
    Borrowed *borrowed;
    uint32_t borrowedCapacity;
    uint32_t borrowedCount;
    uint32_t childCapacity;
    uint32_t variableCapacity;
    uint32_t commentCapacity;
    uint32_t contentCapacity;
    uint32_t cdataCapacity;
    XMLEXPORTFORMAT exportFormat;
};

struct XML_VERSION_INFO {
    int32_t major;
    int32_t minor;
    char date[11];
};

// A document: its header and its root element.
class XML {
public:
    // Load modes.
    enum { FROM_FILE = 0, FROM_TEXT = 1 };

    XML(const char *source = nullptr, int mode = FROM_FILE, XMLTransform *transform = nullptr,
        XMLTransformData *transformData = nullptr);
    ~XML();
    // Deep copies of the other's header and root; status 0, no file name,
    // not saved on close.
    XML(const XML &other);
    XML &operator=(const XML &other);
    // Forgets header and root without freeing them (their new owner took
    // them); the file name is freed.
    void Init();

    // Replaces the document by the one parsed from a file (mode 0) or a text
    // (mode 1). A file that cannot be read, an empty text and any other mode
    // give the default document (an empty root "root"). Always returns 1; the
    // parse status tells how it went.
    int Load(const char *source, int mode = FROM_FILE, XMLTransform *transform = nullptr,
             XMLTransformData *transformData = nullptr);
    int LoadText(const char *text) { return Load(text, FROM_TEXT); }
    int LoadText(const wchar_t *) { return 0; }
    int PartialLoad(const char *, const char *) { return 0; }
    int PartialElement(const char *, const char *) { return 0; }
    int Paste() { return 0; }
    void Lock(bool) {}
    // The whole of a regular file, NUL-terminated; null when it cannot be read.
    static std::unique_ptr<Z<char>> ReadToZ(const char *file, XMLTransform *transform = nullptr,
                                            XMLTransformData *transformData = nullptr);

    // 0 parsed; 1 no XML declaration or no element; 2 a close tag is missing
    // or the elements nest deeper than 256.
    int ParseStatus(int *aux = nullptr) const;
    int IntegrityTest() const;
    XMLElement *GetRootElement() const { return root; }
    XMLHeader *GetHeader() const { return header; }
    const char *GetFileName() const { return fileName; }
    // Deletes the current root and takes the element as root.
    void SetRootElement(XMLElement *element);
    // Hands the root over and puts an empty element "root" in its place.
    XMLElement *RemoveRootElementAndKeep();
    // Deletes the current header and takes the given one.
    void SetHeader(XMLHeader *header);
    // 1 when the headers or the roots differ; 0 when they do not, and for a
    // null other or a document without root or header.
    int Compare(const XML *other) const;
    size_t MemoryUsage() const;
    void CompressMemory();
    // Deletes the root's temporal children and grandchildren and the
    // temporal attributes of the root and its children; returns how many.
    uint32_t RemoveTemporalElements();
    void SaveOnClose(bool flag) { saveOnClose = flag; }
    void SetUnicode(bool flag) { unicode = flag; }

    void SetExportFormatting(const XMLEXPORTFORMAT *format);
    // Saves to a file (target 0; a null name means the file the document was
    // loaded from). Answers 1 only when every write, the flush, the sync and
    // the close succeeded; 0 otherwise, for a document without root and for
    // targets 1 (no buffer here), 2 and 3.
    int Save(const char *file = nullptr, int saveMode = XML_SAVE_STORED, int targetMode = XML_TARGET_FILE,
             XMLTransform *transform = nullptr, XMLTransformData *transformData = nullptr);
    // Target 1: appends the document to the NUL-terminated text in a buffer of
    // bufferSize bytes. Answers 0, the buffer unchanged, when it would not fit.
    int Save(char *buffer, size_t bufferSize, int saveMode, int targetMode, XMLTransform *transform,
             XMLTransformData *transformData);
    // The root with all its children, between the header's two parts.
    void Export(XMLOutput *destination, int saveMode, int targetMode, XMLHeader *header,
                XMLTransform *transform = nullptr, XMLTransformData *transformData = nullptr);

    // Frees the tree (saving it first to its file when save-on-close is set).
    void Clear();

    // Section paths ("a\b", "" for the root) address elements below the
    // root; names are compared as given with the decoded names.
    //
    // The attribute's decoded value and its length (0 when the element or
    // the attribute is missing); the value is copied, terminated, only when
    // it has at most max characters, so the buffer needs max + 1 bytes.
    size_t XMLGetValue(const char *section, const char *name, char *buffer, size_t max);
    // Stores an attribute (encoded), creating the missing elements of the
    // path; a null value removes the attribute, a null name the element.
    // A removal creates nothing; the root is never removed.
    void XMLSetValue(const char *section, const char *name, const char *value);
    // The query below the element at the section path.
    uint32_t XMLQuery(const char *section, const char *expression, XMLElement **results, uint32_t depth);

    // One query condition: a quoted value is a wildcard pattern for "==" and
    // "!=" (case ignored), an unquoted one a number for == != >= <= < >;
    // other operators hold. Answers 1 or 0.
    static int TestMatch(const char *text, const char *op, const char *value);
    // Wildcard match ('*' any run, '?' one character): 1 match, 0 no match,
    // -1 the text ended before the pattern.
    static int DoMatch(const char *text, const char *pattern, bool caseSensitive);
    static int VMatching(const char *text, const char *pattern, bool caseSensitive);
    static void Version(XML_VERSION_INFO *info);

    // Lengths exclude the terminator. Without an output buffer only the
    // length is computed; the decoder then answers the length of the text,
    // which bounds the decoded length.
    static size_t XMLEncode(const char *text, char *out);
    static size_t XMLDecode(const char *text, char *out);

private:
    void makeDefault();
    void dropFileName();
    void copyFrom(const XML &other);

    int32_t parseStatus;
    int32_t parseStatusAux;
    char *fileName;
    bool unicode;
    XMLHeader *header;
    XMLElement *root;
    bool saveOnClose;
};

// Parse helpers.
class XMLHelper {
public:
    // Parses the NUL-terminated text (from its first markup) into elements
    // below parent; at the top level (no parent) returns the root element and
    // puts comments into the header. `end`, when given, receives the end of
    // the text. Sets *status to 2 when a close tag is missing.
    static XMLElement *ParseElementTree(XMLHeader *header, XMLElement *parent, const char *text,
                                        const char **end, int *status);
    // From an element's '<': the position after the '>' of the close tag that
    // balances it (close tags are counted, not matched by name), or null.
    static const char *FindXMLClose(const char *text);
    // Keeps the text, trimmed of surrounding white space, as a content of the
    // element at the position; white space alone is dropped.
    static void AddBlankVariable(XMLElement *element, const char *text, int position);
    // base to the power exponent (base for exponents below 2, 1 for 0),
    // wrapping around like unsigned arithmetic.
    static int64_t pow(int64_t base, int64_t exponent);

private:
    friend class XML;
    struct Close {
        const char *lt;  // the close tag's '<'
        const char *end; // after its '>'
    };
    static bool findClose(const char *lt, const char *end, Close *close);
    static void addBlank(XMLElement *element, const char *begin, const char *end, int position);
    static XMLElement *parseLevel(XMLHeader *header, XMLElement *parent, const char *text,
                                  const char *end, int *status, int depth);
};

// Attribute values by section path with or without a file: with a document
// the functions work on it; without, the file is loaded into a temporary
// document (a missing file as the empty default document). The setters then
// save it back to that file and answer 0 when that failed or was not done (a
// file that is no readable XML file, with a missing close tag or without a
// declaration is never written).

// The value as XMLGetValue gives it; when that is 0, the default cut to max
// characters, and the default's length.
size_t XMLGetString(const char *section, const char *name, const char *defaultValue, char *buffer, size_t max,
                    const char *file, XML *document = nullptr);
// The value read as a number; the default when it is missing, empty or too
// long (99 and 29 characters).
int32_t XMLGetInt(const char *section, const char *name, int32_t defaultValue, const char *file,
                  XML *document = nullptr);
float XMLGetFloat(const char *section, const char *name, float defaultValue, const char *file,
                  XML *document = nullptr);
int XMLSetString(const char *section, const char *name, const char *value, const char *file,
                 XML *document = nullptr);
int XMLSetInt(const char *section, const char *name, int32_t value, const char *file, XML *document = nullptr);
int XMLSetFloat(const char *section, const char *name, float value, const char *file, XML *document = nullptr);
// The decoded names of the element's children (values of its attributes),
// each in a new text that the caller frees with delete[]; at most max are
// stored. Answers the number stored, or with null arrays the number there is.
uint32_t XMLGetAllItems(const char *section, char **names, uint32_t max, const char *file);
uint32_t XMLGetAllVariables(const char *section, char **names, char **values, uint32_t max, const char *file);
// Renames the element at the section path; 0 when it is missing.
int XMLRenameElement(const char *section, const char *newName, const char *file, XML *document = nullptr);
