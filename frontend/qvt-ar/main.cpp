// qvt-ar: entry point and the exit routine the message engine calls.
#include <cstdlib>

#include "alert.h"
#include "qvdebug.h"
#include "qvtcc.h"
#include "qvtar.h"

const char* component_name = "qvt-ar";

void cleanup(int status) {
    QV_ENTER("cleanup", nullptr);
    qvdebug_finish();
    std::exit(alert_stdoutStatus(status));
}

int main(int argc, char** argv) { return qvtcc_main(argc, argv, qvtar_options_process, CMDLINE_FILE_WHEN_LONG); }
