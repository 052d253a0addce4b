// An alarm configuration (alm_ini.xml) and alarm-table elements of page
// XML: the in-process tests and the tests through the real library build
// their pages from the same pieces.
#pragma once

#include <string>
#include <vector>

namespace cdstest {

// Puts alarm XML together by plain concatenation: configuration turns a list of alarms into a
// whole alm_ini.xml, while table wraps settings such as kFull and the joined results of column
// into one page element. Texts go in unescaped, so callers pass them as valid XML. The message and
// id are bare pointers, whose strings must outlive the alarm and must not be null. The id and ack
// together name the alarm's variable: id 1 with ack 7 gives alarmobject_1_7, the name under which
// a test declares its members.
struct Alarm {
    int priority;
    int type;
    const char *message;
    const char *id;
    int ack;
    int classId;
};

// alm_ini.xml with two classes (1 with the message flag) and the alarms.
inline std::string configuration(const std::vector<Alarm> &alarms) {
    // Only ids 1 and 2 have a class record, so an alarm with classId 99 tests a class that is not
    // found.
    std::string x = "<?xml version=\"1.0\"?>\n<alarm-ini>"
                    "<alarmclass><alarmclass-id>1</alarmclass-id><alarmclass-name>Warn</alarmclass-name>"
                    "<alarmaction type=\"message\"><alarmaction-alarm-event-flag>1</alarmaction-alarm-event-flag>"
                    "</alarmaction><alarmclass-textcolor-into>255,0,0</alarmclass-textcolor-into>"
                    "<alarmclass-bgcolor-ack>0,255,0</alarmclass-bgcolor-ack>"
                    "<alarmclass-bitmap-outof>C:\\pics\\out.bmp</alarmclass-bitmap-outof></alarmclass>"
                    "<alarmclass><alarmclass-id>2</alarmclass-id><alarmclass-name>Info</alarmclass-name></alarmclass>";
    // The alarms keep the order of the vector. They share one expression, the target value 5 and
    // the group G, so a table can tell them apart by priority and class, while another group name
    // shuts them all out.
    for (const Alarm &a : alarms) {
        x += "<alarm><alarm-priority>" + std::to_string(a.priority) + "</alarm-priority><alarm-alarmtype>" +
             std::to_string(a.type) + "</alarm-alarmtype><alarm-message>" + a.message + "</alarm-message><alarm-text-id>" +
             a.id + "</alarm-text-id><alarm-ack-var><var>.alarmobject_" + a.id + "_" + std::to_string(a.ack) +
             "</var></alarm-ack-var><alarm-expression><expr-string>PLC_PRG.T &gt; 5</expr-string><var>.PLC_PRG.T</var>"
             "</alarm-expression><alarm-targetvalue><const>5</const></alarm-targetvalue><alarm-alarmclass-id>" +
             std::to_string(a.classId) + "</alarm-alarmclass-id><alarm-alarmgroup-path>G</alarm-alarmgroup-path></alarm>";
    }
    return x + "</alarm-ini>\n";
}

// The rect is x, y, width and height. With rows of 20 the default height gives 200 / 20 - 1 = 9
// rows under a header.
inline std::string table(const std::string &inner, const std::string &columns, const char *rect = "0,0,500,200") {
    return std::string("<element type=\"alarm-table\"><rect>") + rect + "</rect>" + inner + "<column-list>" + columns +
           "</column-list></element>\n";
}

inline std::string column(int type, int size = 100, const char *text = "C") {
    return "<alarm-column><column-text>" + std::string(text) + "</column-text><column-alarm-type>" +
           std::to_string(type) + "</column-alarm-type><column-size>" + std::to_string(size) +
           "</column-size></alarm-column>";
}

// Lets every alarm with a priority from 0 to 255 through, whatever its group. Tests append further
// tags to change a setting: a second sort-table-column of 0 is expected to replace the 2 given
// here.
inline const char kFull[] = "<has-first-column>true</has-first-column><has-first-row>true</has-first-row>"
                     "<has-status-line>true</has-status-line><row-size>20</row-size>"
                     "<alarm-group>__ANY__</alarm-group><priority-from>0</priority-from><priority-to>255</priority-to>"
                     "<sort-table-column>2</sort-table-column>";

} // namespace cdstest
