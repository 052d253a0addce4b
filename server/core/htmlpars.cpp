#include "server/core/htmlpars.h"

#include "common/stringcmp.h"
#include "common/urldecod.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/dataserver/dataserv.h"

#include <cstring>

namespace {

constexpr size_t kWordSize = 128;  // form names and values, tag words, the rest of a tag
constexpr size_t kNameSize = 256;  // marker and field names: at most 255 characters
constexpr size_t kValueSize = 256; // the data server's values: at most 255 characters

// Input types of a tag's "type=" value.
enum InputType {
    kTypeNone = 0,
    kTypeText = 1,
    kTypeRadio = 2,
    kTypeCheckbox = 3,
    kTypeSubmit = 4,
    kTypeReset = 5,
    kTypePassword = 6,
    kTypeHidden = 7,
    kTypeFile = 10,
};

// Tag states: outside a tag (or behind the name of a tag other than input),
// reading a tag name, inside an input tag.
enum TagState { kOutside = 0, kTagName = 1, kInputTag = 2 };

struct TypeRow {
    const char *name;
    int type;
};
// The types that end the tag state: their fields get no value.
const TypeRow kClosingTypes[] = {
    {"hidden", kTypeHidden},     {"radio", kTypeRadio}, {"checkbox", kTypeCheckbox}, {"submit", kTypeSubmit},
    {"reset", kTypeReset},       {"password", kTypePassword}, {"file", kTypeFile},   {"image", kTypeFile},
};

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isLineSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
int lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// A text of at most N - 1 characters; more are dropped.
template <size_t N> struct Text {
    char text[N];
    size_t length = 0;
    Text() { text[0] = '\0'; }
    void add(int c) {
        if (length + 1 >= N) return;
        text[length++] = static_cast<char>(c);
        text[length] = '\0';
    }
    void clear() {
        length = 0;
        text[0] = '\0';
    }
    bool is(const char *other) const { return std::strcmp(text, other) == 0; }
};

// --- Form pairs -------------------------------------------------------------------

// One name=value pair after the other, separated by '&': a name reaching 127
// characters or a text ending before its '=' ends the walk; values are cut
// at 127 characters. The data server converts a value in place within 256
// bytes, so its buffer is that large although it holds at most 127.
void writeFormPairs(const char *parameters) {
    const char *p = parameters;
    for (;;) {
        Text<kWordSize> name;
        for (; *p != '='; ++p) {
            if (*p == '\0') return;
            name.add(static_cast<unsigned char>(*p));
            if (name.length >= kWordSize - 1) return;
        }
        ++p;
        char value[kValueSize];
        size_t length = 0;
        for (; *p != '&' && *p != '\0'; ++p)
            if (length < kWordSize - 1) value[length++] = *p;
        value[length] = '\0';
        if (!stringicmp(name.text, "submit")) {
            for (char *c = value; *c != '\0'; ++c)
                if (*c == '+') *c = ' ';
            URL_decode(name.text);
            URL_decode(value);
            // Values never reach the log: the pair may carry a password.
            if (VARN_getDebugLevel() > 2) log_append(0, "cgiSendHtmlFile form field [%s]\n", name.text);
            DS_writeVal(name.text, value);
        }
        if (*p == '\0') return;
        ++p;
    }
}

// --- The template engine -------------------------------------------------------------

class Template {
  public:
    Template(HttpRequestCtx *ctx, int handle) : ctx_(ctx), handle_(handle) {}

    // Streams the file to its end.
    void run() {
        for (int c = next(); c >= 0; c = next()) {
            const bool goesOn = tagState_ == kOutside && c == '%' && inputType_ != kTypeHidden ? percent() : plain(c);
            if (!goesOn) return;
        }
    }

  private:
    int next() { return RA_fileGetc(handle_); }
    void put(int c) { http_writeChar(ctx_, c); }
    void put(const char *text, size_t length) { http_writeBytes(ctx_, text, static_cast<int>(length)); }

    void resetTag() {
        tagState_ = kOutside;
        inputType_ = kTypeNone;
        word_.clear();
    }

    // The value of a variable: whatever the data server left in the buffer,
    // its "[name] not found!" included.
    void readValue(const char *name, char (&value)[kValueSize]) {
        value[0] = '\0';
        DS_readVal(name, value);
        value[kValueSize - 1] = '\0';
    }

    // A '%' outside a tag: a marker when another '%' follows. False at the
    // end of the file.
    bool percent() {
        const int d = next();
        if (d < 0) {
            put('%');
            return false;
        }
        if (d != '%') {
            put('%');
            put(d);
            tagState_ = kOutside;
            return true;
        }
        Text<kNameSize> name;
        for (int c = next();; c = next()) {
            if (c < 0) {
                put(name.text, name.length);
                return false;
            }
            if (c == '%' || isLineSpace(c)) break;
            name.add(c);
        }
        char value[kValueSize];
        readValue(name.text, value);
        // Raw: pages use markers to emit markup.
        put(value, std::strlen(value));
        return true;
    }

    // Any other byte: written, then the tag state follows it.
    bool plain(int c) {
        put(c);
        if (isLineSpace(c)) {
            if (tagState_ == kTagName) tagState_ = word_.is("input") ? kInputTag : kOutside;
            word_.clear();
        } else if (tagState_ != kOutside) {
            word_.add(lower(c));
        }
        if (c == '>') {
            resetTag();
        } else if (c == '<') {
            tagState_ = kTagName;
            word_.clear();
        } else if (c == '=' && tagState_ != kOutside) {
            const bool type = tagState_ == kInputTag && word_.is("type=");
            const bool name = tagState_ == kInputTag && word_.is("name=");
            word_.clear();
            if (type) return typeValue();
            if (name) return fieldName();
        }
        return true;
    }

    // Copies bytes up to the first that `starts` accepts, which is returned;
    // -1 at the end of the file.
    template <class Starts> int copyUntil(Starts starts) {
        for (int c = next(); c >= 0; c = next()) {
            if (starts(c)) return c;
            put(c);
        }
        return -1;
    }

    // The value of "type=": its letters in lower case and the byte that ends
    // them are written. False at the end of the file.
    bool typeValue() {
        int c = copyUntil(isLetter);
        Text<kWordSize> type;
        for (; c >= 0 && isLetter(c); c = next()) type.add(lower(c));
        if (c < 0) return false;
        put(type.text, type.length);
        put(c);
        inputType_ = type.is("text") ? kTypeText : kTypeNone;
        for (const TypeRow &row : kClosingTypes) {
            if (type.is(row.name)) {
                inputType_ = row.type;
                tagState_ = kOutside;
            }
        }
        // An unquoted value may end the tag.
        if (c == '>') resetTag();
        return true;
    }

    // The value of "name=" in an input tag: the name without its '%'
    // characters is written with its ending byte, and the VALUE attribute
    // goes in front of the tag's '>' when the rest of the tag is at most 127
    // bytes. False at the end of the file.
    bool fieldName() {
        int c = copyUntil([](int b) { return isLetter(b) || b == '%'; });
        Text<kNameSize> name;
        for (; c >= 0 && c != ' ' && c != '"' && c != '\t' && c != '\n' && c != '\r'; c = next())
            if (c != '%') name.add(c);
        if (c < 0) return false;
        put(name.text, name.length);
        put(c);
        char value[kValueSize];
        readValue(name.text, value);
        char rest[kWordSize];
        size_t length = 0;
        bool ended = false;
        while (length < kWordSize - 1) {
            const int b = next();
            if (b < 0) {
                ended = true;
                break;
            }
            rest[length++] = static_cast<char>(b);
            if (b == '>') break;
        }
        resetTag();
        if (length > 0 && rest[length - 1] == '>') {
            put(rest, length - 1);
            streamOutValue(value);
            return true;
        }
        put(rest, length);
        return !ended;
    }

    // ` VALUE="value">`, the value escaped for a quoted attribute.
    void streamOutValue(const char *value) {
        http_writeString(ctx_, " VALUE=\"");
        const char *run = value;
        for (const char *p = value; *p != '\0'; ++p) {
            const char *entity = *p == '&'   ? "&amp;"
                                 : *p == '"' ? "&quot;"
                                 : *p == '<' ? "&lt;"
                                 : *p == '>' ? "&gt;"
                                             : nullptr;
            if (entity == nullptr) continue;
            put(run, static_cast<size_t>(p - run));
            http_writeString(ctx_, entity);
            run = p + 1;
        }
        http_writeString(ctx_, run);
        http_writeString(ctx_, "\">");
    }

    HttpRequestCtx *ctx_;
    int handle_;
    int tagState_ = kOutside;
    int inputType_ = kTypeNone;
    Text<kWordSize> word_; // the word since the last blank, in lower case
};

// The text after the last '/' or '\'.
const char *lastSegment(const char *name) {
    const char *segment = name;
    for (const char *p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') segment = p + 1;
    return segment;
}

} // namespace

int cgiSendHtmlFile(HttpRequestCtx *ctx, const char *name, const char *parameters) {
    if (ctx == nullptr || name == nullptr) return 0;
    if (parameters != nullptr) {
        writeFormPairs(parameters);
        // The pairs wrote the service password: the page is not sent.
        if (DS_CheckPassword() == 1) return 1;
    }
    const int handle = RA_fileOpen(lastSegment(name), "r");
    if (handle < 0) {
        http_writeln(ctx, "HTTP/1.1 404 Not Found");
        http_writeContentLength(ctx, 0);
        http_writeln(ctx, nullptr);
        return 0;
    }
    writeHTTPHeader4HtmlContent(ctx);
    Template(ctx, handle).run();
    RA_fileClose(handle);
    return 0;
}

void streamOut(HttpRequestCtx *ctx, const char *text) { http_writeString(ctx, text); }
