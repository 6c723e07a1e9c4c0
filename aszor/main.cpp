// aszor, the macro assembler of the 10/12/14/16 families: the program's
// hooks for the common library and its entry.
#include <cstdio>
#include <unistd.h>

#include "alert.h"
#include "asmmain.h"
#include "osdep_temp.h"
#include "qvdebug.h"
#include "sym.h"

const char* component_name = "assembler";

void cleanup(int status) {
    xref_close();
    status = alert_stdoutStatus(status);
    // a text that was to replace its source and did not is not left behind
    if (!asm_run.text_temp.empty()) unlink(asm_run.text_temp.c_str());
    std::fflush(stderr);
    qvdebug_finish();
    osdep_cleanup();
    _exit(status);
}

int main(int argc, char** argv) { cleanup(asm_main(argc, argv)); }
