// The body of the XML scanner's fuzz targets, compiled once against each
// build of the shared library (fuzz_uxml_full.cpp, fuzz_uxml_srv.cpp).
#pragma once

#include "common/uxmlpars.h"
#include "support/fake_services.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace uxml_fuzz {

struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

inline int readInput(UxmlContext *c) {
    auto *in = reinterpret_cast<Input *>(c->callerWords[0]);
    return in->pos < in->size ? in->data[in->pos++] : -1;
}

// Every text handed out must end within the buffer it lives in.
inline void checkTag(UxmlContext *c, const char *text) {
    if (text >= c->tagText && text < c->tagText + sizeof c->tagText &&
        std::memchr(text, '\0', static_cast<size_t>(c->tagText + sizeof c->tagText - text)) == nullptr)
        std::abort();
    (void)std::strlen(text); // a converted text: the sanitizer checks its bounds
}

inline int onTag(UxmlContext *c, const char *text) {
    checkTag(c, text);
    return 0;
}

inline int onContent(UxmlContext *c, const char *text) {
    if (text == c->contentBuffer) {
        if (std::memchr(text, '\0', c->contentSize) == nullptr) std::abort();
    } else {
        (void)std::strlen(text);
    }
    return 0;
}

inline void scanAll(const uint8_t *data, size_t size, const int *map) {
    (void)map;
    fake::reset(); // the recorded log lines would grow from input to input
    for (size_t contentSize : {1u, 16u, 1024u}) {
        // Allocated to its exact size, so a write past it is caught.
        std::unique_ptr<char[]> content(new char[contentSize]);
        Input in{data, size, 0};
        UxmlContext ctx;
        UXML_init(&ctx);
        ctx.callerWords[0] = reinterpret_cast<intptr_t>(&in);
        ctx.readByte = readInput;
        ctx.contentBuffer = content.get();
        ctx.contentSize = static_cast<uint32_t>(contentSize);
        ctx.onOpenTag = onTag;
        ctx.onCloseTag = onTag;
        ctx.onContent = onContent;
#ifndef VARN_SERVER_BUILD
        ctx.codePageMap = map;
#endif
        int result = UXML_parseFile(&ctx);
        if (result != 0 && result != UXML_MALFORMED_TAG) std::abort();
    }
}

} // namespace uxml_fuzz
