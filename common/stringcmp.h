// Byte-string helpers shared by every module of both deliverables.
//
// All helpers work on NUL-terminated byte strings in the POSIX character
// classes: case folding touches only A-Z/a-z, whitespace is space, tab, LF,
// VT, FF and CR, a digit is '0'..'9'. Bytes are compared as unsigned char.
// Predicates answer 1 or 0. Sizes passed to the bounded helpers are buffer
// sizes in bytes, the terminating NUL included.
//
// The server's build (VARN_SERVER_BUILD) lacks replaceSubstring,
// renameFileExt and str_scan_print, never logs from safe_strncpy, and parses
// numbers without skipping leading whitespace.
#pragma once

#include <cstddef>

// --- Predicates and ordering --------------------------------------------------
int str_cmp_char(int a, int b);
int str_icmp_char(int a, int b);
// Equal strings (two empty ones included); 0 when either is null.
int stringcmp(const char *a, const char *b);
int stringicmp(const char *a, const char *b);
// The first n characters agree (strings ending together within them agree);
// 0 when either is null, 1 when n is 0, whole strings for a negative n.
int stringncmp(const char *a, const char *b, int n);
int stringnicmp(const char *a, const char *b, int n);
// s begins with prefix; an empty prefix begins every string; null s gives 0.
int prefixcmp(const char *prefix, const char *s);
int prefixicmp(const char *prefix, const char *s);
// Every character is a digit; an empty string gives 1.
int str_isOnlyDigit(const char *s);
// Byte order; a null b is never greater, a null a sorts first.
int str_isLesser(const char *a, const char *b);
int str_isGreater(const char *a, const char *b);
// Walks while the folded characters agree; at the first difference answers
// whether b's stored byte is above a's stored byte ("a" < "B" gives 0).
int str_isLesser_IgnoreCase(const char *a, const char *b);

// --- Searches -----------------------------------------------------------------
// Where the suffix begins in s, or null (also for an empty s or suffix).
const char *str_endsWith(const char *s, const char *suffix);
const char *str_endsWithIgnoreCase(const char *s, const char *suffix);
// First occurrence of needle ignoring case; null for none or an empty needle.
const char *stristr(const char *text, const char *needle);
inline char *str_endsWith(char *s, const char *suffix) {
    return const_cast<char *>(str_endsWith(static_cast<const char *>(s), suffix));
}
inline char *str_endsWithIgnoreCase(char *s, const char *suffix) {
    return const_cast<char *>(str_endsWithIgnoreCase(static_cast<const char *>(s), suffix));
}
inline char *stristr(char *text, const char *needle) {
    return const_cast<char *>(stristr(static_cast<const char *>(text), needle));
}
// Index just past the first match of token, or -1. After a mismatch the scan
// goes on with the next character; the mismatching one is not tried again as
// the token's first character.
int moveToToken(const char *text, const char *token);

// --- In-place edits -----------------------------------------------------------
int replaceChar(char *s, char from, char to);
// Every character of s found in set becomes to (also when to is NUL: the
// scan covers the whole original text).
int replaceCharInSubstring(char *s, const char *set, char to);
#ifndef VARN_SERVER_BUILD
// Replaces the first occurrence of find by repl; grows the text only when the
// result and its NUL fit in size bytes. 1 when replaced, else 0 (unchanged).
int replaceSubstring(char *s, const char *find, const char *repl, int size);
#endif
// Trailing then leading whitespace removed, the text moved to the start.
void str_trim(char *s);
// Cuts trailing whitespace; answers the first character that is not one.
char *str_trimLeadingTrailingSpaces(char *s);
// From the first ' ' on, every whitespace character is removed.
void str_removeBlank(char *s);
void str_tolower(char *s);
// The byte with A-Z folded to a-z, every other byte as it is (0-255): the
// case folding of every case-blind compare here, for callers that compare
// byte by byte on their own.
inline unsigned char str_foldByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}
void str_toupper(char *s);
// Inserts c in front of s; the buffer holds two bytes more than the text.
#ifdef VARN_SERVER_BUILD
void util_insertChar(char c, char *s);
#else
int util_insertChar(char c, char *s); // the former length
#endif
// Inserts the text prefix in front of s; the buffer holds both plus a NUL.
void util_insertUtfChar(const char *prefix, char *s);
#ifndef VARN_SERVER_BUILD
// Replaces the last three characters of a name of at least 5 by ext (one
// leading '.' of ext skipped, at most three characters taken).
char *renameFileExt(char *name, const char *ext);
#endif
// Decodes HTML character references in place; answers the new length.
int decode_html_entities_utf8(char *s);

// --- Bounded copies -----------------------------------------------------------
// Copies at most size - 1 characters and terminates (nothing for size < 1).
// Returns dst. A null dst or src copies nothing: the library's build logs it
// and returns null, the server's build returns dst silently.
char *safe_strncpy(char *dst, const char *src, int size);
// Appends src to dst within a buffer of size bytes: dst when all of src was
// appended; null when not (as much as fits is appended, terminated).
char *safe_strncat(char *dst, const char *src, int size);

// --- Numbers and hexadecimal --------------------------------------------------
// Optional sign and digits only, within the int range: 1 and *out set;
// otherwise 0 and *out untouched.
int str_parseInt(const char *s, int *out);
// Strict decimal number: 0, 22 (not a number, 0.0 stored) or 34 (out of
// range); errno is set to the same value.
int str_parseDouble(double *out, const char *s);
// Hexadecimal pairs to bytes: the byte count (0 when only validating with a
// null out) or -1 for an odd length or an unreadable pair.
int str_ascii2byte(unsigned char *out, const char *hex);
// Two upper-case digits per byte and a NUL (2n + 1 bytes).
void str_byte2ascii(char *out, const unsigned char *bytes, int n);
// Hexadecimal dump to standard output and the trace log, groups of 8 bytes.
void str_printBuffer(const unsigned char *buf, int n);
#ifndef VARN_SERVER_BUILD
// Formats the value text through a printf format with exactly one conversion
// into out (at most outSize bytes; 0 or less means 256). Answers the scan
// format used ("%d", "%lf", ...), or null when nothing was formatted: a null
// format, a value that does not scan, a refused format ('*', %n, %p, %C, %L,
// %ll, a second conversion), or a format without conversion, which is copied
// with "%%" reduced to "%".
const char *str_scan_print(char *out, int outSize, const char *fmt, const char *value);
#endif

// --- UTF-8 ------------------------------------------------------------------
// Writes the scalar value cp (up to U+10FFFF, no surrogates) as 1 to 4 UTF-8
// bytes, without a terminator; answers the byte count, 0 for no scalar value.
int str_encodeUtf8(char *dst, unsigned long cp);

// --- Paths ------------------------------------------------------------------
// Joins folder, name and extension into destination (size bytes): a '/'
// between folder and name when the folder does not end in one, a '.' before
// an extension that does not begin with one. Every copy is bounded and
// terminated. Returns 1 when the whole path fits, 0 when it was cut (a cut
// path must not be used) or an argument is null (destination unchanged).
int Korvid_makePathSimple(char *destination, int size, const char *folder, const char *name,
                          const char *extension);
// Folds a name relative to a folder by whole segments: "." and empty
// segments go, ".." removes the segment before it. Writes the result (no
// leading '/', a final '/' kept) into out and gives 1; gives 0 (never a cut
// result) for an absolute name, a ".." that would climb above the folder, or
// a fold that does not fit size bytes.
int HMI_foldRelativePath(const char *name, char *out, size_t size);
