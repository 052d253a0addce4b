// Fakes of the services the BASIC interpreter takes from the server
// (server/dataserver/basicint.h): an in-memory data server, an in-memory HMI
// folder with the refusals of the server's HMI file opener, a recorded sleep
// and stop flag, and the answer file and replies of a request.
#pragma once

#include "server/dataserver/basicint.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fake {

struct BasicAnswer {
    HttpRequestCtx *request;
    bool file;        // the run's answer file, else a one-line text answer
    std::string text; // the file's bytes, or the text (without its CR LF)
};

// The table of fakes, for BI_setServices.
const BI_Services *basicServices();
// A request to be answered (never dereferenced).
HttpRequestCtx *basicRequest();
// Forgets values, files, sleeps and answers; also part of fake::reset().
void basicReset();

// --- data server ---
// Reads of unknown names fail and leave "[name] not found!" in the buffer.
// Writes to names beginning with "obrix:OTF." are stored; others fail and
// leave "[name] not found!". Every write records the text it got and then
// scribbles over the whole value buffer, as a conversion in place may.
void basicSetValue(const std::string &name, const std::string &value);
std::string basicValue(const std::string &name); // "" when unknown
std::vector<std::pair<std::string, std::string>> basicWrites();

// --- HMI folder ---
// Names are folded ("a/../b" is "b"); a ".." that leaves the folder, an
// absolute name, a folder, or a name ending in "http_auth.ini",
// "VarnSecrets.ini" or "TXFS_PPO_List.txt" (any case) does not open. Modes
// begin with 'r', 'w' or 'a'.
void basicSetFile(const std::string &name, const std::string &content);
void basicAddFolder(const std::string &name);
bool basicHasFile(const std::string &name);
std::string basicFile(const std::string &name);
std::vector<std::string> basicOpenedNames(); // names asked of hmiOpen, in turn

// --- sleep and stop ---
std::vector<unsigned long> basicSleeps();
// Called inside every sleep (on the sleeping thread), for tests that act
// while a run pauses.
void basicOnSleep(std::function<void(unsigned long)> hook);
// stopScheduled answers 0 for `checks` questions, then 1 (negative: never).
void basicStopAfter(int checks);

// --- answers ---
// outputOpen gives these answers in turn (-2 busy, -1 failure) before it
// opens; an answer file that is already open also answers -2.
void basicOutputOpenResults(std::vector<int> results);
std::vector<BasicAnswer> basicAnswers();
bool basicOutputExists();

} // namespace fake
