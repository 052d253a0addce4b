// The alarm table of a converted page: the PLC's alarm configuration read
// from "alm_ini.xml" into the project state, and each table written as
// header, row and data cells with the event painters that copy the PLC's
// alarm variables into containers, assign active alarms to rows and
// acknowledge them, and a status line with its buttons.
#pragma once

#include <cstdint>

struct UxmlContext;

struct CdsAlarmClass {
    uint8_t id;
    uint8_t messageFlag; // the class's alarms go to the alarm dialog
    char name[96];
    char textColour[3][12];       // INTO, ACK, OUTOF
    char backgroundColour[3][12]; // INTO, ACK, OUTOF
    char bitmap[3][96];           // INTO, ACK, OUTOF
};

struct CdsAlarm {
    uint8_t priority;
    uint8_t type; // 0 DIG=0 .. 8 ROC
    char message[96];
    char textId[8];
    uint32_t acknowledgeNumber;
    char expression[96];
    char variable[96];
    char targetValue[8];
    char deadBand[8];
    char groupPath[96];
    CdsAlarmClass *alarmClass; // null when no class has its id
    uint8_t classId;           // the id it names, kept for a class read later
    uint8_t leftOut;           // its text id does not fit the PLC's names
};

// The redirected callbacks of the page pass while an alarm table is open
// (open 0; content 1 for the tags the element record takes; close 2 at the
// element's end, which writes the table's painters).
int CODESYSCONV_openTagAlarm(UxmlContext *context, const char *tag);
int CODESYSCONV_setTagContentAlarm(UxmlContext *context, const char *content);
int CODESYSCONV_closeTagAlarm(UxmlContext *context, const char *tag);

// The acknowledge number of an "alarm-ack-var" variable name: after its
// 13th character and the next underscore; 0 when there is none.
uint32_t CDS_alarmAcknowledgeNumber(const char *name);
