// Child processes: fork and execvp, capture of the child's standard output
// (read on the calling thread) and standard error (read on a detached reader
// thread, awaited through a future for a bounded time).
#include "pa/ChildProcess.h"
#include "pa/Verbose.h"

#include "pa/PAException.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pa {

namespace {

// What the reader thread shares with Read: its buffer and its descriptor,
// which stay valid until the reader is done even when Read gave up on it.
struct ReaderState {
  std::vector<char> buffer;
  int fd = -1;
  std::mutex lock;
  bool finished = false;
  bool abandoned = false; // Read gave up: the reader closes fd itself
};

void flushOwnStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

} // namespace

bool readToEnd(int fd, std::vector<char> &buffer) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    buffer.insert(buffer.end(), chunk, chunk + n);
  }
}

int32_t open_pipe_for_read(int fd) {
  int p[2];
  if (::pipe(p) != 0)
    PA_THROW("_pipe() failed");
  if (::dup2(p[1], fd) < 0) {
    ::close(p[0]);
    ::close(p[1]);
    PA_THROW("_dup2() failed");
  }
  ::close(p[1]);
  int flags = ::fcntl(p[0], F_GETFD);
  if (flags < 0 || ::fcntl(p[0], F_SETFD, flags | FD_CLOEXEC) < 0) {
    ::close(p[0]);
    PA_THROW("set_close_on_exec() on read pipe end failed.\n");
  }
  return p[0];
}

void ChildProcess::OpenPipe(int channel, int fd) {
  // the saved descriptor is ours alone: children do not inherit it
  savedFd[channel] = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (savedFd[channel] < 0)
    PA_THROW("_dup() failed");
  pipeReadFd[channel] = open_pipe_for_read(fd);
}

void ChildProcess::RestoreOrigFds() {
  for (int c = 1; c <= 2; ++c) {
    if (savedFd[c] == -1)
      continue;
    int target = c == 1 ? STDOUT_FILENO : STDERR_FILENO;
    if (::dup2(savedFd[c], target) < 0)
      PA_THROW("_dup2() failed");
    ::close(savedFd[c]);
    savedFd[c] = -1;
  }
}

int32_t _pa_cwait(int32_t *status, int32_t pid, const Verbose &verbose) {
  int st = 0;
  pid_t r;
  do
    r = ::waitpid(pid, &st, 0);
  while (r < 0 && errno == EINTR);
  if (r != pid)
    PA_THROW("waitpid() failed");
  if (WIFEXITED(st)) {
    if (status)
      *status = WEXITSTATUS(st);
    return pid;
  }
  if (WIFSIGNALED(st))
    verbose("Child signaled\n\n");
  return -1;
}

// The child tells an exec failure apart from an exit status through a
// close-on-exec pipe: it writes errno there only when execvp returns.
int32_t _pa_spawnvp(int mode, const char *program, char *const argv[],
                    const Verbose &verbose) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    PA_THROW("fork() failed");
  flushOwnStreams();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    PA_THROW("fork() failed");
  }
  if (pid == 0) {
    ::close(report[0]);
    ::execvp(program, argv);
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(1); // none of the parent's clean-up runs here
  }
  ::close(report[1]);
  int childErrno = 0;
  ssize_t n;
  do
    n = ::read(report[0], &childErrno, sizeof childErrno);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    int32_t ignored = 0;
    _pa_cwait(&ignored, pid, verbose);
    PA_THROW("execvp() failed");
  }
  if (mode == 1)
    return pid;
  int32_t status = 0;
  return _pa_cwait(&status, pid, verbose) == -1 ? -1 : status;
}

int32_t ChildProcess::Wait() {
  if (pid == -1)
    return 0;
  return reap("Wait");
}

// Waits for the child, which is then reaped either way and never waited for
// again; a child that did not exit normally is a failure of `operation`.
int32_t ChildProcess::reap(const char *operation) {
  int32_t status = 0;
  int32_t r = _pa_cwait(&status, pid, verbose);
  pid = -1;
  if (r == -1)
    PA_THROW_IN(operation, "_cwait() failed");
  return status;
}

int32_t ChildProcess::SpawnChildProcess(int mode,
                                        const std::vector<std::string> &argv) {
  try {
    Wait();
  } catch (...) {
    RestoreOrigFds();
    throw;
  }
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int32_t result;
  try {
    result = _pa_spawnvp(mode, args[0], args.data(), verbose);
  } catch (...) {
    RestoreOrigFds();
    throw;
  }
  if (result == -1) {
    RestoreOrigFds();
    PA_THROW("_spawnvp() failed, child process not started");
  }
  return result;
}

void ChildProcess::Read(std::vector<char> *out, std::vector<char> *err) {
  std::vector<char> outBuf;
  std::shared_ptr<ReaderState> reader;
  std::future<bool> done;
  if (err) {
    reader = std::make_shared<ReaderState>();
    reader->fd = pipeReadFd[2];
    auto promise = std::make_shared<std::promise<bool>>();
    done = promise->get_future();
    std::thread([reader, promise] {
      bool ok = readToEnd(reader->fd, reader->buffer);
      std::lock_guard<std::mutex> g(reader->lock);
      reader->finished = true;
      if (reader->abandoned)
        ::close(reader->fd);
      promise->set_value(ok);
    }).detach();
  }
  // Hands the error pipe to the reader for closing when it is still busy.
  auto abandonReader = [&] {
    if (!reader)
      return;
    std::lock_guard<std::mutex> g(reader->lock);
    if (!reader->finished)
      reader->abandoned = true;
    else
      ::close(reader->fd);
    pipeReadFd[2] = -1;
  };
  if (out) {
    if (!readToEnd(pipeReadFd[1], outBuf)) {
      if (pid != -1)
        ::kill(pid, SIGTERM);
      pid = -1;
      ::close(pipeReadFd[1]);
      pipeReadFd[1] = -1;
      abandonReader();
      PA_THROW("read() failed");
    }
  }
  std::vector<char> errBuf;
  if (err) {
    if (done.wait_for(stderrTimeout) != std::future_status::ready) {
      abandonReader();
      PA_THROW("Reading stderr of child process failed");
    }
    if (!done.get()) {
      for (int c = 1; c <= 2; ++c)
        if (pipeReadFd[c] != -1) {
          ::close(pipeReadFd[c]);
          pipeReadFd[c] = -1;
        }
      if (pid != -1)
        ::kill(pid, SIGTERM);
      pid = -1;
      PA_THROW("read() failed");
    }
    errBuf = std::move(reader->buffer);
  }
  auto finish = [](std::vector<char> &b) {
    if (b.empty() || b.back() != '\0')
      b.push_back('\0');
  };
  if (out) {
    finish(outBuf);
    *out = std::move(outBuf);
  }
  if (err) {
    finish(errBuf);
    *err = std::move(errBuf);
  }
}

int32_t ChildProcess::Run(const std::vector<std::string> &argv,
                          std::vector<char> *out, std::vector<char> *err) {
  if (!out && !err)
    return SpawnChildProcess(0, argv);
  flushOwnStreams();
  if (out)
    OpenPipe(1, STDOUT_FILENO);
  if (err) {
    try {
      OpenPipe(2, STDERR_FILENO);
    } catch (...) {
      RestoreOrigFds();
      throw;
    }
  }
  auto closeReadEnds = [this] {
    bool ok = true;
    for (int c = 1; c <= 2; ++c)
      if (pipeReadFd[c] != -1) {
        ok = ::close(pipeReadFd[c]) == 0 && ok;
        pipeReadFd[c] = -1;
      }
    return ok;
  };
  try {
    pid = SpawnChildProcess(1, argv);
    RestoreOrigFds();
  } catch (...) {
    RestoreOrigFds();
    closeReadEnds();
    throw;
  }
  if (pipeReadFd[1] != -1 || pipeReadFd[2] != -1) {
    Read(out, err);
    if (!closeReadEnds())
      PA_THROW("_close() failed");
  }
  return reap("Run");
}

} // namespace pa
