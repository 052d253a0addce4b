#include "editor/codesys/codesysiniwriter.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "common/uxmlpars.h"
#include "editor/base/korvidlink.h"
#include "editor/base/logger.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/base/ramdisk.h"
#include "editor/codesys/codesys.h"
#include "editor/runtime/tcrif.h"
#include "editor/runtime/viewmanager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <strings.h>
#include <unistd.h>

namespace {

enum IniState { kOutside = 0, kVariables = 100, kVariable = 101, kReceipts = 200, kReceiptVariable = 201 };
int parsingState;
UVector *pCurrentReceipt;

// The alm_ini.xml pass: its state and the AlrTxt.csv lines it collects.
// A message is numbered by its own alarm's AlrCfg.csv row: it waits for the
// alarm's state variable (or finds it taken), and an alarm left out of
// AlrCfg.csv leaves its message out too, so no number names two texts.
enum AlarmState { kIdle = 0, kStateVar = 1, kVar = 2, kMessage = 3 };
int g_alarmState;
std::string g_alarmTexts;
bool g_alarmTextsSeen;
bool g_alarmRowsAdded;
int32_t g_alarmRow;         // the row of the open alarm's variable, 0 none
std::string g_alarmMessage; // the open alarm's message waiting for its row
bool g_alarmMessageWaits;
bool g_alarmTextWritten;    // the open alarm's message has its line
bool g_alarmLeftOut;        // the open alarm's variable was left out
std::unordered_set<std::string> g_tcrNames;

bool exportOn(const char *name) { return Pevrix.export_en != 0 && myCodesys != nullptr && name != nullptr && name[0] != '\0'; }

// A name the export files take: CR and LF become blanks; one holding ';'
// would split its row and is left out.
bool exportableName(const char *name, char *out, size_t size) {
    if (std::strchr(name, ';') != nullptr) {
        err_append(0, "CoDeSys: name with ';' left out: %s\n", name);
        return false;
    }
    std::snprintf(out, size, "%s", name);
    for (char *p = out; *p != '\0'; ++p)
        if (*p == '\r' || *p == '\n') *p = ' ';
    return true;
}

std::string exportPath(const char *name) { return std::string(Pevrix.export_path) + name; }

// One line per export file and project load.
void reportFailure(const char *name) {
    static const char *const kFiles[] = {"CDSviews.cxvl", "AlrCfg.csv", "AlrTxt.csv", "TrdCfg.csv", "webvisu.tcr"};
    for (unsigned i = 0; i < sizeof kFiles / sizeof kFiles[0]; ++i) {
        if (std::strcmp(kFiles[i], name) != 0) continue;
        if (myCodesys != nullptr && (myCodesys->exportFailuresLogged & (1u << i)) != 0) return;
        if (myCodesys != nullptr) myCodesys->exportFailuresLogged = static_cast<uint8_t>(myCodesys->exportFailuresLogged | (1u << i));
    }
    err_append(0, "CoDeSys: %s not written\n", name);
}

// Writes an export file whole: a ".tmp" beside it, flushed and synced, then
// renamed over it. False when any step failed (nothing is left behind).
bool writeWhole(const char *name, const std::string &content) {
    const std::string target = exportPath(name);
    const std::string temporary = target + ".tmp";
    FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        reportFailure(name);
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        reportFailure(name);
    }
    return ok;
}

std::string rowsText(const HC_ClientList &rows, const char *header, const char *format) {
    std::string text = header;
    char line[320];
    std::snprintf(line, sizeof line, "%d\n", static_cast<int>(rows.count));
    text += line;
    int number = 1;
    for (HC_Cell *cell = rows.head; cell != nullptr; cell = cell->next, ++number) {
        std::snprintf(line, sizeof line, format, number, static_cast<const char *>(cell->data));
        text += line;
    }
    return text;
}

constexpr char kAlarmHeader[] = "ALRCFG\n5\nALRLIST_CDS\n20;50;100;1;\n0;1;1;19200;8;0;1;0;\nAlarmText.csv\n";
constexpr char kTrendHeader[] = "TRDCFG\n5\nTRDLIST_CDS\n50;100;1;\n";

void writeAlarmConfig() {
    writeWhole("AlrCfg.csv", rowsText(myCodesys->alarmRowNames, kAlarmHeader, "%d;3;0;0;%.250s\n"));
}

void registerIniVariable(char *name, const char *content, TcrRecord **record) {
    CDS_toLower(name);
    CDS_removeLeadingPoint(name);
    char tcr[64];
    CDS_VariableFormat(tcr, content);
    *record = name[0] != '\0' ? TCR_addHashContentForCodesys(name, content, tcr, -1) : nullptr;
}

} // namespace

// --- visu_ini.xml --------------------------------------------------------------------------

void CODESYSINI_beginPass(void) {
    parsingState = kOutside;
    pCurrentReceipt = nullptr;
}

int CODESYSINI_openTag(UxmlContext *, const char *tag) {
    CDS_addTagName(tag);
    if (std::strncmp(tag, "variablelist", 12) == 0) {
        parsingState = kVariables;
    } else if (std::strncmp(tag, "receiptlist", 11) == 0) {
        parsingState = kReceipts;
        pCurrentReceipt = nullptr;
    } else if (std::strncmp(tag, "variable ", 9) == 0 && p_variableName != nullptr) {
        if (parsingState == kVariables) {
            CDS_getAttribute(1, tag, p_variableName, CDS_NAME_SIZE);
            parsingState = kVariable;
        } else if (parsingState == kReceipts) {
            CDS_getAttribute(1, tag, p_variableName, CDS_NAME_SIZE);
            CDS_getAttribute(2, tag, p_ExpressionName, CDS_NAME_SIZE);
            parsingState = kReceiptVariable;
        }
    }
    return 0;
}

int CODESYSINI_setTagContent(UxmlContext *, const char *content) {
    if (myCodesys == nullptr) return 0;
    const char *tag = CDS_getTagName(0);
    if (parsingState == kVariable && p_variableName != nullptr) {
        TcrRecord *record = nullptr;
        registerIniVariable(p_variableName, content, &record);
        if (CDS_isFlagEnabled(2) != 0 && strcasecmp(p_variableName, "currentvisu") == 0) {
            const char *name = record != nullptr ? TCR_getFormatedName(record) : p_variableName;
            std::snprintf(Pevrix.currentVisuPPO, sizeof Pevrix.currentVisuPPO, "%s", name != nullptr ? name : "");
        }
        parsingState = kVariables;
    } else if (parsingState == kReceipts && std::strcmp(tag, "name") == 0) {
        auto *receipt = static_cast<CdsReceipt *>(CDS_allocRecord2(sizeof(CdsReceipt)));
        pCurrentReceipt = nullptr;
        if (receipt == nullptr) return 0;
        receipt->name = CDS_copy2(content);
        V_init(&receipt->entries);
        V_setMemoryFun(&receipt->entries, CDS_allocRecord2, MU_free2);
        if (receipt->name != nullptr && V_addElement(&myCodesys->receipts, receipt) != nullptr)
            pCurrentReceipt = &receipt->entries;
    } else if (parsingState == kReceiptVariable && p_variableName != nullptr) {
        TcrRecord *record = nullptr;
        registerIniVariable(p_variableName, content, &record);
        // Items before the receipt's name belong to no receipt.
        if (record != nullptr && pCurrentReceipt != nullptr) {
            auto *entry = static_cast<CdsReceiptEntry *>(CDS_allocRecord2(sizeof(CdsReceiptEntry)));
            if (entry != nullptr) {
                entry->record = record;
                std::snprintf(entry->value, sizeof entry->value, "%s", p_ExpressionName);
                V_addElement(pCurrentReceipt, entry);
            }
        }
        parsingState = kReceipts;
    } else if (std::strcmp(tag, "compression") == 0) {
        if (CDS_isTrue(content) != 0) CDS_setFlag(1);
    } else if (std::strcmp(tag, "use-time-formats") == 0) {
        if (CDS_isTrue(content) != 0) CDS_setFlag(16);
    } else if (std::strcmp(tag, "best-fit") == 0) {
        if (CDS_isTrue(content) != 0) Pevrix.scale_factor = 0;
    }
    return 0;
}

int CODESYSINI_closeTag(UxmlContext *, const char *tag) {
    if (std::strncmp(tag, "variablelist", 12) == 0 || std::strncmp(tag, "receiptlist", 11) == 0) {
        parsingState = kOutside;
        pCurrentReceipt = nullptr;
    } else if (std::strncmp(tag, "variable", 8) == 0) {
        // A variable without content leaves its list state as it found it.
        if (parsingState == kVariable) parsingState = kVariables;
        if (parsingState == kReceiptVariable) parsingState = kReceipts;
    }
    return 0;
}

// --- alm_ini.xml ---------------------------------------------------------------------------

namespace {

void endAlarm() {
    g_alarmRow = 0;
    g_alarmMessage.clear();
    g_alarmMessageWaits = false;
    g_alarmTextWritten = false;
    g_alarmLeftOut = false;
}

// The message's AlrTxt.csv line under its alarm's row. The language reader
// takes a line's key up to its first ';' and the rest of the line as the
// text, so a ';' inside the text stays as it is; a line break would end
// the line and becomes a blank.
void writeAlarmText(int32_t row, const std::string &message) {
    char head[48];
    std::snprintf(head, sizeof head, "ALRLIST_CDS_%d;", static_cast<int>(row));
    g_alarmTexts += head;
    for (char c : message) g_alarmTexts += c == '\r' || c == '\n' ? ' ' : c;
    g_alarmTexts += '\n';
    g_alarmTextsSeen = true;
    g_alarmTextWritten = true;
}

} // namespace

void CDS_ALR_beginPass(void) {
    g_alarmState = kIdle;
    g_alarmTexts.clear();
    g_alarmTextsSeen = false;
    g_alarmRowsAdded = false;
    endAlarm();
}

void CDS_ALR_endPass(void) {
    if (myCodesys != nullptr && Pevrix.export_en != 0) {
        if (g_alarmTextsSeen) writeWhole("AlrTxt.csv", g_alarmTexts);
        if (g_alarmRowsAdded) writeAlarmConfig();
    }
    CDS_ALR_beginPass();
}

int CDS_ALR_openTag(UxmlContext *, const char *tag) {
    CDS_addTagName(tag);
    if (g_alarmState == kIdle && std::strncmp(tag, "alarm-state-var", 15) == 0) g_alarmState = kStateVar;
    else if (g_alarmState == kIdle && std::strncmp(tag, "alarm-message", 13) == 0) g_alarmState = kMessage;
    else if (g_alarmState == kStateVar && std::strncmp(tag, "var", 3) == 0 && (tag[3] == '\0' || tag[3] == ' '))
        g_alarmState = kVar;
    return 0;
}

int CDS_ALR_setContent(UxmlContext *, const char *content) {
    if (myCodesys == nullptr) return 0;
    if (g_alarmState == kVar) {
        // A variable is never cut: a shorter name is another PLC variable.
        const char *variable = content[0] == '.' ? content + 1 : content;
        if (variable[0] == '\0') return 0;
        // Without an element around each alarm, a second variable is the
        // next alarm's; a message waiting stays for it.
        if (g_alarmRow != 0) {
            g_alarmRow = 0;
            g_alarmTextWritten = false;
        }
        char clean[CDS_NAME_SIZE];
        const bool fits = std::strlen(variable) < CDS_NAME_SIZE;
        if (!fits) err_append(0, "CoDeSys: alarm variable too long: %s\n", variable);
        if (!fits || !exportableName(variable, clean, sizeof clean)) {
            // The alarm has no row: its message has no number either.
            g_alarmMessage.clear();
            g_alarmLeftOut = !g_alarmMessageWaits;
            g_alarmMessageWaits = false;
            return 0;
        }
        char *copy = CDS_copy2(clean);
        if (copy == nullptr || CDS_listAdd2(&myCodesys->alarmRowNames, copy) == 0) return 0;
        myCodesys->alarmRows = static_cast<int32_t>(myCodesys->alarmRowNames.count);
        g_alarmRowsAdded = true;
        g_alarmRow = myCodesys->alarmRows;
        if (g_alarmMessageWaits) writeAlarmText(g_alarmRow, g_alarmMessage);
        g_alarmMessageWaits = false;
        if (myCodesys->alarmTableNo == 0) CDS_EXPORT_appendToTCRList(clean, clean, "", -1);
    } else if (g_alarmState == kMessage) {
        if (g_alarmLeftOut) {
            g_alarmLeftOut = false;
        } else if (g_alarmRow != 0 && !g_alarmTextWritten) {
            writeAlarmText(g_alarmRow, content);
        } else {
            // The message of the next alarm, when no element ends this one.
            if (g_alarmTextWritten) endAlarm();
            g_alarmMessage = content;
            g_alarmMessageWaits = true;
        }
    }
    return 0;
}

int CDS_ALR_closeTag(UxmlContext *, const char *tag) {
    if (g_alarmState == kVar || g_alarmState == kMessage) g_alarmState = kIdle;
    // A state variable without its "var" ends with its own element.
    else if (g_alarmState == kStateVar && std::strncmp(tag, "alarm-state-var", 15) == 0) g_alarmState = kIdle;
    else if (g_alarmState == kIdle && std::strcmp(tag, "alarm") == 0) endAlarm();
    return 0;
}

// --- Export files ----------------------------------------------------------------------------

void CDS_EXPORT_addXMLNameToScadaXmlFile(const char *name) {
    if (!exportOn(name)) return;
    char entry[CDS_NAME_SIZE + 8];
    std::snprintf(entry, sizeof entry, "%s", name);
    size_t n = std::strlen(entry);
    if (n >= 8 && strcasecmp(entry + n - 4, ".zip") == 0) {
        entry[n - 8] = '.';
        entry[n - 4] = '\0';
        n -= 4;
    }
    if (n < 4 || strcasecmp(entry + n - 4, ".xml") != 0) return;
    for (HC_Cell *cell = myCodesys->viewNames.head; cell != nullptr; cell = cell->next)
        if (strcasecmp(static_cast<const char *>(cell->data), entry) == 0) return;
    char *copy = CDS_copy2(entry);
    if (copy == nullptr || CDS_listAdd2(&myCodesys->viewNames, copy) == 0) return;
    const char *host = getHostName();
    const char *base = VM_GetDocumentBase();
    std::string text = "#!-- Codesys XML View List for Travenix SCADA\n#!-- FormatVersion=1\n";
    text += std::string("#!-- XMLViewOrigin='http://") + (host != nullptr ? host : "") + "/" + (base != nullptr ? base : "") + "'\n";
    text += "#!-- Start XML View List\n";
    for (HC_Cell *cell = myCodesys->viewNames.head; cell != nullptr; cell = cell->next) {
        text += static_cast<const char *>(cell->data);
        text += '\n';
    }
    if (writeWhole("CDSviews.cxvl", text)) myCodesys->viewListStarted = 1;
}

void CDS_EXPORT_appendToTCRList(const char *symbol, const char *formattedName, const char *parameterText,
                                int arrayIndex) {
    if (!exportOn(symbol)) return;
    // The symbol as its record holds it: no leading point, no blanks.
    char name[CDS_NAME_SIZE];
    if (!exportableName(symbol, name, sizeof name)) return;
    CDS_removeLeadingPoint(name);
    str_removeBlank(name);
    (void)formattedName;
    const char *tcr = parameterText != nullptr && parameterText[0] != '\0' ? parameterText : " ; ; ; ";
    std::string line = name;
    line += ';';
    line += name;
    if (arrayIndex >= 0) {
        line += '|';
        line += std::to_string(arrayIndex);
    }
    line += ';';
    line += tcr;
    line += "; ; ; ; ; ;";
    for (char &c : line)
        if (c == '\r' || c == '\n') c = ' ';
    line += '\n';
    const bool fresh = myCodesys->tcrListStarted == 0;
    // The converter hands a variable over each time it meets it; the file
    // lists it once.
    if (fresh) g_tcrNames.clear();
    if (!g_tcrNames.insert(name).second) return;
    FILE *file = LV_exportFileOpen("webvisu.tcr", fresh ? "w" : "a");
    if (file == nullptr) {
        // Not listed: a later entry tries again.
        g_tcrNames.erase(name);
        reportFailure("webvisu.tcr");
        return;
    }
    static const char kHeader[] = "#!-- PPO FILE GENERATED FROM CoDeSys Lumivex\n";
    if (fresh) LV_exportFileWrite(file, kHeader, static_cast<int>(sizeof kHeader - 1));
    LV_exportFileWrite(file, line.data(), static_cast<int>(line.size()));
    LV_exportFileClose(file);
    myCodesys->tcrListStarted = 1;
}

void CDS_EXPORT_appendToTRDCfg(const char *variable) {
    if (!exportOn(variable)) return;
    char name[CDS_NAME_SIZE];
    if (!exportableName(variable, name, sizeof name)) return;
    char *copy = CDS_copy2(name);
    if (copy == nullptr || CDS_listAdd2(&myCodesys->trendRowNames, copy) == 0) return;
    myCodesys->trendRows = static_cast<int32_t>(myCodesys->trendRowNames.count) + 1;
    myCodesys->trendRowsPending = 1;
}

void CDS_EXPORT_flushTrendConfig(void) {
    if (myCodesys == nullptr || myCodesys->trendRowsPending == 0 || Pevrix.export_en == 0) return;
    myCodesys->trendRowsPending = 0;
    writeWhole("TrdCfg.csv", rowsText(myCodesys->trendRowNames, kTrendHeader, "%d;0;0;1.0;10;%.250s\n"));
}

void CDS_EXPORT_appendALRTxt(int raHandle) {
    if (Pevrix.export_en == 0 || raHandle < 1) return;
    FILE *file = LV_exportFileOpen("AlrTxt.csv", "r");
    if (file == nullptr) return;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) RA_fileWrite(block, 1, static_cast<int>(n), raHandle);
    LV_exportFileClose(file);
}
