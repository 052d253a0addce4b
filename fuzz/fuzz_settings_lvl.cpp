// The editor library's settings files: the bytes as lvwebeditor.xml through
// the reader, as Pevrix.oem, and as the text of a warning button. No fault,
// every text field terminated, and a record written and read again reads
// back the same.
#include "editor/base/logger.h"
#include "editor/base/main.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct TextField {
    const char *text;
    size_t size;
};

#define FIELD(f) TextField{Pevrix.f, sizeof Pevrix.f}

void checkTerminated(void) {
    const TextField fields[] = {
        FIELD(start_page),   FIELD(log_file),      FIELD(proxy_host),   FIELD(tesk_user),
        FIELD(tesk_pass),    FIELD(temp_dir),      FIELD(config_page),  FIELD(config_file),
        FIELD(perco_file),   FIELD(storage_path),  FIELD(export_path),  FIELD(cookie),
        FIELD(proxy_user),   FIELD(proxy_pass),    FIELD(http_user),    FIELD(http_pass),
        FIELD(webeditor_installrelpath),    FIELD(webeditor_workingrelpath),    FIELD(webeditor_deployrelpath),
        FIELD(webeditor_installrelwebpath), FIELD(webeditor_workingrelwebpath), FIELD(webeditor_deployrelwebpath),
        FIELD(bg_color),     FIELD(warn_btn.text), FIELD(loading_msg.text)};
    for (const TextField &f : fields)
        if (std::memchr(f.text, '\0', f.size) == nullptr) std::abort();
}

#undef FIELD

std::string fileText(const char *name) {
    std::string text;
    if (FILE *f = std::fopen(name, "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void writeText(const char *name, const std::string &text) {
    FILE *f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The log file's name is the one setting that names a path outside the
// settings file: every value an input gives it becomes the default, so the
// log stays in the fuzzer's folder.
std::string withOwnLog(std::string text) {
    static const std::string kOpen = "<log_file>", kClose = "</log_file>", kName = "lvwebeditor_log.txt";
    for (size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
        const size_t end = text.find(kClose, at + kOpen.size());
        if (end == std::string::npos) break;
        text.replace(at + kOpen.size(), end - at - kOpen.size(), kName);
    }
    return text;
}

char g_folder[] = "/tmp/fuzz_settings_lvl.XXXXXX";

void removeFolder(void) {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The library's files are those of the working folder; its errors go to
    // standard output.
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) std::abort();
    std::atexit(removeFolder);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    writeText("lvwebeditor.xml", withOwnLog(text));
    loadSettingsFromXmlFile();
    checkTerminated();
    // Written and read again: the same record, so the same file again.
    if (!saveSettingsInXmlFile()) std::abort();
    const std::string written = fileText("lvwebeditor.xml");
    const PevrixState first = Pevrix;
    if (loadSettingsFromXmlFile() != 1) std::abort();
    checkTerminated();
    if (std::strcmp(first.start_page, Pevrix.start_page) != 0 || std::strcmp(first.cookie, Pevrix.cookie) != 0 ||
        std::strcmp(first.warn_btn.text, Pevrix.warn_btn.text) != 0 || first.debug_level != Pevrix.debug_level ||
        first.scale_factor != Pevrix.scale_factor || first.bgColorValue != Pevrix.bgColorValue)
        std::abort();
    if (!saveSettingsInXmlFile() || fileText("lvwebeditor.xml") != written) std::abort();

    writeText("Pevrix.oem", text);
    OEM_readConfigFile();

    ExtObjectParams e = {};
    if (parseExtObjectString(&e, text.c_str()) && std::memchr(e.text, '\0', sizeof e.text) == nullptr) std::abort();

    // The log the inputs may turn on stays small.
    log_closeFile();
    std::remove("lvwebeditor_log.txt");
    return 0;
}
