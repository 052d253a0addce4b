/*
 * Decides where process values and files come from. Value calls choose between the PPO list, the
 * data server, the remote server and the PLC by useRemoteDataServer and Pevrix.plcMode, while file
 * calls choose by the numeric range of the handle, so a handle stays readable after the mode
 * changes. An open stores the handle's text encoding in a table beside its range; the character
 * readers build on one byte reader and decode by that entry, and the line reader turns the result
 * into UTF-8. The tables, the mode flags and two static text buffers are shared without locking
 * here, so calls must not overlap. Ordering a PPO, changing the mode or a failed update raises
 * forceOrder, which the next refresh in mode 1 consumes.
 */
#include "editor/base/korvidlink.h"

#include "common/codepage.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvlib_Linux.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/base/srvr_relay.h"
#include "editor/base/srvr_task.h"
#include "editor/base/urlreq.h"
#include "editor/runtime/container.h"
#include "editor/runtime/ppolist.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_dataserv.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>

int32_t useRemoteDataServer;
int32_t useRemoteFileServer;
int32_t forceOrder;
int32_t g_refreshCounter;

namespace {

// PPO_getValue and DS_readVal are handed an array of this size without being told its length, so
// making it smaller takes room away from them unnoticed.
constexpr int kValueSize = 256;
constexpr int kReplacement = 0xFFFD;
constexpr int kRefreshPeriodMs = 500;

char remoteIpAddress[32];
char wwwHostName[128];
char remotePath[256];

// --- Handles ---------------------------------------------------------------------------

constexpr int kRaHandles = 64;    // 1..63
// Slot 0 stays unused, so a slot number of 0 can mean failure; KL_REMOTE_SLOT itself is therefore
// not a valid handle.
constexpr int kRemoteSlots = 10;  // 1..9
constexpr int kStringStreams = 2; // 2048, 2049


// The bytes are borrowed, not copied. While a stream is in use, position runs from 0 to length,
// and position equal to length is the end.
struct StringStream {
    bool inUse;
    const unsigned char *bytes;
    int32_t length;
    int32_t position;
};

// Per handle: its encoding, and a UTF-16 unit read ahead while joining a
// surrogate pair (-1 none).
struct TextState {
    int encoding;
    int pending;
};

// Indexed by the handle less the base of its range; RAM-disk handles index raText directly, so
// entry 0 there is never reached.
TextState raText[kRaHandles];
TextState remoteText[kRemoteSlots];
TextState stringText[kStringStreams];
KL_RemoteFile fhandles[kRemoteSlots];
StringStream sbisl[kStringStreams];

bool isRaHandle(int h) { return h >= 1 && h < kRaHandles; }
bool isRemoteHandle(int h) { return h > KL_REMOTE_SLOT && h < KL_REMOTE_SLOT + kRemoteSlots; }
bool isStringHandle(int h) { return h >= KL_STRING_STREAM && h < KL_STRING_STREAM + kStringStreams; }
bool isSocketHandle(int h) { return h >= KL_SOCKET_STREAM && h < KL_SOCKET_STREAM + 2; }
TextState socketText[2];

// The ranges 1..63, 1025..1033, 2048..2049 and 4096..4097 do not overlap, so the order of the
// tests does not matter. Null means the handle lies in none of them, not that the file is closed.
TextState *textOf(int h) {
    if (isRaHandle(h)) return &raText[h];
    if (isRemoteHandle(h)) return &remoteText[h - KL_REMOTE_SLOT];
    if (isStringHandle(h)) return &stringText[h - KL_STRING_STREAM];
    if (isSocketHandle(h)) return &socketText[h - KL_SOCKET_STREAM];
    return nullptr;
}

// Resets the unit read ahead along with the encoding. Handle numbers are reused, and a leftover
// unit would otherwise appear as the first character of the next UTF-16 file.
void setEncoding(int h, int encoding) {
    TextState *t = textOf(h);
    if (t != nullptr) *t = {encoding, -1};
}

// Also null for a stream in range that is not open, which is how reads and closes of a closed
// stream come to answer -1.
StringStream *stringStream(int h) {
    if (!isStringHandle(h)) return nullptr;
    StringStream *s = &sbisl[h - KL_STRING_STREAM];
    return s->inUse ? s : nullptr;
}

// The RAM-disk handle behind a remote slot that is in use; 0 otherwise.
int remoteRaHandle(int h) {
    // The caller must have checked isRemoteHandle first, as the index is not tested here.
    const KL_RemoteFile &slot = fhandles[h - KL_REMOTE_SLOT];
    return slot.inUse != 0 && slot.raHandle > 0 ? slot.raHandle : 0;
}

// One byte of any handle; -1 at the end or for a bad handle.
int readByte(int h) {
    // Gives raw bytes without regard to the encoding; decoding is left to the callers.
    if (isRaHandle(h)) return RA_fileGetc(h);
    if (isStringHandle(h)) return SBISL_getChar(h);
    if (isRemoteHandle(h)) {
        const int ra = remoteRaHandle(h);
        return ra > 0 ? RA_fileGetc(ra) : -1;
    }
    if (isSocketHandle(h)) return BISL_getChar(h);
    return -1;
}

bool isContinuation(int b) { return b >= 0 && (b & 0xC0) == 0x80; }

// The next UTF-16 unit in the handle's byte order; -1 when fewer than two
// bytes are left.
int readUnit(int h, int encoding) {
    const int first = readByte(h);
    if (first < 0) return first;
    const int second = readByte(h);
    if (second < 0) return -1;
    // The bytes 41 00 with encoding 2 give 0x41 + 0 * 256 = 0x41; encoding 3 reads the same unit
    // from 00 41.
    return encoding == 2 ? first + second * 256 : first * 256 + second;
}

// Takes the unit left by the previous call before reading a new one. A low surrogate without a
// high one before it becomes U+FFFD. For the pair D83D DE00 the result is 0x10000 + (0x3D << 10) +
// 0x200 = 0x1F600.
int readUtf16(int h, TextState *t) {
    int unit = t->pending;
    t->pending = -1;
    if (unit < 0) unit = readUnit(h, t->encoding);
    if (unit < 0) return unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return kReplacement;
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    const int low = readUnit(h, t->encoding);
    if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    // At the end of the file low is -1, which is also the mark for no pending unit, so a lone high
    // surrogate gives U+FFFD now and the end on the next call.
    t->pending = low; // not a pair: the unit after it is read next
    return kReplacement;
}

// Stores the code point as UTF-8 when it fits in room bytes; its length, 0
// when it did not fit.
int putUtf8(char *out, int room, int code) {
    // Four bytes hold the longest UTF-8 sequence. A code the encoder answers with 0 is stored as
    // U+FFFD, which takes three bytes. Nothing is written when the sequence does not fit, so the
    // text never ends in half a character.
    char bytes[4];
    int n = str_encodeUtf8(bytes, static_cast<unsigned long>(code));
    if (n == 0) n = str_encodeUtf8(bytes, kReplacement);
    if (n > room) return 0;
    std::memcpy(out, bytes, static_cast<size_t>(n));
    return n;
}

// The text with everything after its first '?' shown as "****".
void maskQuery(char *out, size_t size, const char *text) {
    // "a.cgi?x=1" comes out as "a.cgi?****"; a text without '?' is copied as it is.
    const char *query = std::strchr(text, '?');
    if (query == nullptr) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    std::snprintf(out, size, "%.*s?****", static_cast<int>(query - text), text);
}

} // namespace

// --- Modes ---------------------------------------------------------------------------------

void SetRemoteStatus(int mode) {
    // Works out both flags from the mode, then lets remote_mode override them. With mode 1 and
    // remote_mode 2, values become mixed (2) and the remote file server is off (0). Mode 0 is not
    // affected by remote_mode.
    if (mode < 0 || mode > 2) return;
    useRemoteDataServer = mode;
    useRemoteFileServer = mode != 0 ? 1 : 0;
    if (mode != 0 && Pevrix.remote_mode != 0) {
        useRemoteFileServer = 0;
        if (Pevrix.remote_mode == 2) useRemoteDataServer = 2;
    }
    // The list of PPOs has to be sent again under the new mode, even when the mode value is the
    // same as before.
    forceOrder = 1;
    scheduleFullRedraw();
}

int GetRemoteStatus(void) { return useRemoteDataServer; }
int GetRemoteDSStatus(void) { return useRemoteDataServer; }
int Korvid_isRemoteFileServer(void) { return useRemoteFileServer; }

int SetRemoteHost(const char *name) {
    // An empty name only switches the mode; the stored address and host name stay.
    if (name == nullptr || name[0] == '\0') {
        SetRemoteStatus(0);
        return 0;
    }
    // Resolved into a local array first, so that a name which is refused leaves the previous
    // server in place.
    char resolved[sizeof remoteIpAddress];
    uint32_t address = 0;
    uint16_t port = 0;
    if (SRV_host2ip(name, resolved, sizeof resolved) == 0 || !srvr_resolve_safe(name, &address, &port)) {
        g_connect_err = -10;
        return 0;
    }
    // Values read from the server itself would wait on the request that
    // asks for them.
    if (SRV_isThisServer(address, port) != 0) {
        err_append(0, "%s is this server\n", name);
        return 0;
    }
    safe_strncpy(remoteIpAddress, resolved, sizeof remoteIpAddress);
    setHostName(name);
    // Applies the current mode again for its side effects: the order is sent to the new server and
    // the view is redrawn.
    if (useRemoteDataServer != 0) SetRemoteStatus(useRemoteDataServer);
    return 1;
}

const char *GetRemoteIpAddress(void) { return remoteIpAddress; }
const char *getHostName(void) { return wwwHostName[0] != '\0' ? wwwHostName : nullptr; }

void setHostName(const char *name) {
    // A name of 128 characters or more clears the stored one rather than being cut, and
    // getHostName then answers null.
    if (name != nullptr && std::strlen(name) < sizeof wwwHostName)
        safe_strncpy(wwwHostName, name, sizeof wwwHostName);
    else
        wwwHostName[0] = '\0';
}

void SetRemotePath(const char *path) { safe_strncpy(remotePath, path != nullptr ? path : "", sizeof remotePath); }
const char *GetRemotePath(void) { return remotePath; }

// --- Values --------------------------------------------------------------------------------

int Korvid_readVal(const char *name, char *buffer, int size) {
    if (buffer == nullptr || size < 1) return -1;
    // Emptied before the other checks, so the caller finds a terminated text on every failure past
    // this line.
    buffer[0] = '\0';
    if (name == nullptr) return -1;
    char value[kValueSize];
    value[0] = '\0';
    int answered = 0;
    // The PPO list is asked with the name as given, while the data server needs the name from
    // PPO_resolve and its answer is formatted afterwards. Mixed mode (2) reads from the data
    // server unless plcMode is set.
    if (useRemoteDataServer == 1 || Pevrix.plcMode != 0) {
        answered = PPO_getValue(name, value) == 1;
    } else {
        const char *resolved = PPO_resolve(name);
        answered = DS_readVal(resolved, value) == 1;
        if (answered) TCR_readFormatedPPOValue(resolved, value);
    }
    if (!answered) return -1;
    // The readers were not told the array's size, so the terminator is set here before the text is
    // copied on.
    value[sizeof value - 1] = '\0';
    safe_strncpy(buffer, value, size);
    return 1;
}

const char *Korvid_readValPtr(const char *name) {
    if (name == nullptr) return nullptr;
    // Must choose the source by the same test as Korvid_readVal, or the two would answer
    // differently for one name.
    if (useRemoteDataServer == 1 || Pevrix.plcMode != 0) return PPO_getValuePtr(name);
    const char *resolved = PPO_resolve(name);
    char *value = DS_readValPtr(resolved);
    if (value != nullptr) TCR_readFormatedPPOValue(resolved, value);
    return value;
}

int Korvid_writeVal(const char *name, const char *value, int size) {
    // Static, so a second write entered before the first is done would overwrite its text; the
    // library lock held by callers prevents that. The copy also gives TCR_writeFormatedPPOValue a
    // text it may change without touching the caller's.
    static char buffer[kValueSize];
    if (name == nullptr || value == nullptr) return 0;
    safe_strncpy(buffer, value, sizeof buffer);
    // A 0 here ends the write before any server or PLC is contacted.
    if (TCR_writeFormatedPPOValue(name, buffer) == 0) return 0;
    if (useRemoteDataServer == 1) {
        const int result = SRVR_WriteVal(remoteIpAddress, name, buffer, size);
        if (result == 0) err_append(0, "KL: Failed to write on PPO !\n \"%s\"\n", name);
        PPO_ReadFileUpdate();
        return result;
    }
    // Mixed mode offers the value to the data server first, and goes to the remote server only
    // when that does not answer 1.
    if (useRemoteDataServer == 2) {
        if (DS_writeVal(name, buffer) == 1) return 1;
        const int result = SRVR_WriteVal(remoteIpAddress, name, buffer, size);
        PPO_ReadFileUpdate();
        return result;
    }
    // Reached only when neither remote mode took the write. PPO_writeToPLC gets the name as given,
    // the data server the resolved one.
    if (Pevrix.plcMode != 0) return PPO_writeToPLC(name, buffer);
    return DS_writeVal(PPO_resolve(name), buffer);
}

int Korvid_cgiCall(const char *method, const char *cgiText, int) {
    static char copy[kValueSize];
    if (useRemoteDataServer == 0 || cgiText == nullptr) return 0;
    // Text beyond 255 characters is cut before it is sent, and the size argument has no influence
    // on that.
    safe_strncpy(copy, cgiText, sizeof copy);
    // The 8 extra bytes make room for the mask: with '?' as the last of 255 characters the result
    // is 254 + 5 characters and a terminator, 260 bytes in all.
    char shown[kValueSize + 8];
    maskQuery(shown, sizeof shown, copy);
    if (Pevrix.debug_level != 0) log_append(0, "CGI: \"%s\"\n", shown);
    int sent = 0;
    // Only SRVR_CgiCall is given the stored remote address; SRV_httpRequest gets just the text,
    // which must name the host itself.
    if (prefixcmp("http://", copy) != 0 || prefixcmp("https://", copy) != 0)
        sent = SRV_httpRequest(method, copy);
    else
        sent = SRVR_CgiCall(remoteIpAddress, method, copy, kValueSize);
    if (sent == 0) log_append(0, "Failed to send CGI!\n \"%s\"\n", shown);
    return sent != 0 ? 1 : 0;
}

// In mode 1 this asks for an update of the ordered values and repeats the whole order from time to
// time; in the other modes it refreshes from the data server or the PLC and marks the values
// ready.
int Korvid_refresh(int force) {
    if (useRemoteDataServer == 1) {
        const char *skip = CO_readValPtr("LV_SkipPPORefresh");
        if (skip != nullptr && std::strcmp(skip, "1") == 0) return 0;
        // Twenty cycles count from 0 to 20, and the next one finds 20, starts again at 0 and
        // forces the order. A failed update restarts the count too.
        if (g_refreshCounter > 19) {
            g_refreshCounter = 0;
            forceOrder = 1;
        } else {
            ++g_refreshCounter;
        }
        const int result = PPO_OrderValuesUpdate(force != 0 || forceOrder != 0 ? 1 : 0, kRefreshPeriodMs);
        if (result != 0) {
            // Cleared only after a successful update, so an order that failed is sent again in the
            // next cycle.
            forceOrder = 0;
        } else {
            forceOrder = 1;
            g_refreshCounter = 0;
        }
        return result;
    }
    // DS_Refresh gives no result to pass on, so a cycle without a PLC counts as successful.
    int result = 1;
    if (Pevrix.plcMode == 0)
        DS_Refresh();
    else
        result = PPO_updateFromPLC();
    PPO_setReady(1);
    return result;
}

// The pointer returned is either the argument or the text TCR_getFormatedName gave, so it is not
// the caller's to free. An empty or null name comes back unchanged and is not ordered.
const char *Korvid_orderPPO(const char *name) {
    if (name == nullptr || name[0] == '\0') return name;
    TcrRecord *record = TCR_getTcrPointerWithSymbol(name);
    const char *used = name;
    if (record != nullptr) {
        used = TCR_getFormatedName(record);
        TCR_checkMinMaxPPO(record);
    }
    // Only an answer of 1 asks for a new order; other answers leave a pending request as it was.
    if (PPO_addToList(used, record) == 1) forceOrder = 1;
    return used;
}

namespace {
// A formatted name into the name's buffer, cut to the room the page reader
// gave PPO names.
void putName(char *buffer, const char *name) {
    // Korvid_orderPPO returns its argument when there is no record, and then the buffer already
    // holds the right text. The copy below uses memmove because the name may lie within the
    // buffer.
    if (name == buffer) return;
    const int room = VAD_valueTextSize(1);
    size_t n = std::strlen(name);
    if (n > static_cast<size_t>(room - 1)) n = static_cast<size_t>(room - 1);
    std::memmove(buffer, name, n);
    buffer[n] = '\0';
}
} // namespace

// With projectCacheMode 5 the PPO is ordered even if only a conversion was asked for. The answer
// is 1 only for a conversion that found a record; ordering answers 0, as does a name without a
// record, whose buffer is left alone.
int Korvid_addPPO(char *nameBuffer, int convertOnly) {
    if (nameBuffer == nullptr || nameBuffer[0] == '\0') return 0;
    if (convertOnly != 0 && Pevrix.projectCacheMode != 5) {
        const TcrRecord *record = TCR_getTcrPointerWithSymbol(nameBuffer);
        if (record == nullptr) return 0;
        putName(nameBuffer, TCR_getFormatedName(record));
        return 1;
    }
    putName(nameBuffer, Korvid_orderPPO(nameBuffer));
    return 0;
}

void Korvid_clearView(void) { PPO_destroyList(); }

void Korvid_clearAll(void) { PPO_ClearAll(); }

// Points into the table itself, so what the caller changes in a slot takes effect in the file
// functions here.
KL_RemoteFile *KL_getRemoteFile(int slot) { return slot >= 1 && slot < kRemoteSlots ? &fhandles[slot] : nullptr; }

void Korvid_setEncoding(int handle, int encoding) { setEncoding(handle, encoding); }

bool KL_isLocalName(const char *path) { return path != nullptr && std::strncmp(path, "RA://", 5) == 0; }

void Korvid_init(void) {
    std::memset(sbisl, 0, sizeof sbisl);
    // The pending unit must be -1, since 0 would count as a unit already read.
    for (TextState &t : stringText) t = {0, -1};
}

// --- Files ---------------------------------------------------------------------------------

int RA_readBOM(int raHandle) {
    // Consumes up to three bytes and cannot put them back. After an answer of 0 the text has lost
    // its start, so the caller must open the file again, as Korvid_fileOpen_2 does.
    const int first = RA_fileGetc(raHandle);
    if (first < 0) return 0;
    const int second = RA_fileGetc(raHandle);
    if (first == 0xFF && second == 0xFE) return 2;
    if (first == 0xFE && second == 0xFF) return 3;
    if (first == 0xEF && second == 0xBB) return RA_fileGetc(raHandle) == 0xBF ? 1 : 0;
    return 0;
}

int Korvid_fileOpen(const char *name, const char *mode) {
    if (name == nullptr || name[0] == '\0') return -1;
    const int handle = Korvid_fileOpen_2(name, mode);
    if (handle != -1 || useRemoteFileServer != 1) return handle;
    // The server answered the file but it did not arrive whole: once more.
    if (RA_isOutOfMemory() == 0 && g_http.status == 200) return Korvid_fileOpen_2(name, mode);
    return -1;
}

int Korvid_fileOpen_2(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr) return -1;
    if (useRemoteFileServer == 1) {
        char copy[260];
        safe_strncpy(copy, name, sizeof copy);
        const int slot = SRVR_fileOpen(copy, mode);
        // Socket streams keep their number, while slots 1..9 become handles 1025..1033. Anything
        // else counts as a failed open.
        if (isSocketHandle(slot)) return slot;
        if (slot < 1 || slot >= kRemoteSlots) return -1;
        return KL_REMOTE_SLOT + slot;
    }
    int handle = RA_fileOpen(name, mode);
    // Only reading tries the built-in pages; a file that cannot be opened for writing fails at
    // once.
    if (handle < 1 && mode[0] == 'r') {
        // A built-in dialog page is provided on its first open.
        handle = LV_onLoadingFile(name) == 1 ? RA_fileOpen(name, mode) : -1;
    }
    // A RAM-disk handle of 64 or above has no entry in raText, so it is closed again and refused.
    if (!isRaHandle(handle)) {
        if (handle > 0) RA_fileClose(handle);
        return -1;
    }
    int encoding = 0;
    // Only a mode starting with "rt" looks for a byte-order mark. Other modes read plain bytes,
    // and a mark then stays in the data.
    if (mode[0] == 'r' && mode[1] == 't') {
        encoding = RA_readBOM(handle);
        if (encoding == 0) {
            // No mark: the bytes read are part of the text, and the record
            // has no seek, so the file is opened again.
            RA_fileClose(handle);
            handle = RA_fileOpen(name, mode);
            // The second open may fail or give another handle, so its result is checked like the
            // first.
            if (!isRaHandle(handle)) {
                if (handle > 0) RA_fileClose(handle);
                return -1;
            }
        }
    }
    setEncoding(handle, encoding);
    return handle;
}

int Korvid_fileEncoding(int handle) {
    const TextState *t = textOf(handle);
    return t != nullptr ? t->encoding : 0;
}

// Decodes one character and adds the number of bytes it took to counter. For E2 82 AC the lead
// leaves 2, then 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
int file_readUTF8(int handle, int *counter) {
    const int lead = readByte(handle);
    if (lead < 0) return lead;
    int count = 1;
    // Stays U+FFFD for a byte that cannot start a sequence: 0x80..0xBF and 0xF8..0xFF.
    int code = kReplacement;
    int more = 0;
    // The smallest code that needs this many bytes. C0 80 decodes to 0, which is below 0x80, and
    // so becomes U+FFFD.
    int minimum = 0;
    if (lead < 0x80) {
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F, more = 1, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F, more = 2, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07, more = 3, minimum = 0x10000;
    }
    for (int i = 0; i < more; ++i) {
        const int b = readByte(handle);
        if (b < 0) {
            // An end within a sequence is reported as the end, not as a replacement character.
            code = b;
            break;
        }
        ++count;
        if (!isContinuation(b)) {
            code = kReplacement;
            break;
        }
        code = code << 6 | (b & 0x3F);
        if (i == more - 1 && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            code = kReplacement;
    }
    if (counter != nullptr) *counter += count;
    return code;
}

int Korvid_fileGetc(int handle) {
    TextState *t = textOf(handle);
    if (t == nullptr) return -1;
    switch (t->encoding) {
    case 1: return file_readUTF8(handle, nullptr);
    case 2:
    case 3: return readUtf16(handle, t);
    // Encoding 0 gives the byte unchanged; the code page is applied only in Korvid_fileReadln.
    default: return readByte(handle);
    }
}

int Korvid_fileReadln(char *buffer, int size, int handle, int *endFlag) {
    // Without a buffer one line is skipped, and the result counts its characters including the
    // newline, if there was one. Here as below, endFlag is only ever set to 1, so the caller must
    // clear it first.
    if (buffer == nullptr) {
        int read = 0;
        for (int c; (c = Korvid_fileGetc(handle)) != '\n'; ++read) {
            if (c < 0) {
                if (endFlag != nullptr) *endFlag = 1;
                return read;
            }
        }
        return read + 1;
    }
    if (size < 1) return 0;
    const int encoding = Korvid_fileEncoding(handle);
    // For UTF-8, storing stops two bytes earlier. With size 10 the limit is 7, so a character is
    // begun at length 6 at most, where 3 bytes are still free.
    const int capacity = encoding == 1 && size >= 3 ? size - 3 : size - 1;
    const bool codePage = encoding == 0 && CP_isEnabled() != 0;
    int length = 0;
    bool storing = true;
    for (;;) {
        int c = Korvid_fileGetc(handle);
        if (c < 0) {
            if (endFlag != nullptr) *endFlag = 1;
            break;
        }
        if (c == '\n') break;
        // Reads on to the newline without storing, so the next call starts at the next line and
        // not in the rest of this one.
        if (!storing) continue;
        if (codePage) {
            c = CP_getUnicodeAt(c);
            if (c == 0) c = '?';
        }
        if (c == 0) continue; // a NUL would end the text early
        const int n = putUtf8(buffer + length, size - 1 - length, c);
        length += n;
        // Once a character did not fit, later and shorter ones are not stored either, which would
        // leave a gap in the text.
        if (n == 0 || length >= capacity) storing = false;
    }
    // Drops the first half of a CR LF line end; a '\r' elsewhere in the line is kept.
    if (length > 0 && buffer[length - 1] == '\r') --length;
    buffer[length] = '\0';
    if (length >= capacity) err_append(0, "buffer OVF in readln()!\n", nullptr);
    return length;
}

// size counts only for RAM-disk files, directly or behind a remote slot. The stream readers take
// count as a number of bytes, so callers that may get any handle should pass size 1.
int Korvid_fileRead(void *buffer, int size, int count, int handle) {
    if (isRaHandle(handle)) return RA_fileRead(buffer, size, count, handle);
    if (isStringHandle(handle)) return SBISL_read(handle, buffer, count);
    if (isRemoteHandle(handle)) {
        const int ra = remoteRaHandle(handle);
        return ra > 0 ? RA_fileRead(buffer, size, count, ra) : -1;
    }
    if (isSocketHandle(handle)) return BISL_read(handle, buffer, count);
    return -1;
}

int Korvid_filePutc(int character, int handle) {
    return isRaHandle(handle) ? RA_filePutc(character, handle) : -1;
}

int Korvid_fileSize(int handle) {
    if (isRaHandle(handle)) return RA_fileSize(handle);
    if (isRemoteHandle(handle)) {
        const KL_RemoteFile &slot = fhandles[handle - KL_REMOTE_SLOT];
        // The size comes from the slot's record, not from the RAM-disk file behind it. Stream
        // handles have no size and answer 0.
        return slot.inUse != 0 ? slot.size : 0;
    }
    return 0;
}

int Korvid_fileClose(int handle) {
    if (isSocketHandle(handle)) {
        setEncoding(handle, 0);
        return BISL_close(handle);
    }
    if (isStringHandle(handle)) return SBISL_close(handle);
    if (isRaHandle(handle) || isRemoteHandle(handle)) return Korvid_fileCloseLetFileInCache(handle, 0, 0);
    return -1;
}

int Korvid_fileCloseForceDelete(int handle) {
    if (isRaHandle(handle) || isRemoteHandle(handle)) return Korvid_fileCloseLetFileInCache(handle, 0, 1);
    // Streams have no file to delete, so they are closed in the usual way.
    return Korvid_fileClose(handle);
}

// keep and remove are passed on for remote slots only; a RAM-disk handle is just closed.
int Korvid_fileCloseLetFileInCache(int handle, int keep, int remove) {
    if (isRemoteHandle(handle))
        SRVR_fileClose(handle - KL_REMOTE_SLOT, keep, remove);
    else if (isRaHandle(handle))
        RA_fileClose(handle);
    else
        return -1;
    setEncoding(handle, 0);
    return 0;
}

// --- String streams ------------------------------------------------------------------------

int SBISL_openStringBuffer(const char *text) {
    for (int i = 0; i < kStringStreams; ++i) {
        if (sbisl[i].inUse) continue;
        // Null is treated as an empty text, so the stream opens and its first read answers -1. The
        // length is taken now, and text added later is not seen.
        const char *bytes = text != nullptr ? text : "";
        sbisl[i] = {true, reinterpret_cast<const unsigned char *>(bytes), static_cast<int32_t>(std::strlen(bytes)), 0};
        setEncoding(KL_STRING_STREAM + i, 0);
        return KL_STRING_STREAM + i;
    }
    return 0;
}

int SBISL_getChar(int handle) {
    StringStream *s = stringStream(handle);
    if (s == nullptr || s->position >= s->length) return -1;
    // The bytes are unsigned, so 0xE9 comes out as 233 and cannot be mistaken for the -1 at the
    // end.
    return s->bytes[s->position++];
}

int SBISL_read(int handle, void *buffer, int count) {
    StringStream *s = stringStream(handle);
    if (s == nullptr || s->position >= s->length) return -1;
    if (count < 1) return 0;
    // With 5 bytes, position 3 and count 10, this gives 2, and the next call answers -1. A null
    // buffer skips the bytes.
    const int n = s->length - s->position < count ? s->length - s->position : count;
    if (buffer != nullptr) std::memcpy(buffer, s->bytes + s->position, static_cast<size_t>(n));
    s->position += n;
    return n;
}

int SBISL_close(int handle) {
    StringStream *s = stringStream(handle);
    if (s == nullptr) return -1;
    *s = StringStream{};
    setEncoding(handle, 0);
    return 0;
}

// --- Export folder -------------------------------------------------------------------------

FILE *LV_exportFileOpen(const char *path, const char *mode) {
    char name[260];
    if (path == nullptr || mode == nullptr) return nullptr;
    const char *part = path[0] != '\0' ? path : "@default.html";
    const size_t folder = std::strlen(Pevrix.export_path);
    // Only the part before '?' or '#' names the file: "css/a.css?v=1" gives "css/a.css", and the
    // replacements below turn that into "css.a.css".
    const size_t length = std::strcspn(part, "?#");
    // Leaves one byte for the terminator, so folder and name together may have 259 characters.
    if (folder + length >= sizeof name) return nullptr;
    std::memcpy(name, Pevrix.export_path, folder);
    std::memcpy(name + folder, part, length);
    name[folder + length] = '\0';
    // Starts behind the export folder, whose own separators must remain for the path to work.
    replaceChar(name + folder, '/', '.');
    replaceChar(name + folder, '\\', '.');
    return LV_FOPEN(name, mode);
}

void LV_exportFileWrite(FILE *file, const void *bytes, int count) {
    if (file != nullptr && bytes != nullptr && count > 0) std::fwrite(bytes, 1, static_cast<size_t>(count), file);
}

void LV_exportFileClose(FILE *file) {
    if (file != nullptr) std::fclose(file);
}

int LV_exportFile(const char *path, const char *raName) {
    // Opens the RAM disk directly, so the remote file server mode plays no part in an export.
    const int handle = RA_fileOpen(raName, "r");
    if (handle < 1) return -1;
    FILE *out = LV_exportFileOpen(path, "wb");
    char block[2048];
    // Ends on 0 as well as on a negative result; the last block is written with the length
    // actually read.
    for (int n; (n = RA_fileRead(block, 1, sizeof block, handle)) > 0;) LV_exportFileWrite(out, block, n);
    LV_exportFileClose(out);
    return RA_fileClose(handle);
}
