// Function-information directives: each adds to the facts of one function
// symbol; none of them makes a node.
#include "fninfo.h"

#include "alert.h"
#include "sym.h"

FnState fn_state;

bool FnById::operator()(const asm_sym* a, const asm_sym* b) const { return a->s_id < b->s_id; }

namespace {
FnInfo& info_of(const asm_sym* f) { return fn_state.info[f]; }

// A frame size must be a constant that fits the 16-bit field of the object.
bool valid_size(const asm_val& v) { return v.v_rtype == RT_ABS && v.v_offs >= 0 && v.v_offs <= 0xFFFF; }
}  // namespace

void fn_reset() { fn_state = FnState{}; }

const FnInfo* fn_info(const asm_sym* f) {
    auto it = fn_state.info.find(f);
    return it == fn_state.info.end() ? nullptr : &it->second;
}

void fn_pair(uint32_t token, asm_sym* f, asm_sym* g) {
    FnInfo& i = info_of(f);
    FnSymSet& set = token == 293 ? i.callees : token == 292 ? i.args : i.breaks;
    set.insert(g);
}

void fn_indirect(asm_sym* f, int64_t signature) { info_of(f).indirect.insert(uint16_t(signature)); }

void fn_addr(asm_sym* f) { f->s_flags |= SF_FNADDR; }
void fn_root(asm_sym* f) { f->s_flags |= SF_FNROOT; }

void fn_signat(asm_sym* f, int64_t signature) {
    info_of(f).signature = uint16_t(signature);
    f->s_flags |= SF_SIGNAT;
}

void fn_size(asm_sym* f, const asm_val& a, const asm_val& b) {
    if (!valid_size(a) || !valid_size(b)) {
        alert_raise(853 /* "invalid size for FNSIZE directive" */);
        return;
    }
    FnInfo& i = info_of(f);
    if (uint16_t(a.v_offs) > i.size1) i.size1 = uint16_t(a.v_offs);
    if (uint16_t(b.v_offs) > i.size2) i.size2 = uint16_t(b.v_offs);
    f->s_flags |= SF_FNSIZE;
}

void fn_align_member(asm_sym* g) { fn_state.align_pending.push_back(g); }

void fn_align_end() {
    fn_state.align_groups.push_back(std::move(fn_state.align_pending));
    fn_state.align_pending.clear();
}

// The last FNCONF of the source is the module's, all four values of it (one
// record states them): a number left out is 0 there, whatever came before.
void fn_conf(const char* psect, const char* local_prefix, const char* arg_prefix, const int64_t* number) {
    FnConf& c = fn_state.conf;
    c.psect = psect;
    c.local_prefix = local_prefix;
    c.arg_prefix = arg_prefix;
    c.number = number ? uint16_t(*number) : 0;
    c.given = true;
}
