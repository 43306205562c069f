/* Runs a command while watching a file for the events a program that
 * reloads it could act on, and counts them.
 *
 * Usage: change_events REPORT FILE COMMAND...
 * Writes "modify N close_write M attrib K" to REPORT once the command ended;
 * its standard output is passed on and its exit status is this one's (127
 * when it could not be started, 2 when the watch could not be set).
 */
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    (void)fprintf(stderr, "usage: change_events REPORT FILE COMMAND...\n");
    return 2;
  }
  int watch = inotify_init1(IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, argv[2], IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
    perror("inotify");
    return 2;
  }
  pid_t child = fork();
  if (child == 0) {
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  long modify = 0;
  long closeWrite = 0;
  long attrib = 0;
  char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  ssize_t got;
  while ((got = read(watch, buffer, sizeof buffer)) > 0) {
    for (char* at = buffer; at < buffer + got;) {
      const struct inotify_event* event = (const struct inotify_event*)at;
      modify += (event->mask & IN_MODIFY) != 0;
      closeWrite += (event->mask & IN_CLOSE_WRITE) != 0;
      attrib += (event->mask & IN_ATTRIB) != 0;
      at += sizeof *event + event->len;
    }
  }
  FILE* report = fopen(argv[1], "w");
  if (report == NULL) {
    perror(argv[1]);
    return 2;
  }
  int written = fprintf(report, "modify %ld close_write %ld attrib %ld\n", modify, closeWrite, attrib);
  if (fclose(report) != 0 || written < 0) {
    perror(argv[1]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
