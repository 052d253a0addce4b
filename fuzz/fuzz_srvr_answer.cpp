// Answers of other servers as the HTTP client reads them, and request texts
// as traces show them. The first byte chooses the reader; the rest is input.
//  0: getPointerToData: the body pointer stays inside the data.
//  1: CKBIS_getChunkChar in place, the input split in two runs: never more
//     body bytes than input bytes.
//  2: tag_cmp of the input's two halves (the pattern behind the first NUL).
//  3: LOG_maskSecrets: nothing after '?' of a "cgi-bin/" target survives.
#include "server/core/logger.h"
#include "server/dataserver/srvr_utils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    std::vector<char> input(data + 1, data + size);
    const int length = static_cast<int>(input.size());
    switch (mode) {
    case 0: {
        char *body = nullptr;
        int status = 0;
        getPointerToData(input.data(), length, &body, &status);
        if (body != nullptr && (body < input.data() || body > input.data() + length)) std::abort();
        break;
    }
    case 1: {
        CkbisState state = {};
        size_t split = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
        size_t written = 0;
        for (int run = 0; run < 2; ++run) {
            char *runData = input.data() + (run == 0 ? 0 : split);
            size_t runLength = run == 0 ? split : input.size() - split;
            CKBIS_feed(&state, runData, static_cast<uint32_t>(runLength));
            size_t w = 0;
            for (int c = CKBIS_getChunkChar(&state); c >= 0 && w < runLength; c = CKBIS_getChunkChar(&state)) {
                if (c > 255) std::abort();
                runData[w++] = static_cast<char>(c);
            }
            written += w;
        }
        if (written > input.size()) std::abort();
        break;
    }
    case 2: {
        std::string text(input.begin(), input.end());
        size_t nul = text.find('\0');
        std::string pattern = nul == std::string::npos ? std::string() : text.substr(nul + 1);
        tag_cmp(text.c_str(), pattern.c_str());
        break;
    }
    case 3: {
        std::string text(input.begin(), input.end());
        text = text.c_str(); // up to the first NUL, as the traces see it
        size_t need = LOG_maskSecrets(text.c_str(), nullptr, 0);
        std::string out(need + 1, '\0');
        if (LOG_maskSecrets(text.c_str(), out.data(), out.size()) != need) std::abort();
        out.resize(need);
        // Behind "cgi-bin/...?" of the masked text only "****" may follow
        // up to the end of the target.
        for (size_t at = 0; (at = out.find("cgi-bin/", at)) != std::string::npos; ++at) {
            size_t end = out.find_first_of(" \t\r\n", at);
            if (end == std::string::npos) end = out.size();
            size_t q = out.find('?', at);
            if (q != std::string::npos && q + 1 < end && out.compare(q + 1, end - q - 1, "****") != 0) std::abort();
        }
        break;
    }
    }
    return 0;
}
