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
    XMLVariable(const XMLVariable &) = delete;
    XMLVariable &operator=(const XMLVariable &) = delete;

    void SetName(const char *name, bool noEncode = false); // trailing spaces are dropped
    void SetValue(const char *value, bool noEncode = false);
    const char *GetName() const { return name; }
    const char *GetValue() const { return value; }
    // With a buffer: the stored (noDecode) or decoded text copied into it and
    // its length; without: the stored length, which bounds the decoded one.
    size_t GetName(char *buffer, bool noDecode = false) const;
    size_t GetValue(char *buffer, bool noDecode = false) const;
    XMLElement *GetOwnerElement() const { return owner; }
    XMLElement *SetOwnerElement(XMLElement *element);
    int IntegrityTest() const { return name != nullptr && value != nullptr; }
    void SetTemporal(bool flag) { temporal = flag; }
    bool IsTemporal() const { return temporal; }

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
    XMLTextItem(const XMLTextItem &) = delete;
    XMLTextItem &operator=(const XMLTextItem &) = delete;

    void SetParent(XMLElement *element, int newPosition) {
        parent = element;
        position = newPosition;
    }
    int GetEP() const { return position; }
    int IntegrityTest() const { return text != nullptr; }

protected:
    XMLTextItem(XMLElement *p, char *ownedText, int pos) : parent(p), text(ownedText), position(pos) {}
    ~XMLTextItem() { delete[] text; }

    XMLElement *parent;
    char *text;
    int32_t position;
};

// A run of text of an element, in stored form.
class XMLContent : public XMLTextItem {
public:
    XMLContent(XMLElement *parent, int position, const char *text, bool noEncode = false);
    size_t GetValue(char *buffer, bool noDecode = false) const;
    const char *GetContent() const { return text; }
};

// A comment, kept unchanged. A comment of the header has its position 0
// before the root element and 1 after it.
class XMLComment : public XMLTextItem {
public:
    XMLComment(XMLElement *parent, int position, const char *text);
    const char *GetComment() const { return text; }
    operator const char *() const { return text; }
};

// A CDATA section, kept unchanged.
class XMLCData : public XMLTextItem {
public:
    XMLCData(XMLElement *parent, int position, const char *text);
    operator const char *() const { return text; }
};

// The XML declaration and the comments around the root element.
class XMLHeader {
public:
    explicit XMLHeader(const char *text);
    ~XMLHeader();
    XMLHeader(const XMLHeader &) = delete;
    XMLHeader &operator=(const XMLHeader &) = delete;

    operator const char *() const { return text; }
    // Takes the comment over (no parent, the given position); returns the new count.
    uint32_t AddComment(XMLComment *comment, int position);
    XMLComment **GetComments() { return comments; }
    uint32_t GetCommentsNum() const { return commentCount; }
    // The text becomes the declaration naming this encoding.
    void SetEncoding(const char *name);
    int IntegrityTest() const;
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

// An element. It owns its name, attributes, texts, comments, CDATA sections
// and children; deleting it deletes its subtree.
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

    XMLElement **GetChildren() { return children; }
    uint32_t GetChildrenNum() const { return childCount; }
    XMLVariable **GetVariables() { return variables; }
    uint32_t GetVariableNum() const { return variableCount; }
    XMLComment **GetComments() { return comments; }
    uint32_t GetCommentsNum() const { return commentCount; }
    XMLContent **GetContents() { return contents; }
    uint32_t GetContentsNum() const { return contentCount; }
    XMLCData **GetCDatas() { return cdatas; }
    uint32_t GetCDatasNum() const { return cdataCount; }
    XMLElement *GetParent() const { return parent; }
    int GetType() const { return type; }
    void SetElementParam(uint64_t value) { param = value; }
    uint64_t GetElementParam() const { return param; }
    void SetTemporal(bool flag) { temporal = flag; }
    bool IsTemporal() const { return temporal; }

    const char *GetElementName() const { return name; }
    size_t GetElementName(char *buffer, bool noDecode = false) const;

    // The first child whose decoded name equals `name` (case counts): its
    // index or -1, or the child itself; with `create`, a missing child is
    // built from createText (or name) and appended.
    int FindElement(const char *name) const;
    XMLElement *FindElementZ(const char *name, bool create = false, const char *createText = nullptr,
                             bool temporal = false);

    int IntegrityTest() const;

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

private:
    friend class XMLHelper;
    void appendVariable(XMLVariable *variable);
    void deleteChildren();
    void deleteVariables();
    void deleteComments();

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
    uint32_t childCapacity;
    uint32_t variableCapacity;
    uint32_t commentCapacity;
    uint32_t contentCapacity;
    uint32_t cdataCapacity;
    XMLEXPORTFORMAT exportFormat;
};

// A document: its header and its root element.
class XML {
public:
    // Load modes.
    enum { FROM_FILE = 0, FROM_TEXT = 1 };

    XML(const char *source = nullptr, int mode = FROM_FILE, XMLTransform *transform = nullptr,
        XMLTransformData *transformData = nullptr);
    ~XML();
    XML(const XML &) = delete;
    XML &operator=(const XML &) = delete;

    // Replaces the document by the one parsed from a file (mode 0) or a text
    // (mode 1). A file that cannot be read, an empty text and any other mode
    // give the default document (an empty root "root"). Always returns 1; the
    // parse status tells how it went.
    int Load(const char *source, int mode = FROM_FILE, XMLTransform *transform = nullptr,
             XMLTransformData *transformData = nullptr);
    int LoadText(const char *text) { return Load(text, FROM_TEXT); }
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

    // Lengths exclude the terminator. Without an output buffer only the
    // length is computed; the decoder then answers the length of the text,
    // which bounds the decoded length.
    static size_t XMLEncode(const char *text, char *out);
    static size_t XMLDecode(const char *text, char *out);

private:
    void makeDefault();
    void dropFileName();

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
