// The assembler's modules back to their starting state, for the programs
// that assemble many sources in one process (the unit tests and the fuzz
// target). Header-only: each caller links the assembler's library already.
#pragma once

#include "asmmain.h"
#include "asmtext.h"
#include "cfgword.h"
#include "controls.h"
#include "device.h"
#include "encode.h"
#include "fninfo.h"
#include "keyword.h"
#include "lex.h"
#include "listing.h"
#include "macro.h"
#include "node.h"
#include "objout.h"
#include "options.h"
#include "pagesplit.h"
#include "parse.h"
#include "rlf.h"
#include "sizing.h"
#include "srcpos.h"
#include "stages.h"
#include "sym.h"
#include "tlab.h"

// Every module's reset; the open object and relocatable listing files of a
// run that ended early are closed.
inline void asz_resetModules() {
    sym_reset();
    node_reset();
    dev_reset();
    kw_reset();
    tlab_init();
    lex_reset();
    list_reset();
    asmtext_reset();
    macro_reset();
    parse_reset();
    options_reset();
    asm_run_reset();
    size_reset();
    enc_reset();
    objout_reset();
    rlf_reset();
    split_reset();
    pos_reset();
    ctl_reset();
    fn_reset();
    cfg_word_reset();
}
