// Assembler sources through the whole assembler: lexer, macros, grammar and
// directives, configuration words, conditional blocks, the page split,
// encoding into a scratch object file, and the listing with its relocatable
// listing (to the harness's discarded standard output). The first byte of
// an input picks the device, so every architecture is reached.
#include "fuzz_support.h"
#include "alert.h"
#include "asmmain.h"
#include "asmtext.h"
#include "aszor_state.h"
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

#include <cstdlib>

namespace {

constexpr const char* kDevices[] = {"10W102", "12W310", "12W416", "12W621",
                                    "12W640", "16W1330", "16W18320", "16W724"};

void resetAll() { asz_resetModules(); }

void assemble(const char* device, const std::string& source)
{
    asz_cx().dev.chip_path = QV_SOURCE_DIR "/dat/ini";
    if (!select_chip(asz_cx().dev, device))
        std::abort();
    AsmCtx& cx = asz_cx();
    asz_cx().opts.listing = true;
    cx.parse.keep_comments = true;
    cx.parse.device = device;
    sym_init(asz_cx());
    cx.tlab = TlabState{};
    lex_set_files(cx.lex, {source});
    cx.lex.radix = 10;
    asm_yyparse(cx);
    clear_pending_comments(asz_cx().node);
    cfg_make_psects(cx);
    if (objout_failed(cx.obj))
        return;
    check_if_balance(asz_cx());
    split_pages(cx);
    if (!cx.ctl.page_width)
        cx.ctl.page_width = 132;
    const std::string rlf = fuzz_scratch() + "/in.rlf";
    rlf_open(cx.rlf, rlf.c_str());
    list_begin(cx);
    print_summary_comments(asz_cx().node, &cx.list);
    list_symbols(cx);
    rlf_close(cx.rlf);
    const std::string obj = fuzz_scratch() + "/in.obj";
    cx.run.out_name = obj.c_str();
    emit_object(cx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz_one([&] {
        // The program's own limit over this input (the count runs on
        // across inputs).
        alert_setErrorLimit(alert_errorCount() + 20);
        resetAll();
        assemble(kDevices[data[0] % (sizeof kDevices / sizeof kDevices[0])],
                 fuzz_writeFile("in.as", data + 1, size - 1));
    });
    resetAll();
    return 0;
}
