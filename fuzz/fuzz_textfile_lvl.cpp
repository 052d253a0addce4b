// The editor library's text files: the bytes (after two that choose a line
// size of 1..300) as a RAM-disk file, opened "rt" and read once line by line
// with Korvid_fileReadln and once character by character with
// Korvid_fileGetc. No fault; every line is valid UTF-8 without a NUL,
// terminated within its buffer and shorter than its size; every character
// is a byte or a Unicode scalar value; both reads come to the end.
#include "common/lvwebeditor_api.h"
#include "editor/base/korvidlink.h"
#include "editor/base/main.h"
#include "lvl_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A RAM disk of one file behind the record: what the server's answers to a
// reader are (handles from 32, -1 for a missing file or a write).
constexpr int kHandle = 32;
constexpr int kHandles = 4;
std::string g_file;
size_t g_position[kHandles];
bool g_open[kHandles];

bool isOpen(int handle) { return handle >= kHandle && handle < kHandle + kHandles && g_open[handle - kHandle]; }

int ramOpen(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr || mode[0] != 'r' || std::strcmp(name, "fuzz.txt") != 0) return -1;
    for (int i = 0; i < kHandles; ++i) {
        if (g_open[i]) continue;
        g_open[i] = true;
        g_position[i] = 0;
        return kHandle + i;
    }
    return -1;
}
int ramGetc(int handle) {
    if (!isOpen(handle)) return -1;
    size_t &at = g_position[handle - kHandle];
    return at < g_file.size() ? static_cast<unsigned char>(g_file[at++]) : -1;
}
int ramClose(int handle) {
    if (!isOpen(handle)) return -1;
    g_open[handle - kHandle] = false;
    return 0;
}
int ramSize(int handle) { return isOpen(handle) ? static_cast<int>(g_file.size()) : 0; }
int ramRead(void *buffer, int, int count, int handle) {
    if (!isOpen(handle) || count < 1) return 0;
    size_t &at = g_position[handle - kHandle];
    const size_t n = std::min(g_file.size() - at, static_cast<size_t>(count));
    if (buffer != nullptr) std::memcpy(buffer, g_file.data() + at, n);
    at += n;
    return static_cast<int>(n);
}
int ramPutc(int, int) { return -1; }
int ramPutString(const char *, int) { return -1; }
int ramWrite(const void *, int, int, int) { return -1; }
int ramDelete(const char *) { return -1; }

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char *s, size_t n) {
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t more = 0;
        uint32_t code = 0, minimum = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) more = 1, code = c & 0x1F, minimum = 0x80;
        else if ((c & 0xF0) == 0xE0) more = 2, code = c & 0x0F, minimum = 0x800;
        else if ((c & 0xF8) == 0xF0) more = 3, code = c & 0x07, minimum = 0x10000;
        else return false;
        if (i + more >= n) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            code = code << 6 | (s[i + k] & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Over-long lines are reported on standard output.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    std::memset(&Pevrix, 0, sizeof Pevrix);
    lvlfuzz::bind({ramOpen, ramGetc, ramPutc, ramClose, ramSize, ramPutString, ramRead, ramWrite, ramDelete});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int lineSize = 1 + (data[0] << 8 | data[1]) % 300;
    g_file.assign(reinterpret_cast<const char *>(data) + 2, size - 2);

    // Every call reads at least the line feed that ends a line, so the file
    // ends within as many calls as it has bytes (and one more).
    int handle = Korvid_fileOpen("fuzz.txt", "rt");
    if (handle < kHandle) std::abort();
    std::vector<char> line(static_cast<size_t>(lineSize) + 16);
    int end = 0;
    for (size_t calls = 0; end == 0; ++calls) {
        if (calls > g_file.size() + 1) std::abort();
        std::memset(line.data(), 'X', line.size());
        const int length = Korvid_fileReadln(line.data(), lineSize, handle, &end);
        if (length < 0 || length >= lineSize) std::abort();
        if (line[static_cast<size_t>(length)] != '\0') std::abort();
        if (std::strlen(line.data()) != static_cast<size_t>(length)) std::abort();
        for (size_t i = static_cast<size_t>(lineSize); i < line.size(); ++i)
            if (line[i] != 'X') std::abort();
        if (!validUtf8(reinterpret_cast<const unsigned char *>(line.data()), static_cast<size_t>(length)))
            std::abort();
    }
    if (Korvid_fileClose(handle) != 0) std::abort();

    handle = Korvid_fileOpen("fuzz.txt", "rt");
    if (handle < kHandle) std::abort();
    const int encoding = Korvid_fileEncoding(handle);
    size_t characters = 0;
    for (int c; (c = Korvid_fileGetc(handle)) != -1; ++characters) {
        if (characters > g_file.size()) std::abort();
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
        if (encoding == 0 && c > 0xFF) std::abort();
    }
    if (Korvid_fileClose(handle) != 0) std::abort();
    for (bool open : g_open)
        if (open) std::abort();
    return 0;
}
