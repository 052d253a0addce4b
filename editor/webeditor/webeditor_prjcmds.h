// The editor commands that manage the project list and the views of the
// open project: naming, adding, deleting, opening and saving them and
// publishing a view to the HMI folder.
#pragma once

// Runs the command when it is one of these (an exact "WREL." in front is
// dropped); 1 when the name is known, whatever it changed, else 0.
int DS_projectViewCommand(const char *name, const char *value);

// A command value as a base-10 number: blanks and a sign first, then the
// digits as far as they go, saturated at 32 bits; 0 without digits.
int DS_commandNumber(const char *value);
// The index of an indexed command name ("projectName[3" with prefix
// "projectName["); false when the name has another prefix or no number
// follows.
bool DS_commandIndex(const char *name, const char *prefix, int *index);
