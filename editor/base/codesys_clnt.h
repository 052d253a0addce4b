// The client of a PLC's CODESYS web visualisation: short pipe-separated
// texts POSTed to the visualisation's page, and the pipe-separated answers
// distributed to the page's PPOs, a written value, the login, the
// directory listing and receipts. The batch reader CODESYS_readValues is
// declared with the other batch readers (srvr_task.h).
#pragma once

#include <string>

struct HC_ClientList;

// Writes one value, or performs the command the name gives ("LV_CDS_login",
// "LV_CDS_dirlisting", "LV_CDS_receipt", "LV_CDS_watch",
// "LV_CDS_writeaccess"). 1 when the request was answered (a plain write:
// with status 200 or 204) or there was nothing to send; 0 otherwise.
int CODESYS_writeValues(const char *url, const char *name, const char *value);

// What an answer is distributed as.
enum CodesysAnswerKind {
    CDS_ANSWER_VALUES = 1,  // the values of a PPO list
    CDS_ANSWER_WRITTEN = 2, // a written value
    CDS_ANSWER_LOGIN = 3,
    CDS_ANSWER_LISTING = 4, // into the file named by value
    CDS_ANSWER_RECEIPT = 5, // the values of the receipt "$BS64_receipt" names
};
// Distributes the answer text by kind; for values, the number given.
int CODESYS_parseResult(int kind, const char *answer, const char *name, const char *value, HC_ClientList *list);

// A variable address ("a,b,c,d") as a request field: "a|b|c|d|", or
// "0|0|0|0|" unless it has exactly four parts.
std::string CODESYS_addressField(const char *address);
