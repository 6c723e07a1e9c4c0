// qvt-cc: its plan for the front ends' shared run (qvt for a Zor device,
// the Vexa compiler for a Vexa device), the entry point and the exit
// routine the message engine calls.
#include <cstdlib>

#include "alert.h"
#include "qvdebug.h"
#include "qvtcc.h"

const char* component_name = "qvt-cc";

namespace {

void start_qvtcc(Vector* out, const DeviceScan& scan, Vector*) {
    if (scan.kind & DEVICE_ANY_ZOR)
        qvtcc_startQvtCommand(out, scan.versionRun);
    else if (scan.kind & DEVICE_VEXA)
        option_add(out, qvtcc_findVexaCompiler());
}

void finish_qvtcc(Vector* out, const DeviceScan& scan) {
    if (scan.kind & DEVICE_ANY_ZOR)
        qvtcc_appendFormats(out);
    else if (scan.kind & DEVICE_VEXA)
        qvtcc_finishVexaCommand(out);
    else
        qvtcc_noDevice(scan.deviceOption);
}

Vector* qvtcc_options_process(Vector* args) {
    return qvtcc_processOptions(args, FrontEndPlan{OPT_QVTCC, {}, inputHandler, start_qvtcc, finish_qvtcc});
}

}  // namespace

void cleanup(int status) {
    QV_ENTER("cleanup", nullptr);
    qvdebug_finish();
    std::exit(alert_stdoutStatus(status));
}

int main(int argc, char** argv) { return qvtcc_main(argc, argv, qvtcc_options_process, CMDLINE_FILE_ALWAYS); }
