// Argument expansion: backslash escapes, empty arguments, @-files expanded
// recursively (and the stops for a file already in the chain and for deep
// nesting), the program name and the trace-option hand-off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmdline_argv.h"
#include "isolate.h"
#include "qvdebug.h"
#include "vector.h"

namespace {

// Expands the arguments (argv[0] "/some/dir/prog") in a child and prints
// each result as [arg].
std::string expanded(std::vector<std::string> args) {
    return isolated([&] {
               std::vector<char*> argv;
               std::string prog = "/some/dir/prog";
               argv.push_back(prog.data());
               for (std::string& a : args) argv.push_back(a.data());
               argv.push_back(nullptr);
               Vector* v = cmdline_argv(int(argv.size() - 1), argv.data());
               for (uint32_t i = 0; i < vec_size(v); ++i) std::printf("[%s]", static_cast<const char*>(vec_elementAt(v, i)));
               vec_destroy(v);
           }).out;
}

TEST(CmdlineArgv, BackslashesAndEmptyArguments) {
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"\\\"x\\\""}, "[\"x\"]"},
        {{"a\\ b", "\\'q\\'", "c\\\\d"}, "[a b]['q'][c\\d]"},
        {{"\\n", "end\\"}, "[\\n][end\\]"},      // before a letter, and at the end, it stays
        {{"\\\\\\x"}, "[\\\\x]"},
        {{"", "a", ""}, "[a]"},                   // empty arguments disappear
        {{"@"}, "[@]"},                           // @ alone
        {{"@/nonexistent/args", "@a\\ b"}, "[@/nonexistent/args][@a\\ b]"},  // kept unchanged, no escapes
        {{"@/", "@."}, "[@/][@.]"},               // a directory is no argument file
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(expanded(c.args), c.expected) << c.expected;
}

TEST(CmdlineArgv, ArgumentFilesExpandInPlaceAndRecursively) {
    std::string inner = write_temp("inner.cmd", "x\\\\\\\\y\n\"two words\"\n\n");
    std::string outer = write_temp("outer.cmd", "first\n@" + inner + "\nlast\\ one\n");
    // getargs resolves one level of escapes, the expansion another; the
    // empty line gives an empty word, which is dropped
    EXPECT_EQ(expanded({"before", "@" + outer, "after"}), "[before][first][x\\y][two words][last one][after]");
}

TEST(CmdlineArgv, FileAlreadyInTheChainIsKept) {
    std::string self = write_temp("self.cmd", "");
    write_temp("self.cmd", "a\n@" + self + "\nb\n");
    std::string ping = write_temp("ping.cmd", "");
    std::string pong = write_temp("pong.cmd", "pong\n@" + ping + "\n");
    write_temp("ping.cmd", "ping\n@" + pong + "\n");
    EXPECT_EQ(expanded({"@" + self}), "[a][@" + self + "][b]");
    EXPECT_EQ(expanded({"@" + ping}), "[ping][pong][@" + ping + "]");
    // the same file twice in a row is no loop
    std::string leaf = write_temp("leaf.cmd", "leaf\n");
    EXPECT_EQ(expanded({"@" + leaf, "@" + leaf}), "[leaf][leaf]");
}

TEST(CmdlineArgv, NestingStopsPastSixtyFourFiles) {
    // f0 names f1, ... f69 holds "bottom"
    std::vector<std::string> files(70);
    for (int i = 69; i >= 0; --i) {
        std::string name = "nest" + std::to_string(i) + ".cmd";
        std::string body = (i == 69) ? "bottom\n" : "d" + std::to_string(i) + "\n@" + files[std::size_t(i) + 1] + "\n";
        files[std::size_t(i)] = write_temp(name, body);
    }
    std::string expected;
    for (int i = 0; i < 64; ++i) expected += "[d" + std::to_string(i) + "]";
    expected += "[@" + files[64] + "]";
    EXPECT_EQ(expanded({"@" + files[0]}), expected);
}

TEST(CmdlineArgv, ProgramNameAndTraceHandOff) {
    std::string dir = write_temp("trace-marker", "");
    dir = dir.substr(0, dir.rfind('/'));
    ChildRun run = isolated([&] {
        if (::chdir(dir.c_str()) != 0) return;
        std::printf("before=%s ", cmdline_progname() ? cmdline_progname() : "(null)");
        std::string prog = "/opt/x/bin/zorc", a = "--qvdebug=on,out:trace.out", b = "-q";
        char* argv[] = {prog.data(), a.data(), b.data(), nullptr};
        Vector* v = cmdline_argv(3, argv);
        std::printf("n=%u [%s] prog=%s flags=%d traced=%d\n", vec_size(v), static_cast<const char*>(vec_elementAt(v, 0)),
                    cmdline_progname(), cmdline_flags(), qvdebug_flags() != 0);
        std::string other = "/elsewhere/other";
        char* argv2[] = {other.data(), nullptr};
        vec_destroy(cmdline_argv(1, argv2));
        std::printf("still=%s\n", cmdline_progname());
    });
    EXPECT_EQ(run.out, "before=(null) n=2 [--qvdebug=on,out:trace.out] prog=zorc flags=1 traced=1\nstill=zorc\n");
}

TEST(CmdlineArgv, CallbackSeesEveryArgumentFirst) {
    std::string file = write_temp("cb.cmd", "inner\n");
    ChildRun run = isolated([&] {
        std::string prog = "p", a = "", b = "@" + file, c = "x\\ y";
        char* argv[] = {prog.data(), a.data(), b.data(), c.data(), nullptr};
        Vector* v = cmdline_argsFromArgv(4, argv, [](const char* arg) { return std::printf("<%s>", arg); });
        std::printf(" %u\n", vec_size(v));
    });
    EXPECT_EQ(run.out, "<><@" + file + "><inner><x\\ y> 2\n");
}

}  // namespace
