// The data server: the one entry through which the server reads and writes a
// named value as text. It routes the name by its form: the server's own
// system variables ("obrix:..."), the PPO cache (user table, stored and
// driver-instance variables), the editor library ("WREL." names), the
// external data-source hooks, the PLC runtime, the scratch variables "Temp1"
// and "Temp2", and every other name to the driver PPO list. With utf8_enable
// 0 values are converted between the ANSI code page and UTF-8.
//
// Names and values are at most 255 characters (256-byte buffers); a longer
// name is cut at the entry. Reads serialise on hDS_PPO_READVALMutex, writes on
// hDS_PPO_WRITEVALMutex; every entry may be called from any thread.
#pragma once

#include "server/core/lvsystem.h"

// The external data source, the PLC runtime connection, User "Unknown" and
// an empty Password; the first time in the process also the PPO cache with
// the initial values of "init_ppo.ini". Nothing while initialised; again
// after DS_UnInit.
void DS_Initialize(void);
// Closes the PLC runtime connection; the PPO cache stays.
void DS_UnInit(void);
// 1 after DS_Initialize, 0 before and after DS_UnInit.
int DS_isInitialized(void);

// Reads a value into the caller's 256-byte buffer: 1 success, 0 failure
// (the buffer may then hold "[name] not found!" or be empty).
int DS_readVal(const char *name, char *value);
// Writes a value from the caller's buffer of at least 256 bytes, which is
// changed: cut to 255 characters, converted in place with utf8_enable 0, and
// a plain name that no route takes leaves "[name] not found!" in it. 1
// success, 0 failure, or the result of the command the name selects.
int DS_writeVal(const char *name, char *value);
// How the value CGIs answer a read or write: with the value (or the text a
// failed plain name leaves, as ever); with the error answer, for a write the
// editor library refused ("WREL." names); or with "try again later", for an
// editor value while the library is busy or its start has not reached its
// values. The last two answer 0.
enum DsAnswer { DS_ANSWER_VALUE = 0, DS_ANSWER_REFUSED, DS_ANSWER_LATER };
int DS_readValFor(const char *name, char *value, DsAnswer *answer);
int DS_writeValFor(const char *name, char *value, DsAnswer *answer);
// The read of the alarm and trend loggers: a value the PPO cache holds under
// exactly that name, else DS_readVal's. The flag (optional) is set to 1 when
// the read failed and to 0 when it succeeded, and left alone for a cache
// value. The text lives in a buffer of the calling thread that its next call
// overwrites.
char *DS_readValPtr(const char *name, int *flag);
// Asks the external data source to refresh its values.
void DS_Refresh(void);
// Proves the service password of VarnSecrets.ini: 1 when the last value
// written to "Password" equals it. Every call clears the stored password; no
// service password set answers 0.
int DS_CheckPassword(void);

// The external data-source hooks, for an embedding program.
int HW_LocalDS_readVal(const char *name, char *value);
int HW_LocalDS_writeVal(const char *name, const char *value);
void HW_LocalDS_Initialize(void);

// The locks of the data server and its lists: waits for the mutex; false for
// a null handle or a failed wait, which is logged (debug_level above 0) as
// the entry's name and the reason, with a time stamp when stampFlag is 1.
bool DS_criticalEnter(SysMutexHandle handle, const char *entry, int stampFlag);
