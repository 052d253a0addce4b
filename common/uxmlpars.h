// Streaming XML scanner: pulls the input byte by byte through the caller's
// reader and hands open tags, close tags and texts to the caller's callbacks.
// No tree, no element stack; attributes stay inside the open tag's text.
//
// The server's build (VARN_SERVER_BUILD) passes single-byte and UTF-8 text
// through unchanged, decodes no entities and keeps a smaller context; the
// editor library's build decodes entities and turns single-byte text into
// UTF-8 through a code-page map. Both turn UTF-16 input into UTF-8.
#pragma once

#include <cstdint>

struct UxmlContext;

// The next input byte (0..255), or -1 at the end of the input.
typedef int (*UxmlReadByteFn)(UxmlContext *context);
// A tag or text; valid only during the call. The result is ignored.
typedef int (*UxmlTextFn)(UxmlContext *context, const char *text);

#ifdef VARN_SERVER_BUILD
constexpr int UXML_TAG_SIZE = 256;
constexpr int UXML_DECL_SIZE = 120;
#else
constexpr int UXML_TAG_SIZE = 1024;
#endif

// Results of UXML_parseFile.
constexpr int UXML_MALFORMED_TAG = -9;

struct UxmlContext {
    // The caller's own: as a rule its input handle (or a pointer to it) in
    // the first and its parser's state number in the second.
    intptr_t callerWords[3];
    int32_t status;   // 0 scanning, 1 input ended, -9 malformed tag
    int32_t encoding; // -1 undecided, 0 single-byte, 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE
#ifndef VARN_SERVER_BUILD
    int32_t nonAsciiSeen;    // a byte above 127 was stored from single-byte text
    const int *codePageMap;  // 128 code points for 0x80..0xFF, or null (ISO 8859-1)
#endif
    int32_t pushback; // one character put back, -1 for none
    int32_t depth;    // for the callbacks: the root counts 1
    uint32_t contentSize; // bytes of contentBuffer, terminator included
    char tagText[UXML_TAG_SIZE];
#ifdef VARN_SERVER_BUILD
    char declText[UXML_DECL_SIZE];
#endif
    char *contentBuffer;
    void *userData;
    UxmlReadByteFn readByte;
    UxmlTextFn onOpenTag;
    UxmlTextFn onCloseTag;
    UxmlTextFn onContent;
};

// Clears the context; no put-back character, encoding not yet decided.
void UXML_init(UxmlContext *context);
// Scans the whole input: 0 when it ended or does not begin with markup, -9
// after a malformed tag. The document's first tag reaches no callback.
int UXML_parseFile(UxmlContext *context);

#ifndef VARN_SERVER_BUILD
// Decodes the entity references of text in place; *length is rewritten with
// the new length (a length below 4 leaves the text alone).
void xml_decodeStr(char *text, unsigned int *length);
// Appends text escaped for XML to the terminated contents of destination
// (size bytes in all); answers the new terminator's position.
char *xml_strcat(char *destination, int size, const char *text);
#endif
