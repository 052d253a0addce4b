/*
 * In-process controls of the stand-in PLC runtime (libRTSS_IPC_NS_API), for
 * tests only: the device's library has none of these. They act on every
 * client of the process and may be called from any thread.
 */
#ifndef RT_IPC_NS_TEST_H
#define RT_IPC_NS_TEST_H

#include "rt_ipc_ns.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next `n` calls of rt_ipc_ns_read_var and rt_ipc_ns_write_var, of any
 * client, answer RT_IPC_NS_E_CONNECTION and change nothing; opens, closes
 * and iterators are not affected. Replaces what was pending; 0 cancels. */
RT_IPC_NS_API void rt_ipc_ns_test_fail_next(uint32_t n);

/* The next `creates` calls of rt_ipc_ns_iter_create answer 0, and the next
 * `closes` calls of rt_ipc_ns_iter_close answer RT_IPC_NS_E_CONNECTION
 * (the iterator is released all the same). Replaces what was pending. */
RT_IPC_NS_API void rt_ipc_ns_test_fail_iterators(uint32_t creates, uint32_t closes);

/* Calls of rt_ipc_ns_open since the last reset, whether a runtime was found or not. */
RT_IPC_NS_API uint32_t rt_ipc_ns_test_open_count(void);

/* Calls of rt_ipc_ns_read_var and rt_ipc_ns_write_var since the last reset. */
RT_IPC_NS_API uint32_t rt_ipc_ns_test_var_call_count(void);

/* Clients opened and not yet closed (not changed by a reset). */
RT_IPC_NS_API uint32_t rt_ipc_ns_test_client_count(void);

/* Cancels pending failures and zeroes the call counters. Open clients stay open. */
RT_IPC_NS_API void rt_ipc_ns_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* RT_IPC_NS_TEST_H */
