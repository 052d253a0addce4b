// The object-message queue: object messages and pointer events that another
// thread (a touch thread) hands to the thread that runs the page.
#pragma once

#include <cstdint>

inline constexpr int Q_SLOTS = 32;
inline constexpr uint32_t Q_SLOT_SIZE = 32;

struct Q_Queue {
    int32_t count;
    uint32_t writeIndex;
    uint32_t readIndex;
    uint8_t slots[Q_SLOTS][Q_SLOT_SIZE];
};

extern Q_Queue MsgQueue;

// Queues a copy of size bytes (null data: a zeroed slot); answers the slot,
// or null when the queue is full, size exceeds a slot or no data was given.
void *Q_Put(Q_Queue *queue, const void *data, uint32_t size);
// Takes the oldest slot, copying size bytes of it to out when given; 1 when
// one was taken, 0 when the queue was empty.
int Q_Peek(Q_Queue *queue, void *out, uint32_t size);
int Q_ResetQueue(Q_Queue *queue);
int32_t Q_Length(const Q_Queue *queue);

// Queues a message of 20 bytes: object index and message (16 bits each), p1,
// p2, a reserved word and p3 (a negative object index makes it a pointer
// event: message 216 press, 217 release at p1, p2). Null when the queue is
// full.
void *MQ_SendMessage(int16_t object, int16_t message, uint32_t p1, uint32_t p2, uint32_t p3);
// Handles one queued message: 0 after sending it to its object, 1 after a
// pointer press or release, 0 for an empty queue or another pointer message.
int MQ_entry(void);
void MQ_touchMove(int x, int y);

// The queue's mutex, statically initialised so that first use cannot race.
void SYN_Q_CRITICAL_ENTER(void);
void SYN_Q_CRITICAL_EXIT(void);
