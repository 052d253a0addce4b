/*
 * Turns the open project's configuration and tag lists into the files its runtime needs: the
 * variable list, the driver table, the applet page and the SVG of a view. buildCurrentView runs
 * the chain for one page: message box first, then the view, the page, the driver table, the saved
 * configuration and the archive. Generated text is put together in memory; the variable list and
 * the applet page go to the RAM disk and are copied from there to the working folder, while the
 * driver table is written straight into the working folder. Shared input is
 * currentWebEditorPrjCfg, the project list and the folder names in Pevrix.
 */
#include "editor/webeditor/webeditor_deliverables.h"

#include "common/services.h"
#include "common/stringcmp.h"
#include "editor/base/logger.h"
#include "editor/base/lvfiles.h"
#include "editor/base/lvsystem.h"
#include "editor/base/main.h"
#include "editor/base/ramdisk.h"
#include "editor/runtime/viewmanager.h"
#include "editor/webeditor/html5_svg.h"
#include "editor/webeditor/html5_view.h"
#include "editor/webeditor/webeditor_dataserv.h"
#include "editor/webeditor/webeditor_prjcmds.h"
#include "editor/webeditor/webeditor_vm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Counts the terminating zero, so a path may have 259 characters.
constexpr int kPathSize = 260;

// The index is -1 without a project. Code that reads webEditorPrjList[currentPrjIndex] relies on
// this test having passed first.
bool projectOpen(void) { return currentPrjIndex >= 0 && currentPrjIndex < numberOfProjects; }

// Strictly above: debugAbove(1) holds from level 2 on.
bool debugAbove(int level) { return Pevrix.debug_level > level; }

// folder/name when it fits a path buffer.
bool joined(std::string *out, const char *folder, const char *name) {
    *out = std::string(folder) + (folder[0] != '\0' ? "/" : "") + name;
    // The path is filled in even when the answer is false, so a caller can still print it in its
    // error line. An empty folder gives the bare name without a leading slash.
    return out->size() < static_cast<size_t>(kPathSize);
}

// The whole text into a RAM-disk file; false when it did not open or took
// less than all of it (the half file is removed then).
bool writeRamDiskFile(const std::string &name, const std::string &text, const char *openError) {
    const int handle = RA_fileOpen(name.c_str(), "w");
    // openError must hold exactly one %s, which receives the file name.
    if (handle < 0) {
        DS_commandFailed(openError, name.c_str());
        return false;
    }
    // An empty text skips the write; 0 written then equals the size 0, and the empty file counts
    // as a success.
    const int written = text.empty() ? 0 : RA_fileWrite(text.data(), 1, static_cast<int>(text.size()), handle);
    RA_fileClose(handle);
    if (written != static_cast<int>(text.size())) {
        DS_commandFailed("RAM disk took only part of [%s], removed \n", name.c_str());
        RA_fileDelete(name.c_str());
        return false;
    }
    return true;
}

// A text of the driver configuration stays one field of one line.
std::string csvField(const char *text) {
    // CR and LF become one blank each, so a CR LF pair leaves two. Semicolons stay; holdsSemicolon
    // has to sort those out before a row is built.
    std::string out(text);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Looks at the same clamped number of parameters that generateScadaCfgFile writes, so a ';' left
// in a slot beyond nrOfParams does not keep the driver out.
bool holdsSemicolon(const WebEditorDriverCfg &driver) {
    if (std::strchr(driver.name, ';') != nullptr) return true;
    const int count = std::clamp(driver.nrOfParams, 0, MAX_NR_OF_DRVPARAM);
    for (int i = 0; i < count; ++i)
        if (std::strchr(driver.params[i], ';') != nullptr) return true;
    return false;
}

// The format must take one int. With "%i" the longest result is "-2147483648", 11 characters, well
// inside the buffer.
std::string printed(const char *format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The value goes between the quotes as it is: project and file names have to pass through
// escaped() before they get here.
std::string param(const char *name, const std::string &value) {
    return "<PARAM NAME=\"" + std::string(name) + "\"   VALUE=\"" + value + "\">\n";
}

std::string escaped(const char *text) { return SVGE_xmlEscape(text); }

// Clamping keeps each part at two digits, so six digits and the terminator fit the 8 bytes: 255,
// 128, 0 gives "ff8000", and 300 counts as 255.
std::string hexColour(int red, int green, int blue) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", std::clamp(red, 0, 255), std::clamp(green, 0, 255),
                  std::clamp(blue, 0, 255));
    return text;
}

// Indexes the project list without a test of its own; generateHTML calls it after projectOpen().
// The result is the page before the HTML5 conversion.
std::string appletPage(void) {
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    const std::string project = escaped(webEditorPrjList[currentPrjIndex].name);
    // The count comes from the configuration, so it is held to the size of files[] before the
    // loops and the main page use it.
    const int views = std::clamp(cfg.nrOfFiles, 0, WEBEDITOR_MAX_FILES);
    char now[SYS_TIME_TEXT_SIZE] = "";
    getSystemDateAndTimeAsString(now);

    std::string page = "<!-- HTML FILE GENERATED FROM GENERATED from TravenixDORer_OvuDerari on " + std::string(now) +
                       " -->\n";
    page += "<HTML>\n<HEAD>\n\t<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html;CHARSET=iso-8859-1\">\n"
            "\t<META NAME=\"GENERATOR\" CONTENT=\"Ostrel Travenix TM\">\n";
    page += "\t<TITLE>" + project + "</TITLE>\n";
    page += "</HEAD>\n<BODY bgcolor=\"#" + hexColour(cfg.bgRed, cfg.bgGreen, cfg.bgBlue) + "\">\n<p>\n";
    page += "<APPLET ARCHIVE=\"Halvek6_30_04.jar\" CODE=\"Halvek6_30_04.class\" ALIGN=\"BOTTOM\" WIDTH=\"" +
            printed("%i", cfg.prjw) + "\" HEIGHT=\"" + printed("%i", cfg.prjh) + "\">\n";
    page += param("java_arguments", "-Xms256m -Xmx512m");
    page += param("AppletName", project);
    page += param("ProjectName", project);
    page += param("Period", printed("%i", cfg.period));
    page += param("FirstFileIndex", "0");
    // A zero-based index: five views give 4, while no view and one view both give 0.
    page += param("LastFileIndex", printed("%i", views < 2 ? 0 : views - 1));
    static const char *const kFixed[][2] = {{"Main", "0"}, {"OrderPerView", "on"}, {"debug", "off"},
                                            {"KorvidHTMLVersion", "17"}};
    for (const auto &row : kFixed) page += param(row[0], row[1]);
    // A project without pages names "view1.vad", the page a new project starts with.
    page += param("MainVADName", views > 0 ? escaped(cfg.files[0]) : std::string("view1.vad"));
    // project is already escaped here. The ".tcr" name is the one generateTCR writes.
    page += param("InitCoVADName", project + ".itq");
    page += param("InitPPOASCIIName", project + ".tcr");
    static const char *const kRest[][2] = {{"HALVEKHTMLTAGSFILEName", "lang1.csv"},
                                           {"StaticHTMLTagsFileName", ""},
                                           {"MessageBox", "MsgBox.vad"},
                                           {"SOAPIF", "off"},
                                           {"encodeSpecialChar", "on"},
                                           {"RUNTIMEACTIONMODE", "CONSUMED ACTION"},
                                           {"BrowsingMode", "DEFAULT"},
                                           {"MirrorPPOName", "mirror"},
                                           {"LoadingMode", "Standard Load"},
                                           {"LANG_SYMB", "EN"},
                                           {"DEC_SYMB", "."},
                                           {"PM_AM", "0"},
                                           {"CGIFAILNBR_UNTILWARN", "1"},
                                           {"WARNDISPLAYTIME_UNTILCLEARMSGBOX", "0"},
                                           {"TEQDISPLAYFACTOR", "1.0"},
                                           {"HALVEK_FONT_FACTOR", "1.0"},
                                           {"GENERATE_TIMESTAMP", "0"},
                                           {"Day_NightColorMapFileName", ""},
                                           {"InitPhaseMessagesLevel", "1"},
                                           {"initPhaseMessagesLevelImageDisplayName", ""},
                                           {"ImagesPreloadList", ""},
                                           {"EncodingPPO", ""},
                                           {"CGI_RELATIVTOROOT", ""},
                                           {"SVGViewExtension", "svg"},
                                           {"ZoomMode", "No Auto Zoom"}};
    for (const auto &row : kRest) page += param(row[0], row[1]);
    page += "<!-- START VAD FILES LIST -->\n";
    // Numbered from 0 to agree with FirstFileIndex and LastFileIndex: three views give VAD0NAME to
    // VAD2NAME.
    for (int i = 0; i < views; ++i)
        page += "<PARAM NAME=\"VAD" + printed("%i", i) + "NAME\"   VALUE=\"" + escaped(cfg.files[i]) + "\">\n";
    page += "<!-- END VAD FILES LIST -->\n<!-- START HTML FILES LIST -->\n";
    page += "<!-- HTML_0 = \"" + escaped(webeditorGenerateHtmlFileName) + "\" -->\n";
    page += "<!-- END HTML FILES LIST -->\n<!-- START LANGUAGE FILES LIST -->\n";
    for (int n = 1; n <= 4; ++n) page += "<!-- LANG_" + printed("%i", n) + " =\"lang" + printed("%i", n) + ".csv\">\n";
    page += "<!-- END LANGUAGE FILES LIST -->\n<!-- START OTHER RESOURCE FILES LIST -->\n";
    const int images = std::clamp(nrOfGraphicFiles, 0, WEBEDITOR_MAX_GRAPHIC_FILES);
    for (int i = 0; i < images; ++i)
        page += "<!-- PRJ_" + printed("%i", i) + " =\"" + escaped(graphicFileList[i]) + "\">\n";
    page += "<!-- END OTHER RESOURCE FILES LIST -->\n";
    page += "</APPLET>\n</p>\n</BODY>\n</HTML>\n";
    return page;
}

// The working file back into the RAM-disk file of the same bytes.
void copyWorkingFileToRamDisk(const std::string &working, const std::string &ramDiskName) {
    FILE *file = APP_FOPEN(working.c_str(), "rb");
    if (file == nullptr) {
        DS_commandFailed("generateHTML ERROR can't read [%s] \n", working.c_str());
        return;
    }
    // Binary mode and a length-counted string carry the bytes over unchanged, zero bytes included.
    std::string text;
    char block[1024];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    std::fclose(file);
    writeRamDiskFile(ramDiskName, text, "generateHTML ERROR can't open html file [%s] \n");
}

} // namespace

// Replaces whatever follows the last dot: "view1.vad" gives "view1_vad.svg" and "a.b.vad" gives
// "a.b_vad.svg". A null view, a name without a dot or a result that does not fit answers false
// with out empty.
bool DS_svgNameOf(const char *view, char *out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    const char *dot = view != nullptr ? std::strrchr(view, '.') : nullptr;
    if (dot == nullptr) return false;
    const std::string name = std::string(view, dot) + "_vad.svg";
    if (name.size() >= size) return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// Finds the folder that web is relative to, by taking "/" and web off the end of working and
// putting the application folder in front. With working "a/b/web" and web "web" the lengths are 7
// and 3, the character at index 3 is the slash, and "a/b" remains.
bool DS_webRootOf(const char *working, const char *web, char *out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (working == nullptr || web == nullptr || web[0] == '\0') return false;
    const size_t whole = std::strlen(working);
    const size_t tail = std::strlen(web);
    // The length test must come first: it leaves room for the slash and one character before it,
    // and keeps the unsigned subtractions from wrapping. The slash test refuses "myweb" for "web",
    // where only the letters match.
    if (whole < tail + 2 || std::strcmp(working + whole - tail, web) != 0 || working[whole - tail - 1] != '/')
        return false;
    const std::string root = std::string(APP_GetAppDir()) + std::string(working, whole - tail - 1);
    if (root.size() >= size) return false;
    std::memcpy(out, root.c_str(), root.size() + 1);
    return true;
}

// Writes the project's variable list from the PPO tags, replacing the template copy that
// webeditor_updatePrjTcrNItqFiles may have supplied. buildCurrentView makes no direct call to it.
void generateTCR(void) {
    if (!projectOpen()) return;
    const std::string file = std::string(webEditorPrjList[currentPrjIndex].name) + ".tcr";
    std::string ramDiskName;
    if (!joined(&ramDiskName, Pevrix.webeditor_workingrelwebpath, file.c_str())) {
        DS_commandFailed("generateTCR ERROR can't open tcr file [%s] \n", file.c_str());
        return;
    }
    // The count line tells the reader how many lines follow: only lines
    // that stay one record are written and counted.
    std::string lines;
    int written = 0;
    const int tags = std::clamp(nrOfPPOTags, 0, WEBEDITOR_MAX_PPO_TAGS);
    for (int i = 0; i < tags; ++i) {
        const char *name = ppoList[i].name;
        if (name[0] == '\0' || std::strpbrk(name, ";\r\n") != nullptr) continue;
        // A name already starting with "WREL." is its own address; another gets the driver prefix
        // in front. With the prefix "X." the tag "I5" gives a line beginning "I5;X.I5;".
        const std::string address = prefixcmp("WREL.", name) ? name : std::string(tcrDriverPrefix) + name;
        lines += std::string(name) + ";" + address + "; ; ; ; ; ; ; ; ; ;\n";
        ++written;
    }
    const std::string text = "#!-- PPO FILE GENERATED FROM Ostrel  Travenix Web-KVANT\n"
                             "#!-- Travenix PPO CSV File version 5 since Jan 2016 utf8 support in editor and server "
                             "and clients\n"
                             "#!-- Start PPO INIT File\n"
                             "#!-- VERSION = 5\n"
                             "#!-- TYPE = 1\n"
                             "#!-- TS = 0\n"
                             "#!-- N = " +
                             printed("%i", written) + "\n" + lines;
    // Leaving here keeps the previous working file, since the copy below is what replaces it.
    if (!writeRamDiskFile(ramDiskName, text, "generateTCR ERROR can't open tcr file [%s] \n")) return;
    copyFileToWebEditorWorkingFileHD(ramDiskName.c_str(), file.c_str());
}

// The answer is 0 on every path; a failure shows through DS_commandFailed alone. It needs no open
// project, as it reads nothing but the configuration record.
int generateScadaCfgFile(void) {
    if (debugAbove(1)) log_append(0, "WebEditor generateScadaCfgFile ... \n", "");
    std::string path;
    if (!joined(&path, Pevrix.webeditor_workingrelpath, "VarnCfg.csv")) {
        DS_commandFailed("generateScadaCfgFile ERROR can't open file [%s] \n", path.c_str());
        return 0;
    }
    const WebEditorScadaCfg &scada = currentWebEditorPrjCfg.scada;
    // Without a server configuration an earlier VarnCfg.csv must not stay behind. The stat, which
    // needs the full path, avoids trying to remove a file that is not there.
    if (scada.fileName[0] == '\0') {
        char full[kPathSize];
        struct stat info;
        if (APP_composePath(full, path.c_str()) != 0 && stat(full, &info) == 0) APP_FREMOVE(path.c_str());
        return 0;
    }
    // Rows are gathered before the header because the driver count, known after the loop, stands
    // in front of them.
    std::string drivers;
    int count = 0;
    const int configured = std::clamp(scada.nrOfDrivers, 0, SCADA_MAX_NR_OF_DRV);
    for (int d = 0; d < configured; ++d) {
        const WebEditorDriverCfg &driver = scada.drivers[d];
        // The server's reader splits at ';': such a driver would shift
        // every field after it.
        if (holdsSemicolon(driver)) {
            // The remaining drivers are still written, and count leaves this one out, so it
            // matches the rows that follow. csvField keeps the log entry on one line.
            err_append(0, "generateScadaCfgFile driver left out [%s]\n", csvField(driver.name).c_str());
            continue;
        }
        const int params = std::clamp(driver.nrOfParams, 0, MAX_NR_OF_DRVPARAM);
        // Type comes before version, unlike in the record. A driver "drv" of type 2, version 1,
        // with parameters "a" and "b" gives "drv;2;1;2;a;b;". The number written is the clamped
        // one, so it agrees with the fields after it.
        drivers += csvField(driver.name) + ";" + printed("%i", driver.type) + ";" + printed("%i", driver.version) +
                   ";" + printed("%i", params) + ";";
        for (int p = 0; p < params; ++p) drivers += csvField(driver.params[p]) + ";";
        drivers += "\n";
        ++count;
    }
    const std::string text = "VARNDRIVERSCFG\n1\n" + printed("%i", scada.logger_period_10ms) + "\n" +
                             printed("%i", count) + "\n" + drivers;
    FILE *file = APP_openReplacement(path.c_str());
    if (file == nullptr) {
        DS_commandFailed("generateScadaCfgFile ERROR can't open file [%s] \n", path.c_str());
        return 0;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    if (APP_commitReplacement(file, path.c_str()) == 0)
        DS_commandFailed("generateScadaCfgFile ERROR can't write file [%s] \n", path.c_str());
    return 0;
}

// The page passes through four steps: written to the RAM disk, copied to the working folder,
// converted to HTML5 there, and copied back so that both places hold the same bytes. Nothing
// happens without an open project or a page name.
void generateHTML(void) {
    if (!projectOpen() || webeditorGenerateHtmlFileName[0] == '\0') return;
    std::string ramDiskName;
    std::string working;
    if (!joined(&ramDiskName, Pevrix.webeditor_workingrelwebpath, webeditorGenerateHtmlFileName) ||
        !joined(&working, Pevrix.webeditor_workingrelpath, webeditorGenerateHtmlFileName)) {
        DS_commandFailed("generateHTML ERROR can't open html file [%s] \n", webeditorGenerateHtmlFileName);
        return;
    }
    if (!writeRamDiskFile(ramDiskName, appletPage(), "generateHTML ERROR can't open html file [%s] \n")) return;
    copyFileToWebEditorWorkingFileHD(ramDiskName.c_str(), webeditorGenerateHtmlFileName);

    char root[kPathSize];
    // root followed by ramDiskName names the working copy made just above, which is why the
    // conversion gets these two. Without a root both places keep the unconverted page.
    if (!DS_webRootOf(Pevrix.webeditor_workingrelpath, Pevrix.webeditor_workingrelwebpath, root, sizeof root)) {
        DS_commandFailed("generateHTML ERROR web root not found [%s]\n", Pevrix.webeditor_workingrelpath);
        return;
    }
    if (SE_VM_emitCreateHTML5(root, ramDiskName.c_str()) < 0)
        DS_commandFailed("generateHTML ERROR during convert to html5 [%s] \n", ramDiskName.c_str());
    // Runs after a failed conversion too, so the RAM disk follows whatever the working file now
    // holds.
    copyWorkingFileToRamDisk(working, ramDiskName);
}

// Uses the editor's one loaded view to make the message box's SVG, so whatever was loaded is gone
// afterwards. A caller has to load its own view again, as buildCurrentView does.
void DS_buildMessageBoxView(void) {
    static const char kMessageBox[] = "MsgBox.vad";
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    // A project that lists the message box among its pages gets its SVG when that page is built as
    // the current view.
    for (int i = 0; i < cfg.nrOfFiles && i < WEBEDITOR_MAX_FILES; ++i)
        if (stringicmp(cfg.files[i], kMessageBox)) return;
    std::string path;
    if (workingFileExists(kMessageBox) == 0 || !joined(&path, Pevrix.webeditor_workingrelwebpath, kMessageBox))
        return;
    VM_dropSelectionPointers();
    VM_ClearView();
    VM_loadVadFile(path.c_str(), 1, 0);
    VM_generateHTML5(kMessageBox);
    // The literal is what DS_svgNameOf gives for "MsgBox.vad"; the two must stay in step.
    copyFileToWebEditorWorkingFileHD("MsgBox_vad.svg", "MsgBox_vad.svg");
}

// Mode 1 loads the view alone, mode 2 puts it between the generated background and foreground. The
// view is read again from its file, not taken from what the editor shows. Without a valid current
// view nothing at all is built.
void buildCurrentView(int mode) {
    const WebEditorPrjCfg &cfg = currentWebEditorPrjCfg;
    // The index is checked against the array as well as the count, because nrOfFiles itself could
    // exceed the array.
    if (cfg.currentViewIndex < 0 || cfg.currentViewIndex >= cfg.nrOfFiles ||
        cfg.currentViewIndex >= WEBEDITOR_MAX_FILES)
        return;
    // A copy of its own keeps the name the same through all the calls below, even if one of them
    // changes the configuration.
    char view[sizeof cfg.files[0]];
    safe_strncpy(view, cfg.files[cfg.currentViewIndex], sizeof view);
    // The page generated later names the project's ".tcr" and ".itq" files, so missing ones are
    // supplied first.
    webeditor_updatePrjTcrNItqFiles();
    // Before the view is loaded: the editor goes on with the view.
    if (projectOpen()) DS_buildMessageBoxView();

    VM_ClearView();
    VM_dropSelectionPointers();
    std::string path;
    const char *web = Pevrix.webeditor_workingrelwebpath;
    if (mode == 1 && joined(&path, web, view)) {
        VM_loadVadFile(path.c_str(), 1, 0);
    } else if (mode == 2) {
        // The order is background, view, foreground. The first load passes 1 as its second
        // argument and the two added to it pass 0.
        if (joined(&path, web, genBackgroundName)) VM_loadVadFile(path.c_str(), 1, 0);
        if (joined(&path, web, view)) VM_loadVadFile(path.c_str(), 0, 0);
        if (joined(&path, web, genForegroundName)) VM_loadVadFile(path.c_str(), 0, 0);
    }

    char svg[kPathSize];
    // With at most 39 characters in a view name the result fits, so this fails for a name without
    // a dot, such as "view1". The later steps still run then.
    if (DS_svgNameOf(view, svg, sizeof svg)) {
        VM_generateHTML5(view);
        // Has to run while this view is loaded: it takes the tag names from the painters of the
        // loaded page.
        VM_findAllRefs();
        // The SVG lies on the RAM disk under its bare name, without the web folder that the page
        // and the variable list use.
        copyFileToWebEditorWorkingFileHD(svg, svg);
    } else {
        DS_commandFailed("buildCurrentView() failed, due to invalid file name [%s]\n", view);
    }
    if (projectOpen()) generateHTML();
    generateScadaCfgFile();
    // The configuration is saved before the archive is written, and the archive comes last: any
    // earlier it could pack files of the previous build.
    if (projectOpen()) {
        saveProjectCfgs();
        archivePrj();
    }
}
