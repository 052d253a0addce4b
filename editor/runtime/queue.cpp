/*
 * Hands fixed-size records from one thread to another through a ring of slots guarded by a mutex.
 * MQ_SendMessage packs a message and stores it with Q_Put; MQ_entry takes one out with Q_Peek and
 * dispatches it after the mutex is released, so a handler may queue further messages. All queues
 * share this one mutex, which is not recursive: code between SYN_Q_CRITICAL_ENTER and
 * SYN_Q_CRITICAL_EXIT must not call the Q_ functions. Pointer moves bypass the queue.
 */
#include "editor/runtime/queue.h"

#include "editor/base/os_mutex_linux.h"
#include "editor/runtime/msghand.h"
#include "editor/runtime/object.h"

#include <cstring>
#include <pthread.h>

Q_Queue MsgQueue;

namespace {
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
constexpr uint32_t MESSAGE_SIZE = 20;

void writeU32(uint8_t *at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
uint32_t readU32(const uint8_t *at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
} // namespace

void SYN_Q_CRITICAL_ENTER(void) { pthread_mutex_lock(&mutex); }
void SYN_Q_CRITICAL_EXIT(void) { pthread_mutex_unlock(&mutex); }

void *Q_Put(Q_Queue *queue, const void *data, uint32_t size) {
    if (queue == nullptr) return nullptr;
    SYN_Q_CRITICAL_ENTER();
    void *slot = nullptr;
    if (queue->count < Q_SLOTS && size <= Q_SLOT_SIZE) {
        ++queue->count;
        uint8_t *at = queue->slots[queue->writeIndex];
        // Clearing the whole slot first keeps the tail of an earlier, longer record from showing
        // behind a shorter one.
        std::memset(at, 0, Q_SLOT_SIZE);
        if (data != nullptr) {
            std::memcpy(at, data, size);
            // Without data the zeroed slot is queued all the same, though the answer is null.
            slot = at;
        }
        queue->writeIndex = (queue->writeIndex + 1) % Q_SLOTS;
    }
    SYN_Q_CRITICAL_EXIT();
    return slot;
}

int Q_Peek(Q_Queue *queue, void *out, uint32_t size) {
    if (queue == nullptr) return 0;
    SYN_Q_CRITICAL_ENTER();
    int taken = 0;
    // The two indexes are equal both when the ring is empty and when it is full, so only the count
    // tells these apart.
    if (queue->count > 0) {
        --queue->count;
        // The slot is removed even when out is null, which discards the oldest record.
        if (out != nullptr) std::memcpy(out, queue->slots[queue->readIndex], size < Q_SLOT_SIZE ? size : Q_SLOT_SIZE);
        queue->readIndex = (queue->readIndex + 1) % Q_SLOTS;
        taken = 1;
    }
    SYN_Q_CRITICAL_EXIT();
    return taken;
}

int Q_ResetQueue(Q_Queue *queue) {
    if (queue == nullptr) return 0;
    SYN_Q_CRITICAL_ENTER();
    queue->count = 0;
    queue->writeIndex = 0;
    queue->readIndex = 0;
    SYN_Q_CRITICAL_EXIT();
    return 0;
}

// Read under the mutex too: a writer may be on another thread.
int32_t Q_Length(const Q_Queue *queue) {
    if (queue == nullptr) return 0;
    SYN_Q_CRITICAL_ENTER();
    const int32_t count = queue->count;
    SYN_Q_CRITICAL_EXIT();
    return count;
}

// The record is written field by field in the machine's order, as the reader
// below takes it back.
void *MQ_SendMessage(int16_t object, int16_t message, uint32_t p1, uint32_t p2, uint32_t p3) {
    uint8_t record[MESSAGE_SIZE] = {};
    std::memcpy(record, &object, 2);
    std::memcpy(record + 2, &message, 2);
    writeU32(record + 4, p1);
    writeU32(record + 8, p2);
    writeU32(record + 16, p3);
    return Q_Put(&MsgQueue, record, MESSAGE_SIZE);
}

int MQ_entry(void) {
    uint8_t record[MESSAGE_SIZE];
    if (Q_Peek(&MsgQueue, record, MESSAGE_SIZE) == 0) return 0;
    int16_t object;
    int16_t message;
    std::memcpy(&object, record, 2);
    std::memcpy(&message, record + 2, 2);
    const uint32_t p1 = readU32(record + 4);
    const uint32_t p2 = readU32(record + 8);
    const uint32_t p3 = readU32(record + 16);
    // An object receives p1 and p3 only; p2 is used by the pointer events alone, where the casts
    // restore negative coordinates: 0xFFFFFFFF reads as -1.
    if (object >= 0) {
        OB_SendMessage(object, static_cast<uint32_t>(message), static_cast<intptr_t>(p1), static_cast<intptr_t>(p3));
        return 0;
    }
    if (message == OBM_PRESS) {
        MH_mouseDown(static_cast<int32_t>(p1), static_cast<int32_t>(p2));
        return 1;
    }
    if (message == OBM_RELEASE) {
        MH_mouseUp(static_cast<int32_t>(p1), static_cast<int32_t>(p2));
        return 1;
    }
    return 0;
}

// The touch thread's move enters the pointer state, which the page's thread
// reads under the library lock.
void MQ_touchMove(int x, int y) {
    // When the lock is not obtained the move is dropped, and nothing may be unlocked.
    if (os_lib_lock() == 0) return;
    MH_mouseDrag(x, y);
    os_lib_unlock();
}
