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

enum { header_size = 14, subscribe = 2 };

static int read_exactly(int fd, char* into, size_t size) {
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
  static const char magic[6] = {'i', '3', '-', 'i', 'p', 'c'};
  const char payload[] = "[\"binding\", \"input\"]";
  char message[header_size + sizeof payload];
  uint32_t length = sizeof payload - 1;
  const uint32_t type = subscribe;
  const size_t message_size = (size_t)header_size + length;
  memcpy(message, magic, sizeof magic);
  memcpy(message + 6, &length, 4);
  memcpy(message + 10, &type, 4);
  memcpy(message + header_size, payload, sizeof payload);
  if (write(fd, message, message_size) != (ssize_t)message_size) {
    perror("write");
    return 1;
  }
  for (;;) {
    char header[header_size];
    if (read_exactly(fd, header, 1) != 0) {
      return 0;
    }
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
      return 1;
    }
    if (read_exactly(fd, header + 1, header_size - 1) != 0) {
      return 0;
    }
    memcpy(&length, header + 6, 4);
    char* body = malloc((size_t)length + 1);
    if (!body || read_exactly(fd, body, length) != 0) {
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
