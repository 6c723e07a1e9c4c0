// The unit tests' shared helpers: child runs over pipes (fork, then execve
// or the body), scratch directories and whole-file reads and writes.
#include "testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;
// The common library's removal of this process's temporary files, in the
// tests that link it (a forked child ends with _exit, which runs no exit
// handler).
void osdep_cleanup(void) __attribute__((weak));

namespace {

int status_of(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1; }

// Reads the two pipes (the second may be -1) to their ends, whichever
// fills first, so that a child writing much to one never blocks on it.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = errFd >= 0 ? 2 : 1;
    while (open > 0) {
        if (poll(fds, errFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i ? err : out).append(buf, static_cast<size_t>(n));
            }
        }
    }
}

}  // namespace

ChildRun isolated(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, {}, {}};
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        body();
        std::fflush(stdout);
        if (osdep_cleanup) osdep_cleanup();
        _exit(0);
    }
    close(fds[1]);
    ChildRun run{-1, {}, {}};
    std::string none;
    drain(fds[0], -1, run.out, none);
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid) run.status = status_of(st);
    return run;
}

ChildRun run_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& opt) {
    ChildRun r{-1, {}, {}};
    int o[2] = {-1, -1}, e[2] = {-1, -1}, in[2] = {-1, -1};
    if (pipe(o) != 0 || (!opt.merge && pipe(e) != 0) || (!opt.input.empty() && pipe(in) != 0)) {
        for (int fd : {o[0], o[1], e[0], e[1], in[0], in[1]})
            if (fd >= 0) close(fd);
        return r;
    }
    // Everything the child needs is built before the fork.
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** p = environ; *p; ++p) envs.push_back(*p);
    envs.insert(envs.end(), opt.env.begin(), opt.env.end());
    std::vector<char*> envp;
    for (std::string& x : envs) envp.push_back(x.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (in[0] >= 0) {
            dup2(in[0], 0);
        } else {
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, 0);
        }
        dup2(o[1], 1);
        dup2(opt.merge ? o[1] : e[1], 2);
        for (int fd : {o[0], o[1], e[0], e[1], in[0], in[1]})
            if (fd > 2) close(fd);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(o[1]);
    if (e[1] >= 0) close(e[1]);
    if (in[0] >= 0) {
        close(in[0]);
        // Small inputs only: a child that reads nothing must not stall us.
        if (write(in[1], opt.input.data(), opt.input.size()) < 0) {
        }
        close(in[1]);
    }
    drain(o[0], e[0], r.out, r.err);
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid) r.status = status_of(st);
    return r;
}

ScratchDir::ScratchDir(const char* tag) : owner_(getpid()) {
    std::string tmpl = std::string("/tmp/") + tag + "XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    if (getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace {
// Made at start-up, before any child runs, so that every child of the test
// program writes into the same directory.
ScratchDir g_scratch("qvtest");
}  // namespace

const std::string& scratch_dir() { return g_scratch.path(); }

std::string write_temp(const std::string& name, const std::string& text) {
    const std::string& top = scratch_dir();
    std::string path = top + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!write_file(path, text)) std::abort();
    return path;
}

bool write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) v.push_back(l);
    return v;
}

std::string source_path(const std::string& rel) { return std::string(QV_SOURCE_DIR) + "/" + rel; }
std::string binary_path(const std::string& rel) { return std::string(QV_BINARY_DIR) + "/" + rel; }
std::string staged_path(const std::string& rel) { return std::string(QV_STAGE) + "/" + rel; }
