/* Runs a program and reports its peak resident memory, in KiB, to a file:
 *
 *     tovi_peak_memory OUT PROGRAM ARGS...
 *
 * The child is forked from this small process, not from the test: a child
 * spawned from a large process is charged that process's pages as its own
 * peak when it executes (its memory before the exec counts), so a test's
 * own 400 MiB would read as the program's. Standard input, output and error
 * are the child's. Exits with the child's status, or 128 plus its signal. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT PROGRAM ARGS...\n", argv[0]);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 2;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
