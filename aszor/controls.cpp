// The listing and assembly controls: each directive (and its deprecated OPT
// word) sets state that the listing, the node stamping and the optimiser
// read later.
#include "controls.h"

#include <cstring>

#include "alert.h"
#include "keyword.h"
#include "lex.h"
#include "node.h"
#include "options.h"
#include "parse.h"


namespace {
// Node-flag bit of nodes the optimiser must leave alone.
constexpr uint32_t kOptimOff = 0x1000;

bool positive_constant(const asm_val& v) { return v.v_rtype == RT_ABS && v.v_offs >= 0; }
}  // namespace


void ctl_init(AsmCtx& cx, const AsmOptions& options) {
    cx.ctl.forced = options.list_forced;
    cx.ctl.cond = options.list_forced;
    cx.lex.expand = options.list_forced;
    cx.ctl.page_length = options.page_length > 0 ? uint32_t(options.page_length) : 0;
    cx.ctl.page_width = options.page_width > 0 ? uint32_t(options.page_width) : 0;
}

void ctl_opt_word(uint32_t token, uint16_t subcode) {
    const char* name = "?";
    for (const KwRecord& r : kw_words(KW_OPT))
        if (r.token == token && r.subcode == subcode) {
            name = r.name;
            break;
        }
    alert_raise(2068 /* "use of the opt control \"%s\" is deprecated; use the corresponding directive" */, name);
}

void ctl_list_switch(AsmCtx& cx, bool on) { cx.node.listing_on = on || cx.ctl.forced; }
void ctl_cond(AsmCtx& cx, bool on) { cx.ctl.cond = on || cx.ctl.forced; }
void ctl_expand(AsmCtx& cx, bool on) { cx.lex.expand = on || cx.ctl.forced; }

void ctl_title(AsmCtx& cx, bool subtitle, const char* text) {
    asm_node* n = stmt_node(cx, 340);
    n->op_text = text;
    (subtitle ? cx.ctl.subtitle : cx.ctl.title) = text;
}

void ctl_page_length(AsmCtx& cx, int64_t n) { cx.ctl.page_length = uint32_t(n); }
void ctl_page_width(AsmCtx& cx, int64_t n) { cx.ctl.page_width = uint32_t(n); }
void ctl_callstack(AsmCtx& cx, int64_t n) { cx.parse.callstack = uint32_t(n); }

void ctl_list_width(AsmCtx& cx, const asm_val& v) {
    if (!positive_constant(v)) {
        alert_raise(859 /* "argument to C option must specify a positive constant" */);
        return;
    }
    if (v.v_offs > 48) cx.ctl.page_width = uint32_t(v.v_offs);
    else alert_raise(860 /* "page width must be >= 49" */);
}

void ctl_list_length(AsmCtx& cx, const asm_val& v) {
    if (!positive_constant(v)) {
        alert_raise(861 /* "argument to N option must specify a positive constant" */);
        return;
    }
    if (v.v_offs <= 14) alert_raise(835 /* "form length must be >= 15" */);
    else cx.ctl.page_length = uint32_t(v.v_offs);
}

void ctl_list_radix(AsmCtx& cx, int64_t radix) {
    alert_raise(2069 /* "use of the radix option of the list control is deprecated; use the radix directive" */);
    dir_radix(cx, radix);
}

void ctl_asmopt(AsmCtx& cx, uint32_t token) {
    uint32_t& flags = cx.parse.node_flags;
    switch (token) {
    case 397: flags |= kOptimOff; break;   // off
    case 396: flags &= ~kOptimOff; break;  // on
    case 398: cx.ctl.flag_stack.push_back(flags); break;
    case 399:
        if (cx.ctl.flag_stack.empty()) {
            alert_raise(1507 /* "asmopt state popped when there was no pushed state" */);
        } else {
            flags = cx.ctl.flag_stack.back();
            cx.ctl.flag_stack.pop_back();
        }
        break;
    default: break;
    }
}

void ctl_debug_source(AsmCtx& cx, uint32_t token) {
    uint32_t& mode = cx.node.dbgsrc;
    switch (token) {
    case 401: mode = 1; break;  // c
    case 402: mode = 2; break;  // asm
    case 403: cx.ctl.dbgsrc_stack.push_back(mode); break;
    case 404:
        if (cx.ctl.dbgsrc_stack.empty()) {
            alert_raise(1523 /* "debug_source state popped when there was no pushed state" */);
        } else {
            mode = cx.ctl.dbgsrc_stack.back();
            cx.ctl.dbgsrc_stack.pop_back();
        }
        break;
    default: break;
    }
}
