// Printing values back as assembler text: what is printed must read in
// again as the same value, so strings keep only safe characters in quotes
// and every non-leaf operand is parenthesised.
#include "asmtext.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <string_view>

#include "alert.h"
#include "controls.h"
#include "device.h"
#include "fninfo.h"
#include "encode.h"
#include "keyword.h"
#include "listing.h"
#include "macro.h"
#include "node.h"
#include "options.h"
#include "sym.h"

// Builds assembler text for symbols, psect headings and nodes in one shared buffer,
// cx.text.buffer, which write_out sends to standard output or, in listing mode, row by row to the
// listing. write_text_output prints the symbol declarations, then asmtext_write_program prints the
// header directives and takes the nodes of each psect through emasm. The helpers add to the buffer
// and leave flushing to the callers. The mode given to emasm picks extras: 1 adds reference counts
// and RP0/RP1 notes, 2 leaves out comments and remarks.
void tbuf_reset(AsmTextState& tx) { tx.buffer.clear(); }

void tbuf_printf(AsmTextState& tx, const char* format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    // The measuring call uses up its argument list, so it works on a copy and the real print keeps
    // the original.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Zero means empty text and a negative value a format error; both leave the buffer as it was.
    if (n > 0) {
        std::string& b = tx.buffer;
        const size_t at = b.size();
        // vsnprintf also writes a closing null, so the string grows by one extra character that is
        // cut off again: adding "12" to five characters takes the size from 5 to 8 and back to 7.
        b.resize(at + size_t(n) + 1);
        std::vsnprintf(&b[at], size_t(n) + 1, format, ap);
        b.resize(at + size_t(n));
    }
    va_end(ap);
}

void tbuf_puts(AsmTextState& tx, const char* text) { tx.buffer += text; }
void tbuf_putc(AsmTextState& tx, char c) { tx.buffer += c; }
const std::string& tbuf_string(const AsmTextState& tx) { return tx.buffer; }
size_t tbuf_length(const AsmTextState& tx) { return tx.buffer.size(); }

namespace {

void constant(AsmTextState& tx, int64_t n) {
    // Hexadecimal shows the full 64-bit pattern of a negative value: -1 prints as
    // 0xFFFFFFFFFFFFFFFF, but as -1 in decimal.
    if (tx.hex) tbuf_printf(tx, "0x%llX", static_cast<unsigned long long>(n));
    else tbuf_printf(tx, "%lld", static_cast<long long>(n));
}

void symbol_name(AsmTextState& tx, const asm_sym* s) {
    if (s->s_name && *s->s_name) tbuf_puts(tx, s->s_name);
    else tbuf_printf(tx, "L%d", int(s->s_labno));
}

bool is_leaf(const asm_val* v) { return v->v_rtype == RT_ABS || v->v_rtype == RT_CONST || v->v_rtype == RT_SYM; }

// The parentheses make the text independent of operator precedence: a product whose left side is
// the sum a+b prints as (a+b)*c. A missing operand prints as 0, so the operator still has
// something to work on.
void operand_of(AsmTextState& tx, const asm_val* v) {
    if (!v) {
        tbuf_putc(tx, '0');
        return;
    }
    if (is_leaf(v)) {
        asmtext_expr(tx, *v);
        return;
    }
    tbuf_putc(tx, '(');
    asmtext_expr(tx, *v);
    tbuf_putc(tx, ')');
}

const char* unary_text(uint8_t k) {
    switch (k) {
    // The trailing space keeps a word operator apart from a name after it; without it, low of foo
    // would read as the single name lowfoo.
    case RT_LOW: return "low ";
    case RT_HIGH: return "high ";
    case RT_NOT: return "not ";
    case RT_NEG: return "-";
    default: return nullptr;
    }
}

const char* binary_text(uint8_t k) {
    switch (k) {
    case RT_ADD: return "+";
    case RT_SUB: return "-";
    case RT_MUL: return "*";
    case RT_DIV: return "/";
    case RT_SHL: return " shl ";
    case RT_SHR: return " shr ";
    case RT_AND: return "& ";
    case RT_OR: return "| ";
    case RT_XOR: return "^";
    case RT_REM: return "%";
    // Empty but not null, so asmtext_expr still treats the kind as binary and prints its two
    // operands with nothing between them.
    case RT_BITFIELD: return "";
    default: return nullptr;
    }
}

// Writes runs of printable characters in quotes and every other byte, the quote and the backslash
// included, as a decimal number, with commas between. The text a"b followed by a newline becomes
// "a",34,"b",10. A null string prints nothing.
void string_operand(AsmTextState& tx, const char* s) {
    bool first = true;
    // Read as unsigned, so bytes from 128 up print as 128 to 255 and not as negative numbers.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p;) {
        if (!first) tbuf_putc(tx, ',');
        first = false;
        const unsigned char* q = p;
        while (*q >= 0x20 && *q < 0x7F && *q != '"' && *q != '\\') ++q;
        if (q > p) {
            // The precision stops the print at the end of the run, which has no null of its own
            // there.
            tbuf_printf(tx, "\"%*.*s\"", int(q - p), int(q - p), reinterpret_cast<const char*>(p));
            p = q;
        } else {
            tbuf_printf(tx, "%d", int(*p++));
        }
    }
}

}  // namespace

void asmtext_expr(AsmTextState& tx, const asm_val& v) {
    // For the two constant kinds the offset is no addition: RT_ABS holds its value there and
    // RT_CONST prints 0 regardless. Elsewhere it is added to the expression and wrapped with it,
    // so foo with offset 4 gives (foo+4), and with -4 gives (foo+-4).
    const bool offset = v.v_offs != 0 && v.v_rtype != RT_ABS && v.v_rtype != RT_CONST;
    if (offset) tbuf_putc(tx, '(');
    const uint8_t k = v.v_rtype;
    if (k == RT_ABS) {
        constant(tx, v.v_offs);
    } else if (k == RT_CONST) {
        // The kind is settled by trying the tables in turn: unary_text and binary_text return null
        // for kinds they do not know, and the chain moves on.
        tbuf_putc(tx, '0');
    } else if (const char* u = unary_text(k)) {
        tbuf_puts(tx, u);
        operand_of(tx, v.v_left);
    } else if (const char* b = binary_text(k)) {
        operand_of(tx, v.v_left);
        tbuf_puts(tx, b);
        operand_of(tx, v.v_right);
    } else if (k == RT_DEFINED) {
        tbuf_printf(tx, "defined \"%s\" ", v.v_str ? v.v_str : "");
    } else if ((k == RT_SYM || k == RT_PSECT) && v.v_sym) {
        // a psect-relative leaf has no operand tree: it is the psect's name
        symbol_name(tx, v.v_sym);
    } else if (k == RT_LEAF37) {
        tbuf_putc(tx, '$');
    } else if (!offset) {
        // A kind with no text of its own still needs an operand in its place. With an offset that
        // is not needed: an offset of 5 gives (+5).
        tbuf_putc(tx, '0');
    }
    if (offset) tbuf_printf(tx, "+%lld)", static_cast<long long>(v.v_offs));
}

// Prints a whole operand, so a symbol with an offset needs no parentheses: foo+4 here, where
// asmtext_expr would write (foo+4). The float, string, RT_LEAF35 and RT_LEAF36 forms are handled
// only here; other kinds go on to asmtext_expr.
void asmtext_operand(AsmTextState& tx, const asm_val& v) {
    switch (v.v_rtype) {
    case RT_ABS: constant(tx, v.v_offs); break;
    case RT_SYM:
        // An EQU symbol is shown by its value instead of its name: one worth 32, with offset 4,
        // prints as 32+4 in decimal. The address test catches a value that refers to its own
        // symbol, which prints the name instead of printing itself without end.
        if (v.v_sym && (v.v_sym->s_flags & SF_EQU) && &v.v_sym->s_val != &v) {
            asmtext_expr(tx, v.v_sym->s_val);
        } else if (v.v_sym) {
            symbol_name(tx, v.v_sym);
        }
        if (v.v_offs) {
            tbuf_putc(tx, '+');
            constant(tx, v.v_offs);
        }
        break;
    // Seventeen significant digits are enough for a double to read back unchanged.
    case RT_FLOAT: tbuf_printf(tx, "%.17g", v.v_float); break;
    case RT_STRING: string_operand(tx, v.v_str); break;
    case RT_LEAF35: tbuf_printf(tx, "%lluf", static_cast<unsigned long long>(v.v_offs)); break;
    case RT_LEAF36: tbuf_printf(tx, "%llub", static_cast<unsigned long long>(v.v_offs)); break;
    default: asmtext_expr(tx, v); break;
    }
}

namespace {

// Partners by name: reading the text back creates the symbols in another
// order than the first source did, and the text must come out the same.
template <class Set>
void partner_lines(AsmTextState& tx, const char* directive, const asm_sym* s, const Set& set) {
    std::vector<const asm_sym*> by_name(set.begin(), set.end());
    std::sort(by_name.begin(), by_name.end(),
              [](const asm_sym* a, const asm_sym* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    for (const asm_sym* g : by_name) tbuf_printf(tx, "\t%s\t%s,%s\n", directive, s->s_name, g->s_name);
}

// Prints what is known of a symbol beyond its declaration. The EQU value and the FNADDR and FNROOT
// marks come from the symbol itself and are printed even when fn_info finds no record; the rest
// needs that record.
void details(AsmCtx& cx, asm_sym* s) {
    const FnInfo* i = fn_info(cx.fn, s);
    if ((s->s_flags & SF_SIGNAT) && i) tbuf_printf(cx.text, "\tsignat\t%s,%u\n", s->s_name, unsigned(i->signature));
    if (i && (i->size1 || i->size2))
        tbuf_printf(cx.text, "\tFNSIZE\t%s,%u,%u\n", s->s_name, unsigned(i->size1), unsigned(i->size2));
    if (s->s_flags & SF_EQU) {
        tbuf_printf(cx.text, "%s\tequ\t", s->s_name);
        asmtext_operand(cx.text, s->s_val);
        tbuf_putc(cx.text, '\n');
    }
    if (s->s_flags & SF_FNADDR) tbuf_printf(cx.text, "\tFNADDR\t%s\n", s->s_name);
    if (s->s_flags & SF_FNROOT) tbuf_printf(cx.text, "\tFNROOT\t%s\n", s->s_name);
    if (!i) return;
    partner_lines(cx.text, "FNCALL", s, i->callees);
    partner_lines(cx.text, "FNARG", s, i->args);
    partner_lines(cx.text, "FNBREAK", s, i->breaks);
    for (uint16_t n : i->indirect) tbuf_printf(cx.text, "\tFNINDIR\t%s,%lu\n", s->s_name, static_cast<unsigned long>(n));
}

}  // namespace

// The first loop adds an EQU's reference count to the symbol it names, so a local symbol used only
// through the EQU is no longer at zero when the second loop decides what to print. The counts stay
// changed afterwards, so a second call would add them again.
void asmtext_symbols_text(AsmCtx& cx, const std::vector<asm_sym*>& symbols) {
    // an EQU that names another symbol keeps that symbol declared
    for (asm_sym* s : symbols)
        if ((s->s_flags & SF_EQU) && s->s_val.v_rtype == RT_SYM && s->s_val.v_sym && s->s_val.v_sym != s)
            s->s_val.v_sym->s_refcnt = uint16_t(s->s_val.v_sym->s_refcnt + s->s_refcnt);
    for (asm_sym* s : symbols) {
        // Only the masked bits take part in the match: flags 0x30 reduce to 0x10 and are declared,
        // while 0x110 keeps its 0x100 and gets no line at all.
        const uint64_t f = s->s_flags & 0x19B10;
        if (f == 0x10 || f == 0x210 || f == 0x10000 || f == 0x10010 || f == 0x10200 || f == 0x10210) {
            tbuf_printf(cx.text, "\tglobal\t%s\n", s->s_name);
            // A symbol of this class is declared even when unused, but its details need a
            // reference or the SF_GLOBAL flag. The local class below prints nothing at all without
            // a reference.
            if (s->s_refcnt || (s->s_flags & SF_GLOBAL)) details(cx, s);
        } else if ((f == 0x800 || f == 0xA00) && s->s_refcnt) {
            tbuf_printf(cx.text, "\tlocal\t%s\n", s->s_name);
            details(cx, s);
        }
    }
    for (const std::vector<asm_sym*>& group : cx.fn.align_groups) {
        tbuf_puts(cx.text, "\tFNALIGN\t");
        for (size_t k = 0; k < group.size(); ++k) tbuf_printf(cx.text, k ? ",%s" : "%s", group[k]->s_name);
        tbuf_putc(cx.text, '\n');
    }
}


// ---- statements -----------------------------------------------------------

namespace {

void dest_text(AsmTextState& tx, const asm_node* n) {
    // Type 356 never shows ",f" but can still show ",w". Other destination values print nothing.
    if (n->op_dest == 298 && n->op_type != 356) tbuf_puts(tx, ",f");
    else if (n->op_dest == 341) tbuf_puts(tx, ",w");
}

void slot(AsmTextState& tx, const asm_operand& a) {
    // Nothing is printed for an operand of unknown kind; the alert reports it and the rest of the
    // statement is still written.
    if (a.a_kind > 5) {
        alert_raise(809 /* "unknown addressing mode (%d)" */, int(a.a_kind));
        return;
    }
    asmtext_operand(tx, a.a_val);
}

void comments_of(AsmTextState& tx, const asm_node* n) {
    if (!n->op_comment) return;
    for (const char* c : *n->op_comment) tbuf_puts(tx, c);
}

// Comment lines before a statement: in the listing each is a row of its own,
// printed before the statement's address and words.
void comment_lines(AsmCtx& cx, const asm_node* n) {
    if (!cx.text.listing) {
        comments_of(cx.text, n);
        return;
    }
    if (n->op_comment)
        for (const char* c : *n->op_comment) list_line(cx.dev, cx.list, c);
}

// Outside the -a output, a bit instruction made by a macro without
// arguments whose whole body is that instruction is shown by the macro's name.
void bit_macro_name(AsmCtx& cx, const asm_node* n, size_t start) {
    if (cx.opts.asm_text || !n->op_macro) return;
    const auto it = cx.macro.by_sym.find(n->op_macro);
    if (it == cx.macro.by_sym.end() || it->second->kind != MK_NAMED || it->second->nargs) return;
    std::string_view body(it->second->body ? it->second->body : "");
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    std::string& b = cx.text.buffer;
    // start is the buffer's length before the instruction was added, so only that instruction is
    // compared, and it must match the body exactly, tabs included. A macro setc with the body
    // "\tbsf\t3,0\n" turns "\tbsf\t3,0" into "\tsetc".
    if (std::string_view(b).substr(start) != body) return;
    b.resize(start);
    tbuf_printf(cx.text, "\t%s", n->op_macro->s_name);
}

// Adds one statement to the buffer without its newline, which emasm supplies. The cases group node
// types by the layout of their operands, so a new type belongs with those printed in the same
// shape; one listed nowhere raises alert 810 and adds no text.
void statement(AsmCtx& cx, const asm_node* n, const char* m, int mode) {
    switch (n->op_type) {
    case 258: case 264: case 265: case 266: case 269: case 270: case 271: case 272:
        tbuf_printf(cx.text, "\t%s\t", m);
        slot(cx.text, n->op_arg1);
        dest_text(cx.text, n);
        break;
    case 268: case 273: case 311: case 312: case 315: case 316: case 317: case 323: case 324: case 325:
    case 326: case 353: case 354: case 355: case 356: case 359: case 382:
        tbuf_printf(cx.text, "\t%s\t", m);
        slot(cx.text, n->op_arg1);
        dest_text(cx.text, n);
        if (mode == 1 && (n->op_flags & OP_SWITCH)) tbuf_puts(cx.text, "\t;OP_SWITCH");
        break;
    case 259: case 267: {
        const size_t start = tbuf_length(cx.text);
        tbuf_printf(cx.text, "\t%s\t", m);
        slot(cx.text, n->op_arg1);
        tbuf_putc(cx.text, ',');
        slot(cx.text, n->op_arg2);
        bit_macro_name(cx, n, start);
        break;
    }
    case 261:
        tbuf_printf(cx.text, "\t%s\t", m);
        // Commas go between values only, so three values print as 1,2,3.
        for (const asm_data* d = n->op_data; d; d = d->next) {
            asmtext_operand(cx.text, d->value);
            if (d->next) tbuf_putc(cx.text, ',');
        }
        break;
    case 274: case 275: case 282: case 283: case 314: case 320: case 381: case 384: case 385: case 386:
        tbuf_printf(cx.text, "\t%s", m);
        break;
    case 276:
        tbuf_printf(cx.text, "\t%s %llu,", m, static_cast<unsigned long long>(n->op_arg1.a_val.v_offs));
        slot(cx.text, n->op_arg2);
        break;
    case 277: case 278: {
        const unsigned long long fsr = static_cast<unsigned long long>(n->op_arg2.a_val.v_offs);
        tbuf_printf(cx.text, "\t%s ", m);
        if (n->op_arg1.a_kind == ARG_FILE) {
            tbuf_putc(cx.text, '[');
            slot(cx.text, n->op_arg1);
            tbuf_printf(cx.text, "]fsr%llu", fsr);
        } else if (n->op_arg1.a_kind == ARG_INDIRECT) {
            static constexpr const char* kForms[] = {"++fsr%llu", "--fsr%llu", "fsr%llu++", "fsr%llu--"};
            // The low two bits of the offset choose the form: 2 with register 1 gives fsr1++, and
            // 3 gives fsr1--. The mask keeps the index within the four entries.
            tbuf_printf(cx.text, kForms[n->op_arg1.a_val.v_offs & 3], fsr);
        } else {
            alert_raise(809 /* "unknown addressing mode (%d)" */, int(n->op_arg1.a_kind));
        }
        break;
    }
    case 279: case 280:
        // Destination 341 is written as 0 and every other value as 1, in front of the operands.
        tbuf_printf(cx.text, "\t%s %c, ", m, n->op_dest == 341 ? '0' : '1');
        slot(cx.text, n->op_arg1);
        tbuf_puts(cx.text, ", ");
        slot(cx.text, n->op_arg2);
        break;
    case 281: case 286: case 302:
        tbuf_printf(cx.text, "\t%s\t", m);
        slot(cx.text, n->op_arg1);
        break;
    // These types add no text; with no comment or remark either, emasm leaves out the line.
    case 284: case 287: case 303: case 339: case 340: break;
    case 310: tbuf_printf(cx.text, "\t%s \"%s\"", m, n->op_text ? n->op_text : ""); break;
    case 327: tbuf_printf(cx.text, "\torg\t%llu", static_cast<unsigned long long>(n->op_value)); break;
    case 332: tbuf_printf(cx.text, "\talign\t%llu", static_cast<unsigned long long>(n->op_value)); break;
    case 337:
        tbuf_printf(cx.text, "%s\tset\t", n->op_label ? n->op_label->s_name : "");
        slot(cx.text, n->op_arg2);
        break;
    case 383:
        tbuf_printf(cx.text, "\t%s ", m);
        slot(cx.text, n->op_arg1);
        break;
    case 422: tbuf_printf(cx.text, "%llu:", static_cast<unsigned long long>(n->op_tlab)); break;
    default: alert_raise(810 /* "unknown op \"%s\" in emasm()" */, m); break;
    }
}

void label(AsmTextState& tx, const AsmOptions& o, const asm_node* n, int mode) {
    const asm_sym* s = n->op_label;
    if (s->s_name && *s->s_name) tbuf_printf(tx, "%s:", s->s_name);
    else tbuf_printf(tx, "L%u:", unsigned(s->s_labno));
    if (mode == 1) tbuf_printf(tx, "\t;refcnt %d", int(s->s_refcnt));
    // Mode 2 wants the bare label, so the comment and the callstack line are left out.
    if (mode == 2) return;
    if (n->op_comment) {
        tbuf_putc(tx, '\t');
        comments_of(tx, n);
    }
    if (o.asm_text && (s->s_flags & SF_GLOBAL)) {
        // The depth is taken from the node after the label. When the label is the last one, the
        // next node is missing or has type 0, and the label's own value is used.
        const asm_node* next = n->op_next && n->op_next->op_type ? n->op_next : n;
        tbuf_printf(tx, "\n\tcallstack %d", int(next->op_callstack));
    }
}

void write_out(AsmCtx& cx) {
    AsmTextState& tx = cx.text;
    const std::string& b = tbuf_string(tx);
    if (!tx.listing) {
        std::fputs(b.c_str(), stdout);
    } else {
        // list_line takes one row at a time, so the text is cut after each newline, which stays
        // with its row: "a\nb" goes out as "a\n" and then "b". The pieces point into the buffer,
        // which is why it is emptied only after the loop.
        for (size_t at = 0; at < b.size();) {
            size_t end = b.find('\n', at);
            end = end == std::string::npos ? b.size() : end + 1;
            list_line(cx.dev, cx.list, std::string_view(b).substr(at, end - at));
            at = end;
        }
    }
    tbuf_reset(tx);
}

}  // namespace

void emasm(AsmCtx& cx, const asm_node* n, int mode) {
    const NodePlace place(cx.pos, n);
    const uint32_t t = n->op_type;
    const bool named = t != 303 && t != 339 && t != 340 && t != 422 && t != 427;
    const char* m = named ? kw_name_of(n) : "";
    // A keyword without a name prints as "?", so the formats below never receive a null string.
    if (!m) m = "?";
    if (mode != 2 && cx.opts.asm_text) {
        // The file is compared by its characters, since equal names may lie at different
        // addresses. The remembered pointer is the node's own string, which has to stay alive as
        // long as more nodes are printed.
        if (n->op_cfile && (!cx.text.last_file || std::string(n->op_cfile) != cx.text.last_file)) {
            tbuf_printf(cx.text, "\tfile\t\"%s\"\n", n->op_cfile);
            cx.text.last_file = n->op_cfile;
            cx.text.last_line = 0;
        }
        if (n->op_cline && n->op_cline != cx.text.last_line) {
            tbuf_printf(cx.text, "\tline\t%llu\n", static_cast<unsigned long long>(n->op_cline));
            cx.text.last_line = n->op_cline;
        }
    }
    if (t == 427) {
        label(cx.text, cx.opts, n, mode);
    } else {
        if (mode != 2) comment_lines(cx, n);
        statement(cx, n, m, mode);
    }
    if (mode != 2 && n->op_remark) tbuf_printf(cx.text, "\t%s", n->op_remark);
    if (mode == 1) {
        // Bit 2 stands for the value 0 and bit 1 for the value 1; if both are set, both notes are
        // printed.
        if (n->op_rp0 & 2) tbuf_puts(cx.text, ";RP0=0");
        if (n->op_rp0 & 1) tbuf_puts(cx.text, ";RP0=1");
        if (n->op_rp1 & 2) tbuf_puts(cx.text, ";RP1=0");
        if (n->op_rp1 & 1) tbuf_puts(cx.text, ";RP1=1");
    }
    // A node that printed nothing must not leave an empty line behind.
    if (tbuf_length(cx.text)) tbuf_putc(cx.text, '\n');
    // Done while the node's text is still in the buffer. The caller's write_out comes after it, so
    // the node's address and words are known by the time its row is listed.
    if (cx.text.listing) list_node(cx, const_cast<asm_node*>(n));
}

void asmtext_write_psect(AsmCtx& cx, asm_sym* psect, int mode) {
    psect_list* pl = psect->s_psect.p_node;
    // A psect with nothing between its head and tail nodes gets no heading either.
    if (!pl || pl->pl_head->op_next == pl->pl_tail) return;
    cx.sym.cur_psect = psect;
    cx.enc.psect = psect;
    cx.enc.loc = 0;
    if (psect->s_name && *psect->s_name) tbuf_printf(cx.text, "\n\tpsect\t%s\n", psect->s_name);
    // The heading goes out first because comment_lines sends its rows straight to the listing,
    // where they would overtake a heading still in the buffer.
    write_out(cx);
    for (asm_node* n = pl->pl_head->op_next; n && n != pl->pl_tail; n = n->op_next) {
        // These nodes are passed over completely; unlike the unlisted ones below, they do not even
        // reach list_node.
        if (n->op_flags & 0x10) continue;
        if (cx.text.listing && (n->op_flags & OPF_NOLIST)) {
            // made while the listing was off: encoded (temporary labels
            // keep their places) but not shown
            list_node(cx, n);
            // list_node has queued the words and address of a hidden node; dropping both keeps
            // them from appearing beside the next visible row.
            cx.list.queue.clear();
            cx.list.addr_pending = false;
            continue;
        }
        emasm(cx, n, mode);
        write_out(cx);
    }
}

void asmtext_write_program(AsmCtx& cx, bool listing) {
    // Steers write_out and emasm for the whole program; it is set back to false at the end so that
    // later text goes to standard output again.
    cx.text.listing = listing;
    tbuf_printf(cx.text, "\tprocessor\t%s\n", cx.dev.chip ? chip_name(cx.dev) : "");
    const FnConf& c = cx.fn.conf;
    if (c.given) tbuf_printf(cx.text, "\tfnconf\t%s,%s,%s,%d\n", c.psect, c.local_prefix, c.arg_prefix, int(c.number));
    if (cx.ctl.page_length) tbuf_printf(cx.text, "\tpagelength %d\n", int(cx.ctl.page_length));
    if (cx.ctl.page_width) tbuf_printf(cx.text, "\tpagewidth %d\n", int(cx.ctl.page_width));
    for (psect_list* pl : cx.node.ps_list) {
        const asm_sym* p = pl->pl_sym;
        // The absolute psect gets no declaration line, but the last loop still writes its nodes.
        if (p == cx.sym.abs_psect) continue;
        const psect_info& i = p->s_psect;
        tbuf_printf(cx.text, "\tpsect\t%s%s", p->s_name, (p->s_flags & SF_GLOBAL) ? ",global" : ",local");
        if (p->s_flags & SF_MACRO) tbuf_puts(cx.text, ",note");
        if (p->s_flags & SF_ABS) tbuf_puts(cx.text, ",abs");
        if (p->s_flags & SF_OVRLD) tbuf_puts(cx.text, ",ovrld");
        if (p->s_flags & SF_BIT) tbuf_puts(cx.text, ",bit");
        // In the attributes that follow, zero means not set, and nothing is printed for it.
        if (i.p_size) tbuf_printf(cx.text, ",size=%llu", static_cast<unsigned long long>(i.p_size));
        if (i.p_reloc) tbuf_printf(cx.text, ",reloc=%llu", static_cast<unsigned long long>(i.p_reloc));
        if (i.p_class) tbuf_printf(cx.text, ",class=%s", i.p_class->s_name);
        if (i.p_with) tbuf_printf(cx.text, ",with=%s", i.p_with->s_name);
        if (i.p_space) tbuf_printf(cx.text, ",space=%u", unsigned(i.p_space));
        if (i.p_merge) tbuf_printf(cx.text, ",merge=%u", unsigned(i.p_merge));
        if (i.p_inline) tbuf_puts(cx.text, ",inline");
        // The stored value keeps "not given" apart from an explicit zero: 0 prints nothing, 1
        // prints split=1 and 2 prints split=0.
        if (i.p_split == 1) tbuf_puts(cx.text, ",split=1");
        if (i.p_split == 2) tbuf_puts(cx.text, ",split=0");
        if (i.p_delta) tbuf_printf(cx.text, ",delta=%u", unsigned(i.p_delta));
        if (i.p_pad) tbuf_printf(cx.text, ",pad=%u", unsigned(i.p_pad));
        if (i.p_group) tbuf_printf(cx.text, ",group=%u", unsigned(i.p_group));
        if (i.p_optim & 0x100) tbuf_puts(cx.text, ",minkvg");
        if (i.p_optim & 0x200) tbuf_puts(cx.text, ",codecov");
        if (i.p_noexec) tbuf_puts(cx.text, ",noexec");
        // The lowest bit says that a list was given at all, so alone it prints an empty "optim=".
        // A value of 0x13 has 0x2 and 0x10 besides and gives ",optim=merge:pa".
        if (i.p_optim & 0x1) {
            static constexpr struct { uint32_t bit; const char* word; } kWords[] = {
                {0x2, "merge"}, {0x4, "split"}, {0x8, "inline"}, {0x10, "pa"},
                {0x20, "jump"}, {0x40, "peep"}, {0x80, "remove"}, {0x200, "codecov"}};
            tbuf_puts(cx.text, ",optim=");
            bool first = true;
            for (const auto& w : kWords)
                if (i.p_optim & w.bit) {
                    tbuf_printf(cx.text, first ? "%s" : ":%s", w.word);
                    first = false;
                }
        }
        tbuf_putc(cx.text, '\n');
    }
    for (const DabsEntry& d : cx.dev.dabs) {
        tbuf_printf(cx.text, "\tdabs\t%d,0x%lX,%ld", int(d.space), static_cast<unsigned long>(d.address), static_cast<long>(d.size));
        if (!d.name.empty()) tbuf_printf(cx.text, ",%s", d.name.c_str());
        tbuf_putc(cx.text, '\n');
    }
    // The declarations must leave the buffer before the psects are written, for the same reason as
    // a psect's heading.
    write_out(cx);
    for (psect_list* pl : cx.node.ps_list) asmtext_write_psect(cx, pl->pl_sym, 0);
    cx.text.listing = false;
}

void write_text_output(AsmCtx& cx) {
    // Set before anything is printed, because the EQU values among the symbols already go through
    // constant().
    cx.text.hex = cx.opts.hex_constants;
    asmtext_symbols_text(cx, sym_sort_all(cx.sym));
    write_out(cx);
    asmtext_write_program(cx, false);
}
