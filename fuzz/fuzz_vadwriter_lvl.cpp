// The VAD writer and the action operations on random input. A first byte
// that is even makes the rest a painter body: when the body reader takes it
// and the writer can carry its values, the writer saves it, the reader reads
// the saved body back whole, and a second save gives the same bytes. An odd
// first byte makes the rest an operation: operator, a, b, c and the
// destination's value separated by NUL bytes, whose result must stay within
// its buffer. Every run starts from the reader's state of a fresh library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/graphics/mpainter.h"
#include "editor/runtime/actions.h"
#include "editor/runtime/codesysteqwriter.h"
#include "editor/runtime/reader_state.h"
#include "editor/runtime/teqif.h"
#include "lvl_record.h"
#include "map_disk.h"

namespace {

using namespace mapdisk;

// The saved body of the painter, or "" when the writer refused it.
std::string save(const MPainter &painter) {
    if (CODESYSTEQWRITER_openVad("w.vad") != 1) std::abort();
    CODESYSTEQWRITER_saveMPainter(CODESYSTEQWRITER_getCurrentFileHandle(), nullptr, &painter);
    if (CODESYSTEQWRITER_closeVad() != 1) return "";
    return g_files["w.vad"];
}

// Reads a body from the file; true when the reader took it.
bool load(const std::string &body, MPainter *painter, size_t *consumed) {
    g_files["b.bin"] = body;
    const int handle = openFile("b.bin", "rb");
    VadObject object;
    std::memset(&object, 0, sizeof object);
    object.index = -1;
    std::memset(painter, 0, sizeof *painter);
    Pevrix.vad_errno = 0;
    EditorVersion = 105;
    const bool taken = MP_loadMPainter(handle, &object, painter) == 0 && Pevrix.vad_errno == 0;
    *consumed = slot(handle)->position;
    closeFile(handle);
    return taken;
}

void roundTrip(const uint8_t *data, size_t size) {
    MPainter first;
    size_t consumed = 0;
    if (!load(std::string(reinterpret_cast<const char *>(data), size), &first, &consumed)) return;
    // A body holding a value the page format cannot carry (a negative font
    // size, say) is refused whole.
    const std::string saved = save(first);
    if (saved.empty()) return;
    const std::string body = saved.substr(0, saved.size() - 2); // without the end element
    MPainter second;
    if (!load(body, &second, &consumed) || consumed != body.size()) std::abort();
    if (save(second) != saved) std::abort();
}

void operation(const uint8_t *data, size_t size) {
    std::vector<std::string> parts(5);
    size_t k = 0;
    for (size_t i = 0; i < size && k < parts.size(); ++i) {
        if (data[i] == 0)
            ++k;
        else
            parts[k] += static_cast<char>(data[i]);
    }
    const char *operand[5];
    for (size_t i = 0; i < parts.size(); ++i) operand[i] = i <= k || i == 0 ? parts[i].c_str() : nullptr;
    char out[AC_RESULT_SIZE + 1];
    out[AC_RESULT_SIZE] = 'X';
    AC_operate(operand[0], operand[1], operand[2], operand[3], operand[4], out);
    if (out[AC_RESULT_SIZE] != 'X' || strnlen(out, AC_RESULT_SIZE) >= static_cast<size_t>(AC_RESULT_SIZE)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool bound = false;
    if (!bound) {
        lvlfuzz::bind({openFile, getcFile, putcFile, closeFile, sizeFile, putsFile, readFile, writeFile, deleteFile});
        bound = true;
    }
    if (size < 1) return 0;
    vadtest::resetReaderState();
    MU_init();
    g_files.clear();
    for (OpenFile &f : g_open) f.used = false;
    if ((data[0] & 1) == 0)
        roundTrip(data + 1, size - 1);
    else
        operation(data + 1, size - 1);
    return 0;
}
