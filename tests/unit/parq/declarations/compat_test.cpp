// Declarations under the compatibility modes: the PLX and obc rules for
// __ram and __rom, the PLX notes on 24-bit types and __pack, and the former
// 18-family dialects' storage classes.
#include <gtest/gtest.h>

#include "decl_support.h"

namespace {
// Gives the qualifiers their letters M, O and K, which the type strings below show and the reader
// is told about through CVMOK.
const std::vector<std::string> quals = {"-QM,0,__ram", "-QO,0,__rom", "-QK,0,__pack", "-J"};

struct Case {
    const char* mode;
    const char* source;
    std::vector<int> messages;
    const char* name;
    // Only the record of name is compared, so in the row with h and i the first variable is
    // checked through its message alone.
    const char* record;
};

// The mode decides what a qualifier does: __ram on an int is dropped with 1508 under plx, leaving
// `i, while sondrel keeps it as `Mi without a message.
const Case cases[] = {
    {"--cmode=plx", "__ram int a;\n", {1508}, "_a", "[v _a `i ~T0 @X0 1 e ]"},
    {"--cmode=obc", "__rom int b;\n", {1509}, "_b", "[v _b `i ~T0 @X0 1 e ]"},
    {"--cmode=plx", "__ram __rom char *c;\n", {1514}, "_c", "[v _c `*c ~T0 @X0 1 e ]"},
    {"--cmode=plx", "__rom char *d;\n", {}, "_d", "[v _d `*Oc ~T0 @X0 1 e ]"},
    {"--cmode=plx", "char *__ram e;\n", {1508}, "_e", "[v _e `*c ~T0 @X0 1 e ]"},
    {"--cmode=obc", "char *__ram __rom *f;\n", {1514}, "_f", "[v _f `**c ~T0 @X0 1 e ]"},
    {"--cmode=sondrel", "__ram int g;\n", {}, "_g", "[v _g `Mi ~T0 @X0 1 e ]"},
    {"--cmode=plx", "__int24 h;\n__uint24 i;\n", {2039, 2040}, "_i", "[v _i `um ~T0 @X0 1 e ]"},
    {"--cmode=plx", "short long j;\n", {2037, 2038}, "_j", "[v _j `m ~T0 @X0 1 e ]"},
    {"--cmode=plx", "__pack int k;\n", {1425}, "_k", "[v _k `Ki ~T0 @X0 1 e ]"},
    {"--cmode=plx", "__pack struct s { __pack int m; } l;\n", {}, "_l", "[v _l `KS1 ~T0 @X0 1 e ]"},
    {"--cmode=tovan", "static int n(int);\nint n(int);\n", {}, "_n", "[v _n `(i ~T0 @X0 0 sf1`i ]"},
    {"--cmode=tovan", "static int p(auto int a,\n static int b);\n", {1405, 1405}, "_p",
     "[v _p `(i ~T0 @X0 0 sf2`i`i ]"},
};

TEST(Compat, ModeRules) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.source);
        // A copy, so that each row adds its mode to the same base list and not to the previous
        // row's.
        std::vector<std::string> options = quals;
        options.push_back(c.mode);
        ParqRun r = run_parq(c.source, options);
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        EXPECT_EQ(var_record(read_pcode(r.pcode, "CVMOK"), c.name), c.record) << r.pcode;
    }
    // The counterpart of the tovan row: without a mode the same static and plain declarations of n
    // raise 983 and 1098.
    ParqRun plain = run_parq("static int n(int);\nint n(int);\n");
    EXPECT_EQ(message_numbers(plain.err), (std::vector<int>{983, 1098})) << plain.err;
}
}  // namespace
