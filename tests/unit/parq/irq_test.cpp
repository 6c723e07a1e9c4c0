// Interrupt specifiers: the word-by-word state machine with its result
// codes and messages, the canonical text, comparison and merging, and the
// --irq and --ivtbase option texts.
#include <gtest/gtest.h>

#include <sstream>

#include "irq.h"
#include "support.h"

namespace {

// Each table row feeds one interrupt specifier to the state machine word by word and fixes the
// code returned for each word, the code at the end, the message numbers and the final text.
// Sources and the vector-table base are state of the shared test lexer, so every row starts from a
// reset and then sets the options it needs. The other tests compare, copy and merge specifiers and
// check which option texts are accepted.
struct Row {
    const char* why;
    // Makes TMR0 stand for 3 and INT0 for 8, and supplies the base 8 that shows up in texts where
    // the words name no base.
    bool sources;       // --irq=3,TMR0 --irq=8,INT0 --ivtbase=8 given
    const char* words;  // blank-separated
    // One code per word, 0 for a word accepted without complaint.
    std::vector<int> results;
    // A list left open ends with 19 even when its words were fine, and a syntax failure 18
    // returned for a word is returned again here.
    int finish;
    std::vector<unsigned> messages;
    // It starts and ends with a blank, so an empty specifier is a single blank and not an empty
    // string.
    const char* text;  // canonical text
};

// Words are separated by white space alone, so parentheses in the table need blanks around them:
// "(3" would reach the machine as one word.
std::vector<std::string> split(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> v;
    for (std::string w; in >> w;) v.push_back(w);
    return v;
}

// A rejected word does not enter its list, and the closing parenthesis then reports a list that
// stayed empty. For irq ( 5 ) the 5 gives code 4 and message 2008, then ) gives 13 and message
// 2004. For base ( 4 ) the 4 lies below 8 and gives 20, then ) gives 16. A duplicate only costs a
// message, because the first entry is kept.
const Row rows[] = {
    {"both priorities: the second conflicts, low stays",
     false,
     "low_priority high_priority",
     {0, 17},
     0,
     {2002},
     " low_priority "},
    {"a priority twice", false, "high_priority __high_priority", {0, 6}, 0, {2003}, " high_priority "},
    {"an irq list without sources: no irq or base words",
     false,
     "irq ( 3 ) high_priority",
     {0, 0, 0, 0, 0},
     0,
     {2013},
     " high_priority "},
    {"the canonical example",
     true,
     "high_priority irq ( TMR0 8 ) base ( 8 )",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     0,
     {},
     " high_priority irq ( 3 8 ) base ( 8 ) "},
    {"an empty base list takes the vector-table base",
     true,
     "irq ( 3 )",
     {0, 0, 0, 0},
     0,
     {},
     " irq ( 3 ) base ( 8 ) "},
    {"default inside the irq list",
     true,
     "irq ( default ) low_priority",
     {0, 0, 0, 0, 0},
     0,
     {},
     " low_priority irq ( default ) base ( 8 ) "},
    {"an irq listed twice", true, "irq ( 3 INT0 3 )", {0, 0, 0, 0, 14, 0}, 0, {2006}, " irq ( 3 8 ) base ( 8 ) "},
    {"a number that is no source's", true, "irq ( 5 )", {0, 0, 4, 13}, 0, {2008, 2004}, " base ( 8 ) "},
    {"a word that is no source's", true, "irq ( nosuch )", {0, 0, 3, 13}, 0, {2008, 2004}, " base ( 8 ) "},
    {"an empty irq list", true, "irq ( )", {0, 0, 13}, 0, {2004}, " base ( 8 ) "},
    {"an empty base list", true, "base ( )", {0, 0, 16}, 0, {2005}, " base ( 8 ) "},
    {"a base below the table's", true, "base ( 4 )", {0, 0, 20, 16}, 0, {2011, 2005}, " base ( 8 ) "},
    {"a base twice", true, "base ( 16 16 )", {0, 0, 0, 15, 0}, 0, {2007}, " base ( 16 ) "},
    {"default twice", true, "irq ( default default )", {0, 0, 0, 7, 0}, 0, {2003}, " irq ( default ) base ( 8 ) "},
    {"a number after irq without (", false, "irq 3", {0, 18}, 18, {2013, 317}, " "},
    {"base then irq", true, "base irq", {0, 18}, 18, {317}, " base ( 8 ) "},
    {"a list left open", true, "irq ( 3", {0, 0, 0}, 19, {194}, " irq ( 3 ) base ( 8 ) "},
    {"a keyword inside a list", true, "irq ( high_priority", {0, 0, 8}, 19, {2000, 194}, " base ( 8 ) "},
    {"a number at the start", false, "7", {12}, 0, {2009}, " "},
    {"parentheses at the start", false, "( )", {9, 10}, 0, {2001}, " "},
    {"a source name outside a list", true, "TMR0", {11}, 0, {2010}, " base ( 8 ) "},
    {"an unknown word is left to the attribute parser", true, "sideways", {2}, 0, {}, " base ( 8 ) "},
    {"default outside a list", false, "default", {8}, 0, {2000}, " "},
};

TEST(InterruptSpec, WordTable) {
    int n = 0;
    for (const Row& r : rows) {
        parq_test_reset();
        // every row at its own position: "once" messages are once per place
        parq_test_lex("int x;\n", ("row" + std::to_string(++n) + ".c").c_str());
        if (r.sources) {
            ASSERT_TRUE(irq_option(parq_test_lexer(), "3,TMR0"));
            ASSERT_TRUE(irq_option(parq_test_lexer(), "8,INT0"));
            ASSERT_TRUE(ivtbase_option(parq_test_lexer(), "8"));
        }
        InterruptSpec* s = isp_new(parq_test_lexer());
        std::vector<int> got;
        // Words after a failing one are still fed, so got has as many entries as the row has
        // words.
        for (const std::string& w : split(r.words)) got.push_back(isp_update(parq_test_lexer(), s, w));
        EXPECT_EQ(got, r.results) << r.why;
        // isp_finish has to run before the messages are compared, since it can add its own: for
        // irq ( 3 the words are all accepted and 194 comes from here.
        EXPECT_EQ(isp_finish(parq_test_lexer(), s), r.finish) << r.why;
        EXPECT_EQ(parq_test_messages(), r.messages) << r.why;
        EXPECT_EQ(isp_to_string(parq_test_lexer(), s), r.text) << r.why;
    }
}

// Works on the sets as the words left them, without isp_finish, so no default base is involved and
// a has no base at all.
TEST(InterruptSpec, CompareAndMerge) {
    parq_test_reset();
    irq_option(parq_test_lexer(), "3,TMR0");
    irq_option(parq_test_lexer(), "8,INT0");
    InterruptSpec* a = isp_new(parq_test_lexer());
    InterruptSpec* b = isp_new(parq_test_lexer());
    EXPECT_EQ(b->unique, a->unique + 1);
    EXPECT_EQ(isp_compare(a, b), 0u) << "empty specifiers never differ";
    for (const char* w : {"low_priority", "irq", "(", "3", ")"}) isp_update(parq_test_lexer(), a, w);
    EXPECT_EQ(isp_compare(a, a), 0u) << "a specifier against itself";
    for (const char* w : {"high_priority", "irq", "(", "3", "8", ")", "base", "(", "16", ")"}) isp_update(parq_test_lexer(), b, w);
    // The specifiers differ in low, high, sources {3} against {3, 8} and bases {} against {16};
    // the four bits add up to 29, and bit 2 stays clear.
    EXPECT_EQ(isp_compare(a, b), 1u | 4u | 8u | 16u);
    // The copy has its own unique number, and the merge below goes into it instead of into a.
    InterruptSpec* c = isp_copy(parq_test_lexer(), a);
    EXPECT_NE(c->unique, a->unique);
    // Merging takes the union, so low and high can both be set here although the word machine
    // refuses the second priority.
    isp_merge(c, b);
    EXPECT_TRUE(c->low && c->high);
    EXPECT_EQ(c->irqs, (std::set<uint64_t>{3, 8}));
    EXPECT_EQ(c->bases, (std::set<uint64_t>{16}));
    EXPECT_FALSE(isp_is_empty(c));
}

TEST(InterruptSpec, OptionTexts) {
    parq_test_reset();
    // Without the "," (or a number or a name) nothing is defined, and the
    // run goes on after a warning.
    for (const char* bad : {"3", "TMR0", ",TMR0", "3,", "x3,TMR0"}) {
        EXPECT_FALSE(irq_option(parq_test_lexer(), bad)) << bad;
        EXPECT_FALSE(irq_state(parq_test_lexer()).multi_vector) << bad;
    }
    // Five bad texts and five lines: each rejected option warns exactly once.
    EXPECT_EQ(parq_test_lines().size(), 5u);
    // Numbers may be hexadecimal, so 0x10 defines source 16. This first good option is also what
    // turns multi_vector on.
    EXPECT_TRUE(irq_option(parq_test_lexer(), "0x10,TIMER"));
    EXPECT_TRUE(isp_is_source(irq_state(parq_test_lexer()), "TIMER"));
    EXPECT_EQ(isp_source_irq(irq_state(parq_test_lexer()), "TIMER"), 16u);
    EXPECT_TRUE(irq_state(parq_test_lexer()).multi_vector);
    EXPECT_TRUE(ivtbase_option(parq_test_lexer(), "0x200"));
    EXPECT_EQ(irq_state(parq_test_lexer()).ivt_base, 0x200u);
    // Trailing junk rejects the whole text. The base keeps its earlier 0x200 and does not become
    // the 0x20 that was readable.
    EXPECT_FALSE(ivtbase_option(parq_test_lexer(), "0x20q"));
    EXPECT_EQ(irq_state(parq_test_lexer()).ivt_base, 0x200u);
}

}  // namespace
