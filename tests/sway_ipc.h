// sway's IPC framing, for the C helpers that speak it: the stand-in for
// sway's socket (fake_sway.c) and the event stamper of the benchmarks
// (bench/sway_events.c). A message is "i3-ipc", the payload's length and
// the message's type (32 bits each, in the machine's byte order), then the
// payload.
#ifndef KBROTATE_TESTS_SWAY_IPC_H
#define KBROTATE_TESTS_SWAY_IPC_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

enum {
  sway_ipc_magic_size = 6,
  sway_ipc_header_size = sway_ipc_magic_size + 8,
  sway_ipc_run_command = 0,
  sway_ipc_subscribe = 2
};

static const char sway_ipc_magic[sway_ipc_magic_size] = {'i', '3', '-', 'i', 'p', 'c'};

// Reads exactly `size` bytes into `into`: 0, or -1 at the end of the stream
// or on a failure.
static inline int sway_ipc_read_exactly(int fd, char* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, into + done, size - done);
    if (got <= 0) {
      return -1;
    }
    done += (size_t)got;
  }
  return 0;
}

// The payload's length that `header`, a whole header, gives.
static inline uint32_t sway_ipc_length(const char* header) {
  uint32_t length = 0;
  memcpy(&length, header + sway_ipc_magic_size, 4);
  return length;
}

// Writes the `size` bytes at `from` to `fd`: 0, or -1 when a write fails.
static inline int sway_ipc_write_all(int fd, const char* from, size_t size) {
  while (size > 0) {
    ssize_t wrote = write(fd, from, size);
    if (wrote <= 0) {
      return -1;
    }
    from += wrote;
    size -= (size_t)wrote;
  }
  return 0;
}

// Fills `header` for a message of `type` whose payload takes `length` bytes.
static inline void sway_ipc_header(char* header, uint32_t type, uint32_t length) {
  memcpy(header, sway_ipc_magic, sway_ipc_magic_size);
  memcpy(header + sway_ipc_magic_size, &length, 4);
  memcpy(header + sway_ipc_magic_size + 4, &type, 4);
}

// Writes a message of `type` with `payload`, `size` bytes, to `fd`: 0, or -1
// when a write fails.
static inline int sway_ipc_send(int fd, uint32_t type, const char* payload, size_t size) {
  char header[sway_ipc_header_size];
  sway_ipc_header(header, type, (uint32_t)size);
  return sway_ipc_write_all(fd, header, sizeof header) == 0 ? sway_ipc_write_all(fd, payload, size) : -1;
}

#endif
