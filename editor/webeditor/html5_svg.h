// The lowest layer of the HTML5 generator: the buffered writer that puts
// generated text into a RAM-disk file, the SVG file with its fixed header
// and footer, the element and attribute writers the painter emitters call,
// and the element ids that tie SVG elements to their script objects. The
// generator works on one view at a time and keeps its state here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct RmaAction;

inline constexpr int H5_PATH_SIZE = 260;
inline constexpr int H5_BUFFER_SIZE = 16384;
inline constexpr int H5_STREAM_SIZE = 2048;
inline constexpr int H5_ID_SIZE = 64;

// One generated file. fp stays null (RAM-disk files only); fileHan is 0
// after a clear and -1 after a failed open.
struct Html5OutputFile {
    FILE *fp;
    int32_t fileHan;
    char path[H5_PATH_SIZE];
    char viewName[H5_PATH_SIZE];
};

// The ids of the painter being emitted.
struct Html5PainterIds {
    char objectId[H5_ID_SIZE];
    char ptyId[H5_ID_SIZE];
    char repaintId[H5_ID_SIZE];
    char frameId[H5_ID_SIZE];
    char shapeId[H5_ID_SIZE];
};

struct Html5ViewNames {
    char viewName[H5_PATH_SIZE]; // without extension
    char viewNameArg[H5_PATH_SIZE];
    int16_t firstEntry;
};

// --- The generator's state ----------------------------------------------------------------
extern Html5OutputFile g_SVGView;
extern Html5OutputFile g_JSFile; // a separate script file while fileHan > 0
extern char bufferOut[H5_BUFFER_SIZE];
extern int32_t bufferOutCnt;
extern char stream[H5_STREAM_SIZE];
extern Html5PainterIds g_SVGPainter;
extern uint8_t g_RpnLogic[64];
extern Html5ViewNames VMEmit;
extern RmaAction *g_POP_UP_ACTIONPtr;
extern int32_t ifOpened;
extern int32_t g_nestedLogic;

// The version and build stamp of the header's second line.
inline constexpr const char *SVGE_VERSION = "1.6.30.147.3";
// Build date ("Apr 26 2017") and time ("18:38:38") of the library; a test
// may set others (null: the build's own).
void SVGE_setBuildStamp(const char *date, const char *time);

// --- Buffered RAM-disk writer -------------------------------------------------------------
// Opens for writing ("w") and empties the buffer; a busy file (-2) is tried
// again for 200 ms. The handle, or -1.
int jsRA_fileOpen(const char *name);
// While on, each file opened is gathered in memory and written under its
// name in one write at its close (a busy name tried for a second), so that
// a reader finds the old file or the new one, never part of one. A file
// that lost bytes, or that could not be written whole, leaves the name as
// it was, or without a file when the write began; the close answers -1.
void jsRA_writeFilesWhole(int on);
// After a failed block write the file takes nothing more: it is deleted at
// close, and the close answers -1.
void jsRA_filePutc(int character, int handle);
int jsRA_fileWrite(const char *bytes, int length, int handle);
void jsRA_filePutString(const char *text, int handle);
// Writes what is held, closes; 0, or -1 when a write or the close failed.
int jsRA_fileClose(int handle);
// 1 while the file open for writing has lost no byte.
int jsRA_isWriting(void);

// --- SVG file -------------------------------------------------------------------------------
int SVGE_openNewSVGFile(const char *viewName, int width, int height);
int SVGE_openNewScriptFile(const char *viewName, int width, int height);
int SVGE_fileOpenRamdisk(const char *name);
int SVGE_fileCloseRamdisk(int handle);
// 1 when the file was written whole, else 0 (and no file is left).
int SVGE_finishSVG(void);
int SVGE_finishScript(void);
int SVGE_getFHanRAMDisk(void);
FILE *SVGE_getFHan(void);
int SVGE_emitSVGHeader(const char *viewName, int width, int height);
int SVGE_emitSVGFooter(void);
// The script section: while it is open, "]]>" in anything written to the
// SVG file is split so that the section stays one text.
int SVGE_emitSVGEcmaHeader(void);
int SVGE_emitSVGEcmaFooter(void);
// Bytes into the SVG file, through the script section's splitting.
void SVGE_putBytes(const char *bytes, size_t length);

int SVGE_writeStr(const char *text);
int SVGE_writeln(const char *text);
int SVGE_fprintf(FILE *ignored, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Text for an XML attribute or element: & < > " ' as entities, control
// characters other than TAB, LF and CR left out, bytes that are no UTF-8
// as U+FFFD.
std::string SVGE_xmlEscape(const char *text);
// The length of the UTF-8 sequence at p (1..4), or 0 when it is none
// (overlong forms, surrogates and code points past U+10FFFF count as none).
int SVGE_utf8Length(const unsigned char *p);

// --- Elements and attributes ---------------------------------------------------------------
int SVGE_emitSVGRectStart(int x, int y, int width, int height, int rx, int ry);
int SVGE_emitSVGLineStart(int x1, int y1, int x2, int y2);
int SVGE_closeElmnt(void);
int SVGE_emitSVGRectEnd(void);
int SVGE_emitSVGLineEnd(void);
int SVGE_emitAttr_fill(int red, int green, int blue);
int SVGE_emitAttr_stroke(int red, int green, int blue);
int SVGE_emitAttr_strokeWidth(int width);
int SVGE_emitAttr_dashArray(int dash, int gap);
int SVGE_emitAttr_shapeRendering(const char *value);
int SVGE_emitPainterStartTagExt(int index, int painterType, int hidden, const char *className);
int SVGE_emitPainterStartTag(int index, int painterType, int hidden);
int SVGE_emitPainterEndTag(void);
int SVGE_emitMultiSVGElementRepaintStartTag_3DFrame(int index);
int SVGE_emitMultiSVGElementRepaintEndTag(void);
int SVGE_emitButtonOutlineFramwork(int index);
int SVG_emitPaintSourceElement(int index, int x, int y, int width, int height);
int SVG_emitEditSourceElement(int index, int x, int y, int width, int height);
int SVG_emitBlendSourceElement(int blendIndex, int index, int x, int y, int width, int height);

// --- Element ids ----------------------------------------------------------------------------
// Into buffer (64 bytes); the length, or 0 and no text for index -1.
int SVGE_generatePainterObjectIdStr(int index, char *buffer);
int SVGE_generatePainterPtyIdStr(int type, char *buffer);
int SVG_generatePainterRepaintIdStr(int index, int repaintIndex, char *buffer);
int SVG_generatePainter3DFrameRepaintIdStr(char *buffer, int index);
// The same into g_SVGPainter; its text, or null when no id is formed.
const char *SVGE_generatePainterObjectPtr(int index);
const char *SVGE_generatePainterPtyIdPtr(int type);
const char *SVG_generatePainterRepaintIdPtr(int index, int repaintIndex);
const char *SVG_generatePainter3DFrameRepaintIdPtr(int index);
void SVGE_initGSVGPainter(void);
