// The pass runner against the staged stand-ins: the response file carries
// every argument back identical through the argument-file reader, and an
// argument it cannot carry stops the run instead of reaching the pass
// changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "arglist.h"
#include "drvstate.h"
#include "reg.h"
#include "support.h"

namespace {
std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `args` as the hex tool's pass (an outside pass that takes any words
// and, here, gets none of the shared options ahead of them); returns the
// words the stand-in read.
ChildRun run_outside_pass(const std::vector<std::string>& args, std::vector<std::string>* words) {
    const std::string log = scratch_dir() + "/standin.log";
    std::remove(log.c_str());
    ChildRun r = isolated([&] {
        ::setenv("QV_STANDIN_LOG", log.c_str(), 1);
        reg_set_path(REG_BIN, (std::string(QV_STAGE) + "/zor").c_str());
        drv_makeLists();
        arglist* a = arglist_new(PASS_MERGULA);
        for (const std::string& s : args) arglist_add(a, s.c_str());
        std::printf("result %d\n", run_pass(a));
    });
    std::istringstream in(read_file(log));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("word ", 0) == 0) words->push_back(line.substr(5));
        else if (line == "word") words->push_back("");
    return r;
}
}  // namespace

TEST(PassRunner, HostileArgumentsReadBackIdentical) {
    const std::vector<std::string> hostile = {
        "a b", "it's", "say \"hi\"", "back\\slash", "\\\"", "\\", "  lead", "trail ", "$(rm -rf /)",
        "`id`", "semi;colon", "*", "-D'x'=\"y z\"", "\"", "''", "a\\ b", "@file", "-o",
    };
    std::vector<std::string> words;
    ChildRun r = run_outside_pass(hostile, &words);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("result 1"), std::string::npos) << r.out;
    EXPECT_EQ(words, hostile);
}

// The reader keeps words of up to 2047 characters, counted after its escapes
// are undone: the longest such word passes whole, one more is refused.
TEST(PassRunner, LongestArgumentTheReaderKeepsPassesWhole) {
    const std::vector<std::string> longest = {
        std::string(2047, 'x'),
        std::string(2046, 'y') + " ",  // written escaped and quoted, read back 2047 long
        std::string(1023, '\\') + std::string(1024, 'z'),
    };
    std::vector<std::string> words;
    ChildRun r = run_outside_pass(longest, &words);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(words, longest);
}

TEST(PassRunner, ArgumentsTheReaderCannotCarryAreReported) {
    for (const std::string& bad : {std::string("tab\there"), std::string("line\nfeed"), std::string(2048, 'x'),
                                   std::string(2047, 'x') + " ", std::string(2056, 'x'), std::string(3000, 'x')}) {
        std::vector<std::string> words;
        ChildRun r = run_outside_pass({"ok", bad}, &words);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("cannot be passed in a response file"), std::string::npos) << r.out;
        EXPECT_TRUE(words.empty()) << "the pass must not run";
    }
}
