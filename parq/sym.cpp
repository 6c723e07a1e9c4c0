// Symbol table: 256 chains ordered innermost level first, the three name
// spaces of tags, members and labels, and the numbering of symbols.
#include "sym.h"

#include <cstring>

#include "alert.h"
#include "alloc.h"
#include "settings.h"
#include "strcache.h"
#include "vector.h"

bool sym_tag_mode, sym_member_mode, sym_label_mode;
unsigned sym_level;

namespace {
constexpr int CHAINS = 256;
Symbol* chains[CHAINS];
int lo_chain = CHAINS, hi_chain = -1;
uint32_t symbol_counter, label_counter;
const char* const empty_name = "";

unsigned sym_hash(const char* name) {
    uint32_t h = 0;
    const unsigned char* p = (const unsigned char*)name;
    for (;; p++) {
        h = 2 * h + *p;
        if (!*p) break;
    }
    return h & 0xFF;
}

bool is_tag(const Symbol* s) { return s->sy_sclass == STAG || s->sy_sclass == UTAG || s->sy_sclass == ETAG; }

bool matches(const Symbol* s, const char* name) {
    if (strcmp(s->sy_name, name) != 0) return false;
    if (s->sy_sclass == SNONE) return true;
    return is_tag(s) == sym_tag_mode && (s->sy_sclass == SUMEM) == sym_member_mode &&
           (s->sy_sclass == LABEL) == sym_label_mode;
}
}  // namespace

void sym_reset() {
    for (Symbol*& c : chains) c = nullptr;
    lo_chain = CHAINS;
    hi_chain = -1;
    symbol_counter = label_counter = 0;
    sym_level = 0;
    sym_tag_mode = sym_member_mode = sym_label_mode = false;
}

Symbol* find_symbol(const char* name) {
    for (Symbol* s = chains[sym_hash(name)]; s; s = s->sy_next)
        if (matches(s, name)) return s;
    return nullptr;
}

Symbol* new_symbol(const char* name) {
    if (symbol_counter == UINT32_MAX) alert_raise(309);
    Symbol* s = (Symbol*)checked_calloc(sizeof(Symbol));
    s->sy_lev = (uint8_t)sym_level;
    s->sy_number = ++symbol_counter;
    s->sy_name = name ? checked_strdup(name) : empty_name;
    s->sy_mark = 1;
    s->sy_attrs = vec_new();
    return s;
}

Symbol* lookup_symbol(const char* name) {
    if (!name) return new_symbol(nullptr);
    if (Symbol* s = find_symbol(name)) return s;
    Symbol* s = new_symbol(name);
    unsigned h = sym_hash(name);
    s->sy_next = chains[h];
    chains[h] = s;
    if ((int)h < lo_chain) lo_chain = (int)h;
    if ((int)h > hi_chain) hi_chain = (int)h;
    return s;
}

Symbol* new_fake_symbol() {
    Symbol* s = new_symbol(nullptr);
    s->sy_flags |= TEMPNAME | FAKE | USED | DEFINED;
    return s;
}

void unlink_symbol(Symbol* sym) {
    for (Symbol** p = &chains[sym_hash(sym->sy_name)]; *p; p = &(*p)->sy_next)
        if (*p == sym) {
            *p = sym->sy_next;
            sym->sy_next = nullptr;
            return;
        }
}

uint32_t next_label_number() {
    if (label_counter == UINT32_MAX) alert_typedf("F", "too many labels");
    return ++label_counter;
}

const char* symbol_pcode_name(const Symbol* sym) {
    if (sym->sy_flags & TEMPNAME) return cache_sprintf("F%u", sym->sy_number);
    if (parq_set.shroud && !(sym->sy_flags & KEEPNAME)) {
        switch (sym->sy_sclass) {
        case SARG: case LABEL: case 16: case SAUTO: case SSTATIC:
            return cache_sprintf("_%u", sym->sy_number);
        default:
            break;
        }
    }
    return cache_sprintf("_%s", sym->sy_name);
}

void sym_note_position(Symbol* sym, const char* file, uint32_t line) {
    if (!sym->sy_declared) {
        sym->sy_refline = line;
        sym->sy_reffile = file;
    }
    if (!(sym->sy_flags & DEFINED)) {
        sym->sy_line = line;
        sym->sy_file = file;
    }
}
