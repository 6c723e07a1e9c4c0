// What this test program supplies to the library, and the test helpers.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "osdep_temp.h"
#include "reg.h"
#include "support.h"

const char* component_name = "devtest";

// _exit skips the stream buffers, hence the flushes. It also skips static destructors, so a forked
// child ending here does not delete the scratch directory it shares with its parent.
void cleanup(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    osdep_cleanup();
    ::_exit(status);
}

// Both streams are flushed before the fork, or the child would inherit pending text and print it
// again.
ChildRun isolated(const std::function<void()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        // Without buffers, standard output and standard error reach the shared pipe in the order
        // they were written.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildRun run{0, {}};
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, std::size_t(n));
    ::close(fds[0]);
    // Waiting comes after reading to the end: a child that filled the pipe would otherwise block
    // forever. A child killed by signal 6 gives 134.
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return run;
}

namespace {
struct Scratch {
    std::string path;
    Scratch() {
        char tmpl[] = "/tmp/devdbtestXXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        path = tmpl;
    }
    ~Scratch() {
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) {}
    }
} g_scratch;
}  // namespace

std::string scratch_dir() { return g_scratch.path; }

std::string write_temp(const std::string& name, const std::string& text) {
    std::string path = g_scratch.path + "/" + name;
    std::string dir = path.substr(0, path.rfind('/'));
    // Creates each directory level in turn: for "a/b/c.h" first a, then a/b. A name without a
    // slash skips the loop.
    for (std::size_t at = g_scratch.path.size() + 1; at <= dir.size(); ++at)
        if (at == dir.size() || dir[at] == '/') ::mkdir(dir.substr(0, at).c_str(), 0700);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

std::string staged_dat() { return std::string(QV_STAGE) + "/zor/dat"; }
void use_staged_data() { reg_set_path(REG_DAT, (std::string(QV_STAGE) + "/zor").c_str()); }
std::string fixture(const std::string& name) { return std::string(QV_SOURCE_DIR) + "/tests/fixtures/devices/" + name; }
