// Conversions between the installation's single-byte ANSI code page and
// UTF-8, and small UTF-8 helpers.
//
// The code page is a map of 128 code points for the bytes 0x80..0xFF
// (Windows-1252 by default); bytes below 0x80 stand for themselves. Until
// CP_init has run every conversion is a plain copy (UTF-8 to ANSI does
// nothing). The encoders write 1 to 3 bytes, never 4: what cannot be
// written (no character, U+10000 and above, a surrogate) becomes '?'.
//
// The server's build (VARN_SERVER_BUILD) has no CP_loadSrvCodePageFile,
// counts and indexes bytes where the library's build counts characters, and
// adds the strict UTF-8 test and the converter of mixed UTF-8/ANSI texts.
#pragma once

// --- Map and state ------------------------------------------------------------
// Fills the map with the defaults and enables the conversions; never disables
// them on the way, so threads already converting are not disturbed.
void CP_init(void);
void CP_setDefaults(void);
int CP_isEnabled(void);
// The code point of a byte (b & 0xFF) in the code page.
int CP_getUnicodeAt(int b);
// The first byte 0x80..0xFF standing for the code point u; 0 when none.
int CP_getAnsiChar(int u);
#ifndef VARN_SERVER_BUILD
// Loads a mapping file ("0xA4<TAB>0x20AC<TAB># comment" lines) over the
// defaults through the library's file layer: 0, or -1 when it cannot be
// opened.
int CP_loadSrvCodePageFile(const char *name);
#endif

// --- ANSI to UTF-8 ------------------------------------------------------------
// Converts into size bytes (at least 4 to write anything but the terminator);
// answers the bytes written without the NUL. dst and src must not overlap.
int CP_ansiToUtf8(char *dst, const char *src, int size);
// Converts through a caller map of 128 code points (0: no character; null
// map: ISO 8859-1). A null dst only counts the bytes needed. Terminates only
// when fewer than size bytes were written: the caller ends the text at the
// returned count.
int CP_iconv_to_utf8(char *dst, const char *src, int size, const int *map);
// Writes u as 1 to 3 bytes and a NUL (dst holds 4); answers the byte count.
int utf8_writeUnicodeToUtf8(char *dst, int u);
// Inserts the UTF-8 bytes of u in front of s; answers their count.
int utf8_insertUnicodeToUtf8(char *s, int u);

// --- UTF-8 to ANSI or Latin-1 -------------------------------------------------
// The code point at s, adding its byte count to *count when given: 0 at the
// end of the text, -1 for a continuation byte, a lead 0xF8..0xFF or a
// sequence cut by the end (never read past the terminator).
int getUnicodeFromUTF8(const char *s, int *count);
// Converts into at most size - 1 characters ('?' where the code page has no
// byte); answers the characters written. In place is allowed.
int CP_utf8ToAnsi(char *dst, const char *src, int size);
// As CP_utf8ToAnsi, with ISO 8859-1 as the code page.
int CP_utf8ToIso(char *dst, const char *src, int size);

// --- Character helpers --------------------------------------------------------
// Library: characters before the end or the first invalid sequence.
// Server: the byte length.
int utf8_getNrOfChar(const char *s);
// Library: the code point at character index i (0 or -1 when the text ends
// or turns invalid first). Server: the byte at index i. 0 when i is negative
// or not below the byte length.
int utf8_getCharAt(const char *s, int i);
// Keeps the first n characters (library) or bytes (server).
void utf8_cutStringAt(char *s, int n);

#ifdef VARN_SERVER_BUILD
// --- Strict UTF-8 test and mixed text (server) --------------------------------
// 1 when a well-formed multi-byte sequence (RFC 3629) starts at byte i, its
// length in *len; else 0 with *len 1 (0 past the end). Rejected sequences are
// reported.
int IsCharAtIndex_UTF8Encoded(const char *s, int i, int *len);
// 1 when a well-formed multi-byte sequence starts anywhere in s.
int IsAtLeasetChar_UTF8Encoded(const char *s);
// Converts a text mixing well-formed UTF-8 and ANSI bytes to UTF-8 within
// size bytes, stopping before the first character that does not fit with
// the NUL; answers the length written.
int CP_mixToUtf8(char *dst, const char *src, int size);
#endif
