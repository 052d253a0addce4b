// Byte-string helpers (see stringcmp.h).
#include "common/stringcmp.h"

#include "common/services.h"

#include <cerrno>
#include <cstddef>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// POSIX classes on bytes, whatever the signedness of plain char.
inline unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }
// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return, so
// the result does not depend on the C locale as isspace would.
inline bool isWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Takes an int, not a byte: a value outside 'A' to 'Z', negative ones included, comes back
// unchanged.
inline int foldAscii(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Answers 0 to 15, or -1 for a byte that is no hexadecimal digit; callers must test for a negative
// value before using it.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Compares up to n characters (n < 0: all); strings ending together agree.
int compareN(const char *a, const char *b, int n, bool fold) {
    // A null pointer equals nothing, not even another null pointer. With both strings present, n
    // == 0 skips the loop and answers 1.
    if (a == nullptr || b == nullptr) return 0;
    for (int i = 0; n < 0 || i < n; ++i) {
        unsigned char ca = fold ? str_foldByte(a[i]) : byteOf(a[i]);
        unsigned char cb = fold ? str_foldByte(b[i]) : byteOf(b[i]);
        if (ca != cb) return 0;
        // The bytes are equal here, so one test finds the end of both strings, and the loop never
        // reads past either terminator.
        if (ca == 0) return 1;
    }
    return 1;
}

// Walks the prefix only, so what follows it in s is not read. An empty prefix matches every
// non-null string.
int prefixN(const char *prefix, const char *s, bool fold) {
    if (prefix == nullptr || s == nullptr) return 0;
    for (; *prefix != '\0'; ++prefix, ++s) {
        unsigned char cp = fold ? str_foldByte(*prefix) : byteOf(*prefix);
        unsigned char cs = fold ? str_foldByte(*s) : byteOf(*s);
        if (cp != cs) return 0; // also where s ends first
    }
    return 1;
}

// -1, 0, 1 by unsigned bytes.
int order(const char *a, const char *b) {
    // The standard fixes only the sign of strcmp's result, so the next line reduces it to -1, 0 or
    // 1.
    int r = std::strcmp(a, b); // strcmp compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Answers a pointer into s where the suffix starts, not a flag. An empty s or an empty suffix
// gives no match.
const char *endsWith(const char *s, const char *suffix, bool fold) {
    if (s == nullptr || suffix == nullptr || *s == '\0' || *suffix == '\0') return nullptr;
    size_t ls = std::strlen(s), lx = std::strlen(suffix);
    if (ls < lx) return nullptr;
    // For s = "map.cfg" and suffix = ".cfg" this is s + (7 - 4), the address of the dot. Both
    // strings then have the same length, so the unlimited compare runs up to both terminators.
    const char *tail = s + (ls - lx);
    return compareN(tail, suffix, -1, fold) ? tail : nullptr;
}

// Named character references: HTML 4.01's set plus "apos;", with "lang;" and
// "rang;" taken as the CJK angle brackets. Names carry their ';', so none is a
// prefix of another.
struct NamedReference {
    const char *name;
    unsigned long codePoint;
};
// decodeReference scans the table in order and compares case-sensitively, which keeps pairs such
// as "dagger;" and "Dagger;" apart. An entry must end in its ';': without it the match could stop
// before the semicolon that the caller skips.
const NamedReference kNamedReferences[] = {
    {"quot;", 0x0022}, {"amp;", 0x0026}, {"apos;", 0x0027}, {"lt;", 0x003C},
    {"gt;", 0x003E}, {"nbsp;", 0x00A0}, {"iexcl;", 0x00A1}, {"cent;", 0x00A2},
    {"pound;", 0x00A3}, {"curren;", 0x00A4}, {"yen;", 0x00A5}, {"brvbar;", 0x00A6},
    {"sect;", 0x00A7}, {"uml;", 0x00A8}, {"copy;", 0x00A9}, {"ordf;", 0x00AA},
    {"laquo;", 0x00AB}, {"not;", 0x00AC}, {"shy;", 0x00AD}, {"reg;", 0x00AE},
    {"macr;", 0x00AF}, {"deg;", 0x00B0}, {"plusmn;", 0x00B1}, {"sup2;", 0x00B2},
    {"sup3;", 0x00B3}, {"acute;", 0x00B4}, {"micro;", 0x00B5}, {"para;", 0x00B6},
    {"middot;", 0x00B7}, {"cedil;", 0x00B8}, {"sup1;", 0x00B9}, {"ordm;", 0x00BA},
    {"raquo;", 0x00BB}, {"frac14;", 0x00BC}, {"frac12;", 0x00BD}, {"frac34;", 0x00BE},
    {"iquest;", 0x00BF}, {"Agrave;", 0x00C0}, {"Aacute;", 0x00C1}, {"Acirc;", 0x00C2},
    {"Atilde;", 0x00C3}, {"Auml;", 0x00C4}, {"Aring;", 0x00C5}, {"AElig;", 0x00C6},
    {"Ccedil;", 0x00C7}, {"Egrave;", 0x00C8}, {"Eacute;", 0x00C9}, {"Ecirc;", 0x00CA},
    {"Euml;", 0x00CB}, {"Igrave;", 0x00CC}, {"Iacute;", 0x00CD}, {"Icirc;", 0x00CE},
    {"Iuml;", 0x00CF}, {"ETH;", 0x00D0}, {"Ntilde;", 0x00D1}, {"Ograve;", 0x00D2},
    {"Oacute;", 0x00D3}, {"Ocirc;", 0x00D4}, {"Otilde;", 0x00D5}, {"Ouml;", 0x00D6},
    {"times;", 0x00D7}, {"Oslash;", 0x00D8}, {"Ugrave;", 0x00D9}, {"Uacute;", 0x00DA},
    {"Ucirc;", 0x00DB}, {"Uuml;", 0x00DC}, {"Yacute;", 0x00DD}, {"THORN;", 0x00DE},
    {"szlig;", 0x00DF}, {"agrave;", 0x00E0}, {"aacute;", 0x00E1}, {"acirc;", 0x00E2},
    {"atilde;", 0x00E3}, {"auml;", 0x00E4}, {"aring;", 0x00E5}, {"aelig;", 0x00E6},
    {"ccedil;", 0x00E7}, {"egrave;", 0x00E8}, {"eacute;", 0x00E9}, {"ecirc;", 0x00EA},
    {"euml;", 0x00EB}, {"igrave;", 0x00EC}, {"iacute;", 0x00ED}, {"icirc;", 0x00EE},
    {"iuml;", 0x00EF}, {"eth;", 0x00F0}, {"ntilde;", 0x00F1}, {"ograve;", 0x00F2},
    {"oacute;", 0x00F3}, {"ocirc;", 0x00F4}, {"otilde;", 0x00F5}, {"ouml;", 0x00F6},
    {"divide;", 0x00F7}, {"oslash;", 0x00F8}, {"ugrave;", 0x00F9}, {"uacute;", 0x00FA},
    {"ucirc;", 0x00FB}, {"uuml;", 0x00FC}, {"yacute;", 0x00FD}, {"thorn;", 0x00FE},
    {"yuml;", 0x00FF}, {"OElig;", 0x0152}, {"oelig;", 0x0153}, {"Scaron;", 0x0160},
    {"scaron;", 0x0161}, {"Yuml;", 0x0178}, {"fnof;", 0x0192}, {"circ;", 0x02C6},
    {"tilde;", 0x02DC}, {"Alpha;", 0x0391}, {"Beta;", 0x0392}, {"Gamma;", 0x0393},
    {"Delta;", 0x0394}, {"Epsilon;", 0x0395}, {"Zeta;", 0x0396}, {"Eta;", 0x0397},
    {"Theta;", 0x0398}, {"Iota;", 0x0399}, {"Kappa;", 0x039A}, {"Lambda;", 0x039B},
    {"Mu;", 0x039C}, {"Nu;", 0x039D}, {"Xi;", 0x039E}, {"Omicron;", 0x039F},
    {"Pi;", 0x03A0}, {"Rho;", 0x03A1}, {"Sigma;", 0x03A3}, {"Tau;", 0x03A4},
    {"Upsilon;", 0x03A5}, {"Phi;", 0x03A6}, {"Chi;", 0x03A7}, {"Psi;", 0x03A8},
    {"Omega;", 0x03A9}, {"alpha;", 0x03B1}, {"beta;", 0x03B2}, {"gamma;", 0x03B3},
    {"delta;", 0x03B4}, {"epsilon;", 0x03B5}, {"zeta;", 0x03B6}, {"eta;", 0x03B7},
    {"theta;", 0x03B8}, {"iota;", 0x03B9}, {"kappa;", 0x03BA}, {"lambda;", 0x03BB},
    {"mu;", 0x03BC}, {"nu;", 0x03BD}, {"xi;", 0x03BE}, {"omicron;", 0x03BF},
    {"pi;", 0x03C0}, {"rho;", 0x03C1}, {"sigmaf;", 0x03C2}, {"sigma;", 0x03C3},
    {"tau;", 0x03C4}, {"upsilon;", 0x03C5}, {"phi;", 0x03C6}, {"chi;", 0x03C7},
    {"psi;", 0x03C8}, {"omega;", 0x03C9}, {"thetasym;", 0x03D1}, {"upsih;", 0x03D2},
    {"piv;", 0x03D6}, {"ensp;", 0x2002}, {"emsp;", 0x2003}, {"thinsp;", 0x2009},
    {"zwnj;", 0x200C}, {"zwj;", 0x200D}, {"lrm;", 0x200E}, {"rlm;", 0x200F},
    {"ndash;", 0x2013}, {"mdash;", 0x2014}, {"lsquo;", 0x2018}, {"rsquo;", 0x2019},
    {"sbquo;", 0x201A}, {"ldquo;", 0x201C}, {"rdquo;", 0x201D}, {"bdquo;", 0x201E},
    {"dagger;", 0x2020}, {"Dagger;", 0x2021}, {"bull;", 0x2022}, {"hellip;", 0x2026},
    {"permil;", 0x2030}, {"prime;", 0x2032}, {"Prime;", 0x2033}, {"lsaquo;", 0x2039},
    {"rsaquo;", 0x203A}, {"oline;", 0x203E}, {"frasl;", 0x2044}, {"euro;", 0x20AC},
    {"image;", 0x2111}, {"weierp;", 0x2118}, {"real;", 0x211C}, {"trade;", 0x2122},
    {"alefsym;", 0x2135}, {"larr;", 0x2190}, {"uarr;", 0x2191}, {"rarr;", 0x2192},
    {"darr;", 0x2193}, {"harr;", 0x2194}, {"crarr;", 0x21B5}, {"lArr;", 0x21D0},
    {"uArr;", 0x21D1}, {"rArr;", 0x21D2}, {"dArr;", 0x21D3}, {"hArr;", 0x21D4},
    {"forall;", 0x2200}, {"part;", 0x2202}, {"exist;", 0x2203}, {"empty;", 0x2205},
    {"nabla;", 0x2207}, {"isin;", 0x2208}, {"notin;", 0x2209}, {"ni;", 0x220B},
    {"prod;", 0x220F}, {"sum;", 0x2211}, {"minus;", 0x2212}, {"lowast;", 0x2217},
    {"radic;", 0x221A}, {"prop;", 0x221D}, {"infin;", 0x221E}, {"ang;", 0x2220},
    {"and;", 0x2227}, {"or;", 0x2228}, {"cap;", 0x2229}, {"cup;", 0x222A},
    {"int;", 0x222B}, {"there4;", 0x2234}, {"sim;", 0x223C}, {"cong;", 0x2245},
    {"asymp;", 0x2248}, {"ne;", 0x2260}, {"equiv;", 0x2261}, {"le;", 0x2264},
    {"ge;", 0x2265}, {"sub;", 0x2282}, {"sup;", 0x2283}, {"nsub;", 0x2284},
    {"sube;", 0x2286}, {"supe;", 0x2287}, {"oplus;", 0x2295}, {"otimes;", 0x2297},
    {"perp;", 0x22A5}, {"sdot;", 0x22C5}, {"lceil;", 0x2308}, {"rceil;", 0x2309},
    {"lfloor;", 0x230A}, {"rfloor;", 0x230B}, {"loz;", 0x25CA}, {"spades;", 0x2660},
    {"clubs;", 0x2663}, {"hearts;", 0x2665}, {"diams;", 0x2666}, {"lang;", 0x3008},
    {"rang;", 0x3009},
};

// Writes the reference that starts at amp ('&') and ends at semi (the first
// ';' after it) as UTF-8 into out; answers the byte count, 0 for none.
int decodeReference(const char *amp, const char *semi, char *out) {
    // A numeric reference, such as "&#233;" or "&#xE9;"; both of these give code point 0xE9.
    if (amp[1] == '#') {
        const char *digits = amp + 2;
        int base = 10;
        if (*digits == 'x' || *digits == 'X') {
            ++digits;
            base = 16;
        }
        // errno is the only sign of strtoul's overflow, so it is cleared first and put back
        // afterwards, leaving the caller's value undisturbed.
        int savedErrno = errno;
        errno = 0;
        char *end = nullptr;
        unsigned long cp = std::strtoul(digits, &end, base);
        bool overflow = errno == ERANGE;
        errno = savedErrno;
        // Code point 0 and surrogates are no characters: the text stays.
        if (end != semi || overflow) return 0;
        // "&#;" gets this far with cp = 0, because strtoul converts nothing and leaves end at the
        // semicolon; str_encodeUtf8 answers 0 for it, so the text stays.
        return str_encodeUtf8(out, cp);
    }
    for (const NamedReference &ref : kNamedReferences) {
        size_t n = std::strlen(ref.name);
        // The compared length includes the ';', and semi is the first one after amp, so a match
        // ends exactly at semi.
        if (std::strncmp(amp + 1, ref.name, n) == 0) return str_encodeUtf8(out, ref.codePoint);
    }
    return 0;
}

// Strict decimal syntax: [sign] (digits [. digits*] | . digits*) [e [sign] digits].
bool isDecimalNumber(const char *p) {
    // The scan keeps out forms that strtod would accept as well, such as "0x10", "inf" and "nan",
    // and a number followed by other text.
    if (*p == '+' || *p == '-') ++p;
    if (isDigit(byteOf(*p))) {
        while (isDigit(byteOf(*p))) ++p;
        if (*p == '.') {
            ++p;
            while (isDigit(byteOf(*p))) ++p;
        }
    } else if (*p == '.') {
        ++p;
        while (isDigit(byteOf(*p))) ++p;
    } else {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        // An exponent mark needs at least one digit: "1e5" and "1e-5" pass, "1e" and "1e+" do not.
        if (!isDigit(byteOf(*p))) return false;
        while (isDigit(byteOf(*p))) ++p;
    }
    return *p == '\0';
}

} // namespace

// --- Predicates and ordering --------------------------------------------------

int str_cmp_char(int a, int b) { return a == b ? 1 : 0; }

// Only the ASCII letters fold; other values must be equal as they are.
int str_icmp_char(int a, int b) { return foldAscii(a) == foldAscii(b) ? 1 : 0; }

// Answers 1 for equal and 0 for different, the reverse of strcmp's use in a condition. This holds
// for the whole family of compares below, and a null argument gives 0.
int stringcmp(const char *a, const char *b) { return compareN(a, b, -1, false); }

int stringicmp(const char *a, const char *b) {
    // compareN without a count, folded: the loop of the most used compare.
    if (a == nullptr || b == nullptr) return 0;
    for (;; ++a, ++b) {
        const unsigned char ca = str_foldByte(*a);
        if (ca != str_foldByte(*b)) return 0;
        // ca equals the folded byte of b here, so testing ca alone detects the end of both
        // strings.
        if (ca == 0) return 1;
    }
}

// A negative n compares the whole strings; otherwise at most n characters count, and strings that
// both end earlier are equal.
int stringncmp(const char *a, const char *b, int n) { return compareN(a, b, n, false); }

int stringnicmp(const char *a, const char *b, int n) { return compareN(a, b, n, true); }

// The prefix comes first and the string to be searched second; swapping them changes the meaning.
int prefixcmp(const char *prefix, const char *s) { return prefixN(prefix, s, false); }

int prefixicmp(const char *prefix, const char *s) { return prefixN(prefix, s, true); }

// An empty string answers 1, since no character fails the test; a sign, a dot or a blank answers
// 0.
int str_isOnlyDigit(const char *s) {
    if (s == nullptr) return 0;
    for (; *s != '\0'; ++s)
        if (!isDigit(byteOf(*s))) return 0;
    return 1;
}

// A null pointer sorts before every string. b is tested first so that two null pointers are not
// lesser than each other, which keeps the order strict.
int str_isLesser(const char *a, const char *b) {
    if (b == nullptr) return 0;
    if (a == nullptr) return 1;
    return order(a, b) < 0 ? 1 : 0;
}

// The mirror of str_isLesser, with the null tests swapped: a null a is never greater, and any
// string is greater than a null b.
int str_isGreater(const char *a, const char *b) {
    if (a == nullptr) return 0;
    if (b == nullptr) return 1;
    return order(a, b) > 0 ? 1 : 0;
}

int str_isLesser_IgnoreCase(const char *a, const char *b) {
    if (b == nullptr) return 0;
    if (a == nullptr) return 1;
    size_t i = 0;
    // Folding only finds the place of the first difference. "Bob" and "aZ" differ at index 0,
    // where the stored 'B' (66) is below 'a' (97), so "Bob" is the lesser one.
    while (str_foldByte(a[i]) == str_foldByte(b[i])) {
        // Both strings ended together without a difference, so neither is lesser.
        if (a[i] == '\0') return 0;
        ++i;
    }
    // The stored bytes decide, not the folded ones.
    return byteOf(b[i]) > byteOf(a[i]) ? 1 : 0;
}

// --- Searches -----------------------------------------------------------------

const char *str_endsWith(const char *s, const char *suffix) { return endsWith(s, suffix, false); }

const char *str_endsWithIgnoreCase(const char *s, const char *suffix) {
    return endsWith(s, suffix, true);
}

// Answers a pointer to the first match in text. An empty needle finds nothing, unlike strstr,
// which answers the text itself.
const char *stristr(const char *text, const char *needle) {
    if (text == nullptr || needle == nullptr || *needle == '\0') return nullptr;
    // The first byte is folded once, and the comparison with it spares a prefixN call at most
    // positions.
    const unsigned char first = str_foldByte(*needle);
    for (; *text != '\0'; ++text)
        if (str_foldByte(*text) == first && prefixN(needle, text, true)) return text;
    return nullptr;
}

// Answers the index just behind the token, not its start, or -1: "a=5" with token "=" gives 2, the
// index of the '5'.
int moveToToken(const char *text, const char *token) {
    if (text == nullptr || token == nullptr || *token == '\0') return -1;
    size_t matched = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (text[i] == token[matched]) {
            if (token[++matched] == '\0') return i + 1;
        } else {
            matched = 0;
        }
    }
    return -1;
}

// --- In-place edits -----------------------------------------------------------

int replaceChar(char *s, char from, char to) {
    // A NUL cannot be searched for, because the scan ends at the terminator.
    if (s == nullptr || from == '\0') return 0;
    int count = 0;
    for (; *s != '\0'; ++s) {
        if (*s == from) {
            *s = to;
            ++count;
        }
    }
    return count;
}

// set is a list of single characters, each of which is replaced on its own; it is not matched as a
// substring. The answer is the number of characters replaced.
int replaceCharInSubstring(char *s, const char *set, char to) {
    if (s == nullptr || set == nullptr || *set == '\0') return 0;
    // The length is taken first: a NUL written on the way does not end the scan.
    size_t n = std::strlen(s);
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '\0' && std::strchr(set, s[i]) != nullptr) {
            s[i] = to;
            ++count;
        }
    }
    return count;
}

#ifndef VARN_SERVER_BUILD
// Replaces the first occurrence only and answers 1, or 0 with s unchanged when nothing is found or
// the longer text would not fit.
int replaceSubstring(char *s, const char *find, const char *repl, int size) {
    if (s == nullptr || find == nullptr || repl == nullptr || *find == '\0') return 0;
    char *at = std::strstr(s, find);
    if (at == nullptr) return 0;
    size_t len = std::strlen(s), lf = std::strlen(find), lr = std::strlen(repl);
    // For s = "a-b-c" and find = "-" this is 5 - 1 - 1 + 1 = 4: the three characters "b-c" and the
    // terminator.
    size_t tail = len - static_cast<size_t>(at - s) - lf + 1; // rest with its NUL
    // A replacement no longer than the found text cannot make s grow, so size is not consulted.
    // Writing repl first is harmless to the rest, which starts at at + lf, at or beyond the end of
    // repl.
    if (lr <= lf) {
        std::memmove(at, repl, lr);
        std::memmove(at + lr, at + lf, tail);
        return 1;
    }
    // Counts the terminator: replacing 2 characters by 4 in a text of 5 needs 5 - 2 + 4 + 1 = 8
    // bytes.
    if (size < 1 || len - lf + lr + 1 > static_cast<size_t>(size)) return 0;
    // When the text grows the rest must move before repl is written, or repl would overwrite its
    // first bytes.
    std::memmove(at + lr, at + lf, tail);
    std::memmove(at, repl, lr);
    return 1;
}
#endif

// Trims in place and keeps the text at s, so a pointer to the buffer stays good;
// str_trimLeadingTrailingSpaces moves the pointer instead.
void str_trim(char *s) {
    if (s == nullptr || *s == '\0') return;
    size_t n = std::strlen(s);
    while (n > 0 && isWhite(byteOf(s[n - 1]))) --n;
    // The end is cut before the front is counted, so a string of blanks only has n = 0 here and
    // needs no move.
    s[n] = '\0';
    size_t lead = 0;
    while (lead < n && isWhite(byteOf(s[lead]))) ++lead;
    // The added 1 carries the terminator: "  ab " has n = 4 and lead = 2, so 3 bytes move to the
    // front.
    if (lead > 0) std::memmove(s, s + lead, n - lead + 1);
}

// Writes the new terminator into s but moves no text: the result points into s behind the leading
// blanks. A caller that owns the buffer must keep the original pointer to release it.
char *str_trimLeadingTrailingSpaces(char *s) {
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s);
    while (n > 0 && isWhite(byteOf(s[n - 1]))) --n;
    s[n] = '\0';
    while (isWhite(byteOf(*s))) ++s;
    return s;
}

void str_removeBlank(char *s) {
    if (s == nullptr) return;
    // The pass starts at the first plain space; from there on every kind of white space is
    // dropped, and what lies before it stays.
    char *r = std::strchr(s, ' ');
    if (r == nullptr) return;
    // w never gets ahead of r, so the text can be compacted within its own buffer.
    char *w = r;
    for (; *r != '\0'; ++r)
        if (!isWhite(byteOf(*r))) *w++ = *r;
    *w = '\0';
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters keep their values.
void str_tolower(char *s) {
    if (s == nullptr) return;
    for (; *s != '\0'; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + ('a' - 'A'));
}

void str_toupper(char *s) {
    if (s == nullptr) return;
    for (; *s != '\0'; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - ('a' - 'A'));
}

#ifdef VARN_SERVER_BUILD
void util_insertChar(char c, char *s) {
    if (s == nullptr) return;
    // The text moves up by one byte together with its terminator, so the caller's buffer must have
    // room for one more byte; no size is checked here.
    std::memmove(s + 1, s, std::strlen(s) + 1);
    s[0] = c;
}
#else
// This build answers the length before the insertion, so 0 stands for an empty string as well as
// for a null one. The buffer needs one spare byte.
int util_insertChar(char c, char *s) {
    if (s == nullptr) return 0;
    size_t n = std::strlen(s);
    std::memmove(s + 1, s, n + 1);
    s[0] = c;
    return static_cast<int>(n);
}
#endif

// Puts the whole of prefix before the text in s, so the buffer must have strlen(prefix) spare
// bytes. prefix must not lie inside s, as the shift would change it before it is copied.
void util_insertUtfChar(const char *prefix, char *s) {
    if (prefix == nullptr || s == nullptr) return;
    size_t lp = std::strlen(prefix);
    std::memmove(s + lp, s, std::strlen(s) + 1);
    std::memcpy(s, prefix, lp);
}

#ifndef VARN_SERVER_BUILD
char *renameFileExt(char *name, const char *ext) {
    if (name == nullptr || ext == nullptr) return name;
    size_t n = std::strlen(name);
    // Five characters are the shortest name with one letter, a dot and three letters, as in
    // "a.txt"; shorter names come back unchanged.
    if (n < 5) return name;
    if (*ext == '.') ++ext;
    // Never longer than the name was: the buffer's size is not known here.
    char *at = name + n - 3;
    // Overwrites the last three characters without looking for a dot: "abc.txt" with ".cfg" writes
    // from index 4 and gives "abc.cfg". A longer extension is cut to three characters, a shorter
    // one shortens the name.
    size_t k = 0;
    for (; k < 3 && ext[k] != '\0'; ++k) at[k] = ext[k];
    at[k] = '\0';
    return name;
}
#endif

// Decodes in place in a single pass and answers the new length. Decoded text is not read again, so
// "&amp;lt;" becomes "&lt;" and not "<".
int decode_html_entities_utf8(char *s) {
    if (s == nullptr) return 0;
    char *w = s;       // write position, never past r
    const char *r = s; // read position
    for (;;) {
        const char *amp = std::strchr(r, '&');
        if (amp == nullptr) {
            size_t n = std::strlen(r);
            // The rest moves down with its terminator. The ranges may overlap once something has
            // been decoded, hence memmove.
            std::memmove(w, r, n + 1);
            return static_cast<int>((w - s) + static_cast<std::ptrdiff_t>(n));
        }
        size_t n = static_cast<size_t>(amp - r);
        std::memmove(w, r, n);
        w += n;
        const char *semi = std::strchr(amp + 1, ';');
        // Four bytes hold the longest UTF-8 sequence; there is no terminator, so len alone tells
        // how many count.
        char utf8[4];
        int len = semi != nullptr ? decodeReference(amp, semi, utf8) : 0;
        if (len > 0) {
            // A reference is never shorter than its UTF-8 text.
            std::memcpy(w, utf8, static_cast<size_t>(len));
            w += len;
            r = semi + 1;
        } else {
            *w++ = '&';
            // Only the '&' is passed over, not the text up to semi. In "a & b &lt; c" the first
            // '&' finds the semicolon of "&lt;" and fails, and the scan must still meet the second
            // '&'.
            r = amp + 1;
        }
    }
}

// --- Bounded copies -----------------------------------------------------------

char *safe_strncpy(char *dst, const char *src, int size) {
    // The builds differ on a null pointer: the server build hands back dst silently, the other one
    // logs the cause and answers null.
    if (dst == nullptr || src == nullptr) {
#ifdef VARN_SERVER_BUILD
        return dst;
#else
        err_append(0,
                   dst == nullptr ? "Error: safe_strncpy dst pointer is NULL\n"
                                  : "Error: safe_strncpy src pointer is NULL\n",
                   nullptr);
        return nullptr;
#endif
    }
    if (size < 1) return dst;
    // Reads at most size - 1 bytes of src, which leaves the last byte for the terminator: size 4
    // and "abcdef" give "abc". A cut is not reported.
    size_t n = strnlen(src, static_cast<size_t>(size) - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

// Answers dst only when src was appended whole. Null means a bad argument or a cut, and after a
// cut dst still holds the part that fitted.
char *safe_strncat(char *dst, const char *src, int size) {
    if (dst == nullptr || src == nullptr || size < 1) return nullptr;
    size_t cap = static_cast<size_t>(size);
    // When dst has no terminator within size, ld equals cap, both tests below fail and nothing is
    // written.
    size_t ld = strnlen(dst, cap);
    size_t ls = std::strlen(src);
    if (ld + ls < cap) {
        std::memmove(dst + ld, src, ls + 1);
        return dst;
    }
    if (ld + 1 < cap) {
        // With cap = 8, dst = "hello" and src = "world", fit is 8 - 1 - 5 = 2 and the result is
        // "hellowo".
        size_t fit = cap - 1 - ld;
        std::memmove(dst + ld, src, fit);
        dst[ld + fit] = '\0';
    }
    return nullptr;
}

// --- Numbers and hexadecimal --------------------------------------------------

int str_parseInt(const char *s, int *out) {
    // The whole string must be one decimal number, without blanks. Answers 1 on success; on
    // failure *out keeps its value.
    if (s == nullptr || out == nullptr) return 0;
    const char *p = s;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isDigit(byteOf(*p))) return 0;
    long long value = 0;
    for (; isDigit(byteOf(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // One more than INT_MAX passes for now, so that "-2147483648" can be read; the final check
        // refuses it without the minus sign. Stopping inside the loop also keeps a long row of
        // digits from overflowing value.
        if (value > static_cast<long long>(INT_MAX) + 1) return 0; // outside 32 bits
    }
    if (*p != '\0') return 0;
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return 0;
    *out = static_cast<int>(value);
    return 1;
}

int str_parseDouble(double *out, const char *s) {
    // Cleared so that an ERANGE seen after strtod comes from this call. The function answers 0 for
    // success or an errno value, the reverse of str_parseInt, and takes out as its first argument.
    errno = 0;
    const char *p = s;
#ifndef VARN_SERVER_BUILD
    // Leading blanks are skipped in this build only; in the server build isDecimalNumber refuses
    // them.
    if (p != nullptr)
        while (isWhite(byteOf(*p))) ++p;
#endif
    if (p == nullptr || *p == '\0' || !isDecimalNumber(p)) {
        if (out != nullptr) *out = 0.0;
        errno = EINVAL;
        return EINVAL;
    }
    double value = std::strtod(p, nullptr);
    int err = errno;
    if (out != nullptr) *out = value;
    // On overflow strtod gives an infinity, which lies beyond DBL_MAX; *out already holds it when
    // ERANGE is answered.
    if (value > DBL_MAX || value < -DBL_MAX) {
        errno = ERANGE;
        return ERANGE;
    }
    return err == ERANGE ? ERANGE : 0;
}

// Answers the number of bytes written, or -1 for an odd length or a bad pair. With a null out it
// only checks the text and answers 0. Bytes decoded before a bad pair remain in out.
int str_ascii2byte(unsigned char *out, const char *hex) {
    if (hex == nullptr) return -1;
    size_t n = std::strlen(hex);
    if (n % 2 != 0) return -1;
    int count = 0;
    for (size_t i = 0; i < n; i += 2) {
        // As "%x" reads a pair: blanks may come first, a hexadecimal digit must
        // follow, a second character that is no digit ends the number.
        unsigned char c0 = byteOf(hex[i]), c1 = byteOf(hex[i + 1]);
        int value;
        if (isWhite(c0)) {
            value = hexValue(c1);
        } else {
            value = hexValue(c0);
            // "4F" gives 4 * 16 + 15 = 79, while "4G" stays at 4; in the blank branch " A" gives
            // 10.
            if (value >= 0 && hexValue(c1) >= 0) value = value * 16 + hexValue(c1);
        }
        if (value < 0) return -1;
        if (out != nullptr) out[count] = static_cast<unsigned char>(value);
        ++count;
    }
    return out != nullptr ? count : 0;
}

// Writes two upper-case digits per byte and a terminator, so out needs 2 * n + 1 bytes. Null bytes
// or n <= 0 give an empty string.
void str_byte2ascii(char *out, const unsigned char *bytes, int n) {
    if (out == nullptr) return;
    int i = 0;
    for (; bytes != nullptr && i < n; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    out[2 * i] = '\0';
}

void str_printBuffer(const unsigned char *buf, int n) {
    if (buf == nullptr) n = 0;
    // Room for 8 bytes as 16 digits and the terminator. With n = 10 the loop prints one group of 8
    // bytes and one of 2.
    char group[17];
    for (int i = 0; i < n; i += 8) {
        str_byte2ascii(group, buf + i, n - i < 8 ? n - i : 8);
        std::printf("%s ", group);
        log_append(0, "%s ", group);
    }
    std::printf("\n");
    log_append(0, "\n", nullptr);
    log_flushFile();
}

// --- Value formatting ---------------------------------------------------------
#ifndef VARN_SERVER_BUILD
namespace {

// str_scan_print hands out a pointer to this buffer, so its answer lasts until the next call on
// the same thread.
thread_local char g_scanFormat[8];

// Copies fmt[from, to) into a string with every "%%" reduced to "%".
std::string reducePercents(const std::string &fmt, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) {
        s += fmt[i];
        // Steps over the second sign of a pair, so "100%%" becomes "100%"; a single '%' is copied
        // as it is.
        if (fmt[i] == '%' && i + 1 < to && fmt[i + 1] == '%') ++i;
    }
    return s;
}

// Bounded copy of a finished text into out.
void putText(char *out, int outSize, const std::string &text) {
    // outSize must be at least 1, or the subtraction wraps around; str_scan_print ensures this
    // before it calls.
    size_t n = text.size() < static_cast<size_t>(outSize) - 1 ? text.size()
                                                              : static_cast<size_t>(outSize) - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Flags, width and precision between '%' and the conversion; huge widths and
// precisions are refused.
bool validFlagsWidthPrecision(const std::string &flags) {
    size_t i = 0;
    while (i < flags.size() && std::strchr("-+ #0", flags[i]) != nullptr) ++i;
    // Reads a run of digits and moves i behind it. An empty run passes, since width and precision
    // are both optional.
    auto number = [&]() {
        size_t start = i;
        while (i < flags.size() && isDigit(byteOf(flags[i]))) ++i;
        return i - start <= 4; // at most 9999
    };
    if (!number()) return false;
    if (i < flags.size() && flags[i] == '.') {
        ++i;
        if (!number()) return false;
    }
    // Anything left over, such as a letter or a second dot, makes the format invalid.
    return i == flags.size();
}

// Reads a leading integer as scanf would: text behind the number is ignored, so "12abc" gives 12.
// Base 0 also accepts the prefixes 0x and 0. *x is set only when the number lies between lo and
// hi.
bool scanInteger(const char *v, int base, long long lo, long long hi, long long *x) {
    int savedErrno = errno;
    errno = 0;
    char *end = nullptr;
    long long r = std::strtoll(v, &end, base);
    bool ok = end != v && errno != ERANGE && r >= lo && r <= hi;
    errno = savedErrno;
    if (ok) *x = r;
    return ok;
}

} // namespace

// Reads value as the type that the single conversion in fmt calls for, prints it through fmt into
// out, and answers the matching scan format, such as "%d". Null means that nothing was converted;
// out may still have been written, as with a format that is plain text.
const char *str_scan_print(char *out, int outSize, const char *fmt, const char *value) {
    g_scanFormat[0] = '\0';
    if (fmt == nullptr || out == nullptr) return nullptr;
    if (outSize <= 0) outSize = 256; // the buffer every caller gives
    const std::string f(fmt);
    // A copy, so that out may be the value's own buffer.
    const std::string v(value != nullptr ? value : "");

    size_t pct = 0;
    // Finds the first '%' that is not part of a "%%" pair: in "50%% of %d" the pair at index 2 is
    // skipped and pct becomes 8.
    while (pct < f.size() && !(f[pct] == '%' && (pct + 1 >= f.size() || f[pct + 1] != '%')))
        pct += f[pct] == '%' ? 2 : 1;
    size_t p = pct + 1;
    while (p < f.size() && std::strchr("sdiouxXeEfgGchlLnpC*", f[p]) == nullptr) ++p;
    if (pct >= f.size() || p >= f.size()) {
        putText(out, outSize, reducePercents(f, 0, f.size()));
        return nullptr;
    }
    // A '*' would make snprintf take the width from an extra argument, and the calls below pass
    // only one.
    if (f[p] == '*' || !validFlagsWidthPrecision(f.substr(pct + 1, p - pct - 1))) return nullptr;
    char mod = 0;
    // Only one length letter is consumed, so "%lld" leaves 'l' as the conversion, which the list
    // below refuses.
    if (f[p] == 'h' || f[p] == 'l') mod = f[p++];
    char conv = p < f.size() ? f[p] : '\0';
    // These lists tie each conversion to the argument types passed below. A character found by the
    // search but missing here, such as 'n' or 'p', is refused.
    const char *allowed = mod == 'h' ? "diuoxX" : mod == 'l' ? "diuoxXeEfgG" : "sdiuoxXeEfgGc";
    if (conv == '\0' || std::strchr(allowed, conv) == nullptr) return nullptr;
    size_t end = p + 1;
    // A second conversion would read an argument that is not passed, so only "%%" may follow.
    for (size_t i = end; i < f.size(); ++i) { // one conversion only
        if (f[i] != '%') continue;
        if (i + 1 >= f.size() || f[i + 1] != '%') return nullptr;
        ++i;
    }
    // Tested this late so that a format without a conversion still produces its text when there is
    // no value.
    if (value == nullptr) return nullptr;

    const char *vs = v.c_str();
    const char *scanned;
    int written = -1;
    long long x = 0;
    if (conv == 's') {
        scanned = "%s";
        written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(), vs);
    } else if (std::strchr("eEfgG", conv) != nullptr) {
        char *e = nullptr;
        int savedErrno = errno;
        if (mod == 'l') {
            scanned = "%lf";
            double d = std::strtod(vs, &e);
            errno = savedErrno;
            // No number could be read; e still points to the start of the text.
            if (e == vs) return nullptr;
            written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(), d);
        } else {
            scanned = "%f";
            // The value is rounded to float before it is printed, so "16777217" with "%f" gives
            // 16777216.000000.
            float fl = std::strtof(vs, &e);
            errno = savedErrno;
            if (e == vs) return nullptr;
            written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(),
                                    static_cast<double>(fl));
        }
    } else if (mod == 'h') {
        bool isUnsigned = conv == 'u';
        scanned = conv == 'i' ? "%hi" : isUnsigned ? "%hu" : "%hd";
        // For 'u' the lower limit is negative because scanning an unsigned number accepts a minus
        // sign: "-1" wraps to 65535 in the cast below.
        if (!scanInteger(vs, conv == 'i' ? 0 : 10, isUnsigned ? -USHRT_MAX : SHRT_MIN,
                         isUnsigned ? USHRT_MAX : SHRT_MAX, &x))
            return nullptr;
        int arg = conv == 'd' || conv == 'i' ? static_cast<short>(x)
                                              : static_cast<unsigned short>(x);
        written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(), arg);
    } else if (mod == 'l') {
        // The octal and hexadecimal conversions affect only the output; the value is read as
        // decimal, so "255" with "%lx" prints "ff".
        scanned = conv == 'i' ? "%li" : conv == 'u' ? "%lu" : "%ld";
        // Read by strtoul, since values above LONG_MAX would fail the signed range check of
        // scanInteger.
        if (conv == 'u') {
            int savedErrno = errno;
            errno = 0;
            char *e = nullptr;
            unsigned long u = std::strtoul(vs, &e, 10);
            bool ok = e != vs && errno != ERANGE;
            errno = savedErrno;
            if (!ok) return nullptr;
            written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(), u);
        } else {
            if (!scanInteger(vs, conv == 'i' ? 0 : 10, LONG_MIN, LONG_MAX, &x)) return nullptr;
            long l = static_cast<long>(x);
            if (conv == 'd' || conv == 'i')
                written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(), l);
            else
                written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(),
                                        static_cast<unsigned long>(l));
        }
    } else {
        scanned = conv == 'i' ? "%i" : "%d";
        if (!scanInteger(vs, conv == 'i' ? 0 : 10, INT_MIN, INT_MAX, &x)) return nullptr;
        int i = static_cast<int>(x);
        if (conv == 'c') {
            char utf8[4];
            // For 'c' the value is the number of a code point, not a character: "8364" prints the
            // three UTF-8 bytes of U+20AC. Zero and negative numbers go in as 0, which cannot be
            // encoded.
            int n = str_encodeUtf8(utf8, x > 0 ? static_cast<unsigned long>(x) : 0);
            if (n == 0) {
                utf8[0] = '?';
                n = 1;
            }
            // This branch bypasses snprintf, so the text on both sides of the conversion must have
            // its "%%" reduced here, and flags and width have no effect.
            putText(out, outSize,
                    reducePercents(f, 0, pct) + std::string(utf8, static_cast<size_t>(n)) +
                        reducePercents(f, end, f.size()));
            // putText reports no count; any value that is not negative marks success for the check
            // below.
            written = 0;
        } else if (conv == 'd' || conv == 'i') {
            written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(), i);
        } else {
            written = std::snprintf(out, static_cast<size_t>(outSize), f.c_str(),
                                    static_cast<unsigned>(i));
        }
    }
    // Only an error of snprintf counts as failure; a text cut at outSize is still a success.
    if (written < 0) {
        out[0] = '\0';
        return nullptr;
    }
    std::snprintf(g_scanFormat, sizeof g_scanFormat, "%s", scanned);
    return g_scanFormat;
}
#endif

// --- UTF-8 ------------------------------------------------------------------

int str_encodeUtf8(char *dst, unsigned long cp) {
    // Answers the number of bytes written, 1 to 4, or 0 with dst untouched. No terminator is
    // added, and dst needs room for the longest form.
    if (dst == nullptr || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    unsigned char *o = reinterpret_cast<unsigned char *>(dst);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    // Five bits go into the lead byte and six into the next: 0xE9 gives C3 A9.
    if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // Four, six and six bits: 0x20AC gives E2 82 AC.
    if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // Three bits and then three times six: 0x1F600 gives F0 9F 98 80.
    o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// --- Paths ------------------------------------------------------------------

namespace {

// Appends text behind the `*used` characters of destination, bounded by
// size; false when it did not fit whole.
bool appendBounded(char *destination, int size, int *used, const char *text) {
    int len = static_cast<int>(std::strlen(text));
    // One byte stays reserved for the terminator, so *used never passes size - 1. With no room
    // left, only an empty text still counts as whole.
    int room = size - 1 - *used;
    int n = len < room ? len : room;
    if (n > 0) {
        std::memcpy(destination + *used, text, static_cast<size_t>(n));
        *used += n;
    }
    destination[*used] = '\0';
    return n == len;
}

} // namespace

// Builds folder/name.extension, so "maps", "a" and "cfg" give "maps/a.cfg". Answers 1 when
// everything fitted; on 0 for lack of room, destination still holds a terminated, incomplete path.
int Korvid_makePathSimple(char *destination, int size, const char *folder, const char *name,
                          const char *extension) {
    if (destination == nullptr || folder == nullptr || name == nullptr || extension == nullptr ||
        size < 1)
        return 0;
    int used = 0;
    destination[0] = '\0';
    bool whole = appendBounded(destination, size, &used, folder);
    size_t folderLen = std::strlen(folder);
    // No separator is added behind an empty folder or one that already ends in a slash of either
    // kind.
    if (folderLen > 0 && folder[folderLen - 1] != '/' && folder[folderLen - 1] != '\\') {
        // The slash is written only if one character of the name and the terminator still fit:
        // with size 10 a folder of 7 characters gets it, one of 8 does not.
        if (static_cast<long>(folderLen) < static_cast<long>(size) - 2)
            whole = appendBounded(destination, size, &used, "/") && whole;
        else
            whole = false;
    }
    // The call stands before "&& whole" so that it runs even after an earlier part was cut.
    whole = appendBounded(destination, size, &used, name) && whole;
    // An empty extension adds nothing, not even a dot; one that brings its own dot does not get a
    // second.
    if (extension[0] != '\0') {
        if (extension[0] != '.') {
            if (used < size - 2)
                whole = appendBounded(destination, size, &used, ".") && whole;
            else
                whole = false;
        }
        whole = appendBounded(destination, size, &used, extension) && whole;
    }
    return whole ? 1 : 0;
}

// Resolves "." and ".." and doubled slashes by text alone, without asking the file system:
// "a/./b//../c" becomes "a/c". Answers 0 for an absolute path, one that climbs above its start, or
// one that does not fit; out is a result only when the answer is 1.
int HMI_foldRelativePath(const char *name, char *out, size_t size) {
    if (name == nullptr || out == nullptr || size == 0) return 0;
    out[0] = '\0';
    if (name[0] == '/') return 0;
    size_t used = 0; // out holds whole segments, each followed by '/'
    for (const char *segment = name;;) {
        const char *end = std::strchr(segment, '/');
        const size_t len = end != nullptr ? static_cast<size_t>(end - segment) : std::strlen(segment);
        if (len == 2 && segment[0] == '.' && segment[1] == '.') {
            // With no segment left to remove, ".." would leave the starting folder.
            if (used == 0) return 0;
            // Steps over the slash that ends the last segment; the loop then drops the segment
            // itself, so "a/b/" goes back to "a/".
            --used;
            while (used > 0 && out[used - 1] != '/') --used;
        } else if (len > 0 && !(len == 1 && segment[0] == '.')) {
            // With size 4, "abc" just fits as 3 + 1 bytes, because the slash written behind it is
            // dropped at the end.
            if (used + len + 1 > size) { // the '/' takes the place of the final NUL
                out[0] = '\0';
                return 0;
            }
            std::memcpy(out + used, segment, len);
            used += len;
            out[used++] = '/';
        }
        if (end == nullptr) break;
        segment = end + 1;
    }
    const size_t nameLen = std::strlen(name);
    // The slash behind the last segment stays only if name ended in one. used > 0 implies that
    // name is not empty, so the index is valid.
    if (used > 0 && name[nameLen - 1] != '/') --used;
    // Catches a kept final slash that fills the buffer: "abc/" with size 4 leaves no byte for the
    // terminator.
    if (used >= size) {
        out[0] = '\0';
        return 0;
    }
    // A path that folds away entirely, such as "a/..", gives an empty string and still answers 1.
    out[used] = '\0';
    return 1;
}
