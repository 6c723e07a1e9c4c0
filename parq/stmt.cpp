// Statements and function bodies: loops and switches become labels and
// jumps here, so the code generator sees a flat list of records; the
// declarations of blocks and of K&R arguments; a definition's arguments.
#include "stmt.h"

#include <cstring>

#include "alert.h"
#include "cmode.h"
#include "config.h"
#include "osdep_out.h"
#include "decl.h"
#include "depth.h"
#include "emit.h"
#include "expr.h"
#include "lex.h"
#include "opnode.h"
#include "program.h"
#include "qualif.h"
#include "settings.h"
#include "sym.h"
#include "typecmp.h"
#include "attrib.h"

// Parses statements and function bodies as the tokens arrive and writes them out at once as a flat
// run of label, jump and expression records. parse_function_body sets up the per-function state in
// `ls.stmts`, then parse_block_items feeds parse_statement, which recurses through the handlers
// for the keywords. Continue and break targets travel down as label numbers with 0 for none, case
// labels collect in the SwitchTable passed along, and a true result travels up to say that a
// continue label is needed. The `unreachable` flag is shared by the handlers, and a token read too
// far goes back through `ls.pending`. The prototype and function information streams open at their
// first use and stay open until stmt_close_files, so that call belongs before a reset, which
// overwrites both pointers.
void stmt_reset(LexState& ls) { *ls.stmts = StmtState{}; }

// Set at the start of parse_function_body, so the K&R argument declarations already see it, and
// null again once the body is done.
Symbol* stmt_current_function(LexState& ls) { return ls.stmts->function; }

// A failed close is reported because buffered output may reach the disk only then. Each pointer is
// cleared, so a second call does nothing. A function parsed afterwards would open its file again
// with "w", so this has to follow the last one.
void stmt_close_files(LexState& ls) {
    if (ls.stmts->proto && osdep_outClose(ls.stmts->proto) != 0) alert_raise(234 /* "close error" */);
    ls.stmts->proto = nullptr;
    if (ls.stmts->info && osdep_outClose(ls.stmts->info) != 0) alert_raise(234 /* "close error" */);
    ls.stmts->info = nullptr;
}

namespace {
// <dir>/<source name without directories and last extension>.fi, made at
// the first write of the run.
FILE* info_stream(LexState& ls) {
    // The failed flag stays set after one unsuccessful open, so 338 is reported once and not for
    // each later function or call.
    if (ls.set->fipath.empty() || ls.stmts->info_failed) return nullptr;
    if (ls.stmts->info) return ls.stmts->info;
    // For example "src/a.b.c" loses its directory, then its last extension, and gives
    // "<fipath>/a.b.fi". The dot must not be the first character, so ".c" keeps its name and
    // becomes ".c.fi".
    std::string base = ls.input_name ? ls.input_name : "";
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    std::string path = ls.set->fipath + "/" + base + ".fi";
    ls.stmts->info = osdep_outOpen(path.c_str(), "w");
    if (!ls.stmts->info) {
        ls.stmts->info_failed = true;
        alert_raise(338 /* "can't create %s file \"%s\"" */, "function information", path.c_str());
    }
    return ls.stmts->info;
}

// Writes the head line of a function's group: "!" for an interrupt function, the name, the line
// where the body starts and the writer's last body line. body_start_line must be set before the
// call, as parse_function_body does.
void write_function_info_start(LexState& ls, Symbol* fn) {
    FILE* f = info_stream(ls);
    if (!f) return;
    fprintf(f, "%s%s %ld %u\n", is_interrupt_function(ls, fn) ? "!" : "", fn->sy_name, (long)ls.stmts->body_start_line,
            (unsigned)ls.writer->last_body_line);
}

// Closes the group with a bare line number, the one reached when the body ends. The callee lines
// of write_function_info fall between the head line and this one.
void write_function_info_end(LexState& ls) {
    if (FILE* f = info_stream(ls)) fprintf(f, "%ld\n", (long)ls.line);
}
}  // namespace

void write_function_info(LexState& ls, const char* callee) {
    if (!callee) return;
    if (FILE* f = info_stream(ls)) fprintf(f, "%s %d\n", callee, (int)ls.line);
}

namespace {

// ---- records --------------------------------------------------------------------------

TreeNode* label_leaf(uint32_t label) {
    // A label number rides in an ordinary constant leaf, so jump nodes need no field of their own.
    // Plain and exit jumps hold the leaf on the left, conditional jumps on the right, next to
    // their condition.
    TreeNode* n = new_tree_node(OP_ICONST);
    n->tn_value = label;
    n->tn_type = basic_type(TVOID);
    return n;
}

// Takes ownership: the tree is freed once its record is out, so a caller that needs it again must
// pass a copy. Null, which a failed parse leaves, writes nothing.
void write_tree(LexState& ls, TreeNode* n) {
    if (!n) return;
    emit_expr_statement(ls, n, ls.writer->body);
    free_tree(n);
}

void emit_jump(LexState& ls, uint32_t label) {
    TreeNode* j = new_tree_node(OP_JUMP);
    j->tn_left = label_leaf(label);
    write_tree(ls, j);
}

// A jump to `label` when `cond` is true (`cond` is consumed).
void emit_cond_jump(LexState& ls, TreeNode* cond, uint32_t label) {
    // A condition that could not be parsed yields no jump, while the callers still write their
    // labels, so the other records stay consistent.
    if (!cond) return;
    TreeNode* j = new_tree_node(OP_CJUMP);
    j->tn_left = make_logical(ls, cond);
    j->tn_right = label_leaf(label);
    write_tree(ls, j);
}

// Return statements share one exit label, whose number parse_function_body draws before the body
// and writes after it.
void emit_return_jump(LexState& ls) {
    TreeNode* j = new_tree_node(OP_EXITJUMP);
    j->tn_left = label_leaf(ls.stmts->return_label);
    write_tree(ls, j);
}

TreeNode* rvalue(LexState& ls, TreeNode* n) { return n ? make_operator_node(ls, OP_END, n, nullptr) : nullptr; }

// "!" of a condition, for the jump around a branch.
TreeNode* negate(LexState& ls, TreeNode* c) { return c ? make_operator_node(ls, OP_NOT, c, nullptr) : nullptr; }

// Null and operators other than OP_ICONST answer false. The match is on the exact number, so
// `while (1)` counts as endless to parse_while, but `while (2)` takes the general path with a
// test.
bool is_int_constant(LexState& ls, const TreeNode* n, int64_t v) {
    int64_t x;
    return n && n->tn_op == OP_ICONST && const_value(ls, n, &x) && x == v;
}

// ---- punctuation ------------------------------------------------------------------------

bool expect(LexState& ls, int token, unsigned number, const char* text = nullptr) {
    // On a mismatch the token goes back and parsing carries on as if the expected one had been
    // there. Only message 312 takes `text`; with other numbers it is ignored.
    int t = next_token(ls);
    if (t == token) return true;
    if (number == 312)
        alert_raise(312 /* "\"%s\" expected" */, text);
    else
        alert_raise(number);
    ls.pending = t;
    return false;
}

// Unlike expect, this skips ahead after the report and swallows the ";" if the skip stopped at
// one, so the leftovers of a broken statement do not raise further messages.
void expect_semicolon_after_keyword(LexState& ls) {
    int t = next_token(ls);
    if (t == T_SEMI) return;
    alert_raise(314 /* "\";\" expected" */);
    skip_to_recovery_point(ls, t);
    t = next_token(ls);
    if (t != T_SEMI) ls.pending = t;
}

// The parenthesised condition of if, while and switch.
TreeNode* paren_expr(LexState& ls) {
    // A missing parenthesis is reported and the parse goes on. The result is null when the
    // expression itself failed, so callers must test it before use.
    expect(ls, T_LPAREN, 317 /* "\"(\" expected" */);
    TreeNode* c = rvalue(ls, parse_expr(ls));
    expect(ls, T_RPAREN, 194 /* "\")\" expected" */);
    return c;
}

// ---- statements -----------------------------------------------------------------------

// The declarations and statements of a block up to its "}" (or the end of
// the file, reported); also ends where `stop` becomes true. True when a
// statement said so (parse_statement's result).
bool parse_block_items(LexState& ls, uint32_t cont, uint32_t brk, SwitchTable* sw, bool* break_used, const bool* stop) {
    bool r = false;
    for (;;) {
        int t = next_token(ls);
        if (t == T_RBRACE) break;
        // The end-of-file token goes back so that the enclosing blocks meet it too and end,
        // instead of reading on.
        if (t == T_EOF) {
            alert_raise(316 /* "\"}\" expected" */);
            ls.pending = t;
            break;
        }
        ls.pending = t;
        if (starts_declaration(ls, t))
            parse_local_declaration(ls, SAUTO);
        else
            r |= parse_statement(ls, cont, brk, sw, break_used);
        // Tested after each item, because parse_statement sets the flag when it meets a
        // declaration that suggests a lost "}". The block then ends without its brace, with the
        // declaration still pending.
        if (stop && *stop) break;
    }
    return r;
}

bool parse_block(LexState& ls, uint32_t cont, uint32_t brk, SwitchTable* sw, bool* break_used) {
    enter_block(ls);
    bool r = parse_block_items(ls, cont, brk, sw, break_used, nullptr);
    leave_block(ls);
    return r;
}

bool parse_if(LexState& ls, uint32_t cont, uint32_t brk, SwitchTable* sw, bool* break_used) {
    TreeNode* c = paren_expr(ls);
    // Without else the records are: jump to l when the condition is false, the branch, l. With
    // else they are: that jump, the branch, jump to m, l, the else branch, m.
    uint32_t l = next_label_number(ls);
    if (c) emit_cond_jump(ls, negate(ls, c), l);
    bool r = parse_statement(ls, cont, brk, sw, break_used);
    int t = next_token(ls);
    if (t != T_ELSE) {
        ls.pending = t;
        emit_label(ls, l);
        // The condition may have skipped the branch, so the code after it can be reached even when
        // the branch ends in a return or jump.
        ls.stmts->unreachable = false;
        return r;
    }
    // The state at the end of the first branch is kept because the else branch starts reachable.
    // After both, the code is unreachable only if both ends were: `if (a) return 1; else return
    // 2;` leaves it set, while `if (a) return 1; else x = 2;` clears it.
    bool first_unreachable = ls.stmts->unreachable;
    uint32_t m = next_label_number(ls);
    emit_jump(ls, m);
    emit_label(ls, l);
    ls.stmts->unreachable = false;
    r |= parse_statement(ls, cont, brk, sw, break_used);
    emit_label(ls, m);
    ls.stmts->unreachable = first_unreachable && ls.stmts->unreachable;
    return r;
}

// Writes records at the line of a loop's head, then goes back.
struct AtLine {
    LexState& ls;
    const char* file;
    uint32_t line;
    // The members take the current position in the initialiser list, before the body moves the
    // lexer back to the loop's head. The destructor restores it, so the braces around each use
    // decide which records get the old line.
    AtLine(LexState& lexer, const char* f, uint32_t l) : ls(lexer), file(lexer.file), line(lexer.line) {
        ls.file = f;
        ls.line = l;
    }
    ~AtLine() {
        ls.file = file;
        ls.line = line;
    }
};

// The test sits at the bottom: jump to cl, bl, body, cl, jump to bl while true, xl. That costs one
// conditional jump per pass. The outer targets are unnamed since the loop supplies its own, but
// `sw` is passed down, so a case label inside the loop still belongs to the enclosing switch.
bool parse_while(LexState& ls, uint32_t, uint32_t, SwitchTable* sw, bool*) {
    const char* wfile = ls.file;
    uint32_t wline = ls.line;
    TreeNode* c = paren_expr(ls);
    uint32_t cl = next_label_number(ls), bl = next_label_number(ls);
    bool forever = is_int_constant(ls, c, 1);
    if (!forever) emit_jump(ls, cl);
    emit_label(ls, bl);
    uint32_t xl = next_label_number(ls);
    bool used = false;
    sym_hold_tree(ls, c);  // the test is written after the body
    parse_statement(ls, cl, xl, sw, &used);
    sym_release_tree(ls, c);
    emit_label(ls, cl);
    {
        AtLine at(ls, wfile, wline);
        // A constant 1 needs no test, only the jump back. A condition that failed to parse is
        // treated likewise, so the loop still has its shape.
        if (forever || !c) {
            free_tree(c);
            emit_jump(ls, bl);
        } else {
            emit_cond_jump(ls, c, bl);
        }
    }
    emit_label(ls, xl);
    ls.stmts->unreachable = false;
    // A continue in the body was meant for this loop, so an enclosing loop must not be told of it.
    // The do and for handlers return false for the same reason.
    return false;
}

bool parse_do(LexState& ls, uint32_t, uint32_t, SwitchTable* sw, bool*) {
    uint32_t cl = next_label_number(ls), xl = next_label_number(ls), tl = next_label_number(ls);
    emit_label(ls, tl);
    bool used = false;
    bool cont = parse_statement(ls, cl, xl, sw, &used);
    // The continue label is written only when the body reported a continue aimed at it.
    if (cont) emit_label(ls, cl);
    int t = next_token(ls);
    if (t != T_WHILE) {
        alert_raise(319 /* "while expected" */);
        ls.pending = t;
    }
    expect(ls, T_LPAREN, 317 /* "\"(\" expected" */);
    TreeNode* c = rvalue(ls, parse_expr(ls));
    expect(ls, T_RPAREN, 312 /* "\"%s\" expected" */, ")");
    // With a constant 0, as in `do { ... } while (0)`, the body runs once, so no test and no jump
    // back are written. The exit label still follows for any break.
    if (c && !is_int_constant(ls, c, 0))
        emit_cond_jump(ls, c, tl);
    else
        free_tree(c);
    emit_label(ls, xl);
    ls.stmts->unreachable = false;
    expect_semicolon_after_keyword(ls);
    return false;
}

// The rotated loop entry: a comparison of an identifier with a constant
// can be tested before the first pass without a separate test label.
bool rotatable(const TreeNode* cond, bool init_assigns_constant) {
    // Accepts shapes such as `i < 8`: an identifier on the left, seen through conversions, and a
    // constant on the right. `8 > i` is refused, as the left side is no identifier.
    if (!cond) return false;
    const OperatorRow* row = operator_row(cond->tn_op);
    bool cmp = (cond->tn_op >= OP_LT && cond->tn_op <= OP_NE) || cond->tn_op == OP_LAND || cond->tn_op == OP_LOR;
    if (!row || !cmp) return false;
    const TreeNode* l = cond->tn_left;
    while (l && l->tn_op == OP_CONV) l = l->tn_left;
    if (!l || l->tn_op != OP_IDENT || !l->tn_sym || !is_constant_tree(cond->tn_right)) return false;
    // Extern and static variables qualify only when the loop's first clause assigned a constant to
    // an identifier. Other storage classes qualify without that.
    uint32_t sc = l->tn_sym->sy_sclass;
    return init_assigns_constant || (sc != SEXTERN && sc != SSTATIC);
}

bool parse_for(LexState& ls, uint32_t, uint32_t, SwitchTable* sw, bool*) {
    expect(ls, T_LPAREN, 317 /* "\"(\" expected" */);
    // The scope opens before the first clause, so a variable declared there covers the condition,
    // the step and the body. It closes after the exit label.
    enter_block(ls);
    const char* ffile = ls.file;
    uint32_t fline = ls.line;
    bool init_const = false;
    int t = next_token(ls);
    if (t != T_SEMI) {
        ls.pending = t;
        // A declaration reads its own ";" in local_separator, so only the expression form asks for
        // one.
        if (starts_declaration(ls, t)) {
            parse_local_declaration(ls, SAUTO);
        } else {
            TreeNode* init = rvalue(ls, parse_expr(ls));
            // Worked out before write_tree, which frees the tree.
            init_const = init && init->tn_op == OP_ASSIGN && init->tn_left && init->tn_left->tn_op == OP_IDENT &&
                         is_constant_tree(init->tn_right);
            write_tree(ls, init);
            expect(ls, T_SEMI, 312 /* "\"%s\" expected" */, ";");
        }
    }
    TreeNode* cond = nullptr;
    uint32_t cond_line = ls.line;
    t = next_token(ls);
    if (t != T_SEMI) {
        ls.pending = t;
        cond_line = ls.line;
        cond = rvalue(ls, parse_expr(ls));
        expect(ls, T_SEMI, 312 /* "\"%s\" expected" */, ";");
    }
    TreeNode* step = nullptr;
    uint32_t step_line = ls.line;
    t = next_token(ls);
    if (t != T_RPAREN) {
        ls.pending = t;
        step_line = ls.line;
        step = rvalue(ls, parse_expr(ls));
        expect(ls, T_RPAREN, 194 /* "\")\" expected" */);
    }
    // Here al is the top of the body, xl the exit, cl the place a continue goes to and tl the
    // test. tl stays 0 when no jump to the bottom test is needed.
    uint32_t al = next_label_number(ls), xl = next_label_number(ls), cl = next_label_number(ls), tl = 0;
    if (cond) {
        AtLine at(ls, ffile, fline);
        // `for (i = 0; i < 8; i++)` with an automatic i becomes: i = 0, jump to al if i < 8, jump
        // to xl, al, body, step, jump to al if i < 8, xl. Otherwise a plain jump to tl enters at
        // the bottom test. The early test needs a copy, as emit_cond_jump consumes its tree and
        // the original is written again after the body.
        if (rotatable(cond, init_const)) {
            emit_cond_jump(ls, copy_expr_tree(cond), al);
            emit_jump(ls, xl);
        } else {
            tl = next_label_number(ls);
            emit_jump(ls, tl);
        }
    }
    emit_label(ls, al);
    bool used = false;
    // the step and the test are written after the body
    sym_hold_tree(ls, cond);
    sym_hold_tree(ls, step);
    bool cont = parse_statement(ls, cl, xl, sw, &used);
    sym_release_tree(ls, step);
    sym_release_tree(ls, cond);
    {
        AtLine at(ls, ffile, step_line);
        // The label stands before the step, so a continue still runs it.
        if (cont) emit_label(ls, cl);
        write_tree(ls, step);
    }
    if (cond) {
        AtLine at(ls, ffile, cond_line);
        if (tl) emit_label(ls, tl);
        emit_cond_jump(ls, cond, al);
    } else {
        emit_jump(ls, al);
    }
    emit_label(ls, xl);
    leave_block(ls);
    // Only a break leaves a loop without a condition. After `for (;;) { }` the next statement is
    // therefore reported as unreachable, unless a break of this loop set `used`.
    ls.stmts->unreachable = !cond && !used;
    return false;
}

// A switch supplies its own break target but hands the outer continue target through, and returns
// the body's result, so `continue` inside it reaches the enclosing loop. The records are: jump to
// dl, body with its case labels, jump to xl, dl, the switch record, xl. The record comes last
// because the cases are known only after the body.
bool parse_switch(LexState& ls, uint32_t cont, uint32_t, SwitchTable*, bool*) {
    const char* sfile = ls.file;
    uint32_t sline = ls.line;
    expect(ls, T_LPAREN, 317 /* "\"(\" expected" */);
    TreeNode* e = rvalue(ls, parse_expr(ls));
    if (e && !is_integral(e->tn_type)) alert_raise(242 /* "illegal type for switch expression" */);
    expect(ls, T_RPAREN, 194 /* "\")\" expected" */);
    uint32_t xl = next_label_number(ls), dl = next_label_number(ls);
    emit_jump(ls, dl);
    // Nothing falls into the body from above, so a statement before the first case label gets
    // message 345. A case or default label clears the flag.
    ls.stmts->unreachable = true;
    SwitchTable table;
    table.expr = e;
    bool used = false;
    // the switch record, written after the body, names the expression and
    // the cases (add_case holds each)
    sym_hold_tree(ls, e);
    bool r = parse_statement(ls, cont, xl, &table, &used);
    sym_release_tree(ls, e);
    for (const SwitchTable::Case& c : table.cases) sym_release_tree(ls, c.value);
    // Read before the exit jump: it tells whether the last statement of the body runs on past the
    // end of the switch.
    bool end_reachable = !ls.stmts->unreachable;
    // Without a default, an unmatched value goes straight to the exit label. That makes the code
    // after the switch reachable, hence `used`.
    if (!table.default_label) {
        table.default_label = xl;
        used = true;
    }
    emit_jump(ls, xl);
    {
        AtLine at(ls, sfile, sline);
        emit_label(ls, dl);
        std::vector<SwitchCase> cases;
        for (const SwitchTable::Case& c : table.cases) cases.push_back({c.value, c.label});
        emit_switch(ls, e, cases, table.default_label);
    }
    // The list given to emit_switch shares these trees with the table, so they are freed only
    // after the record is out.
    for (SwitchTable::Case& c : table.cases) free_tree(c.value);
    free_tree(e);
    emit_label(ls, xl);
    // `switch (x) { case 1: return 1; default: return 2; }` has no break, a default and an
    // unreachable end, so what follows is unreachable too. Any one of a break, a missing default
    // or a body that runs off its end clears this.
    ls.stmts->unreachable = !(end_reachable || used);
    return r;
}

// One case value, converted to the switch expression's type as by
// assignment; a value met before in this switch is refused.
void add_case(LexState& ls, SwitchTable* sw, TreeNode* base, int64_t offset, uint32_t label) {
    // The limit counts values, not labels, so the values of a range are counted singly. 511 fit
    // and the attempt to add another is fatal. The base is copied because parse_case passes the
    // same tree for each value of a range.
    if (sw->cases.size() >= 511) alert_fatal(308 /* "too many case labels in switch" */);
    TreeNode* v = copy_expr_tree(base);
    if (offset) {
        TreeNode* k = new_tree_node(OP_ICONST);
        k->tn_value = offset;
        k->tn_type = basic_type(TINT);
        v = make_operator_node(ls, OP_ADD, v, k);
    }
    v = check_case_value(ls, v);
    if (!v) return;
    TreeNode* target = sw->expr ? copy_expr_tree(sw->expr) : nullptr;
    if (target) {
        // A conversion node is built with a copy of the switch expression as its target, then its
        // right side is taken. Clearing tn_right first keeps free_tree from freeing the value
        // along with the target.
        v = make_operator_node(ls, OP_ASSIGNCONV, target, v);
        // only the converted value is kept
        if (v && v->tn_op == OP_ASSIGNCONV) {
            TreeNode* conv = v->tn_right;
            v->tn_right = nullptr;
            free_tree(v);
            v = conv;
        }
    }
    // The comparison uses the value after conversion, so constants that differ as written but
    // convert to the same number are duplicates. A value const_value cannot evaluate is stored
    // without this check.
    int64_t n = 0;
    bool known = const_value(ls, v, &n);
    for (const SwitchTable::Case& c : sw->cases)
        if (known && c.known && c.number == n) {
            alert_typedf("E", "duplicate case value %lld in switch", (long long)n);
            free_tree(v);
            return;
        }
    sw->cases.push_back({v, n, known, label});
    // Held until parse_switch has read the whole body and releases the table's values, since the
    // switch record names them only then.
    sym_hold_tree(ls, v);
}

void parse_case(LexState& ls, SwitchTable* sw) {
    int64_t v = 0, w = 0;
    TreeNode* vt = parse_const_expr(ls, &v);
    int t = next_token(ls);
    TreeNode* wt = nullptr;
    bool range = false;
    if (t == T_ELLIPSIS) {
        range = true;
        if (cmode_is(CMODE_PLX)) alert_raise(1423 /* "case ranges are not supported" */);
        wt = parse_const_expr(ls, &w);
        // A reversed or unreadable range shrinks to its first value, so parsing goes on with one
        // usable case. In the CMODE_PLX dialect message 1423 has already been raised, so 1381 is
        // left out.
        if (!wt || w < v) {
            if (!cmode_is(CMODE_PLX)) alert_raise(1381 /* "invalid case label range" */);
            w = v;
        }
        free_tree(wt);
    } else {
        ls.pending = t;
        w = v;
    }
    expect(ls, OP_COLON, 320 /* "\":\" expected" */);
    if (!sw) {
        alert_raiseOnce(246 /* "case label not in switch" */);
        free_tree(vt);
        return;
    }
    uint32_t label = next_label_number(ls);
    emit_label(ls, label);
    if (vt) {
        // `case 1 ... 3:` gives count 2, and the loop adds offsets 0, 1 and 2, that is the values
        // 1, 2 and 3, under one label. A plain `case 5:` gives count 0 and adds one value.
        uint64_t count = range ? (uint64_t)(w - v) : 0;
        for (uint64_t i = 0; i <= count; i++) add_case(ls, sw, vt, (int64_t)i, label);
    }
    free_tree(vt);
}

void parse_default(LexState& ls, SwitchTable* sw) {
    expect(ls, OP_COLON, 320 /* "\":\" expected" */);
    if (!sw) {
        alert_raise(245 /* "\"default\" case not in switch" */);
        return;
    }
    // 0 means no default so far. A second one is reported and writes no label, so the switch keeps
    // going to the first.
    if (sw->default_label) {
        alert_raise(244 /* "\"default\" case redefined" */);
        return;
    }
    sw->default_label = next_label_number(ls);
    emit_label(ls, sw->default_label);
}

void parse_return(LexState& ls) {
    int t = next_token(ls);
    // `return asm(...)` is handed over whole: parse_asm_statement reads through the closing ";".
    if (t == T_ASM) {
        parse_asm_statement(ls);
        return;
    }
    if (t == T_SEMI) {
        // The flag starts from the result type, through needs_no_value. A bare `return;` is thus
        // reported in a char function but accepted in an int one, as long as no earlier return
        // there gave a value.
        if (!ls.stmts->no_value_required) alert_raise(344 /* "non-void function returns no value" */);
        emit_return_jump(ls);
        ls.stmts->unreachable = true;
        return;
    }
    ls.pending = t;
    TreeNode* e = rvalue(ls, parse_expr(ls));
    if (e) {
        write_tree(ls, make_operator_node(ls, OP_RETVAL, e, nullptr));
        // Once one return gives a value, the function counts as returning one. In `int f(int a) {
        // if (a) return 1; }` this is what makes parse_function_body report 343 at the closing
        // brace.
        ls.stmts->no_value_required = false;
    }
    expect_semicolon_after_keyword(ls);
    emit_return_jump(ls);
    ls.stmts->unreachable = true;
}

void parse_goto(LexState& ls) {
    // Label mode is on just while the name is read, so the lexer finds it among the labels and not
    // among variables of the same name. It is restored before any further token is read.
    bool saved = ls.syms->label_mode;
    ls.syms->label_mode = true;
    int t = next_token(ls);
    ls.syms->label_mode = saved;
    if (t != T_IDENT || !ls.val.lexid) {
        alert_raise(321 /* "label identifier expected" */);
        ls.pending = t;
    } else {
        // A forward goto makes the label symbol here. Its sy_tagnum is the label number that
        // define_label writes later, so the jump can go out before the label is seen.
        Symbol* l = lookup_label(ls, ls.val.lexid);
        l->sy_flags |= USED;
        emit_jump(ls, l->sy_tagnum);
    }
    ls.stmts->unreachable = true;
    expect_semicolon_after_keyword(ls);
}

// __builtin_enum_label("name", number)
void parse_enum_label(LexState& ls) {
    int t = next_token(ls);
    if (t != T_LPAREN) {
        alert_raise(317 /* "\"(\" expected" */);
        ls.pending = t;
        return;
    }
    if (next_token(ls) != T_STRING) {
        alert_raise(318 /* "string expected" */);
        return;
    }
    // Copied out because the tokens read next overwrite `ls.val`.
    std::string name = ls.val.bytes;
    if (next_token(ls) != OP_COMMA) {
        alert_raise(372 /* "\",\" expected" */);
        return;
    }
    if (next_token(ls) != T_ICONST) {
        alert_raise(265 /* "integer constant expected" */);
        return;
    }
    uint32_t n = (uint32_t)ls.val.ival;
    if ((t = next_token(ls)) != T_RPAREN) {
        alert_raise(194 /* "\")\" expected" */);
        ls.pending = t;
        return;
    }
    emit_label_definition(ls, name.c_str(), n);
    expect(ls, T_SEMI, 312 /* "\"%s\" expected" */, ";");
}

// A name followed by ":" is a label: its record, and the flag of
// unreachable code is cleared.
void define_label(LexState& ls, Symbol* id) {
    // a name the ordinary lookup has just made would hide the label
    if (id->sy_sclass == SNONE) unlink_symbol(ls, id);
    // the label name space, without a second cross-reference line (the
    // lexer's lookup of the name wrote one)
    bool saved = ls.syms->label_mode;
    ls.syms->label_mode = true;
    // A goto seen earlier has already entered the name, and find_symbol returns that symbol. The
    // jump and the label thus share one number.
    Symbol* as_label = find_symbol(ls, id->sy_name);
    if (!as_label) as_label = new_chained_symbol(ls, id->sy_name);
    ls.syms->label_mode = saved;
    Symbol* l = lookup_label(ls, as_label);
    if (l->sy_flags & DEFINED)
        alert_raise(247 /* "duplicate label \"%s\"" */, l->sy_name);
    else
        l->sy_flags |= DEFINED;
    emit_label(ls, l->sy_tagnum);
    // A goto can reach the label, whatever came before it.
    ls.stmts->unreachable = false;
}

// The expression's record is written before the ";" is looked for, so a missing semicolon costs a
// message but not the statement.
void expression_statement(LexState& ls) {
    TreeNode* e = rvalue(ls, parse_expr(ls));
    write_tree(ls, e);
    int t = next_token(ls);
    if (t != T_SEMI) {
        alert_raise(312 /* "\"%s\" expected" */, ";");
        skip_to_recovery_point(ls, t);
        t = next_token(ls);
        if (t != T_SEMI) ls.pending = t;
    }
}
}  // namespace

// ---- statements ------------------------------------------------------------------------

bool parse_statement(LexState& ls, uint32_t cont, uint32_t brk, SwitchTable* sw, bool* break_used) {
    // One guard covers each recursive entry. Labels, case and default prefixes and a stray else go
    // round the loop instead of recursing, so a long run of them adds no nesting.
    DepthGuard nesting(ls, Nest::STATEMENT);
    for (;;) {
        flush_source_lines(ls, ls.writer->body);
        int t = next_token(ls);
        bool pushed_back = false;
        if (t == T_IDENT && ls.val.lexid && ls.val.lexid->sy_sclass != STYPEDEF) {
            // Telling a label from an expression takes a second token. The symbol is saved first,
            // because reading that token can replace `ls.val.lexid`, and it is put back before the
            // identifier is pushed back.
            Symbol* id = ls.val.lexid;
            int n = next_token(ls);
            if (n == OP_COLON) {
                define_label(ls, id);
                continue;
            }
            // both tokens go back: the identifier first
            ls.val.lexid = id;
            ls.pending = n;
            lex_push_back(ls, T_IDENT);
            pushed_back = true;
        }
        bool clears = t == T_CASE || t == T_DEFAULT;
        // An empty statement and an opening brace are exempt; inside a block the first real
        // statement is reported instead. Clearing the flag after the message gives one report for
        // a stretch of dead code.
        if (ls.stmts->unreachable && t != T_SEMI && t != T_LBRACE && !clears) {
            alert_raise(345 /* "unreachable code" */);
            ls.stmts->unreachable = false;
        }
        if (clears) ls.stmts->unreachable = false;
        switch (t) {
        case T_SEMI:
            return false;
        case T_LBRACE:
            return parse_block(ls, cont, brk, sw, break_used);
        case T_BREAK:
            // Tells the loop or switch that its exit label can be reached. parse_for and
            // parse_switch need this to decide whether the code after them is dead.
            if (break_used) *break_used = true;
            if (brk) {
                emit_jump(ls, brk);
                ls.stmts->unreachable = true;
            } else {
                alert_raise(243 /* "inappropriate break/continue" */);
            }
            expect_semicolon_after_keyword(ls);
            return false;
        case T_CONTINUE:
            if (cont) {
                emit_jump(ls, cont);
                ls.stmts->unreachable = true;
            } else {
                alert_raise(243 /* "inappropriate break/continue" */);
            }
            expect_semicolon_after_keyword(ls);
            // True asks the enclosing loop to write its continue label, which do and for leave out
            // otherwise.
            return cont != 0;
        case T_CASE:
            parse_case(ls, sw);
            continue;
        case T_DEFAULT:
            parse_default(ls, sw);
            continue;
        case T_IF:
            return parse_if(ls, cont, brk, sw, break_used);
        case T_ELSE:
            // The stray keyword is dropped and the statement behind it is parsed as usual.
            alert_raise(248 /* "inappropriate \"else\"" */);
            continue;
        case T_WHILE:
            return parse_while(ls, cont, brk, sw, break_used);
        case T_DO:
            return parse_do(ls, cont, brk, sw, break_used);
        case T_FOR:
            return parse_for(ls, cont, brk, sw, break_used);
        case T_SWITCH:
            return parse_switch(ls, cont, brk, sw, break_used);
        case T_GOTO:
            parse_goto(ls);
            return false;
        case T_RETURN:
            parse_return(ls);
            return false;
        case T_ASM:
            parse_asm_statement(ls);
            return false;
        case T_ENUMLABEL:
            parse_enum_label(ls);
            return false;
        case T_ASMBLOCK:
            if (cmode_is(CMODE_TOVAN_ANY)) {
                lex_asm_block(ls);
                return false;
            }
            break;
        default:
            break;
        }
        // parse_block_items handles the declarations of a block itself, so one that arrives here
        // stands where a statement is due, as after a label or `if (x)`. At the level of the body
        // or above, a lost "}" is assumed: end_of_body makes the outermost item loop stop, and the
        // token stays pending.
        if (starts_declaration(ls, t) && ls.syms->level <= ls.stmts->body_level) {
            alert_raise(249 /* "probable missing \"}\" in previous block" */);
            ls.pending = t;
            ls.stmts->end_of_body = true;
            return false;
        }
        // When the identifier was pushed back above, `ls.pending` already holds the token after it
        // and must not be overwritten.
        if (!pushed_back) ls.pending = t;
        expression_statement(ls);
        return false;
    }
}

// A symbol that is already a label comes back unchanged, so goto and definition meet in one symbol
// whichever is first. A new one is moved to the level of the body, so it outlasts the inner block
// it was first used in.
Symbol* lookup_label(LexState& ls, Symbol* ident) {
    Symbol* s = ident;
    if (s->sy_sclass != LABEL) {
        // labels belong to the whole function, wherever first used
        s = declare_symbol(ls, s, LABEL, nullptr, nullptr);
        s->sy_flags |= TYPED;
        if (ls.stmts->body_level) set_symbol_level(ls, s, ls.stmts->body_level);
    }
    return s;
}

// Only an external function at file level qualifies. A static function or a local symbol called
// main does not.
bool is_main(const Symbol* s) {
    return s && s->sy_lev == 0 && s->sy_sclass == SEXTERN && isftn(s->sy_type) && strcmp(s->sy_name, "main") == 0;
}

// Looks at the token without consuming it. For an identifier the test reads `ls.val.lexid`, so
// `ls.val` must still belong to `t`.
bool starts_declaration(LexState& ls, int t) {
    // a section specifier begins a declaration, as an attribute does
    return t == T_SCLASS || t == T_TYPE || t == T_QUAL || t == T_SBIT || t == T_SFR || t == T_SFR16 || t == T_ATTRIB ||
           t == T_SECTION ||
           (t == T_IDENT && ls.val.lexid && ls.val.lexid->sy_sclass == STYPEDEF && ls.pending != OP_COLON);
}

// ---- declarations inside functions ----------------------------------------------------

void emit_assignment(LexState& ls, uint32_t op, TreeNode* target, TreeNode* value) {
    // Warning 364 is silenced only while the assignment node is built. The push and pop around it
    // bring back whatever state the warning had before.
    alert_warningState(364, ALERT_OVR_PUSH);
    alert_warningState(364, ALERT_OVR_SUPPRESS);
    TreeNode* a = make_operator_node(ls, op, target, value);
    alert_warningState(364, ALERT_OVR_POP);
    write_tree(ls, a);
}

namespace {
// strip_links is applied first, so a type reached through links is judged by what it stands for.
// An array qualifies whatever its elements are, but pointer levels on a struct or union rule it
// out.
bool is_aggregate(const Type& t0) {
    const Type& t = strip_links(t0);
    if (t.ty_modif == MARRAY) return true;
    return t.ty_modif == MNORM && !t.ty_ref && (t.ty_basic == TSTRUCT || t.ty_basic == TUNION);
}

// A new node for each use, because write_tree frees the trees it writes. The symbol is shared and
// not owned by the node.
TreeNode* ident_node(Symbol* s) {
    TreeNode* n = new_tree_node(OP_IDENT);
    n->tn_sym = s;
    n->tn_type = s->sy_type;
    return n;
}

// A hidden static object of type `t` initialised from the input.
Symbol* hidden_copy(LexState& ls, const Type& t) {
    // The symbol belongs to the current block and takes the -I qualifiers on top of those of `t`.
    // The caller still has to emit the variable and then read its initialiser, in that order.
    Symbol* h = new_fake_symbol(ls);
    h->sy_sclass = SSTATIC;
    h->sy_declared = 1;
    h->sy_type = t;
    h->sy_type.ty_qualif |= ls.quals->init_mask;
    h->sy_flags |= TYPED | TEMPNAME | DEFINED | INITED;
    set_symbol_level(ls, h, ls.syms->level);
    return h;
}

void initialise_auto(LexState& ls, Symbol* s) {
    // Peeks at the first token of the initialiser and puts it back. A brace or string for an
    // aggregate needs one of the two special forms below; anything else ends in a single
    // assignment.
    int t = next_token(ls);
    ls.pending = t;
    bool braced_or_string = t == T_LBRACE || t == T_STRING;
    // -R: an aggregate without pointer levels and not const is given its
    // values by assignments to its elements and members
    // (an array whose dimension the initialiser gives keeps its hidden
    // copy: its record must be written with the dimension, before any use)
    const Type& st = strip_links(s->sy_type);
    bool open_dimension = st.ty_modif == MARRAY && (!st.ty_dimexpr || st.ty_dim == 0);
    // With -R, `int a[3] = {1, 2, 3};` is filled by assignments. `int a[] = {1, 2, 3};` has no
    // dimension yet and `const int a[3] = {1, 2, 3};` has the const bit set, so both go through a
    // hidden copy.
    bool by_assignment = ls.set->init_by_assign && !s->sy_type.ty_ref && !open_dimension &&
                         !((s->sy_type.ty_qualif | st.ty_qualif) & 0x1);
    if (is_aggregate(s->sy_type) && braced_or_string && by_assignment) {
        define_symbol(ls, s);
        emit_variable(ls, s, nullptr);
        initialise_by_assignment(ls, s, ident_node(s));
        return;
    }
    if (is_aggregate(s->sy_type) && braced_or_string) {
        bool array = isaray(s->sy_type);
        if (array) {
            // The copy comes first because reading its initialiser settles the dimension. For
            // `char s[] = "abc";` the copy ends up with 4 elements, and s takes that dimension
            // before it is defined and emitted.
            Symbol* h = hidden_copy(ls, s->sy_type);
            emit_variable(ls, h, nullptr);
            initialise(ls, h);
            // the variable takes the copy's dimension (an empty one is filled)
            s->sy_type.ty_dimexpr = copy_expr_tree(h->sy_type.ty_dimexpr);
            s->sy_type.ty_dim = h->sy_type.ty_dim;
            define_symbol(ls, s);
            emit_variable(ls, s, nullptr);
            // arrays are copied whole: the node is built as it stands, as
            // neither side may decay to its first element's address
            TreeNode* copy = new_tree_node(ls.set->init_copy_assign ? OP_BLOCKCOPY : OP_ASSIGN);
            copy->tn_left = ident_node(s);
            copy->tn_right = ident_node(h);
            copy->tn_type = s->sy_type;
            write_tree(ls, copy);
        } else {
            // A struct or union has its size from its type, so the variable can be emitted ahead
            // of its copy. An ordinary assignment then moves the value.
            define_symbol(ls, s);
            emit_variable(ls, s, nullptr);
            Symbol* h = hidden_copy(ls, s->sy_type);
            emit_variable(ls, h, nullptr);
            initialise(ls, h);
            emit_assignment(ls, OP_ASSIGN, ident_node(s), ident_node(h));
        }
        return;
    }
    define_symbol(ls, s);
    emit_variable(ls, s, nullptr);
    bool brace = false;
    // One pair of braces around a single value is accepted, as in `int x = {5};`. The value is
    // parsed in argument mode because a comma after it separates declarators and must be left for
    // local_separator.
    if ((t = next_token(ls)) == T_LBRACE)
        brace = true;
    else
        ls.pending = t;
    TreeNode* v = rvalue(ls, parse_expr_mode(ls, EM_ARGUMENT));
    if (v) emit_assignment(ls, OP_ASSIGN, ident_node(s), v);
    if (brace) expect(ls, T_RBRACE, 316 /* "\"}\" expected" */);
}

void local_separator(LexState& ls, bool& more) {
    int t = next_token(ls);
    more = false;
    if (t == OP_COMMA) {
        more = true;
        return;
    }
    if (t == T_SEMI) return;
    // A "*" or a name here looks like another declarator, so only the comma is taken as missing:
    // `int a b;` reports 372 and then declares b. Other tokens end the declaration after a skip to
    // a recovery point.
    if (t == OP_MUL || t == T_IDENT) {
        alert_raise(372 /* "\",\" expected" */);
        ls.pending = t;
        more = true;
        return;
    }
    alert_raise(314 /* "\";\" expected" */);
    skip_to_recovery_point(ls, t);
    t = next_token(ls);
    if (t != T_SEMI) ls.pending = t;
}
}  // namespace

void parse_local_declaration(LexState& ls, uint32_t context) {
    // Both exits restore the earlier context, so a declaration nested in some other construct does
    // not disturb its surroundings.
    uint32_t saved_context = decl_set_context(ls, context);
    uint32_t sclass = 0;
    Type base{};
    Type lexbase{};
    Type* lex_out = ls.set->lextypes ? &lexbase : nullptr;
    DeclarationAttributes da;
    uint32_t flags = parse_specifiers(ls, &sclass, &base, lex_out, da.attrs, nullptr, 0, 0);
    da.specifiers_read(ls);
    // Between a K&R head and its body every name is an argument. Another storage class is reported
    // and then replaced, so the symbol is still typed as an argument.
    if (context == SARG && sclass != SARG) {
        alert_raise(257 /* "only \"register\" storage class allowed" */);
        sclass = SARG;
    }
    int t = next_token(ls);
    // No declarator follows, as in `struct S { int a; };`, so the specifiers alone were the point.
    if (t == T_SEMI) {
        decl_set_context(ls, saved_context);
        return;
    }
    ls.pending = t;
    bool explicit_extern = sclass == SEXTERN && !(flags & SPEC_DEFAULT);
    for (bool more = true; more;) {
        uint32_t sc = sclass;
        Symbol* s = parse_declarator(ls, sc, base, lex_out, flags & ~SPEC_DEFAULT, nullptr, da.attrs, true, 0);
        if (!s) {
            local_separator(ls, more);
            continue;
        }
        if (s->sy_sclass == SSTATIC && !isftn(s->sy_type)) apply_minkvg(ls, s->sy_type);
        da.declared(ls, s);
        // With both options a const automatic without pointer levels becomes static here, before
        // the storage class is looked at below. It then takes the static initialiser path instead
        // of run-time assignments.
        if (ls.set->constauto && ls.set->init_by_assign && s->sy_sclass == SAUTO && !s->sy_type.ty_ref &&
            (s->sy_type.ty_qualif & 0x1))
            s->sy_sclass = SSTATIC;
        bool fn = isftn(s->sy_type);
        if (s->sy_sclass == SSTATIC) s->sy_flags |= TEMPNAME;
        t = next_token(ls);
        if (t == OP_ASSIGN) {
            uint32_t c = s->sy_sclass;
            if (fn || c == SARG || c == SEXTERN || c == STYPEDEF) alert_raise(238 /* "illegal initialisation" */);
            if (c == SSTATIC || c == SEXTERN || fn || c == SARG || c == STYPEDEF) {
                if (c == SSTATIC || c == SEXTERN) {
                    define_symbol(ls, s);
                    s->sy_flags |= INITED;
                    emit_variable(ls, s, nullptr);
                }
                if (c == SSTATIC)
                    initialise(ls, s);
                else {
                    // The initialiser was refused or belongs to a class that cannot hold one, but
                    // its tokens must still be consumed so that the next separator is found.
                    TreeNode* dropped = parse_expr_mode(ls, EM_ARGUMENT);
                    free_tree(dropped);
                }
            } else {
                initialise_auto(ls, s);
            }
        } else {
            ls.pending = t;
            // Arguments are left out because check_function_prototype defines and emits them
            // later, in the order of the argument list and not of their declarations. An explicit
            // extern makes no object here.
            if (!fn && !explicit_extern && s->sy_sclass != SARG) {
                define_symbol(ls, s);
                emit_variable(ls, s, nullptr);
            } else if (fn && s->sy_sclass != SEXTERN) {
                emit_variable(ls, s, nullptr);
            }
        }
        local_separator(ls, more);
    }
    decl_set_context(ls, saved_context);
}

// Stops at the first token that begins no declaration, normally the "{" of the body, and leaves it
// pending. With no such declarations it only sets the context for the body.
void parse_kr_declarations(LexState& ls) {
    for (;;) {
        int t = next_token(ls);
        ls.pending = t;
        if (!starts_declaration(ls, t)) break;
        parse_local_declaration(ls, SARG);
    }
    decl_set_context(ls, SAUTO);
}

// ---- function definitions --------------------------------------------------------------

namespace {
FILE* proto_stream(LexState& ls) {
    if (ls.set->proto_file.empty()) return nullptr;
    // As with the information file, one failed open is remembered, so later functions neither
    // retry nor repeat the message.
    if (!ls.stmts->proto && !ls.stmts->proto_failed) {
        ls.stmts->proto = osdep_outOpen(ls.set->proto_file.c_str(), "w");
        if (!ls.stmts->proto) {
            ls.stmts->proto_failed = true;
            alert_raise(338 /* "can't create %s file \"%s\"" */, "prototype", ls.set->proto_file.c_str());
        }
    }
    return ls.stmts->proto;
}

bool is_ellipsis(const Type& t) { return t.ty_basic == TELLIPSIS && !t.ty_ref && t.ty_modif == MNORM; }

// The argument list against the prototype's entries.
void compare_with_prototype(LexState& ls, const ParamList* pl) {
    // A lone `void` entry stands for no arguments, so it must not be counted as a parameter.
    if (pl->count == 1 && is_basic(pl->types[0], TVOID) && !decl_arguments(ls)) return;
    int i = 0;
    // Stops at the first conflict. Running past the entries or into "..." is a conflict, because a
    // named argument has no entry to match there. The number in message 252 counts from 0, so a
    // mismatch in the second argument shows as 1.
    for (Symbol* a = decl_arguments(ls); a; a = a->sy_chain, i++) {
        if (i >= pl->count || is_ellipsis(pl->types[i])) {
            alert_raise(253 /* "argument list conflicts with prototype" */);
            return;
        }
        if (!types_compatible(ls, pl->types[i], a->sy_type, false)) {
            alert_raise(252 /* "argument %d conflicts with prototype" */, i);
            return;
        }
    }
    // Entries left over are a conflict unless the next is "...". For `(int, ...)` and one int
    // argument, i ends at 1, which is the ellipsis, so the lists agree.
    if (i < pl->count && !is_ellipsis(pl->types[i])) alert_raise(253 /* "argument list conflicts with prototype" */);
}

bool needs_no_value(const Type& ft) {
    Type r = ft;
    // Taking one level off the function type leaves its result. Plain int passes, since a function
    // written without a result type is an int. `char f()` and `int *f()` do not, and a result that
    // is still a type link passes without being followed.
    dereference_type(r);
    if (r.ty_ref || r.ty_modif != MNORM) return false;
    return r.ty_basic == TINT || r.ty_basic == TVOID || r.ty_basic == TLINK;
}
}  // namespace

// Completes the arguments of a definition and emits them, writing the prototype line in the same
// pass. It must run after the K&R declarations have typed the arguments, and one level above the
// file, which parse_function_body sees to.
void check_function_prototype(LexState& ls, Symbol* fn) {
    FILE* pro = proto_stream(ls);
    const Type& ft = fn->sy_type;
    const ParamList* pl = function_params(ft);
    bool prototyped = pl != nullptr;
    if (pro) {
        fprintf(pro, "%s ", fn->sy_sclass == SSTATIC ? "static" : "extern");
        print_type_prefix(ls, ft, pro);
        fprintf(pro, " %s(", fn->sy_name);
        if (!decl_arguments(ls) && ls.set->proto_full) fputs("void", pro);
    }
    unsigned p = 1;
    bool first = true;
    for (Symbol* a = decl_arguments(ls); a; a = a->sy_chain, p++) {
        a->sy_flags &= ~(ARGDECL | ISARG);
        // Prototyped arguments are numbered from 1 in list order. Those of a main without a
        // prototype get index 0 and lose the flags instead.
        if (prototyped) {
            a->sy_index = p;
            a->sy_flags |= VARARG;
        } else if (is_main(fn)) {
            a->sy_flags &= ~(VARARG | 0x20u | 0x8u);
            a->sy_index = 0;
        }
        // An array argument is really a pointer: `char s[10]` loses its dimension with message 368
        // and gains a pointer level, while `char s[]` changes silently. This has to precede
        // emit_variable and the printed prototype, which use the changed type.
        if (a->sy_type.ty_modif == MARRAY) {
            if (a->sy_type.ty_dim >= 2) alert_raise(368 /* "array dimension on \"%s[]\" ignored" */, a->sy_name);
            a->sy_type.ty_dimexpr = nullptr;
            a->sy_type.ty_dim = 0;
            a->sy_type.ty_modif = MNORM;
            add_pointer_level(a->sy_type);
        }
        a->sy_sclass = SARG;
        // a K&R name without a declaration is an int: typed all the same
        a->sy_flags |= TYPED;
        define_symbol(ls, a);
        emit_variable(ls, a, nullptr);
        if (pro && (prototyped || ls.set->proto_full)) {
            if (!first) fputs(", ", pro);
            print_type_prefix(ls, a->sy_type, pro);
            print_type_suffix(ls, a->sy_type, pro);
            first = false;
        }
    }
    if (pro) {
        if (pl && pl->count && is_ellipsis(pl->types[pl->count - 1])) fputs(", ...", pro);
        fputs(");\n", pro);
    }
    // Comes after the loop, so array arguments are compared as the pointers they have become.
    if (prototyped) compare_with_prototype(ls, pl);
}

// Needs the symbol's type and argument list complete. The steps keep a fixed order: argument
// declarations, entry record, arguments, body, exit label, then the check for unused symbols in
// the argument scope.
void parse_function_body(LexState& ls, Symbol* fn) {
    ls.stmts->function = fn;
    ls.stmts->no_value_required = needs_no_value(fn->sy_type);
    ls.stmts->end_of_body = false;
    ls.function = fn->sy_name;
    // the exit pragma of main
    if (ls.set->mainexit && is_main(fn)) emit_pragma_text(ls, ls.writer->out, "mainexit");
    // K&R argument declarations, the entry record, the arguments (which live
    // one level above the file)
    ls.syms->level++;
    parse_kr_declarations(ls);
    // The level drops back so the entry record is written at file level, then rises again while
    // the arguments are defined.
    ls.syms->level--;
    emit_function_entry(ls, fn);
    if (ls.set->shroud) emit_asm_lines(ls, "opt nolist", nullptr);
    ls.syms->level++;
    check_function_prototype(ls, fn);
    ls.syms->level--;
    // the body
    int t = next_token(ls);
    if (t != T_LBRACE) {
        alert_raise(315 /* "\"{\" expected" */);
        skip_to_recovery_point(ls, t);
    }
    emit_function_body_start(ls);
    ls.stmts->unreachable = false;
    ls.stmts->body_start_line = ls.line;
    write_function_info_start(ls, fn);
    // Drawn before the body because any return inside it jumps to this number. The label itself is
    // written after the last statement.
    ls.stmts->return_label = next_label_number(ls);
    enter_block(ls);
    // Taken after enter_block, so it is the level of the outermost block. Labels are placed at
    // this level, and parse_statement compares against it to notice a lost "}".
    ls.stmts->body_level = ls.syms->level;
    // With 0 for both targets and no table, a break, continue, case or default outside its
    // construct is reported. The stop flag ends the body early at a lost "}".
    parse_block_items(ls, 0, 0, nullptr, nullptr, &ls.stmts->end_of_body);
    // a value was required and the end can be reached
    if (!ls.stmts->no_value_required && !ls.stmts->unreachable)
        alert_raise(343 /* "implicit return at end of non-void function" */);
    if (ls.set->shroud) emit_asm_lines(ls, "opt list", nullptr);
    emit_exit_label(ls, ls.stmts->return_label);
    write_function_info_end(ls);
    leave_block(ls);
    // the parameter scope closes with the body
    ls.syms->level++;
    check_unused_symbols(ls);
    ls.syms->level--;
    // Cleared last, because the check for unused symbols still runs on behalf of this function.
    ls.function = nullptr;
    ls.stmts->function = nullptr;
}

// ---- asm statements -------------------------------------------------------------------

namespace {
// How an operand list ended.
enum class OperandEnd { MORE, COLON, CLOSE, ERROR };

// One operand: [name] "constraint" (identifier); the token after it says
// what follows.
OperandEnd parse_asm_operand(LexState& ls, char kind, std::vector<AsmOperand>& out) {
    // A list may be empty or end in a comma, so a separator in the operand's place ends it without
    // storing anything. This lets `::` skip the outputs.
    int t = next_token(ls);
    if (t == OP_COMMA) return OperandEnd::MORE;
    if (t == OP_COLON) return OperandEnd::COLON;
    if (t == T_RPAREN) return OperandEnd::CLOSE;
    AsmOperand o{kind, "", "", ""};
    if (t == T_LBRACK) {
        t = next_token(ls);
        if (t != T_IDENT || !ls.val.lexid) {
            alert_raise(1383 /* "extended inline assembly syntax error" */);
            ls.pending = t;
            return OperandEnd::ERROR;
        }
        o.name = ls.val.lexid->sy_name;
        if (next_token(ls) != T_RBRACK) {
            alert_raise(1383 /* "extended inline assembly syntax error" */);
            return OperandEnd::ERROR;
        }
        t = next_token(ls);
    }
    // The chain reads no further token once one has failed. The parentheses may hold a single
    // identifier only: `"r"(x)` stores constraint "r" and expression "x", while `"r"(x + 1)`
    // raises 1384.
    bool ok = t == T_STRING;
    if (ok) o.constraint = ls.val.bytes;
    ok = ok && next_token(ls) == T_LPAREN;
    ok = ok && next_token(ls) == T_IDENT && ls.val.lexid;
    if (ok) o.expr = ls.val.lexid->sy_name;
    ok = ok && next_token(ls) == T_RPAREN;
    if (!ok) {
        alert_raise(1384 /* "syntax error in extended inline assembly" */);
        return OperandEnd::ERROR;
    }
    out.push_back(o);
    t = next_token(ls);
    if (t == OP_COMMA) return OperandEnd::MORE;
    if (t == OP_COLON) return OperandEnd::COLON;
    if (t == T_RPAREN) return OperandEnd::CLOSE;
    ls.pending = t;
    alert_raise(1384 /* "syntax error in extended inline assembly" */);
    return OperandEnd::ERROR;
}

// Operands up to the ":" or ")" that ends their list.
OperandEnd read_operands(LexState& ls, char kind, std::vector<AsmOperand>& out) {
    for (;;) {
        OperandEnd e = parse_asm_operand(ls, kind, out);
        if (e != OperandEnd::MORE) return e;
    }
}
}  // namespace

void parse_asm_statement(LexState& ls) {
    int t = next_token(ls);
    if (t != T_LPAREN) {
        alert_raise(317 /* "\"(\" expected" */);
        ls.pending = t;
        return;
    }
    t = next_token(ls);
    if (t != T_STRING) {
        alert_raise(318 /* "string expected" */);
        ls.pending = t;
        skip_to_recovery_point(ls, next_token(ls));
        return;
    }
    AsmStatement st;
    // Kept now, since the operands read next overwrite `ls.val`.
    st.xa_template = ls.val.bytes;
    t = next_token(ls);
    // The extended form is reported but still parsed, so the input stays in step. For `asm("nop" :
    // "=r"(a) : "r"(b) : "cc");` a is stored with kind 'o', b with kind 'i', and "cc" among the
    // clobbers.
    if (t == OP_COLON) {
        alert_raise(1382 /* "extended inline assembly is not supported" */);
        OperandEnd e = read_operands(ls, 'o', st.xa_opnds);
        if (e == OperandEnd::COLON) e = read_operands(ls, 'i', st.xa_opnds);
        if (e == OperandEnd::COLON) {
            for (;;) {
                t = next_token(ls);
                if (t == T_STRING)
                    st.xa_clobbers.push_back(ls.val.bytes);
                else if (t != OP_COMMA)
                    break;
            }
            e = t == T_RPAREN ? OperandEnd::CLOSE : OperandEnd::ERROR;
            if (e == OperandEnd::ERROR) ls.pending = t;
        }
        // A broken operand list drops the whole statement: no record is written, and parsing
        // resumes after the ";" if one is found.
        if (e == OperandEnd::ERROR) {
            skip_to_recovery_point(ls, next_token(ls));
            t = next_token(ls);
            if (t != T_SEMI) ls.pending = t;
            return;
        }
        if (e != OperandEnd::CLOSE) alert_raise(194 /* "\")\" expected" */);
    } else if (t != T_RPAREN) {
        alert_raise(194 /* "\")\" expected" */);
        ls.pending = t;
    }
    emit_asm_statement(ls, st);
    expect(ls, T_SEMI, 312 /* "\"%s\" expected" */, ";");
}

// __config("statement", "architecture", arguments...);
void parse_config_statement(LexState& ls) {
    int t = next_token(ls);
    if (t != T_LPAREN) {
        // without its "(" nothing of the statement can be read: up to its ";"
        alert_raise(317 /* "\"(\" expected" */);
        ls.pending = t;
        skip_to_semicolon(ls);
        if ((t = next_token(ls)) != T_SEMI) ls.pending = t;
        return;
    }
    std::string texts[2];
    for (int i = 0; i < 2; i++) {
        t = next_token(ls);
        if (t == T_STRING)
            texts[i].assign(ls.val.bytes.begin(), ls.val.bytes.end());
        else {
            // a word in the string's place stands for it
            alert_raise(318 /* "string expected" */);
            // A separator in the string's place goes back, so the comma check below sees it. An
            // empty text then remains, which keeps the handler from being called.
            if (t == OP_COMMA || t == T_RPAREN || t == T_SEMI || t == T_EOF) ls.pending = t;
        }
        t = next_token(ls);
        if (t != OP_COMMA) {
            alert_raise(372 /* "\",\" expected" */);
            ls.pending = t;
            // Without a comma after the second text there are no arguments to hand on, so the
            // statement ends here. After the first text the loop goes on and still tries to read
            // the second.
            if (i == 1) {
                expect(ls, T_SEMI, 312 /* "\"%s\" expected" */, ";");
                return;
            }
        }
    }
    // the handler reads the remaining arguments and leaves the ")" pending;
    // without both names there is no handler to read them
    if (!texts[0].empty() && !texts[1].empty())
        config_statement(ls, texts[0].c_str(), texts[1].c_str());
    else
        config_skip_arguments(ls);
    expect(ls, T_RPAREN, 194 /* "\")\" expected" */, ")");
    expect(ls, T_SEMI, 312 /* "\"%s\" expected" */, ";");
}
