// Start pages: loading a start HTML page and applying its parameters, the
// start URL's host, document base and file name, local start paths, and the
// project cache that loads every page of a project once. Runs on the
// refresh loop's thread under the library lock.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Start-page state (the view manager's, with the file name, document
// base, remote host and project name) ------------------------------------------------------
// 1 when the start page's "encodeSpecialChar" is "on".
extern uint8_t VM_encodeSpecialChar;
// Sets what VM_hasTCR answers: 1 while the project's TCR records are loaded
// (the start page sets it; the readers' tests set it directly).
void VM_setHasTCR(int loaded);
const char *VM_GetOrderFileName(void);

// --- URLs and paths --------------------------------------------------------------------------
// The parts of an "http://" or "https://" URL.
struct VmUrlParts {
    char host[260];
    char path[1024];     // after the host's '/': a folder path ends in '/', cut at '#'
    char base[1024];     // the folder of the page, "../" folded; "" when none
    char fileName[260];  // after the folder's last '/', query included
};
// 1 split; 0 for a URL of another form or parts that do not fit (never cut).
int VM_splitURL(const char *url, VmUrlParts *parts);
// Splits and applies a remote URL (remote host, document base, file name)
// and answers its path; a URL of another form comes back unchanged; null
// when the host does not resolve or the URL does not fit its buffers.
const char *VM_parseURL(const char *url);
// Sets the HMI folder from a local path's folder and answers its file name
// (a pointer into path); null, with nothing changed, for an absolute path or
// one whose ".." leaves the folder.
const char *VM_parseLocalPath(const char *path);
// Folds "../" segments in place.
void VM_parseDirTraversal(char *path);
// Sets the remote host (empty: a local page) and its path; a host that
// resolves switches the values to the remote server.
void VM_SetRemoteUrl(const char *host, const char *path);
// The text scanned as with "%i" into *value: the scanner's count (1, or 0 for
// no number or one outside 32 bits, *value then unchanged).
int stringToInt(const char *text, int32_t *value);
// null when url (a buffer of size bytes) names no HTML file. apply 0 only
// checks and answers url; apply 1 sets host, document base and file name
// (a local name is joined to the base and copied back into url) and answers
// HtmlFileName, or null when the host or the path is refused.
const char *retrieveHtmlFileName(char *url, int apply, int size);

// --- Start page ------------------------------------------------------------------------------
// url into out (size bytes) for traces and error lines: what follows '?' of
// a "cgi-bin/" URL may carry a password and reads "****".
void VM_maskUrl(const char *url, char *out, size_t size);
// Unpacks a zip from the RAM disk or the HMI folder into RAM-disk files;
// the count of files, 0 when it is already there or does not open.
int VM_unzip(const char *name);
// Copies a text file into the log between two rule lines.
void log_append_file(const char *name);

// --- Project cache ---------------------------------------------------------------------------
struct UVector;
// Loads the start page and, when it is cached (mode other than 4, or the
// remote file server in use), every page it names, the pages those name
// and, in mode 4, their resources, once each; RAM-disk copies of the pages
// are deleted unless the mode is 4. The result of loadHtmlFile, or 0 when a
// new start page was requested meanwhile. Afterwards the main page in
// req_page is requested.
int VM_cacheProject(const char *page, const char *singlePage, int mode);
// Called by a painter that gets message 235 while a cache runs, with its
// common part: a WRITE (kind 2) of a STRING to a TEQINDEX names a page
// (".vad" added unless it ends so), a WRITE to the container "@LANGUAGE"
// its current text as a language file; repaints of the kinds 1, 77, 78 and
// 79 with a FILE source name their files (several may be joined by '|').
// The count of names new to the lists; 0 while no cache runs.
struct MPainter;
int VM_updateCacheLists(const MPainter *painter, int withActions, int withRepaints);
// The lists while a cache runs (names copied with the process allocator),
// null otherwise.
extern UVector *g_views;
extern UVector *g_resources;
// 0 added; -1 a null or empty name or one already there (any case); -2 no
// memory.
int VM_cacheTryAddNewEntry(UVector *list, const char *name);
