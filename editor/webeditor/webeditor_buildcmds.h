// The editor commands that wire function blocks together, build the
// generated files of the current view or of the whole project, and build
// and upload the runtime page "lvlibRT.vad" to the project's runtime
// server.
#pragma once

#include <cstddef>

// Runs the command when it is one of these (an exact "WREL." in front is
// dropped); 1 when the name is known, whatever it changed, else 0.
int DS_buildCommand(const char *name, const char *value);

// The "host[:port]" of a runtime URL: "http://" in any case, then a host
// of letters, digits, '.' and '-', and an optional port of 1..65535, up to
// the next '/' or the end. False (out empty) for any other URL.
bool DS_runtimeHostOf(const char *url, char *out, size_t size);
