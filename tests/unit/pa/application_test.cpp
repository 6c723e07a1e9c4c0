// Settings, failure lines, and the linker's command and output rules of the
// Application module.
#include "pa/Verbose.h"
#include "pa/Application.h"
#include "pa/FileManager.h"
#include "pa/PAElf.h"
#include "pa_test_util.h"

#include <gtest/gtest.h>
#include <tclap/ArgException.h>

#include <sstream>
#include <system_error>

using namespace pa;

// Checks how options become run limits, how exceptions become one printed line with status 1, how
// the user's linker command is rewritten, and how the linker's text is parsed. The stages depend
// on each other's formats: the analysis command requests the listings that the readers take apart,
// and the LinkerMessages type they produce is also an input of makeFinalCommand. Most stages are
// fed literal text and words, while the final command and the removal of added inputs work on real
// files in a scratch directory.
TEST(Settings, EvaluatedFromOptionsAndPaRun) {
  struct Case {
    const char *what;
    bool verbose;
    std::vector<std::string> debug;
    std::vector<uint32_t> iterations;
    // The number is read as strtol would: leading blanks are skipped, a tail is ignored, and text
    // without digits counts as 0 with no warning. It must lie between 0 and the maximum run, so 3
    // passes with 5 iterations, where the maximum is 4, but 2 fails against the default maximum of
    // 1.
    const char *paRunText;
    bool wantVerbose;
    // The maximum is the last iterations value less one, so {3, 5} gives 4. It must also fit a
    // signed int: 2147483648 gives 2147483647 and passes, while 2147483649 and 0 fall back to 1
    // with a warning.
    uint32_t wantMax, wantRun;
    // Null stands for both warnings, the one for the maximum first. That order matters, since
    // PA_RUN is judged against the maximum already reset to 1.
    const char *wantOut;
  };
  const char *maxWarn = "Invalid value for PA_MAX_RUN; setting it to the default value (1)\n";
  const char *runWarn = "Invalid value for PA_RUN; setting it to the default value (0)\n";
  const Case cases[] = {
      {"defaults", false, {}, {}, nullptr, false, 1, 0, ""},
      {"one iteration", false, {}, {1}, nullptr, false, 0, 0, ""},
      {"last iterations value counts", false, {}, {3, 5}, nullptr, false, 4, 0, ""},
      {"iterations 0", false, {}, {0}, nullptr, false, 1, 0, maxWarn},
      {"iterations 4294967295", false, {}, {4294967295u}, nullptr, false, 1, 0, maxWarn},
      {"iterations 2147483648", false, {}, {2147483648u}, nullptr, false, 2147483647u, 0, ""},
      {"iterations 2147483649", false, {}, {2147483649u}, nullptr, false, 1, 0, maxWarn},
      {"PA_RUN letters", false, {}, {}, "abc", false, 1, 0, ""},
      {"PA_RUN 1", false, {}, {}, "1", false, 1, 1, ""},
      {"PA_RUN with blanks and tail", false, {}, {}, "  1xyz", false, 1, 1, ""},
      {"PA_RUN 2 above the last run", false, {}, {}, "2", false, 1, 0, runWarn},
      {"PA_RUN -1", false, {}, {}, "-1", false, 1, 0, runWarn},
      {"PA_RUN too large for an int", false, {}, {}, "99999999999", false, 1, 0, runWarn},
      {"PA_RUN 3 with 5 iterations", false, {}, {5}, "3", false, 4, 3, ""},
      {"verbose", true, {}, {}, nullptr, true, 1, 0, ""},
      {"debug all is verbose", false, {"all"}, {}, nullptr, true, 1, 0, ""},
      {"any debug scope is verbose", false, {"x"}, {}, nullptr, true, 1, 0, ""},
      {"both warnings", false, {}, {0}, "7", false, 1, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Context ctx;
    ctx.options.verbose = c.verbose;
    ctx.options.debugScopes = c.debug;
    ctx.options.iterations = c.iterations;
    std::ostringstream out;
    evaluateSettings(ctx, c.paRunText, out);
    EXPECT_EQ(ctx.verbose.enabled(), c.wantVerbose);
    EXPECT_EQ(ctx.paMaxRun, c.wantMax);
    EXPECT_EQ(ctx.paRun, c.wantRun);
    EXPECT_EQ(out.str(), c.wantOut ? c.wantOut : std::string(maxWarn) + runWarn);
  }
}

TEST(Failures, OneLineEachAndStatusOne) {
  auto line = [](auto thrower) {
    std::ostringstream out;
    int st = 0;
    try {
      thrower();
    } catch (...) {
      // The call has to stay inside the handler, because std::current_exception returns null once
      // no exception is being handled.
      st = reportFailure(std::current_exception(), out);
    }
    EXPECT_EQ(st, 1);
    return out.str();
  };
  EXPECT_EQ(line([] { throw PAException("boom", "src/pa/Block.cpp", 12, "Block"); }),
            "src/pa/Block@12: Block: boom\n");
  // elf_errno returns the pending libelf error and clears it, so the parentheses below are empty
  // whatever ran earlier in the process.
  elf_errno();
  EXPECT_EQ(line([] { throw ElfErrorExn("elf_getscn", "src/pa/PAElf.cpp", 7, "GetSection"); }),
            "src/pa/PAElf@7: GetSection: elf_getscn ()\n");
  // a real libelf failure carries libelf's text
  elf_version(EV_CURRENT);
  // The failed call leaves an error pending for the next report. Its wording belongs to the
  // library, so the checks pin just the prefix and that the line is longer than one with empty
  // parentheses.
  ASSERT_EQ(elf_begin(-1, ELF_C_READ, nullptr), nullptr);
  std::string withText = line([] { throw ElfErrorExn("elf_getscn", "src/pa/PAElf.cpp", 7, "GetSection"); });
  EXPECT_EQ(withText.rfind("src/pa/PAElf@7: GetSection: elf_getscn (", 0), 0u);
  EXPECT_GT(withText.size(), std::string("src/pa/PAElf@7: GetSection: elf_getscn ()\n").size());
  EXPECT_EQ(line([] { throw std::system_error(ENOENT, std::system_category(), "x.o"); }),
            "x.o: No such file or directory\n");
  EXPECT_EQ(line([] { throw TCLAP::ArgException("Invalid linker command line", "/bin/ld", "Generic ArgException"); }),
            "Argument error: Invalid linker command line Argument: /bin/ld\n");
  // Without an argument id, TCLAP's argId() returns a single blank. It follows the separating
  // blank, which explains the two before the newline.
  EXPECT_EQ(line([] { throw TCLAP::ArgException("text"); }), "Argument error: text  \n");
  EXPECT_EQ(line([] { throw std::out_of_range("elf_getbase offset too large"); }),
            "elf_getbase offset too large\n");
}

TEST(LinkerCommand, AnalysisCommand) {
  struct Case {
    Command user, want;
  };
  // Both spellings of the map option are dropped, as is --kvrl-stack-usage, and the remaining
  // words keep their order ahead of the appended options. Either dash form of gc-sections brings
  // in --print-gc-sections, and -plugin brings in the two -plugin-opt words. A final -Map with no
  // value is dropped alone.
  const Case cases[] = {
      {{"ld", "-Map", "out.map", "x.o", "-o", "a.out"},
       {"ld", "x.o", "-o", "a.out", "--cref", "--print-output-filename", "--no-demangle"}},
      {{"ld", "-Map=out.map", "--gc-sections", "-plugin", "p.so", "x.o"},
       {"ld", "--gc-sections", "-plugin", "p.so", "x.o", "--cref", "--print-gc-sections",
        "--print-output-filename", "-plugin-opt=-keep-output", "-plugin-opt=-print-claimed-input",
        "--no-demangle"}},
      {{"ld", "x.o", "-Map"}, {"ld", "x.o", "--cref", "--print-output-filename", "--no-demangle"}},
      {{"ld", "-Map=a", "-Map=b", "x.o"},
       {"ld", "x.o", "--cref", "--print-output-filename", "--no-demangle"}},
      {{"ld", "--kvrl-stack-usage", "-gc-sections", "x.o"},
       {"ld", "-gc-sections", "x.o", "--cref", "--print-gc-sections", "--print-output-filename",
        "--no-demangle"}},
      {{"ld", "-Map", "-Map=x", "y.o"}, // the word after -Map goes with it, whatever it is
       {"ld", "y.o", "--cref", "--print-output-filename", "--no-demangle"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(makeAnalysisCommand(c.user), c.want);
}

TEST(LinkerOutput, CrossReferenceTable) {
  std::string out = "Cross Reference Table\n"
                    "\n"
                    "Symbol                                            File\n"
                    "foo                                               x.o\n"
                    "                                                  a.o\n"
                    "                                                  b.o\n"
                    "bar                                               lib.a(m.o)\n"
                    "plugsym (symbol from plugin)\n"
                    "a_very_long_symbol_name_that_stands_alone\n"
                    "baz\tx                                            y.o\n"
                    "foo                                               c.o\n";
  CrossReference x = readCrossReference(out);
  // A symbol that appears again starts a new list: the second foo row replaces x.o, a.o and b.o
  // with c.o.
  EXPECT_EQ(x["foo"], (std::vector<std::string>{"c.o"}));
  EXPECT_EQ(x["bar"], (std::vector<std::string>{"lib.a(m.o)", "a_very_long_symbol_name_that_stands_alone"}));
  // Columns are separated by blanks and not by tabs, so the tab stays part of the symbol name.
  EXPECT_EQ(x["baz\tx"], (std::vector<std::string>{"y.o"}));
  EXPECT_EQ(x.size(), 3u);

  CrossReference y = readCrossReference("Symbol File\nfoo    x.o\n     a.o\n     b.o\n");
  EXPECT_EQ(y["foo"], (std::vector<std::string>{"x.o", "a.o", "b.o"}));
  // a continuation before any symbol files under the empty name
  EXPECT_EQ(readCrossReference("Symbol File\n    q.o\n")[""], (std::vector<std::string>{"q.o"}));
  try {
    // The gap in the heading may vary, as the inputs above show with many blanks and with one.
    // Here the extra s means that no heading is found, and the reader throws instead of returning
    // an empty table.
    readCrossReference("Symbol  Files\nfoo x.o\n");
    FAIL();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "Cross-reference table could not be generated by the linker!");
    EXPECT_EQ(e.function(), "run");
  }
}

TEST(LinkerOutput, OutputFilename) {
  EXPECT_EQ(readOutputFilename("x\n\nLinker output filename:out.elf\n"), "out.elf");
  // Text after the label's colon is kept exactly, so this leading blank stays, as does the second
  // colon in a:b below. The first matching line wins, and the last line needs no newline.
  EXPECT_EQ(readOutputFilename("Linker output filename: out.elf"), " out.elf");
  EXPECT_EQ(readOutputFilename("Linker output filename:a:b\nLinker output filename:c\n"), "a:b");
  try {
    readOutputFilename("Linker output file:x\nno colon here\n");
    FAIL();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "Output filename was not printed by the linker!");
  }
}

TEST(LinkerOutput, Messages) {
  // A removal line is cut at its single quotes and must give four pieces, the third being " in
  // file ". The first line gives .text.f as the section and a.o as the file, and sections of one
  // file gather in order of appearance.
  LinkerMessages m = readLinkerMessages(
      "ld: Removing unused section '.text.f' in file 'a.o'\n"
      "ld: Removing unused section '.text.g' in file 'a.o'\n"
      "ld: Removing unused section '.x' in 'file' 'b.o'\n"         // no " in file "
      "ld: Removing unused section 'a'b' in file 'c.o'\n"          // five pieces
      "\n"
      "lto-plugin:claimed: m.lto\n"
      "note lto-plugin:claimed: n.lto\n"
      "lto-plugin:added: m.lto.ltrans.o\n"
      "warning: something\n");
  EXPECT_EQ(m.removedSections.size(), 1u);
  EXPECT_EQ(m.removedSections["a.o"], (std::vector<std::string>{".text.f", ".text.g"}));
  EXPECT_EQ(m.claimedInputs, (std::vector<std::string>{"m.lto"}));
  EXPECT_EQ(m.addedInputs, (std::vector<std::string>{"m.lto.ltrans.o"}));
  // Lines that fit no pattern are passed on unchanged and in order, while the empty line is
  // dropped. The lto-plugin prefix counts only at the start of a line, so the note line lands here
  // and n.lto is not claimed.
  EXPECT_EQ(m.otherText, "ld: Removing unused section '.x' in 'file' 'b.o'\n"
                         "ld: Removing unused section 'a'b' in file 'c.o'\n"
                         "note lto-plugin:claimed: n.lto\n"
                         "warning: something\n");
}

TEST(LinkerCommand, FinalCommandAndEcho) {
  patest::ScratchDir dir;
  patest::writeFile(dir / "x.o", "x");
  patest::writeFile(dir / "y.o", "y");
  InputList inputs;
  addInputFile(inputs, dir / "x.o", {});
  addInputFile(inputs, dir / "y.o", {});
  FileManager files(inputs, dir / "out.elf", false, 0);
  ASSERT_EQ(files.tempObjects.size(), 2u);
  // Temporary objects follow the order in which the inputs were added, so index 0 belongs to x.o
  // and index 1 to y.o.
  const std::string tx = files.tempObjects[0].path, ty = files.tempObjects[1].path;

  Command user{"ld", "-o", dir / "out.elf", dir / "x.o", dir / "y.o", dir / "x.o"};
  LinkerMessages none;
  // Only tx is listed as rewritten, so x.o is replaced at both places where it is named, and y.o
  // keeps the user's path although it has a temporary object too.
  Command want{"ld", "-o", dir / "out.elf", tx, dir / "y.o", tx};
  EXPECT_EQ(makeFinalCommand(user, none, {tx}, files), want);
  // a path no entry knows (an archive member) goes right after the linker
  want = {"ld", "/t/lib_a_m.o", "-o", dir / "out.elf", tx, ty, tx};
  EXPECT_EQ(makeFinalCommand(user, none, {tx, ty, "/t/lib_a_m.o"}, files), want);

  LinkerMessages lto;
  lto.claimedInputs = {"m.lto", "absent.lto"};
  lto.addedInputs = {"a1.o", dir / "y.o"};
  Command withLto{"ld", "m.lto", "x"};
  // The claimed m.lto leaves the command, and absent.lto, which is not in it, changes nothing. The
  // added inputs stand right behind the linker in reverse order, and y.o appears as its temporary
  // path ty even though the rewritten list is empty.
  EXPECT_EQ(makeFinalCommand(withLto, lto, {}, files),
            (Command{"ld", ty, "a1.o", "x", "-plugin-opt=-nop"}));
  // each claim takes away one word, the first that is left
  LinkerMessages twice;
  twice.claimedInputs = {"m.lto", "m.lto"};
  EXPECT_EQ(makeFinalCommand({"ld", "m.lto", "a", "m.lto", "m.lto"}, twice, {}, files),
            (Command{"ld", "a", "m.lto", "-plugin-opt=-nop"}));
  // without claims, nothing is inserted or appended
  LinkerMessages addedOnly;
  addedOnly.addedInputs = {"a1.o"};
  EXPECT_EQ(makeFinalCommand(withLto, addedOnly, {}, files), withLto);

  std::ostringstream echo;
  echoFinalCommand({"ld", "-o", "a"}, echo);
  EXPECT_EQ(echo.str(), "");
  // The first word is the program, so a -v there does not switch the echo on; it has to be among
  // the arguments. A blank follows each echoed word, including the last.
  echoFinalCommand({"-v", "-o", "a"}, echo);
  EXPECT_EQ(echo.str(), "");
  echoFinalCommand({"ld", "-v", "a"}, echo);
  EXPECT_EQ(echo.str(), "ld -v a \n");
}

// The names come from the linker's output: only regular files that the user
// did not name are deleted.
TEST(LinkerOutput, AddedInputsRemovedWithCare) {
  patest::ScratchDir dir;
  patest::writeFile(dir / "added.o", "a");
  patest::writeFile(dir / "user.o", "u");
  patest::writeFile(dir / "victim", "v");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "victim", dir / "link.o");
  // Of the five names just added.o may go: user.o is in the command, sub is a directory, link.o is
  // a symbolic link, and none.o does not exist, which must not raise an error.
  removeAddedInputs({dir / "added.o", dir / "user.o", dir / "sub", dir / "link.o", dir / "none.o"},
                    {"ld", dir / "user.o"});
  EXPECT_FALSE(std::filesystem::exists(dir / "added.o"));
  EXPECT_TRUE(std::filesystem::exists(dir / "user.o"));
  EXPECT_TRUE(std::filesystem::exists(dir / "sub"));
  // A check that followed the link would see victim as a regular file, so the test makes sure that
  // both the link and its target survive.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.o"));
  EXPECT_EQ(patest::readFile(dir / "victim"), "v");
}
