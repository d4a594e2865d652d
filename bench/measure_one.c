/* ravlo-measure-one OUT COMMAND [ARGS...]: runs COMMAND once and writes
 * "wall_ms cpu_ms peak_rss_kib exit_status" to the file OUT.
 *
 * A small C parent because the kernel carries the parent's resident size
 * into the child's peak RSS when it forks (the copy of the address space
 * counts until exec), so a child of a Python harness would report the
 * harness's size. CPU time is the child's user + system time including the
 * processes it waited for; peak RSS is its largest process. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: ravlo-measure-one OUT COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    perror("ravlo-measure-one: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror("ravlo-measure-one: exec");
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("ravlo-measure-one: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  double wall = (double)(end.tv_sec - start.tv_sec) * 1e3 +
                (double)(end.tv_nsec - start.tv_nsec) / 1e6;
  double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE *out = fopen(argv[1], "w");
  if (!out ||
      fprintf(out, "%.3f %.3f %ld %d\n", wall, cpu, usage.ru_maxrss, code) <
          0 ||
      fclose(out) != 0) {
    perror("ravlo-measure-one: OUT");
    return 2;
  }
  return 0;
}
