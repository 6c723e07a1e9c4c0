// aszor, the macro assembler of the 10/12/14/16 families: the program's
// hooks for the common library and its entry.
#include <cstdio>
#include <unistd.h>

#include "alert.h"
#include "asmctx.h"
#include "asmmain.h"
#include "osdep_temp.h"
#include "qvdebug.h"
#include "srcpos.h"
#include "sym.h"

const char* component_name = "assembler";

namespace {
// The run's context as the message engine's hooks see it: the engine calls
// the pre-report hook before every message and ends a run through cleanup,
// and neither is handed a context.
AsmCtx* run_cx = nullptr;

void report_location() {
    if (run_cx) pos_report_location(run_cx->pos);
}
}  // namespace

void cleanup(int status) {
    if (run_cx) xref_close(run_cx->sym);
    status = alert_stdoutStatus(status);
    // a text that was to replace its source and did not is not left behind
    if (run_cx && !run_cx->run.text_temp.empty()) unlink(run_cx->run.text_temp.c_str());
    std::fflush(stderr);
    qvdebug_finish();
    osdep_cleanup();
    _exit(status);
}

// The run's context lives until the exit (cleanup does not return), so
// the records are never taken down one by one at the end of a run.
int main(int argc, char** argv) {
    AsmCtx cx;
    run_cx = &cx;
    cleanup(asm_main(cx, argc, argv, report_location));
}
