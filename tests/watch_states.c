/* Runs a switch command N times while a watcher rereads the configuration
 * file at every IN_MODIFY, as a compositor does, and counts the states it
 * read that are not whole (not one of the given good files) and the change
 * events per switch.
 *
 * Usage: watch_states [-r] [-p] [-q MS] [-o REPORT] CONFIG RUNS GOOD... -- COMMAND...
 *   -r  before each run CONFIG is replaced (a fresh file renamed over it) by
 *       the first GOOD file, so every run makes the same switch, and each
 *       run's outcome is judged: the first GOOD is the old content, the
 *       second the new one; exit 0 must leave the new content, exit 1 the
 *       old one.
 *   -p  a state read that is a GOOD file followed only by line feeds is
 *       whole too (what a shrinking switch shows before its cut).
 *   -q MS  paced: MS milliseconds of quiet after each run, so that the
 *       watcher is done reading before the next switch, and every broken
 *       read belongs to the run before it ("runs with a broken read").
 *   -o REPORT  the report goes to the file REPORT; each run's standard
 *       output is passed on, and the exit status is the last run's, so that
 *       one run (RUNS 1) can stand in for the command itself.
 *
 * Beside the watcher, a second reader only counts the IN_MODIFY events, as
 * a program that reloads at each one would. Neither sees every event: one
 * that comes before a reader has read the last merges into it.
 *
 * Exit status: 0 when the runs were measured, 2 when a run could not be
 * started (the command is not there) or when no run ended with exit 0 or 1:
 * then there was nothing to measure and no figure is worth printing. With
 * -o, the last run's exit status once the runs were measured.
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

enum { maxGood = 8, notStarted = 127 };

static const char* config;
static char* good[maxGood];
static size_t goodSize[maxGood];
static int goods;
static int padded;
static int inotify, counting;
static atomic_int done;
static atomic_long events, counted, reads, broken;

static char* slurp(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    *size = 0;
    return NULL;
  }
  size_t cap = 1 << 16;
  size_t n = 0;
  char* data = malloc(cap);
  size_t got;
  while ((got = fread(data + n, 1, cap - n, f)) > 0) {
    n += got;
    if (n == cap) {
      data = realloc(data, cap *= 2);
    }
  }
  (void)fclose(f);
  *size = n;
  return data;
}

/* The index of the GOOD file that DATA is, or -1. With `padded`, a GOOD file
 * followed only by line feeds counts as that file. */
static int which(const char* data, size_t size, int allowPadding) {
  if (!data) {
    return -1;
  }
  for (int i = 0; i < goods; i++) {
    if (size == goodSize[i] && memcmp(data, good[i], size) == 0) {
      return i;
    }
    if (allowPadding && size > goodSize[i] && memcmp(data, good[i], goodSize[i]) == 0) {
      size_t k = goodSize[i];
      while (k < size && data[k] == '\n') {
        k++;
      }
      if (k == size) {
        return i;
      }
    }
  }
  return -1;
}

static void* watch(void* unused) {
  (void)unused;
  char buf[4096] __attribute__((aligned(8)));
  while (!done) {
    ssize_t got = read(inotify, buf, sizeof buf);
    if (got <= 0) {
      continue;
    }
    long modified = 0;
    for (char* p = buf; p < buf + got; p += sizeof(struct inotify_event) + ((struct inotify_event*)p)->len) {
      modified += (((struct inotify_event*)p)->mask & IN_MODIFY) != 0;
    }
    if (modified == 0) {
      continue; /* a close: nothing new to read */
    }
    events += modified;
    size_t size;
    char* data = slurp(config, &size);
    reads++;
    if (which(data, size, padded) < 0 && !done) {
      broken++;
    }
    free(data);
  }
  return NULL;
}

/* Counts the IN_MODIFY events of one read of the second reader's queue. */
static int countEvents(void) {
  char buf[4096] __attribute__((aligned(8)));
  ssize_t got = read(counting, buf, sizeof buf);
  if (got <= 0) {
    return 0;
  }
  for (char* p = buf; p < buf + got; p += sizeof(struct inotify_event) + ((struct inotify_event*)p)->len) {
    counted += (((struct inotify_event*)p)->mask & IN_MODIFY) != 0;
  }
  return 1;
}

/* The second reader: counts IN_MODIFY events and reads nothing else. */
static void* count(void* unused) {
  (void)unused;
  while (!done) {
    countEvents();
  }
  return NULL;
}

/* Puts the old content in place as a new file, so that the writes that make
 * it are not seen as changes of the watched one, and watches the new file. */
static void reset(void) {
  char path[4096];
  (void)snprintf(path, sizeof path, "%s.reset", config);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, good[0], goodSize[0]) != (ssize_t)goodSize[0] || close(fd) != 0 ||
      rename(path, config) != 0) {
    (void)fprintf(stderr, "watch_states: cannot put %s back: %s\n", config, strerror(errno));
    exit(2);
  }
  inotify_add_watch(inotify, config, IN_MODIFY | IN_CLOSE_WRITE);
  inotify_add_watch(counting, config, IN_MODIFY | IN_CLOSE_WRITE);
}

int main(int argc, char** argv) {
  int resetting = 0;
  int quiet = -1;
  const char* reportPath = NULL;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "-r") == 0) {
      resetting = 1;
    } else if (strcmp(argv[i], "-p") == 0) {
      padded = 1;
    } else if (strcmp(argv[i], "-q") == 0 && i + 1 < argc) {
      quiet = (int)strtol(argv[++i], NULL, 10);
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      reportPath = argv[++i];
    } else {
      break;
    }
  }
  if (argc - i < 4) {
    (void)fprintf(stderr, "usage: watch_states [-r] [-p] [-q MS] [-o REPORT] CONFIG RUNS GOOD... -- COMMAND...\n");
    return 2;
  }
  config = argv[i++];
  int runs = (int)strtol(argv[i++], NULL, 10);
  for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (goods == maxGood) {
      (void)fprintf(stderr, "watch_states: at most %d good files\n", maxGood);
      return 2;
    }
    good[goods] = slurp(argv[i], &goodSize[goods]);
    if (!good[goods]) {
      (void)fprintf(stderr, "watch_states: cannot read %s\n", argv[i]);
      return 2;
    }
    goods++;
  }
  if (i + 1 >= argc || goods < (resetting ? 2 : 1) || runs <= 0) {
    (void)fprintf(stderr, "usage: watch_states [-r] [-p] [-q MS] [-o REPORT] CONFIG RUNS GOOD... -- COMMAND...\n");
    return 2;
  }
  FILE* report = stdout;
  if (reportPath && !(report = fopen(reportPath, "w"))) {
    (void)fprintf(stderr, "watch_states: cannot write %s: %s\n", reportPath, strerror(errno));
    return 2;
  }
  char** command = argv + i + 1;
  /* Each run's standard output, to show what a failed run said. */
  FILE* output = tmpfile();
  char firstMessage[512] = "";
  int exited[3] = {0, 0, 0}; /* exit 0, exit 1, anything else */
  int started = 0;
  int ends[3] = {0, 0, 0};
  int disagreeing = 0; /* old, new, damaged */
  int brokenRuns = 0;
  int lastCode = 0;

  inotify = inotify_init();
  counting = inotify_init();
  if (inotify < 0 || counting < 0 || inotify_add_watch(inotify, config, IN_MODIFY | IN_CLOSE_WRITE) < 0 ||
      inotify_add_watch(counting, config, IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    (void)fprintf(stderr, "watch_states: cannot watch %s: %s\n", config, strerror(errno));
    return 2;
  }
  pthread_t watcher;
  pthread_t counter;
  pthread_create(&watcher, NULL, watch, NULL);
  pthread_create(&counter, NULL, count, NULL);
  usleep(quiet >= 0 ? 10000 : 100000);
  for (int r = 0; r < runs; r++) {
    if (resetting) {
      reset();
    }
    long brokenBefore = broken;
    (void)fflush(output);
    if (ftruncate(fileno(output), 0) != 0) {
      return 2;
    }
    rewind(output);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fileno(output), STDOUT_FILENO);
      execv(command[0], command);
      _exit(notStarted);
    }
    int status;
    waitpid(pid, &status, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (quiet > 0) {
      usleep(quiet * 1000);
    }
    brokenRuns += broken > brokenBefore;
    if (code == notStarted) {
      continue;
    }
    lastCode = code;
    started++;
    exited[code == 0 ? 0 : code == 1 ? 1 : 2]++;
    char line[512] = "";
    rewind(output);
    if (reportPath) {
      int c;
      while ((c = getc(output)) != EOF) {
        (void)putchar(c);
      }
      (void)fflush(stdout);
      rewind(output);
    }
    if (!fgets(line, sizeof line, output)) {
      line[0] = 0;
    }
    line[strcspn(line, "\n")] = 0;
    if (code != 0 && !firstMessage[0]) {
      (void)snprintf(firstMessage, sizeof firstMessage, "exit %d: %s", code, line);
    }
    if (resetting) {
      size_t size;
      char* data = slurp(config, &size);
      int end = which(data, size, 0);
      int outcome = end == 0 ? 0 : end == 1 ? 1 : 2;
      ends[outcome]++;
      disagreeing += !((code == 0 && outcome == 1) || (code == 1 && outcome == 0));
      free(data);
    }
  }
  usleep(quiet >= 0 ? 20000 : 200000);
  done = 1;
  FILE* f = fopen(config, "ab"); /* a close after writing wakes both readers */
  if (f) {
    (void)fclose(f);
  }
  pthread_join(watcher, NULL);
  pthread_join(counter, NULL);
  /* What the second reader had not read when it stopped. */
  fcntl(counting, F_SETFL, O_NONBLOCK);
  while (countEvents()) {
  }
  (void)fprintf(report, "switches %d, change events %ld (%.2f per switch), states read %ld, broken %ld\n", runs,
                (long)events, (double)events / runs, (long)reads, (long)broken);
  (void)fprintf(report, "exit 0: %d, exit 1: %d, other: %d, not started: %d\n", exited[0], exited[1], exited[2],
                runs - started);
  if (resetting) {
    (void)fprintf(report, "ends old %d, new %d, damaged %d; exit status disagreeing with the end %d\n", ends[0],
                  ends[1], ends[2], disagreeing);
  }
  (void)fprintf(report, "change events counted by a reader that reads nothing else %ld (%.2f per switch)\n",
                (long)counted, (double)counted / runs);
  if (quiet >= 0) {
    (void)fprintf(report, "paced, %d ms of quiet after each run: runs with a broken read %d\n", quiet, brokenRuns);
  }
  if (firstMessage[0]) {
    (void)fprintf(report, "first failure: %s\n", firstMessage);
  }
  if (report != stdout && fclose(report) != 0) {
    (void)fprintf(stderr, "watch_states: cannot write %s: %s\n", reportPath, strerror(errno));
    return 2;
  }
  if (started < runs) {
    (void)fprintf(stderr, "watch_states: %d of %d runs of %s could not be started\n", runs - started, runs, command[0]);
    return 2;
  }
  if (exited[0] + exited[1] == 0) {
    (void)fprintf(stderr, "watch_states: no run of %s ended with exit 0 or 1\n", command[0]);
    return 2;
  }
  return reportPath ? lastCode : 0;
}
