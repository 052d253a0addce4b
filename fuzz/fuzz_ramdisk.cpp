// The RAM disk driven by a sequence of operations on eight names, checked
// against a model: every answer (handle, -1, -2, byte, size) is the one the
// model expects, and after everything is closed and deleted every block is
// free again.
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ramdisk.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// The first two differ only in case and must reach the same file.
const char *const kNames[8] = {"a.txt", "A.TXT", "b", "c.svg", "d", "e.js", "f", "g"};

struct Open {
    int name;        // 0..7, folded: 0 and 1 are the same file
    bool writing;
    size_t position; // bytes read so far
};

// Entry 1 of the model's content array is therefore never used; both spellings share entry 0.
int fileOf(int name) { return name == 1 ? 0 : name; }

struct Model {
    // No value means that the file does not exist, while an empty string is an existing file of no
    // bytes.
    std::optional<std::string> content[8];
    std::map<int, Open> handles; // by handle number

    bool writerOn(int file) const {
        for (const auto &h : handles)
            if (fileOf(h.second.name) == file && h.second.writing) return true;
        return false;
    }
    bool openOn(int file) const {
        for (const auto &h : handles)
            if (fileOf(h.second.name) == file) return true;
        return false;
    }
};

void check(bool condition) {
    if (!condition) std::abort();
}

// Negative until the first input has measured the free space; that figure is then the reference
// for every later input.
int g_freeAtStart = -1;

// The disk is called first, then its answer is judged by the model as it stood before the call. A
// reader is refused only by a writer, a writer by any open handle, and this -2 comes before the -1
// for having no handle left.
void openFor(Model &m, int name, char mode) {
    const int file = fileOf(name);
    const char text[2] = {mode, '\0'};
    const int h = RA_fileOpen(kNames[name], text);
    const bool handleFree = m.handles.size() < RA_MAX_HANDLES;
    if (mode == 'r') {
        if (m.writerOn(file)) return check(h == -2);
        if (!m.content[file] || !handleFree) {
            // The disk is asked instead: nothing there, or a disk handle.
            if (h >= 1 && h < 32) RA_fileClose(h);
            // Numbers 1 to 31 are disk handles, which the model does not track, so they are closed
            // at once; 32 to 63 belong to the RAM disk.
            return check(h == -1 || (h >= 1 && h < 32));
        }
    } else {
        if (m.content[file] && m.openOn(file)) return check(h == -2);
        if (!handleFree) return check(h == -1);
    }
    check(h >= 32 && h < 64 && m.handles.count(h) == 0);
    m.handles[h] = Open{name, mode != 'r', 0};
    // Mode 'w' empties an existing file, whereas 'a' keeps its bytes and only creates a missing
    // one. For 'r' the content exists by now and stays as it is.
    if (mode == 'w' || !m.content[file]) m.content[file] = std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        VARN_initSettings();
        VARN_setDebugLevel(0);
        SYS_createMutex(&hRA_Mutex);
        return true;
    }();
    (void)ready;
    if (g_freeAtStart < 0) g_freeAtStart = RA_freeSpace();
    Model m;
    // Two bytes make one step and an odd last byte is ignored. The bytes 8 and 1 give operation 0
    // on name 1, which opens "A.TXT" for writing.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i] % 8;
        const uint8_t arg = data[i + 1];
        const int name = arg % 8;
        // A handle of the model chosen by the argument.
        int handle = -1;
        if (!m.handles.empty()) {
            auto it = m.handles.begin();
            // The map is ordered by handle number, so the choice is repeatable: with three handles
            // open, argument 7 takes index 1, the second lowest.
            std::advance(it, arg % m.handles.size());
            handle = it->first;
        }
        switch (op) {
        case 0: openFor(m, name, 'w'); break;
        case 1: openFor(m, name, 'a'); break;
        case 2: openFor(m, name, 'r'); break;
        case 3: { // write a run of bytes
            if (handle < 0 || !m.handles[handle].writing) break;
            // Runs are 1 to 766 bytes long, and the values step by 31 so that a shifted or
            // misplaced byte shows up.
            const int count = 1 + arg * 3;
            std::string bytes(static_cast<size_t>(count), '\0');
            for (int k = 0; k < count; ++k) bytes[static_cast<size_t>(k)] = static_cast<char>(arg + k * 31);
            check(RA_fileWrite(bytes.data(), 1, count, handle) == count);
            *m.content[fileOf(m.handles[handle].name)] += bytes;
            break;
        }
        case 4: { // read a byte or a run
            if (handle < 0 || m.handles[handle].writing) break;
            Open &o = m.handles[handle];
            const std::string &c = *m.content[fileOf(o.name)];
            if (arg % 2 == 0) {
                const int b = RA_fileGetc(handle);
                // The cast keeps bytes from 0x80 upwards positive, so they cannot be confused with
                // the -1 at the end.
                check(o.position < c.size() ? b == static_cast<unsigned char>(c[o.position]) : b == -1);
                if (o.position < c.size()) ++o.position;
            } else {
                char buffer[300];
                const int want = 1 + arg;
                const int n = RA_fileRead(buffer, 1, want, handle);
                // The subtraction cannot wrap: a file with a reader cannot be opened for writing,
                // so it never shrinks below the position. The largest run, 256 bytes, fits the
                // buffer.
                const size_t expected = std::min<size_t>(static_cast<size_t>(want), c.size() - o.position);
                check(n == static_cast<int>(expected) && c.compare(o.position, expected, buffer, expected) == 0);
                o.position += expected;
            }
            break;
        }
        case 5:
            if (handle >= 0) {
                check(RA_fileSize(handle) == static_cast<int>(m.content[fileOf(m.handles[handle].name)]->size()));
                check(RA_fileClose(handle) == 0);
                m.handles.erase(handle);
            }
            break;
        case 6: {
            const int file = fileOf(name);
            const int r = RA_fileDelete(kNames[name]);
            if (!m.content[file]) {
                check(r == -1);
            } else if (m.openOn(file)) {
                check(r == -2);
            } else {
                check(r >= 0);
                m.content[file].reset();
            }
            break;
        }
        case 7: // a number that is not an open handle
            // The argument covers closed handles as well as numbers beyond the range; the size of
            // such a handle is 0, not -1.
            if (m.handles.count(arg) == 0) check(RA_fileGetc(arg) == -1 && RA_fileSize(arg) == 0);
            break;
        }
    }
    // Handles are closed first because an open file refuses deletion. Deleting names that are
    // already gone does no harm here, so those results are ignored; a block still held afterwards
    // shows in the free space.
    for (const auto &h : m.handles) check(RA_fileClose(h.first) == 0);
    for (const char *name : kNames) RA_fileDelete(name);
    check(RA_freeSpace() == g_freeAtStart);
    return 0;
}
