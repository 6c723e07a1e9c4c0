// sanctor: entry point and the exit routine every way out goes through.
#include <cstdio>
#include <cstdlib>

#include "alert.h"
#include "qvdebug.h"
#include "sanctor.h"

const char* component_name = "sanctor";

void cleanup(int status) {
    QV_ENTER("cleanup", nullptr);
    QV_TRACEF("Exiting with status code %d", status);
    qvdebug_finish();
    std::exit(alert_stdoutStatus(status));
}

int main(int argc, char** argv) { sanctor_main(argc, argv); }
