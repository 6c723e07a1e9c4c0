// Output and input files: the clash of an output with an input, devices
// and FIFOs left standing, checked closing, and removal of only what the run
// itself wrote.
#include "osdep.h"
#include "support.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What osdep_outRemove answers depends on which outputs the process opened earlier, so
// osdep_outReset runs before each test.
class OutFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = ostest::makeScratchDir();
    osdep_outReset();
  }
  void TearDown() override { ostest::removeAll(dir_); }
  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  // ASSERT_NE can stand here because the function returns void, but a failure leaves only this
  // helper and the calling test goes on.
  void write(const std::string &name, const std::string &text) const {
    FILE *f = fopen(at(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string dir_;
};

TEST_F(OutFiles, AnOutputMeetsAnInputByIdentityOrResolvedPath) {
  write("in.as", "x");
  write("other.as", "y");
  ASSERT_EQ(link(at("in.as").c_str(), at("hard.as").c_str()), 0);
  ASSERT_EQ(symlink(at("in.as").c_str(), at("soft.as").c_str()), 0);
  // The directory sub has to exist, or the kernel could not resolve sub/../in.as to the input.
  ASSERT_EQ(mkdir(at("sub").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
  struct Case {
    std::string output;
    std::vector<std::string> inputs;
    // Index of the clashing input, or -1 for no clash: in the first case in.as stands second in
    // the list, so 1 is expected.
    int want;
    const char *why;
  };
  const Case cases[] = {
      {at("in.as"), {at("other.as"), at("in.as")}, 1, "the same name"},
      {at("sub/../in.as"), {at("in.as")}, 0, "another spelling of the same path"},
      {at("hard.as"), {at("in.as")}, 0, "a hard link to the input"},
      {at("soft.as"), {at("in.as")}, 0, "a symbolic link to the input"},
      {at("new.obj"), {at("sub/../new.obj")}, 0, "neither exists yet: the resolved paths meet"},
      {at("new.obj"), {at("in.as"), at("other.as")}, -1, "a new output beside the inputs"},
      {"/dev/null", {"/dev/null"}, -1, "a character device destroys nothing"},
      {at("pipe"), {at("pipe")}, 0, "one FIFO cannot be read and written"},
      {"-", {"-"}, -1, "standard input and output"},
      {at("in.as"), {"", "-"}, -1, "no input named"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(osdep_outputClash(c.output.c_str(), c.inputs), c.want) << c.why;
}

TEST_F(OutFiles, ADeviceIsWrittenAsItStandsAndNeverRemoved) {
  FILE *f = osdep_outOpen("/dev/null", "w");
  ASSERT_NE(f, nullptr);
  fputs("text", f);
  EXPECT_EQ(osdep_outClose(f), 0);
  EXPECT_NE(osdep_outRemove("/dev/null"), 0);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // a full device: the failure reaches the caller with its reason
  f = osdep_outOpen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  fputs("text", f);
  // Four bytes normally stay in the stdio buffer, so a full device shows at the flush on closing
  // and not at fputs. Clearing errno keeps an older value from passing for the reason of this
  // failure.
  errno = 0;
  EXPECT_NE(osdep_outClose(f), 0);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_NE(osdep_outRemove("/dev/full"), 0);
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(osdep_outOpen(dir_.c_str(), "w"), nullptr);
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(OutFiles, OnlyARegularFileThisRunWroteIsRemoved) {
  write("old.obj", "kept");
  EXPECT_NE(osdep_outRemove(at("old.obj").c_str()), 0) << "never opened by the run";
  EXPECT_TRUE(ostest::exists(at("old.obj")));

  // Opening for writing is what makes the file this run's own: the same call to osdep_outRemove
  // that failed above now succeeds.
  FILE *f = osdep_outOpen(at("old.obj").c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(osdep_outClose(f), 0);
  EXPECT_EQ(ostest::readFile(at("old.obj")), "") << "a regular output is truncated";
  EXPECT_EQ(osdep_outRemove(at("old.obj").c_str()), 0);
  EXPECT_FALSE(ostest::exists(at("old.obj")));

  // a file put in the output's place after the run wrote it is someone else's
  int fd = osdep_outOpenFd(at("new.obj").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
  write("theirs.obj", "theirs");
  // rename carries the inode of theirs.obj to the name new.obj, so the name matches an output of
  // the run but the file does not. A removal that went by name alone would destroy the other file.
  ASSERT_EQ(rename(at("theirs.obj").c_str(), at("new.obj").c_str()), 0);
  EXPECT_NE(osdep_outRemove(at("new.obj").c_str()), 0);
  EXPECT_EQ(ostest::readFile(at("new.obj")), "theirs");
}

TEST_F(OutFiles, AFinishedTemporaryReplacesAFileButIsCopiedIntoADevice) {
  write("lib.tmp", "new");
  write("lib.lib", "old");
  EXPECT_EQ(osdep_outReplace(at("lib.tmp").c_str(), at("lib.lib").c_str()), 0);
  EXPECT_EQ(ostest::readFile(at("lib.lib")), "new");
  EXPECT_FALSE(ostest::exists(at("lib.tmp")));

  ASSERT_EQ(symlink("/dev/null", at("null.lib").c_str()), 0);
  write("lib.tmp", "new");
  EXPECT_EQ(osdep_outReplace(at("lib.tmp").c_str(), at("null.lib").c_str()), 0);
  struct stat st;
  // lstat looks at the link itself; stat would follow it to /dev/null and could not show that the
  // link is still there.
  ASSERT_EQ(lstat(at("null.lib").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link and its device stay";
  EXPECT_FALSE(ostest::exists(at("lib.tmp")));

  write("lib.tmp", "new");
  EXPECT_NE(osdep_outReplace(at("lib.tmp").c_str(), "/dev/full"), 0);
  // The reason has to survive any closing done after the failed copy, since the caller reads it
  // from errno.
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(ostest::exists(at("lib.tmp"))) << "kept for the caller to remove";
}

// On Linux fopen with "r" succeeds on a directory and the error appears at the first read.
// osdep_inOpen has to refuse at opening, with the errno such a read would give.
TEST_F(OutFiles, ADirectoryIsNoInput) {
  errno = 0;
  EXPECT_EQ(osdep_inOpen(dir_.c_str(), "r"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  write("in.as", "x");
  FILE *f = osdep_inOpen(at("in.as").c_str(), "r");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

}  // namespace
