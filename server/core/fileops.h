// The FileOps CGI: lists, copies, moves and deletes files below the home
// folder (the alternative HMI folder when one is set, else the HMI folder).
// Each command writes its result into the RAM-disk answer file
// "CGIFileOpsResp.txt", which is then sent as plain text and deleted.
//
// Paths come from the client: a path that is missing, empty, absolute,
// holds ".." anywhere or does not fit is refused with the command's message,
// never cut; files that hold secrets are neither copied, moved nor listed.
//
// Runs on the web-server thread under hDWEB_Mutex: the answer file and the
// scratch paths serve one request at a time.
#pragma once

struct HttpRequestCtx;
struct UVector;

constexpr const char *FO_RESPONSE_FILE = "CGIFileOpsResp.txt";

// The CGI: parses ctx->params and runs the command "cmd".
void fileOpsCGIGenerator(HttpRequestCtx *ctx);

// The commands; each writes its result into the answer file.
void FO_dir(const char *path, const char *filterext);
void FO_recursiveDir(const char *path);
void FO_copy(const char *source, const char *destination);
void FO_move(const char *source, const char *destination);
void FO_delete(const char *path);

// The home folder with a trailing '/' into buffer (size bytes, cut to fit);
// returns buffer.
const char *FO_getHomeDirectory(char *buffer, int size);

// 0 for a null or empty source, a size below 1 or a source holding "..";
// else copies at most size - 1 characters and returns 1.
int FO_secureInputPathCopy(char *destination, const char *source, int size);

// The RAM-disk handle of the answer file while a command runs; -1 none.
void setFileOpsCGIRespFileHandle(int handle);
int getFileOpsGIRespFileHandle(void);

// Sorts texts ascending without regard to case (str_isLesser_IgnoreCase) by
// passes of neighbour swaps until a pass swaps nothing; that comparison is
// no strict weak ordering, so no other sort gives the same order.
void sortListAlpha(UVector *list);
// Writes every element of the list and a line feed into the answer file.
void printFileList(UVector *list);
// Writes every file below home + folder, depth first in the order the
// folders yield their entries, as its path relative to the home folder; with
// toSlashes non-zero every '\' of a written path becomes '/'. Links to
// folders are not followed, files that hold secrets and entries whose path
// does not fit are left out. 0 when the folder cannot be read.
int createRecursiveDirectoryListing(const char *folder, int toSlashes);
