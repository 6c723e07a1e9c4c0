// The program hooks that the common library asks of every program, for a
// unit-test program: its component name comes from the build
// (QV_TEST_COMPONENT); its cleanup ends the process at once, as a pass's
// does, after removing the registered temporary files.
#include <unistd.h>

#include <cstdio>

#include "alert.h"
#include "osdep_temp.h"

const char* component_name = QV_TEST_COMPONENT;

void cleanup(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    osdep_cleanup();
    // _exit, not exit: a forked child must not run the parent's exit-time
    // clean-up (the scratch directory, gtest's own).
    _exit(status);
}
