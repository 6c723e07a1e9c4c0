// The lexer: numbers in every radix form, temporary-label references,
// floating constants, strings, comments, operators, keyword and symbol
// words, line markers, include files with their name fallbacks, and the
// cross-reference lines of files entered and left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "aszor_state.h"
#include "lex.h"
#include "node.h"
#include "srcpos.h"
#include "support.h"
#include "sym.h"

namespace {

// The lexer leaves each token's value in lex.value and overwrites it at the next call, so a copy
// is kept beside the token number.
struct Tok {
    int token;
    asm_val value;
};

// The tokens of a source up to the end of all input.
std::vector<Tok> tokens(const std::string& text) {
    // Words become symbols, so the table must be ready before the first token. The messages are
    // not cleared here: callers reset beforehand and read them afterwards.
    sym_init(asz_cx());
    lex_set_files(asz_cx().lex, {asz_file("t.as", text)});
    std::vector<Tok> out;
    for (int t = asm_yylex(asz_cx()); t != TK_EOF; t = asm_yylex(asz_cx())) out.push_back({t, asz_cx().lex.value});
    return out;
}

class AsmLex : public ::testing::Test {
protected:
    void SetUp() override {
        asz_reset();
        // The reset comes before the device is chosen, and a test that resets again has to choose
        // again where keywords matter, since the device decides whether a word such as fsr0 is
        // one.
        asz_select("16W1330");
    }
};

struct NumCase {
    const char* text;
    int token;
    int64_t value;
    unsigned message;
};

TEST_F(AsmLex, NumbersInEveryForm) {
    // The suffix h outranks a label reference, so 1fh is 0x1F = 31, while 0b without digits refers
    // back to label 0. A malformed number still yields a token, mostly with the value 0. The
    // largest unsigned value, 2^64 - 1, fills all 64 bits and reads as -1 when signed.
    const NumCase cases[] = {
        {"0FFh", TK_INTEGER, 255, 0},   {"0xFF", TK_INTEGER, 255, 0},  {"0XfF", TK_INTEGER, 255, 0},
        {"$FF", TK_INTEGER, 255, 0},    {"255", TK_INTEGER, 255, 0},   {"12H", TK_INTEGER, 18, 0},
        {"11111111B", TK_INTEGER, 255, 0}, {"0b11111111", TK_INTEGER, 255, 0}, {"%11111111", TK_INTEGER, 255, 0},
        {"377o", TK_INTEGER, 255, 0},   {"377Q", TK_INTEGER, 255, 0},  {"@377", TK_INTEGER, 255, 0},
        {"1B", TK_INTEGER, 1, 0},       // binary, not a label reference
        {"1b", TK_TLAB_BACK, 1, 0},     {"1f", TK_TLAB_FWD, 1, 0},     {"12f", TK_TLAB_FWD, 12, 0},
        {"0b", TK_TLAB_BACK, 0, 0},     {"1fh", TK_INTEGER, 31, 0},    {"0x1f", TK_INTEGER, 31, 0},
        {"19o", TK_INTEGER, 0, 223},    {"0x12h", TK_INTEGER, 18, 794}, {"0FF", TK_INTEGER, 0, 223},
        {"12z", TK_INTEGER, 0, 788},    {"1ab", TK_TLAB_BACK, 0, 223},
        {"18446744073709551615", TK_INTEGER, -1, 0},
    };
    for (const NumCase& c : cases) {
        asz_reset();
        std::vector<Tok> t = tokens(std::string(c.text) + "\n");
        // Even a bad number must come out as one token followed by the line's end; a lexer that
        // stopped halfway would leave its tail behind as a second token.
        ASSERT_EQ(t.size(), 2u) << c.text;
        EXPECT_EQ(t[0].token, c.token) << c.text;
        EXPECT_EQ(t[0].value.v_offs, c.value) << c.text;
        EXPECT_EQ(t[1].token, TK_EOL);
        EXPECT_EQ(asz_messages(), c.message ? std::vector<unsigned>{c.message} : std::vector<unsigned>{}) << c.text;
    }
}

TEST_F(AsmLex, FloatingConstants) {
    // Either a point or an exponent is enough to make a number floating, and digits after the
    // point may be missing.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"1.5e-3", 1.5e-3}, {"1e5", 1e5}, {"2.5", 2.5}, {"1E+2", 100.0}, {"3.", 3.0}};
    for (const auto& c : cases) {
        asz_reset();
        std::vector<Tok> t = tokens(std::string(c.text) + "\n");
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0].token, TK_FLOAT) << c.text;
        EXPECT_DOUBLE_EQ(t[0].value.v_float, c.value) << c.text;
    }
}

TEST_F(AsmLex, RadixSixteenAndTheHashMark) {
    // The loop of tokens() is written out here so that the radix can be set between opening the
    // source and reading its first token.
    sym_init(asz_cx());
    lex_set_files(asz_cx().lex, {asz_file("r.as", "10 1f 1b #10 10\n10\n")});
    asz_cx().lex.radix = 16;
    std::vector<Tok> t;
    for (int k = asm_yylex(asz_cx()); k != TK_EOF; k = asm_yylex(asz_cx())) t.push_back({k, asz_cx().lex.value});
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0].value.v_offs, 16);
    EXPECT_EQ(t[1].token, TK_TLAB_FWD) << "1f stays a label reference in radix 16";
    EXPECT_EQ(t[2].token, TK_TLAB_BACK);
    EXPECT_EQ(t[3].token, TK_HASH);
    EXPECT_EQ(t[4].value.v_offs, 10) << "after # numbers are decimal";
    EXPECT_EQ(t[5].value.v_offs, 10) << "... for the rest of the line";
    EXPECT_EQ(t[6].token, TK_EOL);
    EXPECT_EQ(t[7].value.v_offs, 16) << "the next line has the radix again";
}

TEST_F(AsmLex, OperatorsStringsCommentsAndWords) {
    std::vector<Tok> t = tokens("a<=b<<2 >> 'x' \"two\" ++ -- [ ] ( ) , : $ ~ ^ | & = <> > / * ; rest of line\n");
    std::vector<int> kinds;
    for (const Tok& k : t) kinds.push_back(k.token);
    const std::vector<int> want = {TK_IDENT, TK_REL, TK_IDENT, TK_SHIFT, TK_INTEGER, TK_SHIFT, TK_STRING, TK_STRING,
                                   TK_INC, TK_DEC, TK_LBRACK, TK_RBRACK, TK_LPAREN, TK_RPAREN, TK_COMMA, TK_COLON,
                                   TK_DOLLAR, TK_NOT, TK_BITOP, TK_BITOP, TK_AND, TK_EQUALS, TK_REL, TK_REL, TK_DIV,
                                   TK_STAR, TK_COMMENT, TK_EOL};
    EXPECT_EQ(kinds, want);
    // Related operators share a token number and v_offs tells them apart: <= and <> both come as
    // TK_REL, here with 7 and 12.
    EXPECT_EQ(t[1].value.v_offs, 7);
    EXPECT_EQ(t[3].value.v_offs, 15);
    EXPECT_STREQ(t[6].value.v_str, "x");
    EXPECT_STREQ(t[7].value.v_str, "two");
    EXPECT_EQ(t[19].value.v_offs, 25);
    EXPECT_EQ(t[22].value.v_offs, 12);
    EXPECT_STREQ(t[26].value.v_str, "; rest of line");

    asz_reset();
    asz_select("16W1330");
    // The last string lacks its closing quote; it still comes out as a string, together with
    // message 968.
    t = tokens("MOVLW _movlw movlw9 fsr0 \"open\n");
    EXPECT_EQ(t[0].token, 317);
    EXPECT_EQ(t[1].token, TK_IDENT) << "a word beginning with _ is never a keyword";
    EXPECT_EQ(t[2].token, TK_IDENT);
    EXPECT_EQ(t[3].token, 392);
    EXPECT_EQ(t[4].token, TK_STRING);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{968});

    asz_reset();
    asz_select("12W640");  // fsr0 is a keyword only on enhanced 14-bit devices
    t = tokens("fsr0 ` x\n");
    EXPECT_EQ(t[0].token, TK_IDENT);
    EXPECT_EQ(t[1].token, TK_IDENT) << "the lexical error is passed over";
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{844});
}

TEST_F(AsmLex, LinesMarkersAndTheMissingNewline) {
    // The ten tokens are two for the first line, three for each nop line with its comment, and two
    // for the last. So \r\n counts as one line end, and a last line without a newline still gets
    // its TK_EOL.
    std::vector<Tok> t = tokens("a\r\n\tnop ;volatile\n\tnop ;#\nlast");
    EXPECT_EQ(t.size(), 10u);
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{337}) << "the last line is assembled with a warning";
    EXPECT_EQ(asz_cx().pos.line, 4);

    asz_reset();
    sym_init(asz_cx());
    lex_set_files(asz_cx().lex, {asz_file("m.as", "x ;volsfr y\n")});
    // One call returns just x, yet the marker further along the line is already recorded: the
    // marks belong to the whole line and not to the tokens read so far.
    asm_yylex(asz_cx());
    EXPECT_EQ(asz_cx().pos.marks, POS_MARK_VOLSFR);
}

// Files are read in blocks: lines that cross a block's end, a line longer
// than a block and a last line without its newline come out whole.
TEST_F(AsmLex, LinesAcrossTheReadAheadBlocks) {
    std::string text;
    const std::string nop = "\tnop\n";
    while (text.size() + nop.size() <= LEX_READ_AHEAD - 3) text += nop;
    // Between 3 and 7 bytes of the first block are still free at this point, so the block ends
    // inside the name, after the tab and two to six of its letters.
    text += "\tnop_across_the_end = 1\n";                            // crosses the first block's end
    const std::string comment = ";" + std::string(2 * LEX_READ_AHEAD, 'c');  // longer than a block
    text += comment + "\n";
    text += "tail_word";
    // The same count as the loop reached: the largest number of five-byte lines that fits in
    // LEX_READ_AHEAD - 3.
    const size_t nops = (LEX_READ_AHEAD - 3) / nop.size();
    std::vector<Tok> t = tokens(text);
    ASSERT_EQ(t.size(), 2 * nops + 4 + 2 + 2) << "nop EOL per line, 4 tokens across, comment EOL, word EOL";
    const Tok& across = t[2 * nops];
    EXPECT_EQ(across.token, TK_IDENT);
    EXPECT_STREQ(across.value.v_sym->s_name, "nop_across_the_end");
    const Tok& c = t[2 * nops + 4];
    EXPECT_EQ(c.token, TK_COMMENT);
    EXPECT_EQ(std::string(c.value.v_str), comment);
    EXPECT_STREQ(t[t.size() - 2].value.v_sym->s_name, "tail_word");
    EXPECT_EQ(asz_cx().pos.line, int64_t(nops + 3));
    EXPECT_EQ(asz_cx().pos.file_offset, text.size()) << "the bytes read, the missing newline not among them";
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{337});
}

TEST_F(AsmLex, IncludeFilesFallbacksAndCrossReference) {
    const std::string inc = asz_file("sub/foo.inc", "\tnop\n");
    (void)inc;
    const std::string dir = inc.substr(0, inc.rfind('/'));
    // On disk the file is foo.inc in sub. The first include spells it in another case and the
    // second gives no directory; both must open it without a message.
    const std::string top = asz_file("sub/top.as", "\tinclude \"" + dir + "/Foo.INC\"\n\tinclude \"foo.inc\"\n\tclrw\n");
    FILE* xref = std::tmpfile();
    // Set before parsing, because the lines are written as files are entered and left.
    asz_cx().sym.xref = xref;
    asz_parse_files({top});
    EXPECT_TRUE(asz_messages().empty()) << asz_messages().size();
    std::vector<std::string> nodes = asz_nodes();
    EXPECT_EQ(nodes.size(), 5u);  // two includes, the nop of each, clrw
    std::rewind(xref);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, xref)) text += buf;
    // After each include the outer file is named again, so a reader knows where the following
    // lines belong. Names appear as the source spells them, Foo.INC and not foo.inc.
    const std::string want = "__OMBREL__ 0\n~" + top + "\n~" + dir + "/Foo.INC\n~" + top + "\n~foo.inc\n~" + top + "\n";
    EXPECT_EQ(text, want);
    xref_close(asz_cx().sym);

    asz_reset();
    asz_select("16W1330");
    asz_parse("\tinclude \"no_such_file.inc\"\n\tnop\n");
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{140});
}

TEST_F(AsmLex, MacroArguments) {
    sym_init(asz_cx());
    lex_set_files(asz_cx().lex, {asz_file("a.as", "  one , <two, three> ,a!,b , <x<y>z> ; comment\n<open\n")});
    asm_yylex(asz_cx());  // reads the first line and its first word
    std::string a;
    // The call above was needed to load the line but also took its first word; going back to
    // position 0 lets the arguments be read from the start.
    asz_cx().lex.pos = 0;
    std::vector<std::string> args;
    while (lex_macro_arg(asz_cx(), &a)) args.push_back(a);
    // Angle brackets protect commas and lose their outer pair, inner pairs stay, and ! makes the
    // next comma ordinary. Blanks around an argument go, and the comment ends the list.
    EXPECT_EQ(args, (std::vector<std::string>{"one", "two, three", "a,b", "x<y>z"}));
    asm_yylex(asz_cx());  // the end of the first line
    asm_yylex(asz_cx());  // the second line's first token
    asz_cx().lex.pos = 0;
    // A bracket left open takes the rest of the line as its argument and raises 793.
    EXPECT_TRUE(lex_macro_arg(asz_cx(), &a));
    EXPECT_EQ(a, "open");
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{793});
}

TEST_F(AsmLex, AFileThatIncludesItselfEndsWithAMessage) {
    // Created empty first to learn its path, then written again with an include of that very path.
    const std::string self = asz_file("self.inc", "");
    FILE* f = std::fopen(self.c_str(), "w");
    std::fprintf(f, "\tnop\n\tinclude \"%s\"\n", self.c_str());
    std::fclose(f);
    asz_parse_files({self});
    EXPECT_EQ(asz_messages(), std::vector<unsigned>{2090});
    EXPECT_EQ(asz_nodes().size(), 2u * (LEX_MAX_INCLUDES + 1)) << "the nop and include of the file and of each level";
}

}  // namespace
