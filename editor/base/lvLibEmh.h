// The optional outside message-handler library libemh.so of the working
// folder.
#pragma once

#include <cstdint>

// What the outside library is given: its interface number (100) and the
// function through which it queues key events.
struct EMH_MessageHandler {
    uint32_t interfaceNumber;
    int (*setFunctionKey)(int key, const char *name);
};

// Loads and starts "./libemh.so" when it is there; the library runs
// without it.
void EMH_initExternLibrary(void);
// The same with another file; 1 when it was loaded and started.
int EMH_initExternLibraryFrom(const char *path);
// Queues the key event (SetKeyEvent) and answers 0.
int EMH_setFunctionKey(int key, const char *name);
