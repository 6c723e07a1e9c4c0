// Test helpers: a small runner built on fork and execve with pipes for
// both streams, and file utilities.
#include "support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program as a child process, returning its exit status and both output streams, and offers
// helpers for files, scratch directories and text. The runner prepares its strings and pointer
// arrays before the fork, so the child just rewires descriptors and calls execve. The parent
// drains both pipes before it reaps the child.
extern char **environ;

const char *component_name = "ostest";
void cleanup(int status) { std::exit(status); }

namespace ostest {

std::string probePath() { return std::string(QV_BINARY_DIR) + "/tests/tools/oslayer/oslayer_probe"; }

Run run(const std::string &path, const std::vector<std::string> &args, const std::string &cwd,
        const std::vector<std::string> &env) {
  int o[2], e[2];
  if (pipe(o) || pipe(e)) return {-1, "", "pipe"};
  std::vector<std::string> envs;
  for (char **p = environ; *p; ++p) envs.push_back(*p);
  for (auto &x : env) envs.push_back(x);
  std::vector<char *> av, ev;
  av.push_back(const_cast<char *>(path.c_str()));
  for (auto &a : args) av.push_back(const_cast<char *>(a.c_str()));
  av.push_back(nullptr);
  // These pointers borrow from envs, so it must be complete first: growing it later could move the
  // strings and leave them dangling.
  for (auto &x : envs) ev.push_back(const_cast<char *>(x.c_str()));
  ev.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    dup2(e[1], 2);
    close(o[0]); close(o[1]); close(e[0]); close(e[1]);
    // Statuses 120 and 121 mark a failed chdir and a failed execve. _exit keeps the child from
    // flushing stdio buffers copied from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(120);
    execve(path.c_str(), av.data(), ev.data());
    _exit(121);
  }
  // While the parent holds a write end, the matching read never sees end of file and the loop
  // below would not finish.
  close(o[1]);
  close(e[1]);
  Run r{0, "", ""};
  struct pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP alone, so it must lead to the read that returns 0. The -1
      // set then makes poll ignore the slot.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i ? r.err : r.out).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // Death by a signal is folded in as the shell does it: signal 9 gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string makeScratchDir() {
  char tmpl[] = "/tmp/ostestXXXXXX";
  char *d = mkdtemp(tmpl);
  return d ? std::filesystem::canonical(d).string() : std::string();
}

void removeAll(const std::string &path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) v.push_back(l);
  return v;
}

// Accepts the head, exactly seven letters or digits, then the suffix; with ".o" that makes 7 + 7 +
// 2 = 16 characters.
bool isTempName(const std::string &s, const std::string &suffix) {
  const std::string head = "/tmp/qv";
  if (s.size() != head.size() + 7 + suffix.size() || s.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < head.size() + 7; ++i)
    if (!isalnum(static_cast<unsigned char>(s[i]))) return false;
  return s.compare(head.size() + 7, std::string::npos, suffix) == 0;
}

// Makes traces comparable between runs: for file a.c, "a.c:12  > p=0x1f" becomes "a.c:N> p=%p". A
// line number without a following '>' stays.
std::string normaliseTrace(const std::string &text, const std::string &file) {
  std::string out;
  const std::string key = file + ":";
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, key.size(), key) == 0) {
      size_t j = i + key.size();
      size_t d = j;
      while (j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
      size_t k = j;
      while (k < text.size() && text[k] == ' ') ++k;
      if (j > d && k < text.size() && text[k] == '>') {
        out += key + "N>";
        i = k + 1;
        continue;
      }
    }
    if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      size_t j = i + 2;
      while (j < text.size() && isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      out += "%p";
      i = j;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace ostest
