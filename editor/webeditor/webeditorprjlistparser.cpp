/*
 * Reads and writes the list of projects as XML, and supplies the PRJ_ reading and writing
 * functions that the project configuration uses as well. PRJ_parse feeds a file byte by byte to
 * the UXML scanner and passes tags and content on to the caller's PrjFileReader. For the project
 * list these are listOpen, listContent and listClose, which step a ListReader through the nested
 * elements and add a project when its element closes. Writing starts with PRJ_open, goes through
 * the put functions and has to end with PRJ_commit.
 */
#include "editor/webeditor/webeditorprjlistparser.h"

#include "common/services.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include "common/stringcmp.h"
#include "common/uxmlpars.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kGenerator[] = "TravenixDORer_OvuDerari";

// The first failed write clears the flag for good: later puts do nothing and PRJ_commit discards
// the file, so callers need not check each put.
void put(PrjFileWriter *writer, const char *text) {
    if (writer->written && std::fputs(text, writer->file) < 0) writer->written = false;
}

void putTabs(PrjFileWriter *writer, int tabs) {
    for (int i = 0; i < tabs; ++i) put(writer, "\t");
}

// Escapes text for element content, where quotes can stay as they are. Bytes above 127 pass
// through unchanged, which keeps UTF-8 intact.
void putEscaped(PrjFileWriter *writer, const char *text) {
    char piece[2] = {0, 0};
    for (const char *p = text; *p != '\0'; ++p) {
        // A blank or control character at the very start becomes a decimal reference, a space for
        // instance number 32; later ones are written plainly. Without the cast, UTF-8 bytes would
        // be negative where char is signed and count as control characters.
        if (p == text && static_cast<unsigned char>(*p) <= ' ') {
            char reference[8];
            std::snprintf(reference, sizeof reference, "&#%d;", *p);
            put(writer, reference);
            continue;
        }
        switch (*p) {
        case '&': put(writer, "&amp;"); break;
        case '<': put(writer, "&lt;"); break;
        case '>': put(writer, "&gt;"); break;
        default:
            piece[0] = *p;
            put(writer, piece);
        }
    }
}

// The scanner's input: the UTF-8 mark and an outer element of our own
// (the scanner hands the first tag to nobody), then the file.
constexpr char kLead[] = "\xEF\xBB\xBF<projectfile>";

// Reaches the scanner's callbacks as userData; lead counts the bytes of kLead already delivered.
struct ScanInput {
    FILE *file;
    size_t lead;
    const PrjFileReader *reader;
};

// Delivers the 16 bytes of kLead without their terminating zero, then the file up to EOF. The cast
// keeps 0xEF at 239, the way fgetc returns file bytes, instead of a negative number.
int readByte(UxmlContext *context) {
    auto *input = static_cast<ScanInput *>(context->userData);
    if (input->lead < sizeof kLead - 1) return static_cast<unsigned char>(kLead[input->lead++]);
    return std::fgetc(input->file);
}

// This and the next two functions adapt the scanner's callbacks to the reader's, which return
// nothing; the result is a fixed 0, so a reader cannot report an error through the scan.
int onOpenTag(UxmlContext *context, const char *tag) {
    const auto *input = static_cast<ScanInput *>(context->userData);
    input->reader->onOpen(input->reader->state, tag);
    return 0;
}

int onCloseTag(UxmlContext *context, const char *tag) {
    const auto *input = static_cast<ScanInput *>(context->userData);
    input->reader->onClose(input->reader->state, tag);
    return 0;
}

int onContent(UxmlContext *context, const char *text) {
    const auto *input = static_cast<ScanInput *>(context->userData);
    input->reader->onContent(input->reader->state, text);
    return 0;
}

// --- The project list's reader ---------------------------------------------------------------
enum class ListState { Start, List, Version, Projects, Project, Name, Descriptor };

// Collects one project at a time; name and descriptor may come in either order because nothing is
// added before the project closes.
struct ListReader {
    ListState state;
    int32_t version;
    char name[256];
    char descriptor[256];
};

// Called as each project opens, so one without a descriptor does not inherit the previous
// project's.
void clearProject(ListReader *r) {
    r->name[0] = '\0';
    r->descriptor[0] = '\0';
}

// The outer WEBEDITOR_PRJLISTCFG element matches nothing in Start and is passed over; reading
// begins at webeditorprjs.
void listOpen(void *state, const char *tag) {
    auto *r = static_cast<ListReader *>(state);
    const std::string t = tag;
    switch (r->state) {
    case ListState::Start:
        if (t == "webeditorprjs") {
            r->state = ListState::List;
            r->version = 0;
            clearProject(r);
        }
        break;
    case ListState::List:
        if (t == "version") r->state = ListState::Version;
        if (t == "prjlist") {
            r->state = ListState::Projects;
            clearProject(r);
        }
        break;
    case ListState::Projects:
        if (t == "prj") {
            r->state = ListState::Project;
            clearProject(r);
        }
        break;
    case ListState::Project:
        if (t == "name") r->state = ListState::Name;
        if (t == "descriptor") r->state = ListState::Descriptor;
        break;
    default: break;
    }
}

void listClose(void *state, const char *tag) {
    auto *r = static_cast<ListReader *>(state);
    const std::string t = tag;
    switch (r->state) {
    case ListState::List:
        if (t == "webeditorprjs") r->state = ListState::Start;
        break;
    case ListState::Version:
        if (t == "version") r->state = ListState::List;
        break;
    case ListState::Projects:
        if (t == "prjlist") r->state = ListState::List;
        break;
    case ListState::Project:
        if (t == "prj") {
            r->state = ListState::Projects;
            // A project without a name is dropped, while an empty descriptor is accepted.
            if (r->name[0] != '\0') addPrjToWebEditorPrjList(r->name, r->descriptor);
        }
        break;
    case ListState::Name:
        if (t == "name") r->state = ListState::Project;
        break;
    case ListState::Descriptor:
        if (t == "descriptor") r->state = ListState::Project;
        break;
    default: break;
    }
}

// Each text overwrites the one before it in the same field; nothing is appended.
void listContent(void *state, const char *text) {
    auto *r = static_cast<ListReader *>(state);
    switch (r->state) {
    case ListState::Version: PRJ_readInt(text, &r->version); break;
    case ListState::Name: PRJ_copyText(r->name, sizeof r->name, text); break;
    case ListState::Descriptor: PRJ_copyText(r->descriptor, sizeof r->descriptor, text); break;
    default: break;
    }
}

} // namespace

// The file stays open and remains the caller's to close. The reader is only borrowed by pointer
// for the call, so callers can pass a temporary.
int PRJ_parse(FILE *file, const PrjFileReader &reader) {
    ScanInput input{file, 0, &reader};
    // Room for a 255-character value whose every character is written as a
    // five-byte reference.
    static thread_local char content[2048];
    UxmlContext context;
    UXML_init(&context);
    // There is one such buffer per thread, so a callback that started another parse would
    // overwrite the text of the outer one.
    context.contentBuffer = content;
    context.contentSize = sizeof content;
    context.userData = &input;
    context.readByte = readByte;
    context.onOpenTag = onOpenTag;
    context.onCloseTag = onCloseTag;
    context.onContent = onContent;
    return UXML_parseFile(&context);
}

namespace {

// The length of the well-formed UTF-8 character at p, 0 when there is none.
size_t utf8Length(const unsigned char *p) {
    const unsigned char b = p[0];
    // ASCII, which includes the terminating zero; the caller stops before that.
    if (b < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    // 0xC0 and 0xC1 could only begin overlong forms. They end in the last branch with 0, like
    // stray continuation bytes and everything above 0xF4.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        // A smaller second byte would be an overlong form; after 0xED, one above 0x9F would encode
        // a surrogate.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        // The same overlong limit for four bytes; after 0xF4, a second byte above 0x8F would lie
        // past U+10FFFF.
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The terminating zero fails these range checks, and the bytes are tested in order, so a
    // character cut off by the end of the text is refused without reading beyond it.
    if (p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

} // namespace

// Copies whole UTF-8 characters only and treats a null text as empty. With size 4, "ab" followed
// by a three-byte character gives "ab", since 2 + 3 exceeds the 3 bytes available.
void PRJ_copyText(char *out, size_t size, const char *text) {
    // There is no room even for the zero, and size - 1 below would wrap around.
    if (size == 0) return;
    size_t used = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
    while (*p != '\0') {
        const size_t length = utf8Length(p);
        if (length == 0) {
            // Drops just this one byte, so a valid character right behind a broken lead byte is
            // kept.
            ++p;
            continue;
        }
        if (used + length > size - 1) break;
        std::memcpy(out + used, p, length);
        used += length;
        p += length;
    }
    out[used] = '\0';
}

// Reads a leading integer and clamps it to 32 bits: 3000000000 gives 2147483647. Without digits
// the result is false, and value and end stay untouched.
bool PRJ_readInt(const char *text, int32_t *value, const char **end) {
    if (text == nullptr) return false;
    char *stop = nullptr;
    errno = 0;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8.
    const long long number = std::strtoll(text, &stop, 0);
    if (stop == text) return false;
    *value = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : static_cast<int32_t>(number);
    if (end != nullptr) *end = stop;
    return true;
}

int parseWebEditorPrjListFile(FILE *file) {
    if (file == nullptr) {
        err_append(0, "parseWebEditorPrjListFile Error toParseFile is NULL \n", nullptr);
        return 0;
    }
    // Nothing here empties the project list first; the projects read are added to whatever it
    // holds.
    ListReader state{};
    return PRJ_parse(file, PrjFileReader{&state, listOpen, listClose, listContent});
}

// Prepares the writer, putting AppPath in front of a path that is not absolute. On failure the
// file is null and the written flag false, so there is nothing to commit.
bool PRJ_open(PrjFileWriter *writer, const char *path, const char *caller) {
    writer->file = nullptr;
    writer->written = false;
    const int n = isAbsoltuePath(path) != 0 ? std::snprintf(writer->path, sizeof writer->path, "%s", path)
                                            : std::snprintf(writer->path, sizeof writer->path, "%s%s", AppPath, path);
    // A path that does not fit is refused, as a shortened one would name another file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof writer->path) return false;
    writer->file = LV_openReplacementPath(writer->path);
    if (writer->file == nullptr) return false;
    // Set only once the file is open, because put takes this flag as leave to write to it.
    writer->written = true;
    if (Pevrix.debug_level > 1) {
        log_append(0, (std::string(caller) + " [%s]\n").c_str(), writer->path);
        log_flushFile();
    }
    return true;
}

// The title goes unescaped into an XML comment, so it must not contain a double hyphen.
void PRJ_putHead(PrjFileWriter *writer, const char *title) {
    char date[SYS_TIME_TEXT_SIZE];
    getSystemDateAndTimeAsString(date);
    char line[256];
    std::snprintf(line, sizeof line, "<!-- %s GENERATED from %s on %s -->\n", title, kGenerator, date);
    // XML allows the declaration only at the very start of a file, so this has to be the first
    // output after PRJ_open.
    put(writer, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");
    put(writer, line);
}

// Names are written unescaped, and no record of open elements is kept: the caller must close each
// one with PRJ_putClose, under the same name and in the right order.
void PRJ_putOpen(PrjFileWriter *writer, int tabs, const char *name) {
    putTabs(writer, tabs);
    put(writer, "<");
    put(writer, name);
    put(writer, ">\n");
}

void PRJ_putClose(PrjFileWriter *writer, int tabs, const char *name) {
    putTabs(writer, tabs);
    put(writer, "</");
    put(writer, name);
    put(writer, ">\n");
}

// Tags and text share one line, so the layout's tabs and line breaks do not become part of the
// value.
void PRJ_putValue(PrjFileWriter *writer, int tabs, const char *name, const char *text) {
    putTabs(writer, tabs);
    put(writer, "<");
    put(writer, name);
    put(writer, ">");
    putEscaped(writer, text);
    put(writer, "</");
    put(writer, name);
    put(writer, ">\n");
}

void PRJ_putInt(PrjFileWriter *writer, int tabs, const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%i", value);
    PRJ_putValue(writer, tabs, name, text);
}

// Ends the writing, and is to be called once after a successful PRJ_open. Either way the file is
// handed over and the pointer cleared, so the writer must not be used again without a new open.
bool PRJ_commit(PrjFileWriter *writer) {
    if (!writer->written) {
        LV_abandonReplacementPath(writer->file, writer->path);
        writer->file = nullptr;
        return false;
    }
    const bool placed = LV_commitReplacementPath(writer->file, writer->path) != 0;
    writer->file = nullptr;
    return placed;
}

int writeWebEditorPrjListFile(const char *path) {
    if (path == nullptr || path[0] == '\0') {
        err_append(0, "writeWebEditorPrjListFile Error fileToWritePath is NULL! \n", nullptr);
        return 0;
    }
    PrjFileWriter writer;
    if (!PRJ_open(&writer, path, "writeWebEditorPrjListFile")) {
        err_append(0, "writeWebEditorPrjListFile Error can't open file! \n", nullptr);
        return 0;
    }
    PRJ_putHead(&writer, "WEB Editor Projects list file");
    PRJ_putOpen(&writer, 0, "WEBEDITOR_PRJLISTCFG");
    PRJ_putOpen(&writer, 1, "webeditorprjs");
    PRJ_putInt(&writer, 2, "version", 1);
    PRJ_putOpen(&writer, 2, "prjlist");
    // Bounded by the table size as well as the count, so a count that is too high does not read
    // past the list.
    for (int i = 0; i < numberOfProjects && i < WEBEDITOR_MAX_PROJECTS; ++i) {
        const WebEditorPrjEntry &project = webEditorPrjList[i];
        char name[sizeof project.name];
        char descriptor[sizeof project.descriptor];
        // The precision keeps the read inside the entry's field even when it lacks a terminating
        // zero.
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof name - 1), project.name);
        std::snprintf(descriptor, sizeof descriptor, "%.*s", static_cast<int>(sizeof descriptor - 1),
                      project.descriptor);
        PRJ_putOpen(&writer, 2, "prj");
        PRJ_putValue(&writer, 3, "name", name);
        PRJ_putValue(&writer, 3, "descriptor", descriptor);
        PRJ_putClose(&writer, 2, "prj");
    }
    PRJ_putClose(&writer, 2, "prjlist");
    PRJ_putClose(&writer, 1, "webeditorprjs");
    PRJ_putClose(&writer, 0, "WEBEDITOR_PRJLISTCFG");
    if (!PRJ_commit(&writer)) {
        err_append(0, "writeWebEditorPrjListFile Error can't write file! \n", nullptr);
        return 0;
    }
    return 1;
}
