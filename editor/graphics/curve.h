// Curve texts: the small command language that tells a graphic plot what
// to draw in data coordinates (ranges, steps, labels, colours, polylines,
// dots, arcs, texts), include a file, run the values of PPOs, containers
// and HTML tags as curve texts, and write values. Read from files and
// string streams character by character through the shared push-back
// cell. Callers hold the library lock.
#pragma once

#include <cstdint>

struct GraphicP;

inline constexpr int CRV_TEXT_SIZE = 256;
// Values run as curve texts inside one another: at most this deep.
inline constexpr int CRV_MAX_NESTING = 2;

// Parses the handle's text to its end; 0.
int parseFileHan(GraphicP *g, int handle);
// Opens the file ("rb"), parses it and closes it; a missing file shows its
// name in the plot and is logged.
void parseFile(GraphicP *g, const char *name);
// Parses the current value of a PPO, container or HTML tag.
void GR_parseSource(GraphicP *g, int type, const char *name);
// Resets the nesting count (every paint starts at the top).
void CRV_resetNesting(void);

// --- Argument readers ---------------------------------------------------------------------
// The next character, the pushed-back one first; escapes decoded; -1 at the
// end.
int32_t GR_fileGetChar(int handle);
// Skips separators (';', line feed, carriage return, form feed) and NULs,
// then reads up to the next one (consumed) or capacity characters (the rest
// stays in the input) into text (capacity + 1 bytes). The length.
int readText(int handle, char *text, int capacity);
// A "%lf" number of up to 20 characters after ';' and white space; the
// character that ended it is consumed and stored in *end (-1 at the end).
// 1 when a finite number read.
int readFloatFFext(int handle, double *value, int32_t *end);
// A "%i" integer (leading 0 octal) after anything that is neither a digit
// nor '-'; -1 at the end or when nothing converts. Saturates at 32 bits.
int32_t readIntFF(int handle);
// The leading number of a value text (no skipping); 1 when it reads.
int readFloatInString(const char *text, double *value);
