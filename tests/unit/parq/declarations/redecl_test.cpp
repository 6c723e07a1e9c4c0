// Redeclarations at file level: the storage-class and type rules with
// their messages, and the fatal conflict that follows a reported one.
#include <gtest/gtest.h>

#include "decl_support.h"

namespace {
struct Case {
    const char* source;
    std::vector<int> messages;
    int status;
};

const Case matrix[] = {
    // storage classes
    {"static int x;\nint x;\n", {983, 1098}, 1},
    {"extern int x;\nstatic int x;\n", {367}, 0},
    {"int x;\nstatic int x;\n", {367}, 0},
    {"int x;\nextern int x;\nint x;\n", {}, 0},
    {"typedef int t;\nint t;\n", {983, 1098}, 1},
    // types
    {"int x;\nlong x;\n", {984, 1098}, 1},
    {"int *p;\nconst int *p;\n", {984, 1098}, 1},
    {"int c;\nconst int c;\n", {985, 1098}, 1},
    {"struct a { int i; } v;\nstruct b { int i; } v;\n", {984, 1098}, 1},
    // functions
    {"int f();\nint f(void);\n", {}, 0},
    {"int f(void);\nint f();\n", {}, 0},
    // a prototype after an old-style declaration: its parameters must be
    // ones a call without a prototype passes unchanged
    {"int f();\nint f(int);\n", {}, 0},
    {"int f();\nint f(int x, char *p, double d, long l) { return x; }\n", {}, 0},
    {"int f();\nint f(char);\n", {987, 1098}, 1},
    {"int f();\nint f(float);\n", {987, 1098}, 1},
    {"int f();\nint f(int, ...);\n", {987, 1098}, 1},
    {"int f(int);\nint f(long);\n", {984, 1098}, 1},
    {"int f(int);\nint f(int, int);\n", {984, 1098}, 1},
    {"int f(int, ...);\nint f(int, ...);\n", {}, 0},
    // arrays
    {"int a[3];\nint a[4];\n", {251, 1098}, 1},
    {"extern int a[];\nint a[4];\n", {}, 0},
    {"int a[3];\nint a[3];\n", {}, 0},
    // enumeration constants share the ordinary name space
    {"enum e { A, B };\nenum g { A };\n", {986, 1098}, 1},
    {"enum e { A };\nint A;\n", {983, 984, 1098}, 1},
    {"enum e { A };\nenum e2 { B } A;\n", {983, 986, 1098}, 1},
};

TEST(Redeclaration, Matrix) {
    for (const Case& c : matrix) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(c.source);
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

// The conflict names the first declaration when the symbol was defined
// there, and is not raised when the message before it was not shown.
TEST(Redeclaration, ConflictNamesTheDefinition) {
    ParqRun r = run_parq("static int x;\n\nint x;\n");
    EXPECT_NE(r.err.find("t.c:1)"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    ParqRun quiet = run_parq("static int x;\nint x;\n", {"-W1"});
    EXPECT_EQ(message_numbers(quiet.err), std::vector<int>{}) << quiet.err;
}

// int f(); followed by int f(void) keeps the (void) list: the record
// written later carries the prototype flag and no parameter types.
TEST(Redeclaration, VoidListIsKept) {
    ParqRun r = run_parq("int f();\nint f(void);\nint (*p)(void) ;\nint f(void) { }\n");
    EXPECT_EQ(r.status, 0) << r.err;
    pcode::File f = read_pcode(r.pcode);
    EXPECT_EQ(var_record(f, "_f"), "[v _f `(i ~T0 @X0 1 ef ]");
}
}  // namespace
