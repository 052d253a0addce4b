/*
 * Reads and writes values addressed by a text and a type number, where the number picks the store:
 * server value, container, HTML tag, literal text, file, URL and others. RW_readSource copies into
 * a buffer of 256 bytes, RW_getSourcePtr gives a pointer without copying, and RW_writeSource sends
 * a value to its target. Types 9 and 10 take the same paths as 1 and 5 but count as passwords. The
 * file functions at the end turn each character read into UTF-8.
 */
#include "editor/runtime/readwrite.h"
#include "editor/runtime/tcrif.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/korvidlinkget.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/runtime/container.h"
#include "editor/runtime/htmlif.h"
#include "editor/runtime/resolve.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kValueSize = 256;

// Indexed by the type number, 0 to 14; getRMAText checks the same range, so both must change
// together. Type 15, which the readers treat like type 3, yields "?".
const char *const s_rma_txt[] = {"UNDEFINED", "PPO",  "HTMLTAG", "STRING", "FILE",   "CO",   "TEQINDEX", "URL",
                                 "SYMBOL",    "PASSWORDPPO", "PASSWORDCONTAINER", "COLOR", "FONT", "?", "CGI"};

bool isPpo(int type) { return type == 1 || type == 9; }
bool isContainer(int type) { return type == 5 || type == 10; }

int writeContainer(const char *value, const char *text, int type) {
    // The flag is shared state and not an argument, so it is raised for this one write only and
    // must be lowered again before any other write.
    CO_setSecretWrite(type == 10 ? 1 : 0);
    const int written = HT_writeContainer(resolveInfoName(text), value);
    CO_setSecretWrite(0);
    if (written != 0 && LV_UpdateAfterCoWrite != 0 && Pevrix.painterActionFlag != 0) scheduleNewRefresh();
    return written;
}

int writeFile(const char *value, const char *text) {
    const int handle = Korvid_fileOpen(text, "w");
    if (handle < 1) return 0;
    // The cast keeps bytes above 127 from being passed as negative numbers.
    for (const char *c = value; *c != '\0'; ++c) Korvid_filePutc(static_cast<unsigned char>(*c), handle);
    Korvid_fileClose(handle);
    return 1;
}

// Addresses with http: or https: are not matched here, so they go on to the page and download
// cases of writeUrl.
bool hasOutsideScheme(const char *url) {
    static const char *const kSchemes[] = {"tel:", "sms:",    "mailto:", "ftp:",  "file:",    "telnet:",
                                           "gopher:", "news:", "nntp:",  "wais:", "prospero:"};
    for (const char *scheme : kSchemes)
        if (prefixicmp(scheme, url) != 0) return true;
    return false;
}

// The value is the address and the target says where it opens; only the address has its references
// replaced.
int writeUrl(const char *value, const char *target) {
    const char *url = resolveInfoName(value);
    if (url == nullptr || *url == '\0') return 0;
    if (std::strcmp(target, "_blank") == 0) {
        // A colon is taken as the sign of a complete address. Without one the name is first
        // completed, against the document base when the remote status is set and as a local file
        // otherwise.
        if (std::strchr(url, ':') != nullptr) return SYS_StartProcess(url);
        char full[kValueSize];
        full[0] = '\0';
        const int length = GetRemoteStatus() != 0 ? VM_composeURL(full, sizeof full, VM_GetDocumentBase(), url)
                                                  : HMI_FileRename(full, sizeof full, url);
        return length > 0 ? SYS_StartProcess(full) : 0;
    }
    // Tested before the page check, so an ftp: address goes to the system even when it names an
    // HTML file.
    if (hasOutsideScheme(url)) return SYS_StartProcess(url);
    if (HT_isHtmlFile(url) != 0) {
        VM_requestLoadHtmlFile(url);
        return 1;
    }
    // Wave files are refused before the download case can fetch them.
    if (str_endsWithIgnoreCase(url, ".wav") != nullptr || str_endsWithIgnoreCase(url, ".wave") != nullptr) return 0;
    if (Korvid_isRemoteFileServer() != 0) return Korvid_loadFileTo(nullptr, url);
    return 0;
}

} // namespace

const char *getRMAText(int type) {
    if (type < 0 || type > 14) return "?";
    return s_rma_txt[type];
}

int RW_readSource(char *buffer, const char *text, int type) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (text == nullptr) return 0;
    if (isPpo(type)) return Korvid_readVal(text, buffer, kValueSize);
    if (isContainer(type)) return HT_readContainer(resolveInfoName(text), buffer);
    switch (type) {
    case 2: return HT_readParamName(text, buffer);
    case 3:
    case 15: safe_strncpy(buffer, text, kValueSize); return 1;
    // The result is the number of bytes loaded, so an empty file answers 0 just as one that cannot
    // be opened.
    case 4: return RW_loadFileIntoBuffer(buffer, kValueSize, resolveInfoName(text));
    default: return 0;
    }
}

int RW_writeSource(const char *value, const char *text, int type) {
    if (value == nullptr || text == nullptr) return 0;
    // A refused password is never shown in a message.
    if (isPpo(type) || isContainer(type)) {
        // The mask is set before the write and lowered right after it, so it covers exactly this
        // value and messages about later ones are unaffected.
        TCR_maskNextValue(type == 9 || type == 10 ? 1 : 0);
        const int written = isPpo(type) ? Korvid_writeVal(text, value, kValueSize) : writeContainer(value, text, type);
        TCR_maskNextValue(0);
        return written;
    }
    switch (type) {
    case 4: return writeFile(value, text);
    // Here the value names the picture; the text only has to be non-null.
    case 6: VM_requestPicture(resolveInfoName(value)); return 1;
    case 7: return writeUrl(value, text);
    case 14: return Korvid_cgiCall(text, value, kValueSize);
    default: return 0;
    }
}

const char *RW_getSourcePtr(const char *text, int type) {
    if (text == nullptr) return nullptr;
    if (isPpo(type)) return Korvid_readValPtr(text);
    if (isContainer(type)) return CO_readValPtr(resolveInfoName(text));
    if (type == 2) return HT_readValPtr(text);
    if (type == 3 || type == 15) return text;
    // A file has no stored text to point at, so type 4 can be read through RW_readSource but not
    // here.
    return nullptr;
}

int32_t RW_getIntValue(const VadInfo *info) {
    if (info == nullptr) return 0;
    // Colours and fonts carry their value in the record, not as a text.
    const bool hasText = info->type != VI_TYPE_COLOR && info->type != VI_TYPE_FONT;
    const char *text = hasText ? info->value.text : nullptr;
    // For a colour or font the text is null, so the lookup yields null and the result is 0 with a
    // log entry.
    const char *value = RW_getSourcePtr(text, info->type);
    if (value == nullptr) {
        log_append(0, "Undefined source \"%s\" ", text != nullptr ? text : "");
        log_append(0, "of type \"%s\"\n", getRMAText(info->type));
        return 0;
    }
    // As the device's 32-bit strtol reads it: saturated at the int32 ends.
    const long long n = std::strtoll(value, nullptr, 10);
    // "3000000000" gives 2147483647, "12abc" gives 12, and a text that does not start with a
    // number gives 0.
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

uint32_t RW_getSourceSize(const char *text, int type) {
    // The size of a server value is fixed, so it is answered without looking at the name.
    if (isPpo(type)) return kValueSize;
    if (isContainer(type) && text != nullptr) return CO_getSourceSize(resolveInfoName(text));
    return 0;
}

int RW_loadFileIntoBuffer(char *buffer, int size, const char *fileName) {
    if (buffer == nullptr || size < 1) return 0;
    buffer[0] = '\0';
    const int handle = Korvid_fileOpen(fileName, "rt");
    if (handle < 1) {
        log_fileNotFound(fileName != nullptr ? fileName : "");
        return 0;
    }
    int stored = 0;
    // Two free bytes are the least that hold one ASCII character and the terminator. With a size
    // of 5 and the text "abé", three bytes are left after "ab", so the "é" is not begun and the
    // result is "ab".
    for (int c; size - stored >= 2 && (c = Korvid_fileGetc(handle)) >= 0;) {
        char bytes[4];
        const int n = str_encodeUtf8(bytes, static_cast<unsigned long>(c));
        // A character without a UTF-8 form is skipped and reading goes on.
        if (n == 0) continue;
        // With fewer than four bytes left no character beyond ASCII is begun,
        // whatever its length: a cut value ends alike for every such character.
        if (c >= 128 && size - stored < 4) break;
        if (n + 1 > size - stored) break; // the character and the terminator
        std::memcpy(buffer + stored, bytes, static_cast<size_t>(n));
        stored += n;
    }
    buffer[stored] = '\0';
    Korvid_fileClose(handle);
    return stored;
}

int RW_loadFileToDest(const char *destinationText, int destinationType, const char *fileName) {
    if (destinationText == nullptr || fileName == nullptr) return 0;
    char name[kValueSize];
    // Copied because the destination is resolved by a second call to resolveInfoName, and the file
    // name must not depend on what that call does to the first result.
    safe_strncpy(name, resolveInfoName(fileName), sizeof name);
    char buffer[kValueSize];
    if (isContainer(destinationType)) {
        const char *destination = resolveInfoName(destinationText);
        // An existing container is filled in place up to its own capacity, so it can take more
        // than the 256 bytes that pass through the local buffer.
        if (Container *c = CO_lookup(destination); c != nullptr)
            return RW_loadFileIntoBuffer(c->value, c->capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(c->capacity),
                                         name);
        char target[kValueSize];
        safe_strncpy(target, destination, sizeof target);
        const int loaded = RW_loadFileIntoBuffer(buffer, sizeof buffer, name);
        // Written even when the file could not be opened: the buffer is then empty, so the
        // container is emptied and 0 is returned. Server values below behave alike.
        HT_writeContainer(target, buffer);
        return loaded;
    }
    if (isPpo(destinationType)) {
        const int loaded = RW_loadFileIntoBuffer(buffer, sizeof buffer, name);
        Korvid_writeVal(destinationText, buffer, kValueSize);
        return loaded;
    }
    return 0;
}

int RW_copySourceFile(void (*putChar)(int byte, void *context), void *context, const char *fileName) {
    if (putChar == nullptr) return 0;
    const int handle = Korvid_fileOpen(fileName, "rt");
    if (handle < 1) {
        log_fileNotFound(fileName != nullptr ? fileName : "");
        return 0;
    }
    int passed = 0;
    // Nothing is collected here, so the length is not limited; the receiver gets each byte as 0 to
    // 255 and no terminator at the end.
    for (int c; (c = Korvid_fileGetc(handle)) >= 0;) {
        char bytes[4];
        const int n = str_encodeUtf8(bytes, static_cast<unsigned long>(c));
        for (int i = 0; i < n; ++i) putChar(static_cast<unsigned char>(bytes[i]), context);
        passed += n;
    }
    Korvid_fileClose(handle);
    return passed;
}
