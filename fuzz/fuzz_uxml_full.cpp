// The editor library's XML scanner, and its entity helpers, over arbitrary
// input.
#include "uxml_fuzz_body.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A map with holes (entries of 0) and code points of every UTF-8 length.
    static int map[128];
    for (int k = 0; k < 128; ++k) map[k] = k % 7 == 0 ? 0 : (k % 3 == 0 ? 0x20AC + k : 0x80 + k * 9);
    uxml_fuzz::scanAll(data, size, nullptr);
    uxml_fuzz::scanAll(data, size, map);

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    unsigned int length = static_cast<unsigned int>(size);
    xml_decodeStr(text.data(), &length);
    if (length > size) std::abort();

    // Escaping into a buffer of exactly 24 bytes stays within it.
    std::unique_ptr<char[]> small(new char[24]);
    small[0] = '\0';
    char *end = xml_strcat(small.get(), 24, reinterpret_cast<const char *>(text.data()));
    if (end < small.get() || end >= small.get() + 24 || *end != '\0') std::abort();
    return 0;
}
