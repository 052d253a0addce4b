// The settings file as the server writes it with every default but the
// port, the debug level and the console output.
#pragma once

#include <string>

// Builds the complete text of a settings file, so that tests can compare it with the written one
// byte for byte. The rows stand in the order of the file, with the default values as text, and the
// three arguments fill the values that a test's command line or input changes. A new or moved
// setting therefore has to change at the same place here.
inline std::string expectedSettingsFile(int port, int debugLevel, int consoleOutput) {
    const std::string rows[][2] = {
        {"version", "114"},
        {"default_page", "index.html"},
        {"www_root", "HMI"},
        {"www_root_alt", ""},
        {"log_file", "VarnWebServ_log.txt"},
        {"debug_level", std::to_string(debugLevel)},
        {"httpd_port", std::to_string(port)},
        {"cgidrv_forceilr", "0"},
        {"utf8_enable", "1"},
        {"boot_delay_sec", "0"},
        {"console_output", std::to_string(consoleOutput)},
        {"alarm_logger_enable", "1"},
        {"alarm_logger_path", ""},
        {"alarm_history_size", "1000"},
        {"alarm_write_disk_ppo", ""},
        {"alarm_event_write_mode", "0"},
        {"alarm_copy_enable", "1"},
        {"trend_logger_enable", "1"},
        {"trend_logger_path", ""},
        {"trend_array_size", "250"},
        {"dynamicPPOFile_enable", "1"},
        {"ppo_no_access_max_s", "30"},
        {"ppo_no_access_remove_mode", "0"},
        {"varnFileStoredPPO_enable", "1"},
        {"basic_enable", "1"},
        {"mem_ramdisk_kb", "0"},
        {"keep_alive", "1"},
        {"last_modified_en", "3"},
        {"cache_control_max_age", "0"},
        {"soc_contimeo_ms", "10000"},
        {"soc_rcvtimeo_ms", "10000"},
        {"soc_sndtimeo_ms", "10000"},
        {"field_download_allow_flag", "0"},
        {"field_download_path", ""},
        {"ftp_client_allow_flag", "0"},
        {"audit_trail_server", ""},
        {"userdll_enable", "1"},
        {"webeditorlvlib_enable", "1"},
    };
    std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
                       "<VarnWebServ>\r\n"
                       "  <!--Configuration file of the SCADA-Ostrel-->\r\n";
    // Values go in unescaped, so none may contain "&" or "<", which the server writes as entities.
    // An empty value gives an open and a close tag, not a self-closing one.
    for (const auto &row : rows) file += "  <" + row[0] + ">" + row[1] + "</" + row[0] + ">\r\n";
    return file + "</VarnWebServ>\r\n";
}
