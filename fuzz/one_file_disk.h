// A RAM disk of one file held in memory, behind the callback record: any
// name opens it for reading when it is not open already; nothing is written.
#pragma once

#include "common/lvwebeditor_api.h"

#include <string>

namespace onefile {

inline std::string g_file;
inline size_t g_position;
inline bool g_open;

inline int open(const char *, const char *mode) {
    if (g_open || mode == nullptr || mode[0] != 'r') return -1;
    g_open = true;
    g_position = 0;
    return 32;
}
inline int getc(int handle) {
    if (handle != 32 || !g_open || g_position >= g_file.size()) return -1;
    return static_cast<unsigned char>(g_file[g_position++]);
}
inline int close(int handle) {
    if (handle != 32) return -1;
    g_open = false;
    return 0;
}
inline int putcNone(int, int) { return -1; }
inline int size(int) { return static_cast<int>(g_file.size()); }
inline int putsNone(const char *, int) { return -1; }
inline int read(void *buffer, int size, int count, int handle) {
    int n = 0;
    auto *out = static_cast<unsigned char *>(buffer);
    for (; n < size * count; ++n) {
        const int c = getc(handle);
        if (c < 0) break;
        out[n] = static_cast<unsigned char>(c);
    }
    return size > 0 ? n / size : 0;
}
inline int writeNone(const void *, int, int, int) { return 0; }
inline int deleteNone(const char *) { return -1; }

// Binds the library to the disk (once) and makes bytes its file.
inline void serve(const std::string &bytes) {
    static bool bound = [] {
        webEditorDllInitInfo record{1, 8080, open, getc, putcNone, close, size, putsNone, read, writeNone, deleteNone};
        LVL_InitWebEditorCallBack(&record);
        return true;
    }();
    (void)bound;
    g_file = bytes;
    g_open = false;
}

} // namespace onefile
