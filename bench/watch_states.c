/* Runs a switch command N times while a watcher rereads the configuration
 * file at every IN_MODIFY, as a compositor does, and counts the states it
 * read that are not whole (not one of the given good files) and the change
 * events per switch.
 * Usage: watch_states CONFIG RUNS GOOD... -- COMMAND...
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* config;
static char* good[8];
static size_t goodSize[8];
static int goods;
static volatile int done;
static long events, reads, broken;

static char* slurp(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  size_t cap = 1 << 16, n = 0;
  char* data = malloc(cap);
  size_t got;
  while ((got = fread(data + n, 1, cap - n, f)) > 0) {
    n += got;
    if (n == cap) data = realloc(data, cap *= 2);
  }
  fclose(f);
  *size = n;
  return data;
}

static void* watch(void* unused) {
  (void)unused;
  int fd = inotify_init();
  inotify_add_watch(fd, config, IN_MODIFY | IN_CLOSE_WRITE);
  char buf[4096] __attribute__((aligned(8)));
  while (!done) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got <= 0) continue;
    long modified = 0;
    for (char* p = buf; p < buf + got; p += sizeof(struct inotify_event) + ((struct inotify_event*)p)->len)
      modified += (((struct inotify_event*)p)->mask & IN_MODIFY) != 0;
    if (modified == 0) continue;  /* a close: nothing new to read */
    events += modified;
    size_t size;
    char* data = slurp(config, &size);
    reads++;
    int whole = 0;
    for (int i = 0; i < goods; i++) whole |= size == goodSize[i] && memcmp(data, good[i], size) == 0;
    if (!whole && !done) broken++;
    free(data);
  }
  return NULL;
}

int main(int argc, char** argv) {
  config = argv[1];
  int runs = atoi(argv[2]);
  int i = 3;
  for (; i < argc && strcmp(argv[i], "--") != 0; i++) good[goods] = slurp(argv[i], &goodSize[goods]), goods++;
  char** command = argv + i + 1;
  pthread_t watcher;
  pthread_create(&watcher, NULL, watch, NULL);
  usleep(100000);
  for (int r = 0; r < runs; r++) {
    pid_t pid = fork();
    if (pid == 0) {
      execv(command[0], command);
      _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
  }
  usleep(200000);
  done = 1;
  FILE* f = fopen(config, "ab");  /* a close after writing wakes the watcher */
  fclose(f);
  pthread_join(watcher, NULL);
  printf("switches %d, change events %ld (%.2f per switch), states read %ld, broken %ld\n", runs, events,
         (double)events / runs, reads, broken);
  return 0;
}
