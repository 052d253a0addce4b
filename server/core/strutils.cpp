#include "server/core/strutils.h"

#include <cstring>

namespace {

// Appends text behind the `*used` characters of destination, bounded by
// size; false when it did not fit whole.
bool appendBounded(char *destination, int size, int *used, const char *text) {
    int len = static_cast<int>(std::strlen(text));
    int room = size - 1 - *used;
    int n = len < room ? len : room;
    if (n > 0) {
        std::memcpy(destination + *used, text, static_cast<size_t>(n));
        *used += n;
    }
    destination[*used] = '\0';
    return n == len;
}

} // namespace

int Korvid_makePathSimple(char *destination, int size, const char *folder, const char *name,
                          const char *extension) {
    if (destination == nullptr || folder == nullptr || name == nullptr || extension == nullptr ||
        size < 1)
        return 0;
    int used = 0;
    destination[0] = '\0';
    bool whole = appendBounded(destination, size, &used, folder);
    size_t folderLen = std::strlen(folder);
    if (folderLen > 0 && folder[folderLen - 1] != '/' && folder[folderLen - 1] != '\\') {
        if (static_cast<long>(folderLen) < static_cast<long>(size) - 2)
            whole = appendBounded(destination, size, &used, "/") && whole;
        else
            whole = false;
    }
    whole = appendBounded(destination, size, &used, name) && whole;
    if (extension[0] != '\0') {
        if (extension[0] != '.') {
            if (used < size - 2)
                whole = appendBounded(destination, size, &used, ".") && whole;
            else
                whole = false;
        }
        whole = appendBounded(destination, size, &used, extension) && whole;
    }
    return whole ? 1 : 0;
}

int freadln(char *buffer, int size, FILE *file, int *endFlag) {
    if (buffer == nullptr || file == nullptr || size < 1) return 0;
    int kept = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (kept < size - 1) buffer[kept++] = static_cast<char>(c);
    }
    if (c == EOF && endFlag != nullptr) *endFlag = 1;
    if (kept > 0 && buffer[kept - 1] == '\r') --kept;
    buffer[kept] = '\0';
    return kept;
}
