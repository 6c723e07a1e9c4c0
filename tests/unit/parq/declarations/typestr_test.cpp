// Type strings of declarations as the p-code file carries them, read back
// with the p-code reader: pointer, array and function levels, qualifiers on
// each level, and typedef chains through the fake levels.
#include <gtest/gtest.h>

#include <sstream>

#include "decl_support.h"

namespace {
struct Case {
    const char* source;
    const char* name;    // the symbol whose record is checked
    const char* record;  // its canonical "[v" record
};

// Records are canonical: F, S and E numbers count from 1 in order of first
// appearance in the file.
const Case cases[] = {
    {"int x;", "_x", "[v _x `i ~T0 @X0 1 e ]"},
    {"static unsigned char c;", "_c", "[v _c `uc ~T0 @X0 1 s ]"},
    {"unsigned u;", "_u", "[v _u `ui ~T0 @X0 1 e ]"},
    {"long unsigned lu;", "_lu", "[v _lu `ul ~T0 @X0 1 e ]"},
    {"short int si;", "_si", "[v _si `s ~T0 @X0 1 e ]"},
    {"long double ld;", "_ld", "[v _ld `d ~T0 @X0 1 e ]"},
    {"long float lf;", "_lf", "[v _lf `d ~T0 @X0 1 e ]"},
    {"__uint24 m;", "_m", "[v _m `um ~T0 @X0 1 e ]"},
    // pointers and qualifiers: the qualifier after "*" is the pointer's own
    {"const char *p;", "_p", "[v _p `*Cc ~T0 @X0 1 e ]"},
    {"char *const p;", "_p", "[v _p `C*c ~T0 @X0 1 e ]"},
    {"const volatile int *const *p;", "_p", "[v _p `*C*CVi ~T0 @X0 1 e ]"},
    {"int **pp;", "_pp", "[v _pp `**i ~T0 @X0 1 e ]"},
    // arrays: one level for an array of pointers, a link for a pointer to
    // an array
    {"int *a[10];", "_a", "[v _a `*i ~T0 @X0 -> 10 `i e ]"},
    {"int (*pa)[4];", "_pa", "[v _pa `*F1 ~T0 @X0 1 e ]"},
    {"const int *const ca[2];", "_ca", "[v _ca `C*Ci ~T0 @X0 -> 2 `i e ]"},
    {"int m2[2][3];", "_m2", "[v _m2 `F1 ~T0 @X0 -> 2 `i e ]"},
    {"extern int open[]; int open[5];", "_open", "[v _open `i ~T0 @X0 -> 5 `i e ]"},
    {"int dim[2 * 3 + (1 << 2)];", "_dim", "[v _dim `i ~T0 @X0 -> 10 `i e ]"},
    // functions and pointers to them: a prototyped function level behind a
    // pointer is named by its fake typedef
    {"int (*fp)(int, char);", "_fp", "[v _fp `*F1 ~T0 @X0 1 e ]"},
    {"int *(*fpp)(void);", "_fpp", "[v _fpp `*F1 ~T0 @X0 1 e ]"},
    {"int (*kr)();", "_kr", "[v _kr `*F1 ~T0 @X0 1 e ]"},
    {"char *(*(*ff)(int))(long);", "_ff", "[v _ff `*F2 ~T0 @X0 1 e ]"},
    {"int (*fpa[3])(int);", "_fpa", "[v _fpa `*F1 ~T0 @X0 -> 3 `i e ]"},
    // typedef chains fold into the declared type
    {"typedef unsigned char uchar; typedef uchar *ucp; ucp q;", "_q", "[v _q `*uc ~T0 @X0 1 e ]"},
    {"typedef int *ip; typedef ip *ipp; ipp r;", "_r", "[v _r `**i ~T0 @X0 1 e ]"},
    {"typedef int *ip; const ip cq;", "_cq", "[v _cq `C*i ~T0 @X0 1 e ]"},
    {"typedef int arr[4]; arr t;", "_t", "[v _t `i ~T0 @X0 -> 4 `i e ]"},
    {"typedef int arr[4]; arr *pt;", "_pt", "[v _pt `*F1 ~T0 @X0 1 e ]"},
    {"typedef int (*handler)(int); handler h;", "_h", "[v _h `*F1 ~T0 @X0 1 e ]"},
    {"typedef int (*handler)(int); handler hv[2];", "_hv", "[v _hv `*F1 ~T0 @X0 -> 2 `i e ]"},
    // struct, union and enum bases
    {"struct s { int a; } v;", "_v", "[v _v `S1 ~T0 @X0 1 e ]"},
    {"struct s { int a; }; struct s *ps;", "_ps", "[v _ps `*S1 ~T0 @X0 1 e ]"},
    {"enum e { A, B } ev;", "_ev", "[v _ev `E1 ~T0 @X0 1 e ]"},
};

TEST(TypeStrings, TableOfDeclarations) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(std::string(c.source) + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        pcode::File f = read_pcode(r.pcode);
        EXPECT_EQ(var_record(f, c.name), c.record) << pcode::canonical(f);
    }
}

// Option -U makes a plain char unsigned; a typedef of char is made so once,
// where it is declared.
TEST(TypeStrings, UnsignedCharOption) {
    ParqRun r = run_parq("char c;\nsigned char s;\ntypedef char C;\nC d;\n", {"-U"});
    EXPECT_EQ(r.status, 0) << r.err;
    pcode::File f = read_pcode(r.pcode);
    EXPECT_EQ(var_record(f, "_c"), "[v _c `uc ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_s"), "[v _s `c ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_d"), "[v _d `uc ~T0 @X0 1 e ]");
}

// The inner levels are written as typedef records before the symbol that
// names them, with the levels a reader needs to rebuild the type.
TEST(TypeStrings, FakeLevelsAreDeclaredFirst) {
    struct Inner {
        const char* source;
        std::vector<std::string> records;  // canonical, in file order
    } const table[] = {
        {"int (*pa)[4];\n", {"[v F1 `i ~T0 @X0 -> 4 `i t ]", "[v _pa `*F1 ~T0 @X0 1 e ]"}},
        {"int (*fp)(int, char);\n", {"[v F1 `(i ~T0 @X0 1 tf2`i`c ]", "[v _fp `*F1 ~T0 @X0 1 e ]"}},
        {"int *(*fpp)(void);\n", {"[v F1 `(*i ~T0 @X0 1 tf ]", "[v _fpp `*F1 ~T0 @X0 1 e ]"}},
        {"char *const p;\n", {"[v F1 `*c ~T0 @X0 1 t ]", "[v _p `C*c ~T0 @X0 1 e ]"}},
        {"char *(*(*ff)(int))(long);\n",
         {"[v F1 `(*c ~T0 @X0 1 tf1`l ]", "[v F2 `(*F1 ~T0 @X0 1 tf1`i ]", "[v _ff `*F2 ~T0 @X0 1 e ]"}},
    };
    for (const Inner& c : table) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(c.source);
        EXPECT_EQ(r.status, 0) << r.err;
        pcode::File f = read_pcode(r.pcode);
        std::vector<std::string> got;
        std::istringstream in(pcode::canonical(f));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[v ", 0) == 0) got.push_back(line);
        EXPECT_EQ(got, c.records);
    }
}
}  // namespace
