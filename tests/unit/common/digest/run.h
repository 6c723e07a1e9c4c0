// Test helper: runs a standard tool (fork and execv, no shell, no path
// search) and gives its combined output and exit status. Output comes
// through a pipe, so the run leaves nothing in the temporary directory.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string output;
};

inline ToolRun runTool(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> words(1, path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ToolRun r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        r.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    return r;
}
