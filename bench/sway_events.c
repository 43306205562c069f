// Prints sway's binding and input events, each on a line that starts with
// the time it arrived (seconds and microseconds since the epoch, the form of
// bash's $EPOCHREALTIME), taken as soon as its first bytes are read, so
// that whatever reads the lines later sees when sway sent each one.
// Usage: sway_events SOCKET
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "sway_ipc.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)fprintf(stderr, "usage: sway_events SOCKET\n");
    return 2;
  }
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    perror(argv[1]);
    return 1;
  }
  const char payload[] = "[\"binding\", \"input\"]";
  if (sway_ipc_send(fd, sway_ipc_subscribe, payload, sizeof payload - 1) != 0) {
    perror("write");
    return 1;
  }
  for (;;) {
    char header[sway_ipc_header_size];
    if (sway_ipc_read_exactly(fd, header, 1) != 0) {
      return 0;
    }
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
      return 1;
    }
    if (sway_ipc_read_exactly(fd, header + 1, sway_ipc_header_size - 1) != 0) {
      return 0;
    }
    const uint32_t length = sway_ipc_length(header);
    char* body = malloc((size_t)length + 1);
    if (!body || sway_ipc_read_exactly(fd, body, length) != 0) {
      return 1;
    }
    body[length] = '\0';
    for (char* p = body; *p; ++p) {
      if (*p == '\n') {
        *p = ' ';
      }
    }
    printf("%lld.%06ld %s\n", (long long)now.tv_sec, now.tv_nsec / 1000, body);
    if (fflush(stdout) != 0) {
      return 1;
    }
    free(body);
  }
}
