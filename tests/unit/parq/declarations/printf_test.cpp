// printf-style format checks: the scanner over single formats (the codes it
// returns one after another, its messages and its feature bits), and calls
// of a checked function in whole units (argument messages, the "[p f"
// records of -fp, the estimate for a format that is not a literal).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decl_support.h"
#include "main.h"
#include "printf_check.h"
#include "testsupport.h"

namespace {

struct ScanCase {
    const char* format;
    std::vector<int> codes;  // every code up to the first 0 or 127
    std::vector<int> messages;
    uint64_t features;  // bits that must be set (0: not checked)
};

TEST(PrintfScanner, Formats) {
    MainState run;  // the scanner is the run's
    parq_bind(run);
    LexState& ls = run.lex;
    const ScanCase cases[] = {
        {"%d %s", {8, 132, 0}, {}, 0x80 | 0x40000},
        {"%5.2f", {20, 0}, {}, 0x8000 | 0x10000 | 0x2000},
        {"%hhd", {4, 0}, {}, 0x80},
        {"%bd", {4, 0}, {1299}, 0x2000080},
        {"%hd %ld %lld %lu", {6, 12, 14, 12, 0}, {}, 0x10 | 0x80 | 0x400},
        {"%lf", {127}, {971}, 0},
        {"%Lf", {127}, {975}, 0},
        {"abc%", {127}, {969}, 0},
        {"%y", {127}, {975}, 0},
        {"%n %ln %hn", {136, 140, 127}, {973}, 0x200},
        {"%*.*d", {8, 8, 8, 0}, {}, 0x8000 | 0x10000 | 0x20000 | 0x80},
        {"%-+ #0x %X %o %u", {8, 8, 8, 8, 0}, {}, 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x400000 | 0x200000 | 0x100 | 0x400},
        {"100%% %c %p", {8, 33, 0}, {}, 0x100000 | 0x80000 | 0x4000},
        {"%E %G %e %g", {20, 20, 20, 20, 0}, {}, 0x40 | 0x800 | 0x1000},
        {"%hld", {127}, {974}, 0},
        {"%hs", {127}, {971}, 0},
        {"%hhf", {127}, {971}, 0},
        {"%*5d", {8, 127}, {975}, 0},
        {"%5-d", {127}, {970}, 0},
        {"%.5.d", {127}, {970}, 0},
        {"%5%", {127}, {970}, 0},
        {"plain text", {0}, {}, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.format);
        capture_messages();
        printf_check_reset(ls);
        std::vector<int> codes;
        int code = check_printf_format(ls, c.format);
        for (;;) {
            codes.push_back(code);
            if (code == 0 || code == 127 || codes.size() > 10) break;
            code = check_printf_format(ls, nullptr);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(captured_numbers(), c.messages) << captured_text();
        if (c.features) {
            EXPECT_EQ(printf_features(ls) & c.features, c.features);
        }
    }
    printf_check_reset(ls);
    EXPECT_EQ(check_printf_format(ls, nullptr), 127);  // no scan active
}

// A scan goes on past a bad conversion: the next one still delivers its code.
TEST(PrintfScanner, ErrorEndsOnlyTheConversion) {
    MainState run;
    parq_bind(run);
    LexState& ls = run.lex;
    capture_messages();
    printf_check_reset(ls);
    EXPECT_EQ(check_printf_format(ls, "%y%d"), 127);
    EXPECT_EQ(check_printf_format(ls, nullptr), 8);
    EXPECT_EQ(check_printf_format(ls, nullptr), 0);
    EXPECT_EQ(check_printf_format(ls, nullptr), 0);  // the end stays the end
}

const char* const prelude = "int pr(const char *fmt, ...);\n"
                            "#pragma printf_check pr\n"
                            "int i; long l; double d; float f; char *s; int *ip; long *lp; short *sp; char buf[4];\n"
                            "unsigned char *us; typedef char txt; txt *tp;\n";

struct CallCase {
    const char* call;
    std::vector<int> messages;
};

TEST(PrintfCalls, ArgumentChecks) {
    const CallCase cases[] = {
        {"pr(\"%d %s\", i, s);", {}},
        {"pr(\"%d\", l);", {328}},
        {"pr(\"%ld\", i);", {326}},
        {"pr(\"%lld\", l);", {327}},
        {"pr(\"%f %f\", d, f);", {}},  // a float argument is promoted to double
        {"pr(\"%f\", i);", {329}},
        {"pr(\"%s\", ip);", {330}},
        {"pr(\"%s %s %s\", buf, us, tp);", {}},  // arrays decay; signedness and typedefs are looked through
        {"pr(\"%n\", ip);", {}},
        {"pr(\"%n\", sp);", {330}},
        {"pr(\"%ln\", sp);", {}},  // a pointer to long is not checked
        {"pr(\"%d %d\", i);", {331}},
        {"pr(\"%d %d\", i, i, i);", {324}},
        {"pr(\"%y\", i);", {975, 325}},
        {"pr(\"%d %y\", i, i);", {975, 325}},
        {"pr(\"%d %y %d\", i, i, i);", {975, 325}},  // the scan is dropped after the error
        {"pr(s, i, l);", {}},
        {"pr(\"%d\", pr(\"%s\", s));", {}},  // a checked call inside an argument keeps the outer scan
        {"pr(\"%s\", pr(\"%d\", i));", {330}},
        {"pr(\"%c\", 'x');", {}},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.call);
        ParqRun r = run_parq(std::string(prelude) + "void t(void)\n{\n    " + c.call + "\n}\n");
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
}

// The masks of all calls of a function are ORed and written once at the end.
TEST(PrintfCalls, FeatureRecords) {
    const std::string src = std::string(prelude) +
                            "int other(const char *fmt, ...);\n"
                            "void t(void)\n{\n    pr(\"%d\", i);\n    pr(\"%5.2f\", d);\n    other(\"%d\", i);\n}\n";
    ParqRun r = run_parq(src, {"-fp"});
    EXPECT_EQ(r.status, 0) << r.err;
    char want[64];
    snprintf(want, sizeof want, "[p f _pr %u ]\n", 0x800000u | 0x80 | 0x8000 | 0x10000 | 0x2000);
    EXPECT_NE(r.pcode.find(want), std::string::npos) << r.pcode;
    EXPECT_EQ(r.pcode.find("[p f _other"), std::string::npos);
    // -Fp is the same option; without it no record is written
    EXPECT_NE(run_parq(src, {"-Fp"}).pcode.find(want), std::string::npos);
    EXPECT_EQ(run_parq(src).pcode.find("[p f"), std::string::npos);
}

TEST(PrintfCalls, EstimateWithoutLiteral) {
    const std::string src = std::string(prelude) + "void t(void)\n{\n    pr(s, i, l, d, s, ip);\n}\n";
    ParqRun r = run_parq(src, {"-fp"});
    unsigned mask = 0x800000u | 0x100200 | 0x6B85AD | 0x6185BD | 0x1B86A | 0x5C008 | 0x1C008;
    char want[64];
    snprintf(want, sizeof want, "[p f _pr %u ]\n", mask);
    EXPECT_NE(r.pcode.find(want), std::string::npos) << r.pcode;
}

}  // namespace
