/*
 * Supplies the file callbacks through which minizip reads and writes archives. One set works on
 * RAM-disk files and carries the integer handle inside the stream pointer; the other reads a zip
 * held in memory and uses the MemoryFile itself as the stream. The fill functions put a set into a
 * FileFuncs table, and toZlibFileFunc turns that into the struct minizip takes. Fill the table
 * before converting it, since the conversion copies the pointers as they are at that moment.
 */
#include "editor/base/ioapi.h"

#include "editor/base/ramdisk.h"

#include <cstdint>
#include <cstring>

namespace lvzip {

namespace {

// A RAM-disk handle travels as the stream pointer's value.
voidpf streamOf(int handle) { return reinterpret_cast<voidpf>(static_cast<intptr_t>(handle)); }
int handleOf(voidpf stream) { return static_cast<int>(reinterpret_cast<intptr_t>(stream)); }

voidpf ZCALLBACK fopen_rafile_func(voidpf, const char *name, int mode) {
    const char *fileMode = nullptr;
    // Reading is tested first because minizip opens an archive to read with READ and EXISTING
    // together: 1 | 4 = 5, and 5 & 3 = 1 gives "rb". Testing EXISTING first would ask for "r+b".
    // WRITE with CREATE, 2 | 8 = 10, falls through to "wb".
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        fileMode = "rb";
    else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0)
        fileMode = "r+b";
    else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0)
        fileMode = "wb";
    if (name == nullptr || fileMode == nullptr) return nullptr;
    return streamOf(RA_fopen(name, fileMode));
}

uLong ZCALLBACK fread_rafile_func(voidpf, voidpf stream, void *buffer, uLong n) {
    // An element size of 1 makes the result a byte count. A negative one is turned into 0, as it
    // would become a huge number in the unsigned return type.
    const int got = RA_fileRead(buffer, 1, static_cast<int>(n), handleOf(stream));
    return got > 0 ? static_cast<uLong>(got) : 0;
}

uLong ZCALLBACK fwrite_rafile_func(voidpf, voidpf stream, const void *buffer, uLong n) {
    const int put = RA_fileWrite(buffer, 1, static_cast<int>(n), handleOf(stream));
    return put > 0 ? static_cast<uLong>(put) : 0;
}

long ZCALLBACK ftell_rafile_func(voidpf, voidpf stream) { return RA_tell(handleOf(stream)); }

long ZCALLBACK fseek_rafile_func(voidpf, voidpf stream, uLong offset, int origin) {
    // Origins 0, 1 and 2 are start, current position and end, passed on unchanged.
    if (origin < 0 || origin > 2) return -1;
    RA_seek(handleOf(stream), static_cast<long>(offset), origin);
    return 0;
}

int ZCALLBACK fclose_rafile_func(voidpf, voidpf stream) {
    RA_fileClose(handleOf(stream));
    return 0;
}

int ZCALLBACK ferror_rafile_func(voidpf, voidpf) { return 0; }

// --- The zip in memory ------------------------------------------------------------------
voidpf ZCALLBACK fopen_memory_func(voidpf opaque, const char *, int mode) {
    auto *file = static_cast<MemoryFile *>(opaque);
    if (file == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    // The position lives in the MemoryFile, so opening it again rewinds it, and two streams over
    // one MemoryFile would disturb each other.
    file->position = 0;
    return file;
}

uLong ZCALLBACK fread_memory_func(voidpf, voidpf stream, void *buffer, uLong n) {
    auto *file = static_cast<MemoryFile *>(stream);
    // This test also keeps the subtraction below from wrapping, as both values are unsigned.
    if (file == nullptr || buffer == nullptr || file->position >= file->size) return 0;
    const size_t left = file->size - file->position;
    const size_t take = n < left ? static_cast<size_t>(n) : left;
    std::memcpy(buffer, file->data + file->position, take);
    file->position += take;
    return static_cast<uLong>(take);
}

long ZCALLBACK ftell_memory_func(voidpf, voidpf stream) {
    auto *file = static_cast<MemoryFile *>(stream);
    return file != nullptr ? static_cast<long>(file->position) : -1;
}

long ZCALLBACK fseek_memory_func(voidpf, voidpf stream, uLong offset, int origin) {
    auto *file = static_cast<MemoryFile *>(stream);
    if (file == nullptr) return -1;
    // minizip passes negative offsets from the end as their unsigned form.
    const int64_t delta = static_cast<int64_t>(static_cast<long>(offset));
    int64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = static_cast<int64_t>(file->position); break;
    case ZLIB_FILEFUNC_SEEK_END: base = static_cast<int64_t>(file->size); break;
    default: return -1;
    }
    // From the start the offset is taken unsigned, so a large one stays positive even where long
    // has 32 bits. From the end it is signed: with size 100, an offset of -22 gives 78.
    const int64_t target = origin == ZLIB_FILEFUNC_SEEK_SET ? static_cast<int64_t>(offset) : base + delta;
    // A target equal to the size is allowed, and reading there gives 0 bytes. A refused seek
    // leaves the position as it was.
    if (target < 0 || target > static_cast<int64_t>(file->size)) return -1;
    file->position = static_cast<size_t>(target);
    return 0;
}

// Nothing is released: the bytes and the MemoryFile belong to the caller.
int ZCALLBACK fclose_memory_func(voidpf, voidpf) { return 0; }

} // namespace

namespace {

// Sets the reading side only; the three writing members keep their old content until
// fill_fopen_wfilefunc sets them.
void setReader(FileFuncs *table, open_file_func open, read_file_func read, tell_file_func tell, seek_file_func seek,
               close_file_func close, voidpf opaque) {
    table->zopen_file = open;
    table->zread_file = read;
    table->ztell_file = tell;
    table->zseek_file = seek;
    table->zclose_file = close;
    table->zerror_file = ferror_rafile_func;
    table->opaque = opaque;
}

} // namespace

void fill_fopen_filefunc(FileFuncs *table) {
    if (table == nullptr) return;
    setReader(table, fopen_rafile_func, fread_rafile_func, ftell_rafile_func, fseek_rafile_func, fclose_rafile_func,
              nullptr);
    fill_fopen_wfilefunc(table);
}

void fill_fopen_wfilefunc(FileFuncs *table) {
    if (table == nullptr) return;
    // The same open callback serves reading and writing, as the mode passed to it decides.
    table->zwopen_file = fopen_rafile_func;
    table->zwrite_file = fwrite_rafile_func;
    table->zwclose_file = fclose_rafile_func;
}

// The table keeps the file pointer as opaque, so the MemoryFile and its bytes must outlive every
// use of the table.
void fill_memory_filefunc(FileFuncs *table, MemoryFile *file) {
    if (table == nullptr) return;
    setReader(table, fopen_memory_func, fread_memory_func, ftell_memory_func, fseek_memory_func, fclose_memory_func,
              file);
    fill_fopen_wfilefunc(table);
}

// The separate writing open and close are not carried over, so the result opens and closes through
// zopen_file and zclose_file alone.
void toZlibFileFunc(const FileFuncs *table, zlib_filefunc_def *out) {
    if (table == nullptr || out == nullptr) return;
    std::memset(out, 0, sizeof *out);
    out->zopen_file = table->zopen_file;
    out->zread_file = table->zread_file;
    out->zwrite_file = table->zwrite_file;
    out->ztell_file = table->ztell_file;
    out->zseek_file = table->zseek_file;
    out->zclose_file = table->zclose_file;
    out->zerror_file = table->zerror_file;
    out->opaque = table->opaque;
}

} // namespace lvzip
