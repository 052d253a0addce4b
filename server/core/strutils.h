// Path and line helpers of the server.
#pragma once

#include "common/stringcmp.h"

#include <cstdio>

// Reads one line of an open file up to its line feed (not stored), keeping
// at most size - 1 characters and dropping the rest of a longer line; a
// carriage return ending the kept text is removed. Sets *endFlag to 1 (when
// given) at the end of the file. Returns the number of characters kept; 0
// and nothing read for a null buffer or file or a size below 1.
int freadln(char *buffer, int size, FILE *file, int *endFlag);
