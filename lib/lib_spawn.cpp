#include "lib/lib_spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

SpawnState spawn;

namespace {

enum Level { L_ERR, L_INFO, L_DEBUG };

int vmsg(SPT* sp, Level level, const char* fmt, va_list ap) {
    char* buf = sp ? sp->msg : spawn.msg;
    int size = sp ? sp->nmsg : static_cast<int>(sizeof spawn.msg);
    int room = size - 6;  // keeps space for "...\n"
    int n = vsnprintf(buf, room, fmt, ap);
    if (n < 0 || n >= room) {
        size_t len = strlen(buf);
        memcpy(buf + len, "...\n", 5);
    } else if (n == 0 || buf[n - 1] != '\n') {
        buf[n] = '\n';
        buf[n + 1] = 0;
    }
    SpSink sink = level == L_ERR ? spawn.pemsg : level == L_INFO ? spawn.pimsg : spawn.pdmsg;
    if (sink) sink(buf);
    return 1;
}

bool valid(SPT* sp, const char* who) {
    if (sp && sp->pat == SP_PAT) return true;
    // Stored in the library's own buffer: the record cannot be trusted.
    sp_emsg(nullptr, "%s: Invalid sp pointer", who);
    return false;
}

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}


// Moves fd to a number of at least 3, so that placing the pipe ends on 0
// and 1 cannot clobber one another even when this process had 0-2 closed.
int lift(int fd) {
    if (fd >= 3) return fd;
    return fcntl(fd, F_DUPFD, 3);
}

[[noreturn]] void child_exec(int in_r, int out_w, char* const argv[], char* const envp[]) {
    // The child gets the two pipe ends and a null standard error; no other
    // descriptor of this process (the web server's connection, the mail
    // server's socket, lock files) may reach it.
    in_r = lift(in_r);
    out_w = lift(out_w);
    if (in_r < 0 || out_w < 0 || dup2(in_r, 0) < 0 || dup2(out_w, 1) < 0) _exit(127);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0 && null_fd != 2) {
        dup2(null_fd, 2);
        close(null_fd);
    }
    if (close_range(3, ~0U, 0) != 0) {
        long max = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 ? max : 1024); fd++) close(fd);
    }
    signal(SIGPIPE, SIG_DFL);  // an ignored signal would survive the exec
    execve(argv[0], argv, envp);
    char line[600];
    int n = snprintf(line, sizeof line, "-ERR Spawn error on exec %s %s\n", argv[0], strerror(errno));
    if (n > 0) {
        if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
        ssize_t w = write(1, line, n);
        (void)w;
    }
    _exit(0);  // not exit(): the parent's buffered page output must not be flushed twice
}

}  // namespace

int sp_emsg(SPT* sp, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = vmsg(sp, L_ERR, fmt, ap);
    va_end(ap);
    return r;
}

int sp_imsg(SPT* sp, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = vmsg(sp, L_INFO, fmt, ap);
    va_end(ap);
    return r;
}

int sp_dmsg(SPT* sp, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = vmsg(sp, L_DEBUG, fmt, ap);
    va_end(ap);
    return r;
}

void sp_init(SpSink emsg, SpSink imsg, SpSink dmsg) {
    spawn.pemsg = emsg;
    spawn.pimsg = imsg;
    spawn.pdmsg = dmsg;
    sp_imsg(nullptr, "lib_spawn initialized Version %s", SP_VERSION);
    signal(SIGPIPE, SIG_IGN);
}

const char* sp_msg(SPT* sp) { return sp ? sp->msg : spawn.msg; }

SPT* sp_do(const char* command) {
    SPT* sp = new (std::nothrow) SPT;
    if (!sp) {
        sp_emsg(nullptr, "Cant allocate memory for sp structure");
        return nullptr;
    }
    // Split at blanks, tabs, CR and LF: the first word is the program's path.
    std::vector<std::string> words;
    const char* p = command ? command : "";
    const char* seps = " \t\r\n";
    while (*p) {
        p += strspn(p, seps);
        if (!*p) break;
        if (static_cast<int>(words.size()) + 5 >= 99) {
            sp_imsg(sp, "E40: Too many tokens in this cmd");
            break;
        }
        size_t len = strcspn(p, seps);
        words.emplace_back(p, len);
        p += len;
    }
    if (words.empty()) {
        sp_emsg(nullptr, "sp_do: empty command");
        delete sp;
        return nullptr;
    }
    for (const char* name : {"PATH", "TIMEZONE"}) {
        const char* v = getenv(name);
        sp->env.push_back(std::string(name) + "=" + (v ? v : ""));
    }
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : sp->env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec from the start, so that no other child of this process
    // inherits these ends.
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) {
        sp_emsg(nullptr, "sp_do: Cant create pipe: %s", strerror(errno));
        delete sp;
        return nullptr;
    }
    if (pipe2(from_child, O_CLOEXEC) != 0) {
        sp_emsg(nullptr, "sp_do: Cant create pipe: %s", strerror(errno));
        close(to_child[0]);
        close(to_child[1]);
        delete sp;
        return nullptr;
    }
    pid_t pid = fork();
    if (pid == 0) child_exec(to_child[0], from_child[1], argv.data(), envp.data());
    close(to_child[0]);
    close(from_child[1]);
    if (pid < 0) {
        sp_emsg(nullptr, "sp_do: Cant fork: %s", strerror(errno));
        close(to_child[1]);
        close(from_child[0]);
        delete sp;
        return nullptr;
    }
    sp->in = to_child[1];
    sp->out = from_child[0];
    sp->pid = pid;
    sp->pat = SP_PAT;
    return sp;
}

int sp_read(SPT* sp, char* buffer, int size) {
    if (!valid(sp, "sp_read")) return -1;
    if (!buffer || size < 2) return -1;
    ssize_t n;
    do {
        n = read(sp->out, buffer, size - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        sp_imsg(sp, "Read failed %d:%s", errno, strerror(errno));
        return -1;
    }
    buffer[n] = 0;
    if (n == 0) sp->eof = true;
    sp_dmsg(sp, "Got %d %.400s", static_cast<int>(n), buffer);
    return static_cast<int>(n);
}

int sp_gets(SPT* sp, char* buffer, int size, int timeout) {
    if (!valid(sp, "sp_gets")) return -1;
    if (!buffer || size < 1) return -1;
    long long deadline = now_ms() + (timeout > 0 ? timeout * 1000LL : 0);
    for (;;) {
        char* lf = static_cast<char*>(memchr(sp->bf, '\n', sp->nbf_used));
        if (lf) break;
        if (sp->nbf_used >= sp->nbf - 1) {
            sp_emsg(sp, "sp_gets: line too long throwing away line starting %.100s", sp->bf);
            sp->nbf_used = 0;
            sp->bf[0] = 0;
        }
        int room = sp->nbf - 1 - sp->nbf_used;
        int avail = -1;
        if (timeout >= 0) {
            // Wait until output (or its end) is there, or the time is up.
            for (;;) {
                long long left = deadline - now_ms();
                if (left < 0) left = 0;
                pollfd pfd{sp->out, POLLIN, 0};
                int r = poll(&pfd, 1, static_cast<int>(left > 100 ? 100 : left));
                if (r < 0 && errno != EINTR) {
                    sp_emsg(sp, "sp_gets: Error poll failed errno = %d:%s", errno, strerror(errno));
                    return -1;
                }
                if (r > 0) break;
                if (now_ms() >= deadline) return -2;
            }
            if (ioctl(sp->out, FIONREAD, &avail) < 0) {
                sp_emsg(sp, "sp_gets: Error ioctl failed errno = %d:%s", errno, strerror(errno));
                return -1;
            }
            if (avail > 0) sp_dmsg(sp, "Bytes available = %lu", static_cast<unsigned long>(avail));
        }
        int n = sp_read(sp, sp->bf + sp->nbf_used, room + 1);
        if (n == 0) {
            // The child closed its output: the normal end, not an error.
            sp_dmsg(sp, "sp_gets: end of output");
            return -1;
        }
        if (n < 0) {
            sp_emsg(sp, "sp_gets: Error on read sp_read returned %d of %d", n, room);
            return -1;
        }
        if (avail > 0 && n < avail && n < room)
            sp_dmsg(sp, "sp_gets: Error only read %d of %d available", n, avail);
        sp->nbf_used += n;
    }
    int len = static_cast<int>(static_cast<char*>(memchr(sp->bf, '\n', sp->nbf_used)) - sp->bf) + 1;
    int give = len;
    if (len + 1 > size) {
        give = size - 1;
        sp_emsg(sp, "sp_gets: line too long returning %d of %d chars", give, len);
    }
    memcpy(buffer, sp->bf, give);
    buffer[give] = 0;
    // What was not returned stays for the next call.
    sp->nbf_used -= give;
    memmove(sp->bf, sp->bf + give, sp->nbf_used);
    sp->bf[sp->nbf_used] = 0;
    return give;
}

int sp_close(SPT** psp) {
    if (!psp || !valid(*psp, "sp_close")) return 0;
    SPT* sp = *psp;
    int result = 1;
    // Closing our ends first lets a child blocked on its input or output
    // finish on its own instead of waiting to be killed.
    if (sp->in >= 0 && close(sp->in) != 0) result = 0;
    if (sp->out >= 0 && close(sp->out) != 0) result = 0;
    sp->in = sp->out = -1;
    if (sp->pid > 0) {
        int status = 0;
        pid_t r = waitpid(sp->pid, &status, WNOHANG);
        sp_dmsg(sp, "waitpid returned %d status=%d errno=%d", static_cast<int>(r), status, r < 0 ? errno : 0);
        for (int i = 0; r == 0 && i < 20; i++) {  // about one second
            sleep_ms(50);
            r = waitpid(sp->pid, &status, WNOHANG);
        }
        if (r == 0) {
            sp_imsg(sp, "killing process %d", sp->pid);
            kill(sp->pid, SIGTERM);
            for (int i = 0; r == 0 && i < spawn.term_wait * 10; i++) {
                sleep_ms(100);
                r = waitpid(sp->pid, &status, WNOHANG);
                if (r != 0 || (i + 1) % 10 == 0)
                    sp_dmsg(sp, "waitpid %d returned %d status=%d errno=%d", sp->pid, static_cast<int>(r), status,
                            r < 0 ? errno : 0);
            }
            if (r == 0) {
                // It ignores the termination signal: it must not outlive us
                // as a stray process nor stay as a zombie.
                sp_emsg(sp, "process %d ignored the termination signal, killed", sp->pid);
                kill(sp->pid, SIGKILL);
                while (waitpid(sp->pid, &status, 0) < 0 && errno == EINTR) {
                }
                result = 0;
            }
        }
        if (r < 0) result = 0;
    }
    sp->pat = 0;
    delete sp;
    *psp = nullptr;
    return result;
}

SpawnOutput sp_run(const char* command, int first_timeout, int next_timeout, int line_size) {
    SpawnOutput res;
    SPT* sp = sp_do(command);
    if (!sp) {
        res.msg = sp_msg(nullptr);
        return res;
    }
    std::vector<char> line(line_size > 1 ? line_size : 2);
    int timeout = first_timeout;
    for (;;) {
        int n = sp_gets(sp, line.data(), static_cast<int>(line.size()), timeout);
        if (n < 0) {
            if (n == -1 && sp->eof) {
                // Output ended; a last line without a line feed still counts.
                if (sp->nbf_used > 0) res.lines.emplace_back(sp->bf, sp->nbf_used);
                res.status = 1;
            } else {
                res.status = n;
            }
            break;
        }
        res.lines.emplace_back(line.data(), n);
        timeout = next_timeout;
    }
    res.msg = sp->msg;
    sp_close(&sp);
    return res;
}
