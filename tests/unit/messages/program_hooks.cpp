// What this test program supplies to the library (its component name and its
// cleanup; the build embeds tests/fixtures/messages/test_msgs.txt as its
// catalogue), and the child-process runner of the message tests.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "isolate.h"
#include "osdep_temp.h"

const char* component_name = "msgtest";
bool g_cleanupReturns = false;

void cleanup(int status) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "[cleanup %d]\n", status);
    std::fflush(stdout);
    if (::write(2, buf, std::size_t(n)) < 0) {}
    if (g_cleanupReturns) return;
    osdep_cleanup();
    ::_exit(status);
}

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
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        body();
        std::fflush(stdout);
        osdep_cleanup();
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildRun run{0, {}};
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return run;
}

namespace {
// One private directory per test process, made before any child runs and
// emptied at exit (children write into it too).
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/qvmsgtestXXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        path = tmpl;
    }
    ~TempDir() {
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    ::unlink((path + "/" + e->d_name).c_str());
            ::closedir(d);
        }
        ::rmdir(path.c_str());
    }
} g_tempDir;
}  // namespace

std::string write_temp(const std::string& name, const std::string& text) {
    std::string path = g_tempDir.path + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}
