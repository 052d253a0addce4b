// The function-key list of a painter: one action name per key, in order.
#pragma once

// Reads count names into new heap-1 texts (256 bytes at most each); 1 when
// every key was read.
int FK_loadActions(int handle, char **names, int count);
