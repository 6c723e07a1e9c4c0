// The assembler listing file and its copy in the relocatable listing. Rows
// are printed once, after the object code is final; a field the linker
// completes is printed here with the part the assembler knows and handed to
// the relocatable listing as a relocation in place of its digits.
#include "listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "asmtext.h"
#include "controls.h"
#include "device.h"
#include "encode.h"
#include "node.h"
#include "objout.h"
#include "options.h"
#include "rlf.h"
#include "sym.h"
#include "tlab.h"

ListState list_state;

namespace {

constexpr const char* kListBanner = "Korvel RAVIK QVT Assembler";
constexpr const char* kSymbolBanner = "Korvel Technology ZOR Macro Assembler";

ListState& L() { return list_state; }

uint32_t page_length() { return L().page_length; }
uint32_t page_width() { return L().page_width; }

// Everything printed goes to the listing (standard output) and to the
// relocatable listing.
void put(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    if (L().rlf) rlf_text(*L().rlf, s);
}

size_t putf(const char* format, ...) __attribute__((format(printf, 1, 2)));
size_t putf(const char* format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, ap);
    va_end(ap);
    put(s);
    return s.size();
}

// A relocatable field: its digits in the listing, a relocation in the
// relocatable listing. Returns the characters it takes.
size_t put_field(const char* digits, const asm_val& value, uint32_t known, int bits) {
    const std::string_view d(digits);
    std::fwrite(d.data(), 1, d.size(), stdout);
    if (L().rlf) rlf_field(*L().rlf, value, known, bits, int(d.size()));
    return d.size();
}

// A negative width would turn padding into left justification.
int field_width(int64_t w) { return int(std::max<int64_t>(w, 0)); }

const char* version() { return L().version; }

void banner(const char* name) {
    ++L().page;
    if (page_length()) {
        const int fill = field_width(int64_t(page_width()) - 40 - int64_t(std::strlen(L().version)));
        putf("\n\n%s %s%*s %d\n", name, version(), fill, "Page", L().page);
    } else {
        putf("\n\n%s %s\n", name, version());
    }
}

void page_header() {
    banner(kListBanner);
    const int w = field_width(int64_t(page_width()) - 26);
    putf("%-*.*s %s\n%s\n", w, w, L().title ? L().title : "", L().stamp.c_str(),
         L().subtitle ? L().subtitle : "");
    L().lines = 5;
}

void symbol_header() {
    banner(kSymbolBanner);
    const int w = field_width(int64_t(page_width()) - 26);
    putf("%-*.*s %s\n", w, w, "Symbol Table", L().stamp.c_str());
    L().lines = 5;
}

// One more line on the page; a full page ends with a form feed.
void end_line() {
    ++L().lines;
    if (page_length() && int64_t(L().lines) >= int64_t(page_length()) - 4) {
        put("\f");
        L().lines = 0;
    }
}

uint8_t current_delta() {
    const asm_sym* p = enc_state.psect;
    return p ? p->s_psect.p_delta : 1;
}

// Digits of a word of `size` bits in the current psect.
int word_digits(uint8_t size) {
    const uint8_t delta = current_delta();
    int d = 0;
    if (size == 0)
        d = 2 * delta;
    else if (delta == 2)
        d = 4 * ((size + 15) / 16);
    else if (delta == 1)
        d = size / 4;
    const int least = chip_is_12any() ? 3 : 4;
    return std::max(d, least);
}

size_t print_word(const ListWord& w) {
    const int d = word_digits(w.size);
    const uint64_t value = uint64_t(w.constant) + (uint64_t(w.value.v_offs) & objout_field_mask(w.size));
    char digits[40];
    std::snprintf(digits, sizeof digits, "%*.*llX", d, d, static_cast<unsigned long long>(value));
    if (w.value.v_rtype != RT_ABS) {
        const size_t used = put_field(digits, w.value, w.constant, w.size);
        put("' ");
        return used + 2;
    }
    put(digits);
    put(" ");
    return std::string_view(digits).size() + 1;
}

size_t print_address() {
    ListState& st = L();
    st.addr_pending = false;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%4.4llX", static_cast<unsigned long long>(st.addr));
    put(" ");
    size_t used = 1;
    if (st.addr_psect) {
        asm_val v{};
        v.v_rtype = RT_PSECT;
        v.v_sym = st.addr_psect;
        v.v_offs = int64_t(st.addr);
        used += put_field(digits, v, 0, 16);
        put("' ");
    } else {
        put(digits);
        used += std::string_view(digits).size();
        put("  ");
    }
    return used + 2;
}

bool double_semicolon(std::string_view text) {
    const size_t i = text.find_first_not_of(" \t");
    return i != std::string_view::npos && text.substr(i, 2) == ";;";
}

}  // namespace

void list_reset() { list_state = ListState{}; }

void list_begin(AsmCtx& cx) {
    L().page_length = cx.ctl.page_length;
    L().page_width = cx.ctl.page_width;
    L().title = cx.ctl.title;
    L().subtitle = cx.ctl.subtitle;
    L().version = cx.opts.version.c_str();
    L().rlf = &cx.rlf;
    const std::time_t now = std::time(nullptr);
    char buf[64];
    L().stamp = ctime_r(&now, buf) ? buf : "\n";
    tlab_reset();
    asmtext_write_program(cx, true);
}

void list_new_block() {
    if (L().rlf) rlf_ident(*L().rlf);
}

void list_queue_word(uint32_t constant, const asm_val* value, int size) {
    L().queue.push_back({constant, value ? *value : asm_val{}, uint8_t(size)});
}

void list_field(uint32_t bits, const asm_val* operand, int width) {
    ListState& st = L();
    asm_sym* p = enc_state.psect;
    const uint8_t delta = current_delta() ? current_delta() : 1;
    if (!st.node_fields) {
        st.node_fields = true;
        st.addr_pending = true;
        st.addr = enc_state.loc / delta;
        st.addr_psect = p && !(p->s_flags & SF_ABS) ? p : nullptr;
    }
    list_queue_word(bits, operand, width);
    enc_state.loc += objout_field_bytes(delta, width);
}

void list_node(AsmCtx& cx, asm_node* node) {
    enc_state.field = list_field;
    enc_state.loc = node->op_offs;
    L().node_fields = false;
    emobj(cx, node, true);
}

void list_line(std::string_view text) {
    ListState& st = L();
    const uint32_t n = ++st.rows;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const size_t column = double_semicolon(text) ? 0 : 32;
    // a page too narrow for any text keeps each line on one row
    const size_t room = page_width() > column ? page_width() - column : text.size() + 1;
    size_t pos = 0;
    bool first = true;
    do {
        if (st.lines == 0) page_header();
        size_t used = first ? putf("%6d%c", int(n), ' ') : putf("      %c", '+');
        if (first && st.addr_pending)
            used += print_address();
        else if (column)
            used += putf("%7s", "");
        if (first) {
            for (const ListWord& w : st.queue) used += print_word(w);
            st.queue.clear();
        }
        if (used < column) putf("%*s", int(column - used), "");
        const size_t rest = text.size() - pos;
        const size_t take = std::min(rest, room);
        put(text.substr(pos, take));
        put("\n");
        pos += take;
        end_line();
        first = false;
    } while (pos < text.size());
}

void list_raw(std::string_view text) { put(text); }

void list_symbols() {
    ListState& st = L();
    if (page_length() && st.lines) put("\f");
    st.lines = 0;
    symbol_header();
    const size_t name_width = sym_state.longest_name;
    size_t width = 0;
    if (!sym_state.heads) return;
    for (uint32_t c = 0; c < SYM_CHAINS; ++c)
        for (asm_sym* s = sym_state.heads[c]; s; s = s->s_next) {
            const uint64_t f = s->s_flags & 0x19B10;
            const bool ordinary = f == 0x0 || f == 0x10 || f == 0x210 || f == 0x800 || f == 0xA00 || f == 0x10000 ||
                                  f == 0x10010 || f == 0x10200 || f == 0x10210;
            if (!s->s_refcnt || !ordinary) continue;
            if (width && width + name_width + 7 > page_width()) {
                put("\n");
                width = 0;
                end_line();
            }
            if (st.lines == 0) symbol_header();
            const int w = int(name_width);
            width += putf("%*.*s ", w, w, s->s_name);
            const asm_val v = enc_prepare(s->s_val, nullptr);
            char digits[24];
            std::snprintf(digits, sizeof digits, "%4.4llX", static_cast<unsigned long long>(v.v_offs));
            if (v.v_rtype != RT_ABS)
                width += put_field(digits, v, 0, 16);
            else {
                put(digits);
                width += std::string_view(digits).size();
            }
            width += putf("%c ", (s->s_flags & SF_UNDEF) ? '*' : ' ');
        }
    if (width) {
        put("\n");
        end_line();
    }
    if (page_length() && st.lines) put("\f");
}
