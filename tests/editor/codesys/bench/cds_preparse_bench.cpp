// The CODESYS import's timings (bench/cds_preparse.sh runs it): the
// pre-parse of a page of about 2 MB (5,000 elements, 500 groups, 300
// variables) from the RAM disk behind the callback record, and the language
// CSV files of 4 languages x 2,000 texts. Median of the runs, in ms.
#include "common/lvwebeditor_api.h"
#include "editor/base/main.h"
#include "editor/base/mutil.h"
#include "editor/codesys/codesys.h"
#include "editor/codesys/codesys_group.h"
#include "editor/codesys/codesys_model.h"
#include "editor/codesys/codesyscsvwriter.h"
#include "editor/editor_test_util.h"
#include "editor/runtime/container.h"
#include "editor/runtime/tcrif.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds a page and a language file as strings once, then times two separate steps on them in
// every run: the pre-parse with its enum and group lists, and the generation of the CSV files.
// Each run clears the conversion state, sets up heaps 2 and 3 and allocates the global text
// buffers again before it parses. After each step the result is checked against the amounts the
// builders put in, and a mismatch ends the program with 1 before any time is printed.
std::string pageXml() {
    std::string xml = "<?xml version=\"1.0\"?>\n<visualisation>\n";
    // The padding makes up most of the page: 5,000 elements x 300 characters are 1.5 MB of it.
    const std::string padding(300, 'p');
    int variables = 0;
    for (int g = 0; g < 500; ++g) {
        xml += "<element type=\"group\"><rect>" + std::to_string(g) + ",10,200,300</rect><center>100,150</center>\n";
        for (int e = 0; e < 10; ++e) {
            xml += "<element type=\"simple\"><rect>0,0," + std::to_string(100 + e) + ",50</rect><text-display>" +
                   padding + "</text-display>";
            // g * 10 + e numbers the elements through all groups, and every 17th from 0 on gets a
            // variable. Element 17 (g = 1, e = 7) declares PLC_PRG.v1, the second one.
            if ((g * 10 + e) % 17 == 0 && variables < 300)
                xml += "<variable name=\"PLC_PRG.v" + std::to_string(variables++) + "\">0,0,2,1,0: off,1: on</variable>";
            xml += "</element>\n";
        }
        xml += "</element>\n";
    }
    return xml + "</visualisation>\n";
}

std::string languageXml() {
    std::string xml = "<?xml version=\"1.0\"?>\n<dynamic-text><text-list>\n";
    for (int t = 0; t < 2000; ++t) {
        const std::string id = std::to_string(t);
        // One id carries the text in four languages, and each language is a tag of its own. The
        // checks in main depend on these tags: they expect 4 languages and a file italiano.csv.
        xml += "<text prefix=\"vis\" id=\"" + id + "\"><english>Text number " + id + "</english><deutsch>Text Nummer " + id +
               "</deutsch><francais>Texte " + id + "</francais><italiano>Testo " + id + "</italiano></text>\n";
    }
    return xml + "</text-list></dynamic-text>\n";
}

// The buffers come from heap 3, which main sets up again in each run. Pointers from the run before
// must not be used after that, so this has to follow MU_init3 and precede the parse.
void openBuffers() {
    p_elementType = static_cast<char *>(MU_alloc3(20));
    p_actualReferenceName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_variableName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_ExpressionName = static_cast<char *>(MU_alloc3(CDS_NAME_SIZE));
    p_CurrentContent = static_cast<char *>(MU_alloc3(CDS_CONTENT_SIZE));
    CDS_initTagName();
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    webEditorDllInitInfo record = lvltest::fakeRecord();
    LVL_InitWebEditorCallBack(&record);
    Pevrix.codesysMode = 2;
    Pevrix.mem_heap3_kb = 16384;
    const std::string page = pageXml();
    lvltest::fakeSetFile("bench.xml", page);
    const std::string languages = languageXml();
    std::vector<double> preparse, csv;
    for (int r = 0; r < runs; ++r) {
        CDS_clearAll(); // its state lies in heap 2
        MU_init2();
        MU_init3();
        HT_resetContainers();
        TCR_reset();
        CDS_initCodesysStruct();
        openBuffers();
        auto start = std::chrono::steady_clock::now();
        CDS_initEnumList();
        CDSGROUP_initGroupList();
        CDS_ParseXML("bench.xml", 3);
        // Finishing the group list counts as part of the pre-parse, so it stands before the time
        // is taken.
        CDSGROUP_finishGroupList();
        preparse.push_back(lvltest::msSince(start));
        // 500 is the outer loop's count in pageXml; the two change together, as do the amounts
        // spelled out in the printed line.
        if (GroupList.count != 500) {
            std::fprintf(stderr, "pre-parse found %u groups\n", GroupList.count);
            return 1;
        }
        lvltest::fakeSetFile("lang.xml", languages);
        CODESYSCSV_addLanguageFile("lang.xml", 100);
        // The clock starts anew after the language file is added, so this time covers the
        // generation alone.
        start = std::chrono::steady_clock::now();
        CODESYSCSV_GenerateCSVFilesIfNeeded();
        csv.push_back(lvltest::msSince(start));
        // The size is a lower bound of 20 bytes for each of the 2,000 texts, 40,000 in all, which
        // catches an empty or cut file.
        if (CODESYSCSV_getNrOfLanguages() != 4 || lvltest::fakeFile("italiano.csv").size() < 2000 * 20) {
            std::fprintf(stderr, "language files not written\n");
            return 1;
        }
    }
    std::printf("pre-parse of a page of %zu bytes (5000 elements, 500 groups, 300 variables): %.1f ms (target 300 ms)\n",
                page.size(), lvltest::medianOf(preparse));
    std::printf("4 languages x 2000 texts into CSV files: %.1f ms (target 200 ms)\n", lvltest::medianOf(csv));
    CDS_clearAll();
    return 0;
}
