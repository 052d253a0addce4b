// A RAM disk of whole files held in a map, for the callback record of the
// editor library's fuzz targets.
#pragma once

#include <map>
#include <string>

namespace mapdisk {

// A RAM disk of whole files: read opens of existing names, write opens that
// empty them.
struct OpenFile {
    std::string name;
    bool write = false;
    size_t position = 0;
    bool used = false;
};
inline std::map<std::string, std::string> g_files;
inline OpenFile g_open[8];

// Handles 32 to 39 stand for g_open[0] to g_open[7], so handle 34 is g_open[2]. A handle outside
// that range, or of a slot not in use, gives null, which the callers turn into their failure
// value.
inline OpenFile *slot(int handle) {
    if (handle < 32 || handle >= 40 || !g_open[handle - 32].used) return nullptr;
    return &g_open[handle - 32];
}
inline int openFile(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr) return -1;
    // Only the first character counts: "wb" writes, and whatever does not start with 'w', "a"
    // included, is a read open.
    const bool write = mode[0] == 'w';
    if (!write && g_files.count(name) == 0) return -1;
    for (int i = 0; i < 8; ++i) {
        if (g_open[i].used) continue;
        g_open[i] = {name, write, 0, true};
        // Emptied only once a slot is found, so a write open refused for lack of slots leaves the
        // old content alone. The [] also creates a name not there yet.
        if (write) g_files[name].clear();
        return 32 + i;
    }
    return -1;
}
inline int getcFile(int handle) {
    OpenFile *f = slot(handle);
    if (f == nullptr || f->write) return -1;
    const std::string &data = g_files[f->name];
    // The unsigned cast returns byte 0xFF as 255, distinct from the -1 at the end.
    return f->position < data.size() ? static_cast<unsigned char>(data[f->position++]) : -1;
}
inline int putcFile(int c, int handle) {
    OpenFile *f = slot(handle);
    if (f == nullptr || !f->write) return -1;
    g_files[f->name] += static_cast<char>(c);
    return c & 0xFF;
}
inline int closeFile(int handle) {
    OpenFile *f = slot(handle);
    if (f == nullptr) return -1;
    f->used = false;
    return 0;
}
inline int sizeFile(int handle) {
    OpenFile *f = slot(handle);
    return f != nullptr ? static_cast<int>(g_files[f->name].size()) : 0;
}
inline int putsFile(const char *text, int handle) {
    int n = 0;
    for (; text != nullptr && text[n] != '\0'; ++n) putcFile(text[n], handle);
    return n;
}
inline int readFile(void *buffer, int size, int count, int handle) {
    int n = 0;
    auto *out = static_cast<unsigned char *>(buffer);
    for (; n < size * count; ++n) {
        const int c = getcFile(handle);
        if (c < 0) break;
        out[n] = static_cast<unsigned char>(c);
    }
    // Only whole items count: with size 4, count 3 and 10 bytes left, 10 bytes are copied and 2 is
    // returned.
    return size > 0 ? n / size : 0;
}
inline int writeFile(const void *buffer, int size, int count, int handle) {
    OpenFile *f = slot(handle);
    if (f == nullptr || !f->write || size <= 0 || count <= 0) return 0;
    g_files[f->name].append(static_cast<const char *>(buffer), static_cast<size_t>(size) * static_cast<size_t>(count));
    return count;
}
inline int deleteFile(const char *name) { return name != nullptr && g_files.erase(name) != 0 ? 0 : -1; }

} // namespace mapdisk
