// qvt-ar: entry point and the exit routine the message engine calls.
#include <cstdlib>

#include "alert.h"
#include "cmdline.h"
#include "options.h"
#include "qvdebug.h"
#include "qvtar.h"

const char* component_name = "qvt-ar";

void cleanup(int status) {
    QV_ENTER("cleanup", nullptr);
    qvdebug_finish();
    std::exit(alert_stdoutStatus(status));
}

int main(int argc, char** argv) {
    int status = cmdline_driver(argc, argv, qvtar_options_process, CMDLINE_FILE_WHEN_LONG, &option_state()->verbosity);
    // A counted error (an unrecognised --target=) fails the run.
    if (status == 0 && alert_errorCount() > 0) status = 1;
    return alert_stdoutStatus(status);
}
