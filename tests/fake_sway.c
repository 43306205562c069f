// A stand-in for sway's command socket, for the companion's test: it takes
// commands as sway's socket does (RUN_COMMAND messages), splits each
// message into commands and each command into words as sway does, writes
// them down, and answers.
//
// Usage: fake_sway SOCKET LOG ANSWER [MODE]
//   SOCKET  the socket to listen on; it serves one connection after another
//           until it is killed
//   LOG     each command is appended as its words, as sway's command would
//           see them (quotes taken off but for exec), joined by " | ", on a
//           line; each message ends with a line "--"
//   ANSWER  when this file exists, the answer is what `sh ANSWER` prints
//           (it may change files first); otherwise one {"success": true}
//           for each command
//   MODE    a sway that goes wrong: "silent" takes every message and never
//           answers; "close" takes a message and closes the connection;
//           "huge" answers with a header that announces 4 GiB - 1 bytes,
//           and nothing after it; "full" never takes a connection, its
//           backlog filled by one of its own, so a connect waits;
//           "long:N" answers { "success": true } for each command, padded
//           with spaces to N bytes
//
// A command ends at a ";" or a "," outside quotes, a backslash making the
// next character plain; its words end at white space outside quotes and
// brackets.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sway_ipc.h"

static int is_blank(char c) { return c != '\0' && strchr(" \f\n\r\t\v", c) != NULL; }

// Takes the quotes off `word` in place, a backslash keeping the next quote.
static void strip_quotes(char* word) {
  char* out = word;
  int in_string = 0;
  int in_char = 0;
  int escaped = 0;
  for (char* in = word; *in; ++in) {
    if (*in == '\'' && !in_string && !escaped) {
      in_char = !in_char;
      continue;
    }
    if (*in == '"' && !in_char && !escaped) {
      in_string = !in_string;
      continue;
    }
    escaped = *in == '\\' ? !escaped : 0;
    *out++ = *in;
  }
  *out = '\0';
}

// Writes the words of `command` to `log`, and returns 1 for a command that
// is not empty.
static int log_command(FILE* log, char* command) {
  char* words[256];
  int count = 0;
  char* p = command;
  while (*p && count < 256) {
    while (is_blank(*p)) {
      ++p;
    }
    if (!*p) {
      break;
    }
    char* start = p;
    int in_string = 0;
    int in_char = 0;
    int in_brackets = 0;
    int escaped = 0;
    for (; *p; ++p) {
      if (*p == '"' && !in_char && !escaped) {
        in_string = !in_string;
      } else if (*p == '\'' && !in_string && !escaped) {
        in_char = !in_char;
      } else if (*p == '[' && !in_string && !in_char && !escaped) {
        in_brackets = 1;
      } else if (*p == ']' && !in_string && !in_char && !escaped) {
        in_brackets = 0;
      } else if (*p == '\\') {
        escaped = !escaped;
        continue;
      } else if (!in_string && !in_char && !in_brackets && !escaped && is_blank(*p)) {
        break;
      }
      escaped = 0;
    }
    if (*p) {
      *p++ = '\0';
    }
    words[count++] = start;
  }
  if (count == 0) {
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0 && strcmp(words[0], "exec") != 0) {
      strip_quotes(words[i]);
    }
    (void)fprintf(log, "%s%s", i > 0 ? " | " : "", words[i]);
  }
  (void)fprintf(log, "\n");
  return 1;
}

// Splits `message` into commands, writes them down and returns their count.
static int log_message(FILE* log, char* message) {
  int commands = 0;
  char* start = message;
  int in_string = 0;
  int in_char = 0;
  int escaped = 0;
  for (char* p = message;; ++p) {
    if (*p == '\0' || (!in_string && !in_char && !escaped && (*p == ';' || *p == ','))) {
      int end = *p == '\0';
      *p = '\0';
      commands += log_command(log, start);
      if (end) {
        break;
      }
      start = p + 1;
      continue;
    }
    if (*p == '"' && !in_char && !escaped) {
      in_string = !in_string;
    } else if (*p == '\'' && !in_string && !escaped) {
      in_char = !in_char;
    } else if (*p == '\\') {
      escaped = !escaped;
      continue;
    }
    escaped = 0;
  }
  (void)fprintf(log, "--\n");
  return commands;
}

// The answer goes out as a reply to RUN_COMMAND; a client that left gets
// none.
static void answer(int fd, const char* text, size_t size) { (void)sway_ipc_send(fd, sway_ipc_run_command, text, size); }

enum mode { answering, silent, closing, huge, padded };

// The answer of "long:N": a success for each of `commands`, then spaces up
// to `size` bytes.
static void answer_padded(int fd, int commands, size_t size) {
  char* text = malloc(size + 1);
  if (!text) {
    perror("long answer");
    exit(1);
  }
  size_t used = (size_t)snprintf(text, size + 1, "[");
  for (int i = 0; i < commands && used + 40 < size; ++i) {
    used += (size_t)snprintf(text + used, size + 1 - used, "%s{ \"success\": true }", i ? ", " : " ");
  }
  used += (size_t)snprintf(text + used, size + 1 - used, " ]");
  if (used < size) {
    memset(text + used, ' ', size - used);
  }
  answer(fd, text, size);
  free(text);
}

static void serve(int fd, const char* log_path, const char* answer_path, enum mode mode, size_t padded_size) {
  char header[sway_ipc_header_size];
  while (sway_ipc_read_exactly(fd, header, sway_ipc_header_size) == 0) {
    const uint32_t length = sway_ipc_length(header);
    char* message = malloc((size_t)length + 1);
    if (!message || sway_ipc_read_exactly(fd, message, length) != 0) {
      free(message);
      return;
    }
    message[length] = '\0';
    FILE* log = fopen(log_path, "a");
    if (!log) {
      perror(log_path);
      exit(1);
    }
    int commands = log_message(log, message);
    (void)fclose(log);
    free(message);
    if (mode == silent) {
      continue;
    }
    if (mode == closing) {
      return;
    }
    if (mode == huge) {
      char header[sway_ipc_header_size];
      sway_ipc_header(header, sway_ipc_run_command, UINT32_MAX);
      (void)sway_ipc_write_all(fd, header, sizeof header);
      continue;
    }
    if (mode == padded) {
      answer_padded(fd, commands, padded_size);
      continue;
    }
    if (access(answer_path, F_OK) == 0) {
      char command[4200];
      (void)snprintf(command, sizeof command, "sh '%s'", answer_path);
      // The answer is the test's own script.
      FILE* out = popen(command, "r");  // NOLINT(cert-env33-c)
      char text[65536];
      size_t size = out ? fread(text, 1, sizeof text, out) : 0;
      if (out) {
        (void)pclose(out);
      }
      answer(fd, text, size);
    } else {
      char text[65536] = "[";
      size_t used = 1;
      for (int i = 0; i < commands && used < sizeof text - 40; ++i) {
        used += (size_t)snprintf(text + used, sizeof text - used, "%s{ \"success\": true }", i ? ", " : " ");
      }
      (void)snprintf(text + used, sizeof text - used, " ]");
      answer(fd, text, strlen(text));
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    (void)fprintf(stderr, "usage: fake_sway SOCKET LOG ANSWER [silent|close|huge|full|long:N]\n");
    return 2;
  }
  const char* mode_name = argc == 5 ? argv[4] : "";
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(argv[1]) >= sizeof address.sun_path) {
    (void)fprintf(stderr, "%s: too long for a socket\n", argv[1]);
    return 1;
  }
  strcpy(address.sun_path, argv[1]);
  int full = strcmp(mode_name, "full") == 0;
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, full ? 0 : 16) != 0) {
    perror(argv[1]);
    return 1;
  }
  if (full) {
    // A backlog of 0 holds one connection that is not taken: this one.
    int own = socket(AF_UNIX, SOCK_STREAM, 0);
    if (own < 0 || connect(own, (struct sockaddr*)&address, sizeof address) != 0) {
      perror(argv[1]);
      return 1;
    }
    for (;;) {
      pause();
    }
  }
  enum mode mode = strcmp(mode_name, "silent") == 0      ? silent
                   : strcmp(mode_name, "close") == 0     ? closing
                   : strcmp(mode_name, "huge") == 0      ? huge
                   : strncmp(mode_name, "long:", 5) == 0 ? padded
                                                         : answering;
  const size_t padded_size = mode == padded ? strtoul(mode_name + 5, NULL, 10) : 0;
  // A client that left before the whole answer was written is let go.
  (void)signal(SIGPIPE, SIG_IGN);
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) {
      continue;
    }
    serve(fd, argv[2], argv[3], mode, padded_size);
    close(fd);
  }
}
