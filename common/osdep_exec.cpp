// Running programs with fork and execv, captured commands and the signal
// handlers. An exec failure reaches the parent through a close-on-exec
// pipe, so that it is told apart from a program that exits with 127.
#include "osdep_exec.h"
#include "contract.h"
#include "osdep_temp.h"
#include "vector.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// What the signal handler restores, and the statuses of captured commands.
struct ExecState {
    // Standard output and error as they were when the handlers were put in
    // place; the handler puts them back. Plain descriptors: a handler may
    // only make async-signal-safe calls.
    int savedOut = -1;
    int savedErr = -1;
    bool signalsInstalled = false;                         // put back in place after each child run
    // The program osdep_execWait is waiting for: an ending signal is passed
    // on to it and it is waited for, so that it never runs on after us.
    volatile sig_atomic_t child = 0;
    std::unordered_map<FILE*, int>* pipeStatus = nullptr;  // a captured command's exit status, by its stream
};
ExecState ex;

void note_child(int pid) { ex.child = pid; }

// The signals that end a program by default and that a handler may catch.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ};

bool is_ending(int sig) {
    for (int s : kEndingSignals)
        if (s == sig) return true;
    return false;
}

void write_all(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void write_str(int fd, const char* s) { write_all(fd, s, strlen(s)); }

}  // namespace

OsdepChild osdep_runChild(const char* path, char* const argv[], void (*started)(int pid), bool until_stopped) {
    OsdepChild r;
    if (!path || !argv) return r;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return r;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return r;
    }
    if (pid == 0) {
        close(report[0]);
        // A caught SIGINT must not run the parent's handler before the
        // exec; one the parent ignores stays ignored.
        struct sigaction old {};
        if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) signal(SIGINT, SIG_DFL);
        execv(path, argv);
        int e = errno;
        write_all(report[1], reinterpret_cast<const char*>(&e), sizeof e);
        _exit(127);
    }
    if (started) started(int(pid));
    close(report[1]);
    int childErr = 0;
    ssize_t got;
    do got = read(report[0], &childErr, sizeof childErr);
    while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    pid_t w;
    do w = waitpid(pid, &status, until_stopped ? WUNTRACED : 0);
    while (w < 0 && errno == EINTR);
    if (got > 0) {
        r.exec_errno = childErr;
        return r;
    }
    if (w != pid) return r;
    r.ran = true;
    if (WIFSTOPPED(status)) {
        r.stopped = true;
        r.signal = WSTOPSIG(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
        r.core = WCOREDUMP(status);
    } else {
        r.status = WEXITSTATUS(status);
    }
    return r;
}

int osdep_execWait(const char* path, char* const argv[]) {
    const OsdepChild r = osdep_runChild(path, argv, note_child, true);
    ex.child = 0;
    int result = r.ran && !r.signal ? r.status : -1;
    if (r.ran && r.signal && !r.stopped) {
        std::string line = std::string(path) + ": signal " + std::to_string(r.signal) + " ";
        if (r.core) line += "- Core dumped";
        line += "\n";
        fflush(stderr);
        write_str(2, line.c_str());
    }
    if (ex.signalsInstalled) signals_install();
    if (r.exec_errno) errno = r.exec_errno;
    return result;
}

// The captured run itself: argv[0] is the program path, argv ends with null.
static FILE* popen_argv(char* const argv[]) {
    if (!argv || !argv[0]) return nullptr;
    struct stat st;
    if (stat(argv[0], &st) != 0) return nullptr;
    int outDup = dup(1);
    if (outDup < 0) return nullptr;
    int errDup = dup(2);
    if (errDup < 0) {
        close(outDup);
        return nullptr;
    }
    char* tmp = osdep_mktemp(nullptr, 0);
    int fd = tmp ? open(tmp, O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (fd < 0) {
        free(tmp);
        close(outDup);
        close(errDup);
        return nullptr;
    }
    fflush(stdout);
    dup2(fd, 1);
    fflush(stderr);
    dup2(fd, 2);
    errno = 0;
    int rc = osdep_execWait(argv[0], argv);
    fflush(stdout);
    fflush(stderr);
    close(fd);
    dup2(outDup, 1);
    dup2(errDup, 2);
    close(outDup);
    close(errDup);
    FILE* f = nullptr;
    if (rc != -1) {
        f = fopen(tmp, "r");
        if (f) {
            if (!ex.pipeStatus) ex.pipeStatus = new std::unordered_map<FILE*, int>;
            if (ex.pipeStatus->count(f))
                contract_fail("stream not recorded yet", "osdep_popen_vecCommand", __FILE__, __LINE__);
            (*ex.pipeStatus)[f] = rc;
        }
    }
    free(tmp);
    return f;
}

FILE* osdep_popen_vecCommand(Vector* argv) {
    std::vector<char*> args;
    for (uint32_t i = 0; i < vec_size(argv); ++i) args.push_back(static_cast<char*>(vec_elementAt(argv, i)));
    if (args.empty() || args.back()) args.push_back(nullptr);
    FILE* f = args.size() > 1 ? popen_argv(args.data()) : nullptr;
    vec_destroy(argv);
    return f;
}

FILE* osdep_popen(const char* path, ...) {
    std::vector<char*> args;
    args.push_back(const_cast<char*>(path));
    va_list ap;
    va_start(ap, path);
    while (char* a = va_arg(ap, char*)) args.push_back(a);
    va_end(ap);
    args.push_back(nullptr);
    return popen_argv(args.data());
}

int osdep_pclose(FILE* stream) {
    if (!stream || !ex.pipeStatus) return -1;
    auto it = ex.pipeStatus->find(stream);
    if (it == ex.pipeStatus->end()) return -1;
    int rc = it->second;
    ex.pipeStatus->erase(it);
    fclose(stream);
    return rc;
}

void signals_install(void) {
    if (ex.savedOut < 0) ex.savedOut = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (ex.savedErr < 0) ex.savedErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    static const int sigs[] = {SIGHUP,  SIGQUIT, SIGKILL, SIGTSTP, SIGINT,    SIGTERM, SIGABRT, SIGSEGV, SIGFPE,
                               SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ};
    for (int s : sigs) {
        // an ending signal ignored when the program started (nohup, a
        // background job) stays ignored
        struct sigaction old {};
        if (is_ending(s) && sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = signals_handler;
        sigemptyset(&sa.sa_mask);
        for (int e : kEndingSignals) sigaddset(&sa.sa_mask, e);  // one ending at a time
        sa.sa_flags = 0;
        sigaction(s, &sa, nullptr);  // SIGKILL is refused by the system
    }
    ex.signalsInstalled = true;
}

// Only async-signal-safe calls: dup2, close, write, kill, waitpid,
// unlink/rmdir and _exit.
// Stdio buffers are not flushed here (that is not safe in a handler).
void signals_handler(int sig) {
    if (ex.savedOut >= 0) {
        dup2(ex.savedOut, 1);
        close(ex.savedOut);
        ex.savedOut = -1;
        write_all(1, "\n", 1);
    }
    if (ex.savedErr >= 0) {
        dup2(ex.savedErr, 2);
        close(ex.savedErr);
        ex.savedErr = -1;
    }
    int status = 1;
    if (is_ending(sig) && ex.child > 0) {
        const pid_t child = ex.child;
        kill(child, sig);
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
    }
    if (is_ending(sig)) status = sig;
    switch (sig) {
    case SIGKILL:
    case SIGTSTP:
        status = sig;
        break;
    case SIGABRT:
    case SIGFPE:
    case SIGSEGV: {
        static const char text[] = "\n\nAn unexpected problem has been encountered and the program must quit; "
                                   "contact Korvel support with details\n\n";
        write_all(2, text, sizeof text - 1);
        status = sig;
        break;
    }
    default:
        break;
    }
    osdep_cleanupFromSignal();
    _exit(status);
}
