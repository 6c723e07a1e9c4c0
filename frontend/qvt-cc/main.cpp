// qvt-cc: entry point and the exit routine the message engine calls.
#include <cstdlib>

#include "alert.h"
#include "cmdline.h"
#include "options.h"
#include "qvdebug.h"
#include "qvtcc.h"

const char* component_name = "qvt-cc";

void cleanup(int status) {
    QV_ENTER("cleanup", nullptr);
    qvdebug_finish();
    std::exit(alert_stdoutStatus(status));
}

int main(int argc, char** argv) {
    int status = cmdline_driver(argc, argv, qvtcc_options_process, CMDLINE_FILE_ALWAYS, &option_state()->verbosity);
    // An error the translation counted (and went on from) fails the run,
    // as a gcc user expects.
    if (status == 0 && alert_errorCount() > 0) status = 1;
    return alert_stdoutStatus(status);
}
