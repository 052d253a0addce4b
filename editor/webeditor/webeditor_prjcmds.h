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

// The outcome of the person's commands that write files (project, view and
// build commands). DS_runCommand runs one; a write that fails while it runs
// calls DS_commandFailed, which logs the error line at every debug level.
// The command then ends as failed: "WREL.commandStatus" reads
// "<command> failed: <first error>", "WREL.commandFailure" holds that
// text and "WREL.commandFailed" reads "1" until the person's OK writes "0";
// a command without a failure ends with "<command> done". A failure outside
// a command (the boot) is shown the same way at once.
void DS_runCommand(const char *name, void (*run)(const char *value), const char *value);
void DS_commandFailed(const char *format, const char *argument);
// Writes the status values again (after the value cache was emptied).
void DS_showCommandStatus(void);
// The failures noted since the outermost command began (0 outside one).
int DS_commandFailures(void);
