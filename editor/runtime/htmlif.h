// HTML tags: the named texts of the start page and of tag files, the scan
// that reads a start page, and the two stream primitives (token search and
// identifier reader) other modules use for their own small page scans.
// Callers hold the library lock.
#pragma once

#include <cstdint>

// 0 until a start-page scan or a tag file has finished; while it is 0 the
// copying readers answer the name itself.
extern int32_t HT_isInitialized;
// The scan leaves the last value read in g_stream and the last parameter
// name in g_source (the shared work texts of actions.h).
// The applet's size from the last scan (0: not given or a percentage); the
// HTML5 export sizes its page by them.
extern int32_t applet_width;
extern int32_t applet_height;

// --- Stream primitives (handles of the file layer) ------------------------------------
// Reads until the token (lower case; the page matches in any case) has
// been read: 1, or 0 at the end of the stream.
int HT_moveToToken(int handle, const char *token);
// The same with up to four tokens (null ones take no part): the number of
// the first token completed, 0 at the end.
int HT_moveToToken4(int handle, const char *token1, const char *token2, const char *token3, const char *token4);
// The next identifier (a quoted or escaped string, '<' or '>' alone, or a
// plain word) into buffer, at most size - 1 characters; the count stored.
int HT_readNextIdentifier(int handle, char *buffer, int size);

// --- Start page and tag files -----------------------------------------------------------
// Results of the scan: 1 a page with parameters; 301 a meta refresh or a
// redirect (its target requested); 401/407 a password wanted; 10401 a
// login form; -1 the page did not open; -6 no known kind of page.
inline constexpr int HT_LOGIN_FORM = 10401;
int HT_loadHtmlParameters(const char *path);
// 0; -1 when the file does not open; -2 when a buffer, a cell or the table
// cannot be made.
int HT_loadCsvFile(const char *path);
// 0, or -2 when the tag cannot be kept.
int HT_addParameter(const char *name, const char *value);
// Forgets the table (its memory goes with heap 2) and clears
// HT_isInitialized.
void HT_resetParameters(void);
// The generation stamp ("GENERATE_TIMESTAMP") the page holds now; 0 when it
// does not open or holds none.
uint32_t HT_getHtmlTimestamp(const char *path);

// --- Readers (names resolved first; buffers of 256 bytes) -------------------------------
int HT_readHtmlParameter(const char *name, char *buffer);
// The tag's value into buffer (a language text of that name first); 1 when
// found, else the resolved name and 0.
int HT_readParamName(const char *name, char *buffer);
int HT_read(int useLanguage, const char *name, char *buffer);
// The tag's value, never null (the resolved name when there is none).
const char *HT_readValPtr(const char *name);
// The same, null when there is none.
const char *HT_readValPtrOrNull(const char *name);
// dateTimeFormat from the tag "PM_AM".
void HT_checkPmTm(void);

// --- Small tests -----------------------------------------------------------------------------
// 1 when the URL names an HTML page.
int HT_isHtmlFile(const char *url);
// 1 when the text holds a PPO reference ("@PPO_" or "#PPO_").
int HT_isHtmlTagPpoName(const char *text);
// 1 for a "VAD<number>..." name, which the table never takes.
int HT_skipHtmlParameters(const char *name);
int HT_isAnchor(const char *text);
const char *HT_getAppletName(void);
// Replaces one "@HTMLOFFSET_tag@" or "@HTML_tag@" reference of the name (a
// buffer of size bytes) in place; 0 when it holds none or the result would
// not fit (the name is then unchanged).
int HT_replaceHtmlOffsetInVarName(char *name, int size);
