// Reads arbitrary bytes as a settings document into the settings record and
// exports every row again; the same bytes also go through the password
// decoding, with the key set.
#include "server/core/VarnWebServ.h"
#include "server/core/ewebserver.h"
#include "server/core/xml.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void setKeyOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    char folder[] = "/tmp/varnfuzz.XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    const std::string path = std::string(folder) + "/VarnSecrets.ini";
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    std::fputs("pwdAesKey=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n"
               "default_user_password=x\n",
               f);
    std::fclose(f);
    EW_setAppPath((std::string(folder) + "/").c_str());
    VARN_loadSecretsFile();
    unlink(path.c_str());
    rmdir(folder);
    if (VARN_getPwdAesKey() == nullptr) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    setKeyOnce();
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str(); // up to the first NUL, as a file's text would be read

    VARN_initSettings();
    XML doc(text.c_str(), XML::FROM_TEXT);
    XML_parseXmlData(&doc, varnWebServSerData, VARN_SETTINGS_ROWS);
    for (const WebServSerDataItem &row : varnWebServSerData) {
        if (std::strcmp(row.format, "%s") == 0 &&
            strnlen(static_cast<const char *>(row.field), static_cast<size_t>(row.size)) >= static_cast<size_t>(row.size))
            std::abort();
        char value[260];
        if (xml_export(&row, value, sizeof value) != 1 || strnlen(value, sizeof value) >= sizeof value) std::abort();
    }
    if (app.httpd_port < 1 || app.httpd_port > 65535) std::abort();

    for (const std::string &stored : {text, "#AES256#" + text}) {
        // The text itself, the text behind the prefix, or a deciphered text
        // within its 140-byte buffer.
        const char *plain = decodePwd(stored.c_str());
        const bool given = plain == stored.c_str() || plain == stored.c_str() + 8;
        if (plain != nullptr && !given && strnlen(plain, 140) >= 140) std::abort();
    }
    return 0;
}
