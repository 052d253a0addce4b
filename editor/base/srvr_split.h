// The PPO list's batch read from a server of this system's kind: the order
// of the list's names, split into parts no request line of which passes
// what the server takes, and the read of each part's values.
#pragma once

#include <cstddef>

struct HC_ClientList;

// Orders the list's names under the order file name (orderText up to its
// first '+'), part k as "<file>_k+dummy+<period>+name+...". Sets g_counter
// to the number of parts; 1 when the last part was answered "Done.".
int SP_orderValues(const char *host, const char *orderText, char *buffer, int size, HC_ClientList *list);
// Reads each part's values with ReadFile ("<file>_k") and stores every
// "name=value" line whose name belongs to an entry of the list; 0 when
// nothing was ordered or a read failed.
int SP_readValues(const char *host, const char *fileName, char *buffer, int size, HC_ClientList *list);
// Stores the "name=value\n" lines of one ReadFile answer (length bytes,
// NULs within) in the list's entries of those names.
void SP_storeAnswer(const char *data, size_t length, HC_ClientList *list);
