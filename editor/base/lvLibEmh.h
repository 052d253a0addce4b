// The optional outside message-handler library libemh.so of the working
// folder.
#pragma once

// Loads and starts it when it is there; the library runs without it.
void EMH_initExternLibrary(void);
