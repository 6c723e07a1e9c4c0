// Attributes and sections on small units run through the staged parser:
// the "[t" and "[x" records of the declaration part, the attribute and
// section fields of "[v", the messages, and the fatal errors of -T and of
// attribute arguments. Every output is also read back by the p-code reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "pcode_reader.h"
#include "support.h"

namespace {

// One row is one run: source is parsed with options, and both expected lists are compared whole,
// so an extra, missing or reordered record or message fails the row. why is printed with a failure
// and identifies the row.
struct Case {
    const char* why;
    std::vector<std::string> options;
    const char* source;
    std::vector<std::string> records;  // "[t", "[x" and "[v" lines, in order
    // A number occurs once for each time it is reported; the block-scope section row expects 1431
    // three times. Empty means that no message may appear.
    std::vector<unsigned> messages;
};

// The "[t", "[x" and "[v" lines of a p-code text, in order.
std::vector<std::string> declaration_records(const std::string& pcode) {
    std::vector<std::string> v;
    // Comparing the first two characters drops lines that open another record kind or hold the
    // bracket further in.
    for (const std::string& l : lines_with(pcode, "["))
        if (l.compare(0, 2, "[t") == 0 || l.compare(0, 2, "[x") == 0 || l.compare(0, 2, "[v") == 0) v.push_back(l);
    return v;
}

// Uses EXPECT, so an unreadable text fails the test but lets the remaining rows run. The reader's
// errors are joined into the failure text, since r.ok alone would not say what was wrong.
void expect_readable(const std::string& pcode, const std::string& letters, const char* why) {
    pcode::Options o;
    // A qualifier letter can be defined by an option, such as N by -QN,0,near, so the reader gets
    // the letters from the caller.
    o.qualifier_letters = letters;
    pcode::Result r = pcode::read(pcode, o);
    std::string all;
    for (const std::string& e : r.errors) all += e + "\n";
    EXPECT_TRUE(r.ok) << why << "\n" << all << pcode;
}

// In the expected lines "[t ~" is an attribute's template and "[t T1" the first set of values; ~T1
// in a "[v" line refers to that set and ~T1T2 to two sets. ~T0 and @X0 stand where there is no set
// and no section. A section keeps its number even if another is not written: with sections p and q
// on one object, only X2 q appears. Addresses are decimal, so 0x20 reads @32, and a newline in a
// section name is written as octal 012.
const Case cases[] = {
    {"an integer attribute: its template, then its set",
     {"-Tfoo,i"},
     "int __attribute__((foo(3))) x;\n",
     {"[t ~ __foo__ i ]", "[t T1 __foo__ 3 ]", "[v _x `i ~T1 @X0 1 e ]"},
     {}},
    {"a parameterless attribute used twice: one set for both",
     {"-Tbar"},
     "int a __attribute__((bar));\nint b __attribute__((bar));\n",
     {"[t ~ __bar__ ]", "[t T1 __bar__ ]", "[v _a `i ~T1 @X0 1 e ]", "[v _b `i ~T1 @X0 1 e ]"},
     {}},
    {"an attribute that only adds a qualifier is in the type string",
     {"-QN,0,near", "-Tnr,Qnear"},
     "int __attribute__((nr)) v;\n",
     {"[v _v `Ni ~T0 @X0 1 e ]"},
     {}},
    {"an attribute among the specifiers goes to every declarator",
     {"-Tbar", "-Tfoo,i"},
     "__attribute__((foo(7))) int p, q __attribute__((bar));\n",
     {"[t ~ __foo__ i ]", "[t T1 __foo__ 7 ]", "[t ~ __bar__ ]", "[t T2 __bar__ ]", "[v _p `i ~T1 @X0 1 e ]",
      "[v _q `i ~T1T2 @X0 1 e ]"},
     {}},
    {"named parameters, written with their stored names",
     {"-Tnp,p,size,i,p,tag,.s"},
     "int n __attribute__((np(size = 4, tag = \"hi\")));\n",
     {"[t ~ __np__ p __size__ i p __tag__ . s ]", "[t T1 __np__ __size__ 4 , __tag__ hi , ]", "[v _n `i ~T1 @X0 1 e ]"},
     {}},
    {"identifier and token parameters, and an optional one left out",
     {"-Tref,d,.i", "-Ttk,k"},
     "int y;\nint z __attribute__((ref(y), tk(a (b, c) 2)));\n",
     {"[t ~ __ref__ d . i ]", "[t T1 __ref__ _y ]", "[t ~ __tk__ k ]", "[t T2 __tk__ a ( b , c ) 2 ]",
      "[v _y `i ~T0 @X0 1 e ]", "[v _z `i ~T1T2 @X0 1 e ]"},
     {}},
    {"an unknown attribute is skipped with its nested arguments (it makes no set)",
     {"-Tbar"},
     "int w __attribute__((packed((1), 2), bar));\n",
     {"[t ~ __bar__ ]", "[t T1 __bar__ ]", "[v _w `i ~T1 @X0 1 e ]"},
     {1429}},
    {"sections: one record each, in the declaration part",
     {},
     "__section(\"s1\") int a;\nint b __section(\"s1\");\nstatic int c __section(\"s2\");\nint d;\n"
     "int g(void) { return c; }\n",
     {"[x X1 s1 ]", "[x X2 s2 ]", "[v _a `i ~T0 @X1 1 e ]", "[v _b `i ~T0 @X1 1 e ]", "[v _c `i ~T0 @X2 1 s ]",
      "[v _d `i ~T0 @X0 1 e ]", "[v _g `(i ~T0 @X0 1 ef ]"},
     {}},
    {"a section on a local variable is dropped with 1431",
     {},
     "int f(void) { int l __section(\"s\"); l = 1; return l; }\n",
     {"[v _f `(i ~T0 @X0 1 ef ]", "[v _l `i ~T0 @X0 1 a ]"},
     {1431}},
    {"a section first in a block's declaration begins it, for an automatic and a static local",
     {},
     "int f(void) {\nint a;\n__section(\"s\") int l;\n__section(\"t\") static int s;\nl = a = s = 1;\n"
     "for (__section(\"u\") int i = 0; i < l; i++) ;\nreturn l; }\n",
     {"[v _f `(i ~T0 @X0 1 ef ]", "[v _a `i ~T0 @X0 1 a ]", "[v _l `i ~T0 @X0 1 a ]", "[v F5 `i ~T0 @X0 1 s s ]",
      "[v _i `i ~T0 @X0 1 a ]"},
     {1431, 1431, 1431}},
    {"a second section for a declared object",
     {},
     "extern int e __section(\"p\");\nint e __section(\"q\");\n",
     {"[x X2 q ]", "[v _e `i ~T0 @X2 1 e ]"},
     {1430}},
    {"an invalid section name is reported and still made",
     {},
     "int k __section(\"9x\");\n",
     {"[x X1 9x ]", "[v _k `i ~T0 @X1 1 e ]"},
     {1432}},
    {"a section name that would break its record's line is written escaped",
     {},
     "int k __section(\"a\\nb\");\n",
     {"[x X1 a\\012b ]", "[v _k `i ~T0 @X1 1 e ]"},
     {1432}},
    {"an address attribute places the object",
     {"-Taddress,i"},
     "int q __attribute__((address(0x20)));\n",
     {"[v _q `i ~T0 @X0 1 e@32 ]"},
     {}},
    {"__interrupt on a variable raises 2012 and goes",
     {},
     "int v __interrupt(high_priority);\n",
     {"[v _v `i ~T0 @X0 1 e ]"},
     {2012}},
    {"two interrupt specifiers of one function are merged",
     {"--irq=3,TMR0", "--irq=8,INT0"},
     "void isr(void) __interrupt(high_priority) __interrupt(irq(TMR0, 8)) { }\n",
     {"[t ~ __interrupt . k ]", "[t T1 __interrupt high_priority irq ( 3 8 ) base ( 0 )  ]",
      "[v $root$_isr `(v ~T0 @X0 0 e ]", "[v _isr `(v ~T1 @X0 1 ef ]"},
     {}},
    {"an interrupt function is a root without sources as well",
     {"--ivtbase=8"},
     "void isr(void) __interrupt(low_priority irq(3)) { }\n",
     {"[t ~ __interrupt . k ]", "[t T1 __interrupt low_priority  ]", "[v $root$_isr `(v ~T0 @X0 0 e ]",
      "[v _isr `(v ~T1 @X0 1 ef ]"},
     {2013}},
    {"__interrupt inside an attribute list, with the vector-table base",
     {"--irq=3,TMR0", "--ivtbase=0x100"},
     "void isr(void) __attribute__((__interrupt(irq(3) base(256)))) { }\n",
     {"[t ~ __interrupt . k ]", "[t T1 __interrupt irq ( 3 ) base ( 256 )  ]", "[v $root$_isr `(v ~T0 @X0 0 e ]",
      "[v _isr `(v ~T1 @X0 1 ef ]"},
     {}},
    {"deprecated and unsupported uses are told where they are; unsupported is not written",
     {"-Tdeprecated", "-Tunsupported,s"},
     "int old __attribute__((deprecated));\nint gone __attribute__((unsupported(\"use new\")));\n"
     "int use(void) { return old + gone + old; }\n",
     {"[t ~ __deprecated__ ]", "[t T1 __deprecated__ ]", "[v _old `i ~T1 @X0 1 e ]", "[v _gone `i ~T0 @X0 1 e ]",
      "[v _use `(i ~T0 @X0 1 ef ]"},
     {1385, 1404}},
    {"an unused static function marked unused is not reported",
     {"-Tunused"},
     "static void quiet(void) __attribute__((unused));\nstatic void quiet(void) { }\nstatic void loud(void) { }\n",
     {"[t ~ __unused__ ]", "[t T1 __unused__ ]", "[v _quiet `(v ~T1 @X0 0 sf ]", "[v _quiet `(v ~T1 @X0 1 sf ]",
      "[v _loud `(v ~T0 @X0 1 sf ]"},
     {967}},
    {"a missing \"(\" of an attribute list", {}, "int __attribute__ x;\n", {"[v _x `i ~T0 @X0 1 e ]"}, {317}},
    {"a list item that is no name",
     {"-Tbar"},
     "int __attribute__((bar, 3)) x;\n",
     {"[t ~ __bar__ ]", "[t T1 __bar__ ]", "[v _x `i ~T1 @X0 1 e ]"},
     {1323}},
    {"an unknown qualifier in -T drops the rest of the option",
     {"-Tq,Qnosuch,i"},
     "int __attribute__((q)) x;\n",
     {"[t ~ __q__ ]", "[t T1 __q__ ]", "[v _x `i ~T1 @X0 1 e ]"},
     {1322}},
    {"an attribute where none can stay is reported, not lost unseen",
     {"-Tbar"},
     "int x;\nint f(void) { return (int __attribute__((bar))) x; }\n",
     {"[v _x `i ~T0 @X0 1 e ]", "[v _f `(i ~T0 @X0 1 ef ]"},
     {1316}},
    {"__at places an object and a function",
     {},
     "int x __at(0x20);\nvoid f(void) __at(0x100) { }\n",
     {"[v _x `i ~T0 @X0 1 e@32 ]", "[v _f `(v ~T0 @X0 1 ef@256 ]"},
     {}},
    {"@ in the iar mode: 1441 once per file",
     {"--cmode=iar"},
     "int a @ 0x10;\nint b @ 0x12;\n",
     {"[v _a `i ~T0 @X0 1 e@16 ]", "[v _b `i ~T0 @X0 1 e@18 ]"},
     {1441}},
};

TEST(Attributes, RecordsAndMessages) {
    for (const Case& c : cases) {
        // Each row gets a run of its own, so attribute and section numbers start again at 1.
        StagedRun r = run_staged_parq(c.source, c.options);
        // Both the p-code and standard error are printed on a mismatch, because a message may
        // explain a missing record.
        EXPECT_EQ(declaration_records(r.pcode), c.records) << c.why << "\n" << r.pcode << r.err;
        EXPECT_EQ(numbers_in(r.err), c.messages) << c.why << "\n" << r.err;
        // N is in the list for the row that defines near; its type string is `Ni.
        expect_readable(r.pcode, "CVN", c.why);
    }
}

// The records of the declaration part stand before the body's first marker.
TEST(Attributes, RecordsGoToTheDeclarationPart) {
    // The attribute follows the function in the source, so a writer that emitted records in source
    // order would place "[t T1" after the body and fail here.
    StagedRun r = run_staged_parq("int f(void) { return 0; }\nint x __attribute__((foo(1)));\n", {"-Tfoo,i"});
    size_t t = r.pcode.find("[t T1");
    // The leading newline makes the search match the marker only at the start of a line.
    size_t body = r.pcode.find("\n\"1");
    // Stops when the set was not written at all, since its position would then be npos and the
    // comparison below meaningless.
    ASSERT_NE(t, std::string::npos) << r.pcode;
    EXPECT_LT(t, body) << r.pcode;
}

// Only the last message is checked, so number is the error that ends the run, whatever was
// reported before it.
struct FatalCase {
    const char* why;
    std::vector<std::string> options;
    const char* source;
    unsigned number;
};

// The first rows fail on the -T options themselves, so their source is a plain declaration. Names
// clash in stored form: -Tfoo is kept as __foo__, hence 1320 for -T__foo__. In -Tfoo,p,a,i,i the
// group p,a,i is a named parameter a of type i and the last i a positional one, and the mix gives
// 1321. The later rows fail on use: foo() without its argument gives 1317, an argument of the
// wrong kind 1318, and the letter v 1319. The final source ends inside an open parenthesis.
const FatalCase fatal_cases[] = {
    {"a second -T of one name", {"-Tfoo", "-Tfoo,i"}, "int x;\n", 1320},
    {"the same name in its stored form", {"-Tfoo", "-T__foo__"}, "int x;\n", 1320},
    {"an empty -T", {"-T"}, "int x;\n", 1321},
    {"an unknown type letter", {"-Tfoo,z"}, "int x;\n", 1321},
    {"positional mixed with named", {"-Tfoo,p,a,i,i"}, "int x;\n", 1321},
    {"a named parameter without its type", {"-Tfoo,p,a"}, "int x;\n", 1321},
    {"\"p\" as a type", {"-Tfoo,p,a,p"}, "int x;\n", 1321},
    {"a required argument left out", {"-Tfoo,i"}, "int x __attribute__((foo()));\n", 1317},
    {"a non-constant integer argument", {"-Tfoo,i"}, "int y;\nint x __attribute__((foo(y)));\n", 1318},
    {"a string argument that is a number", {"-Tfoo,s"}, "int x __attribute__((foo(1)));\n", 1318},
    {"an identifier argument that is a number", {"-Tfoo,d"}, "int x __attribute__((foo(1)));\n", 1318},
    {"more arguments than parameters", {"-Tfoo,i"}, "int x __attribute__((foo(1, 2)));\n", 1318},
    {"an unknown named parameter", {"-Tfoo,p,a,i"}, "int x __attribute__((foo(b = 1)));\n", 1318},
    {"a parameter type that cannot be used", {"-Tfoo,v"}, "int x __attribute__((foo(1)));\n", 1319},
    {"a word the interrupt specifier cannot place", {}, "void f(void) __interrupt(sideways);\n", 1318},
    {"the end of the file inside skipped arguments", {}, "int x __attribute__((nosuch((1)", 300},
};

TEST(Attributes, FatalErrors) {
    for (const FatalCase& c : fatal_cases) {
        StagedRun r = run_staged_parq(c.source, c.options);
        // A fatal error must also reach the exit status, so a run that prints the number and still
        // succeeds fails.
        EXPECT_EQ(r.status, 1) << c.why << "\n" << r.err;
        std::vector<unsigned> n = numbers_in(r.err);
        // back() on an empty vector is undefined, so a run without messages has to stop the test
        // here; the rows after it are then not tried.
        ASSERT_FALSE(n.empty()) << c.why << "\n" << r.err;
        EXPECT_EQ(n.back(), c.number) << c.why << "\n" << r.err;
    }
}

}  // namespace
