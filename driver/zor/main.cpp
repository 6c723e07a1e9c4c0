// zorc: the legacy compiler driver of the 10/12/14/16 families.
#include "app.h"
#include "drvstate.h"
#include "main.h"

const char* component_name = "driver";

void cleanup(int status) { driver_exit(status); }

int main(int argc, char** argv) {
    // This family's code generator and its own assembler.
    app_setToolName(PASS_CODEGEN, "cgzor");
    app_setToolName(PASS_ASSEMBLER, "aszor");
    driver_main(argc, argv);
}
