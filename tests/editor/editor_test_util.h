// Helpers of the editor library's tests: the default settings file, and (for
// the unit tests that link the library's static library) an in-memory RAM
// disk behind a callback record, a clock the tests drive, and a working
// folder of their own.
#pragma once

#include "common/lvwebeditor_api.h"
#include "server/server_test_util.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace lvltest {

// lvwebeditor.xml as the library writes it with every default: 71 lines.
inline const std::string kDefaultSettings =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<Pevrix>\n"
    "\t<!--Configuration file of the DORer_OvuDerari-->\n"
    "\t<version>140</version>\n"
    "\t<start_page>txdefault/webeditor/InteriorProject.html</start_page>\n"
    "\t<log_file>lvwebeditor_log.txt</log_file>\n"
    "\t<proxy_host></proxy_host>\n\t<proxy_port>8080</proxy_port>\n"
    "\t<tesk_user></tesk_user>\n\t<tesk_pass></tesk_pass>\n"
    "\t<prompt_url>0</prompt_url>\n\t<full_redraw>1</full_redraw>\n\t<debug_level>0</debug_level>\n"
    "\t<kiosk>0</kiosk>\n\t<keep_alive>1</keep_alive>\n\t<httpd_enabled>0</httpd_enabled>\n"
    "\t<httpd_port>80</httpd_port>\n\t<sip>1</sip>\n\t<img_mem_max>4194304</img_mem_max>\n"
    "\t<temp_dir>/tmp/</temp_dir>\n"
    "\t<warn_btn>1;30;!;1,1,35,35;255,128,64;0,0,0;</warn_btn>\n"
    "\t<remote_mode>0</remote_mode>\n\t<vad_cache>1</vad_cache>\n"
    "\t<loading_msg>0;0;Loading...;0,0,0,0;0,0,0;0,0,0;</loading_msg>\n"
    "\t<show_selection>0</show_selection>\n\t<config_page></config_page>\n\t<config_file></config_file>\n"
    "\t<httpd_debug_level>0</httpd_debug_level>\n\t<boot_delay_sec>0</boot_delay_sec>\n"
    "\t<set_width>0</set_width>\n\t<set_height>0</set_height>\n"
    "\t<inactivity_to_sec>0</inactivity_to_sec>\n\t<inactivity_pts_ms>0</inactivity_pts_ms>\n"
    "\t<tmz_en>0</tmz_en>\n\t<mem_ramdisk_kb>4096</mem_ramdisk_kb>\n"
    "\t<mem_heap1_kb>4096</mem_heap1_kb>\n\t<mem_heap2_kb>4096</mem_heap2_kb>\n"
    "\t<mem_heap3_kb>4096</mem_heap3_kb>\n\t<mem_heap4_kb>4096</mem_heap4_kb>\n"
    "\t<mem_lrheap_kb>2048</mem_lrheap_kb>\n\t<mfc_http_en>0</mfc_http_en>\n"
    "\t<mfc_http_cache>0</mfc_http_cache>\n\t<http_version>1</http_version>\n"
    "\t<shift_hotkeys_en>0</shift_hotkeys_en>\n\t<perco_file>lvwebeditorCo.xml</perco_file>\n"
    "\t<storage_path>/tmp/</storage_path>\n\t<built_in_dialog>0</built_in_dialog>\n"
    "\t<scale_factor>0</scale_factor>\n\t<export_en>0</export_en>\n\t<export_path>/tmp/</export_path>\n"
    "\t<check_for_update>0</check_for_update>\n\t<cookie></cookie>\n"
    "\t<soc_contimeo_ms>0</soc_contimeo_ms>\n\t<soc_rcvtimeo_ms>0</soc_rcvtimeo_ms>\n"
    "\t<soc_sndtimeo_ms>0</soc_sndtimeo_ms>\n\t<view_alignment>4</view_alignment>\n"
    "\t<view_orientation>0</view_orientation>\n\t<proxy_user></proxy_user>\n\t<proxy_pass></proxy_pass>\n"
    "\t<http_user></http_user>\n\t<http_pass></http_pass>\n"
    "\t<webeditor_installrelpath>HMI/txdefault/webeditor</webeditor_installrelpath>\n"
    "\t<webeditor_workingrelpath>HMI/txdefault/webeditor/working</webeditor_workingrelpath>\n"
    "\t<webeditor_deployrelpath>HMI/webeditordeploy</webeditor_deployrelpath>\n"
    "\t<webeditor_installrelwebpath>txdefault/webeditor</webeditor_installrelwebpath>\n"
    "\t<webeditor_workingrelwebpath>txdefault/webeditor/working</webeditor_workingrelwebpath>\n"
    "\t<webeditor_deployrelwebpath>webeditordeploy</webeditor_deployrelwebpath>\n"
    "\t<bg_color></bg_color>\n\t<optimize_first_redraw>1</optimize_first_redraw>\n"
    "\t<return_to_config_page_sec>5</return_to_config_page_sec>\n"
    "</Pevrix>\n";

// The default file with the text between the tags of each named element
// replaced.
inline std::string settingsWith(const std::vector<std::pair<std::string, std::string>> &values) {
    std::string text = kDefaultSettings;
    for (const auto &[name, value] : values) {
        const std::string open = "<" + name + ">";
        const size_t from = text.find(open);
        const size_t to = text.find("</" + name + ">");
        if (from == std::string::npos || to == std::string::npos) return "no element " + name;
        text.replace(from + open.size(), to - from - open.size(), value);
    }
    return text;
}

// Bytes as lower-case hexadecimal digits, two a byte.
inline std::string hexOf(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// --- For the unit tests (editor_test_util.cpp) ----------------------------------------

// An in-memory RAM disk with the server's handle numbers (32..63) and
// failure codes, behind a callback record; every call is recorded.
webEditorDllInitInfo fakeRecord(int port = 8081);
void fakeRamDiskReset();
// The bytes all files together may hold; a write beyond takes what fits.
// The reset lifts the limit.
void fakeSetCapacity(size_t bytes);
// A file of the server's HMI folder: a read open of its name, while the RAM
// disk holds none, answers a handle of 1..31 as the server does.
void fakeSetHmiFile(const std::string &name, const std::string &content);
std::vector<std::string> fakeCalls(); // "open name mode = h", "write 256 = 256", ...
// The library's HTTP client as a test begins: cleared settings (keep-alive,
// HTTP/1.1, UTF-8 requests), the in-memory RAM disk, every client socket
// closed, no cookies, local modes and time-outs of 2-3 s.
void httpClientReset();
// Benchmarks: the median of the times, and the ms since a start.
double medianOf(std::vector<double> times);
double msSince(std::chrono::steady_clock::time_point start);
void fakeSetFile(const std::string &name, const std::string &content);
bool fakeHasFile(const std::string &name);
// The RAM disk's entries and the bytes they hold.
size_t fakeFileCount();
size_t fakeBytes();
std::string fakeFile(const std::string &name);

// A clock that moves only when told, or when the library sleeps (each sleep
// advances it by its length at once). Installed through the library's time
// seam while it exists.
class FakeClock {
  public:
    explicit FakeClock(time_t wallTime = 1741064767); // 2025-03-04 05:06:07 UTC
    ~FakeClock();
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;
    static void advanceMs(uint64_t ms);
    static std::vector<uint32_t> sleeps();
};

// Runs the test body in a working folder of its own, given back at the end.
class InFolder {
  public:
    InFolder();
    ~InFolder();
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;
    const std::string &path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }

  private:
    srvtest::TempDir dir_;
    std::string old_;
};

} // namespace lvltest
