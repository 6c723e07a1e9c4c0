// qvt: entry point and the exit routine the message engine calls.
#include "alert.h"
#include "qvdebug.h"
#include "qvt.h"

const char* component_name = "qvt";

void cleanup(int) {
    QV_ENTER("cleanup", nullptr);
    qvdebug_finish();
}

int main(int argc, char** argv) { return qvt_main(argc, argv); }
