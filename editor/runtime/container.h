// Containers: named value cells, among them the system containers.
#pragma once

#include <cstdint>

inline constexpr int MESSAGE_BOX_SIZE = 800;
// The message box's text, which the logger appends errors to.
extern char MessageBoxCO[MESSAGE_BOX_SIZE];

// The one write entry for containers.
int HT_writeContainer(const char *name, const char *value);

// Non-zero while pages are loaded only to be converted: nothing of the run
// (fonts among it) is to be kept for them.
int CO_checkIfITQ(void);

// The value of the container, or null when there is none.
const char *CO_readValPtr(const char *name);

// Set while a container-init page is being loaded (the same flag as
// CO_checkIfITQ).
void CO_setITQloading(int flag);
int CO_isITQloading(void);
// The keypad's position (x then y).
struct KeypadCoord {
    int16_t x;
    int16_t y;
};
extern KeypadCoord keypadCoord;
