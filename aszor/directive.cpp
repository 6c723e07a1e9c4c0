// The actions of the statement grammar: the node convention, labels,
// instruction operands, expression primaries, and the psect, symbol,
// placement, data, conditional, include, message, macro and source-position
// directives.
#include <cstring>
#include <strings.h>

#include "alert.h"
#include "device.h"
#include "fileid.h"
#include "keyword.h"
#include "lex.h"
#include "macro.h"
#include "node.h"
#include "parse.h"
#include "srcpos.h"
#include "strcache.h"
#include "sym.h"
#include "token.h"


namespace {

// Space value of a psect flagged SF_MACRO. dir_psect_end writes it over whatever a space flag had
// set.
constexpr uint8_t SPACE_NOTE = 255;
constexpr uint32_t DEST_F = T_F, DEST_W = T_W;


// Works on its own copy, so the caller's operand stays as it was. Directives that demand a
// constant come through here before is_abs, because that test looks just at the relocation type of
// the top value.
asm_val simplified(AsmCtx& cx, asm_val v) {
    expr_simplify(cx.expr, cx.sym, &v);
    return v;
}

bool is_abs(const asm_val& v) { return v.v_rtype == RT_ABS; }

uint32_t source_line(const AsmPos& pos) { return uint32_t(pos.line); }

// The computed-jump mark: a write to the program counter (register 2).
void mark_computed_jump(AsmCtx& cx, asm_node* n, const asm_val& v, uint32_t dest) {
    // The write counts only when the result goes to the file register and the address is a known
    // constant. Address 2 with destination T_F is marked; the same address with T_W merely reads
    // the register and is not.
    if (dest == DEST_F && is_abs(v) && v.v_offs == 2) {
        n->op_flags |= OP_SWITCH;
        // The flag also stays in the parser state, so stmt_node passes it on to the nodes that
        // follow until stmt_label or stmt_tlabel clears it.
        cx.parse.node_flags |= OP_SWITCH;
    }
}

asm_sym* cur_psect(const SymState& syms) { return syms.cur_psect; }

}  // namespace

// Makes the node for one statement and links it just before the tail node of the current psect,
// which keeps statements in source order. There must be a current psect with a node list, as
// neither pointer is tested. Callers fill in the operands afterwards through the returned pointer.
asm_node* stmt_node(AsmCtx& cx, uint32_t op_type, uint16_t subcode) {
    ParseState& st = cx.parse;
    // After a dir_line call without a number, the C line follows the source line and is refreshed
    // here for each new node.
    if (st.line_follow) cx.pos.cline = uint64_t(cx.pos.line);
    asm_node* n = new_node(cx);
    asm_node* tail = cur_psect(cx.sym)->s_psect.p_node->pl_tail;
    node_insert_after_located(cx, tail->op_prev, n);
    n->op_flags |= st.node_flags;
    n->op_callstack = st.callstack;
    n->op_macro = macro_current(cx.macro);
    n->op_type = op_type;
    n->op_subcode = subcode;
    // stmt_remark hangs its text on this node.
    st.last = n;
    return n;
}

void stmt_label(AsmCtx& cx, asm_sym* sym) {
    const char* name = sym->s_name;
    // Labels starting with F or an underscore, or with S and a digit, leave the computed-jump mark
    // standing; others end it. For example S12 and _main keep it, while Start clears it. A name of
    // just S is fine too, since name[1] is then the terminator.
    const bool keeps_switch = name[0] == 'F' || name[0] == '_' || (name[0] == 'S' && name[1] >= '0' && name[1] <= '9');
    // Has to come before stmt_node, which copies node_flags into the label's own node.
    if (!keeps_switch) cx.parse.node_flags &= ~uint32_t(OP_SWITCH);
    asm_node* n = stmt_node(cx, T_LABEL);
    n->op_label = sym;
    // Tested before s_node is overwritten below, otherwise each label would look like a duplicate.
    // After the message the new definition replaces the old one.
    if (sym->s_node || (sym->s_flags & SF_EQU)) alert_raise(845 /* "symbol \"%s\" defined more than once" */, name);
    sym->s_node = n;
    ++sym->s_refcnt;
    // The value is reset to the bare psect with no offset; the place inside the psect is given by
    // s_node.
    sym->s_val = asm_val{};
    sym->s_val.v_rtype = RT_PSECT;
    sym->s_val.v_sym = cur_psect(cx.sym);
    if (sym->s_flags & SF_EXTRN)
        alert_raise(848 /* "label defined in this module has also been declared EXTRN" */);
    // With SF_UNDEF gone, dir_equ, dir_macro, dir_dabs and dir_scope treat the name as already
    // defined.
    sym->s_flags &= ~(SF_EXTRN | SF_UNDEF);
}

void stmt_tlabel(AsmCtx& cx, int64_t number) {
    // Numbered labels always end the computed-jump mark, with none of the name exceptions of
    // stmt_label.
    cx.parse.node_flags &= ~uint32_t(OP_SWITCH);
    asm_node* n = stmt_node(cx, T_TLAB_DEF);
    n->op_tlab = uint64_t(number);
}

void stmt_comment_line(AsmCtx& cx, const char* text) {
    static constexpr char kRts[] = ";Optim note: uses rts: ";
    // With optimisation on, such a note is consumed here and never kept as a comment. Without it,
    // the line is treated like any other comment.
    if (cx.parse.optimise && startsWith(text, kRts)) {
        // sizeof counts the terminating zero, hence the minus one. The name ends at the first
        // blank or tab, so "_foo bar" after the prefix marks _foo.
        std::string name = text + sizeof kRts - 1;
        const size_t end = name.find_first_of(" \t");
        if (end != std::string::npos) name.resize(end);
        if (!name.empty()) sym_enter(cx, name.c_str(), SYM_ORDINARY)->s_flags |= SF_USES_RTS;
        return;
    }
    if (cx.parse.keep_comments) add_comment(cx.node, text);
}

void stmt_remark(AsmCtx& cx, const char* text) {
    // A remark that comes before the first statement has no node to belong to and is dropped.
    if (cx.parse.last) cx.parse.last->op_remark = cache_string(text);
}

// The lexer leaves its special modes after a syntax error.
void syntax_error(AsmCtx& cx, unsigned number, const char* word) {
    ParseState& st = cx.parse;
    const MsgPlace place = pos_parser_place(cx.pos);
    // Points at a local variable, so it must be set back to null before returning.
    cx.pos.shown = &place;
    cx.lex.mode = LM_NORMAL;
    cx.lex.name_kind = 0;
    ++st.syntax_errors;
    switch (number) {
    case 1235: alert_raise(1235 /* "unknown keyword %s" */, word); break;
    case 847: alert_raise(847 /* "operand error" */); break;
    default: alert_raise(876 /* "syntax error" */); break;
    }
    cx.pos.shown = nullptr;
}

void stmt_line_done(AsmCtx& cx) {
    ParseState& st = cx.parse;
    // a data statement cut short by a syntax error leaves nothing behind
    st.in_data = false;
    st.float_seen = false;
    // Frees only items that never reached a node: dir_data_end empties the list once a node owns
    // them, so nothing is deleted twice.
    for (asm_data* d : st.data) delete d;
    st.data.clear();
    // The first call after END is for the END line itself and only sets end_line_done. The next
    // call reports the syntax error, and after_end_reported then keeps later lines quiet.
    if (st.end_seen && !st.after_end_reported) {
        if (st.end_line_done) {
            st.after_end_reported = true;
            syntax_error(cx, 876, nullptr);
        } else {
            st.end_line_done = true;
        }
    }
}

// The parser's general message goes through syntax_error, which also resets the lexer and counts
// the error. Other texts are issued as they are and do neither.
void yyerror(AsmCtx& cx, const char* text) {
    if (std::strcmp(text, "syntax error") == 0) {
        syntax_error(cx, 876, nullptr);
        return;
    }
    const MsgPlace place = pos_parser_place(cx.pos);
    cx.pos.shown = &place;
    // Passed as an argument and not as the format, so a percent sign in the text is printed
    // literally.
    alert_typedf("E", "%s", text);
    cx.pos.shown = nullptr;
}

// ---- expressions --------------------------------------------------------

asm_val expr_primary_ident(ExprStore& store, asm_sym* sym) {
    ++sym->s_refcnt;
    asm_val v{};
    // EQU and SET symbols are replaced by a copy of their present value at the point of use. Other
    // symbols remain references, so a label may be used before it is defined.
    if (sym->s_flags & (SF_EQU | SF_SET)) {
        copyexpr(store, &v, &sym->s_val);
        return v;
    }
    v.v_rtype = RT_SYM;
    v.v_sym = sym;
    return v;
}

// A quoted string is one character's code; in the items of a data statement
// a longer one stands for its bytes, kept as a string until it is an item
// (an operator applied to it takes its first character).
asm_val expr_primary_string(AsmCtx& cx, const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n > 1 && cx.parse.in_data) {
        asm_val v{};
        v.v_rtype = RT_STRING;
        v.v_str = cache_string(text);
        return v;
    }
    // A wrong length is reported but still gives a value: "AB" outside a data statement yields 65,
    // and an empty or null string yields 0. The unsigned cast keeps bytes above 127 from turning
    // negative.
    if (n != 1) alert_raise(875 /* "bad character constant in expression" */);
    return expr_const(n ? static_cast<unsigned char>(text[0]) : 0);
}

namespace {

// Reduces a string operand to its first character before an operator is applied.
// expr_primary_string makes RT_STRING values only from two or more characters, so index 0 is a
// real character.
asm_val char_value(const asm_val& v) {
    if (v.v_rtype != RT_STRING) return v;
    alert_raise(875 /* "bad character constant in expression" */);
    return expr_const(static_cast<unsigned char>(v.v_str[0]));
}

}  // namespace

asm_val expr_primary_float(AsmCtx& cx, double value, bool negate) {
    cx.parse.float_seen = true;
    // Narrowed to single precision, whose bit pattern becomes the integer value: 1.0 gives
    // 0x3F800000, and negated 0xBF800000. Flipping the sign bit also works for zero.
    const float f = float(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (negate) bits ^= 0x80000000u;
    return expr_const(int64_t(bits));
}

asm_val expr_primary_here(const SymState& syms) {
    asm_val v{};
    v.v_rtype = RT_LEAF37;
    // Holds the psect that is current now, so a later psect change does not move the reference.
    v.v_sym = cur_psect(syms);
    return v;
}

asm_val expr_un(ExprStore& store, int op, asm_val v) {
    v = char_value(v);
    expr_unary(store, op, &v);
    return v;
}

asm_val expr_bin(ExprStore& store, int op, asm_val l, const asm_val& r) {
    l = char_value(l);
    const asm_val rv = char_value(r);
    expr_binary(store, op, &l, &rv);
    return l;
}

// ---- instructions -------------------------------------------------------

void insn_plain(AsmCtx& cx, uint32_t token, uint16_t subcode, bool check) {
    stmt_node(cx, token, subcode);
    if (check) check_insn_available(cx.dev, cx.kw);
}

void insn_operand(AsmCtx& cx, uint32_t token, uint16_t subcode, uint32_t kind, const asm_val& v, bool check) {
    asm_node* n = stmt_node(cx, token, subcode);
    n->op_arg1 = {kind, v};
    if (check) check_insn_available(cx.dev, cx.kw);
}

// The check argument controls more than the device test: when false, the operand is stored
// unsimplified and no computed jump is marked.
void insn_file_dest(AsmCtx& cx, uint32_t token, uint16_t subcode, asm_val v, uint32_t dest, bool check) {
    // Simplified first so that an address written as an expression, such as 1+1, can be recognised
    // as register 2.
    if (check) v = simplified(cx, v);
    asm_node* n = stmt_node(cx, token, subcode);
    n->op_arg1 = {ARG_FILE, v};
    n->op_dest = dest;
    if (check) {
        mark_computed_jump(cx, n, v, dest);
        check_insn_available(cx.dev, cx.kw);
    }
}

void insn_movwf(AsmCtx& cx, uint16_t subcode, asm_val v, uint32_t dest) {
    v = simplified(cx, v);
    // With W as destination a different instruction is entered, type 264 with subcode 16, and the
    // caller's subcode is not used.
    asm_node* n = dest == DEST_W ? stmt_node(cx, 264, 16) : stmt_node(cx, 355, subcode);
    n->op_arg1 = {ARG_FILE, v};
    n->op_dest = dest;
    mark_computed_jump(cx, n, v, dest);
    check_insn_available(cx.dev, cx.kw);
}

void insn_clrf(AsmCtx& cx, uint16_t subcode, asm_val v, uint32_t dest) {
    asm_node* n = stmt_node(cx, 356, subcode);
    n->op_arg1 = {ARG_FILE, v};
    n->op_dest = dest;
    if (dest != DEST_F) alert_raise(851 /* "illegal destination" */);
    check_insn_available(cx.dev, cx.kw);
}

// Both operands are stored as written; this action neither simplifies them nor tests the device.
void insn_bit(AsmCtx& cx, uint32_t token, uint16_t subcode, const asm_val& f, const asm_val& b) {
    asm_node* n = stmt_node(cx, token, subcode);
    n->op_arg1 = {ARG_FILE, f};
    n->op_arg2 = {ARG_BIT, b};
}

void insn_addfsr(AsmCtx& cx, uint16_t subcode, const asm_val& fsr, const asm_val& v) {
    if (fsr.v_offs >= 2) alert_raise(847 /* "operand error" */);
    asm_node* n = stmt_node(cx, 276, subcode);
    // Rebuilt from the offset alone, so the node gets a plain constant whatever kind of value was
    // parsed.
    n->op_arg1 = {ARG_LITERAL, expr_const(fsr.v_offs)};
    n->op_arg2 = {ARG_LITERAL, v};
    check_insn_available(cx.dev, cx.kw);
}

// Shares its layout with insn_movi_index: the FSR number is in op_arg2, and the kind of op_arg1
// tells the forms apart, ARG_INDIRECT for a mode and ARG_FILE for an index.
void insn_movi_mode(AsmCtx& cx, uint32_t token, uint16_t subcode, int mode, int64_t fsr) {
    asm_node* n = stmt_node(cx, token, subcode);
    n->op_arg1 = {ARG_INDIRECT, expr_const(mode)};
    n->op_arg2 = {ARG_LITERAL, expr_const(fsr)};
    check_insn_available(cx.dev, cx.kw);
}

void insn_movi_index(AsmCtx& cx, uint32_t token, uint16_t subcode, const asm_val& index, int64_t fsr) {
    asm_node* n = stmt_node(cx, token, subcode);
    n->op_arg1 = {ARG_FILE, index};
    n->op_arg2 = {ARG_LITERAL, expr_const(fsr)};
    check_insn_available(cx.dev, cx.kw);
}

void insn_movi_three(AsmCtx& cx, uint32_t token, uint16_t subcode, const asm_val& a, const asm_val& b, const asm_val& c) {
    const bool bit = is_abs(a) && (a.v_offs == 0 || a.v_offs == 1);
    // Remembers the line of the last message, so several bad operands on one line are reported
    // once.
    if (!bit && cx.parse.last_1338_line != source_line(cx.pos)) {
        cx.parse.last_1338_line = source_line(cx.pos);
        alert_raise(1338 /* "operand must be a %u-bit wide value" */, 1u);
    }
    asm_node* n = stmt_node(cx, token, subcode);
    // Only a constant 0 selects W. A 1, or a value already reported, leaves the destination 0 and
    // not DEST_F.
    n->op_dest = is_abs(a) && a.v_offs == 0 ? DEST_W : 0;
    n->op_arg1 = {ARG_FILE, b};
    n->op_arg2 = {ARG_FILE, c};
    check_insn_available(cx.dev, cx.kw);
}

uint32_t dest_of_integer(int64_t n) {
    if (n == 0) return DEST_W;
    if (n == 1) return DEST_F;
    alert_raise(876 /* "syntax error" */);
    return DEST_F;
}

// ---- psect, symbol and placement directives -----------------------------

void dir_psect_begin(AsmCtx& cx) { cx.lex.name_kind = SYM_PSECTKIND; }

void dir_psect_name(AsmCtx& cx, asm_sym* p) {
    ParseState& st = cx.parse;
    st.psect = p;
    st.optim_words = 0;
    asm_sym* cur = cur_psect(cx.sym);
    // st.psect is already set, so flags given again for the current psect still apply although
    // nothing is switched.
    if (p == cur) return;
    if (cur) cur->s_psect.p_saved_cline = uint32_t(cx.pos.cline);
    cx.sym.cur_psect = p;
    psect_list* pl = p->s_psect.p_node;
    // Head directly followed by tail means the psect has no statements yet. Its first nodes then
    // carry OP_SWITCH until a label clears it.
    if (pl && pl->pl_head->op_next == pl->pl_tail) st.node_flags |= OP_SWITCH;
}

void dir_psect_flag(AsmCtx& cx, uint32_t token, uint16_t subcode) {
    asm_sym* p = cx.parse.psect;
    if (!p) return;
    psect_info& ps = p->s_psect;
    switch (token) {
    // For this token the subcode is itself the symbol flag to set.
    case 331: p->s_flags |= subcode; break;
    case 438: ps.p_inline = 1; break;
    case 439: ps.p_keep = 1; break;
    case 446: ps.p_noexec = 1; break;
    case 447: ps.p_optim |= PO_GROUP; break;
    case 448: ps.p_optim |= PO_CODECOV; break;
    default: break;
    }
}

namespace {

// A value that must be an absolute constant >= 0; false after the message.
bool positive(const asm_val& v, unsigned message) {
    if (is_abs(v) && v.v_offs >= 0) return true;
    alert_raise(message);
    return false;
}

// Zero stands for "not set". The first value is stored, repeating it is accepted, and a different
// one is reported while the old value stays: 16 then 16 passes, 16 then 32 keeps 16.
void set_once_u64(uint64_t& field, uint64_t value, unsigned redefined) {
    if (field != 0 && field != value) {
        alert_raise(redefined);
        return;
    }
    field = value;
}

void set_once_u8(uint8_t& field, uint64_t value, unsigned redefined) {
    // Only the low 8 bits are compared and stored, so 258 counts as 2.
    const uint8_t low = uint8_t(value & 0xFF);
    if (field != 0 && field != low) {
        // A message number of 0 selects the pad text, which has no number of its own.
        if (redefined) alert_raise(redefined);
        else alert_typedf("E", "psect flag \"pad\" redefined");
        return;
    }
    field = low;
}

}  // namespace

void dir_psect_value(AsmCtx& cx, uint32_t token, const asm_val& value) {
    asm_sym* p = cx.parse.psect;
    if (!p) return;
    psect_info& ps = p->s_psect;
    const asm_val v = simplified(cx, value);
    const uint64_t n = uint64_t(v.v_offs);
    switch (token) {
    case 430:
        positive(v, 864 /* "argument to \"size\" psect flag must specify a positive constant" */);
        set_once_u64(ps.p_size, n, 865 /* "psect flag \"size\" redefined" */);
        break;
    case 429:
        positive(v, 866 /* "argument to \"reloc\" psect flag must specify a positive constant" */);
        set_once_u64(ps.p_reloc, n, 867 /* "psect flag \"reloc\" redefined" */);
        break;
    case 433:
        positive(v, 868 /* "argument to \"delta\" psect flag must specify a positive constant" */);
        set_once_u8(ps.p_delta, n, 869 /* "psect flag \"delta\" redefined" */);
        break;
    case 435:
        positive(v, 870 /* "argument to \"pad\" psect flag must specify a positive constant" */);
        set_once_u8(ps.p_pad, n, 0);
        break;
    case 432:
        positive(v, 871 /* "argument to \"space\" psect flag must specify a positive constant" */);
        set_once_u8(ps.p_space, n, 872 /* "psect flag \"space\" redefined" */);
        break;
    case 436: {
        // n is unsigned, so a negative argument becomes huge and fails the same test.
        if (!is_abs(v) || n >= 2) alert_raise(1415 /* "argument to \"merge\" psect flag must be 0 or 1" */);
        const uint8_t m = n != 0;
        // Only a change from 1 to 0 is refused, because a stored 0 cannot be told from a flag
        // never given.
        if (ps.p_merge == 1 && m != 1) alert_raise(1416 /* "psect flag \"merge\" redefined" */);
        else ps.p_merge = m;
        break;
    }
    // Stored as 1 for yes and 2 for an explicit no, which leaves 0 for "not given". Values of 2 or
    // more are reported and leave the field alone.
    case 437:
        if (!is_abs(v) || n >= 2) alert_raise(1417 /* "argument to \"split\" psect flag must be 0 or 1" */);
        if (n == 1) ps.p_split = 1;
        else if (n == 0) ps.p_split = 2;
        break;
    case 445:
        if (!is_abs(v)) alert_raise(847 /* "operand error" */);
        ps.p_group = uint32_t(n);
        break;
    default: break;
    }
}

// The first class wins and naming it again is harmless. dir_psect_with follows the same rule.
void dir_psect_class(AsmCtx& cx, asm_sym* cls) {
    asm_sym* p = cx.parse.psect;
    if (!p) return;
    if (p->s_psect.p_class && p->s_psect.p_class != cls) alert_raise(873 /* "a psect can only be in one class" */);
    else p->s_psect.p_class = cls;
}

void dir_psect_with(AsmCtx& cx, asm_sym* with) {
    asm_sym* p = cx.parse.psect;
    if (!p) return;
    if (p->s_psect.p_with && p->s_psect.p_with != with)
        alert_raise(874 /* "a psect can only have one \"with\" option" */);
    else p->s_psect.p_with = with;
}

void dir_psect_optim_word(AsmCtx& cx, uint32_t token) {
    uint32_t bit = 0;
    switch (token) {
    case 436: bit = PO_MERGE; break;
    case 437: bit = PO_SPLIT; break;
    case 438: bit = PO_INLINE; break;
    case 440: bit = PO_PA; break;
    case 442: bit = PO_JUMP; break;
    case 443: bit = PO_PEEP; break;
    case 444: bit = PO_REMOVE; break;
    case 448: bit = PO_CODECOV; break;
    default: break;
    }
    // optim_words holds the words of the present list alone, while p_optim may also carry bits
    // from other flags. dir_psect_optim_end needs the former to see which words were left out.
    cx.parse.optim_words |= bit;
    if (cx.parse.psect) cx.parse.psect->s_psect.p_optim |= bit;
}

// The list is complete in itself: what it does not name is switched off, replacing earlier single
// flags without a message. Naming only split and remove gives split 1, merge 0, inline 0 and keep
// 0; an empty list gives split 2 and keep 1.
void dir_psect_optim_end(AsmCtx& cx) {
    asm_sym* p = cx.parse.psect;
    const uint32_t w = cx.parse.optim_words;
    cx.parse.optim_words = 0;
    if (!p) return;
    psect_info& ps = p->s_psect;
    ps.p_optim |= PO_LIST;
    ps.p_split = (w & PO_SPLIT) ? 1 : 2;
    ps.p_merge = (w & PO_MERGE) ? 1 : 0;
    ps.p_inline = (w & PO_INLINE) ? 1 : 0;
    ps.p_keep = (w & PO_REMOVE) ? 0 : 1;
}

void dir_psect_end(AsmCtx& cx) {
    cx.lex.name_kind = 0;
    asm_sym* p = cx.parse.psect;
    // Cleared so that a flag action outside a psect directive finds no psect and does nothing.
    cx.parse.psect = nullptr;
    if (!p) return;
    // Global is the default. A psect once closed without SF_LOCAL is global from then on, so
    // giving it SF_LOCAL later raises 857.
    if (!(p->s_flags & SF_LOCAL)) p->s_flags |= SF_GLOBAL;
    else if (p->s_flags & SF_GLOBAL)
        alert_raise(857 /* "use of both local and global psect flags with same psect is illegal" */);
    if (p->s_flags & SF_MACRO) {
        psect_info& ps = p->s_psect;
        ps.p_noexec = 1;
        // Split is compared with 1 because 2 is what this block itself leaves behind. Opening the
        // same psect again without flags therefore gives no second message.
        if ((ps.p_group || ps.p_optim || ps.p_inline || ps.p_keep || ps.p_merge || ps.p_split == 1) &&
            cx.parse.last_1519_line != source_line(cx.pos)) {
            cx.parse.last_1519_line = source_line(cx.pos);
            alert_raise(1519 /* "note-psects will ignore optimisation-related psect flags " */);
        }
        ps.p_optim = 0;
        ps.p_inline = ps.p_keep = ps.p_merge = 0;
        ps.p_group = 0;
        ps.p_split = 2;
        ps.p_space = SPACE_NOTE;
    }
}

void dir_org(AsmCtx& cx, const asm_val& value) {
    const asm_val v = simplified(cx, value);
    if (!is_abs(v) || v.v_offs < 0) alert_raise(855 /* "ORG argument must be a positive constant" */);
    asm_node* n = stmt_node(cx, 327);
    n->op_value = uint64_t(v.v_offs);
    n->op_arg1 = {ARG_LITERAL, v};
}

void dir_align(AsmCtx& cx, const asm_val& value) {
    const asm_val v = simplified(cx, value);
    // Zero is refused here, while ORG and DS accept it.
    if (!is_abs(v) || v.v_offs < 1) alert_raise(856 /* "ALIGN argument must be a positive constant" */);
    asm_node* n = stmt_node(cx, 332);
    n->op_value = uint64_t(v.v_offs);
    n->op_arg1 = {ARG_LITERAL, v};
}

void dir_ds(AsmCtx& cx, const asm_val& value) {
    const asm_val v = simplified(cx, value);
    if (!is_abs(v) || v.v_offs < 0) alert_raise(854 /* "argument must be a positive constant" */);
    asm_node* n = stmt_node(cx, 281);
    // The size is kept only as the operand; unlike ORG and ALIGN, op_value is not filled.
    n->op_arg1 = {ARG_LITERAL, v};
}

void dir_scope(uint32_t token, asm_sym* sym) {
    switch (token) {
    case 361: sym->s_flags |= SF_GLOBAL; break;
    case 334:
        if (sym->s_flags & SF_EXTRN) alert_raise(863 /* "symbol can't be both extern and public" */);
        sym->s_flags |= SF_GLOBAL;
        break;
    case 289:
        // Needs a symbol that is still undefined. The opposite order, a label after the extern
        // declaration, is caught in stmt_label.
        if (!(sym->s_flags & SF_UNDEF)) alert_raise(862 /* "symbol is not external" */);
        sym->s_flags |= SF_EXTRN | SF_GLOBAL;
        break;
    case 313: sym->s_flags |= SF_LOCAL; break;
    default: break;
    }
    // A large fixed count keeps a symbol with declared scope from looking unreferenced when the
    // module itself never uses it.
    sym->s_refcnt = 32767;
}

namespace {

// Records the assignment in the statement list, with the symbol as first operand and the value as
// second.
asm_node* value_node(AsmCtx& cx, uint32_t type, asm_sym* sym, const asm_val& v) {
    asm_node* n = stmt_node(cx, type);
    asm_val s{};
    s.v_rtype = RT_SYM;
    s.v_sym = sym;
    n->op_arg1 = {ARG_LITERAL, s};
    n->op_arg2 = {ARG_LITERAL, v};
    return n;
}

}  // namespace

void dir_equ(AsmCtx& cx, asm_sym* sym, const asm_val& v) {
    if (!(sym->s_flags & SF_UNDEF)) {
        asm_val a{}, b{};
        copyexpr(cx.expr, &a, &sym->s_val);
        // The comparison runs on copies, so neither the symbol's value nor the operand can be
        // changed by it. Giving the same value twice passes; 5 and then 6 raises 845, and the 6 is
        // taken.
        copyexpr(cx.expr, &b, &v);
        if (!expr_equal(cx.expr, cx.sym, &a, &b)) alert_raise(845 /* "symbol \"%s\" defined more than once" */, sym->s_name);
    }
    // The symbol gets its own copy because the node made below holds v itself.
    copyexpr(cx.expr, &sym->s_val, &v);
    sym->s_flags = (sym->s_flags & ~SF_UNDEF) | SF_EQU;
    value_node(cx, 287, sym, v);
}

// May be repeated with new values without a message. Expressions parsed earlier keep the old
// value, since expr_primary_ident copied it.
void dir_set(AsmCtx& cx, asm_sym* sym, const asm_val& v) {
    copyexpr(cx.expr, &sym->s_val, &v);
    sym->s_flags = (sym->s_flags & ~SF_UNDEF) | SF_SET;
    value_node(cx, 337, sym, v);
}

void dir_end(AsmCtx& cx, const asm_val* start) {
    cx.parse.end_seen = true;
    if (start) {
        // A separate flag, so that a start address of 0 differs from none given.
        cx.parse.has_start = true;
        cx.parse.start = *start;
    }
}

void dir_processor(AsmCtx& cx, const char* name) {
    // Only the directive's name is converted, so the stored device name must already be in upper
    // case to match. The directive selects no device; it just checks against one already set.
    const char* upper = cache_toUpper(name ? name : "");
    if (cx.parse.device && std::strcmp(upper, cx.parse.device) != 0)
        alert_raise(2070 /* "device specified by the PROCESSOR directive conflicts with that set by the -mcpu option" */);
}

void dir_radix(AsmCtx& cx, int64_t radix) {
    // Any other radix is ignored without a message and the current one stays.
    if (radix == 16 || radix == 10 || radix == 8) cx.lex.radix = unsigned(radix);
}

void dir_dabs(DevState& dev, bool linear, const asm_val& space, const asm_val& address, const asm_val& size, asm_sym* sym) {
    const uint64_t addr = uint64_t(address.v_offs);
    // An already defined symbol is accepted if it is an absolute value equal to the address: one
    // set to 0x20 may name the entry at 0x20.
    if (sym && !(sym->s_flags & SF_UNDEF) && !(is_abs(sym->s_val) && uint64_t(sym->s_val.v_offs) == addr))
        alert_raise(845 /* "symbol \"%s\" defined more than once" */, sym->s_name);
    const uint32_t sp = uint32_t(space.v_offs & 0xFF);
    if (!linear) {
        dabs_add(dev, sp, addr, uint64_t(size.v_offs), sym);
        return;
    }
    // The linear form needs the device record, so without one the entry is dropped after the
    // message. The plain form is entered either way.
    if (!dev.chip) {
        alert_raiseOnce(814 /* "processor type not defined" */);
        return;
    }
    dlabs_enter(dev, sp, addr, uint64_t(size.v_offs), sym);
}

// ---- data, conditional, include, message, macro and position directives --

void dir_data_begin(AsmCtx& cx) { cx.parse.in_data = true; }

void dir_data_item(AsmCtx& cx, const asm_val& v) {
    if (v.v_rtype == RT_STRING) {
        // One item for each byte, with no terminating zero: "AB" adds 65 and 66.
        for (const char* c = v.v_str; *c; ++c)
            cx.parse.data.push_back(new asm_data{nullptr, expr_const(static_cast<unsigned char>(*c))});
        return;
    }
    auto* d = new asm_data{nullptr, {}};
    copyexpr(cx.expr, &d->value, &v);
    cx.parse.data.push_back(d);
}

void dir_data_end(AsmCtx& cx, uint16_t subcode) {
    cx.parse.in_data = false;
    asm_node* n = stmt_node(cx, T_DB, subcode);
    // tail always points at the link to fill next, starting with the node's own, so an empty list
    // needs no special case.
    asm_data** tail = &n->op_data;
    for (asm_data* d : cx.parse.data) {
        *tail = d;
        tail = &d->next;
    }
    // The node owns the items now. Dropping the pointers here keeps stmt_line_done from deleting
    // them.
    cx.parse.data.clear();
}

void dir_cond(AsmCtx& cx, uint32_t token, const asm_val* v) {
    asm_node* n = stmt_node(cx, token);
    if (v) n->op_arg1 = {ARG_LITERAL, simplified(cx, *v)};
}

void dir_include(AsmCtx& cx, const char* name) {
    input_push_file(cx, name ? name : "");
    asm_node* n = stmt_node(cx, 303);
    n->op_text = name;
}

void dir_message(AsmCtx& cx, uint16_t subcode, const char* text) {
    asm_node* n = stmt_node(cx, 310, subcode);
    n->op_text = text;
}

void dir_macro(AsmCtx& cx, asm_sym* sym) {
    if (sym->s_flags & SF_MACRO) {
        // Defining a macro again reuses its record, without a message.
        macro_define(cx, macro_of(cx.macro, sym));
    } else if ((sym->s_flags & SF_UNDEF) == 0) {
        alert_raise(858 /* "macro name already used" */);
        // The definition goes to the scratch record, so the symbol keeps its earlier meaning.
        macro_define(cx, macro_scratch(cx.macro));
    } else {
        sym->s_flags = (sym->s_flags & ~SF_UNDEF) | SF_MACRO;
        macro_define(cx, macro_of(cx.macro, sym));
    }
    stmt_node(cx, 284);
}

// A repeat count is a number of times: a floating-point constant in it
// (whose bits the expression would take) is refused, and the block is
// expanded once, as for another bad count.
void dir_rept(AsmCtx& cx, const asm_val& count) {
    if (cx.parse.float_seen) {
        alert_raise(991 /* "integer expression required" */);
        rept_block(cx, expr_const(1));
    } else {
        rept_block(cx, simplified(cx, count));
    }
    stmt_node(cx, 284);
}

void dir_irp(AsmCtx& cx, bool chars) {
    if (chars) irpc_block(cx);
    else irp_block(cx);
    stmt_node(cx, 284);
}

void dir_file(AsmCtx& cx, const char* name) {
    if (cx.parse.ignore_cpos) return;
    // An empty or missing name returns to the assembler source file itself.
    cx.pos.cfile = name && *name ? cache_string(name) : cx.pos.file;
}

void dir_line(AsmCtx& cx, const asm_val* n) {
    if (cx.parse.ignore_cpos) return;
    if (!n) {
        cx.parse.line_follow = true;
        return;
    }
    cx.parse.line_follow = false;
    cx.pos.cline = uint64_t(n->v_offs);
    // Messages show msg_line while a msg_file is set, and the physical line otherwise.
    const int64_t shown = cx.pos.msg_file ? cx.pos.msg_line : cx.pos.line;
    if (shown == n->v_offs) {
        if (!cx.pos.msg_file) cx.pos.msg_file = cx.pos.file;
        // One less than the given number, the same offset that dir_marker uses. It needs a
        // msg_file to take effect, so the source file is filled in above if there is none.
        cx.pos.msg_line = n->v_offs - 1;
    }
}

void dir_marker(AsmCtx& cx, const asm_val* n, const char* file, bool check_builtin) {
    if (cx.parse.ignore_cpos) return;
    if (!n) {
        // A marker without a number ends the mapping, and positions come from the lexer's own line
        // count again.
        cx.pos.msg_file = nullptr;
        cx.pos.line = cx.lex.file_line;
        return;
    }
    if (file) {
        const size_t len = std::strlen(file);
        // Names in angle brackets leave the whole position untouched, line number included. The
        // length test keeps an empty name from being indexed at -1.
        if (check_builtin && (file[0] == '<' || (len && file[len - 1] == '>'))) return;
        cx.pos.msg_file = cache_string(file);
        cx.pos.cfile = cx.pos.msg_file;
    } else if (!cx.pos.msg_file) {
        cx.pos.msg_file = cx.pos.file;
    }
    // The number belongs to the line after the marker, so both counters start one below it.
    cx.pos.msg_line = n->v_offs - 1;
    cx.pos.cline = uint64_t(n->v_offs - 1);
}
