// Printing values back as assembler text: what is printed must read in
// again as the same value, so strings keep only safe characters in quotes
// and every non-leaf operand is parenthesised.
#include "asmtext.h"

#include <cstdarg>
#include <cstdio>

#include "fninfo.h"
#include "sym.h"

AsmTextState asmtext_state;

void tbuf_reset() { asmtext_state.buffer.clear(); }

void tbuf_printf(const char* format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        std::string& b = asmtext_state.buffer;
        const size_t at = b.size();
        b.resize(at + size_t(n) + 1);
        std::vsnprintf(&b[at], size_t(n) + 1, format, ap);
        b.resize(at + size_t(n));
    }
    va_end(ap);
}

void tbuf_puts(const char* text) { asmtext_state.buffer += text; }
void tbuf_putc(char c) { asmtext_state.buffer += c; }
const std::string& tbuf_string() { return asmtext_state.buffer; }
size_t tbuf_length() { return asmtext_state.buffer.size(); }

namespace {

void constant(int64_t n) {
    if (asmtext_state.hex) tbuf_printf("0x%llX", static_cast<unsigned long long>(n));
    else tbuf_printf("%lld", static_cast<long long>(n));
}

void symbol_name(const asm_sym* s) {
    if (s->s_name && *s->s_name) tbuf_puts(s->s_name);
    else tbuf_printf("L%d", int(s->s_labno));
}

bool is_leaf(const asm_val* v) { return v->v_rtype == RT_ABS || v->v_rtype == RT_CONST || v->v_rtype == RT_SYM; }

void operand_of(const asm_val* v) {
    if (!v) {
        tbuf_putc('0');
        return;
    }
    if (is_leaf(v)) {
        asmtext_expr(*v);
        return;
    }
    tbuf_putc('(');
    asmtext_expr(*v);
    tbuf_putc(')');
}

const char* unary_text(uint8_t k) {
    switch (k) {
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
    case RT_BITFIELD: return "";
    default: return nullptr;
    }
}

void string_operand(const char* s) {
    bool first = true;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p;) {
        if (!first) tbuf_putc(',');
        first = false;
        const unsigned char* q = p;
        while (*q >= 0x20 && *q < 0x7F && *q != '"' && *q != '\\') ++q;
        if (q > p) {
            tbuf_printf("\"%*.*s\"", int(q - p), int(q - p), reinterpret_cast<const char*>(p));
            p = q;
        } else {
            tbuf_printf("%d", int(*p++));
        }
    }
}

}  // namespace

void asmtext_expr(const asm_val& v) {
    const bool offset = v.v_offs != 0 && v.v_rtype != RT_ABS && v.v_rtype != RT_CONST;
    if (offset) tbuf_putc('(');
    const uint8_t k = v.v_rtype;
    if (k == RT_ABS) {
        constant(v.v_offs);
    } else if (k == RT_CONST) {
        tbuf_putc('0');
    } else if (const char* u = unary_text(k)) {
        tbuf_puts(u);
        operand_of(v.v_left);
    } else if (const char* b = binary_text(k)) {
        operand_of(v.v_left);
        tbuf_puts(b);
        operand_of(v.v_right);
    } else if (k == RT_DEFINED) {
        tbuf_printf("defined \"%s\" ", v.v_str ? v.v_str : "");
    } else if ((k == RT_SYM || k == RT_PSECT) && v.v_sym) {
        // a psect-relative leaf has no operand tree: it is the psect's name
        symbol_name(v.v_sym);
    } else if (k == RT_LEAF37) {
        tbuf_putc('$');
    } else if (!offset) {
        tbuf_putc('0');
    }
    if (offset) tbuf_printf("+%lld)", static_cast<long long>(v.v_offs));
}

void asmtext_operand(const asm_val& v) {
    switch (v.v_rtype) {
    case RT_ABS: constant(v.v_offs); break;
    case RT_SYM:
        if (v.v_sym && (v.v_sym->s_flags & SF_EQU) && &v.v_sym->s_val != &v) {
            asmtext_expr(v.v_sym->s_val);
        } else if (v.v_sym) {
            symbol_name(v.v_sym);
        }
        if (v.v_offs) {
            tbuf_putc('+');
            constant(v.v_offs);
        }
        break;
    case RT_FLOAT: tbuf_printf("%.17g", v.v_float); break;
    case RT_STRING: string_operand(v.v_str); break;
    case RT_LEAF35: tbuf_printf("%lluf", static_cast<unsigned long long>(v.v_offs)); break;
    case RT_LEAF36: tbuf_printf("%llub", static_cast<unsigned long long>(v.v_offs)); break;
    default: asmtext_expr(v); break;
    }
}

namespace {

void details(asm_sym* s) {
    const FnInfo* i = fn_info(s);
    if ((s->s_flags & SF_SIGNAT) && i) tbuf_printf("\tsignat\t%s,%u\n", s->s_name, unsigned(i->signature));
    if (i && (i->size1 || i->size2))
        tbuf_printf("\tFNSIZE\t%s,%u,%u\n", s->s_name, unsigned(i->size1), unsigned(i->size2));
    if (s->s_flags & SF_EQU) {
        tbuf_printf("%s\tequ\t", s->s_name);
        asmtext_operand(s->s_val);
        tbuf_putc('\n');
    }
    if (s->s_flags & SF_FNADDR) tbuf_printf("\tFNADDR\t%s\n", s->s_name);
    if (s->s_flags & SF_FNROOT) tbuf_printf("\tFNROOT\t%s\n", s->s_name);
    if (!i) return;
    for (const asm_sym* g : i->callees) tbuf_printf("\tFNCALL\t%s,%s\n", s->s_name, g->s_name);
    for (const asm_sym* g : i->args) tbuf_printf("\tFNARG\t%s,%s\n", s->s_name, g->s_name);
    for (const asm_sym* g : i->breaks) tbuf_printf("\tFNBREAK\t%s,%s\n", s->s_name, g->s_name);
    for (uint16_t n : i->indirect) tbuf_printf("\tFNINDIR\t%s,%lu\n", s->s_name, static_cast<unsigned long>(n));
}

}  // namespace

void asmtext_symbols_text() {
    if (!sym_state.heads) return;
    // an EQU that names another symbol keeps that symbol declared
    for (uint32_t c = 0; c < SYM_CHAINS; ++c)
        for (asm_sym* s = sym_state.heads[c]; s; s = s->s_next)
            if ((s->s_flags & SF_EQU) && s->s_val.v_rtype == RT_SYM && s->s_val.v_sym && s->s_val.v_sym != s)
                s->s_val.v_sym->s_refcnt = uint16_t(s->s_val.v_sym->s_refcnt + s->s_refcnt);
    for (uint32_t c = 0; c < SYM_CHAINS; ++c)
        for (asm_sym* s = sym_state.heads[c]; s; s = s->s_next) {
            const uint64_t f = s->s_flags & 0x19B10;
            if (f == 0x10 || f == 0x210 || f == 0x10000 || f == 0x10010 || f == 0x10200 || f == 0x10210) {
                tbuf_printf("\tglobal\t%s\n", s->s_name);
                if (s->s_refcnt || (s->s_flags & SF_GLOBAL)) details(s);
            } else if ((f == 0x800 || f == 0xA00) && s->s_refcnt) {
                tbuf_printf("\tlocal\t%s\n", s->s_name);
                details(s);
            }
        }
    for (const std::vector<asm_sym*>& group : fn_state.align_groups) {
        tbuf_puts("\tFNALIGN\t");
        for (size_t k = 0; k < group.size(); ++k) tbuf_printf(k ? ",%s" : "%s", group[k]->s_name);
        tbuf_putc('\n');
    }
}
