/* Runs one program with this process's environment, standard input and
   output, and writes "wall_ms cpu_ms maxrss_kb" of that child (from wait4)
   to standard error. A small C parent keeps the caller's memory out of the
   child's peak, and the time from fork to exit is the program's alone.
   Usage: rusage_run PROGRAM [ARG...] */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    double t0 = now_ms();
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) return 2;
    double wall = now_ms() - t0;
    double cpu = ru.ru_utime.tv_sec * 1000.0 + ru.ru_utime.tv_usec / 1000.0 + ru.ru_stime.tv_sec * 1000.0 +
                 ru.ru_stime.tv_usec / 1000.0;
    fprintf(stderr, "RUSAGE %.3f %.3f %ld\n", wall, cpu, ru.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
