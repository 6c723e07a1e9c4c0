// qvt-ar: the target scan (--target forms and the first file whose kind
// tells) and the key letters for the librarian and the Vexa archiver.
#include "qvtar.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "options.h"
#include "strcache.h"
#include "vector.h"

namespace {

using Words = std::vector<std::string>;

Vector* vec_of(const Words& words) {
    Vector* v = vec_new();
    for (const auto& w : words) vec_add(v, cache_string(w.c_str()));
    return v;
}

class QvtAr : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char t[] = "/tmp/qvartestXXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir = t;
        std::ofstream(dir + "/a.parq") << "Version 2.32 OMBREL Software Intermediate Code\n[v _x `i ]\n";
        std::ofstream(dir + "/v.a") << "!<arch>\nm.o/           0           0     0     644     4         `\nELF!";
        std::ofstream(dir + "/notes.txt") << "nothing to tell\n";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    unsigned target(Words args) {
        for (auto& a : args)
            if (a.rfind("@/", 0) == 0) a = dir + a.substr(1);
        Vector* v = vec_of(args);
        unsigned kind = qvtar_target(v);
        vec_destroy(v);
        return kind;
    }
};

TEST_F(QvtAr, TargetScan) {
    struct { Words args; unsigned kind; const char* err; } cases[] = {
        {{"r", "lib.lpp", "@/a.parq"}, QVTAR_ZOR_FILE, nullptr},  // lib.lpp does not exist yet
        {{"-t", "@/notes.txt", "@/v.a", "@/a.parq"}, DEVICE_VEXA, nullptr},
        {{"r", "x", "@/missing.obj"}, DEVICE_VEXA, nullptr},  // nothing tells: Vexa
        {{"--target", "18w2410", "-x", "@/v.a"}, DEVICE_ZOR18, nullptr},
        {{"--target=16w724", "@/v.a"}, DEVICE_ZOR, nullptr},
        {{"--target=bogus", "12w310", "@/v.a"}, DEVICE_ZOR, "(1195) invalid syntax for \"--target\" option"},
        {{"--target", "bogus", "@/a.parq"}, QVTAR_ZOR_FILE, nullptr},
        {{"--target", "vexa8a16", "@/a.parq"}, DEVICE_VEXA, nullptr},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(target(c.args), c.kind) << c.args[0] << " " << c.args[1];
        std::string err = testing::internal::GetCapturedStderr();
        if (c.err) EXPECT_NE(err.find(c.err), std::string::npos) << err;
        else EXPECT_EQ(err, "");
    }
}

TEST_F(QvtAr, KeyLetters) {
    options_reset();
    options_initializeTable(qvtar_options, OPT_QVTCC, true, nullptr);
    Words args = {"-d", "d", "-m", "m", "-p", "p", "-r", "r", "-t", "t", "-x", "x", "rcs", "lib.lpp",
                  "--qvdebug=on", "--target", "18w2410", "--target=zor18w2410", "-v", "a.parq"};
    auto run = [&](unsigned kind) {
        Vector* in = vec_of(args);
        Vector* out = qvtar_translate(in, kind);
        Words w;
        for (uint32_t i = 0; i < vec_size(out); ++i) w.emplace_back(static_cast<const char*>(vec_elementAt(out, i)));
        vec_destroy(in);
        vec_destroy(out);
        return w;
    };
    // Only the first key is a key word; -v echoes and, for the librarian,
    // which has no such option, goes no further.
    EXPECT_EQ(run(QVTAR_ZOR_FILE),
              (Words{"d", "d", "o", "o", "m", "m", "r", "r", "s", "s", "x", "x", "rcs", "lib.lpp", "a.parq"}));
    EXPECT_EQ(run(DEVICE_ZOR18),
              (Words{"d", "d", "o", "o", "m", "m", "r", "r", "s", "s", "x", "x", "rcs", "lib.lpp", "a.parq"}));
    EXPECT_EQ(run(DEVICE_VEXA), (Words{"-d", "d", "-m", "m", "-p", "p", "-r", "r", "-t", "t", "-x", "x", "rcs",
                                       "lib.lpp", "-v", "a.parq"}));
    EXPECT_EQ(option_state()->verbosity, 3);
}

// The key words of the usual archiver: one operation among the modifiers
// c, s, u and v, with or without a leading '-'.
TEST(QvtArKey, Words) {
    struct { const char* word; char op; const char* stowr; bool verbose; } cases[] = {
        {"r", 'r', "r", false},     {"rcs", 'r', "r", false},  {"-rcs", 'r', "r", false},
        {"cr", 'r', "r", false},    {"ru", 'r', "r", false},   {"rv", 'r', "r", true},
        {"q", 'q', "r", false},     {"qcs", 'q', "r", false},  {"t", 't', "s", false},
        {"tv", 't', "s", true},     {"-p", 'p', "m", false},   {"m", 'm', "o", false},
        {"xv", 'x', "x", true}, {"d", 'd', "d", false},
        {"rd", 0, nullptr, false},  // two operations
        {"v", 0, nullptr, false},   // modifiers alone
        {"cs", 0, nullptr, false},
        {"rz", 0, nullptr, false},  // a letter that is neither
        {"lib.a", 0, nullptr, false}, {"-", 0, nullptr, false}, {"", 0, nullptr, false},
        {"--target", 0, nullptr, false},
    };
    for (const auto& c : cases) {
        const QvtarKey k = qvtar_parseKey(c.word);
        EXPECT_EQ(k.op, c.op) << c.word;
        if (c.stowr) {
            EXPECT_STREQ(k.stowr, c.stowr) << c.word;
        }
        EXPECT_EQ(k.verbose, c.verbose) << c.word;
    }
}

// For a Zor library the first key word becomes the librarian's key letter,
// its v modifier the echo; for a Vexa archive it passes unchanged.
TEST(QvtArKey, FirstKeyWordTranslated) {
    options_reset();
    options_initializeTable(qvtar_options, OPT_QVTCC, true, nullptr);
    auto run = [](Words args, unsigned kind) {
        Vector* in = vec_of(args);
        Vector* out = qvtar_translate(in, kind);
        Words w;
        for (uint32_t i = 0; i < vec_size(out); ++i) w.emplace_back(static_cast<const char*>(vec_elementAt(out, i)));
        vec_destroy(in);
        vec_destroy(out);
        return w;
    };
    const int before = option_state()->verbosity;
    EXPECT_EQ(run({"rcs", "lib.a", "x.o"}, QVTAR_ZOR_FILE), (Words{"r", "lib.a", "x.o"}));
    EXPECT_EQ(run({"--target=18w2410", "qv", "lib.a", "rv"}, DEVICE_ZOR18), (Words{"r", "lib.a", "rv"}));
    EXPECT_EQ(option_state()->verbosity, before + 1);
    EXPECT_EQ(run({"-tv", "lib.a"}, QVTAR_ZOR_FILE), (Words{"s", "lib.a"}));
    EXPECT_EQ(run({"rcs", "lib.a", "x.o"}, DEVICE_VEXA), (Words{"rcs", "lib.a", "x.o"}));
}

}  // namespace
