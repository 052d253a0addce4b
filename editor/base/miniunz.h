// Zip archives unpacked into the server's RAM disk.
#pragma once

#include "editor/base/ioapi.h"

// The largest zip taken: the RAM disk's own size.
inline constexpr int MINIUNZ_MAX_ZIP_SIZE = 16 * 1024 * 1024;

// DecompressEx with the RAM-disk files; a and b are not used.
int Decompress(const char *zip, const char *prefix, int a, int b, int lower);
// Unpacks every entry of the zip into a RAM-disk file named prefix + entry
// name (in lower case when lower is non-zero). With no table the zip (a
// RAM-disk file, or a file of the HMI folder the server opens) is read
// whole, at most MINIUNZ_MAX_ZIP_SIZE bytes, and unpacked from memory; a
// table given is used as it is. An entry name that is empty, absolute,
// holds '/', '\' or "..", or makes an output name of 260 characters or more
// is logged ("zlib: error opening %s\n") and counts as handled without
// output. A write the RAM disk takes short ends the zip and deletes the
// partial file. The number of entries handled; 0 when the zip cannot be
// opened or its directory read, or when moving to the next entry failed.
int DecompressEx(const char *zip, const char *prefix, int a, int b, int lower, const lvzip::FileFuncs *functions);
