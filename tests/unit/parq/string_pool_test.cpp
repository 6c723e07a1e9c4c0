// The string pool: entries of the string temporary file become "[a" records
// of the referenced literals only, in the pool's order, with tails shared
// between literals of one qualifier mask (none with -V); a short or lying
// entry is fatal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "main.h"
#include "settings.h"
#include "support.h"

#include <cstring>

namespace {

// `bytes` is measured with strlen, so a literal with a zero inside cannot be described here.
// `mask` holds qualifier bits: bit 0 appears in the records as a C after the label, as in "[a 2C".
// A literal with `referenced` unset is still saved and takes a label, which is why labels in the
// output may have gaps.
struct Lit {
    const char* bytes;  // without the terminating zero
    uint64_t mask;
    bool referenced;
};

// The bytes are the little-endian form of 0x7fffffff, the largest positive 32-bit signed number.
// They go to the stream's current position, so the caller seeks to the length field first.
void put_huge_length(FILE* f) {
    const unsigned char huge[] = {0xff, 0xff, 0xff, 0x7f};
    fwrite(huge, 1, sizeof huge, f);
}

// The fixture owns the temporary file that the lexer's writer points to: SetUp opens it after the
// reset, run() fills it and reads it back, TearDown closes it.
class StringPool : public ::testing::Test {
protected:
    void SetUp() override {
        parq_test_reset();
        parq_test_lexer().writer->strings = tmpfile();
    }
    void TearDown() override {
        if (parq_test_lexer().writer->strings) fclose(parq_test_lexer().writer->strings);
        // Clearing the pointer lets TearDown be called again without closing the same stream
        // twice.
        parq_test_lexer().writer->strings = nullptr;
    }
    // Saves the literals (labels from 1) and writes the string part.
    std::string run(const std::vector<Lit>& lits) {
        for (const Lit& l : lits) {
            TreeNode* n = new_tree_node(OP_STRING);
            // The label and length must be in the node before the save, which is handed the node
            // along with the bytes.
            n->tn_strnum = next_string_number();
            n->tn_strlen = (int32_t)strlen(l.bytes);
            save_string_literal(parq_test_lexer(), n, l.bytes, l.mask);
            if (l.referenced) string_mark_referenced(parq_test_lexer(), n->tn_strnum);
            free_node(n);
        }
        // The stream stands at its end after the saves, and C requires a repositioning between
        // writing and reading the same stream.
        rewind(parq_test_lexer().writer->strings);
        FILE* out = parq_test_stream();
        write_string_part(parq_test_lexer(), parq_test_lexer().writer->strings, "strings", out);
        std::string text = parq_test_text(out);
        fclose(out);
        return text;
    }
};

// A shared tail works by adjacency: a record that leaves out its end runs on into the next one.
// "hello" therefore lists 104 101 108 and must come right before "lo", which supplies 108 111 0.
// In the row with "ab", "cb" and "b", "cb" is written whole because "ab" follows it and is not its
// tail, while "ab" lists only 97 and runs on into "b". The expected text is compared exactly,
// order included.
TEST_F(StringPool, OrderAndTailSharing) {
    struct Case {
        const char* what;
        std::vector<Lit> lits;
        bool no_share;
        const char* want;
    } cases[] = {
        {"hello and lo share lo and the zero",
         {{"hello", 0, true}, {"lo", 0, true}},
         false,
         "[a 1 104 101 108 ]\n[a 2 108 111 0 ]\n"},
        {"two identical literals: the first lists nothing",
         {{"ab", 0, true}, {"ab", 0, true}},
         false,
         "[a 1 ]\n[a 2 97 98 0 ]\n"},
        {"-V: every record whole",
         {{"ab", 0, true}, {"ab", 0, true}},
         true,
         "[a 1 97 98 0 ]\n[a 2 97 98 0 ]\n"},
        {"compared from the last byte, larger first; a suffix after its string",
         {{"ab", 0, true}, {"cb", 0, true}, {"b", 0, true}},
         false,
         "[a 2 99 98 0 ]\n[a 1 97 ]\n[a 3 98 0 ]\n"},
        {"bytes compare as signed: 0xE9 sorts below 'a'",
         {{"\xe9", 0, true}, {"a", 0, true}},
         false,
         "[a 2 97 0 ]\n[a 1 233 0 ]\n"},
        {"unreferenced literals are dropped",
         {{"one", 0, true}, {"two", 0, false}, {"three", 0, true}},
         false,
         "[a 1 111 110 101 0 ]\n[a 3 116 104 114 101 101 0 ]\n"},
        {"the empty literal is the zero alone",
         {{"", 0, true}, {"x", 0, true}},
         false,
         "[a 2 120 ]\n[a 1 0 ]\n"},
        {"higher mask first, and no sharing across masks",
         {{"lo", 0, true}, {"hello", 1, true}},
         false,
         "[a 2C 104 101 108 108 111 0 ]\n[a 1 108 111 0 ]\n"},
        {"equal masks share again",
         {{"lo", 1, true}, {"hello", 1, true}},
         false,
         "[a 2C 104 101 108 ]\n[a 1C 108 111 0 ]\n"},
        {"one literal: written whole",
         {{"only", 0, true}},
         false,
         "[a 1 111 110 108 121 0 ]\n"},
        {"nothing referenced: nothing written",
         {{"a", 0, false}, {"b", 0, false}},
         false,
         ""},
    };
    for (const Case& c : cases) {
        // Each row needs an empty pool and labels from 1, so the fixture is rebuilt by hand. The
        // first call closes the stream opened before the test body.
        TearDown();
        SetUp();
        // Has to follow SetUp, whose reset would set it back to the default.
        parq_test_settings().no_tail_share = c.no_share;
        EXPECT_EQ(run(c.lits), c.want) << c.what;
    }
}

// Checks the sharing from the other side: whatever the records leave out, the reader must get each
// literal back in full with its zero. "hello", "lo" and "o" form a chain in which one tail lies
// within another, and "yellow" ends differently.
TEST_F(StringPool, SharedTailsRebuildInTheReader) {
    std::string part = run({{"hello", 0, true}, {"lo", 0, true}, {"yellow", 0, true}, {"o", 0, true}});
    // The least that makes a file around the string part: the version line, a pointer _p, and one
    // assignment per label so that all four strings are used.
    std::string file = "Version 3.2 OMBREL Software Intermediate Code\n[v _p `*c ~T0 @X0 0 e ]\n";
    for (int i = 1; i <= 4; i++) file += "[e = _p :s " + std::to_string(i) + " ]\n";
    pcode::Result r = pcode::read(file + part);
    // Reports the reader's errors before the ASSERT below ends the test.
    for (const std::string& e : r.errors) ADD_FAILURE() << e << "\n" << part;
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.file.strings.at(1), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));
    EXPECT_EQ(r.file.strings.at(2), (std::vector<uint8_t>{'l', 'o', 0}));
    EXPECT_EQ(r.file.strings.at(3), (std::vector<uint8_t>{'y', 'e', 'l', 'l', 'o', 'w', 0}));
    EXPECT_EQ(r.file.strings.at(4), (std::vector<uint8_t>{'o', 0}));
}

// Both bodies run in a child process, because a fatal error ends the program; status 1 is required
// and the empty pattern accepts any message. In the second, offset 4 skips the label of the first
// entry and lands on its length.
TEST_F(StringPool, ShortOrLyingEntriesAreFatal) {
    // the writer counted two entries, the file holds one
    EXPECT_EXIT(
        {
            run({{"ab", 0, true}});
            parq_test_lexer().writer->string_stats.count = 2;
            rewind(parq_test_lexer().writer->strings);
            write_string_part(parq_test_lexer(), parq_test_lexer().writer->strings, "strings", stdout);
        },
        ::testing::ExitedWithCode(1), "");
    // an entry whose length runs past the end of the file
    EXPECT_EXIT(
        {
            run({{"ab", 0, true}, {"cd", 0, true}});
            fseek(parq_test_lexer().writer->strings, 4, SEEK_SET);
            put_huge_length(parq_test_lexer().writer->strings);
            rewind(parq_test_lexer().writer->strings);
            write_string_part(parq_test_lexer(), parq_test_lexer().writer->strings, "strings", stdout);
        },
        ::testing::ExitedWithCode(1), "");
}

// An entry is three little-endian 32-bit numbers and then the bytes. With label 7 and "hi", the
// stored length is 3 although tn_strlen is 2, as the zero is counted and written; the mask happens
// to be 3 as well.
TEST_F(StringPool, StringFileEntries) {
    TreeNode* n = new_tree_node(OP_STRING);
    n->tn_strnum = 7;
    n->tn_strlen = 2;
    save_string_literal(parq_test_lexer(), n, "hi", 0x3);
    free_node(n);
    rewind(parq_test_lexer().writer->strings);
    unsigned char b[32];
    // Asks for more than the 15 bytes expected, so anything written past the entry shows up in the
    // count.
    size_t got = fread(b, 1, sizeof b, parq_test_lexer().writer->strings);
    const unsigned char want[] = {7, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'h', 'i', 0};
    ASSERT_EQ(got, sizeof want);
    EXPECT_EQ(0, memcmp(b, want, sizeof want));
    EXPECT_EQ(parq_test_lexer().writer->string_stats.count, 1u);
    // Counts the terminating zero, like the length in the entry.
    EXPECT_EQ(parq_test_lexer().writer->string_stats.largest, 3u);
}

}  // namespace
