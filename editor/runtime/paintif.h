// Painter interface of the VAD reader: the colour type of pages and
// painters, and the colour texts of sources and settings.
#pragma once

#include <cstdint>

// 0x00BBGGRR: red in the low byte.
typedef uint32_t Color;

// 1 and the colour for "#RRGGBB" (at least six hexadecimal digits after
// '#'), a decimal number (the colour itself; its top byte cleared unless the
// raster driver works with 4 bytes per pixel) or "r,g,b" (each taken modulo
// 256); 0, the colour untouched, for any other text or none.
int getColorFromString(Color *color, const char *text);

struct VadDefaults;

// --- Painter kinds ------------------------------------------------------------------
// The class names by the painter type of a painter header (0..16).
inline constexpr int PA_PAINTER_TYPES = 17;
extern const char *const PainterList[PA_PAINTER_TYPES];

// A painter loader: creates its object from the page's defaults, reads the
// painter's own data and body from the handle and installs its notify
// function; failures set vad_errno.
typedef void (*PainterLoader)(int handle, VadDefaults *defaults);
// Class names keep at most 31 bytes.
inline constexpr int PA_CLASS_NAME_SIZE = 32;
// Adds or replaces the loader of the class name (compared exactly); 1, or 0
// for a null or empty name, a name of more than 31 bytes, a null loader or a
// full registry.
int PA_registerPainterLoader(const char *className, PainterLoader loader);
// The loader of the class name; null when none is registered.
PainterLoader PA_findPainterLoader(const char *className);
// Registers the loaders of every painter kind built; called once when the
// library initialises (and by tests that clear the registry).
void PA_registerPainterLoaders(void);
// Empties the registry.
void PA_clearPainterLoaders(void);

// --- Painter elements and layers ---------------------------------------------------------
// One painter element, after its code byte.
void PA_loadPainter(int handle, VadDefaults *defaults);
// A layer reference (element 27), after its code byte.
void PA_LoadLayerVad(int handle);
// Loads the background chain and the foreground page the main page named.
void PA_LoadLayerVadIfAny(void);
void PA_clearView(void);
// The layer pages the page being read names (259 characters at most).
inline constexpr int PA_LAYER_NAME_SIZE = 260;
extern char BackgroundVadName[PA_LAYER_NAME_SIZE];
extern char ForegroundVadName[PA_LAYER_NAME_SIZE];
extern char Background[PA_LAYER_NAME_SIZE];
extern uint32_t PA_isFgnd;
extern int32_t backgndLevel;
