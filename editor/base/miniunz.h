// Zip archives unpacked into the server's RAM disk.
#pragma once

#include "editor/base/ioapi.h"

// The largest zip taken: the RAM disk's own size.
inline constexpr int MINIUNZ_MAX_ZIP_SIZE = 16 * 1024 * 1024;

// While set (non-empty), only the entry whose output name equals name
// without regard to case is written; every other is logged ("zlib: entry %s
// skipped\n") and counts as handled. Null or "" lifts the filter.
void MINIUNZ_setEntryFilter(const char *name);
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

// Decompresses the gzip file input (read whole, one or more members) into
// the file output, in blocks of 8 KiB. 0; -1 when zlib or a file cannot be
// opened; -2 without memory; -7 for a data error or an input that ends
// inside a member (also one that is no gzip at all), after which the
// output is deleted (-6 when the output takes fewer bytes than given).
// With no table, RAM-disk files.
int GZIP_inflateEx(const char *input, const char *output, const lvzip::FileFuncs *functions);
int GZIP_inflate(const char *input, const char *output);
