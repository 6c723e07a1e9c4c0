// Lowering of expressions, statements and initialisers into p-code: each
// case is a small unit whose records (line markers left out) are compared
// as the parser must write them, with the diagnostics it must give.
#include <gtest/gtest.h>

#include <algorithm>

#include "decl.h"
#include "lex.h"
#include "expr_support.h"
#include "sym.h"
#include "testsupport.h"

namespace {

using Lines = std::vector<std::string>;

const char* const globals =
    "int a, b, c, d, e, *p, *q, arr[5];\n"
    "int f(void);\n"
    "int g(int, int, int);\n"
    "unsigned char uc;\n";

// One expression statement inside a function, with the messages it raises.
struct ExprCase {
    const char* stmt;
    const char* record;
    std::vector<int> messages;
};

TEST(Lowering, Expressions) {
    const ExprCase cases[] = {
        {"a = b = c;", "[e = _a = _b _c ]", {}},
        {"a = b - c - d;", "[e = _a - - _b _c _d ]", {}},
        {"a = b ? c : d ? e : a;", "[e = _a ? != _b -> 0 `i : _c ? != _d -> 0 `i : _e _a ]", {}},
        // a conditional as the second operand of another: its ":" comes first
        {"a = b ? c ? d : e : a;", "[e = _a ? != _b -> 0 `i : ? != _c -> 0 `i : _d _e _a ]", {}},
        // sizeof of a type name is reduced before the "*"
        {"a = sizeof (int) * 2;", "[e = _a -> * -> # `i `ux -> 2 `ux `i ]", {}},
        {"f();", "[e ( _f .. ]", {}},
        {"g(a, b, c);", "[e ( _g (3 , , _a _b _c ]", {}},
        {"a = b++ + ++c;", "[e = _a + ++ _b -> 1 `i =+ _c -> 1 `i ]", {}},
        // pointer difference: both sides as TINDEX, divided by the element size
        {"a = p - q;", "[e = _a -> / - -> _p `x -> _q `x -> # *U _p `x `i ]", {}},
        {"p = 2 + p;", "[e = _p + _p * -> 2 `x -> # *U _p `x ]", {}},
        {"a = arr[5];", "[e = _a *U + &U _arr * -> 5 `x -> # *U &U _arr `x ]", {360}},
        {"p = &arr[5];", "[e = _p &U *U + &U _arr * -> 5 `x -> # *U &U _arr `x ]", {}},
        {"a = arr[-1];", "[e = _a *U + &U _arr * -> -U -> 1 `i `x -> # *U &U _arr `x ]", {360}},
        // the constant takes its smallest type before the common type
        {"uc /= 2;", "[e =/ _uc -> 2 `uc ]", {}},
        {"a = sizeof \"abc\";", "[e = _a -> 4 `i ]", {}},
        // the cast keeps 300 in a char constant; the assignment then reads it as char
        {"a = (char)300;", "[e = _a -> 44 `i ]", {}},
        {"h(1);", "[e ( _h -> 1 `i ]", {361}},
        {"a = zz;", "[e = _a _zz ]", {192}},
        {"&1;", "[e &U -> 1 `i ]", {201}},
    };
    for (const ExprCase& c : cases) {
        SCOPED_TRACE(c.stmt);
        ParqRun r = run_parq(std::string(globals) + "void t(void)\n{\n    " + c.stmt + "\n}\n");
        Lines body = function_records(r, "t");
        bool found = false;
        for (const std::string& l : body) found |= l == c.record;
        EXPECT_TRUE(found) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
}

TEST(Lowering, AssignmentChecks) {
    struct {
        const char* source;
        std::vector<int> messages;
    } const cases[] = {
        {"const int k = 1;\nvoid t(void) { k = 2; }\n", {364}},
        {"void t(void) { 1 = 2; }\n", {202}},
        {"int i; unsigned u;\nvoid t(void) { i = i < 5u; }\n", {355}},
        {"int i; unsigned u;\nvoid t(void) { i = u < i; }\n", {373}},
        {"unsigned u;\nvoid t(void) { u < -1; }\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(c.source, {"-W-9"});
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
}

TEST(Lowering, ExpressionStackDepth) {
    std::string open99(99, '('), close99(99, ')');
    // 99 groups fit beside the bottom marker, 100 do not
    ParqRun ok = run_parq("void t(void) { " + open99 + "1" + close99 + "; }\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
    ParqRun deep = run_parq("void t(void) { (" + open99 + "1" + close99 + "); }\n");
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(message_numbers(deep.err), std::vector<int>{295});
}

struct StmtCase {
    const char* body;
    Lines records;
    std::vector<int> messages;
};

TEST(Lowering, Statements) {
    const StmtCase cases[] = {
        // no initial jump; the body label is jumped to at the end
        {"while (1) { }", {"[e :U 3 ]", "{", "}", "[e :U 2 ]", "[e $U 3  ]", "[e :U 4 ]"}, {}},
        {"while (x) x--;",
         {"[e $U 2  ]", "[e :U 3 ]", "[e -- _x -> 1 `i ]", "[e :U 2 ]", "[e $ != _x -> 0 `i 3  ]", "[e :U 4 ]"},
         {}},
        // a local compared with a constant is tested before the first pass
        {"int i; for (i = 0; i < 10; i++) x++;",
         {"[v _i `i ~T0 @X0 1 a ]", "{", "[e = _i -> 0 `i ]", "[e $ < _i -> 10 `i 2  ]", "[e $U 3  ]", "[e :U 2 ]",
          "[e ++ _x -> 1 `i ]", "[e ++ _i -> 1 `i ]", "[e $ < _i -> 10 `i 2  ]", "[e :U 3 ]", "}"},
         {}},
        {"do x++; while (x < 3);",
         {"[e :U 4 ]", "[e ++ _x -> 1 `i ]", "[e $ < _x -> 3 `i 4  ]", "[e :U 3 ]"},
         {}},
        {"if (x) x = 1; else x = 2;",
         {"[e $ ! != _x -> 0 `i 2  ]", "[e = _x -> 1 `i ]", "[e $U 3  ]", "[e :U 2 ]", "[e = _x -> 2 `i ]",
          "[e :U 3 ]"},
         {}},
        {"goto out; x = 1; out: ;", {"[e $U 2  ]", "[e = _x -> 1 `i ]", "[e :U 2 ]"}, {345}},
        {"for (;;) ; x = 2;", {"{", "[e :U 2 ]", "[e $U 2  ]", "[e :U 3 ]", "}", "[e = _x -> 2 `i ]"}, {345}},
        // a case range: one label for three values; a second default
        {"switch (x) { x = 1; case 1 ... 3: break; default: ; default: ; }",
         {"[e $U 3  ]", "{", "[e = _x -> 1 `i ]", "[e :U 4 ]", "[e $U 2  ]", "[e :U 5 ]", "}", "[e $U 2  ]",
          "[e :U 3 ]", "[e [\\ _x , $ -> 1 `i 4", " , $ + -> 1 `i -> 1 `i 4", " , $ + -> 1 `i -> 2 `i 4", " 5 ]",
          "[e :U 2 ]"},
         {345, 244}},
        {"switch (x) { case 3 ... 1: ; }",
         {"[e $U 3  ]", "{", "[e :U 4 ]", "}", "[e $U 2  ]", "[e :U 3 ]", "[e [\\ _x , $ -> 3 `i 4", " 2 ]",
          "[e :U 2 ]"},
         {1381}},
        {"break; continue; case 1: ; default: ;", {}, {243, 243, 246, 245}},
    };
    for (const StmtCase& c : cases) {
        SCOPED_TRACE(c.body);
        ParqRun r = run_parq(std::string("int x;\nvoid t(void)\n{\n    ") + c.body + "\n}\n");
        Lines want{"[f ]", "{"};
        want.insert(want.end(), c.records.begin(), c.records.end());
        EXPECT_EQ(function_records(r, "t"), want) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
}

TEST(Lowering, DuplicateCaseValues) {
    ParqRun r = run_parq("int x;\nvoid t(void) { switch (x) { case 1: case 2: case 1 + 0: ; } }\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("duplicate case value 1 in switch"), std::string::npos) << r.err;
    // 7 % 2 evaluates, so the label is a constant
    ParqRun m = run_parq("int x;\nvoid t(void) { switch (x) { case 7 % 2: ; } }\n");
    EXPECT_EQ(m.status, 0) << m.err;
}

TEST(Lowering, Returns) {
    struct {
        const char* source;
        Lines records;
        std::vector<int> messages;
    } const cases[] = {
        {"long t(void) { return; }", {"[e $UE 1  ]"}, {344}},
        {"int t(void) { return; }", {"[e $UE 1  ]"}, {}},
        {"int t(int v) { if (v) return 2 * v; }",
         {"[e $ ! != _v -> 0 `i 2  ]", "[e ) * -> 2 `i _v ]", "[e $UE 1  ]", "[e :U 2 ]"},
         {343}},
        {"long t(void) { return 1; }", {"[e ) -> 1 `l ]", "[e $UE 1  ]"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(std::string(c.source) + "\n", {"-E"});
        Lines body = function_records(r, "t");
        size_t n = std::min(body.size(), c.records.size());
        Lines tail(body.end() - (long)n, body.end());
        EXPECT_EQ(tail, c.records) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
}

TEST(Lowering, Arguments) {
    ParqRun r = run_parq("int h(char s[10]) { return s[0]; }\nint kr(a, b) int a; long b; { return a; }\n",
                         {"-Ppro.txt"});
    EXPECT_EQ(message_numbers(r.err), (std::vector<int>{368, 349})) << r.err;
    Lines h = function_records(r, "h");
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0], "[v _s `*c ~T0 @X0 1 r1 ]");
    Lines kr = function_records(r, "kr");
    ASSERT_GE(kr.size(), 2u);
    EXPECT_EQ(kr[0], "[v _a `i ~T0 @X0 1 p ]");
    EXPECT_EQ(kr[1], "[v _b `l ~T0 @X0 1 p ]");
    struct {
        const char* source;
        std::vector<int> messages;
    } const conflicts[] = {
        {"int f(int);\nint f(a) long a; { return 0; }\n", {252}},
        {"int f(int);\nint f(a, b) int a, b; { return 0; }\n", {253}},
        {"int f(a) static int a; { return 0; }\n", {257}},
        {"int kr2(a, b);\n", {349, 313}},
        {"struct u;\nstruct u f(void) { }\n", {198, 343}},
        {"struct d { int x; };\nstruct d g(void) { struct d v; return v; }\n", {}},
    };
    for (const auto& c : conflicts) {
        SCOPED_TRACE(c.source);
        ParqRun x = run_parq(c.source);
        std::vector<int> got = message_numbers(x.err);
        std::erase(got, 349);
        std::vector<int> want = c.messages;
        std::erase(want, 349);
        EXPECT_EQ(got, want) << x.err;
    }
}

TEST(Lowering, Initialisers) {
    struct {
        const char* source;
        Lines records;
        std::vector<int> messages;
    } const cases[] = {
        {"char s[3] = \"abc\";", {"[i _s", ":U ..", "-> 97 `c", "-> 98 `c", "-> 99 `c", "..", "]"}, {340}},
        {"char s[2] = \"abc\";", {"[i _s", ":U ..", "-> 97 `c", "-> 98 `c", "..", "]"}, {240}},
        {"char s[] = \"ab\";", {"[i _s", ":U ..", "-> 97 `c", "-> 98 `c", "-> 0 `c", "..", "]"}, {}},
        {"int a[3] = { };", {"[i _a", ":U ..", "..", "]"}, {1480}},
        {"struct { int a, b; } x = { 1 };", {"[i _x", ":U ..", ":U ..", "-> 1 `i", "..", "..", "]"}, {}},
        {"int m[2][2] = { 1, 2, 3, 4 };",
         {"[i _m", ":U ..", ":U ..", "-> 1 `i", "-> 2 `i", "..", ":U ..", "-> 3 `i", "-> 4 `i", "..", "..", "]"},
         {}},
        {"const int c;", {"[i _c", "-> 0 `Ci", "]"}, {}},
        {"int v = 2 + 3;", {"[i _v", "+ -> 2 `i -> 3 `i", "]"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ParqRun r = run_parq(std::string(c.source) + "\n");
        Lines all = records(r), init;
        bool in = false;
        for (const std::string& l : all) {
            if (l.rfind("[i ", 0) == 0) in = true;
            if (in) init.push_back(l);
            if (in && l == "]") break;
        }
        EXPECT_EQ(init, c.records) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
    ParqRun bad = run_parq("int a[2] = { 1, 2, 3 };\nint after;\n");
    EXPECT_EQ(message_numbers(bad.err), (std::vector<int>{240, 241})) << bad.err;
    EXPECT_NE(var_record(read_pcode(bad.pcode), "_after"), "");
}

TEST(Lowering, LocalInitialisers) {
    ParqRun r = run_parq(
        "struct pt { int x, y; };\n"
        "void t(void)\n{\n"
        "    char loc[] = \"hi\";\n"
        "    int n = { 5 };\n"
        "    static int k = 3;\n"
        "    struct pt o = { 7, 8 };\n"
        "}\n",
        {"-I=const"});
    EXPECT_EQ(r.status, 0) << r.err;
    Lines body = function_records(r, "t");
    auto has = [&](const std::string& l) { return std::find(body.begin(), body.end(), l) != body.end(); };
    EXPECT_TRUE(has("[v _loc `c ~T0 @X0 -> 3 `i a ]")) << r.pcode;
    // the array is copied whole from its hidden static copy
    bool copied = false;
    for (const std::string& l : body) copied |= l.rfind("[e := _loc F", 0) == 0;
    EXPECT_TRUE(copied) << r.pcode;
    EXPECT_TRUE(has("[e = _n -> 5 `i ]")) << r.pcode;
    EXPECT_TRUE(has("-> 3 `i")) << r.pcode;
    ParqRun ex = run_parq("void t(void) { extern int ex = 1; }\n");
    EXPECT_EQ(message_numbers(ex.err), std::vector<int>{238});
}

// -R: automatic aggregates are given their values by assignments, with no
// hidden copy; what the list leaves out is given zeros, as C requires.
TEST(Lowering, InitialisersByAssignment) {
    ParqRun r = run_parq("struct pt { int x; char y; long z; };\n"
                         "void t(void)\n{\n"
                         "    int a[3] = { 1 };\n"
                         "    char s[3] = \"h\";\n"
                         "    struct pt o = { 7 };\n"
                         "    union { int i; char c; } u = { 4 };\n"
                         "    char open[] = \"hi\";\n"
                         "    const int k[2] = { 1, 2 };\n"
                         "}\n",
                         {"-R"});
    EXPECT_EQ(r.status, 0) << r.err;
    Lines body = function_records(r, "t");
    Lines assigned, copies;
    for (const std::string& l : body) {
        if (l.rfind("[e = ", 0) == 0) assigned.push_back(l);
        if (l.rfind("[i ", 0) == 0) copies.push_back(l);
    }
    const std::string a = "*U + &U _a * -> ", s = "*U + &U _s * -> ";
    const Lines want = {
        "[e = " + a + "0 `x -> # *U &U _a `x -> 1 `i ]",
        "[e = " + a + "1 `x -> # *U &U _a `x -> 0 `i ]",
        "[e = " + a + "2 `x -> # *U &U _a `x -> 0 `i ]",
        "[e = " + s + "0 `x -> # *U &U _s `x -> 104 `c ]",
        "[e = " + s + "1 `x -> # *U &U _s `x -> 0 `c ]",
        "[e = " + s + "2 `x -> # *U &U _s `x -> 0 `c ]",
        "[e = . _o 0 -> 7 `i ]",
        "[e = . _o 1 -> 0 `c ]",
        "[e = . _o 2 -> 0 `l ]",
        "[e = . _u 0 -> 4 `i ]",
    };
    ASSERT_GE(assigned.size(), want.size()) << r.pcode;
    EXPECT_EQ(Lines(assigned.begin(), assigned.begin() + want.size()), want) << r.pcode;
    // an array whose dimension the initialiser gives, and a const one, keep
    // their hidden copies
    EXPECT_EQ(copies.size(), 2u) << r.pcode;
}
}  // namespace

namespace {
// --richparq writes the extern objects declared and never used at the end
// of the unit, when their types are complete; the lean mode does not.
TEST(Lowering, CollectedExternsAtTheEnd) {
    const char* src = "extern int e1;\nextern int e2;\nstruct s;\nextern struct s inc;\nint use(void) { return e1; }\n";
    ParqRun rich = run_parq(src, {"--richparq"});
    pcode::File f = read_pcode(rich.pcode);
    EXPECT_EQ(var_record(f, "_e2"), "[v _e2 `i ~T0 @X0 0 e ]") << rich.pcode;
    EXPECT_EQ(var_record(f, "_inc"), "");
    ParqRun lean = run_parq(src);
    EXPECT_EQ(var_record(read_pcode(lean.pcode), "_e2"), "");
}
}  // namespace

namespace {
// The side files of function definitions: the prototype line of each
// definition (-P), and the function information file of --fipath with the
// body's start, each direct call and the end.
TEST(Lowering, SideFiles) {
    ParqRun r = run_parq("int g(int);\nvoid v(void) { }\nint f(int x)\n{\n    return g(x) + g(1);\n}\n",
                         {"-Pt.pro", "--fipath=."});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(r.dir + "/t.pro"), "extern void v();\nextern signed int f(signed int);\n");
    EXPECT_EQ(read_file(r.dir + "/t.fi"), "v 2 2\n2\nf 4 4\ng 5\ng 5\n6\n");
    ParqRun full = run_parq("void v(void) { }\n", {"-pt.pro"});
    EXPECT_EQ(read_file(full.dir + "/t.pro"), "extern void v(void);\n");
}
}  // namespace

namespace {
// asm statements: one assembler record per line of the template; the
// extended form is warned about and its operands and clobbers travel as
// the records' suffix.
TEST(Lowering, AsmStatements) {
    ParqRun r = run_parq(
        "int x, y;\nasm(\"nop\");\nvoid f(void)\n{\n    asm(\"movlw 1\\nmovwf x\");\n"
        "    asm(\"op %0\" : \"=r\"(x) : [in] \"r\"(y) : \"w\", \"status\");\n}\n");
    EXPECT_EQ(message_numbers(r.err), std::vector<int>{1382}) << r.err;
    Lines asm_lines;
    for (const std::string& l : records(r))
        if (l.rfind("[; <", 0) == 0) asm_lines.push_back(l);
    EXPECT_EQ(asm_lines, (Lines{"[; <\" nop ;# \">", "[; <\" movlw 1 ;# \">", "[; <\" movwf x ;# \">",
                                "[; <\" op %0 ;# \"> o[]\"=r\"(x) i[in]\"r\"(y) !w !status"}));
    ParqRun bad = run_parq("int x;\nvoid f(void) { asm(\"op\" : \"=r\"(1)); }\n");
    EXPECT_EQ(message_numbers(bad.err), (std::vector<int>{1382, 1384})) << bad.err;
}
}  // namespace

namespace {
// A const array whose dimension evaluates gets its zeros; one whose
// dimension nothing can evaluate gets the stand-in count, with a warning.
TEST(Lowering, ZeroInitialiserCounts) {
    ParqRun r = run_parq("int a;\nconst int w[3];\nconst int z[(int)&a];\n");
    std::vector<int> m = message_numbers(r.err);
    EXPECT_TRUE(m.empty()) << r.err;
    EXPECT_NE(r.err.find("32000 elements assumed"), std::string::npos) << r.err;
    Lines all = records(r);
    size_t zeros_w = 0, zeros_z = 0;
    bool in_w = false, in_z = false;
    for (const std::string& l : all) {
        if (l == "[i _w") in_w = true;
        if (l == "[i _z") in_z = true;
        if (l == "]") in_w = in_z = false;
        if (l == "-> 0 `Ci" && in_w) zeros_w++;
        if (l == "-> 0 `Ci" && in_z) zeros_z++;
    }
    EXPECT_EQ(zeros_w, 3u);
    EXPECT_EQ(zeros_z, 32000u);
}
}  // namespace

namespace {
// Addresses of objects: "=" gives an "__sfr" object its address (range
// checked), "^" a bit number within a register, and a bit of another
// object is placed at an offset from it.
TEST(Lowering, ObjectAddresses) {
    struct {
        const char* decl;
        const char* name;
        const char* record;
        std::vector<int> messages;
    } const cases[] = {
        {"sfr p = 0x90;", "_p", "[v _p `Suc ~T0 @X0 1 e@144 ]", {}},
        {"sfr p = 0x20;", "_p", "[v _p `Suc ~T0 @X0 1 e@32 ]", {1280}},
        {"sbit b = 0x20 ^ 3;", "_b", "[v _b `Sb ~T0 @X0 1 e@3 ]", {}},
        {"sbit b = 0x91 ^ 1;", "_b", "[v _b `Sb ~T0 @X0 1 e@146 ]", {1280}},
        {"sbit b = 0x90 ^ 8;", "_b", "[v _b `Sb ~T0 @X0 1 e@144 ]", {842}},
        {"unsigned char port @ 0x30;\nbit f @ port ^ 2;", "_f", "[v _f `b ~T0 @X0 1 e@_port+2 ]", {}},
        {"unsigned char port @ 0x30;\nbit f @ port ^ 9;", "_f", "[v _f `b ~T0 @X0 1 e@_port+9 ]", {1280}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decl);
        ParqRun r = run_parq(std::string(c.decl) + "\n", {"-QS,0,__sfr", "-B"});
        EXPECT_EQ(var_record(read_pcode(r.pcode, "CVS"), c.name), c.record) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
}
}  // namespace

namespace {
// --minkvg: static objects carry the __minkvg qualifier on their own level;
// a pointer, an array of pointers or a function is put behind a link first,
// so that the qualifier does not land on what it points at or returns.
TEST(Lowering, MinkvgObjects) {
    const char* unit = "int g;\nint *gp;\nstatic int *ga[3];\nextern int e;\nextern int ei = 1;\n"
                       "void f(void) { static char c; static int *p; int a; }\n";
    ParqRun r = run_parq(unit, {"--minkvg", "-QK,0,__minkvg"});
    EXPECT_EQ(message_numbers(r.err), std::vector<int>{339}) << r.err;
    pcode::File f = read_pcode(r.pcode, "CVK");
    EXPECT_EQ(var_record(f, "_g"), "[v _g `Ki ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_gp"), "[v _gp `K*i ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_ei"), "[v _ei `Ki ~T0 @X0 1 e ]");
    EXPECT_EQ(var_record(f, "_e"), "");
    for (const std::string& l : text_lines(r.pcode)) {
        if (l.rfind("[v _ga ", 0) == 0) {
            EXPECT_EQ(l.substr(0, 10), "[v _ga `KF") << l;
        }
        if (l.rfind("[v _f ", 0) == 0) {
            EXPECT_EQ(l.substr(0, 9), "[v _f `KF") << l;
        }
        if (l.rfind("[v _a ", 0) == 0) {
            EXPECT_EQ(l, "[v _a `i ~T0 @X0 1 a ]");
        }
    }
    EXPECT_NE(r.pcode.find("`Kc ~T0 @X0 1 s c ]"), std::string::npos) << r.pcode;
    // without the option nothing changes
    ParqRun plain = run_parq(unit, {"-QK,0,__minkvg"});
    EXPECT_EQ(var_record(read_pcode(plain.pcode, "CVK"), "_g"), "[v _g `i ~T0 @X0 1 e ]");
}
}  // namespace

namespace {
// -M writes the exit pragma of main; --shroud brackets each body with the
// assembler's listing controls.
TEST(Lowering, MainExitAndShroudedBodies) {
    ParqRun r = run_parq("int main(void) { return 0; }\n", {"-M", "--shroud"});
    Lines all = records(r);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[1], "[p mainexit ]");
    Lines body = function_records(r, "main");
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.front(), "[; <\" opt nolist ;# \">");
    EXPECT_EQ(body.back(), "[; <\" opt list ;# \">");
}
}  // namespace

namespace {
// --lextypes: "[v" records carry the type as written after the semantic
// one; a typedef name stays a link to the typedef, whose record comes
// first. Without the option nothing changes.
TEST(Lowering, LexicalTypes) {
    const char* src = "typedef unsigned char *ustr;\nustr banner;\nconst int k = 1;\n";
    ParqRun r = run_parq(src, {"--lextypes=on"});
    pcode::File f = read_pcode(r.pcode);
    EXPECT_EQ(var_record(f, "_banner"), "[v _banner `*uc '_ustr ~T0 @X0 1 e ]") << r.pcode;
    EXPECT_EQ(var_record(f, "_ustr"), "[v _ustr `*uc '*uc ~T0 @X0 1 t ]") << r.pcode;
    EXPECT_EQ(var_record(f, "_k"), "[v _k `Ci 'Ci ~T0 @X0 1 e ]") << r.pcode;
    ParqRun plain = run_parq(src);
    EXPECT_EQ(var_record(read_pcode(plain.pcode), "_banner"), "[v _banner `*uc ~T0 @X0 1 e ]");
}

// The type as written keeps the typedef inside the declarator's levels, for
// objects, members and parameters alike; each form names the same type.
TEST(Lowering, LexicalTypesInsideDeclarators) {
    const char* src = "typedef int num;\ntypedef unsigned char uc;\n"
                      "num *p;\nnum arr[3];\nconst num *cp;\n"
                      "struct s { num m; uc *q; num bits : 3; };\nstruct s sv;\n"
                      "int f(num a, uc *b) { return a + *b; }\nnum (*fp)(num);\n"
                      "typedef int jb[2];\nstruct t { jb buf; };\njb g;\n";
    ParqRun r = run_parq(src, {"--lextypes=on"});
    pcode::File f = read_pcode(r.pcode);
    EXPECT_EQ(var_record(f, "_p"), "[v _p `*i '*_num ~T0 @X0 1 e ]") << r.pcode;
    EXPECT_EQ(var_record(f, "_arr"), "[v _arr `i '_num[3] ~T0 @X0 -> 3 `i e ]") << r.pcode;
    EXPECT_EQ(var_record(f, "_cp"), "[v _cp `*Ci '*C_num ~T0 @X0 1 e ]") << r.pcode;
    EXPECT_EQ(var_record(f, "_a"), "[v _a `i '_num ~T0 @X0 1 r1 ]") << r.pcode;
    EXPECT_EQ(var_record(f, "_b"), "[v _b `*uc '*_uc ~T0 @X0 1 r2 ]") << r.pcode;
    EXPECT_NE(r.pcode.find("[s S1 `i '_num 1 `*uc '*_uc 1 :3 `ui '_num 1 ]"), std::string::npos) << r.pcode;

    parse_in_process(src, {"--lextypes=on"});
    for (const char* name : {"p", "arr", "cp", "sv", "f", "fp", "g"}) {
        SCOPED_TRACE(name);
        Symbol* s = file_symbol(name);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->sy_lextype, nullptr);
        EXPECT_TRUE(lextype_consistent(decl_test_lexer(), s));
    }
    for (const char* name : {"s", "t"}) {
        Symbol* tag = tag_symbol(name);
        ASSERT_NE(tag, nullptr);
        for (Symbol* m = tag->sy_chain; m && m != tag; m = m->sy_chain)
            EXPECT_TRUE(lextype_consistent(decl_test_lexer(), m)) << m->sy_name;
    }
    // a type as written that names another type is found out
    Symbol* p = file_symbol("p");
    Type wrong = *p->sy_lextype;
    wrong.ty_ref = 0;
    const Type* kept = p->sy_lextype;
    p->sy_lextype = &wrong;
    EXPECT_FALSE(lextype_consistent(decl_test_lexer(), p));
    p->sy_lextype = const_cast<Type*>(kept);
}
}  // namespace

namespace {
// Members: "." over a member leaf with the member's index, "->" as "." of
// "*U", nested members one "." per level, and the member errors.
TEST(Lowering, Members) {
    const char* decls =
        "struct in { int z; };\n"
        "struct s { int m; char c[4]; struct in n; } sv, *sp;\n"
        "int a;\n";
    const ExprCase cases[] = {
        {"a = sv.m;", "[e = _a . _sv 0 ]", {}},
        {"a = sp->m;", "[e = _a . *U _sp 0 ]", {}},
        {"a = sv.n.z;", "[e = _a . . _sv 2 0 ]", {}},
        {"a = sp->c[1];", "[e = _a -> *U + &U . *U _sp 1 * -> 1 `x -> # *U &U . *U _sp 1 `x `i ]", {}},
        {"a = a.m;", "[e = _a _a ]", {196}},
    };
    for (const ExprCase& c : cases) {
        SCOPED_TRACE(c.stmt);
        ParqRun r = run_parq(std::string(decls) + "void t(void)\n{\n    " + c.stmt + "\n}\n");
        Lines body = function_records(r, "t");
        EXPECT_NE(std::find(body.begin(), body.end(), c.record), body.end()) << r.pcode;
        EXPECT_EQ(message_numbers(r.err), c.messages) << r.err;
    }
    ParqRun bad = run_parq(std::string(decls) + "void t(void) { a = sv.q; }\n");
    std::vector<int> m = message_numbers(bad.err);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], 255);
}
}  // namespace

namespace {
// The builtins of -RI: __builtin_ittype like sizeof (of a type name or an
// expression), and the two label builtins with their assembler lines.
TEST(Lowering, Builtins) {
    ParqRun r = run_parq(
        "int a;\nvoid t(void)\n{\n    a = __builtin_ittype(int);\n    a = __builtin_ittype a;\n"
        "    a = __builtin_unique_id(\"lab\", 3);\n    __builtin_enum_label(\"en\", 4);\n}\n",
        {"-RI"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(function_records(r, "t"),
              (Lines{"[f ]", "{", "[e = _a -> #T `i `i ]", "[e = _a -> #T _a `i ]", "[; <\" global lab3 ;# \">",
                     "[; <\" lab3: ;# \">", "[e = _a -> 3 `i ]", "[; <\" global en4 ;# \">", "[; <\" en4: ;# \">"}))
        << r.pcode;
    ParqRun bad = run_parq("int a;\nvoid t(void) { a = __builtin_unique_id(3); }\n", {"-RI"});
    std::vector<int> m = message_numbers(bad.err);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], 318);
}
}  // namespace
