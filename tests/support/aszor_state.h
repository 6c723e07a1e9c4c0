// The assembler's modules back to their starting state, for the programs
// that assemble many sources in one process (the unit tests and the fuzz
// target): a fresh context, whose construction is every module's reset.
// Header-only: each caller links the assembler's library already.
#pragma once

#include <optional>

#include "asmctx.h"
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

// The context a program of many sources assembles in: it stays at one place
// while it is made again, so a reference to it taken before a reset names
// the fresh one after it.
struct AszContext {
    std::optional<AsmCtx> cx;
};
inline AszContext asz_context;

inline AsmCtx& asz_cx() { return *asz_context.cx; }

// The message engine's pre-report hook of these programs: messages show the
// position of the context being assembled in.
inline void asz_reportLocation() {
    if (asz_context.cx) pos_report_location(asz_cx().pos);
}

// Every module's reset; the open object and relocatable listing files of a
// run that ended early are closed.
inline AsmCtx& asz_resetModules() {
    asz_context.cx.reset();
    asz_context.cx.emplace();
    return *asz_context.cx;
}
