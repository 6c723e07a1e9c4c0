// Pragmas of the function-list table, the fastcall16 mode, the tovan modes
// and the iar mode, on small units run through the staged parser: the "[p"
// and "[v" records they lead to and their messages. The pragmas of every
// mode are also checked in tests/e2e/parq/pragmas.sh.
#include <gtest/gtest.h>

#include <cstring>

#include "cmode.h"
#include "emit.h"
#include "main.h"
#include "lex.h"
#include "pcode_reader.h"
#include "pragma.h"
#include "program.h"
#include "qualif.h"
#include "support.h"
#include "sym.h"
#include "type.h"

namespace {

// One row of the table: `source` is run with `options`, and the results are held against the other
// members. The two record and message lists are compared whole, so an extra, missing or reordered
// entry fails the row, and an empty list states that there are none.
struct Case {
    const char* why;
    std::vector<std::string> options;
    const char* source;
    std::vector<std::string> records;  // the "[p" and "[v" lines, in order
    std::vector<unsigned> messages;    // numbered messages, in order
    // Searched for as substrings, in no particular order; an empty list here checks nothing,
    // unlike the two above. It serves diagnostics whose text carries no number that numbers_in
    // would pick up.
    std::vector<std::string> lines;    // texts the diagnostics must hold
};

std::vector<std::string> pragma_and_symbol_records(const std::string& pcode) {
    std::vector<std::string> v;
    for (const std::string& l : lines_with(pcode, "["))
        if (l.compare(0, 2, "[p") == 0 || l.compare(0, 2, "[v") == 0) v.push_back(l);
    return v;
}

// Each word ties a letter to a qualifier name, and that letter is what the symbol records show in
// front of the type. In "`FF3" the first F is the letter of __fastcall16 and "F3" names the link;
// inline gives "`nF3" in the same way.
const std::vector<std::string> fast = {"-QI,0,interrupt", "-QF,0,__fastcall16", "-QP,0,__ioport", "-Qn,0,inline"};

// Takes its first list by value, so the shared `fast` is extended in a copy and stays as it is for
// the other runs.
std::vector<std::string> with(std::vector<std::string> v, const std::vector<std::string>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

const Case cases[] = {
    {"interrupt_handler on a function declared already: a link with interrupt, the address and ABSADDR",
     fast,
     "void early(void);\n#pragma interrupt_handler early 0x10\nvoid early(void) { }\n",
     {"[v $root$_early `(v ~T0 @X0 0 e ]", "[v F3 `(v ~T0 @X0 1 tf ]", "[v _early `IF3 ~T0 @X0 1 ef@16 ]"},
     {},
     {}},
    {"interrupt_handler without a number: the qualifier and no address",
     fast,
     "#pragma interrupt_handler h\nvoid h(void) { }\n",
     {"[v $root$_h `(v ~T0 @X0 0 e ]", "[v F3 `(v ~T0 @X0 1 tf ]", "[v _h `IF3 ~T0 @X0 1 ef ]"},
     {},
     {}},
    {"fastcall16 and ioport; the words are not pragmas of their own there",
     fast,
     "#pragma FASTCALL16 fc\nint fc(int a) { return a; }\n#pragma ioport port 0x20\nint port;\n",
     {"[v F3 `(i ~T0 @X0 1 tf1`i ]", "[v _fc `FF3 ~T0 @X0 1 ef1`i ]", "[v _a `i ~T0 @X0 1 r1 ]",
      "[v _port `Pi ~T0 @X0 1 e@32 ]"},
     {},
     {}},
    {"abs_address places the objects that follow, each behind the one before, until end_abs_address; "
     "a function (its size unknown here) and a typedef stay where they are",
     fast,
     "#pragma abs_address:0x300\nint p1;\ntypedef long L;\nL p2;\nchar s[3];\nint f(void);\nint p3;\n"
     "#pragma end_abs_address\nint p4;\n#pragma abs_address 16\nint p5;\n",
     {"[v _p1 `i ~T0 @X0 1 e@768 ]", "[v _p2 `l ~T0 @X0 1 e@770 ]", "[v _s `c ~T0 @X0 -> 3 `i e@774 ]",
      "[v _p3 `i ~T0 @X0 1 e@777 ]", "[v _p4 `i ~T0 @X0 1 e ]", "[v _p5 `i ~T0 @X0 1 e@16 ]"},
     {},
     {}},
    {"abs_address needs its number", fast, "#pragma abs_address\n#pragma abs_address 0x1g\nint x;\n",
     {"[v _x `i ~T0 @X0 1 e ]"}, {1377, 1378}, {}},
    {"without __fastcall16 the fastcall16 words are unknown",
     {"-QI,0,interrupt"},
     "#pragma interrupt_handler h 3\nvoid h(void) { }\n",
     {"[v _h `(v ~T0 @X0 1 ef ]"},
     {335},
     {}},
    {"inline marks a function declared later",
     {"-Qn,0,inline"},
     "#pragma inline fn\nstatic void fn(void) { }\nvoid g(void) { fn(); }\n",
     {"[v F3 `(v ~T0 @X0 1 tf ]", "[v _fn `nF3 ~T0 @X0 1 sf ]", "[v _g `(v ~T0 @X0 1 ef ]"},
     {},
     {}},
    {"inline without a name", {}, "#pragma inline\nint x;\n", {"[v _x `i ~T0 @X0 1 e ]"}, {218}, {}},
    {"the first pragma naming a function decides its marks",
     {"--cmode=tovan", "-QI,0,interrupt", "-Qn,0,inline"},
     "#pragma interrupt isr\n#pragma inline isr\nvoid isr(void) { }\n",
     {"[p I 1 isr () () () () () ]", "[v $root$_isr `(v ~T0 @X0 0 e ]", "[v F3 `(v ~T0 @X0 1 tf ]",
      "[v _isr `IF3 ~T0 @X0 1 ef ]"},
     {},
     {}},
    {"interruptlow: the low priority and the lists of the record",
     {"--cmode=tovane", "-QI,0,interrupt", "-QL,0,low_priority"},
     "#pragma interruptlow lisr tmp save = PRODL, section(\".tmpdata\") nosave = WREG, section(\"MATH_DATA\")\n"
     "void lisr(void) { }\n",
     {"[p I 0 lisr (tmp) (PRODL) (tmpdata) (WREG) (MATH_DATA) ]", "[v $root$_lisr `(v ~T0 @X0 0 e ]",
      "[v F3 `(v ~T0 @X0 1 tf ]", "[v _lisr `ILF3 ~T0 @X0 1 ef ]"},
     {},
     {}},
    {"section pragmas: the RAM and ROM kinds, names and addresses",
     {"--cmode=tovan"},
     "#pragma udata access mydata\n#pragma idata overlay d2 = 0x100\n#pragma romdata\n#pragma code c1=010\n",
     {"[p S u 0 1 mydata ]", "[p S i 1 0 d2 @ 256 ]", "[p S r 0 0  ]", "[p S c 0 0 c1 @ 8 ]"},
     {},
     {}},
    {"section pragma errors",
     {"--cmode=tovan"},
     "#pragma romdata access\n#pragma udata 9bad\n#pragma code = 1\n#pragma idata x = y\n#pragma udata a b\n"
     "#pragma code a+b\n",
     {"[p S r 0 0  ]", "[p S i 0 0 x ]"},
     {},
     {"access attribute can't be used with a ROM section", "section name in pragma (9bad) not valid",
      "Syntax error in section pragma", "lexical error in pragma"}},
    {"interrupt pragma errors",
     {"--cmode=tovan"},
     "#pragma interrupt\n#pragma interrupt f a b\n#pragma interrupt g nosave = WREG\n#pragma interrupt h save PROD\n"
     "#pragma interrupt i , x\n",
     {"[p I 1 f () () () () () ]"},
     {},
     {"Syntax error in interrupt pragma", "Redfined interrupt temp section", "Invalid nosave location"}},
    {"ignored tovan pragmas and unknown ones",
     {"--cmode=tovan"},
     "#pragma varlocate 1 x\n#pragma tmpdata\n#pragma sideways\nint x;\n",
     {"[v _x `i ~T0 @X0 1 e ]"},
     {1403, 1403, 335},
     {}},
    {"the iar mode: printf_args, inline, message and the ignored pragmas",
     {"--cmode=iar", "-Qn,0,inline"},
     "#pragma inline=forced\nvoid il(void);\n#pragma message(\"hello there\")\n#pragma message\n#pragma pack(1)\n"
     "#pragma location=0x10\n#pragma diag_suppress=Pe001\n#pragma weird\nvoid u(void) { il(); }\n",
     {"[v F3 `(v ~T0 @X0 1 tf ]", "[v _il `nF3 ~T0 @X0 0 ef ]", "[v _u `(v ~T0 @X0 1 ef ]"},
     {1438, 1378, 1403, 1403, 1403, 335},
     {"message: hello there", "pragma \"pack\" ignored"}},
};

TEST(Pragmas, ModesAndFunctionMarks) {
    for (const Case& c : cases) {
        StagedRun r = run_staged_parq(c.source, c.options);
        EXPECT_EQ(pragma_and_symbol_records(r.pcode), c.records) << c.why << "\n" << r.pcode << r.err;
        EXPECT_EQ(numbers_in(r.err), c.messages) << c.why << "\n" << r.err;
        for (const std::string& l : c.lines) EXPECT_NE(r.err.find(l), std::string::npos) << c.why << ": " << l;
        pcode::Options o;
        // The reader has to be told the qualifier letters the records may use. A row that
        // introduces a new -Q letter needs it added here as well, or its types will not be known
        // to the reader.
        o.qualifier_letters = "CVIFPnL";
        // Reads the whole p-code, so the records that the filter above leaves out must be well
        // formed too.
        EXPECT_TRUE(pcode::read(r.pcode, o).ok) << c.why << "\n" << r.pcode;
    }
}

// Every conversion node ("->" operand type) in an expression tree.
void collect_conversions(const pcode::Expr& e, std::vector<const pcode::Expr*>& out) {
    // The node is noted before its children are visited, so an outer conversion comes before the
    // ones nested in it. The pointers lead into the caller's tree and hold only as long as that
    // tree does.
    if (e.op == "->") out.push_back(&e);
    for (const pcode::Expr& k : e.kids) collect_conversions(k, out);
}

// A function behind a qualified link level (fastcall16 by pragma, reentrant
// and interrupt after the declarator) returns its own type: neither its
// return statement nor a call of it converts to the link's qualifier.
TEST(Pragmas, QualifiedFunctionsReturnTheirOwnType) {
    // Each unit has the same shape: fc returns its int parameter and g returns fc(1) + 2. Only the
    // way the qualifier gets onto fc differs, so the same checks fit all four.
    const struct {
        const char* why;
        const char* source;
    } units[] = {
        {"fastcall16", "#pragma fastcall16 fc\nint fc(int a) { return a; }\nint g(void) { return fc(1) + 2; }\n"},
        {"reentrant", "int fc(int a) reentrant { return a; }\nint g(void) { return fc(1) + 2; }\n"},
        {"interrupt", "int fc(int a) interrupt 2 { return a; }\nint g(void) { return fc(1) + 2; }\n"},
        {"reentrant and fastcall16 on one link",
         "#pragma fastcall16 fc\nint fc(int a);\nint fc(int a) reentrant { return a; }\n"
         "int g(void) { return fc(1) + 2; }\n"},
    };
    // The letters of `fast` plus R, which the extra -QR word below brings in.
    pcode::Options o;
    o.qualifier_letters = "CVIFPnLR";
    for (const auto& u : units) {
        // All units get the full set of qualifiers, including those a unit does not use, so the
        // option list is never the difference between two results.
        StagedRun r = run_staged_parq(u.source, with(fast, {"-QR,0,reentrant"}));
        pcode::Result p = pcode::read(r.pcode, o);
        // Stops the test here, since walking the records of a failed read would tell nothing.
        ASSERT_TRUE(p.ok) << u.why << "\n" << r.pcode;
        // Holds pointers into `p`, which is declared in the same turn of the loop and so outlives
        // them.
        std::vector<const pcode::Expr*> conversions;
        int returns = 0;
        for (const pcode::Record& rec : p.file.records)
            for (const pcode::Expr& e : rec.exprs) {
                collect_conversions(e, conversions);
                // A return statement is an "e" record whose outermost operator is a closing
                // parenthesis. Only the top of each expression is tested here, while
                // collect_conversions goes down the whole tree.
                if (rec.kind == "e" && e.op == ")") {
                    // The single child is the returned value; both functions return one.
                    ASSERT_EQ(e.kids.size(), 1u) << u.why;
                    returns++;
                }
            }
        // One return from fc and one from g. Without this count the loop below would also pass on
        // p-code that held no function bodies, because an empty list of conversions satisfies it.
        EXPECT_EQ(returns, 2) << u.why << "\n" << r.pcode;
        for (const pcode::Expr* c : conversions) {
            // A conversion node keeps its operand as the first child and the target type as the
            // last, whose text begins with a backquote.
            const std::string& to = c->kids.back().op;
            // The character after the backquote is the first qualifier or type letter: "`i" gives
            // i and passes, "`FF3" gives F and fails. The length test must come first, because
            // strchr also finds the terminating zero and a one-character name would count as a
            // match.
            EXPECT_TRUE(to.size() < 2 || !strchr("FRI", to[1])) << u.why << ": a conversion to " << to;
            // An opening parenthesis as operator is a call, so this catches a conversion put
            // directly around fc(1), whatever its target type.
            EXPECT_NE(c->kids.front().op, "(") << u.why << ": the call's value converted to " << to;
        }
        // The return in fc must name the parameter bare, with no conversion node between the
        // return and _a.
        EXPECT_NE(r.pcode.find("[e ) _a ]"), std::string::npos) << u.why << "\n" << r.pcode;
    }
}

// The section record follows a full marker even when the last marker of
// the declaration part named the same file.
TEST(Pragmas, SectionRecordsFollowFullMarkers) {
    StagedRun r = run_staged_parq("#pragma udata a\n#pragma udata b\n", {"--cmode=tovan"});
    EXPECT_NE(r.pcode.find("\"1 "), std::string::npos) << r.pcode;
    EXPECT_NE(r.pcode.find("\"2 "), std::string::npos) << r.pcode;
}

}  // namespace

namespace {

// Parses the declarations of a unit in this process, with every stream in
// memory; the end-of-unit checks are left out so the symbols stay.
void parse_here(const std::string& source) {
    // Options have to come before parq_test_finish_options, which settles what depends on all of
    // them. A test that needs words of its own gives them before it calls parse_here.
    parq_test_option("-Z1,2,2,4,8,2,4,8,1");
    parq_test_finish_options();
    // The writer gets its three outputs before the lexer starts, since parsing a declaration may
    // already write to them. The tests that use this look at the symbols and not at the text.
    parq_test_lexer().writer->out = parq_test_stream();
    parq_test_lexer().writer->body = parq_test_stream();
    parq_test_lexer().writer->strings = parq_test_stream();
    parq_test_lex(source);
    // A token is read only to see whether the unit has ended.
    for (int t = next_token(parq_test_lexer()); t != T_EOF; t = next_token(parq_test_lexer())) {
        // Hands the token back, so that the declaration parser starts with it; otherwise each
        // declaration would lose its first word.
        parq_test_lexer().pending = t;
        parse_external_declaration(parq_test_lexer());
    }
}

// "__printf_args" of the iar mode waits for the next function, and only
// one function takes it.
TEST(Pragmas, IarPrintfArgsGoToTheNextFunction) {
    parq_test_reset();
    // Must follow the reset, which puts the mode back to "obc".
    cmode_set("iar");
    parse_here("#pragma __printf_args\nint n;\nint pf(const char *f, ...);\nint other(const char *f, ...);\n");
    EXPECT_TRUE(find_symbol(parq_test_lexer(), "pf")->sy_flags & PFCHECK);
    EXPECT_FALSE(find_symbol(parq_test_lexer(), "other")->sy_flags & PFCHECK);
    EXPECT_FALSE(find_symbol(parq_test_lexer(), "n")->sy_flags & PFCHECK);
    // The mode is process-wide, so it goes back to the one parq_test_reset chooses. The EXPECT
    // checks above do not leave the test early, so this line is reached even when they fail.
    cmode_set("obc");
}

// A function already behind a link level of its own (a function-list mark
// given when it was declared) still takes the waiting settings, and they
// do not wait on for the function after it.
TEST(Pragmas, IarSettingsGoToAFunctionMarkedAlready) {
    parq_test_reset();
    cmode_set("iar");
    // Given after the reset, which starts the settings and qualifiers afresh, and before
    // parse_here finishes the options.
    parq_test_option("-QF,0,__fastcall16");
    parq_test_option("-Qn,0,inline");
    parse_here("#pragma fastcall16 fc\n#pragma __printf_args\n#pragma inline\nint fc(const char *f, ...);\n"
               "int other(const char *f, ...);\n");
    Symbol* fc = find_symbol(parq_test_lexer(), "fc");
    EXPECT_TRUE(fc->sy_flags & PFCHECK);
    // The outermost level of the type must be the link, as that is where the function's qualifiers
    // are kept.
    EXPECT_EQ(fc->sy_type.ty_basic, (uint32_t)TLINK);
    // An exact comparison of the mask: the mark from the function list and the waiting inline must
    // be joined on one link level, with no further bit set and neither replacing the other.
    EXPECT_EQ(fc->sy_type.ty_qualif, qualifier_mask(parq_test_lexer(), "__fastcall16") | qualifier_mask(parq_test_lexer(), "inline"));
    Symbol* other = find_symbol(parq_test_lexer(), "other");
    EXPECT_FALSE(other->sy_flags & PFCHECK);
    // A plain function type at the outermost level shows that no link was built for this function.
    EXPECT_EQ(other->sy_type.ty_modif, (uint32_t)MFUNC) << "the inline setting waited for the next function";
    cmode_set("obc");
}

// A pending absolute address goes to the next declaration only; a running
// one places each object behind the one before.
TEST(Pragmas, PendingAddressesGoToTheNextDeclarations) {
    parq_test_reset();
    pragma_set_pending_address(parq_test_lexer(), 0x40);
    pragma_start_placement(parq_test_lexer(), 0x100);
    parse_here("typedef int t;\nint a;\nlong b;\nint c;\n");
    Symbol* a = find_symbol(parq_test_lexer(), "a");
    EXPECT_TRUE(a->sy_flags & ABSADDR);
    EXPECT_EQ(a->sy_address, 0x100u) << "the pending address was taken by the typedef";
    // The sizes come from tysize and not from fixed numbers, so the expected addresses follow the
    // size option parse_here gives. With 0x100 as start, b lies one int further on and c one int
    // and one long.
    EXPECT_EQ(find_symbol(parq_test_lexer(), "b")->sy_address, 0x100u + tysize(parq_test_lexer(), TINT));
    EXPECT_EQ(find_symbol(parq_test_lexer(), "c")->sy_address, 0x100u + tysize(parq_test_lexer(), TINT) + tysize(parq_test_lexer(), TLONG));
    Symbol* t = find_symbol(parq_test_lexer(), "t");
    EXPECT_TRUE(t->sy_flags & ABSADDR);
    EXPECT_EQ(t->sy_address, 0x40u) << "the typedef takes the pending address, and no running one";
    // The source has no end_abs_address, so the placement is still running here and is cleared
    // before other declarations are parsed.
    pragma_reset(parq_test_lexer());
}

}  // namespace
