// The library's one lock over its state: heaps, settings record, object
// table, containers, PPO list, value API, client buffers and streams. It is
// recursive, so a function that holds it may call another that takes it.
// Lock order: the server's request locks, then this lock, then the server's
// RAM-disk lock (reached only through the callback record); the logger's own
// lock is a leaf below all of them.
#pragma once

// Waits until the lock is taken; 1 when held, 0 when the lock failed.
int os_lib_lock(void);
// Waits at most ms milliseconds; 1 when held, 0 when not.
int os_lib_lockFor(int ms);
// Releases one hold of the calling thread.
void os_lib_unlock(void);
// Releases every hold of the calling thread and answers how many it had;
// os_lib_reacquire takes that many again. The refresh loop sleeps between
// them, so that no sleep keeps the lock.
int os_lib_releaseAll(void);
void os_lib_reacquire(int holds);
// The holds of the calling thread (0: it does not hold the lock).
int os_lib_holdCount(void);
