// Token numbers of the statement grammar that other modules name: they are
// also the op_type values of instruction nodes.
#pragma once

#include <cstdint>

enum AsmToken : uint32_t {
    T_DB = 261,
    T_F = 298,
    T_GOTO = 311,      // goto and bra
    T_CALL = 315,
    T_LJMP = 323,
    T_W = 341,
    T_FCALL = 359,
    T_PROCNAME = 365,  // a device name in the processor-name mode
    T_CONFIG = 333,
    T_TLAB_FWD = 420,  // a temporary-label reference "1f"
    T_TLAB_BACK = 421, // a temporary-label reference "1b"
    T_TLAB_DEF = 422,  // a temporary-label definition node
    T_LABEL = 427,     // a label node
};
