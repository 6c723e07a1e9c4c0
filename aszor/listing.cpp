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

namespace {

constexpr const char* kListBanner = "Korvel RAVIK QVT Assembler";
constexpr const char* kSymbolBanner = "Korvel Technology ZOR Macro Assembler";

uint32_t page_length(const ListState& st) { return st.page_length; }
uint32_t page_width(const ListState& st) { return st.page_width; }

// Everything printed goes to the listing (standard output) and to the
// relocatable listing.
void put(ListState& st, std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    if (st.rlf) rlf_text(*st.rlf, s);
}

size_t putf(ListState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t putf(ListState& st, const char* format, ...) {
    va_list ap, copy;
    va_start(ap, format);
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, ap);
    va_end(ap);
    put(st, s);
    return s.size();
}

// A relocatable field: its digits in the listing, a relocation in the
// relocatable listing. Returns the characters it takes.
size_t put_field(ListState& st, const char* digits, const asm_val& value, uint32_t known, int bits) {
    const std::string_view d(digits);
    std::fwrite(d.data(), 1, d.size(), stdout);
    if (st.rlf) rlf_field(*st.rlf, value, known, bits, int(d.size()));
    return d.size();
}

// A negative width would turn padding into left justification.
int field_width(int64_t w) { return int(std::max<int64_t>(w, 0)); }

const char* version(const ListState& st) { return st.version; }

void banner(ListState& st, const char* name) {
    ++st.page;
    if (page_length(st)) {
        const int fill = field_width(int64_t(page_width(st)) - 40 - int64_t(std::strlen(st.version)));
        putf(st, "\n\n%s %s%*s %d\n", name, version(st), fill, "Page", st.page);
    } else {
        putf(st, "\n\n%s %s\n", name, version(st));
    }
}

void page_header(ListState& st) {
    banner(st, kListBanner);
    const int w = field_width(int64_t(page_width(st)) - 26);
    putf(st, "%-*.*s %s\n%s\n", w, w, st.title ? st.title : "", st.stamp.c_str(),
         st.subtitle ? st.subtitle : "");
    st.lines = 5;
}

void symbol_header(ListState& st) {
    banner(st, kSymbolBanner);
    const int w = field_width(int64_t(page_width(st)) - 26);
    putf(st, "%-*.*s %s\n", w, w, "Symbol Table", st.stamp.c_str());
    st.lines = 5;
}

// One more line on the page; a full page ends with a form feed.
void end_line(ListState& st) {
    ++st.lines;
    if (page_length(st) && int64_t(st.lines) >= int64_t(page_length(st)) - 4) {
        put(st, "\f");
        st.lines = 0;
    }
}

// The bytes per address unit of the psect being encoded (words are
// printed as wide as its units).
uint8_t current_delta(const ListState& st) {
    const asm_sym* p = st.enc ? st.enc->psect : nullptr;
    return p ? p->s_psect.p_delta : 1;
}

// Digits of a word of `size` bits in the current psect.
int word_digits(const DevState& dev, const ListState& st, uint8_t size) {
    const uint8_t delta = current_delta(st);
    int d = 0;
    if (size == 0)
        d = 2 * delta;
    else if (delta == 2)
        d = 4 * ((size + 15) / 16);
    else if (delta == 1)
        d = size / 4;
    const int least = chip_is_12any(dev) ? 3 : 4;
    return std::max(d, least);
}

size_t print_word(const DevState& dev, ListState& st, const ListWord& w) {
    const int d = word_digits(dev, st, w.size);
    const uint64_t value = uint64_t(w.constant) + (uint64_t(w.value.v_offs) & objout_field_mask(w.size));
    char digits[40];
    std::snprintf(digits, sizeof digits, "%*.*llX", d, d, static_cast<unsigned long long>(value));
    if (w.value.v_rtype != RT_ABS) {
        const size_t used = put_field(st, digits, w.value, w.constant, w.size);
        put(st, "' ");
        return used + 2;
    }
    put(st, digits);
    put(st, " ");
    return std::string_view(digits).size() + 1;
}

size_t print_address(ListState& st) {
    st.addr_pending = false;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%4.4llX", static_cast<unsigned long long>(st.addr));
    put(st, " ");
    size_t used = 1;
    if (st.addr_psect) {
        asm_val v{};
        v.v_rtype = RT_PSECT;
        v.v_sym = st.addr_psect;
        v.v_offs = int64_t(st.addr);
        used += put_field(st, digits, v, 0, 16);
        put(st, "' ");
    } else {
        put(st, digits);
        used += std::string_view(digits).size();
        put(st, "  ");
    }
    return used + 2;
}

bool double_semicolon(std::string_view text) {
    const size_t i = text.find_first_not_of(" \t");
    return i != std::string_view::npos && text.substr(i, 2) == ";;";
}

}  // namespace

void list_begin(AsmCtx& cx) {
    ListState& st = cx.list;
    st.page_length = cx.ctl.page_length;
    st.page_width = cx.ctl.page_width;
    st.title = cx.ctl.title;
    st.subtitle = cx.ctl.subtitle;
    st.version = cx.opts.version.c_str();
    st.rlf = &cx.rlf;
    const std::time_t now = std::time(nullptr);
    char buf[64];
    st.stamp = ctime_r(&now, buf) ? buf : "\n";
    tlab_rewind(cx.tlab);
    asmtext_write_program(cx, true);
}

void list_queue_word(ListState& st, uint32_t constant, const asm_val* value, int size) {
    st.queue.push_back({constant, value ? *value : asm_val{}, uint8_t(size)});
}

namespace {

// The listing as the encoder's writer: the words of the node being listed
// are queued for the next row, and a new placement block starts a new block
// in the relocatable listing.
struct ListFields final : EncWriter {
    explicit ListFields(ListState& s) : st(s) {}
    ListState& st;
    void field(EncState& e, uint32_t bits, const asm_val* operand, int width) override {
        asm_sym* p = e.psect;
        const uint8_t delta = current_delta(st) ? current_delta(st) : 1;
        if (!st.node_fields) {
            st.node_fields = true;
            st.addr_pending = true;
            st.addr = e.loc / delta;
            st.addr_psect = p && !(p->s_flags & SF_ABS) ? p : nullptr;
        }
        list_queue_word(st, bits, operand, width);
        e.loc += objout_field_bytes(delta, width);
    }
    void new_block() override {
        if (st.rlf) rlf_ident(*st.rlf);
    }
};

}  // namespace

void list_node(AsmCtx& cx, asm_node* node) {
    ListState& st = cx.list;
    ListFields fields(st);
    cx.enc.out = &fields;
    cx.enc.loc = node->op_offs;
    st.enc = &cx.enc;
    st.node_fields = false;
    emobj(cx.enc, node, true);
    cx.enc.out = nullptr;
}

void list_line(const DevState& dev, ListState& st, std::string_view text) {
    const uint32_t n = ++st.rows;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const size_t column = double_semicolon(text) ? 0 : 32;
    // a page too narrow for any text keeps each line on one row
    const size_t room = page_width(st) > column ? page_width(st) - column : text.size() + 1;
    size_t pos = 0;
    bool first = true;
    do {
        if (st.lines == 0) page_header(st);
        size_t used = first ? putf(st, "%6d%c", int(n), ' ') : putf(st, "      %c", '+');
        if (first && st.addr_pending)
            used += print_address(st);
        else if (column)
            used += putf(st, "%7s", "");
        if (first) {
            for (const ListWord& w : st.queue) used += print_word(dev, st, w);
            st.queue.clear();
        }
        if (used < column) putf(st, "%*s", int(column - used), "");
        const size_t rest = text.size() - pos;
        const size_t take = std::min(rest, room);
        put(st, text.substr(pos, take));
        put(st, "\n");
        pos += take;
        end_line(st);
        first = false;
    } while (pos < text.size());
}

void list_raw(ListState& st, std::string_view text) { put(st, text); }

void list_symbols(AsmCtx& cx) {
    ListState& st = cx.list;
    if (page_length(st) && st.lines) put(st, "\f");
    st.lines = 0;
    symbol_header(st);
    const size_t name_width = cx.sym.longest_name;
    size_t width = 0;
    if (!cx.sym.heads) return;
    for (uint32_t c = 0; c < SYM_CHAINS; ++c)
        for (asm_sym* s = cx.sym.heads[c]; s; s = s->s_next) {
            const uint64_t f = s->s_flags & 0x19B10;
            const bool ordinary = f == 0x0 || f == 0x10 || f == 0x210 || f == 0x800 || f == 0xA00 || f == 0x10000 ||
                                  f == 0x10010 || f == 0x10200 || f == 0x10210;
            if (!s->s_refcnt || !ordinary) continue;
            if (width && width + name_width + 7 > page_width(st)) {
                put(st, "\n");
                width = 0;
                end_line(st);
            }
            if (st.lines == 0) symbol_header(st);
            const int w = int(name_width);
            width += putf(st, "%*.*s ", w, w, s->s_name);
            const asm_val v = enc_prepare(cx.enc, s->s_val, nullptr);
            char digits[24];
            std::snprintf(digits, sizeof digits, "%4.4llX", static_cast<unsigned long long>(v.v_offs));
            if (v.v_rtype != RT_ABS)
                width += put_field(st, digits, v, 0, 16);
            else {
                put(st, digits);
                width += std::string_view(digits).size();
            }
            width += putf(st, "%c ", (s->s_flags & SF_UNDEF) ? '*' : ' ');
        }
    if (width) {
        put(st, "\n");
        end_line(st);
    }
    if (page_length(st) && st.lines) put(st, "\f");
}
