// The parser on the C that real units hold: faults found on code written
// elsewhere (gcc's torture units), each a table row that was wrong before.
// The staged parser runs each source; under the sanitizer build it is the
// sanitized parser, so the rows that once read freed records fail there
// at the read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decl_support.h"

namespace {

bool any_error(const std::string& err) { return err.find("(error)") != std::string::npos; }

// The source accepted without an error (and without a sanitizer's report).
ParqRun expect_accepted(const char* what, const std::string& source) {
    SCOPED_TRACE(what);
    ParqRun r = run_parq(source, {"-E"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_FALSE(any_error(r.err)) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 2000);
    return r;
}

// Accepted, and its p-code read clean (every type and symbol declared
// before a record uses it).
void expect_clean(const char* what, const std::string& source) {
    ParqRun r = expect_accepted(what, source);
    SCOPED_TRACE(what);
    read_pcode(r.pcode);
}

struct Row {
    const char* what;
    const char* source;
};

// Valid C90 that the parser refused.
const Row valid_c90[] = {
    {"a comma before the closing brace of an initialiser",
     "int t[] = { 1, 2, };\nstruct S { int a, b; } s = { 1, 2, };\nint m[2][2] = { { 1, 2, }, { 3, }, };\n"},
    {"a pointer to an incomplete struct through a typedef",
     "typedef struct T *P;\nP g;\nvoid f(P p, struct V *q) { P l; l = p; }\nstruct M { P m; };\n"},
    {"a string literal indexed after a call", "int f(void);\nint g(void) { f(); return \"X\"[0]; }\n"},
    {"a function's parameter named like the function",
     "int f(int f) { return f; }\nint g(int g);\nint x(x) int x; { return x; }\n"},
    {"a tag and a function of one name", "struct foo { int x; };\nint foo(struct foo *p) { return p->x; }\n"},
    {"a tag redefined in an inner block",
     "struct s { int a; };\nvoid f(void) { struct s { char b; } x; x.b = 1; }\nstruct s y;\n"
     "int g(void) { enum e { A }; { enum e { B, C } v; v = C; return v; } }\n"},
    {"a prototype after an old-style declaration",
     "int f();\nint f(int x) { return x; }\ndouble d();\ndouble d(double x) { return x; }\n"},
    {"a pointer to an old-style function assigned a prototyped one",
     "double f(double a) { return a; }\nvoid g(void) { double (*p)(); p = &f; p = f; }\n"},
    {"the member of a const struct reached through a const pointer",
     "struct S { char s; };\nstruct T { struct S t; };\nstruct S *const p = &((struct T *const)0x4000)->t;\n"},
    {"a pointer member of a const struct passed on",
     "struct test { int (*pos)(double, double); char *name; };\n"
     "static struct test const tests[] = { { 0, 0 } };\nint one(int (*p)(double, double), char *n);\n"
     "int f(void) { return one(tests[0].pos, tests[0].name); }\n"},
    {"a pointer to a volatile pointer", "int *tmp, **c = &tmp;\nint *volatile *e = &tmp;\n"},
    {"a const array of function pointers",
     "double f(double a) { return a; }\ndouble (*const a[])(double) = { f };\n"
     "double g(void) { return (*a[0])(1.0) + a[0](2.0); }\n"},
    {"a function returning a const pointer, as a parameter",
     "int t(void (*const (fp)(long)), int x) { return x; }\nchar *const g(void) { return 0; }\n"},
    {"conditionals of structs and of void",
     "struct C { int c; } a, b;\nint c;\nvoid g(void);\nvoid h(void);\n"
     "int f1(void) { return (c ? a : b).c; }\nvoid f2(void) { c ? g() : h(); }\nvoid f3(void) { c ? (void)0 : g(); }\n"},
    {"an element of an array a call returns", "int (*get(void))[4];\nint f(int i) { return (*get())[i]; }\n"},
};

TEST(RealC, ValidC90IsAccepted) {
    for (const Row& r : valid_c90) expect_clean(r.what, r.source);
}

// Records that named a type before its declaration.
const Row declared_before_use[] = {
    {"a 0 cast to a pointer to a struct",
     "struct A { int e; int f; };\nint g(void) { return (int)&((struct A *)0)->f; }\n"},
    {"a 0 cast to a function pointer type", "typedef int (*T)(void);\nvoid h(void) { ((T)0)(); }\n"},
    {"a struct whose member's type points back at it",
     "struct S;\ntypedef void (*fn_t)(struct S *);\nstruct S { fn_t f; };\nstruct S s;\n"},
    {"an initialiser item of a type first met in it",
     "struct S { char s; };\nstruct T { struct S t; };\nstruct S *p = &((struct T *)16)->t;\n"
     "void (*q)(void) = (void (*)(void))0;\n"},
};

TEST(RealC, TypesAreDeclaredBeforeUse) {
    for (const Row& r : declared_before_use) expect_clean(r.what, r.source);
}

// A name read ahead inside a block (an if looking for its else) outlives
// the block; a loop's step and test and a switch's cases are written after
// the body, whose blocks may collect the records their types name.
// head, then n copies of line with each "@" replaced by the copy's number,
// then tail.
std::string repeated(const char* head, const std::string& line, const char* tail, int n) {
    std::string s = head;
    for (int i = 0; i < n; i++) {
        std::string l = line;
        for (size_t at = l.find('@'); at != std::string::npos; at = l.find('@', at))
            l.replace(at, 1, std::to_string(i));
        s += l;
    }
    return s + tail;
}

TEST(RealC, RecordsHeldAcrossBlockEnds) {
    expect_clean("a name read ahead at a block's end",
                 repeated("void f(int i) {\n", "  for (;;) if (i) ; b@();\n", "}\n", 600));
    expect_clean("a cast in a for loop's step",
                 repeated("typedef void (*fp)(void); fp p; void *q;\nvoid f(void) {\n",
                          "  for (;; p = (void (*)(void))q) { int a@, b@, c@; a@ = 1; }\n", "}\n", 1500));
    expect_clean("a while loop's test and a switch's cases",
                 repeated("enum E { A, B }; typedef enum E ET; int x;\nvoid f(void) {\n",
                          "  switch ((ET)x) { case (ET)A: { int a@, b@, c@; a@ = 1; } }\n"
                          "  while ((void (*)(void))x) { int d@; d@ = 1; }\n",
                          "}\n", 800));
}

// Nesting deeper than anything written by hand ends the run with its
// message and status 1, at every depth, where it overflowed the stack.
struct Deep {
    const char* what;
    const char* head;
    const char* open;
    const char* middle;
    const char* close;
    const char* tail;
    int message;
};

const Deep deep[] = {
    {"declarator parentheses", "int ", "(", "x", ")", ";\n", 286},
    {"struct bodies", "", "struct s { ", "int x; ", "} m; ", "\n", 286},
    {"parameter lists", "void f(", "void (*)(", "void", ")", ");\n", 286},
    {"blocks", "void f(void) ", "{", "", "}", "\n", 295},
    {"if statements", "int c; void f(void) { ", "if (c) ", ";", "", "}\n", 295},
    {"a chain of additions", "int c; int f(void) { return c", " + c", "", "", "; }\n", 295},
    {"parentheses in an expression", "int c; int f(void) { return ", "(", "c", ")", "; }\n", 295},
    {"casts", "int c; int f(void) { return ", "(int)", "c", "", "; }\n", 295},
    {"calls", "int f(int); int g(void) { return ", "f(", "1", ")", "; }\n", 295},
    {"initialiser braces", "int x[1] = ", "{", "1", "}", ";\n", 195},
};

TEST(RealC, NestingHasABound) {
    for (const Deep& d : deep)
        for (int depth : {100000}) {
            SCOPED_TRACE(d.what);
            std::string s = d.head;
            for (int i = 0; i < depth; i++) s += d.open;
            s += d.middle;
            for (int i = 0; i < depth; i++) s += d.close;
            s += d.tail;
            ParqRun r = run_parq(s, {"-E"});
            EXPECT_EQ(r.status, 1) << r.err.substr(0, 400);
            EXPECT_NE(r.err.find("(" + std::to_string(d.message) + ")"), std::string::npos) << r.err.substr(0, 400);
        }
}

// Nesting as deep as real code and well beyond it still parses.
TEST(RealC, DeepButBoundedNestingParses) {
    std::string structs, blocks = "void f(void) ", declarator = "int ";
    for (int i = 0; i < 2000; i++) structs += "struct s" + std::to_string(i) + " { ";
    structs += "int x; ";
    for (int i = 0; i < 2000; i++) structs += "} m" + std::to_string(i) + "; ";
    for (int i = 0; i < 2000; i++) blocks += "{";
    for (int i = 0; i < 2000; i++) blocks += "}";
    for (int i = 0; i < 2000; i++) declarator += "(";
    declarator += "x";
    for (int i = 0; i < 2000; i++) declarator += ")";
    expect_clean("2000 nested structs", structs + "\n");
    expect_clean("2000 nested blocks", blocks + "\n");
    expect_clean("2000 parentheses around a declarator", declarator + ";\n");
}

// Type chains as long as the symbol store allows: each typedef, struct or
// function type names the one before it, and the type walks recurse.
TEST(RealC, LongTypeChains) {
    std::string arrays = "typedef int T0[1];\n", nested = "struct s0 { int a; };\n",
                fns = "typedef void F0(void);\n";
    for (int i = 0; i < 12000; i++) {
        arrays += "typedef T" + std::to_string(i) + " T" + std::to_string(i + 1) + "[1];\n";
        nested += "struct s" + std::to_string(i + 1) + " { struct s" + std::to_string(i) + " a; };\n";
        fns += "typedef void F" + std::to_string(i + 1) + "(F" + std::to_string(i) + " *);\n";
    }
    // (the p-code of these is long; their reading is left to the shorter units)
    expect_accepted("array typedefs", arrays + "T12000 v;\nint f(void) { return sizeof v; }\n");
    expect_accepted("structs in structs", nested + "struct s12000 v;\n");
    expect_accepted("function typedefs", fns + "F12000 *v;\n");
}

}  // namespace
