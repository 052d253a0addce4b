// Path and line helpers of the server.
#pragma once

#include <cstdio>

// Joins folder, name and extension into destination (size bytes): a '/'
// between folder and name when the folder does not end in one, a '.' before
// an extension that does not begin with one. Every copy is bounded and
// terminated. Returns 1 when the whole path fits, 0 when it was cut (a cut
// path must not be used) or an argument is null (destination unchanged).
int Korvid_makePathSimple(char *destination, int size, const char *folder, const char *name,
                          const char *extension);

// Reads one line of an open file up to its line feed (not stored), keeping
// at most size - 1 characters and dropping the rest of a longer line; a
// carriage return ending the kept text is removed. Sets *endFlag to 1 (when
// given) at the end of the file. Returns the number of characters kept; 0
// and nothing read for a null buffer or file or a size below 1.
int freadln(char *buffer, int size, FILE *file, int *endFlag);
