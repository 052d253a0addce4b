// The benchmark's entry points, linked with the editor library's objects
// into a module of their own (never into lvwebeditor.so): they read a file
// through the file API or unpack a zip, which the library does not export,
// under the library lock as every entry point runs.
#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/miniunz.h"
#include "editor/base/os_mutex_linux.h"

#include <vector>

// Every character of the file opened "rt" through Korvid_fileGetc; the
// count, -1 when it does not open.
extern "C" LVL_EXPORT int LVL_benchGetcFile(const char *name) {
    if (!os_lib_lock()) return -1;
    int count = -1;
    const int handle = Korvid_fileOpen(name, "rt");
    if (handle > 0) {
        count = 0;
        while (Korvid_fileGetc(handle) >= 0) ++count;
        Korvid_fileClose(handle);
    }
    os_lib_unlock();
    return count;
}

// Every line of the file opened "rt" through Korvid_fileReadln with lines
// of size bytes; the bytes stored, -1 when it does not open.
extern "C" LVL_EXPORT int LVL_benchReadlnFile(const char *name, int size) {
    if (size < 1 || !os_lib_lock()) return -1;
    int stored = -1;
    const int handle = Korvid_fileOpen(name, "rt");
    if (handle > 0) {
        std::vector<char> line(static_cast<size_t>(size));
        stored = 0;
        for (int end = 0; end == 0;) stored += Korvid_fileReadln(line.data(), size, handle, &end);
        Korvid_fileClose(handle);
    }
    os_lib_unlock();
    return stored;
}

// The zip of the RAM disk unpacked into RAM-disk files; the entries handled.
extern "C" LVL_EXPORT int LVL_benchDecompress(const char *name) {
    if (!os_lib_lock()) return -1;
    const int entries = Decompress(name, nullptr, 0, 0, 0);
    os_lib_unlock();
    return entries;
}
