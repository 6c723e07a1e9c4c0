// Unit tests of the preprocessor's modules: the #if evaluator over a table of
// expressions, the size table options, the reader's line handling, the table
// of included files and the dependency names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "alert.h"
#include "mx_directive.h"
#include "mx_eval.h"
#include "mx_input.h"
#include "mx_macro.h"
#include "mx_output.h"
#include "mx_report.h"
#include "testsupport.h"

namespace {

// Messages gathered by collect, in the order raised. It stands at file scope because the hook
// receives just the text of a message and has no other way to reach a test's data.
std::vector<std::string> lines;
void collect(const char* line) { lines.emplace_back(line); }

// Makes text the primary input (one file frame at line 1).
void start(const std::string& text) {
    // The file is unlinked as soon as it is open; the descriptor keeps its contents readable, and
    // nothing is left behind if a test fails.
    std::string path = write_temp("input.c", text);
    int fd = open(path.c_str(), O_RDONLY);
    unlink(path.c_str());
    // Tests call start several times without a reset in between, so the earlier input is released
    // before the new frame is pushed.
    mx_release_all();
    // Messages quote this name, as in the "(t.c: 1)" that the redefinition test looks for.
    InputFrame* p = push_file(fd, narrow_to_wide("t.c"));
    p->is_primary = true;
    mx_reader.primary = p;
}

bool raised(unsigned n) {
    // The parentheses belong to the tag so that one number cannot match inside another: 17 does
    // not match "(175) ".
    std::string tag = "(" + std::to_string(n) + ") ";
    for (const std::string& l : lines)
        if (l.find(tag) != std::string::npos) return true;
    return false;
}

class Macrox : public ::testing::Test {
protected:
    void TearDown() override {
        reader_reset();
        macro_reset();
    }
    // Also called directly by EvaluatorTable before each of its cases, so it has to work
    // repeatedly within one test and not just once at its start.
    void SetUp() override {
        lines.clear();
        alert_setOutputHook(collect);
        alert_setErrorLimit(1000);
        reader_reset();
        macro_reset();
        directive_reset();
        eval_reset();
        output_reset();
        report_reset();
        mx_run.dep_mode = DEP_LIST;  // no text output from the writers
    }
};

struct EvalCase {
    const char* expr;
    int64_t value;
    unsigned message;  // 0: none expected
};

TEST_F(Macrox, EvaluatorTable) {
    // X is defined as 5 for each case, so X + 1 is 6, while the undefined FOO counts as 0. A
    // malformed expression evaluates to 1, as "(1 + 2" does with message 122, but a division by
    // zero gives 0. In 'ab' the first character is the low byte: 0x61 + 0x62 * 256 is 0x6261.
    const EvalCase cases[] = {
        {"1 ^ 1 | 1", 1, 0},
        {"1 | 1 ^ 1", 1, 0},
        {"~0", -1, 0},
        {"!0", 1, 0},
        {"-1 < 0", 1, 0},
        {"-1 < 0u", 0, 0},
        {"0xFFFFFFFFFFFFFFFF > 0", 1, 0},
        {"0xFFFFFFFFFFFFFFFF >> 63", 1, 0},  // unsigned: logical shift
        {"-8 >> 1", -4, 0},
        {"1 << 64", 1, 0},                   // count modulo 64
        {"-(16 >> 3u) < 0", 1, 0},           // a shift has its left operand's type
        {"-(1u << 2) > 0", 1, 0},
        {"1 / 0", 0, 175},
        {"1 % 0", 0, 990},
        {"0 && 1 / 0", 0, 0},
        {"1 || 1 % 0", 1, 0},
        {"0 ? 1 / 0 : 2", 2, 0},
        {"1 ? 3 : 1 / 0", 3, 0},
        {"(-9223372036854775807 - 1) / -1", INT64_MIN, 0},
        {"(-9223372036854775807 - 1) % -1", 0, 0},
        {"-7 / 2", -3, 0},
        {"-7 / 2u > 1000", 1, 0},
        {"defined X && defined(X) && !defined Y", 1, 0},
        {"FOO", 0, 0},
        {"X + 1", 6, 0},
        {"1 ? 2 : 3", 2, 0},
        {"0 ? 2 : 3", 3, 0},
        {"1 ? 2 : 0 ? 3 : 4", 2, 0},
        {"0 ? 2 : 0 ? 3 : 4", 4, 0},
        {"1 ? 2", 1, 120},
        {"!!5", 1, 0},
        {"- -1", 1, 0},
        {"(1 == 1) > -1", 1, 0},
        {"1, 2", 1, 124},
        {"'a'", 97, 0},
        {"'ab'", 0x6261, 174},
        {"'\\n' + '\\x41' + '\\101' + '\\''", 10 + 65 + 65 + 39, 0},
        {"''", 0, 0},
        {"010 + 0x10 + 10", 34, 0},
        {"18446744073709551615 == -1", 1, 0},
        {"((1 + 2) * 3)", 9, 0},
        {"(1 + 2", 1, 122},
        {"1 +", 1, 120},
        {"", 1, 120},
    };
    for (const EvalCase& c : cases) {
        // Starting afresh drops the macros and messages of the previous case, which is why X is
        // defined again below.
        SetUp();
        start("#define X 5\n");
        // do_directive begins after the '#', so the test has to consume that character first.
        next_char();  // '#'
        do_directive(0);
        // Messages from the #define are discarded, so whatever is found below comes from the
        // evaluation.
        lines.clear();
        start(std::string(c.expr) + "\n");
        int64_t v = eval_if();
        EXPECT_EQ(v, c.value) << c.expr;
        if (c.message) {
            EXPECT_TRUE(raised(c.message)) << c.expr << " should raise " << c.message;
        } else {
            EXPECT_TRUE(lines.empty()) << c.expr << ": " << (lines.empty() ? "" : lines[0]);
        }
    }
}

struct SizeCase {
    const char* expr;
    int64_t value;
    unsigned message;
};

TEST_F(Macrox, SizeofWithTheEighteenFamilyTable) {
    // Both options are given once for the whole table, so the loop clears the messages but does
    // not call SetUp, which would reset the evaluator.
    eval_size_option("-S1,2,2,3,4,3,4");
    eval_size_option("-SP3,2,3,3,3,3,3,3");
    const SizeCase cases[] = {
        {"sizeof(int)", 2, 2035},
        {"sizeof(char *)", 3, 1486},
        {"sizeof(unsigned long int)", 4, 0},
        {"sizeof(short long) == sizeof(__int24)", 1, 0},
        {"sizeof(int (*)())", 3, 0},
        {"sizeof(long double)", 1, 131},
        {"sizeof(unsigned)", 1, 132},
        {"sizeof(struct)", 1, 130},
        {"sizeof int", 1, 134},
    };
    for (const SizeCase& c : cases) {
        lines.clear();
        start(std::string(c.expr) + "\n");
        EXPECT_EQ(eval_if(), c.value) << c.expr;
        // A zero means that messages are not checked, unlike in EvaluatorTable, where it demands
        // silence.
        if (c.message) {
            EXPECT_TRUE(raised(c.message)) << c.expr;
        }
    }
    // The expression is evaluated a second time to look at the message text, which has to contain
    // __SIZEOF_CHAR__. Any collected line may hold it.
    lines.clear();
    start("sizeof(char *)\n");
    eval_if();
    bool named = false;
    for (const std::string& l : lines) named |= l.find("__SIZEOF_CHAR__") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(Macrox, SizeOptionCounts) {
    // The rows do not follow the order of the option: the fourth value, 5, lands in row 4, the
    // fifth, 6, in row 3 and the sixth, 7, in row 6.
    eval_size_option("-S1,2,3,5,6,7");  // six values: the short long row is passed over
    EXPECT_EQ(mx_eval.size_table[3].size, 6u);
    EXPECT_EQ(mx_eval.size_table[4].size, 5u);
    EXPECT_EQ(mx_eval.size_table[6].size, 7u);
    EXPECT_TRUE(lines.empty());
    eval_size_option("-S1,2");
    EXPECT_TRUE(raised(166));
    lines.clear();
    // Seven values are taken, and the message has to quote the two left over as "9,9".
    eval_size_option("-S1,2,2,3,4,4,4,9,9");
    ASSERT_TRUE(raised(167));
    EXPECT_NE(lines.back().find("\"9,9\""), std::string::npos) << lines.back();
}

// Reads everything left as narrow text.
std::string drain() {
    std::string s;
    // Zero from next_char ends the input. Characters of 256 and above are left out of the result,
    // so a comparison with drain says nothing about them.
    for (mxc c = next_char(); c; c = next_char())
        if (c < 256) s.push_back((char)c);
    return s;
}

TEST_F(Macrox, ReaderLines) {
    std::string longline(20000, 'x');
    start(longline + "\ny");  // a line of 20000 bytes, and a last line without its newline
    EXPECT_EQ(drain(), longline + "\ny\n");
    start("a\r\nb\r\n");
    EXPECT_EQ(drain(), "a\nb\n");
    start("a/**/b a /* */ b c/* */\nd\n");
    EXPECT_EQ(drain(), "a b a  b c\nd\n");
    // Blanks between the backslash and the newline do not prevent the splice, but they raise 1342.
    start("ab\\  \ncd\n");
    EXPECT_EQ(drain(), "abcd\n");
    EXPECT_TRUE(raised(1342));
    // The question marks are escaped so that the compiler building this test does not replace the
    // trigraphs itself; the reader has to see all eight.
    start("\?\?=\?\?(\?\?)\?\?<\?\?>\?\?-\?\?!\?\?'\n");
    EXPECT_EQ(drain(), "#[]{}~|^\n");
    EXPECT_TRUE(raised(1470));
    // In this mode a semicolon starts a comment that runs to the end of the line, and the blank
    // before it stays.
    reader_set_quenra(true);
    start("a ; comment\nb\n");
    EXPECT_EQ(drain(), "a \nb\n");
    reader_set_quenra(false);
}

TEST_F(Macrox, NulBytesAreDroppedAlone) {
    // The length is given because the text holds NULs, and a string built from the pointer alone
    // would end after "int ab". The count of 15 includes three NULs and both newlines.
    start(std::string("int ab\0cd;\n\0\0x\n", 15));
    EXPECT_EQ(drain(), "int abcd;\nx\n");
    EXPECT_TRUE(raised(1471));
}

TEST_F(Macrox, ConstantsJoinSplicedLinesAndSkippedLinesKeepQuotes) {
    start("\"ab\\\ncd\" 'e\\\\\\\nf' x\n");
    mxstr out;
    // scan_quoted takes the opening quote as an argument, already read from the input, and appends
    // the constant with its quotes to out.
    scan_quoted(next_char(), out);
    EXPECT_EQ(wide_to_narrow(out), "\"abcd\"");
    EXPECT_EQ(mx_reader.line, 2u);
    next_char();  // the blank
    out.clear();
    scan_quoted(next_char(), out);
    EXPECT_EQ(wide_to_narrow(out), "'e\\\\f'");  // an escaped backslash, then the splice
    EXPECT_EQ(mx_reader.line, 3u);
    // a comment opener inside a constant of a skipped line opens nothing
    start("\"a /* b\" it's /* c\nnext\n");
    skip_false_line();
    EXPECT_EQ(drain(), "next\n");
}

TEST_F(Macrox, LineNumbersFollowSplicesAndUnget) {
    start("a\\\nb\nc\n");
    EXPECT_EQ(next_char(), U'a');
    EXPECT_EQ(next_char(), U'b');
    EXPECT_EQ(mx_reader.line, 2u);
    EXPECT_EQ(next_char(), U'\n');
    // The line number moves on as soon as the newline is returned, so it is the line of the
    // character to be read next. Putting the newline back has to undo that step.
    EXPECT_EQ(mx_reader.line, 3u);
    unget_char();
    EXPECT_EQ(mx_reader.line, 2u);
    EXPECT_EQ(next_char(), U'\n');
    EXPECT_EQ(next_char(), U'c');
}

TEST_F(Macrox, IncludeTableOrder) {
    // Each character is added to four times the hash so far: "ab" gives 97 * 4 + 98 = 486. An
    // ending of ".hh" is hashed like any other text.
    EXPECT_EQ(include_hash("a.h"), 97u);  // the ".h" does not count
    EXPECT_EQ(include_hash("ab.h"), 97u * 4 + 98);
    EXPECT_EQ(include_hash("a.hh"), ((97u * 4 + '.') * 4 + 'h') * 4 + 'h');
    // names in chains 5 and 3: the one in chain 3 is walked first
    std::string in5, in3;
    // Names are searched for rather than written down, since the chain depends on
    // MX_INCLUDE_CHAINS. Two characters from the 94 printable ones, 33 to 126, give 8836
    // candidates.
    for (int c = 0; c < 94 * 94 && (in5.empty() || in3.empty()); c++) {
        std::string n = std::string(1, (char)(33 + c / 94)) + (char)(33 + c % 94) + ".h";
        uint32_t ch = include_hash(n) % MX_INCLUDE_CHAINS;
        if (ch == 5 && in5.empty()) in5 = n;
        if (ch == 3 && in3.empty()) in3 = n;
    }
    ASSERT_FALSE(in5.empty());
    ASSERT_FALSE(in3.empty());
    include_table_add(in5);
    include_table_add(in3);
    // Adding a name again must not list it twice. The name in chain 5 was also added first, so the
    // result shows that the walk goes by chain and not by time of addition.
    include_table_add(in5);
    std::vector<std::string> walked;
    for (int i = 0; i < MX_INCLUDE_CHAINS; i++)
        for (const std::string& p : include_chain(i))
            if (p == in5 || p == in3) walked.push_back(p);
    EXPECT_EQ(walked, (std::vector<std::string>{in3, in5}));
}

TEST_F(Macrox, DependencyNames) {
    // Blanks are escaped with a backslash and backslashes in the name turn into slashes.
    EXPECT_EQ(dep_escape("a b\\c.h"), "a\\ b/c.h");
    EXPECT_EQ(dep_escape("plain.h"), "plain.h");
}

TEST_F(Macrox, MacroTableOrderAndRedefinition) {
    start("#define ab 1\n#define ba 2\n#define ab 1\n#define ab 3\n");
    for (int i = 0; i < 4; i++) {
        next_char();
        do_directive(0);
    }
    // equal hashes: ordered by name within the chain
    MacroDef* m = macro_find(U"ab", 2);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next, nullptr);
    EXPECT_EQ(m->next->name, U"ba");
    ASSERT_TRUE(raised(111));
    EXPECT_EQ(lines.size(), 1u);  // the identical redefinition is silent
    EXPECT_NE(lines[0].find("(t.c: 1)"), std::string::npos) << lines[0];
}

}  // namespace
