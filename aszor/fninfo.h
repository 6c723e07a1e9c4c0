// The function facts the code generator states in its output (callees,
// arguments, break points, indirect signatures, signature, frame sizes,
// address taken, roots, alignment groups, parameter configuration), kept per
// function symbol for the object writer and the assembly-text writer.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "expr.h"

struct asm_sym;

// Orders member symbols by their creation serial number.
struct FnById {
    bool operator()(const asm_sym* a, const asm_sym* b) const;
};
using FnSymSet = std::set<asm_sym*, FnById>;

struct FnInfo {
    FnSymSet callees;            // FNCALL
    FnSymSet args;               // FNARG
    FnSymSet breaks;             // FNBREAK
    std::set<uint16_t> indirect; // FNINDIR signatures, ascending
    uint16_t signature = 0;      // SIGNAT (SF_SIGNAT tells it was given)
    uint16_t size1 = 0;          // FNSIZE, largest given (SF_FNSIZE)
    uint16_t size2 = 0;
};

struct FnConf {
    const char* psect = nullptr;        // psect of the parameters
    const char* local_prefix = nullptr;
    const char* arg_prefix = nullptr;
    uint16_t number = 0;                // the last FNCONF's number, 0 when it gave none
    bool given = false;                 // an FNCONF was read
};

struct FnState {
    std::unordered_map<const asm_sym*, FnInfo> info;  // per function symbol
    std::vector<std::vector<asm_sym*>> align_groups;  // FNALIGN groups in directive order
    std::vector<asm_sym*> align_pending;              // the group being read
    FnConf conf;                                      // the last FNCONF
};

// The facts recorded for a function, or null when none were.
const FnInfo* fn_info(const FnState& st, const asm_sym* f);

// The directives; token tells FNCALL (293), FNARG (292) and FNBREAK (299) apart.
void fn_pair(FnState& st, uint32_t token, asm_sym* f, asm_sym* g);
void fn_indirect(FnState& st, asm_sym* f, int64_t signature);
void fn_addr(asm_sym* f);
void fn_root(asm_sym* f);
void fn_signat(FnState& st, asm_sym* f, int64_t signature);
void fn_size(FnState& st, asm_sym* f, const asm_val& a, const asm_val& b);
void fn_align_member(FnState& st, asm_sym* g);
void fn_align_end(FnState& st);
void fn_conf(FnState& st, const char* psect, const char* local_prefix, const char* arg_prefix, const int64_t* number);
