/*
 * Builds the SVG and script text of a view and brings it to the RAM disk. The emitters pass their
 * text through SVGE_writeStr to SVGE_putBytes, which guards the script's CDATA section, and on to
 * jsRA_filePutc, which fills one shared buffer that flushBuffer empties into the file or into a
 * gathered copy. The order is open, emit, finish; the finish reports whether every byte arrived.
 * Handle, buffer and failure flag are globals, so only one file can be written at a time.
 */
#include "editor/webeditor/html5_svg.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/lvsystem.h"
#include "editor/base/ramdisk.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

// A fileHan below 1 means that no view is open; the write functions then refuse their text.
Html5OutputFile g_SVGView;
Html5OutputFile g_JSFile;
char bufferOut[H5_BUFFER_SIZE];
int32_t bufferOutCnt;
// Scratch space of formatInto. Its content lasts only until the next formatted write, so it must
// be passed on at once.
char stream[H5_STREAM_SIZE];
Html5PainterIds g_SVGPainter;
uint8_t g_RpnLogic[64];
Html5ViewNames VMEmit;
RmaAction *g_POP_UP_ACTIONPtr;
int32_t ifOpened;
int32_t g_nestedLogic;

namespace {

constexpr const char *kSuffix = "_vad.svg";
// Together with the step below this allows roughly twenty further attempts before a busy file
// counts as failed.
constexpr int kBusyRetryMs = 200;
constexpr int kBusyStepMs = 10;
constexpr const char *kOpenFailed = "Error SVG Emit: SVGE_fileOpen() failed!\n";

// The file the buffer belongs to: its name (deleted when a write failed)
// and whether a block write or the close lost bytes.
char g_writingName[H5_PATH_SIZE];
// While set, further bytes are dropped; the next open or the close resets it.
bool g_writeFailed;

// A file written whole: its bytes gather here and reach the RAM disk in one
// write at the close, so that its name never holds part of it. The RAM
// disk keeps readers out of a name open for writing, and has no rename
// (nor does the server's callback record), so one short write is what
// makes the file appear at once; a long generation written straight into
// the name would hold readers off, and a failed one would leave nothing.
constexpr int kWholeHandle = 0x7FFF;  // no RAM-disk or disk handle is this
constexpr int kWholeBusyRetryMs = 1000; // a reader sending the old copy
bool g_wholeFiles;
bool g_whole;
std::string g_wholeBytes;

// While the script section is open: the ']' just written (0..2).
bool g_cdataOpen;
int g_cdataBrackets;

// Only the pointers are kept, so strings given to SVGE_setBuildStamp must stay alive until the
// last header is written.
const char *g_buildDate = __DATE__;
const char *g_buildTime = __TIME__;

// Cuts to size - 1 bytes and always terminates: a text of 5 characters in a buffer of 4 keeps 3.
// The size must be at least 1.
void copyBounded(char *destination, const char *source, size_t size) {
    size_t n = std::strlen(source);
    if (n >= size) n = size - 1;
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

void clearFile(Html5OutputFile *file) { std::memset(file, 0, sizeof *file); }

// Writes what the buffer holds; a short write marks the file as failed
// (one line) and it takes nothing more.
void flushBuffer(int handle) {
    // In whole mode nothing reaches the RAM disk here; the bytes wait for publishWhole.
    if (bufferOutCnt > 0 && !g_writeFailed && g_whole) {
        g_wholeBytes.append(bufferOut, static_cast<size_t>(bufferOutCnt));
    } else if (bufferOutCnt > 0 && !g_writeFailed) {
        // With an item size of 1 the result is a byte count, so anything but the full count is a
        // loss.
        if (RA_fileWrite(bufferOut, 1, bufferOutCnt, handle) != bufferOutCnt) {
            g_writeFailed = true;
            err_append(0, "Error SVG Emit: the RAM disk did not take all of [%s]!\n", g_writingName);
        }
    }
    // Emptied in every case, including after a failure, so that old bytes cannot slip into a later
    // file.
    bufferOutCnt = 0;
}

// Leaves the result in stream, or in longPiece if stream is too small; an empty longPiece tells
// the caller to use stream. Returns the length, negative on a format error.
int formatInto(const char *format, va_list args, std::string *longPiece) {
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy, taken beforehand.
    va_copy(copy, args);
    const int n = std::vsnprintf(stream, sizeof stream, format, args);
    // The returned length leaves out the terminator, so a length equal to the size of stream
    // already means a cut text.
    if (n >= static_cast<int>(sizeof stream)) {
        // One byte more for the terminator that vsnprintf writes; the resize after the call takes
        // it off again.
        longPiece->resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(longPiece->data(), longPiece->size(), format, copy);
        longPiece->resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return n;
}

// The attribute makes the compiler check the arguments against the format.
int writeFormatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
int writeFormatted(const char *format, ...) {
    std::string longPiece;
    va_list args;
    va_start(args, format);
    const int n = formatInto(format, args, &longPiece);
    va_end(args);
    if (n < 0) return 0;
    return SVGE_writeStr(longPiece.empty() ? stream : longPiece.c_str());
}

// 0 when the view is open, else -1 with a logged reason. Without the header the file holds script
// only and must be ended by SVGE_finishScript, which adds no closing svg tag.
int openView(const char *viewName, int width, int height, bool header) {
    clearFile(&g_SVGView);
    if (viewName == nullptr || viewName[0] == '\0') {
        err_append(0, "Error SVGE_openNewSVGFile() failed invalid view name)!\n", nullptr);
        return -1;
    }
    // Refused rather than cut, since the name also becomes the file's path.
    if (std::strlen(viewName) >= H5_PATH_SIZE) {
        err_append(0, "Error SVGE_openNewSVGFile() failed (maximum viewName length exceeded)!\n", nullptr);
        return -1;
    }
    copyBounded(g_SVGView.viewName, viewName, sizeof g_SVGView.viewName);
    // A view that was left unfinished could still have its script section marked open, which would
    // disturb the next header.
    g_cdataOpen = false;
    g_cdataBrackets = 0;
    if (SVGE_fileOpenRamdisk(viewName) < 1) {
        g_SVGView.fileHan = -1;
        err_append(0, kOpenFailed, nullptr);
        return -1;
    }
    if (header) SVGE_emitSVGHeader(viewName, width, height);
    return 0;
}

// Opens for writing; a busy file is tried again for up to `retryMs`.
int openForWriting(const char *name, int retryMs) {
    int handle = RA_fileOpen(name, "w");
    const uint64_t start = SYS_getMonotonicMs();
    // Only -2 is retried; any other failure is returned at once. The monotonic clock keeps the
    // wait right when the system time is changed.
    while (handle == -2 && SYS_getMonotonicMs() - start < static_cast<uint64_t>(retryMs)) {
        SYS_Sleep(kBusyStepMs);
        handle = RA_fileOpen(name, "w");
    }
    return handle;
}

// The gathered bytes under their name in one write; 0, or -1 with no file
// left under the name (the RAM disk kept readers out meanwhile).
int publishWhole(void) {
    const int handle = openForWriting(g_writingName, kWholeBusyRetryMs);
    bool written = handle >= 1;
    // With no bytes gathered the write is skipped, and opening and closing alone leaves an empty
    // file.
    if (written && !g_wholeBytes.empty())
        written = RA_fileWrite(g_wholeBytes.data(), 1, static_cast<int>(g_wholeBytes.size()), handle) ==
                  static_cast<int>(g_wholeBytes.size());
    // A failing close counts as a failed write, because the bytes may not have been stored.
    if (handle >= 1 && RA_fileClose(handle) != 0) written = false;
    // Part of the file under its name: never left for a reader.
    if (handle >= 1 && !written) RA_fileDelete(g_writingName);
    if (!written) err_append(0, "Error SVG Emit: [%s] could not be written whole!\n", g_writingName);
    return written ? 0 : -1;
}

// The buffer must have room for H5_ID_SIZE bytes. The result is the length snprintf wanted, which
// exceeds the stored text if that was cut.
int writeIdFormat(char *buffer, const char *format, int a) {
    const int n = std::snprintf(buffer, H5_ID_SIZE, format, a);
    return n < 0 ? 0 : n;
}

} // namespace

// A null argument brings back the date or time at which this source was compiled.
void SVGE_setBuildStamp(const char *date, const char *time) {
    g_buildDate = date != nullptr ? date : __DATE__;
    g_buildTime = time != nullptr ? time : __TIME__;
}

// --- Buffered RAM-disk writer ----------------------------------------------------------------

void jsRA_writeFilesWhole(int on) { g_wholeFiles = on != 0; }

// Resets the shared writer state first, so bytes left from an earlier file are discarded. Returns
// a handle of at least 1, or -1.
int jsRA_fileOpen(const char *name) {
    bufferOutCnt = 0;
    g_writeFailed = false;
    g_writingName[0] = '\0';
    // The mode is fixed at open; switching it while a file is being written affects only the next
    // one.
    g_whole = g_wholeFiles;
    g_wholeBytes.clear();
    if (name == nullptr || name[0] == '\0') {
        g_whole = false;
        return -1;
    }
    // Nothing is opened yet, so a busy or refused name shows up only at the close.
    if (g_whole) {
        copyBounded(g_writingName, name, sizeof g_writingName);
        return kWholeHandle;
    }
    const int handle = openForWriting(name, kBusyRetryMs);
    if (handle < 1) return -1;
    // Recorded only after a successful open; jsRA_isWriting takes an empty name to mean that no
    // file is being written.
    copyBounded(g_writingName, name, sizeof g_writingName);
    return handle;
}

void jsRA_filePutc(int character, int handle) {
    if (g_writeFailed) return;
    // The flush happens before the store, so a full buffer waits until one more byte comes or the
    // file is closed.
    if (bufferOutCnt >= H5_BUFFER_SIZE) flushBuffer(handle);
    // Tested again because the flush just above may have failed.
    if (g_writeFailed) return;
    bufferOut[bufferOutCnt++] = static_cast<char>(character);
}

// Returns the length even if bytes were dropped on the way; the loss shows in jsRA_isWriting and
// in the result of the close.
int jsRA_fileWrite(const char *bytes, int length, int handle) {
    if (bytes == nullptr || length < 1) return 0;
    for (int i = 0; i < length; ++i) jsRA_filePutc(static_cast<unsigned char>(bytes[i]), handle);
    return length;
}

void jsRA_filePutString(const char *text, int handle) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) jsRA_filePutc(static_cast<unsigned char>(*text), handle);
}

// 0 only if every byte was stored. It clears name and failure flag, so the result is the last
// chance to learn of a loss.
int jsRA_fileClose(int handle) {
    // Writes the rest of the buffer; it must come before the failure flag is read below.
    flushBuffer(handle);
    if (g_whole) {
        // A file that lost bytes is not published: the name keeps what it
        // held, and the caller decides whether that may stay.
        const int result = !g_writeFailed && handle == kWholeHandle ? publishWhole() : -1;
        g_whole = false;
        // Its room is kept: the surface is written whole at every rebuild.
        g_wholeBytes.clear();
        g_writeFailed = false;
        g_writingName[0] = '\0';
        return result;
    }
    // The close stands first in the condition so that the handle is released even after a failed
    // write; the second test avoids a second message.
    if (RA_fileClose(handle) != 0 && !g_writeFailed) {
        g_writeFailed = true;
        err_append(0, "Error SVG Emit: closing [%s] failed!\n", g_writingName);
    }
    const bool failed = g_writeFailed;
    // Removes the incomplete file, so that no reader takes it for a finished view.
    if (failed && g_writingName[0] != '\0') RA_fileDelete(g_writingName);
    g_writeFailed = false;
    g_writingName[0] = '\0';
    return failed ? -1 : 0;
}

int jsRA_isWriting(void) { return g_writingName[0] != '\0' && !g_writeFailed ? 1 : 0; }

// --- SVG file ----------------------------------------------------------------------------------

int SVGE_openNewSVGFile(const char *viewName, int width, int height) {
    return openView(viewName, width, height, true);
}

int SVGE_openNewScriptFile(const char *viewName, int width, int height) {
    return openView(viewName, width, height, false);
}

// Appends the suffix unless the name already ends with it in any case: "main" becomes
// "main_vad.svg", while "main_VAD.SVG" stays. Returns the handle, or a value below 1.
int SVGE_fileOpenRamdisk(const char *name) {
    if (name == nullptr || name[0] == '\0') return -1;
    const size_t length = std::strlen(name);
    if (length >= H5_PATH_SIZE) return -1;
    char path[H5_PATH_SIZE];
    copyBounded(path, name, sizeof path);
    if (str_endsWithIgnoreCase(path, kSuffix) == 0) {
        // A name is refused rather than cut: a cut name would be another file.
        if (length + std::strlen(kSuffix) >= H5_PATH_SIZE) {
            err_append(0, "Error SVG Emit: no room for the suffix in [%s]!\n", name);
            g_SVGView.fileHan = -1;
            return -1;
        }
        std::strcat(path, kSuffix);
    }
    std::memcpy(g_SVGView.path, path, sizeof path);
    g_SVGView.fileHan = jsRA_fileOpen(path);
    return g_SVGView.fileHan;
}

int SVGE_fileCloseRamdisk(int handle) { return jsRA_fileClose(handle); }

// 1 only if the footer went out and the close succeeded. A close in whole mode is where the file
// first appears, so this result decides whether there is a new view.
int SVGE_finishSVG(void) {
    if (g_SVGView.fileHan < 1) {
        err_append(0, kOpenFailed, nullptr);
        return 0;
    }
    const int footer = SVGE_emitSVGFooter();
    const int closed = SVGE_fileCloseRamdisk(g_SVGView.fileHan);
    // Zeroed even after a failure, so later writes are refused instead of going to a closed
    // handle.
    g_SVGView.fileHan = 0;
    g_cdataOpen = false;
    return footer == 1 && closed == 0 ? 1 : 0;
}

int SVGE_finishScript(void) {
    if (g_SVGView.fileHan < 1) {
        err_append(0, kOpenFailed, nullptr);
        return 0;
    }
    const int closed = SVGE_fileCloseRamdisk(g_SVGView.fileHan);
    g_SVGView.fileHan = 0;
    g_cdataOpen = false;
    return closed == 0 ? 1 : 0;
}

int SVGE_getFHanRAMDisk(void) { return g_SVGView.fileHan; }
// The output has no FILE behind it; SVGE_fprintf accepts one as its first parameter and ignores
// it.
FILE *SVGE_getFHan(void) { return nullptr; }

int SVGE_emitSVGHeader(const char *viewName, int width, int height) {
    if (viewName == nullptr || viewName[0] == '\0') return -1;
    SVGE_writeStr("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n");
    SVGE_writeStr("<!-- ");
    SVGE_writeStr("SVG Emitter Version: ");
    SVGE_writeStr(SVGE_VERSION);
    SVGE_writeStr(" (Build: ");
    SVGE_writeStr(g_buildDate);
    SVGE_writeStr(", ");
    SVGE_writeStr(g_buildTime);
    SVGE_writeStr(")");
    SVGE_writeStr(" -->\n");
    SVGE_writeStr("<!-- ");
    SVGE_writeStr("Converted: ");
    // Local time, not UTC. If the conversion fails, stamp stays empty and the comment is written
    // without a date.
    const time_t now = SYS_getTime();
    struct tm local;
    char stamp[64] = "";
    if (localtime_r(&now, &local) != nullptr && asctime_r(&local, stamp) != nullptr) {
        // asctime_r ends its text with a line end, which would break the comment over two lines.
        char *end = std::strchr(stamp, '\n');
        if (end != nullptr) *end = '\0';
    }
    SVGE_writeStr(stamp);
    SVGE_writeStr(" -->\n");
    // The name lands inside an attribute, where a quote or an ampersand would make the document
    // malformed.
    const std::string id = SVGE_xmlEscape(viewName);
    SVGE_writeStr("<svg version=\"1.1\" baseProfile=\"full\" id=\"");
    SVGE_writeStr(id.c_str());
    SVGE_writeStr("\" \n");
    SVGE_writeStr("xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n");
    writeFormatted("viewBox=\"%i %i %i %i\"> \n", 0, 0, width, height);
    // The style's own CDATA end passes unchanged because g_cdataOpen is still false here; with the
    // flag set, SVGE_putBytes would split it.
    SVGE_writeStr("    <defs>\n"
                  "    <style type=\"text/css\"><![CDATA[\n"
                  "        svg {\n"
                  "            shape-rendering: crispEdges;\n"
                  "            stroke-linecap: butt;\n"
                  "        }\n"
                  "        text {\n"
                  "            alignment-baseline: auto;\n"
                  "        }\n"
                  "    ]]></style>\n"
                  "    <marker id=\"ArrowR\" viewBox=\"0 0 10 10\" refX=\"1\" refY=\"5\" markerWidth=\"12\" "
                  "markerHeight=\"12\" orient=\"auto\">\n"
                  "        <path d=\"M 0 0 L 10 5 L 0 10 z\"/>\n"
                  "    </marker>\n"
                  "    <marker id=\"ArrowL\" viewBox=\"0 0 10 10\" refX=\"1\" refY=\"5\" markerWidth=\"12\" "
                  "markerHeight=\"12\" orient=\"auto\">\n"
                  "        <path d=\"M10,10L0,5l10-5V10z\"/>\n"
                  "    </marker>\n"
                  "</defs>\n");
    return 0;
}

int SVGE_emitSVGFooter(void) { return SVGE_writeStr("</svg>\n"); }

int SVGE_emitSVGEcmaHeader(void) {
    const int written = SVGE_writeStr("<script type=\"text/ecmascript\"><![CDATA[\n");
    // Set after the opening text, so that counting starts with the first byte of script.
    g_cdataOpen = true;
    g_cdataBrackets = 0;
    return written;
}

int SVGE_emitSVGEcmaFooter(void) {
    // Must be cleared before the footer is written, or its closing "]]>" would itself be split and
    // the section would stay open.
    g_cdataOpen = false;
    return SVGE_writeStr("]]>\n</script>\n");
}

// Every view byte passes here. Within the script section a "]]>" in the script would end the CDATA
// early, so the section is closed and reopened between the brackets and the '>'; an XML parser
// joins the two parts to the original text.
void SVGE_putBytes(const char *bytes, size_t length) {
    const int handle = g_SVGView.fileHan;
    if (handle < 1 || bytes == nullptr) return;
    for (size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (g_cdataOpen) {
            if (c == '>' && g_cdataBrackets == 2) jsRA_filePutString("]]><![CDATA[", handle);
            // Counts the brackets directly before the next byte and stops at 2, so "]]]>" is
            // caught too. The count is global, so a sequence spread over two calls is also found.
            g_cdataBrackets = c == ']' ? (g_cdataBrackets < 2 ? g_cdataBrackets + 1 : 2) : 0;
        }
        jsRA_filePutc(static_cast<unsigned char>(c), handle);
    }
}

// 1 if the text was taken and the file has lost nothing so far; 0 for null or empty text, with no
// open view, or after a failed write.
int SVGE_writeStr(const char *text) {
    if (text == nullptr) return 0;
    if (g_SVGView.fileHan < 1) {
        err_append(0, "SVGE_writeStr error: g_SVGView.fileHan is NULL \n ", nullptr);
        return 0;
    }
    if (text[0] == '\0') return 0;
    SVGE_putBytes(text, std::strlen(text));
    // A lost block was reported once when it was lost.
    return jsRA_isWriting();
}

int SVGE_writeln(const char *text) {
    if (SVGE_writeStr(text) != 1) return 0;
    return SVGE_writeStr("\n");
}

// Returns the formatted length even when the write was refused, and 0 on a format error; it
// therefore does not tell whether the bytes arrived.
int SVGE_fprintf(FILE *, const char *format, ...) {
    if (format == nullptr) return 0;
    std::string longPiece;
    va_list args;
    va_start(args, format);
    const int n = formatInto(format, args, &longPiece);
    va_end(args);
    if (n <= 0) return n < 0 ? 0 : n;
    SVGE_writeStr(longPiece.empty() ? stream : longPiece.c_str());
    return n;
}

// Yields text fit for both element content and quoted attributes, as both kinds of quote are
// replaced. Null gives an empty string.
std::string SVGE_xmlEscape(const char *text) {
    std::string out;
    if (text == nullptr) return out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const unsigned char c = *p;
        switch (c) {
        case '&': out += "&amp;"; ++p; continue;
        case '<': out += "&lt;"; ++p; continue;
        case '>': out += "&gt;"; ++p; continue;
        case '"': out += "&quot;"; ++p; continue;
        case '\'': out += "&apos;"; ++p; continue;
        default: break;
        }
        // XML 1.0 forbids control characters below 0x20 other than tab, line feed and carriage
        // return, even as references, so they are dropped; DEL goes with them.
        if (c < 0x20 || c == 0x7F) {
            if (c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
            ++p;
            continue;
        }
        const int n = SVGE_utf8Length(p);
        if (n == 0) {
            // A byte that starts no valid sequence becomes U+FFFD, and the scan moves on by one
            // byte only. "a", 0xFF, "b" thus keeps both letters.
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
        p += n;
    }
    return out;
}

// Length of the sequence at p, 1 to 4, or 0 if it is not valid UTF-8. For E2 82 AC the code point
// grows from 0x2 to 0x82 to 0x20AC, and the result is 3.
int SVGE_utf8Length(const unsigned char *p) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    int n;
    uint32_t cp;
    // Lead bytes C0 and C1 are left out, as they could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        // A terminating zero is no continuation byte, so a sequence cut off at the end of the
        // string stops here without reading beyond it.
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0), values above 0x10FFFF and surrogates (ED A0
    // 80 decodes to 0xD800).
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// --- Elements and attributes -------------------------------------------------------------------

int SVGE_emitSVGRectStart(int x, int y, int width, int height, int rx, int ry) {
    // The element stays open for further attributes until SVGE_closeElmnt. Negative sizes become
    // 0, since SVG does not allow them.
    writeFormatted("<rect x=\"%i\" y=\"%i\" width=\"%i\" height=\"%i\" rx=\"%i\" ry=\"%i\" ", x, y,
                   width < 0 ? 0 : width, height < 0 ? 0 : height, rx, ry);
    return 1;
}

int SVGE_emitSVGLineStart(int x1, int y1, int x2, int y2) {
    writeFormatted("<line x1=\"%i\" y1=\"%i\" x2=\"%i\" y2=\"%i\" ", x1, y1, x2, y2);
    return 1;
}

// Ends an element begun by one of the start functions; attributes must be written before it.
int SVGE_closeElmnt(void) { return SVGE_writeStr("/>\n"); }

int SVGE_emitSVGRectEnd(void) {
    SVGE_closeElmnt();
    return 0;
}

int SVGE_emitSVGLineEnd(void) {
    SVGE_closeElmnt();
    return 0;
}

int SVGE_emitAttr_fill(int red, int green, int blue) {
    writeFormatted("fill=\"rgb(%i, %i, %i)\" ", red, green, blue);
    return 1;
}

int SVGE_emitAttr_stroke(int red, int green, int blue) {
    writeFormatted("stroke=\"rgb(%i, %i, %i)\" ", red, green, blue);
    return 1;
}

int SVGE_emitAttr_strokeWidth(int width) {
    writeFormatted("stroke-width=\"%i\" ", width);
    return 1;
}

int SVGE_emitAttr_dashArray(int dash, int gap) {
    writeFormatted("stroke-dasharray=\"%i %i\" ", dash, gap);
    return 1;
}

int SVGE_emitAttr_shapeRendering(const char *value) {
    // Any other value, null included, writes no attribute and still returns 1.
    if (value == nullptr || stringicmp(value, "crispEdges") != 0) return 1;
    SVGE_writeStr("shape-rendering=\"");
    SVGE_writeStr(SVGE_xmlEscape(value).c_str());
    SVGE_writeStr("\" ");
    return 1;
}

// Opens a group that SVGE_emitPainterEndTag must close. Index 12, type 1, hidden, class korvidOval
// gives id "tx_obj_12" and class "tx_pty_1 korvidOval", with visibility "hidden".
int SVGE_emitPainterStartTagExt(int index, int painterType, int hidden, const char *className) {
    char objectId[H5_ID_SIZE];
    char ptyId[H5_ID_SIZE];
    SVGE_generatePainterObjectIdStr(index, objectId);
    SVGE_generatePainterPtyIdStr(painterType, ptyId);
    SVGE_writeStr("<g id=\"");
    SVGE_writeStr(objectId);
    SVGE_writeStr("\" class=\"");
    SVGE_writeStr(ptyId);
    if (className != nullptr) {
        SVGE_writeStr(" ");
        SVGE_writeStr(SVGE_xmlEscape(className).c_str());
    }
    // Both variants begin by closing the quote of the class attribute left open above.
    SVGE_writeStr(hidden != 0 ? "\" visibility=\"hidden\">\n" : "\">\n");
    return 1;
}

int SVGE_emitPainterStartTag(int index, int painterType, int hidden) {
    return SVGE_emitPainterStartTagExt(index, painterType, hidden, nullptr);
}

int SVGE_emitPainterEndTag(void) {
    SVGE_writeStr("</g>\n");
    // Empties the shared id buffers, so pointers from the Ptr functions must not be used beyond
    // the painter's group.
    SVGE_initGSVGPainter();
    return 0;
}

// Leaves the frame group open after its two empty children; for index 12 they are
// "tx_obj_12_frm_inner" and "tx_obj_12_frm_outer". SVGE_emitMultiSVGElementRepaintEndTag has to
// follow.
int SVGE_emitMultiSVGElementRepaintStartTag_3DFrame(int index) {
    char id[H5_ID_SIZE];
    SVG_generatePainter3DFrameRepaintIdStr(id, index);
    writeFormatted("<g id=\"%s\">\n", id);
    writeFormatted("\t<g id=\"%s_inner\">\n", id);
    SVGE_writeStr("\t</g>\n");
    writeFormatted("\t<g id=\"%s_outer\">\n", id);
    SVGE_writeStr("\t</g>\n");
    return 1;
}

int SVGE_emitMultiSVGElementRepaintEndTag(void) {
    SVGE_writeStr("</g>\n");
    return 0;
}

int SVGE_emitButtonOutlineFramwork(int index) {
    writeFormatted("\t<g id=\"tx_obj_%i_oln\">\n", index);
    SVGE_writeStr("\t</g>\n");
    return 1;
}

// Writes an empty nested svg element that reserves the box for content supplied later. The edit
// and blend variants below differ in the id, which must be unique within the document.
int SVG_emitPaintSourceElement(int index, int x, int y, int width, int height) {
    writeFormatted("<svg id=\"tx_obj_%i_rpn_psrc\" x=\"%i\" y=\"%i\" width=\"%i\" height=\"%i\" "
                   "preserveAspectRatio=\"none\"></svg>\n",
                   index, x, y, width, height);
    return 1;
}

int SVG_emitEditSourceElement(int index, int x, int y, int width, int height) {
    writeFormatted("<svg id=\"tx_obj_%i_rpn_esrc\" x=\"%i\" y=\"%i\" width=\"%i\" height=\"%i\" "
                   "preserveAspectRatio=\"none\"></svg>\n",
                   index, x, y, width, height);
    return 1;
}

// The blend index comes first in the parameters but last in the id: blendIndex 2 with index 7
// gives "tx_obj_7_rpn_bsrc_2".
int SVG_emitBlendSourceElement(int blendIndex, int index, int x, int y, int width, int height) {
    writeFormatted("<svg id=\"tx_obj_%i_rpn_bsrc_%i\" x=\"%i\" y=\"%i\" width=\"%i\" height=\"%i\" "
                   "preserveAspectRatio=\"none\"></svg>\n",
                   index, blendIndex, x, y, width, height);
    return 1;
}

// --- Element ids ---------------------------------------------------------------------------------

int SVGE_generatePainterObjectIdStr(int index, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    // An index of -1 stands for no object: the buffer holds an empty string and the result is 0.
    if (index == -1) return 0;
    return writeIdFormat(buffer, "tx_obj_%i", index);
}

int SVGE_generatePainterPtyIdStr(int type, char *buffer) {
    if (buffer == nullptr) return 0;
    return writeIdFormat(buffer, "tx_pty_%i", type);
}

int SVG_generatePainterRepaintIdStr(int index, int repaintIndex, char *buffer) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (index == -1) return 0;
    const int n = std::snprintf(buffer, H5_ID_SIZE, "tx_obj_%i_rpn_%i", index, repaintIndex);
    return n < 0 ? 0 : n;
}

// Takes the buffer first, unlike the other id functions.
int SVG_generatePainter3DFrameRepaintIdStr(char *buffer, int index) {
    if (buffer == nullptr) return 0;
    buffer[0] = '\0';
    if (index == -1) return 0;
    return writeIdFormat(buffer, "tx_obj_%i_frm", index);
}

// The text lives in a shared buffer that the next call overwrites. Each kind of id has a buffer of
// its own, so an object id and a frame id can be held side by side. Null for index -1.
const char *SVGE_generatePainterObjectPtr(int index) {
    return SVGE_generatePainterObjectIdStr(index, g_SVGPainter.objectId) > 0 ? g_SVGPainter.objectId : nullptr;
}

const char *SVGE_generatePainterPtyIdPtr(int type) {
    return SVGE_generatePainterPtyIdStr(type, g_SVGPainter.ptyId) > 0 ? g_SVGPainter.ptyId : nullptr;
}

const char *SVG_generatePainterRepaintIdPtr(int index, int repaintIndex) {
    return SVG_generatePainterRepaintIdStr(index, repaintIndex, g_SVGPainter.repaintId) > 0 ? g_SVGPainter.repaintId
                                                                                             : nullptr;
}

const char *SVG_generatePainter3DFrameRepaintIdPtr(int index) {
    return SVG_generatePainter3DFrameRepaintIdStr(g_SVGPainter.frameId, index) > 0 ? g_SVGPainter.frameId : nullptr;
}

void SVGE_initGSVGPainter(void) { std::memset(&g_SVGPainter, 0, sizeof g_SVGPainter); }
