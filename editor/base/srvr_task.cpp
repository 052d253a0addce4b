#include "editor/base/srvr_task.h"

#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/base/urlreq.h"
#include "editor/runtime/viewmanager.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr int kSlots = 10; // 1..9

bool endsWith(const char *name, const char *ending) {
    const size_t n = std::strlen(name), e = std::strlen(ending);
    return n >= e && strcasecmp(name + n - e, ending) == 0;
}

// The copy stays in the RAM disk as the cache.
bool keptInCache(const char *name) {
    if (name[0] == '\0' || endsWith(name, ".vad")) return true;
    return Pevrix.codesysMode != 0 && (endsWith(name, ".csv") || endsWith(name, ".xml") || endsWith(name, ".zip"));
}

} // namespace

int SRVR_fileOpen(const char *name, const char *mode) {
    if (Korvid_isRemoteFileServer() == 0 || name == nullptr || mode == nullptr) return -1;
    const char *prefix = VM_GetDocumentBase();
    if (name[0] == '/') {
        while (name[0] == '/') ++name;
        prefix = nullptr;
    }
    if (std::strncmp(mode, "ru", 2) == 0) {
        UrlRequest request = {};
        request.host = getHostName() != nullptr ? getHostName() : GetRemoteIpAddress();
        request.path = name;
        request.prefix = prefix;
        request.response = &g_http;
        return URL_openRequest(&request) == 0 ? request.handle : -1;
    }
    if (mode[0] != 'r') return -1;
    const char *copy = name[0] != '\0' ? name : "@default.htm";
    const int reload = std::strpbrk(name, "?*") != nullptr ? 1 : 0;
    if (KorvidLinkGetFile_Impl(GetRemoteIpAddress(), prefix, name, copy, reload) != 0) return -1;
    int slot = 1;
    while (slot < kSlots && KL_getRemoteFile(slot)->inUse != 0) ++slot;
    if (slot >= kSlots) {
        log_append(0, "getFreeFileHandle() failed due to MAX_FILE_HANDLES reached!", nullptr);
        return -1;
    }
    KL_RemoteFile *file = KL_getRemoteFile(slot);
    int handle = RA_fileOpen(copy, "rb");
    if (handle < 1) {
        log_append(0, " RLY_FileOpen(%s, rb) failed!", copy);
        return -1;
    }
    int encoding = 0;
    if (mode[1] == 't') {
        encoding = RA_readBOM(handle);
        if (encoding == 0) {
            RA_fileClose(handle);
            handle = RA_fileOpen(copy, "rb");
            if (handle < 1) return -1;
        }
    }
    file->inUse = 1;
    file->raHandle = handle;
    file->size = RA_fileSize(handle);
    safe_strncpy(file->name, copy, sizeof file->name);
    Korvid_setEncoding(KL_REMOTE_SLOT + slot, encoding);
    if (Pevrix.debug_level >= 2) log_append_int(0, " File size: %d\n", file->size);
    return slot;
}

int SRVR_fileClose(int slot, int keep, int remove) {
    KL_RemoteFile *file = KL_getRemoteFile(slot);
    if (file == nullptr) return -1;
    if (file->inUse != 0 && file->raHandle > 0) {
        RA_fileClose(file->raHandle);
        const bool deleted = remove != 0 || (keep == 0 && (Pevrix.vad_cache == 0 || !keptInCache(file->name)));
        if (deleted && file->name[0] != '\0') RA_fileDelete(file->name);
    }
    file->inUse = 0;
    file->size = 0;
    file->raHandle = -1;
    file->name[0] = '\0';
    return 0;
}
