/*
 * Keeps files in one heap area cut into 256-byte blocks, each file a chain of blocks found through
 * a hashed directory of names. Opening by name yields a handle from 32 to 63; numbers 1 to 31
 * belong to disk files, and the read, size, date and close calls pass them on to the disk
 * functions. Directory, handle table and block allocation change under hRA_Mutex, while file data
 * is read and written without it. That rests on the entry's mode, which admits either one writer
 * or several readers to a chain. A handle must be closed to release its entry for the next writer
 * or for deletion.
 */
#include "server/core/ramdisk.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/logger.h"
#include "server/core/fileif_hd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned char kFull = 254;   // marker of a block holding 253 data bytes
constexpr uint32_t kDataBytes = 253;
constexpr uint64_t kDefaultBytes = 4194304;
constexpr int kFirstHandle = RA_MAX_HANDLES;      // 32
constexpr int kEndHandle = 2 * RA_MAX_HANDLES;    // 64
constexpr uint8_t kModeRead = 'r';
constexpr uint8_t kModeWrite = 'w';

// A directory entry. size is written by the entry's writer without the lock
// and read by scans of other threads, hence atomic; the other fields change
// under hRA_Mutex only.
struct RaFileEntry {
    // The value -1 alone decides whether the entry is free, so an empty file has size 0 and still
    // occupies its entry.
    std::atomic<int32_t> size{-1}; // -1 = free entry
    char name[RA_NAME_SIZE] = {};
    uint32_t firstBlock = 0;
    uint8_t mode = 0;              // 0, 'r' or 'w'
    uint32_t modified = 0;         // seconds since 1970, 0 none
    // While this is above 0 the mode stays 'r', which turns away writers and deletion.
    int readers = 0;               // read handles open on the entry
    uint32_t nameHash = 0;         // of the name folded to lower case
};

// An open-file handle; only its user touches it between open and close.
struct RaHandle {
    // Set from the entry's size when the handle is opened and refreshed by each write through it,
    // so RA_fileSize needs neither the directory nor the lock.
    std::atomic<int32_t> size{-1}; // -1 = free handle
    uint32_t block = 0;            // current block
    // Data starts at index 1 of a block, so 0 means that nothing of the current block has been
    // read yet. Writing ignores this field and goes by the block's marker.
    uint32_t position = 0;         // reading: index of the last data byte read
    int32_t entry = -1;
};

// Null until the first initFileSystem, which allocates it; later calls keep the same area and size
// and only wipe the contents.
unsigned char *myRamDisk;
uint64_t RA_SizeMax;
uint32_t N_BLOCK_MAX;
// The block handed out last, where the next search for a free one starts, so that a filling disk
// is not scanned from block 0 each time.
uint32_t g_lastBlockNr;
RaFileEntry fileTable[RA_MAX_FILES];
RaHandle handleTable[RA_MAX_HANDLES];
int ramDiskIsInitialized;

int debugLevel(void) { return VARN_getDebugLevel(); }

// Logs only when the debug level is strictly greater than the first argument: trace(2, ...) prints
// from level 3 up.
void trace(int above, const char *format, const char *argument = nullptr) {
    if (debugLevel() > above) log_append(0, format, argument);
}

// --- Blocks: byte 0 the fill marker, 1..253 data, 254..255 the big-endian
// number of the next block (its own number in the last block) -------------------

unsigned char *blockAt(uint32_t block) { return myRamDisk + static_cast<size_t>(block) * RA_BLOCK_SIZE; }

// Markers are read by the free-block search while a writer fills its block.
unsigned char markerOf(uint32_t block) {
    return std::atomic_ref<unsigned char>(blockAt(block)[0]).load(std::memory_order_relaxed);
}
void setMarker(uint32_t block, unsigned marker) {
    std::atomic_ref<unsigned char>(blockAt(block)[0]).store(static_cast<unsigned char>(marker),
                                                            std::memory_order_relaxed);
}

uint32_t linkOf(uint32_t block) {
    const unsigned char *b = blockAt(block);
    return (static_cast<uint32_t>(b[254]) << 8) | b[255];
}
// Two bytes carry the link, so block numbers must stay below 65536; block 300 is stored as 1 and
// 44, since 1 * 256 + 44 = 300. The size cap in initFileSystem keeps to this limit.
void setLink(uint32_t block, uint32_t next) {
    unsigned char *b = blockAt(block);
    b[254] = static_cast<unsigned char>((next >> 8) & 0xFFu);
    b[255] = static_cast<unsigned char>(next & 0xFFu);
}

// Index of the last data byte of a block.
uint32_t lastDataIndex(unsigned char marker) { return marker >= kFull ? kDataBytes : marker == 0 ? 0 : marker - 1u; }

// The block after a full one, or -1 at the file's end.
int64_t followLink(uint32_t block) {
    // A block linked to itself is the last one. A number outside the disk also ends the chain, so
    // a caller never gets an index beyond the area.
    const uint32_t next = linkOf(block);
    return next == block || next >= N_BLOCK_MAX ? -1 : static_cast<int64_t>(next);
}

// Under the lock. The number of a free block, linked to itself, or -1.
int64_t getNextFreeBlock(void) {
    // Starts at the block handed out last and wraps round once, so every block is looked at before
    // the disk counts as full.
    uint32_t block = g_lastBlockNr < N_BLOCK_MAX ? g_lastBlockNr : 0;
    for (uint32_t i = 0; i < N_BLOCK_MAX; ++i) {
        if (markerOf(block) == 0) {
            g_lastBlockNr = block;
            // The self-link makes the block a valid end of a chain at once. The marker is still 0
            // here, so the caller must set it before leaving the lock, or the next search would
            // hand out the same block again.
            setLink(block, block);
            return block;
        }
        block = block + 1 == N_BLOCK_MAX ? 0 : block + 1;
    }
    err_append(0, "-------------- Critical Error --------------\n", nullptr);
    err_append(0, "Error: Out of memory in Ramdisk getNextFreeBlock!\n", nullptr);
    err_append(0, "--------------------------------------------\n", nullptr);
    return -1;
}

// Under the lock. Frees a file's chain.
void deleteBlockSequence(uint32_t first) {
    uint32_t block = first;
    // Visits at most as many blocks as the disk has, so the loop ends even if the links formed a
    // ring.
    for (uint32_t guard = 0; guard < N_BLOCK_MAX && block < N_BLOCK_MAX; ++guard) {
        const unsigned char marker = markerOf(block);
        setMarker(block, 0);
        // Only a full block can have a successor. A file of 600 bytes has the markers 254, 254 and
        // 95 (253 + 253 + 94 data bytes), and the walk ends at the 95 without looking at its link.
        if (marker != kFull) return;
        const int64_t next = followLink(block);
        if (next < 0) return;
        block = static_cast<uint32_t>(next);
    }
}

// --- Directory and handles (under the lock) ------------------------------------

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Folds each byte before mixing it in, so names that differ only in the case of A to Z get the
// same hash, as sameName requires of names it calls equal.
uint32_t hashName(const char *name) {
    uint32_t h = 2166136261u;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p)
        h = (h ^ fold(*p)) * 16777619u;
    return h;
}

bool sameName(const char *a, const char *b) {
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    for (; *x != 0 && *y != 0; ++x, ++y)
        if (fold(*x) != fold(*y)) return false;
    // The loop stops when either name ends; they are equal only if both ended together, so "abc"
    // does not match "abcd".
    return *x == *y;
}

// The directory's name index, under the lock: each used entry sits in the
// chain of its name's hash bucket (entry numbers + 1, 0 ends a chain).
constexpr uint32_t kBuckets = 4096;
uint16_t g_bucketHead[kBuckets];
uint16_t g_nextInBucket[RA_MAX_FILES];

// Puts the entry at the front of its chain. The stored number is entry + 1 because 0 marks the
// end, so entry 0 appears as 1.
void indexEntry(int entry, uint32_t hash) {
    uint16_t &head = g_bucketHead[hash & (kBuckets - 1)];
    g_nextInBucket[entry] = head;
    head = static_cast<uint16_t>(entry + 1);
}

void unindexEntry(int entry, uint32_t hash) {
    // The pointer walks over the links themselves, first the bucket head and then the entries'
    // next fields, so removing the first entry of a chain needs no separate case.
    for (uint16_t *link = &g_bucketHead[hash & (kBuckets - 1)]; *link != 0; link = &g_nextInBucket[*link - 1]) {
        if (*link == entry + 1) {
            *link = g_nextInBucket[entry];
            g_nextInBucket[entry] = 0;
            return;
        }
    }
}

int findEntry(const char *name, uint32_t hash) {
    for (uint16_t at = g_bucketHead[hash & (kBuckets - 1)]; at != 0; at = g_nextInBucket[at - 1]) {
        const RaFileEntry &f = fileTable[at - 1];
        // The stored hash is compared first, since different hashes can share one of the 4096
        // buckets; the names are compared only when the full 32 bits agree.
        if (f.nameHash == hash && f.size.load(std::memory_order_relaxed) != -1 && sameName(f.name, name))
            return at - 1;
    }
    return -1;
}

int findFreeEntry(void) {
    for (int i = 0; i < RA_MAX_FILES; ++i)
        if (fileTable[i].size.load(std::memory_order_relaxed) == -1) return i;
    return -1;
}

int findFreeHandle(void) {
    for (int i = 0; i < RA_MAX_HANDLES; ++i)
        if (handleTable[i].size.load(std::memory_order_relaxed) == -1) return i;
    return -1;
}

void clearEntry(RaFileEntry &f) {
    // Must come before the fields are reset: unindexEntry needs the old hash to find the bucket.
    // An entry already marked free is in no chain and is skipped.
    if (f.size.load(std::memory_order_relaxed) != -1) unindexEntry(static_cast<int>(&f - fileTable), f.nameHash);
    f.name[0] = '\0';
    f.firstBlock = 0;
    f.mode = 0;
    f.modified = 0;
    f.readers = 0;
    f.nameHash = 0;
    f.size.store(-1, std::memory_order_relaxed);
}

// Under the lock. The size goes to -1 last, and from then on openHandle refuses the number and
// findFreeHandle may give it out again.
void freeHandle(RaHandle &h) {
    h.block = 0;
    h.position = 0;
    h.entry = -1;
    h.size.store(-1, std::memory_order_relaxed);
}

int bindHandle(int index, int entry, uint32_t block) {
    RaHandle &h = handleTable[index];
    h.block = block;
    h.position = 0;
    h.entry = entry;
    // Copying the entry's size, which is 0 or more, is also what marks the handle as taken. A
    // reader keeps the size the file had when it was opened.
    h.size.store(fileTable[entry].size.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Shifts table index 0..31 to the public number 32..63; openHandle subtracts the same offset
    // again.
    return index + kFirstHandle;
}

// Call it under the lock: initFileSystem takes none itself, and two first users could otherwise
// both wipe the tables.
void ensureInitialized(void) {
    if (ramDiskIsInitialized == 0) initFileSystem();
}

void stampModified(RaFileEntry &f) {
    // Bit 2 of the setting switches on times for RAM-disk files; without it the field keeps its
    // value.
    if ((app.last_modified_en & 2) != 0) f.modified = static_cast<uint32_t>(SYS_getTime());
}

// A new file open for writing, or -1 (nothing changed).
int createFile(const char *name, uint32_t hash) {
    const int entry = findFreeEntry();
    const int handle = findFreeHandle();
    // Both table slots are secured before a block is taken, so a failure here leaves nothing to
    // undo.
    if (entry < 0 || handle < 0) return -1;
    const int64_t block = getNextFreeBlock();
    if (block < 0) return -1;
    // Marker 1 means in use with no data yet, as the marker is the index of the next free byte. It
    // claims the block before the lock is released.
    setMarker(static_cast<uint32_t>(block), 1);
    RaFileEntry &f = fileTable[entry];
    std::memcpy(f.name, name, std::strlen(name) + 1); // shorter than RA_NAME_SIZE, checked by the open
    f.nameHash = hash;
    indexEntry(entry, hash);
    f.firstBlock = static_cast<uint32_t>(block);
    f.mode = kModeWrite;
    f.modified = 0;
    f.readers = 0;
    f.size.store(0, std::memory_order_relaxed);
    return bindHandle(handle, entry, f.firstBlock);
}

int openRead(const char *name, int ramOnly) {
    if (SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) {
        ensureInitialized();
        const int entry = findEntry(name, hashName(name));
        if (entry >= 0) {
            RaFileEntry &f = fileTable[entry];
            // A reader never joins a writer. This returns -2 without trying the disk, even when
            // ramOnly is 0.
            if (f.mode == kModeWrite) {
                SYNC_RA_CRITICAL_EXIT();
                trace(3, "RA_fileOpenExt return -2 (file exist but in use) for [%s] )\n", name);
                return -2;
            }
            const int handle = findFreeHandle();
            if (handle >= 0) {
                f.mode = kModeRead;
                // Several readers may share an entry; RA_fileClose counts them down again.
                ++f.readers;
                const int result = bindHandle(handle, entry, f.firstBlock);
                SYNC_RA_CRITICAL_EXIT();
                return result;
            }
            // No free handle: the disk may still serve the name.
        }
        SYNC_RA_CRITICAL_EXIT();
    }
    if (ramOnly != 0) {
        trace(3, "RA_fileOpenExt return -1 (file does not exist in Ramdisk) for [%s] )\n", name);
        return -1;
    }
    trace(2, "***RAFileOpenR failed so retryes in ROM for file %s\n", name);
    const int disk = openFile(name);
    // Only numbers 1 to 31 can be told apart from RAM-disk handles. A disk handle of 32 or more
    // would later be taken for one of ours, so it is closed and the open fails.
    if (disk >= 1 && disk < kFirstHandle) return disk;
    if (disk >= kFirstHandle) closeFile(disk);
    log_append(0, "==>>> RAFileOpen failed so returns -1 for file %s\n", name);
    return -1;
}

// Under the lock: an existing file, not open, emptied for writing.
int truncateFile(int entry, int handle) {
    RaFileEntry &f = fileTable[entry];
    // The size is 0 rather than -1 here, so the entry stays in use and indexed while its chain is
    // replaced.
    f.size.store(0, std::memory_order_relaxed);
    deleteBlockSequence(f.firstBlock);
    // The chain just freed leaves a block, so this cannot fail; if it did,
    // the entry goes rather than point at a freed block.
    const int64_t block = getNextFreeBlock();
    if (block < 0) {
        stampModified(f);
        clearEntry(f);
        return -1;
    }
    setMarker(static_cast<uint32_t>(block), 1);
    f.firstBlock = static_cast<uint32_t>(block);
    f.mode = kModeWrite;
    f.readers = 0;
    return bindHandle(handle, entry, f.firstBlock);
}

// Under the lock: an existing file, not open, positioned at its last block
// (the one that links to itself) for appending.
int reopenAtEnd(int entry, int handle) {
    RaFileEntry &f = fileTable[entry];
    uint32_t last = f.firstBlock;
    // Follows full blocks to the end. If the last block is itself full, the handle stays on it and
    // the first write chains a new block; with a marker of 95, appending goes on at index 95.
    for (uint32_t guard = 0; guard < N_BLOCK_MAX && markerOf(last) == kFull; ++guard) {
        const int64_t next = followLink(last);
        if (next < 0) break;
        last = static_cast<uint32_t>(next);
    }
    f.mode = kModeWrite;
    return bindHandle(handle, entry, last);
}

// 'w' (create or truncate) and 'a' (create or append).
int openForWriting(const char *name, bool append) {
    const char *failure = append ? "==>>> openFileA failed for file %s\n"
                                 : "==>>> openFileW failed so returns -1 for file %s\n";
    const int traceAbove = append ? 2 : 3;
    if (!SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) {
        trace(traceAbove, failure, name);
        return -1;
    }
    ensureInitialized();
    const uint32_t hash = hashName(name);
    const int entry = findEntry(name, hash);
    int result = -1;
    if (entry < 0) {
        result = createFile(name, hash);
    } else if (fileTable[entry].mode != 0) {
        // A writer, or readers that walk the chain without the lock.
        result = -2;
    } else {
        // The handle is looked for before anything is changed, so when none is free the existing
        // contents survive a 'w'.
        const int handle = findFreeHandle();
        if (handle >= 0) result = append ? reopenAtEnd(entry, handle) : truncateFile(entry, handle);
    }
    SYNC_RA_CRITICAL_EXIT();
    // A busy file opened with 'w' returns -2 without this trace; with 'a' it is traced as well.
    if (result == -1 || (append && result == -2)) trace(traceAbove, failure, name);
    return result;
}

// The open RAM-disk handle of a number, or null.
RaHandle *openHandle(int handle) {
    if (handle < kFirstHandle || handle >= kEndHandle) return nullptr;
    RaHandle &h = handleTable[handle - kFirstHandle];
    return h.size.load(std::memory_order_relaxed) == -1 ? nullptr : &h;
}

int readDataByte(RaHandle &h) {
    for (;;) {
        const unsigned char marker = markerOf(h.block);
        // The position is raised before the read, so it names the byte just returned. After byte
        // 253 of a file it is 253, which is no longer below the last index; the loop moves to the
        // next block, sets 0 and returns index 1 there. Bytes come back as 0 to 255, so -1 is left
        // for the end.
        if (h.position < lastDataIndex(marker)) return blockAt(h.block)[++h.position];
        if (marker != kFull) return -1;
        const int64_t next = followLink(h.block);
        if (next < 0) return -1;
        h.block = static_cast<uint32_t>(next); // a full block is left for the next one
        h.position = 0;
    }
}

// Appends count bytes behind the handle's last block, chaining new blocks
// as the next byte needs room. Returns count, or -1 when the blocks ran
// out; the bytes placed count in the size either way, so the size always
// equals what can be read.
int writeBytes(RaHandle &h, const unsigned char *data, int count) {
    int placed = 0;
    bool failed = false;
    while (placed < count) {
        unsigned marker = markerOf(h.block);
        if (marker == 0) { // not a block of this file: never write into it
            failed = true;
            break;
        }
        // A new block is fetched only when another byte has to be placed, so a file of exactly 253
        // bytes occupies one block. The lock is held just for this step, not for the copying.
        if (marker >= kFull) {
            int64_t next = -1;
            if (SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) {
                next = getNextFreeBlock();
                if (next >= 0) {
                    // Linking and claiming the new block happen within the same lock as the
                    // search, so no other writer can be given it in between. If the lock is
                    // refused, next stays -1 and the write fails like a full disk.
                    setLink(h.block, static_cast<uint32_t>(next));
                    setMarker(static_cast<uint32_t>(next), 1);
                }
                SYNC_RA_CRITICAL_EXIT();
            }
            if (next < 0) {
                failed = true;
                break;
            }
            h.block = static_cast<uint32_t>(next);
            marker = 1;
        }
        // The room left is 254 minus the marker: 253 bytes at marker 1, 159 at marker 95.
        const int n = std::min(static_cast<int>(kFull - marker), count - placed);
        std::memcpy(blockAt(h.block) + marker, data + placed, static_cast<size_t>(n));
        setMarker(h.block, marker + static_cast<unsigned>(n));
        placed += n;
    }
    if (placed > 0) {
        // fetch_add returns the size before the addition, so placed is added once more to give the
        // handle the new size.
        const int32_t size = fileTable[h.entry].size.fetch_add(placed, std::memory_order_relaxed) + placed;
        h.size.store(size, std::memory_order_relaxed);
    }
    return failed ? -1 : count;
}

// The checks that RA_fileWrite and RA_filePutString share: a handle of the
// RAM disk. Logs and gives false otherwise.
bool writableNumber(int handle, const char *function, const char *negative) {
    const char *why = handle < 0              ? negative
                      : handle < kFirstHandle ? "< MAX_HANDLES"
                      : handle >= kEndHandle  ? ">= 2*MAX_HANDLES"
                                              : nullptr;
    if (why == nullptr) return true;
    if (debugLevel() > 2) {
        char line[96];
        std::snprintf(line, sizeof line, "==>>> %s failed handle %s \n", function, why);
        log_append(0, line, nullptr);
    }
    return false;
}

} // namespace

// Wipes all files and closes all handles, also when called again. Takes no lock, so a caller must
// hold it or be sure that no other thread uses the disk. Exits the process when the area cannot be
// allocated.
void initFileSystem(void) {
    if (myRamDisk == nullptr) {
        const int32_t kb = app.mem_ramdisk_kb;
        // A setting below 1 gives 4 MB, which is 16384 blocks of 256 bytes.
        uint64_t bytes = kb < 1 ? kDefaultBytes : static_cast<uint64_t>(kb) * 1024u;
        if (bytes > static_cast<uint64_t>(RA_MAX_BLOCKS) * RA_BLOCK_SIZE) {
            bytes = static_cast<uint64_t>(RA_MAX_BLOCKS) * RA_BLOCK_SIZE;
            err_append(0, "Ramdisk size capped to 16384 KB\n", nullptr);
        }
        myRamDisk = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(bytes), 1));
        if (myRamDisk == nullptr) {
            err_append(0, "Failed to initialize Ramdisk!\n", nullptr);
            log_closeFile();
            std::exit(-1);
        }
        RA_SizeMax = bytes;
    }
    N_BLOCK_MAX = static_cast<uint32_t>(RA_SizeMax / RA_BLOCK_SIZE);
    g_lastBlockNr = 0;
    std::memset(g_bucketHead, 0, sizeof g_bucketHead);
    std::memset(g_nextInBucket, 0, sizeof g_nextInBucket);
    for (RaFileEntry &f : fileTable) {
        // With the size at -1 beforehand, clearEntry does not try to unlink the entry from the
        // index tables that were just zeroed.
        f.size.store(-1, std::memory_order_relaxed); // nothing indexed any more
        clearEntry(f);
    }
    // A zero marker means a free block, so this releases every block at once.
    std::memset(myRamDisk, 0, static_cast<size_t>(RA_SizeMax));
    for (RaHandle &h : handleTable) freeHandle(h);
    ramDiskIsInitialized = 1;
}

int RA_fileOpen(const char *name, const char *mode) { return RA_fileOpenExt(name, mode, 0); }

// Returns a handle, -1 on failure or -2 when the file is in use in a way that conflicts. Only the
// first letter of the mode counts, so "rb" opens like "r".
int RA_fileOpenExt(const char *name, const char *mode, int ramOnly) {
    if (name == nullptr || name[0] == '\0') return -1;
    if (debugLevel() > 2) {
        log_append(0, "RA_fileOpenExt(%s )\n", name);
        log_append(0, "RA_fileOpenExt mode (%s )\n", mode != nullptr ? mode : "");
    }
    // A name the directory cannot hold is refused, never cut.
    if (strnlen(name, RA_NAME_SIZE) >= static_cast<size_t>(RA_NAME_SIZE)) {
        trace(2, "RA_fileOpenExt: name of 300 characters or more refused\n");
        return -1;
    }
    switch (mode != nullptr ? mode[0] : '\0') {
    case 'r':
        return openRead(name, ramOnly);
    case 'w':
        return openForWriting(name, false);
    case 'a':
        return openForWriting(name, true);
    default:
        err_append(0, "Error: Failed to open file in Ramdisk, due to invalid mode %s\n",
                   mode != nullptr ? mode : "(null)");
        return -1;
    }
}

int RA_fileGetc(int handle) {
    if (handle < 0) {
        trace(2, "==>>> RA_fileGetc failed handle <0 \n");
        return -1;
    }
    if (handle >= 1 && handle < kFirstHandle) return readChar(handle);
    RaHandle *h = openHandle(handle);
    // Handle 0 belongs to neither range, and openHandle turns it down.
    return h != nullptr ? readDataByte(*h) : -1;
}

int RA_filePutc(int character, int handle) {
    if (handle < 0) {
        trace(2, "==>>> RA_filePutc failed handle <0 \n");
        return -1;
    }
    if (handle < kFirstHandle) {
        trace(2, "==>>> RA_filePutc failed handle < MAX_HANDLES \n");
        return -1;
    }
    if (handle >= kEndHandle) {
        trace(2, "==>>> RA_filePutc failed handle >= 2*MAX_HANDLES \n");
        return -1;
    }
    RaHandle *h = openHandle(handle);
    if (h == nullptr) return -1;
    // Only the low 8 bits are written and returned, so a character of -1 is stored as byte 255 and
    // the call returns 255.
    const unsigned char byte = static_cast<unsigned char>(character);
    return writeBytes(*h, &byte, 1) == 1 ? byte : -1;
}

// The unnamed second parameter is ignored: count is in bytes, and so is the result. A null buffer
// on a RAM-disk handle moves the position forward without copying.
int RA_fileRead(void *buffer, int, int count, int handle) {
    if (handle < 0) {
        log_append_int(0, "Critical error in RA_fileRead() handle: %d !!!!!!!!!!!!!!!\n", handle);
        return 0;
    }
    if (count < 1) return 0;
    if (handle >= 1 && handle < kFirstHandle) return readBuffer(handle, buffer, count);
    if (handle < kFirstHandle || handle >= kEndHandle) return 0;
    RaHandle *h = openHandle(handle);
    if (h == nullptr) return -1;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    int done = 0;
    while (done < count) {
        const unsigned char marker = markerOf(h->block);
        const uint32_t last = lastDataIndex(marker);
        if (h->position < last) {
            // Copies the rest of the block or of the request, whichever is shorter. Reading 300
            // bytes from the start of a 600-byte file takes 253, then 47 from the second block,
            // and leaves the position at 47.
            const int n = std::min(count - done, static_cast<int>(last - h->position));
            if (out != nullptr)
                std::memcpy(out + done, blockAt(h->block) + h->position + 1, static_cast<size_t>(n));
            h->position += static_cast<uint32_t>(n);
            done += n;
            continue;
        }
        // A block that is not full is the end of the file, so the result may be less than count,
        // or 0 when nothing is left.
        if (marker != kFull) break;
        const int64_t next = followLink(h->block);
        if (next < 0) break;
        h->block = static_cast<uint32_t>(next);
        h->position = 0;
    }
    return done;
}

// Like RA_fileRead, it ignores the second parameter and counts in bytes. A number in range that is
// not open gives -1, even for a count of 0.
int RA_fileWrite(const void *buffer, int, int count, int handle) {
    if (!writableNumber(handle, "RA_fileWrite", "<0")) return 0;
    if (buffer == nullptr) {
        trace(2, "==>>> RA_filePutString failed buff NULL \n");
        return 0;
    }
    RaHandle *h = openHandle(handle);
    if (h == nullptr) return -1;
    if (count < 1) return 0;
    return writeBytes(*h, static_cast<const unsigned char *>(buffer), count);
}

// Writes the characters without the terminating zero and returns their number.
int RA_filePutString(const char *text, int handle) {
    if (!writableNumber(handle, "RA_filePutString", "< 0")) return 0;
    if (text == nullptr) {
        trace(2, "==>>> RA_filePutString failed buff NULL \n");
        return 0;
    }
    RaHandle *h = openHandle(handle);
    if (h == nullptr) return -1;
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    // writeBytes counts in int, so a longer text is refused before the conversion.
    if (length > 0x7FFFFFFF) return -1;
    return writeBytes(*h, reinterpret_cast<const unsigned char *>(text), static_cast<int>(length));
}

// The buffer must hold n + 1 bytes, as the terminating zero follows up to n characters. Reading
// ends at the end of the file or at a zero byte, which is consumed; line breaks are copied like
// other characters.
int RA_fileGetString(char *buffer, int n, int handle) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (n < 1 || handle < 1 || handle >= kEndHandle) return 0;
    int length = 0;
    while (length < n) {
        const int c = RA_fileGetc(handle);
        if (c <= 0) break;
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    return length;
}

int RA_fileClose(int handle) {
    if (handle < 0) {
        trace(2, "==>>> RA_fileClose failed handle < 0 \n");
        return -1;
    }
    if (handle >= 1 && handle < kFirstHandle) return closeFile(handle);
    if (handle < kFirstHandle || handle >= kEndHandle) return -1;
    if (!SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) return -1;
    int result = -1;
    RaHandle &h = handleTable[handle - kFirstHandle];
    if (h.size.load(std::memory_order_relaxed) != -1) {
        if (h.entry >= 0 && h.entry < RA_MAX_FILES) {
            RaFileEntry &f = fileTable[h.entry];
            if (f.mode == kModeWrite) {
                // The time is taken when the writer closes, so it marks the end of the writing; a
                // new file has none until then.
                stampModified(f);
                f.mode = 0;
            } else if (f.mode == kModeRead && --f.readers <= 0) {
                // The last reader leaves; before it a writer must wait.
                f.readers = 0;
                f.mode = 0;
            }
        }
        // Runs after the entry was updated, because it erases the handle's entry number.
        freeHandle(h);
        result = 0;
    }
    SYNC_RA_CRITICAL_EXIT();
    return result;
}

int RA_fileSize(int handle) {
    if (handle < 0) {
        trace(2, "==>>> RA_fileSize failed handle < 0 \n");
        return 0;
    }
    if (handle >= 1 && handle < kFirstHandle) return fileSize(handle);
    if (handle >= kEndHandle) {
        trace(2, "==>>> RA_fileSize failed handle >= 2*MAX_HANDLES \n");
        return 0;
    }
    RaHandle *h = openHandle(handle);
    return h != nullptr ? h->size.load(std::memory_order_relaxed) : 0;
}

// Bit 1 of the setting allows times of disk files, bit 2 those of RAM-disk files. Null means
// switched off, not open or no time known.
const char *RA_fileModified(int handle) {
    if (handle >= 1 && handle < kFirstHandle)
        return (app.last_modified_en & 1) != 0 ? FIF_fileModified(handle) : nullptr;
    if (handle < kFirstHandle || handle >= kEndHandle || (app.last_modified_en & 2) == 0) return nullptr;
    if (!SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) return nullptr;
    uint32_t modified = 0;
    const RaHandle &h = handleTable[handle - kFirstHandle];
    if (h.size.load(std::memory_order_relaxed) != -1 && h.entry >= 0 && h.entry < RA_MAX_FILES)
        modified = fileTable[h.entry].modified;
    SYNC_RA_CRITICAL_EXIT();
    // The value was copied under the lock, so the date is formatted after releasing it.
    return modified != 0 ? get_rfc822_date(static_cast<time_t>(modified)) : nullptr;
}

// Returns the number of the deleted entry (0 or more), -1 when the name is unknown or the lock
// failed, and -2 while the file is open. A null or empty name gives 0.
int RA_fileDelete(const char *name) {
    if (name == nullptr || name[0] == '\0') return 0;
    if (!SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) return -1;
    ensureInitialized();
    const int entry = findEntry(name, hashName(name));
    int result = entry;
    if (entry >= 0) {
        RaFileEntry &f = fileTable[entry];
        if (f.mode != 0) {
            result = -2;
        } else {
            // The blocks go first, since clearEntry resets firstBlock and the chain could no
            // longer be found.
            deleteBlockSequence(f.firstBlock);
            clearEntry(f);
        }
    }
    SYNC_RA_CRITICAL_EXIT();
    return result;
}

// The buffer must have room for RA_NAME_SIZE bytes. The name comes back in the spelling it was
// created with, although lookups ignore case.
int RA_copyFileName(char *buffer, int handle) {
    if (buffer == nullptr || handle < kFirstHandle || handle >= kEndHandle) return 0;
    if (!SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) return 0;
    int copied = 0;
    const RaHandle &h = handleTable[handle - kFirstHandle];
    if (h.size.load(std::memory_order_relaxed) != -1 && h.entry >= 0 && h.entry < RA_MAX_FILES &&
        fileTable[h.entry].name[0] != '\0') {
        std::memcpy(buffer, fileTable[h.entry].name, std::strlen(fileTable[h.entry].name) + 1);
        copied = 1;
    }
    SYNC_RA_CRITICAL_EXIT();
    return copied;
}

// Counts whole blocks of 256 bytes, of which 253 can hold data, so somewhat less than the result
// can be stored. With 10 free blocks it returns 2560, with room for 2530 bytes.
int RA_freeSpace(void) {
    if (!SYNC_RA_CRITICAL_ENTER(hRA_Mutex)) return 0;
    ensureInitialized();
    uint64_t free = 0;
    for (uint32_t block = 0; block < N_BLOCK_MAX; ++block) free += markerOf(block) == 0 ? 1 : 0;
    SYNC_RA_CRITICAL_EXIT();
    return static_cast<int>(free * RA_BLOCK_SIZE);
}

// Returns 1 only when the lock is held; call SYNC_RA_CRITICAL_EXIT in that case alone. Without a
// mutex it returns 0, so callers give up rather than go on unlocked.
int SYNC_RA_CRITICAL_ENTER(SysMutexHandle mutex) {
    if (mutex == nullptr) return 0;
    const int result = SYS_lockMutex(mutex, SYS_WAIT_FOREVER);
    if (result == SYS_LOCK_OK) return 1;
    if (debugLevel() != 0) {
        if (result == SYS_LOCK_ABANDONED)
            log_append(0,
                       "SYNC_RA_CRITICAL_ENTER Mutex object was not released by owner thread until terminate so "
                       "returns NULL\n",
                       nullptr);
        else if (result == SYS_LOCK_TIMEOUT)
            log_append(0, "SYNC_RA_CRITICAL_ENTER Mutex object Timed-out so returns NULL\n", nullptr);
        else
            log_append(0, "SYNC_RA_CRITICAL_ENTER Mutex wait failed Timed-out error so returns NULL\n", nullptr);
    }
    return 0;
}

// Releases hRA_Mutex whatever was passed on entering, so the pair works only when that same mutex
// was entered.
void SYNC_RA_CRITICAL_EXIT(void) { SYS_unlockMutex(hRA_Mutex); }
