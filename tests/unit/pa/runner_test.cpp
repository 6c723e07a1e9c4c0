// Child processes: statuses, capture of both streams, the bounded wait for
// standard error, and the failures of starting and waiting.
#include "pa/Verbose.h"
#include "pa/Application.h"
#include "pa/PAException.h"
#include "pa/ChildProcess.h"
#include "pa_test_util.h"
#include "paelf.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pa;

namespace {

const std::string kLd = std::string(QV_STAGE) + "/vexa/bin/vexa-ld";

struct Env {
  Env(const char *name, const std::string &value) : name(name) { setenv(name, value.c_str(), 1); }
  ~Env() { unsetenv(name); }
  const char *name;
};

std::string text(const std::vector<char> &b) { return std::string(b.data()); }

// A fixture object the stand-in can link.
struct LinkInput {
  LinkInput() {
    paelf::Object o;
    o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, paelf::words({0x9508})});
    o.symbols.push_back({"main", ".text", 0, 2});
    paelf::writeObject(dir / "m.o", o);
  }
  patest::ScratchDir dir;
  std::string obj() const { return dir / "m.o"; }
  std::string out() const { return dir / "out.elf"; }
};

} // namespace

TEST(ChildProcess, StatusAndCapture) {
  ChildProcess c;
  std::vector<char> out, err;
  EXPECT_EQ(c.Run({"/bin/true"}, &out, &err), 0);
  EXPECT_EQ(out, std::vector<char>{'\0'}); // nothing written: one zero byte
  EXPECT_EQ(err, std::vector<char>{'\0'});
  EXPECT_EQ(c.Run({"/bin/false"}, &out, nullptr), 1);
  // output that already ends with a zero byte gets no second one
  EXPECT_EQ(c.Run({"/usr/bin/printf", "ab\\0"}, &out, nullptr), 0);
  EXPECT_EQ(out, (std::vector<char>{'a', 'b', '\0'}));
  // looked up along PATH, as execvp does (a PATH of the system's tools only)
  {
    const char *old = getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", "/usr/bin:/bin", 1);
    EXPECT_EQ(c.Run({"printf", "%s", "x"}, &out, &err), 0);
    setenv("PATH", saved.c_str(), 1);
  }
  EXPECT_EQ(text(out), "x");
  // only standard error captured
  EXPECT_EQ(c.Run({kLd}, nullptr, &err), 1);
  EXPECT_EQ(text(err), "vexa-ld: no input files\n");
  // no capture at all
  EXPECT_EQ(c.Run({"/bin/false"}, nullptr, nullptr), 1);
  // every descriptor is back at none after each run
  EXPECT_EQ(c.pid, -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.pipeReadFd[i], -1);
    EXPECT_EQ(c.savedFd[i], -1);
  }
}

TEST(ChildProcess, ExitStatusIsData) {
  LinkInput in;
  Env exit("VEXA_LD_EXIT", "3");
  ChildProcess c;
  std::vector<char> out, err;
  EXPECT_EQ(c.Run({kLd, "-o", in.out(), in.obj()}, &out, &err), 3);
}

// Much output on both streams at once: neither pipe may fill up unread.
TEST(ChildProcess, LargeOutputOnBothStreams) {
  LinkInput in;
  Env noise("VEXA_LD_NOISE", "3000000");
  ChildProcess c;
  std::vector<char> out, err;
  EXPECT_EQ(c.Run({kLd, "-o", in.out(), in.obj()}, &out, &err), 0);
  EXPECT_GE(out.size(), 3000000u);
  EXPECT_GE(err.size(), 3000000u);
}

TEST(ChildProcess, MissingProgram) {
  patest::ScratchDir dir;
  patest::writeFile(dir / "keep.tmp", "x");
  ChildProcess c;
  std::vector<char> out, err;
  try {
    c.Run({"/no/such/program"}, &out, &err);
    FAIL();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "execvp() failed");
    EXPECT_EQ(e.file(), "src/pa/PARunner");
    EXPECT_EQ(e.function(), "_pa_spawnvp");
  }
  EXPECT_THROW(c.Run({"no-such-program-on-path"}, nullptr, nullptr), PAException);
  EXPECT_TRUE(std::filesystem::exists(dir / "keep.tmp"));
  // the object is usable again
  EXPECT_EQ(c.Run({"/bin/true"}, &out, &err), 0);
}

TEST(ChildProcess, KilledBySignal) {
  Env sig("VEXA_LD_SIGNAL", "9");
  ChildProcess c;
  std::vector<char> out, err;
  c.verbose = Verbose(true);
  try {
    c.Run({kLd}, &out, &err);
    ADD_FAILURE();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "_cwait() failed");
  }
  c.verbose = Verbose(false);
  try {
    c.Run({kLd}, nullptr, nullptr);
    ADD_FAILURE();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "_spawnvp() failed, child process not started");
  }
}

// A process left behind holding standard error open: the wait is bounded.
TEST(ChildProcess, StderrHeldOpenTooLong) {
  LinkInput in;
  Env linger("VEXA_LD_LINGER", "3");
  ChildProcess c;
  c.stderrTimeout = std::chrono::milliseconds(300);
  std::vector<char> out, err;
  auto start = std::chrono::steady_clock::now();
  try {
    c.Run({kLd, "-o", in.out(), in.obj()}, &out, &err);
    FAIL();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "Reading stderr of child process failed");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // only standard error captured: the limit counts from the start
  try {
    c.Run({kLd, "-o", in.out(), in.obj()}, nullptr, &err);
    FAIL();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "Reading stderr of child process failed");
  }
}
