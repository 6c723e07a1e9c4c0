// Function-information directives: each adds to the facts of one function
// symbol; none of them makes a node.
#include "fninfo.h"

#include "alert.h"
#include "sym.h"

bool FnById::operator()(const asm_sym* a, const asm_sym* b) const { return a->s_id < b->s_id; }

namespace {
FnInfo& info_of(FnState& st, const asm_sym* f) { return st.info[f]; }

// A frame size must be a constant that fits the 16-bit field of the object.
bool valid_size(const asm_val& v) { return v.v_rtype == RT_ABS && v.v_offs >= 0 && v.v_offs <= 0xFFFF; }
}  // namespace

const FnInfo* fn_info(const FnState& st, const asm_sym* f) {
    auto it = st.info.find(f);
    return it == st.info.end() ? nullptr : &it->second;
}

void fn_pair(FnState& st, uint32_t token, asm_sym* f, asm_sym* g) {
    FnInfo& i = info_of(st, f);
    FnSymSet& set = token == 293 ? i.callees : token == 292 ? i.args : i.breaks;
    set.insert(g);
}

void fn_indirect(FnState& st, asm_sym* f, int64_t signature) { info_of(st, f).indirect.insert(uint16_t(signature)); }

void fn_addr(asm_sym* f) { f->s_flags |= SF_FNADDR; }
void fn_root(asm_sym* f) { f->s_flags |= SF_FNROOT; }

void fn_signat(FnState& st, asm_sym* f, int64_t signature) {
    info_of(st, f).signature = uint16_t(signature);
    f->s_flags |= SF_SIGNAT;
}

void fn_size(FnState& st, asm_sym* f, const asm_val& a, const asm_val& b) {
    if (!valid_size(a) || !valid_size(b)) {
        alert_raise(853 /* "invalid size for FNSIZE directive" */);
        return;
    }
    FnInfo& i = info_of(st, f);
    if (uint16_t(a.v_offs) > i.size1) i.size1 = uint16_t(a.v_offs);
    if (uint16_t(b.v_offs) > i.size2) i.size2 = uint16_t(b.v_offs);
    f->s_flags |= SF_FNSIZE;
}

void fn_align_member(FnState& st, asm_sym* g) { st.align_pending.push_back(g); }

void fn_align_end(FnState& st) {
    st.align_groups.push_back(std::move(st.align_pending));
    st.align_pending.clear();
}

// The last FNCONF of the source is the module's, all four values of it (one
// record states them): a number left out is 0 there, whatever came before.
void fn_conf(FnState& st, const char* psect, const char* local_prefix, const char* arg_prefix, const int64_t* number) {
    FnConf& c = st.conf;
    c.psect = psect;
    c.local_prefix = local_prefix;
    c.arg_prefix = arg_prefix;
    c.number = number ? uint16_t(*number) : 0;
    c.given = true;
}
