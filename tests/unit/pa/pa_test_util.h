// Shared helpers of the vexa-pa unit tests: a private scratch directory per
// test, running a host tool (fork and execv, no shell) for its output, and
// the text of the PAException an action throws.
#pragma once

#include <gtest/gtest.h>

#include "pa/PAException.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace patest {

class ScratchDir {
public:
  ScratchDir() {
    char tmpl[] = "/tmp/pa_unit_XXXXXX";
    char *d = mkdtemp(tmpl);
    if (!d)
      throw std::runtime_error("mkdtemp");
    path_ = d;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

struct ToolResult {
  int status = -1;
  std::string out; // standard output and error together
};

// Runs an absolute program path with arguments; output of both streams.
inline ToolResult runTool(const std::vector<std::string> &args) {
  ToolResult r;
  int fds[2];
  if (pipe(fds) != 0)
    return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    r.out.append(buf, size_t(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The text of the PAException `f` throws; "" when it throws none.
inline std::string errorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const pa::PAException &e) {
    return e.what();
  }
  return "";
}

} // namespace patest
