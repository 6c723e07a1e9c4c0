// The object writer and the emission order of a module's records.
#include "objout.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "alert.h"
#include "asmmain.h"
#include "device.h"
#include "encode.h"
#include "fninfo.h"
#include "node.h"
#include "options.h"
#include "nodekind.h"
#include "objexpr.h"
#include "osdep_out.h"
#include "parse.h"
#include "sizing.h"
#include "srcpos.h"
#include "strcache.h"
#include "sym.h"
#include "tlab.h"

ObjOutState objout_state;

namespace {

ObjWriter& W() { return objout_state.writer; }

uint8_t delta_of(const asm_sym* p) { return p && p->s_psect.p_delta ? p->s_psect.p_delta : 1; }

// An undefined symbol that is neither global nor local is reported once and
// goes out as an external.
void undefined_ref(asm_sym* s) {
    if (!(s->s_flags & SF_UNDEF) || (s->s_flags & (SF_GLOBAL | SF_LOCAL))) return;
    alert_raise(800 /* "undefined symbol \"%s\"" */, s->s_name);
    s->s_flags |= SF_GLOBAL;
}

bool stream_walk(const asm_val& v, ObjExprBuf& b, int depth) {
    if (depth > 200) {
        alert_raise(779 /* "bad relocation type (0x%X)" */, unsigned(v.v_rtype));
        return false;
    }
    const uint8_t seg = v.v_rtype & RT_SEG;
    const uint8_t kind = v.v_rtype & uint8_t(~RT_SEG);
    bool ok = true;
    switch (expr_shape(v.v_rtype)) {
    case SHAPE_UNARY:
        ok = v.v_left && stream_walk(*v.v_left, b, depth + 1);
        objexpr_putOp(b, kind);
        break;
    case SHAPE_BINARY:
        ok = v.v_right && v.v_left && stream_walk(*v.v_right, b, depth + 1) && stream_walk(*v.v_left, b, depth + 1);
        objexpr_putOp(b, kind);
        break;
    default:
        if (v.v_rtype == RT_ABS || v.v_rtype == RT_CONST) {
            objexpr_putConst(b, uint32_t(uint64_t(v.v_offs)));
            return true;
        }
        if (kind == RT_PSECT && v.v_sym) {
            objexpr_putName(b, uint8_t(OX_PSECT | seg), v.v_sym->s_name);
        } else if (kind == RT_SYM && v.v_sym) {
            undefined_ref(v.v_sym);
            objexpr_putName(b, uint8_t(OX_SYM | seg), v.v_sym->s_name);
        } else if (v.v_rtype == RT_DEFINED) {
            objexpr_putName(b, OX_DEFINED, v.v_str ? v.v_str : "");
            return true;
        } else {
            alert_raise(779 /* "bad relocation type (0x%X)" */, unsigned(v.v_rtype));
            return false;
        }
        break;
    }
    if (ok && v.v_offs != 0) {
        objexpr_putConst(b, uint32_t(uint64_t(v.v_offs)));
        objexpr_putOp(b, OX_ADD);
    }
    return ok;
}

// The postfix stream of v into b, replacing what b held.
bool stream_into(const asm_val& v, ObjExprBuf& b) {
    b.bytes.clear();
    b.order = &W().order;
    const bool ok = stream_walk(v, b, 0);
    if (!ok) objout_state.expr_error = true;
    objexpr_putEnd(b);
    return ok;
}

void write_range_check(const char* key, const asm_val& a, const asm_val& b) {
    if (a.v_rtype == RT_ABS && b.v_rtype == RT_ABS && a.v_offs <= b.v_offs) return;
    std::vector<uint8_t> sa, sb, entry;
    if (!objout_stream(a, sa) || !objout_stream(b, sb)) return;
    sa.pop_back();  // the streams go in without their end code
    sb.pop_back();
    if (!objexpr_rangeCheck(entry, W().order, 0, key, sa, sb)) {
        alert_raise(801 /* "range check too complex" */);
        return;
    }
    asm_sym* p = enc_state.psect;
    if (!W().textOpen) objw_text(&W(), uint32_t(enc_state.loc), p->s_name, nullptr, 0);
    objw_reloc(&W(), entry);
}

void write_cond(const asm_val& c) {
    std::vector<uint8_t> s;
    if (!objout_stream(c, s)) return;
    objw_condExpr(&W(), s);
}

// An entry no record can hold (no reader takes a body past 509 bytes): the
// module cannot be written whole, so it is an error, shown where the symbol
// was entered when there is one.
void entry_too_long(AsmPos& pos, size_t body, const asm_sym* at) {
    const MsgPlace place{at ? at->s_file : nullptr, at ? at->s_line : 0};
    const MsgPlace* shown = pos.shown;
    const asm_node* node = pos.node;
    if (at) {
        pos.shown = &place;
        pos.node = nullptr;
    }
    alert_raise(506 /* "object file record too long: %d+%d" */, 3, int(body));
    pos.shown = shown;
    pos.node = node;
}

// A one-shot record, or error 506 where `at` was entered when its body is
// longer than any reader takes (a name that long cannot be kept whole).
void put_record(AsmPos& pos, uint8_t type, const std::vector<uint8_t>& body, const asm_sym* at) {
    if (body.size() > OBJ_BODY_WRITE_MAX) entry_too_long(pos, body.size(), at);
    else objw_record(&W(), type, body);
}

// ---- emission steps --------------------------------------------------------

uint16_t psect_flags(const asm_sym* p) {
    return uint16_t(p->s_flags & (SF_GLOBAL | SF_PURE | SF_OVRLD | SF_ABS | SF_BIT | SF_LOCAL | SF_MACRO));
}

// The records that describe one psect: PSECT, then XPSECT and PSECTBOUND
// when it has their facts.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> psect_records(const asm_sym* p) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    objbody_putPsect(out.emplace_back(OBJ_PSECT, std::vector<uint8_t>{}).second, W().order, psect_flags(p),
                     p->s_name);
    const psect_info& ps = p->s_psect;
    if (ps.p_size || ps.p_reloc || ps.p_class || ps.p_space || ps.p_delta || ps.p_with) {
        ObjXpsect x{};
        x.size = uint32_t(ps.p_size);
        x.reloc = uint16_t(ps.p_reloc);
        x.space = ps.p_space;
        x.delta = ps.p_delta;
        x.name = p->s_name;
        x.cls = ps.p_class ? ps.p_class->s_name : "";
        x.with = ps.p_with ? ps.p_with->s_name : "";
        x.hasClass = x.hasWith = true;
        objbody_putXpsect(out.emplace_back(OBJ_XPSECT, std::vector<uint8_t>{}).second, W().order, x);
    }
    const uint64_t start = size_start(p);
    if (((p->s_flags & SF_ABS) && (p->s_flags & SF_OVRLD)) || start != 0) {
        // the bounds: the first address holding code and the last one
        const uint64_t units = ps.p_top / delta_of(p);
        ObjPsectBound pb{};
        pb.flags = uint16_t(p->s_flags & 0x4F0);
        pb.start = uint32_t(start);
        pb.end = uint32_t(units > start ? units - 1 : start);
        pb.space = ps.p_space;
        pb.delta = ps.p_delta;
        pb.name = p->s_name;
        pb.cls = ps.p_class ? ps.p_class->s_name : "";
        objbody_putPsectbound(out.emplace_back(OBJ_PSECTBOUND, std::vector<uint8_t>{}).second, W().order, pb);
    }
    return out;
}

// A psect whose name no record can carry (with at least one byte of data
// in its TEXT records) is one error at the psect, and none of its records
// is written: the module cannot be written whole.
void write_psects(AsmCtx& cx) {
    for (asm_sym* p : psect_order(cx.node)) {
        const auto records = psect_records(p);
        size_t longest = std::strlen(p->s_name) + 6;  // TEXT: address, name, one byte
        for (const auto& r : records) longest = std::max(longest, r.second.size());
        if (longest > OBJ_BODY_WRITE_MAX) {
            entry_too_long(cx.pos, longest, p);
            continue;
        }
        for (const auto& r : records) objw_record(&W(), r.first, r.second);
    }
}

bool never_written(const asm_sym* s) {
    return (s->s_flags & (SF_PSECT | SF_MACRO | SF_CLASS | SF_DABS)) != 0 || !s->s_name || !*s->s_name;
}

bool referenced(const asm_sym* s) {
    return s->s_refcnt != 0 || (s->s_node && s->s_node->op_refs && !s->s_node->op_refs->empty()) ||
           (s->s_flags & SF_FNROOT);
}

void put_sym(AsmPos& pos, uint32_t value, uint16_t flags, const char* psect, const char* name, const asm_sym* at = nullptr) {
    ObjSym e{};
    e.value = value;
    e.flags = flags;
    e.psect = psect ? psect : "";
    e.name = name;
    std::vector<uint8_t>& b = objout_state.entry;
    b.clear();
    objbody_putSym(b, W().order, e);
    if (!objw_entry(&W(), OBJ_SYM, b)) entry_too_long(pos, b.size(), at);
}

// A symbol equated to another: follow the chain, adding offsets.
void write_one_sym(AsmPos& pos, asm_sym* s) {
    const bool local = (s->s_flags & SF_LOCAL) && !(s->s_flags & SF_GLOBAL);
    if (s->s_flags & SF_UNDEF) {
        put_sym(pos, 0, local ? 6 : 0x16, "", s->s_name, s);
        return;
    }
    const uint16_t type = local ? 7 : uint16_t(s->s_flags & 0x1F);
    asm_val v = enc_prepare(s->s_val, s->s_node);
    if ((v.v_rtype & ~RT_SEG) == RT_SYM && v.v_sym && (v.v_sym->s_flags & SF_UNDEF)) {
        if (s->s_flags & SF_GLOBAL) put_sym(pos, uint32_t(v.v_offs), 0x18, v.v_sym->s_name, s->s_name, s);
        return;
    }
    const char* psect = v.v_rtype == RT_PSECT && v.v_sym ? v.v_sym->s_name : "";
    put_sym(pos, objw_value32(v.v_offs), type, psect, s->s_name, s);
}

// Whether a symbol carries facts the linker's call graph needs, so that it
// must go out even when it is not global.
bool has_fn_facts(const FnState& fn, const asm_sym* s) {
    if (s->s_flags & (SF_FNADDR | SF_FNROOT | SF_SIGNAT)) return true;
    const FnInfo* i = fn_info(fn, s);
    if (!i) return false;
    return i->size1 || i->size2 || !i->callees.empty() || !i->args.empty() || !i->breaks.empty() ||
           !i->indirect.empty();
}

void write_symbols(AsmCtx& cx) {
    const FnState& fn = cx.fn;
    inline_names_define(cx);
    if (!sym_state.heads) return;
    for (uint32_t c = 0; c < SYM_CHAINS; ++c) {
        for (asm_sym* s = sym_state.heads[c]; s; s = s->s_next) {
            if (never_written(s)) continue;
            // an undefined one stays unmarked: a reference to it must still
            // be reported as undefined
            if (!(s->s_flags & (SF_GLOBAL | SF_UNDEF)) && has_fn_facts(fn, s)) s->s_flags |= SF_LOCAL;
            const bool wanted = (s->s_flags & SF_GLOBAL) ||
                                ((s->s_flags & SF_LOCAL) && has_fn_facts(fn, s));
            if (!wanted) continue;
            if ((s->s_flags & SF_UNDEF) && !referenced(s)) continue;
            write_one_sym(cx.pos, s);
        }
    }
}

void put_fninfo(AsmPos& pos, const ObjFnInfo& f) {
    std::vector<uint8_t> b;
    objbody_putFninfo(b, W().order, f);
    if (!objw_entry(&W(), OBJ_FNINFO, b)) entry_too_long(pos, b.size(), nullptr);
}

void put_pairs(AsmPos& pos, uint8_t kind, const asm_sym* s, const FnSymSet& partners) {
    for (const asm_sym* g : partners) {
        ObjFnInfo f{};
        f.kind = kind;
        f.name1 = s->s_name;
        f.name2 = g->s_name;
        put_fninfo(pos, f);
    }
}

// The facts of one function, in the order the linker reads them.
void write_fn_facts(AsmPos& pos, const FnState& fn, const asm_sym* s) {
    const FnInfo* i = fn_info(fn, s);
    ObjFnInfo f{};
    f.name1 = s->s_name;
    if (s->s_flags & SF_FNADDR) {
        f.kind = OBJ_FNADDR;
        put_fninfo(pos, f);
    }
    if ((s->s_flags & SF_SIGNAT) && i) {
        std::vector<uint8_t> b;
        objbody_putSignat(b, W().order, i->signature, s->s_name);
        put_record(pos, OBJ_SIGNAT, b, s);
    }
    if (s->s_flags & SF_FNROOT) {
        f.kind = OBJ_FNROOT;
        put_fninfo(pos, f);
    }
    if (!i) return;
    put_pairs(pos, OBJ_FNCALL, s, i->callees);
    put_pairs(pos, OBJ_FNARG, s, i->args);
    put_pairs(pos, OBJ_FNBREAK, s, i->breaks);
    for (uint16_t sig : i->indirect) {
        f.kind = OBJ_FNINDIR;
        f.signature = sig;
        put_fninfo(pos, f);
    }
    if (s->s_flags & SF_FNSIZE) {
        f.kind = OBJ_FNSIZE;
        f.size1 = i->size1;
        f.size2 = i->size2;
        put_fninfo(pos, f);
    }
}

void write_fninfo(AsmPos& pos, const FnState& fn) {
    if (!sym_state.heads) return;
    for (uint32_t c = 0; c < SYM_CHAINS; ++c)
        for (asm_sym* s = sym_state.heads[c]; s; s = s->s_next)
            if (!never_written(s) && (s->s_flags & (SF_GLOBAL | SF_LOCAL))) write_fn_facts(pos, fn, s);
}

void write_fnconf(AsmPos& pos, const FnState& fn) {
    const FnConf& c = fn.conf;
    if (!c.given) return;
    ObjFnConf f{};
    f.psect = c.psect ? c.psect : "";
    f.localPrefix = c.local_prefix ? c.local_prefix : "";
    f.argPrefix = c.arg_prefix ? c.arg_prefix : "";
    f.extra = c.number;
    std::vector<uint8_t> b;
    objbody_putFnconf(b, W().order, f);
    put_record(pos, OBJ_FNCONF, b, nullptr);
}

// Groups that share a function are joined first; every group keeps a number,
// an empty one included.
void write_fnalign(AsmPos& pos, const FnState& fn) {
    std::vector<std::vector<std::string>> lists;
    for (const std::vector<asm_sym*>& g : fn.align_groups) {
        std::vector<std::string>& l = lists.emplace_back();
        for (const asm_sym* s : g) l.emplace_back(s->s_name);
    }
    lists = objbody_mergeAlignLists(std::move(lists));
    for (size_t n = 0; n < lists.size(); ++n) objw_fnalign(&W(), uint16_t(n), lists[n]);
}

void write_listreloc(AsmPos& pos, const AsmRun& run) {
    if (!run.list_name || !run.rlf_name) return;
    std::vector<uint8_t> b;
    objbody_putListreloc(b, run.rlf_name, run.list_name);
    put_record(pos, OBJ_LISTRELOC, b, nullptr);
}

void write_dabs(AsmPos& pos) {
    for (const DabsEntry& d : dev_state.dabs) {
        ObjDabs e{};
        e.space = uint8_t(d.space);
        e.address = uint32_t(d.address);
        e.size = uint32_t(d.size);
        e.name = d.name;
        std::vector<uint8_t> b;
        objbody_putDabs(b, W().order, e);
        if (!objw_entry(&W(), OBJ_DABS, b)) entry_too_long(pos, b.size(), nullptr);
    }
}

// The configuration-word psects carry no line information.
bool has_line_info(const asm_sym* p) { return std::strcmp(p->s_name, "config") != 0 && std::strcmp(p->s_name, "idloc") != 0; }

struct LineInfo {
    const char* file = nullptr;  // high-level file of the last FILNAM
    uint64_t line = 0;           // high-level line of the last LINENO
};

void line_info(AsmPos& pos, LineInfo& li, const asm_node* n, const asm_sym* p) {
    switch (n->op_type) {
    case K_DS: case K_ENDM: case K_EQU: case K_SET: case K_TITLE: case K_TLABDEF: return;
    case K_LABEL: {
        const char* name = n->op_label && n->op_label->s_name ? n->op_label->s_name : "";
        if (n->op_dbgsrc != 1 || std::strncmp(name, "__end_of", 8) == 0) return;
        break;
    }
    default: break;
    }
    if (n->op_cfile && (!li.file || std::strcmp(n->op_cfile, li.file) != 0)) {
        li.file = n->op_cfile;
        put_sym(pos, dev_state.short_paths ? 1 : 0, OBJ_ST_FILNAM, "", util_shortPath(n->op_cfile));
    }
    if ((n->op_cline != 0 && n->op_cline != li.line) || n->op_macro) {
        li.line = n->op_cline;
        // the number goes into the record at once: not kept, not interned
        char number[24];
        *std::to_chars(number, number + sizeof number - 1, (long long)n->op_cline).ptr = '\0';
        put_sym(pos, uint32_t(enc_state.loc / delta_of(p)), OBJ_ST_LINENO, p->s_name, number);
    }
}

void write_code(AsmCtx& cx) {
    tlab_reset();
    LineInfo li;
    for (psect_list* pl : cx.node.ps_list) {
        asm_sym* p = pl->pl_sym;
        enc_state.psect = p;
        enc_state.loc = 0;
        const bool lines = has_line_info(p);
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
            if (lines && !nk_is_deleted(n)) line_info(cx.pos, li, n, p);
            // the trees made while encoding a node are written out as it
            // is encoded and kept nowhere
            const ExprMark mark = expr_mark();
            emobj(cx, n, false);
            expr_release(mark);
        }
        objw_textFlush(&W());
    }
    // a psect whose bytes stop short of its top (a trailing ds, a pad)
    // declares its full size with an empty TEXT record at the top
    for (psect_list* pl : cx.node.ps_list) {
        asm_sym* p = pl->pl_sym;
        uint64_t top = p->s_psect.p_top;
        if (p->s_psect.p_pad > 1) top = (top + p->s_psect.p_pad - 1) / p->s_psect.p_pad * p->s_psect.p_pad;
        const size_t idx = size_t(p->s_psect.p_index);
        const uint64_t written = idx < objout_state.high_water.size() ? objout_state.high_water[idx] : 0;
        if (written < top) {
            objw_text(&W(), uint32_t(top), p->s_name, nullptr, 0);
            objw_textFlush(&W());
        }
    }
}

void write_start(AsmPos& pos, const ParseState& parse) {
    if (!parse.has_start) return;
    asm_val v = enc_prepare(parse.start, nullptr);
    if (v.v_rtype == RT_PSECT && v.v_sym) {
        std::vector<uint8_t> b;
        objbody_putStart(b, W().order, objw_value32(v.v_offs), v.v_sym->s_name);
        put_record(pos, OBJ_START, b, v.v_sym);
        return;
    }
    alert_raise(802 /* "invalid address after END directive" */);
}

}  // namespace

void objout_reset() {
    if (objout_state.fp) std::fclose(objout_state.fp);  // a run that ended early
    objout_state.writer = ObjWriter{};
    objout_state.fp = nullptr;
    objout_state.high_water.clear();
    objout_state.expr_error = false;
    objout_state.error_base = alert_errorCount();
}

bool objout_failed() { return alert_errorCount() > objout_state.error_base || (alert_failed() && alert_errorCount() == 0); }

bool objout_stream(const asm_val& v, std::vector<uint8_t>& out) {
    ObjExprBuf b;
    const bool ok = stream_into(v, b);
    out = std::move(b.bytes);
    return ok;
}

uint64_t objout_field_mask(int width) {
    if (width >= 64) return ~uint64_t(0);
    if (width >= 32) return 0xFFFFFFFFull;
    return width <= 0 ? 0 : (uint64_t(1) << width) - 1;
}

size_t objout_field_bytes(uint8_t delta, int width) {
    if (delta == 1) return width == 0 ? 1 : size_t((width + 7) / 8);
    return width == 0 ? 2 : size_t((width + 15) / 16) * 2;
}

void add_reloc(uint32_t bits, const asm_val* operand, int width) {
    asm_sym* p = enc_state.psect;
    const uint8_t delta = delta_of(p);
    int64_t constant = 0;
    std::vector<uint8_t>& entry = objout_state.entry;
    entry.clear();
    bool has_entry = false;
    if (operand) {
        constant = operand->v_offs;
        const uint8_t kind = operand->v_rtype & uint8_t(~RT_SEG);
        if (operand->v_rtype != RT_ABS) {
            const bool simple_kind = (kind == RT_PSECT && operand->v_sym) ||
                                     (kind == RT_SYM && operand->v_sym && (operand->v_sym->s_flags & SF_UNDEF));
            const bool fits = width >= 64 || (uint64_t(constant) >> width) == 0;
            const bool simple = simple_kind && fits && !(operand->v_rtype & RT_SEG);
            const bool bytes = width % 8 == 0;
            const int size = bytes ? width / 8 : width;
            if (size >= 16) alert_raise(808 /* "bad size in add_reloc()" */);
            ObjReloc r{};
            if (simple) {
                r.kindsize = uint8_t(((kind == RT_PSECT ? (bytes ? 1 : 13) : (bytes ? 2 : 14)) << 4) | (size & 0xF));
                r.name = operand->v_sym->s_name;
                if (kind == RT_SYM) undefined_ref(operand->v_sym);
            } else {
                ObjExprBuf& stream = objout_state.stream;
                stream_into(*operand, stream);
                r.kindsize = uint8_t(((bytes ? 3 : 15) << 4) | (size & 0xF));
                r.expr = stream.bytes.data();
                r.exprLen = stream.bytes.size();
                constant = 0;  // the stream carries the whole value
            }
            objbody_putReloc(entry, W().order, r);
            if (entry.size() > OBJ_BODY_WRITE_MAX) alert_raise(839 /* "relocation too complex" */);
            else has_entry = size < 16;
        }
    }
    const uint64_t mask = objout_field_mask(width);
    uint64_t part = uint64_t(constant) & mask;
    if (width > 0 && constant >= 0 && (uint64_t(constant) & ~mask) != 0)
        alert_raise(1352 /* "truncation of operand value (0x%llx) to %d bits" */, (unsigned long long)constant, width);
    const uint64_t value = uint64_t(bits) + part;
    const size_t n = objout_field_bytes(delta, width);
    uint8_t bytes[16] = {};
    for (size_t i = 0; i < n && i < sizeof bytes; ++i) bytes[i] = uint8_t(value >> (8 * i));
    if (objout_state.fp) objw_field(&W(), uint32_t(enc_state.loc), p->s_name, bytes, n, has_entry ? &entry : nullptr);
    enc_state.loc += n;
    const size_t idx = size_t(p->s_psect.p_index);
    if (objout_state.high_water.size() <= idx) objout_state.high_water.resize(idx + 1, 0);
    if (objout_state.high_water[idx] < enc_state.loc) objout_state.high_water[idx] = enc_state.loc;
}

asm_sym* objout_find_psect(const NodeState& nodes, const char* name) {
    for (psect_list* pl : nodes.ps_list)
        if (std::strcmp(pl->pl_sym->s_name, name) == 0) return pl->pl_sym;
    return nullptr;
}

void emit_object(AsmCtx& cx) {
    if (objout_failed()) return;  // nothing is presented as good after errors
    objout_state.fp = osdep_outOpen(cx.run.out_name, "wb");
    if (!objout_state.fp) alert_fatal(378 /* "can't create %s file \"%s\"" */, "object", cx.run.out_name);
    std::setvbuf(objout_state.fp, objout_state.file_buffer, _IOFBF, sizeof objout_state.file_buffer);
    objw_init(&W(), objout_state.fp);
    enc_state.field = add_reloc;
    enc_set_hooks(write_range_check, write_cond);
    objw_ident(&W(), objrec_defaultOrder, chip_ident_name(), 3, 11);
    write_fnconf(cx.pos, cx.fn);
    write_psects(cx);
    write_symbols(cx);
    write_fninfo(cx.pos, cx.fn);
    write_fnalign(cx.pos, cx.fn);
    write_dabs(cx.pos);
    objw_flush(&W(), OBJ_DABS);
    write_code(cx);
    objw_flush(&W(), OBJ_SYM);
    write_listreloc(cx.pos, cx.run);
    write_start(cx.pos, cx.parse);
    objw_flush(&W(), OBJ_FNINFO);
    objw_end(&W());
    const bool bad = osdep_outClose(objout_state.fp) != 0 || W().writeErrors;
    objout_state.fp = nullptr;
    if (bad) alert_raise(804 /* "write error on object file" */);
    // an object the linker cannot read correctly is not left behind
    if (objout_failed()) osdep_outRemove(cx.run.out_name);
}
