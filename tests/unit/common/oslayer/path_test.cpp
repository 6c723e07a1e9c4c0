// Path and string functions: the exact results at the edges.
#include "osdep.h"
#include "support.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes a new string from the code under test; null becomes "(null)".
std::string own(char *p) {
  // g frees p on return, after the text has been copied, so p must come from malloc. A unique_ptr
  // holding null calls no deleter.
  std::unique_ptr<char, decltype(&free)> g(p, free);
  return p ? std::string(p) : std::string("(null)");
}

struct Case {
  const char *in;
  const char *want;
};

// A slash at the end is dropped from /a/b/ but kept in a/, / and c:/. In /x/a/../../y the two
// dot-dot parts take away a and then x; in a/../../b the first takes a and the second finds
// nothing left, so it stays and gives ../b.
TEST(Path, CleanPath) {
  const Case cases[] = {
      {"/a//b", "/a/b"},       {"/a/./b", "/a/b"},   {"/a/b/../c", "/a/c"},   {"/a/b/", "/a/b"},
      {"/x/a/../../y", "/y"},  {"/..", ""},          {"a/", "a/"},            {"/", "/"},
      {"///", "/"},            {"/a/.", "/a"},       {"./a/b", "./a/b"},      {"/a/.hidden/..x", "/a/.hidden/..x"},
      {"c:/", "c:/"},          {"/a/b/..", "/a"},    {"a/./b", "a/b"},
      // a relative path never turns absolute and keeps what cannot be removed
      {"a/../b", "b"},         {"../x", "../x"},     {"a/../../b", "../b"},   {"../x/../y", "../y"},
      {"./a/../b", "./b"},
  };
  for (const Case &c : cases) EXPECT_EQ(own(osdep_cleanPath(c.in)), c.want) << c.in;
}

TEST(Path, Join) {
  EXPECT_EQ(own(osdep_pathJoin("/a/", "/b")), "/a/b");
  EXPECT_EQ(own(osdep_pathJoin("/a", "b")), "/a/b");
  EXPECT_EQ(own(osdep_pathJoin("/a//", "//b")), "/a///b");  // one separator dropped from each side
  EXPECT_EQ(own(osdep_pathJoin("", "b")), "(null)");
  EXPECT_EQ(own(osdep_pathJoin(nullptr, "b")), "(null)");
  // The first argument picks the separator: 0x80000 joins with a slash, 0x10000 with a backslash.
  // In the second call the backslash that ends one part and the one that starts the other are
  // dropped, and a single one is put between.
  EXPECT_EQ(own(osdep_pathJoinHost(0x80000, "d", "n")), "d/n");
  EXPECT_EQ(own(osdep_pathJoinHost(0x10000, "d\\", "\\n")), "d\\n");
  EXPECT_EQ(own(osdep_pathJoinWith('/', "::", "a/", "b")), "a::b");
}

TEST(Path, NameParts) {
  struct Row {
    const char *path, *base, *stemDot, *noExt, *ext, *dir;
  };
  // The extension runs from the last dot of the whole path, so dir.x/file gives .x/file, while the
  // stem columns look for a dot in the base name only. A path without a slash has a null
  // directory; /file.c has an empty one.
  const Row rows[] = {
      {"dir/file.c", "file.c", "file.", "file", ".c", "dir"},
      {"dir.x/file", "file", "file", "file", ".x/file", "dir.x"},
      {"file.c", "file.c", "file.", "file", ".c", "(null)"},
      {"/file.c", "file.c", "file.", "file", ".c", ""},
      {"a/b.tar.gz", "b.tar.gz", "b.tar.", "b.tar", ".gz", "a"},
      {"noext", "noext", "noext", "noext", "", "(null)"},
      {"dir/", "", "", "", "", "dir"},
  };
  for (const Row &r : rows) {
    // The results of osdep_basename and osdep_extension are compared directly and not freed; the
    // calls wrapped in own return a new string that must be.
    EXPECT_STREQ(osdep_basename(r.path), r.base) << r.path;
    EXPECT_EQ(own(osdep_basenameDup(r.path)), r.base) << r.path;
    EXPECT_EQ(own(osdep_stemWithDot(r.path)), r.stemDot) << r.path;
    EXPECT_EQ(own(osdep_basenameNoExt(r.path)), r.noExt) << r.path;
    EXPECT_STREQ(osdep_extension(r.path), r.ext) << r.path;
    EXPECT_EQ(own(osdep_dirname(r.path)), r.dir) << r.path;
  }
  EXPECT_EQ(osdep_basename(nullptr), nullptr);
  EXPECT_EQ(osdep_isAbsolute("/x"), 1);
  EXPECT_EQ(osdep_isAbsolute("x"), 0);
  EXPECT_EQ(osdep_isAbsolute(""), 0);
  EXPECT_EQ(osdep_isAbsolute(nullptr), 0);
}

// The working directory belongs to the whole process, so a test must not leave it changed for the
// next. TearDown goes back to the old one before it deletes the scratch directory.
class InScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = own(osdep_getcwd());
    dir_ = ostest::makeScratchDir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_.c_str()), 0);
    ostest::removeAll(dir_);
  }
  std::string old_, dir_;
};

TEST_F(InScratch, RelAndAbsPath) {
  mkdir((dir_ + "/proj").c_str(), 0700);
  ASSERT_EQ(chdir((dir_ + "/proj").c_str()), 0);
  const std::string cwd = dir_ + "/proj";
  EXPECT_EQ(own(osdep_relPath((cwd + "/src/a.c").c_str())), "src/a.c");
  EXPECT_EQ(own(osdep_relPath(cwd.c_str())), ".");
  // /project2 begins with the text of /proj but lies outside it, so a prefix counts only when it
  // ends at a separator. A bare text match would give ect2/a.c.
  EXPECT_EQ(own(osdep_relPath((dir_ + "/project2/a.c").c_str())), dir_ + "/project2/a.c");
  EXPECT_EQ(own(osdep_relPath("src/../b.c")), "b.c");
  EXPECT_EQ(own(osdep_absPath("x/./y")), cwd + "/x/y");
  EXPECT_EQ(own(osdep_absPath("/p//q/")), "/p/q");
  EXPECT_EQ(own(osdep_getcwd()), cwd);
}

TEST_F(InScratch, DirectoryTestsAndMkdirs) {
  FILE *f = fopen("plain", "w");
  fclose(f);
  EXPECT_EQ(osdep_exists("plain"), 1);
  EXPECT_EQ(osdep_exists(nullptr), 0);
  EXPECT_EQ(osdep_exists("missing"), 0);
  EXPECT_EQ(osdep_isDir("plain"), 0);
  EXPECT_EQ(osdep_isDir("."), 1);
  EXPECT_EQ(osdep_canRead("plain"), 1);
  EXPECT_EQ(osdep_canRead("missing"), 0);

  // The results tell the cases apart: -1 for null, 0 when the directory is there at the end, 1
  // when a plain file is in the way.
  EXPECT_EQ(osdep_mkdirs(nullptr), -1);
  EXPECT_EQ(osdep_mkdirs("plain"), 1);                 // an existing file: nothing made
  EXPECT_EQ(osdep_mkdirs("a/b/c"), 0);
  EXPECT_EQ(osdep_isDir("a/b/c"), 1);
  EXPECT_EQ(osdep_mkdirs("a/b"), 0);                   // existing directory
  EXPECT_EQ(osdep_mkdirs((dir_ + "/abs/x").c_str()), 0);
  EXPECT_EQ(osdep_mkdirs("plain/sub/x"), 1);           // a parent that cannot be made
  EXPECT_EQ(osdep_exists("plain/sub"), 0);
}

TEST(Strings, CaseConversionInPlace) {
  char s[] = "MiXeD 1_z";
  EXPECT_EQ(osdep_strlwr(s), s);
  EXPECT_STREQ(s, "mixed 1_z");
  EXPECT_STREQ(osdep_strupr(s), "MIXED 1_Z");
  char e[] = "";
  EXPECT_EQ(osdep_strlwr(e), e);
  EXPECT_EQ(osdep_strupr(nullptr), nullptr);
}

TEST(Strings, WideStrings) {
  // 0x10000 needs more than 16 bits. Cut to 16 it would be zero and end the string after one
  // character, so a length of 3 shows that the full width is used.
  const wchar_t src[] = {L'A', 0x10000, L'b', 0};
  wchar_t dst[8];
  EXPECT_EQ(osdep_wcscpy(dst, src), dst);
  EXPECT_EQ(osdep_wcslen(dst), 3u);
  EXPECT_EQ(osdep_wcscmp(dst, src), 0);
  std::unique_ptr<wchar_t, decltype(&free)> d(osdep_wcsdup(src), free);
  EXPECT_EQ(osdep_wcscmp(d.get(), src), 0);
  osdep_wcslwr(dst);
  EXPECT_EQ(dst[0], L'a');
  EXPECT_EQ(dst[1], 0x10000);
  EXPECT_EQ(osdep_wcscmp(L"ab", L"ac"), -1);
  EXPECT_EQ(osdep_wcscmp(L"b", L"a"), 1);
  EXPECT_EQ(osdep_wcscmp(L"a", L"ab"), -1);
  // Read as unsigned, -5 would be larger than L'a' and the result would be 1.
  const wchar_t neg[] = {static_cast<wchar_t>(-5), 0};
  EXPECT_EQ(osdep_wcscmp(neg, L"a"), -1);  // signed comparison
  EXPECT_EQ(osdep_wcslen(L""), 0u);
}

}  // namespace
