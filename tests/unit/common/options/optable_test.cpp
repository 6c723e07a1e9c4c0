// The option-table engine: how each kind of row meets a word, the order in
// which rows are tried, what a handler is told, pass-through and refused
// words, and clusters of letters.
#include <gtest/gtest.h>

#include <string>

#include "optable.h"

namespace {

TEST(Optable, HowEachKindMeetsAWord) {
    struct Case {
        const char* name;
        OptKind kind;
        unsigned flags;
        const char* word;
        const char* value;  // null: the row does not take the word
    } cases[] = {
        {"--lib", OPTK_EXACT, 0, "--lib", ""},
        {"--lib", OPTK_EXACT, 0, "--libs", nullptr},  // a whole word matches whole
        {"--lib", OPTK_EXACT, 0, "--LIB", nullptr},   // exact case unless asked
        {"--lib", OPTK_EXACT, OPTF_NOCASE, "--LiB", ""},
        {"--lib", OPTK_EXACT, 0, "--li", nullptr},
        {"-C", OPTK_PREFIX, 0, "-C", ""},  // a prefix row takes the name alone
        {"-C", OPTK_PREFIX, 0, "-Cfile.ini", "file.ini"},
        {"-C", OPTK_PREFIX, OPTF_NOCASE, "-cFile", "File"},  // the value keeps its case
        {"-C", OPTK_PREFIX, 0, "-cfile", nullptr},
        {"--udf=", OPTK_PREFIX, OPTF_NOCASE, "--UDF=", ""},
        {"-o", OPTK_JOINED, 0, "-oout.lst", "out.lst"},
        {"-o", OPTK_JOINED, 0, "-o", nullptr},  // a joined value must be there
        {"-", OPTK_DIGIT, 0, "-16,2", "16,2"},
        {"-", OPTK_DIGIT, 0, "-x16", nullptr},
        {"-", OPTK_DIGIT, 0, "-", nullptr},
        {"chip", OPTK_VALUED, OPTF_NOCASE, "CHIP=18f1", "18f1"},
        {"chip", OPTK_VALUED, 0, "chip", ""},
        {"chip", OPTK_VALUED, 0, "chip=", ""},
        {"chip", OPTK_VALUED, 0, "chips=1", nullptr},  // the name ends at '='
        {"-", OPTK_PREFIX, 0, "", nullptr},
        {"--x", OPTK_PREFIX, 0, "-", nullptr},  // a word shorter than the name
        {"", OPTK_PREFIX, 0, "anything", "anything"},
    };
    for (const Case& c : cases) {
        const char* value = optable_match(c.name, c.kind, c.flags, c.word);
        if (c.value) {
            ASSERT_NE(value, nullptr) << c.name << " / " << c.word;
            EXPECT_STREQ(value, c.value) << c.name << " / " << c.word;
        } else {
            EXPECT_EQ(value, nullptr) << c.name << " / " << c.word;
        }
    }
    EXPECT_EQ(optable_match(nullptr, OPTK_PREFIX, 0, "-x"), nullptr);
    EXPECT_EQ(optable_match("-x", OPTK_PREFIX, 0, nullptr), nullptr);
}

// What the handlers saw, one line per call.
struct Seen {
    std::string log;
};

void note(Seen& s, OptWord& w) { s.log += std::string(w.word) + "|" + w.value + "|" + std::to_string(w.id) + "\n"; }
void refuse(Seen& s, OptWord& w) {
    note(s, w);
    w.refused = true;
}

// Spellings that share a first letter are told apart by their order.
constexpr OptRow<Seen> kRows[] = {
    {"-auto_inline", OPTK_PREFIX, OPTF_NOCASE, note, 1},
    {"-a", OPTK_PREFIX, OPTF_NOCASE, note, 2},
    {"-indel", OPTK_PREFIX, 0, note, 3},
    {"-I", OPTK_PREFIX, OPTF_NOCASE, note, 4},
    {"--edf=", OPTK_PREFIX, OPTF_PASS, nullptr, 5},
    {"-W", OPTK_PREFIX, 0, refuse, 6},
    {"-", OPTK_PREFIX, 0, refuse, 7},  // anything else with a dash
};

TEST(Optable, FirstRowThatTakesTheWord) {
    struct Case {
        const char* word;
        OptResult result;
        const char* log;
    } cases[] = {
        {"-auto_inline", OPTR_TAKEN, "-auto_inline||1\n"},
        {"-AUTO_INLINE_more", OPTR_TAKEN, "-AUTO_INLINE_more|_more|1\n"},
        {"-Auto", OPTR_TAKEN, "-Auto|uto|2\n"},
        {"-indel", OPTR_TAKEN, "-indel||3\n"},
        {"-INDEL", OPTR_TAKEN, "-INDEL|NDEL|4\n"},  // the exact-case spelling misses: the letter row
        {"--edf=x", OPTR_TAKEN, ""},                // passed through: no handler runs
        {"-W3", OPTR_REFUSED, "-W3|3|6\n"},
        {"-z", OPTR_REFUSED, "-z|z|7\n"},
        {"file.c", OPTR_NONE, ""},
        {"", OPTR_NONE, ""},
    };
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(optable_take(seen, kRows, c.word), c.result) << c.word;
        EXPECT_EQ(seen.log, c.log) << c.word;
    }
}

TEST(Optable, FindThenRun) {
    OptWord hit{};
    const OptRow<Seen>* row = optable_find<Seen>(kRows, "-iX", &hit);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, 4u);
    EXPECT_STREQ(hit.value, "X");
    Seen seen;
    EXPECT_EQ(optable_run(seen, *row, hit), OPTR_TAKEN);
    EXPECT_EQ(seen.log, "-iX|X|4\n");
    EXPECT_EQ(optable_find<Seen>(kRows, "x", &hit), nullptr);
    EXPECT_EQ(optable_find<Seen>(std::span<const OptRow<Seen>>{}, "-a", &hit), nullptr);
}

constexpr OptRow<Seen> kLetters[] = {
    {"q", OPTK_EXACT, 0, note, 1},
    {"w", OPTK_EXACT, OPTF_ENDS, note, 2},  // ends its word, whatever follows
    {"p", OPTK_EXACT, OPTF_ENDS, note, 3},  // takes the rest as its value
    {"u", OPTK_EXACT, OPTF_NOCASE, note, 4},
    {"x", OPTK_EXACT, 0, refuse, 5},
};

TEST(Optable, ClustersOfLetters) {
    struct Case {
        const char* word;
        OptResult result;
        const char* log;
    } cases[] = {
        {"-q", OPTR_TAKEN, "-q||1\n"},
        {"-qU", OPTR_TAKEN, "-qU||1\n-qU||4\n"},
        {"-qwq", OPTR_TAKEN, "-qwq||1\n-qwq|q|2\n"},
        {"-p132", OPTR_TAKEN, "-p132|132|3\n"},
        {"-qp", OPTR_TAKEN, "-qp||1\n-qp||3\n"},
        {"-qzq", OPTR_NONE, "-qzq||1\n"},  // the letters before the stranger were applied
        {"-Q", OPTR_NONE, ""},
        {"-xq", OPTR_REFUSED, "-xq||5\n"},  // a refusal ends the cluster
        {"-", OPTR_NONE, ""},               // no letters at all
        {"", OPTR_NONE, ""},                // shorter than the offset
    };
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(optable_takeCluster(seen, kLetters, c.word, 1), c.result) << c.word;
        EXPECT_EQ(seen.log, c.log) << c.word;
    }
}

}  // namespace
