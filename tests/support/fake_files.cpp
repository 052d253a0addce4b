// Fake file layer: real files through stdio, small integer handles.
#include "common/services.h"
#include "support/fake_reset.h"
#include "support/fake_services.h"

#include <cstdio>
#include <mutex>

namespace {
// Maps handles 1 to 16 onto stdio streams: opening fills the first free slot of a table, and
// reading and closing find it again at handle minus one. The mutex guards the table, not the
// reading itself, so a close must not overlap a read of the same handle.
constexpr int kHandles = 16;
std::mutex g_lock;
FILE *g_files[kHandles];
} // namespace

int Korvid_fileOpen(const char *name, const char *mode) {
    if (name == nullptr || *name == '\0' || mode == nullptr) return -1;
    std::lock_guard<std::mutex> l(g_lock);
    for (int h = 0; h < kHandles; ++h) {
        if (g_files[h] == nullptr) {
            g_files[h] = std::fopen(name, mode);
            return g_files[h] != nullptr ? h + 1 : -1;
        }
    }
    return -1;
}

static FILE *fileOf(int handle) {
    std::lock_guard<std::mutex> l(g_lock);
    return handle >= 1 && handle <= kHandles ? g_files[handle - 1] : nullptr;
}

int Korvid_fileReadln(char *buffer, int size, int handle, int *eof) {
    FILE *f = fileOf(handle);
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    if (f == nullptr) {
        if (eof) *eof = 1;
        return 0;
    }
    int n = 0, c;
    bool cut = false;
    // An overlong line is still consumed up to its newline, so the next read starts on a fresh
    // line: with size 4, "abcdef" yields "abc".
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        if (n < size - 1)
            buffer[n++] = static_cast<char>(c);
        else
            cut = true;
    }
    // Set only at the end of the file, even when this call still returns text; otherwise left
    // untouched, so the caller initialises it.
    if (c == EOF && eof) *eof = 1;
    if (n > 0 && buffer[n - 1] == '\r') --n;
    buffer[n] = '\0';
    if (cut) err_append(0, "buffer OVF in readln()!\n", nullptr);
    return n;
}

int Korvid_fileClose(int handle) {
    std::lock_guard<std::mutex> l(g_lock);
    if (handle < 1 || handle > kHandles || g_files[handle - 1] == nullptr) return -1;
    std::fclose(g_files[handle - 1]);
    g_files[handle - 1] = nullptr;
    return 0;
}

namespace fake {
static void resetFiles() {
    std::lock_guard<std::mutex> l(g_lock);
    for (auto &f : g_files) {
        if (f) std::fclose(f);
        f = nullptr;
    }
}
namespace {
const bool registered = onReset(resetFiles);
}
} // namespace fake
