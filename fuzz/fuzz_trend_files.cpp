// The trend service's inputs: the first byte chooses what the rest is -
// TrdCfg.csv, trdCfg2.xml, or file 0 of trend 1 (of one or of three files)
// under a fixed configuration. The configuration is read, the headers are
// loaded, the readers answer, and a batch and a flush-all are written: no
// input may crash it, and every header it writes must be one it trusts.
// A file it did not write (a trend that stopped, or a batch that waits)
// is still the input, untrusted and left alone, so it is not judged; files
// are only ever replaced, never changed in place, except when emptied.
#include "fuzz_folder.h"
#include "server/alarmtrend/trendingMgr.h"
#include "server/core/VarnWebServ.h"
#include "server/core/dwebserv.h"
#include "server/core/ewebserver.h"
#include "server/core/ramdisk.h"
#include "server/dataserver/dataserv.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_folder;

void writeAll(const std::string &path, const uint8_t *data, size_t size) {
    fuzzfolder::writeAll(path, std::string(reinterpret_cast<const char *>(data), size));
}

uint32_t u32(const std::string &b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The input file stays open while the service runs, so that its inode
// cannot be taken by a new file: a file still on that inode was not
// replaced by the writer.
bool sameInode(int fd, const std::string &path) {
    struct stat held {};
    struct stat named {};
    return fd >= 0 && fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

void answer(int kind, int32_t nr) {
    TrendQuery q;
    std::memset(&q, 0, sizeof q);
    q.reqKind = kind;
    q.trendNr = nr;
    q.endTimestamp = q.endTS = 0xFFFFFFFFu;
    q.fnptStartGiven = 1;
    q.fnptStartS = 1000;
    q.displaySzPx = 50;
    q.displayF = 1.5f;
    char state[500];
    generateConfigNStaTrendStr(&q, state, sizeof state);
    generateLoadTrendInRamDisk(&q);
    generateConfigTrendListStrInRamDisk(&q);
    RA_fileDelete(TRD_ANSWER_FILE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        g_folder = fuzzfolder::make("varntrd");
        VARN_initSettings();
        VARN_setDebugLevel(0);
        EW_setAppPath((g_folder + "/").c_str());
        HMI_SetDir(g_folder.c_str());
        std::filesystem::create_directories(g_folder + "/KorvidAlrTrd/Config");
        DWS_createMutexes();
        // The PLC runtime's variable list goes to the working directory.
        if (chdir(g_folder.c_str()) != 0) std::abort();
        DS_Initialize();
        TM_initTrending("");
        TR_init();
        char value[256] = "7.25";
        DS_writeVal("obrix:OTF.F", value);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    const std::string config = g_folder + "/KorvidAlrTrd/Config/";
    const std::string logs = g_folder + "/KorvidAlrTrd/TrdLogs/";
    std::error_code ec;
    for (const char *name : {"TrdCfg.csv", "trdCfg2.xml"}) std::filesystem::remove(config + name, ec);
    for (const auto &e : std::filesystem::directory_iterator(logs, ec)) std::filesystem::remove_all(e.path(), ec);
    const int kind = data[0] % 4;
    int input = -1;
    if (kind == 0) {
        writeAll(config + "TrdCfg.csv", data + 1, size - 1);
    } else if (kind == 1) {
        writeAll(config + "trdCfg2.xml", data + 1, size - 1);
    } else {
        const std::string files = kind == 2 ? "1" : "3";
        const std::string csv = "TRDCFG\n2\nF\n50;1;1;\n1\n1;" + std::to_string(data[0] / 4 % 2) + ";0;1;" + files +
                                ";obrix:OTF.F\n";
        writeAll(config + "TrdCfg.csv", reinterpret_cast<const uint8_t *>(csv.data()), csv.size());
        writeAll(logs + "TrdLogTR1_0.trd", data + 1, size - 1);
        input = open((logs + "TrdLogTR1_0.trd").c_str(), O_RDONLY | O_CLOEXEC);
        if (input < 0) std::abort();
    }
    TrendingService *s = getNLockMyTrendingPtr();
    if (s == nullptr) std::abort();
    initMyTrendingPtr(0, s);
    if (TrdInitFromCfgFile(s) >= 0) s->trdReinitPending = 0;
    if (s->trdLoadedFromLogFiles == 0) updateTrendModuleWithlogFiles(s);
    TrendItem *t = TR_findTrend(s, 1);
    const uint32_t files = t != nullptr ? std::min<uint32_t>(t->trdNbrOfLogFiles, 4) : 0;
    if (t != nullptr)
        for (int i = 0; i < 80; ++i) logTrendNrVal(t, 2000 + static_cast<uint32_t>(i), 0, static_cast<float>(i));
    unLockMyTrendingPtr();
    answer(1, 1);
    answer(4, 1);
    TR_writerCycle(0);
    TR_writerCycle(1);
    answer(4, 1);
    // What the writer left must be trusted when it is read again.
    for (uint32_t i = 0; i < files; ++i) {
        const std::string path = logs + "TrdLogTR1_" + std::to_string(i) + ".trd";
        const std::string written = fuzzfolder::readAll(path);
        if (i == 0 && sameInode(input, path)) {
            const bool untouched = written.size() == size - 1 && std::memcmp(written.data(), data + 1, size - 1) == 0;
            if (!untouched && !written.empty()) std::abort();
            continue;
        }
        if (written.size() < 64 || u32(written, 0) != 4) continue;
        s = getNLockMyTrendingPtr();
        TrendLogFileHeader h;
        std::memset(&h, 0, sizeof h);
        h.nbrOfPoints = static_cast<int32_t>(u32(written, 20));
        h.endOffset = u32(written, 24);
        h.trdRingBuffFileYetFilledState = static_cast<uint8_t>(written[28]);
        const uint32_t limit = TR_fileSizeLimit(s);
        unLockMyTrendingPtr();
        if (!TR_headerIsSound(4, &h, written.size(), limit)) std::abort();
    }
    if (input >= 0) close(input);
    return 0;
}
