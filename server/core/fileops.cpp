/*
 * Runs the file commands of a web request (listing, recursive listing, copy, move, delete) inside
 * the home folder and answers in plain text. fileOpsCGIGenerator opens a RAM disk file, notes its
 * handle in a file-wide variable, parses the query and runs the matching entry of kCommands; the
 * finished file is then sent and deleted. The commands report through answer(), which writes to
 * the noted handle and drops the text while there is none. The FO_ functions start the same
 * commands without a request, so a caller who wants their text sets the handle first.
 */
#include "server/core/fileops.h"

#include "common/stringcmp.h"
#include "common/uvector.h"

#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/fileutils.h"
#include "server/core/logger.h"
#include "server/core/ramdisk.h"
#include "server/core/txwebsrv.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr size_t kPathSize = 260; // every path of a command, its NUL included
constexpr size_t kFilterChars = 8;

// The one answer file shared by the commands; -1 while none is open, which turns answer() into a
// no-op.
int FileOpsCGIRespFileHandle = -1;

void answer(const char *text) {
    if (FileOpsCGIRespFileHandle >= 0) RA_filePutString(text, FileOpsCGIRespFileHandle);
}

void answer(const std::string &text) { answer(text.c_str()); }

void homeOf(char (&home)[kPathSize]) { FO_getHomeDirectory(home, static_cast<int>(sizeof home)); }

// A client path the commands take: given, not empty, relative, without "..".
bool acceptable(const char *path) {
    // The null test has to come first, as the later ones read the text. ".." is searched as plain
    // text, so a name like "a..txt" is refused as well.
    return path != nullptr && path[0] != '\0' && path[0] != '/' && path[0] != '\\' &&
           std::strstr(path, "..") == nullptr;
}

// home + path into out; false when it does not fit (nothing is ever cut).
bool join(char (&out)[kPathSize], const char *home, const char *path) {
    // snprintf returns the length the whole text needs, so a result of 260 or more means it was
    // cut. A home of 200 characters takes a path of 59 (259 plus the NUL); with 60 the join fails.
    const int n = std::snprintf(out, sizeof out, "%s%s", home, path);
    return n >= 0 && static_cast<size_t>(n) < sizeof out;
}

// The rule of copy, move and delete: home + path + 2 must stay within 259
// characters.
bool fitsCommand(const char *home, const char *path) {
    // Two characters stricter than join(): with a home of 10 characters the longest path is 247,
    // since 10 + 247 + 2 = 259.
    return std::strlen(home) + std::strlen(path) + 2 <= kPathSize - 1;
}

// --- dir -------------------------------------------------------------------------

void releaseList(UVector *list) { V_removeAllElements(list, SCADA_Free); }

// The name as listed (a leading '/' for a folder) into the list.
void addFileToList(UVector *list, const char *name, size_t length, bool folder) {
    // Room for the name, its NUL and, for a folder, the leading '/'. The length is passed
    // separately because a filtered name is listed without its suffix, so the copy may end before
    // the NUL of `name`.
    char *text = static_cast<char *>(SCADA_Alloc(length + (folder ? 2 : 1)));
    if (text == nullptr) {
        err_append(0, "addFileToList malloc Error: nameDest == NULL for [%s]!\n", name);
        return;
    }
    size_t at = 0;
    if (folder) text[at++] = '/';
    std::memcpy(text + at, name, length);
    text[at + length] = '\0';
    // Once added, the text belongs to the list until releaseList frees it; when adding fails it is
    // freed here, as nothing else holds it.
    if (V_addElement(list, text) == nullptr) SCADA_Free(text);
}

// Lists a single level. The names are gathered first and written only after sorting, so the answer
// does not depend on the order in which the directory yields them.
void dirCommand(const char *path, bool cut, const char *filterext) {
    static const char kRefused[] = "FO_dir Error: Path contains illegal characters or is undefined!";
    char home[kPathSize];
    char folder[kPathSize];
    homeOf(home);
    if (!acceptable(path) || cut || !join(folder, home, path)) {
        answer(kRefused);
        return;
    }
    // Given and not empty: only names ending in '.' and at most eight of its
    // characters; one holding ".." matches nothing.
    const bool filtered = filterext != nullptr && filterext[0] != '\0';
    // The filter comes without its dot: "txt" becomes ".txt", and "backup123" is shortened to
    // ".backup12".
    std::string suffix;
    if (filtered && std::strstr(filterext, "..") == nullptr) {
        suffix = ".";
        suffix.append(filterext, strnlen(filterext, kFilterChars));
    }

    char name[256];
    int isFolder = 0;
    DIR *dir = Korvid_findFirstFile_Handle(folder, name, static_cast<int>(sizeof name), &isFolder);
    if (dir == nullptr) {
        // Answered only when the search gives no handle. A folder whose names are all skipped
        // below ends in an empty listing instead.
        answer("FO_dir No file found");
        return;
    }
    UVector list;
    V_init(&list);
    // The search has already filled in the first name, so the body runs before the next one is
    // fetched. A `continue` jumps to the loop's condition and thus still moves on to the next
    // entry.
    do {
        if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Tested on the full name, before a filter shortens it, and here for folders as well as
        // files.
        if (HMI_isSecretFileName(name)) continue;
        size_t length = std::strlen(name);
        if (filtered) {
            // The result is used as the start of the suffix within the name: with the filter
            // "txt", "note.txt" is listed as "note".
            const char *at = str_endsWith(name, suffix.c_str());
            if (at == nullptr) continue;
            length = static_cast<size_t>(at - name);
        }
        addFileToList(&list, name, length, isFolder != 0);
    } while (Korvid_getNextFile_Handle(dir, name, static_cast<int>(sizeof name), &isFolder));
    Korvid_findClose_Handle(dir);
    sortListAlpha(&list);
    printFileList(&list);
    releaseList(&list);
}

// --- rdir ------------------------------------------------------------------------

enum class EntryKind { File, Folder, Skipped };

// Links to folders are skipped: a link back up would be walked without end.
EntryKind kindOf(DIR *dir, const struct dirent *entry) {
    struct stat st;
    switch (entry->d_type) {
    case DT_DIR: return EntryKind::Folder;
    // The link is followed here, to see whether it leads to a folder. A link whose target cannot
    // be read counts as a file and is listed.
    case DT_LNK:
        return fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode) ? EntryKind::Skipped
                                                                                        : EntryKind::File;
    // Some file systems do not report a type. The entry itself is looked at first, without
    // following it, so that a link to a folder is not mistaken for the folder; only a link gets
    // the second, following look.
    case DT_UNKNOWN:
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Skipped;
        if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
        if (!S_ISLNK(st.st_mode)) return EntryKind::File;
        return fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode) ? EntryKind::Skipped
                                                                                        : EntryKind::File;
    default: return EntryKind::File;
    }
}

// One pair of buffers serves the whole recursion: `absolute` is what gets opened, `relative` what
// gets written. Both grow and shrink by the same name, and the lengths leave out the NUL.
struct Walk {
    char absolute[kPathSize];
    size_t absoluteLength;
    char relative[kPathSize];
    size_t relativeLength;
    bool toSlashes;
};

void writeRelative(const Walk &walk) {
    // The slashes are changed in a copy, so the path the walk goes on using keeps its names as
    // they are on disk.
    std::string line(walk.relative, walk.relativeLength);
    if (walk.toSlashes)
        for (char &c : line)
            if (c == '\\') c = '/';
    line += '\n';
    answer(line);
}

// Walks the folder walk.absolute; false when it cannot be read.
bool walkFolder(Walk &walk) {
    DIR *dir = opendir(walk.absolute);
    if (dir == nullptr) return false;
    // The lengths of this folder, to which both paths return after each entry.
    const size_t absoluteLength = walk.absoluteLength;
    const size_t relativeLength = walk.relativeLength;
    for (const struct dirent *entry; (entry = readdir(dir)) != nullptr;) {
        const char *name = entry->d_name;
        if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const EntryKind kind = kindOf(dir, entry);
        if (kind == EntryKind::Skipped || (kind == EntryKind::File && HMI_isSecretFileName(name))) continue;
        const size_t length = std::strlen(name);
        // An entry that does not fit is left out, a folder with all it contains. At a length of
        // 200 a name of 58 still fits (259), one of 59 does not. Each level lengthens the path, so
        // this also bounds the recursion and the number of folders open at once.
        if (absoluteLength + 1 + length >= kPathSize || relativeLength + 1 + length >= kPathSize) continue;
        walk.absolute[absoluteLength] = '/';
        std::memcpy(walk.absolute + absoluteLength + 1, name, length + 1);
        walk.relative[relativeLength] = '/';
        std::memcpy(walk.relative + relativeLength + 1, name, length + 1);
        walk.absoluteLength = absoluteLength + 1 + length;
        walk.relativeLength = relativeLength + 1 + length;
        // Folders get no line of their own, so an empty one leaves no trace. The result of the
        // inner walk is not used: a subfolder that cannot be opened is passed over and the listing
        // goes on.
        if (kind == EntryKind::Folder)
            walkFolder(walk);
        else
            writeRelative(walk);
        // Cuts both paths back to this folder. Without it the next name would be appended to the
        // previous entry.
        walk.absoluteLength = absoluteLength;
        walk.relativeLength = relativeLength;
        walk.absolute[absoluteLength] = '\0';
        walk.relative[relativeLength] = '\0';
    }
    closedir(dir);
    return true;
}

void rdirCommand(const char *path, bool cut) {
    static const char kRefused[] = "FO_recursiveDir Error: Path contains illegal characters or is undefined!";
    char relative[kPathSize];
    // Joining with an empty home is a copy that fails instead of cutting; the delimiters are then
    // replaced in that copy, not in the caller's text.
    if (!acceptable(path) || cut || !join(relative, "", path)) {
        answer(kRefused);
        return;
    }
    Korvid_replaceDirectoryDelimiters(relative);
    char home[kPathSize];
    char folder[kPathSize];
    homeOf(home);
    // Only tests the length. createRecursiveDirectoryListing joins the same parts again, but
    // reports a misfit through its return value and not in the answer.
    if (!join(folder, home, relative)) {
        answer(kRefused);
        return;
    }
    createRecursiveDirectoryListing(relative, 0);
}

// --- copy, move, delete -----------------------------------------------------------

struct Transfer {
    const char *command; // "FO_copy", "FO_move"
    const char *done;    // "File copied!", "File moved!"
    const char *failed;  // "Error During File copy!", ...
    // Anything but 0 counts as success.
    int (*run)(const char *source, const char *target);
};

const Transfer kCopy = {"FO_copy", "File copied!", "Error During File copy!", Korvid_copyFile};
const Transfer kMove = {"FO_move", "File moved!", "Error During File move!", Korvid_moveFile};

// One side of a transfer into out: false after its refusal was answered.
// Files that hold secrets are refused on both sides.
bool transferPath(const Transfer &t, const char *side, const char *path, bool cut, const char *home,
                  char (&out)[kPathSize]) {
    const std::string head = std::string(t.command) + " ";
    // Comes before the length test because fitsCommand measures the path and so needs one that is
    // not null. A path that is both illegal and too long is therefore answered as illegal.
    if (!acceptable(path) || HMI_isSecretFileName(path)) {
        answer(head + "Error: " + side + " Path contains illegal characters or is undefined!");
        return false;
    }
    if (cut || !fitsCommand(home, path) || !join(out, home, path)) {
        answer(head + side + " Path is too long!");
        return false;
    }
    return true;
}

void transferCommand(const Transfer &t, const char *source, bool sourceCut, const char *destination,
                     bool destinationCut) {
    char home[kPathSize];
    char from[kPathSize];
    char to[kPathSize];
    homeOf(home);
    // The destination is looked at only when the source passed, so a transfer answers with one
    // refusal at most.
    if (!transferPath(t, "Source", source, sourceCut, home, from) ||
        !transferPath(t, "Destination", destination, destinationCut, home, to))
        return;
    answer(std::string(t.command) + " " + (t.run(from, to) != 0 ? t.done : t.failed));
}

void deleteCommand(const char *path, bool cut) {
    char home[kPathSize];
    char target[kPathSize];
    homeOf(home);
    if (!acceptable(path)) {
        answer("FO_delete Error: Path contains illegal characters or is undefined!");
        return;
    }
    if (cut || !fitsCommand(home, path) || !join(target, home, path)) {
        answer("FO_delete Path is too long!");
        return;
    }
    answer(Korvid_deleteFile(target) != 0 ? "FO_delete File deleted!" : "FO_delete Error During File delete!");
}

// --- The CGI ---------------------------------------------------------------------------

struct Query {
    const TXW_CGIParamList *list;
    const char *value(const char *name) const { return TXW_getCGIParamValue(list, name); }
    // Tells that the stored value is not the whole one sent. The commands refuse such a path,
    // since the shortened text could name a different file.
    bool cut(const char *name) const { return TXW_isCGIParamValueCut(list, name) != 0; }
};

struct Command {
    const char *name;
    void (*run)(const Query &q);
};

// Names are compared exactly, so "DIR" is not a command. A new command needs only an entry here.
// For "filterext" no cut is asked about, as dirCommand uses no more than its first eight
// characters.
const Command kCommands[] = {
    {"dir", [](const Query &q) { dirCommand(q.value("path"), q.cut("path"), q.value("filterext")); }},
    {"rdir", [](const Query &q) { rdirCommand(q.value("path"), q.cut("path")); }},
    {"copy",
     [](const Query &q) { transferCommand(kCopy, q.value("src"), q.cut("src"), q.value("dest"), q.cut("dest")); }},
    {"move",
     [](const Query &q) { transferCommand(kMove, q.value("src"), q.cut("src"), q.value("dest"), q.cut("dest")); }},
    {"del", [](const Query &q) { deleteCommand(q.value("path"), q.cut("path")); }},
};

void closeAnswerFile(void) {
    RA_fileClose(FileOpsCGIRespFileHandle);
    // Keeps a later answer() from writing to a handle number that no longer belongs to this
    // answer.
    FileOpsCGIRespFileHandle = -1;
}

} // namespace

void fileOpsCGIGenerator(HttpRequestCtx *ctx) {
    if (ctx == nullptr) return;
    // Any negative handle fails, also a file open elsewhere (-2).
    const int handle = RA_fileOpen(FO_RESPONSE_FILE, "w");
    if (handle < 0) {
        TXW_sendHTTPResponse(ctx, "Couldn't create ram disk file!");
        return;
    }
    // The UTF-8 byte order mark, which must precede the text; it is written before the handle is
    // noted, hence ahead of any answer.
    RA_fileWrite("\xEF\xBB\xBF", 1, 3, handle);
    setFileOpsCGIRespFileHandle(handle);
    TXW_CGIParamList *list = TXW_getCGIListPtr();
    TXW_parseCGIQuery(list, ctx->params);
    const Query query{list};
    const char *cmd = query.value("cmd");
    // This end and the one for an unknown command send their message directly. The answer file is
    // not sent then, but still has to be closed.
    if (cmd == nullptr) {
        TXW_sendHTTPResponse(ctx, "No command given!");
        closeAnswerFile();
        return;
    }
    if (VARN_getDebugLevel() > 2) log_append(0, "fileOpsCGIGenerator cmd=%s\n", cmd);
    const Command *command = nullptr;
    for (const Command &c : kCommands)
        if (std::strcmp(c.name, cmd) == 0) command = &c;
    if (command == nullptr) {
        TXW_sendHTTPResponse(ctx, "Unsupported Command!");
        closeAnswerFile();
        return;
    }
    command->run(query);
    // The file is sent by its name, so it is closed first, with the command's text complete.
    closeAnswerFile();
    TXW_sendAndDeleteRamdiskFile(ctx, FO_RESPONSE_FILE);
}

// Paths given directly have passed no query parser, hence `false` for cut; one that is too long is
// still refused when it is joined to the home folder.
void FO_dir(const char *path, const char *filterext) { dirCommand(path, false, filterext); }
void FO_recursiveDir(const char *path) { rdirCommand(path, false); }
void FO_copy(const char *source, const char *destination) {
    transferCommand(kCopy, source, false, destination, false);
}
void FO_move(const char *source, const char *destination) {
    transferCommand(kMove, source, false, destination, false);
}
void FO_delete(const char *path) { deleteCommand(path, false); }

// Gives the alternative root when one is set, else the HMI folder. join() puts nothing between
// home and path, so the commands rely on the final '/' added here.
const char *FO_getHomeDirectory(char *buffer, int size) {
    if (buffer == nullptr || size < 1) return buffer;
    const char *alternative = HMI_GetAltRootDir();
    const char *home = alternative != nullptr && alternative[0] != '\0' ? alternative : HMI_GetDir();
    const size_t room = static_cast<size_t>(size);
    std::snprintf(buffer, room, "%s", home != nullptr ? home : "");
    const size_t length = std::strlen(buffer);
    // The '/' is added only if it and the NUL both fit: with a size of 260, a home of 258
    // characters gets it and one of 259 does not. An empty home becomes "/".
    if ((length == 0 || buffer[length - 1] != '/') && length + 1 < room) {
        buffer[length] = '/';
        buffer[length + 1] = '\0';
    }
    return buffer;
}

// Returns 0 and leaves the destination untouched when the input is refused. A source longer than
// size - 1 characters is cut and still gives 1, so callers cannot tell a cut from the result.
int FO_secureInputPathCopy(char *destination, const char *source, int size) {
    if (destination == nullptr || source == nullptr || source[0] == '\0' || size < 1 ||
        std::strstr(source, "..") != nullptr)
        return 0;
    std::snprintf(destination, static_cast<size_t>(size), "%s", source);
    return 1;
}

// Only notes the handle: one set before is not closed, which stays the task of whoever opened it.
void setFileOpsCGIRespFileHandle(int handle) { FileOpsCGIRespFileHandle = handle; }
int getFileOpsGIRespFileHandle(void) { return FileOpsCGIRespFileHandle; }

void sortListAlpha(UVector *list) {
    if (list == nullptr) return;
    // A consistent order needs at most count passes; the bound keeps a
    // comparison that is not one from swapping for ever.
    for (int pass = 0; pass <= list->count; ++pass) {
        // A pass without a swap proves the list sorted and ends the work, so a list already in
        // order costs a single pass.
        bool swapped = false;
        for (UVectorNode *node = list->head; node != nullptr && node->next != nullptr; node = node->next) {
            if (str_isLesser_IgnoreCase(static_cast<const char *>(node->next->element),
                                        static_cast<const char *>(node->element))) {
                V_swap(node, node->next);
                swapped = true;
            }
        }
        if (!swapped) return;
    }
}

// Writes one name per line and leaves the list filled; the caller still has to release it.
void printFileList(UVector *list) {
    UEnumeration cursor;
    V_elements(list, &cursor);
    while (ENUM_hasMoreElements(&cursor)) {
        answer(static_cast<const char *>(ENUM_nextElement(&cursor)));
        answer("\n");
    }
}

// Returns 0 when the folder is null, a path does not fit or the top folder cannot be opened, else
// 1. Only lengths are checked here; rdirCommand has applied acceptable() before it calls.
int createRecursiveDirectoryListing(const char *folder, int toSlashes) {
    if (folder == nullptr) return 0;
    Walk walk;
    char home[kPathSize];
    homeOf(home);
    if (!join(walk.absolute, home, folder) || !join(walk.relative, "", folder)) return 0;
    // The written paths start with the folder as given, without final '/'.
    walk.relativeLength = std::strlen(walk.relative);
    // The walk puts a '/' before each name, so "a/b//" is trimmed to "a/b" and gives "a/b/x". A
    // lone "/" is kept.
    while (walk.relativeLength > 1 && walk.relative[walk.relativeLength - 1] == '/')
        walk.relative[--walk.relativeLength] = '\0';
    walk.absoluteLength = std::strlen(walk.absolute);
    while (walk.absoluteLength > 1 && walk.absolute[walk.absoluteLength - 1] == '/')
        walk.absolute[--walk.absoluteLength] = '\0';
    walk.toSlashes = toSlashes != 0;
    return walkFolder(walk) ? 1 : 0;
}
