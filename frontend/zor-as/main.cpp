// zor-as: entry point and the exit routine the message engine calls.
#include <cstdlib>

#include "alert.h"
#include "qvdebug.h"
#include "qvtcc.h"
#include "zoras.h"

const char* component_name = "zor-as";

void cleanup(int status) {
    QV_ENTER("cleanup", nullptr);
    qvdebug_finish();
    std::exit(alert_stdoutStatus(status));
}

int main(int argc, char** argv) { return qvtcc_main(argc, argv, zoras_options_process, CMDLINE_FILE_ALWAYS); }
