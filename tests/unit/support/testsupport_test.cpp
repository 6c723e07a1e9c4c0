// The test support library itself: what every other test relies on when it
// captures a child's output or status.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "testsupport.h"

namespace {

TEST(Support, RunProgramKeepsStreamsApartOrMerged) {
    ChildRun r = run_program("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    RunOptions merged;
    // Merging sends both streams to out in the order written and leaves err empty.
    merged.merge = true;
    r = run_program("/bin/sh", {"-c", "echo a; echo b >&2; echo c"}, merged);
    EXPECT_EQ(r.out, "a\nb\nc\n");
    EXPECT_EQ(r.err, "");
}

TEST(Support, RunProgramInputDirectoryAndEnvironment) {
    RunOptions o;
    o.cwd = scratch_dir();
    o.env = {"QV_SUPPORT_PROBE=seen"};
    o.input = "line\n";
    ChildRun r = run_program("/bin/sh", {"-c", "cat; pwd; echo $QV_SUPPORT_PROBE"}, o);
    // The three parts come in the order of the shell's commands: the copied input, the working
    // directory, then the variable.
    EXPECT_EQ(r.out, "line\n" + scratch_dir() + "\nseen\n");
    // Without input the child reads an empty standard input, never the test's.
    r = run_program("/bin/cat", {});
    // cat stops only at the end of its input, so finishing with no output shows that it met the
    // end at once.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(Support, StatusOfSignalsAndOfAProgramThatCannotStart) {
    // The shell kills itself, and a death by signal is reported as 128 plus its number, as shells
    // do: 128 + 15 = 143.
    EXPECT_EQ(run_program("/bin/sh", {"-c", "kill -TERM $$"}).status, 128 + SIGTERM);
    // 127 is the shell's own status for a command it can't find.
    EXPECT_EQ(run_program("/nonexistent/program", {}).status, 127);
    EXPECT_EQ(isolated([] { std::raise(SIGABRT); }).status, 128 + SIGABRT);
}

TEST(Support, IsolatedGathersBothStreamsInOrder) {
    ChildRun r = isolated([] {
        std::printf("one\n");
        std::fprintf(stderr, "two\n");
        std::printf("three\n");
    });
    EXPECT_EQ(r.status, 0);
    // Buffered stdout would normally come out after unbuffered stderr, so this order depends on
    // how isolated sets up the streams.
    EXPECT_EQ(r.out, "one\ntwo\nthree\n");
}

TEST(Support, FilesWholeAndScratchFolders) {
    // The explicit length keeps the zero byte, which would otherwise end the string after "x".
    std::string p = write_temp("a/b/c.bin", std::string("x\0y\n", 4));
    EXPECT_EQ(p, scratch_dir() + "/a/b/c.bin");
    EXPECT_EQ(read_file(p), std::string("x\0y\n", 4));
    // A missing file reads like an empty one; only file_exists tells them apart.
    EXPECT_EQ(read_file(scratch_dir() + "/missing"), "");
    EXPECT_FALSE(file_exists(scratch_dir() + "/missing"));
    EXPECT_EQ(text_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    // Declared outside the block so that the path can still be checked once d is destroyed.
    std::string kept;
    {
        ScratchDir d("qvsupport");
        kept = d.path();
        EXPECT_TRUE(write_file(d.at("f"), "z"));
        // a child that exits leaves the folder to its maker
        isolated([&] { ScratchDir copy("qvsupport"); std::exit(0); });
        EXPECT_TRUE(file_exists(d.at("f")));
    }
    EXPECT_FALSE(file_exists(kept));
}

}  // namespace
