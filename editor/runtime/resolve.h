// Name resolution: the references a source text may carry ("#CO_n#",
// "@COP_n@", "#HTML_t#", ...) replaced by the values they name. Results live
// in rings of ten 256-byte buffers, one ring per step, so an answer stays
// valid until its step has run ten more times. A reader may resolve again
// (a tag's name): such nested resolutions share 1,024 substitutions and go
// at most eight deep; past either the whole resolution stops, reported once,
// each level answering what it has. Callers hold the library lock.
#pragma once

typedef int (*RES_Reader)(const char *name, char *buffer);

// The text with its HTML, CO and COP references resolved ("#" first, then
// "@"); the text itself when it holds neither separator.
const char *resolveInfoName(const char *text);
// The PPO_ and PPOFF_ references ("#" first, then "@").
const char *resolvePPO(const char *text);
// One step: the plain references of prefix, then the offset references of
// offsetPrefix, each replaced until none is left (at most 64 times).
const char *resolveWithSep(const char *text, char separator, const char *prefix, const char *offsetPrefix,
                           RES_Reader reader);
// Every name after prefix up to endCharacter (searched from the name's
// second character) is passed to the callback with its length (0 when the
// end character is missing: the name runs to the end); the count of names.
int resolve_lookupVarNames(const char *text, const char *prefix, char endCharacter,
                           void (*callback)(const char *name, int length));
