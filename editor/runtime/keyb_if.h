// The key queue: named keys and character keys from other threads (the
// containers, the text field, the optional message-handler library), kept
// oldest first until a reader takes them.
#pragma once

#include <cstdint>

inline constexpr int KB_QUEUE_SIZE = 32;
inline constexpr int KB_NAME_SIZE = 32; // at most 31 characters and a NUL

// Queues a named key (code 0); answers 0, also when the key was dropped.
int SetKeyEvent(int source, const char *name);
// Queues a character key with an empty name; answers 0.
int SetPressedKey(int source, int code);
// The common writer: 0 when queued, -1 when the queue was full (the key is
// dropped). The name is cut to 31 characters; null queues an empty name.
int SetPressedFKey(int source, int code, const char *name);
// Takes the oldest key: answers its code (-1 when the queue is empty) and
// gives its source; *name points to the last named key taken for code 0,
// else it is null. Either pointer may be null.
int GetPressedKey(const char **name, int *source);
int IsKeyQueueEmpty(void);
int ResetKeyQueue(void);
// Queues a named key through a 128-byte copy of the name.
void VIEW_setFunctionKey(int source, const char *name);
int KB_isFunctionKey(void);
// The queue's guard: waits in 5 ms sleeps while another thread holds it.
void SYN_KB_CRITICAL_ENTER(void);
void SYN_KB_CRITICAL_EXIT(void);
