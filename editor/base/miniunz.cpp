#include "editor/base/miniunz.h"

#include "common/services.h"
#include "editor/base/korvidlink.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <minizip/unzip.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr int kNameSize = 260;
constexpr int kPieceSize = 8192;
char g_entryFilter[kNameSize];

// An entry name stays in its folder: no folder part, no climb, not empty.
bool isPlainName(const char *name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

bool holdsHighByte(const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p)
        if (*p > 127) return true;
    return false;
}

// The zip's own name with its extension cut at the last '.' and its last
// '_' turned into '.': visu_xml.zip gives visu.xml.
void nameFromZip(char *out, const char *zip) {
    std::snprintf(out, kNameSize, "%s", zip);
    char *dot = std::strrchr(out, '.');
    if (dot != nullptr) *dot = '\0';
    char *underscore = std::strrchr(out, '_');
    if (underscore != nullptr) *underscore = '.';
}

// One entry: 0 handled (written, or refused without output), negative when
// the zip is to be left.
int extractEntry(unzFile zip, const char *zipName, const char *prefix, int lower, const lvzip::FileFuncs &table) {
    char entry[kNameSize];
    unz_file_info info;
    // A name that fills the buffer arrives without its NUL.
    int err = unzGetCurrentFileInfo(zip, &info, entry, sizeof entry - 1, nullptr, 0, nullptr, 0);
    entry[sizeof entry - 1] = '\0';
    if (err != UNZ_OK) {
        log_append(0, "zlib: error with zipfile in unzGetCurrentFileInfo\n", nullptr);
        return err;
    }
    // A name longer than the buffer arrives cut; one with a NUL inside is
    // shorter than it says; an output name that does not fit is only logged.
    char output[kNameSize];
    const int length = std::snprintf(output, sizeof output, "%s%s", prefix, entry);
    const bool fits = info.size_filename < sizeof entry - 1 && std::strlen(entry) == info.size_filename &&
                      length > 0 && length < kNameSize;
    if (!fits || !isPlainName(entry)) {
        log_append(0, "zlib: error opening %s\n", output);
        return 0;
    }
    if (Pevrix.codesysMode == 2 && holdsHighByte(output)) nameFromZip(output, zipName);
    if (g_entryFilter[0] != '\0' && strcasecmp(output, g_entryFilter) != 0) {
        log_append(0, "zlib: entry %s skipped\n", output);
        return 0;
    }
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kPieceSize]);
    if (!piece) {
        log_append(0, "zlib: error allocating memory\n", nullptr);
        return -104;
    }
    err = unzOpenCurrentFile(zip);
    if (err != UNZ_OK) {
        log_append(0, "zlib: error with zipfile in unzOpenCurrentFilePassword\n", nullptr);
        return err;
    }
    if (lower != 0)
        for (char *p = output; *p != 0; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    voidpf out = table.zwopen_file(table.opaque, output, ZLIB_FILEFUNC_MODE_CREATE);
    if (out == nullptr) {
        log_append(0, "zlib: error opening %s\n", output);
        unzCloseCurrentFile(zip);
        return 0;
    }
    int result = 0;
    for (;;) {
        const int got = unzReadCurrentFile(zip, piece.get(), kPieceSize);
        if (got < 0) {
            log_append(0, "zlib: error with zipfile in unzReadCurrentFile\n", nullptr);
            result = got;
            break;
        }
        if (got == 0) break;
        if (table.zwrite_file(table.opaque, out, piece.get(), static_cast<uLong>(got)) != static_cast<uLong>(got)) {
            log_append(0, "zlib: error in writing extracted file\n", nullptr);
            result = -1;
            break;
        }
    }
    table.zwclose_file(table.opaque, out);
    // A file cut short is no file.
    if (result != 0) RA_fileDelete(output);
    err = unzCloseCurrentFile(zip);
    if (result != 0) return result;
    if (err != UNZ_OK) {
        // The entry's check sum or length did not hold: what was written is
        // not the entry.
        log_append(0, "error with zipfile in unzCloseCurrentFile\n", nullptr);
        RA_fileDelete(output);
        return err;
    }
    if (Pevrix.export_en != 0) LV_exportFile(output, output);
    return 0;
}

// The zip read whole from the RAM disk (or the server's HMI folder); false
// when it does not open, reads short, is larger than the RAM disk or finds
// no memory.
bool readWhole(const char *zip, std::unique_ptr<unsigned char[]> &bytes, size_t *length) {
    const int handle = RA_fileOpen(zip, "rb");
    if (handle < 1) return false;
    const int size = RA_fileSize(handle);
    bool whole = size > 0 && size <= MINIUNZ_MAX_ZIP_SIZE;
    if (whole) bytes.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    whole = whole && bytes != nullptr;
    if (whole) {
        int got = 0;
        while (got < size) {
            const int n = RA_fileRead(bytes.get() + got, 1, size - got, handle);
            if (n <= 0) break;
            got += n;
        }
        whole = got == size;
        *length = static_cast<size_t>(got);
    }
    RA_fileClose(handle);
    return whole;
}

} // namespace

void MINIUNZ_setEntryFilter(const char *name) {
    g_entryFilter[0] = '\0';
    if (name != nullptr) std::snprintf(g_entryFilter, sizeof g_entryFilter, "%s", name);
}

int Decompress(const char *zip, const char *prefix, int a, int b, int lower) {
    return DecompressEx(zip, prefix, a, b, lower, nullptr);
}

int DecompressEx(const char *zip, const char *prefix, int, int, int lower, const lvzip::FileFuncs *functions) {
    if (zip == nullptr) return 0;
    if (prefix == nullptr) prefix = "";
    lvzip::FileFuncs table;
    lvzip::MemoryFile memory{nullptr, 0, 0};
    std::unique_ptr<unsigned char[]> bytes;
    size_t length = 0;
    if (functions != nullptr) {
        table = *functions;
    } else {
        if (!readWhole(zip, bytes, &length)) {
            log_append(0, "zlib: error with '%s' in unzOpen\n", zip);
            return 0;
        }
        memory = {bytes.get(), length, 0};
        lvzip::fill_memory_filefunc(&table, &memory);
    }
    zlib_filefunc_def reader;
    lvzip::toZlibFileFunc(&table, &reader);
    unzFile file = unzOpen2(zip, &reader);
    if (file == nullptr) {
        log_append(0, "zlib: error with '%s' in unzOpen\n", zip);
        return 0;
    }
    unz_global_info global;
    if (unzGetGlobalInfo(file, &global) != UNZ_OK) {
        log_append(0, "zlib: error with '%s' in unzGetGlobalInfo\n", zip);
        unzClose(file);
        return 0;
    }
    int handled = 0;
    for (uLong n = 0; n < global.number_entry; ++n) {
        if (extractEntry(file, zip, prefix, lower, table) != 0) break;
        ++handled;
        const int err = unzGoToNextFile(file);
        // The end of the directory is the normal end.
        if (err == UNZ_END_OF_LIST_OF_FILE) break;
        if (err != UNZ_OK) {
            log_append(0, "zlib: error with '%s' in unzGoToNextFile\n", zip);
            handled = 0;
            break;
        }
    }
    unzClose(file);
    return handled;
}

// --- gzip ---------------------------------------------------------------------------------

namespace {

constexpr size_t kInflateBlock = 8192;

// The whole input through the table's read group.
bool readAllFrom(const lvzip::FileFuncs &table, const char *name, std::vector<unsigned char> &bytes) {
    voidpf stream = table.zopen_file(table.opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (stream == nullptr) return false;
    unsigned char block[kInflateBlock];
    for (;;) {
        const uLong n = table.zread_file(table.opaque, stream, block, sizeof block);
        if (n == 0 || n > sizeof block) break;
        if (bytes.size() + n > static_cast<size_t>(MINIUNZ_MAX_ZIP_SIZE)) {
            table.zclose_file(table.opaque, stream);
            return false;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    table.zclose_file(table.opaque, stream);
    return true;
}

} // namespace

int GZIP_inflateEx(const char *input, const char *output, const lvzip::FileFuncs *functions) {
    if (input == nullptr || output == nullptr) return -1;
    lvzip::FileFuncs table;
    if (functions != nullptr)
        table = *functions;
    else
        lvzip::fill_fopen_filefunc(&table);
    std::vector<unsigned char> in;
    if (!readAllFrom(table, input, in)) return -1;
    z_stream z = {};
    if (inflateInit2(&z, 31) != Z_OK) return -1;
    voidpf out = table.zwopen_file(table.opaque, output, ZLIB_FILEFUNC_MODE_CREATE);
    if (out == nullptr) {
        inflateEnd(&z);
        return -1;
    }
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kInflateBlock]);
    if (block == nullptr) {
        inflateEnd(&z);
        table.zwclose_file(table.opaque, out);
        return -2;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    int result = 0;
    bool inMember = true; // the input starts a member
    while (result == 0) {
        z.next_out = block.get();
        z.avail_out = kInflateBlock;
        const int err = inflate(&z, Z_NO_FLUSH);
        const size_t produced = kInflateBlock - z.avail_out;
        if (produced > 0 &&
            table.zwrite_file(table.opaque, out, block.get(), static_cast<uLong>(produced)) != produced) {
            result = -6;
            break;
        }
        if (err == Z_STREAM_END) {
            inMember = false;
            if (z.avail_in == 0) break;
            inflateReset(&z); // the next member
            inMember = true;
        } else if (err == Z_BUF_ERROR || (err == Z_OK && z.avail_in == 0 && produced < kInflateBlock)) {
            if (z.avail_in == 0 && z.avail_out != 0) break; // no more input
        } else if (err != Z_OK) {
            result = -7;
        }
    }
    if (result == 0 && inMember) result = -7; // the input ended inside a member
    inflateEnd(&z);
    table.zwclose_file(table.opaque, out);
    return result;
}

int GZIP_inflate(const char *input, const char *output) {
    const int result = GZIP_inflateEx(input, output, nullptr);
    // What was inflated of a broken input is not the file.
    if (result == -7 || result == -6) RA_fileDelete(output);
    return result;
}
