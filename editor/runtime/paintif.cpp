/*
 * Turns a page's painter elements into objects and draws in the layer pages that the page names,
 * and it parses colour texts. PA_loadPainter reads a header laid out by EditorVersion, copies
 * position, size, group and PLC id into the shared defaults, and hands the rest of the element to
 * the loader registered for the class name, so PA_registerPainterLoaders has to run first.
 * PA_LoadLayerVad only stores layer names in globals; PA_LoadLayerVadIfAny later loads those
 * pages, moving background objects to the front of the table and leaving foreground objects at its
 * end.
 */
#include "editor/runtime/paintif.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/korvidlink.h"
#include "editor/base/main.h"
#include "editor/graphics/ddlist.h"
#include "editor/graphics/degrade.h"
#include "editor/graphics/eventp.h"
#include "editor/graphics/fileviewer.h"
#include "editor/graphics/graphdrv.h"
#include "editor/graphics/graphicp.h"
#include "editor/graphics/bargraph.h"
#include "editor/graphics/ibutton.h"
#include "editor/graphics/line.h"
#include "editor/graphics/oval.h"
#include "editor/graphics/polygon.h"
#include "editor/graphics/polyline.h"
#include "editor/graphics/rectangle.h"
#include "editor/graphics/textfield.h"
#include "editor/runtime/object.h"
#include "editor/runtime/teqif.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/webeditor_vm.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// An unsigned decimal number after optional white space, saturated at 32
// bits; the character after it, or null when there is no digit.
const char *readNumber(const char *p, uint32_t *value) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Once past 32 bits, v is pinned just above the limit, so multiplying by ten again cannot
        // overflow 64 bits however many digits follow. "4294967296" therefore gives 0xFFFFFFFF.
        if (v > 0xFFFFFFFFu) v = 0x100000000u;
    }
    *value = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return p;
}

bool onlyDigits(const char *text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

} // namespace

// Tries three forms in turn: '#' with hexadecimal digits, digits only, then three numbers with
// commas. The colour is written only once a form has been accepted in full. "#FF8000" and
// "255,128,0" both give 0x000080FF, since red goes into the low byte.
int getColorFromString(Color *color, const char *text) {
    if (color == nullptr || text == nullptr) return 0;
    if (text[0] == '#') {
        // "#RRGGBB", perhaps followed by more.
        char pairs[7] = {};
        unsigned char rgb[3];
        // The loop stops at the first character that is no hexadecimal digit, so a short text ends
        // here and the copy of six bytes below stays inside the text.
        for (int i = 1; i <= 6; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return 0; // the terminator too
        std::memcpy(pairs, text + 1, 6);
        if (str_ascii2byte(rgb, pairs) != 3) return 0;
        *color = static_cast<Color>(rgb[0]) | static_cast<Color>(rgb[1]) << 8 | static_cast<Color>(rgb[2]) << 16;
        return 1;
    }
    // A sign, a blank or an empty text fails this test and falls through to the comma form, which
    // then rejects it for want of digits or commas.
    if (onlyDigits(text)) {
        uint32_t value = 0;
        readNumber(text, &value);
        *color = g_bytesPerPixel == 4 ? value : value & 0x00FFFFFFu;
        return 1;
    }
    uint32_t rgb[3];
    const char *p = text;
    for (int i = 0; i < 3; ++i) {
        p = readNumber(p, &rgb[i]);
        // The comma must follow its number directly, while readNumber skips white space before the
        // next one: "1, 2,3" is accepted and "1 ,2,3" is not. Whatever follows the third number is
        // ignored.
        if (p == nullptr || (i < 2 && *p++ != ',')) return 0;
    }
    *color = (rgb[0] & 0xFF) | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF) << 16;
    return 1;
}

// --- Painter kinds ------------------------------------------------------------------

const char *const PainterList[PA_PAINTER_TYPES] = {
    "None",       "XRectangleP", "XLineP",         "IButtonP",       "IBarGraphP", "TextFieldP",
    "EventP",     "XOvalP",      "XPolygoneP",     "FileViewerP",    "IGraphicP",  "XDegradeVP",
    "XMoireP",    "XPolylineP",  "XSphere2P",      "DropDownListP",  "CircularGaugeP",
};

namespace {

// A null loader marks a free row. Rows fill from the front and are only emptied all together, so
// the used rows have no gap between them.
struct LoaderRow {
    char className[PA_CLASS_NAME_SIZE];
    PainterLoader loader;
};
constexpr int kLoaderRows = 64;
LoaderRow g_loaders[kLoaderRows];

constexpr uint32_t kTraceReader = 32;

} // namespace

int PA_registerPainterLoader(const char *className, PainterLoader loader) {
    // A null loader would look like a free row, and a name of 32 bytes or more would be cut on
    // storing and no longer match its full text, so both are refused.
    if (className == nullptr || className[0] == '\0' || loader == nullptr ||
        std::strlen(className) >= PA_CLASS_NAME_SIZE)
        return 0;
    for (LoaderRow &row : g_loaders) {
        // Stopping at the first free row cannot miss an existing entry further on, because the
        // used rows are contiguous. The same test thus serves both adding and replacing.
        if (row.loader == nullptr || std::strcmp(row.className, className) == 0) {
            safe_strncpy(row.className, className, sizeof row.className);
            row.loader = loader;
            return 1;
        }
    }
    return 0;
}

PainterLoader PA_findPainterLoader(const char *className) {
    if (className == nullptr) return nullptr;
    for (const LoaderRow &row : g_loaders) {
        if (row.loader == nullptr) break;
        if (std::strcmp(row.className, className) == 0) return row.loader;
    }
    return nullptr;
}

void PA_clearPainterLoaders(void) {
    for (LoaderRow &row : g_loaders) row = LoaderRow{};
}

// The painter kinds join here as they are built.
void PA_registerPainterLoaders(void) {
    // Names that are absent from PainterList, such as "DefaultLineP" or "IDegradeHP", are reached
    // only by elements that spell out their class name. Listed names without a row here, such as
    // "XMoireP", end as unknown painters and their data is skipped.
    PA_registerPainterLoader("XRectangleP", RC_loadDefaultRectangle);
    PA_registerPainterLoader("DefaultRectangleP", RC_loadDefaultRectangle);
    PA_registerPainterLoader("XLineP", LN_loadDefaultLine);
    PA_registerPainterLoader("DefaultLineP", LN_loadDefaultLine);
    PA_registerPainterLoader("XOvalP", OV_loadXOvalP);
    PA_registerPainterLoader("DefaultOvalP", OV_loadDefaultOval);
    PA_registerPainterLoader("XPolygoneP", PG_loadXPolygoneP);
    PA_registerPainterLoader("XPolylineP", PG_loadXPolylineP);
    PA_registerPainterLoader("DefaultPolygoneP", PG_loadDefaultPolygone);
    PA_registerPainterLoader("DefaultPolylineP", PLN_loadDefaultPolyline);
    PA_registerPainterLoader("IButtonP", IB_loadIButton);
    PA_registerPainterLoader("IBarGraphP", BG_loadBarGraphP);
    PA_registerPainterLoader("CircularGaugeP", BG_loadCircularGaugeP);
    PA_registerPainterLoader("EventP", loadEvent);
    PA_registerPainterLoader("DropDownListP", loadDDList);
    PA_registerPainterLoader("FileViewerP", loadFileViewer);
    PA_registerPainterLoader("IDegradeHP", loadDegradeH);
    PA_registerPainterLoader("IDegradeVP", loadDegradeV);
    PA_registerPainterLoader("XDegradeVP", loadXDegradeV);
    PA_registerPainterLoader("DefaultTextP", TX_loadDefaultText);
    PA_registerPainterLoader("IGraphicP", loadGraphicP);
    PA_registerPainterLoader("TextFieldP", TF_loadTextField);
    // The kinds a page save writes, with their painter types.
    VM_registerSaveKind(rectangleNotify, 1, VM_shapePart);
    // The number is the index of the kind in PainterList, so that the type read back by
    // readPainterType leads to the matching loader; 2 is "XLineP" there. Changing the order of
    // that list means changing these numbers too.
    VM_registerSaveKind(LN_notify, 2, VM_inlinePart);
    VM_registerSaveKind(ovalNotify, 7, VM_shapePart);
    VM_registerSaveKind(polygoneNotify, 8, VM_shapePart, PG_saveType);
    VM_registerSaveKind(iButtNotify, 3, VM_inlinePart);
    VM_registerSaveKind(BarGraphPNotify, 4, VM_inlinePart);
    VM_registerSaveKind(eventNotify, 6, VM_inlinePart);
    VM_registerSaveKind(fileViewerNotify, 9, VM_inlinePart);
    VM_registerSaveKind(ddListNotify, 15, VM_inlinePart);
    VM_registerSaveKind(notifyGraphicP, 10, VM_inlinePart);
    VM_registerSaveKind(TF_notify, 5, VM_inlinePart);
}

// --- Painter elements -----------------------------------------------------------------

namespace {

// The header of a painter element, by version.
struct PainterHeader {
    // These values stand when a header has no geometry: position 0,0 and size 10 by 10. A length
    // of 0 means there is nothing to skip if the painter turns out to be unknown.
    int16_t x = 0, y = 0, width = 10, height = 10;
    char className[PA_CLASS_NAME_SIZE] = "";
    char fallback[PA_CLASS_NAME_SIZE] = "";
    int32_t length = 0;
};

void readPlcId(int handle, const char *className) {
    const int32_t id = readMultibyteInt(handle);
    if (id == -1) {
        err_append_int(0, "Error: Invalid PLC-ID: %d, ", id);
        err_append(0, "for \"%s\"!\n", className);
        PLCId = 0;
    } else {
        // Only the low 8 bits are kept, so an id of 300 is stored as 44.
        PLCId = static_cast<uint8_t>(id);
    }
}

// The class name of a painter type; false when the element is abandoned.
bool readPainterType(int handle, PainterHeader *header) {
    const int32_t type = readMultibyteInt(handle);
    if (type == -1) return false;
    if (type >= 1 && type < PA_PAINTER_TYPES) {
        safe_strncpy(header->className, PainterList[type], sizeof header->className);
    } else if (type == 0) {
        if (EditorVersion >= 105)
            readUTFString(handle, header->className, sizeof header->className);
        else
            readString(handle, header->className, sizeof header->className);
    } else {
        // The class name stays empty but the header goes on being read, because its length field
        // is needed to step over the element. An empty name finds no loader, so the element is
        // then reported and skipped.
        err_append_int(0, "Unknown PLC-ID: %d\n", type);
    }
    return true;
}

// false when the element is abandoned.
bool readHeader(int handle, PainterHeader *header) {
    if (EditorVersion >= 105) {
        // Each bit announces an optional field, but the fields lie in the order of the tests
        // below, not in bit order; moving a test would misread everything after it. Flags 0x007,
        // for example, mean two pairs, a painter type (bit 0x008 being clear), a PLC id and a
        // length.
        const int32_t flags = readMultibyteInt(handle);
        if (flags == -1) return false;
        if ((flags & 0x001) != 0) {
            readPair(handle, &header->x, &header->y);
            readPair(handle, &header->width, &header->height);
        }
        // The value is read only to move past it; -1 abandons the element.
        if ((flags & 0x010) != 0 && readMultibyteInt(handle) == -1) return false;
        if ((flags & 0x008) != 0)
            readUTFString(handle, header->className, sizeof header->className);
        else if (!readPainterType(handle, header))
            return false;
        // The class name has to be read by now, since the error text for a bad id quotes it.
        if ((flags & 0x004) != 0) readPlcId(handle, header->className);
        if ((flags & 0x080) != 0 && readMultibyteInt(handle) == -1) return false;
        if ((flags & 0x100) != 0 && readMultibyteInt(handle) == -1) return false;
        if ((flags & 0x200) != 0) dumpUTF(handle);
        if ((flags & 0x040) != 0 && skipExtraParameters(handle) != 0) return false;
        if ((flags & 0x002) != 0) header->length = readMultibyteInt(handle);
        return true;
    }
    readPair(handle, &header->x, &header->y);
    readPair(handle, &header->width, &header->height);
    if (EditorVersion == 104) {
        Korvid_fileGetc(handle); // a byte of no meaning
        if (!readPainterType(handle, header)) return false;
        readPlcId(handle, header->className);
    } else {
        readString(handle, header->className, sizeof header->className);
        // Versions up to 103 carry a second class name, which PA_loadPainter tries when the first
        // has no loader.
        readString(handle, header->fallback, sizeof header->fallback);
        // Below version 100 there is no PLC id in the header, and the 0 set by PA_loadPainter
        // remains.
        if (EditorVersion >= 100) readPlcId(handle, header->className);
    }
    header->length = ReadJavaInt(handle);
    return true;
}

// true when a loader took the class name; else reports it.
bool loadByClass(int handle, VadDefaults *defaults, const char *className) {
    // The answer tells only that a loader was found and run, not that it succeeded; failures of
    // the loader show in vad_errno.
    PainterLoader loader = PA_findPainterLoader(className);
    if (loader != nullptr) {
        loader(handle, defaults);
        return true;
    }
    char text[128];
    // The text is formatted in two passes: the numbers go in here, while %%s leaves a %s for
    // err_append to fill with the class name. The defaults must already hold the geometry of this
    // element.
    std::snprintf(text, sizeof text, "Unknown painter at (%d, %d, %d, %d) !\n %%s\n", defaults->x, defaults->y,
                  defaults->width, defaults->height);
    err_append(0, text, className);
    return false;
}

} // namespace

void PA_loadPainter(int handle, VadDefaults *defaults) {
    if (defaults == nullptr) return;
    // PLCId is a global that readPlcId may set. Clearing it first keeps an element without an id
    // from inheriting that of the element before.
    PLCId = 0;
    PainterHeader header;
    if (!readHeader(handle, &header)) return;
    // Offsets are applied before the copy, so loaders and error reports see the adjusted position.
    OB_setOffsets(&header.x, &header.y);
    defaults->x = header.x;
    defaults->y = header.y;
    defaults->width = header.width;
    defaults->height = header.height;
    const int32_t group = VM_getGroupIndex();
    // Group numbers start at 1; anything lower is stored as -1, the mark for no group.
    defaults->groupIndex = group >= 1 ? group : -1;
    defaults->deleteMark = 0;
    defaults->changeMark = 0;
    defaults->plcId = PLCId;
    if ((debug_flags & kTraceReader) != 0) log_append(0, " Load %s\n", header.className);
    if (loadByClass(handle, defaults, header.className)) return;
    // When the first name fails it has already been reported, even if the fallback then loads.
    if (EditorVersion <= 103 && loadByClass(handle, defaults, header.fallback)) return;
    // With no loader to consume the data, its length bytes are read away so that the next element
    // starts at the right place. A negative length skips nothing, and a failed read ends the loop.
    for (int32_t i = 0; i < header.length; ++i)
        if (Korvid_fileGetc(handle) < 0) break;
}

// --- Layers ----------------------------------------------------------------------------

char BackgroundVadName[PA_LAYER_NAME_SIZE];
char ForegroundVadName[PA_LAYER_NAME_SIZE];
char Background[PA_LAYER_NAME_SIZE];
uint32_t PA_isFgnd;
int32_t backgndLevel;

void PA_LoadLayerVad(int handle) {
    const int kind = Korvid_fileGetc(handle);
    if (kind < 0) return;
    char name[PA_LAYER_NAME_SIZE];
    if (EditorVersion >= 105)
        readUTFString(handle, name, sizeof name);
    else
        readString(handle, name, sizeof name);
    // The name has been read before the kind is judged, so an unknown kind is ignored without
    // upsetting the reading position. A second reference of the same kind replaces the first.
    if (kind == 1)
        safe_strncpy(BackgroundVadName, name, sizeof BackgroundVadName);
    else if (kind == 0)
        safe_strncpy(ForegroundVadName, name, sizeof ForegroundVadName);
}

namespace {

bool isVadName(const char *name) {
    // The length test comes first, so name + length - 4 never points before the start of the name.
    const size_t length = std::strlen(name);
    return length >= 4 && stringicmp(name + length - 4, ".vad") != 0;
}

// Loads the background chain, each page behind the ones before; -8 past
// five levels, -1 for a name that is no page, else the loader's answer.
int loadRecursiveBackgroundVad(void) {
    for (;;) {
        if (backgndLevel > 4) return -8;
        if (!isVadName(BackgroundVadName)) return -1;
        // Reading the page can store a new name in BackgroundVadName, so the load works from a
        // copy. The global is emptied first, and a name found there afterwards is the next page of
        // the chain.
        safe_strncpy(Background, BackgroundVadName, sizeof Background);
        BackgroundVadName[0] = '\0';
        const int16_t before = OB_HowManyObjects();
        const int answer = VM_loadVadFile(Background, 0, 0);
        if (answer != 0) return answer;
        const int16_t added = static_cast<int16_t>(OB_HowManyObjects() - before);
        // New objects arrive at the end of the table and are moved to nLVP, below all those
        // already there. With nLVP 0 and 10 objects, a background of 4 takes indexes 0 to 3 and
        // the others shift to 4 to 13; pointers stay attached to their objects but indexes do not.
        OB_MoveObjectsToBack(nLVP, before, added);
        bckgndElements = static_cast<int16_t>(bckgndElements + added);
        ++backgndLevel;
        if (BackgroundVadName[0] == '\0') return 0;
    }
}

} // namespace

void PA_LoadLayerVadIfAny(void) {
    backgndLevel = 0;
    bckgndElements = 0;
    frgndElements = 0;
    // Non-zero while layers are being loaded (1 background, 2 foreground), which keeps a call made
    // during that time from starting a second round.
    if (loadingLayerVad != 0) return;
    loadingLayerVad = 1;
    if (BackgroundVadName[0] != '\0' && loadRecursiveBackgroundVad() == -8)
        err_append_int(0, "Max background level reached, %d\n", 5);
    // The chain can stop early with a name still pending, which must not be left for the
    // foreground stage.
    BackgroundVadName[0] = '\0';
    loadingLayerVad = 2;
    PA_isFgnd = 1;
    if (isVadName(ForegroundVadName)) {
        // The page may name layers of its own while it is read.
        char name[PA_LAYER_NAME_SIZE];
        safe_strncpy(name, ForegroundVadName, sizeof name);
        const int16_t before = OB_HowManyObjects();
        VM_loadVadFile(name, 0, 0);
        // Foreground objects are not moved: they stay behind all others in the table, and the
        // growth of the count gives their number, 3 when it goes from 12 to 15.
        frgndElements = static_cast<int16_t>(OB_HowManyObjects() - before);
    }
    ForegroundVadName[0] = '\0';
    loadingLayerVad = 0;
}

// Forgets pending layer names and the foreground mark, which PA_LoadLayerVadIfAny sets even when
// no foreground page is named. The objects themselves are not touched.
void PA_clearView(void) {
    BackgroundVadName[0] = '\0';
    ForegroundVadName[0] = '\0';
    PA_isFgnd = 0;
}
