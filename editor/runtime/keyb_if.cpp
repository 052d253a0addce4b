/*
 * Hands key presses from one thread to another through a ring of fixed size, first in, first out.
 * SetPressedFKey is the single way in and GetPressedKey the single way out; code 0 marks an entry
 * known by its name. The guard sleeps between tries and is not recursive, so code that holds it
 * must not call a queue function.
 */
#include "editor/runtime/keyb_if.h"

#include "editor/base/lvsystem.h"

#include <atomic>
#include <cstring>

namespace {
struct KeyEntry {
    uint32_t code;
    char name[KB_NAME_SIZE];
    uint32_t source;
};

// writeIndex is always (readIndex + count) % KB_QUEUE_SIZE. The indexes are equal both when the
// ring is empty and when it is full; count tells the two apart.
struct KeyQueue {
    int32_t count;
    uint32_t writeIndex;
    uint32_t readIndex;
    KeyEntry entries[KB_QUEUE_SIZE];
};

KeyQueue g_keyQueue;
char CurrKeyEvent[KB_NAME_SIZE];
// Writers on other threads take the guard by exchange, so two of them can
// never both see it free.
std::atomic<bool> token{false};

void copyName(char *destination, const char *name) {
    destination[0] = '\0';
    if (name == nullptr) return;
    const size_t length = strnlen(name, KB_NAME_SIZE - 1);
    std::memcpy(destination, name, length);
    destination[length] = '\0';
}
} // namespace

void SYN_KB_CRITICAL_ENTER(void) {
    while (token.exchange(true, std::memory_order_acquire)) SYS_Sleep(5);
}

void SYN_KB_CRITICAL_EXIT(void) { token.store(false, std::memory_order_release); }

// Answers -1 when the ring is full: the new key is dropped and the waiting ones stay.
int SetPressedFKey(int source, int code, const char *name) {
    SYN_KB_CRITICAL_ENTER();
    int result = -1;
    if (g_keyQueue.count < KB_QUEUE_SIZE) {
        KeyEntry &entry = g_keyQueue.entries[g_keyQueue.writeIndex];
        entry.code = static_cast<uint32_t>(code);
        entry.source = static_cast<uint32_t>(source);
        copyName(entry.name, name);
        g_keyQueue.writeIndex = (g_keyQueue.writeIndex + 1) % KB_QUEUE_SIZE;
        ++g_keyQueue.count;
        result = 0;
    }
    SYN_KB_CRITICAL_EXIT();
    return result;
}

int SetKeyEvent(int source, const char *name) {
    SetPressedFKey(source, 0, name);
    return 0;
}

int SetPressedKey(int source, int code) {
    SetPressedFKey(source, code, nullptr);
    return 0;
}

// An empty queue gives -1 and leaves *name and *source untouched.
int GetPressedKey(const char **name, int *source) {
    SYN_KB_CRITICAL_ENTER();
    int code = -1;
    if (g_keyQueue.count > 0) {
        const KeyEntry &entry = g_keyQueue.entries[g_keyQueue.readIndex];
        code = static_cast<int>(entry.code);
        if (source != nullptr) *source = static_cast<int>(entry.source);
        const char *taken = nullptr;
        if (entry.code == 0) {
            // The slot can be refilled once the guard is free, so the name is copied out; it lasts
            // until the next named key is taken.
            copyName(CurrKeyEvent, entry.name);
            taken = CurrKeyEvent;
        }
        if (name != nullptr) *name = taken;
        g_keyQueue.readIndex = (g_keyQueue.readIndex + 1) % KB_QUEUE_SIZE;
        --g_keyQueue.count;
    }
    SYN_KB_CRITICAL_EXIT();
    return code;
}

int IsKeyQueueEmpty(void) {
    SYN_KB_CRITICAL_ENTER();
    const int empty = g_keyQueue.count == 0 ? 1 : 0;
    SYN_KB_CRITICAL_EXIT();
    return empty;
}

int ResetKeyQueue(void) {
    SYN_KB_CRITICAL_ENTER();
    g_keyQueue.count = 0;
    g_keyQueue.writeIndex = 0;
    g_keyQueue.readIndex = 0;
    SYN_KB_CRITICAL_EXIT();
    return 0;
}

void VIEW_setFunctionKey(int source, const char *name) {
    char copy[128] = {};
    if (name != nullptr) {
        // One byte less than the zeroed buffer, so the copy stays terminated.
        const size_t length = strnlen(name, sizeof copy - 1);
        std::memcpy(copy, name, length);
    }
    SetKeyEvent(source, copy);
}

int KB_isFunctionKey(void) { return 0; }
