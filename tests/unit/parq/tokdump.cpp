// Token dump: runs the parser's lexer over one preprocessed file and prints
// one line per token: its kind (named as the reference lexer names it), its
// value, and the file and line where it began.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "emit.h"
#include "lex.h"
#include "main.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"

// This name and cleanup are defined here because the program supplies them itself instead of
// linking the parser's own main; cleanup does not return to its caller.
const char* component_name = "parser";
void cleanup(int status) {
    fflush(stdout);
    exit(status);
}

namespace {
struct Name {
    int token;
    const char* name;
};
// Tokens whose kind is fixed by their code alone. Many operators are entered by bare number, so
// these rows must be kept in step with the lexer's token codes. Storage classes, types,
// qualifiers, identifiers and constants are missing on purpose of the lookup: main handles them
// before it searches here.
constexpr Name names[] = {
    {T_EOF, "eof"}, {T_SEMI, "semi"}, {T_RBRACE, "r_brace"}, {T_LBRACE, "l_brace"},
    {T_ELLIPSIS, "ellipsis"}, {T_ASM, "asm"}, {T_BREAK, "break"}, {T_CASE, "case"},
    {T_CONTINUE, "continue"}, {T_DEFAULT, "default"}, {T_DO, "do"}, {T_ELSE, "else"},
    {T_FOR, "for"}, {T_GOTO, "goto"}, {T_IF, "if"}, {T_RETURN, "return"}, {T_SWITCH, "switch"},
    {T_WHILE, "while"}, {T_LPAREN, "l_paren"}, {T_RPAREN, "r_paren"}, {T_LBRACK, "l_square"},
    {T_RBRACK, "r_square"}, {T_DOT, "period"}, {T_ARROW, "arrow"}, {76, "exclaim"}, {77, "tilde"},
    {78, "plusplus"}, {80, "minusminus"}, {82, "sizeof"}, {84, "star"}, {85, "amp"}, {86, "minus"},
    {87, "plus"}, {88, "slash"}, {89, "percent"}, {90, "greatergreater"}, {91, "lessless"},
    {92, "less"}, {93, "greater"}, {94, "lessequal"}, {95, "greaterequal"}, {96, "equalequal"},
    {97, "exclaimequal"}, {98, "caret"}, {99, "pipe"}, {100, "ampamp"}, {101, "pipepipe"},
    {102, "question"}, {103, "colon"}, {104, "equal"}, {105, "plusequal"}, {107, "minusequal"},
    {109, "starequal"}, {110, "slashequal"}, {111, "percentequal"}, {112, "greatergreaterequal"},
    {113, "lesslessequal"}, {114, "ampequal"}, {115, "caretequal"}, {116, "pipeequal"},
    {117, "comma"}, {T_AT, "at"}, {T_CONFIG, "__config"}, {T_ASMBLOCK, "_asm"},
    {T_ENDASM, "_endasm"}, {T_EXTENSION, "__extension__"}, {T_SECTION, "section"},
    {T_ATTRIB, "attribute"}, {T_SBIT, "sbit"}, {T_SFR, "sfr"}, {T_SFR16, "sfr16"},
};

// Storage-class and type words share two tokens, and the code in the token's value tells them
// apart. An unlisted code gives "?", so the dump carries on.
const char* keyword_of(uint32_t code) {
    switch (code) {
    case 21: return "auto";
    case 31: return "extern";
    case 38: return "register";
    case 43: return "static";
    case 46: return "typedef";
    case 24: return "char";
    case 28: return "double";
    case 30: return "enum";
    case 32: return "float";
    case 36: return "int";
    case 37: return "long";
    case 40: return "short";
    case 41: return "signed";
    case 44: return "struct";
    case 47: return "union";
    case 48: return "unsigned";
    case 49: return "void";
    case 51: return "bit";
    case 60: return "_Bool";
    case 61: return "__int24";
    case 62: return "__uint24";
    default: return "?";
    }
}
}  // namespace

// Sets up one run, reads the options and then prints tokens until the end of the file. Binding and
// the qualifier reset come before the options, which may add qualifiers, and the lexer starts only
// once the options are finished, as it takes the identifier length from them. The exit status is
// 255 for a refused option, 2 for a file that cannot be opened, and otherwise 1 or 0 by whether
// errors were reported.
int main(int argc, char** argv) {
    static MainState run;  // static: the message printer's hook reaches its lexer
    parq_bind(run);
    qualif_reset(run.lex);
    int i = 1;
    // Stops at the first word without a dash, which is the input file; words after that one are
    // not looked at.
    for (; i < argc && argv[i][0] == '-'; i++)
        if (!parq_option(run, argv[i])) return 255;
    parq_finish_options(run);
    FILE* in = i < argc ? fopen(argv[i], "r") : stdin;
    // Only a failed fopen gets here, since stdin is used when no file is named, so argv[i] is a
    // real name in the message.
    if (!in) {
        perror(argv[i]);
        return 2;
    }
    run.lex.writer->body = stdout;  // assembler and source records go with the tokens
    run.lex.writer->out = stdout;
    sym_reset(run.lex);
    lex_init(run.lex, in, i < argc ? argv[i] : nullptr, run.set.ident_len);
    // The lambda captures nothing and can still name `run`, because `run` is static.
    alert_setPreHook([] { set_report_location(run.lex); });
    set_report_location(run.lex);
    for (;;) {
        int t = next_token(run.lex);
        const char* kind = nullptr;
        std::string value;
        switch (t) {
        case T_SCLASS:
        case T_TYPE:
            kind = keyword_of(run.lex.val.code);
            value = kind;
            break;
        case T_QUAL: {
            const QualRow* r = qualifier_by_mask(run.lex, run.lex.val.lexqual);
            // A mask without a row in the table falls back to a general word instead of reading
            // through a null pointer.
            kind = r ? r->name : "qualifier";
            value = kind;
            break;
        }
        case T_IDENT:
            kind = "identifier";
            value = run.lex.val.lexid->sy_name;
            break;
        case T_ICONST: {
            char b[64];
            // The low bit of the type selects unsigned printing: a value with all 64 bits set
            // prints as 18446744073709551615 with it and as -1 without it.
            if (run.lex.val.itype & 1) snprintf(b, sizeof b, "%llu", (unsigned long long)run.lex.val.ival);
            else snprintf(b, sizeof b, "%lld", (long long)run.lex.val.ival);
            kind = "numeric_constant";
            value = std::string(b) + " type=" + std::to_string(run.lex.val.itype);
            break;
        }
        case T_FCONST:
            kind = "float_constant";
            // Takes the constant's text as the lexer kept it, so no rounding from a conversion
            // enters the dump.
            value = std::string(run.lex.val.ftext) + " type=" + std::to_string(run.lex.val.itype);
            break;
        case T_STRING: {
            kind = "string_literal";
            char b[4];
            // Bytes are written as two hex digits each, so tabs, newlines and zeros in a string
            // cannot break the line format: "hi" gives 6869. The unsigned type keeps bytes from
            // 0x80 up at two digits, which is all that `b` has room for besides the zero.
            for (unsigned char ch : run.lex.val.bytes) {
                snprintf(b, sizeof b, "%02x", ch);
                value += b;
            }
            break;
        }
        default:
            for (const Name& n : names)
                if (n.token == t) kind = n.name;
            // Keeps a null pointer from reaching printf when a token has no row.
            if (!kind) kind = "unknown";
            break;
        }
        printf("%s\t%s\t%s:%u\n", kind, value.c_str(), run.lex.token_file, run.lex.token_line);
        // Tested after printing, so the end of the file gets a line of its own.
        if (t == T_EOF) break;
    }
    fflush(stdout);
    return alert_failed() ? 1 : 0;
}
