/* Runs a CGI program RUNS times with this process's environment and prints,
   as "total_ms page_ms maxrss_kb" (medians, and the largest peak), how long
   each run took to exit, how long until its page was complete ("</html>"
   read from its output), and the child's peak memory from wait4. A small C
   parent keeps its own memory out of the child's ru_maxrss.
   Usage: cgi_timer RUNS PROGRAM */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    int runs = atoi(argv[1]);
    if (runs < 1 || runs > 1000) runs = 10;
    double *total = calloc(runs, sizeof *total), *page = calloc(runs, sizeof *page);
    long peak = 0;
    for (int i = 0; i < runs; i++) {
        int fd[2];
        if (pipe(fd) != 0) return 1;
        double t0 = now_ms();
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fd[1], 1);
            close(fd[0]);
            close(fd[1]);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        close(fd[1]);
        char buf[65536], tail[16] = "";
        double done = 0;
        ssize_t n;
        while ((n = read(fd[0], buf, sizeof buf)) > 0) {
            /* keep the last bytes to find "</html>" across reads */
            char join[16 + sizeof buf];
            size_t tl = strlen(tail);
            memcpy(join, tail, tl);
            memcpy(join + tl, buf, (size_t)n);
            join[tl + (size_t)n] = 0;
            if (strstr(join, "</html>")) done = now_ms();
            size_t keep = tl + (size_t)n < 8 ? tl + (size_t)n : 8;
            memcpy(tail, join + tl + (size_t)n - keep, keep);
            tail[keep] = 0;
        }
        close(fd[0]);
        int status;
        struct rusage ru;
        wait4(pid, &status, 0, &ru);
        total[i] = now_ms() - t0;
        page[i] = (done ? done : now_ms()) - t0;
        if (ru.ru_maxrss > peak) peak = ru.ru_maxrss;
    }
    qsort(total, runs, sizeof *total, cmp);
    qsort(page, runs, sizeof *page, cmp);
    printf("%.3f %.3f %ld\n", total[runs / 2], page[runs / 2], peak);
    return 0;
}
