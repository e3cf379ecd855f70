/* The native socket service: numbered channels of TCP client connections,
 * receive framing, and events delivered only inside netio_dispatch, on the
 * calling thread. C linkage; strings are NUL-terminated UTF-8. */
#ifndef GC_NETIO_H
#define GC_NETIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Session handles are pointer-sized numbers, never addresses: a handle whose
 * connection has ended stays safe to pass (round-trip time 0, writes dropped). */
typedef uintptr_t netio_session_t;

typedef void (*netio_print_fn)(int32_t level, const char* msg);
typedef void (*netio_event_fn)(uint32_t emask, int32_t cidx, netio_session_t sid, const uint8_t* bytes, int32_t len);
typedef int32_t (*netio_resolv_fn)(const char* host, char* sbuf);

/* Event kinds (high 16 bits of emask); the low 16 bits are a signed error code. */
enum { NETIO_EK_CONNECT_RESPONSE = 1, NETIO_EK_CONNECTION_LOST = 2, NETIO_EK_PACKET = 3 };

/* Error codes of the service beyond the system's errno values. */
enum {
  NETIO_EC_FRAME_TOO_LARGE = 4097, /* a frame above the maximum or with a negative length */
  NETIO_EC_RESOLVE = 4098,         /* the host name could not be resolved */
  NETIO_EC_CLOSED = 4099,          /* closed by netio_close / netio_close_handle / a new open */
  NETIO_EC_BAD_CHANNEL = 4100      /* no such channel, or no endpoint set */
};

void netio_init_globals(netio_print_fn print);
void netio_start(int32_t channel_count, netio_event_fn on_event);
void netio_set_print_fn(netio_print_fn print);
void netio_set_option(int32_t opt, const char* str_param);
void netio_open(int32_t cindex, int32_t cmask);
void netio_close(int32_t cindex);
/* Copies the bytes and sends them at once, unless the connection sent within
 * the last millisecond: then they go with the next dispatch or the I/O
 * thread's next tick. Inside a netio_dispatch callback they are queued and
 * sent when the dispatch ends, one send per connection (sooner when 64 KiB
 * are queued). Never blocks: what the socket does not take waits for the I/O
 * thread. */
void netio_write(netio_session_t sid, const uint8_t* bytes, int32_t len);
/* netio_write of head followed by body, as one piece. */
void netio_write2(netio_session_t sid, const uint8_t* head, int32_t head_len, const uint8_t* body, int32_t body_len);
uint32_t netio_tcp_rtt(netio_session_t sid);
void netio_dispatch(int32_t count);
void netio_stop(void);
void netio_memcpy(void* dst, const void* src, uint32_t length);
void netio_close_handle(netio_session_t sid);
void netio_set_resolv_fn(netio_resolv_fn fn);
int64_t netio_highp_time(void);

#ifdef __cplusplus
}
#endif

#endif
