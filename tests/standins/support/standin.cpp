// The stand-ins' shared protocol pieces (see standin.h).
#include "standin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

const char* standin_request(const char* name, const char* tool) {
    const char* only = std::getenv("QV_STANDIN_ONLY");
    if (only && std::strcmp(only, tool) != 0) return nullptr;
    return std::getenv(name);
}

void standin_appendLog(const std::string& text) {
    if (const char* path = std::getenv("QV_STANDIN_LOG"))
        if (FILE* f = std::fopen(path, "a")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
}

bool standin_copyFile(const std::string& from, const std::string& to) {
    // The input is opened first, so a missing one leaves the target untouched.
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    if (FILE* out = std::fopen(to.c_str(), "wb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
        std::fclose(out);
    }
    std::fclose(in);
    return true;
}

bool standin_copyScenario(const char* tool, const char* ext, const std::string& to) {
    const char* dir = std::getenv("QV_STANDIN_SCENARIO");
    return dir && standin_copyFile(std::string(dir) + "/" + tool + "." + ext, to);
}

int standin_run(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until execv has used
    // them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Puts text already buffered here ahead of the child's output.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
