// Argument files: the word-splitting table (quotes, backslashes, tabs,
// empty words), growth of the argument array, over-long words (error 917)
// and the version banner.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alert.h"
#include "getargs.h"
#include "isolate.h"

namespace {

std::vector<std::string> words_of(char** argv) {
    std::vector<std::string> w;
    for (int i = 0; i < getargs_count(); ++i) w.push_back(argv[i]);
    EXPECT_EQ(argv[getargs_count()], nullptr);
    return w;
}

// The words of an argument file, read through standard input.
std::vector<std::string> from_stdin(const std::string& text, const char* name = "prog") {
    std::string path = write_temp("args.txt", text);
    if (!std::freopen(path.c_str(), "r", stdin)) return {"<no stdin>"};
    return words_of(getargs(nullptr, name));
}

struct SplitCase {
    const char* line;
    std::vector<std::string> words;  // after the program name
};

TEST(Getargs, SplittingTable) {
    const SplitCase cases[] = {
        {"a \"b c\" d\\ e\n", {"a", "b c", "d e"}},
        {"'say \"hi\"' \"it's\"\n", {"say \"hi\"", "it's"}},
        {"a \n", {"a", ""}},                       // blank before the line feed: empty word
        {"\n", {""}},                              // a line of only a line feed
        {"a  b\n", {"a", "", "b"}},                // two separators: empty word between
        {"a\r\n", {"a\r"}},                        // carriage return stays
        {"\"a\tb\"\n", {"a", "b"}},                // a tab inside quotes ends the word
        {"\"a b\n", {"a b"}},                      // unclosed quote ends with the line
        {"\\\\x \\x \\' \\\" \\ y\n", {"\\x", "\\x", "'", "\"", " y"}},
        {"a\\\n", {"a"}},                          // a backslash before the line feed is lost
        {"'\\'\n", {"'"}},                         // escaped quote inside quotes, then unclosed
        {"\"\"\n", {""}},                          // empty quotes: the line feed ends an empty word
        {"x\"y z\"w\n", {"xy zw"}},
        {"last", {"last"}},                        // no line feed: the end of the input ends it
        {"one\ntwo three\n", {"one", "two", "three"}},
        {"\"a\nb\"\n", {"a", "b"}},                // quotes do not span lines
        {"", {}},
    };
    for (const SplitCase& c : cases) {
        ChildRun run = isolated([&] {
            for (const std::string& w : from_stdin(c.line)) std::printf("[%s]", w.c_str());
        });
        std::string expected = "[prog]";
        for (const std::string& w : c.words) expected += "[" + w + "]";
        EXPECT_EQ(run.out, expected) << c.line;
    }
}

TEST(Getargs, TextAndName) {
    ChildRun run = isolated([] {
        for (const std::string& w : words_of(getargs("-a 'b c'  d ", "drv"))) std::printf("[%s]", w.c_str());
        std::printf("\n");
        for (const std::string& w : words_of(getargs("x", nullptr))) std::printf("[%s]", w.c_str());
        std::printf(" count=%d\n", getargs_count());
        for (const std::string& w : words_of(getargs("", "n"))) std::printf("[%s]", w.c_str());
    });
    // trailing blank without a line feed: no empty word; each call restarts the count
    EXPECT_EQ(run.out, "[drv][-a][b c][][d]\n[][x] count=2\n[n]");
}

TEST(Getargs, FifteenHundredArgumentsArriveInOrder) {
    ChildRun run = isolated([] {
        std::string text;
        for (int i = 0; i < 1500; ++i) text += "arg" + std::to_string(i) + (i % 3 ? " " : "\n");
        std::vector<std::string> w = from_stdin(text);
        bool ok = w.size() == 1501;
        for (int i = 0; ok && i < 1500; ++i) ok = w[std::size_t(i) + 1] == "arg" + std::to_string(i);
        std::printf("%zu %d", w.size(), ok);
        for (int i = 0; i < 3000; ++i) getargs_add("more");  // grows past two steps
        std::printf(" %d", getargs_count());
    });
    EXPECT_EQ(run.out, "1501 1 4501");
}

TEST(Getargs, OverLongWordIsError917AndCut) {
    ChildRun run = isolated([] {
        std::string text = "before " + std::string(3000, 'w') + " dropped rest\nnext line\n" + std::string(2047, 'k') + "\n";
        std::vector<std::string> w = from_stdin(text);
        std::printf("%zu [%s] %zu [%s] [%s] %zu errors=%u\n", w.size(), w[1].c_str(), w[2].size(),
                    w[3].c_str(), w[4].c_str(), w[5].size(), alert_errorCount());
    });
    EXPECT_EQ(run.out, "(917) argument too long\n6 [before] 2047 [next] [line] 2047 errors=1\n");
}

TEST(Getargs, OverLongWordsCountTowardTheErrorLimit) {
    ChildRun run = isolated([] {
        alert_setErrorLimit(1);
        std::string big(2100, 'z');
        from_stdin(big + "\n" + big + "\n");
    });
    EXPECT_EQ(run.out, "(917) argument too long\ntoo many errors (2)\n[cleanup 1]\n");
    EXPECT_EQ(run.status, 1);
}

TEST(Version, BannerLines) {
    ChildRun run = isolated([] { version_print(); });
    EXPECT_EQ(run.out,
              "\nProduct:\tQVT\nComponent:\tmsgtest\nVersion:\t2.32 \nBuild date:\tFeb  1 2021\n"
              "Release:\t\nBuild number:\t20210201212658\n");
    EXPECT_STREQ(version_number(), "2.32");
}

}  // namespace
