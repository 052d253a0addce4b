// Containers: named text cells of the runtime, among them the system
// containers that the runtime answers or acts on itself. Callers hold the
// library lock.
#pragma once

#include <cstdint>

inline constexpr int MESSAGE_BOX_SIZE = 800;
// The message box's text, which the logger appends errors to.
extern char MessageBoxCO[MESSAGE_BOX_SIZE];
// The text and visibility of the "MBox.vad" message box.
extern char LV_MBox_message[MESSAGE_BOX_SIZE];
extern int32_t LV_MBox_visible;

struct Container;
typedef void (*CO_WriteTrigger)(Container *container, const char *value);

struct Container {
    uint32_t capacity; // bytes of value, the terminator included
    char *name;
    char *value;
    const char *tcrFormat;     // format word applied on every read, or null
    const char *parameterText; // "min;max;format;unit;..." of a TCR record, or null
    CO_WriteTrigger trigger;
    uint32_t triggerArgument;
};

// The one write entry: system names act, everything else is stored (cut to
// the container's capacity). 0 before the first reset or when a container
// cannot be created.
int HT_writeContainer(const char *name, const char *value);
// Copies the value (at most 255 characters) into a 256-byte buffer, which is
// emptied first; a name without container creates an empty one. 0 before
// the first reset or when the creation fails.
int HT_readContainer(const char *name, char *buffer);
// The value in place (computed values in a buffer shared until the next
// computed read), or null when there is none; creates nothing.
const char *CO_readValPtr(const char *name);
// Stores without system handling; 0 only when the creation failed.
int HT_directWriteContainer(const char *name, const char *value);
int AddContainer(const char *name, const char *value);
Container *CO_lookup(const char *name);
void CO_format(Container *container);
// Flag bit 0: the record's format word, bit 3: its parameter text.
void CO_setTcrFormat(const char *name, const char *formatWord, const char *parameterText, int flags);
const char *CO_getUnit(const char *name);
uint32_t CO_getSourceSize(const char *name);
int HT_copyContainer(const char *destination, const char *source);
void CO_setTriggerOnWrite(const char *name, CO_WriteTrigger trigger, uint32_t argument);
// The next container from slot *cursor on whose name begins with prefix.
Container *CO_getNextContainerWith(const char *prefix, uint32_t *cursor);

// Forgets the table (heap 2 was released before) and resets the state the
// runtime restarts with; containers work from the first call on.
void HT_resetContainers(void);

// --- Counters (the refresh loop, the message handler, the view manager) -------------
void CO_counterRefresh(void);
void CO_ResetInactivityCounter(void);
void CO_onViewJump(void);
uint32_t getRunningTimeSec(void);
void CO_setFocusOnEditFieldAfterKeypadClosed(void);

// Non-zero while pages are loaded only to be converted: writes keep their
// side effects to themselves, and nothing of the run (fonts among it) is
// kept for them.
void CO_setITQloading(int flag);
int CO_isITQloading(void);
int CO_checkIfITQ(void);

// The next writes come from a password source: their traces show "****".
void CO_setSecretWrite(int flag);
// 1 for the names whose values are passwords (the converted dialogs' typed
// passwords and the PLC's level passwords): traces show "****" for them.
int CO_isSecretName(const char *name);

// Weekday (0 Sunday) of day 1 of the 0-based month, in UTC.
int firstDayInMonth(int year, int month);

// State the value sources and the view manager read.
extern int32_t LV_UpdateAfterPpoWrite;
extern int32_t LV_UpdateAfterCoWrite;
extern char keyPadDestinationName[256];
extern int32_t keyPadDestinationType;
// Set when a field opens the keypad: its first key replaces the text.
extern uint8_t g_keypadSelectAll;
extern int32_t g_backlight;
extern int32_t g_brightness;

// The application's names and versions (also the settings file's and the
// logger's).
const char *getAppName(void);
const char *getAppVersion(void);

// The keypad's position (x then y).
extern int16_t keypadCoord[2];
