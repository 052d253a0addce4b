// What the library asked of its modules that are not built yet: their
// stand-ins record each call as one text ("VM_requestPicture p.vad") and
// answer from settable values, so tests see the effects a later module
// will carry out.
#pragma once

#include <string>
#include <vector>

void SI_record(const std::string &call);
std::vector<std::string> SI_calls(void);
void SI_clearCalls(void);
// A stand-in's answer by name; fallback until a test sets one.
void SI_setAnswer(const char *name, int value);
int SI_answer(const char *name, int fallback);
void SI_clearAnswers(void);
// The stand-in remote fetch fails as a server's answer would: the status
// and Location (null: none) go into the last-response record.
void SI_setFetchAnswer(int status, const char *location);
