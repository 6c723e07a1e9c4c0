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
#include "nodekind.h"
#include "objexpr.h"
#include "osdep_out.h"
#include "parse.h"
#include "sizing.h"
#include "srcpos.h"
#include "strcache.h"
#include "sym.h"
#include "tlab.h"

namespace {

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
bool stream_into(const ObjOrder& order, const asm_val& v, ObjExprBuf& b) {
    b.bytes.clear();
    b.order = &order;
    const bool ok = stream_walk(v, b, 0);
    objexpr_putEnd(b);
    return ok;
}

// A stream of the object file's: one it cannot carry is remembered.
bool stream_into(ObjOutState& st, const asm_val& v, ObjExprBuf& b) {
    const bool ok = stream_into(st.writer.order, v, b);
    if (!ok) st.expr_error = true;
    return ok;
}

bool stream_of(ObjOutState& st, const asm_val& v, std::vector<uint8_t>& out) {
    ObjExprBuf b;
    const bool ok = stream_into(st, v, b);
    out = std::move(b.bytes);
    return ok;
}

void write_range_check(ObjOutState& st, EncState& e, const char* key, const asm_val& a, const asm_val& b) {
    if (a.v_rtype == RT_ABS && b.v_rtype == RT_ABS && a.v_offs <= b.v_offs) return;
    std::vector<uint8_t> sa, sb, entry;
    if (!stream_of(st, a, sa) || !stream_of(st, b, sb)) return;
    sa.pop_back();  // the streams go in without their end code
    sb.pop_back();
    if (!objexpr_rangeCheck(entry, st.writer.order, 0, key, sa, sb)) {
        alert_raise(801 /* "range check too complex" */);
        return;
    }
    asm_sym* p = e.psect;
    if (!st.writer.textOpen) objw_text(&st.writer, uint32_t(e.loc), p->s_name, nullptr, 0);
    objw_reloc(&st.writer, entry);
}

void write_cond(ObjOutState& st, const asm_val& c) {
    std::vector<uint8_t> s;
    if (!stream_of(st, c, s)) return;
    objw_condExpr(&st.writer, s);
}

// An entry no record can hold (no reader takes a body past 509 bytes): the
// module cannot be written whole, so it is an error, shown where the symbol
// was entered when there is one.
void entry_too_long(ObjOutState& st, size_t body, const asm_sym* at) {
    AsmPos& pos = st.pos;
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
void put_record(ObjOutState& st, uint8_t type, const std::vector<uint8_t>& body, const asm_sym* at) {
    if (body.size() > OBJ_BODY_WRITE_MAX) entry_too_long(st, body.size(), at);
    else objw_record(&st.writer, type, body);
}

// ---- emission steps --------------------------------------------------------

uint16_t psect_flags(const asm_sym* p) {
    return uint16_t(p->s_flags & (SF_GLOBAL | SF_PURE | SF_OVRLD | SF_ABS | SF_BIT | SF_LOCAL | SF_MACRO));
}

// The records that describe one psect: PSECT, then XPSECT and PSECTBOUND
// when it has their facts.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> psect_records(ObjOutState& st, const SizeState& size, const asm_sym* p) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    objbody_putPsect(out.emplace_back(OBJ_PSECT, std::vector<uint8_t>{}).second, st.writer.order, psect_flags(p),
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
        objbody_putXpsect(out.emplace_back(OBJ_XPSECT, std::vector<uint8_t>{}).second, st.writer.order, x);
    }
    const uint64_t start = size_start(size, p);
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
        objbody_putPsectbound(out.emplace_back(OBJ_PSECTBOUND, std::vector<uint8_t>{}).second, st.writer.order, pb);
    }
    return out;
}

// A psect whose name no record can carry (with at least one byte of data
// in its TEXT records) is one error at the psect, and none of its records
// is written: the module cannot be written whole.
void write_psects(ObjOutState& st, const SizeState& size, const NodeState& nodes) {
    for (asm_sym* p : psect_order(nodes)) {
        const auto records = psect_records(st, size, p);
        size_t longest = std::strlen(p->s_name) + 6;  // TEXT: address, name, one byte
        for (const auto& r : records) longest = std::max(longest, r.second.size());
        if (longest > OBJ_BODY_WRITE_MAX) {
            entry_too_long(st, longest, p);
            continue;
        }
        for (const auto& r : records) objw_record(&st.writer, r.first, r.second);
    }
}

bool never_written(const asm_sym* s) {
    return (s->s_flags & (SF_PSECT | SF_MACRO | SF_CLASS | SF_DABS)) != 0 || !s->s_name || !*s->s_name;
}

bool referenced(const asm_sym* s) {
    return s->s_refcnt != 0 || (s->s_node && s->s_node->op_refs && !s->s_node->op_refs->empty()) ||
           (s->s_flags & SF_FNROOT);
}

void put_sym(ObjOutState& st, uint32_t value, uint16_t flags, const char* psect, const char* name, const asm_sym* at = nullptr) {
    ObjSym e{};
    e.value = value;
    e.flags = flags;
    e.psect = psect ? psect : "";
    e.name = name;
    std::vector<uint8_t>& b = st.entry;
    b.clear();
    objbody_putSym(b, st.writer.order, e);
    if (!objw_entry(&st.writer, OBJ_SYM, b)) entry_too_long(st, b.size(), at);
}

// A symbol equated to another: follow the chain, adding offsets.
void write_one_sym(ObjOutState& st, const EncState& enc, asm_sym* s) {
    const bool local = (s->s_flags & SF_LOCAL) && !(s->s_flags & SF_GLOBAL);
    if (s->s_flags & SF_UNDEF) {
        put_sym(st, 0, local ? 6 : 0x16, "", s->s_name, s);
        return;
    }
    const uint16_t type = local ? 7 : uint16_t(s->s_flags & 0x1F);
    asm_val v = enc_prepare(enc, s->s_val, s->s_node);
    if ((v.v_rtype & ~RT_SEG) == RT_SYM && v.v_sym && (v.v_sym->s_flags & SF_UNDEF)) {
        if (s->s_flags & SF_GLOBAL) put_sym(st, uint32_t(v.v_offs), 0x18, v.v_sym->s_name, s->s_name, s);
        return;
    }
    const char* psect = v.v_rtype == RT_PSECT && v.v_sym ? v.v_sym->s_name : "";
    put_sym(st, objw_value32(v.v_offs), type, psect, s->s_name, s);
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
    ObjOutState& st = cx.obj;
    const FnState& fn = cx.fn;
    const EncState& enc = cx.enc;
    inline_names_define(cx);
    const SymState& syms = cx.sym;
    if (!syms.heads) return;
    for (uint32_t c = 0; c < SYM_CHAINS; ++c) {
        for (asm_sym* s = syms.heads[c]; s; s = s->s_next) {
            if (never_written(s)) continue;
            // an undefined one stays unmarked: a reference to it must still
            // be reported as undefined
            if (!(s->s_flags & (SF_GLOBAL | SF_UNDEF)) && has_fn_facts(fn, s)) s->s_flags |= SF_LOCAL;
            const bool wanted = (s->s_flags & SF_GLOBAL) ||
                                ((s->s_flags & SF_LOCAL) && has_fn_facts(fn, s));
            if (!wanted) continue;
            if ((s->s_flags & SF_UNDEF) && !referenced(s)) continue;
            write_one_sym(st, enc, s);
        }
    }
}

void put_fninfo(ObjOutState& st, const ObjFnInfo& f) {
    std::vector<uint8_t> b;
    objbody_putFninfo(b, st.writer.order, f);
    if (!objw_entry(&st.writer, OBJ_FNINFO, b)) entry_too_long(st, b.size(), nullptr);
}

void put_pairs(ObjOutState& st, uint8_t kind, const asm_sym* s, const FnSymSet& partners) {
    for (const asm_sym* g : partners) {
        ObjFnInfo f{};
        f.kind = kind;
        f.name1 = s->s_name;
        f.name2 = g->s_name;
        put_fninfo(st, f);
    }
}

// The facts of one function, in the order the linker reads them.
void write_fn_facts(ObjOutState& st, const FnState& fn, const asm_sym* s) {
    const FnInfo* i = fn_info(fn, s);
    ObjFnInfo f{};
    f.name1 = s->s_name;
    if (s->s_flags & SF_FNADDR) {
        f.kind = OBJ_FNADDR;
        put_fninfo(st, f);
    }
    if ((s->s_flags & SF_SIGNAT) && i) {
        std::vector<uint8_t> b;
        objbody_putSignat(b, st.writer.order, i->signature, s->s_name);
        put_record(st, OBJ_SIGNAT, b, s);
    }
    if (s->s_flags & SF_FNROOT) {
        f.kind = OBJ_FNROOT;
        put_fninfo(st, f);
    }
    if (!i) return;
    put_pairs(st, OBJ_FNCALL, s, i->callees);
    put_pairs(st, OBJ_FNARG, s, i->args);
    put_pairs(st, OBJ_FNBREAK, s, i->breaks);
    for (uint16_t sig : i->indirect) {
        f.kind = OBJ_FNINDIR;
        f.signature = sig;
        put_fninfo(st, f);
    }
    if (s->s_flags & SF_FNSIZE) {
        f.kind = OBJ_FNSIZE;
        f.size1 = i->size1;
        f.size2 = i->size2;
        put_fninfo(st, f);
    }
}

void write_fninfo(ObjOutState& st, const FnState& fn, const SymState& syms) {
    if (!syms.heads) return;
    for (uint32_t c = 0; c < SYM_CHAINS; ++c)
        for (asm_sym* s = syms.heads[c]; s; s = s->s_next)
            if (!never_written(s) && (s->s_flags & (SF_GLOBAL | SF_LOCAL))) write_fn_facts(st, fn, s);
}

void write_fnconf(ObjOutState& st, const FnState& fn) {
    const FnConf& c = fn.conf;
    if (!c.given) return;
    ObjFnConf f{};
    f.psect = c.psect ? c.psect : "";
    f.localPrefix = c.local_prefix ? c.local_prefix : "";
    f.argPrefix = c.arg_prefix ? c.arg_prefix : "";
    f.extra = c.number;
    std::vector<uint8_t> b;
    objbody_putFnconf(b, st.writer.order, f);
    put_record(st, OBJ_FNCONF, b, nullptr);
}

// Groups that share a function are joined first; every group keeps a number,
// an empty one included.
void write_fnalign(ObjOutState& st, const FnState& fn) {
    std::vector<std::vector<std::string>> lists;
    for (const std::vector<asm_sym*>& g : fn.align_groups) {
        std::vector<std::string>& l = lists.emplace_back();
        for (const asm_sym* s : g) l.emplace_back(s->s_name);
    }
    lists = objbody_mergeAlignLists(std::move(lists));
    for (size_t n = 0; n < lists.size(); ++n) objw_fnalign(&st.writer, uint16_t(n), lists[n]);
}

void write_listreloc(ObjOutState& st, const AsmRun& run) {
    if (!run.list_name || !run.rlf_name) return;
    std::vector<uint8_t> b;
    objbody_putListreloc(b, run.rlf_name, run.list_name);
    put_record(st, OBJ_LISTRELOC, b, nullptr);
}

void write_dabs(ObjOutState& st, const DevState& dev) {
    for (const DabsEntry& d : dev.dabs) {
        ObjDabs e{};
        e.space = uint8_t(d.space);
        e.address = uint32_t(d.address);
        e.size = uint32_t(d.size);
        e.name = d.name;
        std::vector<uint8_t> b;
        objbody_putDabs(b, st.writer.order, e);
        if (!objw_entry(&st.writer, OBJ_DABS, b)) entry_too_long(st, b.size(), nullptr);
    }
}

// The configuration-word psects carry no line information.
bool has_line_info(const asm_sym* p) { return std::strcmp(p->s_name, "config") != 0 && std::strcmp(p->s_name, "idloc") != 0; }

struct LineInfo {
    const char* file = nullptr;  // high-level file of the last FILNAM
    uint64_t line = 0;           // high-level line of the last LINENO
};

void line_info(ObjOutState& st, LineInfo& li, const EncState& e, const asm_node* n, const asm_sym* p) {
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
        put_sym(st, e.dev.short_paths ? 1 : 0, OBJ_ST_FILNAM, "", util_shortPath(e.dev, n->op_cfile));
    }
    if ((n->op_cline != 0 && n->op_cline != li.line) || n->op_macro) {
        li.line = n->op_cline;
        // the number goes into the record at once: not kept, not interned
        char number[24];
        *std::to_chars(number, number + sizeof number - 1, (long long)n->op_cline).ptr = '\0';
        put_sym(st, uint32_t(e.loc / delta_of(p)), OBJ_ST_LINENO, p->s_name, number);
    }
}

void write_code(ObjOutState& st, EncState& e, const NodeState& nodes) {
    tlab_rewind(e.tlab);
    LineInfo li;
    for (psect_list* pl : nodes.ps_list) {
        asm_sym* p = pl->pl_sym;
        e.psect = p;
        e.loc = 0;
        const bool lines = has_line_info(p);
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
            if (lines && !nk_is_deleted(n)) line_info(st, li, e, n, p);
            // the trees made while encoding a node are written out as it
            // is encoded and kept nowhere
            const ExprMark mark = expr_mark(e.exprs);
            emobj(e, n, false);
            expr_release(e.exprs, mark);
        }
        objw_textFlush(&st.writer);
    }
    // a psect whose bytes stop short of its top (a trailing ds, a pad)
    // declares its full size with an empty TEXT record at the top
    for (psect_list* pl : nodes.ps_list) {
        asm_sym* p = pl->pl_sym;
        uint64_t top = p->s_psect.p_top;
        if (p->s_psect.p_pad > 1) top = (top + p->s_psect.p_pad - 1) / p->s_psect.p_pad * p->s_psect.p_pad;
        const size_t idx = size_t(p->s_psect.p_index);
        const uint64_t written = idx < st.high_water.size() ? st.high_water[idx] : 0;
        if (written < top) {
            objw_text(&st.writer, uint32_t(top), p->s_name, nullptr, 0);
            objw_textFlush(&st.writer);
        }
    }
}

void write_start(ObjOutState& st, const ParseState& parse, const EncState& enc) {
    if (!parse.has_start) return;
    asm_val v = enc_prepare(enc, parse.start, nullptr);
    if (v.v_rtype == RT_PSECT && v.v_sym) {
        std::vector<uint8_t> b;
        objbody_putStart(b, st.writer.order, objw_value32(v.v_offs), v.v_sym->s_name);
        put_record(st, OBJ_START, b, v.v_sym);
        return;
    }
    alert_raise(802 /* "invalid address after END directive" */);
}

}  // namespace

ObjOutState::ObjOutState(AsmPos& p) : pos(p), error_base(alert_errorCount()) {}

ObjOutState::~ObjOutState() {
    if (fp) std::fclose(fp);  // a run that ended early
}

bool objout_failed(const ObjOutState& st) { return alert_errorCount() > st.error_base || (alert_failed() && alert_errorCount() == 0); }

bool objout_stream(const ObjOrder& order, const asm_val& v, std::vector<uint8_t>& out) {
    ObjExprBuf b;
    const bool ok = stream_into(order, v, b);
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

namespace {

void add_reloc(ObjOutState& st, EncState& e, uint32_t bits, const asm_val* operand, int width) {
    asm_sym* p = e.psect;
    const uint8_t delta = delta_of(p);
    int64_t constant = 0;
    std::vector<uint8_t>& entry = st.entry;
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
                ObjExprBuf& stream = st.stream;
                stream_into(st, *operand, stream);
                r.kindsize = uint8_t(((bytes ? 3 : 15) << 4) | (size & 0xF));
                r.expr = stream.bytes.data();
                r.exprLen = stream.bytes.size();
                constant = 0;  // the stream carries the whole value
            }
            objbody_putReloc(entry, st.writer.order, r);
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
    if (st.fp) objw_field(&st.writer, uint32_t(e.loc), p->s_name, bytes, n, has_entry ? &entry : nullptr);
    e.loc += n;
    const size_t idx = size_t(p->s_psect.p_index);
    if (st.high_water.size() <= idx) st.high_water.resize(idx + 1, 0);
    if (st.high_water[idx] < e.loc) st.high_water[idx] = e.loc;
}

// The object file as the encoder's writer: TEXT data and relocations, and
// the range checks and conditions the linker completes.
struct ObjFields final : EncWriter {
    explicit ObjFields(ObjOutState& s) : st(s) {}
    ObjOutState& st;
    void field(EncState& e, uint32_t bits, const asm_val* operand, int width) override {
        add_reloc(st, e, bits, operand, width);
    }
    void range_check(EncState& e, const char* key, const asm_val& a, const asm_val& b) override {
        write_range_check(st, e, key, a, b);
    }
    void condition(const asm_val& cond) override { write_cond(st, cond); }
};

}  // namespace

asm_sym* objout_find_psect(const NodeState& nodes, const char* name) {
    for (psect_list* pl : nodes.ps_list)
        if (std::strcmp(pl->pl_sym->s_name, name) == 0) return pl->pl_sym;
    return nullptr;
}

void emit_object(AsmCtx& cx) {
    ObjOutState& st = cx.obj;
    if (objout_failed(st)) return;  // nothing is presented as good after errors
    st.fp = osdep_outOpen(cx.run.out_name, "wb");
    if (!st.fp) alert_fatal(378 /* "can't create %s file \"%s\"" */, "object", cx.run.out_name);
    std::setvbuf(st.fp, st.file_buffer, _IOFBF, sizeof st.file_buffer);
    objw_init(&st.writer, st.fp);
    ObjFields fields(st);
    cx.enc.out = &fields;
    objw_ident(&st.writer, objrec_defaultOrder, chip_ident_name(cx.dev), 3, 11);
    write_fnconf(st, cx.fn);
    write_psects(st, cx.size, cx.node);
    write_symbols(cx);
    write_fninfo(st, cx.fn, cx.sym);
    write_fnalign(st, cx.fn);
    write_dabs(st, cx.dev);
    objw_flush(&st.writer, OBJ_DABS);
    write_code(st, cx.enc, cx.node);
    objw_flush(&st.writer, OBJ_SYM);
    write_listreloc(st, cx.run);
    write_start(st, cx.parse, cx.enc);
    objw_flush(&st.writer, OBJ_FNINFO);
    objw_end(&st.writer);
    const bool bad = osdep_outClose(st.fp) != 0 || st.writer.writeErrors;
    st.fp = nullptr;
    cx.enc.out = nullptr;
    if (bad) alert_raise(804 /* "write error on object file" */);
    // an object the linker cannot read correctly is not left behind
    if (objout_failed(st)) osdep_outRemove(cx.run.out_name);
}
