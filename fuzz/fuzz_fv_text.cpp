// The table text of viewers and lists: the bytes as a RAM-disk file and as a
// text, through the layout parse, the row and cell lookup, line reading and
// the word breaks, and as the list file of a drop-down list (loaded once from
// a page the VAD writer made) through the list's lookups. No fault; counts
// within their limits; lookups bounded and terminated; the text itself never
// changed; every file closed.
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/ddlist.h"
#include "editor/graphics/fvtext.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/condition.h"
#include "editor/runtime/reader_state.h"
#include "one_file_disk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void checkLayout(const FvLayout &layout) {
    if (layout.columnCount < 1 || layout.columnCount > FV_MAX_COLUMNS || layout.rowCount < 0) std::abort();
}

void checkItem(const char *out, size_t limit) {
    if (std::memchr(out, '\0', 256) == nullptr || std::strlen(out) > limit) std::abort();
}

// The page is written into memory: a disk whose one write open keeps what
// is written.
std::string g_written;
int captureOpen(const char *, const char *mode) { return mode != nullptr && mode[0] == 'w' ? 40 : -1; }
int captureGetc(int) { return -1; }
int capturePutc(int c, int) {
    g_written.push_back(static_cast<char>(c));
    return c;
}
int captureClose(int) { return 0; }
int captureSize(int) { return static_cast<int>(g_written.size()); }
int capturePuts(const char *text, int) {
    g_written += text;
    return 0;
}
int captureRead(void *, int, int, int) { return 0; }
int captureWrite(const void *data, int size, int count, int) {
    g_written.append(static_cast<const char *>(data), static_cast<size_t>(size) * static_cast<size_t>(count));
    return count;
}
int captureDelete(const char *) { return 0; }

// One drop-down list with an open action of one item; its list file then
// is whatever the one-file disk serves.
std::string listPage() {
    webEditorDllInitInfo record{1,           8080,        captureOpen,  captureGetc,  capturePutc,  captureClose,
                                captureSize, capturePuts, captureRead, captureWrite, captureDelete};
    LVL_InitWebEditorCallBack(&record);
    g_written.clear();
    CODESYSTEQWRITER_openVad("l.vad");
    VadHeader header;
    CODESYSTEQWRITER_clearVadHeader(&header);
    header.width = 200;
    header.height = 200;
    CODESYSTEQWRITER_emitVadHeader(&header);
    VadObject attributes;
    std::memset(&attributes, 0, sizeof attributes);
    CODESYSTEQWRITER_writeGlobalSettings(&attributes);
    writePainterHeader(15, 22, 10, 10, 100, 20);
    writeMultibyte(5); // painter flags
    writeMultibyte(0);
    writeMultibyte(1); // one action: open, with one item
    writeActionHeader(8, VadDest{"", 3}, VadSource{"", 3}, 0);
    const int types[] = {3};
    const char *const texts[] = {"x"};
    writeActionList(1, types, texts);
    writeConditionHeader(CO_LOGIC_ALWAYS);
    writeMultibyte(0); // repaints
    writeMultibyte(0); // function keys
    CODESYSTEQWRITER_closeVad();
    return g_written;
}

VadObject *loadList() {
    const std::string page = listPage();
    onefile::serve(page);
    PA_registerPainterLoaders();
    vadtest::resetReaderState();
    if (VM_loadVadFile("l.vad", 0, 0) != 0 || OB_HowManyObjects() != 1) std::abort();
    VadObject *list = OB_Get_Pointer(0);
    DDL_createListInTempFile(list); // names its list file; the disk writes nothing
    if (DDL_fileName(list)[0] == '\0') std::abort();
    return list;
}

void checkListLookups(VadObject *list, size_t size) {
    const int items = DDL_numberOfItems(list);
    if (items < 0 || static_cast<size_t>(items) > size) std::abort();
    for (int line : {-1, 0, 1, items / 2, items, 100000}) {
        std::memset(g_stream, 'X', 256);
        DDL_getItemAt(list, line);
        checkItem(g_stream, 255);
        const auto next = static_cast<int32_t>(getNextIndex(list, line));
        const auto before = static_cast<int32_t>(getPrevIndex(list, line));
        if (next < line || static_cast<size_t>(next) > std::max<size_t>(size, static_cast<size_t>(line))) std::abort();
        if (before < -1 || (line >= 1 && before > static_cast<int32_t>(size))) std::abort();
    }
    for (int32_t item : {0, items - 1, items}) {
        int32_t index = item;
        const int32_t line = fixIndexWithVisibleItems(list, &index); // the item's line
        if (line < -1 || static_cast<size_t>(std::max(line, 0)) > size || (item >= 0 && item < items && line < item))
            std::abort();
    }
    if (onefile::g_open) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::memset(&Pevrix, 0, sizeof Pevrix);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static VadObject *const list = loadList();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    onefile::serve(bytes);
    checkListLookups(list, size);

    FvLayout layout{};
    if (FV_parseFile(&layout, "f.txt") != 1) std::abort();
    checkLayout(layout);
    char out[256];
    const int rows = layout.rowCount;
    for (int row : {0, rows / 2, rows - 1, rows}) {
        for (int column : {-1, 0, layout.columnCount - 1}) {
            FV_getItemAtFile(&layout, "f.txt", out, row, column);
            checkItem(out, 254);
        }
    }
    if (onefile::g_open) std::abort();

    const int handle = FV_openFile("f.txt");
    char line[64];
    int end = 0;
    for (size_t calls = 0; end == 0; ++calls) {
        if (calls > size + 1) std::abort();
        std::memset(line, 'X', sizeof line);
        const int length = FV_readln(line, 40, handle, &end, FV_fileGetChar);
        if (length < 0 || length > 39 || line[length] != '\0' || line[40] != 'X') std::abort();
    }
    FV_closeFile(handle);

    const std::string text(bytes.c_str()); // a text ends at its first NUL
    for (bool raw : {false, true}) {
        FV_parseString(&layout, text.c_str(), raw);
        checkLayout(layout);
        for (int row : {0, layout.rowCount - 1}) {
            for (int column : {-1, 0, layout.columnCount - 1}) {
                FV_getItemAtText(&layout, text.c_str(), raw, out, row, column);
                checkItem(out, 255);
            }
        }
    }
    if (text != std::string(bytes.c_str())) std::abort();

    std::string words = text;
    char separator = 0;
    size_t breaks = 0;
    for (char *at = words.data(); (at = FV_getNextWord(at, &separator)) != nullptr; ++breaks) {
        if (breaks > text.size()) std::abort();
        if (separator == ' ') ++at;
        else *at = separator;
    }
    return 0;
}
