// Node predicates: what kind of statement a node holds, asked by sizing,
// encoding, the page split and the optimiser alike so that all of them
// agree on what is a jump, a skip, a return or a long call.
#pragma once
#include <cstdint>

struct asm_node;

// Token numbers of the statements these predicates and the passes name.
enum : uint32_t {
    K_SUBWF = 258, K_BITOP = 259, K_DB = 261, K_DF = 262, K_MOVF = 264, K_SWAPF = 265, K_ROT = 266,
    K_BTFSC = 267, K_DECFSZ = 268, K_LOGIC = 269, K_INCDEC = 270, K_ADDWF = 271, K_SHIFT = 272,
    K_MOVLP = 273, K_BRW = 274, K_CALLW = 275, K_ADDFSR = 276, K_MOVIW = 277, K_MOVWI = 278,
    K_MOVIOP = 279, K_MOVIOFF = 280, K_DS = 281, K_ELSE = 282, K_ENDIF = 283, K_ENDM = 284,
    K_ELSIF = 286, K_EQU = 287, K_IF = 302, K_INCLUDE = 303, K_MESSG = 310, K_GOTO = 311,
    K_LITOP = 312, K_RETURN = 314, K_CALL = 315, K_RETLW = 316, K_MOVLW = 317, K_NOARG = 320,
    K_LJMP = 323, K_PAGESEL = 324, K_BANKSEL = 325, K_MOVLB = 326, K_ORG = 327, K_ALIGN = 332,
    K_SET = 337, K_TITLE = 340, K_LCALL = 353, K_TRIS = 354, K_MOVWF = 355, K_CLRF = 356,
    K_FCALL = 359, K_TRAP = 381, K_SETCNT = 382, K_INDELIRQ = 383, K_INDELRET = 384,
    K_INDELPUSH = 385, K_INDELPOP = 386, K_TLABDEF = 422, K_LABEL = 427,
};
// Subcodes that share a token with other instructions.
enum : uint16_t { SUB_BRA = 23, SUB_NOP2 = 255, SUB_SUBWFB = 2, SUB_ADDWFC = 16 };

// op_flags bits of sizing and encoding.
enum : uint32_t {
    OPF_DELETED = 0x10,
    OPF_FORCE_SEL = 0x20,
    OPF_REMOTE = 0x40,
    OPF_SKIP_PAIRED = 0x100,
    OPF_NO_LABEL_BEFORE = 0x200,
    OPF_SEL_AFTER = 0x400,
    OPF_SEL_BEFORE = 0x800,
    OPF_EXEMPT = 0x1020,
    OPF_SEL_SUPPRESSED = 0x2000,
};

bool nk_is_label(const asm_node* n);
bool nk_is_skip(const asm_node* n);      // btfsc, btfss, decfsz, incfsz
bool nk_is_jump(const asm_node* n);      // goto, bra, ljmp
bool nk_is_return(const asm_node* n);    // return, retfie, retlw
bool nk_is_longcall(const asm_node* n);  // lcall, fcall
bool nk_is_data(const asm_node* n);      // db, dw, ddw, df
bool nk_is_deleted(const asm_node* n);
// A node that makes no code and takes no room (labels and bookkeeping).
bool nk_is_silent(const asm_node* n);
// The skip that may pass over n: the nearest earlier node that makes code,
// passing over labels and deleted nodes, when it is a skip (else null).
asm_node* nk_skipped_by(const asm_node* n);
// The first skip of the chain that `skip` ends, each skip of it passing
// over the next (`btfsc a` / `btfss b` / transfer): what reaches the
// transfer without a jump comes through it.
asm_node* nk_chain_start(asm_node* skip);
