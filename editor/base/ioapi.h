// File functions for the zip reader: the table through which a zip is read
// and its entries are written. The zip is read from memory (the RAM disk
// offers no seek), its entries are written as RAM-disk files.
//
// minizip exports functions of the same names; ours live in a namespace so
// that neither takes the other's place in a program that links both.
#pragma once

#include <cstddef>
#include <minizip/ioapi.h>

namespace lvzip {

// The reader's group (open, read, tell, seek, close, error test, opaque)
// and the writer's group (open, write, close). A stream is the handle or
// record the open gave; null is none.
struct FileFuncs {
    open_file_func zopen_file;
    read_file_func zread_file;
    tell_file_func ztell_file;
    seek_file_func zseek_file;
    close_file_func zclose_file;
    testerror_file_func zerror_file;
    voidpf opaque;
    open_file_func zwopen_file;
    write_file_func zwrite_file;
    close_file_func zwclose_file;
};

// A zip held in memory: the bytes stay the caller's.
struct MemoryFile {
    const unsigned char *data;
    size_t size;
    size_t position;
};

// Both groups over RAM-disk files by handle: a read open "rb" (mode bits 1
// and 2 equal to 1), else "r+b" (bit 4), else "wb" (bit 8); no seek or tell
// reaches the server (seek answers 0 for origins 0..2, tell 0).
void fill_fopen_filefunc(FileFuncs *table);
// Only the writer's group.
void fill_fopen_wfilefunc(FileFuncs *table);
// The reader's group over the memory file (every read open gives it, from
// its start; seeks stay within it), the writer's group over RAM-disk files.
void fill_memory_filefunc(FileFuncs *table, MemoryFile *file);
// The reader's group as minizip takes it.
void toZlibFileFunc(const FileFuncs *table, zlib_filefunc_def *out);

} // namespace lvzip
