// ChildProcess, the child processes of vexa-pa (the linker runs; the module
// is src/pa/PARunner): fork and execvp, with the
// child's standard output and error captured through pipes, standard error
// read on a reader thread whose result is awaited for a bounded time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pa/Verbose.h"

namespace pa {

class ChildProcess {
public:
  // Runs argv (argv[0] looked up along PATH); fills the given buffers with
  // what the child wrote, each ended by one zero byte. Returns the exit status.
  int32_t Run(const std::vector<std::string> &argv, std::vector<char> *out,
              std::vector<char> *err);
  // mode 0: wait and return the exit status; mode 1: return the process id.
  int32_t SpawnChildProcess(int mode, const std::vector<std::string> &argv);
  int32_t Wait();
  void OpenPipe(int channel, int fd);
  void RestoreOrigFds();
  void Read(std::vector<char> *out, std::vector<char> *err);
  int32_t reap(const char *operation);

  int32_t pid = -1;
  int32_t pipeReadFd[3] = {-1, -1, -1};
  int32_t savedFd[3] = {-1, -1, -1};
  // How long standard error may stay open after standard output has ended.
  std::chrono::milliseconds stderrTimeout{30000};
  // Where a child that did not exit normally is told of.
  Verbose verbose;
};

int32_t _pa_spawnvp(int mode, const char *program, char *const argv[],
                    const Verbose &verbose);
int32_t _pa_cwait(int32_t *status, int32_t pid, const Verbose &verbose);
int32_t open_pipe_for_read(int fd);
bool readToEnd(int fd, std::vector<char> &buffer);

} // namespace pa
