// Values printed back as assembler text, and the declaration and
// function-information lines of the assembler-text output.
#include <gtest/gtest.h>

#include "asmtext.h"
#include "aszor_state.h"
#include "expr.h"
#include "fninfo.h"
#include "support.h"
#include "sym.h"

namespace {

// Exercises the printer from two sides: hand-built value trees go through asmtext_operand, and
// symbols created by parsing directives go through asmtext_symbols_text. Both write into the text
// buffer of the shared assembler context. Each test therefore starts from a reset context with
// 16W1330 selected, and the buffer is cleared before every print that is compared.
class AsmText : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        asz_select("16W1330");
        tbuf_reset(asz_cx().text);
    }
    // Operands are kept by pointer, so the values passed in must outlive the node that is
    // returned.
    static asm_val node(uint8_t kind, asm_val* l, asm_val* r, int64_t offs = 0) {
        asm_val v{};
        v.v_rtype = kind;
        v.v_left = l;
        v.v_right = r;
        v.v_offs = offs;
        return v;
    }
    static std::string text(const asm_val& v) {
        tbuf_reset(asz_cx().text);
        asmtext_operand(asz_cx().text, v);
        return tbuf_string(asz_cx().text);
    }
};

TEST_F(AsmText, OperandsAndExpressions) {
    sym_init(asz_cx());
    asm_sym* s = sym_enter(asz_cx(), "_x", SYM_ORDINARY);
    asm_sym* p = sym_enter(asz_cx(), "text", SYM_PSECTKIND);
    asm_val sym{}, ps{}, five = expr_const(5), str{}, fl{}, fwd{}, here{};
    sym.v_rtype = RT_SYM, sym.v_sym = s;
    ps.v_rtype = RT_PSECT, ps.v_sym = p, ps.v_offs = 3;
    // The quote and the newline leave the quoted text and print as the character codes 34 and 10,
    // which splits the string into four items.
    str.v_rtype = RT_STRING, str.v_str = "ab\"c\n";
    fl.v_rtype = RT_FLOAT, fl.v_float = 1.5;
    fwd.v_rtype = RT_LEAF35, fwd.v_offs = 2;
    here.v_rtype = RT_LEAF37;
    asm_val sum = node(RT_ADD, &sym, &five);
    asm_val low = node(RT_LOW, &sum, nullptr, 1);
    const struct {
        asm_val v;
        const char* want;
    } cases[] = {
        {expr_const(-7), "-7"},
        {sym, "_x"},
        {[&] { asm_val v = sym; v.v_offs = 4; return v; }(), "_x+4"},
        {ps, "(text+3)"},  // a psect-relative leaf has no operand to follow
        {str, "\"ab\",34,\"c\",10"},
        {fl, "1.5"},
        {fwd, "2f"},
        {here, "$"},
        {sum, "_x+5"},
        {low, "(low (_x+5)+1)"},
        {node(RT_SHL, &five, &five), "5 shl 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.v), c.want);
    // text() clears the buffer before it prints, so this case also relies on tbuf_reset leaving
    // the hex flag alone.
    asz_cx().text.hex = true;
    EXPECT_EQ(text(expr_const(255)), "0xFF");
}

TEST_F(AsmText, SymbolLinesPrintTheFunctionFacts) {
    asz_parse("\tglobal _main, _helper\n"
              "\tfncall _main, _helper\n"
              "\tfnsize _main, 4, 2\n"
              "\tsignat _main, 8249\n"
              "\tfnroot _main\n"
              "\tfnindir _main, 7\n"
              "\tfnalign _main, _helper\n"
              "_main:\n"
              "\tnop\n");
    tbuf_reset(asz_cx().text);
    asmtext_symbols_text(asz_cx(), sym_sort_all(asz_cx().sym));
    const std::string out = tbuf_string(asz_cx().text);
    // The source gives fncall first and signat third, so the order expected here is the printer's
    // own.
    EXPECT_NE(out.find("\tglobal\t_main\n\tsignat\t_main,8249\n\tFNSIZE\t_main,4,2\n\tFNROOT\t_main\n"
                       "\tFNCALL\t_main,_helper\n\tFNINDIR\t_main,7\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\tglobal\t_helper\n"), std::string::npos) << out;
    // 23 is the length of the FNALIGN line with its tabs and newline, which pins it as the very
    // last output.
    EXPECT_EQ(out.substr(out.size() - 23), "\tFNALIGN\t_main,_helper\n");
}

}  // namespace
