#include "editor/graphics/fvtext.h"

#include "editor/base/logger.h"
#include "editor/base/ramdisk.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kLayoutLine = 255; // bytes of a line the layout parse looks at
constexpr int kTextItem = 255;
constexpr int kFileItem = 254;

// Push-back cells of the open files, by handle (the server's handles are
// 1..63, so a handle has a slot of its own while it is open).
struct Cell {
    int handle;
    int32_t pending;
};
Cell g_cells[64];

Cell &cellOf(int handle) {
    Cell &cell = g_cells[static_cast<unsigned>(handle) & 63u];
    if (cell.handle != handle) cell = Cell{handle, 0};
    return cell;
}

// Gathers one line at a time: its first bytes for the layout parse and its
// field count over the whole line.
struct LineScan {
    char head[kLayoutLine + 1] = "";
    int length = 0;
    int tabs = 0;
    bool any = false;

    void add(int32_t c) {
        any = true;
        if (c == '\t') ++tabs;
        if (length < kLayoutLine) head[length++] = static_cast<char>(c);
    }
    // Classifies the finished line into the layout; rows counted in rows.
    void finish(FvLayout *layout, int32_t *rows) {
        head[length] = '\0';
        if (FV_parseElement(layout, head) == 0) {
            if (tabs + 1 > layout->columnCount) layout->columnCount = static_cast<int16_t>(std::min(tabs + 1, 40));
            ++*rows;
        }
        *this = LineScan{};
    }
};

void finishLayout(FvLayout *layout, int32_t rows) {
    if (layout->columnCount > FV_MAX_COLUMNS) layout->columnCount = FV_MAX_COLUMNS;
    if (rows != layout->rowCount) layout->lastSyncIndex = FV_SYNC_RESET;
    layout->rowCount = rows;
    // A layout line without rows leaves no count: one column at least.
    if (layout->columnCount < 1) {
        layout->columnCount = 1;
        if (layout->columnStarts[0] == -1) layout->columnStarts[0] = 0;
        return;
    }
    if (layout->columnStarts[0] != -1) return;
    const int step = 100 / layout->columnCount;
    for (int i = 0; i < layout->columnCount; ++i) layout->columnStarts[i] = static_cast<int16_t>(i * step);
}

// The row (a printable line) or its field, cut to limit bytes, into out.
void takeItem(const std::string &line, int column, int limit, char *out) {
    size_t from = 0, to = line.size();
    if (column >= 0) {
        for (int i = 0; i < column; ++i) {
            const size_t tab = line.find('\t', from);
            if (tab == std::string::npos) {
                out[0] = '\0';
                return;
            }
            from = tab + 1;
        }
        const size_t tab = line.find('\t', from);
        if (tab != std::string::npos) to = tab;
    }
    const int length = FV_utf8Cut(line.data() + from, static_cast<int>(to - from), limit);
    std::memcpy(out, line.data() + from, static_cast<size_t>(length));
    out[length] = '\0';
    // A NUL inside ends the text; so does a closing CR.
    const size_t shown = std::strlen(out);
    if (shown > 0 && out[shown - 1] == '\r') out[shown - 1] = '\0';
}

bool outsideLayout(const FvLayout *layout, int row, int column) {
    return layout == nullptr || row < 0 || row >= layout->rowCount || column >= layout->columnCount;
}

std::string decodedCopy(const char *text, bool raw) {
    std::string work = text != nullptr ? text : "";
    if (!raw) {
        FV_parseStringForSpecialChar(work.data());
        work.resize(std::strlen(work.c_str()));
    }
    return work;
}

} // namespace

int32_t FV_getChar(int handle, FvReader read, int32_t *pending) {
    if (*pending != 0) {
        const int32_t c = *pending;
        *pending = 0;
        return c == -2 ? 0 : c;
    }
    const int c = read(handle);
    if (c == -1) return -1;
    if (c != 0xC2 && c != '\\') return c;
    const int next = read(handle);
    if (c == 0xC2) {
        if (next == 0xA2) return '\n';
        if (next == 0xA7) return '\t';
    } else {
        switch (next) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '0': return 0;
        default: break;
        }
    }
    *pending = next == 0 ? -2 : next;
    return c;
}

int FV_openFile(const char *name) {
    const int handle = RA_fileOpen(name, "r");
    if (handle > 0) cellOf(handle).pending = 0;
    return handle;
}

void FV_closeFile(int handle) {
    cellOf(handle).pending = 0;
    RA_fileClose(handle);
}

int32_t FV_fileGetChar(int handle) { return FV_getChar(handle, RA_fileGetc, &cellOf(handle).pending); }

void FV_parseStringForSpecialChar(char *text) {
    if (text == nullptr) return;
    char *w = text;
    for (const char *r = text; *r != '\0';) {
        const unsigned char c = static_cast<unsigned char>(*r);
        if (c == '\\') {
            const char next = r[1];
            const char decoded = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == '\\' ? '\\' : 0;
            if (decoded != 0) {
                *w++ = decoded;
                r += 2;
                continue;
            }
        } else if (c == 0xC2 && (static_cast<unsigned char>(r[1]) == 0xA2 || static_cast<unsigned char>(r[1]) == 0xA7)) {
            *w++ = static_cast<unsigned char>(r[1]) == 0xA2 ? '\n' : '\t';
            r += 2;
            continue;
        }
        *w++ = *r++;
    }
    *w = '\0';
}

int FV_isPrintableLine(const char *line) {
    if (line == nullptr) return 1;
    return std::strncmp(line, "#!", 2) == 0 || std::strncmp(line, "#sp;", 4) == 0 ? 0 : 1;
}

int FV_parseElement(FvLayout *layout, const char *line) {
    if (std::strncmp(line, "#!", 2) == 0) return 1;
    if (std::strncmp(line, "#sp;", 4) != 0) return 0;
    layout->columnCount = 0;
    const char *p = line + 3;
    for (;;) {
        p = std::strpbrk(p, ",;");
        if (p == nullptr) return 1;
        ++p;
        char *end = nullptr;
        const long start = std::strtol(p, &end, 10);
        if (end == p || start == -1) return 1;
        layout->columnStarts[layout->columnCount++] = static_cast<int16_t>(std::clamp(start, -32768L, 32767L));
        if (layout->columnCount == FV_MAX_COLUMNS) return -1;
        p = end;
    }
}

void FV_resetLayout(FvLayout *layout) {
    std::fill(std::begin(layout->columnStarts), std::end(layout->columnStarts), int16_t{-1});
    layout->columnCount = 1;
}

int FV_parseString(FvLayout *layout, const char *text, bool raw) {
    FV_resetLayout(layout);
    const std::string work = decodedCopy(text, raw);
    int32_t rows = 0;
    LineScan line;
    for (const char c : work) {
        if (c == '\n')
            line.finish(layout, &rows);
        else
            line.add(static_cast<unsigned char>(c));
    }
    if (line.any) line.finish(layout, &rows);
    finishLayout(layout, rows);
    return 0;
}

int FV_parseFile(FvLayout *layout, const char *name) {
    FV_resetLayout(layout);
    const int handle = FV_openFile(name);
    if (handle <= 0) return 0;
    int32_t rows = 0;
    LineScan line;
    for (int32_t c; (c = FV_fileGetChar(handle)) != -1;) {
        if (c == '\n')
            line.finish(layout, &rows);
        else
            line.add(c);
    }
    if (line.any) line.finish(layout, &rows);
    FV_closeFile(handle);
    finishLayout(layout, rows);
    return 1;
}

void FV_getItemAtFile(const FvLayout *layout, const char *name, char *out, int row, int column) {
    out[0] = '\0';
    if (outsideLayout(layout, row, column) || name == nullptr) return;
    const int handle = FV_openFile(name);
    if (handle <= 0) {
        log_fileNotFound(name);
        return;
    }
    int printable = 0;
    std::string line;
    bool more = true;
    while (more) {
        line.clear();
        int32_t c;
        while ((c = FV_fileGetChar(handle)) != -1 && c != '\n') line += static_cast<char>(c);
        more = c != -1;
        if (!more && line.empty()) break;
        if (FV_isPrintableLine(line.c_str()) == 0) continue;
        if (printable++ == row) {
            takeItem(line, column, kFileItem, out);
            break;
        }
    }
    FV_closeFile(handle);
}

void FV_getItemAtText(const FvLayout *layout, const char *text, bool raw, char *out, int row, int column) {
    out[0] = '\0';
    if (outsideLayout(layout, row, column) || text == nullptr) return;
    const std::string work = decodedCopy(text, raw);
    int printable = 0;
    for (size_t from = 0; from < work.size();) {
        size_t to = work.find('\n', from);
        if (to == std::string::npos) to = work.size();
        const std::string line = work.substr(from, to - from);
        from = to + 1;
        if (FV_isPrintableLine(line.c_str()) == 0) continue;
        if (printable++ == row) {
            takeItem(line, column, kTextItem, out);
            return;
        }
    }
}

int FV_readln(char *buffer, int size, int handle, int *endFlag, FvReader read) {
    if (size < 1) return 0;
    int length = 0;
    for (;;) {
        const int c = read(handle);
        if (c == -1) {
            if (endFlag != nullptr) *endFlag = 1;
            break;
        }
        if (c == '\n') break;
        if (length < size - 1) buffer[length++] = static_cast<char>(c);
    }
    if (length > 0 && buffer[length - 1] == '\r') --length;
    buffer[length] = '\0';
    return length;
}

char *FV_getNextWord(char *text, char *separator) {
    for (char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == ' ') {
            *p = '\0';
            *separator = ' ';
            return p;
        }
        if ((*p == '-' || *p == '/' || *p == '+') && p[1] != '\0') {
            *separator = p[1];
            p[1] = '\0';
            return p + 1;
        }
    }
    return nullptr;
}

int FV_utf8Cut(const char *text, int length, int limit) {
    if (length <= limit) return length;
    int n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

int FV_isPageFileAllowed(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return 0;
    std::string folded(name);
    std::replace(folded.begin(), folded.end(), '\\', '/');
    for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded.size() >= 2 && folded[1] == ':') return 0;
    if (folded == ".." || folded.rfind("../", 0) == 0 || folded.find("/../") != std::string::npos ||
        (folded.size() >= 3 && folded.compare(folded.size() - 3, 3, "/..") == 0))
        return 0;
    static const char *const kSecret[] = {"http_auth.ini",       "varnsecrets.ini",   "txfs_ppo_list.txt",
                                          "lvwebeditor.xml",     "lvwebeditorco.xml", "pevrix.oem",
                                          "lvwebeditor_log.txt", "_webprjcfg.xml",    ".txp",
                                          "lvwebeditor.xml.tmp", "lvwebeditor.xml.corrupt"};
    for (const char *secret : kSecret) {
        const size_t n = std::strlen(secret);
        if (folded.size() >= n && folded.compare(folded.size() - n, n, secret) == 0) return 0;
    }
    return 1;
}
