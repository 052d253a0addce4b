// The table text of viewers and lists: the bytes as a RAM-disk file and as a
// text, through the layout parse, the row and cell lookup, line reading and
// the word breaks. No fault; counts within their limits; lookups bounded and
// terminated; the text itself never changed; every file closed.
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/graphics/fvtext.h"
#include "one_file_disk.h"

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::memset(&Pevrix, 0, sizeof Pevrix);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    onefile::serve(bytes);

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
