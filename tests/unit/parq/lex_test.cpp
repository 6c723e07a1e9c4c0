// The lexer: operators with the blank-before-"=" forms, numbers with their
// diagnostics and types, character and string constants, concatenation over
// lines and markers, preprocessor lines, #asm blocks, -S source lines, the
// source-context printer and the recovery routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "main.h"
#include "qualif.h"
#include "settings.h"
#include "support.h"
#include "sym.h"
#include "type.h"

namespace {

// The tests give text to the shared test lexer, pull tokens one at a time and compare token codes,
// values, message numbers or written records. lex_all drains a whole input into a list of Tok,
// while tests that look at types, lines or files step by hand, because the lexer's value fields
// describe the latest token. Options and settings must be in place before the tokens they affect
// are read, and table tests reset between cases where messages or settings would otherwise carry
// over.
struct Tok {
    int token;
    std::string text;  // identifier name, constant value, or string bytes
    // Lets whole token vectors be compared with EXPECT_EQ.
    bool operator==(const Tok& o) const { return token == o.token && text == o.text; }
};

// Used by the test library to print both token lists when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.token << " '" << t.text << "'}"; }

// Does no reset itself, so settings made before the call stay in force and messages add up over
// several calls. The end of input is not part of the result.
std::vector<Tok> lex_all(const std::string& text) {
    parq_test_lex(text);
    std::vector<Tok> out;
    for (;;) {
        int t = next_token(parq_test_lexer());
        if (t == T_EOF) break;
        // The value is copied before the next token replaces it. Keywords and operators leave it
        // empty, which is why the tables give "" for them.
        std::string v;
        if (t == T_IDENT) v = parq_test_lexer().val.lexid->sy_name;
        else if (t == T_ICONST) v = std::to_string((long long)parq_test_lexer().val.ival);
        else if (t == T_STRING) v = parq_test_lexer().val.bytes;
        else if (t == T_FCONST) v = parq_test_lexer().val.ftext;
        out.push_back({t, v});
    }
    return out;
}

class Lex : public ::testing::Test {
protected:
    // Both writer streams are the same file, so records show up in the order written, whichever of
    // the two the lexer chooses.
    void SetUp() override {
        parq_test_reset();
        body = parq_test_stream();
        parq_test_lexer().writer->body = body;
        parq_test_lexer().writer->out = body;
    }
    void TearDown() override { fclose(body); }
    FILE* body;
};

// Blanks and tabs may stand between an operator and its =, but a newline may not, and < and !
// never join this way. In a * == b the == stays whole. x+++y takes the longest match first, ++ and
// then +, and ++ comes back as OP_PREINC even after an operand.
TEST_F(Lex, OperatorsAndCompoundAssignmentWithBlanks) {
    struct Case {
        const char* text;
        std::vector<Tok> want;
    } cases[] = {
        {"a * = b", {{T_IDENT, "a"}, {OP_ASMUL, ""}, {T_IDENT, "b"}}},
        {"a <<\t= b", {{T_IDENT, "a"}, {OP_ASSHL, ""}, {T_IDENT, "b"}}},
        {"a >> = b", {{T_IDENT, "a"}, {OP_ASSHR, ""}, {T_IDENT, "b"}}},
        {"a | = b", {{T_IDENT, "a"}, {OP_ASOR, ""}, {T_IDENT, "b"}}},
        {"a < = b", {{T_IDENT, "a"}, {OP_LT, ""}, {OP_ASSIGN, ""}, {T_IDENT, "b"}}},
        {"a ! = b", {{T_IDENT, "a"}, {OP_NOT, ""}, {OP_ASSIGN, ""}, {T_IDENT, "b"}}},
        {"a *\n= b", {{T_IDENT, "a"}, {OP_MUL, ""}, {OP_ASSIGN, ""}, {T_IDENT, "b"}}},
        {"a * == b", {{T_IDENT, "a"}, {OP_MUL, ""}, {OP_EQ, ""}, {T_IDENT, "b"}}},
        {"p->q.r", {{T_IDENT, "p"}, {T_ARROW, ""}, {T_IDENT, "q"}, {T_DOT, ""}, {T_IDENT, "r"}}},
        {"f(...)", {{T_IDENT, "f"}, {T_LPAREN, ""}, {T_ELLIPSIS, ""}, {T_RPAREN, ""}}},
        {"x+++y", {{T_IDENT, "x"}, {OP_PREINC, ""}, {OP_ADD, ""}, {T_IDENT, "y"}}},
        {"@ __at", {{T_AT, ""}, {T_AT, ""}}},
        {"{};[]", {{T_LBRACE, ""}, {T_RBRACE, ""}, {T_SEMI, ""}, {T_LBRACK, ""}, {T_RBRACK, ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(lex_all(c.text), c.want) << c.text;
    // No reset happens in the loop, so this covers the messages of all the cases together.
    EXPECT_TRUE(parq_test_messages().empty());
}

// A faulty number still gives a constant token, so parsing can go on. 019 stops at the 9 with
// value 1 and swallows the 9, while 12x leaves x as an identifier. 18446744073709551616 is 2 to
// the 64th and wraps to 0 without a message. Floating constants keep their text, less the suffix,
// and .5 gains a leading 0.
TEST_F(Lex, NumberDiagnostics) {
    struct Case {
        const char* text;
        std::vector<Tok> want;
        std::vector<unsigned> messages;
    } cases[] = {
        {"0x", {{T_ICONST, "0"}}, {221}},
        {"0b", {{T_ICONST, "0"}}, {222}},
        {"0b101", {{T_ICONST, "5"}}, {}},
        {"12x", {{T_ICONST, "12"}, {T_IDENT, "x"}}, {}},
        {"12b", {{T_ICONST, "12"}, {T_IDENT, "b"}}, {}},
        {"019", {{T_ICONST, "1"}}, {223}},
        {"1e", {{T_FCONST, "1e"}}, {220}},
        {"12f", {{T_ICONST, "12"}}, {1499}},
        {".5", {{T_FCONST, "0.5"}}, {}},
        {"1.5e-3f", {{T_FCONST, "1.5e-3"}}, {}},
        {"2.L", {{T_FCONST, "2."}}, {}},
        {"18446744073709551616", {{T_ICONST, "0"}}, {}},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        EXPECT_EQ(lex_all(c.text), c.want) << c.text;
        EXPECT_EQ(parq_test_messages(), c.messages) << c.text;
    }
}

// An unsuffixed decimal skips unsigned int where a hexadecimal one does not: 32768 becomes long,
// but 0x8000, the same value, becomes unsigned int. Without long long, values too big for every
// type end as unsigned long, and an ll suffix is treated as l with message 1516.
TEST_F(Lex, IntegerConstantTypes) {
    struct Case {
        const char* text;
        bool long_long;
        uint32_t type;
        std::vector<unsigned> messages;
    } cases[] = {
        {"32767", false, TINT, {}},          {"32768", false, TLONG, {}},
        {"2147483647", false, TLONG, {}},    {"2147483648", false, TLONG + 1, {}},
        {"2147483648", true, TLLONG, {}},    {"0x7fff", false, TINT, {}},
        {"0x8000", false, TINT + 1, {}},     {"0xffff", false, TINT + 1, {}},
        {"0x10000", false, TLONG, {}},       {"0xffffffff", false, TLONG + 1, {}},
        {"0x100000000", false, TLONG + 1, {}}, {"0x100000000", true, TLLONG, {}},
        {"0xffffffffffffffff", true, TLLONG + 1, {}},
        {"65535u", false, TINT + 1, {}},     {"65536u", false, TLONG + 1, {}},
        {"4294967296u", true, TLLONG + 1, {}}, {"4294967296u", false, TLONG + 1, {}},
        {"1l", false, TLONG, {}},            {"3000000000L", false, TLONG + 1, {}},
        {"1ul", false, TLONG + 1, {}},       {"1LU", false, TLONG + 1, {}},
        {"1ll", true, TLLONG, {}},           {"1ll", false, TLONG, {1516}},
        {"1ull", true, TLLONG + 1, {}},      {"1llu", true, TLLONG + 1, {}},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        parq_test_settings().long_long = c.long_long;
        parq_test_lex(c.text);
        ASSERT_EQ(next_token(parq_test_lexer()), T_ICONST) << c.text;
        EXPECT_EQ(parq_test_lexer().val.itype, c.type) << c.text << (c.long_long ? " with long long" : "");
        // Reaching the end at once shows that the suffix was taken as part of the constant and not
        // left over as an identifier.
        EXPECT_EQ(next_token(parq_test_lexer()), T_EOF) << c.text;
        EXPECT_EQ(parq_test_messages(), c.messages) << c.text;
    }
    // the table follows the size table: with 4-byte int, 32768 is an int
    parq_test_reset();
    parse_size_list(parq_test_lexer(), "1,2,4,4,8,4,4,8,1");
    parq_test_lex("32768 0x80000000");
    next_token(parq_test_lexer());
    EXPECT_EQ(parq_test_lexer().val.itype, TINT);
    next_token(parq_test_lexer());
    // 0x80000000 is one more than the largest signed 4-byte int, and being hexadecimal it may take
    // the unsigned int type.
    EXPECT_EQ(parq_test_lexer().val.itype, TINT + 1);
}

// '\377' is 255 in an unsigned char but -1 when char is signed, and the type follows. An octal
// escape takes three digits at most, so '\1234' is 0123 with a surplus 4 and message 226. A
// hexadecimal escape takes all its digits and keeps the low byte, so '\x141' is 0x41.
TEST_F(Lex, CharacterConstants) {
    struct Case {
        const char* text;
        bool unsigned_char;
        long long value;
        uint32_t type;
        std::vector<unsigned> messages;
    } cases[] = {
        {"'a'", false, 'a', TINT, {}},      {"'\\n'", false, 10, TINT, {}},
        {"'\\377'", false, -1, TINT, {}},   {"'\\377'", true, 255, TINT + 1, {}},
        {"'\\x41'", false, 'A', TINT, {}},  {"'\\x'", false, 0, TINT, {}},
        {"'\\8'", false, 8, TINT, {}},      {"'\\q'", false, 'q', TINT, {}},
        {"'\\1234'", false, 0123, TINT, {226}},
        {"'ab'", false, 'a', TINT, {226}},  {"''", false, 0, TINT, {225}},
        {"'a", false, 'a', TINT, {311}},    {"'\\x141'", false, 0x41, TINT, {}},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        parq_test_settings().unsigned_char = c.unsigned_char;
        parq_test_lex(c.text);
        ASSERT_EQ(next_token(parq_test_lexer()), T_ICONST) << c.text;
        EXPECT_EQ((long long)parq_test_lexer().val.ival, c.value) << c.text;
        EXPECT_EQ(parq_test_lexer().val.itype, c.type) << c.text;
        EXPECT_EQ(parq_test_messages(), c.messages) << c.text;
    }
    // the rest of a long constant is skipped through a ";", which goes with it
    parq_test_reset();
    EXPECT_EQ(lex_all("'abc; x"), (std::vector<Tok>{{T_ICONST, "97"}, {T_IDENT, "x"}}));
}

TEST_F(Lex, StringLiteralsAndConcatenation) {
    struct Case {
        const char* text;
        std::string bytes;
        std::vector<unsigned> messages;
        uint32_t line_after;
    } cases[] = {
        {"\"ab\" \"cd\"", "abcd", {}, 1},
        {"\"ab\"\n\"cd\"\n\"ef\"", "abcdef", {336}, 3},
        {"\"ab\"\n# 20 \"h.h\"\n\"cd\" x", "abcd", {336}, 20},
        {"\"a\\\nb\"", "ab", {}, 2},
        {"\"a\\\r\nb\"", "ab", {}, 2},
        {"\"\\101\\x42\\0c\"", std::string("AB\0c", 4), {}, 1},
        {"\"ab\ncd", "ab", {311}, 2},
        {"\"\xe9t\xe9\"", "\xe9t\xe9", {228}, 1},  // once per line
        {"\"\"", "", {}, 1},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        parq_test_lex(c.text);
        ASSERT_EQ(next_token(parq_test_lexer()), T_STRING) << c.text;
        EXPECT_EQ(parq_test_lexer().val.bytes, c.bytes) << c.text;
        EXPECT_EQ(parq_test_messages(), c.messages) << c.text;
        EXPECT_EQ(parq_test_lexer().line, c.line_after) << c.text;
    }
    // double-byte characters are units: a backslash after a lead byte is data
    parq_test_reset();
    parq_test_lexer().multibyte = true;
    parq_test_lex("\"\x81\\\" x");
    // The flag is set on both sides of parq_test_lex, so it holds for the token read below
    // whatever that call does to it.
    parq_test_lexer().multibyte = true;
    ASSERT_EQ(next_token(parq_test_lexer()), T_STRING);
    // The pair 0x81 and backslash counts as one character, so the quote after it closes the
    // string. Read byte by byte, the backslash would escape that quote and the string would not
    // end there.
    EXPECT_EQ(parq_test_lexer().val.bytes, "\x81\\");
    EXPECT_TRUE(parq_test_messages().empty());
}

TEST_F(Lex, LineMarkers) {
    parq_test_lex("a\n# 10 \"x.h\" 1 3\nb\n# 1 \"<built-in>\"\nc\n# 7 \"\"\nd\n# 5\ne\n# 4000000000 \"big.c\"\nf\n");
    struct Want {
        const char* name;
        const char* file;
        uint32_t line;
    } want[] = {{"a", "t.c", 1}, {"b", "x.h", 10}, {"c", "", 1}, {"d", "t.c", 7}, {"e", "t.c", 5},
                {"f", "big.c", 4000000000u}};
    for (const Want& w : want) {
        ASSERT_EQ(next_token(parq_test_lexer()), T_IDENT);
        EXPECT_STREQ(parq_test_lexer().val.lexid->sy_name, w.name);
        EXPECT_STREQ(parq_test_lexer().file, w.file) << w.name;
        EXPECT_EQ(parq_test_lexer().line, w.line) << w.name;
    }
}

// The same word can be an identifier or a keyword depending on the options, so each case gives the
// option before the text is lexed. Keywords are case-sensitive: While is an ordinary identifier.
// The qualifier given as __sfr is also found when spelled sfr.
TEST_F(Lex, KeywordsQualifiersAndOptionalKeywords) {
    struct Case {
        const char* text;
        const char* options;
        int token;
        uint32_t code;
    } cases[] = {
        {"while", "", T_WHILE, 0},       {"While", "", T_IDENT, 0},     {"static", "", T_SCLASS, 43},
        {"typedef", "", T_SCLASS, 46},   {"unsigned", "", T_TYPE, 48},  {"sizeof", "", OP_SIZEOF, 0},
        {"bit", "", T_IDENT, 0},         {"bit", "-B", T_TYPE, 51},     {"__bit", "-B", T_TYPE, 51},
        {"_Bool", "", T_IDENT, 0},       {"_Bool", "--bool=1", T_TYPE, 60}, {"__int24", "", T_TYPE, 61},
        {"__config", "", T_CONFIG, 0},   {"__config", "--legacy_config=0", T_IDENT, 0},
        {"__builtin_unique_id", "", T_IDENT, 0}, {"__builtin_unique_id", "-RI", T_UNIQUEID, 0},
        {"_asm", "", T_ASMBLOCK, 0},     {"__extension__", "", T_EXTENSION, 0},
        {"__asm", "", T_IDENT, 0},       {"__asm", "--cmode=iar", T_ASM, 0},
        {"const", "", T_QUAL, 0},        {"volatile", "", T_QUAL, 0},
        {"near", "", T_IDENT, 0},        {"near", "-Qn,0,near", T_QUAL, 0},
        {"sfr", "", T_IDENT, 0},         {"sfr", "-Qz,0,__sfr", T_SFR, 0},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        if (*c.options) {
            ASSERT_TRUE(parq_test_option(c.options));
        }
        parq_test_lex(c.text);
        EXPECT_EQ(next_token(parq_test_lexer()), c.token) << c.text << " " << c.options;
        // Code 0 in the table means that the code is not checked, not that it should be 0.
        if (c.code) {
            EXPECT_EQ(parq_test_lexer().val.code, c.code) << c.text;
        }
    }
    // with -B under -strict there is no bit keyword, and qualifiers need "__"
    parq_test_reset();
    ASSERT_TRUE(parq_test_option("-strict"));
    ASSERT_TRUE(parq_test_option("-B"));
    ASSERT_TRUE(parq_test_option("-Qn,0,near"));
    EXPECT_EQ(lex_all("bit near __near"), (std::vector<Tok>{{T_IDENT, "bit"}, {T_IDENT, "near"}, {T_QUAL, ""}}));
}

// The limit here is 31 characters. n32 is cut to the same 31 letters as n31 and finds that symbol
// without a message, while the 40-character name is cut to a new symbol and gives 1390.
TEST_F(Lex, IdentifierLength) {
    std::string n31(31, 'a'), n32 = n31 + "b", other(40, 'c');
    parq_test_lex(n31 + " " + n32 + " " + n32 + " " + other);
    EXPECT_EQ(next_token(parq_test_lexer()), T_IDENT);
    EXPECT_TRUE(parq_test_messages().empty()) << "exactly N characters";
    EXPECT_EQ(next_token(parq_test_lexer()), T_IDENT);
    EXPECT_EQ(parq_test_lexer().val.lexid->sy_name, n31) << "cut to N and the same symbol";
    EXPECT_TRUE(parq_test_messages().empty()) << "a symbol of the cut name exists already";
    // Passes over the second n32; the call after it reads the 40-character name.
    next_token(parq_test_lexer());
    next_token(parq_test_lexer());
    EXPECT_EQ(parq_test_messages(), (std::vector<unsigned>{1390}));
    EXPECT_EQ(parq_test_lexer().val.lexid->sy_name, std::string(31, 'c'));
    // -N clamps to 31..255
    for (auto [opt, len] : {std::pair{"-N5", 31u}, {"-N300", 255u}, {"-N64", 64u}}) {
        parq_test_reset();
        ASSERT_TRUE(parq_test_option(opt));
        // The length is read from the settings after the options are finished: 5 is raised to 31,
        // 300 is lowered to 255 and 64 is kept.
        parq_test_finish_options();
        EXPECT_EQ(parq_test_settings().ident_len, len) << opt;
    }
}

// Shows how much input each fault costs. A stray ` or an unknown directive line vanishes, .. is
// taken as an ellipsis, and _Pragma(x) consumes just the opening parenthesis, so x and ) come back
// as tokens. A bad section name still yields T_SECTION, which lets the parser go on.
TEST_F(Lex, OtherDiagnostics) {
    struct Case {
        const char* text;
        std::vector<Tok> want;
        std::vector<unsigned> messages;
    } cases[] = {
        {"a..b", {{T_IDENT, "a"}, {T_ELLIPSIS, ""}, {T_IDENT, "b"}}, {227}},
        {"a ` b", {{T_IDENT, "a"}, {T_IDENT, "b"}}, {228}},
        {"#foo\nx", {{T_IDENT, "x"}}, {224}},
        {"_Pragma(\"regarg\") x", {{T_IDENT, "x"}}, {}},
        {"_Pragma x", {{T_IDENT, "x"}}, {317}},
        {"_Pragma(x)", {{T_IDENT, "x"}, {T_RPAREN, ""}}, {318}},
        {"__section(\"ok_1\") x", {{T_SECTION, ""}, {T_IDENT, "x"}}, {}},
        {"__section(\"1bad\")", {{T_SECTION, ""}}, {1432}},
        {"__section(\"\")", {{T_SECTION, ""}}, {1432}},
        {"#pragma noregarg nojis\nx", {{T_IDENT, "x"}}, {}},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        EXPECT_EQ(lex_all(c.text), c.want) << c.text;
        EXPECT_EQ(parq_test_messages(), c.messages) << c.text;
    }
    parq_test_reset();
    // In this mode the @ sign is reported with 2036; the table above runs without it.
    ASSERT_TRUE(parq_test_option("--cmode=plx"));
    lex_all("@");
    EXPECT_EQ(parq_test_messages(), (std::vector<unsigned>{2036}));
}

// The tokens after the 30000-character string show that the reading position survives the growth
// of the buffer, both on the same line and on the next.
TEST_F(Lex, LongLinesGrowTheBuffer) {
    std::string s(30000, 'z');
    auto toks = lex_all("x = \"" + s + "\";\ny");
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[2].text, s);
    EXPECT_EQ(toks[4].text, "y");
}

TEST_F(Lex, AsmBlocksBecomeAssemblerRecords) {
    lex_all("a\n#asm\n  movlw 5\n\n  movwf x\n  #endasm\nb\n");
    EXPECT_EQ(parq_test_text(body), "\"3 t.c\n[; <\"   movlw 5 ;# \">\n\"5\n[; <\"   movwf x ;# \">\n");
}

TEST_F(Lex, UnderscoreAsmBlock) {
    parq_test_lex("_asm\n nop\n clrf x _endasm y\n");
    ASSERT_EQ(next_token(parq_test_lexer()), T_ASMBLOCK);
    // The lexer returns only T_ASMBLOCK for _asm. The caller must then call lex_asm_block, which
    // takes everything through _endasm, so the next token is y. The blank before _endasm stays in
    // the last record, hence two blanks before ;#.
    lex_asm_block(parq_test_lexer());
    EXPECT_EQ(next_token(parq_test_lexer()), T_IDENT);
    EXPECT_STREQ(parq_test_lexer().val.lexid->sy_name, "y");
    std::string text = parq_test_text(body);
    EXPECT_NE(text.find("[; <\"  nop ;# \">"), std::string::npos) << text;
    EXPECT_NE(text.find("[; <\"  clrf x  ;# \">"), std::string::npos) << text;
}

// The exit happens in a child process, so the test program itself goes on. The empty pattern
// accepts whatever was printed, and the exit code 1 is what counts.
TEST_F(Lex, EndOfInputInsideAsmIsFatal) {
    EXPECT_EXIT(
        {
            lex_all("#asm\n nop\n");
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(Lex, RecoveryAtEndOfFileIsFatal) {
    EXPECT_EXIT(
        {
            parq_test_lex("a b c");
            skip_to_recovery_point(parq_test_lexer(), next_token(parq_test_lexer()));
        },
        ::testing::ExitedWithCode(1), "");
    parq_test_lex("a b ; c");
    // Takes the token already read as its starting point and stops in front of the semicolon,
    // which the next call still returns.
    skip_to_recovery_point(parq_test_lexer(), next_token(parq_test_lexer()));
    EXPECT_EQ(next_token(parq_test_lexer()), T_SEMI);
    parq_test_lex("a b } c");
    // Finds a instead of the semicolon, reports 312 and skips ahead to the closing brace without
    // consuming it. The list of messages holds this one number, so the plain skip before it
    // reported nothing.
    expect_token(parq_test_lexer(), T_SEMI, ";");
    EXPECT_EQ(parq_test_messages(), (std::vector<unsigned>{312}));
    EXPECT_EQ(next_token(parq_test_lexer()), T_RBRACE);
    parq_test_lex("a b c ; d");
    // Unlike skip_to_recovery_point it needs no current token, but it too leaves the semicolon for
    // the next call.
    skip_to_semicolon(parq_test_lexer());
    EXPECT_EQ(next_token(parq_test_lexer()), T_SEMI);
    EXPECT_EQ(next_token(parq_test_lexer()), T_IDENT);
}

TEST_F(Lex, SourceLineRecords) {
    parq_test_settings().source_lines = true;
    std::string longline = "x = " + std::string(300, '1') + ";\n";
    parq_test_lex("# 1 \"dir/src.c\"\n  int a;\n\n#pragma p\nint b;\n" + longline + "int c;\n");
    for (int i = 0; i < 3; i++) next_token(parq_test_lexer());  // int a ;
    flush_source_lines(parq_test_lexer(), body);
    next_token(parq_test_lexer());  // int (line 3 of the file after the marker)
    flush_source_lines(parq_test_lexer(), body);
    flush_source_lines(parq_test_lexer(), body);  // each line once
    // Reads the rest without flushing, so the single flush after the loop must write both waiting
    // lines, 5 and 6, in order.
    while (next_token(parq_test_lexer()) != T_EOF) {
    }
    flush_source_lines(parq_test_lexer(), body);
    std::string want = "[; ;src.c: 1: int a;\n[; ;src.c: 4: int b;\n[; ;src.c: 5: x = " + std::string(246, '1') +
                       "\n[; ;src.c: 6: int c;\n";
    EXPECT_EQ(parq_test_text(body), want);
}

TEST_F(Lex, SourceContextPrinter) {
    struct Case {
        int level;
        const char* want;
    } cases[] = {
        {0, "t.c:\n     2:\tint y;\n"},
        {1, "t.c:\n2:int y;\n"},
        {2, "Ft.c:\nL2:int y;\n"},
    };
    for (const Case& c : cases) {
        parq_test_reset();
        parq_test_settings().msg_level = c.level;
        parq_test_lex("int x;\nint y;\n");
        for (int i = 0; i < 4; i++) next_token(parq_test_lexer());
        testing::internal::CaptureStderr();
        print_source_context(parq_test_lexer(), parq_test_lexer().linestart, parq_test_lexer().file);
        // The repeated call for the same line must add nothing, since the captured text holds it
        // once.
        print_source_context(parq_test_lexer(), parq_test_lexer().linestart, parq_test_lexer().file);  // shown once
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want) << c.level;
    }
    // inside a function the header names it; -L prints every line and no header
    parq_test_reset();
    parq_test_lex("int x;\n");
    next_token(parq_test_lexer());
    parq_test_lexer().function = "main";
    testing::internal::CaptureStderr();
    print_source_context(parq_test_lexer(), parq_test_lexer().linestart, parq_test_lexer().file);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "t.c: main()\n     1:\tint x;\n");
    parq_test_reset();
    // lex_all does not reset, so the listing setting survives into it and each line is printed as
    // it is read.
    parq_test_settings().listing = true;
    testing::internal::CaptureStderr();
    lex_all("a\nb\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "     1:\ta\n     2:\tb\n");
}

// Values from 0 up take an unsigned type, so 255 still fits a char and 256 needs a short. Negative
// limits are symmetric: -127 is a char but -128 already a short, and -32768 likewise moves on to
// TSHLONG.
TEST_F(Lex, SmallestIntType) {
    struct Case {
        int64_t value;
        uint32_t type;
    } cases[] = {
        {0, TCHAR + 1},      {254, TCHAR + 1},     {255, TCHAR + 1}, {256, TSHORT + 1},
        {-127, TCHAR},       {-128, TSHORT},       {-32767, TSHORT}, {-32768, TSHLONG},
        {65535, TSHORT + 1}, {65536, TSHLONG + 1}, {-8388609, TLONG}, {(int64_t)1 << 40, TLLONG + 1},
        {-((int64_t)1 << 40), TLLONG},
    };
    for (const Case& c : cases) EXPECT_EQ(smallest_int_type(c.value), c.type) << c.value;
}

// Each text is asked for directly after its token is read, because names and constants come from
// the current value. The constant prints as unsigned decimal without its suffix.
TEST_F(Lex, TokenText) {
    parq_test_lex("name 42 4294967295u const default");
    EXPECT_STREQ(token_text(parq_test_lexer(), next_token(parq_test_lexer())), "name");
    EXPECT_STREQ(token_text(parq_test_lexer(), next_token(parq_test_lexer())), "42");
    // Set between two tokens on purpose: it takes effect before the third one is read.
    parq_test_settings().long_long = true;
    EXPECT_STREQ(token_text(parq_test_lexer(), next_token(parq_test_lexer())), "4294967295");
    EXPECT_STREQ(token_text(parq_test_lexer(), next_token(parq_test_lexer())), "const");
    EXPECT_STREQ(token_text(parq_test_lexer(), next_token(parq_test_lexer())), "default");
}

}  // namespace
