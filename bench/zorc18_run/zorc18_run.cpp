// Benchmark helper (not a test): runs a zorc18 command N times and reports
// the driver's own processor time per run: the run's time (wait4 counts the
// passes it waited for) less the passes' own, which the stand-ins log as
// "cpu-usec" lines in QV_STANDIN_LOG.
// usage: zorc18_run N zorc18 ARGS...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zorc18_run N zorc18 ARGS...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* log = std::getenv("QV_STANDIN_LOG");
    if (!log) {
        std::fprintf(stderr, "QV_STANDIN_LOG must name the stand-ins' log\n");
        return 2;
    }
    long total = 0, passes = 0;
    for (int i = 0; i < runs; i++) {
        std::remove(log);
        pid_t pid = fork();
        if (pid == 0) {
            execv(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run %d failed (status %d)\n", i, status);
            return 1;
        }
        total += (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000L + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("cpu-usec ", 0) == 0) passes += std::atol(line.c_str() + 9);
    }
    std::printf("runs: %d\n", runs);
    std::printf("whole run, per run:   %8.3f ms\n", total / 1000.0 / runs);
    std::printf("passes, per run:      %8.3f ms\n", passes / 1000.0 / runs);
    std::printf("driver alone, per run:%8.3f ms (aim: under 10 ms)\n", (total - passes) / 1000.0 / runs);
    return 0;
}
