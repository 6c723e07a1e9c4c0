// aszor, the macro assembler of the 10/12/14/16 families: the program's
// hooks for the common library and its entry.
#include <cstdio>
#include <unistd.h>

#include "alert.h"
#include "asmctx.h"
#include "asmmain.h"
#include "osdep_temp.h"
#include "qvdebug.h"
#include "sym.h"

const char* component_name = "assembler";

namespace {
// The run's record as the exit hook sees it: the message engine ends a run
// through cleanup, which is handed no context.
const AsmRun* exit_run = nullptr;
}  // namespace

void cleanup(int status) {
    xref_close();
    status = alert_stdoutStatus(status);
    // a text that was to replace its source and did not is not left behind
    if (exit_run && !exit_run->text_temp.empty()) unlink(exit_run->text_temp.c_str());
    std::fflush(stderr);
    qvdebug_finish();
    osdep_cleanup();
    _exit(status);
}

// The run's context lives until the exit (cleanup does not return), so
// the records are never taken down one by one at the end of a run.
int main(int argc, char** argv) {
    AsmCtx cx;
    exit_run = &cx.run;
    cleanup(asm_main(cx, argc, argv));
}
