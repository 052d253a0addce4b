/*
 * Name-service IPC client of the PLC runtime.
 *
 * On the device this interface belongs to the PLC runtime, which ships the
 * library. Off the device the server links our own stand-in
 * (libRTSS_IPC_NS_API, rt_ipc_ns.cpp), which simulates a runtime:
 *
 *  - RTSS_SIM_VARS unset or empty: a runtime with no variables is running,
 *    so every name is an immediate RT_IPC_NS_E_NO_VARIABLE.
 *  - RTSS_SIM_VARS set: it names a CSV file, one variable per line,
 *    "NAME;TYPE;VALUE". The value is the rest of the line after the second
 *    ';' (a trailing CR dropped), exactly as the runtime would give it: a
 *    STRING value keeps its double quotes. Empty lines and lines starting
 *    with '#' are comments; a line without ';' or with an empty name is
 *    skipped; a line with a single ';' has an empty value; of names that
 *    differ only in case the first line counts. A UTF-8 byte-order mark
 *    at the start is ignored.
 *  - Every rt_ipc_ns_open reads RTSS_SIM_VARS and its file anew (a relative
 *    name from the working directory of that moment): the client sees the
 *    runtime as it was started from the file then. A missing or unreadable
 *    file means no runtime: rt_ipc_ns_open answers 0.
 *  - When the file is later removed or replaced (another inode, size or
 *    modification time), the runtime that client was connected to has
 *    stopped or restarted: every call of that client answers
 *    RT_IPC_NS_E_CONNECTION (iterator creation answers 0) until it is
 *    closed. A new open loads the new file.
 *  - Names match without regard to ASCII case; the iterator lists them as
 *    written, in file order. Writes change the client's in-memory table
 *    only, never the file.
 *
 * Every function may be called from any thread; one client may be shared by
 * threads. An iterator belongs to the thread that created it.
 */
#ifndef RT_IPC_NS_H
#define RT_IPC_NS_H

#include <stdint.h>

#define RT_IPC_NS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the u32-valued operations. */
#define RT_IPC_NS_OK               0x00000000u
#define RT_IPC_NS_E_CONNECTION     0x80000001u /* runtime gone, restarted or unreachable */
#define RT_IPC_NS_E_ARGUMENT       0x80000002u /* a null buffer, name, value or iterator */
#define RT_IPC_NS_E_NO_VARIABLE    0x80000004u /* no such variable; also: iterator at its end */

typedef struct rt_ipc_ns_client rt_ipc_ns_client; /* one connection to the runtime */
typedef struct rt_ipc_ns_iter rt_ipc_ns_iter;     /* a walk over all variables */

/* Connects to the runtime; 0 when there is none. */
RT_IPC_NS_API rt_ipc_ns_client *rt_ipc_ns_open(void);

/* Ends the connection and releases the handle; 0 is ignored. */
RT_IPC_NS_API void rt_ipc_ns_close(rt_ipc_ns_client *client);

/* Reads variable `name` as text into `value`, which holds `size` + 1 bytes:
 * at most `size` characters, then a NUL. On any error `value` is left as it
 * was. A null client answers RT_IPC_NS_E_CONNECTION. */
RT_IPC_NS_API uint32_t rt_ipc_ns_read_var(rt_ipc_ns_client *client, char *value, uint8_t size,
                                          const char *name);

/* Sets variable `name` to the text `value`. */
RT_IPC_NS_API uint32_t rt_ipc_ns_write_var(rt_ipc_ns_client *client, const char *name,
                                           const char *value);

/* An iterator over the variables the runtime has now; 0 on failure. */
RT_IPC_NS_API rt_ipc_ns_iter *rt_ipc_ns_iter_create(rt_ipc_ns_client *client);

/* 0 when the iterator stands on the first variable, non-zero when there is none. */
RT_IPC_NS_API uint32_t rt_ipc_ns_iter_first(rt_ipc_ns_iter *iter);

/* 0 when the iterator stands on a further variable, non-zero at the end. */
RT_IPC_NS_API uint32_t rt_ipc_ns_iter_next(rt_ipc_ns_iter *iter);

/* Name and type name of the current variable, valid until the iterator
 * moves or closes; "" when it stands on none. */
RT_IPC_NS_API const char *rt_ipc_ns_iter_data_get_name(rt_ipc_ns_iter *iter);
RT_IPC_NS_API const char *rt_ipc_ns_iter_data_get_typename(rt_ipc_ns_iter *iter);

/* Releases the iterator, whatever the answer: 0 closed, non-zero failure. */
RT_IPC_NS_API uint32_t rt_ipc_ns_iter_close(rt_ipc_ns_iter *iter);

#ifdef __cplusplus
}
#endif

#endif /* RT_IPC_NS_H */
