// A test library in place of the editor library: it answers the server's
// binding as FAKE_LVL_VERSION tells, and records every call with its
// arguments and the calling thread (one line each) in the file named by the
// environment variable FAKE_LVL_LOG. Its LVL_start probes the nine RAM-disk
// functions of the callback record and records their results, then idles
// like the real library's page loop.
#include "common/lvwebeditor_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef FAKE_LVL_VERSION
#error "FAKE_LVL_VERSION must be defined"
#endif

namespace {

// Acts as the library side of the binding and leaves a trace that a test can compare.
// LVL_InitWebEditorCallBack copies the caller's record into g_info, and LVL_start later calls back
// through that copy, so the binding must come first; without it the probe finds no functions and
// is skipped. The exported functions otherwise give simple fixed answers, and record writes the
// trace. LVL_start does not return, so it needs a thread of its own if its caller is to go on.
webEditorDllInitInfo g_info;

// Builds the whole line first and appends it with one write, so that lines from several threads do
// not mix. The attribute lets the compiler check the arguments as for printf. Without the
// environment variable nothing is recorded.
__attribute__((format(printf, 1, 2))) void record(const char *format, ...) {
    const char *path = std::getenv("FAKE_LVL_LOG");
    if (path == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // The 40 bytes held back leave room for the thread id and the newline, even when a long text
    // is cut to 471 characters.
    int n = std::vsnprintf(line, sizeof line - 40, format, args);
    va_end(args);
    if (n < 0) return;
    // Measured afresh because n is the length before cutting and could point past the buffer.
    size_t len = std::strlen(line);
    std::snprintf(line + len, sizeof line - len, " tid=%ld\n", static_cast<long>(syscall(SYS_gettid)));
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, std::strlen(line));
    (void)ignored;
    close(fd);
}

int countFunctions(const webEditorDllInitInfo &info) {
    int n = 0;
    n += info.LVL_SCADASRVR_RA_fileOpen != nullptr;
    n += info.LVL_SCADASRVR_RA_fileGetc != nullptr;
    n += info.LVL_SCADASRVR_RA_filePutc != nullptr;
    n += info.LVL_SCADASRVR_RA_fileClose != nullptr;
    n += info.LVL_SCADASRVR_RA_fileSize != nullptr;
    n += info.LVL_SCADASRVR_RA_filePutString != nullptr;
    n += info.LVL_SCADASRVR_RA_fileRead != nullptr;
    n += info.LVL_SCADASRVR_RA_fileWrite != nullptr;
    n += info.LVL_SCADASRVR_RA_fileDelete != nullptr;
    return n;
}

// The file operations a running library performs through the record.
void probeRamDisk(void) {
    const webEditorDllInitInfo &r = g_info;
    // All nine or nothing: a call through a null pointer would crash the process.
    if (countFunctions(r) != 9) {
        record("probe skipped");
        return;
    }
    int h = r.LVL_SCADASRVR_RA_fileOpen("fake_probe.txt", "w");
    record("probe open fake_probe.txt w %d", h);
    record("probe putc %d", r.LVL_SCADASRVR_RA_filePutc('A', h));
    record("probe putString %d", r.LVL_SCADASRVR_RA_filePutString("BCD", h));
    record("probe write %d", r.LVL_SCADASRVR_RA_fileWrite("EFGH", 1, 4, h));
    record("probe close %d", r.LVL_SCADASRVR_RA_fileClose(h));

    // The name in capitals shows whether case matters. If it does not, the three writes above add
    // up to "ABCDEFGH": size 8, then 'A' (65), then the other seven bytes.
    h = r.LVL_SCADASRVR_RA_fileOpen("FAKE_PROBE.TXT", "r");
    record("probe open FAKE_PROBE.TXT r %d", h);
    record("probe size %d", r.LVL_SCADASRVR_RA_fileSize(h));
    record("probe getc %d", r.LVL_SCADASRVR_RA_fileGetc(h));
    char buffer[17] = {};
    int n = r.LVL_SCADASRVR_RA_fileRead(buffer, 1, 16, h);
    // The 17th byte is for the terminator; a count outside 1..16 must not be used as an index.
    if (n > 0 && n <= 16) buffer[n] = '\0';
    record("probe read %d [%s]", n, n > 0 ? buffer : "");
    record("probe getc %d", r.LVL_SCADASRVR_RA_fileGetc(h));
    record("probe close %d", r.LVL_SCADASRVR_RA_fileClose(h));

    record("probe delete %d", r.LVL_SCADASRVR_RA_fileDelete("fake_probe.txt"));
    // The second deletion records the answer for a file that is already gone.
    record("probe delete %d", r.LVL_SCADASRVR_RA_fileDelete("fake_probe.txt"));
    // Not on the RAM disk: the HMI folder's file when there is one.
    h = r.LVL_SCADASRVR_RA_fileOpen("fake_missing.txt", "r");
    record("probe open fake_missing.txt r %d", h);
    if (h > 0) r.LVL_SCADASRVR_RA_fileClose(h);

    // Not deleted afterwards, unlike fake_probe.txt, so it can still be looked for once the probe
    // is over.
    h = r.LVL_SCADASRVR_RA_fileOpen("probe.svg", "w");
    record("probe open probe.svg w %d", h);
    record("probe putString %d", r.LVL_SCADASRVR_RA_filePutString("<svg/>", h));
    record("probe close %d", r.LVL_SCADASRVR_RA_fileClose(h));
}

} // namespace

extern "C" {

LVL_EXPORT int LVL_getLibVersion(void) {
    record("LVL_getLibVersion");
    return FAKE_LVL_VERSION;
}

LVL_EXPORT int LVL_init(int unused) {
    record("LVL_init %d", unused);
    return 1;
}

LVL_EXPORT void LVL_start(void) {
    record("LVL_start");
    probeRamDisk();
    record("LVL_start idle");
    // LVL_stop only records its call and does not end this loop.
    for (;;) sleep(1);
}

LVL_EXPORT void LVL_stop(void) { record("LVL_stop"); }

LVL_EXPORT int LVL_isInitialized(void) { return 1; }

LVL_EXPORT int LVL_read(const char *name, char *value, int size, int sourceType) {
    record("LVL_read %s %d %d", name != nullptr ? name : "(null)", size, sourceType);
    if (value == nullptr || size < 1) return 0;
    // Cut to fit: with size 8 the name "abc" gives "fake:ab", and the result is 7, the length
    // really stored.
    std::snprintf(value, static_cast<size_t>(size), "fake:%s", name != nullptr ? name : "");
    return static_cast<int>(std::strlen(value));
}

LVL_EXPORT int LVL_write(const char *name, const char *value, int sourceType) {
    record("LVL_write %s %s %d", name != nullptr ? name : "(null)", value != nullptr ? value : "(null)",
           sourceType);
    return 0;
}

LVL_EXPORT int LVL_InitWebEditorCallBack(const webEditorDllInitInfo *info) {
    // Cleared before the null check, so that a refused binding leaves no functions of an earlier
    // one.
    std::memset(&g_info, 0, sizeof g_info);
    if (info == nullptr) {
        record("LVL_InitWebEditorCallBack null");
        return 0;
    }
    g_info = *info;
    record("LVL_InitWebEditorCallBack %d %d %d", g_info.infoVersion, g_info.scadaSrvrPortNbr,
           countFunctions(g_info));
    return 1;
}

LVL_EXPORT void LVL_setURL(const char *url) { record("LVL_setURL %s", url != nullptr ? url : "(null)"); }

LVL_EXPORT void LVL_setKorvidType(int type) { record("LVL_setKorvidType %d", type); }

#ifndef FAKE_LVL_NO_STARTDIR
// Left out when FAKE_LVL_NO_STARTDIR is defined, which gives a library without this symbol.
LVL_EXPORT void LVL_setStartProcessDir(const char *folder) {
    record("LVL_setStartProcessDir %s", folder != nullptr ? folder : "(null)");
}
#endif

} // extern "C"
