// File-level declarations. Until the declaration parser is in place, an
// external declaration is passed over as a whole: tokens up to the ";" that
// ends it, or the "}" that closes a function body or initialiser list.
#include "program.h"

#include "lex.h"

void parse_external_declaration() {
    int depth = 0;
    for (;;) {
        int t = next_token();
        if (t == T_EOF) {
            lex_pending = t;
            return;
        }
        if (t == T_LBRACE) depth++;
        else if (t == T_RBRACE) {
            if (--depth <= 0) {
                // a "}" at depth 0 closes a body unless ";" follows (an
                // initialiser list or a struct body)
                if (depth < 0) return;
                int n = next_token();
                if (n != T_SEMI) lex_pending = n;
                return;
            }
        } else if (t == T_SEMI && depth == 0) {
            return;
        }
    }
}

void handle_pragma(const char*) {}
