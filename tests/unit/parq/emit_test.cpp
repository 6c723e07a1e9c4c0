// The p-code writer: line markers with their caches (32-bit lines), --shroud
// and --lib, type strings, the prefix form of expressions, symbol records
// with the stream choice, assembler lines and label definitions. The
// records written are read back with the p-code checker.
#include <gtest/gtest.h>

#include <string>

#include "alert.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "qualif.h"
#include "settings.h"
#include "strcache.h"
#include "support.h"
#include "sym.h"

namespace {

class Emit : public ::testing::Test {
protected:
    // The reset comes first and the new streams are attached after it. The line number is set
    // last, once parq_test_lex has its text; the "5 t.c markers in the expected texts come from
    // these two lines.
    void SetUp() override {
        parq_test_reset();
        out = parq_test_stream();
        body = parq_test_stream();
        parq_test_lexer().writer->out = out;
        parq_test_lexer().writer->body = body;
        parq_test_lex("", "t.c");
        parq_test_lexer().line = 5;
    }
    // The fixture owns both streams and the writer only borrows the pointers, so no test may emit
    // after this point until the next SetUp attaches new ones.
    void TearDown() override {
        fclose(out);
        fclose(body);
    }
    std::string out_text() { return parq_test_text(out); }
    std::string body_text() { return parq_test_text(body); }
    FILE* out;
    FILE* body;
};

// The value-initialised Type leaves modifier, link, dimension and parameters empty, so callers set
// just what their case needs. ref is not a plain count of pointer levels: in the table below 1
// prints one star and 3 prints two.
Type basic(uint32_t code, uint16_t ref = 0, uint64_t qual = 0) {
    Type t{};
    t.ty_basic = code;
    t.ty_ref = ref;
    t.ty_qualif = qual;
    return t;
}

// A type that stands for the type of another symbol. Its own qualifiers are printed before the
// linked type: const on a link to char * gives C*c, while const on the char itself gives *Cc.
Type link(Symbol* s, uint16_t ref = 0, uint64_t qual = 0) {
    Type t = basic(TLINK, ref, qual);
    t.ty_link = s;
    return t;
}

// The body stream gets "12 a.c, then "14 alone, then "14 b.h because the file changed although the
// line did not. Cut to 16 bits, 65550 would become 14 again, match the cached position and write
// nothing.
TEST_F(Emit, LineMarkersAndTheirCaches) {
    emit_line_marker(parq_test_lexer(), "a.c", 12, body);
    emit_line_marker(parq_test_lexer(), "a.c", 12, body);     // same position: nothing
    emit_line_marker(parq_test_lexer(), "a.c", 14, body);     // same file: the line alone
    emit_line_marker(parq_test_lexer(), "a.c", 14, out);      // the other stream has its own cache
    emit_line_marker(parq_test_lexer(), "b.h", 14, body);     // another file: named
    emit_line_marker(parq_test_lexer(), "b.h", 65536 + 14, body);  // lines are not cut to 16 bits
    emit_line_marker(parq_test_lexer(), "b.h", 65536 + 14, body);
    // A null file name writes nothing and leaves the cache alone, which is why last_body_line is
    // still 65550 and not 3.
    emit_line_marker(parq_test_lexer(), nullptr, 3, body);
    EXPECT_EQ(body_text(), "\"12 a.c\n\"14\n\"14 b.h\n\"65550\n");
    EXPECT_EQ(out_text(), "\"14 a.c\n");
    EXPECT_EQ(parq_test_lexer().writer->last_body_line, 65550u);
}

TEST_F(Emit, ShroudWritesBodyMarkersOnLineOne) {
    parq_test_settings().shroud = true;
    emit_line_marker(parq_test_lexer(), "a.c", 12, out);
    emit_line_marker(parq_test_lexer(), "a.c", 12, body);
    emit_line_marker(parq_test_lexer(), "a.c", 30, body);
    emit_line_marker(parq_test_lexer(), "b.c", 31, body);
    EXPECT_EQ(out_text(), "");
    EXPECT_EQ(body_text(), "\"1 a.c\n\"1 b.c\n");
}

// Library markers start with two quotes. The absolute path still gets its marker, but it also
// raises a message that counts as a failure, so the run is marked failed while the output is
// complete.
TEST_F(Emit, LibModeMarkers) {
    parq_test_settings().lib = true;
    emit_line_marker(parq_test_lexer(), "rel/x.c", 5, body);
    emit_line_marker(parq_test_lexer(), "/nowhere/y.c", 6, body);
    EXPECT_EQ(body_text(), "\"\"5 rel/x.c\n\"\"6 /nowhere/y.c\n");
    // The message is searched for as part of a line, so the position or number printed around it
    // does not matter here.
    bool found = false;
    for (const std::string& l : parq_test_lines())
        found |= l.find("LIB BUILD: absolute path (/nowhere/y.c) is not in the compiler installation") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_TRUE(alert_failed());
}

TEST_F(Emit, TypeStrings) {
    // Both qualifiers must be defined before qualifier_mask can look up their bits. near prints
    // its option letter n, while hidden, defined with h0, leaves no trace in the type string.
    qualif_option(parq_test_lexer(), "n,0,near");
    qualif_option(parq_test_lexer(), "h0,0,hidden");
    uint64_t near = qualifier_mask(parq_test_lexer(), "near"), hidden = qualifier_mask(parq_test_lexer(), "hidden");
    Symbol* ptr_char = new_fake_symbol(parq_test_lexer());
    ptr_char->sy_type = basic(TCHAR, 1);
    Symbol* fn = new_fake_symbol(parq_test_lexer());
    fn->sy_type = basic(TINT);
    fn->sy_type.ty_modif = MFUNC;
    // PROTO decides how a pointer to function prints: with it the type is named by the symbol's
    // number, *F and the number, and without it the function type is written out, as *(v for
    // plain_fn.
    fn->sy_flags |= PROTO;
    Symbol* plain_fn = new_fake_symbol(parq_test_lexer());
    plain_fn->sy_type = basic(TVOID);
    plain_fn->sy_type.ty_modif = MFUNC;
    Symbol* tag = new_symbol(parq_test_lexer(), "s");
    tag->sy_tagnum = 3;
    Symbol* etag = new_symbol(parq_test_lexer(), "e");
    Symbol* etag0 = new_fake_symbol(parq_test_lexer());
    // An enum tag with number 0 prints a bare E with no number after it.
    etag0->sy_number = 0;
    Type st = basic(TSTRUCT, 1);
    st.ty_tag = tag;
    Type en = basic(TENUM);
    en.ty_link = etag;
    Type en0 = basic(TENUM);
    en0.ty_link = etag0;
    Type fint = basic(TINT);
    fint.ty_modif = MFUNC;
    Type arr = basic(TINT);
    arr.ty_modif = MARRAY;
    arr.ty_dim = 10;
    // Adding 1 to a basic code selects its unsigned form, printed with a u in front: TCHAR + 1 is
    // uc and TINDEX + 1 is ux. Const (1) prints C and volatile (2) prints V, ahead of option
    // letters such as n.
    struct Case {
        Type type;
        std::string want;
    } cases[] = {
        {basic(TCHAR + 1, 1), "*uc"},
        {basic(TCHAR, 1, 1), "*Cc"},
        {link(ptr_char, 0, 1), "C*c"},
        {fint, "(i"},
        {link(fn, 1), "*F" + std::to_string(fn->sy_number)},
        {link(plain_fn, 1), "*(v"},
        {basic(TINDEX + 1), "ux"},
        {basic(TSHLONG), "m"},
        {basic(TLLONG + 1, 3), "**uo"},
        {basic(TDOUBLE), "d"},
        {basic(TFLOAT), "f"},
        {basic(TBIT), "b"},
        {basic(T_BOOL), "a"},
        {basic(TELLIPSIS), "..."},
        {st, "*S3"},
        {en, "E" + std::to_string(etag->sy_number)},
        {en0, "E"},
        {basic(TINT, 0, near | 2), "Vni"},
        {basic(TINT, 0, hidden | 1), "Ci"},
        {arr, "i"},
    };
    // With the three flags off an array prints as its element type alone, so arr gives i and its
    // dimension is lost; the two calls after the loop turn flags on to get i[10].
    for (const Case& c : cases) EXPECT_EQ(type_string(parq_test_lexer(), c.type, false, false, false), c.want) << c.want;
    EXPECT_STREQ(type_string(parq_test_lexer(), arr, true, false, true), "i[10]");
    EXPECT_STREQ(type_string(parq_test_lexer(), link(fn, 1), true, false, true), cache_sprintf("*F%u", fn->sy_number));
}

// The symbol's type is copied into the node, so a symbol must have its final type before the first
// ident call for it.
TreeNode* ident(Symbol* s) {
    TreeNode* n = new_tree_node(OP_IDENT);
    n->tn_sym = s;
    n->tn_type = s->sy_type;
    return n;
}

// An int constant prints with a conversion to its type, as -> 1 `i. Type TVOID gives the bare
// number instead, which the jump below uses for its label.
TreeNode* iconst(int64_t v, uint32_t type = TINT) {
    TreeNode* n = new_tree_node(OP_ICONST);
    n->tn_value = v;
    n->tn_type = basic(type);
    return n;
}

// The node itself gets no type, and r stays null for an operator with one operand, such as
// OP_JUMP.
TreeNode* node(uint32_t op, TreeNode* l, TreeNode* r = nullptr) {
    TreeNode* n = new_tree_node(op);
    n->tn_left = l;
    n->tn_right = r;
    return n;
}

// Writes one statement of each kind, compares the prefix text and then lets the checker read the
// whole unit, so a record that looks right but breaks the grammar or lacks a declaration can still
// fail.
TEST_F(Emit, ExpressionStatementsReadBack) {
    Symbol* x = lookup_symbol(parq_test_lexer(), "x");
    x->sy_sclass = SEXTERN;
    x->sy_declared = 1;
    x->sy_type = basic(TINT);
    Symbol* f = lookup_symbol(parq_test_lexer(), "f");
    f->sy_sclass = SEXTERN;
    f->sy_declared = 1;
    f->sy_type = basic(TINT);
    f->sy_type.ty_modif = MFUNC;
    // The test owns the parameter array and deletes it after the last use of f. The two entries
    // appear at the end of f's declaration as 2`i`*c.
    ParamList pl{2, new Type[2]{basic(TINT), basic(TCHAR, 1)}, nullptr, nullptr};
    f->sy_type.ty_params = &pl;
    f->sy_flags |= PROTO;
    Symbol* colour = new_symbol(parq_test_lexer(), "colour");
    Symbol* red = new_symbol(parq_test_lexer(), "red");
    // The member list is a ring: colour leads to red and red back to colour, which ends the walk.
    // A use of red prints its index 2, not its value 5; the value goes into the enum's own record.
    colour->sy_chain = red;
    red->sy_sclass = EMEM;
    red->sy_owner = colour;
    red->sy_index = 2;
    red->sy_value = 5;
    red->sy_chain = colour;
    colour->sy_sclass = ETAG;

    TreeNode* str = new_tree_node(OP_STRING);
    str->tn_strnum = 4;
    str->tn_type = basic(TCHAR, 1, 1);
    TreeNode* fl = new_tree_node(OP_FCONST);
    fl->tn_text = strdup("1.5e3");
    fl->tn_type = basic(TDOUBLE);
    TreeNode* ff = new_tree_node(OP_FCONST);
    ff->tn_text = strdup("2.5");
    ff->tn_type = basic(TFLOAT);

    // The conversion to void leaves no text, so the second statement prints as a plain =+. The 2
    // after ( is the same with two arguments and with none, so it does not count the arguments
    // passed. The null entry stands for an empty statement and prints as 1.
    TreeNode* stmts[] = {
        node(OP_ASSIGN, ident(x), iconst(1)),
        node(OP_CONV, node(OP_ASADD, ident(x), iconst(1)), new_type_leaf(basic(TVOID))),
        node(OP_CALL, ident(f), node(OP_COMMA, iconst(2), str)),
        node(OP_CALL, ident(f), new_tree_node(OP_NOARGS)),
        node(OP_ASSIGN, ident(x), ident(red)),
        node(OP_ASSIGN, ident(x), node(OP_ADD, fl, ff)),
        node(OP_JUMP, iconst(9, TVOID)),
        nullptr,
    };
    for (TreeNode* s : stmts) emit_expr_statement(parq_test_lexer(), s, body);
    // Defines label 9, the target of the OP_JUMP statement above.
    emit_label(parq_test_lexer(), 9);
    std::string b = body_text();
    EXPECT_EQ(b,
              "\"5 t.c\n"
              "[e = _x -> 1 `i ]\n"
              "[e =+ _x -> 1 `i ]\n"
              "[e ( _f (2 , -> 2 `i :s 4C ]\n"
              "[e ( _f (2 .. ]\n"
              "[e = _x . `E" + std::to_string(colour->sy_number) + " 2 ]\n"
              "[e = _x + .1.5e3 -> .2.5 `f ]\n"
              "[e $U 9  ]\n"
              "[e 1 ]\n"
              "[e :U 9 ]\n");
    // the declarations went to the declaration part, before any use
    std::string o = out_text();
    EXPECT_NE(o.find("[v _x `i ~T0 @X0 0 e ]"), std::string::npos) << o;
    EXPECT_NE(o.find("[v _f `(i ~T0 @X0 0 ef2`i`*c ]"), std::string::npos) << o;
    EXPECT_NE(o.find("[c E" + std::to_string(colour->sy_number) + " 5 .. ]"), std::string::npos) << o;
    EXPECT_TRUE(string_is_referenced(parq_test_lexer(), 4));
    // The declarations are placed before the body so that names are known when used. The [a 4C 0 ]
    // record is added by hand because these calls refer to string 4 but do not write its data.
    std::string file = "Version 3.2 OMBREL Software Intermediate Code\n" + o + b + "[a 4C 0 ]\n";
    pcode::Result r = pcode::read(file);
    for (const std::string& e : r.errors) ADD_FAILURE() << e << "\n" << file;
    for (TreeNode* s : stmts) free_tree(s);
    delete[] pl.types;
}

// Defined symbols go to the stream passed in, undefined ones to the out stream whatever the
// argument is. Calls for def, main and temp therefore fill the body, and the one for ext does not.
TEST_F(Emit, SymbolRecordsAndStreamChoice) {
    Symbol* ext = lookup_symbol(parq_test_lexer(), "ext");
    ext->sy_sclass = SEXTERN;
    ext->sy_declared = 1;
    ext->sy_type = basic(TLONG + 1);
    Symbol* def = lookup_symbol(parq_test_lexer(), "def");
    def->sy_sclass = SSTATIC;
    def->sy_flags |= DEFINED;
    def->sy_type = basic(TCHAR);
    def->sy_type.ty_modif = MARRAY;
    // The dimension is an expression tree, printed as -> 4 `ux. The test owns it and frees it
    // after the last emit.
    def->sy_type.ty_dimexpr = iconst(4, TINDEX + 1);
    Symbol* main_fn = lookup_symbol(parq_test_lexer(), "main");
    main_fn->sy_sclass = SEXTERN;
    main_fn->sy_flags |= DEFINED | PROTO;
    main_fn->sy_type = basic(TVOID);
    main_fn->sy_type.ty_modif = MFUNC;
    Symbol* undecl_lean = lookup_symbol(parq_test_lexer(), "lean");
    undecl_lean->sy_sclass = SEXTERN;
    undecl_lean->sy_declared = 1;
    undecl_lean->sy_type = basic(TINT);
    Symbol* temp = new_fake_symbol(parq_test_lexer());
    temp->sy_sclass = STYPEDEF;
    temp->sy_type = basic(TINT, 1);

    emit_variable(parq_test_lexer(), ext, body);        // not defined: to the output stream
    // The repeated call adds nothing: the expected out text holds a single _ext record.
    emit_variable(parq_test_lexer(), ext, body);        // once
    emit_variable(parq_test_lexer(), def, body);        // defined: the given stream
    // A defined main yields two records, an extra $root$_main ahead of its own.
    emit_variable(parq_test_lexer(), main_fn, body);
    emit_variable(parq_test_lexer(), undecl_lean, nullptr);  // lean mode: nothing
    emit_variable(parq_test_lexer(), temp, body);
    std::string o = out_text(), b = body_text();
    // symbols made at line 5 of t.c carry that position
    EXPECT_EQ(o, "\"5 t.c\n[v _ext `ul ~T0 @X0 0 e ]\n");
    std::string fname = "F" + std::to_string(temp->sy_number);
    EXPECT_EQ(b,
              "\"5 t.c\n"
              "[v _def `c ~T0 @X0 -> 4 `ux s ]\n"
              "[v $root$_main `(v ~T0 @X0 0 e ]\n"
              "[v _main `(v ~T0 @X0 1 ef ]\n"
              "[v " + fname + " `*i ~T0 @X0 1 t ]\n");
    // With lean off the same undefined symbol is written, which also shows that the earlier lean
    // call did not mark it as done. The position is unchanged, so no marker comes with it.
    parq_test_settings().lean = false;
    emit_variable(parq_test_lexer(), undecl_lean, nullptr);
    EXPECT_EQ(out_text(), o + "[v _lean `i ~T0 @X0 0 e ]\n");
    free_tree(def->sy_type.ty_dimexpr);
}

// A bit-field prints its width first, as :3 `uc, and the pointer member names its own struct by
// number, as `*S2. Although body is passed, both records are expected in the out stream.
TEST_F(Emit, StructRecords) {
    Symbol* tag = new_symbol(parq_test_lexer(), "flags");
    tag->sy_sclass = STAG;
    tag->sy_tagnum = 2;
    tag->sy_flags |= DEFINED;
    Symbol* mode = new_symbol(parq_test_lexer(), "mode");
    Symbol* value = new_symbol(parq_test_lexer(), "value");
    tag->sy_chain = mode;
    mode->sy_chain = value;
    // The last member links back to the tag, which closes the ring that the writer walks.
    value->sy_chain = tag;
    mode->sy_type = basic(TCHAR + 1);
    mode->sy_flags |= BITFLD;
    mode->sy_width = 3;
    value->sy_type = basic(TSTRUCT, 1);
    value->sy_type.ty_tag = tag;
    emit_struct(parq_test_lexer(), tag, TSTRUCT, body);
    emit_struct(parq_test_lexer(), tag, TSTRUCT, body);
    EXPECT_EQ(out_text(), "\"5 t.c\n[s S2 :3 `uc 1 `*S2 1 ]\n[n S2 flags mode value ]\n");
    parq_test_settings().shroud = true;
    // EMITTED made the second call silent, so it has to be cleared before the record can be
    // written again. Under shroud the [n record with the member names is absent, and TUNION
    // changes the leading s to u.
    tag->sy_flags &= ~EMITTED;
    emit_struct(parq_test_lexer(), tag, TUNION, body);
    EXPECT_EQ(out_text(), "\"5 t.c\n[s S2 :3 `uc 1 `*S2 1 ]\n[n S2 flags mode value ]\n[u S2 :3 `uc 1 `*S2 1 ]\n");
}

// Text is split at both line-feed and carriage return, and the empty line gives no record. Operand
// text, when present, follows the closing quote and > unchanged.
TEST_F(Emit, AssemblerLinesAndLabelDefinitions) {
    emit_asm_lines(parq_test_lexer(), "movlw 5\n\nclrf x\rnop", nullptr);
    emit_asm_lines(parq_test_lexer(), "movwf y", " o[v]\"=r\"(y)");
    // Name and number are joined, so __lab and 7 give a global line and a label line for __lab7.
    emit_label_definition(parq_test_lexer(), "__lab", 7);
    EXPECT_EQ(body_text(),
              "\"5 t.c\n"
              "[; <\" movlw 5 ;# \">\n"
              "[; <\" clrf x ;# \">\n"
              "[; <\" nop ;# \">\n"
              "[; <\" movwf y ;# \"> o[v]\"=r\"(y)\n"
              "[; <\" global __lab7 ;# \">\n"
              "[; <\" __lab7: ;# \">\n");
}

// Here %s and %n have no arguments behind them, so passing the text on as a format would read and
// write through garbage pointers. emit_pragma does take a format, and it also writes the line
// marker first.
TEST_F(Emit, PragmaTextIsNeverAFormat) {
    emit_pragma_text(parq_test_lexer(), out, "%s%n%d");
    emit_pragma(parq_test_lexer(), body, "i _%s", "f");
    EXPECT_EQ(out_text(), "[p %s%n%d ]\n");
    EXPECT_EQ(body_text(), "\"5 t.c\n[p i _f ]\n");
}

// The records must nest in call order: entry label, function start, opening brace, exit label,
// closing brace. The exit label is told apart from an ordinary one by :UE.
TEST_F(Emit, BlocksAndFunctionRecords) {
    Symbol* f = lookup_symbol(parq_test_lexer(), "f");
    f->sy_sclass = SEXTERN;
    emit_function_entry(parq_test_lexer(), f);
    emit_function_body_start(parq_test_lexer());
    emit_block(parq_test_lexer(), T_LBRACE);
    emit_exit_label(parq_test_lexer(), 3);
    emit_block(parq_test_lexer(), T_RBRACE);
    EXPECT_EQ(body_text(), "\"5 t.c\n[e :U _f ]\n[f ]\n{\n[e :UE 3 ]\n}\n");
}

}  // namespace
