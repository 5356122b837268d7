/* Runs a program as its own child and reports that child's peak resident memory and CPU time
 * on standard error as "peak_memory_kib=<n> cpu_seconds=<s>", passing standard input and output
 * through and exiting with the child's status. A benchmark that holds hundreds of megabytes of
 * test data cannot ask wait4 about its own children: a forked child's peak counts the parent's
 * memory that the fork copied. This small process forks instead. */
#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: peak_memory <program> [arguments...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execv(argv[1], argv + 1);
        perror("execv");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("wait4");
            return 2;
        }
    }
    fprintf(stderr, "peak_memory_kib=%ld cpu_seconds=%.6f\n", usage.ru_maxrss,
            (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
