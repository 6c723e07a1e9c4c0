// File-level declarations as records: what is written for definitions,
// tentative and extern declarations and typedefs, incomplete objects, and
// the qualifiers and addresses that may follow a declarator.
#include <gtest/gtest.h>

#include <sstream>

#include "decl_support.h"

namespace {
const std::vector<std::string> target = {"-QI,0,interrupt", "-QR,0,reentrant", "-QU,0,using", "-Q1,0,bank1",
                                         "-Q2,0,bank2",     "-Q3,0,bank3",     "-QL,0,large"};

std::vector<std::string> var_records(const std::string& pcode) {
    pcode::File f = read_pcode(pcode, "CVIRU123L");
    std::vector<std::string> v;
    std::istringstream in(pcode::canonical(f));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[v ", 0) == 0) v.push_back(line);
    return v;
}

struct Case {
    const char* source;
    std::vector<int> messages;
    std::vector<std::string> records;
};

const Case cases[] = {
    // definitions are written, extern declarations and typedefs only when
    // something needs them
    {"int x;\nextern int y;\ntypedef long L;\nstatic L s;\n",
     {},
     {"[v _x `i ~T0 @X0 1 e ]", "[v _s `l ~T0 @X0 1 s ]"}},
    {"int f(void);\nstatic int g(int);\n", {}, {"[v _g `(i ~T0 @X0 0 sf1`i ]"}},
    {"int main(void) { return 0; }\n",
     {},
     {"[v $root$_main `(v ~T0 @X0 0 e ]", "[v _main `(i ~T0 @X0 1 ef ]"}},
    {"int a, *b, c[2];\n",
     {},
     {"[v _a `i ~T0 @X0 1 e ]", "[v _b `*i ~T0 @X0 1 e ]", "[v _c `i ~T0 @X0 -> 2 `i e ]"}},
    // an object of incomplete type stays undefined
    {"struct inc v;\nextern struct inc w;\n", {198, 1442}, {}},
    {"struct inc v, u;\n", {198, 1442, 198}, {}},
    {"int x\nint y;\n", {314}, {"[v _x `i ~T0 @X0 1 e ]", "[v _y `i ~T0 @X0 1 e ]"}},
    {"int p q;\n", {372}, {"[v _p `i ~T0 @X0 1 e ]", "[v _q `i ~T0 @X0 1 e ]"}},
    // qualifiers after a function declarator, and addresses
    {"void isr(void) interrupt 2 { }\n",
     {},
     {"[v $root$_isr `(v ~T0 @X0 0 e ]", "[v F1 `(v ~T0 @X0 1 tf ]", "[v _isr `IF1 ~T0 @X0 1 ef@19 ]"}},
    {"static void r(int a) reentrant large;\n",
     {},
     {"[v F1 `(v ~T0 @X0 1 tf1`i ]", "[v _r `RF1 ~T0 @X0 0 sf1`i ]"}},
    {"static void u(void) using 2;\nstatic void n(void) using 0;\n",
     {},
     {"[v F1 `(v ~T0 @X0 1 tf ]", "[v _u `2F1 ~T0 @X0 0 sf ]", "[v _n `(v ~T0 @X0 0 sf ]"}},
    {"static void bad(void) using 5;\n", {1279}, {"[v _bad `(v ~T0 @X0 0 sf ]"}},
    {"int port @ 0x20;\n", {}, {"[v _port `i ~T0 @X0 1 e@32 ]"}},
    // an undeclared name is reported as such before the address is refused
    {"int port @ q;\n", {192, 236}, {"[v _port `i ~T0 @X0 1 e ]"}},
    {"large int x;\n", {1275}, {"[v _x `Li ~T0 @X0 1 e ]"}},
};

TEST(ExternalDeclarations, Records) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(c.source, target);
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        EXPECT_EQ(var_records(r.pcode), c.records) << r.pcode;
    }
}

TEST(ExternalDeclarations, SecondAddressConflicts) {
    ParqRun r = run_parq("int twice @ 4;\nint twice @ 5;\n", target);
    EXPECT_EQ(message_numbers(r.err), std::vector<int>{1098}) << r.err;
    EXPECT_EQ(r.status, 1);
}
}  // namespace
