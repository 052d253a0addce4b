// The fetch of files from a server into the RAM disk, with its cache, its
// kept connection and its export copies.
#pragma once

// Fetch results beside 0 (success), a redirect or authentication status
// (positive), and minus the HTTP status of other answers.
inline constexpr int KL_LOCAL_FILE = -1;   // empty or drive cache name, cache file not writable
inline constexpr int KL_NO_CONNECTION = -2;
inline constexpr int KL_NOT_SENT = -3;
inline constexpr int KL_NO_STATUS = -4;    // no status line came
inline constexpr int KL_BODY_SHORT = -5;   // cut before its length or last chunk
inline constexpr int KL_RAMDISK_FULL = -6;
inline constexpr int KL_GZIP_ERROR = -7;

// Fetches prefix + path from host ("host[:port]") into the RAM-disk file
// cacheName (null: the path). With vad_cache, and neither reload nor
// g_forceReloadFile, a RAM-disk file of that name is the answer. A 503 with
// Retry-After 1..4 is asked again after that many seconds, at most three
// times. A failure leaves no file, unless the built-in page provider
// writes one of that name (then 0).
int KorvidLinkGetFile_Impl(const char *host, const char *prefix, const char *path, const char *cacheName,
                           int reload);
int KorvidLinkGetFile(const char *host, const char *prefix, const char *path, const char *cacheName);
// While the remote file server is on, fetches path (prefix: the document
// base) into the RAM-disk file target (null: the path), ignoring the cache;
// else 0.
int Korvid_loadFileTo(const char *target, const char *path);
// Fetches a message-box page from the remote file server, ignoring the
// cache; 1 when it arrived or no fetch is needed, 0 on failure.
int Korvid_loadMsgBox(const char *name);

// When set, fetches ignore the cache.
extern int g_forceReloadFile;

// The fetch's kept connection: closes it (logging " Close keep-alive
// socket\n" when log is set).
void KL_closeKeepAliveSocket(int log);
// Closes a socket index after a fetch; the kept one stays open only when
// force is 0, keep_alive is set, the answer asked to keep it and was read
// to its end.
void KL_closeSocket(int index, int force);
