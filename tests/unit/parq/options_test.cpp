// The option tables: every letter with its case rules and exceptions (the
// letters the drivers pass among them), the long options, unknown options,
// the size list and the qualifier options with their messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alert.h"
#include "lex.h"
#include "main.h"
#include "qualif.h"
#include "settings.h"
#include "irq.h"
#include "support.h"
#include "type.h"

namespace {

// Fixture that resets the shared option state before each test. The table-driven tests below also
// call parq_test_reset() once per row, because one SetUp covers the whole test body and a setting
// left by one row would otherwise leak into the next.
class Options : public ::testing::Test {
protected:
    void SetUp() override { parq_test_reset(); }
};

// Each row pairs an argument with a predicate on the state it must leave behind. Case matters for
// a few letters: -strict sets strict, while -STRICT and -sx are read as plain -S, and -p turns
// proto_full on where -P turns it off. For --lextypes, ON enables the setting but "yes" leaves it
// off without a message. Rows whose predicate just returns true check no more than that the option
// is accepted silently.
TEST_F(Options, LettersAndTheirCaseRules) {
    struct Case {
        const char* arg;
        // Takes no argument and reads the current settings when called, so it means something only
        // after the option has been applied and finished.
        std::function<bool()> check;
    } cases[] = {
        // the letters the drivers pass
        {"-v", [] { return parq_test_settings().no_tail_share; }},
        {"-u", [] { return parq_test_settings().unsigned_char; }},
        {"-r", [] { return parq_test_settings().init_by_assign && !parq_test_settings().builtins; }},
        {"-fp", [] { return parq_test_settings().printf_records && !parq_test_settings().persistent_far; }},
        // the rest, upper and lower case alike unless stated
        {"-V", [] { return parq_test_settings().no_tail_share; }},
        {"-U", [] { return parq_test_settings().unsigned_char; }},
        {"-Fp", [] { return parq_test_settings().printf_records; }},
        {"-FP", [] { return parq_test_settings().printf_records; }},
        {"-F", [] { return parq_test_settings().persistent_far && !parq_test_settings().printf_records; }},
        {"-fx", [] { return parq_test_settings().persistent_far && !parq_test_settings().printf_records; }},
        {"-RI", [] { return parq_test_settings().builtins && !parq_test_settings().init_by_assign; }},
        {"-ri", [] { return parq_test_settings().builtins; }},
        {"-B", [] { return parq_test_settings().bit_keywords; }},
        {"-b", [] { return parq_test_settings().bit_keywords; }},
        {"-J", [] { return parq_test_settings().int24; }},
        {"-L", [] { return parq_test_settings().listing; }},
        {"-M", [] { return parq_test_settings().mainexit; }},
        {"-O", [] { return parq_test_settings().long_long; }},
        {"-S", [] { return parq_test_settings().source_lines && !parq_test_settings().strict; }},
        {"-s", [] { return parq_test_settings().source_lines; }},
        {"-sx", [] { return parq_test_settings().source_lines && !parq_test_settings().strict; }},
        {"-strict", [] { return parq_test_settings().strict && !parq_test_settings().source_lines; }},
        {"-STRICT", [] { return parq_test_settings().source_lines && !parq_test_settings().strict; }},
        {"-D", [] { return true; }},
        {"-Dwhatever", [] { return true; }},
        {"-E", [] { return parq_test_settings().msg_level == 1; }},
        {"-E3", [] { return parq_test_settings().msg_level == 3; }},
        {"-Y", [] { return parq_test_settings().narrow_level == 1; }},
        {"-N40", [] { return parq_test_settings().ident_len == 40; }},
        {"-C", [] { return parq_test_settings().xref_file == "\x01"; }},
        {"-Cx.crf", [] { return parq_test_settings().xref_file == "x.crf"; }},
        {"-I=const", [] { return parq_test_settings().init_copy_assign && parq_test_lexer().quals->init_mask == 1; }},
        {"-Iconst,volatile", [] { return !parq_test_settings().init_copy_assign && parq_test_lexer().quals->init_mask == 3; }},
        {"-Avolatile", [] { return parq_test_lexer().quals->auto_mask == 2; }},
        {"-Hconst", [] { return parq_test_lexer().quals->static_mask == 1; }},
        {"-Z1,2,4,4,8,2,4,8,1", [] { return type_state().size_table[2].size == 4; }},
        {"-Qn,0,near", [] { return qualifier_mask(parq_test_lexer(), "near") != 0; }},
        {"-T__x,.k", [] { return true; }},
        {"-G anything", [] { return true; }},
        {"-p", [] { return parq_test_settings().proto_full; }},  // lower case: prototypes with their parameter lists
        {"-P", [] { return !parq_test_settings().proto_full; }},
        {"--leanparq", [] { return parq_test_settings().lean; }},
        {"--RICHPARQ", [] { return !parq_test_settings().lean; }},
        {"--constauto", [] { return parq_test_settings().constauto; }},
        {"--Shroud", [] { return parq_test_settings().shroud; }},
        {"--lib", [] { return parq_test_settings().lib; }},
        {"--minkvg", [] { return !parq_test_settings().kvg; }},
        {"--bool=1", [] { return parq_test_settings().bool_type; }},
        {"--BOOL=0", [] { return !parq_test_settings().bool_type; }},
        {"--longlong=x", [] { return parq_test_settings().long_long; }},
        {"--legacy_config=0", [] { return !parq_test_settings().legacy_config; }},
        {"--no-prototype-is-void=0", [] { return !parq_test_settings().noproto_void; }},
        {"--lextypes=ON", [] { return parq_test_settings().lextypes; }},
        {"--lextypes=yes", [] { return !parq_test_settings().lextypes; }},
        {"--fipath=/tmp/fi", [] { return parq_test_settings().fipath == "/tmp/fi"; }},
        {"--emax=5", [] { return true; }},
        {"--disl=350,0,967", [] { return alert_getOverride(350) == ALERT_OVR_DISABLE; }},
        {"--msgdisable=1390", [] { return true; }},
        {"--cmode=quenra", [] { return true; }},
        {"--cfgdata=disabled", [] { return true; }},
        {"--irq=3,timer", [] { return true; }},
        {"--ivtbase=8", [] { return true; }},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        // The argument is streamed into each expectation because the rows share these lines;
        // without it a failure would not say which option broke.
        EXPECT_TRUE(parq_test_option(c.arg)) << c.arg;
        // Needed before the predicate runs: -Z is stored when seen and applied to the size table
        // here, so the -Z row would otherwise be checked against a table not yet updated.
        parq_test_finish_options();
        EXPECT_TRUE(c.check()) << c.arg;
        EXPECT_TRUE(parq_test_messages().empty()) << c.arg;
    }
    // --irq= without the ",": accepted, nothing defined, one warning line
    parq_test_reset();
    EXPECT_TRUE(parq_test_option("--irq=3"));
    EXPECT_FALSE(irq_state(parq_test_lexer()).multi_vector);
    EXPECT_EQ(parq_test_lines().size(), 1u);
}

// An unknown option must be refused and must also report message 168, exactly once. "--leanparqs"
// shows that a long name has to match in full, since --leanparq with one letter more is rejected,
// and a lone "-" counts as unknown too.
TEST_F(Options, UnknownOptions) {
    for (const char* arg : {"-X", "-x", "-K", "-!", "-{", "-~", "--nosuch", "--leanparqs", "-"}) {
        parq_test_reset();
        EXPECT_FALSE(parq_test_option(arg)) << arg;
        // Compares the whole list, so a second message would fail as well; the reset at the top of
        // the loop keeps the previous row's 168 out of it.
        EXPECT_EQ(parq_test_messages(), (std::vector<unsigned>{168})) << arg;
    }
}

TEST_F(Options, WarningLevelAndWarningsAsErrors) {
    ASSERT_TRUE(parq_test_option("-W3"));
    // The setter doubles as the reader: it returns the level in force before the call, here 3, and
    // leaves 0 behind. The next -W therefore starts from 0, not from 3.
    EXPECT_EQ(alert_setWarningLevel(0), 3);
    ASSERT_TRUE(parq_test_option("-W-2!"));
    // The trailing "!" must not disturb the number, which is read with its sign as -2.
    EXPECT_EQ(alert_setWarningLevel(0), -2);
}

// Checks how the fields of a list are spread over the ten rows. Without int24 the list has nine
// fields and skips row 3, which stays 3: "1,2,2,4,8,2,4,8,1" puts 1,2,2 in rows 0 to 2, then 4 in
// row 4, 8 in row 5 and so on up to row 9. With int24 on, the list has ten fields and the fourth
// one is row 3.
TEST_F(Options, SizeList) {
    struct Case {
        const char* list;
        bool int24;
        std::vector<unsigned> sizes;  // rows 0..9
        // Number after a "p" or "P" at the end of the list, so "1p3" gives row 9 the size 1 and
        // the default pointer size 3. It is 0 when the list has no such suffix.
        unsigned pointer;
        // One message per field that is missing or refused. "1,2,2,4" lacks five of its nine
        // fields, hence 5; a 0, an empty field or an unsupported 9 costs one message, and the row
        // keeps the size it had.
        size_t messages;
    } cases[] = {
        {"1,2,2,4", false, {1, 2, 2, 3, 4, 8, 2, 4, 8, 1}, 0, 5},
        {"1,2,2,4,8,2,4,8,1", false, {1, 2, 2, 3, 4, 8, 2, 4, 8, 1}, 0, 0},
        {"1,2,4,3,4,8,4,4,8,1", true, {1, 2, 4, 3, 4, 8, 4, 4, 8, 1}, 0, 0},
        {"1,0,4,4,8,2,4,8,1", false, {1, 2, 4, 3, 4, 8, 2, 4, 8, 1}, 0, 1},
        {"1,,4,4,8,2,4,8,1", false, {1, 2, 4, 3, 4, 8, 2, 4, 8, 1}, 0, 1},
        {"1,2,2,4,8,3,4,8,1p3", false, {1, 2, 2, 3, 4, 8, 3, 4, 8, 1}, 3, 0},
        {"1,2,2,4,8,3,4,8,1P2", false, {1, 2, 2, 3, 4, 8, 3, 4, 8, 1}, 2, 0},
        {"1,2,2,4,9,2,4,8,1", false, {1, 2, 2, 3, 4, 8, 2, 4, 8, 1}, 0, 1},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        // Must come after the reset, which would clear it, and before the parse, which uses it to
        // decide whether the list contains row 3.
        parq_test_settings().int24 = c.int24;
        parse_size_list(parq_test_lexer(), c.list);
        // Indexes sizes by row without a bounds check, so every case has to list at least
        // SIZE_ROWS values.
        for (int r = 0; r < SIZE_ROWS; r++) EXPECT_EQ(type_state().size_table[r].size, c.sizes[r]) << c.list << " row " << r;
        EXPECT_EQ(type_state().default_pointer_size, c.pointer) << c.list;
        EXPECT_EQ(parq_test_messages().size(), c.messages) << c.list;
        for (unsigned m : parq_test_messages()) EXPECT_EQ(m, 210u);
    }
    // a new size gives the row its largest value
    parq_test_reset();
    parse_size_list(parq_test_lexer(), "1,2,4,4,8,2,4,8,1");
    // Four bytes give 2^31 - 1, the largest signed 32-bit value. The default of two bytes for this
    // row would have a smaller limit, so size and limit must change together.
    EXPECT_EQ(type_state().size_table[2].largest, 2147483647);
    EXPECT_EQ(tysize(parq_test_lexer(), TINT), 4u);
    EXPECT_EQ(tysize(parq_test_lexer(), TPTRSIZE), 2u);
    // -Z is taken once every option is known, so -J after it still counts
    parq_test_reset();
    // Ten values, the form that includes row 3 and is valid only with int24 on. At this point
    // int24 is still off.
    ASSERT_TRUE(parq_test_option("-Z1,2,2,3,4,8,2,4,8,1"));
    ASSERT_TRUE(parq_test_option("-J"));
    parq_test_finish_options();
    EXPECT_TRUE(parq_test_messages().empty());
    EXPECT_EQ(type_state().size_table[3].size, 3u);
}

// The settings are changed directly between calls with no finishing step, so tysize must consult
// them on every call: TLLONG goes from 4 to 8 and T_BOOL from 0 to 1 as soon as the flag is set.
TEST_F(Options, SizeTableSizes) {
    EXPECT_EQ(tysize(parq_test_lexer(), TLLONG), 4u);
    parq_test_settings().long_long = true;
    EXPECT_EQ(tysize(parq_test_lexer(), TLLONG), 8u);
    EXPECT_EQ(tysize(parq_test_lexer(), TLLONG + 1), 8u);
    EXPECT_EQ(tysize(parq_test_lexer(), TENUM), 2u);
    EXPECT_EQ(tysize(parq_test_lexer(), T_BOOL), 0u);
    parq_test_settings().bool_type = true;
    EXPECT_EQ(tysize(parq_test_lexer(), T_BOOL), 1u);
    EXPECT_EQ(tysize(parq_test_lexer(), TVOID), 0u);
    EXPECT_EQ(tysize(parq_test_lexer(), TBIT), 0u);
    // Three of the calls above return 0, yet exactly one message is expected: a size of 0 does not
    // by itself mean that 211 was reported.
    EXPECT_EQ(parq_test_messages(), (std::vector<unsigned>{211}));
}

// Malformed qualifier options and the message each one gives. Incomplete -Q definitions share 233.
// For a missing name, -A and -H give 230 and -I gives 232; for an unknown name, -A gives 229 and
// -I gives 231. "-I=" still counts as having no name. The messages must appear while the option is
// read, since no finishing step is run.
TEST_F(Options, QualifierOptions) {
    struct Case {
        std::vector<const char*> args;
        std::vector<unsigned> messages;
    } cases[] = {
        {{"-Qx"}, {233}},
        {{"-Qx,0"}, {233}},
        {{"-Qx,0,"}, {233}},
        {{"-A"}, {230}},
        {{"-H"}, {230}},
        {{"-Anosuch"}, {229}},
        {{"-I"}, {232}},
        {{"-I="}, {232}},
        {{"-Inosuch,const"}, {231}},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        for (const char* a : c.args) parq_test_option(a);
        EXPECT_EQ(parq_test_messages(), c.messages) << c.args[0];
    }
    // -I with an unknown name: the other names still count
    EXPECT_EQ(parq_test_lexer().quals->init_mask, 1u);
}

// The options here build on each other with no reset between them, so the order of the steps is
// part of the test: later checks use far and persistent as defined earlier.
TEST_F(Options, QualifierTable) {
    // the same letter under two names shares one mask
    ASSERT_TRUE(parq_test_option("-Qf,0,far"));
    ASSERT_TRUE(parq_test_option("-Qf_,0,__far"));
    EXPECT_NE(qualifier_mask(parq_test_lexer(), "far"), 0u);
    EXPECT_EQ(qualifier_mask(parq_test_lexer(), "far"), qualifier_mask(parq_test_lexer(), "__far"));
    EXPECT_EQ(parq_test_lexer().quals->known.far, qualifier_mask(parq_test_lexer(), "far"));
    // flags, pointer size, auto/static masks, and the letters in type strings
    ASSERT_TRUE(parq_test_option("-Qpas3m,0,persistent"));
    // This pointer is used again after more qualifiers have been added, so the rows must not move
    // when the table grows.
    const QualRow* p = qualifier_by_mask(parq_test_lexer(), qualifier_mask(parq_test_lexer(), "persistent"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ptr_size, 3u);
    // An exact comparison, while the auto and static bits are looked for in their own masks below:
    // those two properties must not show up in flags.
    EXPECT_EQ(p->flags, QF_RDONLY);
    EXPECT_EQ(parq_test_lexer().quals->auto_mask & p->mask, p->mask);
    EXPECT_EQ(parq_test_lexer().quals->static_mask & p->mask, p->mask);
    ASSERT_TRUE(parq_test_option("-Qh0,0,hidden"));
    // Bits 1 and 2 are const and volatile and give "CV", far adds "f", and hidden, defined with a
    // 0 after its letter, adds nothing although its bit is set.
    EXPECT_STREQ(qualifier_letters(parq_test_lexer(), 1 | 2 | qualifier_mask(parq_test_lexer(), "far") | qualifier_mask(parq_test_lexer(), "hidden")), "CVf");
    // "__" prefix accepted only with the no-prefix flag
    ASSERT_TRUE(parq_test_option("-Qn_,0,near"));
    ASSERT_TRUE(parq_test_option("-Qb,0,bank1"));
    EXPECT_NE(qualifier_mask(parq_test_lexer(), "__near"), 0u);
    EXPECT_EQ(qualifier_mask(parq_test_lexer(), "__bank1"), 0u);
    // -F makes persistent imply far
    parq_test_settings().persistent_far = true;
    // The flag is switched on after persistent was defined, so the far bit has to be added at
    // lookup and not stored in the row; p->mask still holds the bit of persistent alone.
    EXPECT_EQ(qualifier_mask(parq_test_lexer(), "persistent"), p->mask | parq_test_lexer().quals->known.far);
    // a qualifier with message 1324 warns and still applies
    ASSERT_TRUE(parq_test_option("-Qi,1324,ignored"));
    EXPECT_NE(qualifier_mask(parq_test_lexer(), "ignored"), 0u);
    // Covers the whole test, so the failed lookup of "__bank1" must not have reported anything
    // either.
    EXPECT_EQ(parq_test_messages(), (std::vector<unsigned>{1324}));
}

// In strict mode a qualifier defined by its plain name is found only with the "__" prefix, even
// without the "_" flag that is otherwise needed. The standard name const is still found as it
// stands.
TEST_F(Options, StrictQualifierNames) {
    ASSERT_TRUE(parq_test_option("-strict"));
    ASSERT_TRUE(parq_test_option("-Qn,0,near"));
    EXPECT_EQ(qualifier_mask(parq_test_lexer(), "near"), 0u);
    EXPECT_NE(qualifier_mask(parq_test_lexer(), "__near"), 0u);
    EXPECT_NE(qualifier_mask(parq_test_lexer(), "const"), 0u);
}

TEST_F(Options, TooManyQualifiersIsFatal) {
    // The statement runs in a child process, so the qualifiers it defines never reach this one,
    // and the loop below starts from the table that SetUp left. Thirty definitions fit; the
    // thirty-first ends the process with code 1.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 31; i++) {
                // Gives every definition its own letter, running from 'A' past 'Z' to '_' when i
                // is 30. Repeated letters would share a mask and might not use up the table.
                std::string q = "-Q" + std::string(1, (char)('A' + i)) + ",0,q" + std::to_string(i);
                parq_test_option(q.c_str());
            }
        },
        ::testing::ExitedWithCode(1), "");
    for (int i = 0; i < 30; i++) {
        std::string q = "-Q" + std::string(1, (char)('A' + i)) + ",0,q" + std::to_string(i);
        parq_test_option(q.c_str());
    }
    EXPECT_TRUE(parq_test_messages().empty());
}

}  // namespace
