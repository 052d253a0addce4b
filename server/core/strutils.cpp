/*
 * Cuts an open file into lines, consuming overlong ones whole.
 */
#include "server/core/strutils.h"

#include <cstring>

int freadln(char *buffer, int size, FILE *file, int *endFlag) {
    if (buffer == nullptr || file == nullptr || size < 1) return 0;
    int kept = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        if (kept < size - 1) buffer[kept++] = static_cast<char>(c);
    }
    // An unterminated last line returns its text and the flag together.
    if (c == EOF && endFlag != nullptr) *endFlag = 1;
    if (kept > 0 && buffer[kept - 1] == '\r') --kept;
    buffer[kept] = '\0';
    return kept;
}
