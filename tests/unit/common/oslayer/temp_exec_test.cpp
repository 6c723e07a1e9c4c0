// Temporary files and their clean-up, running programs without a shell,
// captured commands and the host queries.
#include "osdep.h"
#include "support.h"
#include "vector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

using ostest::lines;
using ostest::probePath;
using ostest::run;

namespace {

// Checks the name pattern and the kind of each path. The free calls at the end release only the
// returned strings, not the files or directories they name.
TEST(TempFiles, NamesAndKindsAreAsAsked) {
  char *f = osdep_tempFileSuffix(".cmd");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(ostest::isTempName(f, ".cmd")) << f;
  struct stat st;
  ASSERT_EQ(stat(f, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  char *plain = osdep_tempFile();
  EXPECT_TRUE(ostest::isTempName(plain, "")) << plain;
  char *d = osdep_tempDir();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(ostest::exists(d));
  EXPECT_EQ(osdep_isDir(d), 1);
  // The second argument of 1 asks for a directory, so this covers a directory that also has a
  // suffix.
  char *ds = osdep_mktemp(".d", 1);
  ASSERT_NE(ds, nullptr);
  EXPECT_TRUE(ostest::isTempName(ds, ".d")) << ds;
  EXPECT_EQ(osdep_isDir(ds), 1);
  EXPECT_NE(std::string(f), plain);
  free(f);
  free(plain);
  free(d);
  free(ds);
}

// Builds a tree holding a file, nested directories and a link that points out of it. The refused
// cases run first, because they need the tree still in place.
TEST(TempFiles, RemoveTree) {
  std::string d = ostest::makeScratchDir();
  ASSERT_EQ(osdep_mkdirs((d + "/a/b/c").c_str()), 0);
  FILE *f = fopen((d + "/a/b/file").c_str(), "w");
  fclose(f);
  // A link to a directory outside is removed, never followed.
  std::string outside = ostest::makeScratchDir();
  f = fopen((outside + "/keep").c_str(), "w");
  fclose(f);
  ASSERT_EQ(symlink(outside.c_str(), (d + "/a/link").c_str()), 0);
  // A plain file and a missing path both give -1, and the later removal of d still has to succeed.
  EXPECT_EQ(osdep_removeTree((d + "/a/b/file").c_str()), -1);
  EXPECT_EQ(osdep_removeTree((d + "/missing").c_str()), -1);
  EXPECT_EQ(osdep_removeTree(d.c_str()), 0);
  EXPECT_FALSE(ostest::exists(d));
  EXPECT_TRUE(ostest::exists(outside + "/keep"));
  ostest::removeAll(outside);
}

// Each way a program can end removes its temporary paths, unless kept.
TEST(TempFiles, GoneAfterEveryKindOfEnd) {
  // The probe's arguments, the exit status expected, and whether the temporary path should outlive
  // the process.
  struct Row {
    std::vector<std::string> args;
    int status;
    bool kept;
  };
  // The signal rows expect the bare signal number, such as 2 for sigint. A probe killed by the
  // signal would show as 128 + 2 = 130 in Run, so these rows also prove that it ended through its
  // own exit.
  const Row rows[] = {
      {{"temp", "--suffix=.cmd", "exit"}, 0, false},
      {{"temp", "--dir", "exit"}, 0, false},
      {{"temp", "fatal"}, 1, false},
      {{"temp", "--dir", "fatal"}, 1, false},
      {{"temp", "sigint"}, 2, false},
      {{"temp", "--dir", "sigterm"}, 15, false},
      {{"temp", "--keep", "--suffix=.cmd", "exit"}, 0, true},
      {{"temp", "--keep", "sigint"}, 2, true},
      {{"temp", "sigsegv"}, 11, false},
  };
  for (const Row &r : rows) {
    ostest::Run res = run(probePath(), r.args);
    std::string joined;
    for (auto &a : r.args) joined += a + " ";
    EXPECT_EQ(res.status, r.status) << joined << res.err;
    auto ls = lines(res.out);
    ASSERT_FALSE(ls.empty()) << joined;
    // The probe's first output line is taken as the temporary path; nothing else tells the test
    // where to look.
    const std::string path = ls[0];
    EXPECT_EQ(path.rfind("/tmp/qv", 0), 0u) << path;
    EXPECT_EQ(ostest::exists(path), r.kept) << joined << path;
    const bool crash = r.args.back() == "sigsegv";
    const std::string text =
        "\n\nAn unexpected problem has been encountered and the program must quit; contact Korvel support with "
        "details\n\n";
    // Compares two truth values, so the message must appear in the sigsegv row and must be absent
    // from the others.
    EXPECT_EQ(res.err.find(text) != std::string::npos, crash) << joined << res.err;
    // Clears up after the rows that keep their path; in the others there should be nothing left to
    // remove.
    ostest::removeAll(path);
  }
}

// Uses fork and a pipe directly, because the test must signal the probe while it is still running,
// and run returns only a finished result.
TEST(TempFiles, ExternalRemovalAndSignalFromOutside) {
  // SIGTERM delivered by another process while the probe waits.
  int o[2];
  ASSERT_EQ(pipe(o), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    close(o[0]);
    execl(probePath().c_str(), "probe", "temp", "--dir", "wait", static_cast<char *>(nullptr));
    // Reached only if execl fails. _exit ends the forked copy without running the exit handlers it
    // inherited from the test process.
    _exit(121);
  }
  // The parent gives up its write end, so that the read below sees end of file if the probe dies
  // without printing.
  close(o[1]);
  char buf[256] = {};
  // Blocks until the probe writes something, so the signal cannot be sent before the path is
  // known.
  ssize_t n = read(o[0], buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  std::string path(buf, static_cast<size_t>(n));
  // Keeps the first line only. Without a newline, find gives npos and the whole text stays.
  path = path.substr(0, path.find('\n'));
  EXPECT_TRUE(ostest::exists(path + "/sub/f.txt"));
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  close(o[0]);
  // The probe must have exited by itself with status 15. Death by the signal would make WIFEXITED
  // false.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), SIGTERM);
  EXPECT_FALSE(ostest::exists(path));
}

// The clean-up runs in a forked child, so it cannot touch the test process's own list. The verdict
// travels back as the exit status, since a failed expectation inside the child would not count in
// the parent.
TEST(TempFiles, ExitStepSkipsWhatIsAlreadyGone) {
  pid_t pid = fork();
  if (pid == 0) {
    char *a = osdep_tempFile();
    char *b = osdep_tempFile();
    // The first path disappears behind the library's back; the clean-up must pass over it and
    // still remove b.
    unlink(a);
    osdep_cleanup();
    const bool left = ostest::exists(b);
    free(a);
    free(b);
    _exit(left ? 1 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Three processes take part. The middle one makes a path and forks, the inner one inherits that
// knowledge and exits normally, and the middle one then checks that its path is still there.
TEST(TempFiles, AForkedCopyLeavesItsParentsPathsAlone) {
  pid_t pid = fork();
  if (pid == 0) {
    char *mine = osdep_tempFile();
    // The fork has to come after the path is made, or the inner copy would know nothing of it and
    // the test would prove nothing.
    pid_t inner = fork();
    if (inner == 0) {
      char *childOwn = osdep_tempFile();
      free(childOwn);
      exit(0);  // runs the exit handler in the copy
    }
    int st = 0;
    waitpid(inner, &st, 0);
    const bool kept = ostest::exists(mine);
    free(mine);
    // _exit skips the handlers here, so the result depends only on what the inner process did.
    _exit(kept ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// A file another program makes, registered by name: the signal handler's
// removal takes it, but a FIFO (or device) that now has the name stays.
TEST(TempFiles, RegisteredPathsGoOnASignalButNoFifo) {
  // The file and the FIFO are made before the fork and checked after the wait, while registration
  // and clean-up happen only in the child.
  const std::string d = ostest::makeScratchDir();
  const std::string made = d + "/t.pre", fifo = d + "/p.pre";
  fclose(fopen(made.c_str(), "w"));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = fork();
  if (pid == 0) {
    osdep_registerTempPath(made.c_str());
    osdep_registerTempPath(fifo.c_str());
    // A registered name with no file behind it must not upset the clean-up; the child still has to
    // end with status 0.
    osdep_registerTempPath((d + "/never-made.pre").c_str());
    osdep_cleanupFromSignal();
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_FALSE(ostest::exists(made));
  EXPECT_TRUE(ostest::exists(fifo));
  ostest::removeAll(d);
}

// A shell would expand, split or redirect many of these strings. Each must arrive as one argument
// with the same bytes.
TEST(Exec, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> tricky = {"a;b", "$(echo x)", "'single'", "\"double\"", "two words",
                                           " lead", "", "*", "back\\slash", "|", ">out"};
  // The probe prints each argument it got in brackets; run it through
  // the captured-command path so that osdep_execWait is the one starting it.
  const std::string probe = probePath();
  Vector *v = vec_new();
  vec_add(v, probe.c_str());
  vec_add(v, "argv");
  for (auto &t : tricky) vec_add(v, t.c_str());
  FILE *f = osdep_popen_vecCommand(v);
  ASSERT_NE(f, nullptr);
  std::string got;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) got += buf;
  EXPECT_EQ(osdep_pclose(f), 0);
  std::string want;
  // The brackets make blanks and empty arguments visible: " lead" gives "[ lead]" and "" gives
  // "[]".
  for (auto &t : tricky) want += "[" + t + "]\n";
  EXPECT_EQ(got, want);
  // A shell would have read this argument as a redirection and created a file called "out" or
  // similar, so the literal name is checked too.
  EXPECT_FALSE(ostest::exists(">out"));
}

TEST(Exec, StatusesAndFailures) {
  std::string p = probePath();
  // The arrays follow the exec convention: the program's own name first, a null pointer last. The
  // casts are needed because the elements are plain char pointers.
  char *exit3[] = {const_cast<char *>("probe"), const_cast<char *>("exit"), const_cast<char *>("3"), nullptr};
  EXPECT_EQ(osdep_execWait(p.c_str(), exit3), 3);
  char *exit127[] = {const_cast<char *>("probe"), const_cast<char *>("exit"), const_cast<char *>("127"), nullptr};
  EXPECT_EQ(osdep_execWait(p.c_str(), exit127), 127);  // a real 127 is not a start failure
  char *none[] = {const_cast<char *>("x"), nullptr};
  pid_t self = getpid();
  EXPECT_EQ(osdep_execWait("/nonexistent/program", none), -1);
  EXPECT_EQ(getpid(), self);  // no second copy of this process goes on
  EXPECT_EQ(osdep_execWait("/tmp", none), -1);  // not executable
}

TEST(Exec, ChildKilledBySignalIsReported) {
  // Capture starts before the call, because the message about the signal is written while
  // osdep_execWait runs.
  testing::internal::CaptureStderr();
  std::string p = probePath();
  char *args[] = {const_cast<char *>("probe"), const_cast<char *>("kill"), nullptr};
  int rc = osdep_execWait(p.c_str(), args);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, -1);
  // The match is exact, including the blank before the newline. A child killed by a signal returns
  // -1, just as one that cannot start does, so this text is what tells them apart.
  EXPECT_EQ(err, p + ": signal 9 \n");
}

TEST(Popen, CapturesBothStreamsAndStatus) {
  std::string p = probePath();
  // The argument list ends at a null pointer. It is cast because a variadic call has no parameter
  // type to convert it to.
  FILE *f = osdep_popen(p.c_str(), "both", "5", static_cast<char *>(nullptr));
  ASSERT_NE(f, nullptr);
  std::string got;
  char buf[64];
  while (fgets(buf, sizeof buf, f)) got += buf;
  // The lines alternate between standard output and standard error, so this order holds only if
  // both reach the reader through one stream in the order written.
  EXPECT_EQ(got, "out\nerr\nout2\n");
  EXPECT_EQ(osdep_pclose(f), 5);
  FILE *other = tmpfile();
  // A stream that osdep_popen did not open is refused with -1, and the test closes it itself
  // afterwards.
  EXPECT_EQ(osdep_pclose(other), -1);
  EXPECT_EQ(osdep_pclose(nullptr), -1);
  fclose(other);
}

TEST(Popen, FailuresGiveNullAndLeaveTheStreamsAlone) {
  EXPECT_EQ(osdep_popen("/nonexistent/prog", static_cast<char *>(nullptr)), nullptr);
  // An empty vector names no program, and the answer is null as for a missing one.
  EXPECT_EQ(osdep_popen_vecCommand(vec_new()), nullptr);
  // A program that exists but cannot be started: still null, and this
  // process's own output goes where it went before.
  testing::internal::CaptureStdout();
  FILE *f = osdep_popen("/tmp", static_cast<char *>(nullptr));
  printf("still here\n");
  // The flush moves the buffered text into the capture before it is read back.
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\n");
  // Checked only after the capture has ended, so that a failure report is not swallowed by it.
  EXPECT_EQ(f, nullptr);
}

TEST(Host, Queries) {
  EXPECT_EQ(osdep_osFlags(), 0x80000u);
  EXPECT_EQ(osdep_maxCmdLine(), 65535);
  char *h = osdep_hostname();
  ASSERT_NE(h, nullptr);
  EXPECT_GT(strlen(h), 0u);
  free(h);
  char *p = osdep_programPath();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], '/');
  // Ties the test to the name of its own executable: renaming that binary means changing this
  // string. The basename is read before p is freed.
  EXPECT_STREQ(osdep_basename(p), "unit_oslayer");
  free(p);
  // A null name is accepted and reported as 0.
  EXPECT_EQ(osdep_setenv(nullptr, "x"), 0);
  // The value holds an equals sign, so a split at the wrong one would show.
  osdep_setenv("QV_OSTEST_VAR", "v=1");
  EXPECT_STREQ(getenv("QV_OSTEST_VAR"), "v=1");
}

// The count is that of the processors this process may run on.
long allowedCpus() {
  cpu_set_t set;
  // Falls back to 1 when the mask cannot be read.
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// An argument of 1 lets the environment variable decide, while 0 ignores it; each row checks both.
TEST(Host, CpuCountAndItsEnvironmentOverride) {
  const long sys = allowedCpus();
  struct Row {
    const char *value;
    long want;
  };
  // A positive number is taken as it stands and a negative one is raised to 1. Zero, a word and an
  // empty value fall back to the system's count.
  const Row rows[] = {{"6", 6}, {"-4", 1}, {"0", sys}, {"word", sys}, {"", sys}};
  for (const Row &r : rows) {
    setenv("bamboo_capability_Cores", r.value, 1);
    EXPECT_EQ(osdep_cpuCount(1), r.want) << r.value;
    EXPECT_EQ(osdep_cpuCount(0), sys) << r.value;
  }
  // The variable is removed so that the tests after this one see the real count.
  unsetenv("bamboo_capability_Cores");
  EXPECT_EQ(osdep_cpuCount(1), sys);
}

// Limited to one processor (as under taskset or in a container), the
// count is 1 however many the machine has; the old mask comes back after.
TEST(Host, CpuCountHonoursTheAffinityMask) {
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  // Takes the lowest processor in the present mask, not simply number 0, which this process may be
  // barred from. With a mask of {2, 5} it picks 2.
  int first = 0;
  while (!CPU_ISSET(first, &old)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(osdep_cpuCount(0), 1);
  // Restored with an assertion, since a mask left at one processor would affect the rest of the
  // process.
  ASSERT_EQ(sched_setaffinity(0, sizeof old, &old), 0);
  EXPECT_EQ(osdep_cpuCount(0), CPU_COUNT(&old));
}

}  // namespace
