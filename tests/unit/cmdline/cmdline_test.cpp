// The front ends' command-line module: the command-file form and its round
// trip through getargs, the choice of command file at the 65535/65536
// boundary and by mode, the echo forms, the status hand-back and the
// direct fatal lines; run against the driver stand-in of the staged tree.
#include "cmdfile.h"
#include "cmdline.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "getargs.h"
#include "strcache.h"
#include "vector.h"

namespace {

// The staged debug-build driver name is still the logging stand-in.
const std::string standin = std::string(QV_STAGE) + "/zor/bin/zorcd";

// The arguments as getargs reads them back from a written command file.
std::vector<std::string> round_trip(const std::vector<std::string>& args) {
    char path[] = "/tmp/fetestXXXXXX";
    int fd = mkstemp(path);
    FILE* out = fdopen(fd, "w");
    for (const auto& a : args) EXPECT_TRUE(cmdfile_writeArgument(out, a));
    fclose(out);
    int saved = dup(0);
    EXPECT_TRUE(freopen(path, "r", stdin));
    char** words = getargs(nullptr, "t");
    std::vector<std::string> back(words + 1, words + getargs_count());
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    unlink(path);
    return back;
}

TEST(CommandFile, HostileArgumentsReadBackIdentical) {
    std::vector<std::string> args = {
        "plain", "", " ", "a b", "  lead", "trail ", "two  blanks", "it's", "'", "\"", "''", "\"\"",
        "say \"hi\"", "-DVERSION=\"1.0\"", "-DS=\"a b\"", "back\\slash", "a\\\\b", "\\", "trail\\",
        "\\\"x\\\"", "\\ ", "-DC=','", "-DQ='\"'", "mix 'a' \"b\" \\c d", "cr\r", "\r",
        "@not-a-file", "--opt=va lue", std::string(2047, 'w'), std::string(1000, ' ') + "x",
        "\\'\\\"\\\\\\ "};
    EXPECT_EQ(round_trip(args), args);
}

TEST(CommandFile, WrittenForms) {
    struct { const char* arg; const char* form; } cases[] = {
        {"a b", "\"a\\ b\""},
        {"it's", "it\\'s"},
        {"-DVERSION=\"1.0\"", "-DVERSION=\\\"1.0\\\""},  // bare quotes would vanish
        {"say \"hi\"", "\"say\\ \\\"hi\\\"\""},
        {"a\\b", "a\\\\b"},
        {"cr\r", "\"cr\r\""},
        {"", ""},
        {"-DC=','", "-DC=\\',\\'"},
    };
    for (const auto& c : cases) EXPECT_EQ(cmdfile_form(c.arg), c.form) << c.arg;
}

TEST(CommandFile, TabsAndLineFeedsCannotBeCarried) {
    // getargs ends a word at a tab or line feed even inside quotes.
    EXPECT_FALSE(cmdfile_canWrite("a\tb"));
    EXPECT_FALSE(cmdfile_canWrite("a\nb"));
    EXPECT_TRUE(cmdfile_canWrite("a b\r"));
    // The writer checks every argument before it makes a file, so a refused
    // command leaves nothing behind, and it names the argument.
    Vector* v = vec_new();
    for (const char* a : {"prog", "fine", "a\tb", "later"}) vec_add(v, cache_string(a));
    CmdfileWritten w = cmdfile_write(v);
    EXPECT_EQ(w.failure, CMDFILE_CANNOT_CARRY);
    EXPECT_EQ(w.path, nullptr);
    EXPECT_STREQ(w.refused, "a\tb");
    vec_destroy(v);
}

// Runs fn with standard output going to a file; returns what it printed.
std::string captured_stdout(const std::function<void()>& fn) {
    fflush(stdout);
    char path[] = "/tmp/fetestoutXXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    unlink(path);
    return s.str();
}

struct StandinRun {
    std::vector<std::string> args;   // "arg" lines
    std::vector<std::string> words;  // words of the command file
    std::string cmdfile;
};

class Exe : public ::testing::Test {
protected:
    std::string dir;  // a folder of this run's own: parallel runs never share the log
    std::string log;
    void SetUp() override {
        char made[] = "/tmp/fetestlogXXXXXX";
        ASSERT_NE(mkdtemp(made), nullptr);
        dir = made;
        log = dir + "/standin.log";
        setenv("QV_STANDIN_LOG", log.c_str(), 1);
        unsetenv("QV_STANDIN_STATUS");
        unlink(log.c_str());
    }
    void TearDown() override {
        unlink(log.c_str());
        rmdir(dir.c_str());
        for (Vector* v : made) vec_destroy(v);
    }
    StandinRun last() {
        StandinRun r;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("arg ", 0) == 0) r.args.push_back(line.substr(4));
            else if (line.rfind("word ", 0) == 0) r.words.push_back(line.substr(5));
            else if (line.rfind("cmdfile ", 0) == 0) r.cmdfile = line.substr(8);
        }
        unlink(log.c_str());
        return r;
    }
    std::vector<Vector*> made;
    Vector* command(const std::vector<std::string>& args) {
        Vector* v = vec_new();
        made.push_back(v);
        vec_add(v, cache_string(standin.c_str()));
        for (const auto& a : args) vec_add(v, cache_string(a.c_str()));
        return v;
    }
    // Arguments whose joined length with the program path and one blank
    // is `length`.
    static std::vector<std::string> of_length(std::size_t length) {
        std::size_t joined = length - standin.size() - 1;
        std::vector<std::string> args;
        while (joined > 1001) {
            args.push_back(std::string(1000, 'x'));
            joined -= 1001;
        }
        args.push_back(std::string(joined, 'y'));
        return args;
    }
};

TEST_F(Exe, BoundaryOfModeZero) {
    for (std::size_t length : {65535u, 65536u}) {
        auto args = of_length(length);
        int status = -5;
        EXPECT_EQ(cmdline_exe(command(args), CMDLINE_FILE_WHEN_LONG, &status, 0), 0);
        EXPECT_EQ(status, 0);
        StandinRun r = last();
        if (length == 65535) {
            EXPECT_EQ(r.args, args);
            EXPECT_TRUE(r.cmdfile.empty());
        } else {
            ASSERT_EQ(r.args.size(), 1u);
            EXPECT_EQ(r.args[0], "@" + r.cmdfile);
            EXPECT_EQ(r.words, args);
            EXPECT_EQ(r.cmdfile.size(), std::string("/tmp/qvXXXXXXX.cmd").size());
            EXPECT_EQ(r.cmdfile.rfind("/tmp/qv", 0), 0u);
        }
    }
}

TEST_F(Exe, ModesAndEchoForms) {
    std::vector<std::string> args = {"-DVERSION=\"1.0\"", "a b", "it's"};
    std::string out = captured_stdout([&] {
        int status;
        EXPECT_EQ(cmdline_exe(command(args), CMDLINE_FILE_ALWAYS, &status, 1), 0);
    });
    StandinRun r = last();
    EXPECT_EQ(r.words, args);
    EXPECT_EQ(out, standin + " @" + r.cmdfile + " [ -DVERSION=\"1.0\" a b it's ]\n");

    out = captured_stdout([&] {
        int status;
        EXPECT_EQ(cmdline_exe(command(args), CMDLINE_FILE_NEVER, &status, 2), 0);
    });
    EXPECT_EQ(last().args, args);
    EXPECT_EQ(out, standin + " -DVERSION=\"1.0\" a b it's\n");

    // No arguments: the joined text is empty; no echo without the flag.
    out = captured_stdout([&] {
        int status;
        EXPECT_EQ(cmdline_exe(command({}), CMDLINE_FILE_WHEN_LONG, &status, 1), 0);
        EXPECT_EQ(cmdline_exe(command({}), CMDLINE_FILE_WHEN_LONG, &status, 0), 0);
    });
    EXPECT_EQ(out, standin + " \n");
}

TEST_F(Exe, StatusesAndFailures) {
    setenv("QV_STANDIN_STATUS", "7", 1);
    EXPECT_EQ(cmdline_spawn(command({"x"}), CMDLINE_FILE_ALWAYS, 0), 7);
    EXPECT_EQ(last().words, std::vector<std::string>{"x"});
    unsetenv("QV_STANDIN_STATUS");

    Vector* missing = command({});
    vec_setAt(missing, "/nonexistent/program", 0);
    int status = 0;
    EXPECT_EQ(cmdline_exe(missing, CMDLINE_FILE_NEVER, &status, 0), 0);
    EXPECT_EQ(status, -1);

    // An argument that a command file cannot carry is refused, not split.
    EXPECT_EQ(cmdline_exe(command({"a\tb"}), CMDLINE_FILE_ALWAYS, &status, 0), CMDLINE_CANNOT_CARRY);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(last().args.empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(cmdline_spawn(command({"a\nb"}), CMDLINE_FILE_ALWAYS, 0), 1);
    EXPECT_EQ(cmdline_spawn(nullptr, CMDLINE_FILE_ALWAYS, 0), 1);
    Vector* none = vec_new();
    EXPECT_EQ(cmdline_spawn(none, CMDLINE_FILE_ALWAYS, 0), 1);
    vec_destroy(none);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": fatal error: no input files\nprogram terminated.\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": fatal error: argument \"a\nb\" holds a tab or line feed and cannot be written to a "
                       "command file\n"),
              std::string::npos)
        << err;
}

int g_verbosity;
std::vector<std::string> g_seen;
Vector* translate(Vector* in) {
    g_seen.clear();
    for (uint32_t i = 0; i < vec_size(in); ++i) g_seen.emplace_back(static_cast<const char*>(vec_elementAt(in, i)));
    ++g_verbosity;  // as a -v handler does: the echo must see it
    Vector* out = vec_new();
    vec_add(out, cache_string(standin.c_str()));
    vec_addAll(out, in);
    return out;
}

TEST_F(Exe, DriverTranslatesRunsAndEchoes) {
    setenv("QV_STANDIN_STATUS", "3", 1);
    char a0[] = "/some/where/qvt-cc", a1[] = "-v", a2[] = "", a3[] = "x\\ y";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    g_verbosity = 0;
    int status = 0;
    std::string out = captured_stdout([&] { status = cmdline_driver(4, argv, translate, CMDLINE_FILE_ALWAYS, &g_verbosity); });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"-v", "x y"}));
    StandinRun r = last();
    EXPECT_EQ(r.words, g_seen);
    EXPECT_EQ(out, standin + " @" + r.cmdfile + " [ -v x y ]\n");
    EXPECT_STREQ(cmdline_progname(), "qvt-cc");
}

}  // namespace
