// In-place decoding of URL percent escapes.
#pragma once

// Replaces each '%' followed by two characters that give a non-zero byte by
// that byte, in place, and returns s. An escape that gives no value or 0
// ("%00") stays as its three characters; a '%' less than three characters
// from the end is copied; '+' is left alone. Decoded bytes are never
// rescanned. The library's build reads the two characters as a hexadecimal
// number (a first character that is no digit gives no value, a second ends
// the number); the server's build takes four bits from each character:
// a hexadecimal digit's value, any other character its low four bits.
char *URL_decode(char *s);

#ifdef VARN_SERVER_BUILD
// The value of a hexadecimal text, four bits per character by the server's
// rule above; 0 for an empty text.
int hex2int(const char *s);
#endif
