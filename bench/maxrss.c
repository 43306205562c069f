/* Runs a command and prints its peak resident memory, in KiB.
 *
 * Usage: maxrss COMMAND...   (the command by its path)
 * The exit status is the command's (127 when it could not be started, 128 + N
 * when signal N ended it), or 2 when it could not be waited for.
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    (void)fprintf(stderr, "usage: maxrss COMMAND...\n");
    return 2;
  }
  pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {0};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
    perror("maxrss");
    return 2;
  }
  if (printf("%ld\n", usage.ru_maxrss) < 0) {
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
