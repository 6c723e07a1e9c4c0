// Multi-call stand-in: plays the program it is named after. Each run is
// appended to the log named by QV_STANDIN_LOG: the name it ran as, its
// arguments, the words of a lone @ command file (read with our own
// argument-file reader), the message formats of its environment and where
// its standard streams point. It fails on request:
//   QV_STANDIN_STDERR=text  writes the text and a line end on standard error
//                           (appended to the file of a -E+name argument, as
//                           a driver does)
//   QV_STANDIN_STATUS=n     exits with n
//   QV_STANDIN_SIGNAL=n     ends itself with signal n
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "getargs.h"

const char* component_name = "standin";
void cleanup(int status) { std::exit(status); }

namespace {

std::string stream_target(int fd) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return "closed";
    return std::string(buf, std::size_t(n));
}

}  // namespace

int main(int argc, char** argv) {
    const char* tool = std::strrchr(argv[0], '/');
    tool = tool ? tool + 1 : argv[0];
    std::string log = std::string("tool ") + tool + "\n";
    log += "argc " + std::to_string(argc - 1) + "\n";
    std::vector<std::string> seen;  // the arguments, or the command file's words
    for (int i = 1; i < argc; ++i) {
        log += std::string("arg ") + argv[i] + "\n";
        seen.emplace_back(argv[i]);
    }
    if (argc == 2 && argv[1][0] == '@') {
        log += std::string("cmdfile ") + (argv[1] + 1) + "\n";
        if (std::freopen(argv[1] + 1, "r", stdin)) {
            char** words = getargs(nullptr, tool);
            int n = getargs_count();
            seen.clear();
            for (int i = 1; i < n; ++i) {
                log += std::string("word ") + words[i] + "\n";
                seen.emplace_back(words[i]);
            }
        } else {
            log += "cmdfile-unreadable\n";
        }
    }
    for (const char* v : {"OBC_ERR_FORMAT", "OBC_WARN_FORMAT", "OBC_MSG_FORMAT"}) {
        const char* e = std::getenv(v);
        log += std::string("env ") + v + (e ? std::string("=") + e : std::string(" unset")) + "\n";
    }
    log += "stdout " + stream_target(1) + "\n";
    log += "stderr " + stream_target(2) + "\n";
    log += "end\n";
    if (const char* path = std::getenv("QV_STANDIN_LOG")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fwrite(log.data(), 1, log.size(), f);
            std::fclose(f);
        }
    }
    if (const char* text = std::getenv("QV_STANDIN_STDERR")) {
        FILE* to = stderr;
        for (const std::string& a : seen)
            if (a.size() > 3 && a.compare(0, 3, "-E+") == 0) to = std::fopen(a.c_str() + 3, "a");
        if (to) {
            std::fprintf(to, "%s\n", text);
            std::fflush(to);
        }
    }
    if (const char* sig = std::getenv("QV_STANDIN_SIGNAL")) {
        std::signal(std::atoi(sig), SIG_DFL);
        std::raise(std::atoi(sig));
    }
    const char* status = std::getenv("QV_STANDIN_STATUS");
    return status ? std::atoi(status) : 0;
}
