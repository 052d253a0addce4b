/*
 * Collects the language XML files a project names and turns them into one CSV file per language.
 * Files are first queued by name; generation then runs once, reading the first file to learn the
 * languages and after that the whole queue again for each language. The tag callbacks do the work
 * in both phases: they share the parsing mode, the current entry's prefix and ID, the current
 * language and the open CSV handle. The queries at the end answer from the language list built in
 * the first phase, so they have nothing to report before generation.
 */
#include "editor/codesys/codesyscsvwriter.h"

#include "common/services.h"
#include "common/uxmlpars.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesysiniwriter.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kFieldSize = 100;

// 1 while languages are being collected, 0 while rows are written; the callbacks choose their work
// by it.
int gParsingMode;
bool b_isInsideTranslationword;
// Tags opened so far inside the current text entry, counted in collecting mode only.
int m_insideTranslationwordCounter;
char *p_actualLanguage;
char *p_actualPrefix;
char *p_actualID;
// Handles below 1 count as no open file, and writing is then skipped.
int fp_csv = -1;

const char *nameAt(const HC_ClientList &list, int index) {
    return static_cast<const char *>(HC_ClientEntries_GetData(&list, index));
}

bool listHolds(const HC_ClientList &list, const char *name) {
    for (HC_Cell *cell = list.head; cell != nullptr; cell = cell->next)
        if (strcasecmp(static_cast<const char *>(cell->data), name) == 0) return true;
    return false;
}

// The next quoted value (single or double quotes) after from, at most 99
// characters; the position after it.
const char *quoted(const char *from, const char *limit, char *out) {
    // With no opening quote the result is an empty string and limit comes back, so a following
    // call also finds nothing. A value whose closing quote is missing runs up to limit.
    out[0] = '\0';
    const char *open = from;
    while (open < limit && *open != '"' && *open != '\'') ++open;
    if (open >= limit) return limit;
    const char quote = *open;
    const char *close = open + 1;
    while (close < limit && *close != quote) ++close;
    size_t n = static_cast<size_t>(close - open - 1);
    // A longer value is cut to leave room for the terminator, but the returned position still lies
    // after the whole value.
    if (n > kFieldSize - 1) n = kFieldSize - 1;
    std::memcpy(out, open + 1, n);
    out[n] = '\0';
    return close < limit ? close + 1 : limit;
}

// An exact name must match the whole language name, a prefix only its beginning, both without
// regard to case. Null fills the unused places.
struct BuiltIn {
    const char *exact[2];
    const char *prefixes[4];
    const char *lines;
};

const BuiltIn kBuiltIns[] = {
    {{"d", "de"}, {"deutsch", "german", nullptr, nullptr},
     "LANG_SYMB;DE\nAcknowledge;Auswahl best\xC3\xA4tigen\nAcknowledge All;Alle best\xC3\xA4tigen\n"
     "History;Geschichte\nStop;Stopp\n"},
    {{"f", "fr"}, {"fran", "french", nullptr, nullptr},
     "LANG_SYMB;FR\nAcknowledge;Confirmer\nAcknowledge All;Confirmer tous\nHistory;Historique\n"},
    {{"es", nullptr}, {"esp", "spain", "spanish", nullptr},
     "LANG_SYMB;ES\nAcknowledge;Confirmar\nAcknowledge All;Confirmar todos\nHistory;Historial\n"},
    {{"i", "it"}, {"ital", nullptr, nullptr, nullptr},
     "LANG_SYMB;IT\nAcknowledge;Conferma\nAcknowledge All;Conferma tutti\nHistory;Cronologia\nStart;Inizio\n"},
};

// Rows are tried in order and the first match wins. "German" matches the prefix "german" and gets
// the DE lines, while "danish" gets nothing, because "d" counts only as a whole name. No match
// gives an empty string, which adds nothing to the CSV file.
const char *builtInLines(const char *language) {
    for (const BuiltIn &b : kBuiltIns) {
        for (const char *e : b.exact)
            if (e != nullptr && strcasecmp(language, e) == 0) return b.lines;
        for (const char *p : b.prefixes)
            if (p != nullptr && strncasecmp(language, p, std::strlen(p)) == 0) return b.lines;
    }
    return "";
}

// Parses a language file, fetching its zipped form once when it is missing.
void parseLanguageFile(const char *name) {
    // A nonzero parse result counts as failure. The zipped form is tried only when flag 1 is set,
    // which the project's "compression" setting does, and the second parse's result is not looked
    // at.
    if (CDS_ParseXML(name, 1) != 0 && CDS_isFlagEnabled(1) != 0 && CDS_getCompressedFile(name) != 0)
        CDS_ParseXML(name, 1);
}

// The text with each LF as the two characters '\' 'n' and each CR dropped,
// written in runs.
void writeText(const char *text) {
    const char *run = text;
    // The terminator is handled inside the loop so that the last run is still written. "a", CR,
    // LF, "b" comes out as a\nb on a single line, which keeps each row on one line of the CSV
    // file.
    for (const char *p = text;; ++p) {
        if (*p != '\0' && *p != '\r' && *p != '\n') continue;
        if (p > run) RA_fileWrite(run, 1, static_cast<int>(p - run), fp_csv);
        if (*p == '\0') return;
        if (*p == '\n') RA_fileWrite("\\n", 1, 2, fp_csv);
        run = p + 1;
    }
}

} // namespace

void CSV_writeString(const char *text) {
    if (fp_csv < 1 || text == nullptr) return;
    RA_fileWrite(text, 1, static_cast<int>(std::strlen(text)), fp_csv);
}

int CODESYSCSV_addLanguageFile(const char *name, int limit) {
    if (myCodesys == nullptr || name == nullptr || myCodesys->languageFilesDone != 0) return 0;
    char file[CDS_NAME_SIZE];
    // Reads at most limit characters; a limit of zero or less leaves an empty name, which is
    // refused below.
    size_t n = strnlen(name, static_cast<size_t>(limit > 0 ? limit : 0));
    const char *xml = nullptr;
    for (size_t i = 0; i + 4 <= n; ++i)
        if (strncasecmp(name + i, ".xml", 4) == 0) {
            xml = name + i + 4;
            break;
        }
    // Whatever follows the first ".xml" is dropped, and so is any path up to the last backslash
    // before it: C:\Proj\Texts.XML;x becomes texts.xml. Without ".xml" the name is used up to its
    // end.
    const char *end = xml != nullptr ? xml : name + n;
    const char *start = name;
    for (const char *p = name; p < end; ++p)
        if (*p == '\\') start = p + 1;
    size_t length = static_cast<size_t>(end - start);
    if (length >= sizeof file || length == 0) {
        err_append(0, "CoDeSys: language file refused: %s\n", name);
        return 0;
    }
    std::memcpy(file, start, length);
    file[length] = '\0';
    // Lower case comes before the safety check and the duplicate check, so both see the name in
    // the form that is stored.
    CDS_toLower(file);
    if (CDS_isSafeName(file, 244) == 0) {
        err_append(0, "CoDeSys: language file refused: %s\n", name);
        return 0;
    }
    if (listHolds(myCodesys->languageFiles, file)) return 2;
    char *copy = CDS_copy2(file);
    if (copy == nullptr || CDS_listAdd2(&myCodesys->languageFiles, copy) == 0) return 0;
    return 1;
}

void CODESYSCSV_GenerateCSVFilesIfNeeded(void) {
    if (myCodesys == nullptr || myCodesys->languageFilesDone != 0 || myCodesys->languageFiles.count == 0) return;
    // Set before any work, so a second call does nothing and later language files are refused,
    // even if the buffers below can't be allocated.
    myCodesys->languageFilesDone = 1;
    b_isInsideTranslationword = false;
    m_insideTranslationwordCounter = 0;
    p_actualLanguage = static_cast<char *>(MU_alloc3(kFieldSize));
    p_actualPrefix = static_cast<char *>(MU_alloc3(kFieldSize));
    p_actualID = static_cast<char *>(MU_alloc3(kFieldSize));
    if (p_actualLanguage == nullptr || p_actualPrefix == nullptr || p_actualID == nullptr) return;
    err_skipMessages(1);
    gParsingMode = 1;
    // Only the first queued file decides which languages exist; languages found only in later
    // files get no CSV file.
    parseLanguageFile(nameAt(myCodesys->languageFiles, 0));
    if ((debug_flags & 0x10000) != 0) log_append(0, "             - get number of languages.\n", nullptr);
    gParsingMode = 0;
    bool first = true;
    for (HC_Cell *language = myCodesys->languages.head; language != nullptr; language = language->next) {
        const char *csvName = static_cast<const char *>(language->data);
        std::snprintf(p_actualLanguage, kFieldSize, "%s", csvName);
        const size_t n = std::strlen(p_actualLanguage);
        // List names end in ".csv"; without it "de.csv" gives "de", the tag name the content
        // callback compares with.
        if (n >= 4) p_actualLanguage[n - 4] = '\0';
        fp_csv = RA_fileOpen(csvName, "wb");
        if (fp_csv < 1) {
            fp_csv = -1;
            err_append(0, "CoDeSys: %s not written\n", csvName);
            // first stays set here, so the XML files are still exported during the next language
            // that opens.
            continue;
        }
        // The UTF-8 byte order mark has to be the first bytes of the file, ahead of the built-in
        // lines.
        CSV_writeString("\xEF\xBB\xBF");
        CSV_writeString(builtInLines(p_actualLanguage));
        if ((debug_flags & 0x10000) != 0) log_append(0, "             - language: %s\n", csvName);
        for (HC_Cell *file = myCodesys->languageFiles.head; file != nullptr; file = file->next) {
            const char *fileName = static_cast<const char *>(file->data);
            // The callbacks pick out the current language, so the whole queue is read again for
            // each one: three languages and two files make six parses here.
            parseLanguageFile(fileName);
            if (first && Pevrix.export_en != 0) LV_exportFile(fileName, fileName);
        }
        first = false;
        CDS_EXPORT_appendALRTxt(fp_csv);
        RA_fileClose(fp_csv);
        fp_csv = -1;
        if (Pevrix.export_en != 0) LV_exportFile(csvName, csvName);
    }
    // The XML files can go only now, since each language's turn reads them again.
    for (HC_Cell *file = myCodesys->languageFiles.head; file != nullptr; file = file->next)
        RA_fileDelete(static_cast<const char *>(file->data));
    err_skipMessages(0);
    // Cleared pointers make the callbacks ignore text entries outside generation.
    p_actualLanguage = p_actualPrefix = p_actualID = nullptr;
}

int CODESYSCSV_openTag(UxmlContext *, const char *tag) {
    CDS_addTagName(tag);
    if (p_actualPrefix == nullptr || myCodesys == nullptr) return 0;
    if (std::strncmp(tag, "text prefix", 11) == 0) {
        const char *limit = tag + strnlen(tag, kFieldSize);
        // For text prefix="ST" id="12" the first call takes ST and returns the position after its
        // closing quote, from which the second takes 12. The values are taken by order, not by
        // attribute name.
        const char *after = quoted(tag + 11, limit, p_actualPrefix);
        quoted(after, limit, p_actualID);
        b_isInsideTranslationword = true;
        m_insideTranslationwordCounter = 0;
        return 0;
    }
    if (!b_isInsideTranslationword || gParsingMode != 1) return 0;
    ++m_insideTranslationwordCounter;
    // Tags at positions already covered by known languages are skipped. With two languages listed,
    // the first two tags of an entry are passed over and the third is examined; the list check
    // below still stops duplicates.
    if (m_insideTranslationwordCounter <= static_cast<int>(myCodesys->languages.count)) return 0;
    char name[CDS_NAME_SIZE];
    // Cuts off attributes and the slash of an empty element, so "DE/" gives "DE" and is listed as
    // "de.csv".
    size_t n = std::strcspn(tag, " \t/");
    if (n == 0 || n > 200) return 0;
    std::memcpy(name, tag, n);
    // Five bytes, so the terminator is copied along with the suffix.
    std::memcpy(name + n, ".csv", 5);
    CDS_toLower(name);
    if (CDS_isSafeName(name, 244) == 0) {
        err_append(0, "CoDeSys: language refused: %s\n", name);
        return 0;
    }
    if (listHolds(myCodesys->languages, name)) return 0;
    char *copy = CDS_copy2(name);
    if (copy != nullptr) CDS_listAdd2(&myCodesys->languages, copy);
    return 0;
}

int CODESYSCSV_setTagContent(UxmlContext *, const char *content) {
    if (myCodesys == nullptr) return 0;
    const char *tag = CDS_getTagName(0);
    if (std::strcmp(tag, "default-language") == 0) {
        // The first default language met is kept. It is stored in the lower-case ".csv" form of
        // the language list so that the two can be compared, and this happens in either parsing
        // mode.
        if (myCodesys->defaultLanguage == nullptr) {
            char name[CDS_NAME_SIZE];
            std::snprintf(name, sizeof name, "%.200s.csv", content);
            CDS_toLower(name);
            myCodesys->defaultLanguage = CDS_copy2(name);
        }
        return 0;
    }
    if (gParsingMode != 0 || !b_isInsideTranslationword || fp_csv < 1 || p_actualLanguage == nullptr) return 0;
    // Without regard to case, because the listed language names were lowered while the tags keep
    // their spelling.
    if (strcasecmp(tag, p_actualLanguage) != 0) return 0;
    char prefix[kFieldSize];
    std::snprintf(prefix, sizeof prefix, "%s", p_actualPrefix);
    for (char *p = prefix; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    // Each text gives two rows, one under prefix and ID and one under the prefix alone. Prefix
    // "st", ID "12" and content "Start" give "ST.12;Start" and "ST;Start"; the ID keeps its case.
    CSV_writeString(prefix);
    CSV_writeString(".");
    CSV_writeString(p_actualID);
    CSV_writeString(";");
    writeText(content);
    CSV_writeString("\n");
    CSV_writeString(prefix);
    CSV_writeString(";");
    writeText(content);
    CSV_writeString("\n");
    return 0;
}

int CODESYSCSV_closeTag(UxmlContext *, const char *tag) {
    if (std::strcmp(tag, "text") == 0) {
        b_isInsideTranslationword = false;
        // The count starts afresh for the next entry, since it stands for a tag's position within
        // one entry.
        m_insideTranslationwordCounter = 0;
    }
    return 0;
}

int CODESYSCSV_getNrOfLanguages(void) { return myCodesys != nullptr ? static_cast<int>(myCodesys->languages.count) : 0; }

const char *CODESYSCSV_getLanguageName(int index) {
    if (myCodesys == nullptr || index < 0) return nullptr;
    return nameAt(myCodesys->languages, index);
}

int CODESYSCSV_getLanguageNumber(const char *name) {
    if (myCodesys == nullptr || name == nullptr) return -1;
    int index = 0;
    for (HC_Cell *cell = myCodesys->languages.head; cell != nullptr; cell = cell->next, ++index)
        if (std::strcmp(static_cast<const char *>(cell->data), name) == 0) return index;
    return -1;
}

int CODESYSCSV_isLanguageName(const char *name) {
    return myCodesys != nullptr && name != nullptr && listHolds(myCodesys->languages, name) ? 1 : 0;
}

const char *CODESYSCSV_getDefaultLanguageName(void) {
    if (myCodesys == nullptr) return nullptr;
    // A default the project names but has no translations for is passed over in favour of the
    // first language found.
    if (myCodesys->defaultLanguage != nullptr && CODESYSCSV_isLanguageName(myCodesys->defaultLanguage) != 0)
        return myCodesys->defaultLanguage;
    return nameAt(myCodesys->languages, 0);
}

// Resets the lists and the default without touching languageFilesDone, so after generation new
// files are still refused until that flag is cleared elsewhere.
void CODESYSCSV_clearLanguageList(void) {
    if (myCodesys == nullptr) return;
    myCodesys->defaultLanguage = nullptr;
    myCodesys->languageFiles = HC_ClientList{};
    myCodesys->languages = HC_ClientList{};
}
